/*
 * Runs an external sound processing library, opened with dlopen, on blocks of interleaved float
 * samples in a DSP callback. The loader shares one table of entry points across the process, and
 * each plug-in makes its own processing instance from it. InstallEffect loads a preset, sizes the
 * buffers and only then registers DSPProc, whose blocks go through ProcessData to either
 * ProcessAudio or ProcessComposite. Composite output passes through a byte ring, which evens out
 * what the library gives and what a block takes. Crashes, exceptions and non-finite samples are
 * recorded in fFault, after which blocks pass unprocessed.
 */
#include "modules/BassAudio/DSP/ProcessorHost.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/InstanceServices.h"
#include "platform/audio/PluginCrashGuard.h"

namespace skarvel {

namespace {

// Mutex guards both other members, so a load cannot interleave with a change of folder.
struct TStereoToolLoader {
  std::mutex Mutex;
  TStereoToolLibraryPtr Loaded;
  std::string Folder;  // empty: the program's
};

TStereoToolLoader& StereoToolLoader() {
  static TStereoToolLoader loader;
  return loader;
}

// dlsym gives null for a name the library lacks, so a missing entry leaves a null pointer here and
// loading goes on. Callers test each optional entry before using it.
template <class F>
void StereoToolEntry(void* iModule, const char* iName, F& oEntry) {
  oEntry = reinterpret_cast<F>(dlsym(iModule, iName));
}

}  // namespace

std::vector<std::string> StereoToolLibraryFiles() {
  return {"plugins/libStereoTool_64.so", "plugins/generic_stereo_tool.so"};
}

void SetStereoToolLibraryFolder(const std::string& iFolder) {
  auto& loader = StereoToolLoader();
  std::lock_guard lock(loader.Mutex);
  loader.Folder = iFolder;
  // This drops only the loader's own reference. Plug-ins hold the table through their own shared
  // pointer, so their entry points stay valid.
  loader.Loaded.reset();
}

TStereoToolLibraryPtr LoadStereoToolLibrary() {
  auto& loader = StereoToolLoader();
  std::lock_guard lock(loader.Mutex);
  if (loader.Loaded) return loader.Loaded;
  std::string folder = loader.Folder.empty() ? GetProgramFolder() : loader.Folder;
  // "/opt/app" becomes "/opt/app/" so that the relative file names can be appended. A folder that
  // is still empty gets no slash, which would make the path start at the root.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  for (const auto& file : StereoToolLibraryFiles()) {
    // Never closed: plug-ins of the whole process share it.
    void* module = dlopen((folder + file).c_str(), RTLD_NOW | RTLD_LOCAL);
    // The first file that opens is taken, even when some entries are missing from it; the second
    // is tried only if the first cannot be opened.
    if (!module) continue;
    auto library = std::make_shared<TStereoToolLibrary>();
    library->Path = folder + file;
    StereoToolEntry(module, "stereoTool_Create", library->Create);
    StereoToolEntry(module, "stereoTool_Process", library->Process);
    StereoToolEntry(module, "stereoTool_ProcessFM", library->ProcessFM);
    StereoToolEntry(module, "stereoTool_GUI_Create", library->GUICreate);
    StereoToolEntry(module, "stereoTool_GUI_Show", library->GUIShow);
    StereoToolEntry(module, "stereoTool_GUI_Hide", library->GUIHide);
    StereoToolEntry(module, "stereoTool_GUI_SetSize", library->GUISetSize);
    StereoToolEntry(module, "stereoTool_GUI_Delete", library->GUIDelete);
    StereoToolEntry(module, "stereoTool_Delete", library->Delete);
    StereoToolEntry(module, "stereoTool_GetLatency", library->GetLatency);
    StereoToolEntry(module, "stereoTool_LoadPreset", library->LoadPreset);
    StereoToolEntry(module, "stereoTool_GetBuiltInPresetName", library->GetBuiltInPresetName);
    StereoToolEntry(module, "stereoTool_SetBuiltInPreset", library->SetBuiltInPreset);
    const char* const unused[] = {"stereoTool_SetR128Mode",    "stereoTool_GetR128Gain",   "stereoTool_ReadMonoLevel",
                                  "stereoTool_ReadStereoLevel", "stereoTool_SetRdsPs",      "stereoTool_SetRdsRt",
                                  "stereoTool_SetRdsTa",        "stereoTool_GetStsValue",   "stereoTool_SetStsValue"};
    // The nine names fill Unused exactly; another name needs a larger array in the header.
    for (size_t i = 0; i < std::size(unused); ++i) library->Unused[i] = dlsym(module, unused[i]);
    loader.Loaded = std::move(library);
    return loader.Loaded;
  }
  return nullptr;
}

// ---------------------------------------------------------------- TStereoToolDSPPlugin

