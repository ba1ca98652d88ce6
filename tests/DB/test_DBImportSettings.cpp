// Import settings: their keys and defaults, which configuration applies to a
// folder (its own, an ancestor's, the station's, the database's), and the
// import of one file into a storage with them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "DB/DBGeneratorTemplates.h"
#include "DB/DBImportSettings.h"
#include "DBAccessTestSupport.h"

namespace skarvel {
namespace {

IConfigValuesPtr ImportSettingsValues(const std::map<std::string, std::string>& iValues) {
  IConfigValuesPtr values = TConfigStringList::Create();
  for (const auto& [name, value] : iValues) values->WriteString(name, value);
  return values;
}

TEST(DBImportSettingsConfig, DefaultsAndKeysAsStored) {
  test::TTestInstance instance;
  auto settings = CreateInstanceObject<TDBImportSettings>(instance);
  IConfigValuesPtr values = settings->GetConfig();
  EXPECT_EQ(values->ReadString("Storage", "?"), "");
  EXPECT_EQ(values->ReadString("ItemType", "?"), "None");
  EXPECT_EQ(values->ReadString("OverwritePolicy", "?"), "Rename");
  EXPECT_EQ(values->ReadString("TranscodeCondition", "?"), "Never");
  EXPECT_EQ(values->ReadString("ImportTasks", "?"), "All");

  settings->SetConfig(ImportSettingsValues({{"Storage", "2"},
                                            {"StorageSubfolder", "new"},
                                            {"ItemType", "Jingle"},
                                            {"OverwritePolicy", "ReplaceMetadata"},
                                            {"TranscodeCondition", "OtherFormat"},
                                            {"TranscodeSettingsBitrate", "192"},
                                            {"ImportTasks", "Tags,SMD"}}));
  EXPECT_EQ(settings->GetStorage(), "2");
  EXPECT_EQ(settings->GetStorageSubfolder(), "new");
  EXPECT_EQ(settings->GetItemType(), pitJingle);
  EXPECT_EQ(settings->GetOverwritePolicy(), opReplaceMetadata);
  EXPECT_EQ(settings->GetTranscodeCondition(), dtcOtherFormat);
  EXPECT_EQ(settings->GetTranscodeSettings()->ReadString("Bitrate", ""), "192");
  EXPECT_EQ(settings->GetImportTasks(), (TFileImportTasks{fitSMD, fitTags}));
  EXPECT_EQ(settings->GetConfig()->ReadString("TranscodeSettingsBitrate", ""), "192");

  // Keys that are missing: texts and the type stay, enumerations and the set fall back.
  settings->SetConfig(ImportSettingsValues({{"ItemType", "None"}, {"OverwritePolicy", "Sometimes"}}));
  EXPECT_EQ(settings->GetStorage(), "2");
  EXPECT_EQ(settings->GetItemType(), pitJingle);
  EXPECT_EQ(settings->GetOverwritePolicy(), opRename);
  EXPECT_EQ(settings->GetTranscodeCondition(), dtcNever);
  EXPECT_EQ(settings->GetImportTasks(), TEnumSet<TFileImportTasks>::AllValues());
}

TEST(DBSchedulerSettingsConfig, LoadGivesTheListsValuesOrTheDefaultsAndSaveLeavesNoEmptyKey) {
  const TDBSchedulerSettings defaults;
  // A record used before: nothing of it may outlive a load.
  TDBSchedulerSettings used;
  used.Load({{"SelectionMode", "Rotation"}, {"TrackSeparation", "7"}, {"AdvancedRotationSortOrder", "Title"},
             {"AdvancedRotationSortOrderAttribute", "Mood"}});
  ASSERT_EQ(used.SelectionMode, smRotation);
  ASSERT_EQ(used.TrackSeparation, 7);

  struct {
    std::map<std::string, std::string> Values;
    TDBSelectionMode Mode;
    int TrackSeparation;
    TDBAdvancedRotationSortOrder Order;
    std::string Attribute;
  } cases[] = {
      {{}, smSmart, 3, soID, ""},
      {{{"SelectionMode", "Foo"}, {"TrackSeparation", "abc"}, {"AdvancedRotationSortOrder", "Bar"}}, smSmart, 3, soID,
       ""},
      {{{"SelectionMode", "AdvancedRotation"}, {"TrackSeparation", "5"}, {"AdvancedRotationSortOrder", "LastUse"},
        {"AdvancedRotationSortOrderAttribute", "Energy"}},
       smAdvancedRotation, 5, soLastUse, "Energy"},
  };
  for (const auto& c : cases) {
    TDBSchedulerSettings settings = used;
    settings.Load(c.Values);
    EXPECT_EQ(settings.SelectionMode, c.Mode);
    EXPECT_EQ(settings.TrackSeparation, c.TrackSeparation);
    EXPECT_EQ(settings.AdvancedRotationSortOrder, c.Order);
    EXPECT_EQ(settings.AdvancedRotationSortOrderAttribute, c.Attribute);
    EXPECT_EQ(settings.ArtistSeparation, defaults.ArtistSeparation);
    EXPECT_EQ(settings.Variance, defaults.Variance);
  }

  // The defaults give ten keys; a stored attribute that became empty is removed.
  std::map<std::string, std::string> saved{{"AdvancedRotationSortOrderAttribute", "Mood"}, {"Other", "kept"}};
  defaults.Save(saved);
  EXPECT_EQ(saved.size(), 11u);  // ten keys and "Other"
  EXPECT_EQ(saved.count("AdvancedRotationSortOrderAttribute"), 0u);
  EXPECT_EQ(saved["SelectionMode"], "Smart");
  EXPECT_EQ(saved["AdvancedRotationSortOrder"], "ID");
  TDBSchedulerSettings reread = used;
  reread.Load(saved);
  EXPECT_EQ(reread.SelectionMode, smSmart);
  EXPECT_EQ(reread.AdvancedRotationSortOrderAttribute, "");
}

class DBImportSettingsOnEngine : public DBAccessOnEngine {
 protected:
  void SetUp() override {
    DBAccessOnEngine::SetUp();
    if (IsSkipped()) return;
    fAccess = AdminAccess();
    fA = fAccess->CreateFolder("A", "");
    fB = fAccess->CreateFolder("B", fA);
    fC = fAccess->CreateFolder("C", fB);
    fD = fAccess->CreateFolder("D", "");
  }
  void FolderConfig(const std::string& iFolder, const std::map<std::string, std::string>& iValues) {
    auto body = CreatePersistentObject();
    for (const auto& [name, value] : iValues) body->SetString(name, value);
    fAccess->ProcessRequestForStation("PUT", "/folders/" + iFolder + "/config", "1", nullptr, body);
  }
  std::string StorageFor(const std::string& iFolder) {
    auto settings = CreateInstanceObject<TDBImportSettings>(fInstance);
    settings->LoadForFolder(*fAccess, "1", iFolder);
    return settings->GetStorage();
  }

