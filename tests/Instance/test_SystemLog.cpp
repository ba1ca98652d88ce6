#include <gtest/gtest.h>

#include <syslog.h>

#include <algorithm>
#include <set>
#include <thread>

#include "Classes/objects/PersistentStorageInterface.h"
#include "Instance/StandardErrorCapture.h"
#include "Instance/services/SystemLog.h"
#include "platform/audio/FileSizeLimit.h"
#include "SystemLogTestSupport.h"

using namespace skarvel;
using namespace skarvel::systemlogtest;

namespace {

class SystemLogTestBase : public ::testing::Test {
protected:
  explicit SystemLogTestBase(TDateTime iStart) : fClock(std::make_shared<TVirtualClock>(iStart)) {}

  // What the system log told the computer's log, priority and text (before
  // the instance: the log's writer may tell it while it ends).
  struct TSyslogLine {
    int Priority;
    std::string Text;
  };
  std::mutex fSyslogMutex;
  std::vector<TSyslogLine> fSyslog;
  std::vector<TSyslogLine> Syslog() {
    std::lock_guard<std::mutex> guard(fSyslogMutex);
    return fSyslog;
  }

  std::shared_ptr<TVirtualClock> fClock;
  TClockScope fScope{fClock};
  TSystemLogTestInstance fInstance;
  TLogRecorder fRecorder{fInstance};

  void SetOption(const std::string& iKey, const std::string& iValue) {
    fInstance.Config().Set("systemlog", "SystemLog", iKey, iValue);
  }
  std::shared_ptr<TSystemLog> NewLog(bool iPersistent = true, const std::string& iPrefix = "") {
    TSystemLogConfig config{iPersistent, iPrefix};
    config.Syslog = [this](int iPriority, const std::string& iText) {
      std::lock_guard<std::mutex> guard(fSyslogMutex);
      fSyslog.push_back({iPriority, iText});
    };
    auto log = CreateInstanceObject<TSystemLog>(fInstance, config);
    fInstance.SetSystemLog(log);
    fRecorder.Observe(log);
    return log;
  }
  std::filesystem::path Root() { return fInstance.GetRootFolder(); }
  std::filesystem::path DailyFile(const std::string& iName = "2024-05-01.log") { return Root() / "Log" / iName; }
  // The "Message" members of the daily file's lines.
  std::vector<std::string> FileMessages(const std::filesystem::path& iFile) {
    std::vector<std::string> result;
    for (const auto& line : ReadCRLFLines(iFile))
      result.push_back(JSONToPersistentStorage(line)->AsObject()->FindString("Message", "<none>"));
    return result;
  }
  static std::vector<int64_t> SeqNos(const TSystemLogEntryArray& iEntries) {
    std::vector<int64_t> result;
    for (const auto& entry : iEntries) result.push_back(entry.SeqNo);
    return result;
  }
};

class SystemLogTest : public SystemLogTestBase {
protected:
  SystemLogTest() : SystemLogTestBase(TestStartTime()) {}
};

TDateTime JustBeforeMidnight() {
  TDateTime result = 0;
  TryEncodeDateTime({2024, 5, 1, 23, 59, 59, 600}, result);
  return result;
}

class SystemLogMidnightTest : public SystemLogTestBase {
protected:
  SystemLogMidnightTest() : SystemLogTestBase(JustBeforeMidnight()) {}
};

}  // namespace

// ---------------------------------------------------------------- numbering and history

TEST_F(SystemLogTest, FirstEntryIsNumberedZeroAndTheHistoryStartsEmpty) {
  auto log = NewLog(false);
  EXPECT_EQ(log->GetFirstSeqNo(), -1);
  EXPECT_EQ(log->GetLastSeqNo(), -1);
  EXPECT_TRUE(log->GetEntries(0).empty());

  log->Log(lcWarning, "Level low");
  EXPECT_EQ(log->GetFirstSeqNo(), 0);
  EXPECT_EQ(log->GetLastSeqNo(), 0);
  auto entries = log->GetEntries(0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].SeqNo, 0);
  EXPECT_EQ(entries[0].LogLevel, lcWarning);
  EXPECT_EQ(entries[0].LogMessage, "Level low");
  // The computer's local time at logging, not the time the history is read.
  EXPECT_DOUBLE_EQ(entries[0].Timestamp, TestStartTime());
}

