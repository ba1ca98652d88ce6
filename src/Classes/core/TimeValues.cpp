/*
 * Converts durations, date-times and numbers to and from text without depending on the locale.
 * Durations are seconds and date-times are days counted from 1899-12-30, with the time of day as
 * the fraction. Stored durations are split at their colons, checked digit by digit and added up in
 * 32 bits, while decimal numbers go through one shared reader and one shared writer. Duration
 * formatting runs through layers: the outer one handles "!" and leading zeros, the next rounds and
 * fills in the extra tokens, and the innermost interprets the remaining format letters. Nothing
 * here keeps state between calls.
 */
#include "Classes/core/TimeValues.h"
#include "Classes/text/Tools.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace skarvel {

namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr double kMsPerDay = 86400000.0;
// Beyond the calendar's years 1..9999 with room to spare; keeps the integer
// conversions below well inside 64 bits.
constexpr double kMaxDays = 1.0e7;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Empty text is refused, so callers can use this as the full check before DigitsToInt32.
bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!IsDigit(c)) return false;
  return true;
}

// Digits as a 32-bit value; the conversion error of the integer reader otherwise.
int32_t DigitsToInt32(std::string_view iDigits) {
  // The input must be digits only; nothing is checked here. Testing the limit after each digit
  // keeps the 64-bit value from overflowing however long the text is. "2147483647" passes,
  // "2147483648" throws, and empty text gives 0.
  int64_t value = 0;
  for (char c : iDigits) {
    value = value * 10 + (c - '0');
    if (value > std::numeric_limits<int32_t>::max())
      throw EConvertError("'" + std::string(iDigits) + "' is not a valid integer value");
  }
  return static_cast<int32_t>(value);
}

// h * 3600 + m * 60 + s in 32 bits, as the stored forms define it.
int32_t TotalSeconds32(int32_t iHours, int32_t iMinutes, int32_t iSeconds) {
  // 1:02:03 gives 3600 + 120 + 3 = 3723. Each step is checked, because signed overflow is
  // undefined: 596523 hours still fit, 596524 hours throw.
  int32_t h = 0, m = 0, total = 0;
  if (__builtin_mul_overflow(iHours, 3600, &h) || __builtin_mul_overflow(iMinutes, 60, &m) ||
      __builtin_add_overflow(h, m, &total) || __builtin_add_overflow(total, iSeconds, &total))
    throw EIntOverflow("Integer overflow");
  return total;
}

// The parts of "a:b:c", kept in place: every stored duration is read through here.
class TColonParts {
public:
  size_t size() const { return fCount; }
  std::string_view operator[](size_t iIndex) const { return fParts[iIndex]; }
  // Needs at least one part; SplitColons delivers one even for empty text.
  std::string_view back() const { return fParts[fCount - 1]; }
  // There is no bounds check. SplitColons stops before a fourth part, and any other caller must do
  // the same.
  void push_back(std::string_view iPart) { fParts[fCount++] = iPart; }

private:
  // These are views into the text that was split, which must outlive this object.
  std::array<std::string_view, 3> fParts;
  size_t fCount = 0;
};

