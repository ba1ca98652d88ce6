/*
 * Draws push and toggle buttons and turns mouse, keyboard, dialog key and accelerator input into
 * one virtual Click. Input handlers change the pressed and hover flags and call Redraw; the queued
 * paint event then runs PaintFace, which lets OnPaint adjust the look, measures the content and
 * asks ComputeButtonFace for positions. The derived classes differ in focus, transparency and the
 * test for whether a key may press them. The pressed flags also lock each other out, so that a
 * press begun by key is not doubled by the mouse, or the reverse.
 */
#include "GUI/Framework/SKButton.h"

#include <QDialog>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QShortcut>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>

namespace skarvel {

// Red sits in the lowest byte: 0xFF8000 gives red 0, green 128, blue 255.
QColor ColorToQColor(TColor iColor) {
  const TColor rgb = ColorToRGB(iColor);
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

TImageList::TImageList(int iWidth, int iHeight, QObject* iParent)
    : QObject(iParent), fWidth(iWidth), fHeight(iHeight) {}

int TImageList::Add(const QPixmap& iImage) {
  // scaled() ignores the aspect ratio by default, so an image of other proportions is stretched to
  // the list's size.
  fImages.push_back(iImage.scaled(fWidth, fHeight));
  return Count() - 1;
}

TAcceleratedCaption ParseAcceleratedCaption(const QString& iCaption) {
  TAcceleratedCaption result;
  const int n = static_cast<int>(iCaption.size());
  for (int i = 0; i < n; ++i) {
    if (iCaption[i] == u'&' && i < n - 1) {
      ++i;
      // The marked character is appended next, so the current length is its index. "Save && E&xit"
      // gives "Save & Exit" with index 8, the x.
      if (iCaption[i] != u'&') result.AcceleratorIndex = static_cast<int>(result.Text.size());
    }
    result.Text += iCaption[i];
  }
  return result;
}

// Works on plain numbers without a widget. With AutoSize it first compares the wanted size with
// the present one and, if they differ, returns just the new size; otherwise it places glyph and
// caption as one centred block.
TButtonFaceGeometry ComputeButtonFace(const TButtonFaceMetrics& m) {
  TButtonFaceGeometry g;
  const int gw = m.GlyphWidth, gh = m.GlyphHeight, tw = m.TextWidth, th = m.TextHeight, sp = m.Spacing;
  const bool vertical = m.Layout == blGlyphTop || m.Layout == blGlyphBottom;
  if (m.AutoSize) {
    // Side by side, the widths add up with the gap and the larger height counts; stacked, it is
    // the other way round. A 16x16 glyph left of 40x13 text with spacing 4 wants 60x16, and with
    // Reserve 1 the button becomes 62x18.
    const int w = (gw < 1 || tw < 1 || vertical) ? std::max(gw, tw) : gw + sp + tw;
    const int h = (gh < 1 || th < 1 || !vertical) ? std::max(gh, th) : gh + sp + th;
    if (w != 0 && h != 0 && (w != m.Width - 2 * m.Reserve || h != m.Height - 2 * m.Reserve)) {
      g.Resize = true;
      g.NewWidth = w + 2 * m.Reserve;
      g.NewHeight = h + 2 * m.Reserve;
      return g;
    }
  }
  // Centres within the frame: width 75, border 1 and a block of 60 give 1 + 13 / 2 = 7. With a 16
  // wide glyph on the left and spacing 4, the caption then starts at 27.
  const auto centre = [&](int iTotal, int iSize) { return m.Border + (iTotal - 2 * m.Border - iSize) / 2; };
  const int W = m.Width, H = m.Height;
  if (gw == 0 && gh == 0) {
    g.CaptionX = centre(W, tw);
    g.CaptionY = centre(H, th);
  } else if (!m.HasCaption) {
    g.GlyphX = centre(W, gw);
    g.GlyphY = centre(H, gh);
  } else {
    switch (m.Layout) {
      case blGlyphLeft:
        g.GlyphX = centre(W, gw + sp + tw);
        g.GlyphY = centre(H, gh);
        g.CaptionX = g.GlyphX + gw + sp;
        g.CaptionY = centre(H, th);
        break;
      case blGlyphRight:
        g.CaptionX = centre(W, tw + sp + gw);
        g.CaptionY = centre(H, th);
        g.GlyphX = g.CaptionX + tw + sp;
        g.GlyphY = centre(H, gh);
        break;
      case blGlyphTop:
        g.GlyphX = centre(W, gw);
        g.GlyphY = centre(H, th + sp + gh);
        g.CaptionX = centre(W, tw);
        g.CaptionY = g.GlyphY + gh + sp;
        break;
      case blGlyphBottom:
        g.CaptionX = centre(W, tw);
        g.CaptionY = centre(H, th + sp + gh);
        g.GlyphX = centre(W, gw);
        g.GlyphY = g.CaptionY + th + sp;
        break;
    }
  }
  if (!m.AutoSize) {
    // An element that would cross the right or bottom frame is dropped, not clipped. Text 100 wide
    // on a button of 75 with border 1 starts at -12 and ends at 88, beyond 74, so it is not drawn.
    if (g.GlyphX + gw > W - m.Border || g.GlyphY + gh > H - m.Border) g.GlyphX = g.GlyphY = -1;
    if (g.CaptionX + tw > W - m.Border || g.CaptionY + th > H - m.Border) g.CaptionX = g.CaptionY = -1;
  }
  return g;
}

// ---------------------------------------------------------------- shared base

TSKCustomButtonBase::TSKCustomButtonBase(QWidget* iParent) : QWidget(iParent) {
  resize(75, 25);
  // Qt no longer clears the background before painting, so PaintFace has to fill the whole face.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_Hover);
}

void TSKCustomButtonBase::Click() {
  // done() hides the dialog, but its exec() returns only after control is back in the event loop,
  // so the state change and the click handlers still run.
  if (auto* dialog = qobject_cast<QDialog*>(window()); dialog && ModalResult != 0) dialog->done(ModalResult);
  // Group index 0 means a plain push button, which ends up unchecked after a click. Any other
  // index toggles this button alone; a grayed one becomes checked.
  if (fGroupIndex == 0)
    SetState(cbUnchecked);
  else
    SetState(fState == cbChecked ? cbUnchecked : cbChecked);
  Q_EMIT clicked();
}

void TSKCustomButtonBase::SetCaption(const QString& iCaption) {
  if (iCaption == fCaption) return;
  fCaption = iCaption;
  UpdateAccelerator();
  Redraw();
}

void TSKCustomButtonBase::SetState(TCheckBoxState iState) {
  if (iState == fState) return;
  fState = iState;
  Redraw();
}

void TSKCustomButtonBase::SetGlyph(TImageList* iGlyph) {
  if (iGlyph == fGlyph) return;
  // Without this, the destruction of a former list would still trigger a redraw. fGlyph is a
  // QPointer and already null when destroyed is emitted, so the redraw finds no glyph.
  if (fGlyph) disconnect(fGlyph, nullptr, this, nullptr);
  fGlyph = iGlyph;
  // The list is not ours: when it goes, the glyph goes.
  if (iGlyph) connect(iGlyph, &QObject::destroyed, this, [this] { Redraw(); });
  Redraw();
}

void TSKCustomButtonBase::SetGlyphIndex(int iIndex) {
  if (iIndex == fGlyphIndex) return;
  fGlyphIndex = iIndex;
  Redraw();
}

void TSKCustomButtonBase::SetAutoSize(bool iAutoSize) {
  if (iAutoSize == fAutoSize) return;
  fAutoSize = iAutoSize;
  Redraw();
}

void TSKCustomButtonBase::Redraw() {
  // A hidden button needs no request, as showing it paints it. update() only queues a paint, so
  // several calls in a row merge.
  if (isVisible()) update();
}

void TSKCustomButtonBase::PressByKey() {
  // While this is set, the key filter, the shortcut and mouse presses refuse another press, for
  // instance when a click handler runs its own event loop. Losing the focus clears it early.
  fKeyIsDown = true;
  Redraw();
  Click();
  fKeyIsDown = false;
  Redraw();
}

void TSKCustomButtonBase::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintFace(painter);
}

void TSKCustomButtonBase::PaintFace(QPainter& iPainter) {
  bool defaultDraw = true;
  // Runs before the colours, layout and border are read, so changes by the handler count for this
  // same drawing. The setters return early on an equal value, so setting the same caption or state
  // each time queues no further paint.
  if (OnPaint) OnPaint(*this, defaultDraw);
  if (!defaultDraw || !isVisible()) return;

  const bool focused = hasFocus() && EffectiveFocusStyle() == SKFSBorder;
  // b is the frame drawn now, r the margin AutoSize keeps. A button with a focus border reserves 2
  // even while its frame is 1, so its size stays the same when the focus comes and goes.
  int b = 0, r = 0;
  if (BorderColor != clNone) {
    b = r = 1;
    if (EffectiveFocusStyle() == SKFSBorder) {
      r = 2;
      if (focused) b = 2;
    }
  }

  const QFont plain = font();
  const TAcceleratedCaption caption = ParseAcceleratedCaption(fCaption);
  const QFontMetrics metrics(plain);
  QFont underlined = plain, notUnderlined = plain;
  underlined.setUnderline(true);
  notUnderlined.setUnderline(false);
  // In a font that is already underlined the mark would not show, so the caption is drawn in one
  // piece. The three parts below are used only when this is true.
  const bool splitCaption = caption.AcceleratorIndex >= 0 && !plain.underline();
  const QString before = caption.Text.left(caption.AcceleratorIndex);
  const QString accelerator = caption.Text.mid(caption.AcceleratorIndex, 1);
  const QString rest = caption.Text.mid(caption.AcceleratorIndex + 1);
  const int tw = splitCaption
                     ? metrics.horizontalAdvance(before) + QFontMetrics(underlined).horizontalAdvance(accelerator) +
                           QFontMetrics(notUnderlined).horizontalAdvance(rest)
                     : metrics.horizontalAdvance(caption.Text);

  TImageList* glyph = fGlyph;
  const bool hasGlyph = glyph && fGlyphIndex >= 0 && fGlyphIndex < glyph->Count();
  TButtonFaceMetrics m;
  m.Width = width();
  m.Height = height();
  m.GlyphWidth = hasGlyph ? glyph->Width() : 0;
  m.GlyphHeight = hasGlyph ? glyph->Height() : 0;
  m.TextWidth = tw;
  m.TextHeight = metrics.height();
  m.HasCaption = !caption.Text.isEmpty();
  m.Spacing = Spacing;
  m.Layout = Layout;
  m.Border = b;
  m.Reserve = r;
  m.AutoSize = fAutoSize;
  const TButtonFaceGeometry g = ComputeButtonFace(m);
  // Nothing is drawn in this pass. The next one finds the size matching the content and goes on:
  // content of 60x16 with r = 2 leads to 64x20, and 64 - 4 is 60 again.
  if (g.Resize) {
    setGeometry(x(), y(), g.NewWidth, g.NewHeight);
    update();
    return;
  }

  const QRect client = rect();
  if (!EffectiveTransparent()) {
    if (UseGradient) {
      QLinearGradient gradient(0, 0, 0, client.height());
      gradient.setColorAt(0, ColorToQColor(GradientColor));
      gradient.setColorAt(1, ColorToQColor(Color));
      iPainter.fillRect(client, gradient);
    } else {
      iPainter.fillRect(client, ColorToQColor(Color));
    }
  }
  if (b > 0) {
    iPainter.setPen(ColorToQColor(BorderColor));
    iPainter.setBrush(Qt::NoBrush);
    // A one pixel pen draws one pixel beyond the rectangle's width and height, hence the -1: on a
    // 75 wide button the frame covers columns 0 to 74, and the focus frame 1 to 73.
    iPainter.drawRect(client.adjusted(0, 0, -1, -1));
    if (focused) iPainter.drawRect(client.adjusted(1, 1, -2, -2));
  }
  if (g.GlyphX != -1 && g.GlyphY != -1 && hasGlyph) {
    QPixmap image = glyph->Image(fGlyphIndex);
    if (!isEnabled()) {
      QStyleOption option;  // the style reads the palette from it
      option.initFrom(this);
      image = style()->generatedIconPixmap(QIcon::Disabled, image, &option);
    }
    iPainter.drawPixmap(g.GlyphX, g.GlyphY, image);
  }
  if (g.CaptionX != -1 && g.CaptionY != -1) {
    iPainter.setPen(ColorToQColor(FontColor));
    // drawText takes the baseline, while CaptionY is the top of the text.
    const int baseline = g.CaptionY + metrics.ascent();
    if (!splitCaption) {
      iPainter.setFont(plain);
      iPainter.drawText(QPoint(g.CaptionX, baseline), caption.Text);
    } else {
      // The parts advance by the same measures that made up tw, so the drawn caption fills the
      // width that was centred.
      int x = g.CaptionX;
      iPainter.setFont(plain);
      iPainter.drawText(QPoint(x, baseline), before);
      x += metrics.horizontalAdvance(before);
      iPainter.setFont(underlined);
      iPainter.drawText(QPoint(x, baseline), accelerator);
      x += QFontMetrics(underlined).horizontalAdvance(accelerator);
      iPainter.setFont(notUnderlined);
      iPainter.drawText(QPoint(x, baseline), rest);
    }
  }
}

void TSKCustomButtonBase::mousePressEvent(QMouseEvent* iEvent) {
  if (iEvent->button() != Qt::LeftButton || fKeyIsDown) return QWidget::mousePressEvent(iEvent);
  fMouseIsDown = true;
  Redraw();
}

// Qt delivers the second press of a fast pair as a double click; passing it on makes two quick
// clicks count as two.
void TSKCustomButtonBase::mouseDoubleClickEvent(QMouseEvent* iEvent) { mousePressEvent(iEvent); }

void TSKCustomButtonBase::mouseReleaseEvent(QMouseEvent* iEvent) {
  if (iEvent->button() != Qt::LeftButton || !fMouseIsDown) return QWidget::mouseReleaseEvent(iEvent);
  // Cleared before Click, so handlers see the button released. Letting go outside the button drops
  // the press without a click.
  fMouseIsDown = false;
  Redraw();
  if (rect().contains(iEvent->position().toPoint()) && !fKeyIsDown) Click();
}

void TSKCustomButtonBase::enterEvent(QEnterEvent*) {
  fMouseInControl = true;
  Redraw();
}

void TSKCustomButtonBase::leaveEvent(QEvent*) {
  fMouseInControl = false;
  Redraw();
}

void TSKCustomButtonBase::changeEvent(QEvent* iEvent) {
  // The disabled state changes how the glyph is drawn.
  if (iEvent->type() == QEvent::EnabledChange) Redraw();
  QWidget::changeEvent(iEvent);
}

void TSKCustomButtonBase::focusInEvent(QFocusEvent* iEvent) {
  Redraw();
  QWidget::focusInEvent(iEvent);
}

void TSKCustomButtonBase::focusOutEvent(QFocusEvent* iEvent) {
  // The matching release may go to another control, so a press under way is dropped and gives no
  // click.
  fKeyIsDown = false;
  fMouseIsDown = false;
  Redraw();
  QWidget::focusOutEvent(iEvent);
}

void TSKCustomButtonBase::showEvent(QShowEvent* iEvent) {
  // Dialog keys and accelerators reach the window when no control took them.
  QWidget* top = window();
  // Checked at every show because the button may have moved to another window; the filter must
  // leave the old window first. A button that is itself the window installs none.
  if (top != this && top != fFilteredWindow) {
    if (fFilteredWindow) fFilteredWindow->removeEventFilter(this);
    fFilteredWindow = top;
    top->installEventFilter(this);
  }
  QWidget::showEvent(iEvent);
}

bool TSKCustomButtonBase::eventFilter(QObject* iWatched, QEvent* iEvent) {
  // Returning false lets the key go on to other buttons' filters and the window. Returning true
  // consumes it, so a Cancel button handles Escape in place of QDialog's own reject.
  if (iEvent->type() != QEvent::KeyPress || iWatched != fFilteredWindow) return false;
  auto* key = static_cast<QKeyEvent*>(iEvent);
  if (key->modifiers() & Qt::ShiftModifier) return false;
  if (!CanPress() || fKeyIsDown || fMouseIsDown) return false;
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  const bool dialogKey = (enter && Default) || (key->key() == Qt::Key_Escape && Cancel);
  if (!dialogKey) return false;
  PressByKey();
  return true;
}

void TSKCustomButtonBase::UpdateAccelerator() {
  // The shortcut belongs to the old caption, so it goes even if the new one has no accelerator.
  delete fAcceleratorShortcut;
  fAcceleratorShortcut = nullptr;
  // "&Open" gives 'O' and so Alt+O. Qt's key codes for Latin letters are those of the capitals,
  // hence toUpper below.
  const QChar accelerator = ParseAcceleratedCaption(fCaption).Accelerator();
  if (accelerator.isNull()) return;
  // The controls of the window take their keys first; Alt and the letter is a
  // shortcut of the window as for the desktop's own buttons.
  fAcceleratorShortcut =
      new QShortcut(QKeySequence(QKeyCombination(Qt::AltModifier, Qt::Key(accelerator.toUpper().unicode()))), this);
  fAcceleratorShortcut->setContext(Qt::WindowShortcut);
  connect(fAcceleratorShortcut, &QShortcut::activated, this, [this] {
    if (CanPress() && !fKeyIsDown && !fMouseIsDown) PressByKey();
  });
}

// ---------------------------------------------------------------- windowed button

TSKCustomButton::TSKCustomButton(QWidget* iParent) : TSKCustomButtonBase(iParent) { setFocusPolicy(Qt::StrongFocus); }

void TSKCustomButton::Click() {
  // Moving the focus first lets the control being left handle its focus loss before the click
  // handlers run.
  if (!hasFocus()) setFocus(Qt::OtherFocusReason);
  TSKCustomButtonBase::Click();
}

// The button must be able to take the focus but need not have it, since Click fetches it.
bool TSKCustomButton::CanPress() const { return isVisible() && isEnabled() && focusPolicy() != Qt::NoFocus; }

void TSKCustomButton::keyPressEvent(QKeyEvent* iEvent) {
  if (iEvent->key() == Qt::Key_Space && !(iEvent->modifiers() & Qt::ShiftModifier) && !fKeyIsDown && !fMouseIsDown &&
      !iEvent->isAutoRepeat()) {
    // Space only arms the button; the click comes on release. A focus loss in between disarms it.
    fKeyIsDown = true;
    Redraw();
    return;
  }
  TSKCustomButtonBase::keyPressEvent(iEvent);
}

void TSKCustomButton::keyReleaseEvent(QKeyEvent* iEvent) {
  if (fKeyIsDown && !iEvent->isAutoRepeat()) {
    // fKeyIsDown is still set during the click, so handlers see the pressed state. Auto-repeat
    // releases are skipped, so holding Space gives one click.
    Click();
    fKeyIsDown = false;
    Redraw();
    return;
  }
  TSKCustomButtonBase::keyReleaseEvent(iEvent);
}

// ---------------------------------------------------------------- graphic button

TSKCustomGraphicButton::TSKCustomGraphicButton(QWidget* iParent) : TSKCustomButtonBase(iParent) {
  setFocusPolicy(Qt::NoFocus);
}

void TSKCustomGraphicButton::SetTransparent(bool iTransparent) {
  if (iTransparent == fTransparent) return;
  fTransparent = iTransparent;
  // A transparent face leaves pixels unpainted, so Qt must draw what lies beneath it again.
  setAttribute(Qt::WA_OpaquePaintEvent, !iTransparent);
  // A transparent face needs the parent's background drawn again below it.
  if (fTransparent && FullRepaint && parentWidget())
    parentWidget()->update(geometry());
  else
    Redraw();
}

bool TSKCustomGraphicButton::CanPress() const { return isVisible() && isEnabled(); }

void TSKCustomGraphicButton::paintEvent(QPaintEvent* iEvent) {
  if (!DoubleBuffered) return TSKCustomButtonBase::paintEvent(iEvent);
  QPixmap buffer(size());
  // Starts clear, so that pixels a transparent face leaves out still show the parent.
  buffer.fill(Qt::transparent);
  {
    // The inner block ends this painter before the buffer is drawn onto the widget.
    QPainter bufferPainter(&buffer);
    PaintFace(bufferPainter);
  }
  QPainter painter(this);
  painter.drawPixmap(0, 0, buffer);
}

}  // namespace skarvel
