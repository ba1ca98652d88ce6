#pragma once
// The library's item list as a table model: the rows of the selection the
// browser tree chose ("/items" with its filter), read page by page on a
// worker (TDBItemPages) and shown as they arrive. A row not read yet shows
// "..." until its page comes; the model never holds more than a bounded
// number of pages, whatever the library's size.
//
// After the fixed columns come one column per cue position (from "Cue In"
// to "Anchor"), one per standard attribute and one per measured level
// ("Peak", "True Peak", "Loudness"); the window hides the positions and the
// levels until the user shows them.
#include <QAbstractTableModel>

#include <memory>
#include <string>
#include <vector>

#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/objects/GeneralTools.h"
#include "DB/DBItemPages.h"
#include "GUI/Framework/SkinManager.h"

namespace skarvel {

class TDBAccess;
class TDBItemFilterScan;
class TDBItemTextFilter;

class TDBItemListModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum TColumn {
    colID,
    colExternalID,
    colTitle,
    colArtist,
    colType,
    colDuration,
    colFilename,
    colFolders,
    colCreated,
    colUpdated,
    colLastScheduled,
    colNextScheduled,
    colLastPlayed,
    colComment,
    colEnding,
    colAmplification,
    colCount,  // the fixed columns; the positions follow
    colFirstMarker = colCount
  };
  static constexpr int MarkerColumnCount = 17;  // one per cue position type
  static constexpr int LevelColumnCount = 3;    // one per level type
  // An attribute column: the attribute's name and how its values read.
  struct TAttributeColumn {
    std::string Name;
    TAttributeKind Kind = akSingleLine;
  };

  // Reads through iAccess for iStation.
  TDBItemListModel(std::shared_ptr<TDBAccess> iAccess, const std::string& iStation,
                   TDBItemPages::TOptions iOptions = {}, QObject* iParent = nullptr);
  // Reads with iRequest ("GET /items" with the given lines); for tests and benchmarks.
  TDBItemListModel(TDBItemPages::TRequest iRequest, TDBItemPages::TOptions iOptions = {},
                   QObject* iParent = nullptr);
  ~TDBItemListModel() override;
  // The station the access's reader reads for (on the worker).
  struct TStation;

  // The filter lines of "/items" ("folder=3", "artist=...", none for everything).
  void SetFilter(const std::vector<std::string>& iFilter);
  // Shows nothing.
  void SetNone();
  // The station the rows are read for (the scheduling dates are the
  // station's own); the list reads again. Only with the access's reader.
  void SetStation(const std::string& iStation);
  void Reload();

  // The item number of a row (0 outside), and the row of an item (-1).
  int KeyAt(int iRow) const;
  int RowOfKey(int iKey) const;
  // The row's object when read; null (and its page asked for) otherwise,
  // and for a row the model does not show yet (rows can be read before the
  // model hears of the selection).
  IPersistentObjectPtr RowObject(int iRow) const { return iRow < fShownCount ? ShownRow(iRow) : nullptr; }
  const TDBItemPages& Pages() const { return *fPages; }
  // The selection is read and the model shows it (with a text filter: every
  // item of it was looked at and the model shows what the filter kept).
  bool Ready() const;
  std::string Error() const;

  // The text filter of the rows shown, worked out here rather than by the
  // database (TDBItemTextFilter): while one is set the selection's rows are
  // read a batch at a time on a worker and those it keeps are shown as they
  // come; a new selection, order or reload is looked through again. An
  // empty text shows the selection again, as it was, without reading it anew.
  void SetTextFilter(const std::string& iText, TDatabaseSearchFields iFields);
  bool Filtering() const { return fTextFilter != nullptr; }
  // While filtering: the items looked at so far, of how many.
  int FilterScanned() const;
  int FilterTotal() const;
  const TDBItemFilterScan* FilterScan() const { return fScan.get(); }

  // The attribute columns, in order; the list is laid out again.
  void SetAttributeColumns(std::vector<TAttributeColumn> iColumns);
  const std::vector<TAttributeColumn>& AttributeColumns() const { return fAttributes; }
  int FirstAttributeColumn() const { return colFirstMarker + MarkerColumnCount; }
  int FirstLevelColumn() const { return FirstAttributeColumn() + static_cast<int>(fAttributes.size()); }
  int ColumnCount() const { return FirstLevelColumn() + LevelColumnCount; }

  // Item colours: a row's own colour ("Color"), else its item type's;
  // painted on the whole row, on the column shown leftmost, or not at all.
  enum TItemColors { icOff, icRow, icFirstColumn };
  void SetItemColors(TItemColors iMode, int iLeftmostColumn);
  TItemColors ItemColors() const { return fItemColors; }
  void SetItemTypeColors(const TItemTypeColors& iColors);
  // The colour a read row is painted with; clNone for none.
  TColor RowColor(const IPersistentObjectPtr& iRow) const;

  // The text of a cell of a read row object.
  QString CellText(const IPersistentObjectPtr& iRow, int iColumn) const;
  QString ColumnCaption(int iColumn) const;

  int rowCount(const QModelIndex& iParent = QModelIndex()) const override;
  int columnCount(const QModelIndex& iParent = QModelIndex()) const override;
  QVariant data(const QModelIndex& iIndex, int iRole = Qt::DisplayRole) const override;
  QVariant headerData(int iSection, Qt::Orientation iOrientation, int iRole = Qt::DisplayRole) const override;
  // Rows are dragged (the window makes the drag's data from the selection).
  Qt::ItemFlags flags(const QModelIndex& iIndex) const override;
  // Reads the selection again in the order of the column (title first when
  // the column cannot order it: folders and the scheduling dates).
  void sort(int iColumn, Qt::SortOrder iOrder = Qt::AscendingOrder) override;
  // The request's name of a column's order, empty for one that has none:
  // the positions, the levels and the attributes order too.
  std::string SortKey(int iColumn) const;

 signals:
  // The selection's numbers arrived (the row count changed).
  void SelectionLoaded();
  // A read failed; the text says why.
  void ReadFailed(const QString& iError);
  // The text filter looked at more items (FilterScanned); at its end SelectionLoaded follows.
  void FilterProgress();

 private:
  void Changed();
  void Apply();

  void Start(TDBItemPages::TRequest iRequest, TDBItemPages::TOptions iOptions);
  // The text filter's part: the shown row, the selection's news while
  // filtering, the scan's news, and a scan of the selection once it is read.
  IPersistentObjectPtr ShownRow(int iRow) const;
  void SelectionChangedWhileFiltering();
  void FilterChanged();
  void StartScan();
  void ForgetScan();

  std::shared_ptr<TStation> fStation;  // shared with the reader on the worker
  std::unique_ptr<TDBItemPages> fPages;
  std::vector<std::string> fFilter;
  bool fNone = true;
  std::string fSortKey;
  bool fDescending = false;
  int fShownCount = 0;
  std::string fShownError;
  std::vector<TAttributeColumn> fAttributes;
  TItemColors fItemColors = icOff;
  int fLeftmostColumn = 0;
  TItemTypeColors fItemTypeColors = ICoreGUIModule::FilledItemTypeColors();
  TDBItemPages::TRequest fRequest;  // the scan reads with it too
  std::shared_ptr<const TDBItemTextFilter> fTextFilter;
  std::unique_ptr<TDBItemFilterScan> fScan;
  bool fScanWanted = false;  // the selection is to be looked through once its numbers are read
  bool fScanEnded = false;   // SelectionLoaded was told for the scan
};

}  // namespace skarvel
