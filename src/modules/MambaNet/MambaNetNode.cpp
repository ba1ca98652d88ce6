/*
 * Runs a MambaNet node: it announces itself, publishes sensor values and answers requests to read
 * or set its objects. The node works on decoded messages and leaves framing and transport to an
 * interface object, for TCP or UDP, made by the open functions. Incoming bytes pass through a
 * frame reader to Receive, which filters by address, and on to HandleObject, which replies over
 * the same interface. Object data is shared between the network side and the program's callers
 * under one mutex, which is released before anything is sent or the actuator callback runs. The
 * interface and the announcing thread begin with Start and end in the destructor.
 */
#include "modules/MambaNet/MambaNetNode.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Classes/core/Exceptions.h"
#include "Classes/core/SimpleThread.h"
#include "Instance/remotes/UDPServer.h"
#include "lib/SimpleTCPClient/SimpleTCPClient.h"

namespace skarvel {

namespace {

// Ports 1 and 65535 pass, 0 and 65536 are refused. The function name only serves to begin the
// error text.
void CheckMambaNetPeer(const char* iFunction, const std::string& iHost, int iPort) {
  if (iHost.empty()) throw Exception(std::string(iFunction) + ": no host given");
  if (iPort < 1 || iPort > 65535)
    throw Exception(std::string(iFunction) + ": port " + std::to_string(iPort) + " is out of range");
}

// The callback may be empty, and an exception from it is swallowed so that logging cannot break
// off the network work that reports it.
void LogMambaNet(const TMambaNetLog& iLog, bool iError, const std::string& iText) {
  if (!iLog) return;
  try {
    iLog(iError, iText);
  } catch (...) {
  }
}

// TCP delivers a stream in which a frame may be split over several reads, so one reader lives as
// long as the interface and keeps the unfinished part.
class TMambaNetTCPInterface : public IMambaNetInterface {
 public:
  TMambaNetTCPInterface(const std::string& iHost, int iPort, TMambaNetLog iLog) : fLog(std::move(iLog)) {
    fClient.SetHost(iHost);
    fClient.SetPort(iPort);
    fClient.SetConnectTimeout(5000);
    fClient.SetRetryDelays(1000, 10000);
    fClient.SetThreadNamePostfix("MambaNet");
  }
  // Stops the client while the members used by its callbacks still exist.
  ~TMambaNetTCPInterface() override { Stop(); }

  void Start(TReceive iReceive, std::function<void()> iConnected) override {
    fClient.OnData = [this, receive = std::move(iReceive)](const std::string& iBytes) {
      std::vector<TMambaNetMessage> messages;
      {
        std::lock_guard<std::mutex> guard(fReaderMutex);
        messages = fReader.Feed(iBytes);
      }
      // Delivered after the lock is released, so a receiver that replies or runs longer does not
      // hold fReaderMutex.
      for (const auto& message : messages) receive(message);
    };
    fClient.OnNewConnection = [this, connected = std::move(iConnected)] {
      {
        std::lock_guard<std::mutex> guard(fReaderMutex);
        // Half a frame left from the old connection would otherwise be joined to the first bytes
        // of the new one. This has to happen before connected() announces the node and answers
        // start to arrive.
        fReader.Clear();
      }
      connected();
    };
    fClient.OnLog = [this](TTCPLogLevel iLevel, const std::string& iText) {
      LogMambaNet(fLog, iLevel == llError, iText);
    };
    // Comes last, since the client may call the handlers as soon as it is active.
    fClient.SetActive(true);
  }
  void Send(const TMambaNetMessage& iMessage) override {
    // Without a connection the message is dropped, not queued; the node announces itself again
    // once a connection is made.
    if (fClient.GetState() == csConnected) fClient.Write(EncodeMambaNetFrame(EncodeMambaNetMessage(iMessage)));
  }
  void Stop() override { fClient.SetActive(false); }

 private:
  TMambaNetLog fLog;
  std::mutex fReaderMutex;
  TMambaNetFrameReader fReader;
  // Declared last and so destroyed first, before the log, mutex and reader that its callbacks use.
  TSimpleBufferedAsyncTCPClient fClient;
};

class TMambaNetUDPInterface : public IMambaNetInterface {
 public:
  TMambaNetUDPInterface(const std::string& iHost, int iPort, TMambaNetLog iLog)
      : fHost(iHost), fPort(iPort), fLog(std::move(iLog)) {
    fServer.ThreadName = "MambaNet UDP";
  }
  ~TMambaNetUDPInterface() override { Stop(); }

