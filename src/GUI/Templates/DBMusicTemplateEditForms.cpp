/*
 * Provides the dialogs that edit a music template and a transition template, with the grids and
 * list pages inside them. A grid holds a list object and is redrawn whole from it after a change,
 * so row n of the grid stands for entry n of the list. A list page adds the Add, Remove and
 * Configure actions around a grid and opens the entry dialog that a config form adapter supplies.
 * The music editor works on copies of the blocks and of the import settings, which OK writes into
 * the template before it calls fOnStore. Either editor reaches accept() only when nothing on the
 * way there has thrown.
 */
#include "GUI/Templates/DBMusicTemplateEditForms.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

#include "Classes/core/Enums.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/lists/StringsInterface.h"
#include "DB/DBAccess.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/DB/DBItemPickers.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/ImportSettings.h"

namespace skarvel {

namespace {

constexpr int PathRole = Qt::UserRole + 10;       // the folder's levels, for the elided path
constexpr int RecursiveRole = Qt::UserRole + 11;  // whether "(+ subfolders)" follows

void ShowEditorError(const std::string& iText) {
  GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(), iText, mbiError, {mrOK}, mrOK});
}

// A failed read is reported and then treated like an empty library, so the editor still opens.
// Without a database the list is empty too, but no message appears.
std::vector<TDBFolderEntry> ReadFoldersGuarded(const std::shared_ptr<TDBAccess>& iDatabase) {
  if (!iDatabase) return {};
  try {
    return ReadDBFolders(*iDatabase);
  } catch (const std::exception& e) {
    ShowEditorError(TranslateFmt("The folders could not be read: %s", {e.what()}));
    return {};
  }
}

// The suffix is added through a translated format, so word order may differ by language.
// Untranslated, "Rock" becomes "Rock (+ subfolders)".
std::string RecursiveText(const std::string& iText, bool iRecursive) {
  return iRecursive ? TranslateFmt("%s (+ %s)", {iText, Translate("subfolders")}) : iText;
}

// The folder column draws the path as far as it fits, its leading levels
// given up first.
class TDBMusicBlockFolderDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Replaces the text in its own copy of the option and draws the item control itself. Handing the
  // changed option to the base class would not work, because its paint() runs initStyleOption()
  // again and so brings back the model's text.
  void paint(QPainter* iPainter, const QStyleOptionViewItem& iOption, const QModelIndex& iIndex) const override {
    const QStringList levels = iIndex.data(PathRole).toStringList();
    // Rebuild sets PathRole for folder entries only, so a row for a specific item has no levels
    // and is drawn in the standard way. The same goes for a folder whose path is empty.
    if (levels.isEmpty()) {
      QStyledItemDelegate::paint(iPainter, iOption, iIndex);
      return;
    }
    QStyleOptionViewItem option(iOption);
    initStyleOption(&option, iIndex);
    std::vector<std::string> path;
    for (const QString& level : levels) path.push_back(level.toStdString());
    // Eight pixels of the cell are held back: in a cell 200 pixels wide, a text counts as fitting
    // up to 192.
    const int room = option.rect.width() - 8;
    option.text = QString::fromStdString(
        DBMusicBlockFolderText(path, iIndex.data(RecursiveRole).toBool(), [&](const std::string& iText) {
          return option.fontMetrics.horizontalAdvance(QString::fromStdString(iText)) <= room;
        }));
    // The shortest form, with the last level alone, is returned without being measured. If even
    // that is too wide, the style cuts it at the right.
    option.textElideMode = Qt::ElideRight;
    const QWidget* widget = option.widget;
    (widget ? widget->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &option, iPainter, widget);
  }
};

}  // namespace

// Climbs from the folder through Parent and puts each name in front of those found so far, ending
// at an empty ID or at "root", which gets no level of its own. With "Rock" inside "Music" inside
// root, the ID of "Rock" gives {"Music", "Rock"}.
std::vector<std::string> DBFolderPath(const std::vector<TDBFolderEntry>& iFolders, const std::string& iID) {
  std::vector<std::string> path;
  std::set<std::string> seen;
  std::string id = iID;
  // The insert fails for an ID already visited, which ends the walk when the parents form a
  // circle.
  while (!id.empty() && id != "root" && seen.insert(id).second) {
    auto found = std::find_if(iFolders.begin(), iFolders.end(), [&](const TDBFolderEntry& e) { return e.ID == id; });
    if (found == iFolders.end()) {
      // Only an unknown starting folder gets a level from DBFolderName, so that the caller has
      // something to show. When an ancestor is unknown, the levels found below it are returned as
      // they are.
      if (path.empty()) path.push_back(DBFolderName(iFolders, id));
      break;
    }
    path.insert(path.begin(), found->Name);
    id = found->Parent;
  }
  return path;
}

