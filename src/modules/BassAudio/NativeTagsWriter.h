#pragma once
// Tag changes written the safe way: TagLib edits a copy beside the file, and
// only a copy that was written whole replaces the file. A write that fails on
// the way leaves the file as it was.
#include <functional>
#include <string>

namespace TagLib {
class File;
}

namespace skarvel {

// iEdit changes the tags of the opened copy and saves it (the container's
// own save, with the options it needs); false from it is a failed save.
// EFileError when the file cannot be opened as audio, copied, saved or
// put in place; the original then stays untouched.
void WriteFileTagsAtomically(const std::string& iFilename, const std::function<bool(TagLib::File&)>& iEdit);

}  // namespace skarvel
