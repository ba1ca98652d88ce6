/*
 * Converts between the name/value lists of the configuration and typed settings, and between
 * sub-playlist JSON and a fixed array of slots. Load fills the settings from the database's and
 * the station's values, and DatabaseValues and StationValues turn them back into ordered pairs.
 * The two artist lists are JSON inside a value; their raw text is kept beside the parsed form, so
 * that text which could not be parsed survives a load and a save. The slot and duration functions
 * are free functions that share no state with the settings.
 */
#include "DB/DBAdminSettings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <regex>
#include <string_view>

#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

std::string ValueOf(const std::map<std::string, std::string>& iValues, const std::string& iName) {
  auto it = iValues.find(iName);
  return it == iValues.end() ? std::string() : it->second;
}

bool IsOn(const std::map<std::string, std::string>& iValues, const std::string& iName) {
  // A missing value reads as empty and therefore as off; case and surrounding blanks do not
  // matter.
  return LowerCaseASCII(Trim(ValueOf(iValues, iName))) == "on";
}

const char* OnOff(bool iValue) { return iValue ? "on" : "off"; }

constexpr std::string_view ImportPrefix = "Import";

// The import defaults among a configuration's values, named without the
// prefix; the station's override switch is a setting of its own.
TDBConfigPairs ImportValuesOf(const std::map<std::string, std::string>& iValues) {
  // "ImportFolder" would become "Folder", while a key that is just "Import" is left out because no
  // name would remain. The pairs come out sorted by key, as the map is.
  TDBConfigPairs result;
  for (const auto& [name, value] : iValues)
    if (name.starts_with(ImportPrefix) && name.size() > ImportPrefix.size() && name != "ImportSettingsOverride")
      result.emplace_back(name.substr(ImportPrefix.size()), value);
  return result;
}

void AddImportValues(TDBConfigPairs& ioValues, const TDBConfigPairs& iImport) {
  for (const auto& [name, value] : iImport) ioValues.emplace_back(std::string(ImportPrefix) + name, value);
}

// A JSON array of strings; false when the text is no such array.
bool ReadStrings(const IPersistentStoragePtr& iNode, std::vector<std::string>& oStrings) {
  if (!iNode || iNode->GetType() != ptArray) return false;
  for (const auto& element : *iNode->AsArray()) {
    if (!element || element->GetType() != ptString) return false;
    // Strings read before a bad element stay in oStrings when the result is false, so the caller
    // has to discard them.
    oStrings.push_back(element->AsString()->GetValue());
  }
  return true;
}

// Parses the text and passes the result to iRead; an exception from either becomes false, so
// malformed JSON and JSON of the wrong shape look the same to the caller.
template <class TRead>
bool ReadJSONList(const std::string& iText, TRead iRead) {
  if (Trim(iText).empty()) return true;  // none stored: an empty list
  try {
    return iRead(JSONToPersistentStorage(iText));
  } catch (const std::exception&) {
    return false;
  }
}

IPersistentArrayPtr StringArray(const std::vector<std::string>& iStrings) {
  auto array = CreatePersistentArray();
  for (const auto& s : iStrings) array->AddString(s);
  return array;
}

}  // namespace

