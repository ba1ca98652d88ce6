// The instance as scripts reach it: the instance's data and its services, the
// playout engine, the sound card mixers and serial ports, the album art
// service, the message dispatcher with the script's own queues, the module
// list, item lookups, the recycle bin and event lists.
#include "Classes/core/Exceptions.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/AlbumArtService.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/GlobalOptions.h"
#include "Classes/interfaces/InstanceRegions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/LoggerInterfaces.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/interfaces/TemporaryFiles.h"
#include "Classes/interfaces/UserTypes.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Classes/text/Tools.h"
#include "Instance/actions/ActionCommands.h"
#include "Instance/core/MainWindow.h"
#include "Instance/core/Modules.h"
#include "Instance/services/AuthDatabase.h"
#include "Instance/services/CommandInterfaces.h"
#include "Instance/services/EventList.h"
#include "Instance/services/InstanceIdentity.h"
#include "Instance/services/InstanceOnAir.h"
#include "Instance/services/InstanceOptions.h"
#include "Instance/services/InstanceRunInfo.h"
#include "Instance/services/InstanceRuntimeState.h"
#include "Instance/services/NetworkMessages.h"
#include "Instance/services/PlayoutLayout.h"
#include "Instance/services/RemoteInterfaces.h"
#include "Instance/services/ScheduledEvent.h"
#include "Instance/services/SerialPorts.h"
#include "Instance/services/UserSession.h"
#include "Playlist/FileManagerInterface.h"
#include "Playlist/ItemLookup.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/RecycleBin.h"
#include "Playlist/StandardAttributes.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "Sql/SimpleSQLInterface.h"
#include "modules/Scripting/MixerControl.h"
#include "modules/Scripting/ScriptApiUnit.h"
#include "modules/Scripting/ScriptMessageQueues.h"

