// Command-to-sound over REST on the no-sound output with the real clock:
// from sending "POST /execute" with a cart player start on a kept-alive
// connection to the first non-silent sample the output renders, over 100
// starts. The recording is polled every 0.2 ms. Prints the median and the
// 99th percentile next to the goal: one output period plus 5 ms.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Classes/interfaces/FactoryInterface.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/Cartwall/CartwallModule.h"
#include "modules/Playout/PlayoutModule.h"
#include "modules/REST/RESTModule.h"
#include "modules/REST/RESTRemote.h"
#include "platform/audio/AudioLibrary.h"
#include "platform/audio/SimDriver.h"

using namespace skarvel;
using SteadyClock = std::chrono::steady_clock;

namespace {

// One request on the kept-alive connection; false when the answer is not 200.
bool PostCommand(int iSocket, const std::string& iCommand) {
  // Only spaces are form-encoded, so a command may hold no other reserved characters. "CARTWALL 1
  // START" becomes "command=CARTWALL+1+START", sent with Content-Length 24.
  std::string body = "command=" + iCommand;
  for (char& c : body)
    if (c == ' ') c = '+';
  std::string request = "POST /execute HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  if (::send(iSocket, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) return false;
  std::string answer;
  char buffer[4096];
  // TCP may deliver the answer in pieces, so reading goes on until both the end of the headers and
  // the "ok" in quotes have arrived. Taking the answer off the socket here keeps it from being
  // read as the reply to the next request.
  while (answer.find("\r\n\r\n") == std::string::npos || answer.find("\"ok\"") == std::string::npos) {
    ssize_t n = ::recv(iSocket, buffer, sizeof(buffer), 0);
    if (n <= 0) return false;
    answer.append(buffer, static_cast<size_t>(n));
  }
  // Searching backwards from position 0 can only match at the very start, which makes this a
  // prefix test.
  return answer.rfind("HTTP/1.1 200", 0) == 0;
}

}  // namespace

// Returns 1 when the setup or a request fails or no start is heard at all. Missing the latency
// goal is only visible in the printed line and still returns 0.
int main() {
  const auto root = std::filesystem::temp_directory_path() / "skarvel-restlatency";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "config");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // instance starts.
  std::ofstream(root / "config" / "bass.ini") << "[NoAudio]\nClockSource=BassDevice0\n";
  const auto tone = (root / "tone.wav").string();
  // The sine peaks at about half of full scale, so it passes the 1e-4 threshold used below within
  // its first few samples.
  if (std::system(("sox -n -r 48000 -c 2 '" + tone + "' synth 5 sine 1000 gain -6 >/dev/null 2>&1").c_str()) != 0) {
    std::fprintf(stderr, "sox could not make the cart\n");
    return 1;
  }
  int status = 0;
  {
    TModuleClassListScope modules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                   MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                   MakeModuleClass<TRESTModule>(), MakeModuleClass<TRESTActionsModule>()}};
    TInstanceSettings settings;
    settings.RootFolder = root.string();
    auto instance = std::make_shared<TInstanceData>(settings);
    instance->Initialize();
    {
      // The objects that work with the instance live in this inner block, so these references are
      // gone before Finalize runs.
      ICartwallControlPtr cartwall = CreateCartwallControl(*instance);
      auto item = CreateInstanceObject<TFilePlaylistItem>(*instance);
      item->SetFilename(tone);
      IPlaylistPtr items = instance->GetFactory().CreatePlaylist();
      items->Add(item);
      cartwall->AddPlaylistItems(items);
      ICartPlayerControlPtr player = cartwall->GetActivePage()->GetPlayerControl(0);
      auto remote = CreateInstanceObject<TRESTRemote>(*instance);
      // Port 0 lets the system pick a free port, which is why the address below asks GetBoundPort.
      remote->fPort = 0;
      // PostCommand sends no credentials.
      remote->fLoopbackWithoutLogin = true;
      remote->SetActive(true);
      auto bass = GetBassAudioModule(*instance);
      audio::AudioCapture capture(bass->GetNoAudioMixer()->GetHandle());
      // Waits at most 500 times 10 ms, 5 seconds, for the cart to become ready. A timeout is
      // noticed by the state check before the measurement.
      for (int wait = 0; wait < 500 && player->GetState() != psStopped; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      int socket = ::socket(AF_INET, SOCK_STREAM, 0);
      // Switches off Nagle's algorithm, which could hold back small packets and add its delay to
      // the measured time.
      int one = 1;
      ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<uint16_t>(remote->GetBoundPort()));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (player->GetState() != psStopped || !remote->GetActive() ||
          ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        std::fprintf(stderr, "the cart or the REST remote did not start\n");
        status = 1;
      }
      std::vector<double> latencies;
      for (int start = 0; status == 0 && start < 100; ++start) {
        // Drops what was recorded so far, so that the end of the previous start is not taken for
        // this one.
        capture.Take();
        // The clock starts before sending and polling begins after the answer, so a latency is
        // never shorter than the request's round trip.
        const auto begin = SteadyClock::now();
        if (!PostCommand(socket, "CARTWALL 1 START")) {
          std::fprintf(stderr, "the request failed\n");
          status = 1;
          break;
        }
        bool heard = false;
        // A start not heard within a second adds no latency, and the printed count is lower by
        // one.
        while (!heard && SteadyClock::now() - begin < std::chrono::seconds(1)) {
          for (float sample : capture.Take())
            if (std::fabs(sample) > 1e-4f) {
              heard = true;
              break;
            }
          if (!heard) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        if (heard) latencies.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - begin).count());
        player->Stop();
        // Gives the output time to fall silent before the next round empties the recording.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      }
      ::close(socket);
      if (!latencies.empty()) {
        std::sort(latencies.begin(), latencies.end());
        // For an even count this is the upper of the two middle values: 100 latencies give index
        // 50, the 51st smallest.
        const double median = latencies[latencies.size() / 2];
        const double p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
        // In milliseconds: an update period of 10 would give a goal of 15.
        const double goal = audio::GetConfig(audio::CONFIG_UPDATEPERIOD) + 5.0;
        std::printf("REST command-to-sound over %zu starts: median %.2f ms, 99th percentile %.2f ms "
                    "(goal: at most %.2f ms)\n",
                    latencies.size(), median, p99, goal);
      } else if (status == 0) {
        std::fprintf(stderr, "no start was heard\n");
        status = 1;
      }
      remote->SetActive(false);
      cartwall->StopAllPlayers();
    }
    instance->Finalize();
  }
  // Runs after the block above has ended, when the instance no longer uses the folder.
  std::filesystem::remove_all(root);
  return status;
}
