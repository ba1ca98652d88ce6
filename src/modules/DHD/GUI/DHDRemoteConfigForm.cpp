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

#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/text/Tools.h"
#include "GUI/Translate.h"
#include "Instance/services/SerialPorts.h"
#include "modules/DHD/DHDProtocol.h"
#include "modules/DHD/GUI/DHDSelectLogicForm.h"

namespace skarvel {

namespace {

QString DHDText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

TDHDRemoteConfigForm::TFileChooser& ToolboxFileChooser() {
  static TDHDRemoteConfigForm::TFileChooser chooser;
  return chooser;
}

QWidget* DHDPage(QTabWidget* iPages, const std::string& iCaption) {
  auto* page = new QWidget(iPages);
  new QVBoxLayout(page);
  iPages->addTab(page, DHDText(iCaption));
  return page;
}

std::vector<std::string> MemoLines(const QPlainTextEdit* iMemo) {
  std::vector<std::string> lines;
  for (const QString& line : iMemo->toPlainText().split('\n')) lines.push_back(line.toStdString());
  return lines;
}

QString LogicCellText(int32_t iLogic) { return iLogic == 0 ? QString() : QString::number(iLogic); }

int32_t LogicCellValue(const QTableWidgetItem* iItem) {
  int32_t value = 0;
  return iItem && TryStrToInt32(Trim(iItem->text().toStdString()), value) ? value : 0;
}

QTableWidgetItem* FixedCell(const QString& iText) {
  auto* item = new QTableWidgetItem(iText);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  return item;
}

// Cells open their editor as soon as the row is selected.
void EditOnSelect(QTableWidget* iTable) {
  iTable->setEditTriggers(QAbstractItemView::AllEditTriggers);
}

}  // namespace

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

void TDHDRemoteConfigForm::SetFileChooser(TFileChooser iChooser) { ToolboxFileChooser() = std::move(iChooser); }

TNumberEdit* TDHDRemoteConfigForm::LogicField(QWidget* iParent, QLayout* iLayout, const std::string& iCaption) {
  auto* row = new QWidget(iParent);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  auto* edit = new TNumberEdit(row);
  auto* pick = new QToolButton(row);
  pick->setText("...");
  pick->setObjectName("pick");
  rowLayout->addWidget(edit, 1);
  rowLayout->addWidget(pick);
  static_cast<QFormLayout*>(iLayout)->addRow(DHDText(iCaption), row);
  connect(pick, &QToolButton::clicked, this, [this, edit] { SelectLogic(*edit); });
  return edit;
}

void TDHDRemoteConfigForm::BindNumber(TNumberEdit* iEdit, std::function<int32_t*()> iTarget) {
  connect(iEdit, &QLineEdit::textChanged, this, [this, iEdit, iTarget] {
    if (fLoading) return;
    if (int32_t* target = iTarget()) *target = iEdit->Value();
  });
}

TDHDRemoteConfigForm::TDHDRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData)
    : TBaseRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(DHDText("Configure DHD Remote Control"));

  // ------------------------------------------------------------ General
  QWidget* general = DHDPage(Pages(), "General");
  auto* communication = new QGroupBox(DHDText("Communication"), general);
  auto* communicationLayout = new QGridLayout(communication);
  fSerialRadio = new QRadioButton(DHDText("Serial Port:"), communication);
  fSerialPort = new QComboBox(communication);
  if (auto ports = iInstance.GetService<ISerialPortManager>())
    if (IStringsPtr list = ports->GetPortList())
      for (int i = 0; i < list->GetCount(); ++i) fSerialPort->addItem(QString::fromStdString(list->GetItem(i)));
  fTCPRadio = new QRadioButton(DHDText("TCP/IP"), communication);
  fHost = new QLineEdit(communication);
  fPort = new QLineEdit(communication);
  fPort->setValidator(new QIntValidator(0, 65535, fPort));
  communicationLayout->addWidget(fSerialRadio, 0, 0);
  communicationLayout->addWidget(fSerialPort, 0, 1, 1, 3);
  communicationLayout->addWidget(fTCPRadio, 1, 0);
  communicationLayout->addWidget(new QLabel(DHDText("Hostname or IP:"), communication), 1, 1);
  communicationLayout->addWidget(fHost, 1, 2, 1, 2);
  communicationLayout->addWidget(new QLabel(DHDText("Port:"), communication), 2, 1);
  communicationLayout->addWidget(fPort, 2, 2);
  communicationLayout->setColumnStretch(2, 1);
  auto* type = new QGroupBox(DHDText("Console/Core Type and Firmware Version"), general);
  fConsoleType = new QComboBox(type);
  for (int t = ctFirmware7; t <= ctRM3200D; ++t)
    fConsoleType->addItem(QString::fromStdString(TEnum<TDHDConsoleType>::ToCaption(static_cast<TDHDConsoleType>(t))));
  (new QVBoxLayout(type))->addWidget(fConsoleType);
  auto* levels = new QGroupBox(DHDText("Fader Level Notifications"), general);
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
  Link(fSerialRadio, "CommunicationMode", "", cmSerial);
  Link(fTCPRadio, "CommunicationMode", "", cmTCP);
  connect(fSerialRadio, &QRadioButton::toggled, this, [this] { UpdateConnectionControls(); });
  connect(fTCPRadio, &QRadioButton::toggled, this, [this] { UpdateConnectionControls(); });

  // ------------------------------------------------------------ Toolbox Import
  fToolboxPage = DHDPage(Pages(), "Toolbox Import");
  auto* importText = new QLabel(
      DHDText("For easier configuration, export Audio IDs, Logic IDs and Fader Channels from Toolbox to an \"Ext. DHD "
              "AudioID/LogicID Export\" (*.dpx) or XML Export (*.xp5) file and import that file here."),
      fToolboxPage);
  importText->setWordWrap(true);
  auto* importButton = new QPushButton(DHDText("Import Toolbox Data"), fToolboxPage);
  auto* memos = new QTabWidget(fToolboxPage);
  fLogicIDs = new QPlainTextEdit(memos);
  fAudioIDs = new QPlainTextEdit(memos);
  fFaderChannels = new QPlainTextEdit(memos);
  for (QPlainTextEdit* memo : {fLogicIDs, fAudioIDs, fFaderChannels}) memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  memos->addTab(fLogicIDs, DHDText("Logic IDs"));
  memos->addTab(fAudioIDs, DHDText("Audio IDs"));
  memos->addTab(fFaderChannels, DHDText("Fader Channels"));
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
  auto* assignment = new QGroupBox(DHDText("Assignment"), PlayerPanel());
  auto* assignmentForm = new QFormLayout(assignment);
  fPlayerStartLogic = LogicField(assignment, assignmentForm, "FaderStart logic:");
  fPlayerPFLLogic = LogicField(assignment, assignmentForm, "PFL logic:");
  fPlayerFaderChannel = new TNumberEdit(assignment);
  fPlayerFader = new TNumberEdit(assignment);
  assignmentForm->addRow(DHDText("Fader channel number:"), fPlayerFaderChannel);
  assignmentForm->addRow(DHDText("or fader number:"), fPlayerFader);
  auto* setup = new QGroupBox(DHDText("Automatic Setup"), PlayerPanel());
  fPlayerSetup = new QPushButton(DHDText("Select Fader Channel..."), setup);
  (new QVBoxLayout(setup))->addWidget(fPlayerSetup);
  auto* states = new QGroupBox(DHDText("State Indication Logics"), PlayerPanel());
  fPlayerStates = new QTableWidget(psActive + 1, 2, states);
  fPlayerStates->setHorizontalHeaderLabels({DHDText("State"), DHDText("Logic")});
  fPlayerStates->verticalHeader()->hide();
  fPlayerStates->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  EditOnSelect(fPlayerStates);
  (new QVBoxLayout(states))->addWidget(fPlayerStates);
  auto* options = new QGroupBox(DHDText("Options"), PlayerPanel());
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
    if (fLoading || iColumn != 1) return;
    if (TDHDPlayerConfig* player = SelectedPlayerConfig())
      player->StateLogic[static_cast<size_t>(iRow)] = LogicCellValue(fPlayerStates->item(iRow, 1));
  });
  connect(fPlayerSetup, &QPushButton::clicked, this, [this] { SetupPlayer(); });

  // ------------------------------------------------------------ Cartwall
  QWidget* cartwall = DHDPage(Pages(), "Cartwall");
  auto* cartTop = new QHBoxLayout();
  auto* cartFader = new QGroupBox(DHDText("Cartwall Fader"), cartwall);
  auto* cartForm = new QFormLayout(cartFader);
  fCartStartLogic = LogicField(cartFader, cartForm, "FaderStart logic:");
  fCartFader = new TNumberEdit(cartFader);
  fCartFaderChannel = new TNumberEdit(cartFader);
  cartForm->addRow(DHDText("Fader number:"), fCartFader);
  cartForm->addRow(DHDText("Fader channel number:"), fCartFaderChannel);
  fCartPFLLogic = LogicField(cartFader, cartForm, "PFL logic:");
  auto* cartSide = new QVBoxLayout();
  auto* cartSetup = new QGroupBox(DHDText("Automatic Setup"), cartwall);
  auto* cartSetupButton = new QPushButton(DHDText("Select Fader Channel..."), cartSetup);
  (new QVBoxLayout(cartSetup))->addWidget(cartSetupButton);
  auto* cartOptions = new QGroupBox(DHDText("Options"), cartwall);
  fCartOptions = new TCheckList(cartOptions);
  fCartOptions->SetMembers(EnumTypeInfo<TDHDCartwallOption>(), TEnumSet<TDHDCartwallOptions>::AllValues().Ordinals());
  (new QVBoxLayout(cartOptions))->addWidget(fCartOptions);
  cartSide->addWidget(cartSetup);
  cartSide->addWidget(cartOptions);
  cartTop->addWidget(cartFader, 1);
  cartTop->addLayout(cartSide, 1);
  static_cast<QVBoxLayout*>(cartwall->layout())->addLayout(cartTop);
  auto* cartPlayers = new QGroupBox(DHDText("Player Logic IDs"), cartwall);
  fCartPlayers = new QTableWidget(0, 6, cartPlayers);
  fCartPlayers->setHorizontalHeaderLabels(
      {DHDText("#"), DHDText("Start"), DHDText("Type"), DHDText("Idle"), DHDText("Ready"), DHDText("Active")});
  fCartPlayers->verticalHeader()->hide();
  for (int c = 3; c <= 5; ++c) fCartPlayers->setColumnWidth(c, 60);
  EditOnSelect(fCartPlayers);
  (new QVBoxLayout(cartPlayers))->addWidget(fCartPlayers);
  cartwall->layout()->addWidget(cartPlayers);
  connect(fCartPlayers, &QTableWidget::cellChanged, this, [this](int iRow, int iColumn) { CartPlayerEdited(iRow, iColumn); });
  connect(cartSetupButton, &QPushButton::clicked, this, [this] { SetupCartwall(); });

  // ------------------------------------------------------------ Voice Tracking
  QWidget* vt = DHDPage(Pages(), "Voice Tracking");
  fVTTabs = new QTabBar(vt);
  for (int c = vtcPlayerA; c <= vtcMic; ++c) fVTTabs->addTab(QString::fromStdString(TEnum<TDHDVTChannel>::ToCaption(static_cast<TDHDVTChannel>(c))));
  auto* vtPanel = new QWidget(vt);
  auto* vtForm = new QFormLayout(vtPanel);
  fVTStartLogic = LogicField(vtPanel, vtForm, "FaderStart logic:");
  fVTFader = new TNumberEdit(vtPanel);
  fVTFaderChannel = new TNumberEdit(vtPanel);
  vtForm->addRow(DHDText("Fixed fader number:"), fVTFader);
  vtForm->addRow(new QLabel(DHDText("or"), vtPanel));
  vtForm->addRow(DHDText("Fader channel number:"), fVTFaderChannel);
  vtForm->addRow(new QLabel(DHDText("(Firmware 06.xx.xx and up)"), vtPanel));
  auto* vtSetup = new QPushButton(DHDText("Select Fader Channel..."), vtPanel);
  vtForm->addRow(vtSetup);
  vt->layout()->addWidget(fVTTabs);
  vt->layout()->addWidget(vtPanel);
  static_cast<QVBoxLayout*>(vt->layout())->addStretch(1);
  auto vtEntry = [this]() -> TDHDVTConfig* {
    const int c = fVTTabs->currentIndex();
    return c >= 0 && c < DHD_VT_CHANNEL_COUNT ? &fConfigData.VTConfig[static_cast<size_t>(c)] : nullptr;
  };
  BindNumber(fVTStartLogic, [vtEntry] { return vtEntry() ? &vtEntry()->StartLogic : nullptr; });
  BindNumber(fVTFader, [vtEntry] { return vtEntry() ? &vtEntry()->Fader : nullptr; });
  BindNumber(fVTFaderChannel, [vtEntry] { return vtEntry() ? &vtEntry()->FaderChannel : nullptr; });
  connect(fVTTabs, &QTabBar::currentChanged, this, [this] { ShowVTChannel(); });
  connect(vtSetup, &QPushButton::clicked, this, [this] { SetupVT(); });

  // ------------------------------------------------------------ Logic
  QWidget* logic = DHDPage(Pages(), "Logic");
  auto* logicPages = new QTabWidget(logic);
  logic->layout()->addWidget(logicPages);
  QWidget* statesPage = DHDPage(logicPages, "States");
  fStateTabs = new QTabBar(statesPage);
  for (int s = gsOnAir; s <= gsVTActive; ++s)
    fStateTabs->addTab(QString::fromStdString(DHDGlobalStateCaption(static_cast<TRemoteGlobalState>(s))));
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
  QWidget* commandsPage = DHDPage(logicPages, "Commands");
  fCommands = new QTableWidget(MAX_DHD_LOGIC + 1, 3, commandsPage);
  fCommands->setHorizontalHeaderLabels({DHDText("Address"), DHDText("On"), DHDText("Off")});
  fCommands->verticalHeader()->hide();
  fCommands->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  fCommands->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
  fCommands->setItemDelegateForColumn(1, new TCommandCellDelegate(CommandList(), fCommands));
  fCommands->setItemDelegateForColumn(2, new TCommandCellDelegate(CommandList(), fCommands));
  EditOnSelect(fCommands);
  commandsPage->layout()->addWidget(fCommands);
  connect(fCommands, &QTableWidget::cellChanged, this, [this](int iRow, int iColumn) {
    if (fLoading || iColumn < 1) return;
    fConfigData.LogicCommands.Set(iRow, iColumn == 1, fCommands->item(iRow, iColumn)->text().toStdString());
  });

  // The logic cells of the tables open the picker from their "..." button.
  auto* logicCells = new TInputAndButtonDelegate([this](QLineEdit& ioEdit) { SelectLogic(ioEdit); }, this);
  fPlayerStates->setItemDelegateForColumn(1, logicCells);
  for (int c : {1, 3, 4, 5}) fCartPlayers->setItemDelegateForColumn(c, logicCells);
  fCartPlayers->setItemDelegateForColumn(2, new TCommandCellDelegate({"Pulse", "Tally"}, fCartPlayers));

  // ------------------------------------------------------------ Monitor
  QWidget* monitor = DHDPage(Pages(), "Monitor");
  fMonitor = new TMonitorText(monitor);
  monitor->layout()->addWidget(fMonitor);
}

