#pragma once
// The standard questions and warnings of the program: a dialog with one
// command link per choice and four topmost message boxes. They are shown by a
// dialog service: the GUI installs one that shows real dialogs; until then
// (and in every headless run) the headless service writes the text to the log
// and takes the answer that pressing Enter would give.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Interface.h"
#include "Classes/interfaces/SystemLogInterface.h"

namespace skarvel {

enum TTaskDialogIcon { tiBlank, tiWarning, tiQuestion, tiError, tiInformation, tiNotUsed, tiShield };
enum TMessageBoxIcon { mbiNone, mbiQuestion, mbiWarning, mbiError, mbiInformation };
// The buttons of a message box and the answer it gives.
enum TModalResult { mrNone, mrOK, mrCancel, mrAbort, mrRetry, mrIgnore, mrYes, mrNo };

// Command links carry the identifiers 100, 101, ...; closing the dialog
// without a choice gives the cancel identifier.
inline constexpr int COMMAND_LINK_FIRST_ID = 100;
inline constexpr int DIALOG_CANCEL_ID = 2;
// What ShowCommandLinkDialog returns when the dialog was closed without a choice.
inline constexpr int COMMAND_LINK_CANCELLED = DIALOG_CANCEL_ID - COMMAND_LINK_FIRST_ID;  // -98

struct TCommandLinkDialogRequest {
  std::string Title;
  std::string Instruction;
  std::string Content;
  std::vector<std::string> Buttons;  // button i has identifier COMMAND_LINK_FIRST_ID + i
  int DefaultIndex = 0;              // always a valid index when there are buttons
  TTaskDialogIcon Icon = tiBlank;
  bool AllowCancel = true;           // Escape and the close box
  // A check box under the choices ("Remember decision"); none when empty.
  // Its state is read from and written back to *VerificationChecked.
  std::string Verification;
  bool* VerificationChecked = nullptr;
};

struct TMessageBoxRequest {
  std::string Caption;
  std::string Text;
  TMessageBoxIcon Icon = mbiNone;
  std::vector<TModalResult> Buttons;
  TModalResult DefaultButton = mrNone;  // one of Buttons
  bool TopMost = true;
};

class IMessageDialogService : public virtual IInterface {
public:
  // The identifier of the chosen command link, or DIALOG_CANCEL_ID.
  virtual int ShowCommandLinkDialog(const TCommandLinkDialogRequest& iRequest) = 0;
  // The button chosen.
  virtual TModalResult ShowMessageBox(const TMessageBoxRequest& iRequest) = 0;
};
using IMessageDialogServicePtr = std::shared_ptr<IMessageDialogService>;

using TDialogLogFunc = std::function<void(TLogCategory iCategory, const std::string& iMessage)>;

// Writes every dialog to the log and answers with its default button. Without
// a log function the text goes to standard error, so that no question is lost.
class THeadlessMessageDialogService : public IMessageDialogService {
public:
  explicit THeadlessMessageDialogService(TDialogLogFunc iLog = nullptr) : fLog(std::move(iLog)) {}
  static IMessageDialogServicePtr Create(const ISystemLogPtr& iLog);

  int ShowCommandLinkDialog(const TCommandLinkDialogRequest& iRequest) override;
  TModalResult ShowMessageBox(const TMessageBoxRequest& iRequest) override;

private:
  void Write(TLogCategory iCategory, const std::string& iMessage);
  TDialogLogFunc fLog;
};

// The service that shows the dialogs; nullptr restores the headless one.
void SetMessageDialogService(IMessageDialogServicePtr iService);
IMessageDialogServicePtr GetMessageDialogService();

// The user-interface translation of the captions; nullptr restores the identity.
using TDialogTranslateFunc = std::function<std::string(const std::string& iText)>;
void SetMessageDialogTranslation(TDialogTranslateFunc iTranslate);
// The title of command-link dialogs; "Skarvel" until the GUI sets its own.
void SetApplicationTitle(const std::string& iTitle);
std::string GetApplicationTitle();

// The 0-based index of the chosen button, or COMMAND_LINK_CANCELLED. A default
// index outside the buttons makes the first button the default.
int ShowCommandLinkDialog(const std::string& iInstruction, const std::string& iContent,
                          const std::vector<std::string>& iButtons, int iDefaultIndex, TTaskDialogIcon iIcon);
// "Confirmation", Yes and No; No is the default unless iYesIsDefault. True for Yes.
bool ConfirmYesNo(const std::string& iText, bool iYesIsDefault = false);
// "Confirmation", OK and Cancel; Cancel is the default unless iOKIsDefault. True for OK.
bool ConfirmOKCancel(const std::string& iText, bool iOKIsDefault = false);
// "Confirmation", Yes, No and Cancel, Yes the default.
TModalResult ConfirmYesNoCancel(const std::string& iText);
// iCaption, or "Warning" when it is empty; Abort, Retry and Ignore, Abort the default.
TModalResult WarnAbortRetryIgnore(const std::string& iText, const std::string& iCaption = "");

// The application's title over iText with an OK button alone; iTopMost false
// keeps the box from staying above other programs' windows.
void ShowOKMessage(const std::string& iText, TMessageBoxIcon iIcon, bool iTopMost = true);

// "Yes", "No", ...: the English name of a button, for logs.
std::string ModalResultName(TModalResult iResult);

}  // namespace skarvel
