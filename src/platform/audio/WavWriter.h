#pragma once
// Our own WAV writer: 16-bit integer or 32-bit float PCM into a RIFF file,
// or RF64 once the data no longer fits the 32-bit sizes of RIFF (or from the
// start when asked). Room for the RF64 sizes is kept as a JUNK chunk, so the
// header is finished in place at the end. A file is written under a temporary
// name beside its target and takes the target's name only when finished, so
// a reader never sees half a file and a failed write leaves the old file.
// Without a file the WAV bytes go to a procedure only, with open sizes.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace skarvel::audio::detail {

// A private folder beside a target file: what is written there moves to the
// target in one rename. Removed with what is left in it unless committed.
class TempBeside {
public:
  // False with oError when the folder cannot be made.
  bool Make(const std::string& iTarget, std::string& oError);
  ~TempBeside();
  TempBeside() = default;
  TempBeside(const TempBeside&) = delete;
  TempBeside& operator=(const TempBeside&) = delete;
  // The temporary file: the target's own name inside the private folder.
  const std::string& Path() const { return fPath; }
  bool Commit(std::string& oError);
  void Discard();

private:
  std::string fTarget;
  std::string fDir;
  std::string fPath;
};

class WavWriter {
public:
  using Output = std::function<void(const void* iData, size_t iLength)>;
  static constexpr uint64_t RIFF_LIMIT = 0xFFFFFFFFu;

  // iFile empty: no file, the bytes go to iOutput only. With a file iOutput
  // (may be empty) gets the same bytes. iRiffLimit: the largest RIFF size
  // kept in plain RIFF form.
  WavWriter(std::string iFile, uint32_t iFreq, uint32_t iChans, bool iFloat, bool iRF64, Output iOutput,
            uint64_t iRiffLimit = RIFF_LIMIT);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool Open(std::string& oError);
  bool Write(const void* iData, size_t iLength, std::string& oError);
  // Finishes the header and gives the file its name.
  bool Finish(std::string& oError);
  // After a failed write (a full disk): keeps the whole frames that reached
  // the file, with a finished header, under the file's name.
  bool FinishPartial(std::string& oError);
  // Drops what was written.
  void Abandon();
  uint64_t DataBytes() const { return fData; }

private:
  std::string Header(bool iFinal) const;
  bool Put(const void* iData, size_t iLength, std::string& oError);
  std::string fFile;
  uint32_t fFreq, fChans;
  bool fFloat, fRF64;
  Output fOutput;
  uint64_t fRiffLimit;
  TempBeside fTemp;
  FILE* fHandle = nullptr;
  uint64_t fData = 0;
};

}  // namespace skarvel::audio::detail
