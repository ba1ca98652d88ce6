/*
 * Provides what the mail tests need on the other end: a small SMTP server on the loopback address,
 * certificates made on the spot, and a parser for the messages received. The constructor listens
 * and starts a thread whose Run() accepts clients one after another and hands each to Serve(),
 * which speaks the protocol and records in a TSession what the client did. Tests read copies of
 * these records through Sessions() and take the data apart with ParseMessage(). The destructor
 * wakes the thread through a pipe and joins it before it closes the descriptors.
 */
#include "MailTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace mailtest {

namespace {

// A stuck peer ends the session after this long instead of hanging the test.
constexpr int kSocketTimeoutSeconds = 10;
// Limit for buffered data without a line end. It is checked before each read, so the buffer can
// exceed it by up to one chunk.
constexpr size_t kMaxLine = 64 * 1024;
// Ends a session whose client never stops sending commands. The lines of a message and the answers
// during AUTH are read elsewhere and do not count.
constexpr int kMaxCommands = 1000;

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// bytes above 127 can be as plain char.
std::string Upper(std::string iText) {
  for (auto& c : iText) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return iText;
}

// Turns a failed OpenSSL step into an exception, so a test stops at the cause and not later at a
// puzzling handshake error.
void Require(bool iOK, const char* iWhat) {
  if (!iOK) throw std::runtime_error(std::string("test PKI: ") + iWhat);
}

using TKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using TCert = std::unique_ptr<X509, decltype(&X509_free)>;

// X509_add_ext stores a copy, so the extension made here still has to be freed. Position -1
// appends it.
void AddExtension(X509* iCert, X509V3_CTX* iCtx, int iNid, const std::string& iValue) {
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, iCtx, iNid, iValue.c_str());
  Require(ext != nullptr, "extension");
  X509_add_ext(iCert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Makes a self-signed CA if iIssuer is null, and otherwise a server certificate signed by the
// issuer. iIssuerKey has to be the key that belongs to iIssuer; for the CA it is null and iKey
// signs.
TCert MakeCert(EVP_PKEY* iKey, const std::string& iCommonName, X509* iIssuer, EVP_PKEY* iIssuerKey, long iSerial,
               const std::string& iAltNames) {
  TCert cert(X509_new(), X509_free);
  X509* x = cert.get();
  // The field counts from zero, so 2 means X.509 version 3, which extensions require.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), iSerial);
  // Valid from an hour ago until a day from now. The certificate is meant to be made anew in each
  // test run, not to be stored.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_set_pubkey(x, iKey);
  // This pointer refers to the name inside the certificate, so the entry added next changes the
  // certificate directly and nothing has to be freed.
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(iCommonName.c_str()), -1,
                             -1, 0);
  X509_set_issuer_name(x, iIssuer ? X509_get_subject_name(iIssuer) : name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context tells the extensions whose keys to use. The subject key identifier is a hash of
  // the public key, so the key must have been set before this point.
  X509V3_set_ctx(&ctx, iIssuer ? iIssuer : x, x, nullptr, nullptr, 0);
  bool isCA = iIssuer == nullptr;
  AddExtension(x, &ctx, NID_basic_constraints, isCA ? "critical,CA:TRUE" : "critical,CA:FALSE");
  AddExtension(x, &ctx, NID_key_usage, isCA ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature");
  AddExtension(x, &ctx, NID_subject_key_identifier, "hash");
  if (!isCA) {
    // Copies the key identifier of the issuer, so the CA certificate has to be complete before a
    // server certificate is made from it.
    AddExtension(x, &ctx, NID_authority_key_identifier, "keyid:always");
    AddExtension(x, &ctx, NID_ext_key_usage, "serverAuth");
    if (!iAltNames.empty()) AddExtension(x, &ctx, NID_subject_alt_name, iAltNames);
  }
  // Signing comes last because the signature covers all fields and extensions set above. X509_sign
  // returns the signature's size, or 0 on failure.
  Require(X509_sign(x, iIssuerKey ? iIssuerKey : iKey, EVP_sha256()) > 0, "sign");
  return cert;
}

// Writes whichever of the two is not null. The key is written without a cipher, so it can be read
// back without a passphrase.
std::string ToPEM(X509* iCert, EVP_PKEY* iKey) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  if (iCert) PEM_write_bio_X509(bio.get(), iCert);
  if (iKey) PEM_write_bio_PrivateKey(bio.get(), iKey, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  // The data still belongs to the BIO, so it is copied into the string before the BIO is freed on
  // return.
  long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(length));
}

std::string Base64Encode(const std::string& iData) {
  // Every 3 bytes started take 4 characters, and EVP_EncodeBlock adds a NUL. The 9 bytes of
  // "Username:" need 4 * 3 + 1 = 13, and the resize below cuts this to 12.
  std::string result(4 * ((iData.size() + 2) / 3) + 1, '\0');
  int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(result.data()),
                               reinterpret_cast<const unsigned char*>(iData.data()), static_cast<int>(iData.size()));
  result.resize(static_cast<size_t>(length));
  return result;
}

// Returns the digest as 32 lower-case hex digits, the form in which a CRAM-MD5 client sends it.
std::string HexHMACMD5(const std::string& iKey, const std::string& iData) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_md5(), iKey.data(), static_cast<int>(iKey.size()), reinterpret_cast<const unsigned char*>(iData.data()),
       iData.size(), digest, &length);
  static const char kHex[] = "0123456789abcdef";
  std::string result;
  for (unsigned int i = 0; i < length; ++i) {
    result += kHex[digest[i] >> 4];
    result += kHex[digest[i] & 0x0F];
  }
  return result;
}

