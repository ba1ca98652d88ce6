/*
 * Builds the pages of the Airence dialog and moves values between the widgets and fConfigData, a
 * working copy of the remote's record. The constructor creates the widgets, DoLoad fetches the
 * record and fills the tables, and DoSave reads the tables back into the copy and hands it to the
 * remote. One set of player widgets serves whichever player is selected: its signals write an edit
 * into the copy at once, and DoPlayerTabChange shows the values of a newly selected player. While
 * it does so, fLoading keeps the handlers from taking the display for an edit.
 */
#include "modules/DRDesks/GUI/AirenceRemoteConfigForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

QString AirenceText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// Entries are added in ordinal order, so an entry's index is the enum value. DoLoad and DoSave
// cast between the two, so sorting the box or skipping an entry would store wrong values.
template <class E>
QComboBox* AirenceEnumBox(QWidget* iParent) {
  auto* box = new QComboBox(iParent);
  for (int i = 0; i < TEnum<E>::Count(); ++i)
    box->addItem(QString::fromStdString(Translate(TEnum<E>::ToCaption(static_cast<E>(i)))));
  return box;
}

TOrdinalSet AirenceOptionSet(const TAirencePlayerConfig& iPlayer) {
  TOrdinalSet set;
  if (iPlayer.PFL) set.Include(apoPFL);
  if (iPlayer.UsePause) set.Include(apoUsePause);
  return set;
}

// Column 0 holds the state's caption. These numbers must follow the order of the header labels set
// in the constructor.
enum { kAirenceColorColumn = 1, kAirenceBlinkColumn = 2, kAirenceBlinkColorColumn = 3, kAirenceSpeedColumn = 4 };

}  // namespace