// Tries the whole path first and gives up one more leading level per attempt. {"Music", "Rock",
// "80s"} is tried as "Music > Rock > 80s", then as "... > Rock > 80s", and ends as "... > 80s".
// The subfolder suffix is part of the text handed to iFits, so its width counts too. Without iFits
// the whole path is returned.
std::string DBMusicBlockFolderText(const std::vector<std::string>& iPath, bool iRecursive,
                                   const std::function<bool(const std::string&)>& iFits) {
  auto join = [&](size_t iFrom) {
    std::string text = iFrom > 0 ? "... > " : "";
    for (size_t i = iFrom; i < iPath.size(); ++i) text += (i > iFrom ? " > " : "") + iPath[i];
    return RecursiveText(text, iRecursive);
  };
  // The last line needs at least one level: for an empty path, size() - 1 would wrap around and
  // yield "... > " with nothing behind it.
  if (iPath.empty()) return "";
  // The bound leaves out the form with the last level alone, which is the fallback after the loop.
  // A path of one level skips the loop and comes back without dots.
  for (size_t from = 0; from + 1 < iPath.size(); ++from) {
    const std::string text = join(from);
    if (!iFits || iFits(text)) return text;
  }
  return join(iPath.size() - 1);
}

// ------------------------------------------------------------ block grid

TDBMusicBlockTreeView::TDBMusicBlockTreeView(QWidget* iOwner, const std::vector<TDBFolderEntry>& iFolders,
                                             std::shared_ptr<TDBAccess> iDatabase, IInstanceData& iInstance)
    : QTreeWidget(iOwner), fInstance(iInstance), fDBAccess(std::move(iDatabase)), fFolders(iFolders) {
  setColumnCount(3);
  setHeaderLabels({DBText("#"), DBText("Folder/Item"), DBText("Filter")});
  setRootIsDecorated(false);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setUniformRowHeights(true);
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(colNumber, QHeaderView::Fixed);
  // The folder column takes the width the other two leave, so it changes with the window, and the
  // delegate fits the path anew at each paint.
  header()->setSectionResizeMode(colFolderItem, QHeaderView::Stretch);
  header()->setSectionResizeMode(colFilter, QHeaderView::Interactive);
  setColumnWidth(colNumber, 30);
  setColumnWidth(colFilter, 150);
  setItemDelegateForColumn(colFolderItem, new TDBMusicBlockFolderDelegate(this));
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  // Rows can be dropped here but not dragged away, so the mouse cannot reorder the entries.
  setDragDropMode(QAbstractItemView::DropOnly);
}

// The grid keeps the given object itself and makes no copy, so later inserts and removals land in
// the caller's block. A null block leaves the grid empty.
void TDBMusicBlockTreeView::SetBlock(IDBMusicBlockConfigPtr iBlock) {
  fBlockConfig = std::move(iBlock);
  Rebuild();
}

// Node and entry are linked by the row number alone, which holds because Rebuild makes one
// top-level node per entry in list order. A null node, a missing block or a row outside the list
// gives null.
IDBMusicBlockConfigItemPtr TDBMusicBlockTreeView::GetItemOfNode(const QTreeWidgetItem* iNode) const {
  const int row = iNode ? indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(iNode)) : -1;
  if (!fBlockConfig || row < 0 || row >= fBlockConfig->GetCount()) return nullptr;
  return fBlockConfig->GetItem(row);
}

// Not const, because the titles of specific items are cached on the way. A row or column outside
// the grid gives an empty text.
std::string TDBMusicBlockTreeView::CellText(int iRow, int iColumn) {
  if (!fBlockConfig || iRow < 0 || iRow >= fBlockConfig->GetCount()) return "";
  IDBMusicBlockConfigItemPtr entry = fBlockConfig->GetItem(iRow);
  switch (iColumn) {
    case colNumber: return std::to_string(iRow + 1);
    case colFolderItem:
      if (entry->GetMode() == imSpecificItem) {
        const std::string id = entry->GetItem();
        if (id.empty()) return "";
        // Rebuild asks for every cell after each change, so a title is looked up in the library
        // once and then taken from the cache. A failed lookup is cached as well: item 1234 then
        // reads "1234: ?" and is not asked for again.
        auto cached = fIDAndTitleCache.find(id);
        if (cached == fIDAndTitleCache.end()) {
          std::string text = id + ": ?";
          try {
            if (fDBAccess) text = FormatDBItemIDTitle(*fDBAccess, id);
          } catch (const std::exception&) {
            // An item the library cannot answer for shows its ID.
          }
          cached = fIDAndTitleCache.emplace(id, text).first;
        }
        return cached->second;
      }
      // Without a fit test this is the full path. The delegate shortens it to the column width
      // when it paints.
      return DBMusicBlockFolderText(DBFolderPath(fFolders, entry->GetFolder()), entry->GetRecursive(), nullptr);
    // Only folder entries have a filter. The item type comes first if one is set, then the
    // attributes in list order: Speed=3 and Mood=calm read "Speed=3, Mood=calm".
    case colFilter: {
      if (entry->GetMode() != imFolder) return "";
      std::vector<std::string> parts;
      if (entry->GetItemType() != pitUnknown)
        parts.push_back(TranslateFmt("Type=%s", {Translate(TEnum<TPlaylistItemType>::ToCaption(entry->GetItemType()))}));
      if (IStringsPtr attributes = entry->GetAttributes())
        for (int i = 0; i < attributes->GetCount(); ++i)
          parts.push_back(attributes->GetName(i) + "=" + attributes->GetValueFromIndex(i));
      std::string text;
      for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
      return text;
    }
    default: return "";
  }
}

