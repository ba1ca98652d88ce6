// The screen objects that show text, time and state: what they show as the
// virtual clock runs over an hour, a day and a change of the station's
// time, as the on-air state changes, and as commands arrive through the
// router; and their settings written and read back.
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QDateEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>
#include <QTextBlock>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>

#include "Classes/core/AsyncExecution.h"
#include "GUI/Framework/LEDClock.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Main/MainDialogs.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUI/ScreenObjects/TextScreenObjects.h"
#include "GUITestSupport.h"
#include "ScreenObjectTestSupport.h"
#include "Instance/InstanceFixture.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "Instance/services/InstanceOnAir.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/ItemTools.h"
#include "Playlist/Playlist.h"

namespace skarvel::test {
namespace {

// Adds the screen object kinds to the fixture's instance, so that a test can make one by its class
// id with Make, send it commands through the router with Command, and move its time with fClock.
// Changes that travel as events are awaited with ProcessEventsUntil; those that a call makes
// directly are checked at once.
class ScreenObjectKindsTest : public ScreenObjectFixture {
protected:
  void SetUp() override {
    ScreenObjectFixture::SetUp();
    RegisterKinds(*fInstance);
  }
  // Takes the instance as a parameter because a factory belongs to one instance: the test that
  // reads saved objects back registers the same kinds in a second one.
  static void RegisterKinds(TInstanceData& iInstance) {
    auto& factory = iInstance.GetFactory();
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TTimeToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<THourCountdownToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TStaticTextToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TOnAirStatusToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TOnAirSwitchToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TStatusDisplayToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TLEDClockToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TTalkTimerToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TPlayerCountdownToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TNextEventToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TEventCountdownToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TFixedTimeCountdownToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TDynamicTextToolWindowForm>(), 0);
    factory.RegisterClass(IToolWindow::IID, ToolWindowAdapter<TCommentViewerToolWindowForm>(), 0);
    // Items dropped on the comment viewer come as a playlist.
    TFactoryRegistry classes;
    // Both playlists and their items are needed, as a dropped list is rebuilt together with what
    // it holds. They are collected in a separate registry, from which just these two interfaces
    // are copied to the instance.
    RegisterPlaylistClasses(classes);
    RegisterPlaylistItemClasses(classes);
    for (const TGUID& guid : {IPlaylist::IID, IPlaylistItem::IID})
      for (const auto& c : classes.GetClasses(guid)) factory.RegisterClass(guid, c, 0);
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
  // The size must equal that of the expected image below, or the two faces could not match.
  led.Clock().resize(200, 200);
  // AdvanceMs adds to the time of the steps before, while CorrectionHours is the whole correction
  // in force at that step. The last step therefore goes from one hour ahead to one hour behind.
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
  // 3599200 ms after noon is 12:59:59.2. The clock shows 12:59:59 and the countdown rounds the
  // remaining 0.8 s to 00:01; another 800 ms reach one o'clock exactly. There the countdown reads
  // 00:00, not 60:00. In the last step the correction moves midnight back to 23:00, and the date
  // has to fall back to the 12th with it.
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.When);
    fClock->Advance(step.AdvanceMs);
    // The correction is a fraction of a day, so one hour is 1/24.
    fInstance->SetTimeCorrection(step.CorrectionHours / 24);
    // The texts are refreshed by hand, so the step does not depend on when a timer fires. The
    // dotted clock is missing from the list because RenderFace below draws the current time when
    // asked.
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
      // The painter has its own block so that it has finished with the image before the
      // comparison. Black and red are the colours of a dotted clock made without settings.
      QPainter painter(&expected);
      PaintLEDClockFace(painter, 200, 200, step.Hour, step.Minute, step.Second, QColor(0, 0, 0), QColor(255, 0, 0));
    }
    EXPECT_TRUE(led.Clock().RenderFace() == expected);
  }
}

TEST_F(ScreenObjectKindsTest, ATextFormatWithoutItsPlaceForTheTimeShowsWhyInThePanel) {
  auto& clock = Make<TTimeToolWindowForm>("Time", "TextFormat=Time\n");
  clock.UpdateText();
  // A faulty format is no exception to the caller; the message takes the place of the time in the
  // panel.
  EXPECT_NE(clock.ShownText().find("must hold \"%s\" once"), std::string::npos) << clock.ShownText();
  auto& twice = Make<TTimeToolWindowForm>("Time", "TextFormat=%s and %s\n");
  twice.UpdateText();
  EXPECT_NE(twice.ShownText().find("must hold"), std::string::npos);
  // A doubled percent sign stands for one literal "%" and does not count as a place for the time,
  // so this format holds exactly one "%s" and is valid.
  auto& percent = Make<TTimeToolWindowForm>("Time", "TextFormat=100%% at %s\n");
  percent.UpdateText();
  EXPECT_EQ(percent.ShownText(), "100% at 12:00:00");
}

