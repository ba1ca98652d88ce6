/*
 * Lets the user pick a joystick and give each of its buttons a command for press and release. The
 * form edits fConfigData, a copy of the remote's data, of which the table shows just the buttons
 * the chosen device has. TakeRows copies the visible rows back before the table is rebuilt or
 * saved, so commands of hidden buttons survive a change of device.
 */
#include "modules/Joystick/GUI/JoystickRemoteConfigForm.h"

#include <QComboBox>
#include <QGroupBox>
#include <QTabWidget>
#include <QVBoxLayout>


#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {
QString JoystickText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }
constexpr int kJoystickButtons = 256;
}  // namespace

TJoystickRemoteConfigForm::TJoystickRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData)
    : TBaseRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(JoystickText("Joystick/Gamepad Configuration"));
  auto* page = new QWidget(Pages());
  auto* layout = new QVBoxLayout(page);
  auto* device = new QGroupBox(JoystickText("Device"), page);
  fJoystick = new QComboBox(device);
  (new QVBoxLayout(device))->addWidget(fJoystick);
  fCommands = new TCommandTable({JoystickText("Button"), JoystickText("Pressed"), JoystickText("Released")}, CommandList(), page);
  fCommands->setColumnWidth(0, 64);
  fCommands->setColumnWidth(1, 200);
  layout->addWidget(device);
  layout->addWidget(fCommands, 1);
  Pages()->addTab(page, JoystickText("General"));
  resize(560, 520);

  // Each entry here is paired with one in the combo box, so the combo index is also the index into
  // fDevices. Entry 0 has no ID and offers the full button range.
  fDevices.push_back({"", kJoystickButtons});
  fJoystick->addItem(JoystickText("(First available device)"));
  try {
    for (const TJoystickDeviceInfo& info : ListJoysticks()) {
      fDevices.push_back({info.ID, info.Buttons});
      fJoystick->addItem(QString::fromStdString(info.Name));
    }
  } catch (const std::exception&) {
    // Without the joystick subsystem only the first available device is offered.
  }
  // Connected only after filling, since adding the first item already changes the current index.
  connect(fJoystick, &QComboBox::currentIndexChanged, this, [this] { JoystickChanged(); });
}

void TJoystickRemoteConfigForm::TakeRows() {
  fCommands->EndEdit();
  for (int row = 0; row < fCommands->rowCount(); ++row) {
    // Row 4 is button 5. The columns run opposite to the data: "Pressed" is column 1 and slot 1,
    // "Released" is column 2 and slot 0.
    fConfigData.Commands[static_cast<size_t>(row)][1] = fCommands->Command(row, 1);
    fConfigData.Commands[static_cast<size_t>(row)][0] = fCommands->Command(row, 2);
  }
}

void TJoystickRemoteConfigForm::JoystickChanged() {
  // Must come before SetRows, which replaces the rows holding the edits. Going from 256 buttons to
  // 12 keeps the commands of 13 to 256 in fConfigData.
  TakeRows();
  const int index = fJoystick->currentIndex();
  // No selection gives no rows, and the clamp bounds the button count a device reports.
  const int buttons = index >= 0 ? std::clamp(fDevices[static_cast<size_t>(index)].Buttons, 0, kJoystickButtons) : 0;
  std::vector<std::string> numbers;
  for (int b = 1; b <= buttons; ++b) numbers.push_back(std::to_string(b));
  fCommands->SetRows(numbers);
  for (int row = 0; row < buttons; ++row) {
    fCommands->SetCommand(row, 1, fConfigData.Commands[static_cast<size_t>(row)][1]);
    fCommands->SetCommand(row, 2, fConfigData.Commands[static_cast<size_t>(row)][0]);
  }
}

void TJoystickRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  auto remote = std::dynamic_pointer_cast<IJoystickRemote>(Object());
  if (!remote) return;
  fConfigData = remote->GetConfigData();
  const std::string id = remote->GetGUID();
  int entry = 0;
  // Starts behind entry 0, which stays selected when the remote has no ID or one that is not
  // listed.
  for (size_t i = 1; i < fDevices.size(); ++i)
    if (!id.empty() && fDevices[i].ID == id) {
      entry = static_cast<int>(i);
      break;
    }
  // The change handler would copy the old rows over the data just loaded. It is called by hand
  // below, which also covers an unchanged index.
  const bool blocked = fJoystick->blockSignals(true);
  fJoystick->setCurrentIndex(entry);
  fJoystick->blockSignals(blocked);
  fCommands->setRowCount(0);  // nothing shown yet to take back
  JoystickChanged();
}

void TJoystickRemoteConfigForm::DoSave() {
  inherited::DoSave();
  if (auto remote = std::dynamic_pointer_cast<IJoystickRemote>(Object())) {
    TakeRows();
    const int index = fJoystick->currentIndex();
    // An empty ID stands for the first available device.
    remote->SetGUID(index > 0 ? fDevices[static_cast<size_t>(index)].ID : std::string());
    remote->SetConfigData(fConfigData);
  }
}

void TJoystickGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TJoystickRemoteConfigForm>, 0);
}

}  // namespace skarvel
