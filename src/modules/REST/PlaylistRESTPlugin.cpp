#include "modules/REST/PlaylistRESTPlugin.h"

#include <array>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>

#include "Classes/core/ParallelWork.h"
#include "Classes/core/SimpleThread.h"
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

// The JSON answer is a raw answer made as it is sent: its megabytes are
// never held whole.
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

// The entry's text, indented and followed by its separator, written over
// oText's last text (its room is kept): the item saved and written at once,
// so that the values of one item are freed before the next is saved.
void WriteContentEntryJSON(std::string& oText, TPlaylistContentEntry iEntry, uint32_t iFilter, bool iWithMetadata,
                           bool iLast, TScratchMetadata& ioScratch) {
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
  oText.assign("    ");
  AppendContentEntryJSON(oText, object, iEntry);
  oText += iLast ? "\r\n" : ",\r\n";
}

// The JSON answer as the value tree's indented form would write the whole
// list, made as it is sent: no tree of the whole list is built and no text
// of it is kept. A long list's entries are saved and written by a few
// workers, a run of entries at a time, into a ring of texts a little ahead
// of the entry being sent; a text's room is kept for the entry that takes
// its place, so that a reader's memory stays small and warm however long
// the list. A short list is written by the reader's own thread.
class TPlaylistContentJSONStream {
public:
  // Entries a worker takes at once, and entries written ahead of the one sent at most.
  static constexpr size_t RUN = 64, RING = 2048, RUNS = RING / RUN;

  TPlaylistContentJSONStream(IPlaybackControlPtr iControl, uint32_t iFilter)
      : fControl(std::move(iControl)),
        fFilter(iFilter),
        fSnapshot(TakeContentSnapshot(fControl, iFilter, false)),
        fScratch(fSnapshot.Owner) {
    IPersistentObjectPtr root = fSnapshot.Root;
    root->SetBoolean("Automation", fSnapshot.Automation);
    const std::vector<std::string> names = root->GetNamesArray();
    // The members before the entries go ahead of them, the rest after.
    std::string* text = &fHead;
    bool withEntries = false;
    fHead = "{\r\n";
    for (size_t n = 0; n < names.size(); ++n) {
      *text += "  ";
      AppendJSONString(*text, names[n], true);
      *text += ": ";
      IPersistentStoragePtr value = root->GetValue(names[n]);
      if (!withEntries && names[n] == "Items" && value->GetType() == ptArray) {
        *text += "[\r\n";
        withEntries = true;
        text = &fTail;
        *text += "  ]";
      } else {
        AppendIndentedJSON(*text, value, "  ");
      }
      if (n + 1 < names.size()) *text += ',';
      *text += "\r\n";
    }
    *text += '}';
    fCount = withEntries ? fSnapshot.Count() : 0;
    fRing.resize(std::min(RING, fCount));
    // As many workers as the work spread over threads elsewhere takes.
    const size_t workers = ParallelThreadCount(fCount, 256);
    if (workers <= 1) return;
    try {
      for (size_t w = 0; w < workers; ++w) {
        fWorkers.push_back(std::make_unique<TSimpleThread>(true, [this] { Work(); }, "Playlist answer"));
        // They wait for the reader, which waits for its client, not for the clock.
        fWorkers.back()->SetWaitsOutsideClock();
        fWorkers.back()->Start();
      }
    } catch (...) {
      StopWorkers();  // those started write into this object, which no destructor will end
      throw;
    }
  }
  ~TPlaylistContentJSONStream() { StopWorkers(); }
  TPlaylistContentJSONStream(const TPlaylistContentJSONStream&) = delete;
  TPlaylistContentJSONStream& operator=(const TPlaylistContentJSONStream&) = delete;

  // The answer's next bytes, at most iSize of them; 0 at its end.
  size_t Read(char* oBuffer, size_t iSize) {
    size_t written = 0;
    while (written < iSize) {
      if (fPending.empty()) {
        if (!Advance()) break;
        continue;
      }
      const size_t length = std::min(iSize - written, fPending.size());
      std::memcpy(oBuffer + written, fPending.data(), length);
      fPending.remove_prefix(length);
      written += length;
    }
    return written;
  }

private:
  // The next text to hand out; false at the end.
  bool Advance() {
    switch (fStage) {
      case TStage::Head:
        fPending = fHead;
        fStage = TStage::Entries;
        return true;
      case TStage::Entries:
        if (fNext < fCount) {
          if (fNext % RUN == 0) AwaitRun(fNext / RUN);
          fPending = fRing[fNext % RING];
          ++fNext;
          return true;
        }
        fPending = fTail;
        fStage = TStage::End;
        return true;
      case TStage::End:
        break;
    }
    return false;
  }

