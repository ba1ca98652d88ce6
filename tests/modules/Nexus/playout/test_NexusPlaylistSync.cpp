// A running playlist brought in line with the scheduling server's current
// schedule, as the "Synchronize Playlist" action does it, heard through the
// audio engine on the virtual clock: songs are sine tones of distinct
// frequencies, and the recording of the air output says what played.
#include <gtest/gtest.h>

#include "NexusSimulator.h"
#include "PlayoutTestSupport.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Instance/core/Factory.h"
#include "Playlist/ImportSettings.h"
#include "Playlist/PlaylistInterfaces.h"
#include "modules/Nexus/NexusActions.h"
#include "modules/Nexus/NexusModule.h"
#include "modules/Nexus/NexusProtocol.h"
#include "modules/Playout/PlaybackControl.h"
#include "support/PlayoutModuleDoubles.h"

namespace skarvel::test {
namespace {

using E = TNexusSimulator::TSimElement;

// The advertising scheduler: every block is one spot, a second of 800 Hz.
class TNexusSyncAdScheduler : public TBaseConfigObject, public virtual IExtPlaylistImporter {
  SKARVEL_CLASS(TNexusSyncAdScheduler, TBaseConfigObject)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("NexusSyncAdScheduler"); }
  using TBaseConfigObject::TBaseConfigObject;
  IPlaylistPtr GetPlaylist(TDateTime, int iBlock, int, const IItemLookupPtr&, TFileImportTasks) override {
    IPlaylistPtr list = Instance().GetFactory().CreatePlaylist();
    auto spot = CreateInstanceObject<TFilePlaylistItem>(Instance());
    spot->SetFilename(SineFile(800, 1.0));
    spot->SetTitle("Spot of block " + std::to_string(iBlock));
    list->Add(spot);
    return list;
  }
};

class NexusPlaylistSync : public PlayoutFixture {
protected:
  // The instance's modules: the engine's, the scheduling server's core module
  // and a playout module that hands out the engine holding the test's playlist.
  TModuleClassListScope fNexusModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                       MakeModuleClass<TFakePlayoutModuleClass>(), MakeModuleClass<TNexusModule>()}};
  TNexusSimulator fServer;
  TPlaybackControlPtr fControl;
  std::shared_ptr<TNexusDatabase> fDatabase;
  std::string fHour;

  void SetUp() override {
    PlayoutFixture::SetUp();
    AddPlayerNodes(0, 2);
    fControl = CreateInstanceObject<TPlaybackControl>(Instance(), 0, OrdinaryPlaybackControlClasses());
    fControl->SetOptions(fControl->GetOptions() - TPlaybackControlOptions{plcoCleanUpHistory});
    TFakePlayoutModuleClass::Engine = CreateInstanceObject<TFakePlayoutEngine>(Instance());
    TFakePlayoutModuleClass::Engine->Controls = {fControl};

    auto settings = CreateInstanceObject<TNexusBackendSettings>(Instance());
    settings->SetURL(fServer.URL());
    TNexusStationConfig station = settings->GetStationConfig(nstDefault);
    station.ID = "FM1";
    station.FixedFields[nffFilename] = 20;
    settings->SetStationConfig(nstDefault, station);
    NexusBackends(Instance())->Add(settings);
    // Songs 1 to 5: one second of 300, 400, 500, 600 and 700 Hz.
    for (int song = 1; song <= 5; ++song)
      fServer.Songs.push_back({"S" + std::to_string(song), "C" + std::to_string(song), "1",
                               {{102, "Tone"}, {103, std::to_string(200 + 100 * song) + " Hz"}, {12, "00:01"},
                                {20, SineFile(200 + 100 * song, 1.0)}}});
    fHour = NexusHourText(Instance().FakeNow());
    fDatabase = CreateInstanceObject<TNexusDatabase>(Instance());
    fDatabase->SetNexusURL(fServer.URL());
    fDatabase->SetNexusStation("FM1");
    Instance().GetDatabases()->Add(fDatabase);
    fDatabase->SetActiveSync();
  }
  void TearDown() override {
    Instance().GetDatabases()->Clear();
    fDatabase.reset();
    TFakePlayoutModuleClass::Engine.reset();
    fControl.reset();
    Settle();
    PlayoutFixture::TearDown();
  }
  // The schedule of the hour: the songs of these history IDs, song n at
  // history ID n; 0 stands for the advertising block 1 at history ID 9.
  void Schedule(const std::vector<int>& iSongs) {
    std::vector<E> elements;
    for (int song : iSongs)
      elements.push_back(song == 0 ? E{"L", "", "9", "", "Traffic 1", {}}
                                   : E{"M", "S" + std::to_string(song), std::to_string(song), "", "", {}});
    fServer.Schedule[fHour] = elements;
  }
  void LoadHourAndPlay() {
    fControl->Append(fDatabase->GetPlaylist(Instance().FakeNow(), 0), true);
    fAir->Take();
    Settle();
    fControl->SetAutomation(true);
    fControl->AutomationPlay();
  }
  void Synchronize() {
    auto action = CreateInstanceObject<TNexusSyncAction>(Instance());
    action->Execute(0, 0);
  }
  std::vector<std::string> Titles() {
    std::vector<std::string> result;
    for (int i = 0; i < fControl->GetCount(); ++i) result.push_back(fControl->GetItem(i)->GetTitle());
    return result;
  }
  // The tones heard, in order.
  std::vector<int> Heard() {
    std::vector<int> result;
    for (const TToneSegment& segment : Timeline(fAir->Take(), {300, 400, 500, 600, 700, 800}))
      if (segment.To - segment.From >= PlayoutFrames(0.5)) result.push_back(segment.Frequency);
    return result;
  }
};

