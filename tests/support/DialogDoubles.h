#pragma once
// The message-dialog service as the tests stand it in: it keeps every request
// instead of showing it and answers as the test sets it up, so a test reads
// what the user would have been asked and steers the code by the answer.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Classes/interfaces/MessageDialogs.h"

namespace skarvel::test {

// Thread-safe: code under test may ask from any thread. A test reads the
// recorded requests once the code has answered.
class TRecordingDialogService : public IMessageDialogService {
public:
  int ShowCommandLinkDialog(const TCommandLinkDialogRequest& iRequest) override {
    std::lock_guard<std::mutex> guard(fMutex);
    CommandLinks.push_back(iRequest);
    if (!iRequest.Verification.empty() && iRequest.VerificationChecked && !VerificationAnswers.empty()) {
      *iRequest.VerificationChecked = VerificationAnswers.front();
      VerificationAnswers.erase(VerificationAnswers.begin());
    }
    if (!CommandLinkAnswers.empty()) {
      const int answer = CommandLinkAnswers.front();
      CommandLinkAnswers.erase(CommandLinkAnswers.begin());
      return answer;
    }
    return CommandLinkAnswer ? *CommandLinkAnswer : COMMAND_LINK_FIRST_ID + iRequest.DefaultIndex;
  }
  TModalResult ShowMessageBox(const TMessageBoxRequest& iRequest) override {
    std::lock_guard<std::mutex> guard(fMutex);
    MessageBoxes.push_back(iRequest);
    if (!MessageBoxAnswers.empty()) {
      const TModalResult answer = MessageBoxAnswers.front();
      MessageBoxAnswers.erase(MessageBoxAnswers.begin());
      return answer;
    }
    return MessageBoxAnswer != mrNone ? MessageBoxAnswer : iRequest.DefaultButton;
  }

  // The texts of the message boxes shown, in order.
  std::vector<std::string> MessageTexts() {
    std::lock_guard<std::mutex> guard(fMutex);
    std::vector<std::string> texts;
    for (const TMessageBoxRequest& box : MessageBoxes) texts.push_back(box.Text);
    return texts;
  }
  // Each command-link question as "<instruction>: <content>", in order.
  std::vector<std::string> CommandLinkQuestions() {
    std::lock_guard<std::mutex> guard(fMutex);
    std::vector<std::string> questions;
    for (const TCommandLinkDialogRequest& dialog : CommandLinks)
      questions.push_back(dialog.Instruction + ": " + dialog.Content);
    return questions;
  }

  std::vector<TCommandLinkDialogRequest> CommandLinks;
  std::vector<TMessageBoxRequest> MessageBoxes;
  // The answers of the next command-link dialogs, in order; after them CommandLinkAnswer.
  std::vector<int> CommandLinkAnswers;
  // The identifier every further command-link dialog answers; none: the dialog's default link.
  std::optional<int> CommandLinkAnswer = COMMAND_LINK_FIRST_ID;
  // How the next command-link dialogs with a check box leave it, in order;
  // after them the box stays as the question set it.
  std::vector<bool> VerificationAnswers;
  // The answers of the next message boxes, in order; after them MessageBoxAnswer.
  std::vector<TModalResult> MessageBoxAnswers;
  // The answer of every further message box; mrNone: the box's default button.
  TModalResult MessageBoxAnswer = mrNone;

private:
  std::mutex fMutex;
};

// Installs a recording dialog service for the scope.
class TDialogServiceScope {
public:
  TDialogServiceScope() : fService(std::make_shared<TRecordingDialogService>()) { SetMessageDialogService(fService); }
  ~TDialogServiceScope() { SetMessageDialogService(nullptr); }
  TRecordingDialogService& operator*() { return *fService; }
  TRecordingDialogService* operator->() { return fService.get(); }
  const std::shared_ptr<TRecordingDialogService>& Service() { return fService; }

private:
  std::shared_ptr<TRecordingDialogService> fService;
};

}  // namespace skarvel::test