TEST_F(SystemLogTest, HistoryKeepsTheNewestEntriesUpToTheLimit) {
  struct TCase {
    const char* Limit;  // nullptr: key missing
    int Logged;
    int64_t First, Last;
    size_t Held;
  } cases[] = {
      {nullptr, 10001, 1, 10000, 10000},  // the default limit is 10000
      {"10000", 10001, 1, 10000, 10000},
      {"5", 3, 0, 2, 3},
      {"5", 12, 7, 11, 5},
      {"0", 3, 3, 2, 0},   // nothing stays: the first number runs one ahead of the last
      {"-4", 3, 3, 2, 0},  // a negative limit counts as 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("Limit ") + (c.Limit ? c.Limit : "missing") + ", " + std::to_string(c.Logged));
    fInstance.Config().EraseSection("systemlog", "SystemLog");
    if (c.Limit) SetOption("Limit", c.Limit);
    auto log = NewLog(false);
    for (int i = 0; i < c.Logged; ++i) log->Log(lcInfo, "entry " + std::to_string(i));
    EXPECT_EQ(log->GetFirstSeqNo(), c.First);
    EXPECT_EQ(log->GetLastSeqNo(), c.Last);
    auto entries = log->GetEntries(0);
    ASSERT_EQ(entries.size(), c.Held);
    for (size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].SeqNo, c.First + static_cast<int64_t>(i));
      EXPECT_EQ(entries[i].LogMessage, "entry " + std::to_string(entries[i].SeqNo));
    }
  }
}

TEST_F(SystemLogTest, GetEntriesStartsAtTheAskedNumber) {
  SetOption("Limit", "5");
  auto log = NewLog(false);
  for (int i = 0; i < 8; ++i) log->Log(lcInfo, "entry");  // holds 3..7
  struct TCase {
    int64_t Start;
    std::vector<int64_t> Expected;
  } cases[] = {
      {0, {3, 4, 5, 6, 7}},   // everything held
      {1, {3, 4, 5, 6, 7}},   // below the oldest held
      {-5, {3, 4, 5, 6, 7}},
      {3, {3, 4, 5, 6, 7}},
      {6, {6, 7}},
      {7, {7}},
      {8, {}},  // a reader that has seen everything
      {100, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Start);
    EXPECT_EQ(SeqNos(log->GetEntries(c.Start)), c.Expected);
  }
}

TEST_F(SystemLogTest, LowerLimitTrimsTheHistoryAtTheNextEntry) {
  auto log = NewLog(false);
  for (int i = 0; i < 10; ++i) log->Log(lcInfo, "entry");
  TSystemLogSettings settings = log->GetSettings();
  settings.EntryLimit = 4;
  log->SetSettings(settings);
  EXPECT_EQ(log->GetEntries(0).size(), 10u);
  log->Log(lcInfo, "entry");
  EXPECT_EQ(SeqNos(log->GetEntries(0)), (std::vector<int64_t>{7, 8, 9, 10}));
  EXPECT_EQ(log->GetFirstSeqNo(), 7);
}

// ---------------------------------------------------------------- announcements

TEST_F(SystemLogTest, EveryEntryIsAnnouncedWithACopyOfItself) {
  auto log = NewLog(false);
  auto data = CreatePersistentObject();
  data->SetString("Item", "Morning show");
  log->Log(lcPlaylist, "Item added", data);
  log->Log(lcError, "Only here", nullptr, true);  // local-only entries are announced too
  fClock->RunUntilIdle();

  auto messages = fRecorder.Messages(MSG_SYSTEMLOG_LOG);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].Sender, log->GetObjectID());
  EXPECT_EQ(messages[0].DataCount(), 0u);
  auto entries = fRecorder.Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].SeqNo, 0);
  EXPECT_EQ(entries[0].LogLevel, lcPlaylist);
  EXPECT_EQ(entries[0].LogMessage, "Item added");
  EXPECT_DOUBLE_EQ(entries[0].Timestamp, TestStartTime());
  EXPECT_EQ(entries[0].Data, data);  // shared by reference
  EXPECT_EQ(entries[1].SeqNo, 1);
  EXPECT_EQ(entries[1].LogMessage, "Only here");
}

TEST_F(SystemLogTest, AnnouncementsDoNotDependOnTheHistory) {
  SetOption("Limit", "0");
  auto log = NewLog();
  for (int i = 0; i < 3; ++i) log->Log(lcInfo, "entry " + std::to_string(i));
  fClock->RunUntilIdle();
  EXPECT_TRUE(log->GetEntries(0).empty());
  EXPECT_EQ(fRecorder.Entries().size(), 3u);
  EXPECT_EQ(FileMessages(DailyFile()), (std::vector<std::string>{"entry 0", "entry 1", "entry 2"}));
}

TEST_F(SystemLogTest, ChangedSettingsAreAnnouncedOnce) {
  auto log = NewLog(false);
  TSystemLogSettings settings = log->GetSettings();
  log->SetSettings(settings);  // the same: no change
  fClock->RunUntilIdle();
  EXPECT_TRUE(fRecorder.Messages(MSG_CHANGE).empty());

  settings.FileLogFolder = "/var/log/skarvel";
  log->SetSettings(settings);
  fClock->RunUntilIdle();
  EXPECT_EQ(fRecorder.Messages(MSG_CHANGE).size(), 1u);
  EXPECT_EQ(log->GetSettings(), settings);
  EXPECT_EQ(log->GetEffectiveFileLogFolder(), "/var/log/skarvel");
}

