#pragma once
// Sends one plain-text e-mail over SMTP, with implicit TLS or required
// STARTTLS and SASL authentication, for the general tools' mail sending.
//
// TLS follows the process's settings (TlsSettings.h): by default the
// server's certificate is verified against the system's trust store and the
// extra certificates configured there. Mechanisms that send the password
// readable (LOGIN, PLAIN) are used only over TLS. Of what the server offers,
// CRAM-MD5 comes first, then PLAIN and LOGIN; EXTERNAL serves a user name
// without a password.
#include <string>
#include <vector>

namespace skarvel {

enum TIdMessagePriority { mpHighest, mpHigh, mpNormal, mpLow, mpLowest };

class TSSLEmail {
public:
  TSSLEmail() = default;
  TSSLEmail(const std::string& iSMTPServer, int iSMTPPort, const std::string& iUserName, const std::string& iPassword);

  // Builds the message, connects, sends and disconnects. Raises ERangeError
  // for a port outside 0..65535 and ESMTPError for every failure on the way;
  // the texts never contain the password. The object stays usable.
  void SendEmail();

  const std::vector<std::string>& edBody() const { return FedBody; }
  void SetedBody(const std::vector<std::string>& iValue) { FedBody = iValue; }
  int edSMTPPort() const { return FedSMTPPort; }
  void SetedSMTPPort(int iValue) { FedSMTPPort = iValue; }
  // Address lists are comma-separated: "a@x.org, Name <b@y.org>, "Last, First" <c@z.org>".
  const std::string& edToEmail() const { return FedToEmail; }
  void SetedToEmail(const std::string& iValue) { FedToEmail = iValue; }
  const std::string& edSubject() const { return FedSubject; }
  void SetedSubject(const std::string& iValue) { FedSubject = iValue; }
  const std::string& edSMTPServer() const { return FedSMTPServer; }
  void SetedSMTPServer(const std::string& iValue) { FedSMTPServer = iValue; }
  const std::string& edCCEmail() const { return FedCCEmail; }
  void SetedCCEmail(const std::string& iValue) { FedCCEmail = iValue; }
  const std::string& edPassword() const { return FedPassword; }
  void SetedPassword(const std::string& iValue) { FedPassword = iValue; }
  const std::string& edBCCEmail() const { return FedBCCEmail; }
  void SetedBCCEmail(const std::string& iValue) { FedBCCEmail = iValue; }
  const std::string& edSenderName() const { return FedSenderName; }
  void SetedSenderName(const std::string& iValue) { FedSenderName = iValue; }
  const std::string& edUserName() const { return FedUserName; }
  void SetedUserName(const std::string& iValue) { FedUserName = iValue; }
  TIdMessagePriority edPriority() const { return FedPriority; }
  void SetedPriority(TIdMessagePriority iValue) { FedPriority = iValue; }
  const std::string& edSenderEmail() const { return FedSenderEmail; }
  void SetedSenderEmail(const std::string& iValue) { FedSenderEmail = iValue; }
  // True: TLS, implicit from the first byte unless edRequireTLS asks for
  // STARTTLS on a plain-text start. False: no TLS at all.
  bool edSSLConnection() const { return FedSSLConnection; }
  void SetedSSLConnection(bool iValue) { FedSSLConnection = iValue; }
  bool edRequireTLS() const { return FedRequireTLS; }
  void SetedRequireTLS(bool iValue) { FedRequireTLS = iValue; }

private:
  std::vector<std::string> FedBody;
  int FedSMTPPort = 0;
  std::string FedToEmail;
  std::string FedSubject;
  std::string FedSMTPServer;
  std::string FedCCEmail;
  std::string FedPassword;
  std::string FedBCCEmail;
  std::string FedSenderName;
  std::string FedUserName;
  TIdMessagePriority FedPriority = mpNormal;
  std::string FedSenderEmail;
  bool FedSSLConnection = true;
  bool FedRequireTLS = false;
};

}  // namespace skarvel
