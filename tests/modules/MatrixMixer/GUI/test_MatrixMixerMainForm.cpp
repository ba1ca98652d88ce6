// The matrix mixer's window: a click in the grid routes an input to an
// output (heard on the output), the grid follows changes made by commands,
// and a set saved from the window loads again.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTableWidget>
#include <QTest>

#include <cmath>
#include <fstream>
#include <unistd.h>

#include "GUI/GUIFixtures.h"
#include "GUI/GUITestSupport.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "Instance/services/RemoteInterfaces.h"
#include "modules/BassAudio/EngineTestSupport.h"
#include "modules/BassAudio/RecordInputSupport.h"
#include "modules/BassAudio/RecordDevice.h"
#include "modules/MatrixMixer/GUI/MatrixMixerMainForm.h"

namespace skarvel::test {
namespace {

// Works the matrix mixer's window with mouse and key events on test devices, and judges the result
// by the mix points the module holds, the cells the form shows and the level on the outputs. A
// click or key in the grid sets a mix point in the module, which opens the input and output;
// commands and loaded files change the same mix points, and the grid follows. The inputs have
// levels 0.5 and 0.25, so the peak tells which are routed, and both together give 0.75. MatrixPeak
// returns the largest absolute sample, or 0 for an empty capture.
float MatrixPeak(const std::vector<float>& iSamples) {
  float peak = 0;
  for (float sample : iSamples) peak = std::max(peak, std::fabs(sample));
  return peak;
}

// Two tone inputs and two outputs a capture can hear; the devices have
// names of their own beside their IDs.
class MatrixMixerWindowTest : public EngineFixture {
protected:
  TModuleClassListScope fMixerModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                       MakeModuleClass<TMatrixMixerModule>()}};
  void Configure() override { WriteConfig("bass", "[NoAudio]\nClockSource=BassDevice0\n"); }

  std::shared_ptr<TToneInput> fTone1, fTone2;
  std::shared_ptr<TTestOutput> fOut1, fOut2;
  // The process ID keeps parallel runs apart, and the spaces in the name make the LOAD command
  // cope with a path that contains them.
  std::filesystem::path fFolder =
      std::filesystem::temp_directory_path() / ("skarvel matrix window " + std::to_string(::getpid()));

  // The devices are added after the base has set up the instance and before a test creates its
  // form, so the form finds them when it builds its grid.
  void SetUp() override {
    EngineFixture::SetUp();
    fTone1 = CreateInstanceObject<TToneInput>(Instance());
    fTone2 = CreateInstanceObject<TToneInput>(Instance());
    fTone1->Level = 0.5f;
    fTone2->Level = 0.25f;
    // IDs and names differ on purpose: mix points and files use the ID, while the grid shows the
    // name, so a mix-up of the two would be noticed.
    for (auto [id, name, tone] : {std::tuple{"IN1", "Studio Mic", fTone1}, std::tuple{"IN2", "Phone Hybrid", fTone2}})
      Instance().GetRecordDevices()->Add(
          CreateInstanceObject<TBassRecordDevice>(Instance(), tone, 0, 2, 1, false, "TEST", id, name, "", 0));
    fOut1 = AddTestOutput(Instance(), "OUT1", 2, 1);
    fOut2 = AddTestOutput(Instance(), "OUT2", 2, 1);
    std::filesystem::create_directories(fFolder);
  }
  // The runner may hold references to a test's local variables, so it is removed first. Pending
  // events are handled while the instance still exists.
  void TearDown() override {
    SetFileDialogRunner(nullptr);
    DrainEvents();
    std::filesystem::remove_all(fFolder);
    EngineFixture::TearDown();
  }
  IMatrixMixerModulePtr Mixer() {
    return std::dynamic_pointer_cast<IMatrixMixerModule>(Instance().GetModules()->Find(IMatrixMixerModule::IID, true));
  }
  // An output without a mixer is not in use and counts as silent. Otherwise this advances the
  // engine by 200 while capturing, so each call also moves the engine's time on.
  float Heard(const std::shared_ptr<TTestOutput>& iOutput) {
    if (!iOutput->Mixer()) return 0;
    audio::AudioCapture capture(iOutput->Mixer());
    fDriver->Advance(200);
    return MatrixPeak(capture.Take());
  }
  // The position in Inputs() is also the grid's row. Returns -1 for an unknown ID.
  static int Row(const TMatrixMixerMainForm& iForm, const std::string& iInputID) {
    for (size_t i = 0; i < iForm.Inputs().size(); ++i)
      if (iForm.Inputs()[i].ID == iInputID) return static_cast<int>(i);
    return -1;
  }
  // Returns the position in Outputs(), not the grid's column. Column 0 of the grid holds the input
  // names, so output 1 stands in grid column 2; code that addresses the grid directly adds 1.
  static int Column(const TMatrixMixerMainForm& iForm, const std::string& iOutputID) {
    for (size_t i = 0; i < iForm.Outputs().size(); ++i)
      if (iForm.Outputs()[i].ID == iOutputID) return static_cast<int>(i);
    return -1;
  }
  // A real click on the cell, as the user makes it.
  static void Click(TMatrixMixerMainForm& iForm, int iRow, int iOutput) {
    // Takes an output's position and adds the names' column itself. The click goes to the viewport
    // because visualRect() gives viewport coordinates, so the cell must be laid out and visible.
    QTableWidget* grid = iForm.Grid();
    const QRect cell = grid->visualRect(grid->model()->index(iRow, iOutput + 1));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
  }
};

}  // namespace

