/*
 * Implements the shared encoder lookup of the encoder actions and the one action that switches an
 * input. Each run asks the module for its encoder again, and a missing one ends the action with an
 * exception instead of a null pointer.
 */
#include "modules/Encoder/EncoderActions.h"

#include "Classes/core/Exceptions.h"

namespace skarvel {

IEncoderSwitchInputAction::~IEncoderSwitchInputAction() = default;

IBassStreamingEncoderPtr TBaseEncoderAction::Encoder() {
  IBassStreamingEncoderPtr encoder = GetEncoderModule(Instance())->GetEncoder();
  if (!encoder) throw EMessage("The streaming encoder does not run in this mode.");
  return encoder;
}

void TEncoderSwitchInputAction::DescribeClass(TClassDescription& d) {
  d.ClassID("EncoderSwitchInput").Description("Switch input on or off");
  TFieldDeclarer<TEncoderSwitchInputAction> f(d);
  f.Enum("Input", &TEncoderSwitchInputAction::fInput, eiMic).XMLAttribute();
  f.OnOff("NewState", &TEncoderSwitchInputAction::fNewState, true).XMLAttribute();
}

// Turns an old class name into the two fields of this action: "EncoderLineInputDisable" becomes
// eiLine with false. The live feed names map to eiMic like the microphone ones. A name outside the
// table leaves both fields as they were.
void TEncoderSwitchInputAction::HandleTranslatedClassName(const std::string& iClassName) {
  static const struct {
    const char* ClassID;
    TEncoderInput Input;
    bool NewState;
  } kOldClasses[] = {
      {"EncoderLineInputEnable", eiLine, true},  {"EncoderLineInputDisable", eiLine, false},
      {"EncoderMicInputEnable", eiMic, true},    {"EncoderMicInputDisable", eiMic, false},
      {"EncoderLiveFeedEnable", eiMic, true},    {"EncoderLiveFeedDisable", eiMic, false},
  };
  for (const auto& old : kOldClasses)
    if (iClassName == old.ClassID) {
      SetInput(old.Input);
      SetNewState(old.NewState);
      return;
    }
}

}  // namespace skarvel
