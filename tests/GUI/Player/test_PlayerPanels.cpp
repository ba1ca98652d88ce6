// The player panel over a real player on the no-sound output: its buttons
// act on the player, what goes on air is recorded, and the background blinks
// in the end-of-file warning at the times the virtual clock reaches. The
// progress panel follows the first player the engine lists.
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QPainter>
#include <QSlider>
#include <QStyleOptionSlider>
#include <QtTest/QTest>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "GUI/Item/CueEditor.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Player/PlayerForm.h"
#include "GUI/Player/PreListenOnAirMark.h"
#include "GUI/Player/ProgressPanel.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUI/Playlist/TextPlaylistTreeView.h"
#include "GUI/Framework/DrawingTools.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SkinManager.h"
#include "Classes/objects/ConfigValues.h"
#include "Instance/services/CommandInterfaces.h"
#include "support/UserSessionDoubles.h"
#include "GUI/Waveform/WaveformDisplay.h"
#include "GUIFixtures.h"
#include "CountdownCases.h"
#include "GUITestSupport.h"
#include "ProgressWindowWatch.h"
#include "PlayoutTestSupport.h"
#include "Playlist/CueHelpers.h"
#include "modules/Playout/OrdinaryPlayerControl.h"
#include "modules/Playout/PlaybackControl.h"
#include "support/PlayoutEngineDoubles.h"

namespace skarvel::test {
namespace {

// The playlist's part: every command the player hands over is carried out.
class TObeyingOwner : public IPlayerControlOwner {
public:
  // The player asks its owner before it acts, and this owner answers by calling the matching Do
  // method on the sender before it returns. That is why the tests can read GetState() straight
  // after a press, without running events. A command outside the list falls through to default and
  // does nothing.
  void PlayerCommand(IOwnedPlayerControl& iSender, TPlayerCommand iCommand) override {
    switch (iCommand) {
      case pcStart: iSender.DoStart(); break;
      case pcPause: iSender.DoPause(); break;
      case pcStop: iSender.DoStop(); break;
      case pcFadeOut: iSender.DoFadeOut(); break;
      case pcPFLOn: iSender.DoSetPFL(true); break;
      case pcPFLOff: iSender.DoSetPFL(false); break;
      case pcReset: iSender.DoReset(); break;
      case pcClose: iSender.DoClose(); break;
      default: break;
    }
  }
  // Any item is accepted without a look at it, so a refusal that a drop test sees over this owner
  // did not come from here.
  void PlayerCanOpen(IOwnedPlayerControl&, const IPlaylistItemPtr&, bool& ioAccept) override { ioAccept = true; }
  void PlayerOpen(IOwnedPlayerControl& iSender, const IPlaylistItemPtr& iItem, const IPlaylistItemMetadataPtr& iMetadata,
                  const ISourceControlPtr& iSourceControl, bool iAsync) override {
    // DoOpen takes the last two arguments in the other order, iAsync before iSourceControl.
    // OpenSync in the tests passes through here too, so the flag has to be handed on unchanged.
    iSender.DoOpen(iItem, iMetadata, iAsync, iSourceControl);
  }
};

// Fixture for real players with a panel on top. The usual order is NewPlayer(), settings,
// NewForm(), OpenSync(), then Follow() until the panel shows the new state. What is read from the
// player is current at once; what is read from the panel needs Follow() or Tick() first.
class PlayerPanelTest : public PlayoutFixture {
protected:
  // Declared before fPlayers, so it is destroyed after them: the players are given a plain pointer
  // to it.
  TObeyingOwner fOwner;
  // Owns the players until TearDown() or an explicit clear(). The tests work with references to
  // the objects behind these handles, so clearing the vector while such a reference is still in
  // use leaves it dangling.
  std::vector<TOwnedObject<TOrdinaryPlayerControl>> fPlayers;
  // Holds one panel. A second NewForm() destroys the one before it, and references to that panel
  // end with it; a test that needs two panels at a time keeps the other as a local.
  std::unique_ptr<TOrdinaryPlayerForm> fForm;

