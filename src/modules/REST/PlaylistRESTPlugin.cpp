#include "modules/REST/PlaylistRESTPlugin.h"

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

const char* const kPlaylistPattern = "/playlist/(\\d+)/content";

// A JSON answer already written: the REST server sends its text as it is.
class TPersistentJSONText final : public TPersistentStorage {
public:
  explicit TPersistentJSONText(std::string iText) : fText(std::move(iText)) {}
  TPersistentType GetType() const override { return ptObject; }
  IPersistentObjectPtr AsObject() override { return JSONToPersistentStorage(fText)->AsObject(); }
  IPersistentStoragePtr Clone() const override { return std::make_shared<TPersistentJSONText>(fText); }
  bool Equals(const IPersistentStoragePtr& iOther) const override {
    return iOther && JSONToPersistentStorage(fText)->Equals(iOther);
  }
  std::string AsJSon(bool iIndent, bool iEscape) const override {
    return iIndent && iEscape ? fText : JSONToPersistentStorage(fText)->AsJSon(iIndent, iEscape);
  }
  void WriteIndentedJSON(std::string& ioText, const std::string& iIndent, std::string_view iIndentUnit,
                         bool iEscape) const override {
    if (iIndent.empty() && iIndentUnit == "  " && iEscape) ioText += fText;
    else std::dynamic_pointer_cast<TPersistentStorage>(JSONToPersistentStorage(fText))
             ->WriteIndentedJSON(ioText, iIndent, iIndentUnit, iEscape);
  }
  void WriteCompactJSON(std::string& ioText, bool iEscape) const override { ioText += AsJSon(false, iEscape); }

private:
  std::string fText;
};

}  // namespace

namespace {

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

TPlaylistReadRESTPlugin::TPlaylistReadRESTPlugin(IInstanceData& iInstance) : TBaseRESTPlugin(iInstance) {
  AddEndpoint("GET", kPlaylistPattern, "Retrieve playlist content",
              [this](const TRESTRequest& r, const IStringsPtr& g) { return ContentJSON(r, g); });
}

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
// only, and the text is written after that: a long list keeps the playout
// waiting for a copy of its entries, never for saving thousands of items,
// writing megabytes or a slow client.
struct TPlaylistContentEntry {
  IPlaylistItemPtr Item;
  IPlaylistItemMetadataPtr Metadata;
  const TPlaybackContentRow* Row = nullptr;  // from a kept snapshot: in place of the metadata
  IPersistentObjectPtr Object;  // JSON: the item's save with its metadata's
  ISXMLNodePtr Node;            // XML: the item's element
  TPlaybackInfo Info;
  uint64_t Version = 0;  // the item's update counter
};

struct TPlaylistContentSnapshot {
  IPersistentObjectPtr Root;  // JSON: the list's own members, "Items" empty
  bool Automation = false;
  uint64_t Version = 0;  // the list's update counter
  std::vector<TPlaylistContentEntry> Entries;
  TPlaybackContentSnapshotPtr Kept;  // what the rows point into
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
  oSnapshot.Entries.resize(kept.Count);
  for (size_t i = 0; i < kept.Count; ++i) {
    TPlaylistContentEntry& entry = oSnapshot.Entries[i];
    const TPlaybackContentRow& row = kept.Row(i);
    entry.Row = &row;
    entry.Item = row.Item;
    entry.Info.State = row.PlaybackState;
    entry.Info.PlayerIndex = row.PlayerIndex;
    entry.Info.PlaybackPosition = row.PlaybackPosition;
    entry.Info.StateText = StateTextOf(row.State, row.PlaybackState);
  }
  oSnapshot.Kept = std::move(iKept);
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

// iDocument: null for the JSON form, else the document the XML elements are made for.
TPlaylistContentSnapshot TakeContentSnapshot(const IPlaybackControlPtr& iControl, uint32_t iFilter,
                                             const ISXMLDocumentPtr& iDocument) {
  TPlaylistContentSnapshot snapshot;
  auto* view = dynamic_cast<IPlaybackControlView*>(iControl.get());
  auto* list = dynamic_cast<TSerializableList*>(iControl.get());
  bool withMetadata = true;
  // The stored values of a kept row's metadata are saved as a metadata of
  // the same kind saves them: one of the reader's own, given those values.
  TPlaylistItemMetadataPtr scratch;
  if (auto* source = dynamic_cast<IPlaybackContentSnapshotSource*>(iControl.get())) {
    TPlaybackContentSnapshotPtr kept = source->GetContentSnapshot();
    withMetadata = kept->SerializeMetadata;
    TakeKeptSnapshot(snapshot, std::move(kept), iFilter, iDocument != nullptr);
    if (!iDocument && withMetadata)
      if (auto* object = dynamic_cast<TInstanceObject*>(iControl.get()))
        scratch = CreateInstanceObject<TPlaylistItemMetadata>(object->Instance());
  } else {
    TReadScope read(*iControl);
    if (!iDocument) {
      if (list) {
        snapshot.Root = list->SaveWithoutItemEntries(iFilter);
      } else {
        snapshot.Root = iControl->Save(iFilter);
        if (snapshot.Root->HasName("Items")) snapshot.Root->SetArray("Items", snapshot.Root->CreateArray());
      }
    }
    snapshot.Automation = view && view->GetAutomation();
    snapshot.Version = iControl->GetUpdateState();
    withMetadata = !list || list->GetSerializeMetadata();
    const int count = iControl->GetCount();
    snapshot.Entries.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
      TPlaylistContentEntry& entry = snapshot.Entries[static_cast<size_t>(i)];
      entry.Item = iControl->GetItem(i);
      entry.Metadata = iControl->GetMetadata(i);
      entry.Info = TPlaylistReadRESTPlugin::ReadPlaybackInfo(iControl, i, entry.Item, entry.Metadata);
    }
  }
  for (TPlaylistContentEntry& entry : snapshot.Entries) {
    {
      // The counter and the values of one moment of the item. The metadata
      // shares the control's lock, which is never taken inside an item's.
      TReadScope read(*entry.Item);
      entry.Version = static_cast<uint64_t>(entry.Item->GetUpdateState());
      if (entry.Row) ReadItemInfo(entry);
      if (iDocument) entry.Node = entry.Item->SaveAsXML(iDocument, iFilter);
      else entry.Object = entry.Item->Save(iFilter);
    }
    if (!iDocument && withMetadata) {
      if (entry.Row && scratch) {
        scratch->SetUniqueID(entry.Row->UniqueID);
        scratch->SetState(entry.Row->State);
        scratch->SetFlags(entry.Row->Flags);
        entry.Object->Merge(scratch->Save(iFilter));
      } else if (auto saved = std::dynamic_pointer_cast<ISerializable>(entry.Metadata)) {
        entry.Object->Merge(saved->Save(iFilter));
      }
    }
    entry.Item.reset();
    entry.Metadata.reset();
  }
  return snapshot;
}

void AppendIndentedJSON(std::string& ioText, const IPersistentStoragePtr& iValue, const std::string& iIndent) {
  if (const auto* node = dynamic_cast<const TPersistentStorage*>(iValue.get()))
    node->WriteIndentedJSON(ioText, iIndent, "  ", true);
  else ioText += iValue->AsJSon(false, true);
}

// The entry as the list's own save writes it, with the state of play added.
void AppendContentEntryJSON(std::string& ioText, const TPlaylistContentEntry& iEntry) {
  const IPersistentObjectPtr& object = iEntry.Object;
  const TPlaybackInfo& info = iEntry.Info;
  object->SetNumber("Version", static_cast<double>(iEntry.Version));
  object->SetString("State", info.StateText);
  object->SetString("Time", info.Time);
  if (info.Linked) object->SetBoolean("Linked", true);
  if (info.PlayerIndex >= 0) object->SetNumber("Player", info.PlayerIndex);
  if (info.PlaybackPosition >= 0) {
    object->SetString("PlaybackPosition", TimeValueToStr(info.PlaybackPosition));
    object->SetString("PlaybackEnd", TimeValueToStr(info.PlaybackEnd));
    object->SetString("DisplayEnd", TimeValueToStr(info.DisplayEnd));
  }
  AppendIndentedJSON(ioText, object, "    ");
}

}  // namespace

