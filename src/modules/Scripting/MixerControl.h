#pragma once
// The computer's own sound mixers for scripts: volume and mute of a mixer
// device's lines through ALSA's simple mixer elements. A device is an ALSA
// card ("hw:N"), followed by the default control device when that is not a
// card but a plug-in of its own (a sound server's). Destinations and
// connections are the lines of the mixer actions (FindMixerLine): destination
// 0 playback, 1 capture, connection -1 the destination's own line. Volumes are
// in the range 0..65535, mapped linearly onto each element's own range.
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Interface.h"

namespace skarvel {

class IMixer : public virtual IInterface {
public:
  static constexpr TGUID IID = "{0AD3C19F-C51E-4A0B-8A82-04BBFC8EA30F}"_guid;
  virtual std::string GetProductName() = 0;
  virtual int GetDestinationCount() = 0;
  virtual void Mute(int iDestination, int iConnection) = 0;
  virtual void Unmute(int iDestination, int iConnection) = 0;
  virtual bool IsMuted(int iDestination, int iConnection) = 0;
  virtual void GetVolume(int iDestination, int iConnection, int& oLeft, int& oRight) = 0;
  // iRight -1: a mono setting, every channel gets iLeft. The mute state stays.
  virtual void SetVolume(int iDestination, int iConnection, int iLeft, int iRight) = 0;
};
using IMixerPtr = std::shared_ptr<IMixer>;
SKARVEL_REGISTER_INTERFACE(IMixer);

// ALSA names of the mixer devices, in index order.
std::vector<std::string> MixerDeviceNames();
// A new control for the device with that index; raises EArgumentOutOfRange
// beyond the devices and an error when the device cannot be opened.
IMixerPtr CreateMixerControl(int iIndex);

}  // namespace skarvel
