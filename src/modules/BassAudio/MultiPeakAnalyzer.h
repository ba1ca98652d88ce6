#pragma once
// TMultiPeakAnalyzer: the waveform of an item made of parts on a time line
// (a container): each part has its own analyzer, made by the instance's
// creators, and the picture of the whole is, value by value, the loudest
// part at that time after its amplification. A part's new detail is
// passed on to the observers as MSG_DATA_READY.
#include <vector>

#include "Classes/objects/UpdateObject.h"
#include "Playlist/engine/AudioEngineInterfaces.h"

namespace skarvel {

class IMultiPlaylist;
class IMultiPlaylistItemMetadata;

class TMultiPeakAnalyzer : public TUpdateObject, public virtual IPeakAnalyzer {
  SKARVEL_CLASS(TMultiPeakAnalyzer, TUpdateObject)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("MultiPeakAnalyzer").Description("Peak analyzer").MessageQueue(mqtDefault);
  }
  TMultiPeakAnalyzer(IInstanceData& iInstance, const std::shared_ptr<IMultiPlaylist>& iPlaylist);

  // The parts' analyzers were initialised when they were made.
  void Initialize(const IPlaylistItemPtr&) override {}
  double GetLevel(TTimeValue iPosition) override;
  bool GetData(TTimeValue iOffset, double iResolution, std::vector<float>& oData) override;
  void SetCacheData(int, int, const TPeakData&) override {}
  void ClearCache() override;

protected:
  void AfterMessageQueueCreated() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  struct TAnalyzerInfo {
    IPlaylistItemPtr Item;
    std::shared_ptr<IMultiPlaylistItemMetadata> Metadata;
    IPeakAnalyzerPtr Analyzer;
  };
  std::vector<TAnalyzerInfo> fAnalyzers;
};

}  // namespace skarvel