TDHDPlayerConfig* TDHDRemoteConfigForm::SelectedPlayerConfig() {
  if (SelectedPlaylist() < 0 || SelectedPlaylist() >= 33 || SelectedPlayer() < 0 || SelectedPlayer() >= 9) return nullptr;
  return &fConfigData.PlayerConfig[static_cast<size_t>(SelectedPlaylist())][static_cast<size_t>(SelectedPlayer())];
}

void TDHDRemoteConfigForm::UpdateConnectionControls() {
  fSerialPort->setEnabled(fSerialRadio->isChecked());
  fHost->setEnabled(fTCPRadio->isChecked());
  fPort->setEnabled(fTCPRadio->isChecked());
}

void TDHDRemoteConfigForm::DoPlayerTabChange() {
  const TDHDPlayerConfig* player = SelectedPlayerConfig();
  if (!player) return;
  fLoading = true;
  fPlayerStartLogic->SetValue(player->StartLogic);
  fPlayerPFLLogic->SetValue(player->PFLLogic);
  fPlayerFaderChannel->SetValue(player->FaderChannel);
  fPlayerFader->SetValue(player->Fader);
  for (int s = psIdle; s <= psActive; ++s) {
    fPlayerStates->setItem(s, 0, FixedCell(QString::fromStdString(TEnum<TDHDPlayerState>::ToCaption(static_cast<TDHDPlayerState>(s)))));
    fPlayerStates->setItem(s, 1, new QTableWidgetItem(LogicCellText(player->StateLogic[static_cast<size_t>(s)])));
  }
  fPlayerOptions->SetChecked(player->Options.Ordinals());
  fLoading = false;
}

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

