#pragma once
// The network database client: the request language of the database sent
// over HTTP to a database server, the token request, and an access whose
// storages are reached through "dbserver:" references. Credentials and
// tokens travel in the Authorization header only, never in an address, so
// no URL that reaches a log or an error text carries them.
#include <array>
#include <memory>
#include <string>

#include "DB/DBAccess.h"
#include "DB/DBBackend.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {

enum TAudioQuality : int { aqDefault, aqHigh, aqMedium, aqLow };
// The lower-case key a client sends as "quality".
std::string AudioQualityParameter(TAudioQuality iQuality);
// One quality per audio purpose, in the purposes' order.
using TAudioQualityMapping = std::array<TAudioQuality, 9>;

// "scheme://host:port[/path]" followed by "/api/v1" (one "/" between).
std::string DBClientVersionedURL(const std::string& iBaseURL);
// The Authorization header for the login: Basic for credentials, Bearer
// for a token; raises "Unsupported auth method" for anything else.
std::string DBClientAuthorizationHeader(const TDBAuthData& iAuth);
// A query of parameter entries: "name=value" form-encoded as UTF-8 on both
// sides, a bare entry as it is.
std::string DBClientQuery(const IStringsPtr& iParameters);

// The address of a "dbserver:" reference of database iDatabaseID relative to
// the versioned base: "/storages/<storage>/files/<path>?quality=<q>" with the
// quality the mapping gives the purpose. False for another database's name.
bool DBServerReferenceURL(const std::string& iReference, const std::string& iDatabaseID,
                          const TAudioQualityMapping& iMapping, TAudioPurpose iPurpose, std::string& oURL);

class TDBClientBackend : public TBaseDBBackend {
public:
  // iBaseURL: the server's address without the version prefix.
  TDBClientBackend(IInstanceData& iInstance, TDBAuthData iAuth, const std::string& iBaseURL);
  // A copy of the caller's permissions, read from the server once.
  TDBPermissionsPtr GetPermissions() override;

protected:
  IPersistentStoragePtr DoProcessRequest(const TDBRequest& iRequest,
                                         const IProgressIndicatorPtr& iProgressIndicator) override;

private:
  IInstanceData& fInstance;
  const TDBAuthData fAuth;
  const std::string fURL;  // versioned, without credentials
  TDBPermissionsPtr fPermissions;
};

// Asks the server at iBaseURL (without version prefix) for a token; a
// refusal raises the HTTP client's error with the server's status.
void RequestDBClientToken(IInstanceData& iInstance, const std::string& iBaseURL, const std::string& iUser,
                          const std::string& iPassword, std::string& oToken, std::string& oRefreshToken);

class TDBClientAccess : public TDBAccess {
public:
  static std::shared_ptr<TDBClientAccess> Create(IInstanceData& iInstance, const TDBAccessConfig& iConfig,
                                                 bool iPersistentBackend, const TAudioQualityMapping& iMapping,
                                                 const TDBAuthData& iAuth, const std::string& iBaseURL);
  IDBBackendPtr CreateBackend() override;
  // The server address of a reference of this access's database: relative
  // to the versioned base, or absolute (still without credentials: whoever
  // opens it adds the access's Authorization header). False for any other name.
  bool ResolveDBServerURL(const std::string& iReference, TAudioPurpose iPurpose, std::string& oURL, bool iAbsolute);
  // The Authorization header of this access's login.
  std::string GetAuthorizationHeader() const { return DBClientAuthorizationHeader(fAuth); }
  IFilePlaylistItemPtr UploadFileFromStream(std::istream& iStream, int64_t iLength, const IFilePlaylistItemPtr& iItem,
                                            const std::string& iStorage, const std::string& iFilename,
                                            const std::string& iFolder, const std::string& iReplaceID,
                                            TDBOverwritePolicy iOverwritePolicy,
                                            const IProgressIndicatorPtr& iProgressIndicator) override;
  void DeleteFile(const std::string& iFilename) override;
  bool GetFileDate(const std::string& iFilename, TDateTime& oDate) override;

private:
  TDBClientAccess(IInstanceData& iInstance, const TDBAccessConfig& iConfig, bool iPersistentBackend,
                  const TAudioQualityMapping& iMapping, TDBAuthData iAuth, std::string iBaseURL);
  const TAudioQualityMapping fMapping;
  const TDBAuthData fAuth;
  const std::string fBaseURL;
};

}  // namespace skarvel
