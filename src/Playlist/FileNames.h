#pragma once
// The program's conventions for file names: dialog filters, the standard
// action list files, configured default folders, the portable
// "$DATAFOLDER\" prefix, export and import names built from patterns, file
// searches. The path text helpers and file times are the foundation's
// (PathTools.h, FileTimes.h).
//
// Stored paths may come from Windows installations: "\" in them is read as a
// path separator, and "$DATAFOLDER\" may be written with either separator.
#include <cstdint>
#include <string>
#include <vector>

#include "Classes/core/Enums.h"
#include "Classes/core/FileTimes.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/text/PathTools.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/ToolServices.h"

namespace skarvel {

class IInstanceData;

// The file dialogs whose folder is configured; stored by key.
enum TDefaultDirectory {
  ddAddDirectoryBrowser,
  ddAddPlaylistBrowser,
  ddExportDatabase,
  ddImportDatabase,
  ddCartwallPages,
  ddCartwallPresets,
  ddInsertFiles,
  ddLoadHourTemplate,
  ddOpenPlaylist,
  ddRunScript,
  ddSaveHourTemplate,
  ddSavePlaylist,
  ddSelectIcon,
  ddSchedulerLoadList,
  ddSchedulerSaveList,
  ddArchiveDBFiles,
  ddExportAudio,
  ddImportCueSheet,
  ddFileRecorder,
  ddMiniSchedulerLog
};
SKARVEL_DESCRIBE_ENUM(TDefaultDirectory, "dd", (ddAddDirectoryBrowser), (ddAddPlaylistBrowser), (ddExportDatabase),
                      (ddImportDatabase), (ddCartwallPages), (ddCartwallPresets), (ddInsertFiles),
                      (ddLoadHourTemplate), (ddOpenPlaylist), (ddRunScript), (ddSaveHourTemplate),
                      (ddSavePlaylist), (ddSelectIcon), (ddSchedulerLoadList), (ddSchedulerSaveList),
                      (ddArchiveDBFiles), (ddExportAudio), (ddImportCueSheet), (ddFileRecorder),
                      (ddMiniSchedulerLog))

// The action lists the instance runs on its own occasions; one file each.
enum TStandardActionList {
  salMenu,
  salStartup,
  salShutdown,
  salPlaylistEmpty,
  salOnAir,
  salOffAir,
  salPFLOn,
  salPFLOff,
  salExtPFLOn,
  salExtPFLOff
};
SKARVEL_DESCRIBE_ENUM(TStandardActionList, "sal", (salMenu, "Action Menu"), (salStartup, "After Startup"),
                      (salShutdown, "Before Shutdown"),
                      (salPlaylistEmpty, "When playlist runs empty during automation"),
                      (salOnAir, "When entering ON AIR mode"), (salOffAir, "When entering OFF AIR mode"),
                      (salPFLOn, "When PFL output is started"), (salPFLOff, "When PFL output is stopped"),
                      (salExtPFLOn, "When non-player PFL output is started"),
                      (salExtPFLOff, "When non-player PFL output is stopped"))

// What GetFileLocationKind answers.
enum TFileLocationKind : int { flkFile = 0, flkInternet = 1, flkDBServer = 2, flkMemory = 3, flkEmpty = 4 };

inline constexpr const char* DATAFOLDER_PREFIX = "$DATAFOLDER\\";

// ---------------------------------------------------------------- dialog filters

std::string GetScriptFileFilter();
std::string GetActionListFileFilter();
// Every registered audio extension, in the factory's order.
std::string GetAudioFileFilter(IInstanceData& iInstance);
// All supported files first, then one entry per importer class in oClasses
// (entry k + 1 is class k), all files last.
std::string GetPlaylistImportFilterEx(IInstanceData& iInstance, std::vector<IFileStorageClassPtr>& oClasses);
std::string GetPlaylistImportFilter(IInstanceData& iInstance);

// ---------------------------------------------------------------- files and folders of the instance

// The root folder + "config" with a trailing delimiter.
std::string GetConfigFolder(IInstanceData& iInstance);
// The configuration folder + key + "Actions.ska".
std::string GetStandardActionListFilename(IInstanceData& iInstance, TStandardActionList iKind);
// A new list, loaded from the kind's file when it exists; load errors are
// logged as warnings and never raised.
IActionListPtr LoadStandardActionList(IInstanceData& iInstance, TStandardActionList iKind);
void SaveStandardActionList(IInstanceData& iInstance, TStandardActionList iKind, const IActionListPtr& iList);
// The configured folder of the dialog, or iFallback when none is configured.
std::string GetDefaultDirectory(const IConfigurationPtr& iConfiguration, TDefaultDirectory iKind,
                                const std::string& iFallback);
// Makes the configured folder current; nothing when none is configured or it cannot be entered.
void ChangeToDefaultDirectory(IInstanceData& iInstance, TDefaultDirectory iKind);
// A path below the root folder written as "$DATAFOLDER\" + the rest; others unchanged.
std::string CollapseDataFolderPath(IInstanceData& iInstance, const std::string& iPath);
// "$DATAFOLDER\" (or "$DATAFOLDER/") + rest back below the root folder; others unchanged.
std::string ExpandDataFolderPath(IInstanceData& iInstance, const std::string& iPath);
// EMessage "Unknown file extension: %s" when no importer takes the extension.
IPlaylistImporterPtr CreatePlaylistImporterForFile(IInstanceData& iInstance, const std::string& iFilename);
// The item's file name without folder, or the configured "ExportFilenameFormat"
// expanded for the item (iIndex as "%$") and made safe, with the file's extension.
std::string GetExportFilename(IInstanceData& iInstance, const IFilePlaylistItemPtr& iItem, int iIndex);
// The file of one hour or block of an imported schedule; ERangeError for a
// region outside 0..255.
std::string ExpandPlaylistImportFilename(IInstanceData& iInstance, const std::string& iFolder,
                                         const std::string& iPattern, int iRegion, int iBlock, TDateTime iTime);

// ---------------------------------------------------------------- file names and files

// Artist and title that a name spells: "Artist -- Title" (anything from a
// "~" on dropped), "Artist - Title" (split at the first " - "; a final
// " - 1999" is the year), or "(Artist) Title" after an optional track number.
// False when the name has none of these forms.
struct TArtistTitle {
  std::string Artist, Title, Year;
};
bool SplitArtistTitle(const std::string& iName, TArtistTitle& oResult);
// Characters that file names cannot hold become blanks, runs of them one
// blank; raises when nothing usable is left.
std::string MakeFileNameSafe(const std::string& iFilename);
TFileLocationKind GetFileLocationKind(const std::string& iFilename);
bool TryGetFileSize(const std::string& iFilename, int64_t& oSize);
// The file dialogs' wildcards: "*" any run, "?" one character, letter case
// ignored; "*.*" takes every name, dots or not.
bool WildcardMatch(const std::string& iPattern, const std::string& iName);
// A file or folder name lower-cased letter by letter, for comparisons that
// ignore case the way the file dialogs do.
std::string LowerCaseFileName(const std::string& iName);
// Files matching the name part of the pattern ("*", "?"; letter case ignored),
// breadth-first through the subfolders when recursive.
IStringsPtr FindFiles(const std::string& iPattern, bool iRecursive);
// FindFiles restricted to the factory's audio files.
IStringsPtr FindAudioFiles(IInstanceData& iInstance, const std::string& iPattern, bool iRecursive);
// UTF-8 lines (a byte-order mark dropped; CR LF, LF or CR end a line). EFileError when unreadable.
std::vector<std::string> LoadLinesFromFile(const std::string& iFilename);
// EFileError when unreadable.
TBytes LoadBytesFromFile(const std::string& iFilename);
// The target of a symbolic link, or the given name.
std::string ResolveShellLink(const std::string& iFilename);
// A "\\server" or "//server" name, or a file on a network file system.
bool IsNetworkPath(const std::string& iFilename);
std::string GetTempFolder();
std::string GetCommonAppDataFolder();
// An existing target is replaced only with iOverwrite; the target appears
// whole or not at all. EOSError with the system's message on failure.
void CopyFileOrRaise(const std::string& iSource, const std::string& iTarget, bool iOverwrite);

}  // namespace skarvel
