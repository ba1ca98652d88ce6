#pragma once
// The MambaNet remote's settings dialog: on "General" the transport (TCP,
// UDP or Ethernet), the peer's address and port, the network interface, the
// node's address and unique ID; on "Commands" the on and off command of each
// of the 64 actuators. The record is edited as a copy and handed back whole.
#include "GUI/Config/RemoteConfigForms.h"
#include "Instance/core/Modules.h"
#include "modules/MambaNet/MambaNetRemote.h"

class QComboBox;
class QLineEdit;
class QRadioButton;

namespace skarvel {

class TMambaNetRemoteConfigForm : public TBaseRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TMambaNetRemoteConfigForm, TBaseRemoteConfigForm)

 public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IMambaNetRemote>(); }
  TMambaNetRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  QRadioButton* ModeButton(TCommunicationMode iMode) const { return fModes[iMode]; }
  QLineEdit* IPEdit() const { return fIP; }
  QLineEdit* PortEdit() const { return fPort; }
  QComboBox* DeviceBox() const { return fDevice; }
  QLineEdit* AddressEdit() const { return fAddress; }
  QLineEdit* UniqueIDEdit() const { return fUniqueID; }
  // Row a is actuator a; column 1 "On", column 2 "Off".
  TCommandTable* CommandTable() const { return fCommands; }

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  std::array<QRadioButton*, 3> fModes{};
  QLineEdit* fIP;
  QLineEdit* fPort;
  QComboBox* fDevice;
  QLineEdit* fAddress;
  QLineEdit* fUniqueID;
  TCommandTable* fCommands;
};

// Registers the dialog; only the program with windows has it.
class TMambaNetGUIModule : public TModule {
  SKARVEL_CLASS(TMambaNetGUIModule, TModule)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("MambaNetGUI").Description("MambaNet remote windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
