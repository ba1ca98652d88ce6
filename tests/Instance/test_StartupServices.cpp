// Freeze detection and the update check.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Classes/core/BugReport.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/TlsSettings.h"
#include "Classes/messages/MessageQueue.h"
#include "Instance/core/FreezeWatchdog.h"
#include "Instance/core/Startup.h"
#include "Instance/core/UpdateChecker.h"
#include "Instance/services/AudioRouting.h"
#include "Instance/services/SystemLog.h"
#include "Mail/MailTestServer.h"
#include "InstanceFixture.h"
#include "TestServers.h"
#include "OneResponseServer.h"

using namespace skarvel;
using namespace skarvel::test;
namespace fs = std::filesystem;

namespace {

// Needs the instance's log to be a TSystemLog, as the cast is used directly. The tests let the
// clock run until idle before calling this, so that pending work is done when the entries are
// read.
std::vector<std::string> LogMessages(TInstanceData& iInstance) {
  std::vector<std::string> result;
  for (const auto& e : std::dynamic_pointer_cast<TSystemLog>(iInstance.GetSystemLog())->GetEntries(0))
    result.push_back(e.LogMessage);
  return result;
}

// Counts lines, not occurrences: a line that holds the part twice still adds one.
int CountContaining(const std::vector<std::string>& iLines, const std::string& iPart) {
  int n = 0;
  for (const auto& line : iLines) n += line.find(iPart) != std::string::npos;
  return n;
}

class FreezeWatchdogTest : public InstanceFixture {
protected:
  // An empty module list, so the instances made in these tests start without modules.
  TModuleClassListScope fModules{{}};
  void TearDown() override {
    // The freeze time-out and the bug report settings outlive an instance, so they are set back
    // here; otherwise a test's short time-out would carry over into the tests that follow.
    SetFreezeTimeout(60);
    SetBugReportSettings({});
    InstanceFixture::TearDown();
  }
};

}  // namespace

TEST_F(FreezeWatchdogTest, ABlockedMessageThreadIsReportedOncePerFreeze) {
  SetFreezeTimeout(5);
  auto instance = NewInstance();
  const std::string report = (fRoot / "bugreport.txt").string();
  auto watchdog = std::make_unique<TFreezeWatchdog>(*instance, report);
  // A handler that holds the shared "Default" dispatch thread until released.
  TEvent release;
  auto blocker = CreateMessageQueue(mqtDefault, *instance, "Blocker", false);
  blocker->SetOnMessage([&](const TMessageRec&) { release.WaitFor(INFINITE_WAIT); });

  // Ten seconds is twice the time-out, so passing time alone must not count as a freeze; only a
  // ping left unanswered may.
  for (int i = 0; i < 10; ++i) fClock->Advance(1000);  // answered pings: no report
  EXPECT_EQ(watchdog->ReportCount(), 0);

  instance->GetMessageDispatcher().PostMessage(blocker->Handle(), 0, MSG_NONE);
  // The handler now blocks the dispatch thread. Four seconds stay under the time-out of five.
  for (int i = 0; i < 4; ++i) fClock->Advance(1000);
  EXPECT_EQ(watchdog->ReportCount(), 0);  // not yet the timeout
  // This brings the freeze to 14 seconds, long enough for a second time-out to pass, yet the count
  // must stay at one because it is still the same freeze.
  for (int i = 0; i < 10; ++i) fClock->Advance(1000);
  EXPECT_EQ(watchdog->ReportCount(), 1);
  ASSERT_TRUE(fs::exists(report));
  std::stringstream text;
  text << std::ifstream(report).rdbuf();
  EXPECT_NE(text.str().find("Freeze detected"), std::string::npos);
  fClock->RunUntilIdle();
  EXPECT_EQ(CountContaining(LogMessages(*instance), "Freeze detected"), 1);

  // Letting the handler return frees the thread to answer pings again, which ends the freeze. The
  // count must not change on recovery.
  release.SetEvent();
  for (int i = 0; i < 10; ++i) fClock->Advance(1000);
  EXPECT_EQ(watchdog->ReportCount(), 1);

  // The next freeze is reported again.
  instance->GetMessageDispatcher().PostMessage(blocker->Handle(), 0, MSG_NONE);
  // The handler blocks again only because the first wait used up the signal. If the event were
  // still set, it would return at once and no second freeze would occur.
  for (int i = 0; i < 10; ++i) fClock->Advance(1000);
  EXPECT_EQ(watchdog->ReportCount(), 2);
  // The handler waits without limit and refers to the local event, so it is released and the clock
  // run idle before the watchdog and the queue are destroyed.
  release.SetEvent();
  fClock->RunUntilIdle();
  watchdog.reset();
  blocker.reset();
}

