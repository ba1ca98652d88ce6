/*
 * Asks for a new administrator password in a sign-in style dialog and sets it through a callback,
 * so the form itself knows nothing of sessions. AskForNewDBAdminPassword decides whether to ask,
 * supplies the callback and runs the form, while Submit closes it only after the callback returned
 * without an exception.
 */
#include "GUI/DB/DBAdminPasswordForm.h"

#include <QLineEdit>
#include <QPushButton>

#include "GUI/Framework/SignIn.h"
#include "GUI/Framework/Translate.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Instance/services/UserSession.h"

namespace skarvel {

TDBAdminPasswordForm::TDBAdminPasswordForm(std::function<void(const std::string&)> iChange, QWidget* iParent)
    : QDialog(iParent), fChange(std::move(iChange)) {
  const TSignInFrame frame =
      MakeSignInFrame(*this, "New Administrator Password",
                      "The database administrator still has the default password. Please choose a new one.");
  fNew = AddSignInField(*this, *frame.Fields, "New password:", true);
  fRepeat = AddSignInField(*this, *frame.Fields, "Repeat password:", true);
  connect(frame.OK, &QPushButton::clicked, this, &TDBAdminPasswordForm::Submit);
}

void TDBAdminPasswordForm::SetNewPassword(const std::string& iValue) { fNew->setText(QString::fromStdString(iValue)); }
void TDBAdminPasswordForm::SetRepeatedPassword(const std::string& iValue) {
  fRepeat->setText(QString::fromStdString(iValue));
}

void TDBAdminPasswordForm::Submit() {
  const std::string password = fNew->text().toStdString();
  // The form's only check of its own: two empty fields are equal and go on to fChange, whose
  // exception text is then shown.
  if (password != fRepeat->text().toStdString()) {
    ShowSignInError(Translate("The two passwords differ."));
    return;
  }
  try {
    fChange(password);
  } catch (const std::exception& e) {
    ShowSignInError(e.what());
    return;
  }
  accept();
}

bool AskForNewDBAdminPassword(IInstanceData& iInstance, const TDBAdminPasswordRunner& iRun) {
  IUserSessionPtr session = iInstance.GetService<IUserSession>();
  if (!session || !session->IsDBAdminPasswordChangeRequired()) return false;
  TDBAdminPasswordForm form([session](const std::string& iPassword) { session->ChangeDBAdminPassword(iPassword); });
  const TDBAdminPasswordRunner run =
      iRun ? iRun : [](TDBAdminPasswordForm& iForm) { return iForm.exec() == QDialog::Accepted; };
  // A runner's true is not enough: the form must also have been accepted, which Submit does only
  // after the password was set.
  return run(form) && form.result() == QDialog::Accepted;
}

}  // namespace skarvel
