/*
 * Builds the settings dialogs for SAS remotes and SAS actions and moves values between their
 * widgets and the edited objects. The remote dialog edits a private copy of the settings record:
 * loading copies it from the remote, handlers write player settings and GPI commands into it at
 * once, and saving collects the other fields and hands the whole record back. The serial and IP
 * dialogs put their connection fields on the Communication page and run the inherited load or save
 * before their own. The action dialogs share one form layout, to which subclasses append rows
 * below those of their base.
 */
#include "modules/SAS/GUI/SASConfigForms.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstdio>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/text/Tools.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Framework/SelectionLists.h"

namespace skarvel {

namespace {

QString SASText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// Appends a tab whose page carries an empty QVBoxLayout. Callers reach it through page->layout(),
// and some cast it back to QVBoxLayout to add a stretch or a nested layout, so the layout type
// here must match those casts.
QWidget* SASPage(QTabWidget* iPages, const std::string& iCaption) {
  auto* page = new QWidget(iPages);
  new QVBoxLayout(page);
  iPages->addTab(page, SASText(iCaption));
  return page;
}

// Formats raw bytes as two hex digits each, separated by spaces: the bytes 0x02 0xFF become "02
// FF". An empty string stays empty.
std::string SASHex(const std::string& iBytes) {
  std::string text;
  for (char c : iBytes) {
    char hex[4];
    // char may be signed; without the cast 0xFF would widen to a negative int and print as
    // FFFFFFFF, cut off by the small buffer. With it, two digits and the terminator fit in four
    // bytes.
    std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c));
    text += (text.empty() ? "" : " ") + std::string(hex);
  }
  return text;
}

}  // namespace

// ---------------------------------------------------------------- the remote dialog

