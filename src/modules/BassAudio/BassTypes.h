#pragma once
// What every part of the audio engine uses around the audio library: the
// engine's exception and the text of each library error, checked calls, the
// module lookup, file callbacks over a stream object, channel matrices, the
// sub-mixer of a channel range, the level meter and silence detector DSPs,
// split-stream prebuffering and the channel-group parser.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "modules/BassAudio/BassEvents.h"
#include "modules/BassAudio/BassInterfaces.h"
#include "platform/audio/AudioLibrary.h"

namespace skarvel {

class IInstanceData;
class IAudioSink;

// Message: "<context>: <library error text>".
class EBassAudio : public Exception {
public:
  using Exception::Exception;
};

// "can't open the file (BASS error 2)", ...; "BASS error %d" for codes it does not know.
std::string BassErrorText(int iCode);
// The calling thread's last error after a file or user stream could not be
// made, as the user who chose the file reads it: what the file is and why it
// does not play ("the file is a PNG image, not audio"), when the library
// could tell; else BassErrorText of the code.
std::string BassFileErrorText();
// Raises EBassAudio with the context and the text of the calling thread's last error.
[[noreturn]] void RaiseBassError(const std::string& iContext);
// Nothing when iSuccess, else RaiseBassError; the context is the call's name.
void CheckBassCall(const std::string& iContext, bool iSuccess);

// The module that owns the audio library; "Module not found" without one.
IBassAudioModulePtr GetBassAudioModule(IInstanceData& iInstance);

// The effect library's bit for channel n (1-based).
constexpr uint32_t BassFXChannelFlag(int iChannel) { return 1u << (iChannel - 1); }

// File callbacks for StreamCreateFileUser; the user value is an IStream*
// that the caller keeps alive for the life of the library stream. No
// exception of the stream reaches the library.
const audio::FileProcs& StreamFileProcs();

// Gains from source channels (columns) to mixer channels (rows).
struct TBassMatrix {
  int Inputs = 0;
  int Outputs = 0;
  std::vector<std::vector<float>> Matrix;  // [output][input]

  TBassMatrix() = default;
  TBassMatrix(int iInputs, int iOutputs);
  // The default channel map for the counts, into the block at the offsets.
  void SetMixpoints(int iInputChannels, int iOutputChannels, int iInputOffset, int iOutputOffset);
  std::vector<float> ToFloatArray() const;
  // Sets the matrix on the mixer source; checked.
  void Apply(uint32_t iChannel) const;
};

// Zeroes oMatrix, then writes the default channel map row by row (rows as
// long as iInputChannels) from the flat offset on.
void FillChannelMixMatrix(int iInputChannels, int iOutputChannels, int iFlatOffset, std::vector<float>& oMatrix);

// How a source channel joins a region of the sink: the mixer flags (0,
// MIXER_CHAN_DOWNMIX or MIXER_CHAN_MATRIX) and, with the matrix flag, the
// matrix to set before the source is un-paused.
void GetSourceMixMatrix(IAudioSink& iSink, uint32_t iSourceChannel, int iRegion, std::vector<float>& oMatrix,
                        uint32_t& oFlags);

// A decoding float mixer of iChannelCount channels feeding the parent's
// channels iChannelOffset onward; checked calls.
uint32_t CreateChannelRangeMixer(uint32_t iParentMixer, int iChannelOffset, int iChannelCount);
// iOffset, iOffset + 1, ... (iCount numbers).
std::vector<int> ChannelRange(int iOffset, int iCount);
// The same for any of the parent's channels: its channel k feeds the
// parent's iParentChannels[k].
uint32_t CreateChannelRangeMixer(uint32_t iParentMixer, const std::vector<int>& iParentChannels);

// Peak levels of a channel in 10 ms windows. The DSP writes only this record;
// readers take Levels at any time. Channels beyond kMaxChannels are not
// metered.
struct TBassLevelData {
  static constexpr int kMaxChannels = 32;
  int ChannelCount = 0;  // the channel's own count
  std::atomic<float> Levels[kMaxChannels] = {};  // the last completed window, linear peak
  float TempLevels[kMaxChannels] = {};           // the window being measured
  int WindowSize = 0;                            // frames per window
  int CurSample = 0;
  int NextChannel = 0;
  uint32_t DSP = 0;
};
void InstallLevelMeter(uint32_t iChannel, TBassLevelData& ioData, int iPriority);

// Silence on a channel: MSG_SILENCE_ALARM once the level stayed below the
// threshold for the alarm duration, MSG_SILENCE_OK when it rises again, each
// posted to AlarmMessageHandle (0: nobody) with AlarmParameter as Data[0].
// The owner fills the first five fields. The messages leave through the
// instance's event path (BassEvents.h), so the parameter is an integer.
struct TSilenceDetectorState {
  IInstanceData* Instance = nullptr;
  float ThresholdLevel = -30;  // dB
  double AlarmDuration = 0;    // seconds
  int64_t AlarmMessageHandle = 0;
  int64_t AlarmParameter = 0;
  float ThresholdLevelLinear = 0;
  int64_t AlarmDurationBytes = 0;
  int64_t BytesPerSecond = 0;
  int64_t BytesPerSample = 4;  // of the channel's own format, as Position counts
  int64_t Position = 0;
  int64_t LastOverPosition = 0;
  bool IsSilence = false;
  TBassEvents::TWatch Watch;  // held while the detector may post
};
uint32_t InstallSilenceDetector(IInstanceData& iInstance, uint32_t iChannel, TSilenceDetectorState& ioState,
                                int iPriority);

// Waits (on the clock) until the split's source has buffered iMilliseconds,
// then puts the split that far behind the newest data. Nothing for <= 0.
void PrebufferSplitStream(uint32_t iSplitStream, int iMilliseconds);

// "1,2;3,4" -> {{0,1},{2,3}}; "-" -> none. Raises "Error parsing channel group
// configuration "%s": %s".
void ParseChannelGroups(const std::string& iText, std::vector<std::vector<int>>& oGroups);
// The groups of a channel-group setting for iChannels channels: an empty
// text means consecutive pairs (an odd last channel in none), else as parsed.
std::vector<std::vector<int>> ChannelGroupsOrPairs(const std::string& iText, int iChannels);
// Raises "Channel %d is used twice in <side> configuration" or "Invalid
// channel %d in <side> configuration" (0-based) for the first channel named
// twice or not below iChannels, in group order.
void CheckChannelGroups(const std::vector<std::vector<int>>& iGroups, int iChannels, const char* iSide);
// "1/2": a group's channels counted from 1.
std::string ChannelGroupNumbers(const std::vector<int>& iGroup);

}  // namespace skarvel
