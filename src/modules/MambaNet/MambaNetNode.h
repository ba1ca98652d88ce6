#pragma once
// Our MambaNet node: the records a node is made of (its identity and its
// object table), the interfaces it talks through (a TCP connection kept up
// to a peer, UDP datagrams to a peer), and the node itself, which announces
// itself, answers the console's reads of its objects and hands actuator
// writes to its owner through one callback. The callback and the interface
// run on threads of the node; owners only post from there.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "modules/MambaNet/MambaNetProtocol.h"

namespace skarvel {

class TSimpleThread;

struct TMambaNetNodeInfo {
  uint32_t MambaNetAddr = 0;
  uint8_t Services = 0;
  std::string Description;  // at most 59 characters
  std::string Name;         // at most 31 characters
  uint16_t ManufacturerID = 0, ProductID = 0, UniqueIDPerProduct = 0;
  uint16_t NumberOfObjects = 0;
};

struct TMambaNetObjectInfo {
  std::string Description;  // at most 31 characters
  uint8_t UpdateFrequency = 0, SensorType = 0, SensorSize = 0;
  uint32_t SensorMin = 0, SensorMax = 0, SensorData = 0;
  uint8_t ActuatorType = 0, ActuatorSize = 0;
  uint32_t ActuatorMin = 0, ActuatorMax = 0, ActuatorDefault = 0, ActuatorData = 0;
};

// The node's objects are numbered from this one on.
constexpr uint16_t MAMBANET_FIRST_OBJECT = 1024;

using TMambaNetLog = std::function<void(bool iError, const std::string& iText)>;

// A way to the network. Start hands every message received to iReceive and
// calls iConnected whenever the way (re)opens; both run on the interface's thread.
class IMambaNetInterface {
 public:
  using TReceive = std::function<void(const TMambaNetMessage& iMessage)>;
  virtual ~IMambaNetInterface() = default;
  virtual void Start(TReceive iReceive, std::function<void()> iConnected) = 0;
  // Dropped while the way is closed.
  virtual void Send(const TMambaNetMessage& iMessage) = 0;
  virtual void Stop() = 0;
};
using IMambaNetInterfacePtr = std::unique_ptr<IMambaNetInterface>;

// A TCP connection to the peer, kept up: lost, it is made again (first after
// 1 s, then after up to 10 s on the clock). Raises "mbnTCPOpen: ..." for a
// host left empty or a port outside 1..65535.
IMambaNetInterfacePtr MambaNetTCPOpen(const std::string& iHost, int iPort, TMambaNetLog iLog);
// Datagrams to the peer from a local port of its own, and those that come
// back to it. Raises "mbnUDPOpen: ..." for a host left empty, a port outside
// 1..65535 or a local port that cannot be had.
IMambaNetInterfacePtr MambaNetUDPOpen(const std::string& iHost, int iPort, TMambaNetLog iLog);
// Frames on a network interface of the machine; raises "mbnEthernetOpen: ..."
// where that cannot be had.
IMambaNetInterfacePtr MambaNetEthernetOpen(const std::string& iDevice, TMambaNetLog iLog);

struct TMambaNetEthernetDevice {
  std::string Name;
  std::array<uint8_t, 6> MAC{};
};
// The machine's network interfaces that have a hardware address, loopback
// left out; raises with the system's reason when they cannot be listed.
std::vector<TMambaNetEthernetDevice> MambaNetEthernetDevices();
// "00:1a:2b:3c:4d:5e"
std::string MambaNetMACText(const std::array<uint8_t, 6>& iMAC);

class TMambaNetNode {
 public:
  // 0 when the write was taken, -1 when not.
  using TActuatorCallback = std::function<int(uint16_t iObject, uint32_t iState)>;
  static constexpr int64_t kAnnounceIntervalMs = 5000;

  TMambaNetNode(const TMambaNetNodeInfo& iInfo, std::vector<TMambaNetObjectInfo> iObjects,
                IMambaNetInterfacePtr iInterface);
  ~TMambaNetNode();
  TMambaNetNode(const TMambaNetNode&) = delete;
  TMambaNetNode& operator=(const TMambaNetNode&) = delete;

  // Before Start.
  void SetActuatorCallback(TActuatorCallback iCallback) { fActuatorCallback = std::move(iCallback); }
  // Starts the interface and the announcements: at once, on every new
  // connection and every kAnnounceIntervalMs on the clock.
  void Start();
  // Keeps the sensor's value and tells the network; false for an object
  // that is no sensor of this node.
  bool UpdateSensorData(uint16_t iObject, uint32_t iState);
  uint32_t SensorData(uint16_t iObject);
  uint32_t ActuatorData(uint16_t iObject);

 private:
  void Receive(const TMambaNetMessage& iMessage);
  void HandleObject(const TMambaNetMessage& iMessage, const TMambaNetObjectMessage& iObject);
  void Reply(const TMambaNetMessage& iTo, const TMambaNetObjectMessage& iObject);
  void Announce(uint32_t iTo);
  TMambaNetObjectInfo* Object(uint16_t iObject);

  TMambaNetNodeInfo fInfo;
  std::mutex fMutex;  // the objects' data and the message IDs
  std::vector<TMambaNetObjectInfo> fObjects;
  uint32_t fNextMessageID = 1;
  IMambaNetInterfacePtr fInterface;
  TActuatorCallback fActuatorCallback;
  std::unique_ptr<TSimpleThread> fAnnouncer;
  TSimpleThread* fAnnouncerThread = nullptr;
};

}  // namespace skarvel