  void SetUp() override {
    PlayoutFixture::SetUp();
    // Two players of playlist 0, whose settings and outputs go by names such as Player0_0 and
    // Player0_1. NewPlayer() therefore takes index 0 or 1.
    AddPlayerNodes(0, 2);
  }
  void TearDown() override {
    // The order matters: the panel refers to its player, so it goes first, and the players go
    // before the base class takes down the instance they were created in.
    fForm.reset();
    // Objects given to deleteLater() wait for an event loop, and none is running here. Sending the
    // deferred deletes by hand frees them while the players and the instance still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fPlayers.clear();
    PlayoutFixture::TearDown();
  }
  // Makes player iIndex of playlist 0 and puts it under fOwner before anything can command it. A
  // call with an index already in use adds a further player object and leaves the earlier one in
  // fPlayers.
  TOrdinaryPlayerControl& NewPlayer(int iIndex = 0) {
    fPlayers.push_back(CreateOwnedInstanceObject<TOrdinaryPlayerControl>(Instance(), 0, iIndex));
    fPlayers.back()->SetPlayerOwner(&fOwner);
    return *fPlayers.back();
  }
  TOrdinaryPlayerForm& NewForm(TOrdinaryPlayerControl& iPlayer) {
    // Without a parent and without a playback control, so the panel stands alone and is driven by
    // the player only. The new panel is built before the old one in fForm is destroyed; a test
    // that must not have both resets fForm first.
    fForm = std::make_unique<TOrdinaryPlayerForm>(nullptr, nullptr, iPlayer.Ref<IPlayerControl>(), Instance());
    fForm->resize(420, 260);
    return *fForm;
  }
  // The panel's queue delivers what the player reported.
  bool Follow(const std::function<bool()>& iDone) {
    // Settle() comes first so that what the player has to report is on its way before the GUI
    // events run. The result is false when the condition does not come true in time, so callers
    // wrap this in ASSERT_TRUE.
    Settle();
    return ProcessEventsUntil(iDone);
  }
  // Goes through real mouse events, so what is tested is the button's wiring and not just the
  // player. A missing button ends this helper and marks the test failed, but the test body itself
  // carries on.
  void Press(TPlayerButton iButton) {
    ASSERT_NE(fForm->GetButton(iButton), nullptr);
    QTest::mousePress(fForm->GetButton(iButton), Qt::LeftButton);
    QTest::mouseRelease(fForm->GetButton(iButton), Qt::LeftButton);
  }
};

TEST_F(PlayerPanelTest, ButtonsPlayPauseAndStopWhatGoesOnAir) {
  auto& player = NewPlayer();
  auto& form = NewForm(player);
  EXPECT_TRUE(form.GetEnabledButtons().Empty()) << "nothing loaded, nothing to press";
  // The item is loaded in the player when OpenSync() returns, while the panel learns of it through
  // its queue. Hence the wait for the title before the buttons are checked.
  player.OpenSync(SineItem(400, 3.0), nullptr, nullptr);
  ASSERT_TRUE(Follow([&] { return form.GetTitleCaption() == "400 Hz"; }));
  EXPECT_TRUE(form.GetEnabledButtons().Contains(btnStart));
  EXPECT_TRUE(form.GetActiveButtons().Contains(btnStop)) << "loaded shows as stopped";
  EXPECT_EQ(form.GetWaveformDisplay()->GetItem(), player.GetItem());

  Press(btnStart);
  EXPECT_EQ(player.GetState(), psPlaying);
  Play(1000);
  ASSERT_TRUE(Follow([&] { return form.GetStateCaption() == "ON AIR"; }));
  EXPECT_TRUE(form.GetActiveButtons().Contains(btnStart));
  EXPECT_FALSE(form.GetEnabledButtons().Contains(btnClose)) << "a playing item cannot be closed";
  // Tick() brings the time text up to date at once, so the check does not depend on when the
  // panel's own refresh comes.
  form.Tick();
  EXPECT_EQ(form.GetTimeCaption().substr(0, 1), "-") << "remaining time by default";

  Press(btnPause);
  EXPECT_EQ(player.GetState(), psPaused);
  Play(500);
  Press(btnStart);
  Play(500);
  Press(btnStop);
  EXPECT_EQ(player.GetState(), psStopped);
  Play(500);

  // On air: one second of tone, half a second of silence, half a second more.
  const auto heard = Timeline(fAir->Take(), {400});
  // Two stretches, before and after the pause. The 500 ms played after Stop are silent and so add
  // no third one, which shows that the tone really ended there.
  ASSERT_EQ(heard.size(), 2u);
  // The tolerance grants one tone block at either end of a stretch, because a start or an end that
  // falls inside a block cannot be placed more finely.
  EXPECT_NEAR(heard[0].To - heard[0].From, PlayoutFrames(1.0), 2 * kToneBlock);
  EXPECT_NEAR(heard[1].From - heard[0].To, PlayoutFrames(0.5), 2 * kToneBlock);
  EXPECT_NEAR(heard[1].To - heard[1].From, PlayoutFrames(0.5), 2 * kToneBlock);
  EXPECT_TRUE(Timeline(fPFL->Take(), {400}).empty());
}

TEST_F(PlayerPanelTest, LoopPflAndCloseActOnThePlayer) {
  auto& player = NewPlayer();
  auto& form = NewForm(player);
  player.OpenSync(SineItem(600, 2.0), nullptr, nullptr);
  ASSERT_TRUE(Follow([&] { return form.GetEnabledButtons().Contains(btnLoop); }));
  Press(btnLoop);
  // The option is read from the player and is there at once; the lit button checked next is the
  // panel's and has to be waited for.
  EXPECT_TRUE(player.GetOptions().Contains(poLoopAudio));
  ASSERT_TRUE(Follow([&] { return form.GetActiveButtons().Contains(btnLoop); }));
  Press(btnLoop);
  EXPECT_FALSE(player.GetOptions().Contains(poLoopAudio));

  Press(btnPFL);
  EXPECT_TRUE(player.GetPFL());
  Play(500);
  // rfind with start 0 is a test for a prefix: the caption goes on after "PFL " with text this
  // test does not fix.
  ASSERT_TRUE(Follow([&] { return form.GetStateCaption().rfind("PFL ", 0) == 0; }));
  // Take() hands over what was recorded and empties the recorder, so each call covers just the
  // time since the one before.
  EXPECT_FALSE(Timeline(fPFL->Take(), {600}).empty()) << "the presenter hears it";
  EXPECT_TRUE(Timeline(fAir->Take(), {600}).empty()) << "the listeners do not";
  Press(btnPFL);
  EXPECT_FALSE(player.GetPFL());

  Press(btnClose);
  EXPECT_EQ(player.GetState(), psEmpty);
  ASSERT_TRUE(Follow([&] { return form.GetTitleCaption().isEmpty(); }));
  EXPECT_EQ(form.GetWaveformDisplay()->GetItem(), nullptr);
}

// The cue editor that PFL opens as a window of its own for the loaded item,
// on the player's own preview; the factory offers the editors.
class PFLCueEditorTest : public PlayerPanelTest {
protected:
  template <class F>
  void RegisterCueEditor() {
    // The class is offered under the ICueEditor interface with the priority that its own class
    // configuration gives, not one chosen by the test. The registration lasts for the rest of the
    // test, as there is no call here that takes it back.
    Instance().GetFactory().RegisterClass(ICueEditor::IID, CueEditorAdapter<F>(),
                                          GetClassConfig(F::StaticClassInfo()).Priority);
  }
  void SetPanelOption(const std::string& iKey, bool iOn) {
    // Writes to the section of player 0 of playlist 0 alone. Call it before LoadedPanel(), so that
    // the panel finds the setting when it is made.
    Instance().GetConfig()->WriteOnOff("gui", "Player0_0", iKey, iOn);
  }
  // A 4 s tone loaded on a panel made after the settings.
  TOrdinaryPlayerForm& LoadedPanel(TOrdinaryPlayerControl& iPlayer) {
    auto item = SineItem(400, 4.0);
    // The artist is set because the editor's window title is built from title and artist, which
    // one of the tests compares in full.
    item->SetArtist("Test Tones");
    auto& form = NewForm(iPlayer);
    iPlayer.OpenSync(item, nullptr, nullptr);
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function returning
    // a reference does not allow.
    EXPECT_TRUE(Follow([&] { return form.GetEnabledButtons().Contains(btnPFL); }));
    return form;
  }
  // PFL by the panel's button, once the panel has heard of it.
  void PressPFL(TOrdinaryPlayerForm& iForm, bool iOn) {
    Press(btnPFL);
    // Comparing the prefix test with iOn serves both directions. With iOn true it waits until the
    // caption starts with "PFL ", with false until it no longer does.
    ASSERT_TRUE(Follow([&] { return (iForm.GetStateCaption().rfind("PFL ", 0) == 0) == iOn; }));
  }
};

TEST_F(PFLCueEditorTest, PFLOpensTheEditorOnThePlayersPreviewAndACueOutSetThereEndsIt) {
  RegisterCueEditor<TTextCueEditorForm>();
  RegisterCueEditor<TGraphicalCueEditorForm>();
  SetPanelOption("PFLSaveButtons", true);
  // Written before the panel opens an editor, and checked below as the height the window gets.
  Instance().GetConfig()->WriteInteger("preferences", "CueEditor", "Height", 620);
  auto& player = NewPlayer();
  auto& form = LoadedPanel(player);
  EXPECT_EQ(form.GetCueEditor(), nullptr);
  // Empties the preview recorder, so that the first stretch found later begins with this PFL.
  fPFL->Take();
  PressPFL(form, true);
  ASSERT_TRUE(Follow([&] { return form.GetCueEditor() != nullptr; }));
  TBaseCueEditorForm& editor = *form.GetCueEditor();
  EXPECT_NE(dynamic_cast<TGraphicalCueEditorForm*>(&editor), nullptr) << "the editor of the highest priority";
  EXPECT_EQ(editor.windowTitle().toStdString(), "PFL Cue Editor - 400 Hz - Test Tones");
  EXPECT_EQ(editor.Item(), player.GetItem());
  // The same source control on both sides means that the editor steers the preview the player has
  // already started, and does not open a second one.
  EXPECT_EQ(editor.SourceControl(), player.GetPFLSourceControl());
  EXPECT_TRUE(editor.GetExportButtons());
  EXPECT_TRUE(editor.isVisible());
  EXPECT_TRUE(editor.isWindow());
  EXPECT_TRUE(editor.windowFlags().testFlag(Qt::Tool));
  EXPECT_EQ(editor.height(), 620);

  // At 2 s the presenter sets the cue-out: the preview, just before it, stops
  // there. TEST plays from 2 s ahead of it and stops there again, where
  // without it the 4 s tone would go on for the whole 3 s.
  Play(2000);
  // Waits until the editor itself has followed the preview to the 2 s just played. The set button
  // takes the position from there, so an early press would set the cue-out too soon.
  ASSERT_TRUE(Follow([&] { return editor.GetPosition() >= 1.99; }));
  // The marker must be the selected one before its buttons are pressed.
  editor.AllMarkers()->SelectPositionType(ptCueOut);
  QTest::mousePress(editor.AllMarkers()->Button(ptCueOut, btSet), Qt::LeftButton);
  QTest::mouseRelease(editor.AllMarkers()->Button(ptCueOut, btSet), Qt::LeftButton);
  EXPECT_NEAR(player.GetItem()->GetCuePosition(ptCueOut), 2.0, 0.03) << "straight into the player's item";
  Play(500);
  QTest::mouseClick(editor.AllMarkers()->Button(ptCueOut, btTest), Qt::LeftButton);
  Play(3000);
  const auto heard = Timeline(fPFL->Take(), {400});
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_NEAR(heard[0].To - heard[0].From, PlayoutFrames(2.0), 3 * kToneBlock);
  // From start to start it is 2.0 s of tone up to the cue-out plus the 500 ms played while the
  // preview stood still, so 2.5 s. TEST begins 2 s ahead of a cue-out at 2 s, which is the start
  // of the item, and so again gives 2 s of tone.
  EXPECT_NEAR(heard[1].From - heard[0].From, PlayoutFrames(2.5), 3 * kToneBlock);
  EXPECT_NEAR(heard[1].To - heard[1].From, PlayoutFrames(2.0), 3 * kToneBlock);
  EXPECT_TRUE(Timeline(fAir->Take(), {400}).empty()) << "none of it on air";
}

TEST_F(PFLCueEditorTest, ClosingTheEditorEndsPFLAndPFLOffClosesIt) {
  RegisterCueEditor<TGraphicalCueEditorForm>();
  auto& player = NewPlayer();
  auto& form = LoadedPanel(player);

  // The presenter closes the window: PFL ends, the preview falls silent.
  PressPFL(form, true);
  ASSERT_TRUE(Follow([&] { return form.GetCueEditor() != nullptr; }));
  // A QPointer turns null when the object is destroyed. The panel forgets its editor first and the
  // window is freed later, so the two have to be checked apart.
  QPointer<TBaseCueEditorForm> editor = form.GetCueEditor();
  EXPECT_FALSE(editor->GetExportButtons()) << "no save buttons unless the panel is set so";
  // Changing just the height gives the close something new to store: 540 is expected in the
  // settings afterwards and for the next window.
  editor->resize(editor->width(), 540);
  editor->close();
  ASSERT_TRUE(Follow([&] { return form.GetCueEditor() == nullptr; }));
  EXPECT_FALSE(player.GetPFL());
  EXPECT_EQ(Instance().GetConfig()->ReadInteger("preferences", "CueEditor", "Height", 0), 540);
  // close() leaves the deletion pending. It is carried out here, as no event loop is running that
  // would do it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(editor.isNull()) << "the window is freed";
  // Throws away what the preview played before the window closed, so that the check below covers
  // only the second after it.
  fPFL->Take();
  Play(1000);
  EXPECT_TRUE(Timeline(fPFL->Take(), {400}).empty());

  // PFL on again opens a new window at the kept height; the PFL button takes it away.
  PressPFL(form, true);
  ASSERT_TRUE(Follow([&] { return form.GetCueEditor() != nullptr; }));
  editor = form.GetCueEditor();
  EXPECT_EQ(editor->height(), 540);
  Play(500);
  EXPECT_FALSE(Timeline(fPFL->Take(), {400}).empty());
  PressPFL(form, false);
  ASSERT_TRUE(Follow([&] { return form.GetCueEditor() == nullptr; }));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(editor.isNull());
}

TEST_F(PFLCueEditorTest, WithoutTheOptionOrAnEditorPFLOpensNothing) {
  struct Case {
    const char* Name;
    bool Option;
    bool Registered;
  };
  // The order counts. A registered editor stays registered for the later passes, so the case
  // without one has to come first.
  const std::vector<Case> cases = {{"no editor registered", true, false}, {"option off", false, true}};
  for (const auto& c : cases) {
    if (c.Registered) RegisterCueEditor<TGraphicalCueEditorForm>();
    SetPanelOption("CueEditor", c.Option);
    // The panel of the last pass was reset at the end of the loop, so no panel is left on the
    // player when it goes. The new player and panel then start from the option just written.
    fPlayers.clear();
    auto& player = NewPlayer();
    auto& form = LoadedPanel(player);
    fPFL->Take();
    PressPFL(form, true);
    // There is no event to wait for when nothing should happen. Playing on and draining the queues
    // gives an editor the chance to open before its absence is checked.
    Play(500);
    Settle();
    DrainEvents();
    EXPECT_EQ(form.GetCueEditor(), nullptr) << c.Name;
    // Looks at the windows of the whole application too, since an editor could be open without the
    // panel pointing to it.
    for (QWidget* window : QApplication::topLevelWidgets())
      EXPECT_FALSE(dynamic_cast<TBaseCueEditorForm*>(window) && window->isVisible()) << c.Name;
    EXPECT_FALSE(Timeline(fPFL->Take(), {400}).empty()) << c.Name << ": PFL sounds all the same";
    PressPFL(form, false);
    fForm.reset();
  }
}

TEST_F(PFLCueEditorTest, TheEditorOfTheHighestPriorityOpens) {
  auto& player = NewPlayer();
  auto& form = LoadedPanel(player);
  // Registered after the panel was made, and still found: the panel has to ask the factory when
  // PFL goes on, not when it is built. The second registration below relies on the same.
  RegisterCueEditor<TTextCueEditorForm>();
  PressPFL(form, true);
  ASSERT_TRUE(Follow([&] { return form.GetCueEditor() != nullptr; }));
  EXPECT_NE(dynamic_cast<TTextCueEditorForm*>(form.GetCueEditor()), nullptr) << "the only one";
  // The text editor has to be gone before PFL goes on again, otherwise the check after it could
  // meet the old window.
  PressPFL(form, false);
  ASSERT_TRUE(Follow([&] { return form.GetCueEditor() == nullptr; }));

  RegisterCueEditor<TGraphicalCueEditorForm>();
  PressPFL(form, true);
  ASSERT_TRUE(Follow([&] { return form.GetCueEditor() != nullptr; }));
  EXPECT_NE(dynamic_cast<TGraphicalCueEditorForm*>(form.GetCueEditor()), nullptr) << "registered later, wins";
}

TEST_F(PlayerPanelTest, BesidePFLTheMarkShowsWhileThePlayersPreListenIsOnTheOnAirDevice) {
  auto& player = NewPlayer();
  auto& form = NewForm(player);
  form.show();
  TPreListenOnAirMark* mark = form.GetPreListenOnAirMark();
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(form.PreListenNode(), "Player0_0_PFL");
  auto routing = Instance().GetPlaybackRouting();
  // Away from the air, onto it and away again, so that both the appearing and the disappearing of
  // the mark are covered. The first step also catches a mark that shows from the start.
  const struct {
    const char* PFLDevice;
    bool OnAir;
  } steps[] = {{"TEST:PFL", false}, {"TEST:AIR", true}, {"TEST:PFL", false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.PFLDevice);
    routing->SetSingleAssignment("Player0_0_PFL", step.PFLDevice);
    ASSERT_TRUE(Follow([&] { return mark->GoesOnAir() == step.OnAir; }));
    // isVisibleTo() asks whether the mark would show inside the form, whatever the state of the
    // window around it.
    EXPECT_EQ(mark->isVisibleTo(&form), step.OnAir);
    EXPECT_EQ(mark->toolTip().contains("Player0_0 PFL"), step.OnAir) << "the hint names the output to route";
  }
  // Another player's pre-listen on air is not this player's.
  routing->SetSingleAssignment("Player0_1_PFL", "TEST:AIR");
  // Nothing should change here, so there is no condition to wait for and the queues are simply
  // emptied. This player's own pre-listen is back on TEST:PFL by now, so a mark could only come
  // from the other player.
  Settle();
  DrainEvents();
  EXPECT_FALSE(mark->GoesOnAir());
}

TEST_F(PlayerPanelTest, TheBackgroundBlinksInTheEndOfFileWarning) {
  auto& player = NewPlayer();
  player.SetColor("Green");
  // With a 3 s item, a warning of 1.0 s starts at 3.0 - 1.0 = 2.0 s.
  player.SetEOFWarning(1.0);
  auto& form = NewForm(player);
  player.OpenSync(SineItem(400, 3.0), nullptr, nullptr);
  ASSERT_TRUE(Follow([&] { return form.GetTitleCaption() == "400 Hz"; }));
  const TColor idle = form.GetPanelColor();
  const TColor green = PredefinedColorToColor(pcGreen);
  // If the two colours were equal, the steps below could not tell a blink from none.
  ASSERT_NE(idle, green);
  player.Start();
  // (milliseconds on, colour): warned from 2 s on, lit in the first half of each second;
  // 1.2 s is in the first half of its second but not yet warned.
  const std::vector<std::pair<int, TColor>> steps = {{1200, green}, {900, idle}, {500, green}, {300, green}};
  int64_t at = 0;
  // The stops are 1200, 2100, 2600 and 2900 ms. At 1200 the item is not yet warned and keeps the
  // player's green. At 2100 the warning flashes, which without a flash colour from a skin shows as
  // the idle colour. At 2600 and 2900, in the second half of the second, green is back.
  for (const auto& [advance, expected] : steps) {
    Play(advance);
    at += advance;
    form.Tick();
    EXPECT_EQ(form.GetPanelColor(), expected) << "at " << at << " ms";
  }
}

TEST_F(PlayerPanelTest, SkinSectionsLayerWithThePanelsOwnSectionLast) {
  auto skin = std::make_shared<TSkinManager>();
  // Builds one section of the skin from key and value pairs. The sections may be set in any order
  // before SetSkinManager(); their rank comes from their names.
  auto section = [&](const std::string& iName, std::vector<std::pair<std::string, std::string>> iValues) {
    auto values = TConfigStringList::Create();
    for (const auto& [key, value] : iValues) values->WriteString(key, value);
    skin->SetSection(iName, values);
  };
  // PlayingColor stands here and in Player0_0, so the playing panel must come out purple, not
  // blue. FlashEOFColor and LoadedColor stand here alone and must show through the more special
  // sections.
  section("Player", {{"PlayingColor", "Blue"}, {"FlashEOFColor", "Red"}, {"LoadedColor", "Gray2"}});
  section("Player0_0", {{"PlayingColor", "Purple"}});
  section("PlaylistPlayer", {{"ButtonSize", "50"}});
  auto& player = NewPlayer();
  player.SetColor("Green");  // the player's own colour gives way to the skin's
  player.SetEOFWarning(1.0);
  auto& form = NewForm(player);
  // The width without a skin, taken first so that the 50 below is seen to come from ButtonSize.
  EXPECT_EQ(form.GetButton(btnStart)->width(), 38);
  form.SetSkinManager(skin);
  EXPECT_EQ(form.GetButton(btnStart)->width(), 50) << "buttons as wide as the row is high";
  EXPECT_EQ(form.GetButtonImages()->Width(), 40) << "icons 0.8 of the row";
  player.OpenSync(SineItem(400, 3.0), nullptr, nullptr);
  ASSERT_TRUE(Follow([&] { return form.GetTitleCaption() == "400 Hz"; }));
  EXPECT_EQ(form.GetPanelColor(), PredefinedColorToColor(pcGray2));
  Press(btnStart);
  Play(1200);
  form.Tick();
  EXPECT_EQ(form.GetPanelColor(), PredefinedColorToColor(pcPurple));
  Play(900);
  form.Tick();
  // 1200 + 900 = 2100 ms, past the start of the warning at 2 s and in the first half of the
  // second, so the flash colour shows in place of purple.
  EXPECT_EQ(form.GetPanelColor(), PredefinedColorToColor(pcRed)) << "2.1 s: in the warning";
}

// The skin sizes the parts: heights, the room above waveform and progress bar
// (0 or more), the volume slider's width and its thumb's (15 less by default).
TEST_F(PlayerPanelTest, TheSkinSizesThePartsAndTheRoomAboveThem) {
  // Each case gives the skin keys and then the six sizes expected in pixels. Keys left out fall
  // back to the sizes of the first case; the thumb follows the slider, so 35 gives 20 and 45 gives
  // 30.
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Keys;
    int WaveformHeight, WaveformMargin, BarHeight, BarMargin, SliderWidth, ThumbWidth;
  };
  const std::vector<TCase> cases = {
      {"defaults", {}, 40, 1, 26, 1, 35, 20},
      {"every key",
       {{"WaveformHeight", "30"}, {"WaveformMargin", "0"}, {"ProgressBarHeight", "20"}, {"ProgressBarMargin", "5"},
        {"VolumeSliderWidth", "50"}, {"VolumeSliderThumbWidth", "18"}},
       30, 0, 20, 5, 50, 18},
      {"a wider slider, its thumb 15 less; margins below 0 are 0",
       {{"VolumeSliderWidth", "45"}, {"WaveformMargin", "-4"}, {"ProgressBarMargin", "-1"}}, 40, 0, 26, 0, 45, 30},
  };
  auto& player = NewPlayer();
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto skin = std::make_shared<TSkinManager>();
    auto values = TConfigStringList::Create();
    for (const auto& [key, value] : c.Keys) values->WriteString(key, value);
    skin->SetSection("Player", values);
    auto& form = NewForm(player);
    form.SetSkinManager(skin);
    form.SetWaveformOptions({woVisible});
    form.SetProgressBarOptions({pboEnabled});
    form.show();
    // Geometry is set when the layout events are handled, so these run before any rectangle is
    // read.
    QCoreApplication::processEvents();
    // The display's parent is the strip that also holds the room above it. The margin therefore
    // shows as the display's top inside the strip, and in the height of the strip as a whole.
    QWidget* waveform = form.GetWaveformDisplay()->parentWidget();
    QWidget* bar = form.GetProgressBar();
    EXPECT_EQ(form.GetWaveformDisplay()->geometry(), QRect(0, c.WaveformMargin, waveform->width(), c.WaveformHeight));
    EXPECT_EQ(waveform->height(), c.WaveformMargin + c.WaveformHeight);
    // The bar is drawn below its room, right under the waveform strip.
    EXPECT_EQ(bar->contentsRect(), QRect(0, c.BarMargin, bar->width(), c.BarHeight));
    // QRect::bottom() is the last row inside the rectangle, so the part below begins one further
    // down.
    EXPECT_EQ(bar->geometry().top(), waveform->geometry().bottom() + 1);
    const int full = form.GetOptimalHeight();
    form.SetProgressBarOptions({});
    // Switching the bar off has to give back its room as well as its height: with every key set
    // that is 5 + 20 = 25 pixels.
    EXPECT_EQ(full - form.GetOptimalHeight(), c.BarMargin + c.BarHeight);
    QSlider* slider = form.GetVolumeSlider();
    EXPECT_EQ(slider->width(), c.SliderWidth);
    // QSlider keeps its own filling of the style option protected, so the fields are set by hand.
    // The style is then asked for the handle's rectangle, the one place where the thumb's width
    // can be read.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = Qt::Vertical;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->value();
    option.tickPosition = slider->tickPosition();
    option.subControls = QStyle::SC_All;
    EXPECT_EQ(slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).width(),
              c.ThumbWidth);
    // Destroys the panel before the next case builds one, so two never share the player.
    fForm.reset();
  }
}

