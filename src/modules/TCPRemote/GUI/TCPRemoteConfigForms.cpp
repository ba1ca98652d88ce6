/*
 * Builds the settings dialogs for TCP, JSON and UDP remotes and for now-playing outputs sent over
 * the network, plus the configuration page for network synchronisation. The dialogs create their
 * edits in the constructors and tie each one to a named property through Link(), with base classes
 * laying out the shared parts first. The synchronisation page works without Link(): its
 * constructor copies the module's settings into the widgets and EditedSettings() collects them
 * again. ApplySettings() hands these to the module and SaveSettings() writes the module's settings
 * to the configuration, so applying has to come before saving. DescribeModule() at the end offers
 * the forms to the rest of the program.
 */
#include "modules/TCPRemote/GUI/TCPRemoteConfigForms.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/text/Tools.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

// Group boxes are found again by their translated title, so captions have to pass through here
// both when they are set and when they are compared.
QString NetText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

const char* const kNetworkSyncCategory = "NetworkSync";

// The page's group of that caption, appended (before a closing stretch) when missing.
QFormLayout* NetGroup(QWidget* iPage, const std::string& iCaption) {
  // Only group boxes directly on the page count, not nested ones. Asking twice for one caption
  // therefore returns the same form, and rows from different classes end up in one box. The cast
  // is unchecked: a group with this caption must have a QFormLayout.
  for (auto* group : iPage->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly))
    if (group->title() == NetText(iCaption)) return static_cast<QFormLayout*>(group->layout());
  auto* group = new QGroupBox(NetText(iCaption), iPage);
  auto* form = new QFormLayout(group);
  auto* layout = static_cast<QVBoxLayout*>(iPage->layout());
  // Keeps the stretch last so that groups stay at the top. On a new page from NetPage the count is
  // 1 and item 0 is the stretch, so the group goes in at 0; for the second group the count is 2
  // and it goes in at 1, below the first.
  int at = layout->count();
  if (at > 0 && layout->itemAt(at - 1)->spacerItem()) --at;
  layout->insertWidget(at, group);
  return form;
}

// A negative iAt appends the tab; 0 puts it in front. The layout is a QVBoxLayout ending in a
// stretch, which is what NetGroup expects of a page.
QWidget* NetPage(QTabWidget* iPages, const std::string& iCaption, int iAt = -1) {
  auto* page = new QWidget(iPages);
  auto* layout = new QVBoxLayout(page);
  layout->addStretch(1);
  iPages->insertTab(iAt < 0 ? iPages->count() : iAt, page, NetText(iCaption));
  return page;
}

// Shared by the client, server, UDP and synchronisation forms so that the field explains itself in
// the same words everywhere.
QLineEdit* NewAllowedCommandsEdit(QWidget* iParent) {
  auto* edit = new QLineEdit(iParent);
  edit->setToolTip(
      NetText("Commands that run scripts or programs, pause or write files are refused unless named here (separated by \",\")."));
  return edit;
}

}  // namespace

QLineEdit* NewPasswordEdit(QWidget* iParent) {
  auto* edit = new QLineEdit(iParent);
  edit->setEchoMode(QLineEdit::Password);
  // Nobody copies the password out of the dialog.
  edit->setContextMenuPolicy(Qt::NoContextMenu);
  return edit;
}

// ---------------------------------------------------------------- clients

TTCPRemoteConfigForm::TTCPRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData)
    : TBaseTCPRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  // Extends what the base class has already built: tab 0 must exist and contain a group box with a
  // form layout, because neither the lookup nor the cast is checked. The read timeout becomes a
  // further row in that box.
  QWidget* connection = Pages()->widget(0);
  QFormLayout* parameters = static_cast<QFormLayout*>(connection->findChild<QGroupBox*>()->layout());
  fReadTimeout = new TNumberEdit(connection);
  fReadTimeout->setPlaceholderText(NetText("none"));
  parameters->addRow(NetText("Read timeout (ms):"), fReadTimeout);
  Link(fReadTimeout, "ReadTimeout", "0");
}

// The group is created on first request, so a form that never asks for it shows no empty
// "Settings" box. Later calls return the same layout.
QFormLayout* TTCPRemoteConfigForm::SettingsGroup() {
  if (!fSettings) fSettings = NetGroup(Pages()->widget(0), "Settings");
  return fSettings;
}

