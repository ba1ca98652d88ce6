#include "modules/REST/RESTClient.h"

#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"
#include "Instance/services/HttpClient.h"

namespace skarvel {

namespace {

constexpr const char* kRESTBearerUser = "___BEARER___";

// Everything but the unreserved characters, so that ":", "@" and "/" of a
// password cannot change where the address leads.
std::string RESTUserInfoEncode(const std::string& iText) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : iText) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 15]);
    }
  }
  return out;
}

}  // namespace

std::string EncodeRESTParameters(const IStringsPtr& iParameters) {
  std::string result;
  if (!iParameters) return result;
  for (int i = 0; i < iParameters->GetCount(); ++i) {
    std::string entry = iParameters->GetItem(i);
    size_t equals = entry.find('=');
    std::string text = equals == std::string::npos
                           ? entry
                           : FormURLEncodeUTF8(entry.substr(0, equals)) + "=" + FormURLEncodeUTF8(entry.substr(equals + 1));
    result += (i == 0 ? "" : "&") + text;
  }
  return result;
}

std::string RESTURLWithCredentials(const std::string& iURL, const std::string& iUser, const std::string& iPassword) {
  if (iUser.empty() && iPassword.empty()) return iURL;
  size_t scheme = iURL.find("://");
  if (scheme == std::string::npos) return iURL;
  std::string userInfo = RESTUserInfoEncode(iUser);
  if (!iPassword.empty()) userInfo += ":" + RESTUserInfoEncode(iPassword);
  return iURL.substr(0, scheme + 3) + userInfo + "@" + iURL.substr(scheme + 3);
}

std::string TRESTTarget::GetBaseURL() const {
  std::string url = std::string(UseSSL ? "https" : "http") + "://" + Host + ":" + std::to_string(Port) + Path;
  if (!Token.empty()) {
    std::vector<uint8_t> bytes(Token.begin(), Token.end());
    return RESTURLWithCredentials(url, kRESTBearerUser, BytesToBase64(bytes));
  }
  return RESTURLWithCredentials(url, User, Password);
}

void ExecuteRESTCommand(IInstanceData& iInstance, const std::string& iBaseURL, const std::string& iCommand) {
  TIdHTTPEx client(&iInstance, true, TIdHTTPEx::DEFAULT_READ_TIMEOUT);
  IStringsPtr fields = TStringsAdapter::Create();
  fields->AddValue("command", iCommand);
  client.Post(iBaseURL + "/execute", fields);
}

// --- client ------------------------------------------------------------------

TRESTClient::TRESTClient(IInstanceData& iInstance, const std::string& iURL, const std::string& iUser,
                         const std::string& iPassword)
    : TInstanceObject(iInstance), fURL(iURL), fUser(iUser), fPassword(iPassword) {}

IPersistentStoragePtr TRESTClient::Get(const std::string& iDocument, const IStringsPtr& iParameters) {
  return PerformRequest("GET", iDocument, nullptr, iParameters);
}
IPersistentStoragePtr TRESTClient::Delete(const std::string& iDocument, const IStringsPtr& iParameters) {
  return PerformRequest("DELETE", iDocument, nullptr, iParameters);
}
IPersistentStoragePtr TRESTClient::Post(const std::string& iDocument, const IStringsPtr& iParameters) {
  return PerformRequest("POST", iDocument, nullptr, iParameters);
}
IPersistentStoragePtr TRESTClient::PostJSON(const std::string& iDocument, const IPersistentStoragePtr& iUpload) {
  return PerformRequest("POST", iDocument, iUpload, nullptr);
}
IPersistentStoragePtr TRESTClient::Put(const std::string& iDocument, const IStringsPtr& iParameters) {
  return PerformRequest("PUT", iDocument, nullptr, iParameters);
}
IPersistentStoragePtr TRESTClient::PutJSON(const std::string& iDocument, const IPersistentStoragePtr& iUpload) {
  return PerformRequest("PUT", iDocument, iUpload, nullptr);
}

IPersistentStoragePtr TRESTClient::PerformRequest(const std::string& iMethod, const std::string& iDocument,
                                                  const IPersistentStoragePtr& iUpload,
                                                  const IStringsPtr& iParameters) {
  if (iMethod != "GET" && iMethod != "DELETE" && iMethod != "POST" && iMethod != "PUT")
    throw Exception("Invalid method");
  std::string parameters = EncodeRESTParameters(iParameters);
  std::string url = RESTURLWithCredentials(fURL + iDocument, fUser, fPassword);
  TIdHTTPEx client(&Instance(), true, TIdHTTPEx::DEFAULT_READ_TIMEOUT);
  std::string answer;
  if (iMethod == "GET" || iMethod == "DELETE") {
    // The query written into the document gives way to the parameters.
    size_t fragment = url.find('#');
    std::string tail = fragment == std::string::npos ? std::string() : url.substr(fragment);
    std::string base = url.substr(0, std::min(url.find('?'), fragment));
    url = base + (parameters.empty() ? std::string() : "?" + parameters) + tail;
    answer = iMethod == "GET" ? client.Get(url) : client.Delete(url);
  } else {
    std::string body;
    if (iUpload) {
      client.Request.ContentType = "application/json";
      body = iUpload->AsJSon(false, true);
    } else {
      client.Request.ContentType = "application/x-www-form-urlencoded";
      body = parameters;
    }
    answer = iMethod == "POST" ? client.Post(url, body) : client.Put(url, body);
  }
  std::string type = client.ResponseHeader("Content-Type");
  if (Trim(type.substr(0, type.find(';'))) == "application/json") return JSONToPersistentStorage(answer);
  return CreatePersistentNull();
}

// --- action --------------------------------------------------------------------

std::string TBaseRESTAction::GetBaseURL() {
  TReadScope read(*this);
  return GetTarget().GetBaseURL();
}

void TRESTExecuteCommandAction::DoExecute(int, int iTimeOffset) {
  std::string command = ExpandVariables(ReadField(fCommand), iTimeOffset, false);
  ExecuteRESTCommand(Instance(), GetBaseURL(), command);
}

}  // namespace skarvel