void TStereoToolDSPPlugin::DescribeClass(TClassDescription& d) {
  d.ClassID("StereoTool").Description("Stereo Tool");
  TFieldDeclarer<TStereoToolDSPPlugin> f(d);
  f.OnOff("LoadPreset", &TStereoToolDSPPlugin::fLoadPreset, false);
  f.String("PresetFilename", &TStereoToolDSPPlugin::fPresetFilename, "");
  f.Enum("PresetFileSettings", &TStereoToolDSPPlugin::fPresetFileSettings, stsAudio);
  f.Integer("BuiltInPreset", &TStereoToolDSPPlugin::fBuiltInPreset, 0);
  f.OnOff("ProcessFM", &TStereoToolDSPPlugin::fProcessFM, false);
  f.Integer("ProcessFMBufferSize", &TStereoToolDSPPlugin::fProcessFMBufferSize, 0);
}

TStereoToolDSPPlugin::TStereoToolDSPPlugin(IInstanceData& iInstance)
    : TExternalDSPPlugin(iInstance), fLibrary(LoadStereoToolLibrary()) {
  // fHandle stays null on this path. The other methods rely on the rule that a non-null fHandle
  // implies a non-null fLibrary, and test the handle before following the library pointer.
  if (!fLibrary || !fLibrary->Create) return;
  audio::InstallPluginCrashHandler();
  void* handle = nullptr;
  int signal = 0;
  // Create writes to a local, so a crash halfway leaves fHandle null and only the fault is
  // recorded.
  if (!audio::CallPluginGuarded([&] { handle = fLibrary->Create(); }, &signal)) fFault.MarkCrashed(signal);
  else fHandle = handle;
}

TStereoToolDSPPlugin::~TStereoToolDSPPlugin() {
  SetDeleting();
  // A processor that crashed is given up, never freed.
  if (HasCrashed()) return;
  // The GUI was made from the handle, so it goes first, while the handle still exists.
  if (fGUI && fLibrary->GUIDelete) fLibrary->GUIDelete(fGUI);
  if (fHandle && fLibrary->Delete) fLibrary->Delete(fHandle);
}

// Creates the GUI object on demand inside an update scope and keeps it in fGUI for later calls.
// Gives nullptr without a handle, without the entry point, or after a crash that came before the
// first call.
void* TStereoToolDSPPlugin::GetGUI() {
  TUpdateScope update(*this);
  if (fHandle && !fGUI && fLibrary->GUICreate && !HasCrashed()) fGUI = fLibrary->GUICreate(fHandle);
  void* gui = fHandle ? fGUI : nullptr;
  update.End();
  return gui;
}

std::vector<std::pair<std::string, int>> TStereoToolDSPPlugin::GetBuiltInPresets() {
  TReadScope read(*this);
  std::vector<std::pair<std::string, int>> presets;
  if (!fHandle || !fLibrary->GetBuiltInPresetName || HasCrashed()) return presets;
  // The number of presets is not known beforehand: indices are asked for from 0 upward until the
  // library answers false.
  for (int32_t i = 0;; ++i) {
    // One byte more than the 1024 the library may write, and zeroed, so a name of full length
    // still ends. The strnlen below keeps to the same limit.
    char name[1025] = {};
    int32_t indent = 0;
    uint8_t flag = 0;
    if (!fLibrary->GetBuiltInPresetName(fHandle, i, &indent, &flag, name)) break;
    presets.emplace_back(std::string(name, strnlen(name, 1024)), indent);
  }
  return presets;
}

// Copies the switch into the atomic that the rendering thread reads, so turning ProcessFM on or
// off reaches a running stream at a later block.
void TStereoToolDSPPlugin::DoUpdate() {
  // Before a restart the base may run: the new start reads it.
  fProcessFMNow.store(fProcessFM, std::memory_order_relaxed);
  TExternalDSPPlugin::DoUpdate();
}

