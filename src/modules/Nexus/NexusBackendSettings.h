#pragma once
// One connection to the scheduling server ("Nexus API" to the user): its
// address and HTTP login, the login of the server's token service, where the
// songs' audio files live, and per station the mapping of song properties,
// user attributes and cue positions to numbered server fields. The
// configured connections form one list, kept in the category "MusicMaster".
#include <memory>
#include <string>

#include "Classes/lists/ConfigObjectList.h"
#include "Classes/objects/ConfigObject.h"
#include "modules/Nexus/NexusTypes.h"

namespace skarvel {

class INexusBackendSettings : public virtual IConfigObject {
public:
  static constexpr TGUID IID = "{514B4B16-21CF-4F0F-B983-EE839A4BA197}"_guid;
  ~INexusBackendSettings() override;
  virtual std::string GetURL() = 0;
  virtual void SetURL(const std::string& iValue) = 0;
  virtual std::string GetUser() = 0;
  virtual void SetUser(const std::string& iValue) = 0;
  virtual std::string GetPassword() = 0;
  virtual void SetPassword(const std::string& iValue) = 0;
  virtual std::string GetNexusUser() = 0;
  virtual void SetNexusUser(const std::string& iValue) = 0;
  virtual std::string GetNexusPassword() = 0;
  virtual void SetNexusPassword(const std::string& iValue) = 0;
  virtual std::string GetAudioPath() = 0;
  virtual void SetAudioPath(const std::string& iValue) = 0;
  virtual std::string GetCacheAudioPath() = 0;
  virtual void SetCacheAudioPath(const std::string& iValue) = 0;
  virtual bool GetAbsoluteFilenames() = 0;
  virtual void SetAbsoluteFilenames(bool iValue) = 0;
  virtual std::string GetAlias() = 0;
  virtual void SetAlias(const std::string& iValue) = 0;
  virtual TNexusCuePositionFormats GetCuePositionFormats() = 0;
  virtual void SetCuePositionFormats(const TNexusCuePositionFormats& iValue) = 0;
  virtual TNexusStationConfig GetStationConfig(TNexusStationType iStation) = 0;
  virtual void SetStationConfig(TNexusStationType iStation, const TNexusStationConfig& iValue) = 0;
  // The address with the HTTP user and password as its user information.
  virtual std::string GetFullURL() = 0;
  // The field of the station's first attribute of exactly that name; 0 when none.
  virtual int32_t GetAttributeFieldID(TNexusStationType iStation, const std::string& iFieldName) = 0;
};
using INexusBackendSettingsPtr = std::shared_ptr<INexusBackendSettings>;

class INexusBackendSettingsList : public virtual IConfigObjectList {
public:
  static constexpr TGUID IID = "{058F6E40-3454-434A-ADCC-9D9FAB45EB3D}"_guid;
  ~INexusBackendSettingsList() override;
  virtual INexusBackendSettingsPtr GetItem(int iIndex) = 0;
  // The first connection of exactly this address and default station ID;
  // raises "Unknown Nexus API: %s, %s" when there is none.
  virtual INexusBackendSettingsPtr FindByURLAndStation(const std::string& iURL, const std::string& iStation) = 0;
};
using INexusBackendSettingsListPtr = std::shared_ptr<INexusBackendSettingsList>;

SKARVEL_REGISTER_INTERFACE(INexusBackendSettings);
SKARVEL_REGISTER_INTERFACE(INexusBackendSettingsList);

// "scheme://user:password@host..." with both percent-encoded; the address
// unchanged without a user, the user alone without a password.
std::string AddURLUserInfo(const std::string& iURL, const std::string& iUser, const std::string& iPassword);

class TNexusBackendSettings : public TConfigObject, public virtual INexusBackendSettings {
  SKARVEL_CLASS(TNexusBackendSettings, TConfigObject)

public:
  static void DescribeClass(TClassDescription& d);
  explicit TNexusBackendSettings(IInstanceData& iInstance);

  std::string GetURL() override { return ReadField(fURL); }
  void SetURL(const std::string& iValue) override { WriteField(fURL, iValue); }
  std::string GetUser() override { return ReadField(fUser); }
  void SetUser(const std::string& iValue) override { WriteField(fUser, iValue); }
  std::string GetPassword() override { return ReadField(fPassword); }
  void SetPassword(const std::string& iValue) override { WriteField(fPassword, iValue); }
  std::string GetNexusUser() override { return ReadField(fNexusUser); }
  void SetNexusUser(const std::string& iValue) override { WriteField(fNexusUser, iValue); }
  std::string GetNexusPassword() override { return ReadField(fNexusPassword); }
  void SetNexusPassword(const std::string& iValue) override { WriteField(fNexusPassword, iValue); }
  std::string GetAudioPath() override { return ReadField(fAudioPath); }
  void SetAudioPath(const std::string& iValue) override { WriteField(fAudioPath, iValue); }
  std::string GetCacheAudioPath() override { return ReadField(fCacheAudioPath); }
  void SetCacheAudioPath(const std::string& iValue) override { WriteField(fCacheAudioPath, iValue); }
  bool GetAbsoluteFilenames() override { return ReadField(fAbsoluteFilenames); }
  void SetAbsoluteFilenames(bool iValue) override { WriteField(fAbsoluteFilenames, iValue); }
  std::string GetAlias() override { return ReadField(fAlias); }
  void SetAlias(const std::string& iValue) override { WriteField(fAlias, iValue); }
  TNexusCuePositionFormats GetCuePositionFormats() override { return ReadField(fCuePositionFormats); }
  void SetCuePositionFormats(const TNexusCuePositionFormats& iValue) override { WriteField(fCuePositionFormats, iValue); }
  TNexusStationConfig GetStationConfig(TNexusStationType iStation) override;
  void SetStationConfig(TNexusStationType iStation, const TNexusStationConfig& iValue) override;
  std::string GetFullURL() override;
  int32_t GetAttributeFieldID(TNexusStationType iStation, const std::string& iFieldName) override;

protected:
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  std::string DoGetCaption() override;

private:
  std::string fURL, fUser, fPassword, fNexusUser, fNexusPassword, fAudioPath, fCacheAudioPath;
  bool fAbsoluteFilenames = false;
  std::string fAlias;
  TNexusCuePositionFormats fCuePositionFormats;
  TNexusStationConfigs fStationConfig;
};

class TNexusBackendSettingsList : public TConfigObjectList, public virtual INexusBackendSettingsList {
  SKARVEL_CLASS(TNexusBackendSettingsList, TConfigObjectList)

public:
  static void DescribeClass(TClassDescription& d) {
    d.XMLNodeName("NexusBackends").ListGUIDs(INexusBackendSettingsList::IID, INexusBackendSettings::IID);
  }
  using TConfigObjectList::TConfigObjectList;
  INexusBackendSettingsPtr GetItem(int iIndex) override { return GetTypedItem<INexusBackendSettings>(iIndex); }
  INexusBackendSettingsPtr FindByURLAndStation(const std::string& iURL, const std::string& iStation) override;

protected:
  std::string SectionPrefix() const override { return "NexusBackend"; }
  void ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override {
    RequireItemInterface<INexusBackendSettings>(iItem);
    TConfigObjectList::ValidateItem(iItem, iMetadata, iIndex);
  }
};

}  // namespace skarvel
