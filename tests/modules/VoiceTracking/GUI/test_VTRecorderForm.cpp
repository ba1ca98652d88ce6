// The voice-track recorder's window offscreen over a recorder that records
// the tone input on the virtual clock: its buttons make takes that appear in
// the take list, EDIT (button, double click or "VT EDIT") opens the focused
// take in the mix editor over the take's own items, the faders and the VOLUME
// commands move each other, SAVE hands over the final items with the title
// typed in, closing the window cancels.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <thread>

#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/WorkerProgress.h"
#include "GUI/MixEditor/MixEditorForm.h"
#include "GUI/Player/PFLRouting.h"
#include "GUITestSupport.h"
#include "Playlist/MultiTrackContainerPlaylistItem.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"
#include "VTEffectsTestSupport.h"
#include "VoiceTrackingTestSupport.h"
#include "GUI/Framework/CheckList.h"
#include "Playlist/engine/FileEncoderInterfaces.h"
#include "modules/VoiceTracking/GUI/VTConfigPage.h"
#include "modules/VoiceTracking/GUI/VTRecorderForm.h"
#include "modules/VoiceTracking/GUI/VTWindowRunMode.h"
#include "modules/VoiceTracking/VTMicLevels.h"

namespace skarvel::test {
namespace {

class VTRecorderFormTest : public VoiceTrackingFixture {
protected:
  TDialogServiceScope fDialogs;
  std::unique_ptr<TVTRecorderForm> fForm;
  std::vector<TVTRecorderResult> fFinished;

  void SetUp() override {
    VoiceTrackingFixture::SetUp();
    // The mix editor previews on its node, as the program with windows declares it.
    DeclarePFLRoutingNodes(*Instance().GetPlaybackRouting());
    Instance().GetPlaybackRouting()->SetSingleAssignment(MIXEDITOR_ROUTING_NODE, "TEST:PFL");
  }
  void TearDown() override {
    fForm.reset();
    CloseInstanceWindows();
    VoiceTrackingFixture::TearDown();
  }

