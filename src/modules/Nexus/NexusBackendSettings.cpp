#include "modules/Nexus/NexusBackendSettings.h"

#include "Classes/core/Exceptions.h"
#include "Classes/text/Tools.h"

namespace skarvel {

INexusBackendSettings::~INexusBackendSettings() = default;
INexusBackendSettingsList::~INexusBackendSettingsList() = default;

namespace {

std::string PercentEncodeUserInfo(const std::string& iText) {
  static const char* hex = "0123456789ABCDEF";
  std::string result;
  for (unsigned char c : iText) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      result += static_cast<char>(c);
    } else {
      result += '%';
      result += hex[c >> 4];
      result += hex[c & 15];
    }
  }
  return result;
}

// A field number as stored; iDefault when the text is missing or no number.
int32_t ReadFieldNumber(const IConfigValuesPtr& iValues, const std::string& iKey, int32_t iDefault) {
  int32_t result = 0;
  return TryStrToInt32(iValues->ReadString(iKey, ""), result) ? result : iDefault;
}

}  // namespace

std::string AddURLUserInfo(const std::string& iURL, const std::string& iUser, const std::string& iPassword) {
  if (iUser.empty()) return iURL;
  const size_t scheme = iURL.find("://");
  const size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
  std::string rest = iURL.substr(hostStart);
  // An address that already names a user keeps only its host part.
  const size_t at = rest.find('@'), slash = rest.find('/');
  if (at != std::string::npos && (slash == std::string::npos || at < slash)) rest.erase(0, at + 1);
  std::string info = PercentEncodeUserInfo(iUser);
  if (!iPassword.empty()) info += ":" + PercentEncodeUserInfo(iPassword);
  return iURL.substr(0, hostStart) + info + "@" + rest;
}

void TNexusBackendSettings::DescribeClass(TClassDescription& d) {
  d.ClassID("NexusBackendSettings").Description("Nexus API");
  TFieldDeclarer<TNexusBackendSettings> f(d);
  f.String("URL", &TNexusBackendSettings::fURL, "http://127.0.0.1:8080/");
  f.String("User", &TNexusBackendSettings::fUser);
  f.Password("Password", &TNexusBackendSettings::fPassword);
  f.String("NexusUser", &TNexusBackendSettings::fNexusUser);
  f.Password("NexusPassword", &TNexusBackendSettings::fNexusPassword);
  f.String("AudioPath", &TNexusBackendSettings::fAudioPath);
  f.String("CacheAudioPath", &TNexusBackendSettings::fCacheAudioPath);
  f.OnOff("AbsoluteFilenames", &TNexusBackendSettings::fAbsoluteFilenames);
  f.String("Alias", &TNexusBackendSettings::fAlias);
}

TNexusBackendSettings::TNexusBackendSettings(IInstanceData& iInstance)
    : TConfigObject(iInstance), fURL("http://127.0.0.1:8080/") {}

TNexusStationConfig TNexusBackendSettings::GetStationConfig(TNexusStationType iStation) {
  TReadScope read(*this);
  return fStationConfig[iStation];
}

void TNexusBackendSettings::SetStationConfig(TNexusStationType iStation, const TNexusStationConfig& iValue) {
  WriteField(fStationConfig[iStation], iValue);
}

std::string TNexusBackendSettings::GetFullURL() {
  TReadScope read(*this);
  return AddURLUserInfo(fURL, fUser, fPassword);
}

int32_t TNexusBackendSettings::GetAttributeFieldID(TNexusStationType iStation, const std::string& iFieldName) {
  TReadScope read(*this);
  for (const TNexusAttributeField& field : fStationConfig[iStation].AttributeFields)
    if (field.Name == iFieldName) return field.Field;
  return 0;
}

std::string TNexusBackendSettings::DoGetCaption() { return fURL + " - " + fStationConfig[nstDefault].ID; }

