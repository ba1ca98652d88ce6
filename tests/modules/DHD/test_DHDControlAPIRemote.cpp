// The DHD Control API remote against a console simulator behind a WebSocket
// (plain and TLS): the address it connects to, the token before anything
// else, the subscriptions, the console's updates and events turned into
// commands, the playout mirrored as node values, a fuzz run of random and
// mutated messages, and through the headless playout a fader start that
// plays the player, with the connection coming back after a restart.
#include <gtest/gtest.h>

#include <random>

#include "Classes/core/TlsSettings.h"
#include "ConsolePlayoutSupport.h"
#include "DHDControlAPISimulator.h"
#include "Instance/RemoteCommandFixture.h"
#include "Playlist/FilePlaylistItem.h"
#include "modules/DHD/DHDControlAPIRemote.h"
#include "modules/DHD/DHDModule.h"

namespace skarvel {

// Feeds console messages to a DHD remote and checks the commands it yields, then feeds it playout
// messages and checks what reaches the console's nodes. One fixture keeps the remote alone on a
// test clock and looks at command texts. The other runs it inside a playout that renders audio. In
// both, a simulated console must be listening before a remote is activated, because its port goes
// into the URL, and it is released last. Network waits poll a condition, since messages cross a
// real socket. The subclass here fixes the counts at one playback control with two players, and
// two cart players.
class TTestControlAPIRemote : public TDHDControlAPIRemote {
  SKARVEL_CLASS(TTestControlAPIRemote, TDHDControlAPIRemote)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TestDHDControlAPI"); }
  explicit TTestControlAPIRemote(IInstanceData& iInstance) : TDHDControlAPIRemote(iInstance) {
    fPlaybackControlCount = 1;
    fPlayerCount.at(0) = 2;
    fCartPlayerCount = 2;
  }
};

namespace test {
namespace {

struct TControlAPIURLCase {
  const char* Console;
  const char* WebSocket;
};

class ControlAPIURL : public ::testing::TestWithParam<TControlAPIURLCase> {};

TEST_P(ControlAPIURL, SwapsTheSchemeAndAppendsTheAPIPath) {
  EXPECT_EQ(TDHDControlAPIRemote::ControlAPIURL(GetParam().Console), GetParam().WebSocket);
}

// The cases pin down the edges: a trailing slash is not doubled, a missing scheme becomes ws, a
// query is dropped while a fragment stays behind the appended path, and a scheme other than http
// or https is left as it is.
INSTANTIATE_TEST_SUITE_P(URLs, ControlAPIURL,
                         ::testing::Values(TControlAPIURLCase{"https://console/x/", "wss://console/x/api/ws"},
                                           TControlAPIURLCase{"https://console/dhd", "wss://console/dhd/api/ws"},
                                           TControlAPIURLCase{"http://console:8080", "ws://console:8080/api/ws"},
                                           TControlAPIURLCase{"console.local/", "ws://console.local/api/ws"},
                                           TControlAPIURLCase{"ws://10.0.0.5/a?b=c#frag", "ws://10.0.0.5/a/api/ws#frag"},
                                           TControlAPIURLCase{"ftp://console", "ftp://console/api/ws"}));

// Holds one console and one remote per test. A test that needs a token, a certificate or preset
// nodes creates fConsole itself before calling AddAPIRemote.
class ControlAPIRemoteTest : public RemoteCommandTestBase {
protected:
  std::unique_ptr<TDHDControlAPIConsole> fConsole;
  std::shared_ptr<TTestControlAPIRemote> fRemote;