  // Opening may wait on the clock for the input, as in the recorder's tests:
  // the window is made on this thread while another moves the clock.
  TVTRecorderForm& OpenForm(const IPlaylistItemPtr& iItemA, const IPlaylistItemPtr& iItemB) {
    std::string failure;
    std::atomic<bool> stop{false};
    std::thread clock([&] {
      while (!stop) {
        fDriver->Advance(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    try {
      fForm = std::make_unique<TVTRecorderForm>(nullptr, Instance(), iItemA, iItemB);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    stop = true;
    clock.join();
    Settle();
    if (!failure.empty()) throw EMessage(failure);
    fForm->OnFinished = [this](TVTRecorderResult iResult) { fFinished.push_back(iResult); };
    fForm->resize(820, 620);
    fForm->show();
    Pump(10);
    return *fForm;
  }

  // Moves the clock in 10 ms steps with the window's events run, until iDone.
  bool Until(const std::function<bool()>& iDone, int iSteps = 1000) {
    for (int i = 0; i < iSteps; ++i) {
      if (iDone()) return true;
      Play(10);
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      QCoreApplication::sendPostedEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return iDone();
  }
  void Pump(int iMilliseconds) {
    Until([] { return false; }, iMilliseconds / 10);
  }
  // A click as the presenter gives it, then the clock runs until the command was answered.
  void Click(TVTFormButton iButton) {
    QPushButton* button = fForm->Button(iButton);
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(Until([&] { return fForm->PendingCommands() == 0; })) << button->text().toStdString();
    Pump(200);
  }
  std::string CommandAndWait(const std::string& iText) {
    TCommandResult result = Instance().RequireService<ICommandRouter>()->ExecuteCommand(iText);
    bool handled = false;
    Until([&] { return handled = result.WaitHandled(0); });
    Pump(200);
    return handled ? result.Message() : "not handled";
  }
};

TEST_F(VTRecorderFormTest, ButtonsRecordTakesThatEditOpensAndSaveHandsOver) {
  auto itemA = Tone(400, 20);
  itemA->SetTitle("Harbour Lights");
  itemA->SetArtist("The Tides");
  auto itemB = Tone(600, 10);
  TVTRecorderForm& form = OpenForm(itemA, itemB);
  EXPECT_EQ(form.windowTitle().toStdString(), "Voice Track Recorder");
  EXPECT_EQ(form.TitleLabel(slotA)->text().toStdString(), "Harbour Lights - The Tides");
  EXPECT_EQ(form.TitleEdit()->text().toStdString(), form.Recorder()->GetTitle());
  // Idle: no take to edit or save, nothing to stop.
  const struct {
    TVTFormButton Button;
    bool Enabled;
  } idle[] = {{vbPlayerAStart, true}, {vbPlayerAStop, false}, {vbPlayerBStart, true}, {vbRecordStart, true},
              {vbRecordStop, false},  {vbRecordCancel, false}, {vbEdit, false},        {vbSave, false},
              {vbCancel, true}};
  for (const auto& expected : idle)
    EXPECT_EQ(form.Button(expected.Button)->isEnabled(), expected.Enabled) << form.Button(expected.Button)->text().toStdString();
  EXPECT_EQ(form.TimeLabel(0)->text().toStdString(), "- 0:10.0");  // the preroll before A's end
  EXPECT_EQ(form.TimeLabel(2)->text().toStdString(), "--");

  fInput->Level = 0.5f;
  Click(vbRecordStart);
  ASSERT_TRUE(form.Recorder()->IsRecording());
  EXPECT_TRUE(form.Button(vbRecordStart)->isChecked());
  EXPECT_FALSE(form.Button(vbRecordStart)->isEnabled());
  EXPECT_FALSE(form.Button(vbSave)->isEnabled());
  Pump(2000);
  EXPECT_EQ(form.TimeLabel(2)->text().toStdString().substr(0, 4), "0:02");
  {
    // The microphone's level runs along: the seconds recorded of the 10 the
    // display holds, a line from the middle up to the tone's level in every column.
    QWidget* mic = form.MicWaveform();
    ASSERT_NE(mic, nullptr);
    const std::vector<float> peaks = form.Recorder()->GetMicLevels()->Peaks();
    const QStringList elapsed = form.TimeLabel(2)->text().split(':');  // "0:02.2"
    ASSERT_EQ(elapsed.size(), 2);
    const double expected = mic->width() * (elapsed[0].toDouble() * 60 + elapsed[1].toDouble()) / 10.0;
    EXPECT_NEAR(static_cast<double>(peaks.size()), expected, mic->width() * 0.02 + 2);
    ASSERT_GT(peaks.size(), 4u);
    for (size_t i = 1; i + 1 < peaks.size(); ++i) EXPECT_NEAR(peaks[i], 0.5, 0.05) << "pixel " << i;
    const QImage image = mic->grab().toImage();
    const int h = mic->height() - 2;
    const int column = static_cast<int>(peaks.size() / 2);
    const QColor background = image.pixelColor(mic->width() - 1, h / 2);  // no level there yet
    const QColor line = image.pixelColor(column, h / 2);
    EXPECT_NE(line, background);
    EXPECT_EQ(image.pixelColor(column, h / 4 + 2), line) << "up to the level";
    EXPECT_EQ(image.pixelColor(column, h / 8), background) << "and no further";
  }
  Click(vbRecordStop);
  ASSERT_FALSE(form.Recorder()->IsRecording());
  ASSERT_EQ(form.TakeList()->topLevelItemCount(), 1);
  EXPECT_EQ(form.TakeList()->topLevelItem(0)->text(0).toStdString(), "Take 1");
  EXPECT_EQ(form.TakeList()->topLevelItem(0)->text(1).toStdString(), "0:02");
  EXPECT_EQ(form.TakeList()->currentItem(), form.TakeList()->topLevelItem(0));
  EXPECT_TRUE(form.Button(vbEdit)->isEnabled());
  EXPECT_TRUE(form.Button(vbSave)->isEnabled());

  // EDIT opens the take's own items, A, the voice and B, in the mix editor.
  Click(vbEdit);
  ASSERT_TRUE(Until([&] { return form.MixEditor() != nullptr; }));
  const TVTTake take = form.Recorder()->GetTakes().front();
  IPlaylistPtr edited = form.MixEditor()->GetPlaylist();
  ASSERT_TRUE(edited);
  ASSERT_EQ(edited->GetCount(), 3);
  EXPECT_EQ(edited->GetItem(0), take.ItemA);
  EXPECT_EQ(edited->GetItem(1), take.ItemVT);
  EXPECT_EQ(edited->GetItem(2), take.ItemB);
  EXPECT_TRUE(form.MixEditor()->isVisible());
  EXPECT_TRUE(form.MixEditor()->isModal());
  // The preview starts where A hands over to the voice.
  ASSERT_TRUE(form.MixEditor()->PreviewControl());
  EXPECT_TRUE(form.MixEditor()->PreviewControl()->IsPlaying());
  form.MixEditor()->ConfirmDiscard = [] { return true; };
  form.MixEditor()->ToolbarButtonClick(tbOK);
  ASSERT_TRUE(Until([&] { return form.MixEditor() == nullptr; }));

  // A second take; a double click on the first focuses and edits it, as "VT EDIT" does.
  Click(vbRecordStart);
  Pump(1000);
  Click(vbRecordStop);
  ASSERT_EQ(form.TakeList()->topLevelItemCount(), 2);
  EXPECT_EQ(form.Recorder()->GetFocusedTake(), 1);
  QTreeWidgetItem* first = form.TakeList()->topLevelItem(0);
  form.TakeList()->setCurrentItem(first);
  EXPECT_EQ(form.Recorder()->GetFocusedTake(), 0);
  emit form.TakeList()->itemDoubleClicked(first, 0);
  ASSERT_TRUE(Until([&] { return form.MixEditor() != nullptr; }));
  EXPECT_EQ(form.MixEditor()->GetPlaylist()->GetItem(1), form.Recorder()->GetTakes()[0].ItemVT);
  form.MixEditor()->ConfirmDiscard = [] { return true; };
  form.MixEditor()->ToolbarButtonClick(tbOK);
  ASSERT_TRUE(Until([&] { return form.MixEditor() == nullptr; }));
  EXPECT_EQ(CommandAndWait("VT EDIT"), "");
  ASSERT_TRUE(Until([&] { return form.MixEditor() != nullptr; }));
  form.MixEditor()->ToolbarButtonClick(tbOK);
  ASSERT_TRUE(Until([&] { return form.MixEditor() == nullptr; }));

  // SAVE asks which take (two exist); No keeps the window as it was and
  // tells of no fault, since the user declined.
  (*fDialogs).MessageBoxAnswer = mrNo;
  Click(vbSave);
  EXPECT_TRUE(fFinished.empty());
  EXPECT_EQ((*fDialogs).MessageTexts(),
            std::vector<std::string>{"Use Take 1 and save? This will discard all other takes."});
  EXPECT_TRUE(form.isVisible());
  (*fDialogs).MessageBoxes.clear();
  // Yes hands over take 1 with the typed title.
  QTest::keyClicks(form.TitleEdit(), "-Morning");
  const std::string title = form.TitleEdit()->text().toStdString();
  (*fDialogs).MessageBoxAnswer = mrYes;
  Click(vbSave);
  ASSERT_TRUE(Until([&] { return !fFinished.empty(); }));
  EXPECT_EQ(fFinished, std::vector<TVTRecorderResult>{vrrSaved});
  EXPECT_EQ((*fDialogs).MessageTexts(),
            std::vector<std::string>{"Use Take 1 and save? This will discard all other takes."});
  TVTRecorderPtr recorder = form.Recorder();
  EXPECT_EQ(recorder->GetFinalItemVT(), recorder->GetTakes()[0].ItemVT);
  EXPECT_EQ(recorder->GetFinalItemMic()->GetTitle(), title);
  EXPECT_FALSE(form.isVisible());
}

// The titles of A and B show with the option "Show artist and title of item A and B" only.
TEST_F(VTRecorderFormTest, TheTitlesOfAAndBFollowTheirOption) {
  auto itemA = Tone(400, 20);
  itemA->SetTitle("Harbour Lights");
  itemA->SetArtist("The Tides");
  auto vt = GetVTModule(Instance());
  for (const bool shown : {true, false}) {
    TVTOptions options = vt->GetOptions();
    vt->SetOptions(shown ? options.Include(vtoShowTitle) : options.Exclude(vtoShowTitle));
    TVTRecorderForm& form = OpenForm(itemA, nullptr);
    EXPECT_EQ(form.TitleLabel(slotA)->isVisible(), shown);
    EXPECT_EQ(form.TitleLabel(slotB)->isVisible(), shown);
    EXPECT_EQ(form.TitleLabel(slotA)->text().toStdString(), "Harbour Lights - The Tides");
    // While it records, the window cannot be cancelled by its button; closing it still cancels.
    fInput->Level = 0.5f;
    Click(vbRecordStart);
    EXPECT_FALSE(form.Button(vbCancel)->isEnabled());
    Click(vbRecordStop);
    EXPECT_TRUE(form.Button(vbCancel)->isEnabled());
    fForm->OnFinished = nullptr;
    fForm.reset();
    Pump(100);
  }
}

// B's time counts down to the ramp of the caller's item while one lies
// ahead; the players' progress bars follow the module's options.
TEST_F(VTRecorderFormTest, BCountsDownToItsRampAndThePlayersShowTheirProgress) {
  auto itemA = Tone(400, 20);
  auto itemB = Tone(600, 10);
  itemB->SetCuePosition(ptRamp1, 5.0);
  auto vt = GetVTModule(Instance());
  for (const bool bars : {true, false}) {
    SCOPED_TRACE(bars ? "with progress bars" : "without");
    TVTProgressBarOptions options = vt->GetProgressBarOptions();
    vt->SetProgressBarOptions(bars ? options.Include(vpbEnabled) : options.Exclude(vpbEnabled));
    TVTRecorderForm& form = OpenForm(itemA, itemB);
    const std::string ramp = form.TimeLabel(1)->text().toStdString();
    EXPECT_EQ(ramp.substr(0, 2), "R ") << ramp;
    EXPECT_NE(ramp.find("05.0"), std::string::npos) << ramp;
    for (TVTSlot slot : {slotA, slotB}) {
      ASSERT_NE(form.ProgressBar(slot), nullptr);
      EXPECT_EQ(form.ProgressBar(slot)->isVisible(), bars);
    }
    if (bars) {
      // A plays: its bar fills from the left in another colour than what is still to play.
      Click(vbPlayerAStart);
      Pump(1000);
      const QImage image = form.ProgressBar(slotA)->grab().toImage();
      const int y = image.height() / 2;
      EXPECT_NE(image.pixelColor(1, y), image.pixelColor(image.width() - 2, y));
      Click(vbPlayerAStop);
    }
    // Past its ramp B shows how far it has played.
    form.Recorder()->GetPlayer(slotB)->SetPosition(6.0);
    form.UpdateControls();
    EXPECT_EQ(form.TimeLabel(1)->text().toStdString().substr(0, 2), "+ ");
    fForm->OnFinished = nullptr;
    fForm.reset();
    Pump(100);
  }
}

// The window opens where the presenter left it.
TEST_F(VTRecorderFormTest, TheWindowOpensWhereItWasLeft) {
  auto itemA = Tone(400, 20);
  TVTRecorderForm& first = OpenForm(itemA, nullptr);
  first.setGeometry(140, 90, 760, 560);
  Pump(50);
  const QRect left = first.geometry();
  fForm->OnFinished = nullptr;
  fForm.reset();
  Pump(50);
  TVTRecorderForm& again = OpenForm(itemA, nullptr);
  EXPECT_EQ(again.geometry(), left);
}

TEST_F(VTRecorderFormTest, FadersAndVolumeCommandsMoveEachOther) {
  TVTRecorderForm& form = OpenForm(Tone(400, 20), Tone(600, 10));
  // A remote's command moves the fader: -6 dB is below the top.
  EXPECT_EQ(CommandAndWait("VT PLAYER A VOLUME -6"), "");
  EXPECT_GT(form.VolumeTrackBar(slotA)->value(), 0);
  EXPECT_EQ(form.VolumeTrackBar(slotA)->toolTip().toStdString(), "-6.0 dB");
  EXPECT_DOUBLE_EQ(form.Recorder()->GetVolume(slotA), -6);
  // Moving the fader sets the level and the player's volume; the top is 0 dB.
  form.VolumeTrackBar(slotB)->setValue(50);
  Pump(100);
  const double db = form.Recorder()->GetVolume(slotB);
  EXPECT_LT(db, -1);
  EXPECT_NEAR(form.Recorder()->GetPlayer(slotB)->GetVolume(), db, 0.01);
  form.VolumeTrackBar(slotB)->setValue(0);
  Pump(100);
  EXPECT_DOUBLE_EQ(form.Recorder()->GetVolume(slotB), 0);
}

TEST_F(VTRecorderFormTest, ClosingCancelsAndAFailedCommandIsTold) {
  TVTRecorderForm& form = OpenForm(nullptr, Tone(600, 10));
  // No A: its buttons and fader stay off.
  EXPECT_FALSE(form.Button(vbPlayerAStart)->isEnabled());
  EXPECT_FALSE(form.VolumeTrackBar(slotA)->isEnabled());
  EXPECT_EQ(form.TitleLabel(slotA)->text().toStdString(), "(no item)");
  // A command that cannot do its work says why.
  form.SendCommand("VT EDIT");
  ASSERT_TRUE(Until([&] { return form.PendingCommands() == 0; }));
  Pump(50);
  EXPECT_EQ((*fDialogs).MessageTexts(), std::vector<std::string>{"Command \"VT EDIT\" failed: There is no take to edit."});
  // Without takes, closing the window cancels at once.
  form.close();
  ASSERT_TRUE(Until([&] { return !fFinished.empty(); }));
  EXPECT_EQ(fFinished, std::vector<TVTRecorderResult>{vrrCancelled});
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.Recorder()->GetResult(), vrrCancelled);
}

}  // namespace
}  // namespace skarvel::test

namespace skarvel::test {
namespace {

// SAVE writes the voice before the window closes: when it cannot be written
// the window stays open with its take and says why, and nothing is handed
// over; once the folder can be made, SAVE hands over the written file.
TEST_F(VTRecorderFormTest, ASaveThatCannotBeWrittenKeepsTheWindowOpenWithItsTakes) {
  TVTRecorderForm& form = OpenForm(Tone(400, 20), nullptr);
  fInput->Level = 0.5f;
  Click(vbRecordStart);
  Pump(1000);
  Click(vbRecordStop);
  ASSERT_EQ(form.TakeList()->topLevelItemCount(), 1);
  std::ofstream(fRoot / "blocked") << "a file, not a folder";
  Module()->SetOutputFolder((fRoot / "blocked" / "tracks").string());
  Click(vbSave);
  Pump(200);
  const std::vector<std::string> told = (*fDialogs).MessageTexts();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].find("Command \"VT SAVE\" failed: The voice track could not be saved: "), 0u) << told[0];
  EXPECT_NE(told[0].find("Unable to create directory"), std::string::npos) << told[0];
  EXPECT_TRUE(fFinished.empty());
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.Recorder()->GetResult(), vrrOpen);
  EXPECT_EQ(form.TakeList()->topLevelItemCount(), 1);
  EXPECT_TRUE(form.Button(vbSave)->isEnabled());
  EXPECT_EQ(form.Recorder()->GetTakes()[0].ItemMic->GetFilename().rfind("ram:", 0), 0u);

  Module()->SetOutputFolder(fOutput.string());
  Click(vbSave);
  ASSERT_TRUE(Until([&] { return !fFinished.empty(); }));
  EXPECT_EQ(fFinished, std::vector<TVTRecorderResult>{vrrSaved});
  EXPECT_EQ((*fDialogs).MessageTexts().size(), 1u);
  IFilePlaylistItemPtr voice = form.Recorder()->GetFinalItemMic();
  ASSERT_TRUE(voice);
  EXPECT_EQ(std::filesystem::path(voice->GetFilename()).parent_path(), fOutput);
  EXPECT_TRUE(std::filesystem::exists(voice->GetFilename())) << voice->GetFilename();
  EXPECT_FALSE(form.isVisible());
}

// An item that cannot be played is told as the window opens ("Error
// opening <item>: <reason>"); its slot has no player, and its buttons and
// fader stay off while the other slot works.
TEST_F(VTRecorderFormTest, AnItemThatCannotBeOpenedIsToldAndItsSlotStaysOff) {
  auto missing = CreateInstanceObject<TFilePlaylistItem>(Instance());
  missing->SetFilename((fRoot / "gone.wav").string());
  missing->SetDuration(10);
  ASSERT_TRUE(missing->IsCueable());
  TVTRecorderForm& form = OpenForm(Tone(400, 20), missing);
  const std::vector<std::string> told = (*fDialogs).MessageTexts();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].find("Error opening " + form.Recorder()->GetSlotItem(slotB)->GetSummary() + ": "), 0u)
      << told[0];
  EXPECT_FALSE(form.Recorder()->GetPlayer(slotB));
  for (TVTFormButton off : {vbPlayerBStart, vbPlayerBFadeOut, vbPlayerBStop})
    EXPECT_FALSE(form.Button(off)->isEnabled()) << form.Button(off)->text().toStdString();
  EXPECT_FALSE(form.VolumeTrackBar(slotB)->isEnabled());
  EXPECT_TRUE(form.Button(vbPlayerAStart)->isEnabled());
  EXPECT_TRUE(form.VolumeTrackBar(slotA)->isEnabled());
  EXPECT_TRUE(form.Button(vbRecordStart)->isEnabled());
}

// The configuration page shows the module's settings, changes nothing until
// it is applied, then applies folder, format, options and progress bar
// options to the module; saved, they are what the next start reads.
TEST_F(VTRecorderFormTest, TheConfigurationPageAppliesAndSavesTheModulesSettings) {
  IVTModulePtr module = Module();
  const std::string tracks = (std::filesystem::path(Instance().GetRootFolder()) / "Tracks").string();
  {
    TVTConfigPageForm page(nullptr, Instance(), true);
    ASSERT_GE(page.Pages()->count(), 3);
    EXPECT_EQ(page.Pages()->tabText(0).toStdString(), "General");
    EXPECT_EQ(page.Pages()->tabText(1).toStdString(), "Options");
    EXPECT_EQ(page.Pages()->tabText(2).toStdString(), "Progress Bar");
    EXPECT_EQ(page.FolderEdit()->text().toStdString(), fOutput.string());
    EXPECT_EQ(page.FormatLabel()->text().toStdString(), module->GetFileEncoderSettings()->GetSummary());
    // Every option on offer, ticked as the module has it (the defaults).
    ASSERT_EQ(page.Options()->count(), 7);
    EXPECT_EQ(page.Options()->item(vtoAutoStopCartwall)->text().toStdString(),
              "Automatically stop cart players at the end of recording");
    for (int row = 0; row < 7; ++row)
      EXPECT_EQ(page.Options()->item(row)->checkState() == Qt::Checked,
                module->GetOptions().Contains(static_cast<TVTOption>(row)))
          << row;
    ASSERT_EQ(page.ProgressBar()->count(), 4);
    EXPECT_EQ(page.ProgressBar()->item(vpbNearestRamp)->text().toStdString(), "Show only nearest ramp");

    page.FolderEdit()->setText(QString::fromStdString(tracks));
    page.Options()->item(vtoSaveConfirmation)->setCheckState(Qt::Unchecked);
    page.Options()->item(vtoAutoStopCartwall)->setCheckState(Qt::Checked);
    page.ProgressBar()->item(vpbEnabled)->setCheckState(Qt::Unchecked);
    page.ProgressBar()->item(vpbNearestRamp)->setCheckState(Qt::Checked);
    // The page keeps its own copy of the format: a change made meanwhile is replaced by it.
    module->GetFileEncoderSettings()->SetAudioFormat(effFLAC);
    EXPECT_EQ(module->GetOutputFolder(), fOutput.string()) << "nothing applied yet";
    EXPECT_TRUE(module->GetOptions().Contains(vtoSaveConfirmation));

    page.ApplySettings();
    EXPECT_EQ(module->GetOutputFolder(), tracks);
    EXPECT_EQ(module->GetFileEncoderSettings()->GetAudioFormat(), effWAV16);
    EXPECT_EQ(module->GetOptions(), (TVTOptions{vtoShowTitle, vtoAdjustPlayerVolume, vtoCartwall, vtoAutoStopCartwall,
                                                vtoCancelConfirmation}));
    EXPECT_EQ(module->GetProgressBarOptions(), (TVTProgressBarOptions{vpbRamp, vpbSplit, vpbNearestRamp}));
    page.SaveSettings();
  }
  auto config = Instance().GetConfig();
  EXPECT_EQ(config->ReadString("VoiceTracking", "Output", "Folder", ""), "$DATAFOLDER\\Tracks");
  EXPECT_TRUE(config->ReadOnOff("VoiceTracking", "Options", "AutoStopCartwall", false));
  EXPECT_FALSE(config->ReadOnOff("VoiceTracking", "Options", "SaveConfirmation", true));
  EXPECT_FALSE(config->ReadOnOff("VoiceTracking", "ProgressBar", "Enabled", true));
  EXPECT_TRUE(config->ReadOnOff("VoiceTracking", "ProgressBar", "NearestRamp", false));
  // The stored format is read back by a module that starts from the file.
  IFileEncoderSettingsPtr stored = std::dynamic_pointer_cast<IFileEncoderSettings>(
      Instance().GetFactory().CreateObject(IFileEncoderSettings::IID, 0));
  ASSERT_TRUE(stored);
  stored->SetConfig(config->ReadSectionValues("VoiceTracking", "Output"));
  EXPECT_EQ(stored->GetAudioFormat(), effWAV16);

  // A page opened again shows what was applied.
  TVTConfigPageForm again(nullptr, Instance(), true);
  EXPECT_EQ(again.FolderEdit()->text().toStdString(), tracks);
  EXPECT_EQ(again.Options()->item(vtoSaveConfirmation)->checkState(), Qt::Unchecked);
  EXPECT_EQ(again.Options()->item(vtoAutoStopCartwall)->checkState(), Qt::Checked);
  EXPECT_EQ(again.ProgressBar()->item(vpbEnabled)->checkState(), Qt::Unchecked);
}

// With the input unplugged the window still opens and says why it cannot record.
TEST_F(VTRecorderFormTest, AnUnpluggedInputIsToldWhenTheWindowOpens) {
  fInput->FailOpen = "The input was unplugged";
  OpenForm(Tone(400, 20), nullptr);
  EXPECT_EQ((*fDialogs).MessageTexts(),
            std::vector<std::string>{"Error setting up recording/monitoring: The input was unplugged"});
  EXPECT_TRUE(fForm->Button(vbPlayerAStart)->isEnabled());
}

}  // namespace
}  // namespace skarvel::test