// "FROM:<a@b> SIZE=10" gives "a@b", and the empty sender "<>" gives an empty string. Without a
// proper pair of brackets the whole argument comes back.
std::string AngleContent(const std::string& iArgument) {
  size_t open = iArgument.find('<');
  size_t close = iArgument.rfind('>');
  if (open == std::string::npos || close == std::string::npos || close < open) return iArgument;
  return iArgument.substr(open + 1, close - open - 1);
}

}  // namespace

// White space is ignored, so folded text can be passed in. Invalid input gives an empty string,
// which the caller cannot tell from encoded empty data.
std::string Base64Decode(const std::string& iText) {
  std::string text;
  for (char c : iText)
    if (!std::isspace(static_cast<unsigned char>(c))) text += c;
  if (text.empty() || text.size() % 4 != 0) return {};
  std::string result(text.size() / 4 * 3, '\0');
  int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(result.data()),
                               reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (length < 0) return {};
  // EVP_DecodeBlock counts padding as zero bytes: "YWI=" decodes to 3 bytes, of which 1 is
  // padding, leaving "ab". Looking at the last two characters is possible because the text has at
  // least 4 here.
  size_t padding = static_cast<size_t>(std::count(text.end() - 2, text.end(), '='));
  result.resize(static_cast<size_t>(length) - padding);
  return result;
}

// Returns the CA certificate, the server certificate and the server's key as PEM. The CA's key is
// dropped on return, so no further certificate can be issued under this CA.
TTestPKI MakeTestPKI(const std::vector<std::string>& iDNSNames, const std::vector<std::string>& iIPAddresses) {
  TKey caKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
  TKey serverKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
  Require(caKey && serverKey, "key generation");
  TCert ca = MakeCert(caKey.get(), "Skarvel Test CA", nullptr, nullptr, 1, "");
  std::string altNames;
  for (const auto& name : iDNSNames) altNames += (altNames.empty() ? "" : ",") + std::string("DNS:") + name;
  for (const auto& ip : iIPAddresses) altNames += (altNames.empty() ? "" : ",") + std::string("IP:") + ip;
  TCert server = MakeCert(serverKey.get(), "Skarvel Test Server", ca.get(), caKey.get(), 2, altNames);
  return {ToPEM(ca.get(), nullptr), ToPEM(server.get(), nullptr), ToPEM(nullptr, serverKey.get())};
}

// One client connection, plain or TLS, read line by line.
class TTestSMTPServer::TConnection {
public:
  // The socket is borrowed: Run() closes it after Serve() has returned, and by then the destructor
  // has sent the TLS shutdown over it.
  explicit TConnection(int iSocket) : fSocket(iSocket) {}
  ~TConnection() {
    if (fSSL) {
      SSL_shutdown(fSSL);
      SSL_free(fSSL);
    }
  }

  // On failure fSSL stays set for the destructor to free and IsTLS() is already true, so the
  // caller has to end the session.
  bool StartTLS(SSL_CTX* iContext) {
    fSSL = SSL_new(iContext);
    SSL_set_fd(fSSL, fSocket);
    // Plain text received ahead of the handshake must not be taken for commands that came over
    // TLS.
    fBuffer.clear();
    return SSL_accept(fSSL) == 1;
  }
  bool IsTLS() const { return fSSL != nullptr; }

