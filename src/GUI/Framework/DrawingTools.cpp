/*
 * Paints small shapes and text, decodes and fits pictures, and converts between the program's
 * colour and font values and Qt's. The functions keep no state of their own; they work on the
 * painter, widget or output passed in. Both picture loaders decode into a local image and hand
 * over the result only on success, using FitImageCentred for the square form. SelectColor reads
 * its presets back from the text lines that AddDefaultCustomColors writes, so the format of those
 * lines ties the two together.
 */
#include "GUI/Framework/DrawingTools.h"

#include <QColorDialog>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>

#include "Classes/interfaces/GUITypes.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Instance/services/InstanceRunInfo.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

// Spokes run from half of iSize to iSize away from the centre, so iSize is a radius and the figure
// is twice as wide. Grey levels go from 32 to 11 * 12 + 32 = 164. At phase 0 the darkest spoke
// points right; at phase 1 it is spoke 11, at 30 degrees below, so the wheel turns clockwise. The
// painter keeps the last pen set here.
void DrawBusySpinner(QPainter& iPainter, const QPoint& iCentre, int iSize, int iPhase) {
  const int width = std::max(1, iSize / 6);
  const double s = iSize;
  for (int i = 0; i < 12; ++i) {
    // A negative phase still walks the same twelve levels.
    const int level = (((iPhase + i) % 12 + 12) % 12) * 12 + 32;
    iPainter.setPen(QPen(QColor(level, level, level), width));
    const double a = 2 * std::numbers::pi * (12 - i) / 12;
    const QPoint from(iCentre.x() + static_cast<int>(std::lround(std::cos(a) * s / 2)),
                      iCentre.y() + static_cast<int>(std::lround(std::sin(a) * s / 2)));
    const QPoint to(iCentre.x() + static_cast<int>(std::lround(std::cos(a) * s)),
                    iCentre.y() + static_cast<int>(std::lround(std::sin(a) * s)));
    iPainter.drawLine(from, to);
  }
}

void DrawCenteredText(QPainter& iPainter, const QRect& iRect, const QString& iText) {
  const QFontMetrics metrics(iPainter.font());
  const int x = iRect.left() + (iRect.width() - metrics.horizontalAdvance(iText)) / 2;
  const int y = iRect.top() + (iRect.height() - metrics.height()) / 2;
  // drawText takes the baseline, hence the added ascent: in a rectangle 40 high with top 0, a font
  // of height 16 and ascent 12 starts at 12 and has its baseline at 24. Text wider than the
  // rectangle sticks out on both sides.
  iPainter.drawText(QPoint(x, y + metrics.ascent()), iText);
}

void DrawOutlinedText(QPainter& iPainter, int iX, int iY, const QString& iText) {
  QPainterPath path;
  path.addText(QPointF(iX, iY + QFontMetrics(iPainter.font()).ascent()), iPainter.font(), iText);
  iPainter.save();
  iPainter.setBackgroundMode(Qt::TransparentMode);
  iPainter.drawPath(path);
  iPainter.restore();
}

float GetColorBrightness(TColor iColor) {
  const TColor rgb = ColorToRGB(iColor);
  // Red sits in the low byte. The weights make equal channel values look unequal: pure green gives
  // about 195, pure blue about 86.
  const float r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
  return std::sqrt(0.299f * r * r + 0.587f * g * g + 0.114f * b * b);
}

void SetControlEnabledColor(QWidget& iControl, bool iEnabled) {
  iControl.setEnabled(iEnabled);
  QPalette palette = iControl.palette();
  const QColor text = iEnabled ? QColor(0, 0, 0) : QColor(0x80, 0x80, 0x80);
  // A disabled widget paints from the Disabled group, so the colour has to be set there as well as
  // in the two enabled groups.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    palette.setColor(group, QPalette::WindowText, text);
    palette.setColor(group, QPalette::Text, text);
    palette.setColor(group, QPalette::ButtonText, text);
  }
  iControl.setPalette(palette);
}

