#pragma once
// "Import Settings": where files entering the library are copied (one of the
// database's storages and a subfolder of it), whether they are transcoded
// and into which format, the item type they get, what happens when the
// target file exists and which import tasks run. The dialog's data is the
// database access (a TDBAccess*) whose storages it offers.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GUI/Config/BaseConfigForm.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace skarvel {

class IFileEncoderSettings;
class TCheckList;
class TDBAccess;
class TModuleDescription;

class TDBImportSettingsConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDBImportSettingsConfigForm, TBaseConfigForm)

 public:
  static void DescribeForm(TConfigFormDescription& d);

  TDBImportSettingsConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  ~TDBImportSettingsConfigForm() override;

  // "...": a directory inside the selected storage; its path below the
  // storage's location becomes the subfolder.
  void ChooseSubfolder();
  // "Edit...": the encoder settings' own dialog on the working copy.
  void EditTranscodeSettings();

  // The directory dialog: the chosen path, "" when cancelled. The system's
  // unless replaced (tests).
  std::function<std::string(const std::string& iRoot, const std::string& iStart)> ChooseDirectory;

  QComboBox* StorageBox() const { return fStorage; }
  QLineEdit* SubfolderEdit() const { return fSubfolder; }
  QPushButton* SubfolderButton() const { return fSubfolderButton; }
  QComboBox* TranscodeConditionBox() const { return fTranscodeCondition; }
  QLabel* TargetFormatLabel() const { return fTargetFormat; }
  QPushButton* TargetFormatButton() const { return fTargetFormatButton; }
  QComboBox* ItemTypeBox() const { return fItemType; }
  QComboBox* OverwritePolicyBox() const { return fOverwritePolicy; }
  TCheckList* ImportTasksList() const { return fImportTasks; }
  // The selected storage's location with a trailing delimiter; "" without one.
  const std::string& CurrentStorageLocation() const { return fCurrentStorageLocation; }

 protected:
  void DoLoad() override;
  void DoSave() override;

 private:
  struct TStorageEntry {
    std::string ID;
    std::string Name;
  };
  TDBAccess* Access() const { return static_cast<TDBAccess*>(Data()); }
  void StorageChanged();
  void ShowTargetFormat();

  std::vector<TStorageEntry> fStorages;
  // False when the database could not list its storages: the settings then
  // keep the storage they have.
  bool fStoragesRead = true;
  std::shared_ptr<IFileEncoderSettings> fTranscodeSettings;  // the working copy; none without an audio engine
  std::string fCurrentStorageLocation;
  QComboBox* fStorage;
  QLineEdit* fSubfolder;
  QPushButton* fSubfolderButton;
  QComboBox* fTranscodeCondition;
  QLabel* fTargetFormat;
  QPushButton* fTargetFormatButton;
  QComboBox* fItemType;
  QComboBox* fOverwritePolicy;
  TCheckList* fImportTasks;
};

// Enters the dialog with the factory.
void DescribeDBImportSettingsConfigForm(TModuleDescription& d);

}  // namespace skarvel
