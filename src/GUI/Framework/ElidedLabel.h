#pragma once
// A one-line label that never widens its window: however long its text, it
// asks for no more room than a few letters and shows what fits, ending in
// "…"; while it is cut, its tooltip shows the whole text. text() keeps
// the whole text.
#include <QLabel>

namespace skarvel {

class TElidedLabel : public QLabel {
public:
  explicit TElidedLabel(QWidget* iParent = nullptr);
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;
  // The text as it is drawn at the label's present width.
  QString ShownText() const;

protected:
  bool event(QEvent* iEvent) override;
  void paintEvent(QPaintEvent* iEvent) override;
};

}  // namespace skarvel
