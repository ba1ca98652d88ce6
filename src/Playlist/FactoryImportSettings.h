#pragma once
// The instance-wide settings for turning files into items: an instance
// service of their own beside the factory, since their types belong to the
// playlist model, which the foundation's IFactory cannot see.
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Enums.h"
#include "Classes/core/Interface.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {

// How file metadata is interpreted; stored as one switch per value in
// category "Skarvel", section "FileImport".
enum TFileImportOption {
  fioImportComment,
  fioImportTags,
  fioImportArtwork,
  fioVorbisDateAsYear,
  fioMP2OutroAsFadeOut,
  fioTildeAsStartNext,
  fioTildeAsOutro,
  fioTildeAsFadeOut,
  fioStripWhitespace,
  fioImportReplayGain,
  fioReplayGainAlbum,
  fioReplayGainPreventClipping,
  fioArtistTitleFromFilename,
  fioFilenameAsExternalID,
  fioExtractExternalID,
  fioUkimediaText,
  fioZenonText,
  // Off by default: file metadata comes from outside (downloads, imports).
  fioAllowFileCommandActions
};
SKARVEL_DESCRIBE_ENUM(TFileImportOption, "fio", (fioImportComment, "Import description from file tags"),
                      (fioImportTags, "Import file tags as attributes"),
                      (fioImportArtwork, "Import album artwork from file tags"),
                      (fioVorbisDateAsYear, "Import Date field in Vorbis Comments as Year"),
                      (fioMP2OutroAsFadeOut, "Import MusiFile Outro markers as Fade Out"),
                      (fioTildeAsStartNext, "Import ~ in filename as Start Next"),
                      (fioTildeAsOutro, "Import ~ in filename as Outro"),
                      (fioTildeAsFadeOut, "Import ~ in filename as Fade Out"),
                      (fioStripWhitespace, "Strip leading and trailing whitespace from tag data"),
                      (fioImportReplayGain, "Import ReplayGain as Amplification"),
                      (fioReplayGainAlbum, "Use Album ReplayGain values if available"),
                      (fioReplayGainPreventClipping, "Prevent clipping when using ReplayGain amplification"),
                      (fioArtistTitleFromFilename, "Import artist/title from filename if no tags exist"),
                      (fioFilenameAsExternalID, "Import filename (without path or extension) as External ID"),
                      (fioExtractExternalID, "Import ## in filename as External ID"),
                      (fioUkimediaText, "Import ukimedia text metadata"), (fioZenonText, "Import Zenon text metadata"),
                      (fioAllowFileCommandActions,
                       "Keep actions from file metadata that start programs, run scripts or send commands"))
using TFileImportOptions = TSet<TFileImportOption>;

// A folder substitution for the backup and cache file names of file items.
struct TAutoBackupCacheConfig {
  std::string OriginalPath;  // lower case (ASCII letters only, so lengths stay those of the file name)
  std::string BackupPath;
  std::string CachePath;
  bool operator==(const TAutoBackupCacheConfig&) const = default;
};

class IFactoryImportSettings : public virtual IInterface {
public:
  static constexpr TGUID IID = "{1E9D05B0-29EE-4BCA-BB06-BD941EA084FB}"_guid;
  // Setters change the running value only; the configuration is not written.
  virtual TFileImportOptions GetFileImportOptions() = 0;
  virtual void SetFileImportOptions(TFileImportOptions iValue) = 0;
  // What callers without a task set of their own pass.
  virtual TFileImportTasks GetDefaultImportTasks() = 0;
  virtual void SetDefaultImportTasks(TFileImportTasks iValue) = 0;
  // The item type of new file items when the caller gives none.
  virtual TPlaylistItemType GetDefaultItemType() = 0;
  virtual void SetDefaultItemType(TPlaylistItemType iValue) = 0;
  virtual TPlaylistItemType GetDefaultTrackCueDataItemType() = 0;
  virtual void SetDefaultTrackCueDataItemType(TPlaylistItemType iValue) = 0;
  // A copy of the substitutions, in configuration order.
  virtual std::vector<TAutoBackupCacheConfig> GetAutoBackupCacheConfig() = 0;
};
using IFactoryImportSettingsPtr = std::shared_ptr<IFactoryImportSettings>;

}  // namespace skarvel
