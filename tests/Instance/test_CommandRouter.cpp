// The command router: verbs declared with their handlers, matched once and
// run on their owner's thread; what no one serves is named to the caller.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/TestInstance.h"
#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/SimpleThread.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/messages/RoutedCommand.h"
#include "Instance/InstanceFixture.h"
#include "Instance/services/CommandOutcome.h"
#include "Instance/services/RemoteController.h"

namespace skarvel::test {
namespace {

using TTexts = std::vector<std::string>;

// An object that serves commands on a thread of its own and notes what its
// handlers got, with the thread they ran on.
class TRouterTestOwner {
public:
  explicit TRouterTestOwner(IInstanceData& iInstance, const std::string& iName = "TRouterTestOwner")
      : fQueue(CreateMessageQueue(mqtThread, iInstance, iName, false)) {
    fQueue->SetOnMessage([](const TMessageRec& iMessage) { RunRoutedCommand(iMessage); });
  }
  TMessageHandle Queue() const { return fQueue->Handle(); }
  void Note(const std::string& iWhat, const TCommandCall& iCall) {
    std::string text = iWhat + ":" + iCall.Command;
    for (const std::string& group : iCall.Groups) text += "|" + group;
    std::lock_guard<std::mutex> guard(fMutex);
    fServed.push_back(text);
    fThreads.push_back(CurrentThreadName());
  }
  TTexts Served() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fServed;
  }
  TTexts Threads() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fThreads;
  }

private:
  std::unique_ptr<TMessageQueue> fQueue;
  std::mutex fMutex;
  TTexts fServed, fThreads;
};

class CommandRouterTest : public ::testing::Test {
protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>();
  TClockScope fScope{fClock};
  TTestInstance fInstance;
  std::shared_ptr<TRemoteController> fRouter = [this] {
    auto controller = CreateInstanceObject<TRemoteController>(fInstance, true);
    fInstance.Provide<IRemoteController>(controller);
    fInstance.Provide<ICommandRouter>(controller);
    return controller;
  }();
  TMessageRecorder fMirror{fInstance, fRouter};
  TRouterTestOwner fDesk{fInstance, "Desk"};

  void TearDown() override { fClock->RunUntilIdle(); }

  // "FADER UP", "FADER <n> UP|DOWN", "FADER NAME <text>", "SCENE <n>" (ignoring letter case of "SCENE").
  static TCommandSet DeskSet(const std::string& iName = "DESK") {
    TCommandSetBuilder<TRouterTestOwner> set(iName);
    set.Verb("FADER UP", [](TRouterTestOwner& o, const TCommandCall& c) { o.Note("up", c); });
    set.Verb("FADER", TCommandShape::Pattern(R"((\d+) (UP|DOWN))", "<n> UP|DOWN"),
             [](TRouterTestOwner& o, const TCommandCall& c) { o.Note("fader", c); })
        .Unlisted()
        .WithForms({"FADER 1 UP", "FADER 1 DOWN"});
    set.Verb("FADER NAME", TCommandShape::Text("<text>"),
             [](TRouterTestOwner& o, const TCommandCall& c) { o.Note("name", c); })
        .WithHelp("Names the fader", "Mic 1");
    set.Verb("SCENE", TCommandShape::Pattern(R"(\d+)", "<n>"),
             [](TRouterTestOwner& o, const TCommandCall& c) { o.Note("scene", c); })
        .WithoutLetterCase()
        .Unlisted();
    return set.Build();
  }
  TCommandToken Serve(ICommandSetRegistration& iSet, TRouterTestOwner& iOwner) {
    return AttachCommandOwner(iSet, iOwner, iOwner.Queue());
  }
  TCommandResult Execute(const std::string& iText) {
    TCommandResult result = fRouter->ExecuteCommand(iText);
    fClock->RunUntilIdle();
    return result;
  }
  TTexts Mirrored() {
    TTexts result;
    for (const auto& e : fMirror.Of(MSG_EXECUTE)) result.push_back(e.Data.at(0).AsString());
    return result;
  }
  TTexts Warnings() {
    TTexts result;
    for (const auto& e : fInstance.Log().Entries())
      if (e.Category == lcWarning) result.push_back(e.Message);
    return result;
  }
  TTexts Errors() {
    TTexts result;
    for (const auto& e : fInstance.Log().Entries())
      if (e.Category == lcError) result.push_back(e.Message);
    return result;
  }
};

