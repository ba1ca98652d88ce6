// Background scripts driving the headless playout on the virtual clock: they
// load at the playout's start, load a playlist and start it by commands,
// react to players, timers and runtime data, survive their own errors and
// runaway loops, reload when their file changes and end with the playout.
#include <gtest/gtest.h>

#include <set>

#include "Instance/actions/StandardActions.h"
#include "Instance/services/RemoteInterfaces.h"
#include "Playlist/FileNames.h"
#include "ScriptingTestSupport.h"

namespace skarvel::test {
namespace {

// Tests register their scripts first and call StartPlayout afterwards, since it is the start that
// loads them. What a script did is then read back from the log, where its lines carry a prefix of
// the test's choosing.
class BackgroundScripts : public ScriptingFixture {
protected:
  // Two items of distinct tones as a playlist file.
  std::string TonePlaylist() {
    // The tones differ so that the log can tell the items by title ("400 Hz", "600 Hz") and the
    // recorded output can tell them by frequency.
    IPlaylistPtr list = Instance().GetFactory().CreatePlaylist();
    for (auto [frequency, seconds] : {std::pair{400, 1.0}, std::pair{600, 1.0}}) {
      auto item = SineItem(frequency, seconds);
      item->SetDuration(seconds);
      list->Add(item);
    }
    const std::string file = (fRoot / "tones.skp").string();
    list->SaveToFile(file);
    // The full path goes back to the caller, who pastes it into a PLAYLIST 1 LOAD command inside
    // the script's source.
    return file;
  }
  // Registering does not load: the script stays unloaded until StartPlayout. The returned handle
  // lets a test set the step limit or ask IsLoaded.
  TNotificationScriptPtr Background(const std::string& iName, const std::string& iSource) {
    return Scripting()->AddNotificationScript(WriteScript(iName, iSource));
  }
  // Plays in steps, as the audio driver renders, so that every event is handled in turn.
  void PlayFor(int64_t iMilliseconds, int64_t iStep = 100) {
    // Only whole steps are played, so a time that is no multiple of the step is rounded up: 2600
    // ms gives 26 steps of 100, while 250 ms would give three, 300 ms in all.
    for (int64_t t = 0; t < iMilliseconds; t += iStep) Play(iStep);
  }
};

// The test itself gives no play command: OnStartup loads the list, turns the automation on and
// plays, and the other handlers log what comes of it.
TEST_F(BackgroundScripts, DriveThePlayoutAndReactToItsEvents) {
  const std::string playlist = TonePlaylist();
  Background("events.sks",
             "var Ticks: Integer;\n"
             "procedure OnLoad; begin SystemLog('script: load'); end;\n"
             "procedure OnStartup;\n"
             "begin\n"
             "  SystemLog('script: startup');\n"
             "  ExecuteCommand('PLAYLIST 1 LOAD " + playlist + "');\n"
             "  ExecuteCommand('AUTOMATION 1 ON');\n"
             "  ExecuteCommand('AUTOMATION 1 PLAY');\n"
             "  EnableTimer(400);\n"
             "end;\n"
             "procedure OnPlayerStart(iPlaylist, iPlayer: Integer; iItem: IPlaylistItem);\n"
             "begin SystemLog('script: start ' + IntToStr(iPlaylist) + ' ' + iItem.GetTitle); end;\n"
             "procedure OnPlayerStop(iPlaylist, iPlayer: Integer; iPlayed: TTimeValue; iItem: IPlaylistItem);\n"
             "begin SystemLog('script: stop ' + iItem.GetTitle); end;\n"
             "procedure OnItemStart(iItem: IPlaylistItem; iRegion: Integer; iOnAir: Boolean; iID: string);\n"
             "begin SystemLog('script: item ' + iItem.GetTitle); end;\n"
             "procedure OnTimer;\n"
             "begin Inc(Ticks); SystemLog('script: tick ' + IntToStr(Ticks)); if Ticks = 3 then DisableTimer; end;\n"
             "procedure OnRuntimeDataChange(iKey, iValue: string); begin SystemLog('script: data ' + iKey + '=' + iValue); end;\n"
             "procedure OnExecuteCommand(iCommand: string); begin if iCommand = 'HELLO' then SetRuntimeData('Greeted', 'yes'); end;\n");
  StartPlayout();
  // Long enough for both one-second tones and for the ticks at 400, 800 and 1200 ms. The timer
  // repeats until the script disables it at the third tick; left running it would reach six ticks
  // by 2400 ms.
  PlayFor(2600);
  // One command sets off a chain: OnExecuteCommand stores Greeted, and that change comes back to
  // the script as OnRuntimeDataChange. The handler compares the text, so other commands store
  // nothing.
  Data().GetService<IRemoteController>()->ExecuteCommand("HELLO");
  Settle();
  auto lines = ScriptLines("script: ");
  // the timer and the players run side by side: compare each thread of events in its own order
  auto only = [&](std::initializer_list<const char*> iPrefixes) {
    std::vector<std::string> r;
    // The outer loop runs over the log, so the result keeps the order of the events and not that
    // of the prefixes.
    for (const auto& l : lines)
      for (const char* p : iPrefixes)
        if (l.rfind(p, 0) == 0) r.push_back(l);
    return r;
  };
  EXPECT_EQ(only({"script: load", "script: startup", "script: tick"}),
            (std::vector<std::string>{"script: load", "script: startup", "script: tick 1", "script: tick 2", "script: tick 3"}));
  // The space at the end of "script: start " matters: without it "script: startup" would match as
  // well.
  EXPECT_EQ(only({"script: start ", "script: stop "}),
            (std::vector<std::string>{"script: start 0 400 Hz", "script: stop 400 Hz", "script: start 0 600 Hz",
                                      "script: stop 600 Hz"}));
  EXPECT_EQ(only({"script: data"}), (std::vector<std::string>{"script: data Greeted=yes"}));
  EXPECT_EQ(only({"script: item"}), (std::vector<std::string>{"script: item 400 Hz", "script: item 600 Hz"}));
  // and the tones were heard in the order the script started them
  auto heard = Timeline(fAir->Take(), {400, 600});
  // Stops the test before the two index accesses below could read past the end.
  ASSERT_GE(heard.size(), 2u);
  EXPECT_EQ(heard[0].Frequency, 400);
  EXPECT_EQ(heard[1].Frequency, 600);
}

// The "Startup" action list runs after the start that switches the scripts
// on: a script hears the start first and then every command of the list.
TEST_F(BackgroundScripts, HearTheStartAndThenTheStartupActions) {
  IActionListPtr actions = Instance().GetFactory().CreateActionList();
  for (const char* command : {"GOOD MORNING", "NEWS AT SIX"}) {
    auto action = std::dynamic_pointer_cast<TExecuteCommandAction>(
        Instance().GetFactory().CreateObjectByClassID(IAction::IID, "ExecuteCommand"));
    // The factory is asked for an IAction by class name; SetCommand belongs to the concrete class,
    // so the cast has to succeed before the pointer is used.
    ASSERT_TRUE(action);
    action->SetCommand(command);
    actions->Add(action);
  }
  // The list has to be saved before StartPlayout, because it is during the start that it is read
  // and run.
  SaveStandardActionList(Instance(), salStartup, actions);
  Background("listener.sks",
             "procedure OnStartup; begin SystemLog('script: startup'); end;\n"
             "procedure OnExecuteCommand(iCommand: string); begin SystemLog('script: heard ' + iCommand); end;\n");
  StartPlayout();
  // Comparing the whole sequence catches a command heard before OnStartup as well as one that is
  // lost, doubled or out of order.
  EXPECT_EQ(ScriptLines("script: "),
            (std::vector<std::string>{"script: startup", "script: heard GOOD MORNING", "script: heard NEWS AT SIX"}));
}

// A cart's start and stop and a change of the on-air mode each reach the script with their
// arguments, including the cart and the item it holds.
TEST_F(BackgroundScripts, ReactToTheCartwall) {
  Background("carts.sks",
             "procedure OnCartwallPlayerStart(iIndex: Integer; iCart: IAudioCartwallItem; iItem: IPlaylistItem);\n"
             "begin SystemLog('script: cart start ' + IntToStr(iIndex) + ' ' + iItem.GetTitle + ' ' + iCart.GetPlaylistItem.GetTitle); end;\n"
             "procedure OnCartwallPlayerStop(iIndex: Integer; iCart: IAudioCartwallItem; iItem: IPlaylistItem; iPlayed: TTimeValue);\n"
             "begin SystemLog('script: cart stop ' + IntToStr(iIndex) + ' ' + FormatFloat('0.0', iPlayed)); end;\n"
             "procedure OnCartwallOnAirModeChange(iOld, iNew: TCartwallOnAirMode);\n"
             "begin SystemLog('script: mode ' + IntToStr(Ord(iOld)) + ' ' + IntToStr(Ord(iNew))); end;\n");
  StartPlayout();
  ASSERT_TRUE(Cartwall());
  auto cart = AddCart(600, 0.5);
  ASSERT_TRUE(cart);
  // Takes away what the air output has recorded so far, so that the timeline at the end covers the
  // cart alone.
  fAir->Take();
  Cartwall()->GetActivePage()->GetPlayerControlOfItem(cart)->Play();
  Settle();
  // Eight steps make 800 ms, enough for the half-second cart to run out by itself and for its stop
  // event to be handled.
  for (int i = 0; i < 8; ++i) Play(100);
  Cartwall()->SetOnAirMode(oamPFL);
  Settle();
  // The index is asked of the cart, so the expected lines do not depend on how the cartwall
  // numbers its cells.
  const int index = cart->GetIndex();
  // The played time is formatted to one decimal, which gives 0.5 for the whole cart. "mode 0 2" is
  // the old and the new mode as ordinals: the cartwall began at 0, and oamPFL is 2.
  EXPECT_EQ(ScriptLines("script: "),
            (std::vector<std::string>{"script: cart start " + std::to_string(index) + " 600 Hz 600 Hz",
                                      "script: cart stop " + std::to_string(index) + " 0.5", "script: mode 0 2"}));
  auto heard = Timeline(fAir->Take(), {600});
  ASSERT_EQ(heard.size(), 1u);
}

// OnPlayerStart never returns by itself, so only the step limit can end it. The playlist must
// still move on to the second tone, whose start event then runs into the limit again.
TEST_F(BackgroundScripts, ARunawayEventIsStoppedAndThePlayoutGoesOn) {
  const std::string playlist = TonePlaylist();
  auto script = Background("runaway.sks",
                           "procedure OnStartup;\n"
                           "begin ExecuteCommand('PLAYLIST 1 LOAD " + playlist + "'); ExecuteCommand('AUTOMATION 1 ON');"
                           " ExecuteCommand('AUTOMATION 1 PLAY'); end;\n"
                           "procedure OnPlayerStart(iPlaylist, iPlayer: Integer; iItem: IPlaylistItem);\n"
                           "var n: Integer;\n"
                           "begin\n"
                           "  SystemLog('script: start ' + iItem.GetTitle);\n"
                           "  while True do Inc(n);\n"
                           "end;\n");
  // Set before the start, so that the limit already holds for the script's first event.
  script->SetStepLimit(200000);
  StartPlayout();
  PlayFor(2600);
  // The line is logged ahead of the endless loop, so it shows that the handler was entered for
  // both items.
  EXPECT_EQ(ScriptLines("script: "), (std::vector<std::string>{"script: start 400 Hz", "script: start 600 Hz"}));
  EXPECT_EQ(CountLogged(lcError, "Runtime error \"Script exceeded its step limit\" in background script " +
                                     (fRoot / "runaway.sks").string() + " (line 7, column 3) handling message: MSG_PLAYERCONTROL_START"),
            2);
  auto heard = Timeline(fAir->Take(), {400, 600});
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[1].Frequency, 600);
}

TEST_F(BackgroundScripts, AnExceptionInAnEventIsLoggedWithScriptNameAndLine) {
  Background("raises.sks",
             "procedure OnExecuteCommand(iCommand: string);\n"
             "begin\n"
             "  if iCommand = 'BOOM' then\n"
             "    raise Exception.Create('no ' + iCommand);\n"
             "  SystemLog('script: ' + iCommand);\n"
             "end;\n");
  StartPlayout();
  auto remote = Data().GetService<IRemoteController>();
  // BOOM leaves the handler at the raise, so its SystemLog line is not reached; AFTER follows with
  // no settling in between and takes the normal path.
  remote->ExecuteCommand("BOOM");
  remote->ExecuteCommand("AFTER");
  Settle();
  EXPECT_EQ(CountLogged(lcError, "Runtime error \"no BOOM\" in background script " + (fRoot / "raises.sks").string() +
                                     " (line 4, column 5) handling message: MSG_EXECUTE"),
            1);
  // the script stays loaded and gets the next message
  EXPECT_EQ(ScriptLines("script: "), (std::vector<std::string>{"script: AFTER"}));
}

TEST_F(BackgroundScripts, OnSystemLogIsNotFedItsOwnLines) {
  // Without this the fixture's log would not broadcast its entries, and OnSystemLog would have
  // nothing to hear.
  AnnounceLogEntries();
  Background("echo.sks",
             "procedure OnSystemLog(iCategory: TLogCategory; iText: string);\n"
             "begin SystemLog('echo: ' + iText); end;\n");
  StartPlayout();
  Instance().GetSystemLog()->Log(lcWarning, "disk almost full");
  // the same text as the script's echo, from elsewhere: one of the two is heard
  Instance().GetSystemLog()->Log(lcWarning, "echo: disk almost full");
  // Extra rounds give a feedback loop time to show: if the script heard its own lines, each echo
  // would produce another with one more "echo: " in front.
  for (int i = 0; i < 5; ++i) Play(100);
  // The script also echoes whatever else is logged, so only the lines about the disk are compared.
  // The test's own two entries are warnings and do not appear here, since ScriptLines reads the
  // info category.
  std::vector<std::string> disk;
  for (const auto& line : ScriptLines("echo: "))
    if (line.find("disk") != std::string::npos) disk.push_back(line);
  // The first warning gives the first line. The second warning already begins with "echo: " and
  // gains another, which shows that a line from elsewhere is not dropped just because the script
  // wrote the same text.
  EXPECT_EQ(disk, (std::vector<std::string>{"echo: disk almost full", "echo: echo: disk almost full"}));
}

// OnLoad arms the plain timer twice, for 1000 and then for 5000 ms, and a named one beside it; the
// second call has to replace the first and leave the named timer alone.
TEST_F(BackgroundScripts, ReArmingATimerDropsItsEarlierMessage) {
  Background("timers.sks",
             "procedure OnLoad; begin EnableTimer(1000); EnableTimer(5000); EnableTimerEx('a', 700); end;\n"
             "procedure OnTimer; begin SystemLog('script: timer'); end;\n"
             "procedure OnTimerEx(iID: string); begin SystemLog('script: ' + iID); if iID = 'a' then DisableTimerEx('a'); end;\n");
  StartPlayout();
  // At 4900 ms the dropped 1000 ms timer would have fired long ago. The named timer fired at 700
  // ms and disabled itself, so it is there just once.
  Play(4900);
  EXPECT_EQ(ScriptLines("script: "), (std::vector<std::string>{"script: a"}));
  // Now at 5100 ms, past the 5000 ms of the second call.
  Play(200);
  EXPECT_EQ(ScriptLines("script: "), (std::vector<std::string>{"script: a", "script: timer"}));
  // The timer repeats with the new interval: the next tick is due at 10000 ms, and the clock
  // stands at 10100.
  Play(5000);
  EXPECT_EQ(ScriptLines("script: timer").size(), 2u);
}

TEST_F(BackgroundScripts, AFailedReloadKeepsThePreviousVersionAndReportsOnce) {
  auto script = Background("reload.sks",
                           "procedure OnLoad; begin EnableTimer(1000); end;\n"
                           "procedure OnUnload; begin SystemLog('script: unload v1'); end;\n"
                           "procedure OnTimer; begin SystemLog('script: v1'); end;\n");
  StartPlayout();
  // One tick of the first version before its file changes, as the base for the counts below.
  Play(1000);
  ASSERT_EQ(ScriptLines("script: v1").size(), 1u);
  // The call to SystemLog lacks its closing parenthesis, so this version cannot be compiled.
  WriteScript("reload.sks", "procedure OnTimer; begin SystemLog('script: broken' end;\n");
  // Six more seconds give six more ticks of the old version, seven with the first, and time for
  // more than one look at the file.
  for (int i = 0; i < 6; ++i) Play(1000);
  // the old version goes on; the error came once, not at every check
  EXPECT_EQ(ScriptLines("script: v1").size(), 7u);
  EXPECT_EQ(CountLogged(lcError, "Error reloading background script " + (fRoot / "reload.sks").string()), 1);
  // The new source has to compile before the old version is let go, so a failed reload does not
  // run OnUnload.
  EXPECT_TRUE(ScriptLines("script: unload").empty());
  WriteScript("reload.sks",
              "procedure OnLoad; begin SystemLog('script: load v2'); EnableTimer(1000); end;\n"
              "procedure OnTimer; begin SystemLog('script: v2'); end;\n");
  // Three seconds cover the reload and at least one tick of the new version's timer.
  for (int i = 0; i < 3; ++i) Play(1000);
  EXPECT_EQ(ScriptLines("script: unload v1").size(), 1u);
  EXPECT_EQ(ScriptLines("script: load v2").size(), 1u);
  // A lower bound, since the tick count depends on when within the three seconds the change was
  // noticed.
  EXPECT_GE(ScriptLines("script: v2").size(), 1u);
  // The old version may still have ticked before the reload, so its count is taken now and must
  // stay the same from here on.
  const size_t v1 = ScriptLines("script: v1").size();
  Play(3000);
  // the first version's timer died with it
  EXPECT_EQ(ScriptLines("script: v1").size(), v1);
  // The handle from before the start still stands for the script after the reload.
  EXPECT_TRUE(script->IsLoaded());
}

TEST_F(BackgroundScripts, StartupAndShutdownAreRaisedAsTheirNamesSay) {
  Background("life.sks",
             "procedure OnLoad; begin SystemLog('script: load'); end;\n"
             "procedure OnStartup; begin SystemLog('script: startup'); end;\n"
             "procedure OnShutdown; begin SystemLog('script: shutdown'); end;\n"
             "procedure OnUnload; begin SystemLog('script: unload'); end;\n");
  EXPECT_TRUE(ScriptLines("script: ").empty());  // not before the playout starts
  StartPlayout();
  EXPECT_EQ(ScriptLines("script: "), (std::vector<std::string>{"script: load", "script: startup"}));
  // Stopped here and not left to TearDown, so that the log can still be compared; TearDown's own
  // call then returns at once because fPlayoutStarted is false.
  StopPlayout();
  // OnShutdown comes before OnUnload, so a script can still act on the playout's end while it is
  // loaded.
  EXPECT_EQ(ScriptLines("script: "),
            (std::vector<std::string>{"script: load", "script: startup", "script: shutdown", "script: unload"}));
}

TEST_F(BackgroundScripts, ALoadErrorLeavesTheScriptUnloadedAndSaysWhy) {
  // Both scripts can be registered without complaint; the errors come up when the start tries to
  // activate them.
  auto empty = Scripting()->AddNotificationScript("");
  auto broken = Background("broken.sks", "procedure OnLoad; begin x := 1; end;\n");
  StartPlayout();
  EXPECT_FALSE(empty->IsLoaded());
  EXPECT_FALSE(broken->IsLoaded());
  // The script is named by its file name in the message, which is why the quotes are empty here.
  EXPECT_EQ(CountLogged(lcError, "Error (de-)activating object \"\": File name is not specified"), 1);
  // Column 25 is where x stands: "procedure OnLoad; begin " takes up the first 24 characters.
  EXPECT_EQ(CountLogged(lcError, "Error (de-)activating object \"" + (fRoot / "broken.sks").string() +
                                     "\": [Error] " + (fRoot / "broken.sks").string() + "(1:25): Unknown identifier 'x'"),
            1);
}

TEST_F(BackgroundScripts, AScriptWithItsOwnMainBlockLoadsAndRunsIt) {
  // OnLoad prints a variable that only the main block sets, so the expected text appears only if
  // the main block has run before OnLoad.
  auto withMain = Background("main.sks", R"(
var Greeting: string;
procedure OnLoad;
begin
  SystemLog('main: ' + Greeting);
end;
begin
  Greeting := 'set by the main block';
end.
)");
  auto declarationsOnly = Background("plain.sks", "procedure OnLoad; begin SystemLog('main: declarations only'); end;\n");
  StartPlayout();
  EXPECT_TRUE(withMain->IsLoaded());
  EXPECT_TRUE(declarationsOnly->IsLoaded());
  const auto lines = ScriptLines("main: ");
  // Compared as sets because the order in which the two scripts log is not fixed.
  EXPECT_EQ(std::set<std::string>(lines.begin(), lines.end()),
            (std::set<std::string>{"main: set by the main block", "main: declarations only"}));
}

TEST_F(BackgroundScripts, RunScriptCommandPassesItsParametersOn) {
  // The script stores its parameters as runtime data, where the test can read them after the run.
  const std::string file = WriteScript("run.sks", "begin SetRuntimeData('Given', ScriptParameters); end.");
  WriteScript("bad.sks", "begin x; end.");
  StartPlayout();
  auto remote = Data().GetService<IRemoteController>();
  // With the file name in quotes, the rest of the command, "one two", reaches the script as its
  // parameters.
  remote->ExecuteCommand("RUNSCRIPT \"" + file + "\" one two");
  Settle();
  EXPECT_EQ(Instance().GetRuntimeData("Given"), "one two");
  // This script fails to compile; the failure is to be logged once and not to escape into the
  // test.
  remote->ExecuteCommand("RUNSCRIPT " + (fRoot / "bad.sks").string());
  remote->ExecuteCommand("runscript " + file);
  Settle();
  EXPECT_EQ(CountLogged(lcError, "Error running script " + (fRoot / "bad.sks").string() + ": [Error] "), 1);
  // the module serves on
  remote->ExecuteCommand("RUNSCRIPT " + file);
  Settle();
  // The unquoted form leaves no room for parameters, so this run replaces the earlier "one two"
  // with an empty text.
  EXPECT_EQ(Instance().GetRuntimeData("Given"), "");
}

// Background scripts as the user configures them: the category "scripting",
// numbered sections "NotificationScript<n>", read when the module starts.
class ConfiguredBackgroundScripts : public BackgroundScripts {
protected:
  // The files and the configuration must be in place before the instance starts, as the module
  // reads its sections then; registering the scripts from the test body would bypass that reading.
  void Configure() override {
    BackgroundScripts::Configure();
    const auto first = fRoot / "first.sks", second = fRoot / "second.sks";
    std::ofstream(first) << "procedure OnStartup; begin SystemLog('script: first'); end;\n";
    std::ofstream(second) << "procedure OnStartup; begin SystemLog('script: second'); end;\n";
    // The first section switches its options off with "-", while the second has no Options entry
    // and so shows the default.
    WriteConfig("scripting", "[NotificationScript0]\nFilename=" + first.string() + "\nOptions=-\n[NotificationScript1]\nFilename=" +
                                 second.string() + "\n");
  }
};

TEST_F(ConfiguredBackgroundScripts, LoadInOrderWhenThePlayoutStarts) {
  auto scripts = Scripting()->GetNotificationScripts();
  ASSERT_EQ(scripts.size(), 2u);
  // Auto-reload is on unless the configuration takes it away: the "-" of section 0 clears it, and
  // section 1, which says nothing, keeps it.
  EXPECT_FALSE(scripts[0]->GetOptions().Contains(nsoAutoReload));
  EXPECT_TRUE(scripts[1]->GetOptions().Contains(nsoAutoReload));
  // Reading the configuration only registers the scripts; loading waits for the start.
  EXPECT_FALSE(scripts[0]->IsLoaded());
  StartPlayout();
  EXPECT_TRUE(scripts[0]->IsLoaded() && scripts[1]->IsLoaded());
  auto lines = ScriptLines("script: ");
  std::sort(lines.begin(), lines.end());  // each script starts on its own thread
  EXPECT_EQ(lines, (std::vector<std::string>{"script: first", "script: second"}));
  // An explicit stop, so that the unloaded state can be checked while the module still exists.
  StopPlayout();
  EXPECT_FALSE(scripts[0]->IsLoaded() || scripts[1]->IsLoaded());
}

// One command line and what the parser should make of it; File and Parameters count only where
// Matches is true.
struct TRunScriptCase {
  const char* Command;
  bool Matches;
  const char* File;
  const char* Parameters;
};

// Without quotes, all that follows the single space after the word is the file name, blanks
// included: a second space stays in front of the path, and "my file.sks" stays whole. Parameters
// can follow only a quoted name. The word must be in upper case, and a command without a file name
// is no match.
TEST(RunScriptCommand, TakesTheFileAndWhatFollowsAQuotedName) {
  const TRunScriptCase cases[] = {
      {"RUNSCRIPT /x/a.sks", true, "/x/a.sks", ""},
      {"RUNSCRIPT /x/my file.sks", true, "/x/my file.sks", ""},
      {"RUNSCRIPT  /x/a.sks", true, " /x/a.sks", ""},
      {"RUNSCRIPT \"/x/my file.sks\" a b", true, "/x/my file.sks", "a b"},
      {"RUNSCRIPT \"/x/a.sks\"", true, "/x/a.sks", ""},
      {"runscript /x/a.sks", false, "", ""},
      {"RUNSCRIPT", false, "", ""},
      {"RUNSCRIPT ", false, "", ""},
  };
  for (const auto& c : cases) {
    // Adds the command to a failure's message, since the checks are shared by all the cases.
    SCOPED_TRACE(c.Command);
    std::string file, parameters;
    EXPECT_EQ(TScriptingModule::ParseRunScriptCommand(c.Command, file, parameters), c.Matches);
    // For a command that is no match, what the parser leaves in the two strings is not checked.
    if (!c.Matches) continue;
    EXPECT_EQ(file, c.File);
    EXPECT_EQ(parameters, c.Parameters);
  }
}

}  // namespace
}  // namespace skarvel::test
