#pragma once
// Small shared declarations and process-wide facts: identity types, the
// program version, ISO 8601 texts, natural text comparison, the program
// folder, computer and user names.
#include <cstdint>
#include <string>

#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"

namespace skarvel {

using TObjectID = int64_t;        // never negative
using TMessageHandle = uint32_t;  // a queue's handle at its dispatcher
using TTimeValue = double;        // seconds

struct TProgramVersion {
  int Major = 0;
  int Minor = 0;
  int Patch = 0;
  int Build = 0;
  std::string BetaName;
};

// Texts of the product that appear in file names, sections and logs.
inline constexpr const char* PRODUCT_NAME = "Skarvel";

TProgramVersion GetProgramVersion();
// "%d.%d"; with iWithPatch "-" + beta name or ".%d" patch, then with iWithBuild " Build %d".
std::string GetProgramVersionString(bool iWithPatch, bool iWithBuild);

// Folder of the running program file, with a trailing delimiter.
std::string GetProgramFolder();
// Folders that the Windows shell named by CSIDL number, mapped to their
// freedesktop counterparts; empty for a number without one.
enum : int {
  CSIDL_PERSONAL = 0x0005,
  CSIDL_MYMUSIC = 0x000D,
  CSIDL_APPDATA = 0x001A,
  CSIDL_LOCAL_APPDATA = 0x001C,
  CSIDL_COMMON_APPDATA = 0x0023,
  CSIDL_PROFILE = 0x0028,
  CSIDL_COMMON_DOCUMENTS = 0x002E,
};
std::string GetSpecialFolder(int iFolder);
std::string GetLocalComputerName();
std::string GetLocalUserName();

// Shell-style logical comparison: case ignored, digit runs compared as numbers.
int CompareTextNatural(const std::string& iText1, const std::string& iText2);

// ISO 8601 texts of stored data ("yyyy-mm-ddThh:nn:ss[.zzz]").
std::string DateTimeToISO8601(TDateTime iValue, bool iEmptyIfZero, bool iWithMilliseconds);
bool TryISO8601ToDateTime(const std::string& iValue, TDateTime& oValue);
TDateTime ISO8601ToDateTime(const std::string& iValue, TDateTime iDefault);
std::string DateToISO8601(TDateTime iValue, bool iEmptyIfZero);
bool TryISO8601ToDate(const std::string& iValue, TDateTime& oValue);
TDateTime ISO8601ToDate(const std::string& iValue, TDateTime iDefault);
std::string TimeToISO8601(TDateTime iValue, bool iEmptyIfZero);
bool TryISO8601ToTime(const std::string& iValue, TDateTime& oValue);
TDateTime ISO8601ToTime(const std::string& iValue, TDateTime iDefault);

// Calendar helpers on the day-number scale (day 0 = 1899-12-30).
struct TDateTimeParts {
  int Year = 1899, Month = 12, Day = 30, Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};
bool TryEncodeDateTime(const TDateTimeParts& iParts, TDateTime& oValue);
TDateTimeParts DecodeDateTime(TDateTime iValue);

// 1970-01-01, where Unix time starts, as a day number.
inline constexpr double UNIX_EPOCH_DAYS = 25569.0;

// Local time and UTC, by the system's zone rules (TZ). Unix time counts the
// seconds since 1970-01-01 UTC.
// The local date-time of an instant; the fraction of the second is kept.
TDateTime UnixTimeToLocalDateTime(int64_t iSeconds, int64_t iNanoseconds = 0);
// The instant of a local date-time in whole seconds (milliseconds dropped); a
// time that a clock change skips or repeats is read as the C library reads
// it. False when the system cannot tell.
bool TryLocalDateTimeToUnixTime(const TDateTimeParts& iLocal, int64_t& oSeconds);
// How far local time is ahead of UTC at a local date-time, in seconds; 0 when
// the system cannot tell.
int64_t LocalUTCOffset(const TDateTimeParts& iLocal);

}  // namespace skarvel