TEST_F(PlayerPanelTest, AClickOnTheTimeChangesWhatItCounts) {
  auto& player = NewPlayer();
  auto& form = NewForm(player);
  player.OpenSync(SineItem(400, 3.0), nullptr, nullptr);
  player.Start();
  Play(1000);
  ASSERT_TRUE(Follow([&] { return form.GetStateCaption() == "ON AIR"; }));
  form.Tick();
  form.show();
  // grab() paints the status line at once. The rectangle of the time text is read after such a
  // paint, so it is repeated after each click, when a different text stands there.
  auto repaint = [&] { form.GetStatusLine()->grab(); };
  repaint();
  ASSERT_GT(form.GetTimeRect().width(), 0);
  EXPECT_EQ(form.GetTimeCaption().substr(0, 1), "-");
  // The mode after each click, with the first character that tells the text apart. Starting from
  // the remaining time, three clicks lead back to it; backtime is not in the round and is reached
  // by the double click below.
  const std::vector<std::pair<TPlayerDisplayMode, char>> cycle = {{dmElapsed, '+'}, {dmBoth, '0'}, {dmRemain, '-'}};
  for (const auto& [mode, first] : cycle) {
    QTest::mouseClick(form.GetStatusLine(), Qt::LeftButton, {}, form.GetTimeRect().center());
    EXPECT_EQ(form.GetDisplayMode(), mode);
    EXPECT_EQ(form.GetTimeCaption()[0], first) << form.GetTimeCaption();
    repaint();
  }
  QTest::mouseDClick(form.GetStatusLine(), Qt::LeftButton, {}, form.GetTimeRect().center());
  EXPECT_EQ(form.GetDisplayMode(), dmBacktime);
  // Outside the time text a click counts for the panel, not for the time.
  repaint();
  QTest::mouseClick(form.GetStatusLine(), Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(form.GetDisplayMode(), dmBacktime);
}

// The time text counts down what is left of the item, and stops at zero
// when the item plays on past the end it shows (its fade-out marker, which
// the instance takes as the item's end, and which a player in assist plays
// through). In PFL it counts down what is left of the preview's audio, in
// backtime mode too: the wall-clock end of a preview means nothing.
TEST_F(PlayerPanelTest, TheRemainingTimeStopsAtZeroAndPFLCountsDownThePreview) {
  // The expected texts hold only with this option on: it makes the fade-out marker at 2.0 s the
  // end that the panel counts towards.
  ASSERT_TRUE(Instance().GetOptions().Contains(goFadeOutEffectiveEnd));
  auto& player = NewPlayer();
  auto& form = NewForm(player);
  auto item = SineItem(400, 5.0);
  item->SetCuePosition(ptFadeOut, 2.0);
  player.OpenSync(item, nullptr, nullptr);
  ASSERT_TRUE(Follow([&] { return form.GetTitleCaption() == "400 Hz"; }));
  player.Start();
  // The steps build on each other. After 1000 ms, 2 - 1 = 1 s is left; after 3000 ms it would be 2
  // - 3 = -1 s, which shows as zero. The steps with an advance of 0 read that same moment in the
  // other modes.
  const struct {
    int64_t Advance;  // ms
    TPlayerDisplayMode Mode;
    const char* Shown;
  } onAir[] = {
      {1000, dmRemain, "-0:01"},
      {2000, dmRemain, "-0:00"},  // 3 s: past the end it shows
      {0, dmBoth, "0:03 / 0:00"},
      {0, dmElapsed, "+0:03"},
  };
  for (const auto& step : onAir) {
    Play(step.Advance);
    form.SetDisplayMode(step.Mode);
    form.Tick();
    EXPECT_EQ(form.GetTimeCaption(), step.Shown) << "on air, mode " << static_cast<int>(step.Mode);
  }
  // Shows that the zero was that of an item still playing past its marker, not of one that had
  // stopped.
  ASSERT_EQ(player.GetState(), psPlaying);

  // The preview: 5 s of audio, whatever end the item shows.
  auto preview = SineItem(600, 5.0);
  preview->SetCuePosition(ptFadeOut, 2.0);
  auto& other = NewPlayer(1);
  // This destroys the first panel, so the reference form may no longer be used. From here on the
  // test goes through fForm.
  NewForm(other);
  other.OpenSync(preview, nullptr, nullptr);
  ASSERT_TRUE(Follow([&] { return fForm->GetTitleCaption() == "600 Hz"; }));
  Press(btnPFL);
  ASSERT_TRUE(Follow([&] { return fForm->GetStateCaption().rfind("PFL ", 0) == 0; }));
  Play(1000);
  // Either mode must give 5 - 1 = 4 s, counted to the end of the audio. Counted to the fade-out
  // marker it would be 2 - 1 = 1 s.
  for (TPlayerDisplayMode mode : {dmRemain, dmBacktime}) {
    fForm->SetDisplayMode(mode);
    fForm->Tick();
    EXPECT_EQ(fForm->GetTimeCaption(), "-0:04") << "PFL, mode " << static_cast<int>(mode);
  }
}

// Backtiming shows when the item ends on the station's clock, the corrected
// one that the status bar shows, not on the computer's.
TEST_F(PlayerPanelTest, TheBacktimeIsTheEndOnTheStationsClock) {
  // The correction is a part of a day, as date and time values are: 90 s of 86400.
  fInstance->SetTimeCorrection(90.0 / 86400);  // the station runs 90 s ahead
  auto& player = NewPlayer();
  auto& form = NewForm(player);
  player.OpenSync(SineItem(400, 3.0), nullptr, nullptr);
  player.Start();
  Play(1000);
  ASSERT_TRUE(Follow([&] { return form.GetStateCaption() == "ON AIR"; }));
  form.SetDisplayMode(dmBacktime);
  form.Tick();
  // The item ends at 3 s and stands at about 1 s, so some 2 s are left, turned into a part of a
  // day to be added to the clock.
  const TDateTime left = TimeValueToDateTime(player.GetItem()->GetEffectiveDisplayEnd() - player.GetPosition());
  EXPECT_EQ(form.GetTimeCaption(), FormatDateTimeText("hh:nn:ss", Clock().Now() + 90.0 / 86400 + left));
  // Makes sure that the first comparison proves something: the two clocks are 90 s apart, so texts
  // to the second cannot agree by chance.
  EXPECT_NE(form.GetTimeCaption(), FormatDateTimeText("hh:nn:ss", Clock().Now() + left));
  fInstance->SetTimeCorrection(0);
}

// The panel's own refresh follows the virtual clock: the remaining time
// moves as the clock does, with only the GUI thread's events run.
TEST_F(PlayerPanelTest, TheRemainingTimeRefreshesOnItsOwnAsTheVirtualClockMoves) {
  auto& player = NewPlayer();
  auto& form = NewForm(player);
  form.SetDisplayMode(dmRemain);
  player.OpenSync(SineItem(400, 10.0), nullptr, nullptr);
  ASSERT_TRUE(Follow([&] { return form.GetTitleCaption() == "400 Hz"; }));
  player.Start();
  int64_t played = 0;
  for (const auto& [at, shown] : std::vector<std::pair<int64_t, std::string>>{{4400, "-0:06"}, {9400, "-0:01"}}) {
    // Play() takes a distance and the table gives times from the start, so the steps are 4400 and
    // 5000 ms.
    Play(at - played);
    played = at;
    // No Tick() here on purpose: the new text must come from the panel's own timer while events
    // run. 10 - 4.4 = 5.6 s shows as 6, and 10 - 9.4 = 0.6 s as 1.
    DrainEvents(5);
    EXPECT_EQ(form.GetTimeCaption(), shown) << "at " << at << " ms";
  }
  player.Stop();
  Settle();
}

// The panel counts down in whole seconds to the nearest one, the rounding of
// the playlist row that shows the same item; and it passes the turns of the
// seconds of the table every countdown shares.
TEST_F(PlayerPanelTest, TheRemainingTimeCountsDownToTheNearestSecond) {
  // The times in a list have to rise, because the clock is moved on by the difference from one to
  // the next.
  struct TShown {
    int64_t At;  // ms after the start
    std::string Text;
  };
  // A new panel plays a 10 s tone from its start and is read at each time.
  auto pass = [&](const std::vector<TShown>& iCases) {
    auto& player = NewPlayer();
    auto& form = NewForm(player);
    player.OpenSync(SineItem(400, 10.0), nullptr, nullptr);
    ASSERT_TRUE(Follow([&] { return form.GetTitleCaption() == "400 Hz"; }));
    player.Start();
    form.SetDisplayMode(dmRemain);
    int64_t at = 0;
    for (const TShown& c : iCases) {
      Play(c.At - at);
      at = c.At;
      form.Tick();
      EXPECT_EQ(form.GetTimeCaption(), c.Text) << "at " << c.At << " ms";
    }
    // Stopped and settled so that the tone does not play on into the next pass, which adds another
    // player.
    player.Stop();
    Settle();
  };
  // Pairs around the half second: 5.6 s left rounds up to 6 and 5.4 down to 5; 0.6 s gives 1 and
  // 0.4 gives 0, still with its minus sign.
  pass({{4400, "-0:06"}, {4600, "-0:05"}, {9400, "-0:01"}, {9600, "-0:00"}});
  std::vector<TShown> shared;
  // The table gives the seconds left, so the time on a 10 s tone is 10 minus that: 2.5 s left is
  // read at 7500 ms. llround() keeps a binary fraction just below a whole millisecond from being
  // cut down to the one before.
  for (const test::TCountdownCase& c : test::kCountdownCases)
    shared.push_back({static_cast<int64_t>(std::llround((10 - c.Left) * 1000)), std::string("-") + c.Short});
  pass(shared);
}

// In the dark mode a panel without an item on air takes the skin's dark
// panel colour, drawn behind its parts, and its texts stand light on it.
TEST_F(PlayerPanelTest, InTheDarkModeAnIdlePanelIsDarkWithLightTexts) {
  auto skin = std::make_shared<TSkinManager>();
  // Set before the panel gets the skin, so that the panel never sees the light mode. The player is
  // never loaded, which keeps the panel on its idle colour.
  skin->SetMode(smDark);
  auto& player = NewPlayer(1);
  auto& form = NewForm(player);
  form.SetSkinManager(skin);
  form.show();
  form.Tick();
  DrainEvents();
  const TColor panel = form.GetPanelColor();
  EXPECT_EQ(panel, skin->GetEffectiveColor(TColorConfig(stcPanel)));
  EXPECT_LT(GetColorBrightness(panel), 100.0f) << "a light panel in the dark mode";
  const QImage shot = form.grab().toImage();
  // A point two pixels from the right edge of the title and one from its top, where the empty
  // title draws no text. It is mapped to the form because the picture shows the whole form.
  const QPoint inside = form.GetTitleLabel()->mapTo(&form, QPoint(form.GetTitleLabel()->width() - 2, 1));
  EXPECT_EQ(shot.pixelColor(inside).rgb(), ColorToQColor(panel).rgb()) << "behind the title";
  for (QLabel* label : {form.GetTitleLabel(), form.GetTimeLabel()}) {
    const QColor text = label->palette().color(QPalette::WindowText);
    // Lightness runs from 0 to 255, so a difference above 120 is close to half the scale. On a
    // panel this dark only a light text reaches it.
    EXPECT_GT(std::abs(text.lightness() - ColorToQColor(panel).lightness()), 120) << label->objectName().toStdString();
  }
}

TEST_F(PlayerPanelTest, AClickCommandRunsOnThePanelAndTakesThePlaceOfTheTimeClick) {
  // Written before NewForm(), as the panel takes the command from the settings of its player when
  // it is made.
  Instance().GetConfig()->WriteString("gui", "Player0_0", "ClickCommand", "start/pause");
  auto& player = NewPlayer();
  auto& form = NewForm(player);
  EXPECT_EQ(form.GetClickCommand(), pcStartPause);
  player.OpenSync(SineItem(400, 3.0), nullptr, nullptr);
  ASSERT_TRUE(Follow([&] { return form.GetTitleCaption() == "400 Hz"; }));
  form.show();
  // Paints the line so that the time text has a rectangle that can be clicked.
  form.GetStatusLine()->grab();
  QTest::mouseClick(form.GetStatusLine(), Qt::LeftButton, {}, form.GetTimeRect().center());
  EXPECT_EQ(player.GetState(), psPlaying);
  EXPECT_EQ(form.GetDisplayMode(), dmRemain);
  Play(500);
  QTest::mouseClick(form.GetStatusLine(), Qt::LeftButton, Qt::ShiftModifier, form.GetTimeRect().center());
  EXPECT_EQ(player.GetState(), psPlaying) << "with Shift the time text takes the click";
  EXPECT_EQ(form.GetDisplayMode(), dmElapsed);
  // A point beside the time text, where the command counts without Shift. Start/pause goes by the
  // state, so the playing item is paused this time.
  QTest::mouseClick(form.GetStatusLine(), Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(player.GetState(), psPaused);
}

TEST_F(PlayerPanelTest, OptionCommandsSwitchThePanelsOptions) {
  auto& player = NewPlayer();
  auto& form = NewForm(player);
  auto router = Instance().GetService<ICommandRouter>();
  ASSERT_TRUE(router);
  struct TCase {
    std::string Command;
    bool Swapped, Ramp, Truncate;
  };
  // The rows build on each other: each lists all three options as they stand after its command.
  // The same option in another case switches it back, the unknown option leaves the set as it was,
  // and the last row finds the ramp in lower case while TruncateTime stays off from the row
  // before. "1-1" counts from one and means Player0_0.
  const std::vector<TCase> cases = {
      {"PLAYER 1-1 GUIOPTION swapartisttitle ON/OFF", true, true, true},
      {"PLAYER 1-1 GUIOPTION SwapArtistTitle ON/OFF", false, true, true},
      {"PLAYER 1-1 GUIOPTION NoSuchOption ON", false, true, true},
      {"PLAYER 1-1 PROGRESSBAR Ramp OFF", false, false, true},
      {"PLAYER 1-1 GUIOPTION TruncateTime OFF", false, false, false},
      {"PLAYER 1-1 PROGRESSBAR ramp ON", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    router->ExecuteCommand(c.Command);
    // The three options are compared together, so a command that also moved a wrong one would fail
    // here.
    ASSERT_TRUE(Follow([&] {
      return form.GetGUIOptions().Contains(poSwapArtistTitle) == c.Swapped &&
             form.GetProgressBarOptions().Contains(pboRamp) == c.Ramp &&
             form.GetGUIOptions().Contains(poTruncateTime) == c.Truncate;
    }));
  }
  // The commands are the router's: a lower-case switch is no command of the panel.
  const TCommandMatch lower = router->Resolve("PLAYER 1-1 GUIOPTION SwapArtistTitle on");
  // Resolve() only looks the command up. Not served, with the words matched so far, is how a wrong
  // last word is told from an unknown command.
  EXPECT_FALSE(lower.Served);
  EXPECT_EQ(lower.Words, "PLAYER 1-1 GUIOPTION");
  EXPECT_TRUE(router->Resolve("PLAYER 1-1 GUIOPTION SwapArtistTitle on/off").Failure.size() > 0);
}

TEST_F(PlayerPanelTest, ExtraPFLCommandsOpenAndCloseTheLoadedItemsWindow) {
  auto& player = NewPlayer();
  auto& form = NewForm(player);
  auto router = Instance().RequireService<ICommandRouter>();
  // iServed tells whether some panel is expected to take the command. That is apart from its
  // effect: with nothing loaded, or without the right, the command still succeeds and merely opens
  // no window.
  auto run = [&](const std::string& iCommand, bool iServed = true) {
    const TCommandResult result = router->ExecuteCommand(iCommand);
    EXPECT_EQ(result.Succeeded(), iServed) << iCommand << ": " << result.Message();
    Settle();
    // A condition that never holds makes this run events until its limit, giving a window time to
    // open or close. Closed windows are then freed, so that the list of dialogs is current when it
    // is read.
    ProcessEventsUntil([] { return false; }, 50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  };
  // Nothing loaded: nothing to open.
  run("PLAYER 1-1 EXTRAPFL ON");
  EXPECT_TRUE(TEditPlaylistItemForm::Dialogs().empty());
  player.OpenSync(SineItem(400, 3.0), nullptr, nullptr);
  ASSERT_TRUE(Follow([&] { return form.GetTitleCaption() == "400 Hz"; }));
  const IPlaylistItemPtr item = player.GetItem();
  // The steps follow on from each other. The second OFF finds no window and must do no harm, and
  // ON/OFF goes by whether the window is open, so it opens and then closes.
  const struct {
    const char* Command;
    bool Open;
  } cases[] = {
      {"PLAYER 1-1 EXTRAPFL ON", true},     {"PLAYER 1-1 EXTRAPFL OFF", false},   {"PLAYER 1-1 EXTRAPFL OFF", false},
      {"PLAYER 1-1 EXTRAPFL ON/OFF", true}, {"PLAYER 1-1 EXTRAPFL ON/OFF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Command);
    run(c.Command);
    EXPECT_EQ(ItemPropertiesOpen(item), c.Open);
    // Counting the dialogs as well shows that just this one window is there, and that none is left
    // behind after closing.
    EXPECT_EQ(TEditPlaylistItemForm::Dialogs().size(), c.Open ? 1u : 0u);
  }
  // Another player's words are not this panel's.
  run("PLAYER 1-2 EXTRAPFL ON", false);
  EXPECT_FALSE(ItemPropertiesOpen(item));
  // Without the right to item properties the window stays shut, and closing still works.
  run("PLAYER 1-1 EXTRAPFL ON");
  ASSERT_TRUE(ItemPropertiesOpen(item));
  // Takes the right away while the window is open, to show that closing does not ask for it. The
  // commands after it then try to open the window, once by ON and once by the toggle.
  Instance().GetServices().RegisterService<IUserSession>(std::make_shared<TDenyingUserSession>(utItemProperties));
  run("PLAYER 1-1 EXTRAPFL OFF");
  EXPECT_FALSE(ItemPropertiesOpen(item));
  for (const char* command : {"PLAYER 1-1 EXTRAPFL ON", "PLAYER 1-1 EXTRAPFL ON/OFF"}) {
    run(command);
    EXPECT_FALSE(ItemPropertiesOpen(item)) << command;
  }
}

// The entry of a submenu of the panel's menu, by their captions.
QAction* MenuEntry(QMenu& iMenu, const QString& iSubmenu, const QString& iEntry) {
  // Goes one level deep and compares the texts exactly. Null means that no such entry was found,
  // which the menu test also uses to show that an entry is missing.
  for (QAction* entry : iMenu.actions())
    if (entry->menu() && entry->text() == iSubmenu)
      for (QAction* action : entry->menu()->actions())
        if (action->text() == iEntry) return action;
  return nullptr;
}

TEST_F(PlayerPanelTest, TheMenuTogglesOptionsAndTicksTheCurrentOnes) {
  auto& player = NewPlayer();
  auto& form = NewForm(player);
  QMenu& menu = *form.GetPopupMenu();
  struct TCase {
    QString Submenu, Entry;
    std::function<bool()> IsSet;
  };
  const std::vector<TCase> cases = {
      {"Options", "Loop audio", [&] { return player.GetOptions().Contains(poLoopAudio); }},
      {"GUI Options", "Swap artist and title", [&] { return form.GetGUIOptions().Contains(poSwapArtistTitle); }},
      {"Progress Bar", "Show only nearest ramp", [&] { return form.GetProgressBarOptions().Contains(pboNearestRamp); }},
      {"Waveform", "Show timeline", [&] { return form.GetWaveformOptions().Contains(woTimeline); }},
      {"Peakmeter", "Enable peakmeter", [&] { return form.GetPeakmeterOptions().Contains(pmoVisible); }},
      {"Item Types", QString::fromStdString(TEnum<TPlaylistItemType>::ToCaption(pitVoice)),
       [&] { return player.GetAutoLoadItemTypes().Contains(pitVoice); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Entry.toStdString());
    QAction* entry = MenuEntry(menu, c.Submenu, c.Entry);
    ASSERT_NE(entry, nullptr);
    // Read first, so that the case holds whatever the default of the option is.
    const bool before = c.IsSet();
    // The ticks are brought up to date when the menu is about to show. Emitting the signal does
    // this without opening the menu, which would wait for a user.
    emit menu.aboutToShow();
    EXPECT_EQ(entry->isChecked(), before);
    entry->trigger();
    EXPECT_EQ(c.IsSet(), !before);
    emit menu.aboutToShow();
    EXPECT_EQ(entry->isChecked(), !before);
  }
  // These three entries must not be offered in the menu of a player panel, though their submenus
  // are there.
  EXPECT_EQ(MenuEntry(menu, "GUI Options", "Allow dragging"), nullptr);
  EXPECT_EQ(MenuEntry(menu, "Progress Bar", "Auto-hide when inactive"), nullptr);
  EXPECT_EQ(MenuEntry(menu, "Waveform", "Show item titles"), nullptr);
}

TEST_F(PlayerPanelTest, DroppedItemsLoadAsTheyAreInAContainerOrAHookContainer) {
  auto playlist = [&](std::vector<IPlaylistItemPtr> iItems) {
    IPlaylistPtr list = Instance().GetFactory().CreateTemporaryPlaylist();
    for (auto& item : iItems) list->Add(item);
    return list;
  };
  // Loaded gets the item the player ended up with and the list that was dropped, so that a case
  // can ask for the very same item and not just an equal one.
  struct TCase {
    const char* Name;
    int Count;
    bool Shift;
    std::function<bool(const IPlaylistItemPtr&, const IPlaylistPtr&)> Loaded;
  };
  const std::vector<TCase> cases = {
      {"one item unchanged", 1, false, [](const IPlaylistItemPtr& i, const IPlaylistPtr& d) { return i == d->GetItem(0); }},
      {"two in a container", 2, false,
       [](const IPlaylistItemPtr& i, const IPlaylistPtr&) {
         // A hook container could pass for a plain container as well, so it is ruled out by a cast
         // of its own.
         auto c = std::dynamic_pointer_cast<IContainerPlaylistItem>(i);
         return c && !std::dynamic_pointer_cast<IHookContainerPlaylistItem>(i) && c->GetPlaylist()->GetCount() == 2;
       }},
      {"Shift: a hook container", 2, true,
       [](const IPlaylistItemPtr& i, const IPlaylistPtr&) {
         auto c = std::dynamic_pointer_cast<IHookContainerPlaylistItem>(i);
         return c && c->GetPlaylist()->GetCount() == 2;
       }},
  };
  auto& player = NewPlayer();
  auto& form = NewForm(player);
  // The second argument tells where the rows come from: 1 stands for the inside of a container of
  // the player's own playlist. The first line is refused for its empty list, the second for its
  // origin, and 0 lets the same single item through.
  EXPECT_FALSE(form.CanDropItems(playlist({}), -1));
  EXPECT_FALSE(form.CanDropItems(playlist({SineItem(400, 1.0)}), 1)) << "rows from inside a container of its own playlist";
  EXPECT_TRUE(form.CanDropItems(playlist({SineItem(400, 1.0)}), 0));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<IPlaylistItemPtr> items;
    for (int i = 0; i < c.Count; ++i) items.push_back(SineItem(400 + 100 * i, 1.0));
    IPlaylistPtr dropped = playlist(items);
    form.LoadDroppedPlaylist(dropped, c.Shift);
    // The drop may load in the background, and the item can be there while the state is still
    // psLoading, so both are waited for.
    ASSERT_TRUE(Follow([&] { return player.GetItem() != nullptr && player.GetState() != psLoading; }));
    EXPECT_TRUE(c.Loaded(player.GetItem(), dropped));
    // Empties the player, so that the wait of the next pass cannot be met by the item of this one.
    player.Close();
  }
}

TEST_F(PlayerPanelTest, AnItemDraggedFromOnePanelLoadsOnAnother) {
  auto& source = NewPlayer(0);
  auto& target = NewPlayer(1);
  // A local panel, since fForm has room for one. It is destroyed at the end of the test body,
  // before TearDown() clears the players.
  TOrdinaryPlayerForm from(nullptr, nullptr, source.Ref<IPlayerControl>(), Instance());
  auto& to = NewForm(target);
  EXPECT_EQ(from.CreateDragMimeData(), nullptr) << "nothing loaded, nothing to drag";
  source.OpenSync(SineItem(500, 2.0), nullptr, nullptr);
  // The events below hold a plain pointer to this data, so it must outlive them. It is used for
  // both passes: a drop does not use it up.
  std::unique_ptr<QMimeData> data = from.CreateDragMimeData();
  ASSERT_NE(data, nullptr);
  for (bool shift : {false, true}) {
    SCOPED_TRACE(shift ? "with Shift" : "plain");
    const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
    // A drag enters before it drops, and the panel decides on entry whether it takes the data. A
    // drop sent alone would leave that step out.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(&to, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, modifiers);
    QCoreApplication::sendEvent(&to, &drop);
    ASSERT_TRUE(Follow([&] { return target.GetItem() != nullptr && target.GetState() != psLoading; }));
    if (shift) {
      auto hook = std::dynamic_pointer_cast<IHookContainerPlaylistItem>(target.GetItem());
      ASSERT_TRUE(hook);
      EXPECT_EQ(hook->GetPlaylist()->GetItem(0)->GetTitle(), "500 Hz");
    } else {
      EXPECT_EQ(target.GetItem()->GetTitle(), "500 Hz");
      EXPECT_NE(target.GetItem(), source.GetItem()) << "a copy travels";
    }
    target.Close();
  }
  // Something that is no playlist of ours is refused.
  QMimeData text;
  text.setText("hello");
  QDragEnterEvent foreign(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&to, &foreign);
  EXPECT_FALSE(foreign.isAccepted());
}

// What another program drops on a panel (files, or the items of a playlist
// under the program's format) loads a single item as it is, files after an
// "Importing..." window; anything else is refused and leaves the player as it was.
TEST_F(PlayerPanelTest, FromAnotherProgramASingleFileOrItemLoadsAndIsWhatGoesOnAir) {
  // Writes a real tone for each frequency and offers the files as local URLs, the way a file
  // manager does.
  auto files = [](std::vector<int> iFrequencies) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (int frequency : iFrequencies) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(SineFile(frequency, 3.0))));
    data->setUrls(urls);
    return data;
  };
  // The items of a list in the program's own format. The URLs are removed so that the panel cannot
  // fall back on the files behind them.
  auto items = [&](std::vector<int> iFrequencies) {
    IPlaylistPtr list = Instance().GetFactory().CreateTemporaryPlaylist();
    for (int frequency : iFrequencies) list->Add(SineItem(frequency, 3.0));
    std::unique_ptr<QMimeData> data(TPlaylistDropTarget::CreateMimeData(*list));
    data->setUrls({});  // the playlist alone
    return data;
  };
  // Heard is the tone in Hz expected on air and doubles as the verdict: 0 means that both the
  // entry and the drop are refused. The two tones differ so that the recording shows which item
  // was loaded.
  const struct {
    const char* Name;
    std::function<std::unique_ptr<QMimeData>()> Data;
    int Heard;  // 0: refused
    bool Importing;
  } cases[] = {
      {"one file", [&] { return files({500}); }, 500, true},
      {"one item of a playlist", [&] { return items({700}); }, 700, false},
      {"two files", [&] { return files({500, 700}); }, 0, false},
      {"two items of a playlist", [&] { return items({500, 700}); }, 0, false},
      {"text", [] {
         auto data = std::make_unique<QMimeData>();
         data->setText("500 Hz");
         return data;
       }, 0, false},
      {"a playlist that is no XML", [&] {
         auto data = items({500});
         // Keeps the name of the format and breaks its content, so the refusal has to come from
         // reading the data and not from its type.
         data->setData(data->formats().front(), "<<< not xml");
         return data;
       }, 0, false},
  };
  auto& player = NewPlayer();
  auto& form = NewForm(player);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<QMimeData> data = c.Data();
    // Made before the events, because the window can come and go while the drop is being handled.
    TProgressWindowWatch progress;
    // Shift held: a drop from outside loads the item as it is all the same.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(&form, &enter);
    EXPECT_EQ(enter.isAccepted(), c.Heard != 0);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::ShiftModifier);
    QCoreApplication::sendEvent(&form, &drop);
    EXPECT_EQ(drop.isAccepted(), c.Heard != 0);
    EXPECT_EQ(progress.Shown, c.Importing ? std::vector<std::string>{"Importing..."} : std::vector<std::string>{});
    // After the drop, or its refusal, the handler may keep nothing back: items left over would mix
    // into the next drag.
    EXPECT_EQ(form.DropHandler().DragItems()->GetCount(), 0);
    if (c.Heard == 0) {
      Settle();
      EXPECT_EQ(player.GetItem(), nullptr);
      continue;
    }
    ASSERT_TRUE(Follow([&] { return player.GetItem() != nullptr && player.GetState() != psLoading; }));
    EXPECT_FALSE(std::dynamic_pointer_cast<IContainerPlaylistItem>(player.GetItem())) << "not in a (hook) container";
    ASSERT_TRUE(Follow([&] { return form.GetEnabledButtons().Contains(btnStart); }));
    // Drops what was recorded so far, so that exactly one stretch is expected: the one between the
    // next two presses.
    fAir->Take();
    Press(btnStart);
    Play(800);
    Press(btnStop);
    Play(100);
    const auto heard = Timeline(fAir->Take(), {500, 700});
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].Frequency, c.Heard);
    player.Close();
    // The refused cases expect an empty player, so the item has to be gone before the next pass.
    ASSERT_TRUE(Follow([&] { return player.GetItem() == nullptr; }));
  }
}

