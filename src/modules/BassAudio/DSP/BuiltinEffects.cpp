/*
 * Supplies the tables that turn a generic effect plug-in into a particular one. Each
 * DefineParameters sets the library effect type, fChannelParamPos and the parameter list with
 * ranges and defaults. In the amplification fChannelParamPos is 0, while in the other four effects
 * it equals the number of listed parameters, so it needs checking whenever a list changes.
 */
#include "modules/BassAudio/DSP/BuiltinEffects.h"

#include <cstdio>

namespace skarvel {

namespace {

TDSPParameter BuiltinParameter(const char* iName, const char* iCaption, TDSPParameterType iType, double iMin,
                               double iMax, double iDefault) {
  return {iName, iCaption, iType, iMin, iMax, iDefault};
}

}  // namespace

void TAmplificationDSPPlugin::DefineParameters() {
  fFXType = audio::FX_VOLUME;
  fChannelParamPos = 0;
  // The default of 0 dB is unity gain, so a new plug-in leaves the level as it is.
  fParameterList = {BuiltinParameter("Volume", "Volume", ptDBAsLinear, -200, 60, 0)};
}

std::string TAmplificationDSPPlugin::DoGetCaption() {
  char text[64];
  // Before any parameters exist the caption shows 0.00 dB. A volume of -6 gives "Amplification -
  // -6.00 dB", as the dash belongs to the text and not to the number.
  std::snprintf(text, sizeof text, " - %.2f dB", fParameters.empty() ? 0.0 : fParameters[0].AsDouble());
  return GetObjectClassDescription() + text;
}

void TDynamicAmplificationDSPPlugin::DefineParameters() {
  fFXType = audio::FX_DAMP;
  fChannelParamPos = 5;
  fParameterList = {
      BuiltinParameter("Target", "Target level", ptDBAsLinear, -200, 0, -0.5),
      BuiltinParameter("Quiet", "Quiet level", ptDBAsLinear, -200, 0, -30),
      BuiltinParameter("Rate", "Adjustment rate", ptLinear, 0, 1, 0.01),
      BuiltinParameter("Gain", "Amplification level", ptDBAsLinear, -200, 60, 0),
      BuiltinParameter("Delay", "Delay", ptLinear, 0, 10, 0.35),
  };
}

void TCompressorDSPPlugin::DefineParameters() {
  fFXType = audio::FX_COMPRESSOR;
  fChannelParamPos = 3;
  fParameterList = {
      BuiltinParameter("Threshold", "Threshold", ptDBAsLinear, -200, 0, -15),
      BuiltinParameter("Attack", "Attack", ptLinear, 0, 1000, 10),
      BuiltinParameter("Release", "Release", ptLinear, 0, 5000, 50),
  };
}

// Gain and threshold are ptDB here, whereas the simple compressor declares its threshold as
// ptDBAsLinear; the two kinds are not interchangeable between the tables.
void TAdvancedCompressorDSPPlugin::DefineParameters() {
  fFXType = audio::FX_COMPRESSOR2;
  fChannelParamPos = 5;
  fParameterList = {
      BuiltinParameter("Gain", "Gain", ptDB, -60, 60, 0),
      BuiltinParameter("Threshold", "Threshold", ptDB, -200, 0, -15),
      BuiltinParameter("Ratio", "Ratio", ptLinear, 1, 100, 3),
      BuiltinParameter("Attack", "Attack", ptLinear, 0.01, 1000, 10),
      BuiltinParameter("Release", "Release", ptLinear, 0.01, 5000, 50),
  };
}

// With dry mix 0 and wet mix 1 the defaults let only the delayed signal through. The stereo entry
// is written out because BuiltinParameter takes numeric limits, and a switch has none.
void TEchoDelayDSPPlugin::DefineParameters() {
  fFXType = audio::FX_ECHO4;
  fChannelParamPos = 5;
  fParameterList = {
      BuiltinParameter("DryMix", "Dry Mix", ptLinear, -2, 2, 0),
      BuiltinParameter("WetMix", "Wet Mix", ptLinear, -2, 2, 1),
      BuiltinParameter("Feedback", "Feedback", ptLinear, -1, 1, 0),
      BuiltinParameter("Delay", "Delay", ptLinear, 0, 60, 2),
      {"Stereo", "Stereo link", ptBool, TVariant(), TVariant(), false},
  };
}

}  // namespace skarvel
