/*
 * Checks how an instance starts, reads its settings and ends, first inside the test process and
 * then by running the real program. The InstanceTest cases write an ini text, build an instance
 * from it and read the values back, or register module classes and follow their phases through a
 * list that the modules reach by a global pointer. That pointer is valid between SetUp and
 * TearDown, so modules have to be initialized and finalized inside that span. The ProgramStart
 * cases run the binary on a folder of their own and judge it by its exit status, its console text
 * and its log files.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <thread>

#include "Classes/core/TlsSettings.h"
#include "Instance/core/CoreModule.h"
#include "Instance/services/EventList.h"
#include "Playlist/Actions.h"
#include "Playlist/ItemSourceServices.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/PlaylistServices.h"
#include "InstanceFixture.h"
#include "ProgramRunSupport.h"
#include "Instance/actions/ActionCommands.h"
#include "Instance/core/InstanceData.h"
#include "Instance/actions/StandardActions.h"
#include "Instance/services/LogicEngine.h"
#include "Instance/services/RemoteController.h"
#include "Instance/services/SerialPorts.h"
#include "Instance/services/SystemLog.h"

using namespace skarvel;
namespace fs = std::filesystem;
using skarvel::test::ReadFolderText;
using skarvel::test::RunCommandToEnd;
using skarvel::test::WaitForFileChanges;

namespace {

// The instance creates the module objects itself, so a test cannot hand them its vector; they
// reach it through this pointer. It does not own the vector and is null outside a running
// InstanceTest.
std::vector<std::string>* gPhases = nullptr;

class TModuleA : public TModule {
  SKARVEL_CLASS(TModuleA, TModule)
public:
  // The class ID is also the name that the log shows, as in "Loading module A...".
  static void DescribeClass(TClassDescription& d) { d.ClassID("A"); }
  // The hidden flag is set here for this class alone. TModuleB has a DescribeModule of its own
  // without the flag, and the load order test checks that it does not inherit it.
  static void DescribeModule(TModuleDescription& d) { d.ProvidesClass<TModuleA>(IModule::IID).HiddenModule(); }
  using TModule::TModule;
  // Writes through gPhases without a null check, so the fixture must have run its SetUp before an
  // instance initializes this module.
  void Initialize() override { gPhases->push_back("init A"); }
  void Finalize() override { gPhases->push_back("final A"); }
};

// Replaces both phase methods without calling those of TModuleA. Each module therefore leaves
// exactly one entry per phase, and the phase list shows the order of the modules directly.
class TModuleB : public TModuleA {
  SKARVEL_CLASS(TModuleB, TModuleA)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("B"); }
  static void DescribeModule(TModuleDescription& d) { d.ProvidesClass<TModuleB>(IModule::IID); }
  using TModuleA::TModuleA;
  void Initialize() override { gPhases->push_back("init B"); }
  void Finalize() override { gPhases->push_back("final B"); }
};

class TWindow : public TBaseMainWindow {
public:
  void Run(const IStringsPtr&) override {}
};

class InstanceTest : public test::InstanceFixture {
protected:
  // A member of the fixture, which gtest builds anew for each test, so each test starts with an
  // empty list.
  std::vector<std::string> fPhases;

  void SetUp() override {
    InstanceFixture::SetUp();
    gPhases = &fPhases;
  }
  void TearDown() override {
    // Cleared while fPhases still exists, so that the pointer cannot outlive the vector. From here
    // on a module phase would write through null, which is why the tests end their instances in
    // their own bodies.
    gPhases = nullptr;
    InstanceFixture::TearDown();
  }
};

}  // namespace

TEST_F(InstanceTest, AnEmptyConfigFolderGivesTheDefaults) {
  // With an empty class list no module loads, so what follows comes from the instance itself. The
  // scope is declared before the instance and so outlives it.
  TModuleClassListScope modules({});
  auto instance = NewInstance();
  EXPECT_EQ(instance->GetName(), GetLocalComputerName());
  EXPECT_EQ(instance->GetPlayoutConfig().PlaybackControlCount, 1);
  EXPECT_EQ(instance->GetPlayoutConfig().PlayerCount[0], 2);
  EXPECT_EQ(instance->GetPlayoutConfig().CartPlayerCount, 3);
  EXPECT_EQ(instance->GetSystemSampleRate(), 48000);
  // The getters work in seconds, while the ini key FadeOutDuration is in milliseconds: 500 there
  // gives 0.5 here, as the next test shows.
  EXPECT_DOUBLE_EQ(instance->GetDefaultFadeDuration(), 2.0);
  EXPECT_DOUBLE_EQ(instance->GetEndMonDuration(), 10.0);
  EXPECT_EQ(instance->GetTimeCorrection(), 0);
  EXPECT_FALSE(instance->GetOnAir());
  // The option to start on air is set although GetOnAir is still false: creating an instance does
  // not apply it, and Initialize is not called here.
  EXPECT_TRUE(instance->GetOptions().Contains(goStartOnAir));
  EXPECT_FALSE(instance->GetOptions().Contains(goDebugMode));
  EXPECT_EQ(instance->GetRootFolder(), fRoot.string() + "/");
}

TEST_F(InstanceTest, SettingsAreReadAndLimited) {
  TModuleClassListScope modules({});
  // GetTlsSettings is shared by the whole process, so the HTTPCAFile case reaches further than its
  // instance. The scope gives this test plain default settings to start from.
  TTlsSettingsScope tls{TTlsSettings{}};
  // Each row holds an ini text and the check of the instance built from it. EndMonDuration changes
  // its unit with its size: 5000 is taken as milliseconds and gives 5 s, while 999 stays 999 s.
  // Cart players are the product of two limited sides: PlayerCountX=4 and PlayerCountY=50 give 4 *
  // 32 = 128. Enabled=off gives 0 even with PlayerCountX=8.
  struct Case {
    const char* Ini;
    std::function<void(TInstanceData&)> Check;
  } cases[] = {
      {"[Options]\nEndMonDuration=5000\n", [](TInstanceData& i) { EXPECT_DOUBLE_EQ(i.GetEndMonDuration(), 5); }},
      {"[Options]\nEndMonDuration=999\n", [](TInstanceData& i) { EXPECT_DOUBLE_EQ(i.GetEndMonDuration(), 999); }},
      {"[General]\nPlaylistCount=40\n[Playlist0]\nPlayerCount=0\n",
       [](TInstanceData& i) {
         // Values out of range are moved to the nearest limit rather than replaced by the default:
         // 40 playlists become 32, and 0 players become 1 instead of the default 2.
         EXPECT_EQ(i.GetPlayoutConfig().PlaybackControlCount, 32);
         EXPECT_EQ(i.GetPlayoutConfig().PlayerCount[0], 1);
       }},
      {"[Cartwall]\nEnabled=off\nPlayerCountX=8\n", [](TInstanceData& i) { EXPECT_EQ(i.GetPlayoutConfig().CartPlayerCount, 0); }},
      {"[Cartwall]\nPlayerCountX=4\nPlayerCountY=50\n",
       [](TInstanceData& i) { EXPECT_EQ(i.GetPlayoutConfig().CartPlayerCount, 4 * 32); }},
      {"[Options]\nTimeOffset=3600\nFadeOutDuration=500\nDebugMode=on\n",
       [](TInstanceData& i) {
         // The ini value is in seconds, the correction in days: 3600 / 86400 = 1/24.
         EXPECT_DOUBLE_EQ(i.GetTimeCorrection(), 1.0 / 24);
         EXPECT_DOUBLE_EQ(i.GetDefaultFadeDuration(), 0.5);
         EXPECT_TRUE(i.GetOptions().Contains(goDebugMode));
         // The fixture's clock stands at 46368.5 days, and FakeNow adds the correction to it. The
         // tolerance of 1e-9 days is below a tenth of a millisecond.
         EXPECT_NEAR(i.FakeNow(), 46368.5 + 1.0 / 24, 1e-9);
       }},
      {"[Instance]\nName=From config\n", [](TInstanceData& i) { EXPECT_EQ(i.GetInstanceName(), "From config"); }},
      // For every TLS client of the process.
      {"[Options]\nHTTPCAFile=/srv/skarvel/ca.pem\n",
       [](TInstanceData&) { EXPECT_EQ(GetTlsSettings().CAFile, "/srv/skarvel/ca.pem"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Ini);
    // The file has to be written before NewInstance, because the instance reads its settings while
    // it is created.
    WriteMain(c.Ini);
    auto instance = NewInstance();
    c.Check(*instance);
  }
  WriteMain("[Instance]\nName=From config\n");
  // The file still holds the other name, so this shows that a name passed at creation wins over
  // the configured one.
  EXPECT_EQ(NewInstance("From command line")->GetInstanceName(), "From command line");
}

TEST_F(InstanceTest, ModulesLoadInOrderAndEndInReverse) {
  // The order of this list is the order of loading; the phases, the module list and the log
  // messages below all follow it.
  TModuleClassListScope modules({MakeModuleClass<TModuleA>(), MakeModuleClass<TModuleB>()});
  auto instance = NewInstance();
  instance->Initialize();
  EXPECT_EQ(fPhases, (std::vector<std::string>{"init A", "init B"}));
  auto list = std::dynamic_pointer_cast<TModuleList>(instance->GetModules());
  // An assertion rather than an expectation, because the lines below index the list by 0 and 1.
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_TRUE(list->GetItem(0)->IsHidden());
  EXPECT_FALSE(list->GetItem(1)->IsHidden());  // hidden only where the class itself says so
  EXPECT_EQ(list->Find(IModule::IID, false), list->GetItem(0));  // the earlier of two
  // Equal priorities: the earlier module's class comes first in the factory.
  auto classes = instance->GetFactory().GetClasses(IModule::IID);
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[0]->GetClassID(), "A");
  EXPECT_EQ(classes[1]->GetClassID(), "B");
  instance->Finalize();
  // The phases of Initialize are still in the list, so the whole life of both modules is compared
  // at once: B was initialized last and is finalized first.
  EXPECT_EQ(fPhases, (std::vector<std::string>{"init A", "init B", "final B", "final A"}));
  auto log = std::dynamic_pointer_cast<TSystemLog>(instance->GetSystemLog());
  std::vector<std::string> messages;
  for (auto& e : log->GetEntries(0)) messages.push_back(e.LogMessage);
  // Later entries are left open; the three checked here have to be the first ones in the log.
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages[0], "Skarvel Version " + GetProgramVersionString(true, true) + " is starting...");
  EXPECT_EQ(messages[1], "Loading module A...");
  EXPECT_EQ(messages[2], "Loading module B...");
}

TEST_F(InstanceTest, ServicesAreFoundByTheirInterfacesUntilFinalizeReleasesThem) {
  TModuleClassListScope modules({});
  auto instance = NewInstance();
  instance->Initialize();
  // What actions and modules look up is what the instance keeps.
  EXPECT_EQ(GetActionSerialPortManager(*instance), instance->GetSerialPortManager());
  // The router is the remote controller: one object behind both interfaces.
  EXPECT_EQ(dynamic_cast<IRemoteController*>(GetActionCommandRouter(*instance).get()),
            instance->GetService<IRemoteController>().get());
  EXPECT_EQ(instance->GetService<IActionCommandController>(), instance->GetActionCommandController());
  // Both sides are brought to the same interface type before the comparison, because one object
  // can have different addresses for its different interfaces.
  EXPECT_EQ(instance->GetLogicEngine().get(), static_cast<IObservable*>(instance->LogicEngine().get()));
  EXPECT_EQ(static_cast<IAudioDeviceList*>(instance->GetPlaybackDevices().get()),
            instance->GetAudioDevices(adtPlayback).get());
  EXPECT_EQ(static_cast<IAudioDeviceList*>(instance->GetRecordDevices().get()),
            instance->GetAudioDevices(adtRecording).get());
  // Asks the instance afresh on each call and gives true for each service that is gone. The two
  // expectations below compare against ten equal values, so a service added here changes both
  // counts.
  const auto released = [&] {
    return std::vector<bool>{!instance->GetService<ISerialPortManager>(),
                             !instance->GetService<IActionCommandController>(),
                             !instance->GetLogger(),
                             !instance->GetFileManager(),
                             !instance->GetRecycleBin(),
                             !instance->GetStandardAttributes(),
                             !instance->GetPlaybackDevices(),
                             !instance->GetRecordDevices(),
                             !instance->GetPlaybackRouting(),
                             !instance->GetRecordRouting()};
  };
  // Shows that the services exist before Finalize; without this the check after it would also pass
  // for services that were missing from the start.
  EXPECT_EQ(released(), std::vector<bool>(10, false));

  instance->Finalize();
  EXPECT_EQ(released(), std::vector<bool>(10, true));
  // The store, the factory, the log, the lists cleared in place and the engines stay with the instance.
  EXPECT_TRUE(instance->GetConfig());
  EXPECT_TRUE(instance->GetSystemLog());
  EXPECT_TRUE(instance->GetModules());
  EXPECT_TRUE(instance->GetDatabases());
  EXPECT_TRUE(instance->GetLogicEngine());
  EXPECT_TRUE(instance->GetService<IRemoteController>());
  // The factory has to stay usable after Finalize, not merely present, so an object is created
  // with it.
  EXPECT_NO_THROW(instance->GetFactory().CreateStrings());
}

TEST_F(InstanceTest, TheCoreModuleEntersTheOutputsAndItemKinds) {
  TModuleClassListScope modules({MakeModuleClass<TCoreModule>()});
  auto instance = NewInstance();
  instance->Initialize();
  EXPECT_EQ(instance->GetFactory().GetClasses(ISystemLogInterface::IID).size(), 3u);
  EXPECT_TRUE(instance->GetFactory().CreateDummyPlaylistItem());
  // The playlist layer's own classes reach the factory too.
  EXPECT_TRUE(instance->GetFactory().CreatePlaylist());
  EXPECT_TRUE(instance->GetFactory().CreateMultiPlaylist());
  std::vector<std::string> itemClasses;
  for (const auto& c : instance->GetFactory().GetClasses(IPlaylistItem::IID)) itemClasses.push_back(c->GetClassID());
  // Looks up each ID on its own, so neither the order of the item classes nor further classes
  // matter.
  for (const char* id : {"File", "Container", "HookContainer", "RegionContainer", "Break", "Silence", "Stream"})
    EXPECT_NE(std::find(itemClasses.begin(), itemClasses.end(), id), itemClasses.end()) << id;
  EXPECT_FALSE(instance->GetFactory().GetClasses(IAddablePlaylistItem::IID).empty());
  std::vector<std::string> exporters;
  for (const auto& c : instance->GetFactory().GetClasses(IPlaylistExporter::IID)) exporters.push_back(c->GetClassID());
  EXPECT_FALSE(exporters.empty());
  EXPECT_EQ(instance->GetFactory().GetClasses(IEventList::IID).size(), 1u);
  std::vector<std::string> actions;
  for (const auto& c : instance->GetFactory().GetClasses(IAction::IID)) actions.push_back(c->GetClassID());
  // Keeps the iterator end() - 4 below inside the vector.
  ASSERT_GE(actions.size(), 4u);
  EXPECT_EQ(actions.front(), "ComPortSend");
  // The first action and the last four are fixed, the ones between are free. A new action class
  // registered after UnmuteMixer would therefore change this expectation.
  EXPECT_EQ(std::vector<std::string>(actions.end() - 4, actions.end()),
            (std::vector<std::string>{"DownloadFile", "SendEmail", "MuteMixer", "UnmuteMixer"}));
  EXPECT_EQ(instance->GetFactory().GetClasses(IEventListItem::IID).size(), 1u);
  instance->Finalize();
}

TEST_F(InstanceTest, AnImportedFolderFileIsAlwaysAFileItemWhateverItsType) {
  // The automatic-file container imports every file its pattern matches; a
  // text or playlist file there is audio named oddly, not a note to show.
  TModuleClassListScope modules({MakeModuleClass<TCoreModule>()});
  auto instance = NewInstance();
  instance->Initialize();
  // The test writes none of these files: the paths alone are enough to create the items. Each item
  // is released at the end of its turn, before the instance is finalized.
  for (const char* name : {"jingle.txt", "show.skp", "take.wav"}) {
    IPlaylistItemPtr item = CreateImportedFileItem(*instance, (fRoot / name).string(), {});
    EXPECT_TRUE(std::dynamic_pointer_cast<IFilePlaylistItem>(item)) << name;
  }
  instance->Finalize();
}


TEST(ProgramStart, RunsOnATemporaryRootFolderAndLogsItsStart) {
  // The process number keeps test runs at the same time apart. The root folder is one level deeper
  // than the folder created below, so the program itself has to create it.
  const fs::path root = fs::temp_directory_path() / ("skarvel-e2e-" + std::to_string(::getpid())) / "root";
  fs::remove_all(root.parent_path());
  fs::create_directories(root.parent_path());
  const fs::path console = root.parent_path() / "stderr.txt";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The console text goes to a file beside the root folder, so it does not mix with what the
    // program writes inside. If the file cannot be opened, the program still starts with the
    // inherited stderr.
    const int err = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (err >= 0) dup2(err, STDERR_FILENO);
    // Its default REST port is its own, whatever else runs.
    skarvel::test::EnterPrivateLoopback();
    execl(SKARVEL_BINARY, SKARVEL_BINARY, "-rootfolder", root.c_str(), "-instancename", "E2E", "show.skp",
          static_cast<char*>(nullptr));
    // Reached when execl fails, since it does not return on success. _exit leaves without running
    // the exit handlers or flushing the buffers that the child copied from the test process.
    _exit(127);
  }
  // Once the program says it runs, it is asked to stop.
  std::string text;
  // The parent folder is watched as well, because the root and its Log folder do not exist yet
  // when the wait begins. The condition reads the log text again on each check, for up to 60
  // seconds.
  const bool running = WaitForFileChanges(
      {root.parent_path(), root, root / "Log"},
      [&] {
        text = ReadFolderText(root / "Log");
        return text.find("Playout running") != std::string::npos;
      },
      std::chrono::seconds(60));
  // An expectation rather than an assertion: the test has to go on so that the child is still
  // asked to stop and waited for below.
  EXPECT_TRUE(running) << "the program never said it runs; its log:\n" << text;

  // A second playout on the same root folder names the first and gives up;
  // the first plays on.
  {
    int second = 0;
    const std::string output =
        RunCommandToEnd(std::string(SKARVEL_BINARY) + " -rootfolder " + root.string() + " 2>&1", second);
    EXPECT_TRUE(WIFEXITED(second) && WEXITSTATUS(second) != 0) << output;
    EXPECT_NE(output.find("a playout already runs on the root folder"), std::string::npos) << output;
    // exec keeps the process number, so the number that fork returned is the one the first playout
    // runs under.
    EXPECT_NE(output.find("(process " + std::to_string(child) + ")"), std::string::npos) << output;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running and its process number once
    // it has ended.
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the first playout ended";
  }

  // Asked to stop, it ends promptly and cleanly.
  const auto asked = std::chrono::steady_clock::now();
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  // waitpid blocks until the child is gone, so the time measured covers the whole shutdown, not
  // just the delivery of the signal.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2));
  // False if the signal itself killed the process, so this also shows that the program handles
  // SIGTERM and leaves by its own exit.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Whoever started it by hand saw what it did, one plain line per entry.
  {
    std::ifstream in(console);
    const std::string lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Expects a date, a time with milliseconds and the level, followed by one or more blanks
    // before the message.
    EXPECT_TRUE(std::regex_search(lines, std::regex(R"(\n?\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} Info +Playout running)")))
        << lines;
    EXPECT_NE(lines.find("Playout stopping"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("{\"SeqNo"), std::string::npos) << "plain lines, not the stored form";
  }
  EXPECT_TRUE(fs::is_directory(root / "config"));
  std::ifstream in(fs::directory_iterator(root / "Log")->path());
  std::stringstream buffer;
  buffer << in.rdbuf();
  text = buffer.str();
  const auto starting = text.find("\"Message\":\"Skarvel Version ");
  const auto core = text.find("\"Message\":\"Loading module Core...\"");
  const auto engine = text.find("\"Message\":\"Loading module BassAudio...\"");
  const auto playout = text.find("\"Message\":\"Loading module Playout...\"");
  const auto stopping = text.find("\"Message\":\"Playout stopping\"");
  EXPECT_NE(starting, std::string::npos);
  // These are offsets into one log text, so a smaller one means an earlier entry.
  EXPECT_LT(starting, core);
  EXPECT_LT(core, engine);  // the audio engine's classes come right after the core's
  EXPECT_LT(engine, playout);
  EXPECT_NE(stopping, std::string::npos);
  fs::remove_all(root.parent_path());
}

TEST(ProgramStart, AnUnknownRunModeEndsWithAMessage) {
  const fs::path root = fs::temp_directory_path() / ("skarvel-mode-" + std::to_string(::getpid()));
  // popen reads the standard output alone, so 2>&1 is needed to catch a message that goes to
  // stderr.
  const std::string command =
      std::string(SKARVEL_BINARY) + " -rootfolder " + root.string() + " -mode Playout 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  char buffer[512];
  std::string output;
  while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // pclose waits for the command and returns its wait status, from which the exit code still has
  // to be extracted.
  const int status = pclose(pipe);
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_NE(output.find("\"Playout\" is not available"), std::string::npos) << output;
  fs::remove_all(root);
}

TEST_F(InstanceTest, TheInstanceDeclaresItsLogicParametersAtCreation) {
  TModuleClassListScope modules({});
  auto instance = NewInstance();
  std::vector<std::string> ids;
  for (const auto& info : instance->LogicEngine()->GetParameters()) ids.push_back(info.ID);
  // The whole list is compared in order. Initialize has not been called, so the parameters exist
  // as soon as the instance does.
  EXPECT_EQ(ids, (std::vector<std::string>{"State/On Air", "State/PFL", "State/ExtPFL", "Execute"}));
  TParameterValue value;
  ASSERT_TRUE(instance->LogicEngine()->TryGetParameterValue("State/ExtPFL", value));
  EXPECT_FALSE(value.AsBoolean());
  EXPECT_TRUE(instance->GetLogicEngine());
}
