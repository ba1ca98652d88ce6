// Scripts on playlist items and actions: what a script sets on an item is
// what the item holds, the effective times a script reads are the item's own,
// casts tell an item's and an action's kind, action lists and the action
// commands run from scripts, and wrong arguments raise into the script.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "Instance/actions/ActionCommands.h"
#include "Instance/actions/DatabaseActions.h"
#include "Instance/remotes/BaseRemote.h"
#include "Playlist/Actions.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "ScriptApiTestSupport.h"

namespace skarvel::test {
namespace {

// A remote action that counts its runs and keeps the playlist it ran for.
class TCountingRemoteAction final : public TBaseRemoteAction {
  SKARVEL_CLASS(TCountingRemoteAction, TBaseRemoteAction)

public:
  // The ID under which the class describes itself; the test below creates the action by its C++
  // type instead.
  static void DescribeClass(TClassDescription& d) { d.ClassID("TestCountingRemote"); }
  using TBaseRemoteAction::TBaseRemoteAction;
  // The second argument is left unnamed because nothing here depends on it.
  void DoExecute(int iDefaultPlaylist, int) override {
    ++Runs;
    LastPlaylist = iDefaultPlaylist;
  }
  int Runs = 0;
  // -1 stands for "not run yet", which keeps it apart from playlist 0.
  int LastPlaylist = -1;
};

class ScriptApiItemsTest : public ScriptApiFixture {
protected:
  // Gives null if the factory returns nothing or an object that is not an IAction, so callers
  // check the result before using it.
  IActionPtr CreateAction(const std::string& iClassID) {
    return std::dynamic_pointer_cast<IAction>(Instance().GetFactory().CreateObjectByClassID(IAction::IID, iClassID));
  }
};

// Each row is checked twice, through the script's own getter and through the item in C++. The
// second check catches a setter and getter that agree with each other but miss the item.
TEST_F(ScriptApiItemsTest, WhatAScriptSetsOnAnItemIsWhatTheItemHolds) {
  struct TCase {
    // One or more script statements without the last semicolon, which the script text around them
    // supplies.
    const char* Set;
    // Must be a string expression because it goes straight into Print; numbers, enumerations and
    // booleans are converted within the row.
    const char* Read;
    std::string Expected;
    // Looks at the whole value where Read shows just a part. For the options row Read prints "yes
    // no" for two members, while Holds compares the complete set.
    std::function<bool(IPlaylistItem&)> Holds;
  };
  // The fractions used, such as 12.5, 0.25 and 46000.5, are exact in binary, so comparing with ==
  // is sound. The colour $00FF8000 is 16744448 in decimal, the form IntToStr prints. In the icon
  // row Bytes[1] is never assigned, and the expected 7, 0, 255 relies on SetLength filling new
  // elements with zero.
  const TCase cases[] = {
      {"Item.SetTitle('Morning')", "Item.GetTitle", "Morning", [](IPlaylistItem& i) { return i.GetTitle() == "Morning"; }},
      {"Item.SetArtist('Band')", "Item.GetArtist", "Band", [](IPlaylistItem& i) { return i.GetArtist() == "Band"; }},
      {"Item.SetComment('note')", "Item.GetComment", "note", [](IPlaylistItem& i) { return i.GetComment() == "note"; }},
      {"Item.SetItemType(pitJingle)", "IntToStr(Ord(Item.GetItemType))", std::to_string(pitJingle),
       [](IPlaylistItem& i) { return i.GetItemType() == pitJingle; }},
      {"Item.SetDuration(12.5)", "FloatToStr(Item.GetDuration)", "12.5", [](IPlaylistItem& i) { return i.GetDuration() == 12.5; }},
      {"Item.SetCuePosition(ptCueIn, 0.25)", "FloatToStr(Item.GetCuePosition(ptCueIn))", "0.25",
       [](IPlaylistItem& i) { return i.GetCuePosition(ptCueIn) == 0.25; }},
      {"Item.SetCuePosition(ptFadeOut, 0.75)", "FloatToStr(Item.GetCuePosition(ptFadeOut))", "0.75",
       [](IPlaylistItem& i) { return i.GetCuePosition(ptFadeOut) == 0.75; }},
      {"Item.SetOptions([pioNoLogging, pioLinked])", "Yes(pioLinked in Item.GetOptions) + ' ' + Yes(pioNoFadeOut in Item.GetOptions)", "yes no",
       [](IPlaylistItem& i) { return i.GetOptions() == TPlaylistItemOptions{pioNoLogging, pioLinked}; }},
      {"Item.SetTiming(timHard)", "IntToStr(Ord(Item.GetTiming))", std::to_string(timHard),
       [](IPlaylistItem& i) { return i.GetTiming() == timHard; }},
      {"Item.SetFixTime(46000.5)", "FloatToStr(Item.GetFixTime)", "46000.5", [](IPlaylistItem& i) { return i.GetFixTime() == 46000.5; }},
      {"Item.SetFixTimeFrame(90)", "IntToStr(Item.GetFixTimeFrame)", "90", [](IPlaylistItem& i) { return i.GetFixTimeFrame() == 90; }},
      {"Item.SetColor($00FF8000)", "IntToStr(Item.GetColor)", std::to_string(0x00FF8000),
       [](IPlaylistItem& i) { return i.GetColor() == 0x00FF8000u; }},
      {"Item.SetEndType('Fade')", "Item.GetEndType", "Fade", [](IPlaylistItem& i) { return i.GetEndType() == "Fade"; }},
      {"Item.SetDatabase('main'); Item.SetDatabaseID('42')", "Item.GetDatabase + '/' + Item.GetDatabaseID", "main/42",
       [](IPlaylistItem& i) { return i.GetDatabase() == "main" && i.GetDatabaseID() == "42"; }},
      {"Item.SetExternalID('X-7')", "Item.GetExternalID", "X-7", [](IPlaylistItem& i) { return i.GetExternalID() == "X-7"; }},
      {"Item.GetAttributes.SetValue('Genre', 'Jazz')", "Item.GetAttributes.GetValue('Genre')", "Jazz",
       [](IPlaylistItem& i) { return i.GetAttributes()->GetValue("Genre") == "Jazz"; }},
      {"Item.SetCustomized(True)", "Yes(Item.GetCustomized)", "yes", [](IPlaylistItem& i) { return i.GetCustomized(); }},
      {"Item.SetFadeDuration(1.5)", "FloatToStr(Item.GetFadeDuration)", "1.5", [](IPlaylistItem& i) { return i.GetFadeDuration() == 1.5; }},
      {"Item.SetAmplification(-3)", "FloatToStr(Item.GetAmplification)", "-3", [](IPlaylistItem& i) { return i.GetAmplification() == -3; }},
      {"Item.SetPadding(0.5)", "FloatToStr(Item.GetPadding)", "0.5", [](IPlaylistItem& i) { return i.GetPadding() == 0.5; }},
      {"Item.SetPitch(2)", "FloatToStr(Item.GetPitch)", "2", [](IPlaylistItem& i) { return i.GetPitch() == 2; }},
      {"Item.SetTempo(-4)", "FloatToStr(Item.GetTempo)", "-4", [](IPlaylistItem& i) { return i.GetTempo() == -4; }},
      {"Item.SetAutoMixLocked(True)", "Yes(Item.GetAutoMixLocked)", "yes", [](IPlaylistItem& i) { return i.GetAutoMixLocked(); }},
      {"Item.SetIconFilename('icon.png')", "Item.GetIconFilename", "icon.png",
       [](IPlaylistItem& i) { return i.GetIconFilename() == "icon.png"; }},
      {"SetLength(Bytes, 3); Bytes[0] := 7; Bytes[2] := 255; Item.SetIconData(Bytes)",
       "IntToStr(Length(Item.GetIconData)) + ':' + IntToStr(Item.GetIconData[2])", "3:255",
       [](IPlaylistItem& i) { return i.GetIconData() == TBytes{7, 0, 255}; }},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Set);
    // A new item for each row keeps a value set by an earlier row from satisfying a later one.
    auto item = SineItem(440, 1.0);
    // For the first row the main block becomes Item := TheItem; Item.SetTitle('Morning');
    // Print(Item.GetTitle);. Bytes and Yes are declared for every row, though only some use them.
    const std::string printed = Run(std::string("var Bytes: TBytes;\n"
                                                "function Yes(B: boolean): string; begin if B then Result := 'yes' else Result := 'no'; end;\n"
                                                "var Item: IPlaylistItem;\n"
                                                "begin\n  Item := TheItem;\n  ") +
                                        row.Set + ";\n  Print(" + row.Read + ");\nend.",
                                    [&](TSkarvelScript& h) { Offer(h, "TheItem", "IPlaylistItem", item); });
    // Print ends its text with a line break, hence the "\n" added to the expected value.
    EXPECT_EQ(printed, row.Expected + "\n");
    EXPECT_TRUE(row.Holds(*item));
  }
}

// The expected values come from the same item in C++, so what is checked is that the script
// reaches the right method with the right arguments, not how the times are worked out.
TEST_F(ScriptApiItemsTest, EffectiveTimesAScriptReadsAreTheItemsOwn) {
  auto item = SineItem(440, 4.0);
  item->SetDuration(4.0);
  // The points are all different and lie in the order 0.5, 2.5, 3.0, 3.5 within the 4.0 s, so
  // leaving one out can change a result.
  item->SetCuePosition(ptCueIn, 0.5);
  item->SetCuePosition(ptFadeOut, 3.0);
  item->SetCuePosition(ptStartNext, 2.5);
  item->SetCuePosition(ptCueOut, 3.5);
  item->SetFadeDuration(0.25);
  std::map<std::string, double> read;
  Run("begin\n"
      "  Keep('playback', TheItem.GetEffectivePlaybackDuration);\n"
      "  Keep('playback without start-next', TheItem.GetEffectivePlaybackDurationEx([ptStartNext]));\n"
      "  Keep('end', TheItem.GetEffectivePlaybackEnd);\n"
      "  Keep('end without cue-out', TheItem.GetEffectivePlaybackEndEx([ptCueOut]));\n"
      "  Keep('display', TheItem.GetEffectiveDisplayDuration);\n"
      "  Keep('display end', TheItem.GetEffectiveDisplayEnd);\n"
      "  Keep('preroll', TheItem.GetEffectivePreroll);\n"
      "  Keep('audible', TheItem.GetAudibleDuration);\n"
      "  Keep('fade end', TheItem.GetFadeEnd);\n"
      "  Keep('cue-out', TheItem.GetEffectiveCuePosition(ptCueOut));\n"
      "end.",
      [&](TSkarvelScript& h) {
        Offer(h, "TheItem", "IPlaylistItem", item);
        // Keep files each value under its label, with arguments counted from 0. It writes to a
        // local map by reference, which works because the script runs to its end inside Run.
        h.AddFunction("procedure Keep(const N: string; V: double);", [&](script::TNativeCall& c) { read[c.Text(0)] = c.Float(1); });
      });
  // The labels must match those in the script letter for letter, as they are the keys by which the
  // two maps are compared.
  const std::map<std::string, double> expected = {
      {"playback", item->GetEffectivePlaybackDuration()},
      {"playback without start-next", item->GetEffectivePlaybackDurationEx(TCuePositionTypes{ptStartNext})},
      {"end", item->GetEffectivePlaybackEnd()},
      {"end without cue-out", item->GetEffectivePlaybackEndEx(TCuePositionTypes{ptCueOut})},
      {"display", item->GetEffectiveDisplayDuration()},
      {"display end", item->GetEffectiveDisplayEnd()},
      {"preroll", item->GetEffectivePreroll()},
      {"audible", item->GetAudibleDuration()},
      {"fade end", item->GetFadeEnd()},
      {"cue-out", item->GetEffectiveCuePosition(ptCueOut)},
  };
  // Comparing whole maps also fails on a missing or extra label. The doubles must be equal to the
  // last bit, so a value may not be rounded on its way through the script.
  EXPECT_EQ(read, expected);
  // the ignored positions reach the item: leaving out the start-next lengthens the playback
  EXPECT_GT(read["playback without start-next"], read["playback"]);
}

// The operations behind the traversal placeholders stay on their slots: the
// call after them expands the item's variables, the placeholders are refused.
TEST_F(ScriptApiItemsTest, TheCallAfterThePlaceholdersExpandsTheItemsVariables) {
  auto item = SineItem(440, 1.0);
  // %h becomes the hour of the time passed in. 46000 + 14.5 / 24 is 14:30 on that day, so the name
  // turns into news-14.wav.
  item->SetFilename((fRoot / "news-%h.wav").string());
  item->SetOptions({pioExpandVariables});
  // The second call passes 15:30 but finds no %h left, so Changed has to stay False. Resetting it
  // beforehand keeps the True of the first call from being taken for a second expansion.
  const std::string printed = Run(
      "var Changed: boolean;\n"
      "begin\n"
      "  Changed := False;\n"
      "  TheItem.ExpandVariables(46000 + 14.5 / 24, Changed);\n"
      "  if Changed then Print('changed');\n"
      "  Changed := False;\n"
      "  TheItem.ExpandVariables(46000 + 15.5 / 24, Changed);\n"
      "  if not Changed then Print('nothing left to expand');\n"
      "  try TheItem.FilteredMethod_FBD14DCB6DEC6D8A1BF706917E0AD6DD; except Print('refused'); end;\n"
      "end.",
      [&](TSkarvelScript& h) { Offer(h, "TheItem", "IPlaylistItem", item); });
  EXPECT_EQ(printed, "changed\nnothing left to expand\nrefused\n");
  // Still 14 and not 15, which confirms that the second call left the name alone.
  EXPECT_EQ(item->GetFilename(), (fRoot / "news-14.wav").string());
}

TEST_F(ScriptApiItemsTest, CastsTellAnItemsAndAnActionsKind) {
  auto file = SineItem(440, 1.0);
  auto dummy = Instance().GetFactory().CreateDummyPlaylistItem();
  auto database = CreateAction("DatabaseLoadPlaylist");
  auto emergency = CreateAction("EmergencyActionContainer");
  auto plain = CreateAction("DummyAction");
  // A null here would make the refused casts below meaningless, so the test stops at once.
  ASSERT_TRUE(database && emergency && plain);
  struct TCast {
    const char* Object;
    const char* Interface;
  };
  // Each interface but the last is tried on an object that has it and on one that lacks it;
  // IRemoteAction gets only the refusal here. The expected text further down follows this order,
  // so a row added or moved here has to be changed there too.
  const TCast casts[] = {{"FileItem", "IFilePlaylistItem"},       {"DummyItem", "IFilePlaylistItem"},
                         {"DatabaseAction", "IDatabaseAction"},   {"PlainAction", "IDatabaseAction"},
                         {"EmergencyAction", "IEmergencyAction"}, {"PlainAction", "IEmergencyAction"},
                         {"PlainAction", "IRemoteAction"}};
  // Collects one guarded statement per row, which prints "FileItem as IFilePlaylistItem" when the
  // cast works and the same with "not " in front when it raises. A cast that gave nil would print
  // nothing, and the missing line would fail the comparison.
  std::string tries;
  for (const auto& cast : casts) {
    const std::string what = std::string(cast.Object) + " as " + cast.Interface;
    tries += "  try if (" + std::string(cast.Object) + " as " + cast.Interface + ") <> nil then Print('" + what + "'); except Print('not " +
             what + "'); end;\n";
  }
  // After the casts the script sets two values through the cast interface, and they are read back
  // from the C++ object at the end. AsFile on the dummy item must answer nil, whereas the cast of
  // the same item raises.
  const std::string printed = Run(
      "var D: IDatabaseAction;\nbegin\n" + tries +
          "  Print(FileItem.AsFile.GetFilename);\n"
          "  if DummyItem.AsFile = nil then Print('no file');\n"
          "  D := DatabaseAction as IDatabaseAction;\n"
          "  D.SetDatabaseID('db1');\n"
          "  D.SetSubPlaylist(2);\n"
          "end.",
      [&](TSkarvelScript& h) {
        Offer(h, "FileItem", "IPlaylistItem", file);
        Offer(h, "DummyItem", "IPlaylistItem", dummy);
        Offer(h, "DatabaseAction", "IAction", database);
        Offer(h, "EmergencyAction", "IAction", emergency);
        Offer(h, "PlainAction", "IAction", plain);
      });
  EXPECT_EQ(printed,
            "FileItem as IFilePlaylistItem\nnot DummyItem as IFilePlaylistItem\nDatabaseAction as IDatabaseAction\n"
            "not PlainAction as IDatabaseAction\nEmergencyAction as IEmergencyAction\nnot PlainAction as IEmergencyAction\n"
            "not PlainAction as IRemoteAction\n" +
                file->GetFilename() + "\nno file\n");
  auto target = std::dynamic_pointer_cast<IDatabaseAction>(database);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->GetDatabaseID(), "db1");
  EXPECT_EQ(target->GetSubPlaylist(), 2);
}

