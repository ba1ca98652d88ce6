/*
 * Lets an administrator list, create, edit and delete the users and groups in the auth_* tables,
 * and a user's access tokens. The main window fills one list per kind of record and opens an
 * editor with the record's id, where 0 means a new one. An editor loads the record in its
 * constructor, keeps the permissions in its own clone and writes on OK within one transaction,
 * after which the window reloads. Access hangs on a row for the manager's scope: both editors note
 * whether it existed at opening and compare that with the access box when saving. Token changes do
 * not wait for OK.
 */
#include "GUI/Framework/SimpleAuthForms.h"

#include <QAction>
#include <QCheckBox>
#include <QDate>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPalette>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QToolButton>
#include <QTime>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/Clipboard.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/Framework/SecretFields.h"
#include "GUI/Framework/SignIn.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

constexpr int GENERATED_PASSWORD_LENGTH = 16;
constexpr int MANUAL_TOKEN_LENGTH = 16;

QString AuthText(const char* iText) { return QString::fromStdString(Translate(iText)); }

// A token's date as the user's locale writes it: the short date, a blank
// and the long time (without a zone: the store's times are shown as stored).
QString TokenDateText(TDateTime iValue) {
  const TDateTimeParts parts = DecodeDateTime(iValue);
  const QLocale locale;
  QString time = locale.timeFormat(QLocale::LongFormat);
  // Cuts the zone, a run of the letter t standing as its own word, together with the blanks around
  // it. "HH:mm:ss tttt" becomes "HH:mm:ss", and "h:mm:ss AP t" becomes "h:mm:ss AP". The single
  // blank put in its place keeps neighbours apart when the zone stands in the middle, and
  // trimmed() drops it at either end.
  time = time.replace(QRegularExpression("\\s*\\bt+\\b\\s*"), " ").trimmed();
  return locale.toString(QDate(parts.Year, parts.Month, parts.Day), QLocale::ShortFormat) + " " +
         locale.toString(QTime(parts.Hour, parts.Minute, parts.Second), time);
}

ISimpleAuthPermissionsPtr LoadPermissions(const TSimpleAuthManager& iManager, const std::string& iText) {
  // Works on a clone, because FromString changes the object it is called on and the manager's
  // defaults must stay as they are for the next record.
  auto result = iManager.GetDefaultPermissions()->Clone();
  result->FromString(iText);
  return result;
}

// Users and groups list alike: name, description and the permissions'
// summary; those without the scope in italics and grey.
void FillAuthList(QTreeWidget& ioList, const std::vector<TUserInfo>& iRows, int32_t iFocus) {
  // Clearing the list loses the current row, so callers read the focused id first and pass it as
  // iFocus. An id that is no longer among the rows, such as that of a deleted user, leaves the
  // choice of current row to the widget.
  ioList.clear();
  for (const TUserInfo& row : iRows) {
    auto* item = new QTreeWidgetItem(&ioList);
    item->setText(0, QString::fromStdString(row.Name));
    item->setText(1, QString::fromStdString(row.Description));
    // Without the scope the row shows what it would be granted: the defaults.
    item->setText(2, QString::fromStdString(row.Permissions->GetSummary()));
    // The id travels with the row in column 0; FocusedID and FocusID read it back from there.
    item->setData(0, Qt::UserRole, row.ID);
    if (!row.HasScope) {
      for (int column = 0; column < 3; ++column) {
        QFont font = item->font(column);
        font.setItalic(true);
        item->setFont(column, font);
        item->setForeground(column, ioList.palette().color(QPalette::Disabled, QPalette::Text));
      }
    }
    if (row.ID == iFocus) {
      ioList.setCurrentItem(item);
      ioList.scrollToItem(item);
    }
  }
}

// Expects iSQL to take :scope_id and to return id, name, description, scope id and permissions in
// that order, since the columns are read by position, counted from 1. Users and groups share it,
// so a change to one SELECT has to be made in the other as well.
std::vector<TUserInfo> ReadAuthList(const TSimpleAuthManager& iManager, const ISQLConnectionPtr& iConnection,
                                    const std::string& iSQL) {
  auto query = iConnection->PrepareStatement(iSQL);
  query->SetIntByName("scope_id", iManager.GetScopeID());
  auto rows = query->ExecuteQueryPrepared();
  std::vector<TUserInfo> result;
  while (rows->Next()) {
    TUserInfo info;
    info.ID = static_cast<int32_t>(rows->GetInt(1));
    info.Name = rows->GetString(2);
    info.Description = rows->GetString(3);
    // The scope id comes from a LEFT JOIN, so it is null exactly when the record has no row for
    // this scope.
    info.HasScope = !rows->IsNull(4);
    info.PermissionsOld = rows->GetString(5);
    info.Permissions = LoadPermissions(iManager, info.PermissionsOld);
    result.push_back(std::move(info));
  }
  return result;
}

QTreeWidget* MakeAuthList(QWidget* iParent, const QStringList& iColumns) {
  auto* list = new QTreeWidget(iParent);
  list->setRootIsDecorated(false);
  list->setHeaderLabels(iColumns);
  // Lets the tree measure one row and use that height for the rest, which holds only while the
  // rows are single lines in the same font size.
  list->setUniformRowHeights(true);
  return list;
}

