// Storages and their folders on every engine: a scan of a folder of
// generated audio files, their import into the library, a second scan that
// finds nothing to do, renamed and removed files synchronised, and uploads
// whose names try to leave the storage.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "Classes/core/Exceptions.h"
#include "DB/StorageSync.h"
#include "DBAccessTestSupport.h"
#include "Instance/files/FileManager.h"
#include "modules/BassAudio/EngineClasses.h"
#include "modules/BassAudio/MetadataHandler.h"
#include "support/RecordingProgress.h"
#include "platform/audio/AudioLibrary.h"

namespace skarvel {
namespace {

namespace fs = std::filesystem;

class DBStorageOnEngine : public DBAccessOnEngine {
 protected:
  void SetUp() override {
    DBAccessOnEngine::SetUp();
    if (IsSkipped()) return;
    // One short tone of each kind, copied under every name.
    fSamples = fInstance.GetRootFolder() + "samples/";
    fs::create_directories(fSamples);
    std::string command = "cd '" + fSamples +
                          "' && sox -n -r 44100 -c 1 tone.wav synth 0.2 sine 440 && "
                          "lame --quiet --tt 'Tag Title' --ta 'Tag Artist' tone.wav tone.mp3 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "sox and lame are needed";
  }
  void Put(const std::string& iPath) {
    fs::path target = fStorage + iPath;
    fs::create_directories(target.parent_path());
    if (target.extension() == ".mp3" || target.extension() == ".wav")
      fs::copy_file(fSamples + "tone" + target.extension().string(), target, fs::copy_options::overwrite_existing);
    else
      std::ofstream(target) << "";
  }
  static std::string Names(const TDBSyncItemArray& iItems) {
    std::string text;
    for (const auto& item : iItems) text += item.Filename + (item.ID.empty() ? "" : "#" + item.ID) + "|";
    return text;
  }
  std::string Scan(TDBAccess& iAccess) {
    TDBSyncItemArray found, missing;
    iAccess.ScanStorage("1", found, missing);
    return "new: " + Names(found) + " missing: " + Names(missing);
  }
  int ItemCount() {
    auto rows = fConnection->PrepareStatement("SELECT COUNT(*) FROM items")->ExecuteQueryPrepared();
    rows->First();
    return static_cast<int>(rows->GetInt(1));
  }

