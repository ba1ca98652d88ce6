// Loading a long M3U into a playlist while REST clients read it: a list of
// 10,000 lines naming 1,000 distinct tone files is loaded with
// "PLAYLIST 1 LOAD" over REST, and a second connection reads
// "GET /playlist/0/content" again and again meanwhile (a long answer comes
// in chunks, made as it is sent, and counts once all of it has come). Prints the load time
// (from sending the command to the playlist holding every line) and the
// median, 99th percentile and worst of the reads during the load, next to
// the goals: under 2 s, and every read within 50 ms (and apart, the reads
// that already answered the whole new list and those that answered the list
// as it was); then reads of the whole
// loaded list, with how long taking the list's lock waits meanwhile (what
// the playout's threads wait for while a client reads).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/Playout/PlayoutModule.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "modules/REST/PlaylistRESTPlugin.h"
#include "modules/REST/RESTModule.h"
#include "modules/REST/RESTRemote.h"

using namespace skarvel;
using SteadyClock = std::chrono::steady_clock;

namespace {

int Connect(int iPort) {
  int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(iPort));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(socket);
    return -1;
  }
  return socket;
}

// One request on a kept-alive connection; the answer's body, or "" when the
// status is not 200.
std::string Request(int iSocket, const std::string& iMethod, const std::string& iPath, const std::string& iBody = {}) {
  std::string request = iMethod + " " + iPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!iBody.empty())
    request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(iBody.size()) +
               "\r\n";
  request += "\r\n" + iBody;
  if (::send(iSocket, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) return {};
  // The answer is read as a client that keeps it would: a body of announced
  // length into room made once for it, a chunked one appended chunk by chunk.
  std::string raw, answer;
  char buffer[65536];
  size_t headEnd = std::string::npos, length = 0, at = 0;
  bool chunked = false;
  const auto receive = [&] {
    ssize_t n = ::recv(iSocket, buffer, sizeof(buffer), 0);
    if (n <= 0) return false;
    raw.append(buffer, static_cast<size_t>(n));
    return true;
  };
  while ((headEnd = raw.find("\r\n\r\n")) == std::string::npos)
    if (!receive()) return {};
  const std::string head = raw.substr(0, headEnd);
  if (head.rfind("HTTP/1.1 200", 0) != 0) {
    std::fprintf(stderr, "%s %s: %s\n", iMethod.c_str(), iPath.c_str(), head.substr(0, head.find("\r\n")).c_str());
    return {};
  }
  raw.erase(0, headEnd + 4);
  if (const size_t field = head.find("Content-Length: "); field != std::string::npos) {
    length = std::stoul(head.substr(field + 16));
  } else if (head.find("Transfer-Encoding: chunked") != std::string::npos) {
    chunked = true;
  }
  if (!chunked) {
    answer = std::move(raw);
    answer.reserve(length);
    while (answer.size() < length) {
      ssize_t n = ::recv(iSocket, buffer, sizeof(buffer), 0);
      if (n <= 0) return {};
      answer.append(buffer, static_cast<size_t>(n));
    }
    return answer;
  }
  // Each chunk: its size in hex, CRLF, the data, CRLF; a chunk of 0 ends
  // the body. The data goes straight from what was received to the answer.
  for (;;) {
    size_t line;
    while ((line = raw.find("\r\n", at)) == std::string::npos) {
      raw.erase(0, at);
      at = 0;
      if (!receive()) return {};
    }
    size_t size = std::stoul(raw.substr(at, line - at), nullptr, 16);
    at = line + 2;
    const bool last = size == 0;
    while (size > 0) {
      const size_t take = std::min(size, raw.size() - at);
      answer.append(raw, at, take);
      at += take;
      size -= take;
      if (size == 0) break;
      raw.clear();
      at = 0;
      if (!receive()) return {};
    }
    // The CRLF after the data.
    while (raw.size() < at + 2) {
      raw.erase(0, at);
      at = 0;
      if (!receive()) return {};
    }
    at += 2;
    if (last) return answer;
  }
}

double Percentile(std::vector<double> iValues, int iPercent) {
  if (iValues.empty()) return 0;
  std::sort(iValues.begin(), iValues.end());
  return iValues[std::min(iValues.size() - 1, iValues.size() * static_cast<size_t>(iPercent) / 100)];
}

}  // namespace

