/*
 * Lets the operator run text commands and logs their outcome without blocking the window. Execute
 * hands the text to the router and logs immediate failures; if handlers are still at work, it
 * records the outcome in fPending and waits on a background thread. That thread posts the result
 * back to the application's thread, where Answered removes the entry and writes the closing line.
 * Separately, messages observed from the router reach DoProcessMessage, which logs executed
 * commands. The log and fPending are touched on the window's thread, so they need no lock.
 */
#include "GUI/Main/CommandConsole.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QPointer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include <algorithm>

#include "Classes/core/AsyncExecution.h"
#include "Classes/core/Clock.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/messages/Messages.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Framework/VisibleTexts.h"
#include "Instance/services/CommandInterfaces.h"

namespace skarvel {

// Builds the controls, then fills the box with the router's templates. Without a router the
// console still opens and says in its log that commands cannot run.
TRemoteControlConsoleForm::TRemoteControlConsoleForm(IInstanceData& iInstance) : TBaseHelperWindowForm(iInstance) {
  setWindowTitle(QString::fromStdString(Translate("Remote Control Console")));
  resize(640, 360);
  auto* layout = new QVBoxLayout(this);
  fLog = new QPlainTextEdit(this);
  fLog->setObjectName("memLog");
  fLog->setReadOnly(true);
  // Beyond this number of lines the text widget drops the oldest by itself.
  fLog->setMaximumBlockCount(MAX_LOG_LINES);
  fLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(fLog, 1);
  auto* input = new QHBoxLayout();
  fCommand = new QComboBox(this);
  fCommand->setObjectName("cbCommand");
  fCommand->setEditable(true);
  // Pressing Enter must not add the typed text to the list, which holds the router's templates.
  fCommand->setInsertPolicy(QComboBox::NoInsert);
  fCommand->setMaxVisibleItems(24);
  fCommand->setProperty(COMMAND_TEXTS_PROPERTY, true);
  fCommand->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  fCommand->lineEdit()->installEventFilter(this);
  input->addWidget(fCommand, 1);
  fExecute = new QPushButton(QString::fromStdString(Translate("Execute")), this);
  fExecute->setObjectName("btnExecute");
  fExecute->setMinimumWidth(75);
  connect(fExecute, &QPushButton::clicked, this, [this] { Execute(); });
  input->addWidget(fExecute);
  layout->addLayout(input);

  auto router = Instance().GetService<ICommandRouter>();
  fRouter = router;
  if (router) {
    std::vector<std::string> templates = router->GetTemplates();
    std::sort(templates.begin(), templates.end());
    // unique removes just neighbouring duplicates, so the sort has to come first.
    templates.erase(std::unique(templates.begin(), templates.end()), templates.end());
    for (const std::string& text : templates) fCommand->addItem(QString::fromStdString(text));
    if (TMessageQueue* queue = MessageQueue())
      if (auto observed = std::dynamic_pointer_cast<IObservable>(router)) queue->BeginObserve(observed);
  } else {
    AddLine(Translate("Commands cannot run: this program has no command router."));
  }
  // Adding to an empty combo box makes the first item current; this clears the text so that no
  // command stands ready by accident.
  fCommand->setCurrentText("");
}

// Every entry shares its outcome with a background thread that waits without a time limit, so the
// waits are released before the console goes.
TRemoteControlConsoleForm::~TRemoteControlConsoleForm() {
  // Nobody is left to hear the answers.
  for (const TPending& pending : fPending) ReleaseCommandWaits(*pending.Outcome);
}

void TRemoteControlConsoleForm::AddLine(const std::string& iText) {
  const std::string stamp = FormatDateTimeText("hh:nn:ss.zzz", Now());
  fLog->appendPlainText(QString::fromStdString(stamp + ": " + iText));
  QScrollBar* bar = fLog->verticalScrollBar();
  bar->setValue(bar->maximum());
}

// An empty document still has one block. Skipping an empty first block makes an empty log return
// no lines, while empty lines further down are kept.
std::vector<std::string> TRemoteControlConsoleForm::LogLines() const {
  std::vector<std::string> lines;
  for (QTextBlock block = fLog->document()->begin(); block.isValid(); block = block.next())
    if (!block.text().isEmpty() || block != fLog->document()->begin()) lines.push_back(block.text().toStdString());
  return lines;
}

void TRemoteControlConsoleForm::Execute() {
  const std::string text = fCommand->currentText().toStdString();
  // The router is kept as a plain IInterface and cast back here; a missing router gives null as
  // well and ends in the same message.
  auto router = std::dynamic_pointer_cast<ICommandRouter>(fRouter);
  if (!router) {
    AddLine(Translate("Commands cannot run: this program has no command router."));
    return;
  }
  TCommandResult result;
  try {
    result = router->ExecuteCommand(text);
  } catch (const std::exception& e) {
    AddLine(TranslateFmt("\"%s\" did not run: %s", {text, e.what()}));
    return;
  }
  for (const std::string& failure : result.Failures) AddLine(failure);
  // A text can fail in part and still have an outcome to wait for. The flag goes along so that
  // Answered does not report "ok" after failures were already logged.
  const bool refused = !result.Failures.empty();
  if (!result.Outcome) {
    // An empty text, or one of pauses only: nothing was there to run.
    if (!refused) AddLine(TranslateFmt("\"%s\": ok", {text}));
    return;
  }
  // The handlers' end is waited for off the window's thread; the answer
  // comes back as a queued call while the console lives.
  const int id = ++fLastPending;
  fPending.push_back({id, result.Outcome});
  // The console may be destroyed during the wait. The guarded pointer is tested in the queued
  // call, on the thread that also destroys windows, so it cannot vanish between test and use.
  QPointer<TRemoteControlConsoleForm> console(this);
  TAsyncThread::Run(
      [outcome = result.Outcome, console, id, text, refused] {
        // A fresh result carrying just the outcome collects the failures of the wait alone; those
        // logged above are not reported twice.
        TCommandResult waited;
        waited.Outcome = outcome;
        waited.WaitHandled(INFINITE_WAIT);
        // The call is posted to the application object, because the console itself may be gone by
        // the time the wait ends.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [console, id, text, refused, failures = std::move(waited.Failures)] {
              if (console) console->Answered(id, text, refused, failures);
            },
            Qt::QueuedConnection);
      },
      "Console answer");
}

void TRemoteControlConsoleForm::Answered(int iID, const std::string& iText, bool iRefused,
                                         const std::vector<std::string>& iFailures) {
  // Removed before anything is logged, so that PendingCount is already right when the answer
  // appears.
  std::erase_if(fPending, [iID](const TPending& p) { return p.ID == iID; });
  for (const std::string& failure : iFailures) AddLine(failure);
  if (!iRefused && iFailures.empty()) AddLine(TranslateFmt("\"%s\": ok", {iText}));
}

void TRemoteControlConsoleForm::DoProcessMessage(const TMessageRec& iMessage) {
  if (iMessage.MessageType == MSG_EXECUTE) AddLine(iMessage.DataAt(0).AsString());
  TBaseHelperWindowForm::DoProcessMessage(iMessage);
}

// Key_Enter is the key on the numeric pad. Returning true consumes the key press, so that neither
// the line edit nor a parent window handles it again.
bool TRemoteControlConsoleForm::eventFilter(QObject* iWatched, QEvent* iEvent) {
  if (iWatched == fCommand->lineEdit() && iEvent->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(iEvent);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      Execute();
      return true;
    }
  }
  return TBaseHelperWindowForm::eventFilter(iWatched, iEvent);
}

}  // namespace skarvel
