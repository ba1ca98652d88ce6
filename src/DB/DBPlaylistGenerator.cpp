/*
 * Builds an hour's playlist from a template: template items are expanded into real playlist items,
 * open fills are sized to the time left, and replacements, transitions, mixing, timing resets and
 * a script follow. The constructor reads folders, settings, artist groups and last uses up to the
 * reference slot; GenerateSinglePlaylist then makes one hour per call. Folder picks weigh those
 * last uses, and placing an item through InsertPlaylistItem updates them, so later picks in this
 * and following hours see it. Folders, items and templates stay cached between hours, and advanced
 * rotation positions are written back once, by FlushStatistics.
 */
#include "DB/DBPlaylistGenerator.h"

#include <filesystem>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Classes/core/Clock.h"
#include "Classes/core/Enums.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/InstanceObject.h"
#include "Classes/text/Tools.h"
#include "DB/DBAccess.h"
#include "DB/DBAdvertisingService.h"
#include "DB/DBTemplateItems.h"
#include "Playlist/AdRegionContainerPlaylistItem.h"
#include "Playlist/AutoMix/AutoMixRules.h"
#include "Playlist/ErrorPlaylistItem.h"
#include "Playlist/ItemTools.h"
#include "Playlist/PlaceholderTemplates.h"
#include "Playlist/PlaylistServices.h"

namespace skarvel {
namespace {

// Stops both fill loops. A folder that gives only error items may never lengthen the selection,
// and without this limit such a fill would not end. An error item is put at the end when the limit
// is reached.
constexpr int GeneratorFillLimit = 240;
// Counts the wanted item too, so one request of EntryItem brings at most 31 neighbours along.
constexpr size_t GeneratorItemBatch = 32;

// Reduces a date-time to its time of day. Rounding goes down, not towards zero, so a time moved
// back over midnight stays in range: -0.25 gives 0.75, which is 18:00 of the day before.
double GeneratorFrac(double iValue) { return iValue - std::floor(iValue); }

std::string GeneratorFormat(TDateTime iTime, bool iSeconds) {
  // Zero stands for "no use known" in the caches, so the log shows it as a word and not as a date.
  if (iTime == 0) return "never";
  TDateTimeParts p = DecodeDateTime(iTime);
  char text[40];
  if (iSeconds)
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                  p.Second);
  else
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute);
  return text;
}

std::string GeneratorSeconds(double iValue) {
  char text[40];
  std::snprintf(text, sizeof text, "%.3f", iValue);
  return text;
}

// The result has exactly iWidth bytes: longer text is cut, shorter text is filled with spaces,
// which keeps the log's columns aligned.
std::string GeneratorPadded(const std::string& iText, size_t iWidth) {
  std::string result = iText.substr(0, iWidth);
  result.resize(iWidth, ' ');
  return result;
}

// A missing value and one that is no ISO 8601 time are treated alike: both give iDefault.
TDateTime GeneratorTime(const IPersistentObjectPtr& iObject, const char* iName, TDateTime iDefault) {
  std::string text = iObject->FindString(iName, "");
  TDateTime value = 0;
  return !text.empty() && TryISO8601ToDateTime(text, value) ? value : iDefault;
}

std::string GeneratorUpper(const std::string& iText) { return UpperCaseASCII(iText); }

// Returns a snapshot of the item pointers, not copies of the items. Callers loop over it so that
// they can change the playlist, or place the items elsewhere, without disturbing the loop.
std::vector<IPlaylistItemPtr> GeneratorItems(const IPlaylistPtr& iPlaylist) {
  std::vector<IPlaylistItemPtr> result;
  for (int i = 0; i < iPlaylist->GetCount(); ++i) result.push_back(iPlaylist->GetItem(i));
  return result;
}

// Takes every item out of the list, in order.
std::vector<IPlaylistItemPtr> GeneratorTakeItems(const IPlaylistPtr& iPlaylist) {
  // The snapshot has to come before Clear; its shared pointers then keep the items alive until
  // they are placed again.
  std::vector<IPlaylistItemPtr> result = GeneratorItems(iPlaylist);
  iPlaylist->Clear();
  return result;
}

// Null stays null, so a missing opener or closer can be passed through without a check. Cached
// items are placed as copies, because an hour changes timing and options on the items it holds.
IPlaylistItemPtr GeneratorCopy(const IPlaylistItemPtr& iItem) {
  return iItem ? std::dynamic_pointer_cast<IPlaylistItem>(iItem->Clone()) : nullptr;
}

// Lets ApplyTransitionRules step over error items without ending the run of songs.
bool GeneratorIsError(const IPlaylistItemPtr& iItem) {
  return std::dynamic_pointer_cast<IErrorPlaylistItem>(iItem) != nullptr;
}

std::string GeneratorAttribute(const IPlaylistItemPtr& iItem, const std::string& iName) {
  auto attributes = iItem->GetAttributes();
  return attributes ? attributes->GetValue(iName) : std::string();
}

}  // namespace

// ------------------------------------------------------------ small helpers

uint64_t TDBGeneratorRandom::Next() {
  // One step of SplitMix64: the state advances by a fixed amount, wrapping at 64 bits, and the
  // output is a scrambled copy of it. The same seed therefore gives the same sequence, which
  // seeded runs rely on.
  uint64_t z = (fState += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Gives a number from 0 to iCount - 1. A count of 1 or less returns 0 without drawing, so it does
// not advance the sequence.
int TDBGeneratorRandom::Uniform(int iCount) {
  if (iCount <= 1) return 0;
  const uint64_t n = static_cast<uint64_t>(iCount);
  // The largest usable multiple of n. Draws at or above it are repeated, since a plain remainder
  // would favour the small results. For n = 10 the limit ends in ...610 while the largest draw
  // ends in ...615, so six values out of 2^64 are drawn again.
  const uint64_t limit = std::numeric_limits<uint64_t>::max() - std::numeric_limits<uint64_t>::max() % n;
  uint64_t r;
  do r = Next();
  while (r >= limit);
  return static_cast<int>(r % n);
}

bool DBWeekdayHourAllows(const TWeekdayHourFilter& iFilter, TDateTime iTime) {
  // The weekday counts from 1 for Monday, the filter's first index from 0. The second index is the
  // hour of the day, 0 to 23.
  return iFilter[DBISOWeekday(iTime) - 1][DecodeDateTime(iTime).Hour];
}

// Cuts an artist text into upper-case names at the separators. The text is upper-cased before the
// search, so the separators must be in upper case to be found. With "&" as separator, "A & b" is
// first cut into "A " and " B" and then trimmed to "A" and "B". Empty text gives an empty list.
std::vector<std::string> DBSplitArtistNames(const std::string& iText, const std::vector<std::string>& iSeparators) {
  std::vector<std::string> result;
  auto split = [&](const std::string& iUpper) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= iUpper.size()) {
      size_t best = std::string::npos, length = 0;
      for (const auto& s : iSeparators) {
        // An empty separator would match at every position with length 0, and the loop would never
        // move on.
        if (s.empty()) continue;
        size_t at = iUpper.find(s, start);
        // The nearest separator wins. At the same position the one listed first is kept, because
        // the comparison is strict, so the order of the list matters when one separator begins
        // with another.
        if (at < best) best = at, length = s.size();
      }
      std::string part = iUpper.substr(start, best == std::string::npos ? std::string::npos : best - start);
      if (!part.empty()) parts.push_back(part);
      if (best == std::string::npos) break;
      start = best + length;
    }
    return parts;
  };
  std::vector<std::string> parts = split(Trim(GeneratorUpper(iText)));
  if (parts.size() == 1) {
    result.push_back(parts[0]);
    return result;
  }
  // Cutting leaves the blanks around a separator on the parts. They are trimmed here, and parts
  // that were nothing but blanks fall away.
  for (const auto& part : parts)
    for (auto& again : split(Trim(part)))
      if (!again.empty()) result.push_back(again);
  return result;
}

// The first match of "\s+\[.*\]" taken out by hand: a regular expression
// per title made the history of a large library slow to read.
std::string DBNormalizeTitle(const std::string& iTitle) {
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  const size_t n = iTitle.size();
  for (size_t start = 0; start < n;) {
    if (!space(iTitle[start])) {
      ++start;
      continue;
    }
    // Marks the end of the whitespace run. The run itself belongs to the match, so the blanks
    // before the bracket go with it.
    size_t bracket = start;
    while (bracket < n && space(iTitle[bracket])) ++bracket;
    // A bracket counts only after whitespace: "[Live] Song" keeps its bracket.
    if (bracket < n && iTitle[bracket] == '[') {
      // Up to the last closing bracket before the end of the line.
      size_t close = std::string::npos;
      // The search runs on to the last closing bracket of the line, like a greedy ".*". "Song
      // [Live] [2010] Mix" therefore loses both brackets and becomes "SONG MIX".
      for (size_t r = bracket + 1; r < n && iTitle[r] != '\n' && iTitle[r] != '\r'; ++r)
        if (iTitle[r] == ']') close = r;
      if (close != std::string::npos) return GeneratorUpper(iTitle.substr(0, start) + iTitle.substr(close + 1));
    }
    // No later start within the same whitespace run could match either, so the search goes on
    // behind it. This keeps the scan short for titles with long runs of blanks.
    start = bracket;
  }
  return GeneratorUpper(iTitle);
}

// Splits an attribute's text at semicolons and CR LF line ends, trims the parts and drops empty
// ones: "A; B", an empty line and "C" give A, B and C. A line feed on its own does not separate.
std::vector<std::string> DBSplitValueList(const std::string& iText) {
  std::vector<std::string> result;
  std::string text = ReplaceAll(iText, "\r\n", ";");
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    std::string part = Trim(text.substr(start, end - start));
    if (!part.empty()) result.push_back(part);
    start = end + 1;
  }
  return result;
}

int DBSeparationHours(TDateTime iSlot, TDateTime iTime) {
  // In whole milliseconds first: day fractions are never exact, and half an
  // hour must round to the even neighbour.
  const int64_t hourMs = 3600000;
  int64_t ms = std::llround((iSlot - iTime) * 86400000.0);
  // A use in the slot itself, or after it, counts as distance 0, the closest there is.
  if (ms <= 0) return 0;
  int64_t hours = ms / hourMs, rest = ms % hourMs;
  // For 5400000 ms the quotient is 1 and the rest exactly half an hour; 1 is odd, so it goes up to
  // 2. For 9000000 ms the quotient 2 is even and stays.
  if (rest * 2 > hourMs || (rest * 2 == hourMs && hours % 2 == 1)) ++hours;
  return static_cast<int>(std::min<int64_t>(hours, std::numeric_limits<int>::max()));
}

int TDBPlaylistGenerator::TMusicBlockInfo::UsedItemCount() const {
  return static_cast<int>(std::count(UsedItems.begin(), UsedItems.end(), true));
}

// Gives the first free entry in block order and throws when none is left, so PickFromMusicBlock
// asks IsUsedUp beforehand.
int TDBPlaylistGenerator::TMusicBlockInfo::GetNextUnused() const {
  for (size_t i = 0; i < UsedItems.size(); ++i)
    if (!UsedItems[i]) return static_cast<int>(i);
  throw EMessage("No unused item");
}

// Each unused entry has the same chance. The draw is made among the free entries and then counted
// off in the list.
int TDBPlaylistGenerator::TMusicBlockInfo::GetRandomUnused(TDBGeneratorRandom& iRandom) const {
  int n = static_cast<int>(UsedItems.size()) - UsedItemCount();
  if (n == 0) throw EMessage("No unused item");
  int r = iRandom.Uniform(n);
  // The countdown happens at free entries only, because a used one ends the condition early. With
  // entry 0 used, entries 1 and 2 free and r = 1, entry 1 lowers r to 0 and entry 2 is returned.
  for (size_t i = 0; i < UsedItems.size(); ++i)
    if (!UsedItems[i] && r-- == 0) return static_cast<int>(i);
  throw EMessage("No unused item");
}

bool TDBPlaylistGenerator::TSoftFilterHistory::MustSkip(const TSoftAttributeFilterValue& iValue) const {
  // A value is barred after it was drawn MaxCount times in a row; a MaxCount below 1 sets no
  // limit. The modifier is part of the key, so "Rock" and its negation count as different values.
  return LastValue == iValue.Modifier + iValue.Value && iValue.MaxCount >= 1 && LastValueCount >= iValue.MaxCount;
}

void TDBPlaylistGenerator::TSoftFilterHistory::Update(const TSoftAttributeFilterValue& iValue) {
  std::string key = iValue.Modifier + iValue.Value;
  // The count restarts as soon as another value comes: A, A, B leaves B with a count of 1, and A
  // may be drawn again.
  if (LastValue != key) {
    LastValue = key;
    LastValueCount = 1;
  } else {
    ++LastValueCount;
  }
}

namespace {

// The soft filter value drawn for one pick.
struct TGeneratorSoftFilterInfo {
  // Points into the filter list handed to PickFromFolder, so it must not be kept beyond that call.
  // The value beside it is a copy.
  const TSoftAttributeFilter* Filter;
  TSoftAttributeFilterValue Value;