// Remembers the current row as a number, since clear() deletes the nodes. If the list has become
// shorter and that row is gone, no row is made current.
void TDBMusicBlockTreeView::Rebuild() {
  const int current = currentItem() ? indexOfTopLevelItem(currentItem()) : -1;
  clear();
  if (!fBlockConfig) return;
  for (int row = 0; row < fBlockConfig->GetCount(); ++row) {
    auto* node = new QTreeWidgetItem(this);
    for (int column = colNumber; column <= colFilter; ++column)
      node->setText(column, QString::fromStdString(CellText(row, column)));
    node->setTextAlignment(colNumber, Qt::AlignRight | Qt::AlignVCenter);
    IDBMusicBlockConfigItemPtr entry = fBlockConfig->GetItem(row);
    if (entry->GetMode() == imFolder) {
      // The levels are stored next to the finished text because the delegate needs them one by one
      // to drop the leading ones.
      QStringList levels;
      for (const auto& level : DBFolderPath(fFolders, entry->GetFolder())) levels << QString::fromStdString(level);
      node->setData(colFolderItem, PathRole, levels);
      node->setData(colFolderItem, RecursiveRole, entry->GetRecursive());
    }
  }
  if (current >= 0 && current < topLevelItemCount()) setCurrentItem(topLevelItem(current));
}

// A drop on a row inserts before it: on the third row the index is 2, and the new entry becomes
// the third. A drop below the last row appends.
int TDBMusicBlockTreeView::InsertionIndexAt(const QPoint& iPosition) const {
  QTreeWidgetItem* node = itemAt(iPosition);
  if (!node) return topLevelItemCount();
  return indexOfTopLevelItem(node);
}

// A negative index, or one at or past the end, appends the folder. Returns null and changes
// nothing when no block is set.
IDBMusicBlockConfigItemPtr TDBMusicBlockTreeView::InsertFolder(const std::string& iFolder, int iIndex) {
  if (!fBlockConfig) return nullptr;
  auto entry = CreateInstanceObject<TDBMusicBlockConfigItem>(fInstance);
  entry->SetFolder(iFolder);
  if (iIndex < 0 || iIndex >= fBlockConfig->GetCount())
    fBlockConfig->Add(entry);
  else
    fBlockConfig->Insert(iIndex, entry);
  Rebuild();
  // Rebuild has replaced all the nodes, so the new entry's row is found again through the list.
  setCurrentItem(topLevelItem(fBlockConfig->IndexOf(entry)));
  return entry;
}

// A drag is recognised by the widget it comes from, so the folder tree must be set as
// fDragSourceTreeView first. Drags from elsewhere are left to the base class.
void TDBMusicBlockTreeView::dragEnterEvent(QDragEnterEvent* iEvent) {
  if (fDragSourceTreeView && iEvent->source() == fDragSourceTreeView)
    iEvent->acceptProposedAction();
  else
    QTreeWidget::dragEnterEvent(iEvent);
}

// Qt asks again while the drag moves over the grid, so the same test is repeated here.
void TDBMusicBlockTreeView::dragMoveEvent(QDragMoveEvent* iEvent) {
  if (fDragSourceTreeView && iEvent->source() == fDragSourceTreeView)
    iEvent->acceptProposedAction();
  else
    QTreeWidget::dragMoveEvent(iEvent);
}

// The base class is left out on purpose of the data model: it would insert a copied tree node with
// no entry in the block behind it. Here the block gets an entry and the grid is rebuilt from it.
void TDBMusicBlockTreeView::dropEvent(QDropEvent* iEvent) {
  if (!fDragSourceTreeView || iEvent->source() != fDragSourceTreeView) {
    iEvent->ignore();
    return;
  }
  const QList<QTreeWidgetItem*> selected = fDragSourceTreeView->selectedItems();
  if (!selected.isEmpty()) {
    // Only the first selected folder is taken over. A node without a folder ID adds nothing.
    const std::string folder = selected.first()->data(0, DBFolderIDRole).toString().toStdString();
    if (!folder.empty()) InsertFolder(folder, InsertionIndexAt(iEvent->position().toPoint()));
  }
  iEvent->acceptProposedAction();
}

// ------------------------------------------------------------ rule grid