// Splits "a:b:c" into at most three parts; nullopt for more.
std::optional<TColonParts> SplitColons(std::string_view s) {
  TColonParts parts;
  size_t start = 0;
  for (;;) {
    size_t colon = s.find(':', start);
    parts.push_back(s.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (colon == std::string_view::npos) break;
    // Tested after the third part is stored and only if another colon follows, so "1:2:3" is
    // accepted, "1:2:3:4" is refused and the array is never overrun. Empty parts are kept ("1::2"
    // has three), so callers check each one.
    if (parts.size() == 3) return std::nullopt;
    start = colon + 1;
  }
  return parts;
}

// "[h:]m:ss[.zzz]"
std::optional<TTimeValue> ParseClockForm(std::string_view s) {
  // A form that doesn't match gives nullopt, so the caller can try another reading; matching
  // digits that are too large for 32 bits throw instead.
  auto parts = SplitColons(s);
  if (!parts || parts->size() < 2) return std::nullopt;
  std::string_view last = parts->back();
  // Seconds are exactly two digits, or two digits, a dot and three more, as in "05.250".
  bool withMs = last.size() == 6 && last[2] == '.';
  if (!(last.size() == 2 || withMs) || !AllDigits(last.substr(0, 2)) || (withMs && !AllDigits(last.substr(3))))
    return std::nullopt;
  for (size_t i = 0; i + 1 < parts->size(); ++i)
    if (!AllDigits((*parts)[i])) return std::nullopt;
  // Hours and minutes may have any number of digits and there is no limit of 60, so "90:00" reads
  // as 5400 seconds.
  int32_t hours = parts->size() == 3 ? DigitsToInt32((*parts)[0]) : 0;
  int32_t minutes = DigitsToInt32((*parts)[parts->size() - 2]);
  int32_t seconds = DigitsToInt32(last.substr(0, 2));
  int32_t ms = withMs ? DigitsToInt32(last.substr(3)) : 0;
  return TotalSeconds32(hours, minutes, seconds) + ms / 1000.0;
}

std::string NonFiniteText(long double iValue) {
  if (std::isnan(iValue)) return "NAN";
  return iValue < 0 ? "-INF" : "INF";
}

// Fixed notation with a dot, whatever the locale: 1234.5 with 3 decimals gives "1234.500". The
// decimals are clamped to 0..18, and values that are not finite become words.
template <class T>
std::string FixedDot(int iDecimals, T iValue) {
  if (!std::isfinite(iValue)) return NonFiniteText(iValue);
  if (iDecimals < 0) iDecimals = 0;
  if (iDecimals > 18) iDecimals = 18;
  // Everyday numbers fit on the stack; only huge ones need room for the
  // integer digits of the largest long double.
  char small[64];
  auto [smallEnd, smallErrc] = std::to_chars(small, small + sizeof small, iValue, std::chars_format::fixed, iDecimals);
  if (smallErrc == std::errc{}) return std::string(small, smallEnd);
  // The widest common long double formats have up to 4933 integer digits; sign, dot and 18
  // decimals add 20 more.
  std::vector<char> buffer(5000 + 32);
  auto [end, errc] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), iValue, std::chars_format::fixed,
                                   iDecimals);
  if (errc != std::errc{}) throw EConvertError("Number too large to format");
  return std::string(buffer.data(), end);
}

// A decimal number with "." or "," as separator: optional sign, digits with
// an optional separator, optional exponent; spaces around it are ignored.
template <class T>
bool TryReadDot(std::string_view iText, T& oValue) {
  // Checks the whole syntax by hand before converting. oValue is written only on success, so a
  // caller's default survives a failure.
  std::string s = TrimSpaces(iText);
  if (s.empty()) return false;
  // Either separator works, but just one of them: "1,5" reads as 1.5, while "1,234.5" turns into
  // "1.234.5" and fails at the second dot.
  for (char& c : s)
    if (c == ',') c = '.';
  size_t i = 0;
  bool negative = false;
  // The sign is taken off here because from_chars does not accept a leading "+".
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  size_t numberStart = i;
  size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  // One digit on either side of the separator is enough: ".5" and "5." pass, "." does not.
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  // Whatever is left over makes the text invalid. Words such as "inf" and "nan", which from_chars
  // would take, have already failed for lack of digits.
  if (i != s.size()) return false;
  T value{};
  const char* begin = s.data() + numberStart;
  const char* end = s.data() + s.size();
  auto [ptr, errc] = std::from_chars(begin, end, value, std::chars_format::general);
  // Values outside the range of T fail as well, such as "1e999" for a double.
  if (errc != std::errc{} || ptr != end) return false;
  oValue = negative ? -value : value;
  return true;
}

