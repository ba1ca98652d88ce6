/*
 * Lets one item hold a playlist and play it as a unit. The base container creates the list, shares
 * its lock with it, observes it and turns its change messages into content changes of its own. For
 * playback DoGetMultiPlaylist wraps the content: the plain container adds its list as it is, while
 * the hook container builds a new sequence of hooks and frame items on each call. The automatic
 * hook container has its songs replaced through SetCurrentItems.
 */
#include "Playlist/ContainerPlaylistItem.h"

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/lists/StringsAdapter.h"
#include "Playlist/ItemTools.h"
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
  // The declared default matches the member's initial value of 2.0; keep the two equal. Hook
  // containers set 1.0 later, in AfterClassConfig.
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
  // The mutex is passed on as a copy because it is needed again for the content.
  TAggregatedPlaylistItem::SetMutex(iMutex);
  // The content goes with the container to whatever lock it shares.
  if (fPlaylist) fPlaylist->SetSharedLock(iMutex);
}

void TBaseContainerPlaylistItem::DoProcessMessage(const TMessageRec& iMessage) {
  TAggregatedPlaylistItem::DoProcessMessage(iMessage);
  // The content is a separate object with its own messages; this records its changes as a change
  // of the container. The flag is added to those already waiting.
  if (iMessage.MessageType == MSG_PLAYLIST_CHANGE || iMessage.MessageType == MSG_PLAYLIST_ITEMCHANGE)
    fDeferChanged |= ITEMCHANGE_CONTENT;
}

std::string TBaseContainerPlaylistItem::DoErrorCheck() {
  IStringsPtr messages = TStringsAdapter::Create();
  // The list's messages become one text, which is empty when the check adds none.
  fPlaylist->ErrorCheck(messages, nullptr);
  return messages->GetText();
}

void TBaseContainerPlaylistItem::DoTraverse(const TItemCallback& iBeforeCallback, const TItemCallback& iAfterCallback,
                                            const TSetOfByte& iRegions) {
  // The base traversal comes first, then the content gets the same callbacks and region set.
  TAggregatedPlaylistItem::DoTraverse(iBeforeCallback, iAfterCallback, iRegions);
  fPlaylist->TraverseEx(iBeforeCallback, iAfterCallback, iRegions);
}

TSetOfByte TBaseContainerPlaylistItem::GetRegions(uint8_t iDefault) {
  TReadScope read(*this);
  return fPlaylist->GetRegions(iDefault);
}

// The argument makes no difference: items of every region count as content.
bool TBaseContainerPlaylistItem::DoIsContentEmpty(bool) { return fPlaylist->GetCount() == 0; }

// ---------------------------------------------------------------- TContainerPlaylistItem

IMultiPlaylistPtr TContainerPlaylistItem::DoGetMultiPlaylist(const IPlaylistPtr& iBlacklist, int& oErrorCount) {
  auto result = CreateInstanceObject<TMultiPlaylist>(Instance(), false);
  result->AddPlaylist(fPlaylist, 0, true, 0, 0, 0, iBlacklist);
  // Counts the errors of the whole list, blacklisted items included.
  oErrorCount = fPlaylist->GetErrorCount();
  return result;
}

// ---------------------------------------------------------------- hook containers

void THookContainerPlaylistItem::AfterClassConfig(const TClassConfig& iConfig) {
  TBaseContainerPlaylistItem::AfterClassConfig(iConfig);
  fInnerFadeDuration = 1.0;
  fOptions.Include(pioNoLogging);
  // Fetched once per container. Each of the three may be null, and its place in the sequence is
  // then left out.
  fOpenerItem = Instance().GetRepositoryItem(riHookOpener);
  fSweeperItem = Instance().GetRepositoryItem(riHookSweeper);
  fCloserItem = Instance().GetRepositoryItem(riHookCloser);
}

