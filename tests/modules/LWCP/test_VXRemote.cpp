// The LWCP remote base and the VX telephone remote against a VX system
// simulator on loopback TCP: the line layout, the login and the studio
// selection after it, refused logins and error acknowledgements, line events
// announced with their values, lines that do not fit or do not parse logged
// and passed over on a connection that stays up, the operations' lines, and
// the login again after the system restarts.
#include <gtest/gtest.h>

#include <algorithm>

#include "Instance/RemoteCommandFixture.h"
#include "VXSimulator.h"
#include "modules/LWCP/LWCPRemote.h"

namespace skarvel::test {
namespace {

using TVXTexts = std::vector<std::string>;

// Command and object end at blanks or tabs, and a run of them counts as one separator; what
// follows is handed on unsplit as the properties. "ack cc " therefore splits with empty
// properties, while "ack cc" has no separator after the object and is refused, as is a line that
// starts with a blank.
TEST(LWCPLines, ALineSplitsIntoCommandObjectAndPropertiesWithABlankAfterTheObject) {
  struct TCase {
    std::string Line;
    bool Split;
    TVXTexts Parts;
  };
  const std::vector<TCase> cases = {
      {"event studio.line#2 state=IDLE, hybrid=1", true, {"event", "studio.line#2", "state=IDLE, hybrid=1"}},
      {"ack\t cc \t logged=TRUE", true, {"ack", "cc", "logged=TRUE"}},
      {"ack cc ", true, {"ack", "cc", ""}},
      {"ack cc", false, {}},
      {"ack", false, {}},
      {" ack cc x", false, {}},
      {"", false, {}},
  };
  for (const TCase& c : cases) {
    std::string command, object, properties;
    ASSERT_EQ(SplitLWCPLine(c.Line, command, object, properties), c.Split) << c.Line;
    // The parts are compared just for lines that split; what a refused line leaves in the three
    // strings is not part of the check.
    if (c.Split) {
      EXPECT_EQ((TVXTexts{command, object, properties}), c.Parts) << c.Line;
    }
  }
}

// Puts a real remote on a loopback connection to the simulator. The model records what the remote
// wrote, the recorder what the remote announced, and the instance's log what it reported; the
// tests compare these three.
class VXRemoteTest : public RemoteCommandTestBase {
protected:
  // The quote in the password makes each accepted login a check of the escaping as well. The model
  // is declared before the system that works on it, so it is destroyed after it, and its lines
  // outlast a stop of the system.
  TVXSystemModel fModel{"studio1", "pa\"ss"};
  std::unique_ptr<TVXSystem> fSystem = std::make_unique<TVXSystem>(fModel);
  std::shared_ptr<TVXLWCPRemote> fRemote;
  std::unique_ptr<TMessageRecorder> fNotices;

