#pragma once
// Helpers of the GUI tests: the GUI thread's events run by hand until a
// condition holds (bounded by a count of rounds, never by the clock; for
// worker threads, which the virtual clock does not drive, by real time), and a
// dialog service that records what it was asked instead of showing it.
#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/interfaces/MessageDialogs.h"

namespace skarvel::test {

// Runs queued events until iDone holds; false when it never did. Cross-thread
// posts arrive in the event queue, so rounds (not time) bound the wait.
inline bool ProcessEventsUntil(const std::function<bool()>& iDone, int iRounds = 20000) {
  for (int i = 0; i < iRounds; ++i) {
    if (iDone()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
  }
  return iDone();
}

// Until iDone, for up to iSeconds of real time, with the GUI thread's events
// run: for work on worker threads whose end comes back as such an event.
inline bool WaitForWorkerEvents(const std::function<bool()>& iDone, int iSeconds = 30) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(iSeconds);
  while (!iDone()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

class TRecordingDialogService : public IMessageDialogService {
public:
  int ShowCommandLinkDialog(const TCommandLinkDialogRequest& iRequest) override {
    std::lock_guard<std::mutex> guard(fMutex);
    CommandLinks.push_back(iRequest);
    if (CommandLinkAnswers.empty()) return CommandLinkAnswer;
    const int answer = CommandLinkAnswers.front();
    CommandLinkAnswers.erase(CommandLinkAnswers.begin());
    return answer;
  }
  TModalResult ShowMessageBox(const TMessageBoxRequest& iRequest) override {
    std::lock_guard<std::mutex> guard(fMutex);
    MessageBoxes.push_back(iRequest);
    return MessageBoxAnswers.empty() ? iRequest.DefaultButton : Next();
  }
  std::vector<TCommandLinkDialogRequest> CommandLinks;
  std::vector<TMessageBoxRequest> MessageBoxes;
  std::vector<TModalResult> MessageBoxAnswers;  // given in order, then the default
  std::vector<int> CommandLinkAnswers;  // given in order, then CommandLinkAnswer
  int CommandLinkAnswer = COMMAND_LINK_FIRST_ID;

private:
  TModalResult Next() {
    TModalResult r = MessageBoxAnswers.front();
    MessageBoxAnswers.erase(MessageBoxAnswers.begin());
    return r;
  }
  std::mutex fMutex;
};

// Installs a recording dialog service for the scope.
class TDialogServiceScope {
public:
  TDialogServiceScope() : fService(std::make_shared<TRecordingDialogService>()) { SetMessageDialogService(fService); }
  ~TDialogServiceScope() { SetMessageDialogService(nullptr); }
  TRecordingDialogService& operator*() { return *fService; }
  TRecordingDialogService* operator->() { return fService.get(); }

private:
  std::shared_ptr<TRecordingDialogService> fService;
};

}  // namespace skarvel::test
