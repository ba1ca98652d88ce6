/*
 * Builds the action dialogs in layers: the base constructor adds an empty, hidden settings group,
 * and derived constructors show it and append their rows. Linked controls are tied to a property
 * name once in the constructor, while the On/Off pair and the logic address are moved by hand in
 * DoLoad and DoSave. Those methods call the inherited version first and then reach the action
 * through a cast to its interface, with fallback values when the cast fails.
 */
#include "modules/DHD/GUI/DHDActionConfigForms.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

QString ActionText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// "On" and "Off" side by side as one row.
QWidget* ValueRow(QWidget* iParent, QRadioButton*& oOn, QRadioButton*& oOff) {
  // Both buttons get this row as their parent, which makes Qt treat them as one exclusive pair
  // that is independent of other radio buttons in the dialog.
  auto* row = new QWidget(iParent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  oOn = new QRadioButton(ActionText("On"), row);
  oOff = new QRadioButton(ActionText("Off"), row);
  layout->addWidget(oOn);
  layout->addWidget(oOff);
  layout->addStretch(1);
  return row;
}

}  // namespace

// The predicate given to the base accepts remotes that implement IDHDRemote and rejects all
// others.
TBaseDHDActionConfigForm::TBaseDHDActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData)
    : TBaseRemoteActionConfigForm(iOwner, iInstance, std::move(iObject), iData,
                                  [](const IRemotePtr& iRemote) { return std::dynamic_pointer_cast<IDHDRemote>(iRemote) != nullptr; }) {
  fSettings = new QGroupBox(ActionText("Settings"), ParametersPage());
  // The layout installs itself on the group. Derived constructors fetch it again with a cast to
  // QFormLayout, so its type must not change here alone.
  new QFormLayout(fSettings);
  // Stays hidden for actions without settings of their own; a derived form that adds rows has to
  // show it.
  fSettings->setVisible(false);
  ParametersPage()->layout()->addWidget(fSettings);
  // The stretch comes after the group and keeps it at the top of the page. The cast relies on the
  // page having a QVBoxLayout.
  static_cast<QVBoxLayout*>(ParametersPage()->layout())->addStretch(1);
}

TBaseDHDChannelValueActionConfigForm::TBaseDHDChannelValueActionConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                           IInterfacePtr iObject, void* iData)
    : TBaseDHDActionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  Settings()->setVisible(true);
  auto* form = static_cast<QFormLayout*>(Settings()->layout());
  form->addRow(ActionText("Value:"), ValueRow(Settings(), fOn, fOff));
  fFaderChannel = new QLineEdit(Settings());
  fFader = new QLineEdit(Settings());
  // Nine digits at most keep the number within 32 bits: 999999999 is below 2147483647. Empty text
  // is also accepted.
  for (QLineEdit* edit : {fFaderChannel, fFader})
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), edit));
  form->addRow(ActionText("Fader channel number:"), fFaderChannel);
  form->addRow(new QLabel(ActionText("or"), Settings()));
  form->addRow(ActionText("Fixed fader number:"), fFader);
  form->addRow(new QLabel(ActionText("(Firmware 06.xx.xx and up)"), Settings()));
  // Only the two edits are linked by name. The radio buttons are not, which is why DoLoad and
  // DoSave exist.
  Link(fFaderChannel, "FaderChannel", "0");
  Link(fFader, "Fader", "0");
}

void TBaseDHDChannelValueActionConfigForm::DoLoad() {
  inherited::DoLoad();
  auto action = std::dynamic_pointer_cast<IDHDChannelValueAction>(Object());
  // An object that does not implement the interface is shown as Off.
  const bool on = action && action->GetValue();
  fOn->setChecked(on);
  fOff->setChecked(!on);
}

void TBaseDHDChannelValueActionConfigForm::DoSave() {
  inherited::DoSave();
  // Reading the On button is enough, since the pair is exclusive. Nothing is written when the
  // object lacks the interface.
  if (auto action = std::dynamic_pointer_cast<IDHDChannelValueAction>(Object())) action->SetValue(fOn->isChecked());
}

TDHDSetPFLActionConfigForm::TDHDSetPFLActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                       void* iData)
    : TBaseDHDChannelValueActionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  fAutoMute = new QCheckBox(ActionText("Auto Mute (switch off PFL for all other channels)"), Settings());
  // Appends to the rows made by the base class, whose constructor has already shown the group and
  // set its layout.
  static_cast<QFormLayout*>(Settings()->layout())->addRow(fAutoMute);
  Link(fAutoMute, "AutoMute");
}

TDHDSetLogicActionConfigForm::TDHDSetLogicActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                           void* iData)
    : TBaseDHDActionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  Settings()->setVisible(true);
  auto* form = static_cast<QFormLayout*>(Settings()->layout());
  // The spin box keeps its value while the typed text is no number.
  fAddress = new QSpinBox(Settings());
  fAddress->setRange(MIN_DHD_LOGIC, MAX_DHD_LOGIC);
  fAddress->setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
  form->addRow(ActionText("Address:"), fAddress);
  form->addRow(ActionText("Value:"), ValueRow(Settings(), fOn, fOff));
}

void TDHDSetLogicActionConfigForm::DoLoad() {
  inherited::DoLoad();
  auto action = std::dynamic_pointer_cast<IDHDSetLogicAction>(Object());
  // An address outside the range is pulled to the nearest end, so 5000 appears as 4095, and saving
  // the dialog then stores 4095. Without an action the box shows 0.
  fAddress->setValue(std::clamp(action ? action->GetAddress() : 0, MIN_DHD_LOGIC, MAX_DHD_LOGIC));
  const bool on = action && action->GetValue();
  fOn->setChecked(on);
  fOff->setChecked(!on);
}

void TDHDSetLogicActionConfigForm::DoSave() {
  inherited::DoSave();
  auto action = std::dynamic_pointer_cast<IDHDSetLogicAction>(Object());
  if (!action) return;
  // Makes the box evaluate text that is still being typed before its value is read; unusable text
  // goes back to the previous number.
  fAddress->interpretText();
  action->SetAddress(fAddress->value());
  action->SetValue(fOn->isChecked());
}

}  // namespace skarvel
