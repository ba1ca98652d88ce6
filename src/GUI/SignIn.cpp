#include "GUI/SignIn.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Classes/interfaces/GlobalOptions.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/Abort.h"
#include "GUI/Translate.h"
#include "Instance/core/InstanceData.h"

namespace skarvel {

TSignInForm::TSignInForm(QWidget* iParent) : QDialog(iParent) {
  setWindowTitle(QString::fromStdString(Translate("Sign In")));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QString::fromStdString(Translate("To sign in please enter login and password.")), this));
  auto* form = new QFormLayout();
  fUser = new QLineEdit(this);
  fPassword = new QLineEdit(this);
  fPassword->setEchoMode(QLineEdit::Password);
  form->addRow(QString::fromStdString(Translate("Login:")), fUser);
  form->addRow(QString::fromStdString(Translate("Password:")), fPassword);
  layout->addLayout(form);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* ok = new QPushButton(QString::fromStdString(Translate("OK")), this);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QString::fromStdString(Translate("Cancel")), this);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

std::string TSignInForm::User() const { return fUser->text().toStdString(); }
std::string TSignInForm::Password() const { return fPassword->text().toStdString(); }
void TSignInForm::SetUser(const std::string& iValue) { fUser->setText(QString::fromStdString(iValue)); }
void TSignInForm::SetPassword(const std::string& iValue) { fPassword->setText(QString::fromStdString(iValue)); }

void ShowSignInError(const std::string& iText) {
  TMessageBoxRequest request;
  request.Caption = GetApplicationTitle();
  request.Text = iText;
  request.Icon = mbiError;
  request.Buttons = {mrOK};
  request.DefaultButton = mrOK;
  GetMessageDialogService()->ShowMessageBox(request);
}

void EnsureUserCanPerformTask(TInstanceData& iInstance, TUserTask iTask, const TSignInRunner& iRun,
                              const TDBAdminPasswordRunner& iAskNewPassword) {
  TSignInForm form;
  const TSignInRunner run = iRun ? iRun : [](TSignInForm& iForm) { return iForm.exec() == QDialog::Accepted; };
  while (!iInstance.UserCanPerformTask(iTask)) {
    form.SetPassword("");  // the user name stays from the attempt before
    if (!run(form)) Abort();
    try {
      iInstance.UserLogin(form.User(), form.Password());
    } catch (const EAccessDenied& e) {
      ShowSignInError(e.what());
      continue;
    }
    AskForNewDBAdminPassword(iInstance, iAskNewPassword);
  }
}

bool SetOnAirConfirmed(TInstanceData& iInstance, bool iOnAir) {
  if (iInstance.GetOptions().Contains(goOnAirConfirmation) &&
      !ConfirmYesNo(Translate(iOnAir ? "Enter ON AIR mode?" : "Leave ON AIR mode?"), true))
    return false;
  iInstance.SetOnAir(iOnAir);
  return true;
}

TAbortRetryIgnore AskAbortRetryIgnore(const std::string& iMessage, const std::string& iCaption) {
  switch (WarnAbortRetryIgnore(iMessage, iCaption)) {
    case mrAbort:
      return ariAbort;
    case mrRetry:
      return ariRetry;
    case mrIgnore:
      return ariIgnore;
    default:
      throw Exception("Unexpected dialog result");
  }
}

}  // namespace skarvel