TEST_F(ScreenObjectKindsTest, StatusObjectsFollowTheOnAirStateAndTheirCommands) {
  auto& status = Make<TOnAirStatusToolWindowForm>("OnAirStatus");
  auto& onAirSwitch = Make<TOnAirSwitchToolWindowForm>("OnAirSwitch");
  // This display is driven by commands addressed to its RemoteID, not by the on-air state. It
  // therefore keeps its caption through the changes of state below.
  auto& display = Make<TStatusDisplayToolWindowForm>("StatusDisplay", "RemoteID=MIC1\nOnCaption=MIC LIVE\n");
  EXPECT_EQ(status.ShownCaption(), "OFF AIR");
  EXPECT_EQ(display.ShownCaption(), "MIC LIVE") << "a status display starts on";

  auto onAir = fInstance->RequireService<IInstanceOnAir>();
  // The sequence passes through both directions and returns to on, so a panel that reacts just
  // once would fail.
  for (bool state : {true, false, true}) {
    onAir->SetOnAir(state);
    // The objects learn of the new state through an event, so the test has to let events run
    // before it looks. The captions may be read after that without more waiting.
    ASSERT_TRUE(ProcessEventsUntil([&] { return status.GetState() == state; }));
    EXPECT_EQ(status.ShownCaption(), state ? "ON AIR" : "OFF AIR");
    // Exactly one of the two panels may be visible: the text panel when on, the off panel when
    // off.
    EXPECT_TRUE(status.TextPanel()->isVisible() == state && status.OffPanel()->isVisible() == !state);
    EXPECT_EQ(onAirSwitch.GetState(), state);
  }
  // A click on the switch takes the instance off air; the panel follows the instance's word.
  QTest::mouseClick(onAirSwitch.TextPanel(), Qt::LeftButton);
  // The instance has changed by the time the click returns, but the panels have not necessarily:
  // they wait for the event, hence the loop below.
  EXPECT_FALSE(fInstance->GetOnAir());
  ASSERT_TRUE(ProcessEventsUntil([&] { return !onAirSwitch.GetState() && !status.GetState(); }));

  // The first word selects the object by its RemoteID, the rest is the command. The display has
  // changed when Command returns, so no events are awaited. "OFF" is its own default, since the
  // settings gave just the caption for on.
  EXPECT_TRUE(Command("MIC1 OFF").Succeeded());
  EXPECT_EQ(display.ShownCaption(), "OFF");
  EXPECT_TRUE(Command("MIC1 ON").Succeeded());
  EXPECT_EQ(display.ShownCaption(), "MIC LIVE");
  const TCommandResult wrong = Command("MIC1 BLINK");
  EXPECT_FALSE(wrong.Succeeded());
  EXPECT_NE(wrong.Message().find("knows only ON and OFF"), std::string::npos) << wrong.Message();
  EXPECT_TRUE(display.GetState()) << "an unknown command changes nothing";
}

// With the station's on-air confirmation on, a click on the switch asks
// first: No keeps the instance and the panel as they were, Yes switches.
TEST_F(ScreenObjectKindsTest, TheOnAirSwitchAsksFirstWhenConfirmationIsOn) {
  // The option must be in the file before the instance is created, so the one from SetUp is
  // replaced. Its threads have to end first, because they may still use it.
  TAsyncThread::WaitForAll(INFINITE_WAIT);
  fInstance.reset();
  WriteMain("[Options]\nOnAirConfirmation=on\n");
  fInstance = NewInstance();
  // The new instance has a factory of its own without the kinds registered in SetUp. The switch is
  // the one kind this test needs.
  fInstance->GetFactory().RegisterClass(IToolWindow::IID, ToolWindowAdapter<TOnAirSwitchToolWindowForm>(), 0);
  TDialogServiceScope dialogs;
  auto& onAirSwitch = Make<TOnAirSwitchToolWindowForm>("OnAirSwitch");
  ASSERT_FALSE(fInstance->GetOnAir());
  ASSERT_TRUE(onAirSwitch.OffPanel()->isVisible());

  dialogs->MessageBoxAnswers = {mrNo};
  // The click goes to the off panel because that is the visible one while the instance is off air.
  QTest::mouseClick(onAirSwitch.OffPanel(), Qt::LeftButton);
  // The condition is false on purpose: events simply run for the given time, so that an unwanted
  // change of state would have a chance to arrive before the checks.
  ProcessEventsUntil([] { return false; }, 50);
  EXPECT_EQ(dialogs->MessageTexts(), std::vector<std::string>{"Enter ON AIR mode?"});
  EXPECT_FALSE(fInstance->GetOnAir());
  EXPECT_FALSE(onAirSwitch.GetState());
  EXPECT_TRUE(onAirSwitch.OffPanel()->isVisible() && !onAirSwitch.TextPanel()->isVisible());

  dialogs->MessageBoxAnswers = {mrYes};
  QTest::mouseClick(onAirSwitch.OffPanel(), Qt::LeftButton);
  // As in the test without confirmation, the instance switches during the click and the panel
  // follows with the event.
  EXPECT_TRUE(fInstance->GetOnAir());
  ASSERT_TRUE(ProcessEventsUntil([&] { return onAirSwitch.GetState(); }));
  EXPECT_TRUE(onAirSwitch.TextPanel()->isVisible() && !onAirSwitch.OffPanel()->isVisible());
  EXPECT_EQ(onAirSwitch.ShownCaption(), "ON AIR");
}

