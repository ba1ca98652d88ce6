#pragma once
// TBaseBassCueableSource: the library-channel source of audio with a known
// length (files, URLs, file data, multi-part items). It turns the item's cue
// positions into position syncs, so that the owner hears of each marker that
// playback passes; ramps in from the cue-in to the fade-in; applies the
// item's volume envelope, tempo and pitch; loops between loop-in and loop-out;
// repeats a 100 ms snippet in cue mode; and follows files still being written.
// The owner acts on the markers (fades, the start of the next item, the stop
// at the cue-out); where it says it will, the fade at the fade-out marker and
// the silence at the cue-out start on the marker's own frame, from the sync.
//
// Positions are seconds from the start of the channel, not from the cue-in.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "modules/BassAudio/BassAudioSource.h"

namespace skarvel {

// One per cue position type; the user value of that type's marker sync.
struct TMarkerSyncInfo {
  TCuePositionType Type = ptCueIn;
  uint32_t Sync = 0;     // 0: none
  double Position = 0;   // the position the sync is armed for
  TBassCallbackInfo* CallbackInfo = nullptr;
};

class TBaseBassCueableSource : public TBaseBassAudioSource, public virtual IMarkerActingAudioSource {
  SKARVEL_CLASS(TBaseBassCueableSource, TBaseBassAudioSource)

public:
  // The snippet that cue mode repeats.
  static constexpr double CUE_MODE_LOOP_LENGTH = 0.1;

  TBaseBassCueableSource(IInstanceData& iInstance, IPlaylistItemPtr iItem);
  ~TBaseBassCueableSource() override;

  TAudioSourceCapabilities GetCapabilities() override { return {ascCueable, ascCueMode, ascLoop}; }
  void CueModeOn(TTimeValue iPosition) override;
  void CueModeOff() override;
  // Seconds of the item's time line at the channel's start; markers move by it.
  void SetCueOffset(TTimeValue iValue);
  void SetMarkerActions(bool iFadeOut, bool iCueOut) override;

protected:
  void SetupChannel() override;
  void AfterMessageQueueCreated() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void DoItemChange() override;
  void DoSetOptions(TAudioSourceOptions iValue) override;
  TTimeValue DoGetDuration() override;
  TTimeValue DoGetPosition() override;
  void DoSetPosition(TTimeValue iValue) override;
  void DoSetVolumeEnvelope(const IEnvelopePtr& iValue) override;

  // Byte position of the channel and a seek to one; the file sources read
  // and move it through the mixer while plugged in.
  virtual uint64_t GetChannelBytePosition();
  virtual void SetChannelBytePosition(uint64_t iBytes);
  double BytesToSeconds(uint64_t iBytes) const;
  uint64_t SecondsToBytes(double iSeconds) const;

  bool fCueMode = false;
  std::atomic<int64_t> fCueModePosition{0};
  uint32_t fCueModeSync = 0;
  uint32_t fVolumeEnvelopeFX = 0;
  uint32_t fFadeInEnvelopeFX = 0;
  TCuePositions fLastCuePositions{};
  TTimeValue fCueOffset = 0;
  TTimeValue fLastCueOffset = 0;
  std::array<TMarkerSyncInfo, CUE_POSITION_TYPE_COUNT> fMarkerSyncInfo;
  // A local file whose growth is watched; empty for other sources.
  std::string fFileSizeFilename;
  bool fFileSizeChecked = false;
  int64_t fFileSize = 0;
  bool fContentChangeNotified = false;

private:
  void ApplyFadeInRamp(const TCuePositions& iPositions);
  void CheckFileSize();
  void PostFileSizeCheck();

  bool fWatchFileSize = false;  // decided at set-up, posted once the queue exists
};

}  // namespace skarvel
