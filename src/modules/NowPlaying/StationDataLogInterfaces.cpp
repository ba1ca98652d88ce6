#include "modules/NowPlaying/StationDataLogInterfaces.h"

#include <cmath>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Classes/text/Tools.h"
#include "Instance/services/HttpClient.h"
#include "modules/NowPlaying/NowPlayingTools.h"

namespace skarvel {

namespace {

std::string StationDataFirstItemAttribute(const IPlaylistItemPtr& iItem, const std::string& iName) {
  IStringsPtr attributes = iItem->GetAttributes();
  return attributes ? attributes->GetValue(iName) : std::string();
}

}  // namespace

std::string TTuneInLogInterface::RequestURL(const TInternalLoggingEvent& iEvent) {
  if (!iEvent.Items || iEvent.Items->GetCount() == 0) throw EMessage("No item to report");
  const IPlaylistItemPtr item = iEvent.Items->GetItem(0);
  TNowPlayingURI uri;
  uri.Scheme = fUseSSL ? "https" : "http";
  uri.Host = fHost;
  uri.Path = "/Playing.ashx";
  uri.Query = "partnerId=" + URLEncodeUTF8(fPartnerID) + "&partnerKey=" + URLEncodeUTF8(fPartnerKey) +
              "&id=" + URLEncodeUTF8(fStationID) + "&title=" + URLEncodeUTF8(item->GetTitle()) +
              "&artist=" + URLEncodeUTF8(item->GetArtist()) +
              "&album=" + URLEncodeUTF8(StationDataFirstItemAttribute(item, "Album"));
  if (item->GetItemType() != pitMusic) uri.Query += "&commercial=true";
  return uri.Build();
}

void TTuneInLogInterface::DoLog(const TInternalLoggingEvent& iEvent) {
  TIdHTTPEx::GetAsync(Instance(), RequestURL(iEvent), 0);
}

TRadioplayerFields TRadioplayerLogInterface::CollectFields(TBaseLogInterface& iOutput,
                                                           const TInternalLoggingEvent& iEvent,
                                                           const std::string& iArtistFormat,
                                                           const std::string& iTitleFormat,
                                                           const std::string& iDescriptionFormat,
                                                           const std::string& iImageURLFormat) {
  TRadioplayerFields result;
  TDateTime start = 0;
  if (iEvent.Event.CurrentTimestamp != 0) {
    start = iEvent.Event.CurrentTimestamp + iOutput.GetDelay() / 86400.0;
    start -= static_cast<double>(LocalUTCOffset(DecodeDateTime(start))) / 86400.0;
  }
  result.StartTime = DateTimeToISO8601(start, true, false);
  result.Duration = std::to_string(static_cast<int64_t>(std::trunc(iEvent.Event.ActualDuration)));
  result.Title = iOutput.ExpandEventVariables(iTitleFormat, iEvent);
  result.Artist = iOutput.ExpandEventVariables(iArtistFormat, iEvent);
  if (!iDescriptionFormat.empty()) result.Description = iOutput.ExpandEventVariables(iDescriptionFormat, iEvent);
  if (!iImageURLFormat.empty()) result.ImageURL = iOutput.ExpandEventVariables(iImageURLFormat, iEvent);
  return result;
}

void TRadioplayerLogInterface::DoLog(const TInternalLoggingEvent& iEvent) {
  const TRadioplayerFields fields =
      CollectFields(*this, iEvent, fArtistFormat, fTitleFormat, fDescriptionFormat, fImageURLFormat);
  IStringsPtr form = Instance().GetFactory().CreateStrings();
  form->Add("rpId=" + fStationID);
  form->Add("startTime=" + fields.StartTime);
  form->Add("duration=" + fields.Duration);
  form->Add("title=" + fields.Title);
  form->Add("artist=" + fields.Artist);
  if (!fDescriptionFormat.empty()) form->Add("description=" + fields.Description);
  if (!fImageURLFormat.empty()) form->Add("imageUrl=" + fields.ImageURL);
  TNowPlayingURI uri;
  uri.Scheme = "https";
  uri.Host = fHost;
  uri.Path = "/ingestor/metadata/v1/np/";
  uri.User = fUser;
  uri.Password = fPassword;
  TIdHTTPEx::PostAsync(Instance(), uri.Build(), form, feDefault, 0);
}

void TRadioplayer2LogInterface::DoLog(const TInternalLoggingEvent& iEvent) {
  const TRadioplayerFields fields = TRadioplayerLogInterface::CollectFields(
      *this, iEvent, fArtistFormat, fTitleFormat, fDescriptionFormat, fImageURLFormat);
  std::string query = fStationUID.empty() ? "rpid=" + FormURLEncodeUTF8(fStationID)
                                          : "rpuid=" + FormURLEncodeUTF8(fStationUID);
  auto add = [&](const char* iName, const std::string& iValue) {
    query += std::string("&") + iName + "=" + FormURLEncodeUTF8(iValue);
  };
  add("startTime", fields.StartTime);
  add("duration", fields.Duration);
  add("title", fields.Title);
  add("artist", fields.Artist);
  if (!fDescriptionFormat.empty()) add("description", fields.Description);
  if (!fImageURLFormat.empty()) add("imageUrl", fields.ImageURL);
  TNowPlayingURI uri = TNowPlayingURI::Parse(fURL);
  uri.User = fUser;
  uri.Password = fPassword;
  uri.Query = query;
  TIdHTTPEx::PostRawAsync(Instance(), uri.Build(), "", "", 0);
}

void TMediaBroadcastPADLogInterface::DoLog(const TInternalLoggingEvent& iEvent) {
  TNowPlayingURI uri;
  uri.Scheme = "https";
  uri.Host = fHost + ":" + std::to_string(fPort);
  uri.Query = "login=" + URLEncodeAnsi(fLogin) + "&password=" + URLEncodeAnsi(fPassword) +
              "&type=import&really=1&content=" + URLEncodeAnsi(ExpandEventVariables(fDLSFormat, iEvent));
  TIdHTTPEx::GetAsync(Instance(), uri.Build(), 0);
}

void TPanedaAPILogInterface::DoLog(const TInternalLoggingEvent& iEvent) {
  IPersistentObjectPtr object = CreatePersistentObject();
  object->SetString("mimeType", "text/plain");
  object->SetString("text", ExpandEventVariables(fDLSFormat, iEvent));
  TNowPlayingURI uri = TNowPlayingURI::Parse(fURL);
  uri.User = "___BEARER___";
  uri.Password = fToken;
  TIdHTTPEx::PostRawSync(Instance(), uri.Build(), object->AsJSon(true, true), "application/json");
}

}  // namespace skarvel
