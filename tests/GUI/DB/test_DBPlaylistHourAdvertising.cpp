// The hour list of the database manager's "Playlist" page on an SQLite
// database that the instance's database list holds: its marker and
// attribute columns and the icons of its rows for a stored hour, and the
// advertising blocks put into the hour and refreshed from the bookings
// through the advertising module, read back from the database.
#include <QAction>
#include <QFont>
#include <QHeaderView>
#include <QMenu>
#include <QPixmap>

#include <gtest/gtest.h>

#include "Classes/core/Clock.h"
#include "Classes/lists/DatabaseList.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "DB/DBTools.h"
#include "DBManagerTestSupport.h"
#include "DBObjectsTestSupport.h"
#include "GUI/DB/DBMainForm.h"
#include "GUI/DB/DBMainFormPages.h"
#include "GUI/DB/DBPlaylistPage.h"
#include "GUI/DB/DBPlaylistTreeView.h"
#include "Playlist/ItemTools.h"
#include "Playlist/StandardAttributes.h"
#include "modules/DBAdvertising/DBAdvertisingModule.h"
#include "modules/DBAdvertising/DBAdvertisingTools.h"
#include "support/DialogDoubles.h"

namespace skarvel::test {
namespace {

TDateTime HourSlot(int iHour) {
  TDateTime value = 0;
  TryEncodeDateTime({2026, 3, 2, iHour, 0, 0, 0}, value);
  return value;
}

class THourInstance : public TDBAccessTestInstance {
 public:
  std::shared_ptr<TDatabaseList> Databases = Provide<IDatabaseList>(CreateInstanceObject<TDatabaseList>(*this, true));
};

// A local SQLite database in the instance's list (the advertising update
// finds the hour's database there), songs of a quarter of an hour and spots.
class HourPage : public ::testing::Test, protected TDBDialogAnswers {
 protected:
  HourPage() {
    const std::string file = fInstance.GetRootFolder() + "hours.skdb";
    CreateSQLiteTestDatabase(file, "{H}");
    // Storage 1 in the instance's root holds the library's files.
    auto storage = TLocalSQLDBConnection::CreateConnection(file, "OFF", "")->PrepareStatement(
        "INSERT INTO storages (name, defaultLocation) VALUES ('Music', :l)");
    storage->SetStringByName("l", fInstance.GetRootFolder() + "storage/");
    storage->ExecuteUpdatePrepared();
    fDatabase = CreateInstanceObject<TLocalSQLDBConnection>(fInstance);
    fDatabase->SetDatabaseID("{H}");
    fDatabase->SetFilename(file);
    fDatabase->SetActiveSync();
    fInstance.Databases->Add(fDatabase);
    fAccess = std::dynamic_pointer_cast<TDBAccess>(fDatabase->CreateAccess(true));
  }
  ~HourPage() override {
    fPage.reset();
    if (fModule) fModule->Finalize();
    CloseInstanceWindows();
    fInstance.Databases->Clear();
    // The dispatch threads finish what the list's change sent before the instance goes.
    fClock->RunUntilIdle();
  }

