#include "modules/REST/PlaylistRESTPlugin.h"

#include <array>
#include <atomic>
#include <functional>
#include <thread>

#include "Classes/core/ParallelWork.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/lists/SerializableList.h"
#include "Classes/objects/PersistentStorage.h"
#include "Classes/text/Tools.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/PlaylistItemMetadata.h"
#include "Playlist/engine/PlaybackContentSnapshot.h"

namespace skarvel {

namespace {

// The JSON answer is sent as a raw answer: its megabytes are moved to the
// connection, never copied.
const char* const kPlaylistPattern = "/playlist/(\\d+)/content";
const char* const kPlaylistXMLPattern = "/playlist/(\\d+)/content.xml";

// The "Time" from the values it depends on; iTiming is asked only when it counts.
template <class TTimingOf>
std::string ContentItemTime(TPlaylistItemState iState, TDateTime iReal, TDateTime iStarted, TDateTime iCalculated,
                            bool iFailed, const TTimingOf& iTiming) {
  const char* timeFormat = "hh:nn:ss";
  if (iState == pisPlayed) {
    // A time of none (below 0, or the zero of a time never set) is no time of day.
    const TDateTime started = iReal > 0 ? iReal : iStarted;
    return started > 0 ? FormatDateTimeText(timeFormat, started) : std::string();
  }
  if (iState == pisSkipped || iTiming() == timExcluded || iFailed) return {};
  return iCalculated >= 0 ? FormatDateTimeText(timeFormat, iCalculated) : std::string();
}

std::string StateTextOf(TPlaylistItemState iState, TPlaybackState iPlayback) {
  if (iState == pisPlayed) return "played";
  if (iState == pisSkipped) return "skipped";
  return LowerCaseASCII(TEnum<TPlaybackState>::ToKey(iPlayback));
}

}  // namespace

std::string PlaylistContentItemTime(const IPlaylistItemPtr& iItem, const IPlaylistItemMetadataPtr& iMetadata) {
  const TPlaylistItemState state = iMetadata->GetState();
  const bool played = state == pisPlayed;
  return ContentItemTime(state, played ? iMetadata->GetStartTime(sttReal) : -1,
                         played ? iMetadata->GetStartTime(sttStarted) : -1,
                         played ? -1 : iMetadata->GetStartTime(sttCalculated),
                         !played && iMetadata->GetStatusFlags().Contains(pisfError),
                         [&] { return iItem->GetTiming(); });
}

TPlaylistReadRESTPlugin::TPlaylistReadRESTPlugin(IInstanceData& iInstance) : TBaseRESTPlugin(iInstance) {}

IPlaybackControlPtr TPlaylistReadRESTPlugin::FindControl(const std::string& iIndex) {
  IModuleListPtr modules = Instance().GetModules();
  auto playout = modules ? std::dynamic_pointer_cast<IPlayoutModule>(modules->Find(IPlayoutModule::IID, false)) : nullptr;
  IPlayoutEnginePtr engine = playout ? playout->GetEngine() : nullptr;
  if (!engine) throw Exception("Engine not found");
  int32_t index = 0;
  // A playlist that is not there is the client's mistake: 404, not a server error.
  if (!TryStrToInt32(iIndex, index) || index < 0 || index >= engine->GetPlaybackControlCount())
    throw ERESTException(404, "Not found", "No playlist " + iIndex);
  return engine->GetPlaybackControl(index);
}

uint32_t TPlaylistReadRESTPlugin::ReadFilter(const IStringsPtr& iParameters) {
  int32_t filter = 0;
  if (!iParameters || !TryStrToInt32(iParameters->GetValue("filter"), filter)) return 0;
  if (filter < 0) throw ERESTException(400, "Bad request", "Range check error");
  return static_cast<uint32_t>(filter);
}

TPlaybackInfo TPlaylistReadRESTPlugin::GetPlaybackInfo(const IPlaybackControlPtr& iControl, int iIndex) {
  return ReadPlaybackInfo(iControl, iIndex, iControl->GetItem(iIndex), iControl->GetMetadata(iIndex));
}

TPlaybackInfo TPlaylistReadRESTPlugin::ReadPlaybackInfo(const IPlaybackControlPtr& iControl, int iIndex,
                                                        const IPlaylistItemPtr& iItem,
                                                        const IPlaylistItemMetadataPtr& iMetadata) {
  TPlaybackInfo info;
  if (auto* view = dynamic_cast<IPlaybackControlView*>(iControl.get()))
    view->GetItemPlaybackState(iIndex, info.State, info.PlayerIndex, info.PlaybackPosition);
  info.PlaybackEnd = iItem->GetEffectivePlaybackEnd();
  info.DisplayEnd = iItem->GetEffectiveDisplayEnd();
  info.Linked = iItem->GetOptions().Contains(pioLinked);
  info.StateText = StateTextOf(iMetadata->GetState(), info.State);
  info.Time = PlaylistContentItemTime(iItem, iMetadata);
  return info;
}

namespace {

// What the answers need of the list. The list and each item's state of play
// come from one moment of the playback control, so that an answer holds one
// list whole, never half of a list being replaced: the snapshot the control
// keeps of its last settled state, taken without its lock (a client is not
// held up by a long bracket such as a long list taken in), or, from a
// control that keeps none, what one read bracket of it shows.
// Each item's values are saved after the bracket, under the item's own lock
// only, and written at once: a long list keeps the playout waiting for a copy
// of its entries at most, never for saving thousands of items, writing
// megabytes or a slow client.
struct TPlaylistContentEntry {
  IPlaylistItemPtr Item;
  IPlaylistItemMetadataPtr Metadata;
  const TPlaybackContentRow* Row = nullptr;  // from a kept snapshot: in place of the metadata
  TPlaybackInfo Info;
  uint64_t Version = 0;  // the item's update counter
};

struct TPlaylistContentSnapshot {
  IPersistentObjectPtr Root;  // JSON: the list's own members, "Items" empty
  bool Automation = false;
  bool WithMetadata = true;
  uint64_t Version = 0;  // the list's update counter
  // From a control that keeps no snapshot: the entries read in its bracket.
  std::vector<TPlaylistContentEntry> Entries;
  TPlaybackContentSnapshotPtr Kept;  // else the kept snapshot, each entry made from its row when needed
  TInstanceObject* Owner = nullptr;  // the control, when it is an instance object

