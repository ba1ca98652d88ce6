#pragma once
// The settings dialogs of the network remotes (TCP server and client, UDP
// server, JSON server and client), of the TCP and UDP now-playing outputs,
// and the network synchronisation page. Passwords and the shared secret are
// edited masked and never shown in clear.
#include "GUI/Config/BaseConfigPage.h"
#include "GUI/Config/LogInterfaceConfigForm.h"
#include "GUI/Config/RemoteConfigForms.h"
#include "Instance/core/Modules.h"
#include "Instance/remotes/NetworkRemotes.h"
#include "Instance/remotes/UDPServerRemote.h"
#include "modules/TCPRemote/JSONRemotes.h"
#include "modules/TCPRemote/NetworkLogInterfaces.h"
#include "modules/TCPRemote/NetworkSync.h"
#include "modules/TCPRemote/TCPCommandRemotes.h"

class QCheckBox;
class QFormLayout;
class QPlainTextEdit;
class QSpinBox;

namespace skarvel {

// A password edit: masked, its text never read back into a label.
QLineEdit* NewPasswordEdit(QWidget* iParent);

// A client remote's host and port, and how long a silent connection is kept.
// Registered through its subclasses only: the console remotes on TCP have
// dialogs of their own that must win.
class TTCPRemoteConfigForm : public TBaseTCPRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TTCPRemoteConfigForm, TBaseTCPRemoteConfigForm)

public:
  TTCPRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* ReadTimeoutEdit() const { return fReadTimeout; }

protected:
  // The "Settings" group of the "Connection" page, for subclasses.
  QFormLayout* SettingsGroup();

private:
  QLineEdit* fReadTimeout;
  QFormLayout* fSettings = nullptr;
};

class TTCPClientRemoteConfigForm : public TTCPRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TTCPClientRemoteConfigForm, TTCPRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ITCPClientRemote>(); }
  TTCPClientRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* PasswordEdit() const { return fPassword; }
  QLineEdit* PrefixEdit() const { return fPrefix; }
  QCheckBox* DummyModeBox() const { return fDummyMode; }
  QLineEdit* AllowedCommandsEdit() const { return fAllowedCommands; }

private:
  QLineEdit* fPassword;
  QLineEdit* fPrefix;
  QCheckBox* fDummyMode;
  QLineEdit* fAllowedCommands;
};

class TJSONClientRemoteConfigForm : public TTCPRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TJSONClientRemoteConfigForm, TTCPRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IJSONClientRemote>(); }
  using TTCPRemoteConfigForm::TTCPRemoteConfigForm;
};

// A listening remote's addresses and port, and its connection bounds. It is
// registered through its subclasses only: other modules' servers (Ember+)
// have dialogs of their own.
class TBaseTCPServerRemoteConfigForm : public TBaseRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseTCPServerRemoteConfigForm, TBaseRemoteConfigForm)

public:
  TBaseTCPServerRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* BindIPEdit() const { return fBindIP; }
  QLineEdit* PortEdit() const { return fPort; }
  QLineEdit* MaxConnectionsEdit() const { return fMaxConnections; }
  QLineEdit* MaxConnectionsPerPeerEdit() const { return fMaxConnectionsPerPeer; }

protected:
  QWidget* ConnectionPage() const { return fConnection; }
  // The "Settings" group, made on first use.
  QFormLayout* SettingsGroup();

private:
  QWidget* fConnection;
  QLineEdit* fBindIP;
  QLineEdit* fPort;
  QLineEdit* fMaxConnections;
  QLineEdit* fMaxConnectionsPerPeer;
  QFormLayout* fSettings = nullptr;
};

class TTCPServerRemoteConfigForm : public TBaseTCPServerRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TTCPServerRemoteConfigForm, TBaseTCPServerRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ITCPServerRemote>(); }
  TTCPServerRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* PasswordEdit() const { return fPassword; }
  QLineEdit* PrefixEdit() const { return fPrefix; }
  QLineEdit* AllowedCommandsEdit() const { return fAllowedCommands; }

private:
  QLineEdit* fPassword;
  QLineEdit* fPrefix;
  QLineEdit* fAllowedCommands;
};

