// The browsing tree of the program's own database on a database file.
#include <gtest/gtest.h>

#include "DBObjectsTestSupport.h"
#include "Classes/interfaces/DatabaseTreePages.h"
#include "support/DatabaseTreeDoubles.h"
#include "Playlist/StandardAttributes.h"

namespace skarvel {
namespace {

// Checks which nodes FillDatabaseTree hands out for each branch, from the root down to single
// items. SetUp writes a small fixed set of rows and leaves the connection inactive, so a test that
// needs queries calls SetActiveSync first. Expand fills one branch into a recording tree, returns
// its lines and keeps its nodes in fLast; Child then picks a node from there by caption to expand
// next. Because fLast holds just the latest branch, a test must expand a parent again before it
// can pick another of its children.
class DBConnectionTree : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string file = fTest.Instance.GetRootFolder() + "tree.skdb";
    CreateSQLiteTestDatabase(file, "{T}");
    auto sql = TLocalSQLDBConnection::CreateConnection(file, "", "");
    // The order of the inserts matters, because later rows refer to earlier ones by number. The
    // new database already holds one item, so Quiet becomes 2, Loud 3 and Old 4; the attribute and
    // folder rows rely on these numbers.
    for (const char* statement : {
             "INSERT INTO items (title, artist, type, duration, xmltype) VALUES ('Quiet', '', 'Jingle', 5, 'File')",
             "INSERT INTO items (title, artist, type, totalduration, xmltype) VALUES ('Loud', 'Band', 'Music', 90, 'File')",
             "INSERT INTO items (title, artist, type, duration, xmltype) VALUES ('Old', 'Other', 'Music', 60, 'File')",
             "INSERT INTO item_attributes (item, name, value) VALUES (1, 'Released', '2024-05-17')",
             "INSERT INTO item_attributes (item, name, value) VALUES (2, 'Released', '2023-01-02')",
             "INSERT INTO item_attributes (item, name, value) VALUES (3, 'Released', '2024-05-18')",
             "INSERT INTO item_attributes (item, name, value) VALUES (4, 'Released', 'unknown')",
             "INSERT INTO item_attributes (item, name, value) VALUES (1, 'Genre', 'Pop')",
             "INSERT INTO folders (parent, name) VALUES (NULL, 'Pop')",
             "INSERT INTO folders (parent, name) VALUES (1, 'Eighties')",
             "INSERT INTO item_folders (item, folder) VALUES (3, 1)",
         })
      sql->PrepareStatement(statement)->ExecuteUpdatePrepared();
    auto attributes = fTest.Instance.Provide<IStandardAttributeList>(
        CreateInstanceObject<TStandardAttributeList>(fTest.Instance, true));
    auto released = CreateInstanceObject<TStandardAttribute>(fTest.Instance);
    released->SetName("Released");
    // The date kind is what the year, month and day branches depend on. Genre is not in this list,
    // yet it still appears as an attribute branch.
    released->SetKind(akDate);
    attributes->Add(released);
    fConnection = CreateInstanceObject<TLocalSQLDBConnection>(fTest.Instance);
    fConnection->SetDatabaseID("{T}");
    fConnection->SetFilename(file);
  }
  // The children of a node as "type caption" lines.
  std::vector<std::string> Expand(const TDatabaseNodeData& iNode) {
    auto tree = std::make_shared<test::TRecordingTree>();
    // The 7 is an arbitrary parent handle; the check in the loop shows that it comes back with
    // each node.
    fConnection->FillDatabaseTree(tree, 7, iNode);
    std::vector<std::string> lines;
    fLast.clear();
    for (const auto& [parent, node] : tree->Nodes) {
      EXPECT_EQ(parent, 7u);
      lines.push_back(std::to_string(node.NodeType) + " " + node.Caption);
      fLast.push_back(node);
    }
    return lines;
  }
  // Returns a copy, so Expand(Child(...)) stays valid although Expand clears fLast while it runs.
  // A missing caption fails the test without stopping it and yields a default node, which Expand
  // would treat as the root.
  TDatabaseNodeData Child(const std::string& iCaption) {
    for (const auto& n : fLast)
      if (n.Caption == iCaption) return n;
    ADD_FAILURE() << "no child " << iCaption;
    return {};
  }
  using L = std::vector<std::string>;

