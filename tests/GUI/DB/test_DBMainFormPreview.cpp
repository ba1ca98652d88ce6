// The database manager's preview bar on the audio engine's no-sound output
// with the clock driven by hand: what a preview plays is recorded from the
// output the "SkarvelDB" node is routed to, and the bar is read after the
// clock has moved. Items come from a library the test fills.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <filesystem>

#include "DB/DBManagerStart.h"
#include "DB/DBSchema.h"
#include "DB/SQLDBAccess.h"
#include "DBManagerTestSupport.h"
#include "GUI/DB/DBImportFilesForm.h"
#include "GUI/DB/DBItemListModel.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/CountdownCases.h"
#include "GUI/GUITestSupport.h"
#include "GUI/Player/PreListenOnAirMark.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "Playlist/InfiniteSilencePlaylistItem.h"
#include "PlayoutTestSupport.h"
#include "modules/BassAudio/TranscoderTestSupport.h"
#include "modules/Playout/SourceControlClasses.h"

namespace skarvel {
namespace {

using test::WaitForGUI;

// Gives each test a playout environment and an SQLite library with one storage folder. A test
// stores items with StoreTone or StoreItem, opens the window on one of them with OpenWith, lets
// time pass with Play, and then takes the recordings of fPFL and fAir to see which output sounded.
// Settle comes between an action and its checks so that pending work is done first.
class DBMainFormPreview : public test::PlayoutFixture {
 protected:
  // The base set-up has to run first because everything below works on Instance(). The schema must
  // exist before the storage row is inserted.
  void SetUp() override {
    PlayoutFixture::SetUp();
    TModuleDescription classes;
    classes.ProvidesClass<TPlayoutSourceControlClasses>(ISourceControlClasses::IID);
    for (const auto& c : classes.Classes) Instance().GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
    // The node as the database module declares it, routed to the recorded PFL output.
    DeclareDBManagerPreviewNode(Instance());
    // This assignment is what brings previews to fPFL. A test of the fallback has to clear it
    // first.
    Instance().GetPlaybackRouting()->SetSingleAssignment(DBMANAGER_PREVIEW_ROUTING_NODE, "TEST:PFL");
    Settle();

    // The trailing slash matters: file names are appended to this path directly.
    fStorage = Instance().GetRootFolder() + "storage/";
    std::filesystem::create_directories(fStorage);
    fConnection = fDatabase.Connect();
    CreateDatabaseSchema(fConnection, stSQLite);
    auto storage = fConnection->PrepareStatement("INSERT INTO storages (name, defaultLocation) VALUES ('Music', :l)");
    storage->SetStringByName("l", fStorage);
    storage->ExecuteUpdatePrepared();
    TDBAccessConfig config;
    config.DefaultStation = "1";
    // The library is opened through the connection string, apart from fConnection, which stays
    // open so that tests can run SQL of their own.
    fAccess = TBaseSQLDBAccess::Create(Instance(), config, stSQLite, fDatabase.ConnectionString(),
                                       TDBAuthData::NewCredentials(DB_ADMIN_USER, DB_ADMIN_PASSWORD), true);
  }
  void TearDown() override {
    // The library was created with Instance(), so it and the connection are let go before the base
    // class takes the environment down.
    fAccess.reset();
    fConnection.reset();
    PlayoutFixture::TearDown();
  }

  // A stored item of a tone file in the storage; its database ID.
  std::string StoreTone(int iFrequency, double iSeconds, const std::string& iTitle) {
    // The title doubles as the file name, so two tones stored under one title in a test would
    // share a file, the later copy overwriting the earlier.
    const std::string file = fStorage + iTitle + ".wav";
    std::filesystem::copy_file(test::SineFile(iFrequency, iSeconds), file,
                               std::filesystem::copy_options::overwrite_existing);
    auto item = SineItem(iFrequency, iSeconds);
    // The item is built for the generated sine file and then pointed at its copy, so the library
    // refers to a file inside its own storage.
    item->SetFilename(file);
    item->SetTitle(iTitle);
    item->SetArtist("Test Tones");
    return fAccess->AddPlaylistItem(item, "");
  }
  std::string StoreItem(const IPlaylistItemPtr& iItem) { return fAccess->AddPlaylistItem(iItem, ""); }

