// The browser hosts, in both looks: adding, renaming, closing and refreshing
// browsers, presets saved and loaded (also broken ones), the default preset,
// hot folders and the "BROWSER" commands that arrive through the router.
#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QtTest/QTest>
#include <QTabWidget>
#include <QToolButton>

#include "BrowserTestSupport.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/Browsers/ClockBrowsers.h"
#include "GUI/Browsers/FileBrowsers.h"

namespace skarvel::test {
namespace {

namespace fs = std::filesystem;

// Drives a browser host as a user would, through its menu, its dialogs and routed commands, and
// compares what it then shows and hands out. Every test runs once per look, tabs or navigation
// pane, and mostly talks to the host through the common base class. Dialog answers are scripted by
// runners set beforehand, and each insertion the host reports is recorded in fInserted. Direct
// calls are checked at once, while routed commands take effect later, so those tests call Settle
// before they look. The host works on the instance, so it is built after it and destroyed before
// it.
struct TInsertCall {
  QWidget* Sender;
  std::vector<std::string> Titles;
  // Where the host asked for the items to go; the command test compares it with the position its
  // command names.
  TInsertPosition Position;
};

class BrowserHostTest : public BrowserFixture, public ::testing::WithParamInterface<TBrowserHostOptions::TStyle> {
 protected:
  // The base comes first because NewHost needs the running instance. The files must be there
  // before a browser opens them: hour.m3u names two tones, which is why a playlist browser on it
  // counts 2 entries. The stream is a temporary, so the list is flushed and closed at the end of
  // its statement.
  void SetUp() override {
    BrowserFixture::SetUp();
    WriteToneFile(Folder() + "jingle.wav", 1);
    WriteToneFile(Folder() + "song.wav", 2);
    std::ofstream(Folder() + "hour.m3u") << "#EXTM3U\n" << Folder() << "song.wav\n" << Folder() << "jingle.wav\n";
    fHost.reset(NewHost());
  }
  // The host holds browsers that work on the instance, so it goes before the base class finalizes
  // and releases that instance.
  void TearDown() override {
    fHost.reset();
    BrowserFixture::TearDown();
  }
  // Makes a host in the look under test, without a parent, so the caller owns it and puts it in a
  // unique_ptr. It is shown at a fixed size because later checks ask for visibility and send mouse
  // events.
  TBaseBrowserHostForm* NewHost() {
    TBrowserHostOptions options;
    options.Style = GetParam();
    TBaseBrowserHostForm* host = CreateBrowserHost(nullptr, Instance(), options);
    // The sender has to be the host itself, not the browser inside it that started the insertion.
    // Only the titles are kept, so a later change to the playlist cannot alter what was recorded.
    host->OnInsert = [this, host](QWidget* iSender, const IPlaylistPtr& iItems, TInsertPosition iPosition) {
      EXPECT_EQ(iSender, host);
      fInserted.push_back({iSender, Titles(iItems), iPosition});
    };
    host->resize(300, 500);
    host->show();
    return host;
  }
  // Turns a class ID into the position AddClassClick expects. The comparison is exact, and an
  // unknown ID fails the test and gives -1. Tests also use the index on a second host, which
  // relies on both hosts listing their classes in the same order.
  int ClassIndex(const std::string& iClassID) {
    const auto& classes = fHost->BrowserClasses();
    for (size_t i = 0; i < classes.size(); ++i)
      if (classes[i]->GetClassID() == iClassID) return static_cast<int>(i);
    ADD_FAILURE() << "no class " << iClassID;
    return -1;
  }
  // Adds a browser of the class as the "Add" menu does; folders and files are answered with the test folder's.
  void Add(const std::string& iClassID) {
    // Both runners are set on each call, whichever the class needs, so a test that scripted a
    // cancelled dialog earlier gets working answers again. They capture the fixture, and the base
    // class's TearDown removes them.
    SetFolderDialogRunner([this](const std::string&, const std::string&) { return Folder(); });
    SetFileDialogRunner([this](const TFileDialogRequest&) {
      TFileDialogAnswer answer;
      answer.Accepted = true;
      answer.Files = {Folder() + "hour.m3u"};
      return answer;
    });
    fHost->AddClassClick(ClassIndex(iClassID));
  }
  // The browsers' class IDs in the host's own order, so one comparison checks count, kind and
  // position together.
  std::vector<std::string> ClassIDs() {
    std::vector<std::string> ids;
    for (int i = 0; i < fHost->GetCount(); ++i) ids.push_back(fHost->GetBrowser(i)->GetClassID());
    return ids;
  }
  // What the host shows as the browser's caption: its tab, or its page button.
  std::string ShownCaption(int iIndex) {
    // A failed cast means the other look, whose page buttons carry the captions. Qt reads a single
    // ampersand in such a text as a shortcut mark, so the host doubles it: "Rock && Roll" is
    // turned back into "Rock & Roll" before comparing.
    if (auto* tabs = dynamic_cast<TOldBrowserHostForm*>(fHost.get()))
      return tabs->Tabs()->tabText(iIndex).replace("&&", "&").toStdString();
    return dynamic_cast<TNewBrowserHostForm*>(fHost.get())->PageButton(iIndex)->text().replace("&&", "&").toStdString();
  }
  // Success here tells only that the router took the command. What the command does to a browser
  // may come later, so callers wait for the effect with Settle.
  void Execute(const std::string& iCommand) {
    const TCommandResult result = Instance().RequireService<ICommandRouter>()->ExecuteCommand(iCommand);
    EXPECT_TRUE(result.Succeeded()) << result.Message();
  }
  std::unique_ptr<TBaseBrowserHostForm> fHost;
  std::vector<TInsertCall> fInserted;
};

TEST_P(BrowserHostTest, CreateBrowserHostMakesTheLookTheOptionsAsk) {
  // Both sides are booleans, so this one line covers both looks: an old-style form exactly when
  // tabs were asked for.
  EXPECT_EQ(dynamic_cast<TOldBrowserHostForm*>(fHost.get()) != nullptr, GetParam() == TBrowserHostOptions::hsTabs);
  fInstance->GetConfig()->WriteOnOff("gui", "Browser", "OldStyle", true);
  // These options leave Style at its default, and then the "OldStyle" setting decides. It is
  // written before each host is made, once on and once off, so the result differs from the look
  // under test in one of the two.
  std::unique_ptr<TBaseBrowserHostForm> fromOptions(CreateBrowserHost(nullptr, Instance(), {false}));
  EXPECT_TRUE(dynamic_cast<TOldBrowserHostForm*>(fromOptions.get()));
  fInstance->GetConfig()->WriteOnOff("gui", "Browser", "OldStyle", false);
  fromOptions.reset(CreateBrowserHost(nullptr, Instance(), {false}));
  EXPECT_TRUE(dynamic_cast<TNewBrowserHostForm*>(fromOptions.get()));
}

TEST_P(BrowserHostTest, TheAddMenuOffersEveryBrowserAndAddsWhatTheUserChose) {
  // The browsers in their groups, a separator ("-") between the groups, around the (here no) hot folders
  // and before the presets.
  std::vector<std::string> entries;
  // Separators become "-", so the comparison also fixes where the groups end. The two neighbouring
  // dashes in the expected list enclose the empty place of the hot folders.
  for (QAction* action : fHost->AddMenu()->actions())
    entries.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  EXPECT_EQ(entries, (std::vector<std::string>{"Folder", "Folder Tree", "Playlist", "-", "Database", "Database Search",
                                               "Database Playlist", "-", "Clock", "LED Clock", "Comment Viewer", "-",
                                               "Recycle Bin", "-", "-", "Load Preset...", "Save Preset...", "-",
                                               "Load Default Preset", "Save Default Preset"}));
  for (const char* id : {"DirectoryBrowser", "PlaylistFileBrowser", "ClockBrowser"}) Add(id);
  EXPECT_EQ(ClassIDs(), (std::vector<std::string>{"DirectoryBrowser", "PlaylistFileBrowser", "ClockBrowser"}));
  EXPECT_EQ(fHost->GetIndex(), 2) << "the browser added last is active";
  // A folder browser without a custom caption shows its directory, a playlist browser its class's
  // name.
  EXPECT_EQ(ShownCaption(0), Folder());
  EXPECT_EQ(ShownCaption(1), "Playlist");
  EXPECT_EQ(dynamic_cast<TPlaylistFileBrowserForm*>(fHost->GetBrowser(1))->Playlist()->GetCount(), 2);

  // Cancelled questions add nothing.
  SetFolderDialogRunner([](const std::string&, const std::string&) { return std::string(); });
  // A default answer is not accepted, and the folder runner's empty string means the same. Both
  // classes ask before they are added, so the count stays at the 3 from above.
  SetFileDialogRunner([](const TFileDialogRequest&) { return TFileDialogAnswer{}; });
  fHost->AddClassClick(ClassIndex("DirectoryTreeBrowser"));
  fHost->AddClassClick(ClassIndex("PlaylistFileBrowser"));
  EXPECT_EQ(fHost->GetCount(), 3);
}

// The cases share one browser and run in order, each starting from the caption the last one left.
// The cancelled case therefore expects "Studio clock" from the case before it.
TEST_P(BrowserHostTest, RenameKeepsTheCaptionOnCancelAndReturnsToTheDefaultWhenEmptied) {
  Add("ClockBrowser");
  struct TCase {
    const char* Name;
    bool Confirm;
    std::string Answer;
    std::string Caption;
  };
  // The cancelled case still writes "ignored" into the value, so the host must go by the returned
  // flag and not by the text. The last answer is two spaces: blank counts as empty, and the
  // caption falls back to "Clock".
  const TCase cases[] = {{"a new name", true, "Studio clock", "Studio clock"},
                         {"cancelled", false, "ignored", "Studio clock"},
                         {"an ampersand", true, "Rock & Roll", "Rock & Roll"},
                         {"emptied", true, "  ", "Clock"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string offered;
    // The value comes in with the text the box would show and goes out with the answer, so it is
    // copied before being overwritten.
    SetInputBoxRunner([&](const std::string& iTitle, const std::string& iPrompt, std::string& ioValue) {
      EXPECT_EQ(iTitle, "Rename browser");
      EXPECT_EQ(iPrompt, "Enter new name (blank=default):");
      offered = ioValue;
      ioValue = c.Answer;
      return c.Confirm;
    });
    // Read before the call, because renaming replaces it.
    const std::string before = fHost->GetBrowser(0)->GetCustomCaption();
    fHost->RenameBrowser(0);
    EXPECT_EQ(offered, before) << "the box is prefilled with the custom caption";
    EXPECT_EQ(fHost->GetBrowser(0)->GetCaption(), c.Caption);
    EXPECT_EQ(ShownCaption(0), c.Caption);
  }
}

TEST_P(BrowserHostTest, CloseDeletesTheActiveBrowserAndRefreshReloadsIt) {
  for (const char* id : {"ClockBrowser", "PlaylistFileBrowser", "CommentViewerBrowser"}) Add(id);
  // Refresh and close both act on the active browser, so the playlist is made active first.
  fHost->SetIndex(1);
  auto* playlist = dynamic_cast<TPlaylistFileBrowserForm*>(fHost->GetBrowser(1));
  ASSERT_TRUE(playlist);
  // Opening the stream empties the old file, so the list now has one entry. The browser keeps
  // showing 2 until the refresh reads it again.
  std::ofstream(Folder() + "hour.m3u") << "#EXTM3U\n" << Folder() << "song.wav\n";
  fHost->RefreshClick();
  EXPECT_EQ(playlist->Playlist()->GetCount(), 1);
  // This deletes the playlist browser, so the pointer taken above must not be used from here on.
  fHost->CloseClick();
  EXPECT_EQ(ClassIDs(), (std::vector<std::string>{"ClockBrowser", "CommentViewerBrowser"}));
  // Which neighbour becomes active is left open; there only has to be one while browsers remain.
  ASSERT_GE(fHost->GetIndex(), 0);
  fHost->CloseClick();
  fHost->CloseClick();
  EXPECT_EQ(fHost->GetCount(), 0);
  // An empty host has the index -1, and the two calls below must cope with it.
  EXPECT_EQ(fHost->GetIndex(), -1);
  fHost->CloseClick();  // nothing left to close
  fHost->RefreshClick();
}

TEST_P(BrowserHostTest, APresetSavedAndLoadedBringsTheSameBrowsersBack) {
  for (const char* id : {"RecycleBinBrowser", "DirectoryBrowser", "PlaylistFileBrowser", "ClockBrowser"}) Add(id);
  // Position 3 is the clock, added last. A custom caption, a directory, a file name and an active
  // page other than the last give the preset something of each kind to carry.
  fHost->GetBrowser(3)->SetCustomCaption("On air");
  fHost->SetIndex(1);
  const std::string file = Folder() + "studio.skb";
  fHost->SaveToFile(file);
  // No file with the added ending ".tmp" may be left beside the preset once saving is done.
  EXPECT_FALSE(fs::exists(file + ".tmp"));

  // The second host starts with two browsers of its own. Loading has to replace them: 4 browsers
  // afterwards, not 6.
  std::unique_ptr<TBaseBrowserHostForm> other(NewHost());
  other->AddClassClick(ClassIndex("ClockBrowser"));
  other->AddClassClick(ClassIndex("CommentViewerBrowser"));
  // The returned list names the skipped entries, so empty means that everything was loaded.
  EXPECT_TRUE(other->LoadFromFile(file).empty());
  ASSERT_EQ(other->GetCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(other->GetBrowser(i)->GetClassID(), fHost->GetBrowser(i)->GetClassID());
  EXPECT_EQ(other->GetIndex(), 1);
  EXPECT_EQ(other->GetBrowser(3)->GetCaption(), "On air");
  EXPECT_EQ(dynamic_cast<TDirectoryBrowserForm*>(other->GetBrowser(1))->Directory(), Folder());
  EXPECT_EQ(dynamic_cast<TPlaylistFileBrowserForm*>(other->GetBrowser(2))->Filename(), Folder() + "hour.m3u");
  // Saved again, the file is the same.
  other->SaveToFile(Folder() + "again.skb");
  // Comparing whole files also catches settings that the checks above do not look at.
  std::ifstream a(file), b(Folder() + "again.skb");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(a), {}), std::string(std::istreambuf_iterator<char>(b), {}));
}

TEST_P(BrowserHostTest, ABadPresetLoadsWhatItCanAndSaysWhatItSkipped) {
  const std::string file = Folder() + "bad.skb";
  // Five browser elements and a note: two elements name no known class, so three browsers remain.
  // IDs are matched with their case, which is why "clockbrowser" is refused although
  // "ClockBrowser" loads. The XML note is neither loaded nor reported.
  std::ofstream(file) << "<Browsers ActivePage=\"5\">\n"
                         "  <ClockBrowser Caption=\"Studio\"/>\n"
                         "  <WeatherBrowser/>\n"
                         "  <!-- a note -->\n"
                         "  <DirectoryBrowser Directory=\"" << Folder() << "\" ColumnWidths=\"wide,0\" ColumnOrder=\"7,x\"/>\n"
                         "  <clockbrowser/>\n"
                         "  <CommentViewerBrowser/>\n"
                         "</Browsers>\n";
  const std::vector<std::string> skipped = fHost->LoadFromFile(file);
  EXPECT_EQ(skipped, (std::vector<std::string>{"WeatherBrowser: no such browser", "clockbrowser: no such browser"}));
  EXPECT_EQ(ClassIDs(), (std::vector<std::string>{"ClockBrowser", "DirectoryBrowser", "CommentViewerBrowser"}));
  // The three loaded browsers have the indexes 0 to 2, so page 5 does not exist.
  EXPECT_EQ(fHost->GetIndex(), 2) << "an ActivePage out of range leaves the last added active";
  EXPECT_EQ(fHost->GetBrowser(0)->GetCaption(), "Studio");
  // The widths were "wide,0". The unreadable first part does not keep the 0 behind it from hiding
  // column 1, and the bad column order does not stop the browser from loading.
  EXPECT_TRUE(fHost->GetBrowser(1)->findChild<QTreeView*>()->isColumnHidden(1));
  EXPECT_TRUE(Logged("WeatherBrowser: no such browser"));
  EXPECT_TRUE(Logged("bad.skb: 2 browser(s) skipped"));

  // A file that is no XML, or none at all, changes nothing.
  for (const std::string& broken : {Folder() + "broken.skb", Folder() + "missing.skb"}) {
    SCOPED_TRACE(broken);
    // Only broken.skb is written, with its elements left open; missing.skb stays absent. Both must
    // throw before the present browsers are touched, so the 3 loaded above are still there.
    if (broken.find("broken") != std::string::npos) std::ofstream(broken) << "<Browsers><ClockBrowser>";
    EXPECT_ANY_THROW(fHost->LoadFromFile(broken));
    EXPECT_EQ(fHost->GetCount(), 3);
  }
}

TEST_P(BrowserHostTest, TheDefaultPresetIsLoadedWhenThereIsOneElseTheRecycleBinComes) {
  fHost->LoadDefaultPreset();
  EXPECT_EQ(ClassIDs(), (std::vector<std::string>{"RecycleBinBrowser"}));
  // There is still no preset file, so this takes the fallback again and has to notice the bin that
  // is already there.
  fHost->LoadDefaultPreset();
  EXPECT_EQ(ClassIDs(), (std::vector<std::string>{"RecycleBinBrowser"})) << "never a second recycle bin";
  Add("ClockBrowser");
  // Saving straight to the preset's path skips the question that the menu entry asks.
  fHost->SaveToFile(fHost->DefaultPresetFile());
  // This host starts empty, so its two browsers can only come from the file.
  std::unique_ptr<TBaseBrowserHostForm> other(NewHost());
  other->LoadDefaultPreset();
  EXPECT_EQ(ClassIDs(), (std::vector<std::string>{"RecycleBinBrowser", "ClockBrowser"}));
  EXPECT_EQ(other->GetCount(), 2);
  EXPECT_EQ(other->GetBrowser(1)->GetClassID(), "ClockBrowser");
}

TEST_P(BrowserHostTest, TheRecycleBinIsFoundUnderItsOwnKey) {
  // The factory is asked for the interface's key, and exactly one class may answer before the test
  // registers another.
  const auto classes = Instance().GetFactory().GetClasses(IRecycleBinBrowser::IID);
  ASSERT_EQ(classes.size(), 1u);
  EXPECT_EQ(classes[0]->GetClassID(), "RecycleBinBrowser");
  auto browserClass = std::dynamic_pointer_cast<IBrowserClass>(classes[0]);
  ASSERT_TRUE(browserClass);
  // The class hands over a form without a parent, so the test has to own it.
  std::unique_ptr<TBaseBrowserForm> made(browserClass->CreateInstanceDefault(nullptr, Instance()));
  EXPECT_TRUE(dynamic_cast<IRecycleBinBrowser*>(made.get()));
  // A host without browsers takes what the key holds first, not a class of that ID.
  Instance().GetFactory().RegisterClass(IRecycleBinBrowser::IID, std::make_shared<TBrowserAdapter<TClockBrowserForm>>(), 1);
  // The clock's class now sits under the recycle bin's key. The fallback brings a clock, which
  // shows that the lookup goes by key and not by the ID "RecycleBinBrowser".
  fHost->LoadDefaultPreset();
  EXPECT_EQ(ClassIDs(), (std::vector<std::string>{"ClockBrowser"}));
}

TEST_P(BrowserHostTest, SaveDefaultPresetAsksFirst) {
  Add("ClockBrowser");
  // Finds an entry by its exact text and triggers it, so the question is asked just as for a
  // click.
  auto trigger = [&](const char* iCaption) {
    for (QAction* action : fHost->AddMenu()->actions())
      if (action->text() == iCaption) action->trigger();
  };
  // "No" has to come first: the file must still be absent after it, and "Yes" would already have
  // written it.
  for (TModalResult answer : {mrNo, mrYes}) {
    SCOPED_TRACE(ModalResultName(answer));
    // The answer is set before the trigger, because the question is asked while the action runs.
    fDialogs->MessageBoxAnswers = {answer};
    trigger("Save Default Preset");
    ASSERT_FALSE(fDialogs->MessageBoxes.empty());
    EXPECT_EQ(fDialogs->MessageBoxes.back().Text, "Save current browsers as default preset?");
    EXPECT_EQ(fs::exists(fHost->DefaultPresetFile()), answer == mrYes);
  }
  // Added after saving, so it is not in the preset; loading must drop it and leave the clock
  // alone.
  Add("CommentViewerBrowser");
  trigger("Load Default Preset");
  EXPECT_EQ(ClassIDs(), (std::vector<std::string>{"ClockBrowser"}));
}

TEST_P(BrowserHostTest, BrowserCommandsArriveThroughTheRouter) {
  // Without browsers nothing moves.
  Execute("BROWSER NEXT");
  Execute("BROWSER PREVIOUS");
  // The condition holds at once, so this is a single round of dispatch and events, enough to
  // deliver the two commands.
  ASSERT_TRUE(Settle([&] { return true; }));
  EXPECT_EQ(fHost->GetIndex(), -1);

  for (const char* id : {"ClockBrowser", "PlaylistFileBrowser", "CommentViewerBrowser"}) Add(id);
  struct TCase {
    const char* Command;
    int From;
    int To;
  };
  // With three browsers the moves wrap around: from 2 the next is 0, and from 0 the previous is 2.
  // The last case ends on index 1, the playlist browser, which the rest of the test needs to be
  // active.
  const TCase cases[] = {{"BROWSER NEXT", 2, 0}, {"BROWSER NEXT", 0, 1}, {"BROWSER PREVIOUS", 0, 2},
                         {"BROWSER PREVIOUS", 2, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Command) + " from " + std::to_string(c.From));
    fHost->SetIndex(c.From);
    Execute(c.Command);
    ASSERT_TRUE(Settle([&] { return fHost->GetIndex() == c.To; })) << fHost->GetIndex();
  }