TEST_F(ScriptApiItemsTest, AnActionCommandsListRunsFromAScript) {
  // Built from the inside out: the counting action goes into the command's list, and the command
  // into the controller, where the script looks it up.
  auto command = CreateInstanceObject<TActionCommand>(Instance());
  command->SetCommand("JINGLE");
  auto action = CreateInstanceObject<TCountingRemoteAction>(Instance());
  action->SetTitle("count");
  command->GetActions()->Add(action);
  auto commands = Data().GetActionCommandController()->GetCommands();
  // The script takes command 0, so the controller's list has to be empty before this.
  commands->Add(command);
  // The cast to IRemoteAction succeeds because the counting class derives from the remote action
  // base. The action then runs twice, once through the list for playlist 2 and once directly for
  // playlist 4.
  const std::string printed = Run(
      "var C: IActionCommand; A: IAction; R: IRemoteAction;\n"
      "begin\n"
      "  C := Instance.GetActionCommandController.GetCommands.GetItem(0);\n"
      "  Print(C.GetCommand + ': ' + C.GetActions.GetCaptions);\n"
      "  A := C.GetActions.GetItem(0);\n"
      "  A.SetTimeOffset(5);\n"
      "  A.SetOptions([aoIgnoreErrors]);\n"
      "  R := A as IRemoteAction;\n"
      "  R.SetRemoteID(3);\n"
      "  C.GetActions.Execute(2, 0);\n"
      "  A.Execute(4, 0);\n"
      "  Print(A.CloneAsAction.GetTitle);\n"
      "end.");
  // The captions are asked for again after the script has changed the time offset and options, so
  // the comparison relies on their depending on neither.
  EXPECT_EQ(printed, "JINGLE: " + command->GetActions()->GetCaptions() + "\ncount\n");
  EXPECT_EQ(action->Runs, 2);
  // The direct call came last, so its playlist 4 has replaced the 2 from the list's run.
  EXPECT_EQ(action->LastPlaylist, 4);
  EXPECT_EQ(action->GetTimeOffset(), 5);
  EXPECT_EQ(action->GetOptions(), TActionOptions{aoIgnoreErrors});
  EXPECT_EQ(action->GetRemoteID(), 3);
  // Takes the command back out of the controller, which belongs to the instance and not to this
  // test.
  commands->Remove(command);
}

