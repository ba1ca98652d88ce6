#pragma once
// One week of a station's hour playlists, 7 days by 24 hours, as the
// playlist calendar shows them: per hour the number of items, the duration
// and the hour's attributes (one summary request for the week, never the
// playlists themselves), and the findings of an error check once one ran.
// Its commands work on the focused hour, its day or the week shown: error
// check, advertising update, generation from the assigned templates, delete.
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "DB/DBAccess.h"
#include "DB/DBPlaylistGenerator.h"

namespace skarvel {

class IInstanceData;
class IProgressIndicator;
class IStandardAttributeList;

struct TDBCalendarCell {
  int Count = 0;          // items of the hour's playlist; 0: no playlist
  double Duration = 0;    // seconds
  std::map<std::string, std::string> Attributes;
  std::optional<std::vector<std::string>> Errors;  // none while the hour was not checked
};

// What a command covers: the focused hour, its day, or the whole week shown.
enum TDBCalendarRange { dcrHour, dcrDay, dcrWeek };

class TDBPlaylistCalendar {
 public:
  TDBPlaylistCalendar(std::shared_ptr<TDBAccess> iAccess, std::string iStation, int iSubPlaylist, TDateTime iSlot);

  // Reads the sub-playlists (the chosen one kept within them), the
  // playlist attributes and the week that holds the selected hour.
  void Open();
  // Week start (00:00 of its first day); every cell is cleared first, so a
  // failed request leaves an empty week.
  void LoadWeek(TDateTime iWeekStart);
  void Reload() { LoadWeek(fWeek); }
  // 168 hours back or on; the selected hour moves along.
  void PreviousWeek();
  void NextWeek();
  void SetSubPlaylist(int iSubPlaylist);

  const TDBCalendarCell& Cell(int iDay, int iHour) const { return fCells[iDay][iHour]; }
  TDateTime Week() const { return fWeek; }
  TDateTime SlotOf(int iDay, int iHour) const { return fWeek + iDay + iHour / 24.0; }
  TDateTime SelectedSlot() const { return fSelectedSlot; }
  // The day (0 ... 6) and hour of the selected slot in the week shown.
  int SelectedDay() const;
  int SelectedHour() const;
  void Select(int iDay, int iHour) { fSelectedSlot = SlotOf(iDay, iHour); }
  int SubPlaylist() const { return fSubPlaylist; }
  const TDBSubPlaylistInfoArray& SubPlaylists() const { return fSubPlaylists; }
  double TargetDuration() const;
  const std::shared_ptr<IStandardAttributeList>& Attributes() const { return fAttributes; }
  const std::string& Station() const { return fStation; }
  const std::shared_ptr<TDBAccess>& Access() const { return fAccess; }
  // "Week %d/%d": the ISO week of the week's first day and that week's year.
  int WeekNumber() const;
  int WeekYear() const;

  // The first slot and the number of days and hours a range covers.
  struct TSpan {
    int FirstDay = 0, Days = 0, FirstHour = 0, Hours = 0;
  };
  TSpan SpanOf(TDBCalendarRange iRange) const;

  // The hours of the range read and checked; each hour gets its findings
  // (one per faulty item, and "Playlist has %d underruns").
  void CheckErrors(TDBCalendarRange iRange, const std::shared_ptr<IProgressIndicator>& iProgress);
  // One hour checked, as a double click on an unchecked hour does.
  void CheckHour(int iDay, int iHour);
  // Deletes the range's hour playlists of the sub-playlist shown, then reads the week again.
  void Delete(TDBCalendarRange iRange);

  struct TAdvertisingResult {
    int Inspected = 0, Changed = 0;
    std::vector<std::string> Messages;
  };
  // Schedules the advertising of the range's stored hours again; an hour
  // whose containers changed is saved.
  using TAdvertisingUpdate =
      std::function<TDBAdvertisingUpdateResult(const IPlaylistPtr&, const std::shared_ptr<IProgressIndicator>&)>;
  TAdvertisingResult UpdateAdvertising(TDBCalendarRange iRange, const TAdvertisingUpdate& iUpdate,
                                       const std::shared_ptr<IProgressIndicator>& iProgress);

  // The range's hours generated from the templates assigned to them and
  // stored; a stored hour is replaced only when iOverwrite is set. The
  // answer: how many hours were stored, skipped as stored already, and
  // left because no hour template is assigned.
  struct TGenerateResult {
    int Stored = 0, Existing = 0, WithoutTemplate = 0;
  };
  TGenerateResult Generate(IInstanceData& iInstance, TDBCalendarRange iRange, bool iOverwrite,
                           const TDBGeneratorOptions& iOptions, const std::shared_ptr<IProgressIndicator>& iProgress);

 private:
  std::shared_ptr<TDBAccess> fAccess;
  std::string fStation;
  int fSubPlaylist = 0;
  TDateTime fSelectedSlot = 0;
  TDateTime fWeek = 0;
  int fFirstDayOfWeek = 1;
  TDBSubPlaylistInfoArray fSubPlaylists;
  std::shared_ptr<IStandardAttributeList> fAttributes;
  std::array<std::array<TDBCalendarCell, 24>, 7> fCells;
};

}  // namespace skarvel