  // The window on the library, its list read, with the row of that item selected.
  std::unique_ptr<TDBMainForm> OpenWith(const std::string& iSelectedID) {
    auto form = std::make_unique<TDBMainForm>(Instance(), fAccess);
    form->show();
    // ASSERT macros need a function returning void, so a list that never gets ready is only
    // reported here and the form is returned all the same.
    EXPECT_TRUE(WaitForGUI([&] { return form->Model().Ready(); }));
    Select(*form, iSelectedID);
    return form;
  }
  void Select(TDBMainForm& ioForm, const std::string& iID) {
    int found = -1;
    // The rows are scanned afresh on each poll because the model may still be filling. Keys are
    // numbers, and are compared as text with the ID the library returned.
    WaitForGUI([&] {
      for (int row = 0; row < ioForm.Model().rowCount(); ++row)
        if (std::to_string(ioForm.Model().KeyAt(row)) == iID) found = row;
      return found >= 0;
    });
    if (found < 0) ADD_FAILURE() << "no row of item " << iID << " among " << ioForm.Model().rowCount();
    ioForm.ItemList()->selectRow(found);
  }
  // What the PFL output played of the tone since the last look.
  std::vector<test::TToneSegment> Heard(int iFrequency) { return test::Timeline(fPFL->Take(), {iFrequency}); }
  // The preview bar's idle look.
  static void ExpectIdle(TDBMainForm& iForm) {
    // No player and a checked but disabled stop button together make up the idle state. The time
    // label shows dashes rather than zeros, and the tooltip that names the playing item is empty.
    EXPECT_EQ(iForm.PreviewPlayer(), nullptr);
    EXPECT_FALSE(iForm.PFLSlider()->isEnabled());
    EXPECT_EQ(iForm.PFLSlider()->value(), 0);
    EXPECT_FALSE(iForm.PFLEndButton()->isEnabled());
    EXPECT_FALSE(iForm.PFLStopButton()->isEnabled());
    EXPECT_TRUE(iForm.PFLStopButton()->isChecked());
    EXPECT_FALSE(iForm.PFLStartButton()->isChecked());
    EXPECT_EQ(iForm.PFLTimeLabel()->text().toStdString(), "---");
    EXPECT_TRUE(iForm.PreviewBar()->toolTip().isEmpty());
  }

