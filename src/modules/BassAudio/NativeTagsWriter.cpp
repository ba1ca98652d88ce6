#include "modules/BassAudio/NativeTagsWriter.h"

#include <taglib/fileref.h>
#include <taglib/tbytevectorstream.h>

#include <fstream>
#include <sstream>

#include "Classes/core/Exceptions.h"
#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

// The file's bytes under the file's name, by whose extension TagLib picks
// the container.
class TNamedTagBytes : public TagLib::ByteVectorStream {
public:
  TNamedTagBytes(const std::string& iName, const TagLib::ByteVector& iData)
      : TagLib::ByteVectorStream(iData), fName(iName) {}
  TagLib::FileName name() const override { return fName.c_str(); }

private:
  std::string fName;
};

}  // namespace

void WriteFileTagsAtomically(const std::string& iFilename, const std::function<bool(TagLib::File&)>& iEdit) {
  auto fail = [&](const std::string& iWhy) {
    throw EFileError("Cannot write the tags of \"" + iFilename + "\": " + iWhy);
  };
  // TagLib edits a copy in memory: its own file writes do not report
  // failures, so only our checked write of the finished copy touches the disk.
  std::ifstream in(iFilename, std::ios::binary);
  if (!in) fail("cannot open the file");
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) fail("cannot read the file");
  const std::string original = bytes.str();
  TNamedTagBytes stream(iFilename, TagLib::ByteVector(original.data(), static_cast<unsigned int>(original.size())));
  {
    TagLib::FileRef file(&stream, false);
    if (file.isNull() || !file.file()->isValid()) fail("not an audio file with tags");
    if (!iEdit(*file.file())) fail("saving failed");
  }
  const TagLib::ByteVector* result = stream.data();
  SaveBytesToFileAtomic(iFilename, std::string(result->data(), result->size()));
}

}  // namespace skarvel