// ---------------------------------------------------------------- LogFmt

TEST_F(SystemLogTest, LogFmtFormatsWithTheUsualFormatCodes) {
  auto log = NewLog(false);
  struct TCase {
    const char* Format;
    std::vector<TVariant> Args;
    const char* Expected;
  } cases[] = {
      {"Error creating object %s: %s", {"File", "port in use"}, "Error creating object File: port in use"},
      {"%d of %d", {int32_t(3), int64_t(-12)}, "3 of -12"},
      {"%.3f s", {1.5}, "1.500 s"},
      {"%f", {2.0}, "2.00"},
      {"[%5d|%-4s|%.3d]", {int32_t(42), "ab", int32_t(7)}, "[   42|ab  |007]"},
      {"$%x", {int32_t(255)}, "$FF"},
      {"%1:s %0:s", {"world", "hello"}, "hello world"},
      {"100%% sure", {}, "100% sure"},
      {"%.2s", {"abcdef"}, "ab"},
      // A format that does not fit its arguments is logged as it stands.
      {"Count %d", {"many"}, "Count %d"},
      {"%s and %s", {"one"}, "%s and %s"},
      {"trailing %", {}, "trailing %"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Format);
    log->LogFmt(lcInfo, c.Format, c.Args);
    auto entries = log->GetEntries(log->GetLastSeqNo());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].LogMessage, c.Expected);
  }
}

// ---------------------------------------------------------------- the daily file

TEST_F(SystemLogTest, DailyFileHoldsOneCompactJSONObjectPerEntry) {
  struct TCase {
    const char* Prefix;
    const char* FileName;
    const char* Time1;
    const char* Time2;
  } cases[] = {{"", "2024-05-01.log", "13:45:07.250", "13:45:08.750"},
               {"AutoImporter", "AutoImporter-2024-05-01.log", "13:45:08.750", "13:45:10.250"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.FileName);
    std::filesystem::remove_all(Root() / "Log");
    auto log = NewLog(true, c.Prefix);
    auto data = CreatePersistentObject();
    data->SetString("Title", "Caf\xC3\xA9");
    log->Log(lcInfo, "Started");
    fClock->Advance(1500);
    log->Log(lcError, "Stream \"A\" lost\tat caf\xC3\xA9", data);
    log->Log(lcDebug, "Only in memory", nullptr, true);
    fClock->RunUntilIdle();

    std::vector<std::string> names;
    for (const auto& file : std::filesystem::directory_iterator(Root() / "Log"))
      names.push_back(file.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{c.FileName});
    EXPECT_EQ(ReadFileText(DailyFile(c.FileName)),
              "{\"Timestamp\":\"2024-05-01T" + std::string(c.Time1) +
                  "\",\"Level\":\"Info\",\"Message\":\"Started\"}\r\n"
                  "{\"Timestamp\":\"2024-05-01T" + c.Time2 +
                  "\",\"Level\":\"Error\","
                  "\"Message\":\"Stream \\\"A\\\" lost\\tat caf\\u00E9\",\"Data\":{\"Title\":\"Caf\\u00E9\"}}\r\n");
  }
}

TEST_F(SystemLogMidnightTest, EachEntryGoesToTheFileOfItsOwnDay) {
  auto log = NewLog();
  log->Log(lcInfo, "late");
  fClock->Advance(500);
  log->Log(lcInfo, "early");
  fClock->RunUntilIdle();
  EXPECT_EQ(FileMessages(DailyFile("2024-05-01.log")), std::vector<std::string>{"late"});
  EXPECT_EQ(FileMessages(DailyFile("2024-05-02.log")), std::vector<std::string>{"early"});
}

TEST_F(SystemLogTest, FileLogCategoriesChooseTheEntriesOfTheDailyFile) {
  struct TCase {
    const char* Text;  // nullptr: key missing
    std::vector<std::string> Expected;
  } cases[] = {
      {nullptr, {"Info", "Error", "Warning", "Status", "Playlist", "Debug", "Unknown"}},
      {"All", {"Info", "Error", "Warning", "Status", "Playlist", "Debug", "Unknown"}},
      {"", {"Info", "Error", "Warning", "Status", "Playlist"}},  // present but empty
      {"-", {}},
      {"Error,Debug", {"Error", "Debug"}},
      {"error,Warning,Nonsense", {"Warning"}},  // exact keys only, letter case included
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text ? std::string("\"") + c.Text + "\"" : "missing");
    std::filesystem::remove_all(Root() / "Log");
    fInstance.Config().EraseSection("systemlog", "SystemLog");
    if (c.Text) SetOption("FileLogCategories", c.Text);
    auto log = NewLog();
    for (int i = 0; i < TEnum<TLogCategory>::Count(); ++i) {
      const auto category = TEnum<TLogCategory>::FromOrd(i);
      log->Log(category, TEnum<TLogCategory>::ToKey(category));
    }
    fClock->RunUntilIdle();
    EXPECT_EQ(log->GetSettings().FileLogCategories.Count(), static_cast<int>(c.Expected.size()));
    EXPECT_EQ(FileMessages(DailyFile()), c.Expected);
  }
}

