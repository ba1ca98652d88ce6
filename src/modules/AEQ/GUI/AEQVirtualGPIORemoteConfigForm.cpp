#include "modules/AEQ/GUI/AEQVirtualGPIORemoteConfigForm.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {
QString AEQText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }
constexpr int kAEQGPIOs = 256;
}  // namespace

TAEQVirtualGPIORemoteConfigForm::TAEQVirtualGPIORemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                                 void* iData)
    : TBaseRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(AEQText("AEQ Virtual GPIO Configuration"));
  auto* connection = new QWidget(Pages());
  auto* connectionLayout = new QVBoxLayout(connection);
  auto* udp = new QGroupBox(AEQText("UDP Settings"), connection);
  auto* udpForm = new QFormLayout(udp);
  fBindIP = new QLineEdit(udp);
  fBindIP->setPlaceholderText(AEQText("this computer only"));
  fPort = new TNumberEdit(udp);
  udpForm->addRow(AEQText("Bind IP:"), fBindIP);
  udpForm->addRow(AEQText("Port:"), fPort);
  connectionLayout->addWidget(udp);
  connectionLayout->addStretch(1);
  Pages()->addTab(connection, AEQText("Connection"));

  auto* gpiPage = new QWidget(Pages());
  auto* gpiLayout = new QVBoxLayout(gpiPage);
  fGPI = new QTableWidget(kAEQGPIOs, 3, gpiPage);
  fGPI->setHorizontalHeaderLabels({AEQText("GPI"), AEQText("ON"), AEQText("OFF")});
  fGPI->verticalHeader()->hide();
  fGPI->setColumnWidth(0, 56);
  fGPI->setColumnWidth(1, 220);
  fGPI->horizontalHeader()->setStretchLastSection(true);
  fGPI->setItemDelegate(new TCommandCellDelegate(CommandList(), fGPI));
  for (int gpio = 0; gpio < kAEQGPIOs; ++gpio) {
    auto* number = new QTableWidgetItem(QString::number(gpio));
    number->setFlags(number->flags() & ~Qt::ItemIsEditable);
    fGPI->setItem(gpio, 0, number);
  }
  gpiLayout->addWidget(fGPI, 1);
  Pages()->addTab(gpiPage, AEQText("GPI"));
  resize(560, 520);
  Link(fBindIP, "BindIP");
  Link(fPort, "Port");
}

void TAEQVirtualGPIORemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  auto remote = std::dynamic_pointer_cast<IAEQVirtualGPIORemote>(Object());
  if (!remote) return;
  const TAEQVirtualGPIOConfigData data = remote->GetConfigData();
  for (int gpio = 0; gpio < kAEQGPIOs; ++gpio)
    for (int state = 0; state < 2; ++state)
      fGPI->setItem(gpio, state == 1 ? 1 : 2,
                    new QTableWidgetItem(QString::fromStdString(data.GPICommands[static_cast<size_t>(gpio)][state])));
}

void TAEQVirtualGPIORemoteConfigForm::DoSave() {
  inherited::DoSave();
  auto remote = std::dynamic_pointer_cast<IAEQVirtualGPIORemote>(Object());
  if (!remote) return;
  TAEQVirtualGPIOConfigData data;
  for (int gpio = 0; gpio < kAEQGPIOs; ++gpio)
    for (int state = 0; state < 2; ++state) {
      const QTableWidgetItem* item = fGPI->item(gpio, state == 1 ? 1 : 2);
      data.GPICommands[static_cast<size_t>(gpio)][state] = item ? item->text().trimmed().toStdString() : std::string();
    }
  remote->SetConfigData(data);
}

void TAEQGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TAEQVirtualGPIORemoteConfigForm>, 0);
}

}  // namespace skarvel
