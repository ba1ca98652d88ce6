#pragma once
// Windows asking the running instance: the sign-in until the current user may
// perform a task, the confirmed change of the on-air state, and the
// abort/retry/ignore question of long operations.
#include <QDialog>

#include <functional>
#include <string>

#include "Classes/interfaces/ProgressInterfaces.h"
#include "Classes/interfaces/UserTypes.h"
#include "GUI/DB/DBAdminPasswordForm.h"

class QFormLayout;
class QLineEdit;
class QPushButton;

namespace skarvel {

class IInstanceData;

// The frame of the sign-in dialogs: the title, the explanation, the form of
// fields and the OK and Cancel row (Cancel rejects; OK is the caller's).
struct TSignInFrame {
  QFormLayout* Fields = nullptr;
  QPushButton* OK = nullptr;
};
TSignInFrame MakeSignInFrame(QDialog& iDialog, const std::string& iTitle, const std::string& iText);
// A line of the frame's form; its text is hidden for a password.
QLineEdit* AddSignInField(QDialog& iDialog, QFormLayout& iFields, const std::string& iCaption, bool iHidden);

class TSignInForm : public QDialog {
  Q_OBJECT
public:
  explicit TSignInForm(QWidget* iParent = nullptr);
  std::string User() const;
  std::string Password() const;
  void SetUser(const std::string& iValue);
  void SetPassword(const std::string& iValue);

private:
  QLineEdit* fUser;
  QLineEdit* fPassword;
};

// Shows the dialog; true for OK. Tests put their own in place of the modal run.
using TSignInRunner = std::function<bool(TSignInForm& iForm)>;

// Returns once the current user may perform the task; asks to sign in until
// then (a failed sign-in shows its message and asks again). Cancel ends with
// the silent abort (EAbort). A sign-in of a database's administrator with
// the default password asks for a new one (iAskNewPassword in place of that
// dialog's modal run). The instance's user session (IUserSession) decides;
// an instance without one refuses with "Interface not supported".
void EnsureUserCanPerformTask(IInstanceData& iInstance, TUserTask iTask, const TSignInRunner& iRun = nullptr,
                              const TDBAdminPasswordRunner& iAskNewPassword = nullptr);

// The error box of a refused sign-in or password.
void ShowSignInError(const std::string& iText);

// With the option "on-air confirmation", asks "Enter ON AIR mode?" or "Leave
// ON AIR mode?" first; false when the answer was No (nothing changed). The
// change goes through the instance's IInstanceOnAir.
bool SetOnAirConfirmed(IInstanceData& iInstance, bool iOnAir);

// The topmost warning with Abort, Retry and Ignore ("Warning" without caption).
TAbortRetryIgnore AskAbortRetryIgnore(const std::string& iMessage, const std::string& iCaption = "");

}  // namespace skarvel