IMultiPlaylistPtr THookContainerPlaylistItem::DoGetMultiPlaylist(const IPlaylistPtr& iBlacklist, int&) {
  IFactory& factory = Instance().GetFactory();
  std::vector<IPlaylistItemPtr> songs;
  for (int i = 0; i < fPlaylist->GetCount(); ++i) {
    IPlaylistItemPtr item = fPlaylist->GetItem(i);
    // Filtering happens here, which is why the finished sequence is added below with a null
    // blacklist.
    if (!iBlacklist || !iBlacklist->Contains(item)) songs.push_back(item);
  }
  // Has to come before the titles are collected, so that the comment shows the playing order.
  if (Instance().GetOptions().Contains(goReverseHookContainers)) std::reverse(songs.begin(), songs.end());
  IStringsPtr titles = TStringsAdapter::Create();
  for (const auto& song : songs) titles->Add(song->GetTitle());
  SetComment(titles->GetText());

  // The frame items are shared repository objects and the sweeper can occur several times, so each
  // place gets its own clone.
  auto copyOf = [](const IPlaylistItemPtr& iItem) { return std::dynamic_pointer_cast<IPlaylistItem>(iItem->Clone()); };
  IPlaylistPtr sequence = factory.CreatePlaylist();
  if (fOpenerItem) sequence->Add(copyOf(fOpenerItem));
  for (size_t i = 0; i < songs.size(); ++i) {
    // Sweepers go only between songs. Songs A, B and C with all frame items give opener, A,
    // sweeper, B, sweeper, C, closer: seven entries. With no songs only opener and closer remain.
    if (i > 0 && fSweeperItem) sequence->Add(copyOf(fSweeperItem));
    sequence->Add(CreateHookItem(Instance(), songs[i]));
  }
  if (fCloserItem) sequence->Add(copyOf(fCloserItem));
  IMultiPlaylistPtr result = factory.CreateMultiPlaylist();
  result->AddPlaylist(sequence, 0, true, 0, 0, 0, nullptr);
  return result;
}

void TAutoHookContainerPlaylistItem::DescribeClass(TClassDescription& d) {
  d.ClassID("AutoHookContainer").Description("Automatic Hook Container");
  TFieldDeclarer<TAutoHookContainerPlaylistItem> f(d);
  f.Integer("Count", &TAutoHookContainerPlaylistItem::fCount, 3);
}

void TAutoHookContainerPlaylistItem::AfterClassConfig(const TClassConfig& iConfig) {
  THookContainerPlaylistItem::AfterClassConfig(iConfig);
  // Starts as an empty list because SetCurrentItems reads it without a null check.
  fCurrentItems = Instance().GetFactory().CreatePlaylist();
}

void TAutoHookContainerPlaylistItem::SetCurrentItems(const IPlaylistPtr& iItems) {
  TUpdateScope update(*this);
  const int count = iItems ? iItems->GetCount() : 0;
  bool differs = count != fCurrentItems->GetCount();
  // Compares object identity, position by position. Going from A, B to A, C differs at index 1; A,
  // B to A, B, C already differs by count. Null counts as an empty list.
  for (int i = 0; !differs && i < count; ++i) differs = iItems->GetItem(i) != fCurrentItems->GetItem(i);
  if (!differs) return;
  if (iItems) {
    // fCurrentItems keeps the caller's own objects for the next comparison, while the content gets
    // clones. Comparing with the clones would report a difference every time.
    fCurrentItems->Assign(iItems);
    fPlaylist->Assign(iItems->Clone());
  } else {
    fCurrentItems->Clear();
    fPlaylist->Clear();
  }
}

void TAutoHookContainerMarkerPlaylistItem::AfterClassConfig(const TClassConfig& iConfig) {
  TPlaylistItem::AfterClassConfig(iConfig);
  // Set after the base configuration, so that pitDummy is the type that remains.
  fItemType = pitDummy;
}

}  // namespace skarvel