  // Tests an attribute against the drawn value. "~" makes it a regular expression, and then "i"
  // and "^" are not looked at; otherwise "i" ignores case and "^" compares the beginning. "!"
  // turns the outcome round at the end. "Rock" with "i^" matches "rock ballad"; with "!i^" it does
  // not.
  bool Matches(const std::string& iValue) const {
    const std::string& flags = Value.Modifier;
    bool result;
    if (flags.find('~') != std::string::npos) {
      result = IsRegExMatch(Value.Value, iValue);
    } else {
      std::string v = Value.Value, s = iValue;
      if (flags.find('i') != std::string::npos) v = LowerCaseUTF8(v), s = LowerCaseUTF8(s);
      result = flags.find('^') != std::string::npos ? s.starts_with(v) : s == v;
    }
    return flags.find('!') != std::string::npos ? !result : result;
  }
};

}  // namespace

// ------------------------------------------------------------ construction

TDBPlaylistGenerator::TDBPlaylistGenerator(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iDatabase,
                                           const std::string& iStation, TDateTime iReferenceSlot,
                                           const std::string& iLogFileName, TDBGeneratorOptions iOptions)
    : fInstance(iInstance), fDBAccess(std::move(iDatabase)), fStation(iStation), fOptions(std::move(iOptions)) {
  // Templates given by the caller take precedence; otherwise they come from the database.
  fTemplates = fOptions.Templates ? fOptions.Templates : CreateDBRequestTemplateSource(fInstance, fDBAccess);
  // The history is read as of this hour, so the minutes are cut off.
  fReferenceSlot = TruncateToHour(iReferenceSlot);
  if (!iLogFileName.empty()) {
    // The log folder is made on first use; a folder that cannot be made fails the open below.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(iLogFileName).parent_path(), ignored);
    // An existing log of the same name is overwritten. Binary mode keeps the CR LF that Log writes
    // as it is.
    fLogFile.open(iLogFileName, std::ios::binary | std::ios::trunc);
    if (!fLogFile) throw EFileError("Cannot create file \"" + iLogFileName + "\"");
    fLogging = true;
  }
  // Has to be set before the first Log call, whose time column counts from here.
  fStartTS = TickCount64();
  Log("Scheduler initializing");
  Log("Date/time: " + GeneratorFormat(Now(), true));
  Log("Reference slot: " + GeneratorFormat(fReferenceSlot, false));
  Log("");

  // The folder tree is read once: names for the log and for error texts, parents for
  // FolderHasAncestor and the recursive reads. A folder without a parent hangs under "root".
  auto folders = fDBAccess->GetFolders("");
  for (const auto& element : *folders) {
    auto folder = element->AsObject();
    std::string id = folder->FindString("ID", "");
    fFolderNames[id] = folder->FindString("Name", "");
    fFolderParents[id] = folder->FindString("Parent", "root");
  }
  // The built-in separators come first in the list, and so they win over configured ones that
  // match at the same position.
  for (const char* separator : DefaultArtistSeparators) fArtistSeparators.emplace_back(separator);

  auto values = fDBAccess->GetAllConfigValues();
  auto stationValues = fDBAccess->GetAllStationConfigValues(fStation);
  auto value = [](const std::map<std::string, std::string>& iValues, const std::string& iName) {
    auto it = iValues.find(iName);
    return it == iValues.end() ? std::string() : it->second;
  };
  fRecursiveOpenerCloser = ReadDBSchedulerOptions(values, {}).Contains(dbsoRecursiveOpenerCloser);
  fDefaultSchedulerSettings.Load(values);
  std::string artistGroups = value(values, "ArtistGroups");
  fAlternativeArtistAttribute = value(values, "AlternativeArtistsAttribute");
  fAlternativeTitleAttribute = value(values, "AlternativeTitlesAttribute");
  // Looks for a setting at the station, then in the database, then takes the built-in value. An
  // empty setting counts as not set.
  auto withDefault = [&](const char* iName, const char* iDefault) {
    std::string result = value(stationValues, iName);
    if (result.empty()) result = value(values, iName);
    return result.empty() ? std::string(iDefault) : result;
  };
  fDatabaseAutoMixRules = value(values, "AutoMixRules");
  fStationAutoMixRules = value(stationValues, "AutoMixRules");
  fOpenerAttribute = withDefault("OpenerAttribute", "$OPENER");
  fCloserAttribute = withDefault("CloserAttribute", "$CLOSER");
  // Kept in the order the database gives, because ExpandTemplateItem uses the sub-playlist number
  // as an index into the names.
  for (const auto& info : fDBAccess->GetSubPlaylists()) fSubPlaylists.push_back(info.Name);
  // Tells this database's items from others in UpdateItemStatistics.
  fDatabaseUniqueID = fDBAccess->GetDatabaseUniqueID();

  try {
    std::string separators = value(values, "ArtistSeparators");
    auto list = separators.empty() ? CreatePersistentArray() : JSONToPersistentStorage(separators)->AsArray();
    for (const auto& element : *list) {
      // Upper case, because DBSplitArtistNames searches in upper-cased text.
      std::string s = GeneratorUpper(Trim(element->AsString()->GetValue()));
      if (!s.empty()) fArtistSeparators.push_back(s);
    }
  } catch (const std::exception&) {
    // A broken list keeps the default separators.
  }

  Log("Calculating artist groups");
  // The order matters: splitting group members needs the complete separators, and LoadHistory
  // spreads each artist's last use over the groups loaded here.
  LoadArtistGroups(artistGroups);
  LoadHistory();

  // A source of advertising blocks given in the options is kept; otherwise the instance's
  // advertising service supplies one, if there is such a service. Without either, advertising
  // items of a template add nothing. The service's source logs through this generator.
  if (!fOptions.GetAdBlock)
    if (auto advertising = fInstance.GetService<IDBAdvertisingService>())
      fOptions.GetAdBlock =
          advertising->CreateAdBlockSource(fDBAccess, fStation, [this](const std::string& iLine) { Log(iLine); });

  fPlaylistItemCache = std::make_unique<TDBItemCache>(fInstance, fDBAccess);
  // An item that cannot be created is replaced by an error item, so the gap shows in the playlist
  // and in the log.
  fPlaylistItemCache->SetOnInvalidItem(
      [this](const std::string&, const std::string& iMessage) { return CreateErrorItem(iMessage); });
}

TDBPlaylistGenerator::~TDBPlaylistGenerator() {
  // An exception must not leave a destructor, so a failed write ends up in the log. That is also
  // why the log is closed last.
  try {
    FlushStatistics();
  } catch (const std::exception& e) {
    Log(std::string("Error: ") + e.what());
  }
  CloseLogFile();
}

// Maps each member of a group to the whole group, itself included, so that a use of one artist
// counts for all of them. Unreadable JSON leaves the generator without groups and costs only a
// warning.
void TDBPlaylistGenerator::LoadArtistGroups(const std::string& iJSON) {
  if (iJSON.empty()) return;
  IPersistentArrayPtr groups;
  try {
    groups = JSONToPersistentStorage(iJSON)->AsArray();
  } catch (const std::exception& e) {
    Log(std::string("Warning: artist groups cannot be read: ") + e.what());
    return;
  }
  for (const auto& element : *groups) {
    // Elements that are not lists are skipped, as are members that are not strings. A member
    // holding several names is split like a song's artist.
    if (element->GetType() != ptArray) continue;
    auto members = element->AsArray();
    std::vector<std::string> group;
    for (const auto& member : *members)
      if (member->GetType() == ptString)
        for (auto& name : DBSplitArtistNames(member->AsString()->GetValue(), fArtistSeparators)) group.push_back(name);
    for (const auto& name : group) {
      auto it = fArtistGroups.find(name);
      if (it != fArtistGroups.end()) {
        Log("Warning: Artist " + name + " appears in multiple artist groups");
        // An artist in two groups gets both lists. From [A, B] and [A, C], A maps to A, B, A, C,
        // while B keeps A, B and C gets A, C: groups are not joined through a shared member.
        it->second.insert(it->second.end(), group.begin(), group.end());
      } else {
        fArtistGroups.emplace(name, group);
      }
    }
  }
}

// Fills the artist and title caches with the last use of each name as of the reference slot.
// Artists are split and spread over their groups, titles normalised, because the penalty
// calculation looks them up in that form.
void TDBPlaylistGenerator::LoadHistory() {
  std::string time = DateTimeToISO8601(fReferenceSlot, true, false);
  auto request = [&](const char* iWord) {
    auto parameters = TStringsAdapter::Create();
    parameters->Add(iWord);
    if (!time.empty()) parameters->Add("time=" + time);
    return fDBAccess->ProcessRequestForStation("GET", "/items", fStation, parameters)->AsArray();
  };
  auto logCache = [&](const std::unordered_map<std::string, TDateTime>& iCache) {
    if (!Logging()) return;
    Log("");
    Log("Last use:");
    Log("");
    // Sorted by name for the log only; the caches themselves have no order.
    std::map<std::string, TDateTime> sorted(iCache.begin(), iCache.end());
    for (const auto& [name, last] : sorted) Log(GeneratorPadded(name, 40) + "  " + GeneratorFormat(last, false));
    Log("");
  };
  // Names never planned change no separation: without a log, where they
  // would be listed, only the planned ones are read.
  std::vector<std::pair<std::string, TDateTime>> uses;
  auto planned = [&](bool iArtists) {
    // A false result, whether from an open log, the WholeItems option or the read itself, sends
    // the caller to the full list.
    return !Logging() && !fOptions.WholeItems && ReadDBGeneratorNameUses(*fDBAccess, fStation, iArtists, fReferenceSlot, uses);
  };
  auto all = [&](const char* iWord) {
    // Artists and titles share this vector, so what was in it must go before the full list is
    // read.
    uses.clear();
    auto list = request(iWord);
    for (const auto& element : *list) {
      auto o = element->AsObject();
      // A missing or unreadable time becomes 0, which the penalty calculation treats as never
      // used.
      uses.emplace_back(o->FindString("Name", ""), GeneratorTime(o, "LastUse", 0));
    }
  };
  Log("Fetching artists");
  if (!planned(true)) all("artists");
  for (const auto& [text, t] : uses)
    for (const auto& name : ExpandArtistGroups(DBSplitArtistNames(text, fArtistSeparators)))
      KeepLatestUse(fArtistCache, name, t);
  logCache(fArtistCache);
  Log("Fetching titles");
  if (!planned(false)) all("titles");
  for (const auto& [text, t] : uses) KeepLatestUse(fTitleCache, DBNormalizeTitle(text), t);
  logCache(fTitleCache);
}

void TDBPlaylistGenerator::KeepLatestUse(std::unordered_map<std::string, TDateTime>& ioCache, const std::string& iName,
                                         TDateTime iTime) {
  // Several spellings can end in the same key, such as a title with and without a bracket. The
  // latest use among them counts, in whatever order the rows arrive.
  auto [it, added] = ioCache.emplace(iName, iTime);
  if (!added && it->second < iTime) it->second = iTime;
}

// Replaces a name that belongs to a group by all members of the group and leaves other names as
// they are. Repeated names in the result do no harm, since the separation check takes the smallest
// distance.
std::vector<std::string> TDBPlaylistGenerator::ExpandArtistGroups(const std::vector<std::string>& iNames) const {
  std::vector<std::string> result;
  for (const auto& name : iNames) {
    auto it = fArtistGroups.find(GeneratorUpper(name));
    if (it != fArtistGroups.end())
      result.insert(result.end(), it->second.begin(), it->second.end());
    else if (!name.empty())
      result.push_back(name);
  }
  return result;
}

// Prepares the artist names under which an item is looked up in the history. The work is done once
// per item, on its first rating, and the expansion is kept per artist text, so songs of the same
// artist share it. This relies on groups and separators staying unchanged after the constructor.
void TDBPlaylistGenerator::CalculateItemArtistGroups(TItemCacheEntry& ioEntry) {
  if (ioEntry.ArtistGroupsDone) return;
  ioEntry.ArtistGroupsDone = true;
  std::vector<std::string> names;
  if (!ioEntry.Artist.empty()) names.push_back(GeneratorUpper(ioEntry.Artist));
  for (const auto& alternative : ioEntry.AlternativeArtists) names.push_back(GeneratorUpper(alternative));
  for (const auto& name : names) {
    auto it = fArtistGroupCache.find(name);
    if (it == fArtistGroupCache.end())
      it = fArtistGroupCache.emplace(name, ExpandArtistGroups(DBSplitArtistNames(name, fArtistSeparators))).first;
    ioEntry.ArtistGroups.insert(ioEntry.ArtistGroups.end(), it->second.begin(), it->second.end());
  }
}

// ------------------------------------------------------------ log

void TDBPlaylistGenerator::Log(const std::string& iMessage) {
  // Counted even when no log is written.
  ++fLogLine;
  if (!fLogging) return;
  char prefix[32];
  // Milliseconds since the generator was created, padded to six digits.
  std::snprintf(prefix, sizeof prefix, "%06lld  ", static_cast<long long>(TickCount64() - fStartTS));
  fLogFile << prefix << iMessage << "\r\n";
}

void TDBPlaylistGenerator::CloseLogFile() {
  // A second call does nothing. After closing, Log may still be called but writes nothing.
  if (fLogFileClosed) return;
  fLogFileClosed = true;
  if (fLogging) fLogFile.close();
  fLogging = false;
}