// Everything the callback touches must be ready before InstallProc, since blocks may arrive from
// then on. A missing library is only logged, and the callback is installed all the same.
void TStereoToolDSPPlugin::InstallEffect() {
  PrepareStart();
  auto log = Instance().GetSystemLog();
  if (!fHandle && log) {
    std::string files;
    for (const auto& file : StereoToolLibraryFiles()) files += (files.empty() ? "" : ", ") + file;
    log->Log(lcWarning, "Stereo Tool library not found (" + files + "); the audio passes unprocessed.");
  }
  // Only the first successful start loads the preset; a later restart leaves the instance with the
  // settings it has by then.
  if (fHandle && fLoadPreset && fFirstAttach) {
    // A file name wins over the built-in index. A file with no LoadPreset entry counts as a
    // failure and is logged, whereas a missing SetBuiltInPreset leaves ok true and passes
    // silently. For stsAllSettings the library receives 10384 + 2 = 10386.
    bool ok = true;
    auto load = [&] {
      if (!fPresetFilename.empty())
        ok = fLibrary->LoadPreset &&
             fLibrary->LoadPreset(fHandle, fPresetFilename.c_str(), kStereoToolSettingsBase + fPresetFileSettings);
      else if (fLibrary->SetBuiltInPreset)
        ok = fLibrary->SetBuiltInPreset(fHandle, fBuiltInPreset);
    };
    int signal = 0;
    if (!audio::CallPluginGuarded(load, &signal)) {
      fFault.MarkCrashed(signal);
      // Thrown before InstallProc, so no callback is registered for the crashed instance.
      throw EBassAudio(PluginCrashedText(signal));
    }
    if (!ok && log) log->Log(lcWarning, "Error loading Stereo Tool preset, returned false.");
  }
  // The delay of the composite output, then room for what the library gives
  // ahead of the blocks; the rendering thread never allocates.
  const size_t delay = static_cast<size_t>(std::max(0, fProcessFMBufferSize));
  // Sizes are in bytes: a delay of 4096 gives a ring of 4096 + 2 * 1048576 = 2101248. The buffers
  // are made even with ProcessFM off, because the switch can be turned on while the stream runs.
  fFMBuffer.assign(delay + 2 * kTempFMBytes, 0);
  fFMHead = 0;
  // The queue starts out holding the delay as zero bytes, which read as silent floats, so the
  // composite comes out that much later.
  fFMSize = delay;
  fTempFMBuffer.assign(kTempFMBytes / sizeof(float), 0.0f);
  fSaved.assign(kTempFMBytes / sizeof(float), 0.0f);
  fProcessFMNow.store(fProcessFM, std::memory_order_relaxed);
  InstallProc(&DSPProc, this);
  fFirstAttach = false;
}

void TStereoToolDSPPlugin::RemoveEffect() {
  // The callback goes first, because it reads and changes the queue size cleared next.
  RemoveProc();
  fFMSize = 0;
}

void TStereoToolDSPPlugin::DSPProc(audio::HDSP, audio::DWORD, void* iBuffer, audio::DWORD iLength, void* iUser) {
  static_cast<TStereoToolDSPPlugin*>(iUser)->ProcessData(static_cast<float*>(iBuffer), iLength);
}

// Blocks stay as they came without a handle or once a fault is recorded. The channel test also
// protects the divisions by chans in both processing methods.
void TStereoToolDSPPlugin::ProcessData(float* ioBuffer, uint32_t iLength) noexcept {
  if (!fHandle || fFault.HasFailed() || fWorkerChannelInfo.chans == 0) return;
  if (fProcessFMNow.load(std::memory_order_relaxed)) ProcessComposite(ioBuffer, iLength);
  else ProcessAudio(ioBuffer, iLength);
}

void TStereoToolDSPPlugin::ProcessAudio(float* ioBuffer, uint32_t iLength) noexcept {
  if (!fLibrary->Process) return;
  const uint32_t chans = fWorkerChannelInfo.chans;
  // fSaved holds 262144 floats, so a stereo stream is handled in parts of at most 131072 frames.
  const uint32_t maxFrames = static_cast<uint32_t>(fSaved.size()) / chans;
  // iLength counts bytes: 8192 bytes of stereo floats are 8192 / 4 / 2 = 1024 frames.
  uint32_t frames = iLength / 4 / chans;
  // In parts no longer than the saved copy, so a faulty part can be undone.
  for (float* at = ioBuffer; frames > 0;) {
    const uint32_t n = std::min(frames, maxFrames);
    const size_t samples = size_t{n} * chans;
    std::memcpy(fSaved.data(), at, samples * sizeof(float));
    bool threw = false;
    int signal = 0;
    auto process = [&] {
      fLibrary->Process(fHandle, at, static_cast<int32_t>(n), static_cast<int32_t>(chans),
                        static_cast<int32_t>(fWorkerChannelInfo.freq));
    };
    // A crash comes back as false, an exception is caught here. Letting one leave this noexcept
    // method would end the process.
    try {
      if (!audio::CallPluginGuarded(process, &signal)) {
        std::memcpy(at, fSaved.data(), samples * sizeof(float));
        fFault.Raise(dfCrashed, signal);
        return;
      }
    } catch (...) {
      threw = true;
    }
    // One NaN or infinity rejects the whole part. Only this part is restored: earlier parts of the
    // block keep their processed sound, later ones stay as they came.
    if (threw || !std::all_of(at, at + samples, [](float v) { return std::isfinite(v); })) {
      std::memcpy(at, fSaved.data(), samples * sizeof(float));
      fFault.Raise(threw ? dfException : dfInvalidSamples);
      return;
    }
    at += samples;
    frames -= n;
  }
}

