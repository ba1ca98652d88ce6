/*
 * Builds the Airlite dialog, whose contents depend on the desk model. The constructor makes the
 * widgets but leaves the channel boxes and the module table empty; DoLoad asks the remote for its
 * model, fills or hides entries to suit, and only then puts in the values. Edits to a player go at
 * once into fConfigData, the working copy, while the tables are read back in DoSave. fLoading
 * mutes the player handlers whenever code, not the user, changes those widgets.
 */
#include "modules/DRDesks/GUI/AirliteRemoteConfigForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

QString AirliteText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// The index of an entry equals the enum value because entries are added in ordinal order; the
// casts in DoLoad and DoSave depend on it.
template <class E>
QComboBox* AirliteEnumBox(QWidget* iParent) {
  auto* box = new QComboBox(iParent);
  for (int i = 0; i < TEnum<E>::Count(); ++i)
    box->addItem(QString::fromStdString(Translate(TEnum<E>::ToCaption(static_cast<E>(i)))));
  return box;
}

// A colour box shows its colour: off in the button face, red and green pure.
QComboBox* AirliteColorBox(QWidget* iParent) {
  QComboBox* box = AirliteEnumBox<TAirliteColor>(iParent);
  const auto paint = [box](int iIndex) {
    box->setStyleSheet(iIndex == alcRed     ? "QComboBox { background-color: #ff0000; }"
                       : iIndex == alcGreen ? "QComboBox { background-color: #00ff00; }"
                                            : QString());
  };
  // The box already stands at entry 0 when this is connected, so it has no style sheet until its
  // index first changes. Passing the box as context ends the connection along with it.
  QObject::connect(box, &QComboBox::currentIndexChanged, box, paint);
  return box;
}

// "none", then "Module m (USB u)" for the model's USB modules.
void FillChannelBox(QComboBox& ioBox, const TAirliteModelConfig& iModel) {
  // Clearing and refilling move the current index and emit currentIndexChanged, so the caller must
  // set fLoading first when the box has a handler.
  ioBox.clear();
  ioBox.addItem(AirliteText("none"));
  // The entry's index is the USB number, with "none" at 0; the offset only affects the module
  // number shown. With an offset of 2, USB 1 reads "Module 3 (USB 1)" and still has index 1.
  for (int u = 1; u <= iModel.USBModuleCount; ++u)
    ioBox.addItem(QString::fromStdString(
        TranslateFmt("Module %d (USB %d)", {std::to_string(u + iModel.USBModuleOffset), std::to_string(u)})));
}

enum { kColorColumn = 1, kBlinkColumn = 2, kBlinkColorColumn = 3, kSpeedColumn = 4 };

// The cast is unchecked, so it may be used only for columns that hold a combo box. The blink
// column holds a table item instead, and cellWidget returns null there.
QComboBox* CellBox(QTableWidget& iTable, int iRow, int iColumn) {
  return static_cast<QComboBox*>(iTable.cellWidget(iRow, iColumn));
}

}  // namespace

