#include "modules/ArtNet/GUI/ArtNetDMXRemoteConfigForm.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Classes/text/Tools.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {
QString ArtNetText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }
}  // namespace

TArtNetDMXRemoteConfigForm::TArtNetDMXRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                       void* iData)
    : TBaseRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(ArtNetText("Art-Net DMX Configuration"));
  auto* connection = new QWidget(Pages());
  auto* layout = new QVBoxLayout(connection);
  auto* artNet = new QGroupBox(ArtNetText("Art-Net"), connection);
  auto* artNetForm = new QFormLayout(artNet);
  fHost = new QLineEdit(artNet);
  fPort = new TNumberEdit(artNet);
  fBindIP = new QLineEdit(artNet);
  fBindIP->setPlaceholderText(ArtNetText("chosen by the system"));
  artNetForm->addRow(ArtNetText("Broadcast Address:"), fHost);
  artNetForm->addRow(ArtNetText("Port:"), fPort);
  artNetForm->addRow(ArtNetText("Send from local address:"), fBindIP);
  auto* remoteID = new QGroupBox(ArtNetText("Remote Control ID"), connection);
  auto* remoteIDLayout = new QVBoxLayout(remoteID);
  fRemoteID = new QLineEdit(remoteID);
  fRemoteID->setToolTip(ArtNetText("Commands that start with this word and a blank set and fade DMX channels, "
                                   "e.g. \"ARTNET SET 0 1 255\". Empty: no commands."));
  remoteIDLayout->addWidget(fRemoteID);
  layout->addWidget(artNet);
  layout->addWidget(remoteID);
  layout->addStretch(1);
  Pages()->addTab(connection, ArtNetText("Connection"));
  resize(460, 300);
  Link(fHost, "Host");
  Link(fPort, "Port");
  Link(fBindIP, "BindIP");
  Link(fRemoteID, "RemoteID");
}

void TArtNetDMXRemoteConfigForm::DoCanSave(std::string& oMessage, QWidget*& oControl) {
  inherited::DoCanSave(oMessage, oControl);
  if (!oMessage.empty()) return;
  if (Trim(fHost->text().toStdString()).empty()) {
    oMessage = Translate("Please enter the broadcast address of the Art-Net network.");
    oControl = fHost;
    return;
  }
  const int port = fPort->Value();
  if (port < 1 || port > 65535) {
    oMessage = TranslateFmt("%s: please enter a number from %d to %d.", {Translate("Port"), "1", "65535"});
    oControl = fPort;
  }
}

void TArtNetGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TArtNetDMXRemoteConfigForm>, 0);
}

}  // namespace skarvel
