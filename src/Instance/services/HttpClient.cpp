/*
 * Performs HTTP requests and FTP downloads through libcurl. The HTTP verbs, for text and for
 * streams, end in TIdHTTPEx::Perform, which sets up a curl handle, lets the TTransfer callbacks
 * gather status, headers and body, and turns the outcome into a return or an exception. A client
 * keeps the status and headers of its latest answer, and the next request clears them. The static
 * Sync helpers use a new client for each call; the Async ones run them in the background and log
 * failures. DoWork is the hook by which the progress variant learns of moved bytes.
 */
#include "Instance/services/HttpClient.h"

#include <cctype>

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <fstream>
#include <iterator>
#include "Classes/core/AsyncExecution.h"
#include "Classes/core/Clock.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Net/CurlHandles.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/core/AsyncExecution.h"
#include "Classes/core/Clock.h"
#include "Classes/core/TlsSettings.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/text/MaskSecrets.h"
#include "Classes/text/Tools.h"
#include "Classes/text/Utf8.h"
#include "Instance/files/Streams.h"
#include "Net/CurlTls.h"

namespace skarvel {

namespace {

constexpr const char* kMainCategory = "Skarvel";
constexpr const char* kOptionsSection = "Options";
// A URL with this user name asks for token authorization: Perform decodes the password part from
// Base64 and sends it as a bearer token instead of a Basic login.
constexpr const char* kBearerUser = "___BEARER___";
// A text answer is held in memory; one without a bound could fill it.
constexpr size_t kMaxTextAnswer = 64u << 20;
// Longer error bodies are cut off at 65536 bytes, not refused, as they only accompany the
// exception.
constexpr size_t kMaxErrorBody = 64u << 10;

void AppendHeader(TCurlSListPtr& ioList, const std::string& iLine) {
  curl_slist* extended = curl_slist_append(ioList.get(), iLine.c_str());
  // On failure curl leaves the old list as it was, and ioList still owns it.
  if (!extended) throw EIdHTTPError("Out of memory");
  (void)ioList.release();
  // For a list that already has entries curl returns the same head that ioList held. Had ioList
  // not let go of it first, reset would free the list just extended.
  ioList.reset(extended);
}

std::string PercentDecode(const std::string& iText) {
  int length = 0;
  char* decoded = curl_easy_unescape(nullptr, iText.c_str(), static_cast<int>(iText.size()), &length);
  // Text that curl cannot decode is returned unchanged.
  if (!decoded) return iText;
  // Built from the length, because a decoded %00 would otherwise end the text early.
  std::string result(decoded, static_cast<size_t>(length));
  curl_free(decoded);
  return result;
}

struct TCredentials {
  std::string URL;  // without user information
  std::string User, Password;
  // Stays false when the user part is empty, even if a password was given; Perform then sends no
  // login.
  bool HasUser = false;
};

TCredentials SplitCredentials(const std::string& iURL) {
  TCredentials result{iURL, {}, {}, false};
  size_t begin, at;
  if (!FindURLUserInfo(iURL, begin, at)) return result;
  const std::string info = iURL.substr(begin, at - begin);
  // Split before decoding, at the first colon: a%3Ab:c:d gives the user a:b and the password c:d.
  const size_t colon = info.find(':');
  result.User = PercentDecode(info.substr(0, colon));
  if (colon != std::string::npos) result.Password = PercentDecode(info.substr(colon + 1));
  result.HasUser = !result.User.empty();
  result.URL = iURL.substr(0, begin) + iURL.substr(at + 1);
  return result;
}

// Latin-1 answers become UTF-8 like every text in the system.
std::string DecodeAnswerText(const std::string& iBytes, const std::string& iContentType) {
  const std::string type = LowerCaseASCII(iContentType);
  const size_t charset = type.find("charset=");
  // Without a charset the bytes are passed on as they came.
  if (charset == std::string::npos) return iBytes;
  // The 8 is the length of "charset=". From text/html; charset="ISO-8859-1"; x the steps leave
  // "iso-8859-1" in quotes, and then the bare name.
  std::string name = type.substr(charset + 8);
  name = Trim(name.substr(0, name.find(';')));
  if (!name.empty() && name.front() == '"') name = name.substr(1, name.size() - 2);
  if (name != "iso-8859-1" && name != "latin1" && name != "us-ascii" && name != "windows-1252") return iBytes;
  std::string result;
  // Each byte is taken as the code point of the same number, so byte E9 becomes the two bytes C3
  // A9.
  for (unsigned char c : iBytes) AppendUTF8(result, c);
  return result;
}

std::string FormEncode(const IStringsPtr& iFields, TFormEncoding iEncoding) {
  std::string result;
  // No field list gives an empty body, which is still sent as a body.
  if (!iFields) return result;
  auto encode = [iEncoding](const std::string& iText) {
    return iEncoding == feANSI ? URLEncodeAnsi(iText) : FormURLEncodeUTF8(iText);
  };
  for (int i = 0; i < iFields->GetCount(); ++i) {
    // The separator goes in front of each pair but the first: a=1 and b=2 give a=1&b=2.
    if (!result.empty()) result += '&';
    result += encode(iFields->GetName(i)) + "=" + encode(iFields->GetValueFromIndex(i));
  }
  return result;
}

// Collects a text answer, with a bound.
class TAnswerStream final : public TStream {
public:
  explicit TAnswerStream(std::string iURL) : fURL(std::move(iURL)) {}
  int64_t Read(void*, int64_t) override { return 0; }
  // The limit is tested before the text grows, so Text never exceeds it. The exception does not
  // cross curl: OnWrite stores it and Perform throws it again.
  int64_t Write(const void* iBuffer, int64_t iCount) override {
    if (Text.size() + static_cast<size_t>(iCount) > kMaxTextAnswer)
      throw EIdHTTPError("The answer from " + MaskURLPassword(fURL) + " exceeds " + std::to_string(kMaxTextAnswer) +
                         " bytes");
    Text.append(static_cast<const char*>(iBuffer), static_cast<size_t>(iCount));
    return iCount;
  }
  int64_t Seek(int64_t, TSeekOrigin) override { return static_cast<int64_t>(Text.size()); }
  std::string Text;

private:
  std::string fURL;
};

void ApplyCustomHeaders(TIdHTTPEx& ioClient, const IStringsPtr& iHeaders) {
  if (!iHeaders) return;
  for (int i = 0; i < iHeaders->GetCount(); ++i) {
    const std::string name = iHeaders->GetName(i);
    // Accept has a field of its own, so a caller's value replaces the one in the request instead
    // of adding a second header. The name is compared exactly; in another case it joins the custom
    // headers.
    if (name == "Accept")
      ioClient.Request.Accept = iHeaders->GetValueFromIndex(i);
    else
      ioClient.Request.CustomHeaders.push_back(name + ": " + iHeaders->GetValueFromIndex(i));
  }
}

void LogAsyncFailure(IInstanceData& iInstance, const std::string& iURL, const std::string& iMessage) {
  if (auto log = iInstance.GetSystemLog()) log->Log(lcError, "HTTP call to " + MaskURLPassword(iURL) + " failed: " + iMessage);
}

void RunAsync(IInstanceData& iInstance, const std::string& iThreadName, const std::string& iURL, int iSleep,
              std::function<void()> iCall) {
  // The instance is captured by reference and must outlive the call, including the sleep before
  // it. Exceptions end inside the thread as a log entry, since no caller is waiting for them.
  TAsyncThread::Run(
      [&iInstance, iURL, iSleep, call = std::move(iCall)] {
        try {
          if (iSleep > 0) Sleep(iSleep);
          call();
        } catch (const std::exception& e) {
          LogAsyncFailure(iInstance, iURL, e.what());
        }
      },
      iThreadName + MaskURLPassword(iURL));
}

}  // namespace

std::string URLPercentDecode(const std::string& iText) { return PercentDecode(iText); }

std::string HTTPUserAgent() {
  // Built on the first call and then kept; the language guarantees a single initialisation even
  // when several threads come first together.
  static const std::string agent = [] {
    int major, minor, release, build;
    if (!GetProgramFileVersion(major, minor, release, build)) return std::string("Mozilla/5.0 (compatible; Skarvel)");
    return "Mozilla/5.0 (compatible; Skarvel/" + std::to_string(major) + "." + std::to_string(minor) + "." +
           std::to_string(release) + "." + std::to_string(build) + ")";
  }();
  return agent;
}

// ---------------------------------------------------------------- TIdHTTPEx

struct TIdHTTPEx::TTransfer {
  // The state of one Perform call. It lives on Perform's stack and reaches the static callbacks
  // through their iSelf pointer.
  TIdHTTPEx& Client;
  TStream& Body;
  std::string StatusLine;
  std::string ErrorBody;
  // An exception must not unwind through curl's C code. The callback stores it here and makes curl
  // stop, and Perform throws it again.
  std::exception_ptr Failure;
  // curl reports running totals while DoWork takes increases, so the totals already passed on are
  // kept: 1000 and then 1500 are reported as 1000 and 500.
  curl_off_t LastDown = 0, LastUp = 0;