// Returns 0 when no row is current. Callers treat 0 as "nothing chosen", and the editors treat it
// as "new record", so an edit must check for it first.
int32_t FocusedID(const QTreeWidget& iList) {
  const QTreeWidgetItem* item = iList.currentItem();
  return item ? item->data(0, Qt::UserRole).toInt() : 0;
}

// Without a match the current row stays as it was.
void FocusID(QTreeWidget& ioList, int32_t iID) {
  for (int i = 0; i < ioList.topLevelItemCount(); ++i)
    if (ioList.topLevelItem(i)->data(0, Qt::UserRole).toInt() == iID) {
      ioList.setCurrentItem(ioList.topLevelItem(i));
      ioList.scrollToItem(ioList.topLevelItem(i));
    }
}

// Only Cancel is connected here. Each editor connects accepted to its own Submit, which lets a
// failed check or save keep the dialog open.
QDialogButtonBox* AddOKCancel(QDialog& ioDialog, QVBoxLayout& ioLayout) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &ioDialog);
  buttons->button(QDialogButtonBox::Ok)->setText(AuthText("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(AuthText("Cancel"));
  QObject::connect(buttons, &QDialogButtonBox::rejected, &ioDialog, &QDialog::reject);
  ioLayout.addWidget(buttons);
  return buttons;
}

// For statements whose parameters are all integers and whose result is not needed; text values
// have to be bound by hand. An error is thrown to the caller, which inside ExecuteInTransaction
// keeps the later statements from running.
void RunStatement(const ISQLConnectionPtr& iConnection, const std::string& iSQL,
                  const std::vector<std::pair<std::string, int64_t>>& iParams) {
  auto statement = iConnection->PrepareStatement(iSQL);
  for (const auto& [name, value] : iParams) statement->SetIntByName(name, value);
  statement->ExecuteUpdatePrepared();
}

}  // namespace

// ---------------------------------------------------------------------------
// The window

TSimpleAuthConfigForm::TSimpleAuthConfigForm(QWidget* iOwner, TSimpleAuthManager& iManager)
    : QDialog(iOwner), fManager(iManager), fConnection(iManager.CreateDBConnection()) {
  setWindowTitle(AuthText("User Management"));
  auto* layout = new QVBoxLayout(this);
  fPages = new QTabWidget(this);
  layout->addWidget(fPages);
  const QStringList columns = {AuthText("Name"), AuthText("Description"), AuthText("Permissions")};

  // Builds one tab and hands its list and its two row-dependent buttons back through the reference
  // parameters, so they end up in the form's members. Double-clicking a row does the same as Edit.
  // A change of the current row goes to UpdateButtons, which looks at both tabs.
  auto makePage = [&](const char* iCaption, QTreeWidget*& oList, QPushButton*& oEdit, QPushButton*& oDelete,
                      void (TSimpleAuthConfigForm::*iReload)(), void (TSimpleAuthConfigForm::*iNew)(),
                      void (TSimpleAuthConfigForm::*iEdit)(), void (TSimpleAuthConfigForm::*iDelete)()) {
    auto* page = new QWidget(fPages);
    auto* pageLayout = new QVBoxLayout(page);
    oList = MakeAuthList(page, columns);
    pageLayout->addWidget(oList);
    auto* row = new QHBoxLayout;
    auto* reload = new QPushButton(AuthText("Reload"), page);
    auto* add = new QPushButton(AuthText("New"), page);
    oEdit = new QPushButton(AuthText("Edit"), page);
    oDelete = new QPushButton(AuthText("Delete"), page);
    for (QPushButton* button : {reload, add, oEdit, oDelete}) row->addWidget(button);
    row->addStretch();
    pageLayout->addLayout(row);
    connect(reload, &QPushButton::clicked, this, iReload);
    connect(add, &QPushButton::clicked, this, iNew);
    connect(oEdit, &QPushButton::clicked, this, iEdit);
    connect(oDelete, &QPushButton::clicked, this, iDelete);
    connect(oList, &QTreeWidget::itemDoubleClicked, this, iEdit);
    connect(oList, &QTreeWidget::currentItemChanged, this, &TSimpleAuthConfigForm::UpdateButtons);
    fPages->addTab(page, AuthText(iCaption));
  };
  makePage("Users", fUsers, fEditUser, fDeleteUser, &TSimpleAuthConfigForm::ReloadUsers,
           &TSimpleAuthConfigForm::NewUser, &TSimpleAuthConfigForm::EditUser, &TSimpleAuthConfigForm::DeleteUser);
  makePage("Groups", fGroups, fEditGroup, fDeleteGroup, &TSimpleAuthConfigForm::ReloadGroups,
           &TSimpleAuthConfigForm::NewGroup, &TSimpleAuthConfigForm::EditGroup,
           &TSimpleAuthConfigForm::DeleteGroup);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  buttons->button(QDialogButtonBox::Close)->setText(AuthText("Close"));
  // Close has the reject role in a button box, so its click arrives as rejected.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(620, 420);
  // Both pages must exist before the first reload, because UpdateButtons reads both lists and sets
  // all four buttons.
  ReloadUsers();
  ReloadGroups();
}