TEST_F(ScreenObjectKindsTest, AStaticTextTakesItsCommandsAndRunsItsOwnOnAClick) {
  // Serves as the target of the click command: its state turning off is the visible proof that the
  // command was run.
  auto& display = Make<TStatusDisplayToolWindowForm>("StatusDisplay", "RemoteID=LIGHT\n");
  auto& text = Make<TStaticTextToolWindowForm>("StaticText",
                                               "RemoteID=NEWS\nText=News at nine\nClickCommand=LIGHT OFF\n");
  EXPECT_EQ(text.ShownText(), "News at nine");
  struct TCase {
    const char* Command;
    const char* Shown;
  };
  // The three cases fix how the text is cut from the command: words after TEXT stay together
  // without quotes, a pair of quotes gives an empty text, and an extra blank in front is dropped.
  const TCase cases[] = {{"NEWS TEXT Weather next", "Weather next"}, {"NEWS TEXT \"\"", ""}, {"NEWS TEXT  Sport", "Sport"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Command);
    EXPECT_TRUE(Command(c.Command).Succeeded());
    EXPECT_EQ(text.ShownText(), c.Shown);
    // For a static text the stored and the shown text are the same. The dynamic text differs here,
    // as it stores a template and shows the result.
    EXPECT_EQ(text.GetText(), c.Shown);
  }
  EXPECT_TRUE(Command("NEWS FONTSIZE 40").Succeeded());
  EXPECT_EQ(text.TextPanel()->font().pointSize(), 40);
  // The style number combines flags: 3 is bold and italic together, while 4, used in a later test,
  // is underline without bold.
  EXPECT_TRUE(Command("NEWS FONTSTYLE 3").Succeeded());
  EXPECT_TRUE(text.TextPanel()->font().bold() && text.TextPanel()->font().italic());
  EXPECT_TRUE(Command("NEWS BACKGROUNDCOLOR #102030").Succeeded());
  EXPECT_EQ(text.TextPanel()->palette().color(QPalette::Window), QColor(0x10, 0x20, 0x30));
  EXPECT_FALSE(Command("NEWS WOBBLE").Succeeded());
  // A size of zero is refused as a value, though the command itself is known.
  EXPECT_FALSE(Command("NEWS FONTSIZE 0").Succeeded());

  QTest::mouseClick(text.TextPanel(), Qt::LeftButton);
  // The click hands the command on and returns before it has taken effect, so the target's state
  // has to be awaited.
  ASSERT_TRUE(ProcessEventsUntil([&] { return !display.GetState(); })) << "the click ran LIGHT OFF";
}

// What a new object of each kind is called, may do and starts with, as the
// layout's lists and the settings dialog show it.
TEST_F(ScreenObjectKindsTest, EachKindStartsWithItsCaptionCapabilitiesAndFormats) {
  struct TCase {
    const char* ClassID;
    const char* Caption;
    bool AutoHide, Commands;
    const char* TimeFormat;  // null for the objects without formats
    const char* TextFormat;
  };
  const TCase cases[] = {
      {"Time", "Date or time (hh:nn:ss)", false, false, "hh:nn:ss", "%s"},
      {"HourCountdown", "Countdown to top of the hour", false, false, "nn:ss", "- %s"},
      {"PlayerCountdown", "Player countdown (Remaining time)", true, false, "nn:ss", "%s"},
      {"NextEvent", "Time of next event", true, false, "hh:nn:ss", "%s"},
      {"EventCountdown", "Countdown to next event", true, false, "nn:ss", "- %s"},
      {"FixedTimeCountdown", "Countdown to next fixed time", true, false, "nn:ss", "- %s"},
      {"TalkTimer", "Talk timer", false, true, "hh:n!n:ss", "%s"},
      {"StaticText", "Static Text ()", false, true, nullptr, nullptr},
      {"DynamicText", "Dynamic Text ()", false, true, nullptr, nullptr},
      {"CommentViewer", "Comment Viewer", false, true, nullptr, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ClassID);
    // The base type is enough, since the table mixes kinds that share nothing more specific. The
    // captions show how some are built: the clock adds its format, the player countdown its type,
    // and the texts their content, which is empty here and leaves "()".
    auto& form = Make<TBaseToolWindowForm>(c.ClassID);
    EXPECT_EQ(form.GetCaption(), c.Caption);
    EXPECT_EQ(form.HasCapability(twcAutoHide), c.AutoHide);
    EXPECT_EQ(form.HasCapability(twcExecuteCommand), c.Commands);
    IConfigValuesPtr values = form.GetConfig();
    // The default "(none)" separates a key that was not written from one written with an empty
    // value. Kinds without formats must not write the keys at all.
    EXPECT_EQ(values->ReadString("TimeFormat", "(none)"), c.TimeFormat ? c.TimeFormat : "(none)");
    EXPECT_EQ(values->ReadString("TextFormat", "(none)"), c.TextFormat ? c.TextFormat : "(none)");
    // The cast leaves out the comment viewer, which shows its text in a memo with another default
    // font and has no text panel to ask.
    if (auto* text = dynamic_cast<TBaseTextToolWindowForm*>(&form)) {
      EXPECT_EQ(values->ReadString("Alignment", ""), "Center");
      EXPECT_EQ(text->TextPanel()->font().family(), "Tahoma");
    }
  }
  // This id is set without any settings, which is why the talk timer tests can send "TALKTIMER
  // START" to a plain object.
  EXPECT_EQ(Make<TBaseToolWindowForm>("TalkTimer").GetRemoteID(), "TALKTIMER");
}

