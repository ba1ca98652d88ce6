#pragma once
// The ALSA mixer as a mixer of destination and source lines. ALSA lists the
// simple controls of a card flatly; they are grouped the way the stored
// settings address them:
//   destination 0: playback. Its own line is "Master" (else the first control
//     with a playback switch or volume); its sources are the other playback
//     controls in ALSA's order. Muting clears the playback switch.
//   destination 1: recording. Its own line is "Capture" (else the first
//     control with a capture switch or volume); its sources are the other
//     capture controls. Muting a source deselects it (clears its capture switch).
#include <memory>
#include <string>
#include <vector>

#include "Instance/actions/MixerActions.h"

// ALSA's simple mixer element (snd_mixer_elem_t), kept out of this header's users
struct _snd_mixer_elem;

namespace skarvel {

// What the grouping needs to know of one simple control.
struct TMixerElementInfo {
  std::string Name;
  bool PlaybackSwitch = false, PlaybackVolume = false;
  bool CaptureSwitch = false, CaptureVolume = false;
};

enum TMixerSide { msPlayback, msCapture };

struct TMixerLine {
  bool Found = false;
  size_t Element = 0;  // index into the list
  TMixerSide Side = msPlayback;
};

// What ALSA says of one simple control (an snd_mixer_elem_t).
TMixerElementInfo DescribeMixerElement(::_snd_mixer_elem* iElement);

TMixerLine FindMixerLine(const std::vector<TMixerElementInfo>& iElements, int iDestination, int iSource);
// The destinations and sources by name, as FindMixerLine numbers them. A card
// with capture lines only names its playback destination "".
std::vector<TMixerDestinationInfo> MixerDestinations(const std::vector<TMixerElementInfo>& iElements);

// Card iDevice ("hw:<n>"); EMixerError "Mixer device %d not found" when it cannot be opened.
std::unique_ptr<IMixerControl> OpenAlsaMixer(int iDevice);

}  // namespace skarvel
