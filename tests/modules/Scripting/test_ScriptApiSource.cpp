// Scripts reach a playing item's source control, the database hour a playlist
// came from, the remotes' bases and the outputs' bases: what a script sets is
// what the program's object holds, casts find the right objects, and nil or
// a bad index ends in a script error.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>

#include "Classes/interfaces/LoggerInterfaces.h"
#include "Instance/services/SystemLogOutputs.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "ScriptingTestSupport.h"
#include "modules/Playout/PlaylistContent.h"
#include "modules/Playout/SourceControl.h"
#include "modules/REST/RESTLogInterface.h"
#include "modules/Scripting/ScriptApi.h"
#include "modules/Scripting/ScriptHost.h"
#include "modules/SerialRemotes/SerialRemote.h"

namespace skarvel::test {
namespace {

// Runs small Pascal scripts against live C++ objects and checks both directions: what a script
// sets must show on the object, and what the object holds must read back in the script. Host
// publishes each object as a script function without parameters, ErrorOf turns a raised script
// error into text, and RunCases combines the two for lists of setter statements. SetUp starts the
// playout once the base fixture is ready, so sources and sinks can be created inside the tests.
// One test routes the system journal into local variables; the others compare getters, printed
// strings or the outcome of casts.
class ScriptApiSourceTest : public ScriptingFixture {
protected:
  // Statement is script source without its closing semicolon, which RunCases adds. Holds is called
  // after the script has run; the tests' lambdas capture their objects by reference, so those
  // objects must outlive the RunCases call.
  struct TCase {
    const char* Statement;
    std::function<bool()> Holds;
  };