  // Declared first and so destroyed last: the connection and the kept nodes go before the instance
  // they were made with.
  TDBObjectsTest fTest;
  std::shared_ptr<TLocalSQLDBConnection> fConnection;
  std::vector<TDatabaseNodeData> fLast;
};

TEST_F(DBConnectionTree, BranchesThatNeedNoRequestOpenWithoutAConnection) {
  EXPECT_EQ(Expand({}), (L{"5 Folders", "6 Artists", "12 Types", "8 Attributes"}));
  auto types = Expand(Child("Types"));
  // One node for each type from pitMusic to pitCustom3, both ends included, whether or not the
  // database has such items.
  EXPECT_EQ(types.size(), static_cast<size_t>(pitCustom3 - pitMusic + 1));
  EXPECT_EQ(types.front(), "13 " + TEnum<TPlaylistItemType>::ToCaption(pitMusic));
  // The caption is display text, while Data carries the value as it is stored in the type column.
  EXPECT_EQ(Child(TEnum<TPlaylistItemType>::ToCaption(pitMusic)).Data, "Music");
  // fLast now holds the types, so the root is read again to find Artists. That branch needs a
  // query, and this test never activates the connection.
  Expand({});
  EXPECT_THROW(Expand(Child("Artists")), ENotConnected);
}

TEST_F(DBConnectionTree, FoldersArtistsAndTypesListTheirItems) {
  fConnection->SetActiveSync();
  Expand({});
  EXPECT_EQ(Expand(Child("Folders")), (L{"7 Pop", "7 Unsorted"}));
  EXPECT_EQ(Child("Unsorted").Data, "unsorted");
  // Subfolders come before the folder's own items. Loud is here through its item_folders row (3,
  // 1).
  EXPECT_EQ(Expand(Child("Pop")), (L{"7 Eighties", "1 Band - Loud"}));
  auto item = Child("Band - Loud");
  EXPECT_EQ(item.Data, "3");
  EXPECT_FALSE(item.ExpectChildren);
  // Loud was inserted with 90 in totalduration and no duration, so the node takes its length from
  // totalduration.
  EXPECT_DOUBLE_EQ(item.Duration, 90);
  ASSERT_TRUE(item.Item);
  EXPECT_EQ(item.Item->GetTitle(), "Loud");

  Expand({});
  // Quiet has an empty artist, which gets a node type of its own and stands before the named
  // artists.
  EXPECT_EQ(Expand(Child("Artists")), (L{"15 (not set)", "14 Band", "14 Other"}));
  // Below an artist the caption is the title alone, without the "Band - " seen in the folder
  // branch. Song is the item the database was created with.
  EXPECT_EQ(Expand(Child("Band")), (L{"1 Loud", "1 Song"}));
  Expand({});
  Expand(Child("Artists"));
  EXPECT_EQ(Expand(Child("(not set)")), (L{"1 Quiet"}));
}

// A tree that takes long branches in pages: what the database named, and its reader.
class TPagedTree final : public test::TRecordingTree, public IDatabaseTreePages {
 public:
  // Only stores what it is given and reads nothing, so the test decides when and with which keys
  // the reader runs.
  void AddNodePages(uint32_t iParent, std::vector<std::string> iKeys, TDatabaseTreePageReader iReader) override {
    Parent = iParent;
    Keys = std::move(iKeys);
    Reader = std::move(iReader);
  }
  size_t GetPageSize() override { return 2; }
  uint32_t Parent = 0;
  std::vector<std::string> Keys;
  TDatabaseTreePageReader Reader;
};