namespace {

// Holds the thread until released; notes the return address into its caller,
// which the thread's call stack shows while it waits here.
[[gnu::noinline]] void HoldTheThread(TEvent& iRelease, std::atomic<void*>& oReturnAddress) {
  // Stored before the wait, so the test can read it while the thread is held. Level 0 is this
  // function's own return address, which lies in the message handler; were the function inlined,
  // it would belong to a frame further out.
  oReturnAddress = __builtin_return_address(0);
  iRelease.WaitFor(INFINITE_WAIT);
  asm volatile("" ::: "memory");  // no tail call: this frame stays on the stack
}

}  // namespace

TEST_F(FreezeWatchdogTest, TheReportShowsTheStackOfTheFrozenThread) {
  SetFreezeTimeout(5);
  auto instance = NewInstance();
  const std::string report = (fRoot / "bugreport.txt").string();
  auto watchdog = std::make_unique<TFreezeWatchdog>(*instance, report);
  TEvent release;
  // Atomic because the dispatch thread writes it while the test thread reads it.
  std::atomic<void*> returnAddress{nullptr};
  auto blocker = CreateMessageQueue(mqtDefault, *instance, "Blocker", false);
  blocker->SetOnMessage([&](const TMessageRec&) { HoldTheThread(release, returnAddress); });
  instance->GetMessageDispatcher().PostMessage(blocker->Handle(), 0, MSG_NONE);
  for (int i = 0; i < 10; ++i) fClock->Advance(1000);
  // Must hold before the address is used: a reported freeze means that the handler was entered and
  // has stored its return address.
  ASSERT_EQ(watchdog->ReportCount(), 1);
  std::stringstream text;
  text << std::ifstream(report).rdbuf();
  char address[32];
  // Formats the address in the brackets the report puts around it, so the search matches a stack
  // entry and not the same digits elsewhere.
  std::snprintf(address, sizeof address, "[%p]", returnAddress.load());
  EXPECT_NE(text.str().find("thread          : DispatchThread Default (ID "), std::string::npos) << text.str();
  EXPECT_NE(text.str().find(address), std::string::npos) << address << " in " << text.str();
  release.SetEvent();
  fClock->RunUntilIdle();
  watchdog.reset();
  blocker.reset();
}