// Turns a failure into a playlist item carrying the message, with the detail as its comment. Both
// also go to the log, so callers need not log the failure themselves.
IPlaylistItemPtr TDBPlaylistGenerator::CreateErrorItem(const std::string& iMessage, const std::string& iDetail) {
  Log(iDetail.empty() ? "Error: " + iMessage : "Error: " + iMessage + " - " + iDetail);
  auto item = TErrorPlaylistItem::CreateWithMessage(fInstance, iMessage);
  if (!iDetail.empty()) item->SetComment(iDetail);
  return item;
}

std::string TDBPlaylistGenerator::FolderName(const std::string& iID) const {
  auto it = fFolderNames.find(iID);
  // An unknown folder is shown by its ID.
  return it == fFolderNames.end() ? iID : it->second;
}

// Walks up the parents, starting at the folder's own parent. With A under B and B under C, A has
// the ancestors B and C. The root ends the walk and does not count as an ancestor.
bool TDBPlaylistGenerator::FolderHasAncestor(const std::string& iFolder, const std::string& iAncestor) const {
  std::string current = iFolder;
  // The number of steps is bounded by the number of folders, so a folder tree that contains a loop
  // still ends with false.
  for (size_t guard = 0; guard <= fFolderParents.size(); ++guard) {
    auto it = fFolderParents.find(current);
    if (it == fFolderParents.end() || it->second == "root") return false;
    if (it->second == iAncestor) return true;
    current = it->second;
  }
  return false;
}

// ------------------------------------------------------------ caches

const std::map<std::string, std::string>& TDBPlaylistGenerator::GetFolderConfig(const std::string& iID) {
  // A folder's configuration is requested once and then served from the cache. FlushStatistics
  // goes past this cache on purpose, to write back fresh values.
  auto it = fFolderConfigCache.find(iID);
  if (it == fFolderConfigCache.end()) it = fFolderConfigCache.emplace(iID, RequestFolderConfig(iID)).first;
  return it->second;
}

std::map<std::string, std::string> TDBPlaylistGenerator::RequestFolderConfig(const std::string& iID) {
  std::map<std::string, std::string> result;
  auto answer = fDBAccess->ProcessRequestForStation("GET", "/folders/" + iID + "/config", fStation)->AsObject();
  for (const auto& name : answer->GetNamesArray()) result[name] = answer->FindString(name, "");
  return result;
}

TDBPlaylistGenerator::TFolderCacheEntry& TDBPlaylistGenerator::DoLoadFolder(const std::string& iID, bool iRecursive) {
  // Reading with and without subfolders gives different item lists, so each has its own cache:
  // index 1 for recursive, 0 for direct.
  auto& cache = fFolderCache[iRecursive ? 1 : 0];
  if (auto it = cache.find(iID); it != cache.end()) return *it->second;
  Log("Loading folder \"" + FolderName(iID) + "\" (" + iID + "), recursive=" + (iRecursive ? "True" : "False"));
  Log("");
  auto entry = std::make_unique<TFolderCacheEntry>();
  entry->ID = iID;

  const auto& config = GetFolderConfig(iID);
  auto value = [&](const char* iName) {
    auto it = config.find(iName);
    return it == config.end() ? std::string() : it->second;
  };
  entry->SchedulerSettings = fDefaultSchedulerSettings;
  // An override replaces the database's settings as a whole: the folder's values are loaded into
  // fresh settings, not laid over the defaults.
  if (value("SchedulerSettingsOverride") == "on") {
    entry->SchedulerSettings = TDBSchedulerSettings();
    entry->SchedulerSettings.Load(config);
  }
  const TDBSchedulerSettings& settings = entry->SchedulerSettings;
  // Sorting by file name needs every item whole: those folders are read
  // with their items, the others as lean rows.
  const bool byFilename = settings.SelectionMode == smAdvancedRotation &&
                          (settings.AdvancedRotationSortOrder == soFilename ||
                           settings.AdvancedRotationSortOrder == soFilenameWithoutPath);
  std::vector<TDBGeneratorItemRecord> records;
  // The lean read is tried unless whole items are needed. When it reports false, the same list is
  // requested with whole items.
  if (fOptions.WholeItems || byFilename ||
      !ReadDBGeneratorItemRecords(*fDBAccess, fStation, iID, iRecursive, fFolderParents, fReferenceSlot, records))
    records = RequestDBGeneratorItemRecords(*fDBAccess, fStation, iID, iRecursive, fReferenceSlot);
  for (auto& record : records) {
    // An item lying in several folders has one shared entry, so a use through one folder counts in
    // the others as well.
    auto found = fItemCache.find(record.ID);
    if (found == fItemCache.end()) {
      // The ID is copied out first, because the record is moved into the entry in the next step.
      std::string key = record.ID;
      auto item = std::make_unique<TItemCacheEntry>(std::move(record));
      if (!fAlternativeArtistAttribute.empty())
        item->AlternativeArtists = DBSplitValueList(item->Attributes.GetValue(fAlternativeArtistAttribute));
      if (!fAlternativeTitleAttribute.empty())
        item->AlternativeTitles = DBSplitValueList(item->Attributes.GetValue(fAlternativeTitleAttribute));
      found = fItemCache.emplace(key, std::move(item)).first;
    } else if (!found->second->Item && record.Item) {
      // The entry was first read lean by another folder; now that the whole item is at hand it is
      // added, which saves a later request.
      found->second->Item = std::move(record.Item);
      found->second->Folders = std::move(record.Folders);
    }
    TItemCacheEntry* item = found->second.get();
    // The links back to the folders let UpdateItemStatistics reorder each list that holds the
    // item.
    if (std::find(item->InFolders.begin(), item->InFolders.end(), entry.get()) == item->InFolders.end())
      item->InFolders.push_back(entry.get());
    entry->Items.push_back(item);
    // Items without a creation time are left out of the comparison. Of two equally new ones the
    // first read stays.
    if (item->Created > 0 && (!entry->MostRecentItem || item->Created > entry->MostRecentItem->Created))
      entry->MostRecentItem = item;
  }

  // Made once for the folder and handed out as copies at each pick.
  if (std::string opener = value("Opener"); !opener.empty())
    entry->Opener = fPlaylistItemCache->CreatePlaylistItem(opener);
  if (std::string closer = value("Closer"); !closer.empty())
    entry->Closer = fPlaylistItemCache->CreatePlaylistItem(closer);
  int32_t next = 0;
  if (!TryStrToInt32(value("AdvancedRotationNextIndex"), next)) next = 0;
  // The stored number is kept unclamped, for FlushStatistics to see whether the position has
  // changed.
  entry->OriginalAdvancedRotationNextIndex = next;
  int count = static_cast<int>(entry->Items.size());
  // The folder may have shrunk since the position was stored: 12 with 8 items left becomes 7, the
  // last valid index.
  entry->AdvancedRotationNextIndex = count == 0 ? 0 : std::clamp(next, 0, count - 1);

  // Shuffled first, so that items of equal last use come in random order.
  for (int i = 0; i < count; ++i) std::swap(entry->Items[i], entry->Items[i + fRandom.Uniform(count - i)]);
  // The least recently used items come first, those never used (0) at the very front. Rotation
  // takes the front item, and the smart search may stop early, because of this order;
  // UpdateItemStatistics keeps it up.
  std::sort(entry->Items.begin(), entry->Items.end(),
            [](const TItemCacheEntry* a, const TItemCacheEntry* b) { return a->LastUse < b->LastUse; });
  // A separate list, since the fixed sequence of advanced rotation must not move when Items is
  // reordered after a use.
  entry->SortedItems = entry->Items;
  if (settings.SelectionMode == smAdvancedRotation) {
    auto textKey = [&](const TItemCacheEntry* iEntry) -> std::string {
      switch (settings.AdvancedRotationSortOrder) {
        case soExternalID:
          return iEntry->ExternalID;
        case soTitle:
          return iEntry->Title;
        case soAttribute:
          return iEntry->Attributes.GetValue(settings.AdvancedRotationSortOrderAttribute);
        case soFilename:
        case soFilenameWithoutPath: {
          // Needs the whole item, which is why folders sorted by file name are not read lean. An
          // item that is no file has an empty key.
          auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(iEntry->Item);
          if (!file) return {};
          std::string name = file->GetFilename();
          if (settings.AdvancedRotationSortOrder == soFilenameWithoutPath) {
            // Takes both kinds of slash, as file names from either platform style may be stored.
            size_t slash = name.find_last_of("/\\");
            if (slash != std::string::npos) name = name.substr(slash + 1);
          }
          return name;
        }
        default:
          return iEntry->ID;
      }
    };
    auto isFile = [](const TItemCacheEntry* iEntry) {
      return std::dynamic_pointer_cast<IFilePlaylistItem>(iEntry->Item) != nullptr;
    };
    auto order = settings.AdvancedRotationSortOrder;
    // The sort is stable, so items with equal keys keep their order by last use.
    std::stable_sort(entry->SortedItems.begin(), entry->SortedItems.end(),
                     [&](const TItemCacheEntry* a, const TItemCacheEntry* b) {
                       if (order == soLastUse) return a->LastUse < b->LastUse;
                       // Items that are no files stand before all files when sorting by file name.
                       if ((order == soFilename || order == soFilenameWithoutPath) && isFile(a) != isFile(b))
                         return !isFile(a);
                       return CompareTextNatural(textKey(a), textKey(b)) < 0;
                     });
  }
  if (Logging()) {
    Log("Items in this folder:");
    Log("");
    for (const auto* item : entry->SortedItems)
      Log(GeneratorPadded(item->ID, 10) + "  " + GeneratorPadded(item->Title, 40) +
          "  Last use: " + GeneratorFormat(item->LastUse, false));
    Log("");
  }
  return *cache.emplace(iID, std::move(entry)).first->second;
}

const IPlaylistItemPtr& TDBPlaylistGenerator::EntryItem(TItemCacheEntry& ioEntry, const TFolderCacheEntry& iFolder) {
  // Entries read lean hold no playlist item until one is needed here. Failing to get the wanted
  // item raises an exception, which the two folder picks turn into an error item.
  if (ioEntry.Item) return ioEntry.Item;
  // The least recently used items are the likely next picks: they come
  // along, so that a run of picks costs a few requests, not one each.
  std::vector<TDBGeneratorItemRecord*> batch{&ioEntry};
  for (TItemCacheEntry* entry : iFolder.Items) {
    if (batch.size() >= GeneratorItemBatch) break;
    // Entries that already have their item take no place in the batch.
    if (!entry->Item && entry != &ioEntry) batch.push_back(entry);
  }
  try {
    LoadDBGeneratorItems(*fDBAccess, batch);
  } catch (const std::exception&) {
    // One item of the batch that cannot be restored must not cost this pick.
    LoadDBGeneratorItems(*fDBAccess, {&ioEntry});
  }
  if (!ioEntry.Item) throw EMessage("Item " + ioEntry.ID + " not found");
  return ioEntry.Item;
}

// Loads a template on first use. GenerateHour holds the returned reference while included
// templates are added to the same cache, so the container must not move its elements when it
// grows.
const TDBGeneratorHourTemplate& TDBPlaylistGenerator::LoadHourTemplate(const std::string& iID) {
  auto it = fTemplateCache.find(iID);
  if (it == fTemplateCache.end()) it = fTemplateCache.emplace(iID, fTemplates->LoadHourTemplate(iID)).first;
  return it->second;
}

// The current music template is kept as a pointer into this cache, so here too elements have to
// stay where they are.
const TDBGeneratorMusicTemplate& TDBPlaylistGenerator::LoadMusicTemplate(const std::string& iID) {
  auto it = fMusicTemplateCache.find(iID);
  if (it == fMusicTemplateCache.end()) it = fMusicTemplateCache.emplace(iID, fTemplates->LoadMusicTemplate(iID)).first;
  return it->second;
}

const TDBGeneratorTransitionTemplate& TDBPlaylistGenerator::LoadTransitionTemplate(const std::string& iID) {
  auto it = fTransitionTemplateCache.find(iID);
  if (it == fTransitionTemplateCache.end())
    it = fTransitionTemplateCache.emplace(iID, fTemplates->LoadTransitionTemplate(iID)).first;
  return it->second;
}

// Writes changed positions of advanced rotation back to the folders. It runs once: the flag is set
// before the first request, so a failed write is not repeated by the destructor.
void TDBPlaylistGenerator::FlushStatistics() {
  if (fStatisticsFlushed) return;
  fStatisticsFlushed = true;
  for (auto& cache : fFolderCache)
    for (auto& [id, entry] : cache) {
      // Folders whose position did not move cause no request.
      if (entry->SchedulerSettings.SelectionMode != smAdvancedRotation ||
          entry->AdvancedRotationNextIndex == entry->OriginalAdvancedRotationNextIndex)
        continue;
      // Read again from the database, because the whole configuration is sent back: the cached
      // copy could overwrite settings changed since the folder was loaded.
      auto config = RequestFolderConfig(id);
      config["AdvancedRotationNextIndex"] = std::to_string(entry->AdvancedRotationNextIndex);
      auto body = CreatePersistentObject();
      for (const auto& [name, value] : config) body->SetString(name, value);
      fDBAccess->ProcessRequestForStation("PUT", "/folders/" + id + "/config", fStation, nullptr, body);
      entry->OriginalAdvancedRotationNextIndex = entry->AdvancedRotationNextIndex;
    }
}

// ------------------------------------------------------------ statistics and placing

