/*
 * Keeps a list of parameter descriptions with a parallel list of values, and sends the values to
 * an audio effect as one record. Setters store a value and raise CHANGE_DSP_PARAMETERS; DoUpdate
 * then calls ApplyParameters, unless a restart has already done so. TBaseBassFXDSPPlugin builds
 * the record field by field and SetDSPEffectFields copies it into the structure for the effect's
 * type. The values are guarded by the object's read and update scopes.
 */
#include "modules/BassAudio/DSP/ParameterizedDSPPlugin.h"

#include <cstdio>

#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/CueHelpers.h"

namespace skarvel {

namespace {

// Values compare as numbers when both are numbers, so that 3 and 3.0 are one.
bool ParameterizedSameValue(const TVariant& iA, const TVariant& iB) {
  // Booleans count as numbers here, so true equals 1 and setting one over the other is no change.
  const bool aNum = iA.IsNumeric() || std::holds_alternative<bool>(iA);
  const bool bNum = iB.IsNumeric() || std::holds_alternative<bool>(iB);
  if (aNum && bNum) return iA.AsDouble() == iB.AsDouble();
  return static_cast<const TVariantBase&>(iA) == static_cast<const TVariantBase&>(iB);
}

constexpr int kParameterizedGlideMs = 20;  // a changed gain glides so long

// A 32-bit float as the log shows it: its own seven digits.
std::string ParameterizedFieldText(float iValue) {
  char text[32];
  // The float 0.1 is about 0.100000001 as a double; seven digits show it as 0.1.
  std::snprintf(text, sizeof text, "%.7g", static_cast<double>(iValue));
  return text;
}

}  // namespace

void TBaseParameterizedDSPPlugin::AfterClassConfig(const TClassConfig& iConfig) {
  TBaseBassDSPPlugin::AfterClassConfig(iConfig);
  DefineParameters();
  // Rebuilds the values from the defaults, one for each description. Loops elsewhere index both
  // lists with the same number, so their sizes must stay equal.
  fParameters.clear();
  for (const auto& p : fParameterList) fParameters.push_back(p.DefaultValue);
}

// Call it inside a read or update scope, as it reads the size of fParameters.
void TBaseParameterizedDSPPlugin::CheckParameterIndex(int iIndex) const {
  if (iIndex < 0 || static_cast<size_t>(iIndex) >= fParameters.size()) throw ERangeError("Range check error");
}

TDSPParameterList TBaseParameterizedDSPPlugin::GetParameterList() {
  TReadScope read(*this);
  return fParameterList;
}

TVariant TBaseParameterizedDSPPlugin::GetParameter(int iIndex) {
  TReadScope read(*this);
  CheckParameterIndex(iIndex);
  return fParameters[static_cast<size_t>(iIndex)];
}

void TBaseParameterizedDSPPlugin::SetParameter(int iIndex, const TVariant& iValue) {
  TUpdateScope update(*this);
  CheckParameterIndex(iIndex);
  auto& value = fParameters[static_cast<size_t>(iIndex)];
  // An equal value raises no change flag, so it causes no new transfer to the effect.
  if (!ParameterizedSameValue(value, iValue)) {
    value = iValue;
    fChanged |= CHANGE_DSP_PARAMETERS;
  }
  update.End();
}

TDSPParameterValues TBaseParameterizedDSPPlugin::GetAllParameters() {
  TReadScope read(*this);
  return fParameters;
}

void TBaseParameterizedDSPPlugin::SetAllParameters(const TDSPParameterValues& iValues) {
  TUpdateScope update(*this);
  // A short list is refused before anything is stored. Extra values at the end of a longer one are
  // ignored.
  if (iValues.size() < fParameterList.size()) throw ERangeError("Range check error");
  for (size_t i = 0; i < fParameterList.size(); ++i)
    if (!ParameterizedSameValue(fParameters[i], iValues[i])) {
      fParameters[i] = iValues[i];
      fChanged |= CHANGE_DSP_PARAMETERS;
    }
  update.End();
}

void TBaseParameterizedDSPPlugin::DoUpdate() {
  // Taken before the base class runs, so that the test below sees the flags this update began
  // with.
  const uint32_t changed = fChanged;
  TBaseBassDSPPlugin::DoUpdate();
  // A restart just sent every value.
  const bool restarted = fActive && fEnabled && (changed & CHANGE_CONFIG_RESTART);
  // Sending again after a restart would be a second transfer, which no longer counts as the first
  // on the new effect.
  if ((changed & CHANGE_DSP_PARAMETERS) && !restarted) ApplyParameters();
}

IConfigValuesPtr TBaseParameterizedDSPPlugin::DoGetConfig() {
  IConfigValuesPtr values = TBaseBassDSPPlugin::DoGetConfig();
  for (size_t i = 0; i < fParameterList.size(); ++i) {
    const auto& p = fParameterList[i];
    if (p.ParamType == ptBool) values->WriteOnOff(p.Name, fParameters[i].AsBoolean());
    else values->WriteFloat(p.Name, fParameters[i].AsDouble());
  }
  return values;
}

// The current value is passed as the fallback for each key. The change flag is raised in any case,
// without comparing old and new values.
void TBaseParameterizedDSPPlugin::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseBassDSPPlugin::DoSetConfig(iValues);
  for (size_t i = 0; i < fParameterList.size(); ++i) {
    const auto& p = fParameterList[i];
    if (p.ParamType == ptBool) fParameters[i] = iValues->ReadOnOff(p.Name, fParameters[i].AsBoolean());
    else fParameters[i] = iValues->ReadFloat(p.Name, fParameters[i].AsDouble());
  }
  fChanged |= CHANGE_DSP_PARAMETERS;
}

// ---------------------------------------------------------------- TBaseBassFXDSPPlugin