TEST_F(SystemLogTest, FileSettingsApplyFromTheNextEntry) {
  auto log = NewLog();
  EXPECT_EQ(log->GetDefaultFileLogFolder(), (Root() / "Log").string());
  EXPECT_EQ(log->GetEffectiveFileLogFolder(), log->GetDefaultFileLogFolder());
  log->Log(lcInfo, "default folder");
  fClock->RunUntilIdle();

  TSystemLogSettings settings = log->GetSettings();
  settings.FileLogFolder = (Root() / "elsewhere" / "logs").string();
  log->SetSettings(settings);
  log->Log(lcInfo, "own folder");
  fClock->RunUntilIdle();
  settings.FileLogEnabled = false;
  log->SetSettings(settings);
  log->Log(lcInfo, "not written");
  fClock->RunUntilIdle();

  EXPECT_EQ(FileMessages(DailyFile()), std::vector<std::string>{"default folder"});
  EXPECT_EQ(FileMessages(Root() / "elsewhere" / "logs" / "2024-05-01.log"), std::vector<std::string>{"own folder"});
}

TEST_F(SystemLogTest, SettingsAreReadFromTheConfiguration) {
  SetOption("Limit", "250");
  SetOption("FileLogEnabled", "off");
  SetOption("FileLogFolder", "/srv/logs");
  SetOption("FileLogCategories", "Error,Warning");
  auto log = NewLog(false);
  const TSystemLogSettings settings = log->GetSettings();
  EXPECT_EQ(settings.EntryLimit, 250);
  EXPECT_FALSE(settings.FileLogEnabled);
  EXPECT_EQ(settings.FileLogFolder, "/srv/logs");
  EXPECT_EQ(settings.FileLogCategories, (TLogCategories{lcError, lcWarning}));
  EXPECT_EQ(log->GetEffectiveFileLogFolder(), "/srv/logs");
}

TEST_F(SystemLogTest, InMemoryModeWritesNoFileAndTurnsNoOutputOn) {
  fInstance.Config().Set("systemlog", "SystemLogInterface0", "Type", "File");
  auto log = NewLog(false);
  auto outputs = log->GetLogInterfaces();
  outputs->SetConfig(fInstance.Config().ReadMultiSectionValues("systemlog", outputs->GetSectionPrefix()));
  ASSERT_EQ(outputs->GetCount(), 1);
  log->Log(lcError, "Nothing on disk");
  fClock->RunUntilIdle();
  EXPECT_FALSE(outputs->GetActive());
  EXPECT_FALSE(outputs->GetItem(0)->GetActive());
  EXPECT_FALSE(std::filesystem::exists(Root() / "Log"));
  EXPECT_FALSE(std::filesystem::exists(Root() / "SystemLog-2024-05-01.log"));
  EXPECT_EQ(fRecorder.Entries().size(), 1u);
}

TEST_F(SystemLogTest, UnwritableLogFolderLosesTheLinesButNotTheLogging) {
  // A folder below a plain file cannot be made, whoever we run as.
  std::ofstream(Root() / "blocker") << "x";
  SetOption("FileLogFolder", (Root() / "blocker" / "Log").string());
  fInstance.Config().Set("systemlog", "SystemLogInterface0", "Type", "File");
  auto log = NewLog();
  auto outputs = log->GetLogInterfaces();
  outputs->SetConfig(fInstance.Config().ReadMultiSectionValues("systemlog", outputs->GetSectionPrefix()));
  test::TStandardErrorToFile terminal;
  log->Log(lcInfo, "first");
  log->Log(lcInfo, "second");
  fClock->RunUntilIdle();
  EXPECT_EQ(log->GetLastSeqNo(), 1);
  EXPECT_EQ(fRecorder.Entries().size(), 2u);
  EXPECT_EQ(ReadCRLFLines(Root() / "SystemLog-2024-05-01.log"),
            (std::vector<std::string>{"2024-05-01 13:45:07\tInformation\tfirst",
                                      "2024-05-01 13:45:07\tInformation\tsecond"}));
  // Said once, not once per line.
  const std::string notice = "Cannot write the log file \"" + (Root() / "blocker" / "Log" / "2024-05-01.log").string() +
                             "\": Not a directory. Its entries are lost until it can be written again";
  EXPECT_EQ(terminal.Text(), "2024-05-01 13:45:07.250 Error    " + notice + "\n");
  ASSERT_EQ(Syslog().size(), 1u);
  EXPECT_EQ(Syslog()[0].Text, notice);
}

