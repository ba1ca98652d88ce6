// The advertising template item's settings page offscreen: the block names
// of the station's advertising configuration, the block chosen and stored,
// and the common settings of every template item it builds on.
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimeEdit>

#include "DBAccessTestSupport.h"
#include "GUI/Framework/CheckList.h"
#include "modules/DBAdvertising/AdvertisingDBTemplateItem.h"
#include "modules/DBAdvertising/DBAdvertisingTools.h"
#include "modules/DBAdvertising/GUI/AdvertisingDBTemplateItemConfigForm.h"

namespace skarvel {
namespace {

class AdvertisingItemForm : public DBAccessOnEngine {
protected:
  void SetUp() override {
    DBAccessOnEngine::SetUp();
    // A skip in the base class ends the base's SetUp alone. Without this return the code below
    // would go on to use a database engine that is not there.
    if (IsSkipped()) return;
    fAccess = AdminAccess();
    fContext.Database = fAccess;
    fContext.Station = "1";
    TModuleDescription d;
    TDBAdvertisingGUIModule::DescribeModule(d);
    // The form is found through the factory, so the module's classes have to be registered before
    // Form is called.
    for (const auto& c : d.Classes) fInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  }
  // The block is set as given, even outside the list's range: the clamping tests rely on 0, -3 and
  // 200 reaching the form unchanged.
  std::shared_ptr<TAdvertisingDBTemplateItem> Item(int iBlock) {
    auto item = CreateInstanceObject<TAdvertisingDBTemplateItem>(fInstance);
    item->SetBlock(iBlock);
    return item;
  }
  // Looks the form up by the item, as the editor would, and gives the caller ownership. The result
  // is null when no adapter fits or the form is of another class, so tests assert it first.
  std::unique_ptr<TAdvertisingDBTemplateItemConfigForm> Form(const IInterfacePtr& iItem) {
    IConfigFormAdapterPtr adapter = FindConfigFormAdapter(fInstance, iItem);
    if (!adapter) return nullptr;
    return std::unique_ptr<TAdvertisingDBTemplateItemConfigForm>(
        dynamic_cast<TAdvertisingDBTemplateItemConfigForm*>(adapter->CreateConfigForm(nullptr, fInstance, iItem, &fContext)));
  }
  std::shared_ptr<TBaseSQLDBAccess> fAccess;
  TEditDBTemplateData fContext;
};

TEST_P(AdvertisingItemForm, BlocksAreListedByTheStationsNames) {
  TDBAdvertisingConfig config(fInstance, "");
  config.SetBlockCount(3);
  config.Blocks[2].Name = "Top of the Hour";
  fAccess->SetStationConfigValue("1", "AdvertisingConfig", config.Save()->AsJSon(false, false));
  // Another station's names are not this template's.
  config.Blocks[1].Name = "Elsewhere";
  // The same configuration goes to station 2 with block 1 renamed. If the form read the wrong
  // station, its first entry would be "1: Elsewhere" instead of "1: Block 1".
  fAccess->SetStationConfigValue("2", "AdvertisingConfig", config.Save()->AsJSon(false, false));
  auto form = Form(Item(2));
  ASSERT_TRUE(form);
  QComboBox* blocks = form->BlockBox();
  // The list has 128 entries although the station has three blocks. Blocks without a configured
  // name get a default one, and entry i stands for block i + 1.
  ASSERT_EQ(blocks->count(), 128);
  EXPECT_EQ(blocks->itemText(0).toStdString(), "1: Block 1");
  EXPECT_EQ(blocks->itemText(1).toStdString(), "2: Top of the Hour");
  EXPECT_EQ(blocks->itemText(127).toStdString(), "128: Block 128");
  EXPECT_EQ(blocks->currentIndex(), 1);
}

TEST_P(AdvertisingItemForm, TheBlockIsClampedToTheListAndStoredOnlyOnOK) {
  struct TCase {
    int Stored, Shown, Saved;
  };
  // Stored 200 shows the last entry, index 127, and OK stores 127 + 1 = 128. Stored 0 and -3 show
  // index 0 and become block 1, while values within 1 to 128 come back unchanged.
  for (const TCase& c : {TCase{5, 4, 5}, TCase{0, 0, 1}, TCase{-3, 0, 1}, TCase{200, 127, 128}, TCase{128, 127, 128}}) {
    auto item = Item(c.Stored);
    {
      // The cancelled form lives in its own scope, so it is gone before the second form reads the
      // item.
      auto form = Form(item);
      ASSERT_TRUE(form);
      EXPECT_EQ(form->BlockBox()->currentIndex(), c.Shown) << c.Stored;
      form->CancelClicked();
    }
    // Cancelling keeps even a value the list cannot show; the clamped one is written by OK alone.
    EXPECT_EQ(item->GetBlock(), c.Stored);
    auto form = Form(item);
    form->OkClicked();
    EXPECT_EQ(item->GetBlock(), c.Saved) << c.Stored;
  }
  // A chosen block is stored.
  auto item = Item(1);
  auto form = Form(item);
  form->BlockBox()->setCurrentIndex(2);
  form->OkClicked();
  EXPECT_EQ(item->GetBlock(), 3);
}

TEST_P(AdvertisingItemForm, TheCommonSettingsLoadAndSaveAsTheItemHasThem) {
  auto item = Item(1);
  item->SetTiming(timSoft);
  // Times are fractions of a day with 1440 minutes. The negative sign cannot be held by a QTime,
  // so the form splits it into 0:05 and the "before top of hour" box.
  item->SetFixTime(-5.0 / 1440);  // five minutes before the top of the hour
  item->SetFixTimeFrame(0);
  item->SetDuration(95);
  item->SetOptions({tioPreventFloat});
  item->SetReplaceTitle("News");
  auto form = Form(item);
  ASSERT_TRUE(form);
  EXPECT_EQ(form->windowTitle().toStdString(), "Edit Template Item");
  EXPECT_EQ(form->FixTimeEdit()->time(), QTime(0, 5, 0));
  EXPECT_TRUE(form->BeforeTopOfHourBox()->isChecked());
  // A time frame of 0 is shown as an empty field, and a text that is no number, such as "ten"
  // below, is stored as 0 again.
  EXPECT_EQ(form->TimeFrameEdit()->text().toStdString(), "");
  EXPECT_TRUE(form->TimeFrameEdit()->isEnabled());
  EXPECT_EQ(form->DurationEdit()->time(), QTime(0, 1, 35));
  EXPECT_TRUE(form->DurationEdit()->isEnabled());
  EXPECT_FALSE(form->OverflowEdit()->isEnabled());
  // The option's enumerator is also its row in the list.
  EXPECT_EQ(form->OptionsList()->item(tioPreventFloat)->checkState(), Qt::Checked);
  EXPECT_EQ(form->OptionsList()->item(tioPreventFloat)->text().toStdString(), "Prevent auto float around this item");
  EXPECT_EQ(form->ReplaceTitleEdit()->text().toStdString(), "News");

  // Infinite swaps the duration for the overflow; hard timing has no time frame.
  form->InfiniteBox()->setChecked(true);
  EXPECT_FALSE(form->DurationEdit()->isEnabled());
  EXPECT_TRUE(form->OverflowEdit()->isEnabled());
  form->TimingBox()->setCurrentIndex(timHard);
  EXPECT_FALSE(form->TimeFrameEdit()->isEnabled());
  EXPECT_TRUE(form->FixTimeEdit()->isEnabled());
  form->TimingBox()->setCurrentIndex(timNormal);
  EXPECT_FALSE(form->FixTimeEdit()->isEnabled());
  form->TimingBox()->setCurrentIndex(timSoft);
  form->TimeFrameEdit()->setText("ten");
  form->OverflowEdit()->setTime(QTime(0, 0, 30));
  form->OptionsList()->item(tioIgnoreErrors)->setCheckState(Qt::Checked);
  form->OkClicked();
  // The fix time survives the detour through the hard and normal timings, with its sign put back
  // from the box.
  EXPECT_NEAR(item->GetFixTime(), -5.0 / 1440, 1e-9);
  EXPECT_EQ(item->GetFixTimeFrame(), 0);
  EXPECT_TRUE(item->GetInfinite());
  EXPECT_DOUBLE_EQ(item->GetExtraDuration(), 30);
  // The duration keeps its 95 seconds although its field was disabled; the 30 seconds of overflow
  // are stored beside it.
  EXPECT_DOUBLE_EQ(item->GetDuration(), 95);
  EXPECT_TRUE(item->GetOptions() == (TDBTemplateItemOptions{tioPreventFloat, tioIgnoreErrors}));
}

// Cells that are on, as (day, hour) pairs.
std::vector<std::pair<int, int>> HoursOn(const TWeekdayHourFilter& iHours) {
  std::vector<std::pair<int, int>> on;
  for (int day = 0; day < 7; ++day)
    for (int hour = 0; hour < 24; ++hour)
      if (iHours[static_cast<size_t>(day)][static_cast<size_t>(hour)]) on.emplace_back(day, hour);
  return on;
}

TEST_P(AdvertisingItemForm, TheHourGridTogglesCellsHoursAndDays) {
  auto item = Item(1);
  auto form = Form(item);
  ASSERT_TRUE(form);
  // An empty text allows everything.
  EXPECT_EQ(HoursOn(form->HourRestrictions()).size(), 168u);
  EXPECT_EQ(form->HourGrid()->item(7, 0)->text().toStdString(), "7");
  EXPECT_FALSE(form->HourGrid()->item(7, 3)->text().isEmpty());

  // Shift on the hour cell: only this hour, every day.
  form->ClickHourCell(7, 0, true);
  // Seven cells are left, one for each day at hour 7.
  auto on = HoursOn(form->HourRestrictions());
  ASSERT_EQ(on.size(), 7u);
  for (const auto& [day, hour] : on) EXPECT_EQ(hour, 7);
  EXPECT_TRUE(form->HourGrid()->item(8, 1)->text().isEmpty());
  // The hour cell again: all seven were on, so all go off; once more, all on.
  form->ClickHourCell(7, 0, false);
  EXPECT_TRUE(HoursOn(form->HourRestrictions()).empty());
  form->ClickHourCell(7, 0, false);
  EXPECT_EQ(HoursOn(form->HourRestrictions()).size(), 7u);
  // A day cell toggles alone: Wednesday at 7 off.
  form->ClickHourCell(7, 3, false);
  EXPECT_EQ(HoursOn(form->HourRestrictions()).size(), 6u);
  // Days count from 0 for Monday, while the grid's column 0 holds the hour. Column 3 is therefore
  // day 2, Wednesday.
  EXPECT_FALSE(form->HourRestrictions()[2][7]);
  // Not all seven on: the hour cell turns them all on.
  form->ClickHourCell(7, 0, false);
  EXPECT_EQ(HoursOn(form->HourRestrictions()).size(), 7u);
  // A day's header: Monday's 24 hours on, then off again.
  form->ClickHourGridHeader(1);
  // Monday at 7 was on already, so the header adds 23 cells to the 7.
  EXPECT_EQ(HoursOn(form->HourRestrictions()).size(), 7u + 23u);
  form->ClickHourGridHeader(1);
  // Switching Monday off takes all 24 of its hours, hour 7 included: 30 - 24 = 6.
  EXPECT_EQ(HoursOn(form->HourRestrictions()).size(), 6u);
  form->OkClicked();
  const std::string stored = item->GetHourRestrictions();
  // The stored text has one character for each hour of the week, 7 x 24 = 168, with '1' for an
  // hour that is on.
  ASSERT_EQ(stored.size(), 168u);
  EXPECT_EQ(std::count(stored.begin(), stored.end(), '1'), 6);

  // The hour column's header turns the whole grid on: stored as the empty text.
  auto again = Form(item);
  EXPECT_EQ(HoursOn(again->HourRestrictions()).size(), 6u);
  again->ClickHourGridHeader(0);
  EXPECT_EQ(HoursOn(again->HourRestrictions()).size(), 168u);
  again->OkClicked();
  // A full grid and no restriction are the same thing, so both are kept as the empty text the item
  // started with.
  EXPECT_EQ(item->GetHourRestrictions(), "");
}

TEST_P(AdvertisingItemForm, WithoutTheEditorsContextTheDefaultNamesAreListed) {
  auto item = Item(4);
  auto adapter = FindConfigFormAdapter(fInstance, item);
  ASSERT_TRUE(adapter);
  // A null context is passed on purpose: with no station to ask, the form falls back to the
  // default names. The unique_ptr owns the form, and the cast pointer below merely borrows it.
  std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(nullptr, fInstance, item, nullptr));
  auto* page = dynamic_cast<TAdvertisingDBTemplateItemConfigForm*>(form.get());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->BlockBox()->itemText(3).toStdString(), "4: Block 4");
  EXPECT_EQ(page->BlockBox()->currentIndex(), 3);
}

// The suite runs on the first test engine alone, although the fixture could be instantiated for
// others.
INSTANTIATE_TEST_SUITE_P(SQLite, AdvertisingItemForm, ::testing::Values(DBTestEngines[0]), DBTestEngineName);

}  // namespace
}  // namespace skarvel