TTCPClientRemoteConfigForm::TTCPClientRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                       void* iData)
    : TTCPRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(NetText("Configure TCP Client"));
  QFormLayout* settings = SettingsGroup();
  // The layout's parent widget is the group box itself, so the new edits belong to the box they
  // are shown in.
  QWidget* parent = settings->parentWidget();
  fPassword = NewPasswordEdit(parent);
  fPrefix = new QLineEdit(parent);
  fDummyMode = new QCheckBox(NetText("Dummy mode (discard all incoming data, for use in scripts)"), parent);
  fAllowedCommands = NewAllowedCommandsEdit(parent);
  settings->addRow(NetText("Password:"), fPassword);
  settings->addRow(NetText("Command prefix:"), fPrefix);
  settings->addRow(NetText("Allowed commands:"), fAllowedCommands);
  // With a single argument, the check box spans both columns, since it carries its own text and
  // needs no label.
  settings->addRow(fDummyMode);
  Link(fPassword, "Password");
  Link(fPrefix, "CommandPrefix");
  Link(fDummyMode, "DummyMode");
  Link(fAllowedCommands, "AllowedCommands");
}

// ---------------------------------------------------------------- servers

TBaseTCPServerRemoteConfigForm::TBaseTCPServerRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                               void* iData)
    : TBaseRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  // Placed at index 0, in front of any tabs the base class has made. It is created before the
  // derived constructors run, so they can rely on it when they call SettingsGroup().
  fConnection = NetPage(Pages(), "Connection", 0);
  QFormLayout* parameters = NetGroup(fConnection, "TCP/IP Parameters");
  fBindIP = new QLineEdit(fConnection);
  fBindIP->setPlaceholderText(NetText("all addresses"));
  fBindIP->setToolTip(NetText("Local addresses to listen on, separated by \",\" or \";\"; empty listens on all."));
  fPort = new TNumberEdit(fConnection);
  fMaxConnections = new TNumberEdit(fConnection);
  fMaxConnectionsPerPeer = new TNumberEdit(fConnection);
  // The placeholder is visible only while the field is empty, so an empty limit reads as "no
  // limit".
  fMaxConnections->setPlaceholderText(NetText("no limit"));
  fMaxConnectionsPerPeer->setPlaceholderText(NetText("no limit"));
  parameters->addRow(NetText("Bind IP:"), fBindIP);
  parameters->addRow(NetText("Port:"), fPort);
  parameters->addRow(NetText("Connections at most:"), fMaxConnections);
  parameters->addRow(NetText("Connections per client:"), fMaxConnectionsPerPeer);
  Link(fBindIP, "BindIP");
  Link(fPort, "Port");
  Link(fMaxConnections, "MaxConnections", "0");
  Link(fMaxConnectionsPerPeer, "MaxConnectionsPerPeer", "0");
  // Inserting a tab in front of the current one leaves the old page showing, so the new first page
  // has to be selected explicitly.
  Pages()->setCurrentIndex(0);
}

// Created on first use below the TCP/IP group, because NetGroup appends to the groups already on
// the page. The servers' own constructors fill it.
QFormLayout* TBaseTCPServerRemoteConfigForm::SettingsGroup() {
  if (!fSettings) fSettings = NetGroup(fConnection, "Settings");
  return fSettings;
}

TTCPServerRemoteConfigForm::TTCPServerRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                       void* iData)
    : TBaseTCPServerRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(NetText("Configure TCP Server"));
  QFormLayout* settings = SettingsGroup();
  // The connection page is only the first parent: adding the rows moves the edits into the group
  // box that owns the form layout.
  fPassword = NewPasswordEdit(ConnectionPage());
  fPrefix = new QLineEdit(ConnectionPage());
  fAllowedCommands = NewAllowedCommandsEdit(ConnectionPage());
  settings->addRow(NetText("Password:"), fPassword);
  settings->addRow(NetText("Command prefix:"), fPrefix);
  settings->addRow(NetText("Allowed commands:"), fAllowedCommands);
  Link(fPassword, "Password");
  Link(fPrefix, "CommandPrefix");
  Link(fAllowedCommands, "AllowedCommands");
}

// Shares the address, port and connection limits with the plain TCP server. Its own settings are
// just the password and the message size, with no rows for a command prefix or allowed commands.
TJSONServerRemoteConfigForm::TJSONServerRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                         void* iData)
    : TBaseTCPServerRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(NetText("Configure JSON Server"));
  QFormLayout* settings = SettingsGroup();
  fPassword = NewPasswordEdit(ConnectionPage());
  fMaxMessageSize = new TNumberEdit(ConnectionPage());
  settings->addRow(NetText("Password:"), fPassword);
  settings->addRow(NetText("Largest message (bytes):"), fMaxMessageSize);
  Link(fPassword, "Password");
  Link(fMaxMessageSize, "MaxMessageSize");
}

