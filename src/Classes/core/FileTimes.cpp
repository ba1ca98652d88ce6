#include "Classes/core/FileTimes.h"

#include <chrono>
#include <filesystem>

namespace skarvel {

bool TryGetFileModificationTime(const std::string& iFilename, TDateTime& oLocalTime) {
  std::error_code error;
  const auto written = std::filesystem::last_write_time(iFilename, error);  // follows links
  if (error) return false;
  const auto sinceEpoch = std::chrono::file_clock::to_sys(written).time_since_epoch();
  oLocalTime = UnixTimeToLocalDateTime(0, std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count());
  return true;
}

}  // namespace skarvel
