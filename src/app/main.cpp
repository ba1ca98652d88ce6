// Skarvel's entry: registers the modules in their fixed order and runs the
// program. This list is the only place that names the modules.
#include <string>
#include <vector>

#include "Classes/core/SimpleCmdLine.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/Startup.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/Cartwall/CartwallModule.h"
#include "modules/DBServer/DBServerModule.h"
#include "modules/Playout/PlayoutModule.h"
#include "modules/REST/RESTModule.h"
#include "modules/SilenceDetector/SilenceDetector.h"

int main(int argc, char** argv) {
  using namespace skarvel;
  TSimpleCmdLineParser::SetProcessArguments(std::vector<std::string>(argv, argv + argc));
  RegisterModule<TCoreModule>();
  RegisterModule<TBassAudioModule>();
  RegisterModule<TSilenceDetectorModule>();
  RegisterModule<TPlayoutModule>();
  RegisterModule<TCartwallModule>();
  RegisterModule<TRESTModule, TRESTActionsModule>();
  RegisterModule<TDBServerModule>();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return RunProgram(arguments);
}
