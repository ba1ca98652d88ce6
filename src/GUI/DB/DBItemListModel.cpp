/*
 * Presents database items as a Qt table whose rows are read page by page in the background.
 * Filter, sorting and station changes reset the model and hand new parameters to fPages; its news
 * return as queued calls to Changed on the GUI thread. A text filter puts a second stage behind
 * this: once the selection is ready, StartScan passes its keys to fScan, and FilterChanged adds
 * the matches as they are found. ShownRow, KeyAt and RowOfKey pick the stage that is on view.
 * fShownCount is the row count the views know, so it changes just inside a model reset or row
 * insertion.
 */
#include "GUI/DB/DBItemListModel.h"

#include <QBrush>

#include <mutex>

#include "Classes/core/Enums.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/core/TimeValues.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "DB/DBAccess.h"
#include "DB/DBItemFilterScan.h"
#include "DB/DBItemTextFilter.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {

namespace {

// Indexed by column number, so the order must follow the column constants. The texts are
// untranslated here; ColumnCaption translates them when asked.
const char* const ItemListCaptions[TDBItemListModel::colCount] = {
    "ID",      "Ext. ID",        "Title",          "Artist",      "Type",    "Duration", "Filename",     "Folders",
    "Created", "Updated",        "Last Scheduled", "Next Scheduled", "Last Played", "Comment", "Ending", "Amplification"};

}  // namespace

// The station the worker reads for; the GUI thread changes it.
struct TDBItemListModel::TStation {
  std::mutex Lock;
  std::string ID;
  // Returns a copy made under the lock, so the caller can go on using it while the GUI thread sets
  // another station.
  std::string Get() {
    std::lock_guard lock(Lock);
    return ID;
  }
};

namespace {

// Builds the function that reads a page. It shares ownership of the access and the station, so
// both stay alive as long as a copy of the function does.
TDBItemPages::TRequest AccessRequest(std::shared_ptr<TDBAccess> iAccess,
                                     std::shared_ptr<TDBItemListModel::TStation> iStation) {
  return [access = std::move(iAccess), station = std::move(iStation)](const std::vector<std::string>& iLines) {
    auto parameters = TStringsAdapter::Create();
    for (const auto& line : iLines) parameters->Add(line);
    // The station is asked for on each call, so a change reaches the next request without building
    // new pages.
    auto answer = access->ProcessRequestForStation("GET", "/items", station->Get(), parameters);
    // The file name as this computer reaches it, worked out once per row.
    if (auto rows = std::dynamic_pointer_cast<IPersistentArray>(answer))
      for (int i = 0; i < rows->GetCount(); ++i)
        if (auto row = std::dynamic_pointer_cast<IPersistentObject>(rows->GetItem(i)))
          if (std::string file = row->FindString("Filename", ""); !file.empty())
            row->SetString("CacheFilename", access->AdjustSingleFilenameForward(file));
    return answer;
  };
}

// Gives an empty cell for a date that is missing, unreadable or zero.
QString DateCell(const IPersistentObjectPtr& iRow, const char* iName) {
  TDateTime value = 0;
  if (!TryISO8601ToDateTime(iRow->FindString(iName, ""), value) || value == 0) return {};
  return QString::fromStdString(FormatDateTimeText("yyyy-mm-dd hh:nn", value));
}

}  // namespace

TDBItemListModel::TDBItemListModel(std::shared_ptr<TDBAccess> iAccess, const std::string& iStation,
                                   TDBItemPages::TOptions iOptions, QObject* iParent)
    : QAbstractTableModel(iParent), fStation(std::make_shared<TStation>()) {
  // No lock is needed yet: the pages that read the station are created by the Start call below.
  fStation->ID = iStation;
  Start(AccessRequest(std::move(iAccess), fStation), iOptions);
}

// Takes a ready-made request instead of a database access. There is no station then, and
// SetStation does nothing.
TDBItemListModel::TDBItemListModel(TDBItemPages::TRequest iRequest, TDBItemPages::TOptions iOptions,
                                   QObject* iParent)
    : QAbstractTableModel(iParent) {
  Start(std::move(iRequest), iOptions);
}

