/*
 * Asks for a replacement administrator password, typed twice, and keeps the dialog open until a
 * callback has taken it. AskForNewDBAdminPassword builds the form only when the instance requires
 * a change, and binds the callback to that instance. Submit compares the two fields, calls the
 * callback and accepts the dialog once it returns without throwing.
 */
#include "GUI/DBAdminPasswordForm.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "GUI/SignIn.h"
#include "GUI/Translate.h"
#include "Instance/core/InstanceData.h"

namespace skarvel {

TDBAdminPasswordForm::TDBAdminPasswordForm(std::function<void(const std::string&)> iChange, QWidget* iParent)
    : QDialog(iParent), fChange(std::move(iChange)) {
  setWindowTitle(QString::fromStdString(Translate("New Administrator Password")));
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(QString::fromStdString(Translate(
                              "The database administrator still has the default password. Please choose a new one.")),
                          this);
  text->setWordWrap(true);
  layout->addWidget(text);
  auto* form = new QFormLayout();
  fNew = new QLineEdit(this);
  fNew->setEchoMode(QLineEdit::Password);
  fRepeat = new QLineEdit(this);
  fRepeat->setEchoMode(QLineEdit::Password);
  form->addRow(QString::fromStdString(Translate("New password:")), fNew);
  form->addRow(QString::fromStdString(Translate("Repeat password:")), fRepeat);
  layout->addLayout(form);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* ok = new QPushButton(QString::fromStdString(Translate("OK")), this);
  ok->setDefault(true);
  auto* cancel = new QPushButton(QString::fromStdString(Translate("Cancel")), this);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &TDBAdminPasswordForm::Submit);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TDBAdminPasswordForm::SetNewPassword(const std::string& iValue) { fNew->setText(QString::fromStdString(iValue)); }
void TDBAdminPasswordForm::SetRepeatedPassword(const std::string& iValue) {
  fRepeat->setText(QString::fromStdString(iValue));
}

void TDBAdminPasswordForm::Submit() {
  const std::string password = fNew->text().toStdString();
  // Equality is the one check made here. Two empty fields pass it too, so any rule about the
  // password itself is up to fChange, which refuses by throwing.
  if (password != fRepeat->text().toStdString()) {
    ShowSignInError(Translate("The two passwords differ."));
    return;
  }
  try {
    fChange(password);
  } catch (const std::exception& e) {
    // The exception's text is what the user sees; returning without accept() leaves both fields
    // filled for another try.
    ShowSignInError(e.what());
    return;
  }
  accept();
}

// False means either that no change was required or that the user did not complete one.
bool AskForNewDBAdminPassword(TInstanceData& iInstance, const TDBAdminPasswordRunner& iRun) {
  if (!iInstance.IsDBAdminPasswordChangeRequired()) return false;
  TDBAdminPasswordForm form([&iInstance](const std::string& iPassword) { iInstance.ChangeDBAdminPassword(iPassword); });
  const TDBAdminPasswordRunner run =
      iRun ? iRun : [](TDBAdminPasswordForm& iForm) { return iForm.exec() == QDialog::Accepted; };
  // A runner's true is not enough: the form must also have been accepted, so a runner that fills
  // the fields but skips Submit yields false.
  return run(form) && form.result() == QDialog::Accepted;
}

}  // namespace skarvel
