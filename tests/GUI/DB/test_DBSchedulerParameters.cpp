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
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <QScrollBar>
#include <QStyle>

#include <functional>
#include <set>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Classes/core/Clock.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "DB/DBTemplateItems.h"
#include "DBManagerTestSupport.h"
#include "GUI/DB/DBPlaylistPage.h"
#include "GUI/DB/DBPlaylistTreeView.h"
#include "GUI/DB/DBSchedulerParametersForm.h"
#include "GUI/Templates/DBSchedulerAssignmentForm.h"
#include "GUI/Templates/DBSchedulerPreviewForm.h"
#include "GUI/Templates/DBSelectTemplatesForm.h"
#include "Playlist/ErrorPlaylistItem.h"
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

TEST_F(SchedulerParameters, TheWindowOpensWideEnoughForEveryOptionsCaption) {
  TDBSchedulerParametersForm form(nullptr, fInstance, fAccess, 0, "1");
  form.show();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  QListWidget* list = form.OptionsList();
  ASSERT_EQ(list->count(), dbsroCount);
  const QFontMetrics metrics = list->fontMetrics();
  const int box = list->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, list);
  for (int o = 0; o < list->count(); ++o) {
    const QListWidgetItem* item = list->item(o);
    // The caption after its check box ends inside the list.
    const QRect rect = list->visualItemRect(item);
    EXPECT_LE(rect.left() + box + metrics.horizontalAdvance(item->text()), list->viewport()->width())
        << item->text().toStdString();
  }
  EXPECT_GE(list->viewport()->width(), list->sizeHintForColumn(0));
  EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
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
  // The titles of the items stored for the hour, in order.
  std::vector<std::string> StoredTitles(const std::string& iStation, int iHour) {
    TDBPlaylistVersionInfo version;
    std::vector<std::string> titles;
    if (auto list = fAccess->GetPlaylist(fMonday + iHour / 24.0, iStation, 0, version))
      for (int i = 0; i < list->GetCount(); ++i) titles.push_back(list->GetItem(i)->GetTitle());
    return titles;
  }
  int Stored(const std::string& iStation, int iHour) {
    TDBPlaylistVersionInfo version;
    auto list = fAccess->GetPlaylist(fMonday + iHour / 24.0, iStation, 0, version);
    return list ? list->GetCount() : 0;
  }
  // A second hour template, "Talk", filling the hour from its own folder of "Talk <n>" items.
  void AddTalkTemplate() {
    Run("INSERT INTO folders (idx, name) VALUES (2, 'Talk')");
    for (int i = 41; i <= 60; ++i) {
      Run("INSERT INTO items (idx, title, artist, type, duration, totalduration, xmltype) VALUES (" +
          std::to_string(i) + ", 'Talk " + std::to_string(i) + "', 'Host', 'Music', 300, 300, 'Dummy')");
      Run("INSERT INTO item_folders (item, folder) VALUES (" + std::to_string(i) + ", 2)");
    }
    fAccess->ProcessRequestForStation(
        "POST", "/templates/hour/items", "1", nullptr,
        JSONToPersistentStorage(R"({"Name":"Talk","Items":[{"Class":"RandomFill","Folder":"2","Infinite":true}]})"));
  }
  TDBMiniSchedulerResult RunScheduler(const std::function<void(const std::string&)>& iOpenLog = {}) {
    return RunDBMiniScheduler(nullptr, fInstance, fAccess, 0, "1", fOptions, iOpenLog);
  }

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