TAirenceRemoteConfigForm::TAirenceRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                   void* iData)
    : TBaseRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(AirenceText("D&R Airence Configuration"));

  ShowPlayersPage();
  auto* playerLayout = new QVBoxLayout(PlayerPanel());
  auto* assignment = new QWidget(PlayerPanel());
  auto* assignmentForm = new QFormLayout(assignment);
  fPlayerChannel = new QComboBox(assignment);
  fPlayerChannel->addItem(AirenceText("none"));
  for (int usb = 1; usb <= AIRENCE_USB_CHANNELS; ++usb) fPlayerChannel->addItem("USB " + QString::number(usb));
  assignmentForm->addRow(AirenceText("USB channel used by this player:"), fPlayerChannel);
  fPlayerOptions = new TCheckList(PlayerPanel());
  fPlayerOptions->SetMembers(EnumTypeInfo<TAirencePlayerOption>(), TOrdinalSet{apoPFL, apoUsePause});
  playerLayout->addWidget(assignment);
  playerLayout->addWidget(fPlayerOptions, 1);
  // The edit goes into the copy straight away because the box is reused for the next player. Qt
  // reports -1 when nothing is selected, and std::max turns that into 0, the "none" entry.
  connect(fPlayerChannel, &QComboBox::currentIndexChanged, this, [this](int iIndex) {
    if (TAirencePlayerConfig* player = SelectedPlayerConfig(); player && !fLoading)
      player->USBChannel = std::max(iIndex, 0);
  });
  // Both flags are taken from the list on each toggle, so the handler need not know which entry
  // changed.
  connect(fPlayerOptions, &TCheckList::Toggled, this, [this] {
    if (TAirencePlayerConfig* player = SelectedPlayerConfig(); player && !fLoading) {
      const TOrdinalSet checked = fPlayerOptions->Checked(AirenceOptionSet(*player));
      player->PFL = checked.Contains(apoPFL);
      player->UsePause = checked.Contains(apoUsePause);
    }
  });

  auto* cartwall = new QWidget(Pages());
  auto* cartwallLayout = new QVBoxLayout(cartwall);
  fCartwallEnabled = new QCheckBox(AirenceText("Use control switches for cartwall"), cartwall);
  cartwallLayout->addWidget(fCartwallEnabled);
  auto* buttonsForm = new QFormLayout();
  fCartwallButtons = AirenceEnumBox<TAirenceCartwallButtons>(cartwall);
  buttonsForm->addRow(AirenceText("Buttons to use for Cartwall"), fCartwallButtons);
  cartwallLayout->addLayout(buttonsForm);
  auto* colors = new QGroupBox(AirenceText("Color Settings"), cartwall);
  // A row is a position in AIRENCE_STORED_STATES, not the state's own value. DoLoad and DoSave go
  // through the same list to find the state of a row.
  fColors = new QTableWidget(static_cast<int>(AIRENCE_STORED_STATES.size()), 5, colors);
  fColors->setHorizontalHeaderLabels({AirenceText("State"), AirenceText("Color"), AirenceText("Blink"),
                                      AirenceText("Blink Color"), AirenceText("Speed")});
  fColors->verticalHeader()->hide();
  fColors->horizontalHeader()->setStretchLastSection(true);
  for (int row = 0; row < fColors->rowCount(); ++row) {
    auto* state = new QTableWidgetItem(QString::fromStdString(
        Translate(TEnum<TPlayerState>::ToCaption(AIRENCE_STORED_STATES[static_cast<size_t>(row)]))));
    state->setFlags(state->flags() & ~Qt::ItemIsEditable);
    fColors->setItem(row, 0, state);
    fColors->setCellWidget(row, kAirenceColorColumn, AirenceEnumBox<TAirenceColor>(fColors));
    auto* blink = new QTableWidgetItem(AirenceText("Blink"));
    // These flags replace the defaults, so the cell can be ticked but neither selected nor typed
    // into. Qt draws the tick box once DoLoad has given the item a check state.
    blink->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    fColors->setItem(row, kAirenceBlinkColumn, blink);
    fColors->setCellWidget(row, kAirenceBlinkColorColumn, AirenceEnumBox<TAirenceColor>(fColors));
    fColors->setCellWidget(row, kAirenceSpeedColumn, AirenceEnumBox<TAirenceBlinkSpeed>(fColors));
  }
  (new QVBoxLayout(colors))->addWidget(fColors);
  cartwallLayout->addWidget(colors, 1);
  Pages()->addTab(cartwall, AirenceText("Cartwall"));
  Link(fCartwallEnabled, "CartwallEnabled");
  Link(fCartwallButtons, "CartwallButtons");

  auto* switches = new QWidget(Pages());
  auto* switchesLayout = new QVBoxLayout(switches);
  fSwitches = new TCommandTable({AirenceText("SW #"), AirenceText("On"), AirenceText("Off")}, CommandList(), switches);
  std::vector<std::string> rows;
  // The first row is switch AIRENCE_SW_MIN, while DoLoad and DoSave look for switch s in row s -
  // 1. The two agree only as long as the minimum is 1.
  for (int s = AIRENCE_SW_MIN; s <= AIRENCE_SW_MAX; ++s) rows.push_back(std::to_string(s));
  fSwitches->SetRows(rows);
  fSwitches->setColumnWidth(0, 60);
  fSwitches->setColumnWidth(1, 220);
  switchesLayout->addWidget(fSwitches, 1);
  Pages()->addTab(switches, AirenceText("Switches"));

  auto* advanced = new QWidget(Pages());
  auto* advancedForm = new QFormLayout(advanced);
  fReadMode = new QLineEdit(advanced);
  advancedForm->addRow(AirenceText("Read timeout (ms):"), fReadMode);
  fLogging = new QCheckBox(AirenceText("Enable debug log file"), advanced);
  advancedForm->addRow(fLogging);
  Pages()->addTab(advanced, AirenceText("Advanced"));
  Link(fReadMode, "ReadMode");
  Link(fLogging, "EnableLogging");
  resize(640, 540);
}

// Points into fConfigData, so writing through the result changes the copy that DoSave hands over.
// Valid selections are playlists 0 to 32 and players 0 to 8; with anything else, such as -1, the
// result is null and callers must test for it.
TAirencePlayerConfig* TAirenceRemoteConfigForm::SelectedPlayerConfig() {
  if (SelectedPlaylist() < 0 || SelectedPlaylist() >= 33 || SelectedPlayer() < 0 || SelectedPlayer() >= 9)
    return nullptr;
  return &fConfigData.PlayerConfig[static_cast<size_t>(SelectedPlaylist())][static_cast<size_t>(SelectedPlayer())];
}

