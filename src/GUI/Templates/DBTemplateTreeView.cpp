/*
 * Shows the items of one hour template as a flat table in a tree view, and lets users of manager
 * level or above change an item's folder or sub-playlist in its cell and drop new kinds from a
 * palette. SetTemplate starts observing the template, and Rebuild turns its items and their
 * metadata into rows, which CellText puts into words and the delegate draws. Edits go the other
 * way: the delegate writes straight to the item, and the template's message through the queue runs
 * Rebuild again. View, model and cell editors share the view's context of folder, sub-playlist and
 * template names, read once in the view's constructor.
 */
#include "GUI/Templates/DBTemplateTreeView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolButton>

#include <algorithm>
#include <cmath>

#include "Classes/core/Enums.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/messages/GUIMessageQueue.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Classes/objects/UpdateObject.h"
#include "DB/DBAdBlockNames.h"
#include "DB/DBAdvertisingService.h"
#include "DB/DBTemplateItems.h"
#include "GUI/DB/DBItemPickers.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/Translate.h"
#include "DB/DBPermissions.h"

namespace skarvel {

// The sign is dropped here, so callers put "-" in front themselves. The small addend keeps a value
// a hair below a whole second from losing it: 3725.9999999 gives 01:02:06, while 3725.5 gives
// 01:02:05. Hours don't wrap at a day: 90000 seconds read 25:00:00.
std::string FormatDBTemplateTime(double iSeconds) {
  const long long total = static_cast<long long>(std::floor(std::fabs(iSeconds) + 1e-6));
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", total / 3600, (total / 60) % 60, total % 60);
  return text;
}

// Callers must expect null; the delegate then draws the kind's text without its colour.
ISkinManagerPtr DBTemplateSkin(IInstanceData& iInstance) {
  try {
    return GetInstanceSkinManager(iInstance);
  } catch (const std::exception&) {
    return nullptr;  // no windows' core module: the kinds go without their colours
  }
}

// A snapshot: names or rights changed later don't show until it is read again. The order of
// SubPlaylists matters, since an item's sub-playlist number is used as a position in that list.
TDBTemplateViewContext TDBTemplateViewContext::Read(TDBAccess& iAccess, const std::string& iStation) {
  TDBTemplateViewContext result;
  result.Folders = ReadDBFolders(iAccess);
  result.SubPlaylists = iAccess.GetSubPlaylists();
  // Without an answer the names stay empty, and an include item that has a template ID then shows
  // "?".
  if (auto answer = iAccess.ProcessRequest("GET", "/templates/hour/items"))
    for (const auto& element : *answer->AsArray()) {
      auto entry = element->AsObject();
      result.HourTemplateNames.emplace_back(entry->FindString("ID", ""), entry->FindString("Name", ""));
    }
  result.AdBlockNames = DBAdBlockNames(iAccess.GetStationConfigValue(iStation, DBAdvertisingConfigName, ""));
  result.UserLevel = iAccess.GetDBPermissions()->GetUserLevel();
  return result;
}

namespace {

// The underrun's red is a warning colour of its own, the same in every skin.
QColor UnderrunColor() { return QColor(231, 76, 60); }

}  // namespace

// ------------------------------------------------------------ model

TDBTemplateModel::TDBTemplateModel(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess,
                                   const TDBTemplateViewContext* iContext, QObject* iParent)
    : QAbstractTableModel(iParent), fInstance(iInstance), fAccess(std::move(iAccess)), fContext(iContext) {
  fQueue = std::make_unique<TVCLMessageQueue>(iInstance, QtMessageLoop(), "TDBTemplateTreeView", false);
  // Any news of the template or its items moves offsets, underruns and
  // heights of every row after it: the rows follow whole.
  fQueue->SetOnMessage([this](const TMessageRec&) { Rebuild(); });
}

// The observation ends while the queue still exists, and the queue goes before the rows its
// handler would rebuild.
TDBTemplateModel::~TDBTemplateModel() {
  if (fTemplate) fQueue->EndObserve(fTemplate);
  fQueue.reset();
}

// The old template is released from observation before the pointer changes, as EndObserve needs
// the template that was observed. Emptying the rows in a reset of their own makes Rebuild start
// from nothing, so neither focus nor selection is carried over to the new template.
void TDBTemplateModel::SetTemplate(IDBTemplatePtr iTemplate) {
  if (fTemplate) fQueue->EndObserve(fTemplate);
  fTemplate = std::move(iTemplate);
  if (fTemplate) fQueue->BeginObserve(fTemplate);
  beginResetModel();
  fRows.clear();
  endResetModel();
  Rebuild();
}

// Builds the complete new list first and then compares it with the old one. An underrun gets a row
// of its own directly before its item: three items with an underrun at the second give the rows
// item 0, underrun of 1, item 1, item 2.
void TDBTemplateModel::Rebuild() {
  std::vector<TRow> rows;
  if (fTemplate)
    for (int i = 0; i < fTemplate->GetCount(); ++i) {
      TRow row{false, i, fTemplate->GetItem(i), fTemplate->GetMetadata(i)};
      if (row.Metadata && row.Metadata->GetCalculatedDuration(tidtUnderrun) > 0) {
        // The copy keeps the item's Index, so a drop on the underrun row inserts at the same place
        // as a drop on the item below it.
        TRow underrun = row;
        underrun.Underrun = true;
        rows.push_back(underrun);
      }
      rows.push_back(row);
    }
  // The shape is the sequence of items, compared by pointer, and of underrun rows. The sizes are
  // compared first, which keeps fRows[i] within range in the loop.
  bool sameShape = rows.size() == fRows.size();
  for (size_t i = 0; sameShape && i < rows.size(); ++i)
    sameShape = rows[i].Underrun == fRows[i].Underrun && rows[i].Item == fRows[i].Item;
  // With the same shape only values have changed, so dataChanged is enough and the selection
  // stays. The rows are still replaced, because they hold the metadata the cells read.
  if (sameShape) {
    fRows = std::move(rows);
    if (!fRows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, DBTemplateTreeViewColumnCount - 1));
    return;
  }
  // The rows changed: insert and remove them one by one from the old shape
  // would keep the selection, but a reset is enough for lists this short;
  // the view puts its focus back on the same item.
  beginResetModel();
  // The old rows must stay until beginResetModel has been announced, because the view looks up its
  // focused item in them at that moment.
  fRows = std::move(rows);
  endResetModel();
}

