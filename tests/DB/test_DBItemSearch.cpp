// The item search on SQLite with its full-text tables gives exactly what the
// search without them gives, for texts with quotes, Unicode, LIKE's own
// wildcards and several words, after items and attributes were changed, and
// once the tables are made for a library that had none. On every engine
// several words find exactly the items that each word finds on its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "DBSearchTestSupport.h"
#include "DBTestBackend.h"

namespace skarvel {
namespace {

// One search request as data. Text goes into the request unchanged, and Fields is a
// comma-separated list in which the name "Advanced" makes the words of Text count one by one
// instead of as one string.
struct TSearchCase {
  std::string Text, Fields;  // empty fields: the default set
};

// Both the comparison with and without the tables and the comparison word by word on each engine
// run over this list. Several texts would give more if a wildcard were not taken literally: "s_ng"
// would then match both Song and Sing, and "a%e" would match Alive, not just the artist A%E.
// SearchAll uses text and fields together as its key, so a new entry needs a pair that is not
// there yet.
const TSearchCase cItemSearchCases[] = {
    {"4242", ""},
    {"song", ""},
    {"SONG 4242", "Title"},
    {"song 4242", "Title,FullText"},
    {"night", "Title,FullText"},
    {"fever night", "Title,Comment,Advanced,FullText"},
    {"night fever", "Title,Artist,Advanced"},
    {"grüße", ""},
    {"GRÜSSE", ""},
    {"Köln", "Title,FullText"},
    {"köln", "Title,FullText"},
    {"ärzte", "Artist,FullText"},
    {"Ärzte", "Artist,FullText"},
    {"'Kommentar'", "Comment,FullText"},
    {"\"quoted\"", ""},
    {"it's \"quo", "Title"},
    {"o'brien", "Artist,FullText"},
    {"100%", ""},
    {"100% pure", "Title,FullText"},
    {"%", ""},
    {"_", ""},
    {"50_50", "Comment,FullText"},
    {"s_ng", "Title,FullText"},
    {"a%e", "Title,Artist,FullText"},
    {"ive", "Title,FullText"},
    {"Alive", ""},
    {"Fever", ""},
    {"XX1004242", "AllAttributes,FullText"},
    {"happy", "AllAttributes,FullText"},
    {"100% hap", "AllAttributes,FullText"},
    {"Rock", "AllAttributes"},
    {"one\ntwo", "AllAttributes,FullText"},
    {"Line two", "AllAttributes,FullText"},
    {"ext-0", "ExternalID,FullText"},
    {"ISRC_", "ExternalID"},
    {"fad", "EndType,FullText"},
    {"3", "ID,Title,FullText"},
    {"ab", ""},
    {"é", ""},
    {"Bee Gees Fever", "Artist,Title,Advanced,FullText"},
    // Words that several items hold, found in different fields and tables.
    {"song night", ""},
    {"night fever", ""},
    {"NIGHT song 4242", ""},
    {"4242 pop", ""},
    {"rock köln", ""},
    {"3 love", "ID,Title,Advanced,FullText"},
    {"3:05 song", "Duration,Title,Advanced,FullText"},
    {"Fever Peggy zz", ""},
    {"song zzzz night", ""},
};

// Holds the database, its rows and the search helpers apart from any gtest base class, so that the
// plain fixture and the parameterised one can both inherit it.
class TItemSearchFixture {
 protected:
  // Makes the schema before the backend and before any row, so that the inserts and the later
  // changes all happen while the search tables exist. The rows are written over the connection
  // directly, not through requests.
  void Open(const TDBTestEngine& iEngine) {
    fDatabase = std::make_unique<TDBTestDatabase>(iEngine);
    // Leaves fConnection and fBackend null. Only fDatabase can then be used, which is enough for a
    // SetUp that asks it for the reason to skip.
    if (!fDatabase->Available()) return;
    fConnection = fDatabase->Connect();
    CreateDatabaseSchema(fConnection, iEngine.ServerType);
    fBackend = std::make_shared<TSQLDBBackend>(fInstance.Instance, iEngine.ServerType, fConnection,
                                               TDBPermissions::All(), DBSchemaVersion);
    struct TRow {
      const char *Title, *Artist, *Comment, *ExternalID, *EndType;
    };
    // A row's position becomes its idx, from 1 to 9, and the attributes, the later changes and the
    // expected answers all name items by that number. Add new rows at the end, and check the
    // counts in the limit test, which depend on the letters in these texts.
    const TRow rows[] = {
        {"Song 4242 of the night", "Artist 42", nullptr, "EXT-001", nullptr},
        {"Grüße aus Köln", "Die Ärzte", "Ein 'Kommentar'", nullptr, nullptr},
        {"100% Pure Love", "Crystal Waters", "50_50 remix", "ISRC_US123", nullptr},
        {"It's \"quoted\"", "O'Brien", nullptr, "ext-002", "Fade"},
        {"ÄRGER im Büro", "Band", "song of songs", nullptr, nullptr},
        {"Night Fever", "Bee Gees", "Disco", "X9", "Fade"},
        {"Fever", "Peggy Lee", "night club", nullptr, nullptr},
        {"Sing", "A%E", nullptr, nullptr, "Cut"},
        {"Doomed", "Gone", "deleted below", nullptr, nullptr},
    };
    auto insert = fConnection->PrepareStatement(
        "INSERT INTO items (title, artist, comment, externalid, endtype, xmltype) VALUES (:t, :a, :c, :x, :e, 'File')");
    // Binds a missing value as SQL NULL, not as an empty text. Every parameter is bound again for
    // each row, because one prepared statement serves all of them.
    auto text = [&](const char* iName, const char* iValue) {
      iValue ? insert->SetStringByName(iName, iValue) : insert->SetNullByName(iName, ftString);
    };
    for (const auto& r : rows) {
      text("t", r.Title);
      text("a", r.Artist);
      text("c", r.Comment);
      text("x", r.ExternalID);
      text("e", r.EndType);
      insert->ExecuteUpdatePrepared();
    }
    const std::tuple<int, const char*, const char*> attributes[] = {
        {1, "ISRC", "XX1004242"}, {1, "Genre", "Pop"},         {2, "Genre", "Rock"},
        {2, "Mood", "100% happy"}, {3, "Notes", "Line one\nLine two"}, {4, "Genre", "Schlager"},
        {6, "Genre", "Disco"},    {9, "Genre", "Rock"}};
    auto attribute = fConnection->PrepareStatement("INSERT INTO item_attributes (item, name, value) VALUES (:i, :n, :v)");
    for (const auto& [item, name, value] : attributes) {
      attribute->SetIntByName("i", item);
      attribute->SetStringByName("n", name);
      attribute->SetStringByName("v", value);
      attribute->ExecuteUpdatePrepared();
    }
    Run("INSERT INTO storages (name) VALUES ('Music')");
    // Changes after the rows were indexed: the tables must follow them.
    Run("UPDATE items SET title='Stayin'' Alive' WHERE idx=6");
    // Puts "night" into a comment that was NULL when the row was inserted, so here the change adds
    // a text instead of replacing one.
    Run("UPDATE items SET comment='remixed night' WHERE idx=8");
    // Item 9 also had the genre Rock. With it gone, "Rock" among the attributes must find item 2
    // only.
    Run("DELETE FROM item_attributes WHERE item=9");
    Run("DELETE FROM items WHERE idx=9");
    Run("UPDATE item_attributes SET value='Mood: happy' WHERE item=4 AND name='Genre'");
    Run("DELETE FROM item_attributes WHERE item=6");
    // 185 seconds is what the text "3:05" finds. Items 1 and 5 both get it, but only item 1 has
    // "song" in its title, so "3:05 song" without the comment field gives item 1 alone.
    Run("UPDATE items SET duration=185 WHERE idx IN (1, 5)");
  }
  void Run(const std::string& iSQL) { fConnection->PrepareStatement(iSQL)->ExecuteUpdatePrepared(); }

