// The item properties dialog over items of a real playlist on the no-sound
// output: the pages edit a working copy, OK writes it into the item in one
// update (one change message) while the item plays on, Cancel and a
// read-only dialog leave the item as it was.
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimeEdit>
#include <QSlider>
#include <QApplication>
#include <QColorDialog>
#include <QLabel>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <QtTest/QTest>

#include <cmath>
#include <filesystem>
#include <functional>

#include "Classes/interfaces/MessageDialogs.h"
#include "support/DialogDoubles.h"
#include "Classes/lists/StringsInterface.h"
#include "GUI/Config/ActionConfigForms.h"
#include "GUI/Framework/ListTreeView.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Player/PlayerForm.h"
#include "Instance/actions/StandardActions.h"
#include "ItemDialogTestSupport.h"
#include "Playlist/StandardAttributes.h"
#include "Playlist/CommandPlaylistItem.h"
#include "Playlist/FileNames.h"

namespace skarvel::test {
namespace {

// Each dialog test builds its items, opens the properties dialog on them and drives its pages
// through real widgets. It then leaves by a button, a key, a remote command or a direct
// ApplyChanges, and compares the working copy with the playlist item before and after. A few tests
// skip the dialog and build single pages or editors to look at their settings. Sound is judged
// from the recordings in fAir and fPFL, which are emptied with Take just before the stretch to be
// measured. Messages may be queued, so events are drained or awaited before counters, windows and
// positions are read.
class ItemDialogTest : public ItemDialogFixture {
protected:
  // The dialog has no parent, so the returned pointer is its one owner. It outlives OK and Cancel,
  // which lets a test still read result() or isVisible() after the click. Draining events after
  // show() lets the posted show and layout events run before the first access to a page.
  std::unique_ptr<TEditPlaylistItemForm> Open(const IPlaylistItemPtr& iItem, bool iReadOnly = false,
                                              TEditPlaylistItemOpenMode iMode = omDefault) {
    auto dialog = std::make_unique<TEditPlaylistItemForm>(nullptr, Instance(), iItem, iMode, false, iReadOnly, false);
    dialog->show();
    DrainEvents();
    return dialog;
  }
  // iID must name a page whose class is P. The cast gives null for a page of another class, and
  // the check then names the ID in the test output.
  template <class P>
  P& Page(TEditPlaylistItemForm& iDialog, const std::string& iID) {
    auto* page = dynamic_cast<P*>(iDialog.FindPage(iID));
    EXPECT_NE(page, nullptr) << iID;
    return *page;
  }
  // The stored form of the item: what Cancel must leave unchanged.
  static std::string Stored(const IPlaylistItemPtr& iItem) { return iItem->GetFilteredXML(0); }
  // Edits on every page that writes as it goes and on save.
  void EditEveryPage(TEditPlaylistItemForm& iDialog) {
    // selectAll() comes first so that the typed characters replace the old text instead of being
    // added to it. Key clicks go through the line edit's typing path and emit textEdited, which a
    // plain setText() does not.
    auto& general = Page<TGeneralEditPlaylistItemPageForm>(iDialog, "General");
    general.TitleEdit()->selectAll();
    QTest::keyClicks(general.TitleEdit(), "Morning Jingle");
    general.ArtistEdit()->selectAll();
    QTest::keyClicks(general.ArtistEdit(), "Station Voice");
    general.CommentMemo()->setPlainText("first line\nsecond line");
    general.ExternalIDEdit()->setText("EXT-7");
    general.ChooseColor(0x0000FF);
    auto& playback = Page<TPlaybackEditPlaylistItemPageForm>(iDialog, "Playback");
    playback.AmplificationEdit()->setValue(-3.5);
    playback.OptionsList()->item(0)->setCheckState(Qt::Checked);  // "Exclude from logging"
    // The action editors show the working copy's lists.
    for (auto [editor, command] : {std::pair{playback.StartActionsEditor(), "ON AIR"}, {playback.StopActionsEditor(), "OFF AIR"}}) {
      // An ASSERT in this helper leaves only the helper, not the calling test, which goes on with
      // its own checks.
      ASSERT_NE(editor->ActionList(), nullptr);
      auto action = CreateInstanceObject<TExecuteCommandAction>(Instance());
      action->SetCommand(command);
      editor->ActionList()->Add(action);
      // The action was put straight into the list, past the editor, so the tree model has to be
      // brought in line with it. One row is expected because the list began empty. When the same
      // item is opened again after a cancelled edit, a leaked action would give two rows here.
      editor->TreeView()->ListModel()->Reconcile();
      EXPECT_EQ(editor->TreeView()->model()->rowCount(), 1);
    }
    auto& attributes = Page<TAttributesEditPlaylistItemPageForm>(iDialog, "Attributes");
    attributes.AddRow();
    // Column 0 takes the name and column 1 the value. The row is addressed by its number, so the
    // helper counts on a grid that starts without rows.
    attributes.Grid()->item(0, 0)->setText("Mood");
    attributes.Grid()->item(0, 1)->setText("bright");
  }
};

TEST_F(ItemDialogTest, OkWritesEveryPageIntoThePlayingItemInOneChange) {
  auto item = PlayingItem();
  // The counter exists before the dialog does, so a message caused merely by opening it or by
  // typing would be counted too.
  TChangeCounter changes(Instance(), item, MSG_PLAYLISTITEM_CHANGE);
  auto dialog = Open(item);
  EXPECT_EQ(dialog->windowTitle(), "400 Hz - Test Tones");
  EditEveryPage(*dialog);
  // Pending notifications are handled first. Without this, the zero count below could simply mean
  // that a message had not been delivered yet.
  DrainEvents();
  EXPECT_EQ(item->GetTitle(), "400 Hz") << "typing edits the working copy only";
  EXPECT_EQ(dialog->WorkingCopy()->GetTitle(), "Morning Jingle");
  EXPECT_EQ(dialog->windowTitle(), "Morning Jingle - Station Voice") << "the caption follows the copy";
  EXPECT_EQ(changes.Count(), 0);
  // Drops what was recorded so far. The next Take then holds the sound from this point on, which
  // includes the save itself.
  fAir->Take();

  QTest::mouseClick(dialog->OKButton(), Qt::LeftButton);
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
  DrainEvents();
  EXPECT_EQ(item->GetTitle(), "Morning Jingle");
  EXPECT_EQ(item->GetArtist(), "Station Voice");
  EXPECT_EQ(item->GetComment(), "first line\nsecond line");
  EXPECT_EQ(item->GetExternalID(), "EXT-7");
  EXPECT_EQ(item->GetColor(), 0x0000FFu);
  EXPECT_DOUBLE_EQ(item->GetAmplification(), -3.5);
  EXPECT_TRUE(item->GetOptions().Contains(pioNoLogging));
  EXPECT_EQ(item->GetAttributes()->GetValue("Mood"), "bright");
  // The lists are read back from the item and the entry is cast to its concrete class. This shows
  // that the kind of action survived the save as well as its command text.
  for (auto [actions, command] : {std::pair{item->GetStartActions(), "ON AIR"}, {item->GetStopActions(), "OFF AIR"}}) {
    ASSERT_EQ(actions->GetCount(), 1);
    auto action = std::dynamic_pointer_cast<TExecuteCommandAction>(actions->GetListItem(0));
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->GetCommand(), command);
  }
  EXPECT_EQ(item->GetFilename(), SineFile(400, 4.0)) << "fields not touched keep their values";
  // Ten edits went in: title, artist, comment, external ID, colour, gain, one option, two action
  // lists and one attribute. Separate updates would raise the count above one.
  EXPECT_EQ(changes.Count(), 1) << "the whole edit is one update of the item";

