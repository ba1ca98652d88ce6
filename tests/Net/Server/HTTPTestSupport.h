#pragma once
// What the tests of the servers share: a raw socket client that reads
// answers and WebSocket frames byte for byte, WebSocket frames as a client
// writes them, a recorder that waits for what server threads report,
// temporary folders, test certificates, running outside client programs, a
// process short of descriptors and the CPU time of named threads.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

namespace skarvel::testnet {

// The CPU time of this process's threads of one kernel name. Their stat
// files are opened at once and read anew each time, so that it can be
// measured also while the process has no descriptor left to open them.
class TThreadsCPU {
public:
  explicit TThreadsCPU(const std::string& iKernelName) {
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return;
    while (dirent* entry = ::readdir(tasks)) {
      if (entry->d_name[0] == '.') continue;
      const int fd = ::open((std::string("/proc/self/task/") + entry->d_name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      std::string name;
      if (Fields(fd, name).empty() || name != iKernelName)
        ::close(fd);
      else
        fStats.push_back(fd);
    }
    ::closedir(tasks);
  }
  ~TThreadsCPU() {
    for (int fd : fStats) ::close(fd);
  }
  TThreadsCPU(const TThreadsCPU&) = delete;
  TThreadsCPU& operator=(const TThreadsCPU&) = delete;
  // Whether any thread has the name.
  bool Found() const { return !fStats.empty(); }
  // Milliseconds of user and system time, all of them together.
  int64_t Milliseconds() const {
    int64_t ticks = 0;
    for (int fd : fStats) {
      std::string name;
      std::istringstream fields(Fields(fd, name));
      // After the name: state, then fields 4..13, then user and system time.
      std::string field;
      for (int i = 3; i <= 13 && fields >> field;) ++i;
      int64_t user = 0, system = 0;
      fields >> user >> system;
      ticks += user + system;
    }
    return ticks * 1000 / ::sysconf(_SC_CLK_TCK);
  }

private:
  // The fields after the thread's name, which goes to oName; empty when unreadable.
  static std::string Fields(int iFd, std::string& oName) {
    char buffer[1024];
    const ssize_t n = ::pread(iFd, buffer, sizeof(buffer) - 1, 0);
    if (n <= 0) return {};
    const std::string stat(buffer, static_cast<size_t>(n));
    const size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > stat.size()) return {};
    oName = stat.substr(open + 1, close - open - 1);
    return stat.substr(close + 2);
  }
  std::vector<int> fStats;
};

// The process runs out of descriptors: the soft limit comes down to a few
// above those open and the rest is filled, until the object goes.
class TDescriptorsSpent {
public:
  TDescriptorsSpent() {
    if (::getrlimit(RLIMIT_NOFILE, &fOriginal) != 0) throw std::runtime_error("no descriptor limit");
    int open = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) open += entry.exists() ? 1 : 1;
    rlimit lowered = fOriginal;
    lowered.rlim_cur = static_cast<rlim_t>(open + 32);
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) throw std::runtime_error("cannot lower the descriptor limit");
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fFillers.push_back(fd);
  }
  ~TDescriptorsSpent() { Restore(); }
  TDescriptorsSpent(const TDescriptorsSpent&) = delete;
  TDescriptorsSpent& operator=(const TDescriptorsSpent&) = delete;
  // One descriptor comes free (for one client: a second one freed while the
  // first client waits in the backlog would let the server take it in).
  void FreeOne() {
    if (fFillers.empty()) return;
    ::close(fFillers.back());
    fFillers.pop_back();
  }
  // Everything free again, at the limit of before.
  void Restore() {
    for (int fd : fFillers) ::close(fd);
    fFillers.clear();
    ::setrlimit(RLIMIT_NOFILE, &fOriginal);
  }

private:
  rlimit fOriginal{};
  std::vector<int> fFillers;
};

