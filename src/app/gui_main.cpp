// Skarvel with its windows: the modules of the program and the GUI's core
// module, which adds the "config" run mode. Started without "-mode" it runs
// the playout in its main window (headless when there is no display).
#include <string>
#include <vector>

#include "Classes/core/SimpleCmdLine.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/DB/DBManagerRunMode.h"
#include "Instance/core/Startup.h"
#include "app/ProgramModules.h"
#include "GUI/Main/SkinEditor.h"
#include "modules/AEQ/GUI/AEQVirtualGPIORemoteConfigForm.h"
#include "modules/ArtNet/GUI/ArtNetDMXRemoteConfigForm.h"
#include "modules/AxelTech/GUI/OxygenRemoteConfigForm.h"
#include "modules/MatrixMixer/GUI/MatrixMixerMainForm.h"
#include "modules/NowPlaying/GUI/NowPlayingConfigForms.h"
#include "modules/BassAudio/GUI/BassAudioGUIModule.h"
#include "modules/DBAdvertising/GUI/AdvertisingDBTemplateItemConfigForm.h"
#include "modules/DBReports/GUI/DBReportsGUIModule.h"
#include "modules/DBImporter/GUI/DBImporterGUIModule.h"
#include "modules/DBServer/GUI/DBServerUserConfigForm.h"
#include "modules/AircheckRecorder/GUI/AircheckRecorderGUIModule.h"
#include "modules/DHD/GUI/DHDGUIModule.h"
#include "modules/DMAX/GUI/DMAXRemoteConfigForm.h"
#include "modules/DRDesks/GUI/AirlabRemoteConfigForm.h"
#include "modules/MambaNet/GUI/MambaNetRemoteConfigForm.h"
#include "modules/Axia/GUI/AxiaConfigForms.h"
#include "modules/LWCP/GUI/VXLWCPRemoteConfigForm.h"
#include "modules/WheatNet/GUI/WheatNetRemoteConfigForms.h"
#include "modules/Sonifex/GUI/SonifexS0RemoteConfigForm.h"
#include "modules/FileRecorder/GUI/FileRecorderGUIModule.h"
#include "modules/Encoder/GUI/EncoderGUIModule.h"
#include "modules/Cartwall/GUI/CartwallGUIModule.h"
#include "modules/Playout/GUI/PlayoutWindowRunMode.h"
#include "modules/Hotkeys/GUI/LocalHotkeyRemote.h"
#include "modules/HIDRemotes/GUI/HIDRemoteConfigForms.h"
#include "modules/Joystick/GUI/JoystickRemoteConfigForm.h"
#include "modules/StreamDeck/GUI/StreamDeckRemoteConfigForm.h"
#include "modules/MIDI/GUI/MidiConfigForms.h"
#include "modules/MiscDatabases/GUI/MiscDatabasesGUIModule.h"
#include "modules/Nexus/GUI/NexusGUIModule.h"
#include "modules/REST/GUI/RESTRemoteConfigForm.h"
#include "modules/EmberPlus/GUI/EmberPlusConfigForms.h"
#include "modules/SAS/GUI/SASConfigForms.h"
#include "modules/SerialRemotes/GUI/ComPortRemoteConfigForm.h"
#include "modules/TCPRemote/GUI/TCPRemoteConfigForms.h"
#include "modules/StreamMonitor/GUI/StreamMonitorGUIModule.h"
#include "modules/VoiceTracking/GUI/VTGUIModule.h"
#include "modules/VoiceTracking/GUI/VTWindowRunMode.h"

// Hands the process arguments to the command line parser, registers the modules in a fixed order
// and leaves the rest to RunProgram, whose result is the exit code. The registration order carries
// meaning: the modules whose windows must win a run mode come first, then the list shared with the
// console program, then the modules with configuration dialogs and further windows. A new module
// therefore has to be put in the right group, and before the call of RunProgram at the end.
int main(int argc, char** argv) {
  using namespace skarvel;
  // This copy keeps element 0, the program name, which the list built for RunProgram below leaves
  // out. Started as "skarvel-gui -mode config", this vector has three elements and the other one
  // two.
  TSimpleCmdLineParser::SetProcessArguments(std::vector<std::string>(argv, argv + argc));
  // Run modes with a window of their own come first: a mode's first window wins.
  RegisterModule<TDBServerGUIModule>();
  RegisterModule<TDBImporterGUIModule>();
  RegisterModule<TDBManagerGUIModule>();
  RegisterModule<TPlayoutGUIModule>();
  RegisterModule<TNexusGUIModule>();
  RegisterModule<TVTWindowRunModeModule>();
  // The console program registers this same list and nothing else. Here it has to stay below the
  // six modules above: placed before them, a window it brings for one of their run modes would be
  // the first and so would win.
  RegisterProgramModules();
  RegisterModule<TLayoutSkinModule>();
  RegisterModule<TCoreGUIModule>();
  RegisterModule<THotkeysGUIModule>();
  RegisterModule<TBassAudioGUIModule>();
  RegisterModule<TDBAdvertisingGUIModule>();
  RegisterModule<TDBReportsGUIModule>();
  RegisterModule<TMiscDatabasesGUIModule>();
  RegisterModule<TSASGUIModule>();
  RegisterModule<TDHDGUIModule>();
  RegisterModule<TCartwallGUIModule>();
  RegisterModule<TEmberPlusGUIModule>();
  RegisterModule<TMidiGUIModule>();
  RegisterModule<TRESTGUIModule>();
  RegisterModule<TTCPRemoteGUIModule>();
  RegisterModule<TSerialRemotesGUIModule>();
  RegisterModule<TDMAXGUIModule>();
  RegisterModule<TDRDesksGUIModule>();
  RegisterModule<TMambaNetGUIModule>();
  RegisterModule<TAxiaGUIModule>();
  RegisterModule<TWheatstoneGUIModule>();
  RegisterModule<TLWCPGUIModule>();
  RegisterModule<TSonifexGUIModule>();
  RegisterModule<TAEQGUIModule>();
  RegisterModule<TArtNetGUIModule>();
  RegisterModule<TAxelTechGUIModule>();
  RegisterModule<TMatrixMixerGUIModule>();
  RegisterModule<TNowPlayingGUIModule>();
  RegisterModule<TEncoderGUIModule>();
  RegisterModule<TAircheckRecorderGUIModule>();
  RegisterModule<TFileRecorderGUIModule>();
  RegisterModule<TVTGUIModule>();
  RegisterModule<TStreamMonitorGUIModule>();
  RegisterModule<THIDRemotesGUIModule>();
  RegisterModule<TJoystickGUIModule>();
  RegisterModule<TStreamDeckGUIModule>();
  // The range starts behind the program name, so it needs argc to be at least 1. With argc 1 both
  // ends meet and the list is empty, which is a start without "-mode".
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // The second and third values stay empty because this program has the windows itself. The
  // console program fills them with "skarvel-gui" and the modes "config" and "db", to send such a
  // start over here.
  return RunProgram(arguments, {"skarvel-gui", "", {}});
}
