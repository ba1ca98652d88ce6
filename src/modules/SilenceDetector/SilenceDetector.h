#pragma once
// The silence detector: a stream DSP plug-in that watches the stream it is
// attached to and runs its silence actions once the stream has stayed below
// the threshold for the duration, its recovery actions when sound returns.
// The module makes the plug-in available to the DSP lists.
#include "Instance/core/Modules.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/DSP/BaseDSPPlugin.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

class ISilenceDetectorModule : public virtual IModule {
public:
  static constexpr TGUID IID = "{E1DB483F-26FC-46DA-8788-34E6787BEB7E}"_guid;
  ~ISilenceDetectorModule() override;
};

class ISilenceDetectorDSPPlugin : public virtual IDSPPlugin {
public:
  static constexpr TGUID IID = "{955F3E21-1AE9-4E08-8003-D0AC0732DEC3}"_guid;
  ~ISilenceDetectorDSPPlugin() override;
  // dBFS below which the stream counts as silent.
  virtual int GetThreshold() = 0;
  virtual void SetThreshold(int iValue) = 0;
  // Seconds of silence before the alarm.
  virtual TTimeValue GetDuration() = 0;
  virtual void SetDuration(TTimeValue iValue) = 0;
  // The live lists, for editors to fill.
  virtual IActionListPtr GetSilenceActions() = 0;
  virtual IActionListPtr GetRecoveryActions() = 0;
};
using ISilenceDetectorDSPPluginPtr = std::shared_ptr<ISilenceDetectorDSPPlugin>;
SKARVEL_REGISTER_INTERFACE(ISilenceDetectorModule);
SKARVEL_REGISTER_INTERFACE(ISilenceDetectorDSPPlugin);

class TSilenceDetectorDSPPlugin : public TBaseBassDSPPlugin,
                                  public virtual IStreamDSPPlugin,
                                  public virtual ISilenceDetectorDSPPlugin {
  SKARVEL_CLASS(TSilenceDetectorDSPPlugin, TBaseBassDSPPlugin)

public:
  static void DescribeClass(TClassDescription& d);
  explicit TSilenceDetectorDSPPlugin(IInstanceData& iInstance);
  ~TSilenceDetectorDSPPlugin() override;

  int GetThreshold() override { return ReadField(fThreshold); }
  void SetThreshold(int iValue) override { WriteField(fThreshold, iValue); }
  TTimeValue GetDuration() override { return ReadField(fDuration); }
  void SetDuration(TTimeValue iValue) override { WriteField(fDuration, iValue); }
  IActionListPtr GetSilenceActions() override { return ReadField(fSilenceActions); }
  IActionListPtr GetRecoveryActions() override { return ReadField(fRecoveryActions); }

protected:
  TDSPPluginCapabilities DoGetCapabilities() override { return {pcHandleStream}; }
  void InstallEffect() override;
  void RemoveEffect() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;

  int32_t fThreshold = -20;
  TTimeValue fDuration = 10.0;
  IActionListPtr fSilenceActions;
  IActionListPtr fRecoveryActions;
  TSilenceDetectorState fState;
};

class TSilenceDetectorModule : public TModule, public virtual ISilenceDetectorModule {
  SKARVEL_CLASS(TSilenceDetectorModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("SilenceDetector").Description("Silence Detector"); }
  static void DescribeModule(TModuleDescription& d) {
    d.ProvidesClass<TSilenceDetectorDSPPlugin>(IStreamDSPPlugin::IID, 0);
  }
  using TModule::TModule;
};

}  // namespace skarvel
