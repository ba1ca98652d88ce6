/*
 * Draws plain text cut to the label's present width. The size hints claim only a small width, so a
 * layout can squeeze the label. Painting and the tooltip test both go through ShownText, so what
 * is drawn and what counts as cut agree.
 */
#include "GUI/Framework/ElidedLabel.h"

#include <QEvent>
#include <algorithm>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>

namespace skarvel {

namespace {
// Room asked for beyond the frame: a few average letters.
constexpr int LettersAskedFor = 6;
}  // namespace

TElidedLabel::TElidedLabel(QWidget* iParent) : QLabel(iParent) {
  // Ignored lets the layout give any width whatever the hint says; the height still follows the
  // hint.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
}

QSize TElidedLabel::minimumSizeHint() const {
  const QSize full = QLabel::minimumSizeHint();
  const int frame = 2 * frameWidth() + 2 * margin() + contentsMargins().left() + contentsMargins().right();
  return {frame + LettersAskedFor * fontMetrics().averageCharWidth(), full.height()};
}

QSize TElidedLabel::sizeHint() const { return minimumSizeHint(); }

QString TElidedLabel::ShownText() const {
  // Only the first line: a log entry may hold more.
  QString line = text();
  // A text of "one", a line break and "two" shows as "one …" even where there is room for more.
  if (const auto end = line.indexOf(QLatin1Char('\n')); end >= 0) line = line.left(end) + QStringLiteral(" …");
  return fontMetrics().elidedText(line, Qt::ElideRight, std::max(0, contentsRect().width() - 2 * margin()));
}

void TElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  QStyleOption option;
  option.initFrom(this);
  style()->drawItemText(&painter, area, static_cast<int>(alignment()) | Qt::TextSingleLine, option.palette, isEnabled(),
                        ShownText(), foregroundRole());
}

bool TElidedLabel::event(QEvent* iEvent) {
  // A tooltip set on the label itself goes the base class's way.
  if (iEvent->type() == QEvent::ToolTip && toolTip().isEmpty() && ShownText() != text()) {
    QToolTip::showText(static_cast<QHelpEvent*>(iEvent)->globalPos(), text(), this);
    return true;
  }
  return QLabel::event(iEvent);
}

}  // namespace skarvel
