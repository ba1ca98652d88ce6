// The item list's own text filter over a real SQLite library: which rows
// each filter text and choice of fields keeps, the list shown again whole
// without reading it anew, the filter kept across a change of the browser's
// node or order, and a filter over more rows than the list holds at once.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTest>

#include <algorithm>
#include <set>

#include "DB/DBItemFilterScan.h"
#include "DBManagerTestSupport.h"
#include "GUI/DB/DBItemListModel.h"
#include "GUI/DB/DBMainForm.h"

namespace skarvel {
namespace {

using test::WaitForGUI;

TDatabaseSearchFields Fields(std::initializer_list<TDatabaseSearchField> iFields) { return TDatabaseSearchFields(iFields); }

class DBItemListFilter : public test::TDBManagerFixture {
 protected:
  // The titles the model shows, each row waited for.
  static std::multiset<std::string> Shown(TDBItemListModel& iModel) {
    std::multiset<std::string> titles;
    for (int row = 0; row < iModel.rowCount(); ++row) {
      IPersistentObjectPtr object;
      EXPECT_TRUE(WaitForGUI([&] { return (object = iModel.RowObject(row)) != nullptr; })) << "row " << row;
      if (object) titles.insert(object->FindString("Title", ""));
    }
    return titles;
  }
  void AddItem(const std::string& iTitle, const std::string& iArtist, int iSeconds, const std::string& iExternalID,
               const std::string& iGenre, const std::string& iComment) {
    auto item = fConnection->PrepareInsertStatement(
        "idx",
        "INSERT INTO items (title, artist, type, duration, totalduration, storage, filename, xmltype, externalid, "
        "comment) VALUES (:title, :artist, 'Music', :duration, :duration, 1, :filename, 'File', :externalid, :comment)");
    item->SetStringByName("title", iTitle);
    item->SetStringByName("artist", iArtist);
    item->SetFloatByName("duration", iSeconds);
    item->SetStringByName("filename", "/music/" + iTitle + ".mp3");
    item->SetStringByName("externalid", iExternalID);
    item->SetStringByName("comment", iComment);
    const int64_t id = item->ExecuteInsert();
    if (iGenre.empty()) return;
    auto attribute = fConnection->PrepareStatement("INSERT INTO item_attributes (item, name, value) VALUES (:item, 'Genre', :value)");
    attribute->SetIntByName("item", id);
    attribute->SetStringByName("value", iGenre);
    attribute->ExecuteUpdatePrepared();
  }
};

TEST_F(DBItemListFilter, EachFilterKeepsTheRowsWhoseChosenCellsMatchEveryWord) {
  // IDs 1 to 5, in this order.
  AddItem("Yellow Submarine", "The Beatles", 158, "EXT-100", "Pop", "Sunny");
  AddItem("Ärger im Paradies", "Élodie", 3725, "x7", "Chanson", "");
  AddItem("Submarine Blues", "Deep Sea", 200, "", "Blues Rock", "");
  AddItem("Blue Monday", "New Order", 443, "EXT-200", "Synth Pop", "");
  AddItem("Order of Things", "Submarine", 0, "", "Rock", "");
  TDBItemListModel model(fAccess, "1");
  model.SetAttributeColumns({{"Genre", akSingleLine}});
  model.SetFilter({});
  ASSERT_TRUE(WaitForGUI([&] { return model.Ready() && model.rowCount() == 5; }));

  const TDatabaseSearchFields all = TEnumSet<TDatabaseSearchFields>::FromIntegerSet(TDBMainForm::DefaultSearchFields);
  const TDatabaseSearchFields names = Fields({dbsfArtist, dbsfTitle});
  const TDatabaseSearchFields advanced = Fields({dbsfArtist, dbsfTitle, dbsfAdvanced});
  struct TCase {
    std::string Text;
    TDatabaseSearchFields Fields;
    std::multiset<std::string> Titles;
  };
  const TCase cases[] = {
      // Anywhere in a cell with "Full Text Search", else at its start.
      {"sub", all, {"Yellow Submarine", "Submarine Blues", "Order of Things"}},
      {"sub", names, {"Submarine Blues", "Order of Things"}},
      {"SUB", Fields({dbsfTitle}), {"Submarine Blues"}},
      // Letter case counts in no script; blanks around the text do not count.
      {"är", names, {"Ärger im Paradies"}},
      {"ÉLO", Fields({dbsfArtist}), {"Ärger im Paradies"}},
      {"  beatles ", Fields({dbsfArtist, dbsfFullText}), {"Yellow Submarine"}},
      // "Advanced Search": each word in some cell; without it the whole text, blank included.
      {"yellow sub", names, {"Yellow Submarine"}},
      {"yellow sub", advanced, {}},
      {"blue new", advanced, {"Blue Monday"}},
      {"blue new", names, {}},
      {"new   blue", advanced, {"Blue Monday"}},
      // The duration as the list shows it, the ID and the external ID.
      {"00:07", Fields({dbsfDuration}), {"Blue Monday"}},
      {"01:02", Fields({dbsfDuration}), {"Ärger im Paradies"}},
      {"00:07", names, {}},
      {"3", Fields({dbsfID}), {"Submarine Blues"}},
      {"ext", Fields({dbsfExternalID}), {"Yellow Submarine", "Blue Monday"}},
      {"ext-2", Fields({dbsfExternalID}), {"Blue Monday"}},
      // The attribute columns, under either attribute field.
      {"rock", Fields({dbsfStandardAttributes}), {"Order of Things"}},
      {"rock", Fields({dbsfAllAttributes, dbsfFullText}), {"Submarine Blues", "Order of Things"}},
      {"rock", names, {}},
      // The comment is no cell the list filters by.
      {"sunny", Fields({dbsfComment, dbsfFullText}), {}},
      // Words of different fields together.
      {"pop ext-1", Fields({dbsfStandardAttributes, dbsfExternalID, dbsfAdvanced}), {"Yellow Submarine"}},
  };
  for (const auto& c : cases) {
    model.SetTextFilter(c.Text, c.Fields);
    ASSERT_TRUE(WaitForGUI([&] { return model.Ready(); })) << c.Text;
    EXPECT_EQ(Shown(model), c.Titles) << "\"" << c.Text << "\" in " << TEnumSet<TDatabaseSearchFields>::ToString(c.Fields);
  }
  // An empty text keeps every row.
  model.SetTextFilter(" ", all);
  EXPECT_FALSE(model.Filtering());
  EXPECT_EQ(model.rowCount(), 5);
}

TEST_F(DBItemListFilter, ClearingTheFilterShowsTheListAgainAtOnceWithoutReadingItsSelectionAnew) {
  FillDBListTestLibrary(fConnection, 3000);
  TDBItemListModel model(fAccess, "1");
  model.SetFilter({});
  ASSERT_TRUE(WaitForGUI([&] { return model.Ready() && model.rowCount() == 3000 && model.RowObject(0); }));
  std::vector<int> order;
  for (int row = 0; row < 3000; ++row) order.push_back(model.KeyAt(row));

  model.SetTextFilter("Title 0001", Fields({dbsfTitle}));
  EXPECT_EQ(model.rowCount(), 0) << "the rows come as they are found";
  ASSERT_TRUE(WaitForGUI([&] { return model.Ready(); }));
  std::multiset<std::string> expected;
  for (int n = 10; n < 20; ++n) expected.insert(DBListTestTitle(n));
  EXPECT_EQ(Shown(model), expected);
  // In the list's order.
  for (int row = 1; row < model.rowCount(); ++row)
    EXPECT_LT(model.RowObject(row - 1)->FindString("Title", ""), model.RowObject(row)->FindString("Title", ""));
  EXPECT_EQ(model.RowOfKey(model.KeyAt(4)), 4);

  model.SetTextFilter("", Fields({dbsfTitle}));
  EXPECT_TRUE(model.Ready()) << "nothing is read again";
  ASSERT_EQ(model.rowCount(), 3000);
  for (int row = 0; row < 3000; ++row) ASSERT_EQ(model.KeyAt(row), order[static_cast<size_t>(row)]) << row;
  EXPECT_TRUE(WaitForGUI([&] { return model.RowObject(0) != nullptr; }));
  EXPECT_EQ(model.RowObject(0)->FindString("Title", ""), DBListTestTitle(0));
}

TEST_F(DBItemListFilter, TheFilterStaysWhileTheBrowserChoosesAnotherNodeAndOrdersTheList) {
  const int folder = FillDBListTestLibrary(fConnection, 300);
  TDBMainForm form(fInstance, fAccess);
  form.show();
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 300; }));
  form.SetFilterMode(true);
  // The artist's name from its start: "Artist 3" alone.
  form.SetSearchFields({dbsfArtist});
  QTest::keyClicks(form.SearchEdit(), "Artist 3");
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Filtering() && form.Model().Ready(); }));
  EXPECT_EQ(form.Model().rowCount(), 30);
  EXPECT_EQ(form.StatusLabel()->text().toStdString(), "30 items");

  // The folder of every third: its songs of "Artist 3", none of the others.
  form.Navigate(TDBMainForm::bkFolder, std::to_string(folder));
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready(); }));
  EXPECT_TRUE(form.Model().Filtering());
  EXPECT_EQ(form.SearchEdit()->text(), "Artist 3");
  const std::multiset<std::string> titles = Shown(form.Model());
  EXPECT_EQ(titles.size(), 10u);
  for (const auto& title : titles) {
    const int number = std::stoi(title.substr(6));
    EXPECT_TRUE(number % 3 == 0 && number % 10 == 3) << title;
  }

  // Ordered by duration, longest first: the same rows in the new order.
  form.ItemList()->sortByColumn(TDBItemListModel::colDuration, Qt::DescendingOrder);
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready(); }));
  EXPECT_EQ(Shown(form.Model()), titles);
  for (int row = 1; row < form.Model().rowCount(); ++row)
    EXPECT_GE(form.Model().RowObject(row - 1)->FindNumber("Duration", 0), form.Model().RowObject(row)->FindNumber("Duration", 0));

  // Emptying the field shows the folder whole.
  form.SearchEdit()->clear();
  EXPECT_FALSE(form.Model().Filtering());
  EXPECT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 100; }));
}

