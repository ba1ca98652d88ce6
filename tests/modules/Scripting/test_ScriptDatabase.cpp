// The script database: a user script answers the database's operations, is
// loaded at every connect, and a broken script is reported once and retried
// until it compiles, on the connect loop driven by the virtual clock.
#include <gtest/gtest.h>

#include "ScriptingTestSupport.h"
#include "modules/Scripting/ScriptDatabase.h"

namespace skarvel::test {
namespace {

// Every routine the database asks for, each leaving a trace in the log.
constexpr const char* kFullScript = R"(
var Alive: Boolean; Ticks: Integer;
procedure Connect; begin SystemLog('db connect'); Alive := True; end;
procedure Disconnect; begin SystemLog('db disconnect'); end;
procedure IsConnected; begin Ticks := Ticks + 1; if Ticks = 2 then Alive := False; end;
function ConnectionAlive: Boolean; begin Result := Alive; end;
function CreatePlaylistItem(ID: string): IPlaylistItem;
begin Result := Factory.CreateBreakPlaylistItem; Result.SetTitle(ID); end;
procedure SavePlaylistItem(Item: IPlaylistItem); begin SystemLog('db saved ' + Item.GetTitle); end;
function ReverseLookup(FileName: string): IPlaylistItem;
begin
  Result := nil;
  if FileName = 'known.wav' then begin Result := Factory.CreateBreakPlaylistItem; Result.SetTitle(FileName); end;
end;
procedure GetPlaylist(Playlist: IPlaylist; Slot: TDateTime);
var Item: IPlaylistItem;
begin Item := Factory.CreateBreakPlaylistItem; Item.SetTitle('hour ' + IntToStr(Trunc(Slot * 24))); Playlist.Add(Item); end;
procedure ExecuteSQL(SQL: string); begin SystemLog('db sql ' + SQL); end;
begin SystemLog('db main'); end.
)";

// Only the two routines a script database must have.
constexpr const char* kMinimalScript = R"(
function CreatePlaylistItem(ID: string): IPlaylistItem;
begin Result := Factory.CreateBreakPlaylistItem; Result.SetTitle(ID); end;
procedure SavePlaylistItem(Item: IPlaylistItem); begin SystemLog('db saved ' + Item.GetTitle); end;
begin end.
)";

