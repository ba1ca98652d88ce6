/*
 * Runs an HTTP and HTTPS server in which one listener thread accepts through epoll and keeps a new
 * connection without a thread until its first bytes come; then a thread of its own serves its
 * requests in a loop. Beast parses each request, CommandAll passes it through the stages before
 * and after login until one handles it, and WriteResponse sends text, a file or a produced stream.
 * Lock guards the connection records, fEndpointLock the WebSocket endpoints and counts. Deactivate
 * depends on its order: stop the listener, disconnect the endpoints, join the connection threads,
 * then drop the maps and listeners.
 */
#include "Net/Server/SimpleRESTServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>

#include "Classes/core/Clock.h"
#include "Classes/core/PeerAddress.h"
#include "Classes/core/SimpleThread.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/MaskSecrets.h"
#include "Classes/text/Tools.h"
#include "Net/Server/SimpleWSServer.h"
#include "ServerSocket.h"

namespace skarvel {

namespace http = boost::beast::http;

namespace {

// Beast's synchronous stream concept over our own socket, so that plain and
// TLS connections share one code path and the socket can later be handed to
// the WebSocket code as it is.
class TRESTBeastStream {
public:
  // Holds the socket by reference, so the socket must outlive the stream. iOnBytes runs after each
  // read that brought bytes, which is how ServeHTTP records activity.
  TRESTBeastStream(THTTPConnection& iSocket, std::function<void()> iOnBytes)
      : fSocket(iSocket), fOnBytes(std::move(iOnBytes)) {}

  template <class MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& iBuffers, boost::system::error_code& oError) {
    oError = {};
    for (auto it = boost::asio::buffer_sequence_begin(iBuffers); it != boost::asio::buffer_sequence_end(iBuffers);
         ++it) {
      boost::asio::mutable_buffer buffer = *it;
      // Fills just the first buffer that has room, with a single Read; the concept allows a short
      // count and Beast asks again. An empty buffer is skipped, because a Read of size 0 would
      // return 0 and look like the end of the stream.
      if (buffer.size() == 0) continue;
      ssize_t n = fSocket.Read(buffer.data(), buffer.size());
      if (n > 0 && fOnBytes) fOnBytes();
      if (n == 0) oError = http::error::end_of_stream;
      // A read limit that ran out also arrives here as connection_reset. ServeHTTP therefore asks
      // TimedOut() before it looks at the error.
      if (n < 0) oError = boost::asio::error::connection_reset;
      return n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    return 0;
  }
  template <class MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& iBuffers) {
    boost::system::error_code error;
    std::size_t n = read_some(iBuffers, error);
    // Beast's stream concept asks for a throwing form beside the one with an error code.
    if (error) throw boost::system::system_error(error);
    return n;
  }
  template <class ConstBufferSequence>
  std::size_t write_some(const ConstBufferSequence& iBuffers, boost::system::error_code& oError) {
    oError = {};
    std::size_t total = 0;
    for (auto it = boost::asio::buffer_sequence_begin(iBuffers); it != boost::asio::buffer_sequence_end(iBuffers);
         ++it) {
      boost::asio::const_buffer buffer = *it;
      // Writes every buffer completely, although the concept would allow less. On failure the
      // count covers the whole buffers before the broken one; how much of that one went out is not
      // known.
      if (!fSocket.WriteAll(buffer.data(), buffer.size())) {
        oError = boost::asio::error::broken_pipe;
        return total;
      }
      total += buffer.size();
    }
    return total;
  }
  template <class ConstBufferSequence>
  std::size_t write_some(const ConstBufferSequence& iBuffers) {
    boost::system::error_code error;
    std::size_t n = write_some(iBuffers, error);
    if (error) throw boost::system::system_error(error);
    return n;
  }

private:
  THTTPConnection& fSocket;
  std::function<void()> fOnBytes;
};

const char* const kRESTMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string RESTMediaType(const std::string& iContentType) {
  // "text/html; charset=UTF-8" gives "text/html". Without a semicolon find returns npos and the
  // whole text is kept.
  return Trim(iContentType.substr(0, iContentType.find(';')));
}

std::string RESTContentCharSet(const std::string& iContentType) {
  std::string lower = LowerCaseASCII(iContentType);
  size_t pos = lower.find("charset=");
  if (pos == std::string::npos) return std::string();
  // The position found in the lower-case copy is used on the original, so the value keeps its
  // case; 8 is the length of "charset=". For text/html; Charset="UTF-8"; x=1 the steps leave
  // "UTF-8"; x=1, then "UTF-8" in quotes, then UTF-8 without them.
  std::string value = Trim(iContentType.substr(pos + 8));
  value = value.substr(0, value.find(';'));
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

// Percent escapes to bytes; a malformed escape stays as it is.
std::string RESTPercentDecode(const std::string& iText) {
  std::string out;
  out.reserve(iText.size());
  for (size_t i = 0; i < iText.size(); ++i) {
    // Both digits must lie inside the text: "%41" gives "A", while a closing "%4" is copied as it
    // is. A plus sign is not touched here, because it means a blank in form data but not in a
    // path.
    if (iText[i] == '%' && i + 2 < iText.size()) {
      int high = HexDigitValue(iText[i + 1]), low = HexDigitValue(iText[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(iText[i]);
  }
  return out;
}

std::string RESTMimeType(const std::string& iFilename) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html"},        {".htm", "text/html"},         {".css", "text/css"},
      {".js", "text/javascript"},    {".mjs", "text/javascript"},   {".json", "application/json"},
      {".xml", "application/xml"},   {".txt", "text/plain"},        {".png", "image/png"},
      {".jpg", "image/jpeg"},        {".jpeg", "image/jpeg"},       {".gif", "image/gif"},
      {".svg", "image/svg+xml"},     {".ico", "image/x-icon"},      {".webp", "image/webp"},
      {".pdf", "application/pdf"},   {".mp3", "audio/mpeg"},        {".wav", "audio/wav"},
      {".ogg", "audio/ogg"},         {".woff", "font/woff"},        {".woff2", "font/woff2"},
      {".wasm", "application/wasm"}, {".m3u", "audio/x-mpegurl"},   {".csv", "text/csv"}};
  size_t dot = iFilename.find_last_of('.');
  size_t slash = iFilename.find_last_of('/');
  // A dot counts only in the last path component: "/music.d/readme" has no extension and falls
  // through to the general binary type.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
    auto it = types.find(LowerCaseASCII(iFilename.substr(dot)));
    if (it != types.end()) return it->second;
  }
  return "application/octet-stream";
}

void RESTParseAuthorization(THTTPRequestInfo& ioRequest) {
  std::string header = ioRequest.GetHeader("Authorization");
  if (header.empty()) return;
  // Set for any non-empty header, even one with an unknown scheme or broken Base64. A request that
  // tried to log in is therefore not taken for one without credentials by a login step that asks
  // for this flag.
  ioRequest.HasAuthorization = true;
  size_t blank = header.find(' ');
  std::string scheme = header.substr(0, blank);
  std::string data = blank == std::string::npos ? std::string() : Trim(header.substr(blank + 1));
  // Only the exact spelling is a token; the HTTP layer handles Basic in any case.
  if (scheme == "Bearer") {
    // A token travels in the same two fields as a Basic login, with this fixed user name as its
    // mark; the authentication step tells tokens from passwords by it.
    ioRequest.AuthUsername = REST_BEARER_USERNAME;
    ioRequest.AuthPassword = data;
  } else if (SameTextASCII(scheme, "Basic")) {
    std::vector<uint8_t> bytes;
    if (!TryBase64ToBytes(data, bytes)) return;
    std::string text(bytes.begin(), bytes.end());
    // The first colon separates, so a password may contain more of them: "joe:a:b" gives the user
    // joe and the password a:b. Without a colon the whole text is the user name.
    size_t colon = text.find(':');
    ioRequest.AuthUsername = text.substr(0, colon);
    ioRequest.AuthPassword = colon == std::string::npos ? std::string() : text.substr(colon + 1);
  }
}

// Secrets a client may put into the query never reach a log line: values
// named as secrets, and the password of an address given as a value
// ("command=PLAYLIST 1 LOAD icecast://source:pw@host/", percent-encoded or not).
std::string RESTMaskedTarget(const std::string& iTarget) {
  size_t question = iTarget.find('?');
  if (question == std::string::npos) return iTarget;
  std::string result = iTarget.substr(0, question + 1);
  size_t start = question + 1;
  for (;;) {
    size_t amp = iTarget.find('&', start);
    std::string piece = iTarget.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    size_t equals = piece.find('=');
    // The name is decoded before it is compared, so "pass%77ord=x" is masked like "password=x".
    // Decoding serves the comparison; the piece itself keeps its spelling in the result.
    std::string name = LowerCaseASCII(RESTPercentDecode(piece.substr(0, equals)));
    if (equals != std::string::npos &&
        (name == "password" || name == "token" || name == "access_token" || name == "refresh_token")) {
      piece = piece.substr(0, equals + 1) + "***";
    } else if (equals != std::string::npos) {
      const std::string value = RESTPercentDecode(piece.substr(equals + 1));
      const std::string masked = MaskURLPasswordsInText(value);
      // Re-encoded only when masking changed something, so that other values appear in the log
      // just as the client sent them.
      if (masked != value) piece = piece.substr(0, equals + 1) + FormURLEncodeUTF8(masked);
    }
    result += piece;
    if (amp == std::string::npos) break;
    result += "&";
    start = amp + 1;
  }
  return result;
}

bool RESTIsAddressLiteral(const std::string& iHost) {
  in6_addr address6;
  in_addr address4;
  std::string host = iHost;
  // inet_pton knows no brackets, and RESTHostOf leaves them on: "[::1]" is tested as "::1".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return inet_pton(AF_INET, host.c_str(), &address4) == 1 || inet_pton(AF_INET6, host.c_str(), &address6) == 1;
}

// The host part of "host:port", "[v6]:port" or "host".
std::string RESTHostOf(const std::string& iHostPort) {
  // An IPv6 address contains colons itself, so the closing bracket marks its end: "[::1]:8080"
  // gives "[::1]". With no closing bracket the text is returned whole, and it then fails the tests
  // for an address literal.
  if (!iHostPort.empty() && iHostPort.front() == '[') {
    size_t close = iHostPort.find(']');
    return close == std::string::npos ? iHostPort : iHostPort.substr(0, close + 1);
  }
  return iHostPort.substr(0, iHostPort.find(':'));
}

int RESTOpenListener(const std::string& iAddress, int iPort, int& oBoundPort) {
  if (iPort < 0 || iPort > 65535) throw ERangeError("Port out of range: " + std::to_string(iPort));
  in6_addr address6{};
  in_addr address4{};
  // An empty address means all IPv4 interfaces. IPv6 is tried first on the text, and whatever
  // parses as neither is refused before a socket exists.
  std::string address = iAddress.empty() ? "0.0.0.0" : iAddress;
  bool v6 = inet_pton(AF_INET6, address.c_str(), &address6) == 1;
  if (!v6 && inet_pton(AF_INET, address.c_str(), &address4) != 1)
    throw Exception("Invalid listening address: " + address);
  int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw EOSError(std::string("Could not create socket: ") + std::strerror(errno));
  // SO_REUSEADDR lets a restarted server bind its port while connections of the previous run still
  // linger in TIME_WAIT.
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  int result;
  if (v6) {
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(static_cast<uint16_t>(iPort));
    sa.sin6_addr = address6;
    result = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  } else {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(iPort));
    sa.sin_addr = address4;
    result = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
  }
  if (result != 0 || ::listen(fd, SOMAXCONN) != 0) {
    // Saved first, since close may overwrite errno before the exception is built.
    const int error = errno;
    ::close(fd);
    throw EListenError(address, iPort, error, std::strerror(error));
  }
  // Asked of the socket rather than copied from iPort: for port 0 the kernel picks a free one, and
  // the caller learns it here. The returned descriptor belongs to the caller.
  oBoundPort = LocalAddressOf(fd).Port;
  return fd;
}

}  // namespace

