/*
 * Checks how a remote controller splits a command text, sends the commands to its observers and
 * waits out the pauses in it, and how it behaves as a configured list of remotes. A text arrives
 * either by a direct ExecuteCommand call, which runs on the calling thread, or as a
 * MSG_REMOTE_COMMAND message. What leaves the controller is recorded through an observer's message
 * queue. Time is virtual: RunUntilIdle lets pending work finish, and a pause runs out when the
 * test advances the clock, so a direct call with a pause needs a thread other than the test's.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/objects/ConfigValues.h"
#include "Classes/core/SimpleThread.h"
#include "Classes/TestInstance.h"
#include "Instance/services/RemoteController.h"

using namespace skarvel;
using skarvel::test::TTestInstance;

namespace {

class TTestRemote : public TConfigObject, public virtual IRemote {
  SKARVEL_CLASS(TTestRemote, TConfigObject)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("TestRemote");
    TFieldDeclarer<TTestRemote> f(d);
    f.String("Host", &TTestRemote::fHost, "localhost");
  }
  using TConfigObject::TConfigObject;
  std::string fHost;
};

// A config object that is no remote.
class TNotARemote : public TConfigObject {
  SKARVEL_CLASS(TNotARemote, TConfigObject)
public:
  using TConfigObject::TConfigObject;
};

struct TRemoteReceived {
  std::string Command;
  int64_t Tick;
  TObjectID Sender;
};

// An observer that records the commands it is sent.
class TCommandRecorder {
public:
  TCommandRecorder(IInstanceData& iInstance, const IObservablePtr& iController)
      : fQueue(CreateMessageQueue(mqtThread, iInstance, "TCommandRecorder", false)) {
    // The handler is set before observing starts, so no command can arrive while there is nothing
    // to take it.
    fQueue->SetOnMessage([this](const TMessageRec& iMessage) {
      if (iMessage.MessageType != MSG_EXECUTE) return;
      std::lock_guard<std::mutex> guard(fMutex);
      fReceived.push_back({iMessage.DataAt(0).AsString(), iMessage.Created, iMessage.Sender});
    });
    fQueue->BeginObserve(iController);
  }
  // Returns a copy made under the lock, so callers can walk it while more commands come in.
  // Commands goes through here and takes no lock itself, since one thread must not lock a
  // std::mutex twice.
  std::vector<TRemoteReceived> Received() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fReceived;
  }
  std::vector<std::string> Commands() {
    std::vector<std::string> result;
    for (const auto& r : Received()) result.push_back(r.Command);
    return result;
  }

private:
  std::mutex fMutex;
  std::vector<TRemoteReceived> fReceived;
  // Declared last, so it is destroyed first: its handler uses the mutex and the vector above.
  std::unique_ptr<TMessageQueue> fQueue;
};

class RemoteControllerTest : public ::testing::Test {
protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  TTestInstance fInstance;
  std::shared_ptr<TRemoteController> fController = CreateInstanceObject<TRemoteController>(fInstance);
  TCommandRecorder fObserver{fInstance, fController};

  void PostRemoteCommand(const std::string& iText) {
    // The text is handled after the post, so a test has to run the clock until idle before it
    // looks at the result.
    fInstance.GetMessageDispatcher().PostMessage(
        fController->GetMessageHandle(),
        TMessageRec::Create(0, MSG_REMOTE_COMMAND, MakeVariantArray({iText}), nullptr));
  }
  // Runs a text on a thread of its own, as a server's request thread would.
  std::unique_ptr<TSimpleThread> ExecuteOnOwnThread(const std::string& iText) {
    auto thread = std::make_unique<TSimpleThread>(true, [this, iText] { fController->ExecuteCommand(iText); },
                                                  "Test Caller");
    thread->Start();
    return thread;
  }
};

using TCommands = std::vector<std::string>;

}  // namespace

// A semicolon ends a command unless it stands in quotes, and a quote opens such a part only
// directly at the start of the text or after a semicolon: in A; "x;y" the space before it makes it
// plain text, which splits. Inside, a doubled quote stands for one, and an open quote runs to the
// end. Outer blanks are trimmed and empty commands dropped. The quoted text without a semicolon
// keeps its quotes. Lower-case sleep and bugreport, or SLEEP with two spaces before its number, go
// out as ordinary commands.
TEST_F(RemoteControllerTest, CommandTextsSplitIntoTheirCommands) {
  const struct {
    const char* Text;
    TCommands Commands;
  } cases[] = {
      {"PLAYER 1-1 START", {"PLAYER 1-1 START"}},
      {" \tPLAYER 1-1 START \r\n", {"PLAYER 1-1 START"}},
      {"\"PLAYER 1-1 START\"", {"\"PLAYER 1-1 START\""}},
      {"PLAYLIST LOAD \"a;b.spl\"", {"PLAYLIST LOAD \"a", "b.spl\""}},
      {"\"PLAYLIST LOAD /media/a;b.spl\";NEXT", {"PLAYLIST LOAD /media/a;b.spl", "NEXT"}},
      {"PLAYLIST LOAD /media/a;b.spl\";NEXT", {"PLAYLIST LOAD /media/a", "b.spl\"", "NEXT"}},
      {"A; \"PLAYLIST LOAD /media/a;b.spl\";NEXT", {"A", "\"PLAYLIST LOAD /media/a", "b.spl\"", "NEXT"}},
      {"A;\"PLAYLIST LOAD /media/a;b.spl\"", {"A", "PLAYLIST LOAD /media/a;b.spl"}},
      {"\"say \"\"hi\"\"; now\";B", {"say \"hi\"; now", "B"}},
      {"\"abc\"def;G", {"abc", "def", "G"}},
      {"\"abc\"  ;G", {"abc", "G"}},
      {"A;\"open;end", {"A", "open;end"}},
      {"A\"B;C\"", {"A\"B", "C\""}},
      {"A; ;B", {"A", "B"}},
      {"A;B;", {"A", "B"}},
      {";;", {}},
      {"", {}},
      {"  ", {}},
      {"sleep 100;SLEEP100;SLEEP x", {"sleep 100", "SLEEP100", "SLEEP x"}},
      {"SLEEP  100", {"SLEEP  100"}},
      {"bugreport;BUGREPORT now", {"bugreport", "BUGREPORT now"}},
  };
  size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    fController->ExecuteCommand(c.Text);
    fClock->RunUntilIdle();
    auto all = fObserver.Commands();
    ASSERT_GE(all.size(), sent);
    // The recorder is never cleared, so each case compares just the commands that came after the
    // earlier cases. The assertion above keeps that offset within the vector.
    EXPECT_EQ(TCommands(all.begin() + static_cast<std::ptrdiff_t>(sent), all.end()), c.Commands);
    sent = all.size();
  }
}

TEST_F(RemoteControllerTest, EveryObserverGetsEveryCommandInOrderFromTheController) {
  TCommandRecorder second(fInstance, fController);
  fController->ExecuteCommand("PLAYER 1-1 START;PLAYER 1-1 STOP;SYSTEMLOG x");
  fClock->RunUntilIdle();
  const TCommands expected{"PLAYER 1-1 START", "PLAYER 1-1 STOP", "SYSTEMLOG x"};
  EXPECT_EQ(fObserver.Commands(), expected);
  EXPECT_EQ(second.Commands(), expected);
  for (const auto& r : second.Received()) EXPECT_EQ(r.Sender, fController->GetObjectID());
}

// A pause takes the number after SLEEP: 0250 is read as decimal 250, and the ms behind 100 is
// ignored. For 500 ms the clock moves 499 first, with nothing new expected, then 1, after which
// the rest must carry the tick start + 500.
TEST_F(RemoteControllerTest, SleepPausesTheTextBetweenCommands) {
  const struct {
    const char* Text;
    int64_t Pause;
    TCommands Before, After;
  } cases[] = {
      {"A;SLEEP 500;B", 500, {"A"}, {"B"}},
      {"\"PLAYLIST LOAD /media/a;b.spl\";SLEEP 100", 100, {"PLAYLIST LOAD /media/a;b.spl"}, {}},
      {"SLEEP 100 ms;C", 100, {}, {"C"}},
      {"D; SLEEP 0250 ;E;F", 250, {"D"}, {"E", "F"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const size_t known = fObserver.Received().size();
    const int64_t start = TickCount64();
    // ExecuteCommand blocks its caller for the length of the pause, so it runs elsewhere and
    // leaves this thread free to advance the clock.
    auto caller = ExecuteOnOwnThread(c.Text);
    fClock->RunUntilIdle();
    auto received = fObserver.Received();
    std::vector<TRemoteReceived> fresh(received.begin() + static_cast<std::ptrdiff_t>(known), received.end());
    TCommands commands;
    for (const auto& r : fresh) commands.push_back(r.Command);
    EXPECT_EQ(commands, c.Before);
    fClock->Advance(c.Pause - 1);
    EXPECT_EQ(fObserver.Received().size(), known + c.Before.size());
    fClock->Advance(1);
    received = fObserver.Received();
    fresh.assign(received.begin() + static_cast<std::ptrdiff_t>(known), received.end());
    ASSERT_EQ(fresh.size(), c.Before.size() + c.After.size());
    for (size_t i = 0; i < c.After.size(); ++i) {
      EXPECT_EQ(fresh[c.Before.size() + i].Command, c.After[i]);
      EXPECT_EQ(fresh[c.Before.size() + i].Tick, start + c.Pause);
    }
    caller.reset();
  }
}

TEST_F(RemoteControllerTest, PauseBeyondTheIntegerRangeFailsAndStopsTheText) {
  // 2147483648 is one more than a signed 32-bit integer holds. A is out before the number is
  // converted, so the text is carried out piece by piece and not checked as a whole first.
  EXPECT_THROW(fController->ExecuteCommand("A;SLEEP 2147483648;B"), EConvertError);
  fClock->RunUntilIdle();
  EXPECT_EQ(fObserver.Commands(), TCommands{"A"});
}

TEST_F(RemoteControllerTest, BugReportIsSavedByTheControllerItself) {
  const std::string report = fInstance.GetRootFolder() + "bugreport.txt";
  fController->ExecuteCommand("A; BUGREPORT ;B");
  fClock->RunUntilIdle();
  // Not mirrored as a command; the two around it are, though no one serves them.
  EXPECT_EQ(fObserver.Commands(), (TCommands{"A", "B"}));
  EXPECT_TRUE(std::filesystem::exists(report));
  std::vector<std::string> lines;
  for (const auto& entry : fInstance.Log().Entries()) lines.push_back(entry.Message);
  // The whole log is compared in order: the report's line comes last although BUGREPORT stands
  // between A and B in the text.
  EXPECT_EQ(lines, (std::vector<std::string>{"Unknown command \"A\"", "Unknown command \"B\"",
                                             "Bug report saved as " + report}));
}

TEST_F(RemoteControllerTest, RemoteCommandMessagesAreExecuted) {
  PostRemoteCommand("A;B");
  fClock->RunUntilIdle();
  EXPECT_EQ(fObserver.Commands(), (TCommands{"A", "B"}));

  // Another message kind is not a command.
  fInstance.GetMessageDispatcher().PostMessage(
      fController->GetMessageHandle(), TMessageRec::Create(0, MSG_EXECUTE, MakeVariantArray({"C"}), nullptr));
  fClock->RunUntilIdle();
  EXPECT_EQ(fObserver.Commands(), (TCommands{"A", "B"}));
}

TEST_F(RemoteControllerTest, RemoteCommandsKeepTheirOrderAcrossAPause) {
  const int64_t start = TickCount64();
  PostRemoteCommand("A;SLEEP 500;B");
  PostRemoteCommand("C");
  // Running until idle does not move the virtual time past the pause, so the first text is still
  // waiting, and C waits behind it.
  fClock->RunUntilIdle();
  EXPECT_EQ(fObserver.Commands(), TCommands{"A"});
  // The pause does not hold the list's lock.
  ASSERT_TRUE(fController->BeginUpdateWithTimeout(0));
  fController->EndUpdate();
  fClock->Advance(500);
  auto received = fObserver.Received();
  ASSERT_EQ(received.size(), 3u);
  EXPECT_EQ(received[1].Command, "B");
  EXPECT_EQ(received[1].Tick, start + 500);
  EXPECT_EQ(received[2].Command, "C");
}

TEST_F(RemoteControllerTest, FailingRemoteCommandIsDroppedAndTheNextOneRuns) {
  // A direct call throws EConvertError to its caller; here the sender is no longer waiting for a
  // result, so the failure costs the rest of this text, B, and must not stop the message after it.
  PostRemoteCommand("A;SLEEP 99999999999;B");
  PostRemoteCommand("C");
  fClock->RunUntilIdle();
  EXPECT_EQ(fObserver.Commands(), (TCommands{"A", "C"}));
}

TEST_F(RemoteControllerTest, ControllerGoingAwayEndsAPauseOfARemote) {
  PostRemoteCommand("SLEEP 3600000;B");
  fClock->RunUntilIdle();
  // The clock is not advanced anywhere in this test, so destroying the controller has to end the
  // pause itself, and B must not go out on the way.
  fController.reset();  // would wait for the virtual hour otherwise
  fClock->RunUntilIdle();
  EXPECT_TRUE(fObserver.Commands().empty());
}

TEST_F(RemoteControllerTest, APauseHoldsUpOnlyTheTextsBehindItInItsLane) {
  const struct {
    const char* Name;
    bool Remote;
    const char *First, *Second;
    TCommands AtOnce, Later;
  } cases[] = {
      // Direct callers each had a thread of their own; their texts still run side by side.
      {"a second caller", false, "A;SLEEP 500;B", "C", {"A", "C"}, {"B"}},
      // A remote's texts follow each other, as the remote sent them.
      {"the same remote", true, "D;SLEEP 500;E", "F", {"D"}, {"E", "F"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const size_t known = fObserver.Commands().size();
    auto fresh = [&] {
      auto all = fObserver.Commands();
      return TCommands(all.begin() + static_cast<std::ptrdiff_t>(known), all.end());
    };
    std::vector<std::unique_ptr<TSimpleThread>> callers;
    for (const char* text : {c.First, c.Second}) {
      if (c.Remote)
        PostRemoteCommand(text);
      else
        callers.push_back(ExecuteOnOwnThread(text));
      // The first text has to reach its pause before the second is handed over; started together,
      // two caller threads could deliver C before A.
      fClock->RunUntilIdle();
    }
    EXPECT_EQ(fresh(), c.AtOnce);
    fClock->Advance(500);
    TCommands expected = c.AtOnce;
    expected.insert(expected.end(), c.Later.begin(), c.Later.end());
    EXPECT_EQ(fresh(), expected);
  }
}

// ---------------------------------------------------------------- the list

class RemoteListTest : public RemoteControllerTest {
protected:
  // The ID given in DescribeClass, TestRemote, is what Type= in the sections below names, so the
  // class has to be registered before SetConfig can create items.
  void SetUp() override { fInstance.Factory().RegisterClass<TTestRemote>(IRemote::IID); }
  static IConfigValuesListPtr Config(const std::vector<std::string>& iSections) {
    auto list = TConfigStringListList::Create();
    for (const auto& text : iSections) {
      auto values = TConfigStringList::Create();
      values->SetText(text);
      list->Add(values);
    }
    return list;
  }
};

TEST_F(RemoteListTest, FilledFromTheConfigurationWithRemotes) {
  IRemoteControllerPtr controller = fController;
  controller->SetConfig(Config({"Type=TestRemote\nHost=studio", "Type=TestRemote\nHost=desk"}));
  EXPECT_EQ(controller->GetSectionPrefix(), "Remote");
  ASSERT_EQ(controller->GetCount(), 2);
  ASSERT_NE(controller->GetItem(1), nullptr);
  EXPECT_EQ(dynamic_cast<TTestRemote&>(*controller->GetItem(1)).fHost, "desk");
  EXPECT_THROW(controller->GetItem(2), EArgumentOutOfRange);
  EXPECT_THROW(controller->GetItem(-1), EArgumentOutOfRange);
  EXPECT_EQ(controller->GetConfig()->GetItem(0)->ReadString("Type", ""), "TestRemote");
}

TEST_F(RemoteListTest, OnlyRemotesJoinTheList) {
  auto other = CreateInstanceObject<TNotARemote>(fInstance);
  // The class is a config object but does not implement IRemote, so Add refuses it and the list
  // stays empty.
  EXPECT_THROW(fController->Add(other), EIntfCastError);
  EXPECT_EQ(fController->GetCount(), 0);
}

TEST_F(RemoteListTest, CopiesArePassiveListsNotControllers) {
  fController->SetConfig(Config({"Type=TestRemote"}));
  fController->SetActive(true);
  // The copy is made from an active controller, yet it is a plain TRemoteList: it does not
  // implement IRemoteController and is passive.
  auto copy = fController->CreateEmpty();
  EXPECT_EQ(std::dynamic_pointer_cast<IRemoteController>(copy), nullptr);
  auto list = std::dynamic_pointer_cast<TRemoteList>(copy);
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->IsPassive());
  // An active list turns off what joins it while it is off; a copy leaves its items alone.
  auto remote = CreateInstanceObject<TTestRemote>(fInstance);
  remote->SetActive(true);
  list->Add(remote);
  EXPECT_TRUE(remote->GetActive());
}
