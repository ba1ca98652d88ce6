#pragma once
// The encoder's REST plug-in ("Encoder"): the encoder's and its connections'
// state and listeners for REST clients, and the stream title to set.
#include "modules/Encoder/api/EncoderInterfaces.h"
#include "modules/REST/api/BaseRESTPlugin.h"

namespace skarvel {

class TEncoderRESTPlugin : public TBaseRESTPlugin {
  SKARVEL_CLASS(TEncoderRESTPlugin, TBaseRESTPlugin)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Encoder").Description("Encoder status"); }
  // Finds the encoder through the module list; "BassStreaming module not
  // found." without its module.
  explicit TEncoderRESTPlugin(IInstanceData& iInstance);

private:
  IBassStreamingEncoderPtr Encoder() const;
  IEncoderConnectionPtr Connection(const IStringsPtr& iParameters) const;
  IBassStreamingEncoderPtr fEncoder;
};

}  // namespace skarvel
