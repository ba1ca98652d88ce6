/*
 * Playlist importers turn text log lines into database items. For most formats the shared
 * ParseLine does the work: it asks the subclass's Format for a pattern and group numbers, drops
 * lines outside the wanted hour or block, looks the ID up and adds the item to the result. Two
 * comma text formats replace ParseLine but still use FixFirstOfHour, which compares each line with
 * the last hour and block kept in the importer, so lines must arrive in file order. The commercial
 * log reads its file itself and takes hours and blocks from the settings, as its lines carry no
 * time.
 */
#include "modules/PlaylistImportPro/IDLogImporters.h"

#include "Classes/core/Exceptions.h"
#include "Classes/core/SimpleThread.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/text/Tools.h"
#include "DB/Library/DBLibrary.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

namespace {

// A group number of 0 or below means the format has no such group and gives 0, as does text that
// is no integer. Callers therefore can't tell a missing minute from minute 0 and must test the
// group number itself.
int GroupNumber(const TRegExValues& iMatch, int iGroup) {
  int32_t value = 0;
  return iGroup > 0 && TryStrToInt32(iMatch.GetString(iGroup), value) ? value : 0;
}

}  // namespace

// Acts when the hour differs from the last one seen, or with iByMinute when the hour or the minute
// does. Items at 13:30, 13:30 and 13:45 get a fixed time on the first and third by minute, but on
// the first alone by hour, if the line before them was in hour 12.
void TBaseIDLogPlaylistImporter::FixFirstOfHour(const IPlaylistItemPtr& iItem, int iHour, int iMinute, bool iByMinute,
                                                int iWantedHour) {
  // Same hour (and minute) as the line before: the item just follows on and keeps its timing.
  if (iHour == fLastHour && (!iByMinute || iMinute == fLastBlock)) return;
  if (iWantedHour == -1) {
    iItem->SetTiming(timHard);
    // The fixed time is a fraction of a day: 13:30 by minute is 13/24 + 30/1440 = 0.5625, while by
    // hour the minute is left out and 13/24 remains.
    iItem->SetFixTime(iHour / 24.0 + (iByMinute ? iMinute / 1440.0 : 0));
    iItem->SetCustomized(true);
  }
  // Remembered even when an hour filter kept the item from being fixed, so the state follows the
  // lines and not the timing.
  fLastHour = iHour;
  if (iByMinute) fLastBlock = iMinute;
}

void TBaseIDLogPlaylistImporter::ParseLine(int, const std::string& iLine, const IPlaylistPtr& iResult,
                                           int iWantedHour, int iWantedBlock, const IProgressIndicatorPtr&) {
  if (IsHeader(iLine)) return;
  const TIDLogLineFormat& format = Format();
  TRegExValues m;
  // The format decides what a line without a match means: skipped quietly where a log mixes in
  // other text, otherwise one of two exceptions that leave the handling to the caller.
  if (!TryRegExMatch(iLine, format.Pattern, m)) {
    if (format.Mismatch == TIDLogLineFormat::mmIgnore) return;
    if (format.Mismatch == TIDLogLineFormat::mmUnableToParse) throw Exception("Unable to parse line");
    throw EInvalidLine("");
  }
  const int hour = GroupNumber(m, format.HourGroup);
  const int minute = GroupNumber(m, format.MinuteGroup);
  // Filtering comes before the lookup, so lines of other hours cost no database query. A wanted
  // value of -1 lets all pass.
  if (iWantedHour != -1 && hour != iWantedHour) return;
  // The block is the minute as written in the log. Formats without a minute group ignore the
  // filter, because their minute reads as 0 and would match block 0 alone.
  if (iWantedBlock != -1 && format.MinuteGroup > 0 && minute != iWantedBlock) return;
  std::string id = m.GetString(format.IDGroup);
  // Trimming comes before the prefix is put in front, so a blank that ends the prefix survives:
  // "1234   " with "CB " becomes "CB 1234".
  if (format.TrimID) id = Trim(id);
  IPlaylistItemPtr item = LookupItem(format.IDPrefix + id, Kind());
  if (FixesHours()) FixFirstOfHour(item, hour, minute, false, iWantedHour);
  iResult->Add(item);
}

