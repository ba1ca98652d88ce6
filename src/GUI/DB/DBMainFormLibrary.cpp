// The database manager's library page: the browser tree (everything,
// unsorted, folders, artists a page at a time, item types, storages,
// attributes with their values grouped by date), the search field with its
// two modes and fields, and the item list of what is chosen, with its
// columns and its status line.
#include <QAction>
#include <QApplication>
#include <QActionGroup>
#include <QHeaderView>
#include <QLabel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>

#include "Classes/core/Enums.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "DB/DBAccess.h"
#include "DB/DBAdvertisingService.h"
#include "GUI/DB/DBFolderPicker.h"
#include "GUI/DB/DBItemListModel.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/PlaylistTypes.h"
#include "Playlist/StandardAttributes.h"

namespace skarvel {

namespace {

// Fills the browser tree, turns the chosen node into filter lines for the item model, and keeps
// the list, its selection and the status text in step with what the model reports. A choice in the
// tree runs through BrowserChanged to Navigate, which stores it in fKind, fValue and fValue2,
// builds fNodeFilter and hands it to the model through ShowSelection. Nodes carry their meaning in
// item data roles, and the lazy ones read their children on expansion. fFilling is set while code
// changes the tree, so that the resulting current-item signals don't navigate. Results come back
// through the model's signals, which ConnectLibrary ties to the status, the restored list place
// and the rows to select.
constexpr int BrowseKindRole = TDBMainForm::BrowseKindRole;
constexpr int BrowseValueRole = TDBMainForm::BrowseValueRole;
constexpr int FolderRootRole = TDBMainForm::FolderRootRole;
// The second half of a node's choice. An attribute value or range keeps the attribute's name in
// BrowseValueRole and its own value or prefix here.
constexpr int BrowseValue2Role = Qt::UserRole + 13;
// What a node loads when it is expanded (TLazyNode), and the grouping level of a range.
constexpr int LazyRole = Qt::UserRole + 14;
constexpr int RangeLevelRole = Qt::UserRole + 15;
// lnNone has to stay zero: a node that was never made lazy has no LazyRole data, and its missing
// value reads as 0.
enum TLazyNode { lnNone, lnArtists, lnAttributes, lnAttributeValues };
// The node after a page of artists that reads the next page (the value: the
// last artist read).
constexpr int MoreArtistsRole = Qt::UserRole + 16;

// The values of an attribute as browser nodes: plain values, or, for dates,
// ranges of a year, a month or a day that hold them.
struct TAttributeValueNode {
  bool Range = false;
  std::string Caption;
  std::string Value;  // a range: the start its values share
  int Level = 0;      // a range: its grouping level
};

// The grouping levels: a date's year (0) and month (1); a date-time's year
// (2), month (3) and day (4). Level -1 is the attribute itself.
std::vector<TAttributeValueNode> GroupAttributeValues(std::vector<std::string> iValues, TAttributeKind iKind,
                                                      int iLevel, const std::string& iPrefix) {
  // The prefix goes into the pattern as literal text, so characters in it with a regular
  // expression meaning must be escaped.
  const std::string prefix = QRegularExpression::escape(QString::fromStdString(iPrefix)).toStdString();
  std::string pattern;
  int childLevel = -1;  // the ranges made, -1: value nodes
  switch (iLevel) {
    case -1:
      if (iKind == akDate) {
        // Group 2 is the caption and group 1 the prefix for the next level. "2024-05-17" gives a
        // range captioned "2024" with the prefix "2024-" and level 0. Expanding that uses case 0
        // and gives "2024-05" with "2024-05-" and level 1, and case 1 then yields the whole date
        // as a value node.
        pattern = R"(^((\d\d\d\d)-)\d\d-\d\d$)";
        childLevel = 0;
      } else if (iKind == akDateTime) {
        pattern = R"(^((\d\d\d\d)-)\d\d-\d\dT\d\d:\d\d:\d\d$)";
        childLevel = 2;
      }
      break;
    case 0: pattern = "^((" + prefix + R"(\d\d)-)\d\d$)"; childLevel = 1; break;
    case 1: pattern = "^((" + prefix + R"(\d\d))$)"; break;
    case 2: pattern = "^((" + prefix + R"(\d\d)-)\d\dT\d\d:\d\d:\d\d$)"; childLevel = 3; break;
    // A day range of a date-time ends in "T": "2024-05-17T10:30:00" under the prefix "2024-05-"
    // gives the caption "2024-05-17" and the prefix "2024-05-17T". Case 4 then strips that prefix
    // and shows only "10:30:00".
    case 3: pattern = "^((" + prefix + R"(\d\d)T)\d\d:\d\d:\d\d$)"; childLevel = 4; break;
    case 4: pattern = "^(" + prefix + R"()(\d\d:\d\d:\d\d)$)"; break;
    default: break;
  }
  // The ascending order matters twice: value nodes keep it as it is, and ranges, each put in front
  // of the one before, come out descending.
  std::sort(iValues.begin(), iValues.end());
  std::vector<TAttributeValueNode> ranges, values;
  const QRegularExpression expression(QString::fromStdString(pattern));
  for (const auto& value : iValues) {
    // With an empty pattern nothing matches, so attributes that are not dates become plain value
    // nodes. So does a date attribute's value that isn't in the expected form, which keeps it
    // reachable.
    const QRegularExpressionMatch match =
        pattern.empty() ? QRegularExpressionMatch() : expression.match(QString::fromStdString(value));
    if (!match.hasMatch()) {
      values.push_back({false, value, value, 0});
    } else if (childLevel < 0) {
      // The caption may be only a part of the value, such as the time of day, but the node keeps
      // the full value because the filter compares with that.
      values.push_back({false, match.captured(2).toStdString(), value, 0});
    } else if (const std::string caption = match.captured(2).toStdString();
               std::none_of(ranges.begin(), ranges.end(), [&](const auto& r) { return r.Caption == caption; })) {
      // Each new range goes first: the newest year leads.
      ranges.insert(ranges.begin(), {true, caption, match.captured(1).toStdString(), childLevel});
    }
  }
  // Ranges come first, then the values that fitted no range.
  ranges.insert(ranges.end(), values.begin(), values.end());
  return ranges;
}

// With both iParent and iTree null the node belongs to no tree, and the caller must insert it
// somewhere. AddArtistPage uses this to find the sorted position first.
QTreeWidgetItem* BrowseNode(QTreeWidgetItem* iParent, QTreeWidget* iTree, const QString& iText,
                            TDBMainForm::TBrowseKind iKind, const std::string& iValue = {},
                            const std::string& iValue2 = {}) {
  auto* node = iParent ? new QTreeWidgetItem(iParent) : new QTreeWidgetItem(iTree);
  node->setText(0, iText);
  node->setData(0, BrowseKindRole, static_cast<int>(iKind));
  node->setData(0, BrowseValueRole, QString::fromStdString(iValue));
  node->setData(0, BrowseValue2Role, QString::fromStdString(iValue2));
  return node;
}

// A node whose children are read when it is expanded.
void MakeLazy(QTreeWidgetItem* iNode, TLazyNode iLoads, int iLevel = -1) {
  iNode->setData(0, LazyRole, static_cast<int>(iLoads));
  iNode->setData(0, RangeLevelRole, iLevel);
  // The node has no children yet, so without this policy it would show no arrow and could not be
  // expanded by the user.
  iNode->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
}

}  // namespace

void TDBMainForm::BuildSearchField(QWidget* iParent) {
  fSearch = new QLineEdit(iParent);
  fSearch->setPlaceholderText(DBText("Search..."));
  fSearch->setClearButtonEnabled(true);
  fFilterAction = fSearch->addAction(style()->standardIcon(QStyle::SP_FileDialogContentsView),
                                     QLineEdit::LeadingPosition);
  fFilterAction->setCheckable(true);
  fFilterAction->setToolTip(DBText("Filter current view"));
  connect(fFilterAction, &QAction::toggled, this, [this](bool iOn) { SetFilterMode(iOn); });
  // The options: the two modes, then the fields a search looks in.
  fSearchMenu = new QMenu(this);
  auto* modes = new QActionGroup(fSearchMenu);
  for (int m = 0; m < 2; ++m) {
    QAction* mode = fSearchMenu->addAction(m ? DBText("Filter current view") : DBText("Search entire database"));
    mode->setCheckable(true);
    modes->addAction(mode);
    // This listens to triggered, not toggled, so the setChecked call made when the menu opens
    // marks the mode without switching to it again.
    connect(mode, &QAction::triggered, this, [this, m] { SetFilterMode(m == 1); });
  }
  fSearchMenu->addSeparator();
  // The separator is an action too, so with two modes before it the first field is at index 3.
  // SearchFields and SetSearchFields count from this offset, which stays right if entries are
  // added above.
  fFirstSearchField = static_cast<int>(fSearchMenu->actions().size());
  FillSearchFieldMenu(*fSearchMenu, TEnumSet<TDatabaseSearchFields>::FromIntegerSet(DefaultSearchFields).Ordinals(),
                      false, [this](int) {
                        // In the filter mode a changed field filters again at once.
                        if (fFilterMode && !fSearch->text().trimmed().isEmpty()) Search(fSearch->text().toStdString());
                      });
  connect(fSearchMenu, &QMenu::aboutToShow, this, [this] {
    fSearchMenu->actions().at(fFilterMode ? 1 : 0)->setChecked(true);
  });
  QAction* options = fSearch->addAction(style()->standardIcon(QStyle::SP_ArrowDown), QLineEdit::TrailingPosition);
  options->setToolTip(DBText("Search Options"));
  connect(options, &QAction::triggered, this, [this] {
    fSearchMenu->popup(fSearch->mapToGlobal(QPoint(fSearch->width(), fSearch->height())));
  });
}

void TDBMainForm::BuildItemList(QWidget* iParent) {
  fList = CreateItemListView(iParent);
  // Setting the model gives the view a new selection model, so the connection to selectionChanged
  // has to be made after this.
  fList->setModel(fModel.get());
  // The status tells of the selection too, also of rows whose data arrives after they were selected.
  connect(fList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateStatus(); });
  // Without a selection the status needs no row data, so arriving rows are ignored then. With one,
  // its total duration can change as rows fill in.
  connect(fModel.get(), &QAbstractItemModel::dataChanged, this, [this] {
    if (fList->selectionModel() && fList->selectionModel()->hasSelection()) UpdateStatus();
  });
  fList->setSelectionBehavior(QAbstractItemView::SelectRows);
  fList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fList->verticalHeader()->hide();
  fList->verticalHeader()->setDefaultSectionSize(fList->fontMetrics().height() + 6);
  const int widths[TDBItemListModel::colCount] = {50, 60, 300, 300, 100, 70, 200, 100, 120, 120, 120, 120, 120, 200, 80, 80};
  for (int c = 0; c < fModel->ColumnCount(); ++c) {
    // The cue positions and the levels are there to be shown when wanted.
    const bool attribute = c >= fModel->FirstAttributeColumn() && c < fModel->FirstLevelColumn();
    fList->setColumnWidth(c, c < TDBItemListModel::colCount ? widths[c] : attribute ? 120 : 40);
    // Columns fall into three groups: the fixed ones below colCount, the attribute columns, and
    // the rest. Only the rest start hidden.
    fList->setColumnHidden(c, c >= TDBItemListModel::colCount && !attribute);
  }
  // The header's menu shows and hides columns.
  // The first-column colour follows the column moved to the left.
  connect(fList->horizontalHeader(), &QHeaderView::sectionMoved, this,
          [this] { SetItemColors(fModel->ItemColors()); });
  fList->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(fList->horizontalHeader(), &QWidget::customContextMenuRequested, this, [this](const QPoint& iAt) {
    QMenu menu(this);
    for (int c = 0; c < fModel->ColumnCount(); ++c) {
      QAction* entry = menu.addAction(fModel->ColumnCaption(c));
      entry->setCheckable(true);
      entry->setChecked(!fList->isColumnHidden(c));
      // Connected after setChecked, so that building the menu doesn't report each visible column
      // as newly shown.
      connect(entry, &QAction::toggled, this, [this, c](bool iOn) { ShowLibraryColumn(c, iOn); });
    }
    menu.exec(fList->horizontalHeader()->mapToGlobal(iAt));
  });
  fList->viewport()->setAcceptDrops(true);
  // Drag and drop events of a table arrive at its viewport, not at the view, so the form has to
  // filter them there.
  fList->viewport()->installEventFilter(this);
  // The sort indicator is set before sorting is enabled, because setSortingEnabled sorts at once
  // by whatever column and order the header shows.
  fList->horizontalHeader()->setSortIndicator(TDBItemListModel::colTitle, Qt::AscendingOrder);
  fList->horizontalHeader()->setSortIndicatorShown(true);
  fList->setSortingEnabled(true);
}

