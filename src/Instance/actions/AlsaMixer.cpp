/*
 * Drives a sound card's mixer through ALSA's simple controls. Opening a card takes one snapshot of
 * its active controls, and the free functions below sort that snapshot into a playback and a
 * recording destination. SetMute turns a destination and source number into an index with
 * FindMixerLine and switches the control at that index, while MixerDestinations lists names by
 * asking the same function. Both therefore share one numbering. Failures to open or switch a line
 * are thrown as EMixerError.
 */
#include "Instance/actions/AlsaMixer.h"

#include <alsa/asoundlib.h>

#include <cstdlib>

namespace skarvel {

namespace {

// A volume alone is enough to belong to a side, and a control with both playback and capture parts
// belongs to both, so it can appear under both destinations.
bool IsOnSide(const TMixerElementInfo& iElement, TMixerSide iSide) {
  return iSide == msPlayback ? iElement.PlaybackSwitch || iElement.PlaybackVolume
                             : iElement.CaptureSwitch || iElement.CaptureVolume;
}

std::string LineText(int iDevice, int iDestination, int iSource) {
  return "device " + std::to_string(iDevice) + ", destination " + std::to_string(iDestination) + ", source " +
         std::to_string(iSource);
}

class TAlsaMixer final : public IMixerControl {
public:
  explicit TAlsaMixer(int iDevice) : fDevice(iDevice) {
    const std::string card = "hw:" + std::to_string(iDevice);
    // A negative number is refused before ALSA is called, while fMixer is still null.
    if (iDevice < 0 || snd_mixer_open(&fMixer, 0) < 0) Fail();
    // The order matters: the card is attached, the simple element class registered, and only then
    // does loading fill the element list walked below.
    if (snd_mixer_attach(fMixer, card.c_str()) < 0 || snd_mixer_selem_register(fMixer, nullptr, nullptr) < 0 ||
        snd_mixer_load(fMixer) < 0)
      Fail();
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(fMixer); e; e = snd_mixer_elem_next(e)) {
      // Inactive controls are left out of both vectors, so they take up no source number.
      if (!snd_mixer_selem_is_active(e)) continue;
      fInfos.push_back(DescribeMixerElement(e));
      fElements.push_back(e);
    }
  }
  ~TAlsaMixer() override {
    if (fMixer) snd_mixer_close(fMixer);
  }
  TAlsaMixer(const TAlsaMixer&) = delete;
  TAlsaMixer& operator=(const TAlsaMixer&) = delete;

  void SetMute(int iDestination, int iSource, bool iMute) override {
    const TMixerLine line = FindMixerLine(fInfos, iDestination, iSource);
    if (!line.Found) throw EMixerError("Mixer line not found (" + LineText(fDevice, iDestination, iSource) + ")");
    // The index found in fInfos also fits fElements, because the constructor fills both in the
    // same pass.
    snd_mixer_elem_t* element = fElements[line.Element];
    const TMixerElementInfo& info = fInfos[line.Element];
    int result;
    if (line.Side == msPlayback) {
      // A line may have been found through its volume only, so the switch needs its own check.
      // NoSwitch throws, so result is set whenever it is read.
      if (!info.PlaybackSwitch) NoSwitch(info, iDestination, iSource);
      result = snd_mixer_selem_set_playback_switch_all(element, iMute ? 0 : 1);
    } else {
      if (!info.CaptureSwitch) NoSwitch(info, iDestination, iSource);
      result = snd_mixer_selem_set_capture_switch_all(element, iMute ? 0 : 1);
    }
    if (result < 0) throw EMixerError("Cannot switch mixer line " + info.Name + ": " + snd_strerror(result));
  }

