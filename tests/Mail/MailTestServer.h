#pragma once
// A small SMTP server on 127.0.0.1 for the mail client's tests: plain text,
// implicit TLS or STARTTLS, AUTH PLAIN/LOGIN/CRAM-MD5/EXTERNAL, and a record
// of everything each session did. Plus a throw-away CA and server certificate.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mailtest {

// PEM texts of a CA and of a server certificate it signed.
struct TTestPKI {
  std::string CACertPEM;
  std::string ServerCertPEM;
  std::string ServerKeyPEM;
};
// The server certificate names iDNSNames and iIPAddresses as subject alternative names.
TTestPKI MakeTestPKI(const std::vector<std::string>& iDNSNames, const std::vector<std::string>& iIPAddresses);

enum class TServerTLS { None, Implicit, StartTLS };

struct TServerConfig {
  TServerTLS TLS = TServerTLS::None;
  std::string CertPEM;
  std::string KeyPEM;
  bool MaxTLS12 = false;  // no TLS 1.3
  std::vector<std::string> AuthMechanisms;  // offered in the EHLO reply
  std::string User;
  std::string Password;
  std::vector<std::string> RejectedRecipients;
  std::string AuthFailureReply = "535 5.7.8 Authentication credentials invalid";
};

struct TSession {
  int FirstByte = -1;  // the first byte the client sent (implicit TLS only)
  bool HandshakeFailed = false;
  bool StartTLS = false;
  bool TLSAtMail = false;  // TLS was up when MAIL FROM came
  std::vector<std::string> Verbs;  // the commands in order, verb only
  std::string AuthMechanism;
  std::string AuthUser;
  bool AuthOK = false;
  std::string MailFrom;
  std::vector<std::string> Recipients;
  std::string Data;  // the message as it arrived, dot-stuffing undone
  bool Delivered = false;
};

class TTestSMTPServer {
public:
  explicit TTestSMTPServer(TServerConfig iConfig);
  ~TTestSMTPServer();
  TTestSMTPServer(const TTestSMTPServer&) = delete;
  TTestSMTPServer& operator=(const TTestSMTPServer&) = delete;

  int Port() const { return fPort; }
  std::vector<TSession> Sessions();

private:
  class TConnection;
  void Run();
  void Serve(int iSocket);
  template <typename F>
  void Update(size_t iIndex, F iChange) {
    std::lock_guard<std::mutex> lock(fMutex);
    iChange(fSessions[iIndex]);
  }

  TServerConfig fConfig;
  void* fContext = nullptr;  // SSL_CTX
  int fListen = -1;
  int fWake[2] = {-1, -1};
  int fPort = 0;
  std::mutex fMutex;
  std::vector<TSession> fSessions;
  std::thread fThread;
};

// The header fields of a message (unfolded, names upper-cased, encoded words
// decoded) and its body (transfer encoding undone).
struct TParsedMessage {
  std::multimap<std::string, std::string> Headers;
  std::vector<std::string> RawHeaderLines;  // as they arrived, folding kept
  std::string Body;
  std::string Header(const std::string& iName) const;
  size_t Count(const std::string& iName) const;
};
TParsedMessage ParseMessage(const std::string& iData);

std::string Base64Decode(const std::string& iText);

}  // namespace mailtest
