/*
 * Lets the user edit the commands of a D.MAX remote on two extra pages of the serial port dialog.
 * One table serves all four keys: fCommands holds every key's texts, and the table shows those of
 * the selected tab. TakeKey moves the visible cells into fCommands and ShowKey fills the cells
 * from it, so the two must run in that order on a tab change. The volume page has no such copy;
 * its cells are read directly on save.
 */
#include "modules/DMAX/GUI/DMAXRemoteConfigForm.h"

#include <QHeaderView>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

QString DMAXText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// Clears only the editable flag, so the channel number can still be selected but not typed over.
QTableWidgetItem* DMAXFixedCell(const QString& iText) {
  auto* item = new QTableWidgetItem(iText);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

// Row r stands for channel r + 1, and column 0 holds that number. The other cells start without an
// item until a load fills them.
QTableWidget* DMAXTable(QWidget* iParent, const QStringList& iHeaders, const std::vector<std::string>& iCommands) {
  auto* table = new QTableWidget(TDMAXRemoteConfigForm::Channels, static_cast<int>(iHeaders.size()), iParent);
  table->setHorizontalHeaderLabels(iHeaders);
  table->verticalHeader()->hide();
  table->horizontalHeader()->setStretchLastSection(true);
  table->setColumnWidth(0, 64);
  // The last column is left out because it stretches: with three columns only column 1 gets the
  // fixed 220, with two columns none does.
  for (int c = 1; c + 1 < table->columnCount(); ++c) table->setColumnWidth(c, 220);
  // A view doesn't take ownership of its delegate, so the table is also made its parent and
  // deletes it.
  table->setItemDelegate(new TCommandCellDelegate(iCommands, table));
  for (int row = 0; row < TDMAXRemoteConfigForm::Channels; ++row) table->setItem(row, 0, DMAXFixedCell(QString::number(row + 1)));
  return table;
}

// A cell that was never filled has no item and counts as an empty command. Blanks around the text
// are dropped.
std::string DMAXCell(const QTableWidget* iTable, int iRow, int iColumn) {
  const QTableWidgetItem* item = iTable->item(iRow, iColumn);
  return item ? item->text().trimmed().toStdString() : std::string();
}

}  // namespace

TDMAXRemoteConfigForm::TDMAXRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData)
    : TBaseComPortRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(DMAXText("D.MAX Interface Configuration"));
  auto* commands = new QWidget(Pages());
  auto* commandsLayout = new QVBoxLayout(commands);
  fKeyTabs = new QTabBar(commands);
  for (int k = dkFader; k <= dkOPT; ++k)
    fKeyTabs->addTab(QString::fromStdString(std::string(TEnum<TDMAXKey>::ToKey(static_cast<TDMAXKey>(k)))));
  fCommandTable = DMAXTable(commands, {DMAXText("Channel"), DMAXText("ON"), DMAXText("OFF")}, CommandList());
  commandsLayout->addWidget(fKeyTabs);
  commandsLayout->addWidget(fCommandTable, 1);
  Pages()->addTab(commands, DMAXText("Commands"));
  auto* volume = new QWidget(Pages());
  auto* volumeLayout = new QVBoxLayout(volume);
  fVolumeTable = DMAXTable(volume, {DMAXText("Channel"), DMAXText("Command")}, CommandList());
  volumeLayout->addWidget(fVolumeTable, 1);
  Pages()->addTab(volume, DMAXText("Volume"));
  resize(620, 560);
  // When the signal arrives the tab bar already has the new index, while fShownKey still names the
  // old key; TakeKey relies on that to store the cells under the right key. The connection is made
  // after the tabs are added because the first added tab becomes current and would trigger it
  // early.
  connect(fKeyTabs, &QTabBar::currentChanged, this, [this] {
    TakeKey();
    ShowKey();
  });
}

// State 1 (on) goes to column 1 and state 0 (off) to column 2, so the column order is the reverse
// of the array order. The table deletes the items that the new ones replace.
void TDMAXRemoteConfigForm::ShowKey() {
  fShownKey = fKeyTabs->currentIndex();
  if (fShownKey < 0) return;
  for (int channel = 1; channel <= Channels; ++channel)
    for (int state = 0; state < 2; ++state)
      fCommandTable->setItem(channel - 1, state == 1 ? 1 : 2,
                             new QTableWidgetItem(QString::fromStdString(fCommands[static_cast<size_t>(fShownKey)][channel][state])));
}

// Before anything has been shown fShownKey is -1 and the cells belong to no key, so nothing is
// taken.
void TDMAXRemoteConfigForm::TakeKey() {
  if (fShownKey < 0) return;
  for (int channel = 1; channel <= Channels; ++channel) {
    fCommands[static_cast<size_t>(fShownKey)][channel][1] = DMAXCell(fCommandTable, channel - 1, 1);
    fCommands[static_cast<size_t>(fShownKey)][channel][0] = DMAXCell(fCommandTable, channel - 1, 2);
  }
}

// fCommands must be complete before ShowKey, which reads from it. TakeKey is not called here:
// cells edited before a reload are overwritten.
void TDMAXRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  auto remote = std::dynamic_pointer_cast<IDMAXRemote>(Object());
  if (!remote) return;
  for (int key = dkFader; key <= dkOPT; ++key)
    for (int channel = 1; channel <= Channels; ++channel)
      for (int state = 0; state < 2; ++state)
        fCommands[static_cast<size_t>(key)][channel][state] =
            remote->GetCommand(static_cast<TDMAXKey>(key), static_cast<uint8_t>(channel), state == 1);
  for (int channel = 1; channel <= Channels; ++channel)
    fVolumeTable->setItem(channel - 1, 1,
                          new QTableWidgetItem(QString::fromStdString(remote->GetVolumeCommand(static_cast<uint8_t>(channel)))));
  ShowKey();
}

// The visible key's last edits exist only in the cells, so TakeKey has to come before the loop.
// Just channels 1 to 32 are written; the remote's entries above them stay as they are.
void TDMAXRemoteConfigForm::DoSave() {
  TakeKey();
  if (auto remote = std::dynamic_pointer_cast<IDMAXRemote>(Object())) {
    for (int key = dkFader; key <= dkOPT; ++key)
      for (int channel = 1; channel <= Channels; ++channel)
        for (int state = 0; state < 2; ++state)
          remote->SetCommand(static_cast<TDMAXKey>(key), static_cast<uint8_t>(channel), state == 1,
                             fCommands[static_cast<size_t>(key)][channel][state]);
    for (int channel = 1; channel <= Channels; ++channel)
      remote->SetVolumeCommand(static_cast<uint8_t>(channel), DMAXCell(fVolumeTable, channel - 1, 1));
  }
  inherited::DoSave();
}

void TDMAXGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TDMAXRemoteConfigForm>, 0);
}

}  // namespace skarvel
