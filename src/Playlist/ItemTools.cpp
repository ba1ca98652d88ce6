/*
 * Builds, changes, checks and restores playlist items for other subsystems, reaching the factory,
 * the configuration and the message dispatcher through the instance passed in. Stored items come
 * back in two steps: the class ID picks a registered class, then the new object loads its own
 * data. That works only for classes registered under IPlaylistItem::IID, which the registration
 * function here does for the playlist model. The functions keep no state between calls.
 */
#include "Playlist/ItemTools.h"
#include "Playlist/Playlist.h"

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Playlist/ActionsCueDataItem.h"
#include "Playlist/AdContainerPlaylistItem.h"
#include "Playlist/AdRegionContainerPlaylistItem.h"
#include "Playlist/AutoFileContainerPlaylistItem.h"
#include "Playlist/BreakPlaylistItem.h"
#include "Playlist/CartwallPagePlaylistItem.h"
#include "Playlist/CommandPlaylistItem.h"
#include "Playlist/ContainerPlaylistItem.h"
#include "Playlist/CueData.h"
#include "Playlist/CueDataInterfaces.h"
#include "Playlist/EmbeddedPlaylistPlaylistItem.h"
#include "Playlist/ErrorPlaylistItem.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/InfiniteLiveFeedPlaylistItem.h"
#include "Playlist/InfiniteSilencePlaylistItem.h"
#include "Playlist/InfiniteStreamPlaylistItem.h"
#include "Playlist/MultiPlaylist.h"
#include "Playlist/MultiTrackContainerPlaylistItem.h"
#include "Playlist/NewsContainerPlaylistItem.h"
#include "Playlist/RegionContainerPlaylistItem.h"
#include "Playlist/SilencePlaylistItem.h"
#include "Playlist/EnvelopeInterface.h"

