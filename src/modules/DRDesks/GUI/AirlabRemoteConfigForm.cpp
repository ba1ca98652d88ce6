/*
 * Builds the Airlab dialog, with a serial port page and two command tables, and registers the
 * dialogs of all three desks with the program. The form keeps no record between calls: DoLoad
 * spreads a fetched one over the tables, and DoSave assembles a new one from them. Both tables
 * pass through the same pair of helpers, which fix how rows and columns map to the record. The
 * port is bound by field name and is not part of that exchange.
 */
#include "modules/DRDesks/GUI/AirlabRemoteConfigForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/Translate.h"
#include "modules/DRDesks/GUI/AirenceRemoteConfigForm.h"
#include "modules/DRDesks/GUI/AirliteRemoteConfigForm.h"

namespace skarvel {

namespace {

QString AirlabText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// N comes from the array type, so one function serves both tables; the table must already have N
// rows. Index 1 of a pair is On and goes to column 1, index 0 is Off and goes to column 2.
template <size_t N>
void AirlabShowCommands(TCommandTable& ioTable, const std::array<std::array<std::string, 2>, N>& iCommands) {
  for (size_t row = 0; row < N; ++row) {
    ioTable.SetCommand(static_cast<int>(row), 1, iCommands[row][1]);
    ioTable.SetCommand(static_cast<int>(row), 2, iCommands[row][0]);
  }
}

// The inverse of AirlabShowCommands, so a change to the column mapping must be made in both.
// EndEdit runs first so that a cell still being edited is finished before it is read.
template <size_t N>
void AirlabTakeCommands(TCommandTable& ioTable, std::array<std::array<std::string, 2>, N>& oCommands) {
  ioTable.EndEdit();
  for (size_t row = 0; row < N; ++row) {
    oCommands[row][1] = ioTable.Command(static_cast<int>(row), 1);
    oCommands[row][0] = ioTable.Command(static_cast<int>(row), 2);
  }
}

}  // namespace

TAirlabRemoteConfigForm::TAirlabRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                 void* iData)
    : TBaseRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(AirlabText("D&R Airlab Configuration"));
  auto* communication = new QWidget(Pages());
  auto* communicationLayout = new QVBoxLayout(communication);
  auto* group = new QGroupBox(AirlabText("Serial Port Setup"), communication);
  auto* form = new QFormLayout(group);
  fPort = new QComboBox(group);
  // Editable, so that a port missing from the filled list can still be typed in.
  fPort->setEditable(true);
  fPort->setMinimumWidth(200);
  FillSerialPortList(iInstance, *fPort);
  form->addRow(AirlabText("COM Port:"), fPort);
  communicationLayout->addWidget(group);
  communicationLayout->addStretch(1);
  Pages()->addTab(communication, AirlabText("Communication"));
  Link(fPort, "Port");

  auto* channels = new QWidget(Pages());
  auto* channelsLayout = new QVBoxLayout(channels);
  fChannels = new TCommandTable({AirlabText("Ch #"), AirlabText("On"), AirlabText("Off")}, CommandList(), channels);
  std::vector<std::string> rows;
  // Captions count from 1 but rows and array entries from 0, so channel 16 is row 15.
  for (int c = 1; c <= AIRLAB_CHANNEL_COUNT; ++c) rows.push_back(std::to_string(c));
  fChannels->SetRows(rows);
  channelsLayout->addWidget(fChannels, 1);
  Pages()->addTab(channels, AirlabText("Channels"));

  auto* onAir = new QWidget(Pages());
  auto* onAirLayout = new QVBoxLayout(onAir);
  fOnAir = new TCommandTable({AirlabText("Signal"), AirlabText("On"), AirlabText("Off")}, CommandList(), onAir);
  // The order matters: row 0, "ON AIR 1", is entry 0 of OnAirCommands.
  fOnAir->SetRows({"ON AIR 1", "ON AIR 2"});
  onAirLayout->addWidget(fOnAir, 1);
  Pages()->addTab(onAir, AirlabText("On Air"));
  for (TCommandTable* table : {fChannels, fOnAir}) {
    table->setColumnWidth(0, 80);
    table->setColumnWidth(1, 220);
  }
  resize(600, 520);
}

void TAirlabRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  auto remote = std::dynamic_pointer_cast<IAirlabRemote>(Object());
  if (!remote) return;
  const TAirlabRemoteConfigData data = remote->GetConfigData();
  AirlabShowCommands(*fChannels, data.ChannelCommands);
  AirlabShowCommands(*fOnAir, data.OnAirCommands);
}

void TAirlabRemoteConfigForm::DoSave() {
  inherited::DoSave();
  auto remote = std::dynamic_pointer_cast<IAirlabRemote>(Object());
  if (!remote) return;
  // Starts from a default record, not from the remote's present one. Both command arrays are
  // filled from the tables; a field added to the record must be filled here too, or saving would
  // reset it.
  TAirlabRemoteConfigData data;
  AirlabTakeCommands(*fChannels, data.ChannelCommands);
  AirlabTakeCommands(*fOnAir, data.OnAirCommands);
  remote->SetConfigData(data);
}

// The three forms share one interface ID, and each names the remote it can edit in its own
// DescribeForm. A form for a further desk needs its own line here.
void TDRDesksGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TAirenceRemoteConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TAirlabRemoteConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TAirliteRemoteConfigForm>, 0);
}

}  // namespace skarvel
