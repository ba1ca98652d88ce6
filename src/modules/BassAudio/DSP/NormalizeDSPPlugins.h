#pragma once
// File plug-ins that bring a file to a target level in one processing run:
// they measure the whole file first, then apply one constant gain.
#include "modules/BassAudio/DSP/ParameterizedDSPPlugin.h"

namespace skarvel {

class TBaseNormalizeDSPPlugin : public TBaseBassFXDSPPlugin, public virtual IFileDSPPlugin {
  SKARVEL_CLASS(TBaseNormalizeDSPPlugin, TBaseBassFXDSPPlugin)

public:
  using TBaseBassFXDSPPlugin::TBaseBassFXDSPPlugin;
  // Measures the channel to its end with the instance's loudness analyzer.
  void Preprocess(uint32_t iChannel, const IProgressIndicatorPtr& iPIndicator) override;
  TLoudnessInfo GetLoudnessInfo() { return ReadField(fLoudnessInfo); }
  void SetLoudnessInfo(const TLoudnessInfo& iInfo);
  // The gain in dB for a target and the measured levels.
  virtual double GainFor(double iTarget) const = 0;

protected:
  TDSPPluginCapabilities DoGetCapabilities() override { return {pcHandleFile, pcNeedsPreprocessing}; }
  void AdjustParameterValue(int iIndex, TVariant& ioValue) override;
  // The parameter list with its default from "Skarvel" [Normalization] iKey.
  void DefineTarget(const char* iKey, double iDefault, TDSPParameterType iType);

  TLoudnessInfo fLoudnessInfo{};  // levels 0 until measured
};

class TNormalizePeakDSPPlugin : public TBaseNormalizeDSPPlugin {
  SKARVEL_CLASS(TNormalizePeakDSPPlugin, TBaseNormalizeDSPPlugin)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("NormalizePeak").OtherClassID("Normalize").Description("Normalize (Peak)");
  }
  using TBaseNormalizeDSPPlugin::TBaseNormalizeDSPPlugin;
  double GainFor(double iTarget) const override { return iTarget - fLoudnessInfo.Levels[ltPeak]; }

protected:
  void DefineParameters() override { DefineTarget("PeakTargetLevel", 0.0, ptDB); }
};

class TNormalizeTruePeakDSPPlugin : public TBaseNormalizeDSPPlugin {
  SKARVEL_CLASS(TNormalizeTruePeakDSPPlugin, TBaseNormalizeDSPPlugin)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("NormalizeTruePeak").OtherClassID("Normalize").Description("Normalize (True Peak)");
  }
  using TBaseNormalizeDSPPlugin::TBaseNormalizeDSPPlugin;
  double GainFor(double iTarget) const override { return iTarget - fLoudnessInfo.Levels[ltTruePeak]; }

protected:
  void DefineParameters() override { DefineTarget("TruePeakTargetLevel", -1.0, ptDB); }
};

class TNormalizeLoudnessDSPPlugin : public TBaseNormalizeDSPPlugin {
  SKARVEL_CLASS(TNormalizeLoudnessDSPPlugin, TBaseNormalizeDSPPlugin)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("NormalizeLoudness").Description("Normalize (R128 Loudness)");
  }
  using TBaseNormalizeDSPPlugin::TBaseNormalizeDSPPlugin;
  // The loudness target, but never a true peak above -1 dBTP.
  double GainFor(double iTarget) const override;

protected:
  void DefineParameters() override { DefineTarget("LoudnessTargetLevel", -23.0, ptLUFS); }
};

}  // namespace skarvel
