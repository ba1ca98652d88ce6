/*
 * Gives the audio engine its shared helpers over the library: error texts and exceptions, file
 * callbacks on an IStream, channel matrices, two measuring DSPs, split prebuffering and the
 * parsing of channel groups. Failed library calls mostly go through CheckBassCall, which turns the
 * library's last error into an EBassAudio. One default channel map feeds both the nested
 * TBassMatrix and the flat matrices of FillChannelMixMatrix. The DSPs run on rendering threads and
 * work on a state struct that the caller owns, so that struct has to be filled before the DSP is
 * set and must stay in place until it is removed.
 */
#include "modules/BassAudio/BassTypes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>

#include "Classes/core/Clock.h"
#include "Classes/interfaces/FileDataInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/text/Tools.h"

namespace skarvel {

// ---------------------------------------------------------------- errors

std::string BassErrorText(int iCode) {
  static const std::map<int, const char*> texts = {
      {-1, "unknown error"},
      {1, "memory error"},
      {2, "can't open the file"},
      {3, "can't find a free sound driver"},
      {4, "the sample buffer was lost"},
      {5, "invalid handle"},
      {6, "unsupported sample format"},
      {7, "invalid position"},
      {8, "BASS_Init has not been successfully called"},
      {9, "BASS_Start has not been successfully called"},
      {14, "already initialized/paused/whatever"},
      {17, "file does not contain audio"},
      {18, "can't get a free channel"},
      {19, "an illegal type was specified"},
      {20, "an illegal parameter was specified"},
      {21, "no 3D support"},
      {22, "no EAX support"},
      {23, "illegal device number"},
      {24, "not playing"},
      {25, "illegal sample rate"},
      {27, "the stream is not a file stream"},
      {29, "no hardware voices available"},
      {31, "the MOD music has no sequence data"},
      {32, "no internet connection could be opened"},
      {33, "couldn't create the file"},
      {34, "effects are not available"},
      {37, "requested data/action is not available"},
      {38, "the channel is/isn't a \"decoding channel\""},
      {39, "a sufficient DirectX version is not installed"},
      {40, "connection timedout"},
      {41, "unsupported file format"},
      {42, "unavailable speaker"},
      {43, "invalid BASS version (used by add-ons)"},
      {44, "codec is not available/supported"},
      {45, "the channel/file has ended"},
      {46, "the device is busy"},
      {47, "unstreamable file"},
      {2000, "ACM codec selection cancelled"},
      {2100, "access denied (invalid password)"},
      {5000, "no WASAPI"},
      {5001, "buffer size is invalid"},
      {5002, "can't set category"},
      {5003, "access denied"},
  };
  const std::string code = std::to_string(iCode);
  const auto it = texts.find(iCode);
  // Codes outside the table still give a usable text: 6 becomes "unsupported sample format (BASS
  // error 6)", while 12 becomes just "BASS error 12".
  if (it == texts.end()) return "BASS error " + code;
  return std::string(it->second) + " (BASS error " + code + ")";
}

// Prefers the library's detail text and falls back to the text of the error code when there is
// none. Call it right after the failed call, before another library call replaces the error.
std::string BassFileErrorText() {
  const std::string detail = audio::ErrorGetDetail();
  return detail.empty() ? BassErrorText(audio::ErrorGetCode()) : detail;
}

// Reads the error code at the moment of the throw. The library keeps only the latest code per
// thread, so no other library call may come between the failure and this one.
void RaiseBassError(const std::string& iContext) {
  throw EBassAudio(iContext + ": " + BassErrorText(audio::ErrorGetCode()));
}

void CheckBassCall(const std::string& iContext, bool iSuccess) {
  if (!iSuccess) RaiseBassError(iContext);
}

// Never returns null: a missing module list, a missing module and one of another type all end in
// the same exception, so callers can use the result unchecked.
IBassAudioModulePtr GetBassAudioModule(IInstanceData& iInstance) {
  auto modules = iInstance.GetModules();
  if (!modules) throw Exception("Module not found");
  auto module = std::dynamic_pointer_cast<IBassAudioModule>(modules->Find(IBassAudioModule::IID, true));
  if (!module) throw Exception("Module not found");
  return module;
}

// ---------------------------------------------------------------- file callbacks

namespace {

// The library calls this when it frees its stream. The user pointer in all four callbacks is a
// borrowed IStream, which its owner has to keep alive until then.
void BassTypesFileClose(void*) {
  // The stream object stays with its owner.
}

// As in the other callbacks, no exception may leave: the caller is the library, which can't unwind
// one. A failure or a negative size reads as length 0.
audio::QWORD BassTypesFileLength(void* iUser) {
  try {
    const int64_t size = static_cast<IStream*>(iUser)->GetSize();
    return size > 0 ? static_cast<audio::QWORD>(size) : 0;
  } catch (...) {
    return 0;
  }
}

audio::DWORD BassTypesFileRead(void* iBuffer, audio::DWORD iLength, void* iUser) {
  try {
    // IStream reads an int count.
    const int count = static_cast<int>(std::min<audio::DWORD>(iLength, 0x7FFFFFFF));
    const int got = static_cast<IStream*>(iUser)->Read(iBuffer, count);
    // All bits set reports a failed read, which keeps it apart from 0, a read that delivered
    // nothing.
    return got < 0 ? 0xFFFFFFFFu : static_cast<audio::DWORD>(got);
  } catch (...) {
    return 0xFFFFFFFFu;
  }
}

bool BassTypesFileSeek(audio::QWORD iOffset, void* iUser) {
  try {
    const auto offset = static_cast<int64_t>(iOffset);
    // An offset above the int64_t range turns negative in the cast and is refused. A seek that
    // lands anywhere but on the requested offset counts as failed too.
    return offset >= 0 && static_cast<IStream*>(iUser)->Seek(offset, soBeginning) == offset;
  } catch (...) {
    return false;
  }
}

}  // namespace

const audio::FileProcs& StreamFileProcs() {
  // One table for the whole process, so the reference stays valid for any stream opened with it;
  // what differs per stream is the user pointer.
  static const audio::FileProcs procs{BassTypesFileClose, BassTypesFileLength, BassTypesFileRead, BassTypesFileSeek};
  return procs;
}

// ---------------------------------------------------------------- channel matrices

namespace {

// The default map's downmix gains, by their bit patterns.
float BassTypesGain(uint32_t iBits) {
  float f;
  // Copying the bytes is the well-defined way to reinterpret them, and the gain gets exactly these
  // bits with no rounding of a decimal literal.
  std::memcpy(&f, &iBits, sizeof f);
  return f;
}
const float kBassTypesGainHalf = BassTypesGain(0x3F000000);   // 0.5
const float kBassTypesGain414 = BassTypesGain(0x3ED413CD);    // sqrt 2 - 1
const float kBassTypesGain586 = BassTypesGain(0x3F15F61A);    // 2 - sqrt 2
const float kBassTypesGain293 = BassTypesGain(0x3E95F61A);    // 1 - 1/sqrt 2
// This is half of kBassTypesGain414 and the next is its double: the three patterns share their
// mantissa and differ by one step of the exponent.
const float kBassTypesGain207 = BassTypesGain(0x3E5413CD);
const float kBassTypesGain828 = BassTypesGain(0x3F5413CD);

// Calls iSet(output, input, gain) for every gain of the default map that is
// not 0.
template <class Set>
void BassTypesForEachDefaultMixpoint(int iInputs, int iOutputs, Set iSet) {
  // Without inputs or outputs nothing is set, so the callers' matrices stay as they were.
  if (iInputs <= 0 || iOutputs <= 0) return;
  if (iInputs == iOutputs) {
    for (int k = 0; k < iInputs; ++k) iSet(k, k, 1.0f);
    return;
  }
  if (iInputs == 1) {
    for (int o = 0; o < iOutputs; ++o) iSet(o, 0, 1.0f);
    return;
  }
  if (iInputs == 2 && (iOutputs == 4 || iOutputs == 6 || iOutputs == 8)) {
    // The second copy of the pair goes to outputs 2 and 3 of four, but to 4 and 5 of six or eight.
    // Outputs 2 and 3 then get nothing, nor do 6 and 7 of eight.
    const int rear = iOutputs == 4 ? 2 : 4;
    iSet(0, 0, 1.0f);
    iSet(1, 1, 1.0f);
    iSet(rear, 0, 1.0f);
    iSet(rear + 1, 1, 1.0f);
    return;
  }
  if (iOutputs == 1 && iInputs >= 2 && iInputs <= 8) {
    static const std::vector<float> gains[] = {
        {kBassTypesGainHalf, kBassTypesGainHalf},
        {kBassTypesGain414, kBassTypesGain414, kBassTypesGain586},
        {kBassTypesGain414, kBassTypesGain414, kBassTypesGain293, kBassTypesGain293},
        {kBassTypesGain293, kBassTypesGain293, kBassTypesGain414, kBassTypesGain207, kBassTypesGain207},
        {kBassTypesGain293, kBassTypesGain293, kBassTypesGain414, kBassTypesGain586, kBassTypesGain207, kBassTypesGain207},
    };
    // Row n serves n + 2 inputs, and the last one serves everything from six up: 2 inputs take row
    // 0, 6 and 8 inputs both take row 4. Inputs 6 and 7 therefore get no gain and are not heard in
    // the mono mix.
    const auto& row = gains[std::min(iInputs, 6) - 2];
    for (size_t i = 0; i < row.size(); ++i) iSet(0, static_cast<int>(i), row[i]);
    return;
  }
  if (iOutputs == 2 && iInputs >= 3 && iInputs <= 8) {
    // Output 0; output 1 mirrors the sides.
    static const std::vector<float> left[] = {
        {kBassTypesGain828, 0, kBassTypesGain586},
        {kBassTypesGain828, 0, kBassTypesGain586, 0},
        {kBassTypesGain586, 0, kBassTypesGain414, kBassTypesGain414, 0},
        {kBassTypesGain586, 0, kBassTypesGain414, kBassTypesGain586, kBassTypesGain414, 0},
    };
    static const std::vector<float> right[] = {
        {0, kBassTypesGain828, kBassTypesGain586},
        {0, kBassTypesGain828, 0, kBassTypesGain586},
        {0, kBassTypesGain586, kBassTypesGain414, 0, kBassTypesGain414},
        {0, kBassTypesGain586, kBassTypesGain414, kBassTypesGain586, 0, kBassTypesGain414},
    };
    // Rows start at three inputs here: 3 gives row 0 and 6, 7 or 8 give row 3, which again leaves
    // inputs 6 and 7 out.
    const size_t n = static_cast<size_t>(std::min(iInputs, 6) - 3);
    for (size_t i = 0; i < left[n].size(); ++i) {
      // Zeros are skipped and not written, which is why a caller that wants a clean matrix has to
      // clear it first.
      if (left[n][i] != 0) iSet(0, static_cast<int>(i), left[n][i]);
      if (right[n][i] != 0) iSet(1, static_cast<int>(i), right[n][i]);
    }
    return;
  }
  // Anything else: channel k to channel k, as far as both go.
  for (int k = 0; k < std::min(iInputs, iOutputs); ++k) iSet(k, k, 1.0f);
}

}  // namespace

// Matrix is indexed [output][input] and starts out silent, with every gain 0. A negative count
// gives an empty dimension.
TBassMatrix::TBassMatrix(int iInputs, int iOutputs)
    : Inputs(iInputs), Outputs(iOutputs),
      Matrix(static_cast<size_t>(std::max(iOutputs, 0)), std::vector<float>(static_cast<size_t>(std::max(iInputs, 0)))) {}

// Writes the default map into one block of the matrix and leaves all other cells alone, so several
// blocks can be laid out by repeated calls. For 2 inputs and 2 outputs at input offset 2 and
// output offset 4 it sets Matrix[4][2] and Matrix[5][3] to 1. Gains that the map has as 0 are not
// written, so older values in the block survive.
void TBassMatrix::SetMixpoints(int iInputChannels, int iOutputChannels, int iInputOffset, int iOutputOffset) {
  if (iInputOffset < 0 || iOutputOffset < 0 || iInputOffset + iInputChannels > Inputs ||
      iOutputOffset + iOutputChannels > Outputs)
    AssertionFailure(__FILE__, __LINE__, "The channel block does not fit the matrix");
  BassTypesForEachDefaultMixpoint(iInputChannels, iOutputChannels, [&](int iOut, int iIn, float iGain) {
    Matrix[static_cast<size_t>(iOutputOffset + iOut)][static_cast<size_t>(iInputOffset + iIn)] = iGain;
  });
}

// Lays the rows end to end, one output after the other: the gain from input i to output o lands at
// o * Inputs + i. With 2 inputs, output 2 and input 1 are at index 5.
std::vector<float> TBassMatrix::ToFloatArray() const {
  std::vector<float> result;
  result.reserve(static_cast<size_t>(std::max(Inputs, 0) * std::max(Outputs, 0)));
  for (const auto& row : Matrix) result.insert(result.end(), row.begin(), row.end());
  return result;
}

// The channel must already be plugged into a mixer. The call passes no size: the library reads as
// many gains as the channel and its mixer have channels, so Inputs and Outputs must match those
// two counts.
void TBassMatrix::Apply(uint32_t iChannel) const {
  const std::vector<float> flat = ToFloatArray();
  CheckBassCall("BASS_Mixer_ChannelSetMatrix", audio::MixerChannelSetMatrix(iChannel, flat.data()));
}

// Clears the whole matrix, then writes the default map with iFlatOffset as the index of its first
// gain. Each output takes iInputChannels entries: 2 inputs to 2 outputs at offset 8 set indexes 8
// and 11.
void FillChannelMixMatrix(int iInputChannels, int iOutputChannels, int iFlatOffset, std::vector<float>& oMatrix) {
  std::fill(oMatrix.begin(), oMatrix.end(), 0.0f);
  BassTypesForEachDefaultMixpoint(iInputChannels, iOutputChannels, [&](int iOut, int iIn, float iGain) {
    // Computed in 64 bits so that a large offset can't overflow before the range check sees it.
    const int64_t index = int64_t{iFlatOffset} + int64_t{iOut} * iInputChannels + iIn;
    if (index < 0 || index >= static_cast<int64_t>(oMatrix.size()))
      AssertionFailure(__FILE__, __LINE__, "The channel map does not fit the matrix");
    oMatrix[static_cast<size_t>(index)] = iGain;
  });
}

// Chooses how a source is plugged into one region of a sink, a region being an equal share of the
// sink's channels. Gains are filled in only together with MIXER_CHAN_MATRIX; with the other flags
// oMatrix stays all zeros and the library's own mapping is meant. For a region that does not
// exist, oFlags keeps the value the caller put there.
void GetSourceMixMatrix(IAudioSink& iSink, uint32_t iSourceChannel, int iRegion, std::vector<float>& oMatrix,
                        uint32_t& oFlags) {
  oMatrix.clear();
  audio::ChannelInfo info;
  audio::ChannelGetInfo(iSourceChannel, &info);
  const int sourceChannels = static_cast<int>(info.chans);
  const int sinkChannels = iSink.GetChannelCount();
  const int regions = iSink.GetRegionCount();
  oMatrix.assign(static_cast<size_t>(std::max(sourceChannels * sinkChannels, 0)), 0.0f);
  // A region the sink does not have (or a sink without regions) gets silence.
  if (iRegion < 0 || iRegion >= regions) return;
  // The check above leaves at least one region here, so this can't divide by zero.
  const int perRegion = sinkChannels / regions;
  // Index of the region's first gain in the flat matrix. A stereo source on an 8-channel sink with
  // 4 regions has 2 channels per region, so region 2 starts at 2 * 2 * 2 = 8, the row of output 4.
  const int offset = iRegion * sourceChannels * perRegion;
  if (perRegion == sourceChannels && offset == 0) {
    oFlags = 0;
  } else if (perRegion < sourceChannels && perRegion <= 2 && offset == 0) {
    oFlags = audio::MIXER_CHAN_DOWNMIX;
  } else {
    oFlags = audio::MIXER_CHAN_MATRIX;
    FillChannelMixMatrix(sourceChannels, perRegion, offset, oMatrix);
  }
}

std::vector<int> ChannelRange(int iOffset, int iCount) {
  // An offset of 2 and a count of 3 give 2, 3, 4. A count of 0 or less gives an empty list, which
  // CreateChannelRangeMixer does not accept.
  std::vector<int> channels;
  for (int i = 0; i < iCount; ++i) channels.push_back(iOffset + i);
  return channels;
}

uint32_t CreateChannelRangeMixer(uint32_t iParentMixer, int iChannelOffset, int iChannelCount) {
  return CreateChannelRangeMixer(iParentMixer, ChannelRange(iChannelOffset, iChannelCount));
}

// Makes a mixer whose channel i feeds the parent's channel iParentChannels[i], at the parent's
// sample rate. The list need not be contiguous or sorted, and a parent channel named twice
// receives the sum of both mixer channels. The caller owns the returned handle.
uint32_t CreateChannelRangeMixer(uint32_t iParentMixer, const std::vector<int>& iParentChannels) {
  audio::ChannelInfo info;
  CheckBassCall("BASS_ChannelGetInfo", audio::ChannelGetInfo(iParentMixer, &info));
  const int parentChannels = static_cast<int>(info.chans);
  const int count = static_cast<int>(iParentChannels.size());
  if (count <= 0 ||
      std::any_of(iParentChannels.begin(), iParentChannels.end(), [&](int c) { return c < 0 || c >= parentChannels; }))
    AssertionFailure(__FILE__, __LINE__, "The channel range does not lie within the parent mixer's channels");
  // It has to be a decoding channel to be plugged into another mixer, and the nonstop flag keeps
  // it delivering while it has no sources of its own.
  const uint32_t mixer = audio::MixerStreamCreate(
      info.freq, static_cast<audio::DWORD>(count),
      audio::SAMPLE_FLOAT | audio::MIXER_NONSTOP | audio::STREAM_DECODE);
  CheckBassCall("BASS_Mixer_StreamCreate", mixer != 0);
  try {
    // Plugged in paused: until the matrix is set below, its sound would go to the parent's
    // channels by the default mapping.
    CheckBassCall("BASS_Mixer_StreamAddChannel", audio::MixerStreamAddChannel(
                                                     iParentMixer, mixer, audio::MIXER_CHAN_MATRIX | audio::MIXER_CHAN_PAUSE));
    TBassMatrix matrix(count, parentChannels);
    // Rows are parent channels, columns the new mixer's: for {4, 5} this sets Matrix[4][0] and
    // Matrix[5][1].
    for (int i = 0; i < count; ++i)
      matrix.Matrix[static_cast<size_t>(iParentChannels[static_cast<size_t>(i)])][static_cast<size_t>(i)] = 1.0f;
    matrix.Apply(mixer);
    // Clears just the pause flag, now that the routing is in place.
    audio::MixerChannelFlags(mixer, 0, audio::MIXER_CHAN_PAUSE);
  } catch (...) {
    // The exception already carries its error text, so this library call can't change what is
    // reported. Freeing here matters because the caller never gets the handle.
    audio::StreamFree(mixer);
    throw;
  }
  return mixer;
}

// ---------------------------------------------------------------- level meter

namespace {

// Publishes the finished window and starts the next from zero. Each peak is stored on its own, so
// a reader may briefly see channels from two neighbouring windows.
void BassTypesLevelMeterWindowDone(TBassLevelData& ioData) {
  ioData.CurSample = 0;
  const int metered = std::min(ioData.ChannelCount, TBassLevelData::kMaxChannels);
  for (int c = 0; c < metered; ++c) {
    ioData.Levels[c].store(ioData.TempLevels[c], std::memory_order_relaxed);
    ioData.TempLevels[c] = 0;
  }
}

// One sample at a time: a frame that a block left open.
void BassTypesLevelMeterSample(TBassLevelData& ioData, float iSample) {
  // Channels past kMaxChannels are not measured but still counted below, or the next sample would
  // be taken for the wrong channel.
  if (ioData.NextChannel < TBassLevelData::kMaxChannels) {
    float& level = ioData.TempLevels[ioData.NextChannel];
    level = std::max(level, std::fabs(iSample));
  }
  if (++ioData.NextChannel < ioData.ChannelCount) return;
  ioData.NextChannel = 0;
  if (++ioData.CurSample >= ioData.WindowSize) BassTypesLevelMeterWindowDone(ioData);
}

// The peaks of iFrames whole frames, all inside the current window.
void BassTypesLevelMeterFrames(TBassLevelData& ioData, const float* iSamples, int64_t iFrames) {
  const int channels = ioData.ChannelCount;
  // Stereo is measured in a single pass over the interleaved pairs; other layouts take one pass
  // per channel.
  if (channels == 2) {
    float left = ioData.TempLevels[0], right = ioData.TempLevels[1];
    for (int64_t f = 0; f < iFrames; ++f) {
      left = std::max(left, std::fabs(iSamples[2 * f]));
      right = std::max(right, std::fabs(iSamples[2 * f + 1]));
    }
    ioData.TempLevels[0] = left;
    ioData.TempLevels[1] = right;
    return;
  }
  const int metered = std::min(channels, TBassLevelData::kMaxChannels);
  for (int c = 0; c < metered; ++c) {
    float level = ioData.TempLevels[c];
    for (int64_t f = 0; f < iFrames; ++f) level = std::max(level, std::fabs(iSamples[f * channels + c]));
    ioData.TempLevels[c] = level;
  }
}

// Whole frames go window by window without a decision per sample; only a
// frame split between two blocks is taken sample by sample.
void BassTypesLevelMeterDSP(audio::HDSP, audio::DWORD, void* iBuffer, audio::DWORD iLength, void* iUser) {
  auto& data = *static_cast<TBassLevelData*>(iUser);
  if (data.ChannelCount <= 0) return;
  const auto* samples = static_cast<const float*>(iBuffer);
  int64_t count = iLength / sizeof(float);
  // Finishes the frame the last block left open. If a stereo block ended on a left sample,
  // NextChannel is 1 and this takes the right one, after which whole frames line up again.
  while (data.NextChannel != 0 && count > 0) {
    BassTypesLevelMeterSample(data, *samples++);
    --count;
  }
  const int channels = data.ChannelCount;
  int64_t frames = count / channels;
  while (frames > 0) {
    // Stops at the window's end, so that no frame counts for two windows. With a window of 441 and
    // CurSample at 0, a block of 1000 frames goes as 441, 441 and 118, and the next block
    // continues at 118.
    const int64_t n = std::min<int64_t>(frames, data.WindowSize - data.CurSample);
    BassTypesLevelMeterFrames(data, samples, n);
    samples += n * channels;
    frames -= n;
    data.CurSample += static_cast<int>(n);
    if (data.CurSample >= data.WindowSize) BassTypesLevelMeterWindowDone(data);
  }
  // Samples that don't fill a frame open a new one; NextChannel remembers how far it got.
  for (int64_t rest = count % channels; rest > 0; --rest) BassTypesLevelMeterSample(data, *samples++);
}

}  // namespace

// The DSP gets the address of ioData, so it may not move or go away while the meter is installed.
// If setting the DSP fails, ioData.DSP is 0, which TBassLevelInfo takes as nothing to remove.
void InstallLevelMeter(uint32_t iChannel, TBassLevelData& ioData, int iPriority) {
  audio::ChannelInfo info;
  CheckBassCall("BASS_ChannelGetInfo", audio::ChannelGetInfo(iChannel, &info));
  ioData.ChannelCount = static_cast<int>(info.chans);
  // A hundredth of a second in frames: 441 at 44100 Hz. The minimum of 1 matters, since a window
  // of 0 would make the DSP's loop take 0 frames forever.
  ioData.WindowSize = std::max(static_cast<int>(info.freq / 100), 1);
  for (int c = 0; c < TBassLevelData::kMaxChannels; ++c) {
    ioData.Levels[c].store(0, std::memory_order_relaxed);
    ioData.TempLevels[c] = 0;
  }
  ioData.CurSample = 0;
  ioData.NextChannel = 0;
  // Last, because a rendering thread may call the meter as soon as it is set.
  ioData.DSP = audio::ChannelSetDSP(iChannel, BassTypesLevelMeterDSP, &ioData, iPriority);
}

// ---------------------------------------------------------------- silence detector

namespace {

// Sends one message per change of state, not one per block: an alarm when no sample of any channel
// has reached the threshold for the alarm duration, an OK at the first one that does. The state is
// also kept up when there is no target to notify.
void BassTypesSilenceDetectDSP(audio::HDSP, audio::DWORD, void* iBuffer, audio::DWORD iLength, void* iUser) {
  auto& state = *static_cast<TSilenceDetectorState*>(iUser);
  const auto* samples = static_cast<const float*>(iBuffer);
  const audio::DWORD count = iLength / sizeof(float);
  TBassEvents* events = state.Watch.Events();
  const auto target = static_cast<TMessageHandle>(state.AlarmMessageHandle);
  for (audio::DWORD i = 0; i < count; ++i) {
    if (std::fabs(samples[i]) >= state.ThresholdLevelLinear) {
      state.LastOverPosition = state.Position;
      if (state.IsSilence) {
        state.IsSilence = false;
        if (target != 0 && events) events->PostFromRender(target, MSG_SILENCE_OK, 1, state.AlarmParameter);
      }
    } else if (!state.IsSilence && state.Position - state.LastOverPosition >= state.AlarmDurationBytes) {
      state.IsSilence = true;
      if (target != 0 && events) events->PostFromRender(target, MSG_SILENCE_ALARM, 1, state.AlarmParameter);
    }
    // Advances in bytes of the channel's own format, the unit of AlarmDurationBytes. For 16-bit
    // stereo at 44100 Hz a second is 176400 bytes, so an alarm after 2 seconds needs 352800 bytes,
    // or 176400 samples of 2 bytes.
    state.Position += state.BytesPerSample;
  }
}

}  // namespace

// The caller sets the threshold, the duration and the alarm's target and parameter in ioState
// beforehand; the rest is derived here. ioState must stay in place until the returned DSP is
// removed, as the DSP works on it directly.
uint32_t InstallSilenceDetector(IInstanceData& iInstance, uint32_t iChannel, TSilenceDetectorState& ioState,
                                int iPriority) {
  audio::ChannelInfo info;
  CheckBassCall("BASS_ChannelGetInfo", audio::ChannelGetInfo(iChannel, &info));
  ioState.Instance = &iInstance;
  const audio::QWORD perSecond = audio::ChannelSeconds2Bytes(iChannel, 1.0);
  // The library reports failure as all bits set, which would otherwise pass for a huge rate.
  CheckBassCall("BASS_ChannelSeconds2Bytes", perSecond > 0 && perSecond != static_cast<audio::QWORD>(-1));
  ioState.BytesPerSecond = static_cast<int64_t>(perSecond);
  // Position counts bytes of the channel's format while the DSP sees floats:
  // a 16-bit channel advances by 2 bytes a sample, or the alarm would come
  // after half its duration.
  ioState.BytesPerSample = (info.flags & audio::SAMPLE_FLOAT) ? 4 : 2;
  const audio::QWORD position = audio::ChannelGetPosition(iChannel, audio::POS_BYTE);
  CheckBassCall("BASS_ChannelGetPosition", position != static_cast<audio::QWORD>(-1));
  ioState.Position = static_cast<int64_t>(position);
  // The quiet time counts from the installation; starting at 0 could raise the alarm at once on a
  // channel that is already far along.
  ioState.LastOverPosition = ioState.Position;
  // Decibels to a linear amplitude: -40 gives 0.01. At -200 and below the threshold is 0, which
  // even digital zero reaches, so no alarm is raised.
  ioState.ThresholdLevelLinear =
      ioState.ThresholdLevel <= -200 ? 0.0f : static_cast<float>(std::pow(10.0, ioState.ThresholdLevel / 20.0));
  ioState.AlarmDurationBytes = std::llround(static_cast<double>(ioState.BytesPerSecond) * ioState.AlarmDuration);
  ioState.IsSilence = false;
  // Taken before the DSP is set, because the DSP posts through this watch, which also keeps the
  // event ring alive for it.
  ioState.Watch = GetBassEvents(iInstance)->Watch();
  // Makes the library hand DSPs float samples whatever the channel's format is; the detector reads
  // its buffer as floats. The setting holds for the whole library, not just this channel.
  audio::SetConfig(audio::CONFIG_FLOATDSP, 1);
  const audio::HDSP dsp = audio::ChannelSetDSP(iChannel, BassTypesSilenceDetectDSP, &ioState, iPriority);
  // Without a DSP nobody posts, so the watch must not keep the event thread polling.
  if (dsp == 0) ioState.Watch.Reset();
  CheckBassCall("BASS_ChannelSetDSP", dsp != 0);
  return dsp;
}

// ---------------------------------------------------------------- split prebuffering

void PrebufferSplitStream(uint32_t iSplitStream, int iMilliseconds) {
  // Blocks the calling thread until the split source has buffered more than the wanted length,
  // then starts the split stream that far back. With 0 or less it returns without touching the
  // stream.
  if (iMilliseconds <= 0) return;
  const audio::DWORD source = audio::SplitStreamGetSource(iSplitStream);
  CheckBassCall("BASS_Split_StreamGetSource", source != 0);
  const audio::DWORD bufferMs = audio::GetConfig(audio::CONFIG_SPLIT_BUFFER);
  // More than the split buffer holds can't be waited for, so the wish is cut to its length.
  if (bufferMs != 0xFFFFFFFFu) iMilliseconds = std::min<int64_t>(iMilliseconds, bufferMs);
  const audio::QWORD needed = audio::ChannelSeconds2Bytes(source, iMilliseconds / 1000.0);
  audio::DWORD last = audio::SplitStreamGetAvailable(source);
  int unchanged = 0;
  // Gives up only after a run of polls without change: for 500 ms that is 2000 polls with a 1 ms
  // sleep each, and any change starts the count again. Giving up is not an error; the reset below
  // happens either way.
  while (last <= needed && unchanged < iMilliseconds * 4) {
    Sleep(1);
    const audio::DWORD available = audio::SplitStreamGetAvailable(source);
    if (available == last) {
      ++unchanged;
    } else {
      unchanged = 0;
      last = available;
    }
  }
  audio::SplitStreamResetEx(iSplitStream, static_cast<audio::DWORD>(needed));
}

// ---------------------------------------------------------------- channel groups

namespace {

std::vector<std::string> BassTypesSplitTrimmed(const std::string& iText, char iSeparator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = iText.find(iSeparator, start);
    // Empty parts are kept, so "1,,2" gives three parts and the caller can refuse the middle one.
    // Even an empty text gives one empty part.
    parts.push_back(Trim(iText.substr(start, end == std::string::npos ? std::string::npos : end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

}  // namespace

// Groups are separated by semicolons, channels by commas, and the result counts from 0: "1,2;3"
// becomes {0, 1} and {2}. A single "-" means no groups at all. A blank text or a trailing
// separator is an error, because it leaves an empty number. There is no upper limit here;
// CheckChannelGroups knows the channel count.
void ParseChannelGroups(const std::string& iText, std::vector<std::vector<int>>& oGroups) {
  oGroups.clear();
  if (Trim(iText) == "-") return;
  // Collected apart from oGroups, so an error halfway leaves the caller with an empty list and not
  // with some of the groups.
  std::vector<std::vector<int>> groups;
  try {
    for (const std::string& groupText : BassTypesSplitTrimmed(iText, ';')) {
      std::vector<int> group;
      for (const std::string& number : BassTypesSplitTrimmed(groupText, ',')) {
        int32_t value = 0;
        if (number.empty() || !TryStrToInt32(number, value))
          throw EConvertError("'" + number + "' is not a valid integer value");
        // Channel numbers count from 1; a lower one would index before the
        // first channel.
        if (value < 1) throw EConvertError("'" + number + "' is not a channel number");
        group.push_back(value - 1);
      }
      groups.push_back(std::move(group));
    }
  } catch (const std::exception& e) {
    throw Exception("Error parsing channel group configuration \"" + iText + "\": " + e.what());
  }
  oGroups = std::move(groups);
}

std::vector<std::vector<int>> ChannelGroupsOrPairs(const std::string& iText, int iChannels) {
  std::vector<std::vector<int>> groups;
  if (Trim(iText).empty()) {
    // A blank text means stereo pairs. With 5 channels these are {0, 1} and {2, 3}; the odd last
    // channel belongs to no group.
    for (int k = 0; k + 1 < iChannels; k += 2) groups.push_back({k, k + 1});
  } else {
    ParseChannelGroups(iText, groups);
  }
  return groups;
}

// Throws if a channel lies outside 0 to iChannels - 1 or occurs twice, be it in one group or in
// two. Channels that no group uses are fine.
void CheckChannelGroups(const std::vector<std::vector<int>>& iGroups, int iChannels, const char* iSide) {
  std::vector<bool> seen(static_cast<size_t>(std::max(iChannels, 0)), false);
  for (const auto& group : iGroups)
    for (int c : group) {
      // The range is tested before the lookup, since seen has no entry for a channel outside it.
      if (c >= 0 && c < iChannels && seen[static_cast<size_t>(c)])
        throw Exception("Channel " + std::to_string(c) + " is used twice in " + iSide + " configuration");
      if (c < 0 || c >= iChannels)
        throw Exception("Invalid channel " + std::to_string(c) + " in " + iSide + " configuration");
      seen[static_cast<size_t>(c)] = true;
    }
}

std::string ChannelGroupNumbers(const std::vector<int>& iGroup) {
  std::string out;
  // Back to numbers that count from 1, as ParseChannelGroups reads them: {0, 1} gives "1/2", and
  // an empty group gives an empty text.
  for (int c : iGroup) out += (out.empty() ? "" : "/") + std::to_string(c + 1);
  return out;
}

}  // namespace skarvel
