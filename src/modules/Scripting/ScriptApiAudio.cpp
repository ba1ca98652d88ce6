// What scripts see of the databases' browsing tree and search, of an item's
// cue data and volume envelope, of the DSP plug-ins and chains, the audio
// devices and the audio routing.
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/FileDataInterfaces.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/lists/StringsInterface.h"
#include "Playlist/ActionsCueDataItem.h"
#include "Playlist/CueDataInterfaces.h"
#include "Playlist/EOFWarningCueDataItem.h"
#include "Playlist/EnvelopeInterface.h"
#include "Playlist/NextItemPrerollCueDataItem.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Playlist/engine/DSPInterfaces.h"
#include "modules/Scripting/ScriptApiUnit.h"
#include "platform/script/ScriptSets.h"

namespace skarvel {

namespace {

// The elements of a script's array or record; none for an empty array.
const std::vector<Value>& ScriptApiElements(const Value& iValue) {
  // An empty array may have no payload at all, so the payload is tested before Agg is used. The
  // shared empty vector gives such a value something lasting to refer to. In the other case the
  // reference points into the value itself and is good only as long as that value lives and is not
  // reassigned.
  static const std::vector<Value> none;
  return iValue.p ? iValue.Agg().v : none;
}

}  // namespace

// Builds the script value by hand: the kind is set to aggregate and the elements are moved into a
// fresh payload. An empty list still gets a payload, unlike an array that was never filled;
// ScriptApiElements reads both as having no elements.
Value ScriptApiArray(std::vector<Value> iElements) {
  Value array;
  array.k = script::VKind::Agg;
  auto elements = std::make_shared<script::AggObj>();
  elements->v = std::move(iElements);
  array.p = std::move(elements);
  return array;
}

// Converts each element to UTF-8 text in the array's order. An array without elements gives an
// empty vector, not an error.
std::vector<std::string> ScriptApiStringArray(const Value& iArray) {
  std::vector<std::string> texts;
  for (const auto& e : ScriptApiElements(iArray)) texts.push_back(e.ToUtf8());
  return texts;
}

namespace {

// The way back from ScriptApiStringArray, used for the block classes of a routing node.
Value ScriptApiStringArrayValue(const std::vector<std::string>& iTexts) {
  std::vector<Value> elements;
  for (const auto& text : iTexts) elements.push_back(Str(text));
  return ScriptApiArray(std::move(elements));
}

// Record fields go by position, so this list must keep the order of the TDatabaseNodeData
// declaration in AddDatabaseTreeAndSearch: Database is field 0, Duration 3, ExpectChildren 4 and
// Item 8. ScriptApiNodeData reads the same positions, so a new or moved field means changing all
// three places together.
Value ScriptApiNodeDataValue(const TDatabaseNodeData& iData) {
  return ScriptApiRecord("TDatabaseNodeData",
                         {ScriptObjectValue(iData.Database, "IDatabase"), Value::Int(iData.NodeType), Str(iData.Caption),
                          Value::Float(iData.Duration), Value::Bool(iData.ExpectChildren), Str(iData.Data), Str(iData.Data2),
                          Value::Int(iData.SubType), ScriptObjectValue(iData.Item, "IPlaylistItem")});
}

// Reads back what ScriptApiNodeDataValue writes, field by field at the same positions.
TDatabaseNodeData ScriptApiNodeData(const Value& iRecord) {
  const auto& f = ScriptApiElements(iRecord);
  // The record has nine fields, 0 to 8. One that a script declared but never filled may have no
  // payload and then counts as having none, so this test must come before the first index is used.
  if (f.size() < 9) throw script::EScriptException("Exception", "No node data given");
  TDatabaseNodeData data;
  // Nil, or an object that is no IDatabase, leaves the pointer null without an error. The item in
  // field 8 is treated the same way.
  data.Database = std::dynamic_pointer_cast<IDatabase>(ScriptObjectOf(f[0]));
  // Enumerations travel as integers in both directions. The number is converted without a range
  // check, so it has to be one the enumeration knows.
  data.NodeType = static_cast<TDatabaseTreeNodeType>(f[1].i);
  data.Caption = f[2].ToUtf8();
  data.Duration = f[3].d;
  // A boolean is held in the value's integer part, where anything but 0 counts as true.
  data.ExpectChildren = f[4].i != 0;
  data.Data = f[5].ToUtf8();
  data.Data2 = f[6].ToUtf8();
  data.SubType = static_cast<int32_t>(f[7].i);
  data.Item = std::dynamic_pointer_cast<IPlaylistItem>(ScriptObjectOf(f[8]));
  return data;
}

}  // namespace

// The four fields follow the TAudioDeviceLookupResult declaration in AddAudioRouting.
// ScriptApiResolveValue nests this record as its first field.
Value ScriptApiLookupValue(const TAudioDeviceLookupResult& iResult) {
  return ScriptApiRecord("TAudioDeviceLookupResult",
                         {Value::Bool(iResult.Found), Value::Bool(iResult.Fuzzy), Str(iResult.Device), Str(iResult.DeviceCaption)});
}

namespace {

// Eight fields in the order of the TAudioRoutingNode declaration in AddAudioRouting. The last one
// is itself a script array, built from the node's block classes.
Value ScriptApiRoutingNodeValue(const TAudioRoutingNode& iNode) {
  return ScriptApiRecord("TAudioRoutingNode",
                         {Str(iNode.NodeID), Str(iNode.DefaultNodeID), Str(iNode.DefaultDeviceID), Str(iNode.ReadablePath),
                          Value::Bool(iNode.HasRegions), Value::Int(iNode.Priority), Value::Int(iNode.Sequence),
                          ScriptApiStringArrayValue(iNode.BlockClasses)});
}

// The first field is a whole lookup record and not a flat list of its values, so a script reads
// the device as ResolveResult.DeviceLookupResult.Device.
Value ScriptApiResolveValue(const TAudioRoutingResolveResult& iResult) {
  return ScriptApiRecord("TAudioRoutingResolveResult", {ScriptApiLookupValue(iResult.DeviceLookupResult),
                                                        Value::Bool(iResult.IsInherited), Value::Bool(iResult.IsInvalid)});
}

}  // namespace

// The databases' search and tree operations, bound in the database interface's slots.
script::TNativeMethod ScriptApiDatabaseSearchItems() {
  // The binding is returned as a value instead of being registered here, so that the database
  // interface can put it in its own slot while the conversion of the records stays beside the
  // other node and search code.
  return [](TScriptObject& s, TNativeCall& c) {
    const auto& f = ScriptApiElements(c[0]);
    // Three fields are read by position: a text, a set of search fields and an integer. An options
    // record that was never filled has fewer and ends as a script exception before the database is
    // called.
    if (f.size() < 3) throw script::EScriptException("Exception", "No search options given");
    TDatabaseSearchOptions options{f[0].ToUtf8(), script::SetArg<TDatabaseSearchField>(f[1]), static_cast<int32_t>(f[2].i)};
    auto result = RequiredArg<IPlaylist>(c, 1);
    // The script supplies the playlist for the results and gets the search handler back at once as
    // the function's value; a null handler reaches it as nil.
    c.Result = ScriptObjectValue(Self<IDatabase>(s)->SearchItems(options, result), "IDatabaseSearchHandler");
  };
}

script::TNativeMethod ScriptApiDatabaseFillTree() {
  return [](TScriptObject& s, TNativeCall& c) {
    // The arguments are converted before the call is entered, so a node record without its nine
    // fields raises the script exception of ScriptApiNodeData and the tree is left as it was.
    Self<IDatabase>(s)->FillDatabaseTree(RequiredArg<IDatabaseTree>(c, 0), static_cast<uint32_t>(c.Int(1)), ScriptApiNodeData(c[2]));
  };
}

void AddDatabaseTreeAndSearch(TScriptApiUnit& u, script::TScriptImports& i) {
  // Declared ahead of the interface, since GetDataOfNode names it as its result type. The order of
  // the fields here is what ScriptApiNodeDataValue and ScriptApiNodeData count by.
  ScriptApiTypeOnce(i, "TDatabaseNodeData",
                    "record Database : IDatabase; NodeType : TDatabaseTreeNodeType; Caption : string; Duration : TTimeValue; "
                    "ExpectChildren : boolean; Data : string; Data2 : string; SubType : integer; Item : IPlaylistItem; end");
  using T = IDatabaseTree;
  u.Interface<T>("IDatabaseTree", "", T::IID.ToString())
      .Method("Procedure AddNode( iParent : cardinal; iDatabase : IDatabase; iNodeType : TDatabaseTreeNodeType; iCaption : string; "
              "iExpectChildren : boolean; iDuration : TTimeValue; iData : string; iData2 : string; iSubType : integer; "
              "iItem : IPlaylistItem)",
              [](TScriptObject& s, TNativeCall& c) {
                // The arguments do not follow the record's order: ExpectChildren is argument 4 and
                // Duration argument 5, while in the record Duration is field 3 and ExpectChildren
                // field 4. The data is therefore filled by name here and not through
                // ScriptApiNodeData.
                TDatabaseNodeData data;
                data.Database = Arg<IDatabase>(c, 1);
                data.NodeType = static_cast<TDatabaseTreeNodeType>(c.Int(2));
                data.Caption = c.Text(3);
                data.ExpectChildren = c.Bool(4);
                data.Duration = c.Float(5);
                data.Data = c.Text(6);
                data.Data2 = c.Text(7);
                data.SubType = static_cast<int32_t>(c.Int(8));
                data.Item = Arg<IPlaylistItem>(c, 9);
                // Argument 0 is the parent node and no part of the data, which is why the
                // positions above start at 1.
                Self<T>(s)->AddNode(static_cast<uint32_t>(c.Int(0)), data);
              })
      .Method("Function GetDataOfNode( iNode : cardinal) : TDatabaseNodeData",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptApiNodeDataValue(Self<T>(s)->GetDataOfNode(static_cast<uint32_t>(c.Int(0)))); })
      .Method("Function GetCaptionOfNode( iNode : cardinal) : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<T>(s)->GetCaptionOfNode(static_cast<uint32_t>(c.Int(0)))); })
      .Done();
  using H = IDatabaseSearchHandler;
  // This must stay the name that ScriptApiDatabaseSearchItems gives its result, or the value a
  // script receives would be typed by an interface the table does not have.
  u.Interface<H>("IDatabaseSearchHandler", "IObservable", H::IID.ToString())
      .Method("Function IsActive : boolean", ScriptApiGet(&H::IsActive))
      .Done();
}

void AddCueDataAndEnvelopes(TScriptApiUnit& u) {
  using C = ICueDataItem;
  // Comes first because the cue item kinds below name it as their parent and repeat none of its
  // methods.
  u.Interface<C>("ICueDataItem", "ISerializable", C::IID.ToString())
      .Method("Function GetDescription : string", ScriptApiGet(&C::GetDescription))
      .Method("Function GetPosition : TTimeValue", ScriptApiGet(&C::GetPosition))
      .Method("Procedure SetPosition( iValue : TTimeValue)", ScriptApiSet(&C::SetPosition))
      .Method("Function GetParameters : string", ScriptApiGet(&C::GetParameters))
      .Done();
  // Adds no methods of its own; the registration gives scripts a name and a GUID by which to tell
  // such items from other cue items.
  u.Interface<IAddableCueDataItem>("IAddableCueDataItem", "ICueDataItem", IAddableCueDataItem::IID.ToString()).Done();
  using K = ITrackCueDataItem;
  // The GUID is given as text through ScriptApiKindGUID, where ICueDataItem uses the IID of its
  // C++ interface. Script casts are looked up by GUID, so the text must stay unique among the
  // registered interfaces.
  u.Interface<K>("ITrackCueDataItem", "ICueDataItem", ScriptApiKindGUID<K, C>("{00BEBA8E-9D71-41C3-8028-A7523155818C}"))
      .Method("Function GetTitle : string", ScriptApiGet(&K::GetTitle))
      .Method("Procedure SetTitle( const iValue : string)", ScriptApiSet(&K::SetTitle))
      .Method("Function GetArtist : string", ScriptApiGet(&K::GetArtist))
      .Method("Procedure SetArtist( const iValue : string)", ScriptApiSet(&K::SetArtist))
      .Method("Function GetFilename : string", ScriptApiGet(&K::GetFilename))
      .Method("Procedure SetFilename( const iValue : string)", ScriptApiSet(&K::SetFilename))
      .Method("Function GetDatabaseID : string", ScriptApiGet(&K::GetDatabaseID))
      .Method("Procedure SetDatabaseID( const iValue : string)", ScriptApiSet(&K::SetDatabaseID))
      .Method("Function GetAttributes : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<K>(s)->GetAttributes(), "IStrings"); })
      .Method("Procedure SetAttributes( iValue : IStrings)",
              [](TScriptObject& s, TNativeCall& c) { Self<K>(s)->SetAttributes(RequiredArg<IStrings>(c, 0)); })
      .Method("Function GetItemType : TPlaylistItemType", ScriptApiGet(&K::GetItemType))
      .Method("Procedure SetItemType( iValue : TPlaylistItemType)",
              [](TScriptObject& s, TNativeCall& c) { Self<K>(s)->SetItemType(static_cast<TPlaylistItemType>(c.Int(0))); })
      .Done();
  using A = IActionsCueDataItem;
  // No setter is registered, so a script can get the action list of such an item but cannot put
  // another list in its place.
  u.Interface<A>("IActionsCueDataItem", "ICueDataItem", ScriptApiKindGUID<A, C>("{BAF4969B-3CF0-4633-A697-59546E6016BA}"))
      .Method("Function GetActions : IActionList",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<A>(s)->GetActions(), "IActionList"); })
      .Done();
  // This kind and the next are given a name, a parent and a GUID but no methods. What a script
  // learns from them is the kind of the item; position and description come from ICueDataItem.
  ScriptApiMarkerKind<IEOFWarningCueDataItem, C>(u, "IEOFWarningCueDataItem", "ICueDataItem", "{4DC9BE9C-1108-4BB6-A7FD-F6BF81C62F3D}");
  ScriptApiMarkerKind<INextItemPrerollCueDataItem, C>(u, "INextItemPrerollCueDataItem", "ICueDataItem",
                                                      "{0872562E-BD4B-4BF8-9D76-E8845B4BB8BC}");
  // Called from here so that its interface is registered after ICueDataItem and before the
  // enumerator, an order that the list of ScriptApiInterfaces shows.
  AddMetaCueDataItem(u);
  using E = ICueDataEnumerator;
  // Registered before ICueData, whose GetEnumerator returns it. The second type passed to
  // ScriptApiKindGUID is IInterface and not ICueDataItem, because an enumerator is no cue item.
  u.Interface<E>("ICueDataEnumerator", "IBaseListEnumerator", ScriptApiKindGUID<E, IInterface>("{05357E93-D4F4-45A2-973D-A78F50060B58}"))
      .Method("Function GetCurrent : ICueDataItem",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<E>(s)->GetCurrent(), "ICueDataItem"); })
      .Method("Function MoveNext : boolean", ScriptApiGet(&E::MoveNext))
      .Done();
  using D = ICueData;
  // Indexes are narrowed to int and handed on without a range check, which leaves an index outside
  // the list to the object. The two load methods take their file name through ScriptApiPath, while
  // other text arguments in these bindings are read with Text.
  u.Interface<D>("ICueData", "ISerializableList", D::IID.ToString())
      .Method("Function GetItem( iIndex : Integer) : ICueDataItem",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<D>(s)->GetItem(static_cast<int>(c.Int(0))), "ICueDataItem"); })
      .Method("Procedure LoadFromCueSheet( const iFilename : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<D>(s)->LoadFromCueSheet(ScriptApiPath(c, 0)); })
      .Method("Procedure LoadFromAuditionCSV( const iFilename : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<D>(s)->LoadFromAuditionCSV(ScriptApiPath(c, 0)); })
      .Method("Function GetEnumerator : ICueDataEnumerator",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<D>(s)->GetEnumerator(), "ICueDataEnumerator"); })
      .Done();

  using P = IEnvelopePoint;
  // Registered before IEnvelope, whose AddPoint and GetItem return points. Position and value both
  // travel as floats.
  u.Interface<P>("IEnvelopePoint", "ISerializable", P::IID.ToString())
      .Method("Function GetPosition : TTimeValue", ScriptApiGet(&P::GetPosition))
      .Method("Procedure SetPosition( iValue : TTimeValue)", ScriptApiSet(&P::SetPosition))
      .Method("Function GetValue : TEnvelopeValue", ScriptApiGet(&P::GetValue))
      .Method("Procedure SetValue( iValue : TEnvelopeValue)", ScriptApiSet(&P::SetValue))
      .Method("Function GetTag : string", ScriptApiGet(&P::GetTag))
      .Method("Procedure SetTag( const iValue : string)", ScriptApiSet(&P::SetTag))
      .Done();
  using V = IEnvelope;
  // Serves both arrays of GetSortedPoints, so it works only as long as the time and the envelope
  // value arrays are vectors of double. The closure below captures it by value: the binding is
  // called long after this function has returned, when a reference to this local would dangle.
  auto numbers = [](const std::vector<double>& iValues) {
    std::vector<Value> elements;
    for (double v : iValues) elements.push_back(Value::Float(v));
    return ScriptApiArray(std::move(elements));
  };
  u.Interface<V>("IEnvelope", "ISerializableList", V::IID.ToString())
      .Method("Function AddPoint( iPosition : TTimeValue; iValue : TEnvelopeValue; iTag : string) : IEnvelopePoint",
              [](TScriptObject& s, TNativeCall& c) {
                // The new point is returned, so a script can go on to change its position, value
                // or tag without looking it up by index.
                c.Result = ScriptObjectValue(Self<V>(s)->AddPoint(c.Float(0), c.Float(1), c.Text(2)), "IEnvelopePoint");
              })
      .Method("Function GetPosition( iIndex : integer) : TTimeValue",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<V>(s)->GetPosition(static_cast<int>(c.Int(0)))); })
      .Method("Function GetValue( iIndex : integer) : TEnvelopeValue",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<V>(s)->GetValue(static_cast<int>(c.Int(0)))); })
      .Method("Procedure GetSortedPoints( var oPositions : TTimeValueArray; var oValues : TEnvelopeValueArray)",
              [numbers](TScriptObject& s, TNativeCall& c) {
                // The two var parameters are pure output. The envelope fills local vectors, and
                // the arrays the script passed in are not read.
                TTimeValueArray positions;
                TEnvelopeValueArray values;
                Self<V>(s)->GetSortedPoints(positions, values);
                // Written after the envelope call has returned, so if that call throws, the
                // script's two variables keep what they held. Three positions and three values
                // reach the script as two arrays of three floats each.
                c[0] = numbers(positions);
                c[1] = numbers(values);
              })
      .Method("Function GetValueAtPosition( iPosition, iDuration : TTimeValue) : TEnvelopeValue",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Float(Self<V>(s)->GetValueAtPosition(c.Float(0), c.Float(1))); })
      .Method("Function GetItem( iIndex : integer) : IEnvelopePoint",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<V>(s)->GetItem(static_cast<int>(c.Int(0))), "IEnvelopePoint"); })
      .Method("Procedure RemoveByTag( iTag : string)", [](TScriptObject& s, TNativeCall& c) { Self<V>(s)->RemoveByTag(c.Text(0)); })
      .Method("Function Merge( iValue : IEnvelope; iDuration : TTimeValue) : IEnvelope",
              [](TScriptObject& s, TNativeCall& c) {
                // The merged envelope comes back as the function's value; a null result reaches
                // the script as nil.
                c.Result = ScriptObjectValue(Self<V>(s)->Merge(RequiredArg<IEnvelope>(c, 0), c.Float(1)), "IEnvelope");
              })
      .Done();
}

