#pragma once
// The waveform peak cache in one SQLite file ("peakdata.db"): one row per
// chunk (URL, level, index) with its 16384 bytes and the time it was last
// used. Rows unused for CACHE_LIFETIME_DAYS go, looked for at most once an
// hour. The database opens on first use; every error is a warning in the
// system log and reads as "not stored".
#include <memory>
#include <mutex>
#include <string>

#include "Playlist/engine/AudioEngineInterfaces.h"

namespace skarvel {

class IInstanceData;
class ISQLConnection;

class TPeakDataCache final : public IPeakDataService {
public:
  static constexpr double CACHE_LIFETIME_DAYS = 14;
  static constexpr double DEFAULT_CACHE_THRESHOLD = 120.0;

  TPeakDataCache(IInstanceData& iInstance, std::string iFilename);
  ~TPeakDataCache() override;

  double GetCacheThreshold() override { return DEFAULT_CACHE_THRESHOLD; }
  bool GetPeakData(const std::string& iURL, int iLevel, TPeakData& oData, TDateTime iFileDate, int iIndex) override;
  void SetPeakData(const std::string& iURL, int iLevel, const TPeakData& iData, int iIndex) override;
  void FillCache(const std::string& iURL, IPeakAnalyzer& iAnalyzer, TDateTime iFileDate) override;
  void DeletePeakData(const std::string& iURL) override;

private:
  ISQLConnection& Connection();  // under fMutex
  void Warn(const std::string& iFormat, const std::string& iURL, const std::exception& iError);

  IInstanceData& fInstance;
  std::string fFilename;
  std::mutex fMutex;
  std::shared_ptr<ISQLConnection> fConnection;
  int64_t fLastCleanupTick = -1;
};

// The stored form of one chunk: little-endian floats, value 0 first.
std::vector<uint8_t> PeakDataToBytes(const TPeakData& iData);
// False unless iBytes are exactly one chunk.
bool PeakDataFromBytes(const std::vector<uint8_t>& iBytes, TPeakData& oData);

}  // namespace skarvel
