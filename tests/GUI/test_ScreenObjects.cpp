// The screen objects that show text, time and state: what they show as the
// virtual clock runs over an hour, a day and a change of the station's
// time, as the on-air state changes, and as commands arrive through the
// router; and their settings written and read back.
#include <QLabel>
#include <QPainter>
#include <QTest>

#include "Classes/core/AsyncExecution.h"
#include "GUI/Framework/LEDClock.h"
#include "GUI/ScreenObjects/TextScreenObjects.h"
#include "GUITestSupport.h"
#include "ScreenObjectTestSupport.h"
#include "Instance/InstanceFixture.h"
#include "Instance/core/InstanceData.h"
#include "Instance/services/InstanceOnAir.h"

namespace skarvel::test {
namespace {

class ScreenObjectKindsTest : public ScreenObjectFixture {
protected:
  void SetUp() override {
    ScreenObjectFixture::SetUp();
    auto& factory = fInstance->GetFactory();
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TTimeToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<THourCountdownToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TStaticTextToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TOnAirStatusToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TOnAirSwitchToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TStatusDisplayToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TLEDClockToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TTalkTimerToolWindowForm>(), 0);
  }
};

// The clock, the hour countdown, a date and the dotted clock read the
// corrected clock: over the top of the hour, past midnight, and when the
// station's time moves by an hour (a change of the time zone it keeps).
TEST_F(ScreenObjectKindsTest, TimeObjectsAndTheLEDClockFollowTheCorrectedClock) {
  auto& clock = Make<TTimeToolWindowForm>("Time");
  auto& countdown = Make<THourCountdownToolWindowForm>("HourCountdown");
  auto& date = Make<TTimeToolWindowForm>("Time", "TimeFormat=dd.mm.yyyy\nTextFormat=Today: %s\n");
  auto& led = Make<TLEDClockToolWindowForm>("LEDClock");
  led.Clock().resize(200, 200);
  struct TStep {
    const char* When;
    int64_t AdvanceMs;
    double CorrectionHours;
    const char* Time;
    const char* Countdown;
    const char* Date;
    int Hour, Minute, Second;
  };
  // The fixture's clock starts on 12 December 2026 at 12:00:00.
  const TStep steps[] = {
      {"at noon", 0, 0, "12:00:00", "- 00:00", "Today: 12.12.2026", 12, 0, 0},
      {"a fifth of a second before one", 3599200, 0, "12:59:59", "- 00:01", "Today: 12.12.2026", 12, 59, 59},
      {"at one", 800, 0, "13:00:00", "- 00:00", "Today: 12.12.2026", 13, 0, 0},
      {"half past one", 1800000, 0, "13:30:00", "- 30:00", "Today: 12.12.2026", 13, 30, 0},
      {"a second before midnight", 37799000, 0, "23:59:59", "- 00:01", "Today: 12.12.2026", 23, 59, 59},
      {"at midnight", 1000, 0, "00:00:00", "- 00:00", "Today: 13.12.2026", 0, 0, 0},
      {"the station's time an hour on", 0, 1, "01:00:00", "- 00:00", "Today: 13.12.2026", 1, 0, 0},
      {"and two hours back", 0, -1, "23:00:00", "- 00:00", "Today: 12.12.2026", 23, 0, 0},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.When);
    fClock->Advance(step.AdvanceMs);
    fInstance->SetTimeCorrection(step.CorrectionHours / 24);
    for (TBaseTextToolWindowForm* form : {static_cast<TBaseTextToolWindowForm*>(&clock),
                                          static_cast<TBaseTextToolWindowForm*>(&countdown),
                                          static_cast<TBaseTextToolWindowForm*>(&date)})
      form->UpdateText();
    EXPECT_EQ(clock.ShownText(), step.Time);
    EXPECT_EQ(countdown.ShownText(), step.Countdown);
    EXPECT_EQ(date.ShownText(), step.Date);
    // The dotted face is the face of that hour, minute and second.
    QImage expected(200, 200, QImage::Format_RGB32);
    {
      QPainter painter(&expected);
      PaintLEDClockFace(painter, 200, 200, step.Hour, step.Minute, step.Second, QColor(0, 0, 0), QColor(255, 0, 0));
    }
    EXPECT_TRUE(led.Clock().RenderFace() == expected);
  }
}