  test::TDialogServiceScope fDialogs;
  // Declared before the connection and the library, so it is destroyed after both of them.
  TDBTestDatabase fDatabase{{SQLTestSQLite, stSQLite}};
  ISQLConnectionPtr fConnection;
  std::shared_ptr<TBaseSQLDBAccess> fAccess;
  std::string fStorage;
};

TEST_F(DBMainFormPreview, APreviewFallingBackOntoTheAirIsHeardThereWhileTheBarSaysSo) {
  // Only the playback device chosen: the manager's node falls back through
  // the default PFL to it, while music plays there.
  auto routing = Instance().GetPlaybackRouting();
  // The music's node hangs on "Default", which is assigned to TEST:AIR below, so the music is
  // recorded by fAir.
  routing->AddNode("Player0_0", "Default", "", "Playlist 1\\Player 1\\Playback", 0, ncPlayback, {});
  routing->SetSingleAssignment(DBMANAGER_PREVIEW_ROUTING_NODE, "");
  routing->SetSingleAssignment("Default", "TEST:AIR");
  Settle();
  auto creators = Instance().GetService<IAudioCreators>();
  ASSERT_TRUE(creators);
  // The music lasts 30 s while the three steps play 1 s each, so it cannot run out before the last
  // check.
  ISourceControlPtr music = CreateSourceControl(Instance(), sckExtPFL, SineItem(400, 30.0)->BuildSource(apOnAir),
                                                creators->CreatePlaybackSink("Player0_0"));
  music->Play();
  auto form = OpenWith(StoreTone(600, 6.0, "Station Theme"));
  const struct {
    const char* Name;
    const char* PFLDevice;
    bool OnAir;
  } steps[] = {{"falling back to the playback device", "", true},
               {"a PFL device of its own", "TEST:PFL", false},
               {"taken away again", "", true}};
  // The steps share one window and build on each other: the third has to undo what the second
  // changed, so the mark must follow the routing in both directions.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Name);
    routing->SetSingleAssignment("DefaultPFL", step.PFLDevice);
    Settle();
    EXPECT_TRUE(WaitForGUI([&] { return form->PreListenOnAirMark()->GoesOnAir() == step.OnAir; }));
    // isVisibleTo asks whether the mark would show within its window, whatever the state of the
    // window itself.
    EXPECT_EQ(form->PreListenOnAirMark()->isVisibleTo(form.get()), step.OnAir);
    // Both recordings are emptied before the click, so the checks below see this step's sound
    // alone.
    fAir->Take();
    fPFL->Take();
    QTest::mouseClick(form->PFLStartButton(), Qt::LeftButton);
    Settle();
    ASSERT_NE(form->PreviewPlayer(), nullptr);
    Play(1000);
    const auto air = test::Timeline(fAir->Take(), {400, 600});
    // Exactly one stretch of 400 Hz means the music went on without a gap while the preview
    // started beside it.
    EXPECT_EQ(std::count_if(air.begin(), air.end(), [](const test::TToneSegment& t) { return t.Frequency == 400; }), 1);
    EXPECT_EQ(std::any_of(air.begin(), air.end(), [](const test::TToneSegment& t) { return t.Frequency == 600; }),
              step.OnAir)
        << "the recording of the on-air output";
    // The mirror of the check above: the 600 Hz tone is on exactly one of the two outputs, never
    // on both and never on neither.
    EXPECT_EQ(Heard(600).empty(), step.OnAir) << "the recording of the PFL output";
    // The preview is stopped so that the next step starts a new one under its own routing.
    QTest::mouseClick(form->PFLStopButton(), Qt::LeftButton);
    Settle();
  }
  music->Stop();
  Settle();
}

// The bar counts what is left down as every countdown does, and what passed up in whole seconds.
TEST(DBPreviewTime, TheTimeLeftIsRoundedAsEveryCountdown) {
  for (const test::TCountdownCase& c : test::kCountdownCases) {
    // The position is counted back from a length of 100 s: with 8.4 s left it is 91.6.
    const std::string text = PreviewTimeText(100 - c.Left, 100);
    // The text reads "passed / left"; skipping the three characters of the separator leaves the
    // second time.
    EXPECT_EQ(text.substr(text.find(" / ") + 3), c.Long) << c.Left << " s left";
  }
  // 91.6 s passed is cut to 1:31, and the 8.4 s left round to 8, so the two times need not add up
  // to the length.
  EXPECT_EQ(PreviewTimeText(91.6, 100), "00:01:31 / 00:00:08");
  // A position just before the start shows as zero and not as a negative time.
  EXPECT_EQ(PreviewTimeText(-0.2, 100), "00:00:00 / 00:01:40");
}

TEST_F(DBMainFormPreview, ATonePlaysOnTheManagersOutputTheBarFollowsAndTheSliderSeeks) {
  const std::string id = StoreTone(400, 6.0, "Station Theme");
  auto form = OpenWith(id);
  ExpectIdle(*form);
  // Anything recorded while the window opened is dropped, so what follows belongs to the preview.
  fPFL->Take();
  fAir->Take();
  QTest::mouseClick(form->PFLStartButton(), Qt::LeftButton);
  Settle();
  ASSERT_NE(form->PreviewPlayer(), nullptr);
  EXPECT_TRUE(form->PFLStartButton()->isChecked());
  EXPECT_TRUE(form->PFLStopButton()->isEnabled());
  EXPECT_FALSE(form->PFLStopButton()->isChecked());
  EXPECT_TRUE(form->PFLSlider()->isEnabled());
  EXPECT_TRUE(form->PFLEndButton()->isEnabled());
  EXPECT_EQ(form->PreviewBar()->toolTip().toStdString(), "Test Tones - Station Theme");

  Play(1500);
  // The bar is refreshed by a tick, called by hand here so that it reads the position at a known
  // moment.
  form->TickPFL();
  // The slider runs to 1000 whatever the length of the item: 1.5 / 6 * 1000 = 250.
  EXPECT_EQ(form->PFLSlider()->value(), 250) << "1.5 s of 6 s";
  EXPECT_EQ(form->PFLTimeLabel()->text().toStdString(), "00:00:01 / 00:00:05") << "4.5 s left: to the nearest second";
  auto heard = Heard(400);
  ASSERT_EQ(heard.size(), 1u);
  // Start and end are only found to the tone block, hence a tolerance of one block at each end.
  EXPECT_NEAR(heard[0].To - heard[0].From, test::PlayoutFrames(1.5), 2 * test::kToneBlock);
  EXPECT_TRUE(test::Timeline(fAir->Take(), {400}).empty()) << "nothing of the preview goes on air";

  // The slider at 90%: the preview goes on from 5.4 s, and 0.6 s later the tone ends.
  form->PFLSlider()->setValue(900);
  Settle();
  // 900 of 1000 on a 6 s item is 5.4 s.
  EXPECT_NEAR(form->PreviewPlayer()->GetPosition(), 5.4, 0.05);
  fPFL->Take();
  // Playing 1 s with only 0.6 s of tone left also shows that the sound ends there and does not
  // start over.
  Play(1000);
  heard = Heard(400);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_NEAR(heard[0].To - heard[0].From, test::PlayoutFrames(0.6), 2 * test::kToneBlock);

  // The timer's own moves do not seek.
  form->PFLSlider()->setValue(0);
  Settle();
  Play(1000);
  form->TickPFL();
  // No playing time passes between the two readings, so the position after another tick has to be
  // the very same, not just near.
  const double position = form->PreviewPlayer()->GetPosition();
  form->TickPFL();
  Settle();
  EXPECT_DOUBLE_EQ(form->PreviewPlayer()->GetPosition(), position);

  // Stop ends the preview and the sound.
  QTest::mouseClick(form->PFLStopButton(), Qt::LeftButton);
  Settle();
  ExpectIdle(*form);
  // Drops what sounded up to the stop, so that any tone found after the next second would have
  // been played after it.
  fPFL->Take();
  Play(1000);
  EXPECT_TRUE(Heard(400).empty());

  // So does hiding the window.
  form->StartPFLOfSelection();
  Settle();
  ASSERT_NE(form->PreviewPlayer(), nullptr);
  Play(500);
  EXPECT_FALSE(Heard(400).empty());
  form->hide();
  Settle();
  ExpectIdle(*form);
  // Heard has already emptied the recording and no time was played since, so no further Take is
  // needed here.
  Play(1000);
  EXPECT_TRUE(Heard(400).empty());
}

TEST_F(DBMainFormPreview, AToneImportedThroughTheDialogIsFoundByASearchAndPlaysOnTheManagersOutput) {
  test::RegisterTestTranscoder(Instance());
  {
    // The library's default import goes to its storage, as on a new database.
    auto defaults = fConnection->PrepareStatement("INSERT INTO config (name, value) VALUES ('ImportStorage', '1')");
    // The value is the ID of the storage that SetUp inserted as the first row.
    defaults->ExecuteUpdatePrepared();
  }
  // The library was opened in SetUp, before this row existed, so it has to read its configuration
  // again.
  fAccess->ReloadConfig();
  const std::string incoming = Instance().GetRootFolder() + "incoming/";
  std::filesystem::create_directories(incoming);
  std::vector<std::string> files;
  // The file name is the only place where the test gives these titles, and the search below relies
  // on it.
  for (auto [frequency, title] : {std::pair{400, "Station Theme"}, std::pair{1000, "Morning Call"}}) {
    files.push_back(incoming + title + ".wav");
    std::filesystem::copy_file(test::SineFile(frequency, 3.0), files.back());
  }
  int dialogs = 0;
  // Stands in for running the dialog modally: it presses the import button and hands back the
  // result, so ImportFiles returns without a user. It has to stay in scope until then.
  TDBDialogRunnerScope runner([&](QDialog& ioDialog) {
    ++dialogs;
    // A cast to a reference throws if a dialog of another type turns up, so an unexpected one
    // cannot go unnoticed.
    auto& form = dynamic_cast<TDBImportFilesForm&>(ioDialog);
    form.ImportButton()->click();
    return form.result();
  });
  TDBMainForm form(Instance(), fAccess);
  form.show();
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready(); }));
  ASSERT_TRUE(form.ImportFiles(files));
  EXPECT_EQ(dialogs, 1);
  // The text after << is evaluated only when the check fails, so front() is not reached on an
  // empty list.
  EXPECT_TRUE(fDialogs->MessageBoxes.empty()) << fDialogs->MessageBoxes.front().Text;
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 2; }));

  form.Search("Theme");
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 1; }));
  // The row count can be right before the row's contents are there, so the object is awaited
  // separately.
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().RowObject(0) != nullptr; }));
  EXPECT_EQ(form.Model().RowObject(0)->FindString("Title", ""), "Station Theme");
  form.ItemList()->selectRow(0);
  fPFL->Take();
  fAir->Take();
  form.StartPFLOfSelection();
  Settle();
  ASSERT_NE(form.PreviewPlayer(), nullptr);
  Play(1000);
  // Its tone alone plays, and nothing on air.
  const auto heard = test::Timeline(fPFL->Take(), {400, 1000});
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].Frequency, 400);
  EXPECT_NEAR(heard[0].To - heard[0].From, test::PlayoutFrames(1.0), 2 * test::kToneBlock);
  EXPECT_TRUE(test::Timeline(fAir->Take(), {400, 1000}).empty());
  // The import must have put the file into the storage, not just referred to the incoming folder.
  EXPECT_TRUE(std::filesystem::exists(fStorage + "Station Theme.wav"));
}

