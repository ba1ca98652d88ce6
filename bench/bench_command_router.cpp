// What matching a command costs the caller: the command router resolves each
// command once against the vocabulary of a large playout (32 playlists of 8
// players, a 32 x 32 cartwall, the encoder and the instance's verbs), and its
// owner gets the verb's arguments already taken apart.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Classes/interfaces/InstanceServices.h"
#include "Instance/services/RemoteController.h"
#include "modules/Cartwall/CartwallControl.h"
#include "modules/Encoder/StreamingEncoder.h"
#include "modules/Playout/OrdinaryPlayerControl.h"
#include "modules/Playout/PlaybackControl.h"

#include "BenchInstance.h"

using namespace skarvel;

namespace {

class TRouterBench {
public:
  TRouterBench() : fRouter(CreateInstanceObject<TRemoteController>(fInstance, true)) {
    fSets.push_back(fRouter->RegisterCommands(TPlaybackControl::AllPlayersCommandSet()));
    for (int p = 0; p < 32; ++p) {
      fSets.push_back(fRouter->RegisterCommands(TPlaybackControl::CommandSet(p, 8)));
      for (int n = 0; n < 8; ++n) fSets.push_back(fRouter->RegisterCommands(TPlayerControl::CommandSet(PlayerCommandID(p, n))));
    }
    fSets.push_back(fRouter->RegisterCommands(TCartwallControl::CommandSet(32 * 32)));
    fSets.push_back(fRouter->RegisterCommands(TBassStreamingEncoder::CommandSet()));
  }
  TRemoteController& Router() { return *fRouter; }

private:
  bench::TBenchInstance fInstance;
  std::shared_ptr<TRemoteController> fRouter;
  std::vector<ICommandSetRegistrationPtr> fSets;
};

void BM_ResolveCommand(benchmark::State& state) {
  static const char* const kCommands[] = {
      "PLAYER 17-3 START",        "AUTOMATION 32 NEXT",          "PLAYLIST 5 LOAD /srv/lists/morning show.skp",
      "CARTWALL 1000 VOLUME 50%", "PLAYER 1-2 OPTION AutoLoad ON", "PLAYER 9-8 VOLUME 1/2/dB/-40/10",
      "ENCODER INPUT MIC ON/OFF", "FOO BAR",
  };
  TRouterBench bench;
  const std::string command = kCommands[state.range(0)];
  for (auto _ : state) benchmark::DoNotOptimize(bench.Router().Resolve(command));
  state.SetLabel(command);
}
BENCHMARK(BM_ResolveCommand)->DenseRange(0, 7);

}  // namespace

BENCHMARK_MAIN();
