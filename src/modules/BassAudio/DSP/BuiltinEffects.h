/*
 * Declares the plug-ins as thin subclasses of TBaseBassFXDSPPlugin that differ in their class
 * description, their parameter table and the kinds of chain they serve. The interfaces a class
 * inherits decide which lists can hold it, and DescribeDSPPluginClasses registers it under the
 * same ones. A change to the interfaces of a class therefore has to be matched there.
 */
#pragma once
// The ready-made effects of a DSP chain: fixed gain, automatic gain control,
// two compressors and an echo, each one effect of the audio library.
#include "modules/BassAudio/DSP/ParameterizedDSPPlugin.h"

namespace skarvel {

// The interfaces are inherited virtually, like IDSPPlugin in the common base, so that a base
// reached by several paths exists once and casts to it stay unambiguous.
class TAmplificationDSPPlugin : public TBaseBassFXDSPPlugin,
                                public virtual IStreamDSPPlugin,
                                public virtual IFileDSPPlugin {
  SKARVEL_CLASS(TAmplificationDSPPlugin, TBaseBassFXDSPPlugin)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Amplification").Description("Amplification"); }
  using TBaseBassFXDSPPlugin::TBaseBassFXDSPPlugin;
  // The gain needs no earlier look at the file. ProcessFile calls this only on a group's first
  // entry, and only if that reports pcNeedsPreprocessing.
  void Preprocess(uint32_t, const IProgressIndicatorPtr&) override {}

protected:
  void DefineParameters() override;
  std::string DoGetCaption() override;
};

// This gain control lacks IFileDSPPlugin, so ProcessFile would not find it in a chain, and it is
// registered for streams alone.
class TDynamicAmplificationDSPPlugin : public TBaseBassFXDSPPlugin, public virtual IStreamDSPPlugin {
  SKARVEL_CLASS(TDynamicAmplificationDSPPlugin, TBaseBassFXDSPPlugin)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("DynamicAmplification").Description("Dynamic amplification (AGC)");
  }
  using TBaseBassFXDSPPlugin::TBaseBassFXDSPPlugin;

protected:
  void DefineParameters() override;
  // Narrows the default of TBaseBassDSPPlugin, which names both files and streams, to match the
  // single interface above.
  TDSPPluginCapabilities DoGetCapabilities() override { return {pcHandleStream}; }
};

class TCompressorDSPPlugin : public TBaseBassFXDSPPlugin,
                             public virtual IStreamDSPPlugin,
                             public virtual IFileDSPPlugin {
  SKARVEL_CLASS(TCompressorDSPPlugin, TBaseBassFXDSPPlugin)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Compressor").Description("Compressor"); }
  using TBaseBassFXDSPPlugin::TBaseBassFXDSPPlugin;
  void Preprocess(uint32_t, const IProgressIndicatorPtr&) override {}

protected:
  void DefineParameters() override;
};

class TAdvancedCompressorDSPPlugin : public TBaseBassFXDSPPlugin,
                                     public virtual IStreamDSPPlugin,
                                     public virtual IFileDSPPlugin {
  SKARVEL_CLASS(TAdvancedCompressorDSPPlugin, TBaseBassFXDSPPlugin)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("AdvancedCompressor").Description("Advanced Compressor");
  }
  using TBaseBassFXDSPPlugin::TBaseBassFXDSPPlugin;
  // Empty because the compressor works on the samples as they pass and needs nothing measured
  // beforehand.
  void Preprocess(uint32_t, const IProgressIndicatorPtr&) override {}

protected:
  void DefineParameters() override;
};

class TEchoDelayDSPPlugin : public TBaseBassFXDSPPlugin,
                            public virtual IStreamDSPPlugin,
                            public virtual IFileDSPPlugin {
  SKARVEL_CLASS(TEchoDelayDSPPlugin, TBaseBassFXDSPPlugin)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("EchoDelay").Description("Echo/Delay"); }
  using TBaseBassFXDSPPlugin::TBaseBassFXDSPPlugin;
  // The echo likewise takes nothing from the file before the processing pass.
  void Preprocess(uint32_t, const IProgressIndicatorPtr&) override {}

protected:
  void DefineParameters() override;
};

}  // namespace skarvel