// The debug log is written when asked for, and handed to the viewer only with
// the option to open it.
TEST_F(MiniSchedulerRun, TheDebugLogIsWrittenAndOpenedAsTheOptionsSay) {
  struct TCase {
    TDBSchedulerRuntimeOptions Options;
    bool Written;
    bool Opened;
  };
  const TCase cases[] = {
      {0, false, false},
      {DBSchedulerOption(dbsroDebugLog), true, false},
      {DBSchedulerOption(dbsroDebugLog) | DBSchedulerOption(dbsroDebugLogOpen), true, true},
      // Nothing to open without a log.
      {DBSchedulerOption(dbsroDebugLogOpen), false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Options);
    // The logs of this run are those that were not there before it.
    const std::string prefix = "SchedulerLog-" + fAccess->GetDatabaseID() + "-1-";
    const auto logsNow = [&] {
      std::set<std::string> found;
      std::error_code ignored;
      for (const auto& entry :
           std::filesystem::recursive_directory_iterator(fInstance.GetRootFolder() + "Log", ignored))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) found.insert(entry.path().string());
      return found;
    };
    const std::set<std::string> before = logsNow();
    std::vector<std::string> opened;
    Answer({Choose("6", c.Options)});
    EXPECT_EQ(RunScheduler([&](const std::string& iPath) { opened.push_back(iPath); }).Stored, 1);
    std::vector<std::string> logs;
    for (const std::string& log : logsNow())
      if (!before.count(log)) logs.push_back(log);
    ASSERT_EQ(logs.size(), c.Written ? 1u : 0u);
    if (c.Written) {
      EXPECT_GT(std::filesystem::file_size(logs[0]), 0u);
    }
    EXPECT_EQ(opened, c.Opened ? logs : std::vector<std::string>{});
    // The clock may stand still: the next case's log may take the same name.
    for (const std::string& log : logs) std::filesystem::remove(log);
  }
  EXPECT_TRUE(fUnexpected.empty());
}

TEST_F(MiniSchedulerRun, AsksAboutStoredHoursOnlyWhenTold) {
  IPlaylistPtr small = fInstance.GetFactory().CreatePlaylist();
  small->Add(fInstance.GetFactory().CreateDummyPlaylistItem());
  for (int h : {6, 8, 9}) fAccess->SavePlaylist("1", fMonday + h / 24.0, 0, small);

  // Without the question stored hours are replaced.
  Answer({Choose("6", 0)});
  EXPECT_EQ(RunScheduler().Stored, 1);
  EXPECT_TRUE(fDialogs->CommandLinks.empty());
  EXPECT_GE(Stored("1", 6), 18);

  // With it: "Skip" with "Remember decision" ticked leaves the stored hours 8
  // and 9 after one question and still stores the new hour 11.
  fDialogs->CommandLinkAnswers = {COMMAND_LINK_FIRST_ID + 1};
  fDialogs->VerificationAnswers = {true};
  Answer({Choose("8,9,11", DBSchedulerOption(dbsroOverwritePrompt))});
  EXPECT_EQ(RunScheduler().Stored, 1);
  ASSERT_EQ(fDialogs->CommandLinkQuestions().size(), 1u);
  EXPECT_EQ(fDialogs->CommandLinkQuestions()[0],
            "Overwrite existing playlists: The playlist for Monday, 9 March 2026 08:00 (Default) already exists in "
            "the database. Overwrite it?");
  const TCommandLinkDialogRequest& question = fDialogs->CommandLinks[0];
  EXPECT_EQ(question.Buttons, (std::vector<std::string>{"Overwrite", "Skip", "Cancel"}));
  EXPECT_EQ(question.Verification, "Remember decision");
  EXPECT_EQ(Stored("1", 8), 1);
  EXPECT_EQ(Stored("1", 9), 1);
  EXPECT_GE(Stored("1", 11), 18);

  // "Overwrite" without it asks again at the next stored hour; "Cancel" there
  // ends the run, and what was stored stays.
  fDialogs->CommandLinks.clear();
  fDialogs->CommandLinkAnswers = {COMMAND_LINK_FIRST_ID, COMMAND_LINK_FIRST_ID + 2};
  Answer({Choose("8,9", DBSchedulerOption(dbsroOverwritePrompt))});
  EXPECT_EQ(RunScheduler().Stored, 1);
  EXPECT_EQ(fDialogs->CommandLinks.size(), 2u);
  EXPECT_GE(Stored("1", 8), 18);
  EXPECT_EQ(Stored("1", 9), 1);

  // The preview declined stores nothing.
  Answer({Choose("10", DBSchedulerOption(dbsroPreview)), [](QDialog& ioDialog) {
            EXPECT_EQ(ioDialog.windowTitle().toStdString(), "Mini Scheduler - Preview");
            return static_cast<int>(QDialog::Rejected);
          }});
  EXPECT_EQ(RunScheduler().Stored, 0);
  EXPECT_EQ(Stored("1", 10), 0);
  EXPECT_EQ(fAnswered, 2u);

  // No hour chosen: said, nothing stored; cancelling the window does nothing at all.
  Answer({Choose("", 0)});
  EXPECT_EQ(RunScheduler().Stored, 0);
  EXPECT_EQ(fDialogs->MessageTexts().back(), "No hours selected.");
  Answer({});
  EXPECT_FALSE(RunScheduler().Started);
}

