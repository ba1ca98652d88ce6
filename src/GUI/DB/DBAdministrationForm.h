#pragma once
// "Database Configuration": the administrator's editor of what a music
// database stores about itself. Storages and stations are sent to the
// database at once, each add, edit, rename or remove; the sub-playlists of
// the current station, the artist groups and separators, the scheduler's
// options and the settings are read once when the dialog opens and written
// when it closes with OK. Beside it the storage editor and the two artist
// list editors.
#include <QDialog>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "DB/DBAdminSettings.h"
#include "GUI/DB/DBFolderPicker.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTabWidget;
class QTreeWidget;

namespace skarvel {

class TDBAccess;
class TDBImportSettings;
class TAutoMixRuleList;
class TEditAutoMixRuleListForm;
class TEditDBSchedulerSettingsForm;
class TEditStandardAttributesForm;
class TStandardAttributeList;

// Storage locations of which one lies inside another, as the warning lists
// them: "longer <-> shorter" (on equal length the later one first), compared
// without regard to letter case and on the plain text, so that "D:\Music2"
// counts as inside "D:\Music". Empty locations are never reported.
std::vector<std::string> FindNestedStorageLocations(const std::vector<std::string>& iLocations);

// "Edit Storage": name, description and default location of a storage.
class TAdminStoragesEditForm : public QDialog {
  Q_OBJECT

 public:
  struct TStorage {
    std::string Name, Description, DefaultLocation;
  };
  // Picks a folder starting at a folder; empty when cancelled. Tests put
  // their own in place of the folder browser.
  using TFolderChooser = std::function<std::string(const std::string& iStart)>;

  // iEditable: the user is the database's administrator; otherwise every
  // field is shown but disabled.
  TAdminStoragesEditForm(QWidget* iOwner, const TStorage& iStorage, bool iEditable);
  void SetFolderChooser(TFolderChooser iChooser) { fChooseFolder = std::move(iChooser); }
  // A new storage: the folder browser opens as soon as the dialog shows.
  void SetNewStorage(bool iValue) { fNewStorage = iValue; }
  // The folder button: the chosen folder becomes the location, and the
  // name too while it is empty.
  void ChooseLocation();
  TStorage Storage() const;

  QLineEdit* NameEdit() const { return fName; }
  QLineEdit* DescriptionEdit() const { return fDescription; }
  QLineEdit* LocationEdit() const { return fLocation; }
  QPushButton* LocationButton() const { return fLocationButton; }
  QPushButton* OkButton() const { return fOk; }

 protected:
  void showEvent(QShowEvent* iEvent) override;

 private:
  TFolderChooser fChooseFolder;
  bool fNewStorage = false;
  bool fShown = false;
  QLineEdit* fName;
  QLineEdit* fDescription;
  QLineEdit* fLocation;
  QPushButton* fLocationButton;
  QPushButton* fOk;
};

// "Edit Artist Group" and "Edit Artist Separators": one entry per line;
// OK keeps the non-empty lines as they are, blanks included.
class TDBArtistListEditForm : public QDialog {
  Q_OBJECT

 public:
  enum TKind { akGroup, akSeparators };
  TDBArtistListEditForm(QWidget* iOwner, TKind iKind, const std::vector<std::string>& iEntries);
  std::vector<std::string> Entries() const;
  QPlainTextEdit* Memo() const { return fMemo; }

 private:
  QPlainTextEdit* fMemo;
};

class TDBAdministrationForm : public QDialog {
  Q_OBJECT

 public:
  // iStation: the station the database manager shows.
  TDBAdministrationForm(QWidget* iOwner, std::shared_ptr<TDBAccess> iAccess, std::string iStation);

  // Handed every storage edit dialog before it is shown (tests fill it).
  using TStorageEditorHook = std::function<void(TAdminStoragesEditForm&)>;
  void SetStorageEditorHook(TStorageEditorHook iHook) { fStorageEditorHook = std::move(iHook); }