  // Tests the latest status line; OnWrite uses it to choose between the caller's stream and
  // ErrorBody.
  bool ErrorStatus() const { return Client.fResponseCode >= 400; }

  static size_t OnHeader(char* iData, size_t iSize, size_t iCount, void* iSelf) {
    auto& self = *static_cast<TTransfer*>(iSelf);
    // curl passes one header line at a time, without a terminating zero, so the length has to come
    // from the two sizes.
    const std::string line = Trim(std::string(iData, iSize * iCount));
    if (line.rfind("HTTP/", 0) == 0) {
      // A new answer (after a redirect or an interim status) starts afresh.
      self.Client.fResponseHeaders.clear();
      self.StatusLine = line;
      const size_t blank = line.find(' ');
      // In HTTP/1.1 404 Not Found the blank is at index 8, and the number read from index 9 is
      // 404.
      self.Client.fResponseCode = blank == std::string::npos ? 0 : std::atoi(line.c_str() + blank + 1);
    } else if (const size_t colon = line.find(':'); colon != std::string::npos) {
      // Split at the first colon, so a value with colons of its own, such as a time, stays whole.
      // The empty line that ends the headers has no colon and is dropped.
      self.Client.fResponseHeaders.emplace_back(Trim(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    }
    return iSize * iCount;
  }

  static size_t OnWrite(char* iData, size_t iSize, size_t iCount, void* iSelf) {
    auto& self = *static_cast<TTransfer*>(iSelf);
    const size_t n = iSize * iCount;
    // Returning fewer bytes than were offered makes curl end the transfer; Perform then finds
    // fDisconnect set.
    if (self.Client.fDisconnect.load()) return 0;
    if (self.ErrorStatus()) {
      // Takes only what still fits: with 65000 bytes collected and 1000 offered, 536 are added.
      // The inner minimum keeps the unsigned subtraction from wrapping. All bytes are still
      // reported as taken, so the transfer runs to its end.
      self.ErrorBody.append(iData, std::min(n, kMaxErrorBody - std::min(kMaxErrorBody, self.ErrorBody.size())));
      return n;
    }
    try {
      self.Body.Write(iData, static_cast<int64_t>(n));
      return n;
    } catch (...) {
      self.Failure = std::current_exception();
      return 0;
    }
  }

  static int OnProgress(void* iSelf, curl_off_t, curl_off_t iDownNow, curl_off_t, curl_off_t iUpNow) {
    auto& self = *static_cast<TTransfer*>(iSelf);
    // curl also calls this while no data moves, so a stop takes effect during a wait for the
    // server too. A result other than 0 ends the transfer.
    if (self.Client.fDisconnect.load()) return 1;
    try {
      if (iUpNow > self.LastUp) self.Client.DoWork(wmWrite, iUpNow - std::exchange(self.LastUp, iUpNow));
      // The body of an error answer is not counted as progress, since it does not reach the
      // caller's stream.
      if (iDownNow > self.LastDown && !self.ErrorStatus())
        self.Client.DoWork(wmRead, iDownNow - std::exchange(self.LastDown, iDownNow));
    } catch (...) {
      self.Failure = std::current_exception();
      return 1;
    }
    return 0;
  }
};

TIdHTTPEx::TIdHTTPEx(IInstanceData* iInstance, bool iSetUserAgent, int iReadTimeout) : fReadTimeout(iReadTimeout) {
  if (iInstance) {
    if (auto config = iInstance->GetConfig()) {
      // A configured HTTPTimeout takes precedence over the constructor's argument, which serves as
      // the default.
      fReadTimeout = config->ReadInteger(kMainCategory, kOptionsSection, "HTTPTimeout", iReadTimeout);
    }
  }
  if (iSetUserAgent) Request.UserAgent = HTTPUserAgent();
}

TIdHTTPEx::~TIdHTTPEx() = default;

void TIdHTTPEx::DoWork(TWorkMode, int64_t) {}

std::string TIdHTTPEx::ResponseHeader(const std::string& iName) const {
  // Header names are compared without regard to case. The first match wins, and a missing header
  // looks the same as an empty one.
  const std::string name = LowerCaseASCII(iName);
  for (const auto& [key, value] : fResponseHeaders)
    if (LowerCaseASCII(key) == name) return value;
  return {};
}

int64_t TIdHTTPEx::ResponseContentLength() const {
  const std::string value = ResponseHeader("Content-Length");
  // A missing length, or one with anything but digits, gives -1 for unknown.
  if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoll(value);
}

bool TIdHTTPEx::ResponseChunked() const { return ResponseHeader("Transfer-Encoding").find("chunked") != std::string::npos; }

void TIdHTTPEx::Perform(const char* iMethod, const std::string& iURL, const std::string* iData, TStream& oBody) {
  TCurlPtr curl(EnsureCurlInitialised() ? curl_easy_init() : nullptr);
  if (!curl) throw EIdHTTPError("Cannot initialise the HTTP library");
  CURL* handle = curl.get();
  // A reused client starts afresh: the old answer is dropped, and a stop requested before this
  // point no longer counts.
  fDisconnect.store(false);
  fResponseCode = 0;
  fResponseHeaders.clear();
  // The progress variant needs the upload size before the first DoWork, where it becomes the total
  // to show.
  if (auto* progress = dynamic_cast<TIdHTTPExWithProgress*>(this))
    progress->fWriteLength = iData ? static_cast<int64_t>(iData->size()) : 0;

  const TCredentials credentials = SplitCredentials(iURL);
  TCurlSListPtr headers;
  if (credentials.HasUser && credentials.User == kBearerUser) {
    const auto token = Base64ToBytes(credentials.Password);
    AppendHeader(headers, "Authorization: Bearer " + std::string(token.begin(), token.end()));
  } else if (credentials.HasUser) {
    curl_easy_setopt(handle, CURLOPT_USERNAME, credentials.User.c_str());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, credentials.Password.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
  }
  if (!Request.Accept.empty()) AppendHeader(headers, "Accept: " + Request.Accept);
  // With no type set, the header line ends at the colon. curl reads that as an order to leave the
  // header out; otherwise it would add its own form type to a body.
  if (iData) AppendHeader(headers, "Content-Type:" + (Request.ContentType.empty() ? "" : " " + Request.ContentType));
  for (const auto& line : Request.CustomHeaders) AppendHeader(headers, line);

  TTransfer transfer{*this, oBody, {}, {}, nullptr};
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(handle, CURLOPT_URL, credentials.URL.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are held to the same protocols, because the server chooses where they lead.
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 15L);
  try {
    ApplyTlsSettings(handle);
  } catch (const ETlsError& e) {
    // Turned into the HTTP error type, so that callers need not know about ETlsError.
    throw EIdHTTPError(e.what());
  }
  // Keeps curl from using signals for time-outs, which do not suit a program with several threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  if (fReadTimeout > 0) {
    // No byte for the read time-out ends the transfer.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Milliseconds are rounded up to seconds: 1500 gives 2 and 1 gives 1. Rounding down would turn
    // anything under 1000 into 0, which switches the check off.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>((fReadTimeout + 999) / 1000));
  }
  if (!Request.UserAgent.empty()) curl_easy_setopt(handle, CURLOPT_USERAGENT, Request.UserAgent.c_str());
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, TTransfer::OnHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, TTransfer::OnWrite);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  // Needed for OnProgress, because curl does not call a progress function by default.
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, TTransfer::OnProgress);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);
  if (iData) {
    // curl keeps this pointer and makes no copy, so the data must stay unchanged until
    // curl_easy_perform returns. The size is given separately, so zero bytes in the body are sent
    // as well.
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, iData->data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(iData->size()));
    // Setting a body makes the request a POST; for PUT only the verb is exchanged.
    if (std::strcmp(iMethod, "POST") != 0) curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, iMethod);
  } else if (std::strcmp(iMethod, "GET") != 0) {
    // curl's default without a body is GET, so other verbs such as DELETE have to be named.
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, iMethod);
  }

  const CURLcode result = curl_easy_perform(handle);
  curl.reset();
  // The order matters. A stored exception or a requested stop also shows up as a curl error, so
  // both are tested before the result code, which would hide the real cause. The HTTP status
  // counts only after a complete transfer.
  if (transfer.Failure) std::rethrow_exception(transfer.Failure);
  if (fDisconnect.load()) throw EIdSilentException("Connection closed gracefully.");
  // curl does not fill the buffer for every error; its general text for the code stands in then.
  if (result != CURLE_OK) throw EIdHTTPError(error[0] ? std::string(error) : std::string(curl_easy_strerror(result)));
  if (fResponseCode >= 400)
    throw EIdHTTPProtocolException(fResponseCode, transfer.StatusLine.empty() ? std::to_string(fResponseCode)
                                                                               : transfer.StatusLine,
                                   transfer.ErrorBody);
}

