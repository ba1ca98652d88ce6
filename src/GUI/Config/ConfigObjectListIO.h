#pragma once
// Configuration objects to and from INI files: one section per object,
// named by the list's section prefix and the object's number from 0, holding
// the keys the object writes (with "Type", its class), so that a file can be
// read into any list of the same prefix.
#include <string>

#include "Classes/lists/ConfigObjectList.h"

namespace skarvel {

// Writes the list's objects (numbered from 0) to the file, atomically.
void ExportConfigObjects(IConfigObjectList& iObjects, const std::string& iFileName);
// Appends the objects of the file's sections prefix0, prefix1, ... (up to the
// first missing number) to the list, made by the factory from their "Type";
// returns how many.
int ImportConfigObjects(IConfigObjectList& iList, const std::string& iFileName);

}  // namespace skarvel