void TDBPlaylistGenerator::UpdateItemStatistics(const IPlaylistItemPtr& iItem) {
  // Notes a placed item as used in the current slot: its artists, its title, its cache entry and
  // its place in the folders. The content of a container counts as well, at every depth.
  if (!iItem) return;
  if (auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(iItem))
    if (auto content = container->GetPlaylist())
      for (const auto& inner : GeneratorItems(content)) UpdateItemStatistics(inner);
  std::string artist = iItem->GetArtist();
  // The whole group is marked, so a song by one member keeps the other members away too.
  if (!artist.empty())
    for (const auto& name : ExpandArtistGroups(DBSplitArtistNames(artist, fArtistSeparators)))
      fArtistCache[name] = fCurrentSlot;
  if (!fAlternativeArtistAttribute.empty())
    for (const auto& name : DBSplitValueList(GeneratorAttribute(iItem, fAlternativeArtistAttribute)))
      fArtistCache[name] = fCurrentSlot;
  std::string title = iItem->GetTitle();
  if (!title.empty()) fTitleCache[DBNormalizeTitle(title)] = fCurrentSlot;
  if (!fAlternativeTitleAttribute.empty())
    for (const auto& name : DBSplitValueList(GeneratorAttribute(iItem, fAlternativeTitleAttribute)))
      fTitleCache[DBNormalizeTitle(name)] = fCurrentSlot;
  // An item of another database may carry the same ID as one of ours. Its artist and title count,
  // but no cache entry is touched.
  if (iItem->GetDatabase() != fDatabaseUniqueID) return;
  auto it = fItemCache.find(iItem->GetDatabaseID());
  if (it == fItemCache.end()) return;
  TItemCacheEntry* entry = it->second.get();
  entry->LastUse = fCurrentSlot;
  for (TFolderCacheEntry* folder : entry->InFolders) {
    auto at = std::find(folder->Items.begin(), folder->Items.end(), entry);
    // Moves the entry to the end and keeps the order of the rest: a, b, c with b used becomes a,
    // c, b. The list stays sorted by last use without a new sort.
    if (at != folder->Items.end()) std::rotate(at, at + 1, folder->Items.end());
  }
}

void TDBPlaylistGenerator::InsertPlaylistItem(const IPlaylistPtr& iPlaylist, int iIndex,
                                              const IPlaylistItemPtr& iItem) {
  // Missing openers and closers arrive as null and are passed over, so callers need not check.
  // Placing and counting belong together here: an item added with the playlist's own Add or Insert
  // leaves the history unchanged.
  if (!iItem) return;
  iPlaylist->Insert(iIndex, iItem);
  UpdateItemStatistics(iItem);
}

void TDBPlaylistGenerator::AppendPlaylistItem(const IPlaylistPtr& iPlaylist, const IPlaylistItemPtr& iItem) {
  InsertPlaylistItem(iPlaylist, iPlaylist->GetCount(), iItem);
}

// Places a pick in playing order, with the opener before the item and the closer behind it. Either
// may be null.
void TDBPlaylistGenerator::AppendPick(const IPlaylistPtr& iPlaylist, const IPlaylistItemPtr& iOpener,
                                      const IPlaylistItemPtr& iItem, const IPlaylistItemPtr& iCloser) {
  AppendPlaylistItem(iPlaylist, iOpener);
  AppendPlaylistItem(iPlaylist, iItem);
  AppendPlaylistItem(iPlaylist, iCloser);
}

// For an item that does not go into the playlist through InsertPlaylistItem, such as a filler, but
// still has to count as used.
IPlaylistItemPtr TDBPlaylistGenerator::CreateItemWithStatistics(const std::string& iID) {
  IPlaylistItemPtr item = fPlaylistItemCache->CreatePlaylistItem(iID);
  UpdateItemStatistics(item);
  return item;
}

IPlaylistPtr TDBPlaylistGenerator::NewPlaylist() { return fInstance.GetFactory().CreatePlaylist(); }

// ------------------------------------------------------------ selection from a folder

TDBAttributeFilter TDBPlaylistGenerator::ExpandAttributeFilter(const TDBAttributeFilter& iAttributes, TDateTime iSlot) {
  // Variables in the wanted values are resolved for the slot being planned rather than for the
  // moment of planning. Without a slot the context keeps its own time.
  TExpandVariablesContext context;
  if (iSlot > 0) context.CurrentTime = iSlot;
  TDBAttributeFilter expanded;
  expanded.reserve(iAttributes.size());
  for (const auto& [name, wanted] : iAttributes)
    expanded.emplace_back(name, ExpandVariablesWithContext(fInstance, context, wanted));
  return expanded;
}

// All conditions have to hold. A leading "!" negates, and a "~" after it marks a regular
// expression: "!~^Live" accepts values that do not begin with "Live". Without marks the comparison
// is exact.
bool TDBPlaylistGenerator::AttributesMatch(const TItemCacheEntry& iEntry, const TDBAttributeFilter& iExpanded) {
  for (const auto& [name, wantedText] : iExpanded) {
    const std::string value = iEntry.Attributes.GetValue(name);
    std::string_view wanted = wantedText;
    const bool negate = wanted.starts_with('!');
    if (negate) wanted.remove_prefix(1);
    // Users write their expressions in the Perl-compatible form.
    const bool match = wanted.starts_with('~') ? IsRegExMatch(std::string(wanted.substr(1)), value) : value == wanted;
    // Fails for a match under negation and for a mismatch without it.
    if (match == negate) return false;
  }
  return true;
}

// Rates how badly an item would break the separation rules in this slot: 0 is fine, more is worse.
// Track, artist and title each add their missing hours times their penalty. With a track
// separation of 24, a last use 10 hours ago and a penalty of 5, the track adds (24 - 10) * 5 = 70.
// The track's share is also returned alone, for the early stop of the search.
int TDBPlaylistGenerator::CalculateSeparationPenalty(TItemCacheEntry& iEntry, const TDBSchedulerSettings& iSettings,
                                                     TDateTime iSlot, int& oTrackPenalty) {
  const bool logging = Logging();
  int64_t total = 0;
  oTrackPenalty = 0;
  // An item never used has no track penalty, though its artist or title may still cost something.
  if (iEntry.LastUse == 0) {
    if (logging) Log("Last use: never"), Log("Track separation is <infinite>");
  } else {
    int s = DBSeparationHours(iSlot, iEntry.LastUse);
    if (logging)
      Log("Last use: " + GeneratorFormat(iEntry.LastUse, false)), Log("Track separation is " + std::to_string(s));
    if (s <= iSettings.TrackSeparation) {
      oTrackPenalty = (iSettings.TrackSeparation - s) * iSettings.TrackSeparationPenalty;
      if (logging) Log("Track separation penalty is " + std::to_string(oTrackPenalty));
      total += oTrackPenalty;
    }
  }
  auto separation = [&](const std::vector<std::string>& iKeys, const std::unordered_map<std::string, TDateTime>& iCache,
                        int iSeparation, int iPenalty, const char* iWhat) {
    // Starts just outside the separation, which means no penalty unless a name turns out to be
    // closer.
    int m = iSeparation + 1;
    for (const auto& key : iKeys) {
      auto it = iCache.find(key);
      if (it != iCache.end() && it->second > 0) {
        int s = DBSeparationHours(iSlot, it->second);
        if (logging) Log(std::string(iWhat) + " separation for \"" + key + "\" is " + std::to_string(s));
        // The closest of all names decides; the names do not add up. With artists used 3 and 7
        // hours ago and a separation of 5, only the 3 counts and gives (5 - 3) times the penalty.
        m = std::min(m, s);
      } else if (logging) {
        Log(std::string(iWhat) + " separation for \"" + key + "\" is <infinite>");
      }
    }
    int penalty = m > iSeparation ? 0 : (iSeparation - m) * iPenalty;
    if (logging) Log(std::string(iWhat) + " separation penalty is " + std::to_string(penalty));
    total += penalty;
  };
  separation(iEntry.ArtistGroups, fArtistCache, iSettings.ArtistSeparation, iSettings.ArtistSeparationPenalty,
             "Artist");
  // The song's own title and its alternatives are normalised like the keys of the title cache, or
  // they would not be found there.
  std::vector<std::string> titles{DBNormalizeTitle(iEntry.Title)};
  for (const auto& alternative : iEntry.AlternativeTitles) titles.push_back(DBNormalizeTitle(alternative));
  separation(titles, fTitleCache, iSettings.TitleSeparation, iSettings.TitleSeparationPenalty, "Title");
  // The sum is held in 64 bits and checked before it is narrowed. Too large a sum ends the pick
  // with an error item.
  if (total > std::numeric_limits<int>::max()) throw EMessage("Integer overflow");
  return static_cast<int>(total);
}

// Looks for the opener and closer of a picked item, each on its own. The item's attributes come
// first. Then comes the configuration of the folder picked from, or, with the recursive option and
// an item lying deeper, that of the item's own folder. Both results may stay null.
void TDBPlaylistGenerator::FindOpenerCloser(const TItemCacheEntry& iEntry, const TFolderCacheEntry& iFolder,
                                            const std::string& iFolderID, bool iRecursive, IPlaylistItemPtr& oOpener,
                                            IPlaylistItemPtr& oCloser) {
  if (std::string id = iEntry.Attributes.GetValue(fOpenerAttribute); !id.empty())
    oOpener = fPlaylistItemCache->CreatePlaylistItem(id);
  if (std::string id = iEntry.Attributes.GetValue(fCloserAttribute); !id.empty())
    oCloser = fPlaylistItemCache->CreatePlaylistItem(id);
  bool direct = std::find(iEntry.Folders.begin(), iEntry.Folders.end(), iFolderID) != iEntry.Folders.end();
  // The folder picked from is responsible unless the item came from a subfolder and the option
  // asks for the subfolder's opener and closer.
  if (!iRecursive || !fRecursiveOpenerCloser || direct) {
    if (!oOpener) oOpener = GeneratorCopy(iFolder.Opener);
    if (!oCloser) oCloser = GeneratorCopy(iFolder.Closer);
    return;
  }
  for (const auto& folder : iEntry.Folders) {
    // The item may also lie in folders outside the tree being picked from; those are passed over.
    // The first folder inside it decides, even when it has no opener or closer.
    if (!FolderHasAncestor(folder, iFolderID)) continue;
    const auto& config = GetFolderConfig(folder);
    auto value = [&](const char* iName) {
      auto it = config.find(iName);
      return it == config.end() ? std::string() : it->second;
    };
    if (!oOpener && !value("Opener").empty()) oOpener = fPlaylistItemCache->CreatePlaylistItem(value("Opener"));
    if (!oCloser && !value("Closer").empty()) oCloser = fPlaylistItemCache->CreatePlaylistItem(value("Closer"));
    return;
  }
}