QImage FitImageCentred(const QImage& iImage, int iSize) {
  // Smaller pictures are enlarged too. A picture of 200 x 100 with iSize 50 becomes 50 x 25 and is
  // drawn at (0, 12), with transparent bands above and below.
  const QImage scaled = iImage.scaled(iSize, iSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QImage result(iSize, iSize, QImage::Format_ARGB32_Premultiplied);
  result.fill(Qt::transparent);
  QPainter painter(&result);
  painter.drawImage((iSize - scaled.width()) / 2, (iSize - scaled.height()) / 2, scaled);
  return result;
}

bool LoadImageFromBytes(QImage& oImage, const QByteArray& iBytes, int iMaxSize) {
  QImage image;
  if (!image.loadFromData(iBytes)) return false;
  // The result is either the picture at its own size or, when one side is too long, a full square
  // of iMaxSize; a smaller picture is not padded.
  if (iMaxSize > 0 && (image.width() > iMaxSize || image.height() > iMaxSize)) image = FitImageCentred(image, iMaxSize);
  oImage = image;
  return true;
}

void AddDefaultCustomColors(std::vector<std::string>& ioLines) {
  const TPredefinedColor colors[] = {pcRed, pcOrange, pcYellow, pcGreen, pcCyan, pcBlue, pcPurple};
  char letter = 'A';
  for (TPredefinedColor color : colors) {
    // Room for "ColorA=", eight hexadecimal digits and the closing zero.
    char line[16];
    // TColor keeps red in the low byte, so its hexadecimal form is already BGR.
    std::snprintf(line, sizeof line, "Color%c=%06X", letter++, static_cast<unsigned>(PredefinedColorToColor(color)));
    ioLines.emplace_back(line);
  }
}

bool LoadItemIconImage(IInstanceData& iInstance, QImage& oImage, IPlaylistItem& iItem, bool iGrayscale, int iSize,
                       const QByteArray& iDefault) {
  try {
    const TBytes bytes = iItem.GetIconData();
    std::string file = iItem.GetIconFilename();
    QImage image;
    // The first source present decides: embedded bytes that do not decode give false and do not
    // fall back to the file or to iDefault, and an unreadable file does not fall back either.
    if (!bytes.empty()) {
      if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size())))
        return false;
    } else if (!file.empty()) {
      // Stored names may use either separator; the icon folder is joined, the process's folder left alone.
      std::replace(file.begin(), file.end(), '\\', '/');
      std::filesystem::path path(file);
      // Without the service or a set icon folder the path stays relative, and is then resolved
      // against the process's current folder.
      if (path.is_relative())
        if (auto runInfo = iInstance.GetService<IInstanceRunInfo>(); runInfo && !runInfo->GetIconFolder().empty())
          path = std::filesystem::path(runInfo->GetIconFolder()) / path;
      if (!image.load(QString::fromStdString(path.string()))) return false;
    } else if (iDefault.isEmpty() || !image.loadFromData(iDefault)) {
      return false;
    }
    if (iGrayscale) {
      // setPixel expects a palette index in indexed formats, so the picture is brought to 32 bits
      // first. Alpha is carried over, which keeps transparent edges.
      image = image.convertToFormat(QImage::Format_ARGB32);
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
          const QRgb pixel = image.pixel(x, y);
          const int gray = qGray(pixel);
          image.setPixel(x, y, qRgba(gray, gray, gray, qAlpha(pixel)));
        }
    }
    oImage = FitImageCentred(image, iSize);
    return true;
  } catch (const std::exception&) {
    return false;  // a missing icon is no error worth a message
  }
}

TColor SelectColor(QWidget* iOwner, TColor iColor) {
  std::vector<std::string> lines;
  AddDefaultCustomColors(lines);
  for (size_t i = 0; i < lines.size(); ++i) {
    const TColor bgr = static_cast<TColor>(std::stoul(lines[i].substr(lines[i].find('=') + 1), nullptr, 16));
    // Undoes the BGR text: "3C4CE7" is read as 0x3C4CE7, whose low byte E7 is red, 4C green and 3C
    // blue. The custom slots belong to QColorDialog as a whole, so other Qt colour dialogs of the
    // program show them too.
    QColorDialog::setCustomColor(static_cast<int>(i), QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF));
  }
  const QColor rgb(static_cast<int>(ColorToRGB(iColor) & 0xFF), static_cast<int>(ColorToRGB(iColor) >> 8 & 0xFF),
                   static_cast<int>(ColorToRGB(iColor) >> 16 & 0xFF));
  QColorDialog dialog(rgb, iOwner);
  dialog.setOptions(QColorDialog::DontUseNativeDialog);
  // Cancelling returns iColor itself and not its resolved RGB value, so a system colour stays a
  // system colour.
  if (dialog.exec() != QDialog::Accepted) return iColor;
  const QColor c = dialog.selectedColor();
  return RGBToColor(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
}

QFont FontToQFont(const TFont& iFont) {
  QFont font(QString::fromStdString(iFont.Name));
  if (iFont.Size > 0) font.setPointSize(iFont.Size);
  font.setBold(iFont.Style & fsBold);
  font.setItalic(iFont.Style & fsItalic);
  font.setUnderline(iFont.Style & fsUnderline);
  font.setStrikeOut(iFont.Style & fsStrikeOut);
  return font;
}

}  // namespace skarvel