  size_t Count() const { return Kept ? Kept->Count : Entries.size(); }
  // Entry iIndex, taken from its place (the entries read) or made from its kept row.
  TPlaylistContentEntry Take(size_t iIndex);
};

// The control's own snapshot of its last settled state: nothing here waits
// for the control's lock.
void TakeKeptSnapshot(TPlaylistContentSnapshot& oSnapshot, TPlaybackContentSnapshotPtr iKept, uint32_t iFilter,
                      bool iXML) {
  const TPlaybackContentSnapshot& kept = *iKept;
  if (!iXML) {
    // Shared by every reader: each writes into its own copy.
    oSnapshot.Root = kept.Root->Clone()->AsObject();
    for (const auto& [key, filter] : kept.ListFilterFields)
      if (filter & iFilter) oSnapshot.Root->DeleteValue(key);
  }
  oSnapshot.Automation = kept.Automation;
  oSnapshot.Version = static_cast<uint64_t>(kept.Version);
  oSnapshot.WithMetadata = kept.SerializeMetadata;
  oSnapshot.Kept = std::move(iKept);
}

TPlaylistContentEntry TPlaylistContentSnapshot::Take(size_t iIndex) {
  if (!Kept) return std::move(Entries[iIndex]);
  TPlaylistContentEntry entry;
  const TPlaybackContentRow& row = Kept->Row(iIndex);
  entry.Row = &row;
  entry.Item = row.Item;
  entry.Info.State = row.PlaybackState;
  entry.Info.PlayerIndex = row.PlayerIndex;
  entry.Info.PlaybackPosition = row.PlaybackPosition;
  entry.Info.StateText = StateTextOf(row.State, row.PlaybackState);
  return entry;
}

// What the answers show of the item itself, under its lock.
void ReadItemInfo(TPlaylistContentEntry& ioEntry) {
  const TPlaybackContentRow& row = *ioEntry.Row;
  IPlaylistItem& item = *ioEntry.Item;
  ioEntry.Info.PlaybackEnd = item.GetEffectivePlaybackEnd();
  ioEntry.Info.DisplayEnd = item.GetEffectiveDisplayEnd();
  ioEntry.Info.Linked = item.GetOptions().Contains(pioLinked);
  ioEntry.Info.Time = ContentItemTime(row.State, row.RealStart, row.Started, row.CalculatedStart, row.Failed,
                                      [&] { return item.GetTiming(); });
}

// The list's entries and own members, without the items' values.
// iXML: for the XML form, which needs no members of the list.
TPlaylistContentSnapshot TakeContentSnapshot(const IPlaybackControlPtr& iControl, uint32_t iFilter, bool iXML) {
  TPlaylistContentSnapshot snapshot;
  auto* view = dynamic_cast<IPlaybackControlView*>(iControl.get());
  auto* list = dynamic_cast<TSerializableList*>(iControl.get());
  snapshot.Owner = dynamic_cast<TInstanceObject*>(iControl.get());
  if (auto* source = dynamic_cast<IPlaybackContentSnapshotSource*>(iControl.get())) {
    TakeKeptSnapshot(snapshot, source->GetContentSnapshot(), iFilter, iXML);
    return snapshot;
  }
  TReadScope read(*iControl);
  if (!iXML) {
    if (list) {
      snapshot.Root = list->SaveWithoutItemEntries(iFilter);
    } else {
      snapshot.Root = iControl->Save(iFilter);
      if (snapshot.Root->HasName("Items")) snapshot.Root->SetArray("Items", snapshot.Root->CreateArray());
    }
  }
  snapshot.Automation = view && view->GetAutomation();
  snapshot.Version = iControl->GetUpdateState();
  snapshot.WithMetadata = !list || list->GetSerializeMetadata();
  const int count = iControl->GetCount();
  snapshot.Entries.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    TPlaylistContentEntry& entry = snapshot.Entries[static_cast<size_t>(i)];
    entry.Item = iControl->GetItem(i);
    entry.Metadata = iControl->GetMetadata(i);
    entry.Info = TPlaylistReadRESTPlugin::ReadPlaybackInfo(iControl, i, entry.Item, entry.Metadata);
  }
  return snapshot;
}

// Saves the item with its counter and the values of one moment of it,
// under the item's own lock only. The metadata shares the control's lock,
// which is never taken inside an item's.
template <class TSave>
auto SaveEntryItem(TPlaylistContentEntry& ioEntry, const TSave& iSave) {
  TReadScope read(*ioEntry.Item);
  ioEntry.Version = static_cast<uint64_t>(ioEntry.Item->GetUpdateState());
  if (ioEntry.Row) ReadItemInfo(ioEntry);
  return iSave(*ioEntry.Item);
}

// Metadata objects that save a kept row's stored values as a metadata of the
// same kind saves them, lent to one entry at a time: the entries are saved
// on a few threads at once. Each thread starts its search at a place of its
// own, so that threads seldom meet at one.
class TScratchMetadata {
public:
  // More places than threads at work.
  static constexpr size_t SLOTS = 16;
  explicit TScratchMetadata(TInstanceObject* iOwner) : fOwner(iOwner) {}
  // The place taken, or SLOTS when there is no metadata to lend.
  size_t Take() {
    const size_t start = std::hash<std::thread::id>()(std::this_thread::get_id());
    for (size_t tried = 0;; ++tried) {
      TSlot& slot = fSlots[(start + tried) % SLOTS];
      bool free = false;
      if (!slot.Busy.compare_exchange_strong(free, true, std::memory_order_acquire)) continue;
      if (!slot.Metadata && fOwner) slot.Metadata = CreateInstanceObject<TPlaylistItemMetadata>(fOwner->Instance());
      if (slot.Metadata) return (start + tried) % SLOTS;
      slot.Busy.store(false, std::memory_order_release);
      return SLOTS;
    }
  }
  TPlaylistItemMetadata& operator[](size_t iSlot) { return *fSlots[iSlot].Metadata; }
  void Give(size_t iSlot) { fSlots[iSlot].Busy.store(false, std::memory_order_release); }

private:
  // Each on a cache line of its own.
  struct alignas(64) TSlot {
    std::atomic<bool> Busy{false};
    TPlaylistItemMetadataPtr Metadata;
  };
  TInstanceObject* fOwner;
  std::array<TSlot, SLOTS> fSlots;
};

void AppendIndentedJSON(std::string& ioText, const IPersistentStoragePtr& iValue, const std::string& iIndent) {
  if (const auto* node = dynamic_cast<const TPersistentStorage*>(iValue.get()))
    node->WriteIndentedJSON(ioText, iIndent, "  ", true);
  else ioText += iValue->AsJSon(false, true);
}

// The entry as the list's own save writes it, with the state of play added.
void AppendContentEntryJSON(std::string& ioText, const IPersistentObjectPtr& iObject,
                            const TPlaylistContentEntry& iEntry) {
  const TPlaybackInfo& info = iEntry.Info;
  iObject->SetNumber("Version", static_cast<double>(iEntry.Version));
  iObject->SetString("State", info.StateText);
  iObject->SetString("Time", info.Time);
  if (info.Linked) iObject->SetBoolean("Linked", true);
  if (info.PlayerIndex >= 0) iObject->SetNumber("Player", info.PlayerIndex);
  if (info.PlaybackPosition >= 0) {
    iObject->SetString("PlaybackPosition", TimeValueToStr(info.PlaybackPosition));
    iObject->SetString("PlaybackEnd", TimeValueToStr(info.PlaybackEnd));
    iObject->SetString("DisplayEnd", TimeValueToStr(info.DisplayEnd));
  }
  AppendIndentedJSON(ioText, iObject, "    ");
}

// The entry's text: its item saved and written at once, so that the values
// of one item are freed before the next is saved (the memory of a reader
// stays small and warm however long the list).
void WriteContentEntryJSON(std::string& oText, TPlaylistContentEntry iEntry, uint32_t iFilter, bool iWithMetadata,
                           TScratchMetadata& ioScratch) {
  IPersistentObjectPtr object = SaveEntryItem(iEntry, [&](IPlaylistItem& iItem) { return iItem.Save(iFilter); });
  if (iWithMetadata) {
    if (iEntry.Row) {
      if (const size_t slot = ioScratch.Take(); slot < TScratchMetadata::SLOTS) {
        IPersistentObjectPtr saved;
        try {
          TPlaylistItemMetadata& scratch = ioScratch[slot];
          scratch.SetUniqueID(iEntry.Row->UniqueID);
          scratch.SetState(iEntry.Row->State);
          scratch.SetFlags(iEntry.Row->Flags);
          saved = scratch.Save(iFilter);
        } catch (...) {
          ioScratch.Give(slot);
          throw;
        }
        ioScratch.Give(slot);
        object->Merge(saved);
      }
    } else if (auto saved = std::dynamic_pointer_cast<ISerializable>(iEntry.Metadata)) {
      object->Merge(saved->Save(iFilter));
    }
  }
  // Written where the thread wrote its last entry, then copied at its size.
  thread_local std::string written;
  written.clear();
  AppendContentEntryJSON(written, object, iEntry);
  oText = written;
}

}  // namespace