TAirliteRemoteConfigForm::TAirliteRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                   void* iData)
    : TBaseRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  ShowPlayersPage();
  auto* playerLayout = new QVBoxLayout(PlayerPanel());
  auto* assignment = new QWidget(PlayerPanel());
  auto* assignmentForm = new QFormLayout(assignment);
  // Stays empty here, since its entries depend on the model that DoLoad fetches.
  fPlayerChannel = new QComboBox(assignment);
  assignmentForm->addRow(AirliteText("USB channel used by this player:"), fPlayerChannel);
  auto* options = new QGroupBox(AirliteText("Options"), PlayerPanel());
  fPlayerOptions = new TCheckList(options);
  fPlayerOptions->SetMembers(EnumTypeInfo<TAirlitePlayerOption>(),
                             TOrdinalSet::Range(TEnum<TAirlitePlayerOption>::Count()));
  (new QVBoxLayout(options))->addWidget(fPlayerOptions);
  playerLayout->addWidget(assignment);
  playerLayout->addWidget(options, 1);
  // Index -1, which Qt reports for a box without a selection, is stored as 0, "none".
  connect(fPlayerChannel, &QComboBox::currentIndexChanged, this, [this](int iIndex) {
    if (TAirlitePlayerConfig* player = SelectedPlayerConfig(); player && !fLoading) player->USBChannel = std::max(iIndex, 0);
  });
  connect(fPlayerOptions, &TCheckList::Toggled, this, [this] {
    TAirlitePlayerConfig* player = SelectedPlayerConfig();
    if (!player || fLoading) return;
    const TOrdinalSet checked = fPlayerOptions->Checked({});
    // The mask is rebuilt from nothing on each toggle: option o is bit o, so options 0 and 1
    // together give 1 | 2 = 3. Bits beyond the known options are dropped by this.
    player->Options = 0;
    for (int o = 0; o < TEnum<TAirlitePlayerOption>::Count(); ++o)
      if (checked.Contains(o)) player->Options |= 1u << o;
  });

  auto* cartwall = new QWidget(Pages());
  auto* cartwallLayout = new QVBoxLayout(cartwall);
  fCartwallEnabled = new QCheckBox(AirliteText("Use control switches for cartwall"), cartwall);
  cartwallLayout->addWidget(fCartwallEnabled);
  auto* cartwallForm = new QFormLayout();
  fCartwallChannel = new QComboBox(cartwall);
  cartwallForm->addRow(AirliteText("USB channel used by cartwall:"), fCartwallChannel);
  fCartwallButtons = AirliteEnumBox<TAirliteCartwallButtons>(cartwall);
  cartwallForm->addRow(AirliteText("Buttons to use for Cartwall"), fCartwallButtons);
  cartwallLayout->addLayout(cartwallForm);
  auto* colors = new QGroupBox(AirliteText("Color Settings"), cartwall);
  // A row for every player state; only the states the remote keeps are shown.
  fColors = new QTableWidget(AIRENCE_PLAYER_STATES, 5, colors);
  fColors->setHorizontalHeaderLabels({AirliteText("State"), AirliteText("Color"), AirliteText("Blink"),
                                      AirliteText("Blink Color"), AirliteText("Speed")});
  fColors->verticalHeader()->hide();
  fColors->horizontalHeader()->setStretchLastSection(true);
  for (int row = 0; row < fColors->rowCount(); ++row) {
    // The row number is the state's value here, so DoLoad can index CartwallLEDConfig by row. That
    // needs the states to be numbered from 0 without gaps.
    const auto state = static_cast<TPlayerState>(row);
    auto* caption = new QTableWidgetItem(QString::fromStdString(Translate(TEnum<TPlayerState>::ToCaption(state))));
    caption->setFlags(caption->flags() & ~Qt::ItemIsEditable);
    fColors->setItem(row, 0, caption);
    fColors->setCellWidget(row, kColorColumn, AirliteColorBox(fColors));
    auto* blink = new QTableWidgetItem(AirliteText("Blink"));
    blink->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    fColors->setItem(row, kBlinkColumn, blink);
    fColors->setCellWidget(row, kBlinkColorColumn, AirliteColorBox(fColors));
    fColors->setCellWidget(row, kSpeedColumn, AirliteEnumBox<TAirliteBlinkSpeed>(fColors));
    // Hidden rows still get all their cells, because DoLoad fills every row and would otherwise
    // reach for a missing box or item.
    fColors->setRowHidden(row, std::find(AIRENCE_STORED_STATES.begin(), AIRENCE_STORED_STATES.end(), state) ==
                                   AIRENCE_STORED_STATES.end());
  }
  (new QVBoxLayout(colors))->addWidget(fColors);
  cartwallLayout->addWidget(colors, 1);
  Pages()->addTab(cartwall, AirliteText("Cartwall"));
  Link(fCartwallEnabled, "CartwallEnabled");
  // The cartwall channel has no Link; DoLoad and DoSave carry it themselves, because its entries
  // exist only once the model is known.
  Link(fCartwallButtons, "CartwallButtons");

  auto* modules = new QWidget(Pages());
  auto* modulesLayout = new QVBoxLayout(modules);
  fModules = new TCommandTable({AirliteText("Function"), AirliteText("On"), AirliteText("Off")}, CommandList(), modules);
  fModules->setColumnWidth(0, 130);
  fModules->setColumnWidth(1, 220);
  modulesLayout->addWidget(fModules, 1);
  Pages()->addTab(modules, AirliteText("Modules"));

  auto* switches = new QWidget(Pages());
  auto* switchesLayout = new QVBoxLayout(switches);
  fSwitches = new TCommandTable({AirliteText("Switch"), AirliteText("On"), AirliteText("Off")}, CommandList(), switches);
  std::vector<std::string> rows;
  // Every switch gets a row whatever the model, so that a row number is the switch's value; DoLoad
  // hides the rows the model lacks.
  for (int s = 0; s < AIRLITE_SWITCH_COUNT; ++s)
    rows.push_back(Translate(TEnum<TAirliteSwitch>::ToCaption(static_cast<TAirliteSwitch>(s))));
  fSwitches->SetRows(rows);
  fSwitches->setColumnWidth(0, 130);
  fSwitches->setColumnWidth(1, 220);
  switchesLayout->addWidget(fSwitches, 1);
  Pages()->addTab(switches, AirliteText("Switches"));

  auto* advanced = new QWidget(Pages());
  auto* advancedForm = new QFormLayout(advanced);
  fHost = new QLineEdit(advanced);
  advancedForm->addRow(AirliteText("Host"), fHost);
  fSendPort = new QLineEdit(advanced);
  advancedForm->addRow(AirliteText("UDP send port"), fSendPort);
  fReceivePort = new QLineEdit(advanced);
  advancedForm->addRow(AirliteText("UDP receive port"), fReceivePort);
  Pages()->addTab(advanced, AirliteText("Advanced"));
  Link(fHost, "Host");
  Link(fSendPort, "SendPort");
  Link(fReceivePort, "ReceivePort");
  resize(660, 560);
}

