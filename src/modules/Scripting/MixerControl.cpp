#include "modules/Scripting/MixerControl.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>

#include "Classes/core/Exceptions.h"
#include "Instance/actions/AlsaMixer.h"

namespace skarvel {

namespace {

class TMixerControl final : public IMixer {
public:
  explicit TMixerControl(const std::string& iDevice) : fDevice(iDevice) {
    int error = snd_mixer_open(&fMixer, 0);
    if (error >= 0) error = snd_mixer_attach(fMixer, iDevice.c_str());
    if (error >= 0) error = snd_mixer_selem_register(fMixer, nullptr, nullptr);
    if (error >= 0) error = snd_mixer_load(fMixer);
    if (error < 0) {
      if (fMixer) snd_mixer_close(fMixer);
      fMixer = nullptr;
      throw Exception("Cannot open the mixer \"" + iDevice + "\": " + snd_strerror(error));
    }
    // grouped into lines as the mixer actions group them
    for (auto* e = snd_mixer_first_elem(fMixer); e; e = snd_mixer_elem_next(e)) {
      if (!snd_mixer_selem_is_active(e)) continue;
      fInfos.push_back(DescribeMixerElement(e));
      fElements.push_back(e);
    }
    snd_ctl_t* ctl = nullptr;
    if (snd_ctl_open(&ctl, iDevice.c_str(), 0) >= 0) {
      snd_ctl_card_info_t* info;
      snd_ctl_card_info_alloca(&info);
      if (snd_ctl_card_info(ctl, info) >= 0) fProductName = snd_ctl_card_info_get_name(info);
      snd_ctl_close(ctl);
    }
    if (fProductName.empty()) fProductName = iDevice;
  }
  ~TMixerControl() override {
    if (fMixer) snd_mixer_close(fMixer);
  }

  std::string GetProductName() override { return fProductName; }
  // destination 1 is the capture side, so a device that records has both
  int GetDestinationCount() override {
    if (FindMixerLine(fInfos, 1, -1).Found) return 2;
    return FindMixerLine(fInfos, 0, -1).Found ? 1 : 0;
  }

  void Mute(int iDestination, int iConnection) override { SetSwitch(Line(iDestination, iConnection), false); }
  void Unmute(int iDestination, int iConnection) override { SetSwitch(Line(iDestination, iConnection), true); }

  bool IsMuted(int iDestination, int iConnection) override {
    const TLine line = Line(iDestination, iConnection);
    int on = 1;
    if (line.Side == msPlayback) {
      if (!snd_mixer_selem_has_playback_switch(line.Element)) return false;
      Check(snd_mixer_selem_get_playback_switch(line.Element, SND_MIXER_SCHN_FRONT_LEFT, &on));
    } else {
      if (!snd_mixer_selem_has_capture_switch(line.Element)) return false;
      Check(snd_mixer_selem_get_capture_switch(line.Element, SND_MIXER_SCHN_FRONT_LEFT, &on));
    }
    return on == 0;
  }

  void GetVolume(int iDestination, int iConnection, int& oLeft, int& oRight) override {
    const TLine line = Line(iDestination, iConnection);
    long min = 0, max = 0, left = 0, right = 0;
    const bool playback = line.Side == msPlayback;
    if (!(playback ? snd_mixer_selem_has_playback_volume(line.Element) : snd_mixer_selem_has_capture_volume(line.Element))) {
      oLeft = oRight = 0;
      return;
    }
    const bool mono = playback ? snd_mixer_selem_is_playback_mono(line.Element) : snd_mixer_selem_is_capture_mono(line.Element);
    const auto rightChannel = mono ? SND_MIXER_SCHN_MONO : SND_MIXER_SCHN_FRONT_RIGHT;
    if (playback) {
      snd_mixer_selem_get_playback_volume_range(line.Element, &min, &max);
      Check(snd_mixer_selem_get_playback_volume(line.Element, SND_MIXER_SCHN_FRONT_LEFT, &left));
      Check(snd_mixer_selem_get_playback_volume(line.Element, rightChannel, &right));
    } else {
      snd_mixer_selem_get_capture_volume_range(line.Element, &min, &max);
      Check(snd_mixer_selem_get_capture_volume(line.Element, SND_MIXER_SCHN_FRONT_LEFT, &left));
      Check(snd_mixer_selem_get_capture_volume(line.Element, rightChannel, &right));
    }
    oLeft = ToUnits(left, min, max);
    oRight = ToUnits(right, min, max);
  }

