#pragma once
// A studio clock made of round dots: twelve hour marks, an inner ring of
// second dots that fills up during each minute, and four slanted
// seven-segment digits with a colon for hours and minutes, all in one dot
// colour on a background colour. It shows the instance's corrected time and
// repaints only when the second changes (polled five times a second); the
// face is drawn off screen and copied in one step.
#include <QPoint>
#include "GUI/Framework/ClockTimer.h"
#include <QWidget>

#include <array>
#include <vector>

#include "GUI/Framework/ColorConfig.h"

class QPainter;

namespace skarvel {

class IInstanceData;

// The lit segments of each digit: 0 top, 1 upper left, 2 upper right,
// 3 middle, 4 lower left, 5 lower right, 6 bottom (bit n = segment n).
extern const std::array<uint8_t, 10> LEDDigitSegments;

// The sizes of a face of iWidth × iHeight: the radius of the hour marks, a
// digit's width and height and the dot diameter (0: nothing fits).
struct TLEDClockGeometry {
  int R = 0;
  int A = 0;
  int B = 0;
  int D = 0;
};
TLEDClockGeometry LEDClockGeometry(int iWidth, int iHeight);

// The dots of one digit with its top left at (iX0, iY0), as the top left
// corners of d × d boxes.
void AddLEDDigitDots(std::vector<QPoint>& ioDots, int iDigit, int iX0, int iY0, int iA, int iB, int iD);
// Every dot of the face at iHour:iMinute:iSecond.
std::vector<QPoint> LEDClockDots(int iWidth, int iHeight, int iHour, int iMinute, int iSecond);
// Paints the whole face onto iCanvas (background first).
void PaintLEDClockFace(QPainter& iCanvas, int iWidth, int iHeight, int iHour, int iMinute, int iSecond,
                       const QColor& iBackground, const QColor& iDots);

class TLEDClock : public QWidget {
  Q_OBJECT
public:
  TLEDClock(QWidget* iParent, IInstanceData& iInstance);

  TColorConfig BackgroundColor() const { return fBackgroundColor; }
  TColorConfig DotColor() const { return fDotColor; }
  // Store the colour and repaint at once.
  void SetBackgroundColor(const TColorConfig& iColor);
  void SetDotColor(const TColorConfig& iColor);
  // The five-times-a-second poll: repaints when the second of the corrected
  // time is not the one last drawn.
  void Tick();
  // The face as it looks now, W × H of the control.
  QImage RenderFace();
  // How often the face was scheduled for a repaint.
  int RepaintCount() const { return fRepaints; }

protected:
  void paintEvent(QPaintEvent* iEvent) override;

private:
  QColor Effective(const TColorConfig& iColor);
  void Repaint();
  IInstanceData& fInstance;
  TClockTimer fTimer;
  TColorConfig fBackgroundColor{TColor(0)};
  TColorConfig fDotColor{TColor(0x0000FF)};
  unsigned fLastSecond = ~0u;  // of the day, last shown
  int fRepaints = 0;
};

}  // namespace skarvel