namespace skarvel::test {
namespace {

// The players' stop buttons show pressed while their player does not play,
// the start buttons while it plays; every take in the list has its picture.
TEST_F(VTRecorderFormTest, StopButtonsShowStoppedPlayersAndTakesHaveTheirPicture) {
  TVTRecorderForm& form = OpenForm(Tone(400, 20), Tone(600, 10));
  const struct {
    TVTFormButton Button;
    bool Checked;
  } stopped[] = {{vbPlayerAStart, false}, {vbPlayerAStop, true}, {vbPlayerBStart, false}, {vbPlayerBStop, true}},
    aPlays[] = {{vbPlayerAStart, true}, {vbPlayerAStop, false}, {vbPlayerBStart, false}, {vbPlayerBStop, true}};
  for (const auto& expected : stopped) {
    EXPECT_TRUE(form.Button(expected.Button)->isCheckable()) << form.Button(expected.Button)->text().toStdString();
    EXPECT_EQ(form.Button(expected.Button)->isChecked(), expected.Checked)
        << form.Button(expected.Button)->text().toStdString();
  }
  Click(vbPlayerAStart);
  ASSERT_TRUE(form.Recorder()->GetPlayer(slotA)->IsPlaying());
  for (const auto& expected : aPlays)
    EXPECT_EQ(form.Button(expected.Button)->isChecked(), expected.Checked)
        << form.Button(expected.Button)->text().toStdString();
  Click(vbPlayerAStop);
  EXPECT_TRUE(form.Button(vbPlayerAStop)->isChecked());

  fInput->Level = 0.5f;
  Click(vbRecordStart);
  Pump(500);
  Click(vbRecordStop);
  ASSERT_EQ(form.TakeList()->topLevelItemCount(), 1);
  const QIcon icon = form.TakeList()->topLevelItem(0)->icon(0);
  ASSERT_FALSE(icon.isNull());
  EXPECT_FALSE(icon.pixmap(22, 22).isNull());
}

// The default effects run while the window goes on: it shows their progress
// in "Processing...", tells when they failed (the take then keeps the
// recording), and the take is as long as the voice they made.
class VTRecorderFormEffectsTest : public VTRecorderFormTest {
protected:
  TModuleClassListScope fWithTestEffects{
      {MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(), MakeModuleClass<TPlayoutModule>(),
       MakeModuleClass<TCartwallModule>(), MakeModuleClass<TScriptingModule>(), MakeModuleClass<TVTModule>(),
       MakeModuleClass<TTestVoiceEffectsModule>()}};
  std::atomic<bool> fRelease{false};

