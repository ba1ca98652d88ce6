/*
 * Checks the plain data types shared with the database backends: errors, login data, season
 * periods, enumeration keys and captions, constant tables and sets. Seasons get the closest look,
 * first the date test of a single period and then the round trip of a whole season through a
 * configuration tree, including malformed trees. The enumeration tests pin the key texts and the
 * number of described values, so a change to an enumeration has to be matched here.
 */
#include <gtest/gtest.h>

#include "Classes/interfaces/DBTypes.h"
#include "Classes/core/SkarvelTypes.h"

namespace skarvel {
namespace {

// Encodes a date, at midnight unless an hour is given. An impossible date is reported as a failure
// of the calling test, but the test carries on with whatever value is left.
TDateTime Day(int y, int m, int d, int h = 0) {
  TDateTime v = 0;
  EXPECT_TRUE(TryEncodeDateTime({y, m, d, h, 0, 0, 0}, v));
  return v;
}

TEST(DBBackendErrors, EmptyContentIsTheMessage) {
  // With no content given, the content falls back to the message, so a caller showing GetContent
  // still has a text.
  EDBBackendException404 notFound("");
  EXPECT_STREQ(notFound.what(), "Not found");
  EXPECT_EQ(notFound.GetCode(), 404);
  EXPECT_EQ(notFound.GetContent(), "Not found");

  // Given a body, message and content stay separate: what() returns the status text and GetContent
  // the body.
  EDBBackendException withBody(409, "Conflict", "{\"error\":\"exists\"}");
  EXPECT_STREQ(withBody.what(), "Conflict");
  EXPECT_EQ(withBody.GetCode(), 409);
  EXPECT_EQ(withBody.GetContent(), "{\"error\":\"exists\"}");
  // Catchable as the base class, with its code.
  try {
    throw EDBBackendException404("no such item");
  } catch (const EDBBackendException& e) {
    EXPECT_EQ(e.GetCode(), 404);
    EXPECT_EQ(e.GetContent(), "no such item");
  }
}

// Each factory fills only its own fields and leaves those of the other method empty.
TEST(DBAuthData, CredentialsAndTokensExcludeEachOther) {
  auto c = TDBAuthData::NewCredentials("dj", "pw");
  EXPECT_EQ(c.Method, amCredentials);
  EXPECT_EQ(c.User, "dj");
  EXPECT_EQ(c.Password, "pw");
  EXPECT_EQ(c.Token, "");
  auto t = TDBAuthData::NewToken("abc");
  EXPECT_EQ(t.Method, amToken);
  EXPECT_EQ(t.Token, "abc");
  EXPECT_EQ(t.User, "");
  EXPECT_EQ(t.Password, "");
}

// A yearly period compares month and day only, so the year and the time of day do not matter. Any
// other period compares the complete date values, so its end is midnight at the start of the last
// day: 30 June at 00:00 is inside, and noon of the same day is already outside.
TEST(DBSeasonPeriodDates, ContainsDateByPeriodKind) {
  struct TCase {
    const char* Label;
    TDBSeasonPeriod Period;
    TDateTime Date;
    bool Expected;
  };
  // The first day, 1 December, comes later in the year than the last, 28 February. The period
  // therefore wraps round the new year and holds dates from either side of it.
  const TDBSeasonPeriod winter{Day(2023, 12, 1), Day(2024, 2, 28), true};
  const TDBSeasonPeriod june{Day(2024, 6, 1), Day(2024, 6, 30), false};
  // Equal month and day at both ends stand for the full year and not for the single day 5 May.
  const TDBSeasonPeriod wholeYear{Day(2020, 5, 5), Day(2021, 5, 5), true};
  const TDBSeasonPeriod summer{Day(2000, 6, 1), Day(2000, 8, 31), true};
  const TCase cases[] = {
      {"winter, mid January of another year", winter, Day(2031, 1, 15), true},
      {"winter, 10 December", winter, Day(1999, 12, 10), true},
      {"winter, last day", winter, Day(2030, 2, 28, 23), true},
      {"winter, 1 March", winter, Day(2024, 3, 1), false},
      {"winter, 30 November", winter, Day(2024, 11, 30), false},
      {"june, last day at midnight", june, Day(2024, 6, 30), true},
      {"june, last day at noon", june, Day(2024, 6, 30, 12), false},
      {"june, first day", june, Day(2024, 6, 1), true},
      {"june, another year", june, Day(2025, 6, 15), false},
      {"same month and day: every day", wholeYear, Day(2024, 11, 11), true},
      {"summer, inside", summer, Day(2024, 7, 4), true},
      {"summer, before", summer, Day(2024, 5, 31), false},
      {"summer, after", summer, Day(2024, 9, 1), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    EXPECT_EQ(c.Period.ContainsDate(c.Date), c.Expected);
  }
}

TEST(DBSeasonConfigTree, WritesAndReadsPeriodsInOrder) {
  TDBSeasonConfig config;
  config.Name = "Christmas";
  config.Periods = {{Day(2024, 12, 1), Day(2024, 12, 26), true}, {Day(2025, 1, 1), Day(2025, 1, 6), false}};
  auto tree = config.GetConfig();
  // The exact text pins the order of the fields and the date form without a time.
  EXPECT_EQ(tree->AsJSon(false, false),
            "{\"Name\":\"Christmas\",\"Periods\":[{\"FirstDay\":\"2024-12-01\",\"LastDay\":\"2024-12-26\","
            "\"Yearly\":true},{\"FirstDay\":\"2025-01-01\",\"LastDay\":\"2025-01-06\",\"Yearly\":false}]}");

  TDBSeasonConfig back;
  back.Periods = {{}, {}, {}};  // replaced, not added to
  back.SetConfig(tree);
  EXPECT_EQ(back.Name, "Christmas");
  ASSERT_EQ(back.Periods.size(), 2u);
  EXPECT_EQ(back.Periods[0].FirstDay, Day(2024, 12, 1));
  EXPECT_TRUE(back.Periods[0].Yearly);
  EXPECT_EQ(back.Periods[1].LastDay, Day(2025, 1, 6));
  EXPECT_FALSE(back.Periods[1].Yearly);
  // The first period is yearly, so 24 December matches in 2030 as well. A season without periods,
  // as on the next line, contains no date.
  EXPECT_TRUE(back.ContainsDate(Day(2030, 12, 24)));
  EXPECT_FALSE(TDBSeasonConfig{}.ContainsDate(Day(2030, 12, 24)));
}

TEST(DBSeasonConfigTree, ZeroDatesReadBackAndBadDatesRaise) {
  // A period saved with zero dates reads back instead of failing the whole season.
  TDBSeasonPeriod zero;
  auto tree = zero.GetConfig();
  // The default "x" would come back if the field were missing, so the empty result shows that a
  // zero date is written as an empty string.
  EXPECT_EQ(tree->FindString("FirstDay", "x"), "");
  // Starts with real dates and Yearly set, so the zeros and the false below must come from the
  // tree.
  TDBSeasonPeriod back{Day(2024, 1, 1), Day(2024, 1, 2), true};
  back.SetConfig(tree);
  EXPECT_EQ(back.FirstDay, 0);
  EXPECT_EQ(back.LastDay, 0);
  EXPECT_FALSE(back.Yearly);

  auto bad = CreatePersistentObject();
  // The first date is valid and the second is in another notation. SetConfig reads FirstDay before
  // LastDay, so the period is left half updated when the exception leaves it.
  bad->SetString("FirstDay", "2024-03-04")->SetString("LastDay", "04.03.2024");
  TDBSeasonPeriod period;
  EXPECT_THROW(period.SetConfig(bad), EConvertError);
  EXPECT_EQ(period.FirstDay, Day(2024, 3, 4));  // read before the failing field

  // The array element is a number and cannot be read as a period object, so the whole read raises
  // an exception instead of skipping the element.
  auto notAnObject = JSONToPersistentStorage("{\"Name\":\"x\",\"Periods\":[1]}")->AsObject();
  TDBSeasonConfig season;
  season.Periods = {{Day(2024, 1, 1), Day(2024, 1, 2), false}};
  EXPECT_THROW(season.SetConfig(notAnObject), EIntfCastError);
  EXPECT_EQ(season.Periods.size(), 1u);

  // An object in place of the array counts as no periods: nothing is raised, the name is taken
  // over and the period held before is dropped.
  auto noArray = JSONToPersistentStorage("{\"Name\":\"y\",\"Periods\":{}}")->AsObject();
  season.SetConfig(noArray);
  EXPECT_EQ(season.Name, "y");
  EXPECT_TRUE(season.Periods.empty());
}

TEST(DBEnumerationKeys, KeysAreNamesWithoutPrefix) {
  EXPECT_EQ(DBEnumKey(dbulVTDJ), "VTDJ");
  EXPECT_EQ(DBEnumCaption(dbulReadOnly), "read-only");
  EXPECT_EQ(DBEnumKey(stOldMySQL), "OldMySQL");
  EXPECT_EQ(DBEnumCaption(stMySQL), "MySQL 5.7.22+/MariaDB 10.5+");
  EXPECT_EQ(DBEnumKey(dboCompatibilityMode), "CompatibilityMode");
  // These values have no prefix to strip, so the key is the complete name, and the caption is
  // empty instead of falling back to the key.
  EXPECT_EQ(DBEnumKey(amToken), "amToken");  // no prefix
  EXPECT_EQ(DBEnumCaption(amToken), "");
  EXPECT_EQ(DBEnumCaption(soFilenameWithoutPath), "Filename without path");
  EXPECT_EQ(DBEnumCaption(tacgWeekdays), "Weekday in Month");
  // Starts at another value so that the successful lookup has to change it. The failed lookup
  // after it must leave opReplaceMetadata in place.
  TDBOverwritePolicy policy = opRename;
  EXPECT_TRUE(DBEnumFromKey("replacemetadata", policy));
  EXPECT_EQ(policy, opReplaceMetadata);
  EXPECT_FALSE(DBEnumFromKey("Nonesuch", policy));
  EXPECT_EQ(policy, opReplaceMetadata);
  EXPECT_THROW(DBEnumDescription<TDBTemplateKind>().Key(3), EArgumentOutOfRange);
  // Each description has exactly one entry per value.
  EXPECT_EQ(DBEnumDescription<TDBOption>().Count(), dboCompatibilityMode + 1);
  EXPECT_EQ(DBEnumDescription<TDBLibraryPermission>().Count(), lpMoveFolders + 1);
  EXPECT_EQ(DBEnumDescription<TDBAdvancedRotationSortOrder>().Count(), soAttribute + 1);
}

TEST(DBEnumerationKeys, AssignmentConditionsFollowTheirRule) {
  const auto& d = DBEnumDescription<TDBTemplateAssignmentCondition>();
  // The literal count notices a value added or removed, while the next line notices a description
  // that no longer matches the enumeration.
  ASSERT_EQ(d.Count(), 37);
  ASSERT_EQ(d.Count(), tacSpecial + 1);
  struct TCase {
    TDBTemplateAssignmentCondition Value;
    const char* Key;
    const char* Caption;
  };
  const TCase cases[] = {
      {tacDefault, "Default", "Default"},
      {tacSeason1, "Season1", "Season 1"},
      {tacSeason8, "Season8", "Season 8"},
      {tacEvenWeekNumber, "EvenWeekNumber", "Even week"},
      {tacOddWeekNumber, "OddWeekNumber", "Odd week"},
      {tacWeekday1, "Weekday1", "1st in month"},
      {tacWeekday3, "Weekday3", "3rd in month"},
      {tacWeekday5, "Weekday5", "5th in month"},
      {tacWeek1of2, "Week1of2", "Week 1 of 2"},
      {tacWeek3of3, "Week3of3", "Week 3 of 3"},
      {tacWeek1of4, "Week1of4", "Week 1 of 4"},
      {tacWeek5of5, "Week5of5", "Week 5 of 5"},
      {tacWeek6of6, "Week6of6", "Week 6 of 6"},
      {tacSpecial, "Special", "Special"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Key);
    EXPECT_EQ(DBEnumKey(c.Value), c.Key);
    EXPECT_EQ(DBEnumCaption(c.Value), c.Caption);
  }
}

TEST(DBConstantTables, ServerKeysAndSeparators) {
  EXPECT_STREQ(DBSQLServerTypeKeys[stPG], "pg");
  // The old and the current server type share one key, so a key alone does not tell which of the
  // two was meant.
  EXPECT_STREQ(DBSQLServerTypeKeys[stOldPG], "pg");
  EXPECT_STREQ(DBSQLServerTypeKeys[stMSSQL], "mssql");
  EXPECT_STREQ(DBSQLServerTypeKeys[stOldMySQL], "mysql");
  EXPECT_STREQ(DBSQLServerTypeKeys[stSQLite], "sqlite");
  std::string joined;
  // The brackets make leading and trailing blanks visible: " X " needs blanks around it, while ";"
  // separates without them. The order is pinned too.
  for (const char* s : DefaultArtistSeparators) joined += std::string("[") + s + "]";
  EXPECT_EQ(joined, "[ & ][ FEAT. ][ AND ][, ][ X ][;]");
}

TEST(DBSets, MembersAndOperations) {
  TDBLibraryPermissions editing{lpEditItems, lpEditFolders};
  EXPECT_TRUE(editing.Contains(lpEditFolders));
  EXPECT_FALSE(editing.Contains(lpMoveFolders));
  TDBLibraryPermissions all;
  // Walks the ordinals from 0 to the last permission, which gives the full set for the difference
  // and intersection below.
  for (int i = 0; i <= lpMoveFolders; ++i) all.Include(static_cast<TDBLibraryPermission>(i));
  EXPECT_EQ((all - editing).Contains(lpEditItems), false);
  EXPECT_EQ((all & editing), editing);
  EXPECT_EQ(editing | TDBLibraryPermissions{lpAddItems},
            (TDBLibraryPermissions{lpAddItems, lpEditItems, lpEditFolders}));
  // Exclude changes the set itself and returns it, so calls can be chained.
  editing.Exclude(lpEditItems).Exclude(lpEditFolders);
  EXPECT_TRUE(editing.IsEmpty());
  TDBOptions options{dboCompatibilityMode};
  // A member's bit is its ordinal. dboCompatibilityMode is ordinal 16, so the value is 1 shifted
  // left by 16, or 65536.
  EXPECT_EQ(options.Bits(), uint64_t{1} << 16);
}

}  // namespace
}  // namespace skarvel
