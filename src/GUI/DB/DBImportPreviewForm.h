#pragma once
// "Import Preview": what a library import from a catalogue file would
// change before anything is written. One tab lists the library items the
// file matched and changed, the other the items it could not identify,
// with the choice whether to add those as new items, of which type and to
// which folder. The dialog writes nothing to the database; its choices are
// kept per database for the next import.
#include <QDialog>

#include <memory>
#include <string>
#include <vector>

#include "GUI/DB/DBFolderPicker.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/PlaylistTypes.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace skarvel {

class IInstanceData;
class TDBAccess;
class TTextPlaylistTreeView;

class TDBImportPreviewForm : public QDialog {
  Q_OBJECT

 public:
  TDBImportPreviewForm(QWidget* iOwner, IPlaylistPtr iPlaylistNew, IPlaylistPtr iPlaylistModified,
                       std::shared_ptr<TDBAccess> iAccess, IInstanceData& iInstance);
  // Keeps the check box, the folder, the type and the list's columns.
  ~TDBImportPreviewForm() override;

  // "Add unidentified item as new items to Library", "Add to folder:" (a
  // folder ID, empty for none) and "Set type:" (pitUnknown for "(not set)").
  bool GetAddNew() const;
  const std::string& GetAddFolder() const { return fFolder; }
  TPlaylistItemType GetAddType() const;
  void SetAddFolder(const std::string& iFolder);
  // "...": the folder picker with the add folder preselected.
  void ChooseFolder();

  QTabWidget* Tabs() const { return fTabs; }
  TTextPlaylistTreeView* ModifiedView() const { return fModifiedView; }
  TTextPlaylistTreeView* NewView() const { return fNewView; }
  QCheckBox* AddNewBox() const { return fAddNew; }
  QComboBox* TypeBox() const { return fType; }
  QLineEdit* FolderEdit() const { return fFolderEdit; }
  QPushButton* FolderButton() const { return fFolderButton; }
  QPushButton* OkButton() const { return fOk; }

 protected:
  void showEvent(QShowEvent* iEvent) override;

 private:
  void UpdateEnabled();

  IInstanceData& fInstance;
  std::shared_ptr<TDBAccess> fAccess;
  std::string fPreferencesSection;
  std::vector<TDBFolderEntry> fFolders;
  std::string fFolder;
  bool fFirstShow = true;
  QTabWidget* fTabs;
  TTextPlaylistTreeView* fModifiedView;
  TTextPlaylistTreeView* fNewView;
  QCheckBox* fAddNew;
  QComboBox* fType;
  QLineEdit* fFolderEdit;
  QPushButton* fFolderButton;
  QPushButton* fOk;
};

}  // namespace skarvel
