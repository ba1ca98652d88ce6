#pragma once
// Report exporters: they write the rows of a play-log report (one of four
// report types) as one file in the format a collecting society accepts. The
// rows and the items they name come from the caller; an exporter reads
// nothing from the database itself. The file is written once, after the last
// row, under a temporary name first.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/objects/ClassConfig.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

enum TDBReportType { rtLog, rtItemStats, rtArtistStats, rtItemTypeStats };
using TDBReportTypes = std::vector<TDBReportType>;

// Captions and keys ("Log", "ItemStats", "ArtistStats", "ItemTypeStats").
std::string DBReportTypeCaption(TDBReportType iType);
std::string DBReportTypeKey(TDBReportType iType);

inline constexpr int DBReportColumnCount = 13;
// Bit n: column n is shown for the report type.
uint16_t DBReportColumns(TDBReportType iType);
std::string DBReportColumnCaption(int iColumn);
// The text of one cell of a row; iPeriod is the report's length in days (0: open-ended).
std::string GetDBReportFieldText(const IPersistentObjectPtr& iRow, int iColumn, TDateTime iPeriod);

using TDBReportParameters = std::vector<std::pair<std::string, std::string>>;  // name, value

// What an exporter class declares of itself.
struct TDBReportExporterInfo {
  std::string ClassID, Description, Extension;
  TDBReportTypes ReportTypes;
  TDBReportParameters Parameters;  // name and default value, in order
};

class TBaseDBReportExporter {
 public:
  explicit TBaseDBReportExporter(TDBReportExporterInfo iInfo) : fInfo(std::move(iInfo)) {}
  virtual ~TBaseDBReportExporter() = default;
  std::string GetClassID() const { return fInfo.ClassID; }
  std::string GetDescription() const { return fInfo.Description; }
  std::string GetExtension() const { return fInfo.Extension; }
  TDBReportTypes GetReportTypes() const { return fInfo.ReportTypes; }
  // The caller's copy of the parameters with their defaults.
  TDBReportParameters GetExportParameters() const { return fInfo.Parameters; }

  // iItems holds the items the rows name (log and item statistics). A type
  // the exporter does not write, or a row whose item is missing, raises
  // EAssertionFailed and writes nothing. iProgress, when given, counts the rows.
  void SaveReport(const std::string& iFilename, TDBReportType iReportType, TDateTime iPeriod,
                  const TDBReportParameters& iExportParameters, const IPersistentArrayPtr& iData,
                  const IPlaylistPtr& iItems, const IProgressIndicatorPtr& iProgress = nullptr);

 protected:
  struct TContext {
    TDBReportType ReportType;
    TDateTime Period;
    const TDBReportParameters* Parameters;
    std::map<std::string, IPlaylistItemPtr> Items;

    std::string Parameter(const std::string& iName) const;
    // The item's value of the attribute the parameter names; empty for none.
    std::string Attribute(const IPlaylistItemPtr& iItem, const std::string& iParameter) const;
    IPlaylistItemPtr ItemOf(const IPersistentObjectPtr& iRow) const;
  };
  // Lines in file order, header first.
  virtual std::vector<std::string> Lines(const TContext& iContext, const std::vector<IPersistentObjectPtr>& iRows) = 0;
  virtual bool NeedsItems() const { return true; }

 private:
  TDBReportExporterInfo fInfo;
};
using TDBReportExporterPtr = std::shared_ptr<TBaseDBReportExporter>;

// The nine exporters in the order the reports window offers them.
std::vector<TDBReportExporterPtr> CreateDBReportExporters();
// What makes each of them, in the same order.
using TDBReportExporterMaker = std::function<TDBReportExporterPtr()>;
std::vector<TDBReportExporterMaker> DBReportExporterMakers();

// An exporter class as the factory lists it: the reports module enters its
// formats under this interface, in the order they are offered; other modules
// may add theirs after them.
class IDBReportExporterClass : public virtual IFactoryClass {
 public:
  static constexpr TGUID IID = "{6F1C2B8E-3D47-4A95-B0E2-7C8D19A54F36}"_guid;
  // What the class declares of itself (ID, description, extension, report types, parameters).
  virtual TDBReportExporterPtr Declared() = 0;
  // A new exporter of the class.
  virtual TDBReportExporterPtr CreateExporter() = 0;
};
using IDBReportExporterClassPtr = std::shared_ptr<IDBReportExporterClass>;

// The factory's entry for the exporters iMake makes.
IDBReportExporterClassPtr CreateDBReportExporterClass(TDBReportExporterMaker iMake);

// Field joining: quoted only where a blank, control character, quote or the
// separator requires it; or every field quoted.
std::string DBReportJoinWhenNeeded(const std::vector<std::string>& iFields, char iSeparator);
std::string DBReportJoinQuoted(const std::vector<std::string>& iFields, char iSeparator);

}  // namespace skarvel