void TDHDRemoteConfigForm::ShowGlobalState() {
  const int s = fStateTabs->currentIndex();
  if (s < 0 || s >= DHD_GLOBAL_STATE_COUNT) return;
  const TDHDGlobalStateConfig& entry = fConfigData.GlobalStateConfig[static_cast<size_t>(s)];
  fLoading = true;
  fStateLogic->SetValue(entry.Logic);
  fStateOutLogic->SetValue(entry.OutLogic);
  fStateOptions->SetChecked(entry.Options.Ordinals());
  // Only the on-air and automation states can be taken from the console at start.
  if (QListWidgetItem* master = fStateOptions->item(gsoConsoleIsMaster)) {
    const bool allowed = s == gsOnAir || s == gsAutomation1;
    master->setFlags(allowed ? master->flags() | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable
                             : master->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable));
  }
  fLoading = false;
}

void TDHDRemoteConfigForm::FillCartPlayers() {
  fLoading = true;
  const int count = std::min(PlayoutConfig().CartPlayerCount, MAX_CART_PLAYER_CONFIG);
  fCartPlayers->setRowCount(std::max(count, 0));
  for (int n = 1; n <= count; ++n) {
    const TDHDCartPlayerConfig& cart = fConfigData.CartPlayerConfig[static_cast<size_t>(n)];
    fCartPlayers->setItem(n - 1, 0, FixedCell(QString::number(n)));
    fCartPlayers->setItem(n - 1, 1, new QTableWidgetItem(LogicCellText(cart.StartLogic)));
    fCartPlayers->setItem(n - 1, 2, new QTableWidgetItem(QString::fromStdString(TEnum<TDHDLogicType>::ToKey(cart.StartLogicType))));
    for (int s = psIdle; s <= psActive; ++s)
      fCartPlayers->setItem(n - 1, 3 + s, new QTableWidgetItem(LogicCellText(cart.StateLogic[static_cast<size_t>(s)])));
  }
  fLoading = false;
}