// Picks one item as the folder's settings demand and returns copies of it and its opener and
// closer. On failure it returns false, with an error item in oItem. The filters for type,
// attributes, artist, duration and hours work in smart mode; the other modes choose by position or
// chance alone. Picking does not mark the item as used, placing it does.
bool TDBPlaylistGenerator::PickFromFolder(const std::string& iFolder, bool iRecursive, TPlaylistItemType iItemType,
                                          const TDBAttributeFilter& iAttributes,
                                          const std::vector<TSoftAttributeFilter>& iSoftAttributes,
                                          const std::string& iArtist, bool iForceArtist, double iMinDuration,
                                          double iMaxDuration, TDateTime iSlot, IPlaylistItemPtr& oItem,
                                          IPlaylistItemPtr& oOpener, IPlaylistItemPtr& oCloser) {
  oItem = oOpener = oCloser = nullptr;
  if (iFolder.empty()) throw EAssertionFailed("PickFromFolder: no folder");
  const bool logging = Logging();
  try {
    TFolderCacheEntry& folder = DoLoadFolder(iFolder, iRecursive);
    const int count = static_cast<int>(folder.Items.size());
    const std::string name = FolderName(iFolder);
    if (count == 0) throw EMessage("Folder \"" + name + "\" (" + iFolder + ") is empty.");
    const TDBSchedulerSettings& settings = folder.SchedulerSettings;
    auto pickLine = [&](const char* iMode, int iIndex) {
      Log("Pick item from folder \"" + name + "\" (" + iFolder + "), item count: " + std::to_string(count) + ", " +
          iMode + " mode, pick idx: " + std::to_string(iIndex));
    };
    TItemCacheEntry* chosen = nullptr;
    switch (settings.SelectionMode) {
      case smRandom: {
        // Plain chance, with no regard to the last use.
        int index = fRandom.Uniform(count);
        pickLine("random", index);
        chosen = folder.Items[index];
        break;
      }
      case smRotation:
        pickLine("rotation", 0);
        // The front item is the one unused for longest. It moves to the back when it is placed,
        // and until then the same item would be picked again.
        chosen = folder.Items.front();
        break;
      case smAdvancedRotation: {
        int index = folder.AdvancedRotationNextIndex;
        pickLine("advanced rotation", index);
        chosen = folder.SortedItems[index];
        // The position moves on at the pick itself and wraps to 0 after the last item.
        // FlushStatistics stores it for the next run.
        folder.AdvancedRotationNextIndex = index + 1 == count ? 0 : folder.AdvancedRotationNextIndex + 1;
        break;
      }
      case smSmart: {
        // Decides how far from the best candidate the pick may lie. Each step is taken with a
        // chance of variance percent: with 50, p is 0 in half of the cases and 1 in a quarter. It
        // stops at 31 or at the last item.
        int variance = std::clamp(settings.Variance, 0, 99), p = 0;
        while (p < 31 && p < count - 1 && fRandom.Uniform(100) < variance) ++p;
        pickLine("smart", p);
        if (iForceArtist) Log("Artist filter: " + iArtist);
        if (iMinDuration > 0) Log("Min duration: " + GeneratorSeconds(iMinDuration));
        if (iMaxDuration > 0) Log("Max duration: " + GeneratorSeconds(iMaxDuration));

        const TDBAttributeFilter attributes = ExpandAttributeFilter(iAttributes, iSlot);
        std::vector<TGeneratorSoftFilterInfo> infos;
        // Draws one wanted value per soft filter, by weight. The drawn values then hold for the
        // whole search.
        for (const auto& filter : iSoftAttributes) {
          auto history = fSoftAttributeFilterHistory.find(filter.Name);
          std::vector<const TSoftAttributeFilterValue*> values;
          int total = 0;
          for (const auto& v : filter.Values) {
            // Values drawn too often in a row are taken out before the draw, and their weight with
            // them, so the rest share the chance.
            if (history != fSoftAttributeFilterHistory.end() && history->second.MustSkip(v)) {
              Log("Ignoring soft attribute filter value " + v.Value + " for " + filter.Name +
                  " - used too often in a row");
              continue;
            }
            values.push_back(&v);
            total += v.Weight;
          }
          if (total <= 0) {
            Log("Skipping soft attribute filter for " + filter.Name + " - total weight is 0");
            continue;
          }
          int r = fRandom.Uniform(total);
          // Walks through the weights until the draw falls into one. With weights 3, 1, 6 and r =
          // 3, the first value is passed, r becomes 0, and the second is taken. As r is below the
          // total, one value is found in the end, which the log line below relies on.
          for (const auto* v : values) {
            if (r < v->Weight) {
              infos.push_back({&filter, *v});
              break;
            }
            r -= v->Weight;
          }
          Log("Soft attribute filter for " + filter.Name + ": " + infos.back().Value.Value);
        }
        // Shuffled before sorting, so filters of equal priority stand in random order. The highest
        // priority number ends up in front, and the front filter is the first one dropped when
        // nothing matches.
        for (int i = static_cast<int>(infos.size()) - 1; i >= 1; --i)
          std::swap(infos[i], infos[fRandom.Uniform(i + 1)]);
        std::sort(infos.begin(), infos.end(), [](const TGeneratorSoftFilterInfo& a, const TGeneratorSoftFilterInfo& b) {
          return a.Filter->Priority > b.Filter->Priority;
        });

        // One round searches the folder with the current soft filters. A round without candidates
        // drops one filter and tries again, until an item is found or no filter is left to drop.
        for (;;) {
          int minPenalty = std::numeric_limits<int>::max(), i = 0;
          std::vector<TItemCacheEntry*> best;
          bool softMismatch = false;
          for (TItemCacheEntry* entry : folder.Items) {
            ++i;
            if (logging) {
              Log("");
              Log(std::to_string(i) + "/" + std::to_string(count) + ": ID " + entry->ID + ", artist \"" +
                  entry->Artist + "\", title \"" + entry->Title + "\"");
            }
            // An unknown wanted type accepts items of all types.
            if (iItemType != pitUnknown && iItemType != entry->ItemType) {
              if (logging)
                Log("Item type does not match: " + TEnum<TPlaylistItemType>::ToCaption(iItemType) + " vs. " +
                    TEnum<TPlaylistItemType>::ToCaption(entry->ItemType));
              continue;
            }
            // The artist has to be equal to the letter; groups and case are not considered.
            if (iForceArtist && entry->Artist != iArtist) {
              if (logging) Log("Artist does not match: " + iArtist + " vs. " + entry->Artist);
              continue;
            }
            if (iMinDuration > 0 && entry->Duration < iMinDuration) {
              if (logging)
                Log("Duration constraint not satisfied: " + GeneratorSeconds(entry->Duration) + " < " +
                    GeneratorSeconds(iMinDuration));
              continue;
            }
            if (iMaxDuration > 0 && entry->Duration > iMaxDuration) {
              if (logging)
                Log("Duration constraint not satisfied: " + GeneratorSeconds(entry->Duration) + " > " +
                    GeneratorSeconds(iMaxDuration));
              continue;
            }
            // Without a slot there is no time to test, so the restrictions do not apply.
            if (iSlot > 0) {
              if (!DBWeekdayHourAllows(entry->RestrictionHours(), iSlot)) {
                Log("Hour restrictions are not satisifed");
                continue;
              }
              // The start is included, the end is not: an item restricted until 14:00 may still
              // play in the 13:00 hour but no longer in the one at 14:00.
              if (entry->RestrictionNotBefore > iSlot || iSlot >= entry->RestrictionNotAfter) {
                Log("Before/after restrictions are not satisifed");
                continue;
              }
            }
            if (!attributes.empty() && !AttributesMatch(*entry, attributes)) {
              Log("Attributes do not match");
              continue;
            }
            int softPenalty = 0;
            bool skip = false;
            for (const auto& info : infos) {
              if (info.Matches(entry->Attributes.GetValue(info.Filter->Name))) continue;
              // Remembered for the case that nothing is found: dropping a soft filter can help
              // only if one of them failed somewhere.
              softMismatch = true;
              // A filter without a penalty is a strict one and rules the item out. Otherwise the
              // item stays in the race at a higher price.
              if (info.Filter->Penalty == 0) {
                Log("Soft attribute filter for " + info.Filter->Name + " does not match");
                skip = true;
                break;
              }
              Log("Soft attribute filter for " + info.Filter->Name + " does not match, penalty " +
                  std::to_string(info.Filter->Penalty));
              softPenalty += info.Filter->Penalty;
            }
            if (skip) continue;
            if (softPenalty > 0) Log("Soft attribute filter penalty is " + std::to_string(softPenalty));
            // Must run before the rating, which reads the artist groups it fills.
            CalculateItemArtistGroups(*entry);
            int trackPenalty = 0;
            int overall = CalculateSeparationPenalty(*entry, settings, iSlot, trackPenalty) + softPenalty;
            if (logging) Log("Overall penalty is " + std::to_string(overall));
            // A maximum of 0 sets no limit.
            if (settings.MaxPenalty > 0 && overall > settings.MaxPenalty) {
              if (logging) Log("Maximum penalty of " + std::to_string(settings.MaxPenalty) + " exceeded, skipping");
              continue;
            }
            // The items come least recently used first, so the track penalty does not fall from
            // here on. Once it alone exceeds the best total, say 45 against 40, the remaining
            // items cannot do better. Before the first candidate the minimum is the largest int,
            // so the search does not stop too early.
            if (softPenalty == 0 && trackPenalty > minPenalty) {
              Log("");
              Log("Track separation penalty (" + std::to_string(trackPenalty) + ") is greater than minPenalty (" +
                  std::to_string(minPenalty) + "), we can stop here.");
              break;
            }
            // A better rating throws away the candidates so far; an equal one joins them. The list
            // therefore holds items of one and the same penalty, in order of last use.
            if (overall < minPenalty) {
              minPenalty = overall;
              best.clear();
            }
            if (overall == minPenalty) best.push_back(entry);
            // Nothing beats a penalty of 0, so the search can end as soon as the list reaches the
            // pick index: p = 2 needs three such items.
            if (minPenalty == 0 && p < static_cast<int>(best.size())) {
              Log("");
              Log("Pick index reached");
              break;
            }
          }
          Log("");
          Log("End of search, i=" + std::to_string(i) + ", Count=" + std::to_string(count) +
              ", minPenalty=" + std::to_string(minPenalty) + ", minPenaltyListCount=" + std::to_string(best.size()));
          if (best.empty()) {
            // With no soft filter to blame, another round would end the same way. The exception
            // becomes an error item below.
            if (!softMismatch || infos.empty()) throw EMessage("Did not find any item that matches all filters.");
            Log("No matching items found, retrying without soft attribute filter " + infos.front().Filter->Name);
            infos.erase(infos.begin());
            continue;
          }
          // Filters dropped on the way do not count as drawn; those left in the successful round
          // do.
          for (const auto& info : infos) fSoftAttributeFilterHistory[info.Filter->Name].Update(info.Value);
          // Fewer equal candidates than hoped for: p = 5 with three candidates takes the last one,
          // index 2.
          chosen = best[std::min<size_t>(p, best.size() - 1)];
          break;
        }
        break;
      }
    }
    Log("");
    Log("Picked: ID " + chosen->ID + ", artist \"" + chosen->Artist + "\", title \"" + chosen->Title + "\"");
    Log("");
    // The cached item stays untouched; the hour gets a copy it may change.
    oItem = GeneratorCopy(EntryItem(*chosen, folder));
    FindOpenerCloser(*chosen, folder, iFolder, iRecursive, oOpener, oCloser);
    return true;
  } catch (const std::exception& e) {
    // A failed pick leaves a visible error item in the hour and does not end its generation.
    oItem = CreateErrorItem(e.what());
    oOpener = oCloser = nullptr;
    return false;
  }
}

bool TDBPlaylistGenerator::PickMostRecentFromFolder(const std::string& iFolder, bool iRecursive, TDateTime,
                                                    IPlaylistItemPtr& oItem, IPlaylistItemPtr& oOpener,
                                                    IPlaylistItemPtr& oCloser) {
  // Takes the item with the latest creation time, whatever its last use or the folder's selection
  // mode, with the folder's own opener and closer. The slot is not used. Failures are reported as
  // in PickFromFolder.
  oItem = oOpener = oCloser = nullptr;
  try {
    TFolderCacheEntry& folder = DoLoadFolder(iFolder, iRecursive);
    if (!folder.MostRecentItem) throw EMessage("Folder \"" + FolderName(iFolder) + "\" (" + iFolder + ") is empty.");
    oItem = GeneratorCopy(EntryItem(*folder.MostRecentItem, folder));
    oOpener = GeneratorCopy(folder.Opener);
    oCloser = GeneratorCopy(folder.Closer);
    return true;
  } catch (const std::exception& e) {
    oItem = CreateErrorItem(e.what());
    oOpener = oCloser = nullptr;
    return false;
  }
}

// ------------------------------------------------------------ hours

void TDBPlaylistGenerator::ReseedForHour() {
  // The seed and the slot: each hour of a seeded run draws the same numbers
  // however many hours were generated before it.
  uint64_t base =
      fOptions.Seed ? *fOptions.Seed : static_cast<uint64_t>(TickCount64()) ^ static_cast<uint64_t>(Now() * 86400000.0);
  TDBGeneratorRandom mix;
  // The slot as a number of hours, rounded because day fractions are not exact. Neighbouring hours
  // differ in a few bits only, so one number is drawn from this seed, and that number becomes the
  // seed of the hour.
  mix.Seed(base ^ static_cast<uint64_t>(std::llround(fCurrentSlot * 24)));
  fRandom.Seed(mix.Next());
}

IPlaylistPtr TDBPlaylistGenerator::GenerateSinglePlaylist(const std::string& iTemplateID,
                                                          const std::string& iMusicTemplateID,
                                                          const std::string& iTransitionTemplateID, TDateTime iSlot,
                                                          double) {
  // What belongs to one hour is set anew here: slot, music template and sub-playlists. The history
  // of artists, titles and items stays, so hours generated one after another keep their distance
  // from each other.
  fCurrentSlot = iSlot;
  fCurrentMusicTemplateID = iMusicTemplateID;
  // Makes the first music item of the hour load the template and start its blocks from the
  // beginning.
  fCurrentMusicTemplate = nullptr;
  fSubPlaylistCache.clear();
  return GenerateFromTemplate(iTemplateID, iTransitionTemplateID);
}

IPlaylistPtr TDBPlaylistGenerator::GenerateFromTemplate(const std::string& iTemplateID,
                                                        const std::string& iTransitionTemplateID) {
  if (iTemplateID.empty()) throw EMessage("Template ID was not specified");
  // A template that includes itself, directly or through others, would never end. The ID is in the
  // set only while its template is being expanded, so the same template may still be included
  // twice in succession.
  if (fHourTemplatesInUse.contains(iTemplateID)) throw EMessage("Recursion detected during include");
  fHourTemplatesInUse.insert(iTemplateID);
  try {
    IPlaylistPtr result = GenerateHour(iTemplateID, iTransitionTemplateID);
    fHourTemplatesInUse.erase(iTemplateID);
    return result;
  } catch (...) {
    // Removed on failure too, or the next hour with this template would be reported as a
    // recursion.
    fHourTemplatesInUse.erase(iTemplateID);
    throw;
  }
}