template <class T>
T ReadDotOrThrow(const std::string& iText) {
  T value{};
  if (!TryReadDot(iText, value)) throw EConvertError("'" + iText + "' is not a valid floating point value");
  return value;
}

// Run before decoding or rounding to integers. NaN needs the isfinite test, since its comparison
// with the limit would be false.
void CheckDateTime(TDateTime iValue) {
  if (!std::isfinite(iValue) || std::fabs(iValue) >= kMaxDays) throw EConvertError("Invalid date-time value");
}

// Whole-day number of a calendar date (day 0 = 1899-12-30).
int64_t DayNumber(int iYear, int iMonth, int iDay) {
  TDateTime value = 0;
  if (!TryEncodeDateTime(TDateTimeParts{iYear, iMonth, iDay, 0, 0, 0, 0}, value))
    throw EConvertError("Invalid date-time value");
  // The time parts are zero, so the encoded value is a whole number and the cast loses nothing.
  return static_cast<int64_t>(value);
}

// Goes through the decoded date instead of cutting off the fraction, so the day agrees with the
// one that formatting shows.
int64_t DayNumberOf(TDateTime iValue) {
  CheckDateTime(iValue);
  TDateTimeParts p = DecodeDateTime(iValue);
  return DayNumber(p.Year, p.Month, p.Day);
}

// Day numbers below zero carry the time of day away from zero.
TDateTime CombineDayAndHour(int64_t iDay, int iHour) {
  // 06:00 on day 1 is 1.25, and 06:00 on day -1 is -1.25.
  double time = iHour / 24.0;
  return iDay >= 0 ? static_cast<double>(iDay) + time : static_cast<double>(iDay) - time;
}

int IsoWeekday(int64_t iDay) {  // 1 Monday .. 7 Sunday; day 0 was a Saturday
  // Day 0 gives 5 + 1 = 6, Saturday. Adding 7 before the second remainder corrects the negative
  // remainder of earlier days: day -6 gives -1, then 6, then 7, Sunday.
  return static_cast<int>(((iDay + 5) % 7 + 7) % 7) + 1;
}

// Day names are indexed from 0 for Sunday, month names by month minus 1. They are English whatever
// the locale.
const char* const kShortDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kLongDayNames[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kShortMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kLongMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                       "July",    "August",   "September", "October", "November", "December"};

// iDigits is a minimum that does not count the sign: 5 with 2 digits gives "05", -5 gives "-05",
// and 123 stays "123".
std::string Padded(int64_t iValue, int iDigits) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.*lld", iDigits, static_cast<long long>(iValue));
  return buffer;
}

// A 12-hour clock applies when an am/pm marker follows, outside quoted text.
bool AmPmFollows(std::string_view f, size_t i) {
  // Looks through the whole rest of the format, so the marker need not directly follow the hour:
  // in "h:nn am/pm" it is found past the minutes.
  while (i < f.size()) {
    char c = f[i];
    if (c == '"' || c == '\'') {
      size_t close = f.find(c, i + 1);
      // An unclosed quote makes the rest of the format literal text, so no marker can follow.
      if (close == std::string_view::npos) return false;
      i = close + 1;
    } else if (const std::string_view rest = f.substr(i);
               StartsTextASCII(rest, "am/pm") || StartsTextASCII(rest, "a/p") || StartsTextASCII(rest, "ampm")) {
      return true;
    } else {
      ++i;
    }
  }
  return false;
}

}  // namespace

// --- Time values ---------------------------------------------------------

std::string TimeValueToStr(TTimeValue iSeconds) { return FixedDot(3, iSeconds); }

