/*
 * Turns broadcast messages and commands into text lines and compares these with expected lists, to
 * check how a remote follows the instance and the playout. A probe remote records its hook calls,
 * and a queue observing the controller collects the command texts it sends out. Work runs under a
 * virtual clock, so a test first broadcasts or executes, then runs the clock until idle, and only
 * then reads the lines. A fake engine, when installed before the remote is made, supplies current
 * player states and starting states. The last part checks how an action finds a remote by its
 * position among remotes of one interface.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Classes/TestInstance.h"
#include "Classes/core/Clock.h"
#include "Instance/core/Modules.h"
#include "Instance/remotes/BaseRemote.h"
#include "Instance/services/RemoteController.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "support/ModuleDoubles.h"
#include "support/PlayoutEngineDoubles.h"

using namespace skarvel;
using skarvel::test::TFakePlayoutEngine;
using skarvel::test::TTestInstance;

namespace {

// Records every hook call as one line.
class TBaseRemoteProbe : public TBaseRemote {
  SKARVEL_CLASS(TBaseRemoteProbe, TBaseRemote)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("BaseRemoteProbe"); }
  TBaseRemoteProbe(IInstanceData& iInstance, bool iObservesPlayout)
      : TBaseRemote(iInstance), fObserves(iObservesPlayout) {}
  // Returns a copy made under the lock, so a test can walk the lines while hooks go on recording.
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> guard(fCallsMutex);
    return fCalls;
  }

protected:
  // Virtual calls made while the base constructor runs do not reach this override, so the flag
  // takes effect only once the probe is built.
  bool ObservesPlayout() const override { return fObserves; }
  void GlobalStateChanged(TRemoteGlobalState iState, bool iValue) override {
    // The base handles the change first, so a throw there would leave no line.
    TBaseRemote::GlobalStateChanged(iState, iValue);
    Record("global " + TEnum<TRemoteGlobalState>::ToKey(iState) + " " + (iValue ? "on" : "off"));
  }
  void PlayerStateChanged(int iControl, int iPlayer, TPlayerState iOld, TPlayerState iNew, TPlayerState iCurrent,
                          const IPlaylistItemPtr&, bool iAfterWarning) override {
    // Gives for example "player 0-1 Loaded>Playing now Paused": old and new state come from the
    // message, the one after "now" is the state the remote takes as current. " late" is added when
    // iAfterWarning is set.
    Record("player " + std::to_string(iControl) + "-" + std::to_string(iPlayer) + " " +
           TEnum<TPlayerState>::ToKey(iOld) + ">" + TEnum<TPlayerState>::ToKey(iNew) + " now " +
           TEnum<TPlayerState>::ToKey(iCurrent) + (iAfterWarning ? " late" : ""));
  }
  void PlayerPFLChanged(int iControl, int iPlayer, bool iPFL) override {
    Record("pfl " + std::to_string(iControl) + "-" + std::to_string(iPlayer) + (iPFL ? " on" : " off"));
  }
  void PlayerEOFWarning(int iControl, int iPlayer) override {
    Record("eof " + std::to_string(iControl) + "-" + std::to_string(iPlayer));
  }
  void CartwallOnAirModeChanged(TCartwallOnAirMode iOld, TCartwallOnAirMode iNew) override {
    TBaseRemote::CartwallOnAirModeChanged(iOld, iNew);
    Record("cartwall " + TEnum<TCartwallOnAirMode>::ToKey(iOld) + ">" + TEnum<TCartwallOnAirMode>::ToKey(iNew));
  }
  void CartPlayerStateChanged(int iPosition, TPlayerState iOld, TPlayerState iNew) override {
    Record("cart " + std::to_string(iPosition) + " " + TEnum<TPlayerState>::ToKey(iOld) + ">" +
           TEnum<TPlayerState>::ToKey(iNew));
  }

private:
  void Record(std::string iLine) {
    std::lock_guard<std::mutex> guard(fCallsMutex);
    fCalls.push_back(std::move(iLine));
  }
  bool fObserves;
  std::mutex fCallsMutex;
  std::vector<std::string> fCalls;
};

// An engine that tells remotes its players' states.
class TBaseRemoteEngine : public TFakePlayoutEngine, public virtual IRemotePlayoutView {
  SKARVEL_CLASS(TBaseRemoteEngine, TFakePlayoutEngine)
public:
  // The single control is null; the queries below answer from constants and do not touch it.
  explicit TBaseRemoteEngine(IInstanceData& iInstance) : TFakePlayoutEngine(iInstance) { Controls = {nullptr}; }
  // Knows player 1 of control 0 and no other. For the rest it returns false and leaves oState
  // untouched, so the caller must keep its own value. Paused differs from the Playing that the
  // tests send, which shows whose state was used.
  bool TryGetPlayerState(int iControl, int iPlayer, TPlayerState& oState) override {
    if (iControl != 0 || iPlayer != 1) return false;
    oState = psPaused;
    return true;
  }
  bool GetAutomation(int iControl) override { return iControl == 0; }
  bool TryGetCartwallOnAirMode(TCartwallOnAirMode& oMode) override {
    oMode = oamPFL;
    return true;
  }
};

// Collects the command texts a controller sends out, in order of arrival, by observing it with a
// message queue of its own.
class TBaseRemoteCommands {
public:
  TBaseRemoteCommands(IInstanceData& iInstance, const IObservablePtr& iController)
      : fQueue(CreateMessageQueue(mqtThread, iInstance, "TBaseRemoteCommands", false)) {
    // Set before BeginObserve, so no observed message can arrive without a handler. The handler
    // captures this, so the object must stay where it was built.
    fQueue->SetOnMessage([this](const TMessageRec& iMessage) {
      if (iMessage.MessageType != MSG_EXECUTE) return;
      std::lock_guard<std::mutex> guard(fMutex);
      fCommands.push_back(iMessage.DataAt(0).AsString());
    });
    fQueue->BeginObserve(iController);
  }
  std::vector<std::string> Commands() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fCommands;
  }

private:
  std::mutex fMutex;
  std::vector<std::string> fCommands;
  // Declared last and so destroyed first: its handler uses the mutex and the vector above, which
  // must still exist while the queue shuts down.
  std::unique_ptr<TMessageQueue> fQueue;
};

// Declaration order matters here: the clock scope is in place before the instance is built and is
// left only after the instance is destroyed.
class BaseRemoteTest : public ::testing::Test {
protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  TTestInstance fInstance;

  // Creates the remote and then sets its active state. A test that expects starting states from
  // the engine calls InstallEngine first.
  std::shared_ptr<TBaseRemoteProbe> NewRemote(bool iObservesPlayout, bool iActive = true) {
    auto remote = CreateInstanceObject<TBaseRemoteProbe>(fInstance, iObservesPlayout);
    remote->SetActive(iActive);
    return remote;
  }
  // Sends what the instance and the playout broadcast, then lets it be handled.
  void Broadcast(TMessageType iType, std::vector<TVariant> iData, IInterfacePtr iExtData = nullptr) {
    fInstance.GetMessageDispatcher().BroadcastMessage(
        TMessageRec::Create(0, iType, MakeVariantArray(std::move(iData)), std::move(iExtData)));
    // Without this the assertions could read the recorded lines before the message has been
    // handled.
    fClock->RunUntilIdle();
  }
  // Puts the fake engine into a module, the module into a list, and provides that list to the
  // instance, where a remote created later can find it.
  void InstallEngine() {
    auto modules = std::make_shared<TModuleList>();
    auto module = std::make_shared<test::TFakePlayoutModule>();
    module->Engine = CreateInstanceObject<TBaseRemoteEngine>(fInstance);
    modules->Add(module);
    fInstance.Provide<IModuleList>(modules);
  }
};

using TLines = std::vector<std::string>;

}  // namespace

// Six lines are expected: two from the text split at its semicolon, and four from the on and off
// values of gsOnAir and gsAutomation1. The empty text and the states gsPFL, gsExtPFL and
// gsVTActive add none.
TEST_F(BaseRemoteTest, CommandsReachTheControllerAndEmptyTextsSendNothing) {
  auto controller = CreateInstanceObject<TRemoteController>(fInstance, true);
  // Must observe before the first command is executed, or that command would be missing from the
  // list.
  TBaseRemoteCommands commands(fInstance, controller);
  auto remote = NewRemote(false);
  controller->Add(remote);
  fClock->RunUntilIdle();

  remote->ExecuteCommand("");
  remote->ExecuteCommand("PLAYER 1-1 START;PLAYER 1-2 START");
  const struct {
    TRemoteGlobalState State;
    bool Value;
  } states[] = {{gsOnAir, true},  {gsOnAir, false},  {gsAutomation1, true}, {gsAutomation1, false},
                {gsPFL, true},    {gsExtPFL, true},  {gsVTActive, false}};
  for (const auto& s : states) remote->ExecuteGlobalStateCommand(s.State, s.Value);
  fClock->RunUntilIdle();
  EXPECT_EQ(commands.Commands(), (TLines{"PLAYER 1-1 START", "PLAYER 1-2 START", "ON AIR", "OFF AIR",
                                         "AUTOMATION 1 ON", "AUTOMATION 1 OFF"}));
  controller->SetActive(false);
}

// One remote goes through all cases, so its states add up and the order of the rows matters for
// the checks at the end. In the player messages the second and third values are control and
// player: {0, 1, 2} gives "pfl 1-2".
TEST_F(BaseRemoteTest, PlayoutEventsReachTheHooksOfARemoteThatMirrorsThePlayout) {
  auto remote = NewRemote(true);
  const struct {
    TMessageType Type;
    std::vector<TVariant> Data;
    TLines Calls;
  } cases[] = {
      {MSG_INSTANCE_ONAIRCHANGE, {true, std::string("x")}, {"global OnAir on"}},
      {MSG_INSTANCE_PFLON, {}, {"global PFL on"}},
      {MSG_INSTANCE_EXTPFLOFF, {}, {"global ExtPFL off"}},
      {MSG_PLAYBACKCONTROL_AUTOMATIONON, {0}, {"global Automation1 on"}},
      // Only the first playlist counts for the automation state.
      {MSG_PLAYBACKCONTROL_AUTOMATIONOFF, {1}, {}},
      {MSG_VT_START, {}, {"global VTActive on"}},
      // No engine: the state the message carries is the current one.
      {MSG_PLAYERCONTROL_STATECHANGE,
       {0, 0, 1, int32_t(psLoaded), int32_t(psPlaying), true},
       {"player 0-1 Loaded>Playing now Playing late"}},
      {MSG_PLAYERCONTROL_PFLON, {0, 1, 2}, {"pfl 1-2 on"}},
      {MSG_PLAYERCONTROL_PFLOFF, {0, 1, 2}, {"pfl 1-2 off"}},
      {MSG_PLAYERCONTROL_EOFWARNING, {0, 0, 3}, {"eof 0-3"}},
      {MSG_CARTWALLCONTROL_ONAIRMODECHANGE, {int32_t(oamOffAir), int32_t(oamOnAir)}, {"cartwall OffAir>OnAir"}},
      {MSG_CARTWALLCONTROL_PLAYERSTATECHANGE, {2, int32_t(psLoaded), int32_t(psPlaying)}, {"cart 2 Loaded>Playing"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Type));
    // The number of lines so far marks where this case starts, so only lines added by its own
    // broadcast are compared. A case with an empty list proves that no hook was called.
    const size_t before = remote->Calls().size();
    Broadcast(c.Type, c.Data);
    // Both iterators below must come from this one copy, since a second call to Calls() would
    // return a different vector.
    const TLines all = remote->Calls();
    EXPECT_EQ(TLines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.Calls);
  }
  EXPECT_TRUE(remote->GetGlobalState(gsOnAir));
  // Still on, because the automation-off message in the table named playlist 1, not 0.
  EXPECT_TRUE(remote->GetGlobalState(gsAutomation1));
  EXPECT_EQ(remote->GetLastCartwallOnAirMode(), oamOnAir);
}

// Three playout messages come first and leave neither a line nor a state. The two instance
// messages after them do arrive, which shows that the remote was listening.
TEST_F(BaseRemoteTest, ARemoteThatDoesNotMirrorThePlayoutFollowsOnlyTheInstance) {
  auto remote = NewRemote(false);
  Broadcast(MSG_PLAYERCONTROL_STATECHANGE, {0, 0, 0, int32_t(psLoaded), int32_t(psPlaying), false});
  Broadcast(MSG_PLAYBACKCONTROL_AUTOMATIONON, {0});
  Broadcast(MSG_CARTWALLCONTROL_ONAIRMODECHANGE, {int32_t(oamOffAir), int32_t(oamOnAir)});
  Broadcast(MSG_INSTANCE_ONAIRCHANGE, {true, std::string()});
  Broadcast(MSG_INSTANCE_EXTPFLON, {});
  EXPECT_EQ(remote->Calls(), (TLines{"global OnAir on", "global ExtPFL on"}));
  EXPECT_FALSE(remote->GetGlobalState(gsAutomation1));
}

// Covers two ways of being off: never activated, and active but disabled. Both remotes mirror the
// playout, so the missing lines cannot come from that flag.
TEST_F(BaseRemoteTest, ARemoteThatIsOffCallsNoHookAndKeepsItsStates) {
  auto inactive = NewRemote(true, false);
  auto disabled = NewRemote(true);
  disabled->SetEnabled(false);
  Broadcast(MSG_INSTANCE_ONAIRCHANGE, {true, std::string()});
  Broadcast(MSG_PLAYERCONTROL_PFLON, {0, 0, 0});
  for (auto& remote : {inactive, disabled}) {
    EXPECT_TRUE(remote->Calls().empty());
    EXPECT_FALSE(remote->GetGlobalState(gsOnAir));
  }
}

TEST_F(BaseRemoteTest, TheEngineGivesTheCurrentPlayerStateAndTheStartingStates) {
  InstallEngine();
  auto remote = NewRemote(true);
  // Checked before any broadcast, so these values can only have come from the engine.
  EXPECT_TRUE(remote->GetGlobalState(gsAutomation1));
  EXPECT_EQ(remote->GetLastCartwallOnAirMode(), oamPFL);
  // The player went on since the message left: the remote shows where it is now.
  Broadcast(MSG_PLAYERCONTROL_STATECHANGE, {0, 0, 1, int32_t(psLoaded), int32_t(psPlaying), false});
  // A player the engine does not know keeps the message's state.
  Broadcast(MSG_PLAYERCONTROL_STATECHANGE, {0, 0, 5, int32_t(psLoaded), int32_t(psPlaying), false});
  // Exactly two lines: taking over the starting states above left no recorded hook call.
  EXPECT_EQ(remote->Calls(),
            (TLines{"player 0-1 Loaded>Playing now Paused", "player 0-5 Loaded>Playing now Playing"}));
}

// The state change carries two values where the full message has six, so its hook is not called.
// The complete message after it must still be handled.
TEST_F(BaseRemoteTest, AShortMessageEndsOnlyItsOwnHandling) {
  auto remote = NewRemote(true);
  Broadcast(MSG_PLAYERCONTROL_STATECHANGE, {0, 0});
  Broadcast(MSG_PLAYERCONTROL_EOFWARNING, {0, 0, 1});
  EXPECT_EQ(remote->Calls(), (TLines{"eof 0-1"}));
}

// ---------------------------------------------------------------- remote actions

namespace {

class IBaseRemoteKind : public virtual IRemote {
public:
  static constexpr TGUID IID = "{0E3B1A77-4C55-4D3E-9E0D-2F8E1B7B6A01}"_guid;
};

// A remote that also offers IBaseRemoteKind, which sets it apart from a plain probe in the lookup.
class TBaseRemoteKind : public TBaseRemoteProbe, public virtual IBaseRemoteKind {
  SKARVEL_CLASS(TBaseRemoteKind, TBaseRemoteProbe)
public:
  explicit TBaseRemoteKind(IInstanceData& iInstance) : TBaseRemoteProbe(iInstance, false) {}
};

class TBaseRemoteKindAction : public TBaseRemoteAction {
  SKARVEL_CLASS(TBaseRemoteKindAction, TBaseRemoteAction)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("BaseRemoteKindAction"); }
  using TBaseRemoteAction::TBaseRemoteAction;
  std::shared_ptr<IBaseRemoteKind> Found;
  // Keeps the result for the test to inspect. If the lookup throws, the assignment is skipped and
  // Found keeps its earlier value.
  void DoExecute(int, int) override { Found = FindRemote<IBaseRemoteKind>(); }
};

}  // namespace

// The controller holds other, first, second, in that order. Since other lacks the interface it is
// skipped in counting: ID 0 gives first, ID 1 gives second, and ID 2 finds nothing.
TEST_F(BaseRemoteTest, ARemoteActionFindsItsRemoteByPositionAmongThoseOfItsKind) {
  auto controller = CreateInstanceObject<TRemoteController>(fInstance, true);
  // The action is created from the instance alone, so the instance has to provide the controller.
  fInstance.Provide<IRemoteController>(controller);
  auto other = NewRemote(false, false);
  auto first = CreateInstanceObject<TBaseRemoteKind>(fInstance);
  auto second = CreateInstanceObject<TBaseRemoteKind>(fInstance);
  controller->Add(other);
  controller->Add(first);
  controller->Add(second);

  auto action = CreateInstanceObject<TBaseRemoteKindAction>(fInstance);
  EXPECT_EQ(action->GetRemoteID(), 0);
  action->Execute(0, 0);
  // The cast matters: the interface is a base subobject whose address may differ from that of the
  // whole object.
  EXPECT_EQ(action->Found.get(), static_cast<IBaseRemoteKind*>(first.get()));
  action->SetRemoteID(1);
  action->Execute(0, 0);
  EXPECT_EQ(action->Found.get(), static_cast<IBaseRemoteKind*>(second.get()));
  action->SetRemoteID(2);
  action->Found = nullptr;
  try {
    action->Execute(0, 0);
    // FAIL returns from the test and does not throw by default, so the handler below does not
    // swallow it.
    FAIL() << "a third remote of the kind was found";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "No such item");
  }
  // Three remotes are present, so ID 2 failed because positions count the kind and not the whole
  // list.
  EXPECT_EQ(controller->GetCount(), 3);
}
