#pragma once
// A number edit with its up-down control: any typed number moves the
// control, held to its range ("200" in a box up to 168 gives 168, not the
// refused third digit); text that is no number keeps the position.
#include <QSpinBox>
#include <QValidator>

#include <algorithm>

namespace skarvel {

class TDBNumberBox final : public QSpinBox {
 public:
  TDBNumberBox(QWidget* iOwner, int iMaximum) : QSpinBox(iOwner) {
    setRange(0, iMaximum);
    setAccelerated(true);
  }

 protected:
  QValidator::State validate(QString& ioText, int&) const override {
    const QString text = ioText.trimmed();
    if (text.isEmpty()) return QValidator::Intermediate;
    for (const QChar c : text)
      if (!c.isDigit()) return QValidator::Invalid;
    return QValidator::Acceptable;
  }
  int valueFromText(const QString& iText) const override {
    bool ok = false;
    const qlonglong typed = iText.trimmed().toLongLong(&ok);
    if (!ok) return value();
    return static_cast<int>(std::clamp<qlonglong>(typed, minimum(), maximum()));
  }
  void fixup(QString& ioText) const override { ioText = textFromValue(valueFromText(ioText)); }
};

}  // namespace skarvel