  // A library file item; its ID.
  std::string Store(const std::string& iTitle, TPlaylistItemType iType, TTimeValue iDuration,
                    const std::vector<std::pair<std::string, std::string>>& iAttributes = {},
                    const std::vector<std::pair<TCuePositionType, double>>& iPositions = {}) {
    auto item = std::dynamic_pointer_cast<IFilePlaylistItem>(
        fInstance.GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "File"));
    item->SetFilename(fInstance.GetRootFolder() + "storage/" + iTitle + ".wav");
    item->SetTitle(iTitle);
    item->SetItemType(iType);
    item->SetDuration(iDuration);
    for (const auto& [name, value] : iAttributes) item->GetAttributes()->SetValue(name, value);
    for (const auto& [type, seconds] : iPositions) item->SetCuePosition(type, seconds);
    return fAccess->AddPlaylistItem(item, "");
  }
  IPlaylistItemPtr Library(const std::string& iID) { return fAccess->CreatePlaylistItem(iID, false); }
  IPlaylistPtr Stored(TDateTime iSlot) {
    TDBPlaylistVersionInfo version;
    return fAccess->GetPlaylist(iSlot, "1", 0, version);
  }
  void StartModule() {
    fModule = CreateInstanceObject<TDBAdvertisingModule>(fInstance);
    fModule->Initialize();
  }
  TDBPlaylistPage& Open() {
    fPage = std::make_unique<TDBPlaylistPage>(fInstance, fAccess, "1", true);
    fPage->show();
    return *fPage;
  }
  // The view's rows as they are now.
  TDBMainTextPlaylistTreeView& SyncedView() {
    TDBMainTextPlaylistTreeView& view = *fPage->View();
    // The rows follow the list's messages.
    EXPECT_TRUE(WaitForGUI([&] {
      view.Rows().Sync();
      return view.model()->rowCount() == fPage->Content()->GetCount();
    }));
    return view;
  }

  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>(HourSlot(10) + 1.0 / 48);
  TClockScope fScope{fClock};
  test::TDialogServiceScope fDialogs;
  THourInstance fInstance;
  std::shared_ptr<TLocalSQLDBConnection> fDatabase;
  std::shared_ptr<TDBAccess> fAccess;
  std::shared_ptr<TDBAdvertisingModule> fModule;
  std::unique_ptr<TDBPlaylistPage> fPage;
};

// ------------------------------------------------------------ columns and icons

class HourColumns : public HourPage {
 protected:
  void SetUp() override {
    // The instance's attributes, then the database's: "mood" is the instance's "Mood" again.
    auto own = CreateInstanceObject<TStandardAttributeList>(fInstance, true);
    Define(*own, {{"Mood", akSingleLine}, {"Recorded", akDateTime}});
    fInstance.GetServices().RegisterService<IStandardAttributeList>(own);
    auto database = CreateInstanceObject<TStandardAttributeList>(fInstance, true);
    Define(*database, {{"mood", akSingleLine}, {"Tempo", akSingleLine}});
    fAccess->SetConfigValue("StandardAttributes", database->GetXML(false));
    fAccess->ReloadConfig();
  }
  void Define(TStandardAttributeList& ioList, const std::vector<std::pair<std::string, TAttributeKind>>& iAttributes) {
    for (const auto& [name, kind] : iAttributes) {
      auto attribute = CreateInstanceObject<TStandardAttribute>(fInstance);
      attribute->SetName(name);
      attribute->SetKind(kind);
      ioList.Add(attribute);
    }
  }
  // Text, icon names and font of a cell of the view.
  struct TCell {
    std::string Text, State, Image;
    bool Bold = false;
  };
  TCell Cell(const QModelIndex& iRow, int iColumn) {
    const QModelIndex index = iRow.sibling(iRow.row(), iColumn);
    const QStringList names = index.data(DBPlaylistImageNamesRole).toStringList();
    return {index.data(Qt::DisplayRole).toString().toStdString(), names.value(0).toStdString(),
            names.value(1).toStdString(), index.data(Qt::FontRole).value<QFont>().bold()};
  }
};

TEST_F(HourColumns, MarkersAndAttributesFollowTheEightColumnsAndRowsShowTheirKindAndState) {
  const std::string song1 = Store("Song 1", pitMusic, 900, {{"Mood", "calm"}, {"Recorded", "2026-03-02T10:15:30"},
                                                            {"Tempo", "fast"}},
                                  {{ptCueIn, 75}, {ptOutro, 190.5}});
  const std::string song2 = Store("Song 2", pitMusic, 900, {{"Mood", "calm"}});
  const std::string song3 = Store("Song 3", pitMusic, 900);
  const std::string song4 = Store("Song 4", pitMusic, 900);
  const std::string jingle = Store("Jingle", pitJingle, 10);
  // The stored hour: the library's song, one changed in the playlist (hard
  // fixed time, another mood), one padded and skipped, one with its mix
  // locked, another database's placeholder and a container holding the jingle.
  IPlaylistPtr hour = fInstance.GetFactory().CreatePlaylist();
  hour->Add(Library(song1));
  IPlaylistItemPtr changed = Library(song2);
  changed->SetTiming(timHard);
  changed->GetAttributes()->SetValue("Mood", "wild");
  changed->SetCustomized(true);
  hour->Add(changed);
  IPlaylistItemPtr padded = Library(song3);
  padded->SetPadding(5);
  padded->SetCustomized(true);
  hour->Add(padded);
  IPlaylistItemPtr locked = Library(song4);
  locked->SetAutoMixLocked(true);
  locked->SetCustomized(true);
  hour->Add(locked);
  IPlaylistItemPtr foreign = fInstance.GetFactory().CreateDummyPlaylistItem();
  foreign->SetItemType(pitMusic);
  foreign->SetDuration(900);
  foreign->SetDatabase("{elsewhere}");
  foreign->SetTitle("Elsewhere");
  hour->Add(foreign);
  IPlaylistPtr inside = fInstance.GetFactory().CreatePlaylist();
  inside->Add(Library(jingle));
  hour->Add(CreateContainerFromPlaylist(fInstance, inside, true));
  hour->GetMetadata(2)->SetState(pisSkipped);
  fAccess->SavePlaylist("1", HourSlot(10), 0, hour);

  Open();
  EXPECT_TRUE(fDialogs->MessageTexts().empty()) << fDialogs->MessageTexts().front();
  ASSERT_EQ(fPage->Content()->GetCount(), 6);
  TDBMainTextPlaylistTreeView& view = SyncedView();
  QAbstractItemModel& model = *view.model();
  ASSERT_EQ(model.rowCount(), 6);

  // Captions: the eight, seventeen markers (hidden), the three attributes (shown).
  const int firstMarker = TEXT_PLAYLIST_COLUMN_COUNT, firstAttribute = firstMarker + CUE_POSITION_TYPE_COUNT;
  ASSERT_EQ(model.columnCount(), firstAttribute + 3);
  auto caption = [&](int iColumn) { return model.headerData(iColumn, Qt::Horizontal).toString().toStdString(); };
  EXPECT_EQ(caption(colTitle), "Title");
  EXPECT_EQ(caption(firstMarker), "Cue In");
  EXPECT_EQ(caption(firstMarker + ptOutro), "Outro");
  EXPECT_EQ(caption(firstAttribute - 1), "Anchor");
  EXPECT_EQ(caption(firstAttribute), "Mood");
  EXPECT_EQ(caption(firstAttribute + 1), "Recorded");
  EXPECT_EQ(caption(firstAttribute + 2), "Tempo");
  for (int column = firstMarker; column < firstAttribute; ++column) EXPECT_TRUE(view.isColumnHidden(column)) << column;
  for (int column = firstAttribute; column < model.columnCount(); ++column) {
    EXPECT_FALSE(view.isColumnHidden(column)) << column;
    EXPECT_EQ(view.header()->sectionSize(column), 120) << column;
  }

  auto row = [&](int iRow) { return model.index(iRow, 0); };
  // Markers as minutes and seconds, empty where none is set; attributes by their kind.
  EXPECT_EQ(Cell(row(0), firstMarker + ptCueIn).Text, "1:15");
  EXPECT_EQ(Cell(row(0), firstMarker + ptOutro).Text, "3:10");
  EXPECT_EQ(Cell(row(0), firstMarker + ptFadeIn).Text, "");
  EXPECT_EQ(Cell(row(1), firstMarker + ptCueIn).Text, "");
  EXPECT_EQ(Cell(row(4), firstMarker + ptCueIn).Text, "");  // a dummy has no markers
  EXPECT_EQ(Cell(row(5), firstMarker + ptCueIn).Text, "");
  EXPECT_EQ(Cell(row(0), firstAttribute).Text, "calm");
  EXPECT_EQ(Cell(row(0), firstAttribute + 1).Text, "2026-03-02 10:15:30");
  EXPECT_EQ(Cell(row(0), firstAttribute + 2).Text, "fast");
  EXPECT_EQ(Cell(row(1), firstAttribute).Text, "wild");
  EXPECT_EQ(Cell(row(2), firstAttribute).Text, "");

  struct TRowCase {
    int Row;
    std::string State, MixImage, Timing, Kind;
    bool BoldTime;
  };
  const TRowCase cases[] = {
      {0, "database\\originalitem", "", "timing\\normal", "itemtype\\music", false},
      {1, "database\\customizeditem", "", "timing\\hard", "itemtype\\music", true},
      {2, "database\\customizeditem", "", "database\\padding", "database\\skipped", false},
      {3, "database\\customizeditem", "database\\automixlocked", "timing\\normal", "itemtype\\music", false},
      {4, "database\\foreignitem", "", "timing\\normal", "itemtype\\music", false},
      {5, "database\\foreignitem", "", "timing\\normal", "itemtype\\container", false},
  };
  for (const TRowCase& c : cases) {
    SCOPED_TRACE(c.Row);
    EXPECT_EQ(Cell(row(c.Row), 0).State, c.State);
    EXPECT_EQ(Cell(row(c.Row), 0).Image, c.MixImage);
    EXPECT_EQ(Cell(row(c.Row), colTime).Image, c.Timing);
    EXPECT_EQ(Cell(row(c.Row), colTime).Bold, c.BoldTime);
    EXPECT_EQ(Cell(row(c.Row), colTitle).Image, c.Kind);
    // The state and the mix sign side by side before the number.
    EXPECT_EQ(row(c.Row).data(Qt::DecorationRole).value<QPixmap>().width(), 32);
  }
  // The skipped song is greyed; the library's is not.
  EXPECT_EQ(row(2).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));
  EXPECT_NE(row(0).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::gray));
  // Inside the container: no state, no timing, the item's own kind.
  const QModelIndex child = model.index(0, 0, row(5));
  ASSERT_TRUE(child.isValid());
  EXPECT_EQ(Cell(child, 0).State, "database\\empty");
  EXPECT_EQ(Cell(child, colTime).Image, "database\\empty");
  EXPECT_EQ(Cell(child, colTitle).Image, "itemtype\\jingle");
  EXPECT_EQ(Cell(child, colTitle).Text, "Jingle");
}