class TTestSocket {
public:
  // iSource: the local address to connect from (another loopback address
  // stands for another computer); empty: the system's choice.
  explicit TTestSocket(int iPort, const std::string& iHost = "127.0.0.1", const std::string& iSource = "")
      : TTestSocket(Unconnected{}) {
    Connect(iPort, iHost, iSource);
  }
  // A socket that connects only when told: its descriptor is taken now,
  // while there are descriptors to take.
  struct Unconnected {};
  explicit TTestSocket(Unconnected) {
    fFd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fFd < 0) throw std::runtime_error("no socket");
  }
  void Connect(int iPort, const std::string& iHost = "127.0.0.1", const std::string& iSource = "") {
    if (!iSource.empty()) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      inet_pton(AF_INET, iSource.c_str(), &local.sin_addr);
      // A failure leaves the descriptor to the destructor (which a delegating constructor runs).
      if (::bind(fFd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
        throw std::runtime_error("cannot bind " + iSource);
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(iPort));
    inet_pton(AF_INET, iHost.c_str(), &sa.sin_addr);
    if (::connect(fFd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0)
      throw std::runtime_error("connect failed to port " + std::to_string(iPort));
  }
  ~TTestSocket() { ::close(fFd); }
  TTestSocket(const TTestSocket&) = delete;
  TTestSocket& operator=(const TTestSocket&) = delete;

  void Send(const std::string& iData) {
    size_t done = 0;
    while (done < iData.size()) {
      ssize_t n = ::send(fFd, iData.data() + done, iData.size() - done, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      done += static_cast<size_t>(n);
    }
  }
  // Waits at most iTimeoutMs for more bytes; false at the end of the stream or on time-out.
  bool Fill(int iTimeoutMs = 5000) {
    pollfd fd{fFd, POLLIN, 0};
    if (::poll(&fd, 1, iTimeoutMs) <= 0) return false;
    char buffer[65536];
    ssize_t n = ::recv(fFd, buffer, sizeof(buffer), 0);
    if (n <= 0) {
      fEOF = true;
      return false;
    }
    fBuffer.append(buffer, static_cast<size_t>(n));
    return true;
  }
  std::string ReadExactly(size_t iCount, int iTimeoutMs = 5000) {
    while (fBuffer.size() < iCount)
      if (!Fill(iTimeoutMs)) throw std::runtime_error("stream ended or timed out after " + std::to_string(fBuffer.size()) + " bytes");
    std::string result = fBuffer.substr(0, iCount);
    fBuffer.erase(0, iCount);
    return result;
  }
  std::string ReadUntil(const std::string& iDelimiter, int iTimeoutMs = 5000) {
    size_t pos;
    while ((pos = fBuffer.find(iDelimiter)) == std::string::npos)
      if (!Fill(iTimeoutMs)) throw std::runtime_error("delimiter not seen; got: " + fBuffer);
    std::string result = fBuffer.substr(0, pos + iDelimiter.size());
    fBuffer.erase(0, pos + iDelimiter.size());
    return result;
  }
  // True when the peer closes within the time (bytes arriving before are kept).
  bool WaitForEnd(int iTimeoutMs = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMs);
    while (!fEOF) {
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (left <= 0) return false;
      Fill(left);
    }
    return true;
  }
  // Whether the peer has closed, reading what is there without waiting for more.
  bool Ended() {
    while (!fEOF && Fill(0)) {
    }
    return fEOF;
  }
  const std::string& Buffered() const { return fBuffer; }

  struct TResponse {
    int Status = 0;
    std::string Reason;
    std::map<std::string, std::string> Headers;  // names in lower case
    std::string Body;
    std::string Header(const std::string& iLowerName) const {
      auto it = Headers.find(iLowerName);
      return it == Headers.end() ? std::string() : it->second;
    }
  };
  TResponse ReadResponse(bool iHead = false) {
    TResponse response;
    std::string head = ReadUntil("\r\n\r\n");
    size_t lineEnd = head.find("\r\n");
    std::string statusLine = head.substr(0, lineEnd);
    size_t first = statusLine.find(' ');
    size_t second = statusLine.find(' ', first + 1);
    response.Status = std::stoi(statusLine.substr(first + 1, second - first - 1));
    response.Reason = second == std::string::npos ? std::string() : statusLine.substr(second + 1);
    size_t pos = lineEnd + 2;
    while (pos < head.size() - 2) {
      size_t end = head.find("\r\n", pos);
      std::string line = head.substr(pos, end - pos);
      size_t colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      response.Headers[name] = value;
      pos = end + 2;
    }
    if (!iHead && response.Status != 101 && response.Status != 204 && response.Status != 304) {
      std::string length = response.Header("content-length");
      if (!length.empty()) response.Body = ReadExactly(std::stoul(length));
    }
    return response;
  }

private:
  int fFd = -1;
  std::string fBuffer;
  bool fEOF = false;
};

// One request on a new connection.
inline TTestSocket::TResponse HTTPRequest(int iPort, const std::string& iMethod, const std::string& iTarget,
                                          const std::string& iBody = std::string(),
                                          const std::vector<std::string>& iHeaders = {}) {
  TTestSocket socket(iPort);
  std::string request = iMethod + " " + iTarget + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(iPort) +
                        "\r\nConnection: close\r\nUser-Agent: skarvel-test\r\n";
  for (const auto& header : iHeaders) request += header + "\r\n";
  if (!iBody.empty() || iMethod == "POST") request += "Content-Length: " + std::to_string(iBody.size()) + "\r\n";
  request += "\r\n" + iBody;
  socket.Send(request);
  return socket.ReadResponse(iMethod == "HEAD");
}

// A frame as a client writes it: masked unless told otherwise.
inline std::string ClientFrame(uint8_t iOpcode, const std::string& iPayload, bool iFin = true, bool iMasked = true) {
  std::string frame;
  frame.push_back(static_cast<char>((iFin ? 0x80 : 0) | iOpcode));
  uint8_t mask = iMasked ? 0x80 : 0;
  uint64_t size = iPayload.size();
  if (size <= 125) {
    frame.push_back(static_cast<char>(mask | size));
  } else if (size <= 65535) {
    frame.push_back(static_cast<char>(mask | 126));
    frame.push_back(static_cast<char>(size >> 8));
    frame.push_back(static_cast<char>(size & 0xFF));
  } else {
    frame.push_back(static_cast<char>(mask | 127));
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((size >> shift) & 0xFF));
  }
  const uint8_t key[4] = {0x37, 0xFA, 0x21, 0x3D};
  if (iMasked) {
    frame.append(reinterpret_cast<const char*>(key), 4);
    for (size_t i = 0; i < iPayload.size(); ++i) frame.push_back(static_cast<char>(iPayload[i] ^ key[i % 4]));
  } else {
    frame += iPayload;
  }
  return frame;
}

