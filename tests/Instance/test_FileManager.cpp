#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ctime>
#include <fstream>

#include "Classes/core/Exceptions.h"
#include "Classes/core/SkarvelTypes.h"
#include "Instance/files/CachedFileData.h"
#include "Classes/lists/DatabaseList.h"
#include "Instance/files/FileManager.h"
#include "InstanceFixture.h"
#include "TestServers.h"
#include "support/DatabaseDoubles.h"

namespace skarvel {
namespace {

namespace fs = std::filesystem;

class FileManagerTest : public test::InstanceFixture {
protected:
  void SetUp() override {
    test::InstanceFixture::SetUp();
    fs::create_directories(fTemp);
    fs::create_directories(fMusic);
  }
  void TearDown() override {
    fManager.reset();
    fInstance.reset();
    test::InstanceFixture::TearDown();
  }
  // The instance with these [FileManagement] lines.
  void Start(const std::string& iSettings = "") {
    WriteMain("[Options]\nTempDir=" + fTemp.string() + "\n[FileManagement]\n" + iSettings);
    fInstance = NewInstance();
    fManager = CreateInstanceObject<TFileManager>(*fInstance);
  }
  std::string MakeFile(const std::string& iName, size_t iSize, char iFill = 'a') {
    const fs::path path = fMusic / iName;
    std::ofstream(path, std::ios::binary) << std::string(iSize, iFill);
    return path.string();
  }
  std::shared_ptr<TFileManagerFileData> Open(const std::string& iFilename, bool iMonitor = false) {
    auto data = std::dynamic_pointer_cast<TFileManagerFileData>(fManager->CreateFileDataForFile(iFilename, apOnAir, iMonitor));
    fClock->RunUntilIdle();  // copies have finished
    return data;
  }
  static bool ReadsFromCopy(const std::shared_ptr<TFileManagerFileData>& iData) {
    return std::dynamic_pointer_cast<TCachedFileData>(iData->GetChildFileData())->ReadsFromCopy();
  }
  size_t TempFileCount() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(fTemp), fs::directory_iterator()));
  }
  std::string ErrorOf(const std::string& iFilename) {
    try {
      Open(iFilename);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no error";
  }

  fs::path fTemp = fRoot / "temp";
  fs::path fMusic = fRoot / "music";
  std::shared_ptr<TInstanceData> fInstance;
  std::shared_ptr<TFileManager> fManager;
};

TEST_F(FileManagerTest, SettingsComeFromTheFileManagementSection) {
  Start();
  EXPECT_TRUE(fManager->GetEnabled());
  EXPECT_EQ(fManager->GetOptions(), TFileManagementOptions{fmoCacheNetworkFiles});
  EXPECT_EQ(fManager->GetMemoryFileLimit(), 0);
  EXPECT_TRUE(fManager->GetPathReplacements().empty());
  fManager.reset();

  Start("Enabled=off\nCacheNetworkFiles=off\nCacheAllFiles=on\nLockFiles=on\nMemoryFileLimit=10000\n"
        "ReplacePathFrom0=C:\\Music\\\nReplacePathTo0=/srv/music/\nReplacePathFrom1=/srv/\nReplacePathTo1=/mnt/\n"
        "ReplacePathFrom3=/x/\nReplacePathTo3=/y/\n");
  EXPECT_FALSE(fManager->GetEnabled());
  EXPECT_EQ(fManager->GetOptions(), (TFileManagementOptions{fmoCacheAllFiles, fmoLockFiles}));
  EXPECT_EQ(fManager->GetMemoryFileLimit(), 10000);
  // Reading stops at the first missing number.
  EXPECT_EQ(fManager->GetPathReplacements(),
            (TPathReplacementArray{{"C:\\Music\\", "/srv/music/"}, {"/srv/", "/mnt/"}}));
}