  // The item plays on through the save: the tone goes on air without a gap.
  Play(1000);
  EXPECT_EQ(fControl->GetPlayer(0)->GetState(), psPlaying);
  // A single stretch of 400 Hz means the tone never broke off, since a dropout would split it in
  // two. Its length must be one second, give or take two analysis blocks, about one for each end.
  const auto heard = Timeline(fAir->Take(), {400});
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_NEAR(heard[0].To - heard[0].From, PlayoutFrames(1.0), 2 * kToneBlock);
}

TEST_F(ItemDialogTest, CancelAndReadOnlyLeaveThePlayingItemAsItWas) {
  struct Case {
    const char* Name;
    bool ReadOnly;
    std::function<void(TEditPlaylistItemForm&)> Leave;
  };
  // The cases share one item and one stored form taken before the first of them. A change that
  // slipped through in one case would therefore also fail those that follow.
  const std::vector<Case> cases = {
      {"Cancel button", false, [](TEditPlaylistItemForm& d) { QTest::mouseClick(d.CancelButton(), Qt::LeftButton); }},
      {"Escape key", false, [](TEditPlaylistItemForm& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
      {"read-only OK", true,
       [](TEditPlaylistItemForm& d) {
         // The disabled button cannot be clicked, so the two routes behind it are called directly:
         // ApplyChanges must report false, and accept() may close the window but must not write.
         EXPECT_FALSE(d.OKButton()->isEnabled());
         EXPECT_FALSE(d.ApplyChanges()) << "a read-only dialog writes nothing";
         d.accept();
       }},
  };
  auto item = PlayingItem();
  const std::string before = Stored(item);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Created anew for each case, so each count starts at zero and covers opening, editing and
    // leaving.
    TChangeCounter changes(Instance(), item, MSG_PLAYLISTITEM_CHANGE);
    auto dialog = Open(item, c.ReadOnly);
    EditEveryPage(*dialog);
    c.Leave(*dialog);
    DrainEvents();
    EXPECT_EQ(Stored(item), before);
    EXPECT_EQ(changes.Count(), 0);
    EXPECT_EQ(fControl->GetPlayer(0)->GetState(), psPlaying);
  }
}

TEST_F(ItemDialogTest, RemoteCommandsSaveOrCloseUnlessReadOnly) {
  struct Case {
    const char* Command;
    bool ReadOnly;
    bool Saved;
    bool Closed;
  };
  // SAVE works only in an editable dialog; a read-only one ignores it and stays open. CLOSE works
  // in both and saves nothing. A further word after SAVE makes the command unknown to the dialog,
  // so nothing happens at all.
  const std::vector<Case> cases = {
      {"EXTRAPFL SAVE", false, true, true},
      {"EXTRAPFL SAVE", true, false, false},
      {"EXTRAPFL CLOSE", false, false, true},
      {"EXTRAPFL CLOSE", true, false, true},
      {"EXTRAPFL SAVE NOW", false, false, false},
  };
  auto item = SineItem(400, 2.0);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Command) + (c.ReadOnly ? " read-only" : ""));
    // The item is reused and the first case saves "After" into it. Without this reset, the later
    // cases could not tell a kept title from a saved one.
    item->SetTitle("Before");
    auto dialog = Open(item, c.ReadOnly);
    Page<TGeneralEditPlaylistItemPageForm>(*dialog, "General").TitleEdit()->setText("After");
    // setText() does not count as typing, so the copy receives the title directly as well. The
    // case then tests the command alone and not how the edit passes on its text.
    dialog->WorkingCopy()->SetTitle("After");
    Instance().RequireService<ICommandRouter>()->ExecuteCommand(c.Command);
    Settle();
    // When the dialog should close, the wait ends as soon as it is hidden and 20 seconds is only
    // the upper limit. When it should stay open, the full 200 ms pass, which gives an unwanted
    // close time to show up. The wait's own result is not used, as the checks below decide.
    ProcessEventsUntil([&] { return !dialog->isVisible(); }, c.Closed ? 20000 : 200);
    EXPECT_EQ(item->GetTitle(), c.Saved ? "After" : "Before");
    EXPECT_EQ(!dialog->isVisible(), c.Closed);
  }
}

TEST_F(ItemDialogTest, ThePreviewPlaysTheWorkingCopyOnTheCueEditorOutput) {
  auto item = SineItem(400, 6.0);
  // omPlayback makes the dialog start its preview by itself, in contrast to the default mode,
  // where a button has to be pressed.
  auto dialog = Open(item, false, omPlayback);
  ASSERT_NE(dialog->PreviewPlayer(), nullptr) << "a preview dialog starts playing at once";
  EXPECT_TRUE(dialog->PreviewPanel()->isVisible());
  EXPECT_TRUE(dialog->PlayButton()->property("playing").toBool());
  // Both recordings are emptied together so that they cover the same second: the tone must be in
  // this one and missing from the other.
  fPFL->Take();
  fAir->Take();
  Play(1000);
  // Called by hand so that the bar is brought up to date now, without depending on when the timer
  // would next fire.
  dialog->PlaybackTimer();
  // The bar counts in thousandths of the item's length: 1 s of 6 s is 1000 / 6, about 167.
  EXPECT_NEAR(dialog->PositionBar()->value(), 167, 2) << "the bar follows the position (1 s of 6 s)";
  auto heard = Timeline(fPFL->Take(), {400});
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_NEAR(heard[0].To - heard[0].From, PlayoutFrames(1.0), 2 * kToneBlock);
  EXPECT_TRUE(Timeline(fAir->Take(), {400}).empty()) << "nothing of the preview goes on air";

  // Moving the bar seeks to whole seconds: 55% of 6 s is 3.3 s, played from 3 s.
  dialog->PositionBar()->setValue(550);
  // The seek has to be carried out before the position is read and before the recording is
  // emptied. Otherwise sound from the old position would be counted with the new.
  Settle();
  EXPECT_NEAR(dialog->PreviewPlayer()->GetPosition(), 3.0, 0.05);
  fPFL->Take();
  Play(1000);
  heard = Timeline(fPFL->Take(), {400});
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_NEAR(heard[0].To - heard[0].From, PlayoutFrames(1.0), 2 * kToneBlock);

  // Pause, then silence on the output.
  QTest::mouseClick(dialog->PlayButton(), Qt::LeftButton);
  Settle();
  // Pausing keeps the player and changes only its state. Loading another item, further down,
  // removes the player altogether.
  EXPECT_EQ(dialog->PreviewPlayer()->GetState(), scsPaused);
  EXPECT_FALSE(dialog->PlayButton()->property("playing").toBool());
  // Sound recorded before the pause took effect must go first, or it would be mistaken for output
  // of the paused player.
  fPFL->Take();
  Play(1000);
  EXPECT_TRUE(Timeline(fPFL->Take(), {400}).empty());

  // Loading another item drops the preview.
  dialog->LoadItem(SineItem(600, 2.0));
  EXPECT_EQ(dialog->PreviewPlayer(), nullptr);
  EXPECT_FALSE(dialog->PositionBar()->isEnabled());
  EXPECT_EQ(dialog->PositionBar()->value(), 0);
}

