// What a script drives the playout with: where a playlist's content came
// from, the players of a playlist and the playback control itself.
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Playlist/ToolServices.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "modules/Scripting/ScriptApiUnit.h"

namespace skarvel {

namespace {

// Registers where content comes from: first the general provider, then its special kinds, and last
// the content info that ties a provider to the base content, its version and the status flags. The
// kinds name IPlaylistContentProvider as their parent, so it has to stay in front.
void AddContentInterfaces(TScriptApiUnit& u) {
  using P = IPlaylistContentProvider;
  // Equals and SaveContent cannot do without their objects and use RequiredArg. In the text of
  // SaveContent, "iContent, IBaseContent : IPlaylist" declares two parameters at once, so the
  // content is argument 0, the base content 1 and the version info 2.
  u.Interface<P>("IPlaylistContentProvider", "IUpdateObject", P::IID.ToString())
      .Method("Function GetShortCaption : string", ScriptApiGet(&P::GetShortCaption))
      .Method("Function GetLongCaption : string", ScriptApiGet(&P::GetLongCaption))
      .Method("Function Equals( iOther : IPlaylistContentProvider) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<P>(s)->Equals(RequiredArg<P>(c, 0))); })
      .Method("Function CanSaveContent : boolean", ScriptApiGet(&P::CanSaveContent))
      .Method("Procedure SaveContent( iContent, IBaseContent : IPlaylist; var iVersionInfo : IPlaylistVersionInfo)",
              [](TScriptObject& s, TNativeCall& c) {
                // Held in a named variable because the parameter is declared var and its value is
                // handed back below. It is read with Arg and not RequiredArg, unlike the two
                // playlists, so a script may save without having version info yet.
                auto version = Arg<IPlaylistVersionInfo>(c, 2);
                Self<P>(s)->SaveContent(RequiredArg<IPlaylist>(c, 0), RequiredArg<IPlaylist>(c, 1), version);
                // Stores the version info as it stands after the save, so a script that saves
                // again with the same variable passes on the current one.
                c[2] = ScriptObjectValue(version, "IPlaylistVersionInfo");
              })
      .Method("Procedure GetCurrentContent( out oContent : IPlaylist; out oVersionInfo : IPlaylistVersionInfo)",
              [](TScriptObject& s, TNativeCall& c) {
                // Both parameters are out parameters: the pointers start empty and what the
                // script's variables held before is not looked at.
                IPlaylistPtr content;
                IPlaylistVersionInfoPtr version;
                // Fills both pointers in one call, which keeps the content and its version info
                // together. Two separate queries could straddle a change between them.
                Self<P>(s)->GetCurrentContent(content, version);
                // Each pointer is wrapped under its own interface name, in the order of the
                // declaration: content at 0, version info at 1. A pointer the provider did not
                // fill is still assigned, so no old object stays behind in the script's variable.
                c[0] = ScriptObjectValue(content, "IPlaylist");
                c[1] = ScriptObjectValue(version, "IPlaylistVersionInfo");
              })
      .Done();
  // Has no methods beyond those of its parent. It is registered for its name and identifier, by
  // which a script can tell this kind of provider from the others.
  u.Interface<IUntitledPlaylistContentProvider>("IUntitledPlaylistContentProvider", "IPlaylistContentProvider",
                                                IUntitledPlaylistContentProvider::IID.ToString())
      .Done();
  using F = IFilePlaylistContentProvider;
  // Adds the file name and the exporter, both as getters alone: a script can ask where the content
  // lies but cannot point this provider at another file.
  u.Interface<F>("IFilePlaylistContentProvider", "IPlaylistContentProvider", F::IID.ToString())
      .Method("Function GetFilename : string", ScriptApiGet(&F::GetFilename))
      .Method("Function GetExporter : IPlaylistExporter", ScriptApiGetObject(&F::GetExporter, "IPlaylistExporter"))
      .Done();
  // Stays behind the block that registers IPlaylistContentProvider, together with the other
  // provider kinds.
  AddDatabaseContentProvider(u);

  using C = IPlaylistContentInfo;
  // A script can exchange the provider and the status flags, while the base content and its
  // version info have getters alone. SetProvider requires an object, so it cannot be used to clear
  // the provider.
  u.Interface<C>("IPlaylistContentInfo", "IUpdateObject", C::IID.ToString())
      .Method("Function GetProvider : IPlaylistContentProvider", ScriptApiGetObject(&C::GetProvider, "IPlaylistContentProvider"))
      .Method("Procedure SetProvider( iValue : IPlaylistContentProvider)",
              [](TScriptObject& s, TNativeCall& c) { Self<C>(s)->SetProvider(RequiredArg<P>(c, 0)); })
      .Method("Function GetBaseContent : IPlaylist", ScriptApiGetObject(&C::GetBaseContent, "IPlaylist"))
      .Method("Function GetBaseVersionInfo : IPlaylistVersionInfo", ScriptApiGetObject(&C::GetBaseVersionInfo, "IPlaylistVersionInfo"))
      .Method("Function GetStatusFlags : TPlaylistContentStatusFlags", ScriptApiGet(&C::GetStatusFlags))
      .Method("Procedure SetStatusFlags( iValue : TPlaylistContentStatusFlags)", ScriptApiSet(&C::SetStatusFlags))
      .Done();
}

// Registers the general player first and then the player of a playlist, which names it as its
// parent and inherits its methods.
void AddPlayerControls(TScriptApiUnit& u) {
  using P = IPlayerControl;
  // an item, its metadata and a source control to open with; the item is required
  auto open = [](void (P::*iOpen)(const IPlaylistItemPtr&, const IPlaylistItemMetadataPtr&, const ISourceControlPtr&)) {
    // Open and OpenSync have the same parameters and share this binding; the member pointer,
    // copied into the lambda, decides which one runs. Metadata and source control are read with
    // Arg, so a script can leave them empty.
    return [iOpen](TScriptObject& s, TNativeCall& c) {
      (Self<P>(s)->*iOpen)(RequiredArg<IPlaylistItem>(c, 0), Arg<IPlaylistItemMetadata>(c, 1), Arg<ISourceControl>(c, 2));
    };
  };
  // Wrappers follow the shape of the method: ExecutePlayerCommand goes through ScriptApiSet
  // because it takes one value and returns nothing, and the transport commands such as Start and
  // FadeOut go through ScriptApiDo because they take and return nothing.
  u.Interface<P>("IPlayerControl", "IUpdateObject", P::IID.ToString())
      .Method("Function GetState : TPlayerState", ScriptApiGet(&P::GetState))
      .Method("Function GetItem : IPlaylistItem", ScriptApiGetObject(&P::GetItem, "IPlaylistItem"))
      .Method("Function GetCaption : string", ScriptApiGet(&P::GetCaption))
      .Method("Procedure SetCaption( const iValue : string)", ScriptApiSet(&P::SetCaption))
      .Method("Function GetColor : string", ScriptApiGet(&P::GetColor))
      .Method("Procedure SetColor( const iValue : string)", ScriptApiSet(&P::SetColor))
      .Method("Function GetPFL : boolean", ScriptApiGet(&P::GetPFL))
      .Method("Procedure SetPFL( iValue : boolean)", ScriptApiSet(&P::SetPFL))
      .Method("Function GetPosition : TTimeValue", ScriptApiGet(&P::GetPosition))
      .Method("Function GetIsNext : boolean", ScriptApiGet(&P::GetIsNext))
      .Method("Procedure SetIsNext( iValue : boolean)", ScriptApiSet(&P::SetIsNext))
      .Method("Function GetAutoFadeOut : boolean", ScriptApiGet(&P::GetAutoFadeOut))
      .Method("Procedure SetAutoFadeOut( iValue : boolean)", ScriptApiSet(&P::SetAutoFadeOut))
      .Method("Function GetDisableLoop : boolean", ScriptApiGet(&P::GetDisableLoop))
      .Method("Procedure SetDisableLoop( iValue : boolean)", ScriptApiSet(&P::SetDisableLoop))
      .Method("Function GetIndex : integer", ScriptApiGet(&P::GetIndex))
      .Method("Function GetPlaybackControlIndex : integer", ScriptApiGet(&P::GetPlaybackControlIndex))
      .Method("Function GetCommandID : string", ScriptApiGet(&P::GetCommandID))
      .Method("Function GetDeviceConfigID : string", ScriptApiGet(&P::GetDeviceConfigID))
      .Method("Function GetSource : IAudioSource", ScriptApiGetObject(&P::GetSource, "IAudioSource"))
      .Method("Function GetOnAirSourceControl : ISourceControl", ScriptApiGetObject(&P::GetOnAirSourceControl, "ISourceControl"))
      .Method("Function GetPFLSourceControl : ISourceControl", ScriptApiGetObject(&P::GetPFLSourceControl, "ISourceControl"))
      .Method("Function GetPFLSource : IAudioSource", ScriptApiGetObject(&P::GetPFLSource, "IAudioSource"))
      .Method("Function GetEOFWarning : TTimeValue", ScriptApiGet(&P::GetEOFWarning))
      .Method("Procedure SetEOFWarning( iValue : TTimeValue)", ScriptApiSet(&P::SetEOFWarning))
      .Method("Function GetFadeDuration : TTimeValue", ScriptApiGet(&P::GetFadeDuration))
      .Method("Procedure SetFadeDuration( iValue : TTimeValue)", ScriptApiSet(&P::SetFadeDuration))
      .Method("Function GetPreroll : TTimeValue", ScriptApiGet(&P::GetPreroll))
      .Method("Procedure SetPreroll( iValue : TTimeValue)", ScriptApiSet(&P::SetPreroll))
      .Method("Function GetNextItemPreroll : TTimeValue", ScriptApiGet(&P::GetNextItemPreroll))
      .Method("Procedure SetNextItemPreroll( iValue : TTimeValue)", ScriptApiSet(&P::SetNextItemPreroll))
      .Method("Function GetVolume : single", ScriptApiGet(&P::GetVolume))
      .Method("Procedure SetVolume( iValue : single)", ScriptApiSet(&P::SetVolume))
      .Method("Function GetOptions : TPlayerControlOptions", ScriptApiGet(&P::GetOptions))
      .Method("Procedure SetOptions( iValue : TPlayerControlOptions)", ScriptApiSet(&P::SetOptions))
      .Method("Function IsActive : boolean", ScriptApiGet(&P::IsActive))
      .Method("Function IsAfterStartNext : boolean", ScriptApiGet(&P::IsAfterStartNext))
      .Method("Function IsAfterEOFWarning : boolean", ScriptApiGet(&P::IsAfterEOFWarning))
      .Method("Function GetLevelInfo : ILevelInfo", ScriptApiGetObject(&P::GetLevelInfo, "ILevelInfo"))
      .Method("Procedure Open( iItem : IPlaylistItem; iMetadata : IPlaylistItemMetadata; iSourceControl : ISourceControl)", open(&P::Open))
      .Method("Procedure OpenSync( iItem : IPlaylistItem; iMetadata : IPlaylistItemMetadata; iSourceControl : ISourceControl)",
              open(&P::OpenSync))
      .Method("Procedure Close", ScriptApiDo(&P::Close))
      .Method("Procedure ReleaseItem", ScriptApiDo(&P::ReleaseItem))
      .Method("Procedure Start", ScriptApiDo(&P::Start))
      .Method("Procedure Stop", ScriptApiDo(&P::Stop))
      .Method("Procedure Pause", ScriptApiDo(&P::Pause))
      .Method("Procedure Reset", ScriptApiDo(&P::Reset))
      .Method("Procedure FadeOut", ScriptApiDo(&P::FadeOut))
      .Method("Procedure CanOpen( iItem : IPlaylistItem; var Accept : boolean)",
              [](TScriptObject& s, TNativeCall& c) {
                // Accept is a var parameter, so the script's own value goes in as the starting
                // point. If the control leaves it alone, the script gets that same value back.
                bool accept = c.Bool(1);
                // The answer comes through the reference and not as a result. A script that passes
                // true and finds false afterwards has been refused the item.
                Self<P>(s)->CanOpen(RequiredArg<IPlaylistItem>(c, 0), accept);
                // Without this the answer would stay in the local variable and the script would
                // read its own value again.
                c[1] = Value::Bool(accept);
              })
      .Method("Function GetErrorMessage : string", ScriptApiGet(&P::GetErrorMessage))
      .Method("Procedure ExecutePlayerCommand( iCommand : TPlayerCommand)", ScriptApiSet(&P::ExecutePlayerCommand))
      .Done();

  using L = IPlaylistPlayerControl;
  // Adds the item types for automatic loading and nothing else; opening, transport and levels come
  // from IPlayerControl. GetPlayer of the playback control returns players under this name.
  u.Interface<L>("IPlaylistPlayerControl", "IPlayerControl", L::IID.ToString())
      .Method("Function GetAutoLoadItemTypes : TPlaylistItemTypes", ScriptApiGet(&L::GetAutoLoadItemTypes))
      .Method("Procedure SetAutoLoadItemTypes( iValue : TPlaylistItemTypes)", ScriptApiSet(&L::SetAutoLoadItemTypes))
      .Done();
}

}  // namespace

// Registers the playback control with its players, automation and content commands. It is an entry
// point of its own: AddPlayoutInterfaces does not call it, so whoever builds the unit has to add
// it separately.
void AddPlaybackControl(TScriptApiUnit& u) {
  using P = IPlaybackControlOperations;
  // Serves the five procedures that take one playlist item, from AutomationJump to
  // UnpackEmbeddedPlaylist. The item is required, so a script cannot use an empty one to mean "the
  // current item".
  auto withItem = [](void (P::*iDo)(const IPlaylistItemPtr&)) {
    return [iDo](TScriptObject& s, TNativeCall& c) { (Self<P>(s)->*iDo)(RequiredArg<IPlaylistItem>(c, 0)); };
  };
  // The three indexed getters return different pointer types, so the lambda is a template that
  // deduces R from the member pointer. The interface name is kept as a bare pointer, which holds
  // because the callers pass string literals; a temporary string would be gone by the time a
  // script calls.
  auto indexed = []<class R>(R (P::*iGet)(int), const char* iType) {
    // Both captures are copies, since the binding runs after this helper has returned. The index
    // goes through unchecked, so its valid range is decided by the getter that receives it.
    return [iGet, iType](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue((Self<P>(s)->*iGet)(static_cast<int>(c.Int(0))), iType); };
  };
  // The script name and identifier are those of IPlaybackControl, but the methods are bound
  // through IPlaybackControlOperations. A new method has to be reachable through P, or Self and
  // the member pointers will not fit. GetPlayerOfItem takes its item with Arg, in contrast to the
  // commands that act on an item.
  u.Interface<P>("IPlaybackControl", "IPlaylist", IPlaybackControl::IID.ToString())
      .Method("Function GetIndex : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<P>(s)->GetIndex()); })
      .Method("Function GetPlayerCount : integer", ScriptApiGet(&P::GetPlayerCount))
      .Method("Function GetPlayer( iIndex : integer) : IPlaylistPlayerControl", indexed(&P::GetPlayer, "IPlaylistPlayerControl"))
      .Method("Function GetPlayerOfItem( iItem : IPlaylistItem) : integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<P>(s)->GetPlayerOfItem(Arg<IPlaylistItem>(c, 0))); })
      .Method("Function IsPlaying : boolean", ScriptApiGet(&P::IsPlaying))
      .Method("Function PlayerAutoLoad( iPlayer : integer; iAsync : boolean) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<P>(s)->PlayerAutoLoad(static_cast<int>(c.Int(0)), c.Bool(1))); })
      .Method("Procedure AssistNext", ScriptApiDo(&P::AssistNext))
      .Method("Procedure AutomationJump( iItem : IPlaylistItem)", withItem(&P::AutomationJump))
      .Method("Procedure AutomationJumpSoft( iItem : IPlaylistItem)", withItem(&P::AutomationJumpSoft))
      .Method("Procedure AutomationBreak", ScriptApiDo(&P::AutomationBreak))
      .Method("Procedure SwapPlayers( iPlayer1, iPlayer2 : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SwapPlayers(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1))); })
      .Method("Procedure PlayItemDetached( iItem : IPlaylistItem; iSink : IAudioSink)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->PlayItemDetached(RequiredArg<IPlaylistItem>(c, 0), RequiredArg<IAudioSink>(c, 1)); })
      .Method("Procedure ReleaseBackgroundSources", ScriptApiDo(&P::ReleaseBackgroundSources))
      .Method("Function GetMaxHistoryCount : integer", ScriptApiGet(&P::GetMaxHistoryCount))
      .Method("Procedure SetMaxHistoryCount( iValue : integer)", ScriptApiSet(&P::SetMaxHistoryCount))
      .Method("Function GetRemainingDuration : TTimeValue", ScriptApiGet(&P::GetRemainingDuration))
      .Method("Function GetOptions : TPlaybackControlOptions", ScriptApiGet(&P::GetOptions))
      .Method("Procedure SetOptions( iValue : TPlaybackControlOptions)", ScriptApiSet(&P::SetOptions))
      .Method("Function GetNextIndex : integer", ScriptApiGet(&P::GetNextIndex))
      .Method("Procedure SetItemState( iItem : IPlaylistItem; iState : TPlaylistItemState)",
              [](TScriptObject& s, TNativeCall& c) {
                // The state arrives as an ordinal and is cast by number, so the script's
                // TPlaylistItemState has to list its values in the same order as the C++
                // enumeration.
                Self<P>(s)->SetItemState(RequiredArg<IPlaylistItem>(c, 0), static_cast<TPlaylistItemState>(c.Int(1)));
              })
      .Method("Procedure SkipTo( iItem : IPlaylistItem)", withItem(&P::SkipTo))
      .Method("Procedure RecycleFrom( iItem : IPlaylistItem)", withItem(&P::RecycleFrom))
      .Method("Procedure UnpackEmbeddedPlaylist( iItem : IPlaylistItem)", withItem(&P::UnpackEmbeddedPlaylist))
      .Method("Procedure GetItemPlaybackState( iIndex : integer; var oState : TPlaybackState; var oPlayerIndex : integer; var oPosition : "
              "TTimeValue)",
              [](TScriptObject& s, TNativeCall& c) {
                // These starting values are the answer when the control fills nothing in. The
                // parameters are declared var, but what the script passed in them is not read, so
                // stale values cannot be mistaken for a result.
                TPlaybackState state = pbsNone;
                // Player numbers are indexes, so 0 could be a real player; -1 stands for none.
                int player = -1;
                TTimeValue position = -1;
                // The control gets references to the three locals and overwrites those it has an
                // answer for. The index is the one argument taken from the script.
                Self<P>(s)->GetItemPlaybackState(static_cast<int>(c.Int(0)), state, player, position);
                // The results go to positions 1 to 3, because 0 is the index. If the control wrote
                // nothing, the script reads pbsNone, -1 and -1.
                c[1] = Value::Int(state);
                c[2] = Value::Int(player);
                c[3] = Value::Float(position);
              })
      .Method("Function GetAutomation : boolean", ScriptApiGet(&P::GetAutomation))
      .Method("Procedure SetAutomation( iValue : boolean)", ScriptApiSet(&P::SetAutomation))
      .Method("Function GetAutomationPlaying : boolean", ScriptApiGet(&P::GetAutomationPlaying))
      .Method("Procedure AutomationPlay", ScriptApiDo(&P::AutomationPlay))
      .Method("Procedure AutomationStop", ScriptApiDo(&P::AutomationStop))
      .Method("Procedure AutomationNext", ScriptApiDo(&P::AutomationNext))
      .Method("Procedure AutomationForceNext", ScriptApiDo(&P::AutomationForceNext))
      .Method("Function GetSourceControl( iIndex : integer) : ISourceControl", indexed(&P::GetSourceControl, "ISourceControl"))
      .Method("Function GetActivePlaylistItemMetadata( iIndex : integer) : IPlaybackControlItemMetadata",
              indexed(&P::GetActivePlaylistItemMetadata, "IPlaybackControlItemMetadata"))
      .Method("Function GetContentInfo : IPlaylistContentInfo", ScriptApiGetObject(&P::GetContentInfo, "IPlaylistContentInfo"))
      .Method("Function GetCurrentPlaylistFilename : string", ScriptApiGet(&P::GetCurrentPlaylistFilename))
      .Method("Function GetNextItems : IPlaylist", ScriptApiGetObject(&P::GetNextItems, "IPlaylist"))
      .Method("Procedure ContentNew", ScriptApiDo(&P::ContentNew))
      .Method("Procedure ContentLoadDefault", ScriptApiDo(&P::ContentLoadDefault))
      .Method("Procedure ContentLoadFile( const iFilename : string; iImporter : IPlaylistImporter)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->ContentLoadFile(ScriptApiPath(c, 0), Arg<IPlaylistImporter>(c, 1)); })
      .Method("Procedure ContentLoadFileData( const iFilename : string; iImporter : IPlaylistImporter; iData : IPlaylist)",
              [](TScriptObject& s, TNativeCall& c) {
                // The playlist data is required, while the importer may be left empty. File names
                // pass through ScriptApiPath and not c.Text, as in ContentLoadFile and
                // ContentSaveAsFile; a new method that takes a file name should do the same.
                Self<P>(s)->ContentLoadFileData(ScriptApiPath(c, 0), Arg<IPlaylistImporter>(c, 1), RequiredArg<IPlaylist>(c, 2));
              })
      .Method("Procedure ContentSave", ScriptApiDo(&P::ContentSave))
      .Method("Procedure ContentSaveAsFile( const iFilename : string; iExporter : IPlaylistExporter; iProgressIndicator : IProgressIndicator)",
              [](TScriptObject& s, TNativeCall& c) {
                // Just the file name has to be given: exporter and progress indicator are both
                // read with Arg, so a script can save without showing progress.
                Self<P>(s)->ContentSaveAsFile(ScriptApiPath(c, 0), Arg<IPlaylistExporter>(c, 1), Arg<IProgressIndicator>(c, 2));
              })
      .Method("Procedure ContentSaveDefault", ScriptApiDo(&P::ContentSaveDefault))
      .Method("Procedure SetLastKnownDatabasePlaylistVersion( const iSlot : TDateTime; const iVersion : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetLastKnownDatabasePlaylistVersion(c.Float(0), c.Text(1)); })
      .Method("Procedure SyncDatabasePlaylists( iDatabase : IDatabase)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SyncDatabasePlaylists(RequiredArg<IDatabase>(c, 0)); })
      .Done();
}

// The entry point for the content providers, the source control and the players. The playback
// control is registered separately through AddPlaybackControl, whose methods return types from
// this group, such as IPlaylistPlayerControl and IPlaylistContentInfo.
void AddPlayoutInterfaces(TScriptApiUnit& u) {
  AddContentInterfaces(u);
  // Placed ahead of the player controls, whose Open, OpenSync and source control getters use
  // ISourceControl in their declarations.
  AddSourceControl(u);
  AddPlayerControls(u);
}

}  // namespace skarvel
