/*
 * Builds the settings dialog and edits a working copy of the remote's settings, fConfigData.
 * DoLoad takes the copy from the remote and fills the widgets, the change handlers write player,
 * voice-tracking, cart and button edits into it, and DoSave hands it back as a whole. fLoading
 * mutes those handlers while code, not the user, changes a widget. The monitor page stands apart
 * from this: it shows packets that arrive as queue messages once DoLoad has begun observing the
 * remote.
 */
#include "modules/DHD/GUI/RM2200DRemoteConfigForm.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstdio>

#include "Classes/text/Tools.h"
#include "GUI/Framework/Translate.h"
#include "modules/DHD/GUI/DHDFormParts.h"

namespace skarvel {

// Bytes 1 to 3 of a four-byte payload carry the description. For a fader assignment, 03 01 2C
// after the command byte reads "Audio Source ID 300 assigned to fader 3" (1 * 256 + 44); for a
// button, 00 05 01 reads "Button 5 on". Other payloads show their bytes alone.
std::string RM2200DMonitorText(const std::string& iPayload, bool iReceived) {
  std::string hex;
  for (char c : iPayload) {
    // Four characters hold two digits and the terminator. The cast to unsigned char matters where
    // char is signed: a byte of 0x80 or more would otherwise widen to a negative int and print as
    // FFFFFF80, cut to fit.
    char byte[4];
    std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned char>(c));
    hex += (hex.empty() ? "" : " ") + std::string(byte);
  }
  const auto at = [&](size_t i) { return static_cast<int>(static_cast<unsigned char>(iPayload[i])); };
  std::string description;
  // The size is tested first, so the indexes up to 3 are in range and an empty payload is never
  // indexed.
  if (iPayload.size() == 4 && at(0) == RM2200D_CMD_CTRL_BUTTON)
    description = "Button " + std::to_string(at(2)) + (at(3) != 0 ? " on" : " off");
  else if (iPayload.size() == 4 && at(0) == RM2200D_CMD_PARAM_FADERASSIGN)
    description = "Audio Source ID " + std::to_string(at(2) * 256 + at(3)) + " assigned to fader " + std::to_string(at(1));
  return std::string(iReceived ? "receive: " : "send: ") + hex + (description.empty() ? "" : " (" + description + ")");
}

