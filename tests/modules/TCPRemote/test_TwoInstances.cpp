// Two headless instances of the program on one machine: our own TCP client
// remote drives one's TCP server, the network synchronisation hands the air
// between them and forwards commands, and forged datagrams change nothing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "Instance/ProgramRunSupport.h"
#include "RemoteTestSupport.h"
#include "modules/TCPRemote/TCPCommandRemotes.h"
#include "modules/TCPRemote/UDPServer.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

class TTwoInstancesProgram {
public:
  TTwoInstancesProgram(const std::string& iName, int iTCPPort, int iUDPPort, const std::string& iSyncExtra)
      : fRoot(fs::temp_directory_path() / ("skarvel-two-" + std::to_string(::getpid()) + "-" + iName)) {
    fs::remove_all(fRoot);
    fs::create_directories(fRoot / "config");
    std::ofstream(fRoot / "config" / "remote.ini") << "[Remote0]\nType=TCPServer\nPort=" << iTCPPort << "\n";
    std::ofstream(fRoot / "config" / "NetworkSync.ini")
        << "[UDP]\nPort=" << iUDPPort << "\nSharedSecret=two-instances\nBroadcastAddress=127.255.255.255\n"
        << "[OnAirSync]\nEnabled=on\nGroupID=1\nClientID=" << iName << "\n"
        << iSyncExtra;
  }
  ~TTwoInstancesProgram() {
    if (fChild > 0) {
      ::kill(fChild, SIGKILL);
      ::waitpid(fChild, nullptr, 0);
    }
    fs::remove_all(fRoot);
  }
  void Start() {
    const fs::path console = fRoot / "stderr.txt";
    fChild = ::fork();
    ASSERT_GE(fChild, 0);
    if (fChild == 0) {
      const int err = ::open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) ::dup2(err, STDERR_FILENO);
      ::execl(SKARVEL_BINARY, SKARVEL_BINARY, "-rootfolder", fRoot.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  void Stop() {
    ::kill(fChild, SIGTERM);
    int status = 0;
    ::waitpid(fChild, &status, 0);
    fChild = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::string Log() { return ReadFolderText(fRoot / "Log"); }
  bool Has(const std::string& iText) { return Log().find(iText) != std::string::npos; }
  // The limit only keeps a broken program from hanging the test.
  bool WaitFor(const std::string& iText) {
    return WaitForFileChanges({fRoot, fRoot / "Log"}, [&] { return Has(iText); }, std::chrono::seconds(30));
  }

private:
  fs::path fRoot;
  pid_t fChild = -1;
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
    ASSERT_TRUE(program->WaitFor("TCP Server: listening on port")) << program->Log();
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
  a.Stop();
  b.Stop();
}