TDBTransitionRuleListTreeView::TDBTransitionRuleListTreeView(QWidget* iOwner, std::shared_ptr<TDBAccess> iDatabase,
                                                             IInstanceData&)
    : QTreeWidget(iOwner), fFolders(ReadFoldersGuarded(iDatabase)), fDBAccess(std::move(iDatabase)) {
  setColumnCount(4);
  setHeaderLabels({DBText("#"), DBText("Item 1"), DBText("Item 2"), DBText("Folder")});
  setRootIsDecorated(false);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setUniformRowHeights(true);
  header()->setStretchLastSection(true);
  setColumnWidth(colNumber, 30);
  setColumnWidth(colItem1, 150);
  setColumnWidth(colItem2, 150);
}

// The grid works on the given rule list itself, so what is added or removed later changes that
// list.
void TDBTransitionRuleListTreeView::SetRules(IDBTransitionRuleListPtr iRules) {
  fRules = std::move(iRules);
  Rebuild();
}

std::string TDBTransitionRuleListTreeView::CellText(int iRow, int iColumn) {
  if (!fRules || iRow < 0 || iRow >= fRules->GetCount()) return "";
  IDBTransitionRulePtr rule = fRules->GetItem(iRow);
  // An attribute without a value is shown by its name alone: "Speed" with "fast" gives
  // "Speed=fast", with no value "Speed". Without a name the cell stays empty, even if a value is
  // set.
  auto condition = [](const std::string& iName, const std::string& iValue) {
    if (iName.empty()) return std::string();
    return iValue.empty() ? iName : iName + "=" + iValue;
  };
  switch (iColumn) {
    // This column shows the rule's music item count, not the row number as in the block grid.
    case colNumber: return std::to_string(rule->GetMusicItemCount());
    case colItem1: return condition(rule->GetItem1AttributeName(), rule->GetItem1AttributeValue());
    case colItem2: return condition(rule->GetItem2AttributeName(), rule->GetItem2AttributeValue());
    case colFolder: {
      const std::string id = rule->GetFolder();
      // Shows the folder's own name without its path, and "?" when the ID is not among the folders
      // read at construction.
      auto found = std::find_if(fFolders.begin(), fFolders.end(), [&](const TDBFolderEntry& e) { return e.ID == id; });
      return RecursiveText(found == fFolders.end() ? "?" : found->Name, rule->GetRecursive());
    }
    default: return "";
  }
}

// Keeps the nodes in the order of the rules, which the page's Remove and Configure depend on when
// they turn a row into a list index.
void TDBTransitionRuleListTreeView::Rebuild() {
  const int current = currentItem() ? indexOfTopLevelItem(currentItem()) : -1;
  clear();
  if (!fRules) return;
  for (int row = 0; row < fRules->GetCount(); ++row) {
    auto* node = new QTreeWidgetItem(this);
    for (int column = colNumber; column <= colFolder; ++column)
      node->setText(column, QString::fromStdString(CellText(row, column)));
    node->setTextAlignment(colNumber, Qt::AlignRight | Qt::AlignVCenter);
  }
  if (current >= 0 && current < topLevelItemCount()) setCurrentItem(topLevelItem(current));
}

// ------------------------------------------------------------ list pages

TEditDBMusicListPage::TEditDBMusicListPage(QWidget* iOwner, QTreeWidget* iTree, IInstanceData& iInstance)
    : QWidget(iOwner), fInstance(iInstance), fTree(iTree) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* toolbar = new QToolBar(this);
  toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  fAdd = toolbar->addAction(DBText("Add..."), this, [this] { AddNewItem(); });
  fAdd->setIconText(DBText("Add..."));  // a tool button drops a derived caption's dots
  fRemove = toolbar->addAction(DBText("Remove"), this, [this] { RemoveSelected(); });
  fConfigure = toolbar->addAction(DBText("Configure"), this, [this] { ConfigureSelected(); });
  layout->addWidget(toolbar);
  // The grid is created without a parent by the derived class. From here on the page owns it and
  // deletes it with itself.
  iTree->setParent(this);
  layout->addWidget(iTree, 1);
  connect(iTree, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
  connect(iTree, &QTreeWidget::itemDoubleClicked, this, [this] { ConfigureSelected(); });
}

// Configure acts on the current row alone, so it also needs that row to be part of the selection.
// Remove takes any selection, and Add needs only a list.
void TEditDBMusicListPage::UpdateActions() {
  const bool list = List() != nullptr;
  const bool selected = list && !fTree->selectedItems().isEmpty();
  fAdd->setEnabled(list);
  fRemove->setEnabled(selected);
  fConfigure->setEnabled(selected && fTree->currentItem() && fTree->currentItem()->isSelected());
}

// An entry type without a config form counts as accepted, so AddNewItem still adds such an entry
// with its initial values.
bool TEditDBMusicListPage::RunEntryDialog(const std::shared_ptr<ISerializable>& iEntry) {
  IConfigFormAdapterPtr adapter = FindConfigFormAdapter(fInstance, iEntry);
  if (!adapter) return true;
  std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(this, fInstance, iEntry, ConfigData()));
  return RunDBDialog(*form) == QDialog::Accepted;
}

