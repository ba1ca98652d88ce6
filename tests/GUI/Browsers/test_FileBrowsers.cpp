// The browsers of files and the clocks: what a folder list, a folder tree, a
// playlist file and the recycle bin show and hand out, the column settings a
// preset keeps, the clock's corrected time and the comment of dropped items.
#include <QPointer>
#include <QPushButton>
#include <fstream>
#include <iterator>
#include <mutex>
#include <QDropEvent>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QtTest/QTest>
#include <QUrl>

#include "BrowserTestSupport.h"
#include "GUI/Browsers/ClockBrowsers.h"
#include "GUI/Browsers/FileBrowsers.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "Playlist/ItemSourceServices.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Framework/ProgressForm.h"
#include "Classes/core/Clock.h"
#include "Classes/core/TimeValues.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Playlist/FactoryImportSettings.h"
#include "Playlist/PlaylistLoadResult.h"

namespace skarvel::test {
namespace {

namespace fs = std::filesystem;

// Opens the browsers, the clock and the comment viewer as real widgets over a small set of tone
// files, and checks what each shows and gives away. SetUp writes the files before a browser
// exists, and Watch then hooks a browser's OnInsert so that each hand-out lands in the shared fOut
// record. A test selects or clicks rows, and where the reading or listing runs in the background
// it waits with Settle before it compares. Watch must be called before the insertion it should
// see. Settings in the configuration are written before the browser that reads them is built.
struct THandedOut {
  std::vector<std::string> Files;
  // In seconds, one entry for each entry of Files.
  std::vector<double> Durations;
  // Starts as ipAuto, which is also what a double click gives, so a test expecting ipAuto must
  // check Calls as well.
  TInsertPosition Position = ipAuto;
  // Counts hand-outs, not items, so one insertion of two files gives 1 and a cancelled one leaves
  // 0.
  int Calls = 0;
};

class FileBrowsersTest : public BrowserFixture {
 protected:
  // The names are appended straight to Folder(), so it has to end in a separator.
  void SetUp() override {
    BrowserFixture::SetUp();
    // The song is written before the jingle, so a list that shows the jingle first has sorted by
    // name and not by time of creation.
    WriteToneFile(Folder() + "b-song.wav", 5);
    WriteToneFile(Folder() + "a-jingle.wav", 2);
    // Neither audio nor playlist: the folder list and the folder tree must both leave it out.
    std::ofstream(Folder() + "notes.txt") << "not audio";
    fs::create_directories(Folder() + "Sub");
    WriteToneFile(Folder() + "Sub/c-bed.wav", 1);
    // Lists the song before the jingle, the reverse of name order, so a test can tell the
    // playlist's own order from a sorted folder.
    std::ofstream(Folder() + "hour.m3u") << "#EXTM3U\n" << Folder() << "b-song.wav\n" << Folder() << "a-jingle.wav\n";
  }
  // Records what the browser hands out.
  void Watch(TBaseBrowserForm& iBrowser) {
    // The callback appends to fOut and never clears it, so a test that runs several rounds must
    // reset fOut itself. It captures the fixture, which outlives the browsers as they are locals
    // of the test bodies.
    iBrowser.OnInsert = [this](QWidget*, const IPlaylistPtr& iItems, TInsertPosition iPosition) {
      ++fOut.Calls;
      fOut.Position = iPosition;
      for (int i = 0; i < iItems->GetCount(); ++i) {
        // An item that is no file gives null here and is recorded as "?", which keeps Files and
        // Durations the same length.
        auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(iItems->GetItem(i));
        fOut.Files.push_back(file ? fs::path(file->GetFilename()).filename().string() : "?");
        fOut.Durations.push_back(iItems->GetItem(i)->GetDuration());
      }
    };
  }
  // Finds a row by the text of column 0, or gives -1. The number holds only until the model gains,
  // loses or re-sorts rows.
  static int RowOf(QAbstractItemModel& iModel, const std::string& iName, const QModelIndex& iParent = {}) {
    for (int r = 0; r < iModel.rowCount(iParent); ++r)
      if (iModel.index(r, 0, iParent).data().toString().toStdString() == iName) return r;
    return -1;
  }
  // Gives the names in the model's order, so comparing the result also checks the sorting.
  // Children that a lazy model has not loaded yet are missing from it.
  static std::vector<std::string> Names(QAbstractItemModel& iModel, const QModelIndex& iParent = {}) {
    std::vector<std::string> names;
    for (int r = 0; r < iModel.rowCount(iParent); ++r)
      names.push_back(iModel.index(r, 0, iParent).data().toString().toStdString());
    return names;
  }
  // Finds the window by title among the visible top-level widgets. One that is hidden but not yet
  // deleted does not count, so null means the user sees no such window.
  static TProgressForm* InsertFilesDialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* form = qobject_cast<TProgressForm*>(widget); form && form->isVisible() && form->windowTitle() == "Insert Files")
        return form;
    return nullptr;
  }
  static bool InsertFilesDialogShown() { return InsertFilesDialog() != nullptr; }
  THandedOut fOut;
};