// --- records ---------------------------------------------------------------

std::string THTTPRequestInfo::GetHeader(const std::string& iName) const {
  // The first of several headers with the same name wins. A missing header and an empty one look
  // alike to the caller.
  for (const auto& header : Headers)
    if (SameTextASCII(header.first, iName)) return header.second;
  return std::string();
}

bool THTTPRequestInfo::IsLoopbackPeer() const {
  in_addr address4{};
  in6_addr address6{};
  if (inet_pton(AF_INET, PeerIP.c_str(), &address4) == 1) return (ntohl(address4.s_addr) >> 24) == 127;
  if (inet_pton(AF_INET6, PeerIP.c_str(), &address6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&address6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&address6)) return address6.s6_addr[12] == 127;
  }
  return false;
}

TRESTAuthInfo TBaseRESTContext::GetAuthInfo() const {
  // Returns a copy, so the caller reads a consistent login without holding the lock while another
  // thread may set a new one.
  std::lock_guard<std::mutex> lock(fLock);
  return fAuthInfo;
}

void TBaseRESTContext::SetAuthInfo(const TRESTAuthInfo& iInfo) {
  std::lock_guard<std::mutex> lock(fLock);
  fAuthInfo = iInfo;
}

IStringsPtr DecodeRESTParameters(const std::string& iText, const std::string& iCharSet) {
  IStringsPtr result = TStringsAdapter::Create();
  if (iText.empty()) return result;
  // The Latin-1 names are all read as windows-1252, which has the same printable characters and
  // adds some in the range 0x80 to 0x9F. Any other charset, or none, is taken as UTF-8 and not
  // converted.
  bool ansi = SameTextASCII(iCharSet, "ISO-8859-1") || SameTextASCII(iCharSet, "windows-1252") ||
              SameTextASCII(iCharSet, "latin1");
  size_t start = 0;
  for (;;) {
    // The text is split before it is decoded, so an escaped "&" stays inside its value, and plus
    // signs become blanks before the escapes are resolved, so "%2B" remains a plus.
    // "a=1+2&&b=%2B&" gives the three entries "a=1 2", an empty one and "b=+".
    size_t amp = iText.find('&', start);
    std::string piece = iText.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    // A trailing "&" adds nothing; an empty piece between two stays.
    if (amp == std::string::npos && piece.empty()) break;
    for (char& c : piece)
      if (c == '+') c = ' ';
    std::string decoded = RESTPercentDecode(piece);
    result->Add(ansi ? Windows1252ToUTF8(decoded) : decoded);
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return result;
}

namespace {

// A request's head may be 64 kB, all of it from the peer: its line in the
// log keeps the start of each part and says how long it was.
std::string CutForAccessLog(const std::string& iText, size_t iLimit) {
  if (iText.size() <= iLimit) return iText;
  // Reading iText[cut] is in range because the text is longer than the limit. With limit 2, the
  // bytes 61 C3 A9 are cut before C3, since A9 continues a character, and the result is "a...(3
  // bytes)".
  size_t cut = iLimit;
  // Not inside a UTF-8 sequence.
  while (cut > 0 && (static_cast<unsigned char>(iText[cut]) & 0xC0) == 0x80) --cut;
  return iText.substr(0, cut) + "...(" + std::to_string(iText.size()) + " bytes)";
}

constexpr size_t kAccessLogRequestLineBytes = 1024;
constexpr size_t kAccessLogAgentBytes = 256;

}  // namespace

std::string FormatRESTAccessLogLine(const std::string& iPeerIP, const std::string& iRequestLine, int iStatus,
                                    const std::string& iUserAgent, double iLocalNow, int64_t iZoneOffsetSeconds) {
  TDateTimeParts parts = DecodeDateTime(iLocalNow);
  // The sign is split off so that hours and minutes are formatted from a positive number: -12600
  // seconds are -210 minutes and print as -0330.
  int64_t minutes = iZoneOffsetSeconds / 60;
  char sign = minutes < 0 ? '-' : '+';
  if (minutes < 0) minutes = -minutes;
  char buffer[128];
  // Months count from 1 and the table from 0: January gives 12 % 12 = 0 and December 23 % 12 = 11.
  // The English names come from the table, so the line does not depend on the locale.
  std::snprintf(buffer, sizeof(buffer), "[%.2d/%s/%d:%.2d:%.2d:%.2d %c%.2d%.2d]", parts.Day,
                kRESTMonths[(parts.Month + 11) % 12], parts.Year, parts.Hour, parts.Minute, parts.Second, sign,
                static_cast<int>(minutes / 60), static_cast<int>(minutes % 60));
  // Follows the order of the combined log format, with constant dashes for what is not recorded.
  // Nothing is masked here: the caller must pass a request line already free of secrets, as
  // CommandAll does through RESTMaskedTarget.
  return iPeerIP + " - \"-\" " + buffer + " \"" + CutForAccessLog(iRequestLine, kAccessLogRequestLineBytes) + "\" " +
         std::to_string(iStatus) + " - \"-\" \"" + CutForAccessLog(iUserAgent, kAccessLogAgentBytes) + "\"";
}

// --- listeners and connections ---------------------------------------------

struct TSimpleRESTServer::TListeners {
  // The record passes through three states: pending, with PendingFd set and no thread; served,
  // with a thread and for a time a published Socket; and Done, after which Reap destroys it. Its
  // thread keeps a plain reference to it, so the list holds it by pointer and frees it no earlier
  // than the join.
  struct TConnection {
    uint64_t ID = 0;
    std::string Peer;
    std::unique_ptr<TSimpleThread> Thread;
    // Points to an object on the stack of ServeConnection. Use it under Lock, which the thread
    // takes to withdraw the pointer before that object is destroyed.
    std::atomic<THTTPConnection*> Socket{nullptr};
    std::atomic<bool> Done{false};
    // Waits for its peer and may give way to a new connection; changed under Lock.
    bool Waiting = true;
    // The activity order of its last bytes: the least recent gives way first.
    std::atomic<uint64_t> LastActivity{0};
    TConnectionDescriptor Descriptor;
    // A new connection whose first bytes have not come yet has no thread:
    // the listener thread watches its descriptor (only that thread touches it).
    int PendingFd = -1;
    bool PendingSecure = false;
    int64_t PendingSince = 0;  // SocketClockMs
  };
  // Plain data that is copied into the vector, so it has no destructor that closes Fd; Stop does
  // that.
  struct TListener {
    int Fd = -1;
    bool Secure = false;
  };
  // epoll tags besides connection IDs, which count from 1 and never reach them.
  static constexpr uint64_t kWakeTag = ~uint64_t{0};
  // The top bit marks a listener and the low bits hold its index. kWakeTag has every bit set, this
  // one too, so ListenLoop has to test for it first.
  static constexpr uint64_t kListenerTag = uint64_t{1} << 63;

  TSimpleRESTServer& Server;
  int WakeFd = -1;
  int Poll = -1;
  std::atomic<bool> Stopping{false};
  SSL_CTX* TLS = nullptr;
  // A non-empty text does not stop the server: plain HTTP goes on, while each connection to the
  // secure port is closed and the text logged.
  std::string TLSError;
  std::vector<TListener> Listeners;
  // One per listener, each with its spare descriptor: taken in Start, while
  // there are descriptors to take, not once the thread runs.
  std::vector<std::unique_ptr<TAcceptBackoff>> Backoff;
  std::unique_ptr<TSimpleThread> Thread;
  // Guards the list, NextID, the Waiting flags and the publishing of Socket. No thread may be
  // joined while it is held, because ending threads take it themselves.
  std::mutex Lock;
  std::list<std::unique_ptr<TConnection>> Connections;
  // Starts at 1 because Admit uses 0 for "nobody has to go".
  uint64_t NextID = 1;
  // A running number instead of a time, so two connections never tie for the least recent
  // activity.
  std::atomic<uint64_t> ActivityCounter{0};
  TConnectionRefusals Refusals;

  // A failure to get either descriptor is not reported here; Start checks both and throws.
  explicit TListeners(TSimpleRESTServer& iServer) : Server(iServer) {
    WakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    Poll = ::epoll_create1(EPOLL_CLOEXEC);
  }
  ~TListeners() {
    // Covers the case where opening or starting failed half-way, so the listeners already open are
    // closed. After a regular Stop it finds nothing left to join or close. Connection threads
    // write to WakeFd as they end, so they must be gone before it is closed below.
    Stop();
    if (TLS) SSL_CTX_free(TLS);
    if (WakeFd >= 0) ::close(WakeFd);
    if (Poll >= 0) ::close(Poll);
  }

  void SetUpTLS() {
    // Does not throw: problems end up in TLSError, so that a bad certificate leaves plain HTTP
    // working.
    TLS = SSL_CTX_new(TLS_server_method());
    if (!TLS) {
      TLSError = "Could not create the TLS context";
      return;
    }
    // Nothing older than TLS 1.2 is offered.
    SSL_CTX_set_min_proto_version(TLS, TLS1_2_VERSION);
    SSL_CTX_set_options(TLS, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    // Without a root file of its own, the certificate file is used for this as well.
    std::string root = Server.SSLRootCertificateFile.empty() ? Server.SSLCertificateFile : Server.SSLRootCertificateFile;
    if (SSL_CTX_use_certificate_chain_file(TLS, Server.SSLCertificateFile.c_str()) != 1)
      TLSError = "Could not load the certificate file " + Server.SSLCertificateFile;
    else if (SSL_CTX_use_PrivateKey_file(TLS, Server.SSLKeyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
             SSL_CTX_check_private_key(TLS) != 1)
      TLSError = "Could not load the key file " + Server.SSLKeyFile;
    else if (!root.empty())
      SSL_CTX_load_verify_locations(TLS, root.c_str(), nullptr);
    // A failed load leaves entries in this thread's error queue, where they could be mistaken for
    // errors of a later call.
    ERR_clear_error();
  }

  void Open(const std::string& iAddress, int iPort, bool iSecure, int& oBoundPort) {
    TListener listener;
    listener.Fd = RESTOpenListener(iAddress, iPort, oBoundPort);
    listener.Secure = iSecure;
    // The position in this vector becomes the epoll tag in Start, so listeners are added before
    // Start and their order must not change while the thread runs.
    Listeners.push_back(listener);
  }

  void Watch(int iFd, uint64_t iTag) {
    epoll_event event{};
    // Level-triggered: a descriptor is reported again as long as something waits. Connections left
    // over after a bounded batch are thus picked up in the next round, and an unread wake-up
    // counter would end every wait at once.
    event.events = EPOLLIN;
    event.data.u64 = iTag;
    if (::epoll_ctl(Poll, EPOLL_CTL_ADD, iFd, &event) != 0)
      throw EOSError(std::string("Could not watch a socket: ") + std::strerror(errno));
  }

  void Start() {
    if (Poll < 0 || WakeFd < 0) throw EOSError("Could not create the listener's event descriptors");
    Watch(WakeFd, kWakeTag);
    for (size_t i = 0; i < Listeners.size(); ++i) {
      // Drained without blocking when it shows a connection.
      ::fcntl(Listeners[i].Fd, F_SETFL, ::fcntl(Listeners[i].Fd, F_GETFL, 0) | O_NONBLOCK);
      Watch(Listeners[i].Fd, kListenerTag | i);
      // Grows in step with the listeners, since ListenLoop uses one index for both vectors.
      Backoff.push_back(std::make_unique<TAcceptBackoff>());
    }
    Thread = std::make_unique<TSimpleThread>(true, [this] { ListenLoop(); }, "RESTServer Listener");
    Thread->SetWaitsOutsideClock();
    Thread->Start();
  }

  void Reap() {
    std::list<std::unique_ptr<TConnection>> finished;
    {
      // Finished records are moved out under Lock but destroyed after it is released, so that a
      // join holds up nobody who needs Lock.
      std::lock_guard<std::mutex> lock(Lock);
      for (auto it = Connections.begin(); it != Connections.end();) {
        if ((*it)->Done.load()) {
          finished.push_back(std::move(*it));
          it = Connections.erase(it);
        } else {
          ++it;
        }
      }
    }
    finished.clear();  // joins threads that have already returned
  }

  // Ends a connection that has no thread yet; on the listener thread, under Lock.
  void ClosePending(TConnection& iConnection) {
    if (iConnection.PendingFd < 0) return;
    ::epoll_ctl(Poll, EPOLL_CTL_DEL, iConnection.PendingFd, nullptr);
    ::close(iConnection.PendingFd);
    // The record stays in the list until Reap. An event for it later in the same batch finds
    // PendingFd below 0 and is ignored by Activate, and Done keeps it out of the count in Admit.
    iConnection.PendingFd = -1;
    iConnection.Waiting = false;
    iConnection.Done.store(true);
  }

  void CountRefusal() {
    const std::string report = Refusals.Count(TickCount64(), Server.Limits);
    // An empty text means that this refusal gets no line in the log.
    if (!report.empty()) Server.LogError(report);
  }

  // Makes room for a connection from iPeer: false when it is refused. On the listener thread.
  bool Admit(const std::string& iPeer, TConnectionDescriptor& oDescriptor) {
    std::lock_guard<std::mutex> lock(Lock);
    // The decision is taken on a snapshot of the connections not yet done, with the peer, the
    // waiting state and the order of activity. Lock is held from the snapshot to the eviction, so
    // a connection cannot turn busy in between.
    std::vector<TConnectionAdmission::TEntry> open;
    open.reserve(Connections.size());
    for (const auto& connection : Connections)
      if (!connection->Done.load())
        open.push_back({connection->ID, connection->Peer, connection->Waiting,
                        static_cast<int64_t>(connection->LastActivity.load())});
    uint64_t evict = 0;
    const auto verdict = TConnectionAdmission(Server.Limits).Admit(open, iPeer, oDescriptor, evict);
    for (const auto& connection : Connections)
      if (evict != 0 && connection->ID == evict) {
        if (connection->PendingFd >= 0) {
          ClosePending(*connection);
        } else {
          // Under the lock a published socket is still open; one not
          // published yet is shut down by its thread as it publishes it.
          connection->Waiting = false;
          // Shutdown just wakes the thread out of its read; the thread closes the socket itself
          // and sets Done. The evicted record therefore still exists when the new connection is
          // added.
          if (THTTPConnection* socket = connection->Socket.load()) socket->Shutdown();
        }
      }
    return verdict != TConnectionAdmission::cvRefuse;
  }

  // Accepts what one listener has waiting; false when it had nothing more.
  bool AcceptOne(const TListener& iListener, TAcceptBackoff& ioBackoff) {
    // On Linux the accepted socket does not inherit O_NONBLOCK from the listener, so the
    // connection thread gets the blocking socket it needs.
    int client = ::accept4(iListener.Fd, nullptr, nullptr, SOCK_CLOEXEC);
    std::string report;
    if (client < 0) {
      const int error = errno;
      // The return value steers the batch in ListenLoop: false ends it for this listener, true
      // goes on to the next connection. An interrupted call or a peer that gave up concerns one
      // attempt, so those return true.
      if (error == EAGAIN || error == EWOULDBLOCK) return false;
      if (error == EINTR || error == ECONNABORTED) return true;
      // Out of descriptors (or memory): the listener stays readable, so
      // without a pause this loop would spin.
      const int pause = TAcceptBackoff::IsExhaustion(error) ? ioBackoff.Failed(iListener.Fd, error, report)
                                                              : TAcceptBackoff::PauseMs;
      if (!report.empty()) Server.LogError(report);
      // Holds up the whole listener thread, other listeners and pending connections included, for
      // the time of the pause; connections with a thread go on.
      Pause(pause);
      return false;
    }
    ioBackoff.Succeeded(report);
    if (!report.empty()) Server.LogError(report);
    const std::string peer = PeerAddressOf(client).IP;
    TConnectionDescriptor descriptor;
    if (!Admit(peer, descriptor)) {
      // On the secure port the peer expects a handshake, so a plain-text answer would mean nothing
      // to it and the connection is simply closed. MSG_DONTWAIT keeps a slow peer from blocking
      // the listener thread, and the -1 leaves out the string's closing zero.
      if (!iListener.Secure) {
        static const char kBusy[] =
            "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        [[maybe_unused]] ssize_t n = ::send(client, kBusy, sizeof(kBusy) - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
      }
      ::close(client);
      CountRefusal();
      return true;
    }
    // TCP_NODELAY sends small pieces at once; otherwise the end of a short answer could wait for
    // the peer's acknowledgement of the part before.
    int one = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    auto connection = std::make_unique<TConnection>();
    connection->Peer = peer;
    connection->Descriptor = std::move(descriptor);
    // The arrival counts as activity, so a newcomer is not at once the least recent connection.
    connection->LastActivity = ++ActivityCounter;
    connection->PendingFd = client;
    connection->PendingSecure = iListener.Secure;
    connection->PendingSince = SocketClockMs();
    std::lock_guard<std::mutex> lock(Lock);
    connection->ID = NextID++;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.u64 = connection->ID;
    // If the descriptor cannot be watched, nothing would ever wake this connection, so it is
    // dropped. The record is not in the list yet and goes with its pointer; the descriptor has no
    // owner and is closed by hand.
    if (::epoll_ctl(Poll, EPOLL_CTL_ADD, client, &event) != 0) {
      ::close(client);
      return true;
    }
    Connections.push_back(std::move(connection));
    return true;
  }

  // A new connection showed its first bytes (or its end): it gets its thread.
  void Activate(uint64_t iID, uint32_t iEvents) {
    std::lock_guard<std::mutex> lock(Lock);
    for (auto& connection : Connections) {
      if (connection->ID != iID || connection->PendingFd < 0) continue;
      // Without EPOLLIN there was an error or a hang-up and nothing to read, so no thread is spent
      // on it. An orderly close shows as readable, gets a thread and ends with the first read.
      if (!(iEvents & EPOLLIN)) {
        ClosePending(*connection);
        return;
      }
      ::epoll_ctl(Poll, EPOLL_CTL_DEL, connection->PendingFd, nullptr);
      // The descriptor moves from the record to the thread: once PendingFd is -1, ClosePending
      // leaves it alone. It had to leave epoll first, or every later byte of the connection would
      // wake the listener.
      const int fd = connection->PendingFd;
      const bool secure = connection->PendingSecure;
      connection->PendingFd = -1;
      // Stays valid although the list changes, because the record is allocated on its own and
      // destroying it joins this thread.
      TConnection* raw = connection.get();
      connection->Thread = std::make_unique<TSimpleThread>(
          true, [this, raw, fd, secure] { Serve(*raw, fd, secure); }, "RESTServer Connection");
      connection->Thread->SetWaitsOutsideClock();
      if (Server.LowPriorityConnections) connection->Thread->SetPriority(tpLowest);
      connection->Thread->Start();
      return;
    }
  }

  // Ends the new connections that sent nothing within the idle time; the
  // milliseconds until the next one is due (-1: none waits).
  int ExpirePending() {
    const int64_t now = SocketClockMs();
    int64_t next = -1;
    std::lock_guard<std::mutex> lock(Lock);
    for (auto& connection : Connections) {
      if (connection->PendingFd < 0) continue;
      // With an idle time of 60000, a connection pending since 1000 is due at 61000; at 41000 this
      // leaves 20000 as the candidate for the next wait. The smallest remainder wins.
      const int64_t due = connection->PendingSince + Server.IdleTimeoutMs;
      if (due <= now) {
        ClosePending(*connection);
      } else if (next < 0 || due - now < next) {
        next = due - now;
      }
    }
    return static_cast<int>(next);
  }

  // Waits iMs on the wake-up descriptor only: a pause the stop ends early.
  void Pause(int iMs) {
    pollfd fd{WakeFd, POLLIN, 0};
    if (::poll(&fd, 1, iMs) > 0) {
      // Reading the counter swallows the wake-up, which loses nothing: Stopping is set before the
      // stop writes, and ListenLoop calls Reap after each batch anyway.
      uint64_t counter = 0;
      [[maybe_unused]] ssize_t n = ::read(WakeFd, &counter, sizeof(counter));
    }
  }

  void ListenLoop() {
    epoll_event events[64];
    int timeout = 1000;
    while (!Stopping.load()) {
      // An interrupted wait returns -1; the loop over the events is then skipped, and the round
      // still reaps and expires.
      const int ready = ::epoll_wait(Poll, events, 64, timeout);
      if (Stopping.load()) break;
      for (int i = 0; i < ready; ++i) {
        const uint64_t tag = events[i].data.u64;
        // Comes before the test of the listener bit, which the wake-up tag carries too.
        if (tag == kWakeTag) {
          // A finished connection's wake-up: read it back, or every wait
          // after the first finished connection returns at once and the loop spins.
          uint64_t counter = 0;
          [[maybe_unused]] ssize_t n = ::read(WakeFd, &counter, sizeof(counter));
        } else if (tag & kListenerTag) {
          const size_t index = static_cast<size_t>(tag & ~kListenerTag);
          // A bounded batch, so that the connections already waiting get their turn.
          for (int n = 0; n < 64 && !Stopping.load() && AcceptOne(Listeners[index], *Backoff[index]); ++n) {
          }
        } else {
          Activate(tag, events[i].events);
        }
      }
      // Once per round and after the events, so records closed or finished during the batch are
      // freed here.
      Reap();
      // Until the next new connection's idle time is up; with none waiting
      // until something happens: a finished connection and the stop write
      // the wake-up descriptor, so an idle server does not wake every second.
      const int next = ExpirePending();
      // One millisecond more than is left, so that the wait ends after the due time and not just
      // short of it: 20000 left gives 20001.
      timeout = next < 0 ? -1 : next + 1;
    }
  }

  void Serve(TConnection& iConnection, int iFd, bool iSecure) {
    ServeConnection(iConnection, iFd, iSecure);
    // Ended however it ended: the listener, which sleeps until something
    // happens, reaps it now.
    iConnection.Done.store(true);
    // Written after Done is set. The other way round, the listener could wake, find nothing
    // finished and go back to a wait without a time limit.
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(WakeFd, &one, sizeof(one));
  }

  void ServeConnection(TConnection& iConnection, int iFd, bool iSecure) {
    try {
      SSL* ssl = nullptr;
      if (iSecure) {
        // No THTTPConnection owns the descriptor yet, so this early way out closes it itself.
        if (!TLS || !TLSError.empty()) {
          ::close(iFd);
          if (!TLSError.empty()) Server.LogError(TLSError);
          return;
        }
        ssl = SSL_new(TLS);
        SSL_set_fd(ssl, iFd);
      }
      // From here on this object owns both the session and the descriptor and releases them on
      // every way out.
      THTTPConnection socket(iFd, ssl);
      // Bounds every blocking read and write, the TLS handshake's too; the
      // request's own limits come on top.
      socket.SetSocketTimeouts(std::max(Server.IdleTimeoutMs, Server.TransferTimeoutMs), Server.TransferTimeoutMs);
      // Deactivation shuts the socket down from its thread under the lock:
      // the socket leaves the record under the same lock before it closes.
      struct TUnpublish {
        TListeners& Owner;
        TConnection& Record;
        ~TUnpublish() {
          std::lock_guard<std::mutex> lock(Owner.Lock);
          Record.Socket.store(nullptr);
        }
      };
      {
        std::lock_guard<std::mutex> lock(Lock);
        iConnection.Socket.store(&socket);
        // Deactivation or a newer connection may have ended it before it was published.
        if (Stopping.load() || !iConnection.Waiting) socket.Shutdown();
      }
      // Declared after the socket and so destroyed before it, also when an exception passes. A
      // Shutdown through a pointer left behind could hit a descriptor number that already belongs
      // to another connection.
      TUnpublish unpublish{*this, iConnection};
      // The handshake runs on the connection's own thread, so a slow client holds up nobody else.
      // The socket time-outs set above are its limit.
      if (!Stopping.load() && (!ssl || SSL_accept(ssl) == 1)) ServeHTTP(socket, iConnection);
      ERR_clear_error();
    } catch (...) {
      // Nothing may leave a thread; the connection simply ends.
    }
  }

  // False when the connection was ended meanwhile to make room.
  bool SetWaiting(TConnection& iConnection, bool iWaiting) {
    std::lock_guard<std::mutex> lock(Lock);
    // Admit clears Waiting on the connection it evicts. Finding it cleared on the way from waiting
    // to busy means that the eviction came first; both sides work under Lock, so the two cannot
    // cross.
    if (!iWaiting && !iConnection.Waiting) return false;
    iConnection.Waiting = iWaiting;
    return true;
  }

  void ServeHTTP(THTTPConnection& iSocket, TConnection& iConnection) {
    // Each read that brings bytes takes the next number and makes this the most recently active
    // connection.
    TRESTBeastStream stream(iSocket, [this, &iConnection] { iConnection.LastActivity = ++ActivityCounter; });
    // Lives outside the loop because it may already hold the start of the next request when a
    // client sends several without waiting. A new buffer per request would lose those bytes.
    boost::beast::flat_buffer buffer;
    // One context serves all requests of the connection, so what a handler or the login leaves in
    // it is still there for the next one.
    TBaseRESTContextPtr context = Server.CreateContext();
    const TSocketAddress peer = PeerAddressOf(iSocket.Fd());
    context->PeerIP = peer.IP;
    context->PeerPort = peer.Port;
    const int localPort = LocalAddressOf(iSocket.Fd()).Port;
    bool first = true;
    while (!Stopping.load()) {
      // The record starts out as waiting. Setting it again in the first round would wipe out an
      // eviction that happened before the thread got here.
      if (!first && !SetWaiting(iConnection, true)) return;
      first = false;
      // A Beast parser serves a single message, so each round makes its own.
      http::request_parser<http::string_body> parser;
      parser.body_limit(Server.MaxBodySize);
      parser.header_limit(64 * 1024);
      boost::system::error_code error;
      // The first byte within the idle time, the whole head within the request time.
      iSocket.SetReadLimits(Server.IdleTimeoutMs, Server.RequestTimeoutMs);
      http::read_header(stream, buffer, parser, error);
      if (!error) {
        // The body gets new limits: a pause may last up to the transfer time, but there is no
        // deadline for the whole, so a large upload may take long as long as it moves.
        iSocket.SetReadLimits(Server.TransferTimeoutMs, 0);
        http::read(stream, buffer, parser, error);
      }
      // Checked before the error, because a time-out reaches Beast as connection_reset and would
      // be taken for a peer that has gone.
      if (iSocket.TimedOut()) {
        // An idle connection just ends; a request that came too slowly hears why.
        if (parser.got_some() || buffer.size() > 0) WriteSimple(stream, 408, "Request timeout");
        return;
      }
      if (error == http::error::body_limit) {
        WriteSimple(stream, 413, "Request body too large");
        return;
      }
      if (error == http::error::end_of_stream || error == boost::asio::error::connection_reset) return;
      if (error) {
        WriteSimple(stream, 400, "Bad request");
        return;
      }
      // The request is complete. If the connection was evicted while its last bytes came in, it
      // ends here without running a handler.
      if (!SetWaiting(iConnection, false)) return;
      auto& message = parser.get();
      THTTPRequestInfo request;
      request.Method = std::string(message.method_string());
      request.Target = std::string(message.target());
      size_t question = request.Target.find('?');
      // The target is split at the first "?" before decoding, so an escaped one stays in the path:
      // "/a%3Fb?x=1" gives the document "/a?b" and the query "x=1". The query stays encoded,
      // because DecodeRESTParameters has to split it first.
      request.Document = RESTPercentDecode(request.Target.substr(0, question));
      if (question != std::string::npos) request.Query = request.Target.substr(question + 1);
      request.Version = message.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
      for (const auto& field : message)
        request.Headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      request.Body = std::move(message.body());
      request.PeerIP = context->PeerIP;
      request.PeerPort = context->PeerPort;
      request.LocalPort = localPort;
      request.Secure = iSocket.IsSecure();
      RESTParseAuthorization(request);
      bool keepAlive = message.keep_alive();

      THTTPResponseInfo response;
      // For a WebSocket this call lasts as long as that connection does, and ResponseSent then
      // keeps an HTTP answer from being written after it.
      Server.CommandAll(context, request, response, &iSocket);
      if (iSocket.ResponseSent) return;  // the connection was a WebSocket
      if (!WriteResponse(stream, request, response, keepAlive, message.version())) return;
      if (!keepAlive) return;
      if (request.Method == "HEAD") continue;
    }
  }

  void WriteSimple(TRESTBeastStream& ioStream, int iStatus, const std::string& iText) {
    // For failures that come before a handler could run. The answer announces the end of the
    // connection, and the callers return right after it, so a failed write needs no handling.
    http::response<http::string_body> res{static_cast<http::status>(iStatus), 11};
    res.set(http::field::server, Server.ServerIdentification);
    res.set(http::field::content_type, "text/plain; charset=UTF-8");
    res.keep_alive(false);
    res.body() = iText;
    res.prepare_payload();
    boost::system::error_code error;
    http::write(ioStream, res, error);
  }

  template <class Response>
  void FillHeaders(Response& ioRes, const THTTPResponseInfo& iResponse, bool iKeepAlive) {
    if (!iResponse.ResponseText.empty()) ioRes.reason(iResponse.ResponseText);
    ioRes.set(http::field::server, Server.ServerIdentification);
    std::string contentType = iResponse.ContentType.empty() ? "text/html" : iResponse.ContentType;
    // A charset the handler already wrote into the type is kept; otherwise "text/plain" with the
    // charset UTF-8 becomes "text/plain; charset=UTF-8".
    if (!iResponse.CharSet.empty() && contentType.find("charset") == std::string::npos)
      contentType += "; charset=" + iResponse.CharSet;
    ioRes.set(http::field::content_type, contentType);
    if (iResponse.ResponseNo == 401 && !iResponse.AuthRealm.empty())
      ioRes.set(http::field::www_authenticate, "Basic realm=\"" + iResponse.AuthRealm + "\"");
    // set replaces a field of the same name, so a handler can override the fields above. The
    // Connection field comes last and stays the server's decision.
    for (const auto& header : iResponse.CustomHeaders) ioRes.set(header.first, header.second);
    ioRes.keep_alive(iKeepAlive);
  }

  // Sends the body in pieces as iProduce makes them (0 bytes: the end), with
  // Content-Length when iLength is known and chunked otherwise; an HTTP/1.0
  // peer gets the body up to the closed connection instead. False when the
  // connection must end.
  template <class Produce>
  bool WriteStreamed(TRESTBeastStream& ioStream, const THTTPRequestInfo& iRequest, const THTTPResponseInfo& iResponse,
                     bool iKeepAlive, unsigned iVersion, int64_t iLength, Produce&& iProduce) {
    // HTTP/1.0 knows no chunks, so without a length the end of the body can be shown only by
    // closing. Such an answer must not promise keep-alive, and the function returns false to end
    // the connection.
    const bool closeDelimited = iLength < 0 && iVersion < 11;
    http::response<http::buffer_body> res{static_cast<http::status>(iResponse.ResponseNo), iVersion};
    FillHeaders(res, iResponse, iKeepAlive && !closeDelimited);
    if (iLength >= 0)
      res.content_length(static_cast<uint64_t>(iLength));
    else if (!closeDelimited)
      res.chunked(true);
    const bool head = iRequest.Method == "HEAD";
    res.body().data = nullptr;
    res.body().size = 0;
    res.body().more = !head;
    http::response_serializer<http::buffer_body> serializer(res);
    boost::system::error_code error;
    http::write_header(ioStream, serializer, error);
    // A HEAD answer stops after the head, which still carries the length or the chunked encoding a
    // GET would have. iProduce is not called.
    if (error || head) return !error && !closeDelimited;
    std::vector<char> buffer(64 * 1024);
    int64_t sent = 0;
    for (;;) {
      size_t length = 0;
      try {
        length = iProduce(buffer.data(), buffer.size());
      } catch (const std::exception& e) {
        if (Server.OnLogError) Server.OnLogError(std::string("Error while sending ") + iRequest.Document + ": " + e.what());
        return false;  // the status went out already: only ending the connection tells the peer
      }
      // A piece of length 0 is passed on as well: with more set to false it makes the serializer
      // finish, which for a chunked body writes the closing chunk.
      res.body().data = length ? buffer.data() : nullptr;
      res.body().size = length;
      res.body().more = length > 0;
      http::write(ioStream, serializer, error);
      // need_buffer is Beast's way of saying that the piece is used up and the next one is wanted,
      // not a failure.
      if (error == http::error::need_buffer) error = {};
      if (error) return false;
      sent += static_cast<int64_t>(length);
      if (length == 0) break;
    }
    // With a declared length the peer counts bytes. After a body that came out shorter it would
    // take the next answer for the missing rest, so the connection is ended instead.
    return !closeDelimited && (iLength < 0 || sent == iLength);
  }

  bool WriteResponse(TRESTBeastStream& ioStream, const THTTPRequestInfo& iRequest, const THTTPResponseInfo& iResponse,
                     bool iKeepAlive, unsigned iVersion) {
    boost::system::error_code error;
    auto status = static_cast<http::status>(iResponse.ResponseNo);
    // A part of a file goes through WriteStreamed, a whole file through Beast's file body further
    // down. Offset 0 with length -1 means the whole file.
    if (!iResponse.ContentFile.empty() && (iResponse.ContentFileOffset > 0 || iResponse.ContentFileLength >= 0)) {
      std::ifstream in(iResponse.ContentFile, std::ios::binary);
      if (in) in.seekg(static_cast<std::streamoff>(iResponse.ContentFileOffset));
      if (!in) {
        THTTPResponseInfo missing;
        missing.ResponseNo = 404;
        missing.ContentText = "The requested resource was not found";
        // This answer has neither a file nor a producer, so the nested call goes straight to the
        // text branch and cannot recurse again.
        return WriteResponse(ioStream, iRequest, missing, iKeepAlive, iVersion);
      }
      std::error_code sizeError;
      const auto size = static_cast<int64_t>(std::filesystem::file_size(iResponse.ContentFile, sizeError));
      // The part is cut to what the file holds: of 1000 bytes, offset 900 and length 500 leave
      // 100, and an offset beyond the end leaves 0.
      int64_t left = std::max<int64_t>(0, size - static_cast<int64_t>(iResponse.ContentFileOffset));
      if (iResponse.ContentFileLength >= 0) left = std::min(left, iResponse.ContentFileLength);
      // A copy for the head, because left counts down as the pieces are read.
      const int64_t length = left;
      return WriteStreamed(ioStream, iRequest, iResponse, iKeepAlive, iVersion, length, [&](char* oBuffer, size_t iSize) {
        const auto wanted = static_cast<std::streamsize>(std::min<int64_t>(left, static_cast<int64_t>(iSize)));
        if (wanted == 0) return size_t{0};
        in.read(oBuffer, wanted);
        // Reached when the file became shorter after its size was taken. The length is already
        // promised, so the exception makes WriteStreamed end the connection.
        if (in.gcount() <= 0) throw EFileError("Cannot read file \"" + iResponse.ContentFile + "\"");
        left -= in.gcount();
        return static_cast<size_t>(in.gcount());
      });
    }
    if (iResponse.ContentProducer)
      return WriteStreamed(ioStream, iRequest, iResponse, iKeepAlive, iVersion, -1, iResponse.ContentProducer);
    if (!iResponse.ContentFile.empty()) {
      http::response<http::file_body> res{status, iVersion};
      res.body().open(iResponse.ContentFile.c_str(), boost::beast::file_mode::scan, error);
      if (error) {
        THTTPResponseInfo missing;
        missing.ResponseNo = 404;
        missing.ContentText = "The requested resource was not found";
        return WriteResponse(ioStream, iRequest, missing, iKeepAlive, iVersion);
      }
      FillHeaders(res, iResponse, iKeepAlive);
      res.prepare_payload();
      // HEAD needs the length of the file without its bytes, so an answer with an empty body is
      // built and given the size of the opened file.
      if (iRequest.Method == "HEAD") {
        http::response<http::empty_body> head{status, iVersion};
        FillHeaders(head, iResponse, iKeepAlive);
        head.content_length(res.body().size());
        http::write(ioStream, head, error);
      } else {
        http::write(ioStream, res, error);
      }
      return !error;
    }
    // The text is sent from where it stands: a long answer is not copied.
    using TTextBody = http::span_body<const char>;
    http::response<TTextBody> res{status, iVersion};
    FillHeaders(res, iResponse, iKeepAlive);
    // The span merely points to ContentText, so the response must live until the write is done;
    // here the caller holds it.
    res.body() = TTextBody::value_type(iResponse.ContentText.data(), iResponse.ContentText.size());
    res.prepare_payload();
    if (iRequest.Method == "HEAD") {
      // Writes the head alone. Content-Length was set from the real text by prepare_payload and
      // stays as for GET.
      http::response_serializer<TTextBody> serializer(res);
      http::write_header(ioStream, serializer, error);
    } else {
      http::write(ioStream, res, error);
    }
    return !error;
  }

  void Stop() {
    Stopping.store(true);
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(WakeFd, &one, sizeof(one));
    // Joins the listener thread. Only then can the descriptors be closed and the vectors cleared
    // that it uses by index; before that, a closed number could be reused while it still accepts
    // on it.
    Thread.reset();
    for (TListener& listener : Listeners)
      if (listener.Fd >= 0) ::close(listener.Fd);
    Listeners.clear();
    Backoff.clear();
  }

  // After Stop: the listener thread is gone, so the new connections' descriptors are free to close.
  void EndConnections() {
    std::list<std::unique_ptr<TConnection>> all;
    {
      std::lock_guard<std::mutex> lock(Lock);
      for (auto& connection : Connections) {
        ClosePending(*connection);
        THTTPConnection* socket = connection->Socket.load();
        // Wakes a thread blocked in a read or write, so that the join below does not wait for a
        // time-out.
        if (socket) socket->Shutdown();
      }
      all.swap(Connections);
    }
    // Destroying the records joins their threads, and this has to happen without Lock: each ending
    // thread takes it to withdraw its socket, and a join under it would deadlock.
    all.clear();
  }
};

// --- the server ------------------------------------------------------------

TSimpleRESTServer::TSimpleRESTServer() = default;

TSimpleRESTServer::~TSimpleRESTServer() {
  // An exception leaving a destructor would end the process.
  try {
    Deactivate();
  } catch (...) {
  }
}

TBaseRESTContextPtr TSimpleRESTServer::CreateContext() { return std::make_shared<TBaseRESTContext>(); }

void TSimpleRESTServer::SetActive(bool iValue) {
  if (iValue == fActive) return;
  if (!iValue) {
    Deactivate();
    return;
  }
  // Built aside first: if a port cannot be opened, the exception destroys this object, which
  // closes what was already open, and the server stays inactive.
  auto listeners = std::make_unique<TListeners>(*this);
  if (ServerMode == smHTTP || ServerMode == smBoth) listeners->Open(BindAddress, Port, false, fBoundPort);
  if (ServerMode == smHTTPS || ServerMode == smBoth) {
    listeners->SetUpTLS();
    // A certificate problem is logged once at the start, and the secure port is opened all the
    // same.
    if (!listeners->TLSError.empty()) LogError(listeners->TLSError);
    listeners->Open(BindAddress, SSLPort, true, fBoundSSLPort);
  }
  fListeners = std::move(listeners);
  // Stored before the start and marked active after it. If Start throws, fActive stays false while
  // fListeners is set.
  fListeners->Start();
  fActive = true;
}

void TSimpleRESTServer::Deactivate() {
  // Asks for the listeners and not for fActive, so a start that failed half-way can be cleaned up
  // too.
  if (!fListeners) return;
  fListeners->Stop();
  std::vector<std::shared_ptr<TSimpleWSServer>> endpoints;
  {
    std::lock_guard<std::mutex> lock(fEndpointLock);
    // Copied so that the endpoints are disconnected without the lock: their closing events call
    // DocumentOf, which takes the same one.
    for (auto& entry : fEndpoints) endpoints.push_back(entry.second);
  }
  for (auto& endpoint : endpoints) endpoint->DisconnectAll();
  // Joins the connection threads before the maps are cleared, so a WebSocket that is just closing
  // still finds its document and its event reaches the owner.
  fListeners->EndConnections();
  {
    std::lock_guard<std::mutex> lock(fEndpointLock);
    fEndpoints.clear();
    fEndpointDocuments.clear();
  }
  endpoints.clear();
  fListeners.reset();
  fActive = false;
}

void TSimpleRESTServer::LogError(const std::string& iMessage) {
  if (OnLogError) OnLogError(iMessage);
}

bool TSimpleRESTServer::IsOriginAllowed(const THTTPRequestInfo& iRequest) const {
  std::string origin = iRequest.GetHeader("Origin");
  // Browsers name the origin when a page of another site sends a changing request or opens a
  // WebSocket. Clients other than browsers usually send none and pass here.
  if (origin.empty()) return true;
  for (const std::string& allowed : AllowedOrigins)
    if (SameTextASCII(allowed, origin)) return true;
  std::string host = iRequest.GetHeader("Host");
  std::string hostName = RESTHostOf(host);
  // Without an entry in AllowedOrigins, the server's own origin is accepted only for an address or
  // localhost. A page whose host name was pointed at this machine would otherwise show an Origin
  // and a Host that agree.
  if (host.empty() || !(RESTIsAddressLiteral(hostName) || SameTextASCII(hostName, "localhost"))) return false;
  // Scheme and port take part in the comparison: with the Host localhost:8080 over plain HTTP, a
  // page from port 3000 or one loaded over HTTPS does not match.
  std::string own = std::string(iRequest.Secure ? "https://" : "http://") + host;
  return SameTextASCII(origin, own);
}

bool TSimpleRESTServer::IsHostAllowed(const THTTPRequestInfo& iRequest) const {
  const std::string host = iRequest.GetHeader("Host");
  const std::string name = RESTHostOf(host);
  if (host.empty() || RESTIsAddressLiteral(name) || SameTextASCII(name, "localhost")) return true;
  // An entry may stand with or without a port: "music.local" admits that name on any port,
  // "music.local:8080" just this combination.
  for (const std::string& allowed : AllowedHosts)
    if (SameTextASCII(allowed, name) || SameTextASCII(allowed, host)) return true;
  for (const std::string& origin : AllowedOrigins) {
    const size_t scheme = origin.find("://");
    if (SameTextASCII(RESTHostOf(scheme == std::string::npos ? origin : origin.substr(scheme + 3)), name)) return true;
  }
  return false;
}

void TSimpleRESTServer::CommandAll(const TBaseRESTContextPtr& iContext, const THTTPRequestInfo& iRequest,
                                   THTTPResponseInfo& oResponse, THTTPConnection* iConnection) {
  // A default that handlers may change.
  oResponse.CharSet = "UTF-8";
  std::string contentType = iRequest.GetHeader("Content-Type");
  std::string parameterText = iRequest.Query;
  if (SameTextASCII(RESTMediaType(contentType), "application/x-www-form-urlencoded")) {
    // Form fields come before those of the query: the body "a=1" with the query "b=2" is decoded
    // as "a=1&b=2". With any other content type only the query supplies parameters.
    if (parameterText.empty()) parameterText = iRequest.Body;
    else if (!iRequest.Body.empty()) parameterText = iRequest.Body + "&" + iRequest.Query;
  }
  TRESTRequestState state{iContext, iRequest, oResponse, DecodeRESTParameters(parameterText, RESTContentCharSet(contentType)),
                          false, iConnection};
  try {
    // A page of another site must not make a browser change anything here.
    if (iRequest.Method != "GET" && iRequest.Method != "HEAD" && iRequest.Method != "OPTIONS" &&
        !IsOriginAllowed(iRequest))
      throw ERESTException(403, "Forbidden", "Origin not allowed");
    // The first stage that sets Handled ends the chain. The order is the general handler, JSON,
    // then raw data, once before the login and once more after it, so what a handler before the
    // login answers needs no credentials.
    if (!state.Handled) DoHandleRequestUnauthenticated(state);
    if (!state.Handled)
      DoHandleJSONRequest(state, [this](const TSimpleRESTJSONRequest& r, IPersistentStoragePtr& o) {
        if (OnHandleJSONRequestUnauthenticated) OnHandleJSONRequestUnauthenticated(r, o);
      });
    if (!state.Handled)
      DoHandleRawRequest(state, [this](const TSimpleRESTRawRequest& r, TSimpleRESTRawResponse& o) {
        if (OnHandleRawRequestUnauthenticated) OnHandleRawRequestUnauthenticated(r, o);
      });
    // Returning with Handled still false lets the request into the stages for logged-in users. A
    // login step that refuses must therefore throw or fill the answer and set Handled.
    if (!state.Handled) DoAuthenticate(state);
    if (!state.Handled) DoHandleRequestAuthenticated(state);
    if (!state.Handled)
      DoHandleJSONRequest(state, [this](const TSimpleRESTJSONRequest& r, IPersistentStoragePtr& o) {
        if (OnHandleJSONRequestAuthenticated) OnHandleJSONRequestAuthenticated(r, o);
      });
    if (!state.Handled)
      DoHandleRawRequest(state, [this](const TSimpleRESTRawRequest& r, TSimpleRESTRawResponse& o) {
        if (OnHandleRawRequestAuthenticated) OnHandleRawRequestAuthenticated(r, o);
      });
    if (!state.Handled) throw ERESTException(404, "Not found", "The requested resource was not found");
  } catch (const ERESTException& e) {
    oResponse.ResponseNo = e.Code();
    oResponse.ResponseText = e.what();
    oResponse.ContentText = e.Content();
    oResponse.ContentType = "text/plain";
    // A handler may have set a file or a producer before it failed, and WriteResponse prefers both
    // to the text, so they have to go for the error to be sent.
    oResponse.ContentFile.clear();
    oResponse.ContentProducer = nullptr;
  } catch (const std::exception& e) {
    oResponse.ResponseNo = 500;
    // An empty text leaves the reason phrase to Beast, which supplies the usual one for the
    // status.
    oResponse.ResponseText.clear();
    oResponse.ContentText = e.what();
    oResponse.ContentType = "text/plain";
    oResponse.ContentFile.clear();
    oResponse.ContentProducer = nullptr;
  }
  // Runs after the answer is decided but before it is sent, so the line tells the intended status
  // and not whether the peer got it. For a WebSocket it comes when that connection has ended.
  if (OnLogRequest) {
    TDateTime now = Now();
    int64_t offset;
    {
      // mktime reads the zone rules anew each time behind a lock of the C
      // library that the thread checker cannot see; one caller at a time.
      static std::mutex zoneLock;
      std::lock_guard<std::mutex> lock(zoneLock);
      offset = LocalUTCOffset(DecodeDateTime(now));
    }
    OnLogRequest(FormatRESTAccessLogLine(iRequest.PeerIP,
                                         iRequest.Method + " " + RESTMaskedTarget(iRequest.Target) + " " +
                                             iRequest.Version,
                                         oResponse.ResponseNo,
                                         iRequest.GetHeader("User-Agent"), now, offset));
  }
  // Applies to every 500, whether an exception led to it or a handler set it.
  if (oResponse.ResponseNo == 500) LogError(oResponse.ContentText);
}

void TSimpleRESTServer::DoHandleRequestUnauthenticated(TRESTRequestState& ioState) {
  if (OnHandleRequestUnauthenticated) OnHandleRequestUnauthenticated(ioState, ioState.Handled);
}

// The plain server has no login, so its requests go on to the stages for logged-in users;
// TSimpleAuthRESTServer puts its check here.
void TSimpleRESTServer::DoAuthenticate(TRESTRequestState&) {}

void TSimpleRESTServer::DoHandleRequestAuthenticated(TRESTRequestState& ioState) {
  if (OnHandleRequestAuthenticated) OnHandleRequestAuthenticated(ioState, ioState.Handled);
}

void TSimpleRESTServer::DoHandleJSONRequest(TRESTRequestState& ioState, const THandleJSONRequestEvent& iCallback) {
  TSimpleRESTJSONRequest request{ioState.Context, ioState.Request.Method, ioState.Request.Document,
                                 ioState.Parameters, nullptr};
  // The body is parsed in each JSON stage a request reaches, so malformed JSON is answered with
  // 400 before any login. With an empty body or another type, UploadDocument stays null and the
  // callback still runs.
  if (RESTMediaType(ioState.Request.GetHeader("Content-Type")) == "application/json" && !ioState.Request.Body.empty()) {
    try {
      request.UploadDocument = JSONToPersistentStorage(ioState.Request.Body);
    } catch (const std::exception& e) {
      // The client's mistake, not the server's.
      throw ERESTException(400, "Bad request", std::string("Invalid JSON: ") + e.what());
    }
  }
  IPersistentStoragePtr response;
  iCallback(request, response);
  // A callback that supplies no document passes the request on, and the answer is left untouched
  // for the next stage.
  if (!response) return;
  ioState.Response.ResponseNo = 200;
  ioState.Response.ContentType = "application/json";
  ioState.Response.ContentText = response->AsJSon(true, true);
  ioState.Handled = true;
}

void TSimpleRESTServer::DoHandleRawRequest(TRESTRequestState& ioState, const THandleRawRequestEvent& iCallback) {
  TSimpleRESTRawRequest request{ioState.Context, ioState.Request.Method, ioState.Request.Document,
                                ioState.Parameters};
  TSimpleRESTRawResponse response;
  iCallback(request, response);
  if (response.Upgrade) {
    // CommandAll does not check the origin of a GET, and a WebSocket starts with one. Browsers let
    // any page open WebSockets to other sites, so the check is made here for all methods.
    if (!IsOriginAllowed(ioState.Request)) throw ERESTException(403, "Forbidden", "Origin not allowed");
    if (!ioState.Connection) throw Exception("This request cannot become a WebSocket");
    // Holds a WebSocket place for the connection's life, which Upgrade spans.
    struct TWebSocketPlace {
      TSimpleRESTServer& Server;
      std::string Peer;
      TWebSocketPlace(TSimpleRESTServer& iServer, const std::string& iPeer) : Server(iServer), Peer(iPeer) {
        std::lock_guard<std::mutex> lock(Server.fEndpointLock);
        // Creates the entry with 0 if the peer has none. A refusal erases it again, so the map
        // keeps only peers that hold a place.
        int& fromPeer = Server.fWebSocketPeers[Peer];
        if ((Server.MaxWebSockets > 0 && Server.fWebSockets >= Server.MaxWebSockets) ||
            (Server.MaxWebSocketsPerPeer > 0 && fromPeer >= Server.MaxWebSocketsPerPeer)) {
          if (fromPeer == 0) Server.fWebSocketPeers.erase(Peer);
          // Thrown from the constructor, so the destructor does not run, which is right, since
          // nothing has been counted yet. A limit of 0 or less is no limit.
          throw ERESTException(503, "Service Unavailable", "Too many WebSocket connections");
        }
        ++fromPeer;
        ++Server.fWebSockets;
      }
      ~TWebSocketPlace() {
        std::lock_guard<std::mutex> lock(Server.fEndpointLock);
        --Server.fWebSockets;
        // The last place of a peer removes its entry.
        if (--Server.fWebSocketPeers[Peer] <= 0) Server.fWebSocketPeers.erase(Peer);
      }
    };
    // Taken before the endpoint is looked up, so a refused request creates none, and given back at
    // the end of this block however Upgrade ends.
    TWebSocketPlace place(*this, ioState.Request.PeerIP);
    std::shared_ptr<TSimpleWSServer> endpoint = FindOrCreateEndpoint(request.Document);
    ioState.Handled = true;
    endpoint->Upgrade(ioState);
  } else if (response.SendFile) {
    ioState.Response.ResponseNo = 200;
    ioState.Response.ContentFile = response.Filename;
    ioState.Response.ContentType = RESTMimeType(response.Filename);
    ioState.Response.CharSet = "UTF-8";
    ioState.Handled = true;
  } else if (response.Handled) {
    // A plug-in that sets no status means success.
    ioState.Response.ResponseNo = response.ResponseNo > 0 ? response.ResponseNo : 200;
    ioState.Response.ContentType = response.ContentType;
    // Moved because the text may be large and the plug-in's response is not used again.
    ioState.Response.ContentText = std::move(response.Data);
    ioState.Response.ContentProducer = std::move(response.Producer);
    ioState.Response.CharSet = response.CharSet;
    ioState.Handled = true;
  }
}

std::shared_ptr<TSimpleWSServer> TSimpleRESTServer::FindEndpoint(const std::string& iDocument) {
  std::lock_guard<std::mutex> lock(fEndpointLock);
  auto it = fEndpoints.find(iDocument);
  // The shared pointer keeps the endpoint alive for the caller after the lock is released, even if
  // a deactivation clears the map meanwhile.
  return it == fEndpoints.end() ? nullptr : it->second;
}

// The reverse of FindEndpoint, used by the events, which know just the endpoint's address. An
// empty result means the endpoint is no longer in use.
std::string TSimpleRESTServer::DocumentOf(const TSimpleWSServer* iEndpoint) {
  std::lock_guard<std::mutex> lock(fEndpointLock);
  auto it = fEndpointDocuments.find(iEndpoint);
  return it == fEndpointDocuments.end() ? std::string() : it->second;
}

std::shared_ptr<TSimpleWSServer> TSimpleRESTServer::FindOrCreateEndpoint(const std::string& iDocument) {
  // Held from the search to the insertion, so two first connections to the same document share one
  // endpoint. It stays until deactivation, even with no connection left.
  std::lock_guard<std::mutex> lock(fEndpointLock);
  auto it = fEndpoints.find(iDocument);
  if (it != fEndpoints.end()) return it->second;
  auto endpoint = std::make_shared<TSimpleWSServer>();
  // The limits are copied when the endpoint is made; changing the server's values later affects
  // only endpoints created after that.
  endpoint->MaxWriteQueue = WSMaxWriteQueue;
  endpoint->IdleTimeoutMs = WSIdleTimeoutMs;
  // The events name the endpoint by the map, so one dropped at deactivation calls nothing.
  endpoint->OnNewConnection = [this](TSimpleWSServer& s, TSimpleWSConnection& c) {
    std::string document = DocumentOf(&s);
    if (!document.empty() && OnWSNewConnection) OnWSNewConnection(document, c);
  };
  endpoint->OnConnectionClosed = [this](TSimpleWSServer& s, TSimpleWSConnection& c) {
    std::string document = DocumentOf(&s);
    if (!document.empty() && OnWSConnectionClosed) OnWSConnectionClosed(document, c);
  };
  endpoint->OnTextDataReceived = [this](TSimpleWSServer& s, TSimpleWSConnection& c, const std::string& t) {
    std::string document = DocumentOf(&s);
    if (document.empty() || !OnWSTextData) return;
    // An exception of the owner's handler is logged here instead of passing into the endpoint's
    // code that called the event.
    try {
      OnWSTextData(document, c, t);
    } catch (const std::exception& e) {
      LogError(e.what());
    }
  };
  endpoint->OnBinaryDataReceived = [this](TSimpleWSServer& s, TSimpleWSConnection& c, const std::vector<uint8_t>& b) {
    std::string document = DocumentOf(&s);
    if (document.empty() || !OnWSBinaryData) return;
    try {
      OnWSBinaryData(document, c, b);
    } catch (const std::exception& e) {
      LogError(e.what());
    }
  };
  endpoint->OnLog = [this](const std::string& iMessage) { LogError(iMessage); };
  // Both maps change together under the lock: one leads from the document to the endpoint, the
  // other back. An endpoint missing from the second would receive data without any event.
  fEndpoints[iDocument] = endpoint;
  fEndpointDocuments[endpoint.get()] = iDocument;
  return endpoint;
}

void TSimpleRESTServer::WSBroadcastText(const std::string& iDocument, const std::string& iData) {
  // A document nobody has connected to yet has no endpoint; the broadcast then does nothing, which
  // is not an error.
  if (auto endpoint = FindEndpoint(iDocument)) endpoint->Broadcast(TSimpleWSPacket::NewText(iData));
}

void TSimpleRESTServer::WSBroadcastExceptText(const std::string& iDocument, uint32_t iConnection,
                                              const std::string& iData) {
  if (auto endpoint = FindEndpoint(iDocument)) endpoint->Broadcast(TSimpleWSPacket::NewText(iData), iConnection);
}

void TSimpleRESTServer::WSSendText(const std::string& iDocument, uint32_t iConnection, const std::string& iData) {
  auto endpoint = FindEndpoint(iDocument);
  // Unlike a broadcast, this addresses one connection, so a missing endpoint is reported to the
  // caller.
  if (!endpoint) throw Exception("Unknown WebSocket endpoint: " + iDocument);
  endpoint->SendTo(iConnection, TSimpleWSPacket::NewText(iData));
}

void TSimpleRESTServer::WSCloseConnection(const std::string& iDocument, uint32_t iConnection) {
  // With no such endpoint there is nothing to close, and the call returns quietly.
  if (auto endpoint = FindEndpoint(iDocument)) endpoint->Disconnect(iConnection);
}

int TSimpleRESTServer::WSConnectionCount(const std::string& iDocument) {
  auto endpoint = FindEndpoint(iDocument);
  // An unknown document counts as having no connections.
  return endpoint ? endpoint->ConnectionCount() : 0;
}

}  // namespace skarvel
