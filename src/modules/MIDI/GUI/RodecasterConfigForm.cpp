#include "modules/MIDI/GUI/RodecasterConfigForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>


#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/lists/StringsInterface.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

QString RodeText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

QWidget* RodePage(QTabWidget* iPages, const std::string& iCaption) {
  auto* page = new QWidget(iPages);
  new QVBoxLayout(page);
  iPages->addTab(page, RodeText(iCaption));
  return page;
}

// A group with a caption and a drop-down after it.
QComboBox* RodeFaderChoice(QWidget* iPage, const std::string& iCaption) {
  auto* group = new QGroupBox(RodeText("Assignment"), iPage);
  auto* form = new QFormLayout(group);
  auto* box = new QComboBox(group);
  box->setMinimumWidth(140);
  form->addRow(RodeText(iCaption), box);
  iPage->layout()->addWidget(group);
  return box;
}

void RodeFillFaders(QComboBox* ioBox, int iFaders) {
  const bool blocked = ioBox->blockSignals(true);
  ioBox->clear();
  ioBox->addItem(RodeText("none"));
  for (int n = 1; n <= iFaders; ++n) ioBox->addItem(QString::fromStdString(TranslateFmt("Fader %d", {std::to_string(n)})));
  ioBox->blockSignals(blocked);
}

}  // namespace

// ---------------------------------------------------------------- one MIDI input

TBaseMidiInputRemoteConfigForm::TBaseMidiInputRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                               void* iData)
    : TBaseRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QWidget* page = RodePage(Pages(), "MIDI");
  auto* group = new QGroupBox(RodeText("Input Device"), page);
  fInputDevice = new QComboBox(group);
  fInputDevice->setMinimumWidth(240);
  (new QVBoxLayout(group))->addWidget(fInputDevice);
  page->layout()->addWidget(group);
  static_cast<QVBoxLayout*>(page->layout())->addStretch(1);
  auto modules = iInstance.GetModules();
  auto module = modules ? std::dynamic_pointer_cast<IMidiModule>(modules->Find(IMidiModule::IID, true)) : nullptr;
  if (!module) throw Exception("Module not found");
  if (IStringsPtr devices = module->GetInputDevices())
    for (int i = 0; i < devices->GetCount(); ++i) fInputDevice->addItem(QString::fromStdString(devices->GetItem(i)));
}

void TBaseMidiInputRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  const int device = static_cast<int>(std::dynamic_pointer_cast<ISerializable>(Object())->GetField("InputDevice").AsInteger());
  // A device that is not attached now selects nothing and stays stored.
  fInputDevice->setCurrentIndex(device >= 0 && device < fInputDevice->count() ? device : -1);
}

void TBaseMidiInputRemoteConfigForm::DoSave() {
  inherited::DoSave();
  if (fInputDevice->currentIndex() >= 0)
    std::dynamic_pointer_cast<ISerializable>(Object())->SetField("InputDevice", int64_t(fInputDevice->currentIndex()));
}

// ---------------------------------------------------------------- the consoles

