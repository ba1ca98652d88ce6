#pragma once
// One watched folder of the folder importer: the file-system folder, the
// database folder its files go to, the preparation steps and the import
// settings; and the list of them (one per database).
#include <memory>
#include <string>

#include "Classes/lists/ConfigObjectList.h"
#include "Classes/objects/ConfigObject.h"
#include "DB/DBImportSettings.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {

enum TDBImporterFolderOption { ifoEmbeddedPlaylists };
SKARVEL_DESCRIBE_ENUM(TDBImporterFolderOption, "ifo",
                      (ifoEmbeddedPlaylists, "Import playlist files as Embedded Playlist items"))
using TDBImporterFolderOptions = TSet<TDBImporterFolderOption>;

class IDBImporterFolder : public virtual IConfigObject {
public:
  static constexpr TGUID IID = "{3D8E5A41-7C02-4B9F-A6E3-51F0C2D98B47}"_guid;
  virtual std::string GetFolder() = 0;
  virtual void SetFolder(const std::string& iValue) = 0;
  virtual std::string GetDBFolder() = 0;
  virtual void SetDBFolder(const std::string& iValue) = 0;
  virtual TFileImportTasks GetImportTasks() = 0;
  virtual void SetImportTasks(TFileImportTasks iValue) = 0;
  virtual bool GetImportSettingsOverride() = 0;
  virtual void SetImportSettingsOverride(bool iValue) = 0;
  // The settings object itself, not a copy.
  virtual TDBImportSettingsPtr GetImportSettings() = 0;
  virtual TDBImporterFolderOptions GetOptions() = 0;
  virtual void SetOptions(TDBImporterFolderOptions iValue) = 0;
};
using IDBImporterFolderPtr = std::shared_ptr<IDBImporterFolder>;

class IDBImporterFolderList : public virtual IConfigObjectList {
public:
  static constexpr TGUID IID = "{9B21F6C7-0E4D-4A83-B5D2-7A6C13E84F09}"_guid;
  virtual IDBImporterFolderPtr GetItem(int iIndex) = 0;
};
using IDBImporterFolderListPtr = std::shared_ptr<IDBImporterFolderList>;

SKARVEL_REGISTER_INTERFACE(IDBImporterFolder);
SKARVEL_REGISTER_INTERFACE(IDBImporterFolderList);

class TDBImporterFolder : public TConfigObject, public virtual IDBImporterFolder {
  SKARVEL_CLASS(TDBImporterFolder, TConfigObject)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("Folder").Description("Monitored Folder").TypeDescription("Monitored folder");
    d.XMLNodeName("DBImporterFolder");
    TFieldDeclarer<TDBImporterFolder> f(d);
    f.String("Folder", &TDBImporterFolder::fFolder);
    f.String("DBFolder", &TDBImporterFolder::fDBFolder);
    f.EnumSetList("ImportTasks", &TDBImporterFolder::fImportTasks, "All");
    f.OnOff("ImportSettingsOverride", &TDBImporterFolder::fImportSettingsOverride);
    f.EnumSetList("Options", &TDBImporterFolder::fOptions, "EmbeddedPlaylists");
  }
  explicit TDBImporterFolder(IInstanceData& iInstance);

  std::string GetFolder() override { return ReadField(fFolder); }
  void SetFolder(const std::string& iValue) override { WriteField(fFolder, iValue); }
  std::string GetDBFolder() override { return ReadField(fDBFolder); }
  void SetDBFolder(const std::string& iValue) override { WriteField(fDBFolder, iValue); }
  TFileImportTasks GetImportTasks() override { return ReadField(fImportTasks); }
  void SetImportTasks(TFileImportTasks iValue) override { WriteField(fImportTasks, iValue); }
  bool GetImportSettingsOverride() override { return ReadField(fImportSettingsOverride); }
  void SetImportSettingsOverride(bool iValue) override { WriteField(fImportSettingsOverride, iValue); }
  TDBImportSettingsPtr GetImportSettings() override { return fImportSettings; }
  TDBImporterFolderOptions GetOptions() override { return ReadField(fOptions); }
  void SetOptions(TDBImporterFolderOptions iValue) override { WriteField(fOptions, iValue); }

protected:
  // The import settings are kept under the key "ImportSettings" as a
  // sub-object, left out while they hold nothing but defaults.
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;

private:
  std::string fFolder;
  std::string fDBFolder;
  TFileImportTasks fImportTasks;
  bool fImportSettingsOverride = false;
  TDBImporterFolderOptions fOptions;
  TDBImportSettingsPtr fImportSettings;
};

class TDBImporterFolderList : public TConfigObjectList, public virtual IDBImporterFolderList {
  SKARVEL_CLASS(TDBImporterFolderList, TConfigObjectList)

public:
  static void DescribeClass(TClassDescription& d) {
    d.XMLNodeName("DBImporterFolders").ListGUIDs(IDBImporterFolderList::IID, IDBImporterFolder::IID);
  }
  using TConfigObjectList::TConfigObjectList;
  IDBImporterFolderPtr GetItem(int iIndex) override { return GetTypedItem<IDBImporterFolder>(iIndex); }

protected:
  void ValidateItem(const IInterfacePtr& iItem, const IInterfacePtr& iMetadata, int iIndex) override {
    RequireItemInterface<IDBImporterFolder>(iItem);
    TConfigObjectList::ValidateItem(iItem, iMetadata, iIndex);
  }
};

}  // namespace skarvel
