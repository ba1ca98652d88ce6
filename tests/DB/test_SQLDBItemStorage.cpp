// Library items in SQL on every engine: what the item row and its detail rows
// hold, container content by number or as a copy, containers that would hold
// themselves, region containers, and loading many items at once.
#include <gtest/gtest.h>

#include <algorithm>

#include "DB/SQLDBItemStorage.h"
#include "DB/SQLDBRoutes.h"
#include "DBTestBackend.h"
#include "Playlist/FileItemCreation.h"
#include "Playlist/PlaylistInterfaces.h"
#include "support/RecordingProgress.h"

namespace skarvel {
namespace {

// Sends item requests through a TSQLDBBackend on each engine in DBTestEngines, then checks both
// the tables, with plain SQL, and the items as they load again. SetUp gives the fixture one
// connection and the backend another, both to the same test database. A test usually builds an
// item in memory, stores it with Create, looks at the rows with Rows and reads it back with Get.
// Changes to a loaded item reach the database only through a further PUT.
class DBItemStorageOnEngine : public ::testing::TestWithParam<TDBTestEngine> {
 protected:
  // The order matters: the skip leaves SetUp before anything connects, and the schema is in place
  // before the backend gets its connection. On a skipped engine fConnection and fBackend stay
  // null, which is harmless because gtest then does not run the test body.
  void SetUp() override {
    fDatabase = std::make_unique<TDBTestDatabase>(GetParam());
    if (!fDatabase->Available()) GTEST_SKIP() << fDatabase->SkipReason();
    fConnection = fDatabase->Connect();
    CreateDatabaseSchema(fConnection, GetParam().ServerType);
    // The first row of the new table is expected to get number 1, the storage that the paths made
    // by File point to.
    Run("INSERT INTO storages (name) VALUES ('Music')");
    fBackend = std::make_shared<TSQLDBBackend>(fTest.Instance, GetParam().ServerType, fDatabase->Connect(),
                                               TDBPermissions::All(), DBSchemaVersion);
  }

