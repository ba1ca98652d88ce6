/*
 * Keeps radio buttons in an exclusive QButtonGroup whose ids are the item indexes, so index and
 * button convert directly. User clicks come out as ItemIndexChanged.
 */
#include "GUI/Framework/RadioGroup.h"

#include <QRadioButton>
#include <QVBoxLayout>

namespace skarvel {

TRadioGroup::TRadioGroup(const QString& iTitle, const QStringList& iItems, QWidget* iParent)
    : QGroupBox(iTitle, iParent), fGroup(new QButtonGroup(this)) {
  // Installs itself as the widget's layout, which AddItem needs.
  new QVBoxLayout(this);
  for (const QString& item : iItems) AddItem(item);
  // idClicked does not fire for setChecked, so SetItemIndex emits no ItemIndexChanged.
  connect(fGroup, &QButtonGroup::idClicked, this, &TRadioGroup::ItemIndexChanged);
}

void TRadioGroup::AddItem(const QString& iText) {
  auto* button = new QRadioButton(iText, this);
  layout()->addWidget(button);
  // Count() is taken before the button joins: ids run 0, 1, 2.
  fGroup->addButton(button, Count());
}

int TRadioGroup::ItemIndex() const { return fGroup->checkedId(); }

void TRadioGroup::SetItemIndex(int iIndex) {
  if (QAbstractButton* button = fGroup->button(iIndex)) {
    button->setChecked(true);
    return;
  }
  // An exclusive group keeps one button checked; leaving it to clear all.
  fGroup->setExclusive(false);
  for (QAbstractButton* button : fGroup->buttons()) button->setChecked(false);
  fGroup->setExclusive(true);
}

}  // namespace skarvel
