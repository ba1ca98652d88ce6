/*
 * Builds and runs the configuration dialog of a DHD remote that is reached by URL and token. The
 * constructor creates the widgets and connects them; DoLoad then takes the remote's configuration
 * into the working copy fConfigData and shows it. Field and table edits go straight into the part
 * of fConfigData that the current tabs select, the cartwall fields are collected in DoSave, and
 * DoSave hands the whole copy back to the remote. The edit handlers ignore signals while fLoading
 * is up, which is how filling a widget is told from typing in it. The Retrieve button and the
 * pickers work on data fetched from the console by CoreData, which runs the request on a worker
 * thread, waits in a local event loop and keeps the result for the next use.
 */
#include "modules/DHD/GUI/DHDControlAPIRemoteConfigForm.h"

#include <QApplication>
#include <QEventLoop>
#include <QFormLayout>
#include <QGroupBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <atomic>

#include "Classes/core/AsyncExecution.h"
#include "Classes/text/Tools.h"
#include "GUI/Framework/Translate.h"
#include "modules/DHD/DHDControlAPIData.h"
#include "modules/DHD/GUI/DHDFormParts.h"
#include "modules/DHD/GUI/DHDRemoteConfigForm.h"
#include "modules/DHD/GUI/DHDSelectLogicForm.h"

