// The user management window of a REST server's store, with a station's
// presenters, one user who has no access to the service, a group, and the
// user and group editors; the store is an SQLite file below iRootFolder.
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <filesystem>

#include "GUI/Framework/SimpleAuthForms.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Instance/core/Modules.h"
#include "Classes/interfaces/RESTInterfaces.h"
#include "app/screenshots/Scenes.h"
#include "modules/REST/RESTModule.h"
#include "modules/REST/RESTRemote.h"

namespace skarvel {

namespace {

// The REST server's plug-ins, so that rights read as their captions.
void ShotsRegisterRESTPlugins(IInstanceData& iInstance) {
  // Any plug-in already in the factory ends the function, so neither a second call nor a REST
  // module loaded earlier leads to double entries.
  if (!iInstance.GetFactory().GetClasses(IRESTPlugin::IID).empty()) return;
  TModuleDescription rest;
  TRESTModule::DescribeModule(rest);
  // The module describes classes of other kinds as well; only those registered under the plug-in
  // interface are taken over.
  for (const auto& c : rest.Classes)
    if (c.GUID == IRESTPlugin::IID) iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
}

// Creates a user by filling in the editor, where ID 0 stands for a user not stored yet. The
// callback takes the place of the rights dialog: it sets the rights from iRights and returns true
// to accept them.
int32_t ShotsUser(TSimpleAuthManager& iManager, const char* iLogin, const char* iDescription, const char* iRights) {
  TSimpleAuthConfigUserForm editor(nullptr, 0, iManager,
                                   [iRights](ISimpleAuthPermissions& ioPermissions) {
                                     ioPermissions.FromString(iRights);
                                     return true;
                                   });
  editor.LoginEdit()->setText(iLogin);
  editor.DescriptionEdit()->setText(iDescription);
  // click() runs the connected code before it returns, so the rights are in place when Submit
  // follows. The ID is read only after Submit.
  editor.PermissionsButton()->click();
  editor.Submit();
  return editor.UserID();
}

}  // namespace

// Fills the store through the forms first, then opens the window on it, so the users and the group
// are there when the window is built.
void SaveUserManagementScreenshots(const std::string& iRootFolder, IInstanceData& iInstance,
                                   const TSaveScreenshot& iSave) {
  ShotsRegisterRESTPlugins(iInstance);
  const std::filesystem::path folder = std::filesystem::path(iRootFolder) / "usermgmt";
  // Clears what an earlier run left, so the same logins can be created again and the lists hold
  // only the users made here.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  auto connection = TSimpleAuthManager::CreateLocalAuthDB((folder / "auth.db").string());
  TSimpleAuthManager manager(connection, "RESTRemote", CreateInstanceObject<TRESTPermissions>(iInstance));
  // A second service on the same connection. The user made through it is the one without access to
  // the service shown.
  TSimpleAuthManager website(connection, "Website", CreateInstanceObject<TRESTPermissions>(iInstance));
  manager.SetPasswordIterations(1000);
  website.SetPasswordIterations(1000);
  // Returning false declines the edit, so the windows for the pictures change no rights.
  const auto noEdit = [](ISimpleAuthPermissions&) { return false; };

  // Only this ID is kept: the window focuses this user, and the token editor is opened on it.
  const int32_t anna = ShotsUser(manager, "anna", "Morning show", "FileServer,PlaylistRead,GeneralRead");
  ShotsUser(manager, "ben", "Evening news", "PlaylistRead");
  ShotsUser(manager, "studio-tablet", "Tablet in studio A", "GeneralRead,ExecuteCommand");
  ShotsUser(website, "webteam", "Website editors", "");
  {
    TSimpleAuthConfigGroupForm group(nullptr, 0, manager);
    group.NameEdit()->setText("Presenters");
    group.DescriptionEdit()->setText("On-air staff");
    // item() returns null for a row that does not exist, so at least two users must have been
    // created before.
    group.MemberList()->item(0)->setCheckState(Qt::Checked);
    group.MemberList()->item(1)->setCheckState(Qt::Checked);
    group.Submit();
  }

  TSimpleAuthConfigForm window(nullptr, manager);
  window.SetOnEditPermissions(noEdit);
  for (QTreeWidget* list : {window.UserList(), window.GroupList()})
    for (int column = 0; column < 3; ++column) list->resizeColumnToContents(column);
  window.FocusUser(anna);
  iSave(window, "user-management-window");
  window.Pages()->setCurrentIndex(1);
  // The group's ID is stored in the first column's user data. The group created above supplies the
  // row read here.
  window.FocusGroup(window.GroupList()->topLevelItem(0)->data(0, Qt::UserRole).toInt());
  iSave(window, "user-management-window-groups");

  // Submit is not called on this form, so "carla" never reaches the store.
  TSimpleAuthConfigUserForm created(nullptr, 0, manager, noEdit);
  created.LoginEdit()->setText("carla");
  created.DescriptionEdit()->setText("Weekend traffic");
  iSave(created, "user-editor-create");

  // A token made earlier (shown hidden: the store keeps its digest) and one made now.
  TSimpleAuthConfigUserForm(nullptr, anna, manager).AddToken();
  TSimpleAuthConfigUserForm edited(nullptr, anna, manager, noEdit);
  edited.AddToken();
  edited.Pages()->setCurrentIndex(1);
  for (int column = 0; column < 3; ++column) edited.TokenList()->resizeColumnToContents(column);
  iSave(edited, "user-editor-tokens-page");

  // The ID comes from the window, which still has the group focused from the shot above.
  TSimpleAuthConfigGroupForm group(nullptr, window.FocusedGroup(), manager, noEdit);
  iSave(group, "group-editor");
}

}  // namespace skarvel
