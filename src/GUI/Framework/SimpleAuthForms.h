#pragma once
// User management of one access-control scope: the window that lists the
// store's users and groups as they relate to the scope, and the editors of a
// user (login, password, access, tokens) and of a group (access, members).
// Passwords and tokens are written in the forms the store's sign-in checks:
// the slow salted password hash and the tokens' digests; a token's text is
// known only in the editor that made it.
#include <QDialog>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Instance/services/AccessControl.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;

namespace skarvel {

// Edits a permissions object in place; true when it was changed.
using TEditPermissionsFunc = std::function<bool(ISimpleAuthPermissions& ioPermissions)>;
// Runs an editor opened by the window; true for OK. Tests put their own in
// place of the modal run.
using TSimpleAuthEditorRunner = std::function<bool(QDialog& iEditor)>;

struct TUserInfo {
  int32_t ID = 0;
  std::string Name;
  std::string Description;
  bool HasScope = false;
  ISimpleAuthPermissionsPtr Permissions;
  std::string PermissionsOld;
};

class TSimpleAuthConfigForm : public QDialog {
  Q_OBJECT
public:
  TSimpleAuthConfigForm(QWidget* iOwner, TSimpleAuthManager& iManager);

  void SetOnEditPermissions(TEditPermissionsFunc iEdit) { fOnEditPermissions = std::move(iEdit); }
  void SetEditorRunner(TSimpleAuthEditorRunner iRun) { fRunEditor = std::move(iRun); }

  void ReloadUsers();
  void ReloadGroups();
  // The focused user's or group's ID, 0 when none.
  int32_t FocusedUser() const;
  int32_t FocusedGroup() const;
  void FocusUser(int32_t iID);
  void FocusGroup(int32_t iID);
  // The buttons' work on the focused row.
  void NewUser();
  void EditUser();
  void DeleteUser();
  void NewGroup();
  void EditGroup();
  void DeleteGroup();

  QTabWidget* Pages() const { return fPages; }
  QTreeWidget* UserList() const { return fUsers; }
  QTreeWidget* GroupList() const { return fGroups; }
  QPushButton* EditUserButton() const { return fEditUser; }
  QPushButton* DeleteUserButton() const { return fDeleteUser; }
  QPushButton* EditGroupButton() const { return fEditGroup; }
  QPushButton* DeleteGroupButton() const { return fDeleteGroup; }

private:
  bool RunEditor(QDialog& iEditor);
  template <class T>
  void RunRecordEditor(int32_t iID, void (TSimpleAuthConfigForm::*iReload)(),
                       void (TSimpleAuthConfigForm::*iFocus)(int32_t));
  void UpdateButtons();

  TSimpleAuthManager& fManager;
  ISQLConnectionPtr fConnection;
  TEditPermissionsFunc fOnEditPermissions;
  TSimpleAuthEditorRunner fRunEditor;
  QTabWidget* fPages;
  QTreeWidget* fUsers;
  QTreeWidget* fGroups;
  QPushButton* fEditUser;
  QPushButton* fDeleteUser;
  QPushButton* fEditGroup;
  QPushButton* fDeleteGroup;
};

class TSimpleAuthConfigUserForm : public QDialog {
  Q_OBJECT
public:
  // iID 0 for a new user. Raises "Invalid user" for an ID the store lacks.
  TSimpleAuthConfigUserForm(QWidget* iOwner, int32_t iID, TSimpleAuthManager& iManager,
                            TEditPermissionsFunc iEditPermissions = nullptr);

  // The OK button: checks, saves in one transaction and closes; false when
  // the dialog stays open.
  bool Submit();
  // "Generate random": a new password in both fields, shown until edited.
  void GenerateRandom();
  void ReloadTokens();
  // "Add" on the tokens page; the new token's text.
  std::string AddToken();
  // "Delete" on the tokens page, after the question.
  void DeleteSelectedTokens();
  // "Copy" of the context menu.
  void CopySelectedToken();

  int32_t UserID() const { return fID; }
  int32_t RecordID() const { return fID; }
  QLineEdit* LoginEdit() const { return fLogin; }
  QLineEdit* DescriptionEdit() const { return fDescription; }
  QLineEdit* PasswordEdit() const { return fPassword; }
  QLineEdit* RepeatEdit() const { return fRepeat; }
  QToolButton* ShowPasswordButton() const { return fShowPassword; }
  QCheckBox* AccessBox() const { return fAccess; }
  QPushButton* PermissionsButton() const { return fPermissionsButton; }
  QTabWidget* Pages() const { return fPages; }
  QTreeWidget* TokenList() const { return fTokens; }
  QPushButton* DeleteTokenButton() const { return fDeleteToken; }
  QAction* CopyTokenAction() const { return fCopyToken; }
  const ISimpleAuthPermissionsPtr& Permissions() const { return fPermissions; }

private:
  void UpdateControls();
  void Save();

  TSimpleAuthManager& fManager;
  ISQLConnectionPtr fConnection;
  int32_t fID;
  bool fHadScope = false;
  ISimpleAuthPermissionsPtr fPermissions;
  TEditPermissionsFunc fEditPermissions;
  // The texts of the tokens made here, by row ID: the store keeps digests only.
  std::map<int64_t, std::string> fKnownTokens;
  QToolButton* fShowPassword = nullptr;
  QTabWidget* fPages;
  QLineEdit* fLogin;
  QLineEdit* fDescription;
  QLineEdit* fPassword;
  QLineEdit* fRepeat;
  QCheckBox* fAccess;
  QPushButton* fPermissionsButton;
  QTreeWidget* fTokens;
  QPushButton* fDeleteToken;
  QAction* fCopyToken;
};

class TSimpleAuthConfigGroupForm : public QDialog {
  Q_OBJECT
public:
  // iID 0 for a new group. Raises "Invalid user" for an ID the store lacks.
  TSimpleAuthConfigGroupForm(QWidget* iOwner, int32_t iID, TSimpleAuthManager& iManager,
                             TEditPermissionsFunc iEditPermissions = nullptr);

  // The OK button; false when the dialog stays open (a failed save).
  bool Submit();

  int32_t GroupID() const { return fID; }
  int32_t RecordID() const { return fID; }
  QLineEdit* NameEdit() const { return fName; }
  QLineEdit* DescriptionEdit() const { return fDescription; }
  QCheckBox* AccessBox() const { return fAccess; }
  QPushButton* PermissionsButton() const { return fPermissionsButton; }
  QListWidget* MemberList() const { return fMembers; }
  const ISimpleAuthPermissionsPtr& Permissions() const { return fPermissions; }

private:
  TSimpleAuthManager& fManager;
  ISQLConnectionPtr fConnection;
  int32_t fID;
  bool fHadScope = false;
  ISimpleAuthPermissionsPtr fPermissions;
  TEditPermissionsFunc fEditPermissions;
  QLineEdit* fName;
  QLineEdit* fDescription;
  QCheckBox* fAccess;
  QPushButton* fPermissionsButton;
  QListWidget* fMembers;
};

// Shows the user management window of the manager's scope modally.
void ShowSimpleAuthConfig(QWidget* iOwner, TSimpleAuthManager& iManager, TEditPermissionsFunc iEditPermissions);

}  // namespace skarvel
