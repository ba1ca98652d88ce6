/*
 * Keeps a content playlist and an array of role items, and turns them into a layout on request.
 * Changes are noticed in two ways: the content list is observed and its messages flag the content
 * as changed, while SetItem sets that flag itself. Storing the content is left to its field
 * declaration. The role items are cleared, copied, saved and loaded by hand, so a change to how
 * they are held must be carried through all of those methods.
 */
#include "Playlist/NewsContainerPlaylistItem.h"

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/messages/Messages.h"
#include "Classes/objects/PersistentStorage.h"
#include "Playlist/ItemTools.h"
#include "Playlist/Playlist.h"

namespace skarvel {

INewsContainerPlaylistItem::~INewsContainerPlaylistItem() = default;

namespace {

using T = TNewsContainerPlaylistItem;
// Saves filtered with this bit leave the content out; it is the padding's bit too.
constexpr uint32_t NEWS_CONTENT_FILTER = 0x80000000;

// A null item gives null, so an unset role can be passed in without a test.
IPlaylistItemPtr CloneItem(const IPlaylistItemPtr& iItem) {
  return iItem ? std::dynamic_pointer_cast<IPlaylistItem>(iItem->Clone()) : nullptr;
}

bool TryRoleFromKey(const std::string& iKey, TNewsContainerItemRole& oRole) {
  return TEnum<TNewsContainerItemRole>::TryFromKey(iKey, oRole);
}

std::string Quoted(const std::string& iText) { return "\"" + iText + "\""; }

}  // namespace

void T::DescribeClass(TClassDescription& d) {
  d.ClassID("NewsContainer").Description("News Container");
  TFieldDeclarer<T> f(d);
  constexpr TNestedFieldMode ownList{.AlwaysDeepCopy = true, .EmptyIsDefault = true, .OmitIfEmpty = true};
  // Only the content is declared as a field; the role items are written by DoSaveXMLData and
  // DoSave.
  f.Serializable("Content", &T::fContent, ownList).Filter(NEWS_CONTENT_FILTER);
}

T::TNewsContainerPlaylistItem(IInstanceData& iInstance) : TAggregatedPlaylistItem(iInstance) {
  fContent = iInstance.GetFactory().CreatePlaylist();
  // The content list locks with the item's own mutex; SetMutex hands on a replacement.
  fContent->SetSharedLock(MutexPtr());
}

void T::AfterClassConfig(const TClassConfig& iConfig) {
  TAggregatedPlaylistItem::AfterClassConfig(iConfig);
  fAutoStartNext = true;
  fItemType = pitNews;
  fTitle = "News";
}

void T::AfterMessageQueueCreated() {
  TAggregatedPlaylistItem::AfterMessageQueueCreated();
  // Without this, edits inside the content list would not reach DoProcessMessage and the item
  // would keep its old state.
  if (MessageQueue()) MessageQueue()->BeginObserve(fContent);
}

void T::SetMutex(IMutexPtr iMutex) {
  TAggregatedPlaylistItem::SetMutex(iMutex);
  if (fContent) fContent->SetSharedLock(iMutex);
}

void T::DoProcessMessage(const TMessageRec& iMessage) {
  TAggregatedPlaylistItem::DoProcessMessage(iMessage);
  if (iMessage.MessageType == MSG_PLAYLIST_CHANGE || iMessage.MessageType == MSG_PLAYLIST_ITEMCHANGE)
    fDeferChanged |= ITEMCHANGE_CONTENT;
}

// ---------------------------------------------------------------- roles

IPlaylistItemPtr T::GetItem(TNewsContainerItemRole iRole) { return ReadField(fItems[iRole]); }

void T::SetItem(TNewsContainerItemRole iRole, const IPlaylistItemPtr& iValue) {
  TUpdateScope update(*this);
  // The comparison is by pointer: setting the item already held changes nothing, but an equal
  // clone counts as a change.
  if (fItems[iRole] == iValue) return;
  fItems[iRole] = iValue;
  fChanged |= ITEMCHANGE_CONTENT;
}

// Null means the role has no part in the layout, because nothing is set or because the blacklist
// holds the item. The test is made on the stored item, before any cloning.
IPlaylistItemPtr T::TakingPart(TNewsContainerItemRole iRole, const IPlaylistPtr& iBlacklist) const {
  const IPlaylistItemPtr& item = fItems[iRole];
  if (!item || (iBlacklist && iBlacklist->Contains(item))) return nullptr;
  return item;
}

void T::DoClear() {
  TAggregatedPlaylistItem::DoClear();
  fItems = {};
}

void T::DoAssign(TSerializableObject& iSource, bool iCopy) {
  TAggregatedPlaylistItem::DoAssign(iSource, iCopy);
  auto* source = dynamic_cast<INewsContainerPlaylistItem*>(&iSource);
  if (!source) throw EIntfCastError("Interface not supported");
  // Each role gets its own clone, so the two containers do not share role items afterwards. A role
  // unset in the source becomes unset here too.
  for (int role = 0; role < NEWS_ROLE_COUNT; ++role)
    fItems[role] = CloneItem(source->GetItem(static_cast<TNewsContainerItemRole>(role)));
}

void T::DoTraverse(const TItemCallback& iBeforeCallback, const TItemCallback& iAfterCallback,
                   const TSetOfByte& iRegions) {
  TAggregatedPlaylistItem::DoTraverse(iBeforeCallback, iAfterCallback, iRegions);
  fContent->TraverseEx(iBeforeCallback, iAfterCallback, iRegions);
  for (const auto& item : fItems)
    if (item) item->TraverseEx(iBeforeCallback, iAfterCallback, iRegions, true);
}

// Role items do not count: an opener without any news is still an empty container.
bool T::DoIsContentEmpty(bool) { return fContent->GetCount() == 0; }

// ---------------------------------------------------------------- layout

IMultiPlaylistPtr T::DoGetMultiPlaylist(const IPlaylistPtr& iBlacklist, int& oErrorCount) {
  IFactory& factory = Instance().GetFactory();
  // The stored start-next, fade-out and cue-out of news items do not apply here.
  IPlaylistPtr content = factory.CreatePlaylist();
  // Items are cloned before their cue positions are reset, so the stored ones keep theirs.
  // Blacklisted items drop out here, before bumpers are placed, so no bumper is inserted for an
  // item that is gone.
  for (int i = 0; i < fContent->GetCount(); ++i) {
    IPlaylistItemPtr item = fContent->GetItem(i);
    if (iBlacklist && iBlacklist->Contains(item)) continue;
    IPlaylistItemPtr clone = CloneItem(item);
    for (TCuePositionType type : {ptStartNext, ptFadeOut, ptCueOut}) clone->SetCuePosition(type, 0);
    content->Add(clone);
  }

  const IPlaylistItemPtr bumper = TakingPart(ncirBumper, iBlacklist);
  const IPlaylistItemPtr partBumper = TakingPart(ncirContainerContentBumper, iBlacklist);
  IPlaylistPtr assembled = factory.CreatePlaylist();
  const int count = content->GetCount();
  // With bumper b, part bumper c and the content A, a container of P1 and P2, then B, the result
  // is A b P1 c P2 b B. Bumpers go between neighbours only, hence the tests against the last
  // index, and each one inserted is a clone of its own.
  for (int i = 0; i < count; ++i) {
    IPlaylistItemPtr item = content->GetItem(i);
    // A container is opened up only when there is a bumper to put between its parts; otherwise it
    // stays a single entry.
    auto container = partBumper ? std::dynamic_pointer_cast<ISinglePlaylistAggregatedPlaylistItem>(item) : nullptr;
    if (container) {
      IPlaylistPtr parts = container->GetPlaylist();
      const int partCount = parts->GetCount();
      for (int p = 0; p < partCount; ++p) {
        assembled->Add(parts->GetItem(p));
        if (p < partCount - 1) assembled->Add(CloneItem(partBumper));
      }
    } else {
      assembled->Add(item);
    }
    if (bumper && i < count - 1) assembled->Add(CloneItem(bumper));
  }
  oErrorCount = assembled->GetErrorCount();
  // Measured once all bumpers are in, because the bed's fade-out and the closer's position are
  // both derived from it.
  const TTimeValue contentDuration = assembled->GetEffectiveDuration();

  IMultiPlaylistPtr result = factory.CreateMultiPlaylist();
  TUpdateScope update(*result);
  // These three are cloned because the bed's cue positions are changed below and the layout must
  // not hold the stored items.
  const IPlaylistItemPtr opener = CloneItem(TakingPart(ncirOpener, iBlacklist));
  const IPlaylistItemPtr bed = CloneItem(TakingPart(ncirMusicBed, iBlacklist));
  const IPlaylistItemPtr closer = CloneItem(TakingPart(ncirCloser, iBlacklist));
  TTimeValue t = 0;
  if (opener) {
    // An offset says where position 0 of the audio lies, so the cue-in is subtracted to make the
    // audible start fall on t. A cue-in of 0.5 s at t = 0 gives an offset of -0.5.
    result->AddItem(opener, t - opener->GetEffectiveCuePosition(ptCueIn), true, 0, 0, nullptr);
    t += opener->GetEffectivePlaybackDuration();
  }
  if (bed) {
    // The bed fades out where the content ends.
    bed->SetCuePosition(ptCueOut, 0);
    const TTimeValue startNext = bed->GetCuePosition(ptStartNext);
    if (startNext != 0) {
      // The bed's start-next position marks where the content enters, so the fade-out lies one
      // content duration after it. With start-next at 5 s and 60 s of content it goes to 65 s. The
      // bed then moves t on by its playback duration, and the content is placed there.
      bed->SetCuePosition(ptFadeOut, startNext + contentDuration);
      result->AddItem(bed, t - bed->GetEffectiveCuePosition(ptCueIn), true, 0, 0, nullptr);
      t += bed->GetEffectivePlaybackDuration();
    } else {
      // Without a start-next position the content begins together with the bed and t stays put. A
      // cue-in at 2 s and 60 s of content put the fade-out at 62 s, which is t + 60 on the time
      // line.
      bed->SetCuePosition(ptFadeOut, bed->GetCuePosition(ptCueIn) + contentDuration);
      result->AddItem(bed, t - bed->GetEffectiveCuePosition(ptCueIn), true, 0, 0, nullptr);
    }
  }
  result->AddPlaylist(assembled, t, true, 0, 0, 0, nullptr);
  // From here t is the end of the content, where the closer becomes audible.
  t += contentDuration;
  if (closer) result->AddItem(closer, t - closer->GetEffectiveCuePosition(ptCueIn), true, 0, 0, nullptr);
  return result;
}

// ---------------------------------------------------------------- stored forms

bool T::IsKnownStoredName(const std::string& iName) {
  // "Items" is written by hand and belongs to no declared field, so its name has to be added here.
  return iName == "Items" || TAggregatedPlaylistItem::IsKnownStoredName(iName);
}

void T::DoSaveXMLData(const ISXMLNodePtr& iElement, uint32_t iFilter) {
  TAggregatedPlaylistItem::DoSaveXMLData(iElement, iFilter);
  ISXMLDocumentPtr document = iElement->GetOwnerDocument();
  ISXMLNodePtr items = iElement->AddChild("Items", "");
  for (int role = 0; role < NEWS_ROLE_COUNT; ++role) {
    if (!fItems[role]) continue;
    // Role items are saved whole, whatever the caller leaves out.
    ISXMLNodePtr element = fItems[role]->SaveAsXML(document, 0);
    element->SetAttribute("Role", TEnum<TNewsContainerItemRole>::ToKey(static_cast<TNewsContainerItemRole>(role)));
    items->AppendChild(element);
  }
}

void T::DoLoadFromXML(const ISXMLNodePtr& iXML) {
  TAggregatedPlaylistItem::DoLoadFromXML(iXML);
  // Cleared first, so a role missing from the XML ends up unset. If a role occurs twice, the last
  // entry that loads wins.
  fItems = {};
  for (auto child : iXML->GetChildNodes()) {
    if (child->GetNodeName() != "Items") continue;
    for (auto element : child->GetChildNodes()) {
      if (element->GetNodeName() != "PlaylistItem") continue;
      const std::string key = element->GetAttribute("Role");
      TNewsContainerItemRole role;
      if (!TryRoleFromKey(key, role)) {
        ReportLoadProblem("\"Items\": unknown role " + Quoted(key));
        continue;
      }
      // The try block covers a single entry: an item that fails to load is reported and the other
      // roles still load.
      try {
        IPlaylistItemPtr item = CreatePlaylistItemFromXMLElement(Instance(), element);
        if (!item) {
          ReportLoadProblem("\"Items\": unknown class " + Quoted(element->GetAttribute("Class")));
          continue;
        }
        fItems[role] = item;
      } catch (const std::exception& e) {
        ReportLoadProblem("\"Items\": " + key + ": " + e.what());
      }
    }
  }
}

// Adds an array with one object per set role, holding the role's key and the item itself. Unset
// roles leave no entry, so DoLoad must match by key and not by position.
IPersistentObjectPtr T::DoSave(uint32_t iFilter) {
  IPersistentObjectPtr result = TAggregatedPlaylistItem::DoSave(iFilter);
  IPersistentArrayPtr items = result->CreateArray("Items");
  for (int role = 0; role < NEWS_ROLE_COUNT; ++role) {
    if (!fItems[role]) continue;
    IPersistentObjectPtr entry = items->AddObject();
    entry->SetString("Role", TEnum<TNewsContainerItemRole>::ToKey(static_cast<TNewsContainerItemRole>(role)));
    entry->SetObject("Item", fItems[role]->Save(0));
  }
  return result;
}

void T::DoLoad(const IPersistentObjectPtr& iSource) {
  TAggregatedPlaylistItem::DoLoad(iSource);
  fItems = {};
  IPersistentArrayPtr items;
  // Data without the array is valid and leaves all roles unset.
  if (!iSource->FindArray("Items", items) || !items) return;
  for (int i = 0; i < items->GetCount(); ++i) {
    IPersistentStoragePtr value = items->GetItem(i);
    // An entry may be null or no object at all. It then becomes a null entry with an empty key,
    // which the combined test below reports as malformed.
    IPersistentObjectPtr entry = value && value->GetType() == ptObject ? value->AsObject() : nullptr;
    const std::string key = entry ? entry->FindString("Role", "") : std::string();
    TNewsContainerItemRole role;
    IPersistentObjectPtr stored;
    // The order of the tests matters: entry is checked before it is used, and role and stored hold
    // usable values only once all of them have passed.
    if (!entry || !TryRoleFromKey(key, role) || !entry->FindObject("Item", stored) || !stored) {
      ReportLoadProblem("\"Items\": malformed entry " + (value ? value->AsJSon(false, true) : std::string("null")));
      continue;
    }
    try {
      IPlaylistItemPtr item = CreatePlaylistItemFromPersistentObject(Instance(), stored);
      if (!item) {
        ReportLoadProblem("\"Items\": unknown class " + Quoted(stored->FindString("Class", "")));
        continue;
      }
      fItems[role] = item;
    } catch (const std::exception& e) {
      ReportLoadProblem("\"Items\": " + key + ": " + e.what());
    }
  }
}

}  // namespace skarvel
