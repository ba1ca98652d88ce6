#include "modules/AxelTech/GUI/OxygenRemoteConfigForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "Classes/text/Tools.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

QString OxygenText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

constexpr int kOxygenEvents = occPFLOff + 1;

QComboBox* OxygenChannelBox(QWidget* iParent) {
  auto* box = new QComboBox(iParent);
  box->addItem(OxygenText("none"));
  for (int channel = 1; channel <= kOxygenChannels; ++channel) box->addItem(QString::number(channel));
  return box;
}

// A channel outside the console's shows as "none".
int OxygenChannelIndex(int iChannel) { return iChannel >= 1 && iChannel <= kOxygenChannels ? iChannel : 0; }

TOrdinalSet OxygenOptionSet(TOxygenPlayerOptions iOptions) {
  TOrdinalSet set;
  for (int option : {opoPFL, opoUsePause})
    if (iOptions & (1u << option)) set.Include(option);
  return set;
}

TOxygenPlayerOptions OxygenOptionBits(const TOrdinalSet& iSet) {
  TOxygenPlayerOptions bits = 0;
  for (int option : {opoPFL, opoUsePause})
    if (iSet.Contains(option)) bits |= 1u << option;
  return bits;
}

int OxygenCommandRow(int iChannel, int iEvent) { return (iChannel - 1) * kOxygenEvents + iEvent; }

}  // namespace

TOxygenRemoteConfigForm::TOxygenRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                 void* iData)
    : TBaseTCPRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(OxygenText("Axel Tech Oxygen Configuration"));

  ShowPlayersPage();
  auto* playerLayout = new QVBoxLayout(PlayerPanel());
  auto* assignment = new QGroupBox(OxygenText("Assignment"), PlayerPanel());
  auto* assignmentForm = new QFormLayout(assignment);
  fPlayerChannel = OxygenChannelBox(assignment);
  assignmentForm->addRow(OxygenText("Channel:"), fPlayerChannel);
  auto* options = new QGroupBox(OxygenText("Options"), PlayerPanel());
  fPlayerOptions = new TCheckList(options);
  fPlayerOptions->SetMembers(EnumTypeInfo<TOxygenPlayerOption>(), TOrdinalSet{opoPFL, opoUsePause});
  (new QVBoxLayout(options))->addWidget(fPlayerOptions);
  playerLayout->addWidget(assignment);
  playerLayout->addWidget(options, 1);
  connect(fPlayerChannel, &QComboBox::currentIndexChanged, this, [this](int iIndex) {
    if (TOxygenPlayerConfig* player = SelectedPlayerConfig(); player && !fLoading) player->Channel = std::max(iIndex, 0);
  });
  connect(fPlayerOptions, &TCheckList::Toggled, this, [this] {
    if (TOxygenPlayerConfig* player = SelectedPlayerConfig(); player && !fLoading)
      player->Options = OxygenOptionBits(fPlayerOptions->Checked(OxygenOptionSet(player->Options)));
  });

  auto* cartwall = new QWidget(Pages());
  auto* cartwallLayout = new QVBoxLayout(cartwall);
  auto* cartAssignment = new QGroupBox(OxygenText("Assignment"), cartwall);
  auto* cartForm = new QFormLayout(cartAssignment);
  fCartwallChannel = OxygenChannelBox(cartAssignment);
  cartForm->addRow(OxygenText("Channel:"), fCartwallChannel);
  cartwallLayout->addWidget(cartAssignment);
  cartwallLayout->addStretch(1);
  Pages()->addTab(cartwall, OxygenText("Cartwall"));

  auto* commands = new QWidget(Pages());
  auto* commandsLayout = new QVBoxLayout(commands);
  fCommands = new QTableWidget(kOxygenChannels * kOxygenEvents, 2, commands);
  fCommands->setHorizontalHeaderLabels({OxygenText("Function"), OxygenText("Command")});
  fCommands->verticalHeader()->hide();
  fCommands->setColumnWidth(0, 160);
  fCommands->horizontalHeader()->setStretchLastSection(true);
  fCommands->setItemDelegateForColumn(1, new TCommandCellDelegate(CommandList(), fCommands));
  fCommands->setEditTriggers(QAbstractItemView::AllEditTriggers);
  for (int channel = 1; channel <= kOxygenChannels; ++channel)
    for (int event = 0; event < kOxygenEvents; ++event) {
      auto* function = new QTableWidgetItem(QString::fromStdString(
          TranslateFmt("Ch. %d %s", {std::to_string(channel),
                                     Translate(TEnum<TOxygenChannelCommand>::ToCaption(TOxygenChannelCommand(event)))})));
      function->setFlags(function->flags() & ~Qt::ItemIsEditable);
      fCommands->setItem(OxygenCommandRow(channel, event), 0, function);
      fCommands->setItem(OxygenCommandRow(channel, event), 1, new QTableWidgetItem());
    }
  commandsLayout->addWidget(fCommands);
  Pages()->addTab(commands, OxygenText("Commands"));
  resize(520, 480);
}

