/*
 * Configuration pages for two WheatNet-IP remotes, a mixer and a BLADE, each adding one table of
 * commands to the tabs of the shared TCP remote form. The constructors build the table with a
 * fixed number of rows, and loading and saving turn a row number into the key of the remote's
 * configuration data and back. Both directions must therefore use the same row arithmetic. The GUI
 * module at the end offers the forms to the program as adapters.
 */
#include "modules/WheatNet/GUI/WheatNetRemoteConfigForms.h"

#include <QTabWidget>
#include <QTableWidgetItem>
#include <QVBoxLayout>

#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

QString WheatNetText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// Number of table rows per mixer input. It counts on the command values running from 0 without
// gaps and on icCueOff being the last; a command added after it would get no row.
constexpr int kMixerCommands = icCueOff + 1;

// A page holding only a command table.
TCommandTable* AddCommandPage(QTabWidget& iPages, const std::string& iCaption, const QStringList& iHeaders,
                              const std::vector<std::string>& iCommands) {
  // Qt's parent chain owns the page, its layout and the table, so the returned pointer is only
  // borrowed and lives as long as the tab page.
  auto* page = new QWidget(&iPages);
  auto* layout = new QVBoxLayout(page);
  auto* table = new TCommandTable(iHeaders, iCommands, page);
  layout->addWidget(table, 1);
  iPages.addTab(page, WheatNetText(iCaption));
  return table;
}

}  // namespace

TWheatNetMixerRemoteConfigForm::TWheatNetMixerRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                               IInterfacePtr iObject, void* iData)
    : TBaseTCPRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(WheatNetText("WheatNet-IP Mixer"));
  fCommands = AddCommandPage(*Pages(), "Input Commands",
                             {WheatNetText("Input"), WheatNetText("Function"), WheatNetText("Command")}, CommandList());
  std::vector<std::string> rows;
  // Each input takes kMixerCommands rows in succession: row 0 is input 1 with command 0, and row
  // kMixerCommands is input 2 with command 0. The division gives the input, the remainder the
  // command.
  for (int r = 0; r < WHEATSTONE_MIXER_MAX_INPUT * kMixerCommands; ++r) rows.push_back(std::to_string(r / kMixerCommands + 1));
  fCommands->SetRows(rows);
  // The function names the switch change; only the command is edited.
  for (int r = 0; r < fCommands->rowCount(); ++r) {
    auto* function = new QTableWidgetItem(
        QString::fromStdString(TEnum<TWheatstoneInputCommand>::ToCaption(static_cast<TWheatstoneInputCommand>(r % kMixerCommands))));
    function->setFlags(function->flags() & ~Qt::ItemIsEditable);
    fCommands->setItem(r, 1, function);
  }
  fCommands->setColumnWidth(0, 60);
  fCommands->setColumnWidth(1, 110);
  resize(560, 520);
}

void TWheatNetMixerRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  auto remote = std::dynamic_pointer_cast<IWheatNetMixerRemote>(Object());
  // With an object of another type the base settings are still loaded and the command table stays
  // as it was built.
  if (!remote) return;
  const TWheatNetMixerRemoteConfigData data = remote->GetConfigData();
  for (int r = 0; r < fCommands->rowCount(); ++r)
    fCommands->SetCommand(r, 2, data.Get(r / kMixerCommands + 1, static_cast<TWheatstoneInputCommand>(r % kMixerCommands)));
}

void TWheatNetMixerRemoteConfigForm::DoSave() {
  inherited::DoSave();
  // Ends an edit still open in a cell before the cells are read below.
  fCommands->EndEdit();
  auto remote = std::dynamic_pointer_cast<IWheatNetMixerRemote>(Object());
  if (!remote) return;
  // Starts from an empty configuration instead of the remote's current one; the loop then sets
  // each input and command pair from the table, blank cells included.
  TWheatNetMixerRemoteConfigData data;
  for (int r = 0; r < fCommands->rowCount(); ++r)
    data.Set(r / kMixerCommands + 1, static_cast<TWheatstoneInputCommand>(r % kMixerCommands), fCommands->Command(r, 2));
  remote->SetConfigData(data);
}

TWheatNetBladeRemoteConfigForm::TWheatNetBladeRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                               IInterfacePtr iObject, void* iData)
    : TBaseTCPRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(WheatNetText("WheatNet-IP BLADE"));
  fCommands = AddCommandPage(*Pages(), "SLIO", {WheatNetText("SLIO"), WheatNetText("ON"), WheatNetText("OFF")},
                             CommandList());
  std::vector<std::string> rows;
  for (int s = 1; s <= WHEATSTONE_BLADE_MAX_SLIO; ++s) rows.push_back(std::to_string(s));
  fCommands->SetRows(rows);
  fCommands->setColumnWidth(0, 60);
  fCommands->setColumnWidth(1, 220);
  resize(560, 520);
}

void TWheatNetBladeRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  auto remote = std::dynamic_pointer_cast<IWheatNetBladeRemote>(Object());
  if (!remote) return;
  const TWheatNetBladeRemoteConfigData data = remote->GetConfigData();
  for (int s = 1; s <= WHEATSTONE_BLADE_MAX_SLIO; ++s) {
    // SLIO numbers start at 1 and rows at 0, so SLIO 1 is in row 0. Column 1 holds the command for
    // ON (true), column 2 the one for OFF (false); DoSave reads them back the same way.
    fCommands->SetCommand(s - 1, 1, data.Get(s, true));
    fCommands->SetCommand(s - 1, 2, data.Get(s, false));
  }
}

void TWheatNetBladeRemoteConfigForm::DoSave() {
  inherited::DoSave();
  fCommands->EndEdit();
  auto remote = std::dynamic_pointer_cast<IWheatNetBladeRemote>(Object());
  if (!remote) return;
  TWheatNetBladeRemoteConfigData data;
  for (int s = 1; s <= WHEATSTONE_BLADE_MAX_SLIO; ++s) {
    data.Set(s, true, fCommands->Command(s - 1, 1));
    data.Set(s, false, fCommands->Command(s - 1, 2));
  }
  remote->SetConfigData(data);
}

void TWheatstoneGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TWheatNetMixerRemoteConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TWheatNetBladeRemoteConfigForm>, 0);
}

}  // namespace skarvel
