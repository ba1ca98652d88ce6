/*
 * Exercises the system log viewers, from the log through the model to the visible rows. Entries
 * logged on whatever thread reach a live viewer only when the GUI thread processes its events, so
 * the tests drain events between logging and checking. Search and marking are tested on the bare
 * model, while filtering, scrolling, copying and column settings need a viewer. The archive viewer
 * reads its entries from a file instead, and the startup check turns logged errors into a question
 * with two answers.
 */
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>

#include <fstream>
#include <thread>

#include "Classes/objects/GeneralTools.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "GUI/Framework/SystemLogViewer.h"
#include "GUIFixtures.h"
#include "Instance/InstanceFixture.h"
#include "Instance/services/SystemLog.h"

namespace skarvel::test {
namespace {

class SystemLogViewerTest : public InstanceFixture {
protected:
  // Stands in for the message dialogs: it records what would be asked and supplies the answer, so
  // that no test waits for a user.
  TDialogServiceScope fDialogs;
  std::shared_ptr<TInstanceData> fInstance;
  std::shared_ptr<TSystemLog> fLog;

  void SetUp() override {
    InstanceFixture::SetUp();
    fInstance = NewInstance("Studio");
    fLog = std::dynamic_pointer_cast<TSystemLog>(fInstance->GetSystemLog());
    ASSERT_TRUE(fLog);
  }
  // The log and the instance are released before the base fixture takes down what they were built
  // on.
  void TearDown() override {
    fLog.reset();
    fInstance.reset();
    InstanceFixture::TearDown();
  }
  // Gives the first row with exactly this message, or -1. Rows are looked up by message because
  // the log may hold entries of its own besides those of the test.
  static int RowOf(TBaseSystemLogViewerForm& iViewer, const std::string& iMessage) {
    for (int row = 0; row < iViewer.Model().rowCount(); ++row)
      if (iViewer.Model().Entry(row).LogMessage == iMessage) return row;
    return -1;
  }
};

TEST_F(SystemLogViewerTest, LiveViewerShowsTheHeldEntriesAndFollowsNewOnes) {
  fLog->Log(lcInfo, "before opening");
  TLiveSystemLogViewerForm viewer(*fInstance);
  EXPECT_EQ(viewer.windowTitle(), "System Log - Studio");
  EXPECT_GE(RowOf(viewer, "before opening"), 0);
  // Taken as a base instead of a fixed number, since the log may already hold other entries.
  const int rows = viewer.Model().rowCount();
  std::thread writer([&] { fLog->Log(lcWarning, "from another thread"); });
  // After the join the entry is certainly logged. An unchanged row count therefore shows that it
  // waits for the GUI thread, not that the writer was slow.
  writer.join();
  EXPECT_EQ(viewer.Model().rowCount(), rows);  // only the GUI thread adds rows
  DrainEvents();
  EXPECT_EQ(viewer.Model().rowCount(), rows + 1);
  EXPECT_EQ(RowOf(viewer, "from another thread"), rows);
  // An entry logged before opening could arrive twice, once with the held entries and once as a
  // new one. Exactly one copy may be shown.
  int copies = 0;
  for (int row = 0; row < viewer.Model().rowCount(); ++row)
    copies += viewer.Model().Entry(row).LogMessage == "before opening";
  EXPECT_EQ(copies, 1);
}

TEST_F(SystemLogViewerTest, DebugIsHiddenAtFirstAndTheFilterFollowsNewEntries) {
  TLiveSystemLogViewerForm viewer(*fInstance);
  fLog->Log(lcDebug, "debug one");
  fLog->Log(lcError, "error one");
  DrainEvents();
  EXPECT_TRUE(viewer.IsRowHidden(RowOf(viewer, "debug one")));
  EXPECT_FALSE(viewer.IsRowHidden(RowOf(viewer, "error one")));
  viewer.SetCategoryShown(lcDebug, true);
  viewer.SetCategoryShown(lcError, false);
  EXPECT_FALSE(viewer.IsRowHidden(RowOf(viewer, "debug one")));
  EXPECT_TRUE(viewer.IsRowHidden(RowOf(viewer, "error one")));
  fLog->Log(lcError, "error two");
  // Nothing is drained between these calls, so both new entries become rows when debug and error
  // are already hidden. The filter must apply to rows as they arrive, not just when a category is
  // switched.
  viewer.SetCategoryShown(lcDebug, false);
  fLog->Log(lcDebug, "debug two");
  DrainEvents();
  EXPECT_TRUE(viewer.IsRowHidden(RowOf(viewer, "error two")));
  EXPECT_TRUE(viewer.IsRowHidden(RowOf(viewer, "debug two")));
}

TEST_F(SystemLogViewerTest, SearchMarksRowsWithEveryWordInAnyOrderAndCase) {
  TSystemLogViewModel model;
  auto entry = [](TLogCategory c, const std::string& m) {
    TSystemLogEntry e;
    e.LogLevel = c;
    e.LogMessage = m;
    return e;
  };
  model.AddEntries({entry(lcInfo, "Database connected to Studio A"), entry(lcError, "Studio B lost its database"),
                    entry(lcWarning, "Nothing here")});
  struct Case {
    const char* Search;
    std::vector<bool> Marks;
  };
  // Each word must occur somewhere in the line, in whatever order. "lost studio" marks only row 1,
  // because row 0 has "Studio" but no "lost". A search of blanks has no words and marks nothing,
  // like an empty one.
  const Case cases[] = {
      {"", {false, false, false}},
      {"database", {true, true, false}},
      {"STUDIO database", {true, true, false}},
      {"database b", {true, true, false}},  // "b" occurs in "database" too
      {"lost studio", {false, true, false}},
      {"error lost", {false, true, false}},  // the category caption is part of the line
      {"   ", {false, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Search);
    model.SetSearch(c.Search);
    for (int row = 0; row < 3; ++row) EXPECT_EQ(model.Matches(row), c.Marks[row]) << row;
  }
  model.SetSearch("database");
  // The search starts after the given row, so -1 begins at the top and finds row 0.
  EXPECT_EQ(model.NextMatch(-1), 0);
  EXPECT_EQ(model.NextMatch(0), 1);
  EXPECT_EQ(model.NextMatch(1), 0);  // wraps
  model.SetSearch("lost");
  EXPECT_EQ(model.NextMatch(1), -1);  // only the focused row matches
  // The marked row has its own background. For an unmarked row the model returns an invalid value,
  // which leaves the colour to the view.
  EXPECT_EQ(model.data(model.index(1, 2), Qt::BackgroundRole).value<QColor>(), QColor(241, 196, 15));
  EXPECT_FALSE(model.data(model.index(0, 2), Qt::BackgroundRole).isValid());
}

TEST_F(SystemLogViewerTest, EnterSelectsTheNextMatchAndCopyTakesTheSelectedLines) {
  TLiveSystemLogViewerForm viewer(*fInstance);
  // The viewer has to be shown, since isVisible() on the search field below is false for as long
  // as its window is hidden.
  viewer.show();
  fLog->Log(lcInfo, "alpha one");
  fLog->Log(lcInfo, "beta");
  fLog->Log(lcInfo, "alpha two");
  DrainEvents();
  viewer.ToggleSearch();
  QTest::keyClicks(viewer.SearchEdit(), "alpha");
  QTest::keyClick(viewer.SearchEdit(), Qt::Key_Return);
  EXPECT_EQ(viewer.View()->currentIndex().row(), RowOf(viewer, "alpha one"));
  // The second Return goes on from the current row and passes over "beta", which does not match.
  QTest::keyClick(viewer.SearchEdit(), Qt::Key_Return);
  EXPECT_EQ(viewer.View()->currentIndex().row(), RowOf(viewer, "alpha two"));
  viewer.CopySelection();
  const std::string copied = QApplication::clipboard()->text().toStdString();
  EXPECT_EQ(copied, FormatSystemLogEntry(viewer.Model().Entry(RowOf(viewer, "alpha two"))));
  // Escape clears the text, a second Escape hides the bar.
  QTest::keyClick(viewer.SearchEdit(), Qt::Key_Escape);
  EXPECT_EQ(viewer.SearchEdit()->text(), "");
  EXPECT_TRUE(viewer.SearchEdit()->isVisible());
  QTest::keyClick(viewer.SearchEdit(), Qt::Key_Escape);
  EXPECT_FALSE(viewer.SearchEdit()->isVisible());
}

TEST_F(SystemLogViewerTest, NewEntriesDoNotMoveAViewTheUserScrolledUp) {
  TLiveSystemLogViewerForm viewer(*fInstance);
  viewer.resize(600, 300);
  viewer.show();
  for (int i = 0; i < 200; ++i) fLog->Log(lcInfo, "filler " + std::to_string(i));
  DrainEvents();
  QScrollBar* bar = viewer.View()->verticalScrollBar();
  // Guards the checks after it: without a scroll range, value and maximum would both be 0 and
  // every comparison would hold by itself.
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());  // it followed while at the end
  bar->setValue(0);
  fLog->Log(lcInfo, "one more");
  DrainEvents();
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(SystemLogViewerTest, ColumnsAreKeptForTheNextViewer) {
  {
    TLiveSystemLogViewerForm viewer(*fInstance);
    viewer.View()->header()->setSectionHidden(3, true);
    // A different column from the hidden one, because Qt reports a size of 0 for a hidden section.
    viewer.View()->header()->resizeSection(2, 333);
  }
  TLiveSystemLogViewerForm again(*fInstance);
  EXPECT_TRUE(again.View()->header()->isSectionHidden(3));
  EXPECT_EQ(again.View()->header()->sectionSize(2), 333);
}

TEST_F(SystemLogViewerTest, ArchiveViewerSkipsLinesThatAreNoEntries) {
  const std::string file = (fRoot / "2026-12-13.log").string();
  {
    // The inner block closes the stream, so the whole file is written before the viewer opens it.
    std::ofstream out(file);
    TSystemLogEntry a;
    a.LogLevel = lcWarning;
    a.LogMessage = "first";
    out << SaveSystemLogEntry(a)->AsJSon(false, true) << "\n";
    out << "this is not json\n";
    a.LogMessage = "second";
    out << SaveSystemLogEntry(a)->AsJSon(false, true) << "\n";
  }
  TArchiveSystemLogViewerForm viewer(*fInstance, file);
  EXPECT_EQ(viewer.windowTitle(), "System Log - 2026-12-13.log");
  // Three lines were written and the middle one is dropped without ending the reading, so "second"
  // becomes row 1.
  ASSERT_EQ(viewer.Model().rowCount(), 2);
  EXPECT_EQ(viewer.Model().Entry(0).LogMessage, "first");
  EXPECT_EQ(viewer.Model().Entry(1).LogLevel, lcWarning);
  EXPECT_EQ(viewer.Model().Entry(1).LogMessage, "second");
}

TEST_F(SystemLogViewerTest, StartupErrorsListFiveAndCountTheRest) {
  struct Case {
    int Errors;
    bool Asked;
    std::string ListEnd;
  };
  // With 6 errors the sixth is still listed, since a count would take up the same line. With 7 the
  // list stops after five and ends in "+2 more", as 7 - 5 = 2.
  const Case cases[] = {{0, false, ""}, {6, true, "error 6"}, {7, true, "+2 more"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Errors);
    // Every case gets a new instance, so the errors of one case do not count in the next.
    auto instance = NewInstance();
    auto log = std::dynamic_pointer_cast<TSystemLog>(instance->GetSystemLog());
    for (int i = 1; i <= c.Errors; ++i) log->Log(lcError, "error " + std::to_string(i));
    fDialogs->CommandLinks.clear();
    fDialogs->CommandLinkAnswer = COMMAND_LINK_FIRST_ID;  // "Continue"
    EXPECT_FALSE(TLiveSystemLogViewerForm::CheckStartupErrors(*instance, false));
    ASSERT_EQ(fDialogs->CommandLinks.size(), c.Asked ? 1u : 0u);
    if (!c.Asked) continue;
    const auto& dialog = fDialogs->CommandLinks[0];
    EXPECT_EQ(dialog.Instruction, "Startup Errors");
    // rfind with position 0 can match only at the start, so this tests the prefix of the text.
    EXPECT_EQ(dialog.Content.rfind(std::to_string(c.Errors) + " error(s) occured during initialization:\r\r", 0), 0u);
    EXPECT_EQ(dialog.Content.substr(dialog.Content.size() - c.ListEnd.size()), c.ListEnd);
    EXPECT_EQ(dialog.Content.find("error 6\r"), std::string::npos);  // never a sixth line before the count
    ASSERT_EQ(dialog.Buttons.size(), 2u);
    EXPECT_EQ(dialog.Buttons[1], "Show System Log");
    // The second button, "Show System Log", makes the check return true; "Continue" above made it
    // return false.
    fDialogs->CommandLinkAnswer = COMMAND_LINK_FIRST_ID + 1;
    EXPECT_TRUE(TLiveSystemLogViewerForm::CheckStartupErrors(*instance, false));
  }
}

}  // namespace
}  // namespace skarvel::test
