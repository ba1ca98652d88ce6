/*
 * Classifies local seconds as unique, skipped or repeated by asking the date library's time-zone
 * database. Callers get a shared, unchanging zone object from a lookup function and call Classify
 * on it. Seconds come in and go out on the day-number scale and are converted to the library's
 * 1970 scale in between. The local lookup builds on the other two, with UTC as its last resort.
 */
#include "Instance/services/TimeZoneRules.h"

#include <date/tz.h>

#include <cstdlib>

#include "Classes/core/Exceptions.h"

namespace skarvel {

namespace {

// 1899-12-30 counted in days from 1970-01-01.
constexpr int64_t TZ_RULES_DAY_ZERO_UNIX_DAYS = -25569;
constexpr int64_t TZ_RULES_SECONDS_PER_DAY = 86400;

class TTzdbZone final : public ITimeZoneRules {
public:
  explicit TTzdbZone(const date::time_zone* iZone) : fZone(iZone) {}
  std::string GetName() const override { return std::string(fZone->name()); }
  TLocalTimeInfo Classify(int64_t iLocalSecond) const override {
    // Input 0 becomes -25569 * 86400 = -2209161600, the same wall-clock moment counted from 1970.
    const date::local_seconds local{std::chrono::seconds(iLocalSecond + TZ_RULES_DAY_ZERO_UNIX_DAYS * TZ_RULES_SECONDS_PER_DAY)};
    const date::local_info info = fZone->get_info(local);
    TLocalTimeInfo result;
    if (info.result == date::local_info::unique) return result;
    // The transition is at info.second.begin (UTC). A gap ends at the new
    // offset's local reading of it, a repeated stretch at the old one's.
    const auto transition = info.second.begin.time_since_epoch();
    // Going from +1 to +2 hours at 01:00 UTC, the gap ends at 03:00 local (new offset); going back
    // at 01:00 UTC, the repeated hour also ends at 03:00 (old offset).
    const auto offset = info.result == date::local_info::nonexistent ? info.second.offset : info.first.offset;
    result.Kind = info.result == date::local_info::nonexistent ? ltkNonexistent : ltkAmbiguous;
    result.StretchEnd =
        std::chrono::duration_cast<std::chrono::seconds>(transition + offset).count() - TZ_RULES_DAY_ZERO_UNIX_DAYS * TZ_RULES_SECONDS_PER_DAY;
    return result;
  }

private:
  // Not owned: it points into the library's own database.
  const date::time_zone* fZone;
};

class TUTCZone final : public ITimeZoneRules {
public:
  std::string GetName() const override { return "UTC"; }
  TLocalTimeInfo Classify(int64_t) const override { return {}; }
};

}  // namespace

ITimeZoneRulesPtr LocateTimeZone(const std::string& iName) {
  try {
    return std::make_shared<TTzdbZone>(date::locate_zone(iName));
  } catch (const std::exception& e) {
    throw Exception("Unknown time zone \"" + iName + "\": " + e.what());
  }
}

ITimeZoneRulesPtr UTCTimeZone() {
  static const ITimeZoneRulesPtr zone = std::make_shared<TUTCZone>();
  return zone;
}

ITimeZoneRulesPtr LocalTimeZone() {
  static const ITimeZoneRulesPtr zone = []() -> ITimeZoneRulesPtr {
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
      // ":Europe/Berlin" is looked up as "Europe/Berlin".
      std::string name = tz[0] == ':' ? tz + 1 : tz;
      try {
        return LocateTimeZone(name);
      } catch (const std::exception&) {
        // A POSIX rule text or an unknown name: fall back to the system's zone.
      }
    }
    try {
      return std::make_shared<TTzdbZone>(date::current_zone());
    } catch (const std::exception&) {
      return UTCTimeZone();
    }
  }();
  return zone;
}

}  // namespace skarvel