  // Whether the storages, stations or sub-playlists changed, or attribute
  // definitions were written (the program must then be restarted).
  bool RestartNeeded() const {
    return fStoragesChanged || fStationsChanged || fSubPlaylistsChanged || fAttributesWritten;
  }

  // The buttons' handlers.
  void AddStorage();
  void EditStorage();
  void RemoveStorage();
  // "Add..." sends a station named "New station" and starts editing its
  // name; "Rename..." starts editing the focused one. A changed name is
  // sent once its edit ends.
  void AddStation();
  void RenameStation();
  void RemoveStation();
  void AddArtistGroup();
  void EditArtistGroup();
  void DeleteArtistGroup();
  void EditArtistSeparators();
  // "Edit..." of the file import defaults of the database (0) or of the
  // current station (1): the import settings' own dialog, on settings that
  // are kept until OK writes them.
  void EditImportSettings(int iScope);
  // "..." of the error items' folder and of the voice tracks' folder: the
  // library's folder picker; the chosen folder's name is shown.
  void ChooseErrorItemFolder();
  void ChooseVoiceTrackFolder();
  // OK: writes everything; false (the dialog stays open) when a sub-playlist
  // has no name before a named one, or a write failed.
  bool Save();
  void accept() override;

  QTabWidget* Pages() const { return fPages; }
  QTreeWidget* StorageList() const { return fStorages; }
  QTreeWidget* StationList() const { return fStations; }
  QPushButton* RemoveStationButton() const { return fRemoveStation; }
  QPushButton* RenameStationButton() const { return fRenameStation; }
  QTableWidget* SubPlaylistTable() const { return fSubPlaylists; }
  QListWidget* ArtistGroupList() const { return fArtistGroups; }
  QListWidget* SchedulerOptionsList() const { return fSchedulerOptions; }
  // "Scheduler" > "Settings": the database's scheduler settings, written on OK.
  TEditDBSchedulerSettingsForm* SchedulerSettingsPanel() const { return fSchedulerSettingsForm; }
  // Free text; its drop-down lists the standard attributes as edited on
  // their page at that moment.
  QComboBox* ArchivedFilenamesBox() const { return fArchivedFilenames; }
  QCheckBox* AutoCreateErrorItemBox() const { return fAutoCreateErrorItem; }
  QDateEdit* WeekReferenceEdit() const { return fWeekReference; }
  QComboBox* FirstDayBox() const { return fFirstDay; }
  QLineEdit* AlternativeArtistsEdit() const { return fAlternativeArtists; }
  QLineEdit* AlternativeTitlesEdit() const { return fAlternativeTitles; }
  QLineEdit* OpenerEdit() const { return fOpener; }
  QLineEdit* CloserEdit() const { return fCloser; }
  QLineEdit* StationOpenerEdit() const { return fStationOpener; }
  QLineEdit* StationCloserEdit() const { return fStationCloser; }
  QCheckBox* ImportOverrideBox() const { return fImportOverride; }
  QPushButton* ImportSettingsButton(int iScope) const { return fImportButtons[iScope]; }
  const std::shared_ptr<TDBImportSettings>& ImportSettings(int iScope) const { return fImportSettings[iScope]; }
  QLineEdit* ErrorItemFolderEdit() const { return fErrorItemFolder; }
  QPushButton* ErrorItemFolderButton() const { return fErrorItemFolderButton; }
  QLineEdit* VoiceTrackFolderEdit() const { return fVoiceTrackFolder; }
  QPushButton* VoiceTrackFolderButton() const { return fVoiceTrackFolderButton; }
  // "Standard Attributes" and "Playlist Attributes": the definitions as
  // edited; written on OK only when they differ from what was read.
  TEditStandardAttributesForm* StandardAttributesPage() const { return fAttributePages[0]; }
  TEditStandardAttributesForm* PlaylistAttributesPage() const { return fAttributePages[1]; }
  // "Auto Mix": the database's rules (0, "Global") and the current
  // station's (1, "Station-Specific"); each written on OK when it changed.
  const std::shared_ptr<TAutoMixRuleList>& AutoMixRules(int iScope) const { return fAutoMix[iScope]; }
  TEditAutoMixRuleListForm* AutoMixPage(int iScope) const { return fAutoMixPages[iScope]; }

