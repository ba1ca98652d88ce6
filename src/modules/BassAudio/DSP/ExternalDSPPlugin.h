#pragma once
// What the hosts of outside plug-ins share. An outside plug-in processes the
// worker stream through a DSP procedure of its own; one that gives samples
// that are not numbers or throws is bypassed from then on and reported from
// the control side. One that crashes (a fatal signal inside its code, caught
// by the crash guard around each call) is dead: bypassed, never called
// again, not even to free it, and refused at later starts. Port plug-ins
// (LV2, LADSPA) also share their running form: instances over the worker channels with every port connected, made and
// torn down on the control thread and put on the worker stream in one step,
// and their stored parameter values ("Param%d").
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "modules/BassAudio/BassEvents.h"
#include "modules/BassAudio/DSP/BaseDSPPlugin.h"

namespace skarvel {

enum TDSPFaultKind : int64_t { dfInvalidSamples = 0, dfException = 1, dfCrashed = 2 };

// A plug-in's first fault, from the rendering thread to the plug-in's queue.
class TDSPFaultNotice {
public:
  // Control thread, before the procedure is installed.
  void Arm(IInstanceData& iInstance, TMessageHandle iTarget, TObjectID iSender);
  // Control thread, after the procedure is gone.
  void Disarm();
  bool HasFailed() const noexcept { return fFailed.load(std::memory_order_relaxed); }
  // Failed for good: a crash is not undone by a new start.
  bool HasCrashed() const noexcept { return fCrashed.load(std::memory_order_relaxed) != 0; }
  int CrashSignal() const noexcept { return fCrashed.load(std::memory_order_relaxed); }
  // Rendering thread: the first call posts MSG_DSPPLUGIN_FAULT with the kind
  // (and the signal of a crash).
  void Raise(TDSPFaultKind iKind, int iSignal = 0) noexcept;
  // Control thread: a crash while starting, reported by the start's failure.
  void MarkCrashed(int iSignal) noexcept;

private:
  TBassEvents::TWatch fWatch;
  TMessageHandle fTarget = 0;
  TObjectID fSender = 0;
  std::atomic<bool> fFailed{false};
  std::atomic<int> fCrashed{0};  // the signal, once crashed
};

// "SIGSEGV" and its kind for a crash report.
std::string PluginCrashSignalText(int iSignal);
// Why a plug-in that crashed does not start.
std::string PluginCrashedText(int iSignal);

class TExternalDSPPlugin : public TBaseBassDSPPlugin {
  SKARVEL_CLASS(TExternalDSPPlugin, TBaseBassDSPPlugin)

public:
  static void DescribeClass(TClassDescription& d);
  using TBaseBassDSPPlugin::TBaseBassDSPPlugin;
  // Bypassed since a fault in this run.
  bool HasFailed() const noexcept { return fFault.HasFailed(); }
  // Dead since it crashed.
  bool HasCrashed() const noexcept { return fFault.HasCrashed(); }

protected:
  // Puts iProc on the worker stream with the fault notice armed.
  void InstallProc(audio::DSPPROC iProc, void* iUser);
  void RemoveProc();
  // At each start, before plug-in code runs: refuses a plug-in that crashed
  // (EBassAudio) and puts the crash guard's handler in place.
  void PrepareStart();
  void DoProcessMessage(const TMessageRec& iMessage) override;

  TDSPFaultNotice fFault;
};

// ---------------------------------------------------------------- port plug-ins

struct TPortPluginControl {
  uint32_t Port = 0;
  std::string Name;
  float Min = 0, Max = 0, Default = 0;
};

// The ports of a plug-in by role; ports of no role the host can serve are
// refused before an instance is made, optional ones stay unconnected.
struct TPortPluginLayout {
  uint32_t PortCount = 0;
  std::vector<uint32_t> AudioIn, AudioOut;
  std::vector<TPortPluginControl> ControlIn;
  std::vector<uint32_t> ControlOut;
};

// One instance as a port standard makes it; the destructor deactivates and
// frees it.
class TPortPluginInstance {
public:
  virtual ~TPortPluginInstance() = default;
  virtual void ConnectPort(uint32_t iPort, float* iData) = 0;
  virtual void Activate() = 0;
  virtual void Run(uint32_t iFrames) = 0;
};

// As many instances as the worker channels need (a mono effect runs once per
// channel), with their buffers; the control values are shared by all.
class TPortPluginRun {
public:
  using TMaker = std::function<std::unique_ptr<TPortPluginInstance>()>;
  static constexpr uint32_t kChunkFrames = 1024;

