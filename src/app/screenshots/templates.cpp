// The template windows for the screenshot program: a station's morning hour
// template with its music slots, a sponsor, the news at a fixed time (with
// the gap before it), the advertising break; the manager with the week's
// assignment; the seasons.
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeWidget>

#include <memory>
#include <string>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/lists/StringsInterface.h"
#include "DB/DBTemplateItems.h"
#include "DB/SQLDBAccess.h"
#include "GUI/Templates/DBManageTemplatesForm.h"
#include "GUI/Templates/DBTemplateEditForms.h"
#include "GUI/Templates/DBTemplateTreeView.h"
#include "Instance/core/Modules.h"
#include "Sql/SimpleSQLInterface.h"
#include "app/screenshots/Scenes.h"
#include "modules/DBAdvertising/AdvertisingDBTemplateItem.h"

namespace skarvel {

namespace {

void FillTemplateLibrary(const ISQLConnectionPtr& iConnection) {
  auto run = [&](const std::string& iSQL) { iConnection->PrepareStatement(iSQL)->ExecuteUpdatePrepared(); };
  for (const char* folder : {"Music", "Jingles", "News", "Sponsors"})
    run(std::string("INSERT INTO folders (name) VALUES ('") + folder + "')");
  for (const char* folder : {"Current Hits", "Gold", "Recurrents"})
    run(std::string("INSERT INTO folders (name, parent) VALUES ('") + folder + "', 1)");
  run("INSERT INTO items (title, artist, type, duration, totalduration, xmltype) VALUES "
      "('Coastal Breakfast Sponsor', 'Harbour Bakery', 'Advertising', 20, 20, 'Dummy')");
  run("INSERT INTO item_folders (item, folder) VALUES (1, 4)");
  for (const char* name : {"Morning Drive", "Midday Mix", "Drive Time", "Evening Gold", "Night Flight",
                           "Weekend Brunch", "Sunday Classics"})
    run(std::string("INSERT INTO templates (name, description, xmldata) VALUES ('") + name + "', '', '')");
  // The week: mornings "Morning Drive" on weekdays, brunch at the weekend, ...
  auto assign = iConnection->PrepareStatement(
      "INSERT INTO template_assignment (station, subplaylist, condition, weekday, hour, template) "
      "VALUES (1, 0, 'Default', :d, :h, :t)");
  for (int day = 1; day <= 7; ++day)
    for (int hour = 0; hour < 24; ++hour) {
      const bool weekend = day >= 6;
      int id = hour < 5 ? 5 : hour < 10 ? (weekend ? 6 : 1) : hour < 15 ? (day == 7 ? 7 : 2) : hour < 19 ? 3 : 4;
      if (day == 5 && hour >= 20) id = 5;
      assign->SetIntByName("d", day);
      assign->SetIntByName("h", hour);
      assign->SetIntByName("t", id);
      assign->ExecuteUpdatePrepared();
    }
  run("INSERT INTO station_config (station, name, value) VALUES (1, 'SeasonConfig1', "
      "'{\"Name\":\"Summer\",\"Periods\":[{\"FirstDay\":\"2026-06-21\",\"LastDay\":\"2026-09-22\",\"Yearly\":true}]}')");
  run("INSERT INTO station_config (station, name, value) VALUES (1, 'SeasonConfig2', "
      "'{\"Name\":\"Christmas\",\"Periods\":[{\"FirstDay\":\"2026-12-01\",\"LastDay\":\"2026-12-26\",\"Yearly\":true}]}')");
}

template <class T>
std::shared_ptr<T> ShotItem(IInstanceData& iInstance, const IDBTemplatePtr& iHour, double iDuration) {
  auto item = CreateInstanceObject<T>(iInstance);
  item->SetDuration(iDuration);
  iHour->Add(item);
  return item;
}

// "Morning Drive": songs from the rotations with their tempo rules, the
// sponsor, the advertising break and the news at a quarter past, which the
// hour's first slots do not quite fill.
IDBTemplatePtr MorningDrive(IInstanceData& iInstance) {
  auto hour = CreateInstanceObject<TDBTemplate>(iInstance);
  hour->SetName("Morning Drive");
  hour->SetDescription("Weekday mornings 5 to 10: upbeat current hits, news at a quarter past.");
  ShotItem<TStartOfHourDBTemplateItem>(iInstance, hour, 0);
  auto hits = ShotItem<TRandomDBTemplateItem>(iInstance, hour, 210);
  hits->SetFolder("5");
  hits->SetItemType(pitMusic);
  hits->GetAttributes()->AddValue("Tempo", "Fast");
  auto sponsor = ShotItem<TSpecificDBTemplateItem>(iInstance, hour, 20);
  sponsor->SetItem("1");
  auto gold = ShotItem<TRandomDBTemplateItem>(iInstance, hour, 230);
  gold->SetFolder("6");
  gold->SetRecursive(true);
  gold->GetAttributes()->AddValue("Mood", "Happy");
  auto news = ShotItem<TDummyDBTemplateItem>(iInstance, hour, 180);
  news->SetItemTitle("News and Weather");
  news->SetItemType(pitNews);
  news->SetTiming(timHard);
  news->SetFixTime(15.0 / 1440);
  auto ads = ShotItem<TAdvertisingDBTemplateItem>(iInstance, hour, 150);
  ads->SetBlock(1);
  ShotItem<TMusicBlockDBTemplateItem>(iInstance, hour, 900)->SetBlock(2);
  auto recurrent = ShotItem<TRandomDBTemplateItem>(iInstance, hour, 220);
  recurrent->SetFolder("7");
  recurrent->SetItemType(pitMusic);
  auto top = ShotItem<TIncludeDBTemplateItem>(iInstance, hour, 30);
  top->SetTemplateID("5");
  ShotItem<TMusicFillDBTemplateItem>(iInstance, hour, 0)->SetInfinite(true);
  ShotItem<TEndOfHourDBTemplateItem>(iInstance, hour, 0);
  return hour;
}

}  // namespace

void SaveTemplateScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  if (iInstance.GetFactory().GetClasses(IDBTemplateItem::IID).empty()) {
    TModuleDescription classes;
    DescribeDBTemplateItemClasses(classes);
    classes.ProvidesClass<TAdvertisingDBTemplateItem>(IDBTemplateItem::IID);
    for (const auto& c : classes.Classes) iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  }
  auto access = OpenShotsLibrary(iInstance, "templates.skdb", FillTemplateLibrary);
  auto previous = GetMessageDialogService();
  SetMessageDialogService(ShotsSilentDialogs());
  {
    IDBTemplatePtr hour = MorningDrive(iInstance);
    TDBAdminTemplateEditForm editor(nullptr, false, hour, "1", access, iInstance);
    editor.resize(1000, 700);
    editor.ItemPage()->TreeView()->FocusItem(hour->GetItem(3));
    iSave(editor, "hour-template-editor-items");
    editor.Tabs()->setCurrentIndex(0);
    iSave(editor, "hour-template-editor-general");
  }
  {
    TDBAdminManageTemplatesForm manager(nullptr, "1", access, iInstance);
    manager.FocusTemplate("1");
    manager.SelectCells(0, 5, 4, 9);
    iSave(manager, "manage-templates-window");
    manager.SetConditionsVisible(true);
    manager.SetCondition(tacSeason1);
    iSave(manager, "manage-templates-window-conditions");
    TEditDBSeasonConfigForm season(nullptr, manager.Seasons()[0], tacSeason1);
    // Wide enough for both days of a period in the long date format.
    season.resize(620, season.height());
    iSave(season, "configure-season-dialog");
    TEditDBSeasonPeriodForm period(nullptr, manager.Seasons()[0].Periods.at(0));
    iSave(period, "edit-period-dialog");
  }
  SetMessageDialogService(previous);
}

}  // namespace skarvel