  void SetUp() override {
    ScriptingFixture::SetUp();
    StartPlayout();
  }
  // A sink installed by a test refers to that test's local variables, which no longer exist when
  // TearDown runs. It is therefore removed before the base fixture shuts down, so that nothing
  // logged on the way out can call into it.
  void TearDown() override {
    SetSystemJournalSink(nullptr);
    ScriptingFixture::TearDown();
  }
  // A script whose functions see the objects under the names given.
  std::unique_ptr<TSkarvelScript> Host(const std::string& iSource,
                                       const std::vector<std::tuple<std::string, std::string, IInterfacePtr>>& iObjects) {
    auto host = std::make_unique<TSkarvelScript>(Instance(), nullptr);
    // An entry such as {"S", "ISourceControl", control} becomes "function S: ISourceControl;", so
    // script code can write S.Play as if S were a variable. The functions are added before Compile
    // because the source refers to them by name. Each closure keeps its own copy of the pointer
    // and the type name, as the loop's bindings refer to the caller's vector.
    for (const auto& [name, type, object] : iObjects)
      host->AddFunction("function " + name + ": " + type + ";",
                        [object, type](script::TNativeCall& c) { c.Result = ScriptObjectValue(object, type); });
    // The appended empty main block completes the program, so callers pass declarations alone and
    // then start single routines by name through Call.
    host->SetSource(iSource + "\nbegin end.");
    host->Compile();
    return host;
  }
  // The message of the script error the call ends with; empty when it ends well.
  static std::string ErrorOf(TSkarvelScript& iHost, const std::string& iName) {
    // Only EScriptError is turned into text; another kind of exception leaves this function and
    // fails the test.
    try {
      iHost.Call(iName, {});
    } catch (const script::EScriptError& e) {
      // An error without a message still has to differ from success, so it is reported as "error".
      return e.Message.empty() ? "error" : e.Message;
    }
    return "";
  }
  // Each statement run by a script of its own, then checked on the object.
  void RunCases(const std::vector<TCase>& iCases, const std::vector<std::tuple<std::string, std::string, IInterfacePtr>>& iObjects) {
    // The scripts are new for each case but the objects are shared, so settings add up from case
    // to case. Tests rely on this when they later read back a value that an earlier case has set.
    // The checks are EXPECTs, so one failing statement does not keep the rest from running.
    for (const auto& c : iCases) {
      auto host = Host(std::string("procedure Go; begin ") + c.Statement + "; end;", iObjects);
      EXPECT_EQ(ErrorOf(*host, "Go"), "") << c.Statement;
      EXPECT_TRUE(c.Holds()) << c.Statement;
    }
  }
  // Builds an on-air source from a sine item of length 2.0 and joins it to a sink obtained from
  // the instance's audio creators. The control is made directly, without going through a player of
  // the playout.
  std::shared_ptr<TBaseSourceControl> NewSourceControl(int iFrequency) {
    auto& creators = *Instance().RequireService<IAudioCreators>();
    return CreateInstanceObject<TBaseSourceControl>(Instance(), SineItem(iFrequency, 2.0)->BuildSource(apOnAir),
                                                    creators.CreatePlaybackSink("Player0_0"));
  }
};

TEST_F(ScriptApiSourceTest, ASourceControlTakesTheSettingsAScriptMakesAndPlaysOnItsCommands) {
  auto control = NewSourceControl(400);
  const std::vector<std::tuple<std::string, std::string, IInterfacePtr>> objects = {{"S", "ISourceControl", control}};
  // The plain settings are compared exactly, which works because values such as -6, 1.5 and 0.25
  // have exact binary forms. The position gets a tolerance of 0.01 instead. The volume of -6 stays
  // on the control and is expected again by Reads below.
  RunCases({{"S.SetVolume(-6)", [&] { return control->GetVolume() == -6.0f; }},
            {"S.SetEOFWarning(1.5)", [&] { return control->GetEOFWarning() == 1.5; }},
            {"S.SetFadeDuration(2)", [&] { return control->GetFadeDuration() == 2.0; }},
            {"S.SetPreroll(0.5)", [&] { return control->GetPreroll() == 0.5; }},
            {"S.SetNextItemPreroll(0.25)", [&] { return control->GetNextItemPreroll() == 0.25; }},
            {"S.SetOptions([scoAutoFadeOut, scoLoop])",
             [&] { return control->GetOptions() == TSourceControlOptions{scoAutoFadeOut, scoLoop}; }},
            {"S.SetPosition(0.75)", [&] { return std::abs(control->GetPosition() - 0.75) < 0.01; }}},
           objects);

  // Reads collects several getters in one string: title, duration and volume come first, then a
  // word for each condition that holds. " source" needs both the source and the level info to be
  // non-nil.
  auto host = Host(
      "procedure Play; begin S.Play; end;\n"
      "procedure Pause; begin S.Pause; end;\n"
      "procedure Stop; begin S.Stop; end;\n"
      "function State: integer; begin Result := Ord(S.GetState); end;\n"
      "function Playing: boolean; begin Result := S.IsPlaying; end;\n"
      "function Reads: string;\n"
      "begin\n"
      "  Result := S.GetItem.GetTitle + ' ' + FloatToStr(S.GetDuration) + ' ' + FloatToStr(S.GetVolume);\n"
      "  if S.IsCueable then Result := Result + ' cueable';\n"
      "  if (S.GetSource <> nil) and (S.GetLevelInfo <> nil) then Result := Result + ' source';\n"
      "end;\n",
      objects);
  // The expected duration is taken from the control and formatted by the script engine's own float
  // conversion, so the comparison depends neither on the exact length nor on how the engine writes
  // numbers.
  EXPECT_EQ(host->Call("Reads", {}).ToUtf8(), "400 Hz " + script::Value::Float(control->GetDuration()).ToUtf8() + " -6 cueable source");
  EXPECT_EQ(ErrorOf(*host, "Play"), "");
  // This is the fixture's Play, which lets the playout run on; the script's procedure of the same
  // name was started through ErrorOf just before.
  Play(300);
  EXPECT_EQ(control->GetState(), scsPlaying);
  // Ord in the script and the C++ enumerator must give the same number, so this also checks that
  // both sides order the states alike.
  EXPECT_EQ(host->Call("State", {}).i, scsPlaying);
  EXPECT_TRUE(host->Call("Playing", {}).i != 0);
  EXPECT_EQ(ErrorOf(*host, "Pause"), "");
  // Settle comes between the command and the reading of the state, here and after Stop.
  Settle();
  EXPECT_EQ(host->Call("State", {}).i, scsPaused);
  EXPECT_EQ(ErrorOf(*host, "Stop"), "");
  Settle();
  EXPECT_EQ(control->GetState(), scsStopped);
  // Stop also rewinds: the position had been set to 0.75 and playback had moved on from there, yet
  // it must now be exactly 0.
  EXPECT_EQ(control->GetPosition(), 0.0);
}

TEST_F(ScriptApiSourceTest, TheOutputsBasesTakeTheSettingsAScriptMakes) {
  auto output = CreateInstanceObject<TRESTLogInterface>(Instance());
  auto journal = CreateInstanceObject<TEventLogSystemLogInterface>(Instance());
  const std::vector<std::tuple<std::string, std::string, IInterfacePtr>> objects = {{"L", "ILogInterface", output},
                                                                                     {"J", "ISystemLogInterface", journal}};
  // Regions 0 and 255 are the two ends of what a Pascal set can hold. The empty set that follows
  // shows that a setter replaces the earlier contents instead of adding to them. The options and
  // categories set here remain in place for the script that reads them back below.
  RunCases({{"L.SetScope([lsoOnStop, lsoNotPlaying])", [&] { return output->GetScope() == TLoggingScopeOptions{lsoOnStop, lsoNotPlaying}; }},
            {"L.SetIncludeItemTypes([pitMusic])", [&] { return output->GetIncludeItemTypes() == TOrdinalSet{pitMusic}; }},
            {"L.SetRegions([0, 7, 255])", [&] { return output->GetRegions() == TOrdinalSet{0, 7, 255}; }},
            {"L.SetRegions([])", [&] { return output->GetRegions().Empty(); }},
            {"L.SetOptions([lioDisableOffAir])", [&] { return output->GetOptions() == TLogInterfaceOptions{lioDisableOffAir}; }},
            {"J.SetCategories([lcError, lcWarning])", [&] { return journal->GetCategories() == TLogCategories{lcError, lcWarning}; }}},
           objects);
  // Now the values come from the C++ side, and differ from those the scripts set, so the script
  // cannot pass by reading back what was left over.
  output->SetRegions(TOrdinalSet{3, 200});
  output->SetIncludeItemTypes(TOrdinalSet{pitJingle});
  auto host = Host(
      "function Reads: string;\n"
      "begin\n"
      "  if 200 in L.GetRegions then Result := 'region200';\n"
      "  if not (4 in L.GetRegions) then Result := Result + ' not4';\n"
      "  if L.GetIncludeItemTypes = [pitJingle] then Result := Result + ' jingles';\n"
      "  if lioDisableOffAir in L.GetOptions then Result := Result + ' offair';\n"
      "  if J.GetCategories = [lcError, lcWarning] then Result := Result + ' categories';\n"
      "end;\n",
      objects);
  // Each word stands for one condition that held, so a missing word tells which getter or set
  // operator failed. Region 4 is tested because it is in neither the old nor the new set.
  EXPECT_EQ(host->Call("Reads", {}).ToUtf8(), "region200 not4 jingles offair categories");
}

// An entry a script logs reaches the output's writer, on the output's own worker.
TEST_F(ScriptApiSourceTest, AnEntryAScriptLogsReachesASystemLogOutputThatIsOn) {
  // The sink runs on the output's worker while the test runs on its own thread, so the lines are
  // guarded by a mutex. Both variables are declared before the journal and thus outlive it.
  std::mutex lock;
  std::vector<std::string> lines;
  SetSystemJournalSink([&](const std::string&, int, const std::string& iText) {
    std::lock_guard<std::mutex> guard(lock);
    lines.push_back(JSONToPersistentStorage(iText)->AsObject()->FindString("Message", "<none>"));
  });
  auto journal = CreateInstanceObject<TEventLogSystemLogInterface>(Instance());
  auto host = Host(
      "procedure Send(const M: string; C: TLogCategory);\n"
      "var E: TSystemLogEntry;\n"
      "begin\n"
      "  E.LogLevel := C;\n"
      "  E.LogMessage := M;\n"
      "  E.Timestamp := Now;\n"
      "  J.Log(E);\n"
      "end;\n"
      "procedure Off; begin Send('while off', lcError); end;\n"
      "procedure On; begin Send('kept', lcError); Send('filtered', lcInfo); end;\n",
      {{"J", "ISystemLogInterface", journal}});
  // This entry is logged before the output is switched on, so it must not appear later, although
  // its category is one that is let through afterwards.
  ASSERT_EQ(ErrorOf(*host, "Off"), "");
  // The category filter is set before the output becomes active. With lcError alone in it, 'kept'
  // passes and 'filtered', sent as lcInfo, is held back.
  journal->SetCategories(TLogCategories{lcError});
  journal->SetActive(true);
  ASSERT_EQ(ErrorOf(*host, "On"), "");
  // The worker needs time to write before the output is switched off and the lines are compared.
  Settle();
  journal->SetActive(false);
  std::lock_guard<std::mutex> guard(lock);
  EXPECT_EQ(lines, std::vector<std::string>{"kept"});
}

TEST_F(ScriptApiSourceTest, ADatabaseHourAndASerialRemoteAnswerAsTheirObjects) {
  TDateTime ten = 0;
  ASSERT_TRUE(TryISO8601ToDateTime("2026-12-13T10:00:00", ten));
  auto hour = CreateInstanceObject<TDatabasePlaylistContentProvider>(Instance(), "music", ten, 2);
  auto remote = CreateInstanceObject<TSerialRemote>(Instance());
  // P and R are published under their general interfaces, so each script routine must first cast
  // to reach the database or port methods. Equals is then asked about the same object seen through
  // the other interface.
  auto host = Host(
      "function Hour: string;\n"
      "var D: IDatabasePlaylistContentProvider;\n"
      "begin\n"
      "  D := P as IDatabasePlaylistContentProvider;\n"
      "  Result := D.GetDatabase + ' ' + IntToStr(D.GetSubPlaylist) + ' ' + FormatDateTime('yyyy-mm-dd hh:nn', D.GetSlot) + ' ' + "
      "D.GetShortCaption;\n"
      "  if D.Equals(P) then Result := Result + ' equal';\n"
      "end;\n"
      "procedure Port; var C: IBaseComPortRemote; begin C := R as IBaseComPortRemote; C.SetPort('COM9'); end;\n"
      "function ReadPort: string; begin Result := (R as IBaseComPortRemote).GetPort; end;\n",
      {{"P", "IPlaylistContentProvider", hour}, {"R", "IRemote", remote}});
  // The parts are the database "music", sub-playlist 2, the formatted slot, the short caption
  // "music 2026-12-13 10:00/2", which joins the same three values, and the word added when Equals
  // holds.
  EXPECT_EQ(host->Call("Hour", {}).ToUtf8(), "music 2 2026-12-13 10:00 music 2026-12-13 10:00/2 equal");
  ASSERT_EQ(ErrorOf(*host, "Port"), "");
  EXPECT_EQ(remote->GetPort(), "COM9");
  EXPECT_EQ(host->Call("ReadPort", {}).ToUtf8(), "COM9");
}

// A cast reaches only the objects of the interface's kind, and the remote
// controller is a remote list.
TEST_F(ScriptApiSourceTest, CastsFindOnlyTheObjectsOfTheirKind) {
  auto hour = CreateInstanceObject<TDatabasePlaylistContentProvider>(Instance(), "music", 46369.5, 0);
  auto untitled = CreateInstanceObject<TUntitledPlaylistContentProvider>(Instance());
  auto control = NewSourceControl(500);
  auto output = CreateInstanceObject<TRESTLogInterface>(Instance());
  auto journal = CreateInstanceObject<TEventLogSystemLogInterface>(Instance());
  auto remote = CreateInstanceObject<TSerialRemote>(Instance());
  struct TCast {
    const char* Object;
    const char* Interface;
    bool Succeeds;
  } casts[] = {
      {"Hour", "IDatabasePlaylistContentProvider", true},     {"Untitled", "IDatabasePlaylistContentProvider", false},
      {"Hour", "IFilePlaylistContentProvider", false},         {"Control", "ISourceControl", true},
      {"Output", "ISourceControl", false},
      {"Output", "ILogInterface", true},                       {"Output", "ISystemLogInterface", false},
      {"Journal", "ISystemLogInterface", true},                {"Journal", "ILogInterface", false},
      {"Remote", "IBaseComPortRemote", true},                  {"Remote", "IRemote", true},
      {"Output", "IBaseComPortRemote", false},                 {"Remote", "IRemoteList", false},
      {"Instance.GetRemoteController", "IRemoteList", true},
  };
  // All objects are declared as IUnknown, so the declared type gives nothing away and the cast has
  // to ask the object itself. The remote controller needs no entry, since scripts reach it through
  // Instance.
  const std::vector<std::tuple<std::string, std::string, IInterfacePtr>> objects = {
      {"Hour", "IUnknown", hour},       {"Untitled", "IUnknown", untitled}, {"Control", "IUnknown", control},
      {"Output", "IUnknown", output},   {"Journal", "IUnknown", journal},   {"Remote", "IUnknown", remote}};
  for (const auto& c : casts) {
    auto host = Host(std::string("function Cast: boolean; begin Result := (") + c.Object + " as " + c.Interface + ") <> nil; end;", objects);
    // A refused cast raises a script error and leaves this false. Host is called outside the try
    // block, so a script that does not compile is not mistaken for a refused cast.
    bool succeeded = false;
    try {
      succeeded = host->Call("Cast", {}).i != 0;
    } catch (const script::EScriptError&) {
    }
    EXPECT_EQ(succeeded, c.Succeeds) << c.Object << " as " << c.Interface;
  }
}

TEST_F(ScriptApiSourceTest, NilObjectsAndBadIndexesEndInScriptErrors) {
  // The interface variables are never assigned and therefore nil when their methods are called.
  // GetCount as an index is one past the last item, which is out of range even for an empty list,
  // where it is 0.
  auto host = Host(
      "function Controller: IRemoteController; begin Result := Instance.GetRemoteController; end;\n"
      "procedure NoControl; var S: ISourceControl; begin S.Play; end;\n"
      "procedure NoOutput; var L: ISystemLogInterface; E: TSystemLogEntry; begin L.Log(E); end;\n"
      "procedure NoHour; var D: IDatabasePlaylistContentProvider; begin D.GetSlot; end;\n"
      "procedure BadIndex; begin Controller.GetItem(Controller.GetCount); end;\n"
      "procedure Negative; begin Controller.GetItem(-1); end;\n",
      {});
  for (const char* call : {"NoControl", "NoOutput", "NoHour", "BadIndex", "Negative"}) EXPECT_NE(ErrorOf(*host, call), "") << call;
}

}  // namespace
}  // namespace skarvel::test
