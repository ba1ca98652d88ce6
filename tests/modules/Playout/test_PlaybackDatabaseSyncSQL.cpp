// An hour the playout plays from its database is edited and saved meanwhile:
// the synchronisation brings the rest of the hour up to the saved version
// while the playing item plays on, on SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include "DB/DBObjectsTestSupport.h"
#include "DB/DBPlaylistEditCycle.h"
#include "DB/DBTestDatabase.h"
#include "DB/SQLDBConnection.h"
#include "PlaybackTestSupport.h"
#include "Sql/SimpleSQL.h"

namespace skarvel::test {
namespace {

class PlaybackDatabaseSyncOnEngine : public PlaybackLogicTest, public ::testing::WithParamInterface<TDBTestEngine> {
protected:
  void SetUp() override {
    PlaybackLogicTest::SetUp();
    fDatabase = std::make_unique<TDBTestDatabase>(GetParam());
    if (!fDatabase->Available()) GTEST_SKIP() << fDatabase->SkipReason();
    fInstance->GetFactory().RegisterClass(
        IPlaylistItem::IID, std::make_shared<TInstanceObjectFactoryClassAdapter>(TTestSong::StaticClassInfo()), 0);
    SetUpTestDatabase(fDatabase->Connect(), GetParam().ServerType, "{SYNC}");
    TSQLConnectionDefinition definition(fDatabase->ConnectionString());
    if (GetParam().ServerType == stSQLite) {
      auto local = CreateInstanceObject<TLocalSQLDBConnection>(*fInstance);
      local->SetFilename(definition.Get("Database"));
      fConnection = local;
    } else {
      auto network = CreateInstanceObject<TNetworkSQLDBConnection>(*fInstance);
      network->SetServerType(GetParam().ServerType);
      network->SetHost(definition.Get("Server"));
      network->SetPort(definition.Get("Port"));
      network->SetDatabase(definition.Get("Database"));
      network->SetUser(definition.Get("User_name"));
      network->SetPassword(definition.Get("Password"));
      fConnection = network;
    }
    fConnection->SetDatabaseID("{SYNC}");
    fConnection->SetActiveSync();
    ASSERT_EQ(fConnection->GetState(), dsConnected);
  }
  void TearDown() override {
    if (fConnection) fConnection->SetActive(false);
    fConnection.reset();
    PlaybackLogicTest::TearDown();
    fDatabase.reset();
  }
  std::shared_ptr<TDBAccess> Access() { return std::dynamic_pointer_cast<TDBAccess>(fConnection->CreateAccess(false)); }
  std::string Titles() {
    TReadScope read(*fControl);
    std::string result;
    for (int i = 0; i < fControl->GetCount(); ++i) result += std::string(i ? " " : "") + fControl->GetItem(i)->GetTitle();
    return result;
  }

  std::unique_ptr<TDBTestDatabase> fDatabase;
  std::shared_ptr<TBaseSQLDBConnection> fConnection;
};

INSTANTIATE_TEST_SUITE_P(Engines, PlaybackDatabaseSyncOnEngine, ::testing::Values(DBTestEngines[0], DBTestEngines[1]),
                         DBTestEngineName);

TEST_P(PlaybackDatabaseSyncOnEngine, AnHourEditedWhileItPlaysIsPickedUpAfterThePlayingItem) {
  // The hour of noon, as the generator makes it: a start-of-hour marker with its slot, then songs.
  const TDateTime noon = std::floor(fInstance->FakeNow() * 24 + 1e-7) / 24;
  {
    IPlaylistPtr hour = fInstance->GetFactory().CreatePlaylist();
    auto marker = fInstance->GetFactory().CreateDummyPlaylistItem();
    marker->SetTitle("Noon");
    marker->GetAttributes()->SetValue("$PLAYLISTSLOT", DateTimeToISO8601(noon, false, false));
    hour->Add(marker);
    for (const char* title : {"A", "B", "C"}) hour->Add(Song(title, 180));
    Access()->SavePlaylist("1", noon, 0, hour);
  }

  // The playout loads the hour as it is stored, with its version, and plays it.
  NewControl();
  std::string version;
  IPlaylistPtr loaded = fConnection->GetPlaylistWithVersion(noon, 0, version);
  ASSERT_EQ(loaded->GetCount(), 4);
  fControl->Append(loaded, true);
  fControl->SetLastKnownDatabasePlaylistVersion(noon, version);
  fControl->SetAutomation(true);
  fControl->AutomationPlay();
  Refresh();
  EXPECT_EQ(Loaded(), "A:Playing -:Empty");  // the marker passes as played
  fClock->Advance(180000);
  Player(0).Finish();
  Refresh();
  ASSERT_EQ(Loaded(), "B:Playing -:Empty");
  EXPECT_EQ(States(), "Played Played Playing Normal");
  fClock->Advance(30000);

  // Two editors open the hour meanwhile. The first edits C, adds D and saves
  // over the version it loaded; the second adds E, is refused as stale, and
  // its save merges both changes without a question.
  TDBPlaylistEditCycle first(*fInstance, Access(), "1"), second(*fInstance, Access(), "1");
  first.Load(noon, 0);
  second.Load(noon, 0);
  EXPECT_EQ(first.GetVersionInfo().Version, version);
  first.GetContent()->GetItem(3)->SetTitle("C2");
  first.GetContent()->Add(Song("D", 180));
  first.Save();
  ASSERT_NE(first.GetVersionInfo().Version, version);
  second.GetContent()->Add(Song("E", 180));
  EXPECT_THROW(second.Save(), EDBBackendException);
  EXPECT_TRUE(second.SaveMerging([](const std::string& iText, TPlaylistMerger&) {
    ADD_FAILURE() << "asked: " << iText;
    return mcaCancel;
  }));
  const std::string saved = second.GetVersionInfo().Version;
  ASSERT_NE(saved, first.GetVersionInfo().Version);

  // The synchronisation takes the new version after the playing item; B plays on.
  fControl->SyncDatabasePlaylists(fConnection);
  Refresh();
  EXPECT_EQ(Titles(), "Noon A B C2 D E");
  EXPECT_EQ(Loaded(), "B:Playing -:Empty");
  EXPECT_EQ(States(), "Played Played Playing Normal Normal Normal");
  EXPECT_EQ(fControl->GetLastKnownDatabasePlaylistVersions().at(noon), saved);

  // Nothing new stored: a second run changes nothing.
  fControl->SyncDatabasePlaylists(fConnection);
  EXPECT_EQ(Titles(), "Noon A B C2 D E");
  // The new items play in their turn.
  Player(0).Finish();
  Refresh();
  EXPECT_EQ(Loaded(), "C2:Playing -:Empty");
  EXPECT_EQ(States(), "Played Played Played Playing Normal Normal");
}

}  // namespace
}  // namespace skarvel::test