TEST_F(FileManagerTest, RequestsForOneFileVersionShareOneStore) {
  Start();
  const std::string file = MakeFile("a.mp3", 1000);
  auto first = Open(file), second = Open(file);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->GetChildFileData(), second->GetChildFileData());
  EXPECT_EQ(FileManagerRefCount(first->GetCacheID()), 2);
  EXPECT_EQ(first->GetCacheID().rfind(file + "_1000_", 0), 0u) << first->GetCacheID();

  // A changed file is a new version with an entry of its own; the old reader keeps its store.
  MakeFile("a.mp3", 1500, 'b');
  auto third = Open(file);
  EXPECT_NE(third->GetChildFileData(), first->GetChildFileData());
  EXPECT_EQ(third->GetSize(), 1500);
  EXPECT_EQ(FileManagerRefCount(third->GetCacheID()), 1);

  const std::string id = first->GetCacheID();
  first.reset();
  EXPECT_EQ(FileManagerRefCount(id), 1);
  second.reset();
  EXPECT_EQ(FileManagerRefCount(id), 0);
  EXPECT_THROW(fManager->ReleaseFileData(id), Exception);
}

TEST_F(FileManagerTest, ARewriteOfOneSizeWithinOneSecondIsANewVersion) {
  Start();
  const std::string file = MakeFile("b.mp3", 1000);
  const auto second = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1752292800)));
  fs::last_write_time(file, second + std::chrono::milliseconds(100));
  auto first = Open(file);
  MakeFile("b.mp3", 1000, 'b');
  fs::last_write_time(file, second + std::chrono::milliseconds(900));
  auto rewritten = Open(file);
  EXPECT_NE(rewritten->GetCacheID(), first->GetCacheID());
  EXPECT_NE(rewritten->GetChildFileData(), first->GetChildFileData());
  EXPECT_EQ(FileManagerRefCount(first->GetCacheID()), 1);
}

TEST_F(FileManagerTest, TheMemoryLimitDecidesWhatIsCopiedIntoMemory) {
  struct TCase {
    int Limit;
    size_t Size;
    bool Copied;
  };
  for (const TCase& c : {TCase{10000, 10240000, true}, TCase{10000, 10240001, false}, TCase{0, 100, false}}) {
    SCOPED_TRACE(std::to_string(c.Limit) + " KiB, " + std::to_string(c.Size) + " bytes");
    Start("MemoryFileLimit=" + std::to_string(c.Limit) + "\n");
    auto data = Open(MakeFile("big.mp3", c.Size));
    EXPECT_EQ(ReadsFromCopy(data), c.Copied);
    EXPECT_EQ(TempFileCount(), 0u);
    EXPECT_EQ(data->GetSize(), static_cast<int64_t>(c.Size));
    EXPECT_EQ(data->GetSummary(), "Source: " + (fMusic / "big.mp3").string() + ", target: RAM (cached)");
  }
}

TEST_F(FileManagerTest, ReplacedPathsOnAShareAreCopiedToATemporaryFile) {
  // "//" opens like "/" here but names a share, as "\\server\share" does.
  const std::string share = "/" + fMusic.string() + "/";
  Start("ReplacePathFrom0=C:\\Music\\\nReplacePathTo0=D:\\Audio\\\nReplacePathFrom1=D:\\Audio\\\nReplacePathTo1=" +
        share + "\n");
  fs::create_directories(fMusic / "sub");
  MakeFile("sub/a.mp3", 3000);
  auto data = Open("C:\\Music\\sub\\a.mp3");
  EXPECT_EQ(data->GetCacheID().rfind(share + "sub\\a.mp3_3000_", 0), 0u) << data->GetCacheID();
  EXPECT_TRUE(ReadsFromCopy(data));
  EXPECT_EQ(TempFileCount(), 1u);
  char bytes[4] = {};
  EXPECT_EQ(data->Read(2998, bytes, 4), 2);
  EXPECT_EQ(std::string(bytes, 2), "aa");
  data.reset();
  EXPECT_EQ(TempFileCount(), 0u);

  // Without the option a share is read directly.
  fManager->SetOptions({});
  data = Open("C:\\Music\\sub\\a.mp3");
  EXPECT_FALSE(ReadsFromCopy(data));
}

TEST_F(FileManagerTest, ReferencesThatCannotBeOpenedRaise) {
  Start();
  struct TCase {
    std::string Reference;
    std::string Error;
  };
  for (const TCase& c : {TCase{"RAM:jingle", "Cannot access RAM data from here."}, TCase{"", "No filename given"},
                         TCase{"dbserver://storage/1.mp3", "Cannot resolve URL: dbserver://storage/1.mp3"}}) {
    SCOPED_TRACE(c.Reference);
    EXPECT_EQ(ErrorOf(c.Reference), c.Error);
  }
  EXPECT_THROW(Open((fMusic / "missing.mp3").string()), EFileError);
  // An FTP address without a port goes to port 21, where nobody listens here.
  EXPECT_NE(ErrorOf("ftp://127.0.0.1/a.mp3").find("port 21"), std::string::npos) << ErrorOf("ftp://127.0.0.1/a.mp3");
  EXPECT_EQ(FileManagerCacheReport(), "File Manager Cache: \r\n\r\n");  // nothing was registered
}