TEST_F(DBMainFormPreview, MinimisingTheWindowStopsThePreviewAndRestoringItStartsNone) {
  const std::string id = StoreTone(500, 3.0, "Minimised Bed");
  auto form = OpenWith(id);
  form->StartPFLOfSelection();
  Settle();
  ASSERT_NE(form->PreviewPlayer(), nullptr);
  // Emptied before playing, so the tone found next proves that the preview was sounding before the
  // window is minimised.
  fPFL->Take();
  Play(500);
  EXPECT_FALSE(Heard(500).empty());
  form->showMinimized();
  Settle();
  ExpectIdle(*form);
  fPFL->Take();
  Play(1000);
  EXPECT_TRUE(Heard(500).empty());
  // Restoring the window must leave the bar without a player; the preview is not resumed.
  form->showNormal();
  Settle();
  EXPECT_EQ(form->PreviewPlayer(), nullptr);
}

TEST_F(DBMainFormPreview, JumpToEndPlaysTheLastSecondsOfTheItem) {
  const std::string id = StoreTone(600, 30.0, "Long Bed");
  auto form = OpenWith(id);
  form->StartPFLOfSelection();
  Settle();
  ASSERT_NE(form->PreviewPlayer(), nullptr);
  QTest::mouseClick(form->PFLEndButton(), Qt::LeftButton);
  Settle();
  // How far before the end the button jumps is not fixed here. The position is read back and the
  // expected length worked out from it.
  const double from = form->PreviewPlayer()->GetPosition();
  EXPECT_GT(from, 10.0) << "near the end, not at the start";
  fPFL->Take();
  // Plays the rest of the item and 2 s more. From 25 s, for example, that is 5000 + 2000 = 7000
  // ms, of which only the first 5 s may sound.
  Play(static_cast<int64_t>((30.0 - from) * 1000) + 2000);
  const auto heard = Heard(600);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_NEAR(heard[0].To - heard[0].From, test::PlayoutFrames(30.0 - from), 2 * test::kToneBlock)
      << "the tone ends with the item";
}

