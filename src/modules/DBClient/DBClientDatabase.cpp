/*
 * Holds the settings of a connection to a remote database server and hands them to the accesses it
 * creates. Host, port, path and SSL form the base address in GetBaseURL, from which both the
 * accesses and the absolute addresses of ResolveDBUrl are built. The quality mapping is kept
 * outside the declared fields and is read and written by DoSetConfig and DoGetConfig.
 */
#include "modules/DBClient/DBClientDatabase.h"

#include <vector>

#include "Classes/text/Tools.h"
#include "Instance/services/HttpClient.h"

namespace skarvel {

namespace {

// In the order of the purposes that index fMapping, one key for each of its nine places. Each key
// completes a setting name, such as "AudioQualityOnAir", so renaming one loses the stored value.
const char* const cDBClientPurposeKeys[] = {"OnAir",  "PFL",    "VT",
                                            "Mixdown", "Analyze", "Import",
                                            "Export", "UpdateDynamicContent", "Other"};
const char* const cDBClientQualityCaptions[] = {"Default", "High", "Medium", "Low"};

// Escapes "/" as well, unlike DBClientEncodePath: an unescaped "/", ":" or "@" would end the user
// or password part of the address early. "a@b" becomes "a%40b".
std::string DBClientUserInfoPart(const std::string& iText) {
  std::string out;
  for (unsigned char c : iText) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

}  // namespace

void TDBClientDatabase::DescribeClass(TClassDescription& d) {
  d.ClassID("DBClient").Priority(3).Description("SkarvelDB (Internet Client)").MessageQueue(mqtThread);
  TFieldDeclarer<TDBClientDatabase> f(d);
  f.String("Host", &TDBClientDatabase::fHost).Change(CHANGE_CONFIG_RESTART);
  f.Integer("Port", &TDBClientDatabase::fPort, 8840).Change(CHANGE_CONFIG_RESTART);
  f.String("Path", &TDBClientDatabase::fPath).Change(CHANGE_CONFIG_RESTART);
  f.OnOff("UseSSL", &TDBClientDatabase::fUseSSL, false).Change(CHANGE_CONFIG_RESTART);
}

TDBClientDatabase::TDBClientDatabase(IInstanceData& iInstance) : TBaseDBConnection(iInstance) {}

std::string TDBClientDatabase::GetBaseURL() {
  // One read scope covers the four fields, so the address does not mix old and new settings.
  TReadScope read(*this);
  return std::string(fUseSSL ? "https" : "http") + "://" + fHost + ":" + std::to_string(fPort) + fPath;
}

IDBAccessPtr TDBClientDatabase::CreateAccessWithAuthentication(const TDBAuthData& iAuth, bool iPersistentBackend) {
  TDBAccessConfig config = FillAccessConfig();
  config.UseDBServerURLs = true;
  return TDBClientAccess::Create(Instance(), config, iPersistentBackend, GetAudioQualityMapping(), iAuth,
                                 GetBaseURL());
}

bool TDBClientDatabase::ResolveDBUrl(const std::string& iURL, TAudioPurpose iPurpose, bool iAbsolute,
                                     std::string& oURL) {
  std::string relative;
  if (!DBServerReferenceURL(iURL, GetDatabaseID(), GetAudioQualityMapping(), iPurpose, relative)) return false;
  if (!iAbsolute) {
    oURL = relative;
    return true;
  }
  TDBAuthData auth = GetDefaultAuthData();
  std::string userInfo;
  if (auth.Method == amCredentials && !auth.User.empty()) {
    userInfo = DBClientUserInfoPart(auth.User) + ":" + DBClientUserInfoPart(auth.Password) + "@";
  } else if (auth.Method == amToken) {
    // The marker takes the place of the user name and the Base64 form of the token that of the
    // password.
    userInfo = "___BEARER___:" +
               DBClientUserInfoPart(BytesToBase64(std::vector<uint8_t>(auth.Token.begin(), auth.Token.end()))) + "@";
  }
  std::string base = DBClientVersionedURL(GetBaseURL());
  size_t scheme = base.find("://");
  oURL = base.substr(0, scheme + 3) + userInfo + base.substr(scheme + 3) + relative;
  return true;
}

bool TDBClientDatabase::GetFileDate(const std::string& iFilename, TDateTime& oDate) {
  std::string url;
  if (!ResolveDBUrl(iFilename, apOther, false, url)) return false;
  auto access = std::dynamic_pointer_cast<TDBClientAccess>(GetCurrentAccess());
  if (!access) throw ENotConnected("Not connected");
  return access->GetFileDate(iFilename, oDate);
}

IConfigValuesPtr TDBClientDatabase::DoGetConfig() {
  IConfigValuesPtr values = TBaseDBConnection::DoGetConfig();
  for (size_t i = 0; i < fMapping.size(); ++i)
    values->WriteString(std::string("AudioQuality") + cDBClientPurposeKeys[i], cDBClientQualityCaptions[fMapping[i]]);
  return values;
}

void TDBClientDatabase::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseDBConnection::DoSetConfig(iValues);
  for (size_t i = 0; i < fMapping.size(); ++i) {
    // Compared with the captions that DoGetConfig writes. A missing or unknown word leaves the
    // purpose at aqDefault, so no earlier choice survives.
    std::string word = iValues->ReadString(std::string("AudioQuality") + cDBClientPurposeKeys[i], "");
    fMapping[i] = aqDefault;
    for (int q = aqDefault; q <= aqLow; ++q)
      if (SameTextASCII(word, cDBClientQualityCaptions[q])) fMapping[i] = static_cast<TAudioQuality>(q);
  }
}

}  // namespace skarvel