void TDBItemListModel::Start(TDBItemPages::TRequest iRequest, TDBItemPages::TOptions iOptions) {
  // A new selection shows its top.
  iOptions.ReadFirstPage = true;
  // Kept because the pages take the original by move and the text filter's scan later needs the
  // same request.
  fRequest = iRequest;
  // The worker's news reach the model on the GUI thread; none arrives once it is gone.
  fPages = std::make_unique<TDBItemPages>(
      std::move(iRequest), iOptions,
      [this] { QMetaObject::invokeMethod(this, [this] { Changed(); }, Qt::QueuedConnection); }, "DBItemList");
  // Begins in the state that SetNone produces, so the list stays empty until a filter is set.
  fPages->SetFilter({}, true);
}

// The pages go first, while the rest of the object still exists, because their notification posts
// its call through this model.
TDBItemListModel::~TDBItemListModel() { fPages.reset(); }

// Replaces the selection but keeps the sorting and the text filter; Apply adds the order again and
// marks the scan as due.
void TDBItemListModel::SetFilter(const std::vector<std::string>& iFilter) {
  fFilter = iFilter;
  fNone = false;
  Apply();
}

void TDBItemListModel::SetStation(const std::string& iStation) {
  if (!fStation) return;
  {
    // The lock ends before Reload, so a request that asks for the station is not held up by the
    // model reset. An unchanged station returns early and keeps the loaded rows.
    std::lock_guard lock(fStation->Lock);
    if (fStation->ID == iStation) return;
    fStation->ID = iStation;
  }
  Reload();
}

void TDBItemListModel::SetNone() {
  fFilter.clear();
  fNone = true;
  Apply();
}

void TDBItemListModel::Apply() {
  // The order is sent as extra request lines, so the sorting is not done on the rows held here.
  // Artist descending adds "order=artist" and "desc"; title descending adds "desc" alone, because
  // sort stores an empty key for it.
  std::vector<std::string> lines = fFilter;
  if (!fSortKey.empty()) lines.push_back("order=" + fSortKey);
  if (fDescending) lines.push_back("desc");
  beginResetModel();
  // The old rows disappear at once. The new count arrives later through Changed, so views never
  // ask for rows by the old numbering.
  fShownCount = 0;
  ForgetScan();
  fPages->SetFilter(lines, fNone);
  endResetModel();
}

// Maps a column to the request's name for its order, or to an empty text if it cannot be sorted,
// as with the folders. After the fixed columns come markers, attributes and levels; subtracting a
// group's first column gives the ordinal or list index. With three attributes, for example, the
// first level column lies three places after the first attribute column.
std::string TDBItemListModel::SortKey(int iColumn) const {
  if (iColumn >= colFirstMarker && iColumn < FirstAttributeColumn())
    return "cue:" + TEnum<TCuePositionType>::ToKey(TEnum<TCuePositionType>::FromOrd(iColumn - colFirstMarker));
  if (iColumn >= FirstAttributeColumn() && iColumn < FirstLevelColumn())
    return "attribute:" + fAttributes[static_cast<size_t>(iColumn - FirstAttributeColumn())].Name;
  if (iColumn >= FirstLevelColumn() && iColumn < ColumnCount())
    return LowerCaseASCII(TEnum<TLevelType>::ToKey(TEnum<TLevelType>::FromOrd(iColumn - FirstLevelColumn())));
  switch (iColumn) {
    case colID: return "id";
    case colExternalID: return "externalid";
    case colTitle: return "title";
    case colArtist: return "artist";
    case colType: return "type";
    case colDuration: return "duration";
    case colFilename: return "filename";
    case colCreated: return "created";
    case colUpdated: return "updated";
    case colComment: return "comment";
    case colEnding: return "endtype";
    case colAmplification: return "amplification";
    default: return {};
  }
}

void TDBItemListModel::sort(int iColumn, Qt::SortOrder iOrder) {
  std::string key = SortKey(iColumn);
  // Worked out before the title key is cleared below, because an empty key otherwise means an
  // unsortable column. That keeps title descending possible, while an unsortable column returns to
  // the list's own ascending order.
  const bool descending = !key.empty() && iOrder == Qt::DescendingOrder;
  if (key == "title") key.clear();  // the list's own order
  if (key == fSortKey && descending == fDescending) return;
  fSortKey = key;
  fDescending = descending;
  Apply();
}

