#pragma once
// The MIDI remote's settings dialog, its embedded rule list and the dialog of
// one rule. The remote's dialog has a monitor: while it is on, every message
// of the chosen input device is listed, and a double click on one makes a
// rule of it. The dialog edits copies of the rules; they reach the remote
// only when it is saved.
#include <deque>
#include <functional>

#include "GUI/Config/BaseListConfigPage.h"
#include "GUI/Config/RemoteConfigForms.h"
#include "Instance/core/Modules.h"
#include "modules/MIDI/MidiRemote.h"

class QCheckBox;
class QComboBox;
class QTableWidget;

namespace skarvel {

// One monitored message.
struct TMidiMessage {
  uint8_t Status = 0, Data1 = 0, Data2 = 0;
  bool SysEx = false;
  std::string SysExData;  // the whole system-exclusive message
  bool WasAdded = false;  // a rule was made of it
};

// "144 (90)": decimal, then two hexadecimal digits.
std::string MidiByteText(int iValue);
// The monitor's three cells of a message.
std::vector<std::string> MidiMessageTexts(const TMidiMessage& iMessage);

class TMidiCommandConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TMidiCommandConfigForm, TBaseConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IMidiCommand>(); }
  TMidiCommandConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QComboBox* StatusBox() const { return fStatus; }
  QComboBox* Data1Box() const { return fData1; }
  QComboBox* ConditionBox() const { return fCondition; }
  QComboBox* Data2Box() const { return fData2; }
  QComboBox* CommandBox() const { return fCommand; }

protected:
  void AfterLoad() override;

private:
  void ConditionChanged();
  QComboBox* fStatus;
  QComboBox* fData1;
  QComboBox* fCondition;
  QComboBox* fData2;
  QComboBox* fCommand;
};

// The rule list page: add, remove, configure and move the rules of a list.
class TEditMidiCommandsForm : public TBaseListConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TEditMidiCommandsForm, TBaseListConfigPageForm)

public:
  TEditMidiCommandsForm(QWidget* iOwner, IInstanceData& iInstance);
  void SetCommands(const IMidiCommandListPtr& iCommands);
};

class TMidiRemoteConfigForm : public TBaseRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TMidiRemoteConfigForm, TBaseRemoteConfigForm)

public:
  static constexpr size_t MaxMonitorMessages = 1000;
  // Edits a rule made from the monitor; true when confirmed. Tests put their
  // own in place of the modal dialog.
  using TRuleEditor = std::function<bool(const IMidiCommandPtr& iRule)>;

  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IMidiRemote>(); }
  TMidiRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  ~TMidiRemoteConfigForm() override;

  QComboBox* DeviceBox() const { return fDevice; }
  QCheckBox* MonitorBox() const { return fMonitorEnable; }
  QTableWidget* MonitorList() const { return fMonitor; }
  TEditMidiCommandsForm* CommandsPage() const { return fCommandsEditForm; }
  const std::shared_ptr<TMidiCommandList>& EditedCommands() const { return fClonedCommands; }
  const std::deque<TMidiMessage>& MonitorMessages() const { return fMonitorMessages; }
  // Whether the monitor holds an input device of its own.
  bool MonitorHoldsDevice() const { return fDeviceAcquired; }
  void SetRuleEditor(TRuleEditor iEditor) { fRuleEditor = std::move(iEditor); }
  // A double click on the monitor's row.
  void AddRuleFromMessage(int iRow);

protected:
  void DoLoad() override;
  void DoSave() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  void DeviceChanged();
  void MonitorClicked(bool iOn);
  void AddMessage(TMidiMessage iMessage);
  void ShowMessageRow(int iRow);
  bool EditRule(const IMidiCommandPtr& iRule);
  void ReleaseMonitorDevice();

  IMidiModulePtr fModule;
  bool fActiveAndEnabled = false;
  bool fDeviceAcquired = false;
  int fAcquiredDevice = -1;
  std::shared_ptr<TMidiCommandList> fClonedCommands;
  TEditMidiCommandsForm* fCommandsEditForm;
  std::deque<TMidiMessage> fMonitorMessages;
  TRuleEditor fRuleEditor;
  QComboBox* fDevice;
  QCheckBox* fMonitorEnable;
  QTableWidget* fMonitor;
};

// Registers the dialogs; only the program with windows has it.
class TMidiGUIModule : public TModule {
  SKARVEL_CLASS(TMidiGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("MIDIGUI").Description("MIDI remote windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