  std::shared_ptr<TBaseSQLDBAccess> fAccess;
  std::string fA, fB, fC, fD;
};

TEST_P(DBImportSettingsOnEngine, TheNearestConfigurationThatOverridesApplies) {
  fAccess->SetConfigValue("ImportStorage", "database");
  EXPECT_EQ(StorageFor(fC), "database");  // no switch needed for the database's own
  EXPECT_EQ(StorageFor(""), "database");

  fAccess->SetStationConfigValue("1", "ImportStorage", "station");
  EXPECT_EQ(StorageFor(fC), "database");  // without the switch the station's values stay unused
  fAccess->SetStationConfigValue("1", "ImportSettingsOverride", "on");
  EXPECT_EQ(StorageFor(fC), "station");

  FolderConfig(fA, {{"ImportSettingsOverride", "on"}, {"ImportStorage", "A"}});
  FolderConfig(fB, {{"ImportStorage", "B without switch"}});
  struct TCase {
    std::string Folder;
    std::string Storage;
  } cases[] = {
      {fC, "A"},        // two levels up
      {fB, "A"},        // its own values do not count without the switch
      {fA, "A"},        // its own
      {fD, "station"},  // another branch
      {"", "station"},  // no folder
      {"root", "station"},
      {"999", "station"},  // not in the tree: only its own configuration is asked
  };
  for (const auto& c : cases) EXPECT_EQ(StorageFor(c.Folder), c.Storage) << "folder " << c.Folder;

  // A switch without values stops the walk with the defaults.
  FolderConfig(fB, {{"ImportSettingsOverride", "on"}});
  EXPECT_EQ(StorageFor(fC), "");
}

TEST_P(DBImportSettingsOnEngine, AFileIsImportedIntoTheStorageAndFolderTheSettingsName) {
  std::filesystem::create_directories(fStorage + "incoming");
  const std::string source = fInstance.GetRootFolder() + "Jingle One.mp3";
  std::ofstream(source, std::ios::binary) << std::string(4096, '\x55');
  FolderConfig(fA, {{"ImportSettingsOverride", "on"},
                    {"ImportStorage", "1"},
                    {"ImportStorageSubfolder", "incoming"},
                    {"ImportItemType", "Jingle"}});

  IFilePlaylistItemPtr item = fAccess->ImportFile(source, nullptr, "1", fA, "", nullptr);
  ASSERT_TRUE(item);
  EXPECT_FALSE(item->GetDatabaseID().empty());
  EXPECT_TRUE(std::filesystem::exists(fStorage + "incoming/Jingle One.mp3"));
  IPlaylistItemPtr stored = fAccess->CreatePlaylistItem(item->GetDatabaseID(), false);
  EXPECT_EQ(stored->GetItemType(), pitJingle);
  EXPECT_EQ(fAccess->GetFolderContent(fA)->GetCount(), 1);

  // Transcoding is asked for but cannot be done here: refused, nothing uploaded.
  auto transcode = CreateInstanceObject<TDBImportSettings>(fInstance);
  transcode->SetStorage("1");
  transcode->SetTranscodeCondition(dtcAlways);
  const std::string other = fInstance.GetRootFolder() + "Other.mp3";
  std::ofstream(other, std::ios::binary) << std::string(4096, '\x55');
  EXPECT_THROW(fAccess->ImportFile(other, nullptr, "1", "", "", transcode), EMessage);
  EXPECT_FALSE(std::filesystem::exists(fStorage + "Other.mp3"));
}

INSTANTIATE_TEST_SUITE_P(Engines, DBImportSettingsOnEngine, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

}  // namespace
}  // namespace skarvel
