/*
 * Registers what the Nexus modules offer and gives the rest of the client access to the shared
 * connection list. TNexusModule owns that list and fills it from the configuration in Initialize;
 * NexusBackends finds the module through the instance and returns the list. The sync and database
 * modules only declare their classes here.
 */
#include "modules/Nexus/NexusModule.h"

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Playlist/FileStorageClass.h"
#include "modules/Nexus/NexusActions.h"
#include "modules/Nexus/NexusLibraryExporters.h"
#include "modules/Nexus/NexusRunModes.h"
#include "modules/Nexus/NexusScriptPlugin.h"

namespace skarvel {

INexusModule::~INexusModule() = default;
INexusDBModule::~INexusDBModule() = default;
INexusSyncModule::~INexusSyncModule() = default;

// The list exists from construction on, so GetBackends has an object to return even before
// Initialize has loaded it.
TNexusModule::TNexusModule(IInstanceData& iInstance)
    : TModule(iInstance), fBackends(CreateInstanceObject<TNexusBackendSettingsList>(iInstance, true)) {}

void TNexusModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TNexusBackendSettings>(INexusBackendSettings::IID, 0);
  d.ProvidesClass<TNexusScriptPlugin>(IScriptPlugin::IID, 0);
}

void TNexusModule::Initialize() {
  TModule::Initialize();
  // Without a configuration the list simply stays as constructed.
  if (IConfigurationPtr config = Instance().GetConfig())
    fBackends->SetConfig(config->ReadMultiSectionValues(ccMusicMaster, "NexusBackend"));
}

void TNexusSyncModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TNexusExtPlaylistImporter>(IExtPlaylistImporter::IID, 0);
  // Both exporters are offered under the same interface; they differ in class ID and in whether
  // known songs get updated.
  d.ProvidesAdapter(IDBLibraryExporter::IID, [] { return MakeFileStorageClass<TNexusNewDBLibraryExporter>({}); }, 0);
  d.ProvidesAdapter(IDBLibraryExporter::IID, [] { return MakeFileStorageClass<TNexusAllDBLibraryExporter>({}); }, 0);
}

void TNexusDatabaseModule::DescribeModule(TModuleDescription& d) {
  d.ProvidesClass<TNexusDatabase>(IDatabase::IID, 0);
  d.ProvidesClass<TNexusUpdateUnscheduledPositionsAction>(IAction::IID, 0);
  d.ProvidesClass<TNexusSyncAction>(IAction::IID, 0);
  d.ProvidesMainWindow<TNexusImporterMainWindow>("nexusimporter", 0, NexusImporterRunModeHelp());
  d.ProvidesMainWindow<TNexusEditorMainWindow>("nexuseditor", 0, NexusEditorRunModeHelp());
}

// A missing module list, a module that is not found and a failed cast all end in the same
// exception, so callers need not test for a missing module. The result is the module's own list,
// not a copy.
INexusBackendSettingsListPtr NexusBackends(IInstanceData& iInstance) {
  auto modules = iInstance.GetModules();
  auto module = modules ? std::dynamic_pointer_cast<INexusModule>(modules->Find(INexusModule::IID, false)) : nullptr;
  if (!module) throw Exception("Nexus module not loaded");
  return module->GetBackends();
}

}  // namespace skarvel
