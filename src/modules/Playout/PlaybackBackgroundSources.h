#pragma once
// TPlaybackBackgroundSources: the sources a playback control keeps sounding
// without a player of their own: the end of an item still fading after its
// player moved on to the next one, a padded item riding on the item after
// it, and items played detached on a sink. Each never loops, is watched by
// the control's queue and leaves the list once it has stopped. It lives
// inside its control and works under the control's lock.
#include <functional>
#include <vector>

#include "Playlist/engine/PlayerInterfaces.h"

namespace skarvel {

class TPlaybackControl;

class TPlaybackBackgroundSources {
public:
  explicit TPlaybackBackgroundSources(TPlaybackControl& iControl) : fControl(iControl) {}
  TPlaybackBackgroundSources(const TPlaybackBackgroundSources&) = delete;
  TPlaybackBackgroundSources& operator=(const TPlaybackBackgroundSources&) = delete;

  // In a bracket of its own.
  int GetCount();
  // Lets go of them all without stopping them.
  void Release();
  // Plays iItem on iSink; built and started before the control is locked.
  // "Item is not playable." for an item that cannot sound.
  void PlayDetached(const IPlaylistItemPtr& iItem, const IAudioSinkPtr& iSink);

  // Under the control's update bracket.
  // iSourceControl (of player iPlayerIndex, -1: none) sounds on by itself.
  void Add(int iPlayerIndex, const ISourceControlPtr& iSourceControl);
  // A padded item rides on the item after it: a container lays it out with
  // its padding and plays it on player iPlayerIndex's output; the item
  // counts as played.
  void PlayLinked(const IPlaylistItemPtr& iItem, int iPlayerIndex);
  // Those that went quiet leave the list.
  void Prune();
  // Forgets them all, at the end of the control.
  void Clear() { fSources.clear(); }
  void StopPlayer(int iPlayerIndex);
  void FadeOutAll();
  // Fades out the playing ones that iKeep does not keep.
  void FadeOutPlaying(const std::function<bool(ISourceControl&)>& iKeep);

private:
  struct TSource {
    int PlayerIndex;  // whose output it uses; -1 for an item played detached
    ISourceControlPtr SourceControl;
  };

  TPlaybackControl& fControl;
  std::vector<TSource> fSources;
};

}  // namespace skarvel