TEST_F(DBConnectionTree, AnItemBranchNamesItsItemsInOrderAndReadsAnyRunOfThemLater) {
  fConnection->SetActiveSync();
  Expand({});
  Expand(Child("Types"));
  const TDatabaseNodeData music = Child("Music");
  const std::vector<std::string> whole = Expand(music);  // a tree without pages gets every node
  auto tree = std::make_shared<TPagedTree>();
  // Parent 9 differs from the 7 in Expand, so the handle checked below can only come from this
  // call.
  fConnection->FillDatabaseTree(tree, 9, music);
  EXPECT_TRUE(tree->Nodes.empty()) << "no node is read while the branch is only named";
  EXPECT_EQ(tree->Parent, 9u);
  ASSERT_EQ(tree->Keys.size(), whole.size());
  ASSERT_TRUE(tree->Reader);
  // Read in pages of any run, the nodes are those of the whole branch, in its order.
  std::vector<std::string> paged;
  // Steps by two keys and clamps the last run to the end: three keys would give the runs 0 to 2
  // and 2 to 3.
  for (size_t first = 0; first < tree->Keys.size(); first += 2) {
    const std::vector<std::string> run(tree->Keys.begin() + static_cast<std::ptrdiff_t>(first),
                                       tree->Keys.begin() + static_cast<std::ptrdiff_t>(std::min(first + 2, tree->Keys.size())));
    for (const TDatabaseNodeData& node : tree->Reader(run)) {
      paged.push_back(std::to_string(node.NodeType) + " " + node.Caption);
      EXPECT_TRUE(node.Item);
      EXPECT_EQ(node.Database, fConnection);
    }
  }
  EXPECT_EQ(paged, whole);
  EXPECT_EQ(whole.front(), "1 Band - Loud");
  // An item deleted after the branch was named has no node; the others keep their order.
  auto sql = TLocalSQLDBConnection::CreateConnection(fTest.Instance.GetRootFolder() + "tree.skdb", "", "");
  // Each text ends at its equals sign, so the first key completes the condition. That key belongs
  // to Loud, item 3, which has rows in all three tables; the items row goes last, after the rows
  // that refer to it.
  for (const char* table : {"item_attributes WHERE item=", "item_folders WHERE item=", "items WHERE idx="})
    sql->PrepareStatement(std::string("DELETE FROM ") + table + tree->Keys.front())->ExecuteUpdatePrepared();
  std::vector<std::string> after;
  // The reader gets the full old key list, including the deleted one, and must skip it rather than
  // fail or return an empty node.
  for (const TDatabaseNodeData& node : tree->Reader(tree->Keys)) after.push_back(std::to_string(node.NodeType) + " " + node.Caption);
  EXPECT_EQ(after, std::vector<std::string>(whole.begin() + 1, whole.end()));
}

TEST_F(DBConnectionTree, DateAttributesOpenAsYearsMonthsAndDays) {
  fConnection->SetActiveSync();
  Expand({});
  EXPECT_EQ(Expand(Child("Attributes")), (L{"9 Genre", "9 Released"}));
  // The two dates in 2024 share one year node. A value that is no date stays in the list as a
  // plain value, type 10 instead of 11.
  EXPECT_EQ(Expand(Child("Released")), (L{"11 2023", "11 2024", "10 unknown"}));
  auto year = Child("2024");
  // Data2 holds the beginning of the dates below the node; a full day, checked further down, holds
  // the whole value without a trailing dash.
  EXPECT_EQ(year.Data2, "2024-");
  EXPECT_EQ(year.SubType, 0);
  EXPECT_EQ(Expand(year), (L{"11 2024-05"}));
  EXPECT_EQ(Expand(Child("2024-05")), (L{"10 2024-05-17", "10 2024-05-18"}));
  EXPECT_EQ(Child("2024-05-18").Data2, "2024-05-18");
  EXPECT_EQ(Expand(Child("2024-05-18")), (L{"1 Band - Loud"}));
}

}  // namespace
}  // namespace skarvel
