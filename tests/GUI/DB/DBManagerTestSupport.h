#pragma once
// The database manager's windows on a library the test makes: an SQLite
// database with storage 1 in the instance's root, an administrator access
// on it, and the dialogs of the manager answered by the test's own hands.
#include <QApplication>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "Classes/lists/DatabaseList.h"
#include "DB/DBSchema.h"
#include "DB/Library/DBLibraryClasses.h"
#include "DB/SQLDBAccess.h"
#include "DBAccessTestSupport.h"
#include "DBItemListTestSupport.h"
#include "DBTestDatabase.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/GUITestSupport.h"

namespace skarvel::test {

// Runs the queued events until iDone holds: the worker's news arrive as
// events, so each wait ends as soon as they came, at the latest after a
// minute of a loaded machine.
inline bool WaitForGUI(const std::function<bool()>& iDone) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!iDone()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// The dialogs the manager shows, answered in turn by the answers given (by
// their order); a dialog beyond them is cancelled and noted by its title.
class TDBDialogAnswers {
 protected:
  using TAnswer = std::function<int(QDialog&)>;
  void Answer(std::vector<TAnswer> iAnswers) {
    fAnswers = std::move(iAnswers);
    fAnswered = 0;
  }

  std::vector<TAnswer> fAnswers;
  size_t fAnswered = 0;
  std::vector<std::string> fUnexpected;
  TDBDialogRunnerScope fRunner{[this](QDialog& ioDialog) {
    if (fAnswered < fAnswers.size()) return fAnswers[fAnswered++](ioDialog);
    fUnexpected.push_back(ioDialog.windowTitle().toStdString());
    return static_cast<int>(QDialog::Rejected);
  }};
};

// The library importers and exporters, as the local database module enters them.
inline void RegisterDBLibraryTestClasses(IInstanceData& iInstance) {
  TModuleDescription classes;
  DescribeDBLibraryClasses(classes);
  for (const auto& c : classes.Classes) iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
}

class TDBManagerFixture : public ::testing::Test, protected TDBDialogAnswers {
 protected:
  void SetUp() override {
    fConnection = fDatabase.Connect();
    CreateDatabaseSchema(fConnection, stSQLite);
    auto storage = fConnection->PrepareStatement("INSERT INTO storages (name, defaultLocation) VALUES ('Music', :l)");
    storage->SetStringByName("l", fInstance.GetRootFolder() + "storage/");
    storage->ExecuteUpdatePrepared();
    TDBAccessConfig config;
    config.DefaultStation = "1";
    fAccess = TBaseSQLDBAccess::Create(fInstance, config, stSQLite, fDatabase.ConnectionString(),
                                       TDBAuthData::NewCredentials(DB_ADMIN_USER, DB_ADMIN_PASSWORD), true);
  }
  // Progress windows of the runs end with deleteLater: they go while the instance lives.
  void TearDown() override { CloseInstanceWindows(); }
  void Run(const std::string& iSQL) { fConnection->PrepareStatement(iSQL)->ExecuteUpdatePrepared(); }

  test::TDialogServiceScope fDialogs;
  TDBAccessTestInstance fInstance;
  std::shared_ptr<TDatabaseList> fDatabases =
      fInstance.Provide<IDatabaseList>(CreateInstanceObject<TDatabaseList>(fInstance, true));
  TDBTestDatabase fDatabase{{SQLTestSQLite, stSQLite}};
  ISQLConnectionPtr fConnection;
  std::shared_ptr<TBaseSQLDBAccess> fAccess;
};

}  // namespace skarvel::test
