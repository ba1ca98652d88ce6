// The TCP and UDP now-playing outputs against loopback peers.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include "Classes/TestInstance.h"
#include "Instance/InstanceFixture.h"
#include "Instance/core/CoreModule.h"
#include "Instance/remotes/UDPServer.h"
#include "Playlist/PlayableItems.h"
#include "lib/SimpleTCPClient/TCPTestPeer.h"
#include "modules/TCPRemote/NetworkLogInterfaces.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {


class NetworkLogInterfaceTest : public InstanceFixture {
protected:
  TModuleClassListScope fModuleClasses{{MakeModuleClass<TCoreModule>()}};
  std::shared_ptr<TInstanceData> fInstance;
  std::vector<std::shared_ptr<TBaseNetworkLogInterface>> fOutputs;
  std::shared_ptr<TRecordingSystemLog> fLog = std::make_shared<TRecordingSystemLog>();

  void SetUp() override {
    InstanceFixture::SetUp();
    fInstance = NewInstance();
    fInstance->Initialize();
    fInstance->GetServices().RegisterService<ISystemLog>(fLog);
  }
  void TearDown() override {
    fClock->RunUntilIdle();
    for (auto& output : fOutputs) output->SetActive(false);
    fOutputs.clear();
    fInstance->Finalize();
    fInstance.reset();
    InstanceFixture::TearDown();
  }
  template <class T>
  std::shared_ptr<T> NewOutput(const std::string& iHost, int iPort, const std::string& iTemplate) {
    auto output = CreateInstanceObject<T>(*fInstance);
    output->SetHost(iHost);
    output->SetPort(iPort);
    output->SetTemplate(iTemplate);
    output->SetActive(true);
    fOutputs.push_back(output);
    return output;
  }
  void Send(TBaseNetworkLogInterface& iOutput, const std::string& iTitle) {
    auto item = CreateInstanceObject<TDummyPlaylistItem>(*fInstance);
    item->SetTitle(iTitle);
    item->SetArtist("Artist");
    TLoggingEventAndStats e;
    e.Event.Scope = lsoOnStart;
    e.Event.Item = item;
    e.Event.OnAir = true;
    e.Event.CurrentTimestamp = fInstance->FakeNow();
    e.Stats[static_cast<size_t>(item->GetItemType())][0] = 1;
    iOutput.Log(e);
    fClock->RunUntilIdle();
  }
  // Everything one connection brings until its peer closes it.
  static std::string ReadToClose(TTCPConnection& iConnection) {
    std::string text;
    while (iConnection.WaitForData(5000)) text += iConnection.ReadAvailable();
    return text;
  }
  bool LogHas(const std::string& iText) { return Log().find(iText) != std::string::npos; }
  std::string Log() {
    std::string all;
    for (const auto& entry : fLog->Entries()) all += entry.Message + "\n";
    return all;
  }
};

}  // namespace

TEST_F(NetworkLogInterfaceTest, TCPSendsTheExpandedTemplateOnAConnectionPerEventInOrder) {
  TTestListener listener;
  auto output = NewOutput<TTCPLogInterface>("127.0.0.1", listener.Port(), "%a - %b\r\nnext line");
  for (const char* title : {"one", "two", "three"}) Send(*output, title);
  TTexts texts;
  for (int i = 0; i < 3; ++i) {
    auto connection = listener.Accept();
    ASSERT_TRUE(connection);
    texts.push_back(ReadToClose(*connection));
  }
  EXPECT_EQ(texts, (TTexts{"Artist - one\r\nnext line", "Artist - two\r\nnext line", "Artist - three\r\nnext line"}));
  EXPECT_EQ(output->GetCaption(), "TCP (127.0.0.1:" + std::to_string(listener.Port()) + ")");
}

TEST_F(NetworkLogInterfaceTest, UDPSendsOneDatagramPerEventEvenAnEmptyOne) {
  std::mutex mutex;
  TTexts received;
  TUDPServer peer;
  peer.OnDatagram = [&](const TUDPDatagram& iDatagram) {
    std::lock_guard<std::mutex> guard(mutex);
    received.push_back(iDatagram.Bytes);
  };
  peer.Start({"127.0.0.1"}, 0);
  auto output = NewOutput<TUDPLogInterface>("127.0.0.1", peer.Port(), "%b \xc3\xa4");
  auto empty = NewOutput<TUDPLogInterface>("127.0.0.1", peer.Port(), "");
  Send(*output, "first");
  ASSERT_TRUE(WaitForNetwork([&] {
    std::lock_guard<std::mutex> guard(mutex);
    return received.size() == 1;
  }));
  Send(*empty, "second");
  ASSERT_TRUE(WaitForNetwork([&] {
    std::lock_guard<std::mutex> guard(mutex);
    return received.size() == 2;
  }));
  EXPECT_EQ(received, (TTexts{"first \xc3\xa4", ""}));
  EXPECT_EQ(output->GetCaption(), "UDP (127.0.0.1:" + std::to_string(peer.Port()) + ")");
}

TEST_F(NetworkLogInterfaceTest, AHangingPeerHoldsUpOnlyItsOwnBoundedQueue) {
  // A listener whose backlog is full: a new connection waits for its handshake.
  const int full = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(full, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(full, 0), 0);
  socklen_t size = sizeof(address);
  ::getsockname(full, reinterpret_cast<sockaddr*>(&address), &size);
  const int hangingPort = ntohs(address.sin_port);
  // One connection fills it; a second one's handshake is not answered.
  std::vector<std::unique_ptr<TTCPConnection>> fillers;
  fillers.push_back(ConnectTestPeer(hangingPort));
  TTCPConnection probe;
  ASSERT_THROW(probe.Connect("127.0.0.1", hangingPort, 200), ETCPError);

  TTestListener good;
  auto hanging = NewOutput<TTCPLogInterface>("127.0.0.1", hangingPort, "%b");
  auto healthy = NewOutput<TTCPLogInterface>("127.0.0.1", good.Port(), "%b");
  const size_t events = TBaseNetworkLogInterface::MaxQueued + 20;
  for (size_t i = 0; i < events; ++i) Send(*hanging, "held " + std::to_string(i));
  Send(*healthy, "through");
  auto connection = good.Accept(2);
  ASSERT_TRUE(connection) << "the healthy output waited for the hanging one";
  EXPECT_EQ(ReadToClose(*connection), "through");
  EXPECT_LE(hanging->Pending(), TBaseNetworkLogInterface::MaxQueued);
  EXPECT_GE(hanging->Pending(), TBaseNetworkLogInterface::MaxQueued - 1);
  // Once the stuck attempt gives up, the losses are reported.
  EXPECT_TRUE(WaitForNetwork([&] { return LogHas("texts dropped, the peer does not keep up"); },
                             TTCPLogInterface::ConnectTimeoutMs / 1000.0 + 5));
  ::close(full);
}
