/*
 * Abstract contracts for reaching three kinds of DHD remote, a log output and the action objects
 * without depending on the classes behind them. The remotes exchange their settings as whole
 * records through GetConfigData and SetConfigData; the classic one also offers accessors for
 * single settings and the console commands. The interfaces inherit virtually, so a class that
 * combines several of them holds one copy of a shared base. The actions form a small tree: a
 * common root, then a boolean value that the PFL and fader actions share.
 */
#pragma once
// The interfaces of the DHD remotes, their now-playing output and their actions.
#include <memory>
#include <string>

#include "Classes/interfaces/LoggerInterfaces.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Instance/remotes/NetworkRemotes.h"
#include "modules/DHD/DHDTypes.h"

namespace skarvel {

// The classic DHD remote (external control protocol over TCP or a serial line).
class IDHDRemote : public virtual IRemote {
public:
  // An interface needs an IID of its own: without this line the name would resolve to the one
  // inherited from IRemote, and the two could not be told apart by it.
  static constexpr TGUID IID = "{01AF8DBD-F2CA-4C14-B82C-E86D473FDDA5}"_guid;
  virtual TDHDConsoleType GetConsoleType() = 0;
  virtual void SetConsoleType(TDHDConsoleType iValue) = 0;
  virtual TCommunicationMode GetCommunicationMode() = 0;
  virtual void SetCommunicationMode(TCommunicationMode iValue) = 0;
  virtual std::string GetSerialPort() = 0;
  virtual void SetSerialPort(const std::string& iValue) = 0;
  virtual std::string GetHostname() = 0;
  virtual void SetHostname(const std::string& iValue) = 0;
  virtual int GetTCPPort() = 0;
  virtual void SetTCPPort(int iValue) = 0;
  virtual TDHDLevelNotification GetLevelNotification() = 0;
  virtual void SetLevelNotification(TDHDLevelNotification iValue) = 0;
  // The live maps of the Toolbox import: "0x<ID>" to a name.
  virtual IStringsPtr GetToolboxLogicIDs() = 0;
  virtual IStringsPtr GetToolboxAudioIDs() = 0;
  virtual IStringsPtr GetToolboxFaderChannels() = 0;
  virtual TDHDRemoteConfigData GetConfigData() = 0;
  virtual void SetConfigData(const TDHDRemoteConfigData& iValue) = 0;
  // The console window's settings (a copy), and their replacement.
  virtual IConfigValuesPtr GetConsoleConfig() = 0;
  virtual void SetConsoleConfig(const IConfigValuesPtr& iValue) = 0;

