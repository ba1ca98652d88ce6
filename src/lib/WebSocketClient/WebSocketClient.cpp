/*
 * Serves one client WebSocket connection with Boost.Beast, doing all socket work on the thread
 * that calls Run. Run parses the URL, builds a plain or a TLS stream and passes it to RunWith,
 * where a chain of callbacks resolves, connects, upgrades and then reads message after message.
 * Other threads get in only through fPostSend and fPostClose, which post work to the io_context
 * and are set only while RunWith serves; fMutex guards them and the flags. Nothing resets
 * fStopped, so after Stop a further Run throws.
 */
#include "lib/WebSocketClient/WebSocketClient.h"

#include <openssl/ssl.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <exception>
#include <mutex>

#include "Classes/core/TlsSettings.h"
#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

using TPlainStream = websocket::stream<beast::tcp_stream>;
using TSecureStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// Tells address literals from names, because the TLS server name extension carries only names.
bool IsIPAddress(const std::string& iHost) {
  boost::system::error_code ec;
  net::ip::make_address(iHost, ec);
  return !ec;
}

}  // namespace

TWebSocketURL ParseWebSocketURL(const std::string& iURL) {
  TWebSocketURL url;
  std::string rest;
  if (StartsTextASCII(iURL, "wss://")) {
    url.Secure = true;
    url.Port = 443;
    rest = iURL.substr(6);
  } else if (StartsTextASCII(iURL, "ws://")) {
    rest = iURL.substr(5);
  } else {
    throw EWebSocketError("Not a WebSocket URL: " + iURL);
  }
  // The target is cut off first, so that an '@' or ':' in a path or query is not taken for user
  // information or a port. From "host:8443?x=1" come Target "/?x=1", Port 8443 and Host "host", in
  // that order.
  if (const size_t slash = rest.find_first_of("/?"); slash != std::string::npos) {
    url.Target = rest.substr(slash);
    if (url.Target[0] == '?') url.Target = "/" + url.Target;
    rest.erase(slash);
  }
  if (const size_t at = rest.rfind('@'); at != std::string::npos) rest.erase(0, at + 1);  // no user information
  // In a bracketed IPv6 address without a port the last colon has a ']' after it, so it does not
  // start a port.
  if (const size_t colon = rest.rfind(':'); colon != std::string::npos && rest.find(']', colon) == std::string::npos) {
    int32_t port = 0;
    if (!TryStrToInt32(rest.substr(colon + 1), port) || port < 1 || port > 65535)
      throw EWebSocketError("Invalid port in " + iURL);
    url.Port = port;
    rest.erase(colon);
  }
  if (rest.size() > 1 && rest.front() == '[' && rest.back() == ']') rest = rest.substr(1, rest.size() - 2);
  if (rest.empty()) throw EWebSocketError("No host in " + iURL);
  url.Host = rest;
  return url;
}

// State shared between the thread in Run and the callers of SendText, Stop and IsOpen. RunWith is
// a template because the plain and the TLS stream are unrelated types.
class TWebSocketClient::TImpl : public std::enable_shared_from_this<TImpl> {
public:
  std::mutex fMutex;
  bool fStopped = false;
  bool fOpen = false;
  // Both hooks refer to locals of RunWith, so they are called under fMutex and emptied under it
  // before those locals go away.
  std::function<void(std::string)> fPostSend;
  std::function<void()> fPostClose;

  template <class S>
  int RunWith(S& ioStream, net::io_context& ioContext, const TWebSocketURL& iURL, int iTimeoutMs,
              const TOpenHandler& iOnOpen, const TMessageHandler& iOnMessage,
              const std::function<void(const std::function<void(beast::error_code)>&)>& iSecureHandshake);
};

TWebSocketClient::TWebSocketClient() : fImpl(std::make_shared<TImpl>()) {}
TWebSocketClient::~TWebSocketClient() { Stop(); }

bool TWebSocketClient::IsOpen() const {
  std::lock_guard<std::mutex> guard(fImpl->fMutex);
  return fImpl->fOpen;
}

// True means that the text was handed to Run's thread, not that it was sent.
bool TWebSocketClient::SendText(const std::string& iText) {
  std::lock_guard<std::mutex> guard(fImpl->fMutex);
  if (!fImpl->fOpen || !fImpl->fPostSend) return false;
  fImpl->fPostSend(iText);
  return true;
}