// Reads the same selection again. The filter lines are unchanged, so the pages need no new ones,
// but the rows and any scan results are dropped.
void TDBItemListModel::Reload() {
  beginResetModel();
  fShownCount = 0;
  ForgetScan();
  fPages->Reload();
  endResetModel();
}

// Handles news from the pages. A new count resets the model, and an unchanged one repaints, since
// rows shown as "..." may have their text by now. An empty selection changes no row, yet
// SelectionLoaded still reports that it is ready.
void TDBItemListModel::Changed() {
  if (fTextFilter) {
    SelectionChangedWhileFiltering();
    return;
  }
  const int count = fPages->Count();
  const std::string error = fPages->Error();
  if (!error.empty()) {
    // Repainting would only ask for the failed page again at once.
    if (error != fShownError) emit ReadFailed(QString::fromStdString(error));
    fShownError = error;
    if (count == fShownCount) return;
  }
  // Stores the empty text after a success, so the same error is reported again if it returns
  // later.
  fShownError = error;
  if (count != fShownCount) {
    beginResetModel();
    fShownCount = count;
    endResetModel();
    emit SelectionLoaded();
  } else if (fPages->Ready() && fShownCount > 0) {
    emit dataChanged(index(0, 0), index(fShownCount - 1, ColumnCount() - 1), {Qt::DisplayRole});
  } else if (fPages->Ready()) {
    emit SelectionLoaded();
  }
}

// A table has no child rows, so a valid parent has to answer 0.
int TDBItemListModel::rowCount(const QModelIndex& iParent) const { return iParent.isValid() ? 0 : fShownCount; }

int TDBItemListModel::columnCount(const QModelIndex& iParent) const { return iParent.isValid() ? 0 : ColumnCount(); }

void TDBItemListModel::SetAttributeColumns(std::vector<TAttributeColumn> iColumns) {
  // Needs a full reset because the attribute columns lie before the level columns and move them.
  beginResetModel();
  fAttributes = std::move(iColumns);
  endResetModel();
}

QString TDBItemListModel::ColumnCaption(int iColumn) const {
  if (iColumn < 0 || iColumn >= ColumnCount()) return {};
  if (iColumn < colCount) return QString::fromStdString(Translate(ItemListCaptions[iColumn]));
  if (iColumn < FirstAttributeColumn())
    return QString::fromStdString(TEnum<TCuePositionType>::ToCaption(TEnum<TCuePositionType>::FromOrd(iColumn - colFirstMarker)));
  if (iColumn < FirstLevelColumn()) return QString::fromStdString(fAttributes[static_cast<size_t>(iColumn - FirstAttributeColumn())].Name);
  return QString::fromStdString(TEnum<TLevelType>::ToCaption(TEnum<TLevelType>::FromOrd(iColumn - FirstLevelColumn())));
}