TEST_F(HourColumns, AMarkerColumnShownByTheUserIsShownAgainNextTime) {
  Open();
  const int cueIn = TEXT_PLAYLIST_COLUMN_COUNT + ptCueIn, mood = TEXT_PLAYLIST_COLUMN_COUNT + CUE_POSITION_TYPE_COUNT;
  fPage->View()->setColumnHidden(cueIn, false);
  fPage->View()->header()->resizeSection(cueIn, 55);
  fPage->View()->header()->resizeSection(mood, 90);
  fPage.reset();
  Open();
  EXPECT_FALSE(fPage->View()->isColumnHidden(cueIn));
  EXPECT_EQ(fPage->View()->header()->sectionSize(cueIn), 55);
  EXPECT_EQ(fPage->View()->header()->sectionSize(mood), 90);
  EXPECT_TRUE(fPage->View()->isColumnHidden(cueIn + 1));
}

// ------------------------------------------------------------ advertising

class HourAdvertising : public HourPage {
 protected:
  void SetUp() override {
    for (int i = 1; i <= 4; ++i) fSongs.push_back(Store("Song " + std::to_string(i), pitMusic, 900));
    fSpotA = Store("Spot A", pitAdvertising, 30);
    fSpotB = Store("Spot B", pitAdvertising, 30);
    // Block 1 at half past, block 2 on the hour.
    TDBAdvertisingConfig config(fInstance, "");
    config.SetBlockCount(2);
    config.Blocks[1].ProjectedTime = 30.0 / 1440;
    config.Blocks[2].ProjectedTime = 0;
    fAccess->SetStationConfigValue("1", "AdvertisingConfig", config.Save()->AsJSon(false, false));
    IPlaylistPtr hour = fInstance.GetFactory().CreatePlaylist();
    for (const std::string& id : fSongs) hour->Add(Library(id));
    fAccess->SavePlaylist("1", HourSlot(10), 0, hour);
  }
  // The spot booked for block 1 of ten o'clock on the hour's weekday.
  void Book(const std::string& iSpot) {
    TDBCampaign campaign;
    campaign.Stations = {"1"};
    campaign.SetEntry(DBISOWeekday(HourSlot(10)), 10, 1, true);
    auto list = CreatePersistentArray();
    list->Add(campaign.Save(false));
    fAccess->ProcessRequestForStation("PUT", "/items/" + iSpot + "/campaigns", "1", nullptr, list);
  }
  // Each row of the hour: the song's title, or "block <n>: <spots>" for an advertising container.
  static std::vector<std::string> Rows(const IPlaylistPtr& iHour) {
    std::vector<std::string> rows;
    for (int i = 0; iHour && i < iHour->GetCount(); ++i) {
      IPlaylistItemPtr item = iHour->GetItem(i);
      auto ad = std::dynamic_pointer_cast<IAdContainer>(item);
      auto container = std::dynamic_pointer_cast<IContainerPlaylistItem>(item);
      if (!ad || !container) {
        rows.push_back(item->GetTitle());
        continue;
      }
      std::string text = "block " + std::to_string(ad->GetAdBlock()) + ":";
      IPlaylistPtr spots = container->GetPlaylist();
      for (int s = 0; s < spots->GetCount(); ++s) text += " " + spots->GetItem(s)->GetTitle();
      rows.push_back(text);
    }
    return rows;
  }