TEST_F(PlayerPanelTest, InAutomationNoButtonIsEnabledButTheStateStillShows) {
  // Here the players belong to a real playback control, which is their owner in place of
  // TObeyingOwner. The panel gets the control too and can thus tell automation from assist.
  auto control = CreateInstanceObject<TPlaybackControl>(Instance(), 0, OrdinaryPlaybackControlClasses());
  control->Add(SineItem(400, 3.0));
  control->Add(SineItem(600, 3.0));
  IPlayerControlPtr player = control->GetPlayer(0);
  fForm = std::make_unique<TOrdinaryPlayerForm>(nullptr, control, player, Instance());
  auto& form = *fForm;
  Settle();
  control->SetAutomation(true);
  control->AutomationPlay();
  Play(500);
  ASSERT_TRUE(Follow([&] { return form.GetStateCaption() == "ON AIR"; }));
  EXPECT_TRUE(form.GetEnabledButtons().Empty());
  EXPECT_TRUE(form.GetActiveButtons().Contains(btnStart));
  // Asks the widget itself, beside the set of enabled buttons, so that the two cannot drift apart
  // unseen.
  EXPECT_FALSE(form.GetButton(btnStop)->isEnabled());
  control->SetAutomation(false);
  // Leaving automation while the item plays has to bring the buttons back without a new item or
  // state.
  ASSERT_TRUE(Follow([&] { return form.GetEnabledButtons().Contains(btnPause); }));
  Press(btnPause);
  Play(100);
  EXPECT_EQ(player->GetState(), psPaused) << "in assist mode the presenter's press counts";
  // The panel was built on the control, which is local to this test. TearDown() would drop the
  // panel only after that local handle is gone.
  fForm.reset();
  control->AutomationStop();
  Settle();
}

