// The playlists of the script API: the playlist with its enumerator, the
// multi-playlist and the metadata a playlist keeps beside its items, and the
// scheduled event of the event list.
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/lists/StringsInterface.h"
#include "Instance/services/ScheduledEvent.h"
#include "Playlist/ItemLookup.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "modules/Scripting/ScriptApiUnit.h"

namespace skarvel {

namespace {

// The list's index in argument iArg, refused outside 0..Count-1 (0..Count where
// iAppend allows the position after the last item).
int ScriptApiIndex(IBaseList& iList, TNativeCall& c, size_t iArg, bool iAppend = false) {
  // The value stays in 64 bits until the range test has passed. Narrowed first, a script value of
  // 4294967296 would turn into 0 and be taken for the first item.
  const int64_t index = c.Int(iArg);
  // With three items the accepted indexes are 0 to 2, or 0 to 3 with iAppend. An empty list
  // refuses every index, except that iAppend still lets 0 through, so a first item can be
  // inserted. The count is read on each call, so the bound follows a list that changes while the
  // script runs.
  if (index < 0 || index > iList.GetCount() - (iAppend ? 0 : 1)) throw script::EScriptException("ERangeError", "List index out of bounds");
  return static_cast<int>(index);
}

// Shared by the four insert methods, which all take their import tasks as a script set. The
// template argument fixes the element type, so the script's set reaches the playlist as
// TFileImportTasks.
TFileImportTasks TasksArg(TNativeCall& c, size_t iArg) { return script::SetArg<TFileImportTask>(c[iArg]); }

// Registers the enumerator and then the playlist that hands it out. Each entry pairs a Pascal
// declaration, which is what scripts see, with the native code that serves it. Only the text ties
// the two together: arguments are fetched by position, counted from 0 in the declared order, so a
// parameter added or moved in the declaration needs the same change in the lambda below it.
void AddPlaylist(TScriptApiUnit& u) {
  using P = IPlaylist;
  // the program's enumerator has no ID of its own: scripts cast to it by this one
  u.Interface<IPlaylistEnumerator>("IPlaylistEnumerator", "IBaseListEnumerator", "{6E2B9C41-3D7A-4F58-B0C2-8A1E5D4F7B93}")
      .Method("Function GetCurrent : IPlaylistItem", ScriptApiGetObject(&IPlaylistEnumerator::GetCurrent, "IPlaylistItem"))
      .Method("Function MoveNext : boolean", ScriptApiGet(&IPlaylistEnumerator::MoveNext))
      .Done();
  // Plain getters, setters and parameterless procedures are bound straight to the member. A lambda
  // stands where an index has to be checked, an object or set unpacked, or a result wrapped. The
  // two Gap entries keep the names of the callback traversals, together with the reason scripts
  // cannot call them.
  u.Interface<P>("IPlaylist", "ISerializableList", P::IID.ToString())
      .Method("Function GetItem( iIndex : Integer) : IPlaylistItem", ScriptApiListItem<P>("IPlaylistItem"))
      .Method("Function GetMetadata( iIndex : integer) : IPlaylistItemMetadata", ScriptApiListItemOf<P>(&P::GetMetadata, "IPlaylistItemMetadata"))
      .Method("Function GetMetadataOfItem( iItem : iPlaylistItem) : IPlaylistItemMetadata",
              [](TScriptObject& s, TNativeCall& c) {
                // The name given to ScriptObjectValue is the interface the script receives the
                // object as, so it has to match the return type in the declaration above.
                c.Result = ScriptObjectValue(Self<P>(s)->GetMetadataOfItem(RequiredArg<IPlaylistItem>(c, 0)), "IPlaylistItemMetadata");
              })
      .Method("Function GetItemPlaybackInfo( iIndex : integer) : TItemPlaybackInfo",
              [](TScriptObject& s, TNativeCall& c) {
                // The list is held in a local because it is needed twice: its count bounds the
                // index, and then it takes the call itself.
                P* list = Self<P>(s);
                // The index is checked before the playlist is asked, so an index outside the list
                // ends in ERangeError and GetItemPlaybackInfo is never entered.
                const TItemPlaybackInfo info = list->GetItemPlaybackInfo(ScriptApiIndex(*list, c, 0));
                // The record is filled by position, without field names. The order playing flag,
                // position, start position, start time has to stay that of TItemPlaybackInfo as
                // scripts know it. Three of the four values are floats, so a swap among them would
                // go unnoticed by the compiler.
                c.Result = ScriptApiRecord("TItemPlaybackInfo", {Value::Bool(info.IsPlaying), Value::Float(info.Position),
                                                                 Value::Float(info.StartPosition), Value::Float(info.StartTime)});
              })
      .Method("Function GetHistoryCount : integer", ScriptApiGet(&P::GetHistoryCount))
      .Method("Function GetDuration : TTimeValue", ScriptApiGet(&P::GetDuration))
      .Method("Function GetEffectiveDuration : TTimeValue", ScriptApiGet(&P::GetEffectiveDuration))
      .Method("Function GetActiveDuration : TTimeValue", ScriptApiGet(&P::GetActiveDuration))
      .Method("Function InsertFile( iIndex : integer; const iFilename : string; iTasks : TFileImportTasks) : integer",
              [](TScriptObject& s, TNativeCall& c) {
                P* list = Self<P>(s);
                // Inserting may also target the place behind the last item: with five items, index
                // 5 appends and 6 is refused. C++ does not fix the order in which the three
                // arguments are converted, so nothing may rely on the index being checked before
                // the path is read.
                c.Result = Value::Int(list->InsertFile(ScriptApiIndex(*list, c, 0, true), ScriptApiPath(c, 1), TasksArg(c, 2)));
              })
      .Method("Function InsertDirectory( iIndex : integer; iDirectory : string; iTasks : TFileImportTasks) : integer",
              [](TScriptObject& s, TNativeCall& c) {
                P* list = Self<P>(s);
                // Follows the index rule of InsertFile. The integer the playlist returns is passed
                // on to the script unchanged.
                c.Result = Value::Int(list->InsertDirectory(ScriptApiIndex(*list, c, 0, true), ScriptApiPath(c, 1), TasksArg(c, 2)));
              })
      .Method("Function InsertFiles( iIndex : integer; iFiles : IStrings; iTasks : TFileImportTasks) : integer",
              [](TScriptObject& s, TNativeCall& c) {
                P* list = Self<P>(s);
                // The file names come as an IStrings object, not as script text, so they are
                // handed over as they are, without the ScriptApiPath step that a single file name
                // goes through.
                c.Result = Value::Int(list->InsertFiles(ScriptApiIndex(*list, c, 0, true), RequiredArg<IStrings>(c, 1), TasksArg(c, 2)));
              })
      .Method("Function InsertFilesEx( iIndex : integer; iFiles : IStrings; iTasks : TFileImportTasks; iProgressIndicator : IProgressIndicator) : integer",
              [](TScriptObject& s, TNativeCall& c) {
                P* list = Self<P>(s);
                // Differs from InsertFiles only in the fourth argument. The progress indicator is
                // fetched with Arg and the file list with RequiredArg; keep that distinction when
                // the signature changes.
                c.Result = Value::Int(list->InsertFilesEx(ScriptApiIndex(*list, c, 0, true), RequiredArg<IStrings>(c, 1), TasksArg(c, 2),
                                                          Arg<IProgressIndicator>(c, 3)));
              })
      .Method("Function ErrorCheckItem( iIndex : integer) : string",
              [](TScriptObject& s, TNativeCall& c) {
                P* list = Self<P>(s);
                // No append position here, since the check needs an existing item: with five items
                // the last valid index is 4. Str turns the native text into a script value.
                c.Result = Str(list->ErrorCheckItem(ScriptApiIndex(*list, c, 0)));
              })
      .Method("Function ErrorCheck( iMessages : IStrings; iProgressIndicator : IProgressIndicator) : integer",
              [](TScriptObject& s, TNativeCall& c) {
                // Covers the whole list, so there is no index to check. Both objects are fetched
                // with Arg, unlike the file lists of the insert methods.
                c.Result = Value::Int(Self<P>(s)->ErrorCheck(Arg<IStrings>(c, 0), Arg<IProgressIndicator>(c, 1)));
              })
      .Method("Procedure SkipToTime( iTime : TDateTime)", ScriptApiSet(&P::SkipToTime))
      .Method("Function GetNext( iItem : IPlaylistItem) : IPlaylistItem",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<P>(s)->GetNext(RequiredArg<IPlaylistItem>(c, 0)), "IPlaylistItem"); })
      .Method("Function GetStartTime( iIndex : integer; iType : TStartTimeType) : TDateTime",
              [](TScriptObject& s, TNativeCall& c) {
                P* list = Self<P>(s);
                // The start time type arrives as an ordinal and is cast back to the enumeration.
                // The result travels as a float because a TDateTime is a floating-point number of
                // days, in which 0.5 stands for twelve hours.
                c.Result = Value::Float(list->GetStartTime(ScriptApiIndex(*list, c, 0), static_cast<TStartTimeType>(c.Int(1))));
              })
      .Method("Function GetBaseTime : TDateTime", ScriptApiGet(&P::GetBaseTime))
      .Method("Procedure SetBaseTime( iValue : TDateTime)", ScriptApiSet(&P::SetBaseTime))
      .Method("Function GetBacktimingBaseTime : TDateTime", ScriptApiGet(&P::GetBacktimingBaseTime))
      .Method("Function GetEndTime : TDateTime", ScriptApiGet(&P::GetEndTime))
      .Method("Function GetErrorCount : integer", ScriptApiGet(&P::GetErrorCount))
      .Method("Function GetUnderrunCount : integer", ScriptApiGet(&P::GetUnderrunCount))
      .Method("Function IndexOfUniqueID( iID : string) : integer",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<P>(s)->IndexOfUniqueID(c.Text(0))); })
      .Method("Function GetTitle : string", ScriptApiGet(&P::GetTitle))
      .Method("Procedure SetTitle( const iValue : string)", ScriptApiSet(&P::SetTitle))
      .Method("Function ContainsSlot( const iSlot : TDateTime) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<P>(s)->ContainsSlot(c.Float(0))); })
      .Method("Function GetAutoAutoMix : boolean", ScriptApiGet(&P::GetAutoAutoMix))
      .Method("Procedure SetAutoAutoMix( const iValue : boolean)", ScriptApiSet(&P::SetAutoAutoMix))
      .Method("Procedure AutoMix", ScriptApiDo(&P::AutoMix))
      .Method("Procedure AutoMixWithRules( iRules : IAutoMixRuleList)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->AutoMixWithRules(RequiredArg<IAutoMixRuleList>(c, 0)); })
      .Method("Function HandleDynamicContent( iAllItems : boolean) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<P>(s)->HandleDynamicContent(c.Bool(0))); })
      .Method("Function GetRemainingCount : integer", ScriptApiGet(&P::GetRemainingCount))
      .Method("Function GetRegions( iDefault : byte) : TSetOfByte",
              [](TScriptObject& s, TNativeCall& c) {
                // The default region is declared as a byte and cast to one, and the native set is
                // converted into the script's TSetOfByte. IMultiPlaylist declares a GetRegions of
                // its own without this argument.
                c.Result = script::OrdinalSetValue(Self<P>(s)->GetRegions(static_cast<uint8_t>(c.Int(0))));
              })
      .Method("Procedure LoadFromFileEx( const iFilename : string; const iLookup : IItemLookup; iProgressIndicator : IProgressIndicator)",
              [](TScriptObject& s, TNativeCall& c) {
                // The file name goes through ScriptApiPath, as it does in InsertFile and
                // SaveToFileWithFilter. The filter text of the latter is no path and is therefore
                // passed on with plain c.Text.
                Self<P>(s)->LoadFromFileEx(ScriptApiPath(c, 0), Arg<IItemLookup>(c, 1), Arg<IProgressIndicator>(c, 2));
              })
      .Method("Procedure SaveToFileWithFilter( const iFilename : string; const iFilter : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SaveToFileWithFilter(ScriptApiPath(c, 0), c.Text(1)); })
      .Method("Procedure UpdateBacktiming", ScriptApiDo(&P::UpdateBacktiming))
      .Method("Procedure BalanceFixTimes", ScriptApiDo(&P::BalanceFixTimes))
      .Method("Function GetNextFixedTime : TDateTime", ScriptApiGet(&P::GetNextFixedTime))
      .Method("Function GetNextFixedTimeItem : IPlaylistItem", ScriptApiGetObject(&P::GetNextFixedTimeItem, "IPlaylistItem"))
      .Gap("Procedure FilteredMethod_D65A7B7950F455C25E1DA4137C71757B", "the traversal takes a native callback, which the script language cannot express")
      .Gap("Procedure FilteredMethod_CF62E1876092B7C50BAAF00B46738E71",
           "the traversal takes native callbacks before and after each item, which the script language cannot express")
      .Method("Function GetEnumerator : IPlaylistEnumerator", ScriptApiGetObject(&P::GetEnumerator, "IPlaylistEnumerator"))
      .Done();
}

// Registers the extended metadata first and then the multi-playlist whose GetMetadata returns it.
// Both build on the plain interfaces, naming IPlaylistItemMetadata and IPlaylist as parents, so
// only what is added or redeclared is listed here.
void AddMultiPlaylist(TScriptApiUnit& u) {
  using MM = IMultiPlaylistItemMetadata;
  // All four properties are forwarded directly in getter and setter pairs, with no range check at
  // this level. The region is a full integer here, whereas the Add methods of the playlist take it
  // as a byte.
  u.Interface<MM>("IMultiPlaylistItemMetadata", "IPlaylistItemMetadata", MM::IID.ToString())
      .Method("Function GetLevel : integer", ScriptApiGet(&MM::GetLevel))
      .Method("Procedure SetLevel( iValue : integer)", ScriptApiSet(&MM::SetLevel))
      .Method("Function GetRegion : integer", ScriptApiGet(&MM::GetRegion))
      .Method("Procedure SetRegion( iValue : integer)", ScriptApiSet(&MM::SetRegion))
      .Method("Function GetExpanded : boolean", ScriptApiGet(&MM::GetExpanded))
      .Method("Procedure SetExpanded( iValue : boolean)", ScriptApiSet(&MM::SetExpanded))
      .Method("Function GetOffset : TTimeValue", ScriptApiGet(&MM::GetOffset))
      .Method("Procedure SetOffset( iValue : TTimeValue)", ScriptApiSet(&MM::SetOffset))
      .Done();
  using M = IMultiPlaylist;
  // The three Add methods share this conversion and capture it by copy, which costs nothing as it
  // holds no state. The cast keeps the low eight bits: 0 to 255 pass unchanged, while 256 would
  // arrive as 0.
  auto region = [](TNativeCall& c, size_t iArg) { return static_cast<uint8_t>(c.Int(iArg)); };
  // Two names of the parent are declared again with another shape. GetMetadata is bound to
  // GetMultiMetadata, so scripts get the extended metadata without a cast, and GetRegions takes no
  // default region.
  u.Interface<M>("IMultiPlaylist", "IPlaylist", M::IID.ToString())
      .Method("Function GetMetadata( iIndex : integer) : IMultiPlaylistItemMetadata",
              ScriptApiListItemOf<M>(&M::GetMultiMetadata, "IMultiPlaylistItemMetadata"))
      .Method("Function GetRegions : TSetOfByte",
              [](TScriptObject& s, TNativeCall& c) { c.Result = script::OrdinalSetValue(Self<M>(s)->GetRegions()); })
      .Method("Procedure AddItem( iItem : IPlaylistItem; iOffset : TTimeValue; iExpand : boolean; iRegion : byte; iLevel : integer; iBlacklist : IPlaylist)",
              [region](TScriptObject& s, TNativeCall& c) {
                // The positions follow the declaration: item 0, offset 1, expand 2, region 3,
                // level 4, blacklist 5. The level is narrowed to int explicitly, as script
                // integers are read in a wider type.
                Self<M>(s)->AddItem(RequiredArg<IPlaylistItem>(c, 0), c.Float(1), c.Bool(2), region(c, 3), static_cast<int>(c.Int(4)),
                                    Arg<IPlaylist>(c, 5));
              })
      .Method("Procedure AddPlaylist( iList : IPlaylist; iOffset : TTimeValue; iExpand : boolean; iRegion : byte; iLevel : integer; iExtraOffset : "
              "TTimeValue; iBlacklist : IPlaylist)",
              [region](TScriptObject& s, TNativeCall& c) {
                // The extra offset takes position 5 and pushes the blacklist to 6. In the other
                // two Add methods the blacklist sits at 5, so this argument list cannot be copied
                // between them unchanged.
                Self<M>(s)->AddPlaylist(RequiredArg<IPlaylist>(c, 0), c.Float(1), c.Bool(2), region(c, 3), static_cast<int>(c.Int(4)), c.Float(5),
                                        Arg<IPlaylist>(c, 6));
              })
      .Method("Procedure AddMultiPlaylist( iList : IMultiPlaylist; iOffset : TTimeValue; iExpand : boolean; iRegion : byte; iLevel : integer; "
              "iBlacklist : IPlaylist)",
              [region](TScriptObject& s, TNativeCall& c) {
                // The source has to be a multi-playlist here, and without an extra offset the
                // blacklist is back at position 5.
                Self<M>(s)->AddMultiPlaylist(RequiredArg<IMultiPlaylist>(c, 0), c.Float(1), c.Bool(2), region(c, 3), static_cast<int>(c.Int(4)),
                                             Arg<IPlaylist>(c, 5));
              })
      .Method("Function CreateCueSheet( const iFilename : string; iMinCueIn : TTimeValue; iRegions : TSetOfByte; iItemTypes : TPlaylistItemTypes) : IStrings",
              [](TScriptObject& s, TNativeCall& c) {
                // The two sets are unpacked differently: the regions are bare byte ordinals, while
                // the item types become a set of TPlaylistItemType. Both converters take the raw
                // argument c[n] and not a value already read as a number or text.
                c.Result = ScriptObjectValue(Self<M>(s)->CreateCueSheet(c.Text(0), c.Float(1), script::OrdinalSetArg(c[2]),
                                                                        script::SetArg<TPlaylistItemType>(c[3])),
                                             "IStrings");
              })
      .Done();
}

}  // namespace

// Lies outside the unnamed namespace, so other units can call it. AddPlaylistApi does not include
// it, which means this interface has to be registered by a call of its own.
void AddPlaybackControlItemMetadata(TScriptApiUnit& u) {
  using PM = IPlaybackControlItemMetadata;
  // the program's interface has no ID of its own: scripts cast to it by this one
  u.Interface<PM>("IPlaybackControlItemMetadata", "IPlaylistItemMetadata", "{A4C7E2D9-5B13-4E86-9F0A-2D6B8C3E1F57}")
      .Method("Function GetSourceControl : ISourceControl", ScriptApiGetObject(&PM::GetSourceControl, "ISourceControl"))
      .Method("Procedure SetSourceControl( iValue : ISourceControl)",
              [](TScriptObject& s, TNativeCall& c) { Self<PM>(s)->SetSourceControl(Arg<ISourceControl>(c, 0)); })
      .Done();
}

// Registered by a separate call as well, since AddPlaylistApi covers only the two playlist kinds.
void AddEventListItem(TScriptApiUnit& u) {
  using E = IEventListItem;
  // The year is an integer, but month, day, weekday, hour, minute and second are strings, passed
  // on as the script wrote them with no parsing here. GetActions and GetNextExecution have no
  // setter. GetPlaylist yields an integer and not an IPlaylist object.
  u.Interface<E>("IEventListItem", "ISerializable", E::IID.ToString())
      .Method("Function GetYear : integer", ScriptApiGet(&E::GetYear))
      .Method("Procedure SetYear( iValue : integer)", ScriptApiSet(&E::SetYear))
      .Method("Function GetMonth : string", ScriptApiGet(&E::GetMonth))
      .Method("Procedure SetMonth( const iValue : string)", ScriptApiSet(&E::SetMonth))
      .Method("Function GetDay : string", ScriptApiGet(&E::GetDay))
      .Method("Procedure SetDay( const iValue : string)", ScriptApiSet(&E::SetDay))
      .Method("Function GetWeekday : string", ScriptApiGet(&E::GetWeekday))
      .Method("Procedure SetWeekday( const iValue : string)", ScriptApiSet(&E::SetWeekday))
      .Method("Function GetHour : string", ScriptApiGet(&E::GetHour))
      .Method("Procedure SetHour( const iValue : string)", ScriptApiSet(&E::SetHour))
      .Method("Function GetMinute : string", ScriptApiGet(&E::GetMinute))
      .Method("Procedure SetMinute( const iValue : string)", ScriptApiSet(&E::SetMinute))
      .Method("Function GetSecond : string", ScriptApiGet(&E::GetSecond))
      .Method("Procedure SetSecond( const iValue : string)", ScriptApiSet(&E::SetSecond))
      .Method("Function GetExpiration : TDateTime", ScriptApiGet(&E::GetExpiration))
      .Method("Procedure SetExpiration( iValue : TDateTime)", ScriptApiSet(&E::SetExpiration))
      .Method("Function GetLastExecution : TDateTime", ScriptApiGet(&E::GetLastExecution))
      .Method("Procedure SetLastExecution( iValue : TDateTime)", ScriptApiSet(&E::SetLastExecution))
      .Method("Function GetActions : IActionList", ScriptApiGetObject(&E::GetActions, "IActionList"))
      .Method("Function GetDescription : string", ScriptApiGet(&E::GetDescription))
      .Method("Procedure SetDescription( const iValue : string)", ScriptApiSet(&E::SetDescription))
      .Method("Function GetNextExecution : TDateTime", ScriptApiGet(&E::GetNextExecution))
      .Method("Function GetRunInAutomation : boolean", ScriptApiGet(&E::GetRunInAutomation))
      .Method("Procedure SetRunInAutomation( iValue : boolean)", ScriptApiSet(&E::SetRunInAutomation))
      .Method("Function GetRunInAssist : boolean", ScriptApiGet(&E::GetRunInAssist))
      .Method("Procedure SetRunInAssist( iValue : boolean)", ScriptApiSet(&E::SetRunInAssist))
      .Method("Function GetRunOnAir : boolean", ScriptApiGet(&E::GetRunOnAir))
      .Method("Procedure SetRunOnAir( iValue : boolean)", ScriptApiSet(&E::SetRunOnAir))
      .Method("Function GetRunOffAir : boolean", ScriptApiGet(&E::GetRunOffAir))
      .Method("Procedure SetRunOffAir( iValue : boolean)", ScriptApiSet(&E::SetRunOffAir))
      .Method("Function GetPlaylist : integer", ScriptApiGet(&E::GetPlaylist))
      .Method("Procedure SetPlaylist( iValue : integer)", ScriptApiSet(&E::SetPlaylist))
      .Method("Function GetEnabled : boolean", ScriptApiGet(&E::GetEnabled))
      .Method("Procedure SetEnabled( iValue : boolean)", ScriptApiSet(&E::SetEnabled))
      .Method("Function GetNoLogging : boolean", ScriptApiGet(&E::GetNoLogging))
      .Method("Procedure SetNoLogging( iValue : boolean)", ScriptApiSet(&E::SetNoLogging))
      .Done();
}

// Entry point for both playlist kinds. IPlaylist is registered before IMultiPlaylist, which names
// it as its parent and uses it as a parameter type; keep this order.
void AddPlaylistApi(TScriptApiUnit& u) {
  AddPlaylist(u);
  AddMultiPlaylist(u);
}

}  // namespace skarvel
