#pragma once
// The version record of a stored hour playlist: the server hands out a new
// version at each save and refuses a save over a version the client did not
// read (unless forced). Empty fields and a zero time are not written.
#include <string>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/objects/PersistentStorageInterface.h"

namespace skarvel {

// Not TPlaylistVersionInfo: the playout module has a class of that name, and
// programs that link both must not see two definitions of one name.
struct TDBPlaylistVersionInfo {
  std::string Version, EditUser, EditComputer;
  TDateTime EditTime = 0;

  IPersistentObjectPtr Save() const {
    auto object = CreatePersistentObject();
    object->SetStringDef("Version", Version, "")
        ->SetStringDef("EditUser", EditUser, "")
        ->SetStringDef("EditComputer", EditComputer, "")
        ->SetStringDef("EditTime", DateTimeToISO8601(EditTime, true, false), "");
    return object;
  }
  void Load(const IPersistentObjectPtr& iObject) {
    Version = iObject->FindString("Version", "");
    EditUser = iObject->FindString("EditUser", "");
    EditComputer = iObject->FindString("EditComputer", "");
    EditTime = ISO8601ToDateTime(iObject->FindString("EditTime", ""), 0);
  }
};

}  // namespace skarvel