TEST_F(FileManagerTest, DatabaseServerReferencesAreResolvedByTheFirstClientThatKnowsThem) {
  Start();
  const std::string file = MakeFile("spot.mp3", 700);
  auto databases = std::dynamic_pointer_cast<TDatabaseList>(fInstance->GetDatabases());
  ASSERT_TRUE(databases);
  std::vector<std::shared_ptr<test::TClientDatabase>> clients;
  for (const char* prefix : {"dbserver://other/", "dbserver://ads/", "dbserver://ads/"}) {
    auto client = CreateInstanceObject<test::TClientDatabase>(*fInstance);
    client->UniqueID = prefix;
    client->Folder = fMusic.string() + "/";
    databases->Add(client);
    clients.push_back(client);
  }
  auto data = std::dynamic_pointer_cast<TFileManagerFileData>(
      fManager->CreateFileDataForFile("dbserver://ads/spot.mp3", apPFL, false));
  EXPECT_EQ(data->GetCacheID().rfind(file + "_700_", 0), 0u) << data->GetCacheID();
  ASSERT_EQ(clients[1]->Requests.size(), 1u);
  EXPECT_EQ(clients[1]->Requests[0].Purpose, apPFL);
  EXPECT_TRUE(clients[1]->Requests[0].Absolute);
  EXPECT_EQ(clients[0]->Requests.size(), 1u);
  EXPECT_TRUE(clients[2]->Requests.empty());  // the first answer counts
  EXPECT_EQ(ErrorOf("dbserver://news/1.mp3"), "Cannot resolve URL: dbserver://news/1.mp3");
}

TEST_F(FileManagerTest, WebAddressesAreDownloadedWhateverTheLetterCaseOfTheScheme) {
  auto& server = test::SharedHttpServer();
  if (server.Port() == 0) GTEST_SKIP() << "python3 is not installed";
  Start();
  const std::string url = "HTTP://127.0.0.1:" + std::to_string(server.Port()) + "/data/3000";
  auto data = Open(url, true);
  EXPECT_FALSE(data->IsMonitoring());  // only local files are watched
  data->WaitForPosition(3000);
  std::string bytes(3000, '\0');
  EXPECT_EQ(data->Read(0, bytes.data(), 3000), 3000);
  const auto expected = test::ServerPattern(3000);
  EXPECT_EQ(bytes, std::string(expected.begin(), expected.end()));
  EXPECT_EQ(data->GetCacheID(), url + "_0_");
  EXPECT_EQ(data->GetSummary(), "CachedHTTPFileData for " + url + " (cached)");
}

TEST_F(FileManagerTest, FTPAddressesAreFetchedIntoATemporaryFileFirst) {
  const std::string python = test::FindPython("pyftpdlib");
  fs::create_directories(fRoot / "served");
  std::ofstream(fRoot / "served" / "news.mp3", std::ios::binary) << std::string(5000, 'n');
  test::TServerProcess server(python, {test::ServerScript("ftp_server.py"), (fRoot / "served").string()});
  if (server.Port() == 0) GTEST_SKIP() << "python3-pyftpdlib is not installed";
  Start();
  auto data = Open("ftp://skarvel:secret@127.0.0.1:" + std::to_string(server.Port()) + "/news.mp3");
  EXPECT_EQ(data->GetSize(), 5000);
  EXPECT_FALSE(data->IsIncomplete());
  EXPECT_EQ(TempFileCount(), 1u);
  data.reset();
  EXPECT_EQ(TempFileCount(), 0u);
}

