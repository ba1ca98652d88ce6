// Skarvel with its windows: the modules of the program and the GUI's core
// module, which adds the "config" run mode. Started without "-mode" it runs
// the playout like the program without windows.
#include <string>
#include <vector>

#include "Classes/core/SimpleCmdLine.h"
#include "GUI/Config/ConfigRunMode.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/Startup.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/Cartwall/CartwallModule.h"
#include "modules/Playout/PlayoutModule.h"
#include "modules/SilenceDetector/SilenceDetector.h"

int main(int argc, char** argv) {
  using namespace skarvel;
  TSimpleCmdLineParser::SetProcessArguments(std::vector<std::string>(argv, argv + argc));
  RegisterModule<TCoreModule>();
  RegisterModule<TBassAudioModule>();
  RegisterModule<TSilenceDetectorModule>();
  RegisterModule<TPlayoutModule>();
  RegisterModule<TCartwallModule>();
  RegisterModule<TCoreGUIModule>();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return RunProgram(arguments);
}
