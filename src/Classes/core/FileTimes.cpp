/*
 * Reads a file's last write time without throwing; the local time is derived from the nanosecond
 * stamp, so both readings agree.
 */
#include "Classes/core/FileTimes.h"

#include <chrono>
#include <filesystem>

namespace skarvel {

bool TryGetFileChangeStamp(const std::string& iFilename, int64_t& oStamp) {
  std::error_code error;
  const auto written = std::filesystem::last_write_time(iFilename, error);  // follows links
  if (error) return false;
  // The epoch of file_clock is up to the library, so the time is converted to the system clock to
  // count from 1970.
  const auto sinceEpoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
  oStamp = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count();
  return true;
}

bool TryGetFileModificationTime(const std::string& iFilename, TDateTime& oLocalTime) {
  int64_t stamp = 0;
  if (!TryGetFileChangeStamp(iFilename, stamp)) return false;
  oLocalTime = UnixTimeToLocalDateTime(0, stamp);
  return true;
}

}  // namespace skarvel