void TDHDRemoteConfigForm::CartPlayerEdited(int iRow, int iColumn) {
  if (fLoading || iRow < 0 || iRow >= MAX_CART_PLAYER_CONFIG) return;
  TDHDCartPlayerConfig& cart = fConfigData.CartPlayerConfig[static_cast<size_t>(iRow + 1)];
  QTableWidgetItem* item = fCartPlayers->item(iRow, iColumn);
  if (iColumn == 1) cart.StartLogic = LogicCellValue(item);
  else if (iColumn >= 3) cart.StateLogic[static_cast<size_t>(iColumn - 3)] = LogicCellValue(item);
  else if (iColumn == 2) {
    // A text that is no type keeps the type it had.
    const std::string text = Trim(item->text().toStdString());
    if (text == TEnum<TDHDLogicType>::ToKey(ltPulse)) cart.StartLogicType = ltPulse;
    else if (text == TEnum<TDHDLogicType>::ToKey(ltTally)) cart.StartLogicType = ltTally;
    fLoading = true;
    item->setText(QString::fromStdString(TEnum<TDHDLogicType>::ToKey(cart.StartLogicType)));
    fLoading = false;
  }
}

void TDHDRemoteConfigForm::DoLoad() {
  fLoading = true;
  inherited::DoLoad();
  fLoading = false;
  setWindowTitle(DHDText("Configure DHD Remote Control"));
  IDHDRemotePtr remote = Remote();
  if (!remote) return;
  // A port the serial service does not list shows as the first listed one.
  const int port = fSerialPort->findText(QString::fromStdString(remote->GetSerialPort()));
  fSerialPort->setCurrentIndex(port > 0 ? port : 0);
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
  for (int a = 0; a <= MAX_DHD_LOGIC; ++a) {
    fCommands->setItem(a, 0, FixedCell(QString::number(a)));
    fCommands->setItem(a, 1, new QTableWidgetItem(QString::fromStdString(fConfigData.LogicCommands.Get(a, true))));
    fCommands->setItem(a, 2, new QTableWidgetItem(QString::fromStdString(fConfigData.LogicCommands.Get(a, false))));
  }
  fLoading = false;
  FillCartPlayers();
  UpdateConnectionControls();
  ShowVTChannel();
  ShowGlobalState();
  DoPlayerTabChange();
  if (MessageQueue()) MessageQueue()->BeginObserve(std::dynamic_pointer_cast<IObservable>(remote));
}

