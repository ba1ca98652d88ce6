/*
 * Builds the importer's window around one folder list that the importer and the folders page
 * share, so an edit on the page changes the list the running importer holds. The importer works in
 * its own thread: its log lines pass through a relay into the GUI event queue, while its entries
 * are polled by a timer. The constructor loads the settings, wires the callbacks and starts the
 * thread last; the destructor detaches the relay, stops the thread and then stores the settings.
 */
#include "modules/DBImporter/GUI/DBImporterMainForm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "DB/DBAccess.h"
#include "GUI/Config/BaseListConfigPage.h"
#include "GUI/Framework/Translate.h"
#include "modules/DBImporter/DBImporter.h"

namespace skarvel {

// Log lines come from the importer's thread; the relay outlives the window
// and hands them to it on the GUI thread while it exists.
struct TDBImporterLogRelay {
  TDBImporterMainForm* Form = nullptr;  // read and cleared on the GUI thread only
};

namespace {

constexpr const char* kImporterCategory = "dbimporter";
// Log lines refresh the status list too; the timer covers entries that change without a line,
// which then show within about half a second.
constexpr int kImporterRefreshMs = 500;

QString ImporterText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// One chooser for the whole process. While it is empty, ChooseLogFile falls back to the system's
// file dialog.
TDBImporterMainForm::TFileChooser& ImporterLogFileChooser() {
  static TDBImporterMainForm::TFileChooser chooser;
  return chooser;
}

// Short date and long time of the user's locale.
QString ImporterTimeText(TDateTime iValue) {
  // A TDateTime counts days from 1899-12-30, and a day has 86400000 ms; adding 0.5 rounds to the
  // nearest millisecond. The value 1.5 gives 129600000 ms, which is 1899-12-31 at noon.
  const QDateTime time =
      QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(static_cast<qint64>(iValue * 86400000.0 + 0.5));
  const QLocale locale;
  return locale.toString(time.date(), QLocale::ShortFormat) + " " + locale.toString(time.time(), QLocale::LongFormat);
}

// The translated caption, followed by the new ID for a finished file or by the message for a
// failed or skipped one; other states show the caption alone.
QString ImporterStatusText(const TImportInfo& iEntry) {
  std::string text = Translate(ImportStateCaption(iEntry.State));
  if (iEntry.State == isDone) text += ", ID: " + iEntry.ID;
  else if (iEntry.State == isError || iEntry.State == isSkipped) text += ": " + iEntry.ErrorMessage;
  return QString::fromStdString(text);
}

}  // namespace

void TDBImporterMainForm::SetFileChooser(TFileChooser iChooser) { ImporterLogFileChooser() = std::move(iChooser); }

TDBImporterMainForm::TDBImporterMainForm(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess,
                                         const std::string& iDatabaseID)
    : fInstance(iInstance),
      fAccess(std::move(iAccess)),
      fPrefix(iDatabaseID + "_Folder"),
      fRelay(std::make_shared<TDBImporterLogRelay>()) {
  fRelay->Form = this;
  setWindowTitle("SkarvelDB " + ImporterText("Auto Importer"));
  resize(620, 420);
  auto* layout = new QVBoxLayout(this);
  fPages = new QTabWidget(this);
  layout->addWidget(fPages);

  fStatus = new QTreeWidget(fPages);
  fStatus->setRootIsDecorated(false);
  fStatus->setSelectionBehavior(QAbstractItemView::SelectRows);
  fStatus->setHeaderLabels({ImporterText("Date/Time"), ImporterText("Filename"), ImporterText("Status")});
  fStatus->header()->resizeSection(0, 120);
  fStatus->header()->resizeSection(1, 257);
  fStatus->header()->resizeSection(2, 200);
  fPages->addTab(fStatus, ImporterText("Status"));

  // The stored settings go in before the list is activated; the destructor keeps the reverse order
  // and deactivates it after writing them back.
  fFolders = CreateInstanceObject<TDBImporterFolderList>(iInstance, true);
  IConfigurationPtr config = iInstance.GetConfig();
  if (config) fFolders->SetConfig(config->ReadMultiSectionValues(kImporterCategory, fPrefix));
  fFolders->SetActive(true);
  fFoldersPage = new TBaseListConfigPageForm(fPages, iInstance, true);
  // The folder dialog casts its data pointer straight back to TDBAccess*, so exactly that type has
  // to be passed here.
  fFoldersPage->SetConfigData(fAccess.get());
  fFoldersPage->SetList(fFolders, {{Translate("Folder"), [](const IInterfacePtr& iItem) {
                                      auto folder = std::dynamic_pointer_cast<IDBImporterFolder>(iItem);
                                      return folder ? folder->GetFolder() : std::string();
                                    }}});
  fPages->addTab(fFoldersPage, ImporterText("Monitored Folders"));

  auto* logPage = new QWidget(fPages);
  auto* logLayout = new QVBoxLayout(logPage);
  fLog = new QPlainTextEdit(logPage);
  fLog->setReadOnly(true);
  logLayout->addWidget(fLog, 1);
  auto* fileGroup = new QGroupBox(ImporterText("Log file"), logPage);
  auto* fileLayout = new QHBoxLayout(fileGroup);
  fLogFile = new QLineEdit(fileGroup);
  auto* browse = new QPushButton("...", fileGroup);
  browse->setMaximumWidth(32);
  fileLayout->addWidget(fLogFile, 1);
  fileLayout->addWidget(browse);
  logLayout->addWidget(fileGroup);
  fPages->addTab(logPage, ImporterText("Log"));

  fImporter = std::make_unique<TDBImporter>(iInstance, fAccess, fFolders);
  const std::string logFile = config ? config->ReadString(kImporterCategory, "Options", "Logfile", "") : "";
  fLogFile->setText(QString::fromStdString(logFile));
  fImporter->SetLogFilename(logFile);
  // The callback holds the relay weakly, so an importer that still logs does not keep the relay
  // alive after the window has dropped it.
  std::weak_ptr<TDBImporterLogRelay> relay = fRelay;
  fImporter->SetOnLog([relay](const std::string& iLine) {
    // The call is queued on the application object, not on the window, so it can still run when
    // the window is gone; hence the two checks inside.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [relay, iLine] {
          if (auto alive = relay.lock(); alive && alive->Form) {
            alive->Form->AppendLog(iLine);
            alive->Form->RefreshStatus();
          }
        },
        Qt::QueuedConnection);
  });

  // The stored name follows every keystroke; the file written to changes
  // when the edit is left.
  connect(fLogFile, &QLineEdit::textEdited, this, [this] { FlushConfig(); });
  connect(fLogFile, &QLineEdit::editingFinished, this,
          [this] { fImporter->SetLogFilename(fLogFile->text().toStdString()); });
  connect(browse, &QPushButton::clicked, this, [this] { ChooseLogFile(); });
  fRefresh = new TClockTimer(this);
  connect(fRefresh, &TClockTimer::timeout, this, [this] { RefreshStatus(); });
  fRefresh->start(kImporterRefreshMs);
  // Last, because from here on the thread may use the folder list, the log file name and the log
  // callback set above.
  fImporter->Start();
}

