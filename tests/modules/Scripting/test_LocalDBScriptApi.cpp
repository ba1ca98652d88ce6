// The database module's script half: its constants, types and error classes;
// DB, DBAccess and CloneDatabase from the instance's database list; the
// connection and access interfaces called on a SQLite database in the test's
// folder; every other declaration listed as not callable with its reason.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "DB/DBAuthManager.h"
#include "DB/DBSchema.h"
#include "DB/DBTemplateItems.h"
#include "DB/DBTemplateMusic.h"
#include "DB/DBImportSettings.h"
#include "DB/Library/CSVLibrary.h"
#include "DB/DBPlaylistGenerator.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Classes/lists/StringsAdapter.h"
#include "Playlist/StandardAttributes.h"
#include "Playlist/engine/PlayoutInterfaces.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "DB/SQLDBConnection.h"
#include "DB/DBAccessTestSupport.h"
#include "ScriptApiTestSupport.h"
#include "modules/LocalDB/LocalDBModule.h"
#include "modules/LocalDB/LocalDBScriptPlugin.h"
#include "modules/Scripting/ScriptDatabase.h"
#include "platform/script/Engine.h"

namespace skarvel::test {
namespace {

// Checks the database module's script interface by running scripts on a real SQLite file and
// comparing their answers with the same calls made in C++. The fixture builds the file, opens it
// as the first entry of the instance's database list and puts a database of another kind behind
// it. Scripts reach it through DB and DBAccess, while native helper functions carry C++ objects
// into the script and script values back out. Property tests set a value, read it in the script
// and then look at the C++ object. The derived fixture adds an access of its own and compares
// answers at the moment the script asks, because later script steps change the database.
class LocalDBScriptTest : public ScriptApiFixture {
protected:
  TModuleClassListScope fDBModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                    MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                    MakeModuleClass<TScriptingModule>(), MakeModuleClass<TLocalDBModule>()}};

  // The base fixture has to run first, since the paths and the instance come from it. The order of
  // the list matters to the tests: DB(0) is the SQLite library, DB(1) the script database, and
  // index 2 lies past the end.
  void SetUp() override {
    ScriptApiFixture::SetUp();
    fFile = (fRoot / "library.skdb").string();
    fDatabase = OpenSQLite(fFile, "{LIB}");
    // another kind of database after it
    auto other = std::dynamic_pointer_cast<TScriptDatabase>(Instance().GetFactory().CreateObjectByClassID(IDatabase::IID, "Script"));
    ASSERT_TRUE(other);
    other->SetFilename((fRoot / "none.sks").string());
    Instance().GetDatabases()->Add(other);
  }
  void TearDown() override {
    // The list holds a reference to the database as well as fDatabase does. Both are dropped while
    // the instance still exists, and the base fixture ends afterwards.
    Instance().GetDatabases()->Clear();
    fDatabase.reset();
    ScriptApiFixture::TearDown();
  }
  // A new SQLite database with the schema, connected and added to the instance's list.
  std::shared_ptr<TLocalSQLDBConnection> OpenSQLite(const std::string& iFile, const std::string& iID) {
    // The schema and the first rows are written through a plain SQL connection, before the
    // database object that the tests use opens the same file.
    auto sql = TLocalSQLDBConnection::CreateConnection(iFile, "OFF", "");
    CreateDatabaseSchema(sql, stSQLite);
    // This is an UPDATE, so it relies on the schema having created the dbid row. The identifier
    // must be in the file before the database object connects to it.
    sql->PrepareStatement("UPDATE config SET value='" + iID + "' WHERE name='dbid'")->ExecuteUpdatePrepared();
    // one storage, the folder the items' files are in
    fStorage = (fRoot / "storage").string() + "/";
    // The path ends in a slash, so the tests can append a file name directly, as in fStorage +
    // "extra.wav". The row inserted below is the first in a new table, and the tests address it as
    // storage '1'.
    std::filesystem::create_directories(fStorage);
    auto storage = sql->PrepareStatement("INSERT INTO storages (name, defaultLocation) VALUES ('Music', :l)");
    storage->SetStringByName("l", fStorage);
    storage->ExecuteUpdatePrepared();
    auto database = CreateInstanceObject<TLocalSQLDBConnection>(Instance());
    database->SetDatabaseID(iID);
    database->SetFilename(iFile);
    // The identifier and the file name are set before this call because it opens the connection
    // with them. The connection is up when it returns, so the database can go into the list ready
    // for use.
    database->SetActiveSync();
    Instance().GetDatabases()->Add(database);
    return database;
  }

