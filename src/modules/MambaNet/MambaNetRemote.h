#pragma once
// The playout as a node on a MambaNet control network: 64 actuator objects
// through which a console switches commands on and off, and 64 sensor
// objects whose on/off state scripts set and the console shows. The node
// talks TCP or UDP to its peer (raw Ethernet where the system offers it).
#include <array>
#include <memory>
#include <mutex>

#include "Classes/interfaces/SystemLogInterface.h"
#include "Instance/remotes/BaseRemote.h"
#include "modules/MambaNet/MambaNetNode.h"

namespace skarvel {

// The DHD remotes have a TCommunicationMode of their own: the two types live
// in namespaces of their own, so that the program that links both keeps one
// description of each (the same name in one namespace would share one).
namespace mambanet {
enum TCommunicationMode { cmTCP, cmUDP, cmEthernet };
SKARVEL_DESCRIBE_ENUM(TCommunicationMode, "cm", (cmTCP, "TCP"), (cmUDP, "UDP"), (cmEthernet, "Ethernet"))
}  // namespace mambanet
using mambanet::TCommunicationMode;
using mambanet::cmTCP;
using mambanet::cmUDP;
using mambanet::cmEthernet;

// Positions in the node's object table; position k is object 1024 + k.
constexpr int MAMBANET_ACTUATOR_OFFSET = 0;
constexpr int MAMBANET_ACTUATOR_COUNT = 64;
constexpr int MAMBANET_SENSOR_OFFSET = 64;
constexpr int MAMBANET_SENSOR_COUNT = 64;
constexpr int MAMBANET_OBJECT_COUNT = 128;

struct TMambaNetRemoteConfigData {
  // [actuator 0..63][on]
  std::array<std::array<std::string, 2>, MAMBANET_ACTUATOR_COUNT> ActuatorCommands{};
  bool operator==(const TMambaNetRemoteConfigData&) const = default;
  // "ActuatorOn5", "ActuatorOff5"
  static std::string Key(int iActuator, bool iOn);
};

class IMambaNetRemote : public virtual IRemote {
 public:
  static constexpr TGUID IID = "{C6973B56-1FB7-49A8-B443-89C2B49FCB45}"_guid;
  virtual TMambaNetRemoteConfigData GetConfigData() = 0;
  virtual void SetConfigData(const TMambaNetRemoteConfigData& iValue) = 0;
  // Sensor 0..63 on or off, told to the network; another index raises
  // ERangeError; while the remote is off nothing happens.
  virtual void SetSensor(int iIndex, bool iState) = 0;
};
using IMambaNetRemotePtr = std::shared_ptr<IMambaNetRemote>;
SKARVEL_REGISTER_INTERFACE(IMambaNetRemote);

class TMambaNetRemote : public TBaseRemote, public virtual IMambaNetRemote {
  SKARVEL_CLASS(TMambaNetRemote, TBaseRemote)

 public:
  static constexpr int DefaultPort = 34848;
  static constexpr int DefaultAddress = 4660;
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("MambaNet").Category("D&R").Description("D&R AXITE/AXUM (MambaNet)");
    TFieldDeclarer<TMambaNetRemote> f(d);
    f.Enum("CommunicationMode", &TMambaNetRemote::fCommunicationMode, cmTCP).Change(0x1004);
    f.String("IP", &TMambaNetRemote::fIP).Change(0x1004);
    f.Integer("Port", &TMambaNetRemote::fPort, DefaultPort).Change(0x1004);
    f.String("EthernetDevice", &TMambaNetRemote::fEthernetDevice).Change(0x1004);
    f.Integer("Address", &TMambaNetRemote::fAddress, DefaultAddress);
    f.Integer("UniqueID", &TMambaNetRemote::fUniqueID, 1);
  }
  explicit TMambaNetRemote(IInstanceData& iInstance);
  ~TMambaNetRemote() override;

  TMambaNetRemoteConfigData GetConfigData() override { return ReadField(fConfigData); }
  void SetConfigData(const TMambaNetRemoteConfigData& iValue) override;
  void SetSensor(int iIndex, bool iState) override;

  // The object table every node of this class offers.
  static std::vector<TMambaNetObjectInfo> ObjectTable();
  // The node's identity from the settings; raises ERangeError for a unique ID outside 0..65535.
  static TMambaNetNodeInfo NodeInfo(int iAddress, int iUniqueID);

 protected:
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoTurnOn() override;
  void DoTurnOff() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  std::string DoGetCaption() override;

  TCommunicationMode fCommunicationMode = cmTCP;
  std::string fIP;
  int fPort = DefaultPort;
  std::string fEthernetDevice;
  int fAddress = DefaultAddress;
  int fUniqueID = 1;
  TMambaNetRemoteConfigData fConfigData;

 private:
  void Log(TLogCategory iCategory, const std::string& iText);
  // Scripts set sensors on their own thread: the node is guarded on its own.
  std::mutex fNodeMutex;
  std::unique_ptr<TMambaNetNode> fNode;
};

}  // namespace skarvel
