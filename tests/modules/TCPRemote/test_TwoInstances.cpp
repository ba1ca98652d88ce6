// Two headless instances of the program on one machine: our own TCP client
// remote drives one's TCP server, the network synchronisation hands the air
// between them and forwards commands, and forged datagrams change nothing.
#include <gtest/gtest.h>

#include "Instance/remotes/UDPServer.h"
#include "RemoteProgram.h"
#include "RemoteTestSupport.h"
#include "modules/TCPRemote/TCPCommandRemotes.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// An instance with a TCP server remote and synchronisation in group 1.
class TTwoInstancesProgram : public TRemoteProgram {
public:
  TTwoInstancesProgram(const std::string& iName, int iTCPPort, int iUDPPort, const std::string& iSyncExtra)
      : TRemoteProgram(fs::temp_directory_path() / ("skarvel-two-" + std::to_string(::getpid()) + "-" + iName)) {
    // Off air at start: an instance starts on air by default, and two starting
    // at once would settle who is on air before the test does.
    WriteConfig("Skarvel", "[Options]\nStartOnAir=off\n");
    WriteConfig("remote", "[Remote0]\nType=TCPServer\nPort=" + std::to_string(iTCPPort) + "\n");
    WriteConfig("NetworkSync", "[UDP]\nPort=" + std::to_string(iUDPPort) +
                                   "\nSharedSecret=two-instances\nBroadcastAddress=127.255.255.255\n"
                                   "[OnAirSync]\nEnabled=on\nGroupID=1\nClientID=" + iName + "\n" + iSyncExtra);
  }
  ~TTwoInstancesProgram() {
    // A program still running (a failed assertion left early) may still be writing its log.
    Kill();
    std::error_code ignored;
    fs::remove_all(Root(), ignored);
  }
};

class TwoInstancesTest : public RemoteTestBase {};

}  // namespace

TEST_F(TwoInstancesTest, TheAirIsHandedOverAndForgedDatagramsChangeNothing) {
  const int udp = FreeTestPort();
  const int tcpA = FreeTestPort();
  const int tcpB = FreeTestPort();
  TTwoInstancesProgram a("A", tcpA, udp, "DefaultClientID=B\n[Commands]\nOutgoingPrefix=NETWORK\n");
  TTwoInstancesProgram b("B", tcpB, udp, "[Commands]\nIncomingPrefix0=STUDIOB\n");
  a.Start();
  b.Start();
  for (auto* program : {&a, &b}) {
    ASSERT_TRUE(program->WaitFor("Network Synchronization: listening on UDP port")) << program->Log();
    ASSERT_TRUE(program->WaitFor("TCP Server: listening on")) << program->Log();
  }

  // Our own TCP client remote drives A's server; a plain connection drives B's.
  auto client = AddRemote<TTCPClientRemote>({{"Host", "127.0.0.1"}, {"Port", tcpA}, {"DummyMode", true}});
  ASSERT_TRUE(Until([&] { return client->GetConnectionState() == csConnected; }));
  auto toB = ConnectTestPeer(tcpB);

  // Both go on air at the same moment: the lower client ID stays, the other leaves.
  toB->WriteLn("ON AIR");
  client->WriteLine("ON AIR");
  ASSERT_TRUE(b.WaitFor("Network Synchronization: off air: \\\"A\\\" went on air")) << b.Log();
  EXPECT_FALSE(a.Has("Network Synchronization: off air")) << a.Log();

  // Forged: unsigned, and signed with another secret; B must stay off air.
  const std::string request = "{\"Type\":\"ONAIR_REQUEST\",\"Sender\":\"{00000000-0000-0000-0000-000000000001}\","
                              "\"Data\":{\"Group\":1,\"Client\":\"B\"},\"Seq\":1,\"Time\":0}";
  SendUDPDatagram("127.255.255.255", udp, request);
  SendUDPDatagram("127.255.255.255", udp,
                  request.substr(0, request.size() - 1) + ",\"MAC\":\"" + std::string(64, '0') + "\"}");
  ASSERT_TRUE(b.WaitFor("dropped")) << b.Log();
  EXPECT_FALSE(b.Has("on air at the request")) << b.Log();

  // Commands with the outgoing prefix reach B, which runs those with its own prefix.
  client->WriteLine("NETWORK STUDIOB SYSTEMLOG forwarded from A");
  ASSERT_TRUE(b.WaitFor("forwarded from A")) << b.Log();

  // A leaves the air by command: B, its default client, takes it.
  client->WriteLine("OFF AIR");
  ASSERT_TRUE(b.WaitFor("Network Synchronization: on air at the request of another instance")) << b.Log();
  EXPECT_FALSE(a.Has("on air at the request")) << a.Log();

  fController->SetActive(false);
  EXPECT_TRUE(a.Stop());
  EXPECT_TRUE(b.Stop());
}
