// File recorder tasks on the virtual clock: recordings that end by their
// duration or by a stop, copies and their failures, cue sheets, the task list
// with its stops and clean-up, the actions and the module.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "RecorderTestSupport.h"
#include "modules/FileRecorder/FileRecorderModule.h"
#include "platform/audio/EncodeTestSupport.h"

namespace skarvel::test {
namespace {

namespace fs = std::filesystem;

// fInput plays a constant level of 0.5 and fDriver moves the time, so the length of a recording
// follows from the milliseconds a test advances. Only input 1 is routed here; a test that needs
// input 3 routes it itself.
class FileRecorderTaskTest : public RecorderFixture<TFileRecorderModule, TFileRecorderActionsModule> {
protected:
  void SetUp() override {
    RecorderFixture::SetUp();
    Route("FileRecorder_Input1");
    fInput->Level = 0.5f;
  }
  // The copy procedure is static and so outlives a test. ALongCopyHoldsNeitherTheListNorOtherStops
  // sets one that refers to its own locals, which are gone once the test body has returned.
  void TearDown() override {
    TFileRecorderTask::SetCopyProc(nullptr);
    RecorderFixture::TearDown();
  }
  // An empty name stays empty instead of turning into the folder's path, which is how a test asks
  // for a task that fails at its start. A duration of 0 records until a stop.
  IFileRecorderTaskConfigPtr Config(const std::string& iName, int iDuration = 0, const std::string& iID = "",
                                    int iInput = 1) {
    auto config = CreateInstanceObject<TFileRecorderTaskConfig>(Instance());
    config->SetFilename(iName.empty() ? std::string() : (fFolder / iName).string());
    config->SetDuration(iDuration);
    config->SetRecordingID(iID);
    config->SetInputNumber(iInput);
    config->SetEncoderSettingsOverride(true);
    config->GetEncoderSettings()->SetAudioFormat(effWAV16);
    return config;
  }
  // Creating the task also starts the recording, so its state is already tsRecording or tsError
  // when this returns.
  TFileRecorderTaskPtr Task(const IFileRecorderTaskConfigPtr& iConfig) {
    return CreateInstanceObject<TFileRecorderTask>(Instance(), iConfig);
  }
  // This is the module's own list, the one the start action adds to and the stop action searches.
  // Tasks made by Task() are not in it until a test adds them.
  IFileRecorderTaskListPtr Tasks() {
    return std::dynamic_pointer_cast<IFileRecorderModule>(Instance().GetModules()->Find(IFileRecorderModule::IID, true))
        ->GetTasks();
  }
  // The prefix "File Recorder: " is 15 characters long, so the returned lines begin with the
  // message itself, and lines logged by others are left out.
  std::vector<std::string> FileRecorderLines(TLogCategory iCategory) {
    std::vector<std::string> lines;
    for (const auto& line : LogLines(iCategory))
      if (line.starts_with("File Recorder: ")) lines.push_back(line.substr(15));
    return lines;
  }
};

TEST_F(FileRecorderTaskTest, ADurationEndsTheRecordingThenTheCopyIsMade) {
  // %M is the month and %m the minute. The clock stands at noon on 12 December 2026, so
  // %Y%M%D-%h%m%s becomes 20261212-120000.
  auto config = Config("%Y%M%D-%h%m%s.wav", 2);
  config->SetCopyFilename((fFolder / "copies" / "%Y%M%D-%h%m%s-copy.wav").string());
  config->SetDeleteOriginalFile(true);
  // The folder has to be there before the copy is made, because copying does not create it, as
  // AFailedCopyKeepsTheRecordingEvenWhenItWasToBeDeleted shows.
  fs::create_directories(fFolder / "copies");
  auto task = Task(config);
  const std::string file = (fFolder / "20261212-120000.wav").string();
  const std::string copy = (fFolder / "copies" / "20261212-120000-copy.wav").string();
  EXPECT_EQ(task->GetFilename(), file);
  EXPECT_EQ(task->GetState(), tsRecording);
  EXPECT_DOUBLE_EQ(task->GetStartTime(), fClock->Now());
  EXPECT_EQ(FileRecorderLines(lcInfo), std::vector<std::string>{"Started recording into " + file});
  fDriver->Advance(1000);
  EXPECT_NEAR(task->GetActualDuration(), 1.0, 0.05);
  EXPECT_FALSE(task->GetLevels().empty());
  // The names keep the start's time stamp, however late the copy is made.
  fDriver->Advance(1500);
  // Now 2500 ms have gone by, past the duration of 2 s. The end and the copy may still need a
  // moment of real time, so both are waited for.
  ASSERT_TRUE(Eventually([&] { return task->GetState() == tsFinished && fs::exists(copy); }));
  // The length is 2.0 and not 2.5: the recording is cut at its duration, although the clock ran on
  // for another 500 ms.
  EXPECT_DOUBLE_EQ(task->GetActualDuration(), 2.0);
  EXPECT_TRUE(task->GetLevels().empty());
  EXPECT_FALSE(fs::exists(file));  // deleted after the copy
  const auto probed = audio::test::ProbeAudioFile(copy);
  ASSERT_TRUE(probed.Ok);
  EXPECT_NEAR(probed.Duration, 2.0, 0.001);
  EXPECT_EQ(FileRecorderLines(lcInfo),
            (std::vector<std::string>{"Started recording into " + file, "Stopped recording into " + file,
                                      "Copied " + file + " to " + copy}));
}

TEST_F(FileRecorderTaskTest, WithoutADurationItRecordsUntilStoppedAndAStopIsDoneOnce) {
  auto task = Task(Config("open.wav"));
  fDriver->Advance(3000);
  EXPECT_EQ(task->GetState(), tsRecording);
  task->Stop();
  EXPECT_EQ(task->GetState(), tsFinished);
  const double duration = task->GetActualDuration();
  EXPECT_NEAR(duration, 3.0, 0.05);
  // All info lines are counted after the first stop, so a second "Stopped recording" line, from
  // the repeated stop or the time after it, would show as a difference.
  const size_t lines = LogLines(lcInfo).size();
  task->Stop();
  fDriver->Advance(1000);
  EXPECT_EQ(LogLines(lcInfo).size(), lines);
  EXPECT_DOUBLE_EQ(task->GetActualDuration(), duration);
  const auto probed = audio::test::ProbeAudioFile(task->GetFilename());
  ASSERT_TRUE(probed.Ok);
  EXPECT_NEAR(probed.Duration, duration, 0.001);
}

TEST_F(FileRecorderTaskTest, AFailedStartEndsInErrorWithoutRaising) {
  // A bare file name has no folder to create, which makes the start fail. Input 2 has no route
  // from the fixture, yet it still records. An empty Error marks a case that is expected to work.
  const struct {
    const char* Name;
    std::string Filename;
    int Input;
    const char* Error;
  } cases[] = {
      {"no folder", "bare.wav", 1, "Unable to create directory"},
      {"input not routed", (fFolder / "x.wav").string(), 2, ""},  // NOAUDIO: a record device of its own
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto config = Config("", 0, "", c.Input);
    config->SetFilename(c.Filename);
    TFileRecorderTaskPtr task;
    // A failed start has to show in the state and the log only, since the task is created by
    // actions and lists that go on with it.
    ASSERT_NO_THROW(task = Task(config));
    if (*c.Error == 0) {  // the no-audio input records silence
      EXPECT_EQ(task->GetState(), tsRecording);
      task->Stop();
      continue;
    }
    EXPECT_EQ(task->GetState(), tsError);
    EXPECT_DOUBLE_EQ(task->GetActualDuration(), 0);
    ASSERT_FALSE(FileRecorderLines(lcError).empty());
    EXPECT_EQ(FileRecorderLines(lcError).back(), "Error recording to " + c.Filename + ": " + c.Error);
    task->Stop();  // nothing to stop
    EXPECT_EQ(task->GetState(), tsError);
  }
}

// The recording itself succeeds, so the task ends as tsFinished and not as tsError; the failed
// copy appears only in the log. The original must outlive the failure, because it is then the only
// recording there is.
TEST_F(FileRecorderTaskTest, AFailedCopyKeepsTheRecordingEvenWhenItWasToBeDeleted) {
  auto config = Config("keep.wav", 1);
  config->SetCopyFilename((fFolder / "missing" / "keep.wav").string());
  config->SetDeleteOriginalFile(true);
  auto task = Task(config);
  fDriver->Advance(1500);
  ASSERT_TRUE(Eventually([&] { return !FileRecorderLines(lcError).empty(); }));
  EXPECT_EQ(task->GetState(), tsFinished);
  EXPECT_TRUE(FileRecorderLines(lcError)[0].starts_with("Error copying " + task->GetFilename() + " to " +
                                                        (fFolder / "missing" / "keep.wav").string() + ": "))
      << FileRecorderLines(lcError)[0];
  EXPECT_TRUE(fs::exists(task->GetFilename()));
  EXPECT_FALSE(fs::exists(fFolder / "missing"));
}

// A full disk, made by the file size limit: the task reports it, stops, and
// the file keeps what was recorded.
TEST_F(FileRecorderTaskTest, AFullDiskIsReportedAndTheRecordingKept) {
  TFileSizeLimitScope full(400000);  // about 2 s of 16-bit stereo at 48 kHz
  ASSERT_TRUE(full.IsSet());
  auto task = Task(Config("full.wav"));
  bool stopped = false;
  // The clock moves in steps of 100 ms, for 5 s at the most, and stops as soon as the task has
  // ended. The wait after the loop covers an end that comes a little later in real time.
  for (int ms = 0; ms < 5000 && !stopped; ms += 100) {
    fDriver->Advance(100);
    stopped = task->GetState() == tsFinished;
  }
  stopped = stopped || Eventually([&] { return task->GetState() == tsFinished; });
  // The limit is lifted before the first ASSERT that can leave the test from here on, and before
  // the file is probed.
  full.Release();
  ASSERT_TRUE(stopped);
  ASSERT_TRUE(Eventually([&] { return !FileRecorderLines(lcError).empty(); }));
  EXPECT_TRUE(FileRecorderLines(lcError)[0].starts_with("Error recording to " + task->GetFilename() + ": "))
      << FileRecorderLines(lcError)[0];
  const auto probed = audio::test::ProbeAudioFile(task->GetFilename());
  ASSERT_TRUE(probed.Ok);
  // One second takes 48000 * 2 * 2 = 192000 bytes, so 400000 bytes hold about 2.08 s. The lower
  // bound leaves room for audio that was lost with the failed write.
  EXPECT_GT(probed.Duration, 1.5);
  EXPECT_LT(probed.Duration, 2.1);
}

TEST_F(FileRecorderTaskTest, CueSheetEntriesOnlyWhileRecording) {
  auto config = Config("cue.wav");
  config->SetCueSheetEnabled(true);
  // Only music is listed, so the jingle started below gets no track, although it starts while the
  // recording runs.
  config->SetCueSheetItemTypes({pitMusic});
  auto task = Task(config);
  Settle();
  // Cue sheets count 75 frames to the second, so 840 ms are 0.84 * 75 = 63 frames, which gives the
  // index 00:00:63.
  fDriver->Advance(840);
  ItemStarts("Song");
  ItemStarts("Jingle", pitJingle);
  fDriver->Advance(1000);
  task->Stop();
  ItemStarts("After the stop");
  // The sheet's name is the whole file name with .cue added, cue.wav.cue, while its FILE line
  // names the recording without the folder.
  const std::string cue = ReadAll(task->GetFilename() + ".cue");
  EXPECT_EQ(cue,
            "FILE \"cue.wav\" WAVE\r\n"
            "  TRACK 01 AUDIO\r\n"
            "    TITLE \"Song\"\r\n"
            "    PERFORMER \"Artist\"\r\n"
            "    REM SKARVEL_ITEMTYPE \"Music\"\r\n"
            "    INDEX 01 00:00:63\r\n");
}

TEST_F(FileRecorderTaskTest, StopsPickTasksByExactIDAndInput) {
  Route("FileRecorder_Input3");
  // An empty ID matches every task, also the one that has no ID, and input 0 matches every input.
  // IDs are compared with their case, so "news" leaves "News" running. If both are given, both
  // must fit: "news" with 3 stops only the third task.
  const struct {
    const char* Name;
    std::string ID;
    int Input;
    std::vector<bool> Stopped;  // tasks: news/1, News/1, news/3, (none)/3
  } cases[] = {
      {"any ID, any input", "", 0, {true, true, true, true}},
      {"exact ID", "news", 0, {true, false, true, false}},
      {"any ID, input 3", "", 3, {false, false, true, true}},
      {"ID and input", "news", 3, {false, false, true, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto tasks = Tasks();
    // Each case starts from an empty list, so the positions 0 to 3 match the four entries in
    // Stopped.
    tasks->Clear();
    for (const auto& [id, input] : std::vector<std::pair<std::string, int>>{{"news", 1}, {"News", 1}, {"news", 3}, {"", 3}})
      tasks->Add(Task(Config(id + std::to_string(input) + ".wav", 0, id, input)));
    auto stop = CreateInstanceObject<TFileRecorderStopAction>(Instance());
    stop->SetRecordingID(c.ID);
    stop->SetInputNumber(c.Input);
    stop->Execute(0, 0);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(tasks->GetItem(i)->GetState() == tsFinished, c.Stopped[static_cast<size_t>(i)]) << i;
    // The next case records into the same four file names, so whatever this one left recording is
    // ended first.
    tasks->StopByRecordingID("");
  }
}

// The finished and the failed task are neighbours between two recording ones. A clean-up that
// moved on one step too far after a deletion would leave the second of them in the list.
TEST_F(FileRecorderTaskTest, CleaningUpKeepsTheRecordingTasksInOrder) {
  auto tasks = Tasks();
  auto first = Task(Config("a.wav"));
  auto finished = Task(Config("b.wav"));
  // Without a file name the start fails, which gives the list a task in tsError.
  auto failed = Task(Config(""));
  auto last = Task(Config("d.wav"));
  finished->Stop();
  for (const auto& task : {first, finished, failed, last}) tasks->Add(task);
  EXPECT_EQ(failed->GetState(), tsError);
  tasks->DeleteInactiveItems();
  ASSERT_EQ(tasks->GetCount(), 2);
  EXPECT_EQ(tasks->GetItem(0), first);
  EXPECT_EQ(tasks->GetItem(1), last);
}

// A stop copies outside every lock: while one copy takes its time, the list
// is read, and other tasks are stopped.
TEST_F(FileRecorderTaskTest, ALongCopyHoldsNeitherTheListNorOtherStops) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> copying{0};
  // The replacement announces itself, waits for the test, and then makes the real copy, so the
  // file can be looked for at the end.
  TFileRecorderTask::SetCopyProc([&](const std::string& iSource, const std::string& iTarget) {
    copying.fetch_add(1);
    released.wait();
    CopyRecordingFile(iSource, iTarget);
  });
  auto tasks = Tasks();
  auto slowConfig = Config("slow.wav", 0, "slow");
  slowConfig->SetCopyFilename((fFolder / "slow-copy.wav").string());
  tasks->Add(Task(slowConfig));
  tasks->Add(Task(Config("other.wav", 0, "other")));
  fDriver->Advance(500);
  // The stop returns only when its copy is done, so it needs a thread of its own while the test
  // looks at the list.
  auto stopping = std::async(std::launch::async, [&] { tasks->StopByRecordingID("slow"); });
  // Waits up to 1000 * 5 ms of real time, until the copy is known to be under way. Before that,
  // reading the list would prove nothing.
  for (int i = 0; i < 1000 && copying.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(copying.load(), 1);
  auto reading = std::async(std::launch::async, [&] {
    EXPECT_EQ(tasks->GetCount(), 2);
    // The slow task already counts as finished while its copy is still waiting.
    EXPECT_EQ(tasks->GetItem(0)->GetState(), tsFinished);
    tasks->StopByRecordingID("other");
    return tasks->GetItem(1)->GetState();
  });
  const bool answered = reading.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // A future from std::async waits in its destructor. The result is therefore only noted above,
  // and the copy is let go before the ASSERT below can leave the test.
  release.set_value();
  stopping.wait();
  ASSERT_TRUE(answered) << "the list waited for the copy";
  EXPECT_EQ(reading.get(), tsFinished);
  EXPECT_TRUE(fs::exists(fFolder / "slow-copy.wav"));
}

TEST_F(FileRecorderTaskTest, TheStartActionAddsEveryTaskAndTheModuleItsNodes) {
  auto action = CreateInstanceObject<TFileRecorderStartAction>(Instance());
  // A name without a folder makes the first run fail; the second run of the same action gets a
  // usable path.
  action->GetTaskConfig()->SetFilename("bare.wav");
  EXPECT_EQ(action->GetCaption(), "Start recording (bare.wav)");
  auto list = CreateInstanceObject<TActionList>(Instance(), true);
  list->Add(action);
  list->Execute(0, 0);
  action->GetTaskConfig()->SetFilename((fFolder / "ok.wav").string());
  list->Execute(0, 0);
  auto tasks = Tasks();
  ASSERT_EQ(tasks->GetCount(), 2);
  EXPECT_EQ(tasks->GetItem(0)->GetState(), tsError);  // shown in the list, too
  EXPECT_EQ(tasks->GetItem(1)->GetState(), tsRecording);
  // The task took its own copy of the configuration.
  action->GetTaskConfig()->SetFilename("changed");
  EXPECT_EQ(tasks->GetItem(1)->GetConfig()->GetFilename(), (fFolder / "ok.wav").string());
  tasks->StopByRecordingID("");

  int found = 0;
  for (const auto& node : Instance().GetRecordRouting()->GetNodes()) {
    if (!node.NodeID.starts_with("FileRecorder_Input")) continue;
    ++found;
    // "FileRecorder_Input" has 18 characters, so the rest is the input's number:
    // FileRecorder_Input3 must read "File Recorder Input 3".
    EXPECT_EQ(node.ReadablePath, "File Recorder\\File Recorder Input " + node.NodeID.substr(18));
    EXPECT_EQ(node.DefaultDeviceID, "NOAUDIO");
    EXPECT_EQ(node.Priority, 6);
  }
  EXPECT_EQ(found, 8);
}

TEST_F(FileRecorderTaskTest, TheTaskConfigurationStoresWhatDiffersFromItsDefaults) {
  auto action = CreateInstanceObject<TFileRecorderStartAction>(Instance());
  auto config = action->GetTaskConfig();
  config->SetFilename("/rec/show.mp3");
  config->SetDuration(3600);
  config->SetCueSheetItemTypes({pitMusic, pitNews});
  config->GetEncoderSettings()->SetAudioFormat(effFLAC);
  auto copy = std::dynamic_pointer_cast<TFileRecorderStartAction>(action->Clone());
  ASSERT_TRUE(copy);
  auto loaded = copy->GetTaskConfig();
  // The clone needs a configuration object of its own; with a shared one, the comparisons below
  // would pass without anything having been stored.
  EXPECT_NE(loaded, config);
  EXPECT_EQ(loaded->GetFilename(), "/rec/show.mp3");
  EXPECT_EQ(loaded->GetDuration(), 3600);
  EXPECT_EQ(loaded->GetInputNumber(), 1);
  EXPECT_EQ(loaded->GetCueSheetItemTypes(), (TPlaylistItemTypes{pitMusic, pitNews}));
  EXPECT_EQ(loaded->GetEncoderSettings()->GetAudioFormat(), effFLAC);
  const std::string xml = action->GetXML(false);
  EXPECT_NE(xml.find("<Duration>3600</Duration>"), std::string::npos) << xml;
  // The input number was not set and still has its default of 1, so it is left out of the XML,
  // unlike the duration.
  EXPECT_EQ(xml.find("InputNumber"), std::string::npos) << xml;
}

}  // namespace
}  // namespace skarvel::test
