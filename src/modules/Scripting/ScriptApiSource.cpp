// What plays one item and what feeds the outside world: the database hour a
// playlist came from, the source control of a playing item, the bases of the
// remotes with their list, and the bases of the now-playing and system-log
// outputs.
#include "Classes/interfaces/LoggerInterfaces.h"
#include "Instance/remotes/ComPortRemote.h"
#include "Instance/remotes/NetworkRemotes.h"
#include "Instance/services/RemoteInterfaces.h"
#include "Instance/services/SystemLogOutputs.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "modules/Scripting/ScriptApiUnit.h"

namespace skarvel {

namespace {

// The record a script passes for a system-log entry, field by field in its declaration order.
TSystemLogEntry ScriptSystemLogEntry(const Value& iRecord) {
  // The fields are read by position, so this order must match the script's declaration of the
  // record: number, timestamp, level, message, data. A record with fewer than five fields makes
  // at() throw before anything is logged.
  const auto& f = iRecord.Agg().v;
  // A script value keeps a float in d and a whole number in i, so the kind decides which to read.
  // A timestamp of 45000.5 comes from d, while one assigned as the integer 45000 comes from i and
  // becomes 45000.0.
  auto number = [](const Value& v) { return v.k == script::VKind::Float ? v.d : static_cast<double>(v.i); };
  TSystemLogEntry entry;
  entry.SeqNo = f.at(0).i;
  entry.Timestamp = number(f.at(1));
  // The level arrives as an ordinal and is cast as it stands, so the script's enumeration and
  // TLogCategory must number their members alike.
  entry.LogLevel = static_cast<TLogCategory>(f.at(2).i);
  entry.LogMessage = f.at(3).ToUtf8();
  // An object that is not an IPersistentObject turns into null here instead of raising, and the
  // entry is logged without it.
  entry.Data = std::dynamic_pointer_cast<IPersistentObject>(ScriptObjectOf(f.at(4)));
  return entry;
}

}  // namespace

// Only getters are bound, so a script can read where the playlist came from but cannot change it
// through this interface.
void AddDatabaseContentProvider(TScriptApiUnit& u) {
  using D = IDatabasePlaylistContentProvider;
  u.Interface<D>("IDatabasePlaylistContentProvider", "IPlaylistContentProvider", D::IID.ToString())
      .Method("Function GetDatabase : string", ScriptApiGet(&D::GetDatabase))
      .Method("Function GetSlot : TDateTime", ScriptApiGet(&D::GetSlot))
      .Method("Function GetSubPlaylist : integer", ScriptApiGet(&D::GetSubPlaylist))
      .Done();
}

// Each declaration text is paired by hand with a native member. The script compiles against the
// text, while ScriptApiGet and ScriptApiSet choose the conversion from the C++ signature, and the
// compiler does not compare the two. When a native type changes, change the text with it.
void AddSourceControl(TScriptApiUnit& u) {
  using S = ISourceControl;
  // Object getters also name the script interface their result is typed as, which must fit the
  // declared return type. SetOptions hands over a complete set, so a script that wants to add one
  // option reads GetOptions first and passes back the extended set. EndMon goes through
  // ScriptApiSet merely because it takes one argument.
  u.Interface<S>("ISourceControl", "IUpdateObject", S::IID.ToString())
      .Method("Function GetItem : IPlaylistItem", ScriptApiGetObject(&S::GetItem, "IPlaylistItem"))
      .Method("Function GetSource : IAudioSource", ScriptApiGetObject(&S::GetSource, "IAudioSource"))
      .Method("Function GetLevelInfo : ILevelInfo", ScriptApiGetObject(&S::GetLevelInfo, "ILevelInfo"))
      .Method("Function IsCueable : boolean", ScriptApiGet(&S::IsCueable))
      .Method("Function IsPlaying : boolean", ScriptApiGet(&S::IsPlaying))
      .Method("Function GetDuration : TTimeValue", ScriptApiGet(&S::GetDuration))
      .Method("Function GetPosition : TTimeValue", ScriptApiGet(&S::GetPosition))
      .Method("Procedure SetPosition( iValue : TTimeValue)", ScriptApiSet(&S::SetPosition))
      .Method("Function GetState : TSourceControlState", ScriptApiGet(&S::GetState))
      .Method("Function GetOptions : TSourceControlOptions", ScriptApiGet(&S::GetOptions))
      .Method("Procedure SetOptions( iValue : TSourceControlOptions)", ScriptApiSet(&S::SetOptions))
      .Method("Function GetStartTime : TDateTime", ScriptApiGet(&S::GetStartTime))
      .Method("Function GetStartPosition : TTimeValue", ScriptApiGet(&S::GetStartPosition))
      .Method("Function GetStartTickCount : int64", ScriptApiGet(&S::GetStartTickCount))
      .Method("Function GetVolume : single", ScriptApiGet(&S::GetVolume))
      .Method("Procedure SetVolume( iValue : single)", ScriptApiSet(&S::SetVolume))
      .Method("Function GetEOFWarning : TTimeValue", ScriptApiGet(&S::GetEOFWarning))
      .Method("Procedure SetEOFWarning( iValue : TTimeValue)", ScriptApiSet(&S::SetEOFWarning))
      .Method("Function GetFadeDuration : TTimeValue", ScriptApiGet(&S::GetFadeDuration))
      .Method("Procedure SetFadeDuration( iValue : TTimeValue)", ScriptApiSet(&S::SetFadeDuration))
      .Method("Function GetPreroll : TTimeValue", ScriptApiGet(&S::GetPreroll))
      .Method("Procedure SetPreroll( iValue : TTimeValue)", ScriptApiSet(&S::SetPreroll))
      .Method("Function GetNextItemPreroll : TTimeValue", ScriptApiGet(&S::GetNextItemPreroll))
      .Method("Procedure SetNextItemPreroll( iValue : TTimeValue)", ScriptApiSet(&S::SetNextItemPreroll))
      .Method("Function GetPlaybackDuration : TTimeValue", ScriptApiGet(&S::GetPlaybackDuration))
      .Method("Function IsAfterStartNext : boolean", ScriptApiGet(&S::IsAfterStartNext))
      .Method("Function IsAfterEOFWarning : boolean", ScriptApiGet(&S::IsAfterEOFWarning))
      .Method("Procedure Play", ScriptApiDo(&S::Play))
      .Method("Procedure Pause", ScriptApiDo(&S::Pause))
      .Method("Procedure Stop", ScriptApiDo(&S::Stop))
      .Method("Procedure FadeOut", ScriptApiDo(&S::FadeOut))
      .Method("Procedure EndMon( iDuration : TTimeValue)", ScriptApiSet(&S::EndMon))
      .Done();
}

// Parents are declared ahead of the interfaces that name them: IRemote before
// INetworkClientRemote, that before ITCPRemote, and IRemoteList before IRemoteController. Keep
// this order when adding a kind. The import table is passed in beside the unit because a plain
// type is registered below too.
void AddRemoteAndOutputBases(TScriptApiUnit& u, script::TScriptImports& i) {
  u.Interface<IRemote>("IRemote", "IConfigObject", IRemote::IID.ToString()).Done();
  using C = IBaseComPortRemote;
  // The parent is empty, so this interface does not bring the methods of IRemote with it; a script
  // has to cast to reach those.
  u.Interface<C>("IBaseComPortRemote", "", C::IID.ToString())
      .Method("Function GetPort : string", ScriptApiGet(&C::GetPort))
      .Method("Procedure SetPort( const iValue : string)", ScriptApiSet(&C::SetPort))
      .Done();
  using N = INetworkClientRemote;
  // GetPort and SetPort carry an integer here and a string in IBaseComPortRemote. The names do not
  // clash, because Done() binds each method under its interface name.
  u.Interface<N>("INetworkClientRemote", "IRemote", N::IID.ToString())
      .Method("Function GetHost : string", ScriptApiGet(&N::GetHost))
      .Method("Procedure SetHost( const iValue : string)", ScriptApiSet(&N::SetHost))
      .Method("Function GetPort : integer", ScriptApiGet(&N::GetPort))
      .Method("Procedure SetPort( iValue : integer)", ScriptApiSet(&N::SetPort))
      .Done();
  using T = ITCPRemote;
  // SendString takes its argument through ImportBytes because it is declared as a RawByteString,
  // whereas ScriptApiSet would fetch it as text, as it does for WriteLine.
  u.Interface<T>("ITCPRemote", "INetworkClientRemote", T::IID.ToString())
      .Method("Procedure SendString( const iString : RawByteString)",
              [](TScriptObject& s, TNativeCall& c) { Self<T>(s)->SendString(script::ImportBytes(c[0])); })
      .Method("Procedure WriteLine( const iLine : string)", ScriptApiSet(&T::WriteLine))
      .Done();
  u.Interface<IWebSocketRemote>("IWebSocketRemote", "IRemote", IWebSocketRemote::IID.ToString()).Done();
  using RL = IRemoteList;
  // The index is checked before it is narrowed to int. With three remotes, 0 to 2 return an item,
  // while -1 and 3 raise ERangeError.
  u.Interface<RL>("IRemoteList", "IConfigObjectList", RL::IID.ToString())
      .Method("Function GetItem( iIndex : integer) : IRemote", ScriptApiListItem<RL>("IRemote"))
      .Done();
  using RC = IRemoteController;
  u.Interface<RC>("IRemoteController", "IRemoteList", RC::IID.ToString())
      .Method("Procedure ExecuteCommand( iCommand : string)",
              [](TScriptObject& s, TNativeCall& c) {
                // As the global ExecuteCommand: a command no one serves raises after the others ran.
                const TCommandResult result = Self<RC>(s)->ExecuteCommand(c.Text(0));
                // The method is declared as a procedure and has no result to carry a failure, so
                // the message reaches the script as the text of an exception it can catch.
                if (!result.Succeeded()) throw script::EScriptException("Exception", result.Message());
              })
      .Done();

  // Nothing happens if the name is already known, so an earlier registration of TLoggingEvent wins
  // and this field list is then ignored.
  ScriptApiTypeOnce(i, "TLoggingEvent",
                    "record CurrentTimestamp : TDateTime; Scope : TLoggingScopeOption; Item : IPlaylistItem; Region : byte; OnAir : boolean; "
                    "UniqueID : string; StartTime : TDateTime; ActualDuration : TTimeValue; CurrentTitle : string; NoForward : boolean; "
                    "NotPlayingSeq : int64; end");
  using L = ILogInterface;
  // The sets travel as whole values in both directions, and the native signature decides whether a
  // set is handled as a TOrdinalSet or as the set of an enumeration. The gap is still declared,
  // which keeps its place in the slot order, but Done() finds no binding for it and lists it with
  // the reason given.
  u.Interface<L>("ILogInterface", "IConfigObject", L::IID.ToString())
      .Method("Function GetScope : TLoggingScopeOptions", ScriptApiGet(&L::GetScope))
      .Method("Procedure SetScope( iValue : TLoggingScopeOptions)", ScriptApiSet(&L::SetScope))
      .Method("Function GetIncludeItemTypes : TPlaylistItemTypes", ScriptApiGet(&L::GetIncludeItemTypes))
      .Method("Procedure SetIncludeItemTypes( iValue : TPlaylistItemTypes)", ScriptApiSet(&L::SetIncludeItemTypes))
      .Method("Function GetRegions : TSetOfByte", ScriptApiGet(&L::GetRegions))
      .Method("Procedure SetRegions( iValue : TSetOfByte)", ScriptApiSet(&L::SetRegions))
      .Method("Function GetOptions : TLogInterfaceOptions", ScriptApiGet(&L::GetOptions))
      .Method("Procedure SetOptions( iValue : TLogInterfaceOptions)", ScriptApiSet(&L::SetOptions))
      .Gap("Procedure FilteredMethod_17D00C1CEB5AC47EFA167C5350D0BAE1",
           "feeds the output an event with the playing counts of every item type and region, a native record the script "
           "language cannot express; ILogger.Inject and ForwardEvent reach the outputs")
      .Done();

  using SL = ISystemLogInterface;
  // Log needs its own binding because ScriptApiArgValue has no conversion for a record. The entry
  // is built completely first, so a record that cannot be read raises before Log is called.
  u.Interface<SL>("ISystemLogInterface", "IConfigObject", SL::IID.ToString())
      .Method("Function GetCategories : TLogCategories", ScriptApiGet(&SL::GetCategories))
      .Method("Procedure SetCategories( iValue : TLogCategories)", ScriptApiSet(&SL::SetCategories))
      .Method("Procedure Log( const iEntry : TSystemLogEntry)",
              [](TScriptObject& s, TNativeCall& c) { Self<SL>(s)->Log(ScriptSystemLogEntry(c[0])); })
      .Done();
}

}  // namespace skarvel
