// "VT OPEN" and the "VT" button of the playout's main window: the recorder
// opens for the focused item (A) and the one after it (B), only while the
// main window is the active one; a saved take puts the voice track into the
// playlist right after A, whose envelope took the recorder's ducking.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>

#include <atomic>
#include <thread>

#include "GUI/Playlist/PlaybackTreeView.h"
#include "MainFormTestSupport.h"
#include "Playlist/EnvelopeInterface.h"
#include "VoiceTrackingTestSupport.h"
#include "modules/VoiceTracking/GUI/VTGUIModule.h"
#include "modules/VoiceTracking/GUI/VTRecorderForm.h"

namespace skarvel::test {
namespace {

class VTOpenMainFormTest : public MainFormFixture {
protected:
  TModuleClassListScope fWithVT{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                 MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                 MakeModuleClass<TCoreGUIModule>(), MakeModuleClass<TCartwallGUIModule>(),
                                 MakeModuleClass<TPlayoutGUIModule>(), MakeModuleClass<TLayoutSkinModule>(),
                                 MakeModuleClass<TVTModule>(), MakeModuleClass<TVTGUIModule>()}};
  std::shared_ptr<TClockedToneInput> fInput;
  std::shared_ptr<TBassRecordDevice> fDevice;

  void BeforeWindow() override {
    fInput = CreateInstanceObject<TClockedToneInput>(Instance());
    fDevice = AddClockedInput(Instance(), "TONE", fInput);
    RouteVoiceTrackingForTests(Instance(), "TONE", fRoot / "voicetracks");
    auto vt = GetVTModule(Instance());
    // One take: Save asks nothing.
    TVTOptions options = vt->GetOptions();
    options.Exclude(vtoSaveConfirmation);
    vt->SetOptions(options);
  }
  void TearDown() override {
    if (fForm)
      if (auto* recorder = dynamic_cast<TVTRecorderForm*>(fForm->VoiceTrackRecorder())) {
        recorder->OnFinished = nullptr;
        delete recorder;
      }
    MainFormFixture::TearDown();
    fDevice.reset();
    fInput.reset();
  }

  TVTRecorderForm* Recorder() { return dynamic_cast<TVTRecorderForm*>(fForm->VoiceTrackRecorder()); }

  // Runs the command as a remote sends it; the clock runs on a thread of its
  // own (the recorder's opening and recording wait on it for the input)
  // while this one runs the windows' events. "" when it did its work, else why not.
  std::string Command(const std::string& iText) {
    TCommandResult result = Instance().RequireService<ICommandRouter>()->ExecuteCommand(iText);
    if (!result.Succeeded()) return result.Message();
    std::atomic<bool> stop{false};
    std::thread clock([&] {
      while (!stop) {
        fDriver->Advance(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    bool handled = false;
    for (int i = 0; i < 5000 && !handled; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      handled = result.WaitHandled(0);
    }
    stop = true;
    clock.join();
    Step();
    return handled ? result.Message() : "not handled";
  }
  // The clock moves in 10 ms steps with the windows' events run.
  void Run(int iMilliseconds) {
    for (int i = 0; i < iMilliseconds / 10; ++i) {
      fDriver->Advance(10);
      Settle();
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
  }
  void Activate() {
    QApplication::setActiveWindow(fForm.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(fForm.get()));
  }
  void FocusRow(int iRow) {
    TPlaybackTreeView* view = fForm->LastFocusedTreeView();
    ASSERT_TRUE(view);
    view->setCurrentIndex(view->model()->index(iRow, 0));
    Step();
  }
};

TEST_F(VTOpenMainFormTest, OpensTheRecorderForTheFocusedItemAndTheNextOnlyOnTheActiveMainWindow) {
  auto control = PlaylistOfABC();
  // The button is there with the voice tracking windows.
  EXPECT_TRUE(fForm->Action(maVoiceTracking)->isVisible());
  FocusRow(1);

  // Another window of the program is active: the command is refused and says why.
  {
    QDialog other(fForm.get());
    other.setWindowFlag(Qt::Window);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), &other);
    EXPECT_EQ(Command("VT OPEN"),
              "Command \"VT OPEN\" failed: The voice-track recorder opens only while the main window is the active "
              "window.");
    EXPECT_EQ(Recorder(), nullptr);
  }
  Activate();
  // "VT OPEN" takes no argument.
  EXPECT_NE(Command("VT OPEN 2"), "");
  EXPECT_EQ(Recorder(), nullptr);

  EXPECT_EQ(Command("VT OPEN"), "");
  TVTRecorderForm* form = Recorder();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->Recorder()->GetSlotItem(slotA)->GetTitle(), "B");
  EXPECT_EQ(form->Recorder()->GetSlotItem(slotB)->GetTitle(), "C");

  // Asked again while it is open: the same window, no second recorder.
  Activate();
  EXPECT_EQ(Command("VT OPEN"), "");
  EXPECT_EQ(Recorder(), form);
}

TEST_F(VTOpenMainFormTest, TheLastItemHasNoBAndASavedTakeGoesInRightAfterA) {
  auto control = PlaylistOfABC();
  FocusRow(2);
  fForm->Action(maVoiceTracking)->trigger();
  Run(100);
  TVTRecorderForm* form = Recorder();
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Recorder()->GetSlotItem(slotA)->GetTitle(), "C");
  EXPECT_EQ(form->Recorder()->GetSlotItem(slotB), nullptr);

  fInput->Level = 0.5f;
  EXPECT_EQ(Command("VT PLAYER A VOLUME -10"), "");
  EXPECT_EQ(Command("VT RECORD START"), "");
  Run(500);
  EXPECT_EQ(Command("VT RECORD STOP"), "");
  // Typed in by the presenter.
  form->TitleEdit()->clear();
  QTest::keyClicks(form->TitleEdit(), "Into the news");
  EXPECT_EQ(Command("VT SAVE"), "");
  Run(200);
  EXPECT_EQ(Recorder(), nullptr);

  // The voice track follows C, written to its file; C keeps the ducking under it.
  ASSERT_EQ(control->GetCount(), 4);
  IPlaylistItemPtr voice = control->GetItem(3);
  EXPECT_EQ(voice->GetTitle(), "Into the news");
  auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(voice);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetFilename().rfind((fRoot / "voicetracks").string(), 0), 0u) << file->GetFilename();
  EXPECT_TRUE(std::filesystem::exists(file->GetFilename()));
  EXPECT_EQ(control->GetItem(2)->GetTitle(), "C");
  EXPECT_GT(control->GetItem(2)->GetVolumeEnvelope()->GetCount(), 0);
}

}  // namespace
}  // namespace skarvel::test
