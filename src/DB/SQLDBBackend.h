#pragma once
// The backend of the request language on an SQL database: every request runs
// in one serializable transaction on the backend's connection, the first
// route whose method and pattern match answers it, and a failed request is
// rolled back whole. Serialization failures and deadlocks run it again.
#include <functional>
#include <random>
#include <string>

#include "DB/DBBackend.h"

namespace skarvel {

class IInstanceData;
class TDBRequestContext;

class TSQLDBBackend : public TBaseDBBackend, public virtual ISQLDBBackend {
 public:
  // iPermissions are those of the authenticated user; they are fixed for the
  // backend's life.
  // A missing iPermissions grants nothing.
  TSQLDBBackend(IInstanceData& iInstance, TDBSQLServerType iServerType, ISQLConnectionPtr iConnection,
                TDBPermissionsPtr iPermissions, int iSchemaVersion);
  // A backend for the user that iAuthData logs in: users of the database's
  // store from schema 25 on; before it, which knows no users, the built-in
  // administrator alone. EAccessDenied "Access denied" when the login fails.
  static std::shared_ptr<TSQLDBBackend> CreateAuthenticated(IInstanceData& iInstance, TDBSQLServerType iServerType,
                                                            ISQLConnectionPtr iConnection, const TDBAuthData& iAuthData,
                                                            int iSchemaVersion);

  TDBPermissionsPtr GetPermissions() override { return fPermissions->CloneDB(); }
  ISQLConnectionPtr GetConnection() override { return fConnection; }
  bool IsConnectionAlive() override;

  IInstanceData& GetInstance() const { return fInstance; }
  TDBSQLServerType GetServerType() const { return fServerType; }
  int GetSchemaVersion() const { return fSchemaVersion; }
  const TDBPermissions& Permissions() const { return *fPermissions; }
  // The built-in administrator logged in with the default password: whoever
  // made the backend asks for a new one.
  bool IsAdminPasswordChangeRequired() const { return fAdminPasswordChangeRequired; }

  // A temporary table "(idx INT[ PRIMARY KEY]<iColumns>)" on the connection;
  // whoever creates it drops it.
  std::string CreateTempTable(bool iPrimaryKey, const std::string& iColumns);

  // Runs iWork as a request runs (under the backend's lock, in one
  // transaction, again after a serialization failure), for readers that take
  // rows straight into records of their own instead of an answer document.
  void RunInRequest(const TDBRequest& iRequest, const std::function<void(TDBRequestContext&)>& iWork,
                    const IProgressIndicatorPtr& iProgressIndicator = nullptr);

  static constexpr int MaxAttempts = 10;

 protected:
  IPersistentStoragePtr DoProcessRequest(const TDBRequest& iRequest,
                                         const IProgressIndicatorPtr& iProgressIndicator) override;
  // Finds and runs the route; raises EDBBackendException404 when none matches.
  virtual IPersistentStoragePtr Dispatch(TDBRequestContext& iContext);
  // The pause before a request runs again, on the clock.
  virtual void WaitBeforeRetry(int iMilliseconds);

 private:
  // How a request's transaction isolates it from the other connections.
  TSQLIsolationLevel IsolationOf(const TDBRequest& iRequest) const;
  void RollbackQuietly();

  IInstanceData& fInstance;
  TDBSQLServerType fServerType;
  ISQLConnectionPtr fConnection;
  TDBPermissionsPtr fPermissions;
  int fSchemaVersion;
  bool fAdminPasswordChangeRequired = false;
  std::mt19937 fRandom;
};

}  // namespace skarvel
