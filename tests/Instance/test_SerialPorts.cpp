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
#include <optional>
#include <thread>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/lists/StringsAdapter.h"
#include "Instance/services/SerialPorts.h"
#include "InstanceFixture.h"
#include "PseudoTerminal.h"
#include "SystemLogTestSupport.h"
#include "WatchedMutex.h"

using namespace skarvel;
using namespace skarvel::test;

namespace fs = std::filesystem;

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

// A USB adapter unplugged and plugged in again: the line is told lost once,
// tried again every second on the program's clock while the device is away,
// and carries bytes both ways again once it is back, without anyone opening
// the port anew.
TEST_F(SerialPortTest, ALostLineIsOpenedAgainWhenItsDeviceIsBack) {
  ASSERT_FALSE(fLine.SlaveName().empty());
  const fs::path adapter = fRoot / "ttyUSB-adapter";
  fs::create_symlink(fLine.SlaveName(), adapter);
  WriteConfig("serial", "[COM3]\nDevice=" + adapter.string() + "\n");
  auto instance = NewInstance();
  systemlogtest::TLogRecorder log(*instance);
  log.Observe(std::dynamic_pointer_cast<IObservable>(instance->GetSystemLog()));
  const auto linesWith = [&](const std::string& iText) {
    int count = 0;
    for (const auto& entry : log.Entries()) count += entry.LogMessage.find(iText) != std::string::npos;
    return count;
  };
  auto port = instance->GetSerialPortManager()->GetPort("COM3");
  port->Open();
  TDataCollector collector(*instance, port);
  fLine.Write("A");
  ASSERT_EQ(collector.WaitFor(1), "A");

  std::optional<TPseudoTerminal> replugged;
  {
    // Unplugged: the far end goes, and with it the device file.
    TPseudoTerminal gone = std::move(fLine);
    (void)gone;
  }
  fs::remove(adapter);
  // The loss comes from the line's own thread: a bounded wait for I/O.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kIOTimeoutMs);
  while (linesWith("was lost") == 0 && std::chrono::steady_clock::now() < until) {
    fClock->RunUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(linesWith("was lost"), 1);
  EXPECT_EQ(linesWith(adapter.string()), 1);
  for (int second = 0; second < 5; ++second) fClock->Advance(1000);
  EXPECT_EQ(linesWith("was lost"), 1) << "a device that stays away is told once";
  EXPECT_EQ(linesWith("is open again"), 0);

  replugged.emplace();
  ASSERT_FALSE(replugged->SlaveName().empty());
  fs::create_symlink(replugged->SlaveName(), adapter);
  fClock->Advance(1000);
  fClock->RunUntilIdle();
  EXPECT_EQ(linesWith("is open again"), 1);
  replugged->Write("BC");
  EXPECT_EQ(collector.WaitFor(3), "ABC");
  port->SendStr("back");
  fClock->RunUntilIdle();
  EXPECT_EQ(replugged->Read(4), "back");

  // Lost again and then closed by its user: it stays closed when the device comes back.
  replugged.reset();
  fs::remove(adapter);
  const auto again = std::chrono::steady_clock::now() + std::chrono::milliseconds(kIOTimeoutMs);
  while (linesWith("was lost") < 2 && std::chrono::steady_clock::now() < again) {
    fClock->RunUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(linesWith("was lost"), 2);
  port->Close();
  TPseudoTerminal third;
  fs::create_symlink(third.SlaveName(), adapter);
  for (int second = 0; second < 3; ++second) fClock->Advance(1000);
  EXPECT_EQ(linesWith("is open again"), 1);
}

// USB serial adapters and modems are offered by their device path, after the
// numbered names, unless a name already stands for them; their path opens the line.
TEST_F(SerialPortTest, PluggedDevicesAreOfferedByTheirPath) {
  ASSERT_FALSE(fLine.SlaveName().empty());
  const fs::path devices = fRoot / "dev";
  fs::create_directories(devices);
  for (const char* name : {"ttyUSB11", "ttyACM0", "ttyS0", "ttyUSB10", "ttyUSBx"})
    fs::create_symlink("/dev/null", devices / name);
  fs::create_symlink(fLine.SlaveName(), devices / "ttyUSB2");
  std::ofstream(devices / "ttyUSB3") << "";  // a file, not a device
  const std::string dev = devices.string();
  EXPECT_EQ(PluggedSerialDevices(dev),
            (std::vector<std::string>{dev + "/ttyACM0", dev + "/ttyUSB2", dev + "/ttyUSB10", dev + "/ttyUSB11"}));
  EXPECT_TRUE(PluggedSerialDevices((fRoot / "missing").string()).empty());

  WriteConfig("serial", "[COM7]\nDevice=" + dev + "/ttyUSB10\n[" + dev + "/ttyUSB2]\nBaudRate=19200\n");
  auto instance = NewInstance();
  auto manager = CreateInstanceObject<TSerialPortManager>(*instance, dev);
  auto list = manager->GetPortList();
  std::vector<std::string> names;
  for (int i = 0; i < list->GetCount(); ++i) names.push_back(list->GetItem(i));
  // COM7's device is not offered twice; the machine's own /dev/ttyS* may add COM names before it.
  ASSERT_GE(names.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(names.end() - 4, names.end()),
            (std::vector<std::string>{"COM7", dev + "/ttyACM0", dev + "/ttyUSB2", dev + "/ttyUSB11"}));

  IConfiguration* config = instance->GetConfig().get();
  EXPECT_EQ(SerialPortDevice(config, "COM7"), dev + "/ttyUSB10");
  EXPECT_EQ(SerialPortDevice(config, "COM1"), "/dev/ttyS0");  // a stored name maps as it always did
  EXPECT_EQ(SerialPortDevice(nullptr, "COM12"), "/dev/ttyS11");
  EXPECT_EQ(SerialPortDevice(config, dev + "/ttyUSB2"), dev + "/ttyUSB2");
  EXPECT_EQ(SerialPortDevice(config, "LPT1"), "LPT1");

  auto port = manager->GetPort(dev + "/ttyUSB2");
  EXPECT_EQ(port->GetPort(), 0);
  auto settings = std::dynamic_pointer_cast<TComPortAdapter>(port)->GetSettings();
  EXPECT_EQ(settings.Device, dev + "/ttyUSB2");
  EXPECT_EQ(settings.BaudRate, 19200);  // the section named by the path
  port->SendStr("plugged");
  fClock->RunUntilIdle();
  EXPECT_EQ(fLine.Read(7), "plugged");
  EXPECT_THROW(manager->GetPort(dev + "/ttyUSB3"), Exception);
  manager->BeforeDestruction();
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