TEST_F(DBMainFormPreview, AnItemWithoutPositionsShowsNoTimeAndOneThatFailsSaysWhy) {
  auto silence = CreateInstanceObject<TInfiniteSilencePlaylistItem>(Instance());
  silence->SetTitle("Open Mic");
  const std::string silenceID = StoreItem(silence);
  auto missing = SineItem(400, 1.0);
  // StoreTone would create the file, so this item is stored directly, with a path at which nothing
  // was put.
  missing->SetFilename(fStorage + "gone.wav");
  missing->SetTitle("Gone");
  const std::string missingID = StoreItem(missing);
  const std::string toneID = StoreTone(400, 4.0, "Jingle");

  auto form = OpenWith(silenceID);
  form->StartPFLOfSelection();
  Settle();
  ASSERT_NE(form->PreviewPlayer(), nullptr);
  EXPECT_TRUE(form->PFLStartButton()->isChecked());
  EXPECT_TRUE(form->PFLStopButton()->isEnabled());
  // Without positions there is nothing to seek in, so the slider and the end button stay off while
  // start and stop work as for any preview.
  EXPECT_FALSE(form->PFLSlider()->isEnabled());
  EXPECT_FALSE(form->PFLEndButton()->isEnabled());
  Play(1000);
  form->TickPFL();
  EXPECT_EQ(form->PFLTimeLabel()->text().toStdString(), "---");
  EXPECT_EQ(form->PFLSlider()->value(), 0);

  // A tone plays; then the item whose file is gone stops it and says why.
  Select(*form, toneID);
  form->StartPFLOfSelection();
  Settle();
  ASSERT_NE(form->PreviewPlayer(), nullptr);
  // Cleared so that the one message counted below belongs to the missing file.
  fDialogs->MessageBoxes.clear();
  // The tone is still playing at this point, so the failed start also has to end the preview
  // before it.
  Select(*form, missingID);
  form->StartPFLOfSelection();
  Settle();
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  // rfind from position 0 matches only at the very start, which makes this a prefix check.
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text.rfind("Error playing item: ", 0), 0u) << fDialogs->MessageBoxes[0].Text;
  EXPECT_NE(fDialogs->MessageBoxes[0].Text.find("gone.wav"), std::string::npos) << fDialogs->MessageBoxes[0].Text;
  ExpectIdle(*form);
  fPFL->Take();
  Play(1000);
  EXPECT_TRUE(Heard(400).empty());
}

