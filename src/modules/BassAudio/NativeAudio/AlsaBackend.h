#pragma once
// The ALSA back-end (through PortAudio): the PCMs named in "bass" [ALSA]
// "Devices" (";"-separated, none by default) that are there at start.
// Section "ALSA Device <pcm>": "Channels" (2), "Input" (on when the PCM
// records), "EnableMultichannelDevice" (off), "OutputChannelGroups" and
// "InputChannelGroups" (channel-group texts, empty by default).
//
// A PCM's output is opened with its channels once, and each playback entry
// plays on some of them; its input (record entries) likewise. Without a
// group text a side is "ALSA:<pcm>" up to two channels, else its pairs
// "ALSA:<pcm>:1/2", "ALSA:<pcm>:3/4", ... With one: an entry per group,
// "ALSA:<pcm>:1/2" for the first and second channel, "ALSA:<pcm>:5" for the
// fifth alone; "-" gives none. Once a side is cut into groups, the whole
// side is "ALSA:<pcm>" only with "EnableMultichannelDevice". Groups that
// name a channel twice or past "Channels" are logged, and that side of the
// PCM gets no group entries.
#include <memory>
#include <string>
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
