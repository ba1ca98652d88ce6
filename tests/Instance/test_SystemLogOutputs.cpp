/*
 * Tests the outputs of the system log (text file, system journal and e-mail) from their
 * configuration to the lines and mails they produce. A test passes section texts to NewLog(), logs
 * entries and lets the virtual clock run until idle before it looks at results, because the
 * outputs work on threads of their own. A sink collects journal lines in memory, files are read
 * back from disk, and mails go to a local SMTP test server. Errors of an output show up as extra
 * entries in the log itself, which Reports() separates from the test's own.
 */
#include <gtest/gtest.h>
#include <syslog.h>

#include <algorithm>
#include <set>
#include <thread>

#include "Mail/MailTestServer.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Classes/core/SimpleThread.h"
#include "Classes/text/Tools.h"
#include "Instance/services/SystemLog.h"
#include "SystemLogTestSupport.h"

using namespace skarvel;
using namespace skarvel::systemlogtest;

namespace {

// One call of the journal sink. Thread is the name of the thread that made the call, so a test can
// tell an output's worker from the caller.
struct TJournalLine {
  std::string Source;
  int Priority;
  std::string Text;
  std::string Thread;
};

class SystemLogOutputTest : public ::testing::Test {
protected:
  // Must be declared before fScope, which is built from it. The expected texts below rest on its
  // start time, 2024-05-01 13:45:07.250.
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>(TestStartTime());
  TClockScope fScope{fClock};
  TSystemLogTestInstance fInstance;
  // Guards fJournal, which the outputs' threads fill while the test thread reads or clears it.
  std::mutex fJournalMutex;
  std::vector<TJournalLine> fJournal;

  void SetUp() override {
    // The lambda runs on the thread that writes to the journal, so CurrentThreadName() names the
    // writer and not the test thread.
    SetSystemJournalSink([this](const std::string& iSource, int iPriority, const std::string& iText) {
      std::lock_guard<std::mutex> guard(fJournalMutex);
      fJournal.push_back({iSource, iPriority, iText, CurrentThreadName()});
    });
  }
  void TearDown() override {
    // The sink points into this fixture, and fJournal and its mutex are destroyed before
    // fInstance. So the instance gives up its log here, while both still exist, and the sink is
    // removed after that.
    fInstance.SetSystemLog(nullptr);
    SetSystemJournalSink(nullptr);
  }

  // A persistent system log whose outputs come from the numbered sections, one text per output.
  std::shared_ptr<TSystemLog> NewLog(const std::vector<std::string>& iOutputs, bool iPersistent = true) {
    // Tests that loop call this repeatedly on one instance, so the sections of the previous round
    // must go first; otherwise a shorter list would inherit old outputs. The scan stops at the
    // first missing number, which is enough because the loop below numbers them from 0 without
    // gaps.
    for (size_t i = 0; fInstance.Config().SectionExists("systemlog", "SystemLogInterface" + std::to_string(i)); ++i)
      fInstance.Config().EraseSection("systemlog", "SystemLogInterface" + std::to_string(i));
    for (size_t i = 0; i < iOutputs.size(); ++i) {
      auto values = TConfigStringList::Create();
      values->SetText(iOutputs[i]);
      // Each "Name=Value" line becomes one key of the section. "Type=File\nOutputFolder=/x" yields
      // the keys Type and OutputFolder.
      for (int k = 0; k < values->GetCount(); ++k)
        fInstance.Config().Set("systemlog", "SystemLogInterface" + std::to_string(i), values->GetName(k),
                               values->GetValueFromIndex(k));
    }
    auto log = CreateInstanceObject<TSystemLog>(fInstance, TSystemLogConfig{iPersistent, ""});
    // Replaces the log of an earlier call, which the instance would otherwise keep.
    fInstance.SetSystemLog(log);
    auto outputs = log->GetLogInterfaces();
    // The log was created before its outputs exist; they are built here, from the sections written
    // above.
    outputs->SetConfig(fInstance.Config().ReadMultiSectionValues("systemlog", outputs->GetSectionPrefix()));
    return log;
  }
  // Returns a copy, so the caller can walk through the lines without holding the mutex.
  std::vector<TJournalLine> Journal() {
    std::lock_guard<std::mutex> guard(fJournalMutex);
    return fJournal;
  }
  std::vector<std::string> JournalMessages() {
    std::vector<std::string> result;
    for (const auto& line : Journal())
      result.push_back(JSONToPersistentStorage(line.Text)->AsObject()->FindString("Message", "<none>"));
    return result;
  }
  std::filesystem::path Root() { return fInstance.GetRootFolder(); }
  // Entries that the log added itself: all but the test's own, wherever the
  // outputs' threads put them among those.
  static TSystemLogEntryArray Reports(TSystemLog& iLog, const std::set<std::string>& iOwn) {
    // Entries are told apart by their message text alone, so iOwn has to name every text the test
    // logged, and a report with the same text as one of them would be left out.
    TSystemLogEntryArray reports;
    for (const auto& entry : iLog.GetEntries(0))
      if (!iOwn.count(entry.LogMessage)) reports.push_back(entry);
    return reports;
  }
};

}  // namespace

