#include "modules/BassAudio/AutoCue.h"

#include <cmath>
#include <memory>
#include <vector>

#include "Classes/core/SimpleThread.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/FileDataStream.h"
#include "Playlist/PlaylistInterfaces.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/ImportStream.h"

namespace skarvel {

namespace {

constexpr TCuePositionType kAutoCueTypes[] = {ptCueIn, ptFadeOut, ptCueOut};
constexpr const char* kAutoCueSection = "AutoCue";
// Frames of the first piece each search reads (about 0.2 s).
constexpr uint32_t kFirstPieceFrames = 8192;

struct TAutoCueDefault {
  const char* Key;
  const char* Threshold;
};
// In the order of kAutoCueTypes.
constexpr TAutoCueDefault kAutoCueDefaults[] = {{"CueIn", "-200"}, {"FadeOut", "-20"}, {"CueOut", "-200"}};

// A decoding stream over the item's file data, freed with the object.
class TAutoCueStream {
public:
  // The stream that reading the item's length opened on this thread, where
  // one is kept (seeks are exact with or without iExactSeeking).
  TAutoCueStream(const IFilePlaylistItemPtr& iItem, bool iExactSeeking) : fHandle(TakeImportStream(iItem, fStream)) {
    if (!fHandle) {
      fStream = std::make_shared<TFileDataStream>(iItem->CreateFileData(apOnAir));
      const uint32_t flags =
          audio::STREAM_DECODE | audio::SAMPLE_FLOAT | (iExactSeeking ? audio::STREAM_PRESCAN : 0u);
      fHandle = audio::StreamCreateFileUser(audio::STREAMFILE_ONCALLER, flags, StreamFileProcs(), fStream.get());
    }
    if (!fHandle) throw EBassAudio(BassFileErrorText());
    audio::ChannelInfo info;
    if (audio::ChannelGetInfo(fHandle, &info) && info.chans > 0) fFrameBytes = 4 * info.chans;
  }
  ~TAutoCueStream() { audio::StreamFree(fHandle); }
  TAutoCueStream(const TAutoCueStream&) = delete;
  TAutoCueStream& operator=(const TAutoCueStream&) = delete;

