#pragma once
// "Change Password": an old password and a new one typed twice. OK closes
// only when the new one is not empty and both entries match exactly; the
// check of the old password is the caller's.
#include <QDialog>

#include <string>

class QLineEdit;
class QPushButton;

namespace skarvel {

class TSimpleAuthChangePasswordForm : public QDialog {
  Q_OBJECT

 public:
  explicit TSimpleAuthChangePasswordForm(QWidget* iOwner);

  std::string OldPassword() const;
  std::string NewPassword() const;
  // What was typed, shown again when the caller opens the dialog anew
  // after its change failed.
  void SetPasswords(const std::string& iOld, const std::string& iNew, const std::string& iConfirm);
  // OK's check: empty when the entries can be taken, else what the user is told.
  std::string Problem() const;
  void accept() override;

  QLineEdit* OldEdit() const { return fOld; }
  QLineEdit* NewEdit() const { return fNew; }
  QLineEdit* ConfirmEdit() const { return fConfirm; }

 private:
  QLineEdit* fOld;
  QLineEdit* fNew;
  QLineEdit* fConfirm;
};

}  // namespace skarvel
