#pragma once
// The administrator's windows of the database manager: "All Configuration
// Values" (the database's settings as names and values) and "Edit
// Permissions" (one user's or group's permissions; the object changes only
// when the dialog is saved). They only ask and show; the main window checks
// who may open them and does the work through the database core. The clone
// and the SQL console have units of their own.
#include <QDialog>

#include <map>
#include <string>
#include <vector>

#include "Classes/interfaces/DBTypes.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace skarvel {

class TDBPermissions;
class ISimpleAuthPermissions;

// A connection string or message with the password in it (in any letter
// case) put out of sight.
std::string MaskDBPassword(const std::string& iText, const std::string& iPassword);

class TDBAdminConfigForm : public QDialog {
  Q_OBJECT

 public:
  // The settings as the database answers them; the database ID and the
  // schema version are shown but not edited.
  TDBAdminConfigForm(QWidget* iOwner, const std::map<std::string, std::string>& iValues);

  // "Add": a new row whose name is typed in.
  void AddRow();
  // The rows whose values changed and the new rows with a name, by name.
  std::map<std::string, std::string> Changes() const;

  QTableWidget* Table() const { return fTable; }
  QPushButton* AddButton() const { return fAdd; }

 private:
  std::map<std::string, std::string> fOriginal;
  QTableWidget* fTable;
  QPushButton* fAdd;
};

// A list typed by hand split at each run of blanks or at a comma with
// blanks around it; an empty text is an empty list, text beginning with a
// separator has an empty first entry, a separator at the end adds nothing.
std::vector<std::string> SplitDBPermissionList(const std::string& iText);

class TDBPermissionsConfigForm : public QDialog {
  Q_OBJECT

 public:
  explicit TDBPermissionsConfigForm(QWidget* iOwner);
  void Load(const TDBPermissions& iPermissions);
  void Save(TDBPermissions& ioPermissions) const;

  QComboBox* LevelBox() const { return fLevel; }
  QListWidget* GeneralList() const { return fGeneral; }
  QLineEdit* StationsEdit() const { return fStations; }
  QLineEdit* SubPlaylistsEdit() const { return fSubPlaylists; }
  QListWidget* LibraryList() const { return fLibrary; }
  QPushButton* OkButton() const { return fOk; }

 private:
  QComboBox* fLevel;
  QListWidget* fGeneral;
  QLineEdit* fStations;
  QLineEdit* fSubPlaylists;
  QListWidget* fLibrary;
  QPushButton* fOk;
};

// The user management's permission editor: shows the dialog for the
// database's permissions in ioPermissions and writes them back on OK (true).
bool EditDBPermissions(QWidget* iOwner, ISimpleAuthPermissions& ioPermissions);

}  // namespace skarvel