  // A new item that the library can store.
  void OfferSong(TSkarvelScript& iHost) {
    // Song('One') gives an item with the title One and the file name One.mp3 in the storage
    // folder. No such file is written, so these items suit tests that need a library entry but no
    // audio. The item is not in the database until the script passes it to AddPlaylistItem.
    iHost.AddFunction("function Song(iTitle: string): IPlaylistItem;", [this](script::TNativeCall& c) {
      auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(Instance().GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
      item->SetFilename(fStorage + c.Text(0) + ".mp3");
      item->SetTitle(c.Text(0));
      c.Result = ScriptObjectValue(item, "IPlaylistItem");
    });
  }

  // fStorage keeps its trailing slash. It is filled by OpenSQLite and so belongs to the library
  // opened last.
  std::string fFile, fStorage;
  std::shared_ptr<TLocalSQLDBConnection> fDatabase;
};

// Constants, enumerations, records, sets and error classes are checked from inside a script, since
// a declaration with a wrong value or order would still compile there.
TEST_F(LocalDBScriptTest, TheTypesConstantsAndErrorClassesHaveTheirValues) {
  struct Case {
    std::string Expression;
    std::string Expected;
  };
  // Several cases join values to keep the table short, and the place of the plus sign decides what
  // is meant. IntToStr(24) + IntToStr(25) joins texts and prints 2425, while IntToStr(DBAPIVersion
  // + MinDBAPIVersion) adds the numbers first and prints 2. A changed constant or an enumeration
  // member inserted before the tested one shows up here.
  const std::vector<Case> cases = {
      {"IntToStr(MAX_DB_PLAYLIST_BLOCK)", "16"},
      {"IntToStr(MAX_DB_AD_BLOCK)", "128"},
      {"IntToStr(MAX_SOFT_ATTRIBUTE_WEIGHT)", "100"},
      {"IntToStr(MAX_DB_SEASON)", "8"},
      {"DB_ADMIN_USER", DB_ADMIN_USER},
      {"DB_ADMIN_PASSWORD", "qovet"},
      {"DB_ADMIN_PASSWORD_CONFIGKEY", "adminpassword"},
      {"IntToStr(DBSchemaVersion)", "25"},
      {"IntToStr(MinDBSchemaVersion) + IntToStr(MinDBSchemaVersion_Auth)", "2425"},
      {"IntToStr(DBAPIVersion + MinDBAPIVersion)", "2"},
      {"IntToStr(DBDefaultWeekRef)", "42737"},
      {"IntToStr(cdDBStation) + IntToStr(cdDBStorages)", "12"},
      {"ccDB", "SkarvelDB"},
      {"IntToStr(DefaultArtistSeparation) + IntToStr(DefaultTitleSeparation) + IntToStr(DefaultTrackSeparation)", "233"},
      {"IntToStr(DefaultArtistSeparationPenalty) + IntToStr(DefaultTitleSeparationPenalty) + IntToStr(DefaultTrackSeparationPenalty)",
       "112"},
      {"IntToStr(DefaultMaxPenalty) + ' ' + IntToStr(DefaultVariance) + ' ' + IntToStr(DefaultAdBlockCount)", "0 50 4"},
      {"DefaultOpenerAttribute + DefaultCloserAttribute", "$OPENER$CLOSER"},
      {"IntToStr(NetworkSQLServerTypes) + ' ' + IntToStr(DefaultDBOptions)", "7 15"},
      {"IntToStr(DefaultDBSchedulerOptions) + IntToStr(AllDBGeneralPermissions) + ' ' + IntToStr(DB_MAX_SUBPLAYLIST)", "01 64"},
      // the last value of each enumeration tells its order and length
      {"IntToStr(Ord(dbulAdmin))", "6"},
      {"IntToStr(Ord(stSQLite))", "5"},
      {"IntToStr(Ord(dboCompatibilityMode))", "16"},
      {"IntToStr(Ord(tioExpandLogVariables))", "5"},
      {"IntToStr(Ord(mbmOrderRandomRepeat))", "4"},
      {"IntToStr(Ord(soAttribute))", "6"},
      {"IntToStr(Ord(lpMoveFolders))", "7"},
      {"IntToStr(Ord(tacSpecial))", "36"},
      {"IntToStr(Ord(tacgSpecial))", "9"},
      {"IntToStr(Ord(tkTransitions)) + IntToStr(Ord(picMultiFile)) + IntToStr(Ord(btExternal))", "201"},
      // records and sets hold what is put in them
      {"Auth.User + '/' + Auth.Token + IntToStr(Ord(Auth.Method))", "u/t1"},
      {"Filter.Values[1].Value + IntToStr(Filter.Values[1].Weight)", "rock7"},
      {"Sync.Folder + IntToStr(Ord(Sync.PreserveFolderStructure)) + IntToStr(Ord(fitTags in Sync.ImportTasks))", "in11"},
      {"IntToStr(Ord(dboTemplatesMenu in Options)) + IntToStr(Ord(dboManagementLogin in Options))", "10"},
  };
  // The cases become one Print line each in a single script, so the output lines stand in the
  // order of the table and can be compared as one text.
  std::string body;
  for (const auto& c : cases) body += "  Print(" + c.Expression + ");\n";
  // The record and set cases read what this prologue stores. Filter.Values gets two elements and
  // the second is filled, which gives rock7. Sync gives in11: the folder, then 1 for the preserved
  // structure and 1 for fitTags being in the set. Levels, Item and Conditions are assigned merely
  // to show that their types accept such values.
  const std::string printed = Run(
      "var Auth: TDBAuthData; Filter: TSoftAttributeFilter; Sync: TDBSyncSettings; Options: TDBOptions;\n"
      "  Levels: TDBUserLevels; Item: TDBSyncItemArray; Conditions: TDBTemplateAssignmentConditions;\n"
      "begin\n"
      "  Auth.Method := amToken; Auth.User := 'u'; Auth.Token := 't';\n"
      "  SetLength(Filter.Values, 2); Filter.Values[1].Value := 'rock'; Filter.Values[1].Weight := 7;\n"
      "  Sync.Folder := 'in'; Sync.PreserveFolderStructure := True; Sync.ImportTasks := [fitTags];\n"
      "  Options := [dboTemplatesMenu]; Levels := [dbulDJ]; SetLength(Item, 1); Conditions := [tacWeek2of3];\n" +
      body + "end.");
  std::string expected;
  for (const auto& c : cases) expected += c.Expected + "\n";
  EXPECT_EQ(printed, expected);

  // The handlers test the class tree as well as the names. EFileExists is caught as a plain
  // Exception, and EStorageNotFound has to pass the EInvalidRequest handler standing before its
  // own, so it must not descend from that class.
  EXPECT_EQ(Run("begin\n"
                "  try raise EAccessDenied.Create('no'); except on E: EAccessDenied do Print('denied ' + E.Message); end;\n"
                "  try raise EFileExists.Create('twice'); except on E: Exception do Print('any ' + E.Message); end;\n"
                "  try raise EStorageNotFound.Create('s'); except on E: EInvalidRequest do Print('wrong'); on E: EStorageNotFound do\n"
                "    Print('storage'); end;\n"
                "  try raise ERequestError.Create('r'); except on E: ERequestError do Print('request'); end;\n"
                "end."),
            "denied no\nany twice\nstorage\nrequest\n");
}

TEST_F(LocalDBScriptTest, DBAndDBAccessLeadToTheConnectionsOfTheList) {
  // The accesses are held here beyond the end of the script. If the first were freed early, the
  // second could be created at the same address and the comparison of the two pointers would mean
  // nothing.
  std::vector<IInterfacePtr> accesses;
  // Index 1 exists but is the script database, which has no connection interface, so DB and
  // DBAccess both fail with the interface error. Index 2 is outside the list, and there the test
  // asks for an error without fixing its text.
  const std::string printed = Run(
      "var A, B: IDBAccess;\n"
      "begin\n"
      "  Print(DB(0).GetDatabaseID + ' ' + DB(0).GetCaption);\n"
      "  try DB(1); Print('found'); except Print(GetExceptionMessage); end;\n"
      "  try DBAccess(1); Print('found'); except Print(GetExceptionMessage); end;\n"
      "  try DB(2); Print('found'); except Print('outside'); end;\n"
      "  A := DBAccess(0); B := DBAccess(0);\n"
      "  Keep(A); Keep(B);\n"
      "  Print(A.GetDatabaseID);\n"
      "end.",
      [&](TSkarvelScript& host) {
        host.AddFunction("procedure Keep(iAccess: IDBAccess);", [&](script::TNativeCall& c) { accesses.push_back(ScriptObjectOf(c[0])); });
      });
  EXPECT_EQ(printed, "{LIB} " + fDatabase->GetCaption() + "\nInterface not supported\nInterface not supported\noutside\n{LIB}\n");
  ASSERT_EQ(accesses.size(), 2u);
  ASSERT_TRUE(accesses[0] && accesses[1]);
  // Two calls with the same index give two separate accesses, unlike DB, which hands out the entry
  // of the list.
  EXPECT_NE(accesses[0], accesses[1]);
}

// One script walks through the connection's settings, configuration values, folders and items. The
// expected text is then put together from fixed values and from C++ calls on the same database.
TEST_F(LocalDBScriptTest, TheConnectionAndItsAccessAnswerScriptsAsTheDatabaseHoldsIt) {
  // The order of the steps carries the result. The item is counted once in its folder before the
  // deletion and zero times after it. The file asked for by GetFileDate does not exist, so the
  // call answers False and prints 0. Reading the administrator password's key has to raise
  // EAccessDenied, even though the script reaches other configuration keys freely.
  const std::string printed = Run(
      "var C: ILocalSQLDBConnection; A: IDBAccess; Item: IPlaylistItem; Folder, ID: string; Stations: TDBStationInfoArray;\n"
      "  Storages: TDBStorageInfoArray; Subs: TDBSubPlaylistInfoArray; Auth: TDBAuthData; Date: TDateTime;\n"
      "begin\n"
      "  C := DB(0) as ILocalSQLDBConnection;\n"
      "  Print(ExtractFileName(C.GetFilename) + ' ' + C.GetSynchronousMode);\n"
      "  C.SetPlaylistCacheHours(12); C.SetDefaultStation('2'); C.SetOptions([dboStationsAlphaSort]);\n"
      "  Print(IntToStr(C.GetPlaylistCacheHours) + ' ' + C.GetDefaultStation + ' ' + IntToStr(Ord(dboStationsAlphaSort in C.GetOptions)));\n"
      "  Auth := C.GetDefaultAuthData; Print('auth ' + IntToStr(Ord(Auth.Method)));\n"
      "  A := C.CreateAccess(False);\n"
      "  A.SetConfigValue('Greeting', 'hello');\n"
      "  Print(A.GetConfigValue('Greeting', '') + ' ' + A.GetConfigValue('Missing', 'default'));\n"
      "  A.SetStationConfigValue('1', 'Jingle', 'on');\n"
      "  Print(A.GetStationConfigValue('1', 'Jingle', '') + ' ' + A.GetStationConfigValue('2', 'Jingle', 'off'));\n"
      "  Folder := A.CreateFolder('Spots', '');\n"
      "  Item := Song('Break one');\n"
      "  ID := A.AddPlaylistItem(Item, Folder);\n"
      "  Print(A.LookupByID(ID).GetTitle + ' ' + IntToStr(A.GetFolderContent(Folder).GetCount));\n"
      "  Print(A.CreatePlaylistItem(ID, False).GetTitle + ' ' + A.GetDatabaseUniqueID);\n"
      "  Stations := A.GetStations; Storages := A.GetStorages; Subs := A.GetSubPlaylists;\n"
      "  Print(IntToStr(Length(Stations)) + ' ' + IntToStr(Ord(Length(Subs) > 0)) + ' ' + IntToStr(Ord(A.GetPermissions.GetUserLevel)));\n"
      "  A.DeletePlaylistItem(ID);\n"
      "  Print(IntToStr(A.GetFolderContent(Folder).GetCount));\n"
      "  Print(IntToStr(Ord(A.GetFileDate('" + (fRoot / "nothing.wav").string() + "', Date))));\n"
      "  try A.GetConfigValue(DB_ADMIN_PASSWORD_CONFIGKEY, ''); Print('read'); except on E: EAccessDenied do Print('denied'); end;\n"
      "end.",
      [&](TSkarvelScript& host) { OfferSong(host); });
  // This access is created after the script has ended, so it sees the script's changes as stored
  // in the database and not through an object the script used.
  auto access = std::dynamic_pointer_cast<TDBAccess>(fDatabase->CreateAccess(false));
  // a name the database does not hold reads as the database core answers it, with the core's own call
  const std::string expected = "library.skdb " + fDatabase->GetSynchronousMode() + "\n12 2 1\nauth 0\nhello " +
                               access->GetConfigValue("Missing", "default") + "\non " +
                               access->GetStationConfigValue("2", "Jingle", "off") + "\n"
                               "Break one 1\nBreak one " + access->GetDatabaseUniqueID() + "\n" +
                               std::to_string(access->GetStations().size()) + " 1 " +
                               std::to_string(static_cast<int>(access->GetPermissions()->GetUserLevel())) + "\n0\n0\ndenied\n";
  EXPECT_EQ(printed, expected);
  // what the script set, the database holds
  EXPECT_EQ(fDatabase->GetPlaylistCacheHours(), 12);
  // The settings are read from the fixture's own connection object, which shows that DB(0) gave
  // the script that object and not a copy with its own settings.
  EXPECT_EQ(fDatabase->GetDefaultStation(), "2");
  EXPECT_TRUE(fDatabase->GetOptions().Contains(dboStationsAlphaSort));
  EXPECT_EQ(access->GetConfigValue("Greeting", ""), "hello");
}

// The library gets one item before it is cloned, so the new file can be checked for content and
// not just for its schema.
TEST_F(LocalDBScriptTest, CloneDatabaseCopiesTheLibraryIntoANewFile) {
  const std::string target = (fRoot / "copy.skdb").string();
  // The source is an access and the target is a file name supplied by the Target function. The
  // identifier {COPY} differs from the source's {LIB}, which lets the test tell whether the clone
  // received its own identity.
  Run("var A: IDBAccess; Item: IPlaylistItem;\n"
      "begin\n"
      "  A := DBAccess(0);\n"
      "  Item := Song('Cloned'); A.AddPlaylistItem(Item, '');\n"
      "  CloneDatabase(A, stSQLite, '', '', Target, '', '', '', True, True, 0, True, 0, '{COPY}', nil);\n"
      "end.",
      [&](TSkarvelScript& host) {
        host.AddFunction("function Target: string;", [&](script::TNativeCall& c) { c.Result = script::Value::Str8(target); });
        // a title changed in the file by hand, as another system would
        host.AddFunction("procedure Retitle;", [&](script::TNativeCall&) {
          std::ifstream in(target, std::ios::binary);
          std::string text(std::istreambuf_iterator<char>(in), {});
          in.close();
          const size_t at = text.find("\"Two\",");
          ASSERT_NE(at, std::string::npos) << text;
          std::ofstream(target, std::ios::binary) << text.replace(at, 5, "\"Second\"");
        });
        OfferSong(host);
      });
  // The copy is opened by a plain SQL connection, independent of the instance's database list, so
  // the checks see what was written to the file.
  auto copy = TLocalSQLDBConnection::CreateConnection(target, "OFF", "");
  auto titles = copy->PrepareStatement("SELECT title FROM items WHERE title='Cloned'")->ExecuteQueryPrepared();
  // Next has to succeed before a column may be read. Here it is also the check itself, since the
  // query returns a row just when the item was copied.
  ASSERT_TRUE(titles->Next());
  auto id = copy->PrepareStatement("SELECT value FROM config WHERE name='dbid'")->ExecuteQueryPrepared();
  ASSERT_TRUE(id->Next());
  // Column numbers of the result start at 1, so this is the value column.
  EXPECT_EQ(id->GetString(1), "{COPY}");
}

// The table of script declarations is compared with the lists that describe it. A method either
// has an implementation or appears among the reasons, and the script API's own list of gaps must
// give the same reason.
TEST_F(LocalDBScriptTest, EveryDeclarationIsBoundOrRefusedWithItsReasonAndTheInterfacesStandInOrder) {
  auto imports = ScriptApiImports();
  const auto& table = imports->Table();
  std::map<std::pair<std::string, std::string>, std::string> gaps;
  // Method names are lowered because the import table stores them in lower case, while interface
  // names keep their spelling. Lookups below use the same form of key.
  for (const auto& g : ScriptApiGaps()) gaps[{g.Interface, script::Lower(g.Method)}] = g.Reason;
  // the two declared ahead come first
  std::vector<std::string> order, expected = {"IDBPermissions", "IDBImportSettings"};
  // The two interfaces declared ahead are already in the list and are skipped, so that they do not
  // appear twice. The others follow in the order of their declarations.
  for (const auto& decl : DBScriptInterfaceDecls())
    if (decl.Name != expected[0] && decl.Name != expected[1]) expected.push_back(decl.Name);
  // The outer loop runs over the import table, so the names are collected in the table's order.
  // Interfaces of other modules match no declaration and drop out.
  for (const auto* type : table.interfaces)
    for (const auto& decl : DBScriptInterfaceDecls())
      if (type->name == decl.Name) order.push_back(decl.Name);
  EXPECT_EQ(order, expected);
  size_t bound = 0, refused = 0;
  std::set<std::string> unbound;
  for (const auto& decl : DBScriptInterfaceDecls()) {
    const auto* type = table.FindType(script::Lower(decl.Name));
    ASSERT_NE(type, nullptr) << decl.Name;
    // A method's position in the interface is its slot. The counts must agree, because a missing
    // slot would shift the ones behind it.
    ASSERT_EQ(type->methods.size(), decl.Methods.size()) << decl.Name;
    for (size_t i = 0; i < type->methods.size(); ++i) {
      const auto& m = type->methods[i];
      // A slot without an implementation is a declared method that scripts cannot call. It has to
      // pass the checks below, while a bound one is merely counted.
      if (m.impl) {
        ++bound;
        continue;
      }
      ++refused;
      // every declaration parses: one naming a type no unit declares would keep its slot without a name
      ASSERT_FALSE(m.name.empty()) << decl.Name << " slot " << i;
      bool listed = false;
      // The reasons are keyed as interface, dot and method in their declared spelling, so both
      // sides are lowered for the comparison. The original key goes into the set, which is later
      // compared by size with the list of reasons.
      for (const auto& [key, reason] : DBScriptUnboundReasons())
        if (script::Lower(key) == script::Lower(decl.Name) + "." + m.name) {
          listed = true;
          unbound.insert(key);
          EXPECT_EQ((gaps[{decl.Name, m.name}]), reason) << key;
        }
      EXPECT_TRUE(listed) << decl.Name << "." << m.name;
    }
  }
  // With 5 refused, 305 methods are bound. Both totals are fixed on purpose: adding, removing or
  // binding a declaration means changing them here.
  EXPECT_EQ(bound + refused, 310u);
  // only what the program has no object for, or a placeholder slot, stays out of reach
  EXPECT_EQ(unbound.size(), DBScriptUnboundReasons().size());
  EXPECT_EQ(refused, 5u);
  // the library's importers and exporters go by the program's interfaces
  EXPECT_EQ(table.FindType("idblibraryimporter")->guid, IDBLibraryImporter::IID.ToString());
  EXPECT_EQ(table.FindType("idblibraryexporter")->guid, IDBLibraryExporter::IID.ToString());
  // The parent decides which inherited methods come before an interface's own, so a wrong parent
  // would move its slots. Names are compared in lower case on both sides.
  const std::map<std::string, std::string> parents = {
      {"IDBConnection", "IDatabase"}, {"ILocalSQLDBConnection", "ISQLDBConnection"}, {"IDBAccess", "IUnknown"}};
  for (const auto& [name, parent] : parents) EXPECT_EQ(script::Lower(table.FindType(script::Lower(name))->parent->name), script::Lower(parent));
  EXPECT_EQ(table.FindType("idbconnection")->guid, IDBConnection::IID.ToString());
  EXPECT_EQ(table.FindType("idbtemplatelist")->guid, "{9B1272FD-1727-4507-873D-6BE8723454C0}");
}

// The objects are made by the factory in C++, changed by a script through their interfaces and
// then read again in C++.
TEST_F(LocalDBScriptTest, TemplateItemsAnswerThroughTheirKindsInterfaces) {
  // The factory picks the class by its name, such as Random or Specific. The cast gives null for a
  // class that does not exist or has another interface, which the assertion further down catches
  // before the script starts.
  auto make = [&](const std::string& iClass) {
    return std::dynamic_pointer_cast<IDBTemplateItem>(Instance().GetFactory().CreateObjectByClassID(IDBTemplateItem::IID, iClass));
  };
  auto random = std::dynamic_pointer_cast<IRandomDBTemplateItem>(make("Random"));
  auto specific = std::dynamic_pointer_cast<ISpecificDBTemplateItem>(make("Specific"));
  auto music = std::dynamic_pointer_cast<IMusicOneSongDBTemplateItem>(make("MusicOneSong"));
  ASSERT_TRUE(random && specific && music);
  // All the setters of the random item run before its getters, so a setter that overwrote another
  // property would show. The cast of the specific item to the random interface must fail, while
  // the music item can be used through its base interface and still answers block 3.
  const std::string printed = Run(
      "var R: IRandomDBTemplateItem; S: ISpecificDBTemplateItem; M: IMusicOneSongDBTemplateItem; B: IMusicDBTemplateItem;\n"
      "begin\n"
      "  R := Random;\n"
      "  R.SetTiming(timHard); R.SetDuration(90.5); R.SetInfinite(True); R.SetExtraDuration(3);\n"
      "  R.SetOpener('op'); R.SetCloser('cl'); R.SetRegionContainerFillerItem('fi'); R.SetRegionContainerFillerFolder('ff');\n"
      "  R.SetOptions([tioPreventFloat, tioIgnoreErrors]); R.SetFixTime(0.25); R.SetFixTimeFrame(30);\n"
      "  R.SetHourRestrictions('1-5'); R.SetReplaceTitle('News');\n"
      "  R.SetFolder('Jingles'); R.SetRecursive(True); R.SetItemType(pitJingle);\n"
      "  Print(IntToStr(Ord(R.GetTiming)) + ' ' + FloatToStr(R.GetDuration) + ' ' + IntToStr(Ord(R.GetInfinite)) + ' ' +\n"
      "        FloatToStr(R.GetExtraDuration) + ' ' + R.GetOpener + R.GetCloser + R.GetRegionContainerFillerItem +\n"
      "        R.GetRegionContainerFillerFolder);\n"
      "  Print(IntToStr(Ord(tioPreventFloat in R.GetOptions)) + IntToStr(Ord(tioContainerAlways in R.GetOptions)) + ' ' +\n"
      "        FloatToStr(R.GetFixTime) + ' ' + IntToStr(R.GetFixTimeFrame) + ' ' + R.GetHourRestrictions + ' ' + R.GetReplaceTitle);\n"
      "  Print(R.GetFolder + ' ' + IntToStr(Ord(R.GetRecursive)) + ' ' + IntToStr(Ord(R.GetItemType = pitJingle)) + ' ' +\n"
      "        IntToStr(R.GetAttributes.GetCount) + ' ' + IntToStr(Ord(ticTiming in R.GetCapabilities)));\n"
      "  S := Specific; S.SetItem('42'); Print(S.GetItem + ' ' + S.GetSummary);\n"
      "  M := Music; M.SetBlock(3); Print(IntToStr(M.GetBlock));\n"
      "  try R := S as IRandomDBTemplateItem; Print('random'); except Print('not random'); end;\n"
      "  B := M as IMusicDBTemplateItem; Print(IntToStr(B.GetBlock));\n"
      "end.",
      [&](TSkarvelScript& host) {
        Offer(host, "Random", "IRandomDBTemplateItem", random);
        Offer(host, "Specific", "ISpecificDBTemplateItem", specific);
        Offer(host, "Music", "IMusicOneSongDBTemplateItem", music);
      });
  // The first line reads timing 1, duration 90.5, infinite 1, extra duration 3 and the four short
  // texts joined to opclfiff. In the second, 10 means that tioPreventFloat is in the set and
  // tioContainerAlways is not. Values the script did not set, such as the number of attributes,
  // are taken from the C++ object.
  EXPECT_EQ(printed, "1 90.5 1 3 opclfiff\n10 0.25 30 1-5 News\nJingles 1 1 " + std::to_string(random->GetAttributes()->GetCount()) +
                         " " + std::to_string(random->GetCapabilities().Contains(ticTiming) ? 1 : 0) + "\n42 " + specific->GetSummary() +
                         "\n3\nnot random\n3\n");
  // the items hold what the script set
  EXPECT_EQ(random->GetTiming(), timHard);
  EXPECT_EQ(random->GetOptions(), (TDBTemplateItemOptions{tioPreventFloat, tioIgnoreErrors}));
  EXPECT_EQ(random->GetItemType(), pitJingle);
  EXPECT_EQ(random->GetFolder(), "Jingles");
  EXPECT_EQ(music->GetBlock(), 3);
}

// One call pair of a script: what the setter stores must read back through the
// getter, and the program's object must hold it.
struct DBScriptPropertyCase {
  // It may hold several statements separated by semicolons, but must end without one, because the
  // runner appends it. Later cases see what earlier ones have set.
  std::string Set;       // a statement
  // The expression goes straight into Print, so numbers, booleans and enumerations need a
  // conversion to text.
  std::string Get;       // an expression giving text
  std::string Expected;  // what the getter prints
  // It is called after the whole script has ended and so sees the final state. Two cases that give
  // one property different values would therefore fail here, even if both read back correctly in
  // the script.
  std::function<std::string()> Held;  // the same, read from the C++ object
};

// Runs every case in one script; each printed value and each object's own value must be the expected one.
void ExpectDBScriptProperties(const std::vector<DBScriptPropertyCase>& iCases, const std::string& iPrologue,
                              const std::function<std::string(const std::string&)>& iRun) {
  // The prologue has to declare the variables and open the main block with begin; the closing end
  // is added here. For a case with Set "Block.SetMode(x)" the body gets that statement, a
  // semicolon and the Print of its getter. iRun must return the output of the cases alone, without
  // anything the prologue printed.
  std::string body, expected;
  for (const auto& c : iCases) {
    body += "  " + c.Set + "; Print(" + c.Get + ");\n";
    expected += c.Expected + "\n";
  }
  EXPECT_EQ(iRun(iPrologue + body + "end."), expected);
  // The C++ values are read after iRun because the script makes the changes. The setter's text
  // names the failing case.
  for (const auto& c : iCases) EXPECT_EQ(c.Held(), c.Expected) << c.Set;
}

// Booleans and enumerations convert to the parameter's type, so true becomes 1 and a member
// becomes its position, the same text that IntToStr(Ord(...)) prints in a script.
std::string DBScriptText(int64_t iValue) { return std::to_string(iValue); }


// Template items, whole templates, music blocks, transition rules and metadata are built in C++
// and offered to one script. Besides the values, the test checks that getters return the objects
// themselves.
TEST_F(LocalDBScriptTest, TemplatesMusicBlocksAndTransitionRulesAnswerAsTheProgramsObjectsHoldThem) {
  auto& factory = Instance().GetFactory();
  auto kind = [&](const std::string& iClass) { return factory.CreateObjectByClassID(IDBTemplateItem::IID, iClass); };
  auto include = std::dynamic_pointer_cast<IIncludeDBTemplateItem>(kind("Include"));
  auto sub = std::dynamic_pointer_cast<ISubPlaylistContainerDBTemplateItem>(kind("SubPlaylistContainer"));
  auto region = std::dynamic_pointer_cast<IRegionContainerDBTemplateItem>(kind("RegionContainer"));
  auto marker = std::dynamic_pointer_cast<IStartOfHourDBTemplateItem>(kind("StartOfHour"));
  ASSERT_TRUE(include && sub && region && marker);
  // The order of adding fixes the positions: the marker is item 0 and the include item 1. The case
  // that sets an opener through Hour.GetItem(1) depends on it and expects T9op, the template ID
  // set earlier through Inc followed by the new opener.
  auto hour = CreateInstanceObject<TDBTemplate>(Instance());
  hour->Add(marker);
  hour->Add(include);
  auto music = CreateInstanceObject<TDBMusicTemplate>(Instance());
  // The blocks and rules are loaded from XML, so that they exist before the script asks for them.
  // Block 1 gets two items, of which the first has folder 1 and the second is empty. Setting the
  // second item's folder to 4 thus gives 41 when both are read, which shows that the first was
  // left alone.
  music->LoadFromXML(CreateXMLDocFromXML(R"(<TDBMusicTemplate Name="Day"><TransitionRules><TransitionRule MusicItemCount="2"/>)"
                                         R"(</TransitionRules><BlockConfig Block="1"><BlockConfigItem Folder="1"/><BlockConfigItem/>)"
                                         R"(</BlockConfig></TDBMusicTemplate>)")
                         ->GetDocumentElement());
  auto transitions = CreateInstanceObject<TDBTransitionTemplate>(Instance());
  transitions->LoadFromXML(
      CreateXMLDocFromXML(R"(<TDBTransitionTemplate Name="T"><Rules><TransitionRule/></Rules></TDBTransitionTemplate>)")->GetDocumentElement());
  auto block = music->GetBlockConfig(1);
  // The next line takes the item at index 1, so the number of items is made certain first.
  ASSERT_EQ(block->GetCount(), 2);
  auto blockItem = block->GetItem(1);
  auto rule = music->GetTransitionRules()->GetItem(0);
  auto transitionRule = transitions->GetRules()->GetItem(0);
  // computed values: a template of their own that the script changes nothing else in, so that no recomputation overwrites them
  auto metaHour = CreateInstanceObject<TDBTemplate>(Instance());
  metaHour->Add(kind("Dummy"));
  Settle();
  auto meta = metaHour->GetMetadata(0);
  // These two wrap a getter so that it is called when the case is checked and not while the table
  // is built. The getters capture the test's local objects by reference, which is sound because
  // the table does not outlive the test.
  auto text = [](auto iGet) { return [iGet] { return std::string(iGet()); }; };
  auto number = [](auto iGet) { return [iGet] { return DBScriptText(static_cast<int64_t>(iGet())); }; };
  const std::string jingle = DBScriptText(pitJingle);
  // Cases share objects and run from top to bottom. SetSubPlaylist(5, 7) maps region 5 to 7 and
  // leaves region 6 at 0, so the two reads give 70. In the set cases 10 means that the chosen
  // member is in and a second one is not, which tells a stored set from one that contains
  // everything.
  const std::vector<DBScriptPropertyCase> cases = {
      {"Inc.SetTemplateID('T9')", "Inc.GetTemplateID", "T9", text([&] { return include->GetTemplateID(); })},
      {"Sub.SetSubPlaylist(3)", "IntToStr(Sub.GetSubPlaylist)", "3", number([&] { return sub->GetSubPlaylist(); })},
      {"Sub.SetStation('2')", "Sub.GetStation", "2", text([&] { return sub->GetStation(); })},
      {"Sub.SetHourOffset(-1)", "IntToStr(Sub.GetHourOffset)", "-1", number([&] { return sub->GetHourOffset(); })},
      {"Sub.SetRegionMapping('1=2')", "Sub.GetRegionMapping", "1=2", text([&] { return sub->GetRegionMapping(); })},
      {"Sub.SetReset(True)", "IntToStr(Ord(Sub.GetReset))", "1", number([&] { return sub->GetReset(); })},
      {"Sub.SetTitle('Traffic')", "Sub.GetTitle", "Traffic", text([&] { return sub->GetTitle(); })},
      {"Sub.SetArtist('Desk')", "Sub.GetArtist", "Desk", text([&] { return sub->GetArtist(); })},
      {"Sub.SetItemType(pitJingle)", "IntToStr(Ord(Sub.GetItemType))", jingle, number([&] { return sub->GetItemType(); })},
      {"Reg.SetSubPlaylist(5, 7)", "IntToStr(Reg.GetSubPlaylist(5)) + IntToStr(Reg.GetSubPlaylist(6))", "70",
       text([&] { return DBScriptText(region->GetSubPlaylist(5)) + DBScriptText(region->GetSubPlaylist(6)); })},
      {"Reg.SetTitle('Regions')", "Reg.GetTitle", "Regions", text([&] { return region->GetTitle(); })},
      {"Reg.SetArtist('Local')", "Reg.GetArtist", "Local", text([&] { return region->GetArtist(); })},
      {"Reg.SetItemType(pitJingle)", "IntToStr(Ord(Reg.GetItemType))", jingle, number([&] { return region->GetItemType(); })},
      {"Reg.SetAutoFillMethod(afmFillerFadeIn)", "IntToStr(Ord(Reg.GetAutoFillMethod))", DBScriptText(afmFillerFadeIn),
       number([&] { return region->GetAutoFillMethod(); })},
      {"Reg.SetFiller('f1')", "Reg.GetFiller", "f1", text([&] { return region->GetFiller(); })},
      {"Mark.SetItemTitle('Top')", "Mark.GetItemTitle", "Top", text([&] { return marker->GetItemTitle(); })},
      {"Mark.SetItemArtist('Station')", "Mark.GetItemArtist", "Station", text([&] { return marker->GetItemArtist(); })},
      {"Mark.SetItemType(pitJingle)", "IntToStr(Ord(Mark.GetItemType))", jingle, number([&] { return marker->GetItemType(); })},
      {"Mark.SetItemColor(255)", "IntToStr(Mark.GetItemColor)", "255", number([&] { return marker->GetItemColor(); })},
      {"Hour.SetID('H1')", "Hour.GetID", "H1", text([&] { return hour->GetID(); })},
      {"Hour.SetName('Morning')", "Hour.GetName", "Morning", text([&] { return hour->GetName(); })},
      {"Hour.SetDescription('Weekdays')", "Hour.GetDescription", "Weekdays", text([&] { return hour->GetDescription(); })},
      {"Hour.SetPostprocessingScript('post.skp')", "Hour.GetPostprocessingScript", "post.skp", text([&] { return hour->GetPostprocessingScript(); })},
      {"Hour.SetOptions([toAutoMix])", "IntToStr(Ord(toAutoMix in Hour.GetOptions)) + IntToStr(Ord(toAutoFloat in Hour.GetOptions))", "10",
       text([&] { return std::string(hour->GetOptions().Contains(toAutoMix) ? "1" : "0") + (hour->GetOptions().Contains(toAutoFloat) ? "1" : "0"); })},
      {"Hour.GetItem(1).SetOpener('op')", "(Hour.GetItem(1) as IIncludeDBTemplateItem).GetTemplateID + Hour.GetItem(1).GetOpener", "T9op",
       text([&] { return include->GetTemplateID() + include->GetOpener(); })},
      {"BItem.SetMode(imSpecificItem)", "IntToStr(Ord(BItem.GetMode))", DBScriptText(imSpecificItem), number([&] { return blockItem->GetMode(); })},
      {"BItem.SetFolder('4')", "BItem.GetFolder + Block.GetItem(0).GetFolder", "41",
       text([&] { return blockItem->GetFolder() + block->GetItem(0)->GetFolder(); })},
      {"BItem.SetRecursive(True)", "IntToStr(Ord(BItem.GetRecursive))", "1", number([&] { return blockItem->GetRecursive(); })},
      {"BItem.SetItemType(pitJingle)", "IntToStr(Ord(BItem.GetItemType))", jingle, number([&] { return blockItem->GetItemType(); })},
      {"Attributes := BItem.GetAttributes; Attributes.Add('Mood=Calm'); BItem.SetAttributes(Attributes)", "BItem.GetAttributes.GetValue('Mood')",
       "Calm", text([&] { return blockItem->GetAttributes()->GetValue("Mood"); })},
      {"SetLength(Filters, 1); Filters[0].Name := 'Tempo'; Filters[0].Penalty := 3; SetLength(Filters[0].Values, 2);"
       " Filters[0].Values[1].Value := 'Fast'; Filters[0].Values[1].Weight := 40; BItem.SetSoftAttributeFilters(Filters);"
       " Filters := BItem.GetSoftAttributeFilters",
       "Filters[0].Name + IntToStr(Filters[0].Penalty) + Filters[0].Values[1].Value + IntToStr(Filters[0].Values[1].Weight)", "Tempo3Fast40",
       text([&] {
         const auto f = blockItem->GetSoftAttributeFilters();
         // The shape is tested before the elements are indexed. A wrong number of filters or
         // values then gives a readable difference instead of an access past the end of the list.
         return f.size() != 1 || f[0].Values.size() != 2 ? std::string("wrong shape")
                                                          : f[0].Name + DBScriptText(f[0].Penalty) + f[0].Values[1].Value + DBScriptText(f[0].Values[1].Weight);
       })},
      {"BItem.SetItem('77')", "BItem.GetItem", "77", text([&] { return blockItem->GetItem(); })},
      {"BItem.SetOpener('o')", "BItem.GetOpener", "o", text([&] { return blockItem->GetOpener(); })},
      {"BItem.SetCloser('c')", "BItem.GetCloser", "c", text([&] { return blockItem->GetCloser(); })},
      {"BItem.SetNoOverrun(True)", "IntToStr(Ord(BItem.GetNoOverrun))", "1", number([&] { return blockItem->GetNoOverrun(); })},
      {"Block.SetSource(msHybrid)", "IntToStr(Ord(Block.GetSource))", DBScriptText(msHybrid), number([&] { return block->GetSource(); })},
      {"Block.SetMode(mbmOrderRandom)", "IntToStr(Ord(Block.GetMode))", DBScriptText(mbmOrderRandom), number([&] { return block->GetMode(); })},
      {"Rule.SetMusicItemCount(4)", "IntToStr(Rule.GetMusicItemCount)", "4", number([&] { return rule->GetMusicItemCount(); })},
      {"Rule.SetMinAheadCount(2)", "IntToStr(Rule.GetMinAheadCount)", "2", number([&] { return rule->GetMinAheadCount(); })},
      {"Rule.SetItem1AttributeName('Mood')", "Rule.GetItem1AttributeName", "Mood", text([&] { return rule->GetItem1AttributeName(); })},
      {"Rule.SetItem1AttributeValue('Calm')", "Rule.GetItem1AttributeValue", "Calm", text([&] { return rule->GetItem1AttributeValue(); })},
      {"Rule.SetItem2AttributeName('Tempo')", "Rule.GetItem2AttributeName", "Tempo", text([&] { return rule->GetItem2AttributeName(); })},
      {"Rule.SetItem2AttributeValue('Fast')", "Rule.GetItem2AttributeValue", "Fast", text([&] { return rule->GetItem2AttributeValue(); })},
      {"Rule.SetFolder('12')", "Rule.GetFolder", "12", text([&] { return rule->GetFolder(); })},
      {"Rule.SetRecursive(True)", "IntToStr(Ord(Rule.GetRecursive))", "1", number([&] { return rule->GetRecursive(); })},
      {"Rule.SetMatchArtist(True)", "IntToStr(Ord(Rule.GetMatchArtist))", "1", number([&] { return rule->GetMatchArtist(); })},
      {"Music.SetID('M1')", "Music.GetID", "M1", text([&] { return music->GetID(); })},
      {"Music.SetName('Night')", "Music.GetName", "Night", text([&] { return music->GetName(); })},
      {"Music.SetDescription('Calm')", "Music.GetDescription", "Calm", text([&] { return music->GetDescription(); })},
      {"Trans.SetID('X1')", "Trans.GetID", "X1", text([&] { return transitions->GetID(); })},
      {"Trans.SetName('Soft')", "Trans.GetName", "Soft", text([&] { return transitions->GetName(); })},
      {"Trans.SetDescription('Edges')", "Trans.GetDescription", "Edges", text([&] { return transitions->GetDescription(); })},
      {"Trans.GetRules.GetItem(0).SetFolder('8')", "Trans.GetRules.GetItem(0).GetFolder", "8", text([&] { return transitionRule->GetFolder(); })},
      {"Meta.SetCalculatedDuration(tidtUnderrun, 12.5)", "FloatToStr(Meta.GetCalculatedDuration(tidtUnderrun))", "12.5",
       text([&] { return FloatToStrDot(1, meta->GetCalculatedDuration(tidtUnderrun)); })},
      {"Meta.SetStatusFlags([tisfOverflow])", "IntToStr(Ord(tisfOverflow in Meta.GetStatusFlags)) + IntToStr(Ord(tisfInfinite in Meta.GetStatusFlags))",
       "10", text([&] { return std::string(meta->GetStatusFlags().Contains(tisfOverflow) ? "1" : "0") + (meta->GetStatusFlags().Contains(tisfInfinite) ? "1" : "0"); })},
  };
  std::vector<IInterfacePtr> kept;
  // The prologue fetches the nested objects through script getters, so the cases for Block, BItem,
  // Rule and Meta work on what the script was handed. Its Keep calls pass six of these objects
  // back to C++ in a fixed order.
  ExpectDBScriptProperties(
      cases,
      "var Inc: IIncludeDBTemplateItem; Sub: ISubPlaylistContainerDBTemplateItem; Reg: IRegionContainerDBTemplateItem;\n"
      "  Mark: IBaseDummyDBTemplateItem; Hour: IDBTemplate; Meta: IDBTemplateItemMetadata; Music: IDBMusicTemplate;\n"
      "  Block: IDBMusicBlockConfig; BItem: IDBMusicBlockConfigItem; Rule: IDBTransitionRule; Trans: IDBTransitionTemplate;\n"
      "  Attributes: IStrings; Filters: TSoftAttributeFilterArray;\n"
      "begin\n"
      "  Inc := IncludeItem; Sub := SubItem; Reg := RegionItem; Mark := MarkerItem; Hour := HourTemplate; Music := MusicTemplate;\n"
      "  Trans := TransitionTemplate; Meta := MetaTemplate.GetMetadata(0); Block := Music.GetBlockConfig(1); BItem := Block.GetItem(1);\n"
      "  Rule := Music.GetTransitionRules.GetItem(0);\n"
      "  Keep(Hour.GetItem(0)); Keep(Meta); Keep(Block); Keep(Music.GetTransitionRules); Keep(Music.GetImportSettings); Keep(Trans.GetRules);\n",
      [&](const std::string& iSource) {
        // The native functions capture the test's locals by reference. They are registered anew
        // for the script that is run here and are used while those locals are still alive.
        return Run(iSource, [&](TSkarvelScript& host) {
          Offer(host, "IncludeItem", "IIncludeDBTemplateItem", include);
          Offer(host, "SubItem", "ISubPlaylistContainerDBTemplateItem", sub);
          Offer(host, "RegionItem", "IRegionContainerDBTemplateItem", region);
          Offer(host, "MarkerItem", "IStartOfHourDBTemplateItem", marker);
          Offer(host, "HourTemplate", "IDBTemplate", hour);
          Offer(host, "MetaTemplate", "IDBTemplate", metaHour);
          Offer(host, "MusicTemplate", "IDBMusicTemplate", music);
          Offer(host, "TransitionTemplate", "IDBTransitionTemplate", transitions);
          host.AddFunction("procedure Keep(iObject: IUnknown);", [&](script::TNativeCall& c) { kept.push_back(ScriptObjectOf(c[0])); });
        });
      });
  // the objects the getters hand out are the program's own, not copies
  const std::vector<IInterfacePtr> expected = {hour->GetItem(0), meta, block, music->GetTransitionRules(), music->GetImportSettings(),
                                               transitions->GetRules()};
  // The list above must follow the order of the Keep calls in the prologue. The size is checked
  // first because the loop indexes both lists.
  ASSERT_EQ(kept.size(), expected.size());
  for (size_t i = 0; i < kept.size(); ++i) {
    // Without this check two null pointers would compare equal, and a getter that returns nothing
    // would pass.
    ASSERT_TRUE(expected[i]) << i;
    EXPECT_EQ(kept[i], expected[i]) << i;
  }
}

// Login data, locations and permissions are tested as properties, and the prologue additionally
// goes through a reconnect and two token requests.
TEST_F(LocalDBScriptTest, ConnectionSettingsPermissionsAndTokensAnswerAsTheProgramHoldsThem) {
  // The user dj is stored directly in the database, so that the token request has somebody to log
  // in. The level DJ set here is what the login with the token has to give at the end.
  AddDBTestUser(Instance(), fDatabase->CreateSQLConnection(), "dj", "pw1", R"({"UserLevel":"DJ"})");
  std::vector<IInterfacePtr> kept;
  // The object is looked up when it is needed, since kept is still empty while the cases are being
  // built. An index out of range and an object of another class both give null.
  auto held = [&](size_t iIndex) { return iIndex < kept.size() ? std::dynamic_pointer_cast<TDBPermissions>(kept[iIndex]) : nullptr; };
  // Each call fetches the login data afresh, so the value is the one after the script. The field
  // is captured by value because the inner function outlives the call that made it.
  auto stored = [&](auto iField) { return [&, iField] { return std::string(iField(fDatabase->GetDefaultAuthData())); }; };
  // The list is chosen by a pointer to a member function, and the entry for storage 1 is read from
  // the result. If the script's change was not stored, the entry comes back as an empty text.
  auto location = [&](auto iList) { return [&, iList] { return ((*fDatabase).*iList)()["1"]; }; };
  // The permissions are those the script obtained and passed to Keep as its first object. If that
  // never happened, the fixed text makes the case fail without a null access.
  auto permissions = [&](auto iRead) { return [&, iRead] { return held(0) ? iRead(*held(0)) : std::string("none kept"); }; };
  // Setting the token prints t11, the token t1 followed by method 1. For the lists the script
  // takes the list from the getter, adds a line and hands it back through the setter; the C++ side
  // then shows whether the setter stored it.
  const std::vector<DBScriptPropertyCase> cases = {
      {"C.SetInboxFolder('in')", "C.GetInboxFolder", "in", [&] { return fDatabase->GetField("InboxFolder").AsString(); }},
      {"C.SetAuthMethod(amToken)", "IntToStr(Ord(C.GetAuthMethod))", "1",
       [&] { return DBScriptText(fDatabase->GetDefaultAuthData().Method); }},
      {"C.SetAuthUser('u1')", "C.GetAuthUser", "u1", stored([](const TDBAuthData& d) { return d.User; })},
      {"C.SetAuthPassword('p1')", "C.GetAuthPassword", "p1", stored([](const TDBAuthData& d) { return d.Password; })},
      {"C.SetAuthToken('t1')", "C.GetAuthToken + IntToStr(Ord(C.GetAuthMethod))", "t11",
       stored([](const TDBAuthData& d) { return d.Token + DBScriptText(d.Method); })},
      {"L := C.GetOverrideLocations; L.Add('1=/mnt/music/'); C.SetOverrideLocations(L)", "C.GetOverrideLocations.GetValue('1')",
       "/mnt/music/", location(&TBaseDBConnection::GetOverrideLocations)},
      {"L := C.GetBackupLocations; L.Add('1=/mnt/backup/'); C.SetBackupLocations(L)", "C.GetBackupLocations.GetValue('1')",
       "/mnt/backup/", location(&TBaseDBConnection::GetBackupLocations)},
      {"L := C.GetCacheLocations; L.Add('1=/mnt/cache/'); C.SetCacheLocations(L)", "C.GetCacheLocations.GetValue('1')", "/mnt/cache/",
       location(&TBaseDBConnection::GetCacheLocations)},
      {"P.SetUserLevel(dbulVTDJ)", "IntToStr(Ord(P.GetUserLevel))", DBScriptText(dbulVTDJ),
       permissions([](TDBPermissions& p) { return DBScriptText(p.UserLevel); })},
      {"P.SetGeneralPermissions([gpDeleteFiles])",
       "IntToStr(Ord(gpDeleteFiles in P.GetGeneralPermissions)) + IntToStr(Ord(gpDownloadFiles in P.GetGeneralPermissions))", "10",
       permissions([](TDBPermissions& p) {
         return DBScriptText(p.GeneralPermissions.Contains(gpDeleteFiles)) + DBScriptText(p.GeneralPermissions.Contains(gpDownloadFiles));
       })},
      {"P.SetLibraryPermissions([lpAddItems, lpMoveFolders])",
       "IntToStr(Ord(lpMoveFolders in P.GetLibraryPermissions)) + IntToStr(Ord(lpEditItems in P.GetLibraryPermissions))", "10",
       permissions([](TDBPermissions& p) {
         return DBScriptText(p.LibraryPermissions.Contains(lpMoveFolders)) + DBScriptText(p.LibraryPermissions.Contains(lpEditItems));
       })},
      {"L := P.GetStations; L.Add('2'); L.Add('5'); P.SetStations(L)", "P.GetStations.GetCommaText", "2,5",
       permissions([](TDBPermissions& p) { return p.Stations.size() == 2 ? p.Stations[0] + "," + p.Stations[1] : std::string("wrong count"); })},
      {"L := P.GetSubPlaylists; L.Add('3'); P.SetSubPlaylists(L)", "P.GetSubPlaylists.GetCommaText", "3",
       permissions([](TDBPermissions& p) { return p.SubPlaylists.size() == 1 ? p.SubPlaylists[0] : std::string("wrong count"); })},
  };
  std::string token;
  // The prologue prints three lines of its own before the cases begin. TokenOf is called between
  // the two requests, so it receives dj's token and the refused administrator request cannot
  // replace it. That refusal has to come as EAccessDenied although name and password are the
  // built-in ones.
  ExpectDBScriptProperties(
      cases,
      "var C: IDBConnection; P: IDBPermissions; L: IStrings; Client: IDBAuthClient; Token, Refresh: string;\n"
      "begin\n"
      "  C := DB(0); P := DBAccess(0).GetPermissions; Keep(P);\n"
      // the credentials given are not used: the stored ones log in, and DB(0) serves on
      "  C.ConnectSync(amToken, 'nobody', 'wrong'); Print(DBAccess(0).GetDatabaseID);\n"
      "  Client := C.CreateAuthClient;\n"
      "  Client.RequestToken('dj', 'pw1', Token, Refresh); Print(IntToStr(Ord((Token <> '') and (Refresh <> '') and (Token <> Refresh))));\n"
      "  TokenOf(Token);\n"
      "  try Client.RequestToken(DB_ADMIN_USER, DB_ADMIN_PASSWORD, Token, Refresh); Print('token'); except on E: EAccessDenied do\n"
      "    Print('refused'); end;\n",
      [&](const std::string& iSource) {
        const std::string printed = Run(iSource, [&](TSkarvelScript& host) {
          host.AddFunction("procedure Keep(iObject: IUnknown);", [&](script::TNativeCall& c) { kept.push_back(ScriptObjectOf(c[0])); });
          host.AddFunction("procedure TokenOf(iToken: string);", [&](script::TNativeCall& c) { token = c.Text(0); });
        });
        // The prologue's lines are compared here and cut off, because ExpectDBScriptProperties
        // expects the output of the cases alone.
        const std::string head = "{LIB}\n1\nrefused\n";
        EXPECT_EQ(printed.substr(0, head.size()), head);
        // substr throws when its start lies behind the end. The smaller of the two lengths keeps a
        // script that printed too little from ending the test with an exception, and the
        // comparison above reports it.
        return printed.substr(std::min(head.size(), printed.size()));
      });
  // the token logs its user in
  auto access = fDatabase->CreateAccessWithAuthentication(TDBAuthData::NewToken(token), false);
  // The level comes from the stored user and not from the permissions the script changed, which
  // shows that the token stands for dj.
  EXPECT_EQ(access->GetPermissions()->GetUserLevel(), dbulDJ);
}

// What a C++ call of the database core answers, or the message it raises.
template <class F>
std::string DBScriptOutcome(F iCall) {
  try {
    return iCall();
  } catch (const std::exception& e) {
    return e.what();
  }
}

// Adds a C++ access, import settings and a set of script helpers to the database fixture. The
// central helper is Check: the script passes a name and its own answer, and the C++ call stored
// under that name is made at once.
class LocalDBScriptAccessTest : public LocalDBScriptTest {
protected:
  void SetUp() override {
    LocalDBScriptTest::SetUp();
    // This access is a different object from the one a script gets from DBAccess(0). Both work on
    // the same database, so agreement between them comes from stored data and not from a shared
    // object.
    fAccess = std::dynamic_pointer_cast<TDBAccess>(fDatabase->CreateAccess(false));
    ASSERT_TRUE(fAccess);
    fSettings = CreateInstanceObject<TDBImportSettings>(Instance());
  }
  // the instance's objects go before the instance
  void TearDown() override {
    fKept.clear();
    fSettings.reset();
    fAccess.reset();
    LocalDBScriptTest::TearDown();
  }
  // Runs the script with the test's helpers: Song, NewStrings, First, Keep and Note.
  std::string RunWithHelpers(const std::string& iSource, const std::function<void(TSkarvelScript&)>& iMore = {}) {
    // iMore registers a test's own functions next to the common ones. The helpers write to the
    // fixture's members, so their contents remain for the checks after the script has ended.
    return Run(iSource, [&](TSkarvelScript& host) {
      if (iMore) iMore(host);
      OfferSong(host);
      host.AddFunction("function NewStrings: IStrings;",
                       [](script::TNativeCall& c) { c.Result = ScriptObjectValue(TStringsAdapter::Create(), "IStrings"); });
      host.AddFunction("function First(iArray: IPersistentArray): IPersistentObject;", [](script::TNativeCall& c) {
        auto array = std::dynamic_pointer_cast<IPersistentArray>(ScriptObjectOf(c[0]));
        // The result is null for an argument that is no array and for an empty one, since the
        // conditions are tested before the element is read.
        c.Result = ScriptObjectValue(array && array->GetCount() ? array->GetItem(0)->AsObject() : nullptr, "IPersistentObject");
      });
      host.AddFunction("procedure Keep(iObject: IUnknown);", [&](script::TNativeCall& c) { fKept.push_back(ScriptObjectOf(c[0])); });
      host.AddFunction("procedure Note(iText: string);", [&](script::TNativeCall& c) { fNoted.push_back(c.Text(0)); });
      Offer(host, "Settings", "IDBImportSettings", fSettings);
      // the script's answer next to the C++ call's at the same moment
      host.AddFunction("procedure Check(iName: string; iAnswer: string);", [&](script::TNativeCall& c) {
        // A name without a stored call is recorded as "no C++ call" and then fails in
        // ExpectChecks, so a misspelled name cannot pass unnoticed. Nothing is compared here; the
        // pairs are collected and the script goes on.
        auto answer = fAnswers.find(c.Text(0));
        fChecks.push_back({c.Text(0), c.Text(1), answer == fAnswers.end() ? "no C++ call" : DBScriptOutcome(answer->second)});
      });
    });
  }
  // The count matters because a script that stops early would leave fewer pairs, and those could
  // all agree. It has to be adapted when a Check is added to a script.
  void ExpectChecks(size_t iCount) {
    EXPECT_EQ(fChecks.size(), iCount);
    for (const auto& [name, script, cpp] : fChecks) EXPECT_EQ(script, cpp) << name;
  }
  // The functions are filled in before the script runs and called during it, so they may use
  // values the script has noted by then. One name can be checked several times, with a fresh C++
  // call for each.
  std::map<std::string, std::function<std::string()>> fAnswers;
  // An entry holds the name, the script's answer and the C++ answer, in this order.
  std::vector<std::tuple<std::string, std::string, std::string>> fChecks;
  std::shared_ptr<TDBAccess> fAccess;
  std::shared_ptr<TDBImportSettings> fSettings;
  // Objects passed to Keep stay alive after the script, in the order of the calls. The tests
  // address them by position.
  std::vector<IInterfacePtr> fKept;
  // Texts passed to Note, mostly identifiers made by the database, also addressed by position.
  // Answers read them with at, whose exception for a missing entry becomes a text in
  // DBScriptOutcome.
  std::vector<std::string> fNoted;
};

// Requests go through the access, its backend and a backend made by the script, and the JSON
// answers must be the same as in C++.
TEST_F(LocalDBScriptAccessTest, RequestsBackendsAndConfigurationAnswerAsTheirCppCalls) {
  // The request record is reused: it first reads /storages, then its document is changed to
  // /nowhere, where the error's message is printed. The configuration values are written before
  // the full lists are read, so that the lists have a known entry.
  const std::string printed = RunWithHelpers(
      "var A: IDBAccess; B: IDBBackend; R: TDBRequest;\n"
      "begin\n"
      "  A := DBAccess(0); B := A.CreateBackend;\n"
      "  Print(IntToStr(Ord(B.IsConnectionAlive)) + ' ' + IntToStr(Ord(B.GetPermissions.GetUserLevel)));\n"
      "  Print(A.GetBackend.ProcessRequest2('GET', '/stations', '').AsJSon(False, False));\n"
      "  R.APIVersion := 1; R.Method := 'GET'; R.Document := '/storages'; R.Station := '';\n"
      "  Print(B.ProcessRequest(R, nil).AsJSon(False, False));\n"
      "  Print(A.ProcessRequest('GET', '/stations', nil, nil, nil).AsJSon(False, False));\n"
      "  Print(A.ProcessRequestForStation('GET', '/subplaylists', '1', nil, nil, nil).AsJSon(False, False));\n"
      "  R.Document := '/nowhere'; try B.ProcessRequest(R, nil); Print('answered'); except Print(GetExceptionMessage); end;\n"
      "  Keep((B as ISQLDBBackend).GetConnection); Keep((A as ISQLDBAccess).CreateSQLConnection);\n"
      "  Keep(A.GetStandardAttributes); Keep(A.GetPlaylistStandardAttributes); Keep(A.GetAutoMixRules('1'));\n"
      "  A.SetConfigValue('Greeting', 'hi'); Print(A.GetAllConfigValues.ReadString('Greeting', ''));\n"
      "  A.SetStationConfigValue('1', 'Jingle', 'on'); Print(A.GetAllStationConfigValues('1').ReadString('Jingle', ''));\n"
      "end.");
  auto backend = fAccess->CreateBackend();
  // The record repeats the script's failing request. Its other fields keep their defaults.
  TDBRequest request;
  request.Method = "GET";
  request.Document = "/nowhere";
  // The parts follow the script's Print calls line by line. These C++ calls come after the script,
  // which is possible because its later steps change configuration values and not the stations,
  // storages or subplaylists listed here.
  const std::string expected =
      DBScriptText(backend->IsConnectionAlive()) + " " + DBScriptText(backend->GetPermissions()->GetUserLevel()) + "\n" +
      fAccess->GetBackend()->ProcessRequest2("GET", "/stations", "")->AsJSon(false, false) + "\n" +
      backend->ProcessRequest2("GET", "/storages", "")->AsJSon(false, false) + "\n" +
      fAccess->ProcessRequest("GET", "/stations")->AsJSon(false, false) + "\n" +
      fAccess->ProcessRequestForStation("GET", "/subplaylists", "1")->AsJSon(false, false) + "\n" +
      DBScriptOutcome([&] { return backend->ProcessRequest(request, nullptr)->AsJSon(false, false); }) + "\n" +
      fAccess->GetAllConfigValues()["Greeting"] + "\n" + fAccess->GetAllStationConfigValues("1")["Jingle"] + "\n";
  EXPECT_EQ(printed, expected);
  EXPECT_EQ(fAccess->GetConfigValue("Greeting", ""), "hi");
  // The positions are fixed by the script: the backend's connection, a newly created connection,
  // the two attribute lists and the rules.
  ASSERT_EQ(fKept.size(), 5u);
  EXPECT_TRUE(std::dynamic_pointer_cast<ISQLConnection>(fKept[0]));
  EXPECT_TRUE(std::dynamic_pointer_cast<ISQLConnection>(fKept[1]));
  // CreateSQLConnection has to give a connection of its own and not the one the backend already
  // uses.
  EXPECT_NE(fKept[0], fKept[1]);
  auto standard = std::dynamic_pointer_cast<IStandardAttributeList>(fKept[2]);
  auto playlistStandard = std::dynamic_pointer_cast<IStandardAttributeList>(fKept[3]);
  auto rules = std::dynamic_pointer_cast<IAutoMixRuleList>(fKept[4]);
  ASSERT_TRUE(standard && playlistStandard && rules);
  // The lists are compared by their number of entries, since the script's access and fAccess may
  // each hold a list of their own.
  EXPECT_EQ(standard->GetCount(), fAccess->GetStandardAttributes()->GetCount());
  EXPECT_EQ(playlistStandard->GetCount(), fAccess->GetPlaylistStandardAttributes()->GetCount());
  EXPECT_EQ(rules->GetCount(), fAccess->GetAutoMixRules("1")->GetCount());
}

// Items are created, renamed, filed and moved by the script. Answers that later steps would change
// are compared through Check, the lasting ones after the script.
TEST_F(LocalDBScriptAccessTest, ItemListsFoldersAndFileNamesAnswerAsTheirCppCalls) {
  // The first two notes are folders, the next two the items One and Two. The script notes them
  // before its first Check, so the entries exist when this runs.
  fAnswers["multi"] = [&] { return fAccess->GetPlaylistItemDataMulti({fNoted.at(2), fNoted.at(3)}, false)->AsJSon(false, false); };
  fAnswers["all"] = [&] { return fAccess->GetPlaylistItemDataAll(false)->AsJSon(false, false); };
  // One is added to the second folder and stays in the first, while Two is moved. The second
  // folder thus holds 2 items and the first 1, printed as 21. The title is changed on the
  // playlist's item and reaches the database through UpdatePlaylistItems, which the deserialised
  // item then shows. Two is translated once backwards and once there and back, for the comparison
  // of file names at the end.
  const std::string printed = RunWithHelpers(
      "var A: IDBAccess; Folder, Other, One, Two: string; IDs: IStrings; PL: IPlaylist; Item: IPlaylistItem;\n"
      "begin\n"
      "  A := DBAccess(0);\n"
      "  Folder := A.CreateFolder('Spots', ''); Other := A.CreateFolder('Other', ''); Note(Folder); Note(Other);\n"
      "  One := A.AddPlaylistItem(Song('One'), Folder); Two := A.AddPlaylistItem(Song('Two'), Folder); Note(One); Note(Two);\n"
      "  IDs := NewStrings; IDs.Add(One); IDs.Add(Two);\n"
      "  Check('multi', A.GetPlaylistItemDataMulti(IDs, False, nil).AsJSon(False, False));\n"
      "  Check('all', A.GetPlaylistItemDataAll(False, nil).AsJSon(False, False));\n"
      "  PL := A.CreatePlaylistItemMulti(IDs, False, nil); Print(IntToStr(PL.GetCount) + ' ' + PL.GetItem(1).GetTitle);\n"
      "  Print(IntToStr(A.CreatePlaylistItemAll(False, nil).GetCount));\n"
      "  PL.GetItem(0).SetTitle('One again'); A.UpdatePlaylistItems(PL, nil);\n"
      "  Print(A.DeserializePlaylistItem(First(A.GetPlaylistItemDataMulti(IDs, False, nil))).GetTitle);\n"
      "  Item := A.CreatePlaylistItem(Two, False); A.TranslateFilenamesBackwards(Item); Keep(Item);\n"
      "  Item := A.CreatePlaylistItem(Two, False); A.TranslateFilenamesBackwards(Item); A.TranslateFilenamesForward(Item); Keep(Item);\n"
      "  A.AddItemToFolder(One, Other); Print(IntToStr(A.GetFolderContent(Other).GetCount));\n"
      "  A.MoveItemToFolder(Two, Other);\n"
      "  Print(IntToStr(A.GetFolderContent(Other).GetCount) + IntToStr(A.GetFolderContent(Folder).GetCount));\n"
      "  try A.AddItemToFolder('999999', Other); Print('filed'); except Print(GetExceptionMessage); end;\n"
      "  Print(A.GetFolders('').AsJSon(False, False));\n"
      "end.");
  ASSERT_EQ(fNoted.size(), 4u);
  const std::string folder = fNoted[0], other = fNoted[1], one = fNoted[2], two = fNoted[3];
  auto all = fAccess->CreatePlaylistItemAll(false);
  auto multi = fAccess->CreatePlaylistItemMulti({one, two}, false);
  // The item is created anew from the database, so the title shows that the script's update was
  // stored.
  const std::string stored = fAccess->CreatePlaylistItem(one, false)->GetTitle();
  EXPECT_EQ(stored, "One again");
  auto lines = [](const std::string& iText) {
    std::vector<std::string> result;
    size_t start = 0;
    // A line is taken when its line break is found, so the empty rest after the last break does
    // not count as a line. The position after the break is the start of the next one.
    for (size_t end; (end = iText.find('\n', start)) != std::string::npos; start = end + 1) result.push_back(iText.substr(start, end - start));
    return result;
  };
  const auto got = lines(printed);
  // The script prints seven lines, and the checks below index them.
  ASSERT_EQ(got.size(), 7u) << printed;
  ExpectChecks(2);
  EXPECT_EQ(got[0], DBScriptText(multi->GetCount()) + " " + multi->GetItem(1)->GetTitle());
  EXPECT_EQ(got[1], DBScriptText(all->GetCount()));
  EXPECT_EQ(got[2], fAccess->DeserializePlaylistItem(fAccess->GetPlaylistItemDataMulti({one, two}, false)->GetItem(0)->AsObject())->GetTitle());
  EXPECT_EQ(got[2], "One again");
  EXPECT_EQ(got[3], "1");
  EXPECT_EQ(got[4], DBScriptText(fAccess->GetFolderContent(other)->GetCount()) + DBScriptText(fAccess->GetFolderContent(folder)->GetCount()));
  EXPECT_EQ(got[4], "21");
  // an unknown item is refused as the lookup refuses it
  EXPECT_EQ(got[5], DBScriptOutcome([&] { return fAccess->LookupByID("999999") ? std::string("found") : std::string("none"); }));
  EXPECT_EQ(got[6], fAccess->GetFolders("")->AsJSon(false, false));
  // the file names went back to the stored reference and forward to this computer's path
  ASSERT_EQ(fKept.size(), 2u);
  auto backward = std::dynamic_pointer_cast<IFilePlaylistItem>(fKept[0]);
  auto forward = std::dynamic_pointer_cast<IFilePlaylistItem>(fKept[1]);
  ASSERT_TRUE(backward && forward);
  const std::string local = std::dynamic_pointer_cast<IFilePlaylistItem>(fAccess->CreatePlaylistItem(two, false))->GetFilename();
  // The expected reference is computed from the local path by the access. The inequality is needed
  // as well, because a translation that changes nothing would satisfy the first check alone.
  EXPECT_EQ(backward->GetFilename(), fAccess->AdjustSingleFilenameBackward(local));
  EXPECT_NE(backward->GetFilename(), local);
  EXPECT_EQ(forward->GetFilename(), local);
}

// A script exports the library to a CSV file, imports it unchanged and imports it again after one
// title was edited.
TEST_F(LocalDBScriptAccessTest, LibraryExportersAndImportersRunFromScripts) {
  const std::string target = (fRoot / "library.csv").string();
  auto exporter = CreateInstanceObject<TCSVDBExporter>(Instance());
  auto importer = CreateInstanceObject<TCSVDBImporter>(Instance());
  // The playlists made for the script are also held here, so they outlive the script's variables.
  std::vector<IPlaylistPtr> lists;
  // Without a file name SetupInteractive answers False, and after the Filename entry was added it
  // answers True. The first import finds nothing to change and prints 0 0. After Retitle the same
  // two lists are used again, and the item formerly called Two is reported as changed with its new
  // title. An import without an access must fail with its own message.
  const std::string printed = RunWithHelpers(
      "var A: IDBAccess; S: IStrings; Changed, Added: IPlaylist; Folder: string;\n"
      "begin\n"
      "  A := DBAccess(0); Folder := A.CreateFolder('Songs', '');\n"
      "  A.AddPlaylistItem(Song('One'), Folder); A.AddPlaylistItem(Song('Two'), Folder);\n"
      "  S := NewStrings;\n"
      "  if Exporter.SetupInteractive(S) then Print('set up') else Print('no file');\n"
      "  S.Add('Filename=' + Target);\n"
      "  if Exporter.SetupInteractive(S) then Print('set up') else Print('no file');\n"
      "  Exporter.ExportItems(A, A.GetPlaylistItemDataAll(False, nil), S, nil);\n"
      "  Changed := NewPlaylist; Added := NewPlaylist;\n"
      "  Importer.ImportFile(A, Target, Changed, Added, nil); Print(IntToStr(Changed.GetCount) + ' ' + IntToStr(Added.GetCount));\n"
      "  Retitle;\n"
      "  Importer.ImportFile(A, Target, Changed, Added, nil);\n"
      "  Print(IntToStr(Changed.GetCount) + ' ' + IntToStr(Added.GetCount) + ' ' + Changed.GetItem(0).GetTitle);\n"
      "  try Importer.ImportFile(nil, Target, Changed, Added, nil); Print('imported'); except Print(GetExceptionMessage); end;\n"
      "end.",
      [&](TSkarvelScript& host) {
        Offer(host, "Exporter", "IDBLibraryExporter", exporter);
        Offer(host, "Importer", "IDBLibraryImporter", importer);
        host.AddFunction("function Target: string;", [&](script::TNativeCall& c) { c.Result = script::Value::Str8(target); });
        // a title changed in the file by hand, as another system would
        host.AddFunction("procedure Retitle;", [&](script::TNativeCall&) {
          std::ifstream in(target, std::ios::binary);
          std::string text(std::istreambuf_iterator<char>(in), {});
          in.close();
          const size_t at = text.find("\"Two\",");
          // A failed assertion leaves just this native function, not the test. The file then stays
          // as it was, and the comparisons after the script fail too.
          ASSERT_NE(at, std::string::npos) << text;
          // Five characters are replaced, the word with its quotes, so the comma that was part of
          // the search text stays. The stream is a temporary object and is closed at the end of
          // the statement, before the importer reads the file.
          std::ofstream(target, std::ios::binary) << text.replace(at, 5, "\"Second\"");
        });
        host.AddFunction("function NewPlaylist: IPlaylist;", [&](script::TNativeCall& c) {
          lists.push_back(Instance().GetFactory().CreatePlaylist());
          c.Result = ScriptObjectValue(lists.back(), "IPlaylist");
        });
      });
  // the same file read by the C++ call: the script's import found what it finds
  IPlaylistPtr changed = Instance().GetFactory().CreatePlaylist(), added = Instance().GetFactory().CreatePlaylist();
  // The script has already imported the same edited file, yet the item is found as changed again.
  // ImportFile thus reports differences in the lists and leaves storing them to its caller.
  importer->ImportFile(fAccess, target, changed, added, nullptr);
  ASSERT_EQ(changed->GetCount(), 1);
  EXPECT_EQ(changed->GetItem(0)->GetTitle(), "Second");
  EXPECT_EQ(added->GetCount(), 0) << "an export's items are the database's own";
  EXPECT_EQ(printed, "no file\nset up\n0 0\n1 0 Second\nNo database access given\n");
  // The playlists are released while the instance still exists.
  lists.clear();
}

// A playlist is saved for one hour and then overwritten with current and with outdated version
// records. The script also generates a playlist and updates the advertising.
TEST_F(LocalDBScriptAccessTest, HourPlaylistsKeepTheirVersionAndGenerationReachesTheGenerator) {
  // The value counts days, and its fraction is the time of day, so .5 is noon. The script repeats
  // the number as a literal, and both have to stay equal.
  const TDateTime slot = 46000.5;
  // This answer is asked three times and reads the stored playlist each time: 2 items after the
  // first save, 1 after an item was deleted and 2 after the full folder was saved again.
  fAnswers["count"] = [&] {
    TDBPlaylistVersionInfo version;
    return DBScriptText(fAccess->GetPlaylist(slot, "1", 0, version)->GetCount());
  };
  fAnswers["attribute"] = [&] { return fAccess->GetPlaylistAttributes("1", slot)["Show"]; };
  // The generator is called directly with the values the script passes to GeneratePlaylist. If
  // generation raises an error, the script's handler reports its message, and the C++ side gives
  // its message too, so either outcome can be compared.
  fAnswers["generate"] = [&] {
    TDBPlaylistGenerator generator(Instance(), fAccess, "1", 0, "");
    return DBScriptText(generator.GenerateSinglePlaylist("", "", "", 0, 3600)->GetCount());
  };
  // The call has no result, so a fixed word stands for success. The script passes the same word
  // when its own call returns.
  fAnswers["advertising"] = [&] {
    fAccess->AutoUpdateAdvertising("1", 0, slot, 1);
    return std::string("updated");
  };
  // V is filled by GetPlaylist and Old by GetPlaylistVersionInfo, both for the same stored
  // version. The save with V makes a new version and brings V up to date, which leaves Old behind.
  // A save with Old is then refused, a second one with V succeeds, and Old is accepted again once
  // the last argument, True, sets the version check aside.
  RunWithHelpers(
      "var A: IDBAccess; Folder: string; PL, Got: IPlaylist; V, Old: IPlaylistVersionInfo; L: IStrings;\n"
      "begin\n"
      "  A := DBAccess(0); Folder := A.CreateFolder('Hour', '');\n"
      "  A.AddPlaylistItem(Song('First'), Folder); A.AddPlaylistItem(Song('Second'), Folder);\n"
      "  A.SavePlaylist('1', 46000.5, 0, A.GetFolderContent(Folder));\n"
      "  Got := A.GetPlaylist(46000.5, '1', 0, V); Check('count', IntToStr(Got.GetCount));\n"
      "  Old := A.GetPlaylistVersionInfo('1', 46000.5, 0);\n"
      "  Got.Delete(0); A.SavePlaylistEx('1', 46000.5, 0, Got, V, False); Check('count', '1');\n"
      // the record the script holds names the version it saved; the one read before is stale now
      "  try A.SavePlaylistEx('1', 46000.5, 0, Got, Old, False); Note('saved over'); except Note('refused'); end;\n"
      "  A.SavePlaylistEx('1', 46000.5, 0, Got, V, False); Note('saved again');\n"
      "  A.SavePlaylistEx('1', 46000.5, 0, A.GetFolderContent(Folder), Old, True); Check('count', '2');\n"
      "  L := NewStrings; L.Add('Show=Morning'); A.SavePlaylistAttributes('1', 46000.5, L); Check('attribute', 'Morning');\n"
      "  try Check('generate', IntToStr(A.GeneratePlaylist('1', '', '', '', 3600).GetCount)); except Check('generate', GetExceptionMessage); end;\n"
      "  try A.AutoUpdateAdvertising('1', 0, 46000.5, 1); Check('advertising', 'updated'); except Check('advertising', GetExceptionMessage); end;\n"
      "end.");
  // Three counts, the attribute, the generation and the advertising make six.
  ExpectChecks(6);
  EXPECT_EQ(fNoted, (std::vector<std::string>{"refused", "saved again"}));
}

// Real audio files go through the storage scan, the upload, the import and the synchronisation.
// The checks look at the database and at the folder.
TEST_F(LocalDBScriptAccessTest, FilesUploadImportAndSynchroniseWithTheStorage) {
  const std::string local = (fRoot / "in.wav").string();
  // The sox program has to be installed. It writes half a second of silence in mono at 44100 Hz,
  // and its exit code must be 0 before the test continues.
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 1 '" + local + "' trim 0 0.5 2>/dev/null").c_str()), 0);
  // This file lies in the storage without an item in the database, which is what the scan is meant
  // to find. The imports folder is created beforehand as the target of the later import.
  std::filesystem::copy_file(local, fStorage + "extra.wav");
  std::filesystem::create_directories(fStorage + "imports");
  // The text has the number of added files, the number of missing ones and then the names of the
  // added ones. The first scan gives "1 0 extra.wav", a scan without differences just "0 0".
  fAnswers["scan"] = [&] {
    TDBSyncItemArray added, missing;
    fAccess->ScanStorage("1", added, missing);
    std::string text = DBScriptText(static_cast<int64_t>(added.size())) + " " + DBScriptText(static_cast<int64_t>(missing.size()));
    for (const auto& item : added) text += " " + item.Filename;
    return text;
  };
  // The title is read from the database by the ID of the kept item, so it shows what was stored
  // and not what the script's object says. The first kept item is the upload, the second the
  // import.
  auto titleOf = [&](size_t iKept) {
    auto item = iKept < fKept.size() ? std::dynamic_pointer_cast<IPlaylistItem>(fKept[iKept]) : nullptr;
    return item ? fAccess->LookupByID(item->GetDatabaseID())->GetTitle() : std::string("none kept");
  };
  fAnswers["uploaded"] = [&] { return titleOf(0); };
  fAnswers["imported"] = [&] { return titleOf(1); };
  fAnswers["added"] = [&] { return fAccess->LookupByID(fNoted.at(0))->GetTitle(); };
  // the synchronisation deleted the item whose file went
  fAnswers["gone"] = [&] { return DBScriptOutcome([&] { return fAccess->LookupByID(fNoted.at(0)) ? std::string("kept") : std::string("gone"); }); };
  // A new settings object loads the configuration, because fSettings is the object the script
  // itself uses and changes.
  fAnswers["settings"] = [&] {
    auto settings = CreateInstanceObject<TDBImportSettings>(Instance());
    settings->LoadForFolder(*fAccess, "1", "");
    return settings->GetStorage() + " " + settings->GetStorageSubfolder();
  };
  // AddStorageItems fills in the ID of the new item, which the script notes for later. Once the
  // item exists, the scan finds no difference. The settings are first set by hand for the import
  // and then replaced by the values loaded from the configuration. After DropFile the item has
  // lost its file; the synchronisation removes the item, so the last scan is even again and the
  // lookup fails.
  RunWithHelpers(
      "var A: IDBAccess; S: IDBImportSettings; Added, Missing: TDBSyncItemArray; Sync: TDBSyncSettings; Item: IFilePlaylistItem;\n"
      "begin\n"
      "  A := DBAccess(0); S := Settings;\n"
      "  A.ScanStorage('1', Added, Missing, nil); Check('scan', IntToStr(Length(Added)) + ' ' + IntToStr(Length(Missing)) + ' ' +\n"
      "    Added[0].Filename);\n"
      "  Sync.Folder := 'unsorted'; Sync.ItemType := pitJingle;\n"
      "  A.AddStorageItems('1', Added, Sync, nil); Note(Added[0].ID); Check('added', 'extra');\n"
      "  Check('scan', '0 0');\n"
      "  Item := A.UploadFile(Local, Song('Uploaded') as IFilePlaylistItem, '1', 'up.wav', '', '', opRename, nil); Keep(Item);\n"
      "  Check('uploaded', (Item as IPlaylistItem).GetTitle);\n"
      "  S.SetStorage('1'); S.SetStorageSubfolder('imports'); S.SetItemType(pitJingle);\n"
      "  Item := A.ImportFile(Local, nil, '1', '', '', S, nil); Keep(Item);\n"
      "  Check('imported', (Item as IPlaylistItem).GetTitle); Note(IntToStr(Ord((Item as IPlaylistItem).GetItemType = pitJingle)));\n"
      "  A.SetConfigValue('ImportStorage', '1'); A.SetConfigValue('ImportStorageSubfolder', 'later');\n"
      "  S.LoadForFolder(A, '1', ''); Check('settings', S.GetStorage + ' ' + S.GetStorageSubfolder);\n"
      "  DropFile;\n"
      "  Sync.Folder := 'unsorted'; A.AutoSyncStorage('1', Sync, False, True); Check('scan', '0 0');\n"
      "  try A.LookupByID(Added[0].ID); Check('gone', 'kept'); except Check('gone', GetExceptionMessage); end;\n"
      "end.",
      [&](TSkarvelScript& host) {
        host.AddFunction("function Local: string;", [&](script::TNativeCall& c) { c.Result = script::Value::Str8(local); });
        // The file goes behind the database's back, so the item remains until the storage is
        // synchronised.
        host.AddFunction("procedure DropFile;", [&](script::TNativeCall&) { std::filesystem::remove(fStorage + "extra.wav"); });
      });
  // Three scans and one check each for added, uploaded, imported, settings and gone make eight.
  ExpectChecks(8);
  ASSERT_EQ(fNoted.size(), 2u);
  // the synchronisation deleted the item whose file went
  EXPECT_ANY_THROW(fAccess->LookupByID(fNoted[0]));
  // The second note is the imported item's type compared with pitJingle, the type given by the
  // settings.
  EXPECT_EQ(fNoted[1], "1");
  // the files went into the storage, the import into the settings' subfolder
  ASSERT_EQ(fKept.size(), 2u);
  for (const auto& kept : fKept) {
    // The item is created anew by its ID, so its file name comes from the database and is a path
    // that can be looked up on this computer.
    auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(fAccess->CreatePlaylistItem(std::dynamic_pointer_cast<IPlaylistItem>(kept)->GetDatabaseID(), false));
    ASSERT_TRUE(item);
    EXPECT_TRUE(std::filesystem::exists(item->GetFilename())) << item->GetFilename();
  }
  EXPECT_TRUE(std::filesystem::exists(fStorage + "up.wav"));
  // The name given to the imported file is left open, so the test asks merely whether the folder
  // received something.
  EXPECT_FALSE(std::filesystem::is_empty(fStorage + "imports"));
}

// The settings object is the one offered to the script as Settings, so the values can be read from
// fSettings directly.
TEST_F(LocalDBScriptAccessTest, ImportSettingsAnswerAsTheProgramsObjectHoldsThem) {
  auto& settings = *fSettings;
  auto number = [](auto iGet) { return [iGet] { return DBScriptText(static_cast<int64_t>(iGet())); }; };
  // The import tasks are checked with a member that was set and one that was not, which gives 10.
  // The enumerations are compared by their positions.
  const std::vector<DBScriptPropertyCase> cases = {
      {"S.SetStorage('2')", "S.GetStorage", "2", [&] { return settings.GetStorage(); }},
      {"S.SetStorageSubfolder('news')", "S.GetStorageSubfolder", "news", [&] { return settings.GetStorageSubfolder(); }},
      {"S.SetItemType(pitJingle)", "IntToStr(Ord(S.GetItemType))", DBScriptText(pitJingle), number([&] { return settings.GetItemType(); })},
      {"S.SetOverwritePolicy(opReplaceMetadata)", "IntToStr(Ord(S.GetOverwritePolicy))", DBScriptText(opReplaceMetadata),
       number([&] { return settings.GetOverwritePolicy(); })},
      {"S.SetTranscodeCondition(tcAlways)", "IntToStr(Ord(S.GetTranscodeCondition))", DBScriptText(tcAlways),
       number([&] { return settings.GetTranscodeCondition(); })},
      {"S.SetImportTasks([fitTags])", "IntToStr(Ord(fitTags in S.GetImportTasks)) + IntToStr(Ord(fitLoudness in S.GetImportTasks))", "10",
       [&] { return DBScriptText(settings.GetImportTasks().Contains(fitTags)) + DBScriptText(settings.GetImportTasks().Contains(fitLoudness)); }},
  };
  // The helpers are needed here for the Settings function. The prologue prints nothing, so the
  // output can be passed on as it is.
  ExpectDBScriptProperties(cases, "var S: IDBImportSettings;\nbegin\n  S := Settings;\n",
                           [&](const std::string& iSource) { return RunWithHelpers(iSource); });
}

// The version record a script reads is the program's record: what the script
// sets on it is what the version-checked save compares.
TEST_F(LocalDBScriptAccessTest, StoredPlaylistsVersionRecordsAnswerAndChangeAsTheProgramsRecords) {
  const TDateTime slot = 46000.5;
  // The edit time is a fraction of days. Multiplied by 86400 and rounded it becomes whole seconds,
  // so both sides compare as integers and not as differently formatted fractions.
  fAnswers["version"] = [&] {
    const TDBPlaylistVersionInfo version = fAccess->GetPlaylistVersionInfo("1", slot, 0);
    return version.Version + " " + version.EditUser + " " + version.EditComputer + " " + DBScriptText(std::llround(version.EditTime * 86400));
  };
  // The script spoils the record's version by appending a text, and the save is refused. It then
  // reads the stored version, puts it into the same record, and the save succeeds. That save
  // changes the record again, so the second Check compares the new version with the database.
  RunWithHelpers(
      "var A: IDBAccess; Folder: string; V: IPlaylistVersionInfo;\n"
      "begin\n"
      "  A := DBAccess(0); Folder := A.CreateFolder('Hour', '');\n"
      "  A.AddPlaylistItem(Song('First'), Folder);\n"
      "  A.SavePlaylist('1', 46000.5, 0, A.GetFolderContent(Folder));\n"
      "  V := A.GetPlaylistVersionInfo('1', 46000.5, 0);\n"
      "  Check('version', V.GetVersion + ' ' + V.GetEditUser + ' ' + V.GetEditComputer + ' ' + IntToStr(Round(V.GetEditTime * 86400)));\n"
      "  Note(V.GetVersion);\n"
      "  V.SetVersion(V.GetVersion + '-changed');\n"
      "  try A.SavePlaylistEx('1', 46000.5, 0, A.GetFolderContent(Folder), V, False); Note('saved over'); except Note('refused'); end;\n"
      "  V.SetVersion(A.GetPlaylistVersionInfo('1', 46000.5, 0).GetVersion);\n"
      "  A.SavePlaylistEx('1', 46000.5, 0, A.GetFolderContent(Folder), V, False); Note('saved');\n"
      "  Check('version', V.GetVersion + ' ' + V.GetEditUser + ' ' + V.GetEditComputer + ' ' + IntToStr(Round(V.GetEditTime * 86400)));\n"
      "  Note(V.GetVersion);\n"
      "end.");
  ExpectChecks(2);
  // The notes are the first version, refused, saved and the last version. The size is checked
  // because all four are read by position.
  ASSERT_EQ(fNoted.size(), 4u);
  EXPECT_FALSE(fNoted[0].empty());
  EXPECT_EQ(fNoted[1], "refused");
  EXPECT_EQ(fNoted[2], "saved");
  // the record names the version its save made
  EXPECT_NE(fNoted[3], fNoted[0]);
  // The record also has to agree with the database after the script, not just differ from its
  // first version.
  EXPECT_EQ(fNoted[3], fAccess->GetPlaylistVersionInfo("1", slot, 0).Version);
}

// A script's generation runs the hour template's post-processing script as
// the program's generator runs it, through the scripting module.
TEST_F(LocalDBScriptAccessTest, GenerationRunsTheHourTemplatesPostprocessingScript) {
  // The script adds a dummy item to the playlist it is given and titles the last entry, which is
  // the one just added.
  const std::string post = WriteScript("post.skp",
                                       "begin\n"
                                       "  CurrentPlaylist.Add(Factory.CreateDummyPlaylistItem);\n"
                                       "  CurrentPlaylist.GetItem(CurrentPlaylist.GetCount - 1).SetTitle('Added afterwards');\n"
                                       "end.");
  auto upload = CreatePersistentObject();
  // The array of items is left empty, so the template contributes nothing itself and an item in
  // the result can be traced to the script.
  upload->SetString("Name", "Post")->SetString("PostprocessingScript", post);
  upload->CreateArray("Items");
  // The template is stored by a request, as there has to be an ID that both generators can name.
  // The answer carries it, and an empty one stops the test before anything is generated.
  const std::string hour =
      fAccess->ProcessRequestForStation("POST", "/templates/hour/items", "1", nullptr, upload)->AsObject()->FindString("ID", "");
  ASSERT_FALSE(hour.empty());
  fAnswers["generate"] = [&] {
    TDBGeneratorOptions options;
    // The generator is given the way to run a script as an option. Here it finds the scripting
    // module among the instance's modules and passes it the generated playlist, which the script
    // sees as CurrentPlaylist.
    options.RunScript = [&](const std::string& iFile, const IPlaylistPtr& iPlaylist) {
      std::dynamic_pointer_cast<IScriptingModule>(Instance().GetModules()->Find(IScriptingModule::IID, true))->RunScript(iFile, "", iPlaylist);
    };
    TDBPlaylistGenerator generator(Instance(), fAccess, "1", 0, "", options);
    auto playlist = generator.GenerateSinglePlaylist(hour, "", "", 0, 3600);
    std::string titles;
    // A semicolon follows each title, so the number of items can be told from the text as well.
    // The script builds its text in the same way.
    for (int i = 0; i < playlist->GetCount(); ++i) titles += playlist->GetItem(i)->GetTitle() + ";";
    return titles;
  };
  RunWithHelpers(
      "var PL: IPlaylist; Titles: string; I: integer;\n"
      "begin\n"
      "  PL := DBAccess(0).GeneratePlaylist('1', HourID, '', '', 3600);\n"
      "  for I := 0 to PL.GetCount - 1 do Titles := Titles + PL.GetItem(I).GetTitle + ';';\n"
      "  Check('generate', Titles);\n"
      "end.",
      [&](TSkarvelScript& host) { host.AddFunction("function HourID: string;", [&](script::TNativeCall& c) { c.Result = script::Value::Str8(hour); }); });
  ExpectChecks(1);
  ASSERT_EQ(fChecks.size(), 1u);
  // The check compares both sides with each other, and two empty playlists would agree too. The
  // fixed text makes sure that the post-processing script did run.
  EXPECT_EQ(std::get<1>(fChecks[0]), "Added afterwards;");
}

// The database's item lookup, reached from its access by the lookup's own interface.
TEST_F(LocalDBScriptAccessTest, TheItemLookupFindsWhatTheAccessFinds) {
  // The three ways of finding an item must lead to the same one. The file name is taken from the
  // item found by ID, since the script notes just the ID.
  fAnswers["lookup"] = [&] {
    const std::string id = fNoted.at(0);
    auto byID = fAccess->LookupByID(id);
    auto byFile = fAccess->LookupByFilename(std::dynamic_pointer_cast<IFilePlaylistItem>(byID)->GetFilename());
    return byID->GetTitle() + " " + byFile->GetTitle() + " " + fAccess->LookupByInternalID(id)->GetTitle();
  };
  // The lookup interface is obtained by a cast from the access and then used without it. The item
  // found by ID has to be cast as well, because its file name belongs to the file item's
  // interface.
  RunWithHelpers(
      "var A: IDBAccess; L: IItemLookup; ID: string; Found: IPlaylistItem;\n"
      "begin\n"
      "  A := DBAccess(0); ID := A.AddPlaylistItem(Song('Looked up'), A.CreateFolder('Lookups', '')); Note(ID);\n"
      "  L := A as IItemLookup; Found := L.LookupByID(ID);\n"
      "  Check('lookup', Found.GetTitle + ' ' + L.LookupByFilename((Found as IFilePlaylistItem).GetFilename).GetTitle + ' ' +\n"
      "    L.LookupByInternalID(ID).GetTitle);\n"
      "end.");
  ExpectChecks(1);
  ASSERT_EQ(fChecks.size(), 1u);
  // The fixed titles rule out that both sides failed with the same message, which the comparison
  // alone would accept.
  EXPECT_EQ(std::get<1>(fChecks[0]), "Looked up Looked up Looked up");
}

}  // namespace
}  // namespace skarvel::test
