#pragma once
// Database objects on test databases: an instance whose root folder a test
// may choose (so that two processes share one), SQLite files with the
// schema, and a PostgreSQL server of the test's own that it can stop and
// start again.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "DB/DBSchema.h"
#include "DB/SQLDBConnection.h"
#include "DB/SQLDBConnections.h"
#include "DBTestBackend.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/PlaylistFiles.h"

namespace skarvel {

class TDBObjectsInstance : public test::TItemsTestInstance {
 public:
  std::string GetRootFolder() override { return Root.empty() ? test::TItemsTestInstance::GetRootFolder() : Root; }
  std::string GetInstanceName() override { return "Studio A"; }
  std::string Root;  // ends with "/"; empty: the instance's own temporary folder
};

class TDBObjectsTest {
 public:
  // The dispatch threads finish what the test left them (a list cleared at the
  // end posts its change) before the instance goes.
  ~TDBObjectsTest() { Clock->RunUntilIdle(); }
  explicit TDBObjectsTest(TDateTime iStart = test::At(9, 0)) : Clock(std::make_shared<TVirtualClock>(iStart)) {
    RegisterPlaylistClasses(Instance.ItemsFactory());
    RegisterPlaylistItemClasses(Instance.ItemsFactory());
    RegisterOwnPlaylistFormats(Instance.ItemsFactory());
    Instance.ItemsFactory().RegisterClass<TDummyPlaylistItem>(IPlaylistItem::IID);
    Instance.ItemsFactory().MakeMultiPlaylist = [this] { return CreateInstanceObject<TMultiPlaylist>(Instance); };
  }
  // A library item of the database with that unique ID.
  IPlaylistItemPtr DatabaseItem(const std::string& iUniqueID, const std::string& iID) {
    for (const auto& c : Instance.GetFactory().GetClasses(IPlaylistItem::IID))
      if (c->GetClassID() == "File") {
        auto item = std::dynamic_pointer_cast<IPlaylistItem>(c->CreateInstance(Instance));
        item->SetDatabase(iUniqueID);
        item->SetDatabaseID(iID);
        return item;
      }
    ADD_FAILURE() << "no File class";
    return nullptr;
  }

  std::shared_ptr<TVirtualClock> Clock;
  TClockScope Scope{Clock};
  TDBObjectsInstance Instance;
};

// The schema, the database ID and one library item (ID 1) on a new database.
inline void SetUpTestDatabase(const ISQLConnectionPtr& iConnection, TDBSQLServerType iServerType,
                              const std::string& iDatabaseID) {
  CreateDatabaseSchema(iConnection, iServerType);
  auto update = iConnection->PrepareStatement("UPDATE config SET value=:dbid WHERE name='dbid'");
  update->SetStringByName("dbid", iDatabaseID);
  update->ExecuteUpdatePrepared();
  iConnection
      ->PrepareStatement("INSERT INTO items (title, artist, type, duration, xmltype) VALUES ('Song', 'Band', "
                         "'Music', 200, 'File')")
      ->ExecuteUpdatePrepared();
}

inline void CreateSQLiteTestDatabase(const std::string& iFilename, const std::string& iDatabaseID) {
  SetUpTestDatabase(TLocalSQLDBConnection::CreateConnection(iFilename, "OFF", ""), stSQLite, iDatabaseID);
}

// Runs a command as the owner of the server files (postgres refuses root).
inline int RunAsPostgresOwner(const std::string& iCommand) {
  std::string command = getuid() == 0 ? "runuser -u postgres -- " + iCommand : iCommand;
  return std::system((command + " >/dev/null 2>&1").c_str());
}

class TOwnPGServer {
 public:
  static constexpr const char* Bin = "/usr/lib/postgresql/15/bin/";

  TOwnPGServer() {
    if (!std::filesystem::exists(std::string(Bin) + "initdb")) return;
    // Below the kernel's ephemeral range (32768 and up): while the server is
    // stopped, another program's outgoing connection could take a port there.
    fPort = std::to_string(21000 + getpid() % 9000);
    fDir = std::filesystem::temp_directory_path() / ("skarvel-pg-" + std::to_string(getpid()));
    std::filesystem::remove_all(fDir);
    std::filesystem::create_directories(fDir);
    if (getuid() == 0) std::system(("chown postgres " + fDir.string()).c_str());
    if (RunAsPostgresOwner(std::string(Bin) + "initdb -D " + fDir.string() + "/data -U postgres -E UTF8 " +
                           "--locale=C.UTF-8 --auth=trust") != 0)
      return;
    fInitialised = Start();
    if (fInitialised)
      fInitialised = RunAsPostgresOwner(std::string(Bin) + "createdb -h 127.0.0.1 -p " + fPort +
                                        " -U postgres skarvel") == 0;
  }
  ~TOwnPGServer() {
    if (fInitialised) Stop();
    std::error_code ec;
    if (!fDir.empty()) std::filesystem::remove_all(fDir, ec);
  }

  bool Available() const { return fInitialised; }
  const std::string& Port() const { return fPort; }
  bool Start() {
    return RunAsPostgresOwner(std::string(Bin) + "pg_ctl -D " + fDir.string() + "/data -l " + fDir.string() +
                              "/server.log -w -t 30 -o \"-c listen_addresses=127.0.0.1 -p " + fPort + " -k " +
                              fDir.string() + " -c fsync=off\" start") == 0;
  }
  bool Stop() {
    return RunAsPostgresOwner(std::string(Bin) + "pg_ctl -D " + fDir.string() + "/data -w -m fast stop") == 0;
  }

 private:
  std::filesystem::path fDir;
  std::string fPort;
  bool fInitialised = false;
};

}  // namespace skarvel
