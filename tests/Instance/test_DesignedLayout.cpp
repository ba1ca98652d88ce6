// The designed layout's file read into places and written back: what a
// damaged or partly unknown file keeps and what it names as left out, the
// presets' names, and a save that never leaves the stored file half written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Instance/layout/DesignedLayout.h"

namespace skarvel {
namespace {

namespace fs = std::filesystem;

// Every test builds its own fixture object, but the folder name depends only on the process id, so
// tests run one after another in one process share a path and SetUp has to wipe it. Separate test
// processes running at once get separate folders.
class DesignedLayoutTest : public ::testing::Test {
protected:
  fs::path fFolder = fs::temp_directory_path() / ("skarvel-layout-" + std::to_string(::getpid()));
  void SetUp() override {
    fs::remove_all(fFolder);
    fs::create_directories(fFolder);
  }
  void TearDown() override {
    // The error_code overloads keep cleanup from throwing. Owner rights come back first because
    // the save test takes away write access, and a folder without it does not let its entries be
    // deleted.
    std::error_code error;
    fs::permissions(fFolder, fs::perms::owner_all, error);
    fs::remove_all(fFolder, error);
  }
  void WriteLayoutFile(const std::string& iName, const std::string& iText) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and a
    // read right after sees the whole text. Binary mode keeps line endings byte for byte.
    std::ofstream(fFolder / iName, std::ios::binary) << iText;
  }
  std::string LayoutFileText(const std::string& iName) {
    std::ifstream in(fFolder / iName, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(DesignedLayoutTest, EveryKeyIsReadAndMissingKeysStayUnset) {
  std::vector<std::string> skipped;
  const TDesignedLayout layout = TDesignedLayout::Read(
      "[Playlist0]\nLeft=10\nTop=-20\nWidth=640\nHeight=480\nZOrder=3\nDetached=on\n"
      "[Player0_1]\nleft=5\nTOP=6\n[Time0]\nDetached=off\n",
      skipped);
  EXPECT_TRUE(skipped.empty());
  ASSERT_EQ(layout.Places().size(), 3u);
  // The lookup ignores case while Section keeps the file's spelling. Keys are matched the same
  // way: "left" and "TOP" below fill Left and Top.
  const TLayoutPlace* playlist = layout.Find("playlist0");
  ASSERT_NE(playlist, nullptr);
  EXPECT_EQ(playlist->Section, "Playlist0");
  EXPECT_EQ(std::make_tuple(*playlist->Left, *playlist->Top, *playlist->Width, *playlist->Height, *playlist->ZOrder,
                            *playlist->Detached),
            std::make_tuple(10, -20, 640, 480, 3, true));
  const TLayoutPlace* player = layout.Find("Player0_1");
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(*player->Left, 5);
  EXPECT_EQ(*player->Top, 6);
  EXPECT_FALSE(player->Width.has_value()) << "the window's default size stays";
  EXPECT_FALSE(player->ZOrder.has_value());
  EXPECT_FALSE(player->Detached.has_value());
  // An unset optional never equals false, so this passes only if "off" was really read.
  EXPECT_EQ(layout.Find("Time0")->Detached, false);
  EXPECT_EQ(layout.Find("Cartwall"), nullptr);
}

// Each damage leaves out only its own line or key, and is named.
TEST_F(DesignedLayoutTest, ADamagedFileKeepsWhatItCanAndNamesEachThingLeftOut) {
  struct TCase {
    const char* Damage;
    const char* Text;
    const char* Named;
  };
  // Every text also holds Top=7 under [Playlist0], so one loop body can check that the good key
  // survives. Named is only a piece of the expected message; 99999999999 is above 2147483647, the
  // largest 32-bit int.
  const TCase cases[] = {
      {"a word for a number", "[Playlist0]\nLeft=abc\nTop=7\n", "[Playlist0] Left=abc: not a whole number"},
      {"a number with a tail", "[Playlist0]\nLeft=12px\nTop=7\n", "[Playlist0] Left=12px: not a whole number"},
      {"a number beyond the range", "[Playlist0]\nLeft=99999999999\nTop=7\n", "not a whole number"},
      {"a negative size", "[Playlist0]\nWidth=-5\nTop=7\n", "[Playlist0] Width=-5: a size cannot be negative"},
      {"an unknown key", "[Playlist0]\nColour=red\nTop=7\n", "[Playlist0] Colour=red: unknown key"},
      {"a switch that is no switch", "[Playlist0]\nDetached=maybe\nTop=7\n", "Detached=maybe: neither on nor off"},
      {"a line without =", "[Playlist0]\nTop=7\ngarbage\n", "line 3: no \"=\" in the line: garbage; skipped"},
      {"a broken section header", "[Player0_0\nLeft=1\n[Playlist0]\nTop=7\n", "line 1: malformed section header"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Damage);
    std::vector<std::string> skipped;
    const TDesignedLayout layout = TDesignedLayout::Read(c.Text, skipped);
    const TLayoutPlace* playlist = layout.Find("Playlist0");
    ASSERT_NE(playlist, nullptr);
    EXPECT_EQ(playlist->Top, 7) << "the good key beside the damage stays";
    EXPECT_FALSE(playlist->Left.has_value());
    EXPECT_FALSE(playlist->Width.has_value());
    EXPECT_EQ(layout.Find("Player0_0"), nullptr) << "lines under a broken header belong to no part";
    // Only the presence of an entry is required here, not a count; the exact count is checked
    // after the loop.
    ASSERT_FALSE(skipped.empty());
    const std::string message = DescribeSkippedLayout("/cfg/layout.ini", skipped);
    EXPECT_NE(message.find(c.Named), std::string::npos) << message;
    EXPECT_NE(message.find("/cfg/layout.ini"), std::string::npos);
  }
  // Several faults make one message that names them all.
  std::vector<std::string> skipped;
  // Left=x and Foo=1 give one entry each, while [B] is sound and adds none, hence two.
  TDesignedLayout::Read("[A]\nLeft=x\nFoo=1\n[B]\nTop=2\n", skipped);
  ASSERT_EQ(skipped.size(), 2u);
  const std::string message = DescribeSkippedLayout("layout.ini", skipped);
  EXPECT_NE(message.find("(2 entries)"), std::string::npos) << message;
  EXPECT_NE(message.find("[A] Left=x"), std::string::npos);
  EXPECT_NE(message.find("[A] Foo=1"), std::string::npos);
  EXPECT_EQ(DescribeSkippedLayout("layout.ini", {}), "");
}

TEST_F(DesignedLayoutTest, ReadingNeverChangesTheStoredFileAndASavedLayoutReadsBackTheSame) {
  const std::string damaged = "[Playlist0]\nLeft=oops\nTop=40\n[Toolbar]\nWidth=800\nHeight=30\nZOrder=2\n";
  WriteLayoutFile("layout.ini", damaged);
  std::vector<std::string> skipped;
  TDesignedLayout layout = TDesignedLayout::Load(LayoutFileName(fFolder.string()), skipped);
  EXPECT_EQ(skipped.size(), 1u);
  EXPECT_EQ(LayoutFileText("layout.ini"), damaged) << "reading leaves the file as it was";

  // Playlist0 already exists and gets the value its damaged line lost; Player0_0 is not in the
  // file, so Place has to add it.
  layout.Place("Playlist0").Left = 15;
  layout.Place("Player0_0").Detached = true;
  layout.Save(LayoutFileName(fFolder.string()));
  // A fresh list is needed because skipped still holds the entry for Left=oops from the first
  // load.
  std::vector<std::string> none;
  const TDesignedLayout again = TDesignedLayout::Load(LayoutFileName(fFolder.string()), none);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(again.ToText(), layout.ToText());
  EXPECT_EQ(*again.Find("Playlist0")->Left, 15);
  EXPECT_EQ(*again.Find("Toolbar")->ZOrder, 2);
  EXPECT_EQ(*again.Find("Player0_0")->Detached, true);
  // The first and last match coincide only if the text occurs once, so parts whose Detached was
  // never set get no such line.
  EXPECT_EQ(LayoutFileText("layout.ini").find("Detached=on"), LayoutFileText("layout.ini").rfind("Detached=on"));

  // A save that cannot write leaves the stored file whole.
  if (::geteuid() != 0) {
    // Root ignores permission bits, so the failure can only be provoked as another user.
    const std::string before = LayoutFileText("layout.ini");
    // Without write permission on the folder no entry can be created or renamed in it, yet
    // layout.ini keeps its own mode. A save that simply opened that file for writing would still
    // succeed and fail the expected throw.
    fs::permissions(fFolder, fs::perms::owner_read | fs::perms::owner_exec);
    layout.Place("Playlist0").Left = 99;
    EXPECT_ANY_THROW(layout.Save(LayoutFileName(fFolder.string())));
    // Write access must return before the removal below, which changes the folder.
    fs::permissions(fFolder, fs::perms::owner_all);
    EXPECT_EQ(LayoutFileText("layout.ini"), before);
  }
  // No file: an empty layout, nothing skipped.
  fs::remove(fFolder / "layout.ini");
  std::vector<std::string> missing;
  EXPECT_TRUE(TDesignedLayout::Load(LayoutFileName(fFolder.string()), missing).Empty());
  EXPECT_TRUE(missing.empty());
}

// Keys this program does not use are kept and written back as read; an
// update sets only what it has.
TEST_F(DesignedLayoutTest, KeysNotUsedHereSurviveAnUpdateAndASave) {
  std::vector<std::string> skipped;
  TDesignedLayout layout = TDesignedLayout::Read("[Playlist0]\nLeft=3\nColour=red\nTop=4\n", skipped);
  // Colour=red is reported as skipped and still kept in the layout, as the text at the end shows.
  ASSERT_EQ(skipped.size(), 1u);
  TLayoutPlace moved;
  // The lower-case name must reach the existing [Playlist0] rather than add a second section. Left
  // stays unset here, so the stored 3 survives while Top goes from 4 to 40.
  moved.Section = "playlist0";
  moved.Top = 40;
  layout.Update(moved);
  // Known keys are written first, so Colour moves from between Left and Top to the end.
  EXPECT_EQ(layout.ToText(), "[Playlist0]\nLeft=3\nTop=40\nColour=red\n");
}

TEST_F(DesignedLayoutTest, PresetNamesComeFromTheFileNamesInNaturalOrder) {
  // Only the first three names qualify: the others have no dash, nothing after it, another prefix
  // or another extension. A plain text sort would put "10" before "2".
  for (const char* file : {"layout-10.ini", "layout-2.ini", "layout-Morning show.ini", "layout.ini", "layout-.ini",
                           "other-1.ini", "layout-3.txt"})
    WriteLayoutFile(file, "[Toolbar]\nLeft=1\n");
  fs::create_directories(fFolder / "sub");
  // A preset name one level down must not show up, so "9" is absent from the expected list.
  WriteLayoutFile("sub/layout-9.ini", "");
  EXPECT_EQ(LayoutPresetNames(fFolder.string()), (std::vector<std::string>{"2", "10", "Morning show"}));
  EXPECT_EQ(LayoutPresetFileName("/cfg", "Morning show"), "/cfg/layout-Morning show.ini");
  // A folder that does not exist yields an empty list instead of an exception.
  EXPECT_TRUE(LayoutPresetNames((fFolder / "none").string()).empty());
}

}  // namespace
}  // namespace skarvel