// Builds the hour in stages, and the order matters. First the plain items are placed, then fills
// are sized to the gaps between them, then titles are replaced. Transitions, mixing and balancing
// need the finished sequence. Timings marked for reset are taken back after balancing, and the
// script runs last.
IPlaylistPtr TDBPlaylistGenerator::GenerateHour(const std::string& iTemplateID,
                                                const std::string& iTransitionTemplateID) {
  ReseedForHour();
  IPlaylistPtr main = NewPlaylist();
  // Fix times and the gaps between items are calculated from the start of the slot.
  main->SetBaseTime(fCurrentSlot);
  IPlaylistPtr block = NewPlaylist();
  const TDBGeneratorHourTemplate& hourTemplate = LoadHourTemplate(iTemplateID);
  const std::string line(80, '=');
  Log(line);
  Log(line);
  Log("Generating playlist for " + GeneratorFormat(fCurrentSlot, false) + ", template " + hourTemplate.Name);
  Log("");

  auto dummy = [&](TTiming iTiming, TDateTime iFixTime) {
    auto item = fInstance.GetFactory().CreateDummyPlaylistItem();
    item->SetTiming(iTiming);
    item->SetFixTime(iFixTime);
    return item;
  };
  // Marks the places of fills by the address of their placeholder. The playlist holds the
  // placeholder for as long as its entry is in the map.
  std::map<IPlaylistItem*, const TDBGeneratorTemplateItem*> handleLater;
  std::vector<const TDBGeneratorTemplateItem*> replaceList;

  for (size_t q = 0; q < hourTemplate.Items.size(); ++q) {
    const TDBGeneratorTemplateItem& item = hourTemplate.Items[q];
    Log(line);
    Log("Template position " + std::to_string(q + 1) + ": " +
        (item.Description.empty() ? item.ClassID : item.Description));
    Log("");
    // One block list serves all template positions, so leftovers of the previous one have to go.
    block->Clear();
    if (!item.HourRestrictions.empty() &&
        !DBWeekdayHourAllows(StringToWeekdayHourFilter(item.HourRestrictions, true), fCurrentSlot)) {
      Log("Item skipped due to weekday/hour restrictions");
      continue;
    }
    // How much a fill needs is known only when the items around it are placed. A dummy keeps its
    // place until then.
    if (item.ClassID == "RandomFill" || item.ClassID == "MusicFill") {
      auto placeholder = dummy(timNormal, 0);
      handleLater[placeholder.get()] = &item;
      main->Add(placeholder);
      continue;
    }
    // Such an item has no place of its own. It waits to stand in for items that turn up under this
    // title.
    if (!item.ReplaceTitle.empty()) {
      replaceList.push_back(&item);
      continue;
    }
    try {
      ExpandTemplateItem(item, block, 0);
      Log("");
    } catch (const std::exception& e) {
      // An item that fails leaves an error item in the hour, or nothing if the template says to
      // ignore errors. Whatever it had placed before failing stays.
      if (!item.Options.Contains(tioIgnoreErrors)) AppendPlaylistItem(block, CreateErrorItem(e.what()));
    }
    if (block->GetCount() > 0) {
      PostprocessSelection(block, item);
      // Moved with Add, since the items were already counted when they went into the block.
      for (const auto& placed : GeneratorTakeItems(block)) main->Add(placed);
    }
  }

  IPlaylistItemPtr startAnchor;
  if (main->GetCount() > 0) {
    TTiming first = main->GetItem(0)->GetTiming();
    // Unless the hour begins at a set time, a dummy at the hour's start gives the time calculation
    // a fixed point to measure from.
    if (first != timHard && first != timSoft) {
      startAnchor = dummy(timHard, GeneratorFrac(fCurrentSlot));
      main->Insert(0, startAnchor);
    }
  }

  IPlaylistItemPtr endAnchor;
  // The index stays put after a fill: the loop then walks over the items just inserted, which are
  // not in the map, and on to the next placeholder.
  for (int q = 0; q < main->GetCount();) {
    IPlaylistItemPtr current = main->GetItem(q);
    auto found = handleLater.find(current.get());
    if (found == handleLater.end()) {
      ++q;
      continue;
    }
    const TDBGeneratorTemplateItem& item = *found->second;
    // The entry goes before the placeholder does. A new item could get the address of a deleted
    // one and be taken for a fill.
    handleLater.erase(found);
    // A fill at the very end has nothing behind it to run up to. A dummy at the start of the next
    // hour closes the gap; for the 23:00 hour its time of day is midnight.
    if (q == main->GetCount() - 1) {
      endAnchor = dummy(timHard, GeneratorFrac(fCurrentSlot + 1.0 / 24));
      main->Add(endAnchor);
    } else {
      endAnchor = nullptr;
    }
    // After this the item that followed the fill stands at q, and its underrun is the time the
    // fill has to cover. The end dummy makes sure there is such an item.
    main->Delete(q);
    double target = item.Duration;
    // Whole milliseconds: the underrun comes from day fractions and would
    // otherwise ask for a song more to cover a rounding error.
    if (item.Infinite)
      target =
          std::round((main->GetMetadata(q)->GetCalculatedDuration(cdtUnderrun) + item.ExtraDuration) * 1000) / 1000;
    Log(line);
    Log("Fill: " + item.GetSummary() + ", target duration " + GeneratorSeconds(target));
    Log("");
    block->Clear();
    try {
      ExpandTemplateItem(item, block, target);
    } catch (const std::exception& e) {
      AppendPlaylistItem(block, CreateErrorItem(e.what()));
    }
    PostprocessSelection(block, item);
    auto placed = GeneratorTakeItems(block);
    for (size_t k = 0; k < placed.size(); ++k) main->Insert(q + static_cast<int>(k), placed[k]);
  }
  // The helpers go again, but only from the place where they were put.
  if (startAnchor && main->GetCount() > 0 && main->GetItem(0) == startAnchor) main->Delete(0);
  if (endAnchor && main->GetCount() > 0 && main->GetItem(main->GetCount() - 1) == endAnchor)
    main->Delete(main->GetCount() - 1);

  if (!replaceList.empty())
    for (int q = 0; q < main->GetCount();) {
      std::string title = main->GetItem(q)->GetTitle();
      // The title must be equal to the letter. Of several template items for the same title the
      // first one is used.
      auto it = std::find_if(replaceList.begin(), replaceList.end(),
                             [&](const TDBGeneratorTemplateItem* r) { return r->ReplaceTitle == title; });
      if (it == replaceList.end()) {
        ++q;
        continue;
      }
      block->Clear();
      ExpandTemplateItem(**it, block, 0);
      PostprocessSelection(block, **it);
      main->Delete(q);
      auto placed = GeneratorTakeItems(block);
      for (size_t k = 0; k < placed.size(); ++k) main->Insert(q + static_cast<int>(k), placed[k]);
      // Skips what was just placed. A replacement with the same title would otherwise be replaced
      // again without end.
      q += static_cast<int>(placed.size());
    }

  if (!iTransitionTemplateID.empty()) {
    Log("Add transitions");
    // The template's transitions come after fills and replacements, because the rules count songs
    // in a row and look ahead.
    ApplyTransitionRules(main, LoadTransitionTemplate(iTransitionTemplateID).Rules);
  }
  if (hourTemplate.Options.Contains(toAutoMix)) main->AutoMixWithRules(AutoMixRules());
  if (hourTemplate.Options.Contains(toAutoFloat)) main->BalanceFixTimes();
  // The timing was needed up to here, for sizing the fills and balancing. Items marked with
  // tioResetTiming now go back to normal timing and leave the set.
  for (const auto& placed : GeneratorItems(main))
    if (fResetTiming.erase(placed.get())) placed->SetTiming(timNormal);
  if (!hourTemplate.PostprocessingScript.empty()) {
    // A template that asks for a script fails as a whole when no script can be run.
    if (!fOptions.RunScript)
      throw EMessage("Cannot run post-processing script \"" + hourTemplate.PostprocessingScript + "\": no script host");
    fOptions.RunScript(hourTemplate.PostprocessingScript, main);
  }
  IPlaylistPtr result = NewPlaylist();
  for (const auto& placed : GeneratorTakeItems(main)) result->Add(placed);
  return result;
}

IAutoMixRuleListPtr TDBPlaylistGenerator::AutoMixRules() {
  // The station's rules first, then the database's, then the instance's own.
  auto result = CreateInstanceObject<TAutoMixRuleList>(fInstance);
  for (const std::string* text : {&fStationAutoMixRules, &fDatabaseAutoMixRules}) {
    if (text->empty()) continue;
    // A list that cannot be read is logged and left out; the others still apply.
    try {
      auto list = CreateInstanceObject<TAutoMixRuleList>(fInstance);
      list->Load(JSONToPersistentStorage(*text));
      result->Append(list, true);
    } catch (const std::exception& e) {
      Log(std::string("Automix rules not read: ") + e.what());
    }
  }
  if (auto own = fInstance.GetAutoMixRules()) result->Append(own->CloneList(), true);
  return result;
}

// Expands one template item by its class and appends the result to ioSelection. The duration
// matters to the two fills only. Items placed through the append helpers are counted as used at
// once, so the next pick of the same block already sees them. Failures are thrown, and
// GenerateHour turns them into error items.
void TDBPlaylistGenerator::ExpandTemplateItem(const TDBGeneratorTemplateItem& iItem, const IPlaylistPtr& ioSelection,
                                              double iDuration) {
  const std::string& kind = iItem.ClassID;
  IPlaylistItemPtr item, opener, closer;
  if (kind == "Random") {
    PickFromFolder(iItem.Folder, iItem.Recursive, iItem.ItemType, iItem.Attributes, {}, "", false, 0, 0, fCurrentSlot,
                   item, opener, closer);
    AppendPick(ioSelection, opener, item, closer);
  } else if (kind == "MostRecent") {
    PickMostRecentFromFolder(iItem.Folder, iItem.Recursive, fCurrentSlot, item, opener, closer);
    AppendPick(ioSelection, opener, item, closer);
  } else if (kind == "Specific") {
    AppendPlaylistItem(ioSelection, fPlaylistItemCache->CreatePlaylistItem(iItem.Item));
  } else if (kind == "External") {
    // Copies, because the stored items belong to the cached template and serve later hours as
    // well.
    if (iItem.Items)
      for (const auto& stored : GeneratorItems(iItem.Items)) AppendPlaylistItem(ioSelection, GeneratorCopy(stored));
  } else if (kind == "SubPlaylistContainer") {
    IPlaylistPtr source = GetSubPlaylist(iItem);
    auto container = CreateContainerFromPlaylist(fInstance, source, true);
    std::string title = iItem.Title;
    // Without a title of its own the container is named after the sub-playlist.
    if (title.empty() && iItem.SubPlaylist >= 0 && iItem.SubPlaylist < static_cast<int>(fSubPlaylists.size()))
      title = fSubPlaylists[iItem.SubPlaylist];
    container->SetTitle(title);
    container->SetArtist(iItem.Artist);
    if (iItem.ItemType != pitUnknown) container->SetItemType(iItem.ItemType);
    source->Clear();  // later sub-playlist items of this hour find nothing
    AppendPlaylistItem(ioSelection, container);
  } else if (kind == "NextFromSubPlaylist") {
    IPlaylistPtr source = GetSubPlaylist(iItem);
    if (source->GetCount() == 0) throw EMessage("Sub-playlist " + std::to_string(iItem.SubPlaylist) + " is empty.");
    IPlaylistItemPtr first = source->GetItem(0);
    // The list comes from the hour's cache, so taking the item out makes the next such template
    // item get the one behind it.
    source->Delete(0);
    AppendPlaylistItem(ioSelection, first);
  } else if (kind == "AllFromSubPlaylist") {
    // Copies leave the cached list as it is, so further template items can still read it.
    for (const auto& placed : GeneratorItems(GetSubPlaylist(iItem)))
      AppendPlaylistItem(ioSelection, GeneratorCopy(placed));
  } else if (kind == "Include") {
    IPlaylistPtr included = GenerateFromTemplate(iItem.TemplateID, "");
    // The nested run has already counted these items, so they are moved with plain Add. It gets no
    // transition template, because the outer hour applies its transitions to the whole sequence.
    // The music blocks go on where the outer template left them.
    for (const auto& placed : GeneratorTakeItems(included)) ioSelection->Add(placed);
  } else if (kind == "RegionContainer") {
    auto made = fInstance.GetFactory().CreateRegionContainerPlaylistItem();
    auto regions = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(made);
    if (!regions) throw EIntfCastError("Interface not supported: IRegionContainerPlaylistItem");
    // Bounded by the regions in use and by those a template can describe.
    const int count = std::min(fInstance.GetActiveRegionCount(), DBTemplateRegionCount);
    for (int region = 1; region <= count; ++region) {
      // Index 0 stays unused, since regions count from 1. A region without an entry in the
      // template gets sub-playlist 0.
      const int subPlaylist =
          region < static_cast<int>(iItem.RegionSubPlaylists.size()) ? iItem.RegionSubPlaylists[region] : 0;
      TDBPlaylistVersionInfo version;
      IPlaylistPtr content = fDBAccess->GetPlaylist(fCurrentSlot, fStation, subPlaylist, version);
      auto target = regions->GetContent(static_cast<uint8_t>(region));
      for (const auto& placed : GeneratorItems(content)) target->Add(GeneratorCopy(placed));
    }
    if (!iItem.Title.empty()) made->SetTitle(iItem.Title);
    made->SetArtist(iItem.Artist);
    if (iItem.ItemType != pitUnknown) made->SetItemType(iItem.ItemType);
    regions->SetAutoFillMethod(iItem.AutoFillMethod);
    if (!iItem.Filler.empty()) regions->SetFiller(fPlaylistItemCache->CreatePlaylistItem(iItem.Filler));
    AppendPlaylistItem(ioSelection, made);
  } else if (kind == "Dummy" || kind == "StartOfHour" || kind == "EndOfHour") {
    auto dummy = fInstance.GetFactory().CreateDummyPlaylistItem();
    dummy->SetTitle(iItem.ItemTitle);
    dummy->SetArtist(iItem.ItemArtist);
    dummy->SetItemType(iItem.ItemType);
    dummy->SetColor(iItem.ItemColor);
    dummy->SetDuration(iItem.Duration);
    // The marks for the start and end of an hour carry their slot as an attribute, such as
    // "2026-12-14T09:00:00". A plain dummy does not.
    if (kind != "Dummy") {
      TDateTimeParts p = DecodeDateTime(fCurrentSlot);
      char slot[32];
      std::snprintf(slot, sizeof slot, "%04d-%02d-%02dT%02d:%02d:%02d", p.Year, p.Month, p.Day, p.Hour, p.Minute,
                    p.Second);
      dummy->GetAttributes()->SetValue("$PLAYLISTSLOT", slot);
    }
    AppendPlaylistItem(ioSelection, dummy);
  } else if (kind == "MusicOneSong" || kind == "MusicBlock") {
    EnsureMusicTemplate();
    bool randomPosition = false, reset = false;
    int index = 0;
    if (kind == "MusicOneSong") {
      // The results come back in the order closer, opener, item, unlike those of PickFromFolder.
      // One song is a partial use of the block, so repeating modes may start over, and a block
      // with nothing left is an error here.
      PickFromMusicBlock(iItem.Block, true, randomPosition, reset, index, closer, opener, item, 0, false, true);
      AppendPick(ioSelection, opener, item, closer);
    } else {
      // Takes entries until the block is used up. As this is no partial use, the block does not
      // start over, and the loop comes to an end.
      while (
          PickFromMusicBlock(iItem.Block, false, randomPosition, reset, index, closer, opener, item, 0, false, false))
        AppendPick(ioSelection, opener, item, closer);
      ApplyTransitionRules(ioSelection, fCurrentMusicTemplate->TransitionRules);
    }
  } else if (kind == "Advertising") {
    // Without a source, or with no block for this slot, nothing is added.
    if (fOptions.GetAdBlock)
      if (IPlaylistPtr ads = fOptions.GetAdBlock(iItem.Block, fCurrentSlot))
        for (const auto& ad : GeneratorItems(ads)) AppendPlaylistItem(ioSelection, GeneratorCopy(ad));
  } else if (kind == "RandomFill") {
    for (int i = 0;; ++i) {
      // Checked before each pick, so the last item may run over: a target of 600 seconds filled
      // with items of 250 ends after three, at 750.
      if (ioSelection->GetEffectiveDuration() >= iDuration || ioSelection->GetEndTime() == -1) break;
      if (i == GeneratorFillLimit) {
        AppendPlaylistItem(ioSelection, CreateErrorItem("Fill limit reached, giving up"));
        break;
      }
      PickFromFolder(iItem.Folder, iItem.Recursive, iItem.ItemType, iItem.Attributes, {}, "", false, 0, 0, fCurrentSlot,
                     item, opener, closer);
      AppendPick(ioSelection, opener, item, closer);
    }
  } else if (kind == "MusicFill") {
    ExpandMusicFill(iItem, ioSelection, iDuration);
  } else {
    throw EMessage("Invalid template item type: " + kind);
  }
}

