#pragma once
// A command rule of the Ember+ consumer remotes: when the parameter at an
// identifier path changes to a value that meets the condition, a command
// runs, "$VALUE" in it replaced by the value's text.
#include "Classes/objects/ConfigObject.h"
#include "modules/EmberPlus/EmberPlusInterfaces.h"

namespace skarvel {

class TEmberPlusCommand : public TConfigObject, public virtual IEmberPlusCommand {
  SKARVEL_CLASS(TEmberPlusCommand, TConfigObject)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("EmberPlusCommand").Description("Ember+ Command").XMLNodeName("Command");
    TFieldDeclarer<TEmberPlusCommand> f(d);
    f.String("Parameter", &TEmberPlusCommand::fParameter);
    f.Enum("ValueCondition", &TEmberPlusCommand::fValueCondition, dcEquals);
    f.String("Value", &TEmberPlusCommand::fValue);
    f.String("Command", &TEmberPlusCommand::fCommand);
  }
  using TConfigObject::TConfigObject;

  bool Matches(const std::string& iParameter, const std::string& iValue) override;
  void ExecuteIfMatches(const std::string& iParameter, const std::string& iValue) override;
  std::string GetParameter() override { return ReadField(fParameter); }
  void SetParameter(const std::string& iValue) override { WriteField(fParameter, iValue); }
  TDataCondition GetValueCondition() override { return ReadField(fValueCondition); }
  void SetValueCondition(TDataCondition iValue) override { WriteField(fValueCondition, iValue); }
  std::string GetValue() override { return ReadField(fValue); }
  void SetValue(const std::string& iValue) override { WriteField(fValue, iValue); }
  std::string GetCommand() override { return ReadField(fCommand); }
  void SetCommand(const std::string& iValue) override { WriteField(fCommand, iValue); }

protected:
  std::string fParameter;
  TDataCondition fValueCondition = dcEquals;
  std::string fValue;
  std::string fCommand;
};

// A plain copy of one rule, for the connection's threads, which never take
// the remote's lock.
struct TEmberPlusRule {
  bool Enabled = true;
  std::string Parameter;
  TDataCondition ValueCondition = dcEquals;
  std::string Value;
  std::string Command;
  bool Matches(const std::string& iParameter, const std::string& iValue) const;
  // The command to run for this change, or empty.
  std::string CommandFor(const std::string& iParameter, const std::string& iValue) const;
};

class TEmberPlusCommandList : public TConfigObjectList, public virtual IEmberPlusCommandList {
  SKARVEL_CLASS(TEmberPlusCommandList, TConfigObjectList)

public:
  static void DescribeClass(TClassDescription& d) {
    d.XMLNodeName("EmberPlusCommands").ListGUIDs(IEmberPlusCommandList::IID, IEmberPlusCommand::IID);
  }
  explicit TEmberPlusCommandList(IInstanceData& iInstance, bool iOwnsObjects = true)
      : TConfigObjectList(iInstance, iOwnsObjects) {}
  IEmberPlusCommandPtr GetItem(int iIndex) override { return GetTypedItem<IEmberPlusCommand>(iIndex); }
  IBaseListPtr CreateEmpty() override;
  std::vector<TEmberPlusRule> Snapshot();
};

}  // namespace skarvel
