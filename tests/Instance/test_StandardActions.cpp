// The general-purpose actions: serial output over a pseudo-terminal, text
// commands through the instance's remote controller, and the playlist
// actions against a playback control double that records what it is asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

#include "Classes/core/Exceptions.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/core/SkarvelTypes.h"
#include "Instance/core/Factory.h"
#include "Instance/core/Modules.h"
#include "Instance/services/RemoteController.h"
#include "Instance/actions/StandardActions.h"
#include "InstanceFixture.h"
#include "Playlist/ItemTools.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/PlaylistImporter.h"
#include "Playlist/Playlist.h"
#include "Playlist/PlaylistFiles.h"
#include "Playlist/StreamPlaylistItem.h"
#include "Playlist/ToolTestDoubles.h"
#include "PseudoTerminal.h"

namespace skarvel::test {
namespace {

// ---------------------------------------------------------------- ComPortSend data

TEST(ComPortData, HexAndPlainTextBecomeTheBytesToSend) {
  // Each row traces one parsing rule. A leading "$" switches to hex pairs; "$0D0" gives only 0D
  // because the odd digit at the end is dropped, and "$" alone gives no bytes. "$$" escapes the
  // dollar sign, so the rest is sent as text. Lower-case digits count as hex. In the last row the
  // two UTF-8 bytes C3 A9 become the single byte E9.
  struct TCase {
    const char* Data;
    std::string Bytes;
  } cases[] = {
      {"$0D0A", "\r\n"},        {"$0D0", "\r"},     {"$$0D", "$0D"}, {"$", ""},
      {"hello", "hello"},       {"$41ff", "A\xff"}, {"caf\xc3\xa9", "caf\xe9"},  // ANSI code page
  };
  for (const auto& c : cases) EXPECT_EQ(ComPortDataToBytes(c.Data), c.Bytes) << c.Data;
  // A complete pair with a character that is not a hex digit throws, unlike the lone digit in
  // "$0D0", which is dropped quietly.
  EXPECT_THROW(ComPortDataToBytes("$0G"), EConvertError);
}

// Adds a pseudo-terminal to the instance fixture, so what an action writes to a configured serial
// device can be read back here byte by byte.
class ComPortActionTest : public InstanceFixture {
protected:
  TModuleClassListScope fModules{{}};
  TPseudoTerminal fLine;
};

TEST_F(ComPortActionTest, SendsTheDecodedBytesToTheNamedPort) {
  ASSERT_FALSE(fLine.SlaveName().empty());
  // Ties the name COM3 to the slave side of the pseudo-terminal. The action only knows the port
  // name; the bytes come out at fLine.
  WriteConfig("serial", "[COM3]\nDevice=" + fLine.SlaveName() + "\n");
  auto instance = NewInstance();
  auto action = CreateInstanceObject<TComPortAction>(*instance);
  action->SetPort("COM3");
  action->SetData("$0D0A");
  // The caption shows the device the port resolves to, but the data as it was entered, not the
  // decoded bytes.
  EXPECT_EQ(action->GetCaption(), "Send data to serial port (" + fLine.SlaveName() + ", $0D0A)");  // its device
  action->Execute(0, 0);
  action->SetData("$$0D");
  action->Execute(0, 0);
  // The clock has to run until idle before the read, so that both sends are done. The five bytes
  // are CR and LF from the first run, then the three characters "$0D" from the second.
  fClock->RunUntilIdle();
  EXPECT_EQ(fLine.Read(5), "\r\n$0D");

  // A bad pair sends nothing, and an unknown port is an error.
  action->SetData("$0Dxx");
  // The first pair, 0D, is valid and only "xx" is not. The data must therefore be decoded
  // completely before anything is written, or a stray CR would turn up in the last read of this
  // test.
  EXPECT_THROW(action->Execute(0, 0), EConvertError);
  action->SetData("A");
  action->SetPort("COM9");
  EXPECT_THROW(action->Execute(0, 0), Exception);
  // Empty data does not even look at the port.
  action->SetData("");
  // The port is still COM9, which threw a moment ago, so the missing exception shows that the
  // empty data is noticed before the port is resolved.
  EXPECT_NO_THROW(action->Execute(0, 0));
  // Nothing of the failed or empty runs reached the line before the next good one.
  action->SetPort("COM3");
  action->SetData("Z");
  action->Execute(0, 0);
  fClock->RunUntilIdle();
  // Reads just the first waiting byte. A leftover CR from "$0Dxx" or the "A" meant for COM9 would
  // be read here in place of "Z".
  EXPECT_EQ(fLine.Read(1), "Z");
}

// ---------------------------------------------------------------- ExecuteCommand

TEST_F(ComPortActionTest, ExecuteCommandHandsTheTextToTheRemoteController) {
  auto instance = NewInstance();
  // The queue is created as mqtThread, so the handler takes this lock before it touches the list.
  // The final comparison needs no lock, because by then observing has ended and the queue is gone.
  std::mutex mutex;
  std::vector<std::string> executed;
  auto queue = CreateMessageQueue(mqtThread, *instance, "TCommandRecorder", false);
  queue->SetOnMessage([&](const TMessageRec& iMessage) {
    // The router may send other kinds of message to its observers; only execute messages carry a
    // command text to record, as their first data item.
    if (iMessage.MessageType != MSG_EXECUTE) return;
    std::lock_guard<std::mutex> guard(mutex);
    executed.push_back(iMessage.DataAt(0).AsString());
  });
  // Observing must start before the action runs, otherwise the commands would go by unrecorded.
  queue->BeginObserve(instance->RequireService<ICommandRouter>());
  auto action = CreateInstanceObject<TExecuteCommandAction>(*instance);
  action->SetCommand("PLAYER 1-1 START; AUTOMATION 1 ON");
  EXPECT_EQ(action->GetCaption(), "Execute command (PLAYER 1-1 START; AUTOMATION 1 ON)");
  action->Execute(0, 0);
  // Lets the pending messages arrive before the observer is detached; the other order could lose
  // commands.
  fClock->RunUntilIdle();
  queue->EndObserve(instance->RequireService<ICommandRouter>());
  queue.reset();
  // One text becomes two commands, split at the semicolon, kept in order and without the blank
  // that followed the separator.
  EXPECT_EQ(executed, (std::vector<std::string>{"PLAYER 1-1 START", "AUTOMATION 1 ON"}));
}

// ---------------------------------------------------------------- the target playlist

class TTargetControl : public TFakePlaybackControl, public virtual IPlaybackAutomation {
  SKARVEL_CLASS(TTargetControl, TFakePlaybackControl)

public:
  using TFakePlaybackControl::TFakePlaybackControl;
  // Playing and NextIndex are set by the tests and merely reported to the actions. The automation
  // calls do not change them, so a test that runs several actions sets them again where it
  // matters.
  bool Playing = false;
  // -1 means there is no next item. The insert actions then put their items at the front, as the
  // tables below show.
  int NextIndex = -1;
  // Automation calls in the order they came, argument included, so that one comparison checks
  // which calls were made, how often and with what value. ShuffleFrom is kept apart in Shuffles.
  std::vector<std::string> Calls;
  std::vector<int> Shuffles;
  // Written by Record() only, so it keeps its old value when an action makes no automation call.
  // Clearing Calls does not reset it; look at it only when Calls is not empty.
  int UpdateDepthAtCalls = -1;  // the update nesting seen by the last automation call