  void Start(TReceive iReceive, std::function<void()> iConnected) override {
    fServer.OnDatagram = [receive = std::move(iReceive)](const TUDPDatagram& iDatagram) {
      // A reader of its own for each datagram means that a cut-off one cannot spoil the next, and
      // no lock is needed.
      TMambaNetFrameReader reader;  // one frame per datagram
      for (const auto& message : reader.Feed(iDatagram.Bytes)) receive(message);
    };
    try {
      fServer.Start({"0.0.0.0"}, 0);  // IPv4, a local port of its own
    } catch (const std::exception& e) {
      throw Exception(std::string("mbnUDPOpen: ") + e.what());
    }
    // There is no connection to wait for, so the node counts as connected once the socket is open,
    // and its first announcement goes out from within Start.
    iConnected();
  }
  void Send(const TMambaNetMessage& iMessage) override {
    try {
      fServer.SendTo(fHost, fPort, EncodeMambaNetFrame(EncodeMambaNetMessage(iMessage)));
    } catch (const std::exception& e) {
      // A failed send is logged and not thrown, so callers of Send carry on as if it had gone out.
      LogMambaNet(fLog, true, std::string("Unable to send: ") + e.what());
    }
  }
  void Stop() override { fServer.Stop(); }

 private:
  std::string fHost;
  int fPort;
  TMambaNetLog fLog;
  TUDPServer fServer;
};

}  // namespace

// Checks the peer and builds the object; connecting begins only with Start.
IMambaNetInterfacePtr MambaNetTCPOpen(const std::string& iHost, int iPort, TMambaNetLog iLog) {
  CheckMambaNetPeer("mbnTCPOpen", iHost, iPort);
  return std::make_unique<TMambaNetTCPInterface>(iHost, iPort, std::move(iLog));
}

IMambaNetInterfacePtr MambaNetUDPOpen(const std::string& iHost, int iPort, TMambaNetLog iLog) {
  CheckMambaNetPeer("mbnUDPOpen", iHost, iPort);
  return std::make_unique<TMambaNetUDPInterface>(iHost, iPort, std::move(iLog));
}

// Throws in either case; an empty name merely gets its own message.
IMambaNetInterfacePtr MambaNetEthernetOpen(const std::string& iDevice, TMambaNetLog) {
  if (iDevice.empty()) throw Exception("mbnEthernetOpen: no network interface given");
  throw Exception("mbnEthernetOpen: raw Ethernet frames are not offered by this system's node; use TCP or UDP");
}

std::vector<TMambaNetEthernetDevice> MambaNetEthernetDevices() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0)
    throw EOSError(std::string("Unable to list the network interfaces: ") + std::strerror(errno));
  std::vector<TMambaNetEthernetDevice> devices;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    // getifaddrs gives an entry per address, and ifa_addr may be null, hence the test before the
    // family is read. Keeping only AF_PACKET leaves the entry with the hardware address and skips
    // the interface's IP entries.
    if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || (entry->ifa_flags & IFF_LOOPBACK)) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    // Only six-byte hardware addresses fit MAC; interfaces with another length, or none, are left
    // out.
    if (link->sll_halen != 6) continue;
    TMambaNetEthernetDevice device;
    device.Name = entry->ifa_name;
    std::memcpy(device.MAC.data(), link->sll_addr, 6);
    devices.push_back(device);
  }
  ::freeifaddrs(list);
  return devices;
}

std::string MambaNetMACText(const std::array<uint8_t, 6>& iMAC) {
  // Six pairs of digits, five colons and the closing zero make 18. A byte of 10 is written "0a",
  // so the length is fixed.
  char text[18];
  std::snprintf(text, sizeof text, "%.2x:%.2x:%.2x:%.2x:%.2x:%.2x", iMAC[0], iMAC[1], iMAC[2], iMAC[3], iMAC[4],
                iMAC[5]);
  return text;
}

// ---------------------------------------------------------------- node