TEST_F(SystemLogTest, EntriesStillQueuedAtShutdownReachTheDailyFile) {
  SetOption("RepeatLimit", "0");  // entries of one kind, every one of them wanted in the file
  auto log = NewLog();
  for (int i = 0; i < 200; ++i) log->Log(lcInfo, "entry " + std::to_string(i));
  // No waiting for the writer: releasing the log must not drop what it still holds.
  fInstance.SetSystemLog(nullptr);
  log.reset();
  auto messages = FileMessages(DailyFile());
  ASSERT_EQ(messages.size(), 200u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(messages[static_cast<size_t>(i)], "entry " + std::to_string(i));
}

// ---------------------------------------------------------------- many threads

TEST_F(SystemLogTest, ManyThreadsLoggingAtOnceLoseNoEntry) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 500;
  constexpr int kTotal = kThreads * kPerThread;
  fInstance.Config().Set("systemlog", "SystemLogInterface0", "Type", "File");
  SetOption("RepeatLimit", "0");  // entries of one kind, every one of them wanted in the file
  auto log = NewLog();
  auto outputs = log->GetLogInterfaces();
  outputs->SetConfig(fInstance.Config().ReadMultiSectionValues("systemlog", outputs->GetSectionPrefix()));

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&log, t] {
      for (int i = 0; i < kPerThread; ++i)
        log->Log(lcInfo, "thread " + std::to_string(t) + " entry " + std::to_string(i));
    });
  for (auto& thread : threads) thread.join();
  fClock->RunUntilIdle();

  EXPECT_EQ(log->GetFirstSeqNo(), 0);
  EXPECT_EQ(log->GetLastSeqNo(), kTotal - 1);
  // Numbers are consecutive, and each thread's entries keep its own order.
  auto entries = log->GetEntries(0);
  ASSERT_EQ(entries.size(), static_cast<size_t>(kTotal));
  std::vector<int> nextOfThread(kThreads, 0);
  for (size_t i = 0; i < entries.size(); ++i) {
    ASSERT_EQ(entries[i].SeqNo, static_cast<int64_t>(i));
    int t = -1, n = -1;
    ASSERT_EQ(std::sscanf(entries[i].LogMessage.c_str(), "thread %d entry %d", &t, &n), 2);
    ASSERT_EQ(n, nextOfThread[static_cast<size_t>(t)]++);
  }

  std::multiset<std::string> expected;
  for (const auto& entry : entries) expected.insert(entry.LogMessage);
  auto announced = fRecorder.Entries();
  std::multiset<int64_t> announcedNumbers;
  for (const auto& entry : announced) announcedNumbers.insert(entry.SeqNo);
  EXPECT_EQ(announced.size(), static_cast<size_t>(kTotal));
  EXPECT_EQ(std::set<int64_t>(announcedNumbers.begin(), announcedNumbers.end()).size(), static_cast<size_t>(kTotal));

  auto daily = FileMessages(DailyFile());
  EXPECT_EQ(std::multiset<std::string>(daily.begin(), daily.end()), expected);
  std::multiset<std::string> written;
  for (const auto& line : ReadCRLFLines(Root() / "SystemLog-2024-05-01.log"))
    written.insert(line.substr(line.rfind('\t') + 1));
  EXPECT_EQ(written, expected);
}

TEST_F(SystemLogTest, LoggingNeverWaitsForTheWriter) {
  SetOption("RepeatLimit", "0");  // entries of one kind, every one of them wanted in the file
  auto log = NewLog();
  fInstance.Config().Set("systemlog", "SystemLogInterface0", "Type", "File");
  auto outputs = log->GetLogInterfaces();
  outputs->SetConfig(fInstance.Config().ReadMultiSectionValues("systemlog", outputs->GetSectionPrefix()));
  std::thread logger;
  {
    // The writer needs this lock to hand entries to the outputs: it stalls on the first one.
    TUpdateScope stallWriter(*log);
    logger = std::thread([&log] {
      for (int i = 0; i < 300; ++i) log->Log(lcInfo, "entry " + std::to_string(i));
    });
    logger.join();  // returns although the writer cannot go on
    EXPECT_EQ(log->GetLastSeqNo(), 299);
    // The writer got at most as far as the first line: the callers wrote none.
    EXPECT_LE(ReadCRLFLines(DailyFile()).size(), 1u);
  }
  fClock->RunUntilIdle();
  EXPECT_EQ(FileMessages(DailyFile()).size(), 300u);
  EXPECT_EQ(ReadCRLFLines(Root() / "SystemLog-2024-05-01.log").size(), 300u);
}