TEST_F(FreezeWatchdogTest, CrashReporterSettingsComeFromTheOptions) {
  struct TCase {
    const char* Name;
    const char* Options;  // lines of "Skarvel" [Options]
    std::string File;     // empty: the root folder's bugreport.txt
    bool AutoSave, IfNotSent;
    int FreezeTimeout;
    const char* Warning;  // nullptr: none
  };
  // The third case turns off one switch and leaves the other on, which shows that the two are read
  // independently. A time-out of 0 is a valid setting, while a negative one is replaced by 60 with
  // a warning.
  const TCase cases[] = {
      {"defaults", "", "", true, true, 60, nullptr},
      {"all set", "BugReportFile=/var/tmp/skarvel/report.txt\nAutoSaveBugReport=off\nAutoSaveBugReportIfNotSent=off\n"
                  "FreezeTimeout=15\n",
       "/var/tmp/skarvel/report.txt", false, false, 15, nullptr},
      {"only the first switch off", "AutoSaveBugReport=off\n", "", false, true, 60, nullptr},
      {"detection off", "FreezeTimeout=0\n", "", true, true, 0, nullptr},
      {"negative time-out", "FreezeTimeout=-5\n", "", true, true, 60, "FreezeTimeout -5 is below 0; 60 is used"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteMain(std::string("[Options]\n") + c.Options);
    // 33 is neither the default nor a value in the table, so the cases that expect 60 pass only if
    // applying the settings really writes the time-out.
    SetFreezeTimeout(33);
    auto instance = NewInstance();
    const TBugReportSettings applied = ApplyCrashReporterSettings(*instance);
    const std::string file = c.File.empty() ? instance->GetRootFolder() + "bugreport.txt" : c.File;
    // Checks the returned settings and the stored ones alike, since a crash report is built from
    // what is stored and not from the return value.
    for (const TBugReportSettings& settings : {applied, GetBugReportSettings()}) {
      EXPECT_EQ(settings.File, file);
      EXPECT_EQ(settings.AutoSave, c.AutoSave);
      EXPECT_EQ(settings.AutoSaveIfNotSent, c.IfNotSent);
    }
    EXPECT_EQ(GetFreezeTimeout(), c.FreezeTimeout);
    fClock->RunUntilIdle();
    const auto messages = LogMessages(*instance);
    // Counts any message that mentions FreezeTimeout, so cases without a warning also prove that
    // none was logged, and the negative case that there was just one.
    EXPECT_EQ(CountContaining(messages, "FreezeTimeout"), c.Warning ? 1 : 0);
    if (c.Warning) {
      EXPECT_EQ(CountContaining(messages, c.Warning), 1);
    }
    // The instance is gone before the next case rewrites the main settings, so no two cases share
    // an instance or its log.
    instance.reset();
    fClock->RunUntilIdle();
  }
}

TEST_F(FreezeWatchdogTest, ATimeoutOfZeroSwitchesDetectionOff) {
  SetFreezeTimeout(0);
  auto instance = NewInstance();
  auto watchdog = std::make_unique<TFreezeWatchdog>(*instance, "");
  TEvent release;
  auto blocker = CreateMessageQueue(mqtDefault, *instance, "Blocker", false);
  blocker->SetOnMessage([&](const TMessageRec&) { release.WaitFor(INFINITE_WAIT); });
  instance->GetMessageDispatcher().PostMessage(blocker->Handle(), 0, MSG_NONE);
  // Two minutes is twice the usual 60 seconds, so a zero wrongly taken as "use the default" would
  // show up as a report.
  for (int i = 0; i < 120; ++i) fClock->Advance(1000);
  EXPECT_EQ(watchdog->ReportCount(), 0);
  // Even without detection the handler is still blocked, so it has to be released before the queue
  // is destroyed.
  release.SetEvent();
  fClock->RunUntilIdle();
  watchdog.reset();
  blocker.reset();
}

// ---------------------------------------------------------------- update check

TEST(UpdateFeed, TheFeedAddressNamesProductAndVersion) {
  TProgramVersion version;
  version.Major = 1;
  version.Minor = 4;
  version.Patch = 2;
  version.Build = 310;
  EXPECT_EQ(BuildAppcastUrl("updates.example.org", version),
            "https://updates.example.org/appcast.php?product=Skarvel&version=1.4.2.310");
  // An address that already has a scheme keeps it, here plain http with a port, and its closing
  // slash is not doubled.
  EXPECT_EQ(BuildAppcastUrl("http://127.0.0.1:8080/", version),
            "http://127.0.0.1:8080/appcast.php?product=Skarvel&version=1.4.2.310");
}

TEST(UpdateFeed, VersionsCompareByNumberPerPart) {
  struct Case {
    const char *A, *B;
    int Expected;
  } cases[] = {{"1.4.2.310", "1.4.2.310", 0}, {"1.10.0.0", "1.9.9.9", 1}, {"1.4", "1.4.0.0", 0},
               {"1.4.2.9", "1.4.2.10", -1}, {"2", "10", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.A) + " vs " + c.B);
    EXPECT_EQ(CompareVersions(c.A, c.B), c.Expected);
    // Swapping the arguments must flip the sign, so an answer that is right in one direction only
    // is caught.
    EXPECT_EQ(CompareVersions(c.B, c.A), -c.Expected);
  }
}

