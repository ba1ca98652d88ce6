/*
 * Merges the peaks of several overlapping parts into one curve. The constructor pairs each
 * playlist item with its metadata and an analyzer of its own. A read shifts the wanted time into
 * each part's time, collects the values and gains inside the update scope and merges them after it
 * has ended. Observing the parts waits until the message queue exists, because their messages
 * arrive through it.
 */
#include "modules/BassAudio/MultiPeakAnalyzer.h"

#include <algorithm>

#include "Classes/messages/MessageQueue.h"
#include "Classes/messages/Messages.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/StreamCreators.h"

namespace skarvel {

// A null playlist leaves the list of parts empty; reads then give zeros and report success.
TMultiPeakAnalyzer::TMultiPeakAnalyzer(IInstanceData& iInstance, const std::shared_ptr<IMultiPlaylist>& iPlaylist)
    : TUpdateObject(iInstance) {
  if (!iPlaylist) return;
  TReadScope lock(*iPlaylist);
  for (int i = 0; i < iPlaylist->GetCount(); ++i) {
    IPlaylistItemPtr item = iPlaylist->GetItem(i);
    fAnalyzers.push_back({item, iPlaylist->GetMultiMetadata(i), CreatePeakAnalyzer(iInstance, item)});
  }
}

void TMultiPeakAnalyzer::AfterMessageQueueCreated() {
  TUpdateObject::AfterMessageQueueCreated();
  for (const auto& part : fAnalyzers)
    if (auto observable = std::dynamic_pointer_cast<IObservable>(part.Analyzer)) MessageQueue()->BeginObserve(observable);
}

void TMultiPeakAnalyzer::DoProcessMessage(const TMessageRec& iMessage) {
  TUpdateObject::DoProcessMessage(iMessage);
  if (iMessage.MessageType == MSG_DATA_READY) NotifyObserversData(MSG_DATA_READY, nullptr);
}

double TMultiPeakAnalyzer::GetLevel(TTimeValue iPosition) {
  std::vector<float> value(1);
  GetData(iPosition, 10.0, value);
  return value[0];
}

bool TMultiPeakAnalyzer::GetData(TTimeValue iOffset, double iResolution, std::vector<float>& oData) {
  bool result = true;
  std::vector<std::vector<float>> values;
  std::vector<float> factors;
  {
    TUpdateScope update(*this);
    for (const auto& part : fAnalyzers) {
      values.emplace_back(oData.size(), 0.0f);
      // The call stands before && so that each part is asked even after one has failed, while a
      // single failure makes the whole result false. A part with offset 30 that is asked for time
      // 42 reads at its own 12.
      result = part.Analyzer->GetData(iOffset - part.Metadata->GetOffset(), iResolution, values.back()) && result;
      factors.push_back(static_cast<float>(DBToLinear(part.Item->GetAmplification())));
    }
    update.End();
  }
  std::fill(oData.begin(), oData.end(), 0.0f);
  // The louder part wins, value by value: parts overlap, they do not add up.
  for (size_t k = 0; k < values.size(); ++k)
    for (size_t i = 0; i < oData.size(); ++i) oData[i] = std::max(oData[i], values[k][i] * factors[k]);
  return result;
}

void TMultiPeakAnalyzer::ClearCache() {
  TUpdateScope update(*this);
  for (const auto& part : fAnalyzers) part.Analyzer->ClearCache();
  update.End();
}

}  // namespace skarvel