  // Sends the case as a GET on /items and collects the ids found. The set drops order and repeats,
  // so comparisons ignore both; a test that cares about repeated items has to count the answer's
  // array itself.
  std::set<std::string> Search(const TSearchCase& iCase) {
    std::vector<std::string> parameters{"search=" + iCase.Text};
    // The parameter is left out for empty fields, since that is how a request asks for the default
    // set.
    if (!iCase.Fields.empty()) parameters.push_back("fields=" + iCase.Fields);
    auto answer = fBackend->ProcessRequest(MakeDBRequest("GET", "/items", "1", parameters, nullptr), nullptr);
    std::set<std::string> ids;
    for (const auto& item : *answer->AsArray()) ids.insert(item->AsObject()->FindString("DatabaseID", ""));
    return ids;
  }
  // Runs the whole case list against the current state of the database. Keys have the form "text |
  // fields", so a case with default fields ends in "| " with nothing after it.
  std::map<std::string, std::set<std::string>> SearchAll() {
    std::map<std::string, std::set<std::string>> result;
    for (const auto& c : cItemSearchCases) result[c.Text + " | " + c.Fields] = Search(c);
    return result;
  }

  TDBTestInstance fInstance;
  std::unique_ptr<TDBTestDatabase> fDatabase;
  ISQLConnectionPtr fConnection;
  std::shared_ptr<TSQLDBBackend> fBackend;
};

// For tests that look at the search tables themselves or at their pending notes, which are run on
// SQLite only.
class DBItemSearch : public ::testing::Test, public TItemSearchFixture {
 protected:
  void SetUp() override { Open(TDBTestEngine{SQLTestSQLite, stSQLite}); }
};

// For tests whose answers must be the same on each engine. One that cannot be reached here is
// skipped, not failed.
class DBItemSearchOnEngine : public ::testing::TestWithParam<TDBTestEngine>, public TItemSearchFixture {
 protected:
  void SetUp() override {
    Open(GetParam());
    if (!fDatabase->Available()) GTEST_SKIP() << fDatabase->SkipReason();
  }
};

// The words of a text, as the search splits it.
std::vector<std::string> SearchWords(const std::string& iText) {
  // Splits at any run of whitespace, line breaks included, so "Bee Gees Fever" gives three words
  // and an empty text gives none.
  std::vector<std::string> words;
  std::istringstream stream(iText);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// Builds the expected answer from searches for single words and intersects them. For "song night"
// the first word finds items 1 and 5 and the second 1, 7 and 8, which leaves item 1.
TEST_P(DBItemSearchOnEngine, SeveralWordsFindTheItemsThatEachWordFinds) {
  // Used in place of empty fields, because the default set would bring "Advanced" with it.
  const std::string allFields = "Artist,Title,Comment,ExternalID,ID,Duration,AllAttributes,StandardAttributes,FullText";
  int compared = 0, found = 0;
  for (const auto& c : cItemSearchCases) {
    // Without "Advanced" a text is matched as one string, so the intersection of its words would
    // not be the right answer for it. Texts of one word have nothing to intersect.
    bool advanced = c.Fields.empty() || c.Fields.find("Advanced") != std::string::npos;
    auto words = SearchWords(c.Text);
    if (!advanced || words.size() < 2) continue;
    // Each word alone: the whole text is one word without "Advanced".
    std::string oneWordFields = c.Fields.empty() ? allFields : ReplaceAll(c.Fields, "Advanced,", "");
    std::set<std::string> expected = Search({words[0], oneWordFields});
    for (size_t i = 1; i < words.size(); ++i) {
      // The result goes into a set of its own because set_intersection must not write into its
      // inputs. It also needs both inputs sorted the same way, which std::set ensures.
      std::set<std::string> alone = Search({words[i], oneWordFields}), both;
      std::set_intersection(expected.begin(), expected.end(), alone.begin(), alone.end(),
                            std::inserter(both, both.begin()));
      expected = both;
    }
    EXPECT_EQ(Search(c), expected) << c.Text << " | " << c.Fields;
    ++compared;
    found += !expected.empty();
  }
  // Twelve cases of the list qualify at present. The bound catches an edit of the list or of the
  // condition above that would leave the loop with little to compare.
  EXPECT_GE(compared, 10);
  EXPECT_GE(found, 6);  // the comparison must not hold by finding nothing
  // Some answers as written here, the same on every engine.
  EXPECT_EQ(Search({"song night", ""}), (std::set<std::string>{"1"}));
  EXPECT_EQ(Search({"night fever", ""}), (std::set<std::string>{"7"}));
  EXPECT_EQ(Search({"4242 pop", ""}), (std::set<std::string>{"1"}));
  EXPECT_EQ(Search({"3 love", "ID,Title,Advanced,FullText"}), (std::set<std::string>{"3"}));
  EXPECT_EQ(Search({"3:05 song", "Duration,Title,Advanced,FullText"}), (std::set<std::string>{"1"}));
  EXPECT_TRUE(Search({"Fever Peggy zz", ""}).empty());
  EXPECT_TRUE(Search({"song zzzz night", ""}).empty());
}

// A limit gives that many different items, even where one item matches a
// word in several fields and tables.
TEST_P(DBItemSearchOnEngine, ALimitGivesThatManyDifferentItems) {
  // The "o" occurs in items 1 to 6, so a limit of 100 gives six and a limit of 3 cuts that to
  // three. A limit of 0 means no limit: "e" occurs in all eight items that remain.
  for (const auto& [text, limit, count] : {std::tuple<const char*, int, size_t>{"o", 3, 3}, {"o", 100, 6},
                                           {"night song", 1, 1}, {"e", 0, 8}}) {
    auto answer = fBackend->ProcessRequest(
        MakeDBRequest("GET", "/items", "1", {std::string("search=") + text, "limit=" + std::to_string(limit)}, nullptr),
        nullptr);
    std::set<std::string> ids;
    for (const auto& item : *answer->AsArray()) ids.insert(item->AsObject()->FindString("DatabaseID", ""));
    EXPECT_EQ(ids.size(), count) << text << " limit " << limit;
    // The set above would hide an item listed twice, so the length of the array is checked as
    // well. Both being equal to the count shows that no item used up two places of the limit.
    EXPECT_EQ(static_cast<size_t>(answer->AsArray()->GetCount()), count) << text << " limit " << limit;
  }
}

// Runs each TEST_P above once for every entry of DBTestEngines.
INSTANTIATE_TEST_SUITE_P(Engines, DBItemSearchOnEngine, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

// Runs all cases three times on the same rows: with the tables as kept up by the changes in Open,
// with the tables dropped, and with tables built anew from the rows. The middle run is the
// reference for the other two.
TEST_F(DBItemSearch, FullTextTablesGiveWhatTheSearchWithoutThemGives) {
  ASSERT_TRUE(HasDBSearchIndices(fConnection));
  auto withTables = SearchAll();
  // Some answers as written here, so that the comparison below cannot hold by finding nothing.
  EXPECT_EQ(withTables["4242 | "], (std::set<std::string>{"1"}));
  EXPECT_EQ(withTables["Alive | "], (std::set<std::string>{"6"}));
  EXPECT_EQ(withTables["Fever | "], (std::set<std::string>{"7"}));
  EXPECT_EQ(withTables["Köln | Title,FullText"], (std::set<std::string>{"2"}));
  EXPECT_EQ(withTables["night | Title,FullText"], (std::set<std::string>{"1"}));
  EXPECT_EQ(withTables["happy | AllAttributes,FullText"], (std::set<std::string>{"2", "4"}));
  EXPECT_EQ(withTables["Line two | AllAttributes,FullText"], (std::set<std::string>{"3"}));
  EXPECT_EQ(withTables["Rock | AllAttributes"], (std::set<std::string>{"2"}));
  EXPECT_TRUE(withTables["one\ntwo | AllAttributes,FullText"].empty());

  DropDBSearchIndices(fConnection);
  ASSERT_FALSE(HasDBSearchIndices(fConnection));
  auto without = SearchAll();
  for (const auto& [label, ids] : without) EXPECT_EQ(withTables[label], ids) << label;

  // A library without the tables gets them, filled from its rows.
  UpgradeDatabaseSchema(fConnection, stSQLite);
  ASSERT_TRUE(HasDBSearchIndices(fConnection));
  auto rebuilt = SearchAll();
  for (const auto& [label, ids] : without) EXPECT_EQ(rebuilt[label], ids) << label;
}

// Goes through a POST instead of the fixture's direct inserts, and compares with the id that the
// request returns. "ie Rec" is found across the word boundary in "Indie Records", while "Records
// Indie" is not, since without "Advanced" the order of the words counts.
TEST_F(DBItemSearch, ItemsAddedThroughRequestsAreFoundByAnyOfTheirWords) {
  auto item = fInstance.NewItem("File");
  item->SetTitle("Brand new «Ballade»");
  item->SetArtist("Zoë");
  item->AsFile()->SetFilename("/storages/1/files/new.mp3");
  item->GetAttributes()->SetValue("Label", "Indie Records");
  auto answer = fBackend->ProcessRequest(MakeDBRequest("POST", "/items", "1", {}, item->Save(0)), nullptr);
  std::string id = answer->AsString()->GetValue();
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(Search({"«Ballade»", ""}), (std::set<std::string>{id}));
  EXPECT_EQ(Search({"zoë", "Artist,FullText"}), (std::set<std::string>{id}));
  EXPECT_EQ(Search({"ie Rec", "AllAttributes,FullText"}), (std::set<std::string>{id}));
  EXPECT_TRUE(Search({"Records Indie", "AllAttributes,FullText"}).empty());
}

// Writes noted for the search tables: a large write brings them up to date
// before it ends, so that the search after it has next to nothing to do;
// whatever the writes left, a search straight after them finds exactly the
// new items.
TEST_F(DBItemSearch, ASearchStraightAfterAWriteFindsExactlyItsItems) {
  // Counts the changes noted but not yet taken into the search tables. The -1 for a missing row
  // matches none of the expected values.
  auto pending = [&] {
    auto rows = fConnection->PrepareStatement(std::string("SELECT COUNT(*) FROM ") + DBSearchPendingTable)
                    ->ExecuteQueryPrepared();
    return rows->First() ? rows->GetInt(1) : -1;
  };
  // Adds one item through a request and returns its id. The title is also used in the file name,
  // so each item gets a name of its own.
  auto post = [&](const std::string& iTitle) {
    auto item = fInstance.NewItem("File");
    item->SetTitle(iTitle);
    item->AsFile()->SetFilename("/storages/1/files/" + iTitle + ".mp3");
    return fBackend->ProcessRequest(MakeDBRequest("POST", "/items", "1", {}, item->Save(0)), nullptr)
        ->AsString()
        ->GetValue();
  };
  // The fixture's own changes, brought up to date by a search.
  EXPECT_EQ(Search({"Fever", ""}), (std::set<std::string>{"7"}));
  // Starts from zero, so that the counts in the loop come from that round's write alone.
  ASSERT_EQ(pending(), 0);
  // Writes rows past the backend, so no request gets the chance to bring the tables up to date in
  // between and up to 300 notes may wait for the search.
  auto insert = fConnection->PrepareInsertStatement("idx", "INSERT INTO items (title, xmltype) VALUES (:t, 'File')");
  struct TWrite {
    const char* Label;
    int Items;
    bool ThroughRequests;
    int64_t MostLeftNoted;  // for the search after the write
  };
  const TWrite writes[] = {
      {"one item through a request", 1, true, 1},
      // The import's requests brought the tables up to date on the way.
      {"an import of 300 items, one request each", 300, true, 100},
      {"300 rows written beside the requests", 300, false, 300},
  };
  int batch = 0;
  for (const auto& write : writes) {
    SCOPED_TRACE(write.Label);
    // A different word for each batch keeps the items of earlier rounds out of the answer. The
    // closing "x" stops one number from being the start of another, as 1 would be of 12.
    const std::string word = "Qbatch" + std::to_string(++batch) + "x";
    std::set<std::string> ids;
    for (int i = 0; i < write.Items; ++i) {
      const std::string title = word + " " + std::to_string(i);
      if (write.ThroughRequests) {
        ids.insert(post(title));
      } else {
        insert->SetStringByName("t", title);
        ids.insert(std::to_string(insert->ExecuteInsert()));
      }
    }
    ASSERT_EQ(ids.size(), static_cast<size_t>(write.Items));
    // Has to be read before the search below, which clears the notes. More than zero shows that
    // the search really had something left to take in.
    EXPECT_GT(pending(), 0);
    EXPECT_LE(pending(), write.MostLeftNoted);
    EXPECT_EQ(Search({word, "Title,FullText"}), ids);
    EXPECT_EQ(pending(), 0);
    // The text matches as a part of the title, so "29" also finds 290 to 299, eleven items out of
    // 300. The single item of the first round is numbered 0 and gives none.
    EXPECT_EQ(Search({word + " 29", "Title,FullText"}).size(), write.Items >= 300 ? 11u : 0u);  // 29, 290..299
  }
}

}  // namespace
}  // namespace skarvel
