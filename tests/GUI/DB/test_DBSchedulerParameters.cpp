// "Mini Scheduler" and "Select Hours": what the window shows from the
// remembered choices, how the dates follow each other and the presets, what
// "Start" stores; and the run from the manager, which generates the chosen
// hours from the assigned templates and stores them with the question about
// hours stored already.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QListWidget>

#include <gtest/gtest.h>

#include "Classes/core/Clock.h"
#include "DB/DBTemplateItems.h"
#include "DBManagerTestSupport.h"
#include "GUI/DB/DBSchedulerParametersForm.h"
#include "Instance/core/Modules.h"
#include "support/DialogDoubles.h"

namespace skarvel::test {
namespace {

TDateTime Day(int iYear, int iMonth, int iDay) {
  TDateTime value = 0;
  TryEncodeDateTime({iYear, iMonth, iDay, 0, 0, 0, 0}, value);
  return value;
}
QDate QDay(int iYear, int iMonth, int iDay) { return QDate(iYear, iMonth, iDay); }

TEST(SelectHours, SelectAllFollowsTheHoursAndSetsThemAll) {
  TSelectHoursForm form(nullptr);
  form.SetHours(StringToByteSet("0-22"));
  EXPECT_EQ(form.SelectAll()->checkState(), Qt::PartiallyChecked);
  form.Hour(23)->setChecked(true);
  EXPECT_EQ(form.SelectAll()->checkState(), Qt::Checked);
  EXPECT_EQ(form.GetHours(), DBSchedulerAllHours());
  // A click on the checked box clears every hour; a click on the empty one ticks them all.
  form.SelectAll()->click();
  EXPECT_EQ(form.SelectAll()->checkState(), Qt::Unchecked);
  EXPECT_TRUE(form.GetHours().none());
  form.SelectAll()->click();
  EXPECT_EQ(form.SelectAll()->checkState(), Qt::Checked);
  EXPECT_EQ(form.GetHours(), DBSchedulerAllHours());
  form.SetHours(StringToByteSet("5"));
  EXPECT_EQ(form.SelectAll()->checkState(), Qt::PartiallyChecked);
  // A click on the greyed box checks it and every hour.
  form.SelectAll()->click();
  EXPECT_EQ(form.GetHours(), DBSchedulerAllHours());
}

class SchedulerParameters : public TDBManagerFixture {
 protected:
  void SetUp() override {
    TDBManagerFixture::SetUp();
    Run("INSERT INTO stations (name) VALUES ('Coast')");
    fAccess->ReloadConfig();
    TModuleDescription d;
    DescribeDBTemplateItemClasses(d);
    for (const auto& c : d.Classes) fInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  }
  std::string Section() { return DBSchedulerPreferencesSection(fAccess->GetDatabaseID(), 0); }

