#pragma once
// The folder importer's window: the import status of every file found, the
// watched folders of the database (edited live: the importer sees a change
// at its next scan) and the log with its optional file. The importer's
// thread runs as long as the window; its log lines reach the window on the
// GUI thread, the status is read from the importer's entries.
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "GUI/Framework/ClockTimer.h"

class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QTreeWidget;

namespace skarvel {

class IInstanceData;
class TBaseListConfigPageForm;
class TDBAccess;
class TDBImporter;
class TDBImporterFolderList;
struct TDBImporterLogRelay;

class TDBImporterMainForm : public QWidget {
  Q_OBJECT
public:
  // Reads the database's folder list and the log file name from the
  // configuration and starts the importer's thread.
  TDBImporterMainForm(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess, const std::string& iDatabaseID);
  // Ends the importer's thread (waiting for it), then saves the settings.
  ~TDBImporterMainForm() override;

  // The file dialog of "...": the chosen name, "" for none. Tests replace it.
  using TFileChooser = std::function<std::string(QWidget* iOwner, const std::string& iCurrent)>;
  static void SetFileChooser(TFileChooser iChooser);

  // Rows from the importer's entries, in list order.
  void RefreshStatus();
  void AppendLog(const std::string& iLine);
  // Folder list and log file name into the configuration.
  void FlushConfig();
  void ChooseLogFile();

  const std::shared_ptr<TDBImporterFolderList>& Folders() const { return fFolders; }
  TDBImporter& Importer() const { return *fImporter; }
  QTabWidget* Pages() const { return fPages; }
  QTreeWidget* StatusList() const { return fStatus; }
  TBaseListConfigPageForm* FoldersPage() const { return fFoldersPage; }
  QPlainTextEdit* LogView() const { return fLog; }
  QLineEdit* LogFileEdit() const { return fLogFile; }

protected:
  // "Exit Auto Importer?"; No keeps the window.
  void closeEvent(QCloseEvent* iEvent) override;

private:
  IInstanceData& fInstance;
  std::shared_ptr<TDBAccess> fAccess;
  std::string fPrefix;
  std::shared_ptr<TDBImporterFolderList> fFolders;
  std::unique_ptr<TDBImporter> fImporter;
  std::shared_ptr<TDBImporterLogRelay> fRelay;
  QTabWidget* fPages;
  QTreeWidget* fStatus;
  TBaseListConfigPageForm* fFoldersPage;
  QPlainTextEdit* fLog;
  QLineEdit* fLogFile;
  TClockTimer* fRefresh;
};

}  // namespace skarvel
