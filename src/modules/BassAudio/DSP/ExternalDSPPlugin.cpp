/*
 * Runs outside effects on the worker stream and takes them out of the signal at their first fault.
 * TPortDSPPlugin builds a TPortPluginRun on the control thread, fills it with the stored values
 * and gives it to the rendering thread through InstallProc. Control values then go in through
 * atomics in the run, and the first fault comes out through TDSPFaultNotice as a message that
 * DoProcessMessage logs. Stopping needs a fixed order: read the values, take the procedure off,
 * then disarm the notice and free the run.
 */
#include "modules/BassAudio/DSP/ExternalDSPPlugin.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/text/Tools.h"
#include "modules/BassAudio/DSP/ParameterizedDSPPlugin.h"
#include "platform/audio/PluginCrashGuard.h"

namespace skarvel {

// ---------------------------------------------------------------- TDSPFaultNotice

void TDSPFaultNotice::Arm(IInstanceData& iInstance, TMessageHandle iTarget, TObjectID iSender) {
  // Raise reads these plain fields on the rendering thread, so they must be set before the
  // procedure goes in.
  fWatch = GetBassEvents(iInstance)->Watch();
  fTarget = iTarget;
  fSender = iSender;
  // A new start clears an earlier exception or invalid output, but after a crash the flag starts
  // out true.
  fFailed.store(HasCrashed(), std::memory_order_relaxed);
}

void TDSPFaultNotice::Disarm() {
  fWatch.Reset();
  fTarget = 0;
}

void TDSPFaultNotice::Raise(TDSPFaultKind iKind, int iSignal) noexcept {
  // The signal is stored before the early return, so a crash counts as one even when fFailed was
  // already set. The exchange lets one caller through to post; later faults in the same run stay
  // silent.
  if (iKind == dfCrashed) fCrashed.store(iSignal, std::memory_order_relaxed);
  if (fFailed.exchange(true, std::memory_order_relaxed)) return;
  if (auto* events = fWatch.Events(); events && fTarget != 0)
    events->PostFromRender(fTarget, MSG_DSPPLUGIN_FAULT, 2, iKind, iSignal, fSender);
}

void TDSPFaultNotice::MarkCrashed(int iSignal) noexcept {
  fCrashed.store(iSignal, std::memory_order_relaxed);
  fFailed.store(true, std::memory_order_relaxed);
}

std::string PluginCrashSignalText(int iSignal) {
  switch (iSignal) {
    case SIGSEGV: return "SIGSEGV, invalid memory access";
    case SIGBUS: return "SIGBUS, bus error";
    case SIGFPE: return "SIGFPE, arithmetic error";
    case SIGILL: return "SIGILL, illegal instruction";
    default: return "signal " + std::to_string(iSignal);
  }
}

std::string PluginCrashedText(int iSignal) {
  return "the plugin crashed (" + PluginCrashSignalText(iSignal) + "); it stays off until the program restarts";
}

// ---------------------------------------------------------------- TExternalDSPPlugin

void TExternalDSPPlugin::DescribeClass(TClassDescription& d) { d.MessageQueue(mqtDefault); }

void TExternalDSPPlugin::PrepareStart() {
  if (HasCrashed()) throw EBassAudio(PluginCrashedText(fFault.CrashSignal()));
  audio::InstallPluginCrashHandler();
}

void TExternalDSPPlugin::InstallProc(audio::DSPPROC iProc, void* iUser) {
  // Armed first because the procedure can run as soon as it is set, and a fault in its first block
  // already needs a target to post to.
  fFault.Arm(Instance(), GetMessageHandle(), GetObjectID());
  fDSP = audio::ChannelSetDSP(fWorkerStream, iProc, iUser, fAttachedPriority);
  CheckBassCall("BASS_ChannelSetDSP", fDSP != 0);
}

void TExternalDSPPlugin::RemoveProc() {
  // Returns once the worker stream's block under way is done.
  if (fDSP) audio::ChannelRemoveDSP(fWorkerStream, fDSP);
  fDSP = 0;
  // Raise may use the watch and the target until the procedure is gone, so they are cleared last.
  fFault.Disarm();
}

void TExternalDSPPlugin::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseBassDSPPlugin::DoProcessMessage(iMessage);
  if (iMessage.MessageType != MSG_DSPPLUGIN_FAULT) return;
  const int64_t kind = iMessage.DataAt(0).AsInteger();
  auto log = Instance().GetSystemLog();
  if (!log) return;
  if (kind == dfCrashed)
    log->Log(lcError, "DSP plugin \"" + GetCaption() + "\" crashed (" +
                          PluginCrashSignalText(static_cast<int>(iMessage.DataAt(1).AsInteger())) +
                          "); it is bypassed and not called again until the program restarts.");
  else
    log->Log(lcError, "DSP plugin \"" + GetCaption() + "\" " +
                          (kind == dfException ? "failed while processing" : "produced invalid samples") +
                          "; it is bypassed until it starts again.");
}

