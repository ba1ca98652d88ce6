#pragma once
// The time left of an on-air item as its countdowns show it (the playlist
// row's duration, the playlist overlay, the player panel, the cart face, the
// database manager's preview): one rounding for all of them, so that two
// displays of the same item never stand a second apart.
#include <cmath>
#include <string>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/core/TimeValues.h"

namespace skarvel {

// The seconds left from iPosition to iEnd in whole seconds, to the nearest
// one (a half up), never below zero; 0 for what cannot be reckoned.
inline TTimeValue CountdownSeconds(TTimeValue iEnd, TTimeValue iPosition) {
  const TTimeValue left = iEnd - iPosition;
  if (!std::isfinite(left) || !(left > 0)) return 0.0;
  return std::floor(left + 0.5);
}

// Whether a time format shows fractions of a second (tenths, hundredths, milliseconds).
inline bool ShowsFractionsOfSeconds(const std::string& iFormat) {
  return iFormat.find_first_of("zZuUvV") != std::string::npos;
}

// The countdown from iPosition to iEnd written with iFormat: whole seconds
// as CountdownSeconds gives them, or the exact time left (never below zero)
// when the format shows fractions of a second.
inline std::string FormatCountdown(const std::string& iFormat, bool iTruncate, TTimeValue iEnd,
                                   TTimeValue iPosition) {
  const TTimeValue left = iEnd - iPosition;
  return FormatTimeValueEx(iFormat, iTruncate, false,
                           ShowsFractionsOfSeconds(iFormat) ? (std::isfinite(left) && left > 0 ? left : 0.0)
                                                            : CountdownSeconds(iEnd, iPosition));
}

}  // namespace skarvel
