#pragma once
// The picker over the 4096 logic IDs of a DHD console, with a word filter
// over IDs and descriptions; both DHD settings dialogs open it from their
// "..." buttons.
#include <QDialog>

#include <functional>

#include "modules/DHD/DHDToolbox.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace skarvel {

class TDHDSelectLogicForm : public QDialog {
  Q_OBJECT
public:
  explicit TDHDSelectLogicForm(QWidget* iOwner = nullptr);
  void SetDescriptions(const TDHDNameValueLines& iLines);
  // Selects, focuses and shows the row; an ID outside 0..4095 is a programming error.
  void SetValue(int iLogic);
  // The selected logic ID, 0 without a selection.
  int GetValue() const;
  QLineEdit* Filter() const { return fFilter; }
  QTreeWidget* List() const { return fList; }
  QPushButton* OkButton() const { return fOk; }
  // Shows the picker modally; true when it was closed with OK.
  bool Run();

  // Tests drive the real picker in place of its modal loop; nullptr restores the loop.
  using TRunner = std::function<bool(TDHDSelectLogicForm& ioForm)>;
  static void SetRunner(TRunner iRunner);

private:
  void ApplyFilter();
  void UpdateOk();

  TDHDLogicDescriptions fDescriptions;
  QLineEdit* fFilter;
  QTreeWidget* fList;
  QPushButton* fOk;
};

// Opens the picker over the descriptions with the edit's number selected and
// writes the chosen ID into the edit on OK.
bool DHDSelectLogicForEdit(QWidget* iOwner, const TDHDNameValueLines& iDescriptions, QLineEdit& ioEdit);

}  // namespace skarvel