namespace skarvel {

namespace {

// An instance without a configuration gives the default, so callers need no check of their own.
int ReadOption(IInstanceData& iInstance, const std::string& iKey, int iDefault) {
  auto config = iInstance.GetConfig();
  return config ? config->ReadInteger("Skarvel", "Options", iKey, iDefault) : iDefault;
}

}  // namespace

IContainerPlaylistItemPtr CreateContainerFromPlaylist(IInstanceData& iInstance, const IPlaylistPtr& iPlaylist,
                                                      bool iCopy) {
  IContainerPlaylistItemPtr container = iInstance.GetFactory().CreateContainerPlaylistItem();
  container->SetTitle("Container");
  // Without iCopy both lists hold the same objects, so a change to an item made through one shows
  // in the other.
  if (iCopy) container->GetPlaylist()->Copy(iPlaylist);
  else container->GetPlaylist()->Assign(iPlaylist);
  return container;
}

IPlaylistItemPtr CreateHookItem(IInstanceData& iInstance, const IPlaylistItemPtr& iItem) {
  if (!iItem->IsCueable())
    throw EMessage("The item " + iItem->GetTitle() + " is not cueable for this operation.");
  const double hookStart = ReadOption(iInstance, "DefaultHookStart", 60);
  const double hookDuration = ReadOption(iInstance, "DefaultHookDuration", 10);
  // Fade options are whole milliseconds, while cue positions are seconds: 500 becomes 0.5.
  // Dividing by 1000.0 rather than 1000 keeps the fraction. The hook start and duration above are
  // already in seconds.
  const double fadeIn = ReadOption(iInstance, "DefaultFadeIn", 500) / 1000.0;
  const double fadeOut = ReadOption(iInstance, "DefaultFadeOut", 1000) / 1000.0;
  // The markers are read from the original before the copy is locked; the copy's own positions are
  // set to 0 further down.
  const TTimeValue hookIn = iItem->GetCuePosition(ptHookIn);
  const TTimeValue hookFade = iItem->GetCuePosition(ptHookFade);
  const TTimeValue hookOut = iItem->GetCuePosition(ptHookOut);

  auto hook = std::dynamic_pointer_cast<IPlaylistItem>(iItem->Clone());
  TUpdateScope update(*hook);
  // The copy gives up its database reference, cue data, envelope and type, so it does not pass for
  // the stored item or keep settings made for the full length.
  hook->SetDatabase("");
  hook->SetDatabaseID("");
  if (auto cueData = hook->GetCueData()) cueData->Clear();
  if (auto envelope = hook->GetVolumeEnvelope()) envelope->Clear();
  hook->SetItemType(pitUnknown);
  // Clears every position first, because only four are set again below. Moving this loop after
  // those calls would wipe the hook's cues.
  for (int i = 0; i < CUE_POSITION_TYPE_COUNT; ++i) hook->SetCuePosition(static_cast<TCuePositionType>(i), 0);
  hook->SetPadding(0);
  // The copy's own title: the original is not read while the copy is locked.
  hook->SetTitle("[HOOK] " + hook->GetTitle());

  TTimeValue cueIn, fadeOutAt, cueOut;
  // A position of 0 counts as not set. Without a hook start the other two markers are ignored and
  // the options decide: with the defaults 60, 10 and 1000 ms the cue-in is 60, the fade-out 70 and
  // the cue-out 71.
  if (hookIn == 0) {
    cueIn = hookStart;
    fadeOutAt = hookStart + hookDuration;
    cueOut = fadeOutAt + fadeOut;
  } else if (hookFade != 0 && hookOut != 0) {
    // With all three markers set, they are taken as they are and the configured fade-out time
    // plays no part.
    cueIn = hookIn, fadeOutAt = hookFade, cueOut = hookOut;
  } else if (hookFade != 0) {
    // The missing end follows from the fade: a fade marker at 90 with a fade-out of 1 second ends
    // the hook at 91.
    cueIn = hookIn, fadeOutAt = hookFade, cueOut = hookFade + fadeOut;
  } else if (hookOut != 0) {
    // The missing fade is counted back from the end: an end marker at 95 with a fade-out of 1
    // second starts the fade at 94.
    cueIn = hookIn, fadeOutAt = hookOut - fadeOut, cueOut = hookOut;
  } else {
    // Only the start is marked, so the configured length applies from there: a start at 30 fades
    // at 40 and ends at 41 with the defaults.
    cueIn = hookIn;
    fadeOutAt = hookIn + hookDuration;
    cueOut = fadeOutAt + fadeOut;
  }
  hook->SetCuePosition(ptCueIn, cueIn);
  hook->SetCuePosition(ptFadeOut, fadeOutAt);
  hook->SetCuePosition(ptCueOut, cueOut);
  hook->SetCuePosition(ptFadeIn, cueIn - fadeIn);
  return hook;
}

void AnnounceItemEdited(IInstanceData& iInstance, const IPlaylistItemPtr& iItem) {
  iInstance.GetMessageDispatcher().BroadcastMessage(TMessageRec::Create(0, MSG_AFTEREDITPLAYLISTITEM, iItem));
}

void RequestItemProperties(IInstanceData& iInstance, const IPlaylistItemPtr& iItem, const IPlaylistPtr& iPlaylist) {
  // Without an item no message goes out. The playlist is passed on unchecked, as it may be null.
  if (!iItem) return;
  // Item and playlist travel in one object, because the message is given a single payload.
  auto request = std::make_shared<TEditPlaylistItemRequest>();
  request->Item = iItem;
  request->Playlist = iPlaylist;
  iInstance.GetMessageDispatcher().BroadcastMessage(TMessageRec::Create(0, MSG_EDIT_PLAYLISTITEM, request));
}

TNormalizationMethod GetConfiguredNormalizationMethod(IInstanceData& iInstance) {
  auto config = iInstance.GetConfig();
  // True peak is the answer at each stage: without a configuration, as the default for the entry,
  // and as the fallback handed to FromKey.
  if (!config) return nmTruePeak;
  return TEnum<TNormalizationMethod>::FromKey(config->ReadString("Skarvel", "Normalization", "Method", "TruePeak"),
                                              nmTruePeak);
}

void NormalizeFileItem(IInstanceData& iInstance, const IPlaylistItemPtr& iItem,
                       const IProgressIndicatorPtr& iProgressIndicator) {
  auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(iItem);
  // The cast of a null item is null as well, so a missing item raises just like one of another
  // kind.
  if (!file) throw Exception("not a file");
  file->Normalize(GetConfiguredNormalizationMethod(iInstance), iProgressIndicator);
}

}  // namespace skarvel