// The table has no levels: a valid parent is a row, and rows have no children.
int TDBTemplateModel::rowCount(const QModelIndex& iParent) const {
  return iParent.isValid() ? 0 : static_cast<int>(fRows.size());
}

int TDBTemplateModel::columnCount(const QModelIndex& iParent) const {
  return iParent.isValid() ? 0 : DBTemplateTreeViewColumnCount;
}

// Null for a row out of range, including the -1 of an invalid index, which callers use as their
// test for empty space. The pointer leads into fRows and is valid only until the next Rebuild.
const TDBTemplateModel::TRow* TDBTemplateModel::RowAt(int iRow) const {
  return iRow >= 0 && iRow < static_cast<int>(fRows.size()) ? &fRows[iRow] : nullptr;
}

// Skips the underrun row, which carries the same item, so that focus lands on the item itself.
// Gives -1 if the template no longer has it.
int TDBTemplateModel::RowOfItem(const IDBTemplateItemPtr& iItem) const {
  for (size_t i = 0; i < fRows.size(); ++i)
    if (!fRows[i].Underrun && fRows[i].Item == iItem) return static_cast<int>(i);
  return -1;
}

// One pixel for ten seconds, fractions cut, but no less than the default height: 3605 seconds ask
// for 360 pixels. An underrun row is scaled by the length of the underrun, not by the item's
// duration.
int TDBTemplateModel::RowHeight(int iRow) const {
  const TRow* row = RowAt(iRow);
  if (!row || !row->Metadata) return DBTemplateDefaultRowHeight;
  const double seconds = row->Metadata->GetCalculatedDuration(row->Underrun ? tidtUnderrun : tidtDuration);
  return std::max(DBTemplateDefaultRowHeight, static_cast<int>(std::trunc(seconds / 10)));
}

