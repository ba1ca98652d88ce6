// Scripts reach the instance's services: the file manager's settings and
// files, automatic cue points, modules and the playout module, the playout
// engine's events and players, runs of messages, runnables and items told of
// their start; checked on the program's objects of the headless playout.
#include <gtest/gtest.h>

#include <filesystem>

#include "Classes/interfaces/LogicEngineInterface.h"
#include "Instance/actions/StandardActions.h"
#include "Instance/core/Modules.h"
#include "Instance/services/EventList.h"
#include "Instance/services/RemoteInterfaces.h"
#include "Playlist/FileManagerInterface.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "ScriptingTestSupport.h"
#include "modules/BassAudio/AnalysisFixtures.h"
#include "modules/Scripting/ScriptApi.h"
#include "modules/Scripting/ScriptHost.h"

namespace skarvel::test {
namespace {

// Objects and native functions gathered in the two vectors reach a script only through Host, which
// registers them before it compiles. Whatever a script names must therefore be offered before Host
// is called, and a host already built does not see later offers.
class ScriptApiInstanceServicesTest : public ScriptingFixture {
protected:
  void SetUp() override {
    ScriptingFixture::SetUp();
    StartPlayout();
  }
  void TearDown() override {
    // the objects go before the instance they belong to
    fObjects.clear();
    // These closures may hold references to locals of a test body that has already returned. Here
    // they are destroyed, not called.
    fFunctions.clear();
    ScriptingFixture::TearDown();
  }
  // The source passed in holds declarations alone. Host adds the empty main block "begin end."
  // that completes the program, and the tests then call the declared routines by name. Each host
  // gets a new playlist from the factory.
  std::unique_ptr<TSkarvelScript> Host(const std::string& iSource) {
    auto host = std::make_unique<TSkarvelScript>(Instance(), Instance().GetFactory().CreatePlaylist());
    // Each offered object becomes a parameterless script function that returns it. The closure
    // holds its own copy of the pointer, so a host keeps its objects alive even after fObjects is
    // cleared. The init-captures copy out of the structured bindings, which C++17 does not let a
    // lambda capture directly.
    for (const auto& [name, object, type] : fObjects)
      host->AddFunction("function " + name + ": " + type + ";",
                        [object = object, type = type](script::TNativeCall& c) { c.Result = ScriptObjectValue(object, type); });
    for (const auto& [decl, function] : fFunctions) host->AddFunction(decl, function);
    host->SetSource(iSource + "\nbegin end.", (fRoot / "scripts" / "services.sks").string());
    host->Compile();
    return host;
  }
  // An object the next host's scripts reach by a function of that name.
  void Offer(const std::string& iName, IInterfacePtr iObject, const std::string& iType) {
    // The type is used twice, as the return type in the script declaration and as the type of the
    // returned value, so it must be an interface name that the script knows.
    fObjects.push_back({iName, std::move(iObject), iType});
  }
  // The tests take an empty string to mean that the call went through and any other text to mean
  // that it raised.
  static std::string ErrorOf(TSkarvelScript& iHost, const std::string& iName, std::vector<script::Value> iArgs = {}) {
    return ScriptCallError(iHost, iName, std::move(iArgs));
  }
  static std::string Text(TSkarvelScript& iHost, const std::string& iName, std::vector<script::Value> iArgs = {}) {
    return iHost.Call(iName, std::move(iArgs)).ToUtf8();
  }

