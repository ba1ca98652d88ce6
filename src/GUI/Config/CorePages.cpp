#include "GUI/Config/CorePages.h"

#include "GUI/Config/AdvancedConfigPages.h"
#include "GUI/Config/FileConfigPages.h"
#include "GUI/Config/GeneralConfigPages.h"
#include "GUI/Config/ListConfigPages.h"
#include "GUI/Config/PlayoutConfigPages.h"
#include "GUI/Config/ServiceConfigPages.h"

namespace skarvel {

void DescribeCorePages(TModuleDescription& d) {
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TGUIConfigPageForm>, 180);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TCueEditorConfigPageForm>, 178);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TItemTypeColorsConfigPageForm>, 176);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TSettingsConfigPageForm>, 61);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TOptionsConfigPageForm>, 61);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TDataFoldersConfigPageForm>, -10);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TDefaultDirectoriesConfigPageForm>, 70);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TFileImportConfigPageForm>, 70);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TFileManagementConfigPageForm>, 70);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TPasswordsConfigPageForm>, 70);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TSystemLogConfigPageForm>, 70);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TSMTPConfigPageForm>, 70);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TSerialPortsConfigPageForm>, 70);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TRegionsConfigPageForm>, 79);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TBackupRestoreConfigPageForm>, -11);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TUpgradeConfigPageForm>, -12);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TModulesConfigPageForm>, -13);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TSoftwareUpdateConfigPageForm>, -14);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TRemotesConfigPageForm>, 130);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TDatabasesConfigPageForm>, 120);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TActionCommandsConfigPageForm>, 90);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TAutoMixConfigPageForm>, 80);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TCartwallGeneralConfigPageForm>, 190);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TCartwallOptionsConfigPageForm>, 189);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TCartwallFavoritesConfigPageForm>, 187);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TBrowserConfigPageForm>, 179);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TGlobalProgressBarConfigPageForm>, 177);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TScreenObjectsConfigPageForm>, 176);
}

}  // namespace skarvel
