/*
 * Edits a DHD remote through a working copy of its settings, fConfigData. DoLoad copies the
 * settings from the remote, the controls change the copy, and DoSave hands it back in one call.
 * Players, voice-tracking channels and global states share one set of edits per page: the selected
 * tab decides which entry is shown and written, and fLoading tells showing apart from typing. The
 * cartwall's fader fields are not bound to the copy and are collected in DoSave. The Toolbox memos
 * are the source for the logic and channel pickers, and ImportToolbox fills them from an export
 * file.
 */
#include "modules/DHD/GUI/DHDRemoteConfigForm.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/text/Tools.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Framework/SelectionLists.h"
#include "modules/DHD/DHDProtocol.h"
#include "modules/DHD/GUI/DHDFormParts.h"
#include "modules/DHD/GUI/DHDSelectLogicForm.h"

namespace skarvel {

namespace {

// One chooser shared by all instances of the dialog, created at first use. While it is empty,
// ImportToolbox opens the ordinary file dialog.
TDHDRemoteConfigForm::TFileChooser& ToolboxFileChooser() {
  static TDHDRemoteConfigForm::TFileChooser chooser;
  return chooser;
}

// Empty lines are kept: an empty memo gives one empty string rather than an empty vector, and a
// text ending in a line break gives an empty last line. Whatever parses the result has to cope
// with that.
std::vector<std::string> MemoLines(const QPlainTextEdit* iMemo) {
  std::vector<std::string> lines;
  for (const QString& line : iMemo->toPlainText().split('\n')) lines.push_back(line.toStdString());
  return lines;
}

// Cells open their editor as soon as the row is selected.
void EditOnSelect(QTableWidget* iTable) {
  iTable->setEditTriggers(QAbstractItemView::AllEditTriggers);
}

}  // namespace

// Any answer other than Yes, including a box closed in another way, counts as no.
bool DHDAskYesNo(const std::string& iText) {
  TMessageBoxRequest request;
  request.Caption = GetApplicationTitle();
  request.Text = iText;
  request.Icon = mbiQuestion;
  request.Buttons = {mrYes, mrNo};
  request.DefaultButton = mrYes;
  return GetMessageDialogService()->ShowMessageBox(request) == mrYes;
}

void DHDShowMessage(const std::string& iText, bool iError) {
  TMessageBoxRequest request;
  request.Caption = iError ? Translate("Error") : GetApplicationTitle();
  request.Text = iText;
  request.Icon = iError ? mbiError : mbiInformation;
  request.Buttons = {mrOK};
  request.DefaultButton = mrOK;
  GetMessageDialogService()->ShowMessageBox(request);
}

// Takes effect for dialogs that are already open too, as the chooser is looked up at each import.
// The function gets the parent window and the filter and returns a path; an empty path cancels the
// import. Setting an empty function brings the file dialog back.
void TDHDRemoteConfigForm::SetFileChooser(TFileChooser iChooser) { ToolboxFileChooser() = std::move(iChooser); }

// The cast is unchecked, so iLayout must be a QFormLayout. The picker's result can be dropped
// here: a change it makes to the edit reaches the config like typed text, through BindNumber or,
// for the cartwall, in DoSave.
TNumberEdit* TDHDRemoteConfigForm::LogicField(QWidget* iParent, QLayout* iLayout, const std::string& iCaption) {
  return DHDAddLogicField(iParent, static_cast<QFormLayout*>(iLayout), iCaption, [this](QLineEdit& ioEdit) { SelectLogic(ioEdit); });
}

// iTarget is called at each change and not once at binding, because the entry behind the edit
// changes with the selected tab. With the second voice-tracking tab selected, a change of the
// fader edit goes to VTConfig[1].Fader. A null target, when nothing is selected, drops the change.
void TDHDRemoteConfigForm::BindNumber(TNumberEdit* iEdit, std::function<int32_t*()> iTarget) {
  connect(iEdit, &QLineEdit::textChanged, this, [this, iEdit, iTarget] {
    if (fLoading) return;
    if (int32_t* target = iTarget()) *target = iEdit->Value();
  });
}

// Builds the pages and connects the controls; the remote's values arrive later in DoLoad. Two
// kinds of controls are set up here: bound ones write to fConfigData as they change, while the
// cartwall fader group and the memos keep their content until DoSave reads it.
TDHDRemoteConfigForm::TDHDRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData)
    : TBaseRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(DHDFormText("Configure DHD Remote Control"));
  // The logic cells of the tables open the picker from their "..." button.
  auto* logicCells = new TInputAndButtonDelegate([this](QLineEdit& ioEdit) { SelectLogic(ioEdit); }, this);

  // ------------------------------------------------------------ General
  QWidget* general = DHDFormPage(Pages(), "General");
  auto* communication = new QGroupBox(DHDFormText("Communication"), general);
  auto* communicationLayout = new QGridLayout(communication);
  fSerialRadio = new QRadioButton(DHDFormText("Serial Port:"), communication);
  fSerialPort = new QComboBox(communication);
  FillSerialPortList(iInstance, *fSerialPort);
  fTCPRadio = new QRadioButton(DHDFormText("TCP/IP"), communication);
  fHost = new QLineEdit(communication);
  fPort = new QLineEdit(communication);
  // A TCP port is a 16-bit number, hence the upper bound.
  fPort->setValidator(new QIntValidator(0, 65535, fPort));
  communicationLayout->addWidget(fSerialRadio, 0, 0);
  communicationLayout->addWidget(fSerialPort, 0, 1, 1, 3);
  communicationLayout->addWidget(fTCPRadio, 1, 0);
  communicationLayout->addWidget(new QLabel(DHDFormText("Hostname or IP:"), communication), 1, 1);
  communicationLayout->addWidget(fHost, 1, 2, 1, 2);
  communicationLayout->addWidget(new QLabel(DHDFormText("Port:"), communication), 2, 1);
  communicationLayout->addWidget(fPort, 2, 2);
  communicationLayout->setColumnStretch(2, 1);
  auto* type = new QGroupBox(DHDFormText("Console/Core Type and Firmware Version"), general);
  fConsoleType = new QComboBox(type);
  // The items follow the order of the enum without gaps, so the item's index is the value's
  // distance from ctFirmware7. The loop bounds must be moved along when the enum grows at either
  // end.
  for (int t = ctFirmware7; t <= ctRM3200D; ++t)
    fConsoleType->addItem(QString::fromStdString(TEnum<TDHDConsoleType>::ToCaption(static_cast<TDHDConsoleType>(t))));
  (new QVBoxLayout(type))->addWidget(fConsoleType);
  auto* levels = new QGroupBox(DHDFormText("Fader Level Notifications"), general);
  fLevelNotification = new QComboBox(levels);
  for (int n = lnNone; n <= lnFader; ++n)
    fLevelNotification->addItem(QString::fromStdString(TEnum<TDHDLevelNotification>::ToCaption(static_cast<TDHDLevelNotification>(n))));
  (new QVBoxLayout(levels))->addWidget(fLevelNotification);
  general->layout()->addWidget(communication);
  general->layout()->addWidget(type);
  general->layout()->addWidget(levels);
  static_cast<QVBoxLayout*>(general->layout())->addStretch(1);
  Link(fHost, "Hostname");
  Link(fPort, "TCPPort");
  Link(fConsoleType, "ConsoleType");
  Link(fLevelNotification, "LevelNotification");
  // Both radio buttons are linked to the same property, each with the value it stands for.
  Link(fSerialRadio, "CommunicationMode", "", cmSerial);
  Link(fTCPRadio, "CommunicationMode", "", cmTCP);
  // Changing the mode toggles both buttons, one after the other, so the update runs twice. It
  // reads the state of both buttons afresh, so the second run leaves the right controls enabled.
  connect(fSerialRadio, &QRadioButton::toggled, this, [this] { UpdateConnectionControls(); });
  connect(fTCPRadio, &QRadioButton::toggled, this, [this] { UpdateConnectionControls(); });

  // ------------------------------------------------------------ Toolbox Import
  fToolboxPage = DHDFormPage(Pages(), "Toolbox Import");
  auto* importText = new QLabel(
      DHDFormText("For easier configuration, export Audio IDs, Logic IDs and Fader Channels from Toolbox to an \"Ext. DHD "
              "AudioID/LogicID Export\" (*.dpx) or XML Export (*.xp5) file and import that file here."),
      fToolboxPage);
  importText->setWordWrap(true);
  auto* importButton = new QPushButton(DHDFormText("Import Toolbox Data"), fToolboxPage);
  auto* memos = new QTabWidget(fToolboxPage);
  fLogicIDs = new QPlainTextEdit(memos);
  fAudioIDs = new QPlainTextEdit(memos);
  fFaderChannels = new QPlainTextEdit(memos);
  // An entry takes one line of text, so wrapping is off to keep long entries recognisable as one.
  for (QPlainTextEdit* memo : {fLogicIDs, fAudioIDs, fFaderChannels}) memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memos->addTab(fLogicIDs, DHDFormText("Logic IDs"));
  memos->addTab(fAudioIDs, DHDFormText("Audio IDs"));
  memos->addTab(fFaderChannels, DHDFormText("Fader Channels"));
  fToolboxPage->layout()->addWidget(importText);
  auto* importRow = new QHBoxLayout();
  importRow->addWidget(importButton);
  importRow->addStretch(1);
  static_cast<QVBoxLayout*>(fToolboxPage->layout())->addLayout(importRow);
  fToolboxPage->layout()->addWidget(memos);
  connect(importButton, &QPushButton::clicked, this, [this] { ImportToolbox(); });

  // ------------------------------------------------------------ Players
  ShowPlayersPage();
  auto* playerLayout = new QGridLayout(PlayerPanel());
  auto* assignment = new QGroupBox(DHDFormText("Assignment"), PlayerPanel());
  auto* assignmentForm = new QFormLayout(assignment);
  fPlayerStartLogic = LogicField(assignment, assignmentForm, "FaderStart logic:");
  fPlayerPFLLogic = LogicField(assignment, assignmentForm, "PFL logic:");
  fPlayerFaderChannel = new TNumberEdit(assignment);
  fPlayerFader = new TNumberEdit(assignment);
  assignmentForm->addRow(DHDFormText("Fader channel number:"), fPlayerFaderChannel);
  assignmentForm->addRow(DHDFormText("or fader number:"), fPlayerFader);
  auto* setup = new QGroupBox(DHDFormText("Automatic Setup"), PlayerPanel());
  fPlayerSetup = new QPushButton(DHDFormText("Select Fader Channel..."), setup);
  (new QVBoxLayout(setup))->addWidget(fPlayerSetup);
  auto* states = new QGroupBox(DHDFormText("State Indication Logics"), PlayerPanel());
  // One row per player state, with the state's number as the row. The cellChanged handler below
  // relies on this when it uses the row as the index into StateLogic.
  fPlayerStates = new QTableWidget(psActive + 1, 2, states);
  fPlayerStates->setHorizontalHeaderLabels({DHDFormText("State"), DHDFormText("Logic")});
  fPlayerStates->verticalHeader()->hide();
  fPlayerStates->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  EditOnSelect(fPlayerStates);
  (new QVBoxLayout(states))->addWidget(fPlayerStates);
  auto* options = new QGroupBox(DHDFormText("Options"), PlayerPanel());
  fPlayerOptions = new TCheckList(options);
  fPlayerOptions->SetMembers(EnumTypeInfo<TDHDPlayerOption>(), TEnumSet<TDHDPlayerOptions>::AllValues().Ordinals());
  (new QVBoxLayout(options))->addWidget(fPlayerOptions);
  playerLayout->addWidget(assignment, 0, 0);
  playerLayout->addWidget(setup, 1, 0);
  playerLayout->addWidget(states, 0, 1, 2, 1);
  playerLayout->addWidget(options, 2, 0, 1, 2);
  BindNumber(fPlayerStartLogic, [this] { return SelectedPlayerConfig() ? &SelectedPlayerConfig()->StartLogic : nullptr; });
  BindNumber(fPlayerPFLLogic, [this] { return SelectedPlayerConfig() ? &SelectedPlayerConfig()->PFLLogic : nullptr; });
  BindNumber(fPlayerFaderChannel, [this] { return SelectedPlayerConfig() ? &SelectedPlayerConfig()->FaderChannel : nullptr; });
  BindNumber(fPlayerFader, [this] { return SelectedPlayerConfig() ? &SelectedPlayerConfig()->Fader : nullptr; });
  connect(fPlayerOptions, &TCheckList::Toggled, this, [this] {
    if (TDHDPlayerConfig* player = SelectedPlayerConfig(); player && !fLoading)
      player->Options = TDHDPlayerOptions::FromOrdinals(fPlayerOptions->Checked(player->Options.Ordinals()));
  });
  connect(fPlayerStates, &QTableWidget::cellChanged, this, [this](int iRow, int iColumn) {
    // Column 0 holds the fixed captions. DoPlayerTabChange replaces the cells of both columns, and
    // the signals this raises stop at fLoading.
    if (fLoading || iColumn != 1) return;
    if (TDHDPlayerConfig* player = SelectedPlayerConfig())
      player->StateLogic[static_cast<size_t>(iRow)] = DHDNumberCellValue(fPlayerStates->item(iRow, 1));
  });
  connect(fPlayerSetup, &QPushButton::clicked, this, [this] { SetupPlayer(); });

  // ------------------------------------------------------------ Cartwall
  QWidget* cartwall = DHDFormPage(Pages(), "Cartwall");
  auto* cartTop = new QHBoxLayout();
  auto* cartFader = new QGroupBox(DHDFormText("Cartwall Fader"), cartwall);
  auto* cartForm = new QFormLayout(cartFader);
  fCartStartLogic = LogicField(cartFader, cartForm, "FaderStart logic:");
  fCartFader = new TNumberEdit(cartFader);
  fCartFaderChannel = new TNumberEdit(cartFader);
  cartForm->addRow(DHDFormText("Fader number:"), fCartFader);
  cartForm->addRow(DHDFormText("Fader channel number:"), fCartFaderChannel);
  fCartPFLLogic = LogicField(cartFader, cartForm, "PFL logic:");
  auto* cartSide = new QVBoxLayout();
  auto* cartSetup = new QGroupBox(DHDFormText("Automatic Setup"), cartwall);
  auto* cartSetupButton = new QPushButton(DHDFormText("Select Fader Channel..."), cartSetup);
  (new QVBoxLayout(cartSetup))->addWidget(cartSetupButton);
  auto* cartOptions = new QGroupBox(DHDFormText("Options"), cartwall);
  fCartOptions = new TCheckList(cartOptions);
  fCartOptions->SetMembers(EnumTypeInfo<TDHDCartwallOption>(), TEnumSet<TDHDCartwallOptions>::AllValues().Ordinals());
  (new QVBoxLayout(cartOptions))->addWidget(fCartOptions);
  cartSide->addWidget(cartSetup);
  cartSide->addWidget(cartOptions);
  cartTop->addWidget(cartFader, 1);
  cartTop->addLayout(cartSide, 1);
  static_cast<QVBoxLayout*>(cartwall->layout())->addLayout(cartTop);
  auto* cartPlayers = new QGroupBox(DHDFormText("Player Logic IDs"), cartwall);
  // The cart player table and the player state table share this one delegate, which is owned by
  // the form and so lives as long as both.
  fCartPlayers = DHDCreateCartPlayerTable(cartPlayers, logicCells);
  (new QVBoxLayout(cartPlayers))->addWidget(fCartPlayers);
  cartwall->layout()->addWidget(cartPlayers);
  connect(fCartPlayers, &QTableWidget::cellChanged, this, [this](int iRow, int iColumn) {
    if (!fLoading) DHDCartPlayerCellEdited(fCartPlayers, iRow, iColumn, fConfigData.CartPlayerConfig);
  });
  connect(cartSetupButton, &QPushButton::clicked, this, [this] { SetupCartwall(); });

  // ------------------------------------------------------------ Voice Tracking
  QWidget* vt = DHDFormPage(Pages(), "Voice Tracking");
  fVTTabs = new QTabBar(vt);
  // The tab's index is used directly as the index into VTConfig, so the tabs have to stay in enum
  // order.
  for (int c = vtcPlayerA; c <= vtcMic; ++c) fVTTabs->addTab(QString::fromStdString(TEnum<TDHDVTChannel>::ToCaption(static_cast<TDHDVTChannel>(c))));
  auto* vtPanel = new QWidget(vt);
  auto* vtForm = new QFormLayout(vtPanel);
  fVTStartLogic = LogicField(vtPanel, vtForm, "FaderStart logic:");
  fVTFader = new TNumberEdit(vtPanel);
  fVTFaderChannel = new TNumberEdit(vtPanel);
  vtForm->addRow(DHDFormText("Fixed fader number:"), fVTFader);
  vtForm->addRow(new QLabel(DHDFormText("or"), vtPanel));
  vtForm->addRow(DHDFormText("Fader channel number:"), fVTFaderChannel);
  vtForm->addRow(new QLabel(DHDFormText("(Firmware 06.xx.xx and up)"), vtPanel));
  auto* vtSetup = new QPushButton(DHDFormText("Select Fader Channel..."), vtPanel);
  vtForm->addRow(vtSetup);
  vt->layout()->addWidget(fVTTabs);
  vt->layout()->addWidget(vtPanel);
  static_cast<QVBoxLayout*>(vt->layout())->addStretch(1);
  // Looks the entry up afresh on each call. A tab bar without a selection reports -1, which gives
  // null, and BindNumber then ignores the change.
  auto vtEntry = [this]() -> TDHDVTConfig* {
    const int c = fVTTabs->currentIndex();
    return c >= 0 && c < DHD_VT_CHANNEL_COUNT ? &fConfigData.VTConfig[static_cast<size_t>(c)] : nullptr;
  };
  BindNumber(fVTStartLogic, [vtEntry] { return vtEntry() ? &vtEntry()->StartLogic : nullptr; });
  BindNumber(fVTFader, [vtEntry] { return vtEntry() ? &vtEntry()->Fader : nullptr; });
  BindNumber(fVTFaderChannel, [vtEntry] { return vtEntry() ? &vtEntry()->FaderChannel : nullptr; });
  // Connected after the tabs were added: adding the first tab to an empty bar makes it current and
  // would raise this signal while the form is still being built.
  connect(fVTTabs, &QTabBar::currentChanged, this, [this] { ShowVTChannel(); });
  connect(vtSetup, &QPushButton::clicked, this, [this] { SetupVT(); });

  // ------------------------------------------------------------ Logic
  QWidget* logic = DHDFormPage(Pages(), "Logic");
  auto* logicPages = new QTabWidget(logic);
  logic->layout()->addWidget(logicPages);
  QWidget* statesPage = DHDFormPage(logicPages, "States");
  fStateTabs = new QTabBar(statesPage);
  // The tab's index serves both as the index into GlobalStateConfig and as the state number given
  // to DHDOfferConsoleMaster, so order and completeness of this loop matter.
  for (int s = gsOnAir; s <= gsVTActive; ++s)
    fStateTabs->addTab(QString::fromStdString(DHDGlobalStateCaption(static_cast<TRemoteGlobalState>(s))));
  // The layout belongs to no widget while its rows are added. The fields get statesPage as their
  // parent from the start, and addLayout below attaches the layout to the page.
  auto* stateForm = new QFormLayout();
  fStateLogic = LogicField(statesPage, stateForm, "Logic:");
  fStateOutLogic = LogicField(statesPage, stateForm, "Outgoing Logic:");
  fStateOptions = new TCheckList(statesPage);
  fStateOptions->SetMembers(EnumTypeInfo<TDHDGlobalStateOption>(), TEnumSet<TDHDGlobalStateOptions>::AllValues().Ordinals());
  statesPage->layout()->addWidget(fStateTabs);
  static_cast<QVBoxLayout*>(statesPage->layout())->addLayout(stateForm);
  statesPage->layout()->addWidget(fStateOptions);
  auto stateEntry = [this]() -> TDHDGlobalStateConfig* {
    const int s = fStateTabs->currentIndex();
    return s >= 0 && s < DHD_GLOBAL_STATE_COUNT ? &fConfigData.GlobalStateConfig[static_cast<size_t>(s)] : nullptr;
  };
  BindNumber(fStateLogic, [stateEntry] { return stateEntry() ? &stateEntry()->Logic : nullptr; });
  BindNumber(fStateOutLogic, [stateEntry] { return stateEntry() ? &stateEntry()->OutLogic : nullptr; });
  connect(fStateOptions, &TCheckList::Toggled, this, [this, stateEntry] {
    if (TDHDGlobalStateConfig* state = stateEntry(); state && !fLoading)
      state->Options = TDHDGlobalStateOptions::FromOrdinals(fStateOptions->Checked(state->Options.Ordinals()));
  });
  connect(fStateTabs, &QTabBar::currentChanged, this, [this] { ShowGlobalState(); });
  QWidget* commandsPage = DHDFormPage(logicPages, "Commands");
  fCommands = DHDCreateLogicCommandTable(commandsPage, CommandList());
  commandsPage->layout()->addWidget(fCommands);
  connect(fCommands, &QTableWidget::cellChanged, this, [this](int iRow, int iColumn) {
    // Column 0 is the address and is never stored. The row is the logic number and column 1 means
    // "On": an edit in row 17, column 2 calls Set(17, false, text), the mirror of what
    // DHDShowLogicCommands reads.
    if (fLoading || iColumn < 1) return;
    fConfigData.LogicCommands.Set(iRow, iColumn == 1, fCommands->item(iRow, iColumn)->text().toStdString());
  });

  fPlayerStates->setItemDelegateForColumn(1, logicCells);

  // ------------------------------------------------------------ Monitor
  QWidget* monitor = DHDFormPage(Pages(), "Monitor");
  // Stays empty until DoLoad starts observing the remote; DoProcessMessage then adds one line per
  // packet.
  fMonitor = new TMonitorText(monitor);
  monitor->layout()->addWidget(fMonitor);
}