  void SetVolume(int iDestination, int iConnection, int iLeft, int iRight) override {
    const TLine line = Line(iDestination, iConnection);
    const bool playback = line.Side == msPlayback;
    if (!(playback ? snd_mixer_selem_has_playback_volume(line.Element) : snd_mixer_selem_has_capture_volume(line.Element)))
      throw Exception("The mixer line has no volume control");
    long min = 0, max = 0;
    if (playback) snd_mixer_selem_get_playback_volume_range(line.Element, &min, &max);
    else snd_mixer_selem_get_capture_volume_range(line.Element, &min, &max);
    const bool mono = playback ? snd_mixer_selem_is_playback_mono(line.Element) : snd_mixer_selem_is_capture_mono(line.Element);
    auto set = [&](snd_mixer_selem_channel_id_t iChannel, int iValue) {
      const long value = FromUnits(iValue, min, max);
      Check(playback ? snd_mixer_selem_set_playback_volume(line.Element, iChannel, value)
                     : snd_mixer_selem_set_capture_volume(line.Element, iChannel, value));
    };
    if (iRight == -1 || mono) {
      const long value = FromUnits(iLeft, min, max);
      Check(playback ? snd_mixer_selem_set_playback_volume_all(line.Element, value)
                     : snd_mixer_selem_set_capture_volume_all(line.Element, value));
      return;
    }
    set(SND_MIXER_SCHN_FRONT_LEFT, iLeft);
    set(SND_MIXER_SCHN_FRONT_RIGHT, iRight);
  }

private:
  static void Check(int iError) {
    if (iError < 0) throw Exception(std::string("Mixer error: ") + snd_strerror(iError));
  }
  static int ToUnits(long iValue, long iMin, long iMax) {
    if (iMax <= iMin) return 0;
    return static_cast<int>(std::lround(static_cast<double>(iValue - iMin) * 65535.0 / static_cast<double>(iMax - iMin)));
  }
  static long FromUnits(int iValue, long iMin, long iMax) {
    const double units = std::clamp(iValue, 0, 65535);
    return iMin + std::lround(units * static_cast<double>(iMax - iMin) / 65535.0);
  }

  struct TLine {
    snd_mixer_elem_t* Element;
    TMixerSide Side;
  };
  // The line, with what others changed on the device since the last call.
  TLine Line(int iDestination, int iConnection) {
    snd_mixer_handle_events(fMixer);
    const TMixerLine line = FindMixerLine(fInfos, iDestination, iConnection);
    if (!line.Found)
      throw EArgumentOutOfRange("Invalid mixer line (destination " + std::to_string(iDestination) + ", connection " +
                                std::to_string(iConnection) + ")");
    return {fElements[line.Element], line.Side};
  }

  void SetSwitch(const TLine& iLine, bool iOn) {
    if (iLine.Side == msPlayback) {
      if (!snd_mixer_selem_has_playback_switch(iLine.Element)) throw Exception("The mixer line has no mute control");
      Check(snd_mixer_selem_set_playback_switch_all(iLine.Element, iOn ? 1 : 0));
    } else {
      if (!snd_mixer_selem_has_capture_switch(iLine.Element)) throw Exception("The mixer line has no mute control");
      Check(snd_mixer_selem_set_capture_switch_all(iLine.Element, iOn ? 1 : 0));
    }
  }

  std::string fDevice;
  std::string fProductName;
  snd_mixer_t* fMixer = nullptr;
  std::vector<TMixerElementInfo> fInfos;
  std::vector<snd_mixer_elem_t*> fElements;
};

}  // namespace

std::vector<std::string> MixerDeviceNames() {
  std::vector<std::string> names;
  int card = -1;
  while (snd_card_next(&card) >= 0 && card >= 0) names.push_back("hw:" + std::to_string(card));
  snd_ctl_t* ctl = nullptr;
  if (snd_ctl_open(&ctl, "default", 0) >= 0) {
    if (snd_ctl_type(ctl) != SND_CTL_TYPE_HW) names.push_back("default");
    snd_ctl_close(ctl);
  }
  return names;
}

IMixerPtr CreateMixerControl(int iIndex) {
  const auto names = MixerDeviceNames();
  if (iIndex < 0 || iIndex >= static_cast<int>(names.size()))
    throw EArgumentOutOfRange("Invalid mixer " + std::to_string(iIndex));
  return std::make_shared<TMixerControl>(names[static_cast<size_t>(iIndex)]);
}

}  // namespace skarvel
