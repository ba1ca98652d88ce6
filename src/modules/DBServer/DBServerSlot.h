#pragma once
// The database server slot: publishes one SQL database of the instance to
// other computers over HTTP and HTTPS. It runs a TSimpleRESTServer without
// plug-ins and answers every request itself: token login, the versioned
// "/api/v1" request language forwarded to the database, and the files of the
// database's storages (download, byte range, time stamp, delete, upload).
// Every request gets a fresh database access logged in with the caller's
// credentials or token; nothing is kept between requests.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/objects/ConfigObject.h"
#include "Classes/objects/ConfigValues.h"

namespace skarvel {

class TBaseSQLDBConnection;
class TSimpleRESTServer;
struct TRESTRequestState;
class TDBAccess;

inline constexpr int DBSERVER_DEFAULT_PORT = 8840;
inline constexpr int DBSERVER_DEFAULT_SSL_PORT = 9840;
// The slot's log keeps this many lines.
inline constexpr size_t DBSERVER_LOG_LINES = 1000;
// The agent text of client versions whose API this server does not speak.
inline constexpr const char* DBSERVER_INCOMPATIBLE_AGENT = "Skarvel/0.9";

// The audio qualities a client asks for with the parameter "quality" (the
// key in lower case), in the order of the client's quality enumeration.
inline constexpr int DBSERVER_QUALITY_COUNT = 4;
inline constexpr const char* DBServerQualityKeys[DBSERVER_QUALITY_COUNT] = {"Default", "High", "Medium", "Low"};

// Transcoding to one quality: allowed or not, the folder that keeps the
// copies made (empty: none kept), and the format (the file encoder
// settings' keys).
struct TDBServerTranscodeSettings {
  bool Enabled = false;
  std::string CacheFolder;
  IConfigValuesPtr FileEncoderSettings;
  bool operator==(const TDBServerTranscodeSettings& iOther) const;
};

// A slot as the factory hands it out.
class IDBServerSlot : public virtual IConfigObject {
public:
  static constexpr TGUID IID = "{A2C94E17-6B3D-4F05-8E72-19D5B0F3C6A8}"_guid;
  virtual std::string GetServerMode() = 0;
  virtual void SetServerMode(const std::string& iValue) = 0;
  virtual int GetPort() = 0;
  virtual void SetPort(int iValue) = 0;
  virtual int GetSSLPort() = 0;
  virtual void SetSSLPort(int iValue) = 0;
  virtual std::string GetSSLCertificateFile() = 0;
  virtual void SetSSLCertificateFile(const std::string& iValue) = 0;
  virtual std::string GetSSLKeyFile() = 0;
  virtual void SetSSLKeyFile(const std::string& iValue) = 0;
  virtual std::string GetSSLRootCertificateFile() = 0;
  virtual void SetSSLRootCertificateFile(const std::string& iValue) = 0;
  virtual int GetMaxCachedConnections() = 0;
  virtual void SetMaxCachedConnections(int iValue) = 0;
  virtual TDBServerTranscodeSettings GetTranscodeSettings(int iQuality) = 0;
  virtual void SetTranscodeSettings(int iQuality, const TDBServerTranscodeSettings& iSettings) = 0;
  virtual std::shared_ptr<TBaseSQLDBConnection> GetDatabase() const = 0;
  virtual std::vector<std::string> GetLog() = 0;
};

// The factory's entry for slot classes: a slot is made for the database it
// serves, which the factory's plain creation cannot give.
class IDBServerSlotClass : public virtual IInterface {
public:
  static constexpr TGUID IID = "{E71F3B28-94A0-4C6D-B5E9-0D82C7A41F63}"_guid;
  virtual std::shared_ptr<IDBServerSlot> CreateSlot(IInstanceData& iInstance,
                                                    std::shared_ptr<TBaseSQLDBConnection> iDatabase) = 0;
};

class TDBServerSlot : public TConfigObject, public virtual IDBServerSlot {
  SKARVEL_CLASS(TDBServerSlot, TConfigObject)

public:
  static void DescribeClass(TClassDescription& d);
  TDBServerSlot(IInstanceData& iInstance, std::shared_ptr<TBaseSQLDBConnection> iDatabase);
  ~TDBServerSlot() override;

  // "HTTP", "HTTPS" or "Both".
  std::string GetServerMode() override { return ReadField(fServerMode); }
  void SetServerMode(const std::string& iValue) override { WriteField(fServerMode, iValue); }
  int GetPort() override { return ReadField(fPort); }
  void SetPort(int iValue) override { WriteField(fPort, iValue); }
  int GetSSLPort() override { return ReadField(fSSLPort); }
  void SetSSLPort(int iValue) override { WriteField(fSSLPort, iValue); }
  std::string GetSSLCertificateFile() override { return ReadField(fSSLCertificateFile); }
  void SetSSLCertificateFile(const std::string& iValue) override { WriteField(fSSLCertificateFile, iValue); }
  std::string GetSSLKeyFile() override { return ReadField(fSSLKeyFile); }
  void SetSSLKeyFile(const std::string& iValue) override { WriteField(fSSLKeyFile, iValue); }
  std::string GetSSLRootCertificateFile() override { return ReadField(fSSLRootCertificateFile); }
  void SetSSLRootCertificateFile(const std::string& iValue) override { WriteField(fSSLRootCertificateFile, iValue); }
  std::string GetBindAddress() { return ReadField(fBindAddress); }
  void SetBindAddress(const std::string& iValue) { WriteField(fBindAddress, iValue); }
  // Bounds on the open connections, in total and per peer address; read when the server is turned on.
  void SetMaxConnections(int iValue) { WriteField(fMaxConnections, iValue); }
  void SetMaxConnectionsPerPeer(int iValue) { WriteField(fMaxConnectionsPerPeer, iValue); }
  int GetMaxCachedConnections() override { return ReadField(fMaxCachedConnections); }
  void SetMaxCachedConnections(int iValue) override { WriteField(fMaxCachedConnections, iValue); }
  // A copy, with a copy of the format; iQuality indexes DBServerQualityKeys
  // (ERangeError outside).
  TDBServerTranscodeSettings GetTranscodeSettings(int iQuality) override;
  void SetTranscodeSettings(int iQuality, const TDBServerTranscodeSettings& iSettings) override;

