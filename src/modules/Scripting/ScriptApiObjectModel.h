#pragma once
// The script API's bindings of the object model's plumbing and of the
// playlist storage classes, called from the API's table in declaration order.
#include "Classes/core/Interface.h"
#include "platform/script/Engine.h"

namespace skarvel {

class TScriptApiUnit;

// IObjectsChangeMessagePayload, IPersistent and IMutex, ahead of the update object.
void AddObjectsChangePayload(TScriptApiUnit& u);
void AddPersistent(TScriptApiUnit& u);
void AddMutex(TScriptApiUnit& u);
void AddBaseConfigObject(TScriptApiUnit& u);
void AddBaseListEnumerator(TScriptApiUnit& u);
// IWritableFileData, IStream, IWritableStream, IIncompleteStream and IDummyAction.
void AddStreams(TScriptApiUnit& u);
void AddFilePlaylistItemClass(TScriptApiUnit& u);
// IFileStorage, IPlaylistStorage, the playlist exporter and importer, their classes and the outside importers.
void AddStorageInterfaces(TScriptApiUnit& u);

// Releases a lock or stream a script took and left held; false for other objects.
bool ScriptApiReleaseLock(const IInterfacePtr& iObject);

// Methods of interfaces bound elsewhere.
script::TNativeMethod ScriptApiSetSharedLock();
script::TNativeMethod ScriptApiGetImplementor();
script::TNativeMethod ScriptApiFindItemByGUID();
script::TNativeMethod ScriptApiListEnumerator();
script::TNativeMethod ScriptApiRegisterClass();

}  // namespace skarvel
