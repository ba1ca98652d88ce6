// Scripts fill a reference item with its database entry in place, run their
// own statements on an SQL database's connection while it is connected, and
// follow a meta marker to the marker it stands for; casts find only the
// objects of their kind, and nil or a disconnected database raises into the
// script.
#include <gtest/gtest.h>

#include "DB/DBSchema.h"
#include "DB/SQLDBConnection.h"
#include "DB/SQLDatabaseDoubles.h"
#include "Playlist/MetaCueDataItem.h"
#include "ScriptApiTestSupport.h"

namespace skarvel::test {
namespace {

// Hands C++ database and cue marker objects to short scripts, compares what the scripts print with
// expected text and then looks at the same objects from C++. The fixture keeps its database files
// under fRoot: one helper returns a library that is already connected and holds a single entry,
// another a database that is configured but not yet connected, so that a script can meet both
// states. Reference items name their entry by database ID and entry ID. The tests that connect a
// database deactivate it at their end.
class ScriptApiDatabaseKindsTest : public ScriptApiFixture {
protected:
  // A connected library of one song under the database ID {K}.
  std::shared_ptr<TLocalSQLDBConnection> OneSongLibrary() {
    const std::string file = (fRoot / "kinds.skdb").string();
    // Tables, ID and song are written through a separate connection first, so the library object
    // created below opens a file that is already complete.
    auto sql = TLocalSQLDBConnection::CreateConnection(file, "OFF", "");
    CreateDatabaseSchema(sql, stSQLite);
    sql->PrepareStatement("UPDATE config SET value='{K}' WHERE name='dbid'")->ExecuteUpdatePrepared();
    // No ID is given for the row: as the first one in a new table it becomes entry 1, the one
    // FileReference names.
    sql->PrepareStatement("INSERT INTO items (title, artist, type, duration, xmltype) VALUES ('Evening', 'Choir', 'Music', 95, 'File')")
        ->ExecuteUpdatePrepared();
    auto library = CreateInstanceObject<TLocalSQLDBConnection>(Instance());
    library->SetDatabaseID("{K}");
    library->SetFilename(file);
    library->SetActiveSync();
    return library;
  }
  // A file item naming entry 1 of the database with that unique ID.
  IPlaylistItemPtr FileReference(const std::string& iDatabase) {
    auto item = std::dynamic_pointer_cast<IPlaylistItem>(Instance().GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
    item->SetDatabase(iDatabase);
    item->SetDatabaseID("1");
    return item;
  }
  // Sets only the two fields and does not connect, because the statement test needs GetConnection
  // to fail before the script calls SetActiveSync.
  std::shared_ptr<TPlainSQLDatabase> SongList() {
    auto database = CreateInstanceObject<TPlainSQLDatabase>(Instance());
    database->SetField("Protocol", TVariant(std::string("SQLite")));
    database->SetField("Database", TVariant((fRoot / "songlist.db").string()));
    return database;
  }
};

TEST_F(ScriptApiDatabaseKindsTest, AScriptFillsAReferenceWithItsEntryInPlace) {
  auto library = OneSongLibrary();
  auto reference = FileReference(library->GetUniqueID());
  // Names a database other than the library's, so loading it through the library must raise and
  // leave the item without the title.
  auto stranger = FileReference("SkarvelDB:{ELSEWHERE}");
  const std::string printed = Run(
      "var L: IDatabaseInlineLoader;\n"
      "begin\n"
      "  L := Library as IDatabaseInlineLoader;\n"
      "  L.LoadInlineData(Reference);\n"
      "  Print(Reference.GetArtist + ' - ' + Reference.GetTitle);\n"
      "  try L.LoadInlineData(Stranger); Print('loaded'); except Print('refused'); end;\n"
      "  try L.LoadInlineData(nil); except Print(GetExceptionMessage); end;\n"
      "end.",
      [&](TSkarvelScript& host) {
        // Offered as a plain IDatabase, so the script has to cast before it can call
        // LoadInlineData.
        Offer(host, "Library", "IDatabase", library);
        Offer(host, "Reference", "IPlaylistItem", reference);
        Offer(host, "Stranger", "IPlaylistItem", stranger);
      });
  EXPECT_EQ(printed, "Choir - Evening\nrefused\nNo object given\n");
  EXPECT_EQ(reference->GetTitle(), "Evening");
  EXPECT_NE(stranger->GetTitle(), "Evening");
  library->SetActive(false);
}

TEST_F(ScriptApiDatabaseKindsTest, AScriptRunsItsStatementsOnTheConnectionWhileConnected) {
  auto database = SongList();
  // Inside the script's string a doubled quote stands for one quote, so the database receives
  // 'Morning' as an SQL literal. Result columns count from 1.
  const std::string script =
      "var R: ISQLResultSet;\n"
      "begin\n"
      "  try DB.GetConnection; Print('handed out'); except Print(GetExceptionMessage); end;\n"
      "  DB.SetActiveSync;\n"
      "  DB.GetConnection.PrepareStatement('CREATE TABLE songlist (ID INTEGER PRIMARY KEY, title VARCHAR)').ExecuteUpdatePrepared;\n"
      "  DB.ExecuteSQL('INSERT INTO songlist (title) VALUES (''Morning'')');\n"
      "  R := DB.GetConnection.PrepareStatement('SELECT title FROM songlist').ExecuteQueryPrepared;\n"
      "  while R.Next do Print(R.GetString(1));\n"
      "end.";
  const std::string printed = Run(script, [&](TSkarvelScript& host) { Offer(host, "DB", "ISQLDatabase", database); });
  EXPECT_EQ(printed, "Not connected.\nMorning\n");
  // Counts from C++ on the database's own connection, which shows that the script's insert reached
  // this object's database.
  auto rows = database->GetConnection()->PrepareStatement("SELECT COUNT(*) FROM songlist")->ExecuteQueryPrepared();
  ASSERT_TRUE(rows->Next());
  EXPECT_EQ(rows->GetInt(1), 1);
  database->SetActive(false);
}

TEST_F(ScriptApiDatabaseKindsTest, CastsFindOnlyTheKindsTheObjectIs) {
  auto songList = SongList();
  auto scripted = Instance().GetFactory().CreateObjectByClassID(IDatabase::IID, "Script");
  // The two numbers differ on purpose of the last check: "Intro at 12" must come from the meta
  // marker's 12.0, not from the track's 2.0.
  auto track = CreateInstanceObject<TTrackCueDataItem>(Instance(), 2.0);
  track->SetTitle("Intro");
  auto meta = CreateInstanceObject<TMetaCueDataItem>(Instance(), track, 12.0);
  const auto tries = ScriptCastTries({
      {"SongList", "ISQLDatabase", true},          {"Scripted", "ISQLDatabase", false},    {"SongList", "IDatabaseInlineLoader", true},
      {"Scripted", "IDatabaseInlineLoader", true}, {"Meta", "IMetaCueDataItem", true},     {"Track", "IMetaCueDataItem", false},
      {"Meta", "ITrackCueDataItem", false},
  });
  // M.GetItem = Track compares objects, so the line is printed only if the meta marker returns the
  // very track it was built on.
  const std::string printed = Run(
      "var M: IMetaCueDataItem;\nbegin\n" + tries.Statements +
          "  M := Meta as IMetaCueDataItem;\n"
          "  if M.GetItem = Track then Print((M.GetItem as ITrackCueDataItem).GetTitle + ' at ' + FloatToStr(M.GetPosition));\n"
          "end.",
      [&](TSkarvelScript& host) {
        Offer(host, "SongList", "IDatabase", songList);
        Offer(host, "Scripted", "IDatabase", scripted);
        Offer(host, "Meta", "ICueDataItem", meta);
        Offer(host, "Track", "ICueDataItem", track);
      });
  EXPECT_EQ(printed, tries.Expected + "Intro at 12\n");
}

}  // namespace
}  // namespace skarvel::test