// Before Run, the flag alone makes it throw; during Run, the posted close ends it. Does not wait
// for Run to return.
void TWebSocketClient::Stop() {
  std::lock_guard<std::mutex> guard(fImpl->fMutex);
  fImpl->fStopped = true;
  if (fImpl->fPostClose) fImpl->fPostClose();
}

// The handlers below capture the locals by reference, which holds because run() returns before the
// locals end. A step that fails notes the reason and starts nothing more; run() then returns for
// lack of work.
template <class S>
int TWebSocketClient::TImpl::RunWith(S& ioStream, net::io_context& ioContext, const TWebSocketURL& iURL, int iTimeoutMs,
                                     const TOpenHandler& iOnOpen, const TMessageHandler& iOnMessage,
                                     const std::function<void(const std::function<void(beast::error_code)>&)>& iSecureHandshake) {
  tcp::resolver resolver(ioContext);
  net::steady_timer closeTimer(ioContext);
  beast::flat_buffer buffer;
  std::deque<std::string> queue;
  bool writing = false;
  bool opened = false;
  int closeCode = 1006;
  std::string failure;
  std::exception_ptr handlerError;
  auto& lowest = beast::get_lowest_layer(ioStream);
  const auto timeout = std::chrono::milliseconds(iTimeoutMs > 0 ? iTimeoutMs : 10000);

  // Beast allows one write at a time, so writing holds back the next. The text stays at the front
  // of the queue until its write completes, as the buffer only points to it; push_back on a deque
  // does not move it.
  std::function<void()> writeNext = [&] {
    if (writing || queue.empty() || !opened) return;
    writing = true;
    ioStream.text(true);
    ioStream.async_write(net::buffer(queue.front()), [&](beast::error_code ec, size_t) {
      writing = false;
      queue.pop_front();
      if (!ec) writeNext();
    });
  };
  std::function<void()> readNext = [&] {
    ioStream.async_read(buffer, [&](beast::error_code ec, size_t) {
      if (ec) {
        if (ec == websocket::error::closed) closeCode = ioStream.reason().code;
        // The connection is over: the stream's own timers need not run out.
        lowest.close();
        ioContext.stop();
        return;
      }
      const std::string data = beast::buffers_to_string(buffer.data());
      // Without this the next message would be appended to the one just delivered.
      buffer.consume(buffer.size());
      try {
        iOnMessage(data, ioStream.got_text());
      } catch (...) {
        // Kept and raised again after run() has returned, so that the stream is closed and the
        // hooks are cleared first.
        handlerError = std::current_exception();
        lowest.close();
        ioContext.stop();
        return;
      }
      // The stack does not grow: async_read returns at once, and its handler runs later from
      // run().
      readNext();
    });
  };
  const auto upgraded = [&](beast::error_code ec) {
    if (ec) {
      failure = "WebSocket handshake: " + ec.message();
      return;
    }
    {
      std::lock_guard<std::mutex> guard(fMutex);
      // Tested under the lock that also sets fOpen. If Stop came first, its posted close is
      // already waiting in ioContext and ends the run.
      if (fStopped) return;
      fOpen = true;
      opened = true;
    }
    websocket::stream_base::timeout settings{};
    settings.handshake_timeout = timeout;
    settings.idle_timeout = std::chrono::milliseconds(IdleTimeoutMs);
    settings.keep_alive_pings = true;
    ioStream.set_option(settings);
    try {
      // Called without the lock and with fOpen set, so the handler may call SendText. The first
      // read starts only afterwards, so no message overtakes it.
      if (iOnOpen) iOnOpen();
    } catch (...) {
      handlerError = std::current_exception();
      lowest.socket().close();
      return;
    }
    writeNext();
    readNext();
  };
  const auto connected = [&](beast::error_code ec) {
    if (ec) {
      failure = ec.message();
      return;
    }
    // The WebSocket layer has timeouts of its own, and the timer of the TCP layer must not run
    // beside them.
    lowest.expires_never();
    websocket::stream_base::timeout settings = websocket::stream_base::timeout::suggested(beast::role_type::client);
    settings.handshake_timeout = timeout;
    ioStream.set_option(settings);
    // The port is named only when it is not the scheme's default: 443 with wss gives "host", 8443
    // gives "host:8443".
    const std::string host = iURL.Host + ((iURL.Port == (iURL.Secure ? 443 : 80)) ? "" : ":" + std::to_string(iURL.Port));
    // host is copied because a TLS handshake completes after connected has returned.
    const auto upgrade = [&, host](beast::error_code iTLS) {
      if (iTLS) {
        failure = "TLS: " + iTLS.message();
        return;
      }
      ioStream.async_handshake(host, iURL.Target, upgraded);
    };
    if (iSecureHandshake) iSecureHandshake(upgrade);
    else upgrade({});
  };

  {
    std::lock_guard<std::mutex> guard(fMutex);
    // Test and hooks share one lock: an earlier Stop is seen here, and a later one finds
    // fPostClose.
    if (fStopped) throw EWebSocketError("Stopped");
    fPostSend = [&ioContext, &queue, &writeNext](std::string iText) {
      net::post(ioContext, [&queue, &writeNext, text = std::move(iText)]() mutable {
        // Runs on Run's thread like every other use of queue, which therefore needs no lock.
        queue.push_back(std::move(text));
        writeNext();
      });
    };
    fPostClose = [&ioContext, &ioStream, &lowest, &opened, &closeTimer] {
      net::post(ioContext, [&ioContext, &ioStream, &lowest, &opened, &closeTimer] {
        const auto end = [&ioContext, &lowest] {
          lowest.close();
          ioContext.stop();
        };
        // Before the upgrade there is no WebSocket to send a close frame on, so the connection is
        // simply cut.
        if (!opened || !ioStream.is_open()) {
          end();
          return;
        }
        // A close frame, and no longer than a moment for the peer's answer.
        ioStream.async_close(websocket::close_code::normal, [end](beast::error_code) { end(); });
        // Whichever comes first, the peer's answer or this timer, calls end.
        closeTimer.expires_after(std::chrono::milliseconds(CloseTimeoutMs));
        closeTimer.async_wait([end](beast::error_code iEc) {
          if (!iEc) end();
        });
      });
    };
  }
  // The deadline counts from here, so time spent resolving shortens what is left for connecting.
  lowest.expires_after(timeout);
  resolver.async_resolve(iURL.Host, std::to_string(iURL.Port), [&](beast::error_code ec, tcp::resolver::results_type results) {
    if (ec) {
      failure = ec.message();
      return;
    }
    lowest.async_connect(results, [&](beast::error_code iEc, const tcp::endpoint&) { connected(iEc); });
  });
  ioContext.run();
  {
    std::lock_guard<std::mutex> guard(fMutex);
    fOpen = false;
    fPostSend = nullptr;
    fPostClose = nullptr;
  }
  if (handlerError) std::rethrow_exception(handlerError);
  // failure is still empty when Stop cut the attempt short.
  if (!opened) throw EWebSocketError(failure.empty() ? std::string("Connection aborted") : failure);
  return closeCode;
}

