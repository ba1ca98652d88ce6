/*
 * Parses the TPI and simple CSV formats one line at a time into playlist items. BeginParse resets
 * the option state for a file, after which option lines change the item type and import tasks for
 * the file lines that follow them, so line order matters. Both ParseLine methods split the line
 * into fields, apply the hour and block filters and add at most one item; bad lines are reported
 * through EInvalidLine. The splitting and column helpers are also usable by other importers.
 */
#include "modules/PlaylistImportPro/SimpleImporters.h"

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"
#include "Classes/text/Utf8.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

// A single tab anywhere, even within quotes, turns commas into ordinary text.
std::vector<std::string> SplitImportFields(const std::string& iLine) {
  return SplitQuotedFields(iLine, iLine.find('\t') != std::string::npos ? '\t' : ',');
}

// Moves byte offsets forward one code point at a time, so a UTF-8 character is never cut. For
// "aäb", start 1 and count 1 select bytes 1 to 3, the "ä". A start beyond the end gives an empty
// text, and a short text gives what is left.
std::string CharacterRange(const std::string& iText, size_t iStart, size_t iCount) {
  size_t begin = 0, characters = 0;
  while (begin < iText.size() && characters < iStart) {
    NextCodePoint(iText, begin);
    ++characters;
  }
  size_t end = begin;
  for (size_t taken = 0; end < iText.size() && taken < iCount; ++taken) NextCodePoint(iText, end);
  return iText.substr(begin, end - begin);
}

// a,"b,c",d gives three fields: a, then b,c, then d. A quote just toggles the state, so doubled
// quotes vanish too, and an unclosed one protects the rest of the line.
std::vector<std::string> SplitQuotedFields(const std::string& iLine, char separator) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (char c : iLine) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == separator && !quoted) {
      fields.push_back(std::move(field));
      // A moved-from string has an unspecified value, so it is cleared before reuse.
      field.clear();
    } else {
      field += c;
    }
  }
  // The last field has no separator after it; an empty line thus yields one empty field.
  fields.push_back(std::move(field));
  return fields;
}

// The time is a fraction of a day: "06:30" gives 6/24 + 30/1440 = 0.2708. Text after the time is
// ignored, and on failure the outputs keep their values.
bool ReadImportStartTime(const std::string& iText, TDateTime& oTime, int& oHour, int& oMinute) {
  TRegExValues m;
  if (!TryRegExMatch(iText, R"(^(\d\d):(\d\d)(:(\d\d))?)", m)) return false;
  oHour = std::stoi(m.GetString(1));
  oMinute = std::stoi(m.GetString(2));
  // The seconds group is empty when absent, and std::stoi would throw on it.
  const int seconds = m.GetString(4).empty() ? 0 : std::stoi(m.GetString(4));
  oTime = oHour / 24.0 + oMinute / 1440.0 + seconds / 86400.0;
  return true;
}

void TBaseOptionPlaylistImporter::BeginParse(const IPlaylistPtr& iResult, int iWantedHour, int iWantedBlock) {
  TLineBasedPlaylistImporter::BeginParse(iResult, iWantedHour, iWantedBlock);
  // Keeps the option lines of one file from affecting the next.
  fOverrideItemType = pitUnknown;
  fImportTasks = fFileImportTasks;
}

void TBaseOptionPlaylistImporter::SetOverrideItemType(const std::string& iKey) {
  // An unknown key gives pitUnknown, which means no override and so cancels an earlier one.
  fOverrideItemType = TEnum<TPlaylistItemType>::FromKey(iKey, pitUnknown);
}

void TBaseOptionPlaylistImporter::SetImportTasks(const std::string& iKeys) {
  fImportTasks = TEnumSet<TFileImportTasks>::FromString(iKeys, GetFactoryDefaultImportTasks(Instance()));
}

// ---------------------------------------------------------------- TPI