// Turns one field of a row into display text; missing values give an empty cell. The column groups
// are tested in the same way as in SortKey and ColumnCaption, so a new group has to be added to
// all three.
QString TDBItemListModel::CellText(const IPersistentObjectPtr& iRow, int iColumn) const {
  if (!iRow) return {};
  if (iColumn >= colFirstMarker && iColumn < FirstAttributeColumn()) {
    // A position of 0 is none.
    const double position = iRow->FindObjectOrEmpty("Markers")->FindNumber(
        TEnum<TCuePositionType>::ToKey(TEnum<TCuePositionType>::FromOrd(iColumn - colFirstMarker)), 0);
    return position != 0 ? QString::fromStdString(FormatTimeValue("hh:n!n:ss", true, position)) : QString();
  }
  if (iColumn >= FirstAttributeColumn() && iColumn < FirstLevelColumn()) {
    const TAttributeColumn& attribute = fAttributes[static_cast<size_t>(iColumn - FirstAttributeColumn())];
    const std::string value = iRow->FindObjectOrEmpty("Attributes")->FindString(attribute.Name, "");
    if (value.empty()) return {};
    return QString::fromStdString(FormatAttributeValue(attribute.Kind, value));
  }
  if (iColumn >= FirstLevelColumn() && iColumn < ColumnCount()) {
    // -1000 stands for a level never measured.
    const double level = iRow->FindObjectOrEmpty("Levels")->FindNumber(
        TEnum<TLevelType>::ToKey(TEnum<TLevelType>::FromOrd(iColumn - FirstLevelColumn())), -1000);
    return level != -1000 ? QString::asprintf("%.1f", level) : QString();
  }
  switch (iColumn) {
    case colID:
      return QString::fromStdString(iRow->FindString("DatabaseID", ""));
    case colExternalID:
      return QString::fromStdString(iRow->FindString("ExternalID", ""));
    case colTitle:
      return QString::fromStdString(iRow->FindString("Title", ""));
    case colArtist:
      return QString::fromStdString(iRow->FindString("Artist", ""));
    // An unknown or missing type key becomes pitUnknown and shows that type's caption.
    case colType:
      return QString::fromStdString(TEnum<TPlaylistItemType>::ToCaption(
          TEnum<TPlaylistItemType>::FromKey(iRow->FindString("Type", ""), pitUnknown)));
    case colDuration:
      return QString::fromStdString(TDBItemTextFilter::DurationText(iRow));
    case colFilename: {
      // AccessRequest adds this field to the rows it reads. Rows without it, such as those from a
      // ready-made request that does not set it, show the name as the database holds it.
      std::string name = iRow->FindString("CacheFilename", "");
      if (name.empty()) name = iRow->FindString("Filename", "");
      return QString::fromStdString(name);
    }
    case colFolders: {
      std::string names;
      IPersistentArrayPtr folders;
      // Names are joined with a comma, so folders "Jingles" and "News" read "Jingles, News".
      if (iRow->FindArray("Folders", folders))
        for (int i = 0; i < folders->GetCount(); ++i)
          if (auto folder = std::dynamic_pointer_cast<IPersistentObject>(folders->GetItem(i)))
            names += (names.empty() ? "" : ", ") + folder->FindString("Name", "");
      return QString::fromStdString(names);
    }
    case colCreated:
      return DateCell(iRow, "Created");
    case colUpdated:
      return DateCell(iRow, "Updated");
    case colLastScheduled:
      return DateCell(iRow, "LastUse");
    case colNextScheduled:
      return DateCell(iRow, "NextUse");
    case colLastPlayed:
      return DateCell(iRow, "LastPlayed");
    case colComment:
      // Each carriage return and line feed pair becomes one space, to suit a single table line.
      return QString::fromStdString(ReplaceAll(iRow->FindString("Comment", ""), "\r\n", " "));
    case colEnding:
      return QString::fromStdString(iRow->FindString("EndType", ""));
    case colAmplification: {
      double value = iRow->FindNumber("Amplification", 0);
      return value != 0 ? QString::asprintf("%.2f", value) : QString();
    }
    default:
      return {};
  }
}

void TDBItemListModel::SetItemColors(TItemColors iMode, int iLeftmostColumn) {
  fItemColors = iMode;
  fLeftmostColumn = iLeftmostColumn;
  // Repaints just the background. The check is needed because an empty list has no last row to
  // build an index from.
  if (fShownCount > 0) emit dataChanged(index(0, 0), index(fShownCount - 1, ColumnCount() - 1), {Qt::BackgroundRole});
}

void TDBItemListModel::SetItemTypeColors(const TItemTypeColors& iColors) {
  fItemTypeColors = iColors;
  if (fShownCount > 0) emit dataChanged(index(0, 0), index(fShownCount - 1, ColumnCount() - 1), {Qt::BackgroundRole});
}

// The item's own colour wins over the colour of its type; clNone means the cell keeps the view's
// normal background.
TColor TDBItemListModel::RowColor(const IPersistentObjectPtr& iRow) const {
  if (!iRow) return clNone;
  if (const std::string own = iRow->FindString("Color", ""); !own.empty()) return StrToColorDef(own, 0xFFFFFF);  // white when unreadable
  const int type = static_cast<int>(TEnum<TPlaylistItemType>::FromKey(iRow->FindString("Type", ""), pitUnknown));
  // The bounds check keeps a type beyond the colour table from reading past its end.
  return type >= 0 && type < PLAYLIST_ITEM_TYPE_COLOR_COUNT ? fItemTypeColors[static_cast<size_t>(type)] : clNone;
}