int main(int argc, char** argv) {
  // Smaller lists for a quick look: bench_m3u_load <lines> <distinct files>.
  const int LINES = argc > 1 ? std::atoi(argv[1]) : 10000, FILES = argc > 2 ? std::atoi(argv[2]) : 1000;
  const auto root = std::filesystem::temp_directory_path() / ("skarvel-m3uload-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "config");
  std::filesystem::create_directories(root / "songs");
  std::ofstream(root / "config" / "bass.ini") << "[NoAudio]\nClockSource=BassDevice0\n";
  const auto tone = root / "tone.wav";
  if (std::system(("sox -n -r 44100 -c 2 '" + tone.string() + "' synth 3 sine 440 gain -6 >/dev/null 2>&1").c_str()) !=
      0) {
    std::fprintf(stderr, "sox could not make the tone\n");
    return 1;
  }
  // Distinct names of one file: every one is probed, and the disk stays small.
  for (int i = 0; i < FILES; ++i)
    std::filesystem::create_hard_link(tone, root / "songs" / ("song" + std::to_string(i) + ".wav"));
  const auto listFile = root / "list.m3u";
  {
    std::ofstream out(listFile);
    out << "#EXTM3U\n";
    for (int i = 0; i < LINES; ++i) out << (root / "songs" / ("song" + std::to_string(i % FILES) + ".wav")).string() << "\n";
  }
  int status = 0;
  {
    TModuleClassListScope modules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                   MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TRESTModule>(),
                                   MakeModuleClass<TRESTActionsModule>()}};
    TInstanceSettings settings;
    settings.RootFolder = root.string();
    auto instance = std::make_shared<TInstanceData>(settings);
    instance->Initialize();
    IModuleListPtr moduleList = instance->GetModules();
    auto playout = std::dynamic_pointer_cast<IPlayoutModule>(moduleList->Find(IPlayoutModule::IID, false));
    playout->InitializePlayout();
    {
      auto remote = CreateInstanceObject<TRESTRemote>(*instance);
      remote->fPort = 0;
      remote->fLoopbackWithoutLogin = true;
      remote->SetActive(true);
      const int port = remote->GetBoundPort();
      const int commands = Connect(port), readSocket = Connect(port);
      if (commands < 0 || readSocket < 0 || Request(readSocket, "GET", "/playlist/0/content").empty()) {
        std::fprintf(stderr, "the REST remote (port %d) or the playlist is not there\n", port);
        status = 1;
      } else {
        IPlaybackControlPtr control = playout->GetEngine()->GetPlaybackControl(0);
        std::atomic<bool> loading{true};
        std::vector<std::pair<double, SteadyClock::time_point>> reads;
        std::vector<size_t> readSizes;
        std::thread reader([&] {
          while (loading) {
            const auto begin = SteadyClock::now();
            const size_t size = Request(readSocket, "GET", "/playlist/0/content").size();
            if (size == 0) break;
            const auto end = SteadyClock::now();
            readSizes.push_back(size);
            reads.emplace_back(std::chrono::duration<double, std::milli>(end - begin).count(), begin);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        });
        const auto begin = SteadyClock::now();
        Request(commands, "POST", "/execute", "command=PLAYLIST+1+LOAD+" + listFile.string());
        SteadyClock::time_point done;
        while (control->GetCount() < LINES && SteadyClock::now() - begin < std::chrono::minutes(5))
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        done = SteadyClock::now();
        const double seconds = std::chrono::duration<double>(done - begin).count();
        if (control->GetCount() < LINES) {
          std::fprintf(stderr, "the list was not loaded within 5 minutes (%d of %d items)\n", control->GetCount(), LINES);
          status = 1;
        }
        loading = false;
        reader.join();
        // Reads of the whole new list are another matter: only those asked while it loaded count.
        std::vector<double> latencies;
        // A read that began just before the load was noticed may already
        // answer the whole new list: those are told apart by their size (the
        // first read answers the list as it was), and shown on their own.
        std::vector<double> ofNewList, ofOldList;
        for (size_t r = 0; r < reads.size(); ++r)
          if (reads[r].second < done) {
            latencies.push_back(reads[r].first);
            (readSizes[r] != readSizes.front() ? ofNewList : ofOldList).push_back(reads[r].first);
          }
        std::printf("M3U of %d lines (%d distinct files) loaded in %.2f s (goal: under 2 s); %zu reads of "
                    "/playlist/0/content meanwhile: median %.1f ms, 99th percentile %.1f ms, worst %.1f ms "
                    "(goal: within 50 ms); %zu of them answered the whole new list (worst %.1f ms), the others "
                    "the list as it was (worst %.1f ms)\n",
                    LINES, FILES, seconds, latencies.size(), Percentile(latencies, 50), Percentile(latencies, 99),
                    latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()),
                    ofNewList.size(),
                    ofNewList.empty() ? 0.0 : *std::max_element(ofNewList.begin(), ofNewList.end()),
                    ofOldList.empty() ? 0.0 : *std::max_element(ofOldList.begin(), ofOldList.end()));
        // The whole list once loaded: what a client asking for it waits for,
        // and what the playout waits for meanwhile to take the list's lock.
        std::vector<double> whole, playout;
        size_t bytes = 0;
        // The load's last passes over the new list end first (its update
        // counter stands still for 100 ms, 3 s at most): the waits measured
        // next are those the reads cause.
        {
          const auto limit = SteadyClock::now() + std::chrono::seconds(3);
          auto still = SteadyClock::now();
          int version = control->GetUpdateState();
          while (SteadyClock::now() - still < std::chrono::milliseconds(100) && SteadyClock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (const int now = control->GetUpdateState(); now != version) {
              version = now;
              still = SteadyClock::now();
            }
          }
        }
        std::atomic<bool> reading{true};
        std::thread locker([&] {
          while (reading) {
            const auto start = SteadyClock::now();
            control->BeginUpdate();
            control->EndUpdate();
            playout.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        });
        for (int i = 0; i < 9; ++i) {
          const auto start = SteadyClock::now();
          bytes = Request(readSocket, "GET", "/playlist/0/content").size();
          whole.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
        }
        reading = false;
        locker.join();
        std::printf("Reads of the whole list (%zu bytes): median %.1f ms, worst %.1f ms; the list's lock taken "
                    "meanwhile %zu times: 99th percentile %.1f ms, worst %.1f ms of waiting\n",
                    bytes, Percentile(whole, 50), *std::max_element(whole.begin(), whole.end()), playout.size(),
                    Percentile(playout, 99), playout.empty() ? 0.0 : *std::max_element(playout.begin(), playout.end()));
        // The answer's text alone, without the connection, next to the list's
        // value tree written whole (how the answer was once made), taken in
        // turns so that both meet the same machine; the processor time (of
        // the whole process: the answer is written on a few threads) grows
        // less with the machine's load than the time.
        const auto measure = [](const std::function<size_t()>& iBuild, std::vector<double>& oTimes,
                                std::vector<double>& oProcessor) {
          timespec cpuStart{}, cpuEnd{};
          ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuStart);
          const auto start = SteadyClock::now();
          const size_t size = iBuild();
          oTimes.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
          ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuEnd);
          oProcessor.push_back((cpuEnd.tv_sec - cpuStart.tv_sec) * 1e3 + (cpuEnd.tv_nsec - cpuStart.tv_nsec) / 1e6);
          return size;
        };
        std::vector<double> built, builtCPU, tree, treeCPU;
        size_t treeBytes = 0;
        for (int i = 0; i < 9; ++i) {
          bytes = measure(
              [&] {
                // As the server makes it: 64 KiB at a time, each sent before the next is made.
                auto produce = PlaylistContentJSONProducer(control, 0);
                std::vector<char> piece(64 * 1024);
                size_t size = 0;
                while (const size_t read = produce(piece.data(), piece.size())) size += read;
                return size;
              },
              built, builtCPU);
          treeBytes = measure([&] { return control->Save(0)->AsJSon(true, true).size(); }, tree, treeCPU);
        }
        std::printf("Building the whole list's answer (%zu bytes): median %.1f ms (%.1f ms of processor time); the "
                    "list's value tree written whole (%zu bytes): median %.1f ms (%.1f ms of processor time)\n",
                    bytes, Percentile(built, 50), Percentile(builtCPU, 50), treeBytes, Percentile(tree, 50),
                    Percentile(treeCPU, 50));
      }
      if (commands >= 0) ::close(commands);
      if (readSocket >= 0) ::close(readSocket);
      remote->SetActive(false);
    }
    playout->FinalizePlayout();
    instance->Finalize();
  }
  std::filesystem::remove_all(root);
  return status;
}
