// The file recorder's windows offscreen on the no-sound output, driven by
// hand on the virtual clock: the helper window adds a task through its
// dialog, shows it recording with its level and times, stops and clears it;
// the task dialog and the actions' dialogs write what the user set.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

#include <filesystem>

#include "GUI/Framework/CheckList.h"
#include "GUI/Config/BaseConfigForm.h"
#include "RecorderTestSupport.h"
#include "modules/BassAudio/EncoderSettings.h"
#include "modules/FileRecorder/FileRecorderModule.h"
#include "modules/FileRecorder/GUI/FileRecorderGUIModule.h"
#include "modules/FileRecorder/GUI/FileRecorderWindows.h"
#include "platform/audio/EncodeTestSupport.h"

namespace skarvel::test {
namespace {

namespace fs = std::filesystem;

// Drives the file recorder's helper window, task dialog and action dialogs from code, with no
// modal loop: dialogs are created through their config form adapters, filled in through their
// widgets and closed by calling the OK or Cancel handler directly. The helper window reaches its
// dialogs through replaceable static runners, so a test swaps in a lambda that plays the user and
// returns whether the dialog was confirmed. Recording time moves only when a test advances the
// fixture's driver, while Qt events are handled only when they are pumped, so window contents are
// read after both. The last test checks the level and duration helpers without any window.
class FileRecorderWindowTest
    : public RecorderFixture<TFileRecorderModule, TFileRecorderActionsModule, TFileRecorderGUIModule> {
protected:
  void SetUp() override {
    RecorderFixture::SetUp();
    Route("FileRecorder_Input2");
    // Half amplitude is 20 * log10(0.5), about -6.02 dB, the value the level check relies on.
    fInput->Level = 0.5f;
  }
  void TearDown() override {
    // The runner is static and outlives the test, whose lambdas capture the fixture and locals by
    // reference. Putting the real dialog back keeps a later test from calling into a dead frame.
    TFileRecorderHelperWindowForm::ConfigureRunner() = [](IInstanceData& i, const IFileRecorderTaskConfigPtr& c) {
      return ShowObjectConfigDialog(i, c);
    };
    // Pending events and deferred deletions are delivered while the fixture still stands, before
    // the base class takes it down.
    Pump();
    RecorderFixture::TearDown();
  }
  // Stands in for the event loop, which never runs here. Several rounds are made because handling
  // one event can post another.
  static void Pump() {
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
    // Objects passed to deleteLater() need this explicit call: without a running event loop,
    // processEvents() leaves their DeferredDelete events waiting.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Looks up the adapter registered for the object and has it build the form without a parent, so
  // the returned pointer is the sole owner. Gives null when no adapter matches.
  std::unique_ptr<TBaseConfigForm> OpenDialog(const IInterfacePtr& iObject) {
    IConfigFormAdapterPtr adapter = FindConfigFormAdapter(Instance(), iObject);
    if (!adapter) return nullptr;
    return std::unique_ptr<TBaseConfigForm>(adapter->CreateConfigForm(nullptr, Instance(), iObject, nullptr));
  }
  static std::string Cell(TFileRecorderTaskListTreeView& iView, int iRow, int iColumn) {
    return iView.topLevelItem(iRow)->text(iColumn).toStdString();
  }
};

TEST_F(FileRecorderWindowTest, HelperWindowAddsAnEditedTaskShowsItRecordingStopsAndClearsIt) {
  TFileRecorderHelperWindowForm window(Instance());
  window.show();
  TFileRecorderTaskListTreeView& view = *window.View();
  EXPECT_EQ(view.topLevelItemCount(), 0);
  EXPECT_FALSE(window.StopAction()->isEnabled());

  // "Add" opens the task's dialog; the user fills it in and confirms.
  const std::string file = (fFolder / "show.wav").string();
  TFileRecorderHelperWindowForm::ConfigureRunner() = [&](IInstanceData&, const IFileRecorderTaskConfigPtr& iConfig) {
    auto dialog = OpenDialog(iConfig);
    auto* form = dynamic_cast<TFileRecorderTaskConfigConfigForm*>(dialog.get());
    // ASSERT_NE would not compile in this lambda, since it expands to a plain return and the
    // lambda returns bool. Hence the expectation followed by an explicit exit that counts as a
    // cancelled dialog.
    EXPECT_NE(form, nullptr);
    if (!form) return false;
    // The index is zero-based, and this entry has to be the input routed in SetUp, or the level
    // check further down would see no tone.
    form->Input()->setCurrentIndex(1);
    form->Filename()->setText(QString::fromStdString(file));
    form->Duration()->setText("7200");
    form->RecordingID()->setText("MORNING");
    // The callback takes the place of the format dialog: it edits the settings it is handed and
    // returns true for a confirmed change.
    form->ChangeFormat([](const IBassFileEncoderSettingsPtr& iSettings) {
      iSettings->SetAudioFormat(effWAV16);
      return true;
    });
    form->OkClicked();
    return true;
  };
  fs::create_directories(fFolder);
  window.AddClicked();
  Pump();
  ASSERT_EQ(view.topLevelItemCount(), 1);
  EXPECT_EQ(Cell(view, 0, TFileRecorderTaskListTreeView::colState), "Recording");
  EXPECT_EQ(Cell(view, 0, TFileRecorderTaskListTreeView::colID), "MORNING");
  EXPECT_EQ(Cell(view, 0, TFileRecorderTaskListTreeView::colFilename), file);
  EXPECT_EQ(Cell(view, 0, TFileRecorderTaskListTreeView::colStartTime), "12:00:00");

  fDriver->Advance(5000);
  Settle();
  view.UpdateLive();
  // 5000 ms on the driver give the elapsed 00:00:05, and the 7200 seconds entered in the dialog
  // give the planned 02:00:00.
  EXPECT_EQ(Cell(view, 0, TFileRecorderTaskListTreeView::colDuration), "00:00:05 / 02:00:00");
  // The tone at half scale: about -6 dB on the bar.
  EXPECT_NEAR(view.DisplayedLevel(0), -6.0, 1.0);

  // "Show output file" needs a row with the focus.
  view.setCurrentItem(view.topLevelItem(0));
  EXPECT_TRUE(view.ShowOutputFileAction()->isEnabled());

  // Stop asks first; "No" keeps the recording going.
  std::string asked;
  TFileRecorderHelperWindowForm::ConfirmRunner() = [&](QWidget*, const std::string& iText) {
    asked = iText;
    return false;
  };
  view.topLevelItem(0)->setSelected(true);
  EXPECT_TRUE(window.StopAction()->isEnabled());
  window.StopAction()->trigger();
  EXPECT_EQ(asked, "Stop selected recordings?");
  Pump();
  EXPECT_EQ(Cell(view, 0, TFileRecorderTaskListTreeView::colState), "Recording");
  TFileRecorderHelperWindowForm::ConfirmRunner() = [](QWidget*, const std::string&) { return true; };
  window.StopAction()->trigger();
  // The stop need not be complete when trigger() returns, so the state is polled. Pumping inside
  // the condition lets the view take up the change between polls.
  EXPECT_TRUE(Eventually([&] {
    Pump();
    return Cell(view, 0, TFileRecorderTaskListTreeView::colState) == "Finished";
  }));
  const auto probed = audio::test::ProbeAudioFile(file);
  ASSERT_TRUE(probed.Ok) << file;
  // The clock was not advanced after the 5000 ms, so neither the refused stop nor the polling may
  // add to the file's length.
  EXPECT_NEAR(probed.Duration, 5.0, 0.05);

  window.CleanUpAction()->trigger();
  Pump();
  EXPECT_EQ(view.topLevelItemCount(), 0);
  EXPECT_FALSE(view.ShowOutputFileAction()->isEnabled());
}

TEST_F(FileRecorderWindowTest, ATaskThatCannotStartIsListedWithItsError) {
  TFileRecorderHelperWindowForm window(Instance());
  // The file's folder cannot be made: a file stands in its way.
  fs::create_directories(fFolder);
  // The temporary stream closes at the end of the statement, so the blocking file exists before
  // the task is added.
  std::ofstream(fFolder / "blocker") << "x";
  TFileRecorderHelperWindowForm::ConfigureRunner() = [&](IInstanceData&, const IFileRecorderTaskConfigPtr& iConfig) {
    iConfig->SetFilename((fFolder / "blocker" / "x.wav").string());
    return true;
  };
  window.AddClicked();
  Pump();
  ASSERT_EQ(window.View()->topLevelItemCount(), 1);
  EXPECT_EQ(Cell(*window.View(), 0, TFileRecorderTaskListTreeView::colState), "Error");
  // A cancelled dialog adds nothing.
  TFileRecorderHelperWindowForm::ConfigureRunner() = [](IInstanceData&, const IFileRecorderTaskConfigPtr&) {
    return false;
  };
  window.AddClicked();
  Pump();
  EXPECT_EQ(window.View()->topLevelItemCount(), 1);
}

TEST_F(FileRecorderWindowTest, TaskDialogLoadsSavesAndFollowsTheFormatInTheFileNames) {
  auto config = CreateInstanceObject<TFileRecorderTaskConfig>(Instance());
  config->SetInputNumber(3);
  config->SetDuration(90);
  config->SetFilename("/rec/show.mp3");
  config->SetCueSheetItemTypes({pitNews});
  auto dialog = OpenDialog(config);
  auto& form = dynamic_cast<TFileRecorderTaskConfigConfigForm&>(*dialog);
  EXPECT_EQ(form.Input()->currentText(), "File Recorder Input 3");
  EXPECT_EQ(form.Duration()->text(), "90");
  EXPECT_TRUE(form.DefaultFormat()->isChecked());
  EXPECT_EQ(form.FormatSummary()->text(), "");
  // The rows of the check list follow the item type values, so the type itself serves as the row
  // index.
  EXPECT_EQ(form.CueSheetItemTypes()->item(pitNews)->checkState(), Qt::Checked);

  struct TFormatCase {
    bool Confirm;
    std::string Filename, Copy;
  };
  // A cancelled format dialog changes nothing; a confirmed FLAC renames both files, empty names stay empty.
  for (const TFormatCase& c : {TFormatCase{false, "/rec/show.mp3", ""}, TFormatCase{true, "/rec/show.flac", ""}}) {
    // The cancelled case has to run first: it expects the .mp3 name that the confirmed case then
    // turns into .flac.
    form.ChangeFormat([&](const IBassFileEncoderSettingsPtr& iSettings) {
      if (c.Confirm) iSettings->SetAudioFormat(effFLAC);
      return c.Confirm;
    });
    EXPECT_EQ(form.Filename()->text().toStdString(), c.Filename);
    EXPECT_EQ(form.CopyFilename()->text().toStdString(), c.Copy);
    EXPECT_EQ(form.SpecifyFormat()->isChecked(), c.Confirm);
  }
  EXPECT_NE(form.FormatSummary()->text().toStdString().find("FLAC"), std::string::npos);
  form.CopyFilename()->setText("/share/show.mp3");
  form.ChangeFormat([](const IBassFileEncoderSettingsPtr& iSettings) {
    iSettings->SetAudioFormat(effWAV16);
    return true;
  });
  // The extension follows the new format even though the copy's .mp3 did not match the FLAC chosen
  // before.
  EXPECT_EQ(form.CopyFilename()->text(), "/share/show.wav");
  form.Duration()->clear();
  form.RecordingID()->setText("NEWS");
  form.DeleteOriginal()->setChecked(true);
  form.OkClicked();
  // A cleared duration field is saved as 0, not as the 90 loaded earlier.
  EXPECT_EQ(config->GetDuration(), 0);
  EXPECT_EQ(config->GetFilename(), "/rec/show.wav");
  EXPECT_EQ(config->GetCopyFilename(), "/share/show.wav");
  EXPECT_EQ(config->GetRecordingID(), "NEWS");
  EXPECT_TRUE(config->GetDeleteOriginalFile());
  EXPECT_TRUE(config->GetEncoderSettingsOverride());
  EXPECT_EQ(config->GetEncoderSettings()->GetAudioFormat(), effWAV16);
  // The input was never touched in the dialog, so saving must hand back the number that was
  // loaded.
  EXPECT_EQ(config->GetInputNumber(), 3);
}

// The start action's dialog embeds a complete task form, whose edits reach the action's config
// only through OK. Each dialog lives in its own block, so the cancelled one is destroyed before
// the second opens on the same action.
TEST_F(FileRecorderWindowTest, ActionDialogsEditTheirActions) {
  auto start = CreateInstanceObject<TFileRecorderStartAction>(Instance());
  start->GetTaskConfig()->SetFilename("/rec/a.mp3");
  {
    auto dialog = OpenDialog(start);
    auto& form = dynamic_cast<TFileRecorderStartActionConfigForm&>(*dialog);
    ASSERT_NE(form.TaskForm(), nullptr);
    EXPECT_EQ(form.TaskForm()->Filename()->text(), "/rec/a.mp3");
    form.TaskForm()->Filename()->setText("/rec/b.mp3");
    // Until OK the action keeps its own.
    form.CancelClicked();
    EXPECT_EQ(start->GetTaskConfig()->GetFilename(), "/rec/a.mp3");
  }
  {
    auto dialog = OpenDialog(start);
    auto& form = dynamic_cast<TFileRecorderStartActionConfigForm&>(*dialog);
    form.TaskForm()->Filename()->setText("/rec/b.mp3");
    form.TaskForm()->Duration()->setText("60");
    form.OkClicked();
    EXPECT_EQ(start->GetTaskConfig()->GetFilename(), "/rec/b.mp3");
    EXPECT_EQ(start->GetTaskConfig()->GetDuration(), 60);
    // The caption is built from the task's file name, so it shows the edit as well.
    EXPECT_EQ(start->GetCaption(), "Start recording (/rec/b.mp3)");
  }

  auto stop = CreateInstanceObject<TFileRecorderStopAction>(Instance());
  auto dialog = OpenDialog(stop);
  auto& form = dynamic_cast<TFileRecorderStopActionConfigForm&>(*dialog);
  EXPECT_EQ(form.Input()->currentText(), "(any)");
  // "(any)" takes index 0 and eight inputs follow, so here the index equals the input number:
  // index 3 is saved as input 3.
  EXPECT_EQ(form.Input()->count(), 9);
  form.Input()->setCurrentIndex(3);
  form.RecordingID()->setText("MORNING");
  form.OkClicked();
  EXPECT_EQ(stop->GetInputNumber(), 3);
  EXPECT_EQ(stop->GetRecordingID(), "MORNING");
}

TEST(FileRecorderLevelBar, FallsByTwoThirdsOfADecibelAndShowsThePlannedLength) {
  struct TCase {
    double Displayed, New, Expected;
  };
  // A rise is shown at once (-10 to -3), while a fall moves 2/3 dB per call: -6 towards -200 gives
  // about -6.667. The last case guards the lower end: -199.9 less 2/3 would be about -200.567, so
  // the result stops at the new level, -200.
  for (const TCase& c : {TCase{-200, -6, -6}, TCase{-6, -200, -6 - 2.0 / 3.0}, TCase{-10, -3, -3},
                         TCase{-199.9, -200, -200}}) {
    EXPECT_NEAR(FileRecorderDisplayedLevel(c.Displayed, c.New), c.Expected, 1e-9) << c.Displayed << " " << c.New;
  }
  EXPECT_EQ(FileRecorderDurationText(5, 7200), "00:00:05 / 02:00:00");
  // 3725 seconds are 1 * 3600 + 2 * 60 + 5. A planned length of 0 leaves out the slash and the
  // second time.
  EXPECT_EQ(FileRecorderDurationText(3725, 0), "01:02:05");
}

}  // namespace
}  // namespace skarvel::test