// Written as the value tree's indented form would write the whole list, one
// item at a time into one buffer: no tree of the whole list is built.
std::string PlaylistContentJSON(const IPlaybackControlPtr& iControl, uint32_t iFilter) {
  TPlaylistContentSnapshot snapshot = TakeContentSnapshot(iControl, iFilter, nullptr);
  IPersistentObjectPtr root = snapshot.Root;
  root->SetBoolean("Automation", snapshot.Automation);
  std::string text;
  text.reserve(256 + snapshot.Entries.size() * 384);
  const std::vector<std::string> names = root->GetNamesArray();
  text += "{\r\n";
  for (size_t n = 0; n < names.size(); ++n) {
    text += "  ";
    AppendJSONString(text, names[n], true);
    text += ": ";
    IPersistentStoragePtr value = root->GetValue(names[n]);
    if (names[n] == "Items" && value->GetType() == ptArray) {
      text += "[\r\n";
      for (size_t i = 0; i < snapshot.Entries.size(); ++i) {
        text += "    ";
        AppendContentEntryJSON(text, snapshot.Entries[i]);
        snapshot.Entries[i].Object.reset();  // freed while its memory is fresh
        if (i + 1 < snapshot.Entries.size()) text += ',';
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
  TPlaylistContentSnapshot snapshot = TakeContentSnapshot(iControl, iFilter, document);
  const std::string version = std::to_string(snapshot.Version);
  ISXMLNodePtr root = document->CreateElement("Playlist");
  document->SetDocumentElement(root);
  root->SetAttribute("Version", version);
  root->SetAttribute("Automation", snapshot.Automation ? "true" : "false");
  for (const TPlaylistContentEntry& entry : snapshot.Entries) {
    const ISXMLNodePtr& node = entry.Node;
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

IPersistentStoragePtr TPlaylistReadRESTPlugin::ContentJSON(const TRESTRequest& iRequest, const IStringsPtr& iGroups) {
  IPlaybackControlPtr control = FindControl(iGroups->GetItem(1));
  return std::make_shared<TPersistentJSONText>(PlaylistContentJSON(control, ReadFilter(iRequest.Parameters)));
}

void TPlaylistReadRESTPlugin::HandleRequestRaw(const TRawRESTRequest& iRequest, TRawRESTResponse& oResponse) {
  if (iRequest.Method != "GET") return;
  IStringsPtr groups = MatchEndpointPattern("/playlist/(\\d+)/content.xml", iRequest.Document);
  if (!groups) return;
  IPlaybackControlPtr control = FindControl(groups->GetItem(1));
  const uint32_t filter = ReadFilter(iRequest.Parameters);
  oResponse.ContentType = "application/xml";
  oResponse.CharSet = "UTF-8";
  oResponse.Data = PlaylistContentXML(Instance(), control, filter);
  oResponse.Handled = true;
}

}  // namespace skarvel