  // The frame encoders keep only the low 29 bits of an ID, or 28 for an RM3200D serial frame.
  virtual void SendPacket(uint32_t iID, const std::string& iData) = 0;
  virtual void SendPacketRaw(uint32_t iID, int iLength, uint8_t iData0, uint8_t iData1, uint8_t iData2, uint8_t iData3,
                             uint8_t iData4, uint8_t iData5, uint8_t iData6, uint8_t iData7) = 0;
  virtual void SetMonitorChannel(uint8_t iNumber, uint16_t iLeft, uint16_t iRight) = 0;
  virtual void SetPFL(uint16_t iChannel, bool iValue, bool iAutoMute) = 0;
  virtual void SetAllPFLOff() = 0;
  virtual void SetFaderOn(uint16_t iChannel, bool iValue) = 0;
  // Takes a fader number, whereas SetPFL and SetFaderOn take a channel; the two are not
  // interchangeable, and SetChannelInputNumber is the call that names both.
  virtual void SetFaderLevel(uint16_t iFader, int16_t iValue) = 0;
  virtual void SetLogic(uint16_t iAddress, bool iValue) = 0;
  // Returns nothing, so the caller cannot read a state right after the call; logic states arrive
  // as packets that DecodeDHDLogic reads. On an RM3200D the matching builder in TDHDCommands
  // raises EMessage.
  virtual void RequestLogic(uint16_t iAddress) = 0;
  virtual void SetChannelInputNumber(uint16_t iFader, uint16_t iChannel) = 0;
  virtual void SetOutputRouting(uint32_t iOutput, uint32_t iInput) = 0;
  // How much of the text fits depends on the console type: SetChannelDisplay in TDHDCommands sends
  // four characters or sixteen.
  virtual void SetChannelDisplay(uint16_t iChannel, const std::string& iText) = 0;
  virtual void ResetChannelDisplay(uint16_t iChannel) = 0;
  virtual void RequestChannelInputNumber(uint16_t iFader) = 0;
  virtual void RequestFaderOn(uint16_t iFader) = 0;
  virtual void RequestFaderLevel(uint16_t iFader) = 0;
  // The channel list parsed anew from the Toolbox map.
  virtual TDHDChannelInfoArray GetChannels() = 0;
  // False for a channel not known since the last start.
  virtual bool TryGetChannelState(int iChannel, TDHDChannelState& oState) = 0;
};
using IDHDRemotePtr = std::shared_ptr<IDHDRemote>;
SKARVEL_REGISTER_INTERFACE(IDHDRemote);

// Its SendPacket takes bare payload bytes without an ID, so it cannot stand in for the classic
// remote's method of that name.
class IRM2200DRemote : public virtual ITCPRemote {
public:
  static constexpr TGUID IID = "{F95B5B02-2870-4E85-AF85-0AC5252C0135}"_guid;
  virtual TRM2200DRemoteConfigData GetConfigData() = 0;
  virtual void SetConfigData(const TRM2200DRemoteConfigData& iValue) = 0;
  // Frames and escapes the payload; raises ERangeError beyond 255 bytes.
  virtual void SendPacket(const std::string& iData) = 0;
};
using IRM2200DRemotePtr = std::shared_ptr<IRM2200DRemote>;
SKARVEL_REGISTER_INTERFACE(IRM2200DRemote);

// Addresses the console by node path instead of by numeric ID. The typed setters spare a caller
// with a plain value from building a storage object.
class IDHDControlAPIRemote : public virtual IWebSocketRemote {
public:
  static constexpr TGUID IID = "{DE78D47E-FAF1-4054-9B18-351ACE2F663E}"_guid;
  virtual TDHDControlAPIRemoteConfigData GetConfigData() = 0;
  virtual void SetConfigData(const TDHDControlAPIRemoteConfigData& iValue) = 0;
  virtual void SetNodeValue(const std::string& iPath, const IPersistentStoragePtr& iValue) = 0;
  virtual void SetNodeValueString(const std::string& iPath, const std::string& iValue) = 0;
  // A float holds whole numbers exactly only up to 16777216.
  virtual void SetNodeValueNumber(const std::string& iPath, float iValue) = 0;
  virtual void SetNodeValueBoolean(const std::string& iPath, bool iValue) = 0;
};
using IDHDControlAPIRemotePtr = std::shared_ptr<IDHDControlAPIRemote>;
SKARVEL_REGISTER_INTERFACE(IDHDControlAPIRemote);

// Derives from the log interface, not from a remote, which is why the module lists its class under
// ILogInterface.
class IDHDRESTLogInterface : public virtual ILogInterface {
public:
  static constexpr TGUID IID = "{8B5E6C6A-5A45-41BA-B959-0AD00A3C97A4}"_guid;
  virtual TDHDRESTLogInterfaceGlobalLabelConfig GetGlobalLabelConfig() = 0;
  virtual void SetGlobalLabelConfig(const TDHDRESTLogInterfaceGlobalLabelConfig& iValue) = 0;
};
using IDHDRESTLogInterfacePtr = std::shared_ptr<IDHDRESTLogInterface>;
SKARVEL_REGISTER_INTERFACE(IDHDRESTLogInterface);

// ---------------------------------------------------------------- actions

class IDHDAction : public virtual IRemoteAction {
public:
  // Adds no methods; it gives the DHD actions a common type to be recognised by.
  static constexpr TGUID IID = "{F9CED317-14F1-4361-B73C-4384D38B9E90}"_guid;
};
SKARVEL_REGISTER_INTERFACE(IDHDAction);

// Holds only the on or off value; the channel is not declared at this level.
class IDHDChannelValueAction : public virtual IDHDAction {
public:
  static constexpr TGUID IID = "{DE0BFB57-83B2-4BE9-A8A7-A396B2138C28}"_guid;
  virtual bool GetValue() = 0;
  virtual void SetValue(bool iValue) = 0;
};
SKARVEL_REGISTER_INTERFACE(IDHDChannelValueAction);

class IDHDSetPFLAction : public virtual IDHDChannelValueAction {
public:
  static constexpr TGUID IID = "{0F0DD893-39F4-41ED-824B-60ABC1E4D99D}"_guid;
  // Corresponds to the third argument of the classic remote's SetPFL.
  virtual bool GetAutoMute() = 0;
  virtual void SetAutoMute(bool iValue) = 0;
};
SKARVEL_REGISTER_INTERFACE(IDHDSetPFLAction);

class IDHDSetFaderOnAction : public virtual IDHDChannelValueAction {
public:
  static constexpr TGUID IID = "{415AA592-8105-480D-BDA9-326753B82290}"_guid;
};
SKARVEL_REGISTER_INTERFACE(IDHDSetFaderOnAction);

// Derives straight from the root because switching off needs no value.
class IDHDSetAllPFLOffAction : public virtual IDHDAction {
public:
  static constexpr TGUID IID = "{2AE2C07D-DD35-4099-9C5D-0A82991A70A9}"_guid;
};
SKARVEL_REGISTER_INTERFACE(IDHDSetAllPFLOffAction);

class IDHDSetLogicAction : public virtual IDHDAction {
public:
  static constexpr TGUID IID = "{D33B1709-E7E7-4058-B4C2-449934B99C1C}"_guid;
  virtual int GetAddress() = 0;
  // An int here, while the classic remote's SetLogic takes 16 bits; DecodeDHDLogic accepts
  // addresses from 1 to MAX_DHD_LOGIC.
  virtual void SetAddress(int iValue) = 0;
  virtual bool GetValue() = 0;
  virtual void SetValue(bool iValue) = 0;
};
SKARVEL_REGISTER_INTERFACE(IDHDSetLogicAction);

}  // namespace skarvel
