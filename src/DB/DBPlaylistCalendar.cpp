/*
 * Keeps one week of hour summaries in a grid of 7 days by 24 hours and runs commands on the stored
 * playlists behind it. Open has to run first: it reads the sub-playlists and the first weekday,
 * which the week load depends on. LoadWeek then fills the grid with one request, and commands that
 * take a range turn it into days and hours with SpanOf. Delete and Generate load the week again at
 * their end, which also drops the findings of earlier error checks. Times are TDateTime values, in
 * days, so small tolerances guard the conversions against rounding.
 */
#include "DB/DBPlaylistCalendar.h"

#include <algorithm>
#include <cmath>

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/GeneralTools.h"
#include "DB/DBSchedulerRun.h"
#include "Playlist/StandardAttributes.h"

namespace skarvel {
namespace {

constexpr double cHour = 1.0 / 24;

std::string SlotTitle(TDateTime iSlot) { return FormatDateTimeText("dddd, d mmmm yyyy hh:nn", iSlot); }

// iTo is the end of the last hour, not its start: deleting the hour 14:00 passes 14:00 and 15:00.
IStringsPtr RangeParameters(int iSubPlaylist, TDateTime iFrom, TDateTime iTo) {
  auto parameters = TStringsAdapter::Create();
  parameters->Add("subplaylist=" + std::to_string(iSubPlaylist));
  parameters->Add("from=" + DateTimeToISO8601(iFrom, false, false));
  parameters->Add("to=" + DateTimeToISO8601(iTo, false, false));
  return parameters;
}

// Whole days from iFrom to iTo, by their dates.
int DaysBetween(TDateTime iFrom, TDateTime iTo) {
  // The tolerance, under a tenth of a millisecond, lifts a time just short of midnight into the
  // day it stands for: from 46000 to 46001.9999999999 is 2 days, not 1.
  return static_cast<int>(std::floor(iTo + 1e-9) - std::floor(iFrom + 1e-9));
}

// A tenth of a second is added because 7 / 24 of a day may be held as slightly less than 7:00,
// which would decode as hour 6.
int HourOf(TDateTime iSlot) { return DecodeDateTime(iSlot + 1.0 / 86400 / 10).Hour; }

}  // namespace

TDBPlaylistCalendar::TDBPlaylistCalendar(std::shared_ptr<TDBAccess> iAccess, std::string iStation, int iSubPlaylist,
                                         TDateTime iSlot)
    : fAccess(std::move(iAccess)), fStation(std::move(iStation)), fSubPlaylist(iSubPlaylist), fSelectedSlot(iSlot) {}

void TDBPlaylistCalendar::Open() {
  fSubPlaylists = fAccess->GetSubPlaylists();
  // The inner max keeps the upper bound at 0 when there are no sub-playlists, since std::clamp
  // needs a range that is not reversed. With three of them, 5 becomes 2.
  fSubPlaylist = std::clamp(fSubPlaylist, 0, std::max(0, static_cast<int>(fSubPlaylists.size()) - 1));
  fFirstDayOfWeek = fAccess->GetFirstDayOfWeek();
  fAttributes = fAccess->GetPlaylistStandardAttributes();
  fSelectedSlot = TruncateToHour(fSelectedSlot);
  LoadWeek(GetWeekStart(fFirstDayOfWeek, fSelectedSlot));
}

void TDBPlaylistCalendar::LoadWeek(TDateTime iWeekStart) {
  fWeek = std::floor(iWeekStart + 1e-9);
  // Clearing also resets Errors, so a reloaded hour counts as not checked.
  for (auto& day : fCells)
    for (auto& cell : day) cell = TDBCalendarCell{};
  auto answer = fAccess->ProcessRequestForStation("GET", "/playlists", fStation,
                                                  RangeParameters(fSubPlaylist, fWeek, fWeek + 7));
  if (!answer || answer->GetType() != ptArray) return;
  for (const auto& element : *answer->AsArray()) {
    if (element->GetType() != ptObject) continue;
    auto entry = element->AsObject();
    const TDateTime time = ISO8601ToDateTime(entry->FindString("Time", ""), 0);
    const int day = DaysBetween(fWeek, time), hour = HourOf(time);
    // Keeps the array index in range: an entry at fWeek + 7, the end of the request, gives day 7
    // and is dropped.
    if (day < 0 || day > 6 || hour < 0 || hour > 23) continue;
    TDBCalendarCell& cell = fCells[day][hour];
    cell.Count = static_cast<int>(entry->FindInteger("ItemCount", 0));
    cell.Duration = entry->FindNumber("Duration", 0);
    IPersistentObjectPtr attributes;
    if (entry->FindObject("Attributes", attributes) && attributes)
      for (const auto& name : attributes->GetNamesArray()) cell.Attributes[name] = attributes->FindString(name, "");
  }
}

void TDBPlaylistCalendar::PreviousWeek() {
  fSelectedSlot -= 7;
  LoadWeek(fWeek - 7);
}

void TDBPlaylistCalendar::NextWeek() {
  fSelectedSlot += 7;
  LoadWeek(fWeek + 7);
}

void TDBPlaylistCalendar::SetSubPlaylist(int iSubPlaylist) {
  fSubPlaylist = std::clamp(iSubPlaylist, 0, std::max(0, static_cast<int>(fSubPlaylists.size()) - 1));
  LoadWeek(fWeek);
}

// After LoadWeek on a week without the selected slot the focus falls on the nearest day: a slot 10
// days after fWeek gives 6, an earlier one 0.
int TDBPlaylistCalendar::SelectedDay() const { return std::clamp(DaysBetween(fWeek, fSelectedSlot), 0, 6); }
int TDBPlaylistCalendar::SelectedHour() const { return HourOf(fSelectedSlot); }

double TDBPlaylistCalendar::TargetDuration() const {
  return fSubPlaylist < static_cast<int>(fSubPlaylists.size()) ? fSubPlaylists[fSubPlaylist].TargetDuration : 3600;
}

int TDBPlaylistCalendar::WeekNumber() const { return ISOWeek(fWeek); }

int TDBPlaylistCalendar::WeekYear() const {
  // The year of the week's Thursday is the year the ISO week belongs to.
  const int64_t day = static_cast<int64_t>(std::floor(fWeek));
  // Day 0 of TDateTime is a Saturday: (0 + 5) % 7 + 1 = 6. The second % 7 keeps days before it
  // from giving a negative weekday. A week from Monday, 30 December has its Thursday on 2 January
  // and so belongs to the next year.
  const int isoWeekday = static_cast<int>(((day + 5) % 7 + 7) % 7) + 1;
  return DecodeDateTime(static_cast<TDateTime>(day - isoWeekday + 4)).Year;
}

TDBPlaylistCalendar::TSpan TDBPlaylistCalendar::SpanOf(TDBCalendarRange iRange) const {
  switch (iRange) {
    case dcrHour:
      return {SelectedDay(), 1, SelectedHour(), 1};
    case dcrDay:
      return {SelectedDay(), 1, 0, 24};
    case dcrWeek:
      break;
  }
  return {0, 7, 0, 24};
}

void TDBPlaylistCalendar::CheckHour(int iDay, int iHour) {
  TDBCalendarCell& cell = fCells[iDay][iHour];
  std::vector<std::string> errors;
  TDBPlaylistVersionInfo version;
  IPlaylistPtr playlist = fAccess->GetPlaylist(SlotOf(iDay, iHour), fStation, fSubPlaylist, version);
  if (playlist) {
    auto messages = TStringsAdapter::Create();
    playlist->ErrorCheck(messages, nullptr);
    for (int i = 0; i < messages->GetCount(); ++i) errors.push_back(messages->GetItem(i));
    if (const int underruns = playlist->GetUnderrunCount(); underruns > 0)
      errors.push_back("Playlist has " + std::to_string(underruns) + " underruns");
  }
  // Assigned last, so a failed read leaves the earlier findings. An empty list means checked
  // without findings, which also holds for an hour with no playlist.
  cell.Errors = std::move(errors);
}

void TDBPlaylistCalendar::CheckErrors(TDBCalendarRange iRange, const std::shared_ptr<IProgressIndicator>& iProgress) {
  const TSpan span = SpanOf(iRange);
  IProgressIndicatorPtr indicator = iProgress ? iProgress : TDummyProgressIndicator::Create();
  auto progress = indicator->StartProgressWithCount(span.Days * span.Hours, rmNumber);
  for (int d = span.FirstDay; d < span.FirstDay + span.Days; ++d)
    for (int h = span.FirstHour; h < span.FirstHour + span.Hours; ++h) {
      auto step = progress->CreateProgressIndicator(SlotTitle(SlotOf(d, h)), false, acNever);
      CheckHour(d, h);
    }
}

void TDBPlaylistCalendar::Delete(TDBCalendarRange iRange) {
  const TSpan span = SpanOf(iRange);
  const TDateTime from = SlotOf(span.FirstDay, span.FirstHour);
  // A range of several days always covers whole days, so its hours form one unbroken stretch and
  // the product gives its end: 7 * 24 hours are 7 days.
  const TDateTime to = from + span.Days * span.Hours * cHour;
  auto parameters = RangeParameters(fSubPlaylist, from, to);
  parameters->Insert(0, "delete");
  fAccess->ProcessRequestForStation("POST", "/playlists", fStation, parameters);
  LoadWeek(fWeek);
}

TDBPlaylistCalendar::TAdvertisingResult TDBPlaylistCalendar::UpdateAdvertising(
    TDBCalendarRange iRange, const TAdvertisingUpdate& iUpdate, const std::shared_ptr<IProgressIndicator>& iProgress) {
  TAdvertisingResult result;
  const TSpan span = SpanOf(iRange);
  IProgressIndicatorPtr indicator = iProgress ? iProgress : TDummyProgressIndicator::Create();
  auto progress = indicator->StartProgressWithCount(span.Days * span.Hours, rmNumber);
  for (int d = span.FirstDay; d < span.FirstDay + span.Days; ++d)
    for (int h = span.FirstHour; h < span.FirstHour + span.Hours; ++h) {
      const TDateTime slot = SlotOf(d, h);
      auto step = progress->CreateProgressIndicator(SlotTitle(slot), true, acNever);
      // Count comes from the last load, so an empty hour costs no playlist request.
      if (fCells[d][h].Count == 0) continue;
      TDBPlaylistVersionInfo version;
      IPlaylistPtr playlist = fAccess->GetPlaylist(slot, fStation, fSubPlaylist, version);
      if (!playlist) continue;
      const TDBAdvertisingUpdateResult hour = iUpdate(playlist, step);
      result.Inspected += hour.Inspected;
      result.Changed += hour.Changed;
      result.Messages.insert(result.Messages.end(), hour.Messages.begin(), hour.Messages.end());
      // Each changed hour is saved at once, so when a later hour throws, the earlier ones stay
      // saved.
      if (hour.Changed > 0) fAccess->SavePlaylist(fStation, slot, fSubPlaylist, playlist);
    }
  return result;
}

TDBPlaylistCalendar::TGenerateResult TDBPlaylistCalendar::Generate(IInstanceData& iInstance, TDBCalendarRange iRange,
                                                                   bool iOverwrite,
                                                                   const TDBGeneratorOptions& iOptions,
                                                                   const std::shared_ptr<IProgressIndicator>& iProgress) {
  TGenerateResult result;
  const TSpan span = SpanOf(iRange);
  std::vector<TDateTime> slots;
  for (int d = span.FirstDay; d < span.FirstDay + span.Days; ++d)
    for (int h = span.FirstHour; h < span.FirstHour + span.Hours; ++h) {
      // What the week shows is what is stored: an hour with items is kept unless overwriting.
      if (!iOverwrite && fCells[d][h].Count > 0) {
        ++result.Existing;
        continue;
      }
      slots.push_back(SlotOf(d, h));
    }
  if (!slots.empty()) {
    TDBTemplateAssignmentLookup lookup(*fAccess, fStation, fSubPlaylist);
    auto assignments = DBSchedulerAssignments(lookup, slots, false);
    for (const auto& assignment : assignments)
      if (assignment.Templates[tkHour].empty()) ++result.WithoutTemplate;
    TDBSlotPlaylists entries = GenerateDBSlotPlaylists(iInstance, fAccess, fStation, fSubPlaylist, assignments,
                                                       slots.front(), "", iOptions, iProgress);
    // An hour stored by someone else since the week was read is kept as well.
    const TDBSavePlaylistsResult saved = SaveDBSlotPlaylists(
        *fAccess, fSubPlaylist, entries, iOverwrite,
        [](const std::string&, bool& oRemember) {
          // No one is asked: the callback answers each call with skip.
          oRemember = true;
          return doaSkip;
        },
        nullptr);
    result.Stored = saved.Stored;
    // Adds to the hours left out above: with 5 filled in the week shown and 2 stored since,
    // Existing is 7.
    result.Existing += saved.Skipped;
  }
  LoadWeek(fWeek);
  return result;
}

}  // namespace skarvel
