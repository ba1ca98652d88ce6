/*
 * Builds the settings dialogs of the IO-Warrior and K8055 remotes and moves values between their
 * widgets and the remote object. Constructors create the pages and bind plain properties by name
 * with Link; DoLoad and DoSave carry what needs conversion, the two IDs as hexadecimal text and
 * the commands as tables. The HID base form stores its IDs first and then calls DoSaveRemote,
 * where the IO-Warrior form hands over its table. The K8055 form does not use that base and
 * overrides DoSave itself. In both command arrays slot 1 is the on command and slot 0 the off
 * command.
 */
#include "modules/HIDRemotes/GUI/HIDRemoteConfigForms.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdio>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

QString HIDText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// The pattern also accepts fewer than four digits and an empty field, so a save can meet either;
// HIDIDValue reads the empty one as 0. The edit is the validator's parent and deletes it.
QLineEdit* HIDIDEdit(QWidget* iParent) {
  auto* edit = new QLineEdit(iParent);
  edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9A-Fa-f]{0,4}"), edit));
  edit->setMaximumWidth(72);
  return edit;
}

// Callers add to page->layout() and cast it to QVBoxLayout to append a stretch, so the layout
// installed here must stay of that type.
QWidget* HIDPage(QTabWidget* iPages, const std::string& iCaption) {
  auto* page = new QWidget(iPages);
  new QVBoxLayout(page);
  iPages->addTab(page, HIDText(iCaption));
  return page;
}

}  // namespace

std::string HIDIDText(int iID) {
  if (iID == 0) return {};
  char text[16];
  // The mask keeps the low 16 bits, so the text is exactly four digits: 0x7C0 gives "07C0" and
  // 0x12345 gives "2345".
  std::snprintf(text, sizeof text, "%.4X", static_cast<unsigned>(iID) & 0xFFFFu);
  return text;
}

// Builds the value digit by digit: "7C0" runs 7, 7 * 16 + 12 = 124, 124 * 16 + 0 = 1984, which is
// 0x7C0. At most four digits keep the result within 16 bits; a longer text gives 0 and is not cut
// short.
int HIDIDValue(const std::string& iText) {
  const std::string text = Trim(iText);
  if (text.empty() || text.size() > 4) return 0;
  int value = 0;
  for (char c : text) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return 0;
    value = value * 16 + digit;
  }
  return value;
}

// Unlike HIDIDText this prints lower-case digits and shows an ID of 0 as "0000". An empty string
// of the device still leaves its separating blanks in the line.
std::string HIDDeviceLine(const THIDDeviceInfo& iDevice) {
  char ids[16];
  std::snprintf(ids, sizeof ids, "%.4x %.4x", iDevice.VendorID, iDevice.ProductID);
  return std::string(ids) + " " + iDevice.ManufacturerString + " " + iDevice.ProductString + " " + iDevice.SerialNumber;
}

// ---------------------------------------------------------------- the device

TBaseHIDRemoteConfigForm::TBaseHIDRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData)
    : TBaseRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QWidget* page = HIDPage(Pages(), "Device");
  auto* group = new QGroupBox(HIDText("Device"), page);
  auto* form = new QFormLayout(group);
  fVendorID = HIDIDEdit(group);
  fProductID = HIDIDEdit(group);
  auto* ids = new QHBoxLayout;
  ids->addWidget(fVendorID);
  ids->addWidget(fProductID);
  ids->addStretch(1);
  fSerial = new QLineEdit(group);
  fPath = new QLineEdit(group);
  fSelectDevice = new QPushButton(HIDText("Select Device..."), group);
  form->addRow(HIDText("Vendor/Product ID:"), ids);
  form->addRow(HIDText("Serial Number:"), fSerial);
  form->addRow(HIDText("Path:"), fPath);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(fSelectDevice);
  form->addRow(buttons);
  page->layout()->addWidget(group);
  static_cast<QVBoxLayout*>(page->layout())->addStretch(1);
  // Only these two fields are bound by property name. The ID fields hold hexadecimal text for
  // integer properties, so DoLoad and DoSave convert them.
  Link(fSerial, "Serial");
  Link(fPath, "Path");
  connect(fSelectDevice, &QPushButton::clicked, this, [this] { SelectDevice(); });
}

void TBaseHIDRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  auto remote = std::dynamic_pointer_cast<IHIDRemote>(Object());
  if (!remote) return;
  fVendorID->setText(QString::fromStdString(HIDIDText(remote->GetVendorID())));
  fProductID->setText(QString::fromStdString(HIDIDText(remote->GetProductID())));
}

void TBaseHIDRemoteConfigForm::DoSave() {
  inherited::DoSave();
  if (auto remote = std::dynamic_pointer_cast<IHIDRemote>(Object())) {
    remote->SetVendorID(HIDIDValue(fVendorID->text().toStdString()));
    remote->SetProductID(HIDIDValue(fProductID->text().toStdString()));
  }
  // Comes after the IDs are stored, so a derived form works on a remote that already has them. It
  // runs even if the cast above fails, so an override has to check the object for its own
  // interface.
  DoSaveRemote();
}

