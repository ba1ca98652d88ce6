/*
 * Checks the playlist actions and action lists: their XML and value-tree forms, retries, emergency
 * handling, time offsets, variable expansion, playback targets and background runs. Test actions
 * write what they were called with into one process-wide recorder, and the tests compare that
 * record and the instance's log with tables of expected results. Time comes from a virtual clock,
 * so a delayed or retried action waits until the test advances the clock; code that has to wait
 * therefore runs on a worker thread while the test thread drives the clock. The shared fixture
 * clears the recorder, registers the action classes and, at the end, lets the workers go idle
 * before it resets the globally installed functions.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "../Classes/TestInstance.h"
#include "Classes/core/AsyncExecution.h"
#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "Classes/core/SimpleThread.h"
#include "Playlist/Actions.h"
#include "Playlist/PlayableItems.h"
#include "support/ModuleDoubles.h"
#include "support/PlayoutEngineDoubles.h"

namespace skarvel::test {
namespace {

// ---------------------------------------------------------------- what the test actions did

struct TRun {
  std::string Name;
  int Playlist;
  int TimeOffset;
  std::string Thread;
  // Taken when the attempt starts, before any delay of the action, so differences between ticks
  // show the wait between attempts.
  int64_t Tick;
  // ID of the object that really ran. Background tests compare it with the original action's ID to
  // prove that a copy was run.
  TObjectID Object;
};

// Worker threads add runs while the test thread reads them, so access to the vector goes through
// the mutex.
class TRunRecorder {
public:
  void Add(TRun iRun) {
    std::lock_guard<std::mutex> guard(fMutex);
    fRuns.push_back(std::move(iRun));
  }
  // Returns a copy, so the caller can walk through the runs without holding the lock while a
  // worker adds more.
  std::vector<TRun> Runs() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fRuns;
  }
  // Takes no lock itself because Runs() does; locking the non-recursive mutex here as well and
  // then calling Runs() would deadlock.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& run : Runs()) names.push_back(run.Name);
    return names;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(fMutex);
    fRuns.clear();
  }

private:
  std::mutex fMutex;
  std::vector<TRun> fRuns;
};

// One recorder lives for the whole process, so runs of an earlier test or table case stay in it
// until Clear() is called.
TRunRecorder& Recorder() {
  static TRunRecorder recorder;
  return recorder;
}

// Records each attempt; fails its first Failures attempts (all with -1) and
// takes Delay milliseconds on the clock before it ends.
class TRunTestAction : public TBaseAction {
  SKARVEL_CLASS(TRunTestAction, TBaseAction)

public:
  // The names declared here are the keys used outside the class: the <Name> element in the files,
  // "Name" in the JSON and the argument of SetField. fAttempts is not declared, so it is no part
  // of that description.
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("TestAction").Description("Test action").Category("Test");
    TFieldDeclarer<TRunTestAction> f(d);
    f.String("Name", &TRunTestAction::fName);
    f.Integer("Failures", &TRunTestAction::fFailures);
    f.Integer("Delay", &TRunTestAction::fDelay);
  }
  using TBaseAction::TBaseAction;
  using TBaseAction::ExpandVariables;
  using TBaseAction::GetTargetPlaybackControl;

  // The run is recorded before the delay, so a test can see that an action has started while it is
  // still held in Sleep. The attempt is counted before the check: with fFailures = 2, attempts 1
  // and 2 throw and attempt 3 returns. The count belongs to the object and goes on over several
  // runs, so a second Execute does not start failing afresh.
  void DoExecute(int iDefaultPlaylist, int iTimeOffset) override {
    Recorder().Add({fName, iDefaultPlaylist, iTimeOffset, CurrentThreadName(), TickCount64(), GetObjectID()});
    if (fDelay > 0) Sleep(fDelay);
    ++fAttempts;
    if (fFailures < 0 || fAttempts <= fFailures) throw Exception(fName + " failed");
  }
  std::string Name() { return ReadField(fName); }
  int Attempts() { return ReadField(fAttempts); }

  std::string fName;
  // Zero lets the first attempt succeed; a negative value makes all attempts fail.
  int32_t fFailures = 0;
  // Milliseconds on the installed clock. With a value above zero the action must run on a worker,
  // since the test thread has to advance the clock to end the wait.
  int32_t fDelay = 0;
  // Staying at 0 after a background run shows that the original object was left alone.
  int fAttempts = 0;
};

// Stands in for the encoder's input switch, which older files name by input and state.
class TTestSwitchInputAction : public TBaseAction {
  SKARVEL_CLASS(TTestSwitchInputAction, TBaseAction)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("EncoderSwitchInput").Description("Switch input on or off").Category("Encoder");
  }
  using TBaseAction::TBaseAction;
  // Keeps the older class name that loading translated. OldName stays empty when no translation
  // took place, which is how the tests tell the two cases apart.
  void HandleTranslatedClassName(const std::string& iClassName) override { OldName = iClassName; }
  void DoExecute(int, int) override {}
  std::string OldName;
};

// ---------------------------------------------------------------- playout stand-ins

class TActionTestInstance : public TTestInstance {
public:
  TDateTime FakeNow() override { return CorrectedNow; }
  // Counted in days, so .5 is noon; the expansion test multiplies differences by 86400 to get
  // seconds.
  TDateTime CorrectedNow = 45000.5;
  // Null until a test provides a module list; the playback target test relies on that to check the
  // case without an engine.
  std::shared_ptr<TFakeModuleList> Modules;
};

// ---------------------------------------------------------------- fixture

class ActionTestBase : public ::testing::Test {
protected:
  // The order of these members matters: the scope needs the clock when it is built, and as members
  // are destroyed in reverse, the instance goes first while the clock is still installed.
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  TActionTestInstance fInstance;

  // The instance is new for each test, so its factory has to learn the classes again before
  // CreateInstanceObject or a load can use them. The two test classes are registered under the
  // IAction interface ID beside the real actions.
  ActionTestBase() {
    Recorder().Clear();
    RegisterActionClasses(fInstance.Factory());
    fInstance.Factory().RegisterClass<TRunTestAction>(IAction::IID);
    fInstance.Factory().RegisterClass<TTestSwitchInputAction>(IAction::IID);
  }
  // This body runs before the members are destroyed, so workers still under way finish while the
  // instance exists. The two functions are not tied to an instance; left installed, they would
  // carry over into the next test.
  ~ActionTestBase() override {
    fClock->RunUntilIdle();
    SetActionExpandFunc(nullptr);
    SetStandardActionListFilenameFunc(nullptr);
  }

  // iFailures has the meaning of fFailures, so -1 gives an action that cannot succeed. Delay,
  // retries and options keep their defaults and are set by the tests that need them.
  std::shared_ptr<TRunTestAction> NewAction(const std::string& iName, int iFailures = 0) {
    auto action = CreateInstanceObject<TRunTestAction>(fInstance);
    action->fName = iName;
    action->fFailures = iFailures;
    return action;
  }
  // Both kinds are handed back as the base type, as the tests need nothing beyond it; iEmergency
  // decides which class the object has and so whether a list treats it as an emergency block. The
  // actions go into the list that GetActions() returns, which must be the container's own list and
  // not a copy.
  std::shared_ptr<TActionListAction> NewContainer(bool iEmergency, const std::vector<IActionPtr>& iActions) {
    std::shared_ptr<TActionListAction> container =
        iEmergency ? CreateInstanceObject<TEmergencyActionListAction>(fInstance)
                   : CreateInstanceObject<TActionListAction>(fInstance);
    for (const auto& action : iActions) container->GetActions()->Add(action);
    return container;
  }
  // The list holds the given objects themselves, so a test can keep its pointer to an action and
  // look at its attempts after the run.
  IActionListPtr NewList(const std::vector<IActionPtr>& iActions) {
    IActionListPtr list = CreateActionList(fInstance);
    for (const auto& action : iActions) list->Add(action);
    return list;
  }
  // Keeps the order of the log. Entries pile up during a test, so table tests note the size before
  // a case and look only at what was added.
  std::vector<TLogEntry> LogOf(TLogCategory iCategory) {
    std::vector<TLogEntry> result;
    for (const auto& entry : fInstance.Log().Entries())
      if (entry.Category == iCategory) result.push_back(entry);
    return result;
  }
  std::vector<std::string> ErrorTexts() {
    std::vector<std::string> texts;
    for (const auto& entry : LogOf(lcError)) texts.push_back(entry.Message);
    return texts;
  }
  // Relies on the root folder ending with a separator, since the parts are simply joined.
  std::string ConfigFolder() { return fInstance.GetRootFolder() + "config/"; }
  // Creates the parent folders first, because an ofstream does not. Binary mode keeps the bytes as
  // given, and the temporary stream is closed at the end of the statement, so the file is complete
  // on return.
  void WriteFile(const std::string& iFilename, const std::string& iText) {
    std::filesystem::create_directories(std::filesystem::path(iFilename).parent_path());
    std::ofstream(iFilename, std::ios::binary) << iText;
  }
  // Binary mode leaves "\r\n" untouched, so a comparison also covers the line ends. A file that
  // cannot be opened gives an empty text instead of an error.
  static std::string ReadFile(const std::string& iFilename) {
    std::ifstream file(iFilename, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  // Runs iProc on a worker thread of the clock. What it captures is released
  // on that thread, before the clock sees it idle, so nothing of the test
  // outlives the test in the thread's clean-up.
  static void RunOnWorker(std::function<void()> iProc, const std::string& iName) {
    TAsyncThread::Run(
        [proc = std::move(iProc)]() mutable {
          // Moving the procedure into a local ties its captures to this body: they go when the
          // body ends, not when the thread drops the lambda. The move changes the capture, hence
          // the mutable lambda.
          auto run = std::move(proc);
          run();
        },
        iName);
  }
  // Turns an exception into its message so that tables can hold the expected outcome as text. An
  // empty result stands for no exception; one that does not derive from std::exception passes
  // through.
  static std::string ErrorOf(const std::function<void()>& iCall) {
    try {
      iCall();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // Class ID and name (test actions) of each action of a list.
  static std::vector<std::string> Describe(const IActionListPtr& iList) {
    // Looks at the top level only: a container appears as its class ID without its nested actions.
    // A test action without a name gives "TestAction:", with the colon.
    std::vector<std::string> result;
    for (int i = 0; i < iList->GetCount(); ++i) {
      IActionPtr action = iList->GetItem(i);
      std::string text = action->GetObjectClassID();
      if (auto test = std::dynamic_pointer_cast<TRunTestAction>(action)) text += ":" + test->Name();
      result.push_back(text);
    }
    return result;
  }
};

// ---------------------------------------------------------------- file form

using ActionListFileForm = ActionTestBase;

// Compares the whole file byte for byte, so it also fixes the order of elements, the indentation
// and the line ends. The nested list comes before the container's own fields, and each option that
// is set gets its own element.
TEST_F(ActionListFileForm, SavedFileHoldsOnlyWhatDiffersFromTheDefaults) {
  auto container = NewContainer(false, {NewAction("inner")});
  container->SetTitle("Block");
  container->SetTimeOffset(-30);
  container->SetOptions(TActionOptions{aoUseVariables, aoIgnoreErrors});
  auto target = NewAction("x");
  target->SetPlaylist(1);
  target->SetRetryCount(2);
  target->SetRetryDelay(3);
  // Nothing is set on this action, so it must shrink to an empty element that carries just its
  // class.
  auto fresh = CreateInstanceObject<TRunTestAction>(fInstance);
  // The save goes into the config folder, so the folder is created before it.
  std::filesystem::create_directories(ConfigFolder());
  SaveStandardActionList(fInstance, "Startup", NewList({container, target, fresh}));

  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<ActionList>\r\n"
      "  <Action Class=\"ActionContainer\">\r\n"
      "    <Actions>\r\n"
      "      <Action Class=\"TestAction\">\r\n"
      "        <Name>inner</Name>\r\n"
      "      </Action>\r\n"
      "    </Actions>\r\n"
      "    <Title>Block</Title>\r\n"
      "    <TimeOffset>-30</TimeOffset>\r\n"
      "    <Options>\r\n"
      "      <Option Name=\"UseVariables\" Value=\"on\"/>\r\n"
      "      <Option Name=\"IgnoreErrors\" Value=\"on\"/>\r\n"
      "    </Options>\r\n"
      "  </Action>\r\n"
      "  <Action Class=\"TestAction\">\r\n"
      "    <Name>x</Name>\r\n"
      "    <Playlist>1</Playlist>\r\n"
      "    <RetryCount>2</RetryCount>\r\n"
      "    <RetryDelay>3</RetryDelay>\r\n"
      "  </Action>\r\n"
      "  <Action Class=\"TestAction\"/>\r\n"
      "</ActionList>\r\n";
  EXPECT_EQ(ReadFile(ConfigFolder() + "StartupActions.ska"), expected);
}

// Uses values that are easily lost on the way: the smallest int, playlist 0 as opposed to the
// default -1, a negative delay, and a title with umlauts and XML special characters.
TEST_F(ActionListFileForm, LoadingWhatWasSavedGivesTheSameActions) {
  auto container = NewContainer(true, {NewAction("inner", 2)});
  container->SetTimeOffset(INT_MIN);
  container->SetPlaylist(0);
  auto target = NewAction("x", -1);
  target->SetTitle("Grüße & <Ü>");
  target->SetOptions(TActionOptions{aoConfirmationDialog});
  target->SetRetryDelay(-4);
  IActionListPtr saved = NewList({container, target});
  std::filesystem::create_directories(ConfigFolder());
  SaveStandardActionList(fInstance, "OnAir", saved);

  IActionListPtr loaded = LoadStandardActionList(fInstance, "OnAir");
  EXPECT_TRUE(LogOf(lcWarning).empty());
  ASSERT_EQ(loaded->GetCount(), 2);
  // Comparing the XML of both lists also covers values not checked one by one below, such as the
  // Failures of the inner action.
  EXPECT_EQ(loaded->GetXML(false), saved->GetXML(false));
  auto loadedContainer = std::dynamic_pointer_cast<TEmergencyActionListAction>(loaded->GetItem(0));
  ASSERT_TRUE(loadedContainer);
  EXPECT_EQ(loadedContainer->GetTimeOffset(), INT_MIN);
  EXPECT_EQ(loadedContainer->GetPlaylist(), 0);
  EXPECT_EQ(Describe(loadedContainer->GetActions()), std::vector<std::string>{"TestAction:inner"});
  IActionPtr loadedTarget = loaded->GetItem(1);
  EXPECT_EQ(loadedTarget->GetTitle(), "Grüße & <Ü>");
  EXPECT_EQ(loadedTarget->GetOptions(), TActionOptions{aoConfirmationDialog});
  EXPECT_EQ(loadedTarget->GetPlaylist(), -1);
  EXPECT_EQ(std::dynamic_pointer_cast<TBaseAction>(loadedTarget)->GetRetryDelay(), -4);
}

struct TReadCase {
  const char* Name;
  const char* XML;
  // Expected result of Describe(), so the top level of the list only.
  std::vector<std::string> Actions;
  // Expected GetLoadProblems() in file order; empty means that no warning may be logged either.
  std::vector<std::string> Problems;
};

TEST_F(ActionListFileForm, ReadingTakesBothElementFormsAndSkipsUnknownClasses) {
  // Problem numbers are 1-based positions among the elements of the file, and skipped elements
  // count too: "Gone" is action 4 although just two actions were loaded. A problem in a nested
  // list is prefixed with the position and caption of its container, and the inner number starts
  // again at 1.
  const std::vector<TReadCase> cases = {
      {"current form", "<ActionList><Action Class=\"TestAction\"><Name>a</Name></Action></ActionList>",
       {"TestAction:a"}, {}},
      {"older form names the class by element",
       "<ActionList><TestAction><Name>a</Name></TestAction><ActionContainer/></ActionList>",
       {"TestAction:a", "ActionContainer"}, {}},
      {"unknown class is skipped, the rest is read",
       "<ActionList><Action Class=\"TestAction\"><Name>a</Name></Action><Action Class=\"Bogus\"/>"
       "<Action Class=\"TestAction\"><Name>b</Name></Action><Gone/></ActionList>",
       {"TestAction:a", "TestAction:b"},
       {"Action 2: Unknown class: Bogus; action skipped", "Action 4: Unknown class: Gone; action skipped"}},
      {"an Action element without class", "<ActionList><Action/></ActionList>", {},
       {"Action 1: Unknown class: ; action skipped"}},
      {"inside a nested list",
       "<ActionList><Action Class=\"Bogus\"/><Action Class=\"ActionContainer\"><Actions>"
       "<Action Class=\"TestAction\"><Name>a</Name></Action><Action Class=\"Lost\"/></Actions></Action></ActionList>",
       {"ActionContainer"},
       {"Action 1: Unknown class: Bogus; action skipped",
        "Action 2 (Work an action list): Action 2: Unknown class: Lost; action skipped"}},
      {"empty list", "<ActionList/>", {}, {}},
  };
  const std::string filename = fInstance.GetRootFolder() + "read.ska";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(filename, c.XML);
    IActionListPtr list = CreateActionList(fInstance);
    // The log is shared by all cases of the table, so the check below is made against this count.
    const size_t warningsBefore = LogOf(lcWarning).size();
    EXPECT_EQ(ErrorOf([&] { list->LoadFromFile(filename); }), "");
    EXPECT_EQ(Describe(list), c.Actions);
    EXPECT_EQ(list->GetLoadProblems(), c.Problems);
    // One warning per file, naming the file and every skipped action.
    const auto warnings = LogOf(lcWarning);
    if (c.Problems.empty()) {
      EXPECT_EQ(warnings.size(), warningsBefore);
    } else {
      // Must hold before back() is used, as an empty vector has no last element.
      ASSERT_EQ(warnings.size(), warningsBefore + 1);
      std::string expected = "Action list \"" + filename + "\": ";
      // Joins the problems with "; " and no leading separator. For the second case the message
      // ends in "Action 2: Unknown class: Bogus; action skipped; Action 4: Unknown class: Gone;
      // action skipped".
      for (size_t i = 0; i < c.Problems.size(); ++i) expected += (i ? "; " : "") + c.Problems[i];
      EXPECT_EQ(warnings.back().Message, expected);
    }
  }
}

// All six names lead to the same class, so the old name handed to the action is what is left to
// tell input and state apart.
TEST_F(ActionListFileForm, OlderEncoderClassNamesBecomeTheInputSwitchToldItsOldName) {
  const std::vector<std::string> oldNames = {"EncoderLiveFeedDisable", "EncoderLiveFeedEnable",
                                             "EncoderMicInputEnable",  "EncoderMicInputDisable",
                                             "EncoderLineInputEnable", "EncoderLineInputDisable"};
  for (const auto& oldName : oldNames) {
    SCOPED_TRACE(oldName);
    // Tries both ways to name the class, as element name and as Class attribute, because the
    // translation has to work for either.
    for (const std::string& xml : {"<" + oldName + "/>", "<Action Class=\"" + oldName + "\"/>"}) {
      IActionListPtr list = CreateActionList(fInstance);
      list->LoadFromXML(CreateXMLDocFromXML("<ActionList>" + xml + "</ActionList>")->GetDocumentElement());
      ASSERT_EQ(list->GetCount(), 1);
      auto action = std::dynamic_pointer_cast<TTestSwitchInputAction>(list->GetItem(0));
      ASSERT_TRUE(action);
      EXPECT_EQ(action->OldName, oldName);
    }
  }
  // The current name is not translated, so the action hears nothing.
  IActionListPtr list = CreateActionList(fInstance);
  list->LoadFromXML(CreateXMLDocFromXML("<ActionList><EncoderSwitchInput/></ActionList>")->GetDocumentElement());
  EXPECT_EQ(std::dynamic_pointer_cast<TTestSwitchInputAction>(list->GetItem(0))->OldName, "");
}

// Each Load replaces the former content: after the second call the list holds b and no longer a.
TEST_F(ActionListFileForm, ValueTreeFormTranslatesNoOlderClassNames) {
  IActionListPtr list = CreateActionList(fInstance);
  list->Load(JSONToPersistentStorage(R"({"Items":[{"Class":"TestAction","Name":"a","RetryCount":1}]})"));
  EXPECT_EQ(Describe(list), std::vector<std::string>{"TestAction:a"});
  // The older name is an unknown class there: skipped like any other.
  EXPECT_EQ(ErrorOf([&] {
              list->Load(JSONToPersistentStorage(
                  R"({"Items":[{"Class":"EncoderMicInputEnable"},{"Class":"TestAction","Name":"b"}]})"));
            }),
            "");
  EXPECT_EQ(Describe(list), std::vector<std::string>{"TestAction:b"});
  EXPECT_EQ(list->GetLoadProblems(),
            std::vector<std::string>{"Action 1: Unknown class: EncoderMicInputEnable; action skipped"});
  // A later clean load forgets what an earlier one skipped.
  list->Load(JSONToPersistentStorage(R"({"Items":[]})"));
  EXPECT_TRUE(list->GetLoadProblems().empty());
}

// The item puts the quoted name of the list in front of each problem, so a reader can tell start
// from stop actions. The bad class sits at position 2 in both inputs, which lets one expected text
// serve twice.
TEST_F(ActionListFileForm, AnItemNamesWhatItsActionListsSkipped) {
  auto item = CreateInstanceObject<TDummyPlaylistItem>(fInstance);
  const std::string skipped = "Action 2: Unknown class: Bogus; action skipped";
  item->LoadFromXML(CreateXMLDocFromXML("<Item><StartActions><Action Class=\"TestAction\"><Name>a</Name></Action>"
                                        "<Action Class=\"Bogus\"/><Action Class=\"TestAction\"><Name>b</Name></Action>"
                                        "</StartActions></Item>")
                        ->GetDocumentElement());
  EXPECT_EQ(Describe(item->GetStartActions()), (std::vector<std::string>{"TestAction:a", "TestAction:b"}));
  EXPECT_EQ(item->GetLoadProblems(), std::vector<std::string>{"\"StartActions\": " + skipped});
  ASSERT_EQ(LogOf(lcWarning).size(), 1u);
  // Searches within the message, because the item's warning may have other text around the
  // problem.
  EXPECT_NE(LogOf(lcWarning)[0].Message.find("\"StartActions\": " + skipped), std::string::npos);

  item->Load(JSONToPersistentStorage(
      R"({"StopActions":{"Items":[{"Class":"TestAction","Name":"c"},{"Class":"Bogus"},{"Class":"TestAction"}]}})"));
  EXPECT_EQ(Describe(item->GetStopActions()), (std::vector<std::string>{"TestAction:c", "TestAction:"}));
  // The second load names no start actions, so those of the first load must be gone, and with them
  // their problem.
  EXPECT_TRUE(Describe(item->GetStartActions()).empty());
  EXPECT_EQ(item->GetLoadProblems(), std::vector<std::string>{"\"StopActions\": " + skipped});
}

struct TStandardFileCase {
  const char* Name;
  // If false, the file is removed and Content is not used.
  bool Exists;
  const char* Content;
  std::vector<std::string> Actions;
  const char* WarningBeforeFilename;  // nullptr: no warning
  // The message is compared up to the end of this text only; what follows, such as the parser's
  // own error text, is left open.
  const char* WarningAfterFilename;
};

// A missing file is a normal state and logs nothing, while an existing but empty file counts as a
// failed load. In both cases the caller gets an empty list and no exception. An unknown class is
// no failed load: the other actions are kept.
TEST_F(ActionListFileForm, StandardListsAreEmptyForMissingFilesAndLogFailedLoads) {
  const std::vector<TStandardFileCase> cases = {
      {"missing file", false, "", {}, nullptr, ""},
      {"empty file", true, "", {}, "Error loading ", ": "},
      {"not XML", true, "Startup actions", {}, "Error loading ", ": "},
      {"unknown class", true,
       "<ActionList><Action Class=\"TestAction\"><Name>a</Name></Action><Action Class=\"Bogus\"/>"
       "<Action Class=\"TestAction\"><Name>b</Name></Action></ActionList>",
       {"TestAction:a", "TestAction:b"}, "Action list \"", "\": Action 2: Unknown class: Bogus; action skipped"},
      {"good file", true, "<ActionList><Action Class=\"TestAction\"><Name>a</Name></Action></ActionList>",
       {"TestAction:a"}, nullptr, ""},
  };
  const std::string filename = ConfigFolder() + "ShutdownActions.ska";
  EXPECT_EQ(GetStandardActionListFilename(fInstance, "Shutdown"), filename);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clears away the file of the case before; removing a file that does not exist is no error
    // here.
    std::filesystem::remove(filename);
    if (c.Exists) WriteFile(filename, c.Content);
    const size_t before = LogOf(lcWarning).size();
    IActionListPtr list;
    // Stops the test on an exception, since the list pointer would then still be null when it is
    // described below.
    ASSERT_EQ(ErrorOf([&] { list = LoadStandardActionList(fInstance, "Shutdown"); }), "");
    EXPECT_EQ(Describe(list), c.Actions);
    const auto warnings = LogOf(lcWarning);
    if (!c.WarningBeforeFilename) {
      EXPECT_EQ(warnings.size(), before);
    } else {
      ASSERT_EQ(warnings.size(), before + 1);
      // rfind with position 0 can match at the start only, so this is a prefix check.
      EXPECT_EQ(warnings.back().Message.rfind(c.WarningBeforeFilename + filename + c.WarningAfterFilename, 0), 0u)
          << warnings.back().Message;
    }
  }
  // Failed loads are reported as warnings, so the error category stays empty over the whole table.
  EXPECT_TRUE(LogOf(lcError).empty());
}

TEST_F(ActionListFileForm, StandardListFileNamesComeFromTheInstalledConvention) {
  const std::string folder = fInstance.GetRootFolder() + "elsewhere/";
  // The folder is captured by value because the function stays installed until the fixture's
  // destructor, when the locals of this test are already gone.
  SetStandardActionListFilenameFunc(
      [folder](IInstanceData&, const std::string& iKey) { return folder + "sal" + iKey + ".ska"; });
  std::filesystem::create_directories(folder);
  SaveStandardActionList(fInstance, "PFLOn", NewList({NewAction("a")}));
  EXPECT_TRUE(std::filesystem::exists(folder + "salPFLOn.ska"));
  EXPECT_EQ(Describe(LoadStandardActionList(fInstance, "PFLOn")), std::vector<std::string>{"TestAction:a"});
  // Saving replaces the file as a whole and leaves no temporary file beside it.
  SaveStandardActionList(fInstance, "PFLOn", NewList({}));
  EXPECT_EQ(Describe(LoadStandardActionList(fInstance, "PFLOn")), std::vector<std::string>{});
  int files = 0;
  // Counts whatever regular files are in the folder, so a leftover under any name would make it
  // more than one.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
}

// ---------------------------------------------------------------- retries

struct TRetryCase {
  const char* Name;
  // Attempts after the first one: a count of 2 allows three attempts.
  int RetryCount;
  // In seconds, while the offsets below are in milliseconds: a delay of 1 puts the attempts at 0,
  // 1000 and 2000.
  int RetryDelay;
  int Failures;
  std::vector<int64_t> AttemptOffsetsMs;  // from the start of the run
  const char* Error;                      // what reaches the caller
};

using ActionRetries = ActionTestBase;

// For each case the attempts must start at the listed clock times, the last error must reach the
// caller if no attempt succeeds, and the failures before it must be logged.
TEST_F(ActionRetries, FailedAttemptsAreLoggedAndRepeatedAfterTheDelay) {
  const std::vector<TRetryCase> cases = {
      {"fails throughout", 2, 1, -1, {0, 1000, 2000}, "x failed"},
      {"no retries", 0, 5, -1, {0}, "x failed"},
      {"succeeds on the second attempt", 3, 2, 1, {0, 2000}, ""},
      {"succeeds at once", 3, 2, 0, {0}, ""},
      {"no delay", 2, 0, -1, {0, 0, 0}, "x failed"},
      {"a negative delay does not wait", 1, -4, -1, {0, 0}, "x failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Recorder().Clear();
    const size_t logBefore = fInstance.Log().Entries().size();
    auto action = NewAction("x", c.Failures);
    action->SetRetryCount(c.RetryCount);
    action->SetRetryDelay(c.RetryDelay);
    // Shared because std::function needs a copyable lambda and a promise can only be moved.
    auto result = std::make_shared<std::promise<std::string>>();
    std::future<std::string> done = result->get_future();
    const int64_t start = TickCount64();
    // Runs on a worker because a retry waits on the virtual clock; on the test thread nobody would
    // be left to advance it.
    RunOnWorker([action, result] { result->set_value(ErrorOf([&] { action->Execute(0, 0); })); }, "Retry test");

    // Attempts wait for the clock: only those due now have run.
    fClock->RunUntilIdle();
    size_t dueNow = 0;
    // Attempts at offset 0 need no clock movement: three with "no delay", but one with "fails
    // throughout".
    for (int64_t offset : c.AttemptOffsetsMs) dueNow += offset == 0 ? 1 : 0;
    EXPECT_EQ(Recorder().Runs().size(), dueNow);

    // Far beyond the longest case, whose last attempt starts after 2000 ms, so the run must be
    // over afterwards.
    fClock->Advance(60000);
    // Checks without waiting that the result is there; otherwise get() below could block the test
    // for good.
    ASSERT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(done.get(), c.Error);
    std::vector<int64_t> offsets;
    for (const auto& run : Recorder().Runs()) offsets.push_back(run.Tick - start);
    EXPECT_EQ(offsets, c.AttemptOffsetsMs);
    // Every failed attempt but the one raised is in the log.
    const size_t failed = c.Failures < 0 ? c.AttemptOffsetsMs.size() - 1 : static_cast<size_t>(c.Failures);
    const auto entries = fInstance.Log().Entries();
    ASSERT_EQ(entries.size() - logBefore, failed);
    for (size_t i = logBefore; i < entries.size(); ++i) {
      EXPECT_EQ(entries[i].Category, lcError);
      EXPECT_EQ(entries[i].Message, "Error executing action Test action: x failed");
    }
  }
}

// The first attempt fails and the retry succeeds, so Execute returns normally and the report stems
// from a logged failure, not from a raised one. The failure is logged first, then the place of the
// report.
TEST_F(ActionRetries, DebugModeSavesABugReportWithEachLoggedFailure) {
  fInstance.SetOptions(TGlobalOptions{goDebugMode});
  auto action = NewAction("x", 1);
  action->SetRetryCount(1);
  action->Execute(0, 0);
  const std::string report = fInstance.GetRootFolder() + "bugreport.txt";
  EXPECT_EQ(ErrorTexts(), (std::vector<std::string>{"Error executing action Test action: x failed",
                                                    "Bug report saved as " + report}));
  EXPECT_TRUE(std::filesystem::exists(report));
}

// ---------------------------------------------------------------- list runs

using ActionListExecution = ActionTestBase;

// The arguments must reach each action unchanged, and the actions must run on the caller's thread
// without a log entry.
TEST_F(ActionListExecution, RunsEveryActionInOrderWithTheRunArguments) {
  IActionListPtr list = NewList({NewAction("a"), NewAction("b"), NewAction("c")});
  list->Execute(2, 15);
  const auto runs = Recorder().Runs();
  ASSERT_EQ(runs.size(), 3u);
  const std::vector<std::string> names = {"a", "b", "c"};
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].Name, names[i]);
    EXPECT_EQ(runs[i].Playlist, 2);
    EXPECT_EQ(runs[i].TimeOffset, 15);
    EXPECT_EQ(runs[i].Thread, CurrentThreadName());
  }
  EXPECT_TRUE(fInstance.Log().Entries().empty());
}

// Run as a runnable: on the caller's thread, the first playlist as the
// default, no time offset; an action's failure reaches the caller.
TEST_F(ActionListExecution, ListsAndActionsRunAsRunnablesWithTheScheduleDefaults) {
  auto list = std::dynamic_pointer_cast<IRunnable>(NewList({NewAction("a"), NewAction("b")}));
  ASSERT_TRUE(list);
  list->Run();
  auto action = std::dynamic_pointer_cast<IRunnable>(NewAction("c"));
  ASSERT_TRUE(action);
  action->Run();
  // The failing action still shows up as "f" in the record below, because a test action records
  // its run before it throws.
  EXPECT_THROW(std::dynamic_pointer_cast<IRunnable>(NewAction("f", -1))->Run(), Exception);
  const auto runs = Recorder().Runs();
  const std::vector<std::string> names = {"a", "b", "c", "f"};
  ASSERT_EQ(runs.size(), names.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].Name, names[i]);
    EXPECT_EQ(runs[i].Playlist, 0);
    EXPECT_EQ(runs[i].TimeOffset, 0);
    EXPECT_EQ(runs[i].Thread, CurrentThreadName());
  }
}

struct TEmergencyCase {
  const char* Name;
  // Has the meaning of fFailures; -1 fails on each attempt, 1 recovers if a retry is allowed.
  int FailuresA;
  bool IgnoreErrorsA;
  int RetriesA;
  int FailuresB;
  // Names in the order of the attempts, so a retried action appears twice.
  std::vector<std::string> Runs;
  std::vector<std::string> Errors;
};

// The list is A, emergency X1, B, emergency X2. Normally the emergency blocks are passed over;
// after a failure that is not ignored, they are the only ones that run. If A fails, B is left out
// and X1 and X2 run. If B fails, X1 has already been passed, so just X2 runs. Ignored errors and
// failures mended by a retry are logged but do not switch.
TEST_F(ActionListExecution, AFailureSwitchesToTheEmergencyActionsForTheRestOfTheRun) {
  const std::string failedA = "Error executing action Test action: A failed";
  const std::string failedB = "Error executing action Test action: B failed";
  const std::vector<TEmergencyCase> cases = {
      {"nothing fails", 0, false, 0, 0, {"A", "B"}, {}},
      {"A fails", -1, false, 0, 0, {"A", "X1", "X2"}, {failedA}},
      {"A fails, errors ignored", -1, true, 0, 0, {"A", "B"}, {failedA}},
      {"B fails after the first emergency block", 0, false, 0, -1, {"A", "B", "X2"}, {failedB}},
      {"A fails with a retry: both failures logged", -1, false, 1, 0, {"A", "A", "X1", "X2"}, {failedA, failedA}},
      {"A recovers on its retry", 1, false, 1, 0, {"A", "A", "B"}, {failedA}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Recorder().Clear();
    const size_t logBefore = fInstance.Log().Entries().size();
    auto a = NewAction("A", c.FailuresA);
    if (c.IgnoreErrorsA) a->SetOptions(TActionOptions{aoIgnoreErrors});
    a->SetRetryCount(c.RetriesA);
    IActionListPtr list = NewList({a, NewContainer(true, {NewAction("X1")}), NewAction("B", c.FailuresB),
                                   NewContainer(true, {NewAction("X2")})});
    // Failures of single actions stay in the log; the list's own Execute must not throw.
    EXPECT_EQ(ErrorOf([&] { list->Execute(0, 0); }), "");
    EXPECT_EQ(Recorder().Names(), c.Runs);
    std::vector<std::string> errors;
    const auto entries = fInstance.Log().Entries();
    for (size_t i = logBefore; i < entries.size(); ++i) errors.push_back(entries[i].Message);
    EXPECT_EQ(errors, c.Errors);
  }
}

// Captions are joined with a comma and a space, and an empty list gives an empty text and runs
// without effect.
TEST_F(ActionListExecution, CaptionsAndItemsOfTheList) {
  IActionListPtr empty = CreateActionList(fInstance);
  EXPECT_EQ(empty->GetCaptions(), "");
  empty->Execute(0, 0);
  EXPECT_TRUE(Recorder().Runs().empty());

  IActionListPtr list = NewList({NewAction("a"), NewContainer(false, {}), NewContainer(true, {})});
  EXPECT_EQ(list->GetCaptions(), "Test action, Work an action list, Emergency actions");
  EXPECT_TRUE(std::dynamic_pointer_cast<IEmergencyAction>(list->GetItem(2)));
  EXPECT_FALSE(std::dynamic_pointer_cast<IEmergencyAction>(list->GetItem(1)));
  // The list has three items with indexes 0 to 2, so these are the nearest invalid values on
  // either side.
  for (int index : {-1, 3}) {
    SCOPED_TRACE(index);
    EXPECT_THROW(list->GetItem(index), EArgumentOutOfRange);
  }
}

TEST_F(ActionListExecution, OneActionMaySitInSeveralListsWithoutChangingItsOwner) {
  auto shared = NewAction("shared");
  IActionListPtr first = NewList({shared});
  IActionListPtr second = NewList({shared});
  EXPECT_EQ(shared->GetOwner(), nullptr);
  first->Execute(0, 0);
  second->Execute(1, 0);
  EXPECT_EQ(Recorder().Names(), (std::vector<std::string>{"shared", "shared"}));
  // Both lists ran the same object, so its counter has gone up twice.
  EXPECT_EQ(shared->Attempts(), 2);
}

// The worker is held in the action's delay of 1000 ms, which leaves the list in the middle of its
// run while the test thread tries to lock it.
TEST_F(ActionListExecution, TheListStaysLockedForTheWholeRun) {
  auto slow = NewAction("slow");
  slow->fDelay = 1000;
  IActionListPtr list = NewList({slow});
  RunOnWorker([list] { list->Execute(0, 0); }, "Lock test");
  fClock->RunUntilIdle();
  ASSERT_EQ(Recorder().Names(), std::vector<std::string>{"slow"});
  // A timeout of 0 gives up at once, so the test does not hang on the lock held by the worker.
  EXPECT_FALSE(list->BeginUpdateWithTimeout(0));
  fClock->Advance(1000);
  // The lock is really taken here, so it has to be given back with EndUpdate.
  ASSERT_TRUE(list->BeginUpdateWithTimeout(0));
  list->EndUpdate();
}

// ---------------------------------------------------------------- action-list actions

struct TOffsetCase {
  int Offset;
  int OwnOffset;
  // Not used when Overflow is set.
  int Nested;     // the offset the nested actions get
  bool Overflow;
};

using ActionListActions = ActionTestBase;

// Covers both ends of the int range: INT_MAX - 5 plus 5 still fits, INT_MAX plus 1 does not. The
// same holds below with INT_MIN + 1 and INT_MIN. The playlist is passed on as it is.
TEST_F(ActionListActions, NestedListRunsWithBothOffsetsAddedWithoutOverflow) {
  const std::vector<TOffsetCase> cases = {
      {10, 5, 15, false},
      {-10, 5, -5, false},
      {INT_MAX - 5, 5, INT_MAX, false},
      {INT_MIN + 1, -1, INT_MIN, false},
      {INT_MAX, 1, 0, true},
      {INT_MIN, -1, 0, true},
      {1, INT_MAX, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Offset) + " + " + std::to_string(c.OwnOffset));
    Recorder().Clear();
    auto container = NewContainer(false, {NewAction("inner")});
    container->SetTimeOffset(c.OwnOffset);
    if (c.Overflow) {
      // Run directly, the container raises the overflow itself, and it must do so before any
      // nested action starts.
      EXPECT_THROW(container->Execute(3, c.Offset), EIntOverflow);
      EXPECT_TRUE(Recorder().Runs().empty());
      // In a list the overflow is one more failed action.
      const size_t logBefore = ErrorTexts().size();
      NewList({container})->Execute(3, c.Offset);
      ASSERT_EQ(ErrorTexts().size(), logBefore + 1);
      EXPECT_EQ(ErrorTexts().back(), "Error executing action Work an action list: Integer overflow");
    } else {
      container->Execute(3, c.Offset);
      ASSERT_EQ(Recorder().Runs().size(), 1u);
      EXPECT_EQ(Recorder().Runs()[0].TimeOffset, c.Nested);
      EXPECT_EQ(Recorder().Runs()[0].Playlist, 3);
    }
  }
}

TEST_F(ActionListActions, ANestedFailureStaysInsideTheNestedList) {
  // The nested list logs its failure and runs its own emergency actions; the
  // outer list sees a successful action and stays out of emergency mode.
  auto inner = NewContainer(false, {NewAction("i1", -1), NewContainer(true, {NewAction("ie")}), NewAction("i2")});
  IActionListPtr outer = NewList({inner, NewContainer(true, {NewAction("oe")}), NewAction("after")});
  outer->Execute(0, 0);
  // i1 fails, so ie runs and i2 is left out; for the outer list the container succeeded, so oe is
  // passed over and "after" runs.
  EXPECT_EQ(Recorder().Names(), (std::vector<std::string>{"i1", "ie", "after"}));
  EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"Error executing action Test action: i1 failed"});
}

// ---------------------------------------------------------------- variables and playback targets

struct TExpandCase {
  const char* Name;
  TActionOptions Options;
  // Asks for expansion even if the action does not have the aoUseVariables option.
  bool Force;
  // The action's own offset in seconds, added to the one passed with the call.
  int OwnOffset;
  int Offset;
  const char* Expected;  // nullptr: integer overflow
};

using ActionTools = ActionTestBase;

TEST_F(ActionTools, ExpandsVariablesForTheCorrectedClockShiftedByBothOffsets) {
  const TDateTime now = fInstance.CorrectedNow;
  SetActionExpandFunc([now](IInstanceData&, TDateTime iTime, const std::string& iText) {
    return iText + "@" + std::to_string(std::llround((iTime - now) * 86400.0));
  });
  const std::vector<TExpandCase> cases = {
      {"not asked for", {}, false, 30, 15, "%t"},
      {"forced", {}, true, 30, 15, "%t@45"},
      {"by option", TActionOptions{aoUseVariables}, false, -60, 0, "%t@-60"},
      {"by option, other options beside", TActionOptions{aoUseVariables, aoIgnoreErrors}, false, 0, 3600, "%t@3600"},
      {"overflow", TActionOptions{aoUseVariables}, false, INT_MAX, 1, nullptr},
      {"overflow when forced", {}, true, INT_MIN, -1, nullptr},
      {"no expansion, no overflow check", {}, false, INT_MAX, 1, "%t"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto action = NewAction("v");
    action->SetOptions(c.Options);
    action->SetTimeOffset(c.OwnOffset);
    if (c.Expected) EXPECT_EQ(action->ExpandVariables("%t", c.Offset, c.Force), c.Expected);
    else EXPECT_THROW(action->ExpandVariables("%t", c.Offset, c.Force), EIntOverflow);
  }
  // Without a placeholder language the text stays as it is.
  SetActionExpandFunc(nullptr);
  // Even a forced expansion returns the text unchanged when no function is installed.
  EXPECT_EQ(NewAction("v")->ExpandVariables("%t", 0, true), "%t");
}

struct TTargetCase {
  // -1 means that the action has no playlist of its own and takes the default of the run; 0 is a
  // real playlist.
  int Playlist;
  int Default;
  // The playlist index the engine must be asked for; -1 here means that it must not be asked.
  int Asked;            // -1: none
  const char* Error;
};

// Indexes start at 0 but the messages count from 1, so playlist 5 is reported as "Invalid playlist
// 6". The default is checked in the same way: -1 with default 2 gives "Invalid playlist 3".
TEST_F(ActionTools, PlaybackTargetIsTheActionsPlaylistOrTheRunsDefault) {
  auto action = NewAction("p");
  EXPECT_EQ(ErrorOf([&] { action->GetTargetPlaybackControl(0); }), "Engine not found");

  auto engine = CreateInstanceObject<TFakePlayoutEngine>(fInstance);
  // Two entries make 0 and 1 the valid playlists. Null controls are enough, as the test looks at
  // which one was asked for and not at the control.
  engine->Controls.assign(2, nullptr);
  fInstance.Modules = fInstance.Provide<IModuleList>(std::make_shared<TFakeModuleList>());
  fInstance.Modules->Add(IPlayoutModule::IID, std::make_shared<TFakePlayoutModule>(engine));
  const std::vector<TTargetCase> cases = {
      {5, 0, -1, "Invalid playlist 6"}, {2, 0, -1, "Invalid playlist 3"}, {-1, 2, -1, "Invalid playlist 3"},
      {-1, 1, 1, ""},                   {0, 1, 0, ""},                    {1, 0, 1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Playlist) + " / " + std::to_string(c.Default));
    // The engine is shared by all cases, so its record must start empty for each one.
    engine->ClearAsked();
    action->SetPlaylist(c.Playlist);
    EXPECT_EQ(ErrorOf([&] { action->GetTargetPlaybackControl(c.Default); }), c.Error);
    EXPECT_EQ(engine->Asked(), c.Asked < 0 ? std::vector<int>{} : std::vector<int>{c.Asked});
  }
}

// ---------------------------------------------------------------- background runs

using ActionBackgroundRuns = ActionTestBase;

// The list is changed in three ways while the copy is held in its first action: "second" is
// deleted, "third" is added and "first" is renamed. The record must still show first and second.
TEST_F(ActionBackgroundRuns, ListRunsACopyOnItsNamedThread) {
  auto first = NewAction("first");
  // Set before the run is started, because the copy has to carry the delay; it keeps the run
  // inside the first action until the clock is advanced.
  first->fDelay = 500;
  auto second = NewAction("second", -1);
  IActionListPtr list = NewList({first, second});
  list->ExecuteAsync(1, 20);

  // The copy is held up in its first action; what happens to the list now
  // must not reach the run.
  fClock->RunUntilIdle();
  ASSERT_EQ(Recorder().Names(), std::vector<std::string>{"first"});
  // The run holds the copy's lock, never the list's.
  ASSERT_TRUE(list->BeginUpdateWithTimeout(0));
  list->EndUpdate();
  list->Delete(1);
  list->Add(NewAction("third"));
  first->SetField("Name", TVariant(std::string("renamed")));
  fClock->Advance(500);

  const auto runs = Recorder().Runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].Name, "first");
  EXPECT_EQ(runs[1].Name, "second");
  for (const auto& run : runs) {
    EXPECT_EQ(run.Thread, "ActionList ExecuteAsync");
    EXPECT_EQ(run.Playlist, 1);
    EXPECT_EQ(run.TimeOffset, 20);
  }
  // Another object ID and an untouched counter both show that the copy ran and not the original.
  EXPECT_NE(runs[0].Object, first->GetObjectID());
  EXPECT_EQ(first->Attempts(), 0);
  // The background failure is logged there and goes no further.
  EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"Error executing action Test action: second failed"});
}

// The copy must carry the retry settings too: it fails at once, waits 2 seconds on the clock and
// then succeeds, which gives two runs and one logged failure.
TEST_F(ActionBackgroundRuns, ActionRunsACopyOfItselfInTheBackground) {
  auto action = NewAction("solo", 1);
  action->SetRetryCount(1);
  action->SetRetryDelay(2);
  IActionListPtr home = NewList({action});
  action->ExecuteAsync(3, 7);

  fClock->RunUntilIdle();
  ASSERT_EQ(Recorder().Names(), std::vector<std::string>{"solo"});
  fClock->Advance(2000);
  const auto runs = Recorder().Runs();
  ASSERT_EQ(runs.size(), 2u);
  for (const auto& run : runs) {
    EXPECT_EQ(run.Thread, "ActionList ExecuteAsync");
    EXPECT_EQ(run.Playlist, 3);
    EXPECT_EQ(run.TimeOffset, 7);
    // The retry works on the same copy, so neither run may bear the original's ID.
    EXPECT_NE(run.Object, action->GetObjectID());
  }
  EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"Error executing action Test action: solo failed"});
  EXPECT_EQ(action->Attempts(), 0);
  // Starting the background run must leave the original where it was: without an owner and still
  // the first entry of its list.
  EXPECT_EQ(action->GetOwner(), nullptr);
  EXPECT_EQ(home->IndexOf(action), 0);
}

}  // namespace
}  // namespace skarvel::test
