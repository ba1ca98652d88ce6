// "Merge Playlists": the rows of a merge side by side, the resolutions the
// user picks (one by one or all at once), and the merged hour once nothing
// is left open.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>

#include <sstream>

#include "GUI/DB/DBMergePlaylistsForm.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Playlist/TextPlaylistTreeView.h"
#include <gtest/gtest.h>
#include "PlaybackTestSupport.h"

namespace skarvel::test {
namespace {

// Drives the merge window through its real widgets on small three-way merges written as strings of
// words. Open() turns the base, local and remote strings into playlists, diffs them in fMerger and
// shows fForm on top of that same merger, so a choice made in a combo box can be read back from
// the merger's rows. Cell(), Choice(), Result() and ResultShown() read the window and are valid
// only while fForm exists. The merger has to outlive the form that works on it.
class MergePlaylistsForm : public PlaybackLogicTest {
protected:
  void TearDown() override {
    // The form goes before the merger it refers to, and both go before the base fixture takes down
    // what they were built on.
    fForm.reset();
    fMerger.reset();
    PlaybackLogicTest::TearDown();
  }
  // Words as titles; "'" marks an edit of the word's item (same unique ID).
  IPlaylistPtr Side(const std::string& iWords) {
    // Words are split at white space, so a title can't contain a blank; the long titles below use
    // underscores instead. An empty string gives an empty playlist.
    IPlaylistPtr list = Factory().CreatePlaylist();
    std::istringstream words(iWords);
    std::string word;
    while (words >> word) {
      const int index = list->Add(Song(word));
      // The ID is the part before the first quote: "b'" and "b''" both get the ID "b" and so count
      // as two edits of one item. Without a quote, find() returns npos and the whole word is the
      // ID.
      list->GetMetadata(index)->SetUniqueID(word.substr(0, word.find('\'')));
    }
    return list;
  }
  // Before a second call in the same test, reset fForm: the assignment to fMerger destroys the old
  // merger while the old form would still refer to it.
  TMergePlaylistsForm& Open(const std::string& iBase, const std::string& iOurs, const std::string& iTheirs) {
    fMerger = std::make_unique<TPlaylistMerger>(Instance(), 3);
    fMerger->SetPlaylist(msBase, Side(iBase));
    fMerger->SetPlaylist(msOurs, Side(iOurs));
    fMerger->SetPlaylist(msTheirs, Side(iTheirs));
    fMerger->Diff();
    // Settles only the icState part in favour of the remote side. Conflicts in icItem stay open,
    // and those are what the tests resolve.
    fMerger->AutoResolve(icState, crTheirs);
    fForm = std::make_unique<TMergePlaylistsForm>(nullptr, Instance(), *fMerger);
    fForm->show();
    return *fForm;
  }
  std::string Cell(int iRow, int iColumn) { return fForm->Rows()->item(iRow, iColumn)->text().toStdString(); }
  // Joins the titles with blanks, giving the same notation that Open() takes, so expected results
  // can be written like the inputs.
  std::string Result() {
    IPlaylistPtr list = fForm->ResultPlaylist();
    std::string titles;
    for (int i = 0; i < list->GetCount(); ++i) titles += (i ? " " : "") + list->GetItem(i)->GetTitle();
    return titles;
  }
  // isVisible() also needs visible parents, so this can be true only after the form was shown, as
  // Open() does.
  bool ResultShown() { return fForm->ResultView()->isVisible() && !fForm->ResultNote()->isVisible(); }
  // Null when the row has no combo box in its action column, which is how the tests recognise a
  // row without a conflict.
  QComboBox* Choice(int iRow) {
    return qobject_cast<QComboBox*>(fForm->Rows()->cellWidget(iRow, TMergePlaylistsForm::colAction));
  }

