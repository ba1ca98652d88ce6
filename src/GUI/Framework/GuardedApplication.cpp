#include "GUI/Framework/GuardedApplication.h"

#include <QThread>

#include <atomic>
#include <iostream>
#include <mutex>

#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

std::mutex gLogMutex;
ISystemLogPtr gLog;
// True while an error is on screen: what a handler throws meanwhile (a paint
// that fails on every repaint under the box) is logged, not shown again.
std::atomic<bool> gShowing{false};

void LogWindowError(const std::string& iText) {
  ISystemLogPtr log;
  {
    std::lock_guard<std::mutex> guard(gLogMutex);
    log = gLog;
  }
  if (log)
    log->Log(lcError, iText);
  else
    std::cerr << iText << std::endl;
}

}  // namespace

TGuardedApplication::TGuardedApplication(int& ioArgc, char** iArgv) : QApplication(ioArgc, iArgv) {}

bool TGuardedApplication::notify(QObject* iReceiver, QEvent* iEvent) {
  try {
    return QApplication::notify(iReceiver, iEvent);
  } catch (const std::exception& e) {
    ReportWindowError(e.what());
  } catch (...) {
    ReportWindowError(Translate("An unknown error occurred."));
  }
  return false;
}

void SetWindowErrorLog(ISystemLogPtr iLog) {
  std::lock_guard<std::mutex> guard(gLogMutex);
  gLog = std::move(iLog);
}

void ReportWindowError(const std::string& iError) {
  try {
    LogWindowError("A window's action failed: " + iError);
    const bool guiThread = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (!guiThread || gShowing.exchange(true)) return;
    struct TShown {
      ~TShown() { gShowing = false; }
    } shown;
    GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(), iError, mbiError, {mrOK}, mrOK});
  } catch (...) {
    // Telling failed as well (no memory, a broken dialog): the program goes on.
  }
}

}  // namespace skarvel
