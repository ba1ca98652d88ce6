#pragma once
// The pages under "Advanced" that look after the installation as a whole:
// "Modules", "Software Update", "Upgrade" and "Backup/Restore".
#include <functional>
#include <string>

#include "GUI/Config/BaseConfigPage.h"
#include "GUI/Playlist/PlaylistDialogs.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace skarvel {

class TModulesConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TModulesConfigPageForm, TBaseConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Advanced\\Modules").RuntimeConfigPage(); }
  TModulesConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  QTreeWidget* Modules() const { return fModules; }

private:
  QTreeWidget* fModules;
};

class TSoftwareUpdateConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TSoftwareUpdateConfigPageForm, TBaseConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) {
    d.ConfigPath("Advanced\\Software Update").RuntimeConfigPage();
  }
  TSoftwareUpdateConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  // Writes "CheckForUpdates" and the checker's own automatic-check switch.
  void SaveSettings() override;
  // The interactive check against the configured feed; it never installs anything.
  void CheckNow();

  QLabel* Version() const { return fVersion; }
  QCheckBox* AutomaticCheck() const { return fAutomaticCheck; }
  QPushButton* CheckButton() const { return fCheck; }
  // The folder the check judges the installation by (the program's own by default).
  std::string ProgramFolder;

private:
  QLabel* fVersion;
  QCheckBox* fAutomaticCheck;
  QPushButton* fCheck;
};

class TUpgradeConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TUpgradeConfigPageForm, TBaseConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Advanced\\Upgrade"); }
  TUpgradeConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void ImportConfiguration();
  // The migration dialog; tests replace it.
  std::function<bool(const std::string& iRootFolder)> OfferMigration;
};

class TBackupRestoreConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBackupRestoreConfigPageForm, TBaseConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Advanced\\Backup/Restore"); }
  TBackupRestoreConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  // Both ask for their file through the program's file dialogs; errors are shown.
  void Backup();
  void Restore();

  QPushButton* BackupButton() const { return fBackup; }
  QPushButton* RestoreButton() const { return fRestore; }

private:
  QPushButton* fBackup;
  QPushButton* fRestore;
};

}  // namespace skarvel
