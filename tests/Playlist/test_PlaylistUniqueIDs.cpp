#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>
#include <unordered_set>
#include <vector>

#include "PlaylistFixtures.h"
#include "Playlist/PlaylistUniqueIDs.h"

namespace skarvel::test {
namespace {

std::vector<std::string> MakeIDs(size_t iCount) {
  std::vector<std::string> ids;
  ids.reserve(iCount);
  for (size_t i = 0; i < iCount; ++i) ids.push_back(NewPlaylistItemUniqueID());
  return ids;
}

TEST(PlaylistUniqueIDs, AreVersionFourGUIDTextsInUpperCase) {
  const std::regex form("\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  for (const std::string& id : MakeIDs(1000)) ASSERT_TRUE(std::regex_match(id, form)) << id;
}

// Each thread has a generator of its own, seeded apart: the IDs of a large
// batch, and those of other threads made at the same time, never repeat.
TEST(PlaylistUniqueIDs, StayUniqueOverALargeBatchAndAcrossThreads) {
  constexpr size_t cPerThread = 100000;
  std::vector<std::vector<std::string>> batches(3);
  {
    std::vector<std::thread> threads;
    for (size_t t = 1; t < batches.size(); ++t) threads.emplace_back([&, t] { batches[t] = MakeIDs(cPerThread); });
    batches[0] = MakeIDs(cPerThread);
    for (std::thread& thread : threads) thread.join();
  }
  std::unordered_set<std::string> all;
  for (const auto& batch : batches)
    for (const std::string& id : batch) ASSERT_TRUE(all.insert(id).second) << "repeated: " << id;
  EXPECT_EQ(all.size(), cPerThread * batches.size());
}

class PlaylistItemUniqueIDs : public PlaylistTestBase {};

// Items added to two playlists get IDs unique in each list and between the lists.
TEST_F(PlaylistItemUniqueIDs, ItemsAddedToTwoListsGetDistinctIDs) {
  constexpr int cItems = 5000;
  IPlaylistPtr first = fInstance.GetFactory().CreatePlaylist(), second = fInstance.GetFactory().CreatePlaylist();
  {
    TUpdateScope a(*first), b(*second);
    for (int i = 0; i < cItems; ++i) {
      first->Add(Item(60));
      second->Add(Item(60));
    }
  }
  std::set<std::string> ids;
  for (const IPlaylistPtr& list : {first, second})
    for (int i = 0; i < list->GetCount(); ++i) {
      const std::string id = list->GetMetadata(i)->GetUniqueID();
      ASSERT_TRUE(ids.insert(id).second) << "repeated: " << id;
      if (i % 499 == 0) {
        EXPECT_EQ(list->IndexOfUniqueID(id), i);
      }
    }
  EXPECT_EQ(ids.size(), 2u * cItems);
}

}  // namespace
}  // namespace skarvel::test