TEST_F(FileBrowsersTest, TheFolderListShowsAudioAndPlaylistFilesWithDurationsAndHandsOutTheDoubleClickedOne) {
  // The braces hold the caption, a saved preset node, the folder and the playlist file. An empty
  // caption makes the browser use the folder's path, as the caption check below shows.
  TDirectoryBrowserForm browser(nullptr, Instance(), {"", nullptr, Folder(), ""});
  Watch(browser);
  browser.resize(300, 300);
  browser.show();
  QTreeView& tree = *browser.Tree();
  // "Sub" and notes.txt are absent: this list shows neither folders nor other files, while a
  // playlist file is listed beside the audio.
  EXPECT_EQ(Names(*tree.model()), (std::vector<std::string>{"a-jingle.wav", "b-song.wav", "hour.m3u"}));
  EXPECT_EQ(browser.GetCaption(), Folder());

  const int song = RowOf(*tree.model(), "b-song.wav");
  ASSERT_GE(song, 0);
  // Column 1 holds the duration, here the five-second tone as minutes and seconds.
  EXPECT_EQ(tree.model()->index(song, 1).data().toString().toStdString(), "0:05");
  // Taken after the song's duration was asked for, so the repaint and the second request below
  // must be answered without another read.
  const size_t read = browser.Model().DurationsRead();
  tree.viewport()->repaint();
  tree.model()->index(song, 1).data();
  EXPECT_EQ(browser.Model().DurationsRead(), read) << "a drawn duration is read once";

  const QRect cell = tree.visualRect(tree.model()->index(song, 0));
  // A Qt item view takes a double click as one only on the item that was pressed before, so a
  // single click on the same cell comes first.
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, cell.center());
  QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, cell.center());
  // The file is read on a worker; the item comes once it is read.
  ASSERT_TRUE(Settle([&] { return fOut.Calls > 0 && !InsertFilesDialogShown(); }));
  // The wait ends at one or more calls; this makes sure that the click and the double click
  // together gave exactly one.
  ASSERT_EQ(fOut.Calls, 1);
  EXPECT_EQ(fOut.Files, (std::vector<std::string>{"b-song.wav"}));
  EXPECT_NEAR(fOut.Durations.at(0), 5.0, 0.05);
  EXPECT_EQ(fOut.Position, ipAuto);

  // A new file shows after a refresh, and every duration is read again.
  WriteToneFile(Folder() + "0-new.wav", 1);
  browser.Reload();
  EXPECT_EQ(Names(*tree.model()).front(), "0-new.wav");
  // The row number is from before the refresh. With 0-new.wav now on top, row 1 is a-jingle.wav
  // and no longer the song, but a read of either file raises the counter.
  tree.model()->index(song, 1).data();
  EXPECT_GT(browser.Model().DurationsRead(), read);
}

