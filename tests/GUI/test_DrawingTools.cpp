/*
 * Draws into small off-screen images and reads single pixels back, so colours, sizes and positions
 * are checked without a window. The colour, spinner, text and picture helpers are tested on their
 * own with images and PNG bytes made in memory. The item icon tests need more: their fixture sets
 * up an icon folder on disk, an instance configured with it and a playlist item, whose icon bytes
 * and file name then compete with a default picture.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <QBuffer>
#include <QFile>
#include <QLabel>
#include <QPainter>

#include "Classes/core/AsyncExecution.h"
#include "GUI/Framework/DrawingTools.h"
#include "Instance/InstanceFixture.h"
#include "Playlist/FilePlaylistItem.h"

namespace skarvel {
namespace {

TEST(DrawingTools, BrightnessWeighsTheChannels) {
  EXPECT_FLOAT_EQ(255.0f, GetColorBrightness(0xFFFFFF));
  EXPECT_FLOAT_EQ(0.0f, GetColorBrightness(0));
  // Brightness is the square root of the weighted squares of the channels. Pure red gives
  // sqrt(0.299 * 255 * 255), about 139.4, and pure blue about 86.1.
  EXPECT_NEAR(std::sqrt(0.299) * 255, GetColorBrightness(0x0000FF), 0.01);  // red is the low byte
  EXPECT_NEAR(std::sqrt(0.114) * 255, GetColorBrightness(0xFF0000), 0.01);
  // a system colour code counts with its RGB value (button face F0F0F0)
  EXPECT_FLOAT_EQ(GetColorBrightness(0xF0F0F0), GetColorBrightness(0xFF00000F));
}

// The hub is at (20, 20) on white, so a pixel at x = 32 in row 20 lies 12 to the right of it.
QImage DrawingToolsSpinner(int iPhase, int iSize) {
  QImage image(40, 40, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  DrawBusySpinner(painter, QPoint(20, 20), iSize, iPhase);
  return image;
}

TEST(DrawingTools, SpinnerRepeatsEveryTwelvePhasesAndMoves) {
  EXPECT_EQ(DrawingToolsSpinner(0, 16), DrawingToolsSpinner(12, 16));
  // Negative phases wrap as well: -9 + 12 = 3.
  EXPECT_EQ(DrawingToolsSpinner(3, 16), DrawingToolsSpinner(-9, 16));
  EXPECT_NE(DrawingToolsSpinner(0, 16), DrawingToolsSpinner(1, 16));
  // spoke 0 lies along the positive x axis from s/2 to s, drawn in the darkest grey at phase 0
  EXPECT_EQ(QColor(32, 32, 32), DrawingToolsSpinner(0, 16).pixelColor(32, 20));
  EXPECT_EQ(QColor(Qt::white), DrawingToolsSpinner(0, 16).pixelColor(20, 20));  // the hub stays empty
  // the pen is size / 6 wide, at least one pixel: beside spoke 0 only the wide pen draws
  const QImage thin = DrawingToolsSpinner(0, 5);
  // Size 5 gives 5 / 6 = 0, raised to a pen of one pixel. The spoke runs from about x = 22 to 25,
  // so (24, 20) is drawn and the row below stays white.
  EXPECT_NE(QColor(Qt::white), thin.pixelColor(24, 20));
  EXPECT_EQ(QColor(Qt::white), thin.pixelColor(24, 21));
  const QImage wide = DrawingToolsSpinner(0, 18);
  // Size 18 gives a pen of 3, covering rows 19 to 21, and a spoke from x = 29 to 38, so (34, 21)
  // is inside it.
  EXPECT_EQ(QColor(32, 32, 32), wide.pixelColor(34, 21));
}

TEST(DrawingTools, CentredTextSitsInTheMiddle) {
  QImage image(100, 40, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    // The enclosing block ends the painter before the pixels are read.
    QPainter painter(&image);
    painter.setPen(Qt::black);
    DrawCenteredText(painter, QRect(0, 0, 100, 40), "MMMM");
  }
  // Both start outside the image, so if nothing was drawn, right stays below left and the
  // assertion after the loop fails.
  int left = 100, right = -1;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x)
      if (image.pixelColor(x, y) != QColor(Qt::white)) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  ASSERT_GE(right, left);
  // Compares the empty columns on both sides: ink from 30 to 69 would leave 30 on each. The
  // tolerance of 3 allows for the spacing built into the glyphs.
  EXPECT_NEAR(100 - 1 - right, left, 3);
}

TEST(DrawingTools, OutlinedTextUsesPenAndBrush) {
  QImage image(120, 60, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    QFont font = painter.font();
    // Large bold letters have strokes wide enough to leave pure fill colour between their
    // outlines.
    font.setPixelSize(48);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QPen(Qt::red, 1));
    painter.setBrush(Qt::blue);
    DrawOutlinedText(painter, 4, 4, "HH");
  }
  int red = 0, blue = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 120; ++x) {
      // Only exact matches count; blended edge pixels add to neither number, which is why the
      // limits below are low.
      red += image.pixelColor(x, y) == QColor(Qt::red);
      blue += image.pixelColor(x, y) == QColor(Qt::blue);
    }
  EXPECT_GT(red, 20);
  EXPECT_GT(blue, 20);
}

// Encodes a plain green picture as PNG in memory; the buffer writes straight into bytes.
QByteArray DrawingToolsPng(int iWidth, int iHeight) {
  QImage image(iWidth, iHeight, QImage::Format_ARGB32);
  image.fill(Qt::green);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

TEST(DrawingTools, PicturesFromBytesFitTheMaximumSize) {
  QImage image;
  // A maximum of 0 means no limit, so the picture keeps its 64 x 32.
  ASSERT_TRUE(LoadImageFromBytes(image, DrawingToolsPng(64, 32), 0));
  EXPECT_EQ(QSize(64, 32), image.size());
  ASSERT_TRUE(LoadImageFromBytes(image, DrawingToolsPng(64, 32), 16));
  // 64 x 32 shrinks by four to 16 x 8 and is centred in a 16 x 16 square, with four transparent
  // rows above and below.
  EXPECT_EQ(QSize(16, 16), image.size());
  EXPECT_EQ(0, image.pixelColor(8, 1).alpha());  // above the centred 16 x 8 picture
  EXPECT_EQ(QColor(Qt::green), image.pixelColor(8, 8));
  ASSERT_TRUE(LoadImageFromBytes(image, DrawingToolsPng(10, 10), 16));
  EXPECT_EQ(QSize(10, 10), image.size());  // smaller pictures keep their size
  // A distinct size shows that a failed load leaves the target image alone.
  image = QImage(3, 3, QImage::Format_ARGB32);
  EXPECT_FALSE(LoadImageFromBytes(image, QByteArray("no picture"), 16));
  EXPECT_EQ(QSize(3, 3), image.size());
}

TEST(DrawingTools, DefaultCustomColoursAreBGRHex) {
  // The existing line must survive in front, since the colours are appended. E73C-like mix-ups
  // show at once in the values: ColorA=3C4CE7 is blue 3C, green 4C, red E7.
  std::vector<std::string> lines{"keep"};
  AddDefaultCustomColors(lines);
  EXPECT_EQ((std::vector<std::string>{"keep", "ColorA=3C4CE7", "ColorB=227EE6", "ColorC=0FC4F1", "ColorD=71CC2E",
                                      "ColorE=9CBC1A", "ColorF=DB9834", "ColorG=B6599B"}),
            lines);
}

TEST(DrawingTools, DisabledControlsTurnGrey) {
  QLabel label("text");
  SetControlEnabledColor(label, false);
  EXPECT_FALSE(label.isEnabled());
  EXPECT_EQ(QColor(0x80, 0x80, 0x80), label.palette().color(QPalette::Disabled, QPalette::WindowText));
  SetControlEnabledColor(label, true);
  EXPECT_TRUE(label.isEnabled());
  EXPECT_EQ(QColor(0, 0, 0), label.palette().color(QPalette::Active, QPalette::WindowText));
}

// As DrawingToolsPng, but with a chosen colour, so a pixel tells which source a picture came from.
QByteArray DrawingToolsPNG(int iWidth, int iHeight, QColor iColor) {
  QImage image(iWidth, iHeight, QImage::Format_ARGB32);
  image.fill(iColor);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class DrawingToolsItemIconTest : public test::InstanceFixture {
protected:
  std::shared_ptr<TInstanceData> fInstance;
  std::shared_ptr<TFilePlaylistItem> fItem;
  void SetUp() override {
    InstanceFixture::SetUp();
    std::filesystem::create_directories(fRoot / "icons" / "news");
    QFile blue(QString::fromStdString((fRoot / "icons" / "news" / "blue.png").string()));
    blue.open(QIODevice::WriteOnly);
    blue.write(DrawingToolsPNG(8, 8, Qt::blue));
    blue.close();
    // Written before the instance is created, so it starts with this icon folder.
    WriteMain("[Options]\nIconFolder=" + (fRoot / "icons").string() + "\n");
    fInstance = NewInstance();
    fItem = CreateInstanceObject<TFilePlaylistItem>(*fInstance);
  }
  void TearDown() override {
    fItem.reset();
    // Waits for background work to end while the instance still exists.
    TAsyncThread::WaitForAll(INFINITE_WAIT);
    fInstance.reset();
    InstanceFixture::TearDown();
  }
  // An empty array gives empty icon data, which counts as having none.
  static TBytes Bytes(const QByteArray& iData) { return TBytes(iData.begin(), iData.end()); }
};

TEST_F(DrawingToolsItemIconTest, BytesComeFirstThenTheFileThenTheDefault) {
  const QByteArray red = DrawingToolsPNG(8, 8, Qt::red);
  const QByteArray green = DrawingToolsPNG(8, 8, Qt::green);
  struct TCase {
    const char* Name;
    QByteArray Bytes;
    std::string File;
    QByteArray Default;
    bool Loaded;
    QColor Centre;
  };
  // The first source that is set decides. Unreadable bytes or a missing file fail outright and do
  // not fall back to the file or the default; the default serves only when the item has neither.
  const TCase cases[] = {
      {"bytes before the file", red, "news\\blue.png", green, true, Qt::red},
      {"bytes that are no picture", "no picture", "news\\blue.png", green, false, {}},
      {"a file below the icon folder", {}, "news\\blue.png", green, true, Qt::blue},
      {"a file by its full name", {}, (fRoot / "icons" / "news" / "blue.png").string(), {}, true, Qt::blue},
      {"a missing file", {}, "news/gone.png", green, false, {}},
      {"nothing of its own", {}, "", green, true, Qt::green},
      {"nothing at all", {}, "", {}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    fItem->SetIconData(Bytes(c.Bytes));
    fItem->SetIconFilename(c.File);
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::yellow);
    EXPECT_EQ(LoadItemIconImage(*fInstance, image, *fItem, false, 16, c.Default), c.Loaded);
    if (c.Loaded) {
      // The 8 x 8 pictures are enlarged to 16 x 16 here, whereas LoadImageFromBytes keeps small
      // pictures at their size.
      EXPECT_EQ(image.size(), QSize(16, 16));
      EXPECT_EQ(image.pixelColor(8, 8), c.Centre);
    } else {
      EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::yellow));  // left as it was
    }
  }
}

TEST_F(DrawingToolsItemIconTest, GreyedAndFittedKeepingItsProportions) {
  fItem->SetIconData(Bytes(DrawingToolsPNG(20, 10, Qt::red)));
  QImage image;
  ASSERT_TRUE(LoadItemIconImage(*fInstance, image, *fItem, true, 16));
  // qGray weighs the channels 11, 16 and 5 out of 32, so pure red becomes 255 * 11 / 32 = 87.
  const int gray = qGray(qRgb(255, 0, 0));
  EXPECT_EQ(image.pixelColor(8, 8), QColor(gray, gray, gray));
  EXPECT_EQ(qAlpha(image.pixel(8, 1)), 0);  // 16 x 8 in the middle: the rows above stay clear
}

}  // namespace
}  // namespace skarvel
