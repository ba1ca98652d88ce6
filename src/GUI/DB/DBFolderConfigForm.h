#pragma once
// "Folder Properties": what a library folder keeps of its own for the
// playlist generator and the import: its opener and closer, its own
// scheduler settings (or the database's), the advanced rotation's next
// position and its own import settings. The folder's configuration is read
// when the dialog opens and sent back whole on OK; Cancel sends nothing.
#include <QDialog>

#include <functional>
#include <map>
#include <memory>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace skarvel {

class TDBAccess;
class TDBImportSettings;
class TEditDBFolderSchedulerSettingsForm;

class TDBFolderConfigForm : public QDialog {
  Q_OBJECT

 public:
  // Reads the folder's configuration (and, without its own scheduler
  // settings, the database's); a failing request raises out of here.
  TDBFolderConfigForm(QWidget* iOwner, const std::string& iFolder, const std::string& iStation,
                      std::shared_ptr<TDBAccess> iAccess);
  ~TDBFolderConfigForm() override;

  // OK: writes the configuration; false, with the reason told and the
  // dialog still open, when the database refused it.
  bool Save();
  void accept() override;

  // The handlers of the opener and closer fields and of "Edit...".
  void SelectOpener();
  void SelectCloser();
  void ClearOpener();
  void ClearCloser();
  void EditImportSettings();

  const std::string& OpenerID() const { return fOpenerID; }
  const std::string& CloserID() const { return fCloserID; }
  const std::shared_ptr<TDBImportSettings>& ImportSettings() const { return fImportSettings; }
  QTabWidget* Pages() const { return fPages; }
  QLineEdit* OpenerEdit() const { return fOpener; }
  QLineEdit* CloserEdit() const { return fCloser; }
  QCheckBox* ImportOverrideBox() const { return fImportOverride; }
  QPushButton* EditImportButton() const { return fEditImport; }
  QCheckBox* SchedulerOverrideBox() const { return fSchedulerOverride; }
  TEditDBFolderSchedulerSettingsForm* SchedulerSettingsPanel() const { return fSchedulerSettingsForm; }

 private:
  void Tell(const std::string& iText);
  // Runs the task; a failure is told and gives false.
  bool Guarded(const std::function<void()>& iTask);

  std::shared_ptr<TDBAccess> fAccess;
  std::string fStation;
  std::string fFolder;
  std::map<std::string, std::string> fConfig;  // as read, sent back with the edits
  std::string fOpenerID, fCloserID;
  std::shared_ptr<TDBImportSettings> fImportSettings;
  int fOldAdvancedRotationNextIndex = 0;

  QTabWidget* fPages;
  QLineEdit* fOpener;
  QLineEdit* fCloser;
  QCheckBox* fImportOverride;
  QPushButton* fEditImport;
  QCheckBox* fSchedulerOverride;
  TEditDBFolderSchedulerSettingsForm* fSchedulerSettingsForm;
};

// Opens the dialog of the folder; a database that cannot be read is told to
// the user. True when OK stored the configuration.
bool EditDBFolderProperties(QWidget* iOwner, const std::shared_ptr<TDBAccess>& iAccess, const std::string& iStation,
                            const std::string& iFolder);

}  // namespace skarvel
