#pragma once
// The plug-in host for LV2 effects (through lilv): "Filename" names the
// plug-in by its URI, or a bundle folder whose first plug-in is taken. Usable
// on devices, streams and in file processing.
#include "modules/BassAudio/DSP/ExternalDSPPlugin.h"

namespace skarvel {

class IBassVSTPlugin : public virtual IDSPPlugin {
public:
  static constexpr TGUID IID = "{2D810B70-3239-4210-967F-62BCA6F5364B}"_guid;
  virtual std::string GetFilename() = 0;
  virtual void SetFilename(const std::string& iValue) = 0;
  // Non-zero while the effect runs.
  virtual uint32_t GetHandle() = 0;
};
using IBassVSTPluginPtr = std::shared_ptr<IBassVSTPlugin>;

class TBassVSTPlugin : public TPortDSPPlugin,
                       public virtual IBassVSTPlugin,
                       public virtual IStreamDSPPlugin,
                       public virtual IFileDSPPlugin {
  SKARVEL_CLASS(TBassVSTPlugin, TPortDSPPlugin)

public:
  static void DescribeClass(TClassDescription& d);
  using TPortDSPPlugin::TPortDSPPlugin;

  std::string GetFilename() override { return TPortDSPPlugin::GetFilename(); }
  // A new plug-in acts at the next start: it does not restart a running one.
  void SetFilename(const std::string& iValue) override { WriteFieldEx(fFilename, iValue, CHANGE_CONFIG_SWITCHES); }
  uint32_t GetHandle() override { return ReadField(fDSP); }
  void Preprocess(uint32_t, const IProgressIndicatorPtr&) override {}

protected:
  std::unique_ptr<TPortPluginRun> CreateRun() override;
  // With a screen object's remote ID, a start announces the running effect
  // (MSG_VSTPLUGIN_LOADED [ID, handle]) and a query for the ID
  // (MSG_VSTPLUGIN_QUERY [ID], exact letter case) is answered while it runs.
  void InstallEffect() override;
  void AfterMessageQueueCreated() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  // The running plug-in's name, else "Filename".
  std::string DoGetCaption() override;

private:
  void AnnounceLoaded();
  std::string fScreenObjectRemoteID;
  std::string fProductName;  // while running
};

}  // namespace skarvel
