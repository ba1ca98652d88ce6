#pragma once
// Sets the process's time zone (a POSIX rule: no zone database needed) for
// the lifetime of the object.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace skarvel::test {

class TTimeZoneScope {
public:
  explicit TTimeZoneScope(const char* iRule) {
    if (const char* tz = std::getenv("TZ")) fSaved = tz;
    Set(iRule);
  }
  ~TTimeZoneScope() {
    if (fSaved)
      ::setenv("TZ", fSaved->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  TTimeZoneScope(const TTimeZoneScope&) = delete;
  TTimeZoneScope& operator=(const TTimeZoneScope&) = delete;

  void Set(const char* iRule) {
    ::setenv("TZ", iRule, 1);
    ::tzset();
  }

private:
  std::optional<std::string> fSaved;
};

}  // namespace skarvel::test
