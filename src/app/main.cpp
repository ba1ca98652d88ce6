// Skarvel's entry: registers the modules in their fixed order and runs the
// program. This list is the only place that names the modules.
#include <string>
#include <vector>

#include "Classes/core/SimpleCmdLine.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/Startup.h"
#include "modules/AircheckRecorder/AircheckRecorderModule.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/Cartwall/CartwallModule.h"
#include "modules/DBAdvertising/DBAdvertisingModule.h"
#include "modules/DBReports/DBReportsModule.h"
#include "modules/Encoder/AdvancedIcy.h"
#include "modules/Encoder/EncoderModule.h"
#include "modules/FileRecorder/FileRecorderModule.h"
#include "modules/LocalDB/LocalDBModule.h"
#include "modules/NowPlaying/NowPlayingModule.h"
#include "modules/Playout/PlayoutModule.h"
#include "modules/REST/RESTModule.h"
#include "modules/Scripting/ScriptingModule.h"
#include "modules/SilenceDetector/SilenceDetector.h"
#include "modules/StreamMonitor/StreamMonitor.h"

int main(int argc, char** argv) {
  using namespace skarvel;
  TSimpleCmdLineParser::SetProcessArguments(std::vector<std::string>(argv, argv + argc));
  RegisterModule<TCoreModule>();
  RegisterModule<TBassAudioModule>();
  RegisterModule<TSilenceDetectorModule>();
  RegisterModule<TPlayoutModule>();
  RegisterModule<TCartwallModule>();
  RegisterModule<TEncoderModule>();
  RegisterModule<TYbridModule>();
  RegisterModule<TScriptingModule>();
  RegisterModule<TRESTModule, TRESTActionsModule>();
  RegisterModule<TNowPlayingModule>();
  RegisterModule<TStreamMonitorModule>();
  RegisterModule<TAircheckRecorderModule>();
  RegisterModule<TFileRecorderModule, TFileRecorderActionsModule>();
  RegisterModule<TLocalDBModule>();
  RegisterModule<TDBAdvertisingModule>();
  RegisterModule<TDBReportsModule>();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return RunProgram(arguments);
}