 private:
  void ReadStorages();
  void ReadStations();
  // A row chosen in the station list or the sub-playlists starts the
  // editing of its focused cell, once the click is done with.
  void StartEditingStation();
  void StartEditingSubPlaylist();
  void FillArchivedFilenamesAttributes();
  void UpdateStationButtons();
  void ShowArtistGroups();
  void ShowSubPlaylists();
  void TakeSubPlaylists();
  void UpdateStationHints();
  void CheckNestedStorages();
  void StationNameEdited(int iRow);
  // The import defaults' and the two folders' rows on the "Settings" page;
  // what they show of the settings read; what they give back on OK.
  void AddImportAndFolderRows(QFormLayout& ioDatabase, QFormLayout& ioStation);
  void ShowImportAndFolders();
  void TakeImportAndFolders();
  bool ChooseFolder(std::string& ioFolder, QLineEdit& ioEdit);
  bool Guarded(const std::function<void()>& iTask);
  bool Ask(const std::string& iText);
  void Tell(const std::string& iText, bool iWarning = false);
  // The focused row's ID of a list; empty when none.
  static std::string FocusedID(QTreeWidget* iList);

  std::shared_ptr<TDBAccess> fAccess;
  std::string fStation;
  std::string fDefaultStation;
  TDBAdminSettings fSettings;
  TDBSubPlaylistSlots fSlots;
  TStorageEditorHook fStorageEditorHook;
  // The storages as the database listed them, by ID: an edit sends the
  // whole object back with what the editor changed.
  std::map<std::string, IPersistentObjectPtr> fStorageObjects;
  bool fStoragesChanged = false;
  bool fStationsChanged = false;
  bool fSubPlaylistsChanged = false;
  bool fFilling = false;  // while lists are filled, their changes are no edits
  std::shared_ptr<TStandardAttributeList> fAttributes[2];  // standard, playlist
  std::string fAttributesRead[2];  // their XML text as read
  // Attribute definitions written, also by an OK that failed later on: the
  // next OK that succeeds still asks for the restart.
  bool fAttributesWritten = false;
  TEditStandardAttributesForm* fAttributePages[2];
  std::shared_ptr<TAutoMixRuleList> fAutoMix[2];  // database, station
  std::string fAutoMixRead[2];  // their text as shown when the dialog opened
  TEditAutoMixRuleListForm* fAutoMixPages[2];
  std::shared_ptr<TDBImportSettings> fImportSettings[2];  // database, station
  std::vector<TDBFolderEntry> fFolders;  // the library's, read once for the folder names and pickers

  QTabWidget* fPages;
  QTreeWidget* fStorages;
  QTreeWidget* fStations;
  QPushButton* fRemoveStation;
  QPushButton* fRenameStation;
  QTableWidget* fSubPlaylists;
  QListWidget* fArtistGroups;
  QListWidget* fSchedulerOptions;
  TEditDBSchedulerSettingsForm* fSchedulerSettingsForm;
  QComboBox* fArchivedFilenames;
  QCheckBox* fAutoCreateErrorItem;
  QDateEdit* fWeekReference;
  QComboBox* fFirstDay;
  QLineEdit* fAlternativeArtists;
  QLineEdit* fAlternativeTitles;
  QLineEdit* fOpener;
  QLineEdit* fCloser;
  QLineEdit* fStationOpener;
  QLineEdit* fStationCloser;
  QCheckBox* fImportOverride;
  QPushButton* fImportButtons[2];
  QLineEdit* fErrorItemFolder;
  QPushButton* fErrorItemFolderButton;
  QLineEdit* fVoiceTrackFolder;
  QPushButton* fVoiceTrackFolderButton;
};

}  // namespace skarvel