TEST_F(ScreenObjectKindsTest, ATextFormatWithoutItsPlaceForTheTimeShowsWhyInThePanel) {
  auto& clock = Make<TTimeToolWindowForm>("Time", "TextFormat=Time\n");
  clock.UpdateText();
  EXPECT_NE(clock.ShownText().find("must hold \"%s\" once"), std::string::npos) << clock.ShownText();
  auto& twice = Make<TTimeToolWindowForm>("Time", "TextFormat=%s and %s\n");
  twice.UpdateText();
  EXPECT_NE(twice.ShownText().find("must hold"), std::string::npos);
  auto& percent = Make<TTimeToolWindowForm>("Time", "TextFormat=100%% at %s\n");
  percent.UpdateText();
  EXPECT_EQ(percent.ShownText(), "100% at 12:00:00");
}

TEST_F(ScreenObjectKindsTest, StatusObjectsFollowTheOnAirStateAndTheirCommands) {
  auto& status = Make<TOnAirStatusToolWindowForm>("OnAirStatus");
  auto& onAirSwitch = Make<TOnAirSwitchToolWindowForm>("OnAirSwitch");
  auto& display = Make<TStatusDisplayToolWindowForm>("StatusDisplay", "RemoteID=MIC1\nOnCaption=MIC LIVE\n");
  EXPECT_EQ(status.ShownCaption(), "OFF AIR");
  EXPECT_EQ(display.ShownCaption(), "MIC LIVE") << "a status display starts on";

  auto onAir = fInstance->RequireService<IInstanceOnAir>();
  for (bool state : {true, false, true}) {
    onAir->SetOnAir(state);
    ASSERT_TRUE(ProcessEventsUntil([&] { return status.GetState() == state; }));
    EXPECT_EQ(status.ShownCaption(), state ? "ON AIR" : "OFF AIR");
    EXPECT_TRUE(status.TextPanel()->isVisible() == state && status.OffPanel()->isVisible() == !state);
    EXPECT_EQ(onAirSwitch.GetState(), state);
  }
  // A click on the switch takes the instance off air; the panel follows the instance's word.
  QTest::mouseClick(onAirSwitch.TextPanel(), Qt::LeftButton);
  EXPECT_FALSE(fInstance->GetOnAir());
  ASSERT_TRUE(ProcessEventsUntil([&] { return !onAirSwitch.GetState() && !status.GetState(); }));

  EXPECT_TRUE(Command("MIC1 OFF").Succeeded());
  EXPECT_EQ(display.ShownCaption(), "OFF");
  EXPECT_TRUE(Command("MIC1 ON").Succeeded());
  EXPECT_EQ(display.ShownCaption(), "MIC LIVE");
  const TCommandResult wrong = Command("MIC1 BLINK");
  EXPECT_FALSE(wrong.Succeeded());
  EXPECT_NE(wrong.Message().find("knows only ON and OFF"), std::string::npos) << wrong.Message();
  EXPECT_TRUE(display.GetState()) << "an unknown command changes nothing";
}

TEST_F(ScreenObjectKindsTest, AStaticTextTakesItsCommandsAndRunsItsOwnOnAClick) {
  auto& display = Make<TStatusDisplayToolWindowForm>("StatusDisplay", "RemoteID=LIGHT\n");
  auto& text = Make<TStaticTextToolWindowForm>("StaticText",
                                               "RemoteID=NEWS\nText=News at nine\nClickCommand=LIGHT OFF\n");
  EXPECT_EQ(text.ShownText(), "News at nine");
  struct TCase {
    const char* Command;
    const char* Shown;
  };
  const TCase cases[] = {{"NEWS TEXT Weather next", "Weather next"}, {"NEWS TEXT \"\"", ""}, {"NEWS TEXT  Sport", "Sport"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Command);
    EXPECT_TRUE(Command(c.Command).Succeeded());
    EXPECT_EQ(text.ShownText(), c.Shown);
    EXPECT_EQ(text.GetText(), c.Shown);
  }
  EXPECT_TRUE(Command("NEWS FONTSIZE 40").Succeeded());
  EXPECT_EQ(text.TextPanel()->font().pointSize(), 40);
  EXPECT_TRUE(Command("NEWS FONTSTYLE 3").Succeeded());
  EXPECT_TRUE(text.TextPanel()->font().bold() && text.TextPanel()->font().italic());
  EXPECT_TRUE(Command("NEWS BACKGROUNDCOLOR #102030").Succeeded());
  EXPECT_EQ(text.TextPanel()->palette().color(QPalette::Window), QColor(0x10, 0x20, 0x30));
  EXPECT_FALSE(Command("NEWS WOBBLE").Succeeded());
  EXPECT_FALSE(Command("NEWS FONTSIZE 0").Succeeded());

  QTest::mouseClick(text.TextPanel(), Qt::LeftButton);
  ASSERT_TRUE(ProcessEventsUntil([&] { return !display.GetState(); })) << "the click ran LIGHT OFF";
}

