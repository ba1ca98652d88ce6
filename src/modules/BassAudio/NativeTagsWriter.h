#pragma once
// Tag changes written the safe way: TagLib edits a copy of the file in
// memory, the copy is written beside the file and replaces it only once it
// was written whole. A write that fails on the way leaves the file as it was.
// The copy costs memory of twice the file's size for the time of the write.
#include <functional>
#include <string>

namespace TagLib {
class File;
}

namespace skarvel {

// iEdit changes the tags of the opened copy and saves it (the container's
// own save, with the options it needs); false from it is a failed save.
// EFileError when the file cannot be read as audio, saved or put in place;
// the original then stays untouched.
void WriteFileTagsAtomically(const std::string& iFilename, const std::function<bool(TagLib::File&)>& iEdit);

}  // namespace skarvel
