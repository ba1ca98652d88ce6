#pragma once
// The streaming encoder module: registers the connection kinds, the encoder's
// routing nodes (its local output and its three record inputs), creates the
// one encoder in run modes with audio, and offers its inputs as playback
// devices (so players can be routed into it) and its masters as record
// devices (so recorders can record them).
#include "Instance/core/Modules.h"
#include "modules/Encoder/api/EncoderInterfaces.h"

namespace skarvel {

// The device class of the playback and record devices the module adds.
inline constexpr const char* kEncoderDeviceClass = "Encoder";

class TEncoderModule : public TModule, public virtual IEncoderModule {
  SKARVEL_CLASS(TEncoderModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Encoder").Description("Streaming encoder"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;

  IBassStreamingEncoderPtr GetEncoder() override { return ReadField(fEncoder); }
  int GetCurrentListenerCount() override {
    auto encoder = GetEncoder();
    return encoder ? encoder->GetListeners() : 0;
  }
  void Initialize() override;
  void Finalize() override;

private:
  void AddDevices();
  IBassStreamingEncoderPtr fEncoder;
};

}  // namespace skarvel