// Creates the pages and connects the handlers but loads no settings; the table cells stay without
// items until DoLoad sets them.
TRM2200DRemoteConfigForm::TRM2200DRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                   void* iData)
    : TBaseTCPRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(DHDFormText("Configure DHD RM2200D Remote Control"));

  ShowPlayersPage();
  auto* playerLayout = new QVBoxLayout(PlayerPanel());
  auto* assignment = new QGroupBox(DHDFormText("Assignment"), PlayerPanel());
  auto* assignmentForm = new QFormLayout(assignment);
  fPlayerFader = new TNumberEdit(assignment);
  // The remote skips an Audio Source ID of -1 when it matches faders, while 0 is compared like any
  // other ID.
  fPlayerAudioID = new TNumberEdit(assignment, -1);
  assignmentForm->addRow(DHDFormText("Fixed fader number:"), fPlayerFader);
  assignmentForm->addRow(new QLabel(DHDFormText("or"), assignment));
  assignmentForm->addRow(DHDFormText("Audio Source ID:"), fPlayerAudioID);
  auto* options = new QGroupBox(DHDFormText("Options"), PlayerPanel());
  fPlayerOptions = new TCheckList(options);
  fPlayerOptions->SetMembers(EnumTypeInfo<TRM2200DPlayerOption>(), TEnumSet<TRM2200DPlayerOptions>::AllValues().Ordinals());
  (new QVBoxLayout(options))->addWidget(fPlayerOptions);
  playerLayout->addWidget(assignment);
  playerLayout->addWidget(options, 1);
  // The target is looked up at each edit, so one handler serves whichever player tab is selected.
  // Without the fLoading test, filling the edits on a tab change would count as user input.
  connect(fPlayerFader, &QLineEdit::textChanged, this, [this] {
    if (TRM2200DPlayerConfig* player = SelectedPlayerConfig(); player && !fLoading) player->Fader = fPlayerFader->Value();
  });
  connect(fPlayerAudioID, &QLineEdit::textChanged, this, [this] {
    if (TRM2200DPlayerConfig* player = SelectedPlayerConfig(); player && !fLoading) player->AudioID = fPlayerAudioID->Value();
  });
  connect(fPlayerOptions, &TCheckList::Toggled, this, [this] {
    if (TRM2200DPlayerConfig* player = SelectedPlayerConfig(); player && !fLoading)
      player->Options = TRM2200DPlayerOptions::FromOrdinals(fPlayerOptions->Checked(player->Options.Ordinals()));
  });

  QWidget* cartwall = DHDFormPage(Pages(), "Cartwall");
  auto* cartFader = new QGroupBox(DHDFormText("Cartwall Fader"), cartwall);
  auto* cartForm = new QFormLayout(cartFader);
  fCartFader = new TNumberEdit(cartFader);
  fCartAudioID = new TNumberEdit(cartFader, -1);
  cartForm->addRow(DHDFormText("Fixed fader number:"), fCartFader);
  cartForm->addRow(DHDFormText("Audio Source ID:"), fCartAudioID);
  auto* cartPlayers = new QGroupBox(DHDFormText("Player Logic IDs"), cartwall);
  fCartPlayers = new QTableWidget(0, 3, cartPlayers);
  fCartPlayers->setHorizontalHeaderLabels({DHDFormText("#"), DHDFormText("Start"), DHDFormText("Type")});
  fCartPlayers->verticalHeader()->hide();
  fCartPlayers->setEditTriggers(QAbstractItemView::AllEditTriggers);
  fCartPlayers->setItemDelegateForColumn(2, new TCommandCellDelegate({"Pulse", "Tally"}, fCartPlayers));
  (new QVBoxLayout(cartPlayers))->addWidget(fCartPlayers);
  cartwall->layout()->addWidget(cartFader);
  cartwall->layout()->addWidget(cartPlayers);
  // Column 0 holds the fixed cart number and is skipped. Row 0 belongs to cart 1, hence the + 1;
  // entry 0 of CartPlayerConfig is not edited here.
  connect(fCartPlayers, &QTableWidget::cellChanged, this, [this](int iRow, int iColumn) {
    if (fLoading || iRow < 0 || iRow >= MAX_CART_PLAYER_CONFIG || iColumn < 1) return;
    TRM2200DCartPlayerConfig& cart = fConfigData.CartPlayerConfig[static_cast<size_t>(iRow + 1)];
    QTableWidgetItem* item = fCartPlayers->item(iRow, iColumn);
    const std::string text = Trim(item->text().toStdString());
    if (iColumn == 1) {
      // Text that is no number is stored as 0, which stands for no button: DoLoad shows it as an
      // empty cell, and the remote reports button numbers from 1 up.
      int32_t button = 0;
      cart.StartButton = TryStrToInt32(text, button) ? button : 0;
      return;
    }
    // A text that is no type keeps the type it had.
    TEnum<TDHDLogicType>::TryFromKey(text, cart.StartLogicType);
    // Writes the accepted type back in its standard spelling. setText emits cellChanged again, so
    // the flag keeps this handler from re-entering itself.
    fLoading = true;
    item->setText(QString::fromStdString(TEnum<TDHDLogicType>::ToKey(cart.StartLogicType)));
    fLoading = false;
  });

  QWidget* vt = DHDFormPage(Pages(), "Voice Tracking");
  fVTTabs = new QTabBar(vt);
  // The tabs must follow the channel order, because SelectedVTConfig uses the tab index directly
  // as the index into VTConfig.
  for (int c = vtcPlayerA; c <= vtcMic; ++c) fVTTabs->addTab(QString::fromStdString(TEnum<TDHDVTChannel>::ToCaption(static_cast<TDHDVTChannel>(c))));
  auto* vtForm = new QFormLayout();
  fVTFader = new TNumberEdit(vt);
  fVTAudioID = new TNumberEdit(vt, -1);
  vtForm->addRow(DHDFormText("Fixed fader number:"), fVTFader);
  vtForm->addRow(DHDFormText("Audio Source ID:"), fVTAudioID);
  vt->layout()->addWidget(fVTTabs);
  // QLayout itself has neither addLayout nor addStretch. The cast is unchecked and relies on
  // DHDFormPage giving the page a QVBoxLayout.
  static_cast<QVBoxLayout*>(vt->layout())->addLayout(vtForm);
  static_cast<QVBoxLayout*>(vt->layout())->addStretch(1);
  // Connected only after the tabs and both edits exist, since adding the first tab already changes
  // the current index and ShowVTChannel uses the edits. DoLoad therefore shows the first channel
  // itself.
  connect(fVTTabs, &QTabBar::currentChanged, this, [this] { ShowVTChannel(); });
  connect(fVTFader, &QLineEdit::textChanged, this, [this] {
    if (TRM2200DVTConfig* entry = SelectedVTConfig(); entry && !fLoading) entry->Fader = fVTFader->Value();
  });
  connect(fVTAudioID, &QLineEdit::textChanged, this, [this] {
    if (TRM2200DVTConfig* entry = SelectedVTConfig(); entry && !fLoading) entry->AudioID = fVTAudioID->Value();
  });

  QWidget* buttons = DHDFormPage(Pages(), "Buttons");
  fButtons = new QTableWidget(MAX_RM2200D_BUTTON, 2, buttons);
  fButtons->setHorizontalHeaderLabels({DHDFormText("On"), DHDFormText("Off")});
  QStringList numbers;
  for (int b = 1; b <= MAX_RM2200D_BUTTON; ++b) numbers << QString::number(b);
  fButtons->setVerticalHeaderLabels(numbers);
  fButtons->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  fButtons->setItemDelegate(new TCommandCellDelegate(CommandList(), fButtons));
  fButtons->setEditTriggers(QAbstractItemView::AllEditTriggers);
  buttons->layout()->addWidget(fButtons);
  // Rows count from 0 and buttons from 1, so row 4, column 1 is the "Off" command of button 5.
  connect(fButtons, &QTableWidget::cellChanged, this, [this](int iRow, int iColumn) {
    if (!fLoading) fConfigData.ButtonCommands.Set(iRow + 1, iColumn == 0, fButtons->item(iRow, iColumn)->text().toStdString());
  });

  QWidget* monitor = DHDFormPage(Pages(), "Monitor");
  fMonitor = new TMonitorText(monitor);
  monitor->layout()->addWidget(fMonitor);
}

