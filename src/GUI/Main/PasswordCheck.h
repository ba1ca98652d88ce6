#pragma once
// "Enter Password": the prompt for a password that the configuration keeps
// (the playout's shutdown password, the configuration program's sign-in).
#include <QDialog>

#include <functional>
#include <string>

class QLineEdit;

namespace skarvel {

class TPasswordCheckForm : public QDialog {
  Q_OBJECT

public:
  explicit TPasswordCheckForm(QWidget* iParent = nullptr);
  std::string GetPassword() const;
  QLineEdit* PasswordEdit() const { return fPassword; }

  // The prompt's modal run; tests put theirs in its place (true for OK).
  using TRunner = std::function<bool(TPasswordCheckForm& iForm)>;
  // True without a question when iPassword is empty; else asks until the
  // typed text equals it exactly ("Invalid password. Try again." between
  // tries) or the user cancels (false).
  static bool CheckPassword(const std::string& iPassword, const TRunner& iRun = nullptr);

private:
  QLineEdit* fPassword;
};

}  // namespace skarvel