void TTPIPlaylistImporter::ParseLine(int, const std::string& iLine, const IPlaylistPtr& iResult, int iWantedHour,
                                     int iWantedBlock, const IProgressIndicatorPtr&) {
  const std::string line = Trim(iLine);
  if (line.empty()) return;
  // Padding makes fields 0 to 3 readable without checks; later ones are tested by size.
  std::vector<std::string> f = SplitImportFields(line);
  while (f.size() < 4) f.emplace_back();
  const std::string& type = f[2];
  // Handled before the filters, so options apply even when they stand outside the wanted hour.
  if (type == "O") {
    const std::string value = f.size() > 4 ? f[4] : std::string();
    if (f[3] == "ItemType") SetOverrideItemType(value);
    if (f[3] == "ImportTasks") SetImportTasks(value);
    return;
  }
  TDateTime start = 0;
  int hour = 0, minute = 0;
  const bool hasStart = ReadImportStartTime(f[0], start, hour, minute);
  // Lines without a start time belong to the hour of the last line that had one.
  if (hasStart) fCurrentHour = hour;
  if (iWantedHour != -1 && iWantedHour != fCurrentHour) return;

  static const std::pair<const char*, TTiming> cTimings[] = {{"N", timNormal}, {"H", timHard}, {"S", timSoft},
                                                             {"B", timBacktimed}, {"E", timExcluded}, {"F", timFixed}};
  bool hasTiming = false;
  TTiming timing = timNormal;
  for (const auto& [code, value] : cTimings)
    if (f[1] == code) {
      hasTiming = true;
      timing = value;
    }
  const bool fixed = hasTiming && (timing == timHard || timing == timSoft);
  if (fixed && !hasStart) throw EInvalidLine("Start time must be given if timing is H or S");

  // A block line sets the given number or counts on from the last block. It must come before the
  // block filter, or the wanted block would never be reached.
  if (type == "B") {
    int32_t number = 0;
    if (TryStrToInt32(Trim(f[3]), number))
      fCurrentBlock = number;
    else
      fCurrentBlock = fHaveContent ? fCurrentBlock + 1 : 1;
    fHaveContent = true;
    return;
  }
  if (iWantedBlock != -1 && iWantedBlock != fCurrentBlock) return;
  IPlaylistItemPtr item;
  if (type == "D") {
    item = Instance().GetFactory().CreateDummyPlaylistItem();
    item->SetTitle(f[3]);
  } else if (type == "E" || type == "I") {
    const std::string id = Trim(f[3]);
    if (id.empty()) throw EInvalidLine("ID field missing");
    item = LookupItem(id, type == "E" ? lkExternalID : lkInternalID);
  } else if (type == "F") {
    item = CreateItemFromFileWithTasks(f[3], fImportTasks);
    // The override is applied first so that an explicit type in field 6 wins; an unknown key there
    // keeps the type already set.
    if (fOverrideItemType != pitUnknown) item->SetItemType(fOverrideItemType);
    if (f.size() > 4) item->SetTitle(f[4]);
    if (f.size() > 5) item->SetArtist(f[5]);
    if (f.size() > 6) item->SetItemType(TEnum<TPlaylistItemType>::FromKey(f[6], item->GetItemType()));
  } else if (type == "R") {
    // Accepted, but adds nothing to the playlist.
    return;
  } else {
    throw EInvalidLine("Unsupported line type: " + type);
  }
  // Without a known timing code the item keeps its own timing and is not marked as customized.
  if (hasTiming) {
    item->SetTiming(timing);
    if (fixed) item->SetFixTime(start);
    item->SetCustomized(true);
  }
  iResult->Add(item);
}

// ---------------------------------------------------------------- simple CSV

void TBaseSimpleCSVPlaylistImporter::ParseLine(int, const std::string& iLine, const IPlaylistPtr& iResult,
                                               int iWantedHour, int iWantedBlock, const IProgressIndicatorPtr&) {
  if (iLine.empty()) return;
  TRegExValues m;
  // Option lines also begin with '#', so they must be tried before the comment test below.
  if (TryRegExMatch(iLine, R"(^#\s+ItemType=(\S+))", m)) return SetOverrideItemType(m.GetString(1));
  if (TryRegExMatch(iLine, R"(^#\s+ImportTasks=(.*))", m)) return SetImportTasks(m.GetString(1));
  if (iLine[0] == '#') return;
  std::vector<std::string> f = SplitImportFields(iLine);
  while (f.size() < 3) f.emplace_back();
  TDateTime start = 0;
  int hour = 0, minute = 0;
  // Unlike TPI, each data line needs its own start time.
  if (!ReadImportStartTime(f[0], start, hour, minute)) throw EInvalidLine("");
  if (iWantedHour != -1 && hour != iWantedHour) return;
  // The minute of the start time numbers the block.
  if (iWantedBlock != -1 && minute != iWantedBlock) return;
  iResult->Add(CreateLineItem(f[1], f[2]));
}

IPlaylistItemPtr TSimpleCSVFilenamePlaylistImporter::CreateLineItem(const std::string& iField2,
                                                                   const std::string& iField3) {
  IPlaylistItemPtr item = CreateItemFromFileWithTasks(iField2, fImportTasks);
  if (fOverrideItemType != pitUnknown) item->SetItemType(fOverrideItemType);
  // An empty third field keeps the title the item got from its file.
  if (!iField3.empty()) item->SetTitle(iField3);
  return item;
}

}  // namespace skarvel