void TSimpleAuthConfigForm::ReloadUsers() {
  // Read before FillAuthList clears the list, so that the same user is current again after the
  // reload. The query also runs before the clearing: if it throws, the old rows are still shown.
  const int32_t focus = FocusedUser();
  // The scope condition stands in the ON clause. In a WHERE clause it would drop the users without
  // access to this service, who are to be listed in grey. At most the row of this scope is joined,
  // so access to other scopes does not repeat a user.
  FillAuthList(*fUsers,
               ReadAuthList(fManager, fConnection,
                            "SELECT u.id, u.name, u.description, us.scope_id, us.permissions FROM auth_users u "
                            "LEFT JOIN auth_user_scopes us ON us.user_id=u.id AND us.scope_id=:scope_id ORDER BY name"),
               focus);
  UpdateButtons();
}

void TSimpleAuthConfigForm::ReloadGroups() {
  const int32_t focus = FocusedGroup();
  // The column order matches the users' query, as ReadAuthList demands.
  FillAuthList(*fGroups,
               ReadAuthList(fManager, fConnection,
                            "SELECT g.id, g.name, g.description, gs.scope_id, gs.permissions FROM auth_groups g "
                            "LEFT JOIN auth_group_scopes gs ON gs.group_id=g.id AND gs.scope_id=:scope_id ORDER BY name"),
               focus);
  UpdateButtons();
}

int32_t TSimpleAuthConfigForm::FocusedUser() const { return FocusedID(*fUsers); }
int32_t TSimpleAuthConfigForm::FocusedGroup() const { return FocusedID(*fGroups); }
void TSimpleAuthConfigForm::FocusUser(int32_t iID) { FocusID(*fUsers, iID); }
void TSimpleAuthConfigForm::FocusGroup(int32_t iID) { FocusID(*fGroups, iID); }

// Edit and Delete need a current row. Reloads call this as well as the lists' signals, so the
// buttons are also right when a list has become empty.
void TSimpleAuthConfigForm::UpdateButtons() {
  fEditUser->setEnabled(FocusedUser() != 0);
  fDeleteUser->setEnabled(FocusedUser() != 0);
  fEditGroup->setEnabled(FocusedGroup() != 0);
  fDeleteGroup->setEnabled(FocusedGroup() != 0);
}

bool TSimpleAuthConfigForm::RunEditor(QDialog& iEditor) {
  // A function set in fRunEditor replaces the modal run and must return true only when the editor
  // was accepted, because the caller then reloads the list.
  return fRunEditor ? fRunEditor(iEditor) : iEditor.exec() == QDialog::Accepted;
}

// Opens an editor of type T for iID (0: a new record); reloads the list after
// OK and focuses what was made. A record gone meanwhile is reported.
template <class T>
void TSimpleAuthConfigForm::RunRecordEditor(int32_t iID, void (TSimpleAuthConfigForm::*iReload)(),
                                            void (TSimpleAuthConfigForm::*iFocus)(int32_t)) {
  try {
    // The constructor reads the record and throws if it is gone, so the catch below covers opening
    // as well as running the editor. The permissions callback is copied into the editor at this
    // point; setting another one later affects only editors opened afterwards.
    T editor(this, iID, fManager, fOnEditPermissions);
    if (!RunEditor(editor)) return;
    (this->*iReload)();
    // An edited record needs no call here, since the reload keeps the focused row. For a new one,
    // RecordID() is the id that saving stored in the editor.
    if (iID == 0) (this->*iFocus)(editor.RecordID());
  } catch (const std::exception& e) {
    ShowSignInError(e.what());
    (this->*iReload)();
  }
}

void TSimpleAuthConfigForm::NewUser() {
  RunRecordEditor<TSimpleAuthConfigUserForm>(0, &TSimpleAuthConfigForm::ReloadUsers, &TSimpleAuthConfigForm::FocusUser);
}

void TSimpleAuthConfigForm::EditUser() {
  // A double-click or a direct call can come without a current row. Passing on the 0 would open
  // the editor for a new user instead.
  if (FocusedUser() != 0)
    RunRecordEditor<TSimpleAuthConfigUserForm>(FocusedUser(), &TSimpleAuthConfigForm::ReloadUsers,
                                               &TSimpleAuthConfigForm::FocusUser);
}

void TSimpleAuthConfigForm::NewGroup() {
  RunRecordEditor<TSimpleAuthConfigGroupForm>(0, &TSimpleAuthConfigForm::ReloadGroups,
                                              &TSimpleAuthConfigForm::FocusGroup);
}

void TSimpleAuthConfigForm::EditGroup() {
  // The same guard as for users: id 0 would create a group.
  if (FocusedGroup() != 0)
    RunRecordEditor<TSimpleAuthConfigGroupForm>(FocusedGroup(), &TSimpleAuthConfigForm::ReloadGroups,
                                                &TSimpleAuthConfigForm::FocusGroup);
}

void TSimpleAuthConfigForm::DeleteUser() {
  // The id is taken before the question, so the deletion concerns the row that was current when
  // the user pressed the button.
  const int32_t id = FocusedUser();
  if (id == 0 || !ConfirmYesNo(Translate("Are you sure that you want to delete this user?"))) return;
  try {
    // Everything that refers to the user goes with him, or nothing does.
    ExecuteInTransaction(fConnection, [&] {
      // The rows that refer to the user are deleted before the user's own row. The last statement
      // names its parameter :user_id as well, so one parameter list fits all of them. There is no
      // scope condition: the user disappears from every service that shares these tables.
      for (const char* sql : {"DELETE FROM auth_sessions WHERE user_id=:user_id",
                              "DELETE FROM auth_tokens WHERE user_id=:user_id",
                              "DELETE FROM auth_group_members WHERE user_id=:user_id",
                              "DELETE FROM auth_user_scopes WHERE user_id=:user_id",
                              "DELETE FROM auth_users WHERE id=:user_id"})
        RunStatement(fConnection, sql, {{"user_id", id}});
    });
  } catch (const std::exception& e) {
    ShowSignInError(e.what());
  }
  // Runs after a failure too, so the list shows what the store really holds.
  ReloadUsers();
}