void TDBMainForm::ConnectLibrary() {
  connect(fBrowser, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* iItem) { BrowserChanged(iItem); });
  connect(fBrowser, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* iItem) { ExpandBrowserNode(iItem); });
  // The artists' next page is read when its "More..." node scrolls into view.
  connect(fBrowser->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { ReadArtistPagesInView(); });
  // A collapsed node forgets what it read: the next expansion shows what changed meanwhile.
  connect(fBrowser, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* iItem) {
    // Nodes that are not lazy, such as the folders and types, keep their children, since nothing
    // would read them again on expansion.
    if (iItem->data(0, LazyRole).toInt() == lnNone) return;
    // A focused child hands the focus (and the list) to the collapsed node.
    if (QTreeWidgetItem* current = fBrowser->currentItem())
      for (QTreeWidgetItem* up = current->parent(); up; up = up->parent())
        if (up == iItem) fBrowser->setCurrentItem(iItem);
    const bool wasFilling = fFilling;
    // Removing children can change the current item, which must not navigate. The former value is
    // put back because a collapse can happen while other code is already filling the tree.
    fFilling = true;
    qDeleteAll(iItem->takeChildren());
    fFilling = wasFilling;
    iItem->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
  });
  connect(fSearch, &QLineEdit::returnPressed, this, [this] { Search(fSearch->text().toStdString()); });
  // In the database mode typing does nothing until Return, but clearing the field goes back to the
  // browser's choice. In the filter mode each change filters at once.
  connect(fSearch, &QLineEdit::textChanged, this, [this](const QString& iText) {
    if (iText.isEmpty() || fFilterMode) Search(iText.toStdString());
  });
  connect(fModel.get(), &TDBItemListModel::FilterProgress, this, [this] { UpdateStatus(); });
  connect(fModel.get(), &TDBItemListModel::SelectionLoaded, this, [this] {
    UpdateStatus();
    if (fPlaceWhenLoaded.Pending) {
      // The place is taken out and reset before it is used, so one reload restores it once and a
      // later load leaves the user's scrolling and selection alone.
      const TListPlace place = std::move(fPlaceWhenLoaded);
      fPlaceWhenLoaded = {};
      RestoreListPlace(place);
    }
    if (fSelectWhenLoaded.empty()) return;
    // Pasted rows come back selected, the first of them focused and in view.
    const std::vector<int> keys = std::move(fSelectWhenLoaded);
    fSelectWhenLoaded.clear();
    fList->clearSelection();
    QModelIndex first;
    for (int key : keys)
      if (const int row = fModel->RowOfKey(key); row >= 0) {
        const QModelIndex index = fModel->index(row, 0);
        // Select adds to the selection instead of replacing it, so all the keys end up selected.
        // Keys that the loaded list doesn't hold are passed over.
        fList->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        if (!first.isValid()) first = index;
      }
    if (first.isValid()) {
      // NoUpdate moves only the focus. The view's own setCurrentIndex would reduce the selection
      // to this one row.
      fList->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
      fList->scrollTo(first);
    }
  });
  connect(fModel.get(), &TDBItemListModel::ReadFailed, this,
          [this](const QString& iError) { fStatus->setText(iError); });
}