  // Run iRun written, by the workers or here; every entry before it is sent.
  void AwaitRun(size_t iRun) {
    if (fWorkers.empty()) {
      WriteRun(iRun);
      return;
    }
    std::unique_lock<std::mutex> lock(fLock);
    fSent = iRun * RUN;
    fRoomFreed.notify_all();
    fRunWritten.wait(lock, [&] { return fWritten[iRun % RUNS] == iRun + 1; });
    if (fErrors[iRun % RUNS]) std::rethrow_exception(fErrors[iRun % RUNS]);
  }

  void WriteRun(size_t iRun) {
    for (size_t entry = iRun * RUN; entry < std::min(fCount, (iRun + 1) * RUN); ++entry)
      WriteContentEntryJSON(fRing[entry % RING], fSnapshot.Take(entry), fFilter, fSnapshot.WithMetadata,
                            entry + 1 == fCount, fScratch);
  }

  void StopWorkers() {
    {
      std::lock_guard<std::mutex> lock(fLock);
      fStop = true;
    }
    fRoomFreed.notify_all();
    fWorkers.clear();  // each waits for its thread
  }

  // A worker: takes the next run not taken, waits until its texts are no
  // longer sent, writes it and tells the reader.
  void Work() {
    for (;;) {
      const size_t run = fNextRun.fetch_add(1, std::memory_order_relaxed);
      if (run * RUN >= fCount) return;
      {
        std::unique_lock<std::mutex> lock(fLock);
        fRoomFreed.wait(lock, [&] { return fStop || (run + 1) * RUN <= fSent + RING; });
        if (fStop) return;
      }
      std::exception_ptr error;
      try {
        WriteRun(run);
      } catch (...) {
        error = std::current_exception();  // raised where the answer is read
      }
      {
        std::lock_guard<std::mutex> lock(fLock);
        fErrors[run % RUNS] = error;
        fWritten[run % RUNS] = run + 1;
      }
      fRunWritten.notify_all();
    }
  }

  enum class TStage { Head, Entries, End };
  IPlaybackControlPtr fControl;  // kept alive while its items are written
  uint32_t fFilter;
  TPlaylistContentSnapshot fSnapshot;
  TScratchMetadata fScratch;
  std::string fHead, fTail;
  size_t fCount = 0;  // the entries written
  TStage fStage = TStage::Head;
  std::vector<std::string> fRing;  // entry i's text at i % RING
  size_t fNext = 0;                // the next entry to hand out
  std::string_view fPending;
  std::atomic<size_t> fNextRun{0};
  std::mutex fLock;
  std::condition_variable fRoomFreed, fRunWritten;
  // Under fLock: the entries before fSent are sent; the place of run r
  // holds r + 1 once it is written, and what stopped it when it failed.
  size_t fSent = 0;
  std::array<size_t, RUNS> fWritten{};
  std::array<std::exception_ptr, RUNS> fErrors;
  bool fStop = false;
  std::vector<std::unique_ptr<TSimpleThread>> fWorkers;  // last: they end before the rest goes
};

}  // namespace

std::function<size_t(char*, size_t)> PlaylistContentJSONProducer(const IPlaybackControlPtr& iControl,
                                                                 uint32_t iFilter) {
  auto stream = std::make_shared<TPlaylistContentJSONStream>(iControl, iFilter);
  return [stream](char* oBuffer, size_t iSize) { return stream->Read(oBuffer, iSize); };
}

std::string PlaylistContentJSON(const IPlaybackControlPtr& iControl, uint32_t iFilter) {
  TPlaylistContentJSONStream stream(iControl, iFilter);
  std::string text;
  std::vector<char> piece(64 * 1024);
  while (const size_t read = stream.Read(piece.data(), piece.size())) text.append(piece.data(), read);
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
    oResponse.Producer = PlaylistContentJSONProducer(control, filter);
  }
  oResponse.Handled = true;
}

}  // namespace skarvel