void TSimpleAuthConfigForm::DeleteGroup() {
  const int32_t id = FocusedGroup();
  if (id == 0 || !ConfirmYesNo(Translate("Are you sure that you want to delete this group?"))) return;
  try {
    ExecuteInTransaction(fConnection, [&] {
      // Memberships and scope rows go before the group they point to. The member users themselves
      // are kept.
      for (const char* sql : {"DELETE FROM auth_group_members WHERE group_id=:group_id",
                              "DELETE FROM auth_group_scopes WHERE group_id=:group_id",
                              "DELETE FROM auth_groups WHERE id=:group_id"})
        RunStatement(fConnection, sql, {{"group_id", id}});
    });
  } catch (const std::exception& e) {
    ShowSignInError(e.what());
  }
  ReloadGroups();
}

// ---------------------------------------------------------------------------
// The user editor

TSimpleAuthConfigUserForm::TSimpleAuthConfigUserForm(QWidget* iOwner, int32_t iID, TSimpleAuthManager& iManager,
                                                     TEditPermissionsFunc iEditPermissions)
    : QDialog(iOwner),
      fManager(iManager),
      fConnection(iManager.CreateDBConnection()),
      fID(iID),
      fPermissions(iManager.GetDefaultPermissions()->Clone()),
      fEditPermissions(std::move(iEditPermissions)) {
  setWindowTitle(AuthText("Edit User"));
  auto* layout = new QVBoxLayout(this);
  fPages = new QTabWidget(this);
  layout->addWidget(fPages);

  auto* general = new QWidget(fPages);
  auto* form = new QFormLayout(general);
  fLogin = new QLineEdit(general);
  fDescription = new QLineEdit(general);
  fPassword = new QLineEdit(general);
  fPassword->setEchoMode(QLineEdit::Password);
  // The button reveals only the first password field; the repeated one has no such button and
  // stays masked.
  fShowPassword = MakeShowSecretButton(*fPassword, general);
  fRepeat = new QLineEdit(general);
  fRepeat->setEchoMode(QLineEdit::Password);
  auto* generate = new QPushButton(AuthText("Generate random"), general);
  fAccess = new QCheckBox(AuthText("Allow user to access this service"), general);
  fPermissionsButton = new QPushButton(AuthText("Edit Permissions..."), general);
  form->addRow(AuthText("Login:"), fLogin);
  form->addRow(AuthText("Description:"), fDescription);
  auto* passwordRow = new QHBoxLayout;
  passwordRow->addWidget(fPassword, 1);
  passwordRow->addWidget(fShowPassword);
  form->addRow(AuthText("Password:"), passwordRow);
  // QFormLayout sets a label's buddy only when the field is a widget. This field is a layout
  // holding the edit and the show button, so without this line a shortcut key in the label would
  // lead nowhere.
  if (auto* label = qobject_cast<QLabel*>(form->labelForField(passwordRow))) label->setBuddy(fPassword);
  form->addRow(AuthText("Repeat password:"), fRepeat);
  form->addRow(QString(), generate);
  form->addRow(QString(), fAccess);
  form->addRow(QString(), fPermissionsButton);
  fPages->addTab(general, AuthText("General"));

  auto* tokensPage = new QWidget(fPages);
  auto* tokensLayout = new QVBoxLayout(tokensPage);
  fTokens = MakeAuthList(tokensPage, {AuthText("Token"), AuthText("Created"), AuthText("Expires")});
  // Several tokens can be deleted together, while Copy works on a single one; UpdateControls tells
  // the two cases apart.
  fTokens->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // With this policy the context menu consists of the actions added to the list, here just Copy.
  fTokens->setContextMenuPolicy(Qt::ActionsContextMenu);
  fCopyToken = new QAction(AuthText("Copy"), fTokens);
  fTokens->addAction(fCopyToken);
  tokensLayout->addWidget(fTokens);
  auto* tokenButtons = new QHBoxLayout;
  auto* addToken = new QPushButton(AuthText("Add"), tokensPage);
  fDeleteToken = new QPushButton(AuthText("Delete"), tokensPage);
  tokenButtons->addWidget(addToken);
  tokenButtons->addWidget(fDeleteToken);
  tokenButtons->addStretch();
  tokensLayout->addLayout(tokenButtons);
  fPages->addTab(tokensPage, AuthText("Tokens"));

  auto* buttons = AddOKCancel(*this, *layout);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { Submit(); });
  connect(generate, &QPushButton::clicked, this, &TSimpleAuthConfigUserForm::GenerateRandom);
  connect(fAccess, &QCheckBox::toggled, this, &TSimpleAuthConfigUserForm::UpdateControls);
  // The callback changes the editor's clone in place. Nothing reaches the store before Save, so
  // Cancel also discards edited permissions.
  connect(fPermissionsButton, &QPushButton::clicked, this, [this] {
    if (fEditPermissions) fEditPermissions(*fPermissions);
  });
  // Add and Delete run their statements at once, and Cancel does not take them back. Errors are
  // caught inside the handlers because Qt does not support exceptions that leave a slot and pass
  // through its event loop.
  connect(addToken, &QPushButton::clicked, this, [this] {
    try {
      AddToken();
    } catch (const std::exception& e) {
      ShowSignInError(e.what());
    }
  });
  connect(fDeleteToken, &QPushButton::clicked, this, [this] {
    if (!ConfirmYesNo(Translate("Delete selected tokens? This will lock out all clients using any of these tokens.")))
      return;
    try {
      DeleteSelectedTokens();
    } catch (const std::exception& e) {
      ShowSignInError(e.what());
    }
  });
  connect(fCopyToken, &QAction::triggered, this, &TSimpleAuthConfigUserForm::CopySelectedToken);
  connect(fTokens, &QTreeWidget::itemSelectionChanged, this, &TSimpleAuthConfigUserForm::UpdateControls);

  // A new user starts with access allowed and a generated password. The tokens tab is hidden
  // because a token row needs the user's id, which does not exist before saving.
  if (fID <= 0) {
    setWindowTitle(AuthText("Create User"));
    fAccess->setChecked(true);
    GenerateRandom();
    fPages->setTabVisible(1, false);
    fLogin->setFocus();
  } else {
    auto query = fConnection->PrepareStatement(
        "SELECT u.name, u.description, us.scope_id, us.permissions FROM auth_users u LEFT JOIN auth_user_scopes us "
        "ON us.user_id=u.id AND us.scope_id=:scope_id WHERE u.id=:id");
    query->SetIntByName("scope_id", fManager.GetScopeID());
    query->SetIntByName("id", fID);
    auto rows = query->ExecuteQueryPrepared();
    // Thrown out of the constructor, so no editor appears for a missing user and RunRecordEditor
    // shows the message.
    if (!rows->Next()) throw Exception("Invalid user");
    fLogin->setText(QString::fromStdString(rows->GetString(1)));
    fDescription->setText(QString::fromStdString(rows->GetString(2)));
    // Remembers whether the scope row existed at opening. Save compares it with the access box to
    // choose between inserting, updating and deleting that row, so it must not follow the box.
    fHadScope = !rows->IsNull(3);
    fPermissions->FromString(rows->GetString(4));
    fAccess->setChecked(fHadScope);
    ReloadTokens();
  }
  UpdateControls();
  resize(460, 360);
}