  std::unique_ptr<TPlaylistMerger> fMerger;
  std::unique_ptr<TMergePlaylistsForm> fForm;
};

// The remote side edits a and the local side appends x. No item is changed on both sides, so both
// changes go into the result unasked.
TEST_F(MergePlaylistsForm, WithoutConflictsTheResultShowsAtOnce) {
  auto& form = Open("a b", "a b x", "a' b");
  EXPECT_EQ(form.windowTitle().toStdString(), "Merge Playlists");
  EXPECT_TRUE(ResultShown());
  EXPECT_TRUE(form.SaveButton()->isEnabled());
  EXPECT_EQ(Result(), "a' b x");
  ASSERT_EQ(form.Rows()->rowCount(), 3);
  EXPECT_EQ(Cell(0, TMergePlaylistsForm::colRemote), "a'");
  EXPECT_TRUE(form.Rows()->item(0, TMergePlaylistsForm::colRemote)->font().bold());  // modified
  EXPECT_EQ(Cell(2, TMergePlaylistsForm::colLocal), "x");
  EXPECT_FALSE(form.Rows()->item(1, TMergePlaylistsForm::colLocal)->font().bold());  // unchanged
  EXPECT_EQ(Cell(2, TMergePlaylistsForm::colAction), "");
  // The two sides share the width evenly, also after a resize.
  for (int width : {820, 1200}) {
    form.resize(width, 600);
    // Lets pending resize and layout events run; the column widths would otherwise be read too
    // early.
    QApplication::processEvents();
    // One pixel of tolerance, as an odd width can't be halved evenly.
    EXPECT_NEAR(form.Rows()->columnWidth(TMergePlaylistsForm::colLocal),
                form.Rows()->columnWidth(TMergePlaylistsForm::colRemote), 1);
    // Equal widths alone would also hold for two tiny columns, so each must exceed a quarter of
    // the form: 205 pixels at 820, 300 at 1200.
    EXPECT_GT(form.Rows()->columnWidth(TMergePlaylistsForm::colLocal), width / 4);
  }
}

TEST_F(MergePlaylistsForm, AnOpenConflictBlocksSaveUntilTheUserChooses) {
  auto& form = Open("a b c", "a b' c", "a b'' c");
  EXPECT_FALSE(ResultShown());
  EXPECT_TRUE(form.ResultNote()->isVisible());
  EXPECT_EQ(form.ResultNote()->text().toStdString(), "Cannot merge. Please resolve all conflicts.");
  EXPECT_FALSE(form.SaveButton()->isEnabled());
  EXPECT_EQ(Cell(1, TMergePlaylistsForm::colAction), "Select...");
  ASSERT_TRUE(Choice(1));
  // The entries are indexed by the resolution values, crUnknown ("Select...") included, so the
  // tests pass a cr value where an index is expected.
  EXPECT_EQ(Choice(1)->count(), 4);

  // Only the action of a conflicting row can be edited.
  EXPECT_FALSE(Choice(0));
  for (int column : {TMergePlaylistsForm::colLocal, TMergePlaylistsForm::colRemote})
    for (int row = 0; row < form.Rows()->rowCount(); ++row) {
      EXPECT_FALSE(form.Rows()->item(row, column)->flags() & Qt::ItemIsEditable);
      EXPECT_FALSE(form.Rows()->cellWidget(row, column));
    }

  Choice(1)->setCurrentIndex(crBoth);
  // Qt emits activated() only for a choice by the user, not for setCurrentIndex(), so the test
  // emits it itself.
  emit Choice(1)->activated(crBoth);
  EXPECT_EQ(fMerger->GetRow(1).Resolution[icItem], crBoth);
  EXPECT_EQ(Cell(1, TMergePlaylistsForm::colAction), "Keep both items");
  EXPECT_TRUE(ResultShown());
  EXPECT_TRUE(form.SaveButton()->isEnabled());
  EXPECT_EQ(Result(), "a b' b'' c");  // local first, remote directly after it

  // "Select..." again opens the conflict again.
  emit Choice(1)->activated(crUnknown);
  EXPECT_EQ(fMerger->GetRow(1).Resolution[icItem], crUnknown);
  EXPECT_FALSE(form.SaveButton()->isEnabled());
  EXPECT_FALSE(ResultShown());
}

TEST_F(MergePlaylistsForm, ALongConflictingRowIsShownWholeOnBothSides) {
  auto& form = Open("a b", "a'Glass_Houses_(Acoustic_Session_Recorded_Live_At_The_Harbour) b",
                    "a'Glass_Houses_(Radio_Edit_Of_The_Extended_Night_Version_Remastered) b");
  // Several rounds, because handling one event can post further ones before the column widths
  // settle.
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  ASSERT_NE(Choice(0), nullptr);  // the first row is the conflict
  const int icon = form.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, form.Rows());
  for (int column : {TMergePlaylistsForm::colLocal, TMergePlaylistsForm::colRemote}) {
    const QTableWidgetItem* cell = form.Rows()->item(0, column);
    EXPECT_TRUE(cell->font().bold());
    // Measured with the cell's own bold font, which is wider than the normal one, plus room for a
    // small icon.
    EXPECT_LE(QFontMetrics(cell->font()).horizontalAdvance(cell->text()) + icon, form.Rows()->columnWidth(column))
        << cell->text().toStdString();
  }
  // The choice beside them keeps its own room.
  EXPECT_GE(form.Rows()->columnWidth(TMergePlaylistsForm::colAction), Choice(0)->sizeHint().width());
}

// Deleting b on one side while the other edits it is a conflict too, so the row stays and offers a
// choice.
TEST_F(MergePlaylistsForm, AnItemDeletedLocallyShowsStruckOutOnItsSide) {
  auto& form = Open("a b c", "a c", "a b' c");
  ASSERT_EQ(form.Rows()->rowCount(), 3);
  QTableWidgetItem* local = form.Rows()->item(1, TMergePlaylistsForm::colLocal);
  EXPECT_EQ(local->text().toStdString(), "b");  // the base item, as the local side lacks it
  EXPECT_TRUE(local->font().strikeOut());
  EXPECT_NE(local->background().color(), form.Rows()->item(0, TMergePlaylistsForm::colLocal)->background().color());
  // A brush has a colour even when its style paints nothing, so the comparison of colours needs
  // this check as well.
  EXPECT_EQ(local->background().style(), Qt::SolidPattern);
  EXPECT_EQ(Cell(1, TMergePlaylistsForm::colRemote), "b'");
  EXPECT_TRUE(Choice(1));
}

TEST_F(MergePlaylistsForm, AutoResolveReplacesEveryEarlierChoice) {
  auto& form = Open("a b c", "a' b c'", "a'' b c''");
  emit Choice(0)->activated(crOurs);
  EXPECT_FALSE(form.SaveButton()->isEnabled());  // c still open
  ASSERT_EQ(form.AutoMenu()->actions().size(), 3);
  EXPECT_EQ(form.AutoMenu()->actions()[1]->text().toStdString(), "Automatically resolve, using remote");
  // Row 0 was already set to local and row 2 was still open; both must end up remote.
  form.AutoMenu()->actions()[1]->trigger();
  EXPECT_EQ(fMerger->GetRow(0).Resolution[icItem], crTheirs);
  EXPECT_EQ(fMerger->GetRow(2).Resolution[icItem], crTheirs);
  EXPECT_EQ(Choice(0)->currentIndex(), crTheirs);
  EXPECT_EQ(Cell(0, TMergePlaylistsForm::colAction), "Keep remote change");
  EXPECT_TRUE(form.SaveButton()->isEnabled());
  EXPECT_EQ(Result(), "a'' b c''");
}

TEST_F(MergePlaylistsForm, AnItemsTextSaysWhenItIsFixed) {
  auto song = Song("News");
  song->SetArtist("Radio");
  EXPECT_EQ(TMergePlaylistsForm::ItemText(song), "Radio - News");
  song->SetTiming(timHard);
  // The time is a fraction of a day: 10 hours of 24 plus 5 minutes of 1440 gives 10:05:00.
  song->SetFixTime(10.0 / 24 + 5.0 / 1440);
  EXPECT_EQ(TMergePlaylistsForm::ItemText(song), "10:05:00: Radio - News");
  song->SetTiming(timSoft);
  EXPECT_EQ(TMergePlaylistsForm::ItemText(song), "10:05:00: Radio - News");
  // The fix time is still set here, but the text for this timing shows "<<" in its place.
  song->SetTiming(timBacktimed);
  EXPECT_EQ(TMergePlaylistsForm::ItemText(song), "<< Radio - News");
  EXPECT_EQ(TMergePlaylistsForm::ItemText(nullptr), "");
}

// "Conflict detected": each button's answer; behind "View changes and
// resolve manually" the merge window, whose "Save" keeps what was chosen there.
TEST_F(MergePlaylistsForm, TheConflictQuestionAnswersAsTheButtonSays) {
  struct TCase {
    const char* Button;
    // Matters only for the button that opens the merge window; there it decides between saving and
    // cancelling.
    bool SaveInWindow;
    TMergeConflictAnswer Answer;
  };
  const TCase cases[] = {{"Save anyway (discard changes from other person)", false, mcaSaveAnyway},
                         {"Discard my changes", false, mcaDiscardMine},
                         {"Keep both changes", false, mcaKeepBoth},
                         {"View changes and resolve manually", true, mcaResolvedManually},
                         {"View changes and resolve manually", false, mcaCancel},
                         {"Cancel", false, mcaCancel}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Button) + (c.SaveInWindow ? ", Save" : ""));
    Open("a b c", "a b' c", "a b'' c");
    // Only the merger with its open conflict is needed, as the question opens a merge window of
    // its own. This also clears the way for the next Open().
    fForm.reset();
    std::string shown;
    int windows = 0;
    // Answers the dialogs in place of a user. It is called once for the message box and, after the
    // "View changes" button, again for the merge window.
    TDBDialogRunnerScope runner([&](QDialog& ioDialog) {
      if (auto* box = qobject_cast<QMessageBox*>(&ioDialog)) {
        shown = (box->text() + "|" + box->informativeText()).toStdString();
        EXPECT_EQ(box->defaultButton()->text().toStdString(), "Save anyway (discard changes from other person)");
        for (QAbstractButton* button : box->buttons())
          if (button->text() == c.Button) button->click();
        return box->result();
      }
      auto* form = qobject_cast<TMergePlaylistsForm*>(&ioDialog);
      EXPECT_TRUE(form);
      ++windows;
      if (!c.SaveInWindow) return static_cast<int>(QDialog::Rejected);
      emit qobject_cast<QComboBox*>(form->Rows()->cellWidget(1, TMergePlaylistsForm::colAction))->activated(crTheirs);
      EXPECT_TRUE(form->SaveButton()->isEnabled());
      // Stands for leaving the window with "Save"; the button itself is only checked for being
      // enabled.
      return static_cast<int>(QDialog::Accepted);
    });
    const TMergeConflictAnswer answer =
        MergeConflictQuestion(nullptr, Instance())("The playlist was modified by another user.\rUser: anna", *fMerger);
    EXPECT_EQ(answer, c.Answer);
    // The "\r" of the message arrives as "\n" in the box's informative text.
    EXPECT_EQ(shown, "Conflict detected|The playlist was modified by another user.\nUser: anna");
    // rfind() with position 0 tests for a prefix: one window for the two "View" cases, none for
    // the others.
    EXPECT_EQ(windows, std::string(c.Button).rfind("View", 0) == 0 ? 1 : 0);
    // Only a saved window changes the merger. Even "Keep both changes" leaves row 1 at crUnknown
    // and is reported through the answer alone.
    EXPECT_EQ(fMerger->GetRow(1).Resolution[icItem], c.SaveInWindow ? crTheirs : crUnknown);
  }
}

}  // namespace
}  // namespace skarvel::test