void TDHDRemoteConfigForm::DoSave() {
  inherited::DoSave();
  // Edits still open in the tables are taken as typed.
  fPlayerStates->setCurrentIndex(QModelIndex());
  fCartPlayers->setCurrentIndex(QModelIndex());
  fCommands->setCurrentIndex(QModelIndex());
  TDHDCartwallConfig& cartwall = fConfigData.CartwallConfig;
  cartwall.StartLogic = fCartStartLogic->Value();
  cartwall.PFLLogic = fCartPFLLogic->Value();
  cartwall.FaderChannel = fCartFaderChannel->Value();
  cartwall.Fader = fCartFader->Value();
  cartwall.Options = TDHDCartwallOptions::FromOrdinals(fCartOptions->Checked(cartwall.Options.Ordinals()));
  IDHDRemotePtr remote = Remote();
  if (!remote) return;
  remote->SetCommunicationMode(fSerialRadio->isChecked() ? cmSerial : cmTCP);
  if (fSerialPort->count() > 0) remote->SetSerialPort(fSerialPort->currentText().toStdString());
  remote->GetToolboxLogicIDs()->SetText(fLogicIDs->toPlainText().toStdString());
  remote->GetToolboxAudioIDs()->SetText(fAudioIDs->toPlainText().toStdString());
  remote->GetToolboxFaderChannels()->SetText(fFaderChannels->toPlainText().toStdString());
  remote->SetConfigData(fConfigData);
}