  void Configure() override {
    VTRecorderFormTest::Configure();
    WriteConfig("VoiceTracking", "[DefaultEffect0]\nType=Amplification\nVolume=-6\n");
  }
  void TearDown() override {
    fRelease = true;
    TTestVoiceEffects::Process = nullptr;
    VTRecorderFormTest::TearDown();
  }
  // Effects that report their progress and hold until the test releases them;
  // then they fail with iError or make iSeconds of voice.
  void HoldEffects(const std::string& iError, double iSeconds) {
    fRelease = false;
    TTestVoiceEffects::Process = [this, iError, iSeconds](const IFileDataPtr&,
                                                           const IProgressIndicatorPtr& iProgress) -> IFileDataPtr {
      ISimpleProgressIndicatorAccessPtr access;
      if (iProgress) {
        access = iProgress->StartSimpleProgress(100, rmPercent);
        access->SetPosition(40);
      }
      // Real time only bounds the hold, so that a blocked window fails instead of hanging.
      for (int i = 0; i < 20000 && !fRelease; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!iError.empty()) throw EMessage(iError);
      return SilentWAV(Instance(), iSeconds);
    };
  }
  // While the effects hold the command's thread the clock stands (moving it
  // waits for every worker, the held one too): only the window's events run.
  bool WhileHeld(const std::function<bool()>& iDone) { return ProcessEventsUntil(iDone); }
  // Records about a second and stops; the window shows the progress of the
  // held effects while the recorder's thread is in them.
  void RecordWhileEffectsHold(TVTRecorderForm& iForm) {
    fInput->Level = 0.5f;
    Click(vbRecordStart);
    Pump(1000);
    QTest::mouseClick(iForm.Button(vbRecordStop), Qt::LeftButton);
    ASSERT_TRUE(WhileHeld([&] { return iForm.ProgressWindow() && iForm.ProgressWindow()->isVisible(); }));
    TProgressForm* progress = iForm.ProgressWindow();
    EXPECT_EQ(progress->windowTitle().toStdString(), "Processing...");
    EXPECT_TRUE(progress->CancelButton()->isVisible());
    // The window is not held by the work: it still reads the recorder, and
    // no new recording or save comes before the take is there.
    EXPECT_FALSE(iForm.Recorder()->IsRecording());
    iForm.UpdateControls();
    for (TVTFormButton waiting : {vbRecordStart, vbSave, vbEdit, vbCancel})
      EXPECT_FALSE(iForm.Button(waiting)->isEnabled()) << iForm.Button(waiting)->text().toStdString();
    fRelease = true;
    ASSERT_TRUE(Until([&] {
      return iForm.PendingCommands() == 0 && (!iForm.ProgressWindow() || !iForm.ProgressWindow()->isVisible());
    }));
    Pump(200);
  }
};

TEST_F(VTRecorderFormEffectsTest, EffectsShowTheirProgressAndTheirFailureAndGiveTheTakeItsLength) {
  TVTRecorderForm& form = OpenForm(Tone(400, 20), nullptr);
  // Effects that make three seconds of voice out of one.
  HoldEffects("", 3.0);
  RecordWhileEffectsHold(form);
  ASSERT_EQ(form.TakeList()->topLevelItemCount(), 1);
  EXPECT_EQ(form.TakeList()->topLevelItem(0)->text(1).toStdString(), "0:03");
  EXPECT_NEAR(form.Recorder()->GetTakes()[0].ItemMic->GetDuration(), 3.0, 0.01);
  EXPECT_TRUE((*fDialogs).MessageTexts().empty());

  // Effects that fail: the presenter reads why; the take is the recording.
  HoldEffects("The compressor ran out of memory", 0);
  RecordWhileEffectsHold(form);
  ASSERT_EQ(form.TakeList()->topLevelItemCount(), 2);
  const std::vector<std::string> told = (*fDialogs).MessageTexts();
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("The compressor ran out of memory"), std::string::npos) << told[0];
  // About the second recorded (and the moments the clicks took), not the three the effects would have made.
  const double recorded = form.Recorder()->GetTakes()[1].ItemMic->GetDuration();
  EXPECT_GT(recorded, 0.9);
  EXPECT_LT(recorded, 2.0);

