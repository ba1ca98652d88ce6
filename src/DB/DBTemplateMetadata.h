#pragma once
// What an hour template shows beside each position: where it starts within
// the hour, how long it really plays once cut to the next fixed time, the gap
// in front of a fixed-time block, and whether it can play at all.
#include <array>
#include <vector>

#include "Classes/interfaces/DBTypes.h"
#include "DB/DBGeneratorTemplates.h"

namespace skarvel {

struct TDBTemplatePositionTiming {
  // Seconds, indexed by TDBTemplateItemDurationType: the start after the top
  // of the hour (negative before it, -1 when unknown), the time played, and
  // the unfilled gap directly before a fixed-time block.
  std::array<double, tidtUnderrun + 1> CalculatedDurations{};
  TDBTemplateItemStatusFlags StatusFlags;

  double Offset() const { return CalculatedDurations[tidtOffset]; }
  double Duration() const { return CalculatedDurations[tidtDuration]; }
  double Underrun() const { return CalculatedDurations[tidtUnderrun]; }
};

// Recomputes the metadata of every position; ioMetadata is resized to the
// items. Flags the computation does not own (tisfInfinite, and tisfFixedStart
// of positions outside a fixed-time block) keep their previous values.
void DBCalculateTemplateMetadata(const std::vector<TDBGeneratorTemplateItem>& iItems,
                                 std::vector<TDBTemplatePositionTiming>& ioMetadata);

}  // namespace skarvel