  // Name, object and script type, in the order in which Host unpacks them.
  std::vector<std::tuple<std::string, IInterfacePtr, std::string>> fObjects;
  // The first part is a complete script declaration with its semicolon, such as "procedure
  // Settle;", because Host passes it on unchanged.
  std::vector<std::pair<std::string, script::TNativeFunction>> fFunctions;
};

// The rows run one after another on the same file manager, so each must replace what the last one
// left. After the second row, the third has to drop fmoCacheNetworkFiles and not merely add its
// own two options.
TEST_F(ScriptApiInstanceServicesTest, AScriptSetsAndReadsTheFileManagersSettings) {
  struct TFileManagerCase {
    bool Enabled;
    int Options;  // which set Apply passes
    TFileManagementOptions Expected;
    int Limit;
  };
  const TFileManagerCase cases[] = {
      {false, 0, {}, 0},
      {true, 1, {fmoCacheNetworkFiles}, 512},
      {true, 2, {fmoCacheAllFiles, fmoLockFiles}, 2048},
  };
  auto host = Host(
      "procedure Apply(e: boolean; which, limit: integer);\n"
      "var f: IFileManager;\n"
      "begin\n"
      "  f := Instance.GetFileManager;\n"
      "  f.SetEnabled(e);\n"
      "  case which of\n"
      "    0: f.SetOptions([]);\n"
      "    1: f.SetOptions([fmoCacheNetworkFiles]);\n"
      "    2: f.SetOptions([fmoCacheAllFiles, fmoLockFiles]);\n"
      "  end;\n"
      "  f.SetMemoryFileLimit(limit);\n"
      "end;\n"
      "function Read: string;\n"
      "var f: IFileManager;\n"
      "begin\n"
      "  f := Instance.GetFileManager;\n"
      "  if f.GetEnabled then Result := 'on' else Result := 'off';\n"
      "  if fmoCacheNetworkFiles in f.GetOptions then Result := Result + ' network';\n"
      "  if fmoCacheAllFiles in f.GetOptions then Result := Result + ' all';\n"
      "  if fmoLockFiles in f.GetOptions then Result := Result + ' lock';\n"
      "  Result := Result + ' ' + IntToStr(f.GetMemoryFileLimit);\n"
      "end;\n");
  // The settings are also read from C++, so a script setter and getter that agreed only with each
  // other would not pass.
  auto files = Instance().GetFileManager();
  ASSERT_TRUE(files);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options);
    host->Call("Apply", {script::Value::Bool(c.Enabled), script::Value::Int(c.Options), script::Value::Int(c.Limit)});
    EXPECT_EQ(files->GetEnabled(), c.Enabled);
    EXPECT_EQ(files->GetOptions(), c.Expected);
    EXPECT_EQ(files->GetMemoryFileLimit(), c.Limit);
    // Builds the text that Read returns, for example "on network 512" for the second row and "on
    // all lock 2048" for the third. The words must stay in the order in which Read tests the
    // options.
    std::string expected = c.Enabled ? "on" : "off";
    for (auto [option, word] : {std::pair{fmoCacheNetworkFiles, " network"}, {fmoCacheAllFiles, " all"}, {fmoLockFiles, " lock"}})
      if (c.Expected.Contains(option)) expected += word;
    EXPECT_EQ(Text(*host, "Read"), expected + " " + std::to_string(c.Limit));
  }
}

// SizeOf returns -1 for a nil result, yet a missing file has to end in an error: a quiet -1 would
// leave ErrorOf empty and fail the last check.
TEST_F(ScriptApiInstanceServicesTest, TheFileManagerOpensAFileForAScriptAndRefusesAMissingOne) {
  const std::string file = SineFile(440, 0.5);
  auto host = Host(
      "function SizeOf(const name: string): int64;\n"
      "var d: IFileData;\n"
      "begin\n"
      "  d := Instance.GetFileManager.CreateFileDataForFile(name, apOnAir, False);\n"
      "  if d = nil then Result := -1 else Result := d.GetSize;\n"
      "end;\n");
  // file_size is unsigned while the script's int64 arrives in the signed field i, hence the cast.
  EXPECT_EQ(host->Call("SizeOf", {script::Value::Str8(file)}).i, static_cast<int64_t>(std::filesystem::file_size(file)));
  EXPECT_NE(ErrorOf(*host, "SizeOf", {script::Value::Str8((fRoot / "missing.wav").string())}), "");
}