// ---------------------------------------------------------------- configuration

TEST_F(SystemLogOutputTest, OutputsComeFromNumberedSectionsByTheirClassID) {
  // The factory lists the classes in a fixed order with equal priority 0. The IDs are the values
  // that the key "Type" takes in a section.
  auto classes = fInstance.GetFactory().GetClasses(ISystemLogInterface::IID);
  std::vector<std::string> ids;
  for (const auto& c : classes) {
    ids.push_back(c->GetClassID());
    EXPECT_EQ(c->GetClassPriority(), 0);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"File", "EventLog", "Email"}));

  // The three sections differ on purpose: one sets its own folder, name and categories, one is
  // switched off, and one leaves nearly everything to the defaults.
  auto log = NewLog({"Type=File\nOutputFolder=/srv/logs\nFilenameFormat=Station-%Y.log\nCategories=Error,Warning",
                     "Type=EventLog\nEnabled=off\nMustMatch=Fail",
                     "Type=Email\nRecipient=ops@example.org"});
  auto outputs = log->GetLogInterfaces();
  EXPECT_EQ(outputs->GetSectionPrefix(), "SystemLogInterface");
  ASSERT_EQ(outputs->GetCount(), 3);

  auto file = std::dynamic_pointer_cast<IFileSystemLogInterface>(outputs->GetItem(0));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetOutputFolder(), "/srv/logs");
  EXPECT_EQ(file->GetFilenameFormat(), "Station-%Y.log");
  EXPECT_EQ(file->GetCategories(), (TLogCategories{lcError, lcWarning}));
  // The caption shows the format as configured, with %Y not yet expanded, since the file name
  // depends on the time of each entry.
  EXPECT_EQ(file->GetCaption(), "System Log File (/srv/logs/Station-%Y.log)");
  // The section has no Enabled key, so an output is on by default.
  EXPECT_TRUE(file->GetActive());

  auto journal = std::dynamic_pointer_cast<IEventLogSystemLogInterface>(outputs->GetItem(1));
  ASSERT_TRUE(journal);
  EXPECT_FALSE(journal->GetEnabled());
  EXPECT_EQ(journal->GetCaption(), "System Journal");

  auto mail = std::dynamic_pointer_cast<IEmailSystemLogInterface>(outputs->GetItem(2));
  ASSERT_TRUE(mail);
  // Without a Categories key an output takes all of them, and the full set is written back as
  // "All" below.
  EXPECT_EQ(mail->GetCategories(), TEnumSet<TLogCategories>::AllValues());
  EXPECT_EQ(mail->GetCaption(), "E-Mail");

  // Stored back with the class ID first and every key, defaults included.
  auto config = outputs->GetConfig();
  ASSERT_EQ(config->GetCount(), 3);
  EXPECT_EQ(config->GetItem(0)->GetItem(0), "Type=File");
  EXPECT_EQ(config->GetItem(2)->ReadString("Type", ""), "Email");
  EXPECT_EQ(config->GetItem(2)->ReadString("Body", ""), "$LEVEL $TIME $MESSAGE");
  EXPECT_EQ(config->GetItem(2)->ReadString("Categories", ""), "All");
  EXPECT_EQ(config->GetItem(1)->ReadString("Enabled", ""), "off");
  EXPECT_EQ(config->GetItem(1)->ReadString("MustMatch", ""), "Fail");
}

// ---------------------------------------------------------------- filters

