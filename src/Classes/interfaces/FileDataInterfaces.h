#pragma once
// Random-access byte stores that audio sources read instead of files: a
// store may still be filling (a copy into a cache, a download) while it is
// read. Also the program's own stream interfaces, which carry streams across
// module borders.
#include <cstdint>
#include <memory>
#include <string>

#include "Classes/core/Clock.h"
#include "Classes/objects/UpdateObject.h"

namespace skarvel {

class IFileData : public virtual IUpdateObject {
public:
  // Total size in bytes; -1 while a download has not finished.
  virtual int64_t GetSize() = 0;
  // Bytes from offset 0 that can be read now.
  virtual int64_t GetDownloadPosition() = 0;
  // Blocks until iPosition bytes are readable or no more data will come.
  virtual void WaitForPosition(int64_t iPosition) = 0;
  // Copies up to iCount bytes from iOffset; the number copied.
  virtual int Read(int64_t iOffset, void* iBuffer, int iCount) = 0;
  // True while more data is still to arrive.
  virtual bool IsIncomplete() = 0;
  // Blocks until no more data will come (true) or iTimeoutMs have passed on
  // the clock (false); INFINITE_WAIT waits without a limit. Stores that are
  // whole from the start answer true at once.
  virtual bool WaitUntilComplete(int64_t iTimeoutMs) = 0;
  // One line for diagnostics.
  virtual std::string GetSummary() = 0;
};
using IFileDataPtr = std::shared_ptr<IFileData>;

class IWritableFileData : public virtual IFileData {
public:
  // Adds bytes at the end; the number added.
  virtual int Append(const void* iBuffer, int iCount) = 0;
};
using IWritableFileDataPtr = std::shared_ptr<IWritableFileData>;

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class IStream : public virtual IInterface {
public:
  // Held across several calls (a seek and then a read) by one caller.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual int64_t Seek(int64_t iOffset, TSeekOrigin iOrigin) = 0;
  virtual int Read(void* iBuffer, int iCount) = 0;
  virtual int64_t GetSize() = 0;
};
using IStreamPtr = std::shared_ptr<IStream>;

// A stream over data that may still be arriving.
class IIncompleteStream : public virtual IStream {
public:
  // Blocks until iPosition bytes of the data are readable or no more will come.
  virtual void WaitForPosition(int64_t iPosition) = 0;
};

class IWritableStream : public virtual IStream {
public:
  virtual int Write(const void* iBuffer, int iCount) = 0;
  virtual int Append(const void* iBuffer, int iCount) = 0;
  // Copies the source from its current position to its end.
  virtual void CopyFrom(const IStreamPtr& iSource) = 0;
};
using IWritableStreamPtr = std::shared_ptr<IWritableStream>;

}  // namespace skarvel
