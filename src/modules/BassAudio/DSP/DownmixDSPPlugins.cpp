/*
 * Rearranges channels with the library's mix effect on the worker stream. fMatrix holds a bit mask
 * for each output channel that names the inputs mixed into it; the constructors or the custom
 * plug-in's setters fill it, and ApplyMatrix hands it to the effect. InstallEffect applies the
 * matrix itself, so changes made while no effect runs take hold at the next start.
 */
#include "modules/BassAudio/DSP/DownmixDSPPlugins.h"

#include <vector>

#include "Classes/interfaces/InstanceServices.h"

namespace skarvel {

// Starts as the identity: each output takes just the input of the same number.
TBaseDownmixDSPPlugin::TBaseDownmixDSPPlugin(IInstanceData& iInstance) : TBaseBassDSPPlugin(iInstance) {
  for (int n = 0; n < DOWNMIX_CHANNELS; ++n) fMatrix[static_cast<size_t>(n)] = BassFXChannelFlag(n + 1);
}

// Both outputs of pair k get the same mask. For k = 1 these are entries 2 and 3: the left-only
// plug-in puts channel 3 in both, the right-only one channel 4, and the mono one both flags.
void TBaseDownmixDSPPlugin::SetPairs(uint32_t (*iTake)(int iPair)) {
  for (int k = 0; k < DOWNMIX_CHANNELS / 2; ++k)
    fMatrix[static_cast<size_t>(2 * k)] = fMatrix[static_cast<size_t>(2 * k + 1)] = iTake(k);
}

TLeftChannelOnlyDSPPlugin::TLeftChannelOnlyDSPPlugin(IInstanceData& iInstance) : TBaseDownmixDSPPlugin(iInstance) {
  SetPairs([](int k) { return BassFXChannelFlag(2 * k + 1); });
}

TRightChannelOnlyDSPPlugin::TRightChannelOnlyDSPPlugin(IInstanceData& iInstance) : TBaseDownmixDSPPlugin(iInstance) {
  SetPairs([](int k) { return BassFXChannelFlag(2 * k + 2); });
}

TStereoToMonoDSPPlugin::TStereoToMonoDSPPlugin(IInstanceData& iInstance) : TBaseDownmixDSPPlugin(iInstance) {
  SetPairs([](int k) { return BassFXChannelFlag(2 * k + 1) | BassFXChannelFlag(2 * k + 2); });
}

void TBaseDownmixDSPPlugin::InstallEffect() {
  fFX = audio::ChannelSetFX(fWorkerStream, audio::FX_MIX, fAttachedPriority);
  CheckBassCall("BASS_ChannelSetFX", fFX != 0);
  ApplyMatrix();
}

void TBaseDownmixDSPPlugin::RemoveEffect() {
  if (fFX) audio::ChannelRemoveFX(fWorkerStream, fFX);
  // Zero marks the effect as absent, which keeps DoUpdate from applying a matrix to a removed
  // handle.
  fFX = 0;
}

void TBaseDownmixDSPPlugin::ApplyMatrix() {
  try {
    // A worker stream of more than 30 channels passes the rest unchanged.
    std::vector<int> masks(std::max<size_t>(DOWNMIX_CHANNELS, fWorkerChannelCount));
    for (size_t n = 0; n < masks.size(); ++n)
      masks[n] = static_cast<int>(n < DOWNMIX_CHANNELS ? fMatrix[n] : (n < 32 ? BassFXChannelFlag(static_cast<int>(n) + 1) : 0));
    audio::FXMixParam p;
    p.lChannel = masks.data();
    CheckBassCall("BASS_FXSetParameters", audio::FXSetParameters(fFX, &p));
  } catch (const std::exception& e) {
    // A failure is only logged, so InstallEffect still succeeds and the stream goes on running.
    if (auto log = Instance().GetSystemLog()) log->Log(lcError, std::string(e.what()) + " (" + DoGetCaption() + ")");
  }
}

void TBaseDownmixDSPPlugin::DoUpdate() {
  const uint32_t changed = fChanged;
  TBaseBassDSPPlugin::DoUpdate();
  if ((changed & CHANGE_DOWNMIX_MATRIX) && fFX) ApplyMatrix();
}

TDownmixMatrix TCustomDownmixDSPPlugin::GetMatrix() {
  TReadScope read(*this);
  TDownmixMatrix result{};
  for (int o = 0; o < DOWNMIX_CHANNELS; ++o)
    for (int i = 0; i < DOWNMIX_CHANNELS; ++i)
      result[static_cast<size_t>(o)][static_cast<size_t>(i)] = (fMatrix[static_cast<size_t>(o)] & BassFXChannelFlag(i + 1)) != 0;
  return result;
}

// First index output, second input: setting [0][1] alone feeds the second input to the first
// output. An output with no input set gets mask 0.
void TCustomDownmixDSPPlugin::SetMatrix(const TDownmixMatrix& iMatrix) {
  TUpdateScope update(*this);
  for (int o = 0; o < DOWNMIX_CHANNELS; ++o) {
    uint32_t mask = 0;
    for (int i = 0; i < DOWNMIX_CHANNELS; ++i)
      if (iMatrix[static_cast<size_t>(o)][static_cast<size_t>(i)]) mask |= BassFXChannelFlag(i + 1);
    fMatrix[static_cast<size_t>(o)] = mask;
  }
  fChanged |= CHANGE_DOWNMIX_MATRIX;
  update.End();
}

IConfigValuesPtr TCustomDownmixDSPPlugin::DoGetConfig() {
  IConfigValuesPtr values = TBaseDownmixDSPPlugin::DoGetConfig();
  for (int d = 1; d <= DOWNMIX_CHANNELS; ++d)
    values->WriteInteger("Channel" + std::to_string(d), static_cast<int32_t>(fMatrix[static_cast<size_t>(d - 1)]));
  return values;
}

void TCustomDownmixDSPPlugin::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseDownmixDSPPlugin::DoSetConfig(iValues);
  for (int d = 1; d <= DOWNMIX_CHANNELS; ++d) {
    auto& mask = fMatrix[static_cast<size_t>(d - 1)];
    // A missing value keeps the present mask.
    const int32_t value = iValues->ReadInteger("Channel" + std::to_string(d), static_cast<int32_t>(mask));
    // Masks are stored as signed integers, and a negative one is refused.
    if (value < 0) throw ERangeError("Range check error");
    mask = static_cast<uint32_t>(value);
  }
  fChanged |= CHANGE_DOWNMIX_MATRIX;
}

}  // namespace skarvel