// The entry joins the list only after its dialog was accepted, so cancelling leaves the list as it
// was.
bool TEditDBMusicListPage::AddNewItem() {
  ISerializableListPtr list = List();
  if (!list) return false;
  std::shared_ptr<ISerializable> entry = NewEntry();
  if (!RunEntryDialog(entry)) return false;
  list->Add(entry);
  Rebuild();
  fTree->setCurrentItem(fTree->topLevelItem(list->IndexOf(entry)));
  UpdateActions();
  return true;
}

bool TEditDBMusicListPage::ConfigureSelected() {
  ISerializableListPtr list = List();
  QTreeWidgetItem* node = fTree->currentItem();
  // The current row can be unselected, for instance after a Ctrl+click on it, and is then not
  // configured.
  if (!list || !node || !node->isSelected()) return false;
  const int row = fTree->indexOfTopLevelItem(node);
  if (row < 0 || row >= list->GetCount()) return false;
  const bool done = RunEntryDialog(list->GetSerializableListItem(row));
  // Redraws whatever the dialog returned, so the row always shows the entry's present state.
  Rebuild();
  return done;
}

void TEditDBMusicListPage::RemoveSelected() {
  ISerializableListPtr list = List();
  if (!list) return;
  std::vector<int> rows;
  // The row numbers are collected first, because Rebuild destroys the nodes they come from.
  for (QTreeWidgetItem* node : fTree->selectedItems()) rows.push_back(fTree->indexOfTopLevelItem(node));
  if (rows.empty() || !ConfirmYesNo(Translate("Remove selected items?"))) return;
  // Sorting through reverse iterators puts the highest row first. To remove rows 1 and 3, row 3
  // must go first: once row 1 is deleted, the old row 3 has moved to 2.
  std::sort(rows.rbegin(), rows.rend());
  list->BeginUpdate();
  for (int row : rows)
    if (row >= 0 && row < list->GetCount()) list->Delete(row);
  list->EndUpdate();
  Rebuild();
  UpdateActions();
}

TEditDBMusicBlockConfigForm::TEditDBMusicBlockConfigForm(QWidget* iOwner, const std::vector<TDBFolderEntry>& iFolders,
                                                         std::shared_ptr<TDBAccess> iDatabase, IInstanceData& iInstance)
    : TEditDBMusicListPage(iOwner, new TDBMusicBlockTreeView(nullptr, iFolders, iDatabase, iInstance), iInstance),
      fTreeView(static_cast<TDBMusicBlockTreeView*>(Tree())) {
  // The grid received its own copy of the pointer in the initialiser above, so it can be moved
  // from only now.
  fData.DBAccess = std::move(iDatabase);
  fData.Folders = iFolders;
  // The base constructor does not set the state of the actions, so the derived page does it once
  // it is built.
  UpdateActions();
}

void TEditDBMusicBlockConfigForm::SetList(IDBMusicBlockConfigPtr iBlock) {
  fTreeView->SetBlock(std::move(iBlock));
  // Exchanging the list does not have to raise a selection signal, so the actions are refreshed
  // here explicitly.
  UpdateActions();
}

std::shared_ptr<ISerializable> TEditDBMusicBlockConfigForm::NewEntry() {
  return CreateInstanceObject<TDBMusicBlockConfigItem>(fInstance);
}

TEditDBTransitionRuleListForm::TEditDBTransitionRuleListForm(QWidget* iOwner, std::shared_ptr<TDBAccess> iDatabase,
                                                             IInstanceData& iInstance)
    : TEditDBMusicListPage(iOwner, new TDBTransitionRuleListTreeView(nullptr, iDatabase, iInstance), iInstance),
      fTreeView(static_cast<TDBTransitionRuleListTreeView*>(Tree())) {
  fData.Database = std::move(iDatabase);
  // Takes the folders the grid has already read, which spares a second read and a second error
  // message.
  fData.Folders = fTreeView->fFolders;
  UpdateActions();
}

void TEditDBTransitionRuleListForm::SetList(IDBTransitionRuleListPtr iRules) {
  fTreeView->SetRules(std::move(iRules));
  UpdateActions();
}

std::shared_ptr<ISerializable> TEditDBTransitionRuleListForm::NewEntry() {
  return CreateInstanceObject<TDBTransitionRule>(fInstance);
}

// ------------------------------------------------------------ "Edit Music Template"