// 0.5 s of silence, 1 s of sound, 0.5 s of silence: the cue-in lands at
// 0.5 s, the cue-out at 1.5 s, each only when asked for.
TEST_F(ScriptApiInstanceServicesTest, AScriptSetsTheCuePointsItAsksTheAutoCueEngineFor) {
  // At 44100 frames per second the three lengths are 22050 / 44100 = 0.5 s, 44100 / 44100 = 1 s
  // and 0.5 s again.
  const std::string file =
      LevelFixture(44100, "scriptcue.wav", 1, 22050, 44100, 22050, [](int64_t) { return 0.8f; });
  struct TCueCase {
    const char* Types;
    double CueIn, CueOut;
  };
  // Both cue points start at a value that detection is not expected to give, so a point the script
  // did not ask for can be recognised by still being 0.25.
  constexpr double stale = 0.25;
  const TCueCase cases[] = {{"[ptCueIn]", 0.5, stale}, {"[ptCueOut]", stale, 1.5}, {"[ptCueIn, ptCueOut]", 0.5, 1.5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Types);
    auto item = NewFileItem(Instance(), file);
    item->SetCuePosition(ptCueIn, stale);
    item->SetCuePosition(ptCueOut, stale);
    // Without this the second round would declare TheFile twice, once for the previous item and
    // once for the new one.
    fObjects.clear();
    Offer("TheFile", item, "IFilePlaylistItem");
    auto host = Host(std::string("procedure Cue;\n"
                                 "var e: IAutoCueEngine;\n"
                                 "begin\n"
                                 "  e := Factory.CreateObject(IID_IAutoCueEngine, 0) as IAutoCueEngine;\n"
                                 "  e.PerformAutoCueSelective(TheFile, ") +
                     c.Types + ", True);\n"
                               "end;\n");
    EXPECT_EQ(ErrorOf(*host, "Cue"), "");
    // The tolerance of 0.002 s is about 88 frames at 44100 Hz, which leaves room for detection
    // that does not land on the exact frame.
    EXPECT_NEAR(item->GetCuePosition(ptCueIn), c.CueIn, 0.002);
    EXPECT_NEAR(item->GetCuePosition(ptCueOut), c.CueOut, 0.002);
  }
  // Here the engine itself exists and only the item is nil, so the error expected below comes from
  // PerformAutoCue.
  auto host = Host(
      "procedure NoItem;\n"
      "var e: IAutoCueEngine;\n"
      "begin\n"
      "  e := Factory.CreateObject(IID_IAutoCueEngine, 0) as IAutoCueEngine;\n"
      "  e.PerformAutoCue(nil);\n"
      "end;\n");
  EXPECT_NE(ErrorOf(*host, "NoItem"), "");
}

// Cases 0 to 5 cast to an interface the object has, 6 to 9 to one it lacks. Case 9 finds the
// cartwall module and then asks for the wrong module kind. A new case must go into the matching
// loop below, since the split is by number.
TEST_F(ScriptApiInstanceServicesTest, CastsReachOnlyTheObjectsOfTheirKind) {
  auto host = Host(
      "function Cast(which: integer): string;\n"
      "var o: IUnknown;\n"
      "begin\n"
      "  case which of\n"
      "    0: o := Factory.CreateObject(IID_IAutoCueEngine, 0) as IAutoCueEngine;\n"
      "    1: o := Factory.CreateObject(IID_ILoudnessAnalyzer, 0) as ILoudnessAnalyzer;\n"
      "    2: o := Instance.GetLogicEngine as IUpdateObject;\n"
      "    3: o := Factory.CreateActionList as IRunnable;\n"
      "    4: o := CurrentPlaylist as INotifiedMessageReceiver;\n"
      "    5: o := Instance.GetModules.Find(IID_IPlayoutModule, True) as IPlayoutModule;\n"
      "    6: o := Instance.GetFileManager as IAutoCueEngine;\n"
      "    7: o := Instance.GetMessageDispatcher as INotifiedMessageReceiver;\n"
      "    8: o := Factory.CreatePlaylist as IRunnable;\n"
      "    9: o := Instance.GetModules.Find(IID_ICartwallModule, True) as IPlayoutModule;\n"
      "  end;\n"
      "  if o = nil then Result := 'nil' else Result := 'ok';\n"
      "end;\n");
  for (int which = 0; which <= 5; ++which) EXPECT_EQ(ErrorOf(*host, "Cast", {script::Value::Int(which)}), "") << which;
  // A refused cast has to raise. If it gave nil instead, Cast would return 'nil' without an error
  // and these checks would fail.
  for (int which = 6; which <= 9; ++which) EXPECT_NE(ErrorOf(*host, "Cast", {script::Value::Int(which)}), "") << which;
}

