/*
 * Keeps waveform chunks in an SQLite table and gives them back by URL, level and index. Reading,
 * writing and deleting take fMutex and reach the database through Connection(); a database error
 * ends in a logged warning, so callers see a miss and no exception. A row's lastaccess serves
 * twice: compared with the file's date it tells stale data, compared with the clock it decides
 * what the cleanup deletes. A hit in GetPeakData renews it, and SetPeakData runs the cleanup.
 */
#include "modules/BassAudio/PeakDataCache.h"

#include <bit>
#include <cstring>
#include <filesystem>

#include "Classes/core/Clock.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/text/Tools.h"
#include "Sql/SimpleSQLInterface.h"

namespace skarvel {

namespace {

constexpr int64_t kPeakCacheCleanupIntervalMs = 3600 * 1000;
constexpr size_t kPeakDataBytes = PEAKDATA_LENGTH * sizeof(float);

}  // namespace

// Shifts the bits out lowest byte first, so the stored form does not depend on the host's byte
// order: 1.0f has the bits 0x3F800000 and becomes 00 00 80 3F.
std::vector<uint8_t> PeakDataToBytes(const TPeakData& iData) {
  std::vector<uint8_t> bytes(kPeakDataBytes);
  for (int i = 0; i < PEAKDATA_LENGTH; ++i) {
    const uint32_t bits = std::bit_cast<uint32_t>(iData[i]);
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<uint8_t>(bits >> (8 * b));
  }
  return bytes;
}

// The length is checked before anything is written, so a refused blob leaves oData as it was and
// the loop cannot read past the end.
bool PeakDataFromBytes(const std::vector<uint8_t>& iBytes, TPeakData& oData) {
  if (iBytes.size() != kPeakDataBytes) return false;
  for (int i = 0; i < PEAKDATA_LENGTH; ++i) {
    uint32_t bits = 0;
    for (int b = 0; b < 4; ++b) bits |= static_cast<uint32_t>(iBytes[i * 4 + b]) << (8 * b);
    oData[i] = std::bit_cast<float>(bits);
  }
  return true;
}

TPeakDataCache::TPeakDataCache(IInstanceData& iInstance, std::string iFilename)
    : fInstance(iInstance), fFilename(std::move(iFilename)) {}

TPeakDataCache::~TPeakDataCache() = default;

ISQLConnection& TPeakDataCache::Connection() {
  if (!fConnection) {
    // A folder that cannot be created raises nothing here; if it is really absent, opening the
    // database fails next and that error is the one logged.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(fFilename).parent_path(), ignored);
    // A cache: losing the last writes in a power cut only costs a new analysis.
    auto connection = CreateSQLConnection("Database=\"" + ReplaceAll(fFilename, "\"", "\"\"") +
                                          "\";JournalMode=WAL;Synchronous=Off;DriverID=SQLite");
    connection
        ->PrepareStatement("CREATE TABLE IF NOT EXISTS peakdata (url TEXT NOT NULL, level INTEGER NOT NULL, "
                           "idx INTEGER NOT NULL, data BLOB NOT NULL, lastaccess REAL NOT NULL, "
                           "PRIMARY KEY (url, level, idx))")
        ->ExecuteUpdatePrepared();
    // Set only once the table exists: when opening or creating throws, the member stays empty and
    // the next call starts over.
    fConnection = connection;
  }
  return *fConnection;
}

void TPeakDataCache::Warn(const std::string& iFormat, const std::string& iURL, const std::exception& iError) {
  if (auto log = fInstance.GetSystemLog()) log->Log(lcWarning, ReplaceAll(iFormat, "%s", iURL) + ": " + iError.what());
}

// The date test works because a row last used before the file changed must describe the old
// content. Such a row is never renewed here, since the update runs only after the test has passed.
// oData counts only when the result is true.
bool TPeakDataCache::GetPeakData(const std::string& iURL, int iLevel, TPeakData& oData, TDateTime iFileDate,
                                 int iIndex) {
  std::lock_guard lock(fMutex);
  try {
    auto query = Connection().PrepareStatement(
        "SELECT data FROM peakdata WHERE url = :url AND level = :level AND idx = :idx AND lastaccess >= :date");
    query->SetStringByName("url", iURL);
    query->SetIntByName("level", iLevel);
    query->SetIntByName("idx", iIndex);
    query->SetFloatByName("date", iFileDate);
    auto rows = query->ExecuteQueryPrepared();
    if (!rows->First()) return false;
    // A blob of the wrong length goes to the handler below: logged, reported as a miss, and not
    // renewed.
    if (!PeakDataFromBytes(rows->GetBinaryStream(1), oData))
      throw Exception("the stored value is not " + std::to_string(kPeakDataBytes) + " bytes long");
    auto touch = Connection().PrepareStatement(
        "UPDATE peakdata SET lastaccess = :now WHERE url = :url AND level = :level AND idx = :idx");
    touch->SetFloatByName("now", Now());
    touch->SetStringByName("url", iURL);
    touch->SetIntByName("level", iLevel);
    touch->SetIntByName("idx", iIndex);
    touch->ExecuteUpdatePrepared();
    return true;
  } catch (const std::exception& e) {
    Warn("Error reading peak data for %s", iURL, e);
    return false;
  }
}

// The primary key is (url, level, idx), so writing a chunk again replaces its row, with a fresh
// lastaccess.
void TPeakDataCache::SetPeakData(const std::string& iURL, int iLevel, const TPeakData& iData, int iIndex) {
  std::lock_guard lock(fMutex);
  try {
    auto insert = Connection().PrepareStatement(
        "INSERT OR REPLACE INTO peakdata (url, level, idx, data, lastaccess) VALUES (:url, :level, :idx, :data, :now)");
    insert->SetStringByName("url", iURL);
    insert->SetIntByName("level", iLevel);
    insert->SetIntByName("idx", iIndex);
    insert->SetBinaryStreamByName("data", PeakDataToBytes(iData));
    insert->SetFloatByName("now", Now());
    insert->ExecuteUpdatePrepared();
    const int64_t tick = TickCount64();
    // A negative tick means no cleanup has run yet, so the first write does one. The tick is noted
    // before the delete, so a failing delete also waits out the interval.
    if (fLastCleanupTick < 0 || tick - fLastCleanupTick >= kPeakCacheCleanupIntervalMs) {
      fLastCleanupTick = tick;
      auto cleanup = Connection().PrepareStatement("DELETE FROM peakdata WHERE lastaccess < :limit");
      // TDateTime counts days: at 45000.5 the limit is 44986.5, and rows last used before that go.
      cleanup->SetFloatByName("limit", Now() - CACHE_LIFETIME_DAYS);
      cleanup->ExecuteUpdatePrepared();
    }
  } catch (const std::exception& e) {
    Warn("Error writing peak data for %s", iURL, e);
  }
}

// Copies the rows out under the lock and hands them over after releasing it. Rows of the wrong
// length are left out, a failed query hands over nothing, and lastaccess stays as it is.
void TPeakDataCache::FillCache(const std::string& iURL, IPeakAnalyzer& iAnalyzer, TDateTime iFileDate) {
  struct TPeakCacheRow {
    int Level, Index;
    TPeakData Data;
  };
  std::vector<TPeakCacheRow> rows;
  {
    std::lock_guard lock(fMutex);
    try {
      auto query = Connection().PrepareStatement(
          "SELECT level, idx, data FROM peakdata WHERE url = :url AND lastaccess >= :date ORDER BY level, idx");
      query->SetStringByName("url", iURL);
      query->SetFloatByName("date", iFileDate);
      auto result = query->ExecuteQueryPrepared();
      for (bool more = result->First(); more; more = result->Next()) {
        TPeakCacheRow row{static_cast<int>(result->GetInt(1)), static_cast<int>(result->GetInt(2)), {}};
        if (PeakDataFromBytes(result->GetBinaryStream(3), row.Data)) rows.push_back(row);
      }
    } catch (const std::exception& e) {
      Warn("Error reading peak data for %s", iURL, e);
      return;
    }
  }
  // Outside the lock: the analyzer takes its own.
  for (const auto& row : rows) {
    // Caught per row, so one chunk the analyzer refuses does not keep the later ones from it.
    try {
      iAnalyzer.SetCacheData(row.Level, row.Index, row.Data);
    } catch (const std::exception& e) {
      Warn("Error reading peak data for %s", iURL, e);
    }
  }
}

void TPeakDataCache::DeletePeakData(const std::string& iURL) {
  std::lock_guard lock(fMutex);
  try {
    auto remove = Connection().PrepareStatement("DELETE FROM peakdata WHERE url = :url");
    remove->SetStringByName("url", iURL);
    remove->ExecuteUpdatePrepared();
  } catch (const std::exception& e) {
    Warn("Error writing peak data for %s", iURL, e);
  }
}

}  // namespace skarvel