// The "Folders" root itself has the kind bkNone, so it does not count as a folder node. Null gives
// false.
bool TDBMainForm::IsFolderNode(const QTreeWidgetItem* iNode) const {
  return iNode && iNode->data(0, BrowseKindRole).toInt() == bkFolder;
}

TDatabaseSearchFields TDBMainForm::SearchFields() const {
  return TDatabaseSearchFields::FromOrdinals(GetSearchFieldMenuSelection(*fSearchMenu, fFirstSearchField));
}

// Relies on the menu listing the fields in the order of their ordinals, the same order
// SearchFields reads them back in. The loop stops at the shorter of the enum and the menu.
void TDBMainForm::SetSearchFields(TDatabaseSearchFields iFields) {
  const QList<QAction*> actions = fSearchMenu->actions();
  for (int i = 0; i < TEnum<TDatabaseSearchField>::Count() && fFirstSearchField + i < actions.size(); ++i)
    actions[fFirstSearchField + i]->setChecked(iFields.Contains(static_cast<TDatabaseSearchField>(i)));
}

// Clears and rebuilds the whole tree, which loses the current node and all that lazy nodes had
// read. The caller selects a node again with Navigate, as Reload does.
void TDBMainForm::BuildBrowser() {
  fFilling = true;
  fBrowser->clear();
  BrowseNode(nullptr, fBrowser, DBText("Everything"), bkEverything);
  BrowseNode(nullptr, fBrowser, DBText("Unsorted"), bkUnsorted);
  QTreeWidgetItem* folders = BrowseNode(nullptr, fBrowser, DBText("Folders"), bkNone);
  folders->setData(0, FolderRootRole, true);
  // If a read throws, the nodes made so far stay and the error is shown. fFilling is reset after
  // the catch block, so the browser goes on responding.
  try {
    std::vector<TDBFolderEntry> entries = ReadDBFolders(*fAccess);
    FillDBFolderTree(*fBrowser, folders, entries, {});
    // The folder tree is filled with folder IDs under DBFolderIDRole. This walk copies them into
    // the roles the browser reads, at every depth, so that Navigate can treat folders like other
    // nodes.
    std::function<void(QTreeWidgetItem*)> mark = [&](QTreeWidgetItem* iNode) {
      for (int i = 0; i < iNode->childCount(); ++i) {
        QTreeWidgetItem* child = iNode->child(i);
        child->setData(0, BrowseKindRole, static_cast<int>(bkFolder));
        child->setData(0, BrowseValueRole, child->data(0, DBFolderIDRole));
        mark(child);
      }
    };
    mark(folders);
    folders->setExpanded(true);
    MakeLazy(BrowseNode(nullptr, fBrowser, DBText("Artists"), bkNone), lnArtists);
    // Every type, the items without one first as "(not set)".
    QTreeWidgetItem* types = BrowseNode(nullptr, fBrowser, DBText("Types"), bkNone);
    for (int t = 0; t < TEnum<TPlaylistItemType>::Count(); ++t) {
      auto type = TEnum<TPlaylistItemType>::FromOrd(t);
      BrowseNode(types, nullptr,
                 type == pitUnknown ? DBText("(not set)")
                                    : QString::fromStdString(TEnum<TPlaylistItemType>::ToCaption(type)),
                 bkItemType, TEnum<TPlaylistItemType>::ToKey(type));
    }
    QTreeWidgetItem* storages = BrowseNode(nullptr, fBrowser, DBText("Storages"), bkNone);
    for (const auto& storage : fAccess->GetStorages())
      BrowseNode(storages, nullptr, QString::fromStdString(storage.Name), bkStorage, storage.ID);
    storages->setExpanded(true);
    MakeLazy(BrowseNode(nullptr, fBrowser, DBText("Attributes"), bkNone), lnAttributes);
    // The campaigns and the spots, while the advertising module runs.
    if (fInstance.GetService<IDBAdvertisingService>()) {
      QTreeWidgetItem* advertising = BrowseNode(nullptr, fBrowser, DBText("Advertising"), bkNone);
      BrowseNode(advertising, nullptr, DBText("Current campaigns"), bkCampaigns, "current");
      BrowseNode(advertising, nullptr, DBText("All campaigns"), bkCampaigns, "all");
      // This node has the same kind and value as the advertising type under "Types". Navigate
      // leaves a current node that already matches alone, so choosing this one doesn't jump to the
      // other, but a search through the tree meets the one under "Types" first.
      BrowseNode(advertising, nullptr, DBText("Available spots"), bkItemType,
                 TEnum<TPlaylistItemType>::ToKey(pitAdvertising));
    }
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
  fFilling = false;
}

void TDBMainForm::ExpandBrowserNode(QTreeWidgetItem* iNode) {
  const auto loads = static_cast<TLazyNode>(iNode ? iNode->data(0, LazyRole).toInt() : 0);
  // Children present mean the node was read already. Reading again would double them, so fresh
  // content comes only after a collapse has removed them.
  if (loads == lnNone || iNode->childCount() > 0) return;
  const std::string attribute = iNode->data(0, BrowseValueRole).toString().toStdString();
  auto parameters = TStringsAdapter::Create();
  switch (loads) {
    case lnArtists: parameters->Add("artists"); break;
    case lnAttributes: parameters->Add("attributes"); break;
    default:
      parameters->Add("attributevalues");
      parameters->Add("name=" + attribute);
      // Only ranges have a level of 0 or more. The attribute node itself has -1 and asks for all
      // its values; the month range "2024-05" asks with "prefix=2024-05-".
      if (iNode->data(0, RangeLevelRole).toInt() >= 0)
        parameters->Add("prefix=" + iNode->data(0, BrowseValue2Role).toString().toStdString());
      break;
  }
  if (loads == lnArtists) {
    AddArtistPage(iNode, nullptr);
    return;
  }
  std::vector<std::string> names;
  // After a failed read the node stays empty and keeps its arrow, so expanding it again tries once
  // more.
  if (!ReadBrowserNames(parameters, names)) return;
  auto natural = [](const std::string& a, const std::string& b) { return CompareTextNatural(a, b) < 0; };
  if (loads == lnAttributes) {
    std::sort(names.begin(), names.end(), natural);
    for (const auto& name : names) MakeLazy(BrowseNode(iNode, nullptr, QString::fromStdString(name), bkAttribute, name), lnAttributeValues);
  } else {
    // An attribute that is not among the model's columns counts as plain text, so its values are
    // listed without date ranges.
    TAttributeKind kind = akSingleLine;
    for (const auto& column : fModel->AttributeColumns())
      if (column.Name == attribute) kind = column.Kind;
    for (const auto& node : GroupAttributeValues(names, kind, iNode->data(0, RangeLevelRole).toInt(),
                                                 iNode->data(0, BrowseValue2Role).toString().toStdString())) {
      QTreeWidgetItem* child = BrowseNode(iNode, nullptr, QString::fromStdString(node.Caption),
                                          node.Range ? bkAttributeRange : bkAttributeValue, attribute, node.Value);
      // The level travels with the node, so its own expansion picks the next finer pattern. Value
      // nodes are not lazy and end the branch.
      if (node.Range) MakeLazy(child, lnAttributeValues, node.Level);
    }
  }
  // An answer without entries takes the arrow away, so the node no longer looks as if it held
  // something.
  if (iNode->childCount() == 0) iNode->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// Appends the names to oNames and returns false if the request failed or the answer is no array.
// An empty array is a success, which lets callers tell "nothing there" from "not read".
bool TDBMainForm::ReadBrowserNames(const IStringsPtr& iParameters, std::vector<std::string>& oNames) {
  IPersistentArrayPtr answer;
  if (!Guarded([&] {
        answer = std::dynamic_pointer_cast<IPersistentArray>(
            fAccess->ProcessRequestForStation("GET", "/items", fStation, iParameters));
      }) ||
      !answer)
    return false;
  // An entry may be an object with a "Name" or a bare string; others are skipped. An object
  // without a name gives an empty one, which the artists show as "(not set)".
  for (int i = 0; i < answer->GetCount(); ++i) {
    IPersistentStoragePtr entry = answer->GetItem(i);
    if (auto object = std::dynamic_pointer_cast<IPersistentObject>(entry))
      oNames.push_back(object->FindString("Name", ""));
    else if (auto text = std::dynamic_pointer_cast<IPersistentString>(entry))
      oNames.push_back(text->GetValue());
  }
  return true;
}

// Reads one page and merges it into the artists already shown. iMore is null for the first page;
// otherwise it is the "More..." node whose stored artist tells the database where to go on. A
// failed read returns before anything is changed, so that node stays for another try.
void TDBMainForm::AddArtistPage(QTreeWidgetItem* iArtists, QTreeWidgetItem* iMore) {
  auto parameters = TStringsAdapter::Create();
  parameters->Add("artists");
  parameters->Add("pagesize=" + std::to_string(fArtistPageSize));
  if (iMore) parameters->Add("after=" + iMore->data(0, MoreArtistsRole).toString().toStdString());
  std::vector<std::string> names;
  if (!ReadBrowserNames(parameters, names)) return;
  const bool wasFilling = fFilling;
  fFilling = true;
  // The node that read this page goes; the focus it had moves to the page's first artist.
  const bool moreFocused = iMore && fBrowser->currentItem() == iMore;
  // Deleting the item also takes it out of the tree. Its focus and stored artist must be read
  // before this, and iMore must not be used after it.
  delete iMore;
  // The pages come in the database's order; the tree shows the names read in
  // natural order ("Band 9" before "Band 10"), "(not set)" first.
  int named = 0;
  QTreeWidgetItem* first = nullptr;
  for (const auto& name : names) {
    QTreeWidgetItem* node =
        BrowseNode(nullptr, nullptr, name.empty() ? DBText("(not set)") : QString::fromStdString(name), bkArtist, name);
    // A binary search for the place, which needs the children to be sorted already. With "Band 9"
    // and "Band 12" present, "Band 10" is compared with "Band 12" and goes before it, then with
    // "Band 9" and goes after it, so it lands at index 1. Equal names go behind those already
    // there.
    int low = 0, high = iArtists->childCount();
    while (low < high) {
      const int middle = (low + high) / 2;
      QTreeWidgetItem* other = iArtists->child(middle);
      const bool before = !other->data(0, MoreArtistsRole).isNull() ||
                          CompareTextNatural(name, other->data(0, BrowseValueRole).toString().toStdString()) < 0;
      if (before)
        high = middle;
      else
        low = middle + 1;
    }
    iArtists->insertChild(low, node);
    if (!first) first = node;
    // The empty name does not count towards the page size. With a page size of 100, an answer of
    // one empty and 99 real names counts as 99 and ends the list.
    if (!name.empty()) ++named;
  }
  // A full page may have more behind it.
  if (named >= fArtistPageSize) {
    QTreeWidgetItem* more = BrowseNode(iArtists, nullptr, DBText("More..."), bkNone);
    // The last name in the order of the answer, not the last one in the tree. After natural
    // sorting these can differ, and going on from the tree's last would skip or repeat artists.
    more->setData(0, MoreArtistsRole, QString::fromStdString(names.back()));
    more->setForeground(0, fBrowser->palette().brush(QPalette::Disabled, QPalette::Text));
  }
  fFilling = wasFilling;
  if (iArtists->childCount() == 0) iArtists->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
  // Done after fFilling is restored, so that this change of the current item does navigate and the
  // list shows that artist.
  if (moreFocused && first) fBrowser->setCurrentItem(first);
  // The next page follows at once when this one leaves the "More..." node in view.
  QTimer::singleShot(0, this, [this] { ReadArtistPagesInView(); });
}

void TDBMainForm::ReadArtistPagesInView() {
  if (!fBrowser->isVisible()) return;
  const QRect view = fBrowser->viewport()->rect();
  for (QTreeWidgetItemIterator it(fBrowser); *it; ++it)
    if (!(*it)->data(0, MoreArtistsRole).isNull() && (*it)->parent() && (*it)->parent()->isExpanded() &&
        fBrowser->visualItemRect(*it).intersects(view)) {
      // One page per call: the call deletes the node the iterator stands on, so the loop must end
      // here. AddArtistPage schedules the next look itself, and the chain stops when "More..." is
      // out of view, no full page came, or a read failed.
      AddArtistPage((*it)->parent(), *it);
      return;
    }
}

void TDBMainForm::BrowserChanged(QTreeWidgetItem* iItem) {
  if (fFilling || !iItem) return;
  // "More..." below the artists reads their next page.
  if (!iItem->data(0, MoreArtistsRole).isNull()) {
    // Not while the tree tells of the node: reading the page removes it.
    QTimer::singleShot(0, this, [this] {
      // The current node is looked up anew because the scroll handler may have read the page and
      // deleted the node before the timer fires.
      if (QTreeWidgetItem* more = fBrowser->currentItem(); more && !more->data(0, MoreArtistsRole).isNull())
        AddArtistPage(more->parent(), more);
    });
    return;
  }
  // A group node ("Folders", "Types", ...) shows nothing.
  Navigate(static_cast<TBrowseKind>(iItem->data(0, BrowseKindRole).toInt()),
           iItem->data(0, BrowseValueRole).toString().toStdString(),
           iItem->data(0, BrowseValue2Role).toString().toStdString());
}

// The one way to change what the list shows from the browser. It drops a search shown and the keys
// waiting in fSelectWhenLoaded, so keys set before the call are lost. If no node in the tree
// matches, as with an artist not read yet, the list still follows the given choice.
void TDBMainForm::Navigate(TBrowseKind iKind, const std::string& iValue, const std::string& iValue2) {
  fSelectWhenLoaded.clear();
  fSearchShown = false;
  fKind = iKind;
  fValue = iValue;
  fValue2 = iValue2;
  // The browser follows, without navigating a second time.
  auto shows = [&](const QTreeWidgetItem* iNode) {
    return iNode && iNode->data(0, BrowseKindRole).toInt() == iKind &&
           iNode->data(0, BrowseValueRole).toString().toStdString() == iValue &&
           iNode->data(0, BrowseValue2Role).toString().toStdString() == iValue2;
  };
  fFilling = true;
  if (!shows(fBrowser->currentItem()))
    for (QTreeWidgetItemIterator it(fBrowser); *it; ++it)
      if (shows(*it)) {
        fBrowser->setCurrentItem(*it);
        break;
      }
  fFilling = false;
  switch (iKind) {
    case bkEverything:
      fNodeFilter = {};
      break;
    case bkUnsorted:
      fNodeFilter = {"folder=unsorted"};
      break;
    case bkFolder:
      fNodeFilter = {"folder=" + iValue};
      // Without this line the filter names just the folder itself; the recursive setting is read
      // at each navigation, so a change needs a new one to take effect.
      if (RecursiveFolders()) fNodeFilter.push_back("recursive=true");
      break;
    case bkItemType:
      fNodeFilter = {"type=" + iValue};
      break;
    case bkStorage:
      fNodeFilter = {"storage=" + iValue};
      break;
    case bkArtist:
      fNodeFilter = {"artist=" + iValue};
      break;
    case bkAttribute:
      fNodeFilter = {"attribute=" + iValue};
      break;
    case bkAttributeValue:
      fNodeFilter = {"attribute=" + iValue, "value=" + iValue2};
      break;
    case bkAttributeRange:
      fNodeFilter = {"attribute=" + iValue, "prefix=" + iValue2};
      break;
    case bkCampaigns:
      fNodeFilter = {"withcampaign=" + iValue};
      break;
    case bkNone:
      fNodeFilter = {};
      break;
  }
  // bkNone and bkEverything both leave the filter empty, so the flag is what separates an empty
  // list from the whole library.
  ShowSelection(fNodeFilter, iKind == bkNone);
  UpdateActions();
}

void TDBMainForm::SetFilterMode(bool iFilter) {
  fFilterMode = iFilter;
  // setChecked fires toggled, which calls this method again. The nested call finds the button
  // already right and stops there; the outer one then repeats only harmless steps, since the
  // nested Navigate has reset fSearchShown.
  if (fFilterAction->isChecked() != iFilter) fFilterAction->setChecked(iFilter);
  fSearch->setPlaceholderText(iFilter ? DBText("Filter...") : DBText("Search..."));
  {
    // Clearing the field would otherwise start a Search, as it does when the user empties it.
    const QSignalBlocker quiet(fSearch);
    fSearch->clear();
  }
  fModel->SetTextFilter({}, TEnumSet<TDatabaseSearchFields>::FromIntegerSet(DefaultSearchFields));
  if (fSearchShown) Navigate(fKind, fValue, fValue2);
}

// Runs a search over the whole library or, in the filter mode, narrows the rows of the current
// list. fKind and the values stay untouched either way, which is how an emptied field finds its
// way back.
void TDBMainForm::Search(const std::string& iText) {
  const QString text = QString::fromStdString(iText).trimmed();
  if (fFilterMode) {
    // The list filters the rows it shows; the browser's choice stays.
    fModel->SetTextFilter(text.toStdString(), SearchFields());
    UpdateStatus();
    return;
  }
  if (text.isEmpty()) {
    Navigate(fKind, fValue, fValue2);
    return;
  }
  std::vector<std::string> lines = fFilterMode ? fNodeFilter : std::vector<std::string>{};
  lines.push_back("search=" + text.toStdString());
  lines.push_back("fields=" + TEnumSet<TDatabaseSearchFields>::ToString(SearchFields()));
  if (!fFilterMode) {
    // A search of the whole library wants a few letters and may stop at a number of items.
    auto config = fInstance.GetConfig();
    const int minChars = config ? config->ReadInteger("gui", "DatabaseSearch", "MinChars", 0) : 0;
    const int limit = config ? config->ReadInteger("gui", "DatabaseSearch", "Limit", 0) : 0;
    // The text was trimmed, so blanks at its ends don't count. With MinChars at 3, "ab" shows the
    // message and the list stays as it was; 0, the default, sets no minimum.
    if (text.size() < minChars) {
      ShowError(TranslateFmt("Please enter at least %d characters.", {std::to_string(minChars)}));
      return;
    }
    if (limit > 0) lines.push_back("limit=" + std::to_string(limit));
  }
  fSearchShown = true;
  ShowSelection(lines, fFilterMode && fKind == bkNone);
}

void TDBMainForm::ShowSelection(const std::vector<std::string>& iFilter, bool iNone) {
  if (iNone)
    fModel->SetNone();
  else
    fModel->SetFilter(iFilter);
  fStatus->setText(DBText("Loading..."));
}

void TDBMainForm::Reload() {
  const TBrowseKind kind = fKind;
  const std::string value = fValue, value2 = fValue2;
  // The place has to be taken before the tree and the list are refilled, while rows and keys still
  // belong together. It waits in fPlaceWhenLoaded until the model reports its rows.
  TListPlace place = ListPlace();
  place.Pending = true;
  fPlaceWhenLoaded = place;
  BuildBrowser();
  Navigate(kind, value, value2);
  if (place.BrowserFocused) fBrowser->setFocus();
}

// Records rows by key, because row numbers may shift on a reload, and keeps the old row numbers of
// the focus and the top only as a fallback. Selected rows with a negative key are left out.
TDBMainForm::TListPlace TDBMainForm::ListPlace() const {
  TListPlace place;
  if (QItemSelectionModel* selection = fList->selectionModel())
    for (const QModelIndex& index : selection->selectedRows())
      if (const int key = fModel->KeyAt(index.row()); key >= 0) place.Selected.push_back(key);
  if (const QModelIndex current = fList->currentIndex(); current.isValid()) {
    place.CurrentRow = current.row();
    place.CurrentKey = fModel->KeyAt(current.row());
  }
  place.TopRow = fList->rowAt(0);
  if (place.TopRow >= 0) place.TopKey = fModel->KeyAt(place.TopRow);
  const QWidget* focus = QApplication::focusWidget();
  place.ListFocused = focus && (focus == fList || fList->isAncestorOf(focus));
  place.BrowserFocused = focus && (focus == fBrowser || fBrowser->isAncestorOf(focus));
  return place;
}

// Rows found again by their keys; a row gone takes the nearest row in its place.
void TDBMainForm::RestoreListPlace(const TListPlace& iPlace) {
  const int count = fModel->rowCount();
  if (count <= 0) return;
  auto rowOf = [&](int iKey, int iOldRow) {
    if (iKey >= 0)
      if (const int row = fModel->RowOfKey(iKey); row >= 0) return row;
    // If row 9 is gone and 8 rows remain, the result is row 7, the last one. -1 means there was no
    // such row before, and the caller then leaves that part alone.
    return iOldRow < 0 ? -1 : std::min(iOldRow, count - 1);
  };
  QItemSelectionModel* selection = fList->selectionModel();
  if (!selection) return;
  selection->clearSelection();
  bool anySelected = false;
  for (int key : iPlace.Selected)
    if (const int row = fModel->RowOfKey(key); row >= 0) {
      selection->select(fModel->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
      anySelected = true;
    }
  const int current = rowOf(iPlace.CurrentKey, iPlace.CurrentRow);
  if (current >= 0) {
    const QModelIndex index = fModel->index(current, 0);
    const bool currentWasSelected =
        std::find(iPlace.Selected.begin(), iPlace.Selected.end(), iPlace.CurrentKey) != iPlace.Selected.end();
    // The selection all gone: the row nearest to where the focus was takes it.
    if (!anySelected && !iPlace.Selected.empty()) {
      selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    } else if (currentWasSelected && fModel->RowOfKey(iPlace.CurrentKey) < 0) {
      // Here other selected rows survived, but the focused one is gone. The row in its place joins
      // the selection, so focus and selection stay together.
      selection->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
  }
  const int top = rowOf(iPlace.TopKey, iPlace.TopRow);
  // Scrolling comes after the current row is set, because that can scroll the view by itself and
  // would spoil the restored top row.
  if (top >= 0) fList->scrollTo(fModel->index(top, 0), QAbstractItemView::PositionAtTop);
  if (iPlace.ListFocused) fList->setFocus();
}

// Stays the browser's folder even while search results are shown, since a search doesn't change
// fKind.
std::string TDBMainForm::CurrentFolder() const { return fKind == bkFolder ? fValue : std::string(); }

// The first that applies wins: a read error, a filter still at work, the OnShowStatus handler, and
// last the plain library text.
void TDBMainForm::UpdateStatus() {
  if (!fModel->Error().empty()) {
    fStatus->setText(QString::fromStdString(fModel->Error()));
    return;
  }
  if (fModel->Filtering() && !fModel->Ready()) {
    // The filter's work so far: the rows it kept, and how far it looked.
    const int total = fModel->FilterTotal();
    // The product is made in 64 bits, as 100 times some 22 million rows no longer fits an int. 450
    // of 1200 rows gives 37, rounded down, and a total of 0 gives 0.
    const int percent = total > 0 ? static_cast<int>(int64_t{100} * fModel->FilterScanned() / total) : 0;
    fStatus->setText(QString::fromStdString(
        TranslateFmt("Filtering... %s items found (%s%%)", {std::to_string(fModel->rowCount()), std::to_string(percent)})));
    return;
  }
  if (OnShowStatus)
    OnShowStatus();
  else
    fStatus->setText(QString::fromStdString(LibraryStatusText()));
}

std::string TDBMainForm::LibraryStatusText() const {
  std::string text = TranslateFmt("%s items", {std::to_string(fModel->rowCount())});
  const QModelIndexList rows = fList->selectionModel() ? fList->selectionModel()->selectedRows() : QModelIndexList();
  if (rows.isEmpty()) return text;
  double seconds = 0;
  for (const QModelIndex& row : rows)
    if (IPersistentObjectPtr item = fModel->RowObject(row.row()))
      seconds += item->FindNumber("EffectiveDuration", item->FindNumber("Duration", 0));
  return text + ", " + TranslateFmt("%s items selected, %s", {std::to_string(rows.size()), FormatSecondsHMS(seconds)});
}

std::vector<std::string> TDBMainForm::SelectedIDs() const {
  std::vector<std::string> ids;
  QModelIndexList rows = fList->selectionModel() ? fList->selectionModel()->selectedRows() : QModelIndexList();
  // The selection model gives the rows in no promised order, so they are sorted to return the IDs
  // as the list shows them from top to bottom. Rows without a positive key are left out.
  std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& row : rows)
    if (int key = fModel->KeyAt(row.row()); key > 0) ids.push_back(std::to_string(key));
  return ids;
}

}  // namespace skarvel
