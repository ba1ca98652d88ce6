#pragma once
// The program's own library exchange format: a header line naming the
// columns, then one line per item with its identity, metadata, timing, cue
// points, levels and attributes. An exported file imports again.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "DB/Library/DBLibrary.h"

namespace skarvel {

// The fixed columns, in file order; attribute columns follow them.
const std::vector<std::string>& CSVLibraryFixedColumns();

class TBaseCSVDBImporter : public TLineBasedDBImporter {
  SKARVEL_CLASS(TBaseCSVDBImporter, TLineBasedDBImporter)

 public:
  using TLineBasedDBImporter::TLineBasedDBImporter;

 protected:
  void BeginImport(const TDBAccessPtr& iDatabase) override;
  void ImportLine(const TDBAccessPtr& iDatabase, const std::string& iLine, const TItemCallback& iModified,
                  const TItemCallback& iNew, std::string& oProgressText) override;
  TTextEncoding GetEncoding() override { return teUTF8; }
  void EndImport(const TDBAccessPtr& iDatabase) override;
  void PrepareLines(const TDBAccessPtr& iDatabase, const std::vector<std::string>& iLines) override;

  std::vector<std::string> fFields;
  bool fFirstLine = true;
  bool fExactMatch = false;

 private:
  IPlaylistItemPtr FindByArtistAndTitle(const TDBAccessPtr& iDatabase, const std::string& iArtist,
                                        const std::string& iTitle);
  // The stored data of that item, or nullptr; asks once per artist.
  IPersistentObjectPtr FindArtistAndTitle(const TDBAccessPtr& iDatabase, const std::string& iArtist,
                                          const std::string& iTitle);
  // The file's next record once iLine completes it (ioPending holds the
  // lines of a quoted value that goes on); its delimiter in oDelimiter.
  static std::optional<std::string> TakeRecord(const std::string& iLine, std::string& ioPending, char& oDelimiter);
  // The numbers (from 0) of the lines that open a quoted value which no later
  // line closes; each is left out, and the next line begins a record.
  static std::set<size_t> FindUnclosedQuoteLines(const std::vector<std::string>& iLines);
  std::map<std::string, IPersistentArrayPtr> fTitleCache;  // lower-case artist -> the database's items
  std::optional<bool> fLibraryEmpty;  // asked before the first artist's search
  std::string fPending;  // a record whose quoted value goes on in the next line
  std::set<size_t> fUnclosedLines;  // FindUnclosedQuoteLines of the file
  size_t fLine = 0;                 // the number of the next line, from 0
  // The new file items made ahead, by the number of the record that adds
  // each (the header is record 0); fRecord: the number of the next record.
  std::unordered_map<size_t, IPlaylistItemPtr> fMadeAhead;
  size_t fRecord = 0;
};

class TCSVDBImporter : public TBaseCSVDBImporter {
  SKARVEL_CLASS(TCSVDBImporter, TBaseCSVDBImporter)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("CSV").Description("CSV file"); }
  using TBaseCSVDBImporter::TBaseCSVDBImporter;
};

class TExactCSVDBImporter : public TBaseCSVDBImporter {
  SKARVEL_CLASS(TExactCSVDBImporter, TBaseCSVDBImporter)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("CSVExact").Description("CSV file (exact match)"); }
  explicit TExactCSVDBImporter(IInstanceData& iInstance) : TBaseCSVDBImporter(iInstance) { fExactMatch = true; }
};

class TBaseCSVDBExporter : public TLineBasedDBLibraryExporter {
  SKARVEL_CLASS(TBaseCSVDBExporter, TLineBasedDBLibraryExporter)

 public:
  using TLineBasedDBLibraryExporter::TLineBasedDBLibraryExporter;

 protected:
  // Reads the "CSVDBExport" settings.
  void BeginExport(const TDBAccessPtr& iDatabase) override;
  void DoWriteHeader(const TDBAccessPtr& iDatabase, const IPersistentArrayPtr& iItems,
                     std::vector<std::string>& oLines) override;
  void DoGenerateLine(const TDBAccessPtr& iDatabase, const IPlaylistItemPtr& iItem, std::string& oLine) override;
  TTextEncoding GetEncoding() override { return teUTF8; }
  // The "ID" column of an item.
  virtual std::string FormatID(const std::string& iDatabaseID) = 0;

  std::vector<std::string> fFields;
  std::unordered_map<std::string, size_t> fFieldIndex;  // column of each name in fFields
  char fCSVDelimiter = ',';
  char fCSVQuoteChar = '"';  // 0: no quoting
  bool fCSVFilterNewline = false;

 private:
  // Appends the values to ioLine, delimited and quoted.
  void Join(const std::vector<std::string>& iValues, std::string& ioLine) const;
  std::vector<std::string> fLineValues;  // of the line being made
  std::vector<bool> fTakenColumns;
};

class TCSVDBExporter : public TBaseCSVDBExporter {
  SKARVEL_CLASS(TCSVDBExporter, TBaseCSVDBExporter)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("CSV").Description("CSV file"); }
  using TBaseCSVDBExporter::TBaseCSVDBExporter;

 protected:
  std::string FormatID(const std::string& iDatabaseID) override { return iDatabaseID; }
};

class TCSVNoIDsDBExporter : public TBaseCSVDBExporter {
  SKARVEL_CLASS(TCSVNoIDsDBExporter, TBaseCSVDBExporter)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("CSVNoIDs").Description("CSV file (without IDs)"); }
  using TBaseCSVDBExporter::TBaseCSVDBExporter;

 protected:
  std::string FormatID(const std::string&) override { return {}; }
};

class TCSVZeroPadDBExporter : public TBaseCSVDBExporter {
  SKARVEL_CLASS(TCSVZeroPadDBExporter, TBaseCSVDBExporter)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("CSV0Pad").Description("CSV file (zero-padded IDs)");
  }
  using TBaseCSVDBExporter::TBaseCSVDBExporter;

 protected:
  std::string FormatID(const std::string& iDatabaseID) override;
};

// Lower case in the sense of the user's language (Unicode letters, not only A..Z).
std::string LowerCaseText(const std::string& iText);

}  // namespace skarvel
