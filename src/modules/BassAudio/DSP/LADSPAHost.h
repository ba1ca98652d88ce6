#pragma once
// The plug-in host for LADSPA effects: "Filename" is the plug-in library,
// whose first plug-in runs. Each library runs for one plug-in object of the
// process at a time. Usable on devices and streams.
#include "modules/BassAudio/DSP/ExternalDSPPlugin.h"

namespace skarvel {

class IBassWADSPPlugin : public virtual IDSPPlugin {
public:
  static constexpr TGUID IID = "{988755BD-A1A9-4323-96EE-EA52C976254C}"_guid;
  virtual std::string GetFilename() = 0;
  virtual void SetFilename(const std::string& iValue) = 0;
  // Non-zero while the library is loaded for this object.
  virtual uint32_t GetHandle() = 0;
};
using IBassWADSPPluginPtr = std::shared_ptr<IBassWADSPPlugin>;

// The process's loaded plug-in libraries, by path without regard to letter
// case. Loading one that is loaded raises "Plugin is already in use.";
// EBassAudio when the library cannot be loaded or holds no plug-in.
uint32_t LoadWADSPPlugin(const std::string& iPath);
// "ReleaseWADSPPlugin: Invalid handle" for a handle not loaded.
void ReleaseWADSPPlugin(uint32_t iHandle);

class TBassWADSPPlugin : public TPortDSPPlugin, public virtual IBassWADSPPlugin, public virtual IStreamDSPPlugin {
  SKARVEL_CLASS(TBassWADSPPlugin, TPortDSPPlugin)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("WinampDSP").Description("Winamp DSP Plugin"); }
  using TPortDSPPlugin::TPortDSPPlugin;

  std::string GetFilename() override { return TPortDSPPlugin::GetFilename(); }
  void SetFilename(const std::string& iValue) override { WriteField(fFilename, iValue); }
  uint32_t GetHandle() override { return ReadField(fHandle); }

protected:
  TDSPPluginCapabilities DoGetCapabilities() override { return {pcHandleStream}; }
  void InstallEffect() override;
  void RemoveEffect() override;
  std::unique_ptr<TPortPluginRun> CreateRun() override;
  std::string DoGetCaption() override;

private:
  uint32_t fHandle = 0;
};

}  // namespace skarvel