void AddDSPPluginsAndDevices(TScriptApiUnit& u) {
  // Has to stay first: the interfaces below name IDSPPlugin and IDSPPluginList as parents and
  // IStreamDSPPluginList as a result type, none of which is registered in this function itself.
  AddAudioSourcesAndDSPChains(u);
  u.Interface<IFileDSPPlugin>("IFileDSPPlugin", "IDSPPlugin", IFileDSPPlugin::IID.ToString())
      .Method("Procedure Preprocess( iChannel : cardinal; iProgressIndicator : IProgressIndicator)",
              [](TScriptObject& s, TNativeCall& c) {
                // The channel is converted to an unsigned 32-bit number, so values from 0 to
                // 4294967295 arrive unchanged.
                Self<IFileDSPPlugin>(s)->Preprocess(static_cast<uint32_t>(c.Int(0)), Arg<IProgressIndicator>(c, 1));
              })
      .Done();
  using FL = IFileDSPPluginList;
  // The script's GetItem runs GetFileItem in C++, which yields the entry as a file plug-in. A
  // script can thus call Preprocess on the result without a cast.
  u.Interface<FL>("IFileDSPPluginList", "IDSPPluginList", FL::IID.ToString())
      .Method("Function GetItem( iIndex : integer) : IFileDSPPlugin",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<FL>(s)->GetFileItem(static_cast<int>(c.Int(0))), "IFileDSPPlugin"); })
      .Method("Function ProcessFile( iFile : IFileData; iProgressIndicator : IProgressIndicator) : IFileData",
              [](TScriptObject& s, TNativeCall& c) {
                // Returns file data rather than changing a parameter, so a script has to go on
                // with the result; a null result arrives as nil.
                c.Result = ScriptObjectValue(Self<FL>(s)->ProcessFile(RequiredArg<IFileData>(c, 0), Arg<IProgressIndicator>(c, 1)), "IFileData");
              })
      .Done();

  using AD = IAudioDevice;
  // The methods registered here are getters, so through them a script can look at a device but not
  // rename or reorder it. The stream plug-ins are reached as a list object of their own.
  u.Interface<AD>("IAudioDevice", "IUpdateObject", AD::IID.ToString())
      .Method("Function GetDeviceClass : string", ScriptApiGet(&AD::GetDeviceClass))
      .Method("Function GetID : string", ScriptApiGet(&AD::GetID))
      .Method("Function GetDisplayName : string", ScriptApiGet(&AD::GetDisplayName))
      .Method("Function GetSummary : string", ScriptApiGet(&AD::GetSummary))
      .Method("Function GetSortOrder : integer", ScriptApiGet(&AD::GetSortOrder))
      .Method("Function GetDSPPlugins : IStreamDSPPluginList",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<AD>(s)->GetDSPPlugins(), "IStreamDSPPluginList"); })
      .Done();
}