namespace skarvel {

namespace {

// The instance's dispatcher as a script object: the instance outlives every script.
class TScriptMessageDispatcher final : public virtual IInterface, public IMessageDispatcher {
public:
  // Holds the dispatcher by reference and owns nothing, so destroying this wrapper leaves the
  // queues and subscriptions made through it in place. The overrides add no state or checks of
  // their own. The checks on what a script may do sit in the method bindings of
  // AddMessageDispatcher.
  explicit TScriptMessageDispatcher(IMessageDispatcher& iDispatcher) : fDispatcher(iDispatcher) {}
  // Gives out the wrapped dispatcher itself. CreateQueue in AddMessageDispatcher passes this on to
  // the script's queue set, so the set works with the instance's dispatcher and not with a wrapper
  // that may go away earlier.
  IMessageDispatcher& Dispatcher() { return fDispatcher; }
  // The procedure arrives by value and is moved on, which saves a second copy of the callable. The
  // handle that comes back is the instance dispatcher's own, so it means the same thing whether it
  // is used here or directly on the dispatcher.
  TMessageHandle CreateQueue(TMessageProc iProc, bool iCatchAll) override { return fDispatcher.CreateQueue(std::move(iProc), iCatchAll); }
  void DeleteQueue(TMessageHandle iHandle) override { fDispatcher.DeleteQueue(iHandle); }
  void SubscribeToMessage(TMessageHandle iHandle, TMessageType iMessage) override { fDispatcher.SubscribeToMessage(iHandle, iMessage); }
  bool PostMessage(TMessageHandle iHandle, const TMessageRec& iMessage) override { return fDispatcher.PostMessage(iHandle, iMessage); }
  void PostMessageDelayed(TMessageHandle iHandle, uint32_t iDelay, const TMessageRec& iMessage) override {
    fDispatcher.PostMessageDelayed(iHandle, iDelay, iMessage);
  }
  void BroadcastMessage(const TMessageRec& iMessage) override { fDispatcher.BroadcastMessage(iMessage); }
  bool HasBroadcastReceivers(TMessageType iType) override { return fDispatcher.HasBroadcastReceivers(iType); }
  using IMessageDispatcher::PostMessage;
  using IMessageDispatcher::PostMessageDelayed;

private:
  // Non-owning: the dispatcher has to stay alive for as long as any script still holds the
  // wrapper.
  IMessageDispatcher& fDispatcher;
};

// The region table from the first index a script's array starts at.
Value ScriptApiRegions(const char* iType, const TAllRegionConfigArray& iRegions, size_t iFirst) {
  // Starts from the default value of the named script type, so the table already has the shape and
  // length the script expects. Aggregates are held through shared pointers, so MakeUnique has to
  // come before the first write, or the writes could show up in another value sharing the same
  // storage.
  Value table = ScriptApiImports()->DefaultOf(iType);
  script::MakeUnique(table);
  // Shifts the index down by iFirst. With iFirst 1, region 1 goes to slot 0, region 2 to slot 1,
  // and region 0 is left out; with iFirst 0 the positions stay as they are. The script type must
  // have at least iRegions.size() - iFirst slots, because the element access does not grow the
  // array. Slots past the last region keep their default.
  for (size_t i = iFirst; i < iRegions.size(); ++i)
    table.Agg().v[i - iFirst] = ScriptApiRecord("TRegionConfig", {Str(iRegions[i].Code), Str(iRegions[i].Name)});
  // The two callers differ only in type name and first index, and the two have to fit together:
  // changing the bounds of the script array means changing iFirst as well.
  return table;
}

// The instance a method is called on, through its interface.
IInstanceData& InstanceOf(TScriptObject& s) { return *Self<IInstanceData>(s); }

// The instance's door I; an instance without it raises "Interface not supported" into the script.
template <class I>
std::shared_ptr<I> Door(TScriptObject& s) {
  // Methods that dereference the service at once come through here, so they never work on a
  // missing one. Methods that only hand the service to the script, such as GetFactory or
  // GetSerialPortManager, ask with GetService instead and pass the pointer on without touching it.
  return InstanceOf(s).RequireService<I>();
}

// The lines as a new script string list.
Value ScriptApiStrings(const std::vector<std::string>& iLines) {
  // The lines are copied into a fresh list on each call. A script may sort or edit what it gets
  // without changing the instance's own data, and it does not see later changes either.
  auto list = TStringsAdapter::Create();
  list->AddStringArray(iLines);
  // The list is converted to the interface pointer first, because the script value is made for the
  // interface named in the second argument and not for the adapter class.
  return ScriptObjectValue(IStringsPtr(list), "IStrings");
}

// Builds the native method for a getter that takes no arguments and returns a shared pointer, so
// such getters need no lambda of their own. iTypeName is kept as a bare pointer and read when the
// script calls, long after registration, so it has to be a string literal or something else that
// lives as long as the unit. It must also name the script type that matches I.
template <class I>
script::TNativeMethod ScriptApiInstanceService(std::shared_ptr<I> (IInstanceData::*iGet)(), const char* iTypeName) {
  // Only the member pointer is captured, not an object or a result. The getter runs anew on every
  // script call, on the instance that call was made on, so the script gets whatever the instance
  // returns at that moment.
  return [iGet, iTypeName](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue((InstanceOf(s).*iGet)(), iTypeName); };
}

}  // namespace

// Registers the instance's interface with the script unit. Each Method call pairs a script
// declaration with the native code that serves it, and the code reaches the arguments by position:
// c[0] is the first declared parameter, also where several names share one type. Changing the
// order in a declaration therefore means changing the indexes in its lambda. The Set methods all
// go through a Door interface, while many of the getters read from the instance directly.
void AddInstanceData(TScriptApiUnit& u) {
  // The reason given with the four Gap entries further down, Initialize, Finalize, Startup and
  // Shutdown. They are declared without native code, so this text stands where the implementation
  // would be.
  const std::string lifetime = "the program starts and ends the instance; a script running inside it cannot";
  // The second argument names the parent interface and is empty here; elsewhere in the unit it
  // carries names such as IUpdateObject or IPlaylist. The identifier is written out as text,
  // whereas the other interfaces below take theirs from the IID constant of the class.
  u.Interface<IInstanceData>("IInstanceData", "", "{7E1A5F3C-9B2D-4C6E-8A0F-1D3B5E7C9A24}")
      .Method("Function GetProductName : string", [](TScriptObject&, TNativeCall& c) { c.Result = Str(PRODUCT_NAME); })
      .Method("Procedure GetProductVersion( out oMajor, oMinor, oRelease, oBuild : integer; var oBetaname : string)",
              [](TScriptObject&, TNativeCall& c) {
                // The version function fills its arguments by reference, so it needs native
                // integers to write to. They start at zero, which is what the script sees for any
                // part that is not filled in.
                int major = 0, minor = 0, release = 0, build = 0;
                GetProgramFileVersion(major, minor, release, build);
                c[0] = Value::Int(major);
                c[1] = Value::Int(minor);
                c[2] = Value::Int(release);
                c[3] = Value::Int(build);
                c[4] = Str(GetProgramVersion().BetaName);
              })
      .Method("Function GetName : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Door<IInstanceIdentity>(s)->GetName()); })
      .Method("Procedure SetName( const iValue : string)", [](TScriptObject& s, TNativeCall& c) { Door<IInstanceIdentity>(s)->SetName(c.Text(0)); })
      .Method("Function GetDescription : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Door<IInstanceIdentity>(s)->GetDescription()); })
      .Method("Procedure SetDescription( const iValue : string)",
              [](TScriptObject& s, TNativeCall& c) { Door<IInstanceIdentity>(s)->SetDescription(c.Text(0)); })
      .Method("Function GetRunMode : TInstanceRunMode", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Door<IInstanceRunInfo>(s)->GetRunMode()); })
      .Method("Function GetConfigParts : TInstanceConfigParts",
              [](TScriptObject& s, TNativeCall& c) { c.Result = script::SetValue(Door<IInstanceRunInfo>(s)->GetConfigParts()); })
      .Method("Function GetUserLevel : TUserLevel", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Door<IUserSession>(s)->GetUserLevel()); })
      .Method("Function GetUserName : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Door<IUserSession>(s)->GetUserName()); })
      .Method("Procedure UserLogin( const iUser, iPassword : string)",
              [](TScriptObject& s, TNativeCall& c) { Door<IUserSession>(s)->UserLogin(c.Text(0), c.Text(1)); })
      .Method("Procedure UserLogout", [](TScriptObject& s, TNativeCall&) { Door<IUserSession>(s)->UserLogout(); })
      .Method("Function UserCanPerformTask( const iTask : TUserTask) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                // The script's enumeration value arrives as an integer and is cast to TUserTask,
                // so the ordinals of the script type and of the native one have to stay in step.
                c.Result = Value::Bool(Door<IUserSession>(s)->UserCanPerformTask(static_cast<TUserTask>(c.Int(0))));
              })
      .Method("Function GetPlayoutConfig : TPlayoutConfig",
              [](TScriptObject& s, TNativeCall& c) {
                // Takes the whole configuration in one call, so the three parts of the record come
                // from the same state of the layout.
                const TPlayoutConfig config = Door<IPlayoutLayout>(s)->GetPlayoutConfig();
                // The record is not built from scratch but from the default of its script type,
                // which already contains the nested player array in the right length. MakeUnique
                // separates it from that default before the fields are written.
                Value record = ScriptApiImports()->DefaultOf("TPlayoutConfig");
                script::MakeUnique(record);
                // Fields are addressed by position: 0 is the playback control count, 1 the array
                // of player counts, 2 the cart player count. A change to the field order of
                // TPlayoutConfig on the script side has to be repeated here.
                record.Agg().v[0] = Value::Int(config.PlaybackControlCount);
                // The nested array is an aggregate of its own behind its own pointer. It needs a
                // separate MakeUnique before its elements change, and the reference makes sure
                // that the array inside the record is the one altered.
                Value& players = record.Agg().v[1];
                script::MakeUnique(players);
                // Stops at the shorter of the two arrays. If the script type had 4 slots and the
                // configuration 6 entries, the first 4 would be copied; the other way round, the
                // last 2 script slots would keep their default.
                for (size_t i = 0; i < players.Agg().v.size() && i < config.PlayerCount.size(); ++i)
                  players.Agg().v[i] = Value::Int(config.PlayerCount[i]);
                record.Agg().v[2] = Value::Int(config.CartPlayerCount);
                c.Result = record;
              })
      .Method("Function GetRootFolder : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(InstanceOf(s).GetRootFolder()); })
      .Method("Function GetConfigFolder : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Door<IInstanceRunInfo>(s)->GetConfigFolder()); })
      .Method("Function GetInstanceName : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(InstanceOf(s).GetInstanceName()); })
      .Method("Function GetIconText : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Door<IInstanceRunInfo>(s)->GetIconText()); })
      .Method("Function GetConfig : IConfiguration", ScriptApiInstanceService(&IInstanceData::GetConfig, "IConfiguration"))
      .Method("Function GetFactory : IFactory",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(InstanceOf(s).GetService<IFactory>(), "IFactory"); })
      .Method("Function GetLogicEngine : ILogicEngine", ScriptApiInstanceService(&IInstanceData::GetLogicEngine, "ILogicEngine"))
      .Method("Function GetIconFolder : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Door<IInstanceRunInfo>(s)->GetIconFolder()); })
      .Method("Function GetOptions : TGlobalOptions", [](TScriptObject& s, TNativeCall& c) { c.Result = script::SetValue(InstanceOf(s).GetOptions()); })
      .Method("Procedure SetOptions( iValue : TGlobalOptions)",
              [](TScriptObject& s, TNativeCall& c) { Door<IInstanceOptions>(s)->SetGlobalOptions(script::SetArg<TGlobalOption>(c[0])); })
      .Method("Function GetRepositoryItem( iItem : TRepositoryItem) : IPlaylistItem",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(InstanceOf(s).GetRepositoryItem(static_cast<TRepositoryItem>(c.Int(0))), "IPlaylistItem");
              })
      .Method("Function GetSerialPortManager : ISerialPortManager",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(InstanceOf(s).GetService<ISerialPortManager>(), "ISerialPortManager"); })
      .Method("Function GetModules : IModuleList", ScriptApiInstanceService(&IInstanceData::GetModules, "IModuleList"))
      .Method("Function GetDisabledModules : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Door<IInstanceRunInfo>(s)->GetDisabledModules(), "IStrings"); })
      .Method("Function GetRemoteController : IRemoteController",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(InstanceOf(s).GetService<IRemoteController>(), "IRemoteController");
              })
      .Method("Function GetActionCommandController : IActionCommandController",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(InstanceOf(s).GetService<IActionCommandController>(), "IActionCommandController");
              })
      .Method("Function GetDatabases : IDatabaseList", ScriptApiInstanceService(&IInstanceData::GetDatabases, "IDatabaseList"))
      .Method("Function GetFileManager : IFileManager", ScriptApiInstanceService(&IInstanceData::GetFileManager, "IFileManager"))
      .Method("Function GetActiveRegionCount : integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(InstanceOf(s).GetActiveRegionCount()); })
      .Method("Function GetRegionConfig : TRegionConfigArray",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptApiRegions("TRegionConfigArray", InstanceOf(s).GetAllRegionConfig(), 1); })
      .Method("Function GetAllRegionConfig : TAllRegionConfigArray",
              [](TScriptObject& s, TNativeCall& c) {
                // Passes 0 to keep region 0 in the result, so script index and region index agree.
                // GetRegionConfig reads the same table but passes 1, so its first element is
                // region 1.
                c.Result = ScriptApiRegions("TAllRegionConfigArray", InstanceOf(s).GetAllRegionConfig(), 0);
              })
      .Method("Function GetEffectiveRegionNames( iAll : boolean) : IStrings",
              [](TScriptObject& s, TNativeCall& c) {
                // Kept as a reference because the next line needs the instance twice, once for the
                // table and once for the count.
                IInstanceData& instance = InstanceOf(s);
                // iAll decides the limit handed to NamesOfRegions. With true it is 255, however
                // many regions are active; with false it is the active count, for example 3 when
                // three regions are active.
                c.Result = ScriptApiStrings(NamesOfRegions(instance.GetAllRegionConfig(), c.Bool(0) ? 255 : instance.GetActiveRegionCount()));
              })
      .Method("Function GetDefinedRegionNames : IStrings",
              [](TScriptObject& s, TNativeCall& c) {
                // Held in a local so that the limit and the names are worked out from the same
                // table. Fetching it twice could mix two states if the configuration changed in
                // between.
                const TAllRegionConfigArray regions = InstanceOf(s).GetAllRegionConfig();
                // The limit comes from the names in the table itself and not from the active
                // region count, so the result can differ from that of GetEffectiveRegionNames.
                c.Result = ScriptApiStrings(NamesOfRegions(regions, LastNamedRegion(regions)));
              })
      .Method("Function GetRegionMapping : TRegionMappingArray",
              [](TScriptObject& s, TNativeCall& c) {
                // Unlike the region tables, this array holds plain integers and is copied without
                // an index shift, so it does not go through ScriptApiRegions.
                const TRegionMappingArray mapping = InstanceOf(s).GetRegionMapping();
                Value table = ScriptApiImports()->DefaultOf("TRegionMappingArray");
                script::MakeUnique(table);
                // Entry i goes to slot i. The loop runs over the native size, so the script's
                // TRegionMappingArray needs at least that many elements.
                for (size_t i = 0; i < mapping.size(); ++i) table.Agg().v[i] = Value::Int(mapping[i]);
                c.Result = table;
              })
      .Method("Function GetRecycleBin : IRecycleBinPlaylist", ScriptApiInstanceService(&IInstanceData::GetRecycleBin, "IRecycleBinPlaylist"))
      .Method("Function GetStandardAttributes : IStandardAttributeList",
              ScriptApiInstanceService(&IInstanceData::GetStandardAttributes, "IStandardAttributeList"))
      .Method("Function GetAutoMixRules : IAutoMixRuleList", ScriptApiInstanceService(&IInstanceData::GetAutoMixRules, "IAutoMixRuleList"))
      .Method("Function GetRuntimeData( iKey : string) : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(InstanceOf(s).GetRuntimeData(c.Text(0))); })
      .Method("Procedure SetRuntimeData( iKey : string; iValue : string)",
              [](TScriptObject& s, TNativeCall& c) { Door<IInstanceRuntimeState>(s)->SetRuntimeData(c.Text(0), c.Text(1)); })
      .Method("Function GetTimeCorrection : TDateTime",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(InstanceOf(s).GetTimeCorrection()); })
      .Method("Procedure SetTimeCorrection( iValue : TDateTime)",
              [](TScriptObject& s, TNativeCall& c) { Door<IInstanceRuntimeState>(s)->SetTimeCorrection(c.Float(0)); })
      .Method("Function FakeNow : TDateTime", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(InstanceOf(s).FakeNow()); })
      .Method("Function GetTempDir : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Door<IInstanceRunInfo>(s)->GetTempDir()); })
      .Method("Function GetTempFilename( iExtension : string) : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Door<ITemporaryFiles>(s)->GetTempFilename(c.Text(0))); })
      .Method("Function GetCommandList : IStrings",
              [](TScriptObject& s, TNativeCall& c) {
                // every text the router offers to command pickers, sorted naturally
                auto list = TStringsAdapter::Create();
                // The templates are copied into a list made for this call. The sort that follows
                // rearranges only the copy and leaves the router's own order alone.
                list->AddStringArray(Door<ICommandRouter>(s)->GetTemplates());
                list->SortNatural();
                c.Result = ScriptObjectValue(IStringsPtr(list), "IStrings");
              })
      .Method("Function GetAudioDevices( iDeviceType : TAudioDeviceType) : IAudioDeviceList",
              [](TScriptObject& s, TNativeCall& c) {
                IInstanceData& instance = InstanceOf(s);
                // Declared as the common base pointer so that either list can be assigned to it.
                // The script therefore gets only what IAudioDeviceList offers; GetPlaybackDevices
                // and GetRecordDevices return the more specific interfaces.
                std::shared_ptr<IAudioDeviceList> devices;
                // Only adtPlayback is tested. Any other value takes the second branch and yields
                // the recording devices, so a new device type would need a branch of its own.
                if (static_cast<TAudioDeviceType>(c.Int(0)) == adtPlayback)
                  devices = instance.GetPlaybackDevices();
                else
                  devices = instance.GetRecordDevices();
                c.Result = ScriptObjectValue(devices, "IAudioDeviceList");
              })
      .Method("Function GetPlaybackDevices : IPlaybackDeviceList",
              ScriptApiInstanceService(&IInstanceData::GetPlaybackDevices, "IPlaybackDeviceList"))
      .Method("Function GetRecordDevices : IRecordDeviceList", ScriptApiInstanceService(&IInstanceData::GetRecordDevices, "IRecordDeviceList"))
      .Method("Function GetPlaybackRouting : IPlaybackAudioRouting",
              ScriptApiInstanceService(&IInstanceData::GetPlaybackRouting, "IPlaybackAudioRouting"))
      .Method("Function GetRecordRouting : IRecordAudioRouting",
              ScriptApiInstanceService(&IInstanceData::GetRecordRouting, "IRecordAudioRouting"))
      .Method("Function GetSystemLog : ISystemLog",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(InstanceOf(s).GetSystemLog(), "ISystemLog"); })
      .Method("Function GetLogger : ILogger", ScriptApiInstanceService(&IInstanceData::GetLogger, "ILogger"))
      .Method("Function GetMessageDispatcher : IMessageDispatcher",
              [](TScriptObject& s, TNativeCall& c) {
                // The instance returns its dispatcher as a reference, while a script object needs
                // something it can share ownership of, hence the wrapper. Each call makes a new
                // one, so two calls give two script objects over the same dispatcher. A handle
                // made through one also works through the other, because ownership of queues is
                // recorded with the script and not in the wrapper.
                c.Result = ScriptObjectValue(std::make_shared<TScriptMessageDispatcher>(InstanceOf(s).GetMessageDispatcher()),
                                             "IMessageDispatcher");
              })
      .Method("Function GetAuthDatabaseConnection : ISQLConnection",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Door<IAuthDatabase>(s)->GetAuthDatabaseConnection(), "ISQLConnection");
              })
      .Method("Function GetOnAir : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(InstanceOf(s).GetOnAir()); })
      .Method("Procedure SetOnAir( iValue : boolean)", [](TScriptObject& s, TNativeCall& c) { Door<IInstanceOnAir>(s)->SetOnAir(c.Bool(0)); })
      .Method("Procedure SetOnAirEx( iValue : boolean; iSource : string)",
              [](TScriptObject& s, TNativeCall& c) { Door<IInstanceOnAir>(s)->SetOnAirEx(c.Bool(0), c.Text(1)); })
      .Gap("Procedure Initialize", lifetime)
      .Gap("Procedure Finalize", lifetime)
      .Gap("Procedure Startup", lifetime)
      .Gap("Procedure Shutdown", lifetime)
      .Method("Function GetSystemSampleRate : integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(InstanceOf(s).GetSystemSampleRate()); })
      .Method("Function GetDefaultFadeDuration : TTimeValue",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(InstanceOf(s).GetDefaultFadeDuration()); })
      .Method("Procedure SetDefaultFadeDuration( iValue : TTimeValue)",
              [](TScriptObject& s, TNativeCall& c) { Door<IInstanceOptions>(s)->SetDefaultFadeDuration(c.Float(0)); })
      .Method("Function GetEndMonDuration : TTimeValue",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Door<IInstanceRunInfo>(s)->GetEndMonDuration()); })
      .Method("Procedure SetEndMonDuration( iValue : TTimeValue)",
              [](TScriptObject& s, TNativeCall& c) { Door<IInstanceOptions>(s)->SetEndMonitorDuration(c.Float(0)); })
      .Method("Function IncPFLCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Door<IInstanceOnAir>(s)->IncPFLCount()); })
      .Method("Function DecPFLCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Door<IInstanceOnAir>(s)->DecPFLCount()); })
      .Method("Function GetPFLCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(InstanceOf(s).GetPFLCount()); })
      .Method("Function IncExtPFLCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Door<IInstanceOnAir>(s)->IncExtPFLCount()); })
      .Method("Function DecExtPFLCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Door<IInstanceOnAir>(s)->DecExtPFLCount()); })
      .Method("Function GetExtPFLCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(InstanceOf(s).GetExtPFLCount()); })
      .Method("Procedure SendNetworkMessage( iType : string; iData : IPersistentStorage)",
              [](TScriptObject& s, TNativeCall& c) { Door<INetworkMessageSender>(s)->SendNetworkMessage(c.Text(0), Arg<IPersistentStorage>(c, 1)); })
      .Done();
}

// Registers the playout engine, through which a script gets to the event list, the playback
// controls, the cartwall and the players in use. Everything is handed out as an object of another
// registered interface, so the type names given here must match the ones those interfaces are
// registered under.
void AddPlayoutEngine(TScriptApiUnit& u) {
  u.Interface<IPlayoutEngine>("IPlayoutEngine", "IUpdateObject", IPlayoutEngine::IID.ToString())
      .Method("Function GetEventList : IEventList",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<IPlayoutEngine>(s)->GetEventList(), "IEventList"); })
      .Method("Procedure SaveEventList",
              [](TScriptObject& s, TNativeCall&) {
                // The script method is a procedure and has no result to carry the failure. The
                // native false is turned into a script exception, so a script cannot carry on
                // unaware that nothing was saved.
                if (!Self<IPlayoutEngine>(s)->SaveEventList())
                  throw script::EScriptException("Exception", "The scheduled events could not be saved");
              })
      .Method("Function GetPlaybackControlCount : integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<IPlayoutEngine>(s)->GetPlaybackControlCount()); })
      .Method("Function GetPlaybackControl( iIndex : integer) : IPlaybackControl",
              [](TScriptObject& s, TNativeCall& c) {
                IPlayoutEngine* engine = Self<IPlayoutEngine>(s);
                // Stays 64 bits wide until it has been checked. Narrowed first, 4294967296 would
                // become 0 and pass as the first control; this way it is rejected.
                const int64_t index = c.Int(0);
                // Valid indexes run from 0 to the count minus 1. With two controls, 0 and 1 pass
                // while -1 and 2 raise ERangeError. With no controls, every index raises it.
                if (index < 0 || index >= engine->GetPlaybackControlCount())
                  throw script::EScriptException("ERangeError", "Invalid playlist " + std::to_string(index));
                // The narrowing cast cannot lose anything here, since the check above has limited
                // the index to less than the engine's count.
                c.Result = ScriptObjectValue(engine->GetPlaybackControl(static_cast<int>(index)), "IPlaybackControl");
              })
      .Method("Function GetCartwallControl : ICartwallControl",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<IPlayoutEngine>(s)->GetCartwallControl(), "ICartwallControl");
              })
      .Method("Function GetActivePlayers : IInterfaceList",
              [](TScriptObject& s, TNativeCall& c) {
                // Kept in a local because begin and end must belong to the same container; two
                // separate calls to the engine could return two different ones.
                const auto players = Self<IPlayoutEngine>(s)->GetActivePlayers();
                // Each player pointer is converted to the general interface pointer, since the
                // script's interface list is not tied to one element type. The list is a snapshot:
                // players that start or stop later do not change it.
                c.Result = ScriptApiInterfaceListValue(std::vector<IInterfacePtr>(players.begin(), players.end()));
              })
      .Done();
}

// Registers the mixer, the serial port manager and the port itself. The last two belong together:
// a script gets a port by name from the manager's GetPort and then sets it up, opens it and sends
// through IComPort.
void AddDeviceInterfaces(TScriptApiUnit& u) {
  u.Interface<IMixer>("IMixer", "", IMixer::IID.ToString())
      .Method("Function GetProductName : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<IMixer>(s)->GetProductName()); })
      .Method("Function GetDestinationCount : integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<IMixer>(s)->GetDestinationCount()); })
      .Method("Procedure Mute( iDestination, iConnection : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<IMixer>(s)->Mute(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1))); })
      .Method("Procedure Unmute( iDestination, iConnection : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<IMixer>(s)->Unmute(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1))); })
      .Method("Function IsMuted( iDestination, iConnection : integer) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = Value::Bool(Self<IMixer>(s)->IsMuted(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1))));
              })
      .Method("Procedure GetVolume( iDestination, iConnection : integer; var oLeft, oRight : integer)",
              [](TScriptObject& s, TNativeCall& c) {
                // The mixer writes to native integers by reference, so the two levels go through
                // locals before they reach the script's variables. Parameters 0 and 1 are inputs,
                // 2 and 3 the outputs. If the mixer throws, the assignments below do not run and
                // the script's variables keep their old values.
                int left = 0, right = 0;
                Self<IMixer>(s)->GetVolume(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1)), left, right);
                c[2] = Value::Int(left);
                c[3] = Value::Int(right);
              })
      .Method("Procedure SetVolume( iDestination, iConnection : integer; iLeft, iRight : integer)",
              [](TScriptObject& s, TNativeCall& c) {
                Self<IMixer>(s)->SetVolume(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1)), static_cast<int>(c.Int(2)),
                                           static_cast<int>(c.Int(3)));
              })
      .Done();

  u.Interface<ISerialPortManager>("ISerialPortManager", "", ISerialPortManager::IID.ToString())
      .Method("Function GetPortList : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<ISerialPortManager>(s)->GetPortList(), "IStrings"); })
      .Method("Function GetPort( iName : string) : IComPort",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<ISerialPortManager>(s)->GetPort(c.Text(0)), "IComPort"); })
      .Done();

  // Reading is not among the methods here. The interface offers sending and the port settings of
  // its own and takes the rest from its parent, IObservable.
  u.Interface<IComPort>("IComPort", "IObservable", IComPort::IID.ToString())
      .Method("Procedure SetParameters( iBaudRate : integer; iByteSize : byte; iParity : char; iStopBits : Single)",
              [](TScriptObject& s, TNativeCall& c) {
                // A script char arrives as text, which may be empty or longer than one character,
                // while the port wants exactly one.
                const std::string parity = c.Text(2);
                // Empty text falls back to 'N', which also avoids reading the first character of
                // an empty string. Otherwise only the first character counts, so "Even" is passed
                // as 'E', and its case is left as written. The stop bits are a floating-point
                // value so that 1.5 can be given.
                Self<IComPort>(s)->SetParameters(static_cast<int>(c.Int(0)), static_cast<uint8_t>(c.Int(1)), parity.empty() ? 'N' : parity[0],
                                                 static_cast<float>(c.Float(3)));
              })
      .Method("Procedure SetRxBuffer( iSize : integer)", [](TScriptObject& s, TNativeCall& c) { Self<IComPort>(s)->SetRxBuffer(static_cast<int>(c.Int(0))); })
      .Method("Procedure SetTxBuffer( iSize : integer)", [](TScriptObject& s, TNativeCall& c) { Self<IComPort>(s)->SetTxBuffer(static_cast<int>(c.Int(0))); })
      .Method("Procedure Open", [](TScriptObject& s, TNativeCall&) { Self<IComPort>(s)->Open(); })
      .Method("Procedure Close", [](TScriptObject& s, TNativeCall&) { Self<IComPort>(s)->Close(); })
      // the bytes as the script holds them: an AnsiString's bytes stay bytes
      .Method("Procedure SendStr( const Tx : AnsiString)", [](TScriptObject& s, TNativeCall& c) { Self<IComPort>(s)->SendStr(c.Text(0)); })
      .Method("Function GetPort : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<IComPort>(s)->GetPort()); })
      .Method("Procedure SetDTR( iValue : boolean)", [](TScriptObject& s, TNativeCall& c) { Self<IComPort>(s)->SetDTR(c.Bool(0)); })
      .Done();
}

// Registers the album art service. Its one method returns three things to the script: the success
// flag as the function result, and the MIME type and picture bytes through out parameters.
void AddAlbumArtService(TScriptApiUnit& u) {
  u.Interface<IAlbumArtService>("IAlbumArtService", "", IAlbumArtService::IID.ToString())
      .Method("Function ExtractArtwork( const iFilename : string; out oMimeType : string; out oData : TBytes) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                // Both start empty and are written back whatever the outcome. When no artwork is
                // found the script still gets defined values, namely whatever the service left in
                // them, and should go by the function result.
                std::string mime;
                std::vector<uint8_t> data;
                const bool found = Self<IAlbumArtService>(s)->ExtractArtwork(ScriptApiPath(c, 0), mime, data);
                c[1] = Str(mime);
                // The byte array is put together by hand as a script aggregate. Unlike the fixed
                // tables above it has no preset length, so it starts without elements and grows
                // with the data.
                Value bytes;
                bytes.k = script::VKind::Agg;
                auto elements = std::make_shared<script::AggObj>();
                // Each byte becomes an integer value of its own. The loop variable is unsigned, so
                // a byte FF arrives as 255 and not as -1. Without data the loop does not run and
                // the script gets an array of length 0.
                for (uint8_t b : data) elements->v.push_back(Value::Int(b));
                bytes.p = std::move(elements);
                // Moved and not copied, as the local value is not needed again. The aggregate must
                // be complete by this point.
                c[2] = std::move(bytes);
                c.Result = Value::Bool(found);
              })
      .Done();
}