void TDBPlaylistGenerator::PostprocessSelection(const IPlaylistPtr& ioSelection,
                                                const TDBGeneratorTemplateItem& iItem) {
  // Applies the template item's settings to what it produced. The order counts: opener and closer
  // go in first so that they too are expanded, wrapped and timed, and wrapping comes before timing
  // so that the timing lands on the container. An empty selection gets no opener or closer.
  if (ioSelection->GetCount() == 0) return;
  // Both an empty text and "0" mean none.
  if (!iItem.Opener.empty() && iItem.Opener != "0")
    InsertPlaylistItem(ioSelection, 0, fPlaylistItemCache->CreatePlaylistItem(iItem.Opener));
  if (!iItem.Closer.empty() && iItem.Closer != "0")
    AppendPlaylistItem(ioSelection, fPlaylistItemCache->CreatePlaylistItem(iItem.Closer));
  if (iItem.Options.Contains(tioExpandLogVariables))
    for (const auto& placed : GeneratorItems(ioSelection)) {
      bool changed = false;
      placed->ExpandVariables(fCurrentSlot, changed);
      // Set only when a variable was really replaced.
      if (changed) placed->SetCustomized(true);
    }
  IPlaylistItemPtr filler;
  if (!iItem.RegionContainerFillerItem.empty()) {
    filler = CreateItemWithStatistics(iItem.RegionContainerFillerItem);
  } else if (!iItem.RegionContainerFillerFolder.empty()) {
    IPlaylistItemPtr opener, closer;
    // Only the item itself serves as filler; the opener and closer found with it are dropped.
    PickFromFolder(iItem.RegionContainerFillerFolder, false, pitUnknown, {}, {}, "", false, 0, 0, fCurrentSlot, filler,
                   opener, closer);
  }
  if (filler) {
    // Goes down through containers and regions, so nested region containers get the filler too.
    std::function<void(const IPlaylistPtr&)> fill = [&](const IPlaylistPtr& iList) {
      for (const auto& placed : GeneratorItems(iList)) {
        if (auto regions = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(placed)) {
          // A copy for each region container, so that they do not share one item.
          regions->SetFiller(GeneratorCopy(filler));
          // Fading in is kept if it was chosen; every other method is changed to fading out, so
          // that the filler is used.
          if (regions->GetAutoFillMethod() != afmFillerFadeIn) regions->SetAutoFillMethod(afmFillerFadeOut);
          placed->SetCustomized(true);
          // Counted in an int: a uint8_t never exceeds 255, and the loop would not end.
          for (int r = 1; r <= 255; ++r)
            if (regions->HasContent(static_cast<uint8_t>(r))) fill(regions->GetContent(static_cast<uint8_t>(r)));
        } else if (auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(placed)) {
          fill(container->GetPlaylist());
        }
      }
    };
    fill(ioSelection);
  }
  // Wraps the selection either always or from two items on. Opener and closer count, so one song
  // with an opener is wrapped as well.
  if (iItem.Options.Contains(tioContainerAlways) ||
      (iItem.Options.Contains(tioContainerIfMany) && ioSelection->GetCount() >= 2)) {
    // The selection is copied out on its own before the container's list is
    // filled: filling it while reading the selection would take the two
    // locks in the order opposite to the time calculation of the selection,
    // which reads the container under the selection's lock.
    std::vector<std::pair<IPlaylistItemPtr, IInterfacePtr>> parts;
    {
      // The read lock must end with this block, before the container is filled. Metadata is cloned
      // along with the items so that it survives the move.
      TReadScope read(*ioSelection);
      for (int i = 0; i < ioSelection->GetCount(); ++i)
        parts.emplace_back(GeneratorCopy(ioSelection->GetItem(i)),
                           std::dynamic_pointer_cast<ISerializable>(ioSelection->GetMetadata(i))->Clone());
    }
    IContainerPlaylistItemPtr container = fInstance.GetFactory().CreateContainerPlaylistItem();
    container->SetTitle("Container");
    {
      IPlaylistPtr inner = container->GetPlaylist();
      TUpdateScope update(*inner);
      for (const auto& [item, metadata] : parts) inner->AddWithMetadata(item, metadata);
      update.End();
    }
    ioSelection->Clear();
    // Plain Add, because the content was counted when it was selected.
    ioSelection->Add(container);
  }
  const bool reset = iItem.Options.Contains(tioResetTiming);
  switch (iItem.Timing) {
    case timHard:
    case timSoft: {
      // A set time belongs to the first item; the rest simply follows it.
      auto first = ioSelection->GetItem(0);
      first->SetTiming(iItem.Timing);
      // The template's time is counted from the start of the slot: 00:30 in the 14:00 hour becomes
      // 14:30. Only the time of day is kept.
      first->SetFixTime(GeneratorFrac(iItem.FixTime + fCurrentSlot));
      if (iItem.FixTimeFrame > 0) {
        first->SetFixTimeFrame(iItem.FixTimeFrame);
        first->SetCustomized(true);
      }
      // GenerateHour looks the item up in this set at the end and takes the timing back.
      if (reset) fResetTiming.insert(first.get());
      break;
    }
    case timBacktimed:
    case timFixed:
    case timExcluded:
      // These timings describe how an item behaves, not when it starts, so the whole selection
      // gets them.
      for (const auto& placed : GeneratorItems(ioSelection)) {
        placed->SetTiming(iItem.Timing);
        if (reset) fResetTiming.insert(placed.get());
      }
      break;
    case timNormal:
      break;
  }
  if (iItem.Options.Contains(tioPreventFloat))
    for (const auto& placed : GeneratorItems(ioSelection)) {
      auto options = placed->GetOptions();
      options.Include(pioPreventFloat);
      placed->SetOptions(options);
      placed->SetCustomized(true);
    }
}

// ------------------------------------------------------------ sub-playlists

IPlaylistPtr TDBPlaylistGenerator::GetSubPlaylist(const TDBGeneratorTemplateItem& iItem) {
  // Template items that agree in these four settings share one list for the hour, and what one of
  // them takes out is gone for the others. An empty station and the own station's name make
  // different keys.
  const std::string key = StringToMD5Hex(iItem.Station + "###" + std::to_string(iItem.SubPlaylist) + "###" +
                                         std::to_string(iItem.HourOffset) + "###" + iItem.RegionMapping);
  // With Reset the list is read anew and replaces the cached one, so items taken out before are
  // available again.
  if (!iItem.Reset)
    if (auto it = fSubPlaylistCache.find(key); it != fSubPlaylistCache.end()) return it->second;
  const std::string station = iItem.Station.empty() ? fStation : iItem.Station;
  const double offset = iItem.HourOffset / 24.0;
  TDBPlaylistVersionInfo version;
  IPlaylistPtr playlist = fDBAccess->GetPlaylist(fCurrentSlot + offset, station, iItem.SubPlaylist, version);
  TUpdateScope update(*playlist);
  if (iItem.HourOffset != 0)
    for (const auto& placed : GeneratorItems(playlist)) {
      // Times of the other hour are moved into this one.
      if (placed->GetTiming() == timHard || placed->GetTiming() == timSoft)
        placed->SetFixTime(GeneratorFrac(placed->GetFixTime() - offset));
      // The advertising slot is a full date-time, so it is shifted without cutting off the day.
      if (auto ad = std::dynamic_pointer_cast<IAdContainer>(placed)) ad->SetAdSlot(ad->GetAdSlot() - offset);
    }
  if (!iItem.RegionMapping.empty()) MapRegions(playlist, iItem.RegionMapping);
  update.End();
  fSubPlaylistCache[key] = playlist;
  return playlist;
}

// Rebuilds the region containers of a list by a mapping from target region to source region. If
// region 0 has a source, the item becomes a plain container with that region's content; otherwise
// a new region container is made with the contents rearranged. Advertising containers keep their
// kind and their advertising data.
void TDBPlaylistGenerator::MapRegions(const IPlaylistPtr& ioPlaylist, const std::string& iMapping) {
  const TRegionMappingArray map = ParseRegionMapping(iMapping);
  IFactory& factory = fInstance.GetFactory();
  for (int i = 0; i < ioPlaylist->GetCount(); ++i) {
    auto regions = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(ioPlaylist->GetItem(i));
    if (!regions) continue;
    auto adRegions = std::dynamic_pointer_cast<IAdRegionContainerPlaylistItem>(regions);
    auto copyOf = [&](uint8_t iRegion) {
      // Copied, because one source region may go to several targets. Source 0 or a region without
      // content gives an empty list.
      IPlaylistPtr copy = NewPlaylist();
      if (iRegion > 0 && regions->HasContent(iRegion))
        for (const auto& placed : GeneratorItems(regions->GetContent(iRegion))) copy->Add(GeneratorCopy(placed));
      return copy;
    };
    // May be called only for advertising containers, since it reads adRegions without a check.
    // Both callers test that first.
    auto takeAdFields = [&](IAdContainer& ioTarget) {
      ioTarget.SetAdDatabase(adRegions->GetAdDatabase());
      ioTarget.SetAdStation(adRegions->GetAdStation());
      ioTarget.SetAdSlot(adRegions->GetAdSlot());
      ioTarget.SetAdBlock(adRegions->GetAdBlock());
    };
    IPlaylistItemPtr replacement;
    if (map[0] != 0) {
      IPlaylistItemPtr plain =
          adRegions ? factory.CreateAdContainerPlaylistItem() : factory.CreateContainerPlaylistItem();
      auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(plain);
      if (!container) throw EIntfCastError("Interface not supported: IContainerPlaylistItem");
      for (const auto& placed : GeneratorItems(copyOf(map[0]))) container->GetPlaylist()->Add(placed);
      if (auto ad = std::dynamic_pointer_cast<IAdContainerPlaylistItem>(plain); ad && adRegions) {
        takeAdFields(*ad);
        ad->SetRegionMapping(iMapping);
      }
      replacement = plain;
    } else {
      IPlaylistItemPtr made =
          adRegions ? factory.CreateAdRegionContainerPlaylistItem() : factory.CreateRegionContainerPlaylistItem();
      auto target = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(made);
      if (!target) throw EIntfCastError("Interface not supported: IRegionContainerPlaylistItem");
      // Targets the mapping leaves at 0 stay empty.
      for (int r = 1; r <= 255; ++r)
        if (map[r] != 0)
          for (const auto& placed : GeneratorItems(copyOf(map[r])))
            target->GetContent(static_cast<uint8_t>(r))->Add(placed);
      if (auto ad = std::dynamic_pointer_cast<IAdRegionContainerPlaylistItem>(made); ad && adRegions) {
        takeAdFields(*ad);
        ad->SetRegionMapping(iMapping);
      }
      replacement = made;
    }
    replacement->SetArtist(regions->GetArtist());
    replacement->SetTitle(regions->GetTitle());
    replacement->SetItemType(regions->GetItemType());
    replacement->SetOptions(regions->GetOptions());
    if (auto attributes = regions->GetAttributes()) replacement->GetAttributes()->Assign(attributes);
    // Out and in at the same index, so the count and the loop's position stay right.
    ioPlaylist->Delete(i);
    ioPlaylist->Insert(i, replacement);
  }
}

