#pragma once
// The MIDI remote: one input device and a list of rules. Each rule names one
// message (status byte with its channel, data 1) and a condition on data 2;
// every rule that matches an incoming message runs its command, with
// "$DATA2" replaced by the message's data 2.
#include "Instance/remotes/BaseRemote.h"
#include "modules/MIDI/MidiInterface.h"

namespace skarvel {

class TMidiCommand : public TConfigObject, public virtual IMidiCommand {
  SKARVEL_CLASS(TMidiCommand, TConfigObject)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("MidiCommand").Description("MIDI Command").XMLNodeName("Command");
    TFieldDeclarer<TMidiCommand> f(d);
    f.Integer("Status", &TMidiCommand::fStatus, 0);
    f.Integer("Data1", &TMidiCommand::fData1, 0);
    f.Integer("Data2", &TMidiCommand::fData2, 0);
    f.Enum("Data2Condition", &TMidiCommand::fData2Condition, dcEquals);
    f.String("Command", &TMidiCommand::fCommand);
  }
  using TConfigObject::TConfigObject;

  int GetStatus() override { return ReadField(fStatus); }
  void SetStatus(int iValue) override { WriteField(fStatus, iValue); }
  int GetData1() override { return ReadField(fData1); }
  void SetData1(int iValue) override { WriteField(fData1, iValue); }
  int GetData2() override { return ReadField(fData2); }
  void SetData2(int iValue) override { WriteField(fData2, iValue); }
  TDataCondition GetData2Condition() override { return ReadField(fData2Condition); }
  void SetData2Condition(TDataCondition iValue) override { WriteField(fData2Condition, iValue); }
  std::string GetCommand() override { return ReadField(fCommand); }
  void SetCommand(const std::string& iValue) override { WriteField(fCommand, iValue); }
  bool Matches(uint8_t iStatus, uint8_t iData1, uint8_t iData2) override;
  void ExecuteIfMatches(uint8_t iStatus, uint8_t iData1, uint8_t iData2) override;

protected:
  int fStatus = 0;
  int fData1 = 0;
  int fData2 = 0;
  TDataCondition fData2Condition = dcEquals;
  std::string fCommand;
};

class TMidiCommandList : public TConfigObjectList, public virtual IMidiCommandList {
  SKARVEL_CLASS(TMidiCommandList, TConfigObjectList)

public:
  static void DescribeClass(TClassDescription& d) {
    d.XMLNodeName("MidiCommands").ListGUIDs(IMidiCommandList::IID, IMidiCommand::IID);
  }
  explicit TMidiCommandList(IInstanceData& iInstance, bool iOwnsObjects = true)
      : TConfigObjectList(iInstance, iOwnsObjects) {}
  IMidiCommandPtr GetItem(int iIndex) override { return GetTypedItem<IMidiCommand>(iIndex); }
  IBaseListPtr CreateEmpty() override;
};

class TMidiRemote : public TBaseRemote, public virtual IMidiRemote {
  SKARVEL_CLASS(TMidiRemote, TBaseRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("MIDI").Category("Generic").Description("MIDI");
    TFieldDeclarer<TMidiRemote> f(d);
    f.Integer("Device", &TMidiRemote::fDevice, 0).Change(0x1004);
  }
  explicit TMidiRemote(IInstanceData& iInstance);

  int GetDevice() override { return ReadField(fDevice); }
  void SetDevice(int iValue) override { WriteFieldEx(fDevice, iValue, 0x1004); }
  IMidiCommandListPtr GetCommands() override { return fCommands; }

protected:
  void AfterMessageQueueCreated() override;
  void BeforeDestruction() override;
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;
  void DoTurnOn() override;
  void DoTurnOff() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;

  int fDevice = 0;
  IMidiModulePtr fModule;
  std::shared_ptr<TMidiCommandList> fCommands;
  bool fAcquired = false;
  int fAcquiredDevice = 0;
};

}  // namespace skarvel
