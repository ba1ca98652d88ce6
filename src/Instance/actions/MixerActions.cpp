/*
 * Opens sound-card mixers through a replaceable opener and builds on it the device lists and the
 * muting of one line. OpenMixer is the one way in: it calls the opener that SetMixerOpener stored,
 * or the ALSA mixer when that is empty. The two listing functions turn EMixerError into a shorter
 * or empty result, while SetLineMute lets it through to the caller.
 */
#include "Instance/actions/MixerActions.h"

#include <mutex>

#include "Instance/actions/AlsaMixer.h"

namespace skarvel {

IMixerControl::~IMixerControl() = default;

namespace {

struct TOpenerHook {
  std::mutex Mutex;
  TMixerOpener Opener;
};

TOpenerHook& OpenerHook() {
  // Built on first use, so it is ready even for a call made during static initialisation.
  static TOpenerHook hook;
  return hook;
}

}  // namespace

void SetMixerOpener(TMixerOpener iOpener) {
  std::lock_guard<std::mutex> guard(OpenerHook().Mutex);
  OpenerHook().Opener = std::move(iOpener);
}

std::unique_ptr<IMixerControl> OpenMixer(int iDevice) {
  TMixerOpener opener;
  {
    // The opener is copied under the lock but called outside it: a slow device holds up no other
    // caller, and an opener may itself call SetMixerOpener without a deadlock.
    std::lock_guard<std::mutex> guard(OpenerHook().Mutex);
    opener = OpenerHook().Opener;
  }
  return opener ? opener(iDevice) : OpenAlsaMixer(iDevice);
}

std::vector<std::string> ListMixerDevices(int iMax) {
  std::vector<std::string> names;
  for (int device = 0; device < iMax; ++device) {
    std::unique_ptr<IMixerControl> mixer;
    try {
      mixer = OpenMixer(device);
    } catch (const EMixerError&) {
      // Device numbers count as gapless: with 0 and 2 present, the failure at 1 ends the list.
      break;
    }
    if (!mixer) break;
    const std::string name = mixer->GetName();
    names.push_back(name.empty() ? "Mixer " + std::to_string(device) : name);
  }
  return names;
}

std::vector<TMixerDestinationInfo> ListMixerDestinations(int iDevice) {
  try {
    auto mixer = OpenMixer(iDevice);
    return mixer ? mixer->GetDestinations() : std::vector<TMixerDestinationInfo>{};
  } catch (const EMixerError&) {
    return {};
  }
}

void TBaseMixerAction::DescribeClass(TClassDescription& d) {
  TFieldDeclarer<TBaseMixerAction> f(d);
  f.Integer("Device", &TBaseMixerAction::fDevice, 0);
  f.Integer("Destination", &TBaseMixerAction::fDestination, 0);
  f.Integer("Source", &TBaseMixerAction::fSource, 0);
}

void TBaseMixerAction::SetLineMute(bool iMute) {
  // A missing card or line is reported: an action that silently does
  // nothing would leave a channel open that should be closed.
  OpenMixer(GetDevice())->SetMute(GetDestination(), GetSource(), iMute);
}

}  // namespace skarvel
