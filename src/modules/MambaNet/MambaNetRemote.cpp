/*
 * Runs the playout's MambaNet node for as long as the remote is on, and maps its objects to
 * commands and sensors. Turning on builds the node from the settings and the fixed object table,
 * over the interface the communication mode selects. A console's actuator write arrives on the
 * node's thread, is posted as MSG_MAMBANET_COMMAND and is carried out in DoProcessMessage, which
 * looks up the configured command. Sensor states go the other way, from SetSensor straight into
 * the node. fNodeMutex guards the node pointer, since scripts may set sensors while the remote is
 * turned on or off.
 */
#include "modules/MambaNet/MambaNetRemote.h"

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageDispatcher.h"
#include "Classes/objects/ConfigValues.h"

namespace skarvel {

std::string TMambaNetRemoteConfigData::Key(int iActuator, bool iOn) {
  return std::string(iOn ? "ActuatorOn" : "ActuatorOff") + std::to_string(iActuator);
}

TMambaNetRemote::TMambaNetRemote(IInstanceData& iInstance) : TBaseRemote(iInstance) {}

TMambaNetRemote::~TMambaNetRemote() {
  std::lock_guard<std::mutex> guard(fNodeMutex);
  fNode.reset();
}

std::vector<TMambaNetObjectInfo> TMambaNetRemote::ObjectTable() {
  std::vector<TMambaNetObjectInfo> objects(MAMBANET_OBJECT_COUNT);
  for (int i = 0; i < MAMBANET_ACTUATOR_COUNT; ++i) {
    // Actuators fill positions 0..63 and sensors 64..127, so Command0 is object 1024 and Sensor0
    // is object 1088. SetSensor and the actuator callback rely on the same offsets.
    TMambaNetObjectInfo& object = objects[static_cast<size_t>(MAMBANET_ACTUATOR_OFFSET + i)];
    object.Description = "Command" + std::to_string(i);
    object.ActuatorType = mndState;
    object.ActuatorSize = 1;
    object.ActuatorMax = 1;
  }
  for (int i = 0; i < MAMBANET_SENSOR_COUNT; ++i) {
    TMambaNetObjectInfo& object = objects[static_cast<size_t>(MAMBANET_SENSOR_OFFSET + i)];
    object.Description = "Sensor" + std::to_string(i);
    object.UpdateFrequency = 1;
    object.SensorType = mndState;
    object.SensorSize = 1;
    object.SensorMax = 1;
  }
  return objects;
}

TMambaNetNodeInfo TMambaNetRemote::NodeInfo(int iAddress, int iUniqueID) {
  // Checked before the cast to 16 bits below, which would turn 65536 into 0.
  if (iUniqueID < 0 || iUniqueID > 65535)
    throw ERangeError("MambaNet: unique ID " + std::to_string(iUniqueID) + " is outside 0..65535");
  TMambaNetNodeInfo info;
  info.MambaNetAddr = static_cast<uint32_t>(iAddress);
  info.Description = "Skarvel";
  info.Name = "Skarvel";
  info.ManufacturerID = 8;
  info.ProductID = 1;
  info.UniqueIDPerProduct = static_cast<uint16_t>(iUniqueID);
  info.NumberOfObjects = MAMBANET_OBJECT_COUNT;
  return info;
}

void TMambaNetRemote::SetConfigData(const TMambaNetRemoteConfigData& iValue) {
  ReplaceSettingsRecord(fConfigData, iValue, [] {});
}

void TMambaNetRemote::SetSensor(int iIndex, bool iState) {
  // Tested ahead of the node, so a wrong index raises even while the remote is off.
  if (iIndex < 0 || iIndex >= MAMBANET_SENSOR_COUNT)
    throw ERangeError("MambaNet: sensor " + std::to_string(iIndex) + " is outside 0..63");
  // Held through the update, so that DoTurnOff cannot take the node away and destroy it in the
  // middle of the call. Sensor 5 is object 1024 + 64 + 5 = 1093.
  std::lock_guard<std::mutex> guard(fNodeMutex);
  if (fNode)
    fNode->UpdateSensorData(static_cast<uint16_t>(MAMBANET_FIRST_OBJECT + MAMBANET_SENSOR_OFFSET + iIndex),
                            iState ? 1 : 0);
}

IConfigValuesPtr TMambaNetRemote::DoGetConfig() {
  IConfigValuesPtr values = TBaseRemote::DoGetConfig();
  for (int i = 0; i < MAMBANET_ACTUATOR_COUNT; ++i)
    for (bool on : {true, false}) {
      const std::string& command = fConfigData.ActuatorCommands[static_cast<size_t>(i)][on];
      // Empty commands are left out; DoSetConfig reads a missing key back as empty, so nothing is
      // lost. It also overwrites every slot, which clears commands set earlier.
      if (!command.empty()) values->WriteString(TMambaNetRemoteConfigData::Key(i, on), command);
    }
  return values;
}

void TMambaNetRemote::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseRemote::DoSetConfig(iValues);
  for (int i = 0; i < MAMBANET_ACTUATOR_COUNT; ++i)
    for (bool on : {true, false})
      fConfigData.ActuatorCommands[static_cast<size_t>(i)][on] =
          iValues->ReadString(TMambaNetRemoteConfigData::Key(i, on), "");
}

