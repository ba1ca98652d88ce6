#pragma once
// The module of the network remotes: TCP, UDP and JSON servers and clients,
// and the TCP and UDP now-playing outputs. Network synchronisation between
// instances is a module of its own beside it (NetworkSync.h).
#include "Instance/core/Modules.h"

namespace skarvel {

class ITCPRemoteModule : public virtual IModule {
public:
  static constexpr TGUID IID = "{B7E4A2C1-3D5F-4E68-9A1B-2C3D4E5F6A19}"_guid;
};

class TTCPRemoteModule : public TModule, public virtual ITCPRemoteModule {
  SKARVEL_CLASS(TTCPRemoteModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TCPRemote").Description("TCP/IP Remote Control"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
