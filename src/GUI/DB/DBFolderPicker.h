#pragma once
// The library's folders as a tree: read once ("GET /folders"), shown in a
// tree widget with the chosen folder expanded to and selected, and the
// folder picker "Select Folder" built on it.
#include <QDialog>

#include <string>
#include <vector>

class QTreeWidget;
class QTreeWidgetItem;
class QPushButton;

namespace skarvel {

class TDBAccess;

struct TDBFolderEntry {
  std::string ID;
  std::string Name;
  std::string Parent;  // "root" for a top folder
};

// Every folder of the library, parents before nothing in particular.
std::vector<TDBFolderEntry> ReadDBFolders(TDBAccess& iAccess);

// The name a folder's edit shows: "Unsorted" for none, the ID itself for a
// folder that is not among them.
std::string DBFolderName(const std::vector<TDBFolderEntry>& iFolders, const std::string& iID);

// The role of a tree node's folder ID.
inline constexpr int DBFolderIDRole = Qt::UserRole + 1;

// Adds the folders below iParent (the tree's top when null), each folder
// under its parent, in the given order; a folder whose parent is missing
// goes to the top. The node of iSelected is expanded to, selected and
// answered; null when no folder has that ID (nothing is expanded then).
QTreeWidgetItem* FillDBFolderTree(QTreeWidget& ioTree, QTreeWidgetItem* iParent,
                                  const std::vector<TDBFolderEntry>& iFolders, const std::string& iSelected);

// "Select Folder": OK only while a folder is selected; a double click on a
// folder is OK.
class TDBSelectFolderForm : public QDialog {
  Q_OBJECT

 public:
  TDBSelectFolderForm(QWidget* iOwner, const std::vector<TDBFolderEntry>& iFolders, const std::string& iSelected);
  std::string SelectedFolder() const;
  QTreeWidget* Tree() const { return fTree; }
  QPushButton* OkButton() const { return fOk; }

 private:
  QTreeWidget* fTree;
  QPushButton* fOk;
};

// The picker on the access's folders with ioFolder preselected; true and
// ioFolder the chosen one on OK, false and ioFolder unchanged otherwise.
bool SelectDBFolder(QWidget* iOwner, TDBAccess& iAccess, std::string& ioFolder);

}  // namespace skarvel
