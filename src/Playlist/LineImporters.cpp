/*
 * Turns text schedules into playlists, one line at a time. Both load entry points lead to
 * LoadLines, which reads the file, resets the parse state through BeginParse and calls the
 * subclass's ParseLine for each line. Exceptions raised there become error items, so one bad line
 * does not cost the rest of the list. The hour and block members carry state from line to line, so
 * lines must be parsed in file order.
 */
#include "Playlist/LineImporters.h"

#include "Classes/core/Clock.h"
#include "Classes/core/SimpleThread.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

// A field the line does not have is an error of the line.
const std::string& Field(const std::vector<std::string>& iFields, size_t iIndex) {
  // Raising here keeps a short line from reading past the vector: index 3 of a three-field line
  // gives "List index out of bounds (3)".
  if (iIndex >= iFields.size()) throw EInvalidLine("List index out of bounds (" + std::to_string(iIndex) + ")");
  return iFields[iIndex];
}

}  // namespace

IPlaylistPtr TLineBasedPlaylistImporter::DoLoadPlaylistPart(const std::string& iFilename, int iHour, int iBlock,
                                                            const IProgressIndicatorPtr& iProgressIndicator) {
  return LoadLines(iFilename, iHour, iBlock, iProgressIndicator);
}

IPlaylistPtr TLineBasedPlaylistImporter::DoLoadPlaylist(const std::string& iFilename,
                                                        const IProgressIndicatorPtr& iProgressIndicator) {
  // -1 for hour and block asks for the whole file.
  return LoadLines(iFilename, -1, -1, iProgressIndicator);
}

void TLineBasedPlaylistImporter::BeginParse(const IPlaylistPtr&, int, int) {
  // -1 matches no hour, so the first item added counts as the start of a new one. Resetting here
  // keeps an earlier load from affecting this one.
  fLastHour = -1;
  fLastBlock = -1;
  fCurrentHour = 0;
  fCurrentBlock = 1;
  fHaveContent = false;
}

std::string TLineBasedPlaylistImporter::ExpandFilename(const std::string& iName) {
  return ExpandListFilename(ListFolder(fCurrentFilename), iName);
}

IPlaylistPtr TLineBasedPlaylistImporter::LoadLines(const std::string& iFilename, int iWantedHour, int iWantedBlock,
                                                   const IProgressIndicatorPtr& iProgressIndicator) {
  IPlaylistPtr result = Instance().GetFactory().CreatePlaylist();
  const std::vector<std::string> lines = ReadTextFileLines(iFilename, GetEncoding());
  BeginParse(result, iWantedHour, iWantedBlock);
  IProgressIndicatorPtr indicator = iProgressIndicator;
  // Works on a local copy, since the parameter is const and the call may have to supply an
  // indicator.
  EnsureProgressIndicator(indicator);
  IProgressIndicatorAccessPtr progress =
      indicator->StartProgressWithCount(static_cast<int64_t>(lines.size()), rmNumber);
  // One change for the whole file: each single one would time the playlist anew.
  TUpdateScope update(*result);
  for (size_t i = 0; i < lines.size(); ++i) {
    // A worker told to end (the program stops) reads no further: an error
    // item for each line left would only keep the stop waiting. The load
    // gives up, and a list half read replaces nothing.
    if (TSimpleThread* thread = TSimpleThread::Current(); thread && thread->Terminated())
      throw Exception("Reading " + iFilename + " was stopped");
    const std::string number = "Line " + std::to_string(i);
    fCurrentContext = fCurrentFilename + "\r" + FormatDateTimeNamed("ddddd ttt", Clock().Now()) + "\r" + number +
                      "\r" + lines[i];
    // Only the work on a single line is guarded. The stop raised above lies outside, so it ends
    // the load instead of becoming an error item.
    try {
      IProgressIndicatorPtr line = progress->CreateProgressIndicator(number, false, acNever);
      ParseLine(static_cast<int>(i), lines[i], result, iWantedHour, iWantedBlock, line);
    } catch (const std::exception& e) {
      result->Add(CreateErrorItem(e.what()));
    }
  }
  return result;
}

// ---------------------------------------------------------------- CSV

void TCSVPlaylistImporter::ParseLine(int, const std::string& iLine, const IPlaylistPtr& iResult, int iWantedHour, int,
                                     const IProgressIndicatorPtr&) {
  auto split = TStringsAdapter::Create();
  split->SetCommaText(iLine);
  std::vector<std::string> fields;
  for (int i = 0; i < split->GetCount(); ++i) fields.push_back(split->GetItem(i));
  if (fields.size() < 2) throw EInvalidLine("");
  TRegExValues m;
  // Malformed lines raise before the hour filter, so they are reported whichever hour is wanted.
  if (!TryRegExMatch(fields[0], R"(^(\d\d):\d\d)", m)) throw EInvalidLine("");
  const int hour = std::stoi(m.GetString(1));
  if (iWantedHour != -1 && hour != iWantedHour) return;

  IPlaylistItemPtr item;
  try {
    // The first field that is not empty decides. If its lookup raises, the later fields are not
    // tried, even when a file name is there.
    if (!Field(fields, 1).empty())
      item = LookupItem(fields[1], lkInternalID);
    else if (!Field(fields, 2).empty())
      item = LookupItem(fields[2], lkExternalID);
    else if (!Field(fields, 3).empty())
      item = CreateItemFromFile(fields[3]);
  } catch (const std::exception& e) {
    // Caught here rather than in LoadLines, so that the error item still passes through the timing
    // below and an hour keeps its fixed start when its first entry fails.
    item = CreateErrorItem(e.what());
    item->SetArtist("Error");
  }
  // Leaves before fLastHour changes, so the next line that yields an item can still open the hour.
  if (!item) return;
  if (hour != fLastHour) {
    if (iWantedHour == -1) {
      item->SetTiming(timHard);
      // The time is a fraction of a day and the minutes are dropped: an hour opened by "06:15" is
      // fixed at 6 / 24.0 = 0.25, which is 6:00.
      item->SetFixTime(hour / 24.0);
      item->SetCustomized(true);
    }
    fLastHour = hour;
  }
  iResult->Add(item);
}

// ---------------------------------------------------------------- ZaraStudio

void TZaraPlaylistImporter::ParseLine(int, const std::string& iLine, const IPlaylistPtr& iResult, int, int,
                                      const IProgressIndicatorPtr&) {
  const std::vector<std::string> fields = SplitFields(iLine, '\t');
  // Unlike in the CSV format, a line with too few fields is skipped without an error item.
  if (fields.size() < 2) return;
  // A failure here is left to LoadLines, which adds the error item.
  iResult->Add(CreateItemFromFile(ExpandFilename(fields[1])));
}

}  // namespace skarvel
