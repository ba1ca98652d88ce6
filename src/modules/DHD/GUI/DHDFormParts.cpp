/*
 * Builds the widgets the DHD settings dialogs have in common and moves values between tables and
 * config structures. A create function sets up columns, editors and delegates once; a fill or show
 * function then writes the config into the cells with the table's signals blocked, so that filling
 * is not taken for an edit. DHDCartPlayerCellEdited goes the other way and expects to be called
 * from the dialog's cellChanged handler. The column numbers are a contract between these
 * functions: cart player states start at column 3, and the commands sit in columns 1 and 2.
 */
#include "modules/DHD/GUI/DHDFormParts.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Classes/text/Tools.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

QString DHDFormText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

QWidget* DHDFormPage(QTabWidget* iPages, const std::string& iCaption) {
  auto* page = new QWidget(iPages);
  new QVBoxLayout(page);
  iPages->addTab(page, DHDFormText(iCaption));
  return page;
}

QTableWidgetItem* DHDFixedCell(const QString& iText) {
  auto* item = new QTableWidgetItem(iText);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

QString DHDNumberCellText(int32_t iValue) { return iValue == 0 ? QString() : QString::number(iValue); }

// A missing item and a text that does not parse both give 0, so clearing a cell removes the logic.
// Blanks around the number are trimmed first: " 12 " reads as 12.
int32_t DHDNumberCellValue(const QTableWidgetItem* iItem) {
  int32_t value = 0;
  return iItem && TryStrToInt32(Trim(iItem->text().toStdString()), value) ? value : 0;
}

TNumberEdit* DHDAddLogicField(QWidget* iParent, QFormLayout* iLayout, const std::string& iCaption,
                              std::function<void(QLineEdit&)> iPick) {
  auto* row = new QWidget(iParent);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  auto* edit = new TNumberEdit(row);
  auto* pick = new QToolButton(row);
  pick->setText("...");
  pick->setObjectName("pick");
  rowLayout->addWidget(edit, 1);
  rowLayout->addWidget(pick);
  iLayout->addRow(DHDFormText(iCaption), row);
  // The edit is the context object of the connection, so the click handler goes away together with
  // the edit it captures.
  QObject::connect(pick, &QToolButton::clicked, edit, [edit, iPick] { iPick(*edit); });
  return edit;
}

QTableWidget* DHDCreateCartPlayerTable(QWidget* iParent, QAbstractItemDelegate* iLogicCells) {
  auto* table = new QTableWidget(0, 6, iParent);
  table->setHorizontalHeaderLabels({DHDFormText("#"), DHDFormText("Start"), DHDFormText("Type"),
                                    QString::fromStdString(TEnum<TDHDPlayerState>::ToKey(psIdle)),
                                    QString::fromStdString(TEnum<TDHDPlayerState>::ToKey(psReady)),
                                    QString::fromStdString(TEnum<TDHDPlayerState>::ToKey(psActive))});
  table->verticalHeader()->hide();
  for (int c = 3; c <= 5; ++c) table->setColumnWidth(c, 60);
  // Cells open their editor as soon as the row is selected.
  table->setEditTriggers(QAbstractItemView::AllEditTriggers);
  // The view does not take ownership of a delegate. The caller's iLogicCells must therefore live
  // as long as the table, while the type column's own delegate is a child of the table.
  for (int c : {1, 3, 4, 5}) table->setItemDelegateForColumn(c, iLogicCells);
  table->setItemDelegateForColumn(
      2, new TCommandCellDelegate({TEnum<TDHDLogicType>::ToKey(ltPulse), TEnum<TDHDLogicType>::ToKey(ltTally)}, table));
  return table;
}

void DHDFillCartPlayerTable(QTableWidget* iTable, int iCount, const TCartPlayerConfigArray<TDHDCartPlayerConfig>& iConfig) {
  const QSignalBlocker blocker(iTable);
  // The count is cut to the entries the config array has room for, and a negative count gives an
  // empty table.
  const int count = std::clamp(iCount, 0, MAX_CART_PLAYER_CONFIG);
  iTable->setRowCount(count);
  for (int n = 1; n <= count; ++n) {
    // Cart players count from 1 and rows from 0: row 0 shows entry 1, and DHDCartPlayerCellEdited
    // adds the 1 back.
    const TDHDCartPlayerConfig& cart = iConfig[static_cast<size_t>(n)];
    iTable->setItem(n - 1, 0, DHDFixedCell(QString::number(n)));
    iTable->setItem(n - 1, 1, new QTableWidgetItem(DHDNumberCellText(cart.StartLogic)));
    iTable->setItem(n - 1, 2, new QTableWidgetItem(QString::fromStdString(TEnum<TDHDLogicType>::ToKey(cart.StartLogicType))));
    for (int s = psIdle; s <= psActive; ++s)
      iTable->setItem(n - 1, 3 + s, new QTableWidgetItem(DHDNumberCellText(cart.StateLogic[static_cast<size_t>(s)])));
  }
}

void DHDCartPlayerCellEdited(QTableWidget* iTable, int iRow, int iColumn, TCartPlayerConfigArray<TDHDCartPlayerConfig>& ioConfig) {
  // The row is checked against the same limit that the fill clamps to, so row + 1 stays a valid
  // entry number. Column 4, for example, goes to StateLogic[1].
  if (iRow < 0 || iRow >= MAX_CART_PLAYER_CONFIG) return;
  TDHDCartPlayerConfig& cart = ioConfig[static_cast<size_t>(iRow + 1)];
  QTableWidgetItem* item = iTable->item(iRow, iColumn);
  if (iColumn == 1) cart.StartLogic = DHDNumberCellValue(item);
  else if (iColumn >= 3 && iColumn <= 5) cart.StateLogic[static_cast<size_t>(iColumn - 3)] = DHDNumberCellValue(item);
  else if (iColumn == 2 && item) {
    const std::string text = Trim(item->text().toStdString());
    if (text == TEnum<TDHDLogicType>::ToKey(ltPulse)) cart.StartLogicType = ltPulse;
    else if (text == TEnum<TDHDLogicType>::ToKey(ltTally)) cart.StartLogicType = ltTally;
    // The cell is rewritten with the key now in force, which also undoes a text that is no type.
    // Without the blocker this setText would raise cellChanged and call this function again.
    const QSignalBlocker blocker(iTable);
    item->setText(QString::fromStdString(TEnum<TDHDLogicType>::ToKey(cart.StartLogicType)));
  }
}

// The row number is the logic address itself, with no offset. The items are created here up front
// because DHDShowLogicCommands uses them without a null check.
QTableWidget* DHDCreateLogicCommandTable(QWidget* iParent, const std::vector<std::string>& iCommands) {
  auto* table = new QTableWidget(MAX_DHD_LOGIC + 1, 3, iParent);
  table->setHorizontalHeaderLabels({DHDFormText("Address"), DHDFormText("On"), DHDFormText("Off")});
  table->verticalHeader()->hide();
  table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
  table->setItemDelegateForColumn(1, new TCommandCellDelegate(iCommands, table));
  table->setItemDelegateForColumn(2, new TCommandCellDelegate(iCommands, table));
  table->setEditTriggers(QAbstractItemView::AllEditTriggers);
  const QSignalBlocker blocker(table);
  for (int a = 0; a <= MAX_DHD_LOGIC; ++a) {
    table->setItem(a, 0, DHDFixedCell(QString::number(a)));
    table->setItem(a, 1, new QTableWidgetItem());
    table->setItem(a, 2, new QTableWidgetItem());
  }
  return table;
}

void DHDShowLogicCommands(QTableWidget* iTable, const TDHDLogicCommandArray& iCommands) {
  const QSignalBlocker blocker(iTable);
  for (int a = 0; a <= MAX_DHD_LOGIC; ++a) {
    iTable->item(a, 1)->setText(QString::fromStdString(iCommands.Get(a, true)));
    iTable->item(a, 2)->setText(QString::fromStdString(iCommands.Get(a, false)));
  }
}

// The option's ordinal is used as the row in the list, so the options must be listed in enum order
// without gaps. Only the flags change: a tick that is already set stays visible in a state that
// does not offer the option.
void DHDOfferConsoleMaster(TCheckList* iOptions, int iGlobalState) {
  QListWidgetItem* master = iOptions->item(gsoConsoleIsMaster);
  if (!master) return;
  const bool allowed = iGlobalState == gsOnAir || iGlobalState == gsAutomation1;
  master->setFlags(allowed ? master->flags() | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable
                           : master->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable));
}

}  // namespace skarvel
