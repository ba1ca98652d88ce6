// The script host: compile and run errors in the host's form, the core
// functions, includes beside the script, brackets a script leaves open, and
// calls from many threads into one script.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <thread>
#include <unistd.h>

#include "Instance/core/Modules.h"
#include "ScriptingTestSupport.h"
#include "modules/LocalDB/LocalDBModule.h"
#include "modules/Scripting/ScriptApi.h"
#include "modules/Scripting/ScriptHost.h"
#include "modules/Scripting/api/ScriptPluginInterfaces.h"
#include "modules/TCPRemote/TCPRemoteModule.h"
#include "platform/script/Engine.h"

namespace skarvel::test {
namespace {

// Gives the tests a script host whose output and errors they can compare as plain text. Run()
// takes a script from source to output in one go; tests that look at a single stage, or call into
// the script afterwards, take the host from Host() and drive it themselves.
class ScriptHostTest : public ScriptingFixture {
protected:
  // Shared by the hosts of a test, since their Print functions write to it through the fixture.
  // Run() empties it first; a test that builds its own host does that itself.
  std::string fPrinted;

  // Returns a host that is loaded but not compiled, so the caller can catch errors of Compile()
  // and Execute() apart. iCurrent is what the script sees as CurrentPlaylist, and iFile is the
  // name that compile messages carry.
  std::unique_ptr<TSkarvelScript> Host(const std::string& iSource, IPlaylistPtr iCurrent = nullptr,
                                       const std::string& iFile = {}) {
    auto host = std::make_unique<TSkarvelScript>(Instance(), std::move(iCurrent));
    host->AddFunction("procedure Print(const S: string);", [this](script::TNativeCall& c) {
      // Lines are joined by a newline with none at the end, so two prints of 5 and True give
      // "5\nTrue". While nothing has been printed no newline is put, so an empty first line leaves
      // no trace.
      fPrinted += (fPrinted.empty() ? "" : "\n") + c.Text(0);
    });
    host->SetSource(iSource, iFile);
    return host;
  }
  // Errors of both stages pass through to the caller, where ErrorOf() can catch them. The host is
  // gone when the output is returned, so nothing can be called in the script afterwards.
  std::string Run(const std::string& iSource, IPlaylistPtr iCurrent = nullptr) {
    fPrinted.clear();
    auto host = Host(iSource, std::move(iCurrent));
    host->Compile();
    host->Execute();
    return fPrinted;
  }
  // Gives the message back as text, and a fixed text when nothing was thrown, so a missing error
  // shows up as a readable difference in the comparison. What does not derive from std::exception
  // passes through.
  std::string ErrorOf(const std::function<void()>& iRun) {
    try {
      iRun();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  }
};

TEST_F(ScriptHostTest, CompileErrorsJoinEveryMessageEachFollowedByLFCR) {
  // The first error does not end the compilation: the wrong type in row 3 and the unknown name in
  // row 4 are both reported. Column 8 is the opening quote of 'x' and column 3 the b. The line end
  // is LF before CR, and it follows the last message too.
  auto host = Host("var a: Integer;\nbegin\n  a := 'x';\n  b := 1;\nend.", nullptr, "two.sks");
  EXPECT_EQ(ErrorOf([&] { host->Compile(); }),
            "[Error] two.sks(3:8): Type mismatch\n\r[Error] two.sks(4:3): Unknown identifier 'b'\n\r");
}

TEST_F(ScriptHostTest, RunErrorNamesRowColumnAndText) {
  // The divisor is a variable, so the division compiles and fails only when it runs. The position
  // is where the statement begins, the a in column 3, and not the div.
  auto host = Host("var a, b: Integer;\nbegin\n  b := 0;\n  a := 7 div b;\nend.");
  host->Compile();
  EXPECT_EQ(ErrorOf([&] { host->Execute(); }), "Runtime error: (4,3) Division by zero");
}

TEST_F(ScriptHostTest, EveryInterfaceOfTheApiHasItsIIDConstant) {
  std::string source = "begin\n";
  // The script names each constant in its source, so a single missing one already stops the
  // compilation. Printing name and value together ties every GUID to its interface in the check
  // below.
  for (const auto& i : ScriptApiInterfaces()) source += "  Print('" + i.Name + "=' + IID_" + i.Name + ");\n";
  source += "end.";
  const std::string printed = Run(source);
  auto imports = ScriptApiImports();
  for (const auto& i : ScriptApiInterfaces()) {
    // The type table is searched with names in lower case, as Pascal does not distinguish case.
    const auto* type = imports->Table().FindType(script::Lower(i.Name));
    ASSERT_NE(type, nullptr) << i.Name;
    EXPECT_NE(printed.find(i.Name + "=" + type->guid), std::string::npos) << i.Name;
    // The registry form of a GUID: 32 hexadecimal digits, 4 hyphens and 2 braces make 38
    // characters.
    EXPECT_EQ(type->guid.size(), 38u) << i.Name;
  }
}

// The units register in an order where every declaration finds the types it names, but for a few that
// name a type no unit has (or not yet): those keep their slot without a name and are listed as not callable.
TEST_F(ScriptHostTest, OnlyTheKnownDeclarationsNameATypeThatIsNotYetDeclared) {
  auto imports = ScriptApiImports();
  // Names the interfaces of the API itself, so that problems reported for other declarations do
  // not enter the comparison.
  std::set<std::string> core;
  for (const auto& i : ScriptApiInterfaces()) core.insert(i.Name);
  // A multiset, because an interface can name the same missing type in two methods:
  // IWritableStream is expected twice with pointer, and a plain set would hide one of them.
  std::multiset<std::string> found;
  for (const auto& problem : imports->Problems()) {
    // A problem begins with the interface's name and a colon. The text searched for is 14
    // characters long, so the type's name starts 14 behind it and runs to the next quote: a
    // problem of IStream that contains "Unknown type 'pointer'" becomes "IStream pointer".
    const std::string name = problem.substr(0, problem.find(':'));
    const size_t type = problem.find("Unknown type '");
    if (core.count(name) && type != std::string::npos)
      found.insert(name + " " + problem.substr(type + 14, problem.find('\'', type + 14) - type - 14));
  }
  const std::multiset<std::string> expected = {
      "IFileData pointer",        "IWritableFileData pointer",        "IStream pointer",
      "IWritableStream pointer",  "IWritableStream pointer",          "IPlaylistItem TCuePositions",
      "ILoudnessAnalyzer TLoudnessInfo", "ILoudnessAnalyzer TLoudnessInfo"};
  EXPECT_EQ(found, expected);
  // and every such slot is listed with its reason
  for (const auto& name : core) {
    const auto* type = imports->Table().FindType(script::Lower(name));
    // A slot without a name cannot be matched to its entry in the list of gaps, so the two sides
    // are compared by number. A gap counts only when no method of the type bears its name, which
    // leaves out entries whose method is declared by name.
    size_t nameless = 0, listed = 0;
    for (const auto& m : type->methods) nameless += m.name.empty();
    for (const auto& g : ScriptApiGaps())
      if (g.Interface == name &&
          std::none_of(type->methods.begin(), type->methods.end(), [&](const auto& m) { return m.name == script::Lower(g.Method); }))
        ++listed;
    EXPECT_EQ(nameless, listed) << name;
  }
}

TEST_F(ScriptHostTest, ModuleUnitsAreDeclaredInTheModuleOrder) {
  // Asks for the order anew at each call, since the module list in force changes inside the loop
  // below.
  auto names = [] {
    std::vector<std::string> units;
    for (const auto& unit : ScriptImportUnitsInModuleOrder()) units.push_back(unit.Unit);
    return units;
  };
  // Gives the number of units when the name is absent, so the two assertions on the registered
  // order prove that both names exist before positions are compared.
  auto position = [](const std::vector<std::string>& iUnits, const std::string& iUnit) {
    return std::find(iUnits.begin(), iUnits.end(), iUnit) - iUnits.begin();
  };
  const auto registered = names();
  ASSERT_LT(position(registered, "TPSImport_TCPRemoteInterfaces"), static_cast<long>(registered.size()));
  ASSERT_LT(position(registered, "TPSImport_DBTypes"), static_cast<long>(registered.size()));
  // The same two modules are listed in both orders; a result that merely followed the order of
  // registration could satisfy just one of them.
  for (const auto& order : {std::vector<TModuleClass>{MakeModuleClass<TLocalDBModule>(), MakeModuleClass<TTCPRemoteModule>()},
                            std::vector<TModuleClass>{MakeModuleClass<TTCPRemoteModule>(), MakeModuleClass<TLocalDBModule>()}}) {
    // The given list holds until the end of the loop body, so each round starts from its own
    // order.
    TModuleClassListScope scope(order);
    const auto units = names();
    // Units of modules that the list leaves out have to stay in the result.
    EXPECT_EQ(units.size(), registered.size());
    const bool dbFirst = order.front().Class == &TLocalDBModule::StaticClassInfo();
    // the listed modules' units first, in the list's order; a module keeps its own units' order
    EXPECT_EQ(position(units, "TPSImport_DBTypes") < position(units, "TPSImport_TCPRemoteInterfaces"), dbFirst);
    // Directly one behind the other, so no unit of another module has come between the two.
    EXPECT_EQ(position(units, "TPSImport_DBTypes") + 1, position(units, "TPSImport_DBInterfaces"));
    // The two modules bring three units, which have to fill the places 0 to 2. With the database
    // first they stand at 0, 1 and 2; with TCPRemote first its unit is at 0 and the database's are
    // at 1 and 2.
    EXPECT_LT(std::max(position(units, "TPSImport_DBInterfaces"), position(units, "TPSImport_TCPRemoteInterfaces")), 3);
  }
}

// One expression with a floating-point result; the second argument of the scale functions is the
// overhead in decibels.
struct TLevelCase {
  const char* Expression;
  double Expected;
};

// Silence has a finite value here: a scale or linear level of 0 gives -200 dB, and levels at or
// below that give 0 again. The linear value for -6 dB is 10 to the power of -6/20, or 0.501187.
// The round trips at the end call the C++ functions directly, without a script, and can therefore
// ask for a much closer match.
TEST_F(ScriptHostTest, LevelFunctionsMapScaleDecibelsAndLinear) {
  const TLevelCase cases[] = {{"ScaleToDB(0.5, 0)", -20},  {"ScaleToDB(0.03, 0)", -60}, {"ScaleToDB(0, 0)", -200},
                              {"ScaleToDB(1, 0)", 0},      {"DBToScale(-30, 0)", 0.3}, {"DBToScale(-40, 0)", 0.15}, {"DBToScale(-20, 0)", 0.5},
                              {"DBToScale(-250, 0)", 0},   {"DBToLinear(-200)", 0},     {"LinearToDB(0)", -200},
                              {"DBToLinear(0)", 1},        {"DBToLinear(-6)", 0.501187}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expression);
    const std::string out = Run(std::string("begin Print(FloatToStr(") + c.Expression + ")); end.");
    // The text has to be turned back into a number, and the tolerance fits expected values that
    // are written with six digits.
    EXPECT_NEAR(std::stod(out), c.Expected, 1e-5);
  }
  // the two directions invert each other, with overhead too
  for (double db : {-150.0, -55.0, -35.0, -25.0, -10.0, 0.0})
    for (double overhead : {0.0, 6.0}) EXPECT_NEAR(ScriptScaleToDB(ScriptDBToScale(db, overhead), overhead), db, 1e-9);
}

// The hours are cut to full ones, so 12:00 gives 12:00 and 13:00. Dates count in days and time
// values in seconds, which makes 1/24 of a day 3600.
TEST_F(ScriptHostTest, TimeFunctionsReadTheInstancesCorrectedClock) {
  // the fixture's clock stands at 12:00 of its day
  const std::string out = Run(
      "begin Print(FormatDateTime('hh:nn', ThisHour) + ' ' + FormatDateTime('hh:nn', NextHour) + ' ' +"
      " IntToStr(Trunc(Tomorrow - Today)) + ' ' + FloatToStr(DateTimeToTimeValue(1 / 24))); end.");
  EXPECT_EQ(out, "12:00 13:00 1 3600");
}

struct TCoreFunctionCase {
  const char* Expression;  // a string expression
  const char* Expected;
};

TEST_F(ScriptHostTest, TextAndTimeFunctions) {
  // Without flags StringReplace already takes all matches but heeds case, so the capital A stays.
  // The letter ä is encoded as its two UTF-8 bytes. 31 December 2026 is a Thursday and so belongs
  // to week 53. A date of zero gives an empty text, and text that is no date gives a day in 1899,
  // where TDateTime begins to count. 125.7 seconds are 2 minutes and 5.7 seconds, cut to 2:05 and
  // not rounded.
  const TCoreFunctionCase cases[] = {
      {"StringReplace('aAa', 'a', 'b')", "bAb"},
      {"StringReplace('aAa', 'a', 'b', [rfReplaceAll, rfIgnoreCase])", "bbb"},
      {"URLEncodeUTF8('a b/ä')", "a%20b%2F%C3%A4"},
      {"IntToStr(ISOWeek(EncodeDate(2026, 12, 31)))", "53"},
      {"DateTimeToISO8601(0, True, False)", ""},
      {"FormatDateTime('yyyy-mm-dd hh:nn', ISO8601ToDateTime('2026-03-01T10:20:00', 0))", "2026-03-01 10:20"},
      {"FormatDateTime('yyyy', ISO8601ToDateTime('not a date', 1))", "1899"},
      {"FormatTimeValue('nn:ss', True, 125.7)", "2:05"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expression);
    EXPECT_EQ(Run(std::string("begin Print(") + c.Expression + "); end."), c.Expected);
  }
}

TEST_F(ScriptHostTest, FileFunctions) {
  const std::string a = WriteScript("files/a.txt", "12345");
  const std::string b = (fRoot / "files" / "b.txt").string(), c = (fRoot / "files" / "c.txt").string();
  // The steps build on one another. The last argument of CopyFile permits overwriting: the second
  // copy finds b and is refused, the third replaces it. The move then leaves c alone, whose age
  // must lie above 40000, a day in July 2009, which shows that t was really filled. After c is
  // deleted both its age and a copy from it are refused with False and not with an error.
  const std::string out = Run("var t: TDateTime; begin\n"
                              "  Print(IntToStr(FileSize('" + a + "')));\n"
                              "  Print(BoolToStr(CopyFile('" + a + "', '" + b + "', False), True));\n"
                              "  Print(BoolToStr(CopyFile('" + a + "', '" + b + "', False), True));\n"
                              "  Print(BoolToStr(CopyFile('" + a + "', '" + b + "', True), True));\n"
                              "  Print(BoolToStr(MoveFile('" + b + "', '" + c + "'), True) + BoolToStr(FileExists('" + b + "'), True));\n"
                              "  Print(BoolToStr(FileAge('" + c + "', t), True) + BoolToStr(t > 40000, True));\n"
                              "  Print(BoolToStr(DeleteFile('" + c + "'), True) + BoolToStr(FileAge('" + c + "', t), True));\n"
                              "  Print(BoolToStr(CopyFile('" + c + "', '" + b + "', True), True));\n"
                              "end.");
  EXPECT_EQ(out, "5\nTrue\nFalse\nTrue\nTrueFalse\nTrueTrue\nTrueFalse\nFalse");
  // no copy's partial file stays behind
  EXPECT_FALSE(std::filesystem::exists(b + ".copying"));
  // Unlike the functions above, FileSize has no result that could mean failure, so a missing file
  // raises an error.
  EXPECT_NE(ErrorOf([&] { Run("begin Print(IntToStr(FileSize('" + c + "'))); end."); }).find("Cannot open file"), std::string::npos);
}

TEST_F(ScriptHostTest, RelativeFileNamesNameFilesBesideTheScript) {
  WriteScript("beside/data.txt", "abc");
  const std::string main = WriteScript("beside/main.sks",
                                       "begin Print(BoolToStr(FileExists('data.txt'), True) + ' ' + IntToStr(FileSize('data.txt')) + ' ' +"
                                       " BoolToStr(CopyFile('data.txt', 'copy.txt', False), True)); end.");
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  // The process is moved away from the script's folder, so names resolved against the working
  // directory would find nothing.
  ASSERT_EQ(chdir("/"), 0);
  fPrinted.clear();
  // Built here and not by Host(), because LoadFromFile() is what tells the host where the script
  // lies. This Print joins its texts without a newline.
  TSkarvelScript host(Instance(), nullptr);
  host.AddFunction("procedure Print(const S: string);", [this](script::TNativeCall& c) { fPrinted += c.Text(0); });
  host.LoadFromFile(main);
  host.Compile();
  host.Execute();
  // The working directory belongs to the whole process, so it is put back before the results are
  // checked.
  ASSERT_EQ(chdir(before), 0);
  EXPECT_EQ(fPrinted, "True 3 True");
  // The target of the copy was given as a relative name as well and has to land beside the script,
  // not in the root directory.
  EXPECT_TRUE(std::filesystem::exists(fRoot / "beside" / "copy.txt"));
}

TEST_F(ScriptHostTest, IncludesResolveBesideTheScriptWithoutMovingTheProcess) {
  WriteScript("scripts/lib.sks", "function Twice(x: Integer): Integer; begin Result := 2 * x; end;");
  // The directive asks for lib.txt while the folder holds lib.sks, so 42 comes out only if the
  // host finds the one under the name of the other.
  const std::string main = WriteScript("scripts/main.sks", "{$I lib.txt}\nbegin Print(IntToStr(Twice(21))); end.");
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(chdir("/"), 0);
  fPrinted.clear();
  auto host = std::make_unique<TSkarvelScript>(Instance(), nullptr);
  host->AddFunction("procedure Print(const S: string);", [this](script::TNativeCall& c) { fPrinted += c.Text(0); });
  host->LoadFromFile(main);
  host->Compile();
  host->Execute();
  char after[4096];
  // Read before the test moves back. A host that changed into the script's folder to find the
  // include, and stayed there, would show here.
  ASSERT_NE(getcwd(after, sizeof after), nullptr);
  EXPECT_STREQ(after, "/");
  ASSERT_EQ(chdir(before), 0);
  EXPECT_EQ(fPrinted, "42");
}

// What an update bracket left by a script would do to the playout: nobody else gets the object's lock.
bool OtherThreadGetsTheLock(const IUpdateObjectPtr& iObject) {
  // Asked from a second thread because the lock is held by a thread: the one that opened the
  // bracket could enter again and would prove nothing. The join comes before got is read, so the
  // plain bool needs no guard.
  bool got = false;
  std::thread other([&] {
    // With a timeout of 0 the call gives up at once when the lock is taken. Only a lock that was
    // obtained is given back.
    got = iObject->BeginUpdateWithTimeout(0);
    if (got) iObject->EndUpdate();
  });
  other.join();
  return got;
}

TEST_F(ScriptHostTest, BracketsAScriptLeavesOpenAreClosedWhenItsCallEnds) {
  IPlaylistPtr list = Instance().GetFactory().CreatePlaylist();
  // unwound by an exception
  EXPECT_EQ(ErrorOf([&] { Run("begin CurrentPlaylist.BeginUpdate; CurrentPlaylist.BeginRead; RaiseException('boom'); end.", list); }),
            "Runtime error: (1,63) boom");
  EXPECT_TRUE(OtherThreadGetsTheLock(list));
  // forgotten on the normal way out: closed too, and said
  Run("begin CurrentPlaylist.BeginUpdate; end.", list);
  EXPECT_TRUE(OtherThreadGetsTheLock(list));
  // The 1 inside the text is the number of brackets, the 1 behind it the number of such warnings.
  EXPECT_EQ(CountLogged(lcWarning, "left 1 update or read bracket(s) open"), 1);
  // a script cannot close what it did not open
  list->BeginUpdate();
  // The test's own thread holds this bracket and also runs the script, so the lock by itself would
  // allow the call. The refusal comes from the host's count of what the script opened.
  EXPECT_NE(ErrorOf([&] { Run("begin CurrentPlaylist.EndUpdate; end.", list); }).find("did not open"), std::string::npos);
  // Closes the test's own bracket, which the refused call has left open; after it the list is free
  // for other threads.
  list->EndUpdate();
  EXPECT_TRUE(OtherThreadGetsTheLock(list));
}

TEST_F(ScriptHostTest, CallsFromManyThreadsIntoOneScriptAreSerialised) {
  // Bump reads the counter, does other work and then writes the sum. If two calls overlapped, both
  // could read 5 and both write 6, and one step would be lost.
  auto host = Host("var Counter: Integer; Log: string;\n"
                   "procedure Bump(n: Integer); var i: Integer; begin i := Counter; Log := Log + 'x'; Counter := i + n; end;\n"
                   "function Count: Integer; begin Result := Counter; end;\n"
                   "begin end.");
  host->Compile();
  host->Execute();
  constexpr int kThreads = 4, kCalls = 300;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      // The exception is caught inside the thread, since one that left the thread's function would
      // end the whole process. The failures are counted and checked after the join.
      for (int i = 0; i < kCalls; ++i) try {
          host->Call("Bump", {script::Value::Int(1)});
        } catch (...) {
          ++failures;
        }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // 4 threads with 300 calls each give 1200; a single lost step makes the sum smaller.
  EXPECT_EQ(host->Call("Count").i, kThreads * kCalls);
}

TEST_F(ScriptHostTest, ScriptFunctionsReachThePlayoutAndTheInstance) {
  StartPlayout();
  // SelectPlaylist counts from zero, so PlaylistCount is one past the last playlist and has to be
  // refused. The value set by the plain function is read back both directly and through Instance,
  // which shows that the two reach the same data.
  const std::string out = Run(
      "var e: IPlayoutEngine; begin e := PlayoutEngine; Print(IntToStr(PlaylistCount) + ' ' + IntToStr(e.GetPlaybackControlCount));"
      " if SelectPlaylist(0) then Print('selected'); if not SelectPlaylist(PlaylistCount) then Print('refused');"
      " SetRuntimeData('Key', 'Value'); Print(GetRuntimeData('Key') + ' ' + Instance.GetRuntimeData('Key'));"
      " Print(IntToStr(CurrentPlaybackControl.GetCount)); end.");
  // The number is taken from the engine, so the test holds for any number of playlists the fixture
  // configures.
  const int count = Playout()->GetEngineObject()->GetPlaybackControlCount();
  EXPECT_EQ(out, std::to_string(count) + " " + std::to_string(count) + "\nselected\nrefused\nValue Value\n0");
}

TEST_F(ScriptHostTest, ScriptsBuildAndSavePlaylistsThroughTheFactory) {
  IPlaylistPtr given = Instance().GetFactory().CreatePlaylist();
  given->Add(SineItem(400, 1.0));
  given->Add(SineItem(600, 1.0));
  const std::string file = (fRoot / "given.skp").string(), copy = (fRoot / "copy.skp").string();
  given->SaveToFile(file);
  // The script takes the second item of the loaded list, index 1, into a list of its own and saves
  // it, which leaves two items in the first list and one in the second.
  const std::string out = Run("var l, m: IPlaylist; begin l := Factory.CreatePlaylistFromFile('" + file + "');"
                              " m := Factory.CreatePlaylist; m.Add(l.GetItem(1)); m.SaveToFile('" + copy + "');"
                              " Print(IntToStr(l.GetCount) + ' ' + l.GetItem(0).GetTitle + ' ' + IntToStr(m.GetCount)); end.");
  EXPECT_EQ(out, "2 400 Hz 1");
  IPlaylistPtr saved = Instance().GetFactory().CreatePlaylist();
  saved->LoadFromFile(copy);
  // An assertion, because the next line reaches for the first item and needs it to exist. Reading
  // the copy back through a new list shows that the script's item came through the file.
  ASSERT_EQ(saved->GetCount(), 1);
  EXPECT_EQ(saved->GetItem(0)->GetTitle(), "600 Hz");
}

TEST_F(ScriptHostTest, WithoutPlayoutTheEngineFunctionsSayEngineNotFound) {
  // No playout has been started here. The error is placed at column 7, where the Print statement
  // begins, not at PlaylistCount inside it.
  EXPECT_EQ(ErrorOf([&] { Run("begin Print(IntToStr(PlaylistCount)); end."); }), "Runtime error: (1,7) Engine not found");
}

}  // namespace
}  // namespace skarvel::test