namespace {

// The queues of the script whose call runs: a script makes, uses and deletes only its own.
TScriptMessageQueues& ScriptApiOwnQueues() {
  // The set is looked up anew on each call, because it depends on which script is running at that
  // moment. Callers should use the reference within the call and not store it.
  auto* queues = CurrentScriptMessageQueues();
  // Outside a running script there is no set to work on. Raising here means that the callers can
  // use the reference without testing it.
  if (!queues) throw script::EScriptException("Exception", "Message queues belong to a running script");
  return *queues;
}

// Reads a queue handle from the given argument and lets it through only if the running script made
// it. Handles are plain numbers shared by everyone who uses the dispatcher, so without this test a
// mistaken number could delete or subscribe a queue of the program or of another script.
TMessageHandle ScriptApiOwnQueue(TNativeCall& c, size_t iIndex) {
  const auto handle = static_cast<TMessageHandle>(c.Int(iIndex));
  // For example, if the script made queues 12 and 15 and passes 13, the call ends with an
  // exception naming queue 13, and the dispatcher is not touched. With no script running,
  // ScriptApiOwnQueues raises its own error first.
  if (!ScriptApiOwnQueues().Owns(handle))
    throw script::EScriptException("Exception", "Message queue " + std::to_string(handle) + " is not one this script made");
  return handle;
}

}  // namespace

