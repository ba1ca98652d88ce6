#pragma once
// A configurable SQL database with no queries of its own: the connection
// handling of the base alone, for the tests of that base and of what scripts
// reach of it.
#include "DB/SQLDatabase.h"

namespace skarvel {

class TPlainSQLDatabase : public TBaseConfigurableSQLDatabase {
  SKARVEL_CLASS(TPlainSQLDatabase, TBaseConfigurableSQLDatabase)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("PlainSQL").Description("Plain SQL"); }
  using TBaseConfigurableSQLDatabase::TBaseConfigurableSQLDatabase;
  IPlaylistPtr GetPlaylist(TDateTime, int) override { throw Exception("not implemented"); }
  IPlaylistItemPtr CreatePlaylistItem(const std::string&) override { throw Exception("Not supported"); }
  void SavePlaylistItem(const IPlaylistItemPtr&) override { throw Exception("Not supported"); }
  IPlaylistItemPtr ReverseLookup(const std::string&) override { return nullptr; }

 protected:
  void DoSearchItems(const TDatabaseSearchOptions&, const IPlaylistPtr&) override {}
};

}  // namespace skarvel
