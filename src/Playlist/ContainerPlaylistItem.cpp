#include "Playlist/ContainerPlaylistItem.h"

#include "Classes/MessageQueue.h"
#include "Classes/StringsAdapter.h"
#include "Playlist/MultiPlaylist.h"

namespace skarvel {

TContainerPlaylist::TContainerPlaylist(IInstanceData& iInstance, bool iOwnsObjects) : TPlaylist(iInstance, iOwnsObjects) {
  SetSerializeMetadata(false);
}

// ---------------------------------------------------------------- TBaseContainerPlaylistItem

void TBaseContainerPlaylistItem::DescribeClass(TClassDescription& d) {
  using T = TBaseContainerPlaylistItem;
  ItemCategoryAttribute(d, picContainer);
  TFieldDeclarer<T> f(d);
  constexpr TNestedFieldMode ownList{.AlwaysDeepCopy = true, .EmptyIsDefault = true, .OmitIfEmpty = true};
  f.Serializable("Playlist", &T::fPlaylist, ownList).Filter(ITEMFILTER_PLAYLIST);
  f.TimeValue("InnerFadeDuration", &T::fInnerFadeDuration, 2.0);
}

TBaseContainerPlaylistItem::TBaseContainerPlaylistItem(IInstanceData& iInstance) : TAggregatedPlaylistItem(iInstance) {
  fPlaylist = CreateInstanceObject<TContainerPlaylist>(iInstance, false);
  fPlaylist->SetSharedLock(MutexPtr());
}

void TBaseContainerPlaylistItem::AfterClassConfig(const TClassConfig& iConfig) {
  TAggregatedPlaylistItem::AfterClassConfig(iConfig);
  fItemType = pitContainer;
  fAutoStartNext = true;
}

void TBaseContainerPlaylistItem::AfterMessageQueueCreated() {
  TAggregatedPlaylistItem::AfterMessageQueueCreated();
  if (MessageQueue()) MessageQueue()->BeginObserve(fPlaylist);
}

void TBaseContainerPlaylistItem::SetMutex(IMutexPtr iMutex) {
  TAggregatedPlaylistItem::SetMutex(iMutex);
  // The content goes with the container to whatever lock it shares.
  if (fPlaylist) fPlaylist->SetSharedLock(iMutex);
}

void TBaseContainerPlaylistItem::DoProcessMessage(const TMessageRec& iMessage) {
  TAggregatedPlaylistItem::DoProcessMessage(iMessage);
  if (iMessage.MessageType == MSG_PLAYLIST_CHANGE || iMessage.MessageType == MSG_PLAYLIST_ITEMCHANGE)
    fDeferChanged |= ITEMCHANGE_AGGREGATE_CONTENT;
}

std::string TBaseContainerPlaylistItem::DoErrorCheck() {
  IStringsPtr messages = TStringsAdapter::Create();
  fPlaylist->ErrorCheck(messages, nullptr);
  return messages->Join("\n");
}

void TBaseContainerPlaylistItem::DoTraverse(const TItemCallback& iBeforeCallback, const TItemCallback& iAfterCallback,
                                            const TSetOfByte& iRegions) {
  TAggregatedPlaylistItem::DoTraverse(iBeforeCallback, iAfterCallback, iRegions);
  fPlaylist->TraverseEx(iBeforeCallback, iAfterCallback, iRegions);
}

TSetOfByte TBaseContainerPlaylistItem::GetRegions(uint8_t iDefault) {
  TReadScope read(*this);
  return fPlaylist->GetRegions(iDefault);
}

bool TBaseContainerPlaylistItem::DoIsContentEmpty(bool) { return fPlaylist->GetCount() == 0; }

// ---------------------------------------------------------------- TContainerPlaylistItem

IMultiPlaylistPtr TContainerPlaylistItem::DoGetMultiPlaylist(const IPlaylistPtr& iBlacklist, int& oErrorCount) {
  auto result = CreateInstanceObject<TMultiPlaylist>(Instance(), false);
  result->AddPlaylist(fPlaylist, 0, true, 0, 0, 0, iBlacklist);
  oErrorCount = fPlaylist->GetErrorCount();
  return result;
}

}  // namespace skarvel
