/*
 * Holds what the browser panes share: the caption, saving to a preset, and handing the selection
 * to the host through OnInsert. Two layers build on that. The tree layer reads the preset's column
 * settings in its constructor but can apply them only when a derived class passes its finished
 * tree to SetTree, which also starts the skinning and the fill column. The playlist layer builds
 * such a tree over a playlist in CreatePlaylistView and clones items before they leave by insert
 * or by drag, so the receiver does not share them with the browser.
 */
#include "GUI/Browsers/BaseBrowser.h"

#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/text/Tools.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Framework/TreeSkin.h"
#include "GUI/Framework/WindowPlacement.h"

namespace skarvel {

TBaseBrowserForm::TBaseBrowserForm(QWidget* iOwner, IInstanceData& iInstance, const TBrowserCreateParams& iParams)
    : QWidget(iOwner), TBaseInstanceForm(iInstance, QtMessageLoop()), fCustomCaption(iParams.Caption) {
  if (iParams.XML) fCustomCaption = iParams.XML->GetAttribute("Caption");
  FollowSkinChanges(*this);
  fOptions = ReadBrowserOptions(iInstance);
  setWindowFlag(Qt::FramelessWindowHint);
  resize(232, 358);
}

TBaseBrowserForm::~TBaseBrowserForm() = default;

std::string TBaseBrowserForm::GetClassID() const { return GetClassConfig(ClassInfo()).ID; }

std::string TBaseBrowserForm::GetCaption() {
  if (!fCustomCaption.empty()) return fCustomCaption;
  return Translate(GetClassConfig(ClassInfo()).Description);
}

void TBaseBrowserForm::DetachChildSignals() {
  // findChildren also returns grandchildren and deeper objects. With signal and slot left null,
  // disconnect cuts whatever runs from that child to this form, including lambdas connected with
  // this form as context.
  for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
}

IPlaylistPtr TBaseBrowserForm::NewPlaylist() { return Instance().GetFactory().CreatePlaylist(); }

IPlaylistPtr TBaseBrowserForm::GetSelection() { return NewPlaylist(); }

ISXMLNodePtr TBaseBrowserForm::SaveAsXML(const ISXMLDocumentPtr& iDocument) {
  // The class ID as element name is what the host's LoadFromXML compares with its browser classes
  // to find the one that can rebuild this browser.
  ISXMLNodePtr node = iDocument->CreateElement(GetClassID());
  if (!fCustomCaption.empty()) node->SetAttribute("Caption", fCustomCaption);
  WriteXMLAttributes(node);
  return node;
}

void TBaseBrowserForm::InsertSelection(TInsertPosition iPosition) {
  if (!OnInsert) return;
  IPlaylistPtr selection = GetSelection();
  if (selection && selection->GetCount() > 0) OnInsert(this, selection, iPosition);
}

void TBaseBrowserForm::ShowError(const std::string& iMessage) { ShowBrowserMessage(GetCaption(), iMessage, mbiError); }

// ---------------------------------------------------------------- column settings

TColumnSettings ReadColumnSettings(const ISXMLNodePtr& iXML) {
  TColumnSettings settings;
  if (!iXML) return settings;
  settings.ColumnWidths = iXML->GetAttribute("ColumnWidths");
  settings.ColumnOrder = iXML->GetAttribute("ColumnOrder");
  settings.SortColumn = iXML->GetAttribute("SortColumn");
  settings.HasSortDirection = iXML->HasAttribute("SortDirection");
  settings.SortDirection = iXML->GetAttribute("SortDirection");
  return settings;
}

namespace {
// Empty parts are kept so that positions still match columns: "30,,64" gives "30", "" and "64",
// and an empty text gives one empty part.
std::vector<std::string> SplitCommas(const std::string& iText) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t comma = iText.find(',', start);
    parts.push_back(Trim(iText.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}
}  // namespace

// Restores visibility and widths, then the order, then the sort. Without widths the settings count
// as absent, and order and sort are left alone too. Surplus entries are ignored, and columns
// beyond the end of the width list keep theirs.
void ApplyColumnSettings(QTreeView& ioTree, const TColumnSettings& iSettings) {
  if (iSettings.ColumnWidths.empty()) return;
  QHeaderView& header = *ioTree.header();
  const int count = header.count();
  const std::vector<std::string> widths = SplitCommas(iSettings.ColumnWidths);
  for (int c = 0; c < std::min<int>(count, static_cast<int>(widths.size())); ++c) {
    int32_t width = 0;
    if (!TryStrToInt32(widths[c], width)) continue;  // keeps the current width
    if (width != 0) {
      ioTree.setColumnHidden(c, false);
      header.resizeSection(c, width);
    } else {
      ioTree.setColumnHidden(c, true);
    }
  }
  const std::vector<std::string> order = SplitCommas(iSettings.ColumnOrder);
  if (!iSettings.ColumnOrder.empty())
    for (int p = 0; p < std::min<int>(count, static_cast<int>(order.size())); ++p) {
      int32_t column = -1;
      if (!TryStrToInt32(order[p], column) || column < 0 || column >= count) continue;
      // order[p] names a logical column, which is moved from wherever it now stands to display
      // position p. Going from left to right leaves the positions already filled in place, as long
      // as no column is named twice: with columns 0,1,2 and the order "2,0,1", the first move
      // yields 2,0,1 and the other two change nothing.
      header.moveSection(header.visualIndex(column), p);
    }
  if (header.isSortIndicatorShown()) {
    // The header's current sort column stands in when SortColumn is no number. A missing or empty
    // direction means descending, while a text other than "Descending" means ascending.
    int column = header.sortIndicatorSection();
    int32_t value = 0;
    if (TryStrToInt32(iSettings.SortColumn, value)) column = value;
    Qt::SortOrder order = Qt::DescendingOrder;
    if (iSettings.HasSortDirection && !iSettings.SortDirection.empty())
      order = iSettings.SortDirection == "Descending" ? Qt::DescendingOrder : Qt::AscendingOrder;
    header.setSortIndicator(column, order);
    if (ioTree.isSortingEnabled()) ioTree.sortByColumn(column, order);
  }
}

// Writes the text ApplyColumnSettings reads. Columns of 30 and 150 pixels with a hidden one
// between them give the widths "30,0,150"; widths are listed by logical column, the order by
// display position.
TColumnSettings GetColumnSettings(const QTreeView& iTree) {
  TColumnSettings settings;
  const QHeaderView& header = *iTree.header();
  for (int c = 0; c < header.count(); ++c) {
    if (c) settings.ColumnWidths += ",";
    settings.ColumnWidths += std::to_string(iTree.isColumnHidden(c) ? 0 : header.sectionSize(c));
  }
  for (int p = 0; p < header.count(); ++p) {
    if (p) settings.ColumnOrder += ",";
    settings.ColumnOrder += std::to_string(header.logicalIndex(p));
  }
  if (header.isSortIndicatorShown()) {
    settings.SortColumn = std::to_string(header.sortIndicatorSection());
    settings.SortDirection = header.sortIndicatorOrder() == Qt::DescendingOrder ? "Descending" : "Ascending";
    settings.HasSortDirection = true;
  }
  return settings;
}

void WriteColumnSettings(const TColumnSettings& iSettings, const ISXMLNodePtr& iXML) {
  iXML->SetAttribute("ColumnWidths", iSettings.ColumnWidths);
  iXML->SetAttribute("ColumnOrder", iSettings.ColumnOrder);
  if (iSettings.HasSortDirection) {
    iXML->SetAttribute("SortColumn", iSettings.SortColumn);
    iXML->SetAttribute("SortDirection", iSettings.SortDirection);
  }
}

// ---------------------------------------------------------------- tree-view browsers

TBaseVTBrowserForm::TBaseVTBrowserForm(QWidget* iOwner, IInstanceData& iInstance, const TBrowserCreateParams& iParams)
    : TBaseBrowserForm(iOwner, iInstance, iParams), fXMLColumns(ReadColumnSettings(iParams.XML)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
}

// The tree must have its columns by now, since the preset is applied once and goes by the header's
// column count. The font is remembered before DoLoadSkin can change it. That call does the first
// skinning, as DoLoadSkin returns at once while there is no tree.
void TBaseVTBrowserForm::SetTree(QTreeView* iTree, int iFillColumn) {
  fTree = iTree;
  fTreeFont = iTree->font();
  fFillColumn = iFillColumn;
  ApplyColumnSettings(*fTree, fXMLColumns);
  if (fFillColumn >= 0) fTree->viewport()->installEventFilter(this);
  DoLoadSkin();
}

void TBaseVTBrowserForm::FillColumn() {
  if (!fTree || fFillColumn < 0 || fTree->isColumnHidden(fFillColumn)) return;
  const QHeaderView& header = *fTree->header();
  int others = 0;
  for (int c = 0; c < header.count(); ++c)
    if (c != fFillColumn && !fTree->isColumnHidden(c)) others += header.sectionSize(c);
  // With a viewport 400 wide and other visible columns of 30, 64, 110 and 64, the fill column gets
  // 400 - 268 = 132. When what remains is no wider than the header's minimum section size, the
  // column keeps its width.
  const int width = fTree->viewport()->width() - others;
  if (width > header.minimumSectionSize()) fTree->header()->resizeSection(fFillColumn, width);
}

bool TBaseVTBrowserForm::eventFilter(QObject* iWatched, QEvent* iEvent) {
  // The viewport is watched rather than the tree because its width is what the columns share. The
  // event is passed on, so the tree still handles its own resize.
  if (fTree && iWatched == fTree->viewport() && iEvent->type() == QEvent::Resize) FillColumn();
  return TBaseBrowserForm::eventFilter(iWatched, iEvent);
}

void TBaseVTBrowserForm::WriteXMLAttributes(const ISXMLNodePtr& iXML) {
  if (fTree) WriteColumnSettings(GetColumnSettings(*fTree), iXML);
}

void TBaseVTBrowserForm::ExecuteBrowserCommand(TBrowserCommand iCommand) {
  if (!fTree) return;
  // The key goes to the tree's own key handling, so movement and selection follow the view's
  // rules. sendEvent is synchronous and does not take the event over, which is why a local object
  // will do.
  auto sendKey = [this](Qt::Key iKey) {
    fTree->setFocus();
    QKeyEvent press(QEvent::KeyPress, iKey, Qt::NoModifier);
    QApplication::sendEvent(fTree, &press);
  };
  switch (iCommand) {
    case bcFocus: fTree->setFocus(); break;
    case bcCursorUp: sendKey(Qt::Key_Up); break;
    case bcCursorDown: sendKey(Qt::Key_Down); break;
    case bcCursorLeft: sendKey(Qt::Key_Left); break;
    case bcCursorRight: sendKey(Qt::Key_Right); break;
    case bcToggleSelect: {
      const QModelIndex current = fTree->currentIndex();
      if (current.isValid() && fTree->selectionModel())
        fTree->selectionModel()->select(current, QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
      break;
    }
    default: break;
  }
}

void TBaseVTBrowserForm::DoLoadSkin() {
  if (!fTree) return;
  ISkinManagerPtr skin;
  try {
    skin = GetInstanceSkinManager(Instance());
  } catch (const std::exception&) {
    skin = nullptr;
  }
  if (!skin) return;  // the built-in look
  // fTreeFont, the font from before the skin, is the base each time; starting from the current
  // font would carry one skin's font keys into the next.
  ApplyTreeSkin(*fTree, LoadTreeSkin(*skin, BrowserSkinSection(Instance(), {"Browser"}), fTreeFont));
}

// ---------------------------------------------------------------- playlist browsers

std::vector<IPlaylistItemPtr> TBrowserPlaylistView::SelectedItems() const {
  std::vector<IPlaylistItemPtr> items;
  for (const QModelIndex& index : SelectedRowIndexes(*this))
    if (IPlaylistItemPtr item = ItemAt(index.row())) items.push_back(item);
  return items;
}

void TBrowserPlaylistView::startDrag(Qt::DropActions) {
  if (!PlaylistOptions().Contains(tpoDragSource)) return;
  const std::vector<IPlaylistItemPtr> items = SelectedItems();
  if (items.empty()) return;
  auto list = std::dynamic_pointer_cast<IPlaylist>(Model().Playlist()->CreateEmpty());
  if (!list) return;
  // The drag carries clones, and copying is the one action offered, so a drop does not ask for
  // rows to be taken out of the browser.
  for (const auto& item : items) list->Add(item->Clone());
  auto* drag = new QDrag(this);
  drag->setMimeData(CreatePlaylistMimeData(list));
  drag->exec(Qt::CopyAction, Qt::CopyAction);
}

TBasePlaylistBrowserForm::TBasePlaylistBrowserForm(QWidget* iOwner, IInstanceData& iInstance,
                                                   const TBrowserCreateParams& iParams)
    : TBaseVTBrowserForm(iOwner, iInstance, iParams) {}

void TBasePlaylistBrowserForm::CreatePlaylistView(const IPlaylistPtr& iPlaylist, TTextPlaylistTreeViewColumns iColumns,
                                                  QWidget* iParent) {
  fPlaylist = iPlaylist;
  QWidget* parent = iParent ? iParent : this;
  fView = new TBrowserPlaylistView(Instance(), fPlaylist, parent);
  fView->setObjectName(QString::fromStdString(GetTreeViewID()));
  fView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fView->setDragEnabled(true);
  fView->SetPlaylistOptions({tpoDragSource, tpoSorting, tpoEditItem, tpoItemColorsBackground});
  fView->UseColumns(iColumns);
  // Narrow enough for a browser pane; the title gets the most room.
  const std::pair<TTextPlaylistTreeViewColumn, int> widths[] = {
      {colNumber, 30}, {colTime, 64}, {colTitle, 150}, {colArtist, 110}, {colDuration, 64}};
  for (const auto& [column, width] : widths) fView->header()->resizeSection(column, width);
  if (parent->layout()) parent->layout()->addWidget(fView);
  // The list keeps its columns under its own identifier in "preferences";
  // a preset's column settings then go over them.
  fView->SetColumnConfigSection(GetTreeViewID());
  connect(fView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex&) { InsertSelection(ipAuto); });
  SetTree(fView, colTitle);
}

IPlaylistPtr TBasePlaylistBrowserForm::GetSelection() {
  IPlaylistPtr result = NewPlaylist();
  if (!fView) return result;
  // Clones go out, so the receiver does not get the items shown here. Before the list view exists
  // the answer is an empty playlist, which InsertSelection does not hand on.
  for (const auto& item : fView->SelectedItems())
    if (auto copy = std::dynamic_pointer_cast<IPlaylistItem>(item->Clone())) result->Add(copy);
  return result;
}

}  // namespace skarvel
