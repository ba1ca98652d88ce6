#include "DB/DBTemplateMetadata.h"

#include <algorithm>
#include <cmath>

namespace skarvel {
namespace {

bool TemplateMetadataIsFixed(const TDBGeneratorTemplateItem& iItem) {
  return iItem.Timing == timHard || iItem.Timing == timSoft;
}

// A time of day kept in days carries float noise; starts are whole milliseconds.
double TemplateMetadataFixSeconds(TDateTime iFixTime) { return std::round(iFixTime * 86400.0 * 1000.0) / 1000.0; }

}  // namespace

void DBCalculateTemplateMetadata(const std::vector<TDBGeneratorTemplateItem>& iItems,
                                 std::vector<TDBTemplatePositionTiming>& ioMetadata) {
  ioMetadata.resize(iItems.size());
  auto offset = [&](size_t i) -> double& { return ioMetadata[i].CalculatedDurations[tidtOffset]; };
  auto played = [&](size_t i) -> double& { return ioMetadata[i].CalculatedDurations[tidtDuration]; };
  auto under = [&](size_t i) -> double& { return ioMetadata[i].CalculatedDurations[tidtUnderrun]; };
  auto flags = [&](size_t i) -> TDBTemplateItemStatusFlags& { return ioMetadata[i].StatusFlags; };

  double pos = 0;
  bool afterInfinite = false;
  for (size_t i = 0; i < iItems.size(); ++i) {
    const TDBGeneratorTemplateItem& item = iItems[i];
    played(i) = item.Duration;
    under(i) = 0;
    if (TemplateMetadataIsFixed(item)) {
      pos = TemplateMetadataFixSeconds(item.FixTime);
      offset(i) = pos;
      flags(i).Exclude(tisfOverflow);
      afterInfinite = false;
      double t = pos;
      size_t start = i;
      bool walking = true, reachedTop = true;
      // Walk back: backtimed positions directly in front join the block; the
      // first other position is cut to the block's start, or leaves a gap.
      for (size_t j = i; j-- > 0;) {
        const TDBGeneratorTemplateItem& before = iItems[j];
        if (walking && before.Timing == timBacktimed && !before.Infinite) {
          t -= before.Duration;
          start = j;
          continue;
        }
        walking = false;
        if (offset(j) == -1 || t < offset(j)) {
          flags(j).Include(tisfOverflow).Exclude(tisfFixedStart);
          under(j) = 0;
          played(j) = 0;
          continue;
        }
        reachedTop = false;
        if (before.Infinite) {
          under(start) = 0;
          played(j) = t - offset(j);
          break;
        }
        const double end = offset(j) + before.Duration;
        if (t > end) {
          under(start) = t - end;
        } else if (item.Timing == timSoft) {
          t = item.FixTimeFrame <= 0 ? end : std::min(t + item.FixTimeFrame, end);
        }
        played(j) = std::min(played(j), t - offset(j));
        break;
      }
      // Nothing in front but the block itself: the gap runs from the top of the hour.
      if (reachedTop) under(start) = std::max(t, 0.0);
      for (size_t k = start; k <= i; ++k) {
        offset(k) = t;
        played(k) = iItems[k].Duration;
        flags(k).Include(tisfFixedStart).Exclude(tisfOverflow);
        t += iItems[k].Duration;
      }
      pos = offset(i) + item.Duration;
    } else if (afterInfinite) {
      offset(i) = -1;
      flags(i).Include(tisfOverflow);
      played(i) = 0;
    } else {
      flags(i).Exclude(tisfOverflow);
      offset(i) = pos;
      pos += item.Duration;
    }
    if (item.Infinite) afterInfinite = true;
  }
}

}  // namespace skarvel
