// Downloads against the loopback HTTP and FTP servers, e-mails against the
// loopback SMTP server.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Classes/core/Clock.h"
#include "Mail/MailTestServer.h"
#include "support/MemoryConfiguration.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/TestInstance.h"
#include "Instance/services/HttpClient.h"
#include "Instance/actions/NetworkActions.h"
#include "TestServers.h"

namespace skarvel::test {
namespace {

namespace fs = std::filesystem;

class TNetConfiguredInstance : public TTestInstance {
public:
  // Kept by its concrete type, so tests can write settings that the actions then read through
  // IConfiguration.
  std::shared_ptr<TMemoryConfiguration> Config = Provide<IConfiguration>(std::make_shared<TMemoryConfiguration>());
};

// A file that cannot be opened reads as an empty string, so comparing with expected content fails
// instead of throwing.
std::string NetReadFile(const fs::path& iPath) {
  std::ifstream file(iPath, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string NetPattern(size_t iSize) {
  const auto bytes = ServerPattern(iSize);
  return std::string(bytes.begin(), bytes.end());
}

class DownloadActionTest : public ::testing::Test {
protected:
  DownloadActionTest() { fs::create_directories(fDir); }
  ~DownloadActionTest() override { fs::remove_all(fDir); }
  void SetUp() override {
    // Port 0 means that no server is running. Skipping in SetUp keeps the test body from being run
    // at all.
    if (fServer->Port() == 0) GTEST_SKIP() << "python3 is not installed";
  }
  // Points the action at fTarget; a test that needs another local name sets it afterwards.
  std::shared_ptr<TDownloadFileAction> Action(const std::string& iURL, TDownloadType iType = dtDirect) {
    auto action = CreateInstanceObject<TDownloadFileAction>(fInstance);
    action->SetURL(iURL);
    action->SetDownloadType(iType);
    action->SetLocalFilename(fTarget.string());
    return action;
  }
  // Turns the outcome into text. A test can compare the exact message, or check for anything but
  // "no failure" when the wording does not matter.
  std::string Failure(const std::shared_ptr<TDownloadFileAction>& iAction) {
    try {
      iAction->Execute(0, 0);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }

  TServerProcess* fServer = &SharedHttpServer();
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  TNetConfiguredInstance fInstance;
  // The process ID and the test name keep tests that run at the same time out of each other's
  // folders. fTarget is built from fDir and has to stay below it.
  fs::path fDir = fs::temp_directory_path() / ("skarvel-download-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path fTarget = fDir / "news.mp3";
};

TEST_F(DownloadActionTest, DirectDownloadsReplaceTheLocalFile) {
  // The temporary stream closes at the end of the statement, so the old content is on disk before
  // the download starts.
  std::ofstream(fTarget) << "yesterday's news";
  for (const char* mode : {"length", "chunked", "close"}) {
    auto action = Action(fServer->URL("/data/300000?mode=") + mode);
    EXPECT_EQ(action->GetCaption(), "Download file: " + action->GetURL());
    action->Execute(0, 0);
    EXPECT_EQ(NetReadFile(fTarget), NetPattern(300000)) << mode;
  }
  // The protocol is compared in lower case.
  std::string upper = fServer->URL("/data/10");
  // Replaces just the four letters of "http"; the rest of the URL stays as it was.
  upper.replace(0, 4, "HTTP");
  Action(upper)->Execute(0, 0);
  // Ten bytes after a file of 300000 also show that nothing of the longer content is left behind.
  EXPECT_EQ(NetReadFile(fTarget), NetPattern(10));
  // Only the local file remains: the temporary copy is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(fDir), fs::directory_iterator()), 1);
}

TEST_F(DownloadActionTest, FeedsGiveTheirFirstItemsEnclosure) {
  Action(fServer->URL("/rss?url=") + fServer->URL("/data/1000"), dtAtom)->Execute(0, 0);
  EXPECT_EQ(NetReadFile(fTarget), NetPattern(1000));
  const auto log = fInstance.Log().Entries();
  bool named = false;
  for (const auto& entry : log) named |= entry.Message == "Current item is: " + fServer->URL("/data/1000");
  EXPECT_TRUE(named);
}

TEST_F(DownloadActionTest, FailedDownloadsLeaveTheLocalFileAsItWas) {
  std::ofstream(fTarget) << "keep";
  // A feed that can be read but has no items has a message of its own; for the two cases below any
  // failure will do.
  EXPECT_EQ(Failure(Action(fServer->URL("/rss"), dtAtom)), "No items found");
  EXPECT_NE(Failure(Action(fServer->URL("/status/404"))), "no failure");
  EXPECT_NE(Failure(Action(fServer->URL("/echo"), dtAtom)), "no failure");  // no XML at all
  EXPECT_EQ(NetReadFile(fTarget), "keep");
  // A single entry in the folder means that the failed attempts left no partial file beside the
  // target.
  EXPECT_EQ(std::distance(fs::directory_iterator(fDir), fs::directory_iterator()), 1);
}

TEST_F(DownloadActionTest, SettingsThatCannotWorkAreRefused) {
  struct TCase {
    std::string URL;
    TDownloadType Type;
    std::string Local;
    std::string Message;
  } cases[] = {
      {"sftp://host/file", dtDirect, "x", "Protocol not supported: sftp"},
      {"ftp://host/file", dtAtom, "x", "Unsupported format and protocol"},
      {"http://host/file", dtDirect, "", "No local filename was specified."},
  };
  for (const auto& c : cases) {
    auto action = Action(c.URL, c.Type);
    // Overrides the name set by Action, which the last case needs to be empty.
    action->SetLocalFilename(c.Local);
    EXPECT_EQ(Failure(action), c.Message) << c.URL;
  }
}

TEST_F(DownloadActionTest, FTPDownloadsUseTheActionsCredentials) {
  fs::create_directories(fDir / "served" / "shows");
  std::ofstream(fDir / "served" / "shows" / "morning show.mp3") << "ftp bytes";
  // A server of its own instead of the shared one, since it has to serve this test's folder. The
  // file name contains a space and is requested as %20, so the path must be decoded on the way.
  TServerProcess server(FindPython("pyftpdlib"), {ServerScript("ftp_server.py"), (fDir / "served").string()});
  if (server.Port() == 0) GTEST_SKIP() << "python3-pyftpdlib is not installed";
  auto action = Action("ftp://127.0.0.1:" + std::to_string(server.Port()) + "/shows/morning%20show.mp3");
  action->SetUser("skarvel");
  action->SetPassword("secret");
  action->Execute(0, 0);
  EXPECT_EQ(NetReadFile(fTarget), "ftp bytes");
  // The password is never written in the clear, nor logged.
  const std::string stored = action->GetXML(false);
  EXPECT_EQ(stored.find("secret"), std::string::npos) << stored;
  EXPECT_NE(stored.find("base64:"), std::string::npos) << stored;
  for (const auto& entry : fInstance.Log().Entries()) EXPECT_EQ(entry.Message.find("secret"), std::string::npos);
}

// "%D" stands for the day of the month the action expands for.
void InstallDayExpansion() {
  // Installed for the whole process, so a test that uses it sets the function back to nullptr
  // afterwards. Only the first "%D" is replaced, without a leading zero: on the 5th, "news-%D.mp3"
  // becomes "news-5.mp3".
  SetActionExpandFunc([](IInstanceData&, TDateTime iTime, const std::string& iText) {
    std::string result = iText;
    const auto at = result.find("%D");
    if (at != std::string::npos) result.replace(at, 2, std::to_string(DecodeDateTime(iTime).Day));
    return result;
  });
}

TEST_F(DownloadActionTest, LocalNamesAreExpandedForTheActionsDay) {
  InstallDayExpansion();
  auto action = Action(fServer->URL("/data/5"));
  action->SetLocalFilename((fDir / "news-%D.mp3").string());
  action->SetOptions({aoUseVariables});
  action->Execute(0, 0);
  // The offset is in seconds, while adding 1 to a TDateTime below moves it by a day; 86400 seconds
  // are that same day. The second run of the same action must expand the name again and write
  // another file.
  action->SetTimeOffset(86400);
  action->Execute(0, 0);
  SetActionExpandFunc(nullptr);
  // Tomorrow is decoded from the shifted time instead of adding 1 to the day number, which would
  // give 32 after the 31st.
  const int today = DecodeDateTime(fClock->Now()).Day, tomorrow = DecodeDateTime(fClock->Now() + 1).Day;
  EXPECT_EQ(NetReadFile(fDir / ("news-" + std::to_string(today) + ".mp3")), NetPattern(5));
  EXPECT_EQ(NetReadFile(fDir / ("news-" + std::to_string(tomorrow) + ".mp3")), NetPattern(5));
}

TEST_F(DownloadActionTest, MovingIntoPlaceNeverLeavesAHalfFile) {
  const fs::path source = fDir / "source";
  std::ofstream(source) << "new";
  std::ofstream(fTarget) << "old";
  // The target folder does not exist, so the move fails, and the source must still be there for
  // another try.
  EXPECT_THROW(MoveFileIntoPlace(source.string(), (fDir / "missing" / "x").string()), EFileError);
  EXPECT_TRUE(fs::exists(source));
  // The target already exists with other content: moving replaces it and leaves no source behind.
  MoveFileIntoPlace(source.string(), fTarget.string());
  EXPECT_EQ(NetReadFile(fTarget), "new");
  EXPECT_FALSE(fs::exists(source));
}

// ---------------------------------------------------------------- SendEmail

TEST(SendEmailActionTest, SendsWithTheSMTPSettingsAndTheDefaultRecipient) {
  auto clock = std::make_shared<TVirtualClock>();
  TClockScope scope(clock);
  TNetConfiguredInstance instance;
  mailtest::TTestSMTPServer server(mailtest::TServerConfig{});
  instance.Config->WriteString("Skarvel", "SMTP", "Host", "127.0.0.1");
  // The port is known only once the server has been constructed, so the settings are written after
  // it.
  instance.Config->WriteInteger("Skarvel", "SMTP", "Port", server.Port());
  instance.Config->WriteString("Skarvel", "SMTP", "SenderAddress", "studio@skarvel.example");
  instance.Config->WriteString("Skarvel", "SMTP", "DefaultRecipient", "ops@example.org");
  auto action = CreateInstanceObject<TSendEmailAction>(instance);
  EXPECT_EQ(action->GetCaption(), "Send e-mail");
  // Mails speak of the moment they are sent: the action's offset is not applied.
  InstallDayExpansion();
  action->SetOptions({aoUseVariables});
  // Set on purpose to an offset that would show: if it were applied, the subject would carry
  // tomorrow's day.
  action->SetTimeOffset(86400);
  action->SetSubject("Transmitter %D");
  action->SetBody("Line 1\nLine 2");
  action->Execute(0, 0);
  // The first mail had no recipient and went to the default one. An address set on the action
  // replaces the default and is not added to it.
  action->SetRecipient("chief@example.org");
  action->Execute(0, 0);
  SetActionExpandFunc(nullptr);
  const auto sessions = server.Sessions();
  ASSERT_EQ(sessions.size(), 2u);
  EXPECT_EQ(sessions[0].Recipients, std::vector<std::string>{"ops@example.org"});
  EXPECT_EQ(sessions[1].Recipients, std::vector<std::string>{"chief@example.org"});
  const auto message = mailtest::ParseMessage(sessions[0].Data);
  EXPECT_EQ(message.Header("Subject"), "Transmitter " + std::to_string(DecodeDateTime(clock->Now()).Day));
  // Looks for the second line, so a body cut off at the line break would fail.
  EXPECT_NE(message.Body.find("Line 2"), std::string::npos);
}

}  // namespace
}  // namespace skarvel::test
