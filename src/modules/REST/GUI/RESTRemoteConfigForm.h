#pragma once
// The REST remote's settings dialog: server mode, ports and certificate
// files, the user store (the instance's own "auth.db" or a configured SQL
// database) with its user management, the static file server, and the
// server's safety settings (where it listens, which browsers and commands it
// admits, token lifetime, connection bounds). Managing the users of a
// database's store asks for a sign-in of that database's administrator
// first; the entries are kept only while the dialog is open.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GUI/Config/RemoteConfigForms.h"
#include "GUI/Framework/SignIn.h"
#include "Instance/core/Modules.h"
#include "modules/REST/RESTRemote.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;

namespace skarvel {

class TSelectItemsForm;

// Chooses a file (or a folder) starting from iCurrent; empty on cancel.
// Tests put their own in place of the file dialogs.
using TRESTFilePicker =
    std::function<std::string(const std::string& iTitle, const std::string& iFilter, const std::string& iCurrent, bool iFolder)>;
// Runs the selection dialog of the permissions editor; true for OK.
using TRESTSelectItemsRunner = std::function<bool(TSelectItemsForm& iForm)>;
// The user management dialog for a store of the remote's scope; it edits
// users' permissions with iEditPermissions.
using TRESTUserManagement = std::function<void(QWidget* iOwner, TSimpleAuthManager& iManager,
                                               const std::function<bool(ISimpleAuthPermissions&)>& iEditPermissions)>;

void SetRESTFilePicker(TRESTFilePicker iPicker);
void SetRESTUserManagement(TRESTUserManagement iDialog);

// "Edit Permissions": "File Server", then every REST plug-in class of the
// factory as "<class ID> (<description>)"; the listed ones start ticked. On
// OK the list becomes the ticked class IDs in the dialog's order.
bool EditRESTPermissions(QWidget* iOwner, IInstanceData& iInstance, IRESTPermissions& ioPermissions,
                         const TRESTSelectItemsRunner& iRun = nullptr);

class TRESTRemoteConfigForm : public TBaseRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TRESTRemoteConfigForm, TBaseRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IRESTRemote>(); }
  TRESTRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  QComboBox* ModeBox() const { return fMode; }
  QLineEdit* PortEdit() const { return fPort; }
  QLineEdit* SSLPortEdit() const { return fSSLPort; }
  QLineEdit* CertificateEdit() const { return fCertificate; }
  QLineEdit* KeyEdit() const { return fKey; }
  QLineEdit* RootCertificateEdit() const { return fRootCertificate; }
  QComboBox* DatabaseBox() const { return fDatabase; }
  QPushButton* ManageUsersButton() const { return fManageUsers; }
  QCheckBox* FileServerBox() const { return fFileServer; }
  QCheckBox* UnauthenticatedBox() const { return fUnauthenticated; }
  QLineEdit* PrefixEdit() const { return fPrefix; }
  QLineEdit* DocumentRootEdit() const { return fDocumentRoot; }
  QLineEdit* BindAddressEdit() const { return fBindAddress; }
  QLineEdit* AllowedOriginsEdit() const { return fAllowedOrigins; }
  QLineEdit* AllowedHostsEdit() const { return fAllowedHosts; }
  QLineEdit* AllowedCommandsEdit() const { return fAllowedCommands; }
  QCheckBox* InsecureCredentialsBox() const { return fInsecureCredentials; }
  QCheckBox* LoopbackBox() const { return fLoopback; }
  QLineEdit* TokenLifetimeEdit() const { return fTokenLifetime; }
  QLineEdit* MaxConnectionsEdit() const { return fMaxConnections; }
  QLineEdit* MaxConnectionsPerPeerEdit() const { return fMaxConnectionsPerPeer; }
  // The database IDs of the entries, "" for the instance's own store.
  const std::vector<std::string>& DatabaseIDs() const { return fDatabaseIDs; }

  // "Manage Users...": the store of the selected entry, a sign-in for a
  // database's store, then the user management dialog. iSignIn in place of
  // the modal sign-in (tests).
  void ManageUsers(const TSignInRunner& iSignIn = nullptr);

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  void PickFile(QLineEdit* iEdit);
  void PickFolder(QLineEdit* iEdit);

  std::vector<std::string> fDatabaseIDs;
  // The last sign-in of this dialog, offered again; never stored.
  std::string fSignInUser, fSignInPassword;
  QComboBox* fMode;
  QLineEdit* fPort;
  QLineEdit* fSSLPort;
  QLineEdit* fCertificate;
  QLineEdit* fKey;
  QLineEdit* fRootCertificate;
  QComboBox* fDatabase;
  QPushButton* fManageUsers;
  QCheckBox* fFileServer;
  QCheckBox* fUnauthenticated;
  QLineEdit* fPrefix;
  QLineEdit* fDocumentRoot;
  QLineEdit* fBindAddress;
  QLineEdit* fAllowedOrigins;
  QLineEdit* fAllowedHosts;
  QLineEdit* fAllowedCommands;
  QCheckBox* fInsecureCredentials;
  QCheckBox* fLoopback;
  QLineEdit* fTokenLifetime;
  QLineEdit* fMaxConnections;
  QLineEdit* fMaxConnectionsPerPeer;
};

// Registers the dialog; only the program with windows has it.
class TRESTGUIModule : public TModule {
  SKARVEL_CLASS(TRESTGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("RESTGUI").Description("REST remote windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