namespace skarvel {

namespace {

// Mixer, channel and fader of one fader's assignment, in this order.
struct TCAPIAssignment {
  TNumberEdit* Mixer;
  TNumberEdit* FaderChannel;
  TNumberEdit* Fader;
};

// Adds the three rows to iForm and returns plain pointers to the edits, which iParent owns. With
// iOrLine the word "or" gets a row of its own between channel and fader; callers that pass false
// carry it in the caption instead, as in "or fader number:".
TCAPIAssignment CAPIAssignmentFields(QWidget* iParent, QFormLayout* iForm, const char* iFaderCaption, bool iOrLine) {
  TCAPIAssignment fields{new TNumberEdit(iParent), new TNumberEdit(iParent), new TNumberEdit(iParent)};
  iForm->addRow(DHDFormText("Mixer:"), fields.Mixer);
  iForm->addRow(DHDFormText("Fader channel number:"), fields.FaderChannel);
  if (iOrLine) iForm->addRow(new QLabel(DHDFormText("or"), iParent));
  iForm->addRow(DHDFormText(iFaderCaption), fields.Fader);
  return fields;
}

// The group "Automatic Setup" with its "Select Fader Channel..." button.
QGroupBox* CAPISetupGroup(QWidget* iParent, QPushButton*& oButton) {
  // The caller places the returned group in its layout and connects the button it gets through
  // oButton, since each page aims the picker at its own two edits.
  auto* group = new QGroupBox(DHDFormText("Automatic Setup"), iParent);
  oButton = new QPushButton(DHDFormText("Select Fader Channel..."), group);
  (new QVBoxLayout(group))->addWidget(oButton);
  return group;
}

// What the worker fetching the console's data hands back to the dialog.
struct TCAPIFetch {
  // Set by the worker after Data and Error are written. Being atomic, it also publishes them: a
  // GUI thread that reads true sees both complete.
  std::atomic<bool> Done{false};
  IPersistentObjectPtr Data;
  std::string Error;
  QEventLoop* Loop = nullptr;  // touched on the GUI thread only
};

}  // namespace

// Lets one edit serve many entries: iTarget is asked at each text change and not once at binding,
// so the number goes to the entry selected at that moment. A null target means nothing is
// selected, and the change is dropped.
void TDHDControlAPIRemoteConfigForm::BindNumber(TNumberEdit* iEdit, std::function<int32_t*()> iTarget) {
  connect(iEdit, &QLineEdit::textChanged, this, [this, iEdit, iTarget] {
    // SetValue on the edit raises the same signal as typing; the flag keeps a mere display of an
    // entry from being written back.
    if (fLoading) return;
    if (int32_t* target = iTarget()) *target = iEdit->Value();
  });
}

TDHDControlAPIRemoteConfigForm::TDHDControlAPIRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                               IInterfacePtr iObject, void* iData)
    : TBaseRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(DHDFormText("Configure DHD Remote Control"));

  // The logic cells of the tables open the picker from their "..." button.
  auto* logicCells = new TInputAndButtonDelegate([this](QLineEdit& ioEdit) { SelectLogic(ioEdit); }, this);

  // ------------------------------------------------------------ General
  QWidget* general = DHDFormPage(Pages(), "General");
  auto* core = new QGroupBox(DHDFormText("Core Communication"), general);
  auto* coreForm = new QFormLayout(core);
  fURL = new QLineEdit(core);
  fToken = new QLineEdit(core);
  fToken->setEchoMode(QLineEdit::Password);
  coreForm->addRow(DHDFormText("URL:"), fURL);
  coreForm->addRow(DHDFormText("Token:"), fToken);
  auto* faders = new QGroupBox(DHDFormText("Number of Faders of Virtual Mixers"), general);
  auto* fadersLayout = new QVBoxLayout(faders);
  // Row m stands for mixer m + 1 and for FaderCount[m]: the row captioned 3 is row 2 and is stored
  // in FaderCount[2].
  fFaderCounts = new QTableWidget(MAX_DHD_MIXER, 2, faders);
  fFaderCounts->setHorizontalHeaderLabels({DHDFormText("Virtual Mixer"), DHDFormText("Faders")});
  fFaderCounts->verticalHeader()->hide();
  fFaderCounts->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  fFaderCounts->setEditTriggers(QAbstractItemView::AllEditTriggers);
  for (int m = 0; m < MAX_DHD_MIXER; ++m) {
    fFaderCounts->setItem(m, 0, DHDFixedCell(QString::number(m + 1)));
    // The empty item is needed: item() returns null for a cell that was never set, and
    // ShowFaderCounts calls setText on it without a check.
    fFaderCounts->setItem(m, 1, new QTableWidgetItem());
  }
  fRetrieve = new QPushButton(DHDFormText("Retrieve"), faders);
  auto* retrieveRow = new QHBoxLayout();
  retrieveRow->addStretch(1);
  retrieveRow->addWidget(fRetrieve);
  fadersLayout->addWidget(fFaderCounts);
  fadersLayout->addLayout(retrieveRow);
  general->layout()->addWidget(core);
  // The cast is needed for the stretch argument, which QLayout does not offer. It relies on
  // DHDFormPage giving its pages a QVBoxLayout; another layout type there would make this and the
  // similar casts below undefined.
  static_cast<QVBoxLayout*>(general->layout())->addWidget(faders, 1);
  connect(fURL, &QLineEdit::textChanged, this, [this] {
    // Another console, or another place on it: its data is fetched anew.
    fCoreData.reset();
    // Only the copy into fConfigData waits for fLoading; the cached console data is dropped on any
    // change of the text, including one made by DoLoad.
    if (!fLoading) fConfigData.URL = fURL->text().toStdString();
  });
  connect(fToken, &QLineEdit::textChanged, this, [this] {
    if (!fLoading) fConfigData.Token = fToken->text().toStdString();
  });
  connect(fFaderCounts, &QTableWidget::cellChanged, this, [this](int iRow, int iColumn) {
    // Column 0 shows just the mixer number and has no counterpart in fConfigData. The row test
    // guards the array index below.
    if (fLoading || iColumn != 1 || iRow < 0 || iRow >= MAX_DHD_MIXER) return;
    fConfigData.FaderCount[static_cast<size_t>(iRow)] = DHDNumberCellValue(fFaderCounts->item(iRow, 1));
  });
  // WithCoreData shows a failed request as a message, so no exception leaves the slot and passes
  // into Qt's signal code.
  connect(fRetrieve, &QPushButton::clicked, this, [this] { WithCoreData([this] { RetrieveFaderCounts(); }); });

  // ------------------------------------------------------------ Players
  ShowPlayersPage();
  auto* playerLayout = new QGridLayout(PlayerPanel());
  QGroupBox* setup = CAPISetupGroup(PlayerPanel(), fPlayerSetup);
  auto* assignment = new QGroupBox(DHDFormText("Assignment"), PlayerPanel());
  auto* assignmentForm = new QFormLayout(assignment);
  const TCAPIAssignment player = CAPIAssignmentFields(assignment, assignmentForm, "or fader number:", false);
  fPlayerMixer = player.Mixer;
  fPlayerFaderChannel = player.FaderChannel;
  fPlayerFader = player.Fader;
  auto* states = new QGroupBox(DHDFormText("State Indication Logics"), PlayerPanel());
  // Rows are addressed by the state's enum value, hence psActive + 1 of them; the same number
  // indexes StateLogic in the handler and in DoPlayerTabChange.
  fPlayerStates = new QTableWidget(psActive + 1, 2, states);
  fPlayerStates->setHorizontalHeaderLabels({DHDFormText("State"), DHDFormText("Logic")});
  fPlayerStates->verticalHeader()->hide();
  fPlayerStates->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  fPlayerStates->setEditTriggers(QAbstractItemView::AllEditTriggers);
  // A view does not take ownership of its delegate. This one belongs to the dialog and is shared
  // with the cart player table below.
  fPlayerStates->setItemDelegateForColumn(1, logicCells);
  for (int s = psIdle; s <= psActive; ++s) {
    fPlayerStates->setItem(s, 0, DHDFixedCell(QString::fromStdString(TEnum<TDHDPlayerState>::ToCaption(static_cast<TDHDPlayerState>(s)))));
    fPlayerStates->setItem(s, 1, new QTableWidgetItem());
  }
  (new QVBoxLayout(states))->addWidget(fPlayerStates);
  auto* options = new QGroupBox(DHDFormText("Options"), PlayerPanel());
  fPlayerOptions = new TCheckList(options);
  fPlayerOptions->SetMembers(EnumTypeInfo<TDHDPlayerOption>(), TEnumSet<TDHDPlayerOptions>::AllValues().Ordinals());
  (new QVBoxLayout(options))->addWidget(fPlayerOptions);
  playerLayout->addWidget(setup, 0, 0);
  playerLayout->addWidget(assignment, 1, 0);
  playerLayout->addWidget(states, 2, 0);
  playerLayout->addWidget(options, 0, 1, 3, 1);
  // Looks the entry up on each call. Keeping the pointer instead would tie the edits to the player
  // selected while the dialog was being built.
  auto playerEntry = [this] { return SelectedPlayerConfig(); };
  BindNumber(fPlayerMixer, [playerEntry] { return playerEntry() ? &playerEntry()->Mixer : nullptr; });
  BindNumber(fPlayerFaderChannel, [playerEntry] { return playerEntry() ? &playerEntry()->FaderChannel : nullptr; });
  BindNumber(fPlayerFader, [playerEntry] { return playerEntry() ? &playerEntry()->Fader : nullptr; });
  connect(fPlayerStates, &QTableWidget::cellChanged, this, [this](int iRow, int iColumn) {
    TDHDControlAPIPlayerConfig* entry = SelectedPlayerConfig();
    // The row becomes an index into StateLogic, so rows outside psIdle to psActive are refused
    // along with changes to the caption column.
    if (fLoading || !entry || iColumn != 1 || iRow < psIdle || iRow > psActive) return;
    entry->StateLogic[static_cast<size_t>(iRow)] = DHDNumberCellValue(fPlayerStates->item(iRow, 1));
  });
  connect(fPlayerOptions, &TCheckList::Toggled, this, [this] {
    if (TDHDControlAPIPlayerConfig* entry = SelectedPlayerConfig(); entry && !fLoading)
      entry->Options = TDHDPlayerOptions::FromOrdinals(fPlayerOptions->Checked(entry->Options.Ordinals()));
  });
  connect(fPlayerSetup, &QPushButton::clicked, this, [this] { SelectMixerAndFaderChannel(*fPlayerMixer, *fPlayerFaderChannel); });

  // ------------------------------------------------------------ Cartwall
  QWidget* cartwall = DHDFormPage(Pages(), "Cartwall");
  auto* cartTop = new QGridLayout();
  auto* cartFader = new QGroupBox(DHDFormText("Cartwall Fader"), cartwall);
  auto* cartFaderForm = new QFormLayout(cartFader);
  const TCAPIAssignment cart = CAPIAssignmentFields(cartFader, cartFaderForm, "or fader number:", false);
  // There is just one cartwall entry, so these fields have no BindNumber: DoLoad fills them and
  // DoSave reads them back. Until then a change here, typed or picked, exists only in the edits.
  fCartMixer = cart.Mixer;
  fCartFaderChannel = cart.FaderChannel;
  fCartFader = cart.Fader;
  QGroupBox* cartSetup = CAPISetupGroup(cartwall, fCartSetup);
  auto* buttonList = new QGroupBox(DHDFormText("External Button List for Cart Players"), cartwall);
  fButtonList = new TNumberEdit(buttonList);
  (new QFormLayout(buttonList))->addRow(DHDFormText("List ID:"), fButtonList);
  auto* cartOptions = new QGroupBox(DHDFormText("Options"), cartwall);
  fCartOptions = new TCheckList(cartOptions);
  fCartOptions->SetMembers(EnumTypeInfo<TDHDCartwallOption>(), TEnumSet<TDHDCartwallOptions>::AllValues().Ordinals());
  (new QVBoxLayout(cartOptions))->addWidget(fCartOptions);
  // Limits the list to the height of its rows, so that the table below gets the room. With 3 rows
  // of 18 pixels and a frame of 1 this gives 54 + 2 + 4 = 60. It must follow SetMembers, as an
  // empty list has a count of 0 and no row to measure.
  fCartOptions->setMaximumHeight(fCartOptions->sizeHintForRow(0) * fCartOptions->count() + 2 * fCartOptions->frameWidth() + 4);
  cartTop->addWidget(cartFader, 0, 0);
  cartTop->addWidget(cartSetup, 0, 1);
  cartTop->addWidget(buttonList, 1, 0);
  cartTop->addWidget(cartOptions, 1, 1);
  cartTop->setColumnStretch(0, 1);
  cartTop->setColumnStretch(1, 1);
  static_cast<QVBoxLayout*>(cartwall->layout())->addLayout(cartTop);
  auto* cartPlayers = new QGroupBox(DHDFormText("Player Logic IDs"), cartwall);
  fCartPlayers = DHDCreateCartPlayerTable(cartPlayers, logicCells);
  (new QVBoxLayout(cartPlayers))->addWidget(fCartPlayers);
  static_cast<QVBoxLayout*>(cartwall->layout())->addWidget(cartPlayers, 1);
  connect(fCartPlayers, &QTableWidget::cellChanged, this, [this](int iRow, int iColumn) {
    if (!fLoading) DHDCartPlayerCellEdited(fCartPlayers, iRow, iColumn, fConfigData.CartPlayerConfig);
  });
  connect(fCartSetup, &QPushButton::clicked, this, [this] { SelectMixerAndFaderChannel(*fCartMixer, *fCartFaderChannel); });

  // ------------------------------------------------------------ Voice Tracking
  QWidget* vt = DHDFormPage(Pages(), "Voice Tracking");
  fVTTabs = new QTabBar(vt);
  // SelectedVTConfig uses the tab position directly as index into VTConfig, so the tabs have to be
  // added in enum order and without gaps.
  for (int c = vtcPlayerA; c <= vtcMic; ++c)
    fVTTabs->addTab(QString::fromStdString(TEnum<TDHDVTChannel>::ToCaption(static_cast<TDHDVTChannel>(c))));
  auto* vtAssignment = new QGroupBox(DHDFormText("Assignment"), vt);
  auto* vtForm = new QFormLayout(vtAssignment);
  const TCAPIAssignment vtFields = CAPIAssignmentFields(vtAssignment, vtForm, "Fixed fader number:", true);
  fVTMixer = vtFields.Mixer;
  fVTFaderChannel = vtFields.FaderChannel;
  fVTFader = vtFields.Fader;
  QGroupBox* vtSetup = CAPISetupGroup(vt, fVTSetup);
  vt->layout()->addWidget(fVTTabs);
  vt->layout()->addWidget(vtAssignment);
  vt->layout()->addWidget(vtSetup);
  static_cast<QVBoxLayout*>(vt->layout())->addStretch(1);
  auto vtEntry = [this] { return SelectedVTConfig(); };
  BindNumber(fVTMixer, [vtEntry] { return vtEntry() ? &vtEntry()->Mixer : nullptr; });
  BindNumber(fVTFaderChannel, [vtEntry] { return vtEntry() ? &vtEntry()->FaderChannel : nullptr; });
  BindNumber(fVTFader, [vtEntry] { return vtEntry() ? &vtEntry()->Fader : nullptr; });
  // Connected only after the tabs and edits exist: adding the first tab to a QTabBar already emits
  // currentChanged, and ShowVTChannel writes to the three edits.
  connect(fVTTabs, &QTabBar::currentChanged, this, [this] { ShowVTChannel(); });
  connect(fVTSetup, &QPushButton::clicked, this, [this] { SelectMixerAndFaderChannel(*fVTMixer, *fVTFaderChannel); });

  // ------------------------------------------------------------ Logic
  QWidget* logic = DHDFormPage(Pages(), "Logic");
  auto* logicPages = new QTabWidget(logic);
  logic->layout()->addWidget(logicPages);
  QWidget* statesPage = DHDFormPage(logicPages, "States");
  fStateTabs = new QTabBar(statesPage);
  // As with the voice tracking tabs, the position is the index, here into GlobalStateConfig. A
  // state left out or moved would make the later tabs edit the wrong entry.
  for (int s = gsOnAir; s <= gsVTActive; ++s)
    fStateTabs->addTab(QString::fromStdString(DHDGlobalStateCaption(static_cast<TRemoteGlobalState>(s))));
  auto* stateGeneral = new QGroupBox(DHDFormText("General"), statesPage);
  auto* stateForm = new QFormLayout(stateGeneral);
  fStateLogic = DHDAddLogicField(stateGeneral, stateForm, "Logic:", [this](QLineEdit& ioEdit) { SelectLogic(ioEdit); });
  auto* stateOptions = new QGroupBox(DHDFormText("Options"), statesPage);
  fStateOptions = new TCheckList(stateOptions);
  fStateOptions->SetMembers(EnumTypeInfo<TDHDGlobalStateOption>(), TEnumSet<TDHDGlobalStateOptions>::AllValues().Ordinals());
  (new QVBoxLayout(stateOptions))->addWidget(fStateOptions);
  statesPage->layout()->addWidget(fStateTabs);
  statesPage->layout()->addWidget(stateGeneral);
  statesPage->layout()->addWidget(stateOptions);
  static_cast<QVBoxLayout*>(statesPage->layout())->addStretch(1);
  BindNumber(fStateLogic, [this] { return SelectedGlobalState() ? &SelectedGlobalState()->Logic : nullptr; });
  connect(fStateOptions, &TCheckList::Toggled, this, [this] {
    if (TDHDGlobalStateConfig* state = SelectedGlobalState(); state && !fLoading)
      state->Options = TDHDGlobalStateOptions::FromOrdinals(fStateOptions->Checked(state->Options.Ordinals()));
  });
  // Comes after the tabs for the same reason as on the voice tracking page: ShowGlobalState needs
  // fStateLogic and fStateOptions.
  connect(fStateTabs, &QTabBar::currentChanged, this, [this] { ShowGlobalState(); });
  QWidget* commandsPage = DHDFormPage(logicPages, "Commands");
  fCommands = DHDCreateLogicCommandTable(commandsPage, CommandList());
  commandsPage->layout()->addWidget(fCommands);
  connect(fCommands, &QTableWidget::cellChanged, this, [this](int iRow, int iColumn) {
    if (fLoading || iColumn < 1) return;
    // The row selects the command, and the flag tells column 1 from the columns after it. The
    // cell's text is handed over as typed, not converted to a number as in the other tables.
    fConfigData.LogicCommands.Set(iRow, iColumn == 1, fCommands->item(iRow, iColumn)->text().toStdString());
  });

}

