// The template windows for the screenshot program: a station's morning hour
// template with its music slots, a sponsor, the news at a fixed time (with
// the gap before it), the advertising break; the manager with the week's
// assignment; the seasons.
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/lists/StringsInterface.h"
#include "DB/DBTemplateItems.h"
#include "DB/DBTemplateMusic.h"
#include "DB/SQLDBAccess.h"
#include "GUI/Templates/DBManageTemplatesForm.h"
#include "GUI/Templates/DBMusicTemplateEditForms.h"
#include "GUI/Templates/DBMusicTemplateItemForms.h"
#include "GUI/Templates/DBSchedulerAssignmentForm.h"
#include "GUI/Templates/DBSchedulerPreviewForm.h"
#include "GUI/Templates/DBSelectTemplatesForm.h"
#include "GUI/Templates/DBTemplateItemKindForms.h"
#include "GUI/Templates/DBTemplateEditForms.h"
#include "GUI/Templates/DBTemplateTreeView.h"
#include "Instance/core/Modules.h"
#include "Playlist/ErrorPlaylistItem.h"
#include "Playlist/PlayableItems.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Sql/SimpleSQLInterface.h"
#include "app/screenshots/Scenes.h"
#include "modules/DBAdvertising/AdvertisingDBTemplateItem.h"