// The interfaces are tried in order and the first one the item supports decides the text, so
// moving a branch can change what an item with several of them shows. Kinds that match none show
// their summary.
std::string TDBTemplateModel::FolderCategoryText(const TRow& iRow) const {
  const IDBTemplateItemPtr& item = iRow.Item;
  if (auto folder = std::dynamic_pointer_cast<IBaseFolderDBTemplateItem>(item))
    return DBFolderName(fContext->Folders, folder->GetFolder());
  if (auto sub = std::dynamic_pointer_cast<ISubPlaylistDBTemplateItem>(item)) {
    const int number = sub->GetSubPlaylist();
    // The number is a position from zero: with five sub-playlists 0 to 4 have names, and 5 or -1
    // show "?".
    if (number < 0 || number >= static_cast<int>(fContext->SubPlaylists.size())) return "?";
    return fContext->SubPlaylists[number].Name;
  }
  if (auto dummy = std::dynamic_pointer_cast<IDummyDBTemplateItem>(item)) return dummy->GetItemTitle();
  if (auto specific = std::dynamic_pointer_cast<ISpecificDBTemplateItem>(item)) {
    const std::string id = specific->GetItem();
    // Cells are read again at each paint and each fitting of the columns, so a caption is
    // formatted once per ID and then taken from the cache. An empty ID gets an empty caption
    // without asking the database.
    auto cached = fIDAndTitleCache.find(id);
    if (cached != fIDAndTitleCache.end()) return cached->second;
    std::string caption = id.empty() ? std::string() : FormatDBItemIDTitle(*fAccess, id);
    fIDAndTitleCache[id] = caption;
    return caption;
  }
  if (auto music = std::dynamic_pointer_cast<IMusicDBTemplateItem>(item))
    return TranslateFmt("Block %d", {std::to_string(music->GetBlock())});
  if (auto ad = std::dynamic_pointer_cast<IAdvertisingDBTemplateItem>(item))
    return DBAdBlockName(fContext->AdBlockNames, ad->GetBlock(), true);
  if (auto include = std::dynamic_pointer_cast<IIncludeDBTemplateItem>(item)) {
    const std::string id = include->GetTemplateID();
    // No template chosen leaves the cell empty; an ID that isn't in the list shows "?", so the two
    // can be told apart.
    if (id.empty()) return {};
    for (const auto& [templateID, name] : fContext->HourTemplateNames)
      if (templateID == id) return name;
    return "?";
  }
  return item->GetSummary();
}

// Joins the type and the attribute lines with commas, skipping empty lines: the lines "A=1", ""
// and "B=2" give "A=1, B=2", with the type in front if one is set. Items that aren't random picks
// have no filter text.
std::string TDBTemplateModel::FilterText(const IDBTemplateItemPtr& iItem) const {
  auto random = std::dynamic_pointer_cast<IBaseRandomDBTemplateItem>(iItem);
  if (!random) return {};
  std::string result;
  if (random->GetItemType() != pitUnknown)
    result = TranslateFmt("Type=%s", {Translate(TEnum<TPlaylistItemType>::ToCaption(random->GetItemType()))});
  std::string attributes;
  if (IStringsPtr lines = random->GetAttributes())
    for (int i = 0; i < lines->GetCount(); ++i) {
      const std::string line = lines->GetItem(i);
      if (line.empty()) continue;
      if (!attributes.empty()) attributes += ", ";
      attributes += line;
    }
  if (!attributes.empty()) result += (result.empty() ? "" : ", ") + attributes;
  return result;
}

// The one source of the cells' text: data() shows it and FitColumns measures it, so both agree on
// the width needed. Missing metadata counts as zero offset and duration.
std::string TDBTemplateModel::CellText(int iRow, int iColumn) const {
  const TRow* row = RowAt(iRow);
  if (!row) return {};
  const double offset = row->Metadata ? row->Metadata->GetCalculatedDuration(tidtOffset) : 0;
  if (row->Underrun) {
    const double underrun = row->Metadata ? row->Metadata->GetCalculatedDuration(tidtUnderrun) : 0;
    switch (iColumn) {
      case DBTemplateColumn::colTime: {
        // The underrun is the gap that ends where the item begins. An item at 3600 with an
        // underrun of 120 starts it at 3480, shown as 00:58:00 with a duration of 00:02:00.
        const double start = offset - underrun;
        return (start < 0 ? "-" : "") + FormatDBTemplateTime(start);
      }
      case DBTemplateColumn::colDuration:
        return FormatDBTemplateTime(underrun);
      case DBTemplateColumn::colType:
        return Translate("Underrun");
      default:
        return {};
    }
  }
  switch (iColumn) {
    case DBTemplateColumn::colNumber:
      // Counts items, not rows, so an underrun row doesn't shift the numbers after it.
      return std::to_string(row->Index + 1);
    case DBTemplateColumn::colTime: {
      // A replacement title goes before everything else in this column, even before the "-" of an
      // overflowing item.
      const std::string replacement = row->Item->GetReplaceTitle();
      if (!replacement.empty()) return replacement;
      if (row->Metadata && row->Metadata->GetStatusFlags().Contains(tisfOverflow)) return "-";
      return (offset < 0 ? "-" : "") + FormatDBTemplateTime(offset);
    }
    case DBTemplateColumn::colDuration:
      return FormatDBTemplateTime(row->Metadata ? row->Metadata->GetCalculatedDuration(tidtDuration) : 0);
    case DBTemplateColumn::colType:
      if (auto object = std::dynamic_pointer_cast<IUpdateObject>(row->Item))
        return Translate(object->GetObjectClassDescription());
      return {};
    case DBTemplateColumn::colFolderCategory:
      return FolderCategoryText(*row);
    case DBTemplateColumn::colFilters:
      return FilterText(row->Item);
    default:
      return {};
  }
}

