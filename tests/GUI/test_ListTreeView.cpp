/*
 * Drives a tree view over a list through keys, clipboard calls and its popup menu, and checks the
 * outcome in the list itself, because the view edits that list and not a copy. A test typically
 * fills a list, opens a view on it and selects rows. Dialog answers are queued before the key
 * press that asks for them. An edit from another thread is checked after the clock and then the
 * GUI events have run.
 */
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include "Classes/interfaces/Clipboard.h"
#include "GUI/Framework/ListTreeView.h"
#include "GUI/Framework/QtServices.h"
#include "GUIFixtures.h"

namespace skarvel::test {
namespace {

class ListTreeViewTest : public ListTestBase {
protected:
  TDialogServiceScope fDialogs;

  ListTreeViewTest() { SetClipboard(std::make_shared<TSystemClipboard>()); }
  ~ListTreeViewTest() override { SetClipboard(nullptr); }

  std::shared_ptr<TTestList> FilledList(std::initializer_list<const char*> iTitles) {
    auto list = NewList(true);
    for (const char* title : iTitles) list->Add(NewItem(title));
    return list;
  }
  std::unique_ptr<TListTreeView> View(const std::shared_ptr<TTestList>& iList) {
    auto view = std::make_unique<TListTreeView>(fInstance);
    view->SetList(iList, {FieldColumn("Title", "Title")});
    view->show();
    return view;
  }
  static void Select(TListTreeView& iView, std::initializer_list<int> iRows) {
    // The select calls below add to what is already selected, so the old selection must go first.
    iView.clearSelection();
    for (int row : iRows)
      iView.selectionModel()->select(iView.model()->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
};

TEST_F(ListTreeViewTest, DeleteAsksWhenConfirmationIsOnAndEditsTheList) {
  auto list = FilledList({"a", "b", "c", "d"});
  auto view = View(list);
  view->SetDeleteConfirmation(true);
  Select(*view, {1, 3});
  fDialogs->MessageBoxAnswers = {mrNo};
  QTest::keyClick(view.get(), Qt::Key_Delete);
  EXPECT_EQ(Titles(*list), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(fDialogs->MessageBoxes.at(0).Text, "Remove selected items?");
  // The refused question left rows 1 and 3 selected, so the second key press needs no new
  // selection and removes b and d.
  fDialogs->MessageBoxAnswers = {mrYes};
  QTest::keyClick(view.get(), Qt::Key_Delete);
  EXPECT_EQ(Titles(*list), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(view->model()->rowCount(), 2);
  view->SetReadOnly(true);
  Select(*view, {0});
  QTest::keyClick(view.get(), Qt::Key_Delete);
  EXPECT_EQ(list->GetCount(), 2);
}

TEST_F(ListTreeViewTest, CopyAndPasteBetweenViewsGoThroughTheClipboard) {
  auto source = FilledList({"one", "two", "three"});
  auto target = FilledList({"x", "y"});
  auto from = View(source);
  auto to = View(target);
  Select(*from, {0, 2});
  QTest::keySequence(from.get(), QKeySequence::Copy);
  EXPECT_EQ(Titles(*source).size(), 3u);  // copying leaves the list alone
  // Others see the same content as text.
  EXPECT_NE(QApplication::clipboard()->text().toStdString().find("three"), std::string::npos);
  // Paste inserts in front of the current item: one and three go in from row 1 on and push y to
  // row 3.
  to->setCurrentIndex(to->model()->index(1, 0));  // before "y"
  QTest::keySequence(to.get(), QKeySequence::Paste);
  EXPECT_EQ(Titles(*target), (std::vector<std::string>{"x", "one", "three", "y"}));
  // An invalid index takes the focus off the current item, which would otherwise still set the
  // insert position.
  to->setCurrentIndex({});
  to->Paste();  // no focused item: at the end
  EXPECT_EQ(Titles(*target), (std::vector<std::string>{"x", "one", "three", "y", "one", "three"}));
}

TEST_F(ListTreeViewTest, CutRemovesAndKeepsTheItemsOnTheClipboard) {
  auto list = FilledList({"a", "b", "c"});
  auto view = View(list);
  Select(*view, {1});
  QTest::keySequence(view.get(), QKeySequence::Cut);
  EXPECT_EQ(Titles(*list), (std::vector<std::string>{"a", "c"}));
  // Row 0 is a, so the cut item comes back in front of it and not at its old place.
  view->setCurrentIndex(view->model()->index(0, 0));
  view->Paste();
  EXPECT_EQ(Titles(*list), (std::vector<std::string>{"b", "a", "c"}));
}

TEST_F(ListTreeViewTest, MovingTheSelectionKeepsItsOrderAndSelection) {
  struct Case {
    std::vector<int> Rows;
    // The gap to move to, counted before anything is taken out: with row 1 and index 3, b lands in
    // front of d and ends up in row 2. Index 5 is the end of the five rows.
    int Index;
    std::vector<std::string> Result;
  };
  const Case cases[] = {
      {{0, 2}, 5, {"b", "d", "e", "a", "c"}},
      {{3, 4}, 0, {"d", "e", "a", "b", "c"}},
      {{1}, 3, {"a", "c", "b", "d", "e"}},
      {{1, 2}, 2, {"a", "b", "c", "d", "e"}},  // before one of its own: stays
  };
  for (const auto& c : cases) {
    auto list = FilledList({"a", "b", "c", "d", "e"});
    auto view = View(list);
    view->clearSelection();
    for (int row : c.Rows)
      view->selectionModel()->select(view->model()->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    view->MoveSelection(c.Index);
    EXPECT_EQ(Titles(*list), c.Result);
    const auto selection = view->GetSelection();
    EXPECT_EQ(selection->GetCount(), static_cast<int>(c.Rows.size()));
  }
}

TEST_F(ListTreeViewTest, PopupMenuFollowsSelectionReadOnlyAndClipboard) {
  auto list = FilledList({"a"});
  auto view = View(list);
  // Text from elsewhere fills the clipboard, so a disabled Paste shows that the menu looks for
  // list items and not for just any content.
  QApplication::clipboard()->setText("nothing of ours");
  auto actions = view->PopupMenu()->actions();
  ASSERT_EQ(actions.size(), 5);  // Copy, Cut, Paste, separator, Delete
  EXPECT_FALSE(actions[0]->isEnabled());
  EXPECT_FALSE(actions[2]->isEnabled());
  Select(*view, {0});
  view->CopySelection();
  actions = view->PopupMenu()->actions();
  EXPECT_TRUE(actions[0]->isEnabled());
  EXPECT_TRUE(actions[2]->isEnabled());
  EXPECT_TRUE(actions[4]->isEnabled());
  view->SetReadOnly(true);
  actions = view->PopupMenu()->actions();
  // Read-only hides the editing actions instead of greying them; Copy changes nothing and stays.
  EXPECT_FALSE(actions[1]->isVisible());
  EXPECT_FALSE(actions[2]->isVisible());
  EXPECT_FALSE(actions[4]->isVisible());
  EXPECT_TRUE(actions[0]->isEnabled());
}

TEST_F(ListTreeViewTest, SelectionWithoutAListIsRefused) {
  TListTreeView view(fInstance);
  try {
    view.GetSelection();
    // Reached only when GetSelection returns: the error must come as an exception, not as an empty
    // or null selection.
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "GetSelection: List is nil");
  }
}

TEST_F(ListTreeViewTest, ChangesFromAnotherThreadReachTheView) {
  auto list = FilledList({"a", "b"});
  auto view = View(list);
  std::thread writer([&] { list->Insert(0, NewItem("first")); });
  writer.join();
  // The clock delivers the list's message first, then the GUI queue can bring it to the model.
  fClock->RunUntilIdle();
  DrainEvents();
  ASSERT_EQ(view->model()->rowCount(), 3);
  EXPECT_EQ(view->model()->data(view->model()->index(0, 0)).toString(), "first");
}

}  // namespace
}  // namespace skarvel::test
