#pragma once
// What the placeholder and file-name tools ask of neighbouring subsystems:
// the playlist importers (the now-playing logger's event record comes from
// Classes/LoggerInterfaces.h, the streaming module's listener count from
// Classes/interfaces/ModuleInterfaces.h).
// Their owners implement them; only what the tools call is declared here.
#include <cstdint>
#include <memory>
#include <string>

#include "Classes/interfaces/LoggerInterfaces.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/objects/ClassConfig.h"
#include "Classes/objects/UpdateObject.h"
#include "Playlist/FileStorageClass.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/PlaylistServices.h"

namespace skarvel {

enum TPlaylistSplitMode {
  smAutomatic,  // the importer filters the file itself
  smNone,
  smFixedTime,
  smDuration,
  smTitle,
  smExactTitle,
  smTitleRemove,
  smExactTitleRemove
};
SKARVEL_DESCRIBE_ENUM(TPlaylistSplitMode, "sm", (smAutomatic), (smNone), (smFixedTime), (smDuration), (smTitle),
                      (smExactTitle), (smTitleRemove), (smExactTitleRemove))

enum TPlaylistImportStyle { isDay, isHour, isBlock };
SKARVEL_DESCRIBE_ENUM(TPlaylistImportStyle, "is", (isDay), (isHour), (isBlock))

// Playlist importer classes are registered with the factory under this interface.
class IPlaylistImporter : public virtual IPlaylistStorage {
public:
  static constexpr TGUID IID = PLAYLIST_IMPORTER_GUID;
  // The lookup that resolves database items while loading; may be empty.
  virtual void SetItemLookup(const IItemLookupPtr& iLookup) = 0;
  virtual void SetFileImportTasks(TFileImportTasks iValue) = 0;
  virtual void SetDefaultItemType(TPlaylistItemType iValue) = 0;
  // How a day file is cut into hours and an hour into blocks.
  virtual void SetHourSplitMode(TPlaylistSplitMode iValue) = 0;
  virtual void SetHourSplitParameter(const std::string& iValue) = 0;
  virtual void SetBlockSplitMode(TPlaylistSplitMode iValue) = 0;
  virtual void SetBlockSplitParameter(const std::string& iValue) = 0;
  // Where the audio files named without a folder or extension are.
  virtual void SetAudioFileFolder(const std::string& iValue) = 0;
  virtual void SetAudioFileExtension(const std::string& iValue) = 0;
  // The date (and hour) and block a schedule file name stands for; false when the name does not fit the style.
  virtual bool FilenameToSlot(const std::string& iFilename, TPlaylistImportStyle iStyle, TDateTime& oSlot,
                              int& oBlock) = 0;
  // A new playlist with the file's content; an empty indicator is replaced by a dummy one.
  virtual IPlaylistPtr LoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr& iProgressIndicator) = 0;
  // One hour of a day file.
  virtual IPlaylistPtr LoadPlaylistHour(const std::string& iFilename, int iHour,
                                        const IProgressIndicatorPtr& iProgressIndicator) = 0;
  // One block of an hour of a day file, or of an hour file (iHour -1).
  virtual IPlaylistPtr LoadPlaylistBlock(const std::string& iFilename, int iHour, int iBlock,
                                         const IProgressIndicatorPtr& iProgressIndicator) = 0;
  // An exporter that writes the importer's format; empty when there is none.
  virtual IPlaylistExporterPtr CreateExporter() = 0;
};
using IPlaylistImporterPtr = std::shared_ptr<IPlaylistImporter>;

// The listeners of the streaming module: CurrentListenerCount (Classes/interfaces/ModuleInterfaces.h).

}  // namespace skarvel