TMambaNetNode::TMambaNetNode(const TMambaNetNodeInfo& iInfo, std::vector<TMambaNetObjectInfo> iObjects,
                             IMambaNetInterfacePtr iInterface)
    : fInfo(iInfo), fObjects(std::move(iObjects)), fInterface(std::move(iInterface)) {}

// The announcing thread ends first because it sends through fInterface; stopping the interface
// then ends the callbacks that hold this.
TMambaNetNode::~TMambaNetNode() {
  fAnnouncer.reset();
  if (fInterface) fInterface->Stop();
}

void TMambaNetNode::Start() {
  // Each new connection leads to an announcement to all nodes, in addition to the periodic ones
  // below.
  fInterface->Start([this](const TMambaNetMessage& iMessage) { Receive(iMessage); }, [this] { Announce(0); });
  // The body reads the thread through its own pointer: fAnnouncer is empty while it is being ended.
  auto announcer = std::make_unique<TSimpleThread>(
      true,
      [this] {
        while (!fAnnouncerThread->Terminated()) {
          fAnnouncerThread->WaitForEvent(kAnnounceIntervalMs);
          // The wait can end because the thread is being stopped, not only after the interval;
          // this second test avoids one more announcement on the way out.
          if (fAnnouncerThread->Terminated()) break;
          // A failed announcement costs only this round; the loop tries again after the next
          // interval.
          try {
            Announce(0);
          } catch (...) {
          }
        }
      },
      "MambaNet Announce");
  // Must be set before the thread starts, as its body reads this pointer at once.
  fAnnouncerThread = announcer.get();
  fAnnouncer = std::move(announcer);
  fAnnouncer->Start();
}

// Object numbers start at MAMBANET_FIRST_OBJECT, which is element 0; with three objects the last
// valid number is that plus 2. Returns null outside the range. Callers hold fMutex for as long as
// they use the pointer.
TMambaNetObjectInfo* TMambaNetNode::Object(uint16_t iObject) {
  if (iObject < MAMBANET_FIRST_OBJECT || iObject - MAMBANET_FIRST_OBJECT >= static_cast<int>(fObjects.size()))
    return nullptr;
  return &fObjects[static_cast<size_t>(iObject - MAMBANET_FIRST_OBJECT)];
}

// Stores the value and then reports the change to the network. An unknown object, or one without a
// sensor, gives false and sends nothing.
bool TMambaNetNode::UpdateSensorData(uint16_t iObject, uint32_t iState) {
  {
    std::lock_guard<std::mutex> guard(fMutex);
    TMambaNetObjectInfo* object = Object(iObject);
    if (!object || object->SensorType == 0) return false;
    object->SensorData = iState;
  }
  TMambaNetMessage message;
  message.AddressFrom = fInfo.MambaNetAddr;
  message.MessageType = MAMBANET_TYPE_OBJECT;
  message.Data = EncodeMambaNetObject(TMambaNetObjectMessage::State(iObject, mnaSensorDataChanged, iState));
  {
    std::lock_guard<std::mutex> guard(fMutex);
    // Numbers stay within 24 bits, with 0xFFFFFF followed by 0. Taking them under the lock keeps
    // two threads from getting the same one.
    message.MessageID = fNextMessageID++ & 0xFFFFFF;
  }
  fInterface->Send(message);
  return true;
}

// An unknown object reads as 0, which cannot be told from a stored 0.
uint32_t TMambaNetNode::SensorData(uint16_t iObject) {
  std::lock_guard<std::mutex> guard(fMutex);
  const TMambaNetObjectInfo* object = Object(iObject);
  return object ? object->SensorData : 0;
}

uint32_t TMambaNetNode::ActuatorData(uint16_t iObject) {
  std::lock_guard<std::mutex> guard(fMutex);
  const TMambaNetObjectInfo* object = Object(iObject);
  return object ? object->ActuatorData : 0;
}

// Address 0 means all nodes, as Receive also takes it; any other value answers a single node.
void TMambaNetNode::Announce(uint32_t iTo) {
  TMambaNetMessage message;
  message.AddressTo = iTo;
  message.AddressFrom = fInfo.MambaNetAddr;
  message.MessageType = MAMBANET_TYPE_ADDRESS;
  message.Data =
      EncodeMambaNetAddress({fInfo.ManufacturerID, fInfo.ProductID, fInfo.UniqueIDPerProduct, fInfo.Services});
  fInterface->Send(message);
}

