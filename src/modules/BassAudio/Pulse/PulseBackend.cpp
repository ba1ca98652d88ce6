/*
 * Keeps the instance's playback and record lists in step with the devices PulseAudio reports. The
 * constructor fills the lists through Update and then starts a thread, unless the server reports
 * no device at all. That thread runs Watch, which at each interval logs underruns and refused
 * priority, calls Update with a fresh list, and reapplies the routings if something changed.
 * fKnown is the shared record of what was added, by key, and the watch thread works on it inside
 * an update scope.
 */
#include "modules/BassAudio/Pulse/PulseBackend.h"

#include <set>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/Mixers.h"
#include "modules/BassAudio/PlaybackDevice.h"
#include "modules/BassAudio/RecordDevice.h"

namespace skarvel {
namespace {

constexpr int kPulseSortDefault = 0;
constexpr int kPulseSort = 1000;
constexpr int kPulseSortLoopback = 1001;

// The channel count is passed in because the default device's entry has a fixed one that need not
// match the names in iInfo.
std::string PulseSummary(const audio::DeviceInfo& iInfo, int iChannels) {
  return iInfo.name + ", SampleRate=" + std::to_string(iInfo.freq) + ", Channels=" + std::to_string(iChannels);
}

}  // namespace

TBassPulseManager::TBassPulseManager(IInstanceData& iInstance) : TUpdateObject(iInstance) {
  const auto devices = audio::DeviceList(audio::DEVICE_PULSE);
  // No server: most hosts without a desktop session have none.
  if (devices.empty()) return;
  TUpdateScope update(*this);
  Update(devices);
  update.End();
  fWatchThread = std::make_unique<TSimpleThread>(true, [this] { Watch(); }, "PulseWatchThread");
  fWatchThread->Start();
}

// The thread goes first, since Watch uses both fKnown and the device lists cleared after it.
TBassPulseManager::~TBassPulseManager() {
  fWatchThread.reset();
  if (auto devices = Instance().GetPlaybackDevices()) devices->DeleteByDeviceClass(DEVICE_CLASS_PULSE);
  if (auto devices = Instance().GetRecordDevices()) devices->DeleteByDeviceClass(DEVICE_CLASS_PULSE);
  fKnown.clear();
}

// Compares keys only: a key that is still wanted keeps its existing objects, and so whatever is
// open on them. Vanished keys are removed before new ones are added. Returns true when either
// happened.
bool TBassPulseManager::Update(const std::vector<audio::DeviceInfo>& iDevices) {
  // What the lists should hold: each device by key, and the defaults.
  std::map<std::string, audio::DeviceInfo> wanted;
  for (const auto& d : iDevices) {
    const bool output = !d.outputNames.empty();
    // The prefix keeps an output and an input with the same id apart.
    wanted.emplace(std::string(output ? "out:" : "in:") + d.id, d);
    // A default device is listed twice: an output with id "x" yields "out:x" and, with the id
    // emptied, plain "out:". The second key stays the same when the default moves to another
    // device, so its entry survives the move.
    if (d.flags & audio::DEVICE_DEFAULT) {
      audio::DeviceInfo following = d;
      following.id = "";
      wanted.emplace(output ? "out:" : "in:", following);
    }
  }
  bool changed = false;
  auto playback = Instance().GetPlaybackDevices();
  auto record = Instance().GetRecordDevices();
  for (auto it = fKnown.begin(); it != fKnown.end();) {
    if (wanted.count(it->first)) {
      ++it;
      continue;
    }
    for (const auto& entry : it->second.Entries) {
      if (playback) playback->Remove(entry);
      if (record) record->Remove(entry);
    }
    it = fKnown.erase(it);
    changed = true;
  }
  for (const auto& [key, info] : wanted) {
    if (fKnown.count(key)) continue;
    const bool output = key.starts_with("out:");
    // The default device is stereo whatever it is now: the server maps.
    const int channels = info.id.empty() ? 2 : static_cast<int>(output ? info.outputNames.size() : info.inputNames.size());
    // One sound device per key, shared by the entry for all channels and the entries for pairs.
    auto device =
        CreateInstanceObject<TBassSoundDevice>(Instance(), audio::DEVICE_PULSE, "PULSE", info.id, output, channels);
    const bool following = info.id.empty();
    const std::string id = following ? "PULSE:default" : "PULSE:" + info.id;
    const std::string name = following ? "PulseAudio: Default Device" : "PulseAudio: " + info.name;
    TEntries entries{device, {}, name};
    // The default is tested first, so an entry that follows a loopback device still gets the
    // default's rank.
    const int sort = following ? kPulseSortDefault : (info.flags & audio::DEVICE_LOOPBACK) ? kPulseSortLoopback : kPulseSort;
    if (output) {
      auto add = [&](int iOffset, int iCount, const std::string& iID, const std::string& iName) {
        auto entry = CreateInstanceObject<TBassPlaybackDevice>(Instance(), device, iOffset, iCount, 1,
                                                               DEVICE_CLASS_PULSE, iID, iName,
                                                               PulseSummary(info, channels), sort);
        if (playback) playback->Add(entry);
        entries.Entries.push_back(entry);
      };
      add(0, channels, id, name);
      // Adds stereo pairs beside the full entry: 6 channels give 1/2, 3/4 and 5/6 at offsets 0, 2
      // and 4. With 5 channels the last one has no partner and gets no pair. Two channels give
      // none, as the full entry already is that pair.
      for (int k = 0; channels > 2 && 2 * k + 1 < channels; ++k) {
        const std::string pair = std::to_string(2 * k + 1) + "/" + std::to_string(2 * k + 2);
        add(2 * k, 2, id + ":" + pair, name + " (" + pair + ")");
      }
    } else {
      auto entry = CreateInstanceObject<TBassRecordDevice>(Instance(), device, 0, channels, 1, true,
                                                           DEVICE_CLASS_PULSE, id, name,
                                                           PulseSummary(info, channels), sort);
      if (record) record->Add(entry);
      entries.Entries.push_back(entry);
    }
    fKnown.emplace(key, std::move(entries));
    changed = true;
  }
  return changed;
}

// The device's count runs on from its opening, so the last value seen is kept and only the
// increase is logged: after 3, a count of 5 reports 2 new ones and 5 in total.
void TBassPulseManager::ReportUnderruns() {
  for (auto& [key, entries] : fKnown) {
    if (!key.starts_with("out:") || !entries.Device) continue;
    const audio::HDEVICE device = entries.Device->GetDevice();
    if (device != entries.Opened) {
      // Opened again (or closed): its count starts over.
      entries.Opened = device;
      entries.Underruns = 0;
    }
    if (device == 0) continue;
    const uint64_t count = audio::DeviceGetUnderruns(device);
    if (count <= entries.Underruns) continue;
    const uint64_t fresh = count - entries.Underruns;
    entries.Underruns = count;
    if (auto log = Instance().GetSystemLog())
      log->Log(lcWarning, entries.Name + ": the sound server ran out of sound " + std::to_string(fresh) +
                              (fresh == 1 ? " time" : " times") + " (" + std::to_string(count) +
                              " since the output opened); a longer device buffer (\"bass\" [General] "
                              "DeviceBuffer, now " + std::to_string(audio::GetConfig(audio::CONFIG_DEV_BUFFER)) +
                              " ms) prevents it");
  }
}

// Warns once in the manager's life, for the first output found without realtime priority. The flag
// is set even when there is no log to write to.
void TBassPulseManager::ReportPriority() {
  if (fPriorityTold) return;
  for (auto& [key, entries] : fKnown) {
    if (!key.starts_with("out:") || !entries.Device) continue;
    const audio::HDEVICE device = entries.Device->GetDevice();
    const audio::DWORD priority = device ? audio::DeviceGetPriority(device) : audio::DEVICE_PRIORITY_UNKNOWN;
    // A closed output counts as unknown and is passed over, so it is looked at again in later
    // rounds until a warning has been given.
    if (priority != audio::DEVICE_PRIORITY_NICE && priority != audio::DEVICE_PRIORITY_NORMAL) continue;
    fPriorityTold = true;
    if (auto log = Instance().GetSystemLog())
      log->Log(lcWarning, entries.Name + ": the system refused the sound output realtime priority; it runs at " +
                              (priority == audio::DEVICE_PRIORITY_NICE ? "a raised nice value" : "normal priority") +
                              " and may run dry under load. rtkit (Debian package rtkit) or a line \"@audio - rtprio "
                              "95\" in /etc/security/limits.conf, for a user in the group audio, allows it");
    return;
  }
}

void TBassPulseManager::Watch() {
  TSimpleThread& self = *TSimpleThread::Current();
  while (!self.Terminated()) {
    self.WaitForEvent(kWatchIntervalMs);
    if (self.Terminated()) break;
    // Caught inside the loop, so an error costs one round and the thread goes on watching.
    try {
      // A server that went away leaves an empty list: its entries go, and
      // come back with it.
      const auto devices = audio::DeviceList(audio::DEVICE_PULSE);
      // Entered only after the device list has been fetched, so a slow server does not hold up
      // others waiting for this object.
      TUpdateScope update(*this);
      // Both reports come before Update, which may drop a vanished device from fKnown and with it
      // the underruns not yet logged.
      ReportUnderruns();
      ReportPriority();
      const bool changed = Update(devices);
      update.End();
      if (!changed) continue;
      if (auto log = Instance().GetSystemLog()) log->Log(lcInfo, "PulseAudio devices changed");
      // Each routing is given its own assignment again now that the lists differ. This comes after
      // update.End(), so the routing code does not run inside this scope.
      if (auto routing = Instance().GetPlaybackRouting()) routing->SetAssignment(routing->GetAssignment());
      if (auto routing = Instance().GetRecordRouting()) routing->SetAssignment(routing->GetAssignment());
    } catch (const std::exception& e) {
      if (auto log = Instance().GetSystemLog()) log->Log(lcError, std::string("Watching PulseAudio: ") + e.what());
    }
  }
}

}  // namespace skarvel
