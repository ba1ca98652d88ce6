/*
 * Measures how well text reads on a background and shades it just enough. ShadedToRead moves the
 * text towards black or white, testing each mix with ContrastRatio, which compares relative
 * luminances.
 */
#include "GUI/Framework/ColorContrast.h"

#include <algorithm>
#include <cmath>

namespace skarvel {

namespace {

double Luminance(const QColor& iColor) {
  // Undoes the sRGB gamma, since the weights below apply to linear light.
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(iColor.redF()) + 0.7152 * channel(iColor.greenF()) + 0.0722 * channel(iColor.blueF());
}

QColor Mixed(const QColor& iFrom, const QColor& iTo, double iShare) {
  auto mix = [&](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * iShare)); };
  return QColor(mix(iFrom.red(), iTo.red()), mix(iFrom.green(), iTo.green()), mix(iFrom.blue(), iTo.blue()));
}

}  // namespace

double ContrastRatio(const QColor& iA, const QColor& iB) {
  const double a = Luminance(iA), b = Luminance(iB);
  // Runs from 1 for equal colours to 21 for black on white (1.05 / 0.05), whichever comes first.
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ShadedToRead(const QColor& iText, const QColor& iBackground, double iMinimum) {
  const QColor text(iText.red(), iText.green(), iText.blue());
  const QColor background(iBackground.red(), iBackground.green(), iBackground.blue());
  if (ContrastRatio(text, background) >= iMinimum) return text;
  const QColor black(Qt::black), white(Qt::white);
  const QColor target = ContrastRatio(black, background) >= ContrastRatio(white, background) ? black : white;
  // The contrast grows with the share of the target: the least share that reads.
  double low = 0, high = 1;
  // Sixteen halvings narrow the share to 1/65536. If no share reaches iMinimum, high stays 1 and
  // the result is pure black or white.
  for (int step = 0; step < 16; ++step) {
    const double share = (low + high) / 2;
    if (ContrastRatio(Mixed(text, target, share), background) >= iMinimum)
      high = share;
    else
      low = share;
  }
  return Mixed(text, target, high);
}

}  // namespace skarvel