TEST(UpdateFeed, AppcastVersionsAreReadFromEnclosuresOrElements) {
  const std::string feed = R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel><title>Skarvel</title>
    <item><title>Old</title><enclosure url="https://x/old.deb" sparkle:version="0.9.0.1"/></item>
    <item><title>New</title>
      <enclosure url="https://x/new.deb" sparkle:version="2.1.0.77" sparkle:shortVersionString="2.1"/></item>
    <item><title>Element form</title><sparkle:version>1.5.0.3</sparkle:version></item>
    <item><title>No version</title></item>
  </channel></rss>)";
  auto entries = ParseAppcast(feed);
  // Four items give three entries: the one without a version is left out and does not fail the
  // whole feed. The order of the feed is kept, not sorted by version.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Version, "0.9.0.1");
  EXPECT_EQ(entries[1].Version, "2.1.0.77");
  EXPECT_EQ(entries[1].DisplayVersion, "2.1");
  EXPECT_EQ(entries[2].Version, "1.5.0.3");
  // Without a short version string the full version doubles as the display text.
  EXPECT_EQ(entries[2].DisplayVersion, "1.5.0.3");
  EXPECT_THROW(ParseAppcast("<rss><channel>"), EXMLError);
}

namespace {

// Content-Length is taken from the body, so the client knows where the answer ends, and
// "Connection: close" tells it not to reuse the connection. The reason phrase is a filler, as the
// status number carries the meaning.
std::string HttpResponse(int iStatus, const std::string& iBody) {
  return "HTTP/1.1 " + std::to_string(iStatus) + " X\r\nContent-Type: application/xml\r\nContent-Length: " +
         std::to_string(iBody.size()) + "\r\nConnection: close\r\n\r\n" + iBody;
}

class UpdateCheckTest : public InstanceFixture {
protected:
  TModuleClassListScope fModules{{}};
};

}  // namespace

TEST_F(UpdateCheckTest, ANewerVersionInTheFeedIsFoundAndNothingIsDownloaded) {
  const std::string feed =
      "<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
      "<item><enclosure url=\"http://127.0.0.1:1/must-not-be-fetched.deb\" sparkle:version=\"999.0.0.1\" "
      "sparkle:shortVersionString=\"999.0\"/></item>"
      "<item><enclosure url=\"http://127.0.0.1:1/old.deb\" sparkle:version=\"0.0.0.1\"/></item></channel></rss>";
  TOneResponseServer server(HttpResponse(200, feed));
  // The server's address is known only once it runs, so the settings are written after it starts
  // and before the instance is made.
  WriteMain("[AutoUpdate]\nFeedHost=" + server.Host() + "\n");
  auto instance = NewInstance();
  TUpdateChecker checker(*instance);
  EXPECT_TRUE(checker.AutomaticChecksEnabled());
  EXPECT_EQ(checker.CheckNow(), "999.0");
  const auto requests = server.Requests();
  // A single request means that only the feed was read. A download attempt would go to the
  // enclosure's own address, port 1, and not to this server.
  ASSERT_EQ(requests.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test; the version after
  // it depends on the build.
  EXPECT_EQ(requests[0].rfind("GET /appcast.php?product=Skarvel&version=", 0), 0u) << requests[0];
}

TEST_F(UpdateCheckTest, NoNewerVersionAndFailuresAreToldApart) {
  TOneResponseServer current(HttpResponse(200, "<rss><channel><item><version>0.0.0.1</version></item></channel></rss>"));
  WriteMain("[AutoUpdate]\nFeedHost=" + current.Host() + "\n");
  auto instance = NewInstance();
  // An empty result means the check worked and found nothing newer than the running program.
  EXPECT_EQ(TUpdateChecker(*instance).CheckNow(), "");

  TOneResponseServer missing(HttpResponse(404, "gone"));
  TUpdateChecker checker(*instance);
  // Points the same instance at the second server, so the 404 is met without writing the main
  // settings again.
  checker.WriteSetting("FeedHost", missing.Host());
  EXPECT_EQ(checker.ReadSetting("FeedHost"), missing.Host());
  try {
    checker.CheckNow();
    // ADD_FAILURE records the failure without throwing, so the handler below does not swallow it.
    ADD_FAILURE() << "a 404 passed as no update";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("404"), std::string::npos) << e.what();
  }
  checker.DeleteSetting("FeedHost");
  EXPECT_FALSE(checker.AutomaticChecksEnabled());  // no feed: no automatic checks
}

