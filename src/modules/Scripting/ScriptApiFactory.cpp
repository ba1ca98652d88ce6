// The factory as scripts reach it: its classes, and its creators of lists,
// items, value trees and audio objects, those it lacks completed with the
// instance's services (file items, audio creators, file-import settings).
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/FileDataInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/LoggerInterfaces.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Instance/core/Factory.h"
#include "Instance/services/EventList.h"
#include "Instance/services/Logger.h"
#include "Instance/services/ScheduledEvent.h"
#include "Playlist/AdRegionContainerPlaylistItem.h"
#include "Playlist/FileItemCreation.h"
#include "Playlist/ItemLookup.h"
#include "Playlist/NewsContainerPlaylistItem.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/PlaylistServices.h"
#include "Playlist/SilencePlaylistItem.h"
#include "Playlist/StreamPlaylistItem.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "modules/Scripting/ScriptApiObjectModel.h"
#include "modules/Scripting/ScriptApiUnit.h"

namespace skarvel {

namespace {

// The factory's named creators hand out the item kinds under their own script names.
template <std::shared_ptr<IPlaylistItem> (IFactory::*Create)()>
script::TNativeMethod ScriptApiCreateItem(const char* iTypeName) {
  // The creator is a template argument and thus fixed at compile time, so the lambda has just the
  // type name to carry. That name is kept as a pointer and must outlive the declaration, as the
  // literals passed below do. A creator fits here when it returns exactly a shared pointer to
  // IPlaylistItem.
  return [iTypeName](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue((Self<IFactory>(s)->*Create)(), iTypeName); };
}

// The factory's creators that the instance's services complete (file items, audio, import settings).
IInstanceData& ScriptApiFactoryInstance(TScriptObject& s) {
  // IFactory itself does not give access to an instance; TFactory does. The cast yields null for
  // any other implementation of the interface.
  auto* factory = dynamic_cast<TFactory*>(Self<IFactory>(s));
  // Stops with a script error before the null pointer could be used. A foreign factory can still
  // serve the methods that go through IFactory alone.
  if (!factory) throw script::EScriptException("Exception", "This factory has no instance");
  // Handed out as a reference that the callers use within one script call and do not store.
  return factory->GetInstance();
}

// Asks for the concrete TFileItemFactory because the script methods call its creators with a
// default type or a lookup. The shared pointer keeps the creator alive while the call runs.
std::shared_ptr<TFileItemFactory> ScriptApiFileItems(TScriptObject& s) {
  // Casting an empty pointer gives an empty pointer, so the single test below covers both an
  // instance without this service and one whose service is of another class.
  auto items = std::dynamic_pointer_cast<TFileItemFactory>(ScriptApiFactoryInstance(s).GetService<IFilePlaylistItemFactory>());
  if (!items) throw script::EScriptException("Exception", "No file item creator");
  return items;
}

// The callers use the result without a test, so they depend on RequireService to deliver or to
// throw; GetService, as used above, may come back empty. The service is looked up anew at each
// call and not cached.
IFactoryImportSettingsPtr ScriptApiImportSettings(TScriptObject& s) { return ScriptApiFactoryInstance(s).RequireService<IFactoryImportSettings>(); }

// Creators for sources, sinks and analyzers come from this service and not from the factory, which
// is why the audio methods below need a factory with an instance.
std::shared_ptr<IAudioCreators> ScriptApiAudioCreators(TScriptObject& s) { return ScriptApiFactoryInstance(s).RequireService<IAudioCreators>(); }

// Shared by the audio creators, which cannot do without an item. The index counts from zero in the
// order of the script signature, and nil ends the call with a script error before a native creator
// is involved.
IPlaylistItemPtr ScriptApiItemArg(TNativeCall& c, size_t i) {
  auto item = Arg<IPlaylistItem>(c, i);
  if (!item) throw script::EScriptException("EAccessViolation", "No item given");
  return item;
}

}  // namespace

// Lets scripts look at a registered class, ask what it is called and supports, and have it create
// objects. The descriptive functions need nothing but the class; InitializeClass and
// CreateInstance also need the instance they are to work in.
void AddFactoryClass(TScriptApiUnit& u) {
  using K = IFactoryClass;
  // InitializeClass and CreateInstance take the instance by reference, and a reference cannot
  // stand for nil. The argument is therefore tested here before it is dereferenced.
  auto instance = [](TNativeCall& c) -> IInstanceData& {
    auto given = Arg<IInstanceData>(c, 0);
    if (!given) throw script::EScriptException("EAccessViolation", "No instance given");
    return *given;
  };
  // CreateInstance answers an IUnknown, since a class may create objects of any kind; a script
  // casts the result to the interface it expects.
  u.Interface<K>("IFactoryClass", "", K::IID.ToString())
      .Method("Function GetClassID : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<K>(s)->GetClassID()); })
      .Method("Function GetClassDescription : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<K>(s)->GetClassDescription()); })
      .Method("Function GetClassTypeDescription : string",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<K>(s)->GetClassTypeDescription()); })
      .Method("Function GetClassCategory : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<K>(s)->GetClassCategory()); })
      .Method("Function GetClassPriority : integer", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(Self<K>(s)->GetClassPriority()); })
      .Method("Function GetClassColor : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<K>(s)->GetClassColor()); })
      .Method("Function SupportsClassID( const iID : string) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<K>(s)->SupportsClassID(c.Text(0))); })
      .Method("Procedure InitializeClass( const iInstance : IInstanceData)",
              [instance](TScriptObject& s, TNativeCall& c) { Self<K>(s)->InitializeClass(instance(c)); })
      .Method("Function CreateInstance( const iInstance : IInstanceData) : IUnknown",
              [instance](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<K>(s)->CreateInstance(instance(c)), "IUnknown"); })
      .Done();
}

// The bodies draw on three sources: IFactory itself, free functions that are given the factory's
// instance, and services looked up in that instance. A method from the last two groups fails with
// a script error on a factory that is not a TFactory. When adding a method, choose its source by
// where the native creator lives.
void AddFactory(TScriptApiUnit& u) {
  using F = IFactory;
  // Scripts see one interface with the factory's own ID, whichever source a method's answer comes
  // from.
  u.Interface<F>("IFactory", "", F::IID.ToString())
      .Method("Function CreatePlaylist : IPlaylist",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<F>(s)->CreatePlaylist(), "IPlaylist"); })
      .Method("Function CreateTemporaryPlaylist : IPlaylist",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<F>(s)->CreateTemporaryPlaylist(), "IPlaylist"); })
      .Method("Function CreateMultiPlaylist : IMultiPlaylist",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<F>(s)->CreateMultiPlaylist(), "IMultiPlaylist"); })
      .Method("Function CreateActionList : IActionList",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<F>(s)->CreateActionList(), "IActionList"); })
      .Method("Function CreateEventList : IEventList",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(CreateEventList(ScriptApiFactoryInstance(s)), "IEventList"); })
      .Method("Function CreateStrings : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<F>(s)->CreateStrings(), "IStrings"); })
      .Method("Function CreateLoggingTicketList : ILoggingTicketList",
              [](TScriptObject& s, TNativeCall& c) {
                // Built directly in the instance, as CreateEventList is above, because IFactory is
                // not asked for this list.
                c.Result = ScriptObjectValue(CreateInstanceObject<TLoggingTicketList>(ScriptApiFactoryInstance(s)), "ILoggingTicketList");
              })
      .Method("Function CreateFilePlaylistItem( const iFilename : string; const iTasks : TFileImportTasks) : IFilePlaylistItem",
              [](TScriptObject& s, TNativeCall& c) {
                // The file name goes through ScriptApiPath, and the tasks are taken as the raw
                // value c[1], since a set is neither text nor number and SetArg has to convert it.
                c.Result = ScriptObjectValue(ScriptApiFileItems(s)->CreateFilePlaylistItem(ScriptApiPath(c, 0), script::SetArg<TFileImportTask>(c[1])),
                                             "IFilePlaylistItem");
              })
      .Method("Function CreateFilePlaylistItemWithDefaultType( const iFilename : string; const iTasks : TFileImportTasks; const "
              "iDefaultItemType : TPlaylistItemType) : IFilePlaylistItem",
              [](TScriptObject& s, TNativeCall& c) {
                // The default type is the third argument and arrives as an ordinal, so the
                // script's item types must be in the native order.
                c.Result = ScriptObjectValue(ScriptApiFileItems(s)->CreateFilePlaylistItemWithDefaultType(
                                                 ScriptApiPath(c, 0), script::SetArg<TFileImportTask>(c[1]), static_cast<TPlaylistItemType>(c.Int(2))),
                                             "IFilePlaylistItem");
              })
      .Method("Function CreatePlaylistItemFromFile( const iFilename : string; const iTasks : TFileImportTasks; iLookup : IItemLookup) : "
              "IPlaylistItem",
              [](TScriptObject& s, TNativeCall& c) {
                // The lookup is optional: nil reaches the creator as an empty pointer. The result
                // is declared as the general IPlaylistItem, not as a file item as in the two
                // methods above.
                c.Result = ScriptObjectValue(ScriptApiFileItems(s)->CreatePlaylistItemFromFileEx(ScriptApiPath(c, 0), script::SetArg<TFileImportTask>(c[1]),
                                                                                                 Arg<IItemLookup>(c, 2)),
                                             "IPlaylistItem");
              })
      .Method("Function CreatePlaylistItemFromFileWithDefaultType( const iFilename : string; const iTasks : TFileImportTasks; const "
              "iDefaultItemType : TPlaylistItemType; iLookup : IItemLookup) : IPlaylistItem",
              [](TScriptObject& s, TNativeCall& c) {
                // With the default type at index 2 the lookup moves to index 3; in the method
                // without a default type it is at index 2.
                c.Result = ScriptObjectValue(
                    ScriptApiFileItems(s)->CreatePlaylistItemFromFileWithDefaultType(ScriptApiPath(c, 0), script::SetArg<TFileImportTask>(c[1]),
                                                                                       static_cast<TPlaylistItemType>(c.Int(2)), Arg<IItemLookup>(c, 3)),
                    "IPlaylistItem");
              })
      .Method("Function CreatePlaylistItemFromXML( iNode : ISXMLNode) : IPlaylistItem",
              [](TScriptObject& s, TNativeCall& c) {
                // The node is fetched and tested first, so a nil node is reported as such even
                // when the factory has no instance.
                auto node = Arg<ISXMLNode>(c, 0);
                if (!node) throw script::EScriptException("EAccessViolation", "No XML node given");
                c.Result = ScriptObjectValue(CreatePlaylistItemFromXML(ScriptApiFactoryInstance(s), node), "IPlaylistItem");
              })
      .Method("Function CreatePlaylistItemFromXMLString( iXML : string) : IPlaylistItem",
              [](TScriptObject& s, TNativeCall& c) {
                // The text is passed on as it comes, without a test for an empty string, so what
                // counts as valid XML is left to the function that reads it.
                c.Result = ScriptObjectValue(CreatePlaylistItemFromXMLString(ScriptApiFactoryInstance(s), c.Text(0)), "IPlaylistItem");
              })
      .Method("Function CreatePlaylistItemFromPersistentObject( iValue : IPersistentObject) : IPlaylistItem",
              [](TScriptObject& s, TNativeCall& c) {
                // The stored form of an item is an object in the program's value tree. Any
                // IPersistentObject is accepted here, and whether it describes an item is found
                // out by the creating function.
                auto value = Arg<IPersistentObject>(c, 0);
                if (!value) throw script::EScriptException("EAccessViolation", "No object given");
                // The script's name for this is CreatePlaylistItemFromPersistentObject, the native
                // one speaks of a stored object; both mean the value tested above.
                c.Result = ScriptObjectValue(CreatePlaylistItemFromStoredObject(ScriptApiFactoryInstance(s), value), "IPlaylistItem");
              })
      .Method("Function CreateBreakPlaylistItem : IBreakPlaylistItem",
              ScriptApiCreateItem<&F::CreateBreakPlaylistItem>("IBreakPlaylistItem"))
      .Method("Function CreateCommandPlaylistItem : ICommandPlaylistItem",
              ScriptApiCreateItem<&F::CreateCommandPlaylistItem>("ICommandPlaylistItem"))
      .Method("Function CreateContainerPlaylistItem : IContainerPlaylistItem",
              [](TScriptObject& s, TNativeCall& c) {
                // Does by a direct call what ScriptApiCreateItem does for its neighbours. A direct
                // call also accepts a creator whose return type is not exactly a shared pointer to
                // IPlaylistItem.
                c.Result = ScriptObjectValue(Self<F>(s)->CreateContainerPlaylistItem(), "IContainerPlaylistItem");
              })
      .Method("Function CreateRegionContainerPlaylistItem : IRegionContainerPlaylistItem",
              ScriptApiCreateItem<&F::CreateRegionContainerPlaylistItem>("IRegionContainerPlaylistItem"))
      .Method("Function CreateAdContainerPlaylistItem : IAdContainerPlaylistItem",
              ScriptApiCreateItem<&F::CreateAdContainerPlaylistItem>("IAdContainerPlaylistItem"))
      .Method("Function CreateAdRegionContainerPlaylistItem : IAdRegionContainerPlaylistItem",
              ScriptApiCreateItem<&F::CreateAdRegionContainerPlaylistItem>("IAdRegionContainerPlaylistItem"))
      .Method("Function CreateNewsContainerPlaylistItem : INewsContainerPlaylistItem",
              ScriptApiCreateItem<&F::CreateNewsContainerPlaylistItem>("INewsContainerPlaylistItem"))
      .Method("Function CreateDummyPlaylistItem : IDummyPlaylistItem",
              ScriptApiCreateItem<&F::CreateDummyPlaylistItem>("IDummyPlaylistItem"))
      .Method("Function CreateSilencePlaylistItem : ISilencePlaylistItem",
              ScriptApiCreateItem<&F::CreateSilencePlaylistItem>("ISilencePlaylistItem"))
      .Method("Function CreateStreamPlaylistItem : IStreamPlaylistItem",
              ScriptApiCreateItem<&F::CreateStreamPlaylistItem>("IStreamPlaylistItem"))
      .Method("Function CreatePlaylistFromFile( const iFilename : string) : IPlaylist",
              [](TScriptObject& s, TNativeCall& c) {
                // Put together from two steps, an empty playlist and then the loading of the file
                // into it.
                auto list = Self<F>(s)->CreatePlaylist();
                // If loading throws, the result is not set and the half-filled list is released
                // with the local variable, so a script gets either a loaded playlist or the error.
                list->LoadFromFile(ScriptApiPath(c, 0));
                c.Result = ScriptObjectValue(list, "IPlaylist");
              })
      .Method("Function CreateHookContainer( iItems : IPlaylist) : IHookContainerPlaylistItem",
              [](TScriptObject& s, TNativeCall& c) {
                // The playlist is read with Arg and not tested, so nil is passed to the creating
                // function. The item of CreateMetadataHandler below is refused when it is nil.
                c.Result = ScriptObjectValue(CreateHookContainer(ScriptApiFactoryInstance(s), Arg<IPlaylist>(c, 0)), "IHookContainerPlaylistItem");
              })
      .Method("Function CreateMetadataHandler( iItem : IFilePlaylistItem) : IMetadataHandler",
              [](TScriptObject& s, TNativeCall& c) {
                // Scripts are told to pass an IFilePlaylistItem, but the argument is taken as the
                // general IPlaylistItem, in which form it is handed on to the service.
                auto item = Arg<IPlaylistItem>(c, 0);
                if (!item) throw script::EScriptException("EAccessViolation", "No item given");
                // The metadata handler comes from the audio source factory, a different service
                // from the one behind the audio creators further down. It is looked up after the
                // item was tested, so a missing item is reported first.
                c.Result = ScriptObjectValue(ScriptApiFactoryInstance(s).RequireService<IAudioSourceFactory>()->CreateMetadataHandler(item),
                                             "IMetadataHandler");
              })
      .Method("Function CreateEventListItem : IEventListItem",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(CreateEventListItem(ScriptApiFactoryInstance(s)), "IEventListItem"); })
      .Method("Function CreatePersistentNull : IPersistentNull",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<F>(s)->CreatePersistentNull(), "IPersistentNull"); })
      .Method("Function CreatePersistentNumber( iValue : double) : IPersistentNumber",
              [](TScriptObject& s, TNativeCall& c) {
                // There is one kind of number in the value tree as scripts create it, a double.
                // Whole numbers stay exact up to 9007199254740992, which is 2 to the power of 53;
                // larger identifiers are better kept as strings.
                c.Result = ScriptObjectValue(Self<F>(s)->CreatePersistentNumber(c.Float(0)), "IPersistentNumber");
              })
      .Method("Function CreatePersistentString( const iValue : string) : IPersistentString",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<F>(s)->CreatePersistentString(c.Text(0)), "IPersistentString");
              })
      .Method("Function CreatePersistentBoolean( iValue : boolean) : IPersistentBoolean",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<F>(s)->CreatePersistentBoolean(c.Bool(0)), "IPersistentBoolean");
              })
      .Method("Function CreatePersistentObject : IPersistentObject",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<F>(s)->CreatePersistentObject(), "IPersistentObject"); })
      .Method("Function CreatePersistentArray : IPersistentArray",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<F>(s)->CreatePersistentArray(), "IPersistentArray"); })
      .Method("Function GetClasses( iGUID : TGUID) : IInterfaceList",
              [](TScriptObject& s, TNativeCall& c) {
                // The script's list holds plain interfaces, so the classes are gathered under the
                // common base pointer.
                std::vector<IInterfacePtr> classes;
                // The GUID comes as text and is converted once, before the loop. The classes keep
                // the factory's order, and an ID without classes gives an empty list.
                for (const auto& type : Self<F>(s)->GetClasses(ScriptApiGuid(c.Text(0)))) classes.push_back(type);
                // The vector is moved into the list because it is not needed afterwards.
                c.Result = ScriptApiInterfaceListValue(std::move(classes));
              })
      .Method("Function CreateObject( iGUID : TGUID; iIndex : integer) : IUnknown",
              [](TScriptObject& s, TNativeCall& c) {
                // The GUID says which kind of object is wanted and the index which of its classes
                // creates it. The answer is a plain IUnknown that the script casts to the kind it
                // asked for.
                c.Result = ScriptObjectValue(Self<F>(s)->CreateObject(ScriptApiGuid(c.Text(0)), static_cast<int>(c.Int(1))), "IUnknown");
              })
      .Method("Function CreateObjectByClassID( iGUID : TGUID; iClassID : string) : IInterface",
              [](TScriptObject& s, TNativeCall& c) {
                // The signature says IInterface and the value is labelled IUnknown; in Delphi
                // these are two names for one type. The class is chosen by its ID here, which does
                // not depend on the order of registration as an index may.
                c.Result = ScriptObjectValue(Self<F>(s)->CreateObjectByClassID(ScriptApiGuid(c.Text(0)), c.Text(1)), "IUnknown");
              })
      .Method("Function TryCreateObject( iGUID : TGUID; iIndex : integer) : IInterface",
              [](TScriptObject& s, TNativeCall& c) {
                // Differs from CreateObject in the factory member it calls and in nothing else, so
                // it is the factory that decides how a failed attempt ends. An empty result is
                // passed on without a test.
                c.Result = ScriptObjectValue(Self<F>(s)->TryCreateObject(ScriptApiGuid(c.Text(0)), static_cast<int>(c.Int(1))), "IUnknown");
              })
      .Method("Function CreateXMLDocument : ISXMLDocument",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<F>(s)->CreateXMLDocument(), "ISXMLDocument"); })
      .Method("Function CreateXMLDocumentFromString( iString : string) : ISXMLDocument",
              [](TScriptObject& s, TNativeCall& c) {
                c.Result = ScriptObjectValue(Self<F>(s)->CreateXMLDocumentFromString(c.Text(0)), "ISXMLDocument");
              })
      .Method("Procedure RegisterClass( iGUID : TGUID; iClass : IFactoryClass; iPriority : integer)", ScriptApiRegisterClass())
      .Method("Function GetFileImportOptions : TFileImportOptions", [](TScriptObject& s, TNativeCall& c) { c.Result = script::SetValue(ScriptApiImportSettings(s)->GetFileImportOptions()); })
      .Method("Procedure SetFileImportOptions( iValue : TFileImportOptions)", [](TScriptObject& s, TNativeCall& c) { ScriptApiImportSettings(s)->SetFileImportOptions(script::SetArg<TFileImportOption>(c[0])); })
      .Method("Function GetDefaultImportTasks : TFileImportTasks", [](TScriptObject& s, TNativeCall& c) { c.Result = script::SetValue(ScriptApiImportSettings(s)->GetDefaultImportTasks()); })
      .Method("Procedure SetDefaultImportTasks( iValue : TFileImportTasks)", [](TScriptObject& s, TNativeCall& c) { ScriptApiImportSettings(s)->SetDefaultImportTasks(script::SetArg<TFileImportTask>(c[0])); })
      .Method("Function GetDefaultItemType : TPlaylistItemType", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(ScriptApiImportSettings(s)->GetDefaultItemType()); })
      .Method("Procedure SetDefaultItemType( iValue : TPlaylistItemType)", [](TScriptObject& s, TNativeCall& c) { ScriptApiImportSettings(s)->SetDefaultItemType(static_cast<TPlaylistItemType>(c.Int(0))); })
      .Method("Function GetDefaultTrackCueDataItemType : TPlaylistItemType", [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Int(ScriptApiImportSettings(s)->GetDefaultTrackCueDataItemType()); })
      .Method("Procedure SetDefaultTrackCueDataItemType( iValue : TPlaylistItemType)", [](TScriptObject& s, TNativeCall& c) { ScriptApiImportSettings(s)->SetDefaultTrackCueDataItemType(static_cast<TPlaylistItemType>(c.Int(0))); })
      .Method("Function GetSMDFolder : string", [](TScriptObject& s, TNativeCall& c) { c.Result = Str(Self<F>(s)->GetSMDFolder()); })
      .Method("Procedure SetSMDFolder( const iValue : string)", [](TScriptObject& s, TNativeCall& c) { Self<F>(s)->SetSMDFolder(c.Text(0)); })
      .Method("Procedure RegisterAudioFileExtension( iExtension : string)",
              [](TScriptObject& s, TNativeCall& c) { Self<F>(s)->RegisterAudioFileExtension(c.Text(0)); })
      .Method("Function GetAudioFileExtensions : IStrings",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(Self<F>(s)->GetAudioFileExtensions(), "IStrings"); })
      .Method("Function IsAudioFile( const iFilename : string) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<F>(s)->IsAudioFile(c.Text(0))); })
      .Method("Function IsPlaylistFile( const iFilename : string) : boolean",
              [](TScriptObject& s, TNativeCall& c) { c.Result = Value::Bool(Self<F>(s)->IsPlaylistFile(c.Text(0))); })
      .Method("Function CreateStreamData( iURL : string; iPreferredSamplerate : integer) : IStreamData",
              [](TScriptObject& s, TNativeCall& c) {
                // The address is read as plain text and not through ScriptApiPath, as a stream's
                // URL is not a file path.
                c.Result = ScriptObjectValue(ScriptApiAudioCreators(s)->CreateStreamData(c.Text(0), static_cast<int>(c.Int(1))), "IStreamData");
              })
      .Method("Function CreateFileAudioSource( iItem : IPlaylistItem; iURL : string) : IAudioSource",
              [](TScriptObject& s, TNativeCall& c) {
                // Although the parameter is called iURL, it is treated as a file path here. The
                // audio creators are fetched before the arguments are read, so a factory without
                // an instance is reported ahead of a missing item.
                c.Result = ScriptObjectValue(ScriptApiAudioCreators(s)->CreateFileAudioSource(ScriptApiItemArg(c, 0), ScriptApiPath(c, 1)), "IAudioSource");
              })
      .Method("Function CreateFileDataAudioSource( iItem : IPlaylistItem; iData : IFileData) : IAudioSource",
              [](TScriptObject& s, TNativeCall& c) {
                // The data is tested in this body, while the item is tested inside
                // ScriptApiItemArg. With both missing, the script hears about the file data first.
                auto data = Arg<IFileData>(c, 1);
                if (!data) throw script::EScriptException("EAccessViolation", "No file data given");
                c.Result = ScriptObjectValue(ScriptApiAudioCreators(s)->CreateFileDataAudioSource(ScriptApiItemArg(c, 0), data), "IAudioSource");
              })
      .Method("Function CreateNetworkStreamAudioSource( iItem : IPlaylistItem; iURL : string; iDelay : TTimeValue; iFadeIn : TTimeValue; "
              "iTimeout : integer; iSilenceDetection : TTimeValue) : IAudioSource",
              [](TScriptObject& s, TNativeCall& c) {
                // Delay and fade-in are at indexes 2 and 3, the timeout at 4 and the silence
                // detection at 5. The three times are floating-point and the timeout is an
                // integer; two swapped times would still compile, so the order has to be checked
                // against the signature.
                c.Result = ScriptObjectValue(ScriptApiAudioCreators(s)->CreateNetworkStreamAudioSource(ScriptApiItemArg(c, 0), c.Text(1), c.Float(2),
                                                                                                       c.Float(3), static_cast<int>(c.Int(4)), c.Float(5)),
                                             "IAudioSource");
              })
      .Method("Function CreateRecordDeviceAudioSource( iItem : IPlaylistItem; iDevice : IRecordDevice; iDelay : TTimeValue; iFadeIn : "
              "TTimeValue; iTimeout : integer; iSilenceDetection : TTimeValue) : IAudioSource",
              [](TScriptObject& s, TNativeCall& c) {
                // The device stands where the network source has its URL, and the four values
                // behind it keep their places, so the two methods are best changed together.
                auto device = Arg<IRecordDevice>(c, 1);
                if (!device) throw script::EScriptException("EAccessViolation", "No record device given");
                // The times are passed on as given, without a range check, so the limits that
                // apply are those of the native creator.
                c.Result = ScriptObjectValue(ScriptApiAudioCreators(s)->CreateRecordDeviceAudioSource(ScriptApiItemArg(c, 0), device, c.Float(2),
                                                                                                      c.Float(3), static_cast<int>(c.Int(4)), c.Float(5)),
                                             "IAudioSource");
              })
      .Method("Function CreateMultiAudioSource( iItem : IPlaylistItem; iItems : IMultiPlaylist; iRegions : TSetOfByte; iPurpose : "
              "TAudioPurpose; iFailsafe : boolean) : IMultiAudioSource",
              [](TScriptObject& s, TNativeCall& c) {
                // Takes a multi-playlist and not a single one, and refuses nil: the source has
                // nothing to play from without it.
                auto items = Arg<IMultiPlaylist>(c, 1);
                if (!items) throw script::EScriptException("EAccessViolation", "No playlist given");
                // The regions are a set of plain byte numbers and go through OrdinalSetArg, where
                // the import tasks above use SetArg with their enumeration. The purpose is cast
                // from its ordinal, and the failsafe flag comes last, at index 4.
                c.Result = ScriptObjectValue(ScriptApiAudioCreators(s)->CreateMultiAudioSource(ScriptApiItemArg(c, 0), items, script::OrdinalSetArg(c[2]),
                                                                                               static_cast<TAudioPurpose>(c.Int(3)), c.Bool(4)),
                                             "IMultiAudioSource");
              })
      .Method("Function CreatePlaybackSink( const iRoutingID : string) : IAudioSink",
              [](TScriptObject& s, TNativeCall& c) { c.Result = ScriptObjectValue(ScriptApiAudioCreators(s)->CreatePlaybackSink(c.Text(0)), "IAudioSink"); })
      .Method("Function CreatePeakAnalyzer( iItem : IPlaylistItem) : IPeakAnalyzer",
              [](TScriptObject& s, TNativeCall& c) {
                // The analyzer is bound to the item it is created for, so nil is refused by
                // ScriptApiItemArg before the service is asked to create one.
                c.Result = ScriptObjectValue(ScriptApiAudioCreators(s)->CreatePeakAnalyzer(ScriptApiItemArg(c, 0)), "IPeakAnalyzer");
              })
      .Done();
}

}  // namespace skarvel