TEST_F(ItemDialogTest, EndMonPreviewsTheLastTenSeconds) {
  auto item = SineItem(400, 14.0);
  auto dialog = Open(item);
  EXPECT_EQ(dialog->PreviewPlayer(), nullptr) << "the default mode waits for the button";
  QTest::mouseClick(dialog->EndMonButton(), Qt::LeftButton);
  Settle();
  ASSERT_NE(dialog->PreviewPlayer(), nullptr);
  // The start is the length minus ten seconds: 14 - 10 = 4.
  EXPECT_NEAR(dialog->PreviewPlayer()->GetPosition(), 4.0, 0.1);
  fPFL->Take();
  // Eleven seconds are played although only ten remain. The extra second shows that the tone
  // really stops at the item's end: the stretch heard is 10 s long, not 11.
  Play(11000);
  const auto heard = Timeline(fPFL->Take(), {400});
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_NEAR(heard[0].To - heard[0].From, PlayoutFrames(10.0), 2 * kToneBlock) << "the tone ends with the item";
}

TEST_F(ItemDialogTest, ExportsWriteTheWorkingCopyWhileThePlaylistItemWaitsForOK) {
  // A file of the test's own: its SMD file is written beside it.
  const std::string file = Instance().GetRootFolder() + "export-tone.wav";
  // Overwriting is allowed because the file may still be there from an earlier run, and copy_file
  // would otherwise report an error.
  std::filesystem::copy_file(SineFile(400, 2.0), file, std::filesystem::copy_options::overwrite_existing);
  auto item = SineItem(400, 2.0);
  item->SetFilename(file);
  item->SetTitle("Old Title");
  auto dialog = Open(item);
  EXPECT_TRUE(dialog->ExportEnabled(ieSMD));
  EXPECT_TRUE(dialog->ExportEnabled(ieReReadSMD));
  EXPECT_FALSE(dialog->ExportEnabled(ieDatabase)) << "the item belongs to no database";
  EXPECT_FALSE(dialog->ExportEnabled(ieReReadDatabase));
  auto& general = Page<TGeneralEditPlaylistItemPageForm>(*dialog, "General");
  general.TitleEdit()->selectAll();
  QTest::keyClicks(general.TitleEdit(), "Exported Title");

  Command("EXTRAPFL SAVE SMD");
  // The button's caption announces the end of the export, so events are processed until it
  // changes. The next check repeats the condition because the wait's result is dropped.
  ProcessEventsUntil([&] { return dialog->ExportButton()->text() == "Done"; });
  EXPECT_EQ(dialog->ExportButton()->text(), "Done");
  EXPECT_EQ(item->GetTitle(), "Old Title") << "the playlist item changes only on OK";
  // A separate item pointed at the same audio file reads the metadata from disk. The exported
  // title can therefore not come from an object that the dialog also holds.
  auto reader = SineItem(400, 2.0);
  reader->SetFilename(file);
  ASSERT_TRUE(reader->LoadSMD());
  EXPECT_EQ(reader->GetTitle(), "Exported Title");

  // Re-reading brings the file's metadata back over an edit.
  general.TitleEdit()->selectAll();
  QTest::keyClicks(general.TitleEdit(), "Typed Again");
  // The read title has to reach the edit before the call returns, as the next check follows
  // without processing events.
  dialog->Export(ieReReadSMD);
  EXPECT_EQ(general.TitleEdit()->text(), "Exported Title");
  QTest::mouseClick(dialog->CancelButton(), Qt::LeftButton);
  // Cancel discards the copy only. The title exported to disk earlier stays there, while the
  // playlist item never receives it.
  EXPECT_EQ(item->GetTitle(), "Old Title");

  // A stream has no local file to export to.
  auto stream = SineItem(400, 2.0);
  // The URL replaces the path the item was made with, and the dialog judges by this name. Both
  // ways of writing metadata to the file are then disabled.
  stream->SetFilename("https://stream.example/live.mp3");
  auto streamDialog = Open(stream);
  EXPECT_FALSE(streamDialog->ExportEnabled(ieFileTag));
  EXPECT_FALSE(streamDialog->ExportEnabled(ieSMD));
}

TEST_F(ItemDialogTest, TheAttributesPageEditsTheStationsStandardAttributes) {
  auto standard = std::dynamic_pointer_cast<TStandardAttributeList>(Instance().GetStandardAttributes());
  ASSERT_NE(standard, nullptr);
  // The definitions are in the station's list before the dialog opens, so they are known when the
  // page builds its controls. One of each kind is used, a drop-down list and a check box, and only
  // the drop-down needs a list of values.
  for (const auto& [name, kind] : std::vector<std::pair<std::string, TAttributeKind>>{{"Mood", akDropDownList},
                                                                                    {"Explicit", akCheck}}) {
    auto attribute = CreateInstanceObject<TStandardAttribute>(Instance());
    attribute->SetName(name);
    attribute->SetKind(kind);
    if (kind == akDropDownList) attribute->GetValues()->AddStringArray({"calm", "bright"});
    standard->Add(attribute);
  }
  auto item = SineItem(400, 2.0);
  item->GetAttributes()->SetValue("Mood", "calm");
  item->GetAttributes()->SetValue("Label", "Kite Records");
  auto dialog = Open(item);
  TEditAttributesForm* editor = Page<TAttributesEditPlaylistItemPageForm>(*dialog, "Attributes").Editor();
  ASSERT_NE(editor, nullptr);
  // The control is held as a general widget pointer. The unchecked cast is valid because "Mood"
  // was defined as akDropDownList; with another kind it would have to change too.
  auto* mood = static_cast<QComboBox*>(editor->FindAttribute("Mood")->EditControl);
  EXPECT_EQ(mood->currentText(), "calm");
  EXPECT_EQ(editor->OtherGrid()->rowCount(), 1) << "only the name without a definition is in the grid";
  // The box has one entry ahead of the defined values, so "calm" is at index 1 and "bright" at
  // index 2.
  mood->setCurrentIndex(2);
  editor->FindAttribute("Explicit")->Check->setChecked(true);
  QTest::mouseClick(dialog->OKButton(), Qt::LeftButton);
  DrainEvents();
  EXPECT_EQ(item->GetAttributes()->GetValue("Mood"), "bright");
  // A ticked check box is stored as the text "yes", since attributes hold strings.
  EXPECT_EQ(item->GetAttributes()->GetValue("Explicit"), "yes");
  // "Label" was shown in the grid and never edited. It must survive a save in which two other
  // attributes were written.
  EXPECT_EQ(item->GetAttributes()->GetValue("Label"), "Kite Records");
}

