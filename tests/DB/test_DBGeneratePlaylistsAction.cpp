// The generate-playlists action on a database file: which hours it fills,
// which it leaves, what it logs.
#include <gtest/gtest.h>

#include <algorithm>

#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/lists/DatabaseList.h"
#include "DB/DBGeneratePlaylistsAction.h"
#include "DBGeneratorTestSupport.h"
#include "DBObjectsTestSupport.h"
#include "Playlist/ErrorPlaylistItem.h"
#include "support/ModuleDoubles.h"

namespace skarvel {
namespace {

// Templates from memory: the database keeps only their names and assignments here.
class TGenerateActionUnderTest : public TDBGeneratePlaylistsAction {
  SKARVEL_CLASS(TGenerateActionUnderTest, TDBGeneratePlaylistsAction)

 public:
  using TDBGeneratePlaylistsAction::TDBGeneratePlaylistsAction;
  // Must be set before DoExecute, because GeneratorOptions copies the pointer into the options;
  // Execute in the fixture does this.
  std::shared_ptr<TGeneratorTemplateStore> Templates;

 protected:
  // the action's own options, with a fixed seed and the templates from memory
  TDBGeneratorOptions GeneratorOptions() override {
    // The qualified call keeps whatever the action itself puts into the options; unqualified, it
    // would call this override again without end.
    TDBGeneratorOptions options = TDBGeneratePlaylistsAction::GeneratorOptions();
    options.Seed = 1;
    options.Templates = Templates;
    return options;
  }
};


// The real factory (the generator makes its markers through it) and a database list.
class TGenerateActionInstance : public TDBAccessTestInstance {
 public:
  // Both lists are registered under their interfaces but kept here by concrete type, so the
  // fixture can add the database and a test can add or remove modules.
  std::shared_ptr<TDatabaseList> Databases = Provide<IDatabaseList>(CreateInstanceObject<TDatabaseList>(*this, true));
  std::shared_ptr<test::TFakeModuleList> Modules = Provide<IModuleList>(std::make_shared<test::TFakeModuleList>());
};

struct TGenerateActionWorld {
  // The time stands at 10:20, so a run without further settings starts with the next full hour,
  // 11:00.
  std::shared_ptr<TVirtualClock> Clock = std::make_shared<TVirtualClock>(test::At(10, 20));
  // Scope takes Clock in its initializer and must follow it. Instance comes last, so it is
  // destroyed while the virtual clock is still in force.
  TClockScope Scope{Clock};
  TGenerateActionInstance Instance;
};

class GeneratePlaylistsAction : public ::testing::Test {
 protected:
  GeneratePlaylistsAction() {
    fTest.Instance.UseRecordingLog();
    const std::string file = fTest.Instance.GetRootFolder() + "generate.skdb";
    CreateSQLiteTestDatabase(file, "{G}");
    // A second way into the same file, for raw SQL; the action itself works through fDatabase,
    // which it reaches by the database list.
    fConnection = TLocalSQLDBConnection::CreateConnection(file, "OFF", "");
    fDatabase = CreateInstanceObject<TLocalSQLDBConnection>(fTest.Instance);
    fDatabase->SetDatabaseID("{G}");
    fDatabase->SetFilename(file);
    // The connection is made active before access objects are created from it, and before the
    // action finds it in the list.
    fDatabase->SetActiveSync();
    fTest.Instance.Databases->Add(fDatabase);
    fAccess = std::dynamic_pointer_cast<TDBAccess>(fDatabase->CreateAccess(true));

    Run("INSERT INTO templates (idx, name) VALUES (1, 'Clock')");
    // Assigns template 1 to 23 hours on each of the 7 weekdays, so the tests do not depend on
    // which weekday the virtual clock shows.
    for (int day = 1; day <= 7; ++day)
      for (int hour = 0; hour < 24; ++hour)
        if (hour != 15)  // 15:00 has no template
          Run("INSERT INTO template_assignment (station, subplaylist, condition, weekday, hour, template) VALUES "
              "(1, 0, 'Default', " +
              std::to_string(day) + ", " + std::to_string(hour) + ", 1)");
    TDBGeneratorTemplateItem marker;
    marker.ClassID = "Dummy";
    marker.ItemTitle = "Generated";
    // The key "1" matches the idx of the row in the templates table. The hour's only item is a
    // marker titled "Generated", by which the tests recognize an hour the action has filled.
    fTemplates->Hours["1"] = {"1", "Clock", {}, "", {marker}};
  }
  ~GeneratePlaylistsAction() override {
    fTest.Instance.Databases->Clear();
    // The dispatch threads finish what the list's change sent before the instance goes.
    fTest.Clock->RunUntilIdle();
  }