TEST_F(FileManagerTest, TheCacheReportListsEveryEntry) {
  Start("MemoryFileLimit=100\n");
  const std::string file = MakeFile("report.mp3", 10);
  std::tm local{};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 4;
  local.tm_hour = 5;
  local.tm_min = 6;
  local.tm_sec = 7;
  local.tm_isdst = -1;
  fs::last_write_time(file, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(std::mktime(&local))));
  auto data = Open(file);
  EXPECT_EQ(FileManagerCacheReport(), "File Manager Cache: \r\n\r\nCreated 2026-12-12T12:00:00 for Source: " + file +
                                          ", target: RAM, size 10, date 2026-03-04T05:06:07\r\n");
  // The key carries the modification time exactly: the day number in its shortest exact text.
  const std::string prefix = file + "_10_";
  ASSERT_EQ(data->GetCacheID().rfind(prefix, 0), 0u) << data->GetCacheID();
  TDateTime written = 0;
  ASSERT_TRUE(TryEncodeDateTime({2026, 3, 4, 5, 6, 7, 0}, written));
  EXPECT_DOUBLE_EQ(std::stod(data->GetCacheID().substr(prefix.size())), written);
}

class FileWatchTest : public FileManagerTest {
protected:
  void SetUp() override {
    FileManagerTest::SetUp();
    Start();
    fFile = MakeFile("watched.mp3", 100);
    SetTime(-3600);
    fData = Open(fFile, true);
    ASSERT_TRUE(fData->IsMonitoring());
    fRecorder = std::make_unique<test::TMessageRecorder>(*fInstance, fData);
  }
  void TearDown() override {
    fRecorder.reset();
    fData.reset();
    FileManagerTest::TearDown();
  }
  void SetTime(int iSecondsFromNow) {
    fs::last_write_time(fFile, fs::file_time_type::clock::now() + std::chrono::seconds(iSecondsFromNow));
  }
  void Poll() {
    fClock->Advance(TFileManagerFileData::MONITOR_INTERVAL);
    fClock->RunUntilIdle();
  }
  size_t Reports() { return fRecorder->Of(MSG_FILEDATA_FILECHANGE).size(); }

  std::string fFile;
  std::shared_ptr<TFileManagerFileData> fData;
  std::unique_ptr<test::TMessageRecorder> fRecorder;
};

TEST_F(FileWatchTest, ARewrittenFileIsReportedOnceItHoldsStillForOnePoll) {
  Poll();
  EXPECT_EQ(Reports(), 0u);  // unchanged
  MakeFile("watched.mp3", 250, 'z');
  SetTime(-60);
  Poll();
  EXPECT_EQ(Reports(), 0u);  // first sight of the change
  Poll();
  const auto reports = fRecorder->Of(MSG_FILEDATA_FILECHANGE);
  ASSERT_EQ(reports.size(), 1u);
  ASSERT_EQ(reports[0].Data.size(), 3u);
  EXPECT_EQ(std::get<std::string>(reports[0].Data[0]), fFile);
  EXPECT_EQ(std::get<int64_t>(reports[0].Data[1]), 250);
  EXPECT_GT(std::get<double>(reports[0].Data[2]), 0);
  Poll();
  Poll();
  EXPECT_EQ(Reports(), 1u);  // watching has stopped
  // The reader keeps its copy of the old version.
  char byte = 0;
  EXPECT_EQ(fData->Read(0, &byte, 1), 1);
  EXPECT_EQ(byte, 'a');
}

TEST_F(FileWatchTest, ARewriteOfOneSizeWithinTheSameSecondIsReported) {
  // Another moment of the same whole second as the watched version.
  const auto watched = fs::last_write_time(fFile);
  const auto whole = std::chrono::floor<std::chrono::seconds>(watched);
  const auto other = whole + (watched - whole < std::chrono::milliseconds(500) ? std::chrono::milliseconds(750)
                                                                              : std::chrono::milliseconds(250));
  MakeFile("watched.mp3", 100, 'z');
  fs::last_write_time(fFile, other);
  Poll();
  Poll();
  const auto reports = fRecorder->Of(MSG_FILEDATA_FILECHANGE);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(std::get<int64_t>(reports[0].Data[1]), 100);
}

TEST_F(FileWatchTest, ADeletedFileIsReportedAtTheFirstPollThatMissesIt) {
  fs::remove(fFile);
  Poll();
  const auto reports = fRecorder->Of(MSG_FILEDATA_FILECHANGE);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(std::get<int64_t>(reports[0].Data[1]), 0);
  EXPECT_EQ(std::get<double>(reports[0].Data[2]), 0.0);
}

}  // namespace
}  // namespace skarvel