class ScriptDatabaseTest : public ScriptingFixture {
protected:
  void TearDown() override {
    if (fDatabase) fDatabase->SetActive(false);
    fDatabase.reset();
    ScriptingFixture::TearDown();
  }
  std::shared_ptr<TScriptDatabase> Open(const std::string& iName, const std::string& iText) {
    fFile = WriteScript(iName, iText);
    auto object = Instance().GetFactory().CreateObjectByClassID(IDatabase::IID, "Script");
    fDatabase = std::dynamic_pointer_cast<TScriptDatabase>(object);
    EXPECT_TRUE(fDatabase) << "the scripting module provides the database class \"Script\"";
    if (fDatabase) fDatabase->SetFilename(fFile);
    return fDatabase;
  }
  // What an operation raised, or "" when it did not.
  template <class F>
  static std::string ErrorOf(F&& iCall) {
    try {
      iCall();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  std::string fFile;
  std::shared_ptr<TScriptDatabase> fDatabase;
};

TEST_F(ScriptDatabaseTest, TheScriptAnswersEveryOperationAndMarksItsItems) {
  auto db = Open("db/full.sks", kFullScript);
  ASSERT_TRUE(db);
  EXPECT_EQ(db->GetUniqueID(), "script:" + fFile);
  EXPECT_EQ(db->GetCaption(), "Script (" + fFile + ")");
  db->SetActiveSync();
  ASSERT_EQ(db->GetState(), dsConnected);
  EXPECT_EQ(ScriptLines("db "), (std::vector<std::string>{"db main", "db connect"}));

  auto item = db->CreatePlaylistItem("id-7");
  ASSERT_TRUE(item);
  EXPECT_EQ(item->GetTitle(), "id-7");
  EXPECT_EQ(item->GetDatabase(), db->GetUniqueID());
  db->SavePlaylistItem(item);
  db->ExecuteSQL("DELETE FROM x");

  auto known = db->ReverseLookup("known.wav");
  ASSERT_TRUE(known);
  EXPECT_EQ(known->GetDatabase(), db->GetUniqueID());
  EXPECT_EQ(db->ReverseLookup("other.wav"), nullptr);

  const TDateTime slot = 46000 + 14.5 / 24;  // inside hour 14 of a day
  for (int sub : {0, 2}) {
    auto hour = db->GetPlaylist(slot, sub);
    ASSERT_EQ(hour->GetCount(), 1) << sub;
    EXPECT_EQ(hour->GetItem(0)->GetTitle(), "hour " + std::to_string(46000 * 24 + 14)) << sub;
    EXPECT_EQ(hour->GetItem(0)->GetDatabase(), db->GetUniqueID()) << sub;
  }
  db->SetActive(false);
  EXPECT_EQ(db->GetState(), dsDisconnected);
  EXPECT_FALSE(db->IsScriptLoaded());
  EXPECT_EQ(ScriptLines("db "), (std::vector<std::string>{"db main", "db connect", "db saved id-7", "db sql DELETE FROM x",
                                                          "db disconnect"}));
}

TEST_F(ScriptDatabaseTest, AScriptWithOnlyTheRequiredRoutinesUsesTheFallbacks) {
  auto db = Open("minimal.sks", kMinimalScript);
  ASSERT_TRUE(db);
  db->SetActive(true);
  Settle();
  fClock->Advance(3 * TBaseDatabase::ConnectInterval);  // ConnectionAlive counts as true
  ASSERT_EQ(db->GetState(), dsConnected);
  EXPECT_EQ(db->GetPlaylist(46000, 0)->GetCount(), 0);
  EXPECT_EQ(db->ReverseLookup("a.wav"), nullptr);
  EXPECT_EQ(ErrorOf([&] { db->ExecuteSQL("SELECT 1"); }), "");
  EXPECT_EQ(db->CreatePlaylistItem("x")->GetTitle(), "x");
  EXPECT_EQ(CountLogged(lcError, "Lost connection"), 0);
}

TEST_F(ScriptDatabaseTest, MissingRoutinesAndAMissingScriptAreNamed) {
  auto db = Open("nosave.sks", "function CreatePlaylistItem(ID: string): IPlaylistItem; begin Result := nil; end;\nbegin end.");
  ASSERT_TRUE(db);
  EXPECT_EQ(ErrorOf([&] { db->CreatePlaylistItem("1"); }), "Script not loaded.");
  EXPECT_EQ(ErrorOf([&] { db->SavePlaylistItem(nullptr); }), "Script not loaded.");
  EXPECT_EQ(db->GetPlaylist(46000, 0)->GetCount(), 0);  // optional routines count as missing
  db->SetActiveSync();
  EXPECT_EQ(ErrorOf([&] { db->SavePlaylistItem(Instance().GetFactory().CreateBreakPlaylistItem()); }),
            "Missing function or procedure: SavePlaylistItem");
  EXPECT_EQ(db->CreatePlaylistItem("1"), nullptr);
}

TEST_F(ScriptDatabaseTest, ALostConnectionLoadsTheScriptAgain) {
  auto db = Open("lost.sks", kFullScript);
  ASSERT_TRUE(db);
  db->SetActive(true);
  Settle();
  ASSERT_EQ(db->GetState(), dsConnected);
  // pass 1 connects and ticks, pass 2 ticks and the script drops, pass 3 finds it dead and connects again
  fClock->Advance(2 * TBaseDatabase::ConnectInterval);
  EXPECT_EQ(CountLogged(lcError, "Lost connection to Script (" + fFile + "): "), 1);
  EXPECT_EQ(db->GetState(), dsConnected);
  EXPECT_EQ(ScriptLines("db connect").size(), 2u);
  EXPECT_EQ(ScriptLines("db main").size(), 2u);
}

TEST_F(ScriptDatabaseTest, ACompileErrorIsLoggedOnceAndTheFixedScriptConnects) {
  auto db = Open("broken.sks", "procedure Connect; begin SystemLog('db connect'; end;\nbegin end.");
  ASSERT_TRUE(db);
  db->SetActive(true);
  Settle();
  fClock->Advance(6 * TBaseDatabase::ConnectInterval);
  EXPECT_EQ(db->GetState(), dsConnecting);
  EXPECT_FALSE(db->IsScriptLoaded());
  EXPECT_EQ(CountLogged(lcError, "Error compiling database script " + fFile + ": "), 1);
  EXPECT_EQ(ErrorOf([&] { db->CreatePlaylistItem("1"); }), "Script not loaded.");

  WriteScript("broken.sks", std::string(kFullScript));
  fClock->Advance(TBaseDatabase::ConnectInterval);
  EXPECT_EQ(db->GetState(), dsConnected);
  EXPECT_EQ(ScriptLines("db connect").size(), 1u);
  EXPECT_EQ(CountLogged(lcInfo, "Connected to Script (" + fFile + ")"), 1);
}

}  // namespace
}  // namespace skarvel::test
