/*
 * Asks for a password in a modal dialog and repeats the question until the answer matches or the
 * user gives up. CheckPassword drives this: it runs the dialog, reads the typed text back through
 * GetPassword and compares it with the expected one.
 */
#include "GUI/Main/PasswordCheck.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/Framework/QtServices.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

TPasswordCheckForm::TPasswordCheckForm(QWidget* iParent) : QDialog(iParent) {
  setWindowTitle(QString::fromStdString(Translate("Enter Password")));
  setWindowFlag(Qt::Tool);
  auto* layout = new QVBoxLayout(this);
  auto* fields = new QFormLayout();
  fPassword = new QLineEdit(this);
  fPassword->setEchoMode(QLineEdit::Password);
  fPassword->setMinimumWidth(260);
  fields->addRow(QString::fromStdString(Translate("Password:")), fPassword);
  layout->addLayout(fields);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QString::fromStdString(Translate("OK")));
  buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromStdString(Translate("Cancel")));
  buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

// The text comes back as UTF-8 and untrimmed, so case and surrounding spaces count in the
// comparison.
std::string TPasswordCheckForm::GetPassword() const { return fPassword->text().toStdString(); }

bool TPasswordCheckForm::CheckPassword(const std::string& iPassword, const TRunner& iRun) {
  if (iPassword.empty()) return true;
  for (;;) {
    // A new dialog for each try, so nothing typed in a failed one is carried over.
    TPasswordCheckForm form;
    form.fPassword->selectAll();
    // A given iRun replaces exec() entirely. With exec(), Escape and closing the window end as
    // Rejected, just like Cancel.
    const bool ok = iRun ? iRun(form) : form.exec() == QDialog::Accepted;
    if (!ok) return false;
    if (form.GetPassword() == iPassword) return true;
    GetMessageDialogService()->ShowMessageBox(
        {GetApplicationTitle(), Translate("Invalid password. Try again."), mbiError, {mrOK}, mrOK});
  }
}

}  // namespace skarvel
