/*
 * Replaces placeholders such as "%b" or "%T{hh:nn}" in a text by values from a context, an item or
 * the instance. Scan walks the text with FindPlaceholder and asks a callback for each value; the
 * callbacks end in ExpandVariable, which answers the general codes itself and leaves the others to
 * ItemValue. An unknown code vanishes from the text, while a time out of range can throw. For
 * texts about upcoming items, CreateNextItemsPlaylist builds a list and ExpandNextItemsVariables
 * lets plus signs choose the entry.
 */
#include "Playlist/PlaceholderTemplates.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cwctype>
#include <limits>

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/objects/PersistentStorage.h"
#include "Classes/text/PathTools.h"
#include "Classes/text/Tools.h"
#include "Classes/text/Utf8.h"
#include "Playlist/engine/PlayoutInterfaces.h"

namespace skarvel {

namespace {

// TDateTime counts in days, so seconds are divided by this before they are added to a time or
// taken from it.
constexpr double kSecondsPerDay = 86400.0;
// Padding comes from user texts; a width beyond any sensible number must not
// make a template allocate without bound.
constexpr int kMaxPaddingWidth = 255;

// One match within the scanned text. Start and End are byte positions, Code is a single code point
// and may take several bytes, and Parameter is the text between the braces, empty when there are
// none.
struct TPlaceholder {
  size_t Start = 0;  // the "%"
  size_t End = 0;    // just past the placeholder
  int Plus = 0;
  bool Upper = false;
  std::string Code;
  std::string Parameter;
};

// The length in bytes of the code point at iPos. The position must lie inside the text.
size_t CodeLength(const std::string& iText, size_t iPos) {
  size_t next = iPos;
  NextCodePoint(iText, next);
  return next - iPos;
}

// The first placeholder at or after iFrom, matched as the expression
// "%(\+*)(\^)?(\S)(\{(.*?)\})?" would match it: the plus signs and the "^"
// give way when nothing non-blank follows them.
bool FindPlaceholder(const std::string& iText, size_t iFrom, bool iAllowPlus, TPlaceholder& oFound) {
  const size_t n = iText.size();
  // A "%" followed by a blank or by the end of the text is no placeholder, so the search moves on
  // to the next one: "100% of %b" finds only "%b".
  for (size_t percent = iText.find('%', iFrom); percent != std::string::npos; percent = iText.find('%', percent + 1)) {
    const size_t afterPercent = percent + 1;
    int plus = 0;
    if (iAllowPlus)
      while (afterPercent + plus < n && iText[afterPercent + plus] == '+') ++plus;
    // Tries the most plus signs first and gives one back each time. "%++b" matches at once with
    // Plus 2 and code "b". In "%+ b" a blank follows the sign, so the second try takes the "+"
    // itself as the code, with Plus 0.
    for (int k = plus; k >= 0; --k) {
      size_t code = afterPercent + static_cast<size_t>(k);
      bool upper = false;
      // The "^" asks for upper case only if a code follows it; in "%^" at the end of the text it
      // is the code itself.
      if (code < n && iText[code] == '^' && code + 1 < n && !IsWhiteSpaceASCII(iText[code + 1])) {
        upper = true;
        ++code;
      } else if (code >= n || IsWhiteSpaceASCII(iText[code])) {
        continue;
      }
      oFound.Start = percent;
      oFound.Plus = k;
      oFound.Upper = upper;
      const size_t length = CodeLength(iText, code);
      oFound.Code = iText.substr(code, length);
      oFound.Parameter.clear();
      oFound.End = code + length;
      if (oFound.End < n && iText[oFound.End] == '{') {
        // The parameter ends at the first "}", so it cannot contain one. Without a closing brace
        // the "{" stays in the text as a literal.
        const size_t close = iText.find('}', oFound.End + 1);
        if (close != std::string::npos) {
          oFound.Parameter = iText.substr(oFound.End + 1, close - oFound.End - 1);
          oFound.End = close + 1;
        }
      }
      return true;
    }
  }
  return false;
}

// Runs iValue for each placeholder and puts the literal text around it back.
template <class F>
std::string Scan(const std::string& iText, bool iAllowPlus, F&& iValue) {
  std::string result;
  size_t from = 0;
  TPlaceholder placeholder;
  while (FindPlaceholder(iText, from, iAllowPlus, placeholder)) {
    result.append(iText, from, placeholder.Start - from);
    std::string value = iValue(placeholder);
    result += placeholder.Upper ? UpperCaseText(value) : value;
    // Scanning goes on behind the placeholder in the source text, so an inserted value is not
    // expanded again, even if a title contains a "%".
    from = placeholder.End;
  }
  result.append(iText, from, std::string::npos);
  return result;
}

std::string DecimalSeparator() {
  const char* separator = std::localeconv()->decimal_point;
  // Falls back to a point when the C locale names no separator.
  return separator && *separator ? separator : ".";
}

// "%.<width>d": at least iWidth digits, the sign in front of them.
std::string Padded(int64_t iValue, int iWidth) {
  const bool negative = iValue < 0;
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude has no
  // signed form. As an example, -5 with width 3 becomes "-005".
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(iValue) : static_cast<uint64_t>(iValue);
  std::string digits = std::to_string(magnitude);
  const int width = std::min(iWidth, kMaxPaddingWidth);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

// The parameter as an integer, 1 when it is empty or no integer.
int Width(const std::string& iParameter) {
  int32_t width;
  return TryStrToInt32(iParameter, width) ? width : 1;
}

// Keeps values that are not finite or are absurdly far off away from the date decoding, where they
// could not be turned into calendar parts.
void CheckTime(TDateTime iValue) {
  if (!std::isfinite(iValue) || std::fabs(iValue) >= 1.0e7) throw EConvertError("Invalid date-time value");
}

// The time the placeholders describe, read once per placeholder.
TDateTime ResolveTime(IInstanceData& iInstance, const TExpandVariablesContext& iContext) {
  // A CurrentTime of -1 means that the context names no time.
  return iContext.CurrentTime != -1 ? iContext.CurrentTime : iInstance.FakeNow();
}

// The year to which the ISO week of the date belongs.
int ISOWeekYear(TDateTime iValue) {
  const TDateTimeParts parts = DecodeDateTime(iValue);
  TDateTime day = 0;
  // Encoding the date without its time gives a whole number, so the cast below loses nothing, also
  // for days before day 0.
  if (!TryEncodeDateTime(TDateTimeParts{parts.Year, parts.Month, parts.Day, 0, 0, 0, 0}, day))
    throw EConvertError("Invalid date-time value");
  const int64_t dayNumber = static_cast<int64_t>(day);
  const int64_t isoWeekday = ((dayNumber + 5) % 7 + 7) % 7 + 1;  // day 0 was a Saturday
  return DecodeDateTime(static_cast<TDateTime>(dayNumber - isoWeekday + 4)).Year;
}

// "hh:nn+30": the format and a signed number of seconds at its end.
void SplitTimeOffset(const std::string& iParameter, std::string& oFormat, int64_t& oSeconds) {
  oFormat = iParameter;
  oSeconds = 0;
  size_t digits = iParameter.size();
  while (digits > 0 && iParameter[digits - 1] >= '0' && iParameter[digits - 1] <= '9') --digits;
  // No digits at the end means no offset. A parameter of digits alone has no sign in front of them
  // and stays a format.
  if (digits == iParameter.size() || digits == 0) return;
  const char sign = iParameter[digits - 1];
  if (sign != '+' && sign != '-') return;
  int64_t value = 0;
  const char* first = iParameter.data() + digits;
  const char* last = iParameter.data() + iParameter.size();
  // Too many digits for an int64_t leave the whole parameter as the format, with an offset of 0.
  if (std::from_chars(first, last, value).ec != std::errc()) return;
  oFormat = iParameter.substr(0, digits - 1);
  oSeconds = sign == '-' ? -value : value;
}

// The buffer holds even the largest double, with just over 300 digits before the point, at the up
// to 18 decimals FormatDuration allows. std::to_chars ignores the locale and writes a point, which
// is then replaced by the locale's separator.
std::string FixedText(double iValue, int iDecimals) {
  char buffer[512];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, iValue, std::chars_format::fixed, iDecimals);
  if (ec != std::errc()) return FloatToStrGeneral(iValue, DecimalSeparator());
  std::string text(buffer, end);
  const size_t dot = text.find('.');
  if (dot != std::string::npos) text.replace(dot, 1, DecimalSeparator());
  return text;
}

// Codes e, l and p: plain number, fixed decimals, or a time-value format.
std::string FormatDuration(TTimeValue iSeconds, const std::string& iParameter) {
  if (iParameter.empty()) return FloatToStrGeneral(iSeconds, DecimalSeparator());
  int32_t decimals;
  // A number as parameter is the count of decimals, held to 0 to 18: 90.5 s with "2" gives 90 and
  // two decimals, "50".
  if (TryStrToInt32(iParameter, decimals)) return FixedText(iSeconds, std::clamp(decimals, 0, 18));
  return FormatTimeValue(iParameter, false, iSeconds);
}

// "code" and "name" are recognised in any case. Any other parameter is taken as a width, so region
// 3 with "2" gives "03", and with no parameter "3".
std::string RegionValue(IInstanceData& iInstance, const TExpandVariablesContext& iContext,
                        const std::string& iParameter) {
  const std::string selector = UpperCaseText(iParameter);
  if (selector == "CODE") return iInstance.GetAllRegionConfig()[iContext.Region].Code;
  if (selector == "NAME") return iInstance.GetAllRegionConfig()[iContext.Region].Name;
  return Padded(iContext.Region, Width(iParameter));
}

// Answers the codes that need an item, and an empty text for any other. iItem and iItemPtr are the
// same item; the pointer is needed for the cast to a file item. Upper and lower case are different
// codes.
std::string ItemValue(IInstanceData& iInstance, const TExpandVariablesContext& iContext, IPlaylistItem& iItem,
                      const IPlaylistItemPtr& iItemPtr, char iCode, const std::string& iParameter) {
  switch (iCode) {
    case 'a': return iItem.GetArtist();
    case 'b': return iItem.GetTitle();
    case 'C': return iItem.GetComment();
    case 'E': return iItem.GetEndType();
    case 'U': return iItem.GetDatabaseID();
    case 'V': return iItem.GetExternalID();
    case 'k': return iItem.GetIconFilename();
    case 'K': return BytesToBase64(iItem.GetIconData());
    case 'u': {
      IStringsPtr attributes = iItem.GetAttributes();
      return attributes ? attributes->GetValue(iParameter) : std::string();
    }
    case 'I': return TEnum<TPlaylistItemType>::ToKey(iItem.GetItemType());
    case 'J': return TEnum<TPlaylistItemType>::ToCaption(iItem.GetItemType());
    case 'd': {
      // Counts whole ten-millionths of a second, so 1.5 s gives 15000000. The limit lies just
      // below the largest int64_t, since casting a larger double would be undefined; such values
      // and non-finite ones give "0".
      const double units = std::trunc(iContext.ActualDuration * 10000000.0);
      if (!std::isfinite(units) || std::fabs(units) >= 9.2e18) return "0";
      return std::to_string(static_cast<int64_t>(units));
    }
    case 'e': return FormatDuration(iContext.ActualDuration, iParameter);
    case 'l': return FormatDuration(iItem.GetDuration(), iParameter);
    case 'L': return FormatTimeValue("hh:nn:ss", false, iItem.GetDuration());
    case 'p': return FormatDuration(iItem.GetEffectivePlaybackDuration(), iParameter);
    case 'P': return FormatTimeValue("hh:nn:ss", false, iItem.GetEffectivePlaybackDuration());
    case 'c': {
      if (!iItem.IsCueable()) return {};
      TCuePositionType type;
      // Keys match exactly: "cuein" names no cue position.
      if (!TEnum<TCuePositionType>::TryFromKey(iParameter, type) || TEnum<TCuePositionType>::ToKey(type) != iParameter)
        return {};
      return FloatToStrGeneral(iItem.GetCuePosition(type), DecimalSeparator());
    }
    case 'F': {
      // An item that plays but has no cue positions gives no end time. One that is not playable at
      // all still passes and gets the described time plus its duration.
      if (iItem.IsPlayable() && !iItem.IsCueable()) return {};
      const TDateTime time = ResolveTime(iInstance, iContext);
      return FormatDateTimeEx(iParameter, false, time + iItem.GetEffectivePlaybackDuration() / kSecondsPerDay);
    }
    case '1':
    case '2':
    case '3':
    case '4':
    case 'i': {
      // Only file items answer these codes. For "music/Song.mp3", 1 gives the whole path, 2
      // "Song.mp3", 3 "Song" and 4 "S".
      auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(iItemPtr);
      if (!file) return {};
      if (iCode == 'i') return file->GetFileTagData(iParameter);
      const std::string path = file->GetFilename();
      if (iCode == '1') return path;
      const std::string name = ExtractFileNameAnySeparator(path);
      if (iCode == '2') return name;
      if (iCode == '3') return ExtractFileNameWithoutExt(name);
      // Takes a whole code point, so a first letter of several bytes is not cut apart. The empty
      // name is handled first, as CodeLength needs a character to read.
      return name.empty() ? std::string() : name.substr(0, CodeLength(name, 0));
    }
    default: return {};
  }
}

}  // namespace

TExpandVariablesContext TExpandVariablesContext::FromLoggingEvent(const TLoggingEvent& iEvent) {
  TExpandVariablesContext context;
  // A timestamp of -1 would count as no time, and ResolveTime would then use the present one.
  context.CurrentTime = iEvent.CurrentTimestamp;
  context.ActualDuration = iEvent.ActualDuration;
  context.StartTime = iEvent.StartTime;
  context.UniqueID = iEvent.UniqueID;
  context.CurrentTitle = iEvent.CurrentTitle;
  context.Region = iEvent.Region;
  context.Index = 0;
  return context;
}

// Maps one code point at a time with the C locale's rules, so a letter whose upper case needs two
// characters is not expanded. The result can differ from the input in its length in bytes.
std::string UpperCaseText(const std::string& iText) {
  std::string result;
  result.reserve(iText.size());
  size_t index = 0;
  while (index < iText.size()) {
    const size_t start = index;
    const char32_t codePoint = NextCodePoint(iText, index);
    const bool decoded = codePoint < 0xD800 || codePoint > 0xDFFF;  // undecodable bytes stay as they are
    const wint_t upper = decoded ? std::towupper(static_cast<wint_t>(codePoint)) : static_cast<wint_t>(codePoint);
    // Only letters that change are encoded anew; everything else is copied byte for byte.
    if (decoded && upper != static_cast<wint_t>(codePoint)) AppendUTF8(result, static_cast<char32_t>(upper));
    else result.append(iText, start, index - start);
  }
  return result;
}

std::string ExpandVariable(IInstanceData& iInstance, const TExpandVariablesContext& iContext,
                           const IPlaylistItemPtr& iItem, const std::string& iCode, const std::string& iParameter) {
  // All codes are single ASCII characters, so a code of several bytes expands to nothing.
  if (iCode.size() != 1) return {};
  const char code = iCode[0];
  // A lambda, so that the clock is read and the range checked only for codes that need calendar
  // parts. It throws EConvertError for a time out of range.
  auto timeParts = [&] {
    const TDateTime time = ResolveTime(iInstance, iContext);
    CheckTime(time);
    return DecodeDateTime(time);
  };
  switch (code) {
    case 'Y': return Padded(timeParts().Year, 4);
    // The remainder of a negative year is negative, so 100 is added and the remainder taken again.
    // 2005 gives "05".
    case 'y': return Padded(((timeParts().Year % 100) + 100) % 100, 2);
    case 'M': return Padded(timeParts().Month, 2);
    case 'D': return Padded(timeParts().Day, 2);
    case 'h': return Padded(timeParts().Hour, 2);
    case 'm': return Padded(timeParts().Minute, 2);
    case 's': return Padded(timeParts().Second, 2);
    case 'w': {
      const TDateTime time = ResolveTime(iInstance, iContext);
      return Padded(ISOWeek(time), Width(iParameter));
    }
    case 'W': {
      const TDateTime time = ResolveTime(iInstance, iContext);
      CheckTime(time);
      return Padded(ISOWeekYear(time), Width(iParameter));
    }
    case 'T': {
      std::string format;
      int64_t seconds;
      // "%T{hh:nn+30}" formats the time 30 seconds after the described one with "hh:nn".
      SplitTimeOffset(iParameter, format, seconds);
      const TDateTime time = ResolveTime(iInstance, iContext);
      return FormatDateTimeEx(format, false, time + static_cast<double>(seconds) / kSecondsPerDay);
    }
    case 'S': return FormatDateTimeEx(iParameter, false, iContext.StartTime);
    case 't': return "\t";
    case 'r': return "\r";
    case 'n': return "\n";
    case 'g': return iContext.UniqueID;
    case 'R': return iInstance.GetRuntimeData(iParameter);
    case 'x': return GetLocalComputerName();
    case 'X': return iInstance.GetInstanceName();
    case 'B': return iContext.CurrentTitle;
    case '%': return "%";
    case '#': return std::to_string(CurrentListenerCount(iInstance));
    case '$': return Padded(iContext.Index, Width(iParameter));
    case 'N': return RegionValue(iInstance, iContext, iParameter);
    // The general codes above win over item codes. Without an item the rest expand to nothing.
    default: return iItem ? ItemValue(iInstance, iContext, *iItem, iItem, code, iParameter) : std::string();
  }
}

std::string ExpandVariablesEx(IInstanceData& iInstance, const TExpandVariablesContext& iContext,
                              const IPlaylistItemPtr& iItem, const std::string& iText) {
  // Plus signs have no meaning here: in "%+b" the "+" is taken as an unknown code and vanishes,
  // and the "b" stays as text.
  return Scan(iText, false, [&](const TPlaceholder& iPlaceholder) {
    return ExpandVariable(iInstance, iContext, iItem, iPlaceholder.Code, iPlaceholder.Parameter);
  });
}

std::string ExpandVariables(IInstanceData& iInstance, const std::string& iText) {
  // No item is passed, so item codes such as "%b" leave nothing behind.
  return ExpandVariablesEx(iInstance, TExpandVariablesContext(), nullptr, iText);
}

std::string ExpandVariablesWithContext(IInstanceData& iInstance, const TExpandVariablesContext& iContext,
                                       const std::string& iText) {
  return ExpandVariablesEx(iInstance, iContext, nullptr, iText);
}

std::string ExpandItemVariables(IInstanceData& iInstance, const IPlaylistItemPtr& iItem, const std::string& iText) {
  return ExpandVariablesEx(iInstance, TExpandVariablesContext(), iItem, iText);
}

// The number of plus signs is the index into iList: "%b" is the title of entry 0, "%+b" that of
// the entry after it. An index past the end, or no list, leaves the item null, so item codes
// expand to nothing while general codes still work.
std::string ExpandNextItemsVariables(IInstanceData& iInstance, const TExpandVariablesContext& iContext,
                                     const IPlaylistPtr& iList, const std::string& iText) {
  // A copy, because StartTime is set again for each placeholder before it is expanded; the
  // caller's context stays as it was.
  TExpandVariablesContext context = iContext;
  return Scan(iText, true, [&](const TPlaceholder& iPlaceholder) {
    const int n = iPlaceholder.Plus;
    IPlaylistItemPtr item;
    // The current item started its actual duration before the described
    // time; "now" stands in when the context names no time.
    auto currentStart = [&] { return ResolveTime(iInstance, context) - context.ActualDuration / kSecondsPerDay; };
    if (iList && n < iList->GetCount()) {
      item = iList->GetItem(n);
      if (n > 0) {
        IPlaylistItemMetadataPtr metadata = iList->GetMetadata(n);
        // Later entries have not started, so their expected start from the list's metadata is
        // used, or 0 without metadata.
        context.StartTime = metadata ? metadata->GetStartTime(sttExpected) : 0;
      } else {
        // At 12:00:00 with an actual duration of 90 s the current item started at 11:58:30.
        context.StartTime = currentStart();
      }
    } else {
      context.StartTime = currentStart();
    }
    return ExpandVariable(iInstance, context, item, iPlaceholder.Code, iPlaceholder.Parameter);
  });
}

// Entry 0 is iItem itself, whatever its type, which fits the indexes of ExpandNextItemsVariables;
// iTypes filters only the entries after it. A null item gives an empty list. If there is no engine
// or playback control, or the item is not among its next items, the list holds iItem alone.
IPlaylistPtr CreateNextItemsPlaylist(IInstanceData& iInstance, const IPlaylistItemPtr& iItem,
                                     const TPlaylistItemTypes& iTypes) {
  IPlaylistPtr result = iInstance.GetFactory().CreatePlaylist();
  result->BeginUpdate();
  try {
    if (iItem) {
      result->Add(iItem);
      IPlayoutEnginePtr engine;
      if (TryGetPlayoutEngine(iInstance, engine) && engine->GetPlaybackControlCount() > 0) {
        IPlaybackControlPtr control = engine->GetPlaybackControl(0);
        IPlaylistPtr upcoming = control ? control->GetNextItems() : nullptr;
        const int found = upcoming ? upcoming->IndexOf(iItem) : -1;
        if (found >= 0) {
          // Starts behind iItem, so that neither it nor anything before it is added again.
          for (int i = found + 1; i < upcoming->GetCount(); ++i) {
            IPlaylistItemPtr entry = upcoming->GetItem(i);
            if (!entry || !iTypes.Contains(entry->GetItemType())) continue;
            const int added = result->Add(entry);
            IPlaylistItemMetadataPtr source = upcoming->GetMetadata(i);
            IPlaylistItemMetadataPtr target = result->GetMetadata(added);
            // The expected start belongs to the entry in the source list, so it is carried over by
            // hand; ExpandNextItemsVariables reads it from here.
            if (source && target) target->SetStartTime(sttExpected, source->GetStartTime(sttExpected));
          }
        }
      }
    }
  } catch (...) {
    // BeginUpdate needs its EndUpdate on the failing path as well, before the exception is passed
    // on.
    result->EndUpdate();
    throw;
  }
  result->EndUpdate();
  return result;
}

}  // namespace skarvel
