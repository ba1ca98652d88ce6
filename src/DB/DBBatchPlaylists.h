#pragma once
// Many hour playlists at once between files and the database: the items of
// imported playlists spread over consecutive hours by a split rule and saved
// hour by hour, and the stored hours of a range of days written to files,
// one file per hour, named after the hour.
#include <string>
#include <vector>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/text/Tools.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/PlaylistServices.h"
#include "Playlist/ToolServices.h"

namespace skarvel {

class IInstanceData;
class TDBAccess;

struct TOutputPlaylistInfo {
  TDateTime Slot = 0;  // the hour
  IPlaylistPtr Playlist;
};

struct TBatchPlaylistSplit {
  TPlaylistSplitMode Mode = smNone;
  TDateTime FirstSlot = 0;           // the first hour's start
  TTimeValue Duration = 3600;        // smDuration: seconds an hour is filled to
  std::string Text;                  // smTitle, smExactTitle: the marker text
};

// The hours the items of iInputs make under iSplit, each item a copy:
// smNone one hour per input; smDuration a new hour once the last reached the
// duration (the item that crosses it stays); smFixedTime a new hour at each
// item with a hard or soft fixed time on a full hour (that hour; the item
// loses its fixed time); smTitle / smExactTitle a new hour at each item whose
// title contains the text, case ignored / equals it exactly. smAutomatic
// (and the rules that remove their marker items) make nothing here.
// An empty marker text raises "Please enter some text to be used for splitting.".
std::vector<TOutputPlaylistInfo> SplitPlaylistsIntoHours(IInstanceData& iInstance,
                                                         const std::vector<IPlaylistPtr>& iInputs,
                                                         const TBatchPlaylistSplit& iSplit);

// Saves the hours in order for the station and sub-playlist, one progress
// step each ("Saving playlists"); a failure ends it, earlier hours stay saved.
void SaveBatchPlaylists(TDBAccess& iAccess, const std::string& iStation, int iSubPlaylist,
                        const std::vector<TOutputPlaylistInfo>& iOutputs, const IProgressIndicatorPtr& iProgress);

struct TBatchPlaylistExport {
  std::string Station;
  int SubPlaylist = 0;
  TDateTime FirstDay = 0, LastDay = 0;  // dates; the last day is included
  TByteSet Hours;                       // 0 to 23
  std::string OutputFolder;
  std::string FilenameFormat = "%Y-%M-%D-%h";  // placeholders of the hour's time
  IPlaylistExporterPtr Exporter;
  std::string Extension;  // with or without its dot
};

// Writes every checked hour of the days to a file of its own: the output
// folder, the format expanded with the hour as the current time, the
// extension; an hour with nothing stored gives an empty playlist. Checks
// first, each raised as the user reads it: "Please choose an output
// folder.", "Please enter a filename format.", "Please select at least one
// hour.". Returns the files written, in order.
std::vector<std::string> ExportBatchPlaylists(IInstanceData& iInstance, TDBAccess& iAccess,
                                              const TBatchPlaylistExport& iExport,
                                              const IProgressIndicatorPtr& iProgress);

}  // namespace skarvel
