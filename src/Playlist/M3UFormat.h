#pragma once
// M3U and M3U8 lists: one file name per line. Everything that is not a plain
// audio file travels in comment lines of this system's own ("#Skarvel ..."),
// which other players skip: breaks, dummies, commands, silences, streams and
// containers with their content. On import a few further lines are read
// (database IDs, included playlists, fixed times, colours, item types) and
// two "#EXTINF" dialects of another playout system with cue points.
#include <string>
#include <vector>

#include "Playlist/PlaylistImporter.h"
#include "Playlist/PlaylistServices.h"
#include "Playlist/PlaylistTextFiles.h"

namespace skarvel {

class TBaseM3UPlaylistExporter : public TBasePlaylistExporter {
  SKARVEL_CLASS(TBaseM3UPlaylistExporter, TBasePlaylistExporter)
 public:
  using TBasePlaylistExporter::TBasePlaylistExporter;
  void SavePlaylist(const IPlaylistPtr& iPlaylist, const std::string& iFilename,
                    const IProgressIndicatorPtr& iProgressIndicator) override;
  // Appends the lines of the playlist; containers recurse.
  void SaveAsM3UData(const IPlaylistPtr& iPlaylist, std::vector<std::string>& ioLines);

 protected:
  TTextEncoding fEncoding = teAnsi;
  bool fExtM3U = false;
};

class TM3UPlaylistExporter : public TBaseM3UPlaylistExporter {
  SKARVEL_CLASS(TM3UPlaylistExporter, TBaseM3UPlaylistExporter)
 public:
  using TBaseM3UPlaylistExporter::TBaseM3UPlaylistExporter;
};

class TExtM3UPlaylistExporter : public TBaseM3UPlaylistExporter {
  SKARVEL_CLASS(TExtM3UPlaylistExporter, TBaseM3UPlaylistExporter)
 public:
  explicit TExtM3UPlaylistExporter(IInstanceData& iInstance) : TBaseM3UPlaylistExporter(iInstance) { fExtM3U = true; }
};

class TM3U8PlaylistExporter : public TBaseM3UPlaylistExporter {
  SKARVEL_CLASS(TM3U8PlaylistExporter, TBaseM3UPlaylistExporter)
 public:
  explicit TM3U8PlaylistExporter(IInstanceData& iInstance) : TBaseM3UPlaylistExporter(iInstance) {
    fEncoding = teUTF8;
  }
};

class TBaseM3UPlaylistImporter : public TBasePlaylistImporter {
  SKARVEL_CLASS(TBaseM3UPlaylistImporter, TBasePlaylistImporter)
 public:
  using TBasePlaylistImporter::TBasePlaylistImporter;

  // The lines not yet read, consumed from the front by every nesting level.
  struct TLines {
    std::vector<std::string> Items;
    size_t Next = 0;
    bool AtEnd() const { return Next >= Items.size(); }
  };
  // Why a level of LoadFromM3UData returned.
  enum TEndReason { erEndOfLines, erEndContainer, erEndAdContainer, erEndRegion, erEndRegionContainer };

  // Appends the items of the lines to the playlist until the lines end or an
  // end line of a container does (iDepth 0: the file itself, where an end
  // line without its begin line becomes an error item and reading goes on).
  TEndReason LoadFromM3UData(const IPlaylistPtr& iResult, TLines& ioLines, int iDepth = 0);
  IPlaylistExporterPtr CreateExporter() override;

 protected:
  IPlaylistPtr DoLoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr& iProgressIndicator) override;

  bool fURLEncoded = false;
  TTextEncoding fEncoding = teAnsi;

 private:
  struct TPending;
  bool HandleLine(const IPlaylistPtr& iResult, TLines& ioLines, int iDepth, const std::string& iRaw,
                  TPending& ioPending, TEndReason& oEnd);
  void AddItem(const IPlaylistPtr& iResult, const IPlaylistItemPtr& iItem, TPending& ioPending);
  IPlaylistItemPtr ReadRegionContainer(const std::string& iTitle, TLines& ioLines, int iDepth,
                                       std::vector<IPlaylistItemPtr>& oErrors);
  IPlaylistItemPtr CreateLineErrorItem(const std::string& iRaw, const std::string& iMessage);
  // Relative names against the list's folder; "\" counts as a separator.
  std::string ExpandFilename(const std::string& iName);
  std::vector<std::pair<std::string, TFileImportTasks>> FilesOfLines(const std::vector<std::string>& iLines);

  std::string fFolder;
};

class TM3UPlaylistImporter : public TBaseM3UPlaylistImporter {
  SKARVEL_CLASS(TM3UPlaylistImporter, TBaseM3UPlaylistImporter)
 public:
  using TBaseM3UPlaylistImporter::TBaseM3UPlaylistImporter;
};

class TUrlEncodedM3UPlaylistImporter : public TBaseM3UPlaylistImporter {
  SKARVEL_CLASS(TUrlEncodedM3UPlaylistImporter, TBaseM3UPlaylistImporter)
 public:
  explicit TUrlEncodedM3UPlaylistImporter(IInstanceData& iInstance) : TBaseM3UPlaylistImporter(iInstance) {
    fURLEncoded = true;
  }
};

class TM3U8PlaylistImporter : public TBaseM3UPlaylistImporter {
  SKARVEL_CLASS(TM3U8PlaylistImporter, TBaseM3UPlaylistImporter)
 public:
  explicit TM3U8PlaylistImporter(IInstanceData& iInstance) : TBaseM3UPlaylistImporter(iInstance) {
    fEncoding = teUTF8;
  }
};

// %XX sequences become their bytes; anything else stays.
std::string URLDecode(const std::string& iText);

}  // namespace skarvel
