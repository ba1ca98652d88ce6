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

Value Str(const std::string& iText) { return Value::Str8(iText); }

Value BytesValue(const TBytes& iBytes) {
  Value bytes;
  bytes.k = script::VKind::Agg;
  auto elements = std::make_shared<script::AggObj>();
  for (uint8_t b : iBytes) elements->v.push_back(Value::Int(b));
  bytes.p = std::move(elements);
  return bytes;
}

TBytes BytesArg(const Value& iValue) {
  TBytes bytes;
  if (auto* elements = iValue.k == script::VKind::Agg ? static_cast<script::AggObj*>(iValue.p.get()) : nullptr)
    for (const Value& b : elements->v) bytes.push_back(static_cast<uint8_t>(b.i));
  return bytes;
}

template <class E>
E EnumArg(TNativeCall& c, size_t i) {
  return static_cast<E>(c.Int(i));
}

int IntArg(TNativeCall& c, size_t i) { return static_cast<int>(c.Int(i)); }

// Getter and setter of a property of interface I, by the value's script form.
template <class I, class T>
script::TNativeMethod Getter(T (I::*iGet)()) {
  return [iGet](TScriptObject& s, TNativeCall& c) {
    T value = (Self<I>(s)->*iGet)();
    if constexpr (std::is_same_v<T, std::string>) c.Result = Str(value);
    else if constexpr (std::is_same_v<T, bool>) c.Result = Value::Bool(value);
    else if constexpr (std::is_floating_point_v<T>) c.Result = Value::Float(value);
    else if constexpr (std::is_enum_v<T> || std::is_integral_v<T>) c.Result = Value::Int(static_cast<int64_t>(value));
    else c.Result = script::SetValue(value);
  };
}

template <class I, class T>
script::TNativeMethod Setter(void (I::*iSet)(T)) {
  using V = std::remove_cvref_t<T>;
  return [iSet](TScriptObject& s, TNativeCall& c) {
    if constexpr (std::is_same_v<V, std::string>) (Self<I>(s)->*iSet)(c.Text(0));
    else if constexpr (std::is_same_v<V, bool>) (Self<I>(s)->*iSet)(c.Bool(0));
    else if constexpr (std::is_floating_point_v<V>) (Self<I>(s)->*iSet)(c.Float(0));
    else if constexpr (std::is_enum_v<V> || std::is_integral_v<V>) (Self<I>(s)->*iSet)(static_cast<V>(c.Int(0)));
    else (Self<I>(s)->*iSet)(script::SetArg<typename V::ElementType>(c[0]));
  };
}

// An operation that hands out an object, typed by its script interface.
template <class I, class P>
script::TNativeMethod ObjectGetter(std::shared_ptr<P> (I::*iGet)(), const char* iType) {
  return [iGet, iType](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue((Self<I>(s)->*iGet)(), iType); };
}