// Hands the block to the library, queues the composite it returns and refills the block from the
// queue. Unlike ProcessAudio it makes a single call for the whole block, however long.
void TStereoToolDSPPlugin::ProcessComposite(float* ioBuffer, uint32_t iLength) noexcept {
  if (!fLibrary->ProcessFM) return;
  const uint32_t chans = fWorkerChannelInfo.chans;
  const uint32_t frames = iLength / 4 / chans;
  const size_t samples = iLength / 4;
  // A block of more than 262144 samples does not fit the copy. After a fault it cannot be restored
  // and is silenced instead.
  const bool saved = samples <= fSaved.size();
  if (saved) std::memcpy(fSaved.data(), ioBuffer, samples * sizeof(float));
  int32_t outChannels = 0;
  // Goes in as the block's frame count and comes back as the number of composite samples written.
  int32_t outFrames = static_cast<int32_t>(frames);
  bool threw = false;
  int signal = 0;
  auto process = [&] {
    fLibrary->ProcessFM(fHandle, ioBuffer, fTempFMBuffer.data(), static_cast<int32_t>(frames),
                        static_cast<int32_t>(chans), static_cast<int32_t>(fWorkerChannelInfo.freq), &outChannels,
                        &outFrames);
  };
  try {
    if (!audio::CallPluginGuarded(process, &signal)) {
      if (saved) std::memcpy(ioBuffer, fSaved.data(), samples * sizeof(float));
      else std::memset(ioBuffer, 0, iLength);
      fFault.Raise(dfCrashed, signal);
      return;
    }
  } catch (...) {
    threw = true;
  }
  // Bounds the count the library reports before it is used for reading: a negative one becomes 0,
  // a larger one stops at the buffer's end.
  const size_t out = static_cast<size_t>(std::clamp<int64_t>(outFrames, 0, static_cast<int64_t>(fTempFMBuffer.size())));
  // Composite samples are checked only when there is exactly one output channel, as they are not
  // used otherwise.
  if (threw || (outChannels == 1 && !std::all_of(fTempFMBuffer.begin(), fTempFMBuffer.begin() + static_cast<std::ptrdiff_t>(out),
                                                  [](float v) { return std::isfinite(v); }))) {
    if (saved) std::memcpy(ioBuffer, fSaved.data(), samples * sizeof(float));
    else std::memset(ioBuffer, 0, iLength);
    fFault.Raise(threw ? dfException : dfInvalidSamples);
    return;
  }
  if (outChannels != 1) return;  // left as the library left it
  QueueAppend(reinterpret_cast<const uint8_t*>(fTempFMBuffer.data()), out * sizeof(float));
  // The input is cleared once the composite is queued, so slots the queue cannot fill are silent
  // rather than the original sound.
  std::memset(ioBuffer, 0, iLength);
  // A stereo block of 1024 frames takes out 2048 composite samples. The queue keeps its level only
  // if the library returns as many per block.
  if (fFMSize == 0) return;
  // The queue's front fills the end of the block: a short queue leaves its beginning silent.
  const size_t take = std::min<size_t>(iLength, fFMSize);
  auto* to = reinterpret_cast<uint8_t*>(ioBuffer) + (iLength - take);
  const size_t capacity = fFMBuffer.size();
  // The bytes may wrap around the ring's end. With capacity 100, head 90 and take 30, 10 bytes
  // come from the end and 20 from the start, and the head moves to 20.
  const size_t first = std::min(take, capacity - fFMHead);
  std::memcpy(to, fFMBuffer.data() + fFMHead, first);
  std::memcpy(to + first, fFMBuffer.data(), take - first);
  fFMHead = (fFMHead + take) % capacity;
  fFMSize -= take;
}

// Adds bytes behind the queued ones, in two pieces when they pass the ring's end. With capacity
// 100, head 90 and size 5 the tail is 95, so 20 bytes split into 5 and 15. When space runs out,
// the newest bytes are lost and the queued ones stay. InstallEffect must have sized the ring, as a
// capacity of 0 would break the modulo.
void TStereoToolDSPPlugin::QueueAppend(const uint8_t* iData, size_t iCount) noexcept {
  const size_t capacity = fFMBuffer.size();
  // What does not fit is dropped: the queue never grows while rendering.
  const size_t count = std::min(iCount, capacity - fFMSize);
  const size_t tail = (fFMHead + fFMSize) % capacity;
  const size_t first = std::min(count, capacity - tail);
  std::memcpy(fFMBuffer.data() + tail, iData, first);
  std::memcpy(fFMBuffer.data(), iData + first, count - first);
  fFMSize += count;
}

}  // namespace skarvel
