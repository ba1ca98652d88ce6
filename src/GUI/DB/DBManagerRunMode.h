#pragma once
// The run mode "db": the database manager. It finds the database (setting
// up the root's first local database when none is configured), signs in
// (the command line's "-U"/"-P", the connection's own settings, or the
// login dialog) and runs the main form until it is closed.
#include <QDialog>

#include <memory>
#include <string>

#include "Classes/interfaces/DBTypes.h"
#include "DB/DBManagerStart.h"
#include "Instance/core/Modules.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace skarvel {

class TDBAccess;
class TBaseDBConnection;

struct TDBManagerConnection {
  std::shared_ptr<TDBAccess> Access;
  std::shared_ptr<TBaseDBConnection> Connection;
};

// The sign-in of a database tool; an empty answer when there is nothing to
// connect to, the sign-in failed without a dialog (the user has been told
// why) or the dialog was cancelled. For the manager (dboManagementLogin),
// with no database configured at all and no "-db" asked for, the first
// local database is offered first.
TDBManagerConnection ConnectDBManager(IInstanceData& iInstance, const TDBManagerFlags& iFlags,
                                      TDBOption iLoginOption);

// The manager's sign-in; the access it got becomes the one its connection
// serves through (lookups, playlists) until EndDBManager.
TDBManagerConnection StartDBManager(IInstanceData& iInstance, const TDBManagerFlags& iFlags);
// After the main form: the connection gives up the manager's access and is switched off.
void EndDBManager(const TDBManagerConnection& iConnection);

// "Set Up Database": the administrator's password for a new local database,
// typed twice; iFirst for the root's first one, which no database precedes.
class TDBFirstDatabaseForm : public QDialog {
  Q_OBJECT

 public:
  TDBFirstDatabaseForm(QWidget* iOwner, const std::string& iFilename, bool iFirst = true);
  std::string Password() const;
  QLineEdit* PasswordEdit() const { return fPassword; }
  QLineEdit* RepeatEdit() const { return fRepeat; }
  QPushButton* OkButton() const { return fOk; }

 private:
  QLineEdit* fPassword;
  QLineEdit* fRepeat;
  QPushButton* fOk;
};

class TDBManagerMainWindow : public TBaseMainWindow {
 public:
  void Run(const IStringsPtr& iParameters) override;
  int ExitCode() const override { return fExitCode; }

 private:
  int fExitCode = 0;
};

class TDBManagerGUIModule : public TModule {
  SKARVEL_CLASS(TDBManagerGUIModule, TModule)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("DBManagerGUI").Description("Database Manager"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
