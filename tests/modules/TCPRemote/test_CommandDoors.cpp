// Every network door reads a command text as the router does: a command that
// runs files comes through none of them, whatever separates its words.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "Classes/text/Tools.h"
#include "Instance/remotes/UDPServer.h"
#include "Instance/remotes/UDPServerRemote.h"
#include "RemoteTestSupport.h"
#include "modules/TCPRemote/NetworkSync.h"
#include "modules/TCPRemote/TCPCommandRemotes.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

class CommandDoorsTest : public RemoteTestBase {
protected:
  void TearDown() override {
    if (fSync) fSync->Finalize();
    if (fSender) fSender->Finalize();
    RemoteTestBase::TearDown();
  }
  std::shared_ptr<TNetworkSyncModule> NewSync(const std::string& iBindIP, TTexts iPrefixes) {
    auto module = CreateInstanceObject<TNetworkSyncModule>(fInstance);
    module->Initialize();
    TNetworkSyncModule::TSettings settings;
    settings.UDPPort = 0;
    settings.UDPBindIP = iBindIP;
    settings.SharedSecret = "s3cret";
    settings.ClientID = iBindIP;
    settings.CommandPrefixIncoming = std::move(iPrefixes);
    module->SetSettings(settings);
    return module;
  }
  std::shared_ptr<TNetworkSyncModule> fSync, fSender;
};

}  // namespace

TEST_F(CommandDoorsTest, ARestrictedCommandPassesNoDoorWhateverSeparatesItsWords) {
  auto tcp = AddRemote<TTCPServerRemote>({{"Port", 0}});
  auto udp = AddRemote<TUDPServerRemote>({{"Port", 0}});
  fSync = NewSync("127.0.0.1", {"STUDIO2"});
  fSender = NewSync("127.0.0.2", {});
  auto peer = ConnectTestPeer(tcp->GetListeningPort());
  const struct {
    const char* Name;
    std::function<void(const std::string&)> Send;
  } doors[] = {
      {"TCP", [&](const std::string& iText) { peer->Write(iText + "\r\n"); }},
      {"UDP", [&](const std::string& iText) { SendUDPDatagram("127.0.0.1", udp->GetListeningPort(), iText); }},
      {"JSON datagram",
       [&](const std::string& iText) {
         IPersistentObjectPtr data = CreatePersistentObject();
         data->SetString("Command", "STUDIO2 " + iText);
         SendUDPDatagram("127.0.0.1", fSync->GetListeningPort(), fSender->MakeDatagram("EXECUTE", data));
       }},
  };
  // White space the router ends a verb's words at, and other control
  // characters, which it takes as part of the word.
  const struct {
    char Separator;
    bool White;
  } separators[] = {{' ', true},    {'\t', true},    {'\n', true},    {'\v', true},   {'\f', true},
                    {'\r', true},   {'\x01', false}, {'\x1b', false}, {'\x7f', false}};
  for (const auto& door : doors) {
    for (const auto& s : separators) {
      SCOPED_TRACE(std::string(door.Name) + " separator " + std::to_string(static_cast<int>(s.Separator)));
      const size_t before = Commands().size();
      const std::string sep(1, s.Separator);
      door.Send("RUNACTIONLIST" + sep + "/tmp/x.ska");
      door.Send("PLAYER 1-1 START;runactionlist" + sep + "/tmp/y.ska");
      door.Send("RUNSCRIPT" + sep + "/tmp/x.sks");
      door.Send("PLAYER 1-2 START");
      // The last text of the door's sequence, which comes after the others.
      ASSERT_TRUE(Until([&] {
        const TTexts all = Commands();
        return std::find(all.begin() + static_cast<std::ptrdiff_t>(before), all.end(), "PLAYER 1-2 START") != all.end();
      }));
      const TTexts all = Commands();
      const TTexts sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
      EXPECT_EQ(sent.back(), "PLAYER 1-2 START");
      // What ran is what the router reads as another word (this instance
      // hands out whatever it is given), never the restricted verb; and the
      // text that held one ran not at all.
      for (const std::string& command : sent) {
        const std::string word = UpperCaseASCII(command.substr(
            0, std::find_if(command.begin(), command.end(), IsWhiteSpaceASCII) - command.begin()));
        EXPECT_NE(word, "RUNACTIONLIST") << command;
        EXPECT_NE(word, "RUNSCRIPT") << command;
      }
      EXPECT_EQ(std::count(sent.begin(), sent.end(), "PLAYER 1-1 START"), s.White ? 0 : 1);
    }
  }
  EXPECT_TRUE(LogHas("Command text refused from the network: \"RUNACTIONLIST\" is not in \"AllowedCommands\""));
  EXPECT_TRUE(LogHas("Command text refused from the network: \"RUNSCRIPT\" is not in \"AllowedCommands\""));
}
