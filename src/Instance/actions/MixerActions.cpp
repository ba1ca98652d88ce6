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
    std::lock_guard<std::mutex> guard(OpenerHook().Mutex);
    opener = OpenerHook().Opener;
  }
  return opener ? opener(iDevice) : OpenAlsaMixer(iDevice);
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
