#pragma once
// The one HTTP client of the system and its FTP companion, over libcurl.
// Every request presents the system's client identity, verifies the server's
// certificate (TLS 1.2 or newer), follows redirects and takes credentials or
// a bearer token from the address. The class operations make one request
// synchronously or on a short-lived background thread.
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "Classes/text/MaskSecrets.h"

namespace skarvel {

class IInstanceData;
class IStrings;
using IStringsPtr = std::shared_ptr<IStrings>;
class IProgressIndicator;
using IProgressIndicatorPtr = std::shared_ptr<IProgressIndicator>;
class ISimpleProgressIndicatorAccess;
class TStream;

// An answer with an error status; the answer's body is kept.
class EIdHTTPProtocolException : public Exception {
public:
  EIdHTTPProtocolException(int iErrorCode, const std::string& iMessage, std::string iErrorMessage)
      : Exception(iMessage), fErrorCode(iErrorCode), fErrorMessage(std::move(iErrorMessage)) {}
  int ErrorCode() const { return fErrorCode; }
  const std::string& ErrorMessage() const { return fErrorMessage; }

private:
  int fErrorCode;
  std::string fErrorMessage;
};
// The transfer was ended on purpose (Disconnect); callers treat it as quiet.
SKARVEL_DECLARE_EXCEPTION(EIdSilentException, Exception);
// Connection, TLS and transfer failures.
SKARVEL_DECLARE_EXCEPTION(EIdHTTPError, Exception);

enum TWorkMode { wmRead, wmWrite };
// Text encoding of form fields; the default is UTF-8.
enum TFormEncoding { feDefault, feUTF8, feANSI };

// "Mozilla/5.0 (compatible; Skarvel/1.2.3.4)", computed once per process.
std::string HTTPUserAgent();
// "%xx" sequences of a part of an address as bytes; the client reads the
// user information of an address this way.
std::string URLPercentDecode(const std::string& iText);

class TIdHTTPEx {
public:
  static constexpr int DEFAULT_READ_TIMEOUT = 10000;

  struct TRequest {
    std::string ContentType;
    std::string Accept = "text/html, */*";
    std::string UserAgent;
    std::vector<std::string> CustomHeaders;  // "Name: value"
  };

  // With an instance, "HTTPTimeout" in [Options] of the main settings
  // replaces iReadTimeout. TLS follows the process's settings (TlsSettings.h).
  TIdHTTPEx(IInstanceData* iInstance, bool iSetUserAgent, int iReadTimeout = DEFAULT_READ_TIMEOUT);
  virtual ~TIdHTTPEx();
  TIdHTTPEx(const TIdHTTPEx&) = delete;
  TIdHTTPEx& operator=(const TIdHTTPEx&) = delete;

  TRequest Request;
  int GetReadTimeout() const { return fReadTimeout; }

  // The body goes to oBody; raises EIdHTTPProtocolException for an error
  // status, EIdSilentException after Disconnect, EIdHTTPError otherwise.
  void Get(const std::string& iURL, TStream& oBody);
  void Post(const std::string& iURL, const std::string& iData, TStream& oBody);
  void Put(const std::string& iURL, const std::string& iData, TStream& oBody);
  // Answers as text, in UTF-8.
  std::string Get(const std::string& iURL);
  std::string Post(const std::string& iURL, const IStringsPtr& iFields, TFormEncoding iEncoding = feDefault);
  std::string Put(const std::string& iURL, const IStringsPtr& iFields, TFormEncoding iEncoding = feDefault);
  std::string Put(const std::string& iURL, const std::string& iData);
  // iData as it stands, with Request.ContentType.
  std::string Post(const std::string& iURL, const std::string& iData);
  std::string Delete(const std::string& iURL);

  // Ends a running transfer; safe from any thread.
  void Disconnect() { fDisconnect.store(true); }

