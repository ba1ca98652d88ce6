#include "modules/REST/PlaylistRESTPlugin.h"

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/objects/PersistentStorage.h"
#include "Classes/text/Tools.h"
#include "Playlist/PlaylistInterfaces.h"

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

std::string PlaylistContentItemTime(const IPlaylistItemPtr& iItem, const IPlaylistItemMetadataPtr& iMetadata) {
  const char* timeFormat = "hh:nn:ss";
  const TPlaylistItemState state = iMetadata->GetState();
  if (state == pisPlayed) {
    // A time of none (below 0, or the zero of a time never set) is no time of day.
    TDateTime started = iMetadata->GetStartTime(sttReal);
    if (started <= 0) started = iMetadata->GetStartTime(sttStarted);
    return started > 0 ? FormatDateTimeText(timeFormat, started) : std::string();
  }
  if (state == pisSkipped || iItem->GetTiming() == timExcluded || iMetadata->GetStatusFlags().Contains(pisfError))
    return {};
  const TDateTime calculated = iMetadata->GetStartTime(sttCalculated);
  return calculated >= 0 ? FormatDateTimeText(timeFormat, calculated) : std::string();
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
  TPlaybackInfo info;
  auto view = std::dynamic_pointer_cast<IPlaybackControlView>(iControl);
  if (view) view->GetItemPlaybackState(iIndex, info.State, info.PlayerIndex, info.PlaybackPosition);
  IPlaylistItemPtr item = iControl->GetItem(iIndex);
  IPlaylistItemMetadataPtr metadata = iControl->GetMetadata(iIndex);
  info.PlaybackEnd = item->GetEffectivePlaybackEnd();
  info.DisplayEnd = item->GetEffectiveDisplayEnd();
  info.Linked = item->GetOptions().Contains(pioLinked);
  TPlaylistItemState state = metadata->GetState();
  if (state == pisPlayed) info.StateText = "played";
  else if (state == pisSkipped) info.StateText = "skipped";
  else info.StateText = LowerCaseASCII(TEnum<TPlaybackState>::ToKey(info.State));
  info.Time = PlaylistContentItemTime(item, metadata);
  return info;
}

std::string PlaylistContentJSON(const IPlaybackControlPtr& control, uint32_t filter) {
  auto view = std::dynamic_pointer_cast<IPlaybackControlView>(control);
  TReadScope read(*control);
  IPersistentObjectPtr answer = control->Save(filter);
  answer->SetBoolean("Automation", view && view->GetAutomation());
  IPersistentArrayPtr items;
  if (!answer->FindArray("Items", items)) return answer->AsJSon(true, true);
  const int count = std::min(items->GetCount(), control->GetCount());
  for (int i = 0; i < count; ++i) {
    IPersistentStoragePtr entry = items->GetItem(i);
    if (entry->GetType() != ptObject) continue;
    IPersistentObjectPtr object = entry->AsObject();
    TPlaybackInfo info = TPlaylistReadRESTPlugin::GetPlaybackInfo(control, i);
    object->SetNumber("Version", control->GetItem(i)->GetUpdateState());
    object->SetString("State", info.StateText);
    object->SetString("Time", info.Time);
    if (info.Linked) object->SetBoolean("Linked", true);
    if (info.PlayerIndex >= 0) object->SetNumber("Player", info.PlayerIndex);
    if (info.PlaybackPosition >= 0) {
      object->SetString("PlaybackPosition", TimeValueToStr(info.PlaybackPosition));
      object->SetString("PlaybackEnd", TimeValueToStr(info.PlaybackEnd));
      object->SetString("DisplayEnd", TimeValueToStr(info.DisplayEnd));
    }
  }
  return answer->AsJSon(true, true);
}

std::string PlaylistContentXML(IInstanceData& iInstance, const IPlaybackControlPtr& control, uint32_t filter) {
  auto view = std::dynamic_pointer_cast<IPlaybackControlView>(control);
  ISXMLDocumentPtr document = iInstance.GetFactory().CreateXMLDocument();
  TReadScope read(*control);
  const std::string version = std::to_string(control->GetUpdateState());
  ISXMLNodePtr root = document->CreateElement("Playlist");
  document->SetDocumentElement(root);
  root->SetAttribute("Version", version);
  root->SetAttribute("Automation", view && view->GetAutomation() ? "true" : "false");
  for (int i = 0; i < control->GetCount(); ++i) {
    ISXMLNodePtr node = control->GetItem(i)->SaveAsXML(document, filter);
    TPlaybackInfo info = TPlaylistReadRESTPlugin::GetPlaybackInfo(control, i);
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
