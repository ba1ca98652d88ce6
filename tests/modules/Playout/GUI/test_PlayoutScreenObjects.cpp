// The screen objects that read the playout, over a running one: the player
// countdown over two players of the first playlist on the no-sound output as
// the virtual clock moves them on, the countdown to the next scheduled event
// and the countdown to the next fixed time of a playlist. Each object is made
// by the factory as the main window makes it, placed (active) and shown.
#include <QLabel>

#include <cmath>

#include "Classes/core/TimeValues.h"
#include "GUI/MakeScreenObject.h"
#include "GUI/ScreenObjects/TextScreenObjects.h"
#include "Instance/services/EventList.h"
#include "Instance/services/ScheduledEvent.h"
#include "MainFormTestSupport.h"
#include "support/ToneTimeline.h"

namespace skarvel::test {
namespace {

class PlayoutScreenObjectsTest : public MainFormFixture {
protected:
  std::vector<IToolWindowPtr> fObjects;

  // Two playlists, each with its fixed times.
  std::string MainSettings() override {
    return MainFormFixture::MainSettings() + "[General]\nPlaylistCount=2\n";
  }
  void TearDown() override {
    fObjects.clear();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    MainFormFixture::TearDown();
  }
  template <class W>
  W& Make(const std::string& iClassID, const std::string& iSettings = "") {
    return MakeScreenObject<W>(Instance(), fObjects, iClassID, iSettings, 300, 60);
  }
  // Opens the item in the player and starts it, as the player's buttons do in assist mode.
  IPlayerControlPtr Start(int iPlayer, const IPlaylistItemPtr& iItem) {
    IPlayerControlPtr player = Control(0)->GetPlayer(iPlayer);
    player->OpenSync(iItem, nullptr, nullptr);
    player->ExecutePlayerCommand(pcStart);
    Step();
    return player;
  }
};

// Player A plays 10 s with ramps at 4 and 6 s and the outro at 8 s; player B
// 6 s with a ramp at 4 s and its start-next marker, which the station counts
// as its end, at 4 s; B starts a second after A. Each player warns 3 s
// before its end.
TEST_F(PlayoutScreenObjectsTest, ThePlayerCountdownCountsWhatThePlayersOnAirHaveLeft) {
  fInstance->SetOptions(fInstance->GetOptions() | TGlobalOptions{goStartNextEffectiveEnd});
  auto a = SineItem(400, 10.0);
  a->SetCuePosition(ptRamp1, 4);
  a->SetCuePosition(ptRamp2, 6);
  a->SetCuePosition(ptOutro, 8);
  auto b = SineItem(600, 6.0);
  b->SetCuePosition(ptRamp1, 4);
  b->SetCuePosition(ptStartNext, 4);

  struct TObject {
    const char* Settings;
    TBaseTextToolWindowForm* Form = nullptr;
  };
  TObject objects[] = {
      {"CountdownType=Remain\nAutoHide=on\n"},
      {"CountdownType=Remain\nOnlyMostRecentPlayer=on\n"},
      {"CountdownType=Elapsed\n"},
      {"CountdownType=Elapsed\nOnlyMostRecentPlayer=on\n"},
      {"CountdownType=Duration\n"},
      {"CountdownType=Duration\nOnlyMostRecentPlayer=on\n"},
      {"CountdownType=Outro\n"},
      {"CountdownType=Outro\nOnlyMostRecentPlayer=on\n"},
      {"CountdownType=Ramp\nAutoHide=on\n"},
      {"CountdownType=Ramp\nNearestRamp=on\n"},
      {"CountdownType=Ramp\nOnlyMostRecentPlayer=on\n"},
      {"CountdownType=EOF\nEOFWarningAfterEffectiveEnd=on\nAutoHide=on\n"},
      {"CountdownType=EOF\n"},
      {"CountdownType=EOF\nEOFWarningAfterEffectiveEnd=on\nOnlyMostRecentPlayer=on\n"},
      {"CountdownType=Remain\nTimeFormat=ss\nTextFormat=%s s left\n"},
  };
  for (TObject& o : objects) o.Form = &Make<TPlayerCountdownToolWindowForm>("PlayerCountdown", o.Settings);

  struct TStep {
    const char* When;
    std::vector<std::string> Shown;  // in the order of the objects
  };
  auto check = [&](const TStep& iStep) {
    SCOPED_TRACE(iStep.When);
    ASSERT_EQ(iStep.Shown.size(), std::size(objects));
    for (size_t i = 0; i < std::size(objects); ++i) {
      SCOPED_TRACE(objects[i].Settings);
      objects[i].Form->UpdateText();
      EXPECT_EQ(objects[i].Form->ShownText(), iStep.Shown[i]);
      // Nothing to show hides only those with AutoHide.
      EXPECT_EQ(objects[i].Form->isHidden(), iStep.Shown[i].empty() && objects[i].Form->GetAutoHide());
    }
  };

  check({"before any player plays", {"", "", "", "", "", "", "", "", "", "", "", "", "", "", ""}});
  IPlayerControlPtr playerA = Start(0, a);
  playerA->SetEOFWarning(3);
  fAir->Take();
  PlayFor(1000);
  IPlayerControlPtr playerB = Start(1, b);
  playerB->SetEOFWarning(3);
  PlayFor(1500);
  // Both play on air: A's tone alone for a second, then both.
  const auto heard = Timeline(fAir->Take(), {400, 600});
  ASSERT_FALSE(heard.empty());
  EXPECT_EQ(heard.front().Frequency, 400);
  ASSERT_EQ(fPlayout->GetEngine()->GetActivePlayers().size(), 2u);

  // A at 2.5 s, B at 1.5 s (its end 4 s).
  check({"A at 2.5 s, B at 1.5 s",
         {"0:07", "0:02", "0:02", "0:01", "0:10", "0:04", "0:05", "0:00", "00:01/00:03", "00:02", "00:02", "0:02",
          "0:02", "0:02", "7 s left"}});
  // What the settings dialog previews: the remaining time last shown.
  EXPECT_NEAR(dynamic_cast<TBaseTimeToolWindowForm&>(*objects[0].Form).GetTimeValue() * 86400, 7.5, 0.1);
  // B past its effective end (4 s) while it plays on to 6 s.
  PlayFor(3000);
  check({"A at 5.5 s, B at 4.5 s",
         {"0:04", "0:00", "0:05", "0:04", "0:10", "0:04", "0:02", "0:00", "00:00", "00:00", "", "EOF", "", "EOF",
          "4 s left"}});
  // B has ended; A is inside its warning and past its ramps.
  PlayFor(2000);
  check({"A at 7.5 s, B ended",
         {"0:02", "0:02", "0:07", "0:07", "0:10", "0:10", "0:00", "0:00", "", "", "", "0:02", "0:02", "0:02",
          "2 s left"}});
  PlayFor(3000);
  check({"both ended", {"", "", "", "", "", "", "", "", "", "", "", "", "", "", ""}});
}

// The next scheduled event of the playout: its time, the countdown to it
// in whole seconds rounded up, and "----" (or hidden) once there is none.
TEST_F(PlayoutScreenObjectsTest, TheEventObjectsShowTheNextScheduledEventUntilThereIsNone) {
  auto& time = Make<TNextEventToolWindowForm>("NextEvent");
  auto& countdown = Make<TEventCountdownToolWindowForm>("EventCountdown");
  auto& hiding = Make<TEventCountdownToolWindowForm>("EventCountdown", "AutoHide=on\nTextFormat=News in %s\n");
  auto update = [&] {
    for (TBaseTextToolWindowForm* form : std::initializer_list<TBaseTextToolWindowForm*>{&time, &countdown, &hiding})
      form->UpdateText();
  };
  update();
  EXPECT_EQ(time.ShownText(), "----");
  EXPECT_EQ(countdown.ShownText(), "----");
  EXPECT_TRUE(hiding.isHidden());
  EXPECT_FALSE(countdown.isHidden());

  // An event a minute and a half from now, to the second.
  const TDateTime at = Instance().FakeNow() + 90.0 / 86400;
  std::shared_ptr<IEventList> events = fPlayout->GetEngine()->GetEventList();
  ASSERT_NE(events, nullptr);
  IEventListItemPtr event = CreateEventListItem(Instance());
  event->BeginUpdate();
  event->SetHour(FormatDateTimeText("h", at));
  event->SetMinute(FormatDateTimeText("n", at));
  event->SetSecond(FormatDateTimeText("s", at));
  event->SetDescription("News");
  event->EndUpdate();
  events->Add(event);
  ASSERT_TRUE(StepUntil([&] { return events->GetNextExecution() >= 0; }));
  update();
  EXPECT_EQ(time.ShownText(), FormatDateTimeText("hh:nn:ss", at));
  EXPECT_EQ(countdown.ShownText(), "- 01:30");
  EXPECT_EQ(hiding.ShownText(), "News in 01:30");
  EXPECT_FALSE(hiding.isHidden());
  PlayFor(60500);
  update();
  EXPECT_EQ(countdown.ShownText(), "- 00:30") << "29.5 s show as 30";
  EXPECT_EQ(time.ShownText(), FormatDateTimeText("hh:nn:ss", at));

  events->Delete(0);
  ASSERT_TRUE(StepUntil([&] { return events->GetNextExecution() < 0; }));
  update();
  EXPECT_EQ(countdown.ShownText(), "----");
  EXPECT_TRUE(hiding.isHidden());
}

// The nearest fixed time of the playout's playlists, as the countdown
// to it; a playlist without one adds nothing.
TEST_F(PlayoutScreenObjectsTest, TheFixedTimeCountdownCountsToTheNearestFixedTimeOfAnyPlaylist) {
  auto& countdown = Make<TFixedTimeCountdownToolWindowForm>("FixedTimeCountdown", "AutoHide=on\n");
  countdown.UpdateText();
  EXPECT_EQ(countdown.ShownText(), "----");
  EXPECT_TRUE(countdown.isHidden());

  auto engine = fPlayout->GetEngine();
  auto fixed = [&](int iPlaylist, double iSecondsAhead) {
    const TDateTime at = Instance().FakeNow() + iSecondsAhead / 86400;
    auto item = SineItem(800, 5.0);
    item->SetTiming(timHard);
    item->SetFixTime(at - std::floor(at));
    Control(iPlaylist)->Add(SineItem(400, 30.0));
    Control(iPlaylist)->Add(item);
    return at;
  };
  const TDateTime first = fixed(0, 150);
  ASSERT_TRUE(StepUntil([&] { return Control(0)->GetNextFixedTime() >= 0; }));
  EXPECT_NEAR(Control(0)->GetNextFixedTime(), first, 1e-6);
  countdown.UpdateText();
  EXPECT_EQ(countdown.ShownText(), "- 02:30");
  EXPECT_FALSE(countdown.isHidden());
  // The second playlist's fixed time comes first.
  ASSERT_GE(engine->GetPlaybackControlCount(), 2);
  fixed(1, 75);
  ASSERT_TRUE(StepUntil([&] { return Control(1)->GetNextFixedTime() >= 0; }));
  countdown.UpdateText();
  EXPECT_EQ(countdown.ShownText(), "- 01:15") << "the nearer of the two";
  // And when the playlists' own clock moves on, so does the countdown.
  PlayFor(15000);
  countdown.UpdateText();
  EXPECT_EQ(countdown.ShownText(), "- 01:00");
}

}  // namespace
}  // namespace skarvel::test