namespace {

// Hands the two fields back through the reference parameters. They belong to the returned page, so
// the caller must not delete them.
QWidget* NameAndDescriptionPage(QWidget* iParent, QLineEdit*& oName, QPlainTextEdit*& oDescription) {
  auto* general = new QWidget(iParent);
  auto* form = new QFormLayout(general);
  oName = new QLineEdit(general);
  form->addRow(DBText("Name:"), oName);
  oDescription = new QPlainTextEdit(general);
  // Tab moves on to the next field instead of inserting a tab character into the description.
  oDescription->setTabChangesFocus(true);
  form->addRow(DBText("Description:"), oDescription);
  return general;
}

QWidget* TransitionsPage(QWidget* iParent, TEditDBTransitionRuleListForm*& oPage,
                         const std::shared_ptr<TDBAccess>& iDatabase, IInstanceData& iInstance) {
  auto* page = new QWidget(iParent);
  auto* layout = new QVBoxLayout(page);
  auto* text = new QLabel(
      DBText("The scheduler can automatically insert transition jingles between songs when added via \"Music block\" "
             "or \"Fill with music\". You can add one or more rules based on the attributes (e.g. speed) of the music "
             "items. The first matching rule will determine the transition."),
      page);
  text->setWordWrap(true);
  layout->addWidget(text);
  // The page starts without rules; the caller has to pass them with SetList.
  oPage = new TEditDBTransitionRuleListForm(page, iDatabase, iInstance);
  layout->addWidget(oPage, 1);
  return page;
}

// OK stores before the window may close.
void TakeOverOk(QDialog& ioDialog, QPushButton* iOk, const std::function<void()>& iOkClicked) {
  // The box's link to QDialog::accept is cut, so from here on the dialog closes by OK only if
  // iOkClicked calls accept() itself. Nothing is changed when the button's parent is not a
  // QDialogButtonBox.
  if (auto* box = qobject_cast<QDialogButtonBox*>(iOk->parent())) {
    QObject::disconnect(box, &QDialogButtonBox::accepted, &ioDialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::accepted, &ioDialog, iOkClicked);
  }
}

// Copies by saving the block and loading the result into a new one, so the two share no entries
// through this function. The block must not be null.
IDBMusicBlockConfigPtr CopyOfBlock(IInstanceData& iInstance, const IDBMusicBlockConfigPtr& iBlock) {
  auto copy = CreateInstanceObject<TDBMusicBlockConfig>(iInstance);
  copy->Load(iBlock->Save());
  return copy;
}

}  // namespace

TDBAdminMusicTemplateEditForm::TDBAdminMusicTemplateEditForm(QWidget* iOwner, bool iIsNew,
                                                             IDBMusicTemplatePtr iTemplate,
                                                             std::shared_ptr<TDBAccess> iDatabase,
                                                             IInstanceData& iInstance)
    : QDialog(iOwner), fInstance(iInstance), fTemplate(std::move(iTemplate)), fIsNew(iIsNew) {
  setWindowTitle(DBText("Edit Music Template"));
  fFolders = ReadFoldersGuarded(iDatabase);
  auto* layout = new QVBoxLayout(this);
  fTabs = new QTabWidget(this);
  layout->addWidget(fTabs, 1);
  fTabs->addTab(NameAndDescriptionPage(fTabs, fName, fDescription), DBText("General"));

  // "Block Definition": the sixteen blocks at the left, the folders at the right.
  auto* blocks = new QWidget(fTabs);
  auto* blocksLayout = new QHBoxLayout(blocks);
  auto* splitter = new QSplitter(blocks);
  blocksLayout->addWidget(splitter);
  auto* left = new QWidget(splitter);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  fBlockTabs = new QTabBar(left);
  fBlockTabs->setExpanding(false);
  fBlockTabs->setUsesScrollButtons(true);
  for (int block = 1; block <= MAX_DB_PLAYLIST_BLOCK; ++block)
    fBlockTabs->addTab(QString::fromStdString(TranslateFmt("Block %d", {std::to_string(block)})));
  leftLayout->addWidget(fBlockTabs);
  auto* settings = new QFormLayout;
  fSource = new QComboBox(left);
  // The combo's index is cast to the enum value and back elsewhere, so the values must start at 0
  // and have no gaps. The mode combo below relies on the same.
  for (int source = msInternal; source <= msHybrid; ++source)
    fSource->addItem(QString::fromStdString(Translate(DBEnumCaption(static_cast<TDBMusicSource>(source)))));
  auto* sourceRow = new QHBoxLayout;
  sourceRow->addWidget(fSource, 1);
  fConfigureImport = new QPushButton(DBText("Configure..."), left);
  sourceRow->addWidget(fConfigureImport);
  settings->addRow(DBText("Source:"), sourceRow);
  fMode = new QComboBox(left);
  for (int mode = mbmRandom; mode <= mbmOrderRandomRepeat; ++mode)
    fMode->addItem(QString::fromStdString(Translate(DBEnumCaption(static_cast<TDBMusicBlockMode>(mode)))));
  settings->addRow(DBText("Mode:"), fMode);
  leftLayout->addLayout(settings);
  fMusicBlockConfigForm = new TEditDBMusicBlockConfigForm(left, fFolders, iDatabase, iInstance);
  leftLayout->addWidget(fMusicBlockConfigForm, 1);
  auto* right = new QWidget(splitter);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->addWidget(new QLabel(DBText("Available Folders"), right));
  fFolderTree = new QTreeWidget(right);
  fFolderTree->setHeaderHidden(true);
  fFolderTree->setDragEnabled(true);
  fFolderTree->setDragDropMode(QAbstractItemView::DragOnly);
  FillDBFolderTree(*fFolderTree, nullptr, fFolders, "");
  rightLayout->addWidget(fFolderTree, 1);
  splitter->addWidget(left);
  splitter->addWidget(right);
  splitter->setStretchFactor(0, 1);
  splitter->setSizes({560, 220});
  // Without this link the block grid ignores every drop, since it accepts only its named source.
  fMusicBlockConfigForm->TreeView()->fDragSourceTreeView = fFolderTree;
  fTabs->addTab(blocks, DBText("Block Definition"));

  fTabs->addTab(TransitionsPage(fTabs, fTransitionsConfigForm, iDatabase, iInstance), DBText("Transitions"));
  fTransitionsConfigForm->SetList(fTemplate->GetTransitionRules());

  QPushButton* ok = AddDBDialogButtons(*this, *layout);
  TakeOverOk(*this, ok, [this] { OkClicked(); });

  fName->setText(QString::fromStdString(fTemplate->GetName()));
  fDescription->setPlainText(QString::fromStdString(fTemplate->GetDescription()));
  // Editing copies keeps the template's blocks untouched until OK, and changes survive a switch
  // between the tabs. Block n is kept at index n - 1.
  for (int block = 1; block <= MAX_DB_PLAYLIST_BLOCK; ++block)
    fBlockConfig[block - 1] = CopyOfBlock(iInstance, fTemplate->GetBlockConfig(block));
  // If the template has no import settings that can be cloned, fImportSettings stays null and the
  // "Configure..." button stays disabled.
  if (auto settings = std::dynamic_pointer_cast<ISerializable>(fTemplate->GetImportSettings()))
    fImportSettings = settings->Clone();

  connect(fBlockTabs, &QTabBar::currentChanged, this, [this](int iIndex) { ShowBlock(iIndex + 1); });
  // The choice goes straight into the block the grid is showing. An index of -1 means that nothing
  // is chosen and is not written.
  connect(fSource, &QComboBox::currentIndexChanged, this, [this](int iIndex) {
    if (IDBMusicBlockConfigPtr block = fMusicBlockConfigForm->TreeView()->Block(); block && iIndex >= 0)
      block->SetSource(static_cast<TDBMusicSource>(iIndex));
    UpdateImportButton();
  });
  connect(fMode, &QComboBox::currentIndexChanged, this, [this](int iIndex) {
    if (IDBMusicBlockConfigPtr block = fMusicBlockConfigForm->TreeView()->Block(); block && iIndex >= 0)
      block->SetMode(static_cast<TDBMusicBlockMode>(iIndex));
  });
  connect(fConfigureImport, &QPushButton::clicked, this, [this] { ConfigureImport(); });
  connect(fFolderTree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* iNode) {
    if (iNode) AppendFolder(iNode->data(0, DBFolderIDRole).toString().toStdString());
  });

  // The tab bar already stands on its first tab, so this call fills the page directly, without a
  // detour through the signal.
  ShowBlock(1);
  // A new template opens on the page with its name, an existing one on its blocks.
  fTabs->setCurrentIndex(fIsNew ? 0 : 1);
  resize(860, 600);
}

