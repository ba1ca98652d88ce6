#pragma once
// The time left of an on-air item as its countdowns show it (the playlist
// row's duration, the playlist overlay, the player panel): one rounding for
// all of them, so that two displays of the same item never stand a second
// apart.
#include <cmath>

#include "Classes/core/SkarvelTypes.h"

namespace skarvel {

// The seconds left from iPosition to iEnd in whole seconds, to the nearest
// one (a half up), never below zero; 0 for what cannot be reckoned.
inline TTimeValue CountdownSeconds(TTimeValue iEnd, TTimeValue iPosition) {
  const TTimeValue left = iEnd - iPosition;
  if (!std::isfinite(left) || !(left > 0)) return 0.0;
  return std::floor(left + 0.5);
}

}  // namespace skarvel
