/*
 * Paints a clock face of dots: twelve hour marks, a growing ring of seconds and slanted
 * seven-segment digits for hour and minute. LEDClockGeometry derives the sizes from the shorter
 * side, LEDClockDots turns a time into dot positions, and PaintLEDClockFace draws them. TLEDClock
 * asks for a repaint when the second of the instance's clock changes; painting reads that clock
 * again, so the face shows the time of drawing.
 */
#include "GUI/Framework/LEDClock.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SkinManager.h"

namespace skarvel {

namespace {
// Packs segment numbers into bits: {2, 5} gives 4 + 32 = 36. Segment 0 is the top, 1 upper left, 2
// upper right, 3 the middle, 4 lower left, 5 lower right, 6 the bottom.
constexpr uint8_t Segments(std::initializer_list<int> iLit) {
  uint8_t bits = 0;
  for (int s : iLit) bits = static_cast<uint8_t>(bits | (1u << s));
  return bits;
}
// The table is indexed unchecked, so iDigit must be 0 to 9; AddLEDDigitDots turns others away
// first.
bool Lit(int iDigit, int iSegment) { return (LEDDigitSegments[static_cast<size_t>(iDigit)] >> iSegment) & 1u; }
int Cut(double iValue) { return static_cast<int>(std::trunc(iValue)); }
}  // namespace

const std::array<uint8_t, 10> LEDDigitSegments = {
    Segments({0, 1, 2, 4, 5, 6}), Segments({2, 5}),          Segments({0, 2, 3, 4, 6}), Segments({0, 2, 3, 5, 6}),
    Segments({1, 2, 3, 5}),       Segments({0, 1, 3, 5, 6}), Segments({0, 1, 3, 4, 5, 6}), Segments({0, 2, 5}),
    Segments({0, 1, 2, 3, 4, 5, 6}), Segments({0, 1, 2, 3, 5, 6})};

// A face of 220 by 220 gives R 100, A 40, B 60 and D 6. A shorter side under 54 cuts D to 0, and
// then no dots are made.
TLEDClockGeometry LEDClockGeometry(int iWidth, int iHeight) {
  TLEDClockGeometry g;
  g.R = std::min(iWidth, iHeight) / 2 - 10;
  g.A = Cut(g.R / 2.5);
  g.B = Cut(g.R / 2.5 * 1.5);
  g.D = Cut(g.R / 2.5 * 1.5 / 10);
  return g;
}

void AddLEDDigitDots(std::vector<QPoint>& ioDots, int iDigit, int iX0, int iY0, int iA, int iB, int iD) {
  if (iDigit < 0 || iDigit > 9) return;
  // With iA 40, iB 60 and iD 6 the step is 0.75, wd 33 and hd 57, so row 0 leans 7.5 further right
  // than row 10.
  const double step = iD / 8.0;
  const int wd = Cut(iA - 5 * step - iD / 2.0);
  const int hd = Cut(iB - iD / 2.0);
  // Rows 0, 5 and 10 carry the horizontal segments: four dots in the inner columns.
  for (int i = 0; i <= 10; ++i) {
    if (!((i == 0 && Lit(iDigit, 0)) || (i == 5 && Lit(iDigit, 3)) || (i == 10 && Lit(iDigit, 6)))) continue;
    const int y = Cut(iY0 + hd / 10.0 * i);
    for (int j = 0; j < 4; ++j) ioDots.emplace_back(Cut((j + 0.5) * wd / 5.0 + iX0 + (10 - i) * step), y);
  }
  // Rows 1 to 8 carry the vertical segments in the outer columns; the lower
  // half sits half a row lower, and every row is shifted right by its slant.
  for (int i = 1; i <= 8; ++i) {
    // With hd 57, rows 1 to 4 lie 6 to 24 below iY0 and rows 5 to 8 lie 33 to 51, which leaves a
    // gap for the middle segment at 28.
    const int y = i <= 4 ? Cut(iY0 + hd / 9.5 * i) : Cut(iY0 + hd / 9.5 * (i + 0.5));
    const double slant = (10 - i) * step;
    if ((i <= 4 && Lit(iDigit, 1)) || (i >= 5 && Lit(iDigit, 4))) ioDots.emplace_back(Cut(iX0 + slant), y);
    if ((i <= 4 && Lit(iDigit, 2)) || (i >= 5 && Lit(iDigit, 5)))
      ioDots.emplace_back(Cut(iX0 + 4.0 * wd / 5.0 + slant), y);
  }
}

std::vector<QPoint> LEDClockDots(int iWidth, int iHeight, int iHour, int iMinute, int iSecond) {
  std::vector<QPoint> dots;
  const TLEDClockGeometry g = LEDClockGeometry(iWidth, iHeight);
  if (g.D <= 0) return dots;
  const double cx = iWidth / 2.0;
  const double cy = iHeight / 2.0;
  const int d = g.D;
  auto ring = [&](int iRadius, double iAngle) {
    // A dot is kept as the top left corner of its circle, so half a diameter comes off.
    dots.emplace_back(Cut(cx + iRadius * std::cos(iAngle) - d / 2.0), Cut(cy + iRadius * std::sin(iAngle) - d / 2.0));
  };
  for (int i = 0; i < 12; ++i) ring(g.R, i * std::numbers::pi / 6);
  // Second 0 is one dot at twelve o'clock; the ring grows clockwise.
  const int second = std::clamp(iSecond, 0, 59);
  // Angle 0 points to three o'clock and y grows downwards, so taking off 15 steps of 6 degrees
  // puts second 0 at the top.
  for (int i = 0; i <= second; ++i) ring(g.R - d, (i - 15) * std::numbers::pi / 30);
  // The lower dot of the colon lies further left, with the slant of the digits.
  dots.emplace_back(Cut(cx + d / 8.0), Cut(cy - g.B / 5.0));
  dots.emplace_back(Cut(cx - 5.0 * d / 8.0), Cut(cy + g.B / 5.0));
  const int y0 = Cut(cy - g.B / 2.0);
  const int hour = std::clamp(iHour, 0, 23);
  const int minute = std::clamp(iMinute, 0, 59);
  // The digits start one A apart, but 1.2 A between hour and minute, where the colon stands.
  AddLEDDigitDots(dots, hour / 10, Cut(cx - 2.1 * g.A), y0, g.A, g.B, d);
  AddLEDDigitDots(dots, hour % 10, Cut(cx - 1.1 * g.A), y0, g.A, g.B, d);
  AddLEDDigitDots(dots, minute / 10, Cut(cx + 0.1 * g.A), y0, g.A, g.B, d);
  AddLEDDigitDots(dots, minute % 10, Cut(cx + 1.1 * g.A), y0, g.A, g.B, d);
  return dots;
}

void PaintLEDClockFace(QPainter& iCanvas, int iWidth, int iHeight, int iHour, int iMinute, int iSecond,
                       const QColor& iBackground, const QColor& iDots) {
  // Filled before the size test, so a face too small for dots still gets its background. The
  // widget sets WA_OpaquePaintEvent, so Qt erases nothing beforehand.
  iCanvas.fillRect(0, 0, iWidth, iHeight, iBackground);
  const int d = LEDClockGeometry(iWidth, iHeight).D;
  if (d <= 0) return;
  iCanvas.setRenderHint(QPainter::Antialiasing, true);
  iCanvas.setPen(Qt::NoPen);
  iCanvas.setBrush(iDots);
  for (const QPoint& dot : LEDClockDots(iWidth, iHeight, iHour, iMinute, iSecond))
    iCanvas.drawEllipse(QRectF(dot.x(), dot.y(), d, d));
}

TLEDClock::TLEDClock(QWidget* iParent, IInstanceData& iInstance) : QWidget(iParent), fInstance(iInstance) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(16, 16);
  connect(&fTimer, &TClockTimer::timeout, this, &TLEDClock::Tick);
  fTimer.start(200);
}

