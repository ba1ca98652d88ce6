#pragma once
// Plug-ins with a self-describing parameter list (names, captions, types,
// ranges, defaults) that drives their configuration keys and editors, and
// the plug-ins that realise such a list as one effect of the audio library.
#include <string>
#include <vector>

#include "modules/BassAudio/DSP/BaseDSPPlugin.h"

namespace skarvel {

constexpr uint32_t CHANGE_DSP_PARAMETERS = 0x1000;  // a parameter value changed

class TBaseParameterizedDSPPlugin : public TBaseBassDSPPlugin, public virtual IParameterizedDSPPlugin {
  SKARVEL_CLASS(TBaseParameterizedDSPPlugin, TBaseBassDSPPlugin)

public:
  using TBaseBassDSPPlugin::TBaseBassDSPPlugin;

  TDSPParameterList GetParameterList() override;
  TVariant GetParameter(int iIndex) override;
  void SetParameter(int iIndex, const TVariant& iValue) override;
  TDSPParameterValues GetAllParameters() override;
  void SetAllParameters(const TDSPParameterValues& iValues) override;

protected:
  // Fills fParameterList once the object is complete (settings may be read).
  virtual void DefineParameters() = 0;
  virtual void ApplyParameters() {}
  void AfterClassConfig(const TClassConfig& iConfig) override;
  void DoUpdate() override;
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;

  TDSPParameterList fParameterList;
  TDSPParameterValues fParameters;

private:
  void CheckParameterIndex(int iIndex) const;
};

// One value of an effect's parameter record: the record is a row of 32-bit
// fields, floats or integers, in the order of the effect's structure.
struct TDSPEffectField {
  bool IsInteger = false;
  float Float = 0;
  int32_t Integer = 0;
  std::string Text;  // as the log shows it
};

class TBaseBassFXDSPPlugin : public TBaseParameterizedDSPPlugin, public virtual IBassFXDSPPlugin {
  SKARVEL_CLASS(TBaseBassFXDSPPlugin, TBaseParameterizedDSPPlugin)

public:
  using TBaseParameterizedDSPPlugin::TBaseParameterizedDSPPlugin;
  // The fields sent with the last transfer (the effect's record).
  std::vector<TDSPEffectField> GetLastSentFields() { return ReadField(fLastSent); }

protected:
  void InstallEffect() override;
  void RemoveEffect() override;
  void ApplyParameters() override;
  // May replace the value about to be sent for parameter iIndex (not the stored one).
  virtual void AdjustParameterValue(int, TVariant&) {}

  uint32_t fFXType = 0;
  int fChannelParamPos = 0;

private:
  // Whether the next transfer is the first on a new effect: that one holds
  // at once, later ones may glide.
  bool fFirstTransfer = true;
  std::vector<TDSPEffectField> fLastSent;
};

// Hands a record of fields to the effect of type iType as the layer's
// parameter structure of that type. False (with the library's error set)
// when the effect refuses them or the type takes no such record. iFirst: the
// first transfer to a new effect (a gain holds at once instead of gliding).
bool SetDSPEffectFields(uint32_t iFX, uint32_t iType, const std::vector<TDSPEffectField>& iFields, bool iFirst);

}  // namespace skarvel