  std::vector<std::string> fSongs;
  std::string fSpotA, fSpotB;
};

TEST_F(HourAdvertising, TheEntriesAreThereOnlyWithTheModule) {
  Open();
  EXPECT_FALSE(fPage->InsertAdvertisingAction()->isVisible());
  EXPECT_FALSE(fPage->UpdateAdvertisingAction()->isVisible());
  fPage.reset();
  StartModule();
  Open();
  const QList<QAction*> entries = fPage->GenerateMenu()->actions();
  ASSERT_GE(entries.size(), 6);
  EXPECT_EQ(entries[3], fPage->InsertAdvertisingAction());
  EXPECT_EQ(entries[4], fPage->UpdateAdvertisingAction());
  EXPECT_TRUE(entries[5]->isSeparator());
  EXPECT_TRUE(fPage->InsertAdvertisingAction()->isVisible());
  EXPECT_TRUE(fPage->UpdateAdvertisingAction()->isVisible());
  // Building the template menu keeps them.
  fPage->FillTemplateMenu();
  EXPECT_EQ(fPage->GenerateMenu()->actions().value(3), fPage->InsertAdvertisingAction());
  EXPECT_EQ(fPage->GenerateMenu()->actions().value(4), fPage->UpdateAdvertisingAction());
}

TEST_F(HourAdvertising, BookedSpotsGoInAtTheirBlocksAndAnUpdateRefreshesThemWithoutDoubling) {
  Book(fSpotA);
  StartModule();
  Open();
  fPage->InsertAdvertisingAction()->trigger();
  // Block 2 on the hour, before the first song; block 1 before the song that starts at half past.
  const std::vector<std::string> placed{"block 2:", "Song 1", "Song 2", "block 1: Spot A", "Song 3", "Song 4"};
  EXPECT_EQ(Rows(fPage->Content()), placed);
  EXPECT_TRUE(fDialogs->MessageTexts().empty());
  EXPECT_TRUE(fPage->Changed());
  ASSERT_TRUE(fPage->SavePlaylist());
  EXPECT_EQ(Rows(Stored(HourSlot(10))), placed);

  // A second booking: the update fills the block that is there.
  Book(fSpotB);
  fPage->UpdateAdvertisingAction()->trigger();
  EXPECT_EQ(fDialogs->MessageTexts(), (std::vector<std::string>{"Advertising containers inspected: 2, changed: 1"}));
  const std::vector<std::string> updated{"block 2:", "Song 1", "Song 2", "block 1: Spot A Spot B", "Song 3", "Song 4"};
  EXPECT_EQ(Rows(fPage->Content()), updated);
  // Inserting again adds nothing and says so.
  fPage->InsertAdvertisingAction()->trigger();
  EXPECT_EQ(Rows(fPage->Content()), updated);
  ASSERT_EQ(fDialogs->MessageTexts().size(), 2u);
  EXPECT_EQ(fDialogs->MessageTexts()[1],
            "The playlist already holds every advertising block of this hour: nothing was inserted.");
  ASSERT_TRUE(fPage->SavePlaylist());
  EXPECT_EQ(Rows(Stored(HourSlot(10))), updated);
}