TEST_F(MatrixMixerWindowTest, ListsInputsAsRowsAndOutputsAsColumnsByTheirNames) {
  TMatrixMixerMainForm form(Instance());
  // One row for each input the form lists, whichever others there are beside the two added here;
  // the tests therefore look rows up by ID.
  EXPECT_EQ(form.Grid()->rowCount(), static_cast<int>(form.Inputs().size()));
  ASSERT_GE(Row(form, "IN1"), 0);
  ASSERT_GE(Row(form, "IN2"), 0);
  EXPECT_EQ(form.Grid()->item(Row(form, "IN1"), 0)->text().toStdString(), "Studio Mic");
  EXPECT_EQ(form.Grid()->item(Row(form, "IN2"), 0)->text().toStdString(), "Phone Hybrid");
  const int out2 = Column(form, "OUT2");
  ASSERT_GE(out2, 0);
  EXPECT_EQ(form.Grid()->horizontalHeaderItem(out2 + 1)->text().toStdString(), "OUT2");
  EXPECT_EQ(form.Grid()->columnWidth(out2 + 1), 28);
  EXPECT_TRUE(TMatrixMixerMainForm::IsAvailable(Instance()));
}

TEST_F(MatrixMixerWindowTest, AClickRoutesTheInputToTheOutputAndASecondClickEndsIt) {
  TMatrixMixerMainForm form(Instance());
  // Gives the grid room, so that the cells to be clicked lie inside the visible area.
  form.resize(600, 300);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const int out1 = Column(form, "OUT1");
  const int in1 = Row(form, "IN1"), in2 = Row(form, "IN2");
  Click(form, in1, out1);
  EXPECT_TRUE(Mixer()->HasMixPoint("IN1", "OUT1"));
  EXPECT_TRUE(form.ShowsMixPoint(in1, out1));
  EXPECT_FALSE(form.ShowsMixPoint(in2, out1));
  // Lets the new routing run for a moment before its level is measured.
  fDriver->Advance(50);
  EXPECT_NEAR(Heard(fOut1), 0.5f, 0.01f);
  // The output that was not clicked must not have been opened at all.
  EXPECT_EQ(fOut2->Uses(), 0);

  // A click in another row focuses that row and switches its cell.
  Click(form, in2, out1);
  EXPECT_TRUE(Mixer()->HasMixPoint("IN2", "OUT1"));
  fDriver->Advance(50);
  // The peaks add up: 0.5 + 0.25 = 0.75.
  EXPECT_NEAR(Heard(fOut1), 0.75f, 0.02f) << "both inputs mixed on the output";

  // The mix points are removed one at a time; the output is released once the last one is gone.
  Click(form, in2, out1);
  Click(form, in1, out1);
  EXPECT_FALSE(form.ShowsMixPoint(in1, out1));
  EXPECT_EQ(Mixer()->GetAllMixPoints()->GetCount(), 0);
  EXPECT_EQ(fOut1->Uses(), 0) << "the routing ended";
}