// ---------------------------------------------------------------- the selected entries

TDHDControlAPIPlayerConfig* TDHDControlAPIRemoteConfigForm::SelectedPlayerConfig() {
  // Accepts playlists 0 to 32 and players 0 to 8. Anything else, such as -1, gives null, which
  // callers must check before use.
  if (SelectedPlaylist() < 0 || SelectedPlaylist() >= 33 || SelectedPlayer() < 0 || SelectedPlayer() >= 9) return nullptr;
  // Points into fConfigData itself, so a write through it changes the copy that DoSave sends to
  // the remote.
  return &fConfigData.PlayerConfig[static_cast<size_t>(SelectedPlaylist())][static_cast<size_t>(SelectedPlayer())];
}

TDHDControlAPIVTConfig* TDHDControlAPIRemoteConfigForm::SelectedVTConfig() {
  // Qt reports -1 when no tab is current; the range test below turns that into null.
  const int c = fVTTabs->currentIndex();
  return c >= 0 && c < DHD_VT_CHANNEL_COUNT ? &fConfigData.VTConfig[static_cast<size_t>(c)] : nullptr;
}

TDHDGlobalStateConfig* TDHDControlAPIRemoteConfigForm::SelectedGlobalState() {
  const int s = fStateTabs->currentIndex();
  return s >= 0 && s < DHD_GLOBAL_STATE_COUNT ? &fConfigData.GlobalStateConfig[static_cast<size_t>(s)] : nullptr;
}