int TWebSocketClient::Run(const std::string& iURL, int iTimeoutMs, const TOpenHandler& iOnOpen, const TMessageHandler& iOnMessage) {
  const TWebSocketURL url = ParseWebSocketURL(iURL);
  net::io_context ioContext;
  if (!url.Secure) {
    TPlainStream stream(ioContext);
    return fImpl->RunWith(stream, ioContext, url, iTimeoutMs, iOnOpen, iOnMessage, {});
  }
  const TTlsSettings tls = GetTlsSettings();
  ssl::context context(ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(context.native_handle(), tls.MinVersion == tls13 ? TLS1_3_VERSION : TLS1_2_VERSION);
  if (tls.Verify) {
    const TTrustedCAFile trusted(tls);
    boost::system::error_code ec;
    context.load_verify_file(trusted.Path(), ec);
    if (ec) throw EWebSocketError("TLS: cannot read the trusted certificates: " + ec.message());
    context.set_verify_mode(ssl::verify_peer);
    // verify_peer only checks the chain; this ties the certificate to the host, as otherwise a
    // valid one for another host would pass.
    context.set_verify_callback(ssl::host_name_verification(url.Host));
  } else {
    context.set_verify_mode(ssl::verify_none);
  }
  TSecureStream stream(ioContext, context);
  // The name must be set before the handshake, since it travels in the client's first message.
  if (!IsIPAddress(url.Host) && !SSL_set_tlsext_host_name(stream.next_layer().native_handle(), url.Host.c_str()))
    throw EWebSocketError("TLS: cannot name the server " + url.Host);
  return fImpl->RunWith(stream, ioContext, url, iTimeoutMs, iOnOpen, iOnMessage,
                        [&stream](const std::function<void(beast::error_code)>& iDone) {
                          stream.next_layer().async_handshake(ssl::stream_base::client, iDone);
                        });
}

}  // namespace skarvel
