#pragma once
// Which local times a time zone skips (clocks go forward) or shows twice
// (clocks go back). Scheduled events ask this of the zone they are given, so
// no code needs to change the process's TZ to look at another zone.
#include <cstdint>
#include <memory>
#include <string>

namespace skarvel {

enum TLocalTimeKind {
  ltkUnique,       // the local time occurs once
  ltkNonexistent,  // skipped when clocks go forward
  ltkAmbiguous     // occurs twice when clocks go back
};

struct TLocalTimeInfo {
  TLocalTimeKind Kind = ltkUnique;
  // For a skipped or repeated local time: the first local second after the
  // skipped or repeated stretch (seconds on the day-number scale).
  int64_t StretchEnd = 0;
};

class ITimeZoneRules {
public:
  virtual ~ITimeZoneRules() = default;
  virtual std::string GetName() const = 0;
  // iLocalSecond: whole seconds since 1899-12-30 00:00 local time.
  virtual TLocalTimeInfo Classify(int64_t iLocalSecond) const = 0;
};
using ITimeZoneRulesPtr = std::shared_ptr<const ITimeZoneRules>;

// A zone of the system's time-zone database by name ("Europe/Berlin");
// raises an Exception for an unknown name.
ITimeZoneRulesPtr LocateTimeZone(const std::string& iName);
// The zone the process's local time follows: TZ when it names a known zone,
// else the system's zone, else UTC. Determined once.
ITimeZoneRulesPtr LocalTimeZone();
// A zone without daylight-saving changes.
ITimeZoneRulesPtr UTCTimeZone();

}  // namespace skarvel
