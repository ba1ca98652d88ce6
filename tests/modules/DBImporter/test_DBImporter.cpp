// The folder importer against a fresh database, with the importer's thread
// on the virtual clock: every scan, stability wait and retry happens when
// the test moves time. Files are converted on their way in when asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "Classes/core/Clock.h"
#include "DBAccessTestSupport.h"
#include "Playlist/PlaylistFiles.h"
#include "Playlist/ToolServices.h"
#include "DBImporterTestSupport.h"
#include "modules/BassAudio/TranscoderTestSupport.h"
#include "modules/DBImporter/DBImporter.h"

namespace skarvel {
namespace {

namespace fs = std::filesystem;

// Deleting fails while FailDeletes > 0 (the tests run as root, so a
// read-only folder would not stop it).
class TDBImporterWithStubbornFiles : public TDBImporter {
public:
  using TDBImporter::TDBImporter;
  ~TDBImporterWithStubbornFiles() override { Stop(); }
  int FailDeletes = 0;

protected:
  bool DeleteSourceFile(const std::string& iPath, int& oError) override {
    if (FailDeletes > 0) {
      --FailDeletes;
      oError = 13;
      return false;
    }
    return TDBImporter::DeleteSourceFile(iPath, oError);
  }
};

class DBImporterTest : protected TDBImporterClockFirst, public DBAccessOnEngine {
protected:
  void SetUp() override {
    DBAccessOnEngine::SetUp();
    if (IsSkipped()) return;
    fInstance.GetServices().RegisterService<IAudioSourceFactory>(std::make_shared<TDBImporterTestSources>(fInstance));
    fWatch = fInstance.GetRootFolder() + "watch";
    fs::create_directories(fWatch);
    fAccess = AdminAccess();
    fFolders = CreateInstanceObject<TDBImporterFolderList>(fInstance, true);
    fFolder = CreateInstanceObject<TDBImporterFolder>(fInstance);
    fFolder->SetFolder(fWatch);
    fFolder->SetImportTasks({});
    fFolder->SetImportSettingsOverride(true);
    fFolder->GetImportSettings()->SetStorage("1");
    fFolders->Add(fFolder);
    fImporter = std::make_unique<TDBImporterWithStubbornFiles>(fInstance, fAccess, fFolders);
  }
  void TearDown() override {
    if (fImporter && HasFailure())
      for (const std::string& line : fImporter->GetLog()) std::cerr << "  importer: " << line << "\n";
    if (fImporter) fImporter->Stop();
    fImporter.reset();
  }

  void Write(const std::string& iName, const std::string& iData, bool iAppend = false) {
    std::ofstream(fWatch + "/" + iName, iAppend ? std::ios::app | std::ios::binary : std::ios::binary) << iData;
  }
  bool InWatch(const std::string& iName) { return fs::exists(fWatch + "/" + iName); }
  std::string Stored(const std::string& iName) {
    std::ifstream in(fStorage + iName, std::ios::binary);
    return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("(missing)");
  }
  int ItemCount() {
    auto query = fConnection->PrepareStatement("SELECT COUNT(*) AS n FROM items");
    auto result = query->ExecuteQueryPrepared();
    return result->Next() ? static_cast<int>(result->GetInt(1)) : -1;
  }
  // The state of the entry of this file, or -1 when it is not listed.
  int State(const std::string& iName) {
    for (const TImportInfo& entry : fImporter->GetEntries())
      if (entry.Filename == fWatch + "/" + iName) return entry.State;
    return -1;
  }
  // Log lines (without their time) that contain iText, in order.
  std::vector<std::string> LogWith(const std::string& iText) {
    std::vector<std::string> lines;
    for (const std::string& line : fImporter->GetLog())
      if (line.find(iText) != std::string::npos) lines.push_back(line.substr(line.find(": ") + 2));
    return lines;
  }
  void Scan(int64_t iMs) { fClock->Advance(iMs); }

