// File recorder tasks started and stopped by scheduled events on the virtual
// clock, over midnight and over the clock changes of a zone with daylight
// saving time: the file keeps the start's date and time, and the recording
// holds the audio of the time that really passed, whatever the wall clock did.
#include <gtest/gtest.h>

#include <filesystem>

#include "Instance/core/InstanceData.h"
#include "Instance/services/EventList.h"
#include "Instance/services/TimeZoneRules.h"
#include "RecorderTestSupport.h"
#include "modules/FileRecorder/FileRecorderModule.h"
#include "platform/audio/EncodeTestSupport.h"

namespace skarvel::test {
namespace {

namespace fs = std::filesystem;

constexpr TDateTime kScheduleNoon = 46368.5;  // where the fixture's clock starts: 2026-12-12 12:00
constexpr TDateTime kScheduleSecond = 1.0 / 86400;
constexpr TDateTime kScheduleHour = 1.0 / 24;

TDateTime At(int iDay, int iHour, int iMinute, int iSecond) {
  return iDay + iHour * kScheduleHour + iMinute / 1440.0 + iSecond * kScheduleSecond;
}

class TScheduleRunState : public IEventRunState {
public:
  int GetPlaylistCount() override { return 0; }
  bool IsInAutomation(int) override { return true; }
};

struct TScheduleCase {
  const char* Name;
  TDateTime Begin;          // the wall clock when the test starts
  const char* Zone;
  const char* StartAt;      // "h:m:s" of the start event
  const char* StopAt;       // of the stop event, empty: the duration ends it
  int Duration;             // seconds of audio, 0: until stopped
  int JumpAfterMs;          // when the wall clock changes, -1: never
  double JumpHours;
  const char* Filename;     // the recording's name
  double Recorded;          // seconds of audio
};

class FileRecorderScheduleTest : public RecorderFixture<TFileRecorderModule, TFileRecorderActionsModule>,
                                 public ::testing::WithParamInterface<TScheduleCase> {
protected:
  IEventListItemPtr Event(const std::string& iTime, const IActionPtr& iAction) {
    int h, m, s;
    EXPECT_EQ(std::sscanf(iTime.c_str(), "%d:%d:%d", &h, &m, &s), 3);
    auto event = CreateEventListItem(Instance());
    event->SetHour(std::to_string(h));
    event->SetMinute(std::to_string(m));
    event->SetSecond(std::to_string(s));
    event->SetRunOnAir(true);
    event->SetRunOffAir(true);
    event->GetActions()->Add(iAction);
    return event;
  }
};

TEST_P(FileRecorderScheduleTest, TasksStartAndStopOnTheirSchedule) {
  const TScheduleCase& c = GetParam();
  Route("FileRecorder_Input1");
  fInput->Level = 0.5f;
  auto& instance = dynamic_cast<TInstanceData&>(Instance());
  TDateTime correction = c.Begin - kScheduleNoon;
  instance.SetTimeCorrection(correction);

  auto start = CreateInstanceObject<TFileRecorderStartAction>(Instance());
  auto config = start->GetTaskConfig();
  config->SetFilename((fFolder / "%Y%M%D-%h%m%s.wav").string());
  config->SetCopyFilename((fFolder / "copy-%Y%M%D-%h%m%s.wav").string());
  config->SetDuration(c.Duration);
  config->SetEncoderSettingsOverride(true);
  config->GetEncoderSettings()->SetAudioFormat(effWAV16);
  auto list = CreateEventList(Instance());
  list->SetTimeZone(LocateTimeZone(c.Zone));
  list->Add(Event(c.StartAt, start));
  if (*c.StopAt) list->Add(Event(c.StopAt, CreateInstanceObject<TFileRecorderStopAction>(Instance())));

  TScheduleRunState state;
  auto queue = CreateMessageQueue(mqtThread, Instance(), "FileRecorderSchedule", false);
  queue->SetOnMessage([&](const TMessageRec& iMessage) { RunAnnouncedEvent(Instance(), *list, iMessage, state); });
  queue->BeginObserve(list);

  auto tasks = std::dynamic_pointer_cast<IFileRecorderModule>(Instance().GetModules()->Find(IFileRecorderModule::IID, true))
                   ->GetTasks();
  // Ten seconds on the clock in steps of 100 ms, the wall clock changing where the case says.
  for (int ms = 0; ms < 10000; ms += 100) {
    if (ms == c.JumpAfterMs) {
      correction += c.JumpHours * kScheduleHour;
      instance.SetTimeCorrection(correction);
    }
    fDriver->Advance(100);
  }
  ASSERT_EQ(tasks->GetCount(), 1);
  auto task = tasks->GetItem(0);
  ASSERT_TRUE(Eventually([&] { return task->GetState() == tsFinished; }));
  const std::string file = (fFolder / c.Filename).string();
  EXPECT_EQ(task->GetFilename(), file);
  EXPECT_NEAR(task->GetActualDuration(), c.Recorded, 0.15);
  const std::string copy = (fFolder / ("copy-" + std::string(c.Filename))).string();
  ASSERT_TRUE(Eventually([&] { return fs::exists(copy); }));
  const auto probed = audio::test::ProbeAudioFile(copy);
  ASSERT_TRUE(probed.Ok);
  // The file holds what the encoder's thread, which runs in real time, had
  // taken when the task stopped on the clock: the two agree within one step
  // of the clock the test drives (100 ms) and a block.
  EXPECT_NEAR(probed.Duration, task->GetActualDuration(), 0.15);

  queue->EndObserve(list);
  queue.reset();
  tasks->Clear();
}

// 2026-12-12 is the fixture's day; 2027-03-28 (Berlin: 02:00 becomes 03:00)
// and 2026-10-25 (Berlin: 03:00 becomes 02:00) are the clock changes.
INSTANTIATE_TEST_SUITE_P(
    Schedules, FileRecorderScheduleTest,
    ::testing::Values(
        TScheduleCase{"StopEventAfterMidnight", At(46368, 23, 59, 55), "UTC", "23:59:58", "0:00:03", 0, -1, 0,
                      "20261212-235958.wav", 5},
        TScheduleCase{"DurationOverMidnight", At(46368, 23, 59, 55), "UTC", "23:59:59", "", 4, -1, 0,
                      "20261212-235959.wav", 4},
        TScheduleCase{"DurationOverTheSpringChange", At(46474, 1, 59, 55), "Europe/Berlin", "1:59:58", "", 5, 5000, 1,
                      "20270328-015958.wav", 5},
        TScheduleCase{"StopEventAfterTheSpringChange", At(46474, 1, 59, 55), "Europe/Berlin", "1:59:58", "3:00:02", 0,
                      5000, 1, "20270328-015958.wav", 4},
        TScheduleCase{"StopEventInTheRepeatedHour", At(46320, 2, 59, 55), "Europe/Berlin", "2:59:58", "2:00:03", 0,
                      5000, -1, "20261025-025958.wav", 5}),
    [](const ::testing::TestParamInfo<TScheduleCase>& iInfo) { return std::string(iInfo.param.Name); });

}  // namespace
}  // namespace skarvel::test