  bool IsPlaying() override { return Playing; }
  int GetNextIndex() override { return NextIndex; }
  void SetAutomation(bool iValue) override { Record(iValue ? "SetAutomation(true)" : "SetAutomation(false)"); }
  void AutomationPlay() override { Record("AutomationPlay"); }
  void AutomationNext() override { Record("AutomationNext"); }
  void AutomationStop() override { Record("AutomationStop"); }
  void ShuffleFrom(int iStart) override { Shuffles.push_back(iStart); }
  // Keeps the base class's update handling and counts the nesting on top. Depth goes up after the
  // base has opened the bracket and down before the base closes it.
  void BeginUpdate() override {
    TFakePlaybackControl::BeginUpdate();
    ++Depth;
  }
  void EndUpdate() override {
    --Depth;
    TFakePlaybackControl::EndUpdate();
  }
  int Depth = 0;

  std::vector<std::string> Titles() {
    std::vector<std::string> result;
    for (int i = 0; i < GetCount(); ++i) result.push_back(GetItem(i)->GetTitle());
    return result;
  }

private:
  // Every automation override comes through here, so the call and the update depth at that moment
  // are noted together.
  void Record(const std::string& iCall) {
    Calls.push_back(iCall);
    UpdateDepthAtCalls = Depth;
  }
};

// An instance with a real factory and a fake playout engine. Actions are created through the
// factory by class ID, and find their target playlists among the engine's Controls.
class TActionsInstance : public TTestInstance {
public:
  TActionsInstance() : fFactory(CreateFactoryServices(*this)) {
    // The classes are first collected in this local registry, then copied to the instance's
    // factory interface by interface in the loop below.
    TFactoryRegistry classes;
    RegisterPlaylistClasses(classes);
    RegisterPlaylistItemClasses(classes);
    RegisterOwnPlaylistFormats(classes);
    RegisterStandardActions(classes);
    classes.RegisterClass<TDummyPlaylistItem>(IPlaylistItem::IID);
    // Only classes under the interfaces listed here reach the factory. A test that needs classes
    // of another interface has to add its ID to this list.
    for (const TGUID& guid :
         {IPlaylist::IID, IPlaylistItem::IID, PLAYLIST_IMPORTER_GUID, IPlaylistExporter::IID, IAction::IID})
      for (const auto& c : classes.GetClasses(guid)) fFactory->RegisterClass(guid, c, 0);
    RequireService<IFactoryImportSettings>()->SetDefaultImportTasks({});
    auto playout = std::make_shared<TFakePlayoutModule>();
    // The same engine is held by the playout module and by fEngine, so a control the fixture adds
    // through Engine() is visible to whatever asks the module.
    fEngine = CreateInstanceObject<TFakePlayoutEngine>(*this);
    playout->Engine = fEngine;
    fModules->Add(IPlayoutModule::IID, playout);
  }
  TFactory& Factory() { return *fFactory; }
  std::shared_ptr<TFakePlayoutEngine> Engine() { return fEngine; }

private:
  std::shared_ptr<TFactory> fFactory;
  // Initialised with the members, before the constructor body runs, because the body already adds
  // the playout module to it.
  std::shared_ptr<TFakeModuleList> fModules = Provide<IModuleList>(std::make_shared<TFakeModuleList>());
  std::shared_ptr<TFakePlayoutEngine> fEngine;
};

// Sets up two recording controls as playlists 0 and 1 and a temporary directory for files. The
// first argument of Execute() picks the caller's playlist by its index in the engine's list.
class PlaylistActionTest : public ::testing::Test {
protected:
  PlaylistActionTest() {
    std::filesystem::create_directories(fDir);
    for (int i = 0; i < 2; ++i) {
      auto control = CreateInstanceObject<TTargetControl>(fInstance);
      // The engine and fControls share the same object under the same index, so fControls[1] shows
      // what an action did to playlist 1.
      fInstance.Engine()->Controls.push_back(control);
      fControls.push_back(control);
    }
  }
  ~PlaylistActionTest() override {
    // The engine belongs to fInstance and would hold the controls until the instance itself is
    // torn down. Emptying both lists lets go of them while the instance they were created for is
    // still whole.
    fInstance.Engine()->Controls.clear();
    fControls.clear();
    std::filesystem::remove_all(fDir);
  }