TBaseSASRemoteConfigForm::TBaseSASRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData)
    : TBaseRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(SASText("SAS Configuration"));
  // Left empty here. A subclass fills it from its own constructor, which runs after this one.
  fCommunication = SASPage(Pages(), "Communication");
  ShowPlayersPage();
  // One set of widgets serves all players; DoPlayerTabChange refills it when another player is
  // shown.
  auto* playerLayout = new QVBoxLayout(PlayerPanel());
  auto* assignment = new QGroupBox(SASText("Assignment"), PlayerPanel());
  auto* assignmentForm = new QFormLayout(assignment);
  fSourceName = new QLineEdit(assignment);
  // The limit holds for text set by code as well as for typing.
  fSourceName->setMaxLength(8);
  fSourceName->setToolTip(SASText("Leave empty to disable."));
  fSourceName->setPlaceholderText(SASText("Leave empty to disable."));
  assignmentForm->addRow(SASText("Source name:"), fSourceName);
  auto* options = new QGroupBox(SASText("Options"), PlayerPanel());
  auto* optionsLayout = new QVBoxLayout(options);
  fPlayerOptions = new TCheckList(options);
  // The ordinals listed here are the numbers that SetChecked and Checked exchange later, so the
  // list needs no mapping of its own.
  fPlayerOptions->SetMembers(EnumTypeInfo<TSASPlayerOption>(), TEnumSet<TSASPlayerOptions>::AllValues().Ordinals());
  optionsLayout->addWidget(fPlayerOptions);
  playerLayout->addWidget(assignment);
  playerLayout->addWidget(options, 1);
  // textEdited fires on typing but not on setText, so this box needs no loading guard. Without a
  // valid player selection the edit goes nowhere.
  connect(fSourceName, &QLineEdit::textEdited, this, [this](const QString& iText) {
    if (TSASPlayerConfig* player = SelectedPlayerConfig()) player->SourceName = iText.toStdString();
  });
  connect(fPlayerOptions, &TCheckList::Toggled, this, [this] {
    // The flag is set while DoPlayerTabChange fills the list, so a Toggled raised by the fill
    // cannot write a partly loaded set back into the player.
    if (TSASPlayerConfig* player = SelectedPlayerConfig(); player && !fLoadingPlayer)
      player->Options = TSASPlayerOptions::FromOrdinals(fPlayerOptions->Checked({}));
  });

  QWidget* cartwall = SASPage(Pages(), "Cartwall");
  auto* cartwallAssignment = new QGroupBox(SASText("Assignment"), cartwall);
  auto* cartwallForm = new QFormLayout(cartwallAssignment);
  fCartwallSource = new QLineEdit(cartwallAssignment);
  fCartwallSource->setMaxLength(8);
  fCartwallSource->setPlaceholderText(SASText("Leave empty to disable."));
  cartwallForm->addRow(SASText("Source name:"), fCartwallSource);
  auto* cartwallOptions = new QGroupBox(SASText("Options"), cartwall);
  auto* cartwallOptionsLayout = new QVBoxLayout(cartwallOptions);
  // Has no change handler: the cartwall options are read from the list when DoSave runs.
  fCartwallOptions = new TCheckList(cartwallOptions);
  fCartwallOptions->SetMembers(EnumTypeInfo<TSASCartwallOption>(), TEnumSet<TSASCartwallOptions>::AllValues().Ordinals());
  cartwallOptionsLayout->addWidget(fCartwallOptions);
  cartwall->layout()->addWidget(cartwallAssignment);
  cartwall->layout()->addWidget(cartwallOptions);

  QWidget* voiceTracking = SASPage(Pages(), "Voice Tracking");
  auto* vtForm = new QFormLayout();
  const char* const vtCaptions[] = {"Source for Player A:", "Source for Player B:", "Source for Microphone:"};
  // The captions are picked by distance from csVTPlayerA, so the three voice tracking values must
  // stay consecutive and in the caption order.
  for (int s = csVTPlayerA; s <= csVTMic; ++s) {
    fVTSources[static_cast<size_t>(s)] = new QLineEdit(voiceTracking);
    vtForm->addRow(SASText(vtCaptions[s - csVTPlayerA]), fVTSources[static_cast<size_t>(s)]);
  }
  // The cartwall edit lives on another page but also takes its slot in this array, so the loops in
  // DoLoad and DoSave handle all configurable sources alike. A slot left null would crash those
  // loops.
  fVTSources[csCartwall] = fCartwallSource;
  static_cast<QVBoxLayout*>(voiceTracking->layout())->addLayout(vtForm);
  static_cast<QVBoxLayout*>(voiceTracking->layout())->addStretch(1);

  QWidget* other = SASPage(Pages(), "Other Sources");
  auto* otherText = new QLabel(SASText("Enter the names of other mixer sources (not bound to a player) that you want to use in "
                                       "actions or scripting. Enter one mixer source name per line."),
                               other);
  otherText->setWordWrap(true);
  fOtherSources = new QPlainTextEdit(other);
  other->layout()->addWidget(otherText);
  other->layout()->addWidget(fOtherSources);

  QWidget* gpi = SASPage(Pages(), "GPI");
  fGPI = new QTableWidget(SAS_MAX_GPI, 3, gpi);
  fGPI->setHorizontalHeaderLabels({SASText("GPI#"), SASText("On"), SASText("Off")});
  fGPI->verticalHeader()->hide();
  fGPI->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  fGPI->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
  // The view does not take ownership of a delegate; the grid as parent is what deletes it. Column
  // 0 keeps the default delegate.
  fGPI->setItemDelegateForColumn(1, new TCommandCellDelegate(CommandList(), fGPI));
  fGPI->setItemDelegateForColumn(2, new TCommandCellDelegate(CommandList(), fGPI));
  gpi->layout()->addWidget(fGPI);
  // Writes a command edit straight into the record. Rows count from 0 and GPIs from 1, so row 0
  // belongs to GPI 1; the On column goes to index 1 and the Off column to index 0. An edit in row
  // 4, column 2 therefore sets GPICommands[5][0].
  connect(fGPI, &QTableWidget::cellChanged, this, [this](int iRow, int iColumn) {
    if (iColumn < 1) return;
    fConfigData.GPICommands[static_cast<size_t>(iRow + 1)][iColumn == 1 ? 1 : 0] = fGPI->item(iRow, iColumn)->text().toStdString();
  });

  QWidget* monitor = SASPage(Pages(), "Monitor");
  fMonitor = new TMonitorText(monitor);
  monitor->layout()->addWidget(fMonitor);
}

// Points into fConfigData, so a write through the result changes the record that DoSave hands
// over. Null means that no player in range is selected, and callers must test for it.
TSASPlayerConfig* TBaseSASRemoteConfigForm::SelectedPlayerConfig() {
  // Valid indexes are 0..32 for the playlist and 0..8 for the player. The test must come before
  // the casts, since -1 as size_t would become a huge index.
  if (SelectedPlaylist() < 0 || SelectedPlaylist() >= 33 || SelectedPlayer() < 0 || SelectedPlayer() >= 9) return nullptr;
  return &fConfigData.PlayerConfig[static_cast<size_t>(SelectedPlaylist())][static_cast<size_t>(SelectedPlayer())];
}

