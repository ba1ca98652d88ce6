// "Mass Edit" over copies of real items: each Apply changes its one field in
// every item within one update of the list, failing items ask Retry, Ignore,
// Ignore All or Cancel, the exports report per item, and the playlist view
// writes the copies back only on OK while what plays goes on without a gap.
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <deque>
#include <map>
#include <filesystem>
#include <future>
#include <set>

#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/lists/ObservableList.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/messages/MessageRec.h"
#include "GUI/Item/MassEdit.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/TextPlaylistTreeView.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUIFixtures.h"
#include "GUITestSupport.h"
#include "PlayoutTestSupport.h"
#include "Playlist/BreakPlaylistItem.h"
#include "Playlist/StreamPlaylistItem.h"
#include "modules/Playout/PlaybackControl.h"

namespace skarvel::test {
namespace {

// Answers the command-link questions in the order given, then with "Cancel".
class TScriptedDialogs : public TRecordingDialogService {
public:
  // Consumed from the front, one per question. What a run leaves over stays for the next one, so a
  // test with several cases assigns the whole queue anew for each.
  std::deque<int> Answers;  // 0-based button indexes
  int ShowCommandLinkDialog(const TCommandLinkDialogRequest& iRequest) override {
    // The base class call is made for its record in CommandLinks and its return value is dropped.
    // It comes first so that a question beyond the script is recorded too.
    TRecordingDialogService::ShowCommandLinkDialog(iRequest);
    // Offset 3 is the fourth button, Cancel in the order Retry, Ignore, Ignore All, Cancel. An
    // unexpected question therefore ends the run, where a default of Retry could repeat a failing
    // item forever.
    if (Answers.empty()) return COMMAND_LINK_FIRST_ID + 3;
    const int answer = Answers.front();
    Answers.pop_front();
    return COMMAND_LINK_FIRST_ID + answer;
  }
};

// Replaces the message dialog service for the length of each test, so questions are answered from
// a script and can be read back afterwards. The helpers build lists of tone items, open the form
// on them and press its buttons as a user would.
class MassEditTest : public PlayoutFixture {
protected:
  // Shared with the dialog service setting, so the test can still script answers and read the
  // recorded questions while the program uses the same object.
  std::shared_ptr<TScriptedDialogs> fDialogs = std::make_shared<TScriptedDialogs>();