TEST_F(CommandRouterTest, EachCommandReachesItsVerbsHandlerWithItsArgumentsTakenApart) {
  auto set = fRouter->RegisterCommands(DeskSet());
  auto served = Serve(*set, fDesk);
  const struct {
    const char* Command;
    const char* Served;  // what the handler noted; empty: no handler ran
    const char* Failure;
  } cases[] = {
      {"FADER UP", "up:FADER UP", ""},
      {"FADER 3 UP", "fader:FADER 3 UP|3|UP", ""},
      {"FADER \t 12 DOWN", "fader:FADER \t 12 DOWN|12|DOWN", ""},
      {"FADER NAME Mic 1", "name:FADER NAME Mic 1|Mic 1", ""},
      // The longest words win: "FADER NAME" before "FADER".
      {"FADER NAME 3 UP", "name:FADER NAME 3 UP|3 UP", ""},
      {"scene 4", "scene:scene 4", ""},
      {"Scene 4", "scene:Scene 4", ""},
      {"fader up", "", "Unknown command \"fader up\" (did you mean FADER UP?)"},
      {"FADER  UP", "", "Command \"FADER  UP\" does not fit FADER <n> UP|DOWN (did you mean FADER UP?)"},
      {"FADER 3 LEFT", "", "Command \"FADER 3 LEFT\" does not fit FADER <n> UP|DOWN"},
      {"FADER", "", "Command \"FADER\" needs arguments: FADER <n> UP|DOWN"},
      {"FADER NAME", "", "Command \"FADER NAME\" needs arguments: FADER NAME <text>"},
      {"SCENE four", "", "Command \"SCENE four\" does not fit SCENE <n>"},
      {"FADERUP", "", "Unknown command \"FADERUP\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    const size_t before = fDesk.Served().size();
    const TCommandResult result = Execute(c.Command);
    const TTexts served = fDesk.Served();
    EXPECT_EQ(TTexts(served.begin() + static_cast<std::ptrdiff_t>(before), served.end()),
              *c.Served ? TTexts{c.Served} : TTexts{});
    EXPECT_EQ(result.Message(), c.Failure);
    EXPECT_EQ(result.Succeeded(), !*c.Failure);
  }
  // On the owner's own thread, never the caller's or the router's.
  for (const std::string& thread : fDesk.Threads()) EXPECT_EQ(thread, "MessageThread Desk");
}

// The arguments are taken apart once, by the router, whether one owner or
// every owner of a set serves the command, and whatever shorter words share
// its start: the owners get the parts and parse nothing again.
TEST_F(CommandRouterTest, ACommandIsTakenApartOnceOnItsWayToItsOwners) {
  std::atomic<int> parses{0};
  TRouterTestOwner other(fInstance, "Other");
  TCommandSetBuilder<TRouterTestOwner> set("LAMPS");
  set.Set().EveryOwner = true;
  const auto counted = TCommandShape::Custom(
      [&](const std::string& iArguments, std::vector<std::string>& oGroups) {
        ++parses;
        const size_t space = iArguments.find(' ');
        if (space == std::string::npos) return false;
        oGroups = {iArguments.substr(0, space), iArguments.substr(space + 1)};
        return true;
      },
      "<lamp> <colour>");
  set.Verb("LAMP", counted, [](TRouterTestOwner& o, const TCommandCall& c) { o.Note("lamp", c); });
  set.Verb("LAMP SET", counted, [](TRouterTestOwner& o, const TCommandCall& c) { o.Note("set", c); });
  auto lamps = fRouter->RegisterCommands(set.Build());
  auto a = Serve(*lamps, fDesk), b = Serve(*lamps, other);
  const struct {
    const char* Command;
    int Parses;
    const char* Served;
  } cases[] = {
      {"LAMP 3 red", 1, "lamp:LAMP 3 red|3|red"},
      {"LAMP SET 4 green", 1, "set:LAMP SET 4 green|4|green"},
      // The longer words refuse the arguments, the shorter take them: one parse each.
      {"LAMP SET blue", 2, "lamp:LAMP SET blue|SET|blue"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    parses = 0;
    const size_t before = fDesk.Served().size();
    EXPECT_TRUE(Execute(c.Command).Succeeded());
    EXPECT_EQ(parses.load(), c.Parses);
    for (TRouterTestOwner* owner : {&fDesk, &other}) {
      const TTexts served = owner->Served();
      ASSERT_EQ(served.size(), before + 1);
      EXPECT_EQ(served.back(), c.Served);
    }
  }
}

TEST_F(CommandRouterTest, ATextAnswersWithEveryCommandNoOneServesAndStillRunsTheOthers) {
  auto set = fRouter->RegisterCommands(DeskSet());
  auto served = Serve(*set, fDesk);
  const TCommandResult result = Execute("FADER UP;FOO BAR;FADER 2 DOWN;PFL PLAY;BUGREPORT");
  EXPECT_EQ(fDesk.Served(), (TTexts{"up:FADER UP", "fader:FADER 2 DOWN|2|DOWN"}));
  EXPECT_EQ(result.Failures, (TTexts{"Unknown command \"FOO BAR\"", "Unknown command \"PFL PLAY\""}));
  EXPECT_EQ(result.Message(), "Unknown command \"FOO BAR\"; Unknown command \"PFL PLAY\"");
  // One warning per command no one serves, and every command mirrored, served or not.
  EXPECT_EQ(Warnings(), result.Failures);
  EXPECT_EQ(Mirrored(), (TTexts{"FADER UP", "FOO BAR", "FADER 2 DOWN", "PFL PLAY"}));
}

TEST_F(CommandRouterTest, AVerbWithoutAnOwnerIsKnownButAnsweredAsNotServedNow) {
  auto set = fRouter->RegisterCommands(DeskSet());
  EXPECT_EQ(Execute("FADER UP").Message(), "Nothing serves \"FADER UP\" now");
  EXPECT_EQ(fRouter->Resolve("FADER 1 UP").Set, "DESK");
  EXPECT_FALSE(fRouter->Resolve("FADER 1 UP").Served);
  {
    auto served = Serve(*set, fDesk);
    EXPECT_TRUE(Execute("FADER UP").Succeeded());
    EXPECT_TRUE(fRouter->Resolve("FADER 1 UP").Served);
  }
  // Detached: the declaration stays, the service goes.
  EXPECT_EQ(Execute("FADER UP").Message(), "Nothing serves \"FADER UP\" now");
  EXPECT_EQ(fDesk.Served(), TTexts{"up:FADER UP"});
}

TEST_F(CommandRouterTest, OneOwnerServesASetUnlessEveryOwnerIsToGetItsCommands) {
  TRouterTestOwner other(fInstance, "Other");
  auto desk = fRouter->RegisterCommands(DeskSet());
  auto first = Serve(*desk, fDesk);
  EXPECT_EQ(Serve(*desk, other), nullptr);
  EXPECT_EQ(Errors(), TTexts{"DESK is served by another object already"});

  TCommandSetBuilder<TRouterTestOwner> all("ALL FADERS");
  all.Set().EveryOwner = true;
  all.Verb("ALL FADERS DOWN", [](TRouterTestOwner& o, const TCommandCall& c) { o.Note("all", c); });
  auto shared = fRouter->RegisterCommands(all.Build());
  auto a = Serve(*shared, fDesk), b = Serve(*shared, other);
  EXPECT_TRUE(Execute("ALL FADERS DOWN").Succeeded());
  EXPECT_EQ(fDesk.Served(), TTexts{"all:ALL FADERS DOWN"});
  EXPECT_EQ(other.Served(), TTexts{"all:ALL FADERS DOWN"});
}

TEST_F(CommandRouterTest, AnOwnerOfTheWrongKindIsRefused) {
  struct TOtherKind {
  } stranger;
  auto desk = fRouter->RegisterCommands(DeskSet());
  EXPECT_EQ(AttachCommandOwner(*desk, stranger, fDesk.Queue()), nullptr);
  EXPECT_EQ(Errors(), TTexts{"An object of the wrong kind cannot serve DESK"});
}

TEST_F(CommandRouterTest, TheFirstDeclarationOfASetCountsAndAVerbHasOneSet) {
  auto first = fRouter->RegisterCommands(DeskSet());
  // The same name again: the set declared first, as it was.
  TCommandSetBuilder<TRouterTestOwner> again("DESK");
  again.Verb("FADER LEFT", [](TRouterTestOwner& o, const TCommandCall& c) { o.Note("left", c); });
  EXPECT_EQ(fRouter->RegisterCommands(again.Build()), first);
  EXPECT_EQ(fRouter->Resolve("FADER LEFT").Words, "FADER");  // the only verb it names, whose arguments it misses
  EXPECT_EQ(fRouter->Resolve("FADER LEFT").Failure, "Command \"FADER LEFT\" does not fit FADER <n> UP|DOWN");
  // Another set that names a verb of it: the verb stays the first set's, and is not listed twice.
  TCommandSetBuilder<TRouterTestOwner> console("CONSOLE");
  console.Verb("FADER UP", [](TRouterTestOwner& o, const TCommandCall& c) { o.Note("console", c); });
  console.Verb("CONSOLE RESET", [](TRouterTestOwner& o, const TCommandCall& c) { o.Note("reset", c); });
  auto second = fRouter->RegisterCommands(console.Build());
  EXPECT_EQ(Errors(), TTexts{"The command \"FADER UP\" of CONSOLE is served by DESK already"});
  EXPECT_EQ(fRouter->Resolve("FADER UP").Set, "DESK");
  EXPECT_EQ(fRouter->Resolve("CONSOLE RESET").Set, "CONSOLE");
  EXPECT_EQ(second->GetTemplates(), TTexts{"CONSOLE RESET"});
  // Let go: the verbs go with the set.
  first.reset();
  EXPECT_EQ(fRouter->Resolve("FADER 1 UP").Failure, "Unknown command \"FADER 1 UP\"");
  EXPECT_EQ(fRouter->Resolve("CONSOLE RESET").Set, "CONSOLE");
}

// A window serves "LIST LOAD" (it asks for the file), the list itself
// "LIST LOAD <file>": the shape of the command decides, whichever set came first.
TEST_F(CommandRouterTest, TheSameWordsWithoutAndWithArgumentsAreTwoVerbsThatTwoSetsMayServe) {
  auto windowSet = [] {
    TCommandSetBuilder<TRouterTestOwner> set("LIST WINDOW");
    set.Verb("LIST LOAD", [](TRouterTestOwner& o, const TCommandCall& c) { o.Note("ask", c); });
    return set.Build();
  };
  auto listSet = [] {
    TCommandSetBuilder<TRouterTestOwner> set("LIST");
    set.Verb("LIST LOAD", TCommandShape::Text("<file>"),
             [](TRouterTestOwner& o, const TCommandCall& c) { o.Note("load", c); });
    return set.Build();
  };
  for (const bool windowFirst : {true, false}) {
    SCOPED_TRACE(windowFirst ? "window declared first" : "list declared first");
    TRouterTestOwner window(fInstance, "Window"), list(fInstance, "List");
    ICommandSetRegistrationPtr first = fRouter->RegisterCommands(windowFirst ? windowSet() : listSet());
    ICommandSetRegistrationPtr second = fRouter->RegisterCommands(windowFirst ? listSet() : windowSet());
    ICommandSetRegistrationPtr windowRegistration = windowFirst ? first : second;
    ICommandSetRegistrationPtr listRegistration = windowFirst ? second : first;
    EXPECT_EQ(Errors(), TTexts{});
    TCommandToken windowServed = Serve(*windowRegistration, window);
    TCommandToken listServed = Serve(*listRegistration, list);
    EXPECT_EQ(Execute("LIST LOAD").Message(), "");
    EXPECT_EQ(Execute("  LIST LOAD  ").Message(), "");
    EXPECT_EQ(Execute("LIST LOAD /srv/lists/morning.skp").Message(), "");
    EXPECT_EQ(window.Served(), (TTexts{"ask:LIST LOAD", "ask:LIST LOAD"}));
    EXPECT_EQ(list.Served(), (TTexts{"load:LIST LOAD /srv/lists/morning.skp|/srv/lists/morning.skp"}));
    EXPECT_EQ(fRouter->Resolve("LIST LOAD").Set, "LIST WINDOW");
    EXPECT_EQ(fRouter->Resolve("LIST LOAD night.skp").Set, "LIST");
    // Both are listed and helped, each with its own shape.
    TTexts syntax;
    for (const TCommandHelp& help : fRouter->GetHelp()) syntax.push_back(help.Syntax);
    std::sort(syntax.begin(), syntax.end());
    EXPECT_EQ(syntax, (TTexts{"LIST LOAD", "LIST LOAD <file>"}));

    // The window closed: its words are known but not served; the list still loads.
    windowServed.reset();
    EXPECT_EQ(Execute("LIST LOAD").Message(), "Nothing serves \"LIST LOAD\" now");
    EXPECT_EQ(Execute("LIST LOAD night.skp").Message(), "");
    // Without windows at all the bare words are the list's verb missing its file.
    windowRegistration.reset();
    first.reset();
    second.reset();
    EXPECT_EQ(Execute("LIST LOAD").Message(), "Command \"LIST LOAD\" needs arguments: LIST LOAD <file>");
    EXPECT_EQ(window.Served().size(), 2u);
    EXPECT_EQ(list.Served().size(), 2u);
    listServed.reset();
    listRegistration.reset();
    EXPECT_EQ(fRouter->Resolve("LIST LOAD x").Failure, "Unknown command \"LIST LOAD x\"");
  }
}

TEST_F(CommandRouterTest, TheListsAndHelpComeFromTheDeclaredVerbs) {
  auto desk = fRouter->RegisterCommands(DeskSet());
  EXPECT_EQ(desk->GetTemplates(), (TTexts{"FADER UP", "FADER 1 UP", "FADER 1 DOWN", "FADER NAME"}));
  EXPECT_EQ(fRouter->GetTemplates(), desk->GetTemplates());
  const auto help = fRouter->GetHelp();
  ASSERT_EQ(help.size(), 4u);
  EXPECT_EQ(help[2].Set, "DESK");
  EXPECT_EQ(help[2].Syntax, "FADER NAME <text>");
  EXPECT_EQ(help[2].Help, "Names the fader");
  // Every listed text is a command of a declared verb.
  for (const std::string& text : fRouter->GetTemplates()) EXPECT_EQ(fRouter->Resolve(text).Set, "DESK") << text;
}

TEST_F(CommandRouterTest, ChangingCommandsAreServedBesideTheVerbThatMatchesThem) {
  auto desk = fRouter->RegisterCommands(DeskSet());
  auto served = Serve(*desk, fDesk);
  TRouterTestOwner jingles(fInstance, "Jingles");
  auto known = std::make_shared<TTexts>(TTexts{"JINGLE", "FADER UP"});
  TCommandSet set;
  set.Name = "JINGLES";
  set.OwnerType = typeid(TRouterTestOwner);
  set.Knows = [known](const std::string& iCommand) {
    return std::find(known->begin(), known->end(), iCommand) != known->end();
  };
  set.KnownCommands = [known] { return *known; };
  set.KnownHandler = TCommandSetBuilder<TRouterTestOwner>::Handler(
      [](TRouterTestOwner& o, const TCommandCall& c) { o.Note("jingle", c); });
  auto registration = fRouter->RegisterCommands(std::move(set));
  auto jinglesServed = Serve(*registration, jingles);
  EXPECT_TRUE(Execute("JINGLE;FADER UP").Succeeded());
  EXPECT_EQ(jingles.Served(), (TTexts{"jingle:JINGLE", "jingle:FADER UP"}));
  EXPECT_EQ(fDesk.Served(), TTexts{"up:FADER UP"});
  known->push_back("STING");  // asked afresh for every command
  EXPECT_TRUE(Execute("STING").Succeeded());
  EXPECT_EQ(registration->GetTemplates(), (TTexts{"JINGLE", "FADER UP", "STING"}));
}

TEST_F(CommandRouterTest, PausesAndBugReportsAreTheRoutersOwn) {
  auto set = fRouter->RegisterCommands(DeskSet());
  auto served = Serve(*set, fDesk);
  const TCommandResult result = Execute("FADER UP;SLEEP 500;FADER 1 DOWN; BUGREPORT ");
  EXPECT_TRUE(result.Succeeded()) << result.Message();
  EXPECT_EQ(fDesk.Served(), TTexts{"up:FADER UP"});
  fClock->Advance(500);
  fClock->RunUntilIdle();
  EXPECT_EQ(fDesk.Served(), (TTexts{"up:FADER UP", "fader:FADER 1 DOWN|1|DOWN"}));
  EXPECT_TRUE(std::filesystem::exists(fInstance.GetRootFolder() + "bugreport.txt"));
}


// A verb that reads something first ("READ <name>"): its preparation waits on
// the gate, and the handler notes what it made.
TEST_F(CommandRouterTest, APreparedVerbHoldsUpItsOwnTextButNeitherOthersNorItsOwner) {
  TEvent gate(true);
  std::mutex mutex;
  TTexts preparedOn;
  auto set = [&] {
    TCommandSetBuilder<TRouterTestOwner> builder("DESK");
    builder.Verb("FADER UP", [](TRouterTestOwner& o, const TCommandCall& c) { o.Note("up", c); });
    builder.Verb("FADER", TCommandShape::Pattern(R"((\d+) (UP|DOWN))", "<n> UP|DOWN"),
                 [](TRouterTestOwner& o, const TCommandCall& c) { o.Note("fader", c); });
    builder
        .Verb("READ", TCommandShape::Text("<name>"),
              [](TRouterTestOwner& o, const TCommandCall& c) {
                TCommandCall noted = c;
                noted.Groups.push_back(c.Prepared ? *std::static_pointer_cast<std::string>(c.Prepared) : "-");
                o.Note("read", noted);
              })
        .PreparedBy([&](IInstanceData&, const TCommandCall& c) {
          {
            std::lock_guard<std::mutex> guard(mutex);
            preparedOn.push_back(CurrentThreadName());
          }
          if (c.Group(0) == "broken") throw Exception("no such list");
          gate.WaitFor(INFINITE_WAIT);
          return std::static_pointer_cast<void>(std::make_shared<std::string>("made of " + c.Group(0)));
        });
    return fRouter->RegisterCommands(builder.Build());
  }();
  auto served = Serve(*set, fDesk);

  EXPECT_TRUE(Execute("READ morning;FADER UP").Succeeded());
  // Another text, and the owner, go on meanwhile.
  EXPECT_TRUE(Execute("FADER 2 DOWN").Succeeded());
  EXPECT_EQ(fDesk.Served(), TTexts{"fader:FADER 2 DOWN|2|DOWN"});
  gate.SetEvent();
  fClock->RunUntilIdle();
  EXPECT_EQ(fDesk.Served(), (TTexts{"fader:FADER 2 DOWN|2|DOWN", "read:READ morning|morning|made of morning",
                                    "up:FADER UP"}));
  {
    std::lock_guard<std::mutex> guard(mutex);
    EXPECT_EQ(preparedOn, TTexts{"Command preparation"});
  }
  EXPECT_EQ(Mirrored(), (TTexts{"FADER 2 DOWN", "READ morning", "FADER UP"}));

  // A preparation that fails is logged with its command; the rest of the text still runs.
  EXPECT_TRUE(Execute("READ broken;FADER 1 UP").Succeeded());
  const TTexts after = fDesk.Served();
  EXPECT_EQ(after.back(), "fader:FADER 1 UP|1|UP");
  EXPECT_EQ(std::count_if(after.begin(), after.end(),
                          [](const std::string& s) { return s.rfind("read:", 0) == 0; }),
            1);
  EXPECT_EQ(Errors(), TTexts{"Command \"READ broken\" failed: no such list"});
}

// A command whose words two verbs have, both refusing its arguments: the
// failure names the longer, the verb that names most of the command.
// An unknown command's failure names the nearest served words, letter case
// aside, with the command's own arguments; nothing when none is close.
TEST_F(CommandRouterTest, AFailureNamesTheVerbMeantOrTheNearestServedWords) {
  TCommandSetBuilder<TRouterTestOwner> builder("MIXER");
  builder.Verb("MIX", TCommandShape::Pattern(R"(\d+)", "<n>"),
               [](TRouterTestOwner& o, const TCommandCall& c) { o.Note("mix", c); });
  builder.Verb("MIX LEVEL", TCommandShape::Pattern(R"(\d+ dB)", "<n> dB"),
               [](TRouterTestOwner& o, const TCommandCall& c) { o.Note("level", c); });
  builder.Verb("MIX LEVEL RESET", [](TRouterTestOwner& o, const TCommandCall& c) { o.Note("reset", c); });
  auto mixer = fRouter->RegisterCommands(builder.Build());
  auto desk = fRouter->RegisterCommands(DeskSet());
  auto mixing = Serve(*mixer, fDesk);
  auto desking = Serve(*desk, fDesk);
  const struct {
    const char* Command;
    const char* Failure;
  } cases[] = {
      {"MIX LEVEL loud", "Command \"MIX LEVEL loud\" does not fit MIX LEVEL <n> dB"},
      {"MIX LEVEL 3", "Command \"MIX LEVEL 3\" does not fit MIX LEVEL <n> dB"},
      {"MIX loud", "Command \"MIX loud\" does not fit MIX <n>"},
      {"MIX LEVEL RESET now", "Command \"MIX LEVEL RESET now\" does not fit MIX LEVEL <n> dB"},
      // Typing errors: one letter too many, too few, or another, or in another case.
      // The words of one verb with a typing error in those of a longer one.
      {"MIX LEVEL RESTE", "Command \"MIX LEVEL RESTE\" does not fit MIX LEVEL <n> dB (did you mean MIX LEVEL RESET?)"},
      {"FADER UPP", "Command \"FADER UPP\" does not fit FADER <n> UP|DOWN (did you mean FADER UP?)"},
      {"mix level reset", "Unknown command \"mix level reset\" (did you mean MIX LEVEL RESET?)"},
      {"FADR 3 UP", "Unknown command \"FADR 3 UP\" (did you mean FADER 3 UP?)"},
      {"FADERS \t2 DOWN", "Unknown command \"FADERS \t2 DOWN\" (did you mean FADER 2 DOWN?)"},
      {"SCENCE 4", "Unknown command \"SCENCE 4\" (did you mean SCENE 4?)"},
      // A verb declared but served by no one now is not offered, however near.
      {"MIX LEVEL RESTOR", "Command \"MIX LEVEL RESTOR\" does not fit MIX LEVEL <n> dB (did you mean MIX LEVEL RESET?)"},
      // Too far from anything served, or without the arguments a near verb needs.
      {"FOO BAR", "Unknown command \"FOO BAR\""},
      {"FDR UPWARDS", "Unknown command \"FDR UPWARDS\""},
      {"SCENCE", "Unknown command \"SCENCE\""},
      {"MIXER", "Unknown command \"MIXER\""},
  };
  TCommandSetBuilder<TRouterTestOwner> idle("IDLE");
  idle.Verb("MIX LEVEL RESTORE", [](TRouterTestOwner& o, const TCommandCall& c) { o.Note("restore", c); });
  auto unserved = fRouter->RegisterCommands(idle.Build());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    EXPECT_EQ(Execute(c.Command).Message(), c.Failure);
    EXPECT_EQ(fRouter->Resolve(c.Command).Failure, c.Failure);
  }
  EXPECT_EQ(fDesk.Served(), TTexts{});
}

// The parts of a text as the router reads them, which a gate judges: words
// end at any white space the router ends a verb's words at, and what the
// gate refuses keeps the whole text from running.
TEST_F(CommandRouterTest, AGateJudgesEachPartAsTheRouterReadsIt) {
  auto set = fRouter->RegisterCommands(DeskSet());
  auto served = Serve(*set, fDesk);
  struct TSeen {
    std::string Word, Set, Words;
    bool Pause, BugReport;
  };
  std::vector<TSeen> seen;
  const TCommandGate gate = [&](const TCommandPart& iPart) {
    seen.push_back({iPart.Word, iPart.Match.Set, iPart.Match.Words, iPart.Pause, iPart.BugReport});
    return iPart.Match.Words == "FADER NAME" ? std::string("no names from here") : std::string();
  };
  for (const char separator : {' ', '\t', '\n', '\v', '\f', '\r'}) {
    SCOPED_TRACE(static_cast<int>(separator));
    seen.clear();
    const std::string named = std::string("FADER NAME") + separator + "Mic 1";
    const TCommandResult refused = fRouter->ExecuteCommand("FADER UP;SLEEP 10;BUGREPORT;" + named, gate);
    fClock->RunUntilIdle();
    EXPECT_TRUE(refused.Refused);
    EXPECT_EQ(refused.Message(), "no names from here");
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].Words, "FADER UP");
    EXPECT_TRUE(seen[1].Pause);
    EXPECT_EQ(seen[1].Word, "SLEEP");
    EXPECT_TRUE(seen[2].BugReport);
    EXPECT_EQ(seen[3].Word, "FADER");
    EXPECT_EQ(seen[3].Set, "DESK");
    EXPECT_EQ(fDesk.Served(), TTexts{});
    EXPECT_EQ(Mirrored(), TTexts{});
    // What the gate reads is what the router reads without one.
    const std::vector<TCommandPart> parts = fRouter->ReadText(named);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].Match.Words, "FADER NAME");
    EXPECT_TRUE(parts[0].Match.Served);
  }
  // Admitted: the text runs as without a gate, failures and all.
  const TCommandResult admitted = fRouter->ExecuteCommand("FADER UP;FADER 9 LEFT", gate);
  fClock->RunUntilIdle();
  EXPECT_FALSE(admitted.Refused);
  EXPECT_EQ(admitted.Message(), "Command \"FADER 9 LEFT\" does not fit FADER <n> UP|DOWN");
  EXPECT_EQ(fDesk.Served(), TTexts{"up:FADER UP"});
  // A pause out of range is read, and refused before anything runs, or raised after what comes before it.
  seen.clear();
  const TCommandGate noPauses = [&](const TCommandPart& iPart) { return iPart.Pause ? "no pauses" : ""; };
  EXPECT_TRUE(fRouter->ExecuteCommand("FADER UP;SLEEP 99999999999;FADER 1 DOWN", noPauses).Refused);
  EXPECT_THROW(fRouter->ExecuteCommand("FADER UP;SLEEP 99999999999;FADER 1 DOWN", gate), EConvertError);
  fClock->RunUntilIdle();
  EXPECT_EQ(fDesk.Served(), (TTexts{"up:FADER UP", "up:FADER UP"}));
}