// Exceptions end here, so a failing log cannot disturb turning on, message handling or the
// interface that reports through it.
void TMambaNetRemote::Log(TLogCategory iCategory, const std::string& iText) {
  try {
    if (auto log = Instance().GetSystemLog()) log->Log(iCategory, iText);
  } catch (...) {
  }
}

void TMambaNetRemote::DoTurnOn() {
  TBaseRemote::DoTurnOn();
  // Comes before an interface is opened, so a unique ID out of range raises with no connection
  // made.
  const TMambaNetNodeInfo info = NodeInfo(fAddress, fUniqueID);
  TMambaNetLog log = [this](bool iError, const std::string& iText) {
    Log(iError ? lcError : lcInfo, "MambaNet: " + iText);
  };
  IMambaNetInterfacePtr way;
  switch (fCommunicationMode) {
    case cmTCP:
      way = MambaNetTCPOpen(fIP, fPort, log);
      break;
    case cmUDP:
      way = MambaNetUDPOpen(fIP, fPort, log);
      break;
    case cmEthernet:
      way = MambaNetEthernetOpen(fEthernetDevice, log);
      break;
  }
  auto node = std::make_unique<TMambaNetNode>(info, ObjectTable(), std::move(way));
  // Runs on the node's thread: it only posts to this remote's queue.
  node->SetActuatorCallback(
      [&instance = Instance(), handle = GetMessageHandle(), id = GetObjectID()](uint16_t iObject, uint32_t iState) {
        // Objects 1024..1087 are accepted and others refused with -1. Object 1029 is posted as
        // actuator 5, together with the state written.
        const int first = MAMBANET_FIRST_OBJECT + MAMBANET_ACTUATOR_OFFSET;
        if (iObject < first || iObject >= first + MAMBANET_ACTUATOR_COUNT) return -1;
        instance.GetMessageDispatcher().PostMessage(
            handle, id, MSG_MAMBANET_COMMAND,
            MakeVariantArray({TVariant(static_cast<int>(iObject) - first), TVariant(static_cast<int64_t>(iState))}));
        return 0;
      });
  {
    std::lock_guard<std::mutex> guard(fNodeMutex);
    // The callback is already set at this point, as the node requires before Start.
    fNode = std::move(node);
    fNode->Start();
  }
  Log(lcInfo, "MambaNet connected");
}

void TMambaNetRemote::DoTurnOff() {
  std::unique_ptr<TMambaNetNode> node;
  {
    std::lock_guard<std::mutex> guard(fNodeMutex);
    // Only the pointer is moved under the lock; the node is destroyed after its release. Meanwhile
    // SetSensor finds no node and returns instead of waiting for the node to go.
    node = std::move(fNode);
  }
  node.reset();
  TBaseRemote::DoTurnOff();
}

void TMambaNetRemote::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseRemote::DoProcessMessage(iMessage);
  if (iMessage.MessageType != MSG_MAMBANET_COMMAND || iMessage.DataCount() < 2) return;
  // The message was queued, so the remote may have been turned off or disabled since the console's
  // write.
  if (!fEnabled || !fActive) return;
  const int64_t actuator = iMessage.DataAt(0).AsInt64();
  if (actuator < 0 || actuator >= MAMBANET_ACTUATOR_COUNT) {
    Log(lcError, "MambaNet: actuator " + std::to_string(actuator) + " is outside 0..63");
    return;
  }
  // Any state other than 0 picks the "on" command, 0 the "off" command.
  ExecuteCommand(fConfigData.ActuatorCommands[static_cast<size_t>(actuator)][iMessage.DataAt(1).AsInt64() != 0]);
}

// Ethernet has no host or port to show, so the caption names the device instead.
std::string TMambaNetRemote::DoGetCaption() {
  switch (fCommunicationMode) {
    case cmEthernet:
      return GetObjectClassDescription() + " (" + fEthernetDevice + ")";
    default:
      return GetObjectClassDescription() + " (" + TEnum<TCommunicationMode>::ToKey(fCommunicationMode) + " " + fIP +
             ":" + std::to_string(fPort) + ")";
  }
}

}  // namespace skarvel