  // The playlist browser is active: nothing selected inserts nothing.
  auto* playlist = dynamic_cast<TPlaylistFileBrowserForm*>(fHost->GetBrowser(1));
  // The rows must be in the view before cursor commands can move through them.
  ASSERT_TRUE(Settle([&] { return playlist->View()->model()->rowCount() == 2; }));
  Execute("BROWSER INSERT TOP");
  auto selectedRows = [&] { return SelectedRowIndexes(*playlist->View()).size(); };
  // The cursor keys move the list's cursor (which selects), the toggle flips the row's selection.
  Execute("BROWSER FOCUS");
  Execute("BROWSER CURSOR DOWN");
  ASSERT_TRUE(Settle([&] { return selectedRows() == 1; }));
  // The row the cursor landed on is remembered, because the test does not fix whether the first
  // step selects row 0 or row 1.
  const int row = playlist->View()->currentIndex().row();
  ASSERT_GE(row, 0);
  Execute("BROWSER TOGGLE SELECT");
  // The toggle clears the selection but leaves the cursor on its row, so the insert command that
  // follows finds nothing selected.
  ASSERT_TRUE(Settle([&] { return selectedRows() == 0; }));
  Execute("BROWSER INSERT");
  // The list has two rows, so the cursor goes down from row 0 and up from row 1 and always has a
  // row to reach.
  Execute(row == 0 ? "BROWSER CURSOR DOWN" : "BROWSER CURSOR UP");
  ASSERT_TRUE(Settle([&] { return playlist->View()->currentIndex().row() != row && selectedRows() == 1; }));
  // An insertion that must not happen cannot be waited for. It is checked here, after later
  // commands have visibly arrived.
  EXPECT_TRUE(fInserted.empty()) << "nothing was selected while the insert commands came";
  const struct {
    const char* Command;
    TInsertPosition Position;
  } inserts[] = {{"BROWSER INSERT", ipAuto},        {"BROWSER INSERT CURSOR", ipCursor}, {"BROWSER INSERT NEXT", ipNext},
                 {"BROWSER INSERT TOP", ipTop},     {"BROWSER INSERT BOTTOM", ipBottom}};
  for (const auto& c : inserts) {
    SCOPED_TRACE(c.Command);
    // The count is taken before each command, so the wait ends with exactly one new insertion, and
    // back() is the one this command caused.
    const size_t before = fInserted.size();
    Execute(c.Command);
    ASSERT_TRUE(Settle([&] { return fInserted.size() == before + 1; }));
    EXPECT_EQ(fInserted.back().Position, c.Position);
    EXPECT_EQ(fInserted.back().Titles.size(), 1u);
  }