TEST_F(ScriptApiItemsTest, AMetadataHandlerTakesWhatItReadOutOfTheScriptsSets) {
  // Both items are made with the same arguments and have to stand for the same audio file;
  // otherwise the sidecar saved through one would not be found through the other.
  auto stored = SineItem(440, 1.0);
  stored->SetTitle("From the sidecar");
  stored->SaveSMD();
  auto fresh = SineItem(440, 1.0);
  // With the title emptied, the text checked later can only have come from the sidecar.
  fresh->SetTitle("");
  // ReadSMDEx changes the sets it is given: a part it has read is taken out. Parts goes in as
  // [mpGeneral] and comes back empty, which the script reports as 'general read'.
  const std::string printed = Run(
      "var H: IMetadataHandler; Parts: TMetadataParts; Markers: TCuePositionTypes;\n"
      "begin\n"
      "  H := Factory.CreateMetadataHandler(Fresh);\n"
      "  Parts := [mpGeneral];\n"
      "  Markers := [];\n"
      "  H.ReadSMDEx(Parts, Markers);\n"
      "  if Parts = [] then Print('general read');\n"
      "  Print(Fresh.GetTitle);\n"
      "end.",
      [&](TSkarvelScript& h) { Offer(h, "Fresh", "IFilePlaylistItem", fresh); });
  EXPECT_EQ(printed, "general read\nFrom the sidecar\n");
  EXPECT_EQ(fresh->GetTitle(), "From the sidecar");
}

