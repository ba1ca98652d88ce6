/*
 * Takes the manager from start to exit code: Run checks for a display, StartDBManager signs in
 * through ConnectDBManager, the main form runs on the access that came back, and EndDBManager
 * undoes the sign-in. ConnectDBManager may first have a local database created, then lets
 * ChooseDBLoginRoute pick between a direct connection and the login dialog. A TDBManagerConnection
 * with both pointers null stands for "not signed in" along this path. Errors thrown while
 * connecting are caught and shown to the user here, so callers test Access instead of catching.
 */
#include "GUI/DB/DBManagerRunMode.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <iostream>

#include "Classes/core/SimpleCmdLine.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "DB/DBAccess.h"
#include "DB/DBConnection.h"
#include "DB/SQLDBConnection.h"
#include "GUI/Config/ConfigRunMode.h"
#include "Instance/core/HeadlessRun.h"
#include "Instance/services/RemoteInterfaces.h"
#include "GUI/DB/DBLoginForm.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/RunModeWindow.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {


void Tell(const std::string& iText, TMessageBoxIcon iIcon = mbiError) {
  GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(), iText, iIcon, {mrOK}, mrOK});
}

// The answer is never null: an access of another type, or none at all, becomes an EMessage naming
// the database, which the callers' catch blocks show.
std::shared_ptr<TDBAccess> OpenAccess(TBaseDBConnection& iConnection, const TDBAuthData& iAuth, bool iPersistent) {
  auto access = std::dynamic_pointer_cast<TDBAccess>(OpenDBManagerAccess(iConnection, iAuth, iPersistent));
  if (!access) throw EMessage("Error connecting to database " + iConnection.GetDatabaseID());
  return access;
}

// A missing database list counts the same as an empty one.
bool NoDatabaseConfigured(IInstanceData& iInstance) {
  auto databases = iInstance.GetDatabases();
  return !databases || databases->GetCount() == 0;
}

// The root's first database, when the user wants one; false on Cancel.
bool OfferFirstLocalDatabase(IInstanceData& iInstance) {
  TDBFirstDatabaseForm form(nullptr, iInstance.GetRootFolder() + "database.skdb");
  // The form outlives a failed setup, so after the error message it opens again with both
  // passwords still filled in. Leaving the loop means the user cancelled.
  while (RunDBDialog(form) == QDialog::Accepted) {
    try {
      SetUpFirstLocalDatabase(iInstance, form.Password());
      Tell(Translate("Setup completed successfully."), mbiInformation);
      return true;
    } catch (const std::exception& e) {
      Tell(e.what());
    }
  }
  return false;
}

}  // namespace

TDBFirstDatabaseForm::TDBFirstDatabaseForm(QWidget* iOwner, const std::string& iFilename, bool iFirst)
    : QDialog(iOwner) {
  setWindowTitle(DBText("Set Up Database"));
  auto* layout = new QVBoxLayout(this);
  const std::string made = TranslateFmt(
      "A new local database will be made in \"%s\", with the user \"admin\" and the password you choose here.",
      {iFilename});
  auto* text =
      new QLabel(QString::fromStdString(iFirst ? Translate("No database is set up yet.") + " " + made : made), this);
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* fields = new QFormLayout;
  fPassword = new QLineEdit(this);
  fPassword->setEchoMode(QLineEdit::Password);
  fRepeat = new QLineEdit(this);
  fRepeat->setEchoMode(QLineEdit::Password);
  fields->addRow(DBText("Administrator password:"), fPassword);
  fields->addRow(DBText("Repeat password:"), fRepeat);
  layout->addLayout(fields);
  fOk = AddDBDialogButtons(*this, *layout, "Create");
  // OK needs two equal, non-empty entries: "abc" with "ab" keeps it disabled, "abc" with "abc"
  // enables it.
  auto update = [this] { fOk->setEnabled(!fPassword->text().isEmpty() && fPassword->text() == fRepeat->text()); };
  connect(fPassword, &QLineEdit::textChanged, this, update);
  connect(fRepeat, &QLineEdit::textChanged, this, update);
  // No textChanged has come yet for the empty fields, so the first call is made by hand; without
  // it OK would start out enabled.
  update();
  resize(460, 200);
}

// Entries that differ give an empty string, which covers callers that read the form without going
// through OK.
std::string TDBFirstDatabaseForm::Password() const {
  return fPassword->text() == fRepeat->text() ? fPassword->text().toStdString() : std::string();
}

