/*
 * Writes sample data behind a WAV header whose length stays the same from the first write to the
 * last, so the sizes can be filled in over it at the end. Open makes the temporary file and puts
 * an open header, Write appends and counts the data bytes, and then one of Finish, FinishPartial
 * or Abandon closes the file. The first two hand over to TempBeside, which renames the file to its
 * target or removes it. The byte count drives both the final sizes and the choice between RIFF and
 * RF64.
 */
#include "platform/audio/WavWriter.h"

#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace skarvel::audio::detail {

namespace {

// The WavPut helpers append the low byte first, as WAV requires, whatever the byte order of the
// machine: 0x1234 goes out as 34 12.
void WavPut16(std::string& ioOut, uint32_t iValue) {
  ioOut += static_cast<char>(iValue & 0xFF);
  ioOut += static_cast<char>((iValue >> 8) & 0xFF);
}
void WavPut32(std::string& ioOut, uint32_t iValue) {
  WavPut16(ioOut, iValue & 0xFFFF);
  WavPut16(ioOut, iValue >> 16);
}
void WavPut64(std::string& ioOut, uint64_t iValue) {
  WavPut32(ioOut, static_cast<uint32_t>(iValue));
  WavPut32(ioOut, static_cast<uint32_t>(iValue >> 32));
}
// Reads errno, so it must run before any clean-up call that could change it.
std::string WavErrno(const std::string& iWhat) { return iWhat + ": " + std::strerror(errno); }

}  // namespace

