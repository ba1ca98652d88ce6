#pragma once
// TInfiniteSilencePlaylistItem: silence that lasts until it is stopped or
// faded out. Its source makes no sound; it only times the end of a fade-out.
#include "Playlist/engine/AudioInterfaces.h"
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

class TInfiniteSilenceAudioSource : public TUpdateObject, public virtual IAudioSource, public virtual ILevelInfo {
  SKARVEL_CLASS(TInfiniteSilenceAudioSource, TUpdateObject)

 public:
  static void DescribeClass(TClassDescription& d);
  TInfiniteSilenceAudioSource(IInstanceData& iInstance, IPlaylistItemPtr iItem);

  IPlaylistItemPtr GetItem() const { return fItem; }
  TTimeValue GetDuration() override { throw Exception("Source is not cueable"); }
  bool IsCueable() override { return false; }
  TAudioSourceOptions GetOptions() override { return ReadField(fOptions); }
  void SetOptions(TAudioSourceOptions iValue) override { WriteField(fOptions, iValue); }
  std::vector<double> GetLevels() override { return {0.0}; }

  void Start();
  void Pause();
  void Stop();
  // Ends the source iDuration seconds from now; a later call replaces the
  // earlier end. Does nothing unless the source plays.
  void FadeOut(TTimeValue iDuration);
  bool IsPlaying();

 protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;

 private:
  enum class TState { Stopped, Playing, Paused };
  IPlaylistItemPtr fItem;
  TAudioSourceOptions fOptions;
  TState fState = TState::Stopped;
  int fFadeID = 0;  // the fade-out now running; 0 before the first
};

}  // namespace skarvel