  // Control thread. EBassAudio when the plug-in has no audio inputs or not as
  // many outputs as inputs, or crashed while starting (ioFault then knows).
  TPortPluginRun(TPortPluginLayout iLayout, uint32_t iChannels, const TMaker& iMake, TDSPFaultNotice& ioFault);
  // Instances of a plug-in that crashed are left as they are, never freed.
  ~TPortPluginRun();
  TPortPluginRun(const TPortPluginRun&) = delete;
  TPortPluginRun& operator=(const TPortPluginRun&) = delete;

  const TPortPluginLayout& Layout() const { return fLayout; }
  size_t GetValueCount() const { return fLayout.ControlIn.size(); }
  float GetValue(size_t iIndex) const { return fValues[iIndex].load(std::memory_order_relaxed); }
  // Any thread: in force from the next block.
  void SetValue(size_t iIndex, float iValue) { fValues[iIndex].store(iValue, std::memory_order_relaxed); }
  std::vector<float> GetValues() const;

  // Rendering thread: processes interleaved frames in place. A chunk whose
  // output is not finite, or that crashed, stays as it came, and so does
  // everything after a fault.
  void Process(float* ioBlock, uint32_t iFrames, TDSPFaultNotice& ioFault) noexcept;
  static void Proc(audio::HDSP iHandle, audio::DWORD iChannel, void* iBuffer, audio::DWORD iLength, void* iUser);

  // Where Proc finds the notice; set before the procedure is installed.
  TDSPFaultNotice* Fault = nullptr;

private:
  void ReleaseCrashedInstances();
  float* AudioBuffer(std::vector<float>& iBuffers, uint32_t iChannel) {
    return iBuffers.data() + size_t{iChannel} * kChunkFrames;
  }

  TPortPluginLayout fLayout;
  uint32_t fChannels = 0;
  uint32_t fPerInstance = 0;  // audio ports of one instance
  std::unique_ptr<std::atomic<float>[]> fValues;
  std::vector<float> fControlPorts;    // what the input control ports read
  std::vector<float> fControlOutputs;  // written by the plug-ins, never read
  std::vector<float> fAudioIn, fAudioOut;  // kChunkFrames per port of every instance
  std::vector<std::unique_ptr<TPortPluginInstance>> fInstances;
  std::atomic<bool> fCrashed{false};
};

// The common part of the LV2 and LADSPA hosts: a plug-in file or URI in
// "Filename", the control values in "Param0", "Param1", ... (numbers with
// "."; "," read too). Stored values apply at the start as far as the plug-in
// has controls; the others keep the plug-in's defaults; every stop keeps the
// values in force for the next start.
class TPortDSPPlugin : public TExternalDSPPlugin {
  SKARVEL_CLASS(TPortDSPPlugin, TExternalDSPPlugin)

public:
  using TExternalDSPPlugin::TExternalDSPPlugin;

  std::string GetFilename() { return ReadField(fFilename); }
  // The values in force while running, else the stored ones.
  std::vector<float> GetParams();
  // While running iIndex must name a control (ERangeError); the change acts
  // on the next block without a restart. While idle the stored values grow
  // as needed.
  void SetParam(int iIndex, float iValue);
  // The names of the running plug-in's controls; empty while idle.
  std::vector<std::string> GetParamNames();
  // The running plug-in's controls with their ranges; empty while idle.
  std::vector<TPortPluginControl> GetControls();

protected:
  // Control thread: the instances for the worker stream.
  virtual std::unique_ptr<TPortPluginRun> CreateRun() = 0;
  void InstallEffect() override;
  void RemoveEffect() override;
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void ReadParams();

  std::string fFilename;
  std::vector<float> fParams;
  std::unique_ptr<TPortPluginRun> fRun;
};

}  // namespace skarvel