// The preview lists the generated hours under their station and day; the
// hour in focus shows its playlist, and what it shows is what "Save" stores.
// Nothing is stored while it is open.
TEST_F(MiniSchedulerRun, PreviewShowsTheGeneratedHoursAndSaveStoresWhatItShowed) {
  std::map<std::pair<std::string, int>, std::vector<std::string>> shown;
  std::vector<std::string> topLevel;
  int storedWhileOpen = -1;
  Answer({Choose("6,7", DBSchedulerOption(dbsroPreview), {"2", "1"}), [&](QDialog& ioDialog) {
            auto& preview = dynamic_cast<TDBSchedulerPreviewForm&>(ioDialog);
            storedWhileOpen = Stored("1", 6) + Stored("2", 6) + Stored("1", 7) + Stored("2", 7);
            QTreeWidget* tree = preview.Hours();
            // The first hour is in focus and shown.
            EXPECT_EQ(TDBSchedulerPreviewForm::EntryOf(tree->currentItem()), 0);
            EXPECT_TRUE(tree->currentItem() && tree->currentItem()->isSelected());
            EXPECT_TRUE(preview.View());
            EXPECT_EQ(preview.SaveButton()->text().toStdString(), "Save");
            for (int s = 0; s < tree->topLevelItemCount(); ++s) {
              QTreeWidgetItem* station = tree->topLevelItem(s);
              topLevel.push_back(station->text(0).toStdString());
              EXPECT_EQ(TDBSchedulerPreviewForm::EntryOf(station), -1);
              // Two stations: only the way to the first hour is opened.
              EXPECT_EQ(station->isExpanded(), s == 0);
              EXPECT_EQ(station->childCount(), 1);
              QTreeWidgetItem* day = station->child(0);
              EXPECT_EQ(day->text(0), QLocale().toString(QDate(2026, 3, 9), QLocale::LongFormat));
              // A day node shows nothing.
              tree->setCurrentItem(day);
              EXPECT_FALSE(preview.View());
              EXPECT_EQ(day->childCount(), 2);
              for (int h = 0; h < day->childCount(); ++h) {
                QTreeWidgetItem* hour = day->child(h);
                tree->setCurrentItem(hour);
                EXPECT_EQ(hour->text(0), QLocale().toString(QTime(6 + h, 0), QLocale::ShortFormat));
                if (!preview.View()) {
                  ADD_FAILURE() << "no playlist for " << hour->text(0).toStdString();
                  continue;
                }
                std::vector<std::string>& rows = shown[{station->text(0).toStdString(), 6 + h}];
                for (int r = 0; r < preview.View()->model()->rowCount(); ++r)
                  if (IPlaylistItemPtr item = preview.View()->ItemAt(r)) rows.push_back(item->GetTitle());
              }
            }
            return static_cast<int>(QDialog::Accepted);
          }});
  const TDBMiniSchedulerResult result = RunScheduler();
  EXPECT_TRUE(fUnexpected.empty());
  EXPECT_EQ(storedWhileOpen, 0);
  EXPECT_EQ(result.Stored, 4);
  // The stations in the run's order, by name.
  EXPECT_EQ(topLevel, (std::vector<std::string>{"Coast", "Default"}));
  ASSERT_EQ(shown.size(), 4u);
  for (const auto& [station, id] : {std::pair<std::string, std::string>{"Default", "1"}, {"Coast", "2"}})
    for (int hour : {6, 7}) {
      const std::vector<std::string>& rows = shown[{station, hour}];
      EXPECT_GE(rows.size(), 18u);
      EXPECT_EQ(rows, StoredTitles(id, hour)) << station << " " << hour;
    }
}

