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
  // EAssertionFailed and writes nothing.
  void SaveReport(const std::string& iFilename, TDBReportType iReportType, TDateTime iPeriod,
                  const TDBReportParameters& iExportParameters, const IPersistentArrayPtr& iData,
                  const IPlaylistPtr& iItems);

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

// Field joining: quoted only where a blank, control character, quote or the
// separator requires it; or every field quoted.
std::string DBReportJoinWhenNeeded(const std::vector<std::string>& iFields, char iSeparator);
std::string DBReportJoinQuoted(const std::vector<std::string>& iFields, char iSeparator);

}  // namespace skarvel