// The dispatcher: a script's queue hands its messages to the script's procedure on the script's own thread.
void AddMessageDispatcher(TScriptApiUnit& u) {
  using M = TScriptMessageDispatcher;
  // Shared by the six Gap entries below, which have no native code behind them. Of the sending
  // methods only BroadcastMessage is bound for scripts.
  const std::string overload = "one of the program's PostMessage and PostMessageDelayed overloads, which the script language cannot "
                               "tell apart; BroadcastMessage serves";
  // Bound to the wrapper class and not to the bare interface, because CreateQueue needs its
  // Dispatcher method. An object given to scripts as IMessageDispatcher therefore has to be a
  // TScriptMessageDispatcher, as the one from GetMessageDispatcher is.
  u.Interface<M>("IMessageDispatcher", "", IMessageDispatcher::IID.ToString())
      .Method("Function CreateQueue( iProc : TMessageProc; iCatchAll : boolean) : TMessageHandle",
              [](TScriptObject& s, TNativeCall& c) {
                // Tests the kind first and then for nil, so both a value that is no procedure and
                // an empty procedure variable are turned away. This happens before Create, so a
                // rejected call leaves no queue behind.
                if (c[0].k != script::VKind::Proc || c[0].IsNil()) throw script::EScriptException("Exception", "No message procedure given");
                // The queue is created through the script's own set, which is what lets
                // ScriptApiOwnQueue recognise the handle later. Calling CreateQueue on the wrapper
                // would also give a handle, but the script could then neither subscribe nor delete
                // it.
                c.Result = Value::Int(ScriptApiOwnQueues().Create(Self<M>(s)->Dispatcher(), c[0], c.Bool(1)));
              })
      .Method("Procedure DeleteQueue( iHandle : TMessageHandle)",
              [](TScriptObject&, TNativeCall& c) { ScriptApiOwnQueues().Delete(ScriptApiOwnQueue(c, 0)); })
      .Method("Procedure SubscribeToMessage( iHandle : TMessageHandle; iMessage : TMessageType)",
              [](TScriptObject& s, TNativeCall& c) {
                // Ownership is checked before anything else, as in DeleteQueue. A foreign handle
                // is reported as such even if the message type is wrong too.
                const TMessageHandle handle = ScriptApiOwnQueue(c, 0);
                // Message types run from 0 to MESSAGE_TYPE_COUNT - 1. The test is made on the
                // script's integer, before the cast to the enumeration, so -1 or
                // MESSAGE_TYPE_COUNT itself raises ERangeError and never reaches the dispatcher.
                if (c.Int(1) < 0 || c.Int(1) >= MESSAGE_TYPE_COUNT)
                  throw script::EScriptException("ERangeError", "Unknown message type " + std::to_string(c.Int(1)));
                // From here the call takes the ordinary way through the wrapper to the instance's
                // dispatcher, which knows the queue under the same handle.
                Self<M>(s)->SubscribeToMessage(handle, static_cast<TMessageType>(c.Int(1)));
              })
      .Gap("Procedure FilteredMethod_513CB16FF6BE2892424ECBBC35C63520", overload)
      .Gap("Procedure FilteredMethod_E73DFE9F3113E7E10D05D074120BA17B", overload)
      .Gap("Procedure FilteredMethod_2EB59EE97258F197102A3B9E991C54D7", overload)
      .Gap("Procedure FilteredMethod_E10AFE6D472FD648DBFDEBF4C81943A8", overload)
      .Gap("Procedure FilteredMethod_F8B1FABBEBEEE0239D5890BFE4EFADF4", overload)
      .Gap("Procedure FilteredMethod_159443B7EC9757321A9DF831A7FC0DA2", overload)
      .Method("Procedure BroadcastMessage( const iMessage : TMessageRec)",
              [](TScriptObject& s, TNativeCall& c) { Self<M>(s)->BroadcastMessage(ScriptMessageOf(c[0])); })
      .Done();
}