// The chosen files are read on a worker under "Insert Files" while the
// presenter works on. Held half-way, the reading waits for the test: Cancel
// then hands out nothing, else every file comes where it was asked for.
TEST_F(FileBrowsersTest, InsertFilesReadsOnAWorkerAndItsCancelHandsOutNothing) {
  const struct {
    const char* Name;
    bool Cancel;
    int Calls;
    std::vector<std::string> Files;
  } cases[] = {{"read to the end", false, 1, {"a-jingle.wav", "b-song.wav"}}, {"cancelled", true, 0, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Watch's callback appends, so without this reset the second round would still hold the files
    // of the first.
    fOut = {};
    TDirectoryBrowserForm browser(nullptr, Instance(), {"", nullptr, Folder(), ""});
    Watch(browser);
    browser.resize(300, 300);
    browser.show();
    QTreeView& tree = *browser.Tree();
    // Select without Clear adds each row to the selection, so both files go out in one insertion.
    for (const char* name : {"a-jingle.wav", "b-song.wav"})
      tree.selectionModel()->select(tree.model()->index(RowOf(*tree.model(), name), 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Shared with the worker, which may outlive this step of the loop by a
    // little. It waits on the clock's event, so the virtual clock sees it
    // waiting, not stalled.
    struct TGate {
      // Guards Reached, Done and FilesAsked, which the worker writes and the GUI thread polls.
      // Open is waited on outside this lock.
      std::mutex Mutex;
      TEvent Open;
      // Reached is set when the worker has entered the reading, Done when it leaves it.
      bool Reached = false, Done = false;
      int FilesAsked = 0;
    };
    auto gate = std::make_shared<TGate>();
    // Runs a small test on the gate under its lock and returns the result, so the same helper
    // serves for the flags and for the file count.
    auto holds = [gate](auto iTest) {
      std::lock_guard lock(gate->Mutex);
      return iTest(*gate);
    };
    IInstanceData* instance = &Instance();
    // Replaces the browser's reading step. The gate is captured by value as a shared pointer, so
    // it stays valid for a worker that ends after this round of the loop.
    browser.ReadFiles = [gate, instance](const IStringsPtr& iFiles, const IProgressIndicatorPtr& iProgress) {
      {
        // The lock ends with this block, before the wait. Held any longer, it would block the GUI
        // thread in holds(), which then could never get to opening the gate.
        std::lock_guard lock(gate->Mutex);
        gate->FilesAsked = iFiles->GetCount();
        gate->Reached = true;
      }
      gate->Open.WaitFor(INFINITE_WAIT);
      // Its destructor marks the end on each way out, by return or by exception, and runs after
      // the returned playlist has been made.
      struct TDone {
        std::shared_ptr<TGate> Gate;
        ~TDone() {
          std::lock_guard lock(Gate->Mutex);
          Gate->Done = true;
        }
      } done{gate};
      // From here on the real reading runs, with the progress object the browser supplied, so the
      // test changes the timing and not the import itself.
      return CreatePlaylistFromFiles(*instance, iFiles, GetFactoryDefaultImportTasks(*instance), iProgress);
    };
    // Returns while the worker is still held at the gate; the checks below depend on that.
    browser.InsertSelection(ipTop);
    // The window is up while the worker holds; the GUI thread goes on.
    ASSERT_TRUE(Settle([&] { return holds([](TGate& g) { return g.Reached; }); }));
    // A QPointer becomes null when the dialog is deleted, so the last wait can ask whether it is
    // gone without touching a dead widget.
    QPointer<TProgressForm> dialog = InsertFilesDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(holds([](TGate& g) { return g.FilesAsked; }), 2);
    EXPECT_EQ(fOut.Calls, 0);
    if (c.Cancel) {
      QPushButton* cancel = nullptr;
      for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->isVisible() && button->text() == "Cancel") cancel = button;
      ASSERT_NE(cancel, nullptr);
      // Cancel is pressed while the worker still waits, so the cancellation comes before the first
      // file is read.
      QTest::mouseClick(cancel, Qt::LeftButton);
    }
    // Needed in both cases: a cancelled worker is waiting here too and could not finish otherwise.
    gate->Open.SetEvent();
    // The dialog goes once the worker's outcome is back in the window, which
    // hands the items out right then.
    ASSERT_TRUE(Settle([&] { return holds([](TGate& g) { return g.Done; }) && (dialog.isNull() || dialog->isHidden()); }));
    EXPECT_EQ(fOut.Calls, c.Calls);
    EXPECT_EQ(fOut.Files, c.Files);
    // After a cancel no position was recorded, so there is none to compare.
    if (c.Calls > 0) {
      EXPECT_EQ(fOut.Position, ipTop);
    }
  }
}

TEST_F(FileBrowsersTest, TheFolderListFollowsTheDiskAndLetsFilesGoAsCopies) {
  // Establishes that the browser below runs read-only, so the drag checks at the end cover the
  // stricter setting.
  ASSERT_TRUE(DefaultBrowserOptions().Contains(boDirectoryReadOnly));
  TDirectoryBrowserForm browser(nullptr, Instance(), {"", nullptr, Folder(), ""});
  browser.show();
  QAbstractItemModel& model = *browser.Tree()->model();
  // Written after the list is on screen and with no call to Reload, so the model itself has to
  // notice the change.
  WriteToneFile(Folder() + "c-late.wav", 1);
  ASSERT_TRUE(Settle([&] { return RowOf(model, "c-late.wav") >= 0; })) << "a new file shows without a refresh";
  fs::remove(Folder() + "a-jingle.wav");
  ASSERT_TRUE(Settle([&] { return RowOf(model, "a-jingle.wav") < 0; }));

  // Read-only or not, files leave by drag as copies of their local files.
  EXPECT_EQ(model.supportedDragActions(), Qt::CopyAction);
  // mimeData() leaves its result to the caller to delete, hence the unique_ptr.
  std::unique_ptr<QMimeData> data(model.mimeData({model.index(RowOf(model, "c-late.wav"), 0)}));
  EXPECT_EQ(TPlaylistDropTarget::FileNames(*data), (std::vector<std::string>{Folder() + "c-late.wav"}));
}

TEST_F(FileBrowsersTest, WithoutFileDurationsTheColumnIsHiddenAndNoFileIsRead) {
  fInstance->GetConfig()->WriteOnOff("gui", "Browser", "FileDuration", false);
  TDirectoryBrowserForm browser(nullptr, Instance(), {"", nullptr, Folder(), ""});
  browser.resize(300, 300);
  browser.show();
  // Gives the list a chance to paint, since drawing is what could have triggered a read.
  QCoreApplication::processEvents();
  EXPECT_TRUE(browser.Tree()->isColumnHidden(1));
  EXPECT_EQ(browser.Model().DurationsRead(), 0u);
}

TEST_F(FileBrowsersTest, TheFolderTreeShowsSubFoldersAndTheirFilesButNoOtherFiles) {
  TDirectoryTreeBrowserForm browser(nullptr, Instance(), {"", nullptr, Folder(), ""});
  Watch(browser);
  browser.resize(300, 300);
  browser.show();
  QAbstractItemModel& model = *browser.Tree()->model();
  ASSERT_TRUE(Settle([&] { return model.rowCount(browser.RootIndex()) == 4; }));
  const QModelIndex root = browser.RootIndex();
  EXPECT_EQ(browser.Tree()->rootIndex(), root);
  std::vector<std::string> names = Names(model, root);
  // The tree's own order is not under test. Upper case sorts before lower case here, which puts
  // "Sub" first.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Sub", "a-jingle.wav", "b-song.wav", "hour.m3u"}));
  const std::string subPath = Folder() + "Sub";
  // A sub-folder loads its children on demand and in the background. Each poll looks the index up
  // again and asks for more until the one file has arrived.
  ASSERT_TRUE(Settle([&] {
    const QModelIndex sub = browser.IndexOfPath(subPath);
    if (model.canFetchMore(sub)) model.fetchMore(sub);
    return model.rowCount(sub) == 1;
  }));
  const QModelIndex sub = browser.IndexOfPath(subPath);
  EXPECT_EQ(model.index(0, 0, sub).data().toString().toStdString(), "c-bed.wav");
  EXPECT_EQ(browser.GetHintCaption(), Folder() + " (Tree)");

  // Selecting the folder and a file hands out the file alone.
  browser.Tree()->selectionModel()->select(sub, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  browser.Tree()->selectionModel()->select(model.index(0, 0, sub), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  browser.InsertSelection(ipBottom);
  ASSERT_TRUE(Settle([&] { return fOut.Calls > 0; }));
  EXPECT_EQ(fOut.Files, (std::vector<std::string>{"c-bed.wav"}));
  EXPECT_EQ(fOut.Position, ipBottom);
}

// "Folder browsers are read only" decides whether the folder tree renames
// files in place (F2 and a typed name) and takes files dropped on a folder.
TEST_F(FileBrowsersTest, TheFolderTreeRenamesAndTakesDropsOnlyWhenNotReadOnly) {
  for (bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "read-only" : "writable");
    // Set before the browser is built, and each round builds a new one, so each browser starts
    // with its own setting.
    fInstance->GetConfig()->WriteOnOff("gui", "Browser", "DirectoryReadOnly", readOnly);
    const std::string from = Folder() + "b-song.wav", to = Folder() + "b-renamed.wav";
    TDirectoryTreeBrowserForm browser(nullptr, Instance(), {"", nullptr, Folder(), ""});
    browser.resize(300, 300);
    browser.show();
    QTreeView& tree = *browser.Tree();
    ASSERT_TRUE(Settle([&] { return browser.IndexOfPath(from).isValid(); }));
    // F2 edits the current item of the view that has the focus, so both are set first.
    tree.setCurrentIndex(browser.IndexOfPath(from));
    tree.setFocus();
    QTest::keyClick(&tree, Qt::Key_F2);
    auto* editor = tree.findChild<QLineEdit*>();
    if (readOnly) {
      // The view may have no editor at all or a hidden one; either way the user has no field to
      // type in.
      EXPECT_TRUE(editor == nullptr || !editor->isVisible()) << "no name to edit";
      EXPECT_FALSE(tree.acceptDrops());
      EXPECT_TRUE(fs::exists(from));
      continue;
    }
    ASSERT_NE(editor, nullptr);
    // Typing then replaces the whole name, extension included, whatever part the editor had
    // selected.
    editor->selectAll();
    QTest::keyClicks(editor, "b-renamed.wav");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(Settle([&] { return fs::exists(to); }));
    EXPECT_FALSE(fs::exists(from));
    // Puts the old name back, so the folder is as SetUp left it.
    fs::rename(to, from);

    // A file of another folder dropped on "Sub" is copied into it.
    const fs::path outside = fs::path(Folder()).parent_path().parent_path() / "dropped-cart.wav";
    // Folder() ends in a separator, so the first parent_path() merely drops it and the second goes
    // up: "/x/y/" gives "/x/y" and then "/x". The source file therefore lies beside the test
    // folder, not in it.
    WriteToneFile(outside.string(), 1);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(outside.string()))});
    // The middle of the row means a drop on the folder rather than between two rows. The point is
    // in viewport coordinates, so the events go to the viewport.
    const QPoint at = tree.visualRect(browser.IndexOfPath(Folder() + "Sub")).center();
    // Enter, move and drop are sent in the order of a real drag, as the view decides on the way
    // whether and where it takes the data.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree.viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree.viewport(), &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree.viewport(), &drop);
    EXPECT_TRUE(fs::exists(Folder() + "Sub/dropped-cart.wav"));
    EXPECT_TRUE(fs::exists(outside)) << "copied, not moved";
  }
}

