/*
 * Turns each now-playing event into an HTTP request, either to an endpoint the user configures or
 * to a streaming server's title update. For the endpoint outputs, DoLog expands the parameter
 * templates with the event, encodes them as a query, a form or a multipart body, and sends them to
 * the address TargetURL builds. The streaming outputs receive a title already expanded by their
 * base class, and TitleURL puts it into the server's administration request. The parameter list is
 * shared state: it is replaced and copied inside update and read scopes.
 */
#include "modules/NowPlaying/HTTPLogInterfaces.h"

#include <algorithm>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"
#include "Instance/services/HttpClient.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "modules/NowPlaying/NowPlayingTools.h"

namespace skarvel {

namespace {

// Compared with the whole template in BuildBody, so it stands for a picture only when nothing else
// is in the value; with other text around it, the value is expanded as ordinary text.
constexpr const char* kAlbumArtTemplate = "%ALBUMART";

// A header's quoted word cannot hold a quote or a line break.
std::string HTTPLogQuoted(const std::string& iText) {
  // Works byte by byte, so UTF-8 sequences pass through intact. For example, a"b becomes a%22b.
  std::string result;
  for (char c : iText) {
    if (c == '"') result += "%22";
    else if (c == '\r') result += "%0D";
    else if (c == '\n') result += "%0A";
    else result += c;
  }
  return result;
}

// ID3v2 pictures come without their type from the metadata handler: the
// bytes tell the common ones, and a part needs some type.
std::string HTTPLogPictureType(const TBytes& iData) {
  // The size is checked before the comparison, so data shorter than the signature is a mismatch
  // and is not read past its end.
  auto startsWith = [&](std::initializer_list<uint8_t> iMagic) {
    return iData.size() >= iMagic.size() && std::equal(iMagic.begin(), iMagic.end(), iData.begin());
  };
  if (startsWith({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return "image/png";
  if (startsWith({0xFF, 0xD8, 0xFF})) return "image/jpeg";
  // Four bytes are enough for both GIF87a and GIF89a.
  if (startsWith({'G', 'I', 'F', '8'})) return "image/gif";
  return "application/octet-stream";
}

// True means oData has at least one byte and oMimeType is filled. On false either may be partly
// written, so the caller must not use them.
bool HTTPLogReadAlbumArt(IInstanceData& iInstance, const IPlaylistItemPtr& iItem, std::string& oMimeType,
                         TBytes& oData) {
  if (!iItem || !iItem->AsFile()) return false;
  auto factory = iInstance.GetService<IAudioSourceFactory>();
  if (!factory) return false;
  try {
    auto handler = factory->CreateMetadataHandler(iItem);
    if (!handler || !handler->ReadAlbumArt(oMimeType, oData) || oData.empty()) return false;
    // A type given by the handler wins; the bytes are examined only when it gave none.
    if (oMimeType.empty()) oMimeType = HTTPLogPictureType(oData);
    return true;
  } catch (const std::exception&) {
    return false;  // a missing picture only leaves its field out
  }
}

}  // namespace

// The list is created here and afterwards only cleared and refilled, so the other methods use it
// without a null check.
TBaseHTTPLogInterface::TBaseHTTPLogInterface(IInstanceData& iInstance)
    : TBaseLogInterface(iInstance), fParameters(iInstance.GetFactory().CreateStrings()) {}

IStringsPtr TBaseHTTPLogInterface::GetParameters() {
  // The copy is made while the read scope is held, and the caller can then change it without
  // touching the output's own list.
  TReadScope read(*this);
  return fParameters->Clone();
}

void TBaseHTTPLogInterface::SetParameters(const IStringsPtr& iValue) {
  TUpdateScope update(*this);
  // The new list replaces the old one entirely, and null leaves it empty.
  fParameters->Clear();
  if (iValue) fParameters->AddStrings(iValue);
  fChanged |= 0xFFFFFFFF;
  update.End();
}

// The list is not among the fields declared in DescribeClass, so it is added by hand to the values
// the base class collected.
IConfigValuesPtr TBaseHTTPLogInterface::DoGetConfig() {
  IConfigValuesPtr values = TBaseLogInterface::DoGetConfig();
  TReadScope read(*this);
  values->WriteNameValueList("Param", "Value", fParameters);
  return values;
}

// The base class goes first because the scope it loads is the starting point for the older keys
// below.
void TBaseHTTPLogInterface::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseLogInterface::DoSetConfig(iValues);
  SetParameters(iValues->ReadNameValueList("Param", "Value"));
  // Older sections switched the two event kinds with keys of their own.
  TLoggingScopeOptions scope = GetScope();
  // A missing key reads as empty and leaves its option as loaded. With OnStart "on" and no OnStop,
  // lsoOnStart is included and lsoOnStop keeps its state.
  for (auto [key, option] : {std::pair{"OnStart", lsoOnStart}, std::pair{"OnStop", lsoOnStop}}) {
    const std::string value = iValues->ReadString(key, "");
    if (value == "on") scope.Include(option);
    else if (value == "off") scope.Exclude(option);
  }
  SetScope(scope);
}

std::string TBaseHTTPLogInterface::TargetURL(const std::string& iQuery, bool iReplaceQuery) {
  // User and Password replace any user information typed into BaseURL, even when they are empty.
  // iQuery counts only when iReplaceQuery is true; otherwise the query in BaseURL stays.
  TNowPlayingURI uri = TNowPlayingURI::Parse(fBaseURL);
  uri.User = fUser;
  uri.Password = fPassword;
  if (iReplaceQuery) uri.Query = iQuery;
  return uri.Build();
}

void THTTPGetLogInterface::DoLog(const TInternalLoggingEvent& iEvent) {
  std::string query;
  // Parameters keep their list order, giving a=1&b=2 for two of them. Only values are
  // percent-encoded, so a name must already be fit for a query.
  for (int i = 0; i < fParameters->GetCount(); ++i) {
    const std::string value = ExpandEventVariables(fParameters->GetValueFromIndex(i), iEvent);
    if (!query.empty()) query += "&";
    query += fParameters->GetName(i) + "=" + (fUTF8Encoding ? FormURLEncodeUTF8(value) : URLEncodeAnsi(value));
  }
  // The built query takes the place of one in BaseURL, even when there are no parameters.
  TIdHTTPEx::GetAsync(Instance(), TargetURL(query, true), 0);
}

void THTTPPostLogInterface::DoLog(const TInternalLoggingEvent& iEvent) {
  IStringsPtr form = Instance().GetFactory().CreateStrings();
  // Values are added unencoded, because the form is passed on together with the encoding to use.
  // Unlike GET, a query in BaseURL is kept.
  for (int i = 0; i < fParameters->GetCount(); ++i)
    form->Add(fParameters->GetName(i) + "=" + ExpandEventVariables(fParameters->GetValueFromIndex(i), iEvent));
  TIdHTTPEx::PostAsync(Instance(), TargetURL("", false), form, fUTF8Encoding ? feUTF8 : feANSI, 0);
}

std::string THTTPPostMultipartLogInterface::BuildBody(const TInternalLoggingEvent& iEvent,
                                                      const std::string& iBoundary) {
  // Without UTF-8 the charset is left out of the part headers, and the text is converted to
  // Windows-1252 below.
  const std::string charset = fUTF8Encoding ? "UTF-8" : "";
  const std::string textType = charset.empty() ? "text/plain" : "text/plain; charset=" + charset;
  std::string body;
  // The empty line ends the part's headers, and the line break after the content belongs to the
  // next delimiter. iFilename is inserted unescaped, which suits the fixed names passed below.
  auto addPart = [&](const std::string& iName, const std::string& iFilename, const std::string& iType,
                     const std::string& iContent) {
    body += "--" + iBoundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"" + HTTPLogQuoted(iName) + "\"";
    if (!iFilename.empty()) body += "; filename=\"" + iFilename + "\"";
    body += "\r\nContent-Type: " + iType + "\r\nContent-Transfer-Encoding: binary\r\n\r\n";
    body += iContent + "\r\n";
  };
  for (int i = 0; i < fParameters->GetCount(); ++i) {
    const std::string name = fParameters->GetName(i);
    const std::string value = fParameters->GetValueFromIndex(i);
    if (value != kAlbumArtTemplate) {
      const std::string text = ExpandEventVariables(value, iEvent);
      addPart(name, "", textType, fUTF8Encoding ? text : UTF8ToWindows1252(text));
      continue;
    }
    std::string mimeType;
    TBytes picture;
    // The picture comes from the event's first item; an event without items gives null, which
    // HTTPLogReadAlbumArt answers with false.
    const IPlaylistItemPtr item = iEvent.Items && iEvent.Items->GetCount() > 0 ? iEvent.Items->GetItem(0) : nullptr;
    if (!HTTPLogReadAlbumArt(Instance(), item, mimeType, picture)) continue;
    // Any type but these two gets the neutral name, so a GIF is sent as albumart.dat with its own
    // type in the header.
    const std::string filename = mimeType == "image/jpeg" ? "albumart.jpg"
                                 : mimeType == "image/png" ? "albumart.png"
                                                           : "albumart.dat";
    addPart(name, filename, charset.empty() ? mimeType : mimeType + "; charset=" + charset,
            std::string(picture.begin(), picture.end()));
  }
  // The two extra hyphens mark the end of the body. With no parts added, this line is the entire
  // body.
  body += "--" + iBoundary + "--\r\n";
  return body;
}

void THTTPPostMultipartLogInterface::DoLog(const TInternalLoggingEvent& iEvent) {
  // A new GUID for each event makes it very unlikely that a text or picture contains the
  // delimiter. Braces are removed because a multipart boundary may not contain them.
  std::string boundary = "--------" + NewGUIDString();
  std::erase_if(boundary, [](char c) { return c == '{' || c == '}'; });
  // The body and the content type must carry the same boundary. BuildBody puts two hyphens before
  // it, so delimiters in the body start with ten hyphens and the header value with eight.
  const std::string body = BuildBody(iEvent, boundary);
  TIdHTTPEx::PostRawSync(Instance(), TargetURL("", false), body, "multipart/form-data; boundary=" + boundary);
}

// Path and query of the configured URL are replaced, so a path of /x becomes /admin.cgi. Encoding
// the password and title keeps an ampersand in either from starting another parameter.
std::string TShoutcastLogInterface::TitleURL(const std::string& iTitle) {
  TNowPlayingURI uri = TNowPlayingURI::Parse(ReadField(fURL));
  uri.Path = "/admin.cgi";
  uri.Query = "mode=updinfo&pass=" + URLEncodeAnsi(ReadField(fPassword)) + "&song=" + URLEncodeAnsi(iTitle);
  return uri.Build();
}

void TShoutcastLogInterface::SendTitle(const std::string& iTitle) {
  TIdHTTPEx::GetAsync(Instance(), TitleURL(iTitle), 0);
}

std::string TIcecast2LogInterface::TitleURL(const std::string& iTitle) {
  // The path is appended before parsing, so a path prefix in URL is kept: /radio becomes
  // /radio/admin/metadata. URL therefore has to end without a slash or a query.
  TNowPlayingURI uri = TNowPlayingURI::Parse(ReadField(fURL) + "/admin/metadata");
  uri.User = ReadField(fUser);
  uri.Password = ReadField(fPassword);
  std::string mount = ReadField(fMount);
  // Mount may be entered with or without its slash: live becomes /live, /live stays, and an empty
  // mount becomes a single slash.
  if (mount.empty() || mount.front() != '/') mount = "/" + mount;
  // The charset parameter announces how the title is encoded, so it has to agree with
  // URLEncodeUTF8 here.
  uri.Query = "charset=UTF-8&mode=updinfo&mount=" + URLEncodeUTF8(mount) + "&song=" + URLEncodeUTF8(iTitle);
  return uri.Build();
}

void TIcecast2LogInterface::SendTitle(const std::string& iTitle) {
  TIdHTTPEx::GetAsync(Instance(), TitleURL(iTitle), 0);
}

}  // namespace skarvel