TEST_F(DBItemListFilter, EmptyingTheSearchReturnsToTheAttributeValueTheBrowserChose) {
  AddItem("Rock One", "A", 100, "", "Rock", "");
  AddItem("Rock Two", "B", 100, "", "Rock", "");
  AddItem("Pop One", "C", 100, "", "Pop", "");
  TDBMainForm form(fInstance, fAccess);
  form.show();
  form.Navigate(TDBMainForm::bkAttributeValue, "Genre", "Rock");
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 2; }));
  QTest::keyClicks(form.SearchEdit(), "Pop");
  QTest::keyClick(form.SearchEdit(), Qt::Key_Return);
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready() && form.Model().rowCount() == 1; }));
  form.SearchEdit()->clear();
  ASSERT_TRUE(WaitForGUI([&] { return form.Model().Ready(); }));
  EXPECT_EQ(Shown(form.Model()), (std::multiset<std::string>{"Rock One", "Rock Two"}));
}

TEST_F(DBItemListFilter, AFilterOverMoreRowsThanTheListHoldsKeepsOnlyAFewPagesAndATypedLetterLooksOnlyAtWhatWasKept) {
  FillDBListTestLibrary(fConnection, 5000);
  TDBItemPages::TOptions options;
  options.PageSize = 50;
  options.MaxPages = 4;
  TDBItemListModel model(fAccess, "1", options);
  model.SetFilter({});
  ASSERT_TRUE(WaitForGUI([&] { return model.Ready() && model.rowCount() == 5000; }));

  model.SetTextFilter("Title 0", Fields({dbsfTitle}));
  ASSERT_TRUE(WaitForGUI([&] { return model.Ready(); }));
  EXPECT_EQ(model.rowCount(), 5000);
  EXPECT_EQ(model.FilterTotal(), 5000);
  EXPECT_LE(model.FilterScan()->MostRowsHeld(), 200u);
  // A row dropped long ago is read again when looked at.
  for (int row : {0, 2500, 4999}) {
    EXPECT_TRUE(WaitForGUI([&] { return model.RowObject(row) != nullptr; })) << row;
    EXPECT_EQ(model.RowObject(row)->FindString("Title", ""), DBListTestTitle(row));
  }

  // Each filter in turn: a letter more looks again only at what the one
  // before kept; a letter less or another field looks through everything.
  struct TStep {
    std::string Text;
    TDatabaseSearchFields Fields;
    int LookedAt;
    int Kept;
  };
  const TStep steps[] = {{"Title 01", {dbsfTitle}, 5000, 1000},
                         {"Title 012", {dbsfTitle}, 1000, 100},
                         {"Title 0123", {dbsfTitle}, 100, 10},
                         {"Title 0123", {dbsfTitle, dbsfArtist}, 5000, 10},
                         {"Title 01", {dbsfTitle}, 5000, 1000}};
  for (const auto& step : steps) {
    model.SetTextFilter(step.Text, step.Fields);
    ASSERT_TRUE(WaitForGUI([&] { return model.Ready(); })) << step.Text;
    EXPECT_EQ(model.FilterTotal(), step.LookedAt) << step.Text;
    EXPECT_EQ(model.rowCount(), step.Kept) << step.Text;
  }
  ASSERT_TRUE(WaitForGUI([&] { return model.RowObject(999) != nullptr; }));
  EXPECT_EQ(model.RowObject(999)->FindString("Title", ""), DBListTestTitle(1999));
  EXPECT_LE(model.FilterScan()->MostRowsHeld(), 200u);
}

}  // namespace
}  // namespace skarvel