  // "RELOAD" reads the file again.
  std::ofstream(Folder() + "hour.m3u") << "#EXTM3U\n" << Folder() << "song.wav\n";
  Execute("BROWSER RELOAD");
  ASSERT_TRUE(Settle([&] { return playlist->Playlist()->GetCount() == 1; }));
}

TEST_P(BrowserHostTest, HotFoldersOpenFolderBrowsersAndShowTheirValuesInTheMenu) {
  // The old host goes first and the settings are written before the new one is built, so its menu
  // is made with them in place.
  fHost.reset();
  fs::create_directories(Folder() + "R&B");
  // The leading plus picks the folder tree; the entry without it opens a plain folder browser. The
  // plus belongs to neither the caption nor the directory.
  fInstance->GetConfig()->WriteString("gui", "HotDirs", "Item0", "+" + Folder());
  fInstance->GetConfig()->WriteString("gui", "HotDirs", "Item1", Folder() + "R&B");
  fHost.reset(NewHost());
  std::vector<std::string> entries;
  for (QAction* action : fHost->AddMenu()->actions()) entries.push_back(action->text().toStdString());
  EXPECT_NE(std::find(entries.begin(), entries.end(), Folder()), entries.end()) << "the plus is not shown";
  EXPECT_NE(std::find(entries.begin(), entries.end(), Folder() + "R&&B"), entries.end()) << "an ampersand shows as one";
  // Triggered in menu order, so the tree of Item0 ends up before the folder of Item1.
  for (QAction* action : fHost->AddMenu()->actions())
    if (action->text().toStdString() == Folder() || action->text().toStdString() == Folder() + "R&&B") action->trigger();
  EXPECT_EQ(ClassIDs(), (std::vector<std::string>{"DirectoryTreeBrowser", "DirectoryBrowser"}));
  EXPECT_EQ(dynamic_cast<TBaseDirectoryBrowserForm*>(fHost->GetBrowser(0))->Directory(), Folder());
  // The doubled ampersand exists only in the menu text; the browser must get the real path with a
  // single one.
  EXPECT_EQ(dynamic_cast<TBaseDirectoryBrowserForm*>(fHost->GetBrowser(1))->Directory(), Folder() + "R&B");
}

TEST_P(BrowserHostTest, ASeparateWindowWithoutToolbarButtonCannotBeClosed) {
  // The settings are written before each host is made. Without the toolbar button close() is
  // refused and the window stays visible; with the button it closes and is hidden.
  for (bool button : {false, true}) {
    SCOPED_TRACE(button ? "with a toolbar button" : "without");
    fInstance->GetConfig()->WriteOnOff("gui", "Browser", "ToolbarButton", button);
    fInstance->GetConfig()->WriteOnOff("gui", "Browser", "SeparateWindow", true);
    std::unique_ptr<TBaseBrowserHostForm> host(NewHost());
    EXPECT_TRUE(host->isWindow());
    host->close();
    EXPECT_EQ(host->isVisible(), !button);
  }
}

// The navigation pane's stack of page buttons: fixed without "ResizablePanes";
// with it, its splitter takes large buttons off the stack and the pages keep
// small icon buttons in the icon panel.
TEST_P(BrowserHostTest, ResizablePanesLetTheStackOfPageButtonsShrinkIntoIcons) {
  if (GetParam() != TBrowserHostOptions::hsNavigationPane) GTEST_SKIP() << "the tabs have no stack of buttons";
  for (bool resizable : {false, true}) {
    SCOPED_TRACE(resizable ? "resizable" : "fixed");
    fInstance->GetConfig()->WriteOnOff("gui", "Browser", "ResizablePanes", resizable);
    // The new host is built before reset deletes the old one, so two exist for a moment. It reads
    // the setting written just above.
    fHost.reset(NewHost());
    for (const char* id : {"DirectoryBrowser", "PlaylistFileBrowser", "ClockBrowser"}) Add(id);
    auto& pane = dynamic_cast<TNewBrowserHostForm&>(*fHost);
    // One round of events lets the layout settle before visibility is asked.
    Settle([] { return true; });
    EXPECT_EQ(pane.Splitter()->isVisible(), resizable);
    EXPECT_EQ(pane.IconPanel()->isVisible(), resizable);
    // Collects for each page whether its large button and its icon are visible. In the resizable
    // pane a page should have exactly one of the two.
    auto shown = [&] {
      std::vector<bool> large, icons;
      for (int i = 0; i < pane.GetCount(); ++i) {
        large.push_back(pane.PageButton(i)->isVisible());
        icons.push_back(pane.IconButton(i)->isVisible());
      }
      return std::pair{large, icons};
    };
    // Asks for one large button in both rounds; the fixed stack has to ignore it and keep all 3.
    pane.SetLargeButtonCount(1);
    if (!resizable) {
      EXPECT_EQ(pane.LargeButtonCount(), 3) << "a fixed stack keeps every button";
      EXPECT_EQ(shown().second, (std::vector<bool>{false, false, false}));
      continue;
    }
    // The stack keeps its first pages: page 0 stays large, pages 1 and 2 become icons.
    EXPECT_EQ(shown().first, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(shown().second, (std::vector<bool>{false, true, true}));
    // A page whose large button left the stack is opened by its icon.
    pane.IconButton(1)->click();
    EXPECT_EQ(pane.GetIndex(), 1);
    EXPECT_TRUE(pane.IconButton(1)->isChecked());
    // Dragging the splitter up by two buttons' height brings two back; down, takes them off again.
    const int step = pane.PageButton(0)->sizeHint().height();
    const QPoint start = pane.Splitter()->rect().center();
    QTest::mousePress(pane.Splitter(), Qt::LeftButton, {}, start);
    // Built by hand so that the move carries a held left button and a matching global position.
    // One pixel beyond two button heights takes the count from 1 to 3.
    QMouseEvent up(QEvent::MouseMove, QPointF(start.x(), start.y() - 2 * step - 1),
                   pane.Splitter()->mapToGlobal(QPointF(start.x(), start.y() - 2 * step - 1)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane.Splitter(), &up);
    EXPECT_EQ(pane.LargeButtonCount(), 3);
    // Positions are measured from where the button was pressed. Three heights and a pixel below it
    // leave no large button, and the count must stop at 0.
    QMouseEvent down(QEvent::MouseMove, QPointF(start.x(), start.y() + 3 * step + 1),
                     pane.Splitter()->mapToGlobal(QPointF(start.x(), start.y() + 3 * step + 1)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(pane.Splitter(), &down);
    QTest::mouseRelease(pane.Splitter(), Qt::LeftButton, {}, start);
    EXPECT_EQ(pane.LargeButtonCount(), 0);
    EXPECT_EQ(shown().second, (std::vector<bool>{true, true, true}));
    // Closing a page takes its icon with it.
    fHost->DeleteBrowser(0);
    // Two pages remain, with the indexes 0 and 1, so asking for icon 2 gives null instead of a
    // stale button.
    EXPECT_EQ(pane.IconButton(2), nullptr);
    EXPECT_TRUE(pane.IconButton(0)->isVisible());
  }
}

// Gives the suite its two looks. The lambda names the runs, so a failure reads "Tabs" or
// "NavigationPane" instead of a number.
INSTANTIATE_TEST_SUITE_P(BothLooks, BrowserHostTest,
                         ::testing::Values(TBrowserHostOptions::hsTabs, TBrowserHostOptions::hsNavigationPane),
                         [](const auto& iInfo) { return iInfo.param == TBrowserHostOptions::hsTabs ? "Tabs" : "NavigationPane"; });

}  // namespace
}  // namespace skarvel::test
