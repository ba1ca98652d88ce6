#include "modules/BassAudio/NativeTagsWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <taglib/fileref.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "Classes/text/PathTools.h"

namespace skarvel {

namespace {

// The temporary copy and its clean-up on every way out but the rename.
class TTagWriteCopy {
public:
  explicit TTagWriteCopy(const std::string& iFilename) : fTarget(iFilename) {
    // The copy keeps the extension, by which TagLib chooses the container.
    const std::string ext = ExtractFileExtAnySeparator(iFilename);
    fPath = iFilename + ".XXXXXX" + ext;
    const int fd = mkstemps(fPath.data(), static_cast<int>(ext.size()));
    if (fd < 0) Fail("cannot create a temporary copy: " + std::string(std::strerror(errno)));
    fCreated = true;
    try {
      CopyInto(fd);
    } catch (...) {
      unlink(fPath.c_str());  // the destructor does not run for a copy never finished
      throw;
    }
  }
  ~TTagWriteCopy() {
    if (fCreated) unlink(fPath.c_str());
  }
  TTagWriteCopy(const TTagWriteCopy&) = delete;
  TTagWriteCopy& operator=(const TTagWriteCopy&) = delete;

  const std::string& Path() const { return fPath; }

  void PutInPlace() {
    if (rename(fPath.c_str(), fTarget.c_str()) != 0) Fail(std::strerror(errno));
    fCreated = false;
  }

  [[noreturn]] void Fail(const std::string& iWhy) const {
    throw EFileError("Cannot write the tags of \"" + fTarget + "\": " + iWhy);
  }

private:
  void CopyInto(int iFd) {
    const int source = open(fTarget.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
      const int error = errno;
      close(iFd);
      Fail(std::strerror(error));
    }
    struct stat info {};
    if (fstat(source, &info) == 0) fchmod(iFd, info.st_mode & 07777);
    std::vector<char> buffer(1 << 16);
    std::string failure;
    for (;;) {
      const ssize_t got = read(source, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        failure = std::strerror(errno);
        break;
      }
      if (got == 0) break;
      ssize_t done = 0;
      while (done < got) {
        const ssize_t n = write(iFd, buffer.data() + done, static_cast<size_t>(got - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          failure = n < 0 ? std::strerror(errno) : "nothing written";
          break;
        }
        done += n;
      }
      if (!failure.empty()) break;
    }
    close(source);
    if (failure.empty() && fsync(iFd) != 0) failure = std::strerror(errno);
    if (close(iFd) != 0 && failure.empty()) failure = std::strerror(errno);
    if (!failure.empty()) Fail("cannot copy the file: " + failure);
  }

  std::string fTarget;
  std::string fPath;
  bool fCreated = false;
};

void SyncTagCopy(const TTagWriteCopy& iCopy) {
  const int fd = open(iCopy.Path().c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  if (!synced) iCopy.Fail("cannot flush the copy");
}

}  // namespace

void WriteFileTagsAtomically(const std::string& iFilename, const std::function<bool(TagLib::File&)>& iEdit) {
  TTagWriteCopy copy(iFilename);
  {
    TagLib::FileRef file(copy.Path().c_str());
    if (file.isNull() || !file.file()->isValid()) copy.Fail("not an audio file with tags");
    if (!iEdit(*file.file())) copy.Fail("saving failed");
  }
  // TagLib does not report every failed write: the copy must read back whole.
  {
    TagLib::FileRef check(copy.Path().c_str());
    if (check.isNull() || !check.file()->isValid()) copy.Fail("the written copy does not read back");
  }
  SyncTagCopy(copy);
  copy.PutInPlace();
}

}  // namespace skarvel
