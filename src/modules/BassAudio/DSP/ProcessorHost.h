#pragma once
// The host of the outside sound processor: its shared library, loaded at run
// time from the program's "plugins" folder and reached by entry point names
// only, processes the worker stream in place, or replaces it with its FM
// composite output (one channel of float samples filling the block's slots
// one after another). Without the library the plug-in passes audio unchanged.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modules/BassAudio/DSP/ExternalDSPPlugin.h"

namespace skarvel {

// Which part of a settings file is loaded; the library takes 10384 plus the ordinal.
enum TStereoToolSettingsType { stsAudio, stsAudioFM, stsAllSettings, stsTotalIni };
SKARVEL_DESCRIBE_ENUM(TStereoToolSettingsType, "sts", (stsAudio, "All audio settings"),
                      (stsAudioFM, "All audio and FM settings"), (stsAllSettings, "All settings (import)"),
                      (stsTotalIni, "Entire file"))
constexpr int32_t kStereoToolSettingsBase = 10384;

// The library's entry points as this host calls them; any may be missing.
struct TStereoToolLibrary {
  using TCreate = void* (*)();
  using TDelete = void (*)(void* iHandle);
  using TProcess = void (*)(void* iHandle, float* ioSamples, int32_t iFrames, int32_t iChannels, int32_t iRate);
  using TProcessFM = void (*)(void* iHandle, float* ioSamples, float* oComposite, int32_t iFrames, int32_t iChannels,
                              int32_t iRate, int32_t* oChannels, int32_t* ioFrames);
  using TGUICreate = void* (*)(void* iHandle);
  using TGUIDelete = void (*)(void* iGUI);
  using TLoadPreset = bool (*)(void* iHandle, const char* iFilename, int32_t iSettings);
  using TSetBuiltInPreset = bool (*)(void* iHandle, int32_t iIndex);
  // False past the end; the name is written into a buffer of 1024 characters.
  using TGetBuiltInPresetName = bool (*)(void* iHandle, int32_t iIndex, int32_t* oIndent, uint8_t* oFlag, char* oName);

  std::string Path;  // the file that was loaded
  TCreate Create = nullptr;
  TProcess Process = nullptr;
  TProcessFM ProcessFM = nullptr;
  TGUICreate GUICreate = nullptr;
  void* GUIShow = nullptr;
  void* GUIHide = nullptr;
  void* GUISetSize = nullptr;
  TGUIDelete GUIDelete = nullptr;
  TDelete Delete = nullptr;
  void* GetLatency = nullptr;
  TLoadPreset LoadPreset = nullptr;
  TGetBuiltInPresetName GetBuiltInPresetName = nullptr;
  TSetBuiltInPreset SetBuiltInPreset = nullptr;
  void* Unused[9] = {};  // looked up, never called
};
using TStereoToolLibraryPtr = std::shared_ptr<const TStereoToolLibrary>;

// The process's library, loaded at the first call that finds it and kept
// loaded; nullptr while it cannot be found (a later call looks again).
TStereoToolLibraryPtr LoadStereoToolLibrary();
// The folder whose "plugins" folder holds the library (the program's by
// default). For tests: the next load looks there afresh; libraries loaded
// before stay loaded for the plug-ins that use them.
void SetStereoToolLibraryFolder(const std::string& iFolder);
// "libStereoTool_64.so" and "generic_stereo_tool.so" under "plugins".
std::vector<std::string> StereoToolLibraryFiles();

class IStereoToolDSPPlugin : public virtual IDSPPlugin {
public:
  static constexpr TGUID IID = "{EF9B8F91-49B7-4CA7-807D-60FF8B57EECC}"_guid;
  // The library's processing instance; nullptr without the library.
  virtual void* GetHandle() = 0;
  // The library's user-interface object, made on the first call.
  virtual void* GetGUI() = 0;
};

class TStereoToolDSPPlugin : public TExternalDSPPlugin, public virtual IStereoToolDSPPlugin, public virtual IStreamDSPPlugin {
  SKARVEL_CLASS(TStereoToolDSPPlugin, TExternalDSPPlugin)

public:
  static void DescribeClass(TClassDescription& d);
  explicit TStereoToolDSPPlugin(IInstanceData& iInstance);
  ~TStereoToolDSPPlugin() override;

  void* GetHandle() override { return ReadField(fHandle); }
  void* GetGUI() override;
  // The library's built-in presets with their indentation.
  std::vector<std::pair<std::string, int>> GetBuiltInPresets();

  // Rendering thread: one block of interleaved float samples, in place.
  void ProcessData(float* ioBuffer, uint32_t iLength) noexcept;

  // The composite queue can hold the start delay and this much more.
  static constexpr size_t kTempFMBytes = 1048576;

protected:
  TDSPPluginCapabilities DoGetCapabilities() override { return {pcHandleStream}; }
  void DoUpdate() override;
  void InstallEffect() override;
  void RemoveEffect() override;

private:
  static void DSPProc(audio::HDSP iHandle, audio::DWORD iChannel, void* iBuffer, audio::DWORD iLength, void* iUser);
  void ProcessAudio(float* ioBuffer, uint32_t iLength) noexcept;
  void ProcessComposite(float* ioBuffer, uint32_t iLength) noexcept;
  void QueueAppend(const uint8_t* iData, size_t iCount) noexcept;

  TStereoToolLibraryPtr fLibrary;
  void* fHandle = nullptr;
  void* fGUI = nullptr;
  bool fLoadPreset = false;
  std::string fPresetFilename;
  TStereoToolSettingsType fPresetFileSettings = stsAudio;
  int32_t fBuiltInPreset = 0;
  bool fProcessFM = false;
  int32_t fProcessFMBufferSize = 0;
  bool fFirstAttach = true;
  std::atomic<bool> fProcessFMNow{false};  // what the rendering thread reads

  // Made at the start, used by the rendering thread only while running.
  std::vector<float> fTempFMBuffer;
  std::vector<float> fSaved;  // the block as it came, for a faulty result
  std::vector<uint8_t> fFMBuffer;  // a ring: the composite bytes not yet written
  size_t fFMHead = 0, fFMSize = 0;
};

}  // namespace skarvel