  void SetUp() override {
    PlayoutFixture::SetUp();
    SetMessageDialogService(fDialogs);
  }
  void TearDown() override {
    // Runners set by the tests capture locals of the test body by reference, and those are gone by
    // now. Clearing the runner keeps a later mass edit from calling into them.
    SetMassEditRunner(nullptr);
    SetMessageDialogService(nullptr);
    // Events still queued are handled here, before the base fixture takes down its own part.
    DrainEvents();
    PlayoutFixture::TearDown();
  }
  // Adds the items in the order given. Tests keep their own pointers to these items and read the
  // results of an edit through them.
  IPlaylistPtr Playlist(const std::vector<IPlaylistItemPtr>& iItems) {
    IPlaylistPtr list = Instance().GetFactory().CreatePlaylist();
    for (const auto& item : iItems) list->Add(item);
    return list;
  }
  // Items titled and typed as given, each a tone of its own.
  IPlaylistPtr Songs(const std::vector<std::pair<std::string, TPlaylistItemType>>& iSongs) {
    std::vector<IPlaylistItemPtr> items;
    // Rises by 100 per song, so three songs get 400, 500 and 600.
    int frequency = 400;
    for (const auto& [title, type] : iSongs) {
      auto item = SineItem(frequency, 1.0);
      frequency += 100;
      item->SetTitle(title);
      // Derived from the title, so songs with equal titles also share their artist and songs with
      // different titles never do.
      item->SetArtist("Artist of " + title);
      item->SetItemType(type);
      items.push_back(item);
    }
    return Playlist(items);
  }
  // The form works directly on the list passed in, so an Apply is visible in iList at once. Copies
  // are made only on the way through the playlist view. Events are drained after show() so that
  // the form has settled before a test reads its fields.
  std::unique_ptr<TMassEditItemForm> Open(const IPlaylistPtr& iList) {
    auto form = std::make_unique<TMassEditItemForm>(nullptr, nullptr, false, iList, Instance());
    form->show();
    DrainEvents();
    return form;
  }
  // The item on a copy of its file in the instance's folder, so that its
  // sidecar is the test's own.
  std::shared_ptr<TFilePlaylistItem> OwnCopy(std::shared_ptr<TFilePlaylistItem> iItem) {
    // The copy keeps the bare file name and changes only the folder, so two items on the same
    // source file would end up on one copy and one sidecar.
    const std::filesystem::path copy =
        std::filesystem::path(Instance().GetRootFolder()) / std::filesystem::path(iItem->GetFilename()).filename();
    std::filesystem::copy_file(iItem->GetFilename(), copy, std::filesystem::copy_options::overwrite_existing);
    // The item itself is pointed at the copy and returned, not cloned, so the caller's earlier
    // pointer sees the new file name as well.
    iItem->SetFilename(copy.string());
    return iItem;
  }
  // Whether another thread gets the list's update bracket at once.
  static bool OtherThreadMayUpdate(const IPlaylistPtr& iList) {
    // launch::async forces a real second thread. A deferred call would run inside get() on the
    // calling thread, which may hold the update itself, and would say nothing about others. The
    // timeout of 0 gives an answer instead of a wait, and a bracket that was obtained is closed
    // again so the probe leaves the list as it found it.
    return std::async(std::launch::async, [iList] {
             if (!iList->BeginUpdateWithTimeout(0)) return false;
             iList->EndUpdate();
             return true;
           }).get();
  }
  // Checks that the button is enabled because a click on a disabled one does nothing, and the test
  // would then fail later for a less obvious reason. The ASSERTs return only from this helper; the
  // calling test goes on.
  static void Click(TMassEditItemForm& iForm, const char* iButton) {
    QPushButton* button = iForm.Button(iButton);
    ASSERT_NE(button, nullptr) << iButton;
    ASSERT_TRUE(button->isEnabled()) << iButton;
    QTest::mouseClick(button, Qt::LeftButton);
    DrainEvents();
  }
  static std::vector<std::string> Titles(const IPlaylistPtr& iList) {
    std::vector<std::string> titles;
    for (int i = 0; i < iList->GetCount(); ++i) titles.push_back(iList->GetItem(i)->GetTitle());
    return titles;
  }
};

TEST_F(MassEditTest, TheFieldsStartWithWhatEveryItemShares) {
  struct Case {
    const char* Name;
    std::vector<std::pair<std::string, TPlaylistItemType>> Songs;
    std::string Title;
    std::string Artist;  // each song's artist is "Artist of <title>"
    // The box's row number is the type's own value. Row 0 is the unset type, which also stands for
    // items that disagree, as with pitMusic beside pitJingle.
    int TypeRow;
  };
  const std::vector<Case> cases = {
      {"titles differ", {{"A", pitMusic}, {"A", pitMusic}, {"B", pitMusic}}, "", "", pitMusic},
      {"titles agree", {{"A", pitMusic}, {"A", pitMusic}, {"A", pitMusic}}, "A", "Artist of A", pitMusic},
      {"types differ", {{"A", pitMusic}, {"A", pitJingle}}, "A", "Artist of A", 0},
      {"one item", {{"Solo", pitJingle}}, "Solo", "Artist of Solo", pitJingle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto list = Songs(c.Songs);
    // Only the first item gets an end type. In a list of two or three the others lack it, so the
    // field must start empty; in the list of one, "F" is what every item shares.
    list->GetItem(0)->SetEndType("F");
    auto form = Open(list);
    EXPECT_EQ(form->TitleEdit()->text().toStdString(), c.Title);
    EXPECT_EQ(form->TypeBox()->currentIndex(), c.TypeRow);
    EXPECT_EQ(form->ArtistEdit()->text().toStdString(), c.Artist);
    EXPECT_EQ(form->EndingEdit()->text().toStdString(), c.Songs.size() == 1 ? "F" : "") << "only the first has an end";
    EXPECT_FALSE(form->OKButton()->isEnabled()) << "OK waits for a finished action";
    EXPECT_EQ(form->ItemList()->Model().rowCount(), static_cast<int>(c.Songs.size()));
  }
}

TEST_F(MassEditTest, ApplyChangesItsOneFieldInEveryItemInOneUpdate) {
  struct Case {
    const char* Name;
    const char* Button;
    // Enter fills in the form before the button is clicked, and Check then runs on each of the
    // four items.
    std::function<void(TMassEditItemForm&)> Enter;
    std::function<void(const IPlaylistItemPtr&)> Check;
  };
  const std::vector<Case> cases = {
      {"title", "ApplyTitle", [](TMassEditItemForm& f) { f.TitleEdit()->setText("Same Title"); },
       [](const IPlaylistItemPtr& i) { EXPECT_EQ(i->GetTitle(), "Same Title"); }},
      {"artist", "ApplyArtist", [](TMassEditItemForm& f) { f.ArtistEdit()->setText("Same Artist"); },
       [](const IPlaylistItemPtr& i) { EXPECT_EQ(i->GetArtist(), "Same Artist"); }},
      {"ending", "ApplyEnding", [](TMassEditItemForm& f) { f.EndingEdit()->setText("C"); },
       [](const IPlaylistItemPtr& i) { EXPECT_EQ(i->GetEndType(), "C"); }},
      {"type (not set)", "ApplyType", [](TMassEditItemForm& f) { EXPECT_EQ(f.TypeBox()->currentIndex(), 0); },
       [](const IPlaylistItemPtr& i) { EXPECT_EQ(i->GetItemType(), pitUnknown); }},
      {"type", "ApplyType", [](TMassEditItemForm& f) { f.TypeBox()->setCurrentIndex(pitPromo); },
       [](const IPlaylistItemPtr& i) { EXPECT_EQ(i->GetItemType(), pitPromo); }},
      {"comment", "ApplyComment", [](TMassEditItemForm& f) { f.CommentMemo()->setPlainText("two\nlines"); },
       [](const IPlaylistItemPtr& i) { EXPECT_EQ(i->GetComment(), "two\nlines"); }},
      {"attribute", "ApplyAttribute",
       [](TMassEditItemForm& f) {
         f.AttributeNameBox()->setEditText("Mood");
         f.AttributeValueBox()->setEditText("calm");
       },
       [](const IPlaylistItemPtr& i) { EXPECT_EQ(i->GetAttributes()->GetValue("Mood"), "calm"); }},
      {"colour", "ApplyColor", [](TMassEditItemForm& f) { f.ChooseColor(0x00FF00); },
       [](const IPlaylistItemPtr& i) { EXPECT_EQ(i->GetColor(), 0x00FF00u); }},
      {"colour removed right after opening", "ApplyColor", [](TMassEditItemForm& f) {
         // No colour has been chosen yet, so there is nothing to reset. Applying in this state is
         // still meaningful: it writes clNone over the colour the items have.
         EXPECT_FALSE(f.Button("ColorReset")->isEnabled());
       },
       [](const IPlaylistItemPtr& i) { EXPECT_EQ(i->GetColor(), clNone); }},
      {"amplification", "ApplyAmplification", [](TMassEditItemForm& f) { f.AmplificationEdit()->setValue(-4.5); },
       [](const IPlaylistItemPtr& i) { EXPECT_DOUBLE_EQ(i->GetAmplification(), -4.5); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // No item has a value that a case applies: none is pitPromo or untyped, for example. Each
    // Apply therefore has something to change in all four items.
    auto list = Songs({{"One", pitMusic}, {"Two", pitJingle}, {"Three", pitMusic}, {"Four", pitNews}});
    for (int i = 0; i < list->GetCount(); ++i) {
      // Gives the colour cases something to overwrite. Without a colour here, applying clNone
      // would leave the stored XML as it was and the comparison with before would fail.
      list->GetItem(i)->SetColor(0x0000FF);
      list->GetItem(i)->GetAttributes()->SetValue("Mood", "loud");
    }
    // Every stored field but the one the case changes stays as it was.
    std::vector<std::string> before;
    for (int i = 0; i < list->GetCount(); ++i) before.push_back(list->GetItem(i)->GetFilteredXML(0));
    auto form = Open(list);
    c.Enter(*form);
    Click(*form, c.Button);
    DrainEvents();
    EXPECT_TRUE(form->OKButton()->isEnabled());
    for (int i = 0; i < list->GetCount(); ++i) {
      c.Check(list->GetItem(i));
      // Compares the stored form as well as the getter, so a change that reached the item but not
      // its XML would be noticed.
      EXPECT_NE(list->GetItem(i)->GetFilteredXML(0), before[i]);
    }
    // The four guards look for side effects on fields other than the case's own. The titles are
    // compared for the whole list, while artist, attribute and colour are each sampled from a
    // different item, at index 1, 2 and 3.
    if (std::string(c.Button) != "ApplyTitle") {
      EXPECT_EQ(Titles(list), (std::vector<std::string>{"One", "Two", "Three", "Four"}));
    }
    if (std::string(c.Button) != "ApplyArtist") {
      EXPECT_EQ(list->GetItem(1)->GetArtist(), "Artist of Two");
    }
    if (std::string(c.Button) != "ApplyAttribute") {
      EXPECT_EQ(list->GetItem(2)->GetAttributes()->GetValue("Mood"), "loud");
    }
    if (std::string(c.Button) != "ApplyColor") {
      EXPECT_EQ(list->GetItem(3)->GetColor(), 0x0000FFu);
    }
  }
}

TEST_F(MassEditTest, AmplificationLeavesItemsThatDoNotPlay) {
  auto pause = CreateInstanceObject<TBreakPlaylistItem>(Instance());
  pause->SetTitle("Break");
  auto song = SineItem(400, 1.0);
  auto list = Playlist({pause, song});
  // Taken after the title is set and before the form opens, so opening the form must not alter the
  // break either.
  const std::string pauseBefore = pause->GetFilteredXML(0);
  auto form = Open(list);
  // The song must take the 6 while the break, which has no sound of its own, keeps its stored XML
  // to the letter.
  form->AmplificationEdit()->setValue(6);
  Click(*form, "ApplyAmplification");
  EXPECT_DOUBLE_EQ(song->GetAmplification(), 6.0);
  EXPECT_EQ(pause->GetFilteredXML(0), pauseBefore);
  EXPECT_TRUE(form->OKButton()->isEnabled()) << "a skipped item is no error";
}

TEST_F(MassEditTest, AttributeNamesAndValuesComeFromTheItems) {
  auto list = Songs({{"One", pitMusic}, {"Two", pitMusic}, {"Three", pitMusic}});
  // Mood occurs three times with two distinct values, and "calm" comes before "bright". The
  // expected lists thus show that duplicates are merged and that names and values are sorted: Era,
  // Mood and bright, calm.
  list->GetItem(0)->GetAttributes()->SetValue("Mood", "calm");
  list->GetItem(1)->GetAttributes()->SetValue("Mood", "bright");
  list->GetItem(2)->GetAttributes()->SetValue("Mood", "calm");
  list->GetItem(2)->GetAttributes()->SetValue("Era", "80s");
  auto form = Open(list);
  std::vector<std::string> names;
  for (int i = 0; i < form->AttributeNameBox()->count(); ++i) names.push_back(form->AttributeNameBox()->itemText(i).toStdString());
  EXPECT_EQ(names, (std::vector<std::string>{"Era", "Mood"}));
  EXPECT_TRUE(form->AttributeNameBox()->currentText().isEmpty());
  EXPECT_FALSE(form->Button("ApplyAttribute")->isEnabled()) << "no name, nothing to apply";
  EXPECT_EQ(form->AttributeValues("Mood"), (std::vector<std::string>{"bright", "calm"}));
  form->AttributeNameBox()->setEditText("Mood");
  EXPECT_TRUE(form->Button("ApplyAttribute")->isEnabled());
  // Moves to the value box as a user would after entering a name. The list then offers the two
  // distinct values of Mood, not one entry for each of the three items.
  form->AttributeValueBox()->setFocus();
  DrainEvents();
  EXPECT_EQ(form->AttributeValueBox()->count(), 2) << "the value list is offered when it is used";
}

TEST_F(MassEditTest, AFailingItemAsksRetryIgnoreIgnoreAllOrCancel) {
  struct Case {
    const char* Name;
    std::deque<int> Answers;  // Retry 0, Ignore 1, Ignore All 2, Cancel 3
    std::vector<std::string> Titles;
    // Number of dialogs expected. Ignore All answers for later failures too, so item d fails
    // without a second question and the count is 1 instead of 2.
    int Questions;
    // Expected both as the return value of ApplyToItems and as the state of the OK button. Ignored
    // failures still count as a finished run; only Cancel does not.
    bool OK;
  };
  // Items 2 and 4 fail on their first try.
  const std::vector<Case> cases = {
      {"Ignore", {1, 1}, {"done", "b", "done", "d", "done"}, 2, true},
      {"Ignore All", {2}, {"done", "b", "done", "d", "done"}, 1, true},
      {"Cancel", {3}, {"done", "b", "c", "d", "e"}, 1, false},
      {"Retry", {0, 0}, {"done", "done", "done", "done", "done"}, 2, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto list = Songs({{"a", pitMusic}, {"b", pitMusic}, {"c", pitMusic}, {"d", pitMusic}, {"e", pitMusic}});
    // The recorded questions pile up in the service, which all cases share. Without this the count
    // of a later case would include those of the earlier ones.
    fDialogs->CommandLinks.clear();
    fDialogs->Answers = c.Answers;
    // insert().second is true only the first time a title is added, so "b" and "d" each throw
    // once. With Retry the second try finds the title in the set and passes, which gives two
    // questions and five done items.
    std::set<std::string> failedOnce;
    auto form = Open(list);
    // Calls the loop behind the Apply buttons with a change of the test's own, since an ordinary
    // field change offers no way to fail on demand.
    const bool finished = form->ApplyToItems(
        [&](const IPlaylistItemPtr& iItem, const IProgressIndicatorPtr&) {
          EXPECT_FALSE(OtherThreadMayUpdate(list)) << "every item is changed inside the list's update";
          // A copy of the title, needed because the item is retitled below while the decision to
          // fail depends on the old name.
          const std::string title = iItem->GetTitle();
          if ((title == "b" || title == "d") && failedOnce.insert(title).second) throw Exception("disk full");
          iItem->SetTitle("done");
        },
        acNoErrors);
    DrainEvents();
    EXPECT_EQ(finished, c.OK);
    EXPECT_EQ(Titles(list), c.Titles);
    // An ASSERT, because the next lines read element 0, which must exist. The first question is
    // about "b" in every case, whatever the answer.
    ASSERT_EQ(static_cast<int>(fDialogs->CommandLinks.size()), c.Questions);
    EXPECT_EQ(fDialogs->CommandLinks[0].Instruction, "Error");
    // The item's title, a blank line, then the text of the exception.
    EXPECT_EQ(fDialogs->CommandLinks[0].Content, "b:\n\ndisk full");
    EXPECT_EQ(fDialogs->CommandLinks[0].Buttons, (std::vector<std::string>{"Retry", "Ignore", "Ignore All", "Cancel"}));
    EXPECT_EQ(form->OKButton()->isEnabled(), c.OK) << "a cancelled run enables nothing";
    EXPECT_TRUE(OtherThreadMayUpdate(list)) << "also a cancelled run closes its update";
  }
}

TEST_F(MassEditTest, AQuestionClosedWithoutAnswerRunsTheItemAgain) {
  auto list = Songs({{"a", pitMusic}});
  fDialogs->Answers = {COMMAND_LINK_CANCELLED, 1};
  int tries = 0;
  auto form = Open(list);
  form->ApplyToItems(
      [&](const IPlaylistItemPtr&, const IProgressIndicatorPtr&) {
        ++tries;
        // Fails on every try, so the run can end only through an answer that gives the item up.
        throw Exception("busy");
      },
      acNoErrors);
  // The first answer leads to another try, and the second, Ignore, ends the run. Two tries
  // therefore go with two questions.
  EXPECT_EQ(tries, 2);
  EXPECT_EQ(fDialogs->CommandLinks.size(), 2u);
}

TEST_F(MassEditTest, ExportsReportEveryItemAndAskFirst) {
  auto stream = CreateInstanceObject<TStreamPlaylistItem>(Instance());
  stream->SetTitle("Web Radio");
  // The export writes next to the item's file, so the song is moved to a copy in the instance's
  // folder first.
  auto song = OwnCopy(SineItem(400, 1.0));
  song->SetTitle("Sidecar Song");
  auto list = Playlist({stream, song});
  // The suffix is appended to the full file name and does not replace its extension: tone.wav
  // would get tone.wav.smd.
  const std::string sidecar = song->GetFilename() + ".smd";
  auto form = Open(list);

  fDialogs->MessageBoxAnswers = {mrNo};
  Click(*form, "ExportSMD");
  EXPECT_FALSE(std::filesystem::exists(sidecar)) << "No writes nothing";
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Text, "Export metadata for all selected items?");
  EXPECT_EQ(fDialogs->MessageBoxes[0].DefaultButton, mrNo);

  // Same button, same form: having said No must not keep the export from being started again.
  fDialogs->MessageBoxAnswers = {mrYes};
  Click(*form, "ExportSMD");
  EXPECT_TRUE(std::filesystem::exists(sidecar));
  TProgressForm* progress = form->LastProgressForm();
  ASSERT_NE(progress, nullptr) << "the export's window stays open for reading";
  // qobject_cast gives null if the window is of another class, so this also checks that the export
  // uses the form with a line per item.
  auto* lines = qobject_cast<TProgressWithItemsForm*>(progress);
  ASSERT_NE(lines, nullptr);
  EXPECT_EQ(lines->MainTask().Config.Title, "Export to SMD File");
  std::vector<std::string> results;
  for (int i = 0; i < lines->Tasks()->topLevelItemCount(); ++i)
    if (const auto* task = lines->TaskOf(lines->Tasks()->topLevelItem(i)))
      results.push_back(task->Config.Title + ": " + task->ResultMessage);
  // The stream has no file to export. It gets a line saying so, in list order, and neither stops
  // the run nor raises a question, so OK is enabled afterwards.
  EXPECT_EQ(results, (std::vector<std::string>{"Web Radio: not a file", "Sidecar Song: OK"}));
  EXPECT_TRUE(form->OKButton()->isEnabled());
}

TEST_F(MassEditTest, ReReadingTheSidecarKeepsWhereTheItemCameFrom) {
  auto song = OwnCopy(SineItem(400, 1.0));
  song->SetTitle("Title in the sidecar");
  // Saved with the first title and before the database fields are set. The order matters: the
  // sidecar must hold a title that differs from the item's present one and must know nothing of
  // the values set below.
  song->SaveSMD();
  const std::string sidecar = song->GetFilename() + ".smd";
  ASSERT_TRUE(std::filesystem::exists(sidecar));
  song->SetTitle("Edited since");
  song->SetDatabase("{DB-1}");
  song->SetDatabaseID("4711");
  auto list = Playlist({song});
  auto form = Open(list);
  Click(*form, "ReadSMD");
  // The title comes back from the sidecar, while the two database fields survive. Replacing the
  // item with the sidecar's contents as a whole would lose them.
  EXPECT_EQ(song->GetTitle(), "Title in the sidecar");
  EXPECT_EQ(song->GetDatabase(), "{DB-1}");
  EXPECT_EQ(song->GetDatabaseID(), "4711");
}

// ---------------------------------------------------------------- from the playlist view

class MassEditFromViewTest : public MassEditTest {
protected:
  // Held by the fixture and not by the test body, so that TearDown can stop the playout even when
  // an ASSERT has ended the test early.
  std::shared_ptr<TPlaybackControl> fControl;

  void SetUp() override {
    MassEditTest::SetUp();
    AddPlayerNodes(0, 2);
  }
  void TearDown() override {
    // The order matters: pending events first, then the automation is stopped and given time to
    // settle, and only then is the control released and the base fixture taken down.
    DrainEvents();
    if (fControl) {
      fControl->AutomationStop();
      Settle();
    }
    fControl.reset();
    MassEditTest::TearDown();
  }
  // Tallies the messages of the observed objects by type and by sender, and
  // the broadcasts of the types subscribed to, as the GUI thread gets them.
  class TMessageTally {
  public:
    explicit TMessageTally(IInstanceData& iInstance) : fQueue(iInstance, QtMessageLoop(), "TMessageTally", false) {
      // The callback captures this, so a tally must stay where it was built. It is set in the
      // constructor's body, when the maps it writes to exist.
      fQueue.SetOnMessage([this](const TMessageRec& iMessage) {
        ++fOfType[iMessage.MessageType];
        ++fOfSender[{iMessage.MessageType, iMessage.Sender}];
        // The cast gives null for messages with no attached object or with one of another kind,
        // and those are not added to Carried.
        if (auto item = std::dynamic_pointer_cast<IPlaylistItem>(iMessage.ExtData)) Carried.push_back(item);
        // A list forwards its items' changes a batch at a time; a change of
        // the list itself (rows added, removed, moved) carries other bits.
        if (iMessage.MessageType == MSG_PLAYLIST_CHANGE &&
            (iMessage.DataAt(0).AsCardinal() & ~(CHANGE_LIST_ITEMCHANGED | CHANGE_LIST_METADATACHANGED)) != 0)
          ++ListChanges;
        // One broadcast can name many items. Each named item is counted under its own id, and the
        // size of the batch is kept apart, so 500 items in one broadcast give 500 entries in
        // fForwarded but a single 500 in ItemBroadcasts.
        if (iMessage.MessageType == MSG_PLAYLIST_ITEMCHANGE)
          if (auto payload = std::dynamic_pointer_cast<IObjectsChangeMessagePayload>(iMessage.ExtData)) {
            for (const TObjectChanges& change : payload->GetChanges()) ++fForwarded[change.ObjectID];
            ItemBroadcasts.push_back(payload->GetChanges().size());
          }
      });
    }
    ~TMessageTally() {
      // fObserved holds shared pointers, so every object is still alive here to be unobserved.
      for (const auto& object : fObserved) fQueue.EndObserve(object);
    }
    void Observe(const IObservablePtr& iObject) {
      fQueue.BeginObserve(iObject);
      fObserved.push_back(iObject);
    }
    // For messages that are broadcast and do not come from an observed object.
    void Subscribe(TMessageType iType) { fQueue.SubscribeToMessage(iType); }
    // Looks before reading, as operator[] would insert an entry and cannot be used in a const
    // method. A type never seen counts as 0.
    int OfType(TMessageType iType) const { return fOfType.count(iType) ? fOfType.at(iType) : 0; }
    int Total() const {
      int total = 0;
      for (const auto& [type, count] : fOfType) total += count;
      return total;
    }
    int From(TMessageType iType, TObjectID iSender) const {
      auto found = fOfSender.find({iType, iSender});
      return found == fOfSender.end() ? 0 : found->second;
    }
    // How often the observed lists named the item among their items' changes.
    int Forwarded(TObjectID iItem) const {
      auto found = fForwarded.find(iItem);
      return found == fForwarded.end() ? 0 : found->second;
    }
    // The items the broadcasts carried, in the order they came.
    std::vector<IPlaylistItemPtr> Carried;
    // Changes of the observed lists themselves, beyond their items' own changes.
    int ListChanges = 0;
    // How many items each of the observed lists' item-change broadcasts named.
    std::vector<size_t> ItemBroadcasts;

  private:
    TVCLMessageQueue fQueue;
    std::vector<IObservablePtr> fObserved;
    std::map<TMessageType, int> fOfType;
    // Keyed by type and sender together, so that one item's change messages can be told from its
    // other messages and from those of other items.
    std::map<std::pair<TMessageType, TObjectID>, int> fOfSender;
    std::map<TObjectID, int> fForwarded;
  };

  // Needs at least one row, as the first becomes the current one. ClearAndSelect drops the old
  // selection, and the loop then adds the rows one by one; selecting the first again has no
  // effect.
  static void Select(TPlaybackTreeView& iView, std::vector<int> iRows) {
    iView.clearSelection();
    iView.selectionModel()->setCurrentIndex(iView.Model().index(iRows.front(), 0), QItemSelectionModel::ClearAndSelect);
    for (int row : iRows) iView.selectionModel()->select(iView.Model().index(row, 0), QItemSelectionModel::Select);
  }
};

TEST_F(MassEditFromViewTest, OKWritesTheSelectionBackWhileTheFirstItemPlaysOnAndCancelWritesNothing) {
  fControl = CreateInstanceObject<TPlaybackControl>(Instance(), 0, OrdinaryPlaybackControlClasses());
  // Three times as long as the others, because it must still be playing after both cases have run
  // the playout on.
  fControl->Add(SineItem(400, 6.0));
  fControl->Add(SineItem(500, 2.0));
  fControl->Add(SineItem(600, 2.0));
  fControl->Add(SineItem(700, 2.0));
  Settle();
  fControl->SetAutomation(true);
  fControl->AutomationPlay();
  Play(500);
  ASSERT_EQ(fControl->GetPlayer(0)->GetState(), psPlaying);
  TPlaybackTreeView view(Instance(), fControl);
  // The view gets its rows through events, so selecting before they have arrived would find
  // nothing.
  ProcessEventsUntil([&] { return view.Model().rowCount() == 4; });

  struct Case {
    const char* Name;
    bool OK;
    std::vector<std::string> Titles;
  };
  // Cancel has to come first: it expects the original titles, which the OK case overwrites. "500
  // Hz" stays in both, as row 1 is not selected.
  const std::vector<Case> cases = {
      {"Cancel", false, {"400 Hz", "500 Hz", "600 Hz", "700 Hz"}},
      {"OK", true, {"Retitled", "500 Hz", "Retitled", "Retitled"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Select(view, {0, 2, 3});
    view.PopupMenuPopup();
    ASSERT_TRUE(view.MenuEntry("Mass Edit")->isVisible());
    // Keeps the dialog's items alive beyond the dialog, so that their pointers can be compared
    // with the playlist's afterwards.
    std::vector<IPlaylistItemPtr> seen;
    // Takes the place of running the dialog and returns its result. It is set anew for each case
    // because it refers to this round's c and seen.
    SetMassEditRunner([&](TMassEditItemForm& f) {
      for (int i = 0; i < f.ItemList()->Model().rowCount(); ++i) seen.push_back(f.ItemList()->ItemAt(i));
      f.TitleEdit()->setText("Retitled");
      QTest::mouseClick(f.Button("ApplyTitle"), Qt::LeftButton);
      EXPECT_EQ(fControl->GetItem(0)->GetTitle(), "400 Hz") << "the dialog edits copies";
      return c.OK ? QDialog::Accepted : QDialog::Rejected;
    });
    // Throws away what has gone on air so far, so that the timeline below covers this case alone.
    fAir->Take();
    TChangeCounter changes(Instance(), fControl, MSG_PLAYLIST_CHANGE);
    view.MenuEntry("Mass Edit")->trigger();
    DrainEvents();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_NE(seen[0], fControl->GetItem(0)) << "the dialog's rows are copies";
    std::vector<std::string> titles;
    for (int i = 0; i < fControl->GetCount(); ++i) titles.push_back(fControl->GetItem(i)->GetTitle());
    EXPECT_EQ(titles, c.Titles);
    if (!c.OK) {
      EXPECT_EQ(changes.Count(), 0);
    }

    // The playing tone goes on air without a gap, whatever the answer.
    Play(1000);
    EXPECT_EQ(fControl->GetPlayer(0)->GetState(), psPlaying);
    const auto heard = Timeline(fAir->Take(), {400});
    // An interruption would split the tone into two stretches, so a single one means it played
    // through. Its length must match the second just played, within two tone blocks.
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_NEAR(heard[0].To - heard[0].From, PlayoutFrames(1.0), 2 * kToneBlock);
  }
  Select(view, {1});
  // Opening the menu is what updates the visibility of its entries, so it is repeated after the
  // new selection.
  view.PopupMenuPopup();
  EXPECT_FALSE(view.MenuEntry("Mass Edit")->isVisible()) << "one item goes to its properties";
}

// A music scheduler's mass edit: 500 items of the playlist retitled at once.
// The dialog changes its copies, each telling its change once; on OK the
// playlist takes them back in their rows, each item telling its change once
// (to its observers, through the playlist to the view, and to the program as
// an edited item); Cancel leaves every item and every observer untouched.
TEST_F(MassEditFromViewTest, FiveHundredItemsGoBackInOneUpdateWithOneChangeEachAndCancelChangesNothing) {
  constexpr int kItems = 500;
  fControl = CreateInstanceObject<TPlaybackControl>(Instance(), 0, OrdinaryPlaybackControlClasses());
  // Brackets the 500 additions into one update of the playlist; it must be closed before the view
  // is expected to show them.
  fControl->BeginUpdate();
  for (int i = 0; i < kItems; ++i) {
    auto item = SineItem(400 + 100 * (i % 10), 1.0);
    item->SetTitle("Song " + std::to_string(i + 1));
    fControl->Add(item);
  }
  fControl->EndUpdate();
  Settle();
  TPlaybackTreeView view(Instance(), fControl);
  ASSERT_TRUE(ProcessEventsUntil([&] { return view.Model().rowCount() == kItems; }));
  // Keeps the original pointers, so that the checks can tell an item changed in place from one
  // replaced by its copy.
  std::vector<IPlaylistItemPtr> items;
  std::vector<std::string> before;
  for (int i = 0; i < kItems; ++i) {
    items.push_back(fControl->GetItem(i));
    before.push_back(items.back()->GetFilteredXML(0));
  }

  struct Case {
    const char* Name;
    bool OK;
  };
  // Cancel runs first, while before still describes the items; the OK case changes them for good.
  for (const Case& c : {Case{"Cancel", false}, Case{"OK", true}}) {
    SCOPED_TRACE(c.Name);
    view.selectAll();
    view.PopupMenuPopup();
    ASSERT_TRUE(view.MenuEntry("Mass Edit")->isVisible());
    // Created for each case and only after the selection and the menu, so the counts start at 0
    // and cover nothing but the edit.
    TMessageTally tally(Instance());
    tally.Observe(fControl);
    for (const auto& item : items) tally.Observe(item);
    tally.Subscribe(MSG_AFTEREDITPLAYLISTITEM);
    // The values of -1 remain if the runner is never called, and the expectations below then fail
    // instead of passing on stale counts.
    int rows = 0, copiesTold = -1, copiesForwarded = -1, copyListChanges = -1;
    SetMassEditRunner([&](TMassEditItemForm& f) {
      rows = f.ItemList()->Model().rowCount();
      IPlaylistPtr copies = f.ItemList()->Model().Playlist();
      TMessageTally inDialog(Instance());
      // Observes both the list of copies and each copy, because the item's own message and the
      // list's forwarding of it are counted separately.
      inDialog.Observe(copies);
      for (int i = 0; i < copies->GetCount(); ++i) inDialog.Observe(copies->GetItem(i));
      f.TitleEdit()->setText("Retitled");
      QTest::mouseClick(f.Button("ApplyTitle"), Qt::LeftButton);
      // Messages arrive through the event loop, so it has to run before anything is counted.
      Settle();
      DrainEvents();
      copiesTold = copiesForwarded = 0;
      for (int i = 0; i < copies->GetCount(); ++i) {
        const TObjectID id = copies->GetItem(i)->GetObjectID();
        // Counts only items that told exactly once. One silent item or one that told twice brings
        // the total to 499, so the comparison with kItems catches both.
        if (inDialog.From(MSG_PLAYLISTITEM_CHANGE, id) == 1) ++copiesTold;
        if (inDialog.Forwarded(id) == 1) ++copiesForwarded;
      }
      // Copied out because inDialog ends with the runner.
      copyListChanges = inDialog.ListChanges;
      return c.OK ? QDialog::Accepted : QDialog::Rejected;
    });
    view.MenuEntry("Mass Edit")->trigger();
    Settle();
    DrainEvents();
    EXPECT_EQ(rows, kItems);
    EXPECT_EQ(copiesTold, kItems) << "each copy tells its change once";
    EXPECT_EQ(copiesForwarded, kItems) << "the list of copies passes each copy's change on once";
    EXPECT_EQ(copyListChanges, 1) << "the dialog changes its list of copies in one update";

    int retitled = 0, unchanged = 0, toldOnce = 0, forwarded = 0;
    for (int i = 0; i < kItems; ++i) {
      // Compares pointers: OK must write the copies' values into the playlist's own items and not
      // put the copies in their place.
      ASSERT_EQ(fControl->GetItem(i), items[i]) << "the playlist keeps its own items, in their order";
      if (items[i]->GetTitle() == "Retitled") ++retitled;
      if (items[i]->GetFilteredXML(0) == before[i]) ++unchanged;
      if (tally.From(MSG_PLAYLISTITEM_CHANGE, items[i]->GetObjectID()) == 1) ++toldOnce;
      if (tally.Forwarded(items[i]->GetObjectID()) == 1) ++forwarded;
    }
    if (!c.OK) {
      EXPECT_EQ(unchanged, kItems);
      EXPECT_EQ(tally.Total(), 0) << "nobody hears of a cancelled edit";
      // The remaining checks hold only for an accepted edit.
      continue;
    }
    EXPECT_EQ(retitled, kItems);
    EXPECT_EQ(toldOnce, kItems) << "each item tells its change once";
    EXPECT_EQ(forwarded, kItems) << "the playlist passes every item's change on to its view, none twice";
    // The braces make a vector with one element of value 500, not 500 elements. It thus expects
    // exactly one broadcast, naming all the items.
    EXPECT_EQ(tally.ItemBroadcasts, std::vector<size_t>{kItems}) << "the view gets the whole edit as one update";
    EXPECT_EQ(tally.OfType(MSG_AFTEREDITPLAYLISTITEM), kItems);
    ASSERT_EQ(tally.Carried.size(), items.size());
    // Vector comparison of pointers, element by element: the announced objects must be the
    // playlist's own items and come in row order.
    EXPECT_TRUE(tally.Carried == items) << "every item announced as edited once, in the playlist's order";
    // The view shows the new titles.
    EXPECT_EQ(view.ItemAt(kItems - 1)->GetTitle(), "Retitled");
  }
}

}  // namespace
}  // namespace skarvel::test