TEST_F(ItemDialogTest, PagesShowForTheItemsTheySupportInPriorityOrder) {
  auto command = CreateInstanceObject<TCommandPlaylistItem>(Instance());
  command->SetTitle("Switch to studio 2");
  struct Case {
    const char* Name;
    IPlaylistItemPtr Item;
    std::vector<std::string> Tabs;
  };
  const std::vector<Case> cases = {
      {"file item", SineItem(400, 1.0), {"General", "File", "Playback", "Attributes"}},
      {"command item", command, {"General", "Playback", "Attributes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto dialog = Open(c.Item);
    std::vector<std::string> tabs;
    for (auto* page : dialog->VisiblePages()) tabs.push_back(page->PageID());
    // Comparing whole vectors checks the order of the tabs as well as their presence.
    EXPECT_EQ(tabs, c.Tabs);
    for (auto* page : dialog->Pages())
      EXPECT_EQ(page->Item() != nullptr, std::find(tabs.begin(), tabs.end(), page->PageID()) != tabs.end())
          << page->PageID() << ": only shown pages hold the copy";
  }
}

TEST_F(ItemDialogTest, TheLastPageIsRememberedOnlyInTheDefaultMode) {
  auto item = SineItem(400, 1.0);
  auto command = CreateInstanceObject<TCommandPlaylistItem>(Instance());
  {
    // The block destroys the dialog before the next one opens, so anything it stores on its way
    // out is in the configuration by then.
    auto dialog = Open(item);
    EXPECT_EQ(dialog->ActivePage()->PageID(), "General");
    dialog->SetActivePage("File");
  }
  // The dialog is a temporary that lives until the end of this statement, so each such line is a
  // complete opening and closing.
  EXPECT_EQ(Open(item)->ActivePage()->PageID(), "File");
  {
    auto dialog = Open(item, false, omFirst);
    EXPECT_EQ(dialog->ActivePage()->PageID(), "General");
    dialog->SetActivePage("Playback");
  }
  EXPECT_EQ(Open(item)->ActivePage()->PageID(), "File") << "omFirst changes nothing remembered";
  EXPECT_EQ(Open(command)->ActivePage()->PageID(), "General") << "a page the item lacks leaves the first tab";
  // The window's size is kept as well.
  Open(item)->resize(900, 640);
  EXPECT_EQ(Open(item)->size(), QSize(900, 640));
}

TEST_F(ItemDialogTest, TheDurationIsWrittenOnlyWhenEditedAndParsed) {
  struct Case {
    const char* Name;
    const char* Text;  // nullptr: untouched
    double Expected;
  };
  // Each item starts at 60 s and its copy is later set to 125 s, so the result tells which source
  // won. "1:30" gives 90 and "1:00:05" gives 3600 + 5. Edited text that is no duration gives 0,
  // neither of the earlier values.
  const std::vector<Case> cases = {
      {"untouched keeps what the item measured meanwhile", nullptr, 125.0},
      {"minutes and seconds", "1:30", 90.0},
      {"hours", "1:00:05", 3605.0},
      {"not a duration", "soon", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto item = SineItem(400, 1.0);
    item->SetDuration(60);
    auto dialog = Open(item);
    auto& general = Page<TGeneralEditPlaylistItemPageForm>(*dialog, "General");
    EXPECT_EQ(general.DurationEdit()->text(), "00:01:00");
    ASSERT_TRUE(general.DurationEdit()->isEnabled());
    if (c.Text) {
      general.DurationEdit()->setText(c.Text);
      // setText() does not emit editingFinished, which comes with Return or the loss of focus, so
      // the handler is called directly.
      general.DurationEditingFinished();
    }
    // Stands for a duration measured while the dialog is open. The untouched edit still shows 60
    // s, and writing that back would destroy the newer 125.
    dialog->WorkingCopy()->SetDuration(125);
    ASSERT_TRUE(dialog->ApplyChanges());
    EXPECT_DOUBLE_EQ(item->GetDuration(), c.Expected);
  }
  // An item whose duration is not edited by hand keeps it whatever the edit shows.
  auto command = CreateInstanceObject<TCommandPlaylistItem>(Instance());
  command->SetDuration(12);
  auto dialog = Open(command);
  auto& general = Page<TGeneralEditPlaylistItemPageForm>(*dialog, "General");
  EXPECT_FALSE(general.DurationEdit()->isEnabled());
  // A disabled edit still accepts text from code. "5:00" would be 300 s, so an unwanted write
  // would be plain to see against the 12.
  general.DurationEdit()->setText("5:00");
  ASSERT_TRUE(dialog->ApplyChanges());
  EXPECT_DOUBLE_EQ(command->GetDuration(), 12.0);
}

TEST_F(ItemDialogTest, TheColourShowsNotSetAndClearStoresNoColour) {
  auto item = SineItem(400, 1.0);
  item->SetColor(0x00FF00);
  auto dialog = Open(item);
  auto& general = Page<TGeneralEditPlaylistItemPageForm>(*dialog, "General");
  EXPECT_TRUE(general.ColorPanel()->text().isEmpty());
  EXPECT_TRUE(general.ColorClearButton()->isEnabled());
  QTest::mouseClick(general.ColorClearButton(), Qt::LeftButton);
  // With a colour set the panel carries no text. The words appear only once it is cleared,
  // together with the disabled button.
  EXPECT_EQ(general.ColorPanel()->text(), "(not set)");
  EXPECT_FALSE(general.ColorClearButton()->isEnabled());
  ASSERT_TRUE(dialog->ApplyChanges());
  EXPECT_EQ(item->GetColor(), clNone);
}

TEST_F(ItemDialogTest, PlaybackSettingsFollowTheItemKindAndTiming) {
  auto item = SineItem(400, 1.0);
  item->SetFadeDuration(1.5);
  auto dialog = Open(item);
  auto& playback = Page<TPlaybackEditPlaylistItemPageForm>(*dialog, "Playback");
  // The item keeps the fade in seconds and the edit shows milliseconds: 1.5 becomes 1500. The
  // check after the save confirms that the way back gives 1.5 again.
  EXPECT_EQ(playback.FadeEdit()->value(), 1500);
  // Ten single steps must land exactly on 1.0 in both the text and the copy, so no rounding error
  // from repeated addition may remain.
  for (int i = 0; i < 10; ++i) playback.TempoEdit()->stepUp();
  EXPECT_EQ(playback.TempoEdit()->text(), "1.0");
  EXPECT_DOUBLE_EQ(dialog->WorkingCopy()->GetTempo(), 1.0) << "tempo goes into the copy at once";
  // The spin box's own accessor to its line edit is protected, so the edit is found as a child
  // widget. setValue() would skip the parsing of the text, which is what is tested here;
  // interpretText() then forces it.
  playback.AmplificationEdit()->findChild<QLineEdit*>()->setText("1,5");
  playback.AmplificationEdit()->interpretText();
  EXPECT_DOUBLE_EQ(dialog->WorkingCopy()->GetAmplification(), 1.5) << "a comma is a decimal separator";
  EXPECT_EQ(playback.AmplificationEdit()->text(), "1.50");

  // Timing: (row, time picker and "hourly" enabled, time frame enabled).
  const std::vector<std::tuple<TTiming, bool, bool>> timings = {
      {timNormal, false, false}, {timHard, true, false}, {timSoft, true, true}, {timBacktimed, false, false}};
  for (const auto& [timing, fixed, frame] : timings) {
    // The enum value is used as the row number, so the entries of the box have to stay in the
    // order of TTiming.
    playback.TimingBox()->setCurrentIndex(timing);
    EXPECT_EQ(playback.FixTimeEdit()->isEnabled(), fixed) << timing;
    EXPECT_EQ(playback.HourlyCheck()->isEnabled(), fixed) << timing;
    EXPECT_EQ(playback.TimeFrameEdit()->isEnabled(), frame) << timing;
  }
  playback.TimingBox()->setCurrentIndex(timHard);
  playback.FixTimeEdit()->setTime(QTime(14, 30, 0));
  playback.HourlyCheck()->setChecked(true);
  playback.TimeFrameEdit()->setText("90");  // disabled, still stored
  ASSERT_TRUE(dialog->ApplyChanges());
  EXPECT_EQ(item->GetTiming(), timHard);
  // The time is stored as a fraction of a day: 14:30 is 14.5 of 24 hours, about 0.604.
  EXPECT_NEAR(item->GetFixTime(), 14.5 / 24.0, 1e-9);
  EXPECT_TRUE(item->GetOptions().Contains(pioHourlyFixTime));
  EXPECT_EQ(item->GetFixTimeFrame(), 90);
  EXPECT_DOUBLE_EQ(item->GetTempo(), 1.0);
  EXPECT_DOUBLE_EQ(item->GetFadeDuration(), 1.5);

  // An item that does not play shows the settings greyed, and a save
  // neither touches them (the item refuses a fade) nor anything else.
  auto command = CreateInstanceObject<TCommandPlaylistItem>(Instance());
  command->SetTitle("Switch to studio 2");
  const std::string before = Stored(command);
  auto greyed = Open(command);
  auto& commandPage = Page<TPlaybackEditPlaylistItemPageForm>(*greyed, "Playback");
  EXPECT_FALSE(commandPage.SettingsGroup()->isEnabled());
  // The group is greyed but code can still change the edit. The save therefore has a differing
  // value in front of it, which it must leave out.
  commandPage.FadeEdit()->setValue(100);
  ASSERT_TRUE(greyed->ApplyChanges());
  EXPECT_EQ(Stored(command), before);
}

TEST_F(ItemDialogTest, TheColourDialogKeepsItsCustomColours) {
  IConfigurationPtr config = Instance().GetConfig();
  // Must be written before the page is created, because the page loads the custom colours when it
  // is constructed.
  config->WriteString("preferences", "CustomColors", "ColorA", "0000FF");  // red, as blue-green-red
  {
    TGeneralEditPlaylistItemPageForm page(nullptr, Instance());
    EXPECT_EQ(QColorDialog::customColor(0), QColor(255, 0, 0));
    // Custom colours are static in Qt and shared by all colour dialogs of the process, so one set
    // here counts as changed by the user. The page writes it back by the time it is destroyed,
    // hence the enclosing block.
    QColorDialog::setCustomColor(1, QColor(0, 128, 0));
    // "Select..." offers them and shows the colour chosen.
    QTimer::singleShot(0, [] {
      auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(QColorDialog::customColor(0), QColor(255, 0, 0)) << "not replaced by the defaults";
      dialog->setCurrentColor(QColor(0, 0, 255));
      dialog->accept();
    });
    page.SelectItemColor();
    EXPECT_TRUE(page.ColorClearButton()->isEnabled());
    EXPECT_EQ(page.ColorPanel()->text(), "");
  }
  EXPECT_EQ(config->ReadString("preferences", "CustomColors", "ColorA", ""), "0000FF");
  // Slot 1 is stored as "ColorB", next after "ColorA" for slot 0. QColor(0, 128, 0) gives 00, 80,
  // 00, which reads the same in either byte order; the red of slot 0 is what shows the
  // blue-green-red order.
  EXPECT_EQ(config->ReadString("preferences", "CustomColors", "ColorB", ""), "008000");
}

TEST_F(ItemDialogTest, ThePlaybackPageKeepsTheHeightOfItsActionsPanel) {
  int kept = 0;
  {
    TPlaybackEditPlaylistItemPageForm page(nullptr, Instance());
    page.resize(800, 600);
    page.show();
    DrainEvents();
    page.Splitter()->setSizes({300, 250});
    // The splitter adjusts the requested sizes to the space and the minimum heights there are, so
    // the height really obtained is read back instead of assuming 250.
    kept = page.Splitter()->sizes().value(1);
    // The height must differ from the default. Otherwise a page that restored nothing would also
    // pass the comparison at the end.
    ASSERT_GT(kept, 189) << "taller than the default";
  }
  EXPECT_EQ(Instance().GetConfig()->ReadInteger("preferences", "PlaybackEditPlaylistItemPage", "BottomPanelHeight", 0),
            kept);
  TPlaybackEditPlaylistItemPageForm again(nullptr, Instance());
  // The same window size as before, since the splitter shares out the height available and another
  // size would shift the panel. A few pixels of difference are allowed below.
  again.resize(800, 600);
  again.show();
  DrainEvents();
  EXPECT_NEAR(again.Splitter()->sizes().value(1), kept, 8);
}

// The two action editors side by side show their toolbar's icons alone; an
// editor of its own keeps the captions beside them.
TEST_F(ItemDialogTest, TheActionEditorsShowTheirToolbarsIconsAlone) {
  TPlaybackEditPlaylistItemPageForm page(nullptr, Instance());
  TEditActionListForm standalone(nullptr, Instance());
  struct Case {
    const char* Name;
    TEditActionListForm* Editor;
    Qt::ToolButtonStyle Style;
  };
  for (const Case& c : std::vector<Case>{{"on start", page.StartActionsEditor(), Qt::ToolButtonIconOnly},
                                         {"on stop", page.StopActionsEditor(), Qt::ToolButtonIconOnly},
                                         {"on its own", &standalone, Qt::ToolButtonTextBesideIcon}}) {
    SCOPED_TRACE(c.Name);
    QToolBar* toolbar = c.Editor->Toolbar();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->toolButtonStyle(), c.Style);
    // The add button is asked separately, as its style could differ from that of the toolbar
    // around it.
    EXPECT_EQ(c.Editor->AddButton()->toolButtonStyle(), c.Style);
    EXPECT_FALSE(c.Editor->AddButton()->icon().isNull());
    for (QAction* action : toolbar->actions()) {
      // Separators and hidden actions show no button, and a widget action brings its own widget,
      // so none of these needs an icon of its own.
      if (action->isSeparator() || !action->isVisible() || qobject_cast<QWidgetAction*>(action)) continue;
      EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString() << " shows nothing without its icon";
    }
  }
}

TEST_F(ItemDialogTest, TheFilePageShowsLevelsAndStoresTheMaximumAge) {
  auto item = SineItem(400, 1.0);
  item->SetLevel(ltPeak, -6.02);
  item->SetLevel(ltTruePeak, -1000);
  item->SetMaxAge(0);
  auto dialog = Open(item);
  auto& file = Page<TFileEditPlaylistItemPageForm>(*dialog, "File");
  // Levels are shown with one decimal, so -6.02 reads "-6.0".
  EXPECT_EQ(file.LevelEdit(ltPeak)->text(), "-6.0");
  EXPECT_TRUE(file.LevelEdit(ltTruePeak)->text().isEmpty()) << "-1000 is not measured";
  // A maximum age of 0 is shown as an empty edit rather than as "0".
  EXPECT_TRUE(file.MaxAgeEdit()->text().isEmpty());
  EXPECT_TRUE(file.BackupFilenameEdit()->isReadOnly());
  dialog->WorkingCopy()->AsFile()->SetLevel(ltTruePeak, -0.5);
  // The display follows through a change message, not within SetLevel(), so it has to be awaited.
  ASSERT_TRUE(ProcessEventsUntil([&] { return file.LevelEdit(ltTruePeak)->text() == "-0.5"; }))
      << "the levels follow the copy's change";
  file.MaxAgeEdit()->setText("30");
  ASSERT_TRUE(dialog->ApplyChanges());
  EXPECT_EQ(item->GetMaxAge(), 30);
}

TEST_F(ItemDialogTest, AnalyzeMeasuresTheCopysLevelsThatOKKeeps) {
  // Each round has an item of its own, so levels saved by one round cannot appear in the other.
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    auto item = SineItem(400, 2.0);
    // -1000 marks a level as not measured. Starting from it proves that the values read later come
    // from this analysis.
    for (TLevelType type : {ltPeak, ltTruePeak, ltLoudness}) item->SetLevel(type, -1000);
    auto dialog = Open(item);
    auto& file = Page<TFileEditPlaylistItemPageForm>(*dialog, "File");
    EXPECT_TRUE(file.LevelEdit(ltLoudness)->text().isEmpty());
    // The levels are read directly after the click, so the button's handler must have finished
    // measuring when it returns.
    QTest::mouseClick(file.AnalyzeButton(), Qt::LeftButton);
    EXPECT_TRUE(file.AnalyzeButton()->isEnabled()) << "ready for another run";
    // A full-scale sine: its peak is a little below 0 dBFS and its loudness well above silence.
    const double peak = dialog->WorkingCopy()->AsFile()->GetLevel(ltPeak);
    EXPECT_GT(peak, -20.0);
    EXPECT_LE(peak, 0.5);
    EXPECT_GT(dialog->WorkingCopy()->AsFile()->GetLevel(ltLoudness), -60.0);
    for (TLevelType type : {ltPeak, ltTruePeak, ltLoudness})
      EXPECT_FALSE(file.LevelEdit(type)->text().isEmpty()) << type;
    EXPECT_DOUBLE_EQ(item->GetLevel(ltPeak), -1000) << "the item waits for OK";
    QTest::mouseClick(ok ? dialog->OKButton() : dialog->CancelButton(), Qt::LeftButton);
    DrainEvents();
    if (ok) {
      EXPECT_DOUBLE_EQ(item->GetLevel(ltPeak), peak);
    } else {
      EXPECT_DOUBLE_EQ(item->GetLevel(ltPeak), -1000);
    }
  }
}

// "Normalize" sets the copy's amplification from its measured levels by the
// configured method; the item, once OK took it, plays at the target level.
TEST_F(ItemDialogTest, NormalizeSetsTheCopysGainThatOKTakesOnAir) {
  struct Case {
    const char* Name;
    const char* Method;
    bool OK;
    // The gain expected from the levels the copy measured.
    std::function<double(const IFilePlaylistItemPtr&)> Expected;
  };
  const std::vector<Case> cases = {
      {"peak to -1 dBFS, OK", "Peak", true, [](const IFilePlaylistItemPtr& f) { return -1.0 - f->GetLevel(ltPeak); }},
      {"R128 to -23 LUFS, Cancel", "R128", false,
       [](const IFilePlaylistItemPtr& f) {
         // The loudness gain is limited so that the true peak stays at or below -1. With -10 LUFS
         // and a true peak of -6, for example, the two candidates are -13 and +5, and the smaller
         // one, -13, applies.
         return std::min(-23.0 - f->GetLevel(ltLoudness), -1.0 - f->GetLevel(ltTruePeak));
       }},
  };
  IConfigurationPtr config = Instance().GetConfig();
  config->WriteFloat("Skarvel", "Normalization", "PeakTargetLevel", -1.0);
  config->WriteFloat("Skarvel", "Normalization", "TruePeakTargetLevel", -1.0);
  config->WriteFloat("Skarvel", "Normalization", "LoudnessTargetLevel", -23.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Only the method changes from case to case and the targets stay. It is set before the click
    // so that the normalization finds it.
    config->WriteString("Skarvel", "Normalization", "Method", c.Method);
    auto item = SineItem(400, 3.0);
    for (TLevelType type : {ltPeak, ltTruePeak, ltLoudness}) item->SetLevel(type, -1000);
    auto dialog = Open(item);
    auto& playback = Page<TPlaybackEditPlaylistItemPageForm>(*dialog, "Playback");
    ASSERT_TRUE(playback.NormalizeButton()->isEnabled());
    QTest::mouseClick(playback.NormalizeButton(), Qt::LeftButton);
    EXPECT_TRUE(playback.NormalizeButton()->isEnabled()) << "ready for another run";
    auto copy = dialog->WorkingCopy()->AsFile();
    ASSERT_GT(copy->GetLevel(ltLoudness), -60.0) << "the unmeasured levels were measured first";
    const double gain = copy->GetAmplification();
    // The expectation is worked out from the levels now in the copy, so the test does not depend
    // on exact figures for the tone.
    EXPECT_NEAR(gain, c.Expected(copy), 1e-9);
    EXPECT_GT(std::fabs(gain), 3.0) << "a -6 dBFS tone is far from both targets";
    EXPECT_EQ(playback.AmplificationEdit()->text(), QString::asprintf("%.2f", gain));
    EXPECT_DOUBLE_EQ(item->GetAmplification(), 0.0) << "the item waits for OK";
    QTest::mouseClick(c.OK ? dialog->OKButton() : dialog->CancelButton(), Qt::LeftButton);
    DrainEvents();
    if (!c.OK) {
      EXPECT_DOUBLE_EQ(item->GetAmplification(), 0.0);
      // Normalizing measured the copy's levels too. Cancel has to drop these along with the gain.
      EXPECT_DOUBLE_EQ(item->GetLevel(ltPeak), -1000);
      continue;
    }
    EXPECT_DOUBLE_EQ(item->GetAmplification(), gain);
    // On air the tone peaks at the target.
    fControl = CreateInstanceObject<TPlaybackControl>(Instance(), 0, OrdinaryPlaybackControlClasses());
    fControl->Add(item);
    Settle();
    fControl->SetAutomation(true);
    // Emptied just before the start, so the first sounding frame found below belongs to this item.
    fAir->Take();
    fControl->AutomationPlay();
    Play(1500);
    const std::vector<float> heard = fAir->Take();
    const int64_t onset = FirstSoundingFrame(heard);
    ASSERT_GE(onset, 0) << "nothing went on air";
    // The peak is taken over half a second starting 0.2 s after the onset, clear of the beginning.
    // The window ends at 0.7 s, well within the 1.5 s played. 20 * log10 turns the amplitude into
    // decibels; -1 dB is about 0.89 of full scale.
    EXPECT_NEAR(20 * std::log10(PeakOf(heard, onset + PlayoutFrames(0.2), PlayoutFrames(0.5))), -1.0, 0.3);
  }
}

TEST_F(ItemDialogTest, NormalizeIsOfferedForFileItemsOnly) {
  auto command = CreateInstanceObject<TCommandPlaylistItem>(Instance());
  struct Case {
    const char* Name;
    IPlaylistItemPtr Item;
    bool Enabled;
  };
  // A command item has no audio whose levels could be measured, so the button is disabled for it.
  for (const Case& c : std::vector<Case>{{"file", SineItem(400, 1.0), true}, {"command", command, false}}) {
    SCOPED_TRACE(c.Name);
    auto dialog = Open(c.Item);
    EXPECT_EQ(Page<TPlaybackEditPlaylistItemPageForm>(*dialog, "Playback").NormalizeButton()->isEnabled(), c.Enabled);
  }
}

// The icon folder of the instance holds "news/blue.png"; "green.png" lies outside it.
class ItemIconTest : public ItemDialogTest {
protected:
  std::filesystem::path Icons() const { return fRoot / "icons"; }
  std::string fBlue, fGreen;
  void Configure() override {
    ItemDialogTest::Configure();
    // The icon folder has to stand in the main configuration, as it decides whether a chosen icon
    // is stored relative to it or with its whole path.
    WriteMain("[Options]\nIconFolder=" + Icons().string() + "\n");
  }
  void SetUp() override {
    ItemDialogTest::SetUp();
    fBlue = WritePicture(Icons() / "news" / "blue.png", Qt::blue);
    fGreen = WritePicture(fRoot / "elsewhere" / "green.png", Qt::green);
  }
  void TearDown() override {
    // The runner is global. Resetting it here covers a test that ends early and would otherwise
    // leave its runner to the next one.
    SetFileDialogRunner(nullptr);
    ItemDialogTest::TearDown();
  }
  static std::string WritePicture(const std::filesystem::path& iFile, QColor iColor) {
    // QImage::save() does not create missing folders.
    std::filesystem::create_directories(iFile.parent_path());
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(iColor);
    EXPECT_TRUE(image.save(QString::fromStdString(iFile.string()), "PNG"));
    return iFile.string();
  }
  // The colour in the middle of the preview; invalid when it shows none.
  static QColor Preview(TGeneralEditPlaylistItemPageForm& iPage) {
    const QPixmap pixmap = iPage.IconPreview()->pixmap();
    if (pixmap.isNull()) return {};
    return pixmap.toImage().pixelColor(pixmap.width() / 2, pixmap.height() / 2);
  }
  // "Select..." clicked with the mouse, Shift held or not, the file dialog answering iFile.
  TFileDialogRequest ClickSelect(TGeneralEditPlaylistItemPageForm& iPage, const std::string& iFile, bool iShift) {
    TFileDialogRequest asked;
    // The runner captures local variables by reference, so it may not outlive this call; it is
    // removed again before the return. It answers at once, and no real file dialog opens.
    SetFileDialogRunner([&](const TFileDialogRequest& iRequest) {
      asked = iRequest;
      TFileDialogAnswer answer;
      answer.Accepted = true;
      answer.Files = {iFile};
      return answer;
    });
    const Qt::KeyboardModifiers keys = iShift ? Qt::ShiftModifier : Qt::NoModifier;
    // Shift travels as a modifier of the click itself, so no separate key press is needed.
    QTest::mouseClick(iPage.IconSelectButton(), Qt::LeftButton, keys);
    SetFileDialogRunner(nullptr);
    return asked;
  }
};

TEST_F(ItemIconTest, SelectStoresTheIconByPathOrEmbedsItWithShift) {
  struct Case {
    const char* Name;
    std::string File;
    bool Shift;
    std::string StoredName;
    bool Embedded;
    QColor Shown;
  };
  // Embedding changes the name as well: without Shift the blue icon is stored as "news/blue.png",
  // with Shift as "blue.png", because the bytes then no longer need a path to be found.
  const std::vector<Case> cases = {
      {"in the icon folder: the path below it", fBlue, false, "news/blue.png", false, Qt::blue},
      {"outside it: the whole path", fGreen, false, fGreen, false, Qt::green},
      {"Shift: the bytes and the bare name", fBlue, true, "blue.png", true, Qt::blue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto item = SineItem(400, 1.0);
    auto dialog = Open(item);
    auto& general = Page<TGeneralEditPlaylistItemPageForm>(*dialog, "General");
    EXPECT_FALSE(Preview(general).isValid()) << "no icon yet";
    const TFileDialogRequest asked = ClickSelect(general, c.File, c.Shift);
    EXPECT_EQ(asked.Title, "Select Icon");
    EXPECT_EQ(asked.Folder, Icons().string()) << "no folder configured: the icon folder";
    EXPECT_NE(asked.Filter.find("*.png"), std::string::npos) << asked.Filter;
    EXPECT_EQ(Preview(general), c.Shown);
    EXPECT_EQ(dialog->WorkingCopy()->GetIconFilename(), c.StoredName) << "the copy takes it at once";
    EXPECT_TRUE(item->GetIconFilename().empty()) << "the item waits for OK";
    QTest::mouseClick(dialog->OKButton(), Qt::LeftButton);
    DrainEvents();
    EXPECT_EQ(item->GetIconFilename(), c.StoredName);
    // An icon stored by path must leave the data empty. An embedded one must match the file byte
    // for byte, not merely look the same.
    EXPECT_EQ(item->GetIconData(), c.Embedded ? LoadBytesFromFile(c.File) : TBytes{});
  }
}

TEST_F(ItemIconTest, AnEmbeddedIconOutlivesItsFileAndClearRemovesIt) {
  auto item = SineItem(400, 1.0);
  IPlaylistPtr saved = Instance().GetFactory().CreatePlaylist();
  saved->Add(item);
  const std::string playlist = (fRoot / "icons.skp").string();
  {
    auto dialog = Open(item);
    ClickSelect(Page<TGeneralEditPlaylistItemPageForm>(*dialog, "General"), fBlue, true);
    ASSERT_TRUE(dialog->ApplyChanges());
  }
  saved->SaveToFile(playlist);
  // Removed before the playlist is loaded, so the icon can come only from the bytes saved in the
  // playlist.
  std::filesystem::remove(fBlue);
  IPlaylistPtr loaded = Instance().GetFactory().CreatePlaylist();
  loaded->LoadFromFile(playlist);
  ASSERT_EQ(loaded->GetCount(), 1);
  IPlaylistItemPtr reloaded = loaded->GetItem(0);
  EXPECT_EQ(reloaded->GetIconFilename(), "blue.png");
  EXPECT_EQ(reloaded->GetIconData(), item->GetIconData());

  // Cancel after "Clear" keeps the icon; OK after it leaves neither bytes nor name.
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    auto dialog = Open(reloaded);
    auto& general = Page<TGeneralEditPlaylistItemPageForm>(*dialog, "General");
    EXPECT_EQ(Preview(general), QColor(Qt::blue)) << "shown from the embedded bytes, the file is gone";
    QTest::mouseClick(general.IconClearButton(), Qt::LeftButton);
    EXPECT_FALSE(Preview(general).isValid());
    QTest::mouseClick(ok ? dialog->OKButton() : dialog->CancelButton(), Qt::LeftButton);
    DrainEvents();
    EXPECT_EQ(reloaded->GetIconFilename(), ok ? "" : "blue.png");
    EXPECT_EQ(reloaded->GetIconData().empty(), ok);
  }
  // Saved and loaded once more, to show that the cleared icon is also gone from the playlist file
  // and does not come back with the next load.
  loaded->SaveToFile(playlist);
  IPlaylistPtr again = Instance().GetFactory().CreatePlaylist();
  again->LoadFromFile(playlist);
  ASSERT_EQ(again->GetCount(), 1);
  EXPECT_TRUE(again->GetItem(0)->GetIconFilename().empty());
  EXPECT_TRUE(again->GetItem(0)->GetIconData().empty());
}

TEST_F(ItemDialogTest, PreviousAndNextSaveThenMoveUnlessRefused) {
  std::vector<IPlaylistItemPtr> items = {SineItem(400, 1.0), SineItem(500, 1.0), SineItem(600, 1.0)};
  // Built directly because Open() passes false for the last argument, while this test of the
  // previous and next buttons passes true.
  TEditPlaylistItemForm dialog(nullptr, Instance(), items[0], omDefault, false, false, true);
  size_t at = 0;
  bool accept = true;
  int saves = 0;
  // Called once the item has been written. Setting ioAccept to false therefore stops the move but
  // does not undo the save.
  dialog.OnSave = [&](TEditPlaylistItemForm&, bool& ioAccept) {
    ++saves;
    ioAccept = accept;
  };
  // Wrapping from the last to the first and back, as the main window does.
  dialog.OnLoadNext = [&](TEditPlaylistItemForm& d) { d.LoadItem(items[at = (at + 1) % items.size()]); };
  dialog.OnLoadPrevious = [&](TEditPlaylistItemForm& d) {
    // The count is added before subtracting because the index is unsigned and 0 - 1 would wrap to
    // a huge number. From 0 with three items: (0 + 3 - 1) % 3 = 2.
    d.LoadItem(items[at = (at + items.size() - 1) % items.size()]);
  };
  dialog.show();
  auto& general = Page<TGeneralEditPlaylistItemPageForm>(dialog, "General");
  struct Step {
    const char* Name;
    bool Next;
    bool Accept;
    size_t ExpectedAt;
  };
  // Starting at 0, the index goes to 1, stays at 1 when refused, returns to 0 and then wraps to 2.
  const std::vector<Step> steps = {
      {"next", true, true, 1}, {"refused by OnSave", true, false, 1}, {"previous", false, true, 0},
      {"previous wraps", false, true, 2}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Name);
    // Remembered before the click, since the load callbacks change the index and the saved item is
    // the one being left.
    const size_t from = at;
    accept = step.Accept;
    // The step's name serves as a value that is new each time, so an ID left by an earlier step
    // cannot pass for this save.
    general.ExternalIDEdit()->setText(QString::fromStdString(step.Name));
    QTest::mouseClick(step.Next ? dialog.NextButton() : dialog.PreviousButton(), Qt::LeftButton);
    EXPECT_EQ(items[from]->GetExternalID(), step.Name) << "saved before moving, also when refused";
    EXPECT_EQ(at, step.ExpectedAt);
    EXPECT_EQ(dialog.Item(), items[at]);
    EXPECT_EQ(general.TitleEdit()->text().toStdString(), items[at]->GetTitle());
  }
  EXPECT_EQ(saves, 4);
  // A new item cannot move on.
  dialog.SetIsNew(true);
  EXPECT_FALSE(dialog.NextButton()->isEnabled());
  EXPECT_FALSE(dialog.PreviousButton()->isEnabled());
  // The keyboard shortcut must be blocked as well as the buttons. An attempt would save first and
  // raise the count to 5.
  QTest::keyClick(&dialog, Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(saves, 4);
}

// Answers the warnings question with command link iChoice and every message box with OK.
std::shared_ptr<TRecordingDialogService> ItemFormDialogs(int iChoice) {
  auto dialogs = std::make_shared<TRecordingDialogService>();
  dialogs->CommandLinkAnswer = COMMAND_LINK_FIRST_ID + iChoice;
  dialogs->MessageBoxAnswer = mrOK;
  return dialogs;
}

TEST_F(ItemDialogTest, ConsistencyWarningsAskBeforeWriting) {
  struct Case {
    const char* Name;
    int Choice;  // 0 "Ignore", 1 "Cancel"
    bool Written;
  };
  for (const Case& c : {Case{"ignore", 0, true}, Case{"cancel", 1, false}}) {
    SCOPED_TRACE(c.Name);
    auto dialogs = ItemFormDialogs(c.Choice);
    SetMessageDialogService(dialogs);
    auto item = SineItem(400, 1.0);
    auto dialog = Open(item);
    // The empty filename is what raises the warning. The external ID is a second, harmless edit
    // that shows whether the remaining fields were written.
    Page<TFileEditPlaylistItemPageForm>(*dialog, "File").FilenameEdit()->clear();
    Page<TGeneralEditPlaylistItemPageForm>(*dialog, "General").ExternalIDEdit()->setText("X1");
    QTest::mouseClick(dialog->OKButton(), Qt::LeftButton);
    // The service is global, so it is reset before the first ASSERT, which could end the test. The
    // local pointer keeps the recorded questions available.
    SetMessageDialogService(nullptr);
    const std::vector<std::string> asked = dialogs->CommandLinkQuestions();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("Filename/URL must not be empty."), std::string::npos) << asked[0];
    EXPECT_EQ(item->GetExternalID(), c.Written ? "X1" : "");
    // "Ignore" writes the copy as it is, the empty filename included; "Cancel" leaves the old name
    // in place.
    EXPECT_EQ(item->GetFilename().empty(), c.Written);
    EXPECT_EQ(dialog->isVisible(), !c.Written) << "Cancel stays in the dialog";
  }
  // A copy without warnings saves without a question.
  auto dialogs = ItemFormDialogs(1);
  SetMessageDialogService(dialogs);
  auto item = SineItem(400, 1.0);
  EXPECT_TRUE(Open(item)->ApplyChanges());
  SetMessageDialogService(nullptr);
  EXPECT_TRUE(dialogs->CommandLinks.empty());
}