// A player takes rows of its own playlist's top level, but not rows from
// inside one of that playlist's containers; rows of any other list it takes.
TEST_F(PlayerPanelTest, RowsFromInsideAContainerOfItsOwnPlaylistAreRefused) {
  auto control = CreateInstanceObject<TPlaybackControl>(Instance(), 0, OrdinaryPlaybackControlClasses());
  // A container with one item, so that its row 0 is the row from inside that the cases drag.
  auto block = [&](const std::string& iTitle, int iFrequency) {
    auto container = Instance().GetFactory().CreateContainerPlaylistItem();
    container->SetTitle(iTitle);
    container->GetPlaylist()->Add(SineItem(iFrequency, 2.0));
    return container;
  };
  control->Add(SineItem(400, 2.0));
  control->Add(block("Own Block", 500));
  IPlaylistPtr other = Instance().GetFactory().CreatePlaylist();
  other->Add(block("Other Block", 700));
  fForm = std::make_unique<TOrdinaryPlayerForm>(nullptr, control, control->GetPlayer(1), Instance());
  Settle();
  // The control is the playlist and the owner of the players at once, so this view shows the very
  // list that the panel's player belongs to.
  TTextPlaylistTreeView own(Instance(), std::dynamic_pointer_cast<IPlaylist>(control));
  TTextPlaylistTreeView foreign(Instance(), other);
  for (TTextPlaylistTreeView* view : {&own, &foreign}) {
    // Opens the containers so that the rows inside them can be selected. Closed, the cases with a
    // child row would have nothing to drag.
    view->SetPlaylistOptions(view->PlaylistOptions().Include(tpoExpandContainers));
    view->show();
  }
  struct TCase {
    const char* Name;
    TTextPlaylistTreeView* View;
    std::vector<int> Row;  // top-level row, then the child row
    bool Taken;
  };
  const std::vector<TCase> cases = {
      {"a top-level row of its own playlist", &own, {0}, true},
      {"a row inside a container of its own playlist", &own, {1, 0}, false},
      {"a row inside a container of another list", &foreign, {0, 0}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QAbstractItemModel& model = *c.View->model();
    QModelIndex row = model.index(c.Row[0], 0);
    // The first index becomes the parent of the second: {1, 0} is row 0 inside the container at
    // top-level row 1.
    if (c.Row.size() > 1) row = model.index(c.Row[1], 0, row);
    ASSERT_TRUE(row.isValid());
    c.View->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    std::unique_ptr<QMimeData> data(c.View->SelectionMimeData());
    ASSERT_NE(data, nullptr);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(fForm.get(), &enter);
    EXPECT_EQ(enter.isAccepted(), c.Taken);
    // Ends the drag before the next one enters, so that the panel does not carry over what it
    // found out about this row.
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(fForm.get(), &leave);
  }
  fForm.reset();
  Settle();
}

TEST_F(PlayerPanelTest, TheOptimalHeightCountsTheVisibleParts) {
  auto& player = NewPlayer();
  auto& form = NewForm(player);
  form.SetWaveformOptions({woVisible});
  form.SetProgressBarOptions({pboEnabled});
  int appearanceChanges = 0;
  // Set after the first two option calls, which are therefore not counted. The two calls that hide
  // a part make the 2 expected below.
  form.OnAppearanceChanged = [&](TBasePlayerForm*) { ++appearanceChanges; };
  const int full = form.GetOptimalHeight();
  form.SetWaveformOptions({});
  const int withoutWaveform = form.GetOptimalHeight();
  // Each part with the room above it (a pixel unless the skin says otherwise).
  EXPECT_EQ(full - withoutWaveform, form.GetWaveformDisplay()->parentWidget()->height());
  EXPECT_EQ(form.GetWaveformDisplay()->parentWidget()->height(), 40 + 1);
  form.SetProgressBarOptions({});
  EXPECT_EQ(withoutWaveform - form.GetOptimalHeight(), form.GetProgressBar()->height());
  EXPECT_EQ(form.GetProgressBar()->height(), 26 + 1);
  EXPECT_EQ(appearanceChanges, 2);
  form.SetProgressBarOptions({});
  EXPECT_EQ(appearanceChanges, 2) << "an unchanged set changes nothing";
}

TEST_F(PlayerPanelTest, TheWaveformFollowsThePlayerAndSeeksOnlyWhenAllowed) {
  auto& player = NewPlayer();
  auto& form = NewForm(player);
  player.OpenSync(SineItem(400, 3.0), nullptr, nullptr);
  player.Start();
  Play(1000);
  TWaveformDisplay& display = *form.GetWaveformDisplay();
  // The panel installs these callbacks on the display. The test calls them directly, as the
  // display would when it draws or is clicked.
  ASSERT_TRUE(display.OnGetPosition);
  EXPECT_NEAR(display.OnGetPosition(), 1.0, 0.05);
  display.OnSetPosition(2.0);
  EXPECT_NEAR(player.GetPosition(), 1.0, 0.05) << "seeking is off by default";
  form.SetWaveformOptions(form.GetWaveformOptions().Include(woSeeking));
  display.OnSetPosition(2.0);
  EXPECT_NEAR(player.GetPosition(), 2.0, 0.05);
  Play(500);
  // The player was moved to 2.0 s and played 0.5 s further; had the seek been refused, this would
  // read 1.5.
  EXPECT_NEAR(display.OnGetPosition(), 2.5, 0.05);
  player.Close();
  ASSERT_TRUE(Follow([&] { return display.GetItem() == nullptr; }));
  // -1 stands for no position, apart from 0, which is the start of an item.
  EXPECT_EQ(display.OnGetPosition(), -1.0);
}

TEST_F(PlayerPanelTest, TheVolumeSliderSetsThePlayersLevel) {
  auto& player = NewPlayer();
  auto& form = NewForm(player);
  player.SetVolume(-6);
  // The slider runs against the level: its value is 100 less 100 times the scale of the volume. So
  // 0 is the loudest, and 50 gives a scale of 1 - 50/100 = 0.5, as set below.
  ASSERT_TRUE(Follow([&] { return form.GetVolumeSlider()->value() == 100 - std::lround(100 * DBToScale(0, -6)); }));
  form.GetVolumeSlider()->setValue(0);
  EXPECT_NEAR(player.GetVolume(), ScaleToDB(0, 1), 1e-4) << "top is loudest";
  form.GetVolumeSlider()->setValue(50);
  EXPECT_NEAR(player.GetVolume(), ScaleToDB(0, 0.5), 1e-4);
}

TEST_F(PlayerPanelTest, TheLoadedItemCanBeDraggedOutAsAPlaylist) {
  auto& player = NewPlayer();
  auto& form = NewForm(player);
  EXPECT_FALSE(form.DragPanel().HasDragData(IPlaylist::IID));
  player.OpenSync(SineItem(400, 1.0), nullptr, nullptr);
  EXPECT_TRUE(form.DragPanel().HasDragData(IPlaylist::IID));
  // Even a single item is offered as a playlist, so a target has to ask for that type. Asking for
  // the item itself throws.
  EXPECT_FALSE(form.DragPanel().HasDragData(IPlaylistItem::IID));
  IPlaylistPtr dragged = form.DragPanel().GetDragData(IPlaylist::IID);
  ASSERT_EQ(dragged->GetCount(), 1);
  EXPECT_EQ(dragged->GetItem(0), player.GetItem());
  try {
    form.DragPanel().GetDragData(IPlaylistItem::IID);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid data type");
  }
}

// ---------------------------------------------------------------- progress panel

class ProgressPanelTest : public PlayerPanelTest {
protected:
  std::shared_ptr<TFakePlayoutEngine> fEngine;  // its active players the test sets
  std::shared_ptr<TSkinPalette> fPalette = std::make_shared<TSkinPalette>();
  void SetUp() override {
    PlayerPanelTest::SetUp();
    fEngine = CreateInstanceObject<TFakePlayoutEngine>(Instance());
    // Gives each colour of the progress bar a value of its own, computed from its index. A bar
    // that used a neighbour's colour would then differ from the expected picture.
    for (int c = scProgressBarIdle; c <= scProgressBarElapsedRamp; ++c) {
      const TColor color = RGBToColor(static_cast<uint8_t>(c * 4), static_cast<uint8_t>(250 - c * 3), 60);
      fPalette->Table.SkinColors[c] = {color, color};
    }
  }
  // What DrawProgressBar shows of the player in a rectangle of the panel's size.
  QImage Expected(IPlayerControl& iPlayer, const TProgressPanel& iPanel, ISkinColors* iColors = nullptr) {
    // The expected picture is drawn at test time with the panel's own options, skin and size, so
    // no stored image has to match the platform. RGB32 is the format the grabbed panel is
    // converted to before comparing.
    QImage image(iPanel.size(), QImage::Format_RGB32);
    QPainter painter(&image);
    DrawProgressBar(iPlayer.GetItem(), Instance(), iPlayer.GetSource(), true, iPanel.GetOptions(),
                    iColors ? *iColors : *fPalette, iPanel.Skin(), image.rect(), painter);
    return image;
  }
};

TEST_F(ProgressPanelTest, TheBarFollowsTheFirstListedPlayer) {
  auto& first = NewPlayer(0);
  auto& second = NewPlayer(1);
  first.OpenSync(SineItem(400, 4.0), nullptr, nullptr);
  second.OpenSync(SineItem(600, 8.0), nullptr, nullptr);
  first.Start();
  // By the end the first player stands at 2 of 4 s and the second at 1 of 8 s. The bars are filled
  // so differently that the pictures cannot be mixed up.
  Play(1000);
  second.Start();
  Play(1000);
  TProgressPanel panel(nullptr, Instance(), fEngine);
  panel.SetSkinColors(fPalette);
  panel.resize(300, TProgressPanel::DEFAULT_HEIGHT);
  // Both play, and the one started later is listed first: the order of the list decides, not which
  // began earlier.
  fEngine->Active = {second.Ref<IPlaylistPlayerControl>(), first.Ref<IPlaylistPlayerControl>()};
  panel.UpdateTimerTick();
  EXPECT_EQ(panel.grab().toImage().convertToFormat(QImage::Format_RGB32), Expected(second, panel));
  EXPECT_NE(Expected(second, panel), Expected(first, panel)) << "the two bars tell apart";
  fEngine->Active = {first.Ref<IPlaylistPlayerControl>(), second.Ref<IPlaylistPlayerControl>()};
  panel.UpdateTimerTick();
  EXPECT_EQ(panel.grab().toImage().convertToFormat(QImage::Format_RGB32), Expected(first, panel));
}

// Without a skin manager the bar and the player panel take the default
// skin's colours, not those of an empty table (all black).
TEST_F(ProgressPanelTest, WithoutASkinManagerThePanelsTakeTheDefaultSkinsColours) {
  auto& player = NewPlayer(0);
  player.OpenSync(SineItem(400, 4.0), nullptr, nullptr);
  player.Start();
  Play(1000);
  TProgressPanel panel(nullptr, Instance(), fEngine);
  panel.resize(300, TProgressPanel::DEFAULT_HEIGHT);
  fEngine->Active = {player.Ref<IPlaylistPlayerControl>()};
  panel.UpdateTimerTick();
  // Two palettes, one filled with the default table and one left as made. Comparing with both
  // shows that the default colours are in use and that the test could tell if they were not.
  TSkinPalette defaults, empty;
  defaults.Table = DefaultSkinColorTable();
  EXPECT_EQ(panel.grab().toImage().convertToFormat(QImage::Format_RGB32), Expected(player, panel, &defaults));
  EXPECT_NE(Expected(player, panel, &defaults), Expected(player, panel, &empty));

  auto& form = NewForm(player);
  ASSERT_NE(form.SkinColors(), nullptr);
  for (TSkinColor color : {scWaveformBackground, scProgressBarRemain, scPeakmeterActive})
    EXPECT_EQ(form.SkinColors()->GetEffectiveColor(TColorConfig(color)), defaults.GetEffectiveColor(TColorConfig(color)))
        << static_cast<int>(color);
  EXPECT_NE(defaults.GetEffectiveColor(TColorConfig(scWaveformBackground)),
            empty.GetEffectiveColor(TColorConfig(scWaveformBackground)));
}

TEST_F(ProgressPanelTest, AutoHideShowsThePanelOnlyWhileSomethingPlays) {
  auto config = Instance().GetConfig();
  config->WriteOnOff("gui", "ProgressBar", "AutoHide", true);
  // Zero is written to reach the lower limit of the interval, which is 1.
  config->WriteInteger("gui", "ProgressBar", "UpdateInterval", 0);
  TProgressPanel panel(nullptr, Instance(), fEngine);
  EXPECT_EQ(panel.GetUpdateInterval(), 1) << "an interval below 1 ms counts as 1";
  EXPECT_TRUE(panel.GetOptions().Contains(pboAutoHide));
  EXPECT_TRUE(panel.GetOptions().Contains(pboRamp)) << "the defaults stay for the keys not written";
  panel.UpdateTimerTick();
  // isHidden() reports that the panel was hidden itself; isVisible() would also depend on whether
  // its window is shown.
  EXPECT_TRUE(panel.isHidden());
  auto& player = NewPlayer();
  player.OpenSync(SineItem(400, 2.0), nullptr, nullptr);
  player.Start();
  fEngine->Active = {player.Ref<IPlaylistPlayerControl>()};
  panel.UpdateTimerTick();
  EXPECT_FALSE(panel.isHidden());
  // The player plays on, but the engine no longer lists it. The panel goes by the list and hides.
  fEngine->Active.clear();
  panel.UpdateTimerTick();
  EXPECT_TRUE(panel.isHidden());
}

TEST_F(ProgressPanelTest, WithoutAnEngineThePanelRefusesToBeMade) {
  // Reaching FAIL() means that the constructor accepted a null engine. The text is compared, so
  // that another exception does not pass for this one.
  try {
    TProgressPanel panel(nullptr, Instance(), nullptr);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Engine not found");
  }
}

}  // namespace
}  // namespace skarvel::test

