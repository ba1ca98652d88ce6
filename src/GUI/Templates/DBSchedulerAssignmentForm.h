#pragma once
// "Adjust Template Assignment": before a batch of hours is generated, the
// hour, music and transition template the assignment gave every hour, each
// changeable for this run from the grid's menu.
#include <QDialog>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DB/DBSchedulerRun.h"

class QMenu;
class QTableWidget;

namespace skarvel {

class IInstanceData;
class TDBAccess;

class TDBSchedulerAssignmentForm : public QDialog {
  Q_OBJECT
 public:
  // A template of a kind as the grid and its menu show it.
  struct TTemplateInfo {
    int Index = 0;  // in the name-sorted list
    std::string ID, Name;
    int IconIndex = 0;
  };

  TDBSchedulerAssignmentForm(QWidget* iOwner, const std::string& iStation, std::shared_ptr<TDBAccess> iDatabase,
                             IInstanceData& iInstance);

  void SetSlotAssignments(const std::vector<TDBSlotAssignment>& iAssignments);
  const std::vector<TDBSlotAssignment>& SlotAssignments() const { return fAssignments; }

  // The menu for the selection as it opens: "Clear" and the templates of the
  // one template column the selection lies in; empty for any other selection.
  QMenu* BuildMenu();
  // Writes the ID (empty: none) into the selected rows of the column's kind.
  void AssignToSelection(TDBTemplateKind iKind, const std::string& iID);
  const std::vector<TTemplateInfo>& Templates(TDBTemplateKind iKind) const { return fSorted[iKind]; }
  QTableWidget* Grid() const { return fGrid; }
  QMenu* Menu() const { return fMenu; }

  // The window's place is kept for the next time, whichever way it closes.
  void done(int iResult) override;

 protected:
  void showEvent(QShowEvent* iEvent) override;

 private:
  void ShowRows();
  // The kind of the one template column the selection lies in; -1 for none.
  int SelectedKind() const;

  std::array<std::vector<TTemplateInfo>, tkCount> fSorted;
  std::array<std::map<std::string, TTemplateInfo>, tkCount> fByID;
  IInstanceData& fInstance;
  bool fFirstShow = true;
  std::vector<TDBSlotAssignment> fAssignments;
  QTableWidget* fGrid;
  QMenu* fMenu;
};

}  // namespace skarvel