TEST_F(HourAdvertising, WithoutBookingsOrContainersTheCommandsSayWhy) {
  StartModule();
  Open();
  // An hour without containers: nothing to update.
  fPage->UpdateAdvertisingAction()->trigger();
  EXPECT_EQ(fDialogs->MessageTexts(), (std::vector<std::string>{"Advertising containers inspected: 0, changed: 0"}));
  // Nothing booked: the blocks go in empty, and the user hears of it.
  fPage->InsertAdvertisingAction()->trigger();
  EXPECT_EQ(Rows(fPage->Content()),
            (std::vector<std::string>{"block 2:", "Song 1", "Song 2", "block 1:", "Song 3", "Song 4"}));
  ASSERT_EQ(fDialogs->MessageTexts().size(), 2u);
  EXPECT_EQ(fDialogs->MessageTexts()[1], "No spots are booked for this hour: 2 empty advertising blocks were inserted.");

  // A block without container refuses the insertion into another hour, which stays as it was.
  TDBAdvertisingConfig config(fInstance, "");
  config.SetBlockCount(2);
  config.Blocks[2].AlwaysContainer = false;
  fAccess->SetStationConfigValue("1", "AdvertisingConfig", config.Save()->AsJSon(false, false));
  fDialogs->MessageBoxAnswer = mrNo;  // leave the changed hour unsaved
  ASSERT_TRUE(fPage->LoadSlot(0, false, HourSlot(11)));
  fPage->InsertAdvertisingAction()->trigger();
  EXPECT_EQ(fDialogs->MessageTexts().back(),
            "Cannot execute Insert Advertising because block 2 is not configured as container");
  EXPECT_EQ(fPage->Content()->GetCount(), 0);
  EXPECT_FALSE(fPage->Changed());
}

}  // namespace
}  // namespace skarvel::test