// Fills the four fields from an attached device and leaves the remote untouched until DoSave. An
// access object registered with the instance takes precedence over the process-wide hidapi one.
void TBaseHIDRemoteConfigForm::SelectDevice() {
  IHIDAccessPtr access = Instance().GetService<IHIDAccess>();
  if (!access) access = HIDAPIAccess();
  std::vector<THIDDeviceInfo> devices;
  try {
    devices = access->Enumerate(static_cast<uint16_t>(GetVendorIDFilter()), static_cast<uint16_t>(GetProductIDFilter()));
  } catch (const std::exception& e) {
    ShowFormMessage(e.what());
    return;
  }
  if (devices.empty()) {
    ShowFormMessage(Translate("No matching device is attached."));
    return;
  }
  std::vector<std::string> lines;
  // Lines and devices are filled in the same order, so the index chosen in the dialog is also the
  // index into devices.
  for (const auto& device : devices) lines.push_back(HIDDeviceLine(device));
  int chosen = -1;
  if (!ShowSelectSingleItemDialog(this, Translate("Select Device"), lines, chosen)) return;
  const THIDDeviceInfo& device = devices[static_cast<size_t>(chosen)];
  fVendorID->setText(QString::fromStdString(HIDIDText(device.VendorID)));
  fProductID->setText(QString::fromStdString(HIDIDText(device.ProductID)));
  fSerial->setText(QString::fromStdString(device.SerialNumber));
  fPath->setText(QString::fromStdString(device.Path));
  // Called once all four fields hold the new device, so an override can read them together.
  DoDeviceSelected();
}

// ---------------------------------------------------------------- IO-Warrior

TIOWarriorRemoteConfigForm::TIOWarriorRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                       void* iData)
    : TBaseHIDRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(HIDText("IO-Warrior Configuration"));
  QWidget* page = HIDPage(Pages(), "Commands");
  fCommands = new TCommandTable({HIDText("Pin"), HIDText("On"), HIDText("Off")}, CommandList(), page);
  std::vector<std::string> pins;
  // The label gives the port and bit from zero and then the pin number from one: index 13 becomes
  // 13 / 8 = 1, 13 % 8 = 5 and 14, thus "P1.5 (14)".
  for (int pin = 0; pin < IOWARRIOR_MAX_IOPIN_COUNT; ++pin)
    pins.push_back(TranslateFmt("P%d.%d (%d)", {std::to_string(pin / 8), std::to_string(pin % 8), std::to_string(pin + 1)}));
  fCommands->SetRows(pins);
  fCommands->setColumnWidth(0, 88);
  fCommands->setColumnWidth(1, 200);
  page->layout()->addWidget(fCommands);
  resize(560, 520);
  // An ID typed in shows the pins of the model it names.
  connect(VendorIDEdit(), &QLineEdit::textChanged, this, [this] { ShowModelPins(); });
  connect(ProductIDEdit(), &QLineEdit::textChanged, this, [this] { ShowModelPins(); });
  // No textChanged has arrived here yet, so the first set of visible rows is chosen by hand.
  ShowModelPins();
}

// Rows are hidden, not removed, so the row number stays equal to the pin index. Commands of hidden
// pins remain in the table and are saved with the others; switching the ID back shows them again.
void TIOWarriorRemoteConfigForm::ShowModelPins() {
  const TIOWarriorModelInfo model =
      IdentifyIOWarrior(HIDIDValue(VendorIDEdit()->text().toStdString()), HIDIDValue(ProductIDEdit()->text().toStdString()));
  for (int pin = 0; pin < IOWARRIOR_MAX_IOPIN_COUNT; ++pin) fCommands->setRowHidden(pin, !model.Pins.test(static_cast<size_t>(pin)));
}

void TIOWarriorRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  auto remote = std::dynamic_pointer_cast<IIOWarriorRemote>(Object());
  if (!remote) return;
  const TIOWarriorRemoteConfigData data = remote->GetConfigData();
  for (int pin = 0; pin < IOWARRIOR_MAX_IOPIN_COUNT; ++pin) {
    // Columns and slots run in opposite order: column 1, "On", is slot 1, while column 2, "Off",
    // is slot 0. DoSaveRemote has to mirror this, or a load and save would swap the commands.
    fCommands->SetCommand(pin, 1, data.Commands[static_cast<size_t>(pin)][1]);
    fCommands->SetCommand(pin, 2, data.Commands[static_cast<size_t>(pin)][0]);
  }
}

// QLineEdit emits no textChanged when it is given the text it already has, so the rows are matched
// to the loaded IDs once more here.
void TIOWarriorRemoteConfigForm::AfterLoad() {
  inherited::AfterLoad();
  ShowModelPins();
}