QVariant TDBItemListModel::data(const QModelIndex& iIndex, int iRole) const {
  if (!iIndex.isValid() || iIndex.row() >= fShownCount) return {};
  if (iRole == Qt::BackgroundRole) {
    if (fItemColors == icOff || (fItemColors == icFirstColumn && iIndex.column() != fLeftmostColumn)) return {};
    const TColor color = RowColor(ShownRow(iIndex.row()));
    if (color == clNone) return {};
    return QBrush(ColorToQColor(color));
  }
  // Duration, marker and level columns are right-aligned so that their digits line up.
  const bool numeric = iIndex.column() == colDuration ||
                       (iIndex.column() >= colFirstMarker && iIndex.column() < FirstAttributeColumn()) ||
                       iIndex.column() >= FirstLevelColumn();
  // Answered before the row is fetched, so asking for the alignment does not touch the pages.
  if (iRole == Qt::TextAlignmentRole && numeric)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  if (iRole != Qt::DisplayRole && iRole != Qt::ToolTipRole) return {};
  IPersistentObjectPtr row = ShownRow(iIndex.row());
  // The row is not loaded yet. The title column alone shows a placeholder, and the cell is filled
  // by the repaint that follows the page's arrival.
  if (!row) return iIndex.column() == colTitle ? QVariant(QStringLiteral("...")) : QVariant();
  return CellText(row, iIndex.column());
}

Qt::ItemFlags TDBItemListModel::flags(const QModelIndex& iIndex) const {
  const Qt::ItemFlags flags = QAbstractTableModel::flags(iIndex);
  return iIndex.isValid() ? flags | Qt::ItemIsDragEnabled : flags;
}

// Row headers get no text, where Qt's default would number them.
QVariant TDBItemListModel::headerData(int iSection, Qt::Orientation iOrientation, int iRole) const {
  if (iOrientation != Qt::Horizontal || iRole != Qt::DisplayRole) return {};
  return ColumnCaption(iSection);
}

// The text filter's part.

IPersistentObjectPtr TDBItemListModel::ShownRow(int iRow) const {
  // A set text filter implies that fScan exists, because SetTextFilter creates the scan before it
  // stores the filter. The other methods that choose between the two sources rely on this as well.
  return fTextFilter ? fScan->Row(iRow) : fPages->Row(iRow);
}

int TDBItemListModel::KeyAt(int iRow) const { return fTextFilter ? fScan->KeyAt(iRow) : fPages->KeyAt(iRow); }

int TDBItemListModel::RowOfKey(int iKey) const {
  return fTextFilter ? fScan->RowOfKey(iKey) : fPages->RowOfKey(iKey);
}

// The pages can be finished before their queued notification has run here. Comparing the counts
// makes sure the views have been told too; with a text filter the scan must also have started,
// ended and been shown.
bool TDBItemListModel::Ready() const {
  if (!fTextFilter) return fPages->Ready() && fShownCount == fPages->Count();
  return fPages->Ready() && !fScanWanted && fScan->Done() && fShownCount == fScan->Count();
}

std::string TDBItemListModel::Error() const {
  std::string error = fPages->Error();
  // The selection's failure comes first, since the scan cannot start without it.
  if (error.empty() && fTextFilter) error = fScan->Error();
  return error;
}

// While a scan is still due, the progress is 0 rather than that of an earlier scan.
int TDBItemListModel::FilterScanned() const { return fTextFilter && !fScanWanted ? fScan->Scanned() : 0; }

int TDBItemListModel::FilterTotal() const {
  if (!fTextFilter) return 0;
  // Until the scan starts, the selection's size stands in as the total, or 0 while that is not
  // known either.
  return fScanWanted ? (fPages->Ready() ? fPages->Count() : 0) : fScan->Total();
}