QPixmap TDBTemplateModel::TimeImage(const TRow& iRow) const {
  // An underrun shows its warning; an item its timing, unless a replacement
  // title stands in its place.
  if (!iRow.Underrun && !iRow.Item->GetReplaceTitle().empty()) return {};
  try {
    if (iRow.Underrun) return TSVGCache::Instance().GetSVG("database", "underrun", false)->Pixmap(16);
    return TSVGCache::Instance().GetSVG("timing", TEnum<TTiming>::ToKey(iRow.Item->GetTiming()), false)->Pixmap(16);
  } catch (const std::exception&) {
    return {};  // a site's icon set without it
  }
}

// The single gate for editing: flags(), createEditor and the view's currentChanged all ask it. The
// delegate's casts to the folder or sub-playlist interface rely on it letting just these two kinds
// through.
bool TDBTemplateModel::CanEditCell(int iRow, int iColumn) const {
  const TRow* row = RowAt(iRow);
  if (!row || row->Underrun || iColumn != DBTemplateColumn::colFolderCategory || fContext->UserLevel < dbulManager) return false;
  return std::dynamic_pointer_cast<IBaseFolderDBTemplateItem>(row->Item) ||
         std::dynamic_pointer_cast<ISubPlaylistDBTemplateItem>(row->Item);
}

QVariant TDBTemplateModel::data(const QModelIndex& iIndex, int iRole) const {
  const TRow* row = RowAt(iIndex.row());
  if (!row) return {};
  switch (iRole) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return QString::fromStdString(CellText(iIndex.row(), iIndex.column()));
    case Qt::DecorationRole:
      return iIndex.column() == DBTemplateColumn::colTime ? QVariant(TimeImage(*row)) : QVariant();
    case Qt::SizeHintRole:
      // Only the height carries meaning here; the widths are set by the view on its header.
      return QSize(-1, RowHeight(iIndex.row()));
    case Qt::TextAlignmentRole:
      // Everything is aligned to the top, so that the text of a tall row stays at the edge where
      // the item starts.
      return iIndex.column() == DBTemplateColumn::colNumber ? QVariant(Qt::AlignRight | Qt::AlignTop)
                                          : QVariant(Qt::AlignLeft | Qt::AlignTop);
    case Qt::BackgroundRole:
      return row->Underrun ? QVariant(UnderrunColor()) : QVariant();
    case Qt::ToolTipRole:
      return iIndex.column() == DBTemplateColumn::colFolderCategory || iIndex.column() == DBTemplateColumn::colFilters
                 ? QVariant(QString::fromStdString(CellText(iIndex.row(), iIndex.column())))
                 : QVariant();
    default:
      return {};
  }
}

QVariant TDBTemplateModel::headerData(int iSection, Qt::Orientation iOrientation, int iRole) const {
  // Indexed by section, in the order of DBTemplateColumn. The check below is against
  // DBTemplateTreeViewColumnCount, so a new column needs its caption here as well.
  static const char* const cHeaders[] = {"#", "Time", "Duration", "Type", "Folder/Item/Block", "Filter"};
  if (iOrientation != Qt::Horizontal || iRole != Qt::DisplayRole || iSection < 0 ||
      iSection >= DBTemplateTreeViewColumnCount)
    return {};
  return QString::fromStdString(Translate(cHeaders[iSection]));
}

Qt::ItemFlags TDBTemplateModel::flags(const QModelIndex& iIndex) const {
  const TRow* row = RowAt(iIndex.row());
  if (!row) return Qt::ItemIsDropEnabled;
  // Below manager the rows can be browsed, not changed.
  if (row->Underrun) return Qt::ItemIsEnabled | Qt::ItemIsDropEnabled;
  Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
  if (fContext->UserLevel >= dbulManager) result |= Qt::ItemIsEnabled;
  // Qt opens an editor only for cells with this flag, so the edit() call in currentChanged depends
  // on it too.
  if (CanEditCell(iIndex.row(), iIndex.column())) result |= Qt::ItemIsEditable;
  return result;
}