TEST(SystemLogConsoleLine, OneReadableLinePerEntry) {
  struct {
    TLogCategory Level;
    const char* Message;
    const char* Expected;
  } cases[] = {
      {lcInfo, "Playout running", "2026-12-13 10:15:02.125 Info     Playout running\n"},
      {lcError, "Cannot open\r\n\"a.mp3\"", "2026-12-13 10:15:02.125 Error    Cannot open  \"a.mp3\"\n"},
      {lcPlaylist, "", "2026-12-13 10:15:02.125 Playlist \n"},
      {lcWarning, "Unknown command \"\x1b]0;owned\x07\x1b[2J\"",
       "2026-12-13 10:15:02.125 Warning  Unknown command \"\\x1B]0;owned\\x07\\x1B[2J\"\n"},
      {lcWarning, "C1 \xc2\x9b" "31m, tab\tand DEL\x7f, \xc3\xa4 stays",
       "2026-12-13 10:15:02.125 Warning  C1 \\u009B31m, tab\\x09and DEL\\x7F, \xc3\xa4 stays\n"},
  };
  for (const auto& c : cases) {
    TSystemLogEntry entry;
    ASSERT_TRUE(TryEncodeDateTime({2026, 12, 13, 10, 15, 2, 125}, entry.Timestamp));
    entry.LogLevel = c.Level;
    entry.LogMessage = c.Message;
    EXPECT_EQ(TSystemLog::ConsoleLine(entry), c.Expected);
  }
}

