#include <QImage>

#include <filesystem>
#include <fstream>

#include "Classes/interfaces/SystemLogInterface.h"
#include "GUI/ProgressForm.h"
#include "GUI/SVGCache.h"
#include "GUIFixtures.h"

namespace fs = std::filesystem;

namespace skarvel::test {
namespace {

const char* const kSVGRed =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 8 8\"><rect width=\"8\" height=\"8\" fill=\"#ff0000\"/></svg>";
const char* const kSVGBlue =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 8 8\"><rect width=\"8\" height=\"8\" fill=\"#0000ff\"/></svg>";

class SVGCacheTest : public ::testing::Test {
protected:
  fs::path fImages = fs::temp_directory_path() / ("skarvel-images-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { fs::remove_all(fImages); }
  void TearDown() override { fs::remove_all(fImages); }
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
  EXPECT_NE(color.red(), color.blue());
  EXPECT_EQ(greyed.red(), greyed.green());
  EXPECT_EQ(greyed.green(), greyed.blue());
}

TEST_F(SVGCacheTest, UnknownIconNamesItself) {
  try {
    TSVGCache::Instance().GetSVG("Player", "Nothing", false);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid SVG: Player\\Nothing");
  }
}

TEST_F(SVGCacheTest, CustomImagesOneFolderDeepReplaceOrAdd) {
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
  fs::remove(fImages / "Custom/Start.SVG");
  catalogue.LoadCustomImages(fImages.string());
  ASSERT_TRUE(catalogue.Find("custom\\start", svg));
  EXPECT_EQ(svg, QByteArray(kSVGBlue));
  // The built-in names were noted before the site's icons came.
  const auto& builtIn = catalogue.BuiltInNames();
  EXPECT_NE(std::find(builtIn.begin(), builtIn.end(), "systemlog\\info"), builtIn.end());
  EXPECT_EQ(std::find(builtIn.begin(), builtIn.end(), "custom\\start"), builtIn.end());
}

TEST_F(SVGCacheTest, MalformedFileLeavesTheBuiltInIcon) {
  QByteArray before;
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
  ASSERT_EQ(log.size(), 7u);
  const auto states = cache.CreateEnumImageList<TProgressTaskState>(16, "progress");
  ASSERT_EQ(states.size(), 4u);
  const QImage error = states[tsError].pixmap(16).toImage();
  const QImage expected = cache.GetSVG("progress", "error", false)->Pixmap(16).toImage();
  EXPECT_EQ(error.pixelColor(8, 3), expected.pixelColor(8, 3));
}

}  // namespace
}  // namespace skarvel::test
