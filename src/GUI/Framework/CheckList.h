#pragma once
// A list of check boxes over an enumeration set: one row per offered member
// with its caption; members not offered are kept as they were.
#include <QListWidget>

#include "Classes/core/Enums.h"

namespace skarvel {

class TCheckList : public QListWidget {
  Q_OBJECT
public:
  explicit TCheckList(QWidget* iParent = nullptr);

  // One row per member of iOffered, in enumeration order, captioned as the type says.
  void SetMembers(const TEnumTypeInfo& iType, const TOrdinalSet& iOffered);
  // Ticks the offered members that iSet holds.
  void SetChecked(const TOrdinalSet& iSet);
  // iSet with the offered members as ticked.
  TOrdinalSet Checked(TOrdinalSet iSet) const;

signals:
  void Toggled();

private:
  std::vector<int> fOrdinals;  // by row
};

}  // namespace skarvel
