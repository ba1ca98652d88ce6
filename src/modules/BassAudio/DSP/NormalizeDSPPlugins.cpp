/*
 * Turns a target level and a measurement into the gain of one volume effect. Preprocess has the
 * file analysed and stores the levels through SetLoudnessInfo, which marks the parameters as
 * changed. When they are next sent, AdjustParameterValue replaces the target with the factor that
 * GainFor yields for those levels.
 */
#include "modules/BassAudio/DSP/NormalizeDSPPlugins.h"

#include <algorithm>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/CueHelpers.h"

namespace skarvel {

void TBaseNormalizeDSPPlugin::DefineTarget(const char* iKey, double iDefault, TDSPParameterType iType) {
  fFXType = audio::FX_VOLUME;
  // The volume record starts with the channel, so that field goes before the target.
  fChannelParamPos = 0;
  double target = iDefault;
  if (auto config = Instance().GetConfig()) target = config->ReadFloat("Skarvel", "Normalization", iKey, iDefault);
  fParameterList = {{"TargetLevel", "Target level", iType, -200.0, 0.0, target}};
}

void TBaseNormalizeDSPPlugin::Preprocess(uint32_t iChannel, const IProgressIndicatorPtr& iPIndicator) {
  auto analyzer =
      std::dynamic_pointer_cast<ILoudnessAnalyzer>(Instance().GetFactory().TryCreateObject(ILoudnessAnalyzer::IID, 0));
  if (!analyzer) throw EIntfCastError("Interface not supported");
  TLoudnessInfo info;
  analyzer->AnalyzeChannel(iChannel, info, iPIndicator);
  SetLoudnessInfo(info);
}

void TBaseNormalizeDSPPlugin::SetLoudnessInfo(const TLoudnessInfo& iInfo) {
  TUpdateScope update(*this);
  fLoudnessInfo = iInfo;
  fChanged |= CHANGE_DSP_PARAMETERS;
  update.End();
}

void TBaseNormalizeDSPPlugin::AdjustParameterValue(int iIndex, TVariant& ioValue) {
  // Only the outgoing copy becomes a linear factor; the stored parameter remains the target level.
  if (iIndex == 0) ioValue = DBToLinear(GainFor(ioValue.AsDouble()));
}

double TNormalizeLoudnessDSPPlugin::GainFor(double iTarget) const {
  const double loudness = iTarget - fLoudnessInfo.Levels[ltLoudness];
  const double ceiling = -1.0 - fLoudnessInfo.Levels[ltTruePeak];
  // For target -23, loudness -30 and true peak -4, the target asks for +7 dB but the ceiling is
  // +3, so +3 is used.
  return loudness < ceiling ? loudness : ceiling;
}

}  // namespace skarvel