// The formats, one line each.
const TIDLogLineFormat& TPowergoldPlaylistImporter::Format() {
  // A function static is built once and lives to the end of the program, so the returned reference
  // stays valid. The same holds for the other formats.
  static const TIDLogLineFormat f{R"((\d\d):\d\d:\d\d\s+(\d+))", 1, -1, 2, false, "", TIDLogLineFormat::mmInvalidLine};
  return f;
}
bool TPowergoldPlaylistImporter::FixesHours() { return true; }
const TIDLogLineFormat& TMusicGenPlaylistImporter::Format() {
  // The ID comes before the time here, so the hour is group 2: "4711 13:00:00" gives ID 4711 and
  // hour 13. Groups 3 and 4 are just the separators.
  static const TIDLogLineFormat f{R"(^(\d+)\s+(\d\d)(:|\s)\d\d(:|\s)\d\d\s*)", 2, -1, 1, false, "",
                                  TIDLogLineFormat::mmInvalidLine};
  return f;
}
bool TMusicGenPlaylistImporter::FixesHours() { return true; }
const TIDLogLineFormat& TAASPlaylistImporter::Format() {
  // Fixed columns: ten characters of ID, then the time from character 45 on (10 + 1 + 30 + 2 + 1
  // precede it). The ID is padded to its width and so needs trimming.
  static const TIDLogLineFormat f{R"(^(.{10})\s.{30}\d\d\s(\d\d):(\d\d):(\d\d))", 2, 3, 1, true, "",
                                  TIDLogLineFormat::mmIgnore};
  return f;
}
bool TAASPlaylistImporter::FixesHours() { return false; }
const TIDLogLineFormat& TEPowerPlaylistImporter::Format() {
  static const TIDLogLineFormat f{R"(^\d\d/\d\d/\d\d (\d\d):(\d\d):\d\d (.{8}))", 1, 2, 3, true, "",
                                  TIDLogLineFormat::mmIgnore};
  return f;
}
bool TEPowerPlaylistImporter::FixesHours() { return false; }
const TIDLogLineFormat& TTalpaOMSPlaylistImporter::Format() {
  // Also in fixed columns, with seven characters of ID and the hour from character 72 on. The
  // digits required after the time keep out lines that merely look alike up to there.
  static const TIDLogLineFormat f{R"(^(.{7})\s.{60}\d\d\s(\d\d):(\d\d):(\d\d)\s\d+)", 2, 3, 1, true, "CB ",
                                  TIDLogLineFormat::mmIgnore};
  return f;
}
bool TTalpaOMSPlaylistImporter::FixesHours() { return false; }

const TIDLogLineFormat& TBaseRadiohostCSCPlaylistImporter::Format() {
  // Hour and minute stand together: "1330 12 4711" gives 13, 30 and ID 4711. The ID takes the rest
  // of the line untrimmed, so inner and trailing blanks count.
  static const TIDLogLineFormat f{R"(^(\d\d)(\d\d)\s+\d+\s+(.*)$)", 1, 2, 3, false, "",
                                  TIDLogLineFormat::mmUnableToParse};
  return f;
}
bool TBaseRadiohostCSCPlaylistImporter::IsHeader(const std::string&) { return false; }
const TIDLogLineFormat& TBaseNaturalLogPlaylistImporter::Format() {
  // The ID needs its full 20 characters, so a line under 29 characters doesn't match and raises
  // the parse error.
  static const TIDLogLineFormat f{R"(^(\d\d):(\d\d):\d\d\s(.{20}))", 1, 2, 3, true, "",
                                  TIDLogLineFormat::mmUnableToParse};
  return f;
}
bool TBaseNaturalLogPlaylistImporter::IsHeader(const std::string&) { return false; }
const TIDLogLineFormat& TBaseDutchDaletPlaylistImporter::Format() {
  static const TIDLogLineFormat f{R"(^(\d\d):(\d\d):\d\d\s\s(.{15}))", 1, 2, 3, true, "",
                                  TIDLogLineFormat::mmUnableToParse};
  return f;
}
bool TBaseDutchDaletPlaylistImporter::IsHeader(const std::string&) { return false; }
const TIDLogLineFormat& TBaseTLFPlaylistImporter::Format() {
  // The greedy middle part may itself contain tabs. The two single-character fields before the ID
  // are what anchor the match.
  static const TIDLogLineFormat f{R"(^(\d\d):(\d\d):\d\d\t\d\d:\d\d\t.*\t\S\t\S\t(\S+))", 1, 2, 3, true, "",
                                  TIDLogLineFormat::mmUnableToParse};
  return f;
}
// The column title line has no time and would otherwise end in the parse error.
bool TBaseTLFPlaylistImporter::IsHeader(const std::string& iLine) { return iLine.starts_with("Starttime"); }

// ---------------------------------------------------------------- comma text

const TIDLogLineFormat& TMusicMasterPlaylistImporter::Format() {
  static const TIDLogLineFormat f{R"(^(\d\d):\d\d)", 1, -1, 0, false, "", TIDLogLineFormat::mmInvalidLine};
  return f;
}

void TMusicMasterPlaylistImporter::ParseLine(int, const std::string& iLine, const IPlaylistPtr& iResult,
                                             int iWantedHour, int, const IProgressIndicatorPtr&) {
  const std::vector<std::string> f = SplitLooseDelimitedText(iLine, ',');
  TRegExValues m;
  // The size test must come first, as f[0] and f[1] are read without further checks.
  if (f.size() < 2 || !TryRegExMatch(f[0], Format().Pattern, m)) throw EInvalidLine("");
  const int hour = GroupNumber(m, 1);
  if (iWantedHour != -1 && hour != iWantedHour) return;
  IPlaylistItemPtr item = LookupItem(f[1], lkAnyID);
  // Called directly, without asking FixesHours. The minute is passed as 0 because it isn't used
  // when fixing by hour.
  FixFirstOfHour(item, hour, 0, false, iWantedHour);
  iResult->Add(item);
}