// Derives from the general remote form rather than the TCP server base, so it builds its own
// connection page and has no connection limits.
TUDPServerRemoteConfigForm::TUDPServerRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject,
                                                       void* iData)
    : TBaseRemoteConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(NetText("Configure UDP Server"));
  QWidget* connection = NetPage(Pages(), "Connection", 0);
  QFormLayout* udp = NetGroup(connection, "UDP Settings");
  fBindIP = new QLineEdit(connection);
  fBindIP->setPlaceholderText(NetText("all addresses"));
  fPort = new TNumberEdit(connection);
  fPassword = NewPasswordEdit(connection);
  fAllowedCommands = NewAllowedCommandsEdit(connection);
  udp->addRow(NetText("Bind IP:"), fBindIP);
  udp->addRow(NetText("Port:"), fPort);
  udp->addRow(NetText("Password:"), fPassword);
  udp->addRow(NetText("Allowed commands:"), fAllowedCommands);
  Link(fBindIP, "BindIP");
  Link(fPort, "Port");
  Link(fPassword, "Password");
  Link(fAllowedCommands, "AllowedCommands");
  Pages()->setCurrentIndex(0);
}

// ---------------------------------------------------------------- now-playing outputs

TBaseNetworkLogInterfaceConfigForm::TBaseNetworkLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                       IInterfacePtr iObject, void* iData)
    : TBaseLogInterfaceConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  // The page comes from the base class and must already have a layout, since both groups are added
  // through page->layout() below.
  QWidget* page = AddOwnPage("Connection");
  auto* target = new QGroupBox(NetText("Target"), page);
  auto* targetForm = new QFormLayout(target);
  fHost = new QLineEdit(target);
  fPort = new TNumberEdit(target);
  targetForm->addRow(NetText("Host name or IP:"), fHost);
  targetForm->addRow(NetText("Port:"), fPort);
  // Built by hand rather than with NetGroup: the template needs a vertical layout, whereas
  // NetGroup makes form layouts.
  auto* message = new QGroupBox(NetText("Message"), page);
  auto* messageLayout = new QVBoxLayout(message);
  fTemplate = new QPlainTextEdit(message);
  fTemplate->setToolTip(NetText("The text sent for every item; placeholders are replaced by the item's values."));
  fUTF8 = new QCheckBox(NetText("UTF-8 encoding"), message);
  // The stretch factor gives the template all spare height, leaving the check box at its natural
  // size below it.
  messageLayout->addWidget(fTemplate, 1);
  messageLayout->addWidget(fUTF8);
  page->layout()->addWidget(target);
  page->layout()->addWidget(message);
  Link(fHost, "Host");
  Link(fPort, "Port");
  Link(fTemplate, "Template");
  Link(fUTF8, "UTF8Encoding");
}

// ---------------------------------------------------------------- network synchronisation

