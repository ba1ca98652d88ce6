/*
 * Checks the button in three layers: parsing the caption, computing where glyph and text go, and
 * the widget that uses both. The first two are plain functions tested with tables of numbers,
 * without a window. The widget tests send real key and mouse events to a button in a dialog, and
 * the drawing tests render a button into an image and read single pixels.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "GUI/Framework/SKButton.h"

namespace skarvel {
namespace {

// ---------------------------------------------------------------- captions

struct CaptionCase {
  const char* Caption;
  const char* Text;
  // Position of the accelerator in the text after the marks are removed, or -1 if there is none.
  int AcceleratorIndex;
};

class SKButtonCaption : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(SKButtonCaption, RemovesMarksAndFindsTheAccelerator) {
  const TAcceleratedCaption caption = ParseAcceleratedCaption(QString::fromUtf8(GetParam().Caption));
  EXPECT_EQ(GetParam().Text, caption.Text.toStdString());
  EXPECT_EQ(GetParam().AcceleratorIndex, caption.AcceleratorIndex);
}

// A doubled mark gives a plain ampersand, a mark at the end is kept as text, and of several
// accelerators the last one wins. "A&&&B" reads as an ampersand followed by a marked B, so the
// text is "A&B" with the accelerator at index 2.
INSTANTIATE_TEST_SUITE_P(Marks, SKButtonCaption,
                         ::testing::Values(CaptionCase{"Save", "Save", -1}, CaptionCase{"&&Save", "&Save", -1},
                                           CaptionCase{"&File", "File", 0}, CaptionCase{"S&ave", "Save", 1},
                                           CaptionCase{"&a&b", "ab", 1}, CaptionCase{"Save&", "Save&", -1},
                                           CaptionCase{"A&&&B", "A&B", 2}, CaptionCase{"&", "&", -1}));

// ---------------------------------------------------------------- placement

TButtonFaceMetrics SKButtonFaceMetrics(TButtonLayout iLayout) {
  // A face of 100 by 60 with a glyph of 16 by 16 and a text of 30 by 14. Side by side they need 16
  // + 4 + 30 = 50 pixels in width, stacked 16 + 4 + 14 = 34 in height.
  TButtonFaceMetrics m;
  m.Width = 100;
  m.Height = 60;
  m.GlyphWidth = 16;
  m.GlyphHeight = 16;
  m.TextWidth = 30;
  m.TextHeight = 14;
  m.HasCaption = true;
  m.Spacing = 4;
  m.Layout = iLayout;
  m.Border = 1;
  m.Reserve = 2;
  return m;
}

struct PlacementCase {
  TButtonLayout Layout;
  int GlyphX, GlyphY, CaptionX, CaptionY;
};

class SKButtonPlacement : public ::testing::TestWithParam<PlacementCase> {};

// Glyph and text are centred as one block along the layout's direction and each for itself across
// it. For blGlyphLeft the block starts at 1 + (98 - 50) / 2 = 25, so the text follows at 25 + 16 +
// 4 = 45. For blGlyphTop it starts at 1 + (58 - 34) / 2 = 13 and the text lies at 33.
TEST_P(SKButtonPlacement, PlacesGlyphAndCaptionByLayout) {
  const TButtonFaceGeometry g = ComputeButtonFace(SKButtonFaceMetrics(GetParam().Layout));
  EXPECT_FALSE(g.Resize);
  EXPECT_EQ(GetParam().GlyphX, g.GlyphX);
  EXPECT_EQ(GetParam().GlyphY, g.GlyphY);
  EXPECT_EQ(GetParam().CaptionX, g.CaptionX);
  EXPECT_EQ(GetParam().CaptionY, g.CaptionY);
}

// centre(total, size) = 1 + (total - 2 - size) / 2
INSTANTIATE_TEST_SUITE_P(Layouts, SKButtonPlacement,
                         ::testing::Values(PlacementCase{blGlyphLeft, 25, 22, 45, 23},
                                           PlacementCase{blGlyphRight, 59, 22, 25, 23},
                                           PlacementCase{blGlyphTop, 42, 13, 35, 33},
                                           PlacementCase{blGlyphBottom, 42, 31, 35, 13}));

// Without a partner neither the layout nor the spacing matters: the glyph lies at 1 + (98 - 16) /
// 2 = 42, the text at 1 + (98 - 30) / 2 = 35. The element that is not there gets -1.
TEST(SKButtonFace, CentresALoneElementWhateverTheLayout) {
  TButtonFaceMetrics m = SKButtonFaceMetrics(blGlyphRight);
  m.HasCaption = false;
  m.TextWidth = 0;
  TButtonFaceGeometry g = ComputeButtonFace(m);
  EXPECT_EQ(42, g.GlyphX);
  EXPECT_EQ(22, g.GlyphY);
  m = SKButtonFaceMetrics(blGlyphTop);
  m.GlyphWidth = m.GlyphHeight = 0;
  g = ComputeButtonFace(m);
  EXPECT_EQ(-1, g.GlyphX);
  EXPECT_EQ(35, g.CaptionX);
  EXPECT_EQ(23, g.CaptionY);
}

TEST(SKButtonFace, DropsWhatDoesNotFit) {
  TButtonFaceMetrics m = SKButtonFaceMetrics(blGlyphLeft);
  m.Width = 40;  // glyph and caption need 50: the glyph starts left of the face, the caption ends outside
  TButtonFaceGeometry g = ComputeButtonFace(m);
  EXPECT_EQ(-1, g.CaptionX);
  EXPECT_EQ(-1, g.CaptionY);
  // The block starts at 1 + (38 - 50) / 2 = -5. This is a real position, partly off the face,
  // while -1 marks an element that is left out. The text would run from 15 to 45 on a face 40
  // wide, so it is dropped.
  EXPECT_EQ(-5, g.GlyphX);
  EXPECT_EQ(22, g.GlyphY);
  m.Height = 12;  // nothing fits the height
  g = ComputeButtonFace(m);
  EXPECT_EQ(-1, g.GlyphX);
  EXPECT_EQ(-1, g.CaptionX);
}

// The wanted size is the content plus Reserve on both sides, 4 in all. Side by side the taller
// element sets the height, here the glyph with 16. Once the face has that size no further resize
// is asked for, so a button that resizes while drawing comes to rest.
TEST(SKButtonFace, AutoSizeResizesOnlyWhenTheSizeDiffers) {
  TButtonFaceMetrics m = SKButtonFaceMetrics(blGlyphLeft);
  m.AutoSize = true;
  TButtonFaceGeometry g = ComputeButtonFace(m);
  ASSERT_TRUE(g.Resize);
  EXPECT_EQ(16 + 4 + 30 + 4, g.NewWidth);
  EXPECT_EQ(16 + 4, g.NewHeight);
  m.Width = g.NewWidth;
  m.Height = g.NewHeight;
  g = ComputeButtonFace(m);
  EXPECT_FALSE(g.Resize);
  EXPECT_GE(g.CaptionX, 0);
  m.Layout = blGlyphTop;  // stacked: widest element, heights added
  g = ComputeButtonFace(m);
  ASSERT_TRUE(g.Resize);
  EXPECT_EQ(30 + 4, g.NewWidth);
  EXPECT_EQ(16 + 4 + 14 + 4, g.NewHeight);
}

// ---------------------------------------------------------------- behaviour

class SKButtonWidget : public ::testing::Test {
protected:
  // The dialog owns the edit and the button, so the plain pointers stay good as long as fDialog
  // does. The click handler notes whether a key is held at that moment, which tells a click by
  // keyboard from one by mouse.
  void SetUp() override {
    fDialog = std::make_unique<QDialog>();
    auto* layout = new QVBoxLayout(fDialog.get());
    fEdit = new QLineEdit(fDialog.get());
    fButton = new TSKButton(fDialog.get());
    fButton->SetCaption("&Go");
    fButton->setMinimumSize(75, 25);
    layout->addWidget(fEdit);
    layout->addWidget(fButton);
    QObject::connect(fButton, &TSKCustomButtonBase::clicked, [this] {
      ++fClicks;
      fKeyDownInClick = fButton->KeyIsDown();
    });
    fDialog->show();
  }
  std::unique_ptr<QDialog> fDialog;
  QLineEdit* fEdit = nullptr;
  TSKButton* fButton = nullptr;
  int fClicks = 0;
  bool fKeyDownInClick = false;
};

// Without a group index a click leaves the button unchecked, even if it was checked before. With
// one, a click turns grayed into checked and then alternates. All five calls of Click are
// reported, whatever the state does.
TEST_F(SKButtonWidget, ToggleButtonsAlternateAndPushButtonsStayUnchecked) {
  fButton->SetChecked(true);
  fButton->Click();
  EXPECT_EQ(cbUnchecked, fButton->State());
  fButton->Click();
  EXPECT_EQ(cbUnchecked, fButton->State());
  fButton->SetGroupIndex(1);
  fButton->SetState(cbGrayed);
  fButton->Click();
  EXPECT_TRUE(fButton->Checked());
  fButton->Click();
  EXPECT_EQ(cbUnchecked, fButton->State());
  fButton->Click();
  EXPECT_EQ(cbChecked, fButton->State());
  EXPECT_EQ(5, fClicks);
}

// The press only holds the button down; the click comes with the release, while KeyIsDown is still
// true. With Shift held the space key does nothing.
TEST_F(SKButtonWidget, SpaceKeyClicksOnceOnRelease) {
  fButton->setFocus();
  QTest::keyPress(fButton, Qt::Key_Space);
  EXPECT_TRUE(fButton->KeyIsDown());
  EXPECT_EQ(0, fClicks);
  QTest::keyRelease(fButton, Qt::Key_Space);
  EXPECT_EQ(1, fClicks);
  EXPECT_TRUE(fKeyDownInClick);
  EXPECT_FALSE(fButton->KeyIsDown());
  QTest::keyClick(fButton, Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_EQ(1, fClicks);
}

TEST_F(SKButtonWidget, MouseClickTakesTheFocusAndClicksOnce) {
  QTest::mousePress(fButton, Qt::LeftButton);
  EXPECT_TRUE(fButton->MouseIsDown());
  QTest::mouseRelease(fButton, Qt::LeftButton);
  EXPECT_FALSE(fButton->MouseIsDown());
  EXPECT_EQ(1, fClicks);
  EXPECT_FALSE(fKeyDownInClick);
}

// The key goes to the edit, not to the button, which reacts only while Default is set. Shift with
// Enter is left alone.
TEST_F(SKButtonWidget, EnterPressesTheDefaultButtonFromAnotherControl) {
  fEdit->setFocus();
  QTest::keyClick(fEdit, Qt::Key_Return);
  EXPECT_EQ(0, fClicks);  // not the default button yet
  fButton->Default = true;
  QTest::keyClick(fEdit, Qt::Key_Return);
  EXPECT_EQ(1, fClicks);
  EXPECT_TRUE(fKeyDownInClick);
  EXPECT_FALSE(fButton->KeyIsDown());
  QTest::keyClick(fEdit, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(1, fClicks);
}

TEST_F(SKButtonWidget, EscapeOnTheCancelButtonEndsTheDialogWithItsResult) {
  fButton->Cancel = true;
  // QDialog's own handling of Escape would end with Rejected, so the added 7 proves that the
  // result came from the button.
  fButton->ModalResult = QDialog::Rejected + 7;
  fEdit->setFocus();
  QTest::keyClick(fEdit, Qt::Key_Escape);
  EXPECT_EQ(1, fClicks);
  EXPECT_EQ(QDialog::Rejected + 7, fDialog->result());
  EXPECT_FALSE(fDialog->isVisible());
}

TEST_F(SKButtonWidget, AltAndTheAcceleratorPressTheButton) {
  // Keyboard focus needs an active window, so the dialog is made active before the edit takes the
  // focus.
  QApplication::setActiveWindow(fDialog.get());
  fEdit->setFocus();
  QTest::keyClick(fEdit, Qt::Key_X, Qt::AltModifier);
  EXPECT_EQ(0, fClicks);
  QTest::keyClick(fEdit, Qt::Key_G, Qt::AltModifier);
  EXPECT_EQ(1, fClicks);
  EXPECT_TRUE(fKeyDownInClick);
  fButton->setEnabled(false);
  QTest::keyClick(fEdit, Qt::Key_G, Qt::AltModifier);
  EXPECT_EQ(1, fClicks);
}

TEST_F(SKButtonWidget, ForgetsAGlyphListThatIsDestroyed) {
  auto list = std::make_unique<TImageList>(16, 16);
  QPixmap red(16, 16);
  red.fill(Qt::red);
  list->Add(red);
  fButton->SetGlyph(list.get());
  fButton->SetGlyphIndex(0);
  list.reset();
  EXPECT_EQ(nullptr, fButton->Glyph());
  // Drawing after the list is gone would go through a dangling pointer if the button had kept it.
  EXPECT_FALSE(fButton->grab().isNull());
}

// ---------------------------------------------------------------- drawing

// Drawn over blue, so that what the button leaves undrawn shows.
QImage SKButtonRender(TSKCustomButtonBase& iButton) {
  // The image takes the button's size before rendering. The empty flags leave out the window
  // background that Qt would otherwise paint, so blue remains wherever the button draws nothing.
  QImage image(iButton.size(), QImage::Format_ARGB32);
  image.fill(Qt::blue);
  iButton.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
  return image;
}

// The frame is one pixel wide: the corner has the border colour and (1, 1) the face colour. With
// clNone there is no frame and the face reaches the corner.
TEST(SKButtonDrawing, FillsFaceAndFramesInTheGivenColours) {
  TSKButton button;
  button.SetCaption("");
  button.Color = RGBToColor(0x10, 0x20, 0x30);
  button.BorderColor = RGBToColor(0xFF, 0, 0);
  button.show();
  QImage image = SKButtonRender(button);
  EXPECT_EQ(QColor(0xFF, 0, 0), image.pixelColor(0, 0));
  EXPECT_EQ(QColor(0x10, 0x20, 0x30), image.pixelColor(1, 1));
  button.BorderColor = clNone;
  image = SKButtonRender(button);
  EXPECT_EQ(QColor(0x10, 0x20, 0x30), image.pixelColor(0, 0));
}

TEST(SKButtonDrawing, GradientRunsFromGradientColourDownToFaceColour) {
  TSKGraphicButton button;
  button.resize(20, 100);
  button.BorderColor = clNone;
  button.UseGradient = true;
  button.GradientColor = RGBToColor(0, 0, 0);
  button.Color = RGBToColor(0xFF, 0xFF, 0xFF);
  button.show();
  const QImage image = SKButtonRender(button);
  // The first and last rows are compared with a tolerance of 10, since their colours need not
  // match the two ends exactly.
  EXPECT_LT(image.pixelColor(10, 0).red(), 10);
  EXPECT_GT(image.pixelColor(10, 99).red(), 245);
}

TEST(SKButtonDrawing, PaintHandlerSetsColoursOrSuppressesTheDrawing) {
  TSKGraphicButton button;
  button.DoubleBuffered = true;
  button.BorderColor = clNone;
  button.Color = RGBToColor(0xFF, 0xFF, 0xFF);
  bool draw = true;
  // The handler runs before the drawing, so a colour it sets counts for the same paint. Setting
  // ioDefault to false skips the drawing even with double buffering, and the blue ground shows.
  button.OnPaint = [&](TSKCustomButtonBase& iSender, bool& ioDefault) {
    iSender.Color = RGBToColor(0, 0x80, 0);
    ioDefault = draw;
  };
  button.show();
  EXPECT_EQ(QColor(0, 0x80, 0), SKButtonRender(button).pixelColor(5, 5));
  draw = false;
  button.Color = RGBToColor(0xFF, 0xFF, 0xFF);
  EXPECT_EQ(QColor(Qt::blue), SKButtonRender(button).pixelColor(5, 5));
}

TEST(SKButtonDrawing, GlyphIndexBeyondTheListDrawsTheCaptionAlone) {
  TImageList list(16, 16);
  QPixmap red(16, 16);
  red.fill(Qt::red);
  list.Add(red);
  TSKGraphicButton button;
  button.resize(60, 30);
  button.Color = RGBToColor(0xFF, 0xFF, 0xFF);
  button.BorderColor = clNone;
  button.SetGlyph(&list);
  button.SetGlyphIndex(0);
  button.show();
  // Counts pure red pixels. The glyph is drawn unscaled, so all 256 must be there when it shows;
  // greyed or left out, none may remain.
  auto redPixels = [&] {
    const QImage image = SKButtonRender(button);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == QColor(Qt::red);
    return count;
  };
  EXPECT_EQ(16 * 16, redPixels());
  button.setEnabled(false);  // drawn greyed
  EXPECT_EQ(0, redPixels());
  button.setEnabled(true);
  button.SetGlyphIndex(1);
  EXPECT_EQ(0, redPixels());
}

// The size is measured after a render each time, as the button fits itself to its caption while it
// draws. Without a frame nothing is added to the text's width and height.
TEST(SKButtonDrawing, AutoSizeWithoutFrameFitsTheCaptionExactly) {
  TSKButton button;
  button.SetCaption("Play");
  button.BorderColor = clNone;
  button.SetAutoSize(true);
  button.show();
  SKButtonRender(button);
  const QFontMetrics metrics(button.font());
  EXPECT_EQ(metrics.horizontalAdvance("Play"), button.width());
  EXPECT_EQ(metrics.height(), button.height());
  button.BorderColor = 0;  // a frame reserves two pixels on each side with the focus border
  SKButtonRender(button);
  EXPECT_EQ(metrics.horizontalAdvance("Play") + 4, button.width());
}

}  // namespace
}  // namespace skarvel