// Returns a pointer into the working copy, or null unless the playlist is 0 to 32 and the player 0
// to 8. Handlers ask again on each signal, since the selection may have moved.
TAirlitePlayerConfig* TAirliteRemoteConfigForm::SelectedPlayerConfig() {
  if (SelectedPlaylist() < 0 || SelectedPlaylist() >= 33 || SelectedPlayer() < 0 || SelectedPlayer() >= 9)
    return nullptr;
  return &fConfigData.PlayerConfig[static_cast<size_t>(SelectedPlaylist())][static_cast<size_t>(SelectedPlayer())];
}

void TAirliteRemoteConfigForm::DoPlayerTabChange() {
  const TAirlitePlayerConfig* player = SelectedPlayerConfig();
  if (!player) return;
  // Without the flag, showing a player would count as an edit. If the record says channel 6 and
  // the model has 4 USB modules, entry 4 is shown but the copy keeps 6 until the user chooses.
  fLoading = true;
  fPlayerChannel->setCurrentIndex(std::clamp(player->USBChannel, 0, fModel.USBModuleCount));
  TOrdinalSet checked;
  // Undoes the packing of the Toggled handler: a mask of 3 ticks options 0 and 1.
  for (int o = 0; o < TEnum<TAirlitePlayerOption>::Count(); ++o)
    if (player->Options & (1u << o)) checked.Include(o);
  fPlayerOptions->SetChecked(checked);
  fLoading = false;
}

// The order matters: the model decides which entries and rows exist, and values can be set only on
// those. An object that is not an Airlite remote gets lists built from the fModel already held,
// and no values beyond the inherited ones.
void TAirliteRemoteConfigForm::DoLoad() {
  auto remote = std::dynamic_pointer_cast<IAirliteRemote>(Object());
  if (remote) fModel = remote->GetModelConfig();
  // Refilling the player box changes its index; unmuted, its handler would set the selected
  // player's channel in the copy to 0.
  fLoading = true;
  FillChannelBox(*fPlayerChannel, fModel);
  FillChannelBox(*fCartwallChannel, fModel);
  fLoading = false;
  // Bit s of the mask stands for switch s, so a mask of 5 shows rows 0 and 2 and hides the others.
  for (int s = 0; s < AIRLITE_SWITCH_COUNT; ++s) fSwitches->setRowHidden(s, !(fModel.Switches & (1u << s)));
  std::vector<std::string> rows;
  // Rows run module by module, with the commands of one module together. Captions count modules
  // from 1, while the loops that fill and read the table count from 0.
  for (int m = 1; m <= fModel.ModuleCount; ++m)
    for (int c = 0; c < AIRLITE_MODULE_COMMANDS; ++c)
      rows.push_back(TranslateFmt(
          "Module %d %s", {std::to_string(m), Translate(TEnum<TAirliteModuleCommand>::ToCaption(static_cast<TAirliteModuleCommand>(c)))}));
  fModules->SetRows(rows);
  inherited::DoLoad();
  if (!remote) return;
  // Read as a named field of the object, not from the record. Clamping keeps a channel the model
  // does not have from leaving the box without a selection.
  if (auto serializable = std::dynamic_pointer_cast<ISerializable>(Object()))
    fCartwallChannel->setCurrentIndex(
        std::clamp(static_cast<int>(serializable->GetField("CartwallUSBChannel").AsInteger()), 0, fModel.USBModuleCount));
  fConfigData = remote->GetConfigData();
  for (int row = 0; row < fColors->rowCount(); ++row) {
    const TAirliteColorConfig& led = fConfigData.CartwallLEDConfig[static_cast<size_t>(row)];
    CellBox(*fColors, row, kColorColumn)->setCurrentIndex(led.Color);
    fColors->item(row, kBlinkColumn)->setCheckState(led.Blink ? Qt::Checked : Qt::Unchecked);
    CellBox(*fColors, row, kBlinkColorColumn)->setCurrentIndex(led.BlinkColor);
    CellBox(*fColors, row, kSpeedColumn)->setCurrentIndex(led.BlinkSpeed);
  }
  // Two limits apply: ModuleCount bounds the rows of the table and AIRLITE_MAX_MODULES the array
  // of the record.
  for (int m = 0; m < fModel.ModuleCount && m < AIRLITE_MAX_MODULES; ++m)
    for (int c = 0; c < AIRLITE_MODULE_COMMANDS; ++c) {
      const auto& commands = fConfigData.ModuleCommands[static_cast<size_t>(m)][static_cast<size_t>(c)];
      // The row is module times commands per module plus command; with 3 commands each, command 1
      // of the second module would be row 1 * 3 + 1 = 4. On is index 1 and column 1, Off is index
      // 0 and column 2.
      fModules->SetCommand(m * AIRLITE_MODULE_COMMANDS + c, 1, commands[1]);
      fModules->SetCommand(m * AIRLITE_MODULE_COMMANDS + c, 2, commands[0]);
    }
  for (int s = 0; s < AIRLITE_SWITCH_COUNT; ++s) {
    fSwitches->SetCommand(s, 1, fConfigData.SwitchCommands[static_cast<size_t>(s)][1]);
    fSwitches->SetCommand(s, 2, fConfigData.SwitchCommands[static_cast<size_t>(s)][0]);
  }
  // The copy was replaced above, so the player widgets are refreshed last, from the new record.
  DoPlayerTabChange();
}

