#pragma once
// A library of the program's own database in an SQLite file that a test makes.
#include <string>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/InstanceObject.h"
#include "DB/DBSchema.h"
#include "DB/SQLDBConnection.h"

namespace skarvel::test {

// A library of the program's own database in an SQLite file, in the instance's database list.
class TTestLibrary {
 public:
  TTestLibrary(IInstanceData& iInstance, const std::string& iFile, const std::string& iCaption)
      : fFile(iFile), fSQL(TLocalSQLDBConnection::CreateConnection(iFile, "OFF", "")) {
    CreateDatabaseSchema(fSQL, stSQLite);
    Run("UPDATE config SET value='{" + iCaption + "}' WHERE name='dbid'");
    Database = CreateInstanceObject<TLocalSQLDBConnection>(iInstance);
    Database->SetDatabaseID("{" + iCaption + "}");
    Database->SetFilename(iFile);
    Database->SetCustomCaption(iCaption);
  }
  void Run(const std::string& iSQL) { fSQL->PrepareStatement(iSQL)->ExecuteUpdatePrepared(); }
  // A storage whose files are in iFolder (ending in "/"); before the library connects.
  void AddStorage(const std::string& iName, const std::string& iFolder) {
    auto insert = fSQL->PrepareStatement("INSERT INTO storages (name, defaultLocation) VALUES (:n, :l)");
    insert->SetStringByName("n", iName);
    insert->SetStringByName("l", iFolder);
    insert->ExecuteUpdatePrepared();
  }
  // iCount songs "<prefix> n" by "Artist <n % iArtists>", 3 minutes each, in one transaction.
  void AddSongs(int iCount, const std::string& iPrefix, int iArtists = 7) {
    Run("BEGIN");
    auto insert = fSQL->PrepareStatement(
        "INSERT INTO items (title, artist, type, duration, totalduration, xmltype) VALUES (:t, :a, 'Music', 180, 180, "
        "'File')");
    for (int i = 0; i < iCount; ++i) {
      insert->SetStringByName("t", iPrefix + " " + std::to_string(i));
      insert->SetStringByName("a", "Artist " + std::to_string(i % iArtists));
      insert->ExecuteUpdatePrepared();
    }
    Run("COMMIT");
  }
  std::shared_ptr<TLocalSQLDBConnection> Database;

 private:
  std::string fFile;
  ISQLConnectionPtr fSQL;
};

}  // namespace skarvel::test