TEST_F(MatrixMixerWindowTest, SpaceSwitchesTheCurrentCellAsAClickDoes) {
  TMatrixMixerMainForm form(Instance());
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const int out2 = Column(form, "OUT2");
  // Key presses act on the current cell, so the grid needs the focus and a current cell before
  // Space is sent.
  form.Grid()->setFocus();
  form.Grid()->setCurrentCell(Row(form, "IN1"), out2 + 1);
  QTest::keyClick(form.Grid(), Qt::Key_Space);
  EXPECT_TRUE(Mixer()->HasMixPoint("IN1", "OUT2"));
  fDriver->Advance(50);
  EXPECT_NEAR(Heard(fOut2), 0.5f, 0.01f);
  QTest::keyClick(form.Grid(), Qt::Key_Space);
  EXPECT_FALSE(Mixer()->HasMixPoint("IN1", "OUT2"));
  // On the names' column Space switches nothing.
  form.Grid()->setCurrentCell(Row(form, "IN1"), 0);
  QTest::keyClick(form.Grid(), Qt::Key_Space);
  EXPECT_EQ(Mixer()->GetAllMixPoints()->GetCount(), 0);
}

TEST_F(MatrixMixerWindowTest, AnInputThatCannotOpenIsReportedAndLeavesNoMixPoint) {
  // Makes the second input refuse to open, with this text as its reason.
  fTone2->FailOpen = "Input busy";
  TMatrixMixerMainForm form(Instance());
  form.resize(600, 300);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  // Collects message boxes in place of showing them, so the click returns and the text can be
  // checked.
  TDialogServiceScope dialogs;
  Click(form, Row(form, "IN2"), Column(form, "OUT1"));
  ASSERT_EQ(dialogs->MessageBoxes.size(), 1u);
  // The device's own reason has to reach the user, so the text is searched for it and not compared
  // as a whole.
  EXPECT_NE(dialogs->MessageBoxes[0].Text.find("Input busy"), std::string::npos) << dialogs->MessageBoxes[0].Text;
  EXPECT_FALSE(Mixer()->HasMixPoint("IN2", "OUT1"));
  EXPECT_FALSE(form.ShowsMixPoint(Row(form, "IN2"), Column(form, "OUT1")));
  EXPECT_EQ(fOut1->Uses(), 0) << "the output opened for it is let go";
}

TEST_F(MatrixMixerWindowTest, TheMouseHighlightsItsRowAndColumnUntilItLeavesTheGrid) {
  TMatrixMixerMainForm form(Instance());
  form.resize(600, 300);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const int out2 = Column(form, "OUT2");
  QTableWidget* grid = form.Grid();
  // From another cell first: a move to where the pointer already is would be no move.
  QTest::mouseMove(grid->viewport(), grid->visualRect(grid->model()->index(Row(form, "IN1"), 0)).center());
  ASSERT_TRUE(ProcessEventsUntil([&] { return form.HoverRow() == Row(form, "IN1"); }, 2000));
  // Hover columns are the grid's own, with the names at 0, unlike ShowsMixPoint(), which takes an
  // output's position.
  EXPECT_EQ(form.HoverColumn(), 0);
  QTest::mouseMove(grid->viewport(), grid->visualRect(grid->model()->index(Row(form, "IN2"), out2 + 1)).center());
  ASSERT_TRUE(ProcessEventsUntil([&] { return form.HoverRow() == Row(form, "IN2"); }, 2000));
  EXPECT_EQ(form.HoverColumn(), out2 + 1);
  QEvent leave(QEvent::Leave);
  // sendEvent() delivers the event before it returns, so the highlight can be checked at once
  // without waiting.
  QCoreApplication::sendEvent(grid->viewport(), &leave);
  EXPECT_EQ(form.HoverRow(), -1);
  EXPECT_EQ(form.HoverColumn(), -1);
}

