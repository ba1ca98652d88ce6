/*
 * Builds the settings dialog of the MambaNet remote and registers it for the program's windows.
 * The controls of the first page are tied by name to fields of the remote through Link, while the
 * actuator commands, which are an array, are copied by hand in DoLoad and DoSave. Both call the
 * inherited method first and then look for the remote's interface, leaving the table alone if the
 * object does not offer it.
 */
#include "modules/MambaNet/GUI/MambaNetRemoteConfigForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

QString MambaNetText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

}  // namespace

TMambaNetRemoteConfigForm::TMambaNetRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                     void* iData)
    : TBaseRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(MambaNetText("MambaNet Configuration"));
  auto* general = new QWidget(Pages());
  auto* form = new QFormLayout(general);
  auto* modes = new QWidget(general);
  auto* modesLayout = new QHBoxLayout(modes);
  modesLayout->setContentsMargins(0, 0, 0, 0);
  // The enum value doubles as the index into fModes, so the modes must stay consecutive and within
  // 0 to 2.
  for (int m = cmTCP; m <= cmEthernet; ++m) {
    fModes[static_cast<size_t>(m)] = new QRadioButton(
        QString::fromStdString(TEnum<TCommunicationMode>::ToCaption(static_cast<TCommunicationMode>(m))), modes);
    modesLayout->addWidget(fModes[static_cast<size_t>(m)]);
  }
  modesLayout->addStretch(1);
  form->addRow(MambaNetText("Mode:"), modes);
  fIP = new QLineEdit(general);
  form->addRow(MambaNetText("IP"), fIP);
  fPort = new QLineEdit(general);
  form->addRow(MambaNetText("Port"), fPort);
  fDevice = new QComboBox(general);
  // An address that is not in the list can still be typed in.
  fDevice->setEditable(true);
  fDevice->setMinimumWidth(200);
  // The machine's interfaces by hardware address; none listed when they cannot be read.
  try {
    for (const auto& device : MambaNetEthernetDevices())
      fDevice->addItem(QString::fromStdString(MambaNetMACText(device.MAC)));
  } catch (const std::exception& e) {
    // Construction goes on after the message, so the dialog opens even when the interfaces cannot
    // be listed.
    ShowFormMessage(e.what());
  }
  form->addRow(MambaNetText("Device"), fDevice);
  fAddress = new QLineEdit(general);
  form->addRow(MambaNetText("Address"), fAddress);
  fUniqueID = new QLineEdit(general);
  form->addRow(MambaNetText("Unique ID"), fUniqueID);
  Pages()->addTab(general, MambaNetText("General"));
  // Three buttons share one field; the last argument is the mode that each stands for.
  for (int m = cmTCP; m <= cmEthernet; ++m) Link(fModes[static_cast<size_t>(m)], "CommunicationMode", "", m);
  Link(fIP, "IP");
  Link(fPort, "Port");
  Link(fDevice, "EthernetDevice");
  Link(fAddress, "Address");
  Link(fUniqueID, "UniqueID");

  auto* commands = new QWidget(Pages());
  auto* commandsLayout = new QVBoxLayout(commands);
  fCommands =
      new TCommandTable({MambaNetText("Actuator"), MambaNetText("On"), MambaNetText("Off")}, CommandList(), commands);
  std::vector<std::string> rows;
  // Labels start at 0, so row index, label and actuator number agree.
  for (int a = 0; a < MAMBANET_ACTUATOR_COUNT; ++a) rows.push_back(std::to_string(a));
  fCommands->SetRows(rows);
  fCommands->setColumnWidth(0, 80);
  fCommands->setColumnWidth(1, 220);
  commandsLayout->addWidget(fCommands, 1);
  Pages()->addTab(commands, MambaNetText("Commands"));
  resize(600, 520);
}

void TMambaNetRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  auto remote = std::dynamic_pointer_cast<IMambaNetRemote>(Object());
  if (!remote) return;
  const TMambaNetRemoteConfigData data = remote->GetConfigData();
  for (int a = 0; a < MAMBANET_ACTUATOR_COUNT; ++a) {
    // Table and record order the pair differently: column 1 is "On" and kept at index 1, column 2
    // is "Off" and kept at index 0. DoSave must mirror this.
    fCommands->SetCommand(a, 1, data.ActuatorCommands[static_cast<size_t>(a)][1]);
    fCommands->SetCommand(a, 2, data.ActuatorCommands[static_cast<size_t>(a)][0]);
  }
}

void TMambaNetRemoteConfigForm::DoSave() {
  inherited::DoSave();
  // Has to come before the cells are read, so that an edit still in progress is included.
  fCommands->EndEdit();
  auto remote = std::dynamic_pointer_cast<IMambaNetRemote>(Object());
  if (!remote) return;
  // Starts from a default record; the loop fills both commands of every actuator, so nothing of
  // the earlier table is carried over.
  TMambaNetRemoteConfigData data;
  for (int a = 0; a < MAMBANET_ACTUATOR_COUNT; ++a) {
    data.ActuatorCommands[static_cast<size_t>(a)][1] = fCommands->Command(a, 1);
    data.ActuatorCommands[static_cast<size_t>(a)][0] = fCommands->Command(a, 2);
  }
  remote->SetConfigData(data);
}

// Offers the form as an adapter for configuration dialogs, which is how it is found without the
// remote knowing its window.
void TMambaNetGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TMambaNetRemoteConfigForm>, 0);
}

}  // namespace skarvel
