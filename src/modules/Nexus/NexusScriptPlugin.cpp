/*
 * Makes the Nexus types, interfaces and two creating functions known to scripts. Two import units
 * are registered at program start: one declares enumerations, records and constants, the other the
 * interfaces with a native function behind each callable method. Each native function takes its
 * arguments out of the call, calls the C++ object and puts the outcome back as a script value.
 * Records travel as aggregates whose elements are found by position, so the declared records and
 * the code that packs and unpacks them must agree in order. OnCompile adds the functions through
 * which a script gets hold of the settings list and a backend.
 */
#include "modules/Nexus/NexusScriptPlugin.h"

#include "platform/script/ScriptSets.h"

#include "Classes/lists/StringsInterface.h"
#include "Playlist/ImportSettings.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "modules/Nexus/NexusBackend.h"
#include "modules/Nexus/NexusDatabase.h"
#include "modules/Nexus/NexusModule.h"
#include "modules/Scripting/api/ScriptImportMethods.h"

namespace skarvel {

namespace {

using script::ImportHas;
using script::ImportMethod;
using script::TNativeCall;
using script::Value;

// Packs values into one script record or array. The elements carry no names, so the caller must
// give them in the order in which the record type declares its fields.
Value NexusScriptAggregate(std::vector<Value> iElements) {
  auto aggregate = std::make_shared<script::AggObj>();
  aggregate->v = std::move(iElements);
  Value v;
  v.k = script::VKind::Agg;
  v.p = std::move(aggregate);
  return v;
}

const std::vector<Value>& NexusScriptElements(const Value& iValue) {
  // Returned by reference for a value that is not an aggregate, so it has to outlive the call;
  // hence static.
  static const std::vector<Value> kNone;
  // The kind is tested before the cast because the pointer of another kind of value refers to
  // something else.
  auto* aggregate = iValue.k == script::VKind::Agg ? static_cast<script::AggObj*>(iValue.p.get()) : nullptr;
  return aggregate ? aggregate->v : kNone;
}

void DeclareNexusTypes(IScriptImportUnit& u) {
  auto& i = u.Imports();
  i.AddConstant("ccMusicMaster", "string", Value::Str8(ccMusicMaster));
  // Declares an enumeration and then the set over it, in this order because the set's declaration
  // names the enumeration: "TNexusOption" is followed by "TNexusOptions" as "set of TNexusOption".
  const auto enumeration = [&](const char* iName, const std::string& iDecl, const char* iSet) {
    u.TypeOnce(iName, iDecl);
    u.TypeOnce(iSet, std::string("set of ") + iName);
  };
  enumeration("TNexusStationType", script::ImportEnumDecl<TNexusStationType>(), "TNexusStationTypes");
  enumeration("TNexusFixedField", script::ImportEnumDecl<TNexusFixedField>(), "TNexusFixedFields");
  enumeration("TNexusMetadataSource", script::ImportEnumDecl<TNexusMetadataSource>(), "TNexusMetadataSources");
  enumeration("TNexusOption", script::ImportEnumDecl<TNexusOption>(), "TNexusOptions");
  u.TypeOnce("TNexusAttributeField", "record Name : string; Field : integer; end");
  u.TypeOnce("TNexusAttributeFieldArray", "array of TNexusAttributeField");
  // The field order is relied on elsewhere: the request helper in DeclareNexusInterfaces writes
  // Document as element 0 and Contents as element 1, and PerformRequest reads them back by these
  // positions.
  u.TypeOnce("TNexusRequest", "record Document : ISXMLDocument; Contents : ISXMLNode; end");
  // PerformRequest fills this record by position: document, status, contents, errors. A field
  // added or moved here needs the same change there.
  u.TypeOnce("TNexusReply", "record Document : ISXMLDocument; Status : string; Contents : ISXMLNode; Errors : array of string; end");
  // Plain integers for scripts, as the stored scripts know them.
  for (const auto& [name, value] : std::initializer_list<std::pair<const char*, int64_t>>{
           {"AllNexusFixedFields", 31}, {"ReadOnlyNexusFixedFields", 31}, {"NeverUpdateNexusFixedFields", 3}})
    i.AddConstant(name, "integer", Value::Int(value));
}

// A getter and setter of a text property.
template <class I>
void NexusScriptText(IScriptImportUnit& u, const std::string& iName, std::string (I::*iGet)(),
                     void (I::*iSet)(const std::string&)) {
  // The name is completed on both sides: "URL" declares GetURL and SetURL. The member pointers are
  // captured by value because the script calls the functions long after this helper has returned.
  u.Method("Function Get" + iName + " : string",
           ImportMethod<I>([iGet](I& o, TNativeCall& c) { c.Result = Value::Str8((o.*iGet)()); }));
  u.Method("Procedure Set" + iName + "( const iValue : string)",
           ImportMethod<I>([iSet](I& o, TNativeCall& c) { (o.*iSet)(c.Text(0)); }));
}
template <class I>
void NexusScriptSwitch(IScriptImportUnit& u, const std::string& iName, bool (I::*iGet)(), void (I::*iSet)(bool)) {
  // The same pair for a boolean property; the setter reads its only argument, number 0, as a
  // boolean.
  u.Method("Function Get" + iName + " : boolean",
           ImportMethod<I>([iGet](I& o, TNativeCall& c) { c.Result = Value::Bool((o.*iGet)()); }));
  u.Method("Procedure Set" + iName + "( iValue : boolean)",
           ImportMethod<I>([iSet](I& o, TNativeCall& c) { (o.*iSet)(c.Bool(0)); }));
}

// Declares the interfaces one after another. Method and Gap name no interface, so they belong to
// the one opened by the last Interface call, and Done closes it before the next is opened. The
// signature texts are what scripts see; the argument numbers in the native functions must follow
// them, counted from 0.
void DeclareNexusInterfaces(IScriptImportUnit& u) {
  // The two converters used throughout: value wraps an object as the script interface of the given
  // name, of gets the object back out of a script value. The native functions capture them by
  // value because they run after this function has ended.
  const auto value = u.ObjectValue();
  const auto of = u.ObjectOf();
  // Shared by both preparing methods, so that they return the same record layout, the one
  // PerformRequest expects.
  const auto request = [value](const TNexusRequest& iRequest) {
    return NexusScriptAggregate({value(iRequest.Document, "ISXMLDocument"), value(iRequest.Contents, "ISXMLNode")});
  };

  {
    using S = INexusBackendSettings;
    // The ancestor is named only when the script unit already knows it; otherwise the interface is
    // declared without one. The other interfaces with an ancestor do the same.
    u.Interface("INexusBackendSettings", u.Knows("IConfigObject") ? "IConfigObject" : "", S::IID.ToString(),
                ImportHas<S>());
    NexusScriptText<S>(u, "URL", &S::GetURL, &S::SetURL);
    NexusScriptText<S>(u, "User", &S::GetUser, &S::SetUser);
    NexusScriptText<S>(u, "Password", &S::GetPassword, &S::SetPassword);
    NexusScriptText<S>(u, "NexusUser", &S::GetNexusUser, &S::SetNexusUser);
    NexusScriptText<S>(u, "NexusPassword", &S::GetNexusPassword, &S::SetNexusPassword);
    NexusScriptText<S>(u, "AudioPath", &S::GetAudioPath, &S::SetAudioPath);
    NexusScriptText<S>(u, "CacheAudioPath", &S::GetCacheAudioPath, &S::SetCacheAudioPath);
    NexusScriptSwitch<S>(u, "AbsoluteFilenames", &S::GetAbsoluteFilenames, &S::SetAbsoluteFilenames);
    NexusScriptText<S>(u, "Alias", &S::GetAlias, &S::SetAlias);
    // The gaps below state a method's signature and the reason why it has no native function, in
    // place of leaving the method out unmentioned.
    const char* const recordReason = "the station's field mapping has no script type";
    u.Gap("Function GetCuePositionFormats : TNexusCuePositionFormats", recordReason);
    u.Gap("Procedure SetCuePositionFormats( const iValue : TNexusCuePositionFormats)", recordReason);
    u.Gap("Function GetStationConfig( iStation : TNexusStationType) : TNexusStationConfig", recordReason);
    u.Gap("Procedure SetStationConfig( iStation : TNexusStationType; const iValue : TNexusStationConfig)", recordReason);
    u.Method("Function GetFullURL : string",
             ImportMethod<S>([](S& o, TNativeCall& c) { c.Result = Value::Str8(o.GetFullURL()); }));
    u.Method("Function GetAttributeFieldID( iStation : TNexusStationType; const iFieldName : string) : integer",
             ImportMethod<S>([](S& o, TNativeCall& c) {
               // Enumeration values arrive as integers and are cast to the C++ type; argument 0 is
               // the station and argument 1 the field name.
               c.Result = Value::Int(o.GetAttributeFieldID(static_cast<TNexusStationType>(c.Int(0)), c.Text(1)));
             }));
    u.Done();
  }
  {
    using L = INexusBackendSettingsList;
    u.Interface("INexusBackendSettingsList", u.Knows("IConfigObjectList") ? "IConfigObjectList" : "",
                L::IID.ToString(), ImportHas<L>());
    // Settings objects are wrapped under "INexusBackendSettings", the name declared above, so
    // scripts can call the methods listed there on the result.
    u.Method("Function GetItem( iIndex : integer) : INexusBackendSettings",
             ImportMethod<L>([value](L& o, TNativeCall& c) {
               c.Result = value(o.GetItem(static_cast<int>(c.Int(0))), "INexusBackendSettings");
             }));
    u.Method("Function FindByURLAndStation( iURL, iStation : string) : INexusBackendSettings",
             ImportMethod<L>([value](L& o, TNativeCall& c) {
               c.Result = value(o.FindByURLAndStation(c.Text(0), c.Text(1)), "INexusBackendSettings");
             }));
    u.Done();
  }
  {
    using B = INexusBackend;
    u.Interface("INexusBackend", "", B::IID.ToString(), ImportHas<B>());
    // The two preparing methods differ in how the station is given: as an enumeration value here,
    // as the ID text in the next.
    u.Method("Function PrepareRequest( iCommand : string; iStation : TNexusStationType) : TNexusRequest",
             ImportMethod<B>([request](B& o, TNativeCall& c) {
               c.Result = request(o.PrepareRequest(c.Text(0), static_cast<TNexusStationType>(c.Int(1))));
             }));
    u.Method("Function PrepareRequestForStationID( const iCommand, iStation : string) : TNexusRequest",
             ImportMethod<B>([request](B& o, TNativeCall& c) {
               c.Result = request(o.PrepareRequestForStationID(c.Text(0), c.Text(1)));
             }));
    // Rebuilds the C++ request from the script's record, sends it and packs the reply. The request
    // shares its document with the script, so elements the script has added to the contents since
    // preparing it are sent along.
    u.Method("Function PerformRequest( iRequest : TNexusRequest; iIgnoreContents : boolean) : TNexusReply",
             ImportMethod<B>([value, of](B& o, TNativeCall& c) {
               const std::vector<Value>& fields = NexusScriptElements(c[0]);
               TNexusRequest sent;
               // Both fields must be there before they are read. A shorter record, or a value that
               // is no record at all, leaves the request empty and ends in the exception below.
               if (fields.size() >= 2) {
                 sent.Document = std::dynamic_pointer_cast<ISXMLDocument>(of(fields[0]));
                 sent.Contents = std::dynamic_pointer_cast<ISXMLNode>(of(fields[1]));
               }
               // A record the script declared but never filled has no document either; the message
               // tells the script's author which call comes first. Contents is not checked here.
               if (!sent.Document) throw Exception("The request has no document: prepare it with PrepareRequest");
               const TNexusReply reply = o.PerformRequest(sent, c.Bool(1));
               // The error texts are handed to the script as data: a reply with two errors gives
               // an array of two strings, and nothing is thrown for them here.
               std::vector<Value> errors;
               for (const std::string& error : reply.Errors) errors.push_back(Value::Str8(error));
               // The order is that of the TNexusReply record: Document, Status, Contents, Errors,
               // the last being an aggregate inside the aggregate.
               c.Result = NexusScriptAggregate({value(reply.Document, "ISXMLDocument"), Value::Str8(reply.Status),
                                                value(reply.Contents, "ISXMLNode"),
                                                NexusScriptAggregate(std::move(errors))});
             }));
    u.Done();
  }
  {
    using D = INexusDatabase;
    u.Interface("INexusDatabase", u.Knows("IDatabase") ? "IDatabase" : "", D::IID.ToString(), ImportHas<D>());
    NexusScriptText<D>(u, "NexusURL", &D::GetNexusURL, &D::SetNexusURL);
    NexusScriptText<D>(u, "NexusStation", &D::GetNexusStation, &D::SetNexusStation);
    // A single enumeration value crosses as an integer in both directions, unlike the options
    // below, which are a set.
    u.Method("Function GetMetadataSource : TNexusMetadataSource",
             ImportMethod<D>([](D& o, TNativeCall& c) { c.Result = Value::Int(o.GetMetadataSource()); }));
    u.Method("Procedure SetMetadataSource( iValue : TNexusMetadataSource)", ImportMethod<D>([](D& o, TNativeCall& c) {
               o.SetMetadataSource(static_cast<TNexusMetadataSource>(c.Int(0)));
             }));
    NexusScriptText<D>(u, "MetadataDatabase", &D::GetMetadataDatabase, &D::SetMetadataDatabase);
    NexusScriptText<D>(u, "MetadataDatabaseID", &D::GetMetadataDatabaseID, &D::SetMetadataDatabaseID);
    NexusScriptText<D>(u, "MetadataDatabaseIDRegEx", &D::GetMetadataDatabaseIDRegEx, &D::SetMetadataDatabaseIDRegEx);
    NexusScriptText<D>(u, "VersionAttribute", &D::GetVersionAttribute, &D::SetVersionAttribute);
    NexusScriptText<D>(u, "DefaultVersion", &D::GetDefaultVersion, &D::SetDefaultVersion);
    // Sets have a form of their own in scripts: SetValue converts the C++ set for the script, and
    // SetArg turns the argument back into a set of TNexusOption.
    u.Method("Function GetOptions : TNexusOptions",
             ImportMethod<D>([](D& o, TNativeCall& c) { c.Result = script::SetValue(o.GetOptions()); }));
    u.Method("Procedure SetOptions( iValue : TNexusOptions)", ImportMethod<D>([](D& o, TNativeCall& c) {
               o.SetOptions(script::SetArg<TNexusOption>(c[0]));
             }));
    u.Method("Function GetAdImportSettings : IPlaylistImportSettings", ImportMethod<D>([value](D& o, TNativeCall& c) {
               c.Result = value(o.GetAdImportSettings(), "IPlaylistImportSettings");
             }));
    NexusScriptText<D>(u, "AdvertisingLogNotePrefix", &D::GetAdvertisingLogNotePrefix, &D::SetAdvertisingLogNotePrefix);
    NexusScriptText<D>(u, "ExternalContentLogNotePrefix", &D::GetExternalContentLogNotePrefix,
                       &D::SetExternalContentLogNotePrefix);
    // As with the station configuration above, the signatures are stated with a reason and get no
    // native function.
    const char* const regionReason = "the region suffixes are edited in the settings dialog";
    u.Gap("Function GetRegionSuffixes : TNexusRegionSuffixes", regionReason);
    u.Gap("Procedure SetRegionSuffixes( const iValue : TNexusRegionSuffixes)", regionReason);
    u.Method("Function GetColors : IStrings",
             ImportMethod<D>([value](D& o, TNativeCall& c) { c.Result = value(o.GetColors(), "IStrings"); }));
    u.Method("Function GetIDOfSongList( iName : string) : string",
             ImportMethod<D>([](D& o, TNativeCall& c) { c.Result = Value::Str8(o.GetIDOfSongList(c.Text(0))); }));
    u.Method("Function GetSongList( iID : string) : IPlaylist",
             ImportMethod<D>([value](D& o, TNativeCall& c) { c.Result = value(o.GetSongList(c.Text(0)), "IPlaylist"); }));
    u.Method("Function GetSongsByCategory( iCode : string) : IPlaylist", ImportMethod<D>([value](D& o, TNativeCall& c) {
               c.Result = value(o.GetSongsByCategory(c.Text(0)), "IPlaylist");
             }));
    u.Method("Procedure UpdateUnscheduledPositions( iList : IPlaylist)", ImportMethod<D>([of](D& o, TNativeCall& c) {
               // The argument may be nil or an object of another kind; the cast then gives null,
               // and the script gets an exception before the database is called.
               auto list = std::dynamic_pointer_cast<IPlaylist>(of(c[0]));
               if (!list) throw Exception("No playlist given");
               o.UpdateUnscheduledPositions(list);
             }));
    u.Method("Procedure SyncPlaybackControl( iPlaybackControl : IPlaybackControl)",
             ImportMethod<D>([of](D& o, TNativeCall& c) {
               auto control = std::dynamic_pointer_cast<IPlaybackControl>(of(c[0]));
               if (!control) throw Exception("No playlist given");
               o.SyncPlaybackControl(control);
             }));
    u.Done();
  }
  // No class of the program implements it: scripts may name it.
  u.Interface("INexusDBConnection", u.Knows("IDBConnection") ? "IDBConnection" : "",
              "{E475B27C-3AA8-48A4-8877-1F652E6951B0}", [](const IInterfacePtr&) { return false; });
  // With no object behind the interface there is nothing to call, so the four accessors are stated
  // as gaps, functions and procedures in separate loops because their declarations begin
  // differently.
  for (const char* name : {"GetNexusURL : string", "GetNexusStation : string"})
    u.Gap(std::string("Function ") + name, "no connection of this kind exists");
  for (const char* name : {"SetNexusURL( const iValue : string)", "SetNexusStation( const iValue : string)"})
    u.Gap(std::string("Procedure ") + name, "no connection of this kind exists");
  u.Done();
  {
    using P = INexusExtPlaylistImporter;
    u.Interface("INexusExtPlaylistImporter", u.Knows("IExtPlaylistImporter") ? "IExtPlaylistImporter" : "",
                P::IID.ToString(), ImportHas<P>());
    NexusScriptText<P>(u, "BackendURL", &P::GetBackendURL, &P::SetBackendURL);
    NexusScriptText<P>(u, "BackendStation", &P::GetBackendStation, &P::SetBackendStation);
    // Read only: the importer's settings object has no setter here, while the URL and station
    // above can be both read and set.
    u.Method("Function GetBackendSettings : INexusBackendSettings", ImportMethod<P>([value](P& o, TNativeCall& c) {
               c.Result = value(o.GetBackendSettings(), "INexusBackendSettings");
             }));
    NexusScriptSwitch<P>(u, "SplitBlocks", &P::GetSplitBlocks, &P::SetSplitBlocks);
    NexusScriptText<P>(u, "SplitBlocksKeyword", &P::GetSplitBlocksKeyword, &P::SetSplitBlocksKeyword);
    NexusScriptSwitch<P>(u, "ErrorOnUnscheduled", &P::GetErrorOnUnscheduled, &P::SetErrorOnUnscheduled);
    NexusScriptSwitch<P>(u, "FilterLognotes", &P::GetFilterLognotes, &P::SetFilterLognotes);
    NexusScriptSwitch<P>(u, "FilterNoExport", &P::GetFilterNoExport, &P::SetFilterNoExport);
    u.Done();
  }
  // The ancestor is worked out once, as the four module interfaces below share it.
  const std::string module = u.Knows("IModule") ? "IModule" : "";
  u.Interface("INexusModule", module, INexusModule::IID.ToString(), ImportHas<INexusModule>());
  u.Method("Function GetBackends : INexusBackendSettingsList",
           ImportMethod<INexusModule>([value](INexusModule& o, TNativeCall& c) {
             c.Result = value(o.GetBackends(), "INexusBackendSettingsList");
           }));
  u.Done();
  // The remaining module interfaces are declared without methods: scripts can name them and test
  // an object for them, but find nothing of their own to call.
  script::ImportBareInterfaceOnce(u, "INexusSyncModule", module, INexusSyncModule::IID.ToString(),
                                  ImportHas<INexusSyncModule>());
  script::ImportBareInterfaceOnce(u, "INexusDBModule", module, INexusDBModule::IID.ToString(),
                                  ImportHas<INexusDBModule>());
  // The test always answers false, so no object passes for this interface; the name alone is there
  // for scripts that mention it.
  script::ImportBareInterfaceOnce(u, "INexusDatabaseModule", module, "{BB6CA6A1-A860-4856-BE9C-B92D89F34526}",
                                  [](const IInterfacePtr&) { return false; });
}

// Initialising this constant registers the units before any script is compiled. The types come
// first because the interface signatures use them, and && means that the second unit is registered
// only if the first call returned true.
const bool kNexusScriptUnitsRegistered =
    RegisterScriptImportUnit(kNexusTypesUnit, DeclareNexusTypes, &TNexusModule::StaticClassInfo()) &&
    RegisterScriptImportUnit(kNexusInterfacesUnit, DeclareNexusInterfaces, &TNexusModule::StaticClassInfo());

}  // namespace

// Adds the two functions that are called without an object, the way for a script to reach its
// first Nexus object. Both keep a plain pointer to the script, so they may run only while that
// script exists.
void TNexusScriptPlugin::OnCompile(IScript& iScript) {
  IScript* script = &iScript;
  iScript.AddFunction("function GetNexusBackendSettings: INexusBackendSettingsList;", [script](TNativeCall& c) {
    // Hands over the list as NexusBackends returns it, disabled connections included, whereas
    // SelectNexusBackend filters and clones.
    c.Result = script->ObjectValue(NexusBackends(script->GetInstance()), "INexusBackendSettingsList");
  });
  iScript.AddFunction("function CreateNexusBackend(const iSettings: INexusBackendSettings): INexusBackend;",
                      [script](TNativeCall& c) {
                        auto settings = std::dynamic_pointer_cast<INexusBackendSettings>(script->ObjectOf(c[0]));
                        // Nil and objects of another kind both end here, so CreateNexusBackend
                        // gets a settings object in every call.
                        if (!settings) throw Exception("No Nexus backend settings given");
                        c.Result = script->ObjectValue(
                            std::static_pointer_cast<INexusBackend>(CreateNexusBackend(script->GetInstance(), settings)),
                            "INexusBackend");
                      });
}

}  // namespace skarvel
