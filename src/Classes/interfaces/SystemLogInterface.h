#pragma once
// The instance's system log as its writers see it: categories, entries and
// the one operation they call.
#include <cstdint>
#include <memory>
#include <string>

#include "Classes/core/Clock.h"
#include "Classes/core/Enums.h"
#include "Classes/core/Interface.h"

namespace skarvel {

class IPersistentObject;

enum TLogCategory { lcInfo, lcError, lcWarning, lcStatus, lcPlaylist, lcDebug, lcUnknown };
SKARVEL_DESCRIBE_ENUM(TLogCategory, "lc", (lcInfo, "Information"), (lcError, "Error"), (lcWarning, "Warning"),
                      (lcStatus, "Status"), (lcPlaylist, "Playlist"), (lcDebug, "Debug"), (lcUnknown, "Unknown"))

// One entry of the system log, passed and stored by value.
struct TSystemLogEntry {
  int64_t SeqNo = 0;
  TDateTime Timestamp = 0;  // local wall-clock time, not the instance's corrected clock
  TLogCategory LogLevel = lcInfo;
  std::string LogMessage;
  std::shared_ptr<IPersistentObject> Data;  // optional; shared by reference
};

class ISystemLog : public virtual IInterface {
public:
  static constexpr TGUID IID = "{E4A796E8-0641-4D6B-B2E3-0EDA23DF53DC}"_guid;
  virtual void Log(TLogCategory iCategory, const std::string& iMessage,
                   const std::shared_ptr<IPersistentObject>& iData = nullptr, bool iLocalOnly = false) = 0;
};
using ISystemLogPtr = std::shared_ptr<ISystemLog>;

}  // namespace skarvel
