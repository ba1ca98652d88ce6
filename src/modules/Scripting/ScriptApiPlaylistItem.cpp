// The actions and the playlist item as scripts see them: actions and action
// lists, the named action commands and their controller, the item with every
// operation in slot order, and the metadata handler of a file item.
#include "modules/Scripting/ScriptApiUnit.h"

#include "Instance/actions/ActionCommands.h"
#include "Instance/actions/DatabaseActions.h"
#include "Instance/remotes/BaseRemote.h"
#include "Playlist/Actions.h"
#include "Playlist/CueDataInterfaces.h"
#include "Playlist/EnvelopeInterface.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "platform/script/ScriptSets.h"

namespace skarvel {

// named: in a unity build this file shares its translation unit with the other bindings
namespace script_item_api {

// Turns native bytes into the aggregate value by which a script sees TBytes, one integer element
// for each byte in the same order. The bytes 0x01 and 0xFF become the integers 1 and 255. Empty
// input still gives an aggregate, one without elements. GetIconData and ReadAlbumArt both hand
// their data over this way.
Value BytesValue(const TBytes& iBytes) {
  Value bytes;
  bytes.k = script::VKind::Agg;
  // Built through a pointer of the concrete type, because the loop needs the element vector and
  // bytes.p does not expose it: BytesArg has to cast that pointer back before it can reach the
  // elements.
  auto elements = std::make_shared<script::AggObj>();
  // The loop variable is unsigned, so a high byte such as 0xFF is stored as 255 and not as -1.
  for (uint8_t b : iBytes) elements->v.push_back(Value::Int(b));
  bytes.p = std::move(elements);
  return bytes;
}

// The way back from BytesValue, used for the icon data a script passes in. Each element is cut to
// its low eight bits, so 255 stays 255, 256 becomes 0 and -1 becomes 255. A value that is no
// aggregate gives an empty byte array and raises no error here.
TBytes BytesArg(const Value& iValue) {
  TBytes bytes;
  // The kind has to be tested before the cast, since static_cast does not check what the pointer
  // really refers to. An aggregate whose pointer is null also ends up as null here and yields no
  // bytes.
  if (auto* elements = iValue.k == script::VKind::Agg ? static_cast<script::AggObj*>(iValue.p.get()) : nullptr)
    for (const Value& b : elements->v) bytes.push_back(static_cast<uint8_t>(b.i));
  return bytes;
}

// Reads argument i as an enumeration. The cast goes by number, so the ordinals a script uses have
// to match the numbering of the C++ enumeration, and a number outside it is passed on as it is. E
// cannot be deduced from the parameters, so each caller names it.
template <class E>
E EnumArg(TNativeCall& c, size_t i) {
  return static_cast<E>(c.Int(i));
}

// Positions count from zero in the order of the declaration text: for Execute, 0 is iPlaylist and
// 1 is iTimeOffset.
int IntArg(TNativeCall& c, size_t i) { return static_cast<int>(c.Int(i)); }

// Execute and ExecuteAsync, the same on an action and on a list of them.
template <class I>
TScriptApiUnit& ExecuteMethods(TScriptApiUnit& u) {
  // Appends to whichever interface is open on the unit, so it has to be called after Interface and
  // before Done. It returns the unit to let the caller carry on the chain or close it.
  return u
      .Method("Procedure Execute( iPlaylist : integer; iTimeOffset : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<I>(s)->Execute(IntArg(c, 0), IntArg(c, 1)); })
      .Method("Procedure ExecuteAsync( iDefaultPlaylist : integer; iTimeOffset : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<I>(s)->ExecuteAsync(IntArg(c, 0), IntArg(c, 1)); });
}

// Registers the action interfaces from the base outwards: IAction comes before the kinds that name
// it as their parent, and each list comes after its element type. Every block opens an interface,
// adds its methods and closes it with Done before the next one starts.
void AddActions(TScriptApiUnit& u) {
  // their own units declare them in full further on

  using A = IAction;
  // The chain stops after GetCaption because ExecuteMethods is a free function and cannot be
  // chained with a dot. The interface stays open on the unit in between, so the calls below still
  // add to IAction.
  u.Interface<A>("IAction", "ISerializable", A::IID.ToString())
      .Method("Function GetCaption : string", ScriptApiGet(&A::GetCaption));
  // Puts Execute and ExecuteAsync between GetCaption and GetTitle. Moving this call would change
  // the order in which the methods of IAction are registered.
  ExecuteMethods<A>(u)
      .Method("Function GetTitle : string", ScriptApiGet(&A::GetTitle))
      .Method("Procedure SetTitle( const iValue : string)", ScriptApiSet(&A::SetTitle))
      .Method("Function GetTimeOffset : integer", ScriptApiGet(&A::GetTimeOffset))
      .Method("Procedure SetTimeOffset( iValue : integer)", ScriptApiSet(&A::SetTimeOffset))
      .Method("Function GetPlaylist : integer", ScriptApiGet(&A::GetPlaylist))
      .Method("Procedure SetPlaylist( iValue : integer)", ScriptApiSet(&A::SetPlaylist))
      .Method("Function GetOptions : TActionOptions", ScriptApiGet(&A::GetOptions))
      .Method("Procedure SetOptions( iValue : TActionOptions)", ScriptApiSet(&A::SetOptions))
      .Method("Function CloneAsAction : IAction", ScriptApiGetObject(&A::CloneAsAction, "IAction"))
      .Done();

  using R = IRemoteAction;
  // Adds the remote ID alone. Title, time offset, playlist and the two execute calls are declared
  // on the parent IAction and are not repeated for the derived kinds.
  u.Interface<R>("IRemoteAction", "IAction", R::IID.ToString())
      .Method("Function GetRemoteID : integer", ScriptApiGet(&R::GetRemoteID))
      .Method("Procedure SetRemoteID( iValue : integer)", ScriptApiSet(&R::SetRemoteID))
      .Done();

  using L = IActionList;
  // The name given to ScriptApiListItem is the interface under which a script receives the
  // element, so it has to agree with the result type in the declaration text beside it.
  u.Interface<L>("IActionList", "ISerializableList", L::IID.ToString())
      .Method("Function GetItem( iIndex : Integer) : IAction", ScriptApiListItem<L>("IAction"))
      .Method("Function GetCaptions : string", ScriptApiGet(&L::GetCaptions));
  // The same pair as on IAction, so a script can run a whole list with one call. Done closes the
  // interface on the unit that ExecuteMethods returns.
  ExecuteMethods<L>(u).Done();

  // Registered as a kind of IAction with no methods listed for it here; what a script gains is a
  // type of its own to tell these actions apart.
  ScriptApiMarkerKind<IEmergencyAction, IAction>(u, "IEmergencyAction", "IAction", "");

  using D = IDatabaseAction;
  // The two properties differ in type: the database ID is text, while the sub-playlist is an
  // integer. Each getter and setter pair has to keep the type its declaration text states.
  u.Interface<D>("IDatabaseAction", "IAction", D::IID.ToString())
      .Method("Function GetDatabaseID : string", ScriptApiGet(&D::GetDatabaseID))
      .Method("Procedure SetDatabaseID( const iValue : string)", ScriptApiSet(&D::SetDatabaseID))
      .Method("Function GetSubPlaylist : integer", ScriptApiGet(&D::GetSubPlaylist))
      .Method("Procedure SetSubPlaylist( iValue : integer)", ScriptApiSet(&D::SetSubPlaylist))
      .Done();

  using C = IActionCommand;
  // The command text has a getter and a setter, but the actions have a getter alone: a script
  // cannot put another list in place and has to work with the IActionList it is given.
  u.Interface<C>("IActionCommand", "IConfigObject", C::IID.ToString())
      .Method("Function GetActions : IActionList", ScriptApiGetObject(&C::GetActions, "IActionList"))
      .Method("Function GetCommand : string", ScriptApiGet(&C::GetCommand))
      .Method("Procedure SetCommand( const iValue : string)", ScriptApiSet(&C::SetCommand))
      .Done();

  using CL = IActionCommandList;
  // GetItem names IActionCommand as its element, which is why this block follows the one that
  // registers that interface.
  u.Interface<CL>("IActionCommandList", "IConfigObjectList", CL::IID.ToString())
      .Method("Function GetItem( iIndex : integer) : IActionCommand", ScriptApiListItem<CL>("IActionCommand"))
      .Done();

  using CC = IActionCommandController;
  // The entry to the named commands. A script goes from GetCommands to GetItem for one command,
  // from there to GetActions, and can then call Execute on the list it gets.
  u.Interface<CC>("IActionCommandController", "IUpdateObject", CC::IID.ToString())
      .Method("Function GetCommands : IActionCommandList", ScriptApiGetObject(&CC::GetCommands, "IActionCommandList"))
      .Done();
}

// Registers IPlaylistItem as one long chain. Plain getters and setters go through the shared
// wrappers, while methods with enumerations, sets, byte arrays or var parameters get a lambda that
// converts the arguments. Operations a script cannot call keep their place as Gap entries that
// state the reason.
void AddItem(TScriptApiUnit& u) {

  using P = IPlaylistItem;
  // Makes the binding for getters that take one cue position type and return a time.
  // GetCuePosition, GetEffectiveCuePosition and GetSnapshotCuePosition share it, so a change to
  // the conversion reaches all three.
  auto cue = [](TTimeValue (P::*iGet)(TCuePositionType)) {
    // The member pointer is captured by value, because the returned lambda runs long after this
    // helper and its parameter are gone.
    return [iGet](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float((Self<P>(s)->*iGet)(EnumArg<TCuePositionType>(c, 0))); };
  };
  // The counterpart of cue for the two Ex getters, which take a whole set of cue types to ignore.
  // The argument is therefore read as a value from c[0] and converted by SetArg, not read as a
  // single ordinal.
  auto ignoring = [](TTimeValue (P::*iGet)(TCuePositionTypes)) {
    return [iGet](TScriptObject& s, TNativeCall& c) {
      c.Result = Value::Float((Self<P>(s)->*iGet)(script::SetArg<TCuePositionType>(c[0])));
    };
  };
  // The wrappers are chosen by the shape of a method and not by its meaning. UpdateDynamicContent
  // goes through ScriptApiGet because it takes nothing and returns a value, and CreateSnapshot
  // goes through ScriptApiSet because it takes one argument and returns nothing.
  u.Interface<P>("IPlaylistItem", "ISerializable", P::IID.ToString())
      .Method("Function GetTitle : string", ScriptApiGet(&P::GetTitle))
      .Method("Procedure SetTitle( const iValue : string)", ScriptApiSet(&P::SetTitle))
      .Method("Function GetArtist : string", ScriptApiGet(&P::GetArtist))
      .Method("Procedure SetArtist( const iValue : string)", ScriptApiSet(&P::SetArtist))
      .Method("Function GetComment : string", ScriptApiGet(&P::GetComment))
      .Method("Procedure SetComment( const iValue : string)", ScriptApiSet(&P::SetComment))
      .Method("Function GetItemType : TPlaylistItemType", ScriptApiGet(&P::GetItemType))
      .Method("Procedure SetItemType( iValue : TPlaylistItemType)", ScriptApiSet(&P::SetItemType))
      .Method("Function GetDuration : TTimeValue", ScriptApiGet(&P::GetDuration))
      .Method("Procedure SetDuration( iValue : TTimeValue)", ScriptApiSet(&P::SetDuration))
      .Method("Function GetEffectivePlaybackDuration : TTimeValue", ScriptApiGet(&P::GetEffectivePlaybackDuration))
      .Method("Function GetEffectivePlaybackDurationEx( const iIgnoreCuePositions : TCuePositionTypes) : TTimeValue",
              ignoring(&P::GetEffectivePlaybackDurationEx))
      .Method("Function GetEffectivePlaybackEnd : TTimeValue", ScriptApiGet(&P::GetEffectivePlaybackEnd))
      .Method("Function GetEffectivePlaybackEndEx( const iIgnoreCuePositions : TCuePositionTypes) : TTimeValue",
              ignoring(&P::GetEffectivePlaybackEndEx))
      .Method("Function GetEffectiveDisplayDuration : TTimeValue", ScriptApiGet(&P::GetEffectiveDisplayDuration))
      .Method("Function GetEffectiveDisplayEnd : TTimeValue", ScriptApiGet(&P::GetEffectiveDisplayEnd))
      .Method("Function GetEffectivePreroll : TTimeValue", ScriptApiGet(&P::GetEffectivePreroll))
      .Method("Function GetAudibleDuration : TTimeValue", ScriptApiGet(&P::GetAudibleDuration))
      .Method("Function GetEndType : string", ScriptApiGet(&P::GetEndType))
      .Method("Procedure SetEndType( const iValue : string)", ScriptApiSet(&P::SetEndType))
      .Method("Function GetColor : TColor", ScriptApiGet(&P::GetColor))
      .Method("Procedure SetColor( iValue : TColor)", ScriptApiSet(&P::SetColor))
      .Method("Function GetDatabase : string", ScriptApiGet(&P::GetDatabase))
      .Method("Procedure SetDatabase( const iValue : string)", ScriptApiSet(&P::SetDatabase))
      .Method("Function GetDatabaseID : string", ScriptApiGet(&P::GetDatabaseID))
      .Method("Procedure SetDatabaseID( const iValue : string)", ScriptApiSet(&P::SetDatabaseID))
      .Method("Function GetExternalID : string", ScriptApiGet(&P::GetExternalID))
      .Method("Procedure SetExternalID( const iValue : string)", ScriptApiSet(&P::SetExternalID))
      .Method("Function GetAttributes : IStrings", ScriptApiGetObject(&P::GetAttributes, "IStrings"))
      .Method("Function GetCapabilities : TPlaylistItemCapabilities", ScriptApiGet(&P::GetCapabilities))
      .Method("Function GetOptions : TPlaylistItemOptions", ScriptApiGet(&P::GetOptions))
      .Method("Procedure SetOptions( iValue : TPlaylistItemOptions)", ScriptApiSet(&P::SetOptions))
      .Method("Function GetCustomized : boolean", ScriptApiGet(&P::GetCustomized))
      .Method("Procedure SetCustomized( iValue : boolean)", ScriptApiSet(&P::SetCustomized))
      .Method("Function GetTiming : TTiming", ScriptApiGet(&P::GetTiming))
      .Method("Procedure SetTiming( iValue : TTiming)", ScriptApiSet(&P::SetTiming))
      .Method("Function GetFixTime : TDateTime", ScriptApiGet(&P::GetFixTime))
      .Method("Procedure SetFixTime( iValue : TDateTime)", ScriptApiSet(&P::SetFixTime))
      .Method("Function GetFixTimeFrame : integer", ScriptApiGet(&P::GetFixTimeFrame))
      .Method("Procedure SetFixTimeFrame( iValue : integer)", ScriptApiSet(&P::SetFixTimeFrame))
      .Method("Function GetFilteredXML( iFilter : cardinal) : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<P>(s)->GetFilteredXML(static_cast<uint32_t>(c.Int(0)))); })
      .Method("Function ErrorCheck : string", ScriptApiGet(&P::ErrorCheck))
      .Method("Function ConsistencyCheck : IStrings", ScriptApiGetObject(&P::ConsistencyCheck, "IStrings"))
      .Method("Function GetIconFilename : string", ScriptApiGet(&P::GetIconFilename))
      .Method("Procedure SetIconFilename( const iValue : string)", ScriptApiSet(&P::SetIconFilename))
      .Method("Function GetIconData : TBytes", [](TScriptObject& s, TNativeCall& c) { c.Result = BytesValue(Self<P>(s)->GetIconData()); })
      .Method("Procedure SetIconData( const iValue : TBytes)", [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetIconData(BytesArg(c[0])); })
      .Method("Function GetSummary : string", ScriptApiGet(&P::GetSummary))
      .Method("Procedure CheckMaxAge", [](TScriptObject& s, TNativeCall&) { Self<P>(s)->CheckMaxAge(); })
      .Gap("Procedure FilteredMethod_FBD14DCB6DEC6D8A1BF706917E0AD6DD",
           "the traversal takes a native callback, which the script language cannot express")
      .Gap("Procedure FilteredMethod_B926B1E093A71AA5284E673EBFA6B681",
           "the traversal takes native callbacks, which the script language cannot express")
      .Method("Procedure ExpandVariables( const iTime : TDateTime; var oChanged : boolean)",
              [](TScriptObject& s, TNativeCall& c) {
                // the item only ever sets the flag: what the script passed in stays when nothing changed
                bool changed = c.Bool(1);
                // Since the flag goes in with the script's own value, one variable can serve
                // several items: if the first item sets it and the second changes nothing, it is
                // still true at the end.
                Self<P>(s)->ExpandVariables(c.Float(0), changed);
                // The item wrote to a local variable, so the result has to be stored back into the
                // argument or the script's var parameter would keep its old value.
                c[1] = Value::Bool(changed);
              })
      .Method("Function GetItemCategory : TPlaylistItemCategory", ScriptApiGet(&P::GetItemCategory))
      .Method("Function IsPlayable : boolean", ScriptApiGet(&P::IsPlayable))
      .Method("Function IsCueable : boolean", ScriptApiGet(&P::IsCueable))
      .Method("Function IsFile : boolean", ScriptApiGet(&P::IsFile))
      .Method("Function AsFile : IFilePlaylistItem", ScriptApiGetObject(&P::AsFile, "IFilePlaylistItem"))
      .Method("Function IsEmpty : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<P>(s)->IsEmpty()); })
      .Method("Function IsDynamicContent : boolean", ScriptApiGet(&P::IsDynamicContent))
      .Method("Function UpdateDynamicContent : boolean", ScriptApiGet(&P::UpdateDynamicContent))
      .Method("Function GetRegions( iDefault : byte) : TSetOfByte",
              [](TScriptObject& s, TNativeCall& c) {
                // The result is a set of plain byte numbers without an enumeration behind it,
                // hence the ordinal conversion in place of SetValue. The default region is cut to
                // eight bits, so 256 would arrive as 0.
                c.Result = script::OrdinalSetValue(Self<P>(s)->GetRegions(static_cast<uint8_t>(c.Int(0))));
              })
      .Method("Function GetStartActions : IActionList", ScriptApiGetObject(&P::GetStartActions, "IActionList"))
      .Method("Function GetStopActions : IActionList", ScriptApiGetObject(&P::GetStopActions, "IActionList"))
      .Method("Function GetFadeDuration : TTimeValue", ScriptApiGet(&P::GetFadeDuration))
      .Method("Procedure SetFadeDuration( iValue : TTimeValue)", ScriptApiSet(&P::SetFadeDuration))
      .Method("Function GetAmplification : double", ScriptApiGet(&P::GetAmplification))
      .Method("Procedure SetAmplification( iValue : double)", ScriptApiSet(&P::SetAmplification))
      .Method("Function GetPadding : TTimeValue", ScriptApiGet(&P::GetPadding))
      .Method("Procedure SetPadding( iValue : TTimeValue)", ScriptApiSet(&P::SetPadding))
      .Method("Function BuildSource( iPurpose : TAudioPurpose) : IAudioSource",
              [](TScriptObject& s, TNativeCall& c) {
                // The name passed here is the type under which the script receives the source and
                // has to match the declared result. The purpose is converted by number, as with
                // the cue types.
                c.Result = ScriptObjectValue(Self<P>(s)->BuildSource(EnumArg<TAudioPurpose>(c, 0)), "IAudioSource");
              })
      .Method("Function GetCuePosition( iType : TCuePositionType) : TTimeValue", cue(&P::GetCuePosition))
      .Method("Procedure SetCuePosition( iType : TCuePositionType; iValue : TTimeValue)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetCuePosition(EnumArg<TCuePositionType>(c, 0), c.Float(1)); })
      .Method("Function GetEffectiveCuePosition( iType : TCuePositionType) : TTimeValue", cue(&P::GetEffectiveCuePosition))
      .Gap("Function GetEffectiveCuePositions : TCuePositions",
           "names TCuePositions, a type no unit declares; GetEffectiveCuePosition gives each position")
      .Method("Function GetCueData : ICueData", ScriptApiGetObject(&P::GetCueData, "ICueData"))
      .Method("Function GetPitch : double", ScriptApiGet(&P::GetPitch))
      .Method("Procedure SetPitch( iValue : double)", ScriptApiSet(&P::SetPitch))
      .Method("Function GetTempo : double", ScriptApiGet(&P::GetTempo))
      .Method("Procedure SetTempo( iValue : double)", ScriptApiSet(&P::SetTempo))
      .Method("Function GetFadeEnd : TTimeValue", ScriptApiGet(&P::GetFadeEnd))
      .Method("Function GetVolumeEnvelope : IEnvelope", ScriptApiGetObject(&P::GetVolumeEnvelope, "IEnvelope"))
      .Method("Procedure AutoSearchPosition( iType : TCuePositionType)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->AutoSearchPosition(EnumArg<TCuePositionType>(c, 0)); })
      .Method("Procedure AutoSearchPositions( iTypes : TCuePositionTypes)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->AutoSearchPositions(script::SetArg<TCuePositionType>(c[0])); })
      .Method("Function HasSnapshot : boolean", ScriptApiGet(&P::HasSnapshot))
      .Method("Procedure CreateSnapshot( iForce : boolean)", ScriptApiSet(&P::CreateSnapshot))
      .Method("Procedure DeleteSnapshot", [](TScriptObject& s, TNativeCall&) { Self<P>(s)->DeleteSnapshot(); })
      .Method("Procedure RevertSnapshot", [](TScriptObject& s, TNativeCall&) { Self<P>(s)->RevertSnapshot(); })
      .Method("Function GetSnapshotCuePosition( iType : TCuePositionType) : TTimeValue", cue(&P::GetSnapshotCuePosition))
      .Method("Function GetSnapshotPadding : TTimeValue", ScriptApiGet(&P::GetSnapshotPadding))
      .Method("Function GetSnapshotVolumeEnvelope : IEnvelope", ScriptApiGetObject(&P::GetSnapshotVolumeEnvelope, "IEnvelope"))
      .Method("Function GetAutoMixLocked : boolean", ScriptApiGet(&P::GetAutoMixLocked))
      .Method("Procedure SetAutoMixLocked( const iValue : boolean)", ScriptApiSet(&P::SetAutoMixLocked))
      .Done();
}

}  // namespace script_item_api

// The entry point for both groups. The actions go first, so IActionList is already registered when
// the item declares GetStartActions and GetStopActions with that result type.
void AddActionAndItemInterfaces(TScriptApiUnit& u) {
  script_item_api::AddActions(u);
  script_item_api::AddItem(u);
}

// Registers the handler that reads and writes the metadata of a file item. The reading methods
// come in two forms: the Ex form takes the wanted parts and cue markers and reports back through
// them, while the plain form takes no arguments.
void AddMetadataHandler(TScriptApiUnit& u) {
  using M = IMetadataHandler;
  // a reader takes what it applied out of both sets, which the script sees afterwards
  auto reader = [](void (M::*iRead)(TMetadataParts&, TCuePositionTypes&)) {
    // One conversion serves the four Ex readers, which share a signature. The member pointer is
    // copied into the lambda because the binding outlives this helper.
    return [iRead](TScriptObject& s, TNativeCall& c) {
      // The reader takes its sets by reference and changes them, so both are first converted into
      // local C++ sets that it can work on.
      auto parts = script::SetArg<TMetadataPart>(c[0]);
      auto markers = script::SetArg<TCuePositionType>(c[1]);
      (Self<M>(s)->*iRead)(parts, markers);
      // If a script asks for two parts and the reader applies the first, the variable holds just
      // the second afterwards. Handing the same variables to the next reader then asks for what is
      // still missing.
      c[0] = script::SetValue(parts);
      // Both sets are written back after each completed call, also when the reader took nothing
      // out, in which case the script gets back the members it passed. An exception from the
      // reader skips both lines and leaves the arguments as they were.
      c[1] = script::SetValue(markers);
    };
  };
  // Binds the methods without arguments or result: the four plain reads and the two writes.
  auto call = [](void (M::*iCall)()) { return [iCall](TScriptObject& s, TNativeCall&) { (Self<M>(s)->*iCall)(); }; };
  // SetItem insists on an item, whereas the readers take none: which file they work on is not part
  // of their arguments, so a script names the item through SetItem.
  u.Interface<M>("IMetadataHandler", "IUpdateObject", M::IID.ToString())
      .Method("Procedure SetItem( iItem : IFilePlaylistItem)",
              [](TScriptObject& s, TNativeCall& c) { Self<M>(s)->SetItem(RequiredArg<IFilePlaylistItem>(c, 0)); })
      .Method("Procedure ReadSMDEx( var iWantedParts : TMetadataParts; var iWantedCueMarkers : TCuePositionTypes)", reader(&M::ReadSMDEx))
      .Method("Procedure ReadDurationEx( var iWantedParts : TMetadataParts; var iWantedCueMarkers : TCuePositionTypes)",
              reader(&M::ReadDurationEx))
      .Method("Procedure ReadCustomTagEx( var iWantedParts : TMetadataParts; var iWantedCueMarkers : TCuePositionTypes)",
              reader(&M::ReadCustomTagEx))
      .Method("Procedure ReadNativeTagsEx( var iWantedParts : TMetadataParts; var iWantedCueMarkers : TCuePositionTypes)",
              reader(&M::ReadNativeTagsEx))
      .Method("Function ReadAlbumArt( out oMimeType : string; out oData : TBytes) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                // Both parameters are out parameters, so the script's own values are not read and
                // the call starts from an empty string and an empty array.
                std::string mime;
                TBytes data;
                // The call has to come before the two assignments below, which copy what it left
                // in the locals.
                c.Result = Value::Bool(Self<M>(s)->ReadAlbumArt(mime, data));
                c[0] = Str(mime);
                // Assigned whatever the result was. If the handler returns false without touching
                // the data, the script finds an empty text and an aggregate without elements, not
                // the values it had before.
                c[1] = script_item_api::BytesValue(data);
              })
      .Method("Procedure ReadSMD", call(&M::ReadSMD))
      .Method("Procedure ReadDuration", call(&M::ReadDuration))
      .Method("Procedure ReadCustomTag", call(&M::ReadCustomTag))
      .Method("Procedure ReadNativeTags", call(&M::ReadNativeTags))
      .Method("Function GetTagData( iTag : string) : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<M>(s)->GetTagData(c.Text(0))); })
      .Method("Procedure WriteSMD", call(&M::WriteSMD))
      .Method("Procedure WriteCustomTag", call(&M::WriteCustomTag))
      .Done();
}

}  // namespace skarvel
