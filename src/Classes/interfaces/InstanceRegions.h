#pragma once
// The instance's regions: the table of codes and names, and which content
// region each output region plays.
#include <array>
#include <cstdint>
#include <string>

namespace skarvel {

// One region's code and name; entry 0 of the table is the common region.
struct TRegionConfig {
  std::string Code;
  std::string Name;
};
using TAllRegionConfigArray = std::array<TRegionConfig, 256>;

// Output region k plays content region entry k; entry 0 not 0 makes the
// instance play that one content region alone.
using TInstanceRegionMapping = std::array<uint8_t, 256>;  // the same table as TRegionMappingArray

}  // namespace skarvel