  std::shared_ptr<TBaseSQLDBConnection> GetDatabase() const override { return fDatabase; }
  // A copy of the log lines, oldest first.
  std::vector<std::string> GetLog() override;
  // Called with every line added to the log, on the thread that adds it.
  void SetOnLog(std::function<void(const std::string&)> iHandler);
  // The ports really listened on (0 while not listening).
  int GetBoundPort() const;
  int GetBoundSSLPort() const;

  // The answer to one request that reached the listener (every request does).
  void ServerHandleRequest(TRESTRequestState& ioState, bool& oHandled);

protected:
  void DoTurnOn() override;
  void DoTurnOff() override;
  std::string DoGetCaption() override;
  IConfigValuesPtr DoGetConfig() override;
  void DoSetConfig(const IConfigValuesPtr& iValues) override;

private:
  void AddLog(const std::string& iLine);
  void HandleRequest(TRESTRequestState& ioState);
  void HandleToken(TRESTRequestState& ioState);
  void Forward(TRESTRequestState& ioState, TDBAccess& iAccess, const std::string& iDocument);
  // The local file a storage route names; raises the route's refusals.
  std::string ResolveStorageFile(const std::string& iStorage, const std::string& iPath);
  void DownloadFile(TRESTRequestState& ioState, const std::string& iStorage, const std::string& iPath);
  // The file transcoded to the quality iQuality names, from the quality's
  // cache or encoded while it is sent; false when that quality is unknown
  // or not transcoded, and the file goes out as it is.
  bool ServeAudioFile(TRESTRequestState& ioState, const std::string& iFilename, const std::string& iQuality);
  void DeleteFile(TRESTRequestState& ioState, TDBAccess& iAccess, const std::string& iStorage,
                  const std::string& iPath);
  void UploadFile(TRESTRequestState& ioState, TDBAccess& iAccess, const std::string& iStorage);

  std::string fServerMode = "HTTP";
  int32_t fPort = DBSERVER_DEFAULT_PORT;
  int32_t fSSLPort = DBSERVER_DEFAULT_SSL_PORT;
  std::string fSSLCertificateFile;
  std::string fSSLKeyFile;
  std::string fSSLRootCertificateFile;
  std::string fBindAddress;
  int32_t fMaxCachedConnections = 5;
  int32_t fMaxConnections = 256;
  int32_t fMaxConnectionsPerPeer = 64;
  TDBServerTranscodeSettings fTranscodeSettings[DBSERVER_QUALITY_COUNT];

  const std::shared_ptr<TBaseSQLDBConnection> fDatabase;
  std::unique_ptr<TSimpleRESTServer> fServer;
  std::mutex fLogLock;
  std::deque<std::string> fLog;
  std::function<void(const std::string&)> fOnLog;
  // Storage ID -> local folder ending in "/"; rebuilt when the slot turns on.
  std::mutex fStorageLock;
  std::map<std::string, std::string> fStorageLocations;
};

// The factory's adapter of a slot class. Plain creation raises: a slot
// always serves a database.
class TDBServerSlotClassAdapter final : public TBaseFactoryClassAdapter, public virtual IDBServerSlotClass {
public:
  TDBServerSlotClassAdapter();
  void InitializeClass(IInstanceData& iInstance) override { fInner.InitializeClass(iInstance); }
  std::shared_ptr<IInterface> CreateInstance(IInstanceData& iInstance) override;
  std::shared_ptr<IDBServerSlot> CreateSlot(IInstanceData& iInstance,
                                            std::shared_ptr<TBaseSQLDBConnection> iDatabase) override;

private:
  TInstanceObjectFactoryClassAdapter fInner;
};

// A slot for iDatabase, made by the preferred slot class of the instance's
// factory; EAssertionFailed when none is registered.
std::shared_ptr<IDBServerSlot> CreateDBServerSlot(IInstanceData& iInstance,
                                                  std::shared_ptr<TBaseSQLDBConnection> iDatabase);

// A path made from a folder and a relative path, with "." segments removed
// and each ".." taking the segment before it away (purely textual).
std::string NormalizeDBServerPath(const std::string& iPath);
// The value of a Content-Disposition header that offers iFilename for
// saving: quotes, backslashes and control characters cannot leave the
// quoted name; names beyond ASCII also go in the UTF-8 "filename*" form.
std::string DBServerContentDisposition(const std::string& iFilename);

}  // namespace skarvel