// Tries the readings from strictest to loosest: clock form, large whole number, plain decimal
// seconds, then iDefault.
TTimeValue StrToTimeValueDef(const std::string& iText, TTimeValue iDefault) {
  if (auto clock = ParseClockForm(iText)) return *clock;
  if (AllDigits(iText)) {
    double units = 0;
    std::from_chars(iText.data(), iText.data() + iText.size(), units);
    // Whole numbers from 10001 up count ten-millionths of a second, so "15000000" is 1.5 s, while
    // "10000" falls through and means 10000 s. A number too large for a double leaves units at 0
    // and ends at iDefault.
    if (units >= 10001) return units / 10000000.0;
  }
  return static_cast<TTimeValue>(StrToFloatDotDef(iText, iDefault));
}

// Looser than ParseClockForm: a lone "90" is 90 seconds, and seconds and fraction may have any
// number of digits. Malformed text gives 0, but digits or a sum beyond 32 bits throw.
TTimeValue StrToDuration(const std::string& iText) {
  auto parts = SplitColons(iText);
  if (!parts) return 0;
  std::string_view last = parts->back();
  std::string_view fraction;
  size_t dot = last.find('.');
  if (dot != std::string_view::npos) {
    fraction = last.substr(dot + 1);
    last = last.substr(0, dot);
    // A dot must be followed by digits, so "5." gives 0.
    if (!AllDigits(fraction)) return 0;
  }
  if (!AllDigits(last)) return 0;
  for (size_t i = 0; i + 1 < parts->size(); ++i)
    if (!AllDigits((*parts)[i])) return 0;
  int32_t values[3] = {0, 0, 0};  // hours, minutes, seconds
  // Aligns the parts to the right: with two parts the offset is 1 and the first one lands on
  // minutes, with three it is 0 and the first one is hours.
  size_t offset = 3 - parts->size();
  for (size_t i = 0; i + 1 < parts->size(); ++i) values[offset + i] = DigitsToInt32((*parts)[i]);
  values[2] = DigitsToInt32(last);
  std::string ms(fraction.substr(0, 3));
  // Cuts or pads to milliseconds: ".5" becomes "500", ".12345" becomes "123", and no fraction
  // becomes "000".
  ms.resize(3, '0');
  return TotalSeconds32(values[0], values[1], values[2]) + DigitsToInt32(ms) / 1000.0;
}

TDateTime TimeValueToDateTime(TTimeValue iSeconds) { return iSeconds / kSecondsPerDay; }
TTimeValue DateTimeToTimeValue(TDateTime iDays) { return iDays * kSecondsPerDay; }