  // Creates the action by way of the factory, using the class ID from the configuration of T, so
  // the registration is tested along with the action. The check is an EXPECT because ASSERT cannot
  // be used in a function that returns a value; on failure the caller gets a null pointer.
  template <class T>
  std::shared_ptr<T> Action() {
    auto action = std::dynamic_pointer_cast<T>(
        fInstance.Factory().CreateObjectByClassID(IAction::IID, GetClassConfig(T::StaticClassInfo()).ID));
    EXPECT_TRUE(action);
    return action;
  }
  IPlaylistItemPtr Dummy(const std::string& iTitle) {
    auto item = fInstance.GetFactory().CreateDummyPlaylistItem();
    item->SetTitle(iTitle);
    return item;
  }
  // The target already holds "old1", "old2".
  void Prefill(TTargetControl& iControl) {
    // Appends without clearing first, so loops that reuse a control call Clear() before this.
    iControl.Add(Dummy("old1"));
    iControl.Add(Dummy("old2"));
  }
  // Saves a playlist of dummy items with the given titles in the test's directory and returns the
  // full path, ready for SetFilename().
  std::string WritePlaylist(const std::string& iName, const std::vector<std::string>& iTitles) {
    IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
    for (const auto& title : iTitles) list->Add(Dummy(title));
    const std::string path = (fDir / iName).string();
    list->SaveToFile(path);
    return path;
  }

