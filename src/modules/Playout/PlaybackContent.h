#pragma once
// TPlaybackContent: where a playback control's content came from and what it
// looked like then. It replaces or saves the whole list (new, the default
// playlist, a file, data already loaded, save back, save as, save as
// default), each in one update bracket of the control, and resets the
// content info: the provider, the base content and version, and the flag
// that the list changed since, which the update pass sets again once the
// list differs from its base. It lives inside its control; the content info
// shares the control's lock.
#include <string>

#include "Playlist/Playlist.h"
#include "Playlist/engine/PlayerInterfaces.h"

namespace skarvel {

class TPlaybackControl;

class TPlaybackContent {
public:
  explicit TPlaybackContent(TPlaybackControl& iControl) : fControl(iControl) {}
  TPlaybackContent(const TPlaybackContent&) = delete;
  TPlaybackContent& operator=(const TPlaybackContent&) = delete;

  // At creation: the content info on the control's lock, the empty list as base.
  void Init();
  // Where the content came from and whether it changed since.
  const IPlaylistContentInfoPtr& GetInfo() const { return fInfo; }

  // The config folder's "default%d.skp" with the control's 0-based index.
  std::string GetDefaultFilename();
  std::string GetCurrentFilename();
  void New();
  void LoadDefault();
  void LoadFile(const std::string& iFilename);
  void LoadFile(const std::string& iFilename, const IPlaylistImporterPtr& iImporter);
  void LoadFileData(const std::string& iFilename, const IPlaylistPtr& iData);
  void Save();
  void SaveDefault();
  void SaveAsFile(const std::string& iFilename, IPlaylistExporterPtr iExporter,
                  const IProgressIndicatorPtr& iProgressIndicator);

  // In the update pass, under the control's lock: marks the content modified
  // once it differs from its base. iChanged: the pass's change bits.
  void CheckModified(uint32_t iChanged);

private:
  void TakeAsBase(const IPlaylistPtr& iContent);
  // A new playlist holding a copy of the items with their metadata.
  IPlaylistPtr CopyOfContent();

  TPlaybackControl& fControl;
  IPlaylistContentInfoPtr fInfo;
  std::string fBaseHash;  // of the content as loaded or saved
  int fBaseCount = 0;     // its number of items: another number needs no hash
};

}  // namespace skarvel