  void Run(const std::string& iSQL) { fConnection->PrepareStatement(iSQL)->ExecuteUpdatePrepared(); }
  // Passes no progress object; the test that watches the progress calls ProcessRequest itself.
  IPersistentStoragePtr Request(const char* iMethod, const std::string& iDocument, IPersistentStoragePtr iUpload = {}) {
    return fBackend->ProcessRequest(MakeDBRequest(iMethod, iDocument, "1", {}, std::move(iUpload)), nullptr);
  }
  // Only builds the item in memory; it has no row until Create or a PUT saves it.
  IPlaylistItemPtr File(const std::string& iTitle, const std::string& iPath) {
    auto item = fTest.NewItem("File");
    item->SetTitle(iTitle);
    item->AsFile()->SetFilename("/storages/1/files/" + iPath);
    return item;
  }
  // The answer to the POST is the new item's ID as text, which goes straight into request paths
  // and SQL; LoadItemDict needs it converted with std::stoi.
  std::string Create(const IPlaylistItemPtr& iItem) {
    return Request("POST", "/items", iItem->Save(0))->AsString()->GetValue();
  }
  // Builds the item from the answer of a fresh GET, so it shows what is stored now and not what an
  // earlier object held.
  IPlaylistItemPtr Get(const std::string& iID) {
    return CreatePlaylistItemFromStoredObject(fTest.Instance, Request("GET", "/items/" + iID)->AsObject());
  }
  // A copy of a stored library item, as a playlist holds it.
  IPlaylistItemPtr LibraryCopy(const std::string& iID) { return Get(iID); }
  // Meant for container-like items only: for others the cast gives null, and the result is used at
  // once.
  IPlaylistPtr ContentOf(const IPlaylistItemPtr& iItem) {
    return std::dynamic_pointer_cast<IContainerLikePlaylistItem>(iItem)->GetPlaylist();
  }
  ISQLResultSetPtr Rows(const std::string& iSQL) { return fConnection->PrepareStatement(iSQL)->ExecuteQueryPrepared(); }
  // Hands back the exception's message so that a test can compare the exact text instead of just
  // the fact that something was thrown.
  std::string Error(const std::function<void()>& iProc) {
    try {
      iProc();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  // Members are destroyed from the last to the first: the backend and the connection are released
  // before the database they came from, and the test instance goes last.
  TDBTestInstance fTest;
  std::unique_ptr<TDBTestDatabase> fDatabase;
  ISQLConnectionPtr fConnection;
  std::shared_ptr<TSQLDBBackend> fBackend;
};

INSTANTIATE_TEST_SUITE_P(Engines, DBItemStorageOnEngine, ::testing::ValuesIn(DBTestEngines), DBTestEngineName);

TEST_P(DBItemStorageOnEngine, ColumnsKeepWhatHasAColumnAndXMLTheRest) {
  auto plain = File("Plain", "plain.mp3");
  std::string plainID = Create(plain);
  auto rich = File("Rich", "Pop\\rich.mp3");
  // The lowest byte is red here, so 0x0000FF must reach the color column as #FF0000.
  rich->SetColor(0x0000FF);  // red in the byte order of the colour value
  rich->SetFadeDuration(2.5);
  rich->SetTiming(timHard);
  rich->SetOptions({pioNoLogging});
  rich->AsFile()->SetLevel(ltPeak, -1.5);
  rich->SetIconFilename("icon.png");
  rich->SetIconData({1, 2, 3});
  std::string richID = Create(rich);

  // Result columns count from 1 in the order of this SELECT: 2 is xmldata, 6 is level_peak, 8 is
  // filename. Sorting by idx puts the plain item, created first, in the first row.
  auto rows = Rows(
      "SELECT idx, xmldata, fadeduration, color, options, level_peak, level_loudness, filename FROM items ORDER BY "
      "idx");
  ASSERT_TRUE(rows->Next());
  EXPECT_TRUE(rows->IsNull(2)) << rows->GetMemo(2);  // nothing left without a column
  EXPECT_TRUE(rows->IsNull(3));
  EXPECT_TRUE(rows->IsNull(4));
  EXPECT_TRUE(rows->IsNull(5));
  EXPECT_TRUE(rows->IsNull(6));
  ASSERT_TRUE(rows->Next());
  // Timing has no column and so must be in the XML, while the title has one and must not be stored
  // twice.
  EXPECT_NE(rows->GetMemo(2).find("Timing"), std::string::npos) << rows->GetMemo(2);
  EXPECT_EQ(rows->GetMemo(2).find("Rich"), std::string::npos) << rows->GetMemo(2);
  EXPECT_EQ(rows->GetFloat(3), 2.5);
  EXPECT_EQ(rows->GetString(4), "#FF0000");
  EXPECT_EQ(rows->GetString(5), "NoLogging");
  EXPECT_EQ(rows->GetFloat(6), -1.5);
  // Only the peak was set; the loudness stays NULL on its own instead of getting a made-up number.
  EXPECT_TRUE(rows->IsNull(7));
  EXPECT_EQ(rows->GetString(8), "Pop\\rich.mp3");

  auto loadedPlain = Get(plainID);
  // A NULL level loads as -1000, so an unset level stays distinct from a real one such as -1.5.
  EXPECT_EQ(loadedPlain->AsFile()->GetLevel(ltPeak), -1000);
  EXPECT_EQ(loadedPlain->AsFile()->GetLevel(ltLoudness), -1000);
  auto loaded = Get(richID);
  EXPECT_EQ(loaded->GetColor(), 0x0000FFu);
  EXPECT_EQ(loaded->GetFadeDuration(), 2.5);
  EXPECT_EQ(loaded->GetTiming(), timHard);
  EXPECT_EQ(loaded->GetOptions(), TPlaylistItemOptions{pioNoLogging});
  EXPECT_EQ(loaded->AsFile()->GetLevel(ltPeak), -1.5);
  // The column holds the path relative to the storage with a backslash; loading puts the storage
  // prefix back and turns it into forward slashes.
  EXPECT_EQ(loaded->AsFile()->GetFilename(), "/storages/1/files/Pop/rich.mp3");
  EXPECT_EQ(loaded->GetIconFilename(), "icon.png");
  EXPECT_EQ(loaded->GetIconData(), (TBytes{1, 2, 3}));
}

TEST_P(DBItemStorageOnEngine, ContainerHoldsLibraryItemsByNumberAndOtherItemsAsCopies) {
  std::string a = Create(File("A", "a.mp3"));
  std::string b = Create(File("B", "b.mp3"));
  auto container = fTest.NewItem("Container");
  container->SetTitle("Box");
  auto content = ContentOf(container);
  content->Add(LibraryCopy(a));
  auto customized = LibraryCopy(b);
  customized->SetTitle("B as customized");
  // This flag makes the storage keep the item's own data beside the library number; the
  // uncustomized copy of A is stored as a number alone.
  customized->SetCustomized(true);
  content->Add(customized);
  auto silence = fTest.NewItem("Silence");
  silence->SetTitle("Gap");
  content->Add(silence);
  std::string box = Create(container);

  // The three rows show the three forms: A has a number and no XML, B has both, and the silence
  // has no number because it is no library item.
  auto rows = Rows("SELECT pos, subitem, xmldata FROM item_containercontent ORDER BY pos");
  ASSERT_EQ(rows->GetCount(), 3);
  rows->Seek(0);
  EXPECT_EQ(std::to_string(rows->GetInt(2)), a);
  EXPECT_TRUE(rows->IsNull(3));
  rows->Seek(1);
  EXPECT_EQ(std::to_string(rows->GetInt(2)), b);
  EXPECT_FALSE(rows->IsNull(3));
  rows->Seek(2);
  EXPECT_TRUE(rows->IsNull(2));

  // The library items change; the container shows them as they are now,
  // the customized one keeping its own title but taking the new file.
  auto newA = File("A renamed", "a.mp3");
  Request("PUT", "/items/" + a, newA->Save(0));
  Request("PUT", "/items/" + b, File("B", "moved/b.mp3")->Save(0));
  auto loaded = ContentOf(Get(box));
  ASSERT_EQ(loaded->GetCount(), 3);
  EXPECT_EQ(loaded->GetItem(0)->GetTitle(), "A renamed");
  EXPECT_EQ(loaded->GetItem(0)->GetDatabaseID(), a);
  EXPECT_EQ(loaded->GetItem(1)->GetTitle(), "B as customized");
  // B mixes two sources: the title comes from the container's copy, the file from the library row
  // that the PUT has just changed.
  EXPECT_EQ(loaded->GetItem(1)->AsFile()->GetFilename(), "/storages/1/files/moved/b.mp3");
  EXPECT_EQ(loaded->GetItem(2)->GetTitle(), "Gap");

  // Deleting a library item takes it out of the containers that hold it by number.
  Request("DELETE", "/items/" + a);
  loaded = ContentOf(Get(box));
  // Only the row for A is gone, so three entries become two and the customized B moves up to index
  // 0.
  ASSERT_EQ(loaded->GetCount(), 2);
  EXPECT_EQ(loaded->GetItem(0)->GetTitle(), "B as customized");
}

TEST_P(DBItemStorageOnEngine, ContainerInsideItselfIsRefusedButRepeatsAreNot) {
  std::string song = Create(File("Song", "s.mp3"));
  auto outer = fTest.NewItem("Container");
  outer->SetTitle("Outer");
  std::string outerID = Create(outer);
  auto inner = fTest.NewItem("Container");
  inner->SetTitle("Inner");
  // Outer is still empty at this point, so Inner may hold it and is saved without complaint.
  ContentOf(inner)->Add(Get(outerID));
  std::string innerID = Create(inner);

  // Outer would hold Inner, which holds Outer.
  auto looped = Get(outerID);
  // Adding in memory is allowed; the loop is found only when the PUT saves the item.
  ContentOf(looped)->Add(Get(innerID));
  EXPECT_EQ(Error([&] { Request("PUT", "/items/" + outerID, looped->Save(0)); }),
            "Cannot save item: Recursion in container content");
  // The shortest loop, a container directly inside itself, must be refused with the same message.
  auto self = Get(outerID);
  ContentOf(self)->Add(Get(outerID));
  EXPECT_EQ(Error([&] { Request("PUT", "/items/" + outerID, self->Save(0)); }),
            "Cannot save item: Recursion in container content");
  EXPECT_EQ(ContentOf(Get(outerID))->GetCount(), 0);  // nothing of the refused saves is left

  // The same song twice side by side is no loop. A check that refused any number it had already
  // seen would wrongly fail here; only a container found again inside itself counts.
  auto twice = Get(outerID);
  ContentOf(twice)->Add(Get(song));
  ContentOf(twice)->Add(Get(song));
  Request("PUT", "/items/" + outerID, twice->Save(0));
  EXPECT_EQ(ContentOf(Get(outerID))->GetCount(), 2);
}

TEST_P(DBItemStorageOnEngine, RegionContainerKeepsFillerAndRegionsApart) {
  std::string song = Create(File("Song", "s.mp3"));
  auto item = fTest.NewItem("RegionContainer");
  auto regions = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(item);
  regions->SetFiller(Get(song));
  regions->GetContent(2)->Add(File("Local news", "n.mp3"));
  regions->GetContent(2)->Add(Get(song));
  std::string id = Create(item);

  auto rows = Rows("SELECT pos FROM item_containercontent ORDER BY pos");
  std::vector<int64_t> positions;
  while (rows->Next()) positions.push_back(rows->GetInt(1));
  // The position is the region times 1000000 plus the index: the second item of region 2 is 2 *
  // 1000000 + 1 = 2000001. The filler takes position 0. By the same rule the 256000000 inserted
  // below would be region 256.
  EXPECT_EQ(positions, (std::vector<int64_t>{0, 2000000, 2000001}));
  // A position beyond the last region is dropped on load.
  Run("INSERT INTO item_containercontent (item, pos, subitem) VALUES (" + id + ", 256000000, " + song + ")");

  auto loaded = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(Get(id));
  ASSERT_TRUE(loaded->GetFiller());
  EXPECT_EQ(loaded->GetFiller()->GetTitle(), "Song");
  ASSERT_EQ(loaded->GetContent(2)->GetCount(), 2);
  EXPECT_EQ(loaded->GetContent(2)->GetItem(0)->GetTitle(), "Local news");
  EXPECT_EQ(loaded->GetContent(2)->GetItem(1)->GetDatabaseID(), song);
  // No row lies between 1000000 and 1999999, so region 1 must stay without content.
  EXPECT_FALSE(loaded->HasContent(1));
}

TEST_P(DBItemStorageOnEngine, ManyItemsLoadOnceEachWithTheirContainersContent) {
  std::string a = Create(File("A", "a.mp3"));
  auto container = fTest.NewItem("Container");
  ContentOf(container)->Add(Get(a));
  std::string box = Create(container);

  // The request is never processed; it only serves to build the context that LoadItemDict needs.
  TDBRequest request = MakeDBRequest("GET", "/", "", {}, nullptr);
  TDBRequestContext context(*fBackend, request, nullptr);
  TDBItemDict items = LoadItemDict(context, {std::stoi(box), std::stoi(box)}, false);
  ASSERT_EQ(items.size(), 1u);  // a duplicate is one entry; the content item is no entry of its own
  EXPECT_EQ(ContentOf(items.begin()->second.Item)->GetItem(0)->GetTitle(), "A");

  // Here A is asked for by itself and is also content of the box, so it must appear as an entry
  // and inside the container.
  items = LoadItemDict(context, {std::stoi(box), std::stoi(box), std::stoi(a)}, false);
  ASSERT_EQ(items.size(), 2u);
  // The size is asserted first because the square brackets would quietly add an empty entry for a
  // missing number.
  auto inside = ContentOf(items[std::stoi(box)].Item)->GetItem(0);
  EXPECT_NE(inside.get(), items[std::stoi(a)].Item.get());  // a copy, not the entry itself
  EXPECT_EQ(inside->GetTitle(), "A");
  EXPECT_EQ(items[std::stoi(a)].Obj->FindString("DatabaseID", ""), a);
}

TEST_P(DBItemStorageOnEngine, LoadingShowsEachItemAndItsContentInTheProgress) {
  std::string a = Create(File("A", "a.mp3"));
  auto container = fTest.NewItem("Container");
  container->SetTitle("Box");
  ContentOf(container)->Add(Get(a));
  std::string box = Create(container);
  auto progress = std::make_shared<test::TRecordingProgress>();
  auto answer = fBackend->ProcessRequest(MakeDBRequest("GET", "/items", "", {"ids=" + box}, nullptr), progress);
  EXPECT_EQ(answer->AsArray()->GetCount(), 1);
  // The maximum is set once and already counts the content: one requested container plus one item
  // inside gives 2, matching the two steps.
  EXPECT_EQ(progress->SimpleMaxima, std::vector<int64_t>{2});  // the container and the library item it holds
  EXPECT_EQ(progress->Steps, 2);
  // Sorted because the order in which the names appear is not part of the check. There are three
  // names for two steps, as the additional data is announced without a step of its own.
  std::sort(progress->CurrentItems.begin(), progress->CurrentItems.end());
  EXPECT_EQ(progress->CurrentItems, (std::vector<std::string>{"A", "Box", "Load additional data"}));
}

}  // namespace
}  // namespace skarvel
