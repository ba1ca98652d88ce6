// The play-log outbox on its own: what a failed send or an unwritable file
// leaves, in memory and in the file a later run takes over.
#include "DB/DBPlayLogOutbox.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace skarvel {
namespace {

namespace fs = std::filesystem;

class DBPlayLogOutboxTest : public ::testing::Test {
protected:
  void SetUp() override {
    fs::remove_all(fFolder);
    fs::create_directories(fFolder);
  }
  void TearDown() override { fs::remove_all(fFolder); }
  // Entries "1" to iCount, each its number as the item.
  void Fill(TDBPlayLogOutbox& ioOutbox, int iCount) {
    for (int i = 1; i <= iCount; ++i) {
      auto body = CreatePersistentObject();
      body->SetString("Item", std::to_string(i));
      ioOutbox.Add({"/playlistlog/start", "S", body});
    }
  }
  // The items a flush hands out, all of them sent.
  static std::vector<std::string> Drain(TDBPlayLogOutbox& ioOutbox) {
    std::vector<std::string> items;
    std::string error;
    ioOutbox.Flush([&](const TDBPlayLogEntry& e) { items.push_back(e.Body->FindString("Item", "")); }, error);
    EXPECT_EQ(error, "");
    return items;
  }
  static std::vector<std::string> Items(int iFrom, int iTo) {
    std::vector<std::string> items;
    for (int i = iFrom; i <= iTo; ++i) items.push_back(std::to_string(i));
    return items;
  }

  fs::path fFolder = fs::temp_directory_path() / ("skarvel-outbox-" + std::to_string(::getpid()));
  std::string fFile = (fFolder / "box" / "outbox.json").string();
};

TEST_F(DBPlayLogOutboxTest, AFailedSendKeepsThatEntryAndAllAfterItInOrder) {
  constexpr int kCount = 5;
  for (int failing : {1, 3, kCount}) {
    SCOPED_TRACE("entry " + std::to_string(failing) + " fails");
    fs::remove(fFile);
    TDBPlayLogOutbox outbox(fFile);
    Fill(outbox, kCount);
    std::vector<std::string> sent;
    std::string error;
    const int count = outbox.Flush(
        [&](const TDBPlayLogEntry& e) {
          const std::string item = e.Body->FindString("Item", "");
          if (item == std::to_string(failing)) throw std::runtime_error("server gone");
          sent.push_back(item);
        },
        error);
    EXPECT_EQ(count, failing - 1);
    EXPECT_EQ(sent, Items(1, failing - 1));
    EXPECT_EQ(error, "server gone");
    EXPECT_EQ(outbox.Count(), static_cast<size_t>(kCount - failing + 1));
    // A later run takes over the file with the same entries, in order.
    TDBPlayLogOutbox later(fFile);
    EXPECT_EQ(Drain(later), Items(failing, kCount));
    EXPECT_EQ(Drain(outbox), Items(failing, kCount));
  }
}

TEST_F(DBPlayLogOutboxTest, AnUnwritableFileStopsTheRunWithoutLosingWhatWasNotSent) {
  TDBPlayLogOutbox outbox(fFile);
  Fill(outbox, 3);
  // A folder in the file's place: nothing can be renamed over it, not even by root.
  fs::remove(fFile);
  fs::create_directory(fFile);
  std::vector<std::string> sent;
  std::string error;
  const int count = outbox.Flush(
      [&](const TDBPlayLogEntry& e) { sent.push_back(e.Body->FindString("Item", "")); }, error);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(sent, Items(1, 1));
  EXPECT_EQ(error.rfind("Cannot update the play-log outbox: ", 0), 0u) << error;
  fs::remove(fFile);
  EXPECT_EQ(Drain(outbox), Items(2, 3));
}

TEST_F(DBPlayLogOutboxTest, AnUnreadableFileIsKeptAsideAndTheOutboxStartsEmpty) {
  fs::create_directories(fs::path(fFile).parent_path());
  std::FILE* file = std::fopen(fFile.c_str(), "w");
  ASSERT_TRUE(file);
  std::fputs("[{\"Request\":", file);
  std::fclose(file);
  TDBPlayLogOutbox outbox(fFile);
  EXPECT_EQ(outbox.Count(), 0u);
  EXPECT_TRUE(fs::exists(fFile + ".bad"));
  Fill(outbox, 1);
  EXPECT_EQ(Drain(outbox), Items(1, 1));
}

}  // namespace
}  // namespace skarvel
