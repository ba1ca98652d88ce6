// Audio files into the library: the files of a folder, what the import will
// make of them before anything is written, and the import into a folder,
// where one file's failure leaves the others and shows on its own line.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/PathTools.h"
#include "DB/DBImportFiles.h"
#include "DB/DBImportSettings.h"
#include "DBAccessTestSupport.h"
#include "modules/BassAudio/TranscoderTestSupport.h"
#include "support/RecordingProgress.h"

namespace skarvel {
namespace {

namespace fs = std::filesystem;

class DBImportFilesOnEngine : public DBAccessOnEngine {
 protected:
  void SetUp() override {
    DBAccessOnEngine::SetUp();
    if (IsSkipped()) return;
    test::UseTestTranscoderAndTempFolder(fInstance);
    fAccess = AdminAccess();
    fFolder = fAccess->CreateFolder("New Music", "");
    fSource = fInstance.GetRootFolder() + "incoming/";
  }
  std::shared_ptr<TDBImportSettings> ToStorage(const std::string& iStorage) {
    auto settings = CreateInstanceObject<TDBImportSettings>(fInstance);
    settings->SetStorage(iStorage);
    return settings;
  }
  int64_t ItemCount() {
    auto rows = fConnection->PrepareStatement("SELECT COUNT(*) FROM items")->ExecuteQueryPrepared();
    return rows->First() ? rows->GetInt(1) : -1;
  }

