/*
 * Turns lines of text into track marker items and holds the text helpers for cue sheet fields. The
 * cue sheet reader carries one open marker from line to line: a TRACK line starts it, the indented
 * lines below fill it, and the next TRACK line or the end of the input delivers it. The marker
 * list reader needs no such state, since one line holds a whole marker. Both check the numbers of
 * a time through TryField and raise an error with the line when one is out of range.
 */
#include "Playlist/CueSheet.h"

#include <cstdio>

#include "Classes/core/Exceptions.h"
#include "Classes/text/Tools.h"
#include "Playlist/CueData.h"
#include "Playlist/FileNames.h"

namespace skarvel {

namespace {

// iIndex counts from 0, while the message counts lines from 1.
[[noreturn]] void RaiseInvalidLine(const char* iWhat, size_t iIndex, const std::string& iLine) {
  throw Exception(std::string(iWhat) + " in line " + std::to_string(iIndex + 1) + ": " + iLine);
}

// A number of a time field; nullopt when it does not fit.
bool TryField(const std::string& iDigits, int64_t iLimit, int64_t& oValue) {
  // Twelve digits fit an int64_t, so std::stoll cannot overflow here. Leading zeros count towards
  // the length.
  if (iDigits.empty() || iDigits.size() > 12) return false;
  oValue = std::stoll(iDigits);
  // The limit itself is already too large: 74 frames pass a limit of 75, 75 do not.
  return oValue < iLimit;
}

std::vector<std::string> SplitTabs(const std::string& iLine) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t tab = iLine.find('\t', start);
    // A line without a tab, even an empty one, gives one field, so front() on the result has an
    // element to return.
    fields.push_back(iLine.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return fields;
}

void SplitMarkerName(const std::string& iName, ITrackCueDataItem& ioMarker) {
  TArtistTitle parts;
  if (!SplitArtistTitle(iName, parts)) {
    ioMarker.SetTitle(iName);
    return;
  }
  ioMarker.SetArtist(parts.Artist);
  ioMarker.SetTitle(parts.Title);
}

}  // namespace

std::vector<ICueDataItemPtr> ParseCueSheet(IInstanceData& iInstance, const std::vector<std::string>& iLines) {
  std::vector<ICueDataItemPtr> result;
  std::shared_ptr<TTrackCueDataItem> current;
  TRegExValues match;
  for (size_t i = 0; i < iLines.size(); ++i) {
    const std::string& line = iLines[i];
    if (TryRegExMatch(line, R"(^\s+TRACK\s\d+\sAUDIO)", match)) {
      // A marker is delivered only when the next track begins, because its fields follow its TRACK
      // line. The last one is delivered after the loop.
      if (current) result.push_back(current);
      current = CreateInstanceObject<TTrackCueDataItem>(iInstance);
      continue;
    }
    if (!current) continue;
    if (TryRegExMatch(line, R"(^\s+INDEX\s+01\s+(\d+):(\d\d):(\d\d))", match)) {
      int64_t minutes, seconds, frames;
      if (!TryField(match.GetString(1), INT64_C(1) << 32, minutes) || !TryField(match.GetString(2), 60, seconds) ||
          !TryField(match.GetString(3), 75, frames))
        RaiseInvalidLine("Invalid cue sheet time", i, line);
      // An index of 03:25:30 gives 3 * 60 + 25 + 30 / 75 = 205.4 seconds.
      current->SetPosition(double(minutes) * 60 + double(seconds) + double(frames) / 75.0);
    } else if (TryRegExMatch(line, R"re(^\s+TITLE\s+"(.*)")re", match)) {
      // The pattern runs to the last quote of the line, so escaped quotes inside the title stay in
      // the capture and are unescaped here.
      current->SetTitle(UnescapeCueSheetText(match.GetString(1)));
    } else if (TryRegExMatch(line, R"re(^\s+PERFORMER\s+"(.*)")re", match)) {
      current->SetArtist(UnescapeCueSheetText(match.GetString(1)));
    } else if (TryRegExMatch(line, R"re(^\s+REM FILENAME\s+"(.*)")re", match)) {
      current->SetFilename(match.GetString(1));
    } else if (TryRegExMatch(line, R"re(^\s+REM SKARVEL_ITEMTYPE\s+"(.*)")re", match)) {
      current->SetItemType(TEnum<TPlaylistItemType>::FromKey(match.GetString(1), pitUnknown));
    } else if (TryRegExMatch(line, R"re(^\s+REM ID\s+"(.*)")re", match)) {
      current->SetDatabaseID(match.GetString(1));
    }
  }
  if (current) result.push_back(current);
  return result;
}

std::vector<ICueDataItemPtr> ParseMarkerList(IInstanceData& iInstance, const std::vector<std::string>& iLines) {
  if (iLines.empty() || SplitTabs(iLines[0]).front() != "Name") throw Exception("Invalid file content");
  std::vector<ICueDataItemPtr> result;
  TRegExValues match;
  for (size_t i = 0; i < iLines.size(); ++i) {
    const std::vector<std::string> fields = SplitTabs(iLines[i]);
    // The pattern also drops a header line whose second field is no time. Hours are optional:
    // 1:02:03.500 gives 3723.5 seconds.
    if (fields.size() < 2 || !TryRegExMatch(fields[1], R"(^((\d+):)?(\d+):(\d+)\.(\d\d\d)$)", match)) continue;
    int64_t hours = 0, minutes, seconds, milliseconds;
    // Group 1 is the hours with their colon, group 2 the digits alone; when empty, hours stays 0.
    if ((!match.GetString(2).empty() && !TryField(match.GetString(2), 24, hours)) ||
        !TryField(match.GetString(3), 60, minutes) || !TryField(match.GetString(4), 60, seconds) ||
        !TryField(match.GetString(5), 1000, milliseconds))
      RaiseInvalidLine("Invalid marker time", i, iLines[i]);
    auto marker = CreateInstanceObject<TTrackCueDataItem>(
        iInstance, double(hours * 3600 + minutes * 60 + seconds) + double(milliseconds) / 1000.0);
    SplitMarkerName(fields[0], *marker);
    result.push_back(marker);
  }
  return result;
}

std::string EscapeCueSheetText(const std::string& iText) {
  std::string result;
  result.reserve(iText.size());
  for (char c : iText) {
    if (c == '"' || c == '\\') result += '\\';
    result += c;
  }
  return result;
}

std::string UnescapeCueSheetText(const std::string& iText) {
  std::string result;
  result.reserve(iText.size());
  for (size_t i = 0; i < iText.size(); ++i) {
    // Steps over the escaping backslash, so the character after it is appended as plain text and
    // not looked at again. A backslash at the very end stays.
    if (iText[i] == '\\' && i + 1 < iText.size() && (iText[i + 1] == '"' || iText[i + 1] == '\\')) ++i;
    result += iText[i];
  }
  return result;
}

std::string FormatCueSheetIndex(int64_t iMilliseconds) {
  const int64_t ms = iMilliseconds < 0 ? 0 : iMilliseconds;
  char text[64];
  // 205400 ms gives 03:25:30, as 400 * 75 / 1000 is 30. Even 999 ms gives frame 74, so the frames
  // never reach 75.
  std::snprintf(text, sizeof text, "%.2lld:%.2lld:%.2lld", static_cast<long long>(ms / 60000),
                static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000 * 75 / 1000));
  return text;
}

std::string CueSheetFileType(const std::string& iFilename) {
  std::string extension = ExtractFileExtAnySeparator(iFilename);
  if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
  extension = UpperCaseASCII(extension);
  return extension == "WAV" ? "WAVE" : extension;
}

}  // namespace skarvel
