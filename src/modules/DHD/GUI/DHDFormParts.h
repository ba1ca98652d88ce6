#pragma once
// The parts the DHD remotes' settings dialogs share: pages and captions,
// number cells that show 0 as empty, a logic edit with its "..." picker
// button, the cart players' table of start and state logics, the table of
// the commands of the 4096 logics, and the "console is master" option that
// only some global states offer.
#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "GUI/Framework/CheckList.h"
#include "GUI/Config/RemoteConfigForms.h"
#include "modules/DHD/DHDTypes.h"

class QFormLayout;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;

namespace skarvel {

QString DHDFormText(const std::string& iText);
// A page with a vertical layout, added to the tabs.
QWidget* DHDFormPage(QTabWidget* iPages, const std::string& iCaption);
QTableWidgetItem* DHDFixedCell(const QString& iText);
// 0 shows as an empty cell, and an empty or unreadable cell reads as 0.
QString DHDNumberCellText(int32_t iValue);
int32_t DHDNumberCellValue(const QTableWidgetItem* iItem);

// A number edit with a "..." button (object name "pick") that hands the edit to iPick.
TNumberEdit* DHDAddLogicField(QWidget* iParent, QFormLayout* iLayout, const std::string& iCaption,
                              std::function<void(QLineEdit&)> iPick);

// Columns "#", "Start", "Type" and one per DHD player state; logic cells
// edited with iLogicCells, the type from its two keys.
QTableWidget* DHDCreateCartPlayerTable(QWidget* iParent, QAbstractItemDelegate* iLogicCells);
// One row per cart player 1..iCount; the table's signals are held meanwhile.
void DHDFillCartPlayerTable(QTableWidget* iTable, int iCount, const TCartPlayerConfigArray<TDHDCartPlayerConfig>& iConfig);
// Takes the edited cell into the cart player's entry; a text that is no type keeps the type it had.
void DHDCartPlayerCellEdited(QTableWidget* iTable, int iRow, int iColumn, TCartPlayerConfigArray<TDHDCartPlayerConfig>& ioConfig);

// Rows 0..4095 with the columns "Address", "On" and "Off"; commands edited
// over the command templates.
QTableWidget* DHDCreateLogicCommandTable(QWidget* iParent, const std::vector<std::string>& iCommands);
// The table's signals are held meanwhile.
void DHDShowLogicCommands(QTableWidget* iTable, const TDHDLogicCommandArray& iCommands);

// Only the on-air and automation states can be taken from the console at start.
void DHDOfferConsoleMaster(TCheckList* iOptions, int iGlobalState);

}  // namespace skarvel
