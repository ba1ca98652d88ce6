/*
 * Carries out the download and e-mail actions and registers them together with the mute and unmute
 * actions. A download expands its address and target name, fetches over HTTP(S) or FTP into a
 * temporary file and gives that to MoveFileIntoPlace, so an exception during the transfer leaves
 * the local file alone. TDownloadAddress merges the action's credentials into the address and
 * splits it up for FTP. The mail action cancels its own time offset before it expands subject and
 * body.
 */
#include "Instance/actions/NetworkActions.h"

#include <curl/curl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <strings.h>
#include <filesystem>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/text/SaveTemporaries.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Instance/actions/MixerActions.h"
#include "Instance/core/Modules.h"
#include "Instance/files/CachedFileData.h"
#include "Instance/files/Streams.h"
#include "Instance/services/HttpClient.h"
#include "Mail/ConfiguredEmail.h"

namespace skarvel {

namespace {

// URL schemes ignore case, so "HTTP" must match "http".
bool IsProtocol(const std::string& iProtocol, const char* iName) { return ::strcasecmp(iProtocol.c_str(), iName) == 0; }

// Removes the file when the run ends, however it ends.
class TTemporaryFile {
public:
  explicit TTemporaryFile(std::string iName) : fName(std::move(iName)) {}
  // After a plain rename the name no longer exists and unlink fails without effect; after a copy
  // to another file system this is what removes the source.
  ~TTemporaryFile() { ::unlink(fName.c_str()); }
  // A copy would unlink the same file as soon as it went out of scope, while the original still
  // needs it.
  TTemporaryFile(const TTemporaryFile&) = delete;
  TTemporaryFile& operator=(const TTemporaryFile&) = delete;
  const std::string& Name() const { return fName; }

private:
  std::string fName;
};

// The parts of a download address; the full form carries the action's
// credentials when it names a user.
class TDownloadAddress {
public:
  TDownloadAddress(const std::string& iURL, const std::string& iUser, const std::string& iPassword)
      : fURL(curl_url(), curl_url_cleanup) {
    if (!fURL || curl_url_set(fURL.get(), CURLUPART_URL, iURL.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
      throw EMessage("Invalid URL: " + MaskURLPassword(iURL));
    const auto colon = iURL.find(':');
    Protocol = colon == std::string::npos ? std::string() : iURL.substr(0, colon);
    // A user named in the action replaces the one in the address; with none, credentials written
    // into the address stay in force.
    if (!iUser.empty()) {
      curl_url_set(fURL.get(), CURLUPART_USER, iUser.c_str(), CURLU_URLENCODE);
      curl_url_set(fURL.get(), CURLUPART_PASSWORD, iPassword.empty() ? nullptr : iPassword.c_str(),
                   CURLU_URLENCODE);
    }
  }
  std::string Protocol;
  std::string Part(CURLUPart iPart, unsigned int iFlags = 0) const {
    char* value = nullptr;
    std::string result;
    // libcurl allocates the value, so it is copied and then released with curl_free. A part the
    // address does not have comes back as an empty string.
    if (curl_url_get(fURL.get(), iPart, &value, iFlags) == CURLUE_OK && value) result = value;
    curl_free(value);
    return result;
  }
  std::string Full() const { return Part(CURLUPART_URL); }

private:
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> fURL;
};

void Log(IInstanceData& iInstance, TLogCategory iCategory, const std::string& iMessage) {
  // An instance without a system log drops the message; the action runs on.
  if (auto log = iInstance.GetSystemLog()) log->Log(iCategory, iMessage);
}

// The address of the first item's enclosure of the RSS feed at iFeed.
std::string CurrentEnclosure(TIdHTTPEx& iClient, const std::string& iFeed) {
  ISXMLDocumentPtr document = CreateXMLDocFromXML(iClient.Get(iFeed));
  ISXMLNodePtr root = document->GetDocumentElement();
  // A document without a root ends in the same "No items found" as a feed without an enclosure.
  ISXMLNodePtr enclosure = root ? root->SelectNode("/rss/channel/item/enclosure") : nullptr;
  if (!enclosure) throw Exception("No items found");
  return enclosure->GetAttribute("url");
}

[[noreturn]] void RaiseFileError(const std::string& iAction, const std::string& iFile, int iError) {
  throw EFileError(iAction + " " + iFile + ": " + std::strerror(iError));
}

}  // namespace

// ---------------------------------------------------------------- moving into place

void MoveFileIntoPlace(const std::string& iSource, const std::string& iTarget) {
  // Within one file system rename swaps the target in a single step and uses up the source name.
  if (::rename(iSource.c_str(), iTarget.c_str()) == 0) return;
  // Only EXDEV, source and target on different file systems, is worth the copy below; any other
  // error is final.
  if (errno != EXDEV) RaiseFileError("Cannot write", iTarget, errno);
  // Another file system: a full copy beside the target first, so that the
  // target is never seen half written.
  namespace fs = std::filesystem;
  std::string sibling;
  // Lying beside the target, this file can be renamed onto it without crossing file systems. The
  // handle is closed at once because the copy works by name.
  const int handle = CreateSaveTemporary(iTarget, sibling);
  if (handle < 0) RaiseFileError("Cannot write", iTarget, errno);
  ::close(handle);
  std::error_code error;
  // CreateSaveTemporary has already created the file, so without overwrite_existing the copy would
  // fail.
  fs::copy_file(iSource, sibling, fs::copy_options::overwrite_existing, error);
  if (!error && ::rename(sibling.c_str(), iTarget.c_str()) != 0) error = std::error_code(errno, std::generic_category());
  if (error) {
    fs::remove(sibling, error);
    RaiseFileError("Cannot write", iTarget, error.value() ? error.value() : EIO);
  }
}

// ---------------------------------------------------------------- DownloadFile

void TDownloadFileAction::DescribeClass(TClassDescription& d) {
  d.ClassID("DownloadFile").Description("Download file").Category("Miscellaneous");
  TFieldDeclarer<TDownloadFileAction> f(d);
  f.Enum("Type", &TDownloadFileAction::fDownloadType, dtDirect);
  f.String("URL", &TDownloadFileAction::fURL);
  f.String("LocalFilename", &TDownloadFileAction::fLocalFilename);
  f.String("User", &TDownloadFileAction::fUser);
  f.Password("Password", &TDownloadFileAction::fPassword);
}

std::string TDownloadFileAction::GetCaption() { return GetClassConfig().Description + ": " + GetURL(); }

void TDownloadFileAction::DoExecute(int, int iTimeOffset) {
  // Checked first, before a temporary name is made or anything is fetched.
  if (GetLocalFilename().empty()) throw Exception("No local filename was specified.");
  // Address and file name expand with the same offset, so both speak of the same moment.
  const std::string url = ExpandVariables(GetURL(), iTimeOffset, false);
  const std::string localFilename = ExpandVariables(GetLocalFilename(), iTimeOffset, false);
  const TDownloadType type = GetDownloadType();
  // Declared outside the branches because the file must last until MoveFileIntoPlace has used it.
  TTemporaryFile temporary(TempFilenameFor(Instance(), ".download"));

  const TDownloadAddress address(url, GetUser(), GetPassword());
  // Addresses are logged without their passwords.
  const std::string shown = MaskURLPassword(address.Full());
  if (IsProtocol(address.Protocol, "http") || IsProtocol(address.Protocol, "https")) {
    Log(Instance(), lcInfo, "Downloading " + shown + " to " + localFilename);
    TIdHTTPEx client(&Instance(), true, TIdHTTPEx::DEFAULT_READ_TIMEOUT);
    std::string source = address.Full();
    if (type == dtAtom) {
      // The feed is requested with the action's credentials; the enclosure's address is then used
      // as the feed gives it.
      source = CurrentEnclosure(client, source);
      Log(Instance(), lcInfo, "Current item is: " + MaskURLPassword(source));
    }
    // Straight to the disk: a download may be far larger than memory.
    TFileStream body(temporary.Name(), fomCreate);
    // The stream belongs to this block, so it is destroyed before the file is moved into place.
    client.Get(source, body);
  } else {
    if (!IsProtocol(address.Protocol, "ftp")) throw Exception("Protocol not supported: " + address.Protocol);
    // A feed is read and followed by the HTTP client, so FTP takes only dtDirect.
    if (type != dtDirect) throw Exception("Unsupported format and protocol");
    std::string port = address.Part(CURLUPART_PORT);
    if (port.empty()) port = "21";
    Log(Instance(), lcInfo, "Downloading " + shown + " to " + localFilename);
    // The parts go over decoded: user "a@b" sits in the address as "a%40b" and arrives as "a@b"
    // again, and "/my%20show.mp3" becomes "/my show.mp3".
    DownloadFileFTP(Instance(), address.Part(CURLUPART_HOST), port, address.Part(CURLUPART_PATH, CURLU_URLDECODE),
                    temporary.Name(), address.Part(CURLUPART_USER, CURLU_URLDECODE),
                    address.Part(CURLUPART_PASSWORD, CURLU_URLDECODE));
  }
  MoveFileIntoPlace(temporary.Name(), localFilename);
  Log(Instance(), lcInfo, "Download of " + shown + " finished");
}

// ---------------------------------------------------------------- SendEmail

void TSendEmailAction::DescribeClass(TClassDescription& d) {
  d.ClassID("SendEmail").Description("Send e-mail").Category("Miscellaneous");
  TFieldDeclarer<TSendEmailAction> f(d);
  f.String("Recipient", &TSendEmailAction::fRecipient);
  f.String("Subject", &TSendEmailAction::fSubject);
  f.String("Body", &TSendEmailAction::fBody);
}

void TSendEmailAction::DoExecute(int, int) {
  // Mails are about the moment they are sent: neither offset applies, so
  // the action's own offset is taken back out.
  const int32_t ownOffset = GetTimeOffset();
  // Expansion adds the action's own offset, so with 3600 stored, passing -3600 leaves 0. INT32_MIN
  // has no positive counterpart in 32 bits; INT32_MAX leaves -1.
  const int32_t offset = ownOffset == INT32_MIN ? INT32_MAX : -ownOffset;  // a second off at the very end of the range
  // The recipient goes out as stored; only subject and body are expanded.
  SendConfiguredEmail(Instance(), GetRecipient(), ExpandVariables(GetSubject(), offset, false),
                      ExpandVariables(GetBody(), offset, false));
}

// ---------------------------------------------------------------- registration

void DescribeNetworkActions(TModuleDescription& d) {
  // Keep classes and order in step with RegisterNetworkActions: a new action needs a line in both.
  d.ProvidesClass<TDownloadFileAction>(IAction::IID);
  d.ProvidesClass<TSendEmailAction>(IAction::IID);
  d.ProvidesClass<TMuteMixerAction>(IAction::IID);
  d.ProvidesClass<TUnmuteMixerAction>(IAction::IID);
}

void RegisterNetworkActions(TFactoryRegistry& iFactory) {
  iFactory.RegisterClass<TDownloadFileAction>(IAction::IID);
  iFactory.RegisterClass<TSendEmailAction>(IAction::IID);
  iFactory.RegisterClass<TMuteMixerAction>(IAction::IID);
  iFactory.RegisterClass<TUnmuteMixerAction>(IAction::IID);
}

}  // namespace skarvel
