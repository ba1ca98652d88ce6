#pragma once
// The access object on a direct SQL connection: each backend it makes opens
// a connection of its own (one at a time per database), checks the schema
// version and logs its user in. It also writes uploaded files into the
// storages' folders.
#include <atomic>
#include <mutex>
#include <string>

#include "DB/DBAccess.h"

namespace skarvel {

class TBaseSQLDBAccess : public TDBAccess {
 public:
  // The configuration cache is loaded before this returns; a failing request raises.
  static std::shared_ptr<TBaseSQLDBAccess> Create(IInstanceData& iInstance, const TDBAccessConfig& iConfig,
                                                  TDBSQLServerType iServerType, const std::string& iConnectionString,
                                                  const TDBAuthData& iAuthData, bool iPersistentBackend);

  // A new connection to the database, opened under the connection lock.
  ISQLConnectionPtr CreateSQLConnection();
  // The same for the windows that hand the user the database's own SQL (the
  // SQL console, the clone, the user management): only the administrator of
  // this login gets one; anyone else meets EDBBackendException 403.
  ISQLConnectionPtr CreateAdminSQLConnection();
  IDBBackendPtr CreateBackend() override;
  std::vector<std::pair<std::string, std::string>> GetStorageFiles(const std::string& iStorage) override;
  IFilePlaylistItemPtr UploadFileFromStream(std::istream& iStream, int64_t iLength, const IFilePlaylistItemPtr& iItem,
                                            const std::string& iStorage, const std::string& iFilename,
                                            const std::string& iFolder, const std::string& iReplaceID,
                                            TDBOverwritePolicy iOverwritePolicy,
                                            const IProgressIndicatorPtr& iProgressIndicator) override;

  // On the backend of this process the store takes copies of the items
  // themselves, not objects of them to make them again from.
  std::vector<std::string> StoreLibraryImport(const IPlaylistPtr& iNew, const IPlaylistPtr& iModified,
                                              const std::string& iFolder,
                                              const IProgressIndicatorPtr& iPI = nullptr) override;

  TDBSQLServerType GetServerType() const { return fServerType; }
  // A backend logged the built-in administrator in with the default password:
  // whoever shows this access asks for a new one (a warning saying how is
  // logged once per access, for the run modes without anyone to ask).
  bool IsAdminPasswordChangeRequired() override { return fAdminPasswordChangeRequired; }
  // Needs the administrator's login; later backends sign in with the new password.
  void ChangeAdminPassword(const std::string& iNewPassword) override;

 protected:
  TBaseSQLDBAccess(IInstanceData& iInstance, const TDBAccessConfig& iConfig, TDBSQLServerType iServerType,
                   std::string iConnectionString, TDBAuthData iAuthData, bool iPersistentBackend);

 private:
  const TDBSQLServerType fServerType;
  const std::string fConnectionString;
  TDBAuthData AuthData();

  std::mutex fAuthLock;
  TDBAuthData fAuthData;
  std::atomic<bool> fAdminPasswordChangeRequired{false};
  std::atomic<bool> fSearchIndicesChecked{false};
};

// The name itself when no file has it (and not iForced), else the first free
// "<name> (n)<ext>" for n = 1, 2, ...; folders do not count.
std::string MakeUniqueFileName(const std::string& iFilename, bool iForced);

}  // namespace skarvel
