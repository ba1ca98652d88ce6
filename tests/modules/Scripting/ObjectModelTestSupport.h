/*
 * Registers script functions that hand live objects to a script, so that a script can call methods
 * on the real thing behind an interface. OfferObjectModelObjects makes or looks up its objects
 * once, while it runs, and each registered function holds on to its object and gives that same one
 * at every call. FactoryClassAs helps it where the script is to get a class of the factory instead
 * of an object made by one.
 */
#pragma once
// Live objects of the object model's plumbing and of the playlist storage
// classes, offered to scripts by the script API's tests.
#include <string>

#include "Classes/core/Mutex.h"
#include "Instance/core/InstanceData.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/objects/ConfigObject.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/core/TimeValues.h"
#include "Classes/lists/ObservableList.h"
#include "Instance/actions/StandardActions.h"
#include "Instance/files/FileData.h"
#include "Instance/files/Streams.h"
#include "Playlist/FileDataStream.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/ImportSettings.h"
#include "Playlist/PlaylistImporter.h"
#include "modules/Scripting/ScriptHost.h"
#include "support/ExtImporterDoubles.h"

namespace skarvel::test {

// The first of the factory's classes under the ID that is also an I.
template <class I>
std::shared_ptr<I> FactoryClassAs(IInstanceData& iInstance, const TGUID& iGUID) {
  for (const auto& c : iInstance.GetFactory().GetClasses(iGUID))
    if (auto found = std::dynamic_pointer_cast<I>(c)) return found;
  // No match ends in null, not in an exception.
  return nullptr;
}

// Offers each object under its script name "Live<Name>".
inline void OfferObjectModelObjects(TSkarvelScript& iHost, IInstanceData& iInstance, const IFileDataPtr& iFileData) {
  // The inner lambda copies the pointer and the type name because the host calls it after this
  // function has returned; the references of the outer one are used only during the call.
  auto offer = [&](const std::string& iName, const std::string& iType, const IInterfacePtr& iObject) {
    iHost.AddFunction("function " + iName + ": " + iType + ";",
                      [iObject, iType](script::TNativeCall& c) { c.Result = ScriptObjectValue(iObject, iType); });
  };
  offer("LivePayload", "IObjectsChangeMessagePayload",
        std::make_shared<TObjectsChangeMessagePayload>(TObjectChangesArray{{7, 1}, {9, 4}}));
  offer("LivePersistent", "IPersistent", iInstance.GetFactory().CreateStrings());
  offer("LiveMutex", "IMutex", iInstance.GetFactory().CreateObject(IMutex::IID, 0));
  offer("LiveWritableData", "IWritableFileData", CreateInstanceObject<TMemoryFileData>(iInstance));
  offer("LiveStream", "IIncompleteStream", std::make_shared<TFileDataStream>(iFileData));
  offer("LiveWritableStream", "IWritableStream", std::make_shared<TSkarvelStreamAdapter>(new TMemoryStream, true));
  offer("LiveDummyAction", "IDummyAction", CreateInstanceObject<TDummyAction>(iInstance));
  // This class is listed under the ID of the items, not under an ID of its own interface, hence
  // the search by cast.
  offer("LiveFileItemClass", "IFilePlaylistItemClass", FactoryClassAs<IFilePlaylistItemClass>(iInstance, IPlaylistItem::IID));
  offer("LiveImporter", "IPlaylistImporter", iInstance.GetFactory().CreateObject(IPlaylistImporter::IID, 0));
  offer("LiveExporter", "IPlaylistExporter", iInstance.GetFactory().CreateObject(IPlaylistExporter::IID, 0));
  offer("LiveStorageClass", "IFileStorageClass", FactoryClassAs<IFileStorageClass>(iInstance, IPlaylistImporter::IID));
  offer("LiveExtImporter", "IExtPlaylistImporter", CreateInstanceObject<TTitlingExtImporter>(iInstance));
}

}  // namespace skarvel::test
