#pragma once
// How a kind of button looks in each of its four states. Colours stay colour
// configurations and are resolved each time the skin is applied, so a
// light/dark switch or another skin needs no reload.
#include <array>
#include <string>

#include "GUI/Framework/ColorConfig.h"

namespace skarvel {

class TSKCustomButtonBase;

enum TButtonState : uint8_t { bsInactive, bsActive, bsDisabled, bsDisabledActive };
SKARVEL_DESCRIBE_ENUM(TButtonState, "bs", (bsInactive, "Inactive"), (bsActive, "Active"), (bsDisabled, "Disabled"),
                      (bsDisabledActive, "Disabled+Active"))
constexpr int BUTTON_STATE_COUNT = bsDisabledActive + 1;

struct TSKButtonSkinStateConfig {
  TColorConfig Color;
  TColorConfig GradientColor;
  std::string FontName = "Tahoma";
  int FontSize = 14;
  TFontStyles FontStyle = 0;
  TColorConfig FontColor;
  bool UseGradient = false;

  void Assign(const TSKButtonSkinStateConfig& iOther) { *this = iOther; }
  IConfigValuesPtr GetConfig() const;
  // Missing or empty colours keep theirs; the other keys default to the current values.
  void SetConfig(const IConfigValuesPtr& iValues);
  // Name, size and style into the button's font, the colour resolved.
  void AssignFont(TSKCustomButtonBase& iButton, ISkinColors& iSkin) const;
};

class TSKButtonSkin {
public:
  explicit TSKButtonSkin(ISkinColorsPtr iSkinColors);

  TColorConfig BorderColor;
  TColorConfig HoverBorderColor;

  TSKButtonSkinStateConfig& GetStateConfig(TButtonState iState) { return fStates[iState]; }
  const TSKButtonSkinStateConfig& GetStateConfig(TButtonState iState) const { return fStates[iState]; }
  void LoadDefaults();
  void Assign(const TSKButtonSkin& iOther);

  // "BorderColor", "HoverBorderColor", then each state's keys behind its key ("InactiveColor").
  IConfigValuesPtr GetConfig() const;
  void SetConfig(const IConfigValuesPtr& iValues);
  // iPrefix + key sets every state, iPrefix + state key + key one state.
  void LoadSkin(const IConfigValuesPtr& iValues, const std::string& iPrefix);
  // Later prefixes override earlier ones.
  void LoadSkinWithPrefixes(const IConfigValuesPtr& iValues, const std::vector<std::string>& iPrefixes);

  // The state for enabled/active, then colours and font into the button; for OnPaint handlers.
  static TButtonState StateFor(bool iEnabled, bool iActive);
  void HandleButton(TSKCustomButtonBase& iButton, bool iActive) const;
  void HandleGraphicButton(TSKCustomButtonBase& iButton, bool iActive) const { HandleButton(iButton, iActive); }

  // The largest pixel height among the four state fonts.
  int GetMaxFontHeight() const;
  // Font commands such as "ACTIVEFONTSIZE 18" (iPrefix in front of the state key);
  // true when a state changed.
  bool ExecuteCommand(const std::string& iCommand, const std::string& iPrefix);

private:
  ISkinColorsPtr fSkinColors;
  std::array<TSKButtonSkinStateConfig, BUTTON_STATE_COUNT> fStates;
};

}  // namespace skarvel