std::string TIdHTTPEx::PerformText(const char* iMethod, const std::string& iURL, const std::string* iData) {
  TAnswerStream answer(iURL);
  Perform(iMethod, iURL, iData, answer);
  // Read after Perform, when the headers belong to the last answer and not to a redirect before
  // it.
  return DecodeAnswerText(answer.Text, ResponseHeader("Content-Type"));
}

void TIdHTTPEx::Get(const std::string& iURL, TStream& oBody) { Perform("GET", iURL, nullptr, oBody); }

void TIdHTTPEx::Post(const std::string& iURL, const std::string& iData, TStream& oBody) {
  Perform("POST", iURL, &iData, oBody);
}

void TIdHTTPEx::Put(const std::string& iURL, const std::string& iData, TStream& oBody) {
  Perform("PUT", iURL, &iData, oBody);
}

std::string TIdHTTPEx::Get(const std::string& iURL) { return PerformText("GET", iURL, nullptr); }

std::string TIdHTTPEx::Post(const std::string& iURL, const IStringsPtr& iFields, TFormEncoding iEncoding) {
  // Set on the client itself, so the type stays in force for later requests of the same object.
  Request.ContentType = "application/x-www-form-urlencoded";
  const std::string body = FormEncode(iFields, iEncoding);
  return PerformText("POST", iURL, &body);
}