void TSimpleAuthConfigUserForm::UpdateControls() {
  // Without a callback there is nothing to edit with, so the button stays disabled even when
  // access is allowed.
  fPermissionsButton->setEnabled(fAccess->isChecked() && fEditPermissions != nullptr);
  const int selected = static_cast<int>(fTokens->selectedItems().size());
  fDeleteToken->setEnabled(selected > 0);
  // Copy needs exactly one selected token whose clear text this editor knows. With two selected,
  // or one that was loaded from the store, it is disabled. The size is tested first, because
  // front() must not be called on an empty list.
  fCopyToken->setEnabled(selected == 1 && fKnownTokens.count(fTokens->selectedItems().front()->data(0, Qt::UserRole).toLongLong()) > 0);
}

void TSimpleAuthConfigUserForm::GenerateRandom() {
  // Both fields get the same text, so the comparison in Submit succeeds without the user typing
  // anything.
  const QString password = QString::fromStdString(TSimpleAuthManager::GetRandomChars(GENERATED_PASSWORD_LENGTH));
  fPassword->setText(password);
  fRepeat->setText(password);
  // A new password is masked like any other; "Show" reveals it to be noted.
  MaskSecret(*fPassword);
}

void TSimpleAuthConfigUserForm::ReloadTokens() {
  fTokens->clear();
  // A user not saved yet has no tokens to read.
  if (fID <= 0) return;
  auto query = fConnection->PrepareStatement(
      "SELECT id, token, created, expires FROM auth_tokens WHERE user_id=:user_id AND scope_id=:scope_id "
      "ORDER BY created");
  query->SetIntByName("user_id", fID);
  query->SetIntByName("scope_id", fManager.GetScopeID());
  auto rows = query->ExecuteQueryPrepared();
  while (rows->Next()) {
    const int64_t id = rows->GetInt(1);
    auto* item = new QTreeWidgetItem(fTokens);
    // The cast picks a QVariant type that exists on every platform, as int64_t may be a long.
    // Readers use toLongLong, which keeps ids beyond 32 bits intact.
    item->setData(0, Qt::UserRole, static_cast<qlonglong>(id));
    // The store holds digests: only a token made here can be copied, and it
    // is masked like every secret ("Copy" takes it to the client).
    auto known = fKnownTokens.find(id);
    // One bullet is drawn per character of the known token, so a token of 16 characters shows 16
    // bullets. The others read "(hidden)".
    item->setText(0, known != fKnownTokens.end() ? QString(static_cast<qsizetype>(known->second.size()), QChar(0x2022))
                                                 : AuthText("(hidden)"));
    item->setText(1, TokenDateText(rows->GetTimestamp(3)));
    // A null or zero expiry leaves the column blank, which also is how a token without an end
    // appears.
    if (!rows->IsNull(4) && rows->GetTimestamp(4) > 0)
      item->setText(2, TokenDateText(rows->GetTimestamp(4)));
  }
  UpdateControls();
}

