#pragma once
// The JACK back-end: each configured server is one physical device, a client
// of that server with a port per channel. Its ports are cut into channel
// groups, and each group is a playback or record entry in the instance's
// device lists. The output groups are channel ranges of one master mixer that
// the server's process callback pulls; the input groups are channel ranges of
// the stream that callback records into, which it also drives, so record
// clients follow the server's clock. The server's period is the buffer.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Enums.h"
#include "Classes/core/SimpleThread.h"
#include "Classes/objects/InstanceObject.h"
#include "modules/BassAudio/BassInterfaces.h"
#include "modules/BassAudio/BassLevelInfo.h"
#include "modules/BassAudio/SoundDevice.h"
#include "platform/audio/Devices.h"

namespace skarvel {

inline constexpr const char* DEVICE_CLASS_JACK = "JACK";
inline constexpr int SORT_ORDER_JACK = 3000;

// "JACK:<server>:1/2": the server's name and the group's 1-based channels.
std::string JackDeviceID(const std::string& iServer, const std::vector<int>& iChannels);
// "JACK: <server> (<channel>, <channel>)".
std::string JackDisplayName(const std::string& iServer, const std::vector<std::string>& iChannelNames);

class TBassJackPhysicalDevice : public TBassSoundDevice {
  SKARVEL_CLASS(TBassJackPhysicalDevice, TBassSoundDevice)

public:
  // Reads "bass" [JACK Device <server>].
  TBassJackPhysicalDevice(IInstanceData& iInstance, const audio::DeviceInfo& iServer);
  ~TBassJackPhysicalDevice() override;
  // Enters one entry per channel group into the device lists; wrong groups
  // raise (the manager logs them).
  void EnterDevices();

  const std::string& GetServerName() const { return fServer.id; }
  std::string GetSummary() const;

  // The server went away while the device was in use (set from the
  // server's thread; the device is not opened again).
  bool IsLost() const { return fLost.load(); }
  ILevelInfoPtr GetPlaybackLevelInfo();
  ILevelInfoPtr GetRecordLevelInfo();

protected:
  void DeviceOpened() override;
  void DeviceClosing() override;

private:
  // Checks the groups of one side and enters one entry per group.
  void MakeEntries(bool iOutput, const std::vector<std::vector<int>>& iGroups, int iPorts,
                   const std::vector<std::string>& iPhysicalNames);

  audio::DeviceInfo fServer;
  bool fAutoConnect = true;
  int fOutputs = 0;  // our ports
  int fInputs = 0;
  std::string fOutputGroups;
  std::string fInputGroups;
  std::vector<int> fEnabledOutputChannels;
  std::vector<int> fEnabledInputChannels;
  TBassLevelInfoPtr fPlaybackLevelInfo;
  TBassLevelInfoPtr fRecordLevelInfo;
  std::atomic<bool> fLost{false};
};

// The servers named in "bass" [JACK] "Servers" (";"-separated, "default" by
// default) that are running when the instance starts. The "JackWatchThread"
// looks at them every 100 ms on the clock: a server that went away while in
// use loses its entries, so the routings resolve its nodes along their
// fallback chains; once it answers again, fresh entries (on a fresh client)
// come back and the routings return to them. Each change is logged once.
class TBassJackManager : public TUpdateObject {
  SKARVEL_CLASS(TBassJackManager, TUpdateObject)

public:
  static constexpr int kWatchIntervalMs = 100;
  explicit TBassJackManager(IInstanceData& iInstance);
  ~TBassJackManager() override;
  // The servers' current devices (one per server; nullptr while one is gone).
  std::vector<std::shared_ptr<TBassJackPhysicalDevice>> GetDevices();

private:
  struct TServer {
    std::string Name;
    std::shared_ptr<TBassJackPhysicalDevice> Device;  // nullptr while gone
  };
  void Watch();
  // Under the update bracket: the lists' JACK entries anew from the servers there.
  void ReenterDevices();
  void ResolveRoutingsAgain();

  std::vector<TServer> fServers;
  std::unique_ptr<TSimpleThread> fWatchThread;
};

}  // namespace skarvel