// ------------------------------------------------------------ delegate and cell editors

namespace {

// The folder of a folder item: its name and a "..." button that opens "Select Folder".
class TFolderCellEditor : public QWidget {
 public:
  TFolderCellEditor(QWidget* iParent, const std::vector<TDBFolderEntry>* iFolders)
      : QWidget(iParent), fFolders(iFolders) {
    // Without a filled background the cell's own text would show through behind the label.
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 0, 0, 0);
    layout->setSpacing(0);
    fLabel = new QLabel(this);
    layout->addWidget(fLabel, 1);
    fButton = new QToolButton(this);
    fButton->setText("...");
    fButton->setFixedWidth(21);
    layout->addWidget(fButton);
    connect(fButton, &QToolButton::clicked, this, [this] { PickFolder(); });
    setFocusProxy(fButton);
  }
  // Changes the editor alone; the item gets the folder when the delegate's setModelData runs.
  void SetFolder(const std::string& iID) {
    fFolder = iID;
    fLabel->setText(QString::fromStdString(DBFolderName(*fFolders, iID)));
  }
  const std::string& Folder() const { return fFolder; }
  void PickFolder() {
    TDBSelectFolderForm picker(this, *fFolders, fFolder);
    // Cancelling, or accepting with nothing selected, leaves the folder as it was.
    if (RunDBDialog(picker) == QDialog::Accepted && !picker.SelectedFolder().empty()) SetFolder(picker.SelectedFolder());
  }
  QToolButton* Button() const { return fButton; }

 protected:
  void mouseDoubleClickEvent(QMouseEvent*) override { PickFolder(); }

 private:
  // Borrowed from the view's context, not owned.
  const std::vector<TDBFolderEntry>* fFolders;
  std::string fFolder;
  QLabel* fLabel;
  QToolButton* fButton;
};

// Draws the rows and supplies the cell editors. Values are read from and written to the template
// items directly, not through the model's setData.
class TDBTemplateDelegate : public QStyledItemDelegate {
 public:
  TDBTemplateDelegate(TDBTemplateTreeView* iView, IInstanceData& iInstance)
      : QStyledItemDelegate(iView), fView(iView), fInstance(iInstance) {}

  void initStyleOption(QStyleOptionViewItem* ioOption, const QModelIndex& iIndex) const override {
    QStyledItemDelegate::initStyleOption(ioOption, iIndex);
    // The timing icon stands beside the start time, at the top of a tall row.
    ioOption->decorationAlignment = Qt::AlignLeft | Qt::AlignTop;
  }

  void paint(QPainter* iPainter, const QStyleOptionViewItem& iOption, const QModelIndex& iIndex) const override {
    const TDBTemplateModel::TRow* row = fView->Model()->RowAt(iIndex.row());
    if (row && row->Underrun) {
      // The grid's item style draws no background of the model's: the red
      // goes down first, the texts on it.
      iPainter->fillRect(iOption.rect, UnderrunColor());
      QStyledItemDelegate::paint(iPainter, iOption, iIndex);
      return;
    }
    if (iIndex.column() != DBTemplateColumn::colType || !row) {
      QStyledItemDelegate::paint(iPainter, iOption, iIndex);
      return;
    }
    // The kind's colour as a strip at the left, the text beside it; the
    // cell's background (a selection's too) goes under both.
    QStyleOptionViewItem background = iOption;
    // The copy is filled from the model and then loses its text, so that the style draws just the
    // cell and its selection over the full width. The text follows in a second pass, moved to the
    // right.
    initStyleOption(&background, iIndex);
    background.text.clear();
    background.features &= ~QStyleOptionViewItem::HasDisplay;
    const QWidget* widget = background.widget;
    (widget ? widget->style() : QApplication::style())
        ->drawControl(QStyle::CE_ItemViewItem, &background, iPainter, widget);
    QStyleOptionViewItem option = iOption;
    option.rect.adjust(16, 0, 0, 0);
    QStyledItemDelegate::paint(iPainter, option, iIndex);
    auto object = std::dynamic_pointer_cast<IUpdateObject>(row->Item);
    const std::string colorText = object ? object->GetObjectClassColor() : std::string();
    ISkinManagerPtr skin = DBTemplateSkin(fInstance);
    // The text has already been drawn 16 pixels in, so a kind without a colour leaves the strip's
    // place empty and the captions still line up.
    if (colorText.empty() || !skin) return;
    const TColor color = skin->GetEffectiveColorFromString(colorText, clNone);
    if (color == clNone) return;
    // Covers pixels 1 to 12 of the cell, which leaves three free before the text area at 16. It is
    // drawn last so that neither pass paints over it, and FitColumns adds the same 16 to the
    // width.
    iPainter->fillRect(QRect(iOption.rect.left() + 1, iOption.rect.top() + 1, 12, iOption.rect.height() - 2),
                       ColorToQColor(color));
  }

