// The air-check recorder's windows offscreen on the no-sound output, driven
// by hand on the virtual clock: the screen object opens, records, pauses and
// closes a file from its toolbar and follows the text commands; its settings
// dialog and the actions' dialog write what the user set.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <filesystem>

#include "GUI/Framework/CheckList.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Framework/Peakmeter.h"
#include "Instance/actions/StandardActions.h"
#include "RecorderTestSupport.h"
#include "modules/AircheckRecorder/AircheckRecorderModule.h"
#include "modules/AircheckRecorder/GUI/AircheckRecorderGUIModule.h"
#include "modules/AircheckRecorder/GUI/AircheckRecorderWindow.h"
#include "modules/BassAudio/EncoderSettings.h"
#include "platform/audio/EncodeTestSupport.h"

namespace skarvel::test {
namespace {

namespace fs = std::filesystem;

class AircheckWindowTest : public RecorderFixture<TAircheckRecorderModule, TAircheckRecorderGUIModule> {
protected:
  void TearDown() override {
    Pump();
    RecorderFixture::TearDown();
  }
  static void Pump() {
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The instance's threads and then the window's queue.
  void SettleWindow() {
    Settle();
    Pump();
  }
  std::unique_ptr<TBaseConfigForm> OpenDialog(const IInterfacePtr& iObject) {
    IConfigFormAdapterPtr adapter = FindConfigFormAdapter(Instance(), iObject);
    if (!adapter) return nullptr;
    return std::unique_ptr<TBaseConfigForm>(adapter->CreateConfigForm(nullptr, Instance(), iObject, nullptr));
  }
  struct TButtons {
    bool Record, Pause, Open, Close;
    bool operator==(const TButtons&) const = default;
  };
  static TButtons Enabled(TAircheckRecorderToolWindowForm& iWindow) {
    return {iWindow.Button(artbRecord)->isEnabled(), iWindow.Button(artbPause)->isEnabled(),
            iWindow.Button(artbOpen)->isEnabled(), iWindow.Button(artbClose)->isEnabled()};
  }
};

TEST_F(AircheckWindowTest, ToolbarOpensRecordsPausesAndClosesAFile) {
  Route("Aircheck_Input2");
  fInput->Level = 0.5f;
  TAircheckRecorderToolWindowForm window(Instance());
  auto config = window.GetConfig();
  config->WriteInteger("InputNumber", 2);
  config->WriteString("DefaultFolder", (fFolder / "air").string());
  config->WriteString("AudioFormat", "WAV16");
  window.SetConfig(config);
  window.show();
  EXPECT_EQ(Enabled(window), (TButtons{false, false, true, false}));
  EXPECT_EQ(window.FileLabel()->text(), "");

  // "Open" proposes the default name in the (new) default folder; the user keeps it.
  std::string proposed;
  TAircheckRecorderToolWindowForm::SaveDialogRunner() = [&](QWidget*, const std::string& iProposal,
                                                            const std::string& iExtension) {
    proposed = iProposal;
    EXPECT_EQ(iExtension, "wav");
    EXPECT_TRUE(fs::is_directory(fs::path(iProposal).parent_path()));
    return (fFolder / "air" / "morning.wav").string();
  };
  QTest::mouseClick(window.Button(artbOpen), Qt::LeftButton);
  EXPECT_EQ(fs::path(proposed).parent_path(), fFolder / "air");
  EXPECT_EQ(fs::path(proposed).extension(), ".wav");
  ASSERT_EQ(window.Recorder()->GetState(), asPaused);
  EXPECT_EQ(Enabled(window), (TButtons{true, false, false, true}));
  EXPECT_TRUE(window.Button(artbPause)->isChecked());
  EXPECT_EQ(window.FileLabel()->text(), "(0:00) morning.wav");

  QTest::mouseClick(window.Button(artbRecord), Qt::LeftButton);
  EXPECT_EQ(window.Recorder()->GetState(), asActive);
  EXPECT_EQ(Enabled(window), (TButtons{false, true, false, false}));
  EXPECT_TRUE(window.Button(artbRecord)->isChecked());
  EXPECT_FALSE(window.Peakmeter()->State().Muted);
  fDriver->Advance(3000);
  Settle();
  window.UpdateDisplay();
  EXPECT_EQ(window.FileLabel()->text(), "(0:03) morning.wav");

  QTest::mouseClick(window.Button(artbPause), Qt::LeftButton);
  EXPECT_EQ(window.Recorder()->GetState(), asPaused);
  EXPECT_TRUE(window.Peakmeter()->State().Muted);
  QTest::mouseClick(window.Button(artbClose), Qt::LeftButton);
  EXPECT_TRUE(Eventually([&] { return window.Recorder()->GetState() == asNotInitialized; }));
  window.UpdateButtons();
  EXPECT_EQ(Enabled(window), (TButtons{false, false, true, false}));
  EXPECT_EQ(window.FileLabel()->text(), "");

  const auto probed = audio::test::ProbeAudioFile((fFolder / "air" / "morning.wav").string());
  ASSERT_TRUE(probed.Ok);
  EXPECT_NEAR(probed.Duration, 3.0, 0.05);
}

TEST_F(AircheckWindowTest, TheWindowFollowsCommandsAndCancellingTheSaveDialogOpensNothing) {
  Route("Aircheck_Input1");
  TAircheckRecorderToolWindowForm window(Instance());
  auto config = window.GetConfig();
  config->WriteString("DefaultFolder", fFolder.string());
  config->WriteString("RemoteID", "AIR2");
  config->WriteString("AudioFormat", "WAV16");
  window.SetConfig(config);
  TAircheckRecorderToolWindowForm::SaveDialogRunner() = [](QWidget*, const std::string&, const std::string&) {
    return std::string();
  };
  window.ButtonClicked(artbOpen);
  EXPECT_EQ(window.Recorder()->GetState(), asNotInitialized);

  const auto command = [&](const std::string& iText) {
    GetActionCommandRouter(Instance())->ExecuteCommand(iText);
    SettleWindow();
  };
  command("AIR2 OPEN");
  EXPECT_EQ(Enabled(window), (TButtons{true, false, false, true}));
  EXPECT_NE(window.FileLabel()->text().toStdString().find(".wav"), std::string::npos);
  command("AIR2 ON");
  EXPECT_EQ(Enabled(window), (TButtons{false, true, false, false}));
  command("AIR2 CLOSE");
  EXPECT_TRUE(Eventually([&] { return window.Recorder()->GetState() == asNotInitialized; }));
  Pump();
  EXPECT_EQ(Enabled(window), (TButtons{false, false, true, false}));
  // Stored and read back, the settings make the same recorder.
  TAircheckRecorderToolWindowForm again(Instance());
  again.SetConfig(window.GetConfig());
  EXPECT_EQ(again.Recorder()->GetRemoteID(), "AIR2");
  EXPECT_EQ(again.Recorder()->GetDefaultFolder(), fFolder.string());
  EXPECT_EQ(again.Recorder()->GetEncoderSettings()->GetAudioFormat(), effWAV16);
}

TEST_F(AircheckWindowTest, SettingsDialogWritesTheRecorderAndRefusesAnEmptySeparation) {
  auto wrapper = CreateInstanceObject<TToolWindowWrapper>(Instance(), new TAircheckRecorderToolWindowForm(Instance()));
  auto* window = dynamic_cast<TAircheckRecorderToolWindowForm*>(wrapper->GetForm());
  auto config = window->GetConfig();
  config->WriteInteger("InputNumber", 9);  // read as 8
  config->WriteInteger("Separation", 2);
  config->WriteString("CueSheetItemTypes", "Music,Jingle");
  window->SetConfig(config);

  auto dialog = OpenDialog(wrapper);
  auto* form = dynamic_cast<TAircheckRecorderToolWindowConfigForm*>(dialog.get());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->windowTitle(), "Configure Aircheck Recorder");
  EXPECT_EQ(form->Input()->currentIndex(), 7);
  EXPECT_EQ(form->Input()->currentText(), "Aircheck Input 8");
  EXPECT_EQ(form->Separation()->text(), "2");
  EXPECT_EQ(form->FilenameFormat()->text(), "%Y%M%D-%h%m%s");
  EXPECT_EQ(form->RemoteIDEdit()->text(), "AIRCHECK");
  EXPECT_FALSE(form->RemoteControlGroup()->isHidden());
  EXPECT_EQ(form->CueSheetItemTypes()->item(pitJingle)->checkState(), Qt::Checked);
  EXPECT_EQ(form->CueSheetItemTypes()->item(pitNews)->checkState(), Qt::Unchecked);
  EXPECT_NE(form->FormatSummary()->text().toStdString().find("MP3"), std::string::npos)
      << form->FormatSummary()->text().toStdString();