std::string TIdHTTPEx::Put(const std::string& iURL, const IStringsPtr& iFields, TFormEncoding iEncoding) {
  // Parameters are ignored in the comparison: Text/HTML; charset=utf-8 is compared as text/html
  // and replaced. A type outside this list is kept as the caller set it.
  const std::string media = LowerCaseASCII(Trim(Request.ContentType.substr(0, Request.ContentType.find(';'))));
  if (media.empty() || media == "text/html" || media == "text/html-sandboxed" || media == "application/xhtml+xml")
    Request.ContentType = "application/x-www-form-urlencoded";
  const std::string body = FormEncode(iFields, iEncoding);
  return PerformText("PUT", iURL, &body);
}

std::string TIdHTTPEx::Put(const std::string& iURL, const std::string& iData) { return PerformText("PUT", iURL, &iData); }

std::string TIdHTTPEx::Post(const std::string& iURL, const std::string& iData) {
  return PerformText("POST", iURL, &iData);
}

std::string TIdHTTPEx::Delete(const std::string& iURL) { return PerformText("DELETE", iURL, nullptr); }

std::string TIdHTTPEx::GetSync(IInstanceData& iInstance, const std::string& iURL, const IStringsPtr& iCustomHeaders) {
  TIdHTTPEx client(&iInstance, true);
  ApplyCustomHeaders(client, iCustomHeaders);
  try {
    return client.Get(iURL);
  } catch (const EIdSilentException&) {
    // A deliberate stop gives an empty text; other failures reach the caller.
    return {};
  }
}

