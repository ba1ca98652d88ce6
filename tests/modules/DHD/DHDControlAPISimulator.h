/*
 * Runs the console's end of a WebSocket session on one background thread. Listen opens the port
 * and starts the thread; from there Accept, Opened and Read start one another, and each text read
 * goes to Handle, which records it and queues the answer for WriteNext. The stream, the buffer and
 * the write queue are used on that thread, so Send and Stop post their work to it, while nodes and
 * received messages are shared with the test under fMutex. After Stop, Listen can be called again
 * to bring the console back, on the same port if wanted.
 */
#pragma once
// A DHD console's Control API as the remote's description gives it, for the
// tests: a WebSocket server on loopback (plain, or TLS with a certificate of
// its own) that takes one client at a time, checks the access token, answers
// "get" from its node values, keeps what "set" writes, writes down every
// message, and sends the updates and events the test gives it.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <atomic>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "Classes/objects/PersistentStorageInterface.h"

namespace skarvel::test {

// A self-signed certificate for "localhost", made once per test run with the openssl program.
struct TTestCertificate {
  // Both are empty when the certificate could not be made.
  std::string CertFile, KeyFile;
  static const TTestCertificate& Localhost() {
    // A local static is initialised once, even with several threads calling, so openssl runs once
    // per process and later callers share the files.
    static const TTestCertificate certificate = [] {
      // The process ID in the name keeps test programs that run at the same time apart.
      const auto folder = std::filesystem::temp_directory_path() / ("skarvel-cert-" + std::to_string(::getpid()));
      std::filesystem::create_directories(folder);
      TTestCertificate c{(folder / "cert.pem").string(), (folder / "key.pem").string()};
      const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + c.KeyFile + " -out " + c.CertFile +
                                  " -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost 2>/dev/null";
      if (std::system(command.c_str()) != 0) c = {};
      return c;
    }();
    return certificate;
  }
};

class TDHDControlAPIConsole {
  using tcp = boost::asio::ip::tcp;
  using TPlain = boost::beast::websocket::stream<boost::beast::tcp_stream>;
  using TSecure = boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;

public:
  // An empty token accepts any; with a certificate it speaks TLS.
  explicit TDHDControlAPIConsole(std::string iToken = "", const TTestCertificate* iCertificate = nullptr)
      : fToken(std::move(iToken)), fTLS(boost::asio::ssl::context::tls_server) {
    // The certificate has to be loaded before Listen, since connections are built from fTLS as
    // soon as they come in.
    if (iCertificate) {
      fSecure = true;
      fTLS.use_certificate_chain_file(iCertificate->CertFile);
      fTLS.use_private_key_file(iCertificate->KeyFile, boost::asio::ssl::context::pem);
    }
    // Port 0 lets the system choose a free port, which Listen reads back into fPort.
    Listen(0);
  }
  // The thread's handlers use the members, so it has to end before they are destroyed.
  ~TDHDControlAPIConsole() { Stop(); }

  int Port() const { return fPort; }
  int Connections() const { return fConnections.load(); }
  bool Connected() const { return fConnected.load(); }

  void SetNode(const std::string& iPath, IPersistentStoragePtr iValue) {
    std::lock_guard<std::mutex> guard(fMutex);
    fNodes[iPath] = std::move(iValue);
  }
  // Gives null for a path without a value, on which Handle leaves a "get" unanswered.
  IPersistentStoragePtr Node(const std::string& iPath) {
    std::lock_guard<std::mutex> guard(fMutex);
    const auto found = fNodes.find(iPath);
    return found == fNodes.end() ? nullptr : found->second;
  }
  // Every message the remote sent, as compact JSON.
  std::vector<std::string> Received() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fReceived;
  }
  void ClearReceived() {
    std::lock_guard<std::mutex> guard(fMutex);
    fReceived.clear();
  }
  // The messages of one method.
  std::vector<IPersistentObjectPtr> Received(const std::string& iMethod) {
    std::vector<IPersistentObjectPtr> result;
    // Works on the copy Received() returns, so no lock is held while parsing.
    for (const std::string& text : Received()) {
      IPersistentObjectPtr message = JSONToPersistentStorage(text)->AsObject();
      if (message->FindString("method", "") == iMethod) result.push_back(message);
    }
    return result;
  }
  // Sends a message to the connected remote; false without one.
  bool Send(const std::string& iJSON) {
    if (!fConnected) return false;
    // Posted because the queue belongs to the context's thread. True therefore means accepted for
    // sending, not delivered.
    boost::asio::post(fContext, [this, iJSON] {
      fQueue.push_back(iJSON);
      WriteNext();
    });
    return true;
  }
  void Listen(int iPort) {
    fAcceptor = std::make_unique<tcp::acceptor>(fContext, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(iPort)));
    fPort = fAcceptor->local_endpoint().port();
    // Accept has to come before the thread starts: run() returns at once when nothing is pending.
    Accept();
    // After an earlier Stop the context counts as stopped, and run() would return immediately
    // without this.
    fContext.restart();
    fThread = std::thread([this] { fContext.run(); });
  }
  void Stop() {
    // Makes a second Stop, such as the destructor's after a test's own, do nothing.
    if (!fThread.joinable()) return;
    // Closing ends the pending operations with an error. The acceptor is closed too, so no new
    // accept can wait and run() comes to its end.
    boost::asio::post(fContext, [this] {
      boost::system::error_code ec;
      if (fAcceptor) fAcceptor->close(ec);
      std::visit([](auto& s) {
        if (s) boost::beast::get_lowest_layer(*s).close();
      }, fStream);
    });
    // The stream and the acceptor may be dropped only after the thread has ended.
    fThread.join();
    fConnected = false;
    fStream = std::unique_ptr<TPlain>();
    fAcceptor.reset();
  }