  std::string GetName() override {
    char* name = nullptr;
    if (snd_card_get_name(fDevice, &name) < 0 || !name) return {};
    std::string result = name;
    // ALSA allocates the name with malloc and leaves freeing it to the caller.
    std::free(name);
    return result;
  }
  std::vector<TMixerDestinationInfo> GetDestinations() override { return MixerDestinations(fInfos); }

private:
  // Called from the constructor only. A constructor that throws gets no destructor call, so the
  // mixer must be closed here.
  [[noreturn]] void Fail() {
    if (fMixer) snd_mixer_close(fMixer);
    fMixer = nullptr;
    throw EMixerError("Mixer device " + std::to_string(fDevice) + " not found");
  }
  [[noreturn]] void NoSwitch(const TMixerElementInfo& iInfo, int iDestination, int iSource) {
    throw EMixerError("Mixer line " + iInfo.Name + " has no mute switch (" +
                      LineText(fDevice, iDestination, iSource) + ")");
  }

  int fDevice;
  snd_mixer_t* fMixer = nullptr;
  std::vector<TMixerElementInfo> fInfos;
  // The pointers belong to fMixer and end with it. Entry i describes the same control as
  // fInfos[i].
  std::vector<snd_mixer_elem_t*> fElements;
};

}  // namespace

TMixerElementInfo DescribeMixerElement(snd_mixer_elem_t* iElement) {
  TMixerElementInfo info;
  info.Name = snd_mixer_selem_get_name(iElement);
  info.PlaybackSwitch = snd_mixer_selem_has_playback_switch(iElement);
  info.PlaybackVolume = snd_mixer_selem_has_playback_volume(iElement);
  info.CaptureSwitch = snd_mixer_selem_has_capture_switch(iElement);
  info.CaptureVolume = snd_mixer_selem_has_capture_volume(iElement);
  return info;
}

// Source -1 means the destination's own line, and 0 upwards its other lines. With playback
// controls PCM, Master, Headphone, destination 0 gives Master for -1, PCM for 0 and Headphone for
// 1. Anything out of range returns a line with Found false.
TMixerLine FindMixerLine(const std::vector<TMixerElementInfo>& iElements, int iDestination, int iSource) {
  if (iDestination != 0 && iDestination != 1) return {};
  const TMixerSide side = iDestination == 0 ? msPlayback : msCapture;
  const char* ownName = side == msPlayback ? "Master" : "Capture";
  std::vector<size_t> lines;
  for (size_t i = 0; i < iElements.size(); ++i)
    if (IsOnSide(iElements[i], side)) lines.push_back(i);
  if (lines.empty()) return {};
  size_t own = lines.front();
  for (size_t i : lines)
    if (iElements[i].Name == ownName) {
      own = i;
      break;
    }
  if (iSource == -1) return {true, own, side};
  if (iSource < 0) return {};
  int index = 0;
  for (size_t i : lines) {
    if (i == own) continue;
    // The own line was passed over above without counting, so source numbers have no gap where it
    // stands.
    if (index++ == iSource) return {true, i, side};
  }
  return {};
}

std::vector<TMixerDestinationInfo> MixerDestinations(const std::vector<TMixerElementInfo>& iElements) {
  std::vector<TMixerDestinationInfo> destinations;
  for (int destination = 0; destination < 2; ++destination) {
    const TMixerLine own = FindMixerLine(iElements, destination, -1);
    if (!own.Found) {
      // The placeholder keeps recording at index 1 on a card that has no playback controls.
      destinations.push_back({});
      continue;
    }
    TMixerDestinationInfo info{iElements[own.Element].Name, {}};
    // Counts up until a number finds nothing, which works because source numbers are contiguous.
    for (int source = 0;; ++source) {
      const TMixerLine line = FindMixerLine(iElements, destination, source);
      if (!line.Found) break;
      info.Sources.push_back(iElements[line.Element].Name);
    }
    destinations.push_back(info);
  }
  // no empty destination after the last one a line was found for
  while (!destinations.empty() && destinations.back().Name.empty() && destinations.back().Sources.empty())
    destinations.pop_back();
  return destinations;
}

std::unique_ptr<IMixerControl> OpenAlsaMixer(int iDevice) { return std::make_unique<TAlsaMixer>(iDevice); }

}  // namespace skarvel