  // The fraction .5 of a TDateTime is noon. The hour tests at the end count from this 12:00, so
  // changing it changes their expected results.
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>(46368.5);
  // Declared after the clock and before the instance: members are built in this order and
  // destroyed in reverse, so the virtual clock is in force for the instance's whole life.
  TClockScope fScope{fClock};
  TActionsInstance fInstance;
  std::vector<std::shared_ptr<TTargetControl>> fControls;
  // The process ID and the test name keep test runs that go on side by side out of each other's
  // directory, which the destructor removes completely.
  std::filesystem::path fDir = std::filesystem::temp_directory_path() /
                               ("skarvel-stdactions-" + std::to_string(::getpid()) + "-" +
                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
};

TEST_F(PlaylistActionTest, PlayAndInsertFilePutTheFileNextAndStartAsAsked) {
  // Position is the index where the file must end up. With NextIndex 1 it lands between "old1" and
  // "old2"; with -1 it goes to index 0. Play decides whether anything is started, and Playing
  // decides between AutomationNext and AutomationPlay.
  struct TCase {
    bool Play;
    bool Playing;
    int NextIndex;
    int Position;
    std::vector<std::string> Calls;
  } cases[] = {
      {true, false, -1, 0, {"AutomationPlay"}},  // an empty or finished playlist
      {true, true, 1, 1, {"AutomationNext"}},
      {false, true, 1, 1, {}},
      {false, false, -1, 0, {}},
  };
  for (const auto& c : cases) {
    auto& control = *fControls[1];
    control.Clear();
    control.Calls.clear();
    Prefill(control);
    control.Playing = c.Playing;
    control.NextIndex = c.NextIndex;
    std::shared_ptr<TFileAction> action;
    if (c.Play) action = Action<TPlayFileAction>();
    else action = Action<TInsertFileAction>();
    // The test does not create this file; inserting it needs no more than the name.
    action->SetFilename((fDir / "jingle.mp3").string());
    action->Execute(1, 0);
    ASSERT_EQ(control.GetCount(), 3);
    auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(control.GetItem(c.Position));
    ASSERT_TRUE(file) << c.Play << c.NextIndex;
    EXPECT_EQ(file->GetFilename(), (fDir / "jingle.mp3").string());
    EXPECT_EQ(control.Calls, c.Calls);
    // Rows without a start are skipped, since the recorded depth would still be that of an earlier
    // row.
    if (!c.Calls.empty()) {
      // A depth of 1 means one BeginUpdate was open when playback was started, so the insertion
      // and the start belong to the same update.
      EXPECT_EQ(control.UpdateDepthAtCalls, 1) << "start inside the target's bracket";
    }
  }
  EXPECT_EQ(Action<TPlayFileAction>()->GetCaption(), "Play file ()");
}

// The first Execute(1, 0) goes to control 1, the caller's. After SetPlaylist(0) the same call goes
// to control 0, so each control ends up with one entry; the action's own setting wins over the
// caller's.
TEST_F(PlaylistActionTest, ThePlaylistOfTheActionOrOfTheCallerIsTheTarget) {
  auto action = Action<TAutomationOnAction>();
  action->Execute(1, 0);  // Playlist -1: the caller's
  action->SetPlaylist(0);
  action->Execute(1, 0);
  EXPECT_EQ(fControls[0]->Calls, std::vector<std::string>{"SetAutomation(true)"});
  EXPECT_EQ(fControls[1]->Calls, std::vector<std::string>{"SetAutomation(true)"});
  // With two controls the valid indexes are 0 and 1, so 2 is the first one out of range. The
  // caller's valid playlist 0 is not used as a fallback.
  action->SetPlaylist(2);
  try {
    action->Execute(0, 0);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid playlist 3");  // the third, stored as 2
  }
}

TEST_F(PlaylistActionTest, AutomationActionsCallTheirOperation) {
  // Creates the actions by their literal class IDs instead of by type, so renaming an ID makes
  // this test fail.
  struct TCase {
    const char* ClassID;
    const char* Call;
  } cases[] = {{"AutomationOn", "SetAutomation(true)"},
               {"AutomationOff", "SetAutomation(false)"},
               {"AutomationPlay", "AutomationPlay"},
               {"AutomationNext", "AutomationNext"},
               {"AutomationStop", "AutomationStop"}};
  for (const auto& c : cases) {
    fControls[0]->Calls.clear();
    auto action = std::dynamic_pointer_cast<IAction>(fInstance.Factory().CreateObjectByClassID(IAction::IID, c.ClassID));
    ASSERT_TRUE(action) << c.ClassID;
    action->Execute(0, 0);
    EXPECT_EQ(fControls[0]->Calls, std::vector<std::string>{c.Call}) << c.ClassID;
  }
}

TEST_F(PlaylistActionTest, PlaylistFilesReplaceInsertOrAppend) {
  const std::string file = WritePlaylist("news.skp", {"new1", "new2"});
  // Load replaces the old items whatever NextIndex says, insert puts the new ones at NextIndex or,
  // for -1, at the front, and append adds them at the end even then. Only the "AndPlay" variants
  // start something: AutomationNext while playing, AutomationPlay otherwise.
  struct TCase {
    const char* ClassID;
    bool Playing;
    int NextIndex;
    std::vector<std::string> Titles;
    std::vector<std::string> Calls;
  } cases[] = {
      {"LoadPlaylist", true, 1, {"new1", "new2"}, {}},
      {"LoadAndPlayPlaylist", true, 1, {"new1", "new2"}, {"AutomationNext"}},
      {"LoadAndPlayPlaylist", false, -1, {"new1", "new2"}, {"AutomationPlay"}},
      {"InsertPlaylist", true, 1, {"old1", "new1", "new2", "old2"}, {}},
      {"InsertPlaylist", false, -1, {"new1", "new2", "old1", "old2"}, {}},
      {"InsertAndPlayPlaylist", true, 1, {"old1", "new1", "new2", "old2"}, {"AutomationNext"}},
      {"AppendPlaylist", false, -1, {"old1", "old2", "new1", "new2"}, {}},
  };
  for (const auto& c : cases) {
    auto& control = *fControls[0];
    control.Clear();
    control.Calls.clear();
    Prefill(control);
    control.Playing = c.Playing;
    control.NextIndex = c.NextIndex;
    auto action = std::dynamic_pointer_cast<TBasePlaylistAction>(
        fInstance.Factory().CreateObjectByClassID(IAction::IID, c.ClassID));
    ASSERT_TRUE(action) << c.ClassID;
    action->SetFilename(file);
    action->Execute(0, 0);
    EXPECT_EQ(control.Titles(), c.Titles) << c.ClassID;
    EXPECT_EQ(control.Calls, c.Calls) << c.ClassID;
  }
}

TEST_F(PlaylistActionTest, PlaylistFileErrorsLeaveTheTargetAlone) {
  Prefill(*fControls[0]);
  auto action = Action<TLoadPlaylistAction>();
  // No such file exists, yet the error expected is about the extension, so the format is looked up
  // before the missing file matters.
  action->SetFilename((fDir / "list.unknown").string());
  try {
    action->Execute(0, 0);
    FAIL();
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Unknown file extension"), std::string::npos) << e.what();
  }
  action->SetFilename(WritePlaylist("a.skp", {"x"}));
  // The file itself is good and has a known extension. A format that was chosen but does not exist
  // is still an error and does not fall back to the extension.
  action->SetFileFormat("NoSuchImporter");
  EXPECT_THROW(action->Execute(0, 0), Exception);
  EXPECT_EQ(fControls[0]->Titles(), (std::vector<std::string>{"old1", "old2"}));
}

// A playlist file cut short loads nothing: each playlist action, and each
// file action given it, fails with the damage and the file's name, the target
// keeps what it held and nothing starts; in an action list the failure is
// logged with the file's name.
TEST_F(PlaylistActionTest, ACutPlaylistFileChangesNoTarget) {
  const std::string whole = WritePlaylist("whole.skp", {"new1", "new2", "new3"});
  std::string text;
  {
    std::ifstream in(whole, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const std::string cut = (fDir / "cut.skp").string();
  // Cuts right before the third title, which leaves two complete items. The temporary stream
  // closes at the end of the statement, so the file is fully written before an action opens it.
  std::ofstream(cut, std::ios::binary) << text.substr(0, text.find("new3"));
  struct TCase {
    const char* ClassID;
    // Starting from two old items: loading leaves the 3 new ones, inserting or appending gives 2 +
    // 3 = 5, and the file actions add the playlist file as one item, 2 + 1 = 3.
    int Count;  // of the target after the whole file
  } cases[] = {{"LoadPlaylist", 3},   {"LoadAndPlayPlaylist", 3}, {"InsertPlaylist", 5},
               {"InsertAndPlayPlaylist", 5}, {"AppendPlaylist", 5},     {"PlayFile", 3},
               {"InsertFile", 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ClassID);
    auto& control = *fControls[0];
    control.Clear();
    control.Calls.clear();
    Prefill(control);
    // With playback running and a next item set, an "AndPlay" action that went on after the damage
    // would leave an AutomationNext in Calls.
    control.Playing = true;
    control.NextIndex = 1;
    auto action = std::dynamic_pointer_cast<TBaseFileAction>(
        fInstance.Factory().CreateObjectByClassID(IAction::IID, c.ClassID));
    ASSERT_TRUE(action);
    action->SetFilename(cut);
    try {
      action->Execute(0, 0);
      // ADD_FAILURE does not leave the test as FAIL would, so the checks on the target and the
      // remaining rows still run.
      ADD_FAILURE() << "a cut file was taken";
    } catch (const EDamagedPlaylistFile& e) {
      ASSERT_EQ(e.Damages.size(), 1u);
      EXPECT_EQ(e.Damages[0].Filename, cut);
      EXPECT_EQ(e.Damages[0].ItemsRead, 2);
      EXPECT_NE(std::string(e.what()).find(cut), std::string::npos) << e.what();
    }
    EXPECT_EQ(control.Titles(), (std::vector<std::string>{"old1", "old2"}));
    EXPECT_TRUE(control.Calls.empty());
    // The whole file goes through the same action.
    action->SetFilename(whole);
    // Uses the object that has just failed, which shows that a failed run does not keep the action
    // from working afterwards.
    action->Execute(0, 0);
    EXPECT_EQ(control.GetCount(), c.Count);
  }

  auto list = fInstance.GetFactory().CreateActionList();
  auto action = Action<TLoadPlaylistAction>();
  action->SetFilename(cut);
  list->Add(action);
  // Counted just before the run, so that the check for one new entry does not depend on what was
  // logged earlier.
  const size_t logged = fInstance.Log().Entries().size();
  // The list catches the action's exception and logs it; if it let the exception through, the test
  // would end here.
  list->Execute(0, 0);
  const std::vector<TLogEntry> entries = fInstance.Log().Entries();
  ASSERT_EQ(entries.size(), logged + 1);
  EXPECT_EQ(entries.back().Category, lcError);
  // rfind with position 0 matches only at the very start, so this is a prefix test. The detail
  // after "lost: " is left open.
  EXPECT_EQ(entries.back().Message.rfind("Error executing action " + action->GetCaption() +
                                             ": Damaged playlist file " + cut + ", items after the first 2 are lost: ",
                                         0),
            0u)
      << entries.back().Message;
}

// The action passes the next index on as it is. A -1 reaches ShuffleFrom() unchanged rather than
// being turned into 0 or skipping the call.
TEST_F(PlaylistActionTest, ShuffleStartsAtTheNextItemEvenWhenThereIsNone) {
  auto action = Action<TShufflePlaylistAction>();
  fControls[0]->NextIndex = 3;
  action->Execute(0, 0);
  fControls[0]->NextIndex = -1;
  action->Execute(0, 0);
  EXPECT_EQ(fControls[0]->Shuffles, (std::vector<int>{3, -1}));
}

TEST_F(PlaylistActionTest, StreamAndNetworkFileActionsInsertItemsForTheURL) {
  auto& control = *fControls[0];
  auto stream = Action<TPlayStreamAction>();
  stream->SetURL("http://radio.example/live");
  EXPECT_EQ(stream->GetCaption(), "Play stream (http://radio.example/live)");
  stream->SetItemTitle("Live");
  EXPECT_EQ(stream->GetCaption(), "Play stream (Live)");
  // No duration was set, so the item is an infinite stream. The control is empty and not playing,
  // hence index 0 and AutomationPlay.
  stream->Execute(0, 0);
  ASSERT_EQ(control.GetCount(), 1);
  EXPECT_TRUE(std::dynamic_pointer_cast<IInfiniteStreamPlaylistItem>(control.GetItem(0)));
  EXPECT_EQ(control.GetItem(0)->GetTitle(), "Live");
  EXPECT_EQ(control.Calls, std::vector<std::string>{"AutomationPlay"});

  auto insert = Action<TInsertStreamAction>();
  insert->SetURL("http://radio.example/show");
  // Setting a duration is what makes the action create a finite stream item instead of an infinite
  // one.
  insert->SetDuration(300);
  // Index 1 is just behind "Live", the only item so far.
  control.NextIndex = 1;
  insert->Execute(0, 0);
  ASSERT_EQ(control.GetCount(), 2);
  auto finite = std::dynamic_pointer_cast<IFiniteStreamPlaylistItem>(control.GetItem(1));
  ASSERT_TRUE(finite);
  EXPECT_EQ(finite->GetURL(), "http://radio.example/show");
  EXPECT_DOUBLE_EQ(finite->GetDuration(), 300);

  auto network = Action<TInsertNetworkFileAction>();
  network->SetURL("https://files.example/news.mp3");
  network->SetItemTitle("News");
  // Index 0 puts the item in front of the two streams. It is an ordinary file item whose filename
  // is the URL.
  control.NextIndex = 0;
  network->Execute(0, 0);
  auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(control.GetItem(0));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetFilename(), "https://files.example/news.mp3");
  EXPECT_EQ(file->GetTitle(), "News");
  EXPECT_EQ(control.Calls, std::vector<std::string>{"AutomationPlay"});  // inserts start nothing
}

// Saves a list of four different actions as XML and loads it into a second list, where types,
// order and settings must come back.
TEST_F(PlaylistActionTest, ActionsKeepTheirSettingsThroughAnActionList) {
  auto list = fInstance.GetFactory().CreateActionList();
  auto playlist = Action<TInsertAndPlayPlaylistAction>();
  playlist->SetFilename("hour.skp");
  playlist->SetFileFormat("SKP");
  // Deliberately fewer tasks than a fresh action has, so a loader that ignored the saved set would
  // be noticed.
  playlist->SetFileImportTasks({fitSMD, fitTags});
  playlist->SetPlaylistOptions({paoCurrentHourOnly});
  auto stream = Action<TInsertStreamAction>();
  stream->SetURL("http://x/");
  stream->SetItemTitle("X");
  stream->SetDuration(12.5);
  auto port = Action<TComPortAction>();
  port->SetPort("COM2");
  port->SetData("$0D");
  list->Add(playlist);
  list->Add(stream);
  list->Add(port);
  list->Add(Action<TDummyAction>());

  auto copy = fInstance.GetFactory().CreateActionList();
  copy->LoadFromXML(list->SaveAsXML(CreateXMLDoc()));
  ASSERT_EQ(copy->GetCount(), 4);
  auto p = std::dynamic_pointer_cast<TInsertAndPlayPlaylistAction>(copy->GetItem(0));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->GetFilename(), "hour.skp");
  EXPECT_EQ(p->GetFileFormat(), "SKP");
  EXPECT_EQ(p->GetFileImportTasks(), (TFileImportTasks{fitSMD, fitTags}));
  EXPECT_TRUE(p->GetPlaylistOptions().Contains(paoCurrentHourOnly));
  auto s = std::dynamic_pointer_cast<TInsertStreamAction>(copy->GetItem(1));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->GetURL(), "http://x/");
  EXPECT_EQ(s->GetItemTitle(), "X");
  EXPECT_DOUBLE_EQ(s->GetDuration(), 12.5);
  auto c = std::dynamic_pointer_cast<TComPortAction>(copy->GetItem(2));
  ASSERT_TRUE(c);
  // The caption is used to check port and data together. This fixture writes no serial
  // configuration, so COM2 gets the device name numbered one lower, ttyS1.
  EXPECT_EQ(c->GetCaption(), "Send data to serial port (/dev/ttyS1, $0D)");
  EXPECT_TRUE(std::dynamic_pointer_cast<TDummyAction>(copy->GetItem(3)));
  // A fresh playlist action imports with every task.
  const TFileImportTasks fresh = Action<TLoadPlaylistAction>()->GetFileImportTasks();
  // The instance's default import tasks were set to none in TActionsInstance, yet a new action
  // still has these tasks switched on.
  EXPECT_TRUE(fresh.Contains(fitSMD) && fresh.Contains(fitLoudness) && fresh.Contains(fitAutoSaveSMD));
}

// ---------------------------------------------------------------- times

// Records the hour it is asked for.
class THourImporter : public TBasePlaylistImporter {
  SKARVEL_CLASS(THourImporter, TBasePlaylistImporter)

public:
  using TBasePlaylistImporter::TBasePlaylistImporter;
  // Static because the factory creates the importers and the tests do not get hold of them. The
  // record outlives a single test, so ActionTimeTest clears it when it starts.
  static std::vector<int>& Hours() {
    static std::vector<int> hours;
    return hours;
  }

protected:
  // Announces that this importer can load a single hour. Such a request then arrives in
  // DoLoadPlaylistPart() with its hour, and an unfiltered one in DoLoadPlaylist().
  bool SupportsHourFilter() override { return true; }
  IPlaylistPtr DoLoadPlaylistPart(const std::string&, int iHour, int, const IProgressIndicatorPtr&) override {
    Hours().push_back(iHour);
    return Instance().GetFactory().CreatePlaylist();
  }
  IPlaylistPtr DoLoadPlaylist(const std::string&, const IProgressIndicatorPtr&) override {
    // -1 is no hour of the day, so it marks a load of the whole file in the record.
    Hours().push_back(-1);
    return Instance().GetFactory().CreatePlaylist();
  }
};

class ActionTimeTest : public PlaylistActionTest {
protected:
  ActionTimeTest() {
    // "%H" stands for the hour the action expands for.
    SetActionExpandFunc([](IInstanceData&, TDateTime iTime, const std::string& iText) {
      // Replaces the first "%H" only and writes the hour without a leading zero, so 9 o'clock
      // would give "9" and not "09".
      std::string result = iText;
      const auto at = result.find("%H");
      if (at != std::string::npos) result.replace(at, 2, std::to_string(DecodeDateTime(iTime).Hour));
      return result;
    });
    THourImporter::Hours().clear();
    // Registers the importer under the ID "Hours" for the extension "hrs", so the tests can reach
    // it both by file name and by SetFileFormat("Hours").
    fInstance.Factory().RegisterClass(
        PLAYLIST_IMPORTER_GUID,
        std::make_shared<TPlaylistStorageClass>("Hours", "Hours", std::vector<std::string>{"hrs"},
                                                [](IInstanceData& i) { return CreateInstanceObject<THourImporter>(i); }),
        0);
  }
  // The expansion function is set outside the instance, so it has to be taken back here or it
  // would stay in place for later tests.
  ~ActionTimeTest() override { SetActionExpandFunc(nullptr); }
};

// Both offsets are in seconds and add up: 12:00 plus 3600 gives hour 13, and another 7200 from the
// caller gives 15. Without aoUseVariables the name keeps its "%H" whatever the offsets are.
TEST_F(ActionTimeTest, FileNamesAreExpandedForTheCallersAndTheActionsOffset) {
  // The clock stands at 12:00.
  struct TCase {
    bool UseVariables;
    int TimeOffset, CallerOffset;
    const char* Filename;
  } cases[] = {{true, 3600, 0, "news-13.mp3"}, {true, 3600, 7200, "news-15.mp3"}, {false, 3600, 0, "news-%H.mp3"}};
  for (const auto& c : cases) {
    auto& control = *fControls[0];
    control.Clear();
    auto action = Action<TInsertFileAction>();
    action->SetFilename("news-%H.mp3");
    action->SetTimeOffset(c.TimeOffset);
    if (c.UseVariables) action->SetOptions({aoUseVariables});
    action->Execute(0, c.CallerOffset);
    ASSERT_EQ(control.GetCount(), 1);
    EXPECT_EQ(std::dynamic_pointer_cast<IFilePlaylistItem>(control.GetItem(0))->GetFilename(), c.Filename);
  }
}

TEST_F(ActionTimeTest, CurrentHourOnlyLoadsTheHourOfTheActionsOwnOffset) {
  auto action = Action<TLoadPlaylistAction>();
  action->SetFilename("day.hrs");
  // Without paoCurrentHourOnly the whole file is asked for despite the caller's offset, which
  // records -1.
  action->Execute(0, 7200);
  action->SetPlaylistOptions({paoCurrentHourOnly});
  action->SetTimeOffset(3600);
  action->Execute(0, 7200);  // the caller's offset does not move the hour
  action->SetFileFormat("Hours");
  action->SetFilename("day.txt");  // the chosen format wins over the extension
  action->SetTimeOffset(-3600);
  // The hour option is still set from before. 12:00 minus 3600 seconds gives hour 11, while the
  // second run gave 13 and not the 15 that the caller's 7200 would have made of it.
  action->Execute(0, 0);
  EXPECT_EQ(THourImporter::Hours(), (std::vector<int>{-1, 13, 11}));
}

}  // namespace
}  // namespace skarvel::test
