/*
 * Ties a stored multi-playlist to the item that owns it. The list shares the item's mutex, its
 * change messages mark the item's content as changed, and the next update then takes both
 * durations from the list. Saving, traversal and the test for emptiness work on that same list. A
 * layout for playing is a fresh list assigned from it, so the stored one stays with the editors.
 */
#include "Playlist/MultiTrackContainerPlaylistItem.h"

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/messages/Messages.h"

namespace skarvel {

IMultiTrackContainerPlaylistItem::~IMultiTrackContainerPlaylistItem() = default;

void TMultiTrackContainerPlaylistItem::DescribeClass(TClassDescription& d) {
  using T = TMultiTrackContainerPlaylistItem;
  d.ClassID("MultiTrackContainer").Description("Multi-Track Container");
  ItemCategoryAttribute(d, picContainer);
  TFieldDeclarer<T> f(d);
  constexpr TNestedFieldMode ownList{.AlwaysDeepCopy = true, .EmptyIsDefault = true, .OmitIfEmpty = true};
  f.Serializable("Items", &T::fPlaylist, ownList);
}

TMultiTrackContainerPlaylistItem::TMultiTrackContainerPlaylistItem(IInstanceData& iInstance)
    : TAggregatedPlaylistItem(iInstance) {
  fPlaylist = iInstance.GetFactory().CreateMultiPlaylist();
  // Item and list must lock with one mutex; SetMutex repeats this step when the item's mutex is
  // replaced.
  fPlaylist->SetSharedLock(MutexPtr());
}

void TMultiTrackContainerPlaylistItem::AfterClassConfig(const TClassConfig& iConfig) {
  TAggregatedPlaylistItem::AfterClassConfig(iConfig);
  fItemType = pitContainer;
}

void TMultiTrackContainerPlaylistItem::AfterMessageQueueCreated() {
  TAggregatedPlaylistItem::AfterMessageQueueCreated();
  // Observing the list is what brings its messages to DoProcessMessage.
  if (MessageQueue()) MessageQueue()->BeginObserve(fPlaylist);
}

void TMultiTrackContainerPlaylistItem::SetMutex(IMutexPtr iMutex) {
  TAggregatedPlaylistItem::SetMutex(iMutex);
  if (fPlaylist) fPlaylist->SetSharedLock(iMutex);
}

void TMultiTrackContainerPlaylistItem::DoProcessMessage(const TMessageRec& iMessage) {
  TAggregatedPlaylistItem::DoProcessMessage(iMessage);
  // The message only leaves a flag; DoUpdate reads the new durations once the flag shows up in
  // fChanged.
  if (iMessage.MessageType == MSG_PLAYLIST_CHANGE || iMessage.MessageType == MSG_PLAYLIST_ITEMCHANGE)
    fDeferChanged |= ITEMCHANGE_CONTENT;
}

void TMultiTrackContainerPlaylistItem::DoUpdate() {
  TAggregatedPlaylistItem::DoUpdate();
  // The durations depend on the list alone, so other changes need no recalculation.
  if (!(fChanged & ITEMCHANGE_CONTENT)) return;
  SetDuration(fPlaylist->GetDuration());
  fEffectiveDuration = fPlaylist->GetEffectiveDuration();
}

void TMultiTrackContainerPlaylistItem::DoTraverse(const TItemCallback& iBeforeCallback,
                                                  const TItemCallback& iAfterCallback, const TSetOfByte& iRegions) {
  TAggregatedPlaylistItem::DoTraverse(iBeforeCallback, iAfterCallback, iRegions);
  fPlaylist->TraverseEx(iBeforeCallback, iAfterCallback, iRegions);
}

IMultiPlaylistPtr TMultiTrackContainerPlaylistItem::DoGetMultiPlaylist(const IPlaylistPtr&, int& oErrorCount) {
  oErrorCount = 0;
  IMultiPlaylistPtr result = Instance().GetFactory().CreateMultiPlaylist();
  result->Assign(fPlaylist);
  return result;
}

bool TMultiTrackContainerPlaylistItem::DoIsContentEmpty(bool) { return fPlaylist->GetCount() == 0; }

}  // namespace skarvel