// Returns the clear text of the new token. The table receives only what StoredTokenForm makes of
// it, so afterwards the clear text exists just in fKnownTokens and in the returned string, and it
// cannot be read back once the editor is closed.
std::string TSimpleAuthConfigUserForm::AddToken() {
  const std::string token = TSimpleAuthManager::GetRandomChars(MANUAL_TOKEN_LENGTH);
  const std::string refreshToken = TSimpleAuthManager::GetRandomChars(MANUAL_TOKEN_LENGTH);
  auto insert = fConnection->PrepareInsertStatement(
      "id", "INSERT INTO auth_tokens (user_id, scope_id, token, refresh_token) VALUES (:user_id, :scope_id, :token, "
            ":refresh_token)");
  insert->SetIntByName("user_id", fID);
  insert->SetIntByName("scope_id", fManager.GetScopeID());
  insert->SetStringByName("token", TSimpleAuthManager::StoredTokenForm(token));
  insert->SetStringByName("refresh_token", TSimpleAuthManager::StoredTokenForm(refreshToken));
  // Has to happen before ReloadTokens, which looks the id up to decide between bullets and
  // "(hidden)". If the insert throws, no token is remembered under a new id and the list stays as
  // it was.
  fKnownTokens[insert->ExecuteInsert()] = token;
  ReloadTokens();
  return token;
}

void TSimpleAuthConfigUserForm::DeleteSelectedTokens() {
  // selectedItems() returns a list of its own, so deleting items inside the loop does not disturb
  // it.
  for (QTreeWidgetItem* item : fTokens->selectedItems()) {
    const int64_t id = item->data(0, Qt::UserRole).toLongLong();
    // The store comes first: if the statement throws, the row stays visible and its clear text
    // stays known. Tokens handled earlier in the loop are already gone from both places.
    RunStatement(fConnection, "DELETE FROM auth_tokens WHERE id=:id", {{"id", id}});
    fKnownTokens.erase(id);
    delete item;
  }
  UpdateControls();
}

void TSimpleAuthConfigUserForm::CopySelectedToken() {
  const auto selected = fTokens->selectedItems();
  // Checked here as well as in UpdateControls, since the method can be called without the menu
  // action. An unknown token leaves the clipboard untouched.
  if (selected.size() != 1) return;
  auto known = fKnownTokens.find(selected.front()->data(0, Qt::UserRole).toLongLong());
  if (known != fKnownTokens.end()) Clipboard().SetText("text/plain", known->second);
}

// Returns true only after the record was saved and the dialog accepted. Every false leaves the
// dialog open with its entries, so the user can correct them and press OK again.
bool TSimpleAuthConfigUserForm::Submit() {
  const std::string login = fLogin->text().toStdString();
  const std::string password = fPassword->text().toStdString();
  if (login.empty()) {
    ShowSignInError(Translate("Login name must not be empty."));
    return false;
  }
  if (!fManager.ValidateUsername(login)) {
    ShowSignInError(Translate("The login name is invalid."));
    return false;
  }
  // Only a new user must have a password. For an existing one an empty field means "keep the old
  // password", and Save then leaves salt and hash alone.
  if (fID <= 0 && password.empty()) {
    ShowSignInError(Translate("Password must not be empty."));
    return false;
  }
  if (!password.empty() && password != fRepeat->text().toStdString()) {
    ShowSignInError(Translate("Passwords do not match."));
    return false;
  }
  // The question comes up only when access is really being taken away: an existing user who had
  // the scope row and whose box is now cleared. It is asked after the other checks and before
  // anything is written.
  if (fID > 0 && fHadScope && !fAccess->isChecked() &&
      !ConfirmYesNo(Translate("Are you sure that you want to revoke the permission to use this service?") + " " +
                    Translate("This will delete all active tokens and require the user to re-login later.")))
    return false;
  try {
    Save();
  } catch (const std::exception& e) {
    ShowSignInError(e.what());
    return false;
  }
  accept();
  return true;
}