TEST_F(SystemLogTest, WhatCameFromOutsideIsCutAndItsPasswordsMasked) {
  auto log = NewLog();
  const std::string huge = "SYSTEMLOG " + std::string(15 << 20, 'x');
  struct TCase {
    const char* Name;
    std::string Message;
    std::string Kept;  // exact, or a prefix when it ends with "*"
  };
  const TCase cases[] = {
      {"a stream address", "Cannot open \"icecast://source:hack%20me@radio.example:8000/live?x=1\": refused",
       "Cannot open \"icecast://source:***@radio.example:8000/live?x=1\": refused"},
      {"two addresses and a query secret", "from http://a:b@h/ to https://h/p?key=k1&x=2 and ftp://u:pw@f",
       "from http://a:***@h/ to https://h/p?key=***&x=2 and ftp://u:***@f"},
      {"no address", "Mixer: 3 channels", "Mixer: 3 channels"},
      {"a command of 15 MB", "Unknown command \"" + huge + "\"", "Unknown command \"SYSTEMLOG xxx*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    log->Log(lcWarning, c.Message);
    const std::string kept = log->GetEntries(log->GetLastSeqNo()).at(0).LogMessage;
    if (c.Kept.back() == '*') {
      EXPECT_EQ(kept.rfind(c.Kept.substr(0, c.Kept.size() - 1), 0), 0u);
      EXPECT_LE(kept.size(), TSystemLog::MaxLogMessageBytes + 64);
      EXPECT_NE(kept.find(" ... (" + std::to_string(c.Message.size()) + " bytes, cut)"), std::string::npos);
    } else {
      EXPECT_EQ(kept, c.Kept);
    }
  }
  fInstance.SetSystemLog(nullptr);
  log.reset();
  // Such a command adds kilobytes to the daily file, not megabytes.
  std::error_code error;
  EXPECT_LT(std::filesystem::file_size(DailyFile(), error), 64u * 1024u);
  EXPECT_FALSE(error);
}

// ---------------------------------------------------------------- floods

TEST(SystemLogRepeats, EntriesAreOfOneKindWhenOnlyWhatVariesDiffers) {
  const std::string many(300, 'a');
  struct {
    TLogCategory CategoryA;
    std::string A;
    TLogCategory CategoryB;
    std::string B;
    bool Same;
  } cases[] = {
      {lcWarning, "Unknown command \"FOO 1\"", lcWarning, "Unknown command \"BAR \"x\" 2\"", true},
      {lcWarning, "Unknown command \"FOO\"", lcError, "Unknown command \"FOO\"", false},  // another category
      {lcWarning, "Unknown command \"FOO\"", lcWarning, "Nothing serves \"FOO\" now", false},
      {lcInfo, "Loaded 12 items in 0.3 s", lcInfo, "Loaded 7 items in 1.25 s", true},
      {lcInfo, "REST server: peer 10.0.0.1 refused", lcInfo, "REST server: peer 10.0.0.2 refused", true},
      // Who speaks keeps its number.
      {lcPlaylist, "Playlist 1: playing \"t1\"", lcPlaylist, "Playlist 1: playing \"t2\"", true},
      {lcPlaylist, "Playlist 1: playing \"t1\"", lcPlaylist, "Playlist 2: playing \"t1\"", false},
      {lcInfo, "Stream lost", lcInfo, "Stream found", false},
      // A long text without digits counts by its beginning.
      {lcInfo, "x " + many + " b", lcInfo, "x " + many + " c", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.A + " / " + c.B);
    const std::string a = TSystemLogRepeats::KindOf(c.CategoryA, c.A), b = TSystemLogRepeats::KindOf(c.CategoryB, c.B);
    EXPECT_EQ(a == b, c.Same) << a << "\n" << b;
    EXPECT_LE(a.size(), TSystemLogRepeats::MaxKindBytes + 16);
  }
  EXPECT_EQ(TSystemLogRepeats::KindOf(lcWarning, "Unknown command \"FOO 1\""), "Warning|Unknown command \"...\"");
  EXPECT_EQ(TSystemLogRepeats::KindOf(lcPlaylist, "Playlist 1: 3 items, \"a\" to \"b\" at 10:00"),
            "Playlist|Playlist 1: ... items, \"...\" at ...");
}

// A minute of bad commands at 734 a second among the entries that matter:
// the daily file gets the first of the flood, one line for the rest when the
// minute is over, and every other entry; the history keeps them all.
TEST_F(SystemLogTest, AFloodOfOneKindIsSummedUpOnceAMinute) {
  constexpr int kPerSecond = 734;
  struct TCase {
    const char* Name;
    const char* RepeatLimit;  // nullptr: key missing
    size_t CommandBytes;
    int Written;       // of the flood, before its summary
    const char* Held;  // in the summary; nullptr: none
  } cases[] = {
      {"short commands", nullptr, 20, 100, "43,940"},
      {"commands of 3.7 KB", nullptr, 3700, 27, "44,013"},  // 100 KiB of them
      {"a limit of its own", "6", 20, 6, "44,034"},  // the six other entries fit it too
      {"no limit", "0", 20, 60 * kPerSecond, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(Root() / "Log");
    fInstance.Config().EraseSection("systemlog", "SystemLog");
    if (c.RepeatLimit) SetOption("RepeatLimit", c.RepeatLimit);
    auto log = NewLog();
    const int64_t firstSeqNo = log->GetLastSeqNo() + 1;
    std::vector<std::string> others;
    for (int second = 0; second < 60; ++second) {
      for (int i = 0; i < kPerSecond; ++i) {
        std::string command = "FOO" + std::to_string(second * kPerSecond + i) + " ";
        command.resize(c.CommandBytes, 'x');
        log->Log(lcWarning, "Unknown command \"" + command + "\"");
      }
      if (second % 10 == 0) {
        others.push_back("Playlist 1: playing \"t" + std::to_string(second) + "\"");
        log->Log(lcPlaylist, others.back());
      }
      fClock->Advance(second == 59 ? 999 : 1000);
    }
    // The minute is not over: its summary waits.
    const auto before = FileMessages(DailyFile());
    EXPECT_EQ(before.size(), static_cast<size_t>(c.Written) + others.size());
    fClock->Advance(1);

    const int flood = 60 * kPerSecond;
    EXPECT_EQ(log->GetLastSeqNo() - firstSeqNo + 1, flood + static_cast<int64_t>(others.size()));
    const auto messages = FileMessages(DailyFile());
    size_t floodLines = 0;
    std::vector<std::string> rest;
    for (const auto& message : messages)
      if (message.rfind("Unknown command \"FOO", 0) == 0)
        ++floodLines;
      else
        rest.push_back(message);
    EXPECT_EQ(floodLines, static_cast<size_t>(c.Written));
    std::vector<std::string> expected = others;
    if (c.Held) {
      expected.push_back("Unknown command \"...\" (and " + std::string(c.Held) + " more like this in the last minute)");
      EXPECT_LT(std::filesystem::file_size(DailyFile()), 1u << 20);
    }
    EXPECT_EQ(rest, expected);

    // A new minute: the next of the kind goes through at once.
    log->Log(lcWarning, "Unknown command \"BAR\"");
    fClock->RunUntilIdle();
    EXPECT_EQ(FileMessages(DailyFile()).back(), "Unknown command \"BAR\"");
  }
}

// A flood whose lines differ in their words (a client's text logged
// unquoted) makes a new kind of nearly every line: all kinds together still
// write under a megabyte a minute, and every line of the flood is either
// written or counted in a summary.
TEST_F(SystemLogTest, AFloodOfManyKindsStaysUnderAMegabyteAMinute) {
  constexpr int kPerSecond = 734, kKinds = 1100;
  auto letters = [](int iNumber) {
    std::string word;
    do {
      word += static_cast<char>('a' + iNumber % 26);
      iNumber /= 26;
    } while (iNumber > 0);
    return word;
  };
  auto log = NewLog();
  for (int second = 0; second < 60; ++second) {
    for (int i = 0; i < kPerSecond; ++i)
      log->Log(lcWarning, "REST server: bad header " + letters((second * kPerSecond + i) % kKinds) + " " +
                              std::string(2400, 'y'));
    fClock->Advance(second == 59 ? 999 : 1000);
  }
  // The kinds' minutes end within the next minute: all their summaries are written.
  fClock->Advance(1);
  log->Log(lcInfo, "Next minute");
  fClock->Advance(60000);
  EXPECT_LT(std::filesystem::file_size(DailyFile()), 1u << 20);
  int64_t written = 0, held = 0;
  size_t summaries = 0;
  bool nextMinute = false;
  for (const auto& message : FileMessages(DailyFile())) {
    const size_t at = message.find(" (and ");
    if (at != std::string::npos && message.ends_with(" more like this in the last minute)")) {
      std::string count = message.substr(at + 6);
      count.erase(std::remove(count.begin(), count.end(), ','), count.end());
      held += std::stoll(count);
      ++summaries;
    } else if (message == "Next minute") {
      nextMinute = true;
    } else {
      ASSERT_EQ(message.rfind("REST server: bad header ", 0), 0u) << message.substr(0, 80);
      ++written;
    }
  }
  EXPECT_GT(written, 0);
  EXPECT_GT(summaries, 0u);
  EXPECT_EQ(written + held, 60 * kPerSecond);
  EXPECT_TRUE(nextMinute);
}

TEST_F(SystemLogTest, WhatAFloodHeldIsCountedAtShutdown) {
  auto log = NewLog();
  for (int i = 0; i < 150; ++i) log->Log(lcError, "REST server: request " + std::to_string(i) + " failed");
  log->Log(lcInfo, "Stopping");
  fClock->Advance(30000);
  fInstance.SetSystemLog(nullptr);
  log.reset();
  const auto messages = FileMessages(DailyFile());
  ASSERT_EQ(messages.size(), 102u);
  EXPECT_EQ(messages[99], "REST server: request 99 failed");
  EXPECT_EQ(messages[100], "Stopping");
  EXPECT_EQ(messages[101], "REST server: request ... failed (and 50 more like this in the last minute)");
}

// The daily file stops taking lines and takes them again later: the terminal
// and the computer's log hear it once each way, and the file itself says how
// many lines it lost.
TEST_F(SystemLogTest, ALogThatCannotBeWrittenIsReportedOnceAndItsLossCounted) {
  struct TCase {
    const char* Name;
    bool FullDisk;  // else the file-size limit
    const char* Reason;
  } cases[] = {{"a full disk", true, "No space left on device"}, {"the file-size limit", false, "File too large"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove_all(Root() / "Log");
    std::filesystem::create_directories(Root() / "Log");
    {
      std::lock_guard<std::mutex> guard(fSyslogMutex);
      fSyslog.clear();
    }
    auto log = NewLog();
    std::unique_ptr<test::TFileSizeLimitScope> limit;
    if (c.FullDisk) {
      std::filesystem::create_symlink("/dev/full", DailyFile());
    } else {
      limit = std::make_unique<test::TFileSizeLimitScope>(1500);  // some lines fit
      ASSERT_TRUE(limit->IsSet());
    }
    test::TStandardErrorToFile terminal;
    const std::string dots(50, '.');
    for (int i = 0; i < 40; ++i) log->Log(lcInfo, "entry " + std::to_string(100 + i) + dots);
    fClock->RunUntilIdle();
    const size_t writtenBefore = c.FullDisk ? 0 : ReadCRLFLines(DailyFile()).size();
    if (!c.FullDisk) {
      EXPECT_GT(writtenBefore, 0u);
      EXPECT_LT(writtenBefore, 40u);
    }
    // Room again.
    if (c.FullDisk) std::filesystem::remove(DailyFile());
    limit.reset();
    log->Log(lcInfo, "entry 140" + dots);
    log->Log(lcInfo, "entry 141" + dots);
    fClock->RunUntilIdle();
    const std::string text = terminal.Text();

    const std::string file = DailyFile().string();
    const std::string lost = std::to_string(40 - writtenBefore) + " log entries were lost";
    const std::vector<std::string> notices{
        "Cannot write the log file \"" + file + "\": " + c.Reason +
            ". Its entries are lost until it can be written again",
        "The log file \"" + file + "\" can be written again: " + lost};
    // "2024-05-01 13:45:07.250 " and the level before each text.
    std::vector<std::string> onTerminal;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) onTerminal.push_back(line.substr(std::min<size_t>(24, line.size())));
    EXPECT_EQ(onTerminal, (std::vector<std::string>{"Error    " + notices[0], "Warning  " + notices[1]})) << text;
    const auto syslog = Syslog();
    ASSERT_EQ(syslog.size(), 2u);
    EXPECT_EQ(syslog[0].Priority, LOG_ERR);
    EXPECT_EQ(syslog[0].Text, notices[0]);
    EXPECT_EQ(syslog[1].Priority, LOG_WARNING);
    EXPECT_EQ(syslog[1].Text, notices[1]);
    // The first line the file takes again gives the count.
    const auto messages = FileMessages(DailyFile());
    ASSERT_EQ(messages.size(), writtenBefore + 3);
    EXPECT_EQ(std::vector<std::string>(messages.end() - 3, messages.end()),
              (std::vector<std::string>{lost + ": the log file could not be written", "entry 140" + dots,
                                        "entry 141" + dots}));
  }
}