// Points into fConfigData, so writing through the result changes the working copy at once. Indexes
// count from 0: entry [1][2] belongs to the player the remote names "PLAYER 2-3". Callers must
// handle nullptr, which is returned outside the 33 by 9 table.
TRM2200DPlayerConfig* TRM2200DRemoteConfigForm::SelectedPlayerConfig() {
  if (SelectedPlaylist() < 0 || SelectedPlaylist() >= 33 || SelectedPlayer() < 0 || SelectedPlayer() >= 9) return nullptr;
  return &fConfigData.PlayerConfig[static_cast<size_t>(SelectedPlaylist())][static_cast<size_t>(SelectedPlayer())];
}

// Without a current tab the index is -1 and the result nullptr; otherwise it points into the
// working copy.
TRM2200DVTConfig* TRM2200DRemoteConfigForm::SelectedVTConfig() {
  const int c = fVTTabs->currentIndex();
  return c >= 0 && c < DHD_VT_CHANNEL_COUNT ? &fConfigData.VTConfig[static_cast<size_t>(c)] : nullptr;
}

// Nothing has to be saved from the tab being left, because the handlers stored its edits as they
// were made. fLoading is a plain flag, not a counter: it is false on return, so a caller that
// still needs it set must set it again.
void TRM2200DRemoteConfigForm::DoPlayerTabChange() {
  const TRM2200DPlayerConfig* player = SelectedPlayerConfig();
  if (!player) return;
  fLoading = true;
  fPlayerFader->SetValue(player->Fader);
  fPlayerAudioID->SetValue(player->AudioID);
  fPlayerOptions->SetChecked(player->Options.Ordinals());
  fLoading = false;
}