// Shows the selected player's entry. Without a valid selection it returns before touching
// fLoading, and the fields keep what they showed.
void TDHDControlAPIRemoteConfigForm::DoPlayerTabChange() {
  const TDHDControlAPIPlayerConfig* entry = SelectedPlayerConfig();
  if (!entry) return;
  fLoading = true;
  fPlayerMixer->SetValue(entry->Mixer);
  fPlayerFaderChannel->SetValue(entry->FaderChannel);
  fPlayerFader->SetValue(entry->Fader);
  for (int s = psIdle; s <= psActive; ++s)
    fPlayerStates->item(s, 1)->setText(DHDNumberCellText(entry->StateLogic[static_cast<size_t>(s)]));
  fPlayerOptions->SetChecked(entry->Options.Ordinals());
  fLoading = false;
}

// Clearing the current cell makes the view commit an open editor, which raises cellChanged. That
// handler asks SelectedPlayerConfig for its target, so this has to run while the old player is
// still the selected one.
void TDHDControlAPIRemoteConfigForm::DoPlayerTabLeave() {
  // An open state-logic edit is kept for the player it was made for.
  fPlayerStates->setCurrentIndex(QModelIndex());
}

// Repaints the counts from fConfigData, both after loading and after Retrieve. The flag stops each
// setText from being parsed and stored again by the cellChanged handler.
void TDHDControlAPIRemoteConfigForm::ShowFaderCounts() {
  fLoading = true;
  for (int m = 0; m < MAX_DHD_MIXER; ++m) fFaderCounts->item(m, 1)->setText(DHDNumberCellText(fConfigData.FaderCount[static_cast<size_t>(m)]));
  fLoading = false;
}