TEST_F(DBMainFormPreview, ItemsDroppedOnThePreviewBarArePreviewed) {
  const std::string id = StoreTone(400, 3.0, "Morning Call");
  auto form = OpenWith(id);
  // An empty Heard stands for a refused drop: not accepted, no player, no sound. One item that
  // cannot play refuses the whole drop, even with a playable one behind it.
  struct TCase {
    const char* Name;
    std::vector<int> Tones;  // the dropped items' tones, 1 s each; 0: an item that cannot play
    Qt::KeyboardModifiers Keys;
    bool FromTheWindow;
    std::vector<int> Heard;  // in order
  } cases[] = {
      {"one item", {600}, Qt::NoModifier, false, {600}},
      {"two items in one container", {400, 600}, Qt::NoModifier, false, {400, 600}},
      {"the hooks of the items", {600}, Qt::ShiftModifier, false, {600}},
      {"an item that cannot play first", {0, 600}, Qt::NoModifier, false, {}},
      {"the window's own drag", {600}, Qt::NoModifier, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The cases share one window, so the previous preview is ended first; otherwise a refused drop
    // would still find a player.
    form->StopPFL();
    IPlaylistPtr items = Instance().GetFactory().CreatePlaylist();
    for (int tone : c.Tones) {
      if (!tone) {
        items->Add(Instance().GetFactory().CreateDummyPlaylistItem());
        continue;
      }
      auto item = SineItem(tone, 1.0);
      // Every tone carries the same hook from 0.2 s to 0.8 s, but only the case with Shift held
      // asks for it.
      item->SetCuePosition(ptHookIn, 0.2);
      item->SetCuePosition(ptHookOut, 0.8);
      items->Add(item);
    }
    // The events only borrow the data, so it has to live until both have been handled.
    std::unique_ptr<QMimeData> data(TPlaylistDropTarget::CreateMimeData(*items));
    // Marks the data as coming from this window, which is how the bar tells its own drag from a
    // foreign one.
    if (c.FromTheWindow) TPlaylistDropTarget::MarkSource(*data, form.get());
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, c.Keys);
    QCoreApplication::sendEvent(form->PreviewBar(), &enter);
    EXPECT_EQ(enter.isAccepted(), !c.Heard.empty());
    // The drop is sent even when the enter event was refused, so the drop itself has to turn the
    // items away as well.
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, c.Keys);
    QCoreApplication::sendEvent(form->PreviewBar(), &drop);
    Settle();
    EXPECT_EQ(form->PreviewPlayer() != nullptr, !c.Heard.empty());
    if (c.Keys & Qt::ShiftModifier) {
      ASSERT_NE(form->PreviewPlayer(), nullptr);
      // With Shift held the player holds a hook container in place of the dropped item.
      EXPECT_TRUE(std::dynamic_pointer_cast<IHookContainerPlaylistItem>(form->PreviewPlayer()->GetItem()));
    }
    fPFL->Take();
    // 3 s leave room for two tones of 1 s one after the other, and for silence after them.
    Play(3000);
    const auto timeline = test::Timeline(fPFL->Take(), {400, 600});
    std::vector<int> heard;
    for (const auto& segment : timeline) heard.push_back(segment.Frequency);
    EXPECT_EQ(heard, c.Heard);
    // The size is checked again because a failed EXPECT does not stop the test, and timeline[0]
    // must exist.
    if (c.Keys & Qt::ShiftModifier && timeline.size() == 1) {
      // The 0.6 s hook, its fades making the tail quieter; not the whole second.
      EXPECT_GT(timeline[0].To - timeline[0].From, test::PlayoutFrames(0.4));
      EXPECT_LE(timeline[0].To - timeline[0].From, test::PlayoutFrames(0.6) + test::kToneBlock) << "the hook only";
    }
  }
}

