#pragma once
// Library exchange: importers read item data that other systems wrote and
// report new and changed items (they never store anything themselves);
// exporters write the database's items into files for other systems. The
// bases hold the reading and writing loops every format shares; the caller
// stores an import whole with RunDBLibraryImport.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DB/DBAccess.h"
#include "Playlist/FileStorageClass.h"
#include "Playlist/PlaylistImporter.h"
#include "Playlist/PlaylistTextFiles.h"

namespace skarvel {

using TItemCallback = std::function<void(const IPlaylistItemPtr&)>;

class IDBLibraryImporter : public virtual IFileStorage {
 public:
  static constexpr TGUID IID = "{739C2C59-0585-44AA-A6D3-5F3CBDC37294}"_guid;
  // New items go to iPlaylistNew, changed copies of the database's items
  // (their database IDs set) to iPlaylistModified. Problems the run got past
  // (lines skipped and why) are the warnings.
  virtual void ImportFile(const TDBAccessPtr& iDatabase, const std::string& iFilename,
                          const IPlaylistPtr& iPlaylistModified, const IPlaylistPtr& iPlaylistNew,
                          const IProgressIndicatorPtr& iProgressIndicator) = 0;
};
using IDBLibraryImporterPtr = std::shared_ptr<IDBLibraryImporter>;

class IDBLibraryExporter : public virtual IFileStorage {
 public:
  static constexpr TGUID IID = "{C961AA37-0D69-4FE4-813F-C9265FDE6AED}"_guid;
  // Asks the user for what the export needs and writes the choices into
  // iSettings; false when the user cancelled.
  virtual bool SetupInteractive(const IStringsPtr& iSettings) = 0;
  // iItems: stored item objects as the request language returns them.
  virtual void ExportItems(const TDBAccessPtr& iDatabase, const IPersistentArrayPtr& iItems, const IStringsPtr& iSettings,
                           const IProgressIndicatorPtr& iPI) = 0;
};
using IDBLibraryExporterPtr = std::shared_ptr<IDBLibraryExporter>;

// The questions an exporter asks before it runs; the windows register them as
// a service of the instance. Without them (no windows) the settings stand as given.
class IDBLibraryDialogs : public virtual IInterface {
 public:
  static constexpr TGUID IID = "{5E2B0C61-8A4D-4F73-B9D2-3C16E07A4F58}"_guid;
  // A save dialog asking before it overwrites; iFilter has "caption=mask" lines.
  virtual bool PromptSaveFilename(const IStringsPtr& iFilter, const std::string& iDefaultExtension,
                                  std::string& ioFilename) = 0;
  // A text with its earlier entries (kept under iHistoryKey) offered.
  virtual bool InputQueryWithHistory(const std::string& iHistoryKey, const std::string& iCaption,
                                     const std::string& iPrompt, std::string& ioValue) = 0;
  // The playlist save dialog: the file and the class ID of the playlist exporter of its type.
  virtual bool SelectPlaylistExporter(const std::string& iCaption, std::string& oFilename, std::string& oClassID) = 0;
  // The choice of one line; ioIndex the preselected line (-1: none), then the chosen one.
  virtual bool SelectItem(const std::string& iCaption, const std::vector<std::string>& iItems, int& ioIndex) = 0;
};
using IDBLibraryDialogsPtr = std::shared_ptr<IDBLibraryDialogs>;

// The settings keys of the exporters.
inline constexpr const char* DBExportFilenameKey = "Filename";
inline constexpr const char* DBExportFormatKey = "Format";
inline constexpr const char* DBExportExporterClassKey = "ExporterClass";

// ---------------------------------------------------------------- importers

class TBaseDBImporter : public TBaseFileStorage, public virtual IDBLibraryImporter {
  SKARVEL_CLASS(TBaseDBImporter, TBaseFileStorage)

 public:
  static void DescribeClass(TClassDescription& d) { d.TypeDescription("Database import filter"); }
  using TBaseFileStorage::TBaseFileStorage;

  void ImportFile(const TDBAccessPtr& iDatabase, const std::string& iFilename, const IPlaylistPtr& iPlaylistModified,
                  const IPlaylistPtr& iPlaylistNew, const IProgressIndicatorPtr& iProgressIndicator) override;