// "ok" means done: a caller that waits for the outcome learns of every
// command that could not do its work, whatever stopped it.
TEST_F(CommandRouterTest, ACallerThatWaitsLearnsWhatTheHandlersDid) {
  TEvent gate(true);
  TCommandHoldPtr kept;
  TCommandSetBuilder<TRouterTestOwner> builder("DECK");
  builder.Verb("DECK PLAY", [](TRouterTestOwner& o, const TCommandCall& c) { o.Note("play", c); });
  builder.Verb("DECK EJECT", [](TRouterTestOwner&, const TCommandCall&) { throw EMessage("the deck is empty"); });
  builder.Verb("DECK CUE", [&](TRouterTestOwner&, const TCommandCall& c) { kept = c.Outcome; });
  builder
      .Verb("DECK READ", TCommandShape::Text("<name>"),
            [](TRouterTestOwner& o, const TCommandCall& c) { o.Note("read", c); })
      .PreparedBy([&](IInstanceData&, const TCommandCall& c) -> std::shared_ptr<void> {
        if (c.Group(0) == "broken") throw Exception("no such tape");
        gate.WaitFor(INFINITE_WAIT);
        return nullptr;
      });
  auto deck = fRouter->RegisterCommands(builder.Build());
  auto served = Serve(*deck, fDesk);

  TCommandResult plain = fRouter->ExecuteCommand("DECK PLAY;DECK PLAY");
  EXPECT_TRUE(plain.WaitHandled(1000));
  EXPECT_EQ(plain.Message(), "");
  EXPECT_EQ(fDesk.Served().size(), 2u);

  TCommandResult failing = fRouter->ExecuteCommand("DECK EJECT;DECK READ broken;DECK PLAY;DECK JUMP");
  EXPECT_TRUE(failing.WaitHandled(1000));
  EXPECT_EQ(failing.Failures, (TTexts{"Unknown command \"DECK JUMP\"", "Command \"DECK EJECT\" failed: the deck is empty",
                                      "Command \"DECK READ broken\" failed: no such tape"}));
  // The handler's failure is logged as it was raised, once.
  const TTexts errors = Errors();
  EXPECT_EQ(std::count(errors.begin(), errors.end(), "the deck is empty"), 1);

  // Open while a preparation or the work a handler kept is not done. A caller
  // that polls keeps waiting on the same result: what fails later joins what
  // failed before, in the commands' order, nothing twice, nothing lost.
  TCommandResult waiting = fRouter->ExecuteCommand("DECK EJECT;DECK READ tape;DECK CUE");
  fClock->RunUntilIdle();
  EXPECT_FALSE(waiting.WaitHandled(0));
  gate.SetEvent();
  fClock->RunUntilIdle();
  ASSERT_TRUE(kept);
  EXPECT_FALSE(waiting.WaitHandled(0));
  EXPECT_TRUE(waiting.Outcome);
  kept->Fail("the tape snapped");
  kept.reset();
  EXPECT_TRUE(waiting.WaitHandled(0));
  EXPECT_EQ(waiting.Failures, (TTexts{"Command \"DECK EJECT\" failed: the deck is empty",
                                      "Command \"DECK CUE\" failed: the tape snapped"}));
  EXPECT_FALSE(waiting.Outcome);
  EXPECT_TRUE(waiting.WaitHandled(0));
  EXPECT_EQ(waiting.Failures.size(), 2u);

  // The owner gone before its command ran: named too.
  TCommandToken detached = std::move(served);
  auto other = std::make_unique<TRouterTestOwner>(fInstance, "Gone");
  detached.reset();
  auto gone = Serve(*deck, *other);
  other.reset();
  TCommandResult orphaned = fRouter->ExecuteCommand("DECK PLAY");
  EXPECT_TRUE(orphaned.WaitHandled(1000));
  EXPECT_EQ(orphaned.Message(), "Command \"DECK PLAY\" failed: its server went away");
}

