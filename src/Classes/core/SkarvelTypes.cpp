/*
 * Gathers facts about the running program and its user from the system, compares texts in natural
 * order, and converts dates between day numbers, calendar fields, Unix time and ISO 8601 texts.
 * Calendar fields are the hub of the date code: texts are parsed into them and then range-checked
 * and encoded, while day numbers are decoded into them before being printed. Two integer routines
 * that count days from 1970-01-01 do the calendar arithmetic, and a constant shifts their result
 * to the day-number scale. Conversions between local time and UTC rely on the C library's zone
 * rules instead.
 */
#include "Classes/core/SkarvelTypes.h"

#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <pwd.h>
#include <regex>

#include "Classes/text/PathTools.h"

namespace skarvel {

[[noreturn]] void AssertionFailure(const char* iUnit, int iLine, const std::string& iText) {
  throw EAssertionFailed(iText + " (" + iUnit + ", line " + std::to_string(iLine) + ")");
}

// Without SKARVEL_VERSION_MAJOR the fields keep their zeros; a build that defines it must define
// the MINOR and PATCH macros as well.
TProgramVersion GetProgramVersion() {
  TProgramVersion v;
#ifdef SKARVEL_VERSION_MAJOR
  v.Major = SKARVEL_VERSION_MAJOR;
  v.Minor = SKARVEL_VERSION_MINOR;
  v.Patch = SKARVEL_VERSION_PATCH;
#endif
  return v;
}

// iWithBuild counts only together with iWithPatch. Version 2.1 with patch 3 and build 0 gives
// "2.1", "2.1.3" or "2.1.3 Build 0"; a beta name takes the place of the patch number.
std::string GetProgramVersionString(bool iWithPatch, bool iWithBuild) {
  TProgramVersion v = GetProgramVersion();
  std::string result = std::to_string(v.Major) + "." + std::to_string(v.Minor);
  if (iWithPatch) {
    if (!v.BetaName.empty()) result += "-" + v.BetaName;
    else result += "." + std::to_string(v.Patch);
    if (iWithBuild) result += " Build " + std::to_string(v.Build);
  }
  return result;
}

std::string GetProgramFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // The fallback ends in a delimiter as well, so callers can append a file name either way.
  if (ec) return "./";
  return IncludeTrailingPathDelimiter(exe.parent_path().string());
}

namespace {
// A variable that is set but empty counts as unset.
std::string EnvOr(const char* iName, const std::string& iFallback) {
  const char* v = std::getenv(iName);
  return v && *v ? std::string(v) : iFallback;
}
}  // namespace

std::string GetSpecialFolder(int iFolder) {
  const std::string home = EnvOr("HOME", "");
  // Without HOME the result is empty for each folder, even where an XDG variable is set.
  if (home.empty()) return {};
  switch (iFolder) {
    case CSIDL_PROFILE:
      return home;
    case CSIDL_PERSONAL:
    case CSIDL_COMMON_DOCUMENTS:
      return EnvOr("XDG_DOCUMENTS_DIR", home + "/Documents");
    case CSIDL_MYMUSIC:
      return EnvOr("XDG_MUSIC_DIR", home + "/Music");
    case CSIDL_APPDATA:
      return EnvOr("XDG_CONFIG_HOME", home + "/.config");
    case CSIDL_LOCAL_APPDATA:
    case CSIDL_COMMON_APPDATA:
      return EnvOr("XDG_DATA_HOME", home + "/.local/share");
    default:
      return {};
  }
}

std::string GetLocalComputerName() {
  // Determined on the first call and kept; a host name changed later is not noticed while the
  // process runs.
  static const std::string name = [] {
    char buffer[256] = {};
    // One byte less than the zeroed buffer is offered, so the text stays terminated even if the
    // name is cut off.
    if (gethostname(buffer, sizeof buffer - 1) != 0) return std::string();
    std::string n(buffer);
    // Keep the short host name, at most 15 characters as stored names expect.
    if (auto dot = n.find('.'); dot != std::string::npos) n.resize(dot);
    if (n.size() > 15) n.resize(15);
    return n;
  }();
  return name;
}

