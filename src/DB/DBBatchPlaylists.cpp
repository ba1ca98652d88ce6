// Hour playlists by the batch: split into hours and saved, or exported to files.
#include "DB/DBBatchPlaylists.h"

#include <cmath>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/objects/UpdateObject.h"
#include "Classes/text/PathTools.h"
#include "DB/DBAccess.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/PlaceholderTemplates.h"

namespace skarvel {

namespace {

// Date-times count in days. 1/24 has no exact binary form, so sums of it can land a hair beside
// the full hour; BatchSecondOfDay rounds that away.
constexpr TDateTime BatchOneHour = 1.0 / 24;

// Seconds since midnight of a date-time, to the nearest second.
int64_t BatchSecondOfDay(TDateTime iTime) {
  const double fraction = iTime - std::floor(iTime);
  // Rounding keeps a time just short of 11:00 in hour 11: 39599.9999 becomes 39600, and 39600 /
  // 3600 is 11. The remainder turns a time that rounds up to 86400, the next midnight, into 0.
  return static_cast<int64_t>(std::llround(fraction * 86400)) % 86400;
}

int BatchHourOf(TDateTime iTime) { return static_cast<int>(BatchSecondOfDay(iTime) / 3600); }

IPlaylistItemPtr BatchItemCopy(const IPlaylistItemPtr& iItem) {
  return std::dynamic_pointer_cast<IPlaylistItem>(iItem->Clone());
}

bool BatchIsMarker(const std::string& iTitle, const TBatchPlaylistSplit& iSplit) {
  if (iSplit.Mode == smExactTitle) return iTitle == iSplit.Text;
  // An empty text would be found in each title; SplitPlaylistsIntoHours rejects it beforehand.
  return LowerCaseUTF8(iTitle).find(LowerCaseUTF8(iSplit.Text)) != std::string::npos;
}

// Collects the output hours. fNext is the start of the hour that AddHour opens next; it only moves
// forward, so the slots come out in ascending order.
class TBatchHours {
public:
  TBatchHours(IInstanceData& iInstance, TDateTime iFirstSlot) : fInstance(iInstance), fNext(iFirstSlot) {}
  void AddHour() {
    IPlaylistPtr playlist = fInstance.GetFactory().CreatePlaylist();
    playlist->SetBaseTime(fNext);
    fOutputs.push_back({fNext, playlist});
    fNext += BatchOneHour;
  }
  // The next hour is the first at or after the next slot at iHour of the day.
  void MoveToHour(int iHour) {
    // Stays put when the next slot is already at that hour. With the next slot at 10:00 and iHour
    // 9 it takes 23 steps, to 9:00 on the following day. The limit of 24 ends the loop should no
    // step match.
    for (int i = 0; i < 24 && BatchHourOf(fNext) != iHour; ++i) fNext += BatchOneHour;
  }
  bool Empty() const { return fOutputs.empty(); }
  // Needs an earlier AddHour, as back() of an empty vector is undefined.
  IPlaylist& Last() { return *fOutputs.back().Playlist; }
  std::vector<TOutputPlaylistInfo> Take() { return std::move(fOutputs); }

private:
  IInstanceData& fInstance;
  TDateTime fNext;
  std::vector<TOutputPlaylistInfo> fOutputs;
};

}  // namespace

std::vector<TOutputPlaylistInfo> SplitPlaylistsIntoHours(IInstanceData& iInstance,
                                                         const std::vector<IPlaylistPtr>& iInputs,
                                                         const TBatchPlaylistSplit& iSplit) {
  if ((iSplit.Mode == smTitle || iSplit.Mode == smExactTitle) && iSplit.Text.empty())
    throw Exception("Please enter some text to be used for splitting.");
  if (iSplit.Mode == smNone) {
    std::vector<TOutputPlaylistInfo> outputs;
    for (size_t i = 0; i < iInputs.size(); ++i) {
      TReadScope read(*iInputs[i]);
      // Computed from the index instead of summed up, so rounding errors do not pile up. From a
      // first slot of 06:00 the third input gets 08:00, and an empty input still takes its hour.
      outputs.push_back({iSplit.FirstSlot + static_cast<double>(i) * BatchOneHour,
                         std::dynamic_pointer_cast<IPlaylist>(iInputs[i]->Clone())});
    }
    return outputs;
  }
  // Other modes end here, which leaves just the two title modes for the default branch of the
  // switch below.
  if (iSplit.Mode != smDuration && iSplit.Mode != smFixedTime && iSplit.Mode != smTitle &&
      iSplit.Mode != smExactTitle)
    return {};
  TBatchHours hours(iInstance, iSplit.FirstSlot);
  // Lives outside the loop over the inputs, so an hour that one input leaves unfilled goes on with
  // the items of the next.
  bool full = true;  // smDuration: the next item opens an hour
  for (const IPlaylistPtr& input : iInputs) {
    TReadScope read(*input);
    for (int i = 0; i < input->GetCount(); ++i) {
      IPlaylistItemPtr item = BatchItemCopy(input->GetItem(i));
      switch (iSplit.Mode) {
        case smDuration:
          if (full) hours.AddHour();
          hours.Last().Add(item);
          // Tested after adding: with a limit of 3600, an hour at 3500 seconds takes one more item
          // and only then counts as full.
          full = hours.Last().GetDuration() >= iSplit.Duration;
          break;
        case smFixedTime: {
          auto metadata = std::dynamic_pointer_cast<IPlaylistItemMetadata>(input->GetMetadata(i)->Clone());
          const TTiming timing = item->GetTiming();
          // Only the time of day matters. 10:00 is second 36000, which 3600 divides; 10:30 is
          // 37800 and leaves 1800, so that item stays in the current hour and keeps its fixed
          // time.
          if ((timing == timHard || timing == timSoft) && BatchSecondOfDay(item->GetFixTime()) % 3600 == 0) {
            // Must come before AddHour, which opens its hour at the slot set here. With a first
            // slot of 06:00 and an item fixed at 09:00, the hours 6 to 8 get no playlist. A second
            // item fixed at 09:00 finds the next slot at 10:00 and so opens 09:00 of the following
            // day.
            hours.MoveToHour(BatchHourOf(item->GetFixTime()));
            hours.AddHour();
            // The start of the hour now stands for the fixed time.
            item->SetTiming(timNormal);
            item->SetFixTime(0);
          } else if (hours.Empty()) {
            // Items ahead of the first full-hour time need an hour too; it starts at FirstSlot.
            hours.AddHour();
          }
          hours.Last().AddWithMetadata(item, metadata);
          break;
        }
        default:
          // A marker becomes the first item of its new hour. Items before the first marker share
          // the opening hour, and a marker that is the very first item opens one hour, not two.
          if (hours.Empty() || BatchIsMarker(item->GetTitle(), iSplit)) hours.AddHour();
          hours.Last().Add(item);
          break;
      }
    }
  }
  return hours.Take();
}

void SaveBatchPlaylists(TDBAccess& iAccess, const std::string& iStation, int iSubPlaylist,
                        const std::vector<TOutputPlaylistInfo>& iOutputs, const IProgressIndicatorPtr& iProgress) {
  IProgressIndicatorPtr indicator = iProgress ? iProgress : TDummyProgressIndicator::Create();
  auto progress = indicator->StartProgressWithCount(static_cast<int64_t>(iOutputs.size()), rmNumber);
  for (const TOutputPlaylistInfo& output : iOutputs) {
    auto step = progress->CreateProgressIndicator("Saving playlists", false, acAlways);
    iAccess.SavePlaylist(iStation, output.Slot, iSubPlaylist, output.Playlist);
  }
}

std::vector<std::string> ExportBatchPlaylists(IInstanceData& iInstance, TDBAccess& iAccess,
                                              const TBatchPlaylistExport& iExport,
                                              const IProgressIndicatorPtr& iProgress) {
  if (iExport.OutputFolder.empty()) throw Exception("Please choose an output folder.");
  if (iExport.FilenameFormat.empty()) throw Exception("Please enter a filename format.");
  if (iExport.Hours.none()) throw Exception("Please select at least one hour.");
  if (!iExport.Exporter) throw Exception("No file format is chosen.");
  std::string extension = iExport.Extension;
  // "txt" becomes ".txt"; an empty extension adds nothing, not even a dot.
  if (!extension.empty() && extension[0] != '.') extension = "." + extension;
  // The time of day is cut off, and the added day includes the last one: 100.5 to 102.2 gives 100
  // up to 103, three days.
  const TDateTime firstDay = std::floor(iExport.FirstDay), end = std::floor(iExport.LastDay) + 1;
  // A last day before the first gives no days and an empty result instead of a negative count.
  const int64_t days = std::max<int64_t>(0, static_cast<int64_t>(end - firstDay));
  int hoursChecked = 0;
  for (int h = 0; h < 24; ++h) hoursChecked += iExport.Hours.test(static_cast<size_t>(h)) ? 1 : 0;
  IProgressIndicatorPtr indicator = iProgress ? iProgress : TDummyProgressIndicator::Create();
  // Two days with three checked hours make 6 steps.
  auto progress = indicator->StartProgressWithCount(days * hoursChecked, rmNumber);
  std::vector<std::string> files;
  const std::string folder = IncludeTrailingPathDelimiter(iExport.OutputFolder);
  for (int64_t day = 0; day < days; ++day) {
    for (int hour = 0; hour < 24; ++hour) {
      if (!iExport.Hours.test(static_cast<size_t>(hour))) continue;
      // Whole hours counted from the first day, so no rounding drifts a slot.
      const TDateTime slot = firstDay + static_cast<double>(day) + hour * BatchOneHour;
      TExpandVariablesContext context;
      context.CurrentTime = slot;
      // The name follows the exported hour, not the clock. The format has to tell the hours apart,
      // or several slots share one file name.
      const std::string filename =
          folder + ExpandVariablesWithContext(iInstance, context, iExport.FilenameFormat) + extension;
      IProgressIndicatorPtr step = progress->CreateProgressIndicator(filename, false, acAlways);
      TDBPlaylistVersionInfo version;
      IPlaylistPtr playlist = iAccess.GetPlaylist(slot, iExport.Station, iExport.SubPlaylist, version);
      playlist->SetBaseTime(slot);
      iExport.Exporter->SavePlaylist(playlist, filename, step);
      // Listed once the exporter has returned. An exception ends the run, and files written before
      // it stay on disk.
      files.push_back(filename);
    }
  }
  return files;
}

}  // namespace skarvel