  QWidget* createEditor(QWidget* iParent, const QStyleOptionViewItem&, const QModelIndex& iIndex) const override {
    const TDBTemplateModel::TRow* row = fView->Model()->RowAt(iIndex.row());
    if (!row || !fView->Model()->CanEditCell(iIndex.row(), iIndex.column())) return nullptr;
    if (std::dynamic_pointer_cast<ISubPlaylistDBTemplateItem>(row->Item)) {
      auto* combo = new QComboBox(iParent);
      combo->setMaxVisibleItems(24);
      combo->view()->setMinimumWidth(300);  // the names are wider than the cell
      // Added in the context's order without gaps, so that the combo's index is the sub-playlist
      // number; setModelData writes that index to the item.
      for (const auto& sub : fView->Context().SubPlaylists) combo->addItem(QString::fromStdString(sub.Name));
      return combo;
    }
    return new TFolderCellEditor(iParent, &fView->Context().Folders);
  }

  void setEditorData(QWidget* iEditor, const QModelIndex& iIndex) const override {
    const TDBTemplateModel::TRow* row = fView->Model()->RowAt(iIndex.row());
    if (!row) return;
    if (auto* combo = dynamic_cast<QComboBox*>(iEditor)) {
      // The cast needs no check, as createEditor makes a combo only for a sub-playlist item. With
      // five entries the number 3 selects entry 3, -2 selects entry 0 and 7 selects nothing.
      const int number = std::dynamic_pointer_cast<ISubPlaylistDBTemplateItem>(row->Item)->GetSubPlaylist();
      // A number before the first entry selects the first, one beyond the last none.
      combo->setCurrentIndex(number < 0 ? (combo->count() > 0 ? 0 : -1) : number < combo->count() ? number : -1);
    } else if (auto* folder = dynamic_cast<TFolderCellEditor*>(iEditor)) {
      folder->SetFolder(std::dynamic_pointer_cast<IBaseFolderDBTemplateItem>(row->Item)->GetFolder());
    }
  }

  void setModelData(QWidget* iEditor, QAbstractItemModel*, const QModelIndex& iIndex) const override {
    const TDBTemplateModel::TRow* row = fView->Model()->RowAt(iIndex.row());
    if (!row) return;
    const IDBTemplateItemPtr item = row->Item;  // the row goes when the template answers
    if (auto* combo = dynamic_cast<QComboBox*>(iEditor))
      std::dynamic_pointer_cast<ISubPlaylistDBTemplateItem>(item)->SetSubPlaylist(combo->currentIndex());
    else if (auto* folder = dynamic_cast<TFolderCellEditor*>(iEditor))
      std::dynamic_pointer_cast<IBaseFolderDBTemplateItem>(item)->SetFolder(folder->Folder());
  }

  void updateEditorGeometry(QWidget* iEditor, const QStyleOptionViewItem& iOption, const QModelIndex&) const override {
    QRect rect = iOption.rect;
    // Keeps the editor at the top of a tall row rather than stretching it: with a size hint of 24
    // a row of 60 gets an editor of 24, and a row of 18 one of 18.
    rect.setHeight(std::min(rect.height(), std::max(21, iEditor->sizeHint().height())));
    iEditor->setGeometry(rect);
  }

 private:
  TDBTemplateTreeView* fView;
  IInstanceData& fInstance;
};

}  // namespace

// ------------------------------------------------------------ view