// The named formats the settings dialog offers for the clock are written
// out as this system writes them; a quoted text and the "epoch" token stay.
TEST_F(ScreenObjectKindsTest, TheClockShowsTheNamedTimeAndDateFormats) {
  struct TCase {
    const char* TimeFormat;
    const char* Shown;
  };
  const TCase cases[] = {
      {"t", "12:00"},
      {"tt", "12:00:00"},
      {"ddddd", "2026-12-12"},
      {"dddddd", "Saturday, 12 December 2026"},
      {"ddddd, tt", "2026-12-12, 12:00:00"},
      {"c", "2026-12-12 12:00:00"},
      {"'at' t", "at 12:00"},
      {"dddd, dd.mm.yyyy", "Saturday, 12.12.2026"},
  };
  // A clock is made per format, so the format arrives through the settings as it would from a
  // file. In "'at' t" the quoted letters are copied, although they are near the letter "t", which
  // is a format in itself.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.TimeFormat);
    auto& clock = Make<TTimeToolWindowForm>("Time", std::string("TimeFormat=") + c.TimeFormat + "\n");
    clock.UpdateText();
    EXPECT_EQ(clock.ShownText(), c.Shown);
  }
  auto& epoch = Make<TTimeToolWindowForm>("Time", "TimeFormat=epoch\n");
  epoch.UpdateText();
  const std::string unixTime = epoch.ShownText();
  // Checked separately because all_of is true for an empty text. The number itself is left open;
  // just its form, digits alone, is required.
  EXPECT_FALSE(unixTime.empty());
  EXPECT_TRUE(std::all_of(unixTime.begin(), unixTime.end(), ::isdigit)) << unixTime;

  // Whole seconds, rounded, unless the format shows the fractions.
  auto& seconds = Make<TTimeToolWindowForm>("Time", "TimeFormat=tt\n");
  auto& fractions = Make<TTimeToolWindowForm>("Time", "TimeFormat=hh:nn:ss.zzz\n");
  // 1600 ms after noon, "tt" rounds 1.6 s up to 12:00:02, while the format with "zzz" must show
  // the second as it is, 01, and the 600 ms after it. Rounding before that format is applied would
  // give 02.000.
  fClock->Advance(1600);
  seconds.UpdateText();
  fractions.UpdateText();
  EXPECT_EQ(seconds.ShownText(), "12:00:02");
  EXPECT_EQ(fractions.ShownText(), "12:00:01.600");
}

// A double click on the clock opens "Adjust Internal Time" on the corrected
// clock; what it sets, the clock shows at once; Cancel changes nothing.
TEST_F(ScreenObjectKindsTest, ADoubleClickOnTheClockAdjustsTheStationsTime) {
  auto& clock = Make<TTimeToolWindowForm>("Time");
  // One hour ahead, so the corrected clock reads 13:00 while the uncorrected one stays at noon. A
  // dialog that started from the wrong clock would show 12:00.
  fInstance->SetTimeCorrection(1.0 / 24);
  clock.UpdateText();
  ASSERT_EQ(clock.ShownText(), "13:00:00");
  struct TCase {
    const char* Button;
    const char* Shown;
  };
  // Set takes over the 13:30 from the picker, Reset drops the correction and returns to noon, and
  // Cancel leaves the hour in force.
  const TCase cases[] = {{"Cancel", "13:00:00"}, {"Set", "13:30:00"}, {"Reset", "12:00:00"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Button);
    int opened = 0;
    // Takes the place of showing the dialog: the function works on the dialog, presses a button
    // and returns its result. It refers to locals of this round of the loop and is therefore
    // assigned anew in each.
    clock.RunDialog = [&](QDialog& iDialog) {
      ++opened;
      auto& adjust = dynamic_cast<TAdjustTimeForm&>(iDialog);
      EXPECT_EQ(adjust.windowTitle(), "Adjust Internal Time");
      EXPECT_EQ(adjust.TimePicker()->time(), QTime(13, 0, 0)) << "the pickers start on the corrected clock";
      // The picker is changed before Cancel and Reset as well, so these two cases prove that the
      // picked time is ignored.
      adjust.TimePicker()->setTime(QTime(13, 30, 0));
      const std::string button = c.Button;
      QTest::mouseClick(button == "Set"     ? adjust.SetButton()
                        : button == "Reset" ? adjust.ResetButton()
                                            : adjust.CancelButton(),
                        Qt::LeftButton);
      return adjust.result();
    };
    QTest::mouseDClick(clock.TextPanel(), Qt::LeftButton);
    EXPECT_EQ(opened, 1);
    // Read without calling UpdateText first: closing the dialog must itself refresh the clock.
    EXPECT_EQ(clock.ShownText(), c.Shown);
    // Brings back the hour of correction, because the next case expects the pickers to start on
    // 13:00 again.
    fInstance->SetTimeCorrection(1.0 / 24);
    clock.UpdateText();
  }
}

// Settings read over an object keep what an empty colour or an unknown
// alignment leaves open; a missing offset is none.
TEST_F(ScreenObjectKindsTest, ReadingSettingsKeepsWhatEmptyOrUnknownValuesLeaveOpen) {
  auto& clock = Make<TTimeToolWindowForm>("Time", "BackgroundColor=Yellow\nFontColor=Red\nAlignment=Left\nOffset=30\n");
  IConfigValuesPtr values = TConfigStringList::Create();
  // Four cases in two lines: the background is present but empty and stays yellow, the font colour
  // is missing and stays red, the alignment is unknown and stays left, and the offset is missing
  // and falls from 30 to 0.
  values->SetText("BackgroundColor=\nAlignment=Sideways\n");
  clock.SetConfig(values);
  EXPECT_EQ(clock.GetBackgroundColor().ToString(), TColorConfig(pcYellow).ToString());
  EXPECT_EQ(clock.GetFontColor().ToString(), TColorConfig(pcRed).ToString());
  EXPECT_EQ(clock.GetAlignment(), taLeft);
  EXPECT_EQ(clock.GetOffset(), 0);
  EXPECT_EQ(clock.ShownText(), "12:00:00");
}

