/*
 * Runs dialogs through one replaceable runner shared by the whole program, falling back to exec()
 * while it is empty. Scopes swap the runner and must end in reverse order of their creation, since
 * each restores what it found.
 */
#include "GUI/DB/DBModalRunner.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QPushButton>

namespace skarvel {

namespace {
TDBDialogRunner& CurrentRunner() {
  // Created empty on first use, so it is ready whichever code asks first.
  static TDBDialogRunner runner;
  return runner;
}
}  // namespace

QPushButton* AddDBDialogButtons(QDialog& ioDialog, QBoxLayout& ioLayout, const char* iOkText) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &ioDialog);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setText(DBText(iOkText));
  ok->setDefault(true);
  buttons->button(QDialogButtonBox::Cancel)->setText(DBText("Cancel"));
  ioLayout.addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &ioDialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &ioDialog, &QDialog::reject);
  return ok;
}

int RunDBDialog(QDialog& ioDialog) {
  if (!CurrentRunner()) return ioDialog.exec();
  ioDialog.show();
  // The runner's answer is passed on unchanged as the dialog's result.
  const int result = CurrentRunner()(ioDialog);
  ioDialog.hide();
  return result;
}

TDBDialogRunnerScope::TDBDialogRunnerScope(TDBDialogRunner iRunner) : fPrevious(CurrentRunner()) {
  CurrentRunner() = std::move(iRunner);
}

TDBDialogRunnerScope::~TDBDialogRunnerScope() { CurrentRunner() = std::move(fPrevious); }

}  // namespace skarvel