// ---------------------------------------------------------------- TPortPluginRun

TPortPluginRun::TPortPluginRun(TPortPluginLayout iLayout, uint32_t iChannels, const TMaker& iMake,
                               TDSPFaultNotice& ioFault)
    : fLayout(std::move(iLayout)), fChannels(iChannels) {
  const size_t inputs = fLayout.AudioIn.size();
  if (inputs == 0 || inputs != fLayout.AudioOut.size())
    throw EBassAudio("Plugin ports: " + std::to_string(inputs) + " audio inputs and " +
                     std::to_string(fLayout.AudioOut.size()) +
                     " audio outputs; only effects with as many outputs as inputs can run");
  if (fChannels == 0) throw EBassAudio("Plugin ports: no channels to process");
  fPerInstance = static_cast<uint32_t>(inputs);
  // Rounds up: 6 channels on a stereo effect give (6 + 1) / 2 = 3 instances, and 5 channels also
  // give 3, the last with one port to spare.
  const uint32_t instances = (fChannels + fPerInstance - 1) / fPerInstance;

  const size_t controls = fLayout.ControlIn.size();
  // Each control has two cells: the atomic in fValues that other threads may set, and the plain
  // float in fControlPorts that the plug-in reads through its port. Process copies the first to
  // the second.
  fValues = std::make_unique<std::atomic<float>[]>(controls);
  fControlPorts.assign(controls, 0.0f);
  for (size_t i = 0; i < controls; ++i) {
    fValues[i].store(fLayout.ControlIn[i].Default, std::memory_order_relaxed);
    fControlPorts[i] = fLayout.ControlIn[i].Default;
  }
  // The plug-ins get raw pointers into these vectors, so none of them may be resized once the
  // ports are connected. With 2 control outputs, instance 1 writes to entries 2 and 3.
  fControlOutputs.assign(std::max<size_t>(1, fLayout.ControlOut.size() * instances), 0.0f);
  // Ports of the last instance beyond the channels hear silence.
  fAudioIn.assign(size_t{instances} * fPerInstance * kChunkFrames, 0.0f);
  fAudioOut.assign(fAudioIn.size(), 0.0f);

  fInstances.reserve(instances);
  for (uint32_t n = 0; n < instances; ++n) {
    // Held raw while plug-in code runs: a crash jumps past any owner.
    TPortPluginInstance* instance = nullptr;
    auto start = [&] {
      instance = iMake().release();
      if (!instance) return;
      for (size_t i = 0; i < controls; ++i) instance->ConnectPort(fLayout.ControlIn[i].Port, &fControlPorts[i]);
      for (size_t i = 0; i < fLayout.ControlOut.size(); ++i)
        instance->ConnectPort(fLayout.ControlOut[i], &fControlOutputs[n * fLayout.ControlOut.size() + i]);
      for (uint32_t p = 0; p < fPerInstance; ++p) {
        // The buffer number equals the worker channel: port 0 of the second stereo instance is 1 *
        // 2 + 0 = channel 2, which starts at sample 2048.
        instance->ConnectPort(fLayout.AudioIn[p], AudioBuffer(fAudioIn, n * fPerInstance + p));
        instance->ConnectPort(fLayout.AudioOut[p], AudioBuffer(fAudioOut, n * fPerInstance + p));
      }
      instance->Activate();
    };
    int signal = 0;
    if (!audio::CallPluginGuarded(start, &signal)) {
      ioFault.MarkCrashed(signal);
      fCrashed.store(true, std::memory_order_relaxed);
      // A constructor that throws never reaches the destructor, so the instances made before the
      // crash must be given up here; otherwise destroying fInstances would call into the plug-in.
      // The one being started is a raw pointer and is simply left behind.
      ReleaseCrashedInstances();
      throw EBassAudio("Plugin instance: the plugin crashed while starting (" + PluginCrashSignalText(signal) + ")");
    }
    if (!instance) throw EBassAudio("Plugin instance: the plugin could not be instantiated");
    fInstances.emplace_back(instance);
  }
}