TDBTemplateTreeView::TDBTemplateTreeView(QWidget* iParent, const std::string& iStation,
                                         std::shared_ptr<TDBAccess> iDatabase, IInstanceData& iInstance)
    : QTreeView(iParent),
      fInstance(iInstance),
      fStation(iStation),
      fAccess(std::move(iDatabase)),
      fContext(TDBTemplateViewContext::Read(*fAccess, iStation)) {
  // The model keeps a pointer to fContext, so the context has to stay in place as long as the
  // model is used.
  fModel = std::make_unique<TDBTemplateModel>(iInstance, fAccess, &fContext);
  setModel(fModel.get());
  setItemDelegate(new TDBTemplateDelegate(this, iInstance));
  setRootIsDecorated(false);
  setUniformRowHeights(false);
  setAllColumnsShowFocus(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  setAcceptDrops(true);
  setDropIndicatorShown(true);
  // Rows can't be dragged; the view only receives, and its drag handlers take the palette's format
  // alone.
  setDragDropMode(QAbstractItemView::DropOnly);
  header()->setSortIndicatorShown(false);
  header()->setStretchLastSection(false);
  header()->resizeSection(DBTemplateColumn::colNumber, 30);
  // The time column holds the timing icon and a negative time, whole.
  header()->resizeSection(DBTemplateColumn::colTime,
                          std::max(80, fontMetrics().horizontalAdvance(QStringLiteral("-00:00:00")) + 16 + 24));
  header()->resizeSection(DBTemplateColumn::colDuration, 80);
  header()->resizeSection(DBTemplateColumn::colType, DBTemplateTypeColumnWidth);
  // Takes the width the other columns leave, which is why FitColumns can resize its two columns
  // without regard to this one.
  header()->setSectionResizeMode(DBTemplateColumn::colFolderCategory, QHeaderView::Stretch);
  header()->resizeSection(DBTemplateColumn::colFilters, DBTemplateTypeColumnWidth);
  // The cell lines; a style sheet that styles the items draws their
  // selection itself, so the selected row names its colours too (without
  // them it is drawn in the plain background with the highlight's text:
  // a blank row).
  setStyleSheet(
      "QTreeView::item { border-right: 1px solid palette(mid); border-bottom: 1px solid palette(mid); }"
      "QTreeView::item:selected { background: palette(highlight); color: palette(highlighted-text); }");
  // The focused item is remembered by pointer, since row numbers mean nothing after a reset. These
  // connections must come after setModel: the view then handles modelReset first, clearing its
  // current index, and the focus set here is not lost again.
  connect(fModel.get(), &QAbstractItemModel::modelAboutToBeReset, this, [this] { fKeep = FocusedItem(); });
  connect(fModel.get(), &QAbstractItemModel::modelReset, this, [this] {
    if (fKeep) FocusItem(fKeep);
    fKeep = nullptr;
    FitColumns();
  });
  connect(fModel.get(), &QAbstractItemModel::dataChanged, this, [this] { FitColumns(); });
  FitColumns();
}

void TDBTemplateTreeView::FitColumns() {
  // The kind and the filter are read whole: their columns grow to their
  // caption and their longest text (the kind's beside its colour strip), up
  // to a limit; the folder column gives them the room.
  const QFontMetrics metrics = fontMetrics();
  const int charWidth = metrics.averageCharWidth();
  // Frame margins on both sides and one character of air: a style margin of 2 and a character of 7
  // pixels give 2 * 3 + 7 = 13.
  const int margin = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1) + charWidth;
  const int widest = std::max(DBTemplateTypeColumnWidth, charWidth * 48);
  for (const int column : {static_cast<int>(DBTemplateColumn::colType), static_cast<int>(DBTemplateColumn::colFilters)}) {
    const int strip = column == DBTemplateColumn::colType ? 16 : 0;
    int width = header()->sectionSizeHint(column);
    for (int row = 0; row < fModel->rowCount(); ++row)
      width = std::max(width, metrics.horizontalAdvance(QString::fromStdString(fModel->CellText(row, column))) +
                                  strip + margin);
    // The limit is 48 average characters, or the default width if that is more; with 7 pixel
    // characters 48 make 336. Short texts never bring the column below the default.
    header()->resizeSection(column, std::max(DBTemplateTypeColumnWidth, std::min(width, widest)));
  }
}

TDBTemplateTreeView::~TDBTemplateTreeView() = default;

void TDBTemplateTreeView::SetTemplate(IDBTemplatePtr iTemplate) { fModel->SetTemplate(std::move(iTemplate)); }

// An underrun row answers with the item it precedes, unlike FocusedItem and SelectedItems, which
// pass over it.
IDBTemplateItemPtr TDBTemplateTreeView::GetItemOfRow(int iRow) const {
  const TDBTemplateModel::TRow* row = fModel->RowAt(iRow);
  return row ? row->Item : nullptr;
}

IDBTemplateItemPtr TDBTemplateTreeView::FocusedItem() const {
  const TDBTemplateModel::TRow* row = fModel->RowAt(currentIndex().row());
  return row && !row->Underrun ? row->Item : nullptr;
}

