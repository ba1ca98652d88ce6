// The script API binds: every method that an import unit declares is either
// callable (a script calls it on a live object of the headless instance and
// reaches the system's operation) or listed as not callable with its reason,
// and a script's call of such a method is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <tuple>
#include <fstream>
#include <map>
#include <future>
#include <set>
#include <thread>

#include "Classes/interfaces/AlbumArtService.h"
#include "DB/Database.h"
#include "support/DatabaseTreeDoubles.h"
#include "DB/SQLDatabaseDoubles.h"
#include "Playlist/MetaCueDataItem.h"
#include "Instance/files/FileData.h"
#include "Instance/services/AudioRouting.h"
#include "Playlist/ActionsCueDataItem.h"
#include "Playlist/CueData.h"
#include "Playlist/EOFWarningCueDataItem.h"
#include "Playlist/Envelope.h"
#include "Playlist/NextItemPrerollCueDataItem.h"
#include "modules/BassAudio/DSP/BuiltinEffects.h"
#include "modules/BassAudio/DSP/DSPPluginList.h"
#include "modules/BassAudio/PeakAnalyzer.h"
#include "modules/TCPRemote/TCPCommandRemotes.h"
#include "Classes/interfaces/LoggerInterfaces.h"
#include "Instance/actions/ActionCommands.h"
#include "Instance/remotes/BaseRemote.h"
#include "Instance/services/RemoteInterfaces.h"
#include "Playlist/StandardAttributes.h"
#include "Sql/SimpleSQLInterface.h"
#include "Instance/PseudoTerminal.h"
#include "Instance/services/EventList.h"
#include "Instance/services/Logger.h"
#include "Instance/services/ScheduledEvent.h"
#include "Playlist/FileItemCreation.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "Playlist/engine/MixdownInterfaces.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/SerializableObject.h"
#include "Instance/services/SerialPorts.h"
#include "Instance/services/SystemLog.h"
#include "Instance/services/SystemLogOutputs.h"
#include "Playlist/RecycleBin.h"
#include "Classes/objects/UpdateObject.h"
#include "Classes/objects/GeneralTools.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "Playlist/engine/FileEncoderInterfaces.h"
#include "Playlist/ImportSettings.h"
#include "modules/Cartwall/CartwallItems.h"
#include "Classes/objects/DummyObject.h"
#include "Playlist/AdRegionContainerPlaylistItem.h"
#include "Playlist/AutoFileContainerPlaylistItem.h"
#include "Playlist/EmbeddedPlaylistPlaylistItem.h"
#include "Playlist/ErrorPlaylistItem.h"
#include "Playlist/FiniteLiveFeedPlaylistItem.h"
#include "Playlist/InfiniteSilencePlaylistItem.h"
#include "Playlist/MultiTrackContainerPlaylistItem.h"
#include "Playlist/ContainerPlaylistItem.h"
#include "Playlist/NewsContainerPlaylistItem.h"
#include "Playlist/SilencePlaylistItem.h"
#include "Playlist/StreamPlaylistItem.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "MixerTestSupport.h"
#include "ObjectModelTestSupport.h"
#include "ScriptApiTestSupport.h"
#include "ScriptingTestSupport.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "modules/Playout/PlaylistContent.h"
#include "modules/Playout/SourceControl.h"
#include "modules/REST/RESTLogInterface.h"
#include "modules/SerialRemotes/SerialRemote.h"
#include "modules/Playout/PlaybackControl.h"
#include "modules/REST/RESTClient.h"
#include "modules/Scripting/ScriptApi.h"
#include "modules/Scripting/ScriptHost.h"
#include "platform/script/Engine.h"
#include "support/AlbumArtDoubles.h"
#include "support/RecordingProgress.h"

