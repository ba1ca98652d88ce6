/*
 * Builds the settings dialog of LWCP remotes in two layers. The base form adds a settings page for
 * derived forms to fill and a monitor page. Loading starts observing the remote, and its send and
 * receive messages then arrive in DoProcessMessage and become monitor lines. The VX form adds the
 * login and studio fields and links each to a setting by name.
 */
#include "modules/LWCP/GUI/VXLWCPRemoteConfigForm.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Classes/messages/Messages.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

QString LWCPText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

}  // namespace

// The line "x" gives "receive: x" when received and "send: x" otherwise.
std::string LWCPMonitorText(const std::string& iLine, bool iReceived) {
  return std::string(iReceived ? "receive" : "send") + ": " + iLine;
}

TBaseLWCPRemoteConfigForm::TBaseLWCPRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                     void* iData)
    : TBaseTCPRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  fSettings = new QWidget(Pages());
  // The derived form casts the settings page's layout to QVBoxLayout, so it has to exist by then
  // and be of this kind.
  new QVBoxLayout(fSettings);
  Pages()->addTab(fSettings, LWCPText("Settings"));
  auto* monitor = new QWidget(Pages());
  auto* monitorLayout = new QVBoxLayout(monitor);
  fMonitor = new TMonitorText(monitor);
  monitorLayout->addWidget(fMonitor);
  Pages()->addTab(monitor, LWCPText("Monitor"));
  resize(560, 420);
}

void TBaseLWCPRemoteConfigForm::DoLoad() {
  inherited::DoLoad();
  // The traffic is shown from the opening of the dialog on.
  if (MessageQueue()) MessageQueue()->BeginObserve(std::dynamic_pointer_cast<IObservable>(Object()));
}

void TBaseLWCPRemoteConfigForm::DoProcessMessage(const TMessageRec& iMessage) {
  inherited::DoProcessMessage(iMessage);
  // The count is checked before DataAt(0) is read; other messages and those without data go to the
  // base form only.
  if ((iMessage.MessageType != MSG_LWCP_SEND && iMessage.MessageType != MSG_LWCP_RECEIVE) || iMessage.DataCount() < 1)
    return;
  fMonitor->AddLine(LWCPMonitorText(iMessage.DataAt(0).AsString(), iMessage.MessageType == MSG_LWCP_RECEIVE));
}

TVXLWCPRemoteConfigForm::TVXLWCPRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                 void* iData)
    : TBaseLWCPRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(LWCPText("Telos VX LWCP"));
  auto* authentication = new QGroupBox(LWCPText("Authentication"), SettingsPage());
  auto* authenticationForm = new QFormLayout(authentication);
  fUser = new QLineEdit(authentication);
  authenticationForm->addRow(LWCPText("User"), fUser);
  fPassword = new QLineEdit(authentication);
  fPassword->setEchoMode(QLineEdit::Password);
  authenticationForm->addRow(LWCPText("Password"), fPassword);
  auto* settings = new QGroupBox(LWCPText("Settings"), SettingsPage());
  auto* settingsForm = new QFormLayout(settings);
  fStudio = new QLineEdit(settings);
  settingsForm->addRow(LWCPText("Studio ID or name:"), fStudio);
  auto* layout = static_cast<QVBoxLayout*>(SettingsPage()->layout());
  layout->addWidget(authentication);
  layout->addWidget(settings);
  // Takes up the spare height, so the two groups stay together at the top.
  layout->addStretch(1);
  Link(fUser, "User");
  Link(fPassword, "Password");
  Link(fStudio, "Studio");
}

void TLWCPGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  // Only the VX form is registered; the base form serves as its parent.
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TVXLWCPRemoteConfigForm>, 0);
}

}  // namespace skarvel
