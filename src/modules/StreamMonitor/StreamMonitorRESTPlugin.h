#pragma once
// The stream monitor's REST plug-in: "/streammonitor/summary" lists every
// stream with its settings and state.
#include "modules/REST/api/BaseRESTPlugin.h"

namespace skarvel {

class IStreamMonitorModule;

class TStreamMonitorRESTPlugin : public TBaseRESTPlugin {
  SKARVEL_CLASS(TStreamMonitorRESTPlugin, TBaseRESTPlugin)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("StreamMonitor").Description("StreamMonitor status");
  }
  // Raises "Module not found" without the stream monitor module.
  explicit TStreamMonitorRESTPlugin(IInstanceData& iInstance);

  IPersistentStoragePtr Summary();

private:
  std::shared_ptr<IStreamMonitorModule> fModule;
};

}  // namespace skarvel