  std::string fSamples;
};

INSTANTIATE_TEST_SUITE_P(Engines, DBStorageOnEngine, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

TEST_P(DBStorageOnEngine, ScanImportRescanAndSynchronise) {
  for (const char* path : {"Pop/Artist A - Song One.mp3", "Pop/80s/Track 10.mp3", "Pop/80s/Track 2.wav", "Rock/b.wav",
                           "._Song.mp3", ".AppleDouble/x.mp3", "$RECYCLE.BIN/y.mp3", "Excluded/Skarvel-exclude.txt",
                           "Excluded/z.mp3", "Excluded/Sub/z2.mp3", "Own/Skarvel-exclude-this.txt", "Own/skip.mp3",
                           "Own/Deeper/kept.mp3", "Only/yes.mp3", "Only/no.wav", "Only/Archive/deep.mp3",
                           "notes.txt"})
    Put(path);
  std::ofstream(fStorage + "Only/Skarvel-include.txt") << "*.mp3\r\n\r\n";

  auto access = AdminAccess();
  TDBSyncItemArray found, missing;
  access->ScanStorage("1", found, missing);
  EXPECT_EQ(Names(found),
            "Only/yes.mp3|Own/Deeper/kept.mp3|Pop/80s/Track 2.wav|Pop/80s/Track 10.mp3|"
            "Pop/Artist A - Song One.mp3|Rock/b.wav|");
  EXPECT_EQ(Names(missing), "");

  TDBSyncSettings settings;
  settings.Folder = access->CreateFolder("Library", "");
  settings.PreserveFolderStructure = true;
  settings.ImportTasks = {fitTags, fitNativeTags, fitDuration};
  access->AddStorageItems("1", found, settings);
  for (const auto& item : found) EXPECT_EQ(item.ErrorMessage, "") << item.Filename;
  EXPECT_EQ(ItemCount(), 6);

  // What an item made from its file holds without the audio engine: the
  // title from the file name, the stored reference, the library folders.
  auto song = access->CreatePlaylistItem(found[4].ID, false);
  EXPECT_EQ(song->AsFile()->GetFilename(), fStorage + "Pop/Artist A - Song One.mp3");
  EXPECT_EQ(song->GetTitle(), "Song One");
  EXPECT_EQ(song->GetArtist(), "Artist A");
  std::map<std::string, std::pair<std::string, std::string>> byID;  // ID -> (parent, name)
  auto tree = access->GetFolders("");
  for (const auto& f : *tree)
    byID[f->AsObject()->FindString("ID", "")] = {f->AsObject()->FindString("Parent", ""),
                                                 f->AsObject()->FindString("Name", "")};
  std::set<std::string> paths;
  for (const auto& [id, folder] : byID) {
    std::string path = folder.second;
    for (std::string parent = folder.first; byID.count(parent); parent = byID[parent].first)
      path = byID[parent].second + "/" + path;
    paths.insert(path);
  }
  EXPECT_EQ(paths, (std::set<std::string>{"Library", "Library/Only", "Library/Own", "Library/Own/Deeper",
                                          "Library/Pop", "Library/Pop/80s", "Library/Rock"}));
  // Every file lies in a subfolder, so nothing went into the target folder itself.
  EXPECT_EQ(access->GetFolderContent(settings.Folder)->GetCount(), 0);
  for (const auto& [id, folder] : byID)
    if (folder.second == "80s") {
      EXPECT_EQ(access->GetFolderContent(id)->GetCount(), 2);
    }

  // Nothing new, nothing missing, also with a different letter case in the database.
  EXPECT_EQ(Scan(*access), "new:  missing: ");
  Run("UPDATE items SET filename='rock/B.wav' WHERE filename='Rock/b.wav'");
  EXPECT_EQ(Scan(*access), "new:  missing: ");

  fs::rename(fStorage + "Pop/80s/Track 2.wav", fStorage + "Pop/80s/Track 3.wav");
  fs::remove(fStorage + "Rock/b.wav");
  std::string track2 = found[2].ID, b = found[5].ID;
  EXPECT_EQ(Scan(*access), "new: Pop/80s/Track 3.wav| missing: Pop/80s/Track 2.wav#" + track2 + "|rock/B.wav#" + b + "|");

  access->AutoSyncStorage("1", settings, false, false);  // only scans
  EXPECT_EQ(ItemCount(), 6);
  access->AutoSyncStorage("1", settings, true, true);
  EXPECT_EQ(Scan(*access), "new:  missing: ");
  EXPECT_EQ(ItemCount(), 5);
  std::vector<std::string> lines;
  for (const auto& entry : fInstance.Log().Entries())
    if (entry.Category == lcInfo && entry.Message.starts_with("Synchronize: ")) lines.push_back(entry.Message);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].starts_with("Synchronize: Added new item: Pop/80s/Track 3.wav (")) << lines[0];
  EXPECT_EQ(lines[1], "Synchronize: Deleted item: Pop/80s/Track 2.wav (" + track2 + ")");
  EXPECT_EQ(lines[2], "Synchronize: Deleted item: rock/B.wav (" + b + ")");
}

TEST_P(DBStorageOnEngine, RenamedFilesAreJoinedToTheirItemsByName) {
  // Each file imported, then moved, renamed or removed; "" keeps it or, as
  // the new name, removes it. Accepted distance 3.
  struct TCase {
    const char* Before;
    const char* After;
    bool Joined;
  } cases[] = {
      {"Pop/Artist A - Song One.mp3", "Archive/Pop/Artist A - Song One.mp3", true},  // moved only
      {"Rock/Band - Anthem.mp3", "Rock/Live/BAND - ANTHEM.mp3", true},               // letter case
      {"Jingles/ID 01.wav", "Jingles/ID 1.wav", true},                               // one character fewer
      {"Talk/Interview Part 2.mp3", "Talk/Old/Interview Part 2b.mp3", true},         // moved and one more
      {"Jazz/Trio - Blue Hour.mp3", "Jazz/Trio - Blue Hour (Live).mp3", false},      // 7 apart
      {"Pop/Intro.mp3", "Pop/Opening Theme.mp3", false},                             // nothing alike
      {"Ads/Spot Summer.mp3", "", false},                                            // gone
      {"Pop/Stays.mp3", "Pop/Stays.mp3", false},                                     // untouched
  };
  for (const TCase& c : cases) Put(c.Before);
  auto access = AdminAccess();
  TDBSyncItemArray found, missing;
  access->ScanStorage("1", found, missing);
  TDBSyncSettings settings;
  settings.Folder = "unsorted";
  access->AddStorageItems("1", found, settings);
  std::map<std::string, std::string> idOf;  // first name -> item ID
  for (const auto& item : found) {
    ASSERT_EQ(item.ErrorMessage, "") << item.Filename;
    idOf[item.Filename] = item.ID;
  }
  ASSERT_EQ(idOf.size(), std::size(cases));
  for (const TCase& c : cases) {
    if (std::string(c.After) == c.Before) continue;
    if (*c.After) {
      fs::create_directories(fs::path(fStorage + c.After).parent_path());
      fs::rename(fStorage + c.Before, fStorage + c.After);
    } else {
      fs::remove(fStorage + c.Before);
    }
  }
  Put("New/Completely Different Song.mp3");

  auto progress = std::make_shared<test::TRecordingProgress>();
  const TStorageRepair repair = RepairStorage(*access, "1", 3, progress);

  std::set<std::string> joined, unmatchedNew, unmatchedMissing;
  for (const auto& [file, item] : repair.Joined) {
    joined.insert(item.Filename + " -> " + file.Filename);
    EXPECT_EQ(item.ID, idOf[item.Filename]);
  }
  for (const auto& file : repair.UnmatchedNew) unmatchedNew.insert(file.Filename);
  for (const auto& item : repair.UnmatchedMissing) unmatchedMissing.insert(item.Filename);
  std::set<std::string> expectJoined, expectNew{"New/Completely Different Song.mp3"}, expectMissing;
  for (const TCase& c : cases) {
    if (c.Joined) expectJoined.insert(std::string(c.Before) + " -> " + c.After);
    if (!c.Joined && *c.After && std::string(c.After) != c.Before) expectNew.insert(c.After);
    if (!c.Joined && std::string(c.After) != c.Before) expectMissing.insert(c.Before);
  }
  EXPECT_EQ(joined, expectJoined);
  EXPECT_EQ(unmatchedNew, expectNew);
  EXPECT_EQ(unmatchedMissing, expectMissing);
  EXPECT_EQ(progress->SimpleMaxima, std::vector<int64_t>{static_cast<int64_t>(expectJoined.size())});
  EXPECT_EQ(progress->Steps, static_cast<int>(expectJoined.size()));

  // Read back from the database: the joined items refer to the files under
  // their new names and keep their IDs; nothing was added or deleted.
  for (const TCase& c : cases) {
    if (!c.Joined) continue;
    SCOPED_TRACE(c.Before);
    auto item = access->CreatePlaylistItem(idOf[c.Before], false);
    EXPECT_EQ(item->AsFile()->GetFilename(), fStorage + c.After);
  }
  EXPECT_EQ(ItemCount(), static_cast<int>(std::size(cases)));
  TDBSyncItemArray newAfter, missingAfter;
  access->ScanStorage("1", newAfter, missingAfter);
  std::set<std::string> stillNew, stillMissing;
  for (const auto& f : newAfter) stillNew.insert(f.Filename);
  for (const auto& f : missingAfter) stillMissing.insert(f.Filename);
  EXPECT_EQ(stillNew, expectNew);
  EXPECT_EQ(stillMissing, expectMissing);

  // Nothing left that is alike: a second repair joins nothing.
  EXPECT_TRUE(RepairStorage(*access, "1", 3).Joined.empty());
  EXPECT_THROW(RepairStorage(*access, "9", 3), Exception);
}

// With the audio engine's metadata handler, as the program has it: the
// items get what the files' tags and the decoder say, not the file names.
class DBStorageTagsOnEngine : public DBStorageOnEngine {
 protected:
  void SetUp() override {
    DBStorageOnEngine::SetUp();
    if (IsSkipped()) return;
    audio::Init(0, 48000, 0);  // a library started before stays as it is
    // The handler reads files through the file manager, as items do.
    fInstance.Provide<IFileManager>(CreateInstanceObject<TFileManager>(fInstance));
    RegisterEngineServices(fInstance);
    fInstance.GetFactory().RegisterClass(
        IMetadataHandler::IID, std::make_shared<TInstanceObjectFactoryClassAdapter>(TBassMetadataHandler::StaticClassInfo()),
        0);
  }
  void TearDown() override {
    if (!IsSkipped()) UnregisterEngineServices(fInstance);
    DBStorageOnEngine::TearDown();
  }
  // A tone of iSeconds in the storage, written by iCommand ("%in" the tone, "%out" the file).
  void Make(const std::string& iPath, double iSeconds, const std::string& iCommand) {
    const std::string target = fStorage + iPath;
    fs::create_directories(fs::path(target).parent_path());
    const std::string tone = fSamples + "made.wav";
    std::string command = "sox -n -r 44100 -c 2 '" + tone + "' synth " + std::to_string(iSeconds) + " sine 440 && " +
                          iCommand + " >/dev/null 2>&1";
    command = ReplaceAll(ReplaceAll(command, "%in", "'" + tone + "'"), "%out", "'" + target + "'");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
};

TEST_P(DBStorageTagsOnEngine, ScannedFilesBringTheirTagsAndDuration) {
  Make("Pop/lame.mp3", 2.0, "lame --quiet --id3v2-only --tt 'Lame Title' --ta 'Lame Artist' --tl 'Lame Album' %in %out");
  Make("Pop/ffmpeg.mp3", 3.0,
       "ffmpeg -v error -y -i %in -metadata title='Ffmpeg Title' -metadata artist='Ffmpeg Artist' "
       "-metadata album='Ffmpeg Album' %out");
  Make("Rock/Plain Band - No Tags.wav", 1.5, "cp %in %out");

  auto access = AdminAccess();
  TDBSyncItemArray found, missing;
  access->ScanStorage("1", found, missing);
  ASSERT_EQ(Names(found), "Pop/ffmpeg.mp3|Pop/lame.mp3|Rock/Plain Band - No Tags.wav|");
  TDBSyncSettings settings;
  settings.Folder = access->CreateFolder("Library", "");
  settings.ImportTasks = {fitTags, fitNativeTags, fitDuration};
  access->AddStorageItems("1", found, settings);

  struct TExpected {
    const char* Title;
    const char* Artist;
    const char* Album;
    double Duration;
  };
  const TExpected expected[] = {
      {"Ffmpeg Title", "Ffmpeg Artist", "Ffmpeg Album", 3.0},
      {"Lame Title", "Lame Artist", "Lame Album", 2.0},
      {"No Tags", "Plain Band", "", 1.5},  // no tags: the name says it
  };
  for (size_t i = 0; i < found.size(); ++i) {
    SCOPED_TRACE(found[i].Filename);
    EXPECT_EQ(found[i].ErrorMessage, "");
    // Read back from the database, not the item the import made.
    auto item = access->CreatePlaylistItem(found[i].ID, false);
    EXPECT_EQ(item->GetTitle(), expected[i].Title);
    EXPECT_EQ(item->GetArtist(), expected[i].Artist);
    EXPECT_EQ(item->GetAttributes()->GetValue("Album"), expected[i].Album);
    // mp3 adds an encoder delay and padding of a few frames at most.
    EXPECT_NEAR(item->GetDuration(), expected[i].Duration, 0.1);
  }
  // A second scan finds them all known.
  EXPECT_EQ(Scan(*access), "new:  missing: ");
}

INSTANTIATE_TEST_SUITE_P(Engines, DBStorageTagsOnEngine, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

TEST_P(DBStorageOnEngine, ScanAndAddRefuseWhatTheyCannotWalk) {
  Run("INSERT INTO storages (name, defaultLocation) VALUES ('Empty', '')");
  auto access = AdminAccess();
  TDBSyncItemArray found, missing;
  EXPECT_THROW(access->ScanStorage("9", found, missing), Exception);
  EXPECT_THROW(access->ScanStorage("2", found, missing), Exception);
  TDBSyncSettings settings;
  settings.PreserveFolderStructure = true;
  EXPECT_THROW(access->AddStorageItems("1", found, settings), EMessage);
  settings.PreserveFolderStructure = false;
  settings.Folder = "4711";
  EXPECT_THROW(access->AddStorageItems("1", found, settings), EAssertionFailed);
  // A file that cannot be added is recorded, and the run goes on to the next.
  Put("a.wav");
  Put("b.wav");
  AddUser("dj", "pw", R"({"UserLevel":"DJ","LibraryPermissions":"All"})");
  auto dj = Access(TDBAuthData::NewCredentials("dj", "pw"));
  TDBSyncItemArray items = {{"", "a.wav", ""}, {"", "b.wav", ""}};
  settings.Folder = "unsorted";
  std::vector<std::string> called;
  dj->AddStorageItemsWithCallback("1", items, nullptr, [&](const TDBSyncItem& i) { called.push_back(i.Filename); },
                                  settings);
  for (const auto& i : items) EXPECT_EQ(i.ErrorMessage, "You must be VT DJ to perform this operation");
  EXPECT_EQ(called, (std::vector<std::string>{"a.wav", "b.wav"}));
  EXPECT_EQ(ItemCount(), 0);
  access->AddStorageItems("1", items, settings);
  for (const auto& i : items) EXPECT_EQ(i.ErrorMessage, "");
  EXPECT_EQ(ItemCount(), 2);
}

TEST_P(DBStorageOnEngine, UploadsStayInsideTheStorage) {
  auto access = AdminAccess();
  const std::string source = fSamples + "tone.mp3";
  auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(
      fInstance.GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
  item->SetTitle("Uploaded");
  const std::string outside = fInstance.GetRootFolder() + "outside/";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, fStorage + "link");

  for (const char* name : {"../x.mp3", "..\\x.mp3", "a/../../x.mp3", "a\\..\\..\\x.mp3", "/etc/x.mp3", "\\x.mp3",
                           "C:\\x.mp3", "link/x.mp3", "..", ""}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(access->UploadFile(source, item, "1", name, "", "", opRename), Exception);
  }
  EXPECT_EQ(ItemCount(), 0);
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(fInstance.GetRootFolder() + "x.mp3"));
  EXPECT_THROW(access->UploadFile(source, item, "", "a.mp3", "", "", opRename), Exception);
  EXPECT_THROW(access->UploadFile(source, item, "7", "a.mp3", "", "", opRename), Exception);

  auto stored = access->UploadFile(source, item, "1", "New\\a.mp3", "", "", opRename);
  EXPECT_EQ(stored->GetFilename(), fStorage + "New/a.mp3");
  EXPECT_EQ(stored->GetDatabase(), access->GetDatabaseUniqueID());
  EXPECT_FALSE(stored->GetDatabaseID().empty());
  EXPECT_EQ(fs::file_size(fStorage + "New/a.mp3"), fs::file_size(source));
  auto renamed = access->UploadFile(source, item, "1", "New/a.mp3", "", "", opRename);
  EXPECT_EQ(renamed->GetFilename(), fStorage + "New/a (1).mp3");
  EXPECT_NE(renamed->GetDatabaseID(), stored->GetDatabaseID());
  EXPECT_THROW(access->UploadFile(source, item, "1", "New/a.mp3", "", "", opSkip), EFileExists);

  item->SetTitle("Newer");
  auto replaced = access->UploadFile(source, item, "1", "New/a.mp3", "", "", opReplace);
  EXPECT_EQ(replaced->GetDatabaseID(), stored->GetDatabaseID());
  EXPECT_EQ(access->CreatePlaylistItem(stored->GetDatabaseID(), false)->GetTitle(), "Uploaded");
  auto metadata = access->UploadFile(source, item, "1", "New/a.mp3", "", "", opReplaceMetadata);
  EXPECT_EQ(metadata->GetDatabaseID(), stored->GetDatabaseID());
  EXPECT_EQ(access->CreatePlaylistItem(stored->GetDatabaseID(), false)->GetTitle(), "Newer");
  EXPECT_EQ(ItemCount(), 2);
  // A replace ID must name a placeholder item.
  EXPECT_THROW(access->UploadFile(source, item, "1", "b.mp3", "", stored->GetDatabaseID(), opRename), Exception);
}

}  // namespace
}  // namespace skarvel