// Walks the format once, taking each run of the same letter as one token whose length picks the
// width. Characters that are no token are copied. lastToken remembers the previous token because
// the meaning of "m" depends on it.
std::string FormatDateTimeText(const std::string& iFormat, TDateTime iValue) {
  CheckDateTime(iValue);
  const TDateTimeParts p = DecodeDateTime(iValue);
  // The ISO number 7 for Sunday wraps to 0, which is how the day name tables start.
  const int weekday = IsoWeekday(DayNumber(p.Year, p.Month, p.Day)) % 7;  // 0 Sunday
  std::string out;
  char lastToken = ' ';
  const std::string_view f = iFormat;
  size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    // Tokens ignore letter case, but literal output uses c and so keeps the case of the format.
    const char token = LowerCaseASCII(c);
    auto countRun = [&]() {
      size_t n = 1;
      while (i + n < f.size() && LowerCaseASCII(f[i + n]) == token) ++n;
      return n;
    };
    switch (token) {
      case '"':
      case '\'': {
        // The text ends at the same kind of quote that opened it, so the other kind can stand
        // inside. Without a closing quote it runs to the end of the format.
        size_t close = f.find(c, i + 1);
        if (close == std::string_view::npos) close = f.size();
        out.append(f.substr(i + 1, close - i - 1));
        i = close == f.size() ? close : close + 1;
        continue;
      }
      case 'y': {
        size_t n = countRun();
        out += n <= 2 ? Padded(p.Year % 100, 2) : Padded(p.Year, 4);
        i += n;
        break;
      }
      case 'm': {
        size_t n = countRun();
        // Directly after an hour token "m" means minutes, so "hh:mm" shows the time while "mm/dd"
        // shows the month. "n" means minutes anywhere.
        if (lastToken == 'h')
          out += n == 1 ? Padded(p.Minute, 1) : Padded(p.Minute, 2);
        else if (n <= 2)
          out += Padded(p.Month, static_cast<int>(n));
        else
          out += n == 3 ? kShortMonthNames[p.Month - 1] : kLongMonthNames[p.Month - 1];
        i += n;
        break;
      }
      case 'd': {
        size_t n = countRun();
        if (n <= 2)
          out += Padded(p.Day, static_cast<int>(n));
        else
          out += n == 3 ? kShortDayNames[weekday] : kLongDayNames[weekday];
        i += n;
        break;
      }
      case 'h': {
        size_t n = countRun();
        int hour = p.Hour;
        if (AmPmFollows(f, i + n)) {
          // On the 12-hour clock 13 becomes 1, and both 0 and 12 become 12.
          hour %= 12;
          if (hour == 0) hour = 12;
        }
        out += Padded(hour, n == 1 ? 1 : 2);
        i += n;
        break;
      }
      case 'n':
      case 's': {
        size_t n = countRun();
        out += Padded(token == 'n' ? p.Minute : p.Second, n == 1 ? 1 : 2);
        i += n;
        break;
      }
      case 'z': {
        size_t n = countRun();
        out += Padded(p.MilliSecond, n == 1 ? 1 : 3);
        i += n;
        break;
      }
      case 'a': {
        const bool pm = p.Hour >= 12;
        if (StartsTextASCII(f.substr(i), "am/pm")) {
          // Copies two characters from the marker itself, starting at offset 3 for the afternoon,
          // so "AM/PM" at 15:00 writes "PM".
          out.append(f.substr(i + (pm ? 3 : 0), 2));  // keeps the format's letter case
          i += 5;
        } else if (StartsTextASCII(f.substr(i), "a/p")) {
          out += f[i + (pm ? 2 : 0)];
          i += 3;
        } else if (StartsTextASCII(f.substr(i), "ampm")) {
          out += pm ? "PM" : "AM";
          i += 4;
        } else {
          out += c;
          ++i;
        }
        continue;  // not an hour token: "m" after it is a month
      }
      default:
        out += c;
        ++i;
        continue;
    }
    // Separators skip this line through their continue, so in "hh:mm" the "m" still sees the "h"
    // before the colon.
    lastToken = token;
  }
  return out;
}

// Adds tokens the plain formatter lacks by replacing them with digits first; the formatter then
// copies those digits as literals.
std::string FormatDateTimeEx(const std::string& iFormat, bool iRound, TDateTime iValue) {
  CheckDateTime(iValue);
  TDateTime value = iValue;
  // Rounds to whole seconds only if the format shows no fraction of a second; otherwise the
  // displayed digits would be lost.
  if (iRound && iFormat.find_first_of("uvzZ") == std::string::npos)
  {
    // Through whole milliseconds first: 59.5 s as days times 86400 lands just below 59.5.
    const int64_t ms = std::llround(value * kMsPerDay);
    // Integer division cuts toward zero, so the half second is added away from zero: 59500 ms
    // gives 60 s, and -1500 ms gives -2 s.
    value = static_cast<double>((ms + (ms < 0 ? -500 : 500)) / 1000) / kSecondsPerDay;
  }
  const TDateTimeParts p = DecodeDateTime(value);
  const int64_t totalMs = std::llround(value * kMsPerDay);
  std::string format = iFormat;
  // Must be replaced before formatting, since its "h" would be read as an hour token.
  if (format.find("epoch") != std::string::npos) {
    int64_t unixTime = -1;
    TryLocalDateTimeToUnixTime(p, unixTime);
    format = ReplaceAll(format, "epoch", std::to_string(unixTime));
  }
  // Totals since day 0, not clock fields: a duration of 1:30:05 shows 5405 for "sss" and 01 for
  // "hhh", and 100 hours show 100. "hhh" is plain digits by the time the formatter runs, so
  // minutes after it have to be written "nn".
  format = ReplaceAll(format, "sss", std::to_string(totalMs / 1000));
  format = ReplaceAll(format, "hhh", Padded(totalMs / 3600000, 2));
  // Tenths and hundredths are cut, not rounded: 987 ms gives 9 and 98.
  format = ReplaceAll(format, "u", std::to_string(p.MilliSecond / 100));
  format = ReplaceAll(format, "v", Padded(p.MilliSecond / 10, 2));
  return FormatDateTimeText(format, value);
}

