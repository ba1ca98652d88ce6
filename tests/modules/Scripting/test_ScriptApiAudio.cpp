// Scripts search a database into a playlist and expand its browsing tree,
// edit an item's cue markers and volume envelope, and read and change the
// audio routing; what they set is read back on the program's objects, and
// nil or a bad index raises into the script.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "DB/DBSchema.h"
#include "DB/Database.h"
#include "support/DatabaseTreeDoubles.h"
#include "DB/SQLDBConnection.h"
#include "Playlist/CueData.h"
#include "Playlist/EOFWarningCueDataItem.h"
#include "Playlist/Envelope.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"
#include "ScriptApiTestSupport.h"

namespace skarvel::test {
namespace {

// Hands live program objects to small scripts and compares both the text a script prints and the
// state it leaves behind. A test builds its objects, offers them under the names its script uses,
// and checks the output that Run returns. The searches and the tree test share one small library
// file, reached through a connection that is returned unconnected, so a test has to call
// SetActiveSync before it expects results. Inside the scripts, calls that should raise sit in try
// blocks, which turn the refusal into a printed line and let the script go on.
class ScriptApiAudioTest : public ScriptApiFixture {
protected:
  // A database file with three items, not yet connected.
  std::shared_ptr<TLocalSQLDBConnection> OpenLibrary() {
    const std::string file = (fRoot / "audio.skdb").string();
    // The schema and the rows are written through a connection of their own; the object returned
    // below is a second one on the same file.
    auto sql = TLocalSQLDBConnection::CreateConnection(file, "OFF", "");
    CreateDatabaseSchema(sql, stSQLite);
    // The rows are chosen for the term 'Band': it is the artist of Song and part of the title of
    // Band Theme, while Sunrise has it in neither field. The config row gets the same id that the
    // returned connection is given.
    for (const char* statement :
         {"UPDATE config SET value='{AU}' WHERE name='dbid'",
          "INSERT INTO items (title, artist, type, duration, xmltype) VALUES ('Song', 'Band', 'Music', 200, 'File')",
          "INSERT INTO items (title, artist, type, duration, xmltype) VALUES ('Sunrise', 'Other', 'Music', 180, 'File')",
          "INSERT INTO items (title, artist, type, duration, xmltype) VALUES ('Band Theme', 'Solo', 'Jingle', 20, 'File')"})
      sql->PrepareStatement(statement)->ExecuteUpdatePrepared();
    // Gets an id and a filename but is not activated, which the failing search further down relies
    // on.
    auto database = CreateInstanceObject<TLocalSQLDBConnection>(Instance());
    database->SetDatabaseID("{AU}");
    database->SetFilename(file);
    return database;
  }
  // Keeps the playlist's order, so a comparison checks the order of the hits as well as which ones
  // were found.
  static std::vector<std::string> Titles(const IPlaylistPtr& iPlaylist) {
    std::vector<std::string> titles;
    for (int i = 0; i < iPlaylist->GetCount(); ++i) titles.push_back(iPlaylist->GetItem(i)->GetTitle());
    return titles;
  }
};

TEST_F(ScriptApiAudioTest, AScriptsSearchFillsItsPlaylistAndItsHandlerEnds) {
  auto database = OpenLibrary();
  database->SetActiveSync();
  // With 'Band', the artist field finds Song alone, and artist plus title also finds Band Theme.
  // Limit 1 cuts that second result back to Song. An empty field set finds nothing, not
  // everything.
  struct TCase {
    std::string Fields;
    int Limit;
    std::vector<std::string> Titles;
  } cases[] = {
      {"[dbsfArtist]", 10, {"Song"}},
      {"[dbsfArtist, dbsfTitle]", 10, {"Song", "Band Theme"}},
      {"[dbsfArtist, dbsfTitle]", 1, {"Song"}},
      {"[]", 10, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fields);
    // A new playlist for each case, so the titles compared come from this search alone.
    auto result = Instance().GetFactory().CreatePlaylist();
    IDatabaseSearchHandlerPtr handler;
    // The script passes the handler it gets from SearchItems straight to Keep, which is how the
    // test gets hold of it once Run has returned.
    Run("var O: TDatabaseSearchOptions;\nbegin\n  O.Term := 'Band'; O.Fields := " + c.Fields + "; O.Limit := " +
            std::to_string(c.Limit) + ";\n  Keep(DB.SearchItems(O, Found));\nend.",
        [&](TSkarvelScript& host) {
          Offer(host, "DB", "IDatabase", database);
          Offer(host, "Found", "IPlaylist", result);
          host.AddFunction("procedure Keep(H: IDatabaseSearchHandler);", [&](script::TNativeCall& call) {
            // Storing the shared pointer outside the lambda keeps the handler available after the
            // script host is gone.
            handler = std::dynamic_pointer_cast<IDatabaseSearchHandler>(ScriptObjectOf(call[0]));
          });
        });
    // The wait and the error text are read through the concrete class. The cast gives null if Keep
    // was never called or received something else, and the assertion then stops the test.
    auto search = std::dynamic_pointer_cast<TDatabaseSearchHandler>(handler);
    ASSERT_TRUE(search);
    // The playlist is filled by the search's own thread, so neither the error text nor the titles
    // may be read before this returns.
    ASSERT_TRUE(search->WaitFor(INFINITE_WAIT));
    EXPECT_EQ(search->GetErrorMessage(), "");
    EXPECT_EQ(Titles(result), c.Titles);
    // A second script gets the finished handler as an object, which shows that the ended state is
    // visible to scripts too. The True argument makes BoolToStr write words instead of numbers.
    const std::string printed = Run("begin Print(BoolToStr(Handler.IsActive, True)); end.",
                                    [&](TSkarvelScript& host) { Offer(host, "Handler", "IDatabaseSearchHandler", handler); });
    EXPECT_EQ(printed, "False\n");
  }
}

TEST_F(ScriptApiAudioTest, ASearchThatFailsOrHasNoPlaylistEndsWithoutItems) {
  // not connected: the search's thread fails, the handler ends with the reason
  auto database = OpenLibrary();
  auto result = Instance().GetFactory().CreatePlaylist();
  TDatabaseSearchOptions options{"Band", {dbsfArtist}, 10};
  // The call is made from C++ and still returns a handler without a connection; the failure shows
  // up later, in the handler's error text.
  auto search = std::dynamic_pointer_cast<TDatabaseSearchHandler>(database->SearchItems(options, result));
  ASSERT_TRUE(search);
  ASSERT_TRUE(search->WaitFor(INFINITE_WAIT));
  EXPECT_FALSE(search->IsActive());
  EXPECT_NE(search->GetErrorMessage(), "");
  EXPECT_EQ(result->GetCount(), 0);
  // A missing playlist is refused at the call itself, not through a handler. Had the call
  // returned, 'searched' would be in the output.
  const std::string printed = Run(
      "var O: TDatabaseSearchOptions;\nbegin\n  try DB.SearchItems(O, nil); Print('searched'); except Print(GetExceptionMessage); end;\nend.",
      [&](TSkarvelScript& host) { Offer(host, "DB", "IDatabase", database); });
  EXPECT_EQ(printed, "No object given\n");
}

TEST_F(ScriptApiAudioTest, AScriptExpandsTheDatabaseTreeNodeByNode) {
  auto database = OpenLibrary();
  database->SetActiveSync();
  // Records the added nodes in order, as pairs of parent and node data. The script counts nodes
  // from 1 and the vector from 0, so the script's node 5 is Nodes[4].
  auto tree = std::make_shared<TRecordingTree>();
  // the top, then the types below the node the tree holds for "Types"
  const std::string printed = Run(
      "var Top: TDatabaseNodeData; I, Types: integer;\n"
      "begin\n"
      "  DB.FillDatabaseTree(Tree, 7, Top);\n"
      "  Types := 0;\n"
      "  for I := 1 to 4 do begin Print(Tree.GetCaptionOfNode(I)); if Tree.GetCaptionOfNode(I) = 'Types' then Types := I; end;\n"
      "  DB.FillDatabaseTree(Tree, Types, Tree.GetDataOfNode(Types));\n"
      "  Print(IntToStr(Tree.GetDataOfNode(5).NodeType) + ' ' + Tree.GetDataOfNode(5).Caption);\n"
      "  try DB.FillDatabaseTree(nil, 0, Top); except Print(GetExceptionMessage); end;\n"
      "end.",
      [&](TSkarvelScript& host) {
        // Both objects are offered by interface, so the script passes the tree back into the
        // database's own fill method.
        Offer(host, "DB", "IDatabase", database);
        Offer(host, "Tree", "IDatabaseTree", tree);
      });
  // the types branch lists every item type, music first
  EXPECT_EQ(printed, "Folders\nArtists\nTypes\nAttributes\n13 Music\nNo object given\n");
  // Four top nodes plus at least two types must be there before the entries below are indexed.
  ASSERT_GT(tree->Nodes.size(), 5u);
  // 7 is simply the parent the script named in its first call; the top nodes must be recorded
  // under it.
  EXPECT_EQ(tree->Nodes[0].first, 7u);
  // 'Types' is the third caption printed, so the script found it as node 3, and whatever the
  // second fill added must hang below that node.
  for (size_t i = 4; i < tree->Nodes.size(); ++i) EXPECT_EQ(tree->Nodes[i].first, 3u);
  // The node data carries the database it came from. The pointer is converted to the interface
  // first so that both sides have the same type.
  EXPECT_EQ(tree->Nodes[4].second.Database, std::static_pointer_cast<IDatabase>(database));
}

TEST_F(ScriptApiAudioTest, AScriptSetsAMarkersFieldsAndReadsThemBack) {
  // One marker serves all cases, so values from earlier cases stay on it: after the first case the
  // title is still 'Intro' when the later scripts print it.
  auto marker = CreateInstanceObject<TTrackCueDataItem>(Instance());
  // Read fetches the value on the C++ side after the script has run, so a setter that changed
  // nothing on the real object would be noticed. Numbers pass through std::to_string on both sides
  // and thus have the same format.
  struct TCase {
    std::string Statement;
    std::function<std::string()> Read;
    std::string Expected;
  } cases[] = {
      {"M.SetTitle('Intro')", [&] { return marker->GetTitle(); }, "Intro"},
      {"M.SetArtist('Band')", [&] { return marker->GetArtist(); }, "Band"},
      {"M.SetFilename('/a.wav')", [&] { return marker->GetFilename(); }, "/a.wav"},
      {"M.SetDatabaseID('42')", [&] { return marker->GetDatabaseID(); }, "42"},
      {"M.SetPosition(12.5)", [&] { return std::to_string(marker->GetPosition()); }, std::to_string(12.5)},
      {"M.SetItemType(pitMusic)", [&] { return std::to_string(marker->GetItemType()); }, std::to_string(pitMusic)},
      {"S := Instance.GetFactory.CreateStrings; S.Add('Genre=Pop'); M.SetAttributes(S)",
       [&] { return marker->GetAttributes()->GetItem(0); }, "Genre=Pop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Statement);
    // S is declared in every script although just the attributes case uses it, which lets one
    // template serve all statements.
    const std::string printed = Run("var S: IStrings;\nbegin\n  " + c.Statement + ";\n  Print(M.GetTitle + '|' + M.GetParameters);\nend.",
                                    [&](TSkarvelScript& host) { Offer(host, "M", "ITrackCueDataItem", marker); });
    EXPECT_EQ(c.Read(), c.Expected);
    // The expected line is built from the marker after the run, as title and parameters depend on
    // the cases that went before.
    EXPECT_EQ(printed, marker->GetTitle() + "|" + marker->GetParameters() + "\n");
  }
}

TEST_F(ScriptApiAudioTest, CueDataCastsReachOnlyTheirKindAndBadArgumentsRaise) {
  auto cueData = CreateInstanceObject<TCueData>(Instance(), true);
  // The number is the marker's position, which the script prints as 3 in front of the casts that
  // succeeded.
  auto track = CreateInstanceObject<TTrackCueDataItem>(Instance(), 3.0);
  track->SetTitle("Second");
  cueData->Add(track);
  cueData->Add(CreateInstanceObject<TEOFWarningCueDataItem>(Instance(), 9.0));
  // Each cast has its own try, so a refused one adds nothing to S and the next is still attempted.
  // The marker at 3 gives '3 track addable' and the warning at 9 gives '9 eof'. With two items,
  // index 2 is the first one out of range.
  const std::string printed = Run(
      "var E: ICueDataEnumerator; I: ICueDataItem; T: ITrackCueDataItem; W: IEOFWarningCueDataItem; A: IAddableCueDataItem;\n"
      "  S: string;\n"
      "begin\n"
      "  E := C.GetEnumerator;\n"
      "  while E.MoveNext do begin\n"
      "    I := E.GetCurrent;\n"
      "    S := FloatToStr(I.GetPosition);\n"
      "    try T := I as ITrackCueDataItem; S := S + ' track'; except end;\n"
      "    try W := I as IEOFWarningCueDataItem; S := S + ' eof'; except end;\n"
      "    try A := I as IAddableCueDataItem; S := S + ' addable'; except end;\n"
      "    Print(S);\n"
      "  end;\n"
      "  Print((C.GetItem(0) as ITrackCueDataItem).GetTitle);\n"
      "  try I := C.GetItem(2); except Print('index refused'); end;\n"
      "  T := C.GetItem(0) as ITrackCueDataItem;\n"
      "  try T.SetAttributes(nil); except Print(GetExceptionMessage); end;\n"
      "  try T := C.GetItem(1) as ITrackCueDataItem; Print(T.GetTitle); except Print('cast refused'); end;\n"
      "end.",
      [&](TSkarvelScript& host) { Offer(host, "C", "ICueData", cueData); });
  EXPECT_EQ(printed,
            "3 track addable\n9 eof\nSecond\nindex refused\n"
            "No object given\ncast refused\n");
}

TEST_F(ScriptApiAudioTest, AScriptShapesAnEnvelope) {
  auto envelope = CreateInstanceObject<TEnvelope>(Instance());
  auto other = CreateInstanceObject<TEnvelope>(Instance());
  // A single point, so that the merged envelope's count can be told apart from the script's own
  // three.
  other->AddPoint(0, -6, "");
  // The points go in at 4, 1 and 2. Sorted, P is 1, 2, 4 and V[2] is the -10 that belongs to 4,
  // while GetItem(0) still answers 4 because items keep the order they were added in. Merging with
  // the one point of Other gives 3 + 1 = 4.
  const std::string printed = Run(
      "var P: TTimeValueArray; V: TEnvelopeValueArray; M: IEnvelope;\n"
      "begin\n"
      "  Env.AddPoint(4, -10, 'fade');\n"
      "  Env.AddPoint(1, 0, '');\n"
      "  Env.AddPoint(2, -3, 'fade').SetTag('keep');\n"
      "  Env.GetSortedPoints(P, V);\n"
      "  Print(FloatToStr(P[0]) + ' ' + FloatToStr(P[2]) + ' ' + FloatToStr(V[2]) + ' ' + IntToStr(Length(P)));\n"
      "  Print(FloatToStr(Env.GetItem(0).GetPosition));\n"
      "  M := Env.Merge(Other, 10);\n"
      "  Print(IntToStr(M.GetCount));\n"
      "  Env.RemoveByTag('fade');\n"
      "  try Env.Merge(nil, 10); except Print(GetExceptionMessage); end;\n"
      "end.",
      [&](TSkarvelScript& host) {
        Offer(host, "Env", "IEnvelope", envelope);
        Offer(host, "Other", "IEnvelope", other);
      });
  EXPECT_EQ(printed, "1 4 -10 3\n4\n4\nNo object given\n");
  TTimeValueArray positions;
  TEnvelopeValueArray values;
  envelope->GetSortedPoints(positions, values);
  // SetTag replaced the 'fade' given to the point at 2, so RemoveByTag took away just the point at
  // 4.
  EXPECT_EQ(positions, (TTimeValueArray{1, 2}));
  // The remaining items are 1 and then 2 in the order added, so index 1 is the retagged point.
  EXPECT_EQ(envelope->GetItem(1)->GetTag(), "keep");
}

TEST_F(ScriptApiAudioTest, AScriptReadsAndChangesTheRouting) {
  // This routing belongs to the instance and is not made for the test, hence the clean-up in the
  // last line.
  auto routing = Instance().GetPlaybackRouting();
  ASSERT_TRUE(routing);
  auto device = Instance().GetPlaybackDevices()->GetNoAudioDevice();
  ASSERT_TRUE(device);
  // An unknown name is handled in two ways: TryGetNode answers False, whereas Resolve raises.
  // After SetSingleAssignment the node resolves to the no-audio device, whose id is printed as the
  // lookup's device.
  const std::string printed = Run(
      "var N: TAudioRoutingNode; B: TStringArray; R: TAudioRoutingResolveResult;\n"
      "begin\n"
      "  SetLength(B, 1); B[0] := 'ALSA';\n"
      "  Routing.AddNode('Script_1', '', Dev.GetID, 'Script One', False, 3, B);\n"
      "  if Routing.TryGetNode('Script_1', N) then Print(N.ReadablePath + ' ' + IntToStr(N.Priority) + ' ' + N.BlockClasses[0]);\n"
      "  Print(BoolToStr(Routing.TryGetNode('nothing', N), True));\n"
      "  Routing.SetSingleAssignment('Script_1', Dev.GetID);\n"
      "  R := Routing.Resolve('Script_1');\n"
      "  Print(BoolToStr(R.DeviceLookupResult.Found, True) + ' ' + R.DeviceLookupResult.Device + ' ' + Dev.GetDeviceClass);\n"
      "  try Routing.Resolve('nothing'); except Print('unknown node refused'); end;\n"
      "  try Routing.Assign(nil); except Print(GetExceptionMessage); end;\n"
      "end.",
      [&](TSkarvelScript& host) {
        Offer(host, "Routing", "IAudioRouting", routing);
        Offer(host, "Dev", "IAudioDevice", device);
      });
  // The device's id and class are taken from the device itself, so the expectation holds whatever
  // they are called.
  EXPECT_EQ(printed, "Script One 3 ALSA\nFalse\nTrue " + device->GetID() + " " + device->GetDeviceClass() +
                         "\nunknown node refused\nNo object given\n");
  TAudioRoutingNode node;
  ASSERT_TRUE(routing->TryGetNode("Script_1", node));
  EXPECT_EQ(node.BlockClasses, (std::vector<std::string>{"ALSA"}));
  // Resolving again from C++ shows that the assignment outlives the script that made it.
  EXPECT_EQ(routing->Resolve("Script_1").DeviceLookupResult.Device, device->GetID());
  // Removes the script's node by its name prefix so that it does not stay in the instance's
  // routing.
  routing->DeleteNodesByPrefix("Script_");
}

}  // namespace
}  // namespace skarvel::test