// Returns the entry in the working copy for the selected playlist (0 to 32) and player (0 to 8),
// or null when either is out of range. Callers must check for null and should ask again rather
// than keep the pointer, since it stays with the old player when the tab changes.
TDHDPlayerConfig* TDHDRemoteConfigForm::SelectedPlayerConfig() {
  if (SelectedPlaylist() < 0 || SelectedPlaylist() >= 33 || SelectedPlayer() < 0 || SelectedPlayer() >= 9) return nullptr;
  return &fConfigData.PlayerConfig[static_cast<size_t>(SelectedPlaylist())][static_cast<size_t>(SelectedPlayer())];
}

// Disabling only blocks input. The values stay in the controls, and DoSave still stores the serial
// port when TCP/IP is chosen.
void TDHDRemoteConfigForm::UpdateConnectionControls() {
  fSerialPort->setEnabled(fSerialRadio->isChecked());
  fHost->setEnabled(fTCPRadio->isChecked());
  fPort->setEnabled(fTCPRadio->isChecked());
}

// Shows the selected player's entry. Besides a tab change, DoLoad and SetupPlayer call it to
// refresh the page after they changed fConfigData directly. fLoading is up meanwhile because
// SetValue and setItem raise the same signals as typing.
void TDHDRemoteConfigForm::DoPlayerTabChange() {
  const TDHDPlayerConfig* player = SelectedPlayerConfig();
  if (!player) return;
  fLoading = true;
  fPlayerStartLogic->SetValue(player->StartLogic);
  fPlayerPFLLogic->SetValue(player->PFLLogic);
  fPlayerFaderChannel->SetValue(player->FaderChannel);
  fPlayerFader->SetValue(player->Fader);
  for (int s = psIdle; s <= psActive; ++s) {
    fPlayerStates->setItem(s, 0, DHDFixedCell(QString::fromStdString(TEnum<TDHDPlayerState>::ToCaption(static_cast<TDHDPlayerState>(s)))));
    fPlayerStates->setItem(s, 1, new QTableWidgetItem(DHDNumberCellText(player->StateLogic[static_cast<size_t>(s)])));
  }
  fPlayerOptions->SetChecked(player->Options.Ordinals());
  fLoading = false;
}

