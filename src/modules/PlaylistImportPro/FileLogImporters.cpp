/*
 * Turns the text logs of outside schedulers into playlist items. In the line-based importers
 * ParseLine takes one log line, drops it when it does not fit the format or the filter applied
 * there, and otherwise creates an item from the audio file name, fills in its details and adds it
 * to iResult. Formats that spread an entry over several lines keep the pending time or title in
 * members, so lines have to arrive in file order. TEDTPlaylistImporter walks through the whole
 * file itself, since a line there can also change the item before the current one.
 */
#include "modules/PlaylistImportPro/FileLogImporters.h"

#include <filesystem>

#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/PathTools.h"
#include "Classes/text/Tools.h"
#include "Classes/text/Utf8.h"
#include "Playlist/EnvelopeInterface.h"
#include "Playlist/PlaylistInterfaces.h"
#include "modules/PlaylistImportPro/SimpleImporters.h"

namespace skarvel {

namespace {

// Reads a regex group as a number; text that TryStrToInt32 refuses counts as 0, so callers get no
// sign of a failed conversion.
int Number(const TRegExValues& iMatch, int iGroup) {
  int32_t value = 0;
  return TryStrToInt32(iMatch.GetString(iGroup), value) ? value : 0;
}

// Times of the DynaMix logs encode like the platform's time of day: out of range raises.
void CheckTimeParts(int iHour, int iMinute, int iSecond) {
  // Both ends of each range are allowed: 23:59:59 passes, while hour 24 or second 60 raises.
  // Lengths are checked here too, with 0 as the hour.
  if (iHour < 0 || iHour > 23 || iMinute < 0 || iMinute > 59 || iSecond < 0 || iSecond > 59)
    throw EConvertError("Invalid argument to time encode");
}

// A wanted value of -1 means "no filter". What a block number is depends on the caller: wanted 14
// and -1 takes everything in hour 14, whatever its block.
bool PassesFilters(int iWantedHour, int iWantedBlock, int iHour, int iBlock) {
  return (iWantedHour == -1 || iWantedHour == iHour) && (iWantedBlock == -1 || iWantedBlock == iBlock);
}

// The folder of a file, with a trailing delimiter.
std::string FolderOf(const std::string& iFilename) {
  return IncludeTrailingPathDelimiter(std::filesystem::path(iFilename).parent_path().string());
}

}  // namespace

std::string CleanImportFilename(const std::string& iText) {
  // These letters are replaced before the loop below, which would otherwise turn them into "_"
  // like other non-ASCII characters.
  static const std::pair<const char*, const char*> cAccents[] = {{"ä", "a"}, {"ö", "o"}, {"å", "a"},
                                                                 {"Ä", "A"}, {"Ö", "O"}, {"Å", "A"},
                                                                 {"é", "e"}, {"É", "E"}, {"è", "e"}};
  std::string text = iText;
  for (const auto& [from, to] : cAccents) text = ReplaceAll(text, from, to);
  std::string result;
  // The loop has no step of its own: NextCodePoint moves i on. Going by code point gives one "_"
  // per character, not per byte, so "Café No.1" becomes "Cafe_No_1".
  for (size_t i = 0; i < text.size();) {
    const char32_t c = NextCodePoint(text, i);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    result += keep ? static_cast<char>(c) : '_';
  }
  return result;
}

// ---------------------------------------------------------------- DynaMix

void TDynaMixPlaylistImporter::ParseLine(int, const std::string& iLine, const IPlaylistPtr& iResult, int iWantedHour,
                                         int iWantedBlock, const IProgressIndicatorPtr&) {
  TRegExValues m;
  if (!TryRegExMatch(iLine, R"(^\s*(\d+):(\d\d):(\d\d)\t(.+)\t\s?(\d+):(\d\d)\t(.*))", m)) return;
  const int hour = Number(m, 1), minute = Number(m, 2), second = Number(m, 3);
  // Checked before the filter, so a matching line with an impossible time raises even when its
  // hour was not asked for.
  CheckTimeParts(hour, minute, second);
  const int lengthMinutes = Number(m, 5), lengthSeconds = Number(m, 6);
  // The pattern takes any number of minute digits, but a length of 60:00 or more raises here.
  CheckTimeParts(0, lengthMinutes, lengthSeconds);
  // A block is minute and second in one number: 14:30:15 is hour 14, block 3015.
  if (!PassesFilters(iWantedHour, iWantedBlock, hour, minute * 100 + second)) return;
  IPlaylistItemPtr item = CreateItemFromFile(m.GetString(4));
  item->SetTitle(m.GetString(7));
  // The log's length is only a fallback for an item that has no duration yet; "3:25" gives 3 * 60
  // + 25 = 205 seconds.
  if (item->GetDuration() == 0) item->SetDuration(lengthMinutes * 60 + lengthSeconds);
  iResult->Add(item);
}

void TDynaMixLSTPlaylistImporter::ParseLine(int, const std::string& iLine, const IPlaylistPtr& iResult,
                                            int iWantedHour, int iWantedBlock, const IProgressIndicatorPtr&) {
  // An entry is a pair of lines: time and title first, then the file name. While the flag is set
  // the line is taken as a file name without looking at its content.
  if (!fNextLineIsFilename) {
    TRegExValues m;
    if (!TryRegExMatch(iLine, R"(^\s*(\d+):(\d\d):(\d\d)\s(.*))", m)) return;
    fStartHour = Number(m, 1);
    fStartMinute = Number(m, 2);
    fStartSecond = Number(m, 3);
    CheckTimeParts(fStartHour, fStartMinute, fStartSecond);
    fTitle = m.GetString(4);
    // Set last, so a time that raises above does not leave the importer waiting for a file name.
    fNextLineIsFilename = true;
    return;
  }
  // Cleared before the filter: an entry that is filtered out must still use up its file name line,
  // or the next time line would be read as a file name.
  fNextLineIsFilename = false;
  if (!PassesFilters(iWantedHour, iWantedBlock, fStartHour, fStartMinute * 100 + fStartSecond)) return;
  IPlaylistItemPtr item = CreateItemFromFile(iLine);
  item->SetTitle(fTitle);
  iResult->Add(item);
}

// ---------------------------------------------------------------- SR text

void TSRTextPlaylistImporter::ParseLine(int iIndex, const std::string& iLine, const IPlaylistPtr& iResult,
                                        int iWantedHour, int, const IProgressIndicatorPtr&) {
  // The first two lines, index 0 and 1, are never read as entries.
  if (iIndex < 2) return;
  TRegExValues m;
  // Group 5 is the optional decimal part nested in group 4, which is why the time after the slash
  // is group 6.
  if (!TryRegExMatch(iLine, R"(^(\d\d):(\d\d) (.*) (\d+(,\d+)?) / (\d\d:\d\d) / (.*))", m)) return;
  if (iWantedHour != -1 && Number(m, 1) != iWantedHour) return;
  const std::string name = m.GetString(3);
  // The log holds no file name, so it is derived from the entry's text: "Åsa-Hej" leads to
  // "Asa-Hej.wav" beside the log. Artist and title below come from the uncleaned text.
  IPlaylistItemPtr item = CreateItemFromFile(FolderOf(fCurrentFilename) + CleanImportFilename(name) + ".wav");
  item->SetCuePosition(ptRamp1, StrToFloatDotDef(m.GetString(4), 0));
  item->SetCuePosition(ptFadeOut, StrToTimeValueDef(m.GetString(6), 0));
  // Only the first dash separates: "A-B-C" gives artist "A" and title "B-C". Without a dash the
  // whole text is the title.
  if (const size_t dash = name.find('-'); dash != std::string::npos) {
    item->SetArtist(name.substr(0, dash));
    item->SetTitle(name.substr(dash + 1));
  } else {
    item->SetTitle(name);
  }
  iResult->Add(item);
}

// ---------------------------------------------------------------- Meridian

void TMeridianPlaylistImporter::ParseLine(int, const std::string& iLine, const IPlaylistPtr& iResult, int iWantedHour,
                                          int iWantedBlock, const IProgressIndicatorPtr&) {
  TRegExValues m;
  if (!TryRegExMatch(iLine, R"(^(\d\d):(\d\d)\|(.{21})\|(.{30})\|(\d\d):(\d\d))", m)) return;
  // The block is simply the minute here: 14:30 is hour 14, block 30.
  if (!PassesFilters(iWantedHour, iWantedBlock, Number(m, 1), Number(m, 2))) return;
  // The columns have a fixed width, so the file name carries padding that must go before the file
  // is looked for.
  IPlaylistItemPtr item = CreateItemFromFile(TrimSpaces(m.GetString(3)));
  std::string title = m.GetString(4);
  while (!title.empty() && title.back() == '-') title.pop_back();
  item->SetTitle(title);
  // The log's length is used only when the import tasks do not include the duration; "03:25" gives
  // 205 seconds.
  if (!fFileImportTasks.Contains(fitDuration)) item->SetDuration(Number(m, 5) * 60 + Number(m, 6));
  iResult->Add(item);
}

// ---------------------------------------------------------------- Zillenbiller breaks

void TZillenbillerSA1PlaylistImporter::ParseLine(int, const std::string& iLine, const IPlaylistPtr& iResult,
                                                 int iWantedHour, int iWantedBlock, const IProgressIndicatorPtr&) {
  TRegExValues m;
  // A line that begins with a time sets hour and block for the indented lines after it. It adds no
  // item itself, as it cannot also start with two spaces.
  if (TryRegExMatch(iLine, R"(^(\d\d):(\d\d))", m)) {
    fCurrentHour = Number(m, 1);
    fCurrentBlock = Number(m, 2);
  }
  if (!PassesFilters(iWantedHour, iWantedBlock, fCurrentHour, fCurrentBlock) || !iLine.starts_with("  ")) return;
  // Columns count characters from 0: the title is the 25 characters from 9 on, with "_" for
  // spaces, and the file name runs from 36 to the end.
  IPlaylistItemPtr item = CreateItemFromFile(CharacterRange(iLine, 36));
  item->SetTitle(Trim(ReplaceAll(CharacterRange(iLine, 9, 25), "_", " ")));
  item->SetItemType(pitAdvertising);
  iResult->Add(item);
}

// ---------------------------------------------------------------- RAM-COMM

void TRAMCOMMPlaylistImporter::BeginImport(const std::string& iFilename) {
  TLineBasedPlaylistImporter::BeginImport(iFilename);
  IConfigurationPtr config = Instance().GetConfig();
  // Without a configuration or a setting, the audio is expected beside the log.
  fBaseDir = config ? config->ReadString("Skarvel", "RAM-COMM", "BaseDir", FolderOf(iFilename)) : FolderOf(iFilename);
  fBaseDir = IncludeTrailingPathDelimiterIfNotEmpty(fBaseDir);
  fExtension = config ? config->ReadString("Skarvel", "RAM-COMM", "FileExtension", ".mp3") : ".mp3";
}

void TRAMCOMMPlaylistImporter::ParseLine(int, const std::string& iLine, const IPlaylistPtr& iResult, int iWantedHour,
                                         int iWantedBlock, const IProgressIndicatorPtr&) {
  const std::string line = Trim(iLine);
  if (line.empty()) return;
  const std::vector<std::string> f = SplitQuotedFields(line, ',');
  // The first field is the record type: "20" opens a break with its time, "11" is a spot in it,
  // "21" closes it. A "20" without a readable time leaves the previous one in force.
  if (f[0] == "20") {
    TRegExValues m;
    if (f.size() > 1 && TryRegExMatch(f[1], R"(^(\d\d):(\d\d)$)", m)) {
      fCurrentHour = Number(m, 1);
      fCurrentBlock = Number(m, 2);
    }
  } else if (f[0] == "21") {
    // With -1 as the current time, spots outside a break fail any set filter but still pass an
    // unfiltered import.
    fCurrentHour = -1;
    fCurrentBlock = -1;
  } else if (f[0] == "11" && f.size() > 1 && PassesFilters(iWantedHour, iWantedBlock, fCurrentHour, fCurrentBlock)) {
    IPlaylistItemPtr item = CreateItemFromFile(fBaseDir + f[1] + fExtension);
    item->SetItemType(pitAdvertising);
    if (f.size() > 4) item->SetTitle(f[4]);
    iResult->Add(item);
  }
}

// ---------------------------------------------------------------- WinMedia EDT

IPlaylistPtr TEDTPlaylistImporter::DoLoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr&) {
  // For "/logs/show.edt" the audio files are "/logs/show/0", "/logs/show/1" and so on, without
  // extension.
  const std::string folder = FolderOf(iFilename) + ExtractFileNameWithoutExt(iFilename) + "/";
  const std::vector<std::string> lines = ReadTextFileLines(iFilename, teUTF8);
  IPlaylistPtr result = Instance().GetFactory().CreatePlaylist();
  TUpdateScope update(*result);
  // Starts true so that the first item needs no "Mark". A "Mark" only sets the flag and the next
  // other line creates the item, so several in a row open just one.
  bool newItemDue = true;
  int counter = 0;
  int64_t lastPosition = 0;
  IPlaylistItemPtr current, previous;
  for (const std::string& line : lines) {
    const size_t equals = line.find('=');
    // Without "=" the whole line is the name and the value is empty, so a bare "Mark" is
    // recognised too.
    const std::string name = line.substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
    if (name == "Mark") {
      newItemDue = true;
      continue;
    }
    if (newItemDue) {
      previous = current;
      current = CreateItemFromFileWithTasks(folder + std::to_string(counter++), {});
      result->Add(current);
      newItemDue = false;
    }
    if (name == "Name") {
      std::vector<std::string> parts;
      for (size_t start = 0;;) {
        const size_t at = value.find(" - ", start);
        parts.push_back(value.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 3;
      }
      if (parts.size() < 2) {
        current->SetTitle(value);
      } else {
        current->SetArtist(parts[0]);
        current->SetTitle(parts[1]);
      }
    } else if (name == "Length") {
      int32_t ms = 0;
      current->SetDuration((TryStrToInt32(value, ms) ? ms : 0) / 1000.0);
    } else if (name == "Position") {
      int32_t position = 0;
      if (!TryStrToInt32(value, position)) continue;
      // Positions are milliseconds on the list's timeline, and the distance between two is when
      // the earlier item starts the next: 0 and then 180500 gives 180.5 seconds. The first item
      // has no predecessor and only sets lastPosition.
      if (previous) previous->SetCuePosition(ptStartNext, (position - lastPosition) / 1000.0);
      lastPosition = position;
    } else if (name == "Fade") {
      IEnvelopePtr envelope = current->GetVolumeEnvelope();
      if (!envelope) continue;
      std::string rest = value;
      TRegExValues m;
      while (TryRegExMatch(rest, R"(^~(\d+)!(-?\d+)(.+))", m)) {
        envelope->AddPoint(StrToFloatDotDef(m.GetString(1), 0) / 1000.0, StrToFloatDotDef(m.GetString(2), 0), "");
        rest = m.GetString(3);
      }
      const int count = envelope->GetCount();
      if (count > 0) {
        // Both values are read before points are added, as an added point could change what the
        // indexes refer to. The closing point uses the duration known by now, so "Length" has to
        // come before "Fade".
        const TEnvelopeValue last = envelope->GetValue(count - 1), first = envelope->GetValue(0);
        if (last != 0) envelope->AddPoint(current->GetDuration(), -200, "");
        if (first != 0) envelope->AddPoint(0, -200, "");
      }
    }
  }
  update.End();
  return result;
}

}  // namespace skarvel