  // Thursday 5 March 2026, 14:30.
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>(Day(2026, 3, 5) + 14.5 / 24);
  TClockScope fClockScope{fClock};
};

TEST_F(SchedulerParameters, OpensOnTheRememberedChoicesAndStoresThemOnStart) {
  {
    TDBSchedulerParametersForm form(nullptr, fInstance, fAccess, 0, "1");
    EXPECT_EQ(form.windowTitle().toStdString(), "Mini Scheduler");
    EXPECT_EQ(form.Preset(), sppTomorrow);
    EXPECT_EQ(form.FirstDayEdit()->date(), QDay(2026, 3, 6));
    EXPECT_EQ(form.LastDayEdit()->date(), QDay(2026, 3, 6));
    EXPECT_EQ(form.HoursLabel()->text().toStdString(), "All hours (0-23)");
    EXPECT_EQ(form.StationsLabel()->text().toStdString(), "Default (current)");
    EXPECT_EQ(form.GetParameters().Options,
              DBSchedulerOption(dbsroPreview) | DBSchedulerOption(dbsroOverwritePrompt));
    form.SelectPreset(sppNextWeek);
    EXPECT_EQ(form.FirstDayEdit()->date(), QDay(2026, 3, 9));
    EXPECT_EQ(form.LastDayEdit()->date(), QDay(2026, 3, 15));
    form.SetHours(StringToByteSet("6-9"));
    EXPECT_EQ(form.HoursLabel()->text().toStdString(), "6-9");
    form.SetOption(dbsroPreview, false);
    form.accept();
  }
  EXPECT_EQ(fInstance.Config->ReadString("preferences", Section(), "PeriodPreset", ""), "NextWeek");
  EXPECT_EQ(fInstance.Config->ReadString("preferences", Section(), "Hours", ""), "6-9");
  // Only the current station: stored empty, so another station's window schedules that station.
  EXPECT_EQ(fInstance.Config->ReadString("preferences", Section(), "Stations", "x"), "");
  EXPECT_EQ(fInstance.Config->ReadString("preferences", Section(), "Preview", ""), "off");
  {
    TDBSchedulerParametersForm form(nullptr, fInstance, fAccess, 0, "2");
    EXPECT_EQ(form.Preset(), sppNextWeek);
    EXPECT_EQ(form.StationsToSchedule(), (std::vector<std::string>{"2"}));
    EXPECT_EQ(form.StationsLabel()->text().toStdString(), "Coast (current)");
    form.SetStations({"1", "2"});
    EXPECT_EQ(form.StationsLabel()->text().toStdString(), "Default, Coast");
    // Cancel stores nothing.
    form.reject();
  }
  EXPECT_EQ(fInstance.Config->ReadString("preferences", Section(), "Stations", "x"), "");
}

TEST_F(SchedulerParameters, TheDaysNeverCrossAndEitherChangeMakesThePeriodCustom) {
  TDBSchedulerParametersForm form(nullptr, fInstance, fAccess, 0, "1");
  form.SelectPreset(sppTodayOneWeek);
  EXPECT_EQ(form.LastDayEdit()->date(), QDay(2026, 3, 11));
  form.SetFirstDay(Day(2026, 3, 20));
  EXPECT_EQ(form.LastDayEdit()->date(), QDay(2026, 3, 20));
  EXPECT_EQ(form.Preset(), sppCustom);
  form.SelectPreset(sppTomorrow);
  form.SetLastDay(Day(2026, 3, 1));
  EXPECT_EQ(form.FirstDayEdit()->date(), QDay(2026, 3, 1));
  EXPECT_EQ(form.Preset(), sppCustom);
  const TDBSchedulerParameters parameters = form.GetParameters();
  EXPECT_EQ(parameters.FirstDay, Day(2026, 3, 1));
  EXPECT_EQ(parameters.LastDay, Day(2026, 3, 1));
}

class MiniSchedulerRun : public SchedulerParameters {
 protected:
  void SetUp() override {
    SchedulerParameters::SetUp();
    Run("INSERT INTO folders (idx, name) VALUES (1, 'Music')");
    for (int i = 1; i <= 40; ++i) {
      Run("INSERT INTO items (idx, title, artist, type, duration, totalduration, xmltype) VALUES (" +
          std::to_string(i) + ", 'Song " + std::to_string(i) + "', 'Artist " + std::to_string(i) +
          "', 'Music', 200, 200, 'Dummy')");
      Run("INSERT INTO item_folders (item, folder) VALUES (" + std::to_string(i) + ", 1)");
    }
    const std::string hour =
        fAccess
            ->ProcessRequestForStation("POST", "/templates/hour/items", "1", nullptr,
                                       JSONToPersistentStorage(R"({"Name":"Clock","Items":[{"Class":"RandomFill","Folder":"1","Infinite":true}]})"))
            ->AsObject()
            ->FindString("ID", "");
    auto rows = CreatePersistentArray();
    for (int day = 1; day <= 7; ++day)
      for (int h = 0; h < 24; ++h)
        rows->AddObject()->SetString("Condition", "Default")->SetNumber("Day", day)->SetNumber("Hour", h)->SetString("Template", hour);
    for (const char* station : {"1", "2"})
      fAccess->ProcessRequestForStation("PUT", "/templates/hour/assignment/0", station, nullptr, rows);
    fOptions.Seed = 11;
  }
  // The window's answer: Monday 9 March, these hours and options, these stations.
  TAnswer Choose(const std::string& iHours, TDBSchedulerRuntimeOptions iOptions,
                 std::vector<std::string> iStations = {"1"}) {
    return [=, this](QDialog& ioDialog) {
      auto& form = dynamic_cast<TDBSchedulerParametersForm&>(ioDialog);
      form.SetFirstDay(fMonday);
      form.SetLastDay(fMonday);
      form.SetHours(StringToByteSet(iHours));
      for (int o = 0; o < dbsroCount; ++o)
        form.SetOption(static_cast<TDBSchedulerRuntimeOption>(o),
                       HasDBSchedulerOption(iOptions, static_cast<TDBSchedulerRuntimeOption>(o)));
      form.SetStations(iStations);
      return static_cast<int>(QDialog::Accepted);
    };
  }
  int Stored(const std::string& iStation, int iHour) {
    TDBPlaylistVersionInfo version;
    auto list = fAccess->GetPlaylist(fMonday + iHour / 24.0, iStation, 0, version);
    return list ? list->GetCount() : 0;
  }
  TDBMiniSchedulerResult RunScheduler() { return RunDBMiniScheduler(nullptr, fInstance, fAccess, 0, "1", fOptions); }