TEST_F(ItemDialogTest, EntryPointsOpenCloseAndToggleByItem) {
  auto first = SineItem(400, 1.0);
  auto second = SineItem(600, 1.0);
  auto windows = CreateItemPropertiesWindows(Instance());
  windows->Open(first, false);
  windows->Open(second, true);
  ASSERT_EQ(TEditPlaylistItemForm::Dialogs().size(), 2u);
  EXPECT_TRUE(windows->IsOpen(first));
  // QPointer turns null when its object is deleted, which is how the test sees the dialog free
  // itself. The deletion waits for the event loop, so events are drained before the check.
  QPointer<QDialog> firstDialog = TEditPlaylistItemForm::Dialogs().front();
  windows->Close(first);
  DrainEvents();
  EXPECT_FALSE(windows->IsOpen(first));
  EXPECT_TRUE(firstDialog.isNull()) << "a closed non-modal dialog frees itself";
  EXPECT_TRUE(windows->IsOpen(second));
  // Toggle closes the window of an item that has one and opens one for an item that has none; both
  // directions are tried here.
  windows->Toggle(second, false);
  DrainEvents();
  EXPECT_FALSE(windows->IsOpen(second));
  windows->Toggle(first, false);
  EXPECT_TRUE(windows->IsOpen(first));
  EXPECT_EQ(TEditPlaylistItemForm::Dialogs().front()->Item(), first);
  windows->Close(first);
  DrainEvents();
  EXPECT_TRUE(TEditPlaylistItemForm::Dialogs().empty());

  // A single dialog at a time: any open one, for whatever item, stops another.
  fInstance->SetOptions(fInstance->GetOptions().Include(goSinglePropertiesDialog));
  windows->Open(first, false);
  windows->Open(second, false);
  // With the single-dialog option, toggling an item without a window may not open one either while
  // another item's window exists.
  windows->Toggle(second, false);
  ASSERT_EQ(TEditPlaylistItemForm::Dialogs().size(), 1u);
  EXPECT_TRUE(windows->IsOpen(first));
  windows->Close(second);
  EXPECT_TRUE(windows->IsOpen(first)) << "closing another item's dialog does nothing";
  windows->Close(first);
  DrainEvents();
  EXPECT_TRUE(TEditPlaylistItemForm::Dialogs().empty());
}

