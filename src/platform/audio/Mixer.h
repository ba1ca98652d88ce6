#pragma once
// Mixers: channels whose samples are the sum of their sources.
#include <vector>

#include "platform/audio/Channel.h"

struct SwrContext;

namespace skarvel::audio::detail {

class Mixer;

// What control threads set of a mixer source; published (the mixer's claim
// counter is the epoch), adopted by the mixer's next step.
struct SourceSettings {
  DWORD Flags = 0;
  std::vector<float> Matrix;  // rows = mixer channels, columns = source channels
  std::vector<MixerNode> Envelope;
  // A paused source this one starts when it reaches FollowerAt (its own
  // frames; -1: its end), if the follower's arm count still is FollowerArm.
  std::shared_ptr<MixerSource> Follower;
  int64_t FollowerAt = -1;
  uint64_t FollowerArm = 0;
};

// One source of a mixer. The mixer's renderer owns its render state.
struct MixerSource {
  static constexpr int64_t kNoJump = -1;
  static constexpr int64_t kJumpToSource = -2;

  ChannelPtr Source;
  Mixer* Owner = nullptr;
  Published<SourceSettings> Settings;
  // Set once a control thread took it out: the step under way leaves it.
  std::atomic<bool> Removed{false};
  // A new envelope position asked for: frames, or kJumpToSource.
  std::atomic<int64_t> EnvelopeJump{kNoJump};
  // Added with STREAM_AUTOFREE and ended: for the fault log's thread to free.
  std::atomic<bool> AutoFreeDue{false};
  // For control threads: where it was after the mixer's last step.
  std::atomic<int64_t> DecodedShown{0};
  std::atomic<int64_t> HeardShown{0};
  std::atomic<uint64_t> SeekShown{0};  // the source's seek count those belong to
  // A start after a leader: each arming or disarming counts up, so that a
  // leader armed before never starts it; a leader's renderer sets
  // TriggerCycle (its render cycle, 0: not started) and TriggerOffset
  // (mixer frames from the start of that cycle's step, up to two steps).
  std::atomic<uint64_t> ArmCount{0};
  std::atomic<uint64_t> TriggerCycle{0};
  std::atomic<int64_t> TriggerOffset{0};
  std::atomic<int64_t> TriggerStep{0};  // the frames of the leader's step

  // The renderer's.
  int64_t DelayLeft = 0;      // mixer frames before the source starts
  int64_t LengthLeft = -1;    // mixer frames it still plays; -1 = to its end
  std::atomic<bool> LengthUsedShown{false};  // LengthLeft reached 0, for control threads
  SwrContext* Resampler = nullptr;
  uint64_t SeekCount = 0;     // the source's seek count the resampler has seen
  std::vector<float> In;      // source frames for one step
  std::vector<float> Out;     // resampled frames for one step
  int64_t EnvelopePos = 0;    // source frames along the envelope
  // Where the source's frames fall in the mixer: source frame AnchorPos
  // (where it started or was last moved to; -1: not yet) came out on the
  // mixer frame OutSinceAnchor frames back. Counted, never derived from the
  // resampler's delay, so that a frame's place loses nothing to rounding.
  // The resampler gave all it held after the source's end.
  bool Drained = false;
  int64_t AnchorPos = -1;
  int64_t OutSinceAnchor = 0;
  int64_t InSinceAnchor = 0;  // source frames rendered since
  // The source's position does not move by the frames it renders (a tempo
  // stream counts its source's time line): places are then found from
  // where each step began.
  bool OffTimeline = false;
  // This step's: mixer frames of delay before its first frame,
  // OutSinceAnchor and the heard position at its start.
  int64_t StepDelay = 0;
  int64_t StepOutBefore = 0;
  int64_t StepHeardBefore = 0;
  bool AutoFreeAsked = false;
  bool LinkRunning = false;           // started by its leader, still paused in the flags
  const MixerSource* TriggeredFor = nullptr;  // the follower this leader started
  uint64_t TriggeredArm = 0;
  ~MixerSource();
};

using SourceList = std::vector<std::shared_ptr<MixerSource>>;

class Mixer final : public Channel {
public:
  // Mixer frames per internal step; bounds the scratch space of each source.
  static constexpr int64_t kStep = 1024;
  Published<SourceList> Sources;  // under Control on the control side

  int64_t Produce(float* oBuffer, int64_t iFrames, bool& oEnd) override;
  bool ProducedSilence() const override { return fSilent; }
  bool Stalled() const override { return fStalled.load(std::memory_order_relaxed); }
  void OnFree() override;
  // A mixer has nothing to seek in: a new position only restarts its count
  // and clears its end, so that one that ended with MIXER_END plays again
  // once it has sources.
  bool Seek(int64_t) override { return true; }

private:
  // Adds up to iFrames frames of one source into oMix; returns the frames it
  // gave. A source that gave silence adds nothing; ioCleared: whether oMix
  // holds iFrames frames of sums yet (else it is cleared before the first add).
  int64_t MixSource(MixerSource& ioSource, float* oMix, int64_t iFrames, bool& ioCleared);
  int64_t Pull(MixerSource& ioSource, float* oBuffer, int64_t iFrames);
  // A paused live source: pulls iFrames mixer frames of it and drops them.
  void PassOver(MixerSource& ioSource, int64_t iFrames);
  // A paused source: true when its leader started it (then mixed from its offset).
  bool StartedByLeader(MixerSource& ioSource);
  // After a leader's step (iResult as MixSource gave it): starts its follower when due.
  void StartFollower(MixerSource& ioLeader, const SourceSettings& iSet, int64_t iResult, int64_t iFrames);
  std::atomic<bool> fStalled{false};
  bool fSilent = false;  // the last Produce: no source added anything
};

// Default map of a source's channels onto a mixer's (the downmix gains included).
std::vector<float> DefaultMatrix(DWORD iInputs, DWORD iOutputs, bool iDownmix);

}  // namespace skarvel::audio::detail