// Starts from a default object, so that neither list entries nor Unreadable nor the edited flags
// of an earlier load remain. iDatabase and iStation can hold the same key, such as
// "OpenerAttribute", which is why the station's goes to a field of its own.
void TDBAdminSettings::Load(const std::map<std::string, std::string>& iDatabase,
                            const std::map<std::string, std::string>& iStation) {
  *this = TDBAdminSettings();
  ArchivedFilenamesAttribute = ValueOf(iDatabase, "ArchivedFilenamesAttribute");
  AutoCreateErrorItem = IsOn(iDatabase, "AutoCreateErrorItem");
  AutoCreateErrorItemFolder = ValueOf(iDatabase, "AutoCreateErrorItemFolder");
  static const std::regex cDate(R"(^(\d\d\d\d)-(\d\d)-(\d\d)$)");
  std::smatch date;
  const std::string week = ValueOf(iDatabase, "WeekReference");
  // The whole value has to match; anything else, a missing value included, leaves the default
  // 2017-01-02.
  if (std::regex_match(week, date, cDate)) {
    WeekYear = std::stoi(date[1]);
    WeekMonth = std::stoi(date[2]);
    WeekDay = std::stoi(date[3]);
  }
  int32_t firstDay = 1;
  if (!TryStrToInt32(Trim(ValueOf(iDatabase, "FirstDayOfWeek")), firstDay)) firstDay = 1;
  // Numbers out of range move to the nearest end: 0 becomes 1 and 9 becomes 7.
  FirstDayOfWeek = std::clamp(firstDay, 1, 7);
  AlternativeArtistsAttribute = ValueOf(iDatabase, "AlternativeArtistsAttribute");
  AlternativeTitlesAttribute = ValueOf(iDatabase, "AlternativeTitlesAttribute");
  OpenerAttribute = ValueOf(iDatabase, "OpenerAttribute");
  CloserAttribute = ValueOf(iDatabase, "CloserAttribute");
  fStoredArtistGroups = ValueOf(iDatabase, "ArtistGroups");
  if (!ReadJSONList(fStoredArtistGroups, [&](const IPersistentStoragePtr& iNode) {
        if (!iNode || iNode->GetType() != ptArray) return false;
        for (const auto& group : *iNode->AsArray()) {
          std::vector<std::string> artists;
          if (!ReadStrings(group, artists)) return false;
          ArtistGroups.push_back(std::move(artists));
        }
        return true;
      })) {
    // Groups read before the bad one are dropped, so the list is either complete or empty, and
    // Unreadable tells this empty list from one that was stored empty.
    ArtistGroups.clear();
    Unreadable.push_back("ArtistGroups");
  }
  fStoredArtistSeparators = ValueOf(iDatabase, "ArtistSeparators");
  if (!ReadJSONList(fStoredArtistSeparators,
                    [&](const IPersistentStoragePtr& iNode) { return ReadStrings(iNode, ArtistSeparators); })) {
    ArtistSeparators.clear();
    Unreadable.push_back("ArtistSeparators");
  }
  RecursiveOpenerCloser = IsOn(iDatabase, "RecursiveOpenerCloser");
  StationOpenerAttribute = ValueOf(iStation, "OpenerAttribute");
  StationCloserAttribute = ValueOf(iStation, "CloserAttribute");
  ImportSettingsOverride = IsOn(iStation, "ImportSettingsOverride");
  VoiceTrackImportFolder = ValueOf(iStation, "VoiceTrackImportFolder");
  DatabaseImport = ImportValuesOf(iDatabase);
  StationImport = ImportValuesOf(iStation);
}

TDBConfigPairs TDBAdminSettings::DatabaseValues() const {
  auto unreadable = [&](const char* iKey) {
    return std::find(Unreadable.begin(), Unreadable.end(), iKey) != Unreadable.end();
  };
  std::string groups = fStoredArtistGroups;
  // The list is serialized when it was read properly or edited since; otherwise the stored text
  // goes back as it was, because writing the empty list would erase it.
  if (ArtistGroupsEdited || !unreadable("ArtistGroups")) {
    auto array = CreatePersistentArray();
    for (const auto& group : ArtistGroups) array->Add(StringArray(group));
    groups = array->AsJSon(false, true);
  }
  std::string separators = fStoredArtistSeparators;
  if (ArtistSeparatorsEdited || !unreadable("ArtistSeparators"))
    separators = StringArray(ArtistSeparators)->AsJSon(false, true);
  char week[32];
  // Zero padding gives the form that Load's pattern accepts, such as 2017-01-02.
  std::snprintf(week, sizeof week, "%.04d-%.02d-%.02d", WeekYear, WeekMonth, WeekDay);
  TDBConfigPairs values = {{"RecursiveOpenerCloser", OnOff(RecursiveOpenerCloser)},
          {"ArchivedFilenamesAttribute", ArchivedFilenamesAttribute},
          {"WeekReference", week},
          {"FirstDayOfWeek", std::to_string(FirstDayOfWeek)},
          {"AlternativeArtistsAttribute", AlternativeArtistsAttribute},
          {"AlternativeTitlesAttribute", AlternativeTitlesAttribute},
          {"OpenerAttribute", OpenerAttribute},
          {"CloserAttribute", CloserAttribute},
          {"ArtistGroups", groups},
          {"ArtistSeparators", separators},
          {"AutoCreateErrorItem", OnOff(AutoCreateErrorItem)},
          {"AutoCreateErrorItemFolder", AutoCreateErrorItemFolder}};
  AddImportValues(values, DatabaseImport);
  return values;
}