TEST_F(ItemDialogTest, APlayerPanelOpensItsItemsPropertiesAndPreview) {
  auto item = PlayingItem();
  auto form = std::make_unique<TOrdinaryPlayerForm>(nullptr, fControl, fControl->GetPlayer(0), Instance());
  Settle();
  QMenu& menu = *form->GetPopupMenu();
  // A missing entry is reported with its caption, and the null result then goes back to the
  // caller.
  auto entry = [&](const char* iText) -> QAction* {
    for (QAction* action : menu.actions())
      if (action->text() == iText) return action;
    ADD_FAILURE() << iText;
    return nullptr;
  };
  // "PFL" first and "Properties" last, both enabled with an item loaded.
  ASSERT_FALSE(menu.actions().empty());
  EXPECT_EQ(menu.actions().front()->text(), "PFL");
  EXPECT_EQ(menu.actions().back()->text(), "Properties");
  // The menu is never popped up here, so the signal is sent by hand to let it update its entries
  // as it would when opening.
  emit menu.aboutToShow();
  EXPECT_TRUE(entry("PFL")->isEnabled());
  entry("Properties")->trigger();
  entry("PFL")->trigger();
  DrainEvents();
  ASSERT_EQ(TEditPlaylistItemForm::Dialogs().size(), 2u) << "each entry opens a window of its own";
  for (auto* dialog : TEditPlaylistItemForm::Dialogs()) EXPECT_EQ(dialog->Item(), item);
  // Two windows are open for the same item, hence two calls.
  CloseItemProperties(item);
  CloseItemProperties(item);
  DrainEvents();
  EXPECT_TRUE(TEditPlaylistItemForm::Dialogs().empty());
}

}  // namespace
}  // namespace skarvel::test
