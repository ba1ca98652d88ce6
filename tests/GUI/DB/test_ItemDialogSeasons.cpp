// The item dialog's season attribute on a library item of a real SQLite
// database: opened for a station, the rows carry that station's season
// names; opened without one they are "Season 1" to "Season 8". The chosen
// row is written into the item as its number on OK.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "Classes/lists/StringsInterface.h"
#include "DBManagerTestSupport.h"
#include "GUI/Item/ItemPages.h"
#include "Playlist/StandardAttributes.h"

namespace skarvel {
namespace {

// Every test starts with one stored item, a single attribute "Season" and a station "1" that names
// only some of its seasons.
class ItemDialogSeasons : public test::TDBManagerFixture {
protected:
  void SetUp() override {
    TDBManagerFixture::SetUp();
    TModuleDescription pages;
    DescribeItemPages(pages);
    // The page classes have to be in the instance's factory before a test opens the dialog, whose
    // "Attributes" page SeasonBox looks up.
    for (const auto& c : pages.Classes) fInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
    auto season = CreateInstanceObject<TStandardAttribute>(fInstance);
    season->SetName("Season");
    season->SetKind(akSeason);
    fAttributes->Add(season);
    fInstance.Provide<IStandardAttributeList>(fAttributes);
    auto item = fConnection->PrepareInsertStatement(
        "idx",
        "INSERT INTO items (title, artist, type, duration, totalduration, storage, filename, xmltype) "
        "VALUES ('Let It Snow', 'Dean Martin', 'Music', 180, 180, 1, '/storages/1/files/snow.mp3', 'File')");
    // The ID of the inserted row, kept as text because CreatePlaylistItem is given it in that
    // form.
    fItemID = std::to_string(item->ExecuteInsert());
    // Station 1 names its first and third seasons; the fourth's setting is no JSON.
    fAccess->SetStationConfigValue("1", "SeasonConfig1", R"({"Name":"Winter","Periods":[]})");
    fAccess->SetStationConfigValue("1", "SeasonConfig3", R"({"Name":"Christmas","Periods":[]})");
    fAccess->SetStationConfigValue("1", "SeasonConfig4", "not json");
    // Comes after the three writes, so that the reloaded configuration includes them. Season 2 has
    // no setting at all, unlike season 4, whose setting cannot be parsed.
    fAccess->ReloadConfig();
  }
  // The cast to the page type is by reference, so a page of another type throws instead of giving
  // null. The box belongs to the dialog and is valid only as long as the dialog lives.
  QComboBox& SeasonBox(TEditPlaylistItemForm& iDialog) {
    auto& page = dynamic_cast<TAttributesEditPlaylistItemPageForm&>(*iDialog.FindPage("Attributes"));
    const TAttributeInfo* info = page.Editor()->FindAttribute("Season");
    EXPECT_NE(info, nullptr);
    return *static_cast<QComboBox*>(info->EditControl);
  }
  static std::vector<std::string> Rows(const QComboBox& iBox) {
    std::vector<std::string> rows;
    for (int i = 0; i < iBox.count(); ++i) rows.push_back(iBox.itemText(i).toStdString());
    return rows;
  }

  // Created with the fixture object, before SetUp runs; fInstance is a base class member and so
  // already exists. SetUp fills the list and then provides it to the instance.
  std::shared_ptr<TStandardAttributeList> fAttributes = CreateInstanceObject<TStandardAttributeList>(fInstance, true);
  std::string fItemID;
};

TEST_F(ItemDialogSeasons, TheRowsCarryTheStationsSeasonNames) {
  struct Case {
    std::string Station;
    std::vector<std::string> Rows;
  };
  // Row 0 is the empty choice, which makes a row's index equal to its season number. For station
  // "1", seasons 2 and 4 fall back to the numbered text, one for want of a setting, the other
  // because its setting is no JSON.
  const std::vector<Case> cases = {
      {"1", {"", "Winter", "Season 2", "Christmas", "Season 4", "Season 5", "Season 6", "Season 7", "Season 8"}},
      {"", {"", "Season 1", "Season 2", "Season 3", "Season 4", "Season 5", "Season 6", "Season 7", "Season 8"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("station '" + c.Station + "'");
    // A new item object for each case, so the "1" written by the first case does not carry over
    // into the second.
    IPlaylistItemPtr item = fAccess->CreatePlaylistItem(fItemID, false);
    item->GetAttributes()->SetValue("Season", "3");
    TEditPlaylistItemForm dialog(nullptr, fInstance, item, omFirst, false, false, false, fAccess, c.Station);
    QComboBox& box = SeasonBox(dialog);
    EXPECT_EQ(Rows(box), c.Rows);
    // The preset value "3" selects row 3, which reads "Christmas" with the station and "Season 3"
    // without.
    EXPECT_EQ(box.currentIndex(), 3);
    // Row 1 differs from the preset, so the final check can only pass if OK wrote the choice back.
    // It expects "1" for both cases, not the row's text "Winter".
    box.setCurrentIndex(1);
    QTest::mouseClick(dialog.OKButton(), Qt::LeftButton);
    EXPECT_EQ(item->GetAttributes()->GetValue("Season"), "1");
  }
}

// Here the names come without the dialog's empty row, so season n sits at index n - 1:
// "Christmas", season 3, is named[2].
TEST_F(ItemDialogSeasons, NamesAreReadOnlyWithAStationAndAnAccess) {
  const std::vector<std::string> named = ReadDBSeasonNames(fInstance, fAccess, "1");
  ASSERT_EQ(named.size(), 8u);
  EXPECT_EQ(named[0], "Winter");
  EXPECT_EQ(named[2], "Christmas");
  EXPECT_EQ(named[3], "") << "a setting that is no JSON leaves its season unnamed";
  // Without a station or an access the result has no entries, whereas a station with unnamed
  // seasons still gives eight, some of them empty strings.
  EXPECT_TRUE(ReadDBSeasonNames(fInstance, fAccess, "").empty());
  EXPECT_TRUE(ReadDBSeasonNames(fInstance, nullptr, "1").empty());
}

}  // namespace
}  // namespace skarvel