  // Returns one line without its CRLF. False means that the peer closed, timed out, failed or sent
  // too much without a line end; an unfinished line is not handed out.
  bool ReadLine(std::string& oLine) {
    for (;;) {
      // The buffer is searched before anything is read, because one chunk can hold several lines.
      // After "NOOP\r\nQUIT\r\n" the second call returns without touching the socket.
      size_t end = fBuffer.find("\r\n");
      if (end != std::string::npos) {
        oLine = fBuffer.substr(0, end);
        fBuffer.erase(0, end + 2);
        return true;
      }
      if (fBuffer.size() > kMaxLine) return false;
      char chunk[4096];
      long received = fSSL ? SSL_read(fSSL, chunk, sizeof chunk) : ::recv(fSocket, chunk, sizeof chunk, 0);
      if (received <= 0) return false;
      fBuffer.append(chunk, static_cast<size_t>(received));
    }
  }

  void Send(const std::string& iText) {
    std::string data = iText + "\r\n";
    // Results are ignored, since a broken connection shows at the next ReadLine(). MSG_NOSIGNAL
    // covers the plain socket; for TLS, Run() blocks SIGPIPE.
    if (fSSL) SSL_write(fSSL, data.data(), static_cast<int>(data.size()));
    else ::send(fSocket, data.data(), data.size(), MSG_NOSIGNAL);
  }

private:
  int fSocket;
  SSL* fSSL = nullptr;
  std::string fBuffer;
};

TTestSMTPServer::TTestSMTPServer(TServerConfig iConfig) : fConfig(std::move(iConfig)) {
  if (fConfig.TLS != TServerTLS::None) {
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    fContext = context;
    if (fConfig.MaxTLS12) SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
    std::unique_ptr<BIO, decltype(&BIO_free)> certBio(
        BIO_new_mem_buf(fConfig.CertPEM.data(), static_cast<int>(fConfig.CertPEM.size())), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(
        BIO_new_mem_buf(fConfig.KeyPEM.data(), static_cast<int>(fConfig.KeyPEM.size())), BIO_free);
    TCert cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr), X509_free);
    TKey key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    // The PEM readers return null for text they cannot parse, which ends up here too. The context
    // takes its own references, so cert and key may be released at the end of this block.
    Require(cert && key && SSL_CTX_use_certificate(context, cert.get()) == 1 &&
                SSL_CTX_use_PrivateKey(context, key.get()) == 1,
            "server certificate");
  }
  fListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so the system picks a free one and servers can run side by side.
  // getsockname() then writes the chosen port into the same structure.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fListen < 0 || ::bind(fListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fListen, 8) != 0 || ::getsockname(fListen, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::pipe2(fWake, O_CLOEXEC) != 0)
    throw std::runtime_error("test SMTP server: cannot listen on 127.0.0.1");
  fPort = ntohs(address.sin_port);
  // Started last, because Run() uses the socket, the pipe and the TLS context right away.
  fThread = std::thread([this] { Run(); });
}

TTestSMTPServer::~TTestSMTPServer() {
  // One byte makes the pipe readable and wakes the poll in Run(). The pipe is looked at between
  // sessions only, so a session in progress is finished first.
  char stop = 1;
  (void)!::write(fWake[1], &stop, 1);
  // The descriptors may be closed only after the thread has ended, since it polls them until then.
  fThread.join();
  ::close(fListen);
  ::close(fWake[0]);
  ::close(fWake[1]);
  SSL_CTX_free(static_cast<SSL_CTX*>(fContext));
}

// Returns a copy, so a test can look at the sessions while the server thread goes on recording.
std::vector<TSession> TTestSMTPServer::Sessions() {
  std::lock_guard<std::mutex> lock(fMutex);
  return fSessions;
}

