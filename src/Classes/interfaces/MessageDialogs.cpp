/*
 * Puts the program's standard questions to whichever dialog service is installed and turns the raw
 * answer into an index, a bool or a button. Service, translation and title live in one
 * mutex-guarded state; callers copy what they need under the lock and use it after the lock is
 * gone. With no service installed, a headless one is made on first use, logging each dialog and
 * answering with its default. Answers that match no offered button become a cancel value, so
 * callers see only results they asked for.
 */
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/interfaces/DialogTexts.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "Classes/core/SkarvelTypes.h"

namespace skarvel {

namespace {

struct TDialogState {
  std::mutex Mutex;
  IMessageDialogServicePtr Service;
  TDialogTranslateFunc Translate;
  std::string Title = PRODUCT_NAME;
};

// The function-local static is built on first use, so the setters also work while other files'
// globals are still being initialized.
TDialogState& State() {
  static TDialogState state;
  return state;
}

// The returned shared pointer keeps the service alive while a dialog is open, even if another one
// is installed meanwhile.
IMessageDialogServicePtr CurrentService() {
  auto& state = State();
  std::lock_guard<std::mutex> guard(state.Mutex);
  if (!state.Service) state.Service = std::make_shared<THeadlessMessageDialogService>();
  return state.Service;
}

std::string Translate(const std::string& iText) {
  TDialogTranslateFunc translate;
  {
    auto& state = State();
    std::lock_guard<std::mutex> guard(state.Mutex);
    // Copied so that the function runs without the lock; the mutex is not recursive, and a
    // translation that calls GetApplicationTitle would otherwise deadlock.
    translate = state.Translate;
  }
  return translate ? translate(iText) : iText;
}

// Runs the box; an answer that is not one of its buttons counts as dismissing it.
TModalResult Ask(const std::string& iCaption, const std::string& iText, TMessageBoxIcon iIcon,
                 std::vector<TModalResult> iButtons, TModalResult iDefault, TModalResult iDismissed) {
  TMessageBoxRequest request;
  request.Caption = iCaption;
  request.Text = iText;
  request.Icon = iIcon;
  request.Buttons = std::move(iButtons);
  request.DefaultButton = iDefault;
  request.TopMost = true;
  const TModalResult answer = CurrentService()->ShowMessageBox(request);
  // A Yes/No box that comes back with mrCancel or mrNone yields iDismissed, here mrNo.
  return std::find(request.Buttons.begin(), request.Buttons.end(), answer) != request.Buttons.end() ? answer
                                                                                                     : iDismissed;
}

}  // namespace

std::string ModalResultName(TModalResult iResult) {
  switch (iResult) {
    case mrOK: return "OK";
    case mrCancel: return "Cancel";
    case mrAbort: return "Abort";
    case mrRetry: return "Retry";
    case mrIgnore: return "Ignore";
    case mrYes: return "Yes";
    case mrNo: return "No";
    case mrNone: break;
  }
  return "None";
}

// ---------------------------------------------------------------- headless service

IMessageDialogServicePtr THeadlessMessageDialogService::Create(const ISystemLogPtr& iLog) {
  if (!iLog) return std::make_shared<THeadlessMessageDialogService>();
  // The lambda holds its own reference to the log, which therefore lives at least as long as the
  // service.
  return std::make_shared<THeadlessMessageDialogService>(
      [iLog](TLogCategory iCategory, const std::string& iMessage) { iLog->Log(iCategory, iMessage); });
}

void THeadlessMessageDialogService::Write(TLogCategory iCategory, const std::string& iMessage) {
  if (fLog) fLog(iCategory, iMessage);
  else std::fprintf(stderr, "Skarvel: %s\n", iMessage.c_str());
}

int THeadlessMessageDialogService::ShowCommandLinkDialog(const TCommandLinkDialogRequest& iRequest) {
  const int count = static_cast<int>(iRequest.Buttons.size());
  // Checked again because a request can reach the service without passing through the free
  // function; with no buttons even index 0 fails.
  const bool hasDefault = iRequest.DefaultIndex >= 0 && iRequest.DefaultIndex < count;
  std::string message = iRequest.Title + ": " + iRequest.Instruction;
  if (!iRequest.Content.empty()) message += " - " + iRequest.Content;
  // The check box stays as the question set it.
  if (!iRequest.Verification.empty() && iRequest.VerificationChecked)
    message += std::string(" [\"") + iRequest.Verification + "\" " +
               (*iRequest.VerificationChecked ? "ticked" : "not ticked") + "]";
  message += hasDefault ? " [answered \"" + iRequest.Buttons[iRequest.DefaultIndex] + "\" without a dialog]"
                        : std::string(" [closed without a dialog]");
  Write(iRequest.Icon == tiWarning || iRequest.Icon == tiError ? lcWarning : lcInfo, message);
  // DefaultIndex 1 gives 101, as if the second link had been clicked.
  return hasDefault ? COMMAND_LINK_FIRST_ID + iRequest.DefaultIndex : DIALOG_CANCEL_ID;
}

TModalResult THeadlessMessageDialogService::ShowMessageBox(const TMessageBoxRequest& iRequest) {
  Write(iRequest.Icon == mbiWarning || iRequest.Icon == mbiError ? lcWarning : lcInfo,
        iRequest.Caption + ": " + iRequest.Text + " [answered " + ModalResultName(iRequest.DefaultButton) +
            " without a dialog]");
  return iRequest.DefaultButton;
}

// ---------------------------------------------------------------- settings

void SetMessageDialogService(IMessageDialogServicePtr iService) {
  auto& state = State();
  std::lock_guard<std::mutex> guard(state.Mutex);
  // A null pointer just empties the slot; CurrentService fills it with a new headless service at
  // the next use.
  state.Service = std::move(iService);
}

IMessageDialogServicePtr GetMessageDialogService() { return CurrentService(); }

void SetMessageDialogTranslation(TDialogTranslateFunc iTranslate) {
  auto& state = State();
  std::lock_guard<std::mutex> guard(state.Mutex);
  state.Translate = std::move(iTranslate);
}

void SetApplicationTitle(const std::string& iTitle) {
  auto& state = State();
  std::lock_guard<std::mutex> guard(state.Mutex);
  state.Title = iTitle;
}

std::string GetApplicationTitle() {
  auto& state = State();
  std::lock_guard<std::mutex> guard(state.Mutex);
  return state.Title;
}

// ---------------------------------------------------------------- dialogs

int ShowCommandLinkDialog(const std::string& iInstruction, const std::string& iContent,
                          const std::vector<std::string>& iButtons, int iDefaultIndex, TTaskDialogIcon iIcon) {
  TCommandLinkDialogRequest request;
  request.Title = GetApplicationTitle();
  request.Instruction = iInstruction;
  request.Content = iContent;
  request.Buttons = iButtons;
  const int count = static_cast<int>(iButtons.size());
  // A dialog whose default names no button defaults to its first one.
  request.DefaultIndex = iDefaultIndex >= 0 && iDefaultIndex < count ? iDefaultIndex : 0;
  request.Icon = iIcon;
  request.AllowCancel = true;
  const int id = CurrentService()->ShowCommandLinkDialog(request);
  // With three buttons, 100 to 102 map to 0 to 2; any other identifier, such as 2 for cancel,
  // gives -98.
  return id >= COMMAND_LINK_FIRST_ID && id < COMMAND_LINK_FIRST_ID + count ? id - COMMAND_LINK_FIRST_ID
                                                                            : COMMAND_LINK_CANCELLED;
}

bool ConfirmYesNo(const std::string& iText, bool iYesIsDefault) {
  // Closing the box counts as No, even when Yes is the default.
  return Ask(Translate("Confirmation"), iText, mbiQuestion, {mrYes, mrNo}, iYesIsDefault ? mrYes : mrNo, mrNo) ==
         mrYes;
}

bool ConfirmOKCancel(const std::string& iText, bool iOKIsDefault) {
  return Ask(Translate("Confirmation"), iText, mbiQuestion, {mrOK, mrCancel}, iOKIsDefault ? mrOK : mrCancel,
             mrCancel) == mrOK;
}

TModalResult ConfirmYesNoCancel(const std::string& iText) {
  // Dismissing gives mrCancel, so a caller can tell it from a deliberate No.
  return Ask(Translate("Confirmation"), iText, mbiQuestion, {mrYes, mrNo, mrCancel}, mrYes, mrCancel);
}

void ShowOKMessage(const std::string& iText, TMessageBoxIcon iIcon, bool iTopMost) {
  TMessageBoxRequest request;
  request.Caption = GetApplicationTitle();
  request.Text = iText;
  request.Icon = iIcon;
  request.Buttons = {mrOK};
  request.DefaultButton = mrOK;
  request.TopMost = iTopMost;
  // Bypasses Ask because the answer is of no interest and the caller chooses whether the box is
  // topmost.
  GetMessageDialogService()->ShowMessageBox(request);
}

TModalResult WarnAbortRetryIgnore(const std::string& iText, const std::string& iCaption) {
  // Only the fallback caption is translated; a caption passed in is shown as it is.
  return Ask(iCaption.empty() ? Translate("Warning") : iCaption, iText, mbiWarning, {mrAbort, mrRetry, mrIgnore},
             mrAbort, mrAbort);
}

std::string DialogText(const std::string& iText) { return Translate(iText); }

std::string DialogTextFmt(const std::string& iText, const std::vector<std::string>& iArgs) {
  // Translates before filling, so the lookup sees the fixed format text and the arguments stay
  // untranslated.
  return FillTextFormat(Translate(iText), iArgs);
}

// One pass from left to right: "%s: %d%%" with "Disk" and "90" gives "Disk: 90%". Inserted
// arguments are not scanned again, so a "%s" inside one stays literal.
std::string FillTextFormat(const std::string& iFormat, const std::vector<std::string>& iArgs) {
  std::string result;
  size_t next = 0;
  for (size_t i = 0; i < iFormat.size(); ++i) {
    if (iFormat[i] == '%' && i + 1 < iFormat.size()) {
      const char kind = iFormat[i + 1];
      if (kind == '%') {
        result += '%';
        ++i;
        continue;
      }
      // Both kinds insert the next string unchanged. Once the arguments run out, the placeholder
      // stays in the text; surplus arguments are ignored.
      if ((kind == 's' || kind == 'd') && next < iArgs.size()) {
        result += iArgs[next++];
        ++i;
        continue;
      }
    }
    // Also reached by a lone percent sign at the end and by unknown pairs such as "%x", which are
    // kept.
    result += iFormat[i];
  }
  return result;
}

}  // namespace skarvel
