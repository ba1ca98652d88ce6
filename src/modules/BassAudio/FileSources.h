#pragma once
// The file sources: a decoding channel over a file, a web address or file
// data of the file manager, plugged into the mixer of the attached sink while
// it plays (or in cue mode) and unplugged when it pauses or stops. Moving to
// another sink while playing re-plugs it there without a gap in playback.
//
// A file that ends well before its stated length (cut short, or unreadable
// from some point on) ends the source there and leaves an error in the system
// log naming the file. Where the file ended is judged by the position the
// end left, never by one that a stop or a seek set after it.
//
// With the module's option boPitching, a file of one or two channels plays
// through a tempo stream, which follows the item's tempo and pitch; positions
// and markers stay on the file's own time line. Other files, and every file
// without the option, play at their own speed whatever the setting.
#include <cstdint>
#include <string>
#include <vector>

#include "modules/BassAudio/CueableSource.h"

namespace skarvel {

class IFileData;
using IFileDataPtr = std::shared_ptr<IFileData>;
class IStream;
using IStreamPtr = std::shared_ptr<IStream>;

class TBaseBassFileAudioSource : public TBaseBassCueableSource, public virtual IFollowingAudioSource {
  SKARVEL_CLASS(TBaseBassFileAudioSource, TBaseBassCueableSource)

public:
  TBaseBassFileAudioSource(IInstanceData& iInstance, IPlaylistItemPtr iItem);
  ~TBaseBassFileAudioSource() override;

  bool GetIsPlaying() override { return ReadField(fPluggedIn); }
  void EndOfFadeCallback() override;

  // IFollowingAudioSource: plugged into the sink's mixer paused, for the
  // mixer to start when the leader's channel gets there; the leader must be
  // a source of this engine.
  bool StartAfter(const IAudioSourcePtr& iLeader, TTimeValue iPosition) override;
  void CancelStartAfter() override;
  bool HasStartedAfter() override;

protected:
  void BeforeDestruction() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void DoAttach() override;
  void DoDetach() override;
  void DoStart() override;
  void DoPause() override;
  void DoStop() override;
  void DoSetTempo(float iValue) override;
  void DoSetPitch(float iValue) override;
  // Puts the tempo stream over the decoder when the module asks for it.
  void SetupChannel() override;
  uint64_t GetChannelBytePosition() override;
  void SetChannelBytePosition(uint64_t iBytes) override;

  // The decoding float flags with the module's flags for the item.
  uint32_t CreateFlags() const;
  // What the log names when the file breaks while playing.
  virtual std::string DescribeFile() = 0;

  bool fPluggedIn = false;
  uint32_t fChannelCreateFlags = 0;
  uint32_t fMatrixFlags = 0;
  std::vector<float> fMatrix;

private:
  // Into the attached sink's mixer, paused until the matrix is set (and,
  // with iPaused, until started).
  bool PlugIn(bool iPaused = false);
  void Unplug();
  // Out of the mixer again when armed to follow another source.
  void Disarm();
  bool fArmed = false;  // in the mixer, paused, for a leader to start
};

// A local file, or a file on a web or FTP server.
class TBassURLFileAudioSource : public TBaseBassFileAudioSource {
  SKARVEL_CLASS(TBassURLFileAudioSource, TBaseBassFileAudioSource)

public:
  TBassURLFileAudioSource(IInstanceData& iInstance, IPlaylistItemPtr iItem, const std::string& iURL);

protected:
  std::string DescribeFile() override { return fURL; }

private:
  std::string fURL;
};

// File data of the file manager: a file in memory, in the cache or still
// arriving. Its change reaches the owner as MSG_AUDIOSOURCE_CONTENTCHANGE.
class TBassFileDataAudioSource : public TBaseBassFileAudioSource {
  SKARVEL_CLASS(TBassFileDataAudioSource, TBaseBassFileAudioSource)

public:
  TBassFileDataAudioSource(IInstanceData& iInstance, IPlaylistItemPtr iItem, IFileDataPtr iData);
  ~TBassFileDataAudioSource() override;

protected:
  void AfterMessageQueueCreated() override;
  std::string DescribeFile() override;

private:
  IFileDataPtr fData;
  IStreamPtr fStream;
};

}  // namespace skarvel