  // The encoding reports its progress to the window that shows it.
  TTestVoiceEffects::Process = nullptr;
  IFilePlaylistItemPtr voice = form.Recorder()->GetTakes()[1].ItemMic;
  auto encoding = std::make_shared<TWorkerProgressIndicator>();
  SaveVoiceTrackRecording(Instance(), voice, encoding);
  EXPECT_GT(encoding->Max(), 0);
  EXPECT_GT(encoding->Position(), 0);
  EXPECT_TRUE(std::filesystem::exists(voice->GetFilename())) << voice->GetFilename();
}

// The run mode with a display: the recorder's window, modal, for the first
// items of the playlist file; its buttons record and save, and the playlist
// with the voice after A goes to "<file>-vt.skp" (exit status 1).
TEST_F(VTRecorderFormTest, TheRunModeShowsTheRecorderWindowWithADisplay) {
  EXPECT_EQ(RunVoiceTrackingWindowMode(Instance(), {}), 0);
  EXPECT_EQ((*fDialogs).MessageTexts(), std::vector<std::string>{"Usage: -mode vt <playlist filename>"});
  (*fDialogs).MessageBoxes.clear();

  const std::string list = (fRoot / "show.skp").string();
  {
    IPlaylistPtr playlist = Instance().GetFactory().CreatePlaylist();
    playlist->Add(Tone(400, 20));
    playlist->Add(Tone(600, 10));
    playlist->SaveToFile(list);
  }
  std::atomic<bool> stop{false};
  std::thread clock([&] {
    while (!stop) {
      fDriver->Advance(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // The presenter, at the window the run mode shows.
  int step = 0;
  int64_t recordStart = 0;
  bool modal = false;
  QTimer presenter;
  presenter.setInterval(5);
  QObject::connect(&presenter, &QTimer::timeout, [&] {
    TVTRecorderForm* form = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* found = qobject_cast<TVTRecorderForm*>(widget); found && found->isVisible()) form = found;
    if (!form) return;
    switch (step) {
      case 0:
        modal = form->isModal();
        fInput->Level = 0.5f;
        QTest::mouseClick(form->Button(vbRecordStart), Qt::LeftButton);
        step = 1;
        break;
      case 1:
        if (form->Recorder()->IsRecording()) {
          recordStart = TickCount64();
          step = 2;
        }
        break;
      case 2:
        if (TickCount64() - recordStart >= 800) {
          QTest::mouseClick(form->Button(vbRecordStop), Qt::LeftButton);
          step = 3;
        }
        break;
      case 3:
        if (form->TakeList()->topLevelItemCount() == 1 && form->Button(vbSave)->isEnabled()) {
          QTest::mouseClick(form->Button(vbSave), Qt::LeftButton);
          step = 4;
        }
        break;
      default:
        break;
    }
  });
  presenter.start();
  // Real time bounds the run only so that a fault fails instead of hanging.
  QTimer giveUp;
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, [] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* form = qobject_cast<TVTRecorderForm*>(widget); form && form->isVisible()) form->close();
  });
  giveUp.start(60000);
  const int exitCode = RunVoiceTrackingWindowMode(Instance(), {list});
  presenter.stop();
  giveUp.stop();
  stop = true;
  clock.join();
  Settle();

  EXPECT_TRUE(modal);
  EXPECT_EQ(step, 4);
  EXPECT_EQ(exitCode, 1);
  EXPECT_TRUE((*fDialogs).MessageTexts().empty());
  IPlaylistPtr saved = Instance().GetFactory().CreatePlaylist();
  saved->LoadFromFile(list + "-vt.skp");
  ASSERT_EQ(saved->GetCount(), 3);
  auto voice = saved->GetItem(1)->AsFile();
  ASSERT_TRUE(voice);
  EXPECT_EQ(voice->GetItemType(), pitVoice);
  EXPECT_TRUE(std::filesystem::exists(voice->GetFilename())) << voice->GetFilename();
  EXPECT_GT(saved->GetItem(0)->GetCuePosition(ptStartNext), 0);
}

// The window's run mode with the recorder following the playout's cartwall.
class VTRecorderFormCartTest : public VTRecorderFormTest {
protected:
  TModuleClassListScope fWithCartwall{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                       MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                       MakeModuleClass<TScriptingModule>(), MakeModuleClass<TVTModule>(),
                                       MakeModuleClass<TVTCartwallModule>()}};
};

