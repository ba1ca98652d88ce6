#include "GUI/DB/DBItemListModel.h"

#include <QBrush>

#include <mutex>

#include "Classes/core/Enums.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/core/TimeValues.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "DB/DBAccess.h"
#include "GUI/SKButton.h"
#include "GUI/Translate.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {

namespace {

const char* const ItemListCaptions[TDBItemListModel::colCount] = {
    "ID",      "Ext. ID",        "Title",          "Artist",      "Type",    "Duration", "Filename",     "Folders",
    "Created", "Updated",        "Last Scheduled", "Next Scheduled", "Last Played", "Comment", "Ending", "Amplification"};

}  // namespace

// The station the worker reads for; the GUI thread changes it.
struct TDBItemListModel::TStation {
  std::mutex Lock;
  std::string ID;
  std::string Get() {
    std::lock_guard lock(Lock);
    return ID;
  }
};

namespace {

TDBItemPages::TRequest AccessRequest(std::shared_ptr<TDBAccess> iAccess,
                                     std::shared_ptr<TDBItemListModel::TStation> iStation) {
  return [access = std::move(iAccess), station = std::move(iStation)](const std::vector<std::string>& iLines) {
    auto parameters = TStringsAdapter::Create();
    for (const auto& line : iLines) parameters->Add(line);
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

QString DateCell(const IPersistentObjectPtr& iRow, const char* iName) {
  TDateTime value = 0;
  if (!TryISO8601ToDateTime(iRow->FindString(iName, ""), value) || value == 0) return {};
  return QString::fromStdString(FormatDateTimeText("yyyy-mm-dd hh:nn", value));
}

}  // namespace

TDBItemListModel::TDBItemListModel(std::shared_ptr<TDBAccess> iAccess, const std::string& iStation,
                                   TDBItemPages::TOptions iOptions, QObject* iParent)
    : QAbstractTableModel(iParent), fStation(std::make_shared<TStation>()) {
  fStation->ID = iStation;
  Start(AccessRequest(std::move(iAccess), fStation), iOptions);
}

TDBItemListModel::TDBItemListModel(TDBItemPages::TRequest iRequest, TDBItemPages::TOptions iOptions,
                                   QObject* iParent)
    : QAbstractTableModel(iParent) {
  Start(std::move(iRequest), iOptions);
}

void TDBItemListModel::Start(TDBItemPages::TRequest iRequest, TDBItemPages::TOptions iOptions) {
  // A new selection shows its top.
  iOptions.ReadFirstPage = true;
  // The worker's news reach the model on the GUI thread; none arrives once it is gone.
  fPages = std::make_unique<TDBItemPages>(
      std::move(iRequest), iOptions,
      [this] { QMetaObject::invokeMethod(this, [this] { Changed(); }, Qt::QueuedConnection); }, "DBItemList");
  fPages->SetFilter({}, true);
}

TDBItemListModel::~TDBItemListModel() { fPages.reset(); }

void TDBItemListModel::SetFilter(const std::vector<std::string>& iFilter) {
  fFilter = iFilter;
  fNone = false;
  Apply();
}

void TDBItemListModel::SetStation(const std::string& iStation) {
  if (!fStation) return;
  {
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
  std::vector<std::string> lines = fFilter;
  if (!fSortKey.empty()) lines.push_back("order=" + fSortKey);
  if (fDescending) lines.push_back("desc");
  beginResetModel();
  fShownCount = 0;
  fPages->SetFilter(lines, fNone);
  endResetModel();
}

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
  const bool descending = !key.empty() && iOrder == Qt::DescendingOrder;
  if (key == "title") key.clear();  // the list's own order
  if (key == fSortKey && descending == fDescending) return;
  fSortKey = key;
  fDescending = descending;
  Apply();
}

void TDBItemListModel::Reload() {
  beginResetModel();
  fShownCount = 0;
  fPages->Reload();
  endResetModel();
}

void TDBItemListModel::Changed() {
  const int count = fPages->Count();
  const std::string error = fPages->Error();
  if (!error.empty()) {
    // Repainting would only ask for the failed page again at once.
    if (error != fShownError) emit ReadFailed(QString::fromStdString(error));
    fShownError = error;
    if (count == fShownCount) return;
  }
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

int TDBItemListModel::rowCount(const QModelIndex& iParent) const { return iParent.isValid() ? 0 : fShownCount; }

int TDBItemListModel::columnCount(const QModelIndex& iParent) const { return iParent.isValid() ? 0 : ColumnCount(); }

void TDBItemListModel::SetAttributeColumns(std::vector<TAttributeColumn> iColumns) {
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
    case colType:
      return QString::fromStdString(TEnum<TPlaylistItemType>::ToCaption(
          TEnum<TPlaylistItemType>::FromKey(iRow->FindString("Type", ""), pitUnknown)));
    case colDuration: {
      double seconds = iRow->FindNumber("EffectiveDuration", iRow->FindNumber("Duration", 0));
      return seconds > 0 ? QString::fromStdString(FormatSecondsHMS(seconds)) : QString();
    }
    case colFilename: {
      std::string name = iRow->FindString("CacheFilename", "");
      if (name.empty()) name = iRow->FindString("Filename", "");
      return QString::fromStdString(name);
    }
    case colFolders: {
      std::string names;
      IPersistentArrayPtr folders;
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
  if (fShownCount > 0) emit dataChanged(index(0, 0), index(fShownCount - 1, ColumnCount() - 1), {Qt::BackgroundRole});
}

void TDBItemListModel::SetItemTypeColors(const TItemTypeColors& iColors) {
  fItemTypeColors = iColors;
  if (fShownCount > 0) emit dataChanged(index(0, 0), index(fShownCount - 1, ColumnCount() - 1), {Qt::BackgroundRole});
}

TColor TDBItemListModel::RowColor(const IPersistentObjectPtr& iRow) const {
  if (!iRow) return clNone;
  if (const std::string own = iRow->FindString("Color", ""); !own.empty()) return StrToColorDef(own, 0xFFFFFF);  // white when unreadable
  const int type = static_cast<int>(TEnum<TPlaylistItemType>::FromKey(iRow->FindString("Type", ""), pitUnknown));
  return type >= 0 && type < PLAYLIST_ITEM_TYPE_COLOR_COUNT ? fItemTypeColors[static_cast<size_t>(type)] : clNone;
}

QVariant TDBItemListModel::data(const QModelIndex& iIndex, int iRole) const {
  if (!iIndex.isValid() || iIndex.row() >= fShownCount) return {};
  if (iRole == Qt::BackgroundRole) {
    if (fItemColors == icOff || (fItemColors == icFirstColumn && iIndex.column() != fLeftmostColumn)) return {};
    const TColor color = RowColor(fPages->Row(iIndex.row()));
    if (color == clNone) return {};
    return QBrush(ColorToQColor(color));
  }
  const bool numeric = iIndex.column() == colDuration ||
                       (iIndex.column() >= colFirstMarker && iIndex.column() < FirstAttributeColumn()) ||
                       iIndex.column() >= FirstLevelColumn();
  if (iRole == Qt::TextAlignmentRole && numeric)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  if (iRole != Qt::DisplayRole && iRole != Qt::ToolTipRole) return {};
  IPersistentObjectPtr row = fPages->Row(iIndex.row());
  if (!row) return iIndex.column() == colTitle ? QVariant(QStringLiteral("...")) : QVariant();
  return CellText(row, iIndex.column());
}

Qt::ItemFlags TDBItemListModel::flags(const QModelIndex& iIndex) const {
  const Qt::ItemFlags flags = QAbstractTableModel::flags(iIndex);
  return iIndex.isValid() ? flags | Qt::ItemIsDragEnabled : flags;
}

QVariant TDBItemListModel::headerData(int iSection, Qt::Orientation iOrientation, int iRole) const {
  if (iOrientation != Qt::Horizontal || iRole != Qt::DisplayRole) return {};
  return ColumnCaption(iSection);
}

}  // namespace skarvel