// Execute and ExecuteAsync, the same on an action and on a list of them.
template <class I>
TScriptApiUnit& ExecuteMethods(TScriptApiUnit& u) {
  return u
      .Method("Procedure Execute( iPlaylist : integer; iTimeOffset : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<I>(s)->Execute(IntArg(c, 0), IntArg(c, 1)); })
      .Method("Procedure ExecuteAsync( iDefaultPlaylist : integer; iTimeOffset : integer)",
              [](TScriptObject& s, TNativeCall& c) { Self<I>(s)->ExecuteAsync(IntArg(c, 0), IntArg(c, 1)); });
}

void AddActions(TScriptApiUnit& u, script::TScriptImports& i) {
  ScriptApiTypeOnce(i, "TActionOption", ScriptApiEnumDecl<TActionOption>());
  ScriptApiTypeOnce(i, "TActionOptions", "set of TActionOption");
  // their own units declare them in full further on
  ScriptApiForward(i, "ISerializableList");
  ScriptApiForward(i, "IConfigObject", "", IConfigObject::IID.ToString());
  ScriptApiForward(i, "IConfigObjectList");
  ScriptApiForward(i, "IActionList", "", IActionList::IID.ToString());

  using A = IAction;
  u.Interface<A>("IAction", "ISerializable", A::IID.ToString())
      .Method("Function GetCaption : string", Getter(&A::GetCaption));
  ExecuteMethods<A>(u)
      .Method("Function GetTitle : string", Getter(&A::GetTitle))
      .Method("Procedure SetTitle( const iValue : string)", Setter(&A::SetTitle))
      .Method("Function GetTimeOffset : integer", Getter(&A::GetTimeOffset))
      .Method("Procedure SetTimeOffset( iValue : integer)", Setter(&A::SetTimeOffset))
      .Method("Function GetPlaylist : integer", Getter(&A::GetPlaylist))
      .Method("Procedure SetPlaylist( iValue : integer)", Setter(&A::SetPlaylist))
      .Method("Function GetOptions : TActionOptions", Getter(&A::GetOptions))
      .Method("Procedure SetOptions( iValue : TActionOptions)", Setter(&A::SetOptions))
      .Method("Function CloneAsAction : IAction", ObjectGetter(&A::CloneAsAction, "IAction"))
      .Done();

  using R = IRemoteAction;
  u.Interface<R>("IRemoteAction", "IAction", R::IID.ToString())
      .Method("Function GetRemoteID : integer", Getter(&R::GetRemoteID))
      .Method("Procedure SetRemoteID( iValue : integer)", Setter(&R::SetRemoteID))
      .Done();

  using L = IActionList;
  u.Interface<L>("IActionList", "ISerializableList", L::IID.ToString())
      .Method("Function GetItem( iIndex : Integer) : IAction", ScriptApiListItem<L>("IAction"))
      .Method("Function GetCaptions : string", Getter(&L::GetCaptions));
  ExecuteMethods<L>(u).Done();

  ScriptApiMarkerKind<IEmergencyAction, IAction>(u, "IEmergencyAction", "IAction", "");

  using D = IDatabaseAction;
  u.Interface<D>("IDatabaseAction", "IAction", D::IID.ToString())
      .Method("Function GetDatabaseID : string", Getter(&D::GetDatabaseID))
      .Method("Procedure SetDatabaseID( const iValue : string)", Setter(&D::SetDatabaseID))
      .Method("Function GetSubPlaylist : integer", Getter(&D::GetSubPlaylist))
      .Method("Procedure SetSubPlaylist( iValue : integer)", Setter(&D::SetSubPlaylist))
      .Done();

  using C = IActionCommand;
  u.Interface<C>("IActionCommand", "IConfigObject", C::IID.ToString())
      .Method("Function GetActions : IActionList", ObjectGetter(&C::GetActions, "IActionList"))
      .Method("Function GetCommand : string", Getter(&C::GetCommand))
      .Method("Procedure SetCommand( const iValue : string)", Setter(&C::SetCommand))
      .Done();

  using CL = IActionCommandList;
  u.Interface<CL>("IActionCommandList", "IConfigObjectList", CL::IID.ToString())
      .Method("Function GetItem( iIndex : integer) : IActionCommand", ScriptApiListItem<CL>("IActionCommand"))
      .Done();

  using CC = IActionCommandController;
  u.Interface<CC>("IActionCommandController", "IUpdateObject", CC::IID.ToString())
      .Method("Function GetCommands : IActionCommandList", ObjectGetter(&CC::GetCommands, "IActionCommandList"))
      .Done();
}

void AddItem(TScriptApiUnit& u, script::TScriptImports& i) {
  ScriptApiTypeOnce(i, "TCuePositionType", ScriptApiEnumDecl<TCuePositionType>());
  ScriptApiTypeOnce(i, "TCuePositionTypes", "set of TCuePositionType");
  ScriptApiTypeOnce(i, "TPlaylistItemCapability", ScriptApiEnumDecl<TPlaylistItemCapability>());
  ScriptApiTypeOnce(i, "TPlaylistItemCapabilities", "set of TPlaylistItemCapability");
  ScriptApiTypeOnce(i, "TPlaylistItemOption", ScriptApiEnumDecl<TPlaylistItemOption>());
  ScriptApiTypeOnce(i, "TPlaylistItemOptions", "set of TPlaylistItemOption");
  ScriptApiTypeOnce(i, "TTiming", ScriptApiEnumDecl<TTiming>());
  ScriptApiTypeOnce(i, "TPlaylistItemCategory", ScriptApiEnumDecl<TPlaylistItemCategory>());
  ScriptApiTypeOnce(i, "TBytes", "array of byte");
  ScriptApiTypeOnce(i, "TSetOfByte", "set of byte");
  ScriptApiForward(i, "IFilePlaylistItem", "", "{1274E295-CAC8-43C3-8067-5BB6BA618D62}");
  for (const char* name : {"IAudioSource", "ICueData", "IEnvelope"}) ScriptApiForward(i, name, "IUpdateObject");

  using P = IPlaylistItem;
  auto cue = [](TTimeValue (P::*iGet)(TCuePositionType)) {
    return [iGet](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float((Self<P>(s)->*iGet)(EnumArg<TCuePositionType>(c, 0))); };
  };
  auto ignoring = [](TTimeValue (P::*iGet)(TCuePositionTypes)) {
    return [iGet](TScriptObject& s, TNativeCall& c) {
      c.Result = Value::Float((Self<P>(s)->*iGet)(script::SetArg<TCuePositionType>(c[0])));
    };
  };
  u.Interface<P>("IPlaylistItem", "ISerializable", P::IID.ToString())
      .Method("Function GetTitle : string", Getter(&P::GetTitle))
      .Method("Procedure SetTitle( const iValue : string)", Setter(&P::SetTitle))
      .Method("Function GetArtist : string", Getter(&P::GetArtist))
      .Method("Procedure SetArtist( const iValue : string)", Setter(&P::SetArtist))
      .Method("Function GetComment : string", Getter(&P::GetComment))
      .Method("Procedure SetComment( const iValue : string)", Setter(&P::SetComment))
      .Method("Function GetItemType : TPlaylistItemType", Getter(&P::GetItemType))
      .Method("Procedure SetItemType( iValue : TPlaylistItemType)", Setter(&P::SetItemType))
      .Method("Function GetDuration : TTimeValue", Getter(&P::GetDuration))
      .Method("Procedure SetDuration( iValue : TTimeValue)", Setter(&P::SetDuration))
      .Method("Function GetEffectivePlaybackDuration : TTimeValue", Getter(&P::GetEffectivePlaybackDuration))
      .Method("Function GetEffectivePlaybackDurationEx( const iIgnoreCuePositions : TCuePositionTypes) : TTimeValue",
              ignoring(&P::GetEffectivePlaybackDurationEx))
      .Method("Function GetEffectivePlaybackEnd : TTimeValue", Getter(&P::GetEffectivePlaybackEnd))
      .Method("Function GetEffectivePlaybackEndEx( const iIgnoreCuePositions : TCuePositionTypes) : TTimeValue",
              ignoring(&P::GetEffectivePlaybackEndEx))
      .Method("Function GetEffectiveDisplayDuration : TTimeValue", Getter(&P::GetEffectiveDisplayDuration))
      .Method("Function GetEffectiveDisplayEnd : TTimeValue", Getter(&P::GetEffectiveDisplayEnd))
      .Method("Function GetEffectivePreroll : TTimeValue", Getter(&P::GetEffectivePreroll))
      .Method("Function GetAudibleDuration : TTimeValue", Getter(&P::GetAudibleDuration))
      .Method("Function GetEndType : string", Getter(&P::GetEndType))
      .Method("Procedure SetEndType( const iValue : string)", Setter(&P::SetEndType))
      .Method("Function GetColor : TColor", Getter(&P::GetColor))
      .Method("Procedure SetColor( iValue : TColor)", Setter(&P::SetColor))
      .Method("Function GetDatabase : string", Getter(&P::GetDatabase))
      .Method("Procedure SetDatabase( const iValue : string)", Setter(&P::SetDatabase))
      .Method("Function GetDatabaseID : string", Getter(&P::GetDatabaseID))
      .Method("Procedure SetDatabaseID( const iValue : string)", Setter(&P::SetDatabaseID))
      .Method("Function GetExternalID : string", Getter(&P::GetExternalID))
      .Method("Procedure SetExternalID( const iValue : string)", Setter(&P::SetExternalID))
      .Method("Function GetAttributes : IStrings", ObjectGetter(&P::GetAttributes, "IStrings"))
      .Method("Function GetCapabilities : TPlaylistItemCapabilities", Getter(&P::GetCapabilities))
      .Method("Function GetOptions : TPlaylistItemOptions", Getter(&P::GetOptions))
      .Method("Procedure SetOptions( iValue : TPlaylistItemOptions)", Setter(&P::SetOptions))
      .Method("Function GetCustomized : boolean", Getter(&P::GetCustomized))
      .Method("Procedure SetCustomized( iValue : boolean)", Setter(&P::SetCustomized))
      .Method("Function GetTiming : TTiming", Getter(&P::GetTiming))
      .Method("Procedure SetTiming( iValue : TTiming)", Setter(&P::SetTiming))
      .Method("Function GetFixTime : TDateTime", Getter(&P::GetFixTime))
      .Method("Procedure SetFixTime( iValue : TDateTime)", Setter(&P::SetFixTime))
      .Method("Function GetFixTimeFrame : integer", Getter(&P::GetFixTimeFrame))
      .Method("Procedure SetFixTimeFrame( iValue : integer)", Setter(&P::SetFixTimeFrame))
      .Method("Function GetFilteredXML( iFilter : cardinal) : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<P>(s)->GetFilteredXML(static_cast<uint32_t>(c.Int(0)))); })
      .Method("Function ErrorCheck : string", Getter(&P::ErrorCheck))
      .Method("Function ConsistencyCheck : IStrings", ObjectGetter(&P::ConsistencyCheck, "IStrings"))
      .Method("Function GetIconFilename : string", Getter(&P::GetIconFilename))
      .Method("Procedure SetIconFilename( const iValue : string)", Setter(&P::SetIconFilename))
      .Method("Function GetIconData : TBytes", [](TScriptObject& s, TNativeCall& c) { c.Result = BytesValue(Self<P>(s)->GetIconData()); })
      .Method("Procedure SetIconData( const iValue : TBytes)", [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetIconData(BytesArg(c[0])); })
      .Method("Function GetSummary : string", Getter(&P::GetSummary))
      .Method("Procedure CheckMaxAge", [](TScriptObject& s, TNativeCall&) { Self<P>(s)->CheckMaxAge(); })
      .Gap("Procedure FilteredMethod_FBD14DCB6DEC6D8A1BF706917E0AD6DD",
           "the traversal takes a native callback, which the script language cannot express")
      .Gap("Procedure FilteredMethod_B926B1E093A71AA5284E673EBFA6B681",
           "the traversal takes native callbacks, which the script language cannot express")
      .Method("Procedure ExpandVariables( const iTime : TDateTime; var oChanged : boolean)",
              [](TScriptObject& s, TNativeCall& c) {
                // the item only ever sets the flag: what the script passed in stays when nothing changed
                bool changed = c.Bool(1);
                Self<P>(s)->ExpandVariables(c.Float(0), changed);
                c[1] = Value::Bool(changed);
              })
      .Method("Function GetItemCategory : TPlaylistItemCategory", Getter(&P::GetItemCategory))
      .Method("Function IsPlayable : boolean", Getter(&P::IsPlayable))
      .Method("Function IsCueable : boolean", Getter(&P::IsCueable))
      .Method("Function IsFile : boolean", Getter(&P::IsFile))
      .Method("Function AsFile : IFilePlaylistItem", ObjectGetter(&P::AsFile, "IFilePlaylistItem"))
      .Method("Function IsEmpty : boolean", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<P>(s)->IsEmpty()); })
      .Method("Function IsDynamicContent : boolean", Getter(&P::IsDynamicContent))
      .Method("Function UpdateDynamicContent : boolean", Getter(&P::UpdateDynamicContent))
      .Method("Function GetRegions( iDefault : byte) : TSetOfByte",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = script::OrdinalSetValue(Self<P>(s)->GetRegions(static_cast<uint8_t>(c.Int(0))));
              })
      .Method("Function GetStartActions : IActionList", ObjectGetter(&P::GetStartActions, "IActionList"))
      .Method("Function GetStopActions : IActionList", ObjectGetter(&P::GetStopActions, "IActionList"))
      .Method("Function GetFadeDuration : TTimeValue", Getter(&P::GetFadeDuration))
      .Method("Procedure SetFadeDuration( iValue : TTimeValue)", Setter(&P::SetFadeDuration))
      .Method("Function GetAmplification : double", Getter(&P::GetAmplification))
      .Method("Procedure SetAmplification( iValue : double)", Setter(&P::SetAmplification))
      .Method("Function GetPadding : TTimeValue", Getter(&P::GetPadding))
      .Method("Procedure SetPadding( iValue : TTimeValue)", Setter(&P::SetPadding))
      .Method("Function BuildSource( iPurpose : TAudioPurpose) : IAudioSource",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<P>(s)->BuildSource(EnumArg<TAudioPurpose>(c, 0)), "IAudioSource");
              })
      .Method("Function GetCuePosition( iType : TCuePositionType) : TTimeValue", cue(&P::GetCuePosition))
      .Method("Procedure SetCuePosition( iType : TCuePositionType; iValue : TTimeValue)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->SetCuePosition(EnumArg<TCuePositionType>(c, 0), c.Float(1)); })
      .Method("Function GetEffectiveCuePosition( iType : TCuePositionType) : TTimeValue", cue(&P::GetEffectiveCuePosition))
      .Gap("Function GetEffectiveCuePositions : TCuePositions",
           "names TCuePositions, a type no unit declares; GetEffectiveCuePosition gives each position")
      .Method("Function GetCueData : ICueData", ObjectGetter(&P::GetCueData, "ICueData"))
      .Method("Function GetPitch : double", Getter(&P::GetPitch))
      .Method("Procedure SetPitch( iValue : double)", Setter(&P::SetPitch))
      .Method("Function GetTempo : double", Getter(&P::GetTempo))
      .Method("Procedure SetTempo( iValue : double)", Setter(&P::SetTempo))
      .Method("Function GetFadeEnd : TTimeValue", Getter(&P::GetFadeEnd))
      .Method("Function GetVolumeEnvelope : IEnvelope", ObjectGetter(&P::GetVolumeEnvelope, "IEnvelope"))
      .Method("Procedure AutoSearchPosition( iType : TCuePositionType)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->AutoSearchPosition(EnumArg<TCuePositionType>(c, 0)); })
      .Method("Procedure AutoSearchPositions( iTypes : TCuePositionTypes)",
              [](TScriptObject& s, TNativeCall& c) { Self<P>(s)->AutoSearchPositions(script::SetArg<TCuePositionType>(c[0])); })
      .Method("Function HasSnapshot : boolean", Getter(&P::HasSnapshot))
      .Method("Procedure CreateSnapshot( iForce : boolean)", Setter(&P::CreateSnapshot))
      .Method("Procedure DeleteSnapshot", [](TScriptObject& s, TNativeCall&) { Self<P>(s)->DeleteSnapshot(); })
      .Method("Procedure RevertSnapshot", [](TScriptObject& s, TNativeCall&) { Self<P>(s)->RevertSnapshot(); })
      .Method("Function GetSnapshotCuePosition( iType : TCuePositionType) : TTimeValue", cue(&P::GetSnapshotCuePosition))
      .Method("Function GetSnapshotPadding : TTimeValue", Getter(&P::GetSnapshotPadding))
      .Method("Function GetSnapshotVolumeEnvelope : IEnvelope", ObjectGetter(&P::GetSnapshotVolumeEnvelope, "IEnvelope"))
      .Method("Function GetAutoMixLocked : boolean", Getter(&P::GetAutoMixLocked))
      .Method("Procedure SetAutoMixLocked( const iValue : boolean)", Setter(&P::SetAutoMixLocked))
      .Done();
}

}  // namespace script_item_api