// Formats set while the talk timer stands show at once, around the time it
// stands at; its first showing is in the formats of its settings.
TEST_F(ScreenObjectKindsTest, TheTalkTimerShowsItsTimeInTheFormatsSetNow) {
  // Nothing is updated by hand before the first check, so the format from the settings must
  // already be in use when the object appears.
  auto& timer = Make<TTalkTimerToolWindowForm>("TalkTimer", "TextFormat=Talk %s\n");
  EXPECT_EQ(timer.ShownText(), "Talk 0:00");
  EXPECT_TRUE(Command("TALKTIMER START").Succeeded());
  fClock->Advance(75000);
  timer.UpdateText();
  EXPECT_EQ(timer.ShownText(), "Talk 1:15");
  EXPECT_TRUE(Command("TALKTIMER STOP").Succeeded());
  // "hh:nn:ss" has no "!", and 75 seconds keep their hour as a single digit: "0:01:15". In
  // "hh:n!n:ss" leading zeros go as far as the "!", which leaves "1:15". SetFormats redraws by
  // itself, as no update is called before the check.
  timer.SetFormats("hh:nn:ss", "%s talked");
  EXPECT_EQ(timer.ShownText(), "0:01:15 talked");
  fClock->Advance(5000);
  timer.UpdateText();
  EXPECT_EQ(timer.ShownText(), "0:01:15 talked") << "a stopped timer stands";
  // What the settings dialog previews: the time it stands at, in the formats typed.
  EXPECT_EQ(timer.FormatTimeText("hh:n!n:ss", "[%s]"), "[1:15]");
}