void TDHDControlAPIRemoteConfigForm::ShowVTChannel() {
  const TDHDControlAPIVTConfig* entry = SelectedVTConfig();
  if (!entry) return;
  fLoading = true;
  fVTMixer->SetValue(entry->Mixer);
  fVTFaderChannel->SetValue(entry->FaderChannel);
  fVTFader->SetValue(entry->Fader);
  fLoading = false;
}

void TDHDControlAPIRemoteConfigForm::ShowGlobalState() {
  const TDHDGlobalStateConfig* entry = SelectedGlobalState();
  if (!entry) return;
  fLoading = true;
  fStateLogic->SetValue(entry->Logic);
  fStateOptions->SetChecked(entry->Options.Ordinals());
  // Stays inside the guarded part and gets the tab position, so it is run anew for each state
  // shown.
  DHDOfferConsoleMaster(fStateOptions, fStateTabs->currentIndex());
  fLoading = false;
}

// ---------------------------------------------------------------- load and save

void TDHDControlAPIRemoteConfigForm::DoLoad() {
  // The base class load runs with the flag up, so that signals it raises in this form are not
  // stored as edits.
  fLoading = true;
  inherited::DoLoad();
  // Has to be lowered before the return below: left up when there is no remote, it would make the
  // edit handlers ignore the user.
  fLoading = false;
  setWindowTitle(DHDFormText("Configure DHD Remote Control"));
  IDHDControlAPIRemotePtr remote = Remote();
  if (!remote) return;
  // From here on the dialog edits its own copy; the remote keeps its settings until DoSave.
  fConfigData = remote->GetConfigData();
  // The URL handler cannot be relied on for this, since setText emits nothing when the text stays
  // the same. Loading therefore drops the cached data itself.
  fCoreData.reset();
  fLoading = true;
  fURL->setText(QString::fromStdString(fConfigData.URL));
  fToken->setText(QString::fromStdString(fConfigData.Token));
  const TDHDControlAPICartwallConfig& cartwall = fConfigData.CartwallConfig;
  fCartMixer->SetValue(cartwall.Mixer);
  fCartFaderChannel->SetValue(cartwall.FaderChannel);
  fCartFader->SetValue(cartwall.Fader);
  fButtonList->SetValue(cartwall.ButtonList);
  fCartOptions->SetChecked(cartwall.Options.Ordinals());
  DHDShowLogicCommands(fCommands, fConfigData.LogicCommands);
  // Lowered here because the Show methods and DoPlayerTabChange raise and lower the flag
  // themselves, without nesting. Called under a raised flag, they would leave it down and expose
  // the rest of the fill to the edit handlers.
  fLoading = false;
  ShowFaderCounts();
  DHDFillCartPlayerTable(fCartPlayers, PlayoutConfig().CartPlayerCount, fConfigData.CartPlayerConfig);
  ShowVTChannel();
  ShowGlobalState();
  // The base load ran before fConfigData was read, so the selected player's fields are filled now
  // that its entry holds the remote's values.
  DoPlayerTabChange();
  if (MessageQueue()) MessageQueue()->BeginObserve(std::dynamic_pointer_cast<IObservable>(remote));
}