void AddActionAndItemInterfaces(TScriptApiUnit& u, script::TScriptImports& i) {
  script_item_api::AddActions(u, i);
  script_item_api::AddItem(u, i);
}

void AddMetadataHandler(TScriptApiUnit& u, script::TScriptImports& i) {
  ScriptApiTypeOnce(i, "TMetadataPart", ScriptApiEnumDecl<TMetadataPart>());
  ScriptApiTypeOnce(i, "TMetadataParts", "set of TMetadataPart");
  using M = IMetadataHandler;
  // a reader takes what it applied out of both sets, which the script sees afterwards
  auto reader = [](void (M::*iRead)(TMetadataParts&, TCuePositionTypes&)) {
    return [iRead](TScriptObject& s, TNativeCall& c) {
      auto parts = script::SetArg<TMetadataPart>(c[0]);
      auto markers = script::SetArg<TCuePositionType>(c[1]);
      (Self<M>(s)->*iRead)(parts, markers);
      c[0] = script::SetValue(parts);
      c[1] = script::SetValue(markers);
    };
  };
  auto call = [](void (M::*iCall)()) { return [iCall](TScriptObject& s, TNativeCall&) { (Self<M>(s)->*iCall)(); }; };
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
                std::string mime;
                TBytes data;
                c.Result = Value::Bool(Self<M>(s)->ReadAlbumArt(mime, data));
                c[0] = script_item_api::Str(mime);
                c[1] = script_item_api::BytesValue(data);
              })
      .Method("Procedure ReadSMD", call(&M::ReadSMD))
      .Method("Procedure ReadDuration", call(&M::ReadDuration))
      .Method("Procedure ReadCustomTag", call(&M::ReadCustomTag))
      .Method("Procedure ReadNativeTags", call(&M::ReadNativeTags))
      .Method("Function GetTagData( iTag : string) : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = script_item_api::Str(Self<M>(s)->GetTagData(c.Text(0))); })
      .Method("Procedure WriteSMD", call(&M::WriteSMD))
      .Method("Procedure WriteCustomTag", call(&M::WriteCustomTag))
      .Done();
}

}  // namespace skarvel
