#pragma once
// The settings dialog of one watched folder ("Monitored Folder"): the
// file-system folder, the database folder the files go to, the import tasks,
// the folder's own import settings and its options. The dialog's data is the
// database access. Adding a folder first asks for the directory.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "GUI/Config/BaseConfigForm.h"
#include "modules/DBImporter/DBImporterFolder.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace skarvel {

class TCheckList;
class TDBAccess;
class TDBFolderTreeNode;

class TDBImporterFolderConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDBImporterFolderConfigForm, TBaseConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IDBImporterFolder>(); }
  // "Select directory"; a cancelled choice refuses the new folder.
  static bool PreConfigureObject(IInstanceData& iInstance, const IInterfacePtr& iObject, void* iData);

  // The dialogs the form opens; tests replace them, null restores the system's.
  // A directory: the chosen path, "" when cancelled.
  using TDirectoryChooser = std::function<std::string(QWidget* iOwner, const std::string& iCurrent)>;
  static void SetDirectoryChooser(TDirectoryChooser iChooser);
  // A database folder from the tree: its ID, nothing when cancelled.
  using TFolderPicker =
      std::function<std::optional<std::string>(QWidget* iOwner, TDBFolderTreeNode& iTree, const std::string& iCurrent)>;
  static void SetFolderPicker(TFolderPicker iPicker);

  TDBImporterFolderConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  ~TDBImporterFolderConfigForm() override;

  void ChooseDirectory();
  void PickDBFolder();
  // The import settings' own dialog on the working copy.
  void EditImportSettings();

  QLineEdit* FolderEdit() const { return fFolder; }
  QLabel* DBFolderText() const { return fDBFolderText; }
  TCheckList* ImportTasksList() const { return fImportTasks; }
  QCheckBox* OverrideBox() const { return fOverride; }
  QPushButton* EditButton() const { return fEdit; }
  TCheckList* OptionsList() const { return fOptions; }
  const TDBImportSettingsPtr& WorkingImportSettings() const { return fImportSettings; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  void ShowDBFolder();
  TDBAccess* Access() const { return static_cast<TDBAccess*>(Data()); }

  std::unique_ptr<TDBFolderTreeNode> fTree;
  std::string fDBFolder;
  TDBImportSettingsPtr fImportSettings;
  QLineEdit* fFolder;
  QLabel* fDBFolderText;
  TCheckList* fImportTasks;
  QCheckBox* fOverride;
  QPushButton* fEdit;
  TCheckList* fOptions;
};

}  // namespace skarvel