// Moving the current cell away makes the view commit and close its open editor. The resulting
// cellChanged writes to the player selected at that moment, so this has to run before the
// selection moves on to the next player.
void TDHDRemoteConfigForm::DoPlayerTabLeave() {
  // An open state-logic edit is kept for the player it was made for.
  fPlayerStates->setCurrentIndex(QModelIndex());
}

void TDHDRemoteConfigForm::ShowVTChannel() {
  const int c = fVTTabs->currentIndex();
  if (c < 0 || c >= DHD_VT_CHANNEL_COUNT) return;
  const TDHDVTConfig& entry = fConfigData.VTConfig[static_cast<size_t>(c)];
  fLoading = true;
  fVTStartLogic->SetValue(entry.StartLogic);
  fVTFader->SetValue(entry.Fader);
  fVTFaderChannel->SetValue(entry.FaderChannel);
  fLoading = false;
}

// Shows the entry of the selected state tab; DoLoad also calls it for the first display, when no
// tab change has happened.
void TDHDRemoteConfigForm::ShowGlobalState() {
  const int s = fStateTabs->currentIndex();
  if (s < 0 || s >= DHD_GLOBAL_STATE_COUNT) return;
  const TDHDGlobalStateConfig& entry = fConfigData.GlobalStateConfig[static_cast<size_t>(s)];
  fLoading = true;
  fStateLogic->SetValue(entry.Logic);
  fStateOutLogic->SetValue(entry.OutLogic);
  fStateOptions->SetChecked(entry.Options.Ordinals());
  // Done while fLoading is still up, because changing an item's flags makes a list widget report
  // the item as changed, just as ticking it does.
  DHDOfferConsoleMaster(fStateOptions, s);
  fLoading = false;
}