TEST_F(MiniSchedulerRun, PreviewOfOneStationHasItsDaysAtTheTop) {
  const TDateTime tuesday = fMonday + 1;
  TDBSlotPlaylists entries;
  for (TDateTime slot : {fMonday + 6 / 24.0, fMonday + 7 / 24.0, tuesday + 6 / 24.0}) {
    IPlaylistPtr list = fInstance.GetFactory().CreatePlaylist();
    list->Add(fInstance.GetFactory().CreateDummyPlaylistItem());
    list->SetBaseTime(slot);
    entries.push_back({"1", slot, list});
  }
  TDBSchedulerPreviewForm preview(nullptr, entries, fAccess, fInstance);
  EXPECT_EQ(preview.windowTitle().toStdString(), "Mini Scheduler - Preview");
  QTreeWidget* tree = preview.Hours();
  ASSERT_EQ(tree->topLevelItemCount(), 2);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), QLocale().toString(QDate(2026, 3, 9), QLocale::LongFormat));
  EXPECT_EQ(tree->topLevelItem(1)->text(0), QLocale().toString(QDate(2026, 3, 10), QLocale::LongFormat));
  EXPECT_EQ(tree->topLevelItem(0)->childCount(), 2);
  EXPECT_EQ(TDBSchedulerPreviewForm::EntryOf(tree->topLevelItem(1)->child(0)), 2);
  EXPECT_EQ(tree->currentItem(), tree->topLevelItem(0)->child(0));

  // Closed, the window keeps its size for the next preview, which opens with it.
  preview.show();
  preview.resize(1040, 610);
  preview.reject();
  auto config = fInstance.GetConfig();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->ReadInteger("position", "DBSchedulerPreview", "Width", 0), 1040);

  // A single day is opened.
  TDBSchedulerPreviewForm oneDay(nullptr, {entries[0], entries[1]}, fAccess, fInstance);
  ASSERT_EQ(oneDay.Hours()->topLevelItemCount(), 1);
  EXPECT_TRUE(oneDay.Hours()->topLevelItem(0)->isExpanded());
  oneDay.show();
  EXPECT_EQ(oneDay.width(), 1040);
  oneDay.reject();
  // Nothing to preview: no hour, no playlist, and no failure.
  TDBSchedulerPreviewForm none(nullptr, {}, fAccess, fInstance);
  EXPECT_EQ(none.Hours()->topLevelItemCount(), 0);
  EXPECT_FALSE(none.View());
}

TEST_F(MiniSchedulerRun, PreviewMarksHoursWithErrorsAndUnderruns) {
  IPlaylistPtr clean = fInstance.GetFactory().CreatePlaylist();
  clean->Add(fInstance.GetFactory().CreateDummyPlaylistItem());
  IPlaylistPtr underrun = fInstance.GetFactory().CreatePlaylist();
  underrun->SetBaseTime(9 / 24.0);
  IPlaylistItemPtr first = fInstance.GetFactory().CreateDummyPlaylistItem();
  first->SetDuration(60);
  IPlaylistItemPtr fixed = fInstance.GetFactory().CreateDummyPlaylistItem();
  fixed->SetDuration(60);
  fixed->SetTiming(timHard);
  fixed->SetFixTime((9 * 60 + 5) / 1440.0);  // a hard start at 9:05 leaves a gap after the first minute
  underrun->Add(first);
  underrun->Add(fixed);
  IPlaylistPtr failed = fInstance.GetFactory().CreatePlaylist();
  failed->Add(TErrorPlaylistItem::CreateWithMessage(fInstance, "Folder is empty"));
  ASSERT_EQ(underrun->GetUnderrunCount(), 1);
  ASSERT_EQ(failed->GetErrorCount(), 1);
  const struct {
    IPlaylistPtr List;
    const char* Icon;
  } cases[] = {{clean, "ok"}, {underrun, "error"}, {failed, "cancel"}, {nullptr, "cancel"}};
  for (const auto& c : cases) EXPECT_STREQ(TDBSchedulerPreviewForm::HourIconName(c.List), c.Icon);
}

