#pragma once
// One request of the database request language and the backend that
// executes it: a method, a document path, the station it is made for, named
// parameters and an optional upload document, answered by a value tree.
#include <memory>
#include <mutex>
#include <string>

#include "Classes/interfaces/DBTypes.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "DB/DBPermissions.h"
#include "Sql/SimpleSQLInterface.h"

namespace skarvel {

inline constexpr int DBRequestAPIVersion = 1;

struct TDBRequest {
  int APIVersion = DBRequestAPIVersion;
  std::string Method;  // "GET", "POST", "PUT", "DELETE"; letter case counts
  std::string Document;
  std::string Station;  // the station's number as text; may be empty
  // "name=value" lines and bare operation words; may be absent.
  IStringsPtr Parameters;
  IPersistentStoragePtr UploadDocument;  // may be absent
};

class IDBBackend : public virtual IInterface {
 public:
  static constexpr TGUID IID = "{53814BCB-288A-4794-8AAD-B3CD9258FA52}"_guid;
  // A copy: changing it never changes the backend's checks.
  virtual TDBPermissionsPtr GetPermissions() = 0;
  virtual IPersistentStoragePtr ProcessRequest(const TDBRequest& iRequest,
                                               const IProgressIndicatorPtr& iProgressIndicator) = 0;
  // A request without parameters and upload document.
  virtual IPersistentStoragePtr ProcessRequest2(const std::string& iMethod, const std::string& iURL,
                                                const std::string& iStation) = 0;
  virtual bool IsConnectionAlive() = 0;
};
using IDBBackendPtr = std::shared_ptr<IDBBackend>;

class ISQLDBBackend : public virtual IDBBackend {
 public:
  static constexpr TGUID IID = "{16E70816-CFFC-4471-8D0E-E91381D6E1C0}"_guid;
  virtual ISQLConnectionPtr GetConnection() = 0;
};
using ISQLDBBackendPtr = std::shared_ptr<ISQLDBBackend>;

// Executes one request at a time: callers of one backend wait in turn.
class TBaseDBBackend : public virtual IDBBackend {
 public:
  IPersistentStoragePtr ProcessRequest(const TDBRequest& iRequest,
                                       const IProgressIndicatorPtr& iProgressIndicator) final;
  IPersistentStoragePtr ProcessRequest2(const std::string& iMethod, const std::string& iURL,
                                        const std::string& iStation) final;
  bool IsConnectionAlive() override { return true; }

 protected:
  virtual IPersistentStoragePtr DoProcessRequest(const TDBRequest& iRequest,
                                                 const IProgressIndicatorPtr& iProgressIndicator) = 0;
  std::recursive_mutex fLock;
};

}  // namespace skarvel
