/*
 * Builds the dialogs for the remote and for its GPI action and moves values between their controls
 * and the objects being configured. The remote's form loads the settings record into fConfigData,
 * where player edits land at once through signal handlers, while event commands stay in the table
 * until DoSave collects them and hands the record back. The action's form has no such copy: it
 * fills its controls from the action and writes them straight back on save. Each load and save
 * calls the inherited step first and skips its own part if the object lacks the expected
 * interface.
 */
#include "modules/Axia/GUI/AxiaConfigForms.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidgetItem>
#include <QVBoxLayout>

#include <algorithm>

#include "GUI/Framework/CheckList.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

QString AxiaText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// One row for each pin of each port: 24 times 5 gives 120.
constexpr int kEventRows = AXIA_MAX_PORT * AXIA_MAX_PIN;
constexpr int kHighColumn = 2;
constexpr int kLowColumn = 3;

// Rows run pin by pin within a port, so row 13 is port 3 (13 / 5 + 1) and pin 4 (13 % 5 + 1).
// Loading, saving and the pin labels all rely on this mapping.
int RowPort(int iRow) { return iRow / AXIA_MAX_PIN + 1; }
int RowPin(int iRow) { return iRow % AXIA_MAX_PIN + 1; }

}  // namespace

TAxiaRemoteConfigForm::TAxiaRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                             void* iData)
    : TBaseTCPRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(AxiaText("Axia GPIO TCP/IP Direct Interface (LWRP)"));
  ShowPlayersPage();
  auto* playerLayout = new QVBoxLayout(PlayerPanel());
  auto* port = new QGroupBox(AxiaText("GPIO"), PlayerPanel());
  auto* portForm = new QFormLayout(port);
  fGPIO = new TNumberEdit(port);
  portForm->addRow(AxiaText("GPO port:"), fGPIO);
  auto* options = new QGroupBox(AxiaText("Options"), PlayerPanel());
  fOptions = new TCheckList(options);
  // The entries come from the enum's description, so a newly described option appears here without
  // a change to the form.
  fOptions->SetMembers(EnumTypeInfo<TAxiaPlayerOption>(), TEnumSet<TAxiaPlayerOptions>::AllValues().Ordinals());
  (new QVBoxLayout(options))->addWidget(fOptions);
  playerLayout->addWidget(port);
  playerLayout->addWidget(options, 1);
  // Qt emits textChanged for changes made by code as well as by typing, so fLoading has to keep
  // out the values DoPlayerTabChange puts in.
  connect(fGPIO, &QLineEdit::textChanged, this, [this] {
    if (TAxiaPlayerConfig* player = SelectedPlayerConfig(); player && !fLoading) player->GPIO = fGPIO->Value();
  });
  connect(fOptions, &TCheckList::Toggled, this, [this] {
    if (TAxiaPlayerConfig* player = SelectedPlayerConfig(); player && !fLoading)
      player->Options = TAxiaPlayerOptions::FromOrdinals(fOptions->Checked(player->Options.Ordinals()));
  });

  auto* events = new QWidget(Pages());
  auto* eventsLayout = new QVBoxLayout(events);
  fEvents = new TCommandTable({AxiaText("#"), AxiaText("Pin"), AxiaText("High"), AxiaText("Low")}, CommandList(), events);
  std::vector<std::string> ports;
  for (int r = 0; r < kEventRows; ++r) ports.push_back(std::to_string(RowPort(r)));
  fEvents->SetRows(ports);
  // The pin is named, not edited.
  for (int r = 0; r < kEventRows; ++r) {
    auto* pin = new QTableWidgetItem(QString::fromStdString(AxiaPinName(RowPin(r))));
    // Clears just the editable flag; the cell can still be selected.
    pin->setFlags(pin->flags() & ~Qt::ItemIsEditable);
    fEvents->setItem(r, 1, pin);
  }
  fEvents->setColumnWidth(0, 40);
  fEvents->setColumnWidth(1, 70);
  fEvents->setColumnWidth(kHighColumn, 200);
  eventsLayout->addWidget(fEvents, 1);
  Pages()->addTab(events, AxiaText("GPO Events"));
  resize(600, 520);
}

// Points into the form's own copy, so writing through it changes the remote only after DoSave. It
// is null while no player is selected or the selection lies outside the array, and callers must
// check for that.
TAxiaPlayerConfig* TAxiaRemoteConfigForm::SelectedPlayerConfig() {
  const int p = SelectedPlaylist(), n = SelectedPlayer();
  if (p < 0 || n < 0 || p >= static_cast<int>(fConfigData.PlayerConfig.size()) ||
      n >= static_cast<int>(fConfigData.PlayerConfig[0].size()))
    return nullptr;
  return &fConfigData.PlayerConfig[static_cast<size_t>(p)][static_cast<size_t>(n)];
}

void TAxiaRemoteConfigForm::DoPlayerTabChange() {
  const TAxiaPlayerConfig* player = SelectedPlayerConfig();
  if (!player) return;
  // Filling the controls can trigger their change handlers, and while the flag is set those leave
  // the record alone. It must be cleared again afterwards, or later edits by the user would be
  // dropped.
  fLoading = true;
  fGPIO->SetValue(player->GPIO);
  fOptions->SetChecked(player->Options.Ordinals());
  fLoading = false;
}

void TAxiaRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  auto remote = std::dynamic_pointer_cast<IAxiaRemote>(Object());
  if (!remote) return;
  // Must come before the table and the player page are filled, since both show what this copy
  // holds.
  fConfigData = remote->GetConfigData();
  for (int r = 0; r < kEventRows; ++r) {
    fEvents->SetCommand(r, kHighColumn, fConfigData.Events.Get(RowPort(r), RowPin(r), aplHigh));
    fEvents->SetCommand(r, kLowColumn, fConfigData.Events.Get(RowPort(r), RowPin(r), aplLow));
  }
  // The player controls are otherwise refilled on a change of selection, so the player already
  // selected has to be shown explicitly after loading.
  DoPlayerTabChange();
}

void TAxiaRemoteConfigForm::DoSave() {
  inherited::DoSave();
  // Closes a cell editor that is still open, so that the text being typed is in the table before
  // the commands are read.
  fEvents->EndEdit();
  auto remote = std::dynamic_pointer_cast<IAxiaRemote>(Object());
  if (!remote) return;
  for (int r = 0; r < kEventRows; ++r) {
    fConfigData.Events.Set(RowPort(r), RowPin(r), aplHigh, fEvents->Command(r, kHighColumn));
    fConfigData.Events.Set(RowPort(r), RowPin(r), aplLow, fEvents->Command(r, kLowColumn));
  }
  // The record goes back whole, so entries the dialog never showed return with the values loaded
  // earlier.
  remote->SetConfigData(fConfigData);
}

TBaseLivewireActionConfigForm::TBaseLivewireActionConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                             IInterfacePtr iObject, void* iData)
    : TBaseRemoteActionConfigForm(iOwner, iInstance, std::move(iObject), iData, [](const IRemotePtr& iRemote) {
        return std::dynamic_pointer_cast<IAxiaRemote>(iRemote) != nullptr;
      }) {}

TLivewireSetGPIActionConfigForm::TLivewireSetGPIActionConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                 IInterfacePtr iObject, void* iData)
    : TBaseLivewireActionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* settings = new QGroupBox(AxiaText("Settings"), ParametersPage());
  auto* form = new QFormLayout(settings);
  // The spin box keeps its value while the typed text is no number.
  fPort = new QSpinBox(settings);
  // The GPI port may go up to 128; the limit of 24 in AXIA_MAX_PORT applies to the GPO reports and
  // their commands.
  fPort->setRange(1, 128);
  fPort->setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
  form->addRow(AxiaText("Port:"), fPort);
  auto* pins = new QWidget(settings);
  auto* pinsLayout = new QHBoxLayout(pins);
  pinsLayout->setContentsMargins(0, 0, 0, 0);
  for (auto& box : fPins) {
    box = new QComboBox(pins);
    // The x comes first, so index 0 means no change; DoLoad falls back to that index for unknown
    // letters.
    box->addItems({"x", "H", "L"});
    pinsLayout->addWidget(box);
  }
  pinsLayout->addStretch(1);
  form->addRow(AxiaText("New State:"), pins);
  ParametersPage()->layout()->addWidget(settings);
  // The cast relies on the parameters page having a vertical box layout. The stretch keeps the
  // group at the top.
  static_cast<QVBoxLayout*>(ParametersPage()->layout())->addStretch(1);
}

void TLivewireSetGPIActionConfigForm::DoLoad() {
  inherited::DoLoad();
  auto action = std::dynamic_pointer_cast<ILivewireSetGPIAction>(Object());
  if (!action) return;
  // A stored port outside the range is shown as the nearest limit, so 0 appears as 1 and is saved
  // as 1.
  fPort->setValue(std::clamp(action->GetPort(), 1, 128));
  std::string state = action->GetState();
  // Pads a short state, "HL" to "HLxxx", so that the loop can index all five pins; a longer one
  // keeps its length and its extra letters are not shown.
  state.resize(std::max<size_t>(state.size(), AXIA_MAX_PIN), 'x');
  for (size_t i = 0; i < fPins.size(); ++i) {
    const int index = fPins[i]->findText(QString(QChar(state[i])));
    // A letter the boxes do not offer leaves the pin unchanged.
    fPins[i]->setCurrentIndex(std::max(index, 0));
  }
}

void TLivewireSetGPIActionConfigForm::DoSave() {
  inherited::DoSave();
  auto action = std::dynamic_pointer_cast<ILivewireSetGPIAction>(Object());
  if (!action) return;
  // Takes in text typed but not yet committed, so that value() returns the number the user sees.
  fPort->interpretText();
  action->SetPort(fPort->value());
  std::string state;
  // The boxes are read in pin order, giving exactly five letters.
  for (const QComboBox* box : fPins) state += box->currentText().toStdString();
  action->SetState(state);
}

void TAxiaGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TAxiaRemoteConfigForm>, 0);
  // Actions with only the common Livewire interface get the plain form with the remote's choice;
  // the GPI action has its own form below.
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseLivewireActionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TLivewireSetGPIActionConfigForm>, 0);
}

}  // namespace skarvel