std::string FormatTimeValue(const std::string& iFormat, bool iTruncate, TTimeValue iSeconds) {
  return FormatTimeValueEx(iFormat, iTruncate, false, iSeconds);
}

// A "!" in the format marks where the part begins that truncation must keep. It is removed before
// formatting, so it is not printed even without truncation.
std::string FormatTimeValueEx(const std::string& iFormat, bool iTruncate, bool iRound, TTimeValue iSeconds) {
  std::string format = iFormat;
  std::optional<size_t> keepLength;
  size_t bang = format.find('!');
  if (bang != std::string::npos) {
    // Counts the format characters after the first "!", leaving out any further ones: "hh:nn:!ss"
    // keeps 2. The count is compared with the output's length, so it fits tokens that print as
    // many characters as they have letters.
    keepLength = 0;
    for (size_t i = bang + 1; i < format.size(); ++i)
      if (format[i] != '!') ++*keepLength;
    std::erase(format, '!');
  }
  std::string result = FormatDateTimeEx(format, iRound, TimeValueToDateTime(iSeconds));
  if (iTruncate) {
    // Without "!" zeros go only while another digit follows, so "00:05" becomes "0:05" and a field
    // never ends up empty.
    if (!keepLength) {
      while (result.size() >= 2 && result[0] == '0' && IsDigit(result[1])) result.erase(0, 1);
    } else {
      // With "hh:nn:!ss", 5 s shrinks from "00:00:05" to "05", while 65 s stops at the first
      // nonzero digit and gives "1:05".
      while (result.size() > *keepLength && (result[0] == '0' || result[0] == ':' || result[0] == '.'))
        result.erase(0, 1);
    }
  }
  return result;
}

// Hours are not wrapped at a day: 90000 s gives "25:00:00". The range check keeps the rounded
// value within 64 bits.
std::string FormatSecondsHMS(TTimeValue iSeconds) {
  if (!std::isfinite(iSeconds) || std::fabs(iSeconds) >= kMaxDays * kSecondsPerDay)
    throw EConvertError("Invalid time value");
  // Rounded before splitting so that 59.6 s reads "00:01:00", never "00:00:60".
  const int64_t total = std::llround(std::fabs(iSeconds));
  // The sign depends on the rounded total, so -0.4 s reads "00:00:00" without a minus.
  std::string text = total > 0 && iSeconds < 0 ? "-" : "";
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.2lld:%.2lld:%.2lld", static_cast<long long>(total / 3600),
                static_cast<long long>(total / 60 % 60), static_cast<long long>(total % 60));
  return text + buffer;
}

// Shows the time of day alone: whole days are dropped, so 1.5 gives "12:00:00" and -0.25 gives
// "-06:00:00".
std::string FormatSignedTime(TDateTime iValue) {
  std::string text = FormatDateTimeText("hh:nn:ss", std::fabs(iValue));
  return iValue < 0 ? "-" + text : text;
}

