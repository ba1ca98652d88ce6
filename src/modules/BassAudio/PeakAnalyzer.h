#pragma once
// TBassPeakAnalyzer: the waveform of one file item. At level L the file is
// cut into 2^L chunks of equal byte length, each described by 4096 peak
// values. GetData answers at once from what is known (finer levels averaged,
// coarser ones repeated) and hands what is missing to the
// "PeakAnalyzer WorkerThread", which takes a chunk from the peak cache or
// decodes it, and posts MSG_DATA_READY to the observers when it has.
//
// A chunk is kept, and offered to the cache, only once it is whole: an
// analysis that fails (a file that cannot be opened, or ends or breaks
// before the length it states) stores nothing, logs the error and leaves the
// state pasError; values it lacks show full scale, and the next request
// analyses again.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/SimpleThread.h"
#include "Classes/objects/UpdateObject.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "platform/audio/AudioLibrary.h"

namespace skarvel {

class IFilePlaylistItem;
class IStream;

enum TPeakAnalyzerState { pasUninitialized, pasReady, pasError };

class IBassPeakAnalyzer : public virtual IPeakAnalyzer {
public:
  static constexpr TGUID IID = "{2E8C4D3F-71A9-4B06-8D5E-C93A1F6B7024}"_guid;
  ~IBassPeakAnalyzer() override;
  // pasError after an analysis that failed, until one succeeds.
  virtual TPeakAnalyzerState GetState() = 0;
};

class TBassPeakAnalyzer : public TUpdateObject, public virtual IBassPeakAnalyzer {
  SKARVEL_CLASS(TBassPeakAnalyzer, TUpdateObject)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("BassPeakAnalyzer").Description("Peak analyzer"); }
  // Seconds between looks at the request when nobody wakes the worker.
  static constexpr int64_t WORKER_IDLE_WAIT_MS = 30000;
  // Bytes of one read while decoding.
  static constexpr uint32_t DECODE_READ_BYTES = 40960;
  // Levels beyond this would need more chunks than any display asks for.
  static constexpr int MAX_LEVEL = 24;

  explicit TBassPeakAnalyzer(IInstanceData& iInstance);
  ~TBassPeakAnalyzer() override;

  // IPeakAnalyzer
  void Initialize(const IPlaylistItemPtr& iItem) override;
  double GetLevel(TTimeValue iPosition) override;
  bool GetData(TTimeValue iOffset, double iResolution, std::vector<float>& oData) override;
  void SetCacheData(int iLevel, int iIndex, const TPeakData& iData) override;
  void ClearCache() override;
  // IBassPeakAnalyzer
  TPeakAnalyzerState GetState() override { return ReadField(fState); }

  std::string GetCacheURL() { return ReadField(fCacheURL); }

protected:
  void BeforeDestruction() override;

private:
  enum TGeneration { genStored, genFailed, genTerminated };
  using TChunkPtr = std::shared_ptr<const TPeakData>;

  void WorkerLoop(TSimpleThread& iThread);
  TGeneration GeneratePeaks(TSimpleThread& iThread, int iLevel, int64_t iIndex);
  // Opens the decoding stream when it is not open; false (state pasError) when it cannot.
  void OpenStream();
  void CloseStream();
  // Decodes chunk iIndex of iLevel; false when the stream could not deliver all of it.
  bool DecodeChunk(TSimpleThread& iThread, int iLevel, int64_t iIndex, TPeakData& oValues, std::string& oError);
  void Failed(const std::string& iError);
  // Under the object's lock.
  void GrowLevels(int iLevel);
  bool ExactValue(int iLevel, int64_t iPosition, float& oValue);
  float CoarserValue(int iLevel, int64_t iPosition);
  bool AssembleChunk(int iLevel, int64_t iIndex, TPeakData& oBuffer);

  TPeakAnalyzerState fState = pasUninitialized;
  std::vector<std::vector<TChunkPtr>> fChunks;  // [level][index]; empty until whole
  int fCurrentLevel = 0;
  std::vector<bool> fChunksNeeded;
  std::shared_ptr<IFilePlaylistItem> fItem;
  std::string fStreamURL;
  std::string fCacheURL;
  IPeakDataServicePtr fService;
  TDateTime fFileDate = 0;
  // The worker's alone, and the destruction's once the worker has ended.
  uint32_t fChannel = 0;
  audio::ChannelInfo fChannelInfo{};
  std::shared_ptr<IStream> fStream;
  std::unique_ptr<TSimpleThread> fWorker;
};

// Unless the instance has one, a peak cache in "peakdata.db" of the root folder.
void RegisterPeakDataCache(IInstanceData& iInstance);

}  // namespace skarvel