// ------------------------------------------------------------ music templates

void TDBPlaylistGenerator::EnsureMusicTemplate() {
  // Does its work at the first music item of an hour. From then on the marks of used entries are
  // shared by all music items of the hour, so a second item with the same block continues where
  // the first one stopped.
  if (fCurrentMusicTemplate) return;
  if (fCurrentMusicTemplateID.empty()) throw EMessage("No music template was specified");
  fCurrentMusicTemplate = &LoadMusicTemplate(fCurrentMusicTemplateID);
  // Imported lists belong to the previous hour and are dropped. The import managers are kept per
  // music template.
  fImportedPlaylists.clear();
  for (int b = 0; b < DBMusicBlockCount; ++b) {
    fCurrentMusicTemplateBlocks[b].Block = &fCurrentMusicTemplate->Blocks[b];
    fCurrentMusicTemplateBlocks[b].ResetUsedItems();
  }
}

// Takes the next entry from a block of the current music template, which EnsureMusicTemplate must
// have set. False means the block has nothing left, unless iRaiseIfEmpty asks for an exception.
// True can still come with an error item, when the pick itself failed. iPartial tells that the
// block is used piece by piece, which allows it to start over.
bool TDBPlaylistGenerator::PickFromMusicBlock(int iBlock, bool iPartial, bool& oRandomPosition, bool& oReset,
                                              int& oIndex, IPlaylistItemPtr& oCloser, IPlaylistItemPtr& oOpener,
                                              IPlaylistItemPtr& oItem, double iMaxDuration, bool iRandomOrder,
                                              bool iRaiseIfEmpty) {
  oRandomPosition = oReset = false;
  oIndex = 0;
  oCloser = oOpener = oItem = nullptr;
  if (iBlock < 1 || iBlock > DBMusicBlockCount) throw EMessage("Invalid block number: " + std::to_string(iBlock));
  TMusicBlockInfo& info = fCurrentMusicTemplateBlocks[iBlock - 1];
  const TDBMusicBlock& block = *info.Block;
  auto noItemsLeft = [&] {
    return EMessage("Music template \"" + fCurrentMusicTemplate->Name + "\", block " + std::to_string(iBlock) +
                    ", has no items left.");
  };
  // Blocks with another source try their imported list first. It is fetched once per hour and
  // block and then consumed from the front.
  if (block.Source != msInternal) {
    try {
      IPlaylistPtr& imported = fImportedPlaylists[iBlock];
      if (!imported) {
        auto& manager = fImportManagerCache[fCurrentMusicTemplateID];
        if (!manager) {
          auto settings = CreateInstanceObject<TPlaylistImportSettings>(fInstance);
          if (fCurrentMusicTemplate->ImportSettings) settings->Load(fCurrentMusicTemplate->ImportSettings);
          manager = std::make_unique<TPlaylistImportManager>(fInstance, settings,
                                                             std::dynamic_pointer_cast<IItemLookup>(fDBAccess));
        }
        imported = manager->GetPlaylist(fCurrentSlot, iBlock, 0);
      }
      if (imported->GetCount() > 0) {
        oItem = imported->GetItem(0);
        imported->Delete(0);
        // Imported items have no entry in the block, and -1 says so. ExpandMusicFill then puts
        // them in the order in which they come.
        oIndex = -1;
        return true;
      }
      // This exception lands in the handler below: a purely external block passes it on, the other
      // kind goes on with its internal entries.
      if (iRaiseIfEmpty) throw noItemsLeft();
      return false;
    } catch (const std::exception& e) {
      if (block.Source == msExternal) throw;
      Log(e.what());
      Log("Fallback to internal scheduling");
    }
  }
  // A whole block is played in its order, which a random block does not have.
  if (!iPartial && block.Mode == mbmRandom)
    throw EMessage("Mode \"Random\" and \"Music block\" are not compatible. Use \"Fill with music\" instead.");
  // These modes begin a new round when all entries are used. The caller learns of it through
  // oReset, because positions from the finished round no longer apply.
  if (iPartial && info.IsUsedUp() && !block.Entries.empty() &&
      (block.Mode == mbmRandom || block.Mode == mbmExactRepeat || block.Mode == mbmOrderRandomRepeat)) {
    oReset = true;
    info.ResetUsedItems();
  }
  if (info.IsUsedUp()) {
    if (iRaiseIfEmpty) throw noItemsLeft();
    return false;
  }
  int index;
  switch (block.Mode) {
    case mbmRandom:
      index = info.GetRandomUnused(fRandom);
      oRandomPosition = true;
      break;
    case mbmOrderRandom:
    case mbmOrderRandomRepeat:
      // In a fill the entries are drawn at random, but ExpandMusicFill sorts them by index, so the
      // block's order holds for those that were drawn. Elsewhere they come one after the other.
      index = iRandomOrder ? info.GetRandomUnused(fRandom) : info.GetNextUnused();
      break;
    default:
      index = info.GetNextUnused();
  }
  oIndex = index;
  const TDBMusicBlockEntry& entry = block.Entries[index];
  // The time left limits the pick only if the entry must not overrun; 0 means no limit.
  double maxDuration = entry.NoOverrun ? iMaxDuration : 0;
  bool picked;
  if (entry.Mode == imSpecificItem) {
    picked = fPlaylistItemCache->CreatePlaylistItemEx(entry.Item, oItem);
  } else {
    Log("Pick item from folder " + FolderName(entry.Folder));
    picked = PickFromFolder(entry.Folder, entry.Recursive, entry.ItemType, entry.Attributes, entry.SoftAttributeFilters,
                            "", false, 0, maxDuration, fCurrentSlot, oItem, oOpener, oCloser);
  }
  // The entry's own opener and closer take the place of the folder's. An error item gets neither.
  if (picked) {
    if (!entry.Opener.empty()) oOpener = fPlaylistItemCache->CreatePlaylistItem(entry.Opener);
    if (!entry.Closer.empty()) oCloser = fPlaylistItemCache->CreatePlaylistItem(entry.Closer);
  }
  // Marked even when the pick failed, so that a bad entry is passed and does not come again at
  // once.
  info.UsedItems[index] = true;
  return true;
}

// Fills a gap with music from a block while keeping the block's order. Each pick occupies three
// places, opener, item and closer, so the k-th pick of a round starts at base + 3 * k. The
// positions list holds the entry indexes of this round in playlist order.
void TDBPlaylistGenerator::ExpandMusicFill(const TDBGeneratorTemplateItem& iItem, const IPlaylistPtr& ioSelection,
                                           double iDuration) {
  EnsureMusicTemplate();
  std::vector<int> positions;
  int base = 0, count = 0;
  std::vector<IPlaylistItemPtr> autoRemove;
  while (ioSelection->GetEffectiveDuration() < iDuration && ioSelection->GetEndTime() != -1) {
    bool randomPosition = false, reset = false;
    int index = 0;
    IPlaylistItemPtr item, opener, closer;
    if (!PickFromMusicBlock(iItem.Block, true, randomPosition, reset, index, closer, opener, item,
                            iDuration - ioSelection->GetEffectiveDuration(), true, false))
      break;
    // A new round begins behind everything placed so far, and its order is built up from nothing.
    if (reset) {
      base = ioSelection->GetCount();
      positions.clear();
    }
    int k;
    if (randomPosition) {
      k = fRandom.Uniform(static_cast<int>(positions.size()) + 1);
    } else {
      // Finds the first pick with a larger entry index and goes in front of it. With positions 0
      // and 3, entry 2 gets k = 1 and is inserted between them. Imported picks all have -1, so
      // each goes to the end.
      k = static_cast<int>(std::find_if(positions.begin(), positions.end(), [&](int p) { return p > index; }) -
                           positions.begin());
    }
    positions.insert(positions.begin() + k, index);
    // Placeholders keep every pick three places wide until the fill is done.
    // A placeholder is no pick: it must not count for the separation rules.
    auto place = [&](int iIndex, IPlaylistItemPtr& ioItem) {
      if (ioItem) return InsertPlaylistItem(ioSelection, iIndex, ioItem);
      ioItem = fInstance.GetFactory().CreateDummyPlaylistItem();
      autoRemove.push_back(ioItem);
      ioSelection->Insert(iIndex, ioItem);
    };
    place(base + 3 * k, opener);
    // The opener or its placeholder is already in at this point, so the item's place is one
    // further on.
    InsertPlaylistItem(ioSelection, base + 3 * k + 1, item);
    place(base + 3 * k + 2, closer);
    if (++count == GeneratorFillLimit) {
      AppendPlaylistItem(ioSelection, CreateErrorItem("Fill limit reached, giving up"));
      break;
    }
  }
  // Has to come before the transition rules, since a placeholder between two songs would be no
  // music and could break the run.
  for (const auto& placeholder : autoRemove) ioSelection->Remove(placeholder);
  ApplyTransitionRules(ioSelection, fCurrentMusicTemplate->TransitionRules);
}

// ------------------------------------------------------------ transitions

void TDBPlaylistGenerator::ApplyTransitionRules(const IPlaylistPtr& ioPlaylist, const TDBGeneratorTransitionRules& iRules) {
  // Puts transitions between songs. It counts the songs in a row, and before each further song it
  // applies the first rule that fits and yields an item. With a count of 3, a transition goes in
  // before the 4th song, then before the 7th.
  int songs = 0;
  IPlaylistItemPtr previous;
  for (int i = 0; i < ioPlaylist->GetCount(); ++i) {
    IPlaylistItemPtr item = ioPlaylist->GetItem(i);
    if (item->GetItemType() != pitMusic) {
      // Speech, jingles and the like end the run of songs. An error item does not, since it only
      // stands where something failed.
      if (!GeneratorIsError(item)) songs = 0, previous = nullptr;
      continue;
    }
    bool inserted = false;
    if (songs > 0)
      for (const auto& rule : iRules) {
        if (songs < rule.MusicItemCount || rule.Folder.empty()) continue;
        // The song at hand counts as the first one ahead. A minimum of 2 therefore asks for this
        // song and another directly behind it, so that no transition is placed just before the
        // music ends.
        if (rule.MinAheadCount > 0) {
          int ahead = 0;
          for (int k = i; k < ioPlaylist->GetCount() && ahead < rule.MinAheadCount; ++k, ++ahead)
            if (ioPlaylist->GetItem(k)->GetItemType() != pitMusic) break;
          if (ahead < rule.MinAheadCount) continue;
        }
        // A condition without a name holds for each song. With a name but no value the attribute
        // must not be empty; with both it must be equal.
        auto attributeFails = [](const IPlaylistItemPtr& iSong, const std::string& iName, const std::string& iValue) {
          if (iName.empty()) return false;
          std::string v = GeneratorAttribute(iSong, iName);
          return iValue.empty() ? v.empty() : v != iValue;
        };
        if (attributeFails(previous, rule.Item1AttributeName, rule.Item1AttributeValue) ||
            attributeFails(item, rule.Item2AttributeName, rule.Item2AttributeValue))
          continue;
        // The transition takes its timing from its neighbours. Excluded on either side wins; then
        // a song with a set time or a backtimed one makes the transition backtimed; then fixed on
        // either side counts. An excluded song before a hard-timed one therefore gives an excluded
        // transition.
        TTiming p = previous ? previous->GetTiming() : timNormal, c = item->GetTiming();
        TTiming timing = timNormal;
        if (p == timExcluded || c == timExcluded)
          timing = timExcluded;
        else if (c == timHard || c == timSoft || c == timBacktimed)
          timing = timBacktimed;
        else if (p == timFixed || c == timFixed)
          timing = timFixed;
        Log("Pick item from folder " + FolderName(rule.Folder));
        IPlaylistItemPtr transition, opener, closer;
        // With MatchArtist the transition must carry the artist of the song that follows. If the
        // pick fails, its error item is dropped and the next rule gets its turn.
        if (!PickFromFolder(rule.Folder, rule.Recursive, pitUnknown, {}, {}, item->GetArtist(), rule.MatchArtist, 0, 0,
                            fCurrentSlot, transition, opener, closer))
          continue;
        for (const auto& part : {opener, transition, closer}) {
          if (!part) continue;
          IPlaylistItemPtr copy = GeneratorCopy(part);
          copy->SetTiming(timing);
          // The index moves along with each insertion and ends on the song again. With i = 4 and
          // two parts, they go to 4 and 5 and the song stands at 6, so the loop does not visit the
          // new items.
          InsertPlaylistItem(ioPlaylist, i++, copy);
        }
        inserted = true;
        break;
      }
    // The song after a transition is the first of a new run.
    songs = inserted ? 1 : songs + 1;
    previous = item;
  }
}

}  // namespace skarvel