TEST_F(ScriptApiInstanceServicesTest, ModulesAnswerForThemselvesAndThePlayoutModuleKeepsOrStopsThePlayout) {
  auto host = Host(
      "function Hidden: string;\n"
      "var i: integer;\n"
      "begin\n"
      "  Result := '';\n"
      "  for i := 0 to Instance.GetModules.GetCount - 1 do\n"
      "    if Instance.GetModules.GetItem(i).IsHidden then Result := Result + 'h' else Result := Result + 'v';\n"
      "end;\n"
      "function Commands: integer;\n"
      "begin\n"
      "  Result := Instance.GetModules.Find(IID_ICartwallModule, True).GetCommandList.GetCount;\n"
      "end;\n"
      "function Playout: IPlayoutModule;\n"
      "begin\n"
      "  Result := Instance.GetModules.Find(IID_IPlayoutModule, True) as IPlayoutModule;\n"
      "end;\n"
      "function SameEngine: boolean; begin Result := Playout.GetEngine = PlayoutEngine; end;\n"
      "procedure Start; begin Playout.InitializePlayout; end;\n"
      "procedure Stop; begin Playout.FinalizePlayout; end;\n"
      "function Running: boolean; begin Result := Playout.GetEngine <> nil; end;\n");
  // The concrete list type is needed for ToArray, from which the expected string is built with one
  // letter per module. Comparing whole strings checks the number and order of the modules as well
  // as their flags.
  auto modules = std::dynamic_pointer_cast<TModuleList>(Instance().GetModules());
  ASSERT_TRUE(modules);
  std::string hidden;
  for (const auto& module : modules->ToArray()) hidden += module->IsHidden() ? "h" : "v";
  EXPECT_EQ(Text(*host, "Hidden"), hidden);
  auto cartwall = Instance().GetModules()->Find(ICartwallModule::IID, true);
  EXPECT_EQ(host->Call("Commands", {}).i, cartwall->GetCommandList()->GetCount());
  // A raw pointer serves for comparing identity without keeping the engine alive, which matters
  // because the script later stops the playout. After that the pointer is not used again.
  const IPlayoutEngine* engine = Playout()->GetEngine().get();
  ASSERT_TRUE(engine);
  EXPECT_TRUE(host->Call("SameEngine", {}).i != 0);
  // starting a running playout keeps its engine
  EXPECT_EQ(ErrorOf(*host, "Start"), "");
  EXPECT_EQ(Playout()->GetEngine().get(), engine);
  EXPECT_EQ(ErrorOf(*host, "Stop"), "");
  Settle();
  EXPECT_FALSE(Playout()->GetEngine());
  // The script must still find the module and cast it once the engine is gone; only GetEngine
  // answers nil.
  EXPECT_FALSE(host->Call("Running", {}).i != 0);
}

