#pragma once
// The application object of every program with windows. Qt delivers every
// event, timer and queued call through notify(); an exception that a window's
// handler lets through is caught there, so that it never reaches Qt (which
// would end the program, and the playout in it). The error is logged and the
// user is told; the program goes on with the next event.
#include <QApplication>

#include <memory>
#include <string>

#include "Classes/interfaces/SystemLogInterface.h"

namespace skarvel {

class TGuardedApplication : public QApplication {
  Q_OBJECT
public:
  TGuardedApplication(int& ioArgc, char** iArgv);
  bool notify(QObject* iReceiver, QEvent* iEvent) override;
};

// Where the guard logs what it caught; null: standard error. The GUI
// services set the instance's log (InstallGUIServices).
void SetWindowErrorLog(ISystemLogPtr iLog);
// What the guard does with an error that left a window's handler: the log
// gets it, and the user sees its text through the message-dialog service
// (on the GUI thread, and not while an earlier error is still on screen:
// then it is only logged). Never raises.
void ReportWindowError(const std::string& iError);

}  // namespace skarvel