void TIdHTTPEx::GetAsync(IInstanceData& iInstance, const std::string& iURL, int iSleep) {
  // The answer is discarded; only a failure leaves a trace, in the log.
  RunAsync(iInstance, "HTTP GET ", iURL, iSleep, [&iInstance, iURL] { GetSync(iInstance, iURL); });
}

void TIdHTTPEx::GetFileSync(IInstanceData& iInstance, const std::string& iURL, const std::string& iTargetFilename) {
  TIdHTTPEx client(&iInstance, true);
  auto target = std::make_unique<TFileStream>(iTargetFilename, fomCreate);
  try {
    client.Get(iURL, *target);
  } catch (const EIdSilentException&) {
    // Ended on purpose: what arrived stays.
  } catch (...) {
    // The stream is closed before its file is removed, so a failed download leaves no partial
    // file. The exception then goes on to the caller.
    target.reset();
    ::unlink(iTargetFilename.c_str());
    throw;
  }
}

std::string TIdHTTPEx::PostSync(IInstanceData& iInstance, const std::string& iURL, const IStringsPtr& iBody,
                                TFormEncoding iEncoding) {
  TIdHTTPEx client(&iInstance, true);
  try {
    return client.Post(iURL, iBody, iEncoding);
  } catch (const EIdSilentException&) {
    // Empty after a deliberate stop, as in GetSync.
    return {};
  }
}

