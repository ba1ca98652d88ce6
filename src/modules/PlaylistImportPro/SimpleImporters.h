#pragma once
// Two generic text formats by which any outside scheduler hands over hour
// playlists: the TPI text playlist (timing codes, item kinds, options) and
// the simple CSV file (a start time and an ID or a file name per line).
#include <string>
#include <vector>

#include "Playlist/LineImporters.h"

namespace skarvel {

// Only iSeparator separates; double quotes protect separators and are removed.
std::vector<std::string> SplitQuotedFields(const std::string& iLine, char iSeparator);
// Split at tabs when the line has one, else at commas.
std::vector<std::string> SplitImportFields(const std::string& iLine);
// iCount characters (not bytes) from the 0-based character iStart on; to the end when iCount is npos.
std::string CharacterRange(const std::string& iText, size_t iStart, size_t iCount = std::string::npos);
// "HH:MM[:SS]" at the start of a text: true with the time of day and its parts.
bool ReadImportStartTime(const std::string& iText, TDateTime& oTime, int& oHour, int& oMinute);

// What both formats keep per file: the item type and import tasks their option lines set.
class TBaseOptionPlaylistImporter : public TLineBasedPlaylistImporter {
  SKARVEL_CLASS(TBaseOptionPlaylistImporter, TLineBasedPlaylistImporter)
 public:
  using TLineBasedPlaylistImporter::TLineBasedPlaylistImporter;

 protected:
  void BeginParse(const IPlaylistPtr& iResult, int iWantedHour, int iWantedBlock) override;
  TTextEncoding GetEncoding() override { return teUTF8; }
  bool SupportsHourFilter() override { return true; }
  bool SupportsBlockFilter() override { return true; }
  void SetOverrideItemType(const std::string& iKey);
  void SetImportTasks(const std::string& iKeys);

  TPlaylistItemType fOverrideItemType = pitUnknown;
  TFileImportTasks fImportTasks;
};

class TTPIPlaylistImporter : public TBaseOptionPlaylistImporter {
  SKARVEL_CLASS(TTPIPlaylistImporter, TBaseOptionPlaylistImporter)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TPI").Description("TPI Text Playlist Import File"); }
  using TBaseOptionPlaylistImporter::TBaseOptionPlaylistImporter;

 protected:
  void ParseLine(int iIndex, const std::string& iLine, const IPlaylistPtr& iResult, int iWantedHour, int iWantedBlock,
                 const IProgressIndicatorPtr& iProgressIndicator) override;
};

class TBaseSimpleCSVPlaylistImporter : public TBaseOptionPlaylistImporter {
  SKARVEL_CLASS(TBaseSimpleCSVPlaylistImporter, TBaseOptionPlaylistImporter)
 public:
  using TBaseOptionPlaylistImporter::TBaseOptionPlaylistImporter;

 protected:
  void ParseLine(int iIndex, const std::string& iLine, const IPlaylistPtr& iResult, int iWantedHour, int iWantedBlock,
                 const IProgressIndicatorPtr& iProgressIndicator) override;
  virtual IPlaylistItemPtr CreateLineItem(const std::string& iField2, const std::string& iField3) = 0;
};

class TSimpleCSVInternalIDPlaylistImporter : public TBaseSimpleCSVPlaylistImporter {
  SKARVEL_CLASS(TSimpleCSVInternalIDPlaylistImporter, TBaseSimpleCSVPlaylistImporter)
 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("SimpleCSVInternalID").Description("Simple CSV File (Internal ID)");
  }
  using TBaseSimpleCSVPlaylistImporter::TBaseSimpleCSVPlaylistImporter;

 protected:
  IPlaylistItemPtr CreateLineItem(const std::string& iField2, const std::string&) override {
    return LookupItem(iField2, lkInternalID);
  }
};

class TSimpleCSVExternalIDPlaylistImporter : public TBaseSimpleCSVPlaylistImporter {
  SKARVEL_CLASS(TSimpleCSVExternalIDPlaylistImporter, TBaseSimpleCSVPlaylistImporter)
 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("SimpleCSVExternalID").Description("Simple CSV File (External ID)");
  }
  using TBaseSimpleCSVPlaylistImporter::TBaseSimpleCSVPlaylistImporter;

 protected:
  IPlaylistItemPtr CreateLineItem(const std::string& iField2, const std::string&) override {
    return LookupItem(iField2, lkExternalID);
  }
};

class TSimpleCSVFilenamePlaylistImporter : public TBaseSimpleCSVPlaylistImporter {
  SKARVEL_CLASS(TSimpleCSVFilenamePlaylistImporter, TBaseSimpleCSVPlaylistImporter)
 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("SimpleCSVFilename").Description("Simple CSV File (Filename)");
  }
  using TBaseSimpleCSVPlaylistImporter::TBaseSimpleCSVPlaylistImporter;

 protected:
  IPlaylistItemPtr CreateLineItem(const std::string& iField2, const std::string& iField3) override;
};

}  // namespace skarvel
