// The folder importer uploading through a database server with the network
// client, as an importer on another computer would.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DBImporterTestSupport.h"
#include "modules/DBClient/DBClient.h"
#include "modules/DBImporter/DBImporter.h"
#include "modules/DBServer/DBServerTestSupport.h"

namespace skarvel {
namespace {

class DBImporterThroughServer : protected TDBImporterClockFirst, public DBServerOnEngine {
protected:
  void SetUp() override {
    DBServerOnEngine::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    fInstance.GetServices().RegisterService<IAudioSourceFactory>(std::make_shared<TDBImporterTestSources>(fInstance));
    AddUser("importer", "pw", R"({"UserLevel":"Manager","GeneralPermissions":"All","LibraryPermissions":"All"})");
    TDBAccessConfig config;
    config.DefaultStation = "1";
    config.UseDBServerURLs = true;
    fClient = TDBClientAccess::Create(fInstance, config, true, {}, TDBAuthData::NewCredentials("importer", "pw"),
                                      "http://127.0.0.1:" + std::to_string(fSlot->GetBoundPort()));
    fWatch = fInstance.GetRootFolder() + "drop";
    std::filesystem::create_directories(fWatch);
  }
  void TearDown() override {
    fImporter.reset();
    DBServerOnEngine::TearDown();
  }

  std::shared_ptr<TDBClientAccess> fClient;
  std::string fWatch;
  std::unique_ptr<TDBImporter> fImporter;
};

TEST_P(DBImporterThroughServer, UploadsIntoTheServersStorageAndFolder) {
  std::string folderID = fClient->CreateFolder("New Music", "root");
  auto folders = CreateInstanceObject<TDBImporterFolderList>(fInstance, true);
  auto folder = CreateInstanceObject<TDBImporterFolder>(fInstance);
  folder->SetFolder(fWatch);
  folder->SetDBFolder(folderID);
  folder->SetImportTasks({});
  folder->SetImportSettingsOverride(true);
  folder->GetImportSettings()->SetStorage("1");
  folder->GetImportSettings()->SetStorageSubfolder("Drops");
  folders->Add(folder);
  fImporter = std::make_unique<TDBImporter>(fInstance, fClient, folders);

  std::ofstream(fWatch + "/Song 1.mp3", std::ios::binary) << "twelve bytes";
  std::ofstream(fWatch + "/Song 1.mp3.smd", std::ios::binary) << "<smd/>";
  fImporter->Start();
  fClock->RunUntilIdle();
  fClock->Advance(10000);

  std::vector<TImportInfo> entries = fImporter->GetEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].State, isDone) << entries[0].ErrorMessage;
  std::ifstream stored(fStorage + "Drops/Song 1.mp3", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), "twelve bytes");
  EXPECT_FALSE(std::filesystem::exists(fWatch + "/Song 1.mp3"));
  EXPECT_FALSE(std::filesystem::exists(fWatch + "/Song 1.mp3.smd"));

  IPlaylistPtr content = fClient->GetFolderContent(folderID);
  ASSERT_EQ(content->GetCount(), 1);
  EXPECT_EQ(content->GetItem(0)->GetDatabaseID(), entries[0].ID);
  EXPECT_EQ(content->GetItem(0)->GetDuration(), 12.0) << "the item as the import made it";
}

INSTANTIATE_TEST_SUITE_P(Engines, DBImporterThroughServer, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

}  // namespace
}  // namespace skarvel