TOxygenPlayerConfig* TOxygenRemoteConfigForm::SelectedPlayerConfig() {
  if (SelectedPlaylist() < 0 || SelectedPlaylist() >= 33 || SelectedPlayer() < 0 || SelectedPlayer() >= 9) return nullptr;
  return &fConfigData.PlayerConfig[static_cast<size_t>(SelectedPlaylist())][static_cast<size_t>(SelectedPlayer())];
}

void TOxygenRemoteConfigForm::DoPlayerTabChange() {
  const TOxygenPlayerConfig* player = SelectedPlayerConfig();
  if (!player) return;
  fLoading = true;
  fPlayerChannel->setCurrentIndex(OxygenChannelIndex(player->Channel));
  fPlayerOptions->SetChecked(OxygenOptionSet(player->Options));
  fLoading = false;
}

void TOxygenRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  auto remote = std::dynamic_pointer_cast<IOxygenRemote>(Object());
  if (!remote) return;
  fConfigData = remote->GetConfigData();
  fLoading = true;
  fCartwallChannel->setCurrentIndex(OxygenChannelIndex(fConfigData.CartwallChannel));
  for (int channel = 1; channel <= kOxygenChannels; ++channel)
    for (int event = 0; event < kOxygenEvents; ++event)
      fCommands->item(OxygenCommandRow(channel, event), 1)
          ->setText(QString::fromStdString(
              fConfigData.ChannelCommands[static_cast<size_t>(channel)][static_cast<size_t>(event)]));
  fLoading = false;
  DoPlayerTabChange();
}

void TOxygenRemoteConfigForm::DoSave() {
  inherited::DoSave();
  // A command still being typed is taken as typed.
  fCommands->setCurrentIndex(QModelIndex());
  fConfigData.CartwallChannel = std::max(fCartwallChannel->currentIndex(), 0);
  for (int channel = 1; channel <= kOxygenChannels; ++channel)
    for (int event = 0; event < kOxygenEvents; ++event)
      fConfigData.ChannelCommands[static_cast<size_t>(channel)][static_cast<size_t>(event)] =
          fCommands->item(OxygenCommandRow(channel, event), 1)->text().trimmed().toStdString();
  if (auto remote = std::dynamic_pointer_cast<IOxygenRemote>(Object())) remote->SetConfigData(fConfigData);
}

void TOxygenRemoteConfigForm::DoCanSave(std::string& oMessage, QWidget*& oControl) {
  inherited::DoCanSave(oMessage, oControl);
  if (!oMessage.empty()) return;
  int32_t port = 0;
  if (TryStrToInt32(Trim(PortEdit()->text().toStdString()), port) && port >= 1 && port <= 65535) return;
  oMessage = TranslateFmt("%s: please enter a number from %d to %d.", {Translate("Port"), "1", "65535"});
  oControl = PortEdit();
}

void TAxelTechGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TOxygenRemoteConfigForm>, 0);
}

}  // namespace skarvel