// The schedule changed while the first song plays: a song replaced, one
// added at the end. The rest of the hour plays as the schedule now says.
TEST_F(NexusPlaylistSync, TheRestOfTheHourPlaysAsTheScheduleNowSays) {
  Schedule({1, 2, 3});
  LoadHourAndPlay();
  Play(500);
  Schedule({1, 4, 3, 5});
  Synchronize();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"300 Hz", "600 Hz", "500 Hz", "700 Hz"}));
  Play(4500);
  EXPECT_EQ(Heard(), (std::vector<int>{300, 600, 500, 700}));
}

// The playing song left the schedule: it plays on to its end, and what the
// schedule holds now follows it.
TEST_F(NexusPlaylistSync, ThePlayingSongStaysAndTheNewScheduleFollowsIt) {
  Schedule({1, 2, 3});
  LoadHourAndPlay();
  Play(500);
  Schedule({4, 5});
  Synchronize();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"300 Hz", "600 Hz", "700 Hz"}));
  Play(3500);
  EXPECT_EQ(Heard(), (std::vector<int>{300, 600, 700}));
}

// An advertising block the schedule adds is inserted with its spots, as
// the database's import settings deliver them.
TEST_F(NexusPlaylistSync, AnAddedAdvertisingBlockPlaysItsSpots) {
  TFactoryRegistry classes;
  classes.RegisterClass<TNexusSyncAdScheduler>(IExtPlaylistImporter::IID);
  auto& factory = dynamic_cast<TFactory&>(Instance().GetFactory());
  for (const auto& c : classes.GetClasses(IExtPlaylistImporter::IID)) factory.RegisterClass(IExtPlaylistImporter::IID, c, 0);
  fDatabase->GetAdImportSettings()->SetExtSource("NexusSyncAdScheduler");
  Schedule({1, 2, 3});
  LoadHourAndPlay();
  Play(500);
  Schedule({1, 0, 3});
  Synchronize();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"300 Hz", "Traffic 1", "500 Hz"}));
  Play(3500);
  EXPECT_EQ(Heard(), (std::vector<int>{300, 800, 500}));
}

// An hour whose items an item from elsewhere splits is left alone, and says
// so in the log; an hour that already follows the schedule is not touched.
TEST_F(NexusPlaylistSync, AFragmentedOrCurrentHourIsLeftAlone) {
  Schedule({1, 2, 3});
  fControl->Append(fDatabase->GetPlaylist(Instance().FakeNow(), 0), true);
  std::vector<IPlaylistItemPtr> before;
  for (int i = 0; i < fControl->GetCount(); ++i) before.push_back(fControl->GetItem(i));
  Synchronize();
  for (int i = 0; i < fControl->GetCount(); ++i) EXPECT_EQ(fControl->GetItem(i), before[static_cast<size_t>(i)]) << i;

  fControl->Insert(2, SineItem(800, 1.0));
  Schedule({4, 5});
  Synchronize();
  EXPECT_EQ(Titles(), (std::vector<std::string>{"300 Hz", "400 Hz", "800 Hz", "500 Hz"}));
  const auto warnings = LogLines(lcWarning);
  // The hour in the short date and long time: "yyyy-mm-dd hh:00:00".
  std::string hour = fHour;
  hour[10] = ' ';
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), "Nexus: Playlist for " + hour + " is fragmented, cannot update"),
            warnings.end())
      << (warnings.empty() ? std::string("no warning") : warnings.front());
}

// Without a scheduling server among the databases the action says so.
TEST_F(NexusPlaylistSync, TheActionsNeedAScheduleServerDatabase) {
  Instance().GetDatabases()->Clear();
  for (const auto& action : std::vector<std::shared_ptr<TBaseAction>>{
           CreateInstanceObject<TNexusSyncAction>(Instance()),
           CreateInstanceObject<TNexusUpdateUnscheduledPositionsAction>(Instance())}) {
    try {
      action->Execute(0, 0);
      ADD_FAILURE() << action->GetObjectClassID() << " did not fail";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), "Nexus database not found");
    }
  }
}

}  // namespace
}  // namespace skarvel::test