// The order matters: fConfigData must be taken from the remote before the tables and the Show
// methods run, as they read nothing else. If the object is not a DHD remote, the method ends after
// the inherited part and the working copy stays as it was.
void TDHDRemoteConfigForm::DoLoad() {
  fLoading = true;
  inherited::DoLoad();
  fLoading = false;
  setWindowTitle(DHDFormText("Configure DHD Remote Control"));
  IDHDRemotePtr remote = Remote();
  if (!remote) return;
  // A port the serial service does not list shows as the first listed one.
  if (!SelectStoredChoice(*fSerialPort, remote->GetSerialPort())) fSerialPort->setCurrentIndex(0);
  // Trimming removes the line break at the end of the stored text, which would otherwise show as
  // an empty last line in the memo.
  fLogicIDs->setPlainText(QString::fromStdString(remote->GetToolboxLogicIDs()->GetText()).trimmed());
  fAudioIDs->setPlainText(QString::fromStdString(remote->GetToolboxAudioIDs()->GetText()).trimmed());
  fFaderChannels->setPlainText(QString::fromStdString(remote->GetToolboxFaderChannels()->GetText()).trimmed());
  fConfigData = remote->GetConfigData();
  fLoading = true;
  const TDHDCartwallConfig& cartwall = fConfigData.CartwallConfig;
  fCartStartLogic->SetValue(cartwall.StartLogic);
  fCartPFLLogic->SetValue(cartwall.PFLLogic);
  fCartFaderChannel->SetValue(cartwall.FaderChannel);
  fCartFader->SetValue(cartwall.Fader);
  fCartOptions->SetChecked(cartwall.Options.Ordinals());
  DHDShowLogicCommands(fCommands, fConfigData.LogicCommands);
  // Lowered before the calls below, which need no help from it: the cart table blocks its own
  // signals, and the Show methods and DoPlayerTabChange raise and clear the flag themselves.
  fLoading = false;
  // Shows as many rows as the playout configuration has cart players. Entries beyond that have no
  // row but remain in fConfigData: with a count of 4, entry 5 is saved just as it was loaded.
  DHDFillCartPlayerTable(fCartPlayers, PlayoutConfig().CartPlayerCount, fConfigData.CartPlayerConfig);
  UpdateConnectionControls();
  ShowVTChannel();
  ShowGlobalState();
  DoPlayerTabChange();
  // Comes last, when the controls are filled. Without a message queue the dialog works as usual,
  // but the monitor page receives nothing.
  if (MessageQueue()) MessageQueue()->BeginObserve(std::dynamic_pointer_cast<IObservable>(remote));
}