// Shows the selected player's part of the record. Nothing has to be saved for the player left
// behind, because its edits were stored as they were made.
void TBaseSASRemoteConfigForm::DoPlayerTabChange() {
  const TSASPlayerConfig* player = SelectedPlayerConfig();
  if (!player) return;
  fLoadingPlayer = true;
  fSourceName->setText(QString::fromStdString(player->SourceName));
  fPlayerOptions->SetChecked(player->Options.Ordinals());
  fLoadingPlayer = false;
}

void TBaseSASRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  // Set again after the inherited load, so this caption stands whatever title that load leaves.
  setWindowTitle(SASText("SAS Configuration"));
  ISASRemotePtr remote = Remote();
  if (!remote) return;
  // The widgets below are filled from this copy, and later edits touch the copy alone until
  // DoSave.
  fConfigData = remote->GetConfigData();
  fCartwallOptions->SetChecked(fConfigData.CartwallOptions.Ordinals());
  for (int s = csCartwall; s <= csVTMic; ++s)
    fVTSources[static_cast<size_t>(s)]->setText(QString::fromStdString(fConfigData.Sources[static_cast<size_t>(s)]));
  QStringList others;
  for (const std::string& name : fConfigData.OtherSources) others << QString::fromStdString(name);
  fOtherSources->setPlainText(others.join('\n'));
  // setItem emits cellChanged, which would send each cell back through the edit handler while the
  // grid is still being filled. The former blocking state is restored afterwards instead of simply
  // being cleared.
  const bool blocked = fGPI->blockSignals(true);
  for (int g = 1; g <= SAS_MAX_GPI; ++g) {
    auto* number = new QTableWidgetItem(QString::number(g));
    // The number column is a label; taking the editable flag away keeps the user from typing in
    // it.
    number->setFlags(number->flags() & ~Qt::ItemIsEditable);
    fGPI->setItem(g - 1, 0, number);
    // Same mapping as in the edit handler: index 1 is On, index 0 is Off.
    fGPI->setItem(g - 1, 1, new QTableWidgetItem(QString::fromStdString(fConfigData.GPICommands[static_cast<size_t>(g)][1])));
    fGPI->setItem(g - 1, 2, new QTableWidgetItem(QString::fromStdString(fConfigData.GPICommands[static_cast<size_t>(g)][0])));
  }
  fGPI->blockSignals(blocked);
  // Starts the flow of messages that DoProcessMessage turns into monitor lines. Without a remote
  // the method has already returned, so nothing is observed.
  if (MessageQueue()) MessageQueue()->BeginObserve(std::dynamic_pointer_cast<IObservable>(remote));
}

void TBaseSASRemoteConfigForm::DoSave() {
  inherited::DoSave();
  // An edit still open in the grid is taken as typed.
  fGPI->setCurrentIndex(QModelIndex());
  // Player settings and GPI commands are in the record by now; the fields from here on have no
  // edit handler and are copied from their widgets.
  fConfigData.CartwallOptions = TSASCartwallOptions::FromOrdinals(fCartwallOptions->Checked({}));
  for (int s = csCartwall; s <= csVTMic; ++s)
    fConfigData.Sources[static_cast<size_t>(s)] = fVTSources[static_cast<size_t>(s)]->text().toStdString();
  // Cleared first, since the loop appends and a second save would otherwise double the names.
  fConfigData.OtherSources.clear();
  // Blank lines are dropped and names trimmed, so the lines " AUX1 ", "", "   " and "AUX2" give
  // two entries, AUX1 and AUX2. Order and duplicates are kept.
  for (const QString& line : fOtherSources->toPlainText().split('\n', Qt::SkipEmptyParts))
    if (!line.trimmed().isEmpty()) fConfigData.OtherSources.push_back(line.trimmed().toStdString());
  // Comes last, so that the remote receives one complete record, not one call per field.
  if (ISASRemotePtr remote = Remote()) remote->SetConfigData(fConfigData);
}

// Turns received and sent messages into monitor lines. Item 0 carries the command number and item
// 1 the raw bytes.
void TBaseSASRemoteConfigForm::DoProcessMessage(const TMessageRec& iMessage) {
  inherited::DoProcessMessage(iMessage);
  // Both items are read below, so a message with fewer is ignored, whatever its type.
  if (iMessage.DataCount() < 2) return;
  char code[8];
  if (iMessage.MessageType == MSG_SAS_COMMAND) {
    // The mask caps the number at four hex digits, which with the terminator fit into code.
    // Received commands are padded to two digits, sent ones to four: 5 shows as "05" here and as
    // "0005" in the send branch.
    std::snprintf(code, sizeof code, "%02X", iMessage.DataAt(0).AsInteger() & 0xFFFF);
    fMonitor->AddLine("Receive: " + std::string(code) + " " + SASHex(iMessage.DataAt(1).AsString()));
  } else if (iMessage.MessageType == MSG_SAS_SEND) {
    std::snprintf(code, sizeof code, "%04X", iMessage.DataAt(0).AsInteger() & 0xFFFF);
    fMonitor->AddLine("Send: " + std::string(code) + " " + SASHex(iMessage.DataAt(1).AsString()));
  }
}