private:
  void Accept() {
    fAcceptor->async_accept([this](boost::system::error_code ec, tcp::socket iSocket) {
      // Reached when Stop closes the acceptor; not accepting again lets the thread finish.
      if (ec) return;
      if (fSecure) {
        auto stream = std::make_unique<TSecure>(std::move(iSocket), fTLS);
        // fStream takes the ownership and the handlers keep the bare pointer. It stays valid
        // because the next Accept starts only after this client's handshake, upgrade or read has
        // failed.
        TSecure* s = stream.get();
        fStream = std::move(stream);
        s->next_layer().async_handshake(boost::asio::ssl::stream_base::server, [this, s](boost::system::error_code iEc) {
          if (iEc) Accept();  // a client that did not trust us: the next may
          else s->async_accept([this, s](boost::system::error_code iAccept) { Opened(*s, iAccept); });
        });
      } else {
        auto stream = std::make_unique<TPlain>(std::move(iSocket));
        TPlain* s = stream.get();
        fStream = std::move(stream);
        s->async_accept([this, s](boost::system::error_code iAccept) { Opened(*s, iAccept); });
      }
    });
  }
  template <class S>
  void Opened(S& iStream, boost::system::error_code iEc) {
    if (iEc) {
      Accept();
      return;
    }
    // Counted before fConnected is set, so a test that sees Connected() also sees this client in
    // Connections(). Failed handshakes do not count.
    ++fConnections;
    fConnected = true;
    Read(iStream);
  }
  template <class S>
  void Read(S& iStream) {
    iStream.async_read(fBuffer, [this, &iStream](boost::system::error_code ec, size_t) {
      if (ec) {
        fConnected = false;
        // Messages left for the old client are dropped, so the next one does not receive them.
        fQueue.clear();
        fWriting = false;
        // the next client may come
        Accept();
        return;
      }
      const std::string text = boost::beast::buffers_to_string(fBuffer.data());
      // async_read appends to the buffer; without this the next text would begin with the old one.
      fBuffer.consume(fBuffer.size());
      Handle(text);
      Read(iStream);
    });
  }
  void WriteNext() {
    // A WebSocket stream allows one write at a time. Further messages wait in the queue, and the
    // finished write calls here again.
    if (fWriting || fQueue.empty() || !fConnected) return;
    fWriting = true;
    std::visit([this](auto& s) {
      if (!s) return;
      s->text(true);
      // The write reads straight from the queue's front element, so that element has to stay until
      // the handler runs. Adding to the back of a deque does not move it.
      s->async_write(boost::asio::buffer(fQueue.front()), [this](boost::system::error_code ec, size_t) {
        fWriting = false;
        // The queue can be empty here, because a failed read may have cleared it while the write
        // was pending.
        if (!fQueue.empty()) fQueue.pop_front();
        if (!ec) WriteNext();
      });
    }, fStream);
  }
  // Called from Handle on the context's thread, so it may use the queue without posting.
  void Answer(const IPersistentObjectPtr& iMessage) {
    fQueue.push_back(iMessage->AsJSon(false, false));
    WriteNext();
  }
  void Handle(const std::string& iText) {
    IPersistentObjectPtr message;
    try {
      message = JSONToPersistentStorage(iText)->AsObject();
    } catch (const std::exception&) {
      return;
    }
    const std::string method = message->FindString("method", "");
    {
      // The lock ends with this block, because Node and SetNode below take the same mutex, which
      // cannot be locked twice by one thread.
      std::lock_guard<std::mutex> guard(fMutex);
      fReceived.push_back(message->AsJSon(false, false));
    }
    if (method == "auth") {
      IPersistentObjectPtr answer = CreatePersistentObject()->SetString("method", "auth");
      if (fToken.empty() || message->FindString("token", "") == fToken) answer->SetBoolean("success", true);
      else answer->SetBoolean("success", false)->SetString("error", "invalid token");
      Answer(answer);
    } else if (method == "get") {
      const std::string path = message->FindString("path", "");
      IPersistentStoragePtr value = Node(path);
      if (value) {
        IPersistentObjectPtr answer = CreatePersistentObject()->SetString("method", "get")->SetString("path", path);
        answer->SetValue("payload", value);
        Answer(answer);
      }
    } else if (method == "set") {
      // A "set" gets no answer, and one without a payload changes nothing.
      if (IPersistentStoragePtr payload = message->FindValue("payload")) SetNode(message->FindString("path", ""), payload);
    }
  }

  std::string fToken;
  boost::asio::ssl::context fTLS;
  bool fSecure = false;
  // Declared before the acceptor and the stream, which depend on it, so it is destroyed after
  // them.
  boost::asio::io_context fContext;
  std::unique_ptr<tcp::acceptor> fAcceptor;
  std::variant<std::unique_ptr<TPlain>, std::unique_ptr<TSecure>> fStream;
  boost::beast::flat_buffer fBuffer;
  std::deque<std::string> fQueue;
  bool fWriting = false;
  std::thread fThread;
  int fPort = 0;
  std::atomic<int> fConnections{0};
  std::atomic<bool> fConnected{false};
  std::mutex fMutex;
  std::map<std::string, IPersistentStoragePtr> fNodes;
  std::vector<std::string> fReceived;
};

}  // namespace skarvel::test