  // The recorder goes before the remote it listens to, and the simulator goes last, so the remote
  // still has its peer while it is being ended.
  void TearDown() override {
    fNotices.reset();
    RemoteCommandTestBase::TearDown();
    if (fRemote) fRemote->BeforeDestruction();
    fSystem.reset();
  }
  // The remote on, logged in (or refused) and, when it selects one, answered for its studio.
  void AddVX(TSettings iSettings, size_t iLines) {
    iSettings.push_back({"Host", "127.0.0.1"});
    iSettings.push_back({"Port", std::to_string(fSystem->Port())});
    fRemote = CreateInstanceObject<TVXLWCPRemote>(fInstance);
    // The recorder is in place before the remote is switched on, otherwise the lines of the login
    // would be missed.
    fNotices = std::make_unique<TMessageRecorder>(fInstance, fRemote);
    fRemote->SetConfig(Settings(iSettings));
    fController->Add(fRemote);
    fRemote->SetActive(true);
    ASSERT_TRUE(WaitForNetwork([&] { return fModel.Lines().size() >= iLines; }, 10, fClock.get()));
  }
  // Waits for at least iCount notices of the type and returns all that came by then. A timeout is
  // not reported here but shows as a wrong count or text in the caller.
  std::vector<TMessageRecorder::TEntry> Notices(TMessageType iType, size_t iCount) {
    WaitForNetwork([&] { return fNotices->Of(iType).size() >= iCount; }, 10, fClock.get());
    return fNotices->Of(iType);
  }
  // For notices whose first value is the line itself, such as MSG_LWCP_SEND and MSG_LWCP_RECEIVE.
  std::vector<std::string> Texts(TMessageType iType, size_t iCount) {
    std::vector<std::string> texts;
    for (const auto& e : Notices(iType, iCount)) texts.push_back(e.Data.at(0).AsString());
    return texts;
  }
  // Matches any part of the message, so a short text also finds the longer entries that contain
  // it.
  std::vector<TLogEntry> LogOf(const std::string& iText) {
    std::vector<TLogEntry> found;
    for (const auto& entry : fInstance.Log().Entries())
      if (entry.Message.find(iText) != std::string::npos) found.push_back(entry);
    return found;
  }
};

TEST_F(VXRemoteTest, ItLogsInAndSelectsItsStudioByIdOrByName) {
  AddVX({{"User", "studio1"}, {"Password", "pa\"ss"}, {"Studio", "12"}}, 2);
  EXPECT_EQ(fModel.Lines(), (TVXTexts{"login cc user=\"studio1\", password=\"pa\\\"ss\"", "select studio id=12"}));
  EXPECT_EQ(LogOf("Telos VX LWCP: logged in").size(), 1u);
  EXPECT_EQ(fRemote->GetPort(), fSystem->Port());
  EXPECT_EQ(Texts(MSG_LWCP_SEND, 2), fModel.Lines());
  EXPECT_EQ(Texts(MSG_LWCP_RECEIVE, 2), (TVXTexts{"ack cc logged=TRUE", "ack studio $status=OK"}));

  // A text of digits alone is sent as an id; anything else is sent as a quoted name, including
  // "12b", the negative "-3" and the empty text.
  const std::vector<std::pair<std::string, std::string>> studios = {
      {"7", "select studio id=7"}, {"Studio \"A\"", "select studio name=\"Studio \\\"A\\\"\""},
      {"12b", "select studio name=\"12b\""}, {"-3", "select studio name=\"-3\""}, {"", "select studio name=\"\""}};
  for (const auto& [studio, line] : studios) {
    fRemote->SelectStudio(studio);
    // Each selection is awaited as the newest line before the next is sent. The login has already
    // left lines in the model, so back() has an element to return.
    ASSERT_TRUE(WaitForNetwork([&] { return fModel.Lines().back() == line; }, 10, fClock.get())) << studio;
  }
}

TEST_F(VXRemoteTest, WithoutAStudioTheEmptyNameIsSelectedAndARefusedLoginSelectsNone) {
  AddVX({{"User", "studio1"}, {"Password", "pa\"ss"}}, 2);
  EXPECT_EQ(fModel.Lines().at(1), "select studio name=\"\"");
  // The first remote is ended before the second starts, because both report to the same log.
  fRemote->SetActive(false);
  fRemote->BeforeDestruction();

  TVXSystemModel strict{"studio1", "secret"};
  TVXSystem system(strict);
  auto refused = CreateInstanceObject<TVXLWCPRemote>(fInstance);
  // These are the values of a remote without settings.
  EXPECT_EQ(refused->GetPort(), 20518);
  EXPECT_EQ(refused->GetHost(), "");
  refused->SetConfig(Settings({{"Host", "127.0.0.1"}, {"Port", std::to_string(system.Port())}, {"User", "studio1"}, {"Password", "guess"}}));
  refused->SetActive(true);
  ASSERT_TRUE(WaitForNetwork([&] { return !LogOf("login failed").empty(); }, 10, fClock.get()));
  EXPECT_EQ(LogOf("Telos VX LWCP: login failed").at(0).Category, lcError);
  // The condition never holds, so the whole time passes: a selection wrongly sent after the
  // refusal would have arrived by then.
  WaitForNetwork([] { return false; }, 0.2, fClock.get());
  EXPECT_EQ(strict.Lines(), (TVXTexts{"login cc user=\"studio1\", password=\"guess\""}));
  // A refused login does not close the connection.
  EXPECT_EQ(refused->GetConnectionState(), csConnected);
  refused->SetActive(false);
  refused->BeforeDestruction();
}

TEST_F(VXRemoteTest, LineEventsAreAnnouncedWithTheirValues) {
  AddVX({{"User", "studio1"}, {"Password", "pa\"ss"}, {"Studio", "1"}}, 2);
  fSystem->Send("event studio.line#2 state=IDLE, callstate=IDLE, hybrid=1\r\n"
                "event studio state=IDLE\r\nevent studio.line#x state=IDLE\r\nevent studio.line#2x state=IDLE\r\n"
                "event studio.line state=\"RINGING\" callstate=RINGING busy=TRUE remote=\"+49 30 1234\" "
                "caller_id=\"Anna \\\"A\\\"\" direction=IN time=65 cause=3 comment=\"on air next\" hybrid=\"2\"\r\n"
                "event studio.line#12 busy=FALSE,\r\n");
  const auto events = Notices(MSG_VX_LINEEVENT, 3);
  ASSERT_EQ(events.size(), 3u);
  // Joins the values in the order of the notice: line, hybrid, comment, the two states, time,
  // cause, busy, remote, caller_id and direction. Missing numbers read as 0, missing texts as
  // empty and a missing busy as False.
  const auto values = [](const TMessageRecorder::TEntry& iEntry) {
    std::string text;
    for (const TVariant& v : iEntry.Data) text += v.AsString() + "|";
    return text;
  };
  EXPECT_EQ(values(events[0]), "2|1||IDLE|IDLE|0|0|False||||");
  // a number written as a string is no number
  EXPECT_EQ(values(events[1]), "0|0|on air next|RINGING|RINGING|65|3|True|+49 30 1234|Anna \"A\"|IN|");
  EXPECT_EQ(values(events[2]), "12|0||||0|0|False||||");
  EXPECT_EQ(events[0].Data.at(7).AsBoolean(), false);
  EXPECT_EQ(events[1].Data.at(7).AsBoolean(), true);

  // every line that parsed is announced with its properties
  const auto commands = Notices(MSG_LWCP_COMMAND, 8);
  // Eight are the two acknowledgements of login and studio plus the six events, among them the
  // three that gave no line event.
  EXPECT_EQ(commands.size(), 8u);
  // The acknowledgements come first in the list, so the event is looked up by its object.
  const auto first = std::find_if(commands.begin(), commands.end(),
                                  [](const auto& e) { return e.Data.at(1).AsString() == "studio.line#2"; });
  ASSERT_NE(first, commands.end());
  EXPECT_EQ(first->Data.at(0).AsString(), "event");
  auto object = std::dynamic_pointer_cast<IPersistentObject>(first->ExtData);
  ASSERT_TRUE(object);
  EXPECT_EQ(object->AsJSon(false, false), R"({"state":"IDLE","callstate":"IDLE","hybrid":1.0})");
}

TEST_F(VXRemoteTest, LinesThatDoNotFitOrParseAreLoggedAndPassedOverAndErrorAcksAreLogged) {
  AddVX({{"User", "studio1"}, {"Password", "pa\"ss"}, {"Studio", "1"}}, 2);
  fSystem->Send("ack cc\r\n\r\nevent studio.line#1 a=-1\r\nevent studio.line#1 name=\"open\r\n"
                "event studio.line#1 l=[1,,2]\r\nevent studio.line#1 a=99999999999\r\n"
                "ack cc $status=ERR $msg=\"not allowed\"\r\nevent studio.line#4 state=IDLE\r\n");
  // The good event is the last line sent, so once it is announced the bad lines before it have
  // been dealt with. That it is the sole line event shows that none of them got through.
  const auto events = Notices(MSG_VX_LINEEVENT, 1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].Data.at(0).AsInteger(), 4);
  const std::vector<std::pair<std::string, TLogCategory>> logged = {
      {"LWCP: Unexpected input: ack cc", lcWarning},
      {"LWCP: Parse error: Syntax error (1)", lcWarning},
      {"LWCP: Parse error: Unterminated string", lcWarning},
      {"LWCP: Parse error: Syntax error", lcWarning},
      {"LWCP: Parse error: '99999999999' is not a valid integer value", lcWarning},
      {"Telos VX LWCP: not allowed", lcError}};
  for (const auto& [text, category] : logged) {
    const auto found = LogOf(text);
    ASSERT_FALSE(found.empty()) << text;
    EXPECT_EQ(found[0].Category, category) << text;
  }
  // the error acknowledgement of the login object is no refusal
  EXPECT_TRUE(LogOf("login failed").empty());
  // The one entry is from the real login; the later "ack cc" lines carry no logged=TRUE.
  EXPECT_EQ(LogOf("logged in").size(), 1u);
  // the empty line is not even announced
  for (const std::string& line : Texts(MSG_LWCP_RECEIVE, 9)) EXPECT_FALSE(line.empty());
  EXPECT_EQ(fSystem->Connections(), 1);
}

TEST_F(VXRemoteTest, OperationsWriteTheirLinesAndFailWithoutAConnectionAndTheLoginFollowsARestart) {
  AddVX({{"User", "studio1"}, {"Password", "pa\"ss"}, {"Studio", "1"}}, 2);
  fRemote->CallNumber(0, "0049\"30");
  fRemote->CallNumber(2, "");
  fRemote->DropCall(3);
  fRemote->TakeCall(1);
  fRemote->HoldCall(2, true);
  fRemote->HoldCall(0, false);
  // Two lines from the login and six from the operations; the comparison below skips the first
  // two.
  ASSERT_TRUE(WaitForNetwork([&] { return fModel.Lines().size() == 8; }, 10, fClock.get()));
  const TVXTexts lines = fModel.Lines();
  EXPECT_EQ(TVXTexts(lines.begin() + 2, lines.end()),
            (TVXTexts{"call studio.line number=\"0049\\\"30\"", "call studio.line#2 number=\"\"", "drop studio.line#3",
                      "take studio.line#1", "hold studio.line#2 ready=TRUE", "hold studio.line ready=FALSE"}));

  const int port = fSystem->Port();
  fSystem->Stop();
  // The remote has to notice the loss first, since a call made before that could still find the
  // connection up.
  ASSERT_TRUE(WaitForNetwork([&] { return fRemote->GetConnectionState() != csConnected; }, 10, fClock.get()));
  EXPECT_THROW(fRemote->DropCall(1), Exception);
  // The same port again, because the remote's settings still name it.
  fSystem->Listen(port);
  ASSERT_TRUE(WaitForNetwork(
      [&] {
        // The clock is pushed on so that the remote's wait before connecting again runs out. Ten
        // lines are the eight from before plus a new login and selection; the refused drop is not
        // sent later.
        fClock->Advance(100);
        return fModel.Lines().size() == 10;
      },
      10, fClock.get()));
  const TVXTexts again = fModel.Lines();
  EXPECT_EQ(TVXTexts(again.begin() + 8, again.end()),
            (TVXTexts{"login cc user=\"studio1\", password=\"pa\\\"ss\"", "select studio id=1"}));
}

}  // namespace
}  // namespace skarvel::test