 protected:
  virtual void ImportWithCallback(const TDBAccessPtr& iDatabase, const std::string& iFilename,
                                  const TItemCallback& iModified, const TItemCallback& iNew,
                                  const IProgressIndicatorPtr& iProgressIndicator) = 0;
  // Hands iItem to iModified when it no longer equals iUnchanged; true when it did.
  static bool ReportIfChanged(const IPlaylistItemPtr& iUnchanged, const IPlaylistItemPtr& iItem,
                              const TItemCallback& iModified);
  // A warning naming the record (line) being read, e.g. "Line 4: ...".
  void Skip(const std::string& iReason);
  // The file item for a file not in the database: the default import tasks but saving metadata beside it.
  IPlaylistItemPtr CreateNewFileItem(const std::string& iFilename);
  // The database's item of a local file, or nullptr. After the first few
  // look-ups the files of the storages are fetched once and looked up here:
  // a large file would otherwise ask the database once per line.
  IPlaylistItemPtr LookupFile(const TDBAccessPtr& iDatabase, const std::string& iFilename);
  // Whether the database has an item of a local file, from the storages'
  // files fetched once (fetched now if not yet); false when that cannot tell
  // (a file outside the storages).
  bool TryFileInDatabase(const TDBAccessPtr& iDatabase, const std::string& iFilename, bool& oHasItem);
  // Whether LookupFile answers from the storages' files fetched once (as
  // TryFileInDatabase does), not by asking the database.
  bool LooksUpFilesInMemory() const { return fFileLookups >= cDirectFileLookups; }

  std::string fRecordName;  // "Line 4", "Record 2", "Entry 3"

 private:
  void ReadStorageFiles(const TDBAccessPtr& iDatabase);

  static constexpr int cDirectFileLookups = 64;
  int fFileLookups = 0;
  bool fStorageFilesRead = false;
  std::map<std::string, std::map<std::string, std::string>> fStorageFiles;  // storage -> lower-case path -> item ID
};

// Text files read line by line; the header line is a line like any other.
class TLineBasedDBImporter : public TBaseDBImporter {
  SKARVEL_CLASS(TLineBasedDBImporter, TBaseDBImporter)

 public:
  using TBaseDBImporter::TBaseDBImporter;

 protected:
  void ImportWithCallback(const TDBAccessPtr& iDatabase, const std::string& iFilename, const TItemCallback& iModified,
                          const TItemCallback& iNew, const IProgressIndicatorPtr& iProgressIndicator) override;
  virtual void BeginImport(const TDBAccessPtr&) {}
  // The whole file's lines, before the first ImportLine: work that does not
  // depend on the order of the lines can be done ahead for all of them.
  virtual void PrepareLines(const TDBAccessPtr&, const std::vector<std::string>&) {}
  virtual void ImportLine(const TDBAccessPtr& iDatabase, const std::string& iLine, const TItemCallback& iModified,
                          const TItemCallback& iNew, std::string& oProgressText) = 0;
  virtual TTextEncoding GetEncoding() { return teAnsi; }
  // After the last line.
  virtual void EndImport(const TDBAccessPtr&) {}
};

// One record of a database table: column name (any letter case) -> value as text.
class TDBLibraryRecord {
 public:
  void Set(const std::string& iColumn, const std::string& iValue);
  bool Has(const std::string& iColumn) const;
  // "Column not found: %s" when the table has no such column.
  const std::string& Text(const std::string& iColumn) const;
  // The number the text holds ("." or ","); 0 for an empty text.
  double Number(const std::string& iColumn) const;

 private:
  std::map<std::string, std::string> fValues;  // lower-case names
};

// The rows of one table of an Access database file (read with mdbtools);
// raises when the file cannot be opened or has no such table.
std::vector<TDBLibraryRecord> ReadAccessTable(const std::string& iFilename, const std::string& iTable);

// Access database files: one table, one record at a time.
class TBaseMDBDBImporter : public TBaseDBImporter {
  SKARVEL_CLASS(TBaseMDBDBImporter, TBaseDBImporter)

 public:
  using TBaseDBImporter::TBaseDBImporter;
  virtual std::string GetTableName() = 0;
  // The records of the table as if read from the file.
  void ImportRecords(const TDBAccessPtr& iDatabase, const std::vector<TDBLibraryRecord>& iRecords,
                     const TItemCallback& iModified, const TItemCallback& iNew,
                     const IProgressIndicatorPtr& iProgressIndicator);

