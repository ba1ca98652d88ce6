/*
 * The line-based base exporter calls the overrides declared here. DoGenerateLine puts one item's
 * line into oLine, and one format also adds a title line through DoWriteHeader. The choice of ID
 * is shared in the base class, so the three formats follow the database's setting in the same way.
 */
#pragma once
// Library exports that three outside music schedulers import: one text line
// per database item.
#include <string>

#include "DB/Library/DBLibrary.h"

namespace skarvel {

// Has no line format or description of its own; it just gives the exporters below their common
// ItemID.
class TBaseSchedulerDBExporter : public TLineBasedDBLibraryExporter {
  SKARVEL_CLASS(TBaseSchedulerDBExporter, TLineBasedDBLibraryExporter)
 public:
  using TLineBasedDBLibraryExporter::TLineBasedDBLibraryExporter;

 protected:
  // The external ID where the database uses those, else the database ID.
  std::string ItemID(const TDBAccessPtr& iDatabase, const IPlaylistItemPtr& iItem, bool iZeroPadded);
};

class TPowergoldDBExporter : public TBaseSchedulerDBExporter {
  SKARVEL_CLASS(TPowergoldDBExporter, TBaseSchedulerDBExporter)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Powergold").Description("Powergold Import File"); }
  using TBaseSchedulerDBExporter::TBaseSchedulerDBExporter;

 protected:
  // Comma text with the ID padded to eight digits, unless external IDs are in use.
  void DoGenerateLine(const TDBAccessPtr& iDatabase, const IPlaylistItemPtr& iItem, std::string& oLine) override;
};

class TMusicMasterDBExporter : public TBaseSchedulerDBExporter {
  SKARVEL_CLASS(TMusicMasterDBExporter, TBaseSchedulerDBExporter)
 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("MusicMaster").Description("MusicMaster Import File (deprecated)");
  }
  using TBaseSchedulerDBExporter::TBaseSchedulerDBExporter;

 protected:
  // Tab-separated, with the artist before the title, unlike the other two formats.
  void DoGenerateLine(const TDBAccessPtr& iDatabase, const IPlaylistItemPtr& iItem, std::string& oLine) override;
};

class TMusicGenDBExporter : public TBaseSchedulerDBExporter {
  SKARVEL_CLASS(TMusicGenDBExporter, TBaseSchedulerDBExporter)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("MusicGen").Description("MusicGen Import File"); }
  using TBaseSchedulerDBExporter::TBaseSchedulerDBExporter;

 protected:
  // Appends the title line to oLines and needs neither the database nor the items. Its columns
  // must line up with those of DoGenerateLine.
  void DoWriteHeader(const TDBAccessPtr& iDatabase, const IPersistentArrayPtr& iItems,
                     std::vector<std::string>& oLines) override;
  // Fixed-width columns; those with no matching item data are filled with blanks to keep the later
  // ones in place.
  void DoGenerateLine(const TDBAccessPtr& iDatabase, const IPlaylistItemPtr& iItem, std::string& oLine) override;
};

}  // namespace skarvel
