/*
 * Pulls a decoding channel through to its end and fills a TLoudnessInfo with the results.
 * AnalyzeFile opens file data as such a channel and hands it to AnalyzeChannel, which attaches
 * LoudnessDSP and then reads block after block. The data read is thrown away: the measuring
 * happens in the callback, which feeds the TLoudnessWork passed to it as user pointer. The results
 * are taken from that object once the loop has ended.
 */
#include "modules/BassAudio/LoudnessAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Classes/core/SimpleThread.h"
#include "Classes/objects/GeneralTools.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/FileDataStream.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/LoudnessMeasures.h"

namespace skarvel {

namespace {

constexpr audio::DWORD kLoudnessReadBytes = 1048576;

// What one analysis measures; only the analysing thread touches it.
struct TLoudnessWork {
  // A single channel turns on the dual-mono weight of 2, which raises the loudness by about 3 dB.
  TLoudnessWork(uint32_t iChannels, uint32_t iRate)
      : Channels(iChannels), Loudness(iChannels, iRate, iChannels == 1), TruePeak(iChannels, iRate) {}
  uint32_t Channels;
  TR128Meter Loudness;
  TTruePeakMeter TruePeak;
  TLevelPositions Levels;
};

// Every decoded block goes to the three measures in turn, a piece small
// enough to stay in the processor's cache at a time.
void LoudnessDSP(audio::HDSP, audio::DWORD, void* iBuffer, audio::DWORD iLength, void* iUser) {
  constexpr size_t pieceFrames = 4096;
  auto& work = *static_cast<TLoudnessWork*>(iUser);
  if (iLength < 4) return;
  const auto* samples = static_cast<const float*>(iBuffer);
  const size_t values = iLength / 4;
  // Rounded down: 1027 values of a stereo channel give 513 frames and one value left over.
  size_t frames = values / work.Channels;
  while (frames > 0) {
    const size_t n = std::min(frames, pieceFrames);
    work.Loudness.Add(samples, n);
    work.TruePeak.Add(samples, n);
    work.Levels.Add(samples, n * work.Channels);
    samples += n * work.Channels;
    frames -= n;
  }
  // values beyond the last whole frame count for the levels alone, as the library hands them out
  if (const size_t rest = values % work.Channels; rest > 0) work.Levels.Add(samples, rest);
}

// Removes the DSP however the analysis ends.
struct TLoudnessCleanup {
  uint32_t Channel;
  audio::HDSP Dsp = 0;
  ~TLoudnessCleanup() {
    if (Dsp) audio::ChannelRemoveDSP(Channel, Dsp);
  }
};

}  // namespace

void TBassLoudnessAnalyzer::AnalyzeFile(const IFileDataPtr& iFileData, TLoudnessInfo& oResult,
                                        const IProgressIndicatorPtr& iPIndicator) {
  // The library reads through this object's raw pointer, so it has to outlive the channel; both
  // paths below free the channel first.
  auto stream = std::make_shared<TFileDataStream>(iFileData);
  const uint32_t channel = audio::StreamCreateFileUser(
      audio::STREAMFILE_ONCALLER, audio::STREAM_DECODE | audio::STREAM_PRESCAN | audio::SAMPLE_FLOAT, StreamFileProcs(),
      stream.get());
  if (!channel) throw Exception("BASS_StreamCreateFile: Error " + BassFileErrorText());
  try {
    AnalyzeChannel(channel, oResult, iPIndicator);
  } catch (...) {
    audio::StreamFree(channel);
    throw;
  }
  audio::StreamFree(channel);
}

// The channel must decode to float samples, because LoudnessDSP reads its buffer as floats.
void TBassLoudnessAnalyzer::AnalyzeChannel(uint32_t iChannel, TLoudnessInfo& oResult,
                                           const IProgressIndicatorPtr& iPIndicator) {
  IProgressIndicatorPtr indicator = iPIndicator;
  EnsureProgressIndicator(indicator);
  // -1000 marks a level that was not measured.
  oResult.Levels.fill(-1000);
  oResult.LoudnessRange = -1000;
  audio::ChannelInfo info;
  CheckBassCall("BASS_ChannelGetInfo", audio::ChannelGetInfo(iChannel, &info));

  // Mono is heard on two speakers.
  TLoudnessWork work(std::max<uint32_t>(1, info.chans), info.freq);
  // Declared after work, so it is destroyed first: the DSP is gone before the object it points to,
  // also when an exception leaves the loop.
  TLoudnessCleanup cleanup{iChannel};
  cleanup.Dsp = audio::ChannelSetDSP(iChannel, &LoudnessDSP, &work, 0);
  CheckBassCall("BASS_ChannelSetDSP", cleanup.Dsp != 0);

  const audio::QWORD length = audio::ChannelGetLength(iChannel, audio::POS_BYTE);
  // An unknown length, reported as -1, is given to the progress as 0.
  auto progress = indicator->StartSimpleProgress(
      length == static_cast<audio::QWORD>(-1) ? 0 : static_cast<int64_t>(length), rmPercent);
  std::vector<char> scratch(kLoudnessReadBytes);
  int64_t total = 0;
  TSimpleThread* thread = TSimpleThread::Current();
  while (audio::ChannelIsActive(iChannel) == audio::ACTIVE_PLAYING) {
    // A worker told to end (the program stops) does not decode the rest of a long file.
    if (thread && thread->Terminated()) throw Exception("The loudness measurement was stopped");
    const audio::DWORD got = audio::ChannelGetData(iChannel, scratch.data(), kLoudnessReadBytes);
    // The library's error value ends the loop without raising; the results then cover what was
    // decoded so far.
    if (got == 0xFFFFFFFFu) break;
    total += got;
    progress->SetPosition(total);
  }

  oResult.Duration = length == static_cast<audio::QWORD>(-1) ? 0 : audio::ChannelBytes2Seconds(iChannel, length);
  const float samplePeak = work.Levels.SamplePeak();
  oResult.Levels[ltPeak] = LinearToDB(samplePeak);
  // The levels also see values beyond the last whole frame, so the larger of both keeps the true
  // peak from falling below the sample peak.
  oResult.Levels[ltTruePeak] = LinearToDB(std::max(work.TruePeak.Peak(), samplePeak));
  const double loudness = work.Loudness.Integrated();
  // Silence, or less than 400 ms of sound, gives minus infinity here, and the level stays at
  // -1000.
  if (std::isfinite(loudness)) oResult.Levels[ltLoudness] = loudness;
  oResult.LoudnessRange = work.Loudness.Range();

  // A level never reached has the byte position -1 and becomes -1 second.
  const auto seconds = [&](int64_t iBytes) {
    return iBytes < 0 ? -1.0 : audio::ChannelBytes2Seconds(iChannel, static_cast<audio::QWORD>(iBytes));
  };
  for (int index = 0; index < TLevelPositions::kLevels; ++index) {
    oResult.FirstSampleValuePosition[static_cast<size_t>(index)] = seconds(work.Levels.FirstByte(index));
    oResult.LastSampleValuePosition[static_cast<size_t>(index)] = seconds(work.Levels.LastByte(index));
  }
}

}  // namespace skarvel