  uint32_t Handle() const { return fHandle; }
  uint32_t FrameBytes() const { return fFrameBytes; }
  double Seconds(uint64_t iBytes) const { return audio::ChannelBytes2Seconds(fHandle, iBytes); }
  // Up to iBytes; 0 at the end or on an error.
  uint32_t Read(float* oBuffer, uint32_t iBytes) {
    uint32_t done = 0;
    while (done < iBytes) {
      const audio::DWORD got = audio::ChannelGetData(fHandle, reinterpret_cast<char*>(oBuffer) + done, iBytes - done);
      if (got == static_cast<audio::DWORD>(-1) || got == 0) break;
      done += got;
    }
    return done;
  }

private:
  std::shared_ptr<IStream> fStream;
  uint32_t fHandle = 0;
  uint32_t fFrameBytes = 4;
};

// A worker told to end (the program stops, a list's load with it) does not
// decode the rest of a long file: it looks before every block.
void CheckSearchGoesOn(const IFilePlaylistItemPtr& iItem) {
  if (TSimpleThread* thread = TSimpleThread::Current(); thread && thread->Terminated())
    throw Exception("The search for the cue points of " + iItem->GetFilename() + " was stopped");
}

}  // namespace

TBassAutoCueEngine::TBassAutoCueEngine(IInstanceData& iInstance) : TInstanceObject(iInstance) {
  auto config = iInstance.GetConfig();
  for (size_t i = 0; i < std::size(kAutoCueTypes); ++i) {
    const TCuePositionType type = kAutoCueTypes[i];
    const std::string key = kAutoCueDefaults[i].Key;
    fEnabled[type] = config ? config->ReadOnOff("Skarvel", kAutoCueSection, key + "Enabled", true) : true;
    const std::string threshold = config ? config->ReadString("Skarvel", kAutoCueSection, key + "Threshold",
                                                              kAutoCueDefaults[i].Threshold)
                                         : kAutoCueDefaults[i].Threshold;
    fThreshold[type] = static_cast<int>(std::trunc(StrToFloatDot(threshold)));
  }
  if (config) {
    fMaxFadeLength = config->ReadFloat("Skarvel", kAutoCueSection, "MaxFadeLength", 0);
    fSearchBufferSize =
        static_cast<uint32_t>(std::max(0, config->ReadInteger("Skarvel", kAutoCueSection, "BufferSize", 262144)));
  }
}

void TBassAutoCueEngine::PerformAutoCueSelective(const IFilePlaylistItemPtr& iItem, TCuePositionTypes iTypes,
                                                 bool iForce) {
  TUpdateScope update(*iItem);
  std::array<bool, CUE_POSITION_TYPE_COUNT> searched{};
  bool any = false;
  for (TCuePositionType type : kAutoCueTypes) {
    searched[type] = iTypes.Contains(type) && (iForce || fEnabled[type]);
    any = any || searched[type];
  }
  TAutoCuePositions found;
  if (any) {
    auto level = [&](TCuePositionType iType) { return static_cast<float>(DBToLinear(fThreshold[iType])); };
    found = DetectCuePositions(iItem, searched[ptCueIn], searched[ptFadeOut], searched[ptCueOut], level(ptCueIn),
                               level(ptFadeOut), level(ptCueOut));
  }
  if (iTypes.Contains(ptCueIn)) iItem->SetCuePosition(ptCueIn, found.CueIn);
  if (iTypes.Contains(ptFadeOut)) iItem->SetCuePosition(ptFadeOut, found.FadeOut);
  if (iTypes.Contains(ptCueOut)) iItem->SetCuePosition(ptCueOut, found.CueOut);
  update.End();
}

TBassAutoCueEngine::TAutoCuePositions TBassAutoCueEngine::DetectCuePositions(const IFilePlaylistItemPtr& iItem,
                                                                           bool iCueIn, bool iFadeOut, bool iCueOut,
                                                                           float iCueInLevel, float iFadeOutLevel,
                                                                           float iCueOutLevel) {
  bool exactSeeking = true;
  if (auto config = Instance().GetConfig()) exactSeeking = config->ReadOnOff("Skarvel", kAutoCueSection, "SetPos", true);
  TAutoCueStream stream(iItem, exactSeeking);
  TAutoCuePositions result;
  const uint32_t bufferBytes = fSearchBufferSize * 4;
  if (bufferBytes == 0) return result;
  // Whole frames, so that every seek lands on one; at least one frame.
  const uint32_t step = std::max(stream.FrameBytes(), bufferBytes - bufferBytes % stream.FrameBytes());
  // Not cleared: the pieces read are what is searched, and a megabyte
  // cleared for each file of a long list costs more than reading it.
  const std::unique_ptr<float[]> buffer(new float[step / 4]);

  // Both searches read a small piece first and twice as much each time after,
  // up to the buffer: sound mostly begins within the first few thousand
  // samples and fades within the last second, and what lies beyond the
  // marker is never decoded. The pieces do not move a marker: the seeks are
  // exact to the sample.
  const uint32_t firstPiece = std::min(step, kFirstPieceFrames * stream.FrameBytes());
  const auto grown = [&](uint32_t iPiece) { return iPiece >= step / 2 ? step : iPiece * 2; };

  // Forward to the first sample above the cue-in level.
  uint64_t counter = 0;
  bool wanted = iCueIn;
  for (uint32_t piece = firstPiece; wanted && audio::ChannelIsActive(stream.Handle()) != audio::ACTIVE_STOPPED;
       piece = grown(piece)) {
    CheckSearchGoesOn(iItem);
    const uint32_t got = stream.Read(buffer.get(), piece);
    if (got == 0) break;
    for (uint32_t s = 0; s < got / 4; ++s, counter += 4) {
      if (std::fabs(buffer[s]) > iCueInLevel) {
        result.CueIn = stream.Seconds(counter);
        wanted = false;
        break;
      }
    }
  }

  // Backward from the end to the last samples above the fade-out and cue-out levels.
  bool wantFadeOut = iFadeOut, wantCueOut = iCueOut;
  bool foundFadeOut = false, foundCueOut = false;
  double fileEnd = 0;
  if (wantFadeOut || wantCueOut) {
    const audio::QWORD length = audio::ChannelGetLength(stream.Handle(), audio::POS_BYTE);
    uint64_t remaining = length == static_cast<audio::QWORD>(-1) ? 0 : length;
    fileEnd = stream.Seconds(remaining);
    for (uint32_t piece = firstPiece; (wantFadeOut || wantCueOut) && remaining > 0; piece = grown(piece)) {
      CheckSearchGoesOn(iItem);
      const uint64_t chunk = std::min<uint64_t>(piece, remaining);
      remaining -= chunk;
      if (!audio::ChannelSetPosition(stream.Handle(), remaining, audio::POS_BYTE)) break;
      const uint32_t got = stream.Read(buffer.get(), static_cast<uint32_t>(chunk));
      if (got == 0) break;
      for (int64_t s = got / 4 - 1; s >= 0 && (wantFadeOut || wantCueOut); --s) {
        const float x = std::fabs(buffer[static_cast<size_t>(s)]);
        const uint64_t end = remaining + static_cast<uint64_t>(s + 1) * 4;
        if (wantFadeOut && x > iFadeOutLevel) {
          result.FadeOut = stream.Seconds(end);
          wantFadeOut = false;
          foundFadeOut = true;
        }
        if (wantCueOut && x > iCueOutLevel) {
          result.CueOut = stream.Seconds(end);
          wantCueOut = false;
          foundCueOut = true;
        }
      }
    }
  }
  if (iFadeOut && iCueOut && foundFadeOut && foundCueOut && fMaxFadeLength > 0 &&
      fMaxFadeLength < result.CueOut - result.FadeOut)
    result.CueOut = result.FadeOut + fMaxFadeLength;
  // Sound up to the file's last millisecond needs no marker: the item keeps
  // positions in whole milliseconds, and a fade-out or cue-out rounded to one
  // would end the file up to half a millisecond early or late, and start the
  // next item there, instead of on the frame after the file's last.
  if (fileEnd > 0) {
    for (double* position : {&result.FadeOut, &result.CueOut})
      if (*position > 0 && fileEnd - *position < 0.0005) *position = 0;
  }
  return result;
}

}  // namespace skarvel