// Written as the value tree's indented form would write the whole list, one
// item at a time: no tree of the whole list is built. The entries are saved
// and written on a few threads at once, each into its own text.
std::string PlaylistContentJSON(const IPlaybackControlPtr& iControl, uint32_t iFilter) {
  TPlaylistContentSnapshot snapshot = TakeContentSnapshot(iControl, iFilter, false);
  TScratchMetadata scratch(snapshot.Owner);
  std::vector<std::string> entries(snapshot.Count());
  RunInParallel(
      entries.size(),
      [&](size_t i) { WriteContentEntryJSON(entries[i], snapshot.Take(i), iFilter, snapshot.WithMetadata, scratch); },
      256);
  IPersistentObjectPtr root = snapshot.Root;
  root->SetBoolean("Automation", snapshot.Automation);
  size_t size = 256;
  for (const std::string& entry : entries) size += entry.size() + 8;
  std::string text;
  text.reserve(size);
  const std::vector<std::string> names = root->GetNamesArray();
  text += "{\r\n";
  for (size_t n = 0; n < names.size(); ++n) {
    text += "  ";
    AppendJSONString(text, names[n], true);
    text += ": ";
    IPersistentStoragePtr value = root->GetValue(names[n]);
    if (names[n] == "Items" && value->GetType() == ptArray) {
      text += "[\r\n";
      for (size_t i = 0; i < entries.size(); ++i) {
        text += "    ";
        text += entries[i];
        std::string().swap(entries[i]);
        if (i + 1 < entries.size()) text += ',';
        text += "\r\n";
      }
      text += "  ]";
    } else {
      AppendIndentedJSON(text, value, "  ");
    }
    if (n + 1 < names.size()) text += ',';
    text += "\r\n";
  }
  text += '}';
  return text;
}