TPortPluginRun::~TPortPluginRun() {
  // Process sets the flag on the rendering thread. RemoveEffect takes the procedure off before it
  // frees the run, so the flag no longer changes here. Without a crash the owners in fInstances
  // free the instances.
  if (fCrashed.load(std::memory_order_relaxed)) ReleaseCrashedInstances();
}

void TPortPluginRun::ReleaseCrashedInstances() {
  // Freeing would call into the plug-in again: its instances are given up.
  for (auto& instance : fInstances) (void)instance.release();
  fInstances.clear();
}

std::vector<float> TPortPluginRun::GetValues() const {
  std::vector<float> values(GetValueCount());
  for (size_t i = 0; i < values.size(); ++i) values[i] = GetValue(i);
  return values;
}

void TPortPluginRun::Process(float* ioBlock, uint32_t iFrames, TDSPFaultNotice& ioFault) noexcept {
  if (ioFault.HasFailed()) return;
  // Taken once per call: all chunks and instances of this block work with the same values, and a
  // SetValue made meanwhile waits for the next block.
  for (size_t i = 0; i < fControlPorts.size(); ++i) fControlPorts[i] = fValues[i].load(std::memory_order_relaxed);
  for (uint32_t done = 0; done < iFrames;) {
    // The buffers hold 1024 frames per port, so a block of 2500 frames runs as 1024, 1024 and 452.
    const uint32_t n = std::min(kChunkFrames, iFrames - done);
    float* block = ioBlock + size_t{done} * fChannels;
    for (uint32_t c = 0; c < fChannels; ++c) {
      float* in = AudioBuffer(fAudioIn, c);
      for (uint32_t f = 0; f < n; ++f) in[f] = block[size_t{f} * fChannels + c];
    }
    auto run = [&] {
      for (auto& instance : fInstances) instance->Run(n);
    };
    int signal = 0;
    try {
      if (!audio::CallPluginGuarded(run, &signal)) {
        fCrashed.store(true, std::memory_order_relaxed);
        ioFault.Raise(dfCrashed, signal);
        return;
      }
    } catch (...) {
      ioFault.Raise(dfException);
      return;
    }
    // Checks every channel before the copy back begins, so a bad sample in the last channel cannot
    // leave a half-written chunk. Chunks finished earlier in this call keep their processed
    // samples.
    for (uint32_t c = 0; c < fChannels; ++c) {
      const float* out = AudioBuffer(fAudioOut, c);
      for (uint32_t f = 0; f < n; ++f)
        if (!std::isfinite(out[f])) {
          ioFault.Raise(dfInvalidSamples);
          return;
        }
    }
    for (uint32_t c = 0; c < fChannels; ++c) {
      const float* out = AudioBuffer(fAudioOut, c);
      for (uint32_t f = 0; f < n; ++f) block[size_t{f} * fChannels + c] = out[f];
    }
    done += n;
  }
}

void TPortPluginRun::Proc(audio::HDSP, audio::DWORD, void* iBuffer, audio::DWORD iLength, void* iUser) {
  auto& self = *static_cast<TPortPluginRun*>(iUser);
  // Bytes to frames, at 4 bytes a float sample: 4096 bytes of stereo are 1024 samples, so 512
  // frames.
  self.Process(static_cast<float*>(iBuffer), iLength / 4 / self.fChannels, *self.Fault);
}

