/*
 * Offers JACK servers as playback and record devices, one entry for each channel group, and
 * follows the servers as they go and come back. The manager makes a physical device for each
 * configured server that answers, then has it enter its entries in the instance's device lists.
 * The server's lost callback only sets a flag; the manager's watch thread polls it, drops the
 * device and later asks for the server again. After a change it rebuilds the JACK entries under
 * the manager's lock, then makes the routings resolve again outside it.
 */
#include "modules/BassAudio/Jack/JackBackend.h"

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/text/Tools.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/Mixers.h"
#include "modules/BassAudio/PlaybackDevice.h"
#include "modules/BassAudio/RecordDevice.h"

namespace skarvel {
namespace {

constexpr const char* kJackCategory = "bass";

// The separator goes in only once there is text: "1" and "2" with "/" give "1/2".
std::string JackJoin(const std::vector<std::string>& iParts, const std::string& iSeparator) {
  std::string out;
  for (const auto& p : iParts) out += (out.empty() ? "" : iSeparator) + p;
  return out;
}

}  // namespace

// MakeEntries passes numbers counted from 1, so the first two ports of the server "default" give
// "JACK:default:1/2".
std::string JackDeviceID(const std::string& iServer, const std::vector<int>& iChannels) {
  std::vector<std::string> numbers;
  for (int c : iChannels) numbers.push_back(std::to_string(c));
  return "JACK:" + iServer + ":" + JackJoin(numbers, "/");
}

std::string JackDisplayName(const std::string& iServer, const std::vector<std::string>& iChannelNames) {
  return "JACK: " + iServer + " (" + JackJoin(iChannelNames, ", ") + ")";
}

// Reads the settings only; the entries wait for EnterDevices, which the manager calls once the
// device is in its list. The server's physical ports give the default channel counts, and the
// configuration may replace them.
TBassJackPhysicalDevice::TBassJackPhysicalDevice(IInstanceData& iInstance, const audio::DeviceInfo& iServer)
    : TBassSoundDevice(iInstance, audio::DEVICE_JACK, "JACK", iServer.id), fServer(iServer) {
  const std::string section = "JACK Device " + fServer.id;
  // A server without physical ports still gets a stereo pair: 0 names give 2 channels, 8 names
  // give 8.
  const auto physicalOr2 = [](size_t n) { return n ? static_cast<int>(n) : 2; };
  fOutputs = physicalOr2(fServer.outputNames.size());
  fInputs = physicalOr2(fServer.inputNames.size());
  std::string outputGroups, inputGroups;
  if (auto config = iInstance.GetConfig()) {
    fClientName = config->ReadString(kJackCategory, section, "ClientName", fClientName);
    fAutoConnect = config->ReadOnOff(kJackCategory, section, "AutoConnect", true);
    fOutputs = config->ReadInteger(kJackCategory, section, "OutputChannels", fOutputs);
    fInputs = config->ReadInteger(kJackCategory, section, "InputChannels", fInputs);
    outputGroups = config->ReadString(kJackCategory, section, "OutputChannelGroups", "");
    inputGroups = config->ReadString(kJackCategory, section, "InputChannelGroups", "");
  }
  // A negative count from the configuration becomes 0.
  fOutputs = std::max(fOutputs, 0);
  fInputs = std::max(fInputs, 0);
  fOutputGroups = outputGroups;
  fInputGroups = inputGroups;
  fInitFlags = fAutoConnect ? audio::DEVICE_AUTOCONNECT : 0;
}

void TBassJackPhysicalDevice::EnterDevices() {
  // The outputs' entries stay when the inputs' groups are wrong.
  MakeEntries(true, ChannelGroupsOrPairs(fOutputGroups, fOutputs), fOutputs, fServer.outputNames);
  MakeEntries(false, ChannelGroupsOrPairs(fInputGroups, fInputs), fInputs, fServer.inputNames);
  // One client with every enabled channel, outputs and inputs together.
  SetChannels(static_cast<int>(fEnabledOutputChannels.size()), static_cast<int>(fEnabledInputChannels.size()));
}

// Closing here and not in a base destructor lets virtual calls still reach this class's overrides,
// and fLost still exists for the lost callback.
TBassJackPhysicalDevice::~TBassJackPhysicalDevice() { CloseDevice(); }

// Makes one device entry for each group of one side. The offset counts the channels of the groups
// before it, so it is not a port number: groups {0,1} and {4,5} get offsets 0 and 2, while their
// IDs end in 1/2 and 5/6.
void TBassJackPhysicalDevice::MakeEntries(bool iOutput, const std::vector<std::vector<int>>& iGroups, int iPorts,
                                          const std::vector<std::string>& iPhysicalNames) {
  const char* side = iOutput ? "output" : "input";
  std::vector<int>& enabled = iOutput ? fEnabledOutputChannels : fEnabledInputChannels;
  // Checked before the loop, so groups that fail add neither channels nor entries on this side.
  CheckChannelGroups(iGroups, iPorts, side);
  int offset = 0;
  for (const auto& group : iGroups) {
    std::vector<int> numbers;
    std::vector<std::string> names;
    for (int c : group) {
      enabled.push_back(c);
      numbers.push_back(c + 1);
      // A channel beyond the physical ports gets a made-up name: with two output names, channel 2
      // becomes "out_3".
      names.push_back(static_cast<size_t>(c) < iPhysicalNames.size()
                          ? iPhysicalNames[static_cast<size_t>(c)]
                          : std::string(iOutput ? "out_" : "in_") + std::to_string(c + 1));
    }
    const int count = static_cast<int>(group.size());
    const std::string id = JackDeviceID(fServer.id, numbers);
    const std::string name = JackDisplayName(fServer.id, names);
    if (iOutput) {
      auto entry = CreateInstanceObject<TBassPlaybackDevice>(Instance(), Ref<IAudioSinkProvider>(), offset, count, 1,
                                                             DEVICE_CLASS_JACK, id, name, GetSummary(), SORT_ORDER_JACK);
      if (auto devices = Instance().GetPlaybackDevices()) devices->Add(entry);
    } else {
      auto entry = CreateInstanceObject<TBassRecordDevice>(Instance(), Ref<IRecordDeviceAccess>(), offset, count, 1,
                                                           true, DEVICE_CLASS_JACK, id, name, GetSummary(),
                                                           SORT_ORDER_JACK);
      if (auto devices = Instance().GetRecordDevices()) devices->Add(entry);
    }
    offset += count;
  }
}

// Gives text such as "default, SampleRate=48000, Channels=2, BufferSize=1024"; both kinds of entry
// carry it.
std::string TBassJackPhysicalDevice::GetSummary() const {
  return fServer.id + ", SampleRate=" + std::to_string(fServer.freq) + ", Channels=" + std::to_string(fOutputs) +
         ", BufferSize=" + std::to_string(fServer.period);
}

// Only an atomic: the server's thread reports the loss.
void TBassJackPhysicalDevice::DeviceOpened() {
  audio::DeviceSetLostProc(
      fDevice, [](audio::HDEVICE, void* iUser) { static_cast<TBassJackPhysicalDevice*>(iUser)->fLost.store(true); },
      this);
}

// The meters read the mixer and the input stream, which go with the device.
void TBassJackPhysicalDevice::DeviceClosing() {
  fPlaybackLevelInfo.reset();
  fRecordLevelInfo.reset();
}

// Made at the first request while a mixer exists, then shared by later callers; null without a
// mixer. DeviceClosing drops it, so the next opening gets a meter on its own mixer.
ILevelInfoPtr TBassJackPhysicalDevice::GetPlaybackLevelInfo() {
  TUpdateScope update(*this);
  if (!fPlaybackLevelInfo && fMixerChannel)
    fPlaybackLevelInfo = CreateInstanceObject<TBassLevelInfo>(Instance(), fMixerChannel, -999);
  ILevelInfoPtr result = fPlaybackLevelInfo;
  update.End();
  return result;
}

// Works as the playback meter does, but on the input stream.
ILevelInfoPtr TBassJackPhysicalDevice::GetRecordLevelInfo() {
  TUpdateScope update(*this);
  if (!fRecordLevelInfo && fRecordChannel)
    fRecordLevelInfo = CreateInstanceObject<TBassLevelInfo>(Instance(), fRecordChannel, -999);
  ILevelInfoPtr result = fRecordLevelInfo;
  update.End();
  return result;
}

// Splits the configured names at semicolons, trims them and skips empty ones.
TBassJackManager::TBassJackManager(IInstanceData& iInstance) : TUpdateObject(iInstance) {
  std::string servers = "default";
  if (auto config = iInstance.GetConfig()) servers = config->ReadString(kJackCategory, "JACK", "Servers", servers);
  // For "a;b" the end is 1, then 3, the text's size; the start then moves to 4 and the loop stops.
  // An empty text gives one empty name, which is skipped.
  for (size_t at = 0; at <= servers.size();) {
    const size_t end = std::min(servers.find(';', at), servers.size());
    const std::string name = Trim(std::string_view(servers).substr(at, end - at));
    at = end + 1;
    if (name.empty()) continue;
    // A server that is not running is no error: most hosts run none.
    audio::DeviceInfo info;
    // Watch goes through fServers only, so it follows just the servers that answered here.
    if (!audio::DeviceGetInfo(audio::DEVICE_JACK, name, &info)) continue;
    auto device = CreateInstanceObject<TBassJackPhysicalDevice>(iInstance, info);
    // Listed before its entries are made: a device whose groups are wrong stays, along with the
    // entries it did make.
    fServers.push_back({name, device});
    try {
      device->EnterDevices();
    } catch (const std::exception& e) {
      if (auto log = iInstance.GetSystemLog())
        log->Log(lcError, "Error initializing JACK device " + name + ": " + e.what());
    }
  }
  if (!fServers.empty()) {
    // Started last, when the list is complete, since Watch walks fServers.
    fWatchThread = std::make_unique<TSimpleThread>(true, [this] { Watch(); }, "JackWatchThread");
    fWatchThread->Start();
  }
}

TBassJackManager::~TBassJackManager() {
  // The thread goes first because it uses fServers and puts entries into the device lists removed
  // below.
  fWatchThread.reset();
  if (auto devices = Instance().GetPlaybackDevices()) devices->DeleteByDeviceClass(DEVICE_CLASS_JACK);
  if (auto devices = Instance().GetRecordDevices()) devices->DeleteByDeviceClass(DEVICE_CLASS_JACK);
  fServers.clear();
}

// A server that is gone at the moment appears as a null pointer, so callers must check each one.
std::vector<std::shared_ptr<TBassJackPhysicalDevice>> TBassJackManager::GetDevices() {
  TReadScope read(*this);
  std::vector<std::shared_ptr<TBassJackPhysicalDevice>> out;
  for (const auto& s : fServers) out.push_back(s.Device);
  return out;
}

// Each pass compares the servers with what is known of them, all under the lock, and acts only
// when one went or came back.
void TBassJackManager::Watch() {
  TSimpleThread& self = *TSimpleThread::Current();
  while (!self.Terminated()) {
    self.WaitForEvent(kWatchIntervalMs);
    // The wait can also end because the thread is to stop, so no further pass is begun then.
    if (self.Terminated()) break;
    try {
      std::vector<std::string> gone, back;
      TUpdateScope update(*this);
      for (auto& server : fServers) {
        // A lost server keeps its place with a null Device, which sends it to the other branch on
        // the next pass; there it is asked for until it answers.
        if (server.Device && server.Device->IsLost()) {
          // Its consumers let the dead client go when their routings move on.
          server.Device.reset();
          gone.push_back(server.Name);
        } else if (!server.Device) {
          audio::DeviceInfo info;
          if (!audio::DeviceGetInfo(audio::DEVICE_JACK, server.Name, &info)) continue;
          server.Device = CreateInstanceObject<TBassJackPhysicalDevice>(Instance(), info);
          back.push_back(server.Name);
        }
      }
      if (!gone.empty() || !back.empty()) ReenterDevices();
      update.End();
      // Without a change the routings are left alone, so mixers are not disturbed at each pass.
      if (gone.empty() && back.empty()) continue;
      if (auto log = Instance().GetSystemLog()) {
        for (const auto& name : gone) log->Log(lcWarning, "JACK server " + name + " went away: its devices are unavailable");
        for (const auto& name : back) log->Log(lcInfo, "JACK server " + name + " is back: its devices are available");
      }
      // Comes after End, so the routings resolve without this object's lock being held by the
      // pass.
      ResolveRoutingsAgain();
    } catch (const std::exception& e) {
      // An exception costs only this pass; the loop goes on to the next wait.
      if (auto log = Instance().GetSystemLog()) log->Log(lcError, std::string("Watching the JACK servers: ") + e.what());
    }
  }
}

// Deleting by class takes out the entries of all JACK servers, so the ones that did not change
// must be entered again too. Watch calls this under the lock.
void TBassJackManager::ReenterDevices() {
  if (auto devices = Instance().GetPlaybackDevices()) devices->DeleteByDeviceClass(DEVICE_CLASS_JACK);
  if (auto devices = Instance().GetRecordDevices()) devices->DeleteByDeviceClass(DEVICE_CLASS_JACK);
  for (const auto& server : fServers) {
    if (!server.Device) continue;
    // Each server has its own try, so one with wrong groups does not keep the following ones from
    // being entered.
    try {
      server.Device->EnterDevices();
    } catch (const std::exception&) {
      // Logged when the server was first seen; its other entries stay.
    }
  }
}

// The routings cache what their nodes resolved to: a new assignment, the
// same as before, makes them resolve again and tell their mixers.
void TBassJackManager::ResolveRoutingsAgain() {
  if (auto routing = Instance().GetPlaybackRouting()) routing->SetAssignment(routing->GetAssignment());
  if (auto routing = Instance().GetRecordRouting()) routing->SetAssignment(routing->GetAssignment());
}

}  // namespace skarvel