// The instance's module list.
void AddModuleList(TScriptApiUnit& u) {
  // the list's own operations beyond those of its interface are the program's list's
  using M = TModuleList;
  // Registered for the interface, but Add, GetCount and GetItem reach for the concrete
  // TModuleList, while Find and Contains need only IModuleList. An object handed to scripts under
  // this type name has to be a TModuleList for the first three to work.
  u.Interface<IModuleList>("IModuleList", "", IModuleList::IID.ToString())
      .Method("Procedure Add( iModule : IModule)", [](TScriptObject& s, TNativeCall& c) { Self<M>(s)->Add(RequiredArg<IModule>(c, 0)); })
      .Method("Function GetCount : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<M>(s)->GetCount()); })
      .Method("Function GetItem( iIndex : integer) : IModule",
              ScriptApiListItem<M>("IModule"))
      .Method("Function Find( iGUID : TGUID; iForce : boolean) : IModule",
              [](TScriptObject& s, TNativeCall& c) {
                // A GUID comes from the script as text and is converted before the search;
                // Contains does the same, so both accept the same notation.
                c.Result = ScriptObjectValue(Self<IModuleList>(s)->Find(ScriptApiGuid(c.Text(0)), c.Bool(1)), "IModule");
              })
      .Method("Function Contains( iGUID : TGUID) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<IModuleList>(s)->Contains(ScriptApiGuid(c.Text(0)))); })
      .Done();
}

// Small interfaces the instance and the factory hand out: item lookups, the
// recycle bin and event lists.
void AddItemLookup(TScriptApiUnit& u) {
  using K = IItemLookup;
  // The four lookups share one signature and differ only in the member called, so this local
  // helper makes the native method from a member pointer. A further lookup with the same signature
  // needs only one more line in the chain below.
  auto lookup = [](IPlaylistItemPtr (K::*iFind)(const std::string&)) {
    // iFind is captured by value, which matters because the method runs when a script calls it,
    // long after AddItemLookup and its locals are gone.
    return [iFind](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue((Self<K>(s)->*iFind)(c.Text(0)), "IPlaylistItem"); };
  };
  // Each way of looking up is a method of its own, and nothing here falls back from one to
  // another: an ID that LookupByID does not find is not tried as an external ID or a file name.
  u.Interface<K>("IItemLookup", "", K::IID.ToString())
      .Method("Function LookupByID( const iID : string) : IPlaylistItem", lookup(&K::LookupByID))
      .Method("Function LookupByInternalID( const iID : string) : IPlaylistItem", lookup(&K::LookupByInternalID))
      .Method("Function LookupByExternalID( const iID : string) : IPlaylistItem", lookup(&K::LookupByExternalID))
      .Method("Function LookupByFilename( const iFilename : string) : IPlaylistItem", lookup(&K::LookupByFilename))
      .Done();
}

void AddRecycleBin(TScriptApiUnit& u) {
  using R = IRecycleBinPlaylist;
  // Only the size limit is declared here; everything else a script does with the bin comes from
  // the parent interface, IPlaylist.
  u.Interface<R>("IRecycleBinPlaylist", "IPlaylist", R::IID.ToString())
      .Method("Function GetMaxSize : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<R>(s)->GetMaxSize()); })
      .Method("Procedure SetMaxSize( iValue : integer)", [](TScriptObject& s, TNativeCall& c) { Self<R>(s)->SetMaxSize(static_cast<int>(c.Int(0))); })
      .Done();
}

void AddEventList(TScriptApiUnit& u) {
  using E = IEventList;
  // Adds the schedule to what ISerializableList already provides. GetItem is bound here again so
  // that it returns elements as IEventListItem. GetNextExecution and GetNextItem are two separate
  // calls, so a script that uses both should allow for the list changing between them.
  u.Interface<E>("IEventList", "ISerializableList", E::IID.ToString())
      .Method("Function GetItem( iIndex : Integer) : IEventListItem",
              ScriptApiListItem<E>("IEventListItem"))
      .Method("Function GetNextExecution : TDateTime", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<E>(s)->GetNextExecution()); })
      .Method("Function GetNextItem : IEventListItem",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<E>(s)->GetNextItem(), "IEventListItem"); })
      .Method("Function GetEnabled : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<E>(s)->GetEnabled()); })
      .Method("Procedure SetEnabled( iValue : boolean)", [](TScriptObject& s, TNativeCall& c) { Self<E>(s)->SetEnabled(c.Bool(0)); })
      .Done();
}

}  // namespace skarvel