TBaseRodecasterRemoteConfigForm::TBaseRodecasterRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                                 void* iData)
    : TBaseMidiInputRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData),
      fRemote(std::dynamic_pointer_cast<IRodecasterRemote>(Object())) {
  ShowPlayersPage();
  auto* playerLayout = new QVBoxLayout(PlayerPanel());
  playerLayout->setContentsMargins(0, 0, 0, 0);
  fPlayerFader = RodeFaderChoice(PlayerPanel(), "Fader used for this player:");
  auto* options = new QGroupBox(RodeText("Options"), PlayerPanel());
  fPlayerOptions = new QListWidget(options);
  auto* usePause = new QListWidgetItem(RodeText("Use PAUSE/STOP"), fPlayerOptions);
  usePause->setFlags(usePause->flags() | Qt::ItemIsUserCheckable);
  usePause->setCheckState(Qt::Checked);
  fPlayerOptions->setMaximumHeight(fPlayerOptions->sizeHintForRow(0) + 2 * fPlayerOptions->frameWidth() + 4);
  (new QVBoxLayout(options))->addWidget(fPlayerOptions);
  playerLayout->addWidget(options);
  playerLayout->addStretch(1);

  QWidget* cartwall = RodePage(Pages(), "Cartwall");
  fCartwallFader = RodeFaderChoice(cartwall, "Fader used for the cartwall:");
  auto* pads = new QGroupBox(RodeText("SMART Pads"), cartwall);
  auto* padText = new QLabel(
      RodeText("Set the SMART pads up in the console's configuration software as MIDI triggers of the kind \"Custom\":") +
          "<ul><li>" + RodeText("Mode: Latching") + "</li><li>" + RodeText("Type: CC") + "</li><li>" +
          RodeText("Control: (player number minus 1)") + "</li><li>" + RodeText("Channel: 16") + "</li><li>" +
          RodeText("On/Off values: 127 / 0") + "</li></ul>",
      pads);
  padText->setTextFormat(Qt::RichText);
  padText->setWordWrap(true);
  (new QVBoxLayout(pads))->addWidget(padText);
  cartwall->layout()->addWidget(pads);
  static_cast<QVBoxLayout*>(cartwall->layout())->addStretch(1);

  QWidget* state = RodePage(Pages(), "Fader State");
  auto* explanation = new QLabel(
      RodeText("The device only reports that the MUTE or PFL button has been pressed on a channel, but not if the function is "
               "currently on and off. The remote control tries to reconstruct the state by recording all messages. If the "
               "recorded state should be out of sync, you can adjust it here to match the actual state of the faders."),
      state);
  explanation->setWordWrap(true);
  fFaderStates = new QTableWidget(0, 3, state);
  fFaderStates->horizontalHeader()->hide();
  fFaderStates->verticalHeader()->hide();
  fFaderStates->setShowGrid(false);
  fFaderStates->setEditTriggers(QAbstractItemView::NoEditTriggers);
  fFaderStates->setSelectionMode(QAbstractItemView::NoSelection);
  fFaderStates->setColumnWidth(0, 96);
  fFaderStates->setColumnWidth(1, 80);
  fFaderStates->horizontalHeader()->setStretchLastSection(true);
  fSaveAsDefault = new QPushButton(RodeText("Save as Default"), state);
  auto* note = new QLabel(
      RodeText("Click \"Save as Default\" to store the current state as the default state when then software starts."), state);
  note->setWordWrap(true);
  state->layout()->addWidget(explanation);
  state->layout()->addWidget(fFaderStates);
  state->layout()->addWidget(fSaveAsDefault);
  state->layout()->addWidget(note);
  resize(520, 520);

  connect(fPlayerFader, &QComboBox::currentIndexChanged, this, [this](int iIndex) {
    if (auto* entry = SelectedEntry(); entry && iIndex >= 0) entry->Fader = iIndex;
  });
  connect(fPlayerOptions, &QListWidget::itemChanged, this, [this](QListWidgetItem* iItem) {
    if (auto* entry = SelectedEntry()) entry->UsePause = iItem->checkState() == Qt::Checked;
  });
  connect(fSaveAsDefault, &QPushButton::clicked, this, [this] { fConfigData.DefaultFaderState = fFaderState; });
}

TBaseRodecasterRemoteConfigForm::~TBaseRodecasterRemoteConfigForm() {
  if (fObserving && MessageQueue()) MessageQueue()->EndObserve(std::dynamic_pointer_cast<IObservable>(fRemote));
}

TRodecasterProRemotePlayerConfig* TBaseRodecasterRemoteConfigForm::SelectedEntry() {
  const int playlist = SelectedPlaylist(), player = SelectedPlayer();
  if (playlist < 0 || player < 0 || playlist >= static_cast<int>(fConfigData.PlayerConfig.size()) ||
      player >= static_cast<int>(fConfigData.PlayerConfig[0].size()))
    return nullptr;
  return &fConfigData.PlayerConfig[static_cast<size_t>(playlist)][static_cast<size_t>(player)];
}