// Collects what is not yet in fConfigData and then passes everything to the remote. Closing the
// open table editors has to come first, because their texts reach the working copy through the
// cellChanged handlers, and SetConfigData at the end takes the copy as it stands.
void TDHDRemoteConfigForm::DoSave() {
  inherited::DoSave();
  // Edits still open in the tables are taken as typed.
  fPlayerStates->setCurrentIndex(QModelIndex());
  fCartPlayers->setCurrentIndex(QModelIndex());
  fCommands->setCurrentIndex(QModelIndex());
  // These edits have no binding, so this is the one place where their values enter the working
  // copy.
  TDHDCartwallConfig& cartwall = fConfigData.CartwallConfig;
  cartwall.StartLogic = fCartStartLogic->Value();
  cartwall.PFLLogic = fCartPFLLogic->Value();
  cartwall.FaderChannel = fCartFaderChannel->Value();
  cartwall.Fader = fCartFader->Value();
  cartwall.Options = TDHDCartwallOptions::FromOrdinals(fCartOptions->Checked(cartwall.Options.Ordinals()));
  IDHDRemotePtr remote = Remote();
  if (!remote) return;
  remote->SetCommunicationMode(fSerialRadio->isChecked() ? cmSerial : cmTCP);
  // With an empty list there is no choice to read, and the remote's port is left alone.
  if (fSerialPort->count() > 0) remote->SetSerialPort(StoredChoice(*fSerialPort));
  remote->GetToolboxLogicIDs()->SetText(fLogicIDs->toPlainText().toStdString());
  remote->GetToolboxAudioIDs()->SetText(fAudioIDs->toPlainText().toStdString());
  remote->GetToolboxFaderChannels()->SetText(fFaderChannels->toPlainText().toStdString());
  // Hands over the whole structure at once, including entries that were never shown on a tab.
  remote->SetConfigData(fConfigData);
}

