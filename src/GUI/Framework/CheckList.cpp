/*
 * Shows an enumeration set as tickable rows. SetMembers must run first: it fills fOrdinals in step
 * with the rows, and SetChecked and Checked translate through it. Offering ordinals 0 and 2 makes
 * row 1 stand for ordinal 2.
 */
#include "GUI/Framework/CheckList.h"

#include "GUI/Framework/Translate.h"

namespace skarvel {

TCheckList::TCheckList(QWidget* iParent) : QListWidget(iParent) {
  connect(this, &QListWidget::itemChanged, this, [this] { emit Toggled(); });
}

void TCheckList::SetMembers(const TEnumTypeInfo& iType, const TOrdinalSet& iOffered) {
  // Each itemChanged emits Toggled, so signals stay blocked while rows are built; the previous
  // state is restored in case the caller had already blocked them.
  const bool blocked = blockSignals(true);
  clear();
  fOrdinals.clear();
  for (int i = 0; i < iType.Count(); ++i) {
    if (!iOffered.Contains(i)) continue;
    auto* item = new QListWidgetItem(QString::fromStdString(Translate(iType.Caption(i))), this);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    fOrdinals.push_back(i);
  }
  blockSignals(blocked);
}

void TCheckList::SetChecked(const TOrdinalSet& iSet) {
  const bool blocked = blockSignals(true);
  for (int row = 0; row < count(); ++row)
    item(row)->setCheckState(iSet.Contains(fOrdinals[row]) ? Qt::Checked : Qt::Unchecked);
  blockSignals(blocked);
}

TOrdinalSet TCheckList::Checked(TOrdinalSet iSet) const {
  for (int row = 0; row < count(); ++row) {
    if (item(row)->checkState() == Qt::Checked) iSet.Include(fOrdinals[row]);
    else iSet.Exclude(fOrdinals[row]);
  }
  return iSet;
}

}  // namespace skarvel