void TLEDClock::SetBackgroundColor(const TColorConfig& iColor) {
  fBackgroundColor = iColor;
  Repaint();
}

void TLEDClock::SetDotColor(const TColorConfig& iColor) {
  fDotColor = iColor;
  Repaint();
}

void TLEDClock::Tick() {
  // The face shows the time of day to the second: a jump of whole minutes turns it too.
  const TDateTimeParts now = DecodeDateTime(fInstance.FakeNow());
  const auto second = static_cast<unsigned>(now.Hour * 3600 + now.Minute * 60 + now.Second);
  // Tests for a different second, not a later one, so midnight and a clock set back repaint too.
  if (second == fLastSecond) return;
  fLastSecond = second;
  Repaint();
}

void TLEDClock::Repaint() {
  // Counts requests, not paint events: Qt may merge several update() calls into one.
  ++fRepaints;
  update();
}

QColor TLEDClock::Effective(const TColorConfig& iColor) {
  // Without the GUI's core module the colours resolve on a palette of their own.
  ISkinManagerPtr skin;
  // A lookup that throws and one that gives null end in the same fallback.
  try {
    skin = GetInstanceSkinManager(fInstance);
  } catch (const std::exception&) {
  }
  if (skin) return ColorToQColor(skin->GetEffectiveColor(iColor));
  TSkinPalette palette;
  return ColorToQColor(palette.GetEffectiveColor(iColor));
}

QImage TLEDClock::RenderFace() {
  // QPainter cannot draw on an empty image, hence at least one pixel each way.
  QImage face(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
  const TDateTimeParts now = DecodeDateTime(fInstance.FakeNow());
  QPainter painter(&face);
  PaintLEDClockFace(painter, width(), height(), now.Hour, now.Minute, now.Second, Effective(fBackgroundColor),
                    Effective(fDotColor));
  return face;
}

void TLEDClock::paintEvent(QPaintEvent*) {
  const QImage face = RenderFace();
  QPainter painter(this);
  painter.drawImage(0, 0, face);
}

}  // namespace skarvel