// The two colour commands last until the skin changes and are not saved;
// the text and the font set by command are. Commands are case-sensitive, a
// bare "TEXT" is no command, and a static text without a click command
// takes clicks silently.
TEST_F(ScreenObjectKindsTest, AStaticTextSavesWhatItsCommandsSetButItsCommandColours) {
  auto& text = Make<TStaticTextToolWindowForm>("StaticText", "RemoteID=NEWS\nText=News\nBackgroundColor=Yellow\n");
  // "Yellow" is a name whose painted value the form decides, so the test asks the form for it and
  // uses the result again after the change of skin.
  const QColor yellow = text.EffectiveColor(TColorConfig(pcYellow));
  ASSERT_EQ(text.TextPanel()->palette().color(QPalette::Window), yellow);
  // The commands change one property apiece, and two of them, the colours, must not reach the
  // saved settings below. The font name contains a blank and has to be taken whole.
  for (const char* command : {"NEWS TEXT Weather", "NEWS FONTNAME DejaVu Sans", "NEWS FONTSTYLE 4",
                              "NEWS FONTCOLOR #C01010", "NEWS BACKGROUNDCOLOR #102030"})
    EXPECT_TRUE(Command(command).Succeeded()) << command;
  EXPECT_EQ(text.TextPanel()->font().family(), "DejaVu Sans");
  EXPECT_TRUE(text.TextPanel()->font().underline() && !text.TextPanel()->font().bold());
  EXPECT_EQ(text.TextPanel()->palette().color(QPalette::WindowText), QColor(0xC0, 0x10, 0x10));
  EXPECT_EQ(text.TextPanel()->palette().color(QPalette::Window), QColor(0x10, 0x20, 0x30));
  // The last case shows that the colour command is stricter than the settings: "red" is refused
  // here, while "#C01010" was accepted above. After a refusal the text must still be the one set
  // before.
  for (const char* refused : {"NEWS TEXT", "NEWS text Sport", "NEWS fontsize 20", "NEWS FONTCOLOR red"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(Command(refused).Succeeded());
    EXPECT_EQ(text.ShownText(), "Weather");
  }

  // Taken while the command colours are still on the panel. The saved background is nevertheless
  // "Yellow", and the font colour the one the object started with, so saving reads the configured
  // colours and not the painted ones.
  IConfigValuesPtr saved = text.GetConfig();
  EXPECT_EQ(saved->ReadString("Text", ""), "Weather");
  EXPECT_EQ(saved->ReadString("FontName", ""), "DejaVu Sans");
  EXPECT_EQ(saved->ReadString("BackgroundColor", ""), "Yellow");
  EXPECT_EQ(saved->ReadString("FontColor", ""), TColorConfig(syscolWindowText).ToString());
  EXPECT_EQ(saved->ReadString("ClickCommand", "(none)"), "(none)") << "an empty click command is not written";

  BroadcastSkinChange(*fInstance);
  // The change of skin arrives as an event. It makes the panel take its colours from the settings
  // again, which drops both command colours.
  ASSERT_TRUE(ProcessEventsUntil([&] { return text.TextPanel()->palette().color(QPalette::Window) == yellow; }));
  EXPECT_EQ(text.TextPanel()->palette().color(QPalette::WindowText), text.EffectiveColor(TColorConfig(syscolWindowText)));

  TDialogServiceScope dialogs;
  QTest::mouseClick(text.TextPanel(), Qt::LeftButton);
  // Runs events for a while with nothing to wait for, so that a late error message would be
  // recorded before the list is checked.
  ProcessEventsUntil([] { return false; }, 50);
  EXPECT_TRUE(dialogs->MessageTexts().empty()) << "nothing to run, nothing to report";
  EXPECT_EQ(text.ShownText(), "Weather");
}

// The talk timer counts the tick of the virtual clock, not the station's
// corrected time, and strips leading zeros as far as its format allows.
TEST_F(ScreenObjectKindsTest, TheTalkTimerCountsTalkTimeByCommandAndClick) {
  auto& timer = Make<TTalkTimerToolWindowForm>("TalkTimer");
  EXPECT_EQ(timer.ShownText(), "0:00");
  // The action comes first, then the time passes, so Shown includes AdvanceMs if the timer runs
  // after the action and leaves it out if not.
  struct TStep {
    const char* What;  // a command, "click", or empty for time passing
    int64_t AdvanceMs;
    bool Running;
    const char* Shown;
  };
  // Traced: 75 s give 1:15, and 3530 s more make 3605 s, or 1:00:05. After STOP the 10 s do not
  // count. START begins again from zero, RESET goes back to zero without stopping, the click
  // stops, and START/STOP starts from zero once more.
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
    // After this the station's clock is also moved on by 600 s of the day's 86400, ten minutes per
    // step. A timer that used the corrected time would be wrong from the first step.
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

// Without a playout the playout's objects have nothing to show: the player
// countdown is empty and the event and fixed-time objects show "----";
// with AutoHide they hide, without it they stay, and an object the main
// window has not placed (not active) stays hidden either way.
TEST_F(ScreenObjectKindsTest, WithoutAPlayoutThePlayoutObjectsShowNothingAndHideWhenAsked) {
  struct TCase {
    const char* ClassID;
    const char* Shown;
  };
  const TCase cases[] = {{"PlayerCountdown", ""},
                         {"NextEvent", "----"},
                         {"EventCountdown", "----"},
                         {"FixedTimeCountdown", "----"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ClassID);
    // The two objects differ in AutoHide alone, so a difference in their visibility can come from
    // nothing else.
    auto& kept = Make<TBaseTimeToolWindowForm>(c.ClassID, "AutoHide=off\n");
    auto& hiding = Make<TBaseTimeToolWindowForm>(c.ClassID, "AutoHide=on\n");
    EXPECT_TRUE(hiding.HasCapability(twcAutoHide));
    for (TBaseTimeToolWindowForm* form : {&kept, &hiding}) form->UpdateText();
    EXPECT_EQ(kept.ShownText(), c.Shown);
    EXPECT_EQ(hiding.ShownText(), c.Shown);
    // isHidden asks about the widget's own state, not whether its parents are on screen, which
    // suits objects tested outside a main window.
    EXPECT_FALSE(kept.isHidden());
    EXPECT_TRUE(hiding.isHidden());
    // The 100 ms tick keeps it so.
    fClock->Advance(100);
    // Lets whatever the advanced clock has posted reach the forms before they are checked again.
    QCoreApplication::processEvents();
    EXPECT_TRUE(hiding.isHidden());
    // The object that may stay is used here, so AutoHide cannot be the reason for hiding: being
    // inactive is enough.
    kept.SetActive(false);
    kept.UpdateText();
    EXPECT_TRUE(kept.isHidden()) << "not placed, not shown";
  }
}

TEST_F(ScreenObjectKindsTest, APlayerCountdownIsNamedByItsTypeAndReadsMissingOptionsAsOff) {
  // Made without settings, this object starts with one option on. The next one is given settings
  // that lack the option keys and ends with none, so the built-in option is not a default for
  // missing keys.
  auto& fresh = Make<TPlayerCountdownToolWindowForm>("PlayerCountdown");
  EXPECT_EQ(fresh.GetCountdownType(), pctRemain);
  EXPECT_EQ(fresh.GetCountdownOptions(), TPlayerCountdownOptions{pcoEOFWarningAfterEffectiveEnd});
  EXPECT_EQ(fresh.GetTimeFormat(), "nn:ss");
  EXPECT_EQ(fresh.GetRampSeparator(), "/");
  EXPECT_EQ(fresh.GetCaption(), "Player countdown (Remaining time)");

  auto& loaded = Make<TPlayerCountdownToolWindowForm>("PlayerCountdown", "CountdownType=Outro\n");
  EXPECT_EQ(loaded.GetCountdownType(), pctOutro);
  EXPECT_TRUE(loaded.GetCountdownOptions().Empty()) << "settings without the option keys have none set";
  EXPECT_EQ(loaded.GetCaption(), "Player countdown (Remaining time to outro)");
  auto& unknown = Make<TPlayerCountdownToolWindowForm>("PlayerCountdown", "CountdownType=Sideways\nNearestRamp=on\n");
  EXPECT_EQ(unknown.GetCountdownType(), pctRemain) << "an unknown type keeps the one set";
  EXPECT_EQ(unknown.GetCountdownOptions(), TPlayerCountdownOptions{pcoNearestRamp});

  // The separator of ramps is the station's, read when the object is made.
  fInstance->GetConfig()->WriteString("gui", "General", "RampSeparator", " | ");
  // A new object is made because the earlier ones keep the separator they read at creation. The
  // blanks around the bar are part of the value and must survive.
  EXPECT_EQ(Make<TPlayerCountdownToolWindowForm>("PlayerCountdown").GetRampSeparator(), " | ");
}

// The dynamic text fills in its variables every second of the virtual
// clock; its commands are those of the static text.
TEST_F(ScreenObjectKindsTest, TheDynamicTextFillsInItsVariablesEverySecond) {
  // Set before the object is made, because its first text, checked without waiting, already
  // contains the value.
  fInstance->SetRuntimeData("SHOW", "Breakfast");
  auto& text = Make<TDynamicTextToolWindowForm>("DynamicText", "RemoteID=DYN\nText=%h:%m:%s %R{SHOW}\n");
  EXPECT_EQ(text.ShownText(), "12:00:00 Breakfast");
  // The caption shows the template, so it does not change every second with the text.
  EXPECT_EQ(text.GetCaption(), "Dynamic Text (%h:%m:%s %R{SHOW})");
  EXPECT_TRUE(text.HasCapability(twcExecuteCommand));
  fInstance->SetRuntimeData("SHOW", "News");
  fClock->Advance(1000);
  // The new value and the new second are expected together: changing the runtime data does not
  // redraw the text, the next tick does.
  ASSERT_TRUE(ProcessEventsUntil([&] { return text.ShownText() == "12:00:01 News"; })) << text.ShownText();
  EXPECT_TRUE(Command("DYN TEXT On air until %h:59").Succeeded());
  // The new template is filled in as soon as the command arrives. "%h" becomes 12 and the "59" is
  // plain text.
  EXPECT_EQ(text.ShownText(), "On air until 12:59");
  EXPECT_EQ(text.GetText(), "On air until %h:59") << "the template stays, for the next second";
  EXPECT_TRUE(Command("DYN FONTSIZE 30").Succeeded());
  EXPECT_EQ(text.TextPanel()->font().pointSize(), 30);
}

// The comment viewer takes its text by command, from a file and from the
// first of the items dropped on it.
TEST_F(ScreenObjectKindsTest, TheCommentViewerShowsTextsFilesAndTheCommentOfADroppedItem) {
  auto& viewer = Make<TCommentViewerToolWindowForm>("CommentViewer", "RemoteID=NOTES\n");
  EXPECT_EQ(viewer.GetPreferredHeight(), 200);
  EXPECT_EQ(viewer.GetCaption(), "Comment Viewer");
  EXPECT_EQ(viewer.Memo()->font().family(), "Arial");

  EXPECT_TRUE(Command("NOTES TEXT Read the weather slowly").Succeeded());
  EXPECT_EQ(viewer.GetText(), "Read the weather slowly");
  EXPECT_TRUE(Command("NOTES TEXT \"\"").Succeeded());
  EXPECT_EQ(viewer.GetText(), "");

  const std::filesystem::path notes = fRoot / "notes.txt";
  // The temporary stream is closed at the end of the statement, so the file is complete when the
  // command loads it.
  std::ofstream(notes) << "Line one\nLine two\n";
  EXPECT_TRUE(Command("NOTES LOAD " + notes.string()).Succeeded());
  EXPECT_EQ(viewer.GetText(), "Line one\nLine two\n");
  // A file that cannot be read says so to the caller and leaves the text.
  for (const std::string& bad : {(fRoot / "missing.txt").string(), fRoot.string()}) {
    // The two paths fail differently, one because nothing is there and one because it is a folder,
    // yet both must give the same kind of message.
    SCOPED_TRACE(bad);
    const TCommandResult result = Command("NOTES LOAD " + bad);
    EXPECT_FALSE(result.Succeeded());
    EXPECT_NE(result.Message().find("cannot read"), std::string::npos) << result.Message();
    EXPECT_EQ(viewer.GetText(), "Line one\nLine two\n");
  }
  const std::filesystem::path huge = fRoot / "huge.txt";
  // One byte above the limit, the smallest size that has to be refused. The text loaded before
  // must stay.
  std::ofstream(huge) << std::string(TCommentViewerToolWindowForm::MAX_LOAD_SIZE + 1, 'x');
  EXPECT_FALSE(Command("NOTES LOAD " + huge.string()).Succeeded());
  EXPECT_EQ(viewer.GetText(), "Line one\nLine two\n");
  EXPECT_FALSE(Command("NOTES SCROLL").Succeeded());

  // The first dropped item's comment; an empty list is refused.
  IPlaylistPtr list = fInstance->GetFactory().CreatePlaylist();
  // Two items with different comments, so that showing the last or joining both would be noticed.
  // The comment is stored in the item, and the song file is not created in this test.
  for (const char* comment : {"Intro 12 s, talk over", "Second item"}) {
    auto item = CreateInstanceObject<TFilePlaylistItem>(*fInstance);
    item->SetFilename((fRoot / "song.wav").string());
    item->SetComment(comment);
    list->Add(item);
  }
  std::unique_ptr<QMimeData> data(TPlaylistDropTarget::CreateMimeData(*list));
  // A drop follows an accepted drag, so the test stops here if the viewer refuses the data. The
  // data is owned by the test, and the handler merely reads it.
  ASSERT_TRUE(viewer.DropHandler()->DragEnter(*data, true));
  EXPECT_TRUE(viewer.DropHandler()->Drop(*data));
  EXPECT_EQ(viewer.GetText(), "Intro 12 s, talk over");
  IPlaylistPtr empty = fInstance->GetFactory().CreatePlaylist();
  std::unique_ptr<QMimeData> nothing(TPlaylistDropTarget::CreateMimeData(*empty));
  EXPECT_FALSE(viewer.DropHandler()->DragEnter(*nothing, true));
}

// The objects as the layout keeps them: written as numbered sections of
// "screenobjects", saved to the file, and read back by another instance as
// the main window reads them.
TEST_F(ScreenObjectKindsTest, ThePlayoutTextObjectsComeBackFromTheSavedScreenObjects) {
  // The settings are chosen so that the kinds differ from their defaults in various ways: type and
  // options, formats, borders, position, colours, commands and fonts. The order matters, as the
  // lists below are compared by index.
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {"PlayerCountdown", "CountdownType=Ramp\nNearestRamp=on\nAutoHide=on\nTimeFormat=ss\nFontSize=20\n"},
      {"NextEvent", "TextFormat=Next: %s\nBorderWidth=3\n"},
      {"EventCountdown", "AutoHide=on\nBackgroundColor=Yellow\n"},
      {"FixedTimeCountdown", "TextFormat=Fixed in %s\nPosition=ToolsWindowTop\n"},
      {"DynamicText", "Text=%X at %h:%m\nClickCommand=SHOW TEXT Hello\nRemoteID=DYN\n"},
      {"CommentViewer", "FontName=DejaVu Sans\nFontSize=13\nAlignment=Right\nRemoteID=NOTES\n"},
  };
  auto list = CreateInstanceObject<TToolWindowList>(*fInstance);
  std::vector<std::string> written;
  for (const auto& [kind, settings] : kinds) {
    auto& form = Make<TBaseToolWindowForm>(kind, settings);
    // Make appends the new object to fObjects, so the last entry is the one whose form was just
    // returned.
    list->Add(fObjects.back());
    written.push_back(form.GetConfig()->GetText());
  }
  fInstance->GetConfig()->WriteMultiSectionValues("screenobjects", "ScreenObject", list->GetConfig());
  // The second instance reads from disk, so what is written must be there before it is created.
  fInstance->GetConfig()->Flush();
  ASSERT_TRUE(std::filesystem::exists(fRoot / "config" / "screenobjects.ini"));

  auto other = NewInstance();
  // Must come before the settings are read, because the list creates its objects through this
  // instance's factory by their class ids.
  RegisterKinds(*other);
  {
    auto read = CreateInstanceObject<TToolWindowList>(*other);
    read->SetConfig(other->GetConfig()->ReadMultiSectionValues("screenobjects", "ScreenObject"));
    // The loop uses its index on kinds and written as well, so a count that differs has to end the
    // test before that.
    ASSERT_EQ(read->GetCount(), static_cast<int>(kinds.size()));
    for (int i = 0; i < read->GetCount(); ++i) {
      SCOPED_TRACE(kinds[static_cast<size_t>(i)].first);
      auto object = std::dynamic_pointer_cast<IToolWindow>(read->GetSerializableListItem(i));
      ASSERT_NE(object, nullptr);
      EXPECT_EQ(object->GetObjectClassID(), kinds[static_cast<size_t>(i)].first);
      // The whole text of the settings is compared, so a key lost, added or written in another
      // order fails, whatever the kind.
      EXPECT_EQ(object->GetForm()->GetConfig()->GetText(), written[static_cast<size_t>(i)]);
    }
    // Index 0 is the player countdown, the first of the kinds. The plain pointer stays valid
    // because the list still holds the object.
    auto* countdown = dynamic_cast<TPlayerCountdownToolWindowForm*>(
        std::dynamic_pointer_cast<IToolWindow>(read->GetSerializableListItem(0))->GetForm());
    ASSERT_NE(countdown, nullptr);
    EXPECT_EQ(countdown->GetCountdownType(), pctRamp);
    EXPECT_EQ(countdown->GetCountdownOptions(), TPlayerCountdownOptions{pcoNearestRamp});
    EXPECT_TRUE(countdown->GetAutoHide());
  }
  // The list read from the file ends with the block above, before the deferred deletions run and
  // the threads are awaited. The second instance goes after that, at the end of the test, in the
  // same order as elsewhere.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  TAsyncThread::WaitForAll(INFINITE_WAIT);
}

// Settings written by one object make another of its kind the same.
TEST_F(ScreenObjectKindsTest, SettingsReadBackIntoANewObjectOfTheKind) {
  struct TCase {
    const char* ClassID;
    const char* Settings;
    // Lines expected in the result. Some repeat the settings given; others, such as
    // "OnAirFontColor=White" or "NearestRamp=off", were not given and show that defaults and
    // options that are off are written out.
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
      {"PlayerCountdown", "CountdownType=EOF\nOnlyMostRecentPlayer=on\nTimeFormat=ss\nAutoHide=on\n",
       {"CountdownType=EOF", "OnlyMostRecentPlayer=on", "NearestRamp=off", "EOFWarningAfterEffectiveEnd=off",
        "TimeFormat=ss", "TextFormat=%s", "AutoHide=on"}},
      {"NextEvent", "AutoHide=on\n", {"AutoHide=on", "TimeFormat=hh:nn:ss", "TextFormat=%s"}},
      {"EventCountdown", "TextFormat=in %s\n", {"TextFormat=in %s", "TimeFormat=nn:ss", "AutoHide=off"}},
      {"FixedTimeCountdown", "Alignment=Right\n", {"Alignment=Right", "TextFormat=- %s", "TimeFormat=nn:ss"}},
      {"DynamicText", "Text=%h:%m\nClickCommand=ON AIR\nRemoteID=D1\n",
       {"Text=%h:%m", "ClickCommand=ON AIR", "RemoteID=D1"}},
      {"CommentViewer", "FontName=DejaVu Sans\nFontSize=12\nFontColor=#203040\nBackgroundColor=#FFFFE0\nAlignment=Center\n",
       {"FontName=DejaVu Sans", "FontSize=12", "FontColor=#203040", "BackgroundColor=#FFFFE0", "Alignment=Center"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ClassID);
    auto& first = Make<TBaseToolWindowForm>(c.ClassID, c.Settings);
    IConfigValuesPtr written = first.GetConfig();
    // Starts with default settings, so whatever it has in common with the first object afterwards
    // comes from SetConfig or was a default already.
    auto& second = Make<TBaseToolWindowForm>(c.ClassID);
    second.SetConfig(written);
    IConfigValuesPtr read = second.GetConfig();
    // Equality alone is not enough: if both objects dropped a setting, their texts would still
    // agree. The lines in Kept tie the result to the values given at the start.
    EXPECT_EQ(read->GetText(), written->GetText());
    for (const std::string& line : c.Kept) {
      // Splits at the first equals sign: "TimeFormat=hh:nn" gives the key "TimeFormat" and the
      // value "hh:nn". A value may itself contain an equals sign without harm.
      const size_t eq = line.find('=');
      EXPECT_EQ(read->ReadString(line.substr(0, eq), "(none)"), line.substr(eq + 1)) << line;
    }
  }
}

}  // namespace
}  // namespace skarvel::test
