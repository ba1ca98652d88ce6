/*
 * Builds a cue sheet in memory and writes it out whole after each track. A non-empty fFilename
 * marks the sheet as open; without a successful Open, AddItem and AddTrack do nothing. AddItem
 * takes its index time from ElapsedMs, while AddTrack accepts one from the caller.
 */
#include "Instance/services/RecordingCueSheet.h"

#include <cstdio>
#include <exception>

#include "Classes/core/Clock.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/PathTools.h"
#include "Classes/text/Tools.h"
#include "Playlist/CueSheet.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

TRecordingCueSheet::TRecordingCueSheet(IInstanceData& iInstance) : fInstance(iInstance) {}

TRecordingCueSheet::TRecordingCueSheet(IInstanceData& iInstance, const TOptions& iOptions)
    : fInstance(iInstance), fOptions(iOptions) {}

std::string TRecordingCueSheet::HeaderLine(const std::string& iAudioFilename) {
  // Names the file without its folder, as the sheet lies beside the audio.
  return "FILE \"" + ExtractFileNameAnySeparator(iAudioFilename) + "\" " + CueSheetFileType(iAudioFilename);
}

bool TRecordingCueSheet::Open(const std::string& iAudioFilename) {
  fFilename = iAudioFilename + ".cue";
  fTrackCounter = 0;
  fStartTick = TickCount64();
  fExtraMs = 0;
  fContent = HeaderLine(iAudioFilename) + "\r\n";
  try {
    // Written before any track exists, so a path that cannot be written shows up at the start.
    SaveBytesToFileAtomic(fFilename, fContent);
    return true;
  } catch (const std::exception& e) {
    // Logged before the clearing below, because LogError puts fFilename into its text.
    LogError(e.what());
    fFilename.clear();
    fContent.clear();
    return false;
  }
}

void TRecordingCueSheet::Close() {
  fFilename.clear();
  fContent.clear();
}

void TRecordingCueSheet::Pause() { fExtraMs += TickCount64() - fStartTick; }

void TRecordingCueSheet::Resume() { fStartTick = TickCount64(); }

// Recording 10 s, pausing 5 s and recording 3 s more gives 10000 kept by Pause plus 3000 since
// Resume, so 13000.
int64_t TRecordingCueSheet::ElapsedMs() const { return TickCount64() - fStartTick + fExtraMs; }

void TRecordingCueSheet::AddItem(IPlaylistItem& iItem) {
  if (!IsOpen()) return;
  const TPlaylistItemType type = iItem.GetItemType();
  if (!fOptions.ItemTypes.Contains(type)) return;
  AddTrack(iItem.GetTitle(), iItem.GetArtist(), type, ElapsedMs());
}

void TRecordingCueSheet::AddTrack(const std::string& iTitle, const std::string& iArtist, TPlaylistItemType iType,
                                  int64_t iElapsedMs) {
  // Checked again because AddTrack can be called without AddItem.
  if (!IsOpen() || !fOptions.ItemTypes.Contains(iType)) return;
  char track[48];
  // Numbers have at least two digits: 1 becomes "01", 100 stays "100".
  std::snprintf(track, sizeof track, "  TRACK %.2d AUDIO\r\n", ++fTrackCounter);
  fContent += track;
  fContent += "    TITLE \"" + EscapeCueSheetText(iTitle) + "\"\r\n";
  fContent += "    PERFORMER \"" + EscapeCueSheetText(iArtist) + "\"\r\n";
  if (fOptions.WriteItemType && iType != pitUnknown)
    fContent += "    REM SKARVEL_ITEMTYPE \"" + TEnum<TPlaylistItemType>::ToKey(iType) + "\"\r\n";
  fContent += "    INDEX 01 " + FormatCueSheetIndex(iElapsedMs) + "\r\n";
  Write();
}

void TRecordingCueSheet::Write() {
  try {
    SaveBytesToFileAtomic(fFilename, fContent);
  } catch (const std::exception& e) {
    LogError(e.what());
  }
}

void TRecordingCueSheet::LogError(const std::string& iError) {
  if (ISystemLogPtr log = fInstance.GetSystemLog()) log->Log(lcError, "Error writing cue sheet " + fFilename + ": " + iError);
}

}  // namespace skarvel
