/*
 * Asks the user to sign in until the instance's session grants a task, and puts two smaller
 * questions: the on-air switch and abort/retry/ignore. The sign-in dialog is a generic frame to
 * which field rows are added, and its entries are read back as plain strings. The sign-in loop
 * reuses one such dialog, hands the strings to the session and shows a refusal in an error box
 * before asking again.
 */
#include "GUI/Framework/SignIn.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Classes/interfaces/GlobalOptions.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/Framework/Abort.h"
#include "GUI/Framework/Translate.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Instance/services/InstanceOnAir.h"
#include "Instance/services/UserSession.h"

namespace skarvel {

// Title, text and field captions are translated in these helpers, so callers pass the source text.
// The widgets are children of iDialog, which deletes them; the returned pointers are valid only as
// long as the dialog lives.
TSignInFrame MakeSignInFrame(QDialog& iDialog, const std::string& iTitle, const std::string& iText) {
  iDialog.setWindowTitle(QString::fromStdString(Translate(iTitle)));
  auto* layout = new QVBoxLayout(&iDialog);
  auto* text = new QLabel(QString::fromStdString(Translate(iText)), &iDialog);
  text->setWordWrap(true);
  layout->addWidget(text);
  TSignInFrame frame;
  frame.Fields = new QFormLayout();
  layout->addLayout(frame.Fields);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  frame.OK = new QPushButton(QString::fromStdString(Translate("OK")), &iDialog);
  frame.OK->setDefault(true);
  auto* cancel = new QPushButton(QString::fromStdString(Translate("Cancel")), &iDialog);
  buttons->addWidget(frame.OK);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, &iDialog, &QDialog::reject);
  return frame;
}

QLineEdit* AddSignInField(QDialog& iDialog, QFormLayout& iFields, const std::string& iCaption, bool iHidden) {
  auto* edit = new QLineEdit(&iDialog);
  if (iHidden) edit->setEchoMode(QLineEdit::Password);
  iFields.addRow(QString::fromStdString(Translate(iCaption)), edit);
  return edit;
}

TSignInForm::TSignInForm(QWidget* iParent) : QDialog(iParent) {
  const TSignInFrame frame = MakeSignInFrame(*this, "Sign In", "To sign in please enter login and password.");
  fUser = AddSignInField(*this, *frame.Fields, "Login:", false);
  fPassword = AddSignInField(*this, *frame.Fields, "Password:", true);
  // OK closes the dialog without checking the entries; the session judges them afterwards.
  connect(frame.OK, &QPushButton::clicked, this, &QDialog::accept);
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

void EnsureUserCanPerformTask(IInstanceData& iInstance, TUserTask iTask, const TSignInRunner& iRun,
                              const TDBAdminPasswordRunner& iAskNewPassword) {
  const IUserSessionPtr session = iInstance.RequireService<IUserSession>();
  TSignInForm form;
  const TSignInRunner run = iRun ? iRun : [](TSignInForm& iForm) { return iForm.exec() == QDialog::Accepted; };
  // The session is asked again after each login, so a user who signs in correctly but lacks the
  // right gets the dialog once more. If the right is there from the start, no dialog appears.
  // Errors other than EAccessDenied leave the loop and reach the caller.
  while (!session->UserCanPerformTask(iTask)) {
    form.SetPassword("");  // the user name stays from the attempt before
    if (!run(form)) Abort();
    try {
      session->UserLogin(form.User(), form.Password());
    } catch (const EAccessDenied& e) {
      ShowSignInError(e.what());
      continue;
    }
    AskForNewDBAdminPassword(iInstance, iAskNewPassword);
  }
}

bool SetOnAirConfirmed(IInstanceData& iInstance, bool iOnAir) {
  // Fetched before the question, so an instance without the service fails before the user is asked
  // anything.
  const IInstanceOnAirPtr onAir = iInstance.RequireService<IInstanceOnAir>();
  if (iInstance.GetOptions().Contains(goOnAirConfirmation) &&
      !ConfirmYesNo(Translate(iOnAir ? "Enter ON AIR mode?" : "Leave ON AIR mode?"), true))
    return false;
  // Reached without a question when the option is off, because the && then skips ConfirmYesNo.
  onAir->SetOnAir(iOnAir);
  return true;
}

TAbortRetryIgnore AskAbortRetryIgnore(const std::string& iMessage, const std::string& iCaption) {
  // An answer outside the three buttons throws instead of being taken for one of them.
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
