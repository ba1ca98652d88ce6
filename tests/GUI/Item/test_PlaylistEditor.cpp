// The playlist editor on its own list and inside the news container's page:
// new items join only after their dialog's OK, selected items are deleted,
// moved and edited; the news page edits a copy of the content that the
// dialog's OK writes into the item (and so into its saved playlist), while
// Cancel leaves item and file as they were.
#include <QAbstractItemModel>
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest/QTest>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "GUI/Config/ConfigPageTools.h"
#include "GUI/Item/ItemKindPages.h"
#include "GUI/Item/ItemPages.h"
#include "GUI/Item/PlaylistEditorForm.h"
#include "GUI/Playlist/TextPlaylistTreeView.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUIFixtures.h"
#include "GUITestSupport.h"
#include "PlayoutTestSupport.h"
#include "Playlist/FactoryImportSettings.h"
#include "Playlist/NewsContainerPlaylistItem.h"
#include "Playlist/PlaylistLoadResult.h"
#include "support/CutPlaylistFile.h"

namespace skarvel::test {
namespace {

// Runs the playlist editor with every dialog answered by a scripted function, then checks the
// titles of the list behind it, in order. The fixture registers the item dialog's pages with the
// instance, builds short tones whose titles identify them, and installs the answers for item, file
// and input dialogs. Those answers stay installed until replaced, so a test sets them before the
// step that opens a dialog. Moving, keys, damaged files and adding are tested on an editor with a
// list of its own; the last test reaches the editor through the news page of an item dialog and
// follows the result into a saved file.
class PlaylistEditorTest : public PlayoutFixture {
protected:
  // Message boxes are answered from MessageBoxAnswers, and the boxes shown are kept in
  // MessageBoxes. That record grows over a whole test, so its size also tells whether a step asked
  // at all.
  TDialogServiceScope fDialogs;
  // The base set-up runs first because the pages are registered with the factory of its instance.
  // Without the registration an item dialog could not offer pages such as "NewsContainer", which
  // the news test looks up by name.
  void SetUp() override {
    PlayoutFixture::SetUp();
    TModuleDescription pages;
    DescribeItemPages(pages);
    DescribeItemKindPages(pages);
    for (const auto& c : pages.Classes) Instance().GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  }
  // The runners are set outside the fixture and may hold references to locals of a test body that
  // has already returned. They are cleared before the events are drained, so that no late event
  // can call one of them, and none is left for the next test.
  void TearDown() override {
    SetModalItemDialogRunner(nullptr);
    SetFileDialogRunner(nullptr);
    SetInputQueryRunner(nullptr);
    DrainEvents();
    PlayoutFixture::TearDown();
  }
  // The title is what the tests tell items apart by; the frequency only gives each a sound.
  IPlaylistItemPtr Tone(int iFrequency, const std::string& iTitle) {
    auto item = SineItem(iFrequency, 1.0);
    item->SetTitle(iTitle);
    return item;
  }
  // Reads the list itself rather than the editor's view, so a comparison shows what an action did
  // to the data.
  static std::vector<std::string> Titles(const IPlaylistPtr& iList) {
    std::vector<std::string> titles;
    for (int i = 0; i < iList->GetCount(); ++i) titles.push_back(iList->GetItem(i)->GetTitle());
    return titles;
  }
  // New item dialogs answer OK after renaming the item, or Cancel.
  static void AnswerItemDialogs(bool iOK, const std::string& iTitle) {
    // Captures by value, since the runner outlives this call and its arguments. The title is
    // written to the working copy before Cancel is decided, so a cancelled dialog really has a
    // change to discard. With OK, a failing ApplyChanges still ends as Rejected. The int casts
    // give all the returns one type, which the lambda needs.
    SetModalItemDialogRunner([iOK, iTitle](TEditPlaylistItemForm& ioDialog) {
      ioDialog.WorkingCopy()->SetTitle(iTitle);
      if (!iOK) return int(QDialog::Rejected);
      return ioDialog.ApplyChanges() ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
  }
  // The indexes count in the list as it stands at the call and are turned into items at once.
  // After a move or a deletion the same index may mean another item, so tests select anew.
  static void Select(TPlaylistEditorForm& ioEditor, const std::vector<int>& iIndexes) {
    std::vector<IPlaylistItemPtr> items;
    for (int i : iIndexes) items.push_back(ioEditor.List()->GetItem(i));
    ioEditor.SelectItems(items);
  }
};

// The target is a gap in the list as it was before the move, from 0 to the count, so 5 means after
// the last of five items. Selected items keep their order among themselves and close up at the
// target, even if they were apart before.
TEST_F(PlaylistEditorTest, SelectedItemsMoveTogetherToWhereTheyAreDropped) {
  struct Case {
    std::vector<int> Selected;
    int To;
    std::vector<std::string> Order;
  };
  // Selected items in front of the gap shift it once they are taken out. With {0, 2} dropped at 4,
  // A and C leave B, D, E; two of the four items before the gap are gone, so they go in at 2,
  // giving B, D, A, C, E. A drop at 2 of {1, 2} lands inside the moved block and changes nothing.
  const Case cases[] = {
      {{1, 3}, 5, {"A", "C", "E", "B", "D"}},
      {{3, 4}, 1, {"A", "D", "E", "B", "C"}},
      {{0, 2}, 4, {"B", "D", "A", "C", "E"}},
      {{1, 2}, 2, {"A", "B", "C", "D", "E"}},
      {{0}, 0, {"A", "B", "C", "D", "E"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.To);
    IPlaylistPtr list = Instance().GetFactory().CreatePlaylist();
    for (const char* title : {"A", "B", "C", "D", "E"}) list->Add(Tone(400, title));
    TPlaylistEditorForm editor(nullptr, "Test", Instance());
    editor.SetList(list);
    Select(editor, c.Selected);
    // Taken before the move, because afterwards the same indexes name other items.
    std::vector<std::string> selected;
    for (int i : c.Selected) selected.push_back(list->GetItem(i)->GetTitle());
    editor.MoveSelectedTo(c.To);
    EXPECT_EQ(Titles(list), c.Order);
    std::vector<std::string> still;
    for (const auto& item : editor.SelectedItems()) still.push_back(item->GetTitle());
    EXPECT_EQ(still, selected) << "the moved items stay selected";
  }
}

// One selection is carried through most of the test: C is selected once, and the moves, edits and
// first deletions all act on it wherever it stands. A step that lost the selection would therefore
// make the later ones fail.
TEST_F(PlaylistEditorTest, KeysDeleteMoveAndEditTheSelectedItems) {
  IPlaylistPtr list = Instance().GetFactory().CreatePlaylist();
  for (const char* title : {"A", "B", "C"}) list->Add(Tone(400, title));
  TPlaylistEditorForm editor(nullptr, "Test", Instance());
  editor.SetList(list);
  editor.show();
  DrainEvents();
  QWidget* view = editor.TreeView();
  Select(editor, {2});
  QTest::keyClick(view, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(Titles(list), (std::vector<std::string>{"A", "C", "B"}));
  // The first of these two presses brings C to the top and the second must do nothing; wrapping
  // round would put it at the end.
  QTest::keyClick(view, Qt::Key_Up, Qt::ControlModifier);
  QTest::keyClick(view, Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(Titles(list), (std::vector<std::string>{"C", "A", "B"})) << "the top row stays on top";
  QTest::keyClick(view, Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(Titles(list), (std::vector<std::string>{"A", "C", "B"}));

  AnswerItemDialogs(true, "C edited");
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_EQ(Titles(list), (std::vector<std::string>{"A", "C edited", "B"})) << "edited in place";
  // The runner does rename the working copy here, so the unchanged title shows that Cancel threw
  // the copy away.
  AnswerItemDialogs(false, "not kept");
  editor.PropertiesAction()->trigger();
  EXPECT_EQ(list->GetItem(1)->GetTitle(), "C edited");

  // Deleting asks first; No (the default) keeps the items.
  fDialogs->MessageBoxAnswers = {mrNo};
  QTest::keyClick(view, Qt::Key_Delete);
  EXPECT_EQ(Titles(list), (std::vector<std::string>{"A", "C edited", "B"}));
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "Remove selected items?");
  fDialogs->MessageBoxAnswers = {mrYes};
  QTest::keyClick(view, Qt::Key_Delete);
  EXPECT_EQ(Titles(list), (std::vector<std::string>{"A", "B"}));
  Select(editor, {0, 1});
  fDialogs->MessageBoxAnswers = {mrNo};
  editor.DeleteAction()->trigger();
  EXPECT_EQ(list->GetCount(), 2);
  fDialogs->MessageBoxAnswers = {mrYes};
  editor.DeleteAction()->trigger();
  EXPECT_EQ(list->GetCount(), 0);
  // Two questions came from the key and two from the action, a No and a Yes each, so neither way
  // deletes without asking.
  EXPECT_EQ(fDialogs->MessageBoxes.size(), 4u);
  EXPECT_FALSE(editor.DeleteAction()->isEnabled());
}

// Files added to the editor's list: a playlist file that can be read only in
// part gives what it holds beside the other files, and the editor tells the
// user once, as a warning, what was lost.
TEST_F(PlaylistEditorTest, AddedFilesKeepWhatADamagedPlaylistFileHoldsAndTheUserIsTold) {
  // With this task set, a playlist file adds the items it holds, which is why the expected list
  // shows their titles and not the two files.
  Instance().RequireService<IFactoryImportSettings>()->SetDefaultImportTasks({fitUnpackPlaylists});
  IPlaylistPtr whole = Instance().GetFactory().CreatePlaylist();
  for (const char* title : {"D", "E", "F"}) whole->Add(Tone(500, title));
  const std::string wholeFile = (fRoot / "whole.skp").string(), cut = (fRoot / "cut.skp").string();
  WriteCutPlaylistFile(whole, wholeFile, cut);
  // The cut file is read directly as well, to have the damage text that the editor's message is
  // compared with. The assertion also guards the later use of Damage.
  const TPlaylistLoadResult read = LoadPlaylistFile(Instance(), cut);
  ASSERT_TRUE(read.Damage);
  SetFileDialogRunner([&](const TFileDialogRequest&) {
    TFileDialogAnswer answer;
    answer.Accepted = true;
    // The damaged file comes first, so the test also shows that its loss does not stop the files
    // after it. It yields D and E, the whole one D, E and F, all behind the A already there; equal
    // titles are not merged.
    answer.Files = {cut, wholeFile};
    return answer;
  });
  IPlaylistPtr list = Instance().GetFactory().CreatePlaylist();
  list->Add(Tone(400, "A"));
  TPlaylistEditorForm editor(nullptr, "Test", Instance());
  editor.SetList(list);
  editor.AddFiles();
  EXPECT_EQ(Titles(list), (std::vector<std::string>{"A", "D", "E", "D", "E", "F"}));
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, read.Damage->Describe());
  EXPECT_EQ(fDialogs->MessageBoxes[0].Icon, mbiWarning);
}

TEST_F(PlaylistEditorTest, NewItemsJoinOnlyAfterTheirDialogsOK) {
  IPlaylistPtr list = Instance().GetFactory().CreatePlaylist();
  list->Add(Tone(400, "A"));
  TPlaylistEditorForm editor(nullptr, "Test", Instance());
  editor.SetList(list);
  // Separators are left out so that the positions checked below count real entries only.
  const QStringList entries = [&] {
    QStringList texts;
    for (QAction* a : editor.AddMenu()->actions())
      if (!a->isSeparator()) texts << a->text();
    return texts;
  }();
  ASSERT_GE(entries.size(), 2);
  EXPECT_EQ(entries[0], "File(s)...");
  EXPECT_EQ(entries[1], "File on HTTP/FTP server...");

  // A new item's dialog is for a new item; Cancel adds nothing.
  bool isNew = false;
  // This runner refers to a local variable and is replaced as soon as AnswerItemDialogs is called
  // below.
  SetModalItemDialogRunner([&](TEditPlaylistItemForm& ioDialog) {
    isNew = ioDialog.IsNew();
    return int(QDialog::Rejected);
  });
  EXPECT_FALSE(editor.AddNewItem(Tone(500, "B")));
  EXPECT_TRUE(isNew);
  EXPECT_EQ(Titles(list), (std::vector<std::string>{"A"}));
  AnswerItemDialogs(true, "B named");
  EXPECT_TRUE(editor.AddNewItem(Tone(500, "B")));
  EXPECT_EQ(Titles(list), (std::vector<std::string>{"A", "B named"}));

  // The remote file: asked for its address, then its dialog.
  std::vector<std::string> asked;
  SetInputQueryRunner([&](const std::string& iTitle, const std::string& iPrompt, std::string& ioValue) {
    asked = {iTitle, iPrompt};
    // The blanks around the address are deliberate: the file name checked further down has none,
    // so the input must be trimmed on the way.
    ioValue = " http://media.example.org/news/0900.mp3 ";
    return true;
  });
  // The address is accepted but the item's dialog is cancelled, so the list must stay at two. The
  // recorded title and prompt prove that the question was asked and that the step did not end
  // before it.
  AnswerItemDialogs(false, "");
  editor.AddRemoteFile();
  EXPECT_EQ(list->GetCount(), 2);
  EXPECT_EQ(asked, (std::vector<std::string>{"Insert remote file", "URL"}));
  AnswerItemDialogs(true, "Nine o'clock");
  editor.AddRemoteFile();
  ASSERT_EQ(list->GetCount(), 3);
  auto remote = std::dynamic_pointer_cast<IFilePlaylistItem>(list->GetItem(2));
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(remote->GetFilename(), "http://media.example.org/news/0900.mp3");
  EXPECT_EQ(remote->GetTitle(), "Nine o'clock");

  // Files are appended as they are; a cancelled file dialog adds nothing.
  const std::string file = SineFile(700, 1.0);
  std::vector<TFileDialogRequest> requests;
  bool accept = false;
  // Reads accept by reference at each call, so changing the variable switches later file dialogs
  // between OK and Cancel without a new runner. Requests are recorded in both cases, which lets
  // the test check dialogs that were cancelled.
  SetFileDialogRunner([&](const TFileDialogRequest& iRequest) {
    requests.push_back(iRequest);
    TFileDialogAnswer answer;
    answer.Accepted = accept;
    if (accept) answer.Files = {file};
    return answer;
  });
  editor.AddFiles();
  EXPECT_EQ(list->GetCount(), 3);
  accept = true;
  editor.AddFiles();
  ASSERT_EQ(list->GetCount(), 4);
  EXPECT_EQ(std::dynamic_pointer_cast<IFilePlaylistItem>(list->GetItem(3))->GetFilename(), file);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Title, "Insert Files");
  EXPECT_TRUE(requests[0].MultiSelect);

  // "Load..." cancelled leaves the list.
  accept = false;
  editor.LoadAction()->trigger();
  EXPECT_EQ(list->GetCount(), 4);
  EXPECT_EQ(requests.back().Title, "Load Playlist");

  // An editor without a list has nothing to load into, save or add to, so these commands must be
  // disabled.
  editor.SetList(nullptr);
  EXPECT_FALSE(editor.LoadAction()->isEnabled());
  EXPECT_FALSE(editor.SaveAsAction()->isEnabled());
  EXPECT_FALSE(editor.AddButton()->isEnabled());
}

TEST_F(PlaylistEditorTest, TheNewsContentIsWrittenOnOKAndLeftAloneOnCancel) {
  auto news = CreateInstanceObject<TNewsContainerPlaylistItem>(Instance());
  news->SetTitle("News at Nine");
  // Only the first entry names std::pair; it fixes the element type for the other two.
  for (auto [frequency, title] : {std::pair{400, "Headlines"}, {500, "Weather"}, {600, "Sport"}})
    news->GetContent()->Add(Tone(frequency, title));
  IPlaylistPtr saved = Instance().GetFactory().CreatePlaylist();
  saved->Add(news);
  const std::string file = Instance().GetRootFolder() + "news.skp";
  saved->SaveToFile(file);
  Settle();
  DrainEvents();
  // The item's XML serves as a fingerprint: comparing it later catches any change to the item, not
  // just one to the titles.
  const std::string before = news->GetFilteredXML(0);

  // Goes from Headlines, Weather, Sport to the expected list: Traffic is added at the end, Weather
  // at 1 is deleted, Traffic now at 2 is moved to 0, and Sport now at 2 is renamed. A failing
  // ASSERT leaves only this lambda, and the loop that called it goes on.
  auto edit = [&](TEditPlaylistItemForm& ioDialog) {
    auto* page = dynamic_cast<TNewsContainerEditPlaylistItemPageForm*>(ioDialog.FindPage("NewsContainer"));
    ASSERT_NE(page, nullptr);
    TPlaylistEditorForm& editor = *page->Editor();
    ASSERT_EQ(editor.TreeView()->model()->rowCount(), 3);
    // Answers only the dialogs of single items opened from inside the page. The outer item dialog
    // is shown directly and closed by a click on its button.
    AnswerItemDialogs(true, "Traffic");
    ASSERT_TRUE(editor.AddNewItem(Tone(700, "new")));
    Select(editor, {1});
    fDialogs->MessageBoxAnswers = {mrYes};
    editor.DeleteAction()->trigger();
    Select(editor, {2});
    editor.MoveSelectedTo(0);
    Select(editor, {2});
    AnswerItemDialogs(true, "Sport Extra");
    editor.PropertiesAction()->trigger();
    EXPECT_EQ(Titles(editor.List()), (std::vector<std::string>{"Traffic", "Headlines", "Sport Extra"}));
  };
  // Cancel has to come first: both rounds expect three rows at the start and compare with the XML
  // taken before, which holds only while no OK has changed the item.
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    // Made anew for each round, before the dialog opens, so that it also counts a change sent
    // while the page is being edited. Cancel must send none at all.
    TChangeCounter changes(Instance(), news, MSG_PLAYLISTITEM_CHANGE);
    TEditPlaylistItemForm dialog(nullptr, Instance(), news, omFirst, false, false, false);
    dialog.show();
    DrainEvents();
    edit(dialog);
    EXPECT_EQ(news->GetFilteredXML(0), before) << "the item waits for OK";
    QTest::mouseClick(ok ? dialog.OKButton() : dialog.CancelButton(), Qt::LeftButton);
    DrainEvents();
    Settle();
    DrainEvents();
    if (!ok) {
      EXPECT_EQ(news->GetFilteredXML(0), before);
      EXPECT_EQ(changes.Count(), 0);
      continue;
    }
    EXPECT_EQ(Titles(news->GetContent()), (std::vector<std::string>{"Traffic", "Headlines", "Sport Extra"}));
    EXPECT_GE(changes.Count(), 1);
  }
  // Saved and read back, the playlist holds the edited content.
  saved->SaveToFile(file);
  // A fresh playlist is filled from the file, so the titles checked come from what was saved and
  // not from the objects edited above.
  IPlaylistPtr loaded = Instance().GetFactory().CreatePlaylist();
  loaded->LoadFromFile(file);
  ASSERT_EQ(loaded->GetCount(), 1);
  auto readBack = std::dynamic_pointer_cast<INewsContainerPlaylistItem>(loaded->GetItem(0));
  ASSERT_NE(readBack, nullptr);
  EXPECT_EQ(Titles(readBack->GetContent()), (std::vector<std::string>{"Traffic", "Headlines", "Sport Extra"}));
}

}  // namespace
}  // namespace skarvel::test
