#pragma once
// Time values (seconds as double), their stored, typed and displayed texts,
// and the switch and number texts of stored data.
//
// Stored numbers never depend on the locale: they are written with "." and
// no thousands separators, and read with "." or "," as decimal separator.
// Nothing here consults the C or C++ global locale.
#include <cstdint>
#include <string>

#include "Classes/core/SkarvelTypes.h"

namespace skarvel {

// --- Time values ---------------------------------------------------------

// Stored form: "%.3f" with "." ("83.500", "-1.000").
std::string TimeValueToStr(TTimeValue iSeconds);
// Reads, first fit wins: "[h:]m:ss[.zzz]"; a plain integer of 10001 or more
// as 100-ns units; a decimal number of seconds ("." or ","); else iDefault.
// A clock form whose parts or total overflow 32 bits raises EConvertError or
// EIntOverflow.
TTimeValue StrToTimeValueDef(const std::string& iText, TTimeValue iDefault);
// Typed durations: "s[.f]", "m:s[.f]", "h:m:s[.f]"; 0 when none fits.
TTimeValue StrToDuration(const std::string& iText);

TDateTime TimeValueToDateTime(TTimeValue iSeconds);
TTimeValue DateTimeToTimeValue(TDateTime iDays);

// Display of a time value with FormatDateTimeEx tokens. A "!" marks how many
// format characters to keep when truncating leading zeros and separators.
std::string FormatTimeValue(const std::string& iFormat, bool iTruncate, TTimeValue iSeconds);
std::string FormatTimeValueEx(const std::string& iFormat, bool iTruncate, bool iRound, TTimeValue iSeconds);
// Date-time text with the extra tokens "epoch", "sss", "hhh", "u" and "v";
// the rest uses the date-time tokens of FormatDateTimeText.
std::string FormatDateTimeEx(const std::string& iFormat, bool iRound, TDateTime iValue);
// The plain date-time formatter: y, m, d (ddd/dddd, mmm/mmmm English names),
// h, n, s, z, am/pm, a/p, ampm, and quoted text "..." / '...'. Other
// characters are copied. Letters are case-insensitive, "m" right after an
// hour token means minutes. An empty format gives an empty text.
std::string FormatDateTimeText(const std::string& iFormat, TDateTime iValue);

// "hh:mm:ss", hours running past 24; "-" in front of negative values.
std::string FormatSecondsHMS(TTimeValue iSeconds);
// "hh:nn:ss" of the absolute value, "-" in front when negative.
std::string FormatSignedTime(TDateTime iValue);
// "h:n[:s[.z]]" as a time of day; a leading "-" negates it; iDefault when unreadable.
TDateTime StrToSignedTimeDef(const std::string& iText, TDateTime iDefault);

TDateTime TruncateToHour(TDateTime iValue);
TDateTime RoundToHour(TDateTime iValue);
// First day (time dropped) of the week holding iDate; iFirstWeekday 1 = Monday .. 7 = Sunday.
TDateTime GetWeekStart(int iFirstWeekday, TDateTime iDate);
int ISOWeek(TDateTime iDate);

// --- Switches and numbers -------------------------------------------------

std::string BoolToOnOff(bool iValue);
std::string BoolToTrueFalse(bool iValue);
// "on", "true" (any case), "1" / "off", "false" (any case), "0"; else iDefault. No trimming.
bool OnOffToBool(const std::string& iText, bool iDefault);

// "%.nf" with "." (iDecimals limited to 0..18).
std::string FloatToStrDot(int iDecimals, long double iValue);
std::string DoubleToStrDot(int iDecimals, double iValue);
std::string SingleToStrDot(int iDecimals, float iValue);

// "." or "," as decimal separator; leading and trailing spaces ignored.
// Raise EConvertError for text that is no number (or out of range).
double StrToFloatDot(const std::string& iText);
float StrToSingleDot(const std::string& iText);
long double StrToExtendedDotDef(const std::string& iText, long double iDefault);
double StrToFloatDotDef(const std::string& iText, double iDefault);
float StrToSingleDotDef(const std::string& iText, float iDefault);

// iOld when both values are equal after rounding to 10^iDigit, else iNew.
// iDigit outside -20..20 raises ERangeError.
double KeepIfRoundedEqual(int iDigit, double iOld, double iNew);

// Zeros put in front (after a minus sign) until at least iWidth characters.
std::string IntToStrZeroPadded(int iWidth, int64_t iValue);
std::string IntToStrOrEmpty(int64_t iValue, int64_t iEmptyValue);

}  // namespace skarvel
