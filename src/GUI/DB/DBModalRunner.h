#pragma once
// How the database manager's own dialogs are run modally: exec() unless a
// runner is put in place. Tests put one in to fill and answer a dialog
// without a person (the dialog is set up and visible when the runner gets it).
#include <QDialog>

class QBoxLayout;
class QPushButton;

#include <functional>

#include "GUI/Framework/Translate.h"

namespace skarvel {

// A caption of the database windows, translated.
inline QString DBText(const char* iText) { return QString::fromStdString(Translate(iText)); }

using TDBDialogRunner = std::function<int(QDialog& ioDialog)>;

// The dialog's OK (captioned iOkText, the default button) and "Cancel"
// buttons at the bottom of ioLayout, wired to accept and reject; answers OK.
QPushButton* AddDBDialogButtons(QDialog& ioDialog, QBoxLayout& ioLayout, const char* iOkText = "OK");

// QDialog::Accepted or QDialog::Rejected.
int RunDBDialog(QDialog& ioDialog);

// Puts iRunner in place for its lifetime, the earlier one back after it.
class TDBDialogRunnerScope {
 public:
  explicit TDBDialogRunnerScope(TDBDialogRunner iRunner);
  ~TDBDialogRunnerScope();
  TDBDialogRunnerScope(const TDBDialogRunnerScope&) = delete;
  TDBDialogRunnerScope& operator=(const TDBDialogRunnerScope&) = delete;

 private:
  TDBDialogRunner fPrevious;
};

}  // namespace skarvel
