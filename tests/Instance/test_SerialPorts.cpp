// Serial ports shared by name, tested on a pseudo-terminal pair: the test
// holds the master end, the port object opens the slave as its device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <thread>

#include "Classes/core/Exceptions.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/lists/StringsAdapter.h"
#include "Instance/services/SerialPorts.h"
#include "InstanceFixture.h"
#include "PseudoTerminal.h"
#include "WatchedMutex.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// Bounded waits for bytes crossing a device: I/O, not playout timing.
constexpr int kIOTimeoutMs = 5000;

// Collects MSG_COMPORT_DATA blocks on its own queue.
class TDataCollector {
public:
  TDataCollector(IInstanceData& iInstance, const IComPortPtr& iPort)
      : fPort(iPort), fQueue(CreateMessageQueue(mqtThread, iInstance, "TDataCollector", false)) {
    fQueue->SetOnMessage([this](const TMessageRec& iMessage) {
      if (iMessage.MessageType != MSG_COMPORT_DATA) return;
      std::lock_guard<std::mutex> guard(fMutex);
      fPortNames.push_back(iMessage.DataAt(0).AsString());
      fBytes += iMessage.DataAt(1).AsString();
      fChanged.notify_all();
    });
    fQueue->BeginObserve(iPort);
  }
  ~TDataCollector() {
    fQueue->EndObserve(fPort);
    fQueue.reset();
  }
  std::string WaitFor(size_t iCount) {
    std::unique_lock<std::mutex> lock(fMutex);
    fChanged.wait_for(lock, std::chrono::milliseconds(kIOTimeoutMs), [&] { return fBytes.size() >= iCount; });
    return fBytes;
  }
  std::vector<std::string> PortNames() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fPortNames;
  }

private:
  IComPortPtr fPort;
  std::unique_ptr<TMessageQueue> fQueue;
  std::mutex fMutex;
  std::condition_variable fChanged;
  std::string fBytes;
  std::vector<std::string> fPortNames;
};

class SerialPortTest : public InstanceFixture {
protected:
  TModuleClassListScope fModules{{}};
  TPseudoTerminal fLine;
};

}  // namespace

TEST_F(SerialPortTest, PortsAreOfferedByNameAndSharedCaseInsensitively) {
  ASSERT_FALSE(fLine.SlaveName().empty());
  WriteConfig("serial", "[Options]\nShowAllPorts=on\n");
  auto all = NewInstance()->GetSerialPortManager()->GetPortList();
  ASSERT_EQ(all->GetCount(), 50);
  EXPECT_EQ(all->GetItem(0), "COM1");
  EXPECT_EQ(all->GetItem(49), "COM50");

  WriteConfig("serial", "[COM3]\nDevice=" + fLine.SlaveName() + "\n");
  auto instance = NewInstance();
  auto manager = instance->GetSerialPortManager();
  auto list = manager->GetPortList();
  EXPECT_GE(list->IndexOf("COM3"), 0);  // its device exists
  auto port = manager->GetPort("COM3");
  EXPECT_EQ(manager->GetPort("com3"), port);
  EXPECT_EQ(port->GetPort(), 3);
  for (const char* name : {"COM51", "LPT1", ""}) {
    try {
      manager->GetPort(name);
      ADD_FAILURE() << name;
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Invalid serial port: ") + name);
    }
  }
}

TEST_F(SerialPortTest, SettingsComeFromTheConfiguration) {
  WriteConfig("serial",
              "[Options]\nShowAllPorts=on\n[COM2]\nParity=even\nStopBits=1.5\nByteSize=5\nBaudRate=38400\n"
              "[COM4]\nParity=E\nRxBuffer=70000\n");
  auto instance = NewInstance();
  auto manager = instance->GetSerialPortManager();
  auto port = std::dynamic_pointer_cast<TComPortAdapter>(manager->GetPort("COM2"));
  auto settings = port->GetSettings();
  EXPECT_EQ(settings.Parity, spNone);  // only the upper-case letter counts
  EXPECT_EQ(settings.StopBits, 2);
  EXPECT_EQ(settings.ByteSize, 7);
  EXPECT_EQ(settings.BaudRate, 38400);
  EXPECT_EQ(settings.Device, "/dev/ttyS1");
  port->SetParameters(9600, 5, 'O', 1.0f);
  settings = port->GetSettings();
  EXPECT_EQ(settings.ByteSize, 5);
  EXPECT_EQ(settings.Parity, spOdd);
  EXPECT_EQ(settings.StopBits, 1);
  EXPECT_THROW(port->SetRxBuffer(65536), ERangeError);
  EXPECT_THROW(manager->GetPort("COM4"), ERangeError);  // a buffer above 65535
}

TEST_F(SerialPortTest, BytesFlowBothWaysThroughOneSharedLine) {
  ASSERT_FALSE(fLine.SlaveName().empty());
  WriteConfig("serial", "[COM3]\nDevice=" + fLine.SlaveName() + "\n");
  auto instance = NewInstance();
  auto manager = instance->GetSerialPortManager();
  auto sender = manager->GetPort("COM3");
  // Nobody opened the port: the write opens it.
  sender->SendStr("hello");
  sender->SendStr(std::string("\x00\xff", 2));
  fClock->RunUntilIdle();
  EXPECT_EQ(fLine.Read(7), std::string("hello\x00\xff", 7));

  auto listener = manager->GetPort("com3");
  TDataCollector collector(*instance, listener);
  fLine.Write("AB");
  fLine.Write("C");
  EXPECT_EQ(collector.WaitFor(3), "ABC");
  for (const auto& name : collector.PortNames()) EXPECT_EQ(name, "COM3");  // as first requested

  listener->Close();  // one holder's Close closes the line for all
  sender->SendStr("again");
  fClock->RunUntilIdle();
  EXPECT_EQ(fLine.Read(5), "again");
}

// A send handled while the port is locked (a message is handled inside the
// object's bracket) while bytes arrive, whose handler waits for that lock:
// the send must not wait for the line's thread.
TEST_F(SerialPortTest, ASendUnderThePortsLockDoesNotWaitForArrivingData) {
  ASSERT_FALSE(fLine.SlaveName().empty());
  WriteConfig("serial", "[COM3]\nDevice=" + fLine.SlaveName() + "\n");
  auto instance = NewInstance();
  auto port = std::dynamic_pointer_cast<TComPortAdapter>(instance->GetSerialPortManager()->GetPort("COM3"));
  ASSERT_TRUE(port);
  auto lock = std::make_shared<TWatchedMutex>();
  port->SetSharedLock(lock);
  port->Open();
  std::promise<bool> sent;
  auto done = sent.get_future();
  // A thread of its own, so that a deadlock fails the test instead of stalling it.
  std::thread owner([this, lock, port, sent = std::move(sent)]() mutable {
    lock->Lock();
    fLine.Write("in");  // the line's thread reads it and waits for the lock
    const bool waited = lock->WaitForAWaiter();
    TMessageRec send = TMessageRec::Create(0, MSG_COMPORT_SEND);
    send.Data = MakeVariantArray({std::string("out")});
    port->ProcessMessage(send);
    lock->Unlock();
    sent.set_value(waited);
  });
  const bool ended = done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  if (!ended) {
    owner.detach();
    FAIL() << "the send waited for the line's thread, which waited for the port's lock";
  }
  owner.join();
  EXPECT_TRUE(done.get()) << "the line's thread never waited for the lock";
  EXPECT_EQ(fLine.Read(3), "out");
  port->Close();
}
