#pragma once
// Schedule files with one entry per line. The base reads the file into lines
// and hands each to the subclass; a line that fails becomes an error item
// (with the file, the time of the import, the line number and the line as its
// comment) and a warning, and the next line follows.
#include <string>
#include <vector>

#include "Playlist/PlaylistImporter.h"
#include "Playlist/PlaylistTextFiles.h"

namespace skarvel {

// A line the parser cannot read; its message may be empty.
class EInvalidLine : public Exception {
 public:
  using Exception::Exception;
};

class TLineBasedPlaylistImporter : public TBasePlaylistImporter {
  SKARVEL_CLASS(TLineBasedPlaylistImporter, TBasePlaylistImporter)
 public:
  using TBasePlaylistImporter::TBasePlaylistImporter;

 protected:
  IPlaylistPtr DoLoadPlaylistPart(const std::string& iFilename, int iHour, int iBlock,
                                  const IProgressIndicatorPtr& iProgressIndicator) override;
  IPlaylistPtr DoLoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr& iProgressIndicator) override;

  // The encoding the format names (the file's bytes decide how it is read).
  virtual TTextEncoding GetEncoding() { return teAnsi; }
  virtual void BeginParse(const IPlaylistPtr& iResult, int iWantedHour, int iWantedBlock);
  // Appends what the line yields; a wanted hour or block of -1 filters nothing.
  virtual void ParseLine(int iIndex, const std::string& iLine, const IPlaylistPtr& iResult, int iWantedHour,
                         int iWantedBlock, const IProgressIndicatorPtr& iProgressIndicator) = 0;

  // Relative names in a list mean files beside it.
  std::string ExpandFilename(const std::string& iName);

  int fLastHour = -1;
  int fLastBlock = -1;
  int fCurrentHour = 0;
  int fCurrentBlock = 1;
  bool fHaveContent = false;

 private:
  IPlaylistPtr LoadLines(const std::string& iFilename, int iWantedHour, int iWantedBlock,
                         const IProgressIndicatorPtr& iProgressIndicator);
};

// "hh:mm,internal ID,external ID,file name" per line; the first item of each
// hour of a whole file starts at a hard fixed time on the full hour.
class TCSVPlaylistImporter : public TLineBasedPlaylistImporter {
  SKARVEL_CLASS(TCSVPlaylistImporter, TLineBasedPlaylistImporter)
 public:
  using TLineBasedPlaylistImporter::TLineBasedPlaylistImporter;

 protected:
  bool SupportsHourFilter() override { return true; }
  void ParseLine(int iIndex, const std::string& iLine, const IPlaylistPtr& iResult, int iWantedHour, int iWantedBlock,
                 const IProgressIndicatorPtr& iProgressIndicator) override;
};

// Tab-separated fields, the second one a file name. The lists carry no hour:
// every line is taken whatever hour is wanted.
class TZaraPlaylistImporter : public TLineBasedPlaylistImporter {
  SKARVEL_CLASS(TZaraPlaylistImporter, TLineBasedPlaylistImporter)
 public:
  using TLineBasedPlaylistImporter::TLineBasedPlaylistImporter;

 protected:
  bool SupportsHourFilter() override { return true; }
  void ParseLine(int iIndex, const std::string& iLine, const IPlaylistPtr& iResult, int iWantedHour, int iWantedBlock,
                 const IProgressIndicatorPtr& iProgressIndicator) override;
};

}  // namespace skarvel
