#pragma once
// How well one colour reads on another, and a colour made to read.
#include <QColor>

namespace skarvel {

// The contrast ratio of two colours as the accessibility guidelines reckon it
// (1 for equal colours to 21 for black on white).
double ContrastRatio(const QColor& iA, const QColor& iB);

// iText where it reads on iBackground (a contrast of at least iMinimum to 1);
// else iText mixed towards black or white, whichever reads better, no further
// than it takes: a coloured text keeps as much of its colour as it can.
QColor ShadedToRead(const QColor& iText, const QColor& iBackground, double iMinimum = 4.5);

}  // namespace skarvel
