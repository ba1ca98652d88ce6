// Skarvel's entry: registers the modules in their fixed order and runs the
// program. This list is the only place that names the modules.
#include <string>
#include <vector>

#include "Classes/core/SimpleCmdLine.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/Startup.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/Cartwall/CartwallModule.h"
#include "modules/DMAX/DMAXModule.h"
#include "modules/HIDRemotes/HIDRemotesModule.h"
#include "modules/Hotkeys/HotkeysModule.h"
#include "modules/Joystick/JoystickModule.h"
#include "modules/MIDI/MidiModule.h"
#include "modules/Playout/PlayoutModule.h"
#include "modules/SerialRemotes/SerialRemotesModule.h"
#include "modules/SilenceDetector/SilenceDetector.h"
#include "modules/TCPRemote/NetworkSync.h"
#include "modules/TCPRemote/TCPRemoteModule.h"

int main(int argc, char** argv) {
  using namespace skarvel;
  TSimpleCmdLineParser::SetProcessArguments(std::vector<std::string>(argv, argv + argc));
  RegisterModule<TCoreModule>();
  RegisterModule<TBassAudioModule>();
  RegisterModule<TSilenceDetectorModule>();
  RegisterModule<TPlayoutModule>();
  RegisterModule<TCartwallModule>();
  RegisterModule<TTCPRemoteModule>();
  RegisterModule<TNetworkSyncModule>();
  RegisterModule<TMidiModule>();
  RegisterModule<TSerialRemotesModule>();
  RegisterModule<TDMAXModule>();
  RegisterModule<THIDRemotesModule>();
  RegisterModule<TJoystickModule>();
  RegisterModule<THotkeysModule>();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  return RunProgram(arguments);
}