  // The console is released last, so it still exists while the base class and the remote shut
  // down. fRemote may be null when a test ends before creating one.
  void TearDown() override {
    RemoteCommandTestBase::TearDown();
    if (fRemote) fRemote->BeforeDestruction();
    fConsole.reset();
  }
  // Takes the settings by value because the URL may be appended to them. iWaitConnected is false
  // for a remote that is expected to fail. The function has to return void for ASSERT_TRUE to
  // compile in it.
  void AddAPIRemote(TSettings iSettings, bool iWaitConnected = true) {
    // A console the test has already made, with its token and nodes, is kept.
    if (!fConsole) fConsole = std::make_unique<TDHDControlAPIConsole>();
    bool hasURL = false;
    for (const auto& [key, value] : iSettings) hasURL |= key == "URL";
    if (!hasURL) iSettings.push_back({"URL", "http://127.0.0.1:" + std::to_string(fConsole->Port())});
    fRemote = CreateInstanceObject<TTestControlAPIRemote>(fInstance);
    // Configuration comes before activation, so the first connection attempt already has its URL
    // and token.
    fRemote->SetConfig(Settings(iSettings));
    fController->Add(fRemote);
    fRemote->SetActive(true);
    if (iWaitConnected) {
      // Both ends are asked, because each learns of the connection on its own.
      ASSERT_TRUE(Until([&] { return fConsole->Connected() && fRemote->IsConnected(); }));
    }
  }
  bool Until(const std::function<bool()>& iCondition) { return WaitForNetwork(iCondition, 10, fClock.get()); }
  // Sends one update from the console and returns the commands that follow it. The count is taken
  // before sending, so a quick answer is not missed. iCommands is the number expected; 0 states
  // that the update must yield none.
  std::vector<std::string> Update(const std::string& iPayload, size_t iCommands) {
    const size_t before = Commands().size();
    fConsole->Send("{\"method\":\"update\",\"payload\":" + iPayload + "}");
    return NewCommands(before, iCommands);
  }
  // Lists the paths in the order the console received them, so comparisons check order as well as
  // content. A message without a path shows up as an empty string.
  std::vector<std::string> Paths(const std::string& iMethod) {
    std::vector<std::string> paths;
    for (const auto& m : fConsole->Received(iMethod)) paths.push_back(m->FindString("path", ""));
    return paths;
  }
  // Hands a playout message to the dispatcher and runs the clock until idle. What the remote then
  // sends still has to cross the socket, so callers wait for the node afterwards.
  void Broadcast(TMessageType iType, std::vector<TVariant> iData, IInterfacePtr iExtData = nullptr) {
    fInstance.GetMessageDispatcher().BroadcastMessage(
        TMessageRec::Create(0, iType, MakeVariantArray(std::move(iData)), std::move(iExtData)));
    fClock->RunUntilIdle();
  }
};

TEST_F(ControlAPIRemoteTest, WithATokenOnlyTheAuthenticationGoesFirstThenEverySubscription) {
  fConsole = std::make_unique<TDHDControlAPIConsole>("open-sesame");
  fConsole->SetNode("/audio/mixers/0/faders/1/sourceid", CreatePersistentNumber(17));
  fConsole->SetNode("/control/logics/51/value", CreatePersistentBoolean(true));
  AddAPIRemote({{"Token", "open-sesame"},
                {"FaderCount1", "2"},
                {"FaderCount3", "1"},
                {"State_Automation1_Logic", "51"},
                {"State_Automation1_ConsoleIsMaster", "on"},
                {"CartwallButtonList", "3"}});
  // The two signs travel in opposite directions: the button list registration arrives at the
  // console, the command at the remote. Neither implies the other, so both are awaited.
  ASSERT_TRUE(Until([&] { return fConsole->Received("rpc").size() == 1 && Commands().size() == 1; }));
  const auto received = fConsole->Received();
  ASSERT_GE(received.size(), 2u);
  EXPECT_EQ(received[0], "{\"method\":\"auth\",\"token\":\"open-sesame\"}");
  // Settings count mixers and faders from 1, paths from 0: FaderCount3 gives /audio/mixers/2. One
  // subscription covers the logics and four cover each fader, so 2 + 1 faders make 1 + 3 * 4 = 13.
  // Mixer 2 has no count and gets none.
  EXPECT_EQ(Paths("subscribe"),
            (std::vector<std::string>{"/control/logics", "/audio/mixers/0/faders/0/_faderstart", "/audio/mixers/0/faders/0/pfl1",
                                      "/audio/mixers/0/faders/0/fader", "/audio/mixers/0/faders/0/sourceid",
                                      "/audio/mixers/0/faders/1/_faderstart", "/audio/mixers/0/faders/1/pfl1",
                                      "/audio/mixers/0/faders/1/fader", "/audio/mixers/0/faders/1/sourceid",
                                      "/audio/mixers/2/faders/0/_faderstart", "/audio/mixers/2/faders/0/pfl1",
                                      "/audio/mixers/2/faders/0/fader", "/audio/mixers/2/faders/0/sourceid"}));
  // The source of each fader is asked for once, then the value of the logic for which the console
  // is master.
  EXPECT_EQ(Paths("get"), (std::vector<std::string>{"/audio/mixers/0/faders/0/sourceid", "/audio/mixers/0/faders/1/sourceid",
                                                    "/audio/mixers/2/faders/0/sourceid", "/control/logics/51/value"}));
  EXPECT_EQ(fConsole->Received("rpc")[0]->AsJSon(false, false),
            "{\"method\":\"rpc\",\"payload\":{\"method\":\"registerextlist\",\"params\":{\"list\":3.0}}}");
  // the console is master of AUTOMATION 1: its value took effect
  EXPECT_EQ(Commands(), (TTexts{"AUTOMATION 1 ON"}));
  EXPECT_TRUE(LogHas("DHD Control API: Authenticated"));
}

TEST_F(ControlAPIRemoteTest, ARefusedTokenIsLoggedAndNothingIsSubscribed) {
  fConsole = std::make_unique<TDHDControlAPIConsole>("open-sesame");
  AddAPIRemote({{"Token", "wrong"}, {"FaderCount1", "1"}});
  ASSERT_TRUE(Until([&] { return LogHas("DHD Control API: Error: "); }));
  // An absence cannot be awaited, so a condition that stays false gives stray subscriptions time
  // to arrive.
  WaitForNetwork([] { return false; }, 0.2, fClock.get());
  // The single message is the authentication itself. The refusal leaves the connection open, as
  // the next check shows.
  EXPECT_EQ(fConsole->Received().size(), 1u);
  EXPECT_TRUE(fRemote->IsConnected());
}

TEST_F(ControlAPIRemoteTest, TheConsolesUpdatesAndEventsRunTheirCommands) {
  // Several settings share an input on purpose: fader 5 of mixer 1 serves a player and voice
  // tracking, and logic 5 serves two carts and two free commands. Player_0_1 names a channel
  // instead of a fader, so its fader is known only once the console reports the source.
  AddAPIRemote({{"Player_0_0_Mixer", "1"},
                {"Player_0_0_Fader", "5"},
                {"Player_0_1_Mixer", "2"},
                {"Player_0_1_FaderChannel", "12"},
                {"Player_0_1_UsePause", "off"},
                {"VT_PlayerA_Mixer", "1"},
                {"VT_PlayerA_Fader", "5"},
                {"VT_Mic_Mixer", "1"},
                {"VT_Mic_Fader", "6"},
                {"CartwallMixer", "1"},
                {"CartwallFader", "7"},
                {"CartwallButtonList", "4"},
                {"CartPlayer_1_StartLogic", "5"},
                {"CartPlayer_2_StartLogic", "5"},
                {"CartPlayer_2_StartLogicType", "Tally"},
                {"State_OnAir_Logic", "60"},
                {"State_OnAir_Invert", "on"},
                {"LogicOn5", "SYSTEMLOG five"},
                {"LogicOff5", "SYSTEMLOG not five"}});
  // a fader shared with voice-tracking player A: its player runs outside voice tracking only
  EXPECT_EQ(Update("{\"audio\":{\"mixers\":{\"0\":{\"faders\":{\"4\":{\"_faderstart\":true}}}}}}", 2),
            (TTexts{"NOVT PLAYER 1-1 START", "VT PLAYER A START"}));
  // Both values come in one update, and the fader start is handled ahead of the PFL. Without a
  // UsePause setting the player gets the pause form; Player_0_1, with it off, gets a plain STOP
  // below.
  EXPECT_EQ(Update("{\"audio\":{\"mixers\":{\"0\":{\"faders\":{\"4\":{\"_faderstart\":false,\"pfl1\":true}}}}}}", 3),
            (TTexts{"NOVT PLAYER 1-1 PAUSE/PAUSE/STOP", "VT PLAYER A STOP", "PLAYER 1-1 PFL ON"}));
  // Index 5 is fader 6, the microphone's. The level is passed on unchanged.
  EXPECT_EQ(Update("{\"audio\":{\"mixers\":{\"0\":{\"faders\":{\"5\":{\"fader\":-12.5}}}}}}", 1), (TTexts{"VT MIC VOLUME -12.5"}));
  // channel 12 of mixer 2 is not on a fader yet: nothing; once reported on fader 4 (3 from 0), it is
  EXPECT_EQ(Update("{\"audio\":{\"mixers\":{\"1\":{\"faders\":{\"3\":{\"_faderstart\":true}}}}}}", 0), TTexts{});
  fConsole->Send("{\"method\":\"get\",\"path\":\"/audio/mixers/1/faders/3/sourceid\",\"payload\":12}");
  EXPECT_EQ(Update("{\"audio\":{\"mixers\":{\"1\":{\"faders\":{\"3\":{\"_faderstart\":false}}}}}}", 1), (TTexts{"PLAYER 1-2 STOP"}));
  // source IDs beyond 250 are no sources
  fConsole->Send("{\"method\":\"get\",\"path\":\"/audio/mixers/1/faders/9/sourceid\",\"payload\":300}");
  EXPECT_EQ(Update("{\"audio\":{\"mixers\":{\"0\":{\"faders\":{\"6\":{\"_faderstart\":true,\"pfl1\":true}}}}}}", 2),
            (TTexts{"CARTWALL MODE ON AIR", "CARTWALL MODE PFL IF OFF AIR"}));
  // a logic: its command, a pulse cart clicks, a tally cart starts, the inverted global state
  EXPECT_EQ(Update("{\"control\":{\"logics\":{\"5\":{\"value\":true},\"60\":{\"value\":true}}}}", 4),
            (TTexts{"SYSTEMLOG five", "CARTWALL 1 CLICK", "CARTWALL 2 START", "OFF AIR"}));
  // Switching off ends the tally cart only; the pulse cart acts on the rising side alone, hence
  // two commands and not three.
  EXPECT_EQ(Update("{\"control\":{\"logics\":{\"5\":{\"value\":false}}}}", 2), (TTexts{"SYSTEMLOG not five", "CARTWALL 2 STOP"}));
  // No setting uses this logic, so it yields nothing.
  EXPECT_EQ(Update("{\"control\":{\"logics\":{\"4096\":{\"value\":true}}}}", 0), TTexts{});
  // presses on the external button list
  const size_t before = Commands().size();
  // Only this first event counts: it is a press on list 4, the configured one, and entry 0 is cart
  // 1. The second is a release (on is 0), the third belongs to list 5.
  fConsole->Send("{\"method\":\"event\",\"payload\":{\"type\":\"extlistnotified\",\"params\":{\"list\":4,\"entry\":0,\"on\":1}}}");
  fConsole->Send("{\"method\":\"event\",\"payload\":{\"type\":\"extlistnotified\",\"params\":{\"list\":4,\"entry\":1,\"on\":0}}}");
  fConsole->Send("{\"method\":\"event\",\"payload\":{\"type\":\"extlistnotified\",\"params\":{\"list\":5,\"entry\":1,\"on\":1}}}");
  EXPECT_EQ(NewCommands(before, 1), (TTexts{"CARTWALL 1 CLICK"}));
  // an error answer is logged with the whole message
  fConsole->Send("{\"method\":\"set\",\"success\":false,\"error\":\"read only\"}");
  EXPECT_TRUE(Until([&] { return LogHas("DHD Control API: Error: {\"method\":\"set\",\"success\":false,\"error\":\"read only\"}"); }));
}

// Follows one player through loaded, playing, stopped and empty. Mixer 2, fader 10 in the settings
// is /audio/mixers/1/faders/9 on the console.
TEST_F(ControlAPIRemoteTest, PlayerStatesSwitchTheChannelTheMotorFaderTheLogicsAndTheLabel) {
  AddAPIRemote({{"Player_0_0_Mixer", "2"},
                {"Player_0_0_Fader", "10"},
                {"Player_0_0_MotorFaderControl", "on"},
                {"Player_0_0_ChannelLabel", "on"},
                {"Player_0_0_ReadyLogic", "101"},
                {"Player_0_0_ActiveLogic", "102"}});
  auto item = CreateInstanceObject<TFilePlaylistItem>(fInstance);
  item->SetTitle("News Bed");
  const std::string fader = "/audio/mixers/1/faders/9";
  // The item goes along with each state, psEmpty included, so the label cleared at the end follows
  // from the state and not from a missing item.
  const auto state = [&](TPlayerState iOld, TPlayerState iNew) {
    Broadcast(MSG_PLAYERCONTROL_STATECHANGE, {0, 0, 0, static_cast<int32_t>(iOld), static_cast<int32_t>(iNew), false}, item);
  };
  // Returns the node as JSON text, so strings carry their quotes. An absent node reads "none",
  // which keeps the polling conditions free of null checks.
  const auto node = [&](const std::string& iPath) {
    IPersistentStoragePtr value = fConsole->Node(iPath);
    return value ? value->AsJSon(false, false) : std::string("none");
  };
  state(psEmpty, psLoaded);
  ASSERT_TRUE(Until([&] { return node(fader + "/label") == "\"News Bed\"" && node("/control/logics/101/value") == "true"; }));
  state(psLoaded, psPlaying);
  // The fader level and the ready logic are checked next without waiting, so they must have
  // reached the console by the time these two nodes have.
  ASSERT_TRUE(Until([&] { return node(fader + "/on") == "true" && node("/control/logics/102/value") == "true"; }));
  EXPECT_EQ(node(fader + "/fader"), "0.0");
  EXPECT_EQ(node("/control/logics/101/value"), "false");
  state(psPlaying, psStopped);
  ASSERT_TRUE(Until([&] { return node(fader + "/on") == "false" && node(fader + "/fader") == "-160.0"; }));
  state(psStopped, psEmpty);
  ASSERT_TRUE(Until([&] { return node(fader + "/label") == "\"\""; }));
  // PFL goes out only when it differs from what the console reported
  fConsole->ClearReceived();
  Broadcast(MSG_PLAYERCONTROL_PFLON, {0, 0, 0});
  ASSERT_TRUE(Until([&] { return node(fader + "/pfl1") == "true"; }));
  // The result is not needed; waiting for the one command ensures the remote has taken in the
  // report that PFL is off. The broadcast below then matches that report, and nothing may be sent.
  Update("{\"audio\":{\"mixers\":{\"1\":{\"faders\":{\"9\":{\"pfl1\":false}}}}}}", 1);
  fConsole->ClearReceived();
  Broadcast(MSG_PLAYERCONTROL_PFLOFF, {0, 0, 0});
  WaitForNetwork([] { return false; }, 0.2, fClock.get());
  EXPECT_TRUE(fConsole->Received().empty());
}

// Random and mutated messages straight into the remote's reading, a bounded
// count in a bounded time: none raises through, the remote stays whole.
TEST_F(ControlAPIRemoteTest, RandomAndMutatedMessagesAreReadWithoutHarm) {
  AddAPIRemote({{"Player_0_0_Mixer", "1"}, {"Player_0_0_Fader", "1"}, {"FaderCount1", "2"}});
  // A fixed seed makes mt19937 give the same sequence on each run, so a failure can be repeated.
  std::mt19937 random(11300);
  const std::vector<std::string> seeds = {
      "{\"method\":\"update\",\"payload\":{\"audio\":{\"mixers\":{\"0\":{\"faders\":{\"0\":{\"_faderstart\":true}}}}}}}",
      "{\"method\":\"get\",\"path\":\"/audio/mixers/0/faders/1/sourceid\",\"payload\":17}",
      "{\"method\":\"event\",\"payload\":{\"type\":\"extlistnotified\",\"params\":{\"list\":0,\"entry\":3,\"on\":1}}}",
      "{\"method\":\"update\",\"payload\":{\"control\":{\"logics\":{\"7\":{\"value\":1}}}}}",
      "{\"method\":\"auth\",\"success\":true}"};
  const auto start = std::chrono::steady_clock::now();
  for (int run = 0; run < 2000; ++run) {
    std::string text = seeds[random() % seeds.size()];
    // One to four changes per message. The shortest seed has 32 characters and a change removes at
    // most one, so the text never becomes empty and the modulo by its size stays valid.
    for (int m = 0, count = 1 + static_cast<int>(random() % 4); m < count; ++m) {
      const size_t at = random() % text.size();
      switch (random() % 3) {
        case 0: text[at] = "{}[]\":,0123456789-tfn/ae"[random() % 25]; break;
        case 1: text.erase(at, 1); break;
        // Inserts an arbitrary byte, which may be a control character or break the UTF-8.
        default: text.insert(at, 1, static_cast<char>(random())); break;
      }
    }
    IPersistentStoragePtr value;
    try {
      value = JSONToPersistentStorage(text);
    } catch (const std::exception&) {
      // The parser may reject a text by raising; only what parses is handed on, and there nothing
      // may be raised.
      continue;
    }
    ASSERT_NO_THROW(fRemote->JSONReceived(value));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // and it still acts on what makes sense
  const size_t before = Commands().size();
  // The unchanged first seed is a start on mixer 1, fader 1, which Player_0_0 uses.
  fRemote->JSONReceived(JSONToPersistentStorage(seeds[0]));
  EXPECT_GE(NewCommands(before, 1).size(), 1u);
}

TEST_F(ControlAPIRemoteTest, OverTLSTheConsolesCertificateIsCheckedAgainstTheTrustedOnes) {
  const TTestCertificate& certificate = TTestCertificate::Localhost();
  ASSERT_FALSE(certificate.CertFile.empty()) << "openssl could not make a certificate";
  fConsole = std::make_unique<TDHDControlAPIConsole>("", &certificate);
  const std::string url = "https://localhost:" + std::to_string(fConsole->Port());
  {
    // not trusted: never connected, the failure logged
    AddAPIRemote({{"URL", url}}, false);
    ASSERT_TRUE(Until([&] { return LogHas("Error connecting to server wss://localhost:"); }));
    EXPECT_FALSE(fRemote->IsConnected());
    EXPECT_EQ(fConsole->Connections(), 0);
    // The first remote is taken down completely, since the fixture holds only one and AddAPIRemote
    // puts the second in its place.
    fRemote->SetActive(false);
    fController->Remove(fRemote);
    fRemote->BeforeDestruction();
    fRemote.reset();
  }
  // Starts from the current settings and changes the CA file only. The scope has to exist before
  // the second remote connects.
  TTlsSettings trusting = GetTlsSettings();
  trusting.CAFile = certificate.CertFile;
  TTlsSettingsScope scope(trusting);
  AddAPIRemote({{"URL", url}, {"FaderCount1", "1"}});
  // One subscription for the logics plus four for the single fader.
  EXPECT_TRUE(Until([&] { return fConsole->Received("subscribe").size() == 5; }));
}

// Runs the remote in a playout with real players. The console is created with the fixture object,
// so its port is known before SetUp starts the playout.
class ControlAPIPlayoutTest : public ConsolePlayoutFixture<TDHDModule> {
protected:
  std::unique_ptr<TDHDControlAPIConsole> fConsole = std::make_unique<TDHDControlAPIConsole>();

  void SetUp() override {
    ConsolePlayoutFixture::SetUp();
    StartPlayout();
  }
  void TearDown() override {
    ConsolePlayoutFixture::TearDown();
    fConsole.reset();
  }
};

TEST_F(ControlAPIPlayoutTest, AFaderStartPlaysThePlayerItsStateLightsALogicAndTheLineComesBack) {
  auto remote = AddConsoleRemote<TDHDControlAPIRemote>({{"URL", "http://127.0.0.1:" + std::to_string(fConsole->Port())},
                                                        {"Player_0_0_Mixer", "1"},
                                                        {"Player_0_0_Fader", "3"},
                                                        {"Player_0_0_ActiveLogic", "102"},
                                                        {"FaderCount1", "4"}});
  // Four faders give 1 + 4 * 4 = 17 subscriptions. Waiting for them ensures that the start is not
  // sent too early.
  ASSERT_TRUE(PumpUntil([&] { return fConsole->Received("subscribe").size() == 17; }));
  LoadTone(700, 30.0);
  // Discards the output so far, so the later check sees only what plays after the fader start.
  fAir->Take();
  fConsole->Send("{\"method\":\"update\",\"payload\":{\"audio\":{\"mixers\":{\"0\":{\"faders\":{\"2\":{\"_faderstart\":true}}}}}}}");
  ASSERT_TRUE(PumpUntil([&] { return Player(0, 0)->GetState() == psPlaying; }));
  Play(300);
  EXPECT_FALSE(Timeline(fAir->Take(), {700}).empty());
  EXPECT_TRUE(PumpUntil([&] {
    IPersistentStoragePtr value = fConsole->Node("/control/logics/102/value");
    // The type is checked before the value is read as a boolean.
    return value && value->GetType() == ptBoolean && value->AsBoolean()->GetValue();
  }));
  // the console restarts: the remote is back within the 5 s pause and subscribes again
  const int port = fConsole->Port();
  fConsole->Stop();
  // The remote must have noticed the loss before the console listens again, otherwise the old
  // connection could pass for the new one.
  ASSERT_TRUE(PumpUntil([&] { return !remote->IsConnected(); }));
  fConsole->Listen(port);
  // Clears the first 17 subscriptions, which would otherwise satisfy the final check at once.
  fConsole->ClearReceived();
  auto back = [&] { return fConsole->Connected(); };
  // On the clock, in 100 ms steps, to one step past the 5 s pause; then the
  // connection itself takes the network's time, not the clock's.
  int64_t clockMs = -100;
  ASSERT_TRUE(PumpUntil(
      [&] {
        clockMs += 100;
        return back() || clockMs >= 5100;
      },
      100));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Real time passes here while Settle lets pending work run; the deadline keeps a remote that
  // stays away from hanging the test.
  while (!back() && std::chrono::steady_clock::now() < deadline) {
    Settle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(back()) << "not back after the 5 s pause";
  ASSERT_TRUE(PumpUntil([&] { return fConsole->Received("subscribe").size() == 17; }));
}

}  // namespace
}  // namespace test
}  // namespace skarvel
