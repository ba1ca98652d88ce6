#pragma once
// What the MIDI parts of the program see of each other: the module that owns
// the computer's MIDI ports, the rules that turn a message into a command,
// and the MIDI remote that holds them.
#include <cstdint>
#include <string>

#include "Classes/lists/ConfigObjectList.h"
#include "Instance/remotes/DataCondition.h"
#include "Instance/services/RemoteInterfaces.h"
#include "Classes/interfaces/ModuleInterfaces.h"

namespace skarvel {

class IStrings;

// Device numbers index the device lists as they were at start-up.
class IMidiModule : public virtual IModule {
public:
  static constexpr TGUID IID = "{A08913AA-F8FC-4E1E-8D70-F1FB30913DAD}"_guid;
  virtual std::shared_ptr<IStrings> GetInputDevices() = 0;
  virtual std::shared_ptr<IStrings> GetOutputDevices() = 0;
  // "Invalid device" for a number outside the list; the first acquire opens
  // the device, the last release closes it.
  virtual void AcquireInputDevice(int iDevice) = 0;
  virtual void ReleaseInputDevice(int iDevice) = 0;
  virtual void AcquireOutputDevice(int iDevice) = 0;
  virtual void ReleaseOutputDevice(int iDevice) = 0;
  // "MIDI device not open" unless someone holds the output device.
  virtual void MidiOut(int iDevice, uint8_t iStatus, uint8_t iData1, uint8_t iData2) = 0;
  virtual void MidiOutSysEx(int iDevice, const std::string& iData) = 0;
  // The output devices the system has now, which may differ from the list of start-up.
  virtual int GetSystemOutputDeviceCount() = 0;
};
using IMidiModulePtr = std::shared_ptr<IMidiModule>;
SKARVEL_REGISTER_INTERFACE(IMidiModule);

class IMidiCommand : public virtual IConfigObject {
public:
  static constexpr TGUID IID = "{A88F599E-5487-461C-9B1C-F24277C32FE8}"_guid;
  virtual int GetStatus() = 0;
  virtual void SetStatus(int iValue) = 0;
  virtual int GetData1() = 0;
  virtual void SetData1(int iValue) = 0;
  virtual int GetData2() = 0;
  virtual void SetData2(int iValue) = 0;
  virtual TDataCondition GetData2Condition() = 0;
  virtual void SetData2Condition(TDataCondition iValue) = 0;
  virtual std::string GetCommand() = 0;
  virtual void SetCommand(const std::string& iValue) = 0;
  virtual bool Matches(uint8_t iStatus, uint8_t iData1, uint8_t iData2) = 0;
  // Runs the command through the remote controller when the rule is enabled and matches.
  virtual void ExecuteIfMatches(uint8_t iStatus, uint8_t iData1, uint8_t iData2) = 0;
};
using IMidiCommandPtr = std::shared_ptr<IMidiCommand>;
SKARVEL_REGISTER_INTERFACE(IMidiCommand);

class IMidiCommandList : public virtual IConfigObjectList {
public:
  static constexpr TGUID IID = "{C51B8F4D-F7D3-4A7E-8EF9-F061354FBD49}"_guid;
  virtual IMidiCommandPtr GetItem(int iIndex) = 0;
};
using IMidiCommandListPtr = std::shared_ptr<IMidiCommandList>;

class IMidiRemote : public virtual IRemote {
public:
  static constexpr TGUID IID = "{13BF6E9B-F3E3-4743-A78B-87F289C1A4DB}"_guid;
  virtual int GetDevice() = 0;
  virtual void SetDevice(int iValue) = 0;
  virtual IMidiCommandListPtr GetCommands() = 0;
};
using IMidiRemotePtr = std::shared_ptr<IMidiRemote>;
SKARVEL_REGISTER_INTERFACE(IMidiRemote);

}  // namespace skarvel