// For the target out/take.wav the file becomes out/.take.wav.part-XXXXXX/take.wav, with the X's
// replaced by mkdtemp. Being beside the target keeps it on the same file system, which rename
// needs.
bool TempBeside::Make(const std::string& iTarget, std::string& oError) {
  namespace fs = std::filesystem;
  const fs::path target(iTarget);
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string tmpl = (folder / ("." + target.filename().string() + ".part-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) {
    oError = WavErrno("cannot create a file in " + folder.string());
    return false;
  }
  fTarget = iTarget;
  fDir = tmpl;
  fPath = (fs::path(tmpl) / target.filename()).string();
  return true;
}

TempBeside::~TempBeside() { Discard(); }

bool TempBeside::Commit(std::string& oError) {
  // Nothing was made, or it is already committed or discarded: that counts as success.
  if (fDir.empty()) return true;
  if (::rename(fPath.c_str(), fTarget.c_str()) != 0) {
    oError = WavErrno("cannot rename the new file to " + fTarget);
    Discard();
    return false;
  }
  // The rename has emptied the folder, so a plain rmdir removes it. Clearing fDir then turns a
  // later Discard into a no-op.
  rmdir(fDir.c_str());
  fDir.clear();
  return true;
}

void TempBeside::Discard() {
  if (fDir.empty()) return;
  std::error_code ec;
  // The error_code form reports file system failures without throwing, which matters because the
  // destructor comes through here.
  std::filesystem::remove_all(fDir, ec);
  fDir.clear();
}

WavWriter::WavWriter(std::string iFile, uint32_t iFreq, uint32_t iChans, bool iFloat, bool iRF64, Output iOutput,
                     uint64_t iRiffLimit)
    : fFile(std::move(iFile)), fFreq(iFreq), fChans(iChans), fFloat(iFloat), fRF64(iRF64),
      fOutput(std::move(iOutput)), fRiffLimit(iRiffLimit) {}

WavWriter::~WavWriter() { Abandon(); }

// RIFF (or RF64), a JUNK chunk that becomes ds64 when needed, fmt, fact for
// float data, then the data chunk. Sizes are open (all ones) until final.
std::string WavWriter::Header(bool iFinal) const {
  const uint32_t bytesPerSample = fFloat ? 4 : 2;
  const uint32_t fmtSize = fFloat ? 18 : 16;
  // 80 bytes for 16-bit data and 94 for float. It depends neither on iFinal nor on RF64; Finish
  // relies on this when it writes over the first header.
  const uint64_t headerSize = 12 + (8 + 28) + (8 + fmtSize) + (fFloat ? 12 : 0) + 8;
  // The RIFF size leaves out the first 8 bytes. With 400 data bytes of 16-bit stereo it is 80 - 8
  // + 400 = 472, and the frame count is 400 / 4 = 100.
  const uint64_t riffSize = headerSize - 8 + fData;
  const uint64_t frames = fData / (bytesPerSample * fChans);
  const bool rf64 = fRF64 || (iFinal && riffSize > fRiffLimit);
  const bool open = !iFinal;
  std::string h;
  h += rf64 ? "RF64" : "RIFF";
  WavPut32(h, open || rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(riffSize));
  h += "WAVE";
  h += rf64 ? "ds64" : "JUNK";
  // Three 64-bit sizes and one 32-bit count make 28 bytes, the same under either chunk name.
  WavPut32(h, 28);
  WavPut64(h, rf64 && iFinal ? riffSize : 0);
  WavPut64(h, rf64 && iFinal ? fData : 0);
  WavPut64(h, rf64 && iFinal ? frames : 0);
  WavPut32(h, 0);  // no further sizes
  h += "fmt ";
  WavPut32(h, fmtSize);
  WavPut16(h, fFloat ? 3 : 1);
  WavPut16(h, fChans);
  WavPut32(h, fFreq);
  WavPut32(h, fFreq * fChans * bytesPerSample);
  WavPut16(h, fChans * bytesPerSample);
  WavPut16(h, bytesPerSample * 8);
  if (fFloat) {
    WavPut16(h, 0);
    h += "fact";
    WavPut32(h, 4);
    WavPut32(h, open || rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(frames));
  }
  h += "data";
  WavPut32(h, open || rf64 ? 0xFFFFFFFFu : static_cast<uint32_t>(fData));
  return h;
}

bool WavWriter::Open(std::string& oError) {
  if (!fFile.empty()) {
    if (!fTemp.Make(fFile, oError)) return false;
    fHandle = std::fopen(fTemp.Path().c_str(), "wb");
    if (!fHandle) {
      oError = WavErrno("cannot create " + fFile);
      fTemp.Discard();
      return false;
    }
  }
  const std::string h = Header(false);
  return Put(h.data(), h.size(), oError);
}

bool WavWriter::Put(const void* iData, size_t iLength, std::string& oError) {
  if (fHandle && std::fwrite(iData, 1, iLength, fHandle) != iLength) {
    oError = WavErrno("cannot write " + fFile);
    return false;
  }
  // The procedure gets the bytes only after the file took them in full. The header also passes
  // through here, which is why fData is counted in Write instead.
  if (fOutput) fOutput(iData, iLength);
  return true;
}

bool WavWriter::Write(const void* iData, size_t iLength, std::string& oError) {
  if (!Put(iData, iLength, oError)) return false;
  fData += iLength;
  return true;
}

bool WavWriter::Finish(std::string& oError) {
  if (!fHandle) return true;
  const std::string h = Header(true);
  // The order matters: the header and all data must be on the disk before Commit gives the file
  // its name.
  bool ok = std::fseek(fHandle, 0, SEEK_SET) == 0 && std::fwrite(h.data(), 1, h.size(), fHandle) == h.size() &&
            std::fflush(fHandle) == 0 && fsync(fileno(fHandle)) == 0;
  if (!ok) oError = WavErrno("cannot write " + fFile);
  // fclose can still report a failure, but the first error is the one kept. The handle is gone
  // either way, so it is cleared below.
  if (std::fclose(fHandle) != 0 && ok) {
    ok = false;
    oError = WavErrno("cannot write " + fFile);
  }
  fHandle = nullptr;
  if (!ok) {
    fTemp.Discard();
    return false;
  }
  return fTemp.Commit(oError);
}

bool WavWriter::FinishPartial(std::string& oError) {
  if (!fHandle) return true;
  // What stdio still holds could not be written; only the file counts.
  __fpurge(fHandle);
  // From here the descriptor is used directly, past stdio; pwrite does not depend on the file
  // offset.
  const int fd = fileno(fHandle);
  struct stat st {};
  const uint64_t headerSize = Header(true).size();
  const uint64_t frameBytes = static_cast<uint64_t>(fFloat ? 4 : 2) * fChans;
  // A write that failed part way may still have put some of its frames in
  // the file: they count too.
  if (fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) >= headerSize)
    fData = (static_cast<uint64_t>(st.st_size) - headerSize) / frameBytes * frameBytes;
  else
    fData = 0;
  // Built again because fData changed. With an 80-byte header and a 1090-byte file of 16-bit
  // stereo, 1010 / 4 * 4 leaves 1008 data bytes, and ftruncate cuts the file to 1088.
  const std::string h = Header(true);
  bool ok = pwrite(fd, h.data(), h.size(), 0) == static_cast<ssize_t>(h.size()) &&
            ftruncate(fd, static_cast<off_t>(h.size() + fData)) == 0;
  if (!ok) oError = WavErrno("cannot write " + fFile);
  fsync(fd);
  std::fclose(fHandle);
  fHandle = nullptr;
  if (!ok) {
    fTemp.Discard();
    return false;
  }
  return fTemp.Commit(oError);
}

void WavWriter::Abandon() {
  if (fHandle) std::fclose(fHandle);
  // Cleared so that the destructor, which also comes here, does not close it twice. After a
  // successful Finish both steps do nothing.
  fHandle = nullptr;
  fTemp.Discard();
}

}  // namespace skarvel::audio::detail