TEST_F(FileBrowsersTest, APlaylistFileBrowserOnAMissingFileSaysSoAndShowsTheFileOnceItExists) {
  const std::string file = Folder() + "later.m3u";
  TPlaylistFileBrowserForm browser(nullptr, Instance(), {"", nullptr, "", file});
  EXPECT_EQ(browser.Playlist()->GetCount(), 0);
  // The missing file is reported while the browser is being built, and the browser stays usable
  // with an empty list.
  ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
  EXPECT_EQ(fDialogs->MessageBoxes[0].Caption, "Playlist");

  std::ofstream(file) << "#EXTM3U\n" << Folder() << "a-jingle.wav\n" << Folder() << "b-song.wav\n";
  browser.Reload();
  ASSERT_EQ(browser.Playlist()->GetCount(), 2);
  // Still the first message: a reload that succeeds adds none.
  EXPECT_EQ(fDialogs->MessageBoxes.size(), 1u);
  Watch(browser);
  // The view may follow the playlist with a delay, and selectAll() on rows not yet there would
  // select nothing.
  ASSERT_TRUE(Settle([&] { return browser.View()->model()->rowCount() == 2; }));
  browser.View()->selectAll();
  browser.InsertSelection(ipTop);
  // Compared without a wait: this browser has its items loaded already and hands them out within
  // InsertSelection, unlike the folder browsers.
  EXPECT_EQ(fOut.Files, (std::vector<std::string>{"a-jingle.wav", "b-song.wav"}));
  // What is handed out is a copy: the browser's list keeps its own items.
  EXPECT_EQ(browser.Playlist()->GetCount(), 2);
}

