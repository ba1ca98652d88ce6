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
#include "support/CommandControlCharacters.h"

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
  // Every control character, between the verb and its argument and before
  // the verb, alone and after a harmless command in a sequence.
  for (const auto& door : doors) {
    for (const TCommandControlCharacter& character : CommandControlCharacters()) {
      for (const auto& [verb, argument] : {std::pair<std::string, std::string>{"RUNACTIONLIST", "/tmp/x.ska"},
                                           std::pair<std::string, std::string>{"runscript", "/tmp/x.sks"}}) {
        for (const TControlledCommand& command : ControlledCommands(character, verb, argument, "PLAYER 1-1 START")) {
          SCOPED_TRACE(std::string(door.Name) + ", " + ControlCharacterName(character.Character) + " " +
                       command.Place);
          const size_t before = Commands().size();
          door.Send(command.Text);
          door.Send(command.Sequence);
          door.Send("PLAYER 1-2 START");
          // The last text of the door's sequence, which comes after the others.
          ASSERT_TRUE(Until([&] {
            const TTexts all = Commands();
            return std::find(all.begin() + static_cast<std::ptrdiff_t>(before), all.end(), "PLAYER 1-2 START") !=
                   all.end();
          }));
          const TTexts all = Commands();
          const TTexts sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
          EXPECT_EQ(sent.back(), "PLAYER 1-2 START");
          // What ran is what the router reads as another word (this instance
          // hands out whatever it is given), never the restricted verb; and a
          // text that held it ran not at all, its harmless part neither.
          for (const std::string& text : sent)
            for (const TCommandPart& part : fController->ReadText(text)) {
              EXPECT_NE(UpperCaseASCII(part.Word), "RUNACTIONLIST") << part.Text;
              EXPECT_NE(UpperCaseASCII(part.Word), "RUNSCRIPT") << part.Text;
            }
          EXPECT_EQ(std::count(sent.begin(), sent.end(), "PLAYER 1-1 START"), command.Refused ? 0 : 1);
        }
      }
    }
  }
  EXPECT_TRUE(LogHas("Command text refused from the network: \"RUNACTIONLIST\" is not in \"AllowedCommands\""));
  EXPECT_TRUE(LogHas("Command text refused from the network: \"RUNSCRIPT\" is not in \"AllowedCommands\""));
}
