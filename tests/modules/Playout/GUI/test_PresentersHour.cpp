// A presenter's hour through the playout's main window: songs dragged from
// the folder browser into the playlist, a station ID taken from the music
// library's tree, automation run across them, and the order proved by what
// went on air.
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QTemporaryDir>

#include <filesystem>

#include "Classes/lists/DatabaseList.h"
#include "GUI/Browsers/BrowserHost.h"
#include "GUI/Browsers/DatabaseBrowsers.h"
#include "GUI/Browsers/FileBrowsers.h"
#include "GUI/Browsers/TestLibrary.h"
#include "GUI/DB/DBItemListModel.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/PlaylistWindow.h"
#include "MainFormTestSupport.h"
#include "modules/Cartwall/GUI/CartPlayerForm.h"
#include "modules/Cartwall/GUI/CartwallForm.h"
#include "modules/Cartwall/GUI/CartwallPageForm.h"

namespace skarvel::test {
namespace {

class PresentersHourTest : public MainFormFixture {
 protected:
  QTemporaryDir fMusic;
  std::unique_ptr<TTestLibrary> fLibrary;

  void TearDown() override {
    if (auto list = Instance().GetDatabases()) list->Clear();
    fLibrary.reset();
    MainFormFixture::TearDown();
  }
  std::string MusicFolder() const { return fMusic.path().toStdString() + "/"; }
  // A tone file under a name of the presenter's folder.
  std::string ToneFile(const std::string& iName, int iFrequency, double iSeconds) {
    const std::string path = MusicFolder() + iName;
    std::filesystem::copy_file(SineFile(iFrequency, iSeconds), path);
    return path;
  }
  static std::vector<std::string> Titles(IPlaylist& iList) {
    std::vector<std::string> titles;
    for (int i = 0; i < iList.GetCount(); ++i) titles.push_back(iList.GetItem(i)->GetTitle());
    return titles;
  }
};

TEST_F(PresentersHourTest, DraggedSongsAndALibraryStationIDPlayInOrderOnAir) {
  // The presenter's folder: three songs; the library holds the station ID.
  ToneFile("1 Opener.wav", 400, 2.0);
  ToneFile("2 Ballad.wav", 600, 2.0);
  ToneFile("3 Closer.wav", 800, 2.0);
  std::filesystem::create_directory(MusicFolder() + "library");
  fLibrary = std::make_unique<TTestLibrary>(Instance(), MusicFolder() + "library/music.skdb", "Music");
  fLibrary->AddStorage("Jingles", MusicFolder() + "library/");
  const std::string stationFile = ToneFile("library/Station ID.wav", 1000, 2.0);
  Instance().GetDatabases()->Add(fLibrary->Database);
  fLibrary->Database->SetActiveSync();
  {
    auto stationID = CreateInstanceObject<TFilePlaylistItem>(Instance());
    stationID->SetFilename(stationFile);
    stationID->SetTitle("Station ID");
    stationID->SetArtist("Skarvel FM");
    fLibrary->Database->SavePlaylistItem(stationID);
  }

  auto* host = dynamic_cast<TBaseBrowserHostForm*>(fForm->BrowserHost());
  ASSERT_NE(host, nullptr);
  TBrowserCreateParams folder;
  folder.Directory = MusicFolder();
  auto* files = new TDirectoryBrowserForm(nullptr, Instance(), folder);
  host->AddBrowser(files);
  auto* library = new TDatabaseBrowserForm(nullptr, Instance(), {});
  host->AddBrowser(library);
  auto show = [&](TBaseBrowserForm* iBrowser) {
    for (int i = 0; i < host->GetCount(); ++i)
      if (host->GetBrowser(i) == iBrowser) host->SetIndex(i);
    ASSERT_EQ(host->ActiveBrowser(), iBrowser);
  };
  auto control = Control(0);
  TPlaybackTreeView& view = fForm->PlaylistWindow(0)->View();

  // Drag the three songs from the folder browser into the empty playlist.
  show(files);
  QTreeView& list = *files->Tree();
  ASSERT_TRUE(StepUntil([&] { return list.model()->rowCount() == 3; }));
  list.selectAll();
  std::unique_ptr<QMimeData> dragged(list.model()->mimeData(SelectedRowIndexes(list)));
  ASSERT_TRUE(dragged);
  const QPoint below(20, view.viewport()->height() - 5);
  QDragEnterEvent enter(below, Qt::CopyAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view.viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(below, Qt::CopyAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view.viewport(), &drop);
  ASSERT_TRUE(StepUntil([&] { return control->GetCount() == 3; })) << control->GetCount();

  // The station ID from the library's tree goes to the bottom.
  show(library);
  TDatabaseTreeView& tree = *library->TreeView();
  TDatabaseTreeModel& model = tree.Model();
  auto open = [&](const QModelIndex& iParent, const std::string& iCaption) {
    tree.expand(iParent);
    // A branch the view has not laid out yet is asked for as its layout would.
    if (model.canFetchMore(iParent)) model.fetchMore(iParent);
    EXPECT_TRUE(StepUntil([&] { return !model.IsLoading(iParent) && model.rowCount(iParent) > 0; }))
        << iCaption << " loading " << model.IsLoading(iParent) << " rows " << model.rowCount(iParent) << " connected "
        << TDatabaseTreeModel::IsConnected(fLibrary->Database) << " can fetch " << model.canFetchMore(iParent);
    for (int r = 0; r < model.rowCount(iParent); ++r)
      if (model.index(r, 0, iParent).data().toString().toStdString() == iCaption) return model.index(r, 0, iParent);
    ADD_FAILURE() << "no node " << iCaption;
    return QModelIndex();
  };
  ASSERT_TRUE(StepUntil([&] { return model.rowCount() == 1; }));
  const QModelIndex artist = open(open(model.index(0, 0), "Artists"), "Skarvel FM");
  const QModelIndex item = open(artist, "Station ID");
  ASSERT_TRUE(item.isValid());
  tree.selectionModel()->select(item, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  host->RunBrowserCommand(bcInsertBottom);
  ASSERT_TRUE(StepUntil([&] { return control->GetCount() == 4; }));
  EXPECT_EQ(Titles(*control), (std::vector<std::string>{"1 Opener", "2 Ballad", "3 Closer", "Station ID"}));

  // Automation plays them one after the other: the air hears them in order.
  fAir->Take();
  QTest::mouseClick(&fForm->PlaylistWindow(0)->Button(cbbAuto), Qt::LeftButton);
  Step();
  QTest::mouseClick(&fForm->PlaylistWindow(0)->Button(cbbPlay), Qt::LeftButton);
  std::vector<float> air;
  for (int second = 0; second < 12; ++second) {
    PlayFor(1000);
    const std::vector<float> taken = fAir->Take();
    air.insert(air.end(), taken.begin(), taken.end());
  }
  std::vector<int> order;
  for (const TToneSegment& segment : Timeline(air, {400, 600, 800, 1000}))
    if (order.empty() || order.back() != segment.Frequency) order.push_back(segment.Frequency);
  EXPECT_EQ(order, (std::vector<int>{400, 600, 800, 1000})) << ::testing::PrintToString(Timeline(air, {400, 600, 800, 1000}));
  // Each played for most of its two seconds.
  for (const TToneSegment& segment : Timeline(air, {400, 600, 800, 1000}))
    EXPECT_GT(segment.To - segment.From, kPlayoutRate * 3 / 2) << segment;
}


// The running order changed by hand as a presenter does: a song cut with
// Ctrl+X and pasted with Ctrl+V at the top, one deleted with Del, one
// skipped from the context menu, one moved up by the remote's words; then
// automation, NEXT, assist, and a cart from the cartwall. The air and the
// play log hear the new order.
TEST_F(PresentersHourTest, AnOrderChangedByKeysMenuAndCommandsIsWhatGoesOnAir) {
  TMessageRecorder playLog(Instance(), std::dynamic_pointer_cast<IObservable>(Instance().GetLogger()));
  auto control = Control(0);
  const std::vector<int> tones = {400, 600, 800, 1000, 1200};
  for (int frequency : tones) control->Add(SineItem(frequency, 2.0));
  IPlaylistPtr carts = Instance().GetFactory().CreatePlaylist();
  carts->Add(SineItem(1500, 1.0));
  ASSERT_TRUE(Cartwall()->GetActivePage()->AddPlaylistItems(carts, {0, 0}, false));
  Step();
  TPlaylistWindow& window = *fForm->PlaylistWindow(0);
  TPlaybackTreeView& view = window.View();
  auto order = [&] { return Titles(*control); };
  auto focus = [&](const std::string& iTitle) {
    for (int row = 0; row < view.model()->rowCount(); ++row)
      if (view.ItemAt(row) && view.ItemAt(row)->GetTitle() == iTitle) return view.FocusRow(row);
    ADD_FAILURE() << "no row " << iTitle;
  };
  fForm->activateWindow();
  view.setFocus();

  // 1000 Hz cut and pasted above the first song, by the keys.
  focus("1000 Hz");
  QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
  Step();
  focus("400 Hz");
  QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(StepUntil([&] { return control->GetCount() == 5; }));
  EXPECT_EQ(order(), (std::vector<std::string>{"1000 Hz", "400 Hz", "600 Hz", "800 Hz", "1200 Hz"}));
  // 600 Hz deleted with Del.
  ASSERT_TRUE(StepUntil([&] { return view.model()->rowCount() == 5; }));
  focus("600 Hz");
  QTest::keyClick(&view, Qt::Key_Delete);
  Step();
  EXPECT_EQ(order(), (std::vector<std::string>{"1000 Hz", "400 Hz", "800 Hz", "1200 Hz"}));
  // 400 Hz skipped from the context menu.
  ASSERT_TRUE(StepUntil([&] { return view.model()->rowCount() == 4; }));
  focus("400 Hz");
  view.PopupMenuPopup();
  view.MenuEntry("Skip")->trigger();
  Step();
  EXPECT_EQ(control->GetMetadata(1)->GetState(), pisSkipped);
  // 1200 Hz moved up past 800 Hz by the remote's words.
  focus("1200 Hz");
  auto router = Instance().RequireService<ICommandRouter>();
  EXPECT_TRUE(router->ExecuteCommand("PLAYLIST 1 MOVE UP").Succeeded());
  ASSERT_TRUE(StepUntil([&] { return order().at(2) == "1200 Hz"; })) << ::testing::PrintToString(order());
  EXPECT_EQ(order(), (std::vector<std::string>{"1000 Hz", "400 Hz", "1200 Hz", "800 Hz"}));

  // Automation from the top: 1000 Hz; NEXT after a second starts 1200 Hz (400 Hz is skipped).
  fAir->Take();
  QTest::mouseClick(&window.Button(cbbAuto), Qt::LeftButton);
  Step();
  ASSERT_TRUE(control->GetAutomation());
  QTest::mouseClick(&window.Button(cbbPlay), Qt::LeftButton);
  std::vector<float> air;
  auto play = [&](int iMilliseconds) {
    for (int done = 0; done < iMilliseconds; done += 250) {
      PlayFor(250);
      const std::vector<float> taken = fAir->Take();
      air.insert(air.end(), taken.begin(), taken.end());
    }
  };
  play(1000);
  QTest::mouseClick(&window.Button(cbbNext), Qt::LeftButton);
  play(500);
  // Assist: 1200 Hz plays to its end, and nothing follows by itself.
  QTest::mouseClick(&window.Button(cbbAssist), Qt::LeftButton);
  Step();
  EXPECT_FALSE(control->GetAutomation());
  play(3500);
  const int64_t silenceFrom = static_cast<int64_t>(air.size()) / 2;
  // A cart sounds in the pause; then the presenter starts 800 Hz by hand.
  auto& cartwall = dynamic_cast<TCartwallForm&>(*fForm->CartwallWindow());
  TCartPlayerForm* face = cartwall.PageForm()->FaceOf(
      std::dynamic_pointer_cast<ICartwallItem>(Cartwall()->GetActivePage()->GetItems()->GetItem(0)));
  ASSERT_NE(face, nullptr);
  QTest::mouseClick(face, Qt::LeftButton);
  play(1500);
  QTest::mouseClick(&window.Button(cbbNext), Qt::LeftButton);
  play(2500);

  std::vector<int> heard;
  const std::vector<TToneSegment> timeline = Timeline(air, {400, 600, 800, 1000, 1200, 1500});
  for (const TToneSegment& segment : timeline)
    if (heard.empty() || heard.back() != segment.Frequency) heard.push_back(segment.Frequency);
  EXPECT_EQ(heard, (std::vector<int>{1000, 1200, 1500, 800})) << ::testing::PrintToString(timeline);
  // In assist 1200 Hz ended by itself, and 800 Hz waited for NEXT, a second and a half after the pause began.
  for (const TToneSegment& segment : timeline) {
    if (segment.Frequency == 1200) {
      EXPECT_LE(segment.To, silenceFrom) << segment;
    }
    if (segment.Frequency == 800) {
      EXPECT_GE(segment.From, silenceFrom + kPlayoutRate) << segment;
    }
  }

  // The play log: the songs in the order they went on air, and the cart.
  Settle();
  std::vector<std::string> started;
  for (const auto& entry : playLog.Of(MSG_ITEM_START))
    if (auto item = std::dynamic_pointer_cast<IPlaylistItem>(entry.ExtData)) started.push_back(item->GetTitle());
  EXPECT_EQ(started, (std::vector<std::string>{"1000 Hz", "1200 Hz", "1500 Hz", "800 Hz"}));
}

TEST_F(PresentersHourTest, TheDatabaseButtonOpensTheLibraryWindowWhoseItemsGoToThePlaylist) {
  // No database asks for the button: it is not there.
  EXPECT_FALSE(fForm->Action(maDatabase)->isVisible());
  EXPECT_FALSE(fForm->ToolButtonShown("Database"));

  // One database, whose file cannot be: a plain button that only says the
  // database is not up.
  auto broken = CreateInstanceObject<TLocalSQLDBConnection>(Instance());
  broken->SetDatabaseID("{Broken}");
  broken->SetFilename(MusicFolder() + "missing/folder/broken.skdb");
  broken->SetCustomCaption("Broken");
  Instance().GetDatabases()->Add(broken);
  fForm->UpdateDatabases();
  EXPECT_TRUE(fForm->Action(maDatabase)->isVisible());
  EXPECT_TRUE(fForm->ToolButtonShown("Database"));
  EXPECT_EQ(fForm->Menu(mmDatabases)->actions().size(), 1);
  EXPECT_EQ(fForm->ToolButton("Database")->menu(), nullptr);
  fForm->Action(maDatabase)->trigger();
  ASSERT_FALSE(fDialogs->MessageBoxes.empty());
  EXPECT_EQ(fDialogs->MessageBoxes.back().Text, "The database is not connected.");
  EXPECT_EQ(fForm->DatabaseWindow("{Broken}"), nullptr);

  // A second, connected one: the button drops the menu of both down.
  std::filesystem::create_directory(MusicFolder() + "library");
  fLibrary = std::make_unique<TTestLibrary>(Instance(), MusicFolder() + "library/music.skdb", "Music");
  fLibrary->AddStorage("Jingles", MusicFolder() + "library/");
  const std::string stationFile = ToneFile("library/Station ID.wav", 1000, 2.0);
  Instance().GetDatabases()->Add(fLibrary->Database);
  const std::string id = fLibrary->Database->GetDatabaseID();
  fLibrary->Database->SetActiveSync();
  {
    auto stationID = CreateInstanceObject<TFilePlaylistItem>(Instance());
    stationID->SetFilename(stationFile);
    stationID->SetTitle("Station ID");
    fLibrary->Database->SavePlaylistItem(stationID);
  }
  fForm->UpdateDatabases();
  ASSERT_EQ(fForm->Menu(mmDatabases)->actions().size(), 2);
  EXPECT_EQ(fForm->Menu(mmDatabases)->actions()[1]->text().toStdString(), "Music");
  EXPECT_EQ(fForm->ToolButton("Database")->menu(), fForm->Menu(mmDatabases));
  fForm->Menu(mmDatabases)->actions()[1]->trigger();
  TDBMainForm* window = fForm->DatabaseWindow(id);
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_TRUE(window->InsertAction()->isVisible());
  // The entry again shows the same window.
  fForm->DatabaseMenuClick(1);
  EXPECT_EQ(fForm->DatabaseWindow(id), window);

  // The chosen library item goes to the playlist the browser feeds.
  window->Navigate(TDBMainForm::bkEverything);
  ASSERT_TRUE(StepUntil([&] { return window->Model().Ready() && window->Model().RowObject(0) != nullptr; }));
  window->ItemList()->selectRow(0);
  auto control = Control(0);
  const int before = control->GetCount();
  window->InsertAction()->trigger();
  ASSERT_TRUE(StepUntil([&] { return control->GetCount() == before + 1; })) << control->GetCount();
  EXPECT_EQ(Titles(*control).back(), "Station ID");

  // Once the database no longer asks for the button, its window closes.
  TDBOptions options = fLibrary->Database->GetOptions();
  options.Exclude(dboDatabaseButtonInPlayoutWindow);
  fLibrary->Database->SetOptions(options);
  fForm->UpdateDatabases();
  EXPECT_EQ(fForm->DatabaseWindow(id), nullptr);
  EXPECT_EQ(fForm->Menu(mmDatabases)->actions().size(), 1);
  broken->SetEnabled(false);
  fForm->UpdateDatabases();
  EXPECT_FALSE(fForm->Action(maDatabase)->isVisible());
  EXPECT_TRUE(fForm->Menu(mmDatabases)->isEmpty());
}

// The Database button follows the database list while the window is open:
// every change below goes to the list or its databases, none to the window.
TEST_F(PresentersHourTest, TheDatabaseButtonFollowsTheDatabaseList) {
  auto list = Instance().GetDatabases();
  auto unconnected = [&](const std::string& iID, const std::string& iCaption) {
    auto database = CreateInstanceObject<TLocalSQLDBConnection>(Instance());
    database->SetDatabaseID(iID);
    database->SetFilename(MusicFolder() + "missing/folder/" + iCaption + ".skdb");
    database->SetCustomCaption(iCaption);
    return database;
  };
  auto news = unconnected("{News}", "News");
  auto archive = unconnected("{Archive}", "Archive");
  auto buttonOption = [](const std::shared_ptr<TLocalSQLDBConnection>& iDatabase, bool iOn) {
    TDBOptions options = iDatabase->GetOptions();
    iDatabase->SetOptions(iOn ? options.Include(dboDatabaseButtonInPlayoutWindow)
                              : options.Exclude(dboDatabaseButtonInPlayoutWindow));
  };
  auto entries = [&] {
    std::vector<std::string> result;
    for (QAction* action : fForm->Menu(mmDatabases)->actions()) result.push_back(action->text().toStdString());
    return result;
  };
  struct TChange {
    const char* What;
    std::function<void()> Change;
    std::vector<std::string> Entries;
  };
  const std::vector<TChange> changes = {
      {"one added", [&] { list->Add(news); }, {"News"}},
      {"a second added", [&] { list->Add(archive); }, {"News", "Archive"}},
      {"renamed", [&] { archive->SetCustomCaption("Old Archive"); }, {"News", "Old Archive"}},
      {"the option switched off", [&] { buttonOption(news, false); }, {"Old Archive"}},
      {"the option switched on", [&] { buttonOption(news, true); }, {"News", "Old Archive"}},
      {"disabled", [&] { archive->SetEnabled(false); }, {"News"}},
      {"removed", [&] { list->Remove(news); }, {}},
  };
  for (const TChange& change : changes) {
    change.Change();
    EXPECT_TRUE(StepUntil([&] { return entries() == change.Entries; }))
        << change.What << ": " << ::testing::PrintToString(entries());
    // None hides the button, one opens directly, several drop the menu down.
    const bool shown = !change.Entries.empty();
    EXPECT_EQ(fForm->Action(maDatabase)->isVisible(), shown) << change.What;
    EXPECT_EQ(fForm->ToolButtonShown("Database"), shown) << change.What;
    EXPECT_EQ(fForm->ToolButton("Database")->menu(), change.Entries.size() > 1 ? fForm->Menu(mmDatabases) : nullptr)
        << change.What;
  }

  // A connected library's window, opened through the button alone, closes
  // when the library leaves the list.
  std::filesystem::create_directory(MusicFolder() + "library");
  fLibrary = std::make_unique<TTestLibrary>(Instance(), MusicFolder() + "library/music.skdb", "Music");
  list->Add(fLibrary->Database);
  fLibrary->Database->SetActiveSync();
  const std::string id = fLibrary->Database->GetDatabaseID();
  ASSERT_TRUE(StepUntil([&] { return entries() == std::vector<std::string>{"Music"}; }));
  fForm->Action(maDatabase)->trigger();
  ASSERT_NE(fForm->DatabaseWindow(id), nullptr);
  QPointer<QWidget> window = fForm->DatabaseWindow(id);
  list->Remove(fLibrary->Database);
  EXPECT_TRUE(StepUntil([&] { return window.isNull(); }));
  EXPECT_EQ(fForm->DatabaseWindow(id), nullptr);
  EXPECT_FALSE(fForm->Action(maDatabase)->isVisible());
}

}  // namespace
}  // namespace skarvel::test