// Turns the remote's send and receive messages into monitor lines. Other messages go no further
// than the inherited handler.
void TDHDRemoteConfigForm::DoProcessMessage(const TMessageRec& iMessage) {
  inherited::DoProcessMessage(iMessage);
  // The packet is read from two data values, so a message with fewer is skipped before DataAt is
  // used.
  if ((iMessage.MessageType != MSG_DHD_SEND && iMessage.MessageType != MSG_DHD_RECEIVE) || iMessage.DataCount() < 2) return;
  // The first value is a number and the second the packet's bytes as a string. Going through 64
  // bits keeps numbers above 2147483647 intact before the cast to 32 unsigned bits.
  const TDHDPacket packet{static_cast<uint32_t>(iMessage.DataAt(0).AsInt64()), iMessage.DataAt(1).AsString()};
  fMonitor->AddLine(DHDMonitorText(packet, iMessage.MessageType == MSG_DHD_RECEIVE));
}

// ---------------------------------------------------------------- pickers

bool TDHDRemoteConfigForm::SelectLogic(QLineEdit& ioEdit) {
  // The memo is parsed at each call, so lines typed or imported a moment ago are offered without
  // saving first.
  return DHDSelectLogicForEdit(this, DHDLinesFromText(MemoLines(fLogicIDs)), ioEdit);
}