TNetworkSyncConfigPageForm::TNetworkSyncConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  auto* layout = new QVBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  auto* pages = new QTabWidget(MainPanel());
  layout->addWidget(pages);

  QWidget* transports = NetPage(pages, "Transports");
  QFormLayout* udp = NetGroup(transports, "UDP Broadcast");
  fUDPEnabled = new QCheckBox(NetText("Enable"), transports);
  fUDPPort = new TNumberEdit(transports);
  // Five characters fit the highest port, 65535, but also let 99999 through, so EditedSettings()
  // still checks the range.
  fUDPPort->setMaxLength(5);
  fUDPBindIP = new QLineEdit(transports);
  fUDPBindIP->setPlaceholderText(NetText("all addresses"));
  fBroadcastAddress = new QLineEdit(transports);
  fSharedSecret = NewPasswordEdit(transports);
  fSharedSecret->setToolTip(NetText("Every instance of the network needs the same secret; messages without it are dropped."));
  udp->addRow(fUDPEnabled);
  udp->addRow(NetText("Port:"), fUDPPort);
  udp->addRow(NetText("Bind IP:"), fUDPBindIP);
  udp->addRow(NetText("Broadcast address:"), fBroadcastAddress);
  udp->addRow(NetText("Shared secret:"), fSharedSecret);

  QWidget* onAir = NetPage(pages, "ON AIR Sync");
  fOnAirSync = new QCheckBox(NetText("Enable ON AIR synchronization"), onAir);
  // Index 0 puts the switch above everything else. NetGroup then finds the check box and the
  // stretch, a count of 2, and inserts the identification group at 1, between them.
  static_cast<QVBoxLayout*>(onAir->layout())->insertWidget(0, fOnAirSync);
  QFormLayout* identification = NetGroup(onAir, "Identification");
  fClientID = new QLineEdit(onAir);
  // Shows the computer's name greyed out in an empty field; the loading code below leaves the
  // field empty when the client ID is that name.
  fClientID->setPlaceholderText(QString::fromStdString(GetLocalComputerName()));
  fGroupID = new QSpinBox(onAir);
  // The same bounds are used for the clamp when the settings are loaded; change both together.
  fGroupID->setRange(0, 100);
  fDefaultClient = new QLineEdit(onAir);
  identification->addRow(NetText("Client ID:"), fClientID);
  identification->addRow(NetText("Group ID:"), fGroupID);
  identification->addRow(NetText("Default Client:"), fDefaultClient);

  QWidget* commands = NetPage(pages, "Commands");
  QFormLayout* outgoing = NetGroup(commands, "Prefix for commands to be forwarded to network");
  fOutgoingPrefix = new QLineEdit(commands);
  outgoing->addRow(fOutgoingPrefix);
  QFormLayout* incoming = NetGroup(commands, "Prefixes for commands received from network");
  // Holds one prefix per line, the format that EditedSettings() splits again.
  fIncomingPrefixes = new QPlainTextEdit(commands);
  incoming->addRow(fIncomingPrefixes);
  QFormLayout* allowed = NetGroup(commands, "Commands received from network that are allowed to run scripts or programs");
  fAllowedCommands = NewAllowedCommandsEdit(commands);
  allowed->addRow(fAllowedCommands);

  // The module's values as they are now, not the file's.
  if (auto module = Module()) {
    const TNetworkSyncModule::TSettings s = module->GetSettings();
    fUDPEnabled->setChecked(s.UDPEnabled);
    fUDPPort->setText(QString::number(s.UDPPort));
    fUDPBindIP->setText(QString::fromStdString(s.UDPBindIP));
    fBroadcastAddress->setText(QString::fromStdString(s.BroadcastAddress));
    fSharedSecret->setText(QString::fromStdString(s.SharedSecret));
    fOnAirSync->setChecked(s.OnAirSyncEnabled);
    // An ID equal to the computer's name is shown as empty, so that it appears as the default and
    // SaveSettings() does not write it as a chosen one.
    fClientID->setText(s.ClientID == GetLocalComputerName() ? QString() : QString::fromStdString(s.ClientID));
    // A stored group outside the range is shown at the nearest bound and is taken over that way on
    // the next apply: 150 appears as 100 and is then set as 100.
    fGroupID->setValue(std::clamp(s.GroupID, 0, 100));
    fDefaultClient->setText(QString::fromStdString(s.DefaultClientID));
    fOutgoingPrefix->setText(QString::fromStdString(s.CommandPrefixOutgoing));
    QStringList prefixes;
    for (const auto& prefix : s.CommandPrefixIncoming) prefixes << QString::fromStdString(prefix);
    fIncomingPrefixes->setPlainText(prefixes.join('\n'));
    fAllowedCommands->setText(QString::fromStdString(s.AllowedCommands));
  }
}

// Looked up on each call instead of being kept, so callers have to handle null. That is the result
// when the instance has no module list or the lookup yields no TNetworkSyncModule.
std::shared_ptr<TNetworkSyncModule> TNetworkSyncConfigPageForm::Module() {
  auto modules = Instance().GetModules();
  return modules ? std::dynamic_pointer_cast<TNetworkSyncModule>(modules->Find(INetworkSyncModule::IID, false)) : nullptr;
}

