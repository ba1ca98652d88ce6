/*
 * Turns the program's requests for message boxes, choice dialogs, clipboard access and file
 * opening into Qt calls, and installs these implementations where other code asks for them.
 * InstallGUIServices loads the translations and sets the dialog, error log and clipboard services;
 * UninstallGUIServices sets those services back to null. The dialogs convert result codes to Qt
 * buttons and back, and block until the user answers. Clipboard writes and reads meet through
 * ClipboardMimeType, which must yield the same type string on both sides. A QApplication has to
 * exist before a dialog or the clipboard is used.
 */
#include "GUI/Framework/QtServices.h"

#include <QApplication>
#include <QClipboard>
#include <QCheckBox>
#include <QCommandLinkButton>
#include <QDesktopServices>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>

#include "Classes/core/StartOptions.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "GUI/DB/DBLibraryDialogs.h"
#include "GUI/Playlist/MixdownForm.h"
#include "GUI/Framework/GuardedApplication.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

QMessageBox::StandardButton QtServicesButton(TModalResult iResult) {
  switch (iResult) {
    case mrOK:
      return QMessageBox::Ok;
    case mrCancel:
      return QMessageBox::Cancel;
    case mrAbort:
      return QMessageBox::Abort;
    case mrRetry:
      return QMessageBox::Retry;
    case mrIgnore:
      return QMessageBox::Ignore;
    case mrYes:
      return QMessageBox::Yes;
    case mrNo:
      return QMessageBox::No;
    case mrNone:
      break;
  }
  return QMessageBox::NoButton;
}

QMessageBox::Icon QtServicesIcon(TMessageBoxIcon iIcon) {
  switch (iIcon) {
    case mbiQuestion:
      return QMessageBox::Question;
    case mbiWarning:
      return QMessageBox::Warning;
    case mbiError:
      return QMessageBox::Critical;
    case mbiInformation:
      return QMessageBox::Information;
    case mbiNone:
      break;
  }
  return QMessageBox::NoIcon;
}

// The texts of the program use CR as line break.
QString QtServicesText(const std::string& iText) {
  QString text = QString::fromStdString(iText);
  // Pairs go first: replacing single CRs first would turn one CR LF into two line feeds.
  // "a\r\nb\rc" becomes "a\nb\nc".
  text.replace("\r\n", "\n");
  text.replace('\r', '\n');
  return text;
}

}  // namespace

TModalResult TQtMessageDialogService::ShowMessageBox(const TMessageBoxRequest& iRequest) {
  QMessageBox box(QtServicesIcon(iRequest.Icon), QtServicesText(iRequest.Caption), QtServicesText(iRequest.Text));
  if (iRequest.TopMost) box.setWindowFlag(Qt::WindowStaysOnTopHint);
  for (TModalResult button : iRequest.Buttons) box.addButton(QtServicesButton(button));
  if (iRequest.DefaultButton != mrNone) box.setDefaultButton(QtServicesButton(iRequest.DefaultButton));
  // exec() blocks and returns a Qt button. The loop below finds the request's own code by
  // converting the offered buttons again: with mrYes and mrNo, a click on No returns
  // QMessageBox::No and so mrNo.
  const auto chosen = static_cast<QMessageBox::StandardButton>(box.exec());
  for (TModalResult button : iRequest.Buttons)
    if (QtServicesButton(button) == chosen) return button;
  // Closed without a button: the answer Escape gives, else the default.
  if (std::find(iRequest.Buttons.begin(), iRequest.Buttons.end(), mrCancel) != iRequest.Buttons.end()) return mrCancel;
  return iRequest.DefaultButton;
}

