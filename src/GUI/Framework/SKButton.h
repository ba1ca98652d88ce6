#pragma once
// Buttons the program draws itself, so that skins colour every state: the
// focusable TSKButton and the light TSKGraphicButton that never takes the
// focus. Both share one painter (DrawButtonFace); an OnPaint handler (a
// button skin) sets the colours just before each drawing.
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "Classes/interfaces/GUITypes.h"

class QShortcut;

namespace skarvel {

enum TSKFocusStyle { SKFSNone, SKFSBorder };
enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

QColor ColorToQColor(TColor iColor);

// Images of one size, shared by buttons that do not own it; a button whose
// list is destroyed shows no glyph.
class TImageList : public QObject {
  Q_OBJECT
public:
  TImageList(int iWidth, int iHeight, QObject* iParent = nullptr);
  int Width() const { return fWidth; }
  int Height() const { return fHeight; }
  int Count() const { return static_cast<int>(fImages.size()); }
  int Add(const QPixmap& iImage);
  const QPixmap& Image(int iIndex) const { return fImages[iIndex]; }

private:
  int fWidth, fHeight;
  std::vector<QPixmap> fImages;
};

// A caption without its "&" marks: "&&" stands for one "&", "&x" underlines x
// (the last one wins), an "&" as the last character stays.
struct TAcceleratedCaption {
  QString Text;
  int AcceleratorIndex = -1;  // in Text
  QChar Accelerator() const { return AcceleratorIndex < 0 ? QChar() : Text[AcceleratorIndex]; }
};
TAcceleratedCaption ParseAcceleratedCaption(const QString& iCaption);

// Where glyph and caption go on a button face; -1 marks an element not drawn.
struct TButtonFaceGeometry {
  int GlyphX = -1, GlyphY = -1, CaptionX = -1, CaptionY = -1;
  bool Resize = false;  // AutoSize wants NewWidth x NewHeight instead of drawing
  int NewWidth = 0, NewHeight = 0;
};
struct TButtonFaceMetrics {
  int Width = 0, Height = 0;
  int GlyphWidth = 0, GlyphHeight = 0;
  int TextWidth = 0, TextHeight = 0;
  bool HasCaption = false;
  int Spacing = 4;
  TButtonLayout Layout = blGlyphLeft;
  int Border = 0;   // frame width
  int Reserve = 0;  // AutoSize margin on each side
  bool AutoSize = false;
};
TButtonFaceGeometry ComputeButtonFace(const TButtonFaceMetrics& iMetrics);

class TSKCustomButtonBase;
using TSkPaintEvent = std::function<void(TSKCustomButtonBase& iSender, bool& ioDefaultDraw)>;

// What the two button families share.
class TSKCustomButtonBase : public QWidget {
  Q_OBJECT
public:
  // Draws nothing itself; paints through DrawButtonFace after OnPaint.
  explicit TSKCustomButtonBase(QWidget* iParent);

  // Focus first (windowed button), then the dialog's result, the toggle state
  // and last the click handlers.
  virtual void Click();

  TColor Color = RGBToColor(0xF0, 0xF0, 0xF0);
  TColor BorderColor = 0;
  TColor GradientColor = 0;
  bool UseGradient = false;
  int Spacing = 4;
  TButtonLayout Layout = blGlyphLeft;
  int ModalResult = 0;
  bool Cancel = false;
  bool Default = false;
  std::string CustomProperty;
  TSkPaintEvent OnPaint;

  QString Caption() const { return fCaption; }
  void SetCaption(const QString& iCaption);
  TCheckBoxState State() const { return fState; }
  void SetState(TCheckBoxState iState);
  bool Checked() const { return fState == cbChecked; }
  void SetChecked(bool iChecked) { SetState(iChecked ? cbChecked : cbUnchecked); }
  int GroupIndex() const { return fGroupIndex; }
  void SetGroupIndex(int iIndex) { fGroupIndex = iIndex; }
  TImageList* Glyph() const { return fGlyph; }
  void SetGlyph(TImageList* iGlyph);
  int GlyphIndex() const { return fGlyphIndex; }
  void SetGlyphIndex(int iIndex);
  bool AutoSize() const { return fAutoSize; }
  void SetAutoSize(bool iAutoSize);

  bool MouseInControl() const { return fMouseInControl; }
  bool MouseIsDown() const { return fMouseIsDown; }
  bool KeyIsDown() const { return fKeyIsDown; }

  TColor FontColor = 0;

  // The focus look and transparency this family paints with.
  virtual TSKFocusStyle EffectiveFocusStyle() const = 0;
  virtual bool EffectiveTransparent() const = 0;

 Q_SIGNALS:
  void clicked();

protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void changeEvent(QEvent*) override;
  void focusInEvent(QFocusEvent*) override;
  void focusOutEvent(QFocusEvent*) override;
  void showEvent(QShowEvent*) override;
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;

  // The windowed button needs the focus, the graphic one to be enabled and visible.
  virtual bool CanPress() const = 0;
  // Draws the face on iPainter (also used for off-screen drawing).
  void PaintFace(QPainter& iPainter);
  // Key down, redraw, click, key up, redraw: how dialog keys and accelerators press.
  void PressByKey();
  void Redraw();
  void UpdateAccelerator();

  bool fKeyIsDown = false;
  bool fMouseIsDown = false;
  bool fMouseInControl = false;

private:
  QString fCaption;
  TCheckBoxState fState = cbUnchecked;
  int fGroupIndex = 0;
  QPointer<TImageList> fGlyph;
  int fGlyphIndex = -1;
  bool fAutoSize = false;
  QPointer<QWidget> fFilteredWindow;
  QShortcut* fAcceleratorShortcut = nullptr;
};

class TSKCustomButton : public TSKCustomButtonBase {
  Q_OBJECT
public:
  explicit TSKCustomButton(QWidget* iParent = nullptr);
  void Click() override;
  TSKFocusStyle FocusStyle = SKFSBorder;
  TSKFocusStyle EffectiveFocusStyle() const override { return FocusStyle; }
  bool EffectiveTransparent() const override { return false; }

protected:
  void keyPressEvent(QKeyEvent*) override;
  void keyReleaseEvent(QKeyEvent*) override;
  bool CanPress() const override;
};
using TSKButton = TSKCustomButton;

class TSKCustomGraphicButton : public TSKCustomButtonBase {
  Q_OBJECT
public:
  explicit TSKCustomGraphicButton(QWidget* iParent = nullptr);
  bool Transparent() const { return fTransparent; }
  void SetTransparent(bool iTransparent);
  bool FullRepaint = true;
  bool DoubleBuffered = false;
  TSKFocusStyle EffectiveFocusStyle() const override { return SKFSNone; }
  bool EffectiveTransparent() const override { return fTransparent; }

protected:
  void paintEvent(QPaintEvent*) override;
  bool CanPress() const override;

private:
  bool fTransparent = false;
};
using TSKGraphicButton = TSKCustomGraphicButton;

}  // namespace skarvel