TSerialSASRemoteConfigForm::TSerialSASRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData)
    : TBaseSASRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* group = new QGroupBox(SASText("Serial Port Setup"), CommunicationPage());
  auto* form = new QFormLayout(group);
  fPort = new QComboBox(group);
  FillSerialPortList(iInstance, *fPort);
  form->addRow(SASText("Serial port:"), fPort);
  CommunicationPage()->layout()->addWidget(group);
  static_cast<QVBoxLayout*>(CommunicationPage()->layout())->addStretch(1);
}

void TSerialSASRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  // A port the serial service does not list shows as the first listed one.
  auto remote = std::dynamic_pointer_cast<ISerialSASRemote>(Object());
  // Covers a missing remote as well as an unlisted port. On an empty list, index 0 selects
  // nothing.
  if (!remote || !SelectStoredChoice(*fPort, remote->GetPort())) fPort->setCurrentIndex(0);
}

void TSerialSASRemoteConfigForm::DoSave() {
  // Hands the shared settings record to the remote; the port is not part of it and follows as a
  // call of its own.
  inherited::DoSave();
  if (auto remote = std::dynamic_pointer_cast<ISerialSASRemote>(Object())) remote->SetPort(StoredChoice(*fPort));
}

TIPSASRemoteConfigForm::TIPSASRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData)
    : TBaseSASRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* group = new QGroupBox(SASText("TCP/IP Parameters"), CommunicationPage());
  auto* form = new QFormLayout(group);
  fHost = new QLineEdit(group);
  // A free text box, so it may hold blanks or letters; DoCanSave and DoSave settle what such text
  // means.
  fPort = new QLineEdit(group);
  form->addRow(SASText("Host name or IP:"), fHost);
  form->addRow(SASText("Port:"), fPort);
  CommunicationPage()->layout()->addWidget(group);
  static_cast<QVBoxLayout*>(CommunicationPage()->layout())->addStretch(1);
}

void TIPSASRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  if (auto remote = std::dynamic_pointer_cast<IIPSASRemote>(Object())) {
    fHost->setText(QString::fromStdString(remote->GetHost()));
    fPort->setText(QString::number(remote->GetPort()));
  }
}

// Blocks saving by filling oMessage and names the field at fault in oControl.
void TIPSASRemoteConfigForm::DoCanSave(std::string& oMessage, QWidget*& oControl) {
  inherited::DoCanSave(oMessage, oControl);
  int32_t port = 0;
  // A message set by the base check is kept. Only text that parses as a number can fail here:
  // 70000 and -1 are refused, 0 and 65535 pass, and "abc" passes too because DoSave replaces it
  // with the default port.
  if (oMessage.empty() && TryStrToInt32(Trim(fPort->text().toStdString()), port) && (port < 0 || port > 65535)) {
    oMessage = Translate("The port must lie between 0 and 65535.");
    oControl = fPort;
  }
}

void TIPSASRemoteConfigForm::DoSave() {
  inherited::DoSave();
  auto remote = std::dynamic_pointer_cast<IIPSASRemote>(Object());
  if (!remote) return;
  remote->SetHost(fHost->text().toStdString());
  int32_t port = 0;
  // Text that is no number stores the default port; a number outside 0..65535 is refused.
  remote->SetPort(TryStrToInt32(Trim(fPort->text().toStdString()), port) ? port : TIPSASRemote::DefaultPort);
}

// ---------------------------------------------------------------- actions

TBaseSASActionConfigForm::TBaseSASActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData)
    : TBaseRemoteActionConfigForm(iOwner, iInstance, std::move(iObject), iData,
                                  [](const IRemotePtr& iRemote) { return std::dynamic_pointer_cast<ISASRemote>(iRemote) != nullptr; }) {
  fSettings = new QGroupBox(SASText("Settings"), ParametersPage());
  // Subclasses append their rows through a cast to QFormLayout, so this type must not change
  // alone.
  new QFormLayout(fSettings);
  ParametersPage()->layout()->addWidget(fSettings);
  // Keeps the group at the top of the page. Rows added later go inside the group and thus stay
  // above the stretch.
  static_cast<QVBoxLayout*>(ParametersPage()->layout())->addStretch(1);
}