// Most of the work is already done by the edit handlers. What remains is to close open cell
// editors, whose values reach fConfigData through cellChanged, and to collect the cartwall fields.
// Both must come before SetConfigData, or those last edits would be missing from what the remote
// gets.
void TDHDControlAPIRemoteConfigForm::DoSave() {
  inherited::DoSave();
  // Edits still open in the tables are taken as typed.
  for (QTableWidget* table : {fFaderCounts, fPlayerStates, fCartPlayers, fCommands}) table->setCurrentIndex(QModelIndex());
  TDHDControlAPICartwallConfig& cartwall = fConfigData.CartwallConfig;
  cartwall.Mixer = fCartMixer->Value();
  cartwall.FaderChannel = fCartFaderChannel->Value();
  cartwall.Fader = fCartFader->Value();
  cartwall.ButtonList = fButtonList->Value();
  cartwall.Options = TDHDCartwallOptions::FromOrdinals(fCartOptions->Checked(cartwall.Options.Ordinals()));
  // Without a remote the collected values simply stay in the dialog's copy.
  if (IDHDControlAPIRemotePtr remote = Remote()) remote->SetConfigData(fConfigData);
}

// ---------------------------------------------------------------- the console's data

IPersistentObjectPtr TDHDControlAPIRemoteConfigForm::CoreData() {
  // One fetch serves the fader counts, the logic picker and the channel picker alike, until the
  // URL changes or DoLoad runs.
  if (fCoreData) return fCoreData;
  // The request runs on a worker; the dialog stays painted and takes no input meanwhile.
  auto fetch = std::make_shared<TCAPIFetch>();
  // The worker gets a plain pointer, so the instance must outlive the request. URL and token are
  // copied because widgets may be read on the GUI thread only.
  IInstanceData* instance = &Instance();
  const std::string url = fURL->text().toStdString(), token = fToken->text().toStdString();
  TAsyncThread::Run(
      [fetch, instance, url, token] {
        // An exception must not escape the thread function. Its text travels in Error and is
        // thrown again on the GUI thread.
        try {
          fetch->Data = FetchDHDControlAPIData(*instance, url, token);
        } catch (const std::exception& e) {
          fetch->Error = e.what();
        }
        // Must follow the writes to Data and Error, since the GUI thread reads both once it sees
        // this flag.
        fetch->Done = true;
        // Posts the wake-up to the application object, so it runs on the GUI thread, where Loop
        // may be touched. If the wait was skipped or is over, Loop is null and the call does
        // nothing. The captured shared pointer keeps the fetch alive until then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [fetch] { if (fetch->Loop) fetch->Loop->quit(); }, Qt::QueuedConnection);
      },
      "DHDControlAPIDataThread");
  // A request that has already finished needs neither the wait cursor nor the disabled dialog.
  if (!fetch->Done) {
    QPointer<QWidget> self(this);
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QEventLoop loop;
    fetch->Loop = &loop;
    // Checked again after Loop is set, so no finish is missed. If the worker ended since the first
    // check, the loop is not entered. If it ends between this check and exec, its queued quit
    // stays pending until the loop handles events, and then ends it.
    if (!fetch->Done) loop.exec();
    // The loop is a local variable, so a quit delivered late must find null here and not a
    // dangling pointer.
    fetch->Loop = nullptr;
    QApplication::restoreOverrideCursor();
    if (self) setEnabled(true);
  }
  // Thrown before the cache is set, so a failed request leaves nothing behind and the next use
  // asks the console again.
  if (!fetch->Error.empty()) throw EMessage(fetch->Error);
  // The URL may have changed while the request ran; the data stays only for the URL it came from.
  if (fURL->text().toStdString() == url) fCoreData = fetch->Data;
  // The caller gets the fetched data even when it was not cached, as it belongs to the URL that
  // was asked for.
  return fetch->Data;
}

