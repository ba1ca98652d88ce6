/*
 * Pins down what other code relies on in messages: the number and name of each type, the content
 * and debug text of a record, and when and where a debug bug report is saved. The type and record
 * tests need no setup. The report tests use a test instance, whose root folder receives the file
 * and whose log tells the outcome. The report settings are set through a free function and outlast
 * an instance, so they are put back after each of these tests.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "Classes/core/BugReport.h"
#include "Classes/core/DebugTools.h"
#include "Classes/messages/MessageRec.h"
#include "Classes/messages/Messages.h"
#include "TestInstance.h"

using namespace skarvel;

// Samples spread over the list: a type inserted or removed in the middle shifts the numbers behind
// it and fails here. Each sample is checked in both directions, number to name and name to number.
TEST(MessageTypes, OrdinalsAndNamesAreFixed) {
  struct Case {
    int Ordinal;
    const char* Name;
  } cases[] = {
      {0, "MSG_NONE"},
      {3, "MSG_EXECUTE"},
      {9, "MSG_CHANGE"},
      {14, "MSG_SYSTEMLOG_LOG"},
      {26, "MSG_INSTANCE_ONAIRCHANGE"},
      {33, "MSG_INSTANCE_STARTUP"},
      {39, "MSG_LOGICENGINE_SETPARAMETER"},
      {57, "MSG_SOURCECONTROL_STARTNEXT"},
      {104, "MSG_ITEM_START"},
      {108, "MSG_REMOTE_COMMAND"},
      {142, "MSG_ENCODERCONNETION_TITLEUPDATE"},
      {213, "MSG_RODECASTER_FADERSTATE_CHANGE"},
      {215, "MSG_PLAYBACKCONTROL_PLAY_DETACHED"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(MessageTypeToString(static_cast<TMessageType>(c.Ordinal)), c.Name);
    TMessageType parsed;
    ASSERT_TRUE(TryStringToMessageType(c.Name, parsed));
    EXPECT_EQ(parsed, c.Ordinal);
  }
  EXPECT_EQ(MESSAGE_TYPE_COUNT, 218);
  EXPECT_EQ(MSG_DSPPLUGIN_FAULT, 216);
  EXPECT_EQ(MSG_PLAYBACKCONTROL_PLAY_DETACHED, 215);
}

TEST(MessageTypes, EveryNameIsUniqueAndRoundTrips) {
  // The set holds views, not copies, so the names must stay in memory for as long as the loop
  // runs.
  std::set<std::string_view> names;
  for (int i = 0; i < MESSAGE_TYPE_COUNT; ++i) {
    auto name = MessageTypeToString(static_cast<TMessageType>(i));
    ASSERT_TRUE(name.starts_with("MSG_")) << i;
    ASSERT_TRUE(names.insert(name).second) << name;
    TMessageType back;
    ASSERT_TRUE(TryStringToMessageType(name, back));
    ASSERT_EQ(back, i);
  }
  TMessageType ignored;
  // Names are matched as they are spelled in the list, where this one lacks the C before the T;
  // the dictionary spelling is not accepted.
  EXPECT_FALSE(TryStringToMessageType("MSG_ENCODERCONNECTION_TITLEUPDATE", ignored));
}

TEST(MessageRec, FreshRecordIsEmptyAndStamped) {
  const int64_t before = TickCount64();
  TMessageRec r;
  EXPECT_EQ(r.MessageType, MSG_NONE);
  EXPECT_EQ(r.Sender, 0);
  EXPECT_EQ(r.DataCount(), 0u);
  EXPECT_EQ(r.ExtData, nullptr);
  // The real clock may move between the calls, so the stamp is only required to lie between a
  // reading before and one after.
  EXPECT_GE(r.Created, before);
  EXPECT_LE(r.Created, TickCount64());
}

TEST(MessageRec, ChangeBitsSurviveAsUnsigned32) {
  // The bits make 0x88000001, which is more than a signed 32-bit integer can hold; reading it back
  // unchanged shows that the top bit is not taken for a sign.
  const uint32_t bits = 0x80000001u | 0x8000000u;
  auto r = TMessageRec::Create(7, MSG_CHANGE, MakeVariantArray({bits}), nullptr);
  EXPECT_EQ(r.DataAt(0).AsCardinal(), bits);
  // Reading past the single entry gives an empty value instead of an error, so handlers may ask
  // for data a sender left out.
  EXPECT_TRUE(r.DataAt(5).IsEmpty());
}

TEST(MessageRec, CopiesShareTheDataArray) {
  auto r = TMessageRec::Create(1, MSG_TIMER, MakeVariantArray({std::string("tick")}), nullptr);
  TMessageRec copy = r;
  // Both records point to one array, so a change made through one of them would show in the other.
  EXPECT_EQ(copy.Data.get(), r.Data.get());
}

TEST(MessageRec, DebugText) {
  auto r = TMessageRec::Create(0x1234, MSG_CHANGE,
                               MakeVariantArray({uint32_t(0x8000000), int16_t(-1), uint8_t(7), int64_t(1), true,
                                                 std::string("Grüße"), 2.5, TVariantDate{2.0}, TVariant()}),
                               nullptr);
  // Integers are written in hex at the width of their type, so int16_t -1 becomes FFFF and uint8_t
  // 7 becomes 07. The two letters outside ASCII give one underscore each, although they take two
  // bytes in UTF-8. The date 2.0 is 01/01/1900, and an empty value is a question mark.
  EXPECT_EQ(MessageRecToString(r),
            "MSG_CHANGE 0000000000001234 08000000 FFFF 07 0000000000000001 T Gr__e 2.5 01/01/1900 ?");
}

// ---------------------------------------------------------------- debug bug reports

namespace {

class DebugBugReport : public ::testing::Test {
protected:
  test::TTestInstance fInstance;
  // Initialised from fInstance, so it has to be declared after it.
  std::string fRoot = fInstance.GetRootFolder();

  void TearDown() override { SetBugReportSettings({}); }

  std::vector<std::string> LogTexts(TLogCategory iCategory) {
    std::vector<std::string> texts;
    for (const auto& entry : fInstance.Log().Entries())
      if (entry.Category == iCategory) texts.push_back(entry.Message);
    return texts;
  }
};

}  // namespace

TEST_F(DebugBugReport, SavedOnlyWhenForcedOrInDebugMode) {
  EXPECT_FALSE(SaveDebugBugReport(fInstance, false));
  // A save that is not wanted leaves no trace in the log either.
  EXPECT_TRUE(fInstance.Log().Entries().empty());
  EXPECT_FALSE(std::filesystem::exists(fRoot + "bugreport.txt"));

  EXPECT_TRUE(SaveDebugBugReport(fInstance, true));
  fInstance.SetOptions({goDebugMode});
  EXPECT_TRUE(SaveDebugBugReport(fInstance, false));
  // One entry for the forced save and one for debug mode. Both name the same file, so a later
  // report takes the place of the earlier one.
  EXPECT_EQ(LogTexts(lcError), std::vector<std::string>(2, "Bug report saved as " + fRoot + "bugreport.txt"));
  std::ifstream report(fRoot + "bugreport.txt");
  std::string firstLine;
  std::getline(report, firstLine);
  EXPECT_EQ(firstLine, "Skarvel bug report");
}

TEST_F(DebugBugReport, GoesToTheConfiguredFile) {
  const std::string file = fRoot + "reports/last.txt";
  // The folder must exist beforehand: saving does not create it, as the missing folder in the next
  // test shows.
  std::filesystem::create_directories(fRoot + "reports");
  SetBugReportSettings({file, true, true});
  EXPECT_TRUE(SaveDebugBugReport(fInstance, true));
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(fRoot + "bugreport.txt"));
  EXPECT_EQ(LogTexts(lcError), std::vector<std::string>{"Bug report saved as " + file});
}

TEST_F(DebugBugReport, AFileThatCannotBeWrittenIsLoggedAsAnError) {
  // The temporary stream closes at the end of this statement, so the file is on disk before a path
  // tries to use it as a folder.
  std::ofstream(fRoot + "plain") << "a file, not a folder";
  struct TCase {
    const char* Name;
    std::string File;
  };
  const TCase cases[] = {
      {"missing folder", fRoot + "missing/bugreport.txt"},
      {"a file in place of the folder", fRoot + "plain/bugreport.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const size_t before = fInstance.Log().Entries().size();
    SetBugReportSettings({c.File, true, true});
    EXPECT_FALSE(SaveDebugBugReport(fInstance, true));
    const auto entries = fInstance.Log().Entries();
    ASSERT_EQ(entries.size(), before + 1);
    EXPECT_EQ(entries.back().Category, lcError);
    // rfind with position 0 tests for a prefix. What follows it, such as the system's reason, may
    // differ and is not compared.
    EXPECT_EQ(entries.back().Message.rfind("Error saving bug report " + c.File + ": Cannot create file", 0), 0u)
        << entries.back().Message;
  }
  EXPECT_TRUE(LogTexts(lcInfo).empty());
  for (const auto& text : LogTexts(lcError)) EXPECT_EQ(text.find("Bug report saved"), std::string::npos) << text;
}

TEST_F(DebugBugReport, SavedWhileEitherAutomaticSaveIsOn) {
  struct TCase {
    bool AutoSave, IfNotSent, Saved;
  };
  // One of the two settings is enough for a save. With both off, even the forced call returns
  // false and logs a warning instead.
  const TCase cases[] = {{true, true, true}, {true, false, true}, {false, true, true}, {false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.AutoSave << c.IfNotSent);
    // A report left by the previous round would otherwise make the check for the file pass or fail
    // wrongly.
    std::filesystem::remove(fRoot + "bugreport.txt");
    SetBugReportSettings({"", c.AutoSave, c.IfNotSent});
    const size_t warnings = LogTexts(lcWarning).size();
    EXPECT_EQ(SaveDebugBugReport(fInstance, true), c.Saved);
    EXPECT_EQ(std::filesystem::exists(fRoot + "bugreport.txt"), c.Saved);
    EXPECT_EQ(LogTexts(lcWarning).size(), warnings + (c.Saved ? 0 : 1));
  }
}
