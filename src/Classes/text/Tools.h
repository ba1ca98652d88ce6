#pragma once
// Small stateless helpers used throughout Skarvel: process and system
// queries, text/byte conversions and encodings, stored passwords, colours and
// font styles, byte sets, region mapping, the weekday-hour filter, regular
// expression shortcuts and the longest common subsequence of two lists.
#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Classes/core/Guid.h"
#include "Classes/lists/StringsInterface.h"

namespace skarvel {

class TStringList;

// ---------------------------------------------------------------- system and process

// Atomic; return the new value.
int32_t LockedIncrement(int32_t& ioValue);
int32_t LockedDecrement(int32_t& ioValue);

// The kernel's ID of the calling thread.
uint32_t CurrentThreadID();

// Priority index: 0 realtime, 1 high, 2 above normal, 3 normal, 4 below normal,
// 5 idle; on Linux the nice values -20, -10, -5, 0, 10 and 19. Reading maps a
// nice value to the nearest index.
int GetProcessPriority();
// Applies to every thread of the process. ERangeError for an index outside
// 0..5; EOSError when the system refuses (raising priority needs privileges).
void SetProcessPriority(int iIndex);

// Major, minor, release and build of the running program.
bool GetProgramFileVersion(int& oMajor, int& oMinor, int& oRelease, int& oBuild);
uint64_t GetAvailablePhysicalMemory();

std::string NewGUIDString();
bool SameGUID(const TGUID& iGUID1, const TGUID& iGUID2);

// Writes a temporary file beside the target and renames it over the target.
// EFileError when that fails.
// iOwnerOnly: the file holds a secret and is written readable by its owner
// alone (0600), whatever it was before; otherwise it keeps the old file's
// permissions (new ones: 0644).
void SaveBytesToFileAtomic(const std::string& iFilename, const std::string& iBytes, bool iOwnerOnly = false);
// Takes group and other users' rights from an existing file (a secret's
// file made by an older version). False when the file is missing or keeps them.
bool RestrictToOwner(const std::string& iFilename);

// ---------------------------------------------------------------- text, bytes and encodings

void AppendUTF8(std::string& ioText, char32_t iCodePoint);

// Replace the destination's lines by the source's lines.
void AssignIStringsToStrings(const IStringsPtr& iSource, TStringList& oDestination);
void AssignStringsToIStrings(const TStringList& iSource, const IStringsPtr& oDestination);

// The item of a quoted text that starts at ioPos, on the opening quote: a
// doubled quote stands for one, an unclosed quotation takes the rest. ioPos
// ends just past the closing quote.
std::string ReadQuotedItem(std::string_view iText, size_t& ioPos, char iQuote = '"');

// Lines joined by iDelimiter, each quoted with iQuoteChar unless it is '\0'.
std::string StringsToDelimitedText(const IStringsPtr& iList, char iDelimiter, char iQuoteChar);
std::string StringsToDelimitedText(const TStringList& iList, char iDelimiter, char iQuoteChar);

// 0..15 for a hexadecimal digit of either case, else -1.
inline int HexDigitValue(char iChar) {
  if (iChar >= '0' && iChar <= '9') return iChar - '0';
  if (iChar >= 'a' && iChar <= 'f') return iChar - 'a' + 10;
  if (iChar >= 'A' && iChar <= 'F') return iChar - 'A' + 10;
  return -1;
}

// "0A FF 10": upper-case pairs separated by blanks.
std::string BytesToHex(const std::vector<uint8_t>& iBytes);
std::string AnsiStrToHex(const std::string& iBytes);
std::string Int64ToHex16(int64_t iValue);

std::string BytesToBase64(const std::vector<uint8_t>& iBytes);
// An empty array when the text is not Base64.
std::vector<uint8_t> Base64ToBytes(const std::string& iText);
bool TryBase64ToBytes(const std::string& iText, std::vector<uint8_t>& oBytes);

// Stored passwords: "base64:" and the Base64 of the UTF-8 text. Decoding
// leaves a text without that exact prefix as it is (a plain password).
// A decimal or "$"/"0x" hexadecimal 32-bit integer (hexadecimal may use all
// 32 bits), with optional blanks before it and a sign.
bool TryStrToInt32(const std::string& iText, int32_t& oValue);
std::string EncodePassword(const std::string& iPassword);
std::string DecodePassword(const std::string& iStored);
// Whether a stored text is a password in its stored form.
bool IsStoredPassword(const std::string& iStored);

// 32 lower-case hexadecimal digits.
std::string StringToMD5Hex(const std::string& iText);
// Equal texts of equal length take the same time to compare whatever their
// content; only the length may show. For secrets: passwords, hashes, tokens.
bool ConstantTimeEquals(const std::string& a, const std::string& b);

// Percent encoding: bytes below 33 or from 128 on and blank # % & * + / < > [ ] as %XX.
std::string URLEncodeBytes(const std::vector<uint8_t>& iBytes);
// Over the text in the Windows-1252 code page (characters outside it become "?").
std::string URLEncodeAnsi(const std::string& iText);
std::string URLEncodeUTF8(const std::string& iText);
// Letters, digits and ! ' ( ) * - . _ ~ stay, a blank becomes "+", the rest %XX.
std::string FormURLEncodeUTF8(const std::string& iText);

// A host name for an address: no blank, control character or "/@?#\" that
// would make the address reach another host or path.
bool IsPlainHostName(std::string_view iHost);

// A..Z to a..z; every other byte stays (for keys, extensions, protocol words).
std::string LowerCaseASCII(std::string iText);
inline char LowerCaseASCII(char iChar) {
  return iChar >= 'A' && iChar <= 'Z' ? static_cast<char>(iChar - 'A' + 'a') : iChar;
}
std::string UpperCaseASCII(std::string iText);
// The lower case Unicode gives a letter (Ä to ä, Σ to σ), whatever locale the
// process has set; other code points stay.
char32_t LowerCaseUnicode(char32_t iCodePoint);
// Every letter of a UTF-8 text in lower case as above; bytes that are no
// UTF-8 stay as they are.
std::string LowerCaseUTF8(const std::string& iText);
// Letter case ignored in A..Z only, whatever locale the process has set.
bool SameTextASCII(std::string_view a, std::string_view b);
// iText begins with iPrefix, letter case ignored in A..Z only.
bool StartsTextASCII(std::string_view iText, std::string_view iPrefix);

// A blank is the space or any control character below it (tab, line ends,
// NUL): what lines of files, user texts and protocol fields lose at their ends.
inline bool IsBlank(char iChar) { return static_cast<unsigned char>(iChar) <= ' '; }
// The C locale's white space (space, tab, LF, VT, FF, CR) whatever locale the
// process has set: what "\s" of a regular expression matches.
inline bool IsWhiteSpaceASCII(char iChar) { return iChar == ' ' || (iChar >= '\t' && iChar <= '\r'); }
// Blanks gone from both ends, or from the end only.
std::string Trim(std::string_view iText);
std::string TrimRight(std::string_view iText);
// Only spaces gone from both ends: number texts, in which a tab or a control
// character makes the text no number.
std::string TrimSpaces(std::string_view iText);

// Every occurrence of iFrom, left to right, without rescanning what was put
// in; an empty iFrom changes nothing.
std::string ReplaceAll(std::string iText, std::string_view iFrom, std::string_view iTo);

// One byte per character in the RDS character set; "_" where there is none.
std::string StrToEBULatin(const std::string& iText);
// Every character outside 32..127 becomes "_".
std::string ReplaceNonASCII(const std::string& iText);

// The text in the Windows-1252 code page; characters outside it become "?".
std::string UTF8ToWindows1252(const std::string& iText);
std::vector<uint8_t> AnsiStrToBytes(const std::string& iText);
std::string BytesToAnsiStr(const std::vector<uint8_t>& iBytes);

// Red in the low byte, then green, then blue. A colour with the top bit set
// is a system colour (its low byte the index).
using TColor = uint32_t;
inline constexpr TColor clNone = 0x1FFFFFFF;

TColor ColorToRGB(TColor iColor);
// "#RRGGBB", or "#RGB" where each digit counts sixteen times ("#FFF" is F0F0F0).
bool TryHTMLToColor(const std::string& iText, TColor& oColor);
// The default for an empty text, then the HTML forms, then a decimal or "$" hexadecimal integer.
TColor StrToColorDef(const std::string& iText, TColor iDefault);
// Empty for clNone.
std::string ColorToHTML(TColor iColor);

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;

// "B", "I", "U", "S" in this order.
std::string FontStylesToStr(TFontStyles iStyles);
// The default for an empty text, an integer as the bit set, else the letters found anywhere.
TFontStyles StrToFontStylesDef(const std::string& iText, TFontStyles iDefault);

inline uint8_t BoolToByte(bool iValue) { return iValue ? 1 : 0; }
inline int BoolToInt(bool iValue) { return iValue ? 1 : 0; }

// ---------------------------------------------------------------- sets, lists and patterns

using TByteSet = std::bitset<256>;

// "1, 3-5, 7-8".
std::string ByteSetToString(const TByteSet& iSet);
// Items "n" and "a-b" (a < b < 256) separated by ","; an invalid item empties
// what was read before it. The result is limited to iAllowed.
TByteSet StringToByteSet(const std::string& iText, const TByteSet& iAllowed = TByteSet().set());
// The first member at or above iValue, 0 when there is none. "Set is empty" for an empty set.
uint8_t NextInByteSet(const TByteSet& iSet, uint8_t iValue);
uint8_t FirstInByteSet(const TByteSet& iSet);
uint8_t LastInByteSet(const TByteSet& iSet);
// Counts in a byte: EIntOverflow for a full set.
uint8_t ByteSetCount(const TByteSet& iSet);

using TRegionMappingArray = std::array<uint8_t, 256>;
// Empty: identity. One integer 0..255: entry 0 (ERangeError outside). Else a
// list: item k (from 1) is entry k, clamped to 0..255, 0 when not a number.
TRegionMappingArray ParseRegionMapping(const std::string& iText);

// 7 days of 24 hours, day-major.
using TWeekdayHourFilter = std::array<std::array<bool, 24>, 7>;
// 168 characters "0"/"1"; empty when every entry equals iDefault.
std::string WeekdayHourFilterToString(const TWeekdayHourFilter& iFilter, bool iDefault);
TWeekdayHourFilter StringToWeekdayHourFilter(const std::string& iText, bool iDefault);

// Indices in the first list of a longest common subsequence; iEqual(i, j) compares entry i of the first with entry j of the second.
std::vector<size_t> LongestCommonSubsequenceIndices(size_t iCount1, size_t iCount2,
                                                    const std::function<bool(size_t, size_t)>& iEqual);

// Entries are compared by identity (pointers or shared pointers).
template <class TPointer>
std::vector<TPointer> ListLongestCommonSubsequence(const std::vector<TPointer>& iList1, const std::vector<TPointer>& iList2) {
  std::vector<TPointer> result;
  for (size_t i : LongestCommonSubsequenceIndices(iList1.size(), iList2.size(),
                                                  [&](size_t a, size_t b) { return iList1[a] == iList2[b]; }))
    result.push_back(iList1[i]);
  return result;
}

// All groups of one match, group 0 (the whole match) first; a group that
// took no part holds the empty text.
struct TRegExValues {
  std::vector<std::string> Strings;
  int GetCount() const { return static_cast<int>(Strings.size()); }
  std::string GetString(int iIndex) const {
    return iIndex >= 0 && iIndex < GetCount() ? Strings[iIndex] : std::string();
  }
};

enum TRegExOption : uint32_t {
  roIgnoreCase = 1,
  roMultiLine = 2,
  roExplicitCapture = 4,
  roSingleLine = 8,
  roIgnorePatternSpace = 16,
  roNotEmpty = 32,
};
using TRegExOptions = uint32_t;

// Patterns and texts are UTF-8. A pattern that does not compile raises ERegularExpressionError.
bool TryRegExMatch(const std::string& iText, const std::string& iPattern, TRegExValues& oValues, TRegExOptions iOptions = 0);
// oStrings is always a new list: the groups of the first match, or empty.
bool TryRegExMatchStrings(const std::string& iPattern, const std::string& iText, IStringsPtr& oStrings);
bool IsRegExMatch(const std::string& iPattern, const std::string& iText);
// The pieces between the matches; no pieces for the empty text.
IStringsPtr RegExSplit(const std::string& iPattern, const std::string& iText);


// Text files: UTF-8, and what older installations wrote without a byte-order
// mark in the Windows ANSI code page.
bool IsValidUTF8(const std::string& iText);
std::string Windows1252ToUTF8(const std::string& iBytes);
// Without the byte-order mark; unpaired surrogates become U+FFFD.
std::string UTF16ToUTF8(const std::string& iBytes, bool iLittleEndian);
// The text of a text file, whichever program wrote it: a UTF-16 byte-order
// mark selects UTF-16; otherwise (after a UTF-8 mark, if there is one) each
// line is UTF-8 where its bytes are well-formed UTF-8, else Windows-1252.
// Every text file the system reads goes through this (a settings file with
// a UTF-8 mark is taken at its word).
std::string DecodeFileBytes(const std::string& iBytes);
// At CR LF, CR or LF; a final line end opens no further line.
std::vector<std::string> SplitLines(const std::string& iText);

}  // namespace skarvel