void TBaseBassFXDSPPlugin::InstallEffect() {
  fDSP = audio::ChannelSetFX(fWorkerStream, fFXType, fAttachedPriority);
  CheckBassCall("BASS_ChannelSetFX", fDSP != 0);
  // Both the handle and this flag must be set before ApplyParameters, which returns at once
  // without a handle and passes the flag on with the record.
  fFirstTransfer = true;
  ApplyParameters();
}

void TBaseBassFXDSPPlugin::RemoveEffect() {
  if (fDSP) audio::ChannelRemoveFX(fWorkerStream, fDSP);
  // A zero handle turns later calls of ApplyParameters into no-ops until the next install.
  fDSP = 0;
}

void TBaseBassFXDSPPlugin::ApplyParameters() {
  if (!fDSP) return;
  std::vector<TDSPEffectField> fields;
  const auto addChannelField = [&] { fields.push_back({true, 0, audio::FX_CHANALL, "-1"}); };
  // Runs one step past the last parameter so that the channel field can also come last. With five
  // parameters and fChannelParamPos 5 it becomes the sixth field; with one parameter and position
  // 0 it comes first.
  for (size_t p = 0; p <= fParameterList.size(); ++p) {
    if (static_cast<int>(p) == fChannelParamPos) addChannelField();
    if (p == fParameterList.size()) break;
    // A copy, so that AdjustParameterValue can change what is sent without touching the stored
    // value.
    TVariant value = fParameters[p];
    AdjustParameterValue(static_cast<int>(p), value);
    TDSPEffectField field;
    switch (fParameterList[p].ParamType) {
      case ptDBAsLinear:
        field.Float = static_cast<float>(DBToLinear(value.AsDouble()));
        field.Text = ParameterizedFieldText(field.Float);
        break;
      case ptBool:
        field.IsInteger = true;
        field.Integer = value.AsBoolean() ? 1 : 0;
        // The log shows true as -1, while the record carries 1.
        field.Text = value.AsBoolean() ? "-1" : "0";
        break;
      // Other types go out unconverted, ptDB included. The normalizers depend on this: their value
      // is already a linear factor by now.
      default:
        field.Float = static_cast<float>(value.AsDouble());
        field.Text = ParameterizedFieldText(field.Float);
        break;
    }
    fields.push_back(field);
  }
  // Recorded before the transfer, so it also holds a record that the effect then refuses.
  fLastSent = fields;
  try {
    CheckBassCall("BASS_FXSetParameters", SetDSPEffectFields(fDSP, fFXType, fields, fFirstTransfer));
    // Reached only on success: after a refusal the next attempt still counts as the first and sets
    // the gain at once. The failure is logged with the values and does not reach the caller.
    fFirstTransfer = false;
  } catch (const std::exception& e) {
    std::string text;
    for (const auto& f : fields) text += (text.empty() ? "" : " ") + f.Text;
    if (auto log = Instance().GetSystemLog())
      log->Log(lcError, std::string(e.what()) + " (" + DoGetCaption() + "). Parameters: " + text);
  }
}

// Fields are read by position, so the parameter list and the channel position must follow the
// order noted at each case. Too few fields lead to the failing call at the end; extra ones are
// ignored.
bool SetDSPEffectFields(uint32_t iFX, uint32_t iType, const std::vector<TDSPEffectField>& iFields, bool iFirst) {
  const auto f = [&](size_t i) { return i < iFields.size() ? iFields[i].Float : 0.0f; };
  // A float field read as an integer gives 0, since only the member for its own kind is filled.
  const auto n = [&](size_t i) { return i < iFields.size() ? iFields[i].Integer : 0; };
  const auto need = [&](size_t iCount) { return iFields.size() >= iCount; };
  switch (iType) {
    case audio::FX_VOLUME: {  // channel, volume
      if (!need(2)) break;
      audio::FXVolumeParam p;
      p.lChannel = n(0);
      p.fTarget = f(1);
      // A changed gain glides from the one in force: no click.
      p.fCurrent = iFirst ? p.fTarget : -1.0f;
      // Later transfers take 20 / 1000 = 0.02 seconds.
      p.fTime = iFirst ? 0.0f : kParameterizedGlideMs / 1000.0f;
      return audio::FXSetParameters(iFX, &p);
    }
    case audio::FX_DAMP: {  // target, quiet, rate, gain, delay, channel
      if (!need(6)) break;
      audio::FXDampParam p{f(0), f(1), f(2), f(3), f(4), n(5)};
      return audio::FXSetParameters(iFX, &p);
    }
    case audio::FX_COMPRESSOR: {  // threshold, attack, release, channel
      if (!need(4)) break;
      audio::FXCompressorParam p{f(0), f(1), f(2), n(3)};
      return audio::FXSetParameters(iFX, &p);
    }
    case audio::FX_COMPRESSOR2: {  // gain, threshold, ratio, attack, release, channel
      if (!need(6)) break;
      audio::FXCompressor2Param p{f(0), f(1), f(2), f(3), f(4), n(5)};
      return audio::FXSetParameters(iFX, &p);
    }
    case audio::FX_ECHO4: {  // dry, wet, feedback, delay, stereo, channel
      if (!need(6)) break;
      // The stereo switch has to come from a ptBool parameter, as only those and the channel fill
      // Integer.
      audio::FXEcho4Param p{f(0), f(1), f(2), f(3), n(4) != 0, n(5)};
      return audio::FXSetParameters(iFX, &p);
    }
    default:
      break;
  }
  // No record of this shape for the type: the library's own answer.
  audio::FXVolumeParam none;
  none.fTime = -1;
  // Handle 0 names no effect, so the call fails and leaves an error code for the caller's check.
  return audio::FXSetParameters(0, &none);
}

}  // namespace skarvel