TEST_F(DBMainFormPreview, TheDoubleClickModeIsStoredPerDatabaseAndChoosesWhatADoubleClickDoes) {
  const std::string id = StoreTone(400, 3.0, "Morning Call");
  // The section name contains the database's ID, so each database keeps its own mode.
  const std::string section = "DBMain " + fAccess->GetDatabaseID();
  auto config = Instance().GetConfig();
  // Pairs a stored word with the mode the window ends up in. A word that is empty, unknown or
  // names an insert mode without a handler gives the properties mode.
  struct TCase {
    const char* Stored;
    bool Playout;  // the window inserts into the playout
    TDBMainForm::TDoubleClickMode Mode;
  } cases[] = {
      {"", false, TDBMainForm::dcmProperties},
      {"PFL", false, TDBMainForm::dcmPreview},
      {"InsertPlayout", false, TDBMainForm::dcmProperties},
      {"InsertPlayout", true, TDBMainForm::dcmInsertPlayout},
      {"InsertPlaylist", false, TDBMainForm::dcmProperties},
      {"Whatever", true, TDBMainForm::dcmProperties},
  };
  // Indexed by the mode's numeric value, so the order has to match TDoubleClickMode.
  const char* const keys[] = {"Edit", "PFL", "InsertPlaylist", "InsertPlayout"};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Stored) + (c.Playout ? " in the playout" : ""));
    // Written before the window is created, which takes its mode from there.
    config->WriteString("preferences", section, "DoubleClickMode", c.Stored);
    {
      auto form = OpenWith(id);
      // The handler arrives when the window is already open, so a stored InsertPlayout has to take
      // effect, and its button appear, at this moment.
      if (c.Playout) form->SetOnInsertItems([](const IPlaylistPtr&) {});
      EXPECT_EQ(form->DoubleClickMode(), c.Mode);
      EXPECT_TRUE(form->DoubleClickButton(c.Mode)->isChecked());
      EXPECT_EQ(form->DoubleClickButton(TDBMainForm::dcmInsertPlayout)->isVisible(), c.Playout);
    }
    // Read after the window is gone. The word found is the mode that was in force, so "Whatever"
    // has become "Edit".
    EXPECT_EQ(config->ReadString("preferences", section, "DoubleClickMode", ""), keys[c.Mode]) << "written back";
  }

  // In the preview mode a double click on a row previews it.
  config->WriteString("preferences", section, "DoubleClickMode", "PFL");
  auto form = OpenWith(id);
  fPFL->Take();
  // Called directly instead of through a mouse event; OpenWith has already selected the row it
  // acts on.
  form->ItemDoubleClicked();
  Settle();
  ASSERT_NE(form->PreviewPlayer(), nullptr);
  Play(1000);
  EXPECT_EQ(Heard(400).size(), 1u);

  // A click on another mode button switches, and that mode is what is kept.
  QTest::mouseClick(form->DoubleClickButton(TDBMainForm::dcmProperties), Qt::LeftButton);
  EXPECT_EQ(form->DoubleClickMode(), TDBMainForm::dcmProperties);
  // Destroying the window before reading shows that the new mode outlives it and has replaced
  // "PFL".
  form.reset();
  EXPECT_EQ(config->ReadString("preferences", section, "DoubleClickMode", ""), "Edit");
}

}  // namespace
}  // namespace skarvel