// Works like DoPlayerTabChange, for the voice-tracking channel, and also clears fLoading at its
// end.
void TRM2200DRemoteConfigForm::ShowVTChannel() {
  const TRM2200DVTConfig* entry = SelectedVTConfig();
  if (!entry) return;
  fLoading = true;
  fVTFader->SetValue(entry->Fader);
  fVTAudioID->SetValue(entry->AudioID);
  fLoading = false;
}

// Reads the settings once into fConfigData; later edits touch only that copy. An object that is no
// RM2200D remote leaves the widgets as they are.
void TRM2200DRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  setWindowTitle(DHDFormText("Configure DHD RM2200D Remote Control"));
  auto remote = std::dynamic_pointer_cast<IRM2200DRemote>(Object());
  if (!remote) return;
  fConfigData = remote->GetConfigData();
  // setItem and SetValue trigger the change handlers, so they stay muted until the tables are
  // complete.
  fLoading = true;
  fCartFader->SetValue(fConfigData.CartwallConfig.Fader);
  fCartAudioID->SetValue(fConfigData.CartwallConfig.AudioID);
  // The clamp keeps the cart numbers within CartPlayerConfig. Settings of carts beyond the
  // configured count get no row but stay in fConfigData, so saving hands them back unchanged.
  const int carts = std::clamp(PlayoutConfig().CartPlayerCount, 0, MAX_CART_PLAYER_CONFIG);
  fCartPlayers->setRowCount(carts);
  for (int n = 1; n <= carts; ++n) {
    const TRM2200DCartPlayerConfig& cart = fConfigData.CartPlayerConfig[static_cast<size_t>(n)];
    fCartPlayers->setItem(n - 1, 0, DHDFixedCell(QString::number(n)));
    fCartPlayers->setItem(n - 1, 1, new QTableWidgetItem(cart.StartButton == 0 ? QString() : QString::number(cart.StartButton)));
    fCartPlayers->setItem(n - 1, 2, new QTableWidgetItem(QString::fromStdString(TEnum<TDHDLogicType>::ToKey(cart.StartLogicType))));
  }
  for (int b = 1; b <= MAX_RM2200D_BUTTON; ++b) {
    fButtons->setItem(b - 1, 0, new QTableWidgetItem(QString::fromStdString(fConfigData.ButtonCommands.Get(b, true))));
    fButtons->setItem(b - 1, 1, new QTableWidgetItem(QString::fromStdString(fConfigData.ButtonCommands.Get(b, false))));
  }
  fLoading = false;
  // Both calls clear fLoading when they finish, so they have to come after the tables are filled.
  ShowVTChannel();
  DoPlayerTabChange();
  if (MessageQueue()) MessageQueue()->BeginObserve(std::dynamic_pointer_cast<IObservable>(remote));
}

void TRM2200DRemoteConfigForm::DoSave() {
  inherited::DoSave();
  // An edit still open in the button grid is taken as typed.
  fButtons->setCurrentIndex(QModelIndex());
  // Leaving the current cell commits its open editor, and the cellChanged handler then puts the
  // text into fConfigData. This has to happen before SetConfigData, or the last edit would be
  // lost.
  fCartPlayers->setCurrentIndex(QModelIndex());
  // The two cartwall edits have no change handler, so their values enter the copy only here.
  fConfigData.CartwallConfig.Fader = fCartFader->Value();
  fConfigData.CartwallConfig.AudioID = fCartAudioID->Value();
  if (auto remote = std::dynamic_pointer_cast<IRM2200DRemote>(Object())) remote->SetConfigData(fConfigData);
}

// The queue can deliver other message types too, which are left to the inherited method. The data
// count is checked before DataAt(0) is read.
void TRM2200DRemoteConfigForm::DoProcessMessage(const TMessageRec& iMessage) {
  inherited::DoProcessMessage(iMessage);
  if ((iMessage.MessageType != MSG_RM2200D_SEND && iMessage.MessageType != MSG_RM2200D_RECEIVE) || iMessage.DataCount() < 1) return;
  fMonitor->AddLine(RM2200DMonitorText(iMessage.DataAt(0).AsString(), iMessage.MessageType == MSG_RM2200D_RECEIVE));
}

}  // namespace skarvel