  void Run(const std::string& iSQL) { fConnection->PrepareStatement(iSQL)->ExecuteUpdatePrepared(); }
  // Stores a playlist of one item for station 1, subplaylist 0, the same pair the template
  // assignments use. With iError the item is an error item, which makes the hour count as faulty.
  void SaveHour(TDateTime iSlot, const std::string& iTitle, bool iError = false) {
    auto hour = fTest.Instance.GetFactory().CreatePlaylist();
    IPlaylistItemPtr item = iError ? IPlaylistItemPtr(TErrorPlaylistItem::CreateWithMessage(fTest.Instance, iTitle))
                                   : fTest.Instance.GetFactory().CreateDummyPlaylistItem();
    item->SetTitle(iTitle);
    hour->Add(item);
    fAccess->SavePlaylist("1", iSlot, 0, hour);
  }
  // Returns the title of the first item only, and an empty text when the hour has no items; items
  // added behind the first need a look at the playlist itself.
  std::string Hour(TDateTime iSlot) {
    TDBPlaylistVersionInfo version;
    auto playlist = fAccess->GetPlaylist(iSlot, "1", 0, version);
    return playlist->GetCount() == 0 ? "" : playlist->GetItem(0)->GetTitle();
  }
  // Each call makes a new action, so options from one run do not carry over to the next. iSetUp
  // runs after the defaults are set and may change them; exceptions from DoExecute reach the test.
  void Execute(int iHours, const std::function<void(TGenerateActionUnderTest&)>& iSetUp = {}) {
    auto action = CreateInstanceObject<TGenerateActionUnderTest>(fTest.Instance);
    action->Templates = fTemplates;
    action->SetHours(iHours);
    if (iSetUp) iSetUp(*action);
    action->DoExecute(0, 0);
  }
  // The action's lines: the connection's own thread logs about its login beside them.
  std::vector<std::string> Log() {
    // Those login lines come from another thread and could appear anywhere, which would break the
    // exact comparisons and the line counts below.
    std::vector<std::string> lines;
    for (const auto& entry : fTest.Instance.Log().Entries())
      if (entry.Message.find("default password") == std::string::npos &&
          entry.Message.find("Error connecting") == std::string::npos)
        lines.push_back(entry.Message);
    return lines;
  }

