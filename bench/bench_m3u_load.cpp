// Loading a long M3U into a playlist while REST clients read it: a list of
// 10,000 lines naming 1,000 distinct real audio files (ten lines each) is
// loaded with "PLAYLIST 1 LOAD" over REST, and a second connection reads
// "GET /playlist/0/content" again and again meanwhile (a long answer comes
// in chunks, made as it is sent, and counts once all of it has come). The
// files are the kinds a station's library holds: MP3 with a LAME Info or
// Xing header and without any header, FLAC, and AAC in MP4, each a tone of
// its own frequency and length, three to four and a half minutes long, as
// loud as music and fading out at its end, with a title and an artist; they are encoded once into a cache folder (it takes
// minutes) and kept for the next run. Prints the load time (from sending the
// command to the playlist holding every line) and the median, 99th
// percentile and worst of the reads during the load, next to the goals:
// under 2 s, and every read within 50 ms (and apart, the reads that already
// answered the whole new list and those that answered the list as it was);
// how many of the loaded items have the length of their source to the sample
// (for the kinds that keep it); the processor time the whole process took
// during the load and how many cores that makes on average, next to those it
// may run on and the machine's load (a busy machine gives a process fewer
// cores than it has); then reads of the whole loaded list, to their last byte
// and to their first (what a client that shows the list as it comes waits
// for), with how long taking the list's lock waits meanwhile (what the
// playout's threads wait for while a client reads).
//
// bench_m3u_load [lines] [distinct files]; the cache folder is
// $SKARVEL_BENCH_FILES, else "m3u-files-2" beside the program.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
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
#include "platform/audio/AudioLibrary.h"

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
// status is not 200. oFirstByte, when given, is when the answer's first
// bytes came (what a client that shows the list as it comes waits for).
std::string Request(int iSocket, const std::string& iMethod, const std::string& iPath, const std::string& iBody = {},
                    SteadyClock::time_point* oFirstByte = nullptr) {
  std::string request = iMethod + " " + iPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!iBody.empty())
    request += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(iBody.size()) +
               "\r\n";
  request += "\r\n" + iBody;
  if (::send(iSocket, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return {};
  // The answer is read as a client that keeps it would: a body of announced
  // length into room made once for it, a chunked one appended chunk by chunk.
  std::string raw, answer;
  char buffer[65536];
  size_t headEnd = std::string::npos, length = 0, at = 0;
  bool chunked = false;
  bool anyYet = false;
  const auto receive = [&] {
    ssize_t n = ::recv(iSocket, buffer, sizeof(buffer), 0);
    if (n <= 0) return false;
    if (!anyYet && oFirstByte) *oFirstByte = SteadyClock::now();
    anyYet = true;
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

// The kinds of file in the list, in shares of 20.
struct TFileKind {
  const char* Name;
  const char* Extension;
  // A shell command; SOURCE is replaced by ffmpeg's input of the tone, OUT by
  // the file, TITLE and ARTIST by the tags.
  const char* Encode;
  // How far the length may be from the tone's, in samples: 0 where it is
  // kept exactly (gapless MP3, FLAC); MP4's edit list counts whole
  // milliseconds; -1 where the encoder's delay and padding stay in.
  int64_t Tolerance;
  int Share;
};

const TFileKind kKinds[] = {
    {"MP3 with a LAME Info header (constant bit rate)", "mp3",
     "ffmpeg -v error SOURCE -f wav - | lame --quiet -q 9 -b 128 --tt TITLE --ta ARTIST - OUT", 0, 6},
    {"MP3 with a LAME Xing header (variable bit rate)", "mp3",
     "ffmpeg -v error SOURCE -f wav - | lame --quiet -q 9 -V 4 --tt TITLE --ta ARTIST - OUT", 0, 4},
    {"MP3 without a header", "mp3",
     "ffmpeg -v error SOURCE -c:a libmp3lame -compression_level 9 -b:a 160k -write_xing 0 -metadata title=TITLE "
     "-metadata artist=ARTIST OUT",
     -1, 4},
    {"FLAC", "flac",
     "ffmpeg -v error SOURCE -c:a flac -compression_level 0 -metadata title=TITLE -metadata artist=ARTIST OUT", 0, 3},
    {"AAC in MP4", "m4a",
     "ffmpeg -v error SOURCE -c:a aac -aac_coder fast -b:a 128k -metadata title=TITLE -metadata artist=ARTIST OUT", 44,
     3},
};

struct TListFile {
  std::filesystem::path Path;
  const TFileKind* Kind;
  int64_t SourceFrames;  // of the tone, at 44.1 kHz
};

// File i of the list: its kind, and a tone of its own frequency and length.
TListFile ListFile(const std::filesystem::path& iFolder, int iIndex, double& oFrequency) {
  int share = iIndex % 20;
  const TFileKind* kind = kKinds;
  while (share >= kind->Share) share -= (kind++)->Share;
  oFrequency = 110 + iIndex * 1.7;
  // 180 to 270 s, to the sample.
  const int64_t frames = (180 + (iIndex * 37) % 90) * int64_t{44100} + (iIndex * 7919) % 44100;
  char name[32];
  std::snprintf(name, sizeof name, "song%04d.", iIndex);
  return TListFile{iFolder / (name + std::string(kind->Extension)), kind, frames};
}

std::string Replace(std::string iText, const std::string& iWhat, const std::string& iBy) {
  for (size_t at = iText.find(iWhat); at != std::string::npos; at = iText.find(iWhat, at + iBy.size()))
    iText.replace(at, iWhat.size(), iBy);
  return iText;
}

// The list's files in iFolder, made by four encoders at a time where missing.
bool MakeListFiles(const std::filesystem::path& iFolder, int iFiles, std::vector<TListFile>& oFiles) {
  std::filesystem::create_directories(iFolder);
  std::vector<std::string> commands;
  for (int i = 0; i < iFiles; ++i) {
    double frequency = 0;
    TListFile file = ListFile(iFolder, i, frequency);
    oFiles.push_back(file);
    if (std::filesystem::exists(file.Path)) continue;
    // Written under another name first: a run stopped half way leaves no half file.
    const auto part = iFolder / ("part-" + file.Path.filename().string());
    // As loud as music is (peaks at -2 dBFS), fading out over its last 4 s.
    const long long frames = file.SourceFrames, fade = 4 * 44100;
    char source[256];
    std::snprintf(source, sizeof source,
                  "-f lavfi -i 'sine=frequency=%.2f:sample_rate=44100,volume=16dB,atrim=end_sample=%lld,"
                  "afade=t=out:start_sample=%lld:nb_samples=%lld,pan=stereo|c0=c0|c1=c0'",
                  frequency, frames, frames - fade, fade);
    std::string command = Replace(file.Kind->Encode, "SOURCE", source);
    command = Replace(command, "TITLE", "'Tone " + std::to_string(i) + "'");
    command = Replace(command, "ARTIST", "'Generator " + std::to_string(i % 37) + "'");
    command = Replace(command, "OUT", "'" + part.string() + "'");
    commands.push_back("rm -f '" + part.string() + "' && " + command + " && mv '" + part.string() + "' '" +
                       file.Path.string() + "'");
  }
  if (commands.empty()) return true;
  std::fprintf(stderr, "encoding %zu files into %s (once; it takes minutes)\n", commands.size(), iFolder.c_str());
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex report;
  std::vector<std::thread> encoders;
  for (int t = 0; t < 4; ++t)
    encoders.emplace_back([&] {
      for (size_t i = next++; i < commands.size() && !failed; i = next++)
        if (std::system(commands[i].c_str()) != 0) {
          std::lock_guard lock(report);
          std::fprintf(stderr, "failed: %s\n", commands[i].c_str());
          failed = true;
        }
    });
  for (auto& encoder : encoders) encoder.join();
  return !failed;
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
  std::ofstream(root / "config" / "bass.ini") << "[NoAudio]\nClockSource=BassDevice0\n";
  const char* cache = std::getenv("SKARVEL_BENCH_FILES");
  const std::filesystem::path folder =
      cache && *cache ? std::filesystem::path(cache)
                      : std::filesystem::canonical("/proc/self/exe").parent_path() / "m3u-files-2";
  std::vector<TListFile> files;
  if (!MakeListFiles(folder, FILES, files)) {
    std::fprintf(stderr, "the list's files could not be made (ffmpeg and lame are needed)\n");
    return 1;
  }
  const auto listFile = root / "list.m3u";
  {
    std::ofstream out(listFile);
    out << "#EXTM3U\n";
    for (int i = 0; i < LINES; ++i) out << files[static_cast<size_t>(i % FILES)].Path.string() << "\n";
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
        timespec loadCpuStart{}, loadCpuEnd{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &loadCpuStart);
        const auto begin = SteadyClock::now();
        Request(commands, "POST", "/execute", "command=PLAYLIST+1+LOAD+" + listFile.string());
        SteadyClock::time_point done;
        while (control->GetCount() < LINES && SteadyClock::now() - begin < std::chrono::minutes(5))
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        done = SteadyClock::now();
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &loadCpuEnd);
        const double seconds = std::chrono::duration<double>(done - begin).count();
        const double loadCpu =
            static_cast<double>(loadCpuEnd.tv_sec - loadCpuStart.tv_sec) + (loadCpuEnd.tv_nsec - loadCpuStart.tv_nsec) / 1e9;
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
        // How much of the machine the load had: a process that gets two cores
        // of eight (a machine busy with other work) is no faster on eight.
        {
          cpu_set_t cores;
          CPU_ZERO(&cores);
          const int usable = ::sched_getaffinity(0, sizeof(cores), &cores) == 0 ? CPU_COUNT(&cores) : 0;
          double loadAverage = 0;
          if (FILE* average = std::fopen("/proc/loadavg", "r")) {
            if (std::fscanf(average, "%lf", &loadAverage) != 1) loadAverage = 0;
            std::fclose(average);
          }
          std::printf("Processor time of the whole process during the load: %.2f s, %.1f cores on average of the %d "
                      "it may run on (machine's load average %.1f)\n",
                      loadCpu, loadCpu / std::max(seconds, 1e-9), usable, loadAverage);
        }
        // Every item as long as its source (items keep milliseconds); every
        // distinct file as long as its source, to the sample where the kind
        // keeps it, as the audio library opens it; and one file of each kind
        // as long as a full decode of it.
        int exactItems = 0, checkedItems = 0, exactFiles = 0, checkedFiles = 0, decodedKinds = 0, exactDecodes = 0;
        for (int i = 0; i < std::min(control->GetCount(), LINES); ++i) {
          const TListFile& file = files[static_cast<size_t>(i % FILES)];
          if (file.Kind->Tolerance < 0) continue;
          ++checkedItems;
          IPlaylistItemPtr item = control->GetItem(i);
          if (item && std::llabs(std::llround(item->GetDuration() * 44100) - file.SourceFrames) <= 23 + file.Kind->Tolerance) {
            ++exactItems;
          } else if (checkedItems - exactItems <= 3) {
            std::fprintf(stderr, "item %d (%s): %.3f s, its source %.6f s\n", i, file.Path.c_str(),
                         item ? item->GetDuration() : -1.0, file.SourceFrames / 44100.0);
          }
        }
        std::vector<const TFileKind*> decoded;
        for (const TListFile& file : files) {
          const bool decode = std::find(decoded.begin(), decoded.end(), file.Kind) == decoded.end();
          if (file.Kind->Tolerance < 0 && !decode) continue;
          const audio::HSTREAM stream =
              audio::StreamCreateFile(file.Path.string(), 0, 0, audio::STREAM_DECODE | audio::SAMPLE_FLOAT);
          audio::ChannelInfo info{};
          if (!stream || !audio::ChannelGetInfo(stream, &info) || info.chans == 0) {
            std::fprintf(stderr, "%s does not open\n", file.Path.c_str());
            ++checkedFiles;
            continue;
          }
          const auto length = static_cast<int64_t>(audio::ChannelGetLength(stream, audio::POS_BYTE) / 4 / info.chans);
          if (file.Kind->Tolerance >= 0) {
            ++checkedFiles;
            if (std::llabs(length - file.SourceFrames) <= file.Kind->Tolerance) {
              ++exactFiles;
            } else {
              std::fprintf(stderr, "%s: %lld samples, its source %lld\n", file.Path.c_str(),
                           static_cast<long long>(length), static_cast<long long>(file.SourceFrames));
            }
          }
          if (decode) {
            decoded.push_back(file.Kind);
            ++decodedKinds;
            std::vector<float> buffer(65536);
            int64_t frames = 0;
            for (;;) {
              const audio::DWORD got =
                  audio::ChannelGetData(stream, buffer.data(), static_cast<audio::DWORD>(buffer.size() * 4));
              if (got == 0 || got == 0xFFFFFFFFu) break;
              frames += got / 4 / info.chans;
            }
            if (frames == length) {
              ++exactDecodes;
            } else {
              std::fprintf(stderr, "%s (%s): %lld samples stated, %lld decoded\n", file.Path.c_str(), file.Kind->Name,
                           static_cast<long long>(length), static_cast<long long>(frames));
            }
          }
          audio::StreamFree(stream);
        }
        std::printf("Lengths: %d of %d items as long as their source (to the millisecond items keep); %d of %d files "
                    "as long as their source (MP3 with a LAME header and FLAC to the sample, AAC in MP4 to the "
                    "millisecond its edit list keeps); %d of %d files, one of each kind, as long as a full decode\n",
                    exactItems, checkedItems, exactFiles, checkedFiles, exactDecodes, decodedKinds);
        if (exactItems != checkedItems || exactFiles != checkedFiles || exactDecodes != decodedKinds) status = 1;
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
        std::vector<double> wholeFirstByte;
        for (int i = 0; i < 9; ++i) {
          const auto start = SteadyClock::now();
          SteadyClock::time_point firstByte = start;
          bytes = Request(readSocket, "GET", "/playlist/0/content", {}, &firstByte).size();
          whole.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count());
          wholeFirstByte.push_back(std::chrono::duration<double, std::milli>(firstByte - start).count());
        }
        reading = false;
        locker.join();
        std::printf("Reads of the whole list (%zu bytes): median %.1f ms, worst %.1f ms to the last byte; median "
                    "%.1f ms, worst %.1f ms to the first; the list's lock taken "
                    "meanwhile %zu times: 99th percentile %.1f ms, worst %.1f ms of waiting\n",
                    bytes, Percentile(whole, 50), *std::max_element(whole.begin(), whole.end()),
                    Percentile(wholeFirstByte, 50), *std::max_element(wholeFirstByte.begin(), wholeFirstByte.end()),
                    playout.size(),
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