TEST_F(SystemLogOutputTest, CategoriesAndExpressionsChooseTheEntries) {
  // Each case feeds the same four entries through one output. Expressions are searched for
  // anywhere in the message and respect case: "Error|Fail" finds "Error in stream" and "Failed to
  // load" but not "error in lower case". With both expressions set, an entry has to pass both.
  struct TCase {
    const char* Settings;
    std::vector<std::string> Expected;
    int Reports;  // entries the output logged about itself
  } cases[] = {
      {"", {"Error in stream", "Failed to load", "error in lower case", "Debug detail"}, 0},
      {"Categories=Error,Warning", {"Error in stream", "Failed to load"}, 0},
      {"Categories=-", {}, 0},
      {"MustMatch=Error|Fail", {"Error in stream", "Failed to load"}, 0},
      {"MustNotMatch=Error|Fail", {"error in lower case", "Debug detail"}, 0},
      {"MustMatch=stream$\nMustNotMatch=^Debug", {"Error in stream"}, 0},
      // An expression that does not compile matches nothing and is reported once.
      {"MustMatch=(unclosed", {}, 1},
      {"MustNotMatch=(unclosed", {"Error in stream", "Failed to load", "error in lower case", "Debug detail"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Settings);
    {
      // The cases share the fixture's journal, so lines from the previous case have to go before
      // the new log starts.
      std::lock_guard<std::mutex> guard(fJournalMutex);
      fJournal.clear();
    }
    auto log = NewLog({std::string("Type=EventLog\n") + c.Settings});
    log->Log(lcError, "Error in stream");
    log->Log(lcWarning, "Failed to load");
    log->Log(lcInfo, "error in lower case");
    log->Log(lcDebug, "Debug detail");
    // The output filters and writes on its own thread. Without this wait the journal might still
    // be incomplete.
    fClock->RunUntilIdle();
    EXPECT_EQ(JournalMessages(), c.Expected);
    auto reports = Reports(*log, {"Error in stream", "Failed to load", "error in lower case", "Debug detail"});
    // Four entries met the broken expression, yet just one report is expected, so the error
    // belongs to the expression and not to each entry.
    ASSERT_EQ(reports.size(), static_cast<size_t>(c.Reports));
    for (const auto& report : reports) EXPECT_EQ(report.LogLevel, lcError);
  }
}

TEST_F(SystemLogOutputTest, DisabledOutputsDropEntriesInsteadOfKeepingThem) {
  auto log = NewLog({"Type=EventLog"});
  auto output = log->GetLogInterfaces()->GetItem(0);
  log->Log(lcInfo, "first");
  // "first" has to be written before the output goes off, because turning it off also drops what
  // is still queued.
  fClock->RunUntilIdle();
  output->SetEnabled(false);
  log->Log(lcInfo, "while off");
  // Lets the log deal with "while off" while the output is still disabled. Turning it on earlier
  // could let that entry through.
  fClock->RunUntilIdle();
  output->SetEnabled(true);
  log->Log(lcInfo, "again");
  fClock->RunUntilIdle();
  EXPECT_EQ(JournalMessages(), (std::vector<std::string>{"first", "again"}));

  // Entries handed to an output directly reach it only while it is on.
  TSystemLogEntry entry;
  // Bypasses the log and its distribution of entries, so the output's own check of its state is
  // what is tested here. The count stays at the 2 lines from above.
  entry.LogMessage = "direct";
  output->SetActive(false);
  output->Log(entry);
  fClock->RunUntilIdle();
  EXPECT_EQ(JournalMessages().size(), 2u);
}

// Guards against a deadlock: if SetEnabled(false) waited for the worker while this thread holds
// the lock the worker needs, neither could go on and the test would hang.
TEST_F(SystemLogOutputTest, TurningOffNeverWaitsForAWorkerThatWaitsForTheLock) {
  auto log = NewLog({"Type=EventLog"});
  auto output = log->GetLogInterfaces()->GetItem(0);
  TSystemLogEntry entry;
  entry.LogMessage = "queued";
  // The worker must be caught inside its filter step; repeating makes that likely.
  for (int i = 0; i < 20; ++i) {
    {
      // The settings page holds the shared lock while it turns the output off;
      // the worker, woken by the entry, wants that lock for the filters.
      TUpdateScope settingsPage(*output);
      output->Log(entry);
      // Gives the worker a chance to take the entry and run into the lock before the output is
      // turned off.
      std::this_thread::yield();
      output->SetEnabled(false);
      EXPECT_FALSE(output->GetEnabled());
    }
    output->SetEnabled(true);
  }
  fClock->RunUntilIdle();
  // All 20 entries are dropped, although the output is turned on again after each round. An entry
  // caught at the filters must not slip out later.
  EXPECT_TRUE(Journal().empty());
}

TEST_F(SystemLogOutputTest, NewConfigurationReplacesTheOutputs) {
  auto log = NewLog({"Type=File\nOutputFolder=" + (Root() / "old").string()});
  auto outputs = log->GetLogInterfaces();
  // Keeps the first output reachable after the list has replaced it, so its state can still be
  // checked.
  auto old = outputs->GetItem(0);
  auto values = TConfigStringListList::Create();
  auto section = TConfigStringList::Create();
  section->SetText("Type=File\nOutputFolder=" + (Root() / "new").string());
  values->Add(section);
  // Applies the new values to a running log, without creating a new one as NewLog() does.
  outputs->SetConfig(values);
  EXPECT_FALSE(old->GetActive());
  ASSERT_EQ(outputs->GetCount(), 1);
  EXPECT_TRUE(outputs->GetItem(0)->GetActive());

  log->Log(lcInfo, "after the change");
  fClock->RunUntilIdle();
  // The old output had no entry to write before it was replaced, so its folder must not have been
  // created at all.
  EXPECT_FALSE(std::filesystem::exists(Root() / "old"));
  EXPECT_EQ(ReadCRLFLines(Root() / "new" / "SystemLog-2024-05-01.log"),
            std::vector<std::string>{"2024-05-01 13:45:07\tInformation\tafter the change"});
}

// ---------------------------------------------------------------- the system journal

TEST_F(SystemLogOutputTest, JournalGetsTheEntryAsJSONWithAPriorityByCategory) {
  auto log = NewLog({"Type=EventLog"});
  struct TCase {
    TLogCategory Category;
    int Priority;
  } cases[] = {{lcError, LOG_ERR},   {lcWarning, LOG_WARNING}, {lcInfo, LOG_INFO},   {lcStatus, LOG_INFO},
               {lcPlaylist, LOG_INFO}, {lcDebug, LOG_INFO},      {lcUnknown, LOG_INFO}};
  // Each message is the key of its own category, so level and message in the expected JSON are the
  // same word.
  for (const auto& c : cases) log->Log(c.Category, TEnum<TLogCategory>::ToKey(c.Category));
  auto data = CreatePersistentObject();
  data->SetString("Device", "Gr\xC3\xBCn");
  log->Log(lcWarning, "Line\nbreak", data);
  fClock->RunUntilIdle();

  auto journal = Journal();
  ASSERT_EQ(journal.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(TEnum<TLogCategory>::ToKey(cases[i].Category));
    EXPECT_EQ(journal[i].Source, "Skarvel");
    EXPECT_EQ(journal[i].Priority, cases[i].Priority);
    EXPECT_EQ(journal[i].Text, "{\"Timestamp\":\"2024-05-01T13:45:07.250\",\"Level\":\"" +
                                   TEnum<TLogCategory>::ToKey(cases[i].Category) + "\",\"Message\":\"" +
                                   TEnum<TLogCategory>::ToKey(cases[i].Category) + "\"}");
    // Written on the output's own worker, not on the caller's or the system log's thread.
    EXPECT_EQ(journal[i].Thread, "System Journal Worker");
  }
  // The "Data" member appears just for the entry that came with data; the lines checked in the
  // loop end after "Message".
  EXPECT_EQ(journal.back().Text,
            "{\"Timestamp\":\"2024-05-01T13:45:07.250\",\"Level\":\"Warning\",\"Message\":\"Line\\nbreak\","
            "\"Data\":{\"Device\":\"Gr\\u00FCn\"}}");
}

// ---------------------------------------------------------------- the text file

TEST_F(SystemLogOutputTest, FileOutputWritesOneTextLinePerEntryIntoTheRootFolder) {
  auto log = NewLog({"Type=File"});
  auto data = CreatePersistentObject();
  data->SetString("Ignored", "yes");
  log->Log(lcInfo, "Started");
  // 2000 ms move the time from 13:45:07 to 13:45:09, which shows that a line carries the time of
  // its entry and not the time of writing.
  fClock->Advance(2000);
  log->Log(lcError, "Stream \xC3\xA4 lost", data);
  // With the last argument set, the entry stays in the log and must not reach the outputs, so the
  // file ends with the error line.
  log->Log(lcDebug, "Only here", nullptr, true);
  fClock->RunUntilIdle();
  // Beside the "Log" folder of the daily files, not in it.
  EXPECT_EQ(ReadCRLFLines(Root() / "SystemLog-2024-05-01.log"),
            (std::vector<std::string>{"2024-05-01 13:45:07\tInformation\tStarted",
                                      "2024-05-01 13:45:09\tError\tStream \xC3\xA4 lost"}));
}

TEST_F(SystemLogOutputTest, FileNamesExpandTheTimeOfTheEntry) {
  // All cases use 13:45:07 on 2024-05-01. In "%T{hh:nn+60}" the offset counts seconds: 13:45:07
  // plus 60 s is 13:46:07, hence "13-46" written with a colon as "13:46". "%%" gives a single
  // percent sign.
  struct TCase {
    const char* Format;
    const char* FileName;
  } cases[] = {
      {"SystemLog-%Y-%M-%D.log", "SystemLog-2024-05-01.log"},
      {"%y%M%D-%h%m%s.txt", "240501-134507.txt"},
      {"week %w{2} of %W.log", "week 18 of 2024.log"},
      {"100%%-%T{hh:nn+60}.log", "100%-13:46.log"},
      {"%Unknown.log", "nknown.log"},  // an unknown code vanishes
      {"static.log", "static.log"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Format);
    const auto folder = Root() / "out" / "nested";
    // Neither "out" nor "nested" exists when the log starts, so the output has to create both.
    // Removing them also keeps files of earlier cases out of the listing below.
    std::filesystem::remove_all(Root() / "out");
    auto log = NewLog({"Type=File\nOutputFolder=" + folder.string() + "\nFilenameFormat=" + c.Format});
    log->Log(lcStatus, "one");
    log->Log(lcStatus, "two");
    fClock->RunUntilIdle();
    std::vector<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(folder)) names.push_back(file.path().filename());
    // Exactly one file with two lines shows that the second entry was appended and neither
    // replaced the file nor opened another.
    EXPECT_EQ(names, std::vector<std::string>{c.FileName});
    EXPECT_EQ(ReadCRLFLines(folder / c.FileName).size(), 2u);
  }
}