TDBManagerConnection ConnectDBManager(IInstanceData& iInstance, const TDBManagerFlags& iFlags,
                                      TDBOption iLoginOption) {
  // The tests run from left to right and the setup dialog comes last, so it opens only for a
  // management login with no database named and none configured. Cancelling it ends the sign-in.
  if (iLoginOption == dboManagementLogin && iFlags.DatabaseID.empty() && NoDatabaseConfigured(iInstance) &&
      !OfferFirstLocalDatabase(iInstance))
    return {};
  // Collected after the offer above, so that a database just set up can be among the candidates.
  auto candidates = DBManagerCandidates(iInstance, iFlags.DatabaseID);
  switch (ChooseDBLoginRoute(candidates, iFlags, iLoginOption)) {
    case dlrNoCandidate:
      Tell(Translate("No database connections found."));
      return {};
    case dlrCommandLine:
    case dlrConfigured: {
      auto connection = candidates.front();
      // The command line counts only with both a user and a password; a user alone falls back to
      // the connection's own sign-in data.
      const bool commandLine = !iFlags.User.empty() && !iFlags.Password.empty();
      const TDBAuthData auth = commandLine ? TDBAuthData::NewCredentials(iFlags.User, iFlags.Password)
                                           : connection->GetDefaultAuthData();
      try {
        return {OpenAccess(*connection, auth, connection->GetOptions().Contains(dboPersistentSQLConnection)),
                connection};
      } catch (const std::exception& e) {
        Tell(e.what());
        return {};
      }
    }
    case dlrDialog:
      break;
  }
  TDBLoginForm form(nullptr, iLoginOption, candidates);
  while (RunDBDialog(form) == QDialog::Accepted) {
    const int index = form.GetSelectedIndex();
    // OK without a selected database just opens the dialog again.
    if (index < 0) continue;
    // The form's index is used directly on candidates, so the list must keep its order while the
    // dialog is in use.
    auto connection = candidates[static_cast<size_t>(index)];
    try {
      // Typed credentials open a non-persistent access, whatever the connection's
      // dboPersistentSQLConnection option says. A failure is reported and the dialog comes back.
      return {OpenAccess(*connection, TDBAuthData::NewCredentials(form.GetUser(), form.GetPassword()), false),
              connection};
    } catch (const std::exception& e) {
      Tell(TranslateFmt("Connection to database failed: %s", {e.what()}));
    }
  }
  return {};
}

TDBManagerConnection StartDBManager(IInstanceData& iInstance, const TDBManagerFlags& iFlags) {
  TDBManagerConnection connection = ConnectDBManager(iInstance, iFlags, dboManagementLogin);
  if (connection.Access) connection.Connection->SetCurrentAccess(connection.Access);
  return connection;
}

// Takes the answer of a failed sign-in too: with no connection there is nothing to undo. The
// access is withdrawn before the connection is switched off.
void EndDBManager(const TDBManagerConnection& iConnection) {
  if (!iConnection.Connection) return;
  iConnection.Connection->SetCurrentAccess(nullptr);
  iConnection.Connection->SetActive(false);
}

void TDBManagerMainWindow::Run(const IStringsPtr&) {
  if (!GUIDisplayAvailable()) {
    std::cerr << "Skarvel: the database manager needs a display" << std::endl;
    fExitCode = 1;
    return;
  }
  // Failure is the default until the event loop returns its own code, so a cancelled or failed
  // sign-in also ends with 1.
  fExitCode = 1;
  TWindowedRunModeScope scope(Instance(), "SkarvelDB");
  // The remotes serve the manager only when the options ask for it ("DB EDIT" from a remote).
  IRemoteControllerPtr remotes;
  if (Instance().GetOptions().Contains(goRemotesForTagging)) remotes = Instance().GetService<IRemoteController>();
  if (remotes) remotes->SetActive(true);
  TDBManagerConnection connection = StartDBManager(
      Instance(), TDBManagerFlags::From(TSimpleCmdLineParser::Process(), std::getenv(DBManagerPasswordVariable)));
  if (connection.Access) {
    {
      // The inner block destroys the form, which was given the access, before EndDBManager takes
      // that access from the connection and switches it off.
      TDBMainForm form(Instance(), connection.Access);
      form.show();
      fExitCode = QApplication::exec();
    }
    EndDBManager(connection);
  }
  if (remotes) remotes->SetActive(false);
}

void TDBManagerGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesMainWindow<TDBManagerMainWindow>(
      "db", 99,
      {"the database manager: the music library, its folders and the import of audio files (needs a display)",
       {DatabaseChoiceOption(),
        {"-U", "USER", "the database user to sign in as; the password is read from SKARVEL_DBPASSWORD"},
        {"--dbuser", "USER", "the same as -U"}}});
}

}  // namespace skarvel
