#pragma once
// The cue sheet a recorder writes beside the file it records: one track entry
// per item that went on air while it recorded, its index time measured on the
// injectable clock's tick (never the wall clock), so that it follows what was
// recorded, not what the clock on the wall did.
#include <cstdint>
#include <string>

#include "Playlist/PlaylistTypes.h"

namespace skarvel {

class IInstanceData;
class IPlaylistItem;

class TRecordingCueSheet {
public:
  struct TOptions {
    TPlaylistItemTypes ItemTypes = TEnumSet<TPlaylistItemTypes>::AllValues();
    // The "REM SKARVEL_ITEMTYPE" line of each entry (not for an item of unknown type).
    bool WriteItemType = true;
  };

  explicit TRecordingCueSheet(IInstanceData& iInstance);
  TRecordingCueSheet(IInstanceData& iInstance, const TOptions& iOptions);

  void SetOptions(const TOptions& iOptions) { fOptions = iOptions; }
  const TOptions& GetOptions() const { return fOptions; }

  // Starts the cue sheet of a recording into iAudioFilename: "<audio>.cue"
  // with its FILE line; the clock starts now, nothing is accumulated. A
  // failure is logged and leaves the cue sheet off for this recording
  // (returns false).
  bool Open(const std::string& iAudioFilename);
  // No further entries for this recording.
  void Close();
  bool IsOpen() const { return !fFilename.empty(); }

  // A recorder that pauses keeps the recorded time: Pause adds the time since
  // the clock's start, Resume starts it again.
  void Pause();
  void Resume();
  // Recorded milliseconds: since the clock's start plus what pauses kept.
  int64_t ElapsedMs() const;

  // One entry for the item at the elapsed time, when the sheet is open and
  // the item's type is among the options' types. A write failure is logged;
  // the entry stays in the sheet and goes out with the next write.
  void AddItem(IPlaylistItem& iItem);
  void AddTrack(const std::string& iTitle, const std::string& iArtist, TPlaylistItemType iType, int64_t iElapsedMs);

  const std::string& GetFilename() const { return fFilename; }
  int GetTrackCounter() const { return fTrackCounter; }

  // The FILE line of a recording into iAudioFilename.
  static std::string HeaderLine(const std::string& iAudioFilename);

private:
  void Write();
  void LogError(const std::string& iError);

  IInstanceData& fInstance;
  TOptions fOptions;
  std::string fFilename;
  // The whole sheet as written: every write replaces the file, so a reader
  // never sees half an entry and a failed entry is not lost.
  std::string fContent;
  int fTrackCounter = 0;
  int64_t fStartTick = 0;
  int64_t fExtraMs = 0;
};

}  // namespace skarvel