// A handler that runs a command of its own passes that command's outcome on
// to its own without waiting for it, also when one queue serves both: the
// caller learns what the inner command did once it was done, a failure as
// the inner command's own answer, a success as ok.
TEST_F(CommandRouterTest, AHandlerPassesTheOutcomeOfACommandItRanOnToItsOwn) {
  TCommandHoldPtr kept;
  TCommandSetBuilder<TRouterTestOwner> builder("RELAY");
  builder.Verb("DECK PLAY", [](TRouterTestOwner& o, const TCommandCall& c) { o.Note("play", c); });
  builder.Verb("DECK EJECT", [](TRouterTestOwner&, const TCommandCall&) { throw EMessage("the deck is empty"); });
  builder.Verb("DECK CUE", [&](TRouterTestOwner&, const TCommandCall& c) { kept = c.Outcome; });
  builder.Verb("RELAY", TCommandShape::Text("<command>"), [this](TRouterTestOwner&, const TCommandCall& c) {
    TCommandResult inner = fRouter->ExecuteCommand(c.Arguments);
    WhenCommandsHandled(inner, [hold = c.Outcome](const TTexts& iFailures) {
      for (const std::string& failure : iFailures) hold->Fail(failure);
    });
  });
  auto relay = fRouter->RegisterCommands(builder.Build());
  auto served = Serve(*relay, fDesk);

  const struct {
    const char* Text;
    TTexts Failures;
  } cases[] = {
      {"RELAY DECK PLAY", {}},
      {"RELAY DECK EJECT", {"Command \"RELAY DECK EJECT\" failed: Command \"DECK EJECT\" failed: the deck is empty"}},
      {"RELAY DECK JUMP", {"Command \"RELAY DECK JUMP\" failed: Unknown command \"DECK JUMP\""}},
      {"RELAY RELAY DECK EJECT",
       {"Command \"RELAY RELAY DECK EJECT\" failed: Command \"RELAY DECK EJECT\" failed: Command \"DECK EJECT\" "
        "failed: the deck is empty"}},
  };
  for (const auto& c : cases) {
    TCommandResult result = Execute(c.Text);
    EXPECT_TRUE(result.WaitHandled(1000)) << c.Text;
    EXPECT_EQ(result.Failures, c.Failures) << c.Text;
  }
  EXPECT_EQ(fDesk.Served(), (TTexts{"play:DECK PLAY"}));

  // Open as long as the inner command's work is.
  TCommandResult held = Execute("RELAY DECK CUE");
  ASSERT_TRUE(kept);
  EXPECT_FALSE(held.WaitHandled(0));
  kept->Fail("the tape snapped");
  kept.reset();
  EXPECT_TRUE(held.WaitHandled(0));
  EXPECT_EQ(held.Failures,
            (TTexts{"Command \"RELAY DECK CUE\" failed: Command \"DECK CUE\" failed: the tape snapped"}));

  // A result already handled is told at once.
  TCommandResult done = Execute("DECK EJECT");
  ASSERT_TRUE(done.WaitHandled(1000));
  TTexts told{"not called"};
  WhenCommandsHandled(done, [&told](const TTexts& iFailures) { told = iFailures; });
  EXPECT_EQ(told, (TTexts{"Command \"DECK EJECT\" failed: the deck is empty"}));
}

