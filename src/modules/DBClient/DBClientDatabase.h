#pragma once
// A database of the instance that lives on another computer's database
// server: where the server is, the audio quality asked for per purpose, and
// the accesses of the network client logged in as whoever uses it. Its
// "dbserver:" references become server addresses the file handling opens.
#include <string>

#include "DB/DBConnection.h"
#include "Playlist/FileManagerInterface.h"
#include "modules/DBClient/DBClient.h"

namespace skarvel {

class TDBClientDatabase : public TBaseDBConnection, public virtual IDBClientDatabase {
  SKARVEL_CLASS(TDBClientDatabase, TBaseDBConnection)

public:
  static void DescribeClass(TClassDescription& d);
  explicit TDBClientDatabase(IInstanceData& iInstance);

  std::string GetHost() { return ReadField(fHost); }
  void SetHost(const std::string& iValue) { WriteFieldEx(fHost, iValue, CHANGE_CONFIG_RESTART); }
  int GetPort() { return ReadField(fPort); }
  void SetPort(int iValue) { WriteFieldEx(fPort, iValue, CHANGE_CONFIG_RESTART); }
  std::string GetPath() { return ReadField(fPath); }
  void SetPath(const std::string& iValue) { WriteFieldEx(fPath, iValue, CHANGE_CONFIG_RESTART); }
  bool GetUseSSL() { return ReadField(fUseSSL); }
  void SetUseSSL(bool iValue) { WriteFieldEx(fUseSSL, iValue, CHANGE_CONFIG_RESTART); }
  TAudioQualityMapping GetAudioQualityMapping() { return ReadField(fMapping); }
  void SetAudioQualityMapping(const TAudioQualityMapping& iValue) { WriteFieldEx(fMapping, iValue, CHANGE_CONFIG_RESTART); }

  // The server's address without login and version prefix.
  std::string GetBaseURL();
  IDBAccessPtr CreateAccessWithAuthentication(const TDBAuthData& iAuth, bool iPersistentBackend) override;
  // IDBClientDatabase. An absolute address carries the connection's own
  // login as user information (the program's HTTP client sends it as an
  // Authorization header and masks it wherever it names the address).
  bool ResolveDBUrl(const std::string& iURL, TAudioPurpose iPurpose, bool iAbsolute, std::string& oURL) override;
  bool GetFileDate(const std::string& iFilename, TDateTime& oDate) override;

protected:
  std::string GetDefaultCaption() override { return "SkarvelDB (Internet Client)"; }
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;

private:
  std::string fHost;
  int32_t fPort = 8840;
  std::string fPath;
  bool fUseSSL = false;
  TAudioQualityMapping fMapping{};
};

}  // namespace skarvel
