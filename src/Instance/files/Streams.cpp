/*
 * Moves bytes to and from memory or a POSIX file descriptor behind one stream interface. The
 * delicate part is opening a file: the constructor opens the descriptor, asks whether another
 * opening denies writing, takes its own shared lock if wanted, and only then empties a file being
 * created. These locks are advisory, so they bind only openers that check for them as this
 * constructor does. Reads, writes and seeks share one position per stream. File failures reach the
 * caller as EFileError with the system's reason.
 */
#include "Instance/files/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Classes/core/Exceptions.h"

namespace skarvel {

namespace {

// The error number is handed in because closing the handle may overwrite errno before the message
// is built.
[[noreturn]] void RaiseFileError(const std::string& iWhat, const std::string& iFilename, int iErrno) {
  throw EFileError(iWhat + " \"" + iFilename + "\". " + std::strerror(iErrno));
}

// A whole-file lock on the open file description, so that each opening of
// the file has its own.
bool TakeSharedLock(int iHandle) {
  // Zeroed start and length cover the file from its first byte to its end, however far it grows;
  // the OFD commands also require l_pid to be 0.
  struct flock lock{};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(iHandle, F_OFD_SETLK, &lock) == 0;
}

// Only asks whether a write lock could be placed and takes none: the kernel sets l_type to F_UNLCK
// when nothing conflicts, so even another opening's shared lock counts as a denial. A query that
// fails counts as not denied.
bool WriteDenied(int iHandle) {
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(iHandle, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

}  // namespace

// Finds the size by moving to the end, so the old position has to be put back before returning.
int64_t TStream::GetSize() {
  const int64_t position = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

int64_t TMemoryStream::Read(void* iBuffer, int64_t iCount) {
  // Negative when a seek went past the end; the clamp below then turns the read into 0 bytes.
  const int64_t available = GetSize() - fPosition;
  const int64_t n = std::max<int64_t>(0, std::min(iCount, available));
  if (n > 0) std::memcpy(iBuffer, fData.data() + fPosition, static_cast<size_t>(n));
  fPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* iBuffer, int64_t iCount) {
  if (iCount <= 0) return 0;
  // Writing past the end fills the gap with zeros: with 4 bytes stored and position 6, writing 2
  // bytes gives size 8, and bytes 4 and 5 are 0.
  const auto end = static_cast<size_t>(fPosition + iCount);
  if (end > fData.size()) fData.resize(end);
  std::memcpy(fData.data() + fPosition, iBuffer, static_cast<size_t>(iCount));
  fPosition += iCount;
  return iCount;
}

int64_t TMemoryStream::Seek(int64_t iOffset, TSeekOrigin iOrigin) {
  const int64_t base = iOrigin == soBeginning ? 0 : iOrigin == soCurrent ? fPosition : GetSize();
  fPosition = std::max<int64_t>(0, base + iOffset);
  return fPosition;
}

TFileStream::TFileStream(const std::string& iFilename, TFileOpenMode iMode, TFileShareMode iShare)
    : fFilename(iFilename) {
  // Read without waiting: a named pipe under a file's name would hold its
  // reader in the open (and every read after it) until somebody writes to it.
  const int flags = (iMode == fomRead ? O_RDONLY | O_NONBLOCK : O_RDWR) | (iMode == fomCreate ? O_CREAT : 0) | O_CLOEXEC;
  fHandle = ::open(iFilename.c_str(), flags, 0644);
  if (fHandle < 0) RaiseFileError(iMode == fomCreate ? "Cannot create file" : "Cannot open file", iFilename, errno);
  if (iMode == fomRead) {
    struct stat info {};
    const bool pipe = ::fstat(fHandle, &info) == 0 && S_ISFIFO(info.st_mode);
    if (pipe || ::fcntl(fHandle, F_SETFL, ::fcntl(fHandle, F_GETFL) & ~O_NONBLOCK) != 0) {
      const int error = pipe ? 0 : errno;
      // The destructor doesn't run for an object whose constructor throws, so each failure from
      // here on must close the handle itself.
      CloseFile();
      if (pipe) throw EFileError("Cannot open file \"" + iFilename + "\". It is a named pipe, not a file");
      RaiseFileError("Cannot open file", iFilename, error);
    }
  }
  if (iMode != fomRead && WriteDenied(fHandle)) {
    CloseFile();
    RaiseFileError("Cannot open file", iFilename, EACCES);
  }
  // Comes after the write check, so a second opening for writing is refused while the first holds
  // its shared lock. Several readers can hold such locks together.
  if (iShare == fsmDenyWrite && !TakeSharedLock(fHandle)) {
    const int error = errno;
    CloseFile();
    RaiseFileError("Cannot open file", iFilename, error);
  }
  // Emptied only now: a file that another opener write-protects stays whole.
  if (iMode == fomCreate && ::ftruncate(fHandle, 0) != 0) {
    const int error = errno;
    CloseFile();
    RaiseFileError("Cannot create file", iFilename, error);
  }
}

TFileStream::~TFileStream() { CloseFile(); }

void TFileStream::CloseFile() {
  if (fHandle >= 0) ::close(fHandle);
  fHandle = -1;
}

int64_t TFileStream::Read(void* iBuffer, int64_t iCount) {
  int64_t done = 0;
  auto* target = static_cast<char*>(iBuffer);
  // The system may move fewer bytes than asked or be interrupted by a signal, so the loop goes on;
  // a short count therefore means the end of the file.
  while (done < iCount) {
    const ssize_t n = ::read(fHandle, target + done, static_cast<size_t>(iCount - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseFileError("Cannot read from file", fFilename, errno);
    if (n == 0) break;
    done += n;
  }
  return done;
}

int64_t TFileStream::Write(const void* iBuffer, int64_t iCount) {
  int64_t done = 0;
  const auto* source = static_cast<const char*>(iBuffer);
  while (done < iCount) {
    const ssize_t n = ::write(fHandle, source + done, static_cast<size_t>(iCount - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseFileError("Cannot write to file", fFilename, errno);
    done += n;
  }
  return done;
}

int64_t TFileStream::Seek(int64_t iOffset, TSeekOrigin iOrigin) {
  const int whence = iOrigin == soBeginning ? SEEK_SET : iOrigin == soCurrent ? SEEK_CUR : SEEK_END;
  const off_t result = ::lseek(fHandle, iOffset, whence);
  if (result < 0) RaiseFileError("Cannot seek in file", fFilename, errno);
  return result;
}

int64_t TFileStream::GetSize() {
  struct stat info{};
  if (::fstat(fHandle, &info) != 0) RaiseFileError("Cannot read the size of file", fFilename, errno);
  return info.st_size;
}

// Closes first, then removes the name; the base destructor's second close finds the handle at -1
// and does nothing. If opening throws, this destructor never runs and the file stays.
TTempFileStream::~TTempFileStream() {
  CloseFile();
  ::unlink(GetFileName().c_str());
}

}  // namespace skarvel
