#pragma once
// Playlists turned into text for people: a printable HTML page (plain, or
// with a start-time column and one column per user attribute) and a custom
// text file with one line per item from a configured template. None reads back.
#include <string>

#include "Playlist/PlaylistImporter.h"
#include "Playlist/PlaylistServices.h"

namespace skarvel {

class TBaseHTMLPlaylistExporter : public TBasePlaylistExporter {
  SKARVEL_CLASS(TBaseHTMLPlaylistExporter, TBasePlaylistExporter)
 public:
  using TBasePlaylistExporter::TBasePlaylistExporter;

 protected:
  void WritePage(const IPlaylistPtr& iPlaylist, const std::string& iFilename, bool iExtended);
};

class THTMLPlaylistExporter : public TBaseHTMLPlaylistExporter {
  SKARVEL_CLASS(THTMLPlaylistExporter, TBaseHTMLPlaylistExporter)
 public:
  using TBaseHTMLPlaylistExporter::TBaseHTMLPlaylistExporter;
  void SavePlaylist(const IPlaylistPtr& iPlaylist, const std::string& iFilename,
                    const IProgressIndicatorPtr& iProgressIndicator) override;
};

class TExtHTMLPlaylistExporter : public TBaseHTMLPlaylistExporter {
  SKARVEL_CLASS(TExtHTMLPlaylistExporter, TBaseHTMLPlaylistExporter)
 public:
  using TBaseHTMLPlaylistExporter::TBaseHTMLPlaylistExporter;
  void SavePlaylist(const IPlaylistPtr& iPlaylist, const std::string& iFilename,
                    const IProgressIndicatorPtr& iProgressIndicator) override;
};

// The template is "Format" in section "CustomTextExport" of the main settings.
class TCustomTextPlaylistExporter : public TBasePlaylistExporter {
  SKARVEL_CLASS(TCustomTextPlaylistExporter, TBasePlaylistExporter)
 public:
  using TBasePlaylistExporter::TBasePlaylistExporter;
  void SavePlaylist(const IPlaylistPtr& iPlaylist, const std::string& iFilename,
                    const IProgressIndicatorPtr& iProgressIndicator) override;
};

// Text for an HTML page: letters, digits and "_" stay; every second blank of
// a run becomes "&nbsp;"; characters with a named HTML 4 entity (and "'")
// become that entity; the rest stays.
std::string HTMLEncodeText(const std::string& iText);

}  // namespace skarvel