TEST_F(UpdateCheckTest, AnHTTPSFeedIsReadOnlyFromAServerTrustedThroughTheMainSettings) {
  // The certificate covers the address the feed is read from, so a refusal in the first half comes
  // from the unknown issuer and not from a name mismatch.
  const mailtest::TTestPKI pki = mailtest::MakeTestPKI({"localhost"}, {"127.0.0.1"});
  auto write = [&](const std::string& iName, const std::string& iText) {
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is handed on.
    std::ofstream(fRoot / iName, std::ios::binary) << iText;
    return (fRoot / iName).string();
  };
  const std::string ca = write("ca.pem", pki.CACertPEM);
  test::TServerProcess server(test::FindPython("ssl"), {test::ServerScript("http_server.py"), "--tls",
                                                         write("cert.pem", pki.ServerCertPEM),
                                                         write("key.pem", pki.ServerKeyPEM)});
  if (server.Port() == 0) GTEST_SKIP() << "python3 with ssl is not installed";
  const std::string feed = "[AutoUpdate]\nFeedHost=127.0.0.1:" + std::to_string(server.Port()) + "\n";
  // Starts from default TLS settings and confines changes to this test, since the second half
  // applies a CA file through the main settings.
  TTlsSettingsScope tls{TTlsSettings{}};

  WriteMain(feed);
  try {
    // The temporary instance lives until the end of the full expression, so it outlasts the check
    // that uses it.
    TUpdateChecker(*NewInstance()).CheckNow();
    ADD_FAILURE() << "an untrusted server's feed was read";
  } catch (const Exception& e) {
    // An "HTTP status" in the message would mean the server had been talked to and had answered.
    // The refusal has to come earlier, from the connection itself.
    EXPECT_EQ(std::string(e.what()).find("HTTP status"), std::string::npos) << e.what();
  }
  WriteMain(feed + "[Options]\nHTTPCAFile=" + ca + "\n");
  // Same server and same feed address: the only difference is the CA file, so that alone turns the
  // refusal into a result.
  EXPECT_EQ(TUpdateChecker(*NewInstance()).CheckNow(), "999.0");
}

// ---------------------------------------------------------------- report sections

TEST(BugReportSections, ReportsEndWithTheRegisteredSections) {
  RegisterBugReportSection("first", [] { return std::string("one line"); });
  // A section that throws must not cost the rest of the report; its error text takes the place of
  // its content.
  RegisterBugReportSection("broken", []() -> std::string { throw Exception("no data"); });
  const std::string report = BuildBugReport("test", "because");
  // The registration is process-wide, so both names are removed before the checks and cannot show
  // up in the reports of other tests.
  UnregisterBugReportSection("first");
  UnregisterBugReportSection("broken");
  EXPECT_NE(report.find("\n[first]\none line\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\n[broken]\n(not available: no data)\n"), std::string::npos) << report;
  EXPECT_EQ(BuildBugReport("test", "again").find("[first]"), std::string::npos);
}

namespace {
class AudioReportTest : public InstanceFixture {
protected:
  TModuleClassListScope fModules{{}};
};
}  // namespace

TEST_F(AudioReportTest, TheAudioSectionListsAssignmentsAndDevices) {
  WriteConfig("devices", "[Playback]\nDefault=ALSA:0\n");
  auto instance = NewInstance();
  // The assignment is listed as configured, although ALSA:0 is not among the devices below it.
  // Names that differ only in letter case, "default" and "Default", stay separate lines.
  EXPECT_EQ(FormatAudioAssignmentReport(*instance),
            "Playback Assignment:\r\ndefault=NOAUDIO\r\nDefault=ALSA:0\r\nPlayback Devices:\r\nNOAUDIO: No audio\r\n"
            "\r\nRecord Assignment:\r\ndefault=NOAUDIO\r\nRecord Devices:\r\nNOAUDIO: No audio\r\n");
}