TEST_F(ScriptApiInstanceServicesTest, ThePlayoutEngineGivesItsEventsCartwallAndPlayersOnAir) {
  auto engine = Playout()->GetEngineObject();
  // The script asks for item 0, so this event has to be the first in the engine's list.
  auto event = CreateEventListItem(Instance());
  event->SetDescription("News");
  engine->GetEventList()->Add(event);
  auto control = engine->GetPlaybackControl(0);
  // The item has to outlast Play(500), because OnAir is expected to count its player after that.
  control->Add(SineItem(400, 2.0));
  Settle();
  // Go loads player 0 only if it is empty, so a player that already holds the item is started as
  // it is. FirstIsPlayer0 casts the list entry to the player interface before comparing the two.
  auto host = Host(
      "function Events: string;\n"
      "begin\n"
      "  Result := PlayoutEngine.GetEventList.GetItem(0).GetDescription;\n"
      "  PlayoutEngine.SaveEventList;\n"
      "end;\n"
      "function SameCartwall: boolean; begin Result := PlayoutEngine.GetCartwallControl = Cartwall; end;\n"
      "procedure Go;\n"
      "begin\n"
      "  if Playlist(0).GetPlayer(0).GetState = psEmpty then Playlist(0).PlayerAutoLoad(0, False);\n"
      "  Playlist(0).GetPlayer(0).Start;\n"
      "end;\n"
      "function OnAir: integer; begin Result := PlayoutEngine.GetActivePlayers.GetCount; end;\n"
      "function FirstIsPlayer0: boolean;\n"
      "begin\n"
      "  Result := (PlayoutEngine.GetActivePlayers.Get(0) as IPlaylistPlayerControl) = Playlist(0).GetPlayer(0);\n"
      "end;\n");
  const auto saved = fRoot / "config" / "events.ske";
  // Removing a file left from before, which is no error if there is none, makes its later
  // existence proof that SaveEventList wrote it.
  std::filesystem::remove(saved);
  EXPECT_EQ(Text(*host, "Events"), "News");
  EXPECT_TRUE(std::filesystem::exists(saved));
  EXPECT_TRUE(host->Call("SameCartwall", {}).i != 0);
  // An item waiting in the playlist does not count as on air; the count rises only after Go has
  // started the player.
  EXPECT_EQ(host->Call("OnAir", {}).i, 0);
  Play(100);
  EXPECT_EQ(ErrorOf(*host, "Go"), "");
  Play(500);
  EXPECT_EQ(host->Call("OnAir", {}).i, 1);
  EXPECT_TRUE(host->Call("FirstIsPlayer0", {}).i != 0);
}

// A script's run of messages holds the playlist's forwarding of item changes
// until the script ends it; a run the script leaves open ends with its call.
TEST_F(ScriptApiInstanceServicesTest, AScriptsMessageRunHoldsTheForwardsUntilItEnds) {
  IPlaylistPtr list = Instance().GetFactory().CreatePlaylist();
  list->Add(SineItem(300, 0.5));
  list->Add(SineItem(350, 0.5));
  Settle();
  // Atomic, so that the callback may raise it and the test read it from different threads.
  std::atomic<int> forwards{0};
  auto queue = Instance().GetMessageDispatcher().CreateQueue(
      [&](const TMessageRec& m) {
        if (m.MessageType == MSG_PLAYLIST_ITEMCHANGE) ++forwards;
      },
      false);
  list->AddObserver(queue);
  Offer("TheList", list, "IPlaylist");
  // Letting the script settle in the middle of its call gives pending messages their chance while
  // the run is still open. A count of 0 then shows that the forward was held and not just late.
  fFunctions.push_back({"procedure Settle;", [this](script::TNativeCall&) { Settle(); }});
  fFunctions.push_back({"function ForwardCount: integer;", [&](script::TNativeCall& c) { c.Result = script::Value::Int(forwards.load()); }});
  // Held reads the counter before it releases, so its result is the count during the run. Rename
  // changes both items, which gives the run two changes to hold.
  auto host = Host(
      "function Receiver: INotifiedMessageReceiver; begin Result := TheList as INotifiedMessageReceiver; end;\n"
      "procedure Hold; begin Receiver.BeginProcessMessages; end;\n"
      "procedure Release; begin Receiver.EndProcessMessages; end;\n"
      "procedure Rename(const t: string);\n"
      "begin\n"
      "  TheList.GetItem(0).SetTitle(t);\n"
      "  TheList.GetItem(1).SetTitle(t);\n"
      "end;\n"
      "function Held(const t: string; iEnd: boolean): integer;\n"
      "begin\n"
      "  Hold;\n"
      "  Rename(t);\n"
      "  Settle;\n"
      "  Result := ForwardCount;\n"
      "  if iEnd then Release;\n"
      "end;\n");
  // released by the script
  EXPECT_EQ(host->Call("Held", {script::Value::Str8("a"), script::Value::Bool(true)}).i, 0);
  Settle();
  // Two renames arrive as a single forward, because the run gathers them.
  EXPECT_EQ(forwards.load(), 1);
  // left open: it ends with the call
  EXPECT_EQ(host->Call("Held", {script::Value::Str8("b"), script::Value::Bool(false)}).i, 1);
  Settle();
  EXPECT_EQ(forwards.load(), 2);
  // Ending a run that is not open throws, so this shows that the host closed the script's run when
  // the call returned.
  EXPECT_THROW(std::dynamic_pointer_cast<INotifiedMessageReceiver>(list)->EndProcessMessages(), ELockError);
  // a run begun in an earlier call is not this call's to end
  EXPECT_EQ(ErrorOf(*host, "Hold"), "");
  EXPECT_NE(ErrorOf(*host, "Release"), "");
  // The queue leaves the list before it is deleted, and both happen while the counter its callback
  // refers to still exists.
  list->RemoveObserver(queue);
  Instance().GetMessageDispatcher().DeleteQueue(queue);
}