namespace skarvel::test {
namespace {

// The waveform of a real file from the audio engine's analyzer: the first
// look answers at once with an approximation while the worker decodes, and
// the display fetches the peaks again when they are ready.
class WaveformOfAFileTest : public PlayoutFixture {};

TEST_F(WaveformOfAFileTest, PeaksArriveFromTheWorkerWhileTheDisplayWaits) {
  auto item = CreateInstanceObject<TFilePlaylistItem>(Instance());
  item->SetFilename(SineFile(400, 3.0));  // amplitude 0.5
  item->SetDuration(3.0);
  auto palette = std::make_shared<TSkinPalette>();
  for (int c = scWaveformInactive; c <= scWaveformWaveformDivider; ++c)
    palette->Table.SkinColors[c] = {RGBToColor(static_cast<uint8_t>(c * 5), 99, 7), RGBToColor(static_cast<uint8_t>(c * 5), 99, 7)};
  TWaveformDisplay display(nullptr, Instance());
  display.SetSkinColors(palette);
  // Leaves the waveform with just the position line, so that other drawing does not cover the
  // columns counted below.
  display.SetOptions({woCurrentPositionLine});
  display.resize(300, 100);
  display.SetItem(item);
  // The first Prepare() finds no peaks, draws an approximation and starts the timer that asks
  // again. The checks right after it rest on no events having run in between.
  display.Prepare();
  EXPECT_TRUE(display.IsDataIncomplete()) << "nothing decoded yet: an approximation";
  EXPECT_TRUE(display.IsBusyTimerActive());
  ASSERT_TRUE(ProcessEventsUntil([&] {
    // Each round lets the worker get on and then prepares again, since it is Prepare() that
    // fetches the finished peaks.
    Settle();
    display.Prepare();
    return !display.IsDataIncomplete();
  }));
  EXPECT_FALSE(display.IsBusyTimerActive());
  const QImage& image = display.GetImage();
  const QColor normal = ColorToQColor(palette->GetEffectiveColor(display.Skin().Colors[wcNormal]));
  for (int x : {20, 150, 280}) {
    int lit = 0;
    for (int y = 0; y < image.height(); ++y) lit += image.pixelColor(x, y) == normal;
    // The tone has an amplitude of 0.5, so its peaks cover half of the 100 rows, 50 in each
    // column. Two rows are allowed for rounding at the edges.
    EXPECT_NEAR(lit, 50, 2) << "half scale over 100 rows at column " << x;
  }
}

}  // namespace
}  // namespace skarvel::test

