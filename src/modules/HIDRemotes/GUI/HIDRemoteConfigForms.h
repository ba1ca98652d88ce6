#pragma once
// The settings dialogs of the remotes on USB HID devices: the device page
// every HID remote shares (IDs, serial number, path, and the choice among the
// attached devices), the IO-Warrior's command per pin, shown for the pins of
// the model the IDs name, and the K8055 board's address, poll interval and
// input commands. The command tables are copies that the remote gets on save.
#include "GUI/Config/RemoteConfigForms.h"
#include "Instance/core/Modules.h"
#include "modules/HIDRemotes/IOWarriorRemote.h"
#include "modules/HIDRemotes/K8055Remote.h"

class QPushButton;
class QSpinBox;

namespace skarvel {

// "%.4X" of an ID; 0 shows as an empty text.
std::string HIDIDText(int iID);
// A hexadecimal ID; an empty or unreadable text is 0.
int HIDIDValue(const std::string& iText);
// The line of one device in the device choice.
std::string HIDDeviceLine(const THIDDeviceInfo& iDevice);

class TBaseHIDRemoteConfigForm : public TBaseRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseHIDRemoteConfigForm, TBaseRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IHIDRemote>(); }
  TBaseHIDRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* VendorIDEdit() const { return fVendorID; }
  QLineEdit* ProductIDEdit() const { return fProductID; }
  QLineEdit* SerialEdit() const { return fSerial; }
  QLineEdit* PathEdit() const { return fPath; }
  QPushButton* SelectDeviceButton() const { return fSelectDevice; }
  // "Select Device...": the attached devices that pass the filters.
  void SelectDevice();

protected:
  // 0: any.
  virtual int GetVendorIDFilter() { return 0; }
  virtual int GetProductIDFilter() { return 0; }
  virtual void DoDeviceSelected() {}
  // The remote's own settings, saved in the same update as the device's.
  virtual void DoSaveRemote() {}
  void DoLoad() override;
  void DoSave() override;

private:
  QLineEdit* fVendorID;
  QLineEdit* fProductID;
  QLineEdit* fSerial;
  QLineEdit* fPath;
  QPushButton* fSelectDevice;
};

class TIOWarriorRemoteConfigForm : public TBaseHIDRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TIOWarriorRemoteConfigForm, TBaseHIDRemoteConfigForm)

public:
  static constexpr int kIOWarriorVendorID = 0x07C0;
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IIOWarriorRemote>(); }
  TIOWarriorRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  // Columns: "Pin", "On", "Off"; one row per pin 0..89.
  TCommandTable* CommandTable() const { return fCommands; }

protected:
  int GetVendorIDFilter() override { return kIOWarriorVendorID; }
  void DoDeviceSelected() override { ShowModelPins(); }
  void DoLoad() override;
  void AfterLoad() override;
  void DoSaveRemote() override;

private:
  // Only the pins of the model the two ID fields name are shown.
  void ShowModelPins();
  TCommandTable* fCommands;
};

class TK8055RemoteConfigForm : public TBaseRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TK8055RemoteConfigForm, TBaseRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IK8055Remote>(); }
  TK8055RemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QSpinBox* DeviceAddressBox() const { return fDeviceAddress; }
  QSpinBox* UpdateIntervalBox() const { return fUpdateInterval; }
  // Columns "Port" and "Command"; one row per input 1..5.
  TCommandTable* PortOnTable() const { return fPortOn; }
  TCommandTable* PortOffTable() const { return fPortOff; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QSpinBox* fDeviceAddress;
  QSpinBox* fUpdateInterval;
  TCommandTable* fPortOn;
  TCommandTable* fPortOff;
};

// Registers the dialogs; only the program with windows has it.
class THIDRemotesGUIModule : public TModule {
  SKARVEL_CLASS(THIDRemotesGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("HIDRemotesGUI").Description("HID remote windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
