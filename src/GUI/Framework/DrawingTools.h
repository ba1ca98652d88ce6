#pragma once
// Small drawing routines that several windows share: a busy spinner, centred
// and outlined text, a brightness measure for choosing readable text colours,
// greying of disabled controls, pictures loaded from bytes, and the preset
// custom colours of colour dialogs.
#include <QByteArray>
#include <QFont>
#include <QImage>

#include <string>
#include <vector>

#include "Classes/interfaces/GUITypes.h"
#include "Classes/text/Tools.h"

class QPainter;
class QPoint;
class QRect;
class QString;
class QWidget;

namespace skarvel {

// Twelve spokes from dark to light grey; the caller advances iPhase by one per tick.
void DrawBusySpinner(QPainter& iPainter, const QPoint& iCentre, int iSize, int iPhase);
// The text in the painter's font, centred in the rectangle.
void DrawCenteredText(QPainter& iPainter, const QRect& iRect, const QString& iText);
// Letters stroked with the painter's pen and filled with its brush; iY is the text's top.
void DrawOutlinedText(QPainter& iPainter, int iX, int iY, const QString& iText);
// sqrt(0.299 R² + 0.587 G² + 0.114 B²), 0 (black) to 255 (white); system colours resolved first.
float GetColorBrightness(TColor iColor);
// Enables or disables the control; its text turns black or grey ($808080).
void SetControlEnabledColor(QWidget& iControl, bool iEnabled);
// A picture from the bytes, scaled down to fit iMaxSize x iMaxSize (centred,
// proportions kept) when iMaxSize > 0 and it is larger; false when the bytes are no picture.
bool LoadImageFromBytes(QImage& oImage, const QByteArray& iBytes, int iMaxSize);
// The picture fitted into a square of iSize, centred on a transparent ground.
QImage FitImageCentred(const QImage& iImage, int iSize);
// A font setting as a painter font: name, size in points (0 keeps the default), styles.
QFont FontToQFont(const TFont& iFont);
// "ColorA=3C4CE7" ... "ColorG=B6599B": red, orange, yellow, green, cyan, blue and
// purple of the palette, in the colour dialog's BGR order.
void AddDefaultCustomColors(std::vector<std::string>& ioLines);

}  // namespace skarvel

namespace skarvel {

class IInstanceData;
class IPlaylistItem;

// The item's own picture: its embedded bytes, else its icon file (relative
// names below the instance's icon folder), else iDefault; greyed when asked
// and fitted into iSize x iSize. False, and oImage unchanged, when there is
// no picture or it cannot be read.
bool LoadItemIconImage(IInstanceData& iInstance, QImage& oImage, IPlaylistItem& iItem, bool iGrayscale, int iSize,
                       const QByteArray& iDefault = {});

// A colour dialog, fully opened, with the preset custom colours; the chosen
// colour on OK, iColor otherwise.
TColor SelectColor(QWidget* iOwner, TColor iColor);

}  // namespace skarvel