void TAirliteRemoteConfigForm::DoSave() {
  inherited::DoSave();
  // Edits still open in either table have to be finished before the cells are read below.
  fModules->EndEdit();
  fSwitches->EndEdit();
  auto remote = std::dynamic_pointer_cast<IAirliteRemote>(Object());
  if (!remote) return;
  if (auto serializable = std::dynamic_pointer_cast<ISerializable>(Object()))
    serializable->SetField("CartwallUSBChannel", TVariant(static_cast<int64_t>(std::max(fCartwallChannel->currentIndex(), 0))));
  // Only the visible states are written back; the others keep their loaded settings. The state's
  // value serves as the row, as in the constructor.
  for (TPlayerState state : AIRENCE_STORED_STATES) {
    const int row = static_cast<int>(state);
    TAirliteColorConfig& led = fConfigData.CartwallLEDConfig[static_cast<size_t>(row)];
    led.Color = static_cast<TAirliteColor>(CellBox(*fColors, row, kColorColumn)->currentIndex());
    led.Blink = fColors->item(row, kBlinkColumn)->checkState() == Qt::Checked;
    led.BlinkColor = static_cast<TAirliteColor>(CellBox(*fColors, row, kBlinkColorColumn)->currentIndex());
    led.BlinkSpeed = static_cast<TAirliteBlinkSpeed>(CellBox(*fColors, row, kSpeedColumn)->currentIndex());
  }
  // Commands of modules beyond the model's count are not touched and return to the remote as they
  // were loaded.
  for (int m = 0; m < fModel.ModuleCount && m < AIRLITE_MAX_MODULES; ++m)
    for (int c = 0; c < AIRLITE_MODULE_COMMANDS; ++c) {
      auto& commands = fConfigData.ModuleCommands[static_cast<size_t>(m)][static_cast<size_t>(c)];
      commands[1] = fModules->Command(m * AIRLITE_MODULE_COMMANDS + c, 1);
      commands[0] = fModules->Command(m * AIRLITE_MODULE_COMMANDS + c, 2);
    }
  // Hidden switches are included. DoLoad filled their rows too, so their commands come back from
  // the table and are not lost.
  for (int s = 0; s < AIRLITE_SWITCH_COUNT; ++s) {
    fConfigData.SwitchCommands[static_cast<size_t>(s)][1] = fSwitches->Command(s, 1);
    fConfigData.SwitchCommands[static_cast<size_t>(s)][0] = fSwitches->Command(s, 2);
  }
  // Hands over the complete copy, with the player edits that the handlers had already put in.
  remote->SetConfigData(fConfigData);
}

}  // namespace skarvel
