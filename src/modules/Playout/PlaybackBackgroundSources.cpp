/*
 * Keeps a control's extra sources in a list, starts some of them itself and drops them again.
 * Sources enter through Add, which puts them under the queue's observation; Prune and Release end
 * that observation for each source they drop. Release and PlayDetached open the update bracket
 * themselves, while the other methods that change the list rely on their caller holding it.
 */
#include "modules/Playout/PlaybackBackgroundSources.h"

#include <exception>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "modules/Playout/OnAirSourceControl.h"
#include "modules/Playout/PlaybackControl.h"

namespace skarvel {

int TPlaybackBackgroundSources::GetCount() {
  TReadScope read(fControl);
  return static_cast<int>(fSources.size());
}

void TPlaybackBackgroundSources::Release() {
  TUpdateScope update(fControl);
  // Observation has to end while the list still holds the sources; after clear() none would be
  // left to name to the queue.
  if (fControl.MessageQueue())
    for (const auto& source : fSources) fControl.MessageQueue()->EndObserve(source.SourceControl);
  fSources.clear();
  update.End();
}

void TPlaybackBackgroundSources::StopPlayer(int iPlayerIndex) {
  for (const auto& source : fSources)
    if (source.PlayerIndex == iPlayerIndex) source.SourceControl->Stop();
}

void TPlaybackBackgroundSources::FadeOutAll() {
  for (const auto& source : fSources) source.SourceControl->FadeOut();
}

void TPlaybackBackgroundSources::FadeOutPlaying(const std::function<bool(ISourceControl&)>& iKeep) {
  for (const auto& source : fSources) {
    auto& control = *source.SourceControl;
    // iKeep is asked about playing sources only, so one that is already fading is not faded a
    // second time.
    if (control.GetState() == scsPlaying && !iKeep(control)) control.FadeOut();
  }
}

void TPlaybackBackgroundSources::PlayDetached(const IPlaylistItemPtr& iItem, const IAudioSinkPtr& iSink) {
  if (!iItem || !iItem->IsPlayable()) throw Exception("Item is not playable.");
  // Built and started before the list is locked: opening may take a while.
  ISourceControlPtr control =
      CreateInstanceObject<TOnAirSourceControl>(fControl.Instance(), iItem->BuildSource(apOnAir), iSink);
  control->Play();
  TUpdateScope update(fControl);
  // With -1 the source belongs to no player: StopPlayer(0) or StopPlayer(1) passes it by, while
  // FadeOutAll still reaches it.
  Add(-1, control);
  update.End();
}


void TPlaybackBackgroundSources::Add(int iPlayerIndex, const ISourceControlPtr& iSourceControl) {
  if (!iSourceControl) return;
  if (fControl.MessageQueue()) fControl.MessageQueue()->BeginObserve(iSourceControl);
  // A background source never loops.
  iSourceControl->SetOptions(iSourceControl->GetOptions() - TSourceControlOptions{scoLoop});
  fSources.push_back({iPlayerIndex, iSourceControl});
}

void TPlaybackBackgroundSources::PlayLinked(const IPlaylistItemPtr& iItem, int iPlayerIndex) {
  try {
    if (!fControl.fClasses.CreateDetachedSourceControl) throw Exception("No detached playback");
    IContainerPlaylistItemPtr container = fControl.Instance().GetFactory().CreateContainerPlaylistItem();
    container->GetPlaylist()->Add(iItem->Clone());
    // With fIndex 0 and iPlayerIndex 1 the node is "Player0_1"; unlike in the text commands,
    // neither number is raised by one.
    const std::string node = "Player" + std::to_string(fControl.fIndex) + "_" + std::to_string(iPlayerIndex);
    ISourceControlPtr control = fControl.fClasses.CreateDetachedSourceControl(fControl.Instance(), container, node);
    control->Play();
    Add(-1, control);
  } catch (const std::exception& e) {
    fControl.Log(lcError, "Error playing padded item " + iItem->GetSummary() + ": " + e.what());
  }
  // Stands outside the try, so the item counts as played even when its playback could not start.
  fControl.MarkItemState(iItem, pisPlayed);
}

void TPlaybackBackgroundSources::Prune() {
  std::erase_if(fSources, [this](const TSource& iInfo) {
    const TSourceControlState state = iInfo.SourceControl->GetState();
    // A fading source is still heard and stays. Every other state ends the observation and removes
    // the entry.
    if (state == scsPlaying || state == scsFading) return false;
    if (fControl.MessageQueue()) fControl.MessageQueue()->EndObserve(iInfo.SourceControl);
    return true;
  });
}

}  // namespace skarvel