// Writes the whole record or throws; Submit turns the exception into a message. Entries are
// expected to have been checked there already.
void TSimpleAuthConfigUserForm::Save() {
  const std::string login = fLogin->text().toStdString();
  const std::string description = fDescription->text().toStdString();
  const std::string password = fPassword->text().toStdString();
  std::string salt, hash;
  // Hashing is done before the transaction begins, so its iterations do not prolong it. With an
  // empty password both strings stay empty, and the update branch below does not write them.
  if (!password.empty()) TSimpleAuthManager::MakePasswordHash(password, fManager.GetPasswordIterations(), salt, hash);
  const int64_t scope = fManager.GetScopeID();
  int32_t newID = fID;
  // Takes the user id as a parameter, because for a new user fID is still unset while the
  // transaction runs.
  auto insertScope = [&](int64_t iUser) {
    auto insert = fConnection->PrepareStatement(
        "INSERT INTO auth_user_scopes (user_id, scope_id, permissions) VALUES (:user_id, :scope_id, :permissions)");
    insert->SetIntByName("user_id", iUser);
    insert->SetIntByName("scope_id", scope);
    insert->SetStringByName("permissions", fPermissions->AsString());
    insert->ExecuteUpdatePrepared();
  };
  ExecuteInTransaction(fConnection, [&] {
    if (fID <= 0) {
      auto insert = fConnection->PrepareInsertStatement(
          "id", "INSERT INTO auth_users (name, description, pw_salt, pw_hash) VALUES (:name, :description, :pw_salt, "
                ":pw_hash)");
      insert->SetStringByName("name", login);
      insert->SetStringByName("description", description);
      insert->SetStringByName("pw_salt", salt);
      insert->SetStringByName("pw_hash", hash);
      newID = static_cast<int32_t>(insert->ExecuteInsert());
      if (fAccess->isChecked()) insertScope(newID);
      // Leaves only the lambda; the assignment of fID after the transaction still runs.
      return;
    }
    // Name and description are written on every save, while the password has a statement of its
    // own that runs only when one was entered.
    auto update = fConnection->PrepareStatement("UPDATE auth_users SET name=:name, description=:description WHERE id=:id");
    update->SetStringByName("name", login);
    update->SetStringByName("description", description);
    update->SetIntByName("id", fID);
    update->ExecuteUpdatePrepared();
    if (!password.empty()) {
      auto setPassword = fConnection->PrepareStatement("UPDATE auth_users SET pw_salt=:pw_salt, pw_hash=:pw_hash WHERE id=:id");
      setPassword->SetStringByName("pw_salt", salt);
      setPassword->SetStringByName("pw_hash", hash);
      setPassword->SetIntByName("id", fID);
      setPassword->ExecuteUpdatePrepared();
    }
    // Row before and box now decide. Had and cleared: delete. Not had and ticked: insert. Had and
    // ticked: update the permissions. Not had and cleared: no branch applies and nothing is
    // written.
    if (fHadScope && !fAccess->isChecked()) {
      // Sessions and tokens of the scope hang on its row: they go first.
      for (const char* sql : {"DELETE FROM auth_sessions WHERE user_id=:user_id AND scope_id=:scope_id",
                              "DELETE FROM auth_tokens WHERE user_id=:user_id AND scope_id=:scope_id",
                              "DELETE FROM auth_user_scopes WHERE user_id=:user_id AND scope_id=:scope_id"})
        RunStatement(fConnection, sql, {{"user_id", fID}, {"scope_id", scope}});
    } else if (!fHadScope && fAccess->isChecked()) {
      insertScope(fID);
    } else if (fHadScope) {
      auto permissions = fConnection->PrepareStatement(
          "UPDATE auth_user_scopes SET permissions=:permissions WHERE user_id=:user_id AND scope_id=:scope_id");
      permissions->SetStringByName("permissions", fPermissions->AsString());
      permissions->SetIntByName("user_id", fID);
      permissions->SetIntByName("scope_id", scope);
      permissions->ExecuteUpdatePrepared();
    }
  });
  // Set only once the transaction has succeeded. A failed insert throws past this line, so fID
  // still marks a new user and the next OK inserts again instead of updating a row that does not
  // exist.
  fID = newID;
}

// ---------------------------------------------------------------------------
// The group editor

