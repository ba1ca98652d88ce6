#pragma once
// The core module of the scheduling server client: it holds the configured
// server connections, read from the category "MusicMaster" at start.
#include "Instance/core/Modules.h"
#include "modules/Nexus/NexusBackendSettings.h"
#include "modules/Nexus/NexusDatabase.h"
#include "modules/Nexus/NexusExtPlaylistImporter.h"

namespace skarvel {

class INexusModule : public virtual IModule {
public:
  static constexpr TGUID IID = "{CC4E2FB3-CC6E-4816-A49E-BD905B4AFEE2}"_guid;
  ~INexusModule() override;
  virtual INexusBackendSettingsListPtr GetBackends() = 0;
};
using INexusModulePtr = std::shared_ptr<INexusModule>;
SKARVEL_REGISTER_INTERFACE(INexusModule);

class TNexusModule : public TModule, public virtual INexusModule {
  SKARVEL_CLASS(TNexusModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("NexusCore").Description("MusicMaster Nexus Core Module");
  }
  static void DescribeModule(TModuleDescription& d);
  explicit TNexusModule(IInstanceData& iInstance);

  INexusBackendSettingsListPtr GetBackends() override { return fBackends; }
  void Initialize() override;

private:
  std::shared_ptr<TNexusBackendSettingsList> fBackends;
};

class INexusDBModule : public virtual IModule {
public:
  static constexpr TGUID IID = "{8644CDD9-C415-45CE-8C54-DBA26648CB56}"_guid;
  ~INexusDBModule() override;
};
SKARVEL_REGISTER_INTERFACE(INexusDBModule);

// The module of the server as a database and of the two run modes.
class TNexusDatabaseModule : public TModule, public virtual INexusDBModule {
  SKARVEL_CLASS(TNexusDatabaseModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("NexusDatabase").Description("MusicMaster Nexus Database Connection (direct)");
  }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

class INexusSyncModule : public virtual IModule {
public:
  static constexpr TGUID IID = "{1A0E373F-C4E6-4B84-A0FB-A4587719AA12}"_guid;
  ~INexusSyncModule() override;
};
SKARVEL_REGISTER_INTERFACE(INexusSyncModule);

// The module of the schedule importer for blocks and the library exporters.
class TNexusSyncModule : public TModule, public virtual INexusSyncModule {
  SKARVEL_CLASS(TNexusSyncModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("NexusSync").Description("MusicMaster Nexus Library Sync and Playlist Import for SkarvelDB");
  }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

// The connection list of the instance's core module; "Nexus module not
// loaded" when the instance has none.
INexusBackendSettingsListPtr NexusBackends(IInstanceData& iInstance);

}  // namespace skarvel