  // Of the last answer (the final one after redirects).
  int ResponseCode() const { return fResponseCode; }
  // The value of the first header with this name (letter case ignored), or empty.
  std::string ResponseHeader(const std::string& iName) const;
  // -1 when the answer announced none.
  int64_t ResponseContentLength() const;
  bool ResponseChunked() const;

  // The class operations: each makes its own client with the client identity
  // and a 10 s read time-out (subject to "HTTPTimeout").
  static std::string GetSync(IInstanceData& iInstance, const std::string& iURL,
                             const IStringsPtr& iCustomHeaders = nullptr);
  static void GetAsync(IInstanceData& iInstance, const std::string& iURL, int iSleep);
  static void GetFileSync(IInstanceData& iInstance, const std::string& iURL, const std::string& iTargetFilename);
  static std::string PostSync(IInstanceData& iInstance, const std::string& iURL, const IStringsPtr& iBody,
                              TFormEncoding iEncoding = feDefault);
  static void PostAsync(IInstanceData& iInstance, const std::string& iURL, const IStringsPtr& iBody,
                        TFormEncoding iEncoding, int iSleep);
  static std::string PostRawSync(IInstanceData& iInstance, const std::string& iURL, const std::string& iData,
                                 const std::string& iContentType);
  static void PostRawAsync(IInstanceData& iInstance, const std::string& iURL, const std::string& iData,
                           const std::string& iContentType, int iSleep);
  static std::string PutRawSync(IInstanceData& iInstance, const std::string& iURL, const std::string& iData,
                                const std::string& iContentType, const IStringsPtr& iCustomHeaders = nullptr);

protected:
  // Bytes moved since the last call, on the transferring thread.
  virtual void DoWork(TWorkMode iMode, int64_t iCount);

private:
  struct TTransfer;
  friend struct TTransfer;
  void Perform(const char* iMethod, const std::string& iURL, const std::string* iData, TStream& oBody);
  std::string PerformText(const char* iMethod, const std::string& iURL, const std::string* iData);

  int fReadTimeout;
  std::atomic<bool> fDisconnect{false};
  int fResponseCode = 0;
  std::vector<std::pair<std::string, std::string>> fResponseHeaders;
};

// Reports the bytes of known-length transfers to progress indicators.
class TIdHTTPExWithProgress : public TIdHTTPEx {
public:
  TIdHTTPExWithProgress(IInstanceData* iInstance, IProgressIndicatorPtr iReadProgressIndicator,
                        IProgressIndicatorPtr iWriteProgressIndicator, bool iSetUserAgent,
                        int iReadTimeout = DEFAULT_READ_TIMEOUT);
  ~TIdHTTPExWithProgress() override;

protected:
  void DoWork(TWorkMode iMode, int64_t iCount) override;

private:
  struct TProgressInfo {
    IProgressIndicatorPtr Indicator;
    std::shared_ptr<ISimpleProgressIndicatorAccess> IndicatorAccess;
    int64_t ContentLength = -1;  // -1 not yet known, -2 chunked
    int64_t BytesProcessed = 0;
  };
  TProgressInfo fProgressInfo[2];
  int64_t fWriteLength = -1;
  friend class TIdHTTPEx;
};

// Passive binary FTP downloads.
class TIdFTPEx {
public:
  TIdFTPEx(IInstanceData* iInstance, int iReadTimeout);
  std::string Host, Username, Password;
  int Port = 21;
  // Downloads to the target, replacing it only once the whole file has arrived.
  void Get(const std::string& iSourceFile, const std::string& iTargetFile);

private:
  int fReadTimeout;
};

// iPort: a number, "" or anything else gives 21; outside 0..65535 ERangeError.
// An empty user logs in as "anonymous".
void DownloadFileFTP(IInstanceData& iInstance, const std::string& iHost, const std::string& iPort,
                     const std::string& iSourceFile, const std::string& iTargetFile, const std::string& iUser,
                     const std::string& iPassword);

}  // namespace skarvel
