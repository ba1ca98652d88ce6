// The database module's script half: its constants, types and error classes;
// DB, DBAccess and CloneDatabase from the instance's database list; the
// connection and access interfaces called on a SQLite database in the test's
// folder; every other declaration listed as not callable with its reason.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "DB/DBAuthManager.h"
#include "DB/DBSchema.h"
#include "DB/DBTemplateItems.h"
#include "DB/SQLDBConnection.h"
#include "ScriptApiTestSupport.h"
#include "modules/LocalDB/LocalDBModule.h"
#include "modules/LocalDB/LocalDBScriptPlugin.h"
#include "modules/Scripting/ScriptDatabase.h"
#include "platform/script/Engine.h"

namespace skarvel::test {
namespace {

class LocalDBScriptTest : public ScriptApiFixture {
protected:
  TModuleClassListScope fDBModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                    MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                    MakeModuleClass<TScriptingModule>(), MakeModuleClass<TLocalDBModule>()}};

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
    Instance().GetDatabases()->Clear();
    fDatabase.reset();
    ScriptApiFixture::TearDown();
  }
  // A new SQLite database with the schema, connected and added to the instance's list.
  std::shared_ptr<TLocalSQLDBConnection> OpenSQLite(const std::string& iFile, const std::string& iID) {
    auto sql = TLocalSQLDBConnection::CreateConnection(iFile, "OFF", "");
    CreateDatabaseSchema(sql, stSQLite);
    sql->PrepareStatement("UPDATE config SET value='" + iID + "' WHERE name='dbid'")->ExecuteUpdatePrepared();
    // one storage, the folder the items' files are in
    fStorage = (fRoot / "storage").string() + "/";
    std::filesystem::create_directories(fStorage);
    auto storage = sql->PrepareStatement("INSERT INTO storages (name, defaultLocation) VALUES ('Music', :l)");
    storage->SetStringByName("l", fStorage);
    storage->ExecuteUpdatePrepared();
    auto database = CreateInstanceObject<TLocalSQLDBConnection>(Instance());
    database->SetDatabaseID(iID);
    database->SetFilename(iFile);
    database->SetActiveSync();
    Instance().GetDatabases()->Add(database);
    return database;
  }

  // A new item that the library can store.
  void OfferSong(TSkarvelScript& iHost) {
    iHost.AddFunction("function Song(iTitle: string): IPlaylistItem;", [this](script::TNativeCall& c) {
      auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(Instance().GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
      item->SetFilename(fStorage + c.Text(0) + ".mp3");
      item->SetTitle(c.Text(0));
      c.Result = ScriptObjectValue(item, "IPlaylistItem");
    });
  }

  std::string fFile, fStorage;
  std::shared_ptr<TLocalSQLDBConnection> fDatabase;
};

TEST_F(LocalDBScriptTest, TheTypesConstantsAndErrorClassesHaveTheirValues) {
  struct Case {
    std::string Expression;
    std::string Expected;
  };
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
  std::string body;
  for (const auto& c : cases) body += "  Print(" + c.Expression + ");\n";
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
  std::vector<IInterfacePtr> accesses;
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
  EXPECT_NE(accesses[0], accesses[1]);
}

TEST_F(LocalDBScriptTest, TheConnectionAndItsAccessAnswerScriptsAsTheDatabaseHoldsIt) {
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
  EXPECT_EQ(fDatabase->GetDefaultStation(), "2");
  EXPECT_TRUE(fDatabase->GetOptions().Contains(dboStationsAlphaSort));
  EXPECT_EQ(access->GetConfigValue("Greeting", ""), "hello");
}

TEST_F(LocalDBScriptTest, CloneDatabaseCopiesTheLibraryIntoANewFile) {
  const std::string target = (fRoot / "copy.skdb").string();
  Run("var A: IDBAccess; Item: IPlaylistItem;\n"
      "begin\n"
      "  A := DBAccess(0);\n"
      "  Item := Song('Cloned'); A.AddPlaylistItem(Item, '');\n"
      "  CloneDatabase(A, stSQLite, '', '', Target, '', '', '', True, True, 0, True, 0, '{COPY}', nil);\n"
      "end.",
      [&](TSkarvelScript& host) {
        host.AddFunction("function Target: string;", [&](script::TNativeCall& c) { c.Result = script::Value::Str8(target); });
        OfferSong(host);
      });
  auto copy = TLocalSQLDBConnection::CreateConnection(target, "OFF", "");
  auto titles = copy->PrepareStatement("SELECT title FROM items WHERE title='Cloned'")->ExecuteQueryPrepared();
  ASSERT_TRUE(titles->Next());
  auto id = copy->PrepareStatement("SELECT value FROM config WHERE name='dbid'")->ExecuteQueryPrepared();
  ASSERT_TRUE(id->Next());
  EXPECT_EQ(id->GetString(1), "{COPY}");
}