void TAirenceRemoteConfigForm::DoPlayerTabChange() {
  const TAirencePlayerConfig* player = SelectedPlayerConfig();
  if (!player) return;
  // Setting the index below emits currentIndexChanged at once. Without the flag the handler would
  // write the clamped value back: a stored channel of 7 is shown as the last USB entry, yet the
  // copy keeps 7 until the user picks another.
  fLoading = true;
  fPlayerChannel->setCurrentIndex(std::clamp(player->USBChannel, 0, AIRENCE_USB_CHANNELS));
  fPlayerOptions->SetChecked(AirenceOptionSet(*player));
  fLoading = false;
}

void TAirenceRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  auto remote = std::dynamic_pointer_cast<IAirenceRemote>(Object());
  if (!remote) return;
  fConfigData = remote->GetConfigData();
  for (int row = 0; row < fColors->rowCount(); ++row) {
    // The LED array is indexed by the state's value, so the row has to be translated first.
    const TAirenceColorConfig& led = fConfigData.CartwallLEDConfig[AIRENCE_STORED_STATES[static_cast<size_t>(row)]];
    static_cast<QComboBox*>(fColors->cellWidget(row, kAirenceColorColumn))->setCurrentIndex(led.Color);
    fColors->item(row, kAirenceBlinkColumn)->setCheckState(led.Blink ? Qt::Checked : Qt::Unchecked);
    static_cast<QComboBox*>(fColors->cellWidget(row, kAirenceBlinkColorColumn))->setCurrentIndex(led.BlinkColor);
    static_cast<QComboBox*>(fColors->cellWidget(row, kAirenceSpeedColumn))->setCurrentIndex(led.BlinkSpeed);
  }
  for (int s = AIRENCE_SW_MIN; s <= AIRENCE_SW_MAX; ++s) {
    // The record keeps Off at index 0 and On at index 1, while the table has On in column 1 and
    // Off in column 2. For switch 5, row 4 gets [5][1] in column 1 and [5][0] in column 2.
    fSwitches->SetCommand(s - 1, 1, fConfigData.SwitchCommands[static_cast<size_t>(s)][1]);
    fSwitches->SetCommand(s - 1, 2, fConfigData.SwitchCommands[static_cast<size_t>(s)][0]);
  }
  // The copy has just been replaced, so the player widgets must be refreshed from it.
  DoPlayerTabChange();
}

void TAirenceRemoteConfigForm::DoSave() {
  inherited::DoSave();
  // Comes before the Command calls below, so that an edit still in progress is finished when the
  // cells are read.
  fSwitches->EndEdit();
  auto remote = std::dynamic_pointer_cast<IAirenceRemote>(Object());
  if (!remote) return;
  for (int row = 0; row < fColors->rowCount(); ++row) {
    // Only the listed states are overwritten; the entries of other states keep what DoLoad
    // fetched. The player settings need no step here, as their handlers have already written them.
    TAirenceColorConfig& led = fConfigData.CartwallLEDConfig[AIRENCE_STORED_STATES[static_cast<size_t>(row)]];
    led.Color = static_cast<TAirenceColor>(
        static_cast<QComboBox*>(fColors->cellWidget(row, kAirenceColorColumn))->currentIndex());
    led.Blink = fColors->item(row, kAirenceBlinkColumn)->checkState() == Qt::Checked;
    led.BlinkColor = static_cast<TAirenceColor>(
        static_cast<QComboBox*>(fColors->cellWidget(row, kAirenceBlinkColorColumn))->currentIndex());
    led.BlinkSpeed = static_cast<TAirenceBlinkSpeed>(
        static_cast<QComboBox*>(fColors->cellWidget(row, kAirenceSpeedColumn))->currentIndex());
  }
  for (int s = AIRENCE_SW_MIN; s <= AIRENCE_SW_MAX; ++s) {
    fConfigData.SwitchCommands[static_cast<size_t>(s)][1] = fSwitches->Command(s - 1, 1);
    fConfigData.SwitchCommands[static_cast<size_t>(s)][0] = fSwitches->Command(s - 1, 2);
  }
  // The whole record goes back, including the parts this dialog does not show, which is why DoSave
  // starts from the loaded copy.
  remote->SetConfigData(fConfigData);
}

}  // namespace skarvel
