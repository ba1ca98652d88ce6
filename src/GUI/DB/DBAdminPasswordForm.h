#pragma once
// The question for a new password of a database's built-in administrator,
// asked after he signed in with the default password.
#include <QDialog>

#include <functional>
#include <string>

class QLineEdit;

namespace skarvel {

class IInstanceData;

class TDBAdminPasswordForm : public QDialog {
  Q_OBJECT
public:
  // iChange sets the password; what it raises is shown and the dialog stays open.
  explicit TDBAdminPasswordForm(std::function<void(const std::string&)> iChange, QWidget* iParent = nullptr);
  void SetNewPassword(const std::string& iValue);
  void SetRepeatedPassword(const std::string& iValue);
  // The OK button: closes the dialog once the password was set, else says why not.
  void Submit();

private:
  std::function<void(const std::string&)> fChange;
  QLineEdit* fNew;
  QLineEdit* fRepeat;
};

// Shows the dialog; true when it was accepted. Tests put their own in place of the modal run.
using TDBAdminPasswordRunner = std::function<bool(TDBAdminPasswordForm& iForm)>;

// While the instance's last login asks for a new administrator password,
// asks for it; Cancel leaves the question for the next login. True when
// the password was changed. The instance's user session (IUserSession) answers;
// without one nobody signed in and nothing is asked.
bool AskForNewDBAdminPassword(IInstanceData& iInstance, const TDBAdminPasswordRunner& iRun = nullptr);

}  // namespace skarvel