QCheckBox* TBaseRodecasterRemoteConfigForm::FaderStateBox(int iFader, bool iMute) const {
  return qobject_cast<QCheckBox*>(fFaderStates->cellWidget(iFader - 1, iMute ? 2 : 1));
}

void TBaseRodecasterRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  if (!fRemote) return;
  const int faders = std::clamp(fRemote->GetFaderCount(), 0, 8);
  RodeFillFaders(fPlayerFader, faders);
  RodeFillFaders(fCartwallFader, faders);
  fConfigData = fRemote->GetConfigData();
  fFaderState = fRemote->GetFaderState();
  fFaderStates->setRowCount(faders);
  for (int n = 1; n <= faders; ++n) {
    auto* label = new QTableWidgetItem(QString::fromStdString(TranslateFmt("Fader %d", {std::to_string(n)})));
    fFaderStates->setItem(n - 1, 0, label);
    for (bool mute : {false, true}) {
      auto* box = new QCheckBox(RodeText(mute ? "Mute" : "PFL"), fFaderStates);
      fFaderStates->setCellWidget(n - 1, mute ? 2 : 1, box);
      connect(box, &QCheckBox::clicked, this, [this, n, mute](bool iState) { FaderStateClicked(n, mute, iState); });
    }
  }
  ShowFaderState();
  fCartwallFader->setCurrentIndex(std::clamp(fConfigData.CartwallFader, 0, faders));
  if (!fObserving && MessageQueue()) {
    MessageQueue()->BeginObserve(std::dynamic_pointer_cast<IObservable>(fRemote));
    fObserving = true;
  }
}

void TBaseRodecasterRemoteConfigForm::DoPlayerTabChange() {
  const TRodecasterProRemotePlayerConfig* entry = SelectedEntry();
  if (!entry) return;
  const bool faderBlocked = fPlayerFader->blockSignals(true);
  fPlayerFader->setCurrentIndex(entry->Fader >= 0 && entry->Fader < fPlayerFader->count() ? entry->Fader : 0);
  fPlayerFader->blockSignals(faderBlocked);
  const bool optionsBlocked = fPlayerOptions->blockSignals(true);
  fPlayerOptions->item(0)->setCheckState(entry->UsePause ? Qt::Checked : Qt::Unchecked);
  fPlayerOptions->blockSignals(optionsBlocked);
}

void TBaseRodecasterRemoteConfigForm::ShowFaderState() {
  for (int n = 1; n <= fFaderStates->rowCount(); ++n) {
    FaderStateBox(n, false)->setChecked(fFaderState[static_cast<size_t>(n)].PFL);
    FaderStateBox(n, true)->setChecked(fFaderState[static_cast<size_t>(n)].Mute);
  }
}

void TBaseRodecasterRemoteConfigForm::FaderStateClicked(int iFader, bool iMute, bool iState) {
  // A correction of the remote's picture counts at once, not on save.
  if (iMute) fRemote->SetFaderStateMute(iFader, iState);
  else fRemote->SetFaderStatePFL(iFader, iState);
  fFaderState = fRemote->GetFaderState();
  ShowFaderState();
}

void TBaseRodecasterRemoteConfigForm::DoProcessMessage(const TMessageRec& iMessage) {
  inherited::DoProcessMessage(iMessage);
  if (iMessage.MessageType != MSG_RODECASTER_FADERSTATE_CHANGE || !fRemote) return;
  fFaderState = fRemote->GetFaderState();
  ShowFaderState();
}

void TBaseRodecasterRemoteConfigForm::DoSave() {
  inherited::DoSave();
  if (fRemote) {
    fConfigData.CartwallFader = std::max(fCartwallFader->currentIndex(), 0);
    fRemote->SetConfigData(fConfigData);
  }
}

}  // namespace skarvel