TSimpleAuthConfigGroupForm::TSimpleAuthConfigGroupForm(QWidget* iOwner, int32_t iID, TSimpleAuthManager& iManager,
                                                       TEditPermissionsFunc iEditPermissions)
    : QDialog(iOwner),
      fManager(iManager),
      fConnection(iManager.CreateDBConnection()),
      fID(iID),
      fPermissions(iManager.GetDefaultPermissions()->Clone()),
      fEditPermissions(std::move(iEditPermissions)) {
  setWindowTitle(AuthText("Edit Group"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  fName = new QLineEdit(this);
  fDescription = new QLineEdit(this);
  fAccess = new QCheckBox(AuthText("Allow group to access this service"), this);
  fPermissionsButton = new QPushButton(AuthText("Edit Permissions..."), this);
  fMembers = new QListWidget(this);
  form->addRow(AuthText("Name:"), fName);
  form->addRow(AuthText("Description:"), fDescription);
  form->addRow(QString(), fAccess);
  form->addRow(QString(), fPermissionsButton);
  form->addRow(AuthText("Members:"), fMembers);
  layout->addLayout(form);
  auto* buttons = AddOKCancel(*this, *layout);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { Submit(); });
  // Captures only this, so the copy kept by the connection stays usable after the constructor has
  // returned.
  auto update = [this] { fPermissionsButton->setEnabled(fAccess->isChecked() && fEditPermissions != nullptr); };
  connect(fAccess, &QCheckBox::toggled, this, update);
  connect(fPermissionsButton, &QPushButton::clicked, this, [this] {
    if (fEditPermissions) fEditPermissions(*fPermissions);
  });

  if (fID <= 0) {
    setWindowTitle(AuthText("Create Group"));
    fAccess->setChecked(true);
    fName->setFocus();
  } else {
    auto query = fConnection->PrepareStatement(
        "SELECT g.name, g.description, gs.scope_id, gs.permissions FROM auth_groups g LEFT JOIN auth_group_scopes gs "
        "ON gs.group_id=g.id AND gs.scope_id=:scope_id WHERE g.id=:id");
    query->SetIntByName("scope_id", fManager.GetScopeID());
    query->SetIntByName("id", fID);
    auto rows = query->ExecuteQueryPrepared();
    if (!rows->Next()) throw Exception("Invalid user");
    fName->setText(QString::fromStdString(rows->GetString(1)));
    fDescription->setText(QString::fromStdString(rows->GetString(2)));
    // Plays the same part as in the user editor: Submit compares it with the box.
    fHadScope = !rows->IsNull(3);
    fPermissions->FromString(rows->GetString(4));
    fAccess->setChecked(fHadScope);
  }
  // Lists all users, not just members. The LEFT JOIN gives a null in the fourth column for those
  // outside the group, which decides the tick below. With users A and B and only B in the group, A
  // appears unticked and B ticked.
  auto members = fConnection->PrepareStatement(
      "SELECT u.id, u.name, u.description, gm.user_id FROM auth_users u LEFT JOIN auth_group_members gm "
      "ON gm.user_id=u.id AND gm.group_id=:id ORDER BY u.name");
  // A new group looks for members of group 0, so every user starts unticked.
  members->SetIntByName("id", std::max<int32_t>(fID, 0));
  auto rows = members->ExecuteQueryPrepared();
  while (rows->Next()) {
    auto* item = new QListWidgetItem(
        QString::fromStdString(TranslateFmt("%s (%s)", {rows->GetString(2), rows->GetString(3)})), fMembers);
    item->setData(Qt::UserRole, static_cast<qlonglong>(rows->GetInt(1)));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(rows->IsNull(4) ? Qt::Unchecked : Qt::Checked);
  }
  // Needed besides the signal: toggled fires only on a change, so a group without access, whose
  // box was never ticked, would otherwise keep an enabled button.
  update();
  resize(420, 380);
}

bool TSimpleAuthConfigGroupForm::Submit() {
  // Worked out once, so the question and the statements inside the transaction follow the same
  // decision.
  const bool revoke = fID > 0 && fHadScope && !fAccess->isChecked();
  // A declined revocation leaves the group as it was and still closes.
  if (revoke && !ConfirmYesNo(Translate("Are you sure that you want to revoke the permission to use this service?"))) {
    accept();
    return true;
  }
  const int64_t scope = fManager.GetScopeID();
  // The transaction works on this copy, and fID takes it over only after success. After a failure
  // a new group therefore still counts as new.
  int32_t id = fID;
  try {
    ExecuteInTransaction(fConnection, [&] {
      // Reads id through the reference at the time of the call, so for a new group it must run
      // after the insert has set id.
      auto insertScope = [&] {
        auto insert = fConnection->PrepareStatement(
            "INSERT INTO auth_group_scopes (group_id, scope_id, permissions) VALUES (:group_id, :scope_id, "
            ":permissions)");
        insert->SetIntByName("group_id", id);
        insert->SetIntByName("scope_id", scope);
        insert->SetStringByName("permissions", fPermissions->AsString());
        insert->ExecuteUpdatePrepared();
      };
      if (id <= 0) {
        auto insert = fConnection->PrepareInsertStatement(
            "id", "INSERT INTO auth_groups (name, description) VALUES (:name, :description)");
        insert->SetStringByName("name", fName->text().toStdString());
        insert->SetStringByName("description", fDescription->text().toStdString());
        id = static_cast<int32_t>(insert->ExecuteInsert());
        if (fAccess->isChecked()) insertScope();
      } else {
        auto update = fConnection->PrepareStatement("UPDATE auth_groups SET name=:name, description=:description WHERE id=:id");
        update->SetStringByName("name", fName->text().toStdString());
        update->SetStringByName("description", fDescription->text().toStdString());
        update->SetIntByName("id", id);
        update->ExecuteUpdatePrepared();
        // Memberships are replaced as a whole: all are removed here and the ticked ones inserted
        // at the end. Leaving out this step would insert the existing members a second time. Since
        // both steps share the transaction, a failure in between does not leave the group empty.
        RunStatement(fConnection, "DELETE FROM auth_group_members WHERE group_id=:group_id", {{"group_id", id}});
        if (revoke) {
          RunStatement(fConnection, "DELETE FROM auth_group_scopes WHERE group_id=:group_id AND scope_id=:scope_id",
                       {{"group_id", id}, {"scope_id", scope}});
        } else if (!fHadScope && fAccess->isChecked()) {
          insertScope();
        } else if (fHadScope) {
          auto permissions = fConnection->PrepareStatement(
              "UPDATE auth_group_scopes SET permissions=:permissions WHERE group_id=:group_id AND scope_id=:scope_id");
          permissions->SetStringByName("permissions", fPermissions->AsString());
          permissions->SetIntByName("group_id", id);
          permissions->SetIntByName("scope_id", scope);
          permissions->ExecuteUpdatePrepared();
        }
      }
      // Runs for new and existing groups alike, and also when access is revoked: membership
      // belongs to the group, not to the scope.
      for (int i = 0; i < fMembers->count(); ++i)
        if (fMembers->item(i)->checkState() == Qt::Checked)
          RunStatement(fConnection, "INSERT INTO auth_group_members (group_id, user_id) VALUES (:group_id, :user_id)",
                       {{"group_id", id}, {"user_id", fMembers->item(i)->data(Qt::UserRole).toLongLong()}});
    });
  } catch (const std::exception& e) {
    ShowSignInError(e.what());
    return false;
  }
  fID = id;
  accept();
  return true;
}

void ShowSimpleAuthConfig(QWidget* iOwner, TSimpleAuthManager& iManager, TEditPermissionsFunc iEditPermissions) {
  TSimpleAuthConfigForm form(iOwner, iManager);
  // Has to be set before exec(), because editors copy the callback when they are opened. With an
  // empty function the permission buttons in both editors stay disabled.
  form.SetOnEditPermissions(std::move(iEditPermissions));
  form.exec();
}

}  // namespace skarvel