void AddAudioRouting(TScriptApiUnit& u, script::TScriptImports& i) {
  // The record types build on one another and are declared from the inside out: the lookup result
  // before the resolve result that contains it, the node before its array, and both before the
  // pair that joins them.
  ScriptApiTypeOnce(i, "TAudioDeviceLookupResult", "record Found : boolean; Fuzzy : boolean; Device : string; DeviceCaption : string; end");
  ScriptApiTypeOnce(i, "TAudioRoutingNode",
                    "record NodeID : string; DefaultNodeID : string; DefaultDeviceID : string; ReadablePath : string; "
                    "HasRegions : boolean; Priority : integer; Sequence : integer; BlockClasses : TStringArray; end");
  ScriptApiTypeOnce(i, "TAudioRoutingNodeArray", "array of TAudioRoutingNode");
  ScriptApiTypeOnce(i, "TAudioRoutingResolveResult",
                    "record DeviceLookupResult : TAudioDeviceLookupResult; IsInherited : boolean; IsInvalid : boolean; end");
  // GetFuzzyNodes fills this pair by position, the node first and then the result of resolving it.
  ScriptApiTypeOnce(i, "TAudioRoutingNodeAndResolveResult", "record Node : TAudioRoutingNode; ResolveResult : TAudioRoutingResolveResult; end");
  ScriptApiTypeOnce(i, "TAudioRoutingNodeAndResolveResultArray", "array of TAudioRoutingNodeAndResolveResult");
  using R = IAudioRouting;
  // Nodes and lookup results cross to the script as records, not as live objects. Changes to the
  // routing go through the methods that add, delete or assign.
  u.Interface<R>("IAudioRouting", "IUpdateObject", R::IID.ToString())
      .Method("Procedure Assign( iOther : IAudioRouting)", [](TScriptObject& s, TNativeCall& c) { Self<R>(s)->Assign(RequiredArg<R>(c, 0)); })
      .Method("Procedure AddNode( iNodeID, iDefaultNodeID, iDefaultDeviceID, iReadablePath : string; iHasRegions : boolean; "
              "iPriority : integer; iBlockClasses : TStringArray)",
              [](TScriptObject& s, TNativeCall& c) {
                // The seven arguments follow the node record except for Sequence, which a script
                // can read from a node but not pass here. An empty array of block classes arrives
                // as an empty list.
                Self<R>(s)->AddNode(c.Text(0), c.Text(1), c.Text(2), c.Text(3), c.Bool(4), static_cast<int>(c.Int(5)),
                                    ScriptApiStringArray(c[6]));
              })
      .Method("Procedure DeleteNodesByPrefix( iPrefix : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<R>(s)->DeleteNodesByPrefix(c.Text(0)); })
      .Method("Function GetNodes : TAudioRoutingNodeArray",
              [](TScriptObject& s, TNativeCall& c) {
                // Keeps the order in which GetNodes yields the nodes. Without nodes the script
                // gets an empty array and not an error.
                std::vector<Value> nodes;
                for (const auto& node : Self<R>(s)->GetNodes()) nodes.push_back(ScriptApiRoutingNodeValue(node));
                c.Result = ScriptApiArray(std::move(nodes));
              })
      .Method("Function TryGetNode( const iNodeID : string; out oNode : TAudioRoutingNode) : boolean",
              [](TScriptObject& s, TNativeCall& c) {
                // The out parameter is written whether or not the node was found, so the script's
                // variable holds a complete record of eight fields either way. After a false
                // result its contents stand for no node, and a script must look at the result
                // before using them.
                TAudioRoutingNode node;
                const bool found = Self<R>(s)->TryGetNode(c.Text(0), node);
                c[1] = ScriptApiRoutingNodeValue(node);
                c.Result = Value::Bool(found);
              })
      .Method("Function GetInvalidNodeCount : integer", ScriptApiGet(&R::GetInvalidNodeCount))
      .Method("Function GetFuzzyNodeCount : integer", ScriptApiGet(&R::GetFuzzyNodeCount))
      .Method("Function GetFuzzyNodes : TAudioRoutingNodeAndResolveResultArray",
              [](TScriptObject& s, TNativeCall& c) {
                // Each entry joins a node with the outcome of resolving it, so a script can show
                // which device was matched without calling Resolve again for every node.
                std::vector<Value> nodes;
                for (const auto& n : Self<R>(s)->GetFuzzyNodes())
                  nodes.push_back(ScriptApiRecord("TAudioRoutingNodeAndResolveResult",
                                                  {ScriptApiRoutingNodeValue(n.Node), ScriptApiResolveValue(n.ResolveResult)}));
                c.Result = ScriptApiArray(std::move(nodes));
              })
      .Method("Function GetAssignment : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<R>(s)->GetAssignment(), "IStrings"); })
      .Method("Procedure SetAssignment( iValue : IStrings)",
              [](TScriptObject& s, TNativeCall& c) { Self<R>(s)->SetAssignment(RequiredArg<IStrings>(c, 0)); })
      .Method("Procedure SetSingleAssignment( iNodeID : string; iDeviceID : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<R>(s)->SetSingleAssignment(c.Text(0), c.Text(1)); })
      .Method("Function Resolve( iNodeID : string) : TAudioRoutingResolveResult",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptApiResolveValue(Self<R>(s)->Resolve(c.Text(0))); })
      .Done();
}

}  // namespace skarvel
