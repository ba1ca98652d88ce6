#pragma once
// The instance's file manager, through which every audio file, web address
// and database-server reference is opened as an IFileData; and what it asks
// of database-server client connections.
#include <memory>
#include <string>

#include "Classes/core/Enums.h"
#include "Classes/interfaces/FileDataInterfaces.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {

enum TFileManagementOption { fmoCacheNetworkFiles, fmoCacheAllFiles, fmoLockFiles };
SKARVEL_DESCRIBE_ENUM(TFileManagementOption, "fmo", (fmoCacheNetworkFiles, "Cache network files"),
                      (fmoCacheAllFiles, "Cache all files"), (fmoLockFiles, "Write-protect files during playback"))
using TFileManagementOptions = TSet<TFileManagementOption>;

class IFileManager : public virtual IUpdateObject {
public:
  static constexpr TGUID IID = "{0E3B3D7C-5A51-4C1E-9C43-2F7D6B1E8A20}"_guid;
  // Not consulted by the file manager: with it off, items open local files directly.
  virtual bool GetEnabled() = 0;
  virtual void SetEnabled(bool iValue) = 0;
  virtual TFileManagementOptions GetOptions() = 0;
  virtual void SetOptions(TFileManagementOptions iValue) = 0;
  // KiB; 0 switches copies into memory off.
  virtual int GetMemoryFileLimit() = 0;
  virtual void SetMemoryFileLimit(int iValue) = 0;
  // iMonitor: the result tells its observers (MSG_FILEDATA_FILECHANGE) when
  // a local file changes on disk.
  virtual IFileDataPtr CreateFileDataForFile(const std::string& iFilename, TAudioPurpose iPurpose, bool iMonitor) = 0;
};
using IFileManagerPtr = std::shared_ptr<IFileManager>;

// A database-server client connection.
class IDBClientDatabase : public virtual IInterface {
public:
  static constexpr TGUID IID = "{7C1F0B52-93E4-4B8D-A4A6-0D2E55C3F917}"_guid;
  // Turns a "dbserver:" reference into a path or web address for the
  // purpose; false when it cannot.
  virtual bool ResolveDBUrl(const std::string& iURL, TAudioPurpose iPurpose, bool iAbsolute, std::string& oURL) = 0;
  // The modification time of a file the server lists; false when it does not know it.
  virtual bool GetFileDate(const std::string& iFilename, TDateTime& oDate) = 0;
};
using IDBClientDatabasePtr = std::shared_ptr<IDBClientDatabase>;

}  // namespace skarvel
