#pragma once
// The instance's regions: the table of codes and names, and which content
// region each output region plays.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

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

// The names of regions 1..iLast, "Region <n>" for one without a name.
inline std::vector<std::string> NamesOfRegions(const TAllRegionConfigArray& iRegions, int iLast) {
  std::vector<std::string> names;
  for (int n = 1; n <= iLast && n < static_cast<int>(iRegions.size()); ++n) {
    const std::string& name = iRegions[static_cast<size_t>(n)].Name;
    names.push_back(name.empty() ? "Region " + std::to_string(n) : name);
  }
  return names;
}

// The highest region with a name; 0 when none has one.
inline int LastNamedRegion(const TAllRegionConfigArray& iRegions) {
  int last = 0;
  for (size_t n = 1; n < iRegions.size(); ++n)
    if (!iRegions[n].Name.empty()) last = static_cast<int>(n);
  return last;
}

}  // namespace skarvel
