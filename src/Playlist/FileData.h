#pragma once
// IFileData: read-only, possibly still arriving file contents with a known or
// announced size; the file manager, the audio engine and the virtual WAVE
// files hand them out. IStream: the stream with its own position through
// which the audio engine reads any file data.
#include <cstdint>
#include <memory>
#include <string>

#include "Classes/UpdateObject.h"

namespace skarvel {

class IFileData : public virtual IUpdateObject {
 public:
  ~IFileData() override;
  virtual int64_t GetSize() = 0;
  // Bytes available so far; the size once everything is there.
  virtual int64_t GetDownloadPosition() = 0;
  // Returns when the bytes up to the position are there or the data is
  // complete; a source that failed raises its error here.
  virtual void WaitForPosition(int64_t iPosition) = 0;
  // Copies up to iCount bytes from iOffset; fewer at the end.
  virtual int Read(int64_t iOffset, void* iBuffer, int iCount) = 0;
  virtual bool IsIncomplete() = 0;
  virtual std::string GetSummary() = 0;
};
using IFileDataPtr = std::shared_ptr<IFileData>;

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class IStream : public virtual IInterface {
 public:
  ~IStream() override;
  // Make a seek and a read one step; nests with the stream's own locking.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  // soEnd counts a positive offset back from the end; the result is clamped
  // to 0..size.
  virtual int64_t Seek(int64_t iOffset, TSeekOrigin iOrigin) = 0;
  virtual int Read(void* iBuffer, int iCount) = 0;
  virtual int64_t GetSize() = 0;
};
using IStreamPtr = std::shared_ptr<IStream>;

enum TAudioPurpose : int;

// Local, network, database-server and cached files as file data.
class IFileManager : public virtual IInterface {
 public:
  ~IFileManager() override;
  virtual bool GetEnabled() = 0;
  // With iMonitor the data follows later changes of the file.
  virtual IFileDataPtr CreateFileDataForFile(const std::string& iFilename, TAudioPurpose iPurpose, bool iMonitor) = 0;
};
using IFileManagerPtr = std::shared_ptr<IFileManager>;

}  // namespace skarvel