const TIDLogLineFormat& TUkimediaPlaylistImporter::Format() {
  static const TIDLogLineFormat f{R"(^(\d\d):(\d\d)$)", 1, 2, 0, false, "", TIDLogLineFormat::mmInvalidLine};
  return f;
}

void TUkimediaPlaylistImporter::ParseLine(int, const std::string& iLine, const IPlaylistPtr& iResult, int iWantedHour,
                                          int iWantedBlock, const IProgressIndicatorPtr&) {
  const std::vector<std::string> f = SplitLooseDelimitedText(iLine, ',');
  TRegExValues m;
  // The pattern is tied to both ends of the first field, so "13:30" passes and "13:30:00" is
  // refused. The ID is in the third field, but a line must have at least six.
  if (f.size() < 6 || !TryRegExMatch(f[0], Format().Pattern, m)) throw EInvalidLine("");
  const int hour = GroupNumber(m, 1), minute = GroupNumber(m, 2);
  if (iWantedHour != -1 && hour != iWantedHour) return;
  if (iWantedBlock != -1 && minute != iWantedBlock) return;
  IPlaylistItemPtr item = LookupItem(f[2], lkAnyID);
  // By minute, so each new start time in the log opens with a hard fixed item, not just each full
  // hour.
  FixFirstOfHour(item, hour, minute, true, iWantedHour);
  iResult->Add(item);
}

// ---------------------------------------------------------------- commercial log

IPlaylistPtr TCarmenCommercialPlaylistImporter::DoLoadPlaylist(const std::string& iFilename,
                                                               const IProgressIndicatorPtr& iProgressIndicator) {
  // Unfiltered, so breaks without an hour and block in the settings are loaded too.
  return Load(iFilename, false, -1, -1, iProgressIndicator);
}

IPlaylistPtr TCarmenCommercialPlaylistImporter::DoLoadPlaylistPart(const std::string& iFilename, int iHour,
                                                                   int iBlock,
                                                                   const IProgressIndicatorPtr& iProgressIndicator) {
  // Filtered even if hour and block are both -1: then all breaks with a valid setting load and the
  // others are left out.
  return Load(iFilename, true, iHour, iBlock, iProgressIndicator);
}

IPlaylistPtr TCarmenCommercialPlaylistImporter::Load(const std::string& iFilename, bool iFiltered, int iHour,
                                                     int iBlock, const IProgressIndicatorPtr& iProgressIndicator) {
  // Checked before the file is read, since every ID below goes through the lookup.
  if (!fItemLookup) throw EMessage("This import filter needs a working database connection.");
  const std::vector<std::string> lines = ReadTextFileLines(iFilename, teDetect);
  // A local copy, because EnsureProgressIndicator may need to put an indicator into it and the
  // parameter is const.
  IProgressIndicatorPtr indicator = iProgressIndicator;
  EnsureProgressIndicator(indicator);
  ISimpleProgressIndicatorAccessPtr progress =
      indicator->StartSimpleProgress(static_cast<int64_t>(lines.size()), rmNumber);
  IConfigurationPtr config = Instance().GetConfig();
  IPlaylistPtr result = Instance().GetFactory().CreatePlaylist();
  TUpdateScope update(*result);
  for (const std::string& line : lines) {
    // Told to end: no error item for each line left (see the line importers).
    if (TSimpleThread* thread = TSimpleThread::Current(); thread && thread->Terminated())
      throw Exception("Reading " + iFilename + " was stopped");
    // Without an equals sign, find gives npos: the whole line is then the name, the value is empty
    // and an empty block is appended.
    const size_t equals = line.find('=');
    const std::string name = line.substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
    progress->SetCurrentItem(name);
    progress->StepIt();
    if (iFiltered) {
      TRegExValues m;
      // The setting named after the break holds its place as "hour-block": "13-2" means hour 13,
      // block 2. With no configuration the slot is empty, doesn't match, and the break is skipped.
      const std::string slot = config ? config->ReadString("Skarvel", "CarmenCommercialImport", name, "") : "";
      if (!TryRegExMatch(slot, R"(^(\d+)-(\d+)$)", m)) continue;
      if (iHour != -1 && GroupNumber(m, 1) != iHour) continue;
      if (iBlock != -1 && GroupNumber(m, 2) != iBlock) continue;
    }
    IPlaylistPtr block = Instance().GetFactory().CreatePlaylist();
    // Empty entries and the ID "0" add nothing, so "Break=101;0;205" gives a block of two items.
    for (const std::string& id : SplitLooseDelimitedText(value, ';'))
      if (!id.empty() && id != "0") block->Add(LookupItem(id, lkAnyID));
    result->Append(block, true);
  }
  update.End();
  return result;
}

}  // namespace skarvel