void TDHDRemoteConfigForm::DoProcessMessage(const TMessageRec& iMessage) {
  inherited::DoProcessMessage(iMessage);
  if ((iMessage.MessageType != MSG_DHD_SEND && iMessage.MessageType != MSG_DHD_RECEIVE) || iMessage.DataCount() < 2) return;
  const TDHDPacket packet{static_cast<uint32_t>(iMessage.DataAt(0).AsInt64()), iMessage.DataAt(1).AsString()};
  fMonitor->AddLine(DHDMonitorText(packet, iMessage.MessageType == MSG_DHD_RECEIVE));
}

// ---------------------------------------------------------------- pickers

bool TDHDRemoteConfigForm::SelectLogic(QLineEdit& ioEdit) {
  return DHDSelectLogicForEdit(this, DHDLinesFromText(MemoLines(fLogicIDs)), ioEdit);
}

bool TDHDRemoteConfigForm::SelectFaderChannel(int iPreselected, TDHDChannelInfo& oChannel) {
  const TDHDChannelInfoArray channels = ParseDHDChannels(DHDLinesFromText(MemoLines(fFaderChannels)));
  if (channels.empty()) {
    if (DHDAskYesNo(Translate("In order to fill out the values automatically, you must first import Toolbox data into the "
                              "configuration. Do you want to do that now?"))) {
      Pages()->setCurrentWidget(fToolboxPage);
      ImportToolbox();
    }
    return false;
  }
  std::vector<std::string> lines;
  int preselected = -1;
  for (const TDHDChannelInfo& channel : channels) {
    if (channel.Number == iPreselected && preselected < 0) preselected = static_cast<int>(lines.size());
    lines.push_back(channel.Name + " (" + std::to_string(channel.Number) + ")");
  }
  int index = -1;
  if (!ShowSelectSingleItemDialog(this, Translate("Select Fader Channel"), lines, index, preselected)) return false;
  oChannel = channels[static_cast<size_t>(index)];
  return true;
}