void TIOWarriorRemoteConfigForm::DoSaveRemote() {
  auto remote = std::dynamic_pointer_cast<IIOWarriorRemote>(Object());
  if (!remote) return;
  // Ends a cell edit in progress before the loop reads the table.
  fCommands->EndEdit();
  TIOWarriorRemoteConfigData data;
  for (int pin = 0; pin < IOWARRIOR_MAX_IOPIN_COUNT; ++pin) {
    data.Commands[static_cast<size_t>(pin)][1] = fCommands->Command(pin, 1);
    data.Commands[static_cast<size_t>(pin)][0] = fCommands->Command(pin, 2);
  }
  remote->SetConfigData(data);
}

// ---------------------------------------------------------------- K8055

TK8055RemoteConfigForm::TK8055RemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData)
    : TBaseRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(HIDText("Configure K8055 Remote"));
  QWidget* device = HIDPage(Pages(), "Device");
  auto* general = new QGroupBox(HIDText("General"), device);
  auto* form = new QFormLayout(general);
  fDeviceAddress = new QSpinBox(general);
  fDeviceAddress->setRange(0, 3);
  // The address is picked with the arrows only, as the board's jumpers allow.
  fDeviceAddress->findChild<QLineEdit*>()->setReadOnly(true);
  fUpdateInterval = new QSpinBox(general);
  fUpdateInterval->setRange(0, 1000);
  fUpdateInterval->setSingleStep(10);
  fUpdateInterval->setSuffix(" ms");
  form->addRow(HIDText("Device address:"), fDeviceAddress);
  form->addRow(HIDText("Update interval:"), fUpdateInterval);
  device->layout()->addWidget(general);
  static_cast<QVBoxLayout*>(device->layout())->addStretch(1);

  QWidget* commands = HIDPage(Pages(), "Commands");
  std::vector<std::string> inputs;
  for (int input = 1; input <= 5; ++input) inputs.push_back(TranslateFmt("Input %d", {std::to_string(input)}));
  // Makes one group with a table of the five inputs. Both tables share the row labels, and row 0
  // stands for "Input 1".
  const auto table = [&](const std::string& iGroup) {
    auto* group = new QGroupBox(HIDText(iGroup), commands);
    auto* ports = new TCommandTable({HIDText("Port"), HIDText("Command")}, CommandList(), group);
    ports->SetRows(inputs);
    ports->setColumnWidth(0, 88);
    ports->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the vertical scroll bar off, the table must be tall enough for its header, all five
    // rows and the frame at top and bottom. For a header of 24, rows of 30 and a frame of 1 that
    // is 24 + 150 + 2 = 176. Another input count needs the 5 changed here and in the loops.
    ports->setMinimumHeight(ports->horizontalHeader()->sizeHint().height() + 5 * ports->verticalHeader()->defaultSectionSize() +
                            2 * ports->frameWidth());
    (new QVBoxLayout(group))->addWidget(ports);
    commands->layout()->addWidget(group);
    return ports;
  };
  fPortOn = table("Command when Digital Input Goes ON");
  fPortOff = table("Command when Digital Input Goes OFF");
  static_cast<QVBoxLayout*>(commands->layout())->addStretch(1);
  resize(520, 480);
  Link(fDeviceAddress, "DeviceAddress");
  Link(fUpdateInterval, "UpdateInterval");
}

void TK8055RemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  auto remote = std::dynamic_pointer_cast<IK8055Remote>(Object());
  if (!remote) return;
  const TK8055RemoteConfigData data = remote->GetConfigData();
  // The two tables are halves of one array: row n of the on table is slot 1 of input n, the same
  // row of the off table is slot 0.
  for (int input = 0; input < 5; ++input) {
    fPortOn->SetCommand(input, 1, data.Commands[static_cast<size_t>(input)][1]);
    fPortOff->SetCommand(input, 1, data.Commands[static_cast<size_t>(input)][0]);
  }
}

void TK8055RemoteConfigForm::DoSave() {
  inherited::DoSave();
  auto remote = std::dynamic_pointer_cast<IK8055Remote>(Object());
  if (!remote) return;
  // Either table may have a cell being edited, so both are closed before the data is collected.
  fPortOn->EndEdit();
  fPortOff->EndEdit();
  TK8055RemoteConfigData data;
  for (int input = 0; input < 5; ++input) {
    data.Commands[static_cast<size_t>(input)][1] = fPortOn->Command(input, 1);
    data.Commands[static_cast<size_t>(input)][0] = fPortOff->Command(input, 1);
  }
  remote->SetConfigData(data);
}

// Only the two concrete dialogs are registered; TBaseHIDRemoteConfigForm serves them as a base and
// gets no adapter here.
void THIDRemotesGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TIOWarriorRemoteConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TK8055RemoteConfigForm>, 0);
}

}  // namespace skarvel
