/*
 * Lets the user pick one line of a list or one library item, and turns a line edit into a field
 * for a chosen item. The library picker sends its search text to a TDBItemListModel as a filter
 * and takes the ID and duration from the row object under the list's focus. For an item field,
 * PrepareDBItemEdit comes first and adds the buttons; ShowDBItemInEdit then keeps the text and the
 * clear button in step with the ID, which stays in the caller's variable and not in the edit.
 */
#include "GUI/DB/DBItemPickers.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "DB/DBAccess.h"
#include "GUI/DB/DBItemListModel.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

TSelectSingleItemForm::TSelectSingleItemForm(QWidget* iOwner) : QDialog(iOwner) {
  setWindowTitle(DBText("Select Item"));
  auto* layout = new QVBoxLayout(this);
  fList = new QListWidget(this);
  layout->addWidget(fList);
  fOk = AddDBDialogButtons(*this, *layout);
  connect(fList, &QListWidget::currentRowChanged, this, [this] { UpdateOk(); });
  connect(fList, &QListWidget::itemDoubleClicked, this, [this] {
    if (GetItemIndex() >= 0) accept();
  });
  UpdateOk();
}

void TSelectSingleItemForm::SetItems(const std::vector<std::string>& iItems) {
  fList->clear();
  for (const auto& item : iItems) fList->addItem(QString::fromStdString(item));
  fList->setCurrentRow(-1);
  UpdateOk();
}

void TSelectSingleItemForm::SetItemIndex(int iIndex) {
  // With 3 lines, 2 selects the last one, while 3 or -4 become -1, which clears the current line.
  fList->setCurrentRow(iIndex >= 0 && iIndex < fList->count() ? iIndex : -1);
  UpdateOk();
}

int TSelectSingleItemForm::GetItemIndex() const {
  // Qt keeps the current line and the selection apart, so a line can be current without being
  // selected; such a line counts as none.
  return fList->currentItem() && fList->currentItem()->isSelected() ? fList->currentRow() : -1;
}

void TSelectSingleItemForm::UpdateOk() { fOk->setEnabled(GetItemIndex() >= 0); }

bool ShowSelectSingleItemDialog(const std::string& iCaption, const std::vector<std::string>& iItems, int& ioIndex,
                                int iPreselection) {
  TSelectSingleItemForm form(nullptr);
  form.setWindowTitle(QString::fromStdString(iCaption));
  form.SetItems(iItems);
  form.SetItemIndex(iPreselection);
  if (RunDBDialog(form) != QDialog::Accepted || form.GetItemIndex() < 0) return false;
  ioIndex = form.GetItemIndex();
  return true;
}

TDBSelectItemForm::TDBSelectItemForm(QWidget* iOwner, std::shared_ptr<TDBAccess> iAccess)
    : QDialog(iOwner, Qt::Tool) {
  setWindowTitle(DBText("Select Item"));
  // The station is read first because the next line moves iAccess away, and the order in which a
  // call's arguments are evaluated is not fixed.
  const std::string station = iAccess->GetDefaultStation();
  fModel = std::make_unique<TDBItemListModel>(std::move(iAccess), station);
  auto* layout = new QVBoxLayout(this);
  fList = new QTableView(this);
  fList->setModel(fModel.get());
  fList->setSelectionBehavior(QAbstractItemView::SelectRows);
  fList->setSelectionMode(QAbstractItemView::SingleSelection);
  fList->verticalHeader()->hide();
  for (int c = 0; c < TDBItemListModel::colCount; ++c)
    fList->setColumnHidden(c, c != TDBItemListModel::colID && c != TDBItemListModel::colTitle);
  fList->setColumnWidth(TDBItemListModel::colID, 50);
  fList->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(fList);
  fSearch = new QLineEdit(this);
  fSearch->setPlaceholderText(DBText("Search..."));
  QAction* search = fSearch->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                       QLineEdit::TrailingPosition);
  layout->addWidget(fSearch);
  connect(fSearch, &QLineEdit::returnPressed, this, &TDBSelectItemForm::Search);
  connect(search, &QAction::triggered, this, &TDBSelectItemForm::Search);
  // The form adds no OK button: a double click accepts it, and only on a row already read, as a
  // row still waiting for its page gives an empty ID.
  connect(fList, &QTableView::doubleClicked, this, [this] {
    if (!SelectedItem().empty()) accept();
  });
  resize(480, 420);
}

TDBSelectItemForm::~TDBSelectItemForm() {
  // The list is a child widget that QDialog deletes after this class's members are gone, so it is
  // taken off the model before the model is destroyed.
  fList->setModel(nullptr);
  fModel.reset();
}

void TDBSelectItemForm::Search() {
  // Blanks around the text are dropped, so "  abba " asks for "search=abba"; a text of blanks
  // alone keeps the rows of the last search.
  const std::string text = fSearch->text().trimmed().toStdString();
  if (text.empty()) return;
  fModel->SetFilter({"search=" + text});
}

std::string TDBSelectItemForm::SelectedItem() const {
  const QModelIndex current = fList->currentIndex();
  if (!current.isValid()) return {};
  auto row = fModel->RowObject(current.row());
  return row ? row->FindString("DatabaseID", "") : std::string();
}

