/*
 * Exercises TNetworkSyncModule over loopback UDP sockets, with time moved by hand through fClock.
 * The first tests cover which datagrams a module accepts, when it does not listen, and how a
 * prefixed command travels from one module to another. The last fixture puts two modules on one
 * station and lets a datagram from the second decide whether the station stays on air. Where a
 * test has to repeat, alter or delay a datagram, MakeDatagram builds the bytes and SendUDPDatagram
 * sends them. Modules are finalised before the instance they were created on is taken down.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Instance/InstanceFixture.h"
#include "Instance/core/CoreModule.h"
#include "Instance/services/Configuration.h"
#include "RemoteTestSupport.h"
#include "modules/TCPRemote/NetworkSync.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {


class NetworkSyncTest : public RemoteTestBase {
protected:
  // Initialize() takes its settings from the configuration, and SetSettings() then puts the test's
  // own in their place. The module also goes into fModules, because TearDown finalises only what
  // it finds there.
  std::shared_ptr<TNetworkSyncModule> NewModule(const TNetworkSyncModule::TSettings& iSettings) {
    auto module = CreateInstanceObject<TNetworkSyncModule>(fInstance);
    module->Initialize();
    module->SetSettings(iSettings);
    fModules.push_back(module);
    return module;
  }
  // The modules were created on fInstance, so they are finalised before the base fixture is torn
  // down.
  void TearDown() override {
    for (auto& module : fModules) module->Finalize();
    RemoteTestBase::TearDown();
  }
  static TNetworkSyncModule::TSettings Settings(const std::string& iSecret, int iPort = 0,
                                                const std::string& iBindIP = "127.0.0.1") {
    TNetworkSyncModule::TSettings settings;
    settings.UDPPort = iPort;
    settings.UDPBindIP = iBindIP;
    settings.SharedSecret = iSecret;
    // Sender and receiver both get this ClientID, and the "signed" case still counts. A module
    // therefore cannot tell its own datagrams from others by this field.
    settings.ClientID = "test";
    return settings;
  }
  static IPersistentObjectPtr Command(const std::string& iCommand) {
    IPersistentObjectPtr data = CreatePersistentObject();
    data->SetString("Command", iCommand);
    return data;
  }
  std::vector<std::shared_ptr<TNetworkSyncModule>> fModules;
};

}  // namespace

TEST_F(NetworkSyncTest, OnlyDatagramsSignedWithTheSecretCount) {
  TNetworkSyncModule::TSettings settings = Settings("s3cret");
  settings.CommandPrefixIncoming = {"STUDIO2"};
  auto receiver = NewModule(settings);
  auto sender = NewModule(Settings("s3cret", 0, "127.0.0.2"));
  auto stranger = NewModule(Settings("guess", 0, "127.0.0.3"));
  TRemoteMessages received(fInstance, std::dynamic_pointer_cast<IObservable>(receiver));
  const int port = receiver->GetListeningPort();
  ASSERT_NE(port, 0);

  const std::string valid = sender->MakeDatagram("EXECUTE", Command("STUDIO2 PLAYER 1-1 START"));
  std::string tampered = sender->MakeDatagram("EXECUTE", Command("STUDIO2 PLAYER 1-2 START"));
  // One digit replaces another, so the length and the JSON syntax stay intact and only the
  // signature no longer fits.
  tampered.replace(tampered.find("1-2"), 3, "1-3");
  // Signed now but sent only after the clock has moved on. It is not sent earlier, so age is what
  // gets it dropped, not repetition.
  const std::string stale = sender->MakeDatagram("EXECUTE", Command("STUDIO2 PLAYER 1-4 START"));
  const struct {
    const char* Name;
    std::string Bytes;
    // True if the receiver reports MSG_MESSAGE_RECEIVED, which does not mean that a command runs:
    // the last two cases are reported, yet neither adds to the command list.
    bool Counts;
  } cases[] = {
      {"signed", valid, true},
      {"the same again", valid, false},
      {"changed on the way", tampered, false},
      {"another secret", stranger->MakeDatagram("EXECUTE", Command("STUDIO2 PLAYER 1-5 START")), false},
      {"unsigned", "{\"Type\":\"EXECUTE\",\"Sender\":\"x\",\"Data\":{\"Command\":\"STUDIO2 PLAYER 1-6 START\"}}",
       false},
      {"no JSON", "\xff\xfe", false},
      {"its own", receiver->MakeDatagram("EXECUTE", Command("STUDIO2 PLAYER 1-7 START")), false},
      {"refused command", sender->MakeDatagram("EXECUTE", Command("STUDIO2 BUGREPORT;PLAYER 1-8 START")), true},
      {"other prefix", sender->MakeDatagram("EXECUTE", Command("STUDIO3 PLAYER 1-9 START")), true},
  };
  size_t expected = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SendUDPDatagram("127.0.0.1", port, c.Bytes);
    expected += c.Counts ? 1 : 0;
    // For a datagram that must be dropped, expected does not grow, so this wait is already
    // satisfied and proves nothing by itself. A wrongly accepted one shows up in the exact
    // comparison after the loop, where expected is 3.
    EXPECT_TRUE(Until([&] { return received.Of(MSG_MESSAGE_RECEIVED).size() >= expected; }));
  }
  fClock->Advance(TNetworkSyncModule::MaxAgeMs + 1000);
  SendUDPDatagram("127.0.0.1", port, stale);
  // The result of the wait is ignored because the next check prints the actual number. Five of the
  // nine cases are dropped, and the stale datagram makes six; the receiver's own datagram is
  // passed over without being counted.
  WaitForNetwork([&] { return receiver->GetDroppedCount() == 6; }, 5);
  // The same again, changed, another secret, unsigned, no JSON, stale.
  EXPECT_EQ(receiver->GetDroppedCount(), 6);
  EXPECT_EQ(received.Of(MSG_MESSAGE_RECEIVED).size(), expected);
  // The text with a refused command runs not at all.
  EXPECT_EQ(CommandsAfter(2), (TTexts{"PLAYER 1-1 START"}));
  EXPECT_TRUE(LogHas("Network Synchronization: datagram from 127.0.0."));
}

TEST_F(NetworkSyncTest, WithoutASecretNothingListens) {
  auto module = NewModule(Settings(""));
  EXPECT_FALSE(module->Listening());
  EXPECT_TRUE(LogHas("no shared secret is set"));
}

// Synchronisation that nobody configured is off without a warning; one that
// somebody began to configure and left without a secret is warned about.
TEST_F(NetworkSyncTest, OnlyAConfiguredSyncWithoutASecretIsWarnedAbout) {
  const struct {
    const char* Name;
    const char* File;  // the category's file; nullptr: none
    TLogCategory Level;
  } cases[] = {
      {"nothing configured", nullptr, lcDebug},
      {"a port but no secret", "[UDP]\nPort=9393\n", lcWarning},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A folder for each case keeps the NetworkSync.ini of one out of the other.
    const std::filesystem::path folder = std::filesystem::path(fInstance.GetRootFolder()) / c.Name;
    std::filesystem::create_directories(folder);
    // The temporary stream is destroyed at the end of this statement, so the file is written out
    // and closed before the configuration is created.
    if (c.File) std::ofstream(folder / "NetworkSync.ini") << c.File;
    fInstance.Provide<IConfiguration>(TIniFileConfiguration::Create(folder.string(), nullptr));
    // The log keeps growing over the cases. Without this starting index the second case would also
    // find the entry of the first.
    const size_t before = fInstance.Log().Entries().size();
    // Created directly, not through NewModule, because SetSettings() would replace what
    // Initialize() read from the file. That also keeps it out of fModules, so the loop finalises
    // it itself.
    auto module = CreateInstanceObject<TNetworkSyncModule>(fInstance);
    module->Initialize();
    EXPECT_FALSE(module->Listening());
    std::vector<TLogCategory> levels;
    const auto entries = fInstance.Log().Entries();
    for (size_t i = before; i < entries.size(); ++i)
      if (entries[i].Message.find("no shared secret is set") != std::string::npos) levels.push_back(entries[i].Category);
    // Comparing whole vectors demands exactly one entry: a missing message, a repeated one and a
    // wrong level all fail.
    EXPECT_EQ(levels, std::vector<TLogCategory>{c.Level});
    module->Finalize();
  }
}

TEST_F(NetworkSyncTest, CommandsWithTheOutgoingPrefixGoToTheOtherInstances) {
  // Sender and receiver need the same known port, since a broadcast goes to one port number; port
  // 0 would give each module a port of its own.
  const int port = FreeTestPort();
  TNetworkSyncModule::TSettings sending = Settings("s", port, "0.0.0.0");
  sending.BroadcastAddress = "127.255.255.255";
  TNetworkSyncModule::TSettings receiving = sending;
  receiving.CommandPrefixIncoming = {"STUDIO3", "STUDIO2"};
  receiving.CommandPrefixOutgoing = "";
  auto a = NewModule(sending);
  auto b = NewModule(receiving);
  ASSERT_TRUE(a->Listening() && b->Listening());
  // The local command goes out without its prefix; the other side runs what follows its own.
  fController->ExecuteCommand("NETWORK STUDIO2 PLAYER 1-1 START");
  fController->ExecuteCommand("NETWORKSTUDIO2 PLAYER 1-2 START");
  // Waits for this text and not for a number of commands, as the two local commands are in the
  // same list. The first one leaves as "STUDIO2 PLAYER 1-1 START", matches the second incoming
  // prefix and runs as "PLAYER 1-1 START". The other has no space after NETWORK and is not
  // forwarded.
  EXPECT_TRUE(Until([&] {
    const TTexts all = Commands();
    return std::find(all.begin(), all.end(), "PLAYER 1-1 START") != all.end();
  }));
  const TTexts all = CommandsAfter(3);
  EXPECT_EQ(all, (TTexts{"NETWORK STUDIO2 PLAYER 1-1 START", "NETWORKSTUDIO2 PLAYER 1-2 START", "PLAYER 1-1 START"}));
  EXPECT_EQ(a->GetDroppedCount() + b->GetDroppedCount(), 0);
}

// ---------------------------------------------------------------- who stays on air

namespace {

class NetworkSyncOnAirTest : public InstanceFixture {
protected:
  // Members are constructed before SetUp runs, so this list is in place when NewInstance() is
  // called.
  TModuleClassListScope fModuleClasses{{MakeModuleClass<TCoreModule>()}};
  std::shared_ptr<TInstanceData> fStation;
  std::shared_ptr<TNetworkSyncModule> fSync, fOther;

  void SetUp() override {
    InstanceFixture::SetUp();
    fStation = NewInstance();
    fStation->Initialize();
  }
  // Pending work runs first, while the modules still exist; then the modules go, and the station
  // they were created on goes last. Both pointers are null after a test that ran to its end, hence
  // the check.
  void TearDown() override {
    fClock->RunUntilIdle();
    for (auto& module : {fSync, fOther})
      if (module) module->Finalize();
    fSync.reset();
    fOther.reset();
    fStation->Finalize();
    fStation.reset();
    InstanceFixture::TearDown();
  }
  std::shared_ptr<TNetworkSyncModule> NewSync(const std::string& iClient, const std::string& iBindIP) {
    auto module = CreateInstanceObject<TNetworkSyncModule>(*fStation);
    module->Initialize();
    TNetworkSyncModule::TSettings settings;
    settings.UDPPort = 0;
    settings.UDPBindIP = iBindIP;
    settings.SharedSecret = "k";
    settings.OnAirSyncEnabled = true;
    settings.GroupID = 1;
    settings.ClientID = iClient;
    module->SetSettings(settings);
    return module;
  }
  IPersistentObjectPtr Status(const std::string& iClient) {
    IPersistentObjectPtr data = CreatePersistentObject();
    // Has to equal the GroupID set in NewSync, so that the status concerns the same group.
    data->SetNumber("Group", 1);
    data->SetString("Client", iClient);
    return data;
  }
};

}  // namespace

TEST_F(NetworkSyncOnAirTest, AnotherInstanceGoingOnAirTakesTheAirUnlessBothWentAtTheSameMoment) {
  // SettleMs separates "the same moment" from "later". One millisecond below it the client IDs
  // still decide, so A stays against B; one above it the newcomer wins although A is the lower ID.
  const struct {
    const char* Ours;
    const char* Theirs;
    int64_t AfterMs;  // since we went on air
    bool StaysOnAir;
  } cases[] = {
      {"A", "B", 0, true},      // the same moment: the lower client ID stays
      {"C", "B", 0, false},     // ... and the higher one leaves
      {"A", "B", TNetworkSyncModule::SettleMs + 1, false},  // later: the most recent wins
      {"A", "B", TNetworkSyncModule::SettleMs - 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Ours) + " meets " + c.Theirs + " after " + std::to_string(c.AfterMs));
    fSync = NewSync(c.Ours, "127.0.0.1");
    fOther = NewSync(c.Theirs, "127.0.0.2");
    fStation->SetOnAir(true);
    // Lets the modules take note of going on air before the clock moves. Otherwise AfterMs would
    // not be measured from that moment.
    fClock->RunUntilIdle();
    fClock->Advance(c.AfterMs);
    SendUDPDatagram("127.0.0.1", fSync->GetListeningPort(), fOther->MakeDatagram("ONAIR_STATUS", Status(c.Theirs)));
    if (c.StaysOnAir) {
      // Staying on air can only be shown by waiting in vain, so this wait always runs its full
      // length and is kept short. The other branch ends as soon as the station leaves the air.
      EXPECT_FALSE(WaitForNetwork([&] { return !fStation->GetOnAir(); }, 0.3, fClock.get()));
    } else {
      EXPECT_TRUE(WaitForNetwork([&] { return !fStation->GetOnAir(); }, 5, fClock.get()));
    }
    // The next case must start with a real change from off air to on air, and with new modules,
    // because the client IDs differ.
    fStation->SetOnAir(false);
    fClock->RunUntilIdle();
    fSync->Finalize();
    fOther->Finalize();
    fSync.reset();
    fOther.reset();
  }
}
