#pragma once
// Small choosers of the database windows: one line of a list ("Select
// Item"), and one item of the music library found by a search (the library
// item picker, reading its rows page by page like the library list).
#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableView;

namespace skarvel {

class TDBAccess;
class TDBItemListModel;
struct TDBSubPlaylistInfo;

class TSelectSingleItemForm : public QDialog {
  Q_OBJECT

 public:
  explicit TSelectSingleItemForm(QWidget* iOwner);
  void SetItems(const std::vector<std::string>& iItems);
  // -1 (or a line beyond the list) selects none; OK is enabled only with a line.
  void SetItemIndex(int iIndex);
  int GetItemIndex() const;
  QListWidget* List() const { return fList; }
  QPushButton* OkButton() const { return fOk; }

 private:
  void UpdateOk();
  QListWidget* fList;
  QPushButton* fOk;
};

// True and ioIndex the chosen line on OK; false and ioIndex unchanged otherwise.
bool ShowSelectSingleItemDialog(const std::string& iCaption, const std::vector<std::string>& iItems, int& ioIndex,
                                int iPreselection);

class TDBSelectItemForm : public QDialog {
  Q_OBJECT

 public:
  TDBSelectItemForm(QWidget* iOwner, std::shared_ptr<TDBAccess> iAccess);
  ~TDBSelectItemForm() override;

  // The search of the edit's text; an empty text asks nothing.
  void Search();
  // The focused row's item ("" without one) and its duration in seconds.
  std::string SelectedItem() const;
  double SelectedItemDuration() const;

  QLineEdit* SearchEdit() const { return fSearch; }
  QTableView* List() const { return fList; }
  TDBItemListModel& Model() const { return *fModel; }

 private:
  std::unique_ptr<TDBItemListModel> fModel;
  QTableView* fList;
  QLineEdit* fSearch;
};

// The picker on the access; on OK ioID and oDuration get the chosen item.
bool SelectDBItem(QWidget* iOwner, std::shared_ptr<TDBAccess> iAccess, std::string& ioID, double& oDuration);

// The item's title as the database has it; "?" when it cannot be read.
std::string GetDBItemTitle(TDBAccess& iAccess, const std::string& iID);
// "ID: Title"; empty for an empty ID.
std::string FormatDBItemIDTitle(TDBAccess& iAccess, const std::string& iID);

// Makes ioEdit a field of one database item: read-only, a click on it (or on
// its select button) calls iSelect, its clear button iClear.
void PrepareDBItemEdit(QLineEdit& ioEdit, std::function<void()> iSelect, std::function<void()> iClear);
// The field's clear button (nullptr for an edit that was not prepared).
QAction* DBItemEditClearAction(const QLineEdit& iEdit);
// Shows the item as "ID: Title" with the clear button; empty without it for an empty ID.
void ShowDBItemInEdit(TDBAccess& iAccess, QLineEdit& ioEdit, const std::string& iID);
// The picker; on OK ioID is the chosen item and the field shows it, on
// Cancel both stay as they were.
bool SelectDBItemForEdit(QWidget* iOwner, const std::shared_ptr<TDBAccess>& iAccess, QLineEdit& ioEdit,
                         std::string& ioID);
void ClearDBItemEdit(TDBAccess& iAccess, QLineEdit& ioEdit, std::string& ioID);

// Appends the sub-playlists' names to the box's items, then selects iIndex
// held to 0 ... the number of items (the number itself selects none).
void FillSubPlaylistComboBox(const std::vector<TDBSubPlaylistInfo>& iSubPlaylists, QComboBox& ioBox, int iIndex);

}  // namespace skarvel