// Lets the user pick one of the channels listed in the fader channel memo. Returns true only when
// one was picked; otherwise oChannel is left untouched, and the Setup methods change nothing.
bool TDHDRemoteConfigForm::SelectFaderChannel(int iPreselected, TDHDChannelInfo& oChannel) {
  const TDHDChannelInfoArray channels = ParseDHDChannels(DHDLinesFromText(MemoLines(fFaderChannels)));
  if (channels.empty()) {
    if (DHDAskYesNo(Translate("In order to fill out the values automatically, you must first import Toolbox data into the "
                              "configuration. Do you want to do that now?"))) {
      Pages()->setCurrentWidget(fToolboxPage);
      ImportToolbox();
    }
    // False even after a successful import: the user sees the import page and starts the setup
    // again from there.
    return false;
  }
  std::vector<std::string> lines;
  int preselected = -1;
  for (const TDHDChannelInfo& channel : channels) {
    // The list's present size is the index the next line will get. The first match wins: for
    // channels 3, 7 and 7 with 7 preselected the result is 1. Without a match it stays -1, and no
    // line is preselected.
    if (channel.Number == iPreselected && preselected < 0) preselected = static_cast<int>(lines.size());
    lines.push_back(channel.Name + " (" + std::to_string(channel.Number) + ")");
  }
  int index = -1;
  if (!ShowSelectSingleItemDialog(this, Translate("Select Fader Channel"), lines, index, preselected)) return false;
  // Lines and channels were built in step, so the picked line's index is also the channel's. The
  // index is safe to use only after the dialog returned true, as it starts at -1.
  oChannel = channels[static_cast<size_t>(index)];
  return true;
}