void TIdHTTPEx::PostAsync(IInstanceData& iInstance, const std::string& iURL, const IStringsPtr& iBody,
                          TFormEncoding iEncoding, int iSleep) {
  // Only the pointer to the fields is captured. They are encoded when the request runs, after the
  // sleep, so the caller must not change them before that.
  RunAsync(iInstance, "HTTP POST ", iURL, iSleep,
           [&iInstance, iURL, iBody, iEncoding] { PostSync(iInstance, iURL, iBody, iEncoding); });
}

std::string TIdHTTPEx::PostRawSync(IInstanceData& iInstance, const std::string& iURL, const std::string& iData,
                                   const std::string& iContentType) {
  TIdHTTPEx client(&iInstance, true);
  client.Request.ContentType = iContentType;
  // Nothing is caught here: unlike in PostSync, a deliberate stop reaches the caller as
  // EIdSilentException.
  return client.PerformText("POST", iURL, &iData);
}

void TIdHTTPEx::PostRawAsync(IInstanceData& iInstance, const std::string& iURL, const std::string& iData,
                             const std::string& iContentType, int iSleep) {
  // The data is copied into the call, so the caller's string may change or go away at once.
  RunAsync(iInstance, "HTTP POST ", iURL, iSleep,
           [&iInstance, iURL, iData, iContentType] { PostRawSync(iInstance, iURL, iData, iContentType); });
}

std::string TIdHTTPEx::PutRawSync(IInstanceData& iInstance, const std::string& iURL, const std::string& iData,
                                  const std::string& iContentType, const IStringsPtr& iCustomHeaders) {
  TIdHTTPEx client(&iInstance, true);
  client.Request.ContentType = iContentType;
  ApplyCustomHeaders(client, iCustomHeaders);
  return client.Put(iURL, iData);
}

// ---------------------------------------------------------------- TIdHTTPExWithProgress

TIdHTTPExWithProgress::TIdHTTPExWithProgress(IInstanceData* iInstance, IProgressIndicatorPtr iReadProgressIndicator,
                                             IProgressIndicatorPtr iWriteProgressIndicator, bool iSetUserAgent,
                                             int iReadTimeout)
    : TIdHTTPEx(iInstance, iSetUserAgent, iReadTimeout) {
  // Done before the indicators are stored, because DoWork uses them without a null test.
  EnsureProgressIndicator(iReadProgressIndicator);
  EnsureProgressIndicator(iWriteProgressIndicator);
  fProgressInfo[wmRead].Indicator = std::move(iReadProgressIndicator);
  fProgressInfo[wmWrite].Indicator = std::move(iWriteProgressIndicator);
}

TIdHTTPExWithProgress::~TIdHTTPExWithProgress() = default;

void TIdHTTPExWithProgress::DoWork(TWorkMode iMode, int64_t iCount) {
  TIdHTTPEx::DoWork(iMode, iCount);
  TProgressInfo& info = fProgressInfo[iMode];
  // A length of -1 means not yet known and is looked up on each call until it is found; -2 marks a
  // chunked answer, which has no total and is not looked up again. Only a length above 0 starts an
  // indicator.
  if (info.ContentLength == -1) {
    if (iMode == wmRead)
      info.ContentLength = ResponseChunked() ? -2 : ResponseContentLength();
    else
      info.ContentLength = fWriteLength;
    if (info.ContentLength > 0) info.IndicatorAccess = info.Indicator->StartSimpleProgress(info.ContentLength, rmNumber);
  }
  if (info.ContentLength > 0) {
    // The indicator takes positions, not increases: with a length of 1000, counts of 400 and 600
    // set it to 400 and then 1000.
    info.BytesProcessed += iCount;
    info.IndicatorAccess->SetPosition(info.BytesProcessed);
  }
}

// ---------------------------------------------------------------- FTP

