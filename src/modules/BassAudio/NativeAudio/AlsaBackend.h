#pragma once
// The ALSA back-end (through PortAudio): the PCMs named in "bass" [ALSA]
// "Devices" (";"-separated, none by default) that are there at start,
// each a playback entry "ALSA:<pcm>" (its pairs "ALSA:<pcm>:1/2", ... past
// two channels, the whole device then only with "EnableMultichannelDevice")
// and, with "Input", a record entry. Section "ALSA Device <pcm>": "Channels"
// (2), "Input" (on when the PCM records), "EnableMultichannelDevice" (off).
#include <memory>
#include <vector>

#include "Classes/objects/InstanceObject.h"
#include "modules/BassAudio/SoundDevice.h"

namespace skarvel {

inline constexpr const char* DEVICE_CLASS_ALSA = "ALSA";
inline constexpr int SORT_ORDER_ALSA = 2000;

class TBassAlsaManager : public TUpdateObject {
  SKARVEL_CLASS(TBassAlsaManager, TUpdateObject)

public:
  explicit TBassAlsaManager(IInstanceData& iInstance);
  ~TBassAlsaManager() override;

private:
  std::vector<std::shared_ptr<TBassSoundDevice>> fDevices;
};

}  // namespace skarvel