  // Declared first and so destroyed last, after the database, the access object and the connection
  // that work with its instance.
  TGenerateActionWorld fTest;
  ISQLConnectionPtr fConnection;
  std::shared_ptr<TLocalSQLDBConnection> fDatabase;
  std::shared_ptr<TDBAccess> fAccess;
  // Shared by all actions of a test, so a change to Hours applies to later runs, and Loads counts
  // over all of them.
  std::shared_ptr<TGeneratorTemplateStore> fTemplates = std::make_shared<TGeneratorTemplateStore>();
};

TEST_F(GeneratePlaylistsAction, NoHoursDoesNothing) {
  Execute(0);
  // Zero hours end the run before even the "Initializing Scheduler" line is written.
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(Hour(test::At(11, 0)), "");
}

TEST_F(GeneratePlaylistsAction, AdvancesOverScheduledHoursAndFillsTheGaps) {
  SaveHour(test::At(11, 0), "old 11");
  SaveHour(test::At(12, 0), "old 12");
  SaveHour(test::At(14, 0), "old 14");
  // Five hours from 10:20 are 11:00 to 15:00. The filled hours 11 and 12 at the start are passed
  // over together, 13 is generated, 14 is filled and skipped singly, and 15 has no template.
  Execute(5);
  EXPECT_EQ(Hour(test::At(11, 0)), "old 11");
  EXPECT_EQ(Hour(test::At(13, 0)), "Generated");
  EXPECT_EQ(Hour(test::At(14, 0)), "old 14");
  EXPECT_EQ(Hour(test::At(15, 0)), "");  // no template
  const std::string caption = fDatabase->GetCaption();
  // The whole log is compared, so an extra line fails too. The count of 2 covers only the unbroken
  // run at the start; 14:00 gets its own line.
  EXPECT_EQ(Log(),
            (std::vector<std::string>{
                caption + ": Initializing Scheduler", caption + ": 2 hours are already scheduled, advancing...",
                caption + ": Generating playlist for " + FormatDateTimeText("yyyy-mm-dd hh:nn", test::At(13, 0)) +
                    " with hour template \"Clock\", music template \"\", transition template \"\"",
                caption + ": Playlist for " + FormatDateTimeText("yyyy-mm-dd hh:nn", test::At(14, 0)) +
                    " already exists, skipping",
                caption + ": No hour template set for " + FormatDateTimeText("yyyy-mm-dd hh:nn", test::At(15, 0)) +
                    ", skipping"}));
}

TEST_F(GeneratePlaylistsAction, AllScheduledMeansNoGenerator) {
  SaveHour(test::At(11, 0), "old 11");
  Execute(1);
  EXPECT_EQ(Log().size(), 2u);
  // With the single requested hour already filled, no template may be loaded at all.
  EXPECT_EQ(fTemplates->Loads, 0);
}

TEST_F(GeneratePlaylistsAction, OverwriteReplacesAndOverwriteErrorsOnlyFaultyHours) {
  SaveHour(test::At(12, 0), "fine");
  SaveHour(test::At(13, 0), "broken", true);
  // The hours are 11 to 13: 11 is empty and gets filled, 12 is sound and stays, and 13 holds an
  // error item and is replaced.
  Execute(3, [](TGenerateActionUnderTest& a) { a.SetOverwriteErrors(true); });
  EXPECT_EQ(Hour(test::At(11, 0)), "Generated");
  EXPECT_EQ(Hour(test::At(12, 0)), "fine");
  EXPECT_EQ(Hour(test::At(13, 0)), "Generated");
  // The second run finds all three hours filled, so a new title at 12:00 can only come from
  // overwriting.
  Execute(3, [](TGenerateActionUnderTest& a) { a.SetOverwrite(true); });
  EXPECT_EQ(Hour(test::At(12, 0)), "Generated");
}

TEST_F(GeneratePlaylistsAction, CurrentHourAndTimeOffsetMoveTheStart) {
  // Including the current hour moves the start from 11:00 to 10:00, and the offset of minus 3600
  // seconds moves it on to 9:00. One hour is asked for, so 10:00 stays empty.
  Execute(1, [](TGenerateActionUnderTest& a) {
    a.SetIncludeCurrent(true);
    a.SetTimeOffset(-3600);
  });
  EXPECT_EQ(Hour(test::At(9, 0)), "Generated");
  EXPECT_EQ(Hour(test::At(10, 0)), "");
}

TEST_F(GeneratePlaylistsAction, FaultyPlaylistsAreCountedInTheLog) {
  TDBGeneratorTemplateItem broken;
  broken.ClassID = "Random";
  // The fixture inserts no folder 999, so this item cannot be filled and adds one error to each
  // hour. Two hours give two single lines and a total of 2.
  broken.Folder = "999";
  fTemplates->Hours["1"].Items.push_back(broken);
  Execute(2);
  auto lines = Log();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Playlist has 1 errors"), 2);
  EXPECT_EQ(lines.back(), "2 generated playlists had errors or underruns (total errors: 2, total underruns: 0");
}

// An hour template's post-processing script runs through the instance's
// scripting module on the generated playlist, before the hour is saved.
TEST_F(GeneratePlaylistsAction, PostprocessingScriptsRunThroughTheScriptingModule) {
  fTemplates->Hours["1"].PostprocessingScript = "fill.pas";
  auto scripting = std::make_shared<test::TFakeScriptingModule>();
  // Adds an item behind the generated one. Finding it in the stored hour later shows that the
  // script ran before the save.
  scripting->OnRun = [&](const IPlaylistPtr& iPlaylist) {
    auto item = fTest.Instance.GetFactory().CreateDummyPlaylistItem();
    item->SetTitle("Scripted");
    iPlaylist->Add(item);
  };
  fTest.Instance.Modules->Add(IScriptingModule::IID, scripting);
  Execute(2);
  // One entry for each generated hour, 11:00 and 12:00.
  EXPECT_EQ(scripting->Filenames(), (std::vector<std::string>{"fill.pas", "fill.pas"}));
  TDBPlaylistVersionInfo version;
  auto hour = fAccess->GetPlaylist(test::At(11, 0), "1", 0, version);
  ASSERT_EQ(hour->GetCount(), 2);
  EXPECT_EQ(hour->GetItem(0)->GetTitle(), "Generated");
  EXPECT_EQ(hour->GetItem(1)->GetTitle(), "Scripted");
  EXPECT_EQ(Hour(test::At(12, 0)), "Generated");

  // without a scripting module the hour fails and nothing is saved for it
  fTest.Instance.Modules->Remove(IScriptingModule::IID);
  std::string error;
  try {
    // Overwriting is needed here: 11:00 is already filled and would otherwise be passed over, and
    // the script would never be asked for.
    Execute(1, [](TGenerateActionUnderTest& a) { a.SetOverwrite(true); });
  } catch (const std::exception& e) {
    error = e.what();
  }
  // the module list's answer, not the generator's "no script host"
  EXPECT_EQ(error, "Module not found");
  // The two items from the first run are still stored, so the failed attempt neither replaced nor
  // emptied the hour.
  EXPECT_EQ(fAccess->GetPlaylist(test::At(11, 0), "1", 0, version)->GetCount(), 2);
}

}  // namespace
}  // namespace skarvel
