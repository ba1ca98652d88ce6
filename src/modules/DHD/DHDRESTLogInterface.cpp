/*
 * Sends texts and a picture to a console's HTTP interface when an event is logged. DoLog copies
 * the label texts, expands the event's variables in each non-empty one and sends a GET request for
 * it, then UploadAlbumArt posts the picture as a multipart form if that is switched on. RequestURL
 * puts the token into the query, so a failure's text may contain it; DoLog therefore hands
 * exceptions other than EMessage to RaiseWithoutToken.
 */
#include "modules/DHD/DHDRESTLogInterface.h"

#include <fstream>
#include <sstream>

#include "Classes/text/PathTools.h"
#include "Classes/text/Tools.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Instance/services/HttpClient.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "modules/DHD/DHDPicture.h"

namespace skarvel {

IConfigValuesPtr TDHDRESTLogInterface::DoGetConfig() {
  IConfigValuesPtr values = TBaseLogInterface::DoGetConfig();
  for (int n = MIN_DHD_GLOBALLABEL; n <= MAX_DHD_GLOBALLABEL; ++n)
    if (!fGlobalLabelConfig.at(static_cast<size_t>(n)).empty())
      values->WriteString("GlobalLabel" + std::to_string(n), fGlobalLabelConfig.at(static_cast<size_t>(n)));
  return values;
}

void TDHDRESTLogInterface::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseLogInterface::DoSetConfig(iValues);
  // Labels without a key are assigned too, so a text of the earlier configuration does not
  // survive; DoGetConfig can leave empty ones out for the same reason.
  for (int n = MIN_DHD_GLOBALLABEL; n <= MAX_DHD_GLOBALLABEL; ++n)
    fGlobalLabelConfig.at(static_cast<size_t>(n)) = iValues->ReadString("GlobalLabel" + std::to_string(n), "");
}

std::string TDHDRESTLogInterface::RequestURL(const std::string& iDocument,
                                             const std::vector<std::pair<std::string, std::string>>& iParameters) {
  TReadScope read(*this);
  std::string query;
  // Encoded like every value: a token with "&" or "=" in it must not end up as another parameter.
  if (!fToken.empty()) query = "Token=" + URLEncodeUTF8(fToken);
  // Names go in as they are, only values are encoded. ObjectID 3 gives "?ObjectID=3" without a
  // token and "?Token=...&ObjectID=3" with one.
  for (const auto& [name, value] : iParameters) query += (query.empty() ? "" : "&") + name + "=" + URLEncodeUTF8(value);
  return std::string(fUseSSL ? "https" : "http") + "://" + fHost + ":" + std::to_string(fPort) + iDocument +
         (query.empty() ? "" : "?" + query);
}

void TDHDRESTLogInterface::RaiseWithoutToken(const std::exception& iError) {
  std::string message = iError.what();
  const std::string token = ReadField(fToken);
  if (!token.empty()) {
    // The encoded form must go first: for a token "a%", encoded "a%25", replacing the plain form
    // first would leave "***25".
    message = ReplaceAll(message, URLEncodeUTF8(token), "***");
    message = ReplaceAll(message, token, "***");
  }
  throw EMessage("DHD REST API: " + message);
}

void TDHDRESTLogInterface::DoLog(const TInternalLoggingEvent& iEvent) {
  const TDHDRESTLogInterfaceGlobalLabelConfig labels = GetGlobalLabelConfig();
  try {
    for (int n = MIN_DHD_GLOBALLABEL; n <= MAX_DHD_GLOBALLABEL; ++n) {
      const std::string& text = labels.at(static_cast<size_t>(n));
      if (text.empty()) continue;
      // A request that throws ends the loop, so the later labels and the picture are not sent for
      // this event.
      TIdHTTPEx client(&Instance(), true, RequestTimeoutMs);
      client.Get(RequestURL("/action/setgloballabel", {{"ObjectID", std::to_string(n)}, {"Name", ExpandEventVariables(text, iEvent)}}));
    }
    if (ReadField(fAlbumArtEnabled)) UploadAlbumArt(iEvent);
  } catch (const EMessage&) {
    // These texts are final; the handler below would put the "DHD REST API: " prefix before them a
    // second time.
    throw;
  } catch (const std::exception& e) {
    RaiseWithoutToken(e);
  }
}

void TDHDRESTLogInterface::UploadAlbumArt(const TInternalLoggingEvent& iEvent) {
  const IPlaylistItemPtr item = iEvent.Items && iEvent.Items->GetCount() > 0 ? iEvent.Items->GetItem(0) : nullptr;
  // Only a file can carry artwork; for anything else nothing goes, not even the default picture.
  if (!item || !item->AsFile()) return;
  std::string picture, filename = "albumart.png";
  std::string mimeType;
  TBytes artwork;
  if (auto factory = Instance().GetService<IAudioSourceFactory>()) {
    try {
      auto handler = factory->CreateMetadataHandler(item);
      if (handler) handler->ReadAlbumArt(mimeType, artwork);
    } catch (const std::exception&) {
      artwork.clear();  // unreadable artwork counts as none
    }
  }
  TRGBAPicture decoded;
  // Artwork that cannot be decoded leaves the picture empty, which leads to the default file just
  // as missing artwork does.
  if (!artwork.empty() && DecodeDHDPicture(std::string(artwork.begin(), artwork.end()), decoded))
    picture = EncodeDHDPNG(FitDHDPicture(decoded, ReadField(fAlbumArtSize)));
  if (picture.empty()) {
    const std::string file = ReadField(fAlbumArtDefaultFile);
    if (file.empty()) return;
    std::ifstream stream(StoredPathToNative(file), std::ios::binary);
    if (!stream) throw EMessage("DHD REST API: Cannot read " + file);
    std::ostringstream content;
    content << stream.rdbuf();
    picture = content.str();
    filename = ExtractFileNameAnySeparator(file);
  }
  std::string boundary = "--------" + NewGUIDString();
  // Braces and hyphens are stripped everywhere; the "--" that multipart wants before each
  // delimiter is added where the parts are built.
  std::erase_if(boundary, [](char c) { return c == '{' || c == '}' || c == '-'; });
  const auto field = [&](const std::string& iName, const std::string& iValue) {
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + iName + "\"\r\n\r\n" + iValue + "\r\n";
  };
  std::string body = field("Token", ReadField(fToken)) + field("ObjectID", std::to_string(ReadField(fAlbumArtObject)));
  body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + filename +
          "\"\r\nContent-Type: image/png\r\n\r\n" + picture + "\r\n--" + boundary + "--\r\n";
  TIdHTTPEx client(&Instance(), true, RequestTimeoutMs);
  client.Request.ContentType = "multipart/form-data; boundary=" + boundary;
  const std::string address = RequestURL("/action/updatepic", {});
  // the token goes in the form, not in the address
  client.Post(address.substr(0, address.find('?')), body);
}

}  // namespace skarvel