double TDBSelectItemForm::SelectedItemDuration() const {
  const QModelIndex current = fList->currentIndex();
  if (!current.isValid()) return 0;
  auto row = fModel->RowObject(current.row());
  return row ? row->FindNumber("Duration", 0) : 0;
}

bool SelectDBItem(QWidget* iOwner, std::shared_ptr<TDBAccess> iAccess, std::string& ioID, double& oDuration) {
  TDBSelectItemForm form(iOwner, std::move(iAccess));
  if (RunDBDialog(form) != QDialog::Accepted || form.SelectedItem().empty()) return false;
  ioID = form.SelectedItem();
  oDuration = form.SelectedItemDuration();
  return true;
}

std::string GetDBItemTitle(TDBAccess& iAccess, const std::string& iID) {
  // A failed read and a missing item both end as "?", so a caller that just shows the title needs
  // no error handling.
  try {
    IPlaylistItemPtr item = iAccess.CreatePlaylistItem(iID, false);
    return item ? item->GetTitle() : "?";
  } catch (const std::exception&) {
    return "?";
  }
}

std::string FormatDBItemIDTitle(TDBAccess& iAccess, const std::string& iID) {
  return iID.empty() ? std::string() : iID + ": " + GetDBItemTitle(iAccess, iID);
}

namespace {

constexpr const char* kDBItemClearName = "DBItemClear";

// A click on the read-only field is the select button's click.
class TDBItemEditClick : public QObject {
 public:
  // The edit is the parent, so the filter is deleted together with the edit it watches.
  TDBItemEditClick(QLineEdit& iEdit, std::function<void()> iSelect) : QObject(&iEdit), fSelect(std::move(iSelect)) {}
  bool eventFilter(QObject*, QEvent* iEvent) override {
    if (iEvent->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(iEvent)->button() == Qt::LeftButton && fSelect) {
      fSelect();
      // The release ends here and the edit does not handle it; other buttons, and a click without
      // a select function, pass on.
      return true;
    }
    return false;
  }

 private:
  std::function<void()> fSelect;
};

}  // namespace

// Call this once per edit, since a second call would add another pair of buttons and another click
// filter.
void PrepareDBItemEdit(QLineEdit& ioEdit, std::function<void()> iSelect, std::function<void()> iClear) {
  ioEdit.setReadOnly(true);
  ioEdit.setPlaceholderText(DBText("Click to choose an item"));
  QAction* select =
      ioEdit.addAction(ioEdit.style()->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
  select->setToolTip(DBText("Select Item"));
  QObject::connect(select, &QAction::triggered, &ioEdit, [iSelect] {
    if (iSelect) iSelect();
  });
  QAction* clear =
      ioEdit.addAction(ioEdit.style()->standardIcon(QStyle::SP_LineEditClearButton), QLineEdit::TrailingPosition);
  clear->setObjectName(QString::fromLatin1(kDBItemClearName));
  clear->setToolTip(DBText("Clear"));
  // Hidden until ShowDBItemInEdit shows an item.
  clear->setVisible(false);
  QObject::connect(clear, &QAction::triggered, &ioEdit, [iClear] {
    if (iClear) iClear();
  });
  // Moved last: the select button's handler above has its own copy by now.
  ioEdit.installEventFilter(new TDBItemEditClick(ioEdit, std::move(iSelect)));
}

QAction* DBItemEditClearAction(const QLineEdit& iEdit) {
  for (QAction* action : iEdit.actions())
    if (action->objectName() == QLatin1String(kDBItemClearName)) return action;
  return nullptr;
}

void ShowDBItemInEdit(TDBAccess& iAccess, QLineEdit& ioEdit, const std::string& iID) {
  ioEdit.setText(QString::fromStdString(FormatDBItemIDTitle(iAccess, iID)));
  // setText leaves the cursor at the end, which would scroll the ID and the start of a long title
  // out of view.
  ioEdit.setCursorPosition(0);
  if (QAction* clear = DBItemEditClearAction(ioEdit)) clear->setVisible(!iID.empty());
}

bool SelectDBItemForEdit(QWidget* iOwner, const std::shared_ptr<TDBAccess>& iAccess, QLineEdit& ioEdit,
                         std::string& ioID) {
  double duration = 0;
  if (!SelectDBItem(iOwner, iAccess, ioID, duration)) return false;
  ShowDBItemInEdit(*iAccess, ioEdit, ioID);
  return true;
}

void ClearDBItemEdit(TDBAccess& iAccess, QLineEdit& ioEdit, std::string& ioID) {
  ioID.clear();
  ShowDBItemInEdit(iAccess, ioEdit, ioID);
}

void FillSubPlaylistComboBox(const std::vector<TDBSubPlaylistInfo>& iSubPlaylists, QComboBox& ioBox, int iIndex) {
  for (const auto& subPlaylist : iSubPlaylists) ioBox.addItem(QString::fromStdString(subPlaylist.Name));
  // Items already in the box count too. With 4 in all, -1 becomes 0, and 4 or 9 become 4, which
  // selects none; an empty box selects none either.
  const int index = std::clamp(iIndex, 0, ioBox.count());
  ioBox.setCurrentIndex(index < ioBox.count() ? index : -1);
}

}  // namespace skarvel