TEST_F(SystemLogOutputTest, OutputErrorsAreLoggedLocallyAndNeverComeBack) {
  // A regular file stands where a folder is needed, so creating "blocker/sub" fails for each
  // entry.
  std::ofstream(Root() / "blocker") << "x";
  auto log = NewLog({"Type=File\nOutputFolder=" + (Root() / "blocker" / "sub").string(), "Type=EventLog"});
  log->Log(lcInfo, "one");
  log->Log(lcWarning, "two");
  log->Log(lcInfo, "three");
  fClock->RunUntilIdle();

  // One report per failed entry: the reports reach neither the daily file nor any output.
  auto reports = Reports(*log, {"one", "two", "three"});
  ASSERT_EQ(reports.size(), 3u);
  for (const auto& report : reports) {
    EXPECT_EQ(report.LogLevel, lcError);
    EXPECT_NE(report.LogMessage.find("blocker"), std::string::npos) << report.LogMessage;
  }
  // The second output works on undisturbed by the failures of the first, and gets none of the
  // reports.
  EXPECT_EQ(JournalMessages(), (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(ReadCRLFLines(Root() / "Log" / "2024-05-01.log").size(), 3u);
}

// ---------------------------------------------------------------- e-mail

class SystemLogMailTest : public SystemLogOutputTest {
protected:
  // Points the instance's SMTP settings at a test server. Call it before entries are logged, since
  // the port differs for each server. User and password are written only for a non-empty user, and
  // the password goes through WritePassword() rather than Set().
  void ConfigureSMTP(int iPort, const std::string& iUser = "", const std::string& iPassword = "") {
    fInstance.Config().Set("Skarvel", "SMTP", "Host", "127.0.0.1");
    fInstance.Config().Set("Skarvel", "SMTP", "Port", std::to_string(iPort));
    fInstance.Config().Set("Skarvel", "SMTP", "SenderAddress", "studio@skarvel.example");
    fInstance.Config().Set("Skarvel", "SMTP", "DefaultRecipient", "ops@example.org");
    if (!iUser.empty()) {
      fInstance.Config().Set("Skarvel", "SMTP", "User", iUser);
      fInstance.Config().WritePassword("Skarvel", "SMTP", "Password", iPassword);
    }
  }
};

TEST_F(SystemLogMailTest, EachPassingEntryIsSentAsOneMail) {
  struct TCase {
    const char* Settings;
    const char* Recipient;
    std::vector<std::pair<std::string, std::string>> Mails;  // subject, body
  } cases[] = {
      // The empty recipient means the default recipient of the SMTP settings.
      {"Subject=$LEVEL: $MESSAGE\nCategories=Error",
       "ops@example.org",
       {{"Error: Disk full at $TIME", "Error 2024-05-01 13:45:07 Disk full at $TIME\r\n"}}},
      {"Recipient=chief@example.org\nSubject=Station report",
       "chief@example.org",
       {{"Station report", "Error 2024-05-01 13:45:07 Disk full at $TIME\r\n"},
        {"Station report", "Information 2024-05-01 13:45:07 Started\r\n"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Settings);
    // A new server for each case starts with an empty session list, so the sessions counted below
    // belong to this case alone.
    mailtest::TTestSMTPServer server(mailtest::TServerConfig{});
    ConfigureSMTP(server.Port());
    auto log = NewLog({std::string("Type=Email\n") + c.Settings});
    log->Log(lcError, "Disk full at $TIME");  // placeholders in the text stay as they are
    log->Log(lcInfo, "Started");
    fClock->RunUntilIdle();

    auto sessions = server.Sessions();
    // One session per expected mail: two passing entries arrive over two connections, not as two
    // mails in one.
    ASSERT_EQ(sessions.size(), c.Mails.size());
    for (size_t i = 0; i < sessions.size(); ++i) {
      EXPECT_TRUE(sessions[i].Delivered);
      EXPECT_EQ(sessions[i].MailFrom, "studio@skarvel.example");
      EXPECT_EQ(sessions[i].Recipients, std::vector<std::string>{c.Recipient});
      auto message = mailtest::ParseMessage(sessions[i].Data);
      // In the first case "$LEVEL: $MESSAGE" becomes "Error: Disk full at $TIME". The $TIME came
      // in with the message and is not expanded a second time.
      EXPECT_EQ(message.Header("Subject"), c.Mails[i].first);
      EXPECT_EQ(message.Body, c.Mails[i].second);
    }
    // The two entries have the numbers 0 and 1. A report about a failed mail would have raised the
    // last number to 2.
    EXPECT_EQ(log->GetLastSeqNo(), 1);  // nothing went wrong
  }
}

TEST_F(SystemLogMailTest, FailedMailIsReportedLocallyWithoutThePassword) {
  mailtest::TServerConfig config;
  // The server offers a single mechanism and expects another password than the one configured
  // below, so the login is bound to fail.
  config.AuthMechanisms = {"CRAM-MD5"};
  config.User = "studio";
  config.Password = "right-one";
  mailtest::TTestSMTPServer server(config);
  const std::string password = "s3cret!Pa55";
  ConfigureSMTP(server.Port(), "studio", password);
  auto log = NewLog({"Type=Email"});
  log->Log(lcError, "Encoder stopped");
  fClock->RunUntilIdle();

  auto sessions = server.Sessions();
  // A second session would mean that the report about the failure was mailed as well.
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_FALSE(sessions[0].AuthOK);
  EXPECT_FALSE(sessions[0].Delivered);
  auto reports = Reports(*log, {"Encoder stopped"});
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].LogLevel, lcError);
  EXPECT_FALSE(reports[0].LogMessage.empty());
  // The report must contain the password neither in clear nor, as the next check shows, in its
  // encoded form.
  EXPECT_EQ(reports[0].LogMessage.find(password), std::string::npos) << reports[0].LogMessage;
  EXPECT_EQ(reports[0].LogMessage.find(EncodePassword(password)), std::string::npos);
  // Local only: no second mail about the failed one, no line in the daily file.
  EXPECT_EQ(ReadCRLFLines(Root() / "Log" / "2024-05-01.log").size(), 1u);
}