TDateTime StrToSignedTimeDef(const std::string& iText, TDateTime iDefault) {
  std::string_view s = iText;
  // The minus must be the very first character; spaces are allowed after it but not before.
  bool negative = !s.empty() && s.front() == '-';
  if (negative) s.remove_prefix(1);
  // Needs its own variable, because the parts below are views into it.
  const std::string trimmed = TrimSpaces(s);
  if (trimmed.empty()) return iDefault;
  auto parts = SplitColons(trimmed);
  if (!parts || parts->size() < 2) return iDefault;
  std::string_view secondsText = parts->size() == 3 ? (*parts)[2] : std::string_view{};
  std::string_view msText;
  if (size_t dot = secondsText.find('.'); dot != std::string_view::npos) {
    msText = secondsText.substr(dot + 1);
    secondsText = secondsText.substr(0, dot);
    // Milliseconds belong to a seconds part and need exactly three digits, so "1:02:03.5" gives
    // the default.
    if (msText.size() != 3 || !AllDigits(msText)) return iDefault;
  }
  // Reads one or two digits below iLimit and returns -1 for anything else; the test before the
  // result is built turns that into the default.
  auto small = [](std::string_view t, int iLimit) -> int {
    if (t.empty() || t.size() > 2 || !AllDigits(t)) return -1;
    int v = DigitsToInt32(t);
    return v < iLimit ? v : -1;
  };
  int hours = small((*parts)[0], 24);
  int minutes = small((*parts)[1], 60);
  int seconds = parts->size() == 3 ? small(secondsText, 60) : 0;
  int ms = msText.empty() ? 0 : DigitsToInt32(msText);
  if (hours < 0 || minutes < 0 || seconds < 0) return iDefault;
  // Adding whole milliseconds and dividing once keeps rounding errors small. "-1:30" gives 5400000
  // / 86400000 = 0.0625, returned as -0.0625.
  TDateTime time = (hours * 3600000.0 + minutes * 60000.0 + seconds * 1000.0 + ms) / kMsPerDay;
  return negative ? -time : time;
}

// Takes the hour from the decoded fields, so a value stored a hair below a full hour isn't cut by
// fraction arithmetic here.
TDateTime TruncateToHour(TDateTime iValue) {
  CheckDateTime(iValue);
  TDateTimeParts p = DecodeDateTime(iValue);
  return CombineDayAndHour(DayNumber(p.Year, p.Month, p.Day), p.Hour);
}

TDateTime RoundToHour(TDateTime iValue) {
  CheckDateTime(iValue);
  TDateTimeParts p = DecodeDateTime(iValue);
  int64_t day = DayNumber(p.Year, p.Month, p.Day);
  // 1800000 ms is half an hour, so 10:30:00.000 already goes up to 11:00.
  int hour = p.Hour + (p.Minute * 60000 + p.Second * 1000 + p.MilliSecond >= 1800000 ? 1 : 0);
  // From 23:30 on the result is midnight of the next day; the day has to move because 24 is not a
  // valid hour.
  if (hour == 24) {
    ++day;
    hour = 0;
  }
  return CombineDayAndHour(day, hour);
}

// iFirstWeekday runs from 1 for Monday to 7 for Sunday. The result is a whole day, without the
// time of iDate.
TDateTime GetWeekStart(int iFirstWeekday, TDateTime iDate) {
  if (iFirstWeekday < 1 || iFirstWeekday > 7) throw EArgumentOutOfRange("Argument out of range");
  int64_t day = DayNumberOf(iDate);
  int d = IsoWeekday(day) - iFirstWeekday;
  // For a Wednesday in weeks starting on Sunday, 3 - 7 = -4 becomes 3, which leads back three days
  // to that Sunday.
  if (d < 0) d += 7;
  return static_cast<TDateTime>(day - d);
}