std::string PlaylistContentXML(IInstanceData& iInstance, const IPlaybackControlPtr& iControl, uint32_t iFilter) {
  ISXMLDocumentPtr document = iInstance.GetFactory().CreateXMLDocument();
  TPlaylistContentSnapshot snapshot = TakeContentSnapshot(iControl, iFilter, true);
  const std::string version = std::to_string(snapshot.Version);
  ISXMLNodePtr root = document->CreateElement("Playlist");
  document->SetDocumentElement(root);
  root->SetAttribute("Version", version);
  root->SetAttribute("Automation", snapshot.Automation ? "true" : "false");
  for (size_t i = 0; i < snapshot.Count(); ++i) {
    TPlaylistContentEntry entry = snapshot.Take(i);
    const ISXMLNodePtr node =
        SaveEntryItem(entry, [&](IPlaylistItem& iItem) { return iItem.SaveAsXML(document, iFilter); });
    const TPlaybackInfo& info = entry.Info;
    node->SetAttribute("Version", version);
    node->SetAttribute("State", info.StateText);
    node->SetAttribute("Time", info.Time);
    if (info.Linked) node->SetAttribute("Linked", "true");
    if (info.PlayerIndex >= 0) node->SetAttribute("Player", std::to_string(info.PlayerIndex));
    if (info.PlaybackPosition >= 0) {
      node->SetAttribute("PlaybackPosition", TimeValueToStr(info.PlaybackPosition));
      node->SetAttribute("PlaybackEnd", TimeValueToStr(info.PlaybackEnd));
      node->SetAttribute("DisplayEnd", TimeValueToStr(info.DisplayEnd));
    }
    root->AppendChild(node);
  }
  return document->GetXML(true);
}

void TPlaylistReadRESTPlugin::HandleRequestRaw(const TRawRESTRequest& iRequest, TRawRESTResponse& oResponse) {
  if (iRequest.Method != "GET") return;
  IStringsPtr groups = MatchEndpointPattern(kPlaylistPattern, iRequest.Document);
  const bool xml = !groups;
  if (xml && !(groups = MatchEndpointPattern(kPlaylistXMLPattern, iRequest.Document))) return;
  IPlaybackControlPtr control = FindControl(groups->GetItem(1));
  const uint32_t filter = ReadFilter(iRequest.Parameters);
  if (xml) {
    oResponse.ContentType = "application/xml";
    oResponse.CharSet = "UTF-8";
    oResponse.Data = PlaylistContentXML(Instance(), control, filter);
  } else {
    oResponse.ContentType = "application/json";
    oResponse.Data = PlaylistContentJSON(control, filter);
  }
  oResponse.Handled = true;
}

}  // namespace skarvel
