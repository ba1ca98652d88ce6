#pragma once
// Plug-ins that re-route or mix the channels of a stream with the library's
// channel-mix effect: one mask of input channels per output channel.
#include <array>

#include "modules/BassAudio/DSP/BaseDSPPlugin.h"

namespace skarvel {

constexpr uint32_t CHANGE_DOWNMIX_MATRIX = 0x1000;

class TBaseDownmixDSPPlugin : public TBaseBassDSPPlugin,
                              public virtual IStreamDSPPlugin,
                              public virtual IFileDSPPlugin {
  SKARVEL_CLASS(TBaseDownmixDSPPlugin, TBaseBassDSPPlugin)

public:
  static void DescribeClass(TClassDescription& d) { d.Category("Downmix"); }
  explicit TBaseDownmixDSPPlugin(IInstanceData& iInstance);
  void Preprocess(uint32_t, const IProgressIndicatorPtr&) override {}

protected:
  // Sends the masks to the running effect (inside the object's bracket); a
  // failure is logged and the previous matrix stays.
  void ApplyMatrix();
  void InstallEffect() override;
  void RemoveEffect() override;
  void DoUpdate() override;
  // Entry n: the flags of the inputs mixed into output n (0-based here).
  std::array<uint32_t, DOWNMIX_CHANNELS> fMatrix{};
  uint32_t fFX = 0;
  // Pairs of channels: output 2k and 2k+1 take what iTake gives for pair k.
  void SetPairs(uint32_t (*iTake)(int iPair));
};

class TLeftChannelOnlyDSPPlugin : public TBaseDownmixDSPPlugin {
  SKARVEL_CLASS(TLeftChannelOnlyDSPPlugin, TBaseDownmixDSPPlugin)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("LeftChannelOnly").Description("Stereo to mono (left channel only)");
  }
  explicit TLeftChannelOnlyDSPPlugin(IInstanceData& iInstance);
};

class TRightChannelOnlyDSPPlugin : public TBaseDownmixDSPPlugin {
  SKARVEL_CLASS(TRightChannelOnlyDSPPlugin, TBaseDownmixDSPPlugin)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("RightChannelOnly").Description("Stereo to mono (right channel only)");
  }
  explicit TRightChannelOnlyDSPPlugin(IInstanceData& iInstance);
};

class TStereoToMonoDSPPlugin : public TBaseDownmixDSPPlugin {
  SKARVEL_CLASS(TStereoToMonoDSPPlugin, TBaseDownmixDSPPlugin)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("StereoToMono").Description("Stereo to mono (left + right)");
  }
  explicit TStereoToMonoDSPPlugin(IInstanceData& iInstance);
};

class TCustomDownmixDSPPlugin : public TBaseDownmixDSPPlugin, public virtual ICustomDownmixDSPPlugin {
  SKARVEL_CLASS(TCustomDownmixDSPPlugin, TBaseDownmixDSPPlugin)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("CustomDownmix").Description("Custom downmix/remap");
  }
  using TBaseDownmixDSPPlugin::TBaseDownmixDSPPlugin;
  TDownmixMatrix GetMatrix() override;
  void SetMatrix(const TDownmixMatrix& iMatrix) override;

protected:
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
};

}  // namespace skarvel