namespace skarvel {

namespace {

// Fills a small library with rows, builds templates in memory that refer to those rows by number,
// and pictures the windows that edit, assign and preview them. SaveTemplateScreenshots registers
// the item classes it needs, opens the library with FillTemplateLibrary as the filling function,
// and then runs the scenes one by one, each in a block of its own. MorningDrive and
// WeekdayRotation supply the hour and the music template for the editors. The numbers in them come
// from the order of the inserts here, so inserting a row earlier shifts the folders, items and
// templates that later code means. The message dialog service is exchanged for the length of the
// scenes and put back at the end.
void FillTemplateLibrary(const ISQLConnectionPtr& iConnection) {
  // Prepares and runs one statement. The names below are joined into the SQL text as they are, so
  // they must not contain a single quote.
  auto run = [&](const std::string& iSQL) { iConnection->PrepareStatement(iSQL)->ExecuteUpdatePrepared(); };
  // In a fresh library these rows get the numbers 1 to 4: Music 1, Jingles 2, News 3, Sponsors 4.
  for (const char* folder : {"Music", "Jingles", "News", "Sponsors"})
    run(std::string("INSERT INTO folders (name) VALUES ('") + folder + "')");
  // Parent 1 is Music. The rows become Current Hits 5, Gold 6 and Recurrents 7.
  for (const char* folder : {"Current Hits", "Gold", "Recurrents"})
    run(std::string("INSERT INTO folders (name, parent) VALUES ('") + folder + "', 1)");
  // Parent 6 is Gold, so this folder, number 8, lies two levels below Music.
  run("INSERT INTO folders (name, parent) VALUES ('Eighties', 6)");
  run("INSERT INTO items (title, artist, type, duration, totalduration, xmltype) VALUES "
      "('Coastal Breakfast Sponsor', 'Harbour Bakery', 'Advertising', 20, 20, 'Dummy')");
  // Puts item 1, the sponsor, into folder 4, Sponsors.
  run("INSERT INTO item_folders (item, folder) VALUES (1, 4)");
  // The templates are numbered 1 to 7 in this order, and the weekly assignment below relies on it.
  // Their xmldata stays empty: the hour shown in the editor is built by MorningDrive and not read
  // from here.
  for (const char* name : {"Morning Drive", "Midday Mix", "Drive Time", "Evening Gold", "Night Flight",
                           "Weekend Brunch", "Sunday Classics"})
    run(std::string("INSERT INTO templates (name, description, xmldata) VALUES ('") + name + "', '', '')");
  // The week: mornings "Morning Drive" on weekdays, brunch at the weekend, ...
  auto assign = iConnection->PrepareStatement(
      "INSERT INTO template_assignment (station, subplaylist, condition, weekday, hour, template) "
      "VALUES (1, 0, 'Default', :d, :h, :t)");
  // Weekdays count from 1 for Monday to 7 for Sunday, hours from 0 to 23, which makes 168 rows.
  for (int day = 1; day <= 7; ++day)
    for (int hour = 0; hour < 24; ++hour) {
      const bool weekend = day >= 6;
      // The first condition that holds decides. Wednesday 7:00 gives 1, Saturday 7:00 gives 6,
      // Saturday 12:00 gives 2, Sunday 12:00 gives 7. Hours 15 to 18 give 3, later ones 4, and
      // those before 5 give 5, whatever the day.
      int id = hour < 5 ? 5 : hour < 10 ? (weekend ? 6 : 1) : hour < 15 ? (day == 7 ? 7 : 2) : hour < 19 ? 3 : 4;
      // Friday from 20:00 on gets Night Flight in place of Evening Gold; 19:00 on Friday stays
      // with 4.
      if (day == 5 && hour >= 20) id = 5;
      // One prepared statement serves all rows, with its three parameters set anew on each pass.
      assign->SetIntByName("d", day);
      assign->SetIntByName("h", hour);
      assign->SetIntByName("t", id);
      assign->ExecuteUpdatePrepared();
    }
  // Each season is one configuration value holding JSON. It needs at least one period, since the
  // period dialog is opened on the first one.
  run("INSERT INTO station_config (station, name, value) VALUES (1, 'SeasonConfig1', "
      "'{\"Name\":\"Summer\",\"Periods\":[{\"FirstDay\":\"2026-06-21\",\"LastDay\":\"2026-09-22\",\"Yearly\":true}]}')");
  run("INSERT INTO station_config (station, name, value) VALUES (1, 'SeasonConfig2', "
      "'{\"Name\":\"Christmas\",\"Periods\":[{\"FirstDay\":\"2026-12-01\",\"LastDay\":\"2026-12-26\",\"Yearly\":true}]}')");
}

// Makes an item of class T, sets its length in seconds and adds it to the hour, so the order of
// the calls is the order of the slots. The result has the concrete type, which lets callers go on
// with setters that only T has.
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
  // The start and end markers enclose the other slots and have no length of their own.
  ShotItem<TStartOfHourDBTemplateItem>(iInstance, hour, 0);
  auto hits = ShotItem<TRandomDBTemplateItem>(iInstance, hour, 210);
  // Folders are given by row number as text: 5 is Current Hits.
  hits->SetFolder("5");
  hits->SetItemType(pitMusic);
  hits->GetAttributes()->AddValue("Tempo", "Fast");
  auto sponsor = ShotItem<TSpecificDBTemplateItem>(iInstance, hour, 20);
  // Item 1 is the sponsor, the only row in the library's items.
  sponsor->SetItem("1");
  auto gold = ShotItem<TRandomDBTemplateItem>(iInstance, hour, 230);
  gold->SetFolder("6");
  // With subfolders included, Eighties below Gold counts as well.
  gold->SetRecursive(true);
  gold->GetAttributes()->AddValue("Mood", "Happy");
  auto news = ShotItem<TDummyDBTemplateItem>(iInstance, hour, 180);
  news->SetItemTitle("News and Weather");
  news->SetItemType(pitNews);
  news->SetTiming(timHard);
  // The time is a fraction of a day counted from the start of the hour: 15 of 1440 minutes. The
  // slots before it last 210 + 20 + 230 = 460 seconds, so 440 of the 900 seconds up to the news
  // stay open.
  news->SetFixTime(15.0 / 1440);
  auto ads = ShotItem<TAdvertisingDBTemplateItem>(iInstance, hour, 150);
  ads->SetBlock(1);
  ShotItem<TMusicBlockDBTemplateItem>(iInstance, hour, 900)->SetBlock(2);
  auto recurrent = ShotItem<TRandomDBTemplateItem>(iInstance, hour, 220);
  recurrent->SetFolder("7");
  recurrent->SetItemType(pitMusic);
  auto top = ShotItem<TIncludeDBTemplateItem>(iInstance, hour, 30);
  // A template number this time, not a folder: 5 is Night Flight.
  top->SetTemplateID("5");
  ShotItem<TMusicFillDBTemplateItem>(iInstance, hour, 0)->SetInfinite(true);
  ShotItem<TEndOfHourDBTemplateItem>(iInstance, hour, 0);
  return hour;
}

// "Weekday Rotation": block 1 plays a fast current hit, a gold song of the
// eighties and below, the sponsor's jingle; a jingle follows fast songs.
IDBMusicTemplatePtr WeekdayRotation(IInstanceData& iInstance) {
  auto music = CreateInstanceObject<TDBMusicTemplate>(iInstance);
  music->SetName("Weekday Rotation");
  music->SetDescription("Current hits and gold, a jingle after every fast song.");
  // Blocks are addressed from 1, the items within a block from 0.
  IDBMusicBlockConfigPtr block = music->GetBlockConfig(1);
  block->SetMode(mbmOrderRandom);
  // Adds a music entry to the block and returns it for further settings. The block is captured by
  // reference, so entries appear in the order of the calls.
  auto entry = [&](const std::string& iFolder, bool iRecursive, const std::string& iTempo) {
    auto item = CreateInstanceObject<TDBMusicBlockConfigItem>(iInstance);
    item->SetFolder(iFolder);
    item->SetRecursive(iRecursive);
    item->SetItemType(pitMusic);
    IStringsPtr attributes = TStringsAdapter::Create();
    // Without a tempo the list stays empty; an attribute with an empty value is not added.
    if (!iTempo.empty()) attributes->AddValue("Tempo", iTempo);
    item->SetAttributes(attributes);
    block->Add(item);
    return item;
  };
  entry("5", false, "Fast");
  // Folder 8 is Eighties. The filter has to be there: its dialog is opened later on the first
  // filter of this entry.
  entry("8", true, "")->SetSoftAttributeFilters({{"Mood", 1, 0, {{"Happy", "", 0, 100}, {"Calm", "", 2, 40}}}});
  entry("7", false, "Slow");
  auto sponsor = CreateInstanceObject<TDBMusicBlockConfigItem>(iInstance);
  // This entry names one item of the library, where the ones above name a folder to choose from.
  sponsor->SetMode(imSpecificItem);
  sponsor->SetItem("1");
  block->Add(sponsor);
  // This rule sets a condition on the first song only and draws from folder 2, Jingles. It is rule
  // 0, the one opened in the rule dialog.
  auto rule = CreateInstanceObject<TDBTransitionRule>(iInstance);
  rule->SetItem1AttributeName("Tempo");
  rule->SetItem1AttributeValue("Fast");
  rule->SetFolder("2");
  music->GetTransitionRules()->Add(rule);
  auto second = CreateInstanceObject<TDBTransitionRule>(iInstance);
  second->SetMusicItemCount(3);
  // Only the attribute's name is set here, without a value, unlike the rule above.
  second->SetItem2AttributeName("Mood");
  second->SetFolder("2");
  second->SetRecursive(true);
  music->GetTransitionRules()->Add(second);
  return music;
}

}  // namespace

