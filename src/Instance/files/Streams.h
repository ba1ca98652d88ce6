#pragma once
// The platform streams under the file data stores: a stream in memory and a
// file stream with the sharing rules the stores rely on.
#include <cstdint>
#include <string>
#include <vector>

#include "Classes/interfaces/FileDataInterfaces.h"

namespace skarvel {

class TStream {
public:
  virtual ~TStream() = default;
  // The number of bytes moved; 0 at the end.
  virtual int64_t Read(void* iBuffer, int64_t iCount) = 0;
  virtual int64_t Write(const void* iBuffer, int64_t iCount) = 0;
  // The new position.
  virtual int64_t Seek(int64_t iOffset, TSeekOrigin iOrigin) = 0;
  virtual int64_t GetSize();
  int64_t GetPosition() { return Seek(0, soCurrent); }
  void SetPosition(int64_t iPosition) { Seek(iPosition, soBeginning); }
};

class TMemoryStream : public TStream {
public:
  int64_t Read(void* iBuffer, int64_t iCount) override;
  int64_t Write(const void* iBuffer, int64_t iCount) override;
  int64_t Seek(int64_t iOffset, TSeekOrigin iOrigin) override;
  int64_t GetSize() override { return static_cast<int64_t>(fData.size()); }
  // Reserves room so that writes up to this size never move the bytes.
  void SetCapacity(int64_t iCapacity) { fData.reserve(static_cast<size_t>(iCapacity)); }
  const uint8_t* Memory() const { return fData.data(); }

private:
  std::vector<uint8_t> fData;
  int64_t fPosition = 0;
};

enum TFileOpenMode {
  fomRead,       // existing file, read only
  fomReadWrite,  // existing file
  fomCreate      // created or emptied, read and write
};
// What other openers of the file may still do. Linux does not deny by
// itself: a file opened with fsmDenyWrite holds a shared lock that every
// TFileStream opening the file for writing respects.
enum TFileShareMode { fsmDenyNone, fsmDenyWrite };

class TFileStream : public TStream {
public:
  // EFileError when the file cannot be opened or another opener denies writing.
  TFileStream(const std::string& iFilename, TFileOpenMode iMode, TFileShareMode iShare = fsmDenyNone);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* iBuffer, int64_t iCount) override;
  int64_t Write(const void* iBuffer, int64_t iCount) override;
  int64_t Seek(int64_t iOffset, TSeekOrigin iOrigin) override;
  int64_t GetSize() override;
  const std::string& GetFileName() const { return fFilename; }

protected:
  void CloseFile();

private:
  std::string fFilename;
  int fHandle = -1;
};

// A file stream that deletes its file once it is closed.
class TTempFileStream : public TFileStream {
public:
  using TFileStream::TFileStream;
  ~TTempFileStream() override;
};

}  // namespace skarvel