class TJSONServerRemoteConfigForm : public TBaseTCPServerRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TJSONServerRemoteConfigForm, TBaseTCPServerRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IJSONServerRemote>(); }
  TJSONServerRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* PasswordEdit() const { return fPassword; }
  QLineEdit* MaxMessageSizeEdit() const { return fMaxMessageSize; }

private:
  QLineEdit* fPassword;
  QLineEdit* fMaxMessageSize;
};

class TUDPServerRemoteConfigForm : public TBaseRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TUDPServerRemoteConfigForm, TBaseRemoteConfigForm)

public:
  // The command server itself: other remotes on UDP (AEQ) have other settings.
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<TUDPServerRemote>(); }
  TUDPServerRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* BindIPEdit() const { return fBindIP; }
  QLineEdit* PortEdit() const { return fPort; }
  QLineEdit* PasswordEdit() const { return fPassword; }
  QLineEdit* AllowedCommandsEdit() const { return fAllowedCommands; }

private:
  QLineEdit* fBindIP;
  QLineEdit* fPort;
  QLineEdit* fPassword;
  QLineEdit* fAllowedCommands;
};

class TBaseNetworkLogInterfaceConfigForm : public TBaseLogInterfaceConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseNetworkLogInterfaceConfigForm, TBaseLogInterfaceConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<INetworkLogInterface>(); }
  TBaseNetworkLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* HostEdit() const { return fHost; }
  QLineEdit* PortEdit() const { return fPort; }
  QPlainTextEdit* TemplateEdit() const { return fTemplate; }
  QCheckBox* UTF8Box() const { return fUTF8; }

private:
  QLineEdit* fHost;
  QLineEdit* fPort;
  QPlainTextEdit* fTemplate;
  QCheckBox* fUTF8;
};

// The running instance's network synchronisation: transports, ON AIR
// synchronisation and command forwarding. Opens with the module's current
// values; applying sets them at once; saving writes them to "NetworkSync".
class TNetworkSyncConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TNetworkSyncConfigPageForm, TBaseConfigPageForm)

public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Advanced\\Network Sync").RuntimeConfigPage(); }
  TNetworkSyncConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);

  void ApplySettings() override;
  void SaveSettings() override;

  QCheckBox* UDPEnabledBox() const { return fUDPEnabled; }
  QLineEdit* UDPPortEdit() const { return fUDPPort; }
  QLineEdit* UDPBindIPEdit() const { return fUDPBindIP; }
  QLineEdit* BroadcastAddressEdit() const { return fBroadcastAddress; }
  QLineEdit* SharedSecretEdit() const { return fSharedSecret; }
  QCheckBox* OnAirSyncBox() const { return fOnAirSync; }
  QLineEdit* ClientIDEdit() const { return fClientID; }
  QSpinBox* GroupIDBox() const { return fGroupID; }
  QLineEdit* DefaultClientEdit() const { return fDefaultClient; }
  QLineEdit* OutgoingPrefixEdit() const { return fOutgoingPrefix; }
  QPlainTextEdit* IncomingPrefixesEdit() const { return fIncomingPrefixes; }
  QLineEdit* AllowedCommandsEdit() const { return fAllowedCommands; }

private:
  std::shared_ptr<TNetworkSyncModule> Module();
  TNetworkSyncModule::TSettings EditedSettings();

  QCheckBox* fUDPEnabled;
  QLineEdit* fUDPPort;
  QLineEdit* fUDPBindIP;
  QLineEdit* fBroadcastAddress;
  QLineEdit* fSharedSecret;
  QCheckBox* fOnAirSync;
  QLineEdit* fClientID;
  QSpinBox* fGroupID;
  QLineEdit* fDefaultClient;
  QLineEdit* fOutgoingPrefix;
  QPlainTextEdit* fIncomingPrefixes;
  QLineEdit* fAllowedCommands;
};

// Registers the dialogs and the page; only the program with windows has it.
class TTCPRemoteGUIModule : public TModule {
  SKARVEL_CLASS(TTCPRemoteGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TCPRemoteGUI").Description("Network remote windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
