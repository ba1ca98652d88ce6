/*
 * Reads the library's folder records into a flat list, builds a Qt tree from that list and runs a
 * modal dialog on the tree. ReadDBFolders produces the list, FillDBFolderTree links its entries
 * through their parent IDs, and DBFolderName looks names up in it. The nodes carry their folder ID
 * under DBFolderIDRole, which is how the dialog gets from the current row back to a folder.
 */
#include "GUI/DB/DBFolderPicker.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>
#include <map>

#include "DB/DBAccess.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

std::vector<TDBFolderEntry> ReadDBFolders(TDBAccess& iAccess) {
  std::vector<TDBFolderEntry> folders;
  // No answer gives an empty list, and items that are not persistent objects are skipped.
  auto answer = iAccess.GetFolders("");
  for (int i = 0; answer && i < answer->GetCount(); ++i) {
    auto folder = std::dynamic_pointer_cast<IPersistentObject>(answer->GetItem(i));
    if (!folder) continue;
    folders.push_back({folder->FindString("ID", ""), folder->FindString("Name", ""), folder->FindString("Parent", "root")});
  }
  return folders;
}

std::string DBFolderName(const std::vector<TDBFolderEntry>& iFolders, const std::string& iID) {
  // An empty ID and "unsorted" both stand for no folder, so neither is looked up in the list.
  if (iID.empty() || iID == "unsorted") return Translate("Unsorted");
  for (const auto& folder : iFolders)
    if (folder.ID == iID) return folder.Name;
  return iID;
}

QTreeWidgetItem* FillDBFolderTree(QTreeWidget& ioTree, QTreeWidgetItem* iParent,
                                  const std::vector<TDBFolderEntry>& iFolders, const std::string& iSelected) {
  std::map<std::string, QTreeWidgetItem*> nodes;
  // The pointers lead into iFolders, which must not change while the tree is built. Of entries
  // with the same ID the last one is kept.
  std::map<std::string, const TDBFolderEntry*> byID;
  for (const auto& folder : iFolders) byID[folder.ID] = &folder;
  // A folder's node is made after its parent's, whatever the order given;
  // a loop of parents ends at the folder met twice.
  std::function<QTreeWidgetItem*(const TDBFolderEntry&, int)> nodeOf = [&](const TDBFolderEntry& iFolder,
                                                                           int iDepth) -> QTreeWidgetItem* {
    auto found = nodes.find(iFolder.ID);
    if (found != nodes.end()) return found->second;
    QTreeWidgetItem* parent = iParent;
    auto parentEntry = byID.find(iFolder.Parent);
    // A chain of n different folders reaches depth n - 1 at most, so the bound cuts no real chain:
    // three nested folders give depths 0, 1 and 2, all below 3. A folder that names itself as
    // parent is caught by the pointer comparison.
    if (iFolder.Parent != "root" && parentEntry != byID.end() && parentEntry->second != &iFolder &&
        iDepth < static_cast<int>(iFolders.size()))
      parent = nodeOf(*parentEntry->second, iDepth + 1);
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(&ioTree);
    node->setText(0, QString::fromStdString(iFolder.Name));
    node->setData(0, DBFolderIDRole, QString::fromStdString(iFolder.ID));
    nodes[iFolder.ID] = node;
    return node;
  };
  QTreeWidgetItem* selected = nullptr;
  for (const auto& folder : iFolders) {
    // A folder already made as the parent of an earlier one comes back from the map instead of
    // getting a second node.
    QTreeWidgetItem* node = nodeOf(folder, 0);
    if (folder.ID == iSelected) selected = node;
  }
  if (selected) {
    // The walk goes on through iParent up to the top, so nodes above the folders are opened too.
    for (QTreeWidgetItem* up = selected->parent(); up; up = up->parent()) up->setExpanded(true);
    ioTree.setCurrentItem(selected);
    ioTree.scrollToItem(selected, QAbstractItemView::PositionAtCenter);
  }
  return selected;
}

TDBSelectFolderForm::TDBSelectFolderForm(QWidget* iOwner, const std::vector<TDBFolderEntry>& iFolders,
                                         const std::string& iSelected)
    : QDialog(iOwner) {
  setWindowTitle(QString::fromStdString(Translate("Select Folder")));
  auto* layout = new QVBoxLayout(this);
  fTree = new QTreeWidget(this);
  fTree->setHeaderHidden(true);
  layout->addWidget(fTree);
  fOk = AddDBDialogButtons(*this, *layout);
  FillDBFolderTree(*fTree, nullptr, iFolders, iSelected);
  auto update = [this] { fOk->setEnabled(!SelectedFolder().empty()); };
  connect(fTree, &QTreeWidget::currentItemChanged, this, update);
  connect(fTree, &QTreeWidget::itemDoubleClicked, this, [this] {
    if (!SelectedFolder().empty()) accept();
  });
  // The tree was filled before the signal was connected, so the first state of OK has to be set
  // here.
  update();
  resize(360, 420);
}

// Empty when there is no current item, and also for an item without a folder ID; the callers take
// both as nothing selected.
std::string TDBSelectFolderForm::SelectedFolder() const {
  QTreeWidgetItem* item = fTree->currentItem();
  return item ? item->data(0, DBFolderIDRole).toString().toStdString() : std::string();
}

bool SelectDBFolder(QWidget* iOwner, TDBAccess& iAccess, std::string& ioFolder) {
  TDBSelectFolderForm form(iOwner, ReadDBFolders(iAccess), ioFolder);
  if (RunDBDialog(form) != QDialog::Accepted || form.SelectedFolder().empty()) return false;
  ioFolder = form.SelectedFolder();
  return true;
}

}  // namespace skarvel