// Runs iAction and reports whether it came through; a std::exception is shown as a message and
// becomes false. The template is defined here and not in the header, so only code in this file can
// use it.
template <class F>
bool TDHDControlAPIRemoteConfigForm::WithCoreData(F iAction) {
  try {
    iAction();
    return true;
  } catch (const std::exception& e) {
    DHDShowMessage(e.what(), true);
    return false;
  }
}

void TDHDControlAPIRemoteConfigForm::RetrieveFaderCounts() {
  // CoreData and the conversion run before the assignment, so if either throws, the counts and the
  // table stay as they were.
  fConfigData.FaderCount = DHDControlAPIFaderCounts(CoreData());
  ShowFaderCounts();
}

bool TDHDControlAPIRemoteConfigForm::SelectLogic(QLineEdit& ioEdit) {
  TDHDNameValueLines descriptions;
  // Only fetching and converting run under the catch; the picker opens afterwards. A false result
  // can thus mean a failed request, whose message has already been shown.
  if (!WithCoreData([&] { descriptions = DHDControlAPILogicDescriptions(CoreData()); })) return false;
  return DHDSelectLogicForEdit(this, descriptions, ioEdit);
}

bool TDHDControlAPIRemoteConfigForm::SelectMixerAndFaderChannel(QLineEdit& ioMixer, QLineEdit& ioChannel) {
  std::vector<TDHDControlAPIChannel> channels;
  if (!WithCoreData([&] { channels = DHDControlAPIChannels(CoreData()); })) return false;
  int32_t mixer = 0, channel = 0;
  TryStrToInt32(Trim(ioMixer.text().toStdString()), mixer);
  TryStrToInt32(Trim(ioChannel.text().toStdString()), channel);
  std::vector<std::string> lines;
  int preselected = -1;
  for (const TDHDControlAPIChannel& entry : channels) {
    // The size before push_back is the index the entry is about to get. With channels 1/1, 1/2 and
    // 2/1 and the fields holding 2 and 1, the third entry matches at size 2, so row 2 is
    // preselected. The last test keeps the first of several equal entries; without a match -1
    // remains.
    if (entry.Mixer == mixer && entry.Channel == channel && preselected < 0) preselected = static_cast<int>(lines.size());
    // Exactly one line per channel and in the same order, because the chosen line number is used
    // as index into channels.
    lines.push_back(DHDControlAPIChannelText(entry));
  }
  int index = -1;
  if (!ShowSelectSingleItemDialog(this, Translate("Select Fader Channel"), lines, index, preselected)) return false;
  // Guards the two accesses below against a dialog that was accepted without a row, which leaves
  // index at -1.
  if (index < 0 || index >= static_cast<int>(channels.size())) return false;
  // For the player and voice tracking edits, setText raises textChanged and so stores the number
  // through BindNumber; the cartwall edits wait for DoSave. The separate fader number field is
  // left as it is.
  ioMixer.setText(QString::number(channels[static_cast<size_t>(index)].Mixer));
  ioChannel.setText(QString::number(channels[static_cast<size_t>(index)].Channel));
  return true;
}

}  // namespace skarvel
