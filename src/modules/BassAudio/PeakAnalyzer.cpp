/*
 * Computes the peak curve of an audio file in the background and averages it for whatever stretch
 * and resolution a display asks for. The curve is kept as a pyramid: level n splits the file into
 * 2^n chunks of PEAKDATA_LENGTH values each. GetData picks a level, fills gaps from neighbouring
 * levels, and leaves the list of missing chunks to the worker thread. The worker takes each one
 * from the peak data service or decodes it, stores it, and sends MSG_DATA_READY once a batch is
 * through, so that the caller can ask again. Initialize has to set the item first, since duration,
 * stream and cache key come from it.
 */
#include "modules/BassAudio/PeakAnalyzer.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "Classes/core/FileTimes.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/messages/Messages.h"
#include "Classes/text/Tools.h"
#include "Playlist/FileDataStream.h"
#include "Playlist/FileNames.h"
#include "Playlist/PlaceholderTemplates.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/StreamCreators.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/PeakDataCache.h"

namespace skarvel {

IBassPeakAnalyzer::~IBassPeakAnalyzer() = default;

namespace {

// The largest absolute value: for floats without NaN the order of the
// absolute values is that of their bits as unsigned numbers, which the
// compiler turns into vector code.
float PeakAbsMax(const float* iSamples, uint32_t iCount) {
  uint32_t most = 0;
  for (uint32_t i = 0; i < iCount; ++i) {
    // Clearing the sign bit gives the absolute value: -0.5 is 0xBF000000 and becomes 0x3F000000,
    // which is 0.5. An empty run yields 0.
    const uint32_t bits = std::bit_cast<uint32_t>(iSamples[i]) & 0x7FFFFFFFu;
    most = bits > most ? bits : most;
  }
  // A NaN (all exponent bits and a fraction) would sort above everything.
  return most > 0x7F800000u ? 0.0f : std::bit_cast<float>(most);
}

}  // namespace

// Has to run before the analyzers are made, because their constructor looks the service up once
// and keeps the result. A service that is already registered stays in place.
void RegisterPeakDataCache(IInstanceData& iInstance) {
  if (!iInstance.GetService<IPeakDataService>())
    iInstance.GetServices().RegisterService<IPeakDataService>(
        std::make_shared<TPeakDataCache>(iInstance, iInstance.GetRootFolder() + "peakdata.db"));
}

// Without a service the analyzer still works, but then it decodes each chunk it is asked for.
TBassPeakAnalyzer::TBassPeakAnalyzer(IInstanceData& iInstance) : TUpdateObject(iInstance) {
  fService = iInstance.GetService<IPeakDataService>();
  int priority = tpLowest;
  if (auto config = iInstance.GetConfig()) priority = config->ReadInteger("bass", "General", "PeakAnalyzerPriority", priority);
  fWorker = std::make_unique<TSimpleThread>(
      true,
      [this] {
        // Not through fWorker: it is cleared before the thread is joined.
        TSimpleThread& self = *TSimpleThread::Current();
        try {
          WorkerLoop(self);
        } catch (...) {
          // An exception that gets this far ends the thread's function; the loop is not started
          // again, so no further chunks are generated.
          ReportDroppedException(&Instance(), "PeakAnalyzer WorkerThread");
        }
      },
      "PeakAnalyzer WorkerThread");
  // The priority is a free number in the configuration, so it is clamped before the cast to the
  // enum.
  fWorker->SetPriority(static_cast<TThreadPriority>(std::clamp(priority, 0, static_cast<int>(tpTimeCritical))));
  fWorker->Start();
}

TBassPeakAnalyzer::~TBassPeakAnalyzer() {
  // The worker uses the channel without a lock, so it must be joined before the stream is closed.
  fWorker.reset();
  CloseStream();
}

// Stops the worker while the object is still complete, as it calls members and notifies observers.
// The destructor repeats both steps, which does nothing more once the worker is gone and the
// channel is 0.
void TBassPeakAnalyzer::BeforeDestruction() {
  SetDeleting();
  fWorker.reset();
  CloseStream();
  TUpdateObject::BeforeDestruction();
}

void TBassPeakAnalyzer::Initialize(const IPlaylistItemPtr& iItem) {
  auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(iItem);
  // Thrown before any field changes, so a wrong item leaves the earlier state as it was.
  if (!item)
    throw Exception("BassPeakAnalyzer: Invalid item class: " + (iItem ? iItem->GetObjectClassID() : std::string()));
  std::string url = item->GetFilename();
  if (item->GetOptions().Contains(pioExpandVariables)) url = ExpandItemVariables(Instance(), iItem, url);
  TUpdateScope update(*this);
  fState = pasUninitialized;
  fItem = item;
  fStreamURL = url;
  switch (GetFileLocationKind(url)) {
    case flkFile:
      fCacheURL = "file://" + url;
      // The date goes to the service together with the URL; 0 stands for a date that could not be
      // read or does not apply.
      if (!TryGetFileModificationTime(url, fFileDate)) fFileDate = 0;
      break;
    case flkInternet:
    case flkDBServer:
      fCacheURL = url;
      fFileDate = 0;
      break;
    case flkMemory:
      // An empty cache URL keeps the service out altogether: filling, reading, storing and
      // deleting all test for it.
      fCacheURL.clear();
      fFileDate = 0;
      break;
    case flkEmpty:
      break;
  }
  // Copies, so that the service can be called after the update scope has ended.
  const std::string cacheURL = fCacheURL;
  const TDateTime fileDate = fFileDate;
  update.End();
  if (fService && !cacheURL.empty()) fService->FillCache(cacheURL, *this, fileDate);
  if (fWorker) fWorker->SetThreadName("PeakAnalyzerWorkerThread " + url);
}

// One value at a resolution of 10 per second, hence the mean over the 0.1 s that start at
// iPosition.
double TBassPeakAnalyzer::GetLevel(TTimeValue iPosition) {
  std::vector<float> value(1);
  GetData(iPosition, 10.0, value);
  return value[0];
}

// ---------------------------------------------------------------- the chunks

void TBassPeakAnalyzer::GrowLevels(int iLevel) {
  // Some callers already hold the lock here, so it has to be one that the same thread can take
  // again. Level n gets 2^n empty chunk pointers.
  TReadScope lock(*this);
  while (static_cast<int>(fChunks.size()) <= iLevel) fChunks.emplace_back(size_t{1} << fChunks.size());
}

// A missing chunk can be rebuilt from finer levels: value 5 of level 2 covers the same time as
// values 10 and 11 of level 3, and their mean is used. The recursion goes down until it finds
// stored chunks or runs out of levels, and one missing half makes the whole value unknown. The
// caller holds the lock.
bool TBassPeakAnalyzer::ExactValue(int iLevel, int64_t iPosition, float& oValue) {
  if (iLevel >= static_cast<int>(fChunks.size())) return false;
  const auto& chunk = fChunks[iLevel][static_cast<size_t>(iPosition / PEAKDATA_LENGTH)];
  if (chunk) {
    oValue = (*chunk)[static_cast<size_t>(iPosition % PEAKDATA_LENGTH)];
    return true;
  }
  float a = 0, b = 0;
  if (!ExactValue(iLevel + 1, 2 * iPosition, a) || !ExactValue(iLevel + 1, 2 * iPosition + 1, b)) return false;
  oValue = (a + b) / 2;
  return true;
}

float TBassPeakAnalyzer::CoarserValue(int iLevel, int64_t iPosition) {
  for (int level = iLevel - 1; level >= 0; --level) {
    iPosition /= 2;
    if (level < static_cast<int>(fChunks.size()))
      if (const auto& chunk = fChunks[level][static_cast<size_t>(iPosition / PEAKDATA_LENGTH)])
        return (*chunk)[static_cast<size_t>(iPosition % PEAKDATA_LENGTH)];
  }
  // Nothing known: after a failed analysis full scale, so the display does
  // not draw a file that could not be read as silence.
  return fState == pasError ? 1.0f : 0.0f;
}

bool TBassPeakAnalyzer::AssembleChunk(int iLevel, int64_t iIndex, TPeakData& oBuffer) {
  GrowLevels(iLevel);
  TReadScope lock(*this);
  bool exact = true;
  for (int j = 0; j < PEAKDATA_LENGTH; ++j) {
    const int64_t position = iIndex * PEAKDATA_LENGTH + j;
    float value = 0;
    if (!ExactValue(iLevel, position, value)) {
      exact = false;
      value = CoarserValue(iLevel, position);
    }
    oBuffer[static_cast<size_t>(j)] = value;
  }
  return exact;
}

bool TBassPeakAnalyzer::GetData(TTimeValue iOffset, double iResolution, std::vector<float>& oData) {
  std::shared_ptr<IFilePlaylistItem> item = ReadField(fItem);
  const double duration = item ? item->GetDuration() : 0;
  const double total = PeakIndexCeil(duration * iResolution);
  // The test is negated so that a NaN, which fails both comparisons, is rejected as well.
  if (const double first = std::trunc(iResolution * iOffset); !(first >= INT32_MIN && first <= INT32_MAX))
    throw ERangeError("Range check error");
  // With a duration of 0 there is nothing to analyse: oData stays as the caller passed it and
  // counts as complete. It also keeps the division by the duration below from meeting a zero.
  if (!(total > 0)) return true;
  int level = 0;
  double size = PEAKDATA_LENGTH;
  // Takes the first level with at least as many values as the whole file needs at this resolution.
  // A total of three times PEAKDATA_LENGTH passes 1 and 2 times that length and stops at 4 times,
  // which is level 2 with 4 chunks. At MAX_LEVEL the search ends even if the values are then too
  // few.
  while (total > size && level < MAX_LEVEL) {
    ++level;
    size *= 2;
  }
  const auto levelSize = static_cast<int64_t>(size);
  const double perSecond = size / duration;  // level values a second
  std::vector<bool> needed(size_t{1} << level, false);
  int64_t lastChunk = -1;
  TPeakData buffer{};
  bool result = true;
  int64_t start = 0, count = 0;
  try {
    for (size_t i = 0; i < oData.size(); ++i) {
      // The level values that the value's own stretch of time touches, and
      // only those within the file: a part drawn beside another neither
      // moves by a fraction of a value nor fades at its edges.
      const double from = iOffset + static_cast<double>(i) / iResolution;
      const double to = from + 1 / iResolution;
      start = static_cast<int64_t>(PeakIndexFloor(from * perSecond));
      const int64_t first = std::max<int64_t>(start, 0);
      // The last index is inclusive: a stretch from 2.5 to 4.2 in level values takes 2, 3 and 4.
      // Both ends are cut to the file.
      const int64_t last = std::min<int64_t>(static_cast<int64_t>(PeakIndexCeil(to * perSecond)) - 1, levelSize - 1);
      long double sum = 0;
      count = 0;
      for (int64_t k = first; k <= last; ++k, ++count) {
        const int64_t chunk = k / PEAKDATA_LENGTH;
        // Assembling a chunk is the costly part, so it is done only when the index moves into
        // another chunk.
        if (chunk != lastChunk) {
          const bool complete = AssembleChunk(level, chunk, buffer);
          needed[static_cast<size_t>(chunk)] = !complete;
          result = result && complete;
          lastChunk = chunk;
        }
        sum += buffer[static_cast<size_t>(k % PEAKDATA_LENGTH)];
      }
      // A stretch wholly before or after the file has no values and becomes 0, which also avoids a
      // division by zero.
      oData[i] = count > 0 ? static_cast<float>(sum / count) : 0.0f;
    }
  } catch (const std::exception& e) {
    if (auto log = Instance().GetSystemLog())
      log->Log(lcError, "Peak generation error for " + ReadField(fStreamURL) + ", offset=" + FloatToStrDot(6, iOffset) +
                            ", resolution=" + FloatToStrDot(6, iResolution) + ", first=" + std::to_string(start) +
                            ", resolution=" + std::to_string(count) + ", level=" + std::to_string(level) +
                            ", levelSize=" + std::to_string(levelSize) + ": " + e.what());
    // Full scale and "complete" after an error, so the caller does not wait for data that no one
    // was asked to make.
    std::fill(oData.begin(), oData.end(), 1.0f);
    return true;
  }
  if (!result) {
    {
      TReadScope lock(*this);
      // Level and list change together under the lock, because the worker uses them as one index
      // pair. They replace the previous request, whose remaining chunks are dropped.
      fCurrentLevel = level;
      fChunksNeeded = std::move(needed);
    }
    fWorker->SignalEvent();
  }
  return result;
}

void TBassPeakAnalyzer::SetCacheData(int iLevel, int iIndex, const TPeakData& iData) {
  // Level n has 2^n chunks, so level 3 accepts the indexes 0 to 7.
  if (iLevel < 0 || iLevel > MAX_LEVEL || iIndex < 0 || iIndex >= (int64_t{1} << iLevel))
    throw ERangeError("Range check error");
  TUpdateScope update(*this);
  GrowLevels(iLevel);
  // A chunk once set is never replaced: readers may hold it.
  auto& chunk = fChunks[iLevel][static_cast<size_t>(iIndex)];
  if (!chunk) chunk = std::make_shared<const TPeakData>(iData);
  update.End();
}

void TBassPeakAnalyzer::ClearCache() {
  TUpdateScope update(*this);
  const std::string cacheURL = fCacheURL;
  update.End();
  if (fService && !cacheURL.empty()) fService->DeletePeakData(cacheURL);
}

// ---------------------------------------------------------------- the worker

void TBassPeakAnalyzer::WorkerLoop(TSimpleThread& iThread) {
  while (!iThread.Terminated()) {
    bool worked = false;
    for (;;) {
      int level = 0;
      int64_t index = -1;
      {
        TReadScope lock(*this);
        level = fCurrentLevel;
        GrowLevels(level);
        for (size_t c = 0; c < fChunksNeeded.size(); ++c) {
          if (!fChunksNeeded[c]) continue;
          if (fChunks[level][c]) {
            fChunksNeeded[c] = false;
            continue;
          }
          index = static_cast<int64_t>(c);
          break;
        }
      }
      if (index < 0 || iThread.Terminated()) break;
      const TGeneration generation = GeneratePeaks(iThread, level, index);
      if (generation == genTerminated) return;
      if (generation == genStored) worked = true;
      if (generation == genFailed) {
        // Not again until someone asks again: the request is this one's.
        TReadScope lock(*this);
        if (fCurrentLevel == level && static_cast<size_t>(index) < fChunksNeeded.size())
          fChunksNeeded[static_cast<size_t>(index)] = false;
      }
    }
    // Sent once when no chunk is left to do, not for each chunk, and outside the lock.
    if (worked) NotifyObserversData(MSG_DATA_READY, nullptr);
    if (iThread.Terminated()) return;
    // GetData's signal ends the wait early.
    iThread.WaitForEvent(WORKER_IDLE_WAIT_MS);
  }
}

// The stream stays open between chunks, so a run of them opens the file once. The fields are set
// only after every call that can fail has succeeded.
void TBassPeakAnalyzer::OpenStream() {
  if (fChannel) return;
  std::shared_ptr<IFilePlaylistItem> item = ReadField(fItem);
  if (!item) throw Exception("No item");
  auto stream = std::make_shared<TFileDataStream>(item->CreateFileData(apAnalyze));
  const uint32_t channel = audio::StreamCreateFileUser(
      audio::STREAMFILE_ONCALLER, audio::STREAM_DECODE | audio::STREAM_PRESCAN | audio::SAMPLE_FLOAT, StreamFileProcs(),
      stream.get());
  if (!channel) throw EBassAudio("BASS_StreamCreateFile: Error " + BassFileErrorText());
  audio::ChannelInfo info;
  if (!audio::ChannelGetInfo(channel, &info)) {
    // The code is read before the channel is freed, since BASS keeps only the error of the latest
    // call.
    const int code = audio::ErrorGetCode();
    audio::StreamFree(channel);
    throw EBassAudio("BASS_ChannelGetInfo: Error " + BassErrorText(code));
  }
  fChannel = channel;
  fChannelInfo = info;
  // BASS got a bare pointer to the stream object for its callbacks, so this reference must last as
  // long as the channel.
  fStream = stream;
  if (!item->GetOptions().Contains(pioDontUpdateDuration)) {
    const audio::QWORD length = audio::ChannelGetLength(channel, audio::POS_BYTE);
    // The length BASS found replaces the item's duration, which GetData uses to map time onto
    // level values.
    if (length != static_cast<audio::QWORD>(-1)) item->SetDuration(audio::ChannelBytes2Seconds(channel, length));
  }
}

void TBassPeakAnalyzer::CloseStream() {
  // The channel goes first, as its callbacks read from fStream.
  if (fChannel) audio::StreamFree(fChannel);
  fChannel = 0;
  fStream.reset();
}

void TBassPeakAnalyzer::Failed(const std::string& iError) {
  WriteField(fState, pasError);
  // The file may be whole again at the next request: it opens afresh then.
  CloseStream();
  if (auto log = Instance().GetSystemLog()) log->Log(lcError, "Peak analysis of " + ReadField(fStreamURL) + " failed: " + iError);
}

bool TBassPeakAnalyzer::DecodeChunk(TSimpleThread& iThread, int iLevel, int64_t iIndex, TPeakData& oValues,
                                    std::string& oError) {
  // Values the decoding does not reach stay at 0.
  oValues.fill(0.0f);
  const audio::QWORD length = audio::ChannelGetLength(fChannel, audio::POS_BYTE);
  if (length == static_cast<audio::QWORD>(-1)) {
    oError = "the length is unknown (" + BassErrorText(audio::ErrorGetCode()) + ")";
    return false;
  }
  // Kept as a fraction so that the chunk borders do not drift: 1,000,000 bytes at level 3 give
  // 125,000 bytes a chunk, which is 31,250 float samples. Samples of all channels count alike, so
  // a value is the peak across the channels.
  const double bytesPerChunk = static_cast<double>(length) / static_cast<double>(int64_t{1} << iLevel);
  const int64_t samplesPerChunk = static_cast<int64_t>(bytesPerChunk) / 4;
  const double samplesPerValue = static_cast<double>(samplesPerChunk) / PEAKDATA_LENGTH;
  const uint64_t frameBytes = 4ull * std::max<audio::DWORD>(fChannelInfo.chans, 1);
  const auto startByte = static_cast<uint64_t>(std::floor(static_cast<double>(iIndex) * bytesPerChunk));
  // The position must be the start of a frame: in stereo a frame has 8 bytes, so byte 375,005
  // becomes 375,000.
  if (!audio::ChannelSetPosition(fChannel, startByte - startByte % frameBytes, audio::POS_BYTE)) {
    oError = "cannot reach " + std::to_string(startByte) + " bytes (" + BassErrorText(audio::ErrorGetCode()) + ")";
    return false;
  }
  // The chunk's end, in samples from where it starts.
  const auto endByte = static_cast<uint64_t>(std::floor(static_cast<double>(iIndex + 1) * bytesPerChunk));
  const auto wanted = static_cast<int64_t>(std::min<uint64_t>(endByte, length) - startByte) / 4;
  float samples[DECODE_READ_BYTES / sizeof(float)];
  float peak = 0;
  double count = 0;
  int j = 0;
  int64_t seen = 0;
  int error = audio::ERROR_OK;
  while (j < PEAKDATA_LENGTH) {
    // Returns false with no error text; GeneratePeaks checks for termination first and so does not
    // take it for a failure.
    if (iThread.Terminated()) return false;
    if (audio::ChannelIsActive(fChannel) == audio::ACTIVE_STOPPED) break;
    const audio::DWORD got = audio::ChannelGetData(fChannel, samples, DECODE_READ_BYTES);
    if (got == static_cast<audio::DWORD>(-1)) {
      error = audio::ErrorGetCode();
      break;
    }
    const audio::DWORD n = got / sizeof(float);
    seen += n;
    audio::DWORD s = 0;
    while (s < n && j < PEAKDATA_LENGTH) {
      // Up to the sample that completes the value, in one run.
      const double need = std::max(1.0, std::ceil(samplesPerValue - count));
      const auto take = static_cast<audio::DWORD>(std::min<double>(need, n - s));
      peak = std::max(peak, PeakAbsMax(samples + s, take));
      s += take;
      count += take;
      const float last = std::fabs(samples[s - 1]);
      // A loop, since with less than one sample a value a single sample completes several values.
      while (count >= samplesPerValue && j < PEAKDATA_LENGTH) {
        oValues[static_cast<size_t>(j++)] = peak;
        // The sample that crosses the border opens the next value too.
        peak = count == samplesPerValue ? 0.0f : last;
        count -= samplesPerValue;
      }
    }
  }
  // Keeps the peak of a last value that the end of the audio cut short.
  if (count != 0 && j < PEAKDATA_LENGTH) oValues[static_cast<size_t>(j)] = peak;
  // Short of the chunk by more than the last value's rounding: the stream
  // ended or broke before the length it states.
  if (j < PEAKDATA_LENGTH && seen + static_cast<int64_t>(std::ceil(samplesPerValue)) < wanted) {
    oError = "the audio ends at " + FloatToStrDot(1, audio::ChannelBytes2Seconds(fChannel, startByte + seen * 4)) +
             " s of " + FloatToStrDot(1, audio::ChannelBytes2Seconds(fChannel, length)) + " s";
    // ERROR_ENDED is just the normal end of a stream and would add nothing to the message.
    if (error != audio::ERROR_OK && error != audio::ERROR_ENDED) oError += " (" + BassErrorText(error) + ")";
    return false;
  }
  return true;
}

// Runs on the worker. The lock is held only to look at and to store the chunk, not during reading
// or decoding, so GetData can go on meanwhile.
TBassPeakAnalyzer::TGeneration TBassPeakAnalyzer::GeneratePeaks(TSimpleThread& iThread, int iLevel, int64_t iIndex) {
  std::string cacheURL;
  {
    TReadScope lock(*this);
    GrowLevels(iLevel);
    if (fChunks[iLevel][static_cast<size_t>(iIndex)]) return genStored;
    cacheURL = fCacheURL;
  }
  TPeakData values{};
  bool fromCache = fService && !cacheURL.empty() &&
                   fService->GetPeakData(cacheURL, iLevel, values, ReadField(fFileDate), static_cast<int>(iIndex));
  // The file is opened only when the service does not have the chunk.
  if (!fromCache) {
    try {
      OpenStream();
    } catch (const std::exception& e) {
      Failed(e.what());
      return genFailed;
    }
    WriteField(fState, pasReady);
    std::string error;
    if (!DecodeChunk(iThread, iLevel, iIndex, values, error)) {
      if (iThread.Terminated()) return genTerminated;
      Failed(error);
      return genFailed;
    }
  }
  if (iThread.Terminated()) return genTerminated;
  std::shared_ptr<IFilePlaylistItem> item;
  {
    TReadScope lock(*this);
    GrowLevels(iLevel);
    auto& chunk = fChunks[iLevel][static_cast<size_t>(iIndex)];
    // SetCacheData may have supplied the chunk while this one was being decoded; the first one
    // stays.
    if (!chunk) chunk = std::make_shared<const TPeakData>(values);
    item = fItem;
  }
  if (!fromCache && fService && !cacheURL.empty()) {
    const double span = (item ? item->GetDuration() : 0) / static_cast<double>(int64_t{1} << iLevel);
    // Chunks that cover little time are left out of the cache. For 240 s at level 3 a chunk spans
    // 30 s and is stored if the threshold is 30 or less. Level 0 is stored whatever its length.
    if (iLevel == 0 || span >= fService->GetCacheThreshold())
      fService->SetPeakData(cacheURL, iLevel, values, static_cast<int>(iIndex));
  }
  return genStored;
}

}  // namespace skarvel
