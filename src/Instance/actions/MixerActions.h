#pragma once
// Mute and unmute one line of a sound card's mixer. Lines are addressed as
// the stored settings name them: a mixer device by number, a destination
// line by index and a source line within it by index (-1: the destination
// line itself). The mixer behind it is the ALSA mixer unless a test or tool
// installs another.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Playlist/Actions.h"

namespace skarvel {

SKARVEL_DECLARE_EXCEPTION(EMixerError, Exception);

// A destination line by name, with the names of its source lines in the
// order their numbers address them.
struct TMixerDestinationInfo {
  std::string Name;
  std::vector<std::string> Sources;
  bool operator==(const TMixerDestinationInfo&) const = default;
};

class IMixerControl {
public:
  virtual ~IMixerControl();
  // EMixerError when the line does not exist or cannot be muted.
  virtual void SetMute(int iDestination, int iSource, bool iMute) = 0;
  // The device's name; empty when it tells none.
  virtual std::string GetName() { return {}; }
  // The destination lines in the order their numbers address them.
  virtual std::vector<TMixerDestinationInfo> GetDestinations() { return {}; }
};

// Opens mixer device iDevice; EMixerError when there is no such device.
using TMixerOpener = std::function<std::unique_ptr<IMixerControl>(int iDevice)>;
// An empty opener restores the ALSA mixer.
void SetMixerOpener(TMixerOpener iOpener);
std::unique_ptr<IMixerControl> OpenMixer(int iDevice);
// The names of mixer devices 0, 1, ... up to the first that cannot be opened
// (at most iMax); "Mixer <n>" for a device that tells no name.
std::vector<std::string> ListMixerDevices(int iMax = 32);
// The lines of mixer device iDevice; empty when it cannot be opened.
std::vector<TMixerDestinationInfo> ListMixerDestinations(int iDevice);

class IBaseMixerAction : public virtual IAction {
public:
  virtual int GetDevice() = 0;
  virtual void SetDevice(int iValue) = 0;
  virtual int GetDestination() = 0;
  virtual void SetDestination(int iValue) = 0;
  virtual int GetSource() = 0;
  virtual void SetSource(int iValue) = 0;
};

class TBaseMixerAction : public TBaseAction, public virtual IBaseMixerAction {
  SKARVEL_CLASS(TBaseMixerAction, TBaseAction)

public:
  static void DescribeClass(TClassDescription& d);
  using TBaseAction::TBaseAction;

  int GetDevice() override { return ReadField(fDevice); }
  void SetDevice(int iValue) override { WriteField(fDevice, iValue); }
  int GetDestination() override { return ReadField(fDestination); }
  void SetDestination(int iValue) override { WriteField(fDestination, iValue); }
  int GetSource() override { return ReadField(fSource); }
  void SetSource(int iValue) override { WriteField(fSource, iValue); }

protected:
  void SetLineMute(bool iMute);

private:
  int32_t fDevice = 0;
  int32_t fDestination = 0;
  int32_t fSource = 0;
};

class TMuteMixerAction : public TBaseMixerAction {
  SKARVEL_CLASS(TMuteMixerAction, TBaseMixerAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("MuteMixer").Description("Mute mixer channel").Category("Mixer");
  }
  using TBaseMixerAction::TBaseMixerAction;
  void DoExecute(int, int) override { SetLineMute(true); }
};

class TUnmuteMixerAction : public TBaseMixerAction {
  SKARVEL_CLASS(TUnmuteMixerAction, TBaseMixerAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("UnmuteMixer").Description("Unmute mixer channel").Category("Mixer");
  }
  using TBaseMixerAction::TBaseMixerAction;
  void DoExecute(int, int) override { SetLineMute(false); }
};

}  // namespace skarvel