  std::string fWatch;
  std::shared_ptr<TBaseSQLDBAccess> fAccess;
  std::shared_ptr<TDBImporterFolderList> fFolders;
  std::shared_ptr<TDBImporterFolder> fFolder;
  std::unique_ptr<TDBImporterWithStubbornFiles> fImporter;
};

TEST_P(DBImporterTest, AFileWrittenSlowlyIsImportedOnceWhenItsSizeStayedTenSeconds) {
  Write("song.mp3", "part one;");
  Write("song.mp3.smd", "<smd/>");
  Write("song.xml", "<tag/>");
  Write("notes.txt", "not audio");
  fImporter->Start();
  fClock->RunUntilIdle();
  EXPECT_EQ(State("song.mp3"), isWaiting);
  EXPECT_EQ(State("notes.txt"), -1) << "text files are not taken";

  Write("song.mp3", "part two;", true);
  Scan(5000);  // t = 5 s: a new size
  Write("song.mp3", "part three", true);
  Scan(5000);  // t = 10 s: a new size again
  Scan(5000);  // t = 15 s: stable for 5 s only
  EXPECT_EQ(State("song.mp3"), isWaiting);
  EXPECT_EQ(ItemCount(), 0);
  Scan(5000);  // t = 20 s: stable for 10 s
  EXPECT_EQ(State("song.mp3"), isDone);
  EXPECT_EQ(Stored("song.mp3"), "part one;part two;part three");
  EXPECT_EQ(ItemCount(), 1);
  EXPECT_FALSE(InWatch("song.mp3"));
  EXPECT_FALSE(InWatch("song.mp3.smd"));
  EXPECT_FALSE(InWatch("song.xml"));
  EXPECT_TRUE(InWatch("notes.txt"));
  EXPECT_EQ(LogWith("song.mp3: changed").size(), 2u);

  for (int i = 0; i < 4; ++i) Scan(5000);
  EXPECT_EQ(ItemCount(), 1) << "imported once";
  EXPECT_EQ(LogWith("song.mp3: done").size(), 1u);
}

TEST_P(DBImporterTest, FilesAreImportedInNaturalOrder) {
  for (const char* name : {"track10.mp3", "Track9.mp3", "track2.mp3"}) Write(name, name);
  fImporter->Start();
  fClock->RunUntilIdle();
  Scan(10000);
  std::vector<std::string> done = LogWith(": done");
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(done[0].rfind(fWatch + "/track2.mp3", 0), 0u) << done[0];
  EXPECT_EQ(done[1].rfind(fWatch + "/Track9.mp3", 0), 0u) << done[1];
  EXPECT_EQ(done[2].rfind(fWatch + "/track10.mp3", 0), 0u) << done[2];
}

TEST_P(DBImporterTest, AFileRewrittenInPlaceAtTheSameSizeCountsAsStable) {
  Write("same.mp3", "aaaa");
  fImporter->Start();
  fClock->RunUntilIdle();
  Scan(5000);
  Write("same.mp3", "bbbb");
  Scan(5000);
  EXPECT_EQ(State("same.mp3"), isDone);
  EXPECT_EQ(Stored("same.mp3"), "bbbb");
}

TEST_P(DBImporterTest, AFileDeletedWhileWaitingLeavesTheList) {
  Write("gone.mp3", "x");
  fImporter->Start();
  fClock->RunUntilIdle();
  EXPECT_EQ(State("gone.mp3"), isWaiting);
  fs::remove(fWatch + "/gone.mp3");
  Scan(5000);
  EXPECT_EQ(State("gone.mp3"), -1);
}

TEST_P(DBImporterTest, PlaylistFilesAreTakenOnlyWithEmbeddedPlaylists) {
  auto* factory = dynamic_cast<TFactory*>(&fInstance.GetFactory());
  ASSERT_TRUE(factory);
  TFactoryRegistry formats;
  RegisterOwnPlaylistFormats(formats);
  for (const auto& c : formats.GetClasses(IPlaylistImporter::IID)) factory->RegisterClass(IPlaylistImporter::IID, c, 0);
  ASSERT_TRUE(factory->IsPlaylistFile("list.m3u"));
  Write("list.m3u", "#EXTM3U\n");
  fFolder->SetOptions({});
  fImporter->RunOnce();
  EXPECT_EQ(State("list.m3u"), -1);
  fFolder->SetOptions({ifoEmbeddedPlaylists});
  fImporter->RunOnce();
  EXPECT_EQ(State("list.m3u"), isWaiting);
}

// A failed upload waits 60 s before the next try, unless the file changes.
struct TDBImporterRetryCase {
  const char* Name;
  bool ChangeFile;
  int ScansAfterError;  // 5 s each
  bool TriedAgain;
};

class DBImporterRetry : public DBImporterTest {};

TEST_P(DBImporterRetry, AFailedUploadIsRetriedAfterSixtySecondsOrWhenTheFileChanges) {
  const TDBImporterRetryCase cases[] = {
      {"unchanged, 55 s", false, 11, false},
      {"unchanged, 60 s", false, 12, true},
      {"changed, 5 s", true, 1, true},
  };
  fImporter->Start();
  fClock->RunUntilIdle();
  for (const TDBImporterRetryCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fFolder->GetImportSettings()->SetStorage("99");  // no such storage
    const std::string name = std::string(c.ChangeFile ? "changed" : "same") + std::to_string(c.ScansAfterError) + ".mp3";
    Write(name, "data");
    Scan(5000);
    Scan(5000);
    Scan(5000);  // ready and failed within these
    ASSERT_EQ(State(name), isError);
    ASSERT_EQ(LogWith(name + ": uploading").size(), 1u);
    if (c.ChangeFile) Write(name, "more", true);
    // Back to a storage that works, so that a new try succeeds at once when it becomes ready.
    fFolder->GetImportSettings()->SetStorage("1");
    for (int i = 0; i < c.ScansAfterError; ++i) Scan(5000);
    const bool rediscovered = LogWith(name + ": discovered").size() == 2;
    EXPECT_EQ(rediscovered, c.TriedAgain);
    if (!c.TriedAgain) {
      EXPECT_EQ(State(name), isError);
    }
    fs::remove(fWatch + "/" + name);
    Scan(5000);
    Scan(15000);
  }
}

TEST_P(DBImporterTest, AFileThatExistsInTheStorageIsSkippedUntilItChanges) {
  fFolder->GetImportSettings()->SetOverwritePolicy(opSkip);
  Write("dup.mp3", "first");
  fImporter->Start();
  fClock->RunUntilIdle();
  Scan(10000);
  ASSERT_EQ(State("dup.mp3"), isDone);
  Write("dup.mp3", "other");
  Scan(5000);
  Scan(10000);
  EXPECT_EQ(State("dup.mp3"), isSkipped);
  EXPECT_TRUE(InWatch("dup.mp3"));
  for (int i = 0; i < 20; ++i) Scan(5000);  // well past the retry time of errors
  EXPECT_EQ(State("dup.mp3"), isSkipped);
  EXPECT_EQ(LogWith("dup.mp3: uploading").size(), 2u);
  Write("dup.mp3", " and more", true);
  Scan(5000);
  EXPECT_EQ(State("dup.mp3"), isWaiting) << "a changed file counts as new";
  EXPECT_EQ(Stored("dup.mp3"), "first");
  EXPECT_EQ(ItemCount(), 1);
}

TEST_P(DBImporterTest, AFileThatCouldNotBeDeletedIsNotImportedASecondTime) {
  fImporter->FailDeletes = 1;
  Write("keep.mp3", "audio");
  Write("keep.mp3.smd", "<smd/>");
  fImporter->Start();
  fClock->RunUntilIdle();
  Scan(10000);
  ASSERT_EQ(State("keep.mp3"), isError);
  EXPECT_EQ(LogWith("keep.mp3: error: Unable to delete file, error 13").size(), 1u);
  EXPECT_EQ(ItemCount(), 1);
  EXPECT_TRUE(InWatch("keep.mp3"));

  for (int i = 0; i < 16; ++i) Scan(5000);  // the retry after 60 s, then the stability wait
  EXPECT_EQ(State("keep.mp3"), isDone);
  EXPECT_FALSE(InWatch("keep.mp3"));
  EXPECT_FALSE(InWatch("keep.mp3.smd"));
  EXPECT_EQ(ItemCount(), 1) << "the retry only deletes";
  EXPECT_EQ(LogWith("keep.mp3: uploading").size(), 1u);
  EXPECT_FALSE(fs::exists(fStorage + "keep_1.mp3")) << "no renamed second copy in the storage";
}

TEST_P(DBImporterTest, ALogFileGetsEveryLineAndAFailureToWriteIsShownInTheLog) {
  const std::string logName = fInstance.GetRootFolder() + "importer.log";
  fImporter->SetLogFilename(logName);
  Write("logged.mp3", "x");
  fImporter->Start();
  fClock->RunUntilIdle();
  Scan(10000);
  std::ifstream in(logName);
  std::string text(std::istreambuf_iterator<char>(in), {});
  for (const char* part : {"logged.mp3: discovered, 1 bytes", "logged.mp3: ready, 1 bytes", "logged.mp3: uploading",
                           "logged.mp3: done, ID: "})
    EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;

  fImporter->SetLogFilename(fInstance.GetRootFolder() + "no-such-folder/importer.log");
  Write("unlogged.mp3", "y");
  Scan(5000);
  EXPECT_EQ(LogWith("Error writing to log file " + fInstance.GetRootFolder() + "no-such-folder/importer.log").size(),
            1u);
}

TEST_P(DBImporterTest, AnItemThatFailsItsCheckIsAnErrorAndStays) {
  Write("bad.mp3", "broken bytes");
  fImporter->Start();
  fClock->RunUntilIdle();
  Scan(10000);
  ASSERT_EQ(State("bad.mp3"), isError);
  EXPECT_EQ(fImporter->GetEntries().front().ErrorMessage, "Not an audio file: " + fWatch + "/bad.mp3");
  EXPECT_TRUE(InWatch("bad.mp3"));
  EXPECT_EQ(ItemCount(), 0);
}

TEST_P(DBImporterTest, BeyondTwoHundredEntriesFinishedOnesLeaveFromTheFront) {
  fFolder->GetImportSettings()->SetStorage("99");  // every upload fails, quickly
  std::vector<std::string> names;
  for (int i = 1; i <= 205; ++i) names.push_back("f" + std::to_string(i) + ".mp3");
  for (const std::string& name : names) Write(name, "x");
  fImporter->RunOnce();
  EXPECT_EQ(fImporter->GetEntries().size(), 205u) << "waiting entries are never dropped";
  fClock->Advance(10000);
  fImporter->RunOnce();
  std::vector<TImportInfo> entries = fImporter->GetEntries();
  ASSERT_EQ(entries.size(), 200u);
  EXPECT_EQ(entries.front().Filename, fWatch + "/f6.mp3") << "the oldest went first";
  EXPECT_EQ(entries.back().Filename, fWatch + "/f205.mp3");
  for (const TImportInfo& entry : entries) EXPECT_EQ(entry.State, isError) << entry.Filename;
}

// Converting while importing, with the audio module's transcoder; the
// importer's turns run on the test's thread.
class DBImporterConvert : public DBImporterTest {
protected:
  void SetUp() override {
    DBImporterTest::SetUp();
    if (IsSkipped()) return;
    fTemp = test::UseTestTranscoderAndTempFolder(fInstance);
    TDBImportSettingsPtr settings = fFolder->GetImportSettings();
    settings->SetStorageSubfolder("in");
    settings->SetTranscodeCondition(tcOtherFormat);
  }
  void Format(const std::map<std::string, std::string>& iKeys) {
    IConfigValuesPtr values = TConfigStringList::Create();
    for (const auto& [key, value] : iKeys) values->WriteString(key, value);
    fFolder->GetImportSettings()->SetTranscodeSettings(values);
  }
  // Found, then stable for ten seconds and imported.
  void ImportWhatIsThere() {
    fImporter->RunOnce();
    fClock->Advance(TDBImporter::StableMs);
    fImporter->RunOnce();
  }