int TQtMessageDialogService::ShowCommandLinkDialog(const TCommandLinkDialogRequest& iRequest) {
  QDialog dialog;
  dialog.setWindowTitle(QtServicesText(iRequest.Title));
  auto* layout = new QVBoxLayout(&dialog);
  auto* instruction = new QLabel(QtServicesText(iRequest.Instruction), &dialog);
  QFont bold = instruction->font();
  bold.setBold(true);
  // A 10 point font becomes 12 point.
  bold.setPointSizeF(bold.pointSizeF() * 1.2);
  instruction->setFont(bold);
  layout->addWidget(instruction);
  if (!iRequest.Content.empty()) {
    auto* content = new QLabel(QtServicesText(iRequest.Content), &dialog);
    content->setWordWrap(true);
    layout->addWidget(content);
  }
  // Keeps this value unless a button is clicked, so closing the dialog reports a cancel.
  int chosen = DIALOG_CANCEL_ID;
  for (size_t i = 0; i < iRequest.Buttons.size(); ++i) {
    auto* button = new QCommandLinkButton(QtServicesText(iRequest.Buttons[i]), &dialog);
    layout->addWidget(button);
    if (static_cast<int>(i) == iRequest.DefaultIndex) {
      button->setDefault(true);
      button->setFocus();
    }
    // The captured references stay valid because exec() below returns before this function does.
    // The third button has i = 2 and reports COMMAND_LINK_FIRST_ID + 2.
    QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, &chosen, i] {
      chosen = COMMAND_LINK_FIRST_ID + static_cast<int>(i);
      dialog.accept();
    });
  }
  QCheckBox* verification = nullptr;
  if (!iRequest.Verification.empty()) {
    verification = new QCheckBox(QtServicesText(iRequest.Verification), &dialog);
    // VerificationChecked may be null: the box then starts unchecked and its state is not
    // reported.
    verification->setChecked(iRequest.VerificationChecked && *iRequest.VerificationChecked);
    layout->addWidget(verification);
  }
  if (!iRequest.AllowCancel) dialog.setWindowFlag(Qt::WindowCloseButtonHint, false);
  // Hiding the close button does not stop Escape, which rejects a QDialog. Without AllowCancel a
  // rejected dialog is therefore shown again until a button accepts it.
  while (dialog.exec() != QDialog::Accepted && !iRequest.AllowCancel) {
  }
  // Written back after a cancel too, not just after a button.
  if (verification && iRequest.VerificationChecked) *iRequest.VerificationChecked = verification->isChecked();
  return chosen;
}

std::string ClipboardMimeType(const std::string& iFormat) {
  if (iFormat == "text/plain") return iFormat;
  return "application/x-skarvel; format=\"" + iFormat + "\"";
}

void TSystemClipboard::SetText(const std::string& iFormat, const std::string& iText) {
  auto* data = new QMimeData();
  data->setData(QString::fromStdString(ClipboardMimeType(iFormat)), QByteArray::fromStdString(iText));
  // Other programs get the same content as text.
  if (iFormat != "text/plain") data->setText(QString::fromStdString(iText));
  // The clipboard takes ownership of data, so nothing deletes it here. Each call replaces the
  // whole clipboard content, which is why both types must travel in one QMimeData.
  QApplication::clipboard()->setMimeData(data);
}

bool TSystemClipboard::TryGetText(const std::string& iFormat, std::string& oText) {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  const QString type = QString::fromStdString(ClipboardMimeType(iFormat));
  // On false oText keeps its old value. After SetText with a named format, a query for
  // "text/plain" succeeds as well.
  if (!data || !data->hasFormat(type)) return false;
  oText = data->data(type).toStdString();
  return true;
}

bool TSystemClipboard::HasFormat(const std::string& iFormat) {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  return data && data->hasFormat(QString::fromStdString(ClipboardMimeType(iFormat)));
}

void InstallGUIServices(IInstanceData& iInstance) {
  std::string language;
  if (auto config = iInstance.GetConfig()) language = config->ReadString("GUI", "General", "Locale", "");
  InitTranslations(DefaultLocaleFolder(), ReadLocalSetting("Locale", language));
  SetMessageDialogService(std::make_shared<TQtMessageDialogService>());
  SetWindowErrorLog(iInstance.GetSystemLog());
  SetClipboard(std::make_shared<TSystemClipboard>());
  // These two go into the instance's own registry and are built with the instance, while the
  // setters above take none.
  iInstance.GetServices().RegisterService<IMixdownDialogService>(CreateMixdownDialogService(iInstance));
  iInstance.GetServices().RegisterService<IDBLibraryDialogs>(std::make_shared<TQtDBLibraryDialogs>(iInstance));
}

void UninstallGUIServices() {
  SetMessageDialogService(nullptr);
  SetWindowErrorLog(nullptr);
  SetClipboard(nullptr);
  SetMessageDialogTranslation(nullptr);
}

bool OpenWithDesktop(const std::string& iPath) {
  // fromLocalFile keeps characters such as '#' and '%' as part of the file name instead of reading
  // them as URL syntax.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(iPath)));
}

}  // namespace skarvel
