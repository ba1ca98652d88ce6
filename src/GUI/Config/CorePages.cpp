/*
 * Keeps a table of configuration page adapters and enters it into a module description. A row
 * holds a pointer to an adapter function, not a page, so building the table creates no form.
 * DescribeCorePages walks the rows in order and hands each function with its number to
 * ProvidesAdapter.
 */
#include "GUI/Config/CorePages.h"

#include "GUI/Config/AdvancedConfigPages.h"
#include "GUI/Config/BackgroundScriptsConfigPage.h"
#include "GUI/Config/FileConfigPages.h"
#include "GUI/Config/GeneralConfigPages.h"
#include "GUI/Config/ListConfigPages.h"
#include "GUI/Config/PlayoutConfigPages.h"
#include "GUI/Config/ServiceConfigPages.h"

namespace skarvel {

const std::vector<TCorePageEntry>& CorePageEntries() {
  // Built at the first call and kept until the program ends, so the returned reference stays
  // valid. Priorities may repeat or be negative: the settings and options pages share 61, the
  // modules page has -13. Keep the row order in mind when editing, because rows with equal numbers
  // differ only by their place here.
  static const std::vector<TCorePageEntry> entries = {
      {ConfigPageAdapter<TGUIConfigPageForm>, 180},
      {ConfigPageAdapter<TCueEditorConfigPageForm>, 178},
      {ConfigPageAdapter<TItemTypeColorsConfigPageForm>, 176},
      {ConfigPageAdapter<TSettingsConfigPageForm>, 61},
      {ConfigPageAdapter<TOptionsConfigPageForm>, 61},
      {ConfigPageAdapter<TDataFoldersConfigPageForm>, -10},
      {ConfigPageAdapter<TDefaultDirectoriesConfigPageForm>, 70},
      {ConfigPageAdapter<TFileImportConfigPageForm>, 70},
      {ConfigPageAdapter<TFileManagementConfigPageForm>, 70},
      {ConfigPageAdapter<TPasswordsConfigPageForm>, 70},
      {ConfigPageAdapter<TSystemLogConfigPageForm>, 70},
      {ConfigPageAdapter<TSMTPConfigPageForm>, 70},
      {ConfigPageAdapter<TSerialPortsConfigPageForm>, 70},
      {ConfigPageAdapter<TRegionsConfigPageForm>, 79},
      {ConfigPageAdapter<TBackupRestoreConfigPageForm>, -11},
      {ConfigPageAdapter<TUpgradeConfigPageForm>, -12},
      {ConfigPageAdapter<TModulesConfigPageForm>, -13},
      {ConfigPageAdapter<TSoftwareUpdateConfigPageForm>, -14},
      {ConfigPageAdapter<TRemotesConfigPageForm>, 130},
      {ConfigPageAdapter<TDatabasesConfigPageForm>, 120},
      {ConfigPageAdapter<TStandardActionsConfigPageForm>, 90},
      {ConfigPageAdapter<TActionCommandsConfigPageForm>, 90},
      {ConfigPageAdapter<TAutoMixConfigPageForm>, 80},
      {ConfigPageAdapter<TStandardAttributesConfigPageForm>, 70},
      {ConfigPageAdapter<TBackgroundScriptsConfigPageForm>, 110},
      {ConfigPageAdapter<TCartwallGeneralConfigPageForm>, 190},
      {ConfigPageAdapter<TCartwallOptionsConfigPageForm>, 189},
      {ConfigPageAdapter<TCartwallFavoritesConfigPageForm>, 187},
      {ConfigPageAdapter<TBrowserConfigPageForm>, 179},
      {ConfigPageAdapter<TGlobalProgressBarConfigPageForm>, 177},
      {ConfigPageAdapter<TScreenObjectsConfigPageForm>, 176},
  };
  return entries;
}

// A new page needs just its header above and a row in the table; this loop picks it up.
void DescribeCorePages(TModuleDescription& d) {
  for (const auto& entry : CorePageEntries()) d.ProvidesAdapter(IConfigPageAdapter::IID, entry.Adapter, entry.Priority);
  // the dialogs of the attribute and automix rule editors' entries
}

}  // namespace skarvel