TIdFTPEx::TIdFTPEx(IInstanceData*, int iReadTimeout) : fReadTimeout(iReadTimeout) {}

void TIdFTPEx::Get(const std::string& iSourceFile, const std::string& iTargetFile) {
  // The host goes into the URL without encoding, so it must be a plain name.
  if (!IsPlainHostName(Host))
    throw EIdHTTPError("Invalid FTP host name: \"" + Host + "\"");
  // Each part of the path is encoded on its own, so that no name can change the address.
  std::string path;
  // Leading slashes are dropped. For /music/news.mp3 the first part runs from index 1 to the slash
  // at 6 and the second starts at 7, which gives music/news.mp3.
  size_t start = iSourceFile.find_first_not_of('/');
  while (start != std::string::npos && start < iSourceFile.size()) {
    const size_t slash = iSourceFile.find('/', start);
    if (!path.empty()) path += '/';
    path += URLEncodeUTF8(iSourceFile.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    start = slash == std::string::npos ? slash : slash + 1;
  }
  const std::string url = "ftp://" + Host + ":" + std::to_string(Port) + "/" + path;

  TCurlPtr curl(EnsureCurlInitialised() ? curl_easy_init() : nullptr);
  if (!curl) throw EIdHTTPError("Cannot initialise the FTP library");
  CURL* handle = curl.get();
  // Written beside the target and renamed over it once complete.
  const std::string partial = iTargetFile + ".part";
  auto target = std::make_unique<TFileStream>(partial, fomCreate);
  struct TSink {
    TFileStream* File;
    std::exception_ptr Failure;
    static size_t OnWrite(char* iData, size_t iSize, size_t iCount, void* iSelf) {
      auto& self = *static_cast<TSink*>(iSelf);
      try {
        self.File->Write(iData, static_cast<int64_t>(iSize * iCount));
        return iSize * iCount;
      } catch (...) {
        // Kept for after the transfer, as in TTransfer, since it must not pass through curl.
        self.Failure = std::current_exception();
        return 0;
      }
    }
  } sink{target.get(), nullptr};
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(handle, CURLOPT_USERNAME, Username.c_str());
  curl_easy_setopt(handle, CURLOPT_PASSWORD, Password.c_str());
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(fReadTimeout));
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  // At least one second, so unlike for HTTP the stall check stays on even for a time-out of 0;
  // 1500 gives 2.
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(std::max(1, (fReadTimeout + 999) / 1000)));
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, TSink::OnWrite);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  const CURLcode result = curl_easy_perform(handle);
  curl.reset();
  // Closes the file before it is removed or renamed below.
  target.reset();
  if (sink.Failure || result != CURLE_OK) {
    ::unlink(partial.c_str());
    // A failed write comes first, because curl would report it only as a transfer that was broken
    // off.
    if (sink.Failure) std::rethrow_exception(sink.Failure);
    throw EIdHTTPError("FTP download of " + iSourceFile + " from " + Host + " failed: " +
                       (error[0] ? std::string(error) : std::string(curl_easy_strerror(result))));
  }
  // The rename replaces an existing target in one step, so a reader finds either the old file or
  // the complete new one.
  if (std::rename(partial.c_str(), iTargetFile.c_str()) != 0) {
    ::unlink(partial.c_str());
    throw EFileError("Cannot replace \"" + iTargetFile + "\"");
  }
}

void DownloadFileFTP(IInstanceData& iInstance, const std::string& iHost, const std::string& iPort,
                     const std::string& iSourceFile, const std::string& iTargetFile, const std::string& iUser,
                     const std::string& iPassword) {
  TIdFTPEx ftp(&iInstance, TIdHTTPEx::DEFAULT_READ_TIMEOUT);
  ftp.Host = iHost;
  int32_t port = 21;
  // Text that is no number, an empty one included, means the standard port 21. A number outside 0
  // to 65535 is refused instead.
  if (!TryStrToInt32(iPort, port)) port = 21;
  if (port < 0 || port > 65535) throw ERangeError("Range check error: FTP port " + iPort);
  ftp.Port = port;
  // User and password get their defaults separately; without a user this is the customary
  // anonymous FTP login.
  ftp.Username = iUser.empty() ? "anonymous" : iUser;
  ftp.Password = iPassword.empty() ? "anonymous@example.com" : iPassword;
  ftp.Get(iSourceFile, iTargetFile);
}

}  // namespace skarvel