  std::shared_ptr<TBaseSQLDBAccess> fAccess;
  std::string fFolder;
  std::string fSource;
};

INSTANTIATE_TEST_SUITE_P(Engines, DBImportFilesOnEngine, ::testing::Values(DBTestEngines[0], DBTestEngines[1]),
                         DBTestEngineName);

TEST_P(DBImportFilesOnEngine, PreviewReadsTheFolderAudioFilesAndWritesNothing) {
  test::MakeToneFile(fSource + "b.wav", 2.0);
  test::MakeToneFile(fSource + "a.wav", 1.0);
  test::MakeToneFile(fSource + "sub/c.wav", 1.0);
  std::ofstream(fSource + "notes.txt") << "not audio";

  TDBImportFileTaskList flat = DBImportTasksOfFolder(fInstance, fSource, false);
  EXPECT_EQ(flat.ToStrings(), (std::vector<std::string>{"a.wav", "b.wav"}));
  TDBImportFileTaskList tasks = DBImportTasksOfFolder(fInstance, fSource, true);
  ASSERT_EQ(tasks.Count(), 3u);

  fs::remove(fSource + "b.wav");  // gone before the preview reads it
  PreviewDBImportFiles(fInstance, tasks);
  for (size_t i = 0; i < tasks.Count(); ++i) {
    const bool gone = tasks[i].LocalFilename == fSource + "b.wav";
    EXPECT_EQ(tasks[i].Item == nullptr, gone) << tasks[i].LocalFilename;
    EXPECT_EQ(tasks[i].Error.empty(), !gone) << tasks[i].LocalFilename;
    if (!tasks[i].Item) continue;
    EXPECT_EQ(StoredPathToNative(tasks[i].Item->GetFilename()), tasks[i].LocalFilename);
    EXPECT_FALSE(tasks[i].Item->GetTitle().empty());
    EXPECT_FALSE(tasks[i].WasImported);
  }
  EXPECT_EQ(ItemCount(), 0);
  EXPECT_EQ(fAccess->GetFolderContent(fFolder)->GetCount(), 0);
}

TEST_P(DBImportFilesOnEngine, AFailedFileLeavesTheOthersAndShowsOnItsOwnLine) {
  TDBImportFileTaskList tasks;
  tasks.AddFile(test::MakeToneFile(fSource + "One.wav", 1.0));
  tasks.AddFile(test::MakeToneFile(fSource + "Two.wav", 1.0));
  tasks.AddFile(test::MakeToneFile(fSource + "Three.wav", 1.0));
  PreviewDBImportFiles(fInstance, tasks);
  fs::remove(fSource + "Two.wav");  // vanished between the preview and the import

  auto progress = std::make_shared<test::TRecordingProgress>();
  EXPECT_TRUE(ImportDBFiles(*fAccess, "1", fFolder, tasks, ToStorage("1"), progress));
  // one line per file, by title, with the error shown on it
  std::map<std::string, std::string> lines;
  for (const auto& line : progress->Subs) lines[line.Title] = line.Progress->LastError();

  EXPECT_EQ(progress->Items, (std::vector<std::string>{"One.wav", "Two.wav", "Three.wav"}));
  const bool imported[] = {true, false, true};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(tasks[i].LocalFilename);
    EXPECT_EQ(tasks[i].WasImported, imported[i]);
    EXPECT_EQ(tasks[i].Error.empty(), imported[i]);
    EXPECT_EQ(lines.at(tasks.ToStrings()[i]), tasks[i].Error);
    if (imported[i]) {
      EXPECT_FALSE(tasks[i].ResultItem->GetDatabaseID().empty());
    }
  }
  EXPECT_TRUE(fs::exists(fStorage + "One.wav"));
  EXPECT_TRUE(fs::exists(fStorage + "Three.wav"));
  EXPECT_EQ(fAccess->GetFolderContent(fFolder)->GetCount(), 2);
  EXPECT_EQ(ItemCount(), 2);
}

TEST_P(DBImportFilesOnEngine, NothingIsImportedWithoutADestinationStorage) {
  TDBImportFileTaskList tasks;
  tasks.AddFile(test::MakeToneFile(fSource + "One.wav", 1.0));
  try {
    // The folder and the database name no storage either.
    ImportDBFiles(*fAccess, "1", fFolder, tasks, nullptr);
    ADD_FAILURE() << "imported without a storage";
  } catch (const EMessage& e) {
    EXPECT_STREQ(e.what(), "Error: Destination storage not specified");
  }
  EXPECT_FALSE(tasks[0].WasImported);
  EXPECT_EQ(ItemCount(), 0);

  // An empty list imports nothing and says so.
  TDBImportFileTaskList none;
  EXPECT_FALSE(ImportDBFiles(*fAccess, "1", fFolder, none, ToStorage("1")));

  // The folder's own settings name the storage: they are the ones used.
  auto body = CreatePersistentObject();
  body->SetString("ImportSettingsOverride", "on");
  body->SetString("ImportStorage", "1");
  fAccess->ProcessRequestForStation("PUT", "/folders/" + fFolder + "/config", "1", nullptr, body);
  EXPECT_TRUE(ImportDBFiles(*fAccess, "1", fFolder, tasks, nullptr));
  EXPECT_EQ(ItemCount(), 1);
}

TEST_P(DBImportFilesOnEngine, AFileFillsAPlaceholderItemButNeverReplacesAStoredFile) {
  auto placeholder = CreateInstanceObject<TDummyPlaylistItem>(fInstance);
  placeholder->SetTitle("Coming soon");
  const std::string id = fAccess->AddPlaylistItem(placeholder, fFolder);

  TDBImportFileTaskList replace;
  replace.AddFile(test::MakeToneFile(fSource + "New.wav", 2.0), id);
  ASSERT_TRUE(ImportDBFiles(*fAccess, "1", fFolder, replace, ToStorage("1"))) << replace[0].Error;
  EXPECT_EQ(replace[0].ResultItem->GetDatabaseID(), id);
  EXPECT_EQ(ItemCount(), 1);
  auto stored = std::dynamic_pointer_cast<IFilePlaylistItem>(fAccess->CreatePlaylistItem(id, false));
  ASSERT_TRUE(stored);
  EXPECT_EQ(fs::path(StoredPathToNative(stored->GetFilename())).filename(), "New.wav");

  // Now the item has a file of its own: another one is refused and nothing changes.
  TDBImportFileTaskList again;
  again.AddFile(test::MakeToneFile(fSource + "Newer.wav", 1.0), id);
  EXPECT_FALSE(ImportDBFiles(*fAccess, "1", fFolder, again, ToStorage("1")));
  EXPECT_EQ(again[0].Error, "In \"replace ID\" mode, target must by a Dummy or Error item.");
  EXPECT_FALSE(fs::exists(fStorage + "Newer.wav"));

  // Only a file item can stand for a file.
  TDBImportFileTaskList items;
  EXPECT_THROW(items.AddItem(CreateInstanceObject<TDummyPlaylistItem>(fInstance), ""), EMessage);
}

}  // namespace
}  // namespace skarvel