// Starts from the module's current settings and overwrites only what the page edits, so any other
// setting, and a port that fails the check, keeps its value. Without the module it starts from a
// default-constructed TSettings.
TNetworkSyncModule::TSettings TNetworkSyncConfigPageForm::EditedSettings() {
  auto module = Module();
  TNetworkSyncModule::TSettings s = module ? module->GetSettings() : TNetworkSyncModule::TSettings{};
  s.UDPEnabled = fUDPEnabled->isChecked();
  int32_t port = 0;
  // A text that is no port keeps the current one.
  if (TryStrToInt32(fUDPPort->text().toStdString(), port) && port > 0 && port < 65536) s.UDPPort = port;
  s.UDPBindIP = Trim(fUDPBindIP->text().toStdString());
  s.BroadcastAddress = Trim(fBroadcastAddress->text().toStdString());
  // Not trimmed, unlike the other text fields, because a space at either end may be part of the
  // secret.
  s.SharedSecret = fSharedSecret->text().toStdString();
  s.OnAirSyncEnabled = fOnAirSync->isChecked();
  s.ClientID = Trim(fClientID->text().toStdString());
  s.GroupID = fGroupID->value();
  s.DefaultClientID = Trim(fDefaultClient->text().toStdString());
  s.CommandPrefixOutgoing = Trim(fOutgoingPrefix->text().toStdString());
  // The copy already holds the module's prefixes. Without clearing them, each apply would append
  // the page's lines to the old ones, turning two prefixes into four.
  s.CommandPrefixIncoming.clear();
  // Blank lines are dropped and outer spaces removed, so "A", an empty line and " B " give the two
  // prefixes "A" and "B".
  for (const QString& line : fIncomingPrefixes->toPlainText().split('\n'))
    if (!line.trimmed().isEmpty()) s.CommandPrefixIncoming.push_back(line.trimmed().toStdString());
  s.AllowedCommands = Trim(fAllowedCommands->text().toStdString());
  return s;
}

// Does nothing when the module is not there; the edits then stay in the widgets.
void TNetworkSyncConfigPageForm::ApplySettings() {
  if (auto module = Module()) module->SetSettings(EditedSettings());
}

// Writes what the module holds, not what the widgets show, so edits reach the configuration only
// after ApplySettings(). The one look at a widget is for the client ID, to tell an empty field
// from a chosen name. Without a configuration or the module nothing is written.
void TNetworkSyncConfigPageForm::SaveSettings() {
  auto config = Instance().GetConfig();
  auto module = Module();
  if (!config || !module) return;
  const TNetworkSyncModule::TSettings s = module->GetSettings();
  config->WriteOnOff(kNetworkSyncCategory, "UDP", "Enabled", s.UDPEnabled);
  config->WriteInteger(kNetworkSyncCategory, "UDP", "Port", s.UDPPort);
  config->WriteString(kNetworkSyncCategory, "UDP", "BindIP", s.UDPBindIP);
  config->WriteString(kNetworkSyncCategory, "UDP", "BroadcastAddress", s.BroadcastAddress);
  // The secret in the stored form of passwords, never as it is typed.
  config->WritePassword(kNetworkSyncCategory, "UDP", "SharedSecret", s.SharedSecret);
  config->WriteOnOff(kNetworkSyncCategory, "OnAirSync", "Enabled", s.OnAirSyncEnabled);
  // The computer's name stands in for an empty client ID; only a chosen one is written.
  config->WriteString(kNetworkSyncCategory, "OnAirSync", "ClientID", Trim(fClientID->text().toStdString()).empty() ? "" : s.ClientID);
  config->WriteInteger(kNetworkSyncCategory, "OnAirSync", "GroupID", s.GroupID);
  config->WriteString(kNetworkSyncCategory, "OnAirSync", "DefaultClientID", s.DefaultClientID);
  // Removes the numbered prefixes of the previous save. If three were stored and two remain,
  // IncomingPrefix2 would otherwise survive. The erase takes the whole section, so it must come
  // before the other "Commands" values are written.
  config->EraseSection(kNetworkSyncCategory, "Commands");
  config->WriteString(kNetworkSyncCategory, "Commands", "OutgoingPrefix", s.CommandPrefixOutgoing);
  // Keys count from 0 without gaps: two prefixes become IncomingPrefix0 and IncomingPrefix1.
  for (size_t i = 0; i < s.CommandPrefixIncoming.size(); ++i)
    config->WriteString(kNetworkSyncCategory, "Commands", "IncomingPrefix" + std::to_string(i), s.CommandPrefixIncoming[i]);
  config->WriteString(kNetworkSyncCategory, "Commands", "AllowedCommands", s.AllowedCommands);
}

// A new form needs its own entry here to be offered. Forms that edit a given object go under
// IConfigFormAdapter; the synchronisation page, whose constructor takes a runtime flag instead of
// an object, goes under IConfigPageAdapter.
void TTCPRemoteGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TTCPClientRemoteConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TJSONClientRemoteConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TTCPServerRemoteConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TJSONServerRemoteConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TUDPServerRemoteConfigForm>, 0);
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TBaseNetworkLogInterfaceConfigForm>, 0);
  d.ProvidesAdapter(IConfigPageAdapter::IID, ConfigPageAdapter<TNetworkSyncConfigPageForm>, 0);
}

}  // namespace skarvel