TEST_F(MatrixMixerWindowTest, TheGridFollowsMixPointsLoadedByCommand) {
  TMatrixMixerMainForm form(Instance());
  const std::string file = (fFolder / "evening set.txt").string();
  // The temporary stream is closed at the end of this statement, so the file is complete when the
  // command reads it.
  std::ofstream(file) << "IN2 > OUT2\nIN1 > OUT1\n";
  Instance().RequireService<IRemoteController>()->ExecuteCommand("MATRIXMIXER LOAD " + file);
  Settle();
  // The grid is updated through the event loop, so the test keeps processing events until the
  // loaded cell shows.
  ASSERT_TRUE(ProcessEventsUntil([&] { return form.ShowsMixPoint(Row(form, "IN2"), Column(form, "OUT2")); }));
  EXPECT_TRUE(form.ShowsMixPoint(Row(form, "IN1"), Column(form, "OUT1")));
  // A cell that is not in the file must stay off, which also catches rows and columns being
  // swapped.
  EXPECT_FALSE(form.ShowsMixPoint(Row(form, "IN1"), Column(form, "OUT2")));
  EXPECT_NEAR(Heard(fOut2), 0.25f, 0.01f);
}

TEST_F(MatrixMixerWindowTest, SaveAndLoadGoThroughTheFileDialogAndSkipLinesOfDevicesThatAreGone) {
  TMatrixMixerMainForm form(Instance());
  // Set directly in the module, not by clicks, so saving must take the mix points from there.
  Mixer()->SetMixPoint("IN1", "OUT2");
  Mixer()->SetMixPoint("IN2", "OUT1");
  std::vector<TFileDialogRequest> asked;
  std::string answerFile = (fFolder / "morning.txt").string();
  // The runner stands in for the file dialog and records each request. It captures answerFile by
  // reference, so giving that variable a new path below changes the next answer without installing
  // another runner.
  SetFileDialogRunner([&](const TFileDialogRequest& iRequest) {
    asked.push_back(iRequest);
    TFileDialogAnswer answer;
    answer.Accepted = true;
    answer.Files = {answerFile};
    return answer;
  });
  // The runner answers at once, so the file is already written when trigger() returns.
  form.SaveAction()->trigger();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].Save);
  EXPECT_EQ(asked[0].Filter, "Text files (*.txt)|*.txt|Any file|*.*");
  EXPECT_EQ(asked[0].DefaultExtension, "txt");
  std::ifstream saved(answerFile);
  const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("IN1 > OUT2"), std::string::npos);
  EXPECT_NE(text.find("IN2 > OUT1"), std::string::npos);

  // A set naming an input that is gone: the rest takes effect.
  answerFile = (fFolder / "old studio.txt").string();
  std::ofstream(answerFile) << "IN9 > OUT1\nIN1 > OUT1\n";
  form.LoadAction()->trigger();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_FALSE(asked[1].Save);
  // Loading replaces the set: the two earlier mix points are gone, the line with the unknown IN9
  // is skipped, and only IN1 > OUT1 remains.
  ASSERT_EQ(Mixer()->GetAllMixPoints()->GetCount(), 1);
  // The module lists a mix point in the same form as a line of the file: input, arrow, output.
  EXPECT_EQ(Mixer()->GetAllMixPoints()->GetItem(0), "IN1 > OUT1");
  EXPECT_TRUE(form.ShowsMixPoint(Row(form, "IN1"), Column(form, "OUT1")));
  EXPECT_FALSE(form.ShowsMixPoint(Row(form, "IN1"), Column(form, "OUT2")));

  // A cancelled dialog changes nothing; a missing file is reported.
  SetFileDialogRunner([](const TFileDialogRequest&) { return TFileDialogAnswer{}; });
  // A default answer is not accepted, so loading stops before any file is touched.
  form.LoadAction()->trigger();
  EXPECT_EQ(Mixer()->GetAllMixPoints()->GetCount(), 1);
  // This answer is accepted but names a file that was never created, so the failure comes from
  // reading and not from the dialog.
  SetFileDialogRunner([&](const TFileDialogRequest&) {
    TFileDialogAnswer answer;
    answer.Accepted = true;
    answer.Files = {(fFolder / "missing.txt").string()};
    return answer;
  });
  // Created only now, because just the load below is expected to show a message, and exactly one.
  TDialogServiceScope dialogs;
  form.LoadAction()->trigger();
  EXPECT_EQ(dialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(Mixer()->GetAllMixPoints()->GetCount(), 1) << "nothing changed before the file was read";
}

}  // namespace skarvel::test