// With the option to adjust, each station's hours are offered with the
// assigned templates first; what the user chooses there is what is generated.
TEST_F(MiniSchedulerRun, AdjustedAssignmentDecidesWhatTheRunGenerates) {
  AddTalkTemplate();

  std::vector<std::string> offered;
  std::string caption;
  Answer({Choose("6,7,8", DBSchedulerOption(dbsroAdjustAssignment)), [&](QDialog& ioDialog) {
            auto& adjust = dynamic_cast<TDBSchedulerAssignmentForm&>(ioDialog);
            caption = adjust.windowTitle().toStdString();
            QTableWidget* grid = adjust.Grid();
            for (int r = 0; r < grid->rowCount(); ++r) offered.push_back(grid->item(r, 1)->text().toStdString());
            // Hour 6 becomes "Talk", hour 7 loses its template, hour 8 keeps "Clock".
            grid->setRangeSelected(QTableWidgetSelectionRange(0, 1, 0, 1), true);
            for (QAction* entry : adjust.BuildMenu()->actions())
              if (entry->text() == "Talk") entry->trigger();
            grid->clearSelection();
            grid->setRangeSelected(QTableWidgetSelectionRange(1, 1, 1, 1), true);
            adjust.BuildMenu()->actions().at(0)->trigger();  // "Clear"
            adjust.accept();
            return adjust.result();
          }});
  const TDBMiniSchedulerResult result = RunScheduler();
  EXPECT_TRUE(fUnexpected.empty());
  EXPECT_EQ(caption, "Adjust Template Assignment - Default");
  // Its place is kept for the next run.
  auto config = fInstance.GetConfig();
  ASSERT_TRUE(config);
  EXPECT_GT(config->ReadInteger("position", "DBSchedulerAssignment", "Width", 0), 0);
  EXPECT_EQ(offered, (std::vector<std::string>{"Clock", "Clock", "Clock"}));
  EXPECT_EQ(result.Stored, 2);
  const std::vector<std::string> talk = StoredTitles("1", 6);
  ASSERT_GE(talk.size(), 10u);
  for (const std::string& title : talk) EXPECT_EQ(title.rfind("Talk ", 0), 0u) << title;
  EXPECT_TRUE(StoredTitles("1", 7).empty()) << "an hour without hour template is skipped";
  const std::vector<std::string> music = StoredTitles("1", 8);
  ASSERT_GE(music.size(), 16u);
  for (const std::string& title : music) EXPECT_EQ(title.rfind("Song ", 0), 0u) << title;

  // Cancelling the adjustment ends the run: nothing is generated or stored.
  Answer({Choose("9", DBSchedulerOption(dbsroAdjustAssignment)),
          [](QDialog&) { return static_cast<int>(QDialog::Rejected); }});
  EXPECT_TRUE(RunScheduler().Started);
  EXPECT_EQ(fAnswered, 2u);
  EXPECT_EQ(Stored("1", 9), 0);
}