TDBConfigPairs TDBAdminSettings::StationValues() const {
  TDBConfigPairs values = {{"OpenerAttribute", StationOpenerAttribute},
                           {"CloserAttribute", StationCloserAttribute},
                           {"ImportSettingsOverride", OnOff(ImportSettingsOverride)}};
  AddImportValues(values, StationImport);
  values.emplace_back("VoiceTrackImportFolder", VoiceTrackImportFolder);
  return values;
}

TDBSubPlaylistSlots ReadDBSubPlaylistSlots(const IPersistentStoragePtr& iAnswer) {
  TDBSubPlaylistSlots slots;
  if (!iAnswer || iAnswer->GetType() != ptArray) return slots;
  auto array = iAnswer->AsArray();
  // An element that is not an object is skipped but still uses up its index, so its slot keeps the
  // defaults and later elements stay in their places.
  for (int i = 0; i < array->GetCount() && i < DBSubPlaylistSlots; ++i) {
    auto element = array->GetItem(i);
    if (!element || element->GetType() != ptObject) continue;
    auto object = element->AsObject();
    auto& slot = slots[static_cast<size_t>(i)];
    slot.Name = object->FindString("Name", "");
    slot.Group = object->FindString("Group", "");
    const double duration = object->FindNumber("TargetDuration", 3600);
    // The range is checked before the cast, since converting NaN or a number too large for int is
    // undefined; 90.7 becomes 90 and such values become 0.
    slot.TargetDuration = std::isfinite(duration) && std::fabs(duration) < 2e9 ? static_cast<int>(std::trunc(duration)) : 0;
  }
  return slots;
}

int FindDBSubPlaylistGap(const TDBSubPlaylistSlots& iSlots) {
  bool gap = false;
  for (int i = 0; i < DBSubPlaylistSlots; ++i) {
    const bool named = !iSlots[static_cast<size_t>(i)].Name.empty();
    // With slots 0, 1 and 3 named, slot 2 sets gap and the result is 3.
    if (named && gap) return i;
    if (!named) gap = true;
  }
  return -1;
}

IPersistentArrayPtr DBSubPlaylistDocument(const TDBSubPlaylistSlots& iSlots) {
  auto document = CreatePersistentArray();
  for (int i = 0; i < DBSubPlaylistSlots; ++i) {
    const auto& slot = iSlots[static_cast<size_t>(i)];
    if (slot.Name.empty()) continue;
    auto element = document->AddObject();
    // The ID is the slot's index and not its position in the document: with slots 0 and 2 named,
    // the second element has ID 2.
    element->SetNumber("ID", i);
    element->SetString("Name", slot.Name);
    element->SetString("Group", slot.Group);
    element->SetNumber("TargetDuration", slot.TargetDuration);
  }
  return document;
}

std::string FormatDBSubPlaylistDuration(int iSeconds) {
  const int day = 24 * 3600;
  // The remainder of a negative number is negative in C++, hence the added day: -60 becomes 86340,
  // shown as 23:59:00, and 90000 becomes 3600, shown as 01:00:00.
  const int s = ((iSeconds % day) + day) % day;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
  return text;
}

int ParseDBSubPlaylistDuration(const std::string& iText) {
  const std::string text = Trim(iText);
  std::vector<double> parts;
  size_t start = 0;
  for (;;) {
    const size_t colon = text.find(':', start);
    const std::string part = text.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    double value = 0;
    const char* end = part.data() + part.size();
    auto [at, error] = std::from_chars(part.data(), end, value, std::chars_format::fixed);
    // The number has to fill the whole part, so "1::30", "5x" and, because of the fixed format,
    // "1e3" all give 0.
    if (part.empty() || error != std::errc() || at != end || value < 0) return 0;
    parts.push_back(value);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (parts.size() > 3) return 0;
  double seconds = 0;
  // Each further part shifts the sum by a factor of 60: "1:30:15" runs through 1 and 90 to 5415.
  // Parts may exceed 59, so "90:00" is 5400.
  for (double part : parts) seconds = seconds * 60 + part;
  // from_chars also accepts "inf" and "nan"; both fail this comparison and give 0.
  return seconds < 2e9 ? static_cast<int>(seconds) : 0;
}

}  // namespace skarvel