void TTestSMTPServer::Run() {
  // OpenSSL writes with write(): a client that hung up must give EPIPE, not end the test run.
  sigset_t pipe;
  // The mask applies to this thread alone; signal handling in the rest of the test program stays
  // as it is.
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  for (;;) {
    pollfd fds[2] = {{fListen, POLLIN, 0}, {fWake[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The stop signal is checked before the listening socket, so a client still waiting in the
    // backlog does not delay the end.
    if (fds[1].revents != 0) return;
    int client = ::accept4(fListen, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // When the time is up, recv fails and ReadLine() returns false, which lets Serve() return.
    timeval timeout{kSocketTimeoutSeconds, 0};
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // Clients are served strictly one at a time; others wait in the backlog. This also keeps the
    // sessions in the order of their connections.
    Serve(client);
    ::close(client);
  }
}

void TTestSMTPServer::Serve(int iSocket) {
  // The record is addressed by index and not by reference, because the vector may move its
  // elements when it grows.
  size_t index;
  {
    std::lock_guard<std::mutex> lock(fMutex);
    index = fSessions.size();
    fSessions.emplace_back();
  }
  auto* context = static_cast<SSL_CTX*>(fContext);
  TConnection connection(iSocket);
  if (fConfig.TLS == TServerTLS::Implicit) {
    unsigned char first = 0;
    // MSG_PEEK leaves the byte in the socket for the handshake. It shows how the client opened: a
    // TLS handshake record begins with 22, and -1 means that nothing arrived.
    long peeked = ::recv(iSocket, &first, 1, MSG_PEEK);
    Update(index, [&](TSession& s) { s.FirstByte = peeked == 1 ? first : -1; });
    if (!connection.StartTLS(context)) {
      Update(index, [](TSession& s) { s.HandshakeFailed = true; });
      return;
    }
  }
  connection.Send("220 skarvel.test ESMTP test server");
  std::string line;
  for (int commands = 0; commands < kMaxCommands && connection.ReadLine(line); ++commands) {
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    verb = Upper(verb);
    // For "MAIL FROM:<a@b>" the verb is "MAIL" and the rest "FROM:<a@b>". A verb standing alone
    // leaves the rest empty.
    std::string rest = line.size() > verb.size() ? line.substr(verb.size() + 1) : std::string();
    // Recorded before the command is judged, so a test also sees those that get refused. No order
    // of commands is enforced here; tests can check it in this list.
    Update(index, [&](TSession& s) { s.Verbs.push_back(verb); });

    if (verb == "EHLO") {
      // A hyphen after the code announces more lines, and the last line has a space instead. The
      // 8BITMIME line is sent in any case and therefore closes the list.
      connection.Send("250-skarvel.test");
      if (fConfig.TLS == TServerTLS::StartTLS && !connection.IsTLS()) connection.Send("250-STARTTLS");
      if (!fConfig.AuthMechanisms.empty()) {
        std::string offer = "250-AUTH";
        for (const auto& mechanism : fConfig.AuthMechanisms) offer += " " + mechanism;
        connection.Send(offer);
      }
      connection.Send("250 8BITMIME");
    } else if (verb == "HELO" || verb == "NOOP" || verb == "RSET") {
      connection.Send("250 OK");
    } else if (verb == "STARTTLS" && fConfig.TLS == TServerTLS::StartTLS && !connection.IsTLS()) {
      // This reply still goes out in plain text, and the handshake follows on the same socket.
      // Without the StartTLS setting, or once TLS is on, the command ends in the 502 branch.
      connection.Send("220 Ready to start TLS");
      if (!connection.StartTLS(context)) {
        Update(index, [](TSession& s) { s.HandshakeFailed = true; });
        return;
      }
      Update(index, [](TSession& s) { s.StartTLS = true; });
    } else if (verb == "AUTH") {
      std::string mechanism, initial;
      words >> mechanism >> initial;
      mechanism = Upper(mechanism);
      // Only the client's spelling was converted to upper case, so the configured names have to be
      // in upper case already.
      if (std::find(fConfig.AuthMechanisms.begin(), fConfig.AuthMechanisms.end(), mechanism) ==
          fConfig.AuthMechanisms.end()) {
        connection.Send("504 5.5.4 Unrecognized authentication type");
        continue;
      }
      std::string user, response;
      bool ok = false;
      // Sends a prompt and decodes the answer. "=" stands for an empty answer and "*" cancels.
      // False, for a cancel or a lost connection, makes the callers end the session without
      // recording the login.
      auto ask = [&](const std::string& iPrompt, std::string& oAnswer) {
        connection.Send("334 " + iPrompt);
        std::string answer;
        if (!connection.ReadLine(answer)) return false;
        oAnswer = answer == "=" ? std::string() : Base64Decode(answer);
        return answer != "*";
      };
      if (mechanism == "PLAIN") {
        std::string credentials = initial.empty() ? std::string() : Base64Decode(initial);
        if (initial.empty() && !ask("", credentials)) return;
        // authzid NUL authcid NUL password
        size_t first = credentials.find('\0');
        // With "\0studio\0pw" the separators are at 0 and 7, so the user is the 6 characters
        // between them and the rest is the password. With fewer than two separators the login
        // fails.
        size_t second = first == std::string::npos ? first : credentials.find('\0', first + 1);
        if (second != std::string::npos) {
          user = credentials.substr(first + 1, second - first - 1);
          ok = user == fConfig.User && credentials.substr(second + 1) == fConfig.Password;
        }
      } else if (mechanism == "LOGIN") {
        std::string password;
        // A client may send the user name along with the command, in which case only the password
        // is asked for.
        if (!initial.empty()) user = Base64Decode(initial);
        else if (!ask(Base64Encode("Username:"), user)) return;
        if (!ask(Base64Encode("Password:"), password)) return;
        ok = user == fConfig.User && password == fConfig.Password;
      } else if (mechanism == "CRAM-MD5") {
        // The challenge is fixed, so the same password gives the same digest in every run.
        const std::string challenge = "<4711.1234567890@skarvel.test>";
        if (!ask(Base64Encode(challenge), response)) return;
        // Splits at the last space, because a user name may contain spaces while the hex digest
        // cannot.
        size_t space = response.rfind(' ');
        if (space != std::string::npos) {
          user = response.substr(0, space);
          ok = user == fConfig.User && response.substr(space + 1) == HexHMACMD5(fConfig.Password, challenge);
        }
      } else if (mechanism == "EXTERNAL") {
        // Here an initial "=" is an empty name and does not lead to a prompt, whereas a missing
        // one does.
        if (!initial.empty()) user = initial == "=" ? std::string() : Base64Decode(initial);
        else if (!ask("", user)) return;
        ok = user == fConfig.User;
      }
      // Recorded before the reply goes out, so the result is in place once the client acts on it.
      // After a failure the session stays open, and another attempt overwrites these fields.
      Update(index, [&](TSession& s) {
        s.AuthMechanism = mechanism;
        s.AuthUser = user;
        s.AuthOK = ok;
      });
      connection.Send(ok ? "235 2.7.0 Authentication successful" : fConfig.AuthFailureReply);
    } else if (verb == "MAIL") {
      bool tls = connection.IsTLS();
      Update(index, [&](TSession& s) {
        s.MailFrom = AngleContent(rest);
        s.TLSAtMail = tls;
      });
      connection.Send("250 2.1.0 OK");
    } else if (verb == "RCPT") {
      std::string recipient = AngleContent(rest);
      // The comparison is exact, including case. A refused recipient is not recorded, but the
      // session goes on and the client may name others.
      if (std::find(fConfig.RejectedRecipients.begin(), fConfig.RejectedRecipients.end(), recipient) !=
          fConfig.RejectedRecipients.end()) {
        connection.Send("550 5.1.1 <" + recipient + ">: Recipient address rejected");
        continue;
      }
      Update(index, [&](TSession& s) { s.Recipients.push_back(recipient); });
      connection.Send("250 2.1.5 OK");
    } else if (verb == "DATA") {
      connection.Send("354 End data with <CR><LF>.<CR><LF>");
      std::string data;
      bool complete = false;
      for (std::string dataLine; connection.ReadLine(dataLine);) {
        if (dataLine == ".") {
          complete = true;
          break;
        }
        // Clients double a leading dot, so "..x" arrives for ".x". This has to follow the test for
        // the single dot, which would otherwise turn into an empty line and never end the message.
        if (!dataLine.empty() && dataLine[0] == '.') dataLine.erase(0, 1);
        data += dataLine + "\r\n";
      }
      // The connection broke off before the final dot: the message is not recorded and does not
      // count as delivered.
      if (!complete) return;
      // A second message in the same session replaces the first one's data, while its recipients
      // are added to the earlier ones. RSET does not clear them either.
      Update(index, [&](TSession& s) {
        s.Data = data;
        s.Delivered = true;
      });
      connection.Send("250 2.0.0 Queued");
    } else if (verb == "QUIT") {
      connection.Send("221 2.0.0 Bye");
      return;
    } else {
      connection.Send("502 5.5.2 Command not recognized");
    }
  }
}

namespace {

// "=C3=A4" becomes the two bytes of one UTF-8 character. An "=" with fewer than two characters
// after it is dropped, and std::stoi throws if no hex digit follows.
std::string DecodeQuotedPrintable(const std::string& iText) {
  std::string result;
  for (size_t i = 0; i < iText.size(); ++i) {
    if (iText[i] != '=') {
      result += iText[i];
    } else if (iText.compare(i + 1, 2, "\r\n") == 0) {
      i += 2;  // soft line break
    } else if (i + 2 < iText.size()) {
      result += static_cast<char>(std::stoi(iText.substr(i + 1, 2), nullptr, 16));
      i += 2;
    }
  }
  return result;
}

// Encoded words (B or Q, UTF-8); white space between two of them is dropped.
std::string DecodeEncodedWords(const std::string& iText) {
  std::string result;
  std::string gap;
  bool lastWasWord = false;
  size_t pos = 0;
  while (pos < iText.size()) {
    size_t start = iText.find("=?", pos);
    size_t charsetEnd = start == std::string::npos ? start : iText.find('?', start + 2);
    size_t encodingEnd = charsetEnd == std::string::npos ? charsetEnd : iText.find('?', charsetEnd + 1);
    // The search starts behind the question mark that ends the encoding. In "=?UTF-8?Q?=C3=A4?="
    // that mark and the "=" after it would otherwise pass for the end of the word.
    size_t end = encodingEnd == std::string::npos ? encodingEnd : iText.find("?=", encodingEnd + 1);
    // No complete encoded word is left, so the remainder is copied as it stands.
    if (end == std::string::npos) {
      result += iText.substr(pos);
      break;
    }
    std::string between = iText.substr(pos, start - pos);
    // Also true for an empty string, so words that touch are joined. Blanks before the first word
    // or next to ordinary text are kept.
    bool blank = std::all_of(between.begin(), between.end(), [](char c) { return c == ' ' || c == '\t'; });
    if (!(lastWasWord && blank)) result += between;
    std::string encoding = Upper(iText.substr(charsetEnd + 1, encodingEnd - charsetEnd - 1));
    std::string payload = iText.substr(encodingEnd + 1, end - encodingEnd - 1);
    if (encoding == "B") {
      result += Base64Decode(payload);
    } else {
      // An underscore stands for a space in Q encoding. It is replaced before decoding, because a
      // real underscore arrives as "=5F" and must survive.
      std::replace(payload.begin(), payload.end(), '_', ' ');
      result += DecodeQuotedPrintable(payload);
    }
    lastWasWord = true;
    pos = end + 2;
  }
  return result;
}

}  // namespace

// Splits at the first empty line. Without one, everything counts as header and the body is empty.
TParsedMessage ParseMessage(const std::string& iData) {
  TParsedMessage message;
  size_t split = iData.find("\r\n\r\n");
  // Keeps the CRLF of the last header line, so that each line in the loop below ends the same way.
  std::string head = iData.substr(0, split == std::string::npos ? iData.size() : split + 2);
  std::string body = split == std::string::npos ? std::string() : iData.substr(split + 4);
  std::vector<std::string> fields;
  for (size_t pos = 0; pos < head.size();) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string::npos) end = head.size();
    std::string line = head.substr(pos, end - pos);
    message.RawHeaderLines.push_back(line);
    // A line that starts with a blank continues the field before it. The blank is kept, since
    // DecodeEncodedWords() needs it to decide what to drop, and RawHeaderLines still has the lines
    // as they came.
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !fields.empty()) fields.back() += line;
    else fields.push_back(line);
    pos = end + 2;
  }
  std::string encoding;
  for (const auto& field : fields) {
    size_t colon = field.find(':');
    if (colon == std::string::npos) continue;
    std::string name = Upper(field.substr(0, colon));
    std::string value = field.substr(colon + 1);
    // For a value of blanks only, find_first_not_of gives npos, which the minimum limits to the
    // length, so the value becomes empty.
    value.erase(0, std::min(value.find_first_not_of(" \t"), value.size()));
    if (name == "CONTENT-TRANSFER-ENCODING") encoding = Upper(value);
    message.Headers.emplace(name, DecodeEncodedWords(value));
  }
  // Only quoted-printable is decoded. A body in another encoding, base64 included, is returned as
  // received.
  message.Body = encoding == "QUOTED-PRINTABLE" ? DecodeQuotedPrintable(body) : body;
  return message;
}

// The name may be in any case, since the keys are stored in upper case. A missing header and an
// empty one both give an empty string; Count() tells them apart.
std::string TParsedMessage::Header(const std::string& iName) const {
  auto found = Headers.find(Upper(iName));
  return found == Headers.end() ? std::string() : found->second;
}

size_t TParsedMessage::Count(const std::string& iName) const { return Headers.count(Upper(iName)); }

}  // namespace mailtest