  std::string fTemp;
};

TEST_P(DBImporterConvert, AFileInAnotherFormatIsConvertedThenUploaded) {
  Format({{"AudioFormat", "MP3"}, {"Mode", "mono"}});
  test::MakeToneFile(fWatch + "/take one.wav", 1.0);
  // Dots inside a name are no extension: the copy still gets the format's own.
  test::MakeToneFile(fWatch + "/already.mp3.wav", 1.0, 1);
  test::MakeToneFile(fWatch + "/Mr. Smith.wav", 1.0);
  ImportWhatIsThere();
  for (const char* name : {"take one", "already.mp3", "Mr. Smith"}) {
    SCOPED_TRACE(name);
    const std::string source = fWatch + "/" + name + ".wav";
    EXPECT_EQ(State(std::string(name) + ".wav"), isDone);
    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(LogWith(source + ": converting").size(), 1u);
    const std::string stored = fStorage + "in/" + name + ".mp3";
    std::vector<std::string> uploading = LogWith(source + ": uploading");
    ASSERT_EQ(uploading.size(), 1u);
    EXPECT_NE(uploading[0].find("filename in/" + std::string(name) + ".mp3,"), std::string::npos) << uploading[0];
    const audio::test::ProbedFile probed = audio::test::ProbeAudioFile(stored);
    ASSERT_TRUE(probed.Ok) << stored;
    EXPECT_EQ(probed.Codec, "mp3");
    EXPECT_EQ(probed.Channels, 1);
    EXPECT_NEAR(probed.Duration, 1.0, 0.05);
  }
  EXPECT_EQ(ItemCount(), 3);
  EXPECT_FALSE(fs::exists(fStorage + "in/take one.wav"));
  EXPECT_TRUE(fs::is_empty(fTemp)) << "the converted copies went after their upload";
}

TEST_P(DBImporterConvert, AFileAlreadyInTheFormatIsUploadedAsItCame) {
  Format({{"AudioFormat", "WAV16"}});
  const std::string bytes = test::ReadFileBytes(test::MakeToneFile(fWatch + "/song.wav", 1.0));
  ImportWhatIsThere();
  EXPECT_EQ(State("song.wav"), isDone);
  EXPECT_TRUE(LogWith(": converting").empty());
  EXPECT_TRUE(Stored("in/song.wav") == bytes);
}

TEST_P(DBImporterConvert, AConversionThatFailsIsAnErrorAndTheFileStays) {
  Format({{"AudioFormat", "Custom"}, {"EncoderOptions", "false"}});
  const std::string bytes = test::ReadFileBytes(test::MakeToneFile(fWatch + "/take.wav", 1.0));
  ImportWhatIsThere();
  ASSERT_EQ(State("take.wav"), isError);
  EXPECT_EQ(fImporter->GetEntries().front().ErrorMessage.rfind("Error encoding", 0), 0u)
      << fImporter->GetEntries().front().ErrorMessage;
  EXPECT_TRUE(test::ReadFileBytes(fWatch + "/take.wav") == bytes);
  EXPECT_EQ(ItemCount(), 0);
  EXPECT_FALSE(fs::exists(fStorage + "in"));
  EXPECT_TRUE(fs::is_empty(fTemp));
}

TEST_P(DBImporterConvert, WithoutAnAudioModuleAConversionIsAnError) {
  UnregisterFileTranscoder(fInstance);
  test::MakeToneFile(fWatch + "/take.wav", 1.0);
  ImportWhatIsThere();
  ASSERT_EQ(State("take.wav"), isError);
  EXPECT_EQ(fImporter->GetEntries().front().ErrorMessage, "No audio engine is loaded: files cannot be transcoded");
  EXPECT_TRUE(InWatch("take.wav"));
}

INSTANTIATE_TEST_SUITE_P(Engines, DBImporterTest, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);
INSTANTIATE_TEST_SUITE_P(Engines, DBImporterConvert, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);
INSTANTIATE_TEST_SUITE_P(Engines, DBImporterRetry, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

// The watched folder's settings as the configuration stores them.
TEST(DBImporterFolder, DefaultsAndTheImportSettingsSubObject) {
  test::TTestInstance instance;
  auto folder = CreateInstanceObject<TDBImporterFolder>(instance);
  EXPECT_EQ(folder->GetImportTasks(), TEnumSet<TFileImportTasks>::AllValues());
  EXPECT_TRUE(folder->GetOptions().Contains(ifoEmbeddedPlaylists));
  EXPECT_TRUE(folder->GetConfig()->ReadValues("ImportSettingsStorage")->AsStrings()->GetCount() == 0 &&
              folder->GetConfig()->ReadString("ImportSettingsStorage", "(none)") == "(none)")
      << "default import settings are left out";

  folder->SetFolder("/srv/drop");
  folder->GetImportSettings()->SetStorage("3");
  folder->GetImportSettings()->SetOverwritePolicy(opSkip);
  IConfigValuesPtr config = folder->GetConfig();
  EXPECT_EQ(config->ReadString("ImportSettingsStorage", ""), "3");

  auto loaded = CreateInstanceObject<TDBImporterFolder>(instance);
  loaded->SetConfig(config);
  EXPECT_EQ(loaded->GetFolder(), "/srv/drop");
  EXPECT_EQ(loaded->GetImportSettings()->GetStorage(), "3");
  EXPECT_EQ(loaded->GetImportSettings()->GetOverwritePolicy(), opSkip);
  loaded->SetConfig(TConfigStringList::Create());
  EXPECT_EQ(loaded->GetImportSettings()->GetStorage(), "") << "no sub-object: the defaults";
}

}  // namespace
}  // namespace skarvel