 protected:
  void ImportWithCallback(const TDBAccessPtr& iDatabase, const std::string& iFilename, const TItemCallback& iModified,
                          const TItemCallback& iNew, const IProgressIndicatorPtr& iProgressIndicator) override;
  virtual void ImportRecord(const TDBAccessPtr& iDatabase, const TDBLibraryRecord& iRecord,
                            const TItemCallback& iModified, const TItemCallback& iNew, std::string& oProgressText) = 0;
};

// ---------------------------------------------------------------- exporters

class TBaseFileDBLibraryExporter : public TBaseFileStorage, public virtual IDBLibraryExporter {
  SKARVEL_CLASS(TBaseFileDBLibraryExporter, TBaseFileStorage)

 public:
  static void DescribeClass(TClassDescription& d) { d.TypeDescription("Database export filter"); }
  using TBaseFileStorage::TBaseFileStorage;

  // The save dialog for "Filename".
  bool SetupInteractive(const IStringsPtr& iSettings) override;
  void ExportItems(const TDBAccessPtr& iDatabase, const IPersistentArrayPtr& iItems, const IStringsPtr& iSettings,
                   const IProgressIndicatorPtr& iPI) override;

  // The file types of this class as registered.
  IStringsPtr GetFileFilter();
  std::string GetDefaultExtension();

 protected:
  virtual void DoExport(const TDBAccessPtr& iDatabase, const IPersistentArrayPtr& iItems,
                        const IProgressIndicatorPtr& iPI, const std::string& iFilename) = 0;
  // The instance's export questions, or nullptr without windows.
  IDBLibraryDialogsPtr Dialogs();
  std::string Setting(const std::string& iKey);

  IStringsPtr fSettings;  // of the running export
};

class TLineBasedDBLibraryExporter : public TBaseFileDBLibraryExporter {
  SKARVEL_CLASS(TLineBasedDBLibraryExporter, TBaseFileDBLibraryExporter)

 public:
  using TBaseFileDBLibraryExporter::TBaseFileDBLibraryExporter;

 protected:
  // Writes the whole file anew, even when a line fails: the lines before it stay.
  // The items are made a batch at a time for their lines; DoGenerateLine
  // gets a line to append to, empty, whose memory is kept from line to line.
  void DoExport(const TDBAccessPtr& iDatabase, const IPersistentArrayPtr& iItems, const IProgressIndicatorPtr& iPI,
                const std::string& iFilename) override;
  virtual void BeginExport(const TDBAccessPtr&) {}
  virtual void DoWriteHeader(const TDBAccessPtr&, const IPersistentArrayPtr&, std::vector<std::string>&) {}
  virtual std::string GetFooter() { return {}; }
  virtual void DoGenerateLine(const TDBAccessPtr& iDatabase, const IPlaylistItemPtr& iItem, std::string& oLine) = 0;
  virtual bool GetShuffle() { return false; }
  virtual TTextEncoding GetEncoding() { return teAnsi; }
};

// ---------------------------------------------------------------- the caller's side

struct TDBLibraryImportResult {
  std::vector<std::string> NewIDs;  // of the new items, in file order
  int Modified = 0;
  std::vector<std::string> Warnings;  // what the importer skipped, and why
};

// Reads the file and stores what the importer reported in one request: new
// items into iFolder, changed ones in place. A file that fails while it is
// read stores nothing, and neither does a store that fails part way.
// iProgressIndicator shows two steps, "Import Items" (the importer's) and
// "Saving..." (the items counted as they are written).
TDBLibraryImportResult RunDBLibraryImport(const TDBAccessPtr& iDatabase, const IDBLibraryImporterPtr& iImporter,
                                          const std::string& iFilename, const std::string& iFolder,
                                          const IProgressIndicatorPtr& iProgressIndicator = nullptr);

// An importer or exporter by its class ID under IDBLibraryImporter::IID or
// IDBLibraryExporter::IID; "There aren't any database import filters
// available." when the factory has no importer at all.
IDBLibraryImporterPtr CreateDBLibraryImporter(IInstanceData& iInstance, const std::string& iClassID);
IDBLibraryExporterPtr CreateDBLibraryExporter(IInstanceData& iInstance, const std::string& iClassID);

// Splits a comma text the way the library formats of other systems write
// it: fields end at iDelimiter and, outside double quotes, also at blanks
// and control characters; two double quotes inside quotes stand for one.
std::vector<std::string> SplitLooseDelimitedText(const std::string& iLine, char iDelimiter);

}  // namespace skarvel
