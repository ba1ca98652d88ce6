// Sound devices: the handle table and what the back-ends share.
#include "platform/audio/Devices.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/audio/DeviceBase.h"

namespace skarvel::audio {
namespace detail {

// The size is rounded up to a power of two, at least 64, so that a count turns into an index with
// a mask: 100 samples make 128 places and the mask 127. fWritten and fRead count on without
// wrapping to the ring; their difference is what it holds. fMask is taken from fData, which must
// stay declared before it.
InputRing::InputRing(size_t iSamples) : fData(std::bit_ceil(std::max<size_t>(iSamples, 64))), fMask(fData.size() - 1) {}

size_t InputRing::Push(const float* iData, size_t iSamples) {
  const uint64_t w = fWritten.load(std::memory_order_relaxed);
  const uint64_t r = fRead.load(std::memory_order_acquire);
  // With 128 places, w = 300 and r = 200, 100 samples wait and 28 fit. What does not fit is
  // dropped from the end of the new data, as the producer must not touch what the consumer may be
  // reading.
  const size_t room = fData.size() - static_cast<size_t>(w - r);
  const size_t n = std::min(room, iSamples);
  for (size_t i = 0; i < n; ++i) fData[(w + i) & fMask] = iData[i];
  // Stored after the copy, with release: a consumer that sees the new count also sees the samples
  // behind it.
  fWritten.store(w + n, std::memory_order_release);
  return iSamples - n;
}

size_t InputRing::PushPlanar(const float* const* iPlanes, size_t iChans, size_t iFrames) {
  const uint64_t w = fWritten.load(std::memory_order_relaxed);
  const uint64_t r = fRead.load(std::memory_order_acquire);
  // Counted in whole frames, so that a full ring cannot shift the channels: 7 free samples with 2
  // channels take 3 frames. iChans must not be 0.
  const size_t roomFrames = (fData.size() - static_cast<size_t>(w - r)) / iChans;
  const size_t n = std::min(roomFrames, iFrames);
  uint64_t at = w;
  for (size_t f = 0; f < n; ++f)
    for (size_t c = 0; c < iChans; ++c) fData[at++ & fMask] = iPlanes[c][f];
  fWritten.store(at, std::memory_order_release);
  // In samples, as Push returns it, though the loop counted frames.
  return (iFrames - n) * iChans;
}

size_t InputRing::Pop(float* oData, size_t iSamples) {
  const uint64_t r = fRead.load(std::memory_order_relaxed);
  const uint64_t w = fWritten.load(std::memory_order_acquire);
  const size_t n = std::min(static_cast<size_t>(w - r), iSamples);
  for (size_t i = 0; i < n; ++i) oData[i] = fData[(r + i) & fMask];
  // Hands the places back to the producer, so it has to follow the copy out of them.
  fRead.store(r + n, std::memory_order_release);
  return n;
}

size_t InputRing::Size() const {
  return static_cast<size_t>(fWritten.load(std::memory_order_acquire) - fRead.load(std::memory_order_acquire));
}

Device::Device(DWORD iOutputs, DWORD iInputs) : Outputs(iOutputs), Inputs(iInputs) {}

Device::~Device() = default;

// Needs Freq, which DeviceInit leaves to Open. The ring has to exist before the stream, whose
// procedure reads from it through the raw pointer passed here. Without inputs there is nothing to
// make, and that counts as success.
bool Device::MakeInput() {
  if (Inputs == 0) return true;
  // Two seconds: whoever reads the input falls that far behind before frames drop.
  fRing = std::make_unique<InputRing>(static_cast<size_t>(Freq) * Inputs * 2);
  InputStream = StreamCreate(Freq, Inputs, STREAM_DECODE | SAMPLE_FLOAT, &Device::InputProc, this);
  return InputStream != 0;
}

// Safe to repeat, as the handle is zeroed. The ring stays until the device itself goes.
void Device::FreeInput() {
  if (InputStream) StreamFree(InputStream);
  InputStream = 0;
}

DWORD Device::InputProc(HSTREAM, void* iBuffer, DWORD iLength, void* iUser) {
  auto* self = static_cast<Device*>(iUser);
  const size_t samples = iLength / sizeof(float);
  // Asks for whole frames: 40 bytes are 10 samples, of which 4 inputs take 8. The ring may still
  // hold fewer, and the return value, in bytes, says how many came.
  const size_t whole = samples - samples % self->Inputs;
  return static_cast<DWORD>(self->fRing->Pop(static_cast<float*>(iBuffer), whole) * sizeof(float));
}

// A channel claimed elsewhere costs this block its sound but does not hold up the device's thread.
// Without a channel the block is silence and the result true, so the device keeps going. The block
// in which the channel ends is still filled, and returns false.
bool Device::RenderOutput(float* oInterleaved, int64_t iFrames) noexcept {
  int64_t got = 0;
  bool ended = false;
  if (Channel* ch = OutputChannel.get()) {
    RenderScope rendering;
    ClaimScope claim(*ch, false);
    if (claim) {
      try {
        got = ch->Render(oInterleaved, iFrames);
      } catch (...) {
        // Nothing may leave a noexcept function, or the process terminates. With got back at 0,
        // the fill below also wipes what a broken render had written.
        ReportFault("device output", ch->Handle);
        got = 0;
      }
    }
    ended = ch->Ended.load();
  }
  // Of 512 frames with 2 outputs and 300 rendered, samples 600 to 1023 become zero.
  // DeviceSetOutput made sure that the channel has as many channels as the device.
  std::fill(oInterleaved + got * Outputs, oInterleaved + iFrames * Outputs, 0.0f);
  return !ended;
}

void Device::TakeInput(const float* const* iPlanes, int64_t iFrames) noexcept {
  if (!fRing) return;
  // Push results are in samples, Dropped counts frames: 256 lost samples of 2 inputs add 128.
  if (const size_t lost = fRing->PushPlanar(iPlanes, Inputs, static_cast<size_t>(iFrames)))
    Dropped.fetch_add(lost / Inputs, std::memory_order_relaxed);
  Pull(iFrames);
}

void Device::TakeInputInterleaved(const float* iInterleaved, int64_t iFrames) noexcept {
  if (!fRing) return;
  if (const size_t lost = fRing->Push(iInterleaved, static_cast<size_t>(iFrames) * Inputs))
    Dropped.fetch_add(lost / Inputs, std::memory_order_relaxed);
  Pull(iFrames);
}

// Renders as many frames as have just arrived and discards them: each pass overwrites the scratch.
// What counts is that the channel runs, with its syncs and DSPs.
void Device::Pull(int64_t iFrames) noexcept {
  Channel* ch = PullChannel.get();
  if (!ch || fPullScratch.empty()) return;
  RenderScope rendering;
  ClaimScope claim(*ch, false);
  if (!claim) return;
  // A scratch of 4096 floats holds 2048 stereo frames, so a block of 5000 takes passes of 2048,
  // 2048 and 904.
  const int64_t per = static_cast<int64_t>(fPullScratch.size() / ch->Chans);
  try {
    for (int64_t done = 0; done < iFrames;) {
      const int64_t n = ch->Render(fPullScratch.data(), std::min(per, iFrames - done));
      // An ended or stalled channel gives nothing; without this the loop would spin on the
      // device's thread.
      if (n <= 0) break;
      done += n;
    }
  } catch (...) {
    ReportFault("device input", ch->Handle);
  }
}

// Until this has run, NoteProcessTime does nothing and ProcessTimes is empty. A second call keeps
// the times already noted.
void Device::TimeProcessCalls() {
  if (!fProcessTimes) fProcessTimes = std::make_unique<std::atomic<uint32_t>[]>(kProcessTimes);
}

void Device::NoteProcessTime(uint32_t iMicroseconds) noexcept {
  if (!fProcessTimes) return;
  // One thread writes, so a plain load and store will do instead of an atomic add. The count goes
  // up after the slot is filled, for the acquire in ProcessTimes.
  const uint64_t n = fProcessCount.load(std::memory_order_relaxed);
  fProcessTimes[n & (kProcessTimes - 1)].store(iMicroseconds, std::memory_order_relaxed);
  fProcessCount.store(n + 1, std::memory_order_release);
}

std::vector<uint32_t> Device::ProcessTimes() const {
  std::vector<uint32_t> out;
  if (!fProcessTimes) return out;
  const uint64_t n = fProcessCount.load(std::memory_order_acquire);
  // After 70000 calls this starts at 4464 and yields 65536 times. The device's thread may go on
  // writing during the copy, which is why the slots are atomics.
  const uint64_t from = n > kProcessTimes ? n - kProcessTimes : 0;
  out.reserve(static_cast<size_t>(n - from));
  for (uint64_t i = from; i < n; ++i) out.push_back(fProcessTimes[i & (kProcessTimes - 1)].load(std::memory_order_relaxed));
  return out;
}

void Device::ReportLost() noexcept {
  // The exchange lets one call through, so LostProc hears of a loss once. It runs on the thread
  // that reports, and nothing here clears Lost again.
  if (Lost.exchange(true)) return;
  Running.store(false);
  if (LostProc) LostProc(Handle, LostUser);
}

namespace {

// Owns the devices by handle. Find gives the caller a reference of its own, so a device that
// DeviceFree takes out meanwhile lives until that call is done. The lock covers the lookup, not
// the work on the device.
class DeviceTable {
public:
  static DeviceTable& Get() {
    static DeviceTable table;
    return table;
  }
  HDEVICE Add(std::shared_ptr<Device> iDevice) {
    std::lock_guard lock(fMutex);
    // The first handle is 1, which leaves 0 for failure.
    const HDEVICE h = ++fNext;
    iDevice->Handle = h;
    fDevices.emplace(h, std::move(iDevice));
    return h;
  }
  std::shared_ptr<Device> Find(HDEVICE iHandle) {
    std::lock_guard lock(fMutex);
    auto it = fDevices.find(iHandle);
    if (it == fDevices.end()) return Fail(ERROR_HANDLE, nullptr);
    return it->second;
  }
  // Finding and erasing under one lock means that of two threads freeing the same handle one gets
  // the device and the other ERROR_HANDLE.
  std::shared_ptr<Device> Take(HDEVICE iHandle) {
    std::lock_guard lock(fMutex);
    auto it = fDevices.find(iHandle);
    if (it == fDevices.end()) return Fail(ERROR_HANDLE, nullptr);
    auto d = std::move(it->second);
    fDevices.erase(it);
    return d;
  }

private:
  std::mutex fMutex;
  std::map<HDEVICE, std::shared_ptr<Device>> fDevices;
  HDEVICE fNext = 0;
};

std::unique_ptr<Device> DevicesNewBackend(DWORD iBackend, DWORD iOutputs, DWORD iInputs) {
  switch (iBackend) {
    case DEVICE_JACK: return NewJackDevice(iOutputs, iInputs);
    case DEVICE_PULSE: return NewPulseDevice(iOutputs, iInputs);
    case DEVICE_ALSA: return NewAlsaDevice(iOutputs, iInputs);
    default: return Fail(ERROR_ILLPARAM, nullptr);
  }
}

// A channel that the device's thread may render: decoding float, iChans channels.
ChannelPtr DevicesRenderable(HSTREAM iChannel, DWORD iChans) {
  // No error is set here: handle 0 asks to detach. Callers tell it from a failure by checking
  // iChannel as well.
  if (iChannel == 0) return nullptr;
  auto ch = Lookup(iChannel);
  if (!ch) return nullptr;
  if (!(ch->Flags & STREAM_DECODE)) return Fail(ERROR_DECODE, nullptr);
  // iChans 0 accepts any number of channels, as the pull channel needs.
  if (!(ch->Flags & SAMPLE_FLOAT) || (iChans && ch->Chans != iChans)) return Fail(ERROR_FORMAT, nullptr);
  return ch;
}

}  // namespace
}  // namespace detail

using namespace detail;

// The early returns skip SetError(ERROR_OK), so an error left by the back-end stays readable.
std::vector<DeviceInfo> DeviceList(DWORD iBackend) {
  std::vector<DeviceInfo> out;
  switch (iBackend) {
    case DEVICE_JACK: {
      DeviceInfo info;
      if (!JackGetInfo("", &info)) return out;
      out.push_back(std::move(info));
      break;
    }
    case DEVICE_PULSE:
      if (!PulseList(out)) return out;
      break;
    case DEVICE_ALSA:
      if (!AlsaList(out)) return out;
      break;
    default: return Fail(ERROR_ILLPARAM, out);
  }
  SetError(ERROR_OK);
  return out;
}

bool DeviceGetInfo(DWORD iBackend, const std::string& iId, DeviceInfo* oInfo) {
  if (!oInfo) return Fail(ERROR_ILLPARAM, false);
  switch (iBackend) {
    // Fail just sets the code and returns its second argument, so with ERROR_OK it reports
    // success.
    case DEVICE_JACK: return JackGetInfo(iId, oInfo) ? Fail(ERROR_OK, true) : false;
    case DEVICE_PULSE:
    case DEVICE_ALSA: {
      std::vector<DeviceInfo> all;
      if (!(iBackend == DEVICE_PULSE ? PulseList(all) : AlsaList(all))) return false;
      for (auto& d : all)
        if (d.id == iId) {
          *oInfo = std::move(d);
          return Fail(ERROR_OK, true);
        }
      return Fail(ERROR_DEVICE, false);
    }
    default: return Fail(ERROR_ILLPARAM, false);
  }
}

HDEVICE DeviceInit(DWORD iBackend, const std::string& iId, const std::string& iClient, DWORD iFreq, DWORD iOutputs,
                   DWORD iInputs, DWORD iFlags) {
  if (iOutputs == 0 && iInputs == 0) return Fail(ERROR_ILLPARAM, HDEVICE{0});
  std::shared_ptr<Device> device = DevicesNewBackend(iBackend, iOutputs, iInputs);
  if (!device) return 0;
  if (!device->Open(iId, iClient, iFreq, iFlags)) return 0;
  if (!device->MakeInput()) return 0;
  // Entered last, so no other thread can find a device that is half made. On the earlier returns
  // the shared pointer destroys it.
  const HDEVICE h = DeviceTable::Get().Add(device);
  return Fail(ERROR_OK, h);
}

bool DeviceFree(HDEVICE iDevice) {
  auto d = DeviceTable::Get().Take(iDevice);
  if (!d) return false;
  // The order matters: the device's thread must be gone before its input is freed, and the input
  // stream before the device, as InputProc holds a raw pointer to it.
  d->Stop();
  d->FreeInput();
  d.reset();
  return Fail(ERROR_OK, true);
}

bool DeviceGetDeviceInfo(HDEVICE iDevice, DeviceInfo* oInfo) {
  auto d = DeviceTable::Get().Find(iDevice);
  if (!d) return false;
  if (!oInfo) return Fail(ERROR_ILLPARAM, false);
  *oInfo = d->Info;
  return Fail(ERROR_OK, true);
}

std::vector<std::string> DeviceGetPorts(HDEVICE iDevice, bool iOutput) {
  auto d = DeviceTable::Get().Find(iDevice);
  if (!d) return {};
  // Set before the call, so that an error from Ports is not overwritten.
  SetError(ERROR_OK);
  return d->Ports(iOutput);
}

bool DeviceSetOutput(HDEVICE iDevice, HSTREAM iChannel) {
  auto d = DeviceTable::Get().Find(iDevice);
  if (!d) return false;
  // The device's thread reads OutputChannel without a lock, so it may change only while stopped.
  if (d->Running.load()) return Fail(ERROR_ALREADY, false);
  if (d->Outputs == 0 && iChannel) return Fail(ERROR_NOTAVAIL, false);
  ChannelPtr ch = DevicesRenderable(iChannel, d->Outputs);
  if (iChannel && !ch) return false;
  d->OutputChannel = std::move(ch);
  return Fail(ERROR_OK, true);
}

HSTREAM DeviceGetInput(HDEVICE iDevice) {
  auto d = DeviceTable::Get().Find(iDevice);
  if (!d) return 0;
  if (!d->InputStream) return Fail(ERROR_NOTAVAIL, HSTREAM{0});
  return Fail(ERROR_OK, d->InputStream);
}

bool DeviceSetInputPull(HDEVICE iDevice, HSTREAM iChannel) {
  auto d = DeviceTable::Get().Find(iDevice);
  if (!d) return false;
  if (d->Running.load()) return Fail(ERROR_ALREADY, false);
  if (d->Inputs == 0 && iChannel) return Fail(ERROR_NOTAVAIL, false);
  ChannelPtr ch = DevicesRenderable(iChannel, 0);
  if (iChannel && !ch) return false;
  d->PullChannel = std::move(ch);
  return Fail(ERROR_OK, true);
}

bool DeviceStart(HDEVICE iDevice) {
  auto d = DeviceTable::Get().Find(iDevice);
  if (!d) return false;
  // A lost device cannot be started again; it takes a DeviceFree and a new DeviceInit.
  if (d->Lost.load()) return Fail(ERROR_DEVICE, false);
  if (d->Running.load()) return Fail(ERROR_OK, true);
  if (!d->Start()) return false;
  return Fail(ERROR_OK, true);
}

bool DeviceStop(HDEVICE iDevice) {
  auto d = DeviceTable::Get().Find(iDevice);
  if (!d) return false;
  d->Stop();
  return Fail(ERROR_OK, true);
}

QWORD DeviceGetUnderruns(HDEVICE iDevice) {
  auto d = DeviceTable::Get().Find(iDevice);
  // 0 is also a valid count; the error code tells the two apart.
  if (!d) return 0;
  SetError(ERROR_OK);
  return d->Underruns.load(std::memory_order_relaxed);
}

DWORD DeviceGetPriority(HDEVICE iDevice) {
  auto d = DeviceTable::Get().Find(iDevice);
  if (!d) return DEVICE_PRIORITY_UNKNOWN;
  SetError(ERROR_OK);
  return d->Priority.load();
}

std::vector<uint32_t> DeviceGetProcessTimes(HDEVICE iDevice) {
  auto d = DeviceTable::Get().Find(iDevice);
  if (!d) return {};
  SetError(ERROR_OK);
  return d->ProcessTimes();
}

DWORD DeviceIsActive(HDEVICE iDevice) {
  auto d = DeviceTable::Get().Find(iDevice);
  if (!d) return ACTIVE_STOPPED;
  SetError(ERROR_OK);
  // Checked first, as ReportLost clears Running too and a lost device would otherwise look
  // stopped.
  if (d->Lost.load()) return ACTIVE_STALLED;
  return d->Running.load() ? ACTIVE_PLAYING : ACTIVE_STOPPED;
}

bool DeviceSetLostProc(HDEVICE iDevice, DEVICELOSTPROC iProc, void* iUser) {
  auto d = DeviceTable::Get().Find(iDevice);
  if (!d) return false;
  if (d->Running.load()) return Fail(ERROR_ALREADY, false);
  d->LostProc = iProc;
  d->LostUser = iUser;
  return Fail(ERROR_OK, true);
}

QWORD DeviceGetDropped(HDEVICE iDevice) {
  auto d = DeviceTable::Get().Find(iDevice);
  // All bits set, since 0 would read as nothing dropped.
  if (!d) return static_cast<QWORD>(-1);
  return Fail(ERROR_OK, QWORD{d->Dropped.load()});
}

}  // namespace skarvel::audio