  form->Input()->setCurrentIndex(2);
  form->Separation()->setText("5");
  form->Folder()->setText("/srv/aircheck");
  form->FilenameFormat()->setText("Air-%Y%M%D");
  form->CueSheetEnabled()->setChecked(true);
  form->CueSheetItemTypes()->item(pitJingle)->setCheckState(Qt::Unchecked);
  form->RemoteIDEdit()->setText("STUDIO2");
  form->WorkingSettings()->SetAudioFormat(effFLAC);
  form->OkClicked();
  auto recorder = window->Recorder();
  EXPECT_EQ(recorder->GetInputNumber(), 3);
  EXPECT_EQ(recorder->GetSeparation(), 5);
  EXPECT_EQ(recorder->GetDefaultFolder(), "/srv/aircheck");
  EXPECT_EQ(recorder->GetFilenameFormat(), "Air-%Y%M%D");
  EXPECT_TRUE(recorder->GetCueSheetEnabled());
  EXPECT_EQ(recorder->GetCueSheetItemTypes(), TPlaylistItemTypes{pitMusic});
  EXPECT_EQ(recorder->GetRemoteID(), "STUDIO2");
  EXPECT_EQ(recorder->GetEncoderSettings()->GetAudioFormat(), effFLAC);

  // An empty separation cannot be saved: the recorder keeps its value.
  auto second = OpenDialog(wrapper);
  auto* again = dynamic_cast<TAircheckRecorderToolWindowConfigForm*>(second.get());
  again->Separation()->clear();
  again->Input()->setCurrentIndex(0);
  EXPECT_THROW(again->Save(), std::exception);
  EXPECT_EQ(recorder->GetSeparation(), 5);
}

TEST_F(AircheckWindowTest, ActionDialogEditsTheRemoteID) {
  struct TCase {
    std::string Typed;
    std::string Stored;
  };
  for (const TCase& c : {TCase{"STUDIO2", "STUDIO2"}, TCase{"", "AIRCHECK"}}) {
    auto action = CreateInstanceObject<TAircheckRecorderPauseAction>(Instance());
    auto dialog = OpenDialog(action);
    auto* form = dynamic_cast<TBaseAircheckRecorderActionConfigForm*>(dialog.get());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->RemoteID()->text(), "");  // the default shows as empty
    form->RemoteID()->setText(QString::fromStdString(c.Typed));
    form->OkClicked();
    EXPECT_EQ(action->GetCommandText(), c.Stored + " OFF");
  }
}

}  // namespace
}  // namespace skarvel::test
