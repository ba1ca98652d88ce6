#pragma once
// The database manager's "Reports" page: the station's play log queried as
// a log or as statistics per item, artist or item type over a period, with
// filters, shown in a sortable list and saved with one of the report
// exporters, in the order the list shows at that moment.
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "DB/DBAccess.h"
#include "modules/DBReports/BaseDBReportExporter.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace skarvel {

class IInstanceData;

enum TPredefinedPeriod {
  ppToday,
  ppYesterday,
  ppThisWeek,
  ppLastWeek,
  ppThisMonth,
  ppLastMonth,
  ppThisYear,
  ppLastYear,
  ppOverall
};

class TDBReportsForm : public QWidget {
  Q_OBJECT

 public:
  TDBReportsForm(QWidget* iOwner, IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess,
                 const std::string& iStation);
  ~TDBReportsForm() override;

  const std::string& CurrentStation() const { return fCurrentStation; }
  void SetCurrentStation(const std::string& iValue) { fCurrentStation = iValue; }
  // Presets a report without running it: a date above 0 sets and checks its
  // picker, else unchecks it; the item type by its ordinal (0: none).
  void SetParameters(TDBReportType iType, TDateTime iFirstDay, TDateTime iLastDay, const std::string& iFilterItem,
                     const std::string& iFilterArtist, int iFilterType);
  void SetPeriod(TPredefinedPeriod iPeriod);
  // Runs the query; false (the message shown) when the database refused.
  bool GenerateReport();
  // "Save as...": the formats of the report last generated, the remembered
  // one first chosen; the exporter's parameters edited; the file written.
  bool SaveAs();
  // The same with the file, format and parameter answers given (for the dialogs' callers).
  bool SaveReportAs(const std::string& iFilename, const TDBReportExporterPtr& iExporter,
                    const TDBReportParameters& iParameters);
  // The exporters offered for the report last generated, in the order the
  // factory lists their classes (as the classes declare them).
  std::vector<TDBReportExporterPtr> OfferedExporters() const;
  // The parameters of an exporter as stored for the station (defaults where none).
  TDBReportParameters StoredParameters(const TBaseDBReportExporter& iExporter) const;

  TDBReportType LastReportType() const { return fLastReportType; }
  TDateTime Period() const { return fPeriod; }
  // The rows as the list shows them, in its order.
  std::vector<IPersistentObjectPtr> ShownRows() const;
  const std::string& FilterItem() const { return fItemID; }

  QComboBox* ReportTypeBox() const { return fReportType; }
  QComboBox* PeriodBox() const { return fPeriodBox; }
  QCheckBox* FirstDayBox() const { return fFirstCheck; }
  QDateEdit* FirstDayEdit() const { return fFirstDay; }
  QCheckBox* LastDayBox() const { return fLastCheck; }
  QDateEdit* LastDayEdit() const { return fLastDay; }
  QLineEdit* ItemEdit() const { return fItem; }
  QComboBox* ItemTypeBox() const { return fItemType; }
  QLineEdit* ArtistEdit() const { return fArtist; }
  QTreeWidget* Results() const { return fResults; }
  QPushButton* GenerateButton() const { return fGenerate; }
  QPushButton* SaveButton() const { return fSave; }

 private:
  void UpdateHeader(TDBReportType iType);
  // Widens each shown column to its caption and its longest text, up to a limit.
  void FitColumns();
  // Narrows the title and artist from those widths where the list is too narrow
  // for every column (again whenever the list is resized).
  void ShareWidth();
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;
  void ShowItem();
  IDBReportExporterClassPtr ClassOf(const TDBReportExporterPtr& iExporter) const;

  IInstanceData& fInstance;
  std::shared_ptr<TDBAccess> fAccess;
  std::string fCurrentStation;
  std::string fItemID;
  TDBReportType fLastReportType = rtLog;
  TDateTime fPeriod = 0;
  // The exporter classes of the factory, fetched once, in its order.
  std::vector<IDBReportExporterClassPtr> fExporterClasses;
  std::vector<IPersistentObjectPtr> fRows;
  // The title's and artist's widths as FitColumns found them (0: none yet).
  int fFittedWidths[2] = {0, 0};

  QComboBox* fReportType = nullptr;
  QComboBox* fPeriodBox = nullptr;
  QCheckBox* fFirstCheck = nullptr;
  QDateEdit* fFirstDay = nullptr;
  QCheckBox* fLastCheck = nullptr;
  QDateEdit* fLastDay = nullptr;
  QLineEdit* fItem = nullptr;
  QComboBox* fItemType = nullptr;
  QLineEdit* fArtist = nullptr;
  QPushButton* fGenerate = nullptr;
  QTreeWidget* fResults = nullptr;
  QPushButton* fSave = nullptr;
};

// The first and last day of a period around iToday (weeks start on iFirstDayOfWeek, 1 Monday ... 7 Sunday).
void DBReportPeriodDays(TPredefinedPeriod iPeriod, TDateTime iToday, int iFirstDayOfWeek, TDateTime& oFirst,
                        TDateTime& oLast);

}  // namespace skarvel