TBaseSASSourceActionConfigForm::TBaseSASSourceActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                               void* iData)
    : TBaseSASActionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  fSource = new QComboBox(Settings());
  // Editable, so a source that the remote does not list can still be typed.
  fSource->setEditable(true);
  static_cast<QFormLayout*>(Settings()->layout())->addRow(SASText("Source name:"), fSource);
  // An action needs a source name, so OK is off while the text is empty or just spaces.
  connect(fSource, &QComboBox::currentTextChanged, this,
          [this](const QString& iText) { OkButton()->setEnabled(!iText.trimmed().isEmpty()); });
}

void TBaseSASSourceActionConfigForm::DoLoad() {
  inherited::DoLoad();
  // The sources of the remote selected when the dialog opened.
  fSource->clear();
  // Without a SAS remote the list stays empty, and the name can still be typed.
  if (auto remote = std::dynamic_pointer_cast<ISASRemote>(SelectedRemote()))
    for (const std::string& name : remote->GetAllSources()->ToStringArray()) fSource->addItem(QString::fromStdString(name));
  auto action = std::dynamic_pointer_cast<ISASSourceAction>(Object());
  // Must follow the fill: the first item added to an empty combo box becomes current and would
  // replace the stored name.
  fSource->setEditText(action ? QString::fromStdString(action->GetSourceName()) : QString());
  // currentTextChanged stays silent when the text ends up unchanged, for instance empty before and
  // after, so the button is set here explicitly.
  OkButton()->setEnabled(!fSource->currentText().trimmed().isEmpty());
}

void TBaseSASSourceActionConfigForm::DoSave() {
  inherited::DoSave();
  if (auto action = std::dynamic_pointer_cast<ISASSourceAction>(Object())) action->SetSourceName(fSource->currentText().toStdString());
}

TBaseSASSourceLevelActionConfigForm::TBaseSASSourceLevelActionConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                         IInterfacePtr iObject, void* iData)
    : TBaseSASSourceActionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  fLevel = new QSpinBox(Settings());
  // One step narrower than the action, whose range check also accepts -128.
  fLevel->setRange(-127, 127);
  fLevel->setSuffix(" dB");
  static_cast<QFormLayout*>(Settings()->layout())->addRow(SASText("Level:"), fLevel);
  // The name must match the "Level" field declared by TBaseSASSourceLevelAction. This class has no
  // load or save of its own, so the value travels by this link.
  Link(fLevel, "Level");
}

TSASSetFaderLevelActionConfigForm::TSASSetFaderLevelActionConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                     IInterfacePtr iObject, void* iData)
    : TBaseSASSourceLevelActionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  fFadeTime = new QSpinBox(Settings());
  // At 40 ms per unit the top value gives 819 units, far below the action's limit of 65535.
  fFadeTime->setRange(0, 32767);
  fFadeTime->setSuffix(" ms");
  static_cast<QFormLayout*>(Settings()->layout())->addRow(SASText("Fade time:"), fFadeTime);
  Link(fFadeTime, "FadeTime");
}

TBaseSASSetGPIActionConfigForm::TBaseSASSetGPIActionConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                               void* iData)
    : TBaseSASActionConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  fNumber = new QSpinBox(Settings());
  fNumber->setRange(1, SAS_MAX_GPI);
  static_cast<QFormLayout*>(Settings()->layout())->addRow(SASText("GPI:"), fNumber);
}

void TBaseSASSetGPIActionConfigForm::DoLoad() {
  inherited::DoLoad();
  // Clamping brings a stored number outside the offered range to the nearest end, so 0 shows as 1.
  // Saving writes the number shown.
  if (auto action = std::dynamic_pointer_cast<ISASSetGPIAction>(Object())) fNumber->setValue(std::clamp(action->GetNumber(), 1, SAS_MAX_GPI));
}

void TBaseSASSetGPIActionConfigForm::DoSave() {
  inherited::DoSave();
  if (auto action = std::dynamic_pointer_cast<ISASSetGPIAction>(Object())) action->SetNumber(fNumber->value());
}

// Makes the dialogs available to the program; a new form class needs its own entry here.
// TBaseSASActionConfigForm has none, as it names no supported object and serves just as a base.
void TSASGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseSASRemoteConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TSerialSASRemoteConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TIPSASRemoteConfigForm>, 0);
  // One action can match several of these forms: a fader level action is also a source action and
  // a source level action.
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseSASSourceActionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseSASSourceLevelActionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TSASSetFaderLevelActionConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseSASSetGPIActionConfigForm>, 0);
}

}  // namespace skarvel
