// The administration dialog's settings and sub-playlists as the database
// stores them: defaults of an empty database, values that cannot be read,
// the order they are written in, and a round trip through the access on
// every engine.
#include <gtest/gtest.h>

#include "DB/DBAdminSettings.h"
#include "DBAccessTestSupport.h"

namespace skarvel {
namespace {

// Feeds hand-built configuration maps and request answers to TDBAdminSettings and the sub-playlist
// functions and compares what comes back out. Load takes the database's values first and a
// station's values second; DatabaseValues and StationValues return ordered name/value pairs. AsMap
// drops that order for lookups by name and keeps only the first of two equal names, so tests that
// care about order or repeats look at the pairs themselves. The last test sends settings and slots
// through an access and reads them back.
std::map<std::string, std::string> AsMap(const TDBConfigPairs& iPairs) { return {iPairs.begin(), iPairs.end()}; }

TEST(DBAdminSettings, AnEmptyDatabaseGivesTheDefaults) {
  TDBAdminSettings settings;
  settings.Load({}, {});
  EXPECT_EQ(settings.WeekYear, 2017);
  EXPECT_EQ(settings.WeekMonth, 1);
  EXPECT_EQ(settings.WeekDay, 2);
  EXPECT_EQ(settings.FirstDayOfWeek, 1);
  EXPECT_FALSE(settings.AutoCreateErrorItem);
  EXPECT_TRUE(settings.ArtistGroups.empty());
  EXPECT_TRUE(settings.Unreadable.empty());
  const auto values = AsMap(settings.DatabaseValues());
  // Year 2017, month 1 and day 2 are joined with leading zeros. Reading needs them too: the next
  // test has "2021-3-1" refused.
  EXPECT_EQ(values.at("WeekReference"), "2017-01-02");
  EXPECT_EQ(values.at("FirstDayOfWeek"), "1");
  EXPECT_EQ(values.at("AutoCreateErrorItem"), "off");
  // An empty list is written as the JSON text "[]", not as an empty string.
  EXPECT_EQ(values.at("ArtistGroups"), "[]");
  EXPECT_EQ(values.at("ArtistSeparators"), "[]");
}

TEST(DBAdminSettings, StoredValuesAreReadAndBadOnesFallBack) {
  struct TCase {
    std::string Key, Stored;
    std::string WrittenBack;  // "WeekReference" or "FirstDayOfWeek" as written again
  };
  // A number out of range goes to the nearest end, so 9 becomes 7 and 0 becomes 1, while text
  // gives the default 1. A date is not repaired: one missing zero brings back the whole default
  // date.
  const TCase cases[] = {
      {"FirstDayOfWeek", "9", "7"},         {"FirstDayOfWeek", "0", "1"},
      {"FirstDayOfWeek", "Tuesday", "1"},   {"FirstDayOfWeek", "3", "3"},
      {"WeekReference", "2021-03-01", "2021-03-01"}, {"WeekReference", "2021-3-1", "2017-01-02"},
      {"WeekReference", "", "2017-01-02"},
  };
  for (const auto& c : cases) {
    TDBAdminSettings settings;
    settings.Load({{c.Key, c.Stored}}, {});
    EXPECT_EQ(AsMap(settings.DatabaseValues()).at(c.Key), c.WrittenBack) << c.Key << "=" << c.Stored;
  }
}

TEST(DBAdminSettings, ArtistListsRoundTripAndAnUnreadableOneIsKeptUntilEdited) {
  TDBAdminSettings settings;
  settings.Load({{"ArtistGroups", R"([["A","B"],["Zoë"]])"}, {"ArtistSeparators", R"([" vs. "])"},
                 {"AutoCreateErrorItem", "on"}, {"RecursiveOpenerCloser", "on"}},
                {{"OpenerAttribute", "$STATION_OPENER"}, {"ImportSettingsOverride", "on"}});
  EXPECT_EQ(settings.ArtistGroups, (std::vector<std::vector<std::string>>{{"A", "B"}, {"Zoë"}}));
  // The blanks around a separator belong to it and must survive reading.
  EXPECT_EQ(settings.ArtistSeparators, std::vector<std::string>{" vs. "});
  EXPECT_TRUE(settings.AutoCreateErrorItem);
  EXPECT_TRUE(settings.RecursiveOpenerCloser);
  // The station's key has no "Station" in front; only the member carries it, to stand apart from
  // the database's own settings.
  EXPECT_EQ(settings.StationOpenerAttribute, "$STATION_OPENER");
  EXPECT_TRUE(settings.ImportSettingsOverride);
  // Written compact, characters beyond ASCII as escapes.
  EXPECT_EQ(AsMap(settings.DatabaseValues()).at("ArtistGroups"), R"([["A","B"],["Zo\u00EB"]])");
  TDBAdminSettings again;
  again.Load(AsMap(settings.DatabaseValues()), AsMap(settings.StationValues()));
  EXPECT_EQ(again.ArtistGroups, settings.ArtistGroups);
  EXPECT_EQ(AsMap(again.StationValues()), AsMap(settings.StationValues()));

  // Unreadable: an empty list, named, and the stored text written back as it
  // was until the user changes the list.
  for (const std::string& broken : {std::string(R"([["A", 3]])"), std::string("[[\"A\""), std::string(R"({"A":1})")}) {
    TDBAdminSettings damaged;
    damaged.Load({{"ArtistGroups", broken}}, {});
    // The three texts hold a number among the names, a list cut off and an object in place of a
    // list. In the first one "A" could be read, but no partial list is kept.
    EXPECT_TRUE(damaged.ArtistGroups.empty()) << broken;
    EXPECT_EQ(damaged.Unreadable, std::vector<std::string>{"ArtistGroups"}) << broken;
    EXPECT_EQ(AsMap(damaged.DatabaseValues()).at("ArtistGroups"), broken);
    damaged.ArtistGroups = {{"C"}};
    // An edit is the new list together with this flag; after both, the broken text is given up.
    damaged.ArtistGroupsEdited = true;
    EXPECT_EQ(AsMap(damaged.DatabaseValues()).at("ArtistGroups"), R"([["C"]])");
  }
}

TEST(DBAdminSettings, ImportDefaultsAreReadWithoutPrefixAndWrittenInTheirPlace) {
  TDBAdminSettings settings;
  // "ImportStorage" stands in both maps with different values, 2 and 3, so a mix-up of database
  // and station would show.
  settings.Load({{"ImportStorage", "2"}, {"ImportItemType", "Jingle"}, {"Import", "bare"}, {"Importer", "x"},
                 {"WeekReference", "2020-01-06"}},
                {{"ImportSettingsOverride", "on"}, {"ImportStorage", "3"}, {"VoiceTrackImportFolder", "12"}});
  // "Importer" is a key of the prefix too; a bare "Import" names nothing.
  EXPECT_EQ(AsMap(settings.DatabaseImport),
            (std::map<std::string, std::string>{{"Storage", "2"}, {"ItemType", "Jingle"}, {"er", "x"}}));
  // The station's switch is no import value: it is not written twice.
  EXPECT_TRUE(settings.ImportSettingsOverride);
  // "VoiceTrackImportFolder" has "Import" in the middle, not at the start, and so stays out of the
  // import values.
  EXPECT_EQ(AsMap(settings.StationImport), (std::map<std::string, std::string>{{"Storage", "3"}}));

  // The list is replaced as a whole, so "ItemType" and "er" must not be written any more. The
  // names stand here without the prefix, which writing puts back.
  settings.DatabaseImport = {{"Storage", "1"}, {"StorageSubfolder", "Idents"}};
  settings.ImportSettingsOverride = false;
  const TDBConfigPairs database = settings.DatabaseValues();
  // Stops the test here if there are fewer pairs, since the unsigned size() - 3 below would wrap
  // around and index far outside.
  ASSERT_GE(database.size(), 3u);
  EXPECT_EQ(database[database.size() - 3].first, "AutoCreateErrorItemFolder");
  EXPECT_EQ(database[database.size() - 2], (std::pair<std::string, std::string>{"ImportStorage", "1"}));
  EXPECT_EQ(database.back(), (std::pair<std::string, std::string>{"ImportStorageSubfolder", "Idents"}));
  const TDBConfigPairs station = settings.StationValues();
  // Compared as pairs, so the order counts. Unset attributes are written as empty text, and the
  // import values stay in the list although the override is "off".
  const TDBConfigPairs expected = {{"OpenerAttribute", ""},
                                   {"CloserAttribute", ""},
                                   {"ImportSettingsOverride", "off"},
                                   {"ImportStorage", "3"},
                                   {"VoiceTrackImportFolder", "12"}};
  EXPECT_EQ(station, expected);
}

TEST(DBSubPlaylistSlots, SlotsAreFilledInOrderAndGapsFound) {
  auto answer = CreatePersistentArray();
  for (int i = 0; i < 70; ++i) {
    auto element = answer->AddObject();
    element->SetNumber("ID", 1000 + i);  // never read: the position counts
    element->SetString("Name", "Sub " + std::to_string(i));
    // The fraction is cut off, not rounded: 1800.9 is read as 1800.
    element->SetNumber("TargetDuration", 1800.9);
  }
  TDBSubPlaylistSlots slots = ReadDBSubPlaylistSlots(answer);
  EXPECT_EQ(slots[64].Name, "Sub 64");
  EXPECT_EQ(slots[3].TargetDuration, 1800);
  EXPECT_EQ(FindDBSubPlaylistGap(slots), -1);
  // The 70 elements fill every slot, so the document has one object for each; elements beyond the
  // last slot are dropped.
  EXPECT_EQ(DBSubPlaylistDocument(slots)->GetCount(), DBSubPlaylistSlots);

  TDBSubPlaylistSlots sparse;
  // A slot nobody has filled has an empty name and a duration of 3600 seconds.
  EXPECT_EQ(sparse[10].TargetDuration, 3600);
  sparse[0].Name = "Main";
  sparse[1].Name = "Ads";
  // Empty slots after the last named one are no gap; only a hole before a named slot counts.
  EXPECT_EQ(FindDBSubPlaylistGap(sparse), -1);
  auto document = DBSubPlaylistDocument(sparse);
  ASSERT_EQ(document->GetCount(), 2);
  // The ID written is the slot's position, the counterpart of reading by position.
  EXPECT_EQ(document->GetItem(1)->AsObject()->FindInteger("ID", -1), 1);
  EXPECT_EQ(document->GetItem(1)->AsObject()->FindString("Name", ""), "Ads");
  sparse[3].Name = "Late";
  // Slot 2 is the hole, but the answer is 3, the named slot that follows it.
  EXPECT_EQ(FindDBSubPlaylistGap(sparse), 3);
}

TEST(DBSubPlaylistSlots, DurationsAreReadAndShownAsTimesOfDay) {
  struct TCase {
    std::string Text;
    int Seconds;
  };
  // One part is seconds, two are minutes and seconds, three start with hours: "1:30" is 60 + 30 =
  // 90 and "0:59:59.9" is 3599 with its fraction cut. Blanks around the text are ignored. A fourth
  // part, an empty part, a minus sign or letters give 0, the same as no text.
  const TCase parsed[] = {{"90", 90},         {"1:30", 90},     {"01:00:00", 3600}, {"0:59:59.9", 3599},
                          {"2.5", 2},         {"1:00:00:00", 0}, {"abc", 0},         {"", 0},
                          {"1::2", 0},        {"-5", 0},        {" 45:00 ", 2700}};
  for (const auto& c : parsed) EXPECT_EQ(ParseDBSubPlaylistDuration(c.Text), c.Seconds) << "'" << c.Text << "'";
  EXPECT_EQ(FormatDBSubPlaylistDuration(3600), "01:00:00");
  EXPECT_EQ(FormatDBSubPlaylistDuration(59), "00:00:59");
  // 25 * 3600 + 61 is 90061 seconds; less a day of 86400 that leaves 3661, one hour, one minute
  // and one second.
  EXPECT_EQ(FormatDBSubPlaylistDuration(25 * 3600 + 61), "01:01:01");  // a time of day wraps
}

// Written through the access and read back, on every engine.
class DBAdminSettingsOnEngine : public DBAccessOnEngine {};
INSTANTIATE_TEST_SUITE_P(Engines, DBAdminSettingsOnEngine, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

TEST_P(DBAdminSettingsOnEngine, SettingsAndSubPlaylistsRoundTripThroughTheAccess) {
  auto access = AdminAccess();
  TDBAdminSettings settings;
  // Starts from what the engine holds, so the values written below are its own ones with a few
  // changes.
  settings.Load(access->GetAllConfigValues(), access->GetAllStationConfigValues("1"));
  settings.WeekYear = 2024;
  settings.WeekMonth = 12;
  settings.WeekDay = 30;
  settings.FirstDayOfWeek = 7;
  // An ampersand and a letter beyond ASCII have to come through the engine's storage unchanged.
  settings.ArtistGroups = {{"Nils & Co", "Nils"}, {"Ørn"}};
  settings.ArtistGroupsEdited = true;
  settings.StationCloserAttribute = "$END";
  for (const auto& [name, value] : settings.DatabaseValues()) access->SetConfigValue(name, value);
  for (const auto& [name, value] : settings.StationValues()) access->SetStationConfigValue("1", name, value);

  TDBAdminSettings read;
  read.Load(access->GetAllConfigValues(), access->GetAllStationConfigValues("1"));
  EXPECT_EQ(AsMap(read.DatabaseValues()), AsMap(settings.DatabaseValues()));
  EXPECT_EQ(read.ArtistGroups, settings.ArtistGroups);
  EXPECT_EQ(read.StationCloserAttribute, "$END");
  // The other station keeps its own.
  EXPECT_EQ(access->GetAllStationConfigValues("2").count("CloserAttribute"), 0u);

  TDBSubPlaylistSlots slots = ReadDBSubPlaylistSlots(access->ProcessRequestForStation("GET", "/subplaylists", "1"));
  slots[0].Name = "Main";
  // The order is name, group, duration, as the checks on stored[1] below show.
  slots[1] = {"Traffic", "Ads", 900};
  // The document ends at the last named slot, so what comes after it must read back as unnamed.
  access->ProcessRequestForStation("PUT", "/subplaylists", "1", nullptr, DBSubPlaylistDocument(slots));
  TDBSubPlaylistSlots stored = ReadDBSubPlaylistSlots(access->ProcessRequestForStation("GET", "/subplaylists", "1"));
  EXPECT_EQ(stored[1].Name, "Traffic");
  EXPECT_EQ(stored[1].Group, "Ads");
  EXPECT_EQ(stored[1].TargetDuration, 900);
  EXPECT_TRUE(stored[2].Name.empty());
}

}  // namespace
}  // namespace skarvel