void TDHDRemoteConfigForm::SetupPlayer() {
  TDHDPlayerConfig* player = SelectedPlayerConfig();
  TDHDChannelInfo channel;
  if (!player || !SelectFaderChannel(player->FaderChannel, channel)) return;
  player->FaderChannel = channel.Number;
  player->Fader = 0;
  player->StartLogic = channel.FaderStartLogic;
  player->PFLLogic = channel.PFLLogic;
  DoPlayerTabChange();
}

void TDHDRemoteConfigForm::SetupCartwall() {
  TDHDChannelInfo channel;
  if (!SelectFaderChannel(fCartFaderChannel->Value(), channel)) return;
  fCartFaderChannel->SetValue(channel.Number);
  fCartFader->setText(QString());
  fCartStartLogic->SetValue(channel.FaderStartLogic);
  fCartPFLLogic->SetValue(channel.PFLLogic);
}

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

void TDHDRemoteConfigForm::ImportToolbox() {
  const std::string filter =
      "Toolbox Ext. AudioID/LogicID Export (*.dpx);;Toolbox XML Export (*.xp5);;" + Translate("Any file") + " (*)";
  std::string fileName;
  if (ToolboxFileChooser()) fileName = ToolboxFileChooser()(this, filter);
  else fileName = QFileDialog::getOpenFileName(this, DHDText("Import Toolbox Data"), QString(), QString::fromStdString(filter)).toStdString();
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
  if (devices.size() > 1 && !ShowSelectSingleItemDialog(this, Translate("Select Device"), devices, device, 0)) return;
  const std::string& name = devices[static_cast<size_t>(device)];
  auto memoText = [](const TDHDNameValueLines& iLines) {
    QStringList lines;
    for (const std::string& line : DHDLinesText(iLines)) lines << QString::fromStdString(line);
    return lines.join('\n');
  };
  fLogicIDs->setPlainText(memoText(file.LogicIDs(name)));
  fAudioIDs->setPlainText(memoText(file.AudioIDs(name)));
  const std::vector<std::string> mixers = file.Mixers(name);
  if (mixers.empty()) {
    DHDShowMessage(Translate("No Fader Channel information found in *.dpx file. Please make sure you use the \"extended\" "
                             "export format in Toolbox."),
                   true);
    fFaderChannels->clear();
    return;
  }
  int mixer = 0;
  if (mixers.size() > 1 && !ShowSelectSingleItemDialog(this, Translate("Select Mixer"), mixers, mixer, 0)) return;
  fFaderChannels->setPlainText(memoText(file.FaderChannels(name, mixers[static_cast<size_t>(mixer)])));
}

}  // namespace skarvel
