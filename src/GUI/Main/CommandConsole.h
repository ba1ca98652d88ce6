#pragma once
// "Remote Control Console": a helper window where the operator types a text
// command, runs it through the command router and reads the answer: "ok"
// once its handler has done its work, or why not (an unknown command, an
// argument that does not fit, a handler that failed). Its log also shows
// every command the instance runs, from whatever source, with its time;
// it keeps the last 50 lines, the newest at the bottom in sight.
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "GUI/Framework/HelperWindow.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace skarvel {

class TCommandOutcome;

class TRemoteControlConsoleForm : public TBaseHelperWindowForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TRemoteControlConsoleForm, TBaseHelperWindowForm)

public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("RemoteControlConsole").Description("Remote Control Console");
  }
  static constexpr int MAX_LOG_LINES = 50;

  explicit TRemoteControlConsoleForm(IInstanceData& iInstance);
  ~TRemoteControlConsoleForm() override;

  // Runs the text of the command box (also on Enter) and tells what became of it.
  void Execute();
  // The log's lines, oldest first.
  std::vector<std::string> LogLines() const;
  // How many commands still wait for their handlers.
  int PendingCount() const { return static_cast<int>(fPending.size()); }
  QComboBox* CommandBox() const { return fCommand; }
  QPushButton* ExecuteButton() const { return fExecute; }
  QPlainTextEdit* Log() const { return fLog; }

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;

private:
  struct TPending {
    int ID;
    std::shared_ptr<TCommandOutcome> Outcome;
  };
  void AddLine(const std::string& iText);
  // The end of a command whose handlers were waited for.
  void Answered(int iID, const std::string& iText, bool iRefused, const std::vector<std::string>& iFailures);

  QPlainTextEdit* fLog;
  QComboBox* fCommand;
  QPushButton* fExecute;
  int fLastPending = 0;
  std::vector<TPending> fPending;
  std::shared_ptr<IInterface> fRouter;
};

}  // namespace skarvel
