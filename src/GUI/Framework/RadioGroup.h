#pragma once
// A titled group of radio buttons chosen by index, as settings dialogs use it.
#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

namespace skarvel {

class TRadioGroup : public QGroupBox {
  Q_OBJECT
public:
  explicit TRadioGroup(const QString& iTitle, const QStringList& iItems = {}, QWidget* iParent = nullptr);
  void AddItem(const QString& iText);
  int Count() const { return static_cast<int>(fGroup->buttons().size()); }
  // -1 when no button is checked.
  int ItemIndex() const;
  void SetItemIndex(int iIndex);

signals:
  void ItemIndexChanged(int iIndex);

private:
  QButtonGroup* fGroup;
};

}  // namespace skarvel
