/*
 * Shows three masked password fields and holds the dialog open until the new password passes
 * Problem(). OK calls accept(), which closes the dialog or shows the reason it cannot. The entries
 * stay readable afterwards through the accessors, as the caller needs them to try the change and
 * to refill a new dialog.
 */
#include "GUI/DB/SimpleAuthChangePasswordForm.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/DB/DBModalRunner.h"

namespace skarvel {

TSimpleAuthChangePasswordForm::TSimpleAuthChangePasswordForm(QWidget* iOwner) : QDialog(iOwner) {
  setWindowTitle(DBText("Change Password"));
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QFormLayout;
  auto masked = [this] {
    auto* edit = new QLineEdit(this);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
  };
  fOld = masked();
  fNew = masked();
  fConfirm = masked();
  fields->addRow(DBText("Old password:"), fOld);
  fields->addRow(DBText("New password:"), fNew);
  fields->addRow(DBText("Confirm new password:"), fConfirm);
  layout->addLayout(fields);
  AddDBDialogButtons(*this, *layout);
  resize(360, 150);
}

std::string TSimpleAuthChangePasswordForm::OldPassword() const { return fOld->text().toStdString(); }
std::string TSimpleAuthChangePasswordForm::NewPassword() const { return fNew->text().toStdString(); }

void TSimpleAuthChangePasswordForm::SetPasswords(const std::string& iOld, const std::string& iNew,
                                                 const std::string& iConfirm) {
  fOld->setText(QString::fromStdString(iOld));
  fNew->setText(QString::fromStdString(iNew));
  fConfirm->setText(QString::fromStdString(iConfirm));
}

// The empty check comes first, since two empty fields would match each other. The comparison is
// exact: "Abc" and "abc" differ, and so do entries with an extra space.
std::string TSimpleAuthChangePasswordForm::Problem() const {
  if (fNew->text().isEmpty()) return "Password must not be empty.";
  if (fNew->text() != fConfirm->text()) return "Password do not match.";
  return {};
}

// Overrides QDialog's slot. Without the call to the base version the dialog stays open, with the
// entries kept.
void TSimpleAuthChangePasswordForm::accept() {
  const std::string problem = Problem();
  if (problem.empty()) return QDialog::accept();
  GetMessageDialogService()->ShowMessageBox(
      {GetApplicationTitle(), Translate(problem), mbiError, {mrOK}, mrOK});
}

}  // namespace skarvel