IConfigValuesPtr TNexusBackendSettings::DoGetConfig() {
  IConfigValuesPtr values = TConfigObject::DoGetConfig();
  TReadScope read(*this);
  for (int type = 0; type < CUE_POSITION_TYPE_COUNT; ++type)
    values->WriteString("CuePositionFormat_" + TEnum<TCuePositionType>::ToKey(TCuePositionType(type)),
                        fCuePositionFormats[type]);
  for (int station = 0; station < NEXUS_STATION_TYPE_COUNT; ++station) {
    const std::string prefix = TEnum<TNexusStationType>::ToKey(TNexusStationType(station)) + "_";
    const TNexusStationConfig& config = fStationConfig[station];
    values->WriteString(prefix + "ID", config.ID);
    for (int field = 0; field < NEXUS_FIXED_FIELD_COUNT; ++field)
      values->WriteInteger(prefix + "FixedField_" + TEnum<TNexusFixedField>::ToKey(TNexusFixedField(field)),
                           config.FixedFields[field]);
    for (const TNexusAttributeField& attribute : config.AttributeFields)
      values->WriteInteger(prefix + "Attribute_" + attribute.Name, attribute.Field);
    for (int type = 0; type < CUE_POSITION_TYPE_COUNT; ++type)
      values->WriteInteger(prefix + "CuePositionField_" + TEnum<TCuePositionType>::ToKey(TCuePositionType(type)),
                           config.CuePositionFields[type]);
  }
  return values;
}

void TNexusBackendSettings::DoSetConfig(const IConfigValuesPtr& iValues) {
  TConfigObject::DoSetConfig(iValues);
  TNexusCuePositionFormats formats;
  for (int type = 0; type < CUE_POSITION_TYPE_COUNT; ++type)
    formats[type] =
        iValues->ReadString("CuePositionFormat_" + TEnum<TCuePositionType>::ToKey(TCuePositionType(type)), "");
  TNexusStationConfigs stations = ReadField(fStationConfig);
  for (int station = 0; station < NEXUS_STATION_TYPE_COUNT; ++station) {
    const std::string prefix = TEnum<TNexusStationType>::ToKey(TNexusStationType(station)) + "_";
    TNexusStationConfig& config = stations[station];
    config.ID = iValues->ReadString(prefix + "ID", config.ID);
    for (int field = 0; field < NEXUS_FIXED_FIELD_COUNT; ++field)
      config.FixedFields[field] = ReadFieldNumber(
          iValues, prefix + "FixedField_" + TEnum<TNexusFixedField>::ToKey(TNexusFixedField(field)),
          config.FixedFields[field]);
    config.AttributeFields.clear();
    const std::string attributePrefix = prefix + "Attribute_";
    for (int i = 0; i < iValues->GetCount(); ++i) {
      const std::string name = iValues->GetName(i);
      if (name.size() > attributePrefix.size() && name.starts_with(attributePrefix))
        config.AttributeFields.push_back(
            {name.substr(attributePrefix.size()), ReadFieldNumber(iValues, name, 0)});
    }
    for (int type = 0; type < CUE_POSITION_TYPE_COUNT; ++type)
      config.CuePositionFields[type] = ReadFieldNumber(
          iValues, prefix + "CuePositionField_" + TEnum<TCuePositionType>::ToKey(TCuePositionType(type)), 0);
  }
  TUpdateScope update(*this);
  WriteField(fCuePositionFormats, formats);
  WriteField(fStationConfig, stations);
  update.End();
}

INexusBackendSettingsPtr TNexusBackendSettingsList::FindByURLAndStation(const std::string& iURL,
                                                                        const std::string& iStation) {
  TReadScope read(*this);
  for (int i = 0; i < GetCount(); ++i) {
    INexusBackendSettingsPtr item = GetItem(i);
    if (item && item->GetURL() == iURL && item->GetStationConfig(nstDefault).ID == iStation) return item;
  }
  throw Exception("Unknown Nexus API: " + iURL + ", " + iStation);
}

}  // namespace skarvel