// The talk timer counts the tick of the virtual clock, not the station's
// corrected time, and strips leading zeros as far as its format allows.
TEST_F(ScreenObjectKindsTest, TheTalkTimerCountsTalkTimeByCommandAndClick) {
  auto& timer = Make<TTalkTimerToolWindowForm>("TalkTimer");
  EXPECT_EQ(timer.ShownText(), "0:00");
  struct TStep {
    const char* What;  // a command, "click", or empty for time passing
    int64_t AdvanceMs;
    bool Running;
    const char* Shown;
  };
  const TStep steps[] = {
      {"TALKTIMER START", 75000, true, "1:15"},
      {"", 3600000 - 75000 + 5000, true, "1:00:05"},
      {"TALKTIMER STOP", 10000, false, "1:00:05"},
      {"TALKTIMER START", 3000, true, "0:03"},
      {"TALKTIMER RESET", 2000, true, "0:02"},
      {"click", 4000, false, "0:02"},
      {"TALKTIMER START/STOP", 9000, true, "0:09"},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    if (std::string(step.What) == "click") {
      QTest::mouseClick(timer.TextPanel(), Qt::LeftButton);
    } else if (*step.What) {
      EXPECT_TRUE(Command(step.What).Succeeded());
    }
    fClock->Advance(step.AdvanceMs);
    // An adjustment of the station's clock does not move the timer.
    fInstance->SetTimeCorrection(fInstance->GetTimeCorrection() + 600.0 / 86400);
    timer.UpdateText();
    EXPECT_EQ(timer.Running(), step.Running);
    EXPECT_EQ(timer.ShownText(), step.Shown);
  }
  const TCommandResult wrong = Command("TALKTIMER PAUSE");
  EXPECT_FALSE(wrong.Succeeded());
  EXPECT_NE(wrong.Message().find("knows START, STOP"), std::string::npos) << wrong.Message();
}

// Settings written by one object make another of its kind the same.
TEST_F(ScreenObjectKindsTest, SettingsReadBackIntoANewObjectOfTheKind) {
  struct TCase {
    const char* ClassID;
    const char* Settings;
    std::vector<std::string> Kept;
  };
  const TCase cases[] = {
      {"Time", "TimeFormat=hh:nn\nTextFormat=It is %s\nOffset=30\nFontColor=Yellow\nAlignment=Left\n",
       {"TimeFormat=hh:nn", "TextFormat=It is %s", "Offset=30", "FontColor=Yellow", "Alignment=Left"}},
      {"StaticText", "Text=Hello\nClickCommand=ON AIR\nBackgroundColor=Blue\nRemoteID=T1\n",
       {"Text=Hello", "ClickCommand=ON AIR", "BackgroundColor=Blue", "RemoteID=T1"}},
      {"OnAirStatus", "OnAirCaption=LIVE\nOffAirCaption=Recorded\nOffAirBackgroundColor=Gray2\n",
       {"OnAirCaption=LIVE", "OffAirCaption=Recorded", "OffAirBackgroundColor=Gray2", "OnAirFontColor=White"}},
      {"LEDClock", "DotColor=Green\n", {"DotColor=Green", "BackgroundColor=#000000"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ClassID);
    auto& first = Make<TBaseToolWindowForm>(c.ClassID, c.Settings);
    IConfigValuesPtr written = first.GetConfig();
    auto& second = Make<TBaseToolWindowForm>(c.ClassID);
    second.SetConfig(written);
    IConfigValuesPtr read = second.GetConfig();
    EXPECT_EQ(read->GetText(), written->GetText());
    for (const std::string& line : c.Kept) {
      const size_t eq = line.find('=');
      EXPECT_EQ(read->ReadString(line.substr(0, eq), "(none)"), line.substr(eq + 1)) << line;
    }
  }
}

}  // namespace
}  // namespace skarvel::test