std::string GetLocalUserName() {
  static const std::string name = [] {
    struct passwd pw{};
    struct passwd* result = nullptr;
    char buffer[4096];
    // getpwuid_r also returns 0 when the user has no entry and then leaves result null, so both
    // are checked before USER is tried. The name is copied because pw_name points into the local
    // buffer.
    if (getpwuid_r(geteuid(), &pw, buffer, sizeof buffer, &result) == 0 && result) return std::string(pw.pw_name);
    if (const char* env = getenv("USER")) return std::string(env);
    return std::string();
  }();
  return name;
}

// Walks both texts in step and returns at the first difference. "Track 9" sorts before "Track 10",
// since the digit runs have lengths 1 and 2. "a01" sorts after "a1": the values are equal, but it
// has one leading zero more, and that decides at once, before any text that follows.
int CompareTextNatural(const std::string& iText1, const std::string& iText2) {
  size_t i = 0, j = 0;
  const size_t n1 = iText1.size(), n2 = iText2.size();
  while (i < n1 && j < n2) {
    // Unsigned, because the character functions are undefined for negative values other than EOF.
    unsigned char a = iText1[i], b = iText2[j];
    if (std::isdigit(a) && std::isdigit(b)) {
      size_t si = i, sj = j;
      while (si < n1 && iText1[si] == '0') ++si;
      while (sj < n2 && iText2[sj] == '0') ++sj;
      size_t ei = si, ej = sj;
      while (ei < n1 && std::isdigit(static_cast<unsigned char>(iText1[ei]))) ++ei;
      while (ej < n2 && std::isdigit(static_cast<unsigned char>(iText2[ej]))) ++ej;
      // With leading zeros skipped, the longer run is the larger number, and runs of equal length
      // compare as text. Nothing is converted to an integer, so a run of any length cannot
      // overflow.
      size_t li = ei - si, lj = ej - sj;
      if (li != lj) return li < lj ? -1 : 1;
      int c = iText1.compare(si, li, iText2, sj, lj);
      if (c != 0) return c < 0 ? -1 : 1;
      // Same value: fewer leading zeros sorts first.
      size_t zi = si - i, zj = sj - j;
      if (zi != zj) return zi < zj ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    int la = std::tolower(a), lb = std::tolower(b);
    if (la != lb) return la < lb ? -1 : 1;
    ++i;
    ++j;
  }
  // One text has run out without a difference; the one with characters left sorts last.
  if (i < n1) return 1;
  if (j < n2) return -1;
  return 0;
}

// ---------------------------------------------------------------- dates

namespace {

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// m must be 1 to 12, as it indexes the table; TryEncodeDateTime tests the month before it calls
// this.
int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}
// Days from civil date (proleptic Gregorian), relative to 1970-01-01.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the year before, so that the leap day falls at the end
  // of the counted year. For 1970-01-01 this gives year 1969, era 4, yoe 369, doy 306 and doe
  // 135080; 4 * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}
// The inverse of DaysFromCivil, with the same years starting in March; the last line moves January
// and February back into the next calendar year.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  // Integer division rounds towards zero; the subtraction makes it round down for negative z,
  // which keeps doe within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}
constexpr int64_t kUnixToDelphiDays = static_cast<int64_t>(UNIX_EPOCH_DAYS);

// The C library's fields of a local date-time; daylight saving time left for it to find.
std::tm LocalFields(const TDateTimeParts& p) {
  std::tm fields{};
  fields.tm_year = p.Year - 1900;
  fields.tm_mon = p.Month - 1;
  fields.tm_mday = p.Day;
  fields.tm_hour = p.Hour;
  fields.tm_min = p.Minute;
  fields.tm_sec = p.Second;
  fields.tm_isdst = -1;
  return fields;
}

// The whole text must match. oMatch holds iterators into iText, so iText must outlive it and stay
// unchanged while the groups are read.
bool MatchInts(const std::string& iText, const std::regex& iPattern, std::smatch& oMatch) {
  return std::regex_match(iText, oMatch, iPattern);
}

}  // namespace