TEST_F(ScriptApiInstanceServicesTest, AnItemToldOfItsStartByAScriptTakesTheSourcesDuration) {
  auto item = SineItem(500, 1.5);
  ASSERT_EQ(item->GetDuration(), 0);
  auto source = item->BuildSource(apOnAir);
  Offer("TheFile", item, "IFilePlaylistItem");
  Offer("TheSource", source, "IAudioSource");
  auto host = Host(
      "function Told: INotifyItemStarted; begin Result := TheFile as INotifyItemStarted; end;\n"
      "procedure Started; begin Told.ItemStarted(TheSource); end;\n"
      "procedure NoSource; begin Told.ItemStarted(nil); end;\n");
  // The nil call comes first, while the duration is still 0, so the next check shows that the
  // refused call changed nothing.
  EXPECT_NE(ErrorOf(*host, "NoSource"), "");
  EXPECT_EQ(item->GetDuration(), 0);
  EXPECT_EQ(ErrorOf(*host, "Started"), "");
  EXPECT_NEAR(item->GetDuration(), 1.5, 0.01);
}

TEST_F(ScriptApiInstanceServicesTest, ARunnableActionListRunsItsActions) {
  auto list = Instance().GetFactory().CreateActionList();
  // The factory hands back an interface, and the concrete type is needed for SetCommand.
  auto action = std::dynamic_pointer_cast<TExecuteCommandAction>(
      Instance().GetFactory().CreateObjectByClassID(IAction::IID, "ExecuteCommand"));
  ASSERT_TRUE(action);
  action->SetCommand("SCRIPTRUN");
  list->Add(action);
  std::atomic<int> executed{0};
  auto remote = Instance().GetService<IRemoteController>();
  auto queue = Instance().GetMessageDispatcher().CreateQueue(
      [&](const TMessageRec& m) {
        // Checking the command text as well as the type keeps other commands from raising the
        // count.
        if (m.MessageType == MSG_EXECUTE && m.DataAt(0).AsString() == "SCRIPTRUN") ++executed;
      },
      false);
  remote->AddObserver(queue);
  Offer("TheActions", list, "IActionList");
  auto host = Host("procedure Go;\nvar r: IRunnable;\nbegin\n  r := TheActions as IRunnable;\n  r.Run;\nend;\n");
  EXPECT_EQ(ErrorOf(*host, "Go"), "");
  // The command travels from Run through the remote controller to a dispatcher queue, so the count
  // is read only after the messages have settled.
  Settle();
  EXPECT_EQ(executed.load(), 1);
  remote->RemoveObserver(queue);
  Instance().GetMessageDispatcher().DeleteQueue(queue);
}

}  // namespace
}  // namespace skarvel::test
