/*
 * Compares bytes read through two kinds of store with the known source: one opens a local file and
 * may copy it to memory or a temporary file, the other downloads over HTTP. The shared fixture
 * points the instance's temporary folder at a test folder, so tests can count the files a store
 * leaves or removes. Local tests run the clock until the copy has ended before they check
 * anything. Download tests wait on the store itself, and use gated addresses where the server
 * holds back part of the body until a release request.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "Classes/core/Exceptions.h"
#include "Instance/files/CachedFileData.h"
#include "Instance/services/HttpClient.h"
#include "Instance/files/Streams.h"
#include "Instance/services/SystemLog.h"
#include "InstanceFixture.h"
#include "TestServers.h"

namespace skarvel {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& iPath) {
  std::ifstream file(iPath, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Reads in steps of at most 100000 bytes and stops early when a read returns nothing, so the
// result may be shorter than iSize: asking for 5010 of 5000 bytes gives 5000. iSize must not be
// negative, so do not pass the -1 that GetSize gives for an unfinished download.
std::string ReadAll(IFileData& iData, int64_t iSize) {
  std::string result(static_cast<size_t>(iSize), '\0');
  int64_t offset = 0;
  while (offset < iSize) {
    const int n = iData.Read(offset, result.data() + offset, static_cast<int>(std::min<int64_t>(iSize - offset, 100000)));
    if (n <= 0) break;
    offset += n;
  }
  result.resize(static_cast<size_t>(offset));
  return result;
}

// An instance whose temporary files go to a folder of the test.
class CachedDataFixture : public test::InstanceFixture {
protected:
  void SetUp() override {
    test::InstanceFixture::SetUp();
    fs::create_directories(fTemp);
    // The setting must be written before the instance is created in the next step, so that the
    // instance starts with this folder.
    WriteMain("[Options]\nTempDir=" + fTemp.string() + "\n");
    fInstance = NewInstance();
  }
  void TearDown() override {
    // Releases the instance before the base fixture takes down what it set up.
    fInstance.reset();
    test::InstanceFixture::TearDown();
  }
  // Counts direct entries only, and throws if the folder is missing, so it cannot be used after a
  // test has removed fTemp.
  size_t TempFileCount() const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(fTemp), fs::directory_iterator()));
  }

  fs::path fTemp = fRoot / "temp";
  std::shared_ptr<TInstanceData> fInstance;
};

class CachedFileDataTest : public CachedDataFixture {
protected:
  void SetUp() override {
    CachedDataFixture::SetUp();
    // 3145745 bytes: the 17 extra bytes leave a partial block at the end, for 1 MiB blocks as well
    // as for the 256-byte key.
    const auto bytes = test::ServerPattern(3 * 1048576 + 17);
    fContent.assign(bytes.begin(), bytes.end());
    // The temporary stream closes at the end of the statement, so the whole content is written
    // before a store opens the file.
    std::ofstream(fSource, std::ios::binary) << fContent;
  }
  std::shared_ptr<TCachedFileData> Open(bool iCache, bool iMemory, bool iLock) {
    auto data = CreateInstanceObject<TCachedFileData>(*fInstance, fSource.string(), iCache, iMemory, iLock);
    fClock->RunUntilIdle();  // the copy thread has finished
    return data;
  }

  fs::path fSource = fRoot / "jingle.mp3";
  std::string fContent;
};

// A copy in memory leaves no temporary file, a copy on disk leaves one, and without caching reads
// stay with the source. The bytes must be the same in all three cases.
TEST_F(CachedFileDataTest, ReadsComeFromTheCopyOnceItIsComplete) {
  struct TCase {
    bool Cache, Memory;
    bool FromCopy;
    size_t TempFiles;
  };
  for (const TCase& c : {TCase{true, true, true, 0}, TCase{true, false, true, 1}, TCase{false, false, false, 0}}) {
    SCOPED_TRACE(std::to_string(c.Cache) + std::to_string(c.Memory));
    auto data = Open(c.Cache, c.Memory, false);
    EXPECT_EQ(data->ReadsFromCopy(), c.FromCopy);
    EXPECT_EQ(TempFileCount(), c.TempFiles);
    EXPECT_EQ(data->GetSize(), static_cast<int64_t>(fContent.size()));
    EXPECT_FALSE(data->IsIncomplete());
    EXPECT_EQ(ReadAll(*data, data->GetSize()), fContent);
    char buffer[8];
    // Asks for 8 bytes where 3 remain: a read across the end is cut short and is no error.
    EXPECT_EQ(data->Read(static_cast<int64_t>(fContent.size()) - 3, buffer, 8), 3);
    data.reset();
    EXPECT_EQ(TempFileCount(), 0u);  // a temporary copy goes with its store
  }
}

TEST_F(CachedFileDataTest, TheTemporaryCopyIsScrambledWithAKeyOf256Bytes) {
  auto data = Open(true, false, false);
  const std::string summary = data->GetSummary();
  const std::string prefix = "Source: " + fSource.string() + ", target: ";
  ASSERT_EQ(summary.rfind(prefix, 0), 0u) << summary;
  // The summary is the test's way to the name of the temporary file, which is why the prefix is
  // asserted before it is cut off.
  const std::string temp = summary.substr(prefix.size());
  EXPECT_EQ(fs::path(temp).parent_path(), fTemp);
  EXPECT_EQ(fs::path(temp).extension(), ".mp3");
  const std::string copy = ReadFile(temp);
  ASSERT_EQ(copy.size(), fContent.size());
  std::array<uint8_t, 256> key{};
  // XOR of copy and source gives the key byte at each of the first 256 positions. The loop below
  // then demands the same key throughout, so byte 300 is compared with key[44].
  for (size_t i = 0; i < 256; ++i) key[i] = static_cast<uint8_t>(copy[i] ^ fContent[i]);
  size_t differing = 0;
  for (size_t i = 0; i < copy.size(); ++i) {
    ASSERT_EQ(static_cast<uint8_t>(copy[i] ^ fContent[i]), key[i % 256]) << "at " << i;
    if (copy[i] != fContent[i]) ++differing;
  }
  // An unscrambled copy would pass the loop too, so more than half of the bytes must really
  // differ.
  EXPECT_GT(differing, copy.size() / 2);
  // Even with the source gone, reads return the original bytes from the copy.
  fs::remove(fSource);
  EXPECT_EQ(ReadAll(*data, data->GetSize()), fContent);
}

TEST_F(CachedFileDataTest, ALockedSourceStaysWriteProtectedUntilTheStoreGoes) {
  auto data = Open(true, true, true);
  EXPECT_TRUE(data->ReadsFromCopy());
  // The store already reads from its memory copy, yet opening the source for writing must still
  // fail while the store lives.
  EXPECT_THROW(TFileStream(fSource.string(), fomReadWrite), EFileError);
  data.reset();
  EXPECT_NO_THROW(TFileStream(fSource.string(), fomReadWrite));
}

TEST_F(CachedFileDataTest, AFailedCopyIsLoggedAndReadsStayWithTheSource) {
  // Happens after the instance was created, so only the copy meets the missing folder.
  fs::remove_all(fTemp);  // the copy cannot be created
  auto data = Open(true, false, false);
  EXPECT_FALSE(data->ReadsFromCopy());
  EXPECT_EQ(ReadAll(*data, data->GetSize()), fContent);
  auto log = std::dynamic_pointer_cast<TSystemLog>(fInstance->GetSystemLog());
  ASSERT_TRUE(log);
  // Counted after the whole file was read, so a single warning also shows that falling back to the
  // source does not log again on each read.
  int warnings = 0;
  for (const auto& entry : log->GetEntries(0))
    if (entry.LogLevel == lcWarning && entry.LogMessage.rfind("Error caching " + fSource.string() + ": ", 0) == 0)
      ++warnings;
  EXPECT_EQ(warnings, 1);
}

// A missing source throws to the creator at once, unlike a failed copy, which is only logged.
TEST_F(CachedFileDataTest, AMissingSourceRaisesAtCreation) {
  fs::remove(fSource);
  EXPECT_THROW(CreateInstanceObject<TCachedFileData>(*fInstance, fSource.string(), true, false, false), EFileError);
}

class CachedHTTPFileDataTest : public CachedDataFixture {
protected:
  void SetUp() override {
    CachedDataFixture::SetUp();
    // Port 0 stands for a server that is not running. Skipping in SetUp keeps the test body from
    // running.
    if (fServer->Port() == 0) GTEST_SKIP() << "python3 is not installed";
  }
  std::shared_ptr<TCachedHTTPFileData> Download(const std::string& iPath, int64_t iMemoryLimit = 0) {
    return CreateInstanceObject<TCachedHTTPFileData>(*fInstance, fServer->URL(iPath), iMemoryLimit);
  }
  static std::string Expected(size_t iSize) {
    const auto bytes = test::ServerPattern(iSize);
    return {bytes.begin(), bytes.end()};
  }

  test::TServerProcess* fServer = &test::SharedHttpServer();
};

// With a limit of 10000 an announced 5000 bytes stay in memory. The chunked and close modes
// announce no length, so the same 5000 bytes go to a file, as they do with a limit of 0. An empty
// body needs no file even then.
TEST_F(CachedHTTPFileDataTest, OnlyBodiesOfAnnouncedSmallLengthStayInMemory) {
  struct TCase {
    std::string Path;
    int64_t MemoryLimit;
    size_t Size;
    size_t TempFiles;
  };
  for (const TCase& c : {TCase{"/data/0", 0, 0, 0}, TCase{"/data/5000", 10000, 5000, 0},
                         TCase{"/data/5000", 0, 5000, 1}, TCase{"/data/5000?mode=chunked", 10000, 5000, 1},
                         TCase{"/data/5000?mode=close", 10000, 5000, 1}}) {
    SCOPED_TRACE(c.Path + " " + std::to_string(c.MemoryLimit));
    auto data = Download(c.Path, c.MemoryLimit);
    // Asking for 10 bytes too many makes the last read meet the end of the body, so the state and
    // size below are already final.
    EXPECT_EQ(ReadAll(*data, static_cast<int64_t>(c.Size) + 10), Expected(c.Size));  // past the end: no error
    EXPECT_EQ(data->GetState(), csReady);
    EXPECT_EQ(data->GetSize(), static_cast<int64_t>(c.Size));
    EXPECT_EQ(TempFileCount(), c.TempFiles);
    data.reset();
    EXPECT_EQ(TempFileCount(), 0u);
  }
}

TEST_F(CachedHTTPFileDataTest, ReadersWaitForBytesThatHaveNotArrivedYet) {
  constexpr int kSize = 400000;
  auto data = Download("/data/400000?gate=g1");
  std::string whole;
  // The thread uses locals by reference and must be joined before they go. Until then use EXPECT,
  // not ASSERT: an early return would destroy a joinable thread and terminate the program.
  std::thread reader([&] { whole = ReadAll(*data, kSize); });
  data->WaitForPosition(kSize / 2);  // the first half is there
  EXPECT_TRUE(data->IsIncomplete());
  EXPECT_EQ(data->GetSize(), -1);
  EXPECT_GE(data->GetDownloadPosition(), kSize / 2);
  EXPECT_LT(data->GetDownloadPosition(), kSize);
  std::string head(100, '\0');
  EXPECT_EQ(data->Read(kSize / 2 - 100, head.data(), 100), 100);
  // Relies on the pattern for 200000 bytes being the start of the longer body; its last 100 bytes
  // are compared.
  EXPECT_EQ(head, Expected(kSize / 2).substr(kSize / 2 - 100));
  TIdHTTPEx::GetSync(*fInstance, fServer->URL("/release/g1"));
  reader.join();
  EXPECT_EQ(whole, Expected(kSize));
  // The reader may have its bytes before the body's end is known (the server
  // closes after the last byte): wait past the end.
  data->WaitForPosition(kSize + 1);
  EXPECT_FALSE(data->IsIncomplete());
  EXPECT_EQ(data->GetSize(), kSize);
}

// An opening waits for the whole download through the store's own signal.
TEST_F(CachedHTTPFileDataTest, WaitingForTheWholeDownloadEndsWithItsEnd) {
  constexpr int kSize = 400000;
  auto data = Download("/data/400000?gate=g3");
  data->WaitForPosition(1000);
  EXPECT_FALSE(data->WaitUntilComplete(0)) << "the server holds back the rest";
  // Waited for while the rest is still held back, on a thread of its own, so
  // that a store that never signals fails the test instead of hanging it.
  auto waited = std::make_shared<std::promise<bool>>();
  std::future<bool> complete = waited->get_future();
  // Detached, so it owns shared copies of the store and the promise: both stay valid even if the
  // test gives up waiting.
  std::thread([data, waited] { waited->set_value(data->WaitUntilComplete(INFINITE_WAIT)); }).detach();
  TIdHTTPEx::GetSync(*fInstance, fServer->URL("/release/g3"));
  // ASSERT is needed here, as get() below would block without limit if the result never came.
  ASSERT_EQ(complete.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "never told complete";
  EXPECT_TRUE(complete.get());
  EXPECT_FALSE(data->IsIncomplete());
  EXPECT_EQ(data->GetSize(), kSize);
  EXPECT_TRUE(data->WaitUntilComplete(0)) << "complete stays complete";

  // A failed download will bring nothing more either.
  auto refused = Download("/status/403");
  // Complete means that no more bytes will come, not that the download succeeded: the wait returns
  // true while the state is csError.
  EXPECT_TRUE(refused->WaitUntilComplete(INFINITE_WAIT));
  EXPECT_EQ(refused->GetState(), csError);
}

// Reads twice because the first exception must not use up the error. GetSize throws as well, where
// an unfinished download would give -1.
TEST_F(CachedHTTPFileDataTest, ARefusedDownloadRaisesItsMessageOnEveryRead) {
  auto data = Download("/status/403");
  char buffer[4];
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      data->Read(0, buffer, 4);
      FAIL() << "no exception";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("403"), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(data->GetSize(), Exception);
  EXPECT_EQ(data->GetState(), csError);
  EXPECT_FALSE(data->IsIncomplete());
}

TEST_F(CachedHTTPFileDataTest, DestructionEndsADownloadThatWaitsForTheServer) {
  auto data = Download("/data/400000?gate=g2");
  // Makes sure the download is under way, so that the destructor meets a running transfer.
  data->WaitForPosition(1000);
  EXPECT_NE(data->GetSummary().find("/data/400000?gate=g2"), std::string::npos);
  data.reset();  // returns although the server holds back the rest
  EXPECT_EQ(TempFileCount(), 0u);
  // The gate is opened only after the checks, so the return of reset() cannot be owed to the
  // release.
  TIdHTTPEx::GetSync(*fInstance, fServer->URL("/release/g2"));
}

}  // namespace
}  // namespace skarvel
