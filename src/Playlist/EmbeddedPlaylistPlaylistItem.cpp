/*
 * Keeps a playlist inside an item and makes the item follow it. The constructor creates the
 * playlist under the item's lock, and the message queue observes it. A change message marks the
 * item's content as changed, and DoUpdate then takes over the playlist's effective duration. Error
 * check and traversal also pass through to the inner items.
 */
#include "Playlist/EmbeddedPlaylistPlaylistItem.h"

#include "Classes/messages/MessageQueue.h"
#include "Playlist/ItemTools.h"
#include "Playlist/Playlist.h"

namespace skarvel {

void TEmbeddedPlaylistPlaylistItem::DescribeClass(TClassDescription& d) {
  d.ClassID("EmbeddedPlaylist").Description("Embedded Playlist");
  TFieldDeclarer<TEmbeddedPlaylistPlaylistItem> f(d);
  constexpr TNestedFieldMode ownList{.AlwaysDeepCopy = true, .EmptyIsDefault = true, .OmitIfEmpty = true};
  f.Serializable("Playlist", &TEmbeddedPlaylistPlaylistItem::fPlaylist, ownList).Filter(ITEMFILTER_PLAYLIST);
}

TEmbeddedPlaylistPlaylistItem::TEmbeddedPlaylistPlaylistItem(IInstanceData& iInstance) : TPlaylistItem(iInstance) {
  fPlaylist = CreateInstanceObject<TPlaylist>(iInstance);
  // Item and playlist share one lock from the start; SetMutex keeps it so when the item's lock is
  // replaced.
  fPlaylist->SetSharedLock(MutexPtr());
}

void TEmbeddedPlaylistPlaylistItem::AfterClassConfig(const TClassConfig& iConfig) {
  TPlaylistItem::AfterClassConfig(iConfig);
  // Set after the base class has configured the item, so these values replace its defaults.
  fTitle = "Embedded Playlist";
  fItemType = pitPlaylist;
}

void TEmbeddedPlaylistPlaylistItem::AfterMessageQueueCreated() {
  TPlaylistItem::AfterMessageQueueCreated();
  if (MessageQueue()) MessageQueue()->BeginObserve(fPlaylist);
}

void TEmbeddedPlaylistPlaylistItem::SetMutex(IMutexPtr iMutex) {
  TPlaylistItem::SetMutex(iMutex);
  // The playlist goes with the item to whatever lock it shares.
  if (fPlaylist) fPlaylist->SetSharedLock(iMutex);
}

void TEmbeddedPlaylistPlaylistItem::DoProcessMessage(const TMessageRec& iMessage) {
  TPlaylistItem::DoProcessMessage(iMessage);
  // Only sets the flag here; the duration is written in DoUpdate, once the flag has reached
  // fChanged.
  if (iMessage.MessageType == MSG_PLAYLIST_CHANGE || iMessage.MessageType == MSG_PLAYLIST_ITEMCHANGE)
    fDeferChanged |= ITEMCHANGE_CONTENT;
}

void TEmbeddedPlaylistPlaylistItem::DoUpdate() {
  TPlaylistItem::DoUpdate();
  if (fChanged & ITEMCHANGE_CONTENT) WriteTimeValueEx(fDuration, ITEMCHANGE_DURATION, fPlaylist->GetEffectiveDuration());
}

std::string TEmbeddedPlaylistPlaylistItem::DoErrorCheck() { return JoinTexts(CollectItemErrors(fPlaylist), ", "); }

void TEmbeddedPlaylistPlaylistItem::DoTraverse(const TItemCallback& iBeforeCallback,
                                               const TItemCallback& iAfterCallback, const TSetOfByte& iRegions) {
  TPlaylistItem::DoTraverse(iBeforeCallback, iAfterCallback, iRegions);
  // The inner items get the same callbacks and regions, after the base class has done its part.
  fPlaylist->TraverseEx(iBeforeCallback, iAfterCallback, iRegions);
}

}  // namespace skarvel
