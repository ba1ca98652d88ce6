#pragma once
// What the lower layers use of the database core: a database's identity,
// its connection options and default station, and the file dates of a
// database server. The database core implements them.
#include <memory>
#include <string>

#include "Classes/Enums.h"
#include "Classes/Interface.h"
#include "Classes/SkarvelTypes.h"

namespace skarvel {

class IDatabase : public virtual IInterface {
 public:
  ~IDatabase() override = default;
};
using IDatabasePtr = std::shared_ptr<IDatabase>;

class IDBAccess : public virtual IInterface {
 public:
  ~IDBAccess() override = default;
  // What an advertising container's "AdDatabase" holds.
  virtual std::string GetDatabaseUniqueID() = 0;
};
using IDBAccessPtr = std::shared_ptr<IDBAccess>;

// Only the options the advertising update reads are named here.
enum TDBOption { dboUpdateAdvertisingDefault, dboUpdateAdvertisingRefuseOnError };
SKARVEL_DESCRIBE_ENUM(TDBOption, "dbo", (dboUpdateAdvertisingDefault, "Use for advertising updates by default"),
                      (dboUpdateAdvertisingRefuseOnError, "Refuse advertising updates with errors"))
using TDBOptions = TSet<TDBOption>;

class IDBConnection : public virtual IDatabase {
 public:
  ~IDBConnection() override = default;
  virtual TDBOptions GetOptions() = 0;
  // Used where an advertising container names no station.
  virtual std::string GetDefaultStation() = 0;
};
using IDBConnectionPtr = std::shared_ptr<IDBConnection>;

// A database reached through the database server ("dbserver:" file names).
class IDBClientDatabase : public virtual IDatabase {
 public:
  ~IDBClientDatabase() override = default;
  // False when the server does not know the file.
  virtual bool GetFileDate(const std::string& iFilename, TDateTime& oDate) = 0;
};
using IDBClientDatabasePtr = std::shared_ptr<IDBClientDatabase>;

}  // namespace skarvel
