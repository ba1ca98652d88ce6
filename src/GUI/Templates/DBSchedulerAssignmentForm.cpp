/*
 * Lets the user look over and change, hour by hour, which templates a batch run will use. The
 * constructor reads the station's templates of each kind into fSorted, in name order for the menu,
 * and into fByID, for looking up a cell's ID. SetSlotAssignments then fills fAssignments; a menu
 * pick goes through AssignToSelection, which changes fAssignments and has ShowRows draw the grid
 * from it again. The grid is only a picture of that list, and the caller reads the result from
 * SlotAssignments. Column kind + 1 belongs to a kind, a mapping ShowRows and SelectedKind must
 * share.
 */
#include "GUI/Templates/DBSchedulerAssignmentForm.h"

#include <QDateTime>
#include <QHeaderView>
#include <QIcon>
#include <QLocale>
#include <QMenu>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/objects/PersistentStorage.h"
#include "DB/DBAccess.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Framework/WindowPlacement.h"
#include "GUI/Templates/DBManageTemplatesForm.h"

namespace skarvel {

namespace {

constexpr const char* kPlacementSection = "DBSchedulerAssignment";

// The hour as the user's locale writes it: short day name, short date, long time.
QString HourText(TDateTime iSlot) {
  const TDateTimeParts p = DecodeDateTime(iSlot);
  const QDateTime at(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second));
  const QLocale locale;
  return locale.toString(at, "ddd") + ", " + locale.toString(at.date(), QLocale::ShortFormat) + ", " +
         locale.toString(at.time(), QLocale::LongFormat);
}

}  // namespace

TDBSchedulerAssignmentForm::TDBSchedulerAssignmentForm(QWidget* iOwner, const std::string& iStation,
                                                       std::shared_ptr<TDBAccess> iDatabase, IInstanceData& iInstance)
    : QDialog(iOwner), fInstance(iInstance) {
  QString caption = DBText("Adjust Template Assignment");
  auto* layout = new QVBoxLayout(this);
  fGrid = new QTableWidget(0, 4, this);
  fGrid->setHorizontalHeaderLabels(
      {QString(), DBText("Hour Template"), DBText("Music Template"), DBText("Transition Template")});
  fGrid->verticalHeader()->hide();
  fGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fGrid->setSelectionMode(QAbstractItemView::ContiguousSelection);
  fGrid->setContextMenuPolicy(Qt::CustomContextMenu);
  // The hour keeps its width; the three template columns share the rest.
  fGrid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  for (int column = 1; column <= 3; ++column) fGrid->horizontalHeader()->setSectionResizeMode(column, QHeaderView::Stretch);
  layout->addWidget(fGrid, 1);
  AddDBDialogButtons(*this, *layout);
  fMenu = new QMenu(this);
  connect(fGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& iAt) {
    BuildMenu()->popup(fGrid->viewport()->mapToGlobal(iAt));
  });

  if (iDatabase) {
    try {
      const auto stations = iDatabase->GetStations();
      if (stations.size() > 1)
        for (const auto& station : stations)
          if (station.ID == iStation) caption += " - " + QString::fromStdString(station.Name);
      for (int kind = tkHour; kind <= tkTransitions; ++kind) {
        IPersistentStoragePtr answer = iDatabase->ProcessRequestForStation(
            "GET", DBTemplateKindPath(static_cast<TDBTemplateKind>(kind)) + "/items", iStation);
        // An answer that is no array leaves this kind's list empty and goes on with the next kind;
        // its menu then offers only "Clear".
        if (!answer || answer->GetType() != ptArray) continue;
        std::vector<TTemplateInfo>& sorted = fSorted[kind];
        for (const auto& entry : *answer->AsArray()) {
          if (entry->GetType() != ptObject) continue;
          const IPersistentObjectPtr object = entry->AsObject();
          sorted.push_back({0, object->FindString("ID", ""), object->FindString("Name", ""),
                            TDBAdminManageTemplatesForm::TemplateToColorIndex(static_cast<TDBTemplateKind>(kind), object)});
        }
        // Ordinal, letter case counts.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const TTemplateInfo& a, const TTemplateInfo& b) { return a.Name < b.Name; });
        // Index can be given only once the order is final, and the copy in fByID is taken after it
        // so that both hold the same value. Should two entries carry the same ID, the later one in
        // name order is what the grid shows.
        for (size_t i = 0; i < sorted.size(); ++i) {
          sorted[i].Index = static_cast<int>(i);
          fByID[kind][sorted[i].ID] = sorted[i];
        }
      }
    } catch (const std::exception& e) {
      // The window still opens after a failure; IDs that never reached fByID show as "?".
      GetMessageDialogService()->ShowMessageBox(
          {GetApplicationTitle(), TranslateFmt("The templates could not be read: %s", {e.what()}), mbiError, {mrOK}, mrOK});
    }
  }
  setWindowTitle(caption);
  resize(760, 480);
}

