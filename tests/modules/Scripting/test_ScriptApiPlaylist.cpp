// Scripts drive playlists, multi-playlists, the metadata beside their items
// and scheduled events through the script API, and the program's objects
// behind them change as the script says.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "Instance/services/EventList.h"
#include "Instance/services/ScheduledEvent.h"
#include "Playlist/PlaylistLoadResult.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "ScriptApiTestSupport.h"

namespace skarvel::test {
namespace {

// Times are TDateTime values counted in days, so a second is 1/86400. The tests' usual tolerance,
// 1e-3 * kSecond, is one millisecond.
constexpr double kSecond = 1.0 / 86400;

// Fixture for the playlist and event tests. Numbers leave a script either as printed text or,
// where rounding would matter, as doubles through Keep.
class ScriptApiPlaylistTest : public ScriptApiFixture {
protected:
  // Numbers the script hands back with Keep, in order.
  std::vector<double> fKept;
  // Call this in the setup function given to Run, so that the script can name Keep. The values
  // land in fKept in call order, and the tests read them by index.
  void OfferKeep(TSkarvelScript& iHost) {
    iHost.AddFunction("procedure Keep(V: double);", [this](script::TNativeCall& c) { fKept.push_back(c.Float(0)); });
  }
  std::string Path(const std::string& iName) { return (fRoot / iName).string(); }
};

TEST_F(ScriptApiPlaylistTest, AScriptBuildsReordersSearchesSavesAndLoadsAPlaylist) {
  IPlaylistPtr built;
  // Titles A, B, C last 10, 20 and 30 seconds. Move(2, 0) takes C to the front, giving CAB. The
  // metadata at 2 therefore leads back to index 2, the item after the first is A, the last has no
  // successor and gives nil, and an unknown id gives -1. The reloaded file must show the same
  // title and order.
  const std::string printed = Run(
      "var L, Back: IPlaylist; I: IPlaylistItem; E: IPlaylistEnumerator; k: integer; s: string;\n"
      "begin\n"
      "  L := Factory.CreatePlaylist; L.SetTitle('Morning');\n"
      "  for k := 0 to 2 do begin\n"
      "    I := Factory.CreateSilencePlaylistItem; I.SetTitle(Chr(Ord('A') + k)); I.SetDuration(10 * (k + 1)); L.Add(I);\n"
      "  end;\n"
      "  L.Move(2, 0);\n"
      "  E := L.GetEnumerator; s := '';\n"
      "  while E.MoveNext do s := s + E.GetCurrent.GetTitle;\n"
      "  Print(s);\n"
      "  Print(IntToStr(L.IndexOfUniqueID(L.GetMetadata(2).GetUniqueID)));\n"
      "  Print(L.GetNext(L.GetItem(0)).GetTitle);\n"
      "  if L.GetNext(L.GetItem(2)) = nil then Print('last');\n"
      "  Print(IntToStr(L.IndexOfUniqueID('no such id')));\n"
      "  L.SaveToFile(SkpFile);\n"
      "  L.SaveToFileWithFilter(M3UFile, 'ExtM3U');\n"
      "  Back := Factory.CreatePlaylist; Back.LoadFromFileEx(SkpFile, nil, nil);\n"
      "  s := Back.GetTitle + ':';\n"
      "  for k := 0 to Back.GetCount - 1 do s := s + Back.GetItem(k).GetTitle;\n"
      "  Print(s);\n"
      "  Keep(L);\n"
      "end.",
      [&](TSkarvelScript& host) {
        // The file names reach the script through native functions, so no path has to be quoted
        // into its source.
        host.AddFunction("function SkpFile: string;", [this](script::TNativeCall& c) { c.Result = script::Value::Str8(Path("morning.skp")); });
        host.AddFunction("function M3UFile: string;", [this](script::TNativeCall& c) { c.Result = script::Value::Str8(Path("morning.m3u")); });
        // This Keep takes a playlist instead of a number. The shared pointer in built keeps the
        // script's list alive after the script is gone; an object of another kind would leave it
        // null, which the ASSERT below catches.
        host.AddFunction("procedure Keep(L: IPlaylist);",
                         [&](script::TNativeCall& c) { built = std::dynamic_pointer_cast<IPlaylist>(ScriptObjectOf(c[0])); });
      });
  EXPECT_EQ(printed, "CAB\n2\nA\nlast\n-1\nMorning:CAB\n");
  ASSERT_TRUE(built);
  ASSERT_EQ(built->GetCount(), 3);
  EXPECT_EQ(built->GetItem(0)->GetTitle(), "C");
  // 10 + 20 + 30 seconds, in any order.
  EXPECT_DOUBLE_EQ(built->GetDuration(), 60);
  // the file the filter chose is the extended list, the other the program's own
  auto loaded = Instance().GetFactory().CreatePlaylist();
  // The saved file is read again from C++, which shows it is good outside the script that wrote
  // it.
  loaded->LoadFromFile(Path("morning.skp"));
  EXPECT_EQ(loaded->GetTitle(), "Morning");
  std::ifstream m3u(Path("morning.m3u"));
  std::string first;
  std::getline(m3u, first);
  // rfind with position 0 can match only at the start, so this tests a prefix. A file that could
  // not be opened leaves the line empty and fails here too.
  EXPECT_EQ(first.rfind("#EXTM3U", 0), 0u) << first;
}

// A script that loads a damaged playlist file meets a runtime error that says
// what was lost; the playlist it loaded into keeps what could be read.
TEST_F(ScriptApiPlaylistTest, ADamagedPlaylistFileIsARuntimeErrorAfterWhatCouldBeRead) {
  IPlaylistPtr whole = Instance().GetFactory().CreatePlaylist();
  for (const char* title : {"one", "two", "three"}) {
    auto item = Instance().GetFactory().CreateSilencePlaylistItem();
    item->SetTitle(title);
    whole->Add(item);
  }
  whole->SaveToFile(Path("whole.skp"));
  // Binary mode on both sides keeps the bytes unchanged, so the cut below is the only difference
  // between the two files.
  std::ifstream in(Path("whole.skp"), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Cuts from three characters before the last closing tag, which damages the end of the third
  // item and leaves the first two whole. The unnamed stream is closed at the end of this
  // statement, so the file is complete before it is read.
  std::ofstream(Path("cut.skp"), std::ios::binary) << text.substr(0, text.rfind("</Playlist>") - 3);
  // This direct load is the yardstick: it shows that the cut loses just one item, and its Damage
  // supplies the message each script must see.
  const TPlaylistLoadResult read = LoadPlaylistFile(Instance(), Path("cut.skp"));
  ASSERT_TRUE(read.Damage);
  ASSERT_EQ(read.Playlist->GetCount(), 2);
  // The first three calls fill the L that already exists, so it keeps the two readable items. The
  // last two assign a function's result; the error comes before the assignment, and L stays the
  // empty list it was.
  struct TCase {
    const char* Call;  // on the playlist L, with F the damaged file
    const char* Kept;  // L's titles afterwards
  } cases[] = {
      {"L.LoadFromFile(F)", "one two "},
      {"L.LoadFromFileEx(F, nil, nil)", "one two "},
      {"L.InsertFile(0, F, [fitUnpackPlaylists])", "one two "},
      {"L := Factory.CreatePlaylistFromFile(F)", ""},
      {"L := (Factory.CreateObjectByClassID(IID_IPlaylistImporter, 'SKP') as IPlaylistImporter).LoadPlaylist(F, nil)", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Call);
    // L is created before the try, so its titles can be listed whether or not the call raises. An
    // error that failed to come would show as the line no error.
    const std::string printed = Run(
        std::string("var L: IPlaylist; s: string; k: integer;\n"
                    "begin\n"
                    "  L := Factory.CreatePlaylist;\n"
                    "  try\n    ") +
            c.Call +
            ";\n    Print('no error');\n"
            "  except Print(GetExceptionMessage); end;\n"
            "  s := ''; for k := 0 to L.GetCount - 1 do s := s + L.GetItem(k).GetTitle + ' ';\n"
            "  Print(s);\n"
            "end.",
        [&](TSkarvelScript& host) {
          host.AddFunction("function F: string;", [this](script::TNativeCall& call) { call.Result = script::Value::Str8(Path("cut.skp")); });
        });
    // The titles line is printed even when L is empty, so an empty Kept still expects a line end.
    EXPECT_EQ(printed, read.Damage->Describe() + "\n" + c.Kept + "\n");
  }
}

TEST_F(ScriptApiPlaylistTest, CalculatedStartTimesReachTheScriptThroughTheItemMetadata) {
  const TDateTime now = fClock->Now();
  // Three items of 30 seconds each. Report keeps the start of item 1 asked from the list and from
  // its metadata, the start of item 2 found through the item itself, and the end: 30, 30, 60 and
  // 90 seconds. It runs before and after the base time is set, and the base time comes last.
  Run(
      "var L: IPlaylist; I: IPlaylistItem; k: integer;\n"
      "procedure Report; begin\n"
      "  Keep(L.GetStartTime(1, sttCalculated));\n"
      "  Keep(L.GetMetadata(1).GetStartTime(sttCalculated));\n"
      "  Keep(L.GetMetadataOfItem(L.GetItem(2)).GetStartTime(sttCalculated));\n"
      "  Keep(L.GetEndTime);\n"
      "end;\n"
      "begin\n"
      "  L := Factory.CreatePlaylist;\n"
      "  for k := 0 to 2 do begin I := Factory.CreateSilencePlaylistItem; I.SetDuration(30); L.Add(I); end;\n"
      "  Report;\n"
      "  L.SetBaseTime(EncodeTime(14, 0, 0, 0));\n"
      "  Report;\n"
      "  Keep(L.GetBaseTime);\n"
      "end.",
      [&](TSkarvelScript& host) { OfferKeep(host); });
  // Two reports of four values and one base time make nine; the ASSERT protects the indexes used
  // below.
  ASSERT_EQ(fKept.size(), 9u);
  // without a base time the times count from zero
  EXPECT_NEAR(fKept[0], 30 * kSecond, 1e-3 * kSecond);
  EXPECT_NEAR(fKept[1], 30 * kSecond, 1e-3 * kSecond);
  EXPECT_NEAR(fKept[2], 60 * kSecond, 1e-3 * kSecond);
  EXPECT_NEAR(fKept[3], 90 * kSecond, 1e-3 * kSecond);
  // a base time of day is the nearest 14:00, today's, two hours after the clock's noon
  const TDateTime fourteen = std::floor(now) + 14.0 / 24;
  // With a base time the same distances are counted from today's 14:00, so these four are full
  // dates with a time.
  EXPECT_NEAR(fKept[4], fourteen + 30 * kSecond, 1e-3 * kSecond);
  EXPECT_NEAR(fKept[5], fourteen + 30 * kSecond, 1e-3 * kSecond);
  EXPECT_NEAR(fKept[6], fourteen + 60 * kSecond, 1e-3 * kSecond);
  EXPECT_NEAR(fKept[7], fourteen + 90 * kSecond, 1e-3 * kSecond);
  // The base time itself reads back as the plain time of day that was set, 14/24, without the date
  // that the start times carry.
  EXPECT_NEAR(fKept[8], 14.0 / 24, 1e-9);
}

TEST_F(ScriptApiPlaylistTest, AScriptPlacesItemsOnAMultiPlaylistAndReadsTheirPlacement) {
  IMultiPlaylistPtr multi;
  // The list goes in at offset 5, region 2, level 1: its items last 20 seconds, so they start at 5
  // and 5 + 20 = 25. The single item sits at 100 in region 7. The last AddItem names L as its
  // blacklist, and since the item is in L nothing is added: the count stays 3 and region 9 stays
  // unused.
  const std::string printed = Run(
      "var M: IMultiPlaylist; L: IPlaylist; I: IPlaylistItem; MD: IMultiPlaylistItemMetadata; k: integer;\n"
      "begin\n"
      "  L := Factory.CreatePlaylist;\n"
      "  for k := 0 to 1 do begin I := Factory.CreateSilencePlaylistItem; I.SetDuration(20); L.Add(I); end;\n"
      "  M := Factory.CreateMultiPlaylist;\n"
      "  M.AddPlaylist(L, 5, False, 2, 1, 0, nil);\n"
      "  I := Factory.CreateSilencePlaylistItem; I.SetDuration(4);\n"
      "  M.AddItem(I, 100, False, 7, 0, nil);\n"
      "  M.AddItem(L.GetItem(0), 200, False, 9, 0, L);\n"
      "  Print(IntToStr(M.GetCount));\n"
      "  for k := 0 to M.GetCount - 1 do begin\n"
      "    MD := M.GetMetadata(k);\n"
      "    Print(FloatToStr(MD.GetOffset) + ' ' + IntToStr(MD.GetRegion) + ' ' + IntToStr(MD.GetLevel));\n"
      "  end;\n"
      "  if 2 in M.GetRegions then Print('region 2');\n"
      "  if not (9 in M.GetRegions) then Print('no region 9');\n"
      "  M.GetMetadata(2).SetOffset(50);\n"
      "  Keep(M);\n"
      "end.",
      [&](TSkarvelScript& host) {
        host.AddFunction("procedure Keep(M: IMultiPlaylist);",
                         [&](script::TNativeCall& c) { multi = std::dynamic_pointer_cast<IMultiPlaylist>(ScriptObjectOf(c[0])); });
      });
  // the second of the list follows the first; the blacklisted item stays out
  EXPECT_EQ(printed, "3\n5 2 1\n25 2 1\n100 7 0\nregion 2\nno region 9\n");
  ASSERT_TRUE(multi);
  // The script moved this item from 100 to 50 through the metadata it was given, so that metadata
  // must act on the multi-playlist itself and not on a copy.
  EXPECT_DOUBLE_EQ(multi->GetMultiMetadata(2)->GetOffset(), 50);
}

TEST_F(ScriptApiPlaylistTest, AnEventTheScriptEditsIsScheduledByItsList) {
  auto list = CreateEventList(Instance());
  auto event = CreateEventListItem(Instance());
  // The event joins the list before the script edits it, so the list has to notice changes to an
  // item it already holds.
  list->Add(event);
  Settle();
  // The next execution and the next item are asked right after the setters, in the same script, so
  // both must already reflect the new time.
  const std::string printed = Run(
      "begin\n"
      "  Event.SetHour('13'); Event.SetMinute('15'); Event.SetSecond('0');\n"
      "  Event.SetDescription('News');\n"
      "  Keep(Event.GetNextExecution);\n"
      "  if List.GetNextItem.GetDescription = 'News' then Print('next is news');\n"
      "end.",
      [&](TSkarvelScript& host) {
        Offer(host, "Event", "IEventListItem", event);
        Offer(host, "List", "IEventList", list);
        OfferKeep(host);
      });
  Settle();
  // 13:15:00 is 13 * 3600 + 15 * 60 = 47700 seconds after midnight. The clock stands at noon, so
  // that time is still ahead today and the day does not move on.
  const TDateTime expected = std::floor(fClock->Now()) + (13 * 3600 + 15 * 60) * kSecond;
  EXPECT_EQ(printed, "next is news\n");
  ASSERT_EQ(fKept.size(), 1u);
  EXPECT_NEAR(fKept[0], expected, 1e-3 * kSecond);
  // The list must return the same event object, not an equal one.
  EXPECT_EQ(list->GetNextItem(), event);
  EXPECT_NEAR(list->GetNextExecution(), expected, 1e-3 * kSecond);
}

TEST_F(ScriptApiPlaylistTest, WhatAScriptSetsTheObjectKeepsAndTheScriptReadsBack) {
  auto event = CreateEventListItem(Instance());
  auto playlist = Instance().GetFactory().CreatePlaylist();
  auto multi = Instance().GetFactory().CreateMultiPlaylist();
  // Placement metadata belongs to an item on a multi-playlist, so one has to be added before index
  // 0 can be asked for.
  multi->AddItem(Instance().GetFactory().CreateSilencePlaylistItem(), 0, false, 0, 0, nullptr);
  auto placement = multi->GetMultiMetadata(0);
  struct TCase {
    std::string Set;    // the script's statement
    std::string Check;  // a script condition on the getter
    // Asks the C++ object directly. A setter and getter that only agree with each other in the
    // script would not satisfy it.
    std::function<bool()> Kept;
  };
  // Doubles are compared exactly, so the values are ones that binary holds without rounding, such
  // as 47000.5, 46000.25 and 0.75. The lambdas refer to the locals above and must not outlive this
  // test.
  const std::vector<TCase> cases = {
      {"E.SetYear(2027)", "E.GetYear = 2027", [&] { return event->GetYear() == 2027; }},
      {"E.SetMonth('1,6')", "E.GetMonth = '1,6'", [&] { return event->GetMonth() == "1,6"; }},
      {"E.SetDay('1-15')", "E.GetDay = '1-15'", [&] { return event->GetDay() == "1-15"; }},
      {"E.SetWeekday('2')", "E.GetWeekday = '2'", [&] { return event->GetWeekday() == "2"; }},
      {"E.SetExpiration(47000.5)", "E.GetExpiration = 47000.5", [&] { return event->GetExpiration() == 47000.5; }},
      {"E.SetLastExecution(46000.25)", "E.GetLastExecution = 46000.25", [&] { return event->GetLastExecution() == 46000.25; }},
      {"E.SetDescription('Top of the hour')", "E.GetDescription = 'Top of the hour'", [&] { return event->GetDescription() == "Top of the hour"; }},
      {"E.SetRunInAutomation(False)", "not E.GetRunInAutomation", [&] { return !event->GetRunInAutomation(); }},
      {"E.SetRunInAssist(True)", "E.GetRunInAssist", [&] { return event->GetRunInAssist(); }},
      {"E.SetRunOnAir(False)", "not E.GetRunOnAir", [&] { return !event->GetRunOnAir(); }},
      {"E.SetRunOffAir(False)", "not E.GetRunOffAir", [&] { return !event->GetRunOffAir(); }},
      {"E.SetPlaylist(3)", "E.GetPlaylist = 3", [&] { return event->GetPlaylist() == 3; }},
      {"E.SetEnabled(False)", "not E.GetEnabled", [&] { return !event->GetEnabled(); }},
      {"E.SetNoLogging(True)", "E.GetNoLogging", [&] { return event->GetNoLogging(); }},
      {"P.SetTitle('Evening')", "P.GetTitle = 'Evening'", [&] { return playlist->GetTitle() == "Evening"; }},
      {"P.SetAutoAutoMix(True)", "P.GetAutoAutoMix", [&] { return playlist->GetAutoAutoMix(); }},
      {"P.SetBaseTime(0.75)", "P.GetBaseTime = 0.75", [&] { return playlist->GetBaseTime() == 0.75; }},
      {"D.SetLevel(3)", "D.GetLevel = 3", [&] { return placement->GetLevel() == 3; }},
      {"D.SetRegion(5)", "D.GetRegion = 5", [&] { return placement->GetRegion() == 5; }},
      {"D.SetExpanded(True)", "D.GetExpanded", [&] { return placement->GetExpanded(); }},
      {"D.SetOffset(2.5)", "D.GetOffset = 2.5", [&] { return placement->GetOffset() == 2.5; }},
  };
  std::string source = "begin\n";
  // All cases join into one script that runs on the same three objects, and each prints its index
  // when its condition holds.
  for (size_t i = 0; i < cases.size(); ++i)
    source += "  " + cases[i].Set + "; if " + cases[i].Check + " then Print('" + std::to_string(i) + "');\n";
  const std::string printed = Run(source + "end.", [&](TSkarvelScript& host) {
    Offer(host, "E", "IEventListItem", event);
    Offer(host, "P", "IPlaylist", playlist);
    Offer(host, "D", "IMultiPlaylistItemMetadata", placement);
  });
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_NE(printed.find(std::to_string(i) + "\n"), std::string::npos) << "read back: " << cases[i].Set;
    // This is checked after the whole script has run, so a case must not change what an earlier
    // one set. Give a new case a property that no other case uses.
    EXPECT_TRUE(cases[i].Kept()) << "kept: " << cases[i].Set;
  }
}

TEST_F(ScriptApiPlaylistTest, CastsReachOnlyTheObjectsOfTheirKind) {
  StartPlayout();
  auto control = Playout()->GetEngineObject()->GetPlaybackControl(0);
  ASSERT_TRUE(control);
  // The script asks for the metadata at index 0 of this player, which needs an item to be there.
  control->Add(Instance().GetFactory().CreateSilencePlaylistItem());
  Settle();
  // Each step adds one character: a capital where the cast must work, a dash where it must raise.
  // The order matters: a failed cast leaves its variable as it was, so M is still the
  // multi-playlist after the second step, and PM holds the player's metadata when GetSourceControl
  // is called on it at the end.
  const std::string printed = Run(
      "var L: IPlaylist; M: IMultiPlaylist; PM: IPlaybackControlItemMetadata; MM: IMultiPlaylistItemMetadata; U: IUnknown; s: string;\n"
      "begin\n"
      "  L := Factory.CreatePlaylist; L.Add(Factory.CreateSilencePlaylistItem);\n"
      "  M := Factory.CreateMultiPlaylist; M.AddItem(Factory.CreateSilencePlaylistItem, 0, False, 0, 0, nil);\n"
      "  U := M; L := U as IPlaylist; s := s + IntToStr(L.GetCount);\n"
      "  try M := Factory.CreatePlaylist as IMultiPlaylist; s := s + 'm'; except s := s + '-'; end;\n"
      "  try MM := M.GetMetadata(0) as IMultiPlaylistItemMetadata; s := s + 'M'; except s := s + '-'; end;\n"
      "  try PM := M.GetMetadata(0) as IPlaybackControlItemMetadata; s := s + 'p'; except s := s + '-'; end;\n"
      "  try PM := Playlist(0).GetMetadata(0) as IPlaybackControlItemMetadata; s := s + 'P'; except s := s + '-'; end;\n"
      "  try U := Factory.CreatePlaylist.GetEnumerator as IPlaylistEnumerator; s := s + 'E'; except s := s + '-'; end;\n"
      "  try U := Factory.CreatePlaylist as IPlaylistEnumerator; s := s + 'e'; except s := s + '-'; end;\n"
      "  try U := Factory.CreateEventListItem as IEventListItem; s := s + 'V'; except s := s + '-'; end;\n"
      "  try U := Factory.CreateEventList as IEventListItem; s := s + 'v'; except s := s + '-'; end;\n"
      "  if PM.GetSourceControl = nil then s := s + 'n';\n"
      "  Print(s);\n"
      "end.");
  // Read in order: count 1, playlist as multi refused, multi metadata M, the same as player
  // metadata refused, player metadata P, enumerator E, playlist as enumerator refused, event V,
  // event list as event refused, and n for no source control.
  EXPECT_EQ(printed, "1-M-PE-V-n\n");
}

TEST_F(ScriptApiPlaylistTest, BadIndexesAndMissingObjectsRaiseInTheScript) {
  // L has one item, so index 1 is already past its end, and position 3 lies beyond even the place
  // for appending. M is empty, so index 0 fails as well. E is never assigned and stays nil, which
  // makes case 14 a call on a missing object.
  const std::string printed = Run(
      "var L: IPlaylist; M: IMultiPlaylist; E: IEventListItem;\n"
      "procedure Attempt(const What: string; Index: integer); begin\n"
      "  try\n"
      "    case Index of\n"
      "      0: L.GetItem(1);\n"
      "      1: L.GetMetadata(-1);\n"
      "      2: L.GetStartTime(5, sttCalculated);\n"
      "      3: L.ErrorCheckItem(1);\n"
      "      4: L.GetItemPlaybackInfo(1);\n"
      "      5: L.InsertFile(3, 'x.wav', []);\n"
      "      6: L.InsertFiles(0, nil, []);\n"
      "      7: L.GetMetadataOfItem(nil);\n"
      "      8: L.GetNext(nil);\n"
      "      9: L.AutoMixWithRules(nil);\n"
      "      10: M.GetMetadata(0);\n"
      "      11: M.AddItem(nil, 0, False, 0, 0, nil);\n"
      "      12: M.AddPlaylist(nil, 0, False, 0, 0, 0, nil);\n"
      "      13: M.AddMultiPlaylist(nil, 0, False, 0, 0, nil);\n"
      "      14: E.SetYear(1);\n"
      "    end;\n"
      "    Print(What + ' passed');\n"
      "  except Print(What + ' ' + ExceptionClassName); end;\n"
      "end;\n"
      "var k: integer;\n"
      "begin\n"
      "  L := Factory.CreatePlaylist; L.Add(Factory.CreateSilencePlaylistItem);\n"
      "  M := Factory.CreateMultiPlaylist;\n"
      "  for k := 0 to 14 do Attempt(IntToStr(k), k);\n"
      "end.");
  // Indexes out of range give ERangeError and nil objects give EAccessViolation. Case 6 belongs to
  // the second kind: its position 0 is valid, and only the file list is missing.
  const std::vector<std::string> expected = {
      "0 ERangeError",       "1 ERangeError",       "2 ERangeError",       "3 ERangeError",       "4 ERangeError",
      "5 ERangeError",       "6 EAccessViolation",  "7 EAccessViolation",  "8 EAccessViolation",  "9 EAccessViolation",
      "10 ERangeError",      "11 EAccessViolation", "12 EAccessViolation", "13 EAccessViolation", "14 EAccessViolation"};
  std::string all;
  for (const auto& line : expected) all += line + "\n";
  // Comparing the whole output also catches a case that passes without raising, since it would
  // print passed in place of a class name.
  EXPECT_EQ(printed, all);
}

}  // namespace
}  // namespace skarvel::test