// The items come in template order, whatever order they were selected in.
std::vector<IDBTemplateItemPtr> TDBTemplateTreeView::SelectedItems() const {
  std::vector<IDBTemplateItemPtr> result;
  if (!selectionModel()) return result;
  for (int row = 0; row < fModel->rowCount(); ++row) {
    const TDBTemplateModel::TRow* entry = fModel->RowAt(row);
    if (!entry->Underrun && selectionModel()->isRowSelected(row, {})) result.push_back(entry->Item);
  }
  return result;
}

// A row gives its item's index, so the new item goes before it, whichever half of the row is hit.
// Empty space gives the count, which appends: with five items that is 5. -1 means there is no
// template.
int TDBTemplateTreeView::InsertionIndexAt(const QPoint& iPosition) const {
  const IDBTemplatePtr& list = fModel->Template();
  if (!list) return -1;
  const QModelIndex at = indexAt(iPosition);
  const TDBTemplateModel::TRow* row = fModel->RowAt(at.row());
  return row ? row->Index : list->GetCount();
}

void TDBTemplateTreeView::FocusItem(const IDBTemplateItemPtr& iItem) {
  const int row = fModel->RowOfItem(iItem);
  if (row < 0) return;
  // The number column is never editable, so making it current doesn't cause currentChanged to open
  // an editor.
  const QModelIndex index = fModel->index(row, DBTemplateColumn::colNumber);
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(index);
}

QWidget* TDBTemplateTreeView::CellEditor() const {
  if (state() != EditingState) return nullptr;
  return indexWidget(currentIndex());
}

void TDBTemplateTreeView::EndEditNode() {
  // Taking the focus away is not enough: a panel editor's focus is on its
  // button, and the editor never hears of it.
  if (QWidget* editor = CellEditor()) {
    // Committing has to come first, as closing gives the editor up together with what was entered.
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
}

// The kind travels as its index in decimal text, 7 as "7", which dropEvent reads back. The object
// has no parent, so the caller must pass it on or delete it.
QMimeData* TDBTemplateTreeView::PaletteMimeData(int iClassIndex) {
  auto* data = new QMimeData;
  data->setData(PaletteMimeType(), QByteArray::number(iClassIndex));
  return data;
}

void TDBTemplateTreeView::dragEnterEvent(QDragEnterEvent* iEvent) {
  if (iEvent->mimeData()->hasFormat(PaletteMimeType()) && fContext.UserLevel >= dbulManager)
    iEvent->acceptProposedAction();
  else
    iEvent->ignore();
}

void TDBTemplateTreeView::dragMoveEvent(QDragMoveEvent* iEvent) {
  if (iEvent->mimeData()->hasFormat(PaletteMimeType()) && fContext.UserLevel >= dbulManager)
    iEvent->acceptProposedAction();
  else
    iEvent->ignore();
}

void TDBTemplateTreeView::dropEvent(QDropEvent* iEvent) {
  if (!iEvent->mimeData()->hasFormat(PaletteMimeType()) || !fOnPaletteDrop) return iEvent->ignore();
  const int classIndex = iEvent->mimeData()->data(PaletteMimeType()).toInt();
  const int insertIndex = InsertionIndexAt(iEvent->position().toPoint());
  // Without a template there is nowhere to insert, so the drop is refused before the handler hears
  // of it.
  if (insertIndex < 0) return iEvent->ignore();
  iEvent->acceptProposedAction();
  // The view inserts nothing itself; the new row appears when the template reports the change.
  fOnPaletteDrop(classIndex, insertIndex);
}

void TDBTemplateTreeView::currentChanged(const QModelIndex& iCurrent, const QModelIndex& iPrevious) {
  QTreeView::currentChanged(iCurrent, iPrevious);
  // The folder or sub-playlist of an item is edited as soon as its cell has
  // the focus, without a second click.
  if (iCurrent.isValid() && fModel->CanEditCell(iCurrent.row(), iCurrent.column()) && state() != EditingState) {
    // The edit is queued so that Qt first finishes changing the current cell. By then the rows may
    // have been reset or the focus moved on, so the persistent index is checked for being valid
    // and still current.
    const QPersistentModelIndex target(iCurrent);
    QMetaObject::invokeMethod(
        this, [this, target] { if (target.isValid() && currentIndex() == target) edit(target); }, Qt::QueuedConnection);
  }
}

}  // namespace skarvel