namespace skarvel::test {
namespace {

// A remote action that only looks up its remote, which raises where there is none.
class TNoRemoteAction final : public TBaseRemoteAction {
  SKARVEL_CLASS(TNoRemoteAction, TBaseRemoteAction)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TestNoRemote"); }
  using TBaseRemoteAction::TBaseRemoteAction;
  void DoExecute(int, int) override { FindRemote<IRemote>(); }
};

class ScriptApiTest : public ScriptingFixture {
protected:
  // a serial port on a pseudo-terminal and a sound server's mixer, for the objects behind them
  TPseudoTerminal fLine;
  TMixerTestDevice fMixer;
  void Configure() override {
    ScriptingFixture::Configure();
    WriteConfig("serial", "[COM7]\nDevice=" + fLine.SlaveName() + "\n");
  }
  // A folder of short tones under the names given, in that order rising in pitch.
  std::string SineFolder(const std::string& iName, const std::vector<std::string>& iFiles) {
    const auto folder = fRoot / iName;
    std::filesystem::create_directories(folder);
    int frequency = 300;
    for (const auto& file : iFiles)
      std::filesystem::copy_file(SineFile(frequency += 100, 0.5), folder / file, std::filesystem::copy_options::overwrite_existing);
    return folder.string();
  }
  // The item kinds a script reaches by a function that makes one by its class.
  static const std::map<std::string, std::string>& LiveKindClasses() {
    static const std::map<std::string, std::string> classes = {
        {"ILiveFeedPlaylistItem", "LiveFeed"}, {"IFiniteLiveFeedPlaylistItem", "LiveFeed"}, {"IInfiniteLiveFeedPlaylistItem", "InfiniteLiveFeed"},
        {"IContainerLikePlaylistItem", "EmbeddedPlaylist"}, {"IEmbeddedPlaylistPlaylistItem", "EmbeddedPlaylist"},
        {"IAutoHookContainerMarkerPlaylistItem", "AutoHookContainerMarker"}, {"IMultiTrackContainerPlaylistItem", "MultiTrackContainer"},
        {"IErrorPlaylistItem", "Error"}, {"IInfiniteSilencePlaylistItem", "InfiniteSilence"}, {"IAddablePlaylistItem", "InfiniteSilence"}};
    return classes;
  }
  // A script expression that gives a live object of the interface.
  static std::string LiveObject(const std::string& iInterface) {
    // the object model's plumbing and the playlist storage classes (OfferObjectModelObjects)
    static const std::map<std::string, std::string> plumbing = {
        {"IObjectsChangeMessagePayload", "LivePayload"}, {"IPersistent", "LivePersistent"}, {"IMutex", "LiveMutex"},
        {"IBaseConfigObject", "LiveExtImporter"}, {"IBaseListEnumerator", "LiveList.GetEnumerator"},
        {"IWritableFileData", "LiveWritableData"}, {"IStream", "LiveStream"}, {"IIncompleteStream", "LiveStream"},
        {"IWritableStream", "LiveWritableStream"}, {"IDummyAction", "LiveDummyAction"}, {"IFilePlaylistItemClass", "LiveFileItemClass"},
        {"IFileStorage", "LiveImporter"}, {"IPlaylistStorage", "LiveImporter"}, {"IPlaylistImporter", "LiveImporter"},
        {"IPlaylistExporter", "LiveExporter"}, {"IFileStorageClass", "LiveStorageClass"}, {"IExtPlaylistImporter", "LiveExtImporter"}};
    if (auto p = plumbing.find(iInterface); p != plumbing.end()) return p->second;
    if (iInterface == "IPlaylistItem") return "TheItem";
    // the kinds without a creator of their own, made by their class; the automatic file container lists a folder of sine files
    if (LiveKindClasses().count(iInterface) || iInterface == "IAutoFileContainerPlaylistItem" ||
        iInterface == "ISinglePlaylistAggregatedPlaylistItem" || iInterface == "IPlaylistItemMetadata")
      return "Live_" + iInterface;
    // the metadata's persistent part is no value tree
    if (iInterface == "IPersistentPlaylistItemMetadata") return "Live_IPlaylistItemMetadata";
    // kinds the system does not make: a stand-in, whose every method is refused anyway
    if (iInterface == "IInlineFilePlaylistItem" || iInterface == "IPlaylistFilePlaylistItem" || iInterface == "IStubPlaylistItem")
      return "Stand_" + iInterface;
    // the databases' tree and search, cue data, envelopes, DSP plug-ins, devices and routing
    static const std::map<std::string, std::string> audio = {
        {"IDatabaseTree", "LiveTree"}, {"IDatabaseSearchHandler", "LiveSearch"}, {"ICueDataItem", "LiveTrackMarker"},
        {"IAddableCueDataItem", "LiveTrackMarker"}, {"ITrackCueDataItem", "LiveTrackMarker"},
        {"IActionsCueDataItem", "LiveActionsMarker"}, {"IEOFWarningCueDataItem", "LiveEOFMarker"},
        {"INextItemPrerollCueDataItem", "LivePrerollMarker"}, {"ICueDataEnumerator", "LiveCueData.GetEnumerator"},
        {"ICueData", "LiveCueData"}, {"IEnvelopePoint", "LiveEnvelope.GetItem(0)"}, {"IEnvelope", "LiveEnvelope"},
        {"IStreamDSPPlugin", "LiveDSP"}, {"IFileDSPPlugin", "LiveDSP"}, {"IFileDSPPluginList", "LiveDSPList"},
        {"IAudioDevice", "LiveDevice"}, {"IAudioRouting", "LiveRouting"}};
    if (auto live = audio.find(iInterface); live != audio.end()) return live->second;
    // audio sources, their meters, the signals they play, the DSP chains
    static const std::map<std::string, std::string> sources = {
        {"IAudioSource", "LiveSource"}, {"IMultiAudioSource", "LiveMultiSource"}, {"ILevelInfo", "LiveSource.GetLevelInfo"},
        {"IStreamData", "LiveStreamData"}, {"IDSPPlugin", "LiveDSP"}, {"IDSPPluginList", "LiveDSPList"},
        {"IStreamDSPPluginList", "LiveDevice.GetDSPPlugins"}, {"IMetaCueDataItem", "LiveMetaMarker"},
        {"IDatabaseInlineLoader", "LiveInlineLoader"}, {"ISQLDatabase", "LiveSQLDatabase"}};
    if (auto live = sources.find(iInterface); live != sources.end()) return live->second;
    // the device lists, their devices, a sink, a recording, routings of the test's own and the mixdown engine
    static const std::map<std::string, std::string> devices = {
        {"IAudioDeviceList", "Instance.GetPlaybackDevices"}, {"IPlaybackDeviceList", "Instance.GetPlaybackDevices"},
        {"IRecordDeviceList", "Instance.GetRecordDevices"}, {"IPlaybackDevice", "Instance.GetPlaybackDevices.GetNoAudioDevice"},
        {"IRecordDevice", "Instance.GetRecordDevices.GetItem(0)"}, {"IAudioSink", "Instance.GetPlaybackDevices.GetNoAudioDevice.Open"},
        {"IFileDataRecorder", "LiveRecorder"}, {"IPlaybackAudioRouting", "LivePlaybackRouting"},
        {"IRecordAudioRouting", "LiveRecordRouting"}, {"IMixdownEngine", "LiveMixdown"}, {"IMixdownEngine2", "LiveMixdown"}};
    if (auto live = devices.find(iInterface); live != devices.end()) return live->second;
    if (iInterface == "IFilePlaylistItem") return "LiveFile";
    // the playlists: an enumerator of the script's playlist, a multi-playlist, the metadata a multi-playlist and a playback control keep
    if (iInterface == "IPlaylistEnumerator") return "CurrentPlaylist.GetEnumerator";
    if (iInterface == "IMultiPlaylist") return "Factory.CreateMultiPlaylist";
    if (iInterface == "IMultiPlaylistItemMetadata" || iInterface == "IPlaybackControlItemMetadata") return "Live_" + iInterface;
    if (iInterface == "IEventListItem") return "Factory.CreateEventListItem";
    if (iInterface == "IModuleList") return "Instance.GetModules";
    if (iInterface == "IDatabaseList") return "Instance.GetDatabases";
    if (iInterface == "ISystemLog") return "Instance.GetSystemLog";
    if (iInterface == "IItemLookup") return "LiveLookup";
    if (iInterface == "IBaseList") return "LiveList";
    if (iInterface == "IRecycleBinPlaylist") return "Instance.GetRecycleBin";
    if (iInterface == "IEventList") return "Factory.CreateEventList";
    if (iInterface == "IFileData") return "LiveFileData";
    if (iInterface == "IPlaylistVersionInfo" || iInterface == "ISerializable") return "LiveVersion";
    if (iInterface == "IPlaylist" || iInterface == "IUpdateObject") return "CurrentPlaylist";
    if (iInterface == "IPlaybackControl") return "Playlist(0)";
    if (iInterface == "IPlayoutEngine") return "PlayoutEngine";
    // the playout's players and where its content came from
    if (iInterface == "IPlayerControl" || iInterface == "IPlaylistPlayerControl") return "Playlist(0).GetPlayer(0)";
    if (iInterface == "IPlaylistContentInfo") return "Playlist(0).GetContentInfo";
    if (iInterface == "IPlaylistContentProvider" || iInterface == "IUntitledPlaylistContentProvider") return "LiveUntitled";
    if (iInterface == "IFilePlaylistContentProvider") return "LiveFileProvider";
    // a source control, a database hour, a serial remote and the outputs' bases (one of each made by the test)
    static const std::map<std::string, std::string> controls = {
        {"ISourceControl", "LiveSourceControl"}, {"IDatabasePlaylistContentProvider", "LiveHourProvider"},
        {"IRemote", "LiveSerialRemote"}, {"IBaseComPortRemote", "LiveSerialRemote"}, {"IRemoteList", "Instance.GetRemoteController"},
        {"ILogInterface", "LiveLogOutput"}, {"ISystemLogInterface", "LiveSystemLogOutput"}};
    if (auto live = controls.find(iInterface); live != controls.end()) return live->second;
    // the instance's services: analysis, modules, files, message runs, runnables and the playout module
    static const std::map<std::string, std::string> services = {
        {"IAutoCueEngine", "LiveAutoCue"}, {"ILoudnessAnalyzer", "LiveLoudness"}, {"IModule", "LiveModule"},
        {"IFileManager", "Instance.GetFileManager"}, {"INotifiedMessageReceiver", "LiveReceiver"},
        {"ILogicEngine", "Instance.GetLogicEngine"}, {"INotifyItemStarted", "LiveItemStarted"}, {"IRunnable", "LiveRunnable"},
        {"IPlayoutModule", "LivePlayoutModule"}};
    if (auto service = services.find(iInterface); service != services.end()) return service->second;
    if (iInterface == "IDebugObject") return "LiveDebugObject";
    if (iInterface == "ICartwallModule") return "LiveCartwallModule";
    if (iInterface == "IOverlayAutoMixRule") return "LiveOverlayRule";
    // kinds there for casts only: no methods to call, the object shows the cast holds
    if (iInterface == "IHiddenModule" || iInterface == "IDummyObject" || iInterface == "IWebSocketRemote" || iInterface == "IRampOverlayAutoMixRule")
      return "Live_" + iInterface;
    if (iInterface == "IInstanceData") return "Instance";
    if (iInterface == "IFactory") return "Factory";
    if (iInterface == "IRemoteController") return "Instance.GetRemoteController";
    if (iInterface == "ICartwallItem" || iInterface == "IAudioCartwallItem") return "LiveCart";
    // the file encoder with its settings, the schedule import's settings, a slot's triggers and the page file item
    static const std::map<std::string, std::string> encoders = {
        {"IFileEncoderSettings", "LiveEncoderSettings"}, {"IFileEncoder", "LiveFileEncoder"},
        {"IPlaylistImportSettings", "LiveImportSettings"}, {"ICartwallTrigger", "LiveCart.GetTriggers.GetItem(0)"},
        {"ICartwallTriggerList", "LiveCart.GetTriggers"}, {"ICartwallPagePlaylistItem", "LivePageItem"}};
    if (auto live = encoders.find(iInterface); live != encoders.end()) return live->second;
    if (iInterface == "IStrings") return "LiveStrings";
    if (iInterface == "IStringsEnumerator") return "LiveStrings.GetEnumerator";
    if (iInterface == "IRESTRemote") return "LiveRemote";
    if (iInterface == "INetworkClientRemote" || iInterface == "ITCPRemote") return "LiveTCPRemote";
    if (iInterface == "IPeakAnalyzer") return "LivePeakAnalyzer";
    if (iInterface == "IPersistentStorage") return "JSONToPersistentStorage('{\"a\": 1}')";
    if (iInterface == "IPersistentNumber") return "JSONToPersistentStorage('2.5').AsNumber";
    if (iInterface == "IPersistentString") return "JSONToPersistentStorage('\"x\"').AsString";
    if (iInterface == "IPersistentBoolean") return "JSONToPersistentStorage('true').AsBoolean";
    if (iInterface == "IPersistentArray") return "JSONToPersistentStorage('[1, {}]').AsArray";
    if (iInterface == "IPersistentArrayEnumerator") return "JSONToPersistentStorage('[1]').AsArray.GetEnumerator";
    if (iInterface == "IPersistentObject") return "JSONToPersistentStorage('{\"a\": 1, \"b\": [2]}').AsObject";
    // no value of the tree is a date-time: a stand-in, whose every method is refused anyway
    if (iInterface == "IPersistentDateTime") return "LiveDateTime";
    if (iInterface.rfind("IPersistent", 0) == 0) return "JSONToPersistentStorage('null')";
    if (iInterface == "IInterfaceList") return "Factory.GetClasses(IID_IDatabase)";
    if (iInterface == "IFactoryClass") return "LiveFactoryClass";
    if (iInterface == "ISQLConnection") return "CreateSQLConnection(SQLiteURL)";
    if (iInterface == "ISQLPreparedStatement") return "CreateSQLConnection(SQLiteURL).PrepareStatement('SELECT :a AS a')";
    if (iInterface == "ISQLPreparedInsertStatement")
      return "CreateSQLConnection(SQLiteURL).PrepareInsertStatement('id', 'INSERT INTO notes (body) VALUES (:body)')";
    if (iInterface == "ISQLResultSet") return "CreateSQLConnection(SQLiteURL).PrepareStatement('SELECT 1 AS a').ExecuteQueryPrepared";
    if (iInterface == "ISXMLDocument") return "CreateXMLDocFromXML('<a b=\"1\"><c>t</c></a>')";
    if (iInterface == "ISXMLNode") return "CreateXMLDocFromXML('<a b=\"1\"><c>t</c></a>').GetDocumentElement";
    if (iInterface == "ISXMLNodeList") return "CreateXMLDocFromXML('<a><c/></a>').GetDocumentElement.GetChildNodes";
    if (iInterface == "ISXMLNodeListEnumerator") return "CreateXMLDocFromXML('<a><c/></a>').GetDocumentElement.GetChildNodes.GetEnumerator";
    if (iInterface == "ICartwallControl") return "Cartwall";
    if (iInterface == "ICartwallPageControl") return "Cartwall.GetActivePage";
    if (iInterface == "ICartwallPageControlList") return "Cartwall.GetPages";
    if (iInterface == "ICartwallItemList") return "Cartwall.GetActivePage.GetItems";
    if (iInterface == "ICartPlayerControl") return "LiveCartPlayer";
    if (iInterface == "IRESTClient") return "LiveRESTClient";
    if (iInterface == "IConfigObject" || iInterface == "IDatabase") return "LiveDatabase";
    if (iInterface == "IConfiguration") return "Config";
    if (iInterface == "IConfigValues") return "Config.ReadSectionValues('serial', 'COM7')";
    if (iInterface == "IConfigValuesList") return "Config.ReadMultiSectionValues('serial', 'COM')";
    if (iInterface == "ISerialPortManager") return "Instance.GetSerialPortManager";
    if (iInterface == "IComPort") return "ComPort('COM7')";
    if (iInterface == "IMixer") return "Mixer(MixerCount - 1)";
    if (iInterface == "IAlbumArtService") return "LiveAlbumArt";
    if (iInterface == "IAutoHookContainerPlaylistItem") return "LiveAutoHook";
    if (iInterface == "IObservableList") return "LiveObservable";
    if (iInterface == "IStandardAttributeList") return "Instance.GetStandardAttributes";
    if (iInterface == "IStandardAttribute") return "LiveAttribute";
    if (iInterface == "IAutoMixRuleList") return "Instance.GetAutoMixRules";
    if (iInterface == "IAutoMixRule") return "LiveAutoMixRule";
    // the program's silent indicator is every one of these at once
    if (iInterface == "ILogger") return "Instance.GetLogger";
    if (iInterface == "ISerializableList") return "LiveSerializableList";
    if (iInterface == "IConfigObjectList") return "LiveRules";
    if (iInterface == "ISerializableListMetadata") return "LiveSerializableList.GetSerializableListMetadata(0)";
    if (iInterface == "IProgressIndicator") return "LiveProgress";
    if (iInterface == "IProgressIndicatorProvider") return "LiveProgressProvider";
    if (iInterface == "IBaseProgressIndicatorAccess" || iInterface == "IProgressIndicatorAccess") return "LiveProgress.StartProgress";
    if (iInterface == "ISimpleProgressIndicatorAccess") return "LiveProgress.StartSimpleProgress(3, rmNumber)";
    // observation, the dispatcher, the logger's outputs and tickets, the system log's outputs
    if (iInterface == "IObservable") return "CurrentPlaylist";
    if (iInterface == "IMessageDispatcher") return "Instance.GetMessageDispatcher";
    if (iInterface == "ILogInterfaceList") return "Instance.GetLogger.GetLogInterfaces";
    if (iInterface == "ILoggingTicket") return "Instance.GetLogger.StartLog(TheItem, 0, True)";
    if (iInterface == "ILoggingTicketList") return "Factory.CreateLoggingTicketList";
    if (iInterface == "ISystemLogInterfaceList") return "LiveSystemLogOutputs";
    // actions, action commands and the metadata handler
    static const std::map<std::string, std::string> actions = {
        {"IAction", "LiveAction"}, {"IRemoteAction", "LiveRemoteAction"}, {"IActionList", "Factory.CreateActionList"},
        {"IEmergencyAction", "LiveEmergencyAction"}, {"IDatabaseAction", "LiveDatabaseAction"}, {"IActionCommand", "LiveActionCommand"},
        {"IActionCommandList", "Instance.GetActionCommandController.GetCommands"},
        {"IActionCommandController", "Instance.GetActionCommandController"},
        {"IMetadataHandler", "Factory.CreateMetadataHandler(LiveFile)"}};
    if (auto action = actions.find(iInterface); action != actions.end()) return action->second;
    // the factory makes one of each item kind; those without operations stand for themselves
    static const std::map<std::string, std::string> kinds = {
        {"IStreamPlaylistItem", "Stream"}, {"IInfiniteStreamPlaylistItem", "Stream"}, {"IFiniteStreamPlaylistItem", "Stream"},
        {"IAggregatedPlaylistItem", "Container"}, {"IContainerPlaylistItem", "Container"}, {"IHookContainerPlaylistItem", "Container"},
        {"IRegionContainerPlaylistItem", "RegionContainer"}, {"IAdContainerPlaylistItem", "AdContainer"}, {"IAdContainer", "AdContainer"},
        {"IAdRegionContainerPlaylistItem", "AdRegionContainer"}, {"INewsContainerPlaylistItem", "NewsContainer"},
        {"IDummyPlaylistItem", "Dummy"}, {"ICommandPlaylistItem", "Command"}, {"IBreakPlaylistItem", "Break"},
        {"ISilencePlaylistItem", "Silence"}};
    if (auto kind = kinds.find(iInterface); kind != kinds.end()) return "Factory.Create" + kind->second + "PlaylistItem";
    return "";
  }
  // An argument of the parameter's type: the live item for items, the type's zero otherwise.
  static std::string ArgumentOf(const script::Type* iType) {
    switch (iType->k) {
      case script::TK::Int: case script::TK::Float: return "0";
      case script::TK::Bool: return "False";
      case script::TK::Enum: return iType->name + "(0)";
      case script::TK::Str: case script::TK::AStr: return "''";
      case script::TK::Intf: return iType->name == "IPlaylistItem" ? "TheItem" : "nil";
      case script::TK::Set: case script::TK::OpenArr: case script::TK::ConstArr: return "[]";
      case script::TK::Char: return "'N'";
      default: return "nil";
    }
  }
};

TEST_F(ScriptApiTest, EveryDeclaredMethodIsCallableOrListedWithItsReason) {
  ASSERT_FALSE(fLine.SlaveName().empty());
  // under ThreadSanitizer there is no mixer device: the mixer's calls raise into the script, and still count as called
  fMixer.Start();
  if (HasFatalFailure()) return;
  StartPlayout();
  auto imports = ScriptApiImports();
  std::set<std::pair<std::string, std::string>> gaps;
  for (const auto& g : ScriptApiGaps()) {
    EXPECT_FALSE(g.Reason.empty()) << g.Interface << "." << g.Method;
    gaps.insert({g.Interface, script::Lower(g.Method)});
  }
  std::string calls, variables;
  size_t bound = 0;
  int outs = 0;
  for (const auto& i : ScriptApiInterfaces()) {
    const script::Type* type = imports->Table().FindType(script::Lower(i.Name));
    ASSERT_NE(type, nullptr) << i.Name;
    const std::string object = LiveObject(i.Name);
    ASSERT_FALSE(object.empty()) << "no live object for " << i.Name;
    for (const auto& m : type->methods) {
      if (m.name.empty()) {
        // a declaration that names a type no unit declares keeps its slot without a name: it must be listed
        const bool listed = std::any_of(ScriptApiGaps().begin(), ScriptApiGaps().end(), [&](const TScriptApiGap& g) {
          return g.Interface == i.Name && std::none_of(type->methods.begin(), type->methods.end(),
                                                       [&](const auto& other) { return other.name == script::Lower(g.Method); });
        });
        EXPECT_TRUE(listed) << i.Name << ": a declaration did not compile";
        continue;
      }
      const bool listed = gaps.count({i.Name, m.name}) > 0;
      EXPECT_NE(static_cast<bool>(m.impl), listed) << i.Name << "." << m.display;
      if (m.impl) ++bound;
      std::string args;
      for (const auto& p : m.sig.params) {
        std::string arg = ArgumentOf(p.t);
        // var and out parameters, records and arrays get a variable of their own type
        const bool structured = p.t->k == script::TK::Rec || p.t->k == script::TK::SArr || p.t->k == script::TK::DArr;
        if (p.mode == script::PMode::Var || p.mode == script::PMode::Out || structured) {
          arg = "Out" + std::to_string(outs++);
          variables += "  " + arg + ": " + p.t->name + ";\n";
        }
        args += (args.empty() ? "" : ", ") + arg;
      }
      const std::string what = i.Name + "." + m.display;
      calls += "  try " + object + "." + m.display + (args.empty() ? "" : "(" + args + ")") + ";\n"
               "  except if Pos('is not bound', GetExceptionMessage) > 0 then Print('refused " + what + "'); end;\n"
               "  Print('called " + what + "');\n";
    }
  }
  std::string printed;
  TSkarvelScript host(Instance(), Instance().GetFactory().CreatePlaylist());
  host.AddFunction("procedure Print(const S: string);", [&](script::TNativeCall& c) { printed += c.Text(0) + "\n"; });
  auto item = SineItem(400, 1.0);
  auto cart = AddCart(600, 1.0);
  ASSERT_TRUE(cart);
  host.AddFunction("function LiveCart: IAudioCartwallItem;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(cart, "IAudioCartwallItem"); });
  auto strings = Instance().GetFactory().CreateStrings();
  strings->Add("a=1");
  auto remote = std::make_shared<TRecordingRESTRemote>();
  host.AddFunction("function LiveRemote: IRESTRemote;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(remote, "IRESTRemote"); });
  // the file encoder and its settings of the audio engine, import settings, a trigger of the cart and a page file item
  {
    auto offer = [&host](const std::string& iName, const std::string& iType, const IInterfacePtr& iObject) {
      ASSERT_TRUE(iObject) << iName;
      host.AddFunction("function " + iName + ": " + iType + ";",
                       [iObject, iType](script::TNativeCall& c) { c.Result = ScriptObjectValue(iObject, iType); });
    };
    offer("LiveEncoderSettings", "IFileEncoderSettings", Instance().GetFactory().CreateObject(IFileEncoderSettings::IID, 0));
    offer("LiveFileEncoder", "IFileEncoder", Instance().GetFactory().CreateObject(IFileEncoder::IID, 0));
    offer("LiveImportSettings", "IPlaylistImportSettings", CreateInstanceObject<TPlaylistImportSettings>(Instance()));
    offer("LivePageItem", "ICartwallPagePlaylistItem", Instance().GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "CartwallPage"));
    cart->GetTriggers()->Add(CreateInstanceObject<TCartwallTrigger>(Instance()));
  }
  auto player = Cartwall()->GetActivePage()->GetPlayerControlOfItem(cart);
  ASSERT_TRUE(player);
  host.AddFunction("function LiveCartPlayer: ICartPlayerControl;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(player, "ICartPlayerControl"); });
  // nobody listens on the discard port: each request fails at once, into the script
  auto client = CreateInstanceObject<TRESTClient>(Instance(), "http://127.0.0.1:9", "", "");
  host.AddFunction("function LiveRESTClient: IRESTClient;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(client, "IRESTClient"); });
  // a script database without its file: each operation that needs the script raises, into the calling script
  auto database = Instance().GetFactory().CreateObjectByClassID(IDatabase::IID, "Script");
  host.AddFunction("function LiveDatabase: IDatabase;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(database, "IDatabase"); });
  auto albumArt = std::make_shared<TFakeAlbumArt>();  // no file has a picture
  auto baseList = std::dynamic_pointer_cast<IBaseList>(Instance().GetFactory().CreatePlaylist());
  ASSERT_TRUE(baseList);
  host.AddFunction("function LiveList: IBaseList;", [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(baseList, "IBaseList"); });
  host.AddFunction("function LiveLookup: IItemLookup;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(database, "IItemLookup"); });
  host.AddFunction("function LiveAlbumArt: IAlbumArtService;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(albumArt, "IAlbumArtService"); });
  const std::string sqlite = "DriverID=SQLite;Database=" + (fRoot / "script.db").string();
  CreateSQLConnection(sqlite)->PrepareStatement("CREATE TABLE notes (id INTEGER PRIMARY KEY AUTOINCREMENT, body VARCHAR)")->ExecuteUpdatePrepared();
  host.AddFunction("function SQLiteURL: string;", [&](script::TNativeCall& c) { c.Result = script::Value::Str8(sqlite); });
  auto factoryClass = Instance().GetFactory().GetClasses(IDatabase::IID).at(0);
  host.AddFunction("function LiveFactoryClass: IFactoryClass;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(factoryClass, "IFactoryClass"); });
  host.AddFunction("function LiveDateTime: IPersistentDateTime;", [](script::TNativeCall& c) {
    c.Result = ScriptObjectValue(CreatePersistentNumber(0), "IPersistentDateTime");
  });
  auto version = CreateInstanceObject<TPlaylistVersionInfo>(Instance());
  host.AddFunction("function LiveVersion: IPlaylistVersionInfo;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(version, "IPlaylistVersionInfo"); });
  host.AddFunction("function LiveStrings: IStrings;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(strings, "IStrings"); });
  host.AddFunction("function LiveItem: IPlaylistItem;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(item, "IPlaylistItem"); });
  host.AddFunction("function LiveFile: IFilePlaylistItem;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(item, "IFilePlaylistItem"); });
  // the databases' tree and search, cue data, envelopes, DSP plug-ins, devices and a routing of the test's own
  {
    auto offer = [&host](const std::string& iName, const std::string& iType, const IInterfacePtr& iObject) {
      host.AddFunction("function " + iName + ": " + iType + ";",
                       [iObject, iType](script::TNativeCall& c) { c.Result = ScriptObjectValue(iObject, iType); });
    };
    offer("LiveTree", "IDatabaseTree", std::make_shared<TRecordingTree>());
    offer("LiveSearch", "IDatabaseSearchHandler", CreateInstanceObject<TDatabaseSearchHandler>(Instance()));
    auto cueData = CreateInstanceObject<TCueData>(Instance(), true);
    auto track = CreateInstanceObject<TTrackCueDataItem>(Instance(), 1.0);
    auto actions = CreateInstanceObject<TActionsCueDataItem>(Instance(), 2.0);
    auto eof = CreateInstanceObject<TEOFWarningCueDataItem>(Instance(), 3.0);
    auto preroll = CreateInstanceObject<TNextItemPrerollCueDataItem>(Instance(), 4.0);
    for (const ICueDataItemPtr& marker : std::initializer_list<ICueDataItemPtr>{track, actions, eof, preroll}) cueData->Add(marker);
    offer("LiveCueData", "ICueData", cueData);
    offer("LiveTrackMarker", "ITrackCueDataItem", track);
    offer("LiveActionsMarker", "IActionsCueDataItem", actions);
    offer("LiveEOFMarker", "IEOFWarningCueDataItem", eof);
    offer("LivePrerollMarker", "INextItemPrerollCueDataItem", preroll);
    auto envelope = CreateInstanceObject<TEnvelope>(Instance());
    envelope->AddPoint(1, -3, "a");
    offer("LiveEnvelope", "IEnvelope", envelope);
    offer("LiveDSP", "IFileDSPPlugin", CreateInstanceObject<TAmplificationDSPPlugin>(Instance()));
    offer("LiveDSPList", "IFileDSPPluginList", CreateInstanceObject<TBassFileDSPPluginList>(Instance()));
    offer("LiveDevice", "IAudioDevice", Instance().GetPlaybackDevices()->GetNoAudioDevice());
    offer("LiveRouting", "IAudioRouting",
          CreateInstanceObject<TPlaybackAudioRouting>(Instance(), Instance().GetPlaybackDevices(), Instance().GetFactory().CreateStrings()));
  }
  // audio sources of a sine item, alone and as the one part of a multi-source, and a sine signal
  {
    auto sourceItem = SineItem(500, 1.0);
    auto source = sourceItem->BuildSource(apOnAir);
    auto parts = Instance().GetFactory().CreateMultiPlaylist();
    parts->AddItem(SineItem(700, 1.0), 0, false, 0, 0, nullptr);
    auto multi = Instance().RequireService<IAudioCreators>()->CreateMultiAudioSource(Instance().GetFactory().CreateContainerPlaylistItem(),
                                                                                    parts, TOrdinalSet{0}, apOnAir, false);
    auto signal = Instance().RequireService<IAudioCreators>()->CreateStreamData("sine:440", 44100);
    ASSERT_TRUE(source && multi && signal);
    // a marker standing for another, and an SQL database on a file of its own, connected
    auto meta = CreateInstanceObject<TMetaCueDataItem>(Instance(), CreateInstanceObject<TTrackCueDataItem>(Instance(), 1.0), 3.0);
    auto sqlDatabase = CreateInstanceObject<TPlainSQLDatabase>(Instance());
    sqlDatabase->SetField("Protocol", TVariant(std::string("SQLite")));
    sqlDatabase->SetField("Database", TVariant((fRoot / "songs.db").string()));
    sqlDatabase->SetActiveSync();
    for (const auto& [name, type, object] : std::vector<std::tuple<std::string, std::string, IInterfacePtr>>{
             {"LiveSource", "IAudioSource", source}, {"LiveMultiSource", "IMultiAudioSource", multi}, {"LiveStreamData", "IStreamData", signal},
             {"LiveMetaMarker", "IMetaCueDataItem", meta}, {"LiveSQLDatabase", "ISQLDatabase", sqlDatabase},
             {"LiveInlineLoader", "IDatabaseInlineLoader", database}})
      host.AddFunction("function " + name + ": " + type + ";", [object, type](script::TNativeCall& c) { c.Result = ScriptObjectValue(object, type); });
  }
  // routings of the test's own and a recording of the first input, made while this thread moves the clock the input waits on
  {
    auto offer = [&host](const std::string& iName, const std::string& iType, const IInterfacePtr& iObject) {
      host.AddFunction("function " + iName + ": " + iType + ";",
                       [iObject, iType](script::TNativeCall& c) { c.Result = ScriptObjectValue(iObject, iType); });
    };
    offer("LivePlaybackRouting", "IPlaybackAudioRouting",
          CreateInstanceObject<TPlaybackAudioRouting>(Instance(), Instance().GetPlaybackDevices(), Instance().GetFactory().CreateStrings()));
    offer("LiveRecordRouting", "IRecordAudioRouting", CreateInstanceObject<TRecordAudioRouting>(Instance(), Instance().GetRecordDevices()));
    std::atomic<bool> made{false};
    IFileDataRecorderPtr recorder;
    std::thread maker([&] {
      recorder = Instance().GetRecordDevices()->GetItem(0)->RecordToFileData(CreateInstanceObject<TMemoryFileData>(Instance()));
      made = true;
    });
    // bounded in real time only so that a fault fails instead of hanging
    for (const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10); !made && std::chrono::steady_clock::now() < limit;)
      fDriver->Advance(10);
    maker.join();
    ASSERT_TRUE(recorder);
    offer("LiveRecorder", "IFileDataRecorder", recorder);
    host.AddFunction("function LiveMixdown: IMixdownEngine;", [this](script::TNativeCall& c) {
      c.Result = ScriptObjectValue(Instance().GetFactory().CreateObject(IMixdownEngine::IID, 0), "IMixdownEngine");
    });
  }
  // made before the script empties the item's file name
  auto fileData = item->CreateFileData(static_cast<TAudioPurpose>(0));
  ASSERT_TRUE(fileData);
  host.AddFunction("function LiveFileData: IFileData;", [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(fileData, "IFileData"); });
  auto progress = TDummyProgressIndicator::Create();
  host.AddFunction("function LiveProgress: IProgressIndicator;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(progress, "IProgressIndicator"); });
  host.AddFunction("function LiveProgressProvider: IProgressIndicatorProvider;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(progress, "IProgressIndicatorProvider"); });
  auto serializableList = Instance().GetFactory().CreatePlaylist();
  serializableList->Add(Instance().GetFactory().CreateDummyPlaylistItem());
  host.AddFunction("function LiveSerializableList: ISerializableList;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(serializableList, "ISerializableList"); });
  auto rules = CreateInstanceObject<TAutoMixRuleList>(Instance());
  host.AddFunction("function LiveRules: IConfigObjectList;", [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(rules, "IConfigObjectList"); });
  auto observable = Instance().GetFactory().CreatePlaylist();
  host.AddFunction("function LiveObservable: IObservableList;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(observable, "IObservableList"); });
  auto attribute = CreateInstanceObject<TStandardAttribute>(Instance());
  host.AddFunction("function LiveAttribute: IStandardAttribute;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(attribute, "IStandardAttribute"); });
  auto autoMixRule = CreateInstanceObject<TRampOverlayAutoMixRule>(Instance());
  host.AddFunction("function LiveAutoMixRule: IAutoMixRule;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(autoMixRule, "IAutoMixRule"); });
  auto autoHook = CreateInstanceObject<TAutoHookContainerPlaylistItem>(Instance());
  host.AddFunction("function LiveAutoHook: IAutoHookContainerPlaylistItem;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(autoHook, "IAutoHookContainerPlaylistItem"); });
  for (const auto& [kind, classID] : LiveKindClasses())
    host.AddFunction("function Live_" + kind + ": " + kind + ";", [this, kind, classID](script::TNativeCall& c) {
      c.Result = ScriptObjectValue(Instance().GetFactory().CreateObjectByClassID(IPlaylistItem::IID, classID), kind);
    });
  auto autoFile = Instance().GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "AutoFileContainer");
  std::dynamic_pointer_cast<IAutoFileContainerPlaylistItem>(autoFile)->SetFolder(SineFolder("autofile", {"a.wav"}));
  auto withMetadata = Instance().GetFactory().CreatePlaylist();
  withMetadata->Add(Instance().GetFactory().CreateDummyPlaylistItem());
  const std::map<std::string, IInterfacePtr> held = {{"IAutoFileContainerPlaylistItem", autoFile},
                                                     {"ISinglePlaylistAggregatedPlaylistItem", autoFile},
                                                     {"IPlaylistItemMetadata", withMetadata->GetMetadata(0)}};
  for (const auto& [kind, object] : held)
    host.AddFunction("function Live_" + kind + ": " + kind + ";",
                     [object, kind](script::TNativeCall& c) { c.Result = ScriptObjectValue(object, kind); });
  for (const char* absent : {"IInlineFilePlaylistItem", "IPlaylistFilePlaylistItem", "IStubPlaylistItem"})
    host.AddFunction(std::string("function Stand_") + absent + ": " + absent + ";",
                     [&item, absent](script::TNativeCall& c) { c.Result = ScriptObjectValue(item, absent); });
  // the fixture's instance records its log: the program's log's outputs are made here
  auto systemLogOutputs = CreateInstanceObject<TSystemLogInterfaceList>(Instance());
  host.AddFunction("function LiveSystemLogOutputs: ISystemLogInterfaceList;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(systemLogOutputs, "ISystemLogInterfaceList"); });
  auto placed = Instance().GetFactory().CreateMultiPlaylist();
  placed->AddItem(Instance().GetFactory().CreateSilencePlaylistItem(), 0, false, 0, 0, nullptr);
  auto placement = placed->GetMultiMetadata(0);
  auto controlMetadata = CreateInstanceObject<TPlaybackControlItemMetadata>(Instance());
  host.AddFunction("function Live_IMultiPlaylistItemMetadata: IMultiPlaylistItemMetadata;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(placement, "IMultiPlaylistItemMetadata"); });
  host.AddFunction("function Live_IPlaybackControlItemMetadata: IPlaybackControlItemMetadata;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(controlMetadata, "IPlaybackControlItemMetadata"); });
  auto untitled = CreateInstanceObject<TUntitledPlaylistContentProvider>(Instance());
  host.AddFunction("function LiveUntitled: IUntitledPlaylistContentProvider;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(untitled, "IUntitledPlaylistContentProvider"); });
  auto fileProvider = CreateInstanceObject<TFilePlaylistContentProvider>(Instance(), (fRoot / "live.skp").string(), nullptr);
  host.AddFunction("function LiveFileProvider: IFilePlaylistContentProvider;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(fileProvider, "IFilePlaylistContentProvider"); });
  host.AddFunction("function LiveDebugObject: IDebugObject;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(version, "IDebugObject"); });
  auto cartwallModule = Instance().GetModules()->Find(ICartwallModule::IID, true);
  ASSERT_TRUE(cartwallModule);
  host.AddFunction("function LiveCartwallModule: ICartwallModule;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(cartwallModule, "ICartwallModule"); });
  // the services: made by the factory, or of their own (a module and a playout module outside the instance's list,
  // whose starts and ends leave the running playout alone)
  const std::vector<std::tuple<std::string, std::string, IInterfacePtr>> services = {
      {"LiveAutoCue", "IAutoCueEngine", Instance().GetFactory().CreateObject(IAutoCueEngine::IID, 0)},
      {"LiveLoudness", "ILoudnessAnalyzer", Instance().GetFactory().CreateObject(ILoudnessAnalyzer::IID, 0)},
      {"LiveModule", "IModule", CreateInstanceObject<TModule>(Instance())},
      {"LiveReceiver", "INotifiedMessageReceiver", Instance().GetFactory().CreatePlaylist()},
      {"LiveItemStarted", "INotifyItemStarted", SineItem(500, 0.5)},
      {"LiveRunnable", "IRunnable", Instance().GetFactory().CreateActionList()},
      {"LivePlayoutModule", "IPlayoutModule", CreateInstanceObject<TPlayoutModule>(Instance())}};
  for (const auto& [name, type, object] : services) {
    ASSERT_TRUE(object) << name;
    host.AddFunction("function " + name + ": " + type + ";", [object, type](script::TNativeCall& c) { c.Result = ScriptObjectValue(object, type); });
  }
  host.AddFunction("function LiveOverlayRule: IOverlayAutoMixRule;",
                   [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(autoMixRule, "IOverlayAutoMixRule"); });
  {
    for (const auto& [type, object] : std::vector<std::pair<std::string, IInterfacePtr>>{
             {"IHiddenModule", ModuleThatIs(Instance(), true)}, {"IDummyObject", CreateInstanceObject<TDummyObject>(Instance())},
             {"IWebSocketRemote", CreateInstanceObject<TWebSocketRemoteProbe>(Instance())}, {"IRampOverlayAutoMixRule", autoMixRule}})
      host.AddFunction("function Live_" + type + ": " + type + ";", [object, type](script::TNativeCall& c) { c.Result = ScriptObjectValue(object, type); });
  }
  // actions of the kinds scripts meet, and an action command
  auto liveAction = Instance().GetFactory().CreateObjectByClassID(IAction::IID, "DummyAction");
  auto emergencyAction = Instance().GetFactory().CreateObjectByClassID(IAction::IID, "EmergencyActionContainer");
  auto databaseAction = Instance().GetFactory().CreateObjectByClassID(IAction::IID, "DatabaseLoadPlaylist");
  auto remoteAction = CreateInstanceObject<TNoRemoteAction>(Instance());
  auto actionCommand = CreateInstanceObject<TActionCommand>(Instance());
  for (const auto& [name, type, object] : std::vector<std::tuple<std::string, std::string, IInterfacePtr>>{
           {"LiveAction", "IAction", liveAction}, {"LiveEmergencyAction", "IEmergencyAction", emergencyAction},
           {"LiveDatabaseAction", "IDatabaseAction", databaseAction}, {"LiveRemoteAction", "IRemoteAction", remoteAction},
           {"LiveActionCommand", "IActionCommand", actionCommand}}) {
    ASSERT_TRUE(object) << name;
    host.AddFunction("function " + name + ": " + type + ";", [object, type](script::TNativeCall& c) { c.Result = ScriptObjectValue(object, type); });
  }
  // a source control, a database hour, a serial remote and the outputs' bases
  {
    auto offer = [&host](const std::string& iName, const std::string& iType, const IInterfacePtr& iObject) {
      host.AddFunction("function " + iName + ": " + iType + ";",
                       [iObject, iType](script::TNativeCall& c) { c.Result = ScriptObjectValue(iObject, iType); });
    };
    auto& creators = *Instance().RequireService<IAudioCreators>();
    offer("LiveSourceControl", "ISourceControl",
          CreateInstanceObject<TBaseSourceControl>(Instance(), SineItem(500, 1.0)->BuildSource(apOnAir), creators.CreatePlaybackSink("Player0_0")));
    offer("LiveHourProvider", "IDatabasePlaylistContentProvider",
          CreateInstanceObject<TDatabasePlaylistContentProvider>(Instance(), "music", 46369.5, 0));
    offer("LiveSerialRemote", "IBaseComPortRemote", CreateInstanceObject<TSerialRemote>(Instance()));
    // a TCP client that is not switched on: sending raises into the script
    offer("LiveTCPRemote", "ITCPRemote", CreateInstanceObject<TTCPClientRemote>(Instance()));
    offer("LivePeakAnalyzer", "IPeakAnalyzer", CreateInstanceObject<TBassPeakAnalyzer>(Instance()));
    offer("LiveLogOutput", "ILogInterface", CreateInstanceObject<TRESTLogInterface>(Instance()));
    offer("LiveSystemLogOutput", "ISystemLogInterface", CreateInstanceObject<TFileSystemLogInterface>(Instance()));
  }
  OfferObjectModelObjects(host, Instance(), fileData);
  host.SetSource("var TheItem: IPlaylistItem;\n" + variables + "begin\n  TheItem := LiveItem;\n  CurrentPlaylist.Add(TheItem);\n" + calls + "end.");
  host.Compile();
  host.Execute();
  for (const auto& i : ScriptApiInterfaces()) {
    const script::Type* type = imports->Table().FindType(script::Lower(i.Name));
    for (const auto& m : type->methods) {
      if (m.name.empty()) continue;
      const std::string what = i.Name + "." + m.display;
      EXPECT_NE(printed.find("called " + what + "\n"), std::string::npos) << what;
      EXPECT_EQ(printed.find("refused " + what + "\n") != std::string::npos, !m.impl) << what;
    }
  }
  EXPECT_GT(bound, 30u);
}

// Whether another thread can write to the list within a few seconds (it waits for the list's lock).
bool AnotherThreadWrites(const IStringsPtr& iList) {
  auto done = std::make_shared<std::promise<void>>();
  auto written = done->get_future();
  // left running when the lock is never released: the failure is reported, the test does not hang
  std::thread([iList, done] {
    iList->Add("other");
    done->set_value();
  }).detach();
  return written.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

TEST_F(ScriptApiTest, AListLockAScriptLeavesIsReleasedWhenItsCallEnds) {
  auto lines = Instance().GetFactory().CreateStrings();
  TSkarvelScript host(Instance(), nullptr);
  host.AddFunction("function Lines: IStrings;", [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(lines, "IStrings"); });
  host.SetSource(
      "procedure Fail; begin if Lines.BeginWrite then Lines.Add('mine'); Lines.BeginRead; RaiseException(erCustomError, 'stop'); end;\n"
      "procedure Forget; begin Lines.BeginWrite; end;\n"
      "procedure Stray; begin Lines.EndWrite; end;\n"
      "function Walk: string; var e: IStringsEnumerator; begin e := Lines.GetEnumerator; while e.MoveNext do Result := Result + e.GetCurrent + ';'; end;\n"
      "begin end.");
  host.Compile();
  EXPECT_ANY_THROW(host.Call("Fail", {}));
  EXPECT_TRUE(AnotherThreadWrites(lines));
  host.Call("Forget", {});
  EXPECT_TRUE(AnotherThreadWrites(lines));
  EXPECT_EQ(host.Call("Walk", {}).ToUtf8(), "mine;other;other;");
  // a script cannot release what it did not take
  EXPECT_ANY_THROW(host.Call("Stray", {}));
}

TEST_F(ScriptApiTest, AnInterfaceListLockAScriptLeavesIsReleasedWhenItsCallEnds) {
  IInterfacePtr kept;
  TSkarvelScript host(Instance(), nullptr);
  host.AddFunction("procedure Keep(L: IInterfaceList);", [&](script::TNativeCall& c) { kept = ScriptObjectOf(c[0]); });
  host.SetSource(
      "var Shared: IInterfaceList;\n"
      "procedure Hold; begin Shared.Lock; Shared.Add(Factory.CreateStrings); end;\n"
      "begin Shared := Factory.GetClasses('{00000000-0000-0000-0000-0000000000A3}'); Keep(Shared); end.");
  host.Compile();
  host.Execute();
  ASSERT_TRUE(kept);
  host.Call("Hold", {});
  // another script on another thread takes and releases the same list's lock
  auto done = std::make_shared<std::promise<int64_t>>();
  auto counted = done->get_future();
  std::thread([this, kept, done] {
    try {
      int64_t count = 0;
      {  // the script goes before the answer does, so that the instance outlives it
        TSkarvelScript other(Instance(), nullptr);
        other.AddFunction("function Shared: IInterfaceList;", [kept](script::TNativeCall& c) { c.Result = ScriptObjectValue(kept, "IInterfaceList"); });
        other.SetSource("function Count: integer; begin Shared.Lock; Result := Shared.GetCount; Shared.Unlock; end;\nbegin end.");
        other.Compile();
        count = other.Call("Count", {}).i;
      }
      done->set_value(count);
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  }).detach();
  ASSERT_EQ(counted.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the lock stayed held";
  EXPECT_EQ(counted.get(), 1);
}

TEST_F(ScriptApiTest, AListOfValueSetsIsAnInterfaceListToScripts) {
  auto list = TConfigStringListList::Create();
  for (const char* name : {"a", "b", "c"}) {
    auto values = TConfigStringList::Create();
    values->WriteString("Name", name);
    list->Add(values);
  }
  std::string printed;
  TSkarvelScript host(Instance(), nullptr);
  host.AddFunction("procedure Print(const S: string);", [&](script::TNativeCall& c) { printed += c.Text(0) + "\n"; });
  host.AddFunction("function Values: IConfigValuesList;", [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(list, "IConfigValuesList"); });
  host.SetSource(
      "var L: IConfigValuesList; I: IInterfaceList; V: IConfigValues;\n"
      "procedure Hold; begin Values.Lock; end;\n"
      "begin\n"
      "  L := Values;\n"
      "  Print(IntToStr(L.GetCount) + ' ' + L.GetItem(1).ReadString('Name', ''));\n"
      "  L.Exchange(0, 2);\n"
      "  V := L.Get(0) as IConfigValues;\n"
      "  Print(V.ReadString('Name', '') + ' at ' + IntToStr(L.IndexOf(V)) + ', strings at ' + IntToStr(L.IndexOf(Factory.CreateStrings)));\n"
      "  try L.Add(Factory.CreateStrings); Print('added'); except Print(GetExceptionMessage); end;\n"
      "  try L.SetCount(5); Print('grown'); except Print(GetExceptionMessage); end;\n"
      "  L.SetCount(2);\n"
      "  I := Values as IInterfaceList;\n"
      "  Print(IntToStr(I.GetCount) + ' ' + (I.Last as IConfigValues).ReadString('Name', ''));\n"
      "end.");
  host.Compile();
  host.Execute();
  EXPECT_EQ(printed,
            "3 b\n"
            "c at 0, strings at -1\n"
            "A list of value sets holds value sets only\n"
            "A list of value sets grows only by Add or Insert\n"
            "2 b\n");
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_EQ(list->GetItem(0)->ReadString("Name", ""), "c");
  // a lock the script's call leaves is released when the call ends
  host.Call("Hold", {});
  auto done = std::make_shared<std::promise<void>>();
  auto locked = done->get_future();
  std::thread([list, done] {
    list->Lock();
    list->Unlock();
    done->set_value();
  }).detach();
  EXPECT_EQ(locked.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the lock stayed held";
}

TEST_F(ScriptApiTest, AValueTreeAnswersItsKindViewsCopiesAndComparisons) {
  std::string printed;
  TSkarvelScript host(Instance(), nullptr);
  host.AddFunction("procedure Print(const S: string);", [&](script::TNativeCall& c) { printed += c.Text(0) + "\n"; });
  host.SetSource(
      "var p: IPersistentStorage;\n"
      "begin\n"
      "  p := JSONToPersistentStorage('{\"a\": [1, 2]}');\n"
      "  Print(IntToStr(Ord(p.GetType)) + ' ' + IntToStr(Ord(ptObject)));\n"
      "  if p.Clone.Equals(p) and not p.Equals(p.CreateObject) then Print('equal copy');\n"
      "  if p.AsObject <> nil then Print('object view');\n"
      "  try p.AsArray; Print('array view'); except Print('no array view'); end;\n"
      "  Print(p.CreateArray.AsJSon(False, False));\n"
      "end.");
  host.Compile();
  host.Execute();
  EXPECT_EQ(printed, "6 6\nequal copy\nobject view\nno array view\n[]\n");
}

// A relative file name that a script hands to an object's method names a file
// beside the script, whatever the process's current folder is.
TEST_F(ScriptApiTest, RelativeFileNamesOfMethodsResolveBesideTheScript) {
  const auto folder = fRoot / "scripts";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "notes.txt") << "first\nsecond\n";
  std::ofstream(folder / "paths.pas") << R"(
var L: IStrings; P: IPlaylist;
begin
  L := Factory.CreateStrings;
  L.LoadFromFile('notes.txt');
  Print(IntToStr(L.GetCount));
  L.Add('third');
  L.SaveToFile('out/lines.txt');
  P := Factory.CreatePlaylist;
  P.Add(Factory.CreateDummyPlaylistItem);
  P.SaveToFile('out/list.m3u');
  P := Factory.CreatePlaylistFromFile('out/list.m3u');
  Print(IntToStr(P.GetCount));
  P.LoadFromFile('out/list.m3u');
  JSONToPersistentStorage('{"a": 1}').Save('out/value.json');
end.)";
  std::filesystem::create_directories(folder / "out");
  std::string printed;
  TSkarvelScript host(Instance(), nullptr);
  host.AddFunction("procedure Print(const S: string);", [&](script::TNativeCall& c) { printed += c.Text(0) + "\n"; });
  host.LoadFromFile((folder / "paths.pas").string());
  host.Compile();
  host.Execute();
  EXPECT_EQ(printed, "2\n1\n");
  for (const char* name : {"out/lines.txt", "out/list.m3u", "out/value.json"}) {
    EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::current_path() / name)) << name;
  }
  std::ifstream lines(folder / "out/lines.txt");
  std::string text((std::istreambuf_iterator<char>(lines)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("third"), std::string::npos);
  // the name is taken as given when it is absolute
  EXPECT_EQ(ScriptFilePath((folder / "paths.pas").string(), "/srv/x.txt"), "/srv/x.txt");
  EXPECT_EQ(ScriptFilePath((folder / "paths.pas").string(), "../y.txt"), (fRoot / "y.txt").string());
  EXPECT_EQ(ScriptFilePath("", "y.txt"), "y.txt");
}

// What a script reads through the instance and the factory, each against the C++ object's own answer.
class ScriptApiAnswerTest : public ScriptApiTest {
protected:
  struct TAnswer {
    std::string Expression;  // a script expression of type string
    std::function<std::string()> Expected;
  };
  static std::string Address(const IInterfacePtr& iObject) { return std::to_string(reinterpret_cast<uintptr_t>(iObject.get())); }
  static std::string Number(double iValue) { return std::to_string(iValue); }
  static std::string Flag(bool iValue) { return iValue ? "1" : "0"; }
  // Runs the statements, then prints each expression; returns the printed lines and what the C++ side expected.
  std::pair<std::string, std::string> Run(const std::string& iStatements, const std::vector<TAnswer>& iAnswers, const std::string& iVariables = {},
                                          const std::function<void(TSkarvelScript&)>& iFunctions = {}) {
    std::string printed;
    TSkarvelScript host(Instance(), nullptr);
    if (iFunctions) iFunctions(host);
    host.AddFunction("function Kind(O: IUnknown): string;", [](script::TNativeCall& c) {
      auto object = ScriptObjectOf(c[0]);
      c.Result = script::Value::Str8(object ? typeid(*object).name() : "nil");
    });
    host.AddFunction("procedure Print(const S: string);", [&](script::TNativeCall& c) { printed += c.Text(0) + "\n"; });
    host.AddFunction("function Obj(O: IUnknown): string;", [](script::TNativeCall& c) { c.Result = script::Value::Str8(Address(ScriptObjectOf(c[0]))); });
    host.AddFunction("function B(V: boolean): string;", [](script::TNativeCall& c) { c.Result = script::Value::Str8(Flag(c.Bool(0))); });
    host.AddFunction("function F(V: double): string;", [](script::TNativeCall& c) { c.Result = script::Value::Str8(Number(c.Float(0))); });
    std::string source = "var Cfg: TPlayoutConfig; Major, Minor, Release, Build: integer; Beta: string;\n" + iVariables + "begin\n" + iStatements;
    for (const auto& a : iAnswers) source += "  Print(" + a.Expression + ");\n";
    host.SetSource(source + "end.");
    host.Compile();
    host.Execute();
    std::string expected;
    for (const auto& a : iAnswers) expected += a.Expected() + "\n";
    return {printed, expected};
  }
};

TEST_F(ScriptApiAnswerTest, TheInstanceAnswersAsItsObjectDoes) {
  StartPlayout();
  TInstanceData& d = Data();
  const std::vector<TAnswer> answers = {
      {"Instance.GetProductName", [&] { return d.GetProductName(); }},
      {"IntToStr(Major) + '.' + IntToStr(Minor) + '.' + IntToStr(Release) + '.' + IntToStr(Build) + Beta",
       [&] {
         int major = 0, minor = 0, release = 0, build = 0;
         std::string beta;
         d.GetProductVersion(major, minor, release, build, beta);
         return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(release) + "." + std::to_string(build) + beta;
       }},
      {"Instance.GetName", [&] { return d.GetName(); }},
      {"Instance.GetDescription", [&] { return d.GetDescription(); }},
      {"IntToStr(Ord(Instance.GetRunMode))", [&] { return std::to_string(d.GetRunMode()); }},
      {"B(icpAudio in Instance.GetConfigParts) + B(icpEncoder in Instance.GetConfigParts) + B(icpRemotes in Instance.GetConfigParts)",
       [&] {
         auto parts = d.GetConfigParts();
         return Flag(parts.Contains(icpAudio)) + Flag(parts.Contains(icpEncoder)) + Flag(parts.Contains(icpRemotes));
       }},
      {"IntToStr(Ord(Instance.GetUserLevel)) + Instance.GetUserName", [&] { return std::to_string(d.GetUserLevel()) + d.GetUserName(); }},
      {"B(Instance.UserCanPerformTask(utConfig)) + B(Instance.UserCanPerformTask(utMixdown))",
       [&] { return Flag(d.UserCanPerformTask(utConfig)) + Flag(d.UserCanPerformTask(utMixdown)); }},
      {"IntToStr(Cfg.PlaybackControlCount) + ' ' + IntToStr(Cfg.PlayerCount[0]) + ' ' + IntToStr(Cfg.CartPlayerCount)",
       [&] {
         auto config = d.GetPlayoutConfig();
         return std::to_string(config.PlaybackControlCount) + " " + std::to_string(config.PlayerCount[0]) + " " +
                std::to_string(config.CartPlayerCount);
       }},
      {"Instance.GetRootFolder + '|' + Instance.GetConfigFolder + '|' + Instance.GetInstanceName + '|' + Instance.GetIconText + '|' + "
       "Instance.GetIconFolder + '|' + Instance.GetTempDir",
       [&] {
         return d.GetRootFolder() + "|" + d.GetConfigFolder() + "|" + d.GetInstanceName() + "|" + d.GetIconText() + "|" +
                d.GetIconFolder() + "|" + d.GetTempDir();
       }},
      {"B(goDebugMode in Instance.GetOptions) + B(goRTLText in Instance.GetOptions) + B(goStartOnAir in Instance.GetOptions)",
       [&] {
         auto options = d.GetOptions();
         return Flag(options.Contains(goDebugMode)) + Flag(options.Contains(goRTLText)) + Flag(options.Contains(goStartOnAir));
       }},
      {"B(Instance.GetRepositoryItem(riHookOpener) = nil)", [&] { return Flag(d.GetRepositoryItem(riHookOpener) == nullptr); }},
      {"Obj(Instance.GetConfig)", [&] { return Address(d.GetConfig()); }},
      {"Obj(Instance.GetFactory)", [&] { return Address(d.GetService<IFactory>()); }},
      {"Obj(Instance.GetLogicEngine)", [&] { return Address(d.GetLogicEngine()); }},
      {"Obj(Instance.GetSerialPortManager)", [&] { return Address(d.GetSerialPortManager()); }},
      {"Obj(Instance.GetModules)", [&] { return Address(d.GetModules()); }},
      {"Instance.GetDisabledModules.GetText", [&] { return d.GetDisabledModules()->GetText(); }},
      {"Obj(Instance.GetRemoteController)", [&] { return Address(d.GetService<IRemoteController>()); }},
      {"Obj(Instance.GetActionCommandController)", [&] { return Address(d.GetActionCommandController()); }},
      {"Obj(Instance.GetDatabases)", [&] { return Address(d.GetDatabases()); }},
      {"Obj(Instance.GetFileManager)", [&] { return Address(d.GetFileManager()); }},
      {"IntToStr(Instance.GetActiveRegionCount)", [&] { return std::to_string(d.GetActiveRegionCount()); }},
      {"Instance.GetRegionConfig[1].Code + '/' + Instance.GetRegionConfig[1].Name + '/' + Instance.GetAllRegionConfig[0].Name + '/' + "
       "Instance.GetAllRegionConfig[1].Code",
       [&] {
         auto regions = d.GetAllRegionConfig();
         return regions[1].Code + "/" + regions[1].Name + "/" + regions[0].Name + "/" + regions[1].Code;
       }},
      {"Instance.GetEffectiveRegionNames(True).GetText + '|' + Instance.GetEffectiveRegionNames(False).GetText + '|' + "
       "Instance.GetDefinedRegionNames.GetText",
       [&] {
         return d.GetEffectiveRegionNames(true)->GetText() + "|" + d.GetEffectiveRegionNames(false)->GetText() + "|" +
                d.GetDefinedRegionNames()->GetText();
       }},
      {"IntToStr(Instance.GetRegionMapping[0]) + ' ' + IntToStr(Instance.GetRegionMapping[7]) + ' ' + IntToStr(Instance.GetRegionMapping[255])",
       [&] {
         auto mapping = d.GetRegionMapping();
         return std::to_string(mapping[0]) + " " + std::to_string(mapping[7]) + " " + std::to_string(mapping[255]);
       }},
      {"Obj(Instance.GetRecycleBin)", [&] { return Address(d.GetRecycleBin()); }},
      {"Obj(Instance.GetStandardAttributes)", [&] { return Address(d.GetStandardAttributes()); }},
      {"Obj(Instance.GetAutoMixRules)", [&] { return Address(d.GetAutoMixRules()); }},
      {"Instance.GetRuntimeData('Script/Key')", [&] { return d.GetRuntimeData("Script/Key"); }},
      {"F(Instance.GetTimeCorrection)", [&] { return Number(d.GetTimeCorrection()); }},
      {"Instance.GetCommandList.GetText", [&] { return d.GetCommandList()->GetText(); }},
      {"Obj(Instance.GetAudioDevices(adtPlayback)) + ' ' + Obj(Instance.GetAudioDevices(adtRecording))",
       [&] { return Address(d.GetAudioDevices(adtPlayback)) + " " + Address(d.GetAudioDevices(adtRecording)); }},
      {"Obj(Instance.GetPlaybackDevices) + ' ' + Obj(Instance.GetRecordDevices)",
       [&] { return Address(d.GetPlaybackDevices()) + " " + Address(d.GetRecordDevices()); }},
      {"Obj(Instance.GetPlaybackRouting) + ' ' + Obj(Instance.GetRecordRouting)",
       [&] { return Address(d.GetPlaybackRouting()) + " " + Address(d.GetRecordRouting()); }},
      {"Obj(Instance.GetSystemLog) + ' ' + Obj(Instance.GetLogger)", [&] { return Address(d.GetSystemLog()) + " " + Address(d.GetLogger()); }},
      // each call opens a connection of its own
      {"B(Instance.GetAuthDatabaseConnection = nil)", [&] { return Flag(d.GetAuthDatabaseConnection() == nullptr); }},
      {"B(Instance.GetOnAir)", [&] { return Flag(d.GetOnAir()); }},
      {"IntToStr(Instance.GetSystemSampleRate)", [&] { return std::to_string(d.GetSystemSampleRate()); }},
      {"F(Instance.GetDefaultFadeDuration) + ' ' + F(Instance.GetEndMonDuration)",
       [&] { return Number(d.GetDefaultFadeDuration()) + " " + Number(d.GetEndMonDuration()); }},
      {"IntToStr(Instance.GetPFLCount) + ' ' + IntToStr(Instance.GetExtPFLCount)",
       [&] { return std::to_string(d.GetPFLCount()) + " " + std::to_string(d.GetExtPFLCount()); }},
  };
  // the setters first, with values the instance did not have
  const auto [printed, expected] = Run(
      "  Instance.GetProductVersion(Major, Minor, Release, Build, Beta);\n"
      "  Cfg := Instance.GetPlayoutConfig;\n"
      "  Instance.SetName('Studio B');\n"
      "  Instance.SetDescription('Night shift');\n"
      "  Instance.SetOptions([goDebugMode, goRTLText]);\n"
      "  Instance.SetRuntimeData('Script/Key', 'set by a script');\n"
      "  Instance.SetTimeCorrection(0.25);\n"
      "  Instance.SetOnAirEx(True, 'script');\n"
      "  Instance.SetDefaultFadeDuration(3.5);\n"
      "  Instance.SetEndMonDuration(12);\n"
      "  Instance.IncPFLCount; Instance.IncPFLCount; Instance.DecPFLCount;\n"
      "  Instance.IncExtPFLCount;\n",
      answers);
  EXPECT_EQ(printed, expected);
  // the setters reached the object
  EXPECT_EQ(d.GetName(), "Studio B");
  EXPECT_EQ(d.GetDescription(), "Night shift");
  EXPECT_TRUE(d.GetOptions().Contains(goDebugMode) && d.GetOptions().Contains(goRTLText) && !d.GetOptions().Contains(goStartOnAir));
  EXPECT_EQ(d.GetRuntimeData("Script/Key"), "set by a script");
  EXPECT_DOUBLE_EQ(d.GetTimeCorrection(), 0.25);
  EXPECT_TRUE(d.GetOnAir());
  EXPECT_DOUBLE_EQ(d.GetDefaultFadeDuration(), 3.5);
  EXPECT_DOUBLE_EQ(d.GetEndMonDuration(), 12);
  EXPECT_EQ(d.GetPFLCount(), 1);
  EXPECT_EQ(d.GetExtPFLCount(), 1);
  // the objects compared above exist on the headless instance, so equal addresses are not two nils
  for (const IInterfacePtr& object :
       std::initializer_list<IInterfacePtr>{d.GetConfig(), d.GetLogicEngine(), d.GetSerialPortManager(), d.GetModules(),
                                            d.GetActionCommandController(), d.GetDatabases(), d.GetFileManager(), d.GetRecycleBin(),
                                            d.GetStandardAttributes(), d.GetAutoMixRules(), d.GetPlaybackDevices(),
                                            d.GetPlaybackRouting(), d.GetSystemLog(), d.GetLogger()})
    EXPECT_NE(object, nullptr);
  // the temporary file name lies in the instance's temporary folder with the extension asked for
  const auto [temp, none] = Run("", {{"Instance.GetTempFilename('.wav')", [] { return std::string(); }}});
  EXPECT_EQ(temp.rfind(d.GetTempDir(), 0), 0u) << temp;
  EXPECT_NE(temp.find(".wav\n"), std::string::npos) << temp;
  d.SetTimeCorrection(0);
}

TEST_F(ScriptApiAnswerTest, TheFactoryCreatesWhatItsObjectCreates) {
  IFactory& factory = Instance().GetFactory();
  // the script's object against a fresh one of the C++ factory: the same class
  auto sameKind = [](const std::string& iScriptObject, const IInterfacePtr& iFresh) {
    return TAnswer{"Kind(" + iScriptObject + ")", [iFresh] { return std::string(typeid(*iFresh).name()); }};
  };
  const std::vector<TAnswer> answers = {
      sameKind("Factory.CreatePlaylist", factory.CreatePlaylist()),
      sameKind("Factory.CreateTemporaryPlaylist", factory.CreateTemporaryPlaylist()),
      sameKind("Factory.CreateMultiPlaylist", factory.CreateMultiPlaylist()),
      sameKind("Factory.CreateActionList", factory.CreateActionList()),
      sameKind("Factory.CreateStrings", factory.CreateStrings()),
      sameKind("Factory.CreateBreakPlaylistItem", factory.CreateBreakPlaylistItem()),
      sameKind("Factory.CreateCommandPlaylistItem", factory.CreateCommandPlaylistItem()),
      sameKind("Factory.CreateContainerPlaylistItem", factory.CreateContainerPlaylistItem()),
      sameKind("Factory.CreateRegionContainerPlaylistItem", factory.CreateRegionContainerPlaylistItem()),
      sameKind("Factory.CreateAdContainerPlaylistItem", factory.CreateAdContainerPlaylistItem()),
      sameKind("Factory.CreateAdRegionContainerPlaylistItem", factory.CreateAdRegionContainerPlaylistItem()),
      sameKind("Factory.CreateNewsContainerPlaylistItem", factory.CreateNewsContainerPlaylistItem()),
      sameKind("Factory.CreateDummyPlaylistItem", factory.CreateDummyPlaylistItem()),
      sameKind("Factory.CreateSilencePlaylistItem", factory.CreateSilencePlaylistItem()),
      sameKind("Factory.CreateStreamPlaylistItem", factory.CreateStreamPlaylistItem()),
      sameKind("Factory.CreatePersistentNull", factory.CreatePersistentNull()),
      sameKind("Factory.CreatePersistentObject", factory.CreatePersistentObject()),
      sameKind("Factory.CreatePersistentArray", factory.CreatePersistentArray()),
      sameKind("Factory.CreateXMLDocument", factory.CreateXMLDocument()),
      sameKind("Factory.CreateObjectByClassID(IID_IDatabase, 'Script')", factory.CreateObjectByClassID(IDatabase::IID, "Script")),
      sameKind("Factory.CreateObject(IID_IDatabase, 0)", factory.CreateObject(IDatabase::IID, 0)),
      sameKind("Factory.TryCreateObject(IID_IDatabase, 0)", factory.TryCreateObject(IDatabase::IID, 0)),
      {"Factory.CreatePersistentNumber(2.5).AsJSon(False, False) + Factory.CreatePersistentString('x').AsJSon(False, False) + "
       "Factory.CreatePersistentBoolean(True).AsJSon(False, False)",
       [] { return std::string("2.5\"x\"true"); }},
      sameKind("Factory.CreateXMLDocumentFromString('<a b=\"1\"/>')", factory.CreateXMLDocumentFromString("<a b=\"1\"/>")),
      // nothing is registered under this interface: the trying creator answers nil where the other one raises
      {"B(Factory.TryCreateObject('{00000000-0000-0000-0000-0000000000A1}', 0) = nil)",
       [&] { return Flag(factory.TryCreateObject("{00000000-0000-0000-0000-0000000000A1}"_guid, 0) == nullptr); }},
      {"Factory.GetSMDFolder", [&] { return factory.GetSMDFolder(); }},
      {"B(Factory.IsAudioFile('a.mp3')) + B(Factory.IsAudioFile('a.xyz')) + B(Factory.IsAudioFile('a.txt'))",
       [&] { return Flag(factory.IsAudioFile("a.mp3")) + Flag(factory.IsAudioFile("a.xyz")) + Flag(factory.IsAudioFile("a.txt")); }},
      {"B(Factory.IsPlaylistFile('a.m3u')) + B(Factory.IsPlaylistFile('a.mp3'))",
       [&] { return Flag(factory.IsPlaylistFile("a.m3u")) + Flag(factory.IsPlaylistFile("a.mp3")); }},
      {"Factory.GetAudioFileExtensions.GetText", [&] { return factory.GetAudioFileExtensions()->GetText(); }},
      {"Err", [] { return std::string("EConvertError"); }},
  };
  std::string expected;
  const auto result = [&] {
    std::string out;
    TSkarvelScript host(Instance(), nullptr);
    host.AddFunction("procedure Print(const S: string);", [&](script::TNativeCall& c) { out += c.Text(0) + "\n"; });
    host.AddFunction("function B(V: boolean): string;", [](script::TNativeCall& c) { c.Result = script::Value::Str8(Flag(c.Bool(0))); });
    host.AddFunction("function Kind(O: IUnknown): string;", [](script::TNativeCall& c) {
      auto object = ScriptObjectOf(c[0]);
      c.Result = script::Value::Str8(object ? typeid(*object).name() : "nil");
    });
    std::string source =
        "var Err: string;\nbegin\n"
        "  Factory.SetSMDFolder('/srv/smd');\n"
        "  Factory.RegisterAudioFileExtension('.xyz');\n"
        "  try Factory.CreateObject('not a guid', 0); except Err := ExceptionClassName; end;\n";
    for (const auto& a : answers) source += "  Print(" + a.Expression + ");\n";
    host.SetSource(source + "end.");
    host.Compile();
    host.Execute();
    return out;
  }();
  for (const auto& a : answers) expected += a.Expected() + "\n";
  EXPECT_EQ(result, expected);
  EXPECT_EQ(factory.GetSMDFolder(), "/srv/smd");
  EXPECT_TRUE(factory.IsAudioFile("a.xyz"));
}

// The creators the factory completes with the instance's services give what those services give.
TEST_F(ScriptApiAnswerTest, TheFactoryCompletesItsCreatorsWithTheInstancesServices) {
  TInstanceData& d = Data();
  const std::string tone = SineFile(440, 1.0);
  auto fileItems = std::dynamic_pointer_cast<TFileItemFactory>(d.RequireService<IFilePlaylistItemFactory>());
  ASSERT_TRUE(fileItems);
  auto settings = d.RequireService<IFactoryImportSettings>();
  auto audio = d.RequireService<IAudioCreators>();
  auto dummy = d.GetFactory().CreateDummyPlaylistItem();
  dummy->SetTitle("Note");
  auto stored = std::dynamic_pointer_cast<ISerializable>(dummy);
  ASSERT_TRUE(stored);
  const std::string xml = stored->GetXML(false);
  const IPersistentObjectPtr saved = stored->Save();
  auto kindOf = [](const IInterfacePtr& iObject) { return std::string(iObject ? typeid(*iObject).name() : "nil"); };
  auto fileItem = fileItems->CreateFilePlaylistItem(tone, TFileImportTasks{fitDuration});
  const std::vector<TAnswer> answers = {
      {"Kind(Factory.CreateEventList)", [&] { return kindOf(CreateEventList(d)); }},
      {"Kind(Factory.CreateEventListItem)", [&] { return kindOf(CreateEventListItem(d)); }},
      {"Kind(Factory.CreateLoggingTicketList)", [&] { return kindOf(CreateInstanceObject<TLoggingTicketList>(d)); }},
      {"Kind(Factory.CreateFilePlaylistItem(Tone, [fitDuration])) + F(Factory.CreateFilePlaylistItem(Tone, [fitDuration]).GetDuration)",
       [&] { return kindOf(fileItem) + Number(fileItem->GetDuration()); }},
      {"Kind(Factory.CreatePlaylistItemFromFile(Tone, [fitDuration], nil)) + "
       "F(Factory.CreatePlaylistItemFromFileWithDefaultType(Tone, [fitDuration], pitNews, nil).GetDuration)",
       [&] {
         return kindOf(fileItems->CreatePlaylistItemFromFileEx(tone, TFileImportTasks{fitDuration}, nullptr)) +
                Number(fileItems->CreatePlaylistItemFromFileWithDefaultType(tone, TFileImportTasks{fitDuration}, pitNews, nullptr)->GetDuration());
       }},
      {"IntToStr(Ord(Factory.CreateFilePlaylistItemWithDefaultType(Tone, [], pitNews).GetItemType))",
       [&] { return std::to_string(fileItems->CreateFilePlaylistItemWithDefaultType(tone, {}, pitNews)->GetItemType()); }},
      {"Factory.CreatePlaylistItemFromXMLString(ItemXML).GetTitle + Factory.CreatePlaylistItemFromXML(CreateXMLDocFromXML(ItemXML)."
       "GetDocumentElement).GetTitle + Factory.CreatePlaylistItemFromPersistentObject(Stored).GetTitle",
       [&] {
         return CreatePlaylistItemFromXMLString(d, xml)->GetTitle() + CreatePlaylistItemFromXML(d, CreateXMLDocFromXML(xml)->GetDocumentElement())->GetTitle() +
                CreatePlaylistItemFromStoredObject(d, saved)->GetTitle();
       }},
      {"Kind(Factory.CreateHookContainer(Factory.CreatePlaylist))", [&] { return kindOf(CreateHookContainer(d, d.GetFactory().CreatePlaylist())); }},
      {"Kind(Factory.CreateMetadataHandler(Factory.CreateFilePlaylistItem(Tone, [])))",
       [&] { return kindOf(d.RequireService<IAudioSourceFactory>()->CreateMetadataHandler(fileItem)); }},
      {"Kind(Factory.CreateStreamData('sine:440', 44100))", [&] { return kindOf(audio->CreateStreamData("sine:440", 44100)); }},
      {"Kind(Factory.CreatePeakAnalyzer(Factory.CreateFilePlaylistItem(Tone, [])))", [&] { return kindOf(audio->CreatePeakAnalyzer(fileItem)); }},
      {"Kind(Factory.CreateFileAudioSource(Factory.CreateFilePlaylistItem(Tone, []), Tone))",
       [&] { return kindOf(audio->CreateFileAudioSource(fileItem, tone)); }},
      {"IntToStr(Ord(Factory.GetDefaultItemType)) + ' ' + IntToStr(Ord(Factory.GetDefaultTrackCueDataItemType))",
       [&] { return std::to_string(settings->GetDefaultItemType()) + " " + std::to_string(settings->GetDefaultTrackCueDataItemType()); }},
      {"B(fioImportTags in Factory.GetFileImportOptions) + B(fioImportComment in Factory.GetFileImportOptions) + "
       "B(fitDuration in Factory.GetDefaultImportTasks) + B(fitSMD in Factory.GetDefaultImportTasks)",
       [&] {
         return Flag(settings->GetFileImportOptions().Contains(fioImportTags)) + Flag(settings->GetFileImportOptions().Contains(fioImportComment)) +
                Flag(settings->GetDefaultImportTasks().Contains(fitDuration)) + Flag(settings->GetDefaultImportTasks().Contains(fitSMD));
       }},
  };
  const auto [printed, expected] = Run(
      "  Factory.SetDefaultItemType(pitVoice);\n"
      "  Factory.SetDefaultTrackCueDataItemType(pitNews);\n"
      "  Factory.SetFileImportOptions([fioImportTags]);\n"
      "  Factory.SetDefaultImportTasks([fitDuration]);\n",
      answers, "", [&](TSkarvelScript& host) {
        host.AddFunction("function Tone: string;", [&](script::TNativeCall& c) { c.Result = script::Value::Str8(tone); });
        host.AddFunction("function ItemXML: string;", [&](script::TNativeCall& c) { c.Result = script::Value::Str8(xml); });
        host.AddFunction("function Stored: IPersistentObject;", [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(saved, "IPersistentObject"); });
      });
  EXPECT_EQ(printed, expected);
  EXPECT_NE(printed.find("NoteNoteNote"), std::string::npos);
  // the setters reached the instance's settings
  EXPECT_EQ(settings->GetDefaultItemType(), pitVoice);
  EXPECT_EQ(settings->GetDefaultTrackCueDataItemType(), pitNews);
  EXPECT_TRUE(settings->GetFileImportOptions().Contains(fioImportTags));
  EXPECT_FALSE(settings->GetFileImportOptions().Contains(fioImportComment));
  EXPECT_TRUE(settings->GetDefaultImportTasks().Contains(fitDuration));
}

// The value tree's typed views answer as the C++ views of the same JSON do, and the same edits give the same JSON.
TEST_F(ScriptApiAnswerTest, TheValueTreesViewsAnswerAsTheirObjectsDo) {
  const std::string json = R"({"n": 2.5, "s": "text", "b": true, "a": [1, "two", {}], "o": {"k": "v"}, "z": null})";
  auto tree = JSONToPersistentStorage(json)->AsObject();
  auto array = tree->GetValue("a")->AsArray();
  const std::vector<TAnswer> answers = {
      {"IntToStr(Tree.GetCount)", [&] { return std::to_string(tree->GetCount()); }},
      {"Names.CommaText", [&] {
         std::vector<std::string> names;
         tree->GetNames(names);
         std::string text;
         for (const auto& name : names) text += (text.empty() ? "" : ",") + name;
         return text;
       }},
      {"Tree.GetValue('o').AsJSon(False, False) + ' ' + IntToStr(Tree.GetValues.GetCount)",
       [&] { return tree->GetValue("o")->AsJSon(false, false) + " " + std::to_string(tree->GetValues()->GetCount()); }},
      {"B(Tree.TryGetValue('s', Found)) + Found.AsJSon(False, False) + B(Tree.TryGetValue('x', Found)) + B(Found = nil)",
       [&] {
         IPersistentStoragePtr found;
         const bool has = tree->TryGetValue("s", found);
         std::string text = Flag(has) + found->AsJSon(false, false);
         const bool missing = tree->TryGetValue("x", found);
         return text + Flag(missing) + Flag(found == nullptr);
       }},
      {"B(Tree.HasName('b')) + B(Tree.HasName('x')) + B(Tree.FindValue('x') = nil)",
       [&] { return Flag(tree->HasName("b")) + Flag(tree->HasName("x")) + Flag(tree->FindValue("x") == nullptr); }},
      {"F(Tree.FindNumber('n', 1)) + ' ' + F(Tree.FindNumber('x', 1)) + ' ' + IntToStr(Tree.FindInteger('n', 7)) + ' ' + IntToStr(Tree.FindInteger('x', 7))",
       [&] {
         return Number(tree->FindNumber("n", 1)) + " " + Number(tree->FindNumber("x", 1)) + " " + std::to_string(tree->FindInteger("n", 7)) + " " +
                std::to_string(tree->FindInteger("x", 7));
       }},
      {"Tree.FindString('s', 'd') + Tree.FindString('x', 'd') + B(Tree.FindBoolean('b', False)) + B(Tree.FindBoolean('x', False))",
       [&] { return tree->FindString("s", "d") + tree->FindString("x", "d") + Flag(tree->FindBoolean("b", false)) + Flag(tree->FindBoolean("x", false)); }},
      {"B(Tree.FindArray('a', FoundArray)) + IntToStr(FoundArray.GetCount) + B(Tree.FindObject('o', FoundObject)) + FoundObject.FindString('k', '') + "
       "B(Tree.FindArray('o', FoundArray))",
       [&] {
         IPersistentArrayPtr a;
         IPersistentObjectPtr o;
         const bool hasArray = tree->FindArray("a", a);
         std::string text = Flag(hasArray) + (a ? std::to_string(a->GetCount()) : "nil");
         const bool hasObject = tree->FindObject("o", o);
         text += Flag(hasObject) + (o ? o->FindString("k", "") : "nil");
         return text + Flag(tree->FindArray("o", a));
       }},
      {"Tree.FindObjectOrEmpty('s').AsJSon(False, False) + Tree.FindArrayOrEmpty('a').AsJSon(False, False)",
       [&] { return tree->FindObjectOrEmpty("s")->AsJSon(false, false) + tree->FindArrayOrEmpty("a")->AsJSon(false, false); }},
      {"IntToStr(Arr.GetCount) + Arr.GetItem(1).AsJSon(False, False)", [&] { return std::to_string(array->GetCount()) + array->GetItem(1)->AsJSon(false, false); }},
      {"Walked", [&] {
         std::string text;
         for (const auto& member : *array) text += member->AsJSon(false, false) + ";";
         return text;
       }},
      {"F(Tree.GetValue('n').AsNumber.GetValue) + ' ' + IntToStr(Tree.GetValue('n').AsNumber.GetIntValue) + ' ' + Tree.GetValue('s').AsString.GetValue + "
       "B(Tree.GetValue('b').AsBoolean.GetValue)",
       [&] {
         return Number(tree->GetValue("n")->AsNumber()->GetValue()) + " " + std::to_string(tree->GetValue("n")->AsNumber()->GetIntValue()) + " " +
                tree->GetValue("s")->AsString()->GetValue() + Flag(tree->GetValue("b")->AsBoolean()->GetValue());
       }},
      {"Edited.AsJSon(False, False)", [&] {
         auto o = CreatePersistentObject();
         o->SetNumber("n", 1)->SetString("s", "x")->SetBoolean("b", true)->SetNull("z")->SetNumberDef("d", 5, 5)->SetStringDef("e", "v", "w");
         o->SetBooleanDef("f", false, false);
         o->CreateArray("arr")->AddNumber(3);
         o->FindOrCreateObject("o")->SetString("k", "v");
         o->FindOrCreateArray("arr")->AddString("four");
         o->Add("added", CreatePersistentString("y"));
         o->AddIfNotEmpty("skipped", CreatePersistentArray());
         o->SetValue("n", CreatePersistentNumber(2));
         o->SetArray("list", CreatePersistentArray())->SetObject("child", CreatePersistentObject());
         o->CreateObject("empty");
         o->DeleteValue("z");
         o->Merge(JSONToPersistentStorage(R"({"m": 1})")->AsObject());
         o->Truncate();
         o->GetValue("s")->AsString()->SetValue("changed");
         return o->AsJSon(false, false);
       }},
      {"List.AsJSon(False, False)", [&] {
         auto a = CreatePersistentArray();
         a->AddNumber(1);
         a->AddString("two");
         a->AddBoolean(false);
         a->AddObject()->SetNumber("x", 1);
         a->Add(CreatePersistentNull());
         a->AddIfNotEmpty(CreatePersistentArray());
         a->GetItem(0)->AsNumber()->SetValue(9);
         a->GetItem(2)->AsBoolean()->SetValue(true);
         a->Delete(1);
         a->AddObject();
         a->Add(CreatePersistentArray());
         a->Truncate();
         return a->AsJSon(false, false);
       }},
  };
  const auto [printed, expected] = Run(
      "  Tree := JSONToPersistentStorage(Source).AsObject;\n"
      "  Arr := Tree.GetValue('a').AsArray;\n"
      "  Names := TStringList.Create;\n"
      "  Tree.GetNames(Names);\n"
      "  Enum := Arr.GetEnumerator;\n"
      "  while Enum.MoveNext do Walked := Walked + Enum.GetCurrent.AsJSon(False, False) + ';';\n"
      "  Edited := CreatePersistentObject;\n"
      "  Edited.SetNumber('n', 1).SetString('s', 'x').SetBoolean('b', True).SetNull('z').SetNumberDef('d', 5, 5).SetStringDef('e', 'v', 'w');\n"
      "  Edited.SetBooleanDef('f', False, False);\n"
      "  Edited.CreateArray('arr').AddNumber(3);\n"
      "  Edited.FindOrCreateObject('o').SetString('k', 'v');\n"
      "  Edited.FindOrCreateArray('arr').AddString('four');\n"
      "  Edited.Add('added', CreatePersistentString('y'));\n"
      "  Edited.AddIfNotEmpty('skipped', CreatePersistentArray);\n"
      "  Edited.SetValue('n', CreatePersistentNumber(2));\n"
      "  Edited.SetArray('list', CreatePersistentArray).SetObject('child', CreatePersistentObject);\n"
      "  Edited.CreateObject('empty');\n"
      "  Edited.DeleteValue('z');\n"
      "  Edited.Merge(JSONToPersistentStorage('{\"m\": 1}').AsObject);\n"
      "  Edited.Truncate;\n"
      "  Edited.GetValue('s').AsString.SetValue('changed');\n"
      "  List := CreatePersistentArray;\n"
      "  List.AddNumber(1); List.AddString('two'); List.AddBoolean(False);\n"
      "  List.AddObject.SetNumber('x', 1);\n"
      "  List.Add(CreatePersistentNull); List.AddIfNotEmpty(CreatePersistentArray);\n"
      "  List.GetItem(0).AsNumber.SetValue(9); List.GetItem(2).AsBoolean.SetValue(True);\n"
      "  List.Delete(1); List.AddObject; List.Add(CreatePersistentArray);\n"
      "  List := List.Truncate;\n",
      answers,
      "  Tree, Edited, FoundObject: IPersistentObject; Arr, List, FoundArray: IPersistentArray; Found: IPersistentStorage;\n"
      "  Enum: IPersistentArrayEnumerator; Names: TStringList; Walked: string;\n",
      [&](TSkarvelScript& host) { host.AddFunction("function Source: string;", [&](script::TNativeCall& c) { c.Result = script::Value::Str8(json); }); });
  EXPECT_EQ(printed, expected);
  EXPECT_NE(printed.find("changed"), std::string::npos) << printed;
}

// The XML facade answers as the C++ documents do; a document goes through a script's stream and back.
TEST_F(ScriptApiAnswerTest, XMLDocumentsAnswerAsTheirObjectsDo) {
  const std::string source = R"(<root a="1" b="two"><item id="x">first</item><item id="y">second</item><empty/></root>)";
  auto doc = CreateXMLDocFromXML(source);
  auto root = doc->GetDocumentElement();
  const std::vector<TAnswer> answers = {
      {"Root.GetNodeName + ' ' + Root.GetAttribute('b') + B(Root.HasAttribute('a')) + B(Root.HasAttribute('c')) + B(Root.IsTextElement)",
       [&] {
         return root->GetNodeName() + " " + root->GetAttribute("b") + Flag(root->HasAttribute("a")) + Flag(root->HasAttribute("c")) +
                Flag(root->IsTextElement());
       }},
      {"Attributes.CommaText", [&] {
         IStringsPtr list = TStringsAdapter::Create();
         root->GetAttributes(*list);
         return list->GetCommaText();
       }},
      {"IntToStr(Root.GetChildNodes.GetCount) + Root.GetChildNodes.GetItem(1).GetNodeText + Root.GetChildNodeText('item[@id=\"y\"]', 'none') + "
       "Root.GetChildNodeText('missing', 'none')",
       [&] {
         return std::to_string(root->GetChildNodes()->GetCount()) + root->GetChildNodes()->GetItem(1)->GetNodeText() +
                root->GetChildNodeText("item[@id=\"y\"]", "none") + root->GetChildNodeText("missing", "none");
       }},
      {"Walked", [&] {
         std::string text;
         for (const auto& node : root->SelectNodes("item")) text += node->GetAttribute("id") + "=" + node->GetNodeText() + ";";
         return text;
       }},
      {"B(Root.TrySelectNode('empty', Found)) + Found.GetNodeName + B(Root.TrySelectNode('none', Found)) + B(Root.SelectNode('none') = nil)",
       [&] {
         ISXMLNodePtr found;
         const bool has = root->TrySelectNode("empty", found);
         std::string text = Flag(has) + (found ? found->GetNodeName() : "nil");
         return text + Flag(root->TrySelectNode("none", found)) + Flag(root->SelectNode("none") == nullptr);
       }},
      {"B(Root.GetOwnerDocument.GetDocumentElement.GetNodeName = 'root')", [] { return std::string("1"); }},
      {"Built.GetXML(False)", [&] {
         auto built = CreateXMLDoc();
         auto top = built->CreateElement("list");
         built->SetDocumentElement(top);
         top->SetAttribute("n", "2");
         top->AddChild("entry", "one")->SetNodeText("uno");
         auto extra = built->CreateElement("extra");
         top->AppendChild(extra);
         built->AddProcessingInstructions("note", "kept");
         return built->GetXML(false);
       }},
      {"Copy.GetXML(True)", [&] { return doc->GetXML(true); }},
      {"Raw.GetXMLUTF8(False)", [&] { return CreateXMLDocFromXML("<a>\xC3\xA9</a>")->GetXMLUTF8(false); }},
  };
  const auto [printed, expected] = Run(
      "  Doc := CreateXMLDocFromXML(Source);\n"
      "  Root := Doc.GetDocumentElement;\n"
      "  Attributes := TStringList.Create;\n"
      "  Root.GetAttributes(Attributes);\n"
      "  Enum := Root.SelectNodes('item').GetEnumerator;\n"
      "  while Enum.MoveNext do Walked := Walked + Enum.GetCurrent.GetAttribute('id') + '=' + Enum.GetCurrent.GetNodeText + ';';\n"
      "  Built := CreateXMLDoc;\n"
      "  Top := Built.CreateElement('list');\n"
      "  Built.SetDocumentElement(Top);\n"
      "  Top.SetAttribute('n', '2');\n"
      "  Top.AddChild('entry', 'one').SetNodeText('uno');\n"
      "  Top.AppendChild(Built.CreateElement('extra'));\n"
      "  Built.AddProcessingInstructions('note', 'kept');\n"
      "  Stream := TStringStream.Create('');\n"
      "  Doc.SaveToStream(Stream, False);\n"
      "  Stream.Seek(0, 0);\n"
      "  Copy := CreateXMLDoc;\n"
      "  Copy.LoadFromStream(Stream);\n"
      "  Raw := CreateXMLDoc;\n"
      "  Raw.SetXMLUTF8(CreateXMLDocFromXML('<a>' + Chr(233) + '</a>').GetXMLUTF8(False));\n",
      answers,
      "  Doc, Built, Copy, Raw: ISXMLDocument; Root, Top, Found: ISXMLNode; Enum: ISXMLNodeListEnumerator; Attributes: TStringList;\n"
      "  Stream: TStringStream; Walked: string;\n",
      [&](TSkarvelScript& host) { host.AddFunction("function Source: string;", [&](script::TNativeCall& c) { c.Result = script::Value::Str8(source); }); });
  EXPECT_EQ(printed, expected);
  // a file name beside nothing: the document raises into the script rather than reading the current folder's file
  EXPECT_ANY_THROW(Run("  CreateXMLDocFromFile('no-such-file.xml');\n", {}));
}

// A script's own SQL connection: statements with parameters, inserts with their keys, results read by column.
TEST_F(ScriptApiAnswerTest, SQLConnectionsAnswerAsTheirObjectsDo) {
  const std::string url = "DriverID=SQLite;Database=" + (fRoot / "notes.db").string();
  const auto [printed, expected] = Run(
      "  Db := CreateSQLConnection(URL);\n"
      "  Db.PrepareStatement('CREATE TABLE notes (id INTEGER PRIMARY KEY AUTOINCREMENT, body VARCHAR, n INTEGER, f DOUBLE, b INTEGER)').ExecuteUpdatePrepared;\n"
      "  Db.BeginTransaction;\n"
      "  Insert := Db.PrepareInsertStatement('id', 'INSERT INTO notes (body, n, f, b) VALUES (:body, :n, :f, :b)');\n"
      "  Insert.SetString(1, 'first'); Insert.SetInt(2, 7); Insert.SetFloat(3, 2.5); Insert.SetBoolean(4, True);\n"
      "  Key1 := Insert.ExecuteInsert;\n"
      "  Insert.SetStringByName('body', 'second'); Insert.SetNullByName('n', ftInteger); Insert.SetValueByName('f', 1.25); Insert.SetBooleanByName('b', False);\n"
      "  Key2 := Insert.ExecuteInsert;\n"
      "  Db.CommitTransaction;\n"
      "  Db.BeginTransaction;\n"
      "  Db.PrepareStatement('DELETE FROM notes').ExecuteUpdatePrepared;\n"
      "  Db.RollbackTransaction;\n"
      "  Update := Db.PrepareStatement('UPDATE notes SET n = :n WHERE id = :id');\n"
      "  Update.SetValue(1, 9); Update.SetIntByName('id', Key1);\n"
      "  Updated := Update.ExecuteUpdatePrepared;\n"
      "  Query := Db.PrepareStatement('SELECT id, body, n, f, b FROM notes ORDER BY id');\n"
      "  Rows := Query.ExecuteQueryPrepared;\n"
      "  while Rows.Next do\n"
      "    Walked := Walked + IntToStr(Rows.GetInt(1)) + ':' + Rows.GetString(2) + ':' + Rows.GetMemo(2) + ':' + B(Rows.IsNull(3)) + IntToStr(Rows.GetInt(3)) + ':' +\n"
      "      F(Rows.GetFloat(4)) + ':' + B(Rows.GetBoolean(5)) + ';';\n",
      {{"Walked", [&] {
          auto rows = CreateSQLConnection(url)->PrepareStatement("SELECT id, body, n, f, b FROM notes ORDER BY id")->ExecuteQueryPrepared();
          std::string text;
          while (rows->Next())
            text += std::to_string(rows->GetInt(1)) + ":" + rows->GetString(2) + ":" + rows->GetMemo(2) + ":" + Flag(rows->IsNull(3)) +
                    std::to_string(rows->GetInt(3)) + ":" + Number(rows->GetFloat(4)) + ":" + Flag(rows->GetBoolean(5)) + ";";
          return text;
        }},
       {"IntToStr(Key1) + ' ' + IntToStr(Key2) + ' ' + IntToStr(Updated)", [] { return std::string("1 2 1"); }},
       {"IntToStr(Rows.GetCount) + ' ' + IntToStr(Rows.GetColumnCount) + ' ' + Rows.GetColumnName(2) + ' ' + B(Rows.Seek(0)) + IntToStr(Rows.GetCurrentRow) + "
        "' ' + VarToStr(Rows.GetValue(2)) + ' ' + B(Rows.First)",
        [&] {
          auto rows = CreateSQLConnection(url)->PrepareStatement("SELECT id, body, n, f, b FROM notes ORDER BY id")->ExecuteQueryPrepared();
          std::string text = std::to_string(rows->GetCount()) + " " + std::to_string(rows->GetColumnCount()) + " " + rows->GetColumnName(2) + " ";
          const bool sought = rows->Seek(0);
          text += Flag(sought) + std::to_string(rows->GetCurrentRow()) + " " + rows->GetValue(2).AsString() + " ";
          return text + Flag(rows->First());
        }},
       {"Db.GetDriverID + ' ' + B(Db.PingServer) + ' ' + Db.Clone.GetDriverID", [&] {
          auto db = CreateSQLConnection(url);
          return db->GetDriverID() + " " + Flag(db->PingServer()) + " " + db->Clone()->GetDriverID();
        }}},
      "  Db: ISQLConnection; Insert: ISQLPreparedInsertStatement; Update, Query: ISQLPreparedStatement; Rows: ISQLResultSet;\n"
      "  Key1, Key2, Updated: integer; Walked: string;\n",
      [&](TSkarvelScript& host) { host.AddFunction("function URL: string;", [&](script::TNativeCall& c) { c.Result = script::Value::Str8(url); }); });
  EXPECT_EQ(printed, expected);
  EXPECT_NE(printed.find("1:first:first:09:2.500000:1;2:second:second:10:1.250000:0;"), std::string::npos) << printed;
}

// The factory's classes reach a script as an interface list of class descriptions, and the list works as a list.
TEST_F(ScriptApiAnswerTest, TheFactorysClassesComeAsAnInterfaceList) {
  auto classes = Instance().GetFactory().GetClasses(IDatabase::IID);
  ASSERT_FALSE(classes.empty());
  const std::vector<TAnswer> answers = {
      {"IntToStr(Classes.GetCount)", [&] { return std::to_string(classes.size()); }},
      {"Listed", [&] {
         std::string text;
         for (const auto& type : classes)
           text += type->GetClassID() + "|" + type->GetClassDescription() + "|" + type->GetClassTypeDescription() + "|" + type->GetClassCategory() + "|" +
                   std::to_string(type->GetClassPriority()) + "|" + type->GetClassColor() + "|" + Flag(type->SupportsClassID(type->GetClassID())) + ";";
         return text;
       }},
      {"Kind(Made)", [&] { auto made = classes[0]->CreateInstance(Instance()); return std::string(typeid(*made).name()); }},
      {"Edits", [] { return std::string("3 1 0 2 -1 3 1 -1 first nil 5 0 raised"); }},
  };
  const auto [printed, expected] = Run(
      "  Classes := Factory.GetClasses(IID_IDatabase);\n"
      "  for I := 0 to Classes.GetCount - 1 do begin\n"
      "    C := Classes.Get(I) as IFactoryClass;\n"
      "    Listed := Listed + C.GetClassID + '|' + C.GetClassDescription + '|' + C.GetClassTypeDescription + '|' + C.GetClassCategory + '|' +\n"
      "      IntToStr(C.GetClassPriority) + '|' + C.GetClassColor + '|' + B(C.SupportsClassID(C.GetClassID)) + ';';\n"
      "  end;\n"
      "  C := Classes.First as IFactoryClass;\n"
      "  C.InitializeClass(Instance);\n"
      "  Made := C.CreateInstance(Instance);\n"
      // a list of three strings lists, edited as a list
      "  L := Factory.GetClasses('{00000000-0000-0000-0000-0000000000A2}');\n"
      "  A := Factory.CreateStrings; Bs := Factory.CreateStrings; Cs := Factory.CreateStrings;\n"
      "  L.Add(A); L.Add(Bs); L.Insert(0, Cs);\n"
      "  Edits := IntToStr(L.GetCount) + ' ' + IntToStr(L.IndexOf(A)) + ' ' + IntToStr(L.IndexOf(Cs)) + ' ' + IntToStr(L.IndexOf(Bs));\n"
      "  L.Lock; L.Remove(A); L.Unlock;\n"
      "  Edits := Edits + ' ' + IntToStr(L.IndexOf(A));\n"
      "  L.Put(0, A); L.Exchange(0, 1); L.SetCount(4); L.Delete(3);\n"
      "  Edits := Edits + ' ' + IntToStr(L.GetCount) + ' ' + IntToStr(L.IndexOf(A)) + ' ' + IntToStr(L.IndexOf(Cs));\n"
      "  if Obj(L.First) = Obj(Bs) then Edits := Edits + ' first';\n"
      "  if L.Last = nil then Edits := Edits + ' nil';\n"
      "  L.SetCapacity(5); Edits := Edits + ' ' + IntToStr(L.GetCapacity);\n"
      "  L.Clear; Edits := Edits + ' ' + IntToStr(L.GetCount);\n"
      "  try L.Get(0); except Edits := Edits + ' raised'; end;\n",
      answers,
      "  Classes, L: IInterfaceList; C: IFactoryClass; Made: IUnknown; A, Bs, Cs: IStrings; I: integer; Listed, Edits: string;\n");
  // "3 1 0 2" after the inserts, "-1" once removed, "3 1 -1" after put, exchange, grow and delete, the ends, the capacity, then empty
  EXPECT_EQ(printed, expected);
}

// The cartwall's page list goes to a script's XML document as it goes to the C++ one, and comes back from it.
TEST_F(ScriptApiAnswerTest, TheCartwallsPageListTravelsThroughAScriptsXML) {
  StartPlayout();
  auto page = Cartwall()->AddPage(false);
  page->SetCaption("Second");
  page->SaveToFile((fRoot / "second.scp").string());
  page->SetFilename((fRoot / "second.scp").string());
  const std::string before = Cartwall()->SavePageListAsXML(CreateXMLDoc())->GetXML(false);
  const std::vector<TAnswer> answers = {
      {"Saved", [&] { return before; }},
      {"IntToStr(Cartwall.GetActivePageIndex)", [&] { return std::to_string(Cartwall()->GetActivePageIndex()); }},
  };
  const auto [printed, expected] = Run(
      "  Saved := Cartwall.SavePageListAsXML(CreateXMLDoc).GetXML(False);\n"
      "  Cartwall.AddPage(False);\n"
      "  Cartwall.LoadPageListFromXML(CreateXMLDocFromXML(Saved).GetDocumentElement);\n",
      answers, "  Saved: string;\n");
  EXPECT_EQ(printed, expected);
  EXPECT_NE(before.find("second.scp"), std::string::npos) << before;
  // the list held the one page with a file; the page added after saving went with the load
  ASSERT_EQ(Cartwall()->GetPages()->GetCount(), 1);
  EXPECT_EQ(Cartwall()->GetActivePage()->GetCaption(), "Second");
}

// One object is one interface value, however many times a script fetches it
// and through whichever of its interfaces; nil equals only nil.
TEST_F(ScriptApiAnswerTest, InterfaceValuesCompareByTheObjectBehindThem) {
  auto list = Instance().GetFactory().CreatePlaylist();
  list->Add(SineItem(400, 1.0));
  list->Add(SineItem(500, 1.0));
  struct TCase {
    std::string Expression;
    bool Equal;
  };
  const std::vector<TCase> cases = {
      {"L.GetItem(0) = L.GetItem(0)", true},
      {"A = Again", true},
      {"A <> Again", false},
      {"U = A", true},
      {"AsFile = Again", true},
      {"A = Other", false},
      {"A <> Other", true},
      {"AsFile = Other", false},
      {"A = nil", false},
      {"nil = A", false},
      {"A <> nil", true},
      {"N = nil", true},
      {"nil = N", true},
      {"N = A", false},
      {"A = N", false},
      {"N <> A", true},
  };
  std::vector<TAnswer> answers;
  for (const auto& c : cases) answers.push_back({"B(" + c.Expression + ")", [&c] { return Flag(c.Equal); }});
  const auto [printed, expected] = Run(
      "  A := L.GetItem(0); Again := L.GetItem(0); Other := L.GetItem(1);\n"
      "  U := L.GetItem(0); AsFile := L.GetItem(0) as IFilePlaylistItem;\n",
      answers, "  A, Again, Other, N: IPlaylistItem; U: IUpdateObject; AsFile: IFilePlaylistItem;\n", [&](TSkarvelScript& host) {
        host.AddFunction("function L: IPlaylist;", [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(list, "IPlaylist"); });
      });
  EXPECT_EQ(printed, expected);
}

// A file item's own methods set and read the program's item.
TEST_F(ScriptApiAnswerTest, FileItemsAnswerAsTheirObjectsDo) {
  auto item = SineItem(400, 1.0);
  auto dummy = Instance().GetFactory().CreateDummyPlaylistItem();
  const std::vector<TAnswer> answers = {
      {"FI.GetFilename", [&] { return item->GetFilename(); }},
      {"FI.GetBackupFilename + ' ' + FI.GetCacheFilename + ' ' + FI.GetMaxAgeFilename",
       [&] { return item->GetBackupFilename() + " " + item->GetCacheFilename() + " " + item->GetMaxAgeFilename(); }},
      {"IntToStr(FI.GetMaxAge)", [&] { return std::to_string(item->GetMaxAge()); }},
      {"F(FI.GetLevel(ltLoudness)) + ' ' + F(FI.GetLevel(ltTruePeak))",
       [&] { return Number(item->GetLevel(ltLoudness)) + " " + Number(item->GetLevel(ltTruePeak)); }},
      {"Obj(FI.GetRAMFileData)", [&] { return Address(item->GetRAMFileData()); }},
      {"B(Dated) + ' ' + F(Stamp)",
       [&] {
         TDateTime date = 0;
         const bool dated = item->GetFileDate(date);
         return Flag(dated) + " " + Number(date);
       }},
      {"FI.GetFileTagData('Title')", [&] { return item->GetFileTagData("Title"); }},
      {"Refused", [] { return std::string("refused"); }},
  };
  const auto [printed, expected] = Run(
      "  FI := LiveFile as IFilePlaylistItem;\n"
      "  FI.SetBackupFilename('backup.wav'); FI.SetCacheFilename('cache.wav'); FI.SetMaxAgeFilename('age.wav');\n"
      "  FI.SetMaxAge(15); FI.SetLevel(ltLoudness, -23.5);\n"
      "  FI.SetRAMFileData(FI.CreateFileData(TAudioPurpose(0)));\n"
      "  Dated := FI.GetFileDate(Stamp);\n"
      "  try FI := LiveDummy as IFilePlaylistItem; Refused := 'cast'; except Refused := 'refused'; end;\n"
      "  FI := LiveFile as IFilePlaylistItem;\n",
      answers, "  FI: IFilePlaylistItem; Dated: boolean; Stamp: TDateTime; Refused: string;\n", [&](TSkarvelScript& host) {
        host.AddFunction("function LiveFile: IPlaylistItem;", [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(item, "IPlaylistItem"); });
        host.AddFunction("function LiveDummy: IPlaylistItem;", [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(dummy, "IPlaylistItem"); });
      });
  EXPECT_EQ(printed, expected);
  // the values the script set are the item's
  EXPECT_EQ(item->GetBackupFilename(), "backup.wav");
  EXPECT_EQ(item->GetCacheFilename(), "cache.wav");
  EXPECT_EQ(item->GetMaxAgeFilename(), "age.wav");
  EXPECT_EQ(item->GetMaxAge(), 15);
  EXPECT_DOUBLE_EQ(item->GetLevel(ltLoudness), -23.5);
  EXPECT_DOUBLE_EQ(item->GetLevel(ltTruePeak), -1000);
  EXPECT_TRUE(item->GetRAMFileData());
}

// A playlist's version record as the program keeps it, set and read by a script.
TEST_F(ScriptApiAnswerTest, VersionRecordsAnswerAsTheirObjectsDo) {
  auto version = CreateInstanceObject<TPlaylistVersionInfo>(Instance());
  const std::vector<TAnswer> answers = {
      {"V.GetVersion + ' ' + V.GetEditUser + ' ' + V.GetEditComputer",
       [&] { return version->GetVersion() + " " + version->GetEditUser() + " " + version->GetEditComputer(); }},
      {"F(V.GetEditTime)", [&] { return Number(version->GetEditTime()); }},
  };
  const auto [printed, expected] = Run(
      "  V := LiveVersion; V.SetVersion('7'); V.SetEditUser('anna'); V.SetEditComputer('studio-2'); V.SetEditTime(46000.25);\n", answers,
      "  V: IPlaylistVersionInfo;\n", [&](TSkarvelScript& host) {
        host.AddFunction("function LiveVersion: IPlaylistVersionInfo;",
                         [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(version, "IPlaylistVersionInfo"); });
      });
  EXPECT_EQ(printed, expected);
  EXPECT_EQ(version->GetVersion(), "7");
  EXPECT_EQ(version->GetEditUser(), "anna");
  EXPECT_EQ(version->GetEditComputer(), "studio-2");
  EXPECT_DOUBLE_EQ(version->GetEditTime(), 46000.25);
}

// What every stored object shares (its XML, its value tree, its fields, copies and
// comparisons), called by a script on the program's object.
TEST_F(ScriptApiAnswerTest, SerializableObjectsAnswerAsTheirObjectsDo) {
  auto version = CreateInstanceObject<TPlaylistVersionInfo>(Instance());
  auto other = CreateInstanceObject<TPlaylistVersionInfo>(Instance());
  auto loaded = CreateInstanceObject<TPlaylistVersionInfo>(Instance());
  const std::vector<TAnswer> answers = {
      {"V.GetXML(False)", [&] { return version->GetXML(false); }},
      {"V.Save(0).AsJSon(False, False)", [&] { return version->Save(0)->AsJSon(false, false); }},
      {"Field + ' ' + V.GetEditComputer", [&] { return version->GetEditUser() + " " + version->GetEditComputer(); }},
      {"B(Same) + B(Differs) + B(NilEqual) + B(V.IsEmpty)", [&] { return "110" + Flag(version->IsEmpty()); }},
      {"Other.GetXML(False)", [&] { return other->GetXML(false); }},
      {"Loaded.GetVersion + ' ' + Loaded.GetEditComputer", [&] { return loaded->GetVersion() + " " + loaded->GetEditComputer(); }},
      {"V.GetHash(0)", [&] { return version->GetHash(0); }},
      {"Refused", [] { return std::string("No object given"); }},
  };
  const auto [printed, expected] = Run(
      "  V := LiveVersion; V.SetVersion('7'); V.SetEditUser('anna');\n"
      "  V.SetField('EditComputer', 'studio-3'); Field := V.GetField('EditUser');\n"
      "  Copy := V.Clone as IPlaylistVersionInfo; Same := Copy.Equals(V, 0); Copy.SetVersion('8'); Differs := not Copy.Equals(V, 0);\n"
      "  NilEqual := V.Equals(nil, 0);\n"
      "  Other := LiveOther; Other.Assign(V);\n"
      "  Loaded := LiveLoaded; Loaded.Load(V.Save(0));\n"
      "  try V.Load(nil); Refused := 'loaded'; except Refused := GetExceptionMessage; end;\n",
      answers,
      "  V, Copy, Other, Loaded: IPlaylistVersionInfo; Field, Refused: string; Same, Differs, NilEqual: boolean;\n",
      [&](TSkarvelScript& host) {
        host.AddFunction("function LiveVersion: IPlaylistVersionInfo;",
                         [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(version, "IPlaylistVersionInfo"); });
        host.AddFunction("function LiveOther: IPlaylistVersionInfo;",
                         [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(other, "IPlaylistVersionInfo"); });
        host.AddFunction("function LiveLoaded: IPlaylistVersionInfo;",
                         [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(loaded, "IPlaylistVersionInfo"); });
      });
  EXPECT_EQ(printed, expected);
  EXPECT_EQ(version->GetEditComputer(), "studio-3");
  EXPECT_EQ(other->GetVersion(), "7");
  EXPECT_EQ(other->GetEditComputer(), "studio-3");
  EXPECT_EQ(loaded->GetEditUser(), "anna");
  EXPECT_NE(version->GetXML(false).find("anna"), std::string::npos) << version->GetXML(false);
}

// The instance's module list, database list and system log answer a script as
// the program's objects answer, and what the script logs or sets is theirs.
TEST_F(ScriptApiAnswerTest, TheInstancesListsAndLogAnswerAsTheirObjectsDo) {
  auto modules = std::dynamic_pointer_cast<TModuleList>(Instance().GetModules());
  // the fixture's instance records its log; the program's log is made here
  auto log = CreateInstanceObject<TSystemLog>(Instance(), TSystemLogConfig{});
  ASSERT_TRUE(modules);
  auto database = Instance().GetFactory().CreateObjectByClassID(IDatabase::IID, "Script");
  auto config = std::dynamic_pointer_cast<IConfigObject>(database);
  ASSERT_TRUE(config);
  Instance().GetDatabases()->Add(config);
  const std::string id = std::dynamic_pointer_cast<IDatabase>(database)->GetUniqueID();
  const int64_t before = log->GetLastSeqNo();
  const std::vector<TAnswer> answers = {
      {"IntToStr(M.GetCount) + ' ' + Obj(M.GetItem(M.GetCount - 1))",
       [&] { return std::to_string(modules->GetCount()) + " " + Address(modules->GetItem(modules->GetCount() - 1)); }},
      {"Obj(M.Find(ScriptingID, False)) + ' ' + B(M.Contains(ScriptingID)) + ' ' + B(M.Contains(NoneID)) + ' ' + Obj(M.Find(NoneID, False))",
       [&] {
         return Address(modules->Find(IScriptingModule::IID, false)) + " " + Flag(modules->Contains(IScriptingModule::IID)) + " " +
                Flag(modules->Contains(TGUID())) + " " + Address(nullptr);
       }},
      {"Obj(D.GetItem(0)) + ' ' + Obj(D.FindByUniqueID(DatabaseID)) + ' ' + Obj(D.FindByUniqueID('none'))",
       [&] {
         auto list = Instance().GetDatabases();
         return Address(list->GetItem(0)) + " " + Address(list->FindByUniqueID(id)) + " " + Address(list->FindByUniqueID("none"));
       }},
      // the list's own methods come from the configuration object list it is
      {"IntToStr(D.GetCount)", [&] { return std::to_string(Instance().GetDatabases()->GetCount()); }},
      {"IntToStr(L.GetLastSeqNo) + ' ' + IntToStr(L.GetFirstSeqNo)", [&] { return std::to_string(log->GetLastSeqNo()) + " " + std::to_string(log->GetFirstSeqNo()); }},
      {"Entries[High(Entries) - 1].LogMessage + ' | ' + Entries[High(Entries)].LogMessage + ' ' + IntToStr(Entries[High(Entries)].SeqNo)",
       [&] {
         auto entries = log->GetEntries(before + 1);
         return entries.size() < 2 ? std::string("too few")
                                    : entries[entries.size() - 2].LogMessage + " | " + entries.back().LogMessage + " " + std::to_string(entries.back().SeqNo);
       }},
      {"IntToStr(Settings.EntryLimit) + ' ' + B(Settings.FileLogEnabled) + ' ' + B(lcDebug in Settings.FileLogCategories) + ' ' + "
       "B(lcError in Settings.FileLogCategories)",
       [&] {
         const TSystemLogSettings settings = log->GetSettings();
         return std::to_string(settings.EntryLimit) + " " + Flag(settings.FileLogEnabled) + " " + Flag(settings.FileLogCategories.Contains(lcDebug)) +
                " " + Flag(settings.FileLogCategories.Contains(lcError));
       }},
      {"L.GetEffectiveFileLogFolder + ' ' + L.GetDefaultFileLogFolder", [&] { return log->GetEffectiveFileLogFolder() + " " + log->GetDefaultFileLogFolder(); }},
      {"Obj(L.GetLogInterfaces) + ' ' + IntToStr(L.GetLogInterfaces.GetCount)",
       [&] { return Address(log->GetLogInterfaces()) + " " + std::to_string(log->GetLogInterfaces()->GetCount()); }},
  };
  const auto [printed, expected] = Run(
      "  M := Instance.GetModules; D := Instance.GetDatabases; L := TheLog;\n"
      "  L.Log(lcWarning, 'plain from a script', nil, True);\n"
      "  L.LogFmt(lcInfo, '%s took %d seconds', ['the script', 3], nil, True);\n"
      "  Entries := L.GetEntries(Before + 1);\n"
      "  Settings := L.GetSettings; Settings.EntryLimit := 500; Settings.FileLogEnabled := False;\n"
      "  Settings.FileLogCategories := [lcError, lcWarning]; L.SetSettings(Settings); Settings := L.GetSettings;\n",
      answers, "  M: IModuleList; D: IDatabaseList; L: ISystemLog; Entries: TSystemLogEntryArray; Settings: TSystemLogSettings;\n",
      [&](TSkarvelScript& host) {
        host.AddFunction("function ScriptingID: TGUID;",
                         [](script::TNativeCall& c) { c.Result = script::Value::Str8(IScriptingModule::IID.ToString()); });
        host.AddFunction("function NoneID: TGUID;", [](script::TNativeCall& c) { c.Result = script::Value::Str8(TGUID().ToString()); });
        host.AddFunction("function DatabaseID: string;", [&](script::TNativeCall& c) { c.Result = script::Value::Str8(id); });
        host.AddFunction("function Before: int64;", [&](script::TNativeCall& c) { c.Result = script::Value::Int(before); });
        host.AddFunction("function TheLog: ISystemLog;", [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(log, "ISystemLog"); });
      });
  Instance().GetDatabases()->Clear();
  EXPECT_EQ(printed, expected);
  auto entries = log->GetEntries(before + 1);
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[entries.size() - 2].LogMessage, "plain from a script");
  EXPECT_EQ(entries[entries.size() - 2].LogLevel, lcWarning);
  EXPECT_EQ(entries.back().LogMessage, "the script took 3 seconds");
  const TSystemLogSettings settings = log->GetSettings();
  EXPECT_EQ(settings.EntryLimit, 500);
  EXPECT_FALSE(settings.FileLogEnabled);
  EXPECT_TRUE(settings.FileLogCategories.Contains(lcError));
  EXPECT_FALSE(settings.FileLogCategories.Contains(lcDebug));
}

// A cartwall page, its items and the list of pages, set and read by a script
// as the program's page answers.
TEST_F(ScriptApiAnswerTest, CartwallPagesAnswerAsTheirObjectsDo) {
  StartPlayout();
  auto cart = AddCart(600, 1.0);
  ASSERT_TRUE(cart);
  auto page = Cartwall()->GetActivePage();
  const std::vector<TAnswer> answers = {
      {"P.GetCaption + ' ' + B(P.GetModified)", [&] { return page->GetCaption() + " " + Flag(page->GetModified()); }},
      {"Obj(P.GetItems.GetItem(0)) + ' ' + IntToStr(P.GetItems.IndexOfUniqueID(First.GetID)) + ' ' + Obj(P.GetItems.FindByUniqueID(First.GetID))",
       [&] {
         auto items = page->GetItems();
         return Address(items->GetItem(0)) + " " + std::to_string(items->IndexOfUniqueID(cart->GetID())) + " " +
                Address(items->FindByUniqueID(cart->GetID()));
       }},
      {"Obj(P.GetPlayerControlOfItem(First)) + ' ' + Obj(P.GetCartwallControl)",
       [&] { return Address(page->GetPlayerControlOfItem(cart)) + " " + Address(page->GetCartwallControl()); }},
      {"B(Found) + ' ' + IntToStr(Spot.X) + ',' + IntToStr(Spot.Y)",
       [&] {
         TGridPoint spot;
         const bool found = page->GetFirstFreeSpot(TGridPoint{0, 0}, spot);
         return Flag(found) + " " + std::to_string(spot.X) + "," + std::to_string(spot.Y);
       }},
      {"B(Moved) + ' ' + Obj(P.GetItemAtPos(Cell))", [&] { return "1 " + Address(page->GetItemAtPos(TGridPoint{1, 1})); }},
      {"B(First.GetSelected) + ' ' + IntToStr(P.GetActiveItemCount)", [&] { return Flag(cart->GetSelected()) + " " + std::to_string(page->GetActiveItemCount()); }},
      {"Obj(Cartwall.GetPages.GetItem(0)) + ' ' + Obj(P)", [&] { return Address(Cartwall()->GetPages()->GetItem(0)) + " " + Address(page); }},
  };
  const auto [printed, expected] = Run(
      "  P := Cartwall.GetActivePage; First := P.GetItems.GetItem(0);\n"
      "  P.SetCaption('Jingles');\n"
      "  Target.Left := 1; Target.Top := 1; Target.Right := 1; Target.Bottom := 1; Moved := P.PositionItem(First, Target);\n"
      "  Cell.X := 1; Cell.Y := 1; Origin.X := 0; Origin.Y := 0; Found := P.GetFirstFreeSpot(Origin, Spot);\n"
      "  P.SelectItem(First);\n",
      answers, "  P: ICartwallPageControl; First: ICartwallItem; Target: TRect; Cell, Origin, Spot: TPoint; Moved, Found: boolean;\n");
  EXPECT_EQ(printed, expected);
  EXPECT_EQ(page->GetCaption(), "Jingles");
  EXPECT_EQ(page->GetItemAtPos(TGridPoint{1, 1}), cart);
  EXPECT_TRUE(cart->GetSelected());
}

// The recycle bin, an event list and an item's audio data answer a script as
// the program's objects answer, and take what it sets.
TEST_F(ScriptApiAnswerTest, RecycleBinEventListsAndFileDataAnswerAsTheirObjectsDo) {
  auto bin = std::dynamic_pointer_cast<IRecycleBinPlaylist>(Instance().GetRecycleBin());
  ASSERT_TRUE(bin);
  auto events = CreateEventList(Instance());
  auto item = SineItem(400, 1.0);
  auto data = item->CreateFileData(static_cast<TAudioPurpose>(0));
  ASSERT_TRUE(events && data);
  const bool wasEnabled = events->GetEnabled();
  const std::vector<TAnswer> answers = {
      {"IntToStr(Instance.GetRecycleBin.GetMaxSize)", [&] { return std::to_string(bin->GetMaxSize()); }},
      {"B(E.GetEnabled) + ' ' + F(E.GetNextExecution) + ' ' + Obj(E.GetNextItem)",
       [&] { return Flag(events->GetEnabled()) + " " + Number(events->GetNextExecution()) + " " + Address(events->GetNextItem()); }},
      {"IntToStr(D.GetSize) + ' ' + IntToStr(D.GetDownloadPosition) + ' ' + B(D.IsIncomplete) + ' ' + D.GetSummary",
       [&] {
         return std::to_string(data->GetSize()) + " " + std::to_string(data->GetDownloadPosition()) + " " + Flag(data->IsIncomplete()) + " " +
                data->GetSummary();
       }},
  };
  const auto [printed, expected] = Run(
      "  Instance.GetRecycleBin.SetMaxSize(7);\n"
      "  E := Events; E.SetEnabled(not E.GetEnabled);\n"
      "  D := Data; D.WaitForPosition(D.GetSize);\n",
      answers, "  E: IEventList; D: IFileData;\n", [&](TSkarvelScript& host) {
        host.AddFunction("function Events: IEventList;", [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(events, "IEventList"); });
        host.AddFunction("function Data: IFileData;", [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(data, "IFileData"); });
      });
  EXPECT_EQ(printed, expected);
  EXPECT_EQ(bin->GetMaxSize(), 7);
  EXPECT_GT(data->GetSize(), 0);
  EXPECT_NE(events->GetEnabled(), wasEnabled);
}

// A list of the program's objects seen as a list in general: counts, items,
// moves and removals are the program's list's.
TEST_F(ScriptApiAnswerTest, ListsAnswerAsTheProgramsListsDo) {
  auto playlist = Instance().GetFactory().CreatePlaylist();
  auto first = SineItem(400, 1.0), second = SineItem(500, 1.0), third = SineItem(600, 1.0);
  playlist->Add(first);
  playlist->Add(second);
  auto list = std::dynamic_pointer_cast<IBaseList>(playlist);
  ASSERT_TRUE(list);
  const std::vector<TAnswer> answers = {
      {"IntToStr(L.GetCount) + ' ' + Obj(L.GetListItem(0)) + ' ' + Obj(L.GetListItem(1))",
       [&] { return std::to_string(list->GetCount()) + " " + Address(list->GetListItem(0)) + " " + Address(list->GetListItem(1)); }},
      {"IntToStr(L.IndexOf(Third)) + ' ' + B(L.Contains(Third)) + ' ' + B(L.Contains(nil))",
       [&] { return std::to_string(list->IndexOf(third)) + " " + Flag(list->Contains(third)) + " " + Flag(list->Contains(nullptr)); }},
      {"IntToStr(L.Slice(0, 1).GetCount) + ' ' + IntToStr(L.CreateEmpty.GetCount)",
       [&] { return std::to_string(list->Slice(0, 1)->GetCount()) + " " + std::to_string(list->CreateEmpty()->GetCount()); }},
      {"Refused", [] { return std::string("List index out of bounds"); }},
  };
  const auto [printed, expected] = Run(
      "  L := PL as IBaseList;\n"
      "  L.Add(Third); L.Move(2, 0); L.Delete(1);\n"
      "  try L.GetListItem(5); Refused := 'read'; except Refused := GetExceptionMessage; end;\n",
      answers, "  L: IBaseList; Refused: string;\n", [&](TSkarvelScript& host) {
        host.AddFunction("function PL: IPlaylist;", [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(playlist, "IPlaylist"); });
        host.AddFunction("function Third: IPlaylistItem;", [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(third, "IPlaylistItem"); });
      });
  EXPECT_EQ(printed, expected);
  // the third moved to the front and the first went
  ASSERT_EQ(playlist->GetCount(), 2);
  EXPECT_EQ(playlist->GetItem(0), third);
  EXPECT_EQ(playlist->GetItem(1), second);
}

// The item kinds: a script casts an item to its kind only when the program's
// item is of that kind, and sets and reads each kind's own values on the program's item.
TEST_F(ScriptApiAnswerTest, ItemKindsCastAndAnswerAsTheirObjectsDo) {
  auto& factory = Instance().GetFactory();
  std::map<std::string, IPlaylistItemPtr> items = {
      {"file", SineItem(400, 1.0)},
      {"stream", factory.CreateStreamPlaylistItem()},
      {"command", factory.CreateCommandPlaylistItem()},
      {"container", factory.CreateContainerPlaylistItem()},
      {"region", factory.CreateRegionContainerPlaylistItem()},
      {"ad", factory.CreateAdContainerPlaylistItem()},
      {"adregion", factory.CreateAdRegionContainerPlaylistItem()},
      {"news", factory.CreateNewsContainerPlaylistItem()},
      {"dummy", factory.CreateDummyPlaylistItem()},
      {"break", factory.CreateBreakPlaylistItem()},
      {"silence", factory.CreateSilencePlaylistItem()},
      {"autohook", CreateInstanceObject<TAutoHookContainerPlaylistItem>(Instance())},
  };
  for (const char* kind : {"LiveFeed", "InfiniteLiveFeed", "EmbeddedPlaylist", "AutoFileContainer", "MultiTrackContainer",
                           "AutoHookContainerMarker", "Error", "InfiniteSilence"})
    items[kind] = std::dynamic_pointer_cast<IPlaylistItem>(factory.CreateObjectByClassID(IPlaylistItem::IID, kind));
  for (const auto& [name, item] : items) ASSERT_TRUE(item) << name;
  struct TKind {
    const char* Interface;
    std::function<bool(const IPlaylistItemPtr&)> Is;
  };
  auto is = []<class K>(K*) { return [](const IPlaylistItemPtr& i) { return static_cast<bool>(std::dynamic_pointer_cast<K>(i)); }; };
  const std::vector<TKind> kinds = {
      {"IBreakPlaylistItem", is((IBreakPlaylistItem*)nullptr)},
      {"ICommandPlaylistItem", is((ICommandPlaylistItem*)nullptr)},
      {"IDummyPlaylistItem", is((IDummyPlaylistItem*)nullptr)},
      {"ISilencePlaylistItem", is((ISilencePlaylistItem*)nullptr)},
      {"IStreamPlaylistItem", is((IStreamPlaylistItem*)nullptr)},
      {"INewsContainerPlaylistItem", is((INewsContainerPlaylistItem*)nullptr)},
      {"IAggregatedPlaylistItem", is((IAggregatedPlaylistItem*)nullptr)},
      {"IContainerPlaylistItem", is((IContainerPlaylistItem*)nullptr)},
      {"IAutoHookContainerPlaylistItem", is((IAutoHookContainerPlaylistItem*)nullptr)},
      {"IRegionContainerPlaylistItem", is((IRegionContainerPlaylistItem*)nullptr)},
      {"IAdContainerPlaylistItem", is((IAdContainerPlaylistItem*)nullptr)},
      {"IAdRegionContainerPlaylistItem", is((IAdRegionContainerPlaylistItem*)nullptr)},
      {"IAdContainer", is((IAdContainer*)nullptr)},
      {"ILiveFeedPlaylistItem", is((ILiveFeedPlaylistItem*)nullptr)},
      {"IFiniteLiveFeedPlaylistItem", is((IFiniteLiveFeedPlaylistItem*)nullptr)},
      {"IInfiniteLiveFeedPlaylistItem", is((IInfiniteLiveFeedPlaylistItem*)nullptr)},
      {"IContainerLikePlaylistItem", is((IContainerLikePlaylistItem*)nullptr)},
      {"IEmbeddedPlaylistPlaylistItem", is((IEmbeddedPlaylistPlaylistItem*)nullptr)},
      {"ISinglePlaylistAggregatedPlaylistItem", is((ISinglePlaylistAggregatedPlaylistItem*)nullptr)},
      {"IAutoHookContainerMarkerPlaylistItem", is((IAutoHookContainerMarkerPlaylistItem*)nullptr)},
      {"IMultiTrackContainerPlaylistItem", is((IMultiTrackContainerPlaylistItem*)nullptr)},
      {"IAutoFileContainerPlaylistItem", is((IAutoFileContainerPlaylistItem*)nullptr)},
      {"IErrorPlaylistItem", is((IErrorPlaylistItem*)nullptr)},
      {"IInfiniteSilencePlaylistItem", is((IInfiniteSilencePlaylistItem*)nullptr)},
      {"IAddablePlaylistItem", is((IAddablePlaylistItem*)nullptr)},
      // kinds the system does not make: no item is one
      {"IInlineFilePlaylistItem", [](const IPlaylistItemPtr&) { return false; }},
      {"IPlaylistFilePlaylistItem", [](const IPlaylistItemPtr&) { return false; }},
      {"IStubPlaylistItem", [](const IPlaylistItemPtr&) { return false; }},
  };
  // every kind tried on every item, with "as" and with a type cast: "1" where the cast succeeds
  std::string statements;
  std::vector<TAnswer> answers;
  for (const auto& k : kinds) {
    statements += std::string("  Casts := ''; TypeCasts := '';\n");
    for (const auto& [name, item] : items) {
      statements += "  try U := Item('" + name + "') as " + k.Interface + "; Casts := Casts + '1'; except Casts := Casts + '0'; end;\n";
      statements += "  if Assigned(" + std::string(k.Interface) + "(Item('" + name + "'))) then TypeCasts := TypeCasts + '1' else TypeCasts := TypeCasts + '0';\n";
    }
    statements += std::string("  Cast_") + k.Interface + " := Casts + ' ' + TypeCasts;\n";
    answers.push_back({std::string("'") + k.Interface + " ' + Cast_" + k.Interface, [&k, &items] {
                         std::string casts;
                         for (const auto& entry : items) casts += k.Is(entry.second) ? "1" : "0";
                         return std::string(k.Interface) + " " + casts + " " + casts;
                       }});
  }
  std::string variables = "  U: IUnknown; Casts, TypeCasts: string;\n";
  for (const auto& k : kinds) variables += std::string("  Cast_") + k.Interface + ": string;\n";
  variables +=
      "  St: IStreamPlaylistItem; Cm: ICommandPlaylistItem; Ct: IContainerPlaylistItem; Rg: IRegionContainerPlaylistItem;\n"
      "  Ad: IAdContainerPlaylistItem; AdR: IAdRegionContainerPlaylistItem; Nw: INewsContainerPlaylistItem; Hk: IAutoHookContainerPlaylistItem;\n"
      "  Errors: integer;\n";
  statements +=
      "  St := Item('stream') as IStreamPlaylistItem;\n"
      "  St.SetURL('http://radio.invalid/live'); St.SetTimeout(12); St.SetFadeIn(3); St.SetSilenceDetection(7);\n"
      "  Cm := Item('command') as ICommandPlaylistItem; Cm.SetCommand('PLAYER 1 START');\n"
      "  Ct := Item('container') as IContainerPlaylistItem; Ct.SetInnerFadeDuration(1.5); Ct.GetPlaylist.Add(Factory.CreateDummyPlaylistItem);\n"
      "  Rg := Item('region') as IRegionContainerPlaylistItem; Rg.SetAutoFillMethod(afmFillerFadeIn); Rg.SetFiller(Item('dummy'));\n"
      "  Rg.GetContent(2).Add(Factory.CreateDummyPlaylistItem);\n"
      "  Ad := Item('ad') as IAdContainerPlaylistItem;\n"
      "  Ad.SetAdDatabase('ads'); Ad.SetAdStation('north'); Ad.SetAdSlot(46000.5); Ad.SetAdBlock(3); Ad.SetRegionMapping('1=2');\n"
      "  AdR := Item('adregion') as IAdRegionContainerPlaylistItem;\n"
      "  AdR.SetAdDatabase('ads2'); AdR.SetAdStation('south'); AdR.SetAdSlot(46001.25); AdR.SetAdBlock(2); AdR.SetRegionMapping('3=1');\n"
      "  Nw := Item('news') as INewsContainerPlaylistItem; Nw.SetItem(ncirCloser, Item('command'));\n"
      "  Hk := Item('autohook') as IAutoHookContainerPlaylistItem; Hk.SetCount(4);\n";
  auto stream = std::dynamic_pointer_cast<IStreamPlaylistItem>(items["stream"]);
  auto command = std::dynamic_pointer_cast<ICommandPlaylistItem>(items["command"]);
  auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(items["container"]);
  auto region = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(items["region"]);
  auto ad = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(items["ad"]);
  auto adRegion = std::dynamic_pointer_cast<IAdRegionContainerPlaylistItem>(items["adregion"]);
  auto news = std::dynamic_pointer_cast<INewsContainerPlaylistItem>(items["news"]);
  auto hook = std::dynamic_pointer_cast<IAutoHookContainerPlaylistItem>(items["autohook"]);
  auto adText = [](IAdContainer& a, const std::string& iMapping) {
    return a.GetAdDatabase() + " " + a.GetAdStation() + " " + Number(a.GetAdSlot()) + " " + std::to_string(a.GetAdBlock()) + " " + iMapping;
  };
  const std::vector<TAnswer> values = {
      {"St.GetURL + ' ' + IntToStr(St.GetTimeout) + ' ' + IntToStr(St.GetFadeIn) + ' ' + IntToStr(St.GetSilenceDetection)",
       [&] {
         return stream->GetURL() + " " + std::to_string(stream->GetTimeout()) + " " + std::to_string(stream->GetFadeIn()) + " " +
                std::to_string(stream->GetSilenceDetection());
       }},
      {"Cm.GetCommand", [&] { return command->GetCommand(); }},
      {"F(Ct.GetInnerFadeDuration) + ' ' + IntToStr(Ct.GetPlaylist.GetCount) + ' ' + B(Ct.IsContentEmpty)",
       [&] {
         return Number(container->GetInnerFadeDuration()) + " " + std::to_string(container->GetPlaylist()->GetCount()) + " " +
                Flag(container->IsContentEmpty());
       }},
      {"IntToStr(Ord(Rg.GetAutoFillMethod)) + ' ' + Obj(Rg.GetFiller) + ' ' + B(Rg.HasContent(2)) + ' ' + B(Rg.HasContent(3)) + ' ' + "
       "IntToStr(Rg.GetContent(2).GetCount)",
       [&] {
         return std::to_string(region->GetAutoFillMethod()) + " " + Address(region->GetFiller()) + " " + Flag(region->HasContent(2)) + " " +
                Flag(region->HasContent(3)) + " " + std::to_string(region->GetContent(2)->GetCount());
       }},
      {"Ad.GetAdDatabase + ' ' + Ad.GetAdStation + ' ' + F(Ad.GetAdSlot) + ' ' + IntToStr(Ad.GetAdBlock) + ' ' + Ad.GetRegionMapping",
       [&] { return adText(*ad, ad->GetRegionMapping()); }},
      {"AdR.GetAdDatabase + ' ' + AdR.GetAdStation + ' ' + F(AdR.GetAdSlot) + ' ' + IntToStr(AdR.GetAdBlock) + ' ' + AdR.GetRegionMapping",
       [&] { return adText(*adRegion, adRegion->GetRegionMapping()); }},
      {"(Item('ad') as IAdContainer).GetAdStation", [&] { return ad->GetAdStation(); }},
      {"Obj(Nw.GetItem(ncirCloser)) + ' ' + Obj(Nw.GetItem(ncirBumper)) + ' ' + Obj(Nw.GetContent)",
       [&] {
         return Address(news->GetItem(ncirCloser)) + " " + Address(news->GetItem(ncirBumper)) + " " + Address(news->GetContent());
       }},
      {"IntToStr(Hk.GetCount)", [&] { return std::to_string(hook->GetCount()); }},
  };
  answers.insert(answers.end(), values.begin(), values.end());
  const auto [printed, expected] = Run(statements, answers, variables, [&](TSkarvelScript& host) {
    host.AddFunction("function Item(const Name: string): IPlaylistItem;",
                     [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(items.at(c.Text(0)), "IPlaylistItem"); });
  });
  EXPECT_EQ(printed, expected);
  // the values the script set are the items'
  EXPECT_EQ(stream->GetURL(), "http://radio.invalid/live");
  EXPECT_EQ(stream->GetTimeout(), 12);
  EXPECT_EQ(command->GetCommand(), "PLAYER 1 START");
  EXPECT_DOUBLE_EQ(container->GetInnerFadeDuration(), 1.5);
  EXPECT_EQ(container->GetPlaylist()->GetCount(), 1);
  EXPECT_EQ(region->GetAutoFillMethod(), afmFillerFadeIn);
  EXPECT_EQ(region->GetFiller(), items["dummy"]);
  EXPECT_EQ(ad->GetAdBlock(), 3);
  EXPECT_EQ(adRegion->GetRegionMapping(), "3=1");
  EXPECT_EQ(news->GetItem(ncirCloser), items["command"]);
  EXPECT_EQ(hook->GetCount(), 4);
}

// The kinds that the factory makes by class and an item's metadata in its
// playlist: a script casts to them, sets their values, and the objects hold them.
TEST_F(ScriptApiAnswerTest, LiveFeedsFileContainersAndItemMetadataAnswerAsTheirObjectsDo) {
  auto& factory = Instance().GetFactory();
  std::map<std::string, IPlaylistItemPtr> items;
  for (const char* kind : {"LiveFeed", "InfiniteLiveFeed", "EmbeddedPlaylist", "AutoFileContainer", "MultiTrackContainer"})
    items[kind] = std::dynamic_pointer_cast<IPlaylistItem>(factory.CreateObjectByClassID(IPlaylistItem::IID, kind));
  for (const auto& [name, item] : items) ASSERT_TRUE(item) << name;
  const std::string folder = SineFolder("autofile", {"a.wav", "b.wav", "c.wav"});
  auto list = factory.CreatePlaylist();
  list->Add(factory.CreateDummyPlaylistItem());
  list->Add(items["LiveFeed"]);
  auto feed = std::dynamic_pointer_cast<ILiveFeedPlaylistItem>(items["LiveFeed"]);
  auto infiniteFeed = std::dynamic_pointer_cast<ILiveFeedPlaylistItem>(items["InfiniteLiveFeed"]);
  auto embedded = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(items["EmbeddedPlaylist"]);
  auto autoFile = std::dynamic_pointer_cast<TAutoFileContainerPlaylistItem>(items["AutoFileContainer"]);
  auto multiTrack = std::dynamic_pointer_cast<IMultiTrackContainerPlaylistItem>(items["MultiTrackContainer"]);
  auto metadata = list->GetMetadata(1);
  auto feedText = [](ILiveFeedPlaylistItem& f) {
    return std::to_string(f.GetRecordDeviceIndex()) + " " + Number(f.GetDelay()) + " " + std::to_string(f.GetFadeIn()) + " " +
           std::to_string(f.GetSilenceDetection());
  };
  const std::string feedExpression = "IntToStr(%.GetRecordDeviceIndex) + ' ' + F(%.GetDelay) + ' ' + IntToStr(%.GetFadeIn) + ' ' + IntToStr(%.GetSilenceDetection)";
  auto feedOf = [&](const std::string& iVariable) {
    std::string text = feedExpression;
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) text.replace(at, 1, iVariable);
    return text;
  };
  const std::vector<TAnswer> answers = {
      {feedOf("Lf"), [&] { return feedText(*feed); }},
      {feedOf("Il"), [&] { return feedText(*infiniteFeed); }},
      {"Obj(Em.GetPlaylist) + ' ' + IntToStr(Em.GetPlaylist.GetCount)",
       [&] { return Address(embedded->GetPlaylist()) + " " + std::to_string(embedded->GetPlaylist()->GetCount()); }},
      {"Af.GetFolder + ' ' + Af.GetPattern + ' ' + IntToStr(Af.GetItemCount) + ' ' + IntToStr(Ord(Af.GetSortKey)) + ' ' + "
       "IntToStr(Ord(Af.GetSortOrder)) + ' ' + B(fitDuration in Af.GetImportTasks) + ' ' + B(fitSMD in Af.GetImportTasks)",
       [&] {
         const TFileImportTasks tasks = autoFile->GetImportTasks();
         return autoFile->GetFolder() + " " + autoFile->GetPattern() + " " + std::to_string(autoFile->GetItemCount()) + " " +
                std::to_string(autoFile->GetSortKey()) + " " + std::to_string(autoFile->GetSortOrder()) + " " +
                Flag(tasks.Contains(fitDuration)) + " " + Flag(tasks.Contains(fitSMD));
       }},
      // the container lists its folder anew for each playlist
      {"IntToStr(Listed.GetCount) + ' ' + Listed.GetItem(0).GetTitle + ' ' + Listed.GetItem(1).GetTitle",
       [&] {
         auto listed = autoFile->GetPlaylist();
         return std::to_string(listed->GetCount()) + " " + listed->GetItem(0)->GetTitle() + " " + listed->GetItem(1)->GetTitle();
       }},
      {"Obj(Mt.GetPlaylist)", [&] { return Address(multiTrack->GetPlaylist()); }},
      {"Md.GetUniqueID + ' ' + IntToStr(Ord(Md.GetState)) + ' ' + B(pifDummy in Md.GetFlags) + ' ' + B(pisfError in Md.GetStatusFlags) + ' ' + "
       "B(pisfRealtime in Md.GetStatusFlags) + ' ' + B(pisfOverflow in Md.GetStatusFlags) + ' ' + F(Md.GetStartTime(sttCalculated)) + ' ' + "
       "F(Md.GetCalculatedDuration(cdtRemaining))",
       [&] {
         const TPlaylistItemStatusFlags flags = metadata->GetStatusFlags();
         return metadata->GetUniqueID() + " " + std::to_string(metadata->GetState()) + " " + Flag(metadata->GetFlags().Contains(pifDummy)) + " " +
                Flag(flags.Contains(pisfError)) + " " + Flag(flags.Contains(pisfRealtime)) + " " + Flag(flags.Contains(pisfOverflow)) + " " +
                Number(metadata->GetStartTime(sttCalculated)) + " " + Number(metadata->GetCalculatedDuration(cdtRemaining));
       }},
      {"Obj(Pm)", [&] { return Address(metadata); }},
  };
  const auto [printed, expected] = Run(
      "  Lf := Item('LiveFeed') as ILiveFeedPlaylistItem;\n"
      "  Lf.SetRecordDeviceIndex(3); Lf.SetDelay(2.5); Lf.SetFadeIn(4); Lf.SetSilenceDetection(9);\n"
      "  Il := Item('InfiniteLiveFeed') as IInfiniteLiveFeedPlaylistItem; Il.SetRecordDeviceIndex(16); Il.SetDelay(0.25);\n"
      "  Em := Item('EmbeddedPlaylist') as IContainerLikePlaylistItem; Em.GetPlaylist.Add(Factory.CreateDummyPlaylistItem);\n"
      "  Af := Item('AutoFileContainer') as IAutoFileContainerPlaylistItem;\n"
      "  Af.SetFolder(Folder); Af.SetPattern('*.wav'); Af.SetItemCount(2); Af.SetSortKey(skName); Af.SetSortOrder(soDescending);\n"
      "  Af.SetImportTasks([fitDuration]);\n"
      "  Listed := (Af as ISinglePlaylistAggregatedPlaylistItem).GetPlaylist;\n"
      "  Mt := Item('MultiTrackContainer') as IMultiTrackContainerPlaylistItem;\n"
      "  Md := Items.GetListItemMetadata(1) as IPlaylistItemMetadata;\n"
      "  Md.SetUniqueID('feed-1'); Md.SetState(pisSkipped); Md.SetFlags([pifDummy]); Md.SetStatusFlags([pisfError, pisfRealtime]);\n"
      "  Md.SetStartTime(sttCalculated, 46000.25); Md.SetCalculatedDuration(cdtRemaining, 12.5);\n"
      "  Pm := Md;\n",
      answers,
      "  Lf: ILiveFeedPlaylistItem; Il: IInfiniteLiveFeedPlaylistItem; Em: IContainerLikePlaylistItem; Af: IAutoFileContainerPlaylistItem;\n"
      "  Listed: IPlaylist; Mt: IMultiTrackContainerPlaylistItem; Md: IPlaylistItemMetadata; Pm: IPersistentPlaylistItemMetadata;\n",
      [&](TSkarvelScript& host) {
        host.AddFunction("function Item(const Name: string): IPlaylistItem;",
                         [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(items.at(c.Text(0)), "IPlaylistItem"); });
        host.AddFunction("function Items: IBaseList;", [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(list, "IBaseList"); });
        host.AddFunction("function Folder: string;", [&](script::TNativeCall& c) { c.Result = script::Value::Str8(folder); });
      });
  EXPECT_EQ(printed, expected);
  // the values the script set are the objects'
  EXPECT_EQ(feedText(*feed), "3 " + Number(2.5) + " 4 9");
  EXPECT_EQ(infiniteFeed->GetRecordDeviceIndex(), 16);
  EXPECT_EQ(embedded->GetPlaylist()->GetCount(), 1);
  EXPECT_EQ(autoFile->GetFolder(), folder);
  EXPECT_EQ(autoFile->GetItemCount(), 2);
  EXPECT_EQ(autoFile->GetSortOrder(), soDescending);
  EXPECT_EQ(autoFile->GetImportTasks(), TFileImportTasks{fitDuration});
  // two of the three files, the last names first
  const auto cached = autoFile->GetPlaylist();
  ASSERT_EQ(cached->GetCount(), 2);
  EXPECT_EQ(std::dynamic_pointer_cast<IFilePlaylistItem>(cached->GetItem(0))->GetFilename(), (std::filesystem::path(folder) / "c.wav").string());
  EXPECT_EQ(metadata->GetUniqueID(), "feed-1");
  EXPECT_EQ(metadata->GetState(), pisSkipped);
  EXPECT_EQ(metadata->GetStatusFlags(), (TPlaylistItemStatusFlags{pisfError, pisfRealtime}));
  EXPECT_DOUBLE_EQ(metadata->GetStartTime(sttCalculated), 46000.25);
  EXPECT_DOUBLE_EQ(metadata->GetCalculatedDuration(cdtRemaining), 12.5);
}

// The standard attributes, the automatic mixing rules and an observable list's
// lookups, set and read by a script on the program's objects.
TEST_F(ScriptApiAnswerTest, AttributeAndAutoMixListsAnswerAsTheirObjectsDo) {
  auto attributes = CreateInstanceObject<TStandardAttributeList>(Instance());
  auto mood = CreateInstanceObject<TStandardAttribute>(Instance());
  mood->SetName("Mood");
  attributes->Add(mood);
  auto others = CreateInstanceObject<TStandardAttributeList>(Instance());
  for (const char* name : {"mood", "Tempo"}) {
    auto other = CreateInstanceObject<TStandardAttribute>(Instance());
    other->SetName(name);
    others->Add(other);
  }
  auto rules = CreateInstanceObject<TAutoMixRuleList>(Instance());
  auto rule = CreateInstanceObject<TRampOverlayAutoMixRule>(Instance());
  rules->Add(rule);
  const bool activeBefore = rules->GetActive();
  auto playlist = Instance().GetFactory().CreatePlaylist();
  auto first = Instance().GetFactory().CreateDummyPlaylistItem();
  auto second = Instance().GetFactory().CreateDummyPlaylistItem();
  playlist->Add(first);
  playlist->Add(second);
  auto observable = std::dynamic_pointer_cast<IObservableList>(playlist);
  ASSERT_TRUE(observable);
  const TObjectID secondID = second->GetObjectID();
  const std::vector<TAnswer> answers = {
      {"A.GetName + ' ' + IntToStr(Ord(A.GetKind)) + ' ' + A.GetValues.GetText",
       [&] { return mood->GetName() + " " + std::to_string(mood->GetKind()) + " " + mood->GetValues()->GetText(); }},
      {"IntToStr(L.GetCount) + ' ' + L.GetNames.GetCommaText", [&] { return std::to_string(attributes->GetCount()) + " " + attributes->GetNames()->GetCommaText(); }},
      {"Obj(L.FindByName('Tempo')) + ' ' + Obj(L.FindByName('nothing')) + ' ' + Obj(L.GetItem(0))",
       [&] { return Address(attributes->FindByName("Tempo")) + " " + Address(attributes->FindByName("nothing")) + " " + Address(attributes->GetItem(0)); }},
      {"Refused", [] { return std::string("List index out of bounds"); }},
      {"IntToStr(Ord(pitMusic in R.GetItem1Types)) + IntToStr(Ord(pitJingle in R.GetItem1Types)) + IntToStr(Ord(pitNews in R.GetItem2Types))",
       [&] {
         return std::to_string(rule->GetItem1Types().Contains(pitMusic)) + std::to_string(rule->GetItem1Types().Contains(pitJingle)) +
                std::to_string(rule->GetItem2Types().Contains(pitNews));
       }},
      {"Obj(M.GetItem(0))", [&] { return Address(rules->GetItem(0)); }},
      {"B(M.GetActive) + ' ' + M.GetSectionPrefix + ' ' + Obj(M.GetConfig)",
       [&] { return Flag(rules->GetActive()) + " " + rules->GetSectionPrefix() + " " + Address(rules->GetConfig()); }},
      {"IntToStr(O.IndexOfID(SecondID)) + ' ' + Obj(O.FindByID(SecondID)) + ' ' + IntToStr(O.IndexOfID(-5)) + ' ' + IntToStr(O.GetItemChangeMessage)",
       [&] {
         return std::to_string(observable->IndexOfID(secondID)) + " " + Address(observable->FindByID(secondID)) + " " +
                std::to_string(observable->IndexOfID(-5)) + " " + std::to_string(observable->GetItemChangeMessage());
       }},
  };
  const auto [printed, expected] = Run(
      "  A := L.GetItem(0); A.SetKind(TAttributeKind(2)); A.GetValues.Add('calm');\n"
      "  L.Merge(Others);\n"
      "  try L.GetItem(5); Refused := 'none'; except Refused := GetExceptionMessage; end;\n"
      "  R := M.GetItem(0); R.SetItem1Types([pitMusic]); R.SetItem2Types([pitNews, pitJingle]);\n"
      "  M.SetActive(not M.GetActive);\n",
      answers,
      "  A: IStandardAttribute; R: IAutoMixRule; Refused: string;\n", [&](TSkarvelScript& host) {
        host.AddFunction("function L: IStandardAttributeList;",
                         [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(attributes, "IStandardAttributeList"); });
        host.AddFunction("function Others: IStandardAttributeList;",
                         [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(others, "IStandardAttributeList"); });
        host.AddFunction("function M: IAutoMixRuleList;", [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(rules, "IAutoMixRuleList"); });
        host.AddFunction("function O: IObservableList;", [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(playlist, "IObservableList"); });
        host.AddFunction("function SecondID: int64;", [&](script::TNativeCall& c) { c.Result = script::Value::Int(secondID); });
      });
  EXPECT_EQ(printed, expected);
  // what the script set is the objects': the merge took only the name the list lacked
  EXPECT_EQ(mood->GetKind(), static_cast<TAttributeKind>(2));
  EXPECT_EQ(attributes->GetNames()->GetCommaText(), "Mood,Tempo");
  EXPECT_EQ(rule->GetItem1Types(), TPlaylistItemTypes{pitMusic});
  EXPECT_EQ(observable->IndexOfID(secondID), 1);
  EXPECT_NE(rules->GetActive(), activeBefore);
}

// A script drives a progress indicator through each of its access objects:
// the program's indicator hears every call with its arguments, in order.
TEST_F(ScriptApiAnswerTest, ProgressIndicatorsHearWhatScriptsTellThem) {
  auto progress = std::make_shared<TRecordingProgress>("", ariRetry);
  const std::vector<TAnswer> answers = {
      {"IntToStr(Ord(Answer))", [] { return std::to_string(ariRetry); }},
      {"Obj(Sub)", [&] { return Address(progress->Subs.at(0).Progress); }},
  };
  const auto [printed, expected] = Run(
      "  S := P.StartSimpleProgress(10, rmNumber); S.SetCurrentItem('one'); S.StepIt; S.SetPosition(5);\n"
      "  Answer := S.QueryAbortRetryIgnore('again?'); S.SetResult('done');\n"
      "  A := P.StartProgressWithCount(4, rmPercent); Sub := A.CreateProgressIndicator('inner', True, acNever); A.SetError('bad');\n"
      "  Items := Factory.CreateStrings; Items.Add('x'); Items.Add('y'); P.StartProgressWithItems(Items);\n"
      "  P.StartProgress; P.SetError('failed');\n"
      "  Provider := P as IProgressIndicatorProvider; Provider.CreateProgressIndicator('top', False, acNoErrors);\n",
      answers,
      "  S: ISimpleProgressIndicatorAccess; A: IProgressIndicatorAccess; Sub: IProgressIndicator; Answer: TAbortRetryIgnore; Items: IStrings;\n"
      "  Provider: IProgressIndicatorProvider;\n",
      [&](TSkarvelScript& host) {
        host.AddFunction("function P: IProgressIndicator;", [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(progress, "IProgressIndicator"); });
      });
  EXPECT_EQ(printed, expected);
  EXPECT_EQ(progress->Calls,
            "simple 10 3;item one;step;position 5;ask again?;result done;count 4 2;sub inner 1 2;error bad;items x,y;start;error failed;"
            "sub top 0 1;");
}

// A logger that writes down the tickets it hands out and the events it is given.
class TRecordingLogger final : public TUpdateObject, public virtual ILogger {
  SKARVEL_CLASS(TRecordingLogger, TUpdateObject)

public:
  using TUpdateObject::TUpdateObject;
  ILogInterfaceListPtr GetLogInterfaces() override { return nullptr; }
  ILoggingTicketPtr StartLog(const IPlaylistItemPtr& iItem, uint8_t iRegion, bool iForceNoForward) override {
    return StartLogEx(iItem, iRegion, true, iForceNoForward);
  }
  ILoggingTicketPtr StartLogEx(const IPlaylistItemPtr& iItem, uint8_t iRegion, bool iOnAir, bool iForceNoForward) override {
    Calls += "start " + iItem->GetTitle() + " " + std::to_string(iRegion) + " " + std::to_string(iOnAir) + std::to_string(iForceNoForward) + ";";
    return nullptr;
  }
  void Inject(const TLoggingEvent& iEvent) override { Note("inject", iEvent); }
  void ForwardEvent(const TLoggingEvent& iEvent) override { Note("forward", iEvent); }
  std::string Calls;

private:
  void Note(const std::string& iWhat, const TLoggingEvent& e) {
    Calls += iWhat + " " + std::to_string(e.CurrentTimestamp) + " " + std::to_string(e.Scope) + " " + (e.Item ? e.Item->GetTitle() : "-") + " " +
             std::to_string(e.Region) + " " + std::to_string(e.OnAir) + " " + e.UniqueID + " " + std::to_string(e.StartTime) + " " +
             std::to_string(e.ActualDuration) + " " + e.CurrentTitle + " " + std::to_string(e.NoForward) + " " + std::to_string(e.NotPlayingSeq) + ";";
  }
};

// A script's calls reach the logger with every field of the event it built.
TEST_F(ScriptApiAnswerTest, TheLoggerHearsTheEventsScriptsBuild) {
  auto logger = CreateInstanceObject<TRecordingLogger>(Instance());
  auto item = Instance().GetFactory().CreateDummyPlaylistItem();
  item->SetTitle("Song");
  const std::vector<TAnswer> answers = {{"Obj(Lg.StartLog(It, 3, True))", [] { return Address(nullptr); }}};
  const auto [printed, expected] = Run(
      "  Lg.StartLogEx(It, 7, False, False);\n"
      "  E.CurrentTimestamp := 46000.5; E.Scope := lsoOnStop; E.Item := It; E.Region := 2; E.OnAir := True; E.UniqueID := '{X}';\n"
      "  E.StartTime := 46000.25; E.ActualDuration := 12.5; E.CurrentTitle := 'Now'; E.NoForward := True; E.NotPlayingSeq := 9;\n"
      "  Lg.Inject(E); E.Item := nil; E.Scope := lsoCurrentTitle; Lg.ForwardEvent(E);\n",
      answers, "  E: TLoggingEvent;\n", [&](TSkarvelScript& host) {
        host.AddFunction("function Lg: ILogger;", [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(logger, "ILogger"); });
        host.AddFunction("function It: IPlaylistItem;", [&](script::TNativeCall& c) { c.Result = ScriptObjectValue(item, "IPlaylistItem"); });
      });
  EXPECT_EQ(printed, expected);
  EXPECT_EQ(logger->Calls, "start Song 7 00;"
                           "inject " + std::to_string(46000.5) + " 1 Song 2 1 {X} " + std::to_string(46000.25) + " " + std::to_string(12.5) +
                               " Now 1 9;"
                           "forward " + std::to_string(46000.5) + " 2 - 2 1 {X} " + std::to_string(46000.25) + " " + std::to_string(12.5) +
                               " Now 1 9;"
                           "start Song 3 11;");
}

// A stored list's own operations, called by a script on a playlist: item and
// metadata access, hashes, copies, files and partial syncs as the list answers them.
TEST_F(ScriptApiAnswerTest, SerializableListsAnswerAsTheirObjectsDo) {
  auto& factory = Instance().GetFactory();
  auto list = factory.CreatePlaylist();
  for (const char* title : {"one", "two"}) {
    auto item = factory.CreateDummyPlaylistItem();
    item->SetTitle(title);
    list->Add(item);
  }
  auto copy = factory.CreatePlaylist();
  auto loaded = factory.CreatePlaylist();
  auto serializable = std::dynamic_pointer_cast<ISerializableList>(list);
  ASSERT_TRUE(serializable);
  const std::string file = (fRoot / "list.m3u").string();
  const std::vector<TAnswer> answers = {
      {"Obj(L.GetSerializableListItem(1))", [&] { return Address(serializable->GetSerializableListItem(1)); }},
      {"IntToStr(L.GetSerializableListMetadata(0).GetTag)", [&] { return std::to_string(serializable->GetSerializableListMetadata(0)->GetTag()); }},
      {"L.GetItemHash(1, 0, True) + ' ' + L.GetItemHash(1, 0, False)",
       [&] { return serializable->GetItemHash(1, 0, true) + " " + serializable->GetItemHash(1, 0, false); }},
      {"L.GetGUID + ' ' + L.GetItemGUID + ' ' + L.GetClipboardFormatName",
       [&] { return serializable->GetGUID().ToString() + " " + serializable->GetItemGUID().ToString() + " " + serializable->GetClipboardFormatName(); }},
      {"IntToStr(C.GetCount) + ' ' + IntToStr(L.Clone.GetCount) + ' ' + IntToStr(Ld.GetCount)",
       [&] { return std::to_string(copy->GetCount()) + " " + std::to_string(serializable->CloneList()->GetCount()) + " " + std::to_string(loaded->GetCount()); }},
      {"Refused", [] { return std::string("List index out of bounds"); }},
  };
  const auto [printed, expected] = Run(
      "  L.GetSerializableListMetadata(0).SetTag(42);\n"
      "  C.Copy(L); L.SaveToFile(ListFile); Ld.LoadFromFile(ListFile);\n"
      "  try L.GetItemHash(2, 0, False); Refused := 'hashed'; except Refused := GetExceptionMessage; end;\n",
      answers, "  Refused: string;\n", [&](TSkarvelScript& host) {
        auto bind = [&host](const char* iName, const IPlaylistPtr& iList) {
          host.AddFunction(std::string("function ") + iName + ": ISerializableList;",
                           [iList](script::TNativeCall& c) { c.Result = ScriptObjectValue(iList, "ISerializableList"); });
        };
        bind("L", list);
        bind("C", copy);
        bind("Ld", loaded);
        host.AddFunction("function ListFile: string;", [file](script::TNativeCall& c) { c.Result = script::Value::Str8(file); });
      });
  EXPECT_EQ(printed, expected);
  EXPECT_EQ(serializable->GetSerializableListMetadata(0)->GetTag(), 42);
  ASSERT_EQ(loaded->GetCount(), 2);
  EXPECT_EQ(loaded->GetItem(1)->GetTitle(), "two");
  EXPECT_EQ(copy->GetItem(0)->GetTitle(), "one");
}

}  // namespace
}  // namespace skarvel::test