// A playlist file that can be read only in part: the playlist file browser
// shows what could be read, the folder list hands it out, and each tells the
// user once, as a warning, what was lost.
TEST_F(FileBrowsersTest, ADamagedPlaylistFileGivesWhatCouldBeReadAndTheUserIsToldOnce) {
  // Makes the folder list insert the items inside a playlist file, so its result can be compared
  // with what the playlist browser shows.
  Instance().RequireService<IFactoryImportSettings>()->SetDefaultImportTasks({fitUnpackPlaylists});
  IPlaylistPtr hour = Instance().GetFactory().CreatePlaylist();
  // The m3u is loaded and saved again as .skp to get a text with a closing tag that can be cut.
  hour->LoadFromFile(Folder() + "hour.m3u");
  hour->SaveToFile(Folder() + "whole.skp");
  std::string text;
  {
    std::ifstream in(Folder() + "whole.skp", std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Leaves the cut copy as the only .skp file in the folder.
  fs::remove(Folder() + "whole.skp");
  const std::string cut = Folder() + "cut.skp";
  // Drops the last closing tag and the three characters before it: if the tag starts at offset
  // 1000, the first 997 characters stay. The cut thus reaches into the content before the tag, and
  // one of the two items is lost.
  std::ofstream(cut, std::ios::binary) << text.substr(0, text.rfind("</Playlist>") - 3);
  // A direct load gives the reference: which item survives and how the damage is described. Both
  // browsers are held to it.
  const TPlaylistLoadResult read = LoadPlaylistFile(Instance(), cut);
  ASSERT_TRUE(read.Damage);
  ASSERT_EQ(read.Playlist->GetCount(), 1);
  const std::string first = fs::path(read.Playlist->GetItem(0)->AsFile()->GetFilename()).filename().string();
  // Clears the messages when done, so each browser's warnings are counted from zero.
  auto toldOnce = [&] {
    ASSERT_EQ(fDialogs->MessageBoxes.size(), 1u);
    EXPECT_EQ(fDialogs->MessageBoxes[0].Text, read.Damage->Describe());
    EXPECT_EQ(fDialogs->MessageBoxes[0].Icon, mbiWarning);
    fDialogs->MessageBoxes.clear();
  };

  TPlaylistFileBrowserForm list(nullptr, Instance(), {"", nullptr, "", cut});
  ASSERT_EQ(list.Playlist()->GetCount(), 1);
  EXPECT_EQ(fs::path(list.Playlist()->GetItem(0)->AsFile()->GetFilename()).filename().string(), first);
  toldOnce();

  TDirectoryBrowserForm folder(nullptr, Instance(), {"", nullptr, Folder(), ""});
  Watch(folder);
  folder.resize(300, 300);
  folder.show();
  QTreeView& tree = *folder.Tree();
  const int row = RowOf(*tree.model(), "cut.skp");
  ASSERT_GE(row, 0);
  tree.selectionModel()->select(tree.model()->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  folder.InsertSelection(ipTop);
  ASSERT_TRUE(Settle([&] { return fOut.Calls > 0 && !InsertFilesDialogShown(); }));
  EXPECT_EQ(fOut.Files, std::vector<std::string>{first});
  // The count runs from the building of the folder list to the end of the insertion, so merely
  // listing the damaged file must not warn as well.
  toldOnce();
}

TEST_F(FileBrowsersTest, TheRecycleBinShowsWhatWasDeletedAndHandsOutCopies) {
  IPlaylistPtr bin = Instance().GetRecycleBin();
  ASSERT_TRUE(bin);
  // Put into the bin before its browser exists, so the row must be there at once; the file added
  // later may take a moment to show.
  bin->InsertFile(0, Folder() + "a-jingle.wav", {});
  TRecycleBinBrowserForm browser(nullptr, Instance(), {});
  EXPECT_EQ(browser.GetCaption(), "Recycle Bin");
  EXPECT_EQ(browser.View()->model()->rowCount(), 1);
  bin->InsertFile(1, Folder() + "b-song.wav", {});
  ASSERT_TRUE(Settle([&] { return browser.View()->model()->rowCount() == 2; }));
  browser.View()->selectAll();
  IPlaylistPtr selection = browser.GetSelection();
  ASSERT_EQ(selection->GetCount(), 2);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(bin->IndexOf(selection->GetItem(i)), -1) << "a copy, not the bin's own";
  EXPECT_EQ(Titles(selection).size(), 2u);
}

TEST_F(FileBrowsersTest, ItemsDraggedOutCarryThePlaylistAndTheirFiles) {
  TPlaylistFileBrowserForm browser(nullptr, Instance(), {"", nullptr, "", Folder() + "hour.m3u"});
  IPlaylistPtr selection = browser.Playlist()->CloneList() ? std::dynamic_pointer_cast<IPlaylist>(browser.Playlist()->CloneList()) : nullptr;
  ASSERT_TRUE(selection);
  std::unique_ptr<QMimeData> data(CreatePlaylistMimeData(selection));
  // A playlist drop target takes the files; a window that knows items takes the playlist.
  EXPECT_EQ(TPlaylistDropTarget::FileNames(*data), (std::vector<std::string>{Folder() + "b-song.wav", Folder() + "a-jingle.wav"}));
  IPlaylistPtr back = PlaylistFromMimeData(Instance(), *data);
  ASSERT_TRUE(back);
  EXPECT_EQ(Titles(back), Titles(selection));
  // Data that holds plain text and no playlist must give null rather than an empty playlist.
  QMimeData other;
  other.setText("plain");
  EXPECT_FALSE(PlaylistFromMimeData(Instance(), other));
}

TEST_F(FileBrowsersTest, ThePresetKeepsColumnWidthsOrderAndSort) {
  ISXMLDocumentPtr document = Instance().GetFactory().CreateXMLDocument();
  // Declared outside the block, so the preset outlives the browser that wrote it.
  ISXMLNodePtr saved;
  {
    TDirectoryBrowserForm browser(nullptr, Instance(), {"Jingles", nullptr, Folder(), ""});
    QTreeView& tree = *browser.Tree();
    // A hidden column is saved as width 0, which gives "123,0" below and hides the column again on
    // restoring.
    tree.setColumnHidden(1, true);
    tree.header()->resizeSection(0, 123);
    tree.sortByColumn(0, Qt::DescendingOrder);
    saved = browser.SaveAsXML(document);
  }
  EXPECT_EQ(saved->GetNodeName(), "DirectoryBrowser");
  EXPECT_EQ(saved->GetAttribute("Caption"), "Jingles");
  EXPECT_EQ(saved->GetAttribute("Directory"), Folder());
  EXPECT_EQ(saved->GetAttribute("ColumnWidths"), "123,0");
  EXPECT_EQ(saved->GetAttribute("SortDirection"), "Descending");

  // Caption and folder are left empty here, so what the checks find must come from the saved node.
  TDirectoryBrowserForm restored(nullptr, Instance(), {"", saved, "", ""});
  EXPECT_EQ(restored.GetCaption(), "Jingles");
  EXPECT_EQ(restored.Directory(), Folder());
  EXPECT_TRUE(restored.Tree()->isColumnHidden(1));
  EXPECT_EQ(restored.Tree()->header()->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_EQ(Names(*restored.Tree()->model()).front(), "hour.m3u");
}

// A playlist browser's list keeps its columns in "preferences" under the
// list's own identifier, so the next browser of its kind finds them again.
TEST_F(FileBrowsersTest, APlaylistBrowsersListKeepsItsColumnsUnderItsOwnName) {
  struct TCase {
    // Serves as the view's object name and as the key of the stored widths, so it must match
    // letter for letter.
    const char* Section;
    int Column;
    // Builds the same browser twice, once to change a width and once to find it again.
    std::function<std::unique_ptr<TBasePlaylistBrowserForm>()> Make;
  };
  const TCase cases[] = {
      {"PlaylstFileBrowser", colArtist,
       [&] {
         return std::make_unique<TPlaylistFileBrowserForm>(nullptr, Instance(),
                                                           TBrowserCreateParams{"", nullptr, "", Folder() + "hour.m3u"});
       }},
      {"RecycleBinBrowser", colTime,
       [&] { return std::make_unique<TRecycleBinBrowserForm>(nullptr, Instance(), TBrowserCreateParams{}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Section);
    auto config = Instance().GetConfig();
    {
      auto browser = c.Make();
      EXPECT_EQ(browser->View()->objectName().toStdString(), c.Section);
      // A hidden column reports size 0, so the width check further down makes sense for a visible
      // one.
      ASSERT_FALSE(browser->View()->isColumnHidden(c.Column));
      browser->View()->header()->resizeSection(c.Column, 141);
    }
    // Read after the block has destroyed the first browser, by which time its widths must have
    // been stored.
    EXPECT_NE(config->ReadString("preferences", c.Section, "ColumnWidths", ""), "");
    auto again = c.Make();
    EXPECT_EQ(again->View()->header()->sectionSize(c.Column), 141);
  }
}

TEST_F(FileBrowsersTest, ColumnSettingsSkipEntriesThatNameNoColumn) {
  struct TCase {
    const char* Name;
    // In order: widths, column order, sort column, direction and a fallback. The fallback counts
    // when the direction is neither word: empty with false gives descending, "Other" with true
    // gives ascending.
    TColumnSettings Settings;
    std::vector<int> Widths;    // of the four columns; 0 hidden
    std::vector<int> Order;     // logical column at each display position
    Qt::SortOrder Sort;
  };
  // An order entry moves its column to the entry's own position, and a skipped entry still uses up
  // its place. In "9,x,0,-1" only the third entry is valid, so column 0 moves to position 2 and
  // 0,1,2,3 becomes 1,2,0,3. In "bad,3" column 3 moves to position 1, giving 0,3,1,2.
  const TCase cases[] = {
      {"widths and order", {"50,0,70,80", "3,2,1,0", "2", "Ascending", true}, {50, 0, 70, 80}, {3, 2, 1, 0}, Qt::AscendingOrder},
      {"a width that is no number keeps the column's", {"x,60", "", "", "", false}, {100, 60, 100, 100}, {0, 1, 2, 3}, Qt::DescendingOrder},
      {"order entries that name no column are skipped", {"50,60,70,80", "9,x,0,-1", "1", "Other", true}, {50, 60, 70, 80}, {1, 2, 0, 3}, Qt::AscendingOrder},
      {"a later valid entry still moves its column", {"50,60,70,80", "bad,3", "", "Descending", true}, {50, 60, 70, 80}, {0, 3, 1, 2}, Qt::DescendingOrder},
      {"no widths: nothing changes", {"", "3,2,1,0", "3", "Descending", true}, {100, 100, 100, 100}, {0, 1, 2, 3}, Qt::AscendingOrder},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QStandardItemModel model(1, 4);
    QTreeView tree;
    tree.setModel(&model);
    // A stretched last column would take its width from the window and not from the settings.
    tree.header()->setStretchLastSection(false);
    // A common starting width, so a column that the settings leave alone can be recognised by its
    // 100.
    for (int i = 0; i < 4; ++i) tree.header()->resizeSection(i, 100);
    tree.header()->setSortIndicatorShown(true);
    // Starting from ascending, a descending result must come from the settings, and the case
    // without widths can show that nothing was touched.
    tree.header()->setSortIndicator(0, Qt::AscendingOrder);
    ApplyColumnSettings(tree, c.Settings);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(tree.isColumnHidden(i) ? 0 : tree.header()->sectionSize(i), c.Widths[static_cast<size_t>(i)]) << i;
      EXPECT_EQ(tree.header()->logicalIndex(i), c.Order[static_cast<size_t>(i)]) << i;
    }
    EXPECT_EQ(tree.header()->sortIndicatorOrder(), c.Sort);
  }
}

TEST_F(FileBrowsersTest, TheClockShowsTheCorrectedTime) {
  TClockBrowserForm clock(nullptr, Instance(), {});
  EXPECT_EQ(clock.GetCaption(), "Clock");
  EXPECT_EQ(clock.TimeLabel()->text().toStdString(), "12:00:00");
  // The correction is a fraction of a day: 65 seconds of 86400, so noon becomes 12:01:05.
  fInstance->SetTimeCorrection(65.0 / 86400);
  clock.UpdateTime();
  EXPECT_EQ(clock.TimeLabel()->text().toStdString(), "12:01:05");
  // In milliseconds: 600000 are ten minutes, and the correction stays on top of them.
  fClock->Advance(10 * 60 * 1000);
  clock.UpdateTime();
  EXPECT_EQ(clock.TimeLabel()->text().toStdString(), "12:11:05");
}

TEST_F(FileBrowsersTest, DroppingItemsOnTheCommentViewerShowsTheFirstOnesComment) {
  TCommentViewerBrowserForm viewer(nullptr, Instance(), {});
  viewer.resize(200, 200);
  viewer.show();
  IPlaylistPtr items = Instance().GetFactory().CreatePlaylist();
  // Both items use the same file, so the comment alone tells which of them the viewer took.
  for (const char* comment : {"Fade early, talk over the intro", "second comment"}) {
    items->InsertFile(items->GetCount(), Folder() + "a-jingle.wav", {});
    items->GetItem(items->GetCount() - 1)->SetComment(comment);
  }
  std::unique_ptr<QMimeData> data(CreatePlaylistMimeData(items));
  // Checked before the drop, so data that cannot be read back fails here with the last log message
  // and not later as a fault of the viewer.
  ASSERT_TRUE(PlaylistFromMimeData(Instance(), *data)) << (fLog->Entries().empty() ? "" : fLog->Entries().back().Message);
  QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&viewer, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&viewer, &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(viewer.Comment()->toPlainText().toStdString(), "Fade early, talk over the intro");

  // Plain files are no items: the text stays.
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(QString::fromStdString(Folder() + "b-song.wav"))});
  // The refusal must come at the enter event, which is why no drop follows.
  QDragEnterEvent refused(QPoint(50, 50), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&viewer, &refused);
  EXPECT_FALSE(refused.isAccepted());
  EXPECT_EQ(viewer.Comment()->toPlainText().toStdString(), "Fade early, talk over the intro");
}

}  // namespace
}  // namespace skarvel::test
