/*
 * These tests exercise the chain from SVG text to drawn icon: TSVGCatalogue holds the sources
 * under lower-case "category\name" keys, and TSVGCache turns such a name into an icon object that
 * renders pixmaps. Both are reached through Instance(), so what one test loads can still be there
 * for the next test in the same process. The fixture gives a test its own image folder, which
 * LoadCustomImages reads to add icons to the catalogue or replace them. Rendered results are
 * checked through single pixels or counts of drawn pixels, catalogue results through the SVG text
 * itself.
 */
#include <QImage>

#include <filesystem>
#include <map>
#include <fstream>

#include "Classes/interfaces/SystemLogInterface.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/SVGCache.h"
#include "GUIFixtures.h"

namespace fs = std::filesystem;

namespace skarvel::test {
namespace {

// The rectangle fills the whole 8 by 8 view box, so at 16 pixels one unit covers two pixels and
// the point (8, 3) that Sample reads has exactly the fill colour.
const char* const kSVGRed =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 8 8\"><rect width=\"8\" height=\"8\" fill=\"#ff0000\"/></svg>";
const char* const kSVGBlue =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 8 8\"><rect width=\"8\" height=\"8\" fill=\"#0000ff\"/></svg>";

class SVGCacheTest : public ::testing::Test {
protected:
  // Process id and test name keep parallel runs out of each other's folder. The initialiser can
  // ask for the current test because GoogleTest sets it before it constructs the fixture.
  fs::path fImages = fs::temp_directory_path() / ("skarvel-images-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  // Removing a folder that does not exist is no error for remove_all, so this also works on the
  // first run. The folder is not created again here; Write does that when a test needs it.
  void SetUp() override { fs::remove_all(fImages); }
  void TearDown() override { fs::remove_all(fImages); }
  // An ofstream does not create folders, hence the parent path first. The stream is a temporary
  // and closes at the end of its statement, so the text is on disk before a test calls
  // LoadCustomImages.
  void Write(const fs::path& iRelative, const std::string& iText) {
    fs::create_directories((fImages / iRelative).parent_path());
    std::ofstream(fImages / iRelative) << iText;
  }
  // Above the symbol: the badge's own colour.
  static QColor Sample(const TSVGIconPtr& iIcon) { return iIcon->Pixmap(16).toImage().pixelColor(8, 3); }
};

TEST_F(SVGCacheTest, OneObjectPerNameWhateverTheCaseAndAGreyedOneBeside) {
  auto& cache = TSVGCache::Instance();
  auto a = cache.GetSVG("SystemLog", "ERROR", false);
  auto b = cache.GetSVG("systemlog", "error", false);
  auto gray = cache.GetSVG("systemlog", "error", true);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, gray);
  EXPECT_TRUE(gray->Grayscale());
  const QColor color = Sample(a);
  const QColor greyed = Sample(gray);
  // The coloured icon must have unequal channels at the sampled point; otherwise the equal
  // channels of the greyed one would prove nothing.
  EXPECT_NE(color.red(), color.blue());
  EXPECT_EQ(greyed.red(), greyed.green());
  EXPECT_EQ(greyed.green(), greyed.blue());
}

TEST_F(SVGCacheTest, UnknownIconNamesItself) {
  // The lookup has to throw. FAIL ends the test if it returns instead, and the message must keep
  // the spelling the caller used, "Player\Nothing", although lookups ignore case.
  try {
    TSVGCache::Instance().GetSVG("Player", "Nothing", false);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid SVG: Player\\Nothing");
  }
}

TEST_F(SVGCacheTest, CustomImagesOneFolderDeepReplaceOrAdd) {
  // The files probe one rule apiece: upper case in folder and extension, a file in the root, a
  // file two folders deep, malformed SVG, and a foreign extension. The first is the one that must
  // end up in the catalogue, as "custom\start".
  Write("Custom/Start.SVG", kSVGRed);
  Write("logo.svg", kSVGRed);
  Write("a/b/c.svg", kSVGRed);
  Write("custom/broken.svg", "<svg this is not");
  Write("custom/notes.txt", "not an icon");
  auto& catalogue = TSVGCatalogue::Instance();
  catalogue.LoadCustomImages(fImages.string());
  QByteArray svg;
  EXPECT_TRUE(catalogue.Find("custom\\start", svg));
  EXPECT_FALSE(catalogue.Find("\\logo", svg));
  EXPECT_FALSE(catalogue.Find("logo", svg));
  EXPECT_FALSE(catalogue.Find("b\\c", svg));
  EXPECT_FALSE(catalogue.Find("custom\\broken", svg));
  EXPECT_EQ(Sample(TSVGCache::Instance().GetSVG("custom", "start", false)), QColor(255, 0, 0));
  // A later file of the same name replaces the icon in the catalogue.
  Write("custom/start.svg", kSVGBlue);
  // Where the file system tells case apart, the red and the blue file would both claim the name
  // "custom\start". Removing the red one leaves the blue as the sole source for the second load.
  fs::remove(fImages / "Custom/Start.SVG");
  catalogue.LoadCustomImages(fImages.string());
  ASSERT_TRUE(catalogue.Find("custom\\start", svg));
  // The catalogue hands out the SVG text byte for byte, so this needs no rendering. The cache,
  // which has already served the red icon under this name, is not asked again.
  EXPECT_EQ(svg, QByteArray(kSVGBlue));
  // The built-in names were noted before the site's icons came.
  const auto& builtIn = catalogue.BuiltInNames();
  EXPECT_NE(std::find(builtIn.begin(), builtIn.end(), "systemlog\\info"), builtIn.end());
  EXPECT_EQ(std::find(builtIn.begin(), builtIn.end(), "custom\\start"), builtIn.end());
}

TEST_F(SVGCacheTest, MalformedFileLeavesTheBuiltInIcon) {
  QByteArray before;
  // A failed lookup here must end the test, because two empty arrays would compare equal further
  // down.
  ASSERT_TRUE(TSVGCatalogue::Instance().Find("progress\\working", before));
  Write("progress/working.svg", "<svg broken");
  TSVGCatalogue::Instance().LoadCustomImages(fImages.string());
  QByteArray after;
  ASSERT_TRUE(TSVGCatalogue::Instance().Find("progress\\working", after));
  EXPECT_EQ(before, after);
}

TEST_F(SVGCacheTest, EnumImageListsIndexByValue) {
  auto& cache = TSVGCache::Instance();
  const auto log = cache.CreateEnumImageList<TLogCategory>(16, "systemlog");
  // Seven and four are also the numbers of names listed for "systemlog" and "progress" in the
  // table of categories below. The size is asserted before an element is taken by its enumerator,
  // which keeps the index in range.
  ASSERT_EQ(log.size(), 7u);
  const auto states = cache.CreateEnumImageList<TProgressTaskState>(16, "progress");
  ASSERT_EQ(states.size(), 4u);
  const QImage error = states[tsError].pixmap(16).toImage();
  const QImage expected = cache.GetSVG("progress", "error", false)->Pixmap(16).toImage();
  EXPECT_EQ(error.pixelColor(8, 3), expected.pixelColor(8, 3));
}

// The catalogue's categories as the windows name their icons: each holds its
// icons under exactly these names, and each draws something.
TEST_F(SVGCacheTest, TheBuiltInCategoriesHoldTheirIconsAndEachIsDrawn) {
  // The lists are checked in both directions: the names in the table must be found, and the number
  // of names in the catalogue must match. An icon added to one of these categories therefore has
  // to be entered here too, and a name listed twice would upset the count.
  const std::map<std::string, std::vector<std::string>> categories = {
      {"player", {"close", "fadeout", "loop", "pause", "pfl", "reset", "start", "stop"}},
      {"controlbar",
       {"assist", "assistauto", "auto", "autofloat", "editbar", "endtime", "event", "movedown", "moveup", "next",
        "play", "stop"}},
      {"browser", {"clock", "database", "directory", "file", "recyclebin", "search"}},
      {"encoderstatus", {"connected", "connecting", "disconnected", "error"}},
      {"filerecorder", {"error", "finished", "recording"}},
      {"aircheckrecorder", {"close", "open", "pause", "record"}},
      {"templatekind", {"hour", "music", "transitions"}},
      {"skarvel", {"config", "database", "main"}},
      {"playlist",
       {"automix", "automixlocked", "endofchain", "error", "expand", "linked", "notlinked", "played",
        "prebuffer_error", "prebuffer_ok", "prebuffer_running", "prebuffer_warning", "skipped"}},
      {"mixeditor",
       {"cancel", "elapsed", "jumpnext", "jumpprevious", "ok", "pause", "play", "redo", "total", "undo", "zoomin",
        "zoomout", "zoomoutfull"}},
      {"cartwall",
       {"closepage", "color", "designmode", "favorites", "menu", "newpage", "next", "onair", "openpage", "pfl",
        "savepage", "waveform"}},
      {"database",
       {"advertising", "artists", "attributes", "automix", "automixlocked", "connecting", "customizeditem",
        "database", "disabled", "empty", "everything", "folder", "folderroot", "foreignitem", "item",
        "originalitem", "padding", "played", "playlist", "skipped", "storages", "types", "underrun"}},
      {"timing", {"normal", "hard", "soft", "backtimed", "fixed", "excluded", "padding", "warning"}},
      {"systemlog", {"debug", "error", "info", "playlist", "status", "unknown", "warning"}},
      {"progress", {"completed", "error", "prepared", "working"}},
      {"icons8",
       {"about", "add-file", "add-folder", "add-row", "advance", "alarm-clock", "audio-file", "audio-wave",
        "bandage", "books", "broom", "calendar", "cancel", "checkmark", "circled-1", "circled-2", "circled-3",
        "circled-left", "circled-right", "clapperboard", "clock", "close-window", "collect", "color-wheel",
        "combo-chart", "commercial", "copy", "copy-to-clipboard", "cut", "database", "database-administrator",
        "delete", "delete-database", "delete-file", "delete-property", "design", "dice", "direction", "down",
        "download-from-the-cloud", "downloads", "edit", "edit-property", "eject", "eject_2x", "end", "end_2x",
        "error", "export", "fantasy", "file", "filing-cabinet", "filled-circle-lightgray", "filled-circle-red",
        "filter", "flash-on", "folder", "form", "globe", "hammer", "hdd", "headphones", "hearts", "help",
        "high-priority", "hourglass", "import", "information", "insect", "left", "link", "list",
        "low-importance", "male-female-user-group", "menu", "microphone", "minus", "money-bag", "music",
        "music-folder", "musical-notes", "neutral-trading", "new-property", "next", "no-audio", "ok",
        "opened-folder", "opera-glasses", "package", "packaging", "partly-cloudy-day", "paste", "pause",
        "pause_2x", "piano", "play", "play_2x", "playlist", "plus", "question-mark", "radio", "radio-tower",
        "record", "record_2x", "record_2x_green", "record_2x_red", "redo", "refresh", "refund", "repeat",
        "reset", "right", "save", "scroll-down", "search", "services", "settings", "short-position",
        "skip-to-start", "skip-to-start_2x", "speaker", "stop", "stop-sign", "stop_2x", "support",
        "synchronize", "tags", "thick-arrow-pointing-down", "thick-arrow-pointing-right",
        "thick-arrow-pointing-up", "traffic-jam", "trash-can", "txt", "undo", "up", "up-down-arrow", "zoom-in",
        "zoom-out", "zoom-to-extends"}},
  };
  // The image folder was removed in SetUp and this test writes nothing into it, so the load below
  // runs on a missing folder, must accept that, and brings no icons.
  std::map<std::string, int> counted;
  // The catalogue's own names, before any site's icons.
  TSVGCatalogue::Instance().LoadCustomImages(fImages.string());
  // The part before the backslash is the category: "systemlog\info" counts for "systemlog".
  for (const auto& name : TSVGCatalogue::Instance().BuiltInNames()) ++counted[name.substr(0, name.find('\\'))];
  for (const auto& [category, names] : categories) {
    SCOPED_TRACE(category);
    EXPECT_EQ(counted[category], static_cast<int>(names.size()));
    for (const auto& name : names) {
      SCOPED_TRACE(name);
      const QImage image = TSVGCache::Instance().GetSVG(category, name, false)->Pixmap(24).toImage();
      int drawn = 0;
      // Pixels that are not fully transparent count as drawn. Of the 576 pixels of a 24 by 24
      // image more than 144 must be drawn, which an empty or nearly empty picture does not reach.
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) drawn += qAlpha(image.pixel(x, y)) > 0;
      if (category == "timing" && name == "excluded")
        EXPECT_EQ(drawn, 0);  // excluded items show no mark
      else
        EXPECT_GT(drawn, 24 * 24 / 4);
    }
  }
  // These two categories are checked by number alone. The table's lists hold 262 names, and with
  // 32 and 1 they make the 295 below, so a category that is named nowhere in this test would also
  // be noticed.
  EXPECT_EQ(counted["itemtype"], 32);
  EXPECT_EQ(counted["other"], 1);
  EXPECT_EQ(TSVGCatalogue::Instance().BuiltInNames().size(), 295u);  // every icon the windows name
}

}  // namespace
}  // namespace skarvel::test