// Writes the picked channel into the working copy and then redraws the page. The missing player is
// tested first, so the picker does not open without one.
void TDHDRemoteConfigForm::SetupPlayer() {
  TDHDPlayerConfig* player = SelectedPlayerConfig();
  TDHDChannelInfo channel;
  if (!player || !SelectFaderChannel(player->FaderChannel, channel)) return;
  player->FaderChannel = channel.Number;
  // Channel number and fixed fader number are alternatives, so picking a channel clears the fader,
  // which then shows as an empty field.
  player->Fader = 0;
  player->StartLogic = channel.FaderStartLogic;
  player->PFLLogic = channel.PFLLogic;
  DoPlayerTabChange();
}

// Unlike the other two setups this one fills the edits and not the working copy, since DoSave
// reads the cartwall's fields from the edits.
void TDHDRemoteConfigForm::SetupCartwall() {
  TDHDChannelInfo channel;
  if (!SelectFaderChannel(fCartFaderChannel->Value(), channel)) return;
  fCartFaderChannel->SetValue(channel.Number);
  fCartFader->setText(QString());
  fCartStartLogic->SetValue(channel.FaderStartLogic);
  fCartPFLLogic->SetValue(channel.PFLLogic);
}

// The voice-tracking page has no PFL field, so the channel's PFL logic is not taken over. The
// tab's index is fixed before the modal picker opens, and the entry stays the same while the user
// chooses.
void TDHDRemoteConfigForm::SetupVT() {
  const int c = fVTTabs->currentIndex();
  if (c < 0 || c >= DHD_VT_CHANNEL_COUNT) return;
  TDHDVTConfig& entry = fConfigData.VTConfig[static_cast<size_t>(c)];
  TDHDChannelInfo channel;
  if (!SelectFaderChannel(entry.FaderChannel, channel)) return;
  entry.FaderChannel = channel.Number;
  entry.Fader = 0;
  entry.StartLogic = channel.FaderStartLogic;
  ShowVTChannel();
}

// Replaces the memos with the content of a Toolbox export. Nothing is written to the remote here;
// DoSave does that. Choosing no file, a file that fails to load, one without devices, or a
// cancelled device choice leaves the three memos as they were.
void TDHDRemoteConfigForm::ImportToolbox() {
  const std::string filter =
      "Toolbox Ext. AudioID/LogicID Export (*.dpx);;Toolbox XML Export (*.xp5);;" + Translate("Any file") + " (*)";
  std::string fileName;
  // A chooser set with SetFileChooser replaces the file dialog and gets the same filter.
  if (ToolboxFileChooser()) fileName = ToolboxFileChooser()(this, filter);
  else fileName = QFileDialog::getOpenFileName(this, DHDFormText("Import Toolbox Data"), QString(), QString::fromStdString(filter)).toStdString();
  if (fileName.empty()) return;
  TDHDToolboxExport file;
  try {
    file.LoadFromFile(fileName);
  } catch (const std::exception& e) {
    DHDShowMessage(e.what(), true);
    return;
  }
  const std::vector<std::string> devices = file.Devices();
  if (devices.empty()) {
    DHDShowMessage(Translate("This does not appear to be a valid *.dpx file."), true);
    return;
  }
  int device = 0;
  // A single device is taken without asking, through the index 0 set above. The mixer choice
  // further down works the same way.
  if (devices.size() > 1 && !ShowSelectSingleItemDialog(this, Translate("Select Device"), devices, device, 0)) return;
  const std::string& name = devices[static_cast<size_t>(device)];
  auto memoText = [](const TDHDNameValueLines& iLines) {
    QStringList lines;
    for (const std::string& line : DHDLinesText(iLines)) lines << QString::fromStdString(line);
    return lines.join('\n');
  };
  // Both ID lists belong to the device and not to a mixer, so they are filled before a mixer is
  // chosen and stay filled when the file has no fader channels.
  fLogicIDs->setPlainText(memoText(file.LogicIDs(name)));
  fAudioIDs->setPlainText(memoText(file.AudioIDs(name)));
  const std::vector<std::string> mixers = file.Mixers(name);
  if (mixers.empty()) {
    DHDShowMessage(Translate("No Fader Channel information found in *.dpx file. Please make sure you use the \"extended\" "
                             "export format in Toolbox."),
                   true);
    // Clears the channels of an earlier import, so that the picker does not offer channels that do
    // not belong to the new IDs.
    fFaderChannels->clear();
    return;
  }
  int mixer = 0;
  if (mixers.size() > 1 && !ShowSelectSingleItemDialog(this, Translate("Select Mixer"), mixers, mixer, 0)) return;
  // Channels are kept for one mixer at a time; importing another mixer replaces the list.
  fFaderChannels->setPlainText(memoText(file.FaderChannels(name, mixers[static_cast<size_t>(mixer)])));
}

}  // namespace skarvel