// Checks every field before encoding and leaves oValue untouched on failure. 1899-12-29 06:00 is
// day -1 with time 0.25 and becomes -1.25, not -0.75.
bool TryEncodeDateTime(const TDateTimeParts& p, TDateTime& oValue) {
  if (p.Year < 1 || p.Year > 9999 || p.Month < 1 || p.Month > 12 || p.Day < 1 || p.Day > DaysInMonth(p.Year, p.Month))
    return false;
  if (p.Hour < 0 || p.Hour > 23 || p.Minute < 0 || p.Minute > 59 || p.Second < 0 || p.Second > 59 ||
      p.MilliSecond < 0 || p.MilliSecond > 999)
    return false;
  double days = static_cast<double>(DaysFromCivil(p.Year, p.Month, p.Day) + kUnixToDelphiDays);
  double time = (p.Hour * 3600000.0 + p.Minute * 60000.0 + p.Second * 1000.0 + p.MilliSecond) / 86400000.0;
  // Negative day numbers carry the time as a positive fraction away from zero.
  oValue = days >= 0 ? days + time : days - time;
  return true;
}

TDateTimeParts DecodeDateTime(TDateTime iValue) {
  TDateTimeParts p;
  // Truncated rather than rounded down, to match the encoding: -1.25 splits into day -1 and 0.25,
  // which is 06:00 on 1899-12-29.
  double days = std::trunc(iValue);
  double frac = std::fabs(iValue - days);
  int64_t ms = static_cast<int64_t>(std::llround(frac * 86400000.0));
  // Rounding can reach a full day: a fraction of 0.999999999 gives 86399999.91 ms, rounded to
  // 86400000. Without the carry the hour would come out as 24.
  if (ms >= 86400000) {
    ms -= 86400000;
    days += iValue >= 0 ? 1 : -1;
  }
  CivilFromDays(static_cast<int64_t>(days) - kUnixToDelphiDays, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(ms / 3600000);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.MilliSecond = static_cast<int>(ms % 1000);
  return p;
}

TDateTime UnixTimeToLocalDateTime(int64_t iSeconds, int64_t iNanoseconds) {
  constexpr int64_t NS_PER_SECOND = 1000000000;
  // Brings the nanoseconds into 0 to 999999999. Since % keeps the sign, 0 s and -1 ns first leave
  // -1, which then becomes -1 s and 999999999 ns.
  iSeconds += iNanoseconds / NS_PER_SECOND;
  iNanoseconds %= NS_PER_SECOND;
  if (iNanoseconds < 0) {
    iNanoseconds += NS_PER_SECOND;
    --iSeconds;
  }
  const std::time_t whole = static_cast<std::time_t>(iSeconds);
  std::tm local{};
  // The offset in force at that very instant, daylight saving included; if the system cannot tell,
  // the result is in UTC.
  const int64_t offset = localtime_r(&whole, &local) ? local.tm_gmtoff : 0;
  // Milliseconds with their fraction: whole milliseconds convert exactly.
  const double localMs = static_cast<double>(iSeconds + offset) * 1000.0 + static_cast<double>(iNanoseconds) / 1e6;
  return UNIX_EPOCH_DAYS + localMs / 86400000.0;
}

bool TryLocalDateTimeToUnixTime(const TDateTimeParts& iLocal, int64_t& oSeconds) {
  std::tm fields = LocalFields(iLocal);
  // -1 is also the answer for the last second of 1969 UTC; only a success
  // fills in the weekday.
  fields.tm_wday = -1;
  // mktime normalises fields instead of refusing them, so 31 April is read as 1 May; callers that
  // need a valid date must check it beforehand.
  const std::time_t seconds = std::mktime(&fields);
  if (seconds == static_cast<std::time_t>(-1) && fields.tm_wday == -1) return false;
  oSeconds = static_cast<int64_t>(seconds);
  return true;
}

int64_t LocalUTCOffset(const TDateTimeParts& iLocal) {
  int64_t instant = 0;
  if (!TryLocalDateTimeToUnixTime(iLocal, instant)) return 0;
  // Reads the same clock time as if it were UTC; the distance to the true instant is the offset.
  // Where local time is an hour ahead, 12:00 is the instant 11:00 UTC, giving 3600. The fields are
  // built afresh because mktime may have altered its own copy.
  std::tm asUTC = LocalFields(iLocal);
  return static_cast<int64_t>(timegm(&asUTC)) - instant;
}

std::string DateTimeToISO8601(TDateTime iValue, bool iEmptyIfZero, bool iWithMilliseconds) {
  // Zero is also midnight of 1899-12-30; with iEmptyIfZero it stands for no value.
  if (iValue == 0 && iEmptyIfZero) return {};
  auto p = DecodeDateTime(iValue);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.04d-%.02d-%.02dT%.02d:%.02d:%.02d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                p.Second);
  std::string result(buffer);
  if (iWithMilliseconds) {
    std::snprintf(buffer, sizeof buffer, ".%.03d", p.MilliSecond);
    result += buffer;
  }
  return result;
}

