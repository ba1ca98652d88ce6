/*
 * Runs the actions whose numbers must be checked and narrowed before they reach the remote; a
 * value out of range throws before anything is sent.
 */
#include "modules/SAS/SASActions.h"

namespace skarvel {

// The check precedes the cast because 200 would otherwise turn into -56.
int8_t TBaseSASSourceLevelAction::CheckedLevel() {
  const int level = GetLevel();
  if (level < -128 || level > 127) throw ERangeError("Level " + std::to_string(level) + " is out of range");
  return static_cast<int8_t>(level);
}

void TSASSetFaderLevelAction::DoExecute(int, int) {
  const int8_t level = CheckedLevel();
  // Milliseconds to the console's 40 ms units, the remainder dropped.
  const int units = GetFadeTime() / 40;
  // Tests the units, not the milliseconds: 2621439 ms gives 65535 and passes, 2621440 ms gives
  // 65536 and throws.
  if (units < 0 || units > 65535) throw ERangeError("Fade time " + std::to_string(GetFadeTime()) + " is out of range");
  GetSASRemote()->SetFaderLevel(GetSourceName(), level, static_cast<uint16_t>(units));
}

void TSASSetFaderInputGainAction::DoExecute(int, int) {
  const int8_t level = CheckedLevel();
  GetSASRemote()->SetFaderInputGain(GetSourceName(), level);
}

void TBaseSASSetGPIAction::SetGPI(uint8_t iValue) {
  const int number = GetNumber();
  // Without this test 256 would wrap to GPI 0 in the cast.
  if (number < 0 || number > 255) throw ERangeError("GPI " + std::to_string(number) + " is out of range");
  GetSASRemote()->SetGPI(static_cast<uint8_t>(number), iValue);
}

}  // namespace skarvel