namespace skarvel::test {
namespace {

// Fixture for panels whose parts are placed by an XML file. Call Layout() before SetSkinManager(),
// which reads the file; each test makes its panel as a local, so it is gone before TearDown()
// releases the player.
class PlayerLayoutTest : public PlayoutFixture {
protected:
  TObeyingOwner fOwner;
  TOwnedObject<TOrdinaryPlayerControl> fPlayer;
  std::shared_ptr<TSkinManager> fSkin = std::make_shared<TSkinManager>();

  void SetUp() override {
    PlayoutFixture::SetUp();
    AddPlayerNodes(0, 1);
    fPlayer = CreateOwnedInstanceObject<TOrdinaryPlayerControl>(Instance(), 0, 0);
    fPlayer->SetPlayerOwner(&fOwner);
  }
  void TearDown() override {
    // Assigning an empty handle releases the player while the instance it was created in still
    // stands.
    fPlayer = {};
    PlayoutFixture::TearDown();
  }
  // The skin names the file, written in the configuration folder.
  void Layout(const std::string& iXML) {
    const std::string folder = Instance().GetRootFolder() + "config";
    std::filesystem::create_directories(folder);
    // The stream is a temporary and is closed at the end of this statement, so the file is
    // complete when the skin names it.
    std::ofstream(folder + "/panel.xml") << iXML;
    auto values = TConfigStringList::Create();
    values->WriteString("XMLLayout", "panel.xml");
    fSkin->SetSection("Player", values);
  }
};

TEST_F(PlayerLayoutTest, AnXMLLayoutPlacesThePartsAndSetsTheHeight) {
  Layout(R"(<Layout Height="90">
  <Container Align="Top" Height="30"><Object Name="Title" Align="Client"/></Container>
  <Object Name="StartButton" Align="Left" Width="40"/>
  <Object Name="Time" Align="Client"/>
</Layout>)");
  TOrdinaryPlayerForm form(nullptr, nullptr, fPlayer->Ref<IPlayerControl>(), Instance());
  form.resize(400, 200);
  form.SetSkinManager(fSkin);
  ASSERT_TRUE(form.HasCustomLayout());
  // The height comes from the layout's own 90, not from the 200 the window was given.
  EXPECT_EQ(form.GetOptimalHeight(), 90);
  form.show();
  EXPECT_TRUE(form.GetTitleLabel()->isVisible());
  // A part that the layout does not name is hidden, even one that a panel without a layout shows.
  EXPECT_FALSE(form.GetStatusLine()->isVisible()) << "not placed";
  EXPECT_FALSE(form.GetProgressBar()->isVisible());
  fPlayer->OpenSync(SineItem(400, 3.0), nullptr, nullptr);
  Settle();
  ASSERT_TRUE(ProcessEventsUntil([&] { return form.GetTitleLabel()->text() == "400 Hz"; }));
  // The placed button still plays the item.
  QTest::mousePress(form.GetButton(btnStart), Qt::LeftButton);
  EXPECT_EQ(fPlayer->GetState(), psPlaying);
  Play(1000);
  form.Tick();
  // The placed time label and the caption have to agree, as the status line that otherwise carries
  // the time is hidden here.
  EXPECT_EQ(form.GetTimeLabel()->text().toStdString(), form.GetTimeCaption());
  EXPECT_EQ(form.GetTimeLabel()->text().left(1), "-");
}

TEST_F(PlayerLayoutTest, ABrokenLayoutIsLoggedAndThePanelStays) {
  // The XML breaks off inside a tag, so reading it fails. The panel must then keep its built-in
  // arrangement as if no layout were named.
  Layout("<Layout><Container");
  TOrdinaryPlayerForm form(nullptr, nullptr, fPlayer->Ref<IPlayerControl>(), Instance());
  form.SetSkinManager(fSkin);
  EXPECT_FALSE(form.HasCustomLayout());
  // isHidden() and not isVisible(), because the form is never shown in this test and its parts
  // would count as not visible in either case.
  EXPECT_FALSE(form.GetStatusLine()->isHidden());
  Settle();
  bool logged = false;
  // Only the start of the line is compared: it names the panel, and what follows is the parser's
  // own message.
  for (const std::string& line : LogLines(lcWarning))
    logged |= line.rfind("Error loading XML layout for Player0_0: ", 0) == 0;
  EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace skarvel::test