// A notice that throws is reported as a fault of the thread that handled
// the command, and the notices after it are still told.
TEST_F(CommandRouterTest, ANoticeThatThrowsIsReportedAndTheOthersAreStillTold) {
  TCommandHoldPtr kept;
  TCommandSetBuilder<TRouterTestOwner> builder("HOLD");
  builder.Verb("DECK CUE", [&](TRouterTestOwner&, const TCommandCall& c) { kept = c.Outcome; });
  auto commands = fRouter->RegisterCommands(builder.Build());
  auto served = Serve(*commands, fDesk);

  std::mutex faultMutex;
  std::vector<std::string> faults;
  SetThreadFaultHandler([&](const std::string& iThread, const std::string& iMessage) {
    std::lock_guard lock(faultMutex);
    faults.push_back(iThread + ": " + iMessage);
  });
  TCommandResult held = Execute("DECK CUE");
  ASSERT_TRUE(kept);
  bool secondTold = false;
  WhenCommandsHandled(held, [](const TTexts&) { throw EMessage("the notice broke"); });
  WhenCommandsHandled(held, [&secondTold](const TTexts&) { secondTold = true; });
  kept.reset();  // the last hold closes the outcome on this thread
  SetThreadFaultHandler(nullptr);
  EXPECT_TRUE(secondTold);
  EXPECT_EQ(faults, (std::vector<std::string>{"Command outcome notice: the notice broke"}));
}

}  // namespace
}  // namespace skarvel::test
