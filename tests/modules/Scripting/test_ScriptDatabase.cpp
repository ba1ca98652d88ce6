// The script database: a user script answers the database's operations, is
// loaded at every connect, and a broken script is reported once and retried
// until it compiles, on the connect loop driven by the virtual clock.
#include <gtest/gtest.h>

#include "ScriptingTestSupport.h"
#include "modules/Scripting/ScriptDatabase.h"
#include "support/DatabaseTreeDoubles.h"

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

// Searches, capabilities and the browsing tree answered by the script.
constexpr const char* kBrowsingScript = R"(
function CreatePlaylistItem(ID: string): IPlaylistItem;
begin Result := Factory.CreateBreakPlaylistItem; Result.SetTitle(ID); end;
procedure SavePlaylistItem(Item: IPlaylistItem); begin end;
function GetCapabilities: TDatabaseCapabilities; begin Result := [dcReverseLookup]; end;
procedure SearchItems(Term: string; Results: IPlaylist);
var i: integer; Item: IPlaylistItem;
begin
  if Term = 'fail' then RaiseException(erCustomError, 'search failed');
  for i := 1 to 2 do begin
    Item := Factory.CreateBreakPlaylistItem; Item.SetTitle(Term + ' ' + IntToStr(i)); Results.Add(Item);
  end;
end;
procedure FillDatabaseTree(Tree: IDatabaseTree; Parent: cardinal; Db: IDatabase; NodeType: TDatabaseTreeNodeType;
  Caption: string; Duration: TTimeValue; ExpectChildren: boolean; Data: string);
begin
  if Parent = 0 then begin
    Tree.AddNode(0, Db, 5, 'Folders', True, 0, 'root', '', 0, nil);
    Tree.AddNode(0, Db, 1, 'Song', False, 185.5, 'id-1', 'x', 3, CreatePlaylistItem('Song'));
  end else begin
    Tree.AddNode(Parent, Db, 7, Caption + '/' + Data + '/' + IntToStr(NodeType) + '/' + IntToStr(Ord(ExpectChildren)) + '/' +
      FloatToStr(Duration) + '/' + Tree.GetCaptionOfNode(Parent) + '/' + Tree.GetDataOfNode(Parent).Data2, False, 0, '', '', 0, nil);
  end;
end;
begin end.
)";

TEST_F(ScriptDatabaseTest, TheScriptSearchesFillsTheTreeAndNamesItsCapabilities) {
  auto db = Open("browse.sks", kBrowsingScript);
  ASSERT_TRUE(db);
  db->SetActiveSync();
  EXPECT_EQ(db->GetCapabilities(), TDatabaseCapabilities{dcReverseLookup});

  // found items follow what the caller's playlist holds, each marked with the database
  IPlaylistPtr results = Instance().GetFactory().CreatePlaylist();
  auto earlier = Instance().GetFactory().CreateBreakPlaylistItem();
  earlier->SetTitle("earlier");
  results->Add(earlier);
  db->SearchItems(results, "rain");
  ASSERT_EQ(results->GetCount(), 3);
  EXPECT_EQ(results->GetItem(0)->GetDatabase(), "");
  for (int i = 1; i < 3; ++i) {
    EXPECT_EQ(results->GetItem(i)->GetTitle(), "rain " + std::to_string(i));
    EXPECT_EQ(results->GetItem(i)->GetDatabase(), db->GetUniqueID());
  }
  // a script error reaches the caller, and nothing of that search was added
  EXPECT_EQ(ErrorOf([&] { db->SearchItems(results, "fail"); }).find("search failed") != std::string::npos, true);
  EXPECT_EQ(results->GetCount(), 3);

  auto tree = std::make_shared<TRecordingTree>();
  db->FillDatabaseTree(tree, 0, TDatabaseNodeData{});
  ASSERT_EQ(tree->Nodes.size(), 2u);
  const auto& folders = tree->Nodes[0].second;
  EXPECT_EQ(folders.Database, db);
  EXPECT_EQ(folders.Caption, "Folders");
  EXPECT_TRUE(folders.ExpectChildren);
  EXPECT_EQ(folders.NodeType, 5);
  const auto& song = tree->Nodes[1].second;
  EXPECT_EQ(std::make_tuple(song.Caption, song.Duration, song.Data, song.Data2, song.SubType),
            std::make_tuple(std::string("Song"), 185.5, std::string("id-1"), std::string("x"), 3));
  ASSERT_TRUE(song.Item);
  EXPECT_EQ(song.Item->GetTitle(), "Song");

  // a child node: the script gets the parent's data spread out and may read the parent back from the tree
  TDatabaseNodeData parent = tree->GetDataOfNode(2);
  db->FillDatabaseTree(tree, 2, parent);
  ASSERT_EQ(tree->Nodes.size(), 3u);
  EXPECT_EQ(tree->Nodes[2].first, 2u);
  EXPECT_EQ(tree->Nodes[2].second.Caption, "Song/id-1/1/0/185.5/Song/x");
}

TEST_F(ScriptDatabaseTest, WithoutTheOptionalRoutinesSearchesFindNothingAndTheTreeStaysEmpty) {
  auto db = Open("minimal.sks", kMinimalScript);
  ASSERT_TRUE(db);
  auto tree = std::make_shared<TRecordingTree>();
  IPlaylistPtr results = Instance().GetFactory().CreatePlaylist();
  // before the connect (no script) and after it (no routines) alike
  for (bool connect : {false, true}) {
    if (connect) db->SetActiveSync();
    db->SearchItems(results, "rain");
    db->FillDatabaseTree(tree, 0, TDatabaseNodeData{});
    EXPECT_EQ(results->GetCount(), 0) << connect;
    EXPECT_TRUE(tree->Nodes.empty()) << connect;
    EXPECT_EQ(db->GetCapabilities(), TDatabaseCapabilities{}) << connect;
  }
}

}  // namespace
}  // namespace skarvel::test