// Accepts just the stored form: a fraction needs exactly three digits, and a zone suffix such as
// "Z" is refused.
bool TryISO8601ToDateTime(const std::string& iValue, TDateTime& oValue) {
  static const std::regex pattern(R"(^(\d\d\d\d)-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)(\.(\d\d\d))?$)");
  std::smatch m;
  if (!MatchInts(iValue, pattern, m)) return false;
  // The pattern admits only short digit groups, so stoi cannot throw; ranges such as month 13 are
  // left to TryEncodeDateTime. Group 7 includes the dot, group 8 only its digits.
  TDateTimeParts p{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6]),
                   m[8].matched ? std::stoi(m[8]) : 0};
  return TryEncodeDateTime(p, oValue);
}

TDateTime ISO8601ToDateTime(const std::string& iValue, TDateTime iDefault) {
  TDateTime v;
  // v is set only on success and is not read otherwise.
  return TryISO8601ToDateTime(iValue, v) ? v : iDefault;
}

std::string DateToISO8601(TDateTime iValue, bool iEmptyIfZero) {
  if (iValue == 0 && iEmptyIfZero) return {};
  auto p = DecodeDateTime(iValue);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.04d-%.02d-%.02d", p.Year, p.Month, p.Day);
  return buffer;
}

// The result is midnight of that day; a text that also carries a time is refused.
bool TryISO8601ToDate(const std::string& iValue, TDateTime& oValue) {
  static const std::regex pattern(R"(^(\d\d\d\d)-(\d\d)-(\d\d)$)");
  std::smatch m;
  if (!MatchInts(iValue, pattern, m)) return false;
  TDateTimeParts p{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), 0, 0, 0, 0};
  return TryEncodeDateTime(p, oValue);
}

TDateTime ISO8601ToDate(const std::string& iValue, TDateTime iDefault) {
  TDateTime v;
  return TryISO8601ToDate(iValue, v) ? v : iDefault;
}

std::string TimeToISO8601(TDateTime iValue, bool iEmptyIfZero) {
  // Only the value 0 itself gives an empty text; midnight of another day gives "00:00:00".
  if (iValue == 0 && iEmptyIfZero) return {};
  auto p = DecodeDateTime(iValue);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.02d:%.02d:%.02d", p.Hour, p.Minute, p.Second);
  return buffer;
}

// Yields a fraction of a day without a date: "06:00:00" is 21600 / 86400 = 0.25. "00:00:00" gives
// 0, which TimeToISO8601 turns into an empty text when iEmptyIfZero is set.
bool TryISO8601ToTime(const std::string& iValue, TDateTime& oValue) {
  static const std::regex pattern(R"(^(\d\d):(\d\d):(\d\d)$)");
  std::smatch m;
  if (!MatchInts(iValue, pattern, m)) return false;
  int h = std::stoi(m[1]), n = std::stoi(m[2]), s = std::stoi(m[3]);
  // Only upper limits need a check, since the pattern admits no sign.
  if (h > 23 || n > 59 || s > 59) return false;
  oValue = (h * 3600.0 + n * 60.0 + s) / 86400.0;
  return true;
}

TDateTime ISO8601ToTime(const std::string& iValue, TDateTime iDefault) {
  TDateTime v;
  return TryISO8601ToTime(iValue, v) ? v : iDefault;
}

}  // namespace skarvel