// Works on the caller's instance: the classes registered here stay in its factory afterwards,
// while the dialog service is restored.
void SaveTemplateScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  // Registers the template item classes only if the factory has none for this interface, so a
  // second call does not enter them twice.
  if (iInstance.GetFactory().GetClasses(IDBTemplateItem::IID).empty()) {
    TModuleDescription classes;
    DescribeDBTemplateItemClasses(classes);
    // The advertising item is not among the classes described by the line above, so it is added by
    // hand.
    classes.ProvidesClass<TAdvertisingDBTemplateItem>(IDBTemplateItem::IID);
    for (const auto& c : classes.Classes) iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  }
  auto access = OpenShotsLibrary(iInstance, "templates.skdb", FillTemplateLibrary);
  // The station's advertising blocks by name, as the grid shows them.
  access->SetStationConfigValue("1", "AdvertisingConfig",
                                R"({"Blocks":[{"Name":"Quarter past break"},{"Name":"Half past break"}]})");
  // The library's items of the "Dummy" kind (the sponsor) are made by the
  // core module's class in the program; the scenes enter it themselves.
  const auto itemClasses = iInstance.GetFactory().GetClasses(IPlaylistItem::IID);
  // Looks for the class ID and not for an empty list, because the factory may hold other playlist
  // item classes while "Dummy" is still absent.
  if (std::none_of(itemClasses.begin(), itemClasses.end(), [](const IFactoryClassPtr& c) { return c->GetClassID() == "Dummy"; })) {
    TModuleDescription dummy;
    dummy.ProvidesClass<TDummyPlaylistItem>(IPlaylistItem::IID);
    for (const auto& c : dummy.Classes) iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  }
  // The service set so far is kept here and put back on the last line. A return added in between
  // would have to restore it too.
  auto previous = GetMessageDialogService();
  SetMessageDialogService(ShotsSilentDialogs());
  {
    IDBTemplatePtr hour = MorningDrive(iInstance);
    TDBAdminTemplateEditForm editor(nullptr, false, hour, "1", access, iInstance);
    editor.resize(1000, 700);
    // Items count from 0: the start marker, the hits, the sponsor, then the gold slot, which is
    // item 3.
    editor.ItemPage()->TreeView()->FocusItem(hour->GetItem(3));
    iSave(editor, "hour-template-editor-items");
    editor.Tabs()->setCurrentIndex(0);
    iSave(editor, "hour-template-editor-general");
  }
  {
    TDBAdminManageTemplatesForm manager(nullptr, "1", access, iInstance);
    manager.FocusTemplate("1");
    // The block of cells that belongs to Morning Drive: five weekdays, here counted from 0 to 4,
    // and the hours 5 to 9.
    manager.SelectCells(0, 5, 4, 9);
    iSave(manager, "manage-templates-window");
    manager.SetConditionsVisible(true);
    manager.SetCondition(tacSeason1);
    iSave(manager, "manage-templates-window-conditions");
    TEditDBSeasonConfigForm season(nullptr, manager.Seasons()[0], tacSeason1);
    // Wide enough for both days of a period in the long date format.
    season.resize(620, season.height());
    iSave(season, "configure-season-dialog");
    // at() throws if the season has no period; the Summer row brings one.
    TEditDBSeasonPeriodForm period(nullptr, manager.Seasons()[0].Periods.at(0));
    iSave(period, "edit-period-dialog");
  }
  {
    IDBMusicTemplatePtr music = WeekdayRotation(iInstance);
    TDBAdminMusicTemplateEditForm editor(nullptr, false, music, access, iInstance);
    editor.resize(900, 560);
    // Opens the tree fully, since Eighties is only visible with Gold expanded.
    editor.FolderTree()->expandAll();
    iSave(editor, "music-template-editor-blocks");
    editor.Tabs()->setCurrentIndex(2);
    iSave(editor, "music-template-editor-transitions");

    // The form receives the address of this context, so it is declared first and outlives the
    // form.
    TEditDBMusicBlockConfigData context{access, ReadDBFolders(*access)};
    // Block 1, item 1 is the second entry, the one from Eighties with the soft filter.
    IDBMusicBlockConfigItemPtr gold = music->GetBlockConfig(1)->GetItem(1);
    TDBMusicBlockConfigItemConfigForm entry(nullptr, iInstance, gold, &context);
    // Load is called by hand before the shot, here and for the other item dialogs below.
    entry.Load();
    iSave(entry, "music-block-item-dialog-general");
    entry.Pages()->setCurrentIndex(1);
    iSave(entry, "music-block-item-dialog-filters");

    TDBEditSoftAttributeFilterForm soft(nullptr, access, iInstance);
    soft.SetFilter(gold->GetSoftAttributeFilters().at(0));
    iSave(soft, "soft-attribute-filter-dialog");

    TEditDBTransitionRuleListConfigData rules{access, ReadDBFolders(*access)};
    TDBTransitionRuleConfigForm rule(nullptr, iInstance, music->GetTransitionRules()->GetItem(0), &rules);
    rule.Load();
    iSave(rule, "transition-rule-dialog");
  }
  {
    // This rule sets a condition on both sides of the transition: slow before, fast after, with a
    // jingle from folder 2 between them.
    auto transitions = CreateInstanceObject<TDBTransitionTemplate>(iInstance);
    transitions->SetName("Evening Transitions");
    auto rule = CreateInstanceObject<TDBTransitionRule>(iInstance);
    rule->SetItem1AttributeName("Tempo");
    rule->SetItem1AttributeValue("Slow");
    rule->SetItem2AttributeName("Tempo");
    rule->SetItem2AttributeValue("Fast");
    rule->SetFolder("2");
    transitions->GetRules()->Add(rule);
    TDBAdminTransitionTemplateEditForm editor(nullptr, false, transitions, access, iInstance);
    iSave(editor, "transition-template-editor");
  }
  {
    // Scheduling Monday 7:00 alone: the week's assignment preselects the hour template.
    TDateTime monday = 0;
    // 2 March 2026 is a Monday. The value counts days, so 1 is a day and 1 / 24.0 an hour in the
    // sums below.
    TryEncodeDateTime({2026, 3, 2, 7, 0, 0, 0}, monday);
    TDBSelectTemplatesForm select(nullptr, 0, monday, "1", access, iInstance);
    iSave(select, "select-templates-dialog");

    // A morning to generate: the assigned templates, the nine o'clock hour
    // changed to the brunch, the ten o'clock one naming a template deleted meanwhile.
    TDBSchedulerAssignmentForm adjust(nullptr, "1", access, iInstance);
    std::vector<TDBSlotAssignment> hours;
    for (int hour = 5; hour <= 10; ++hour) {
      TDBSlotAssignment slot;
      // Relative to seven o'clock: hour 5 gives two hours earlier, hour 10 three later. The
      // divisor must be 24.0, as whole-number division would give 0 for all of these.
      slot.Slot = monday + (hour - 7) / 24.0;
      // The library has templates 1 to 7, so 42 matches none of them.
      slot.Templates[tkHour] = hour == 9 ? "6" : hour == 10 ? "42" : "1";
      hours.push_back(slot);
    }
    adjust.SetSlotAssignments(hours);
    // The range is given as top, left, bottom, right. Row 4 is the fifth hour from five o'clock
    // on, the changed nine o'clock one.
    adjust.Grid()->setRangeSelected(QTableWidgetSelectionRange(4, 1, 4, 1), true);
    iSave(adjust, "adjust-template-assignment-dialog");

    // What the morning run generated, before it is stored: five hours of
    // Monday and Tuesday; the eight o'clock hour came out short of its news
    // at nine, the Tuesday one ran into an empty folder.
    const struct {
      const char* Artist;
      const char* Title;
      double Duration;
    } songs[] = {{"Harbour Lights", "Salt on the Window", 212},    {"The Tidewaters", "Northbound", 198},
                 {"Maren Vik", "Paper Boats", 241},                {"Low Pier", "Summer of the Gulls", 226},
                 {"The Lanterns", "Call Me from the Coast", 187}, {"Elin Storm", "Fog Horn Blues", 259},
                 {"Harbour Lights", "Weathervane", 204},          {"Driftwood Choir", "Anchor Song", 233}};
    TDBSlotPlaylists generated;
    // Monday 6:00, 7:00 and 8:00, then Tuesday 6:00 and 7:00. The loop picks out index 2 and index
    // 3 for the two hours with a problem.
    const TDateTime starts[] = {monday - 1 / 24.0, monday, monday + 1 / 24.0, monday + 1 - 1 / 24.0, monday + 1};
    for (size_t s = 0; s < std::size(starts); ++s) {
      IPlaylistPtr hour = iInstance.GetFactory().CreatePlaylist();
      hour->SetBaseTime(starts[s]);
      auto station = CreateInstanceObject<TDummyPlaylistItem>(iInstance);
      station->SetTitle("Coastal FM - top of the hour");
      station->SetItemType(pitJingle);
      station->SetDuration(9);
      hour->Add(station);
      // The eight songs last 1760 seconds together. Played twice, with the 9 seconds of the
      // opener, they make 3529 of the hour's 3600; played once they end after 1769, which leaves
      // the hour at index 2 about half empty.
      const int count = s == 2 ? 8 : 16;
      for (int i = 0; i < count; ++i) {
        auto song = CreateInstanceObject<TDummyPlaylistItem>(iInstance);
        // Each hour starts three songs further on and wraps around at eight: the hours begin with
        // song 0, 3, 6, 1 and 4.
        const auto& pick = songs[(s * 3 + i) % std::size(songs)];
        song->SetArtist(pick.Artist);
        song->SetTitle(pick.Title);
        song->SetItemType(pitMusic);
        song->SetDuration(pick.Duration);
        hour->Add(song);
      }
      if (s == 2) {
        auto news = CreateInstanceObject<TDummyPlaylistItem>(iInstance);
        news->SetTitle("News on the hour");
        news->SetItemType(pitNews);
        news->SetDuration(180);
        news->SetTiming(timHard);
        // The fraction of the start is its time of day. For 8:00, adding an hour and taking off
        // the 180 seconds gives 8:57, so the news ends at nine. Unlike the template's news slot,
        // this time counts from midnight.
        news->SetFixTime(starts[s] - std::floor(starts[s]) + 1 / 24.0 - 180 / 86400.0);
        hour->Add(news);
      }
      // Index 5 lies behind the opener and four songs, so the message stands among the songs of
      // Tuesday's six o'clock hour.
      if (s == 3) hour->Insert(5, TErrorPlaylistItem::CreateWithMessage(iInstance, "The folder \"Gold\" is empty."));
      generated.push_back({"1", starts[s], hour});
    }
    TDBSchedulerPreviewForm preview(nullptr, generated, access, iInstance);
    preview.Hours()->expandAll();
    iSave(preview, "scheduler-preview-dialog");

    auto container = CreateInstanceObject<TSubPlaylistContainerDBTemplateItem>(iInstance);
    container->SetTitle("Regional news");
    container->SetArtist("Newsroom");
    container->SetItemType(pitNews);
    container->SetHourOffset(-1);
    container->SetDuration(180);
    // Shared by the three item dialogs below, which hold its address; it must stay in this block
    // ahead of them.
    TEditDBTemplateData context{access, "1", 0, {}, ReadDBFolders(*access), access->GetSubPlaylists()};
    TSubPlaylistContainerDBTemplateItemConfigForm item(nullptr, iInstance, container, &context);
    item.Load();
    iSave(item, "sub-playlist-container-item-dialog");

    auto regional = CreateInstanceObject<TRegionContainerDBTemplateItem>(iInstance);
    regional->SetTitle("Regional windows");
    regional->SetItemType(pitNews);
    regional->SetAutoFillMethod(afmFillerFadeOut);
    regional->SetFiller("1");
    regional->SetDuration(120);
    TRegionContainerDBTemplateItemConfigForm region(nullptr, iInstance, regional, &context);
    region.Load();
    iSave(region, "region-container-item-dialog");
    region.Pages()->setCurrentIndex(1);
    iSave(region, "region-container-item-dialog-content");

    auto external = CreateInstanceObject<TExternalDBTemplateItem>(iInstance);
    for (const char* title : {"Station voice: coming up", "Weather bed", "Traffic sting"}) {
      auto entry = CreateInstanceObject<TDummyPlaylistItem>(iInstance);
      entry->SetTitle(title);
      entry->SetDuration(12);
      external->GetItems()->Add(entry);
    }
    // Three entries of 12 seconds. The sum is written by hand, so change it along with the list.
    external->SetDuration(36);
    TExternalDBTemplateItemConfigForm items(nullptr, iInstance, external, &context);
    items.Load();
    iSave(items, "external-items-item-dialog");
  }
  SetMessageDialogService(previous);
}

}  // namespace skarvel