void TDBItemListModel::SetTextFilter(const std::string& iText, TDatabaseSearchFields iFields) {
  std::vector<TDBItemTextFilter::TAttribute> attributes;
  // The filter gets its own list of the attributes and their kinds as they are now.
  for (const auto& column : fAttributes) attributes.push_back({column.Name, column.Kind});
  auto filter = std::make_shared<const TDBItemTextFilter>(iText, iFields, std::move(attributes));
  if (filter->Empty()) {
    if (!fTextFilter) return;
    // Back to the selection as the pages hold it: nothing is read again but the pages in view.
    beginResetModel();
    fTextFilter.reset();
    fScanWanted = false;
    fScan->Clear();
    // The pages kept their selection during the filtering, so the count can be taken straight from
    // them. SelectionLoaded is sent here because no news from the pages need follow.
    fShownCount = fPages->Ready() ? fPages->Count() : 0;
    endResetModel();
    if (fPages->Ready()) emit SelectionLoaded();
    return;
  }
  // The same filter again (Enter after typing) keeps what was found.
  if (fTextFilter && filter->Narrows(*fTextFilter) && fTextFilter->Narrows(*filter)) return;
  // Created with the first text filter and reused afterwards, with the same page size and page
  // limit as the selection.
  if (!fScan) {
    TDBItemFilterScan::TOptions options;
    options.PageSize = fPages->Options().PageSize;
    options.MaxPages = fPages->Options().MaxPages;
    fScan = std::make_unique<TDBItemFilterScan>(
        fRequest, options,
        [this] { QMetaObject::invokeMethod(this, [this] { FilterChanged(); }, Qt::QueuedConnection); },
        "DBItemFilter");
  }
  beginResetModel();
  fTextFilter = std::move(filter);
  fShownCount = 0;
  fScanWanted = true;
  endResetModel();
  // Comes after the reset has ended, because starting can insert rows at once through
  // FilterChanged. If the selection is not ready yet, nothing starts here and the next news from
  // the pages tries again.
  StartScan();
}

// Called when the selection changes under a text filter: the filter stays, the old matches go, and
// a new scan is due once the pages are ready.
void TDBItemListModel::ForgetScan() {
  fScanWanted = fTextFilter != nullptr;
  if (fScan) fScan->Clear();
}

void TDBItemListModel::StartScan() {
  // Both SetTextFilter and the pages' news call this, in either order; whichever comes when the
  // last condition is met starts the scan.
  if (!fTextFilter || !fScanWanted || !fPages->Ready()) return;
  const int count = fPages->Count();
  std::vector<int> keys(static_cast<size_t>(count));
  // The keys are passed in list order, so the scan knows the selection as it is currently sorted.
  for (int row = 0; row < count; ++row) keys[static_cast<size_t>(row)] = fPages->KeyAt(row);
  // Must be cleared before the FilterChanged call below, which ignores news while a scan is still
  // due.
  fScanWanted = false;
  fScanEnded = false;
  fScan->Start(std::move(keys), fTextFilter);
  FilterChanged();  // an empty selection has nothing more to tell
}

void TDBItemListModel::SelectionChangedWhileFiltering() {
  // The selection's own rows are not shown meanwhile: its numbers start
  // the scan, and its failure is told.
  const std::string error = fPages->Error();
  // An error already shown is not reported again with every further notification.
  if (!error.empty() && error != fShownError) emit ReadFailed(QString::fromStdString(error));
  fShownError = error;
  StartScan();
}

// Shows the scan's progress. Matches are added at the end, so a count going from 40 to 55 inserts
// rows 40 to 54 and leaves scroll position and selection alone, which a reset would lose. With no
// new match the shown rows are repainted, as their contents may have arrived.
void TDBItemListModel::FilterChanged() {
  if (!fTextFilter || fScanWanted) return;  // news of a scan no longer shown
  const int count = fScan->Count();
  if (count > fShownCount) {
    beginInsertRows(QModelIndex(), fShownCount, count - 1);
    fShownCount = count;
    endInsertRows();
  } else if (fShownCount > 0) {
    emit dataChanged(index(0, 0), index(fShownCount - 1, ColumnCount() - 1), {Qt::DisplayRole});
  }
  const std::string error = fScan->Error();
  if (!error.empty() && error != fShownError) emit ReadFailed(QString::fromStdString(error));
  fShownError = error;
  emit FilterProgress();
  // News can still arrive after the end, for instance when a page is read again; the flag lets
  // SelectionLoaded go out once per scan.
  if (fScan->Done() && !fScanEnded) {
    fScanEnded = true;
    emit SelectionLoaded();
  }
}

}  // namespace skarvel
