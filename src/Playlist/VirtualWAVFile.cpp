/*
 * Puts a generated RF64 header in front of raw sample bytes, so that both read as one continuous
 * file. AfterClassConfig builds the header once from the format and the data size at that moment;
 * Read then serves offsets below 84 from it and passes the rest to ReadSampleData, shifted to
 * start at zero. TVirtualWAVFile forwards those calls to the file data it holds and acts as empty
 * without any.
 */
#include "Playlist/VirtualWAVFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Classes/core/Exceptions.h"

namespace skarvel {


namespace {

// Appends fields at a running position, so the order of the calls is the layout of the header.
// Nothing checks the position against the array: the writes must add up to exactly 84 bytes.
class THeaderWriter {
 public:
  explicit THeaderWriter(TVirtualWAVHeader64& ioHeader) : fHeader(ioHeader) {}
  void Id(const char (&iId)[5]) { Bytes(iId, 4); }
  void U16(uint32_t iValue) { Little(iValue, 2); }
  void U32(uint64_t iValue) { Little(iValue, 4); }

 private:
  void Bytes(const char* iData, size_t iCount) {
    std::memcpy(fHeader.data() + fPos, iData, iCount);
    fPos += iCount;
  }
  // Lowest byte first, whatever the byte order of the machine: 384000 (0x0005DC00) becomes 00 DC
  // 05 00.
  void Little(uint64_t iValue, size_t iCount) {
    for (size_t i = 0; i < iCount; ++i) fHeader[fPos++] = static_cast<uint8_t>(iValue >> (8 * i));
  }
  TVirtualWAVHeader64& fHeader;
  size_t fPos = 0;
};

}  // namespace

TVirtualWAVHeader64 BuildVirtualWAVHeader(TSampleFormat iSampleFormat, int iChannelCount, int iSampleRate,
                                          int64_t iDataSize) {
  const bool isFloat = iSampleFormat == sfFloat;
  const int64_t bytesPerSample = isFloat ? 4 : 2;
  const int64_t blockAlignment = int64_t{iChannelCount} * bytesPerSample;
  const int64_t byteRate = int64_t{iSampleRate} * blockAlignment;
  // Block alignment has a 16-bit field, so it limits float data to 16383 channels (65532 bytes);
  // 16384 would need 65536.
  if (iChannelCount < 0 || iChannelCount > 0xFFFF || blockAlignment > 0xFFFF || iSampleRate < 0 ||
      byteRate > std::numeric_limits<int32_t>::max() || iDataSize < 0)
    throw ERangeError("Range check error");
  const uint64_t dataSize = static_cast<uint64_t>(iDataSize);
  // The RIFF size leaves out the first 8 bytes, the RF64 mark and its size field: 1000 sample
  // bytes give 1076.
  const uint64_t riffSize = dataSize + VIRTUAL_WAV_HEADER_SIZE - 8;

  TVirtualWAVHeader64 header{};
  THeaderWriter w(header);
  w.Id("RF64");
  // All ones tells the reader to take the real 64-bit size from the ds64 chunk; the data chunk's
  // size below does the same.
  w.U32(0xFFFFFFFF);
  w.Id("WAVE");
  w.Id("ds64");
  w.U32(32);
  // Each 64-bit size goes out as low half, then high half: 5000000000 data bytes are stored as
  // 705032704 and 1.
  w.U32(riffSize & 0xFFFFFFFF);
  w.U32(riffSize >> 32);
  w.U32(dataSize & 0xFFFFFFFF);
  w.U32(dataSize >> 32);
  w.U32(0);  // sample count, low and high: not used for PCM
  w.U32(0);
  w.U32(0);  // table length, then one zero entry that the chunk size counts
  w.U32(0);
  w.Id("fmt ");
  w.U32(16);
  w.U16(isFloat ? 3 : 1);
  w.U16(static_cast<uint32_t>(iChannelCount));
  w.U32(static_cast<uint32_t>(iSampleRate));
  w.U32(static_cast<uint64_t>(byteRate));
  w.U16(static_cast<uint32_t>(blockAlignment));
  w.U16(isFloat ? 32 : 16);
  w.Id("data");
  w.U32(0xFFFFFFFF);
  return header;
}

// ---------------------------------------------------------------- TBaseVirtualWAVFile

TBaseVirtualWAVFile::TBaseVirtualWAVFile(IInstanceData& iInstance, TSampleFormat iSampleFormat, int iChannelCount,
                                         int iSampleRate)
    : TUpdateObject(iInstance), fSampleRate(iSampleRate), fChannelCount(iChannelCount), fSampleFormat(iSampleFormat) {}

// This cannot move to the constructor, since GetSampleDataSize is pure virtual there and the
// derived class does not exist yet.
void TBaseVirtualWAVFile::AfterClassConfig(const TClassConfig& iConfig) {
  TUpdateObject::AfterClassConfig(iConfig);
  TUpdateScope update(*this);
  fHeader64 = BuildVirtualWAVHeader(fSampleFormat, fChannelCount, fSampleRate, GetSampleDataSize());
}

int64_t TBaseVirtualWAVFile::GetSize() {
  TReadScope read(*this);
  return VIRTUAL_WAV_HEADER_SIZE + GetSampleDataSize();
}

int TBaseVirtualWAVFile::Read(int64_t iOffset, void* iBuffer, int iCount) {
  // A negative offset or count would copy from before the header.
  if (iOffset < 0 || iCount <= 0) return 0;
  TReadScope read(*this);
  auto* buffer = static_cast<uint8_t*>(iBuffer);
  int result = 0;
  if (iOffset < VIRTUAL_WAV_HEADER_SIZE) {
    const int part = static_cast<int>(std::min<int64_t>(iCount, VIRTUAL_WAV_HEADER_SIZE - iOffset));
    std::memcpy(buffer, fHeader64.data() + iOffset, static_cast<size_t>(part));
    buffer += part;
    iCount -= part;
    iOffset += part;
    result = part;
  }
  // A read may span the border: 100 bytes from offset 80 take 4 from the header and 96 from sample
  // offset 0. A negative result counts as zero, so header bytes already copied are still reported.
  if (iCount > 0) result += std::max(ReadSampleData(buffer, iCount, iOffset - VIRTUAL_WAV_HEADER_SIZE), 0);
  return result;
}

// ---------------------------------------------------------------- TVirtualWAVFile

TVirtualWAVFile::TVirtualWAVFile(IInstanceData& iInstance, IFileDataPtr iSampleData, TSampleFormat iSampleFormat,
                                 int iChannelCount, int iSampleRate)
    : TBaseVirtualWAVFile(iInstance, iSampleFormat, iChannelCount, iSampleRate), fSampleData(std::move(iSampleData)) {}

int64_t TVirtualWAVFile::GetSampleDataSize() { return fSampleData ? fSampleData->GetSize() : 0; }

int TVirtualWAVFile::ReadSampleData(void* iBuffer, int iCount, int64_t iOffset) {
  return fSampleData ? fSampleData->Read(iOffset, iBuffer, iCount) : 0;
}

}  // namespace skarvel