TDBAdminMusicTemplateEditForm::~TDBAdminMusicTemplateEditForm() = default;

int TDBAdminMusicTemplateEditForm::CurrentBlock() const { return fBlockTabs->currentIndex() + 1; }

void TDBAdminMusicTemplateEditForm::ShowBlock(int iBlock) {
  if (iBlock < 1 || iBlock > MAX_DB_PLAYLIST_BLOCK) return;
  if (fBlockTabs->currentIndex() != iBlock - 1) {
    fBlockTabs->setCurrentIndex(iBlock - 1);  // comes back here through the tab's signal
    return;
  }
  const IDBMusicBlockConfigPtr& block = fBlockConfig[iBlock - 1];
  fMusicBlockConfigForm->SetList(block);
  {
    // The combos' handlers write into the shown block, so they are silenced while the block's own
    // values are put on display. That also silences their refresh of the import button, which is
    // why it is called separately below.
    const QSignalBlocker blockSource(fSource), blockMode(fMode);
    fSource->setCurrentIndex(static_cast<int>(block->GetSource()));
    fMode->setCurrentIndex(static_cast<int>(block->GetMode()));
  }
  UpdateImportButton();
}

// The import settings exist once per template, not per block; the shown block's source only
// decides whether the button can be used.
void TDBAdminMusicTemplateEditForm::UpdateImportButton() {
  fConfigureImport->setEnabled(fSource->currentIndex() > msInternal && fImportSettings != nullptr);
}

void TDBAdminMusicTemplateEditForm::AppendFolder(const std::string& iFolder) {
  if (iFolder.empty()) return;
  fMusicBlockConfigForm->TreeView()->InsertFolder(iFolder, -1);
  fMusicBlockConfigForm->UpdateActions();
}

