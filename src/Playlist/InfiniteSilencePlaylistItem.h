#pragma once
// TInfiniteSilencePlaylistItem: silence that lasts until it is stopped or
// faded out. Its source makes no sound; it only times the end of a fade-out.
#include "Playlist/BaseAudioSource.h"
#include "Playlist/PlayableItems.h"

namespace skarvel {

class IInfiniteSilencePlaylistItem : public virtual IPlaylistItem {
 public:
  ~IInfiniteSilencePlaylistItem() override;
};
using IInfiniteSilencePlaylistItemPtr = std::shared_ptr<IInfiniteSilencePlaylistItem>;

class TInfiniteSilencePlaylistItem : public TPlayablePlaylistItem,
                                     public virtual IInfiniteSilencePlaylistItem,
                                     public virtual IAddablePlaylistItem,
                                     public virtual IDBAddablePlaylistItem {
  SKARVEL_CLASS(TInfiniteSilencePlaylistItem, TPlayablePlaylistItem)

 public:
  static void DescribeClass(TClassDescription& d);
  using TPlayablePlaylistItem::TPlayablePlaylistItem;

  IAudioSourcePtr BuildSource(TAudioPurpose iPurpose) override;

 protected:
  void AfterClassConfig(const TClassConfig& iConfig) override;
};

// Silence until stopped; a fade-out ends it after the fade's time.
class TInfiniteSilenceAudioSource : public TBaseAudioSource, public virtual ILevelInfo {
  SKARVEL_CLASS(TInfiniteSilenceAudioSource, TBaseAudioSource)

 public:
  using TBaseAudioSource::TBaseAudioSource;

  std::vector<double> GetLevels() override { return {0.0}; }

 protected:
  // Only the latest fade-out can end the source: a later call replaces it.
  void DoFadeOut(TTimeValue iDuration) override;
  // A new run forgets the fades of earlier ones.
  void DoStart() override { fFadeID = -1; }
  void DoProcessMessage(const TMessageRec& iMessage) override;

 private:
  int fFadeID = 0;  // the fade-out now running; 0 before the first
};

}  // namespace skarvel