// Restores the saved place on the first show only, so hiding and showing again does not move a
// window the user has placed.
void TDBSchedulerAssignmentForm::showEvent(QShowEvent* iEvent) {
  QDialog::showEvent(iEvent);
  if (!fFirstShow) return;
  fFirstShow = false;
  try {
    TQtFormPlacement placement(*this);
    if (auto config = fInstance.GetConfig()) RestoreFormPosition(*config, kPlacementSection, placement);
  } catch (const std::exception&) {
    // the window keeps its default place
  }
}

// The place is saved before QDialog::done hides the window, and a failure to save must not keep
// the dialog from closing with its result.
void TDBSchedulerAssignmentForm::done(int iResult) {
  try {
    TQtFormPlacement placement(*this);
    if (auto config = fInstance.GetConfig()) SaveFormPosition(*config, kPlacementSection, placement);
  } catch (const std::exception&) {
    // only the place is lost; the answer stands
  }
  QDialog::done(iResult);
}

void TDBSchedulerAssignmentForm::SetSlotAssignments(const std::vector<TDBSlotAssignment>& iAssignments) {
  fAssignments = iAssignments;
  ShowRows();
}

// Builds the cells anew from fAssignments, one row per entry in the same order, so a row number is
// also an index into fAssignments. setItem hands a cell to the table, which deletes the one it
// replaces. An empty ID gives an empty cell.
void TDBSchedulerAssignmentForm::ShowRows() {
  fGrid->setRowCount(static_cast<int>(fAssignments.size()));
  for (int row = 0; row < static_cast<int>(fAssignments.size()); ++row) {
    fGrid->setItem(row, 0, new QTableWidgetItem(HourText(fAssignments[row].Slot)));
    for (int kind = tkHour; kind <= tkTransitions; ++kind) {
      auto* cell = new QTableWidgetItem;
      const std::string& id = fAssignments[row].Templates[kind];
      if (!id.empty()) {
        auto found = fByID[kind].find(id);
        if (found == fByID[kind].end()) {
          cell->setText("?");  // a template deleted meanwhile
        } else {
          cell->setText(QString::fromStdString(found->second.Name));
          cell->setIcon(DBTemplateSwatchIcon(found->second.IconIndex));
        }
      }
      fGrid->setItem(row, kind + 1, cell);
    }
  }
}

// Gathers the columns of all selected ranges and accepts just one, other than the hour column. A
// selection in column 2 gives kind 1; columns 2 and 3 together, or column 0, give -1.
int TDBSchedulerAssignmentForm::SelectedKind() const {
  const QList<QTableWidgetSelectionRange> ranges = fGrid->selectedRanges();
  if (ranges.isEmpty()) return -1;
  std::set<int> columns;
  for (const auto& range : ranges)
    for (int column = range.leftColumn(); column <= range.rightColumn(); ++column) columns.insert(column);
  if (columns.size() != 1 || *columns.begin() < 1) return -1;
  return *columns.begin() - 1;
}

QMenu* TDBSchedulerAssignmentForm::BuildMenu() {
  // The one menu is refilled at each opening; clear also deletes the earlier actions, whose
  // handlers hold the kind of the selection at that time.
  fMenu->clear();
  const int kind = SelectedKind();
  if (kind < 0) return fMenu;
  fMenu->addAction(DBText("Clear"), this,
                   [this, kind] { AssignToSelection(static_cast<TDBTemplateKind>(kind), std::string()); });
  fMenu->addSeparator();
  for (const TTemplateInfo& info : fSorted[kind]) {
    const std::string id = info.ID;
    fMenu->addAction(DBTemplateSwatchIcon(info.IconIndex), QString::fromStdString(info.Name), this,
                     [this, kind, id] { AssignToSelection(static_cast<TDBTemplateKind>(kind), id); });
  }
  return fMenu;
}

void TDBSchedulerAssignmentForm::AssignToSelection(TDBTemplateKind iKind, const std::string& iID) {
  for (const auto& range : fGrid->selectedRanges())
    for (int row = range.topRow(); row <= range.bottomRow(); ++row)
      if (row >= 0 && row < static_cast<int>(fAssignments.size())) fAssignments[row].Templates[iKind] = iID;
  // The ranges are taken before ShowRows replaces the cells and are selected again afterwards, so
  // the next pick applies to the same hours.
  const QList<QTableWidgetSelectionRange> keep = fGrid->selectedRanges();
  ShowRows();
  for (const auto& range : keep) fGrid->setRangeSelected(range, true);
}

}  // namespace skarvel