namespace skarvel {

std::vector<std::string> CollectItemErrors(const IPlaylistPtr& iPlaylist) {
  std::vector<std::string> result;
  if (!iPlaylist) return result;
  // Held for the whole loop, so that the count and the indexes belong to the same state of the
  // list. The null test has to come before it, since the scope dereferences the playlist.
  TReadScope read(*iPlaylist);
  for (int i = 0; i < iPlaylist->GetCount(); ++i) {
    IPlaylistItemPtr item = iPlaylist->GetItem(i);
    const std::string error = item->ErrorCheck();
    // An empty text means the item passed. An item with the summary "Song" and the error "no file"
    // yields "Song: no file".
    if (!error.empty()) result.push_back(item->GetSummary() + ": " + error);
  }
  return result;
}

namespace {

// A new item of the stored class (legacy names translated); none when no item class has that ID.
IPlaylistItemPtr NewItemOfStoredClass(IInstanceData& iInstance, std::string iClassID) {
  // Changes the ID in place, which is why it is taken by value. It has to run before the search,
  // as the classes are compared with the translated name.
  TranslatePlaylistItemClassName(iClassID);
  for (const IFactoryClassPtr& itemClass : iInstance.GetFactory().GetClasses(IPlaylistItem::IID)) {
    if (!itemClass->SupportsClassID(iClassID)) continue;
    // A class that supports the ID but creates no playlist item is passed over, and the search
    // goes on with the next one.
    if (auto item = std::dynamic_pointer_cast<IPlaylistItem>(itemClass->CreateInstance(iInstance))) return item;
  }
  return nullptr;
}

}  // namespace

IPlaylistItemPtr CreatePlaylistItemFromPersistentObject(IInstanceData& iInstance, const IPersistentObjectPtr& iSource) {
  if (!iSource) return nullptr;
  IPlaylistItemPtr item = NewItemOfStoredClass(iInstance, iSource->FindString("Class", ""));
  // An unknown class gives null and nothing is loaded; an exception from Load reaches the caller,
  // and the new item is released.
  if (item) item->Load(iSource);
  return item;
}

IPlaylistItemPtr CreatePlaylistItemFromXMLElement(IInstanceData& iInstance, const ISXMLNodePtr& iElement) {
  if (!iElement) return nullptr;
  // Differs from the function above only in where the class name and the data come from; null and
  // unknown classes end the same way.
  IPlaylistItemPtr item = NewItemOfStoredClass(iInstance, PlaylistItemClassNameFromXML(iElement));
  if (item) item->LoadFromXML(iElement);
  return item;
}

void RegisterPlaylistItemClasses(TFactoryRegistry& iFactory) {
  // Registered through an adapter object instead of the template call that the other item classes
  // here use.
  iFactory.RegisterClass(IPlaylistItem::IID,
                         std::make_shared<TFilePlaylistItemClassAdapter>(TFilePlaylistItem::StaticClassInfo()));
  iFactory.RegisterClass<TBreakPlaylistItem>(IPlaylistItem::IID);
  iFactory.RegisterClass<TCommandPlaylistItem>(IPlaylistItem::IID);
  iFactory.RegisterClass<TCartwallPagePlaylistItem>(IPlaylistItem::IID);
  iFactory.RegisterClass<TErrorPlaylistItem>(IPlaylistItem::IID);
  iFactory.RegisterClass<TEmbeddedPlaylistPlaylistItem>(IPlaylistItem::IID);
  iFactory.RegisterClass<TContainerPlaylistItem>(IPlaylistItem::IID);
  iFactory.RegisterClass<THookContainerPlaylistItem>(IPlaylistItem::IID);
  iFactory.RegisterClass<TAutoHookContainerPlaylistItem>(IPlaylistItem::IID);
  iFactory.RegisterClass<TAutoHookContainerMarkerPlaylistItem>(IPlaylistItem::IID);
  iFactory.RegisterClass<TAdContainerPlaylistItem>(IPlaylistItem::IID);
  iFactory.RegisterClass<TRegionContainerPlaylistItem>(IPlaylistItem::IID);
  iFactory.RegisterClass<TAdRegionContainerPlaylistItem>(IPlaylistItem::IID);
  RegisterMultiPlaylistClass(iFactory);
  RegisterCueDataClasses(iFactory);
  RegisterActionsCueDataItem(iFactory);
  // NewItemOfStoredClass searches the first key, so these classes can be restored like those
  // above; the other two keys also list them as addable. A class moved out of this loop would lose
  // those two entries.
  for (const TGUID& key : {IPlaylistItem::IID, IAddablePlaylistItem::IID, IDBAddablePlaylistItem::IID}) {
    iFactory.RegisterClass<TSilencePlaylistItem>(key);
    iFactory.RegisterClass<TInfiniteSilencePlaylistItem>(key);
    iFactory.RegisterClass<TStreamPlaylistItem>(key);
    iFactory.RegisterClass<TInfiniteStreamPlaylistItem>(key);
    iFactory.RegisterClass<TFiniteLiveFeedPlaylistItem>(key);
    iFactory.RegisterClass<TInfiniteLiveFeedPlaylistItem>(key);
    iFactory.RegisterClass<TAutoFileContainerPlaylistItem>(key);
    iFactory.RegisterClass<TMultiTrackContainerPlaylistItem>(key);
    iFactory.RegisterClass<TNewsContainerPlaylistItem>(key);
  }
}

std::string JoinTexts(const std::vector<std::string>& iTexts, const std::string& iSeparator) {
  std::string result;
  // The separator goes before each text but the first, so none trails. Empty texts keep their
  // place: "a", "" and "b" joined with "," give "a,,b", and an empty list gives an empty string.
  for (size_t i = 0; i < iTexts.size(); ++i) result += (i ? iSeparator : "") + iTexts[i];
  return result;
}

}  // namespace skarvel
