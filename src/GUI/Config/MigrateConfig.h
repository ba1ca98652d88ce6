#pragma once
// Importing the configuration of another installed version: the version
// folders beside the root folder are offered, and the configuration files of
// the chosen one ("config/", "standard.skt", "standard<n>.skp/.ske" and the
// local database files that the database settings keep in the data folder)
// are copied into the root folder.
#include <QDialog>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Classes/interfaces/MessageDialogs.h"

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace skarvel {

struct TMigrationSource {
  std::string Version;  // the folder's name, "6.x"
  std::string Folder;   // its full path without a trailing separator
};

// The subfolders of iDataFolder whose name starts with "<n>.<n>" or "<n>.x",
// except the root folder itself (compared in lower case, with separator).
std::vector<TMigrationSource> FindMigrationSources(const std::string& iDataFolder, const std::string& iRootFolder);
// The files to copy, relative to the source folder ("/" separated), in the
// order the file system lists them. Local database files named
// "$DATAFOLDER\..." in "config/database.ini" come last; names that would
// leave the folder ("..", absolute) are not taken.
std::vector<std::string> SelectMigrationFiles(const std::string& iSourceFolder);
// Copies the files; a failure asks Abort, Retry or Ignore ("Error copying %s
// to %s: %s"). The copied files, or nothing after Abort (what was copied stays).
bool CopyMigrationFiles(const std::string& iSourceFolder, const std::string& iRootFolder,
                        const std::vector<std::string>& iFiles, std::vector<std::string>& oCopied);

class TMigrateConfigForm : public QDialog {
  Q_OBJECT
public:
  TMigrateConfigForm(QWidget* iOwner, std::vector<TMigrationSource> iSources, std::string iRootFolder);

  // "Import": asks, copies, reports; closes with OK when files were copied.
  void Import();
  QLineEdit* SourceEdit() const { return fSource; }
  QPushButton* ImportButton() const { return fImport; }
  QPushButton* SkipButton() const { return fSkip; }
  QTreeWidget* Sources() const { return fList; }

private:
  std::vector<TMigrationSource> fSources;
  std::string fRootFolder;
  QTreeWidget* fList;
  QLineEdit* fSource;
  QPushButton* fImport;
  QPushButton* fSkip;
};

// At start-up (not interactive) nothing is asked when the root folder holds
// "config/Skarvel.ini" or no other version exists. True when a configuration
// was imported.
bool OfferConfigMigration(const std::string& iRootFolder, bool iInteractive);
// The folder the versions sit in: the common data folder + "Skarvel/".
std::string MigrationDataFolder();

}  // namespace skarvel