// "This Playlist..." generates the shown hour with the templates chosen in
// "Select Templates", not the assigned ones; nothing is stored by it.
TEST_F(MiniSchedulerRun, TheHourTemplateChosenInSelectTemplatesIsTheOneGenerated) {
  AddTalkTemplate();
  TDBPlaylistPage page(fInstance, fAccess, "1", true);
  ASSERT_TRUE(page.LoadSlot(0, true, fMonday + 6 / 24.0));
  const auto titles = [&] {
    std::vector<std::string> result;
    for (int i = 0; i < page.Content()->GetCount(); ++i) result.push_back(page.Content()->GetItem(i)->GetTitle());
    return result;
  };
  const auto choose = [](const char* iHourTemplate, std::string& oOffered) -> TAnswer {
    return [=, &oOffered](QDialog& ioDialog) {
      auto& dialog = dynamic_cast<TDBSelectTemplatesForm&>(ioDialog);
      QListWidget* hours = dialog.List(tkHour);
      if (hours->currentItem()) oOffered = hours->currentItem()->text().toStdString();
      for (int row = 0; row < hours->count(); ++row)
        if (hours->item(row)->text() == iHourTemplate) hours->setCurrentRow(row);
      return static_cast<int>(QDialog::Accepted);
    };
  };
  for (const char* chosen : {"Talk", "Clock"}) {
    std::string offered;
    Answer({choose(chosen, offered)});
    ASSERT_TRUE(page.GenerateThisPlaylist()) << chosen;
    EXPECT_EQ(offered, "Clock") << "the assigned template comes preselected";
    const std::vector<std::string> made = titles();
    ASSERT_GE(made.size(), 10u) << chosen;
    const std::string prefix = std::string(chosen) == "Talk" ? "Talk " : "Song ";
    for (const std::string& title : made) EXPECT_EQ(title.rfind(prefix, 0), 0u) << chosen << ": " << title;
    EXPECT_EQ(Stored("1", 6), 0) << chosen;
    fDialogs->MessageBoxAnswers = {mrNo};  // the generated hour is dropped before the next one
  }
  // The changed hour was put to the save question once.
  EXPECT_EQ(fDialogs->MessageTexts(), (std::vector<std::string>{"Playlist has been modified. Save it?"}));
  // Saved, the hour is stored as generated; "Select Templates" cancelled leaves it as it is.
  ASSERT_TRUE(page.SavePlaylist());
  const std::vector<std::string> before = titles();
  EXPECT_EQ(StoredTitles("1", 6), before);
  Answer({[](QDialog&) { return static_cast<int>(QDialog::Rejected); }});
  EXPECT_FALSE(page.GenerateThisPlaylist());
  EXPECT_EQ(titles(), before);
  EXPECT_TRUE(fUnexpected.empty());
}

// "debug log" ticked in "Select Templates": the generator writes its reasons
// to a scheduler log file in the log folder (made when missing), which is
// then opened; unticked, no file.
TEST_F(MiniSchedulerRun, ThisPlaylistWritesItsDebugLogWhenTicked) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(fInstance.GetRootFolder()) / "Log";
  fs::remove_all(folder);
  TDBPlaylistPage page(fInstance, fAccess, "1", true);
  ASSERT_TRUE(page.LoadSlot(0, true, fMonday + 6 / 24.0));
  std::vector<std::string> opened;
  page.OpenLogFile = [&](const std::string& iPath) { opened.push_back(iPath); };
  fDialogs->MessageBoxAnswers = {mrNo};  // before the second run the generated hour is dropped
  for (bool debug : {true, false}) {
    Answer({[debug](QDialog& ioDialog) {
      dynamic_cast<TDBSelectTemplatesForm&>(ioDialog).DebugLogBox()->setChecked(debug);
      return static_cast<int>(QDialog::Accepted);
    }});
    ASSERT_TRUE(page.GenerateThisPlaylist()) << debug;
  }
  ASSERT_EQ(opened.size(), 1u);
  const fs::path log = opened[0];
  EXPECT_EQ(log.parent_path(), folder);
  EXPECT_EQ(log.filename().string().rfind("SchedulerLog-" + fAccess->GetDatabaseID() + "-1-", 0), 0u) << log;
  EXPECT_EQ(log.extension(), ".txt");
  ASSERT_TRUE(fs::exists(log));
  std::ifstream in(log);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Scheduler initializing"), std::string::npos) << text;
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  EXPECT_TRUE(fUnexpected.empty());
}

}  // namespace
}  // namespace skarvel::test