TEST_F(ScriptApiItemsTest, WrongArgumentsRaiseIntoTheScript) {
  struct TCase {
    const char* Name;
    // A single statement without its semicolon, placed inside the script's try block.
    const char* Statement;
  };
  // Index 0 is already past the end of a new action list. Index 5 needs a controller with fewer
  // than six commands. NoItem is never assigned, so it is still nil when its method is called.
  const TCase cases[] = {
      {"action list index past the end", "Factory.CreateActionList.GetItem(0)"},
      {"negative action list index", "Factory.CreateActionList.GetItem(-1)"},
      {"command list index past the end", "Instance.GetActionCommandController.GetCommands.GetItem(5)"},
      {"metadata handler without an item", "Factory.CreateMetadataHandler(TheFile).SetItem(nil)"},
      {"method of a nil item", "NoItem.GetTitle"},
      {"cast of an action list to a remote action", "Remote := Factory.CreateActionList as IRemoteAction"},
  };
  auto file = SineItem(440, 1.0);
  for (const auto& row : cases) {
    SCOPED_TRACE(row.Name);
    // 'passed' stands directly after the statement and prints only if nothing was raised. The
    // output must be exactly "raised", which also shows that the script can catch the error and
    // carry on to its end.
    const std::string printed = Run(std::string("var NoItem: IPlaylistItem; Remote: IRemoteAction;\nbegin\n  try\n    ") + row.Statement +
                                        ";\n    Print('passed');\n  except\n    Print('raised');\n  end;\nend.",
                                    [&](TSkarvelScript& h) { Offer(h, "TheFile", "IFilePlaylistItem", file); });
    EXPECT_EQ(printed, "raised\n");
  }
}

}  // namespace
}  // namespace skarvel::test
