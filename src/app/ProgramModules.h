/*
 * Registers the whole set of modules through one inline function, a flat list of calls that each
 * name the module types as template arguments. Control runs straight from top to bottom, with no
 * condition or setting, so each program that calls it gets the same modules in the same sequence.
 * The sequence of the calls counts here, not that of the includes, which differs from it. Position
 * settles only ties: a class of higher rank is preferred wherever its module stands.
 */
#pragma once
// The program's modules in their fixed order, shared by the program without
// windows and the one with them. The order decides which of two equally
// ranked classes of one interface the factory offers first.
#include "Instance/core/CoreModule.h"
#include "modules/AircheckRecorder/AircheckRecorderModule.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/BassAudio/MixdownModule.h"
#include "modules/Cartwall/CartwallModule.h"
#include "modules/DBAdvertising/DBAdvertisingModule.h"
#include "modules/DBReports/DBReportsModule.h"
#include "modules/DBClient/DBClientModule.h"
#include "modules/DBImporter/DBImporterModule.h"
#include "modules/DBServer/DBServerModule.h"
#include "modules/Encoder/AdvancedIcy.h"
#include "modules/DHD/DHDModule.h"
#include "modules/DMAX/DMAXModule.h"
#include "modules/Encoder/EncoderModule.h"
#include "modules/FileRecorder/FileRecorderModule.h"
#include "modules/HIDRemotes/HIDRemotesModule.h"
#include "modules/Hotkeys/HotkeysModule.h"
#include "modules/Joystick/JoystickModule.h"
#include "modules/LocalDB/LocalDBModule.h"
#include "modules/MIDI/MidiModule.h"
#include "modules/MiscDatabases/MiscDatabasesModule.h"
#include "modules/Nexus/NexusModule.h"
#include "modules/NowPlaying/NowPlayingModule.h"
#include "modules/PlaylistImportPro/PlaylistImportProModule.h"
#include "modules/Playout/PlayoutModule.h"
#include "modules/REST/RESTModule.h"
#include "modules/SAS/SASModule.h"
#include "modules/Sonifex/SonifexModule.h"
#include "modules/DRDesks/AirenceModule.h"
#include "modules/DRDesks/AirlabModule.h"
#include "modules/DRDesks/AirliteModule.h"
#include "modules/MambaNet/MambaNetModule.h"
#include "modules/Axia/AxiaModule.h"
#include "modules/LWCP/LWCPModule.h"
#include "modules/WheatNet/WheatstoneModule.h"
#include "modules/Scripting/ScriptingModule.h"
#include "modules/SerialRemotes/SerialRemotesModule.h"
#include "modules/ServerDB/ServerDBModule.h"
#include "modules/SilenceDetector/SilenceDetector.h"
#include "modules/StreamMonitor/StreamMonitor.h"
#include "modules/Auron/AuronModule.h"
#include "modules/EmberPlus/EmberPlusModule.h"
#include "modules/TCPRemote/NetworkSync.h"
#include "modules/TCPRemote/TCPRemoteModule.h"
#include "modules/VoiceTracking/VTModule.h"
#include "modules/AEQ/AEQModule.h"
#include "modules/ArtNet/ArtNetModule.h"
#include "modules/AxelTech/AxelTechModule.h"
#include "modules/StreamDeck/StreamDeckModule.h"
#include "modules/MatrixMixer/MatrixMixerModule.h"

namespace skarvel {

// Inline, so that several source files can include this header without defining the function
// twice. It keeps no record of having run: a second call would go through the whole list again.
inline void RegisterProgramModules() {
  // First in the list, so at equal rank the classes of this module come before those of all the
  // others.
  RegisterModule<TCoreModule>();
  RegisterModule<TBassAudioModule>();
  RegisterModule<TSilenceDetectorModule>();
  RegisterModule<TMixdownModule>();
  RegisterModule<TPlayoutModule>();
  // Two types in one call share one place in the list: no other module can be put between them,
  // and moving the line moves both.
  RegisterModule<TDHDModule, TDHDActionsModule>();
  RegisterModule<TCartwallModule>();
  RegisterModule<TEncoderModule>();
  // The music database right after the encoder: its classes come before
  // those of the modules below wherever two rank alike.
  RegisterModule<TLocalDBModule>();
  // For example, if a class registered here and one from TNexusDatabaseModule served the same
  // interface with equal rank, this one would be offered first, but one from TLocalDBModule would
  // still precede both.
  RegisterModule<TDBProModule>();
  RegisterModule<TYbridModule>();
  RegisterModule<TScriptingModule>();
  RegisterModule<TRESTModule, TRESTActionsModule>();
  RegisterModule<TTCPRemoteModule>();
  RegisterModule<TEmberPlusModule>();
  RegisterModule<TEmberPlusProviderModule>();
  RegisterModule<TAuronModule>();
  RegisterModule<TNetworkSyncModule>();
  RegisterModule<TMidiModule>();
  RegisterModule<TSerialRemotesModule>();
  RegisterModule<TDMAXModule>();
  RegisterModule<THIDRemotesModule>();
  RegisterModule<TJoystickModule>();
  RegisterModule<THotkeysModule>();
  RegisterModule<TAEQModule>();
  RegisterModule<TArtNetModule>();
  RegisterModule<TAxelTechModule>();
  RegisterModule<TStreamDeckModule>();
  RegisterModule<TMatrixMixerModule>();
  RegisterModule<TNowPlayingModule>();
  RegisterModule<TPlaylistImportProModule>();
  RegisterModule<TStreamMonitorModule>();
  RegisterModule<TAircheckRecorderModule>();
  RegisterModule<TFileRecorderModule, TFileRecorderActionsModule>();
  RegisterModule<TVTModule, TVTCartwallModule>();
  RegisterModule<TSASModule>();
  RegisterModule<TAirenceModule>();
  RegisterModule<TAirlabModule>();
  RegisterModule<TAirliteModule>();
  RegisterModule<TMambaNetModule>();
  RegisterModule<TSonifexModule>();
  RegisterModule<TAxiaModule>();
  RegisterModule<TWheatstoneModule>();
  RegisterModule<TLWCPModule>();
  RegisterModule<TMiscDatabasesModule>();
  // This and the next two are separate calls, unlike the pairs above, so each holds its own place
  // and can be moved alone.
  RegisterModule<TNexusModule>();
  RegisterModule<TNexusSyncModule>();
  RegisterModule<TNexusDatabaseModule>();
  RegisterModule<TDBAdvertisingModule>();
  RegisterModule<TDBReportsModule>();
  RegisterModule<TDBServerModule>();
  RegisterModule<TDBClientModule>();
  // Last, so its classes yield to those of every module above at equal rank. A module added after
  // this line leaves the existing ties as they are, while one inserted further up can win against
  // all those below it.
  RegisterModule<TDBImporterModule>();
}

}  // namespace skarvel