TDBImporterMainForm::~TDBImporterMainForm() {
  // Lines still waiting in the event queue now find no form, or no relay at all, and are dropped.
  // Queue and destructor share the GUI thread, so no lock is needed.
  fRelay->Form = nullptr;
  try {
    fImporter->Stop();
    FlushConfig();
    fFolders->SetActive(false);
  } catch (...) {
    // A window that goes cannot report; the settings keep their last stored form.
  }
}

void TDBImporterMainForm::RefreshStatus() {
  // A local copy, so the row count and the texts below agree even if the importer adds entries
  // meanwhile. The two loops only match the number of rows; every text is then rewritten by index.
  const std::vector<TImportInfo> entries = fImporter->GetEntries();
  while (fStatus->topLevelItemCount() > static_cast<int>(entries.size())) delete fStatus->takeTopLevelItem(0);
  while (fStatus->topLevelItemCount() < static_cast<int>(entries.size())) new QTreeWidgetItem(fStatus);
  for (size_t i = 0; i < entries.size(); ++i) {
    QTreeWidgetItem* row = fStatus->topLevelItem(static_cast<int>(i));
    row->setText(0, ImporterTimeText(entries[i].TimeFound));
    row->setText(1, QString::fromStdString(entries[i].Filename));
    row->setText(2, ImporterStatusText(entries[i]));
  }
}

void TDBImporterMainForm::AppendLog(const std::string& iLine) {
  fLog->appendPlainText(QString::fromStdString(iLine));
  fLog->verticalScrollBar()->setValue(fLog->verticalScrollBar()->maximum());
}

// The folder list is stored per database: the ID "Main" gives the prefix "Main_Folder". The log
// file name sits under "Options" and is shared by all databases. Both are written together, so a
// keystroke in the file name also stores the folder list as it stands.
void TDBImporterMainForm::FlushConfig() {
  IConfigurationPtr config = fInstance.GetConfig();
  if (!config) return;
  config->WriteMultiSectionValues(kImporterCategory, fPrefix, fFolders->GetConfig());
  config->WriteString(kImporterCategory, "Options", "Logfile", fLogFile->text().toStdString());
}

void TDBImporterMainForm::ChooseLogFile() {
  const std::string current = fLogFile->text().toStdString();
  std::string chosen;
  if (ImporterLogFileChooser()) chosen = ImporterLogFileChooser()(this, current);
  else
    chosen = QFileDialog::getSaveFileName(this, ImporterText("Select File"), QString::fromStdString(current),
                                          ImporterText("All Files (*)"))
                 .toStdString();
  if (chosen.empty()) return;
  // Setting the text in code emits neither textEdited nor editingFinished, so the importer and the
  // configuration have to be told separately.
  fLogFile->setText(QString::fromStdString(chosen));
  fImporter->SetLogFilename(chosen);
  FlushConfig();
}

void TDBImporterMainForm::closeEvent(QCloseEvent* iEvent) {
  if (!ConfirmYesNo(Translate("Exit Auto Importer?"))) {
    iEvent->ignore();
    return;
  }
  QWidget::closeEvent(iEvent);
}

}  // namespace skarvel
