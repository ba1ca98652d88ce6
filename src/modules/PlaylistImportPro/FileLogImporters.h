/*
 * Declares one importer class per log format, each with its own class ID. Six of them take a log
 * line by line through ParseLine and differ in the filters they support and in what they remember
 * between lines. The edit list importer builds its playlist in a single DoLoadPlaylist call
 * instead.
 */
#pragma once
// Logs of outside schedulers and traffic systems whose lines name audio
// files: DynaMix (two layouts), the SR text playlist, Meridian, Zillenbiller
// commercial breaks, RAM-COMM traffic logs and WinMedia edit lists.
#include <string>

#include "Playlist/LineImporters.h"

namespace skarvel {

// A name a file system takes from any text: a few accented letters lose
// their accent, everything but ASCII letters, digits and "-" becomes "_".
std::string CleanImportFilename(const std::string& iText);

// Each line is a complete entry with time, file, length and title, so nothing is remembered
// between lines. A time or length out of range raises EConvertError instead of being skipped.
class TDynaMixPlaylistImporter : public TLineBasedPlaylistImporter {
  SKARVEL_CLASS(TDynaMixPlaylistImporter, TLineBasedPlaylistImporter)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DynaMix").Description("DynaMix"); }
  using TLineBasedPlaylistImporter::TLineBasedPlaylistImporter;

 protected:
  bool SupportsHourFilter() override { return true; }
  // The wanted block is minute * 100 + second of the start time, so 3015 asks for entries at 30:15
  // past the hour.
  bool SupportsBlockFilter() override { return true; }
  void ParseLine(int iIndex, const std::string& iLine, const IPlaylistPtr& iResult, int iWantedHour, int iWantedBlock,
                 const IProgressIndicatorPtr& iProgressIndicator) override;
};

// Reads entries of two lines, the second being the file name. The members carry the first line's
// data over to the next ParseLine call.
class TDynaMixLSTPlaylistImporter : public TLineBasedPlaylistImporter {
  SKARVEL_CLASS(TDynaMixLSTPlaylistImporter, TLineBasedPlaylistImporter)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DynaMixLST").Description("DynaMix LST"); }
  using TLineBasedPlaylistImporter::TLineBasedPlaylistImporter;

 protected:
  bool SupportsHourFilter() override { return true; }
  // Blocks are numbered as in TDynaMixPlaylistImporter, minute * 100 + second, taken from the
  // remembered start time.
  bool SupportsBlockFilter() override { return true; }
  void ParseLine(int iIndex, const std::string& iLine, const IPlaylistPtr& iResult, int iWantedHour, int iWantedBlock,
                 const IProgressIndicatorPtr& iProgressIndicator) override;

 private:
  // Start time and title of the latest time line; they are used when the file name line arrives
  // and overwritten by the next time line.
  int fStartHour = 0, fStartMinute = 0, fStartSecond = 0;
  std::string fTitle;
  // True between the two lines of an entry. It decides how the next line is read, so each path
  // through ParseLine has to leave it right.
  bool fNextLineIsFilename = false;
};

// Derives the audio file from the entry's text through CleanImportFilename and expects a ".wav" in
// the log's own folder.
class TSRTextPlaylistImporter : public TLineBasedPlaylistImporter {
  SKARVEL_CLASS(TSRTextPlaylistImporter, TLineBasedPlaylistImporter)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("SRText").Description("SR Text Playlist"); }
  using TLineBasedPlaylistImporter::TLineBasedPlaylistImporter;

 protected:
  // The accent replacement and the code point loop of CleanImportFilename work on UTF-8 text.
  TTextEncoding GetEncoding() override { return teUTF8; }
  // Only the hour can be filtered: ParseLine ignores the wanted block.
  bool SupportsHourFilter() override { return true; }
  void ParseLine(int iIndex, const std::string& iLine, const IPlaylistPtr& iResult, int iWantedHour, int iWantedBlock,
                 const IProgressIndicatorPtr& iProgressIndicator) override;
};

// Reads fixed-width columns between "|" signs; a line whose columns have other widths is skipped.
class TMeridianPlaylistImporter : public TLineBasedPlaylistImporter {
  SKARVEL_CLASS(TMeridianPlaylistImporter, TLineBasedPlaylistImporter)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Meridian").Description("Meridian"); }
  using TLineBasedPlaylistImporter::TLineBasedPlaylistImporter;

 protected:
  bool SupportsHourFilter() override { return true; }
  // A block is the start minute, 0 to 59 in a regular log.
  bool SupportsBlockFilter() override { return true; }
  void ParseLine(int iIndex, const std::string& iLine, const IPlaylistPtr& iResult, int iWantedHour, int iWantedBlock,
                 const IProgressIndicatorPtr& iProgressIndicator) override;
};

// Items have no time of their own: they take hour and block from the last line that began with
// "HH:MM", kept in fCurrentHour and fCurrentBlock. Each item becomes advertising.
class TZillenbillerSA1PlaylistImporter : public TLineBasedPlaylistImporter {
  SKARVEL_CLASS(TZillenbillerSA1PlaylistImporter, TLineBasedPlaylistImporter)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("ZillenbillerSA1").Description("Zillenbiller SA1"); }
  using TLineBasedPlaylistImporter::TLineBasedPlaylistImporter;

 protected:
  bool SupportsHourFilter() override { return true; }
  bool SupportsBlockFilter() override { return true; }
  void ParseLine(int iIndex, const std::string& iLine, const IPlaylistPtr& iResult, int iWantedHour, int iWantedBlock,
                 const IProgressIndicatorPtr& iProgressIndicator) override;
};

// Reads comma-separated records whose first field tells their type; the time of a break record
// applies to the spots that follow it. Each item becomes advertising.
class TRAMCOMMPlaylistImporter : public TLineBasedPlaylistImporter {
  SKARVEL_CLASS(TRAMCOMMPlaylistImporter, TLineBasedPlaylistImporter)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("RAMCOMM").Description("RAM-COMM"); }
  using TLineBasedPlaylistImporter::TLineBasedPlaylistImporter;

 protected:
  bool SupportsHourFilter() override { return true; }
  bool SupportsBlockFilter() override { return true; }
  // Reads "BaseDir" and "FileExtension" of the "RAM-COMM" settings.
  void BeginImport(const std::string& iFilename) override;
  // Needs BeginImport to have run for this file, since the path is put together from fBaseDir, the
  // record's second field and fExtension.
  void ParseLine(int iIndex, const std::string& iLine, const IPlaylistPtr& iResult, int iWantedHour, int iWantedBlock,
                 const IProgressIndicatorPtr& iProgressIndicator) override;

 private:
  // fBaseDir ends in a delimiter or is empty, so a name can be appended directly. fExtension is
  // appended as it stands and therefore includes its dot.
  std::string fBaseDir, fExtension;
};

// An edit list of numbered audio files in a folder beside it.
class TEDTPlaylistImporter : public TBasePlaylistImporter {
  SKARVEL_CLASS(TEDTPlaylistImporter, TBasePlaylistImporter)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("EDT").Description("WinMedia EDT"); }
  using TBasePlaylistImporter::TBasePlaylistImporter;

 protected:
  // Numbers the audio files by the order of the items, from 0, so an item skipped or added in
  // between would shift the files of all later ones. Neither hour nor block is filtered.
  IPlaylistPtr DoLoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr& iProgressIndicator) override;
};

}  // namespace skarvel