TEST_F(LocalDBScriptTest, EveryDeclarationIsBoundOrRefusedWithItsReasonAndTheInterfacesStandInOrder) {
  auto imports = ScriptApiImports();
  const auto& table = imports->Table();
  std::map<std::pair<std::string, std::string>, std::string> gaps;
  for (const auto& g : ScriptApiGaps()) gaps[{g.Interface, script::Lower(g.Method)}] = g.Reason;
  // the two declared ahead come first
  std::vector<std::string> order, expected = {"IDBPermissions", "IDBImportSettings"};
  for (const auto& decl : DBScriptInterfaceDecls())
    if (decl.Name != expected[0] && decl.Name != expected[1]) expected.push_back(decl.Name);
  for (const auto* type : table.interfaces)
    for (const auto& decl : DBScriptInterfaceDecls())
      if (type->name == decl.Name) order.push_back(decl.Name);
  EXPECT_EQ(order, expected);
  size_t bound = 0, refused = 0;
  std::set<std::string> unbound;
  for (const auto& decl : DBScriptInterfaceDecls()) {
    const auto* type = table.FindType(script::Lower(decl.Name));
    ASSERT_NE(type, nullptr) << decl.Name;
    ASSERT_EQ(type->methods.size(), decl.Methods.size()) << decl.Name;
    for (size_t i = 0; i < type->methods.size(); ++i) {
      const auto& m = type->methods[i];
      if (m.impl) {
        ++bound;
        continue;
      }
      ++refused;
      // every declaration parses: one naming a type no unit declares would keep its slot without a name
      ASSERT_FALSE(m.name.empty()) << decl.Name << " slot " << i;
      bool listed = false;
      for (const auto& [key, reason] : DBScriptUnboundReasons())
        if (script::Lower(key) == script::Lower(decl.Name) + "." + m.name) {
          listed = true;
          unbound.insert(key);
          EXPECT_EQ((gaps[{decl.Name, m.name}]), reason) << key;
        }
      EXPECT_TRUE(listed) << decl.Name << "." << m.name;
    }
  }
  EXPECT_EQ(bound + refused, 310u);
  // only what the program has no object for, or a placeholder slot, stays out of reach
  EXPECT_EQ(unbound.size(), DBScriptUnboundReasons().size());
  EXPECT_EQ(refused, 8u);
  const std::map<std::string, std::string> parents = {
      {"IDBConnection", "IDatabase"}, {"ILocalSQLDBConnection", "ISQLDBConnection"}, {"IDBAccess", "IUnknown"}};
  for (const auto& [name, parent] : parents) EXPECT_EQ(script::Lower(table.FindType(script::Lower(name))->parent->name), script::Lower(parent));
  EXPECT_EQ(table.FindType("idbconnection")->guid, IDBConnection::IID.ToString());
  EXPECT_EQ(table.FindType("idbtemplatelist")->guid, "{9B1272FD-1727-4507-873D-6BE8723454C0}");
}

TEST_F(LocalDBScriptTest, TemplateItemsAnswerThroughTheirKindsInterfaces) {
  auto make = [&](const std::string& iClass) {
    return std::dynamic_pointer_cast<IDBTemplateItem>(Instance().GetFactory().CreateObjectByClassID(IDBTemplateItem::IID, iClass));
  };
  auto random = std::dynamic_pointer_cast<IRandomDBTemplateItem>(make("Random"));
  auto specific = std::dynamic_pointer_cast<ISpecificDBTemplateItem>(make("Specific"));
  auto music = std::dynamic_pointer_cast<IMusicOneSongDBTemplateItem>(make("MusicOneSong"));
  ASSERT_TRUE(random && specific && music);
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

}  // namespace
}  // namespace skarvel::test
