/*
 * Declares exporters that differ mainly in what they override. The line-based ones supply the text
 * of a line, and in the rotation case a header, to their common base class; the playlist one
 * implements the exporter interface itself on top of the file storage class. For the Raduga lists,
 * an intermediate base holds the format, and the classes derived from it add only a class ID, a
 * description and, where wanted, shuffling. A format change therefore belongs in the intermediate
 * base, where the plain and shuffled variants both pick it up.
 */
#pragma once
// Further ways to write the database's items: a text line per item in a
// template the user types, any playlist format, and the album (file names)
// and INI-style rotation lists of another playout system.
#include <string>

#include "DB/Library/DBLibrary.h"

namespace skarvel {

class TCustomDBLibraryExporter : public TLineBasedDBLibraryExporter {
  SKARVEL_CLASS(TCustomDBLibraryExporter, TLineBasedDBLibraryExporter)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("CustomText").Description("Text file (custom format)"); }
  using TLineBasedDBLibraryExporter::TLineBasedDBLibraryExporter;
  // The file, then the line template ("Format").
  bool SetupInteractive(const IStringsPtr& iSettings) override;

 protected:
  // Expands the stored template for iItem; the database argument is not used.
  void DoGenerateLine(const TDBAccessPtr& iDatabase, const IPlaylistItemPtr& iItem, std::string& oLine) override;
};

// Writes through a playlist exporter, the one of "ExporterClass".
class TPlaylistDBLibraryExporter : public TBaseFileStorage, public virtual IDBLibraryExporter {
  SKARVEL_CLASS(TPlaylistDBLibraryExporter, TBaseFileStorage)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Playlist").Description("Playlist file").TypeDescription("Database export filter");
  }
  using TBaseFileStorage::TBaseFileStorage;
  // Asks for file and exporter class in one dialog and stores both, or neither when it is
  // cancelled.
  bool SetupInteractive(const IStringsPtr& iSettings) override;
  // Copies the items into a new playlist and translates their file names there, then saves it
  // through the chosen exporter.
  void ExportItems(const TDBAccessPtr& iDatabase, const IPersistentArrayPtr& iItems, const IStringsPtr& iSettings,
                   const IProgressIndicatorPtr& iPI) override;
};

class TBaseRadugaAlbumDBExporter : public TLineBasedDBLibraryExporter {
  SKARVEL_CLASS(TBaseRadugaAlbumDBExporter, TLineBasedDBLibraryExporter)

 public:
  using TLineBasedDBLibraryExporter::TLineBasedDBLibraryExporter;

 protected:
  // The line is the bare file name; an item that is not a file raises an exception.
  void DoGenerateLine(const TDBAccessPtr& iDatabase, const IPlaylistItemPtr& iItem, std::string& oLine) override;
};

class TRadugaAlbumDBExporter : public TBaseRadugaAlbumDBExporter {
  SKARVEL_CLASS(TRadugaAlbumDBExporter, TBaseRadugaAlbumDBExporter)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("RadugaAlbum").Description("Raduga Album"); }
  using TBaseRadugaAlbumDBExporter::TBaseRadugaAlbumDBExporter;
};

class TShuffledRadugaAlbumDBExporter : public TBaseRadugaAlbumDBExporter {
  SKARVEL_CLASS(TShuffledRadugaAlbumDBExporter, TBaseRadugaAlbumDBExporter)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("ShuffledRadugaAlbum").Description("Raduga Album, shuffled");
  }
  using TBaseRadugaAlbumDBExporter::TBaseRadugaAlbumDBExporter;

 protected:
  // The only difference from the plain album export; the line format is inherited.
  bool GetShuffle() override { return true; }
};

class TBaseRadugaRotationDBExporter : public TLineBasedDBLibraryExporter {
  SKARVEL_CLASS(TBaseRadugaRotationDBExporter, TLineBasedDBLibraryExporter)

 public:
  using TLineBasedDBLibraryExporter::TLineBasedDBLibraryExporter;

 protected:
  // Writes the [playlist] section with the entry count, which relies on one DoGenerateLine call
  // per item.
  void DoWriteHeader(const TDBAccessPtr& iDatabase, const IPersistentArrayPtr& iItems,
                     std::vector<std::string>& oLines) override;
  // Makes "File1=name", "File2=name" and so on, in the order of the calls.
  void DoGenerateLine(const TDBAccessPtr& iDatabase, const IPlaylistItemPtr& iItem, std::string& oLine) override;

  // Raised before use, so numbering starts at 1.
  int fIndex = 0;  // the number of the last entry written
};

class TRadugaRotationDBExporter : public TBaseRadugaRotationDBExporter {
  SKARVEL_CLASS(TRadugaRotationDBExporter, TBaseRadugaRotationDBExporter)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("RadugaRotation").Description("Raduga Rotation"); }
  using TBaseRadugaRotationDBExporter::TBaseRadugaRotationDBExporter;
};

class TShuffledRadugaRotationDBExporter : public TBaseRadugaRotationDBExporter {
  SKARVEL_CLASS(TShuffledRadugaRotationDBExporter, TBaseRadugaRotationDBExporter)

 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("ShuffledRadugaRotation").Description("Raduga Rotation, shuffled");
  }
  using TBaseRadugaRotationDBExporter::TBaseRadugaRotationDBExporter;

 protected:
  // Entries are still numbered as they are written, so a shuffled list also runs File1, File2 and
  // upwards.
  bool GetShuffle() override { return true; }
};

}  // namespace skarvel