  const TDateTime fMonday = Day(2026, 3, 9);
  TDBGeneratorOptions fOptions;
};

TEST_F(MiniSchedulerRun, GeneratesAndStoresTheChosenHoursOfEachStation) {
  Answer({Choose("6,7", DBSchedulerOption(dbsroJumpToFirstHour), {"1", "2"})});
  const TDBMiniSchedulerResult result = RunScheduler();
  EXPECT_TRUE(fUnexpected.empty());
  EXPECT_TRUE(result.Started);
  EXPECT_EQ(result.Stored, 4);
  EXPECT_EQ(result.FirstSlot, fMonday + 6 / 24.0);
  for (const char* station : {"1", "2"}) {
    EXPECT_EQ(Stored(station, 5), 0);
    EXPECT_GE(Stored(station, 6), 18);
    EXPECT_GE(Stored(station, 7), 18);
    EXPECT_EQ(Stored(station, 8), 0);
  }
}

TEST_F(MiniSchedulerRun, AsksAboutStoredHoursOnlyWhenTold) {
  IPlaylistPtr small = fInstance.GetFactory().CreatePlaylist();
  small->Add(fInstance.GetFactory().CreateDummyPlaylistItem());
  for (int h : {6, 8}) fAccess->SavePlaylist("1", fMonday + h / 24.0, 0, small);

  // Without the question stored hours are replaced.
  Answer({Choose("6", 0)});
  EXPECT_EQ(RunScheduler().Stored, 1);
  EXPECT_TRUE(fDialogs->CommandLinks.empty());
  EXPECT_GE(Stored("1", 6), 18);

  // With it: "Skip All" leaves the stored hour 8 and still stores the new hour 9.
  fDialogs->CommandLinkAnswers = {COMMAND_LINK_FIRST_ID + 3};
  Answer({Choose("8,9", DBSchedulerOption(dbsroOverwritePrompt))});
  EXPECT_EQ(RunScheduler().Stored, 1);
  ASSERT_EQ(fDialogs->CommandLinkQuestions().size(), 1u);
  EXPECT_EQ(fDialogs->CommandLinkQuestions()[0],
            "Overwrite existing playlists: The playlist for Monday, 9 March 2026 08:00 (Default) already exists in "
            "the database. Overwrite it?");
  EXPECT_EQ(Stored("1", 8), 1);
  EXPECT_GE(Stored("1", 9), 18);

  // The preview declined stores nothing.
  fDialogs->MessageBoxAnswers = {mrCancel};
  Answer({Choose("10", DBSchedulerOption(dbsroPreview))});
  EXPECT_EQ(RunScheduler().Stored, 0);
  EXPECT_EQ(Stored("1", 10), 0);
  ASSERT_FALSE(fDialogs->MessageTexts().empty());
  EXPECT_EQ(fDialogs->MessageTexts().back().rfind("1 playlists were generated:\nMonday, 9 March 2026 10:00 (Default): ", 0), 0u)
      << fDialogs->MessageTexts().back();

  // No hour chosen: said, nothing stored; cancelling the window does nothing at all.
  Answer({Choose("", 0)});
  EXPECT_EQ(RunScheduler().Stored, 0);
  EXPECT_EQ(fDialogs->MessageTexts().back(), "No hours selected.");
  Answer({});
  EXPECT_FALSE(RunScheduler().Started);
}

}  // namespace
}  // namespace skarvel::test