// The run mode with a display saves what the window's other callers get: a
// cart fired while the presenter records is in "<file>-vt.skp", in one
// container with the voice at 0 and the cart where it was fired.
TEST_F(VTRecorderFormCartTest, TheWindowsRunModeKeepsTheCartsFiredDuringTheRecording) {
  StartPlayout();
  Instance().GetPlaybackRouting()->SetSingleAssignment("Cartwall_VT", "TEST:AIR");
  auto cart = AddCart(800, 10);
  const std::string cartFile = cart->GetPlaylistItem()->AsFile()->GetFilename();
  const std::string list = (fRoot / "carts.skp").string();
  {
    IPlaylistPtr playlist = Instance().GetFactory().CreatePlaylist();
    playlist->Add(Tone(400, 20));
    playlist->Add(Tone(600, 10));
    playlist->SaveToFile(list);
  }
  std::atomic<bool> stop{false};
  std::thread clock([&] {
    while (!stop) {
      fDriver->Advance(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // The presenter: records, fires the cart 300 ms in, stops 800 ms in, saves.
  int step = 0;
  int64_t recordStart = 0;
  std::string cartFailure;
  QTimer presenter;
  presenter.setInterval(5);
  QObject::connect(&presenter, &QTimer::timeout, [&] {
    TVTRecorderForm* form = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* found = qobject_cast<TVTRecorderForm*>(widget); found && found->isVisible()) form = found;
    if (!form) return;
    switch (step) {
      case 0:
        fInput->Level = 0.5f;
        QTest::mouseClick(form->Button(vbRecordStart), Qt::LeftButton);
        step = 1;
        break;
      case 1:
        if (form->Recorder()->IsRecording()) {
          recordStart = TickCount64();
          step = 2;
        }
        break;
      case 2:
        if (TickCount64() - recordStart >= 300) {
          if (auto player = Cartwall()->GetActivePage()->GetPlayerControlOfItem(cart)) player->Play();
          else cartFailure = "the cart has no player";
          step = 3;
        }
        break;
      case 3:
        if (TickCount64() - recordStart >= 800) {
          QTest::mouseClick(form->Button(vbRecordStop), Qt::LeftButton);
          step = 4;
        }
        break;
      case 4:
        if (form->TakeList()->topLevelItemCount() == 1 && form->Button(vbSave)->isEnabled()) {
          QTest::mouseClick(form->Button(vbSave), Qt::LeftButton);
          step = 5;
        }
        break;
      default:
        break;
    }
  });
  presenter.start();
  // Real time bounds the run only so that a fault fails instead of hanging.
  QTimer giveUp;
  giveUp.setSingleShot(true);
  QObject::connect(&giveUp, &QTimer::timeout, [] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* form = qobject_cast<TVTRecorderForm*>(widget); form && form->isVisible()) form->close();
  });
  giveUp.start(60000);
  const int exitCode = RunVoiceTrackingWindowMode(Instance(), {list});
  presenter.stop();
  giveUp.stop();
  stop = true;
  clock.join();
  if (auto player = Cartwall()->GetActivePage()->GetPlayerControlOfItem(cart)) player->Stop();
  Settle();

  EXPECT_EQ(cartFailure, "");
  EXPECT_EQ(step, 5);
  EXPECT_EQ(exitCode, 1);
  IPlaylistPtr saved = Instance().GetFactory().CreatePlaylist();
  saved->LoadFromFile(list + "-vt.skp");
  ASSERT_EQ(saved->GetCount(), 3);
  auto container = std::dynamic_pointer_cast<IMultiTrackContainerPlaylistItem>(saved->GetItem(1));
  ASSERT_TRUE(container) << saved->GetItem(1)->GetTitle();
  IMultiPlaylistPtr tracks = container->GetPlaylist();
  ASSERT_EQ(tracks->GetCount(), 2);
  IFilePlaylistItemPtr voice = tracks->GetItem(0)->AsFile();
  ASSERT_TRUE(voice);
  EXPECT_EQ(voice->GetItemType(), pitVoice);
  EXPECT_TRUE(std::filesystem::exists(voice->GetFilename())) << voice->GetFilename();
  EXPECT_DOUBLE_EQ(tracks->GetMultiMetadata(0)->GetOffset(), 0);
  IFilePlaylistItemPtr fired = tracks->GetItem(1)->AsFile();
  ASSERT_TRUE(fired);
  EXPECT_EQ(fired->GetFilename(), cartFile);
  // Where it was fired, as near as the presenter's clicks go.
  EXPECT_GE(tracks->GetMultiMetadata(1)->GetOffset(), 0.25);
  EXPECT_LT(tracks->GetMultiMetadata(1)->GetOffset(), 0.8);
}

}  // namespace
}  // namespace skarvel::test