void TMambaNetNode::Reply(const TMambaNetMessage& iTo, const TMambaNetObjectMessage& iObject) {
  TMambaNetMessage message;
  message.AddressTo = iTo.AddressFrom;
  message.AddressFrom = fInfo.MambaNetAddr;
  // The request's number is sent back so that the asker can match the answer to it.
  message.MessageID = iTo.MessageID;
  message.MessageType = MAMBANET_TYPE_OBJECT;
  message.Data = EncodeMambaNetObject(iObject);
  fInterface->Send(message);
}

void TMambaNetNode::Receive(const TMambaNetMessage& iMessage) {
  if (iMessage.AddressTo != 0 && iMessage.AddressTo != fInfo.MambaNetAddr) return;  // another node's
  if (iMessage.MessageType == MAMBANET_TYPE_ADDRESS) {
    // The node's own address is left out, so its announcement coming back does not set off
    // another.
    if (iMessage.AddressFrom != fInfo.MambaNetAddr) Announce(iMessage.AddressFrom);
    return;
  }
  // Object requests are answered only when sent to this node's address, not when sent to all. Data
  // that does not decode is dropped without an answer.
  if (iMessage.MessageType != MAMBANET_TYPE_OBJECT || iMessage.AddressTo == 0) return;
  if (auto object = DecodeMambaNetObject(iMessage.Data)) HandleObject(iMessage, *object);
}

void TMambaNetNode::HandleObject(const TMambaNetMessage& iMessage, const TMambaNetObjectMessage& iObject) {
  const uint16_t number = iObject.Object;
  switch (iObject.Action) {
    case mnaGetSensorData:
    case mnaGetActuatorData: {
      // Reading a sensor and reading an actuator share one path and differ in field and answer
      // code. A type of 0 means the object lacks that side, and is answered like an unknown
      // number.
      const bool sensor = iObject.Action == mnaGetSensorData;
      const uint8_t answer = sensor ? mnaSensorDataResponse : mnaActuatorDataResponse;
      std::unique_lock<std::mutex> guard(fMutex);
      const TMambaNetObjectInfo* object = Object(number);
      if (!object || (sensor ? object->SensorType : object->ActuatorType) == 0) {
        guard.unlock();
        Reply(iMessage, TMambaNetObjectMessage::Error(number, answer, "No such object"));
        return;
      }
      // Copied under the lock, so the reply can be sent after it is released.
      const uint32_t value = sensor ? object->SensorData : object->ActuatorData;
      guard.unlock();
      Reply(iMessage, TMambaNetObjectMessage::State(number, answer, value));
      return;
    }
    case mnaSetActuatorData: {
      const auto value = iObject.Value();
      bool known;
      {
        std::lock_guard<std::mutex> guard(fMutex);
        const TMambaNetObjectInfo* object = Object(number);
        known = object && object->ActuatorType != 0;
        // Both limits are allowed values: with a range of 0 to 10, 10 is accepted and 11 refused.
        if (known && value && (*value < object->ActuatorMin || *value > object->ActuatorMax)) known = false;
      }
      // Called without the lock, so the callback may itself use UpdateSensorData or ActuatorData,
      // which take fMutex. Only a result of 0 accepts the write; an unknown object, a missing
      // value or no callback counts as -1.
      const int result = known && value && fActuatorCallback ? fActuatorCallback(number, *value) : -1;
      if (result != 0) {
        Reply(iMessage, TMambaNetObjectMessage::Error(number, mnaActuatorDataResponse, "Write refused"));
        return;
      }
      {
        std::lock_guard<std::mutex> guard(fMutex);
        // The new value is stored only after the callback has accepted it, and the object is
        // looked up again because the lock was given up in between. A result of 0 implies that
        // value is set.
        if (TMambaNetObjectInfo* object = Object(number)) object->ActuatorData = *value;
      }
      Reply(iMessage, TMambaNetObjectMessage::State(number, mnaActuatorDataResponse, *value));
      return;
    }
    // Other actions, such as change reports and responses from other nodes, get no answer.
    default:
      return;
  }
}

}  // namespace skarvel