struct TServerFrame {
  bool Fin = false;
  bool Masked = false;
  uint8_t Opcode = 0;
  int LengthForm = 0;  // 7, 16 or 64 bits
  std::string Payload;
};

inline TServerFrame ReadServerFrame(TTestSocket& ioSocket, int iTimeoutMs = 5000) {
  TServerFrame frame;
  std::string head = ioSocket.ReadExactly(2, iTimeoutMs);
  frame.Fin = (head[0] & 0x80) != 0;
  frame.Opcode = head[0] & 0x0F;
  frame.Masked = (head[1] & 0x80) != 0;
  uint64_t length = head[1] & 0x7F;
  frame.LengthForm = 7;
  if (length == 126) {
    std::string ext = ioSocket.ReadExactly(2, iTimeoutMs);
    length = (static_cast<uint8_t>(ext[0]) << 8) | static_cast<uint8_t>(ext[1]);
    frame.LengthForm = 16;
  } else if (length == 127) {
    std::string ext = ioSocket.ReadExactly(8, iTimeoutMs);
    length = 0;
    for (char c : ext) length = (length << 8) | static_cast<uint8_t>(c);
    frame.LengthForm = 64;
  }
  frame.Payload = ioSocket.ReadExactly(static_cast<size_t>(length), iTimeoutMs);
  return frame;
}

inline std::string WSHandshakeRequest(const std::string& iPath, int iPort, const std::vector<std::string>& iHeaders = {},
                                      const std::string& iVersion = "13",
                                      const std::string& iKey = "dGhlIHNhbXBsZSBub25jZQ==") {
  std::string request = "GET " + iPath + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(iPort) +
                        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
  if (!iKey.empty()) request += "Sec-WebSocket-Key: " + iKey + "\r\n";
  request += "Sec-WebSocket-Version: " + iVersion + "\r\n";
  for (const auto& header : iHeaders) request += header + "\r\n";
  return request + "\r\n";
}

// Collects what server threads report and lets the test wait for it.
class TRecorder {
public:
  void Add(const std::string& iEntry) {
    {
      std::lock_guard<std::mutex> lock(fLock);
      fEntries.push_back(iEntry);
    }
    fChanged.notify_all();
  }
  std::vector<std::string> Entries() {
    std::lock_guard<std::mutex> lock(fLock);
    return fEntries;
  }
  // Waits (at most iTimeoutMs of real time, a failure deadline) until iDone holds.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& iDone, int iTimeoutMs = 5000) {
    std::unique_lock<std::mutex> lock(fLock);
    return fChanged.wait_for(lock, std::chrono::milliseconds(iTimeoutMs), [&] { return iDone(fEntries); });
  }
  bool WaitForCount(size_t iCount, int iTimeoutMs = 5000) {
    return WaitFor([iCount](const std::vector<std::string>& e) { return e.size() >= iCount; }, iTimeoutMs);
  }

private:
  std::mutex fLock;
  std::condition_variable fChanged;
  std::vector<std::string> fEntries;
};

class TTempFolder {
public:
  explicit TTempFolder(const std::string& iName) {
    fPath = std::filesystem::temp_directory_path() / ("skarvel-" + iName + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(fPath);
    std::filesystem::create_directories(fPath);
  }
  ~TTempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(fPath, ec);
  }
  std::string operator/(const std::string& iName) const { return (fPath / iName).string(); }
  std::string Path() const { return fPath.string(); }

private:
  std::filesystem::path fPath;
};

// Runs a shell command line written by the test (never outside input);
// the combined output, and the exit status in oStatus.
inline std::string RunProgram(const std::string& iCommandLine, int* oStatus = nullptr) {
  std::string output;
  FILE* pipe = ::popen((iCommandLine + " 2>&1").c_str(), "r");
  if (!pipe) throw std::runtime_error("popen failed");
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
  int status = ::pclose(pipe);
  if (oStatus) *oStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

// A self-signed certificate for 127.0.0.1 and localhost: cert.pem and key.pem in iFolder.
inline void MakeTestCertificate(const std::string& iFolder) {
  int status = 0;
  std::string output = RunProgram("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                                  "-addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" + iFolder +
                                      "/key.pem' -out '" + iFolder + "/cert.pem'",
                                  &status);
  if (status != 0) throw std::runtime_error("openssl req failed: " + output);
}

}  // namespace skarvel::testnet