int ISOWeek(TDateTime iDate) {
  int64_t day = DayNumberOf(iDate);
  // An ISO week belongs to the year of its Thursday. For Friday 2021-01-01 that is 2020-12-31, 365
  // days after 2020-01-01, so 365 / 7 + 1 gives week 53.
  int64_t thursday = day - IsoWeekday(day) + 4;
  int year = DecodeDateTime(static_cast<TDateTime>(thursday)).Year;
  return static_cast<int>((thursday - DayNumber(year, 1, 1)) / 7 + 1);
}

// --- Switches and numbers -------------------------------------------------

std::string BoolToOnOff(bool iValue) { return iValue ? "on" : "off"; }
std::string BoolToTrueFalse(bool iValue) { return iValue ? "true" : "false"; }

// The words ignore letter case. Any other text, empty text included, gives iDefault.
bool OnOffToBool(const std::string& iText, bool iDefault) {
  if (SameTextASCII(iText, "on") || SameTextASCII(iText, "true") || iText == "1") return true;
  if (SameTextASCII(iText, "off") || SameTextASCII(iText, "false") || iText == "0") return false;
  return iDefault;
}

std::string FloatToStrDot(int iDecimals, long double iValue) { return FixedDot(iDecimals, iValue); }
std::string DoubleToStrDot(int iDecimals, double iValue) { return FixedDot(iDecimals, iValue); }
std::string SingleToStrDot(int iDecimals, float iValue) { return FixedDot(iDecimals, iValue); }

double StrToFloatDot(const std::string& iText) { return ReadDotOrThrow<double>(iText); }
// Converts straight to float, so the text is rounded once and float's own range applies: "1e39"
// throws here but not in StrToFloatDot.
float StrToSingleDot(const std::string& iText) { return ReadDotOrThrow<float>(iText); }

long double StrToExtendedDotDef(const std::string& iText, long double iDefault) {
  long double value = 0;
  return TryReadDot(iText, value) ? value : iDefault;
}

double StrToFloatDotDef(const std::string& iText, double iDefault) {
  double value = 0;
  return TryReadDot(iText, value) ? value : iDefault;
}

float StrToSingleDotDef(const std::string& iText, float iDefault) {
  float value = 0;
  return TryReadDot(iText, value) ? value : iDefault;
}

// Suppresses changes too small to matter at a given decimal place: with iDigit -2, old 1.234 and
// new 1.231 both round to 1.23 and 1.234 is kept. A positive iDigit rounds to tens, hundreds and
// so on. If either value is NaN the comparison fails and iNew is returned.
double KeepIfRoundedEqual(int iDigit, double iOld, double iNew) {
  if (iDigit < -20 || iDigit > 20) throw ERangeError("Range check error");
  const double factor = std::pow(10.0, std::abs(iDigit));
  // Scales by a positive power of ten in both directions, because negative powers such as 0.01
  // have no exact binary form.
  auto roundTo = [&](double v) { return iDigit < 0 ? std::round(v * factor) / factor : std::round(v / factor) * factor; };
  return roundTo(iOld) == roundTo(iNew) ? iOld : iNew;
}

std::string IntToStrZeroPadded(int iWidth, int64_t iValue) {
  // Negating as unsigned also works for the smallest 64-bit value, whose positive counterpart does
  // not fit int64_t.
  uint64_t magnitude = iValue < 0 ? 0 - static_cast<uint64_t>(iValue) : static_cast<uint64_t>(iValue);
  std::string digits = std::to_string(magnitude);
  std::string sign = iValue < 0 ? "-" : "";
  // The width includes the sign: -42 at width 5 gives "-0042". The signed comparison lets a zero
  // or negative width mean no padding, and longer numbers are not cut.
  if (static_cast<int64_t>(sign.size() + digits.size()) < iWidth)
    digits.insert(0, static_cast<size_t>(iWidth) - sign.size() - digits.size(), '0');
  return sign + digits;
}

std::string IntToStrOrEmpty(int64_t iValue, int64_t iEmptyValue) {
  return iValue == iEmptyValue ? std::string() : std::to_string(iValue);
}

}  // namespace skarvel