// The dialog is given the editor's clone of the settings, which reaches the template in OkClicked.
// Returns false without settings or without a form for them.
bool TDBAdminMusicTemplateEditForm::ConfigureImport() {
  if (!fImportSettings) return false;
  IConfigFormAdapterPtr adapter = FindConfigFormAdapter(fInstance, fImportSettings);
  if (!adapter) return false;
  std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(this, fInstance, fImportSettings, nullptr));
  return RunDBDialog(*form) == QDialog::Accepted;
}

void TDBAdminMusicTemplateEditForm::OkClicked() {
  // The template takes the editor's copies as a whole or not at all: when
  // writing them fails half-way, it is put back as it was, the editor keeps
  // what the user entered and says why.
  auto serializable = std::dynamic_pointer_cast<ISerializable>(fTemplate);
  bool failed = false;
  std::string failure;
  IPersistentObjectPtr before;
  try {
    // The snapshot must be taken before the first write. If saving it fails, nothing has been
    // changed yet and there is nothing to put back.
    if (serializable) before = serializable->Save();
    fTemplate->BeginUpdate();
    try {
      fTemplate->SetName(fName->text().trimmed().toStdString());
      fTemplate->SetDescription(fDescription->toPlainText().toStdString());
      // Each block is loaded into the template's existing block object, which is not exchanged for
      // the editor's copy.
      for (int block = 1; block <= MAX_DB_PLAYLIST_BLOCK; ++block)
        fTemplate->GetBlockConfig(block)->Load(fBlockConfig[block - 1]->Save());
      if (auto settings = std::dynamic_pointer_cast<ISerializable>(fTemplate->GetImportSettings());
          settings && fImportSettings)
        settings->Load(fImportSettings->Save());
    } catch (...) {
      // EndUpdate has to match BeginUpdate on the failing path too, before the outer handler
      // restores the template.
      fTemplate->EndUpdate();
      throw;
    }
    fTemplate->EndUpdate();
  } catch (const std::exception& e) {
    failed = true;
    failure = e.what();
  } catch (...) {
    failed = true;
    failure = Translate("Unknown error");
  }
  if (failed) {
    if (serializable && before) {
      try {
        serializable->Load(before);
      } catch (const std::exception&) {
        // What could not be put back stays as far as it was written; the
        // message below already says the template was not saved.
      }
    }
    ShowEditorError(TranslateFmt("The template could not be saved: %s", {failure}));
    return;
  }
  // Runs only after the template holds all the new values. When it throws a standard exception,
  // the message appears and the dialog stays open, so the user can press OK again.
  if (fOnStore) {
    try {
      fOnStore(fTemplate);
    } catch (const std::exception& e) {
      ShowEditorError(TranslateFmt("The template could not be saved: %s", {e.what()}));
      return;
    }
  }
  accept();
}

// ------------------------------------------------------------ "Edit Transision Template"

TDBAdminTransitionTemplateEditForm::TDBAdminTransitionTemplateEditForm(QWidget* iOwner, bool iIsNew,
                                                                       IDBTransitionTemplatePtr iTemplate,
                                                                       std::shared_ptr<TDBAccess> iDatabase,
                                                                       IInstanceData& iInstance)
    : QDialog(iOwner), fTemplate(std::move(iTemplate)), fIsNew(iIsNew) {
  setWindowTitle(DBText("Edit Transision Template"));
  auto* layout = new QVBoxLayout(this);
  fTabs = new QTabWidget(this);
  layout->addWidget(fTabs, 1);
  fTabs->addTab(NameAndDescriptionPage(fTabs, fName, fDescription), DBText("General"));
  fTabs->addTab(TransitionsPage(fTabs, fTransitionsConfigForm, iDatabase, iInstance), DBText("Transitions"));
  fTransitionsConfigForm->SetList(fTemplate->GetRules());
  QPushButton* ok = AddDBDialogButtons(*this, *layout);
  TakeOverOk(*this, ok, [this] { OkClicked(); });
  fName->setText(QString::fromStdString(fTemplate->GetName()));
  fDescription->setPlainText(QString::fromStdString(fTemplate->GetDescription()));
  fTabs->setCurrentIndex(fIsNew ? 0 : 1);
  resize(720, 480);
}

TDBAdminTransitionTemplateEditForm::~TDBAdminTransitionTemplateEditForm() = default;

// Writes only the name and the description; the rules are handled through the list given to the
// transitions page. The name is trimmed, so " Night " is stored as "Night" and one made of blanks
// as an empty text.
void TDBAdminTransitionTemplateEditForm::OkClicked() {
  fTemplate->BeginUpdate();
  fTemplate->SetName(fName->text().trimmed().toStdString());
  fTemplate->SetDescription(fDescription->toPlainText().toStdString());
  fTemplate->EndUpdate();
  // Without a store callback the dialog simply closes as accepted, and storing is left to the
  // caller.
  if (fOnStore) {
    try {
      fOnStore(fTemplate);
    } catch (const std::exception& e) {
      ShowEditorError(TranslateFmt("The template could not be saved: %s", {e.what()}));
      return;
    }
  }
  accept();
}

}  // namespace skarvel
