#include "modules/SerialRemotes/GUI/ComPortRemoteConfigForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Classes/lists/StringsInterface.h"
#include "GUI/Translate.h"
#include "Instance/services/SerialPorts.h"

namespace skarvel {

namespace {
QString SerialText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }
}  // namespace

TBaseComPortRemoteConfigForm::TBaseComPortRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                           void* iData)
    : TBaseRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(SerialText("Serial Port Configuration"));
  auto* page = new QWidget(Pages());
  auto* layout = new QVBoxLayout(page);
  auto* group = new QGroupBox(SerialText("Settings"), page);
  auto* form = new QFormLayout(group);
  fPort = new QComboBox(group);
  fPort->setMinimumWidth(200);
  if (auto ports = iInstance.GetService<ISerialPortManager>())
    if (IStringsPtr list = ports->GetPortList())
      for (int i = 0; i < list->GetCount(); ++i) fPort->addItem(QString::fromStdString(list->GetItem(i)));
  form->addRow(SerialText("COM Port:"), fPort);
  layout->addWidget(group);
  layout->addStretch(1);
  Pages()->insertTab(0, page, SerialText("Serial Port Setup"));
  Pages()->setCurrentIndex(0);
}

void TBaseComPortRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  auto remote = std::dynamic_pointer_cast<IBaseComPortRemote>(Object());
  const int index = remote ? fPort->findText(QString::fromStdString(remote->GetPort())) : -1;
  fPort->setCurrentIndex(index >= 0 ? index : (fPort->count() > 0 ? 0 : -1));
}

void TBaseComPortRemoteConfigForm::DoSave() {
  inherited::DoSave();
  if (auto remote = std::dynamic_pointer_cast<IBaseComPortRemote>(Object()); remote && fPort->currentIndex() >= 0)
    remote->SetPort(fPort->currentText().toStdString());
}

void TSerialRemotesGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseComPortRemoteConfigForm>, 0);
}

}  // namespace skarvel