// ---------------------------------------------------------------- TPortDSPPlugin

std::vector<float> TPortDSPPlugin::GetParams() {
  TReadScope read(*this);
  return fRun ? fRun->GetValues() : fParams;
}

void TPortDSPPlugin::SetParam(int iIndex, float iValue) {
  TUpdateScope update(*this);
  if (iIndex < 0) throw ERangeError("Range check error");
  const auto index = static_cast<size_t>(iIndex);
  if (fRun) {
    if (index >= fRun->GetValueCount()) throw ERangeError("Range check error");
    fRun->SetValue(index, iValue);
    fParams = fRun->GetValues();
  } else {
    // Gaps fill with 0: index 3 on an empty list stores 0, 0, 0 and the value.
    if (index >= fParams.size()) fParams.resize(index + 1, 0.0f);
    fParams[index] = iValue;
  }
  fChanged |= CHANGE_DSP_PARAMETERS;  // no restart: the running effect has the value already
  update.End();
}

std::vector<std::string> TPortDSPPlugin::GetParamNames() {
  TReadScope read(*this);
  std::vector<std::string> names;
  if (fRun)
    for (const auto& c : fRun->Layout().ControlIn) names.push_back(c.Name);
  return names;
}

std::vector<TPortPluginControl> TPortDSPPlugin::GetControls() {
  TReadScope read(*this);
  return fRun ? fRun->Layout().ControlIn : std::vector<TPortPluginControl>{};
}

void TPortDSPPlugin::InstallEffect() {
  PrepareStart();
  auto run = CreateRun();
  const size_t n = std::min(fParams.size(), run->GetValueCount());
  for (size_t i = 0; i < n; ++i) run->SetValue(i, fParams[i]);
  // Set before InstallProc, since Proc dereferences it from the first block on; the stored values
  // above are in place by then too.
  run->Fault = &fFault;
  fRun = std::move(run);
  try {
    InstallProc(&TPortPluginRun::Proc, fRun.get());
  } catch (...) {
    RemoveProc();
    fRun.reset();
    throw;
  }
}

void TPortDSPPlugin::RemoveEffect() {
  // The values are read while the run still exists, and the run is freed only once the rendering
  // thread can no longer enter it.
  ReadParams();
  RemoveProc();
  fRun.reset();
}

void TPortDSPPlugin::ReadParams() {
  if (fRun) fParams = fRun->GetValues();
}

IConfigValuesPtr TPortDSPPlugin::DoGetConfig() {
  IConfigValuesPtr values = TExternalDSPPlugin::DoGetConfig();
  values->WriteString("Filename", fFilename);
  const std::vector<float> params = fRun ? fRun->GetValues() : fParams;
  for (size_t i = 0; i < params.size(); ++i) values->WriteFloat("Param" + std::to_string(i), params[i]);
  return values;
}

void TPortDSPPlugin::DoSetConfig(const IConfigValuesPtr& iValues) {
  TExternalDSPPlugin::DoSetConfig(iValues);
  fFilename = iValues->ReadString("Filename", "");
  for (size_t i = 0;; ++i) {
    const std::string text = iValues->ReadString("Param" + std::to_string(i), "");
    // The first missing or empty entry ends the list, so Param0, Param1 and Param3 yield two
    // values. The list is cut or grown to what was read, but with no Param0 at all the previous
    // values stay.
    if (text.empty()) break;
    if (fParams.size() != i + 1) fParams.resize(i + 1);
    fParams[i] = StrToSingleDotDef(text, 0.0f);
  }
  // A running effect takes what was read at once: the next stop keeps the
  // values in force, and stale ones would overwrite what was just read.
  if (fRun)
    for (size_t i = 0; i < std::min(fParams.size(), fRun->GetValueCount()); ++i) fRun->SetValue(i, fParams[i]);
}

}  // namespace skarvel
