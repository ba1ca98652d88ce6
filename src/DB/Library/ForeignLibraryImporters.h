#pragma once
// Importers of the libraries of other playout and scheduling systems: their
// metadata and cue points reach the items of this database, found by file
// name. The comma-separated and Access importers only change items the
// database has; the XML and delimited importers also bring new ones.
#include <string>
#include <vector>

#include "DB/Library/DBLibrary.h"

namespace skarvel {

// The 45-column comma-separated library export.
class TSAM4DBImporter : public TLineBasedDBImporter {
  SKARVEL_CLASS(TSAM4DBImporter, TLineBasedDBImporter)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("SAM4").Description("SAM4 CSV"); }
  using TLineBasedDBImporter::TLineBasedDBImporter;

 protected:
  // Where the fields are and what the header says.
  struct TLayout {
    size_t FieldCount;
    std::string HeaderField0, HeaderProgress;
    size_t Filename, Artist, Title, Comment, Markers;
    std::vector<std::pair<std::string, size_t>> Attributes;  // "Album" ...
    int Songtype = -1;  // the field of "SAM4 Songtype", -1: none
    size_t Progress;
  };
  virtual const TLayout& Layout();
  void BeginImport(const TDBAccessPtr& iDatabase) override;
  void ImportLine(const TDBAccessPtr& iDatabase, const std::string& iLine, const TItemCallback& iModified,
                  const TItemCallback& iNew, std::string& oProgressText) override;

  bool fImportArtist = true, fImportTitle = true, fImportComment = true, fImportCueIn = true, fImportRamp = true,
       fImportFadeOut = true, fImportAttributes = true, fImportSongtype = true;
};

// The newer 50-column variant.
class TSAM4NewDBImporter : public TSAM4DBImporter {
  SKARVEL_CLASS(TSAM4NewDBImporter, TSAM4DBImporter)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("SAM4New").Description("SAM4 CSV New"); }
  using TSAM4DBImporter::TSAM4DBImporter;

 protected:
  const TLayout& Layout() override;
};

class TDRS2006v3DBImporter : public TLineBasedDBImporter {
  SKARVEL_CLASS(TDRS2006v3DBImporter, TLineBasedDBImporter)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DRS2006v3").Description("DRS2006 v3 HRDat"); }
  using TLineBasedDBImporter::TLineBasedDBImporter;

 protected:
  // "Cannot determine storage." without a storage location.
  void BeginImport(const TDBAccessPtr& iDatabase) override;
  void ImportLine(const TDBAccessPtr& iDatabase, const std::string& iLine, const TItemCallback& iModified,
                  const TItemCallback& iNew, std::string& oProgressText) override;
  TTextEncoding GetEncoding() override { return teUTF8; }

 private:
  std::string fStorageLocation;
  char fDelimiter = ';';
  bool fImportArtist = true, fImportTitle = true, fImportAlbum = true, fImportYear = true, fImportComment = true,
       fImportEndType = true, fImportRamp = true, fImportFadeOut = true, fImportCategory = true;
};

// Access database tables of another playout system.
class TBaseCarmenDBImporter : public TBaseMDBDBImporter {
  SKARVEL_CLASS(TBaseCarmenDBImporter, TBaseMDBDBImporter)
 public:
  using TBaseMDBDBImporter::TBaseMDBDBImporter;

 protected:
  // The database's item of the record's "path" and a copy to change; false
  // (and a warning) when the database has none.
  bool FindRecordItem(const TDBAccessPtr& iDatabase, const TDBLibraryRecord& iRecord, IPlaylistItemPtr& oFound,
                      IPlaylistItemPtr& oItem);
};

class TCarmenDigitalDBImporter : public TBaseCarmenDBImporter {
  SKARVEL_CLASS(TCarmenDigitalDBImporter, TBaseCarmenDBImporter)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("CarmenDigital").Description("Carmen digital.mdb"); }
  using TBaseCarmenDBImporter::TBaseCarmenDBImporter;
  std::string GetTableName() override { return "audio"; }

 protected:
  void ImportRecord(const TDBAccessPtr& iDatabase, const TDBLibraryRecord& iRecord, const TItemCallback& iModified,
                    const TItemCallback& iNew, std::string& oProgressText) override;
};

class TCarmenJinglesDBImporter : public TBaseCarmenDBImporter {
  SKARVEL_CLASS(TCarmenJinglesDBImporter, TBaseCarmenDBImporter)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("CarmenJingles").Description("Carmen jingles.mdb"); }
  using TBaseCarmenDBImporter::TBaseCarmenDBImporter;
  std::string GetTableName() override { return "Jingles"; }

 protected:
  void ImportRecord(const TDBAccessPtr& iDatabase, const TDBLibraryRecord& iRecord, const TItemCallback& iModified,
                    const TItemCallback& iNew, std::string& oProgressText) override;
};

// The song and link (jingle) exports of a music scheduler, as XML.
class TGSelectorDBImporter : public TBaseDBImporter {
  SKARVEL_CLASS(TGSelectorDBImporter, TBaseDBImporter)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("GSelector").Description("GSelector Song XML"); }
  using TBaseDBImporter::TBaseDBImporter;

 protected:
  void ImportWithCallback(const TDBAccessPtr& iDatabase, const std::string& iFilename, const TItemCallback& iModified,
                          const TItemCallback& iNew, const IProgressIndicatorPtr& iProgressIndicator) override;
  virtual bool IsLink() { return false; }
};

class TGSelectorLinkDBImporter : public TGSelectorDBImporter {
  SKARVEL_CLASS(TGSelectorLinkDBImporter, TGSelectorDBImporter)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("GSelectorLink").Description("GSelector Link XML"); }
  using TGSelectorDBImporter::TGSelectorDBImporter;

 protected:
  bool IsLink() override { return true; }
};

// The namespace declarations the scheduler's XPath expressions use.
std::string GSelectorSelectionNamespaces();

}  // namespace skarvel
