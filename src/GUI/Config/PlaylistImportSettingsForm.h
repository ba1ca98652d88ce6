#pragma once
// "Configure Playlist Import": where and how the playlists of an outside
// scheduler are picked up, from files (format, style, hour and block split,
// folder and name pattern, tasks for unknown files, defaults for audio files)
// or from an import source of a module with a configuration of its own.
#include <functional>
#include <vector>

#include "GUI/Config/BaseConfigForm.h"
#include "Playlist/ImportSettings.h"

class QComboBox;
class QGroupBox;
class QLineEdit;

namespace skarvel {

class TCheckList;
class TModuleDescription;

class TPlaylistImportSettingsConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TPlaylistImportSettingsConfigForm, TBaseConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IPlaylistImportSettings>(); }
  TPlaylistImportSettingsConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  // "Configure...": the selected source's own dialog over the held
  // configuration; the settings receive it on OK or Apply.
  void ConfigureExtSource();
  // Shows an object's dialog; true when confirmed. The framework's dialog
  // unless replaced (tests).
  std::function<bool(const IInterfacePtr& iObject)> ShowSourceDialog;

  QComboBox* ExtSourceBox() const { return fExtSource; }
  QPushButton* ExtConfigButton() const { return fExtConfigButton; }
  QComboBox* FileFormatBox() const { return fFileFormat; }
  QComboBox* ImportStyleBox() const { return fImportStyle; }
  QComboBox* HourSplitModeBox() const { return fHourSplitMode; }
  QLineEdit* HourSplitParameterEdit() const { return fHourSplitParameter; }
  QComboBox* BlockSplitModeBox() const { return fBlockSplitMode; }
  QLineEdit* BlockSplitParameterEdit() const { return fBlockSplitParameter; }
  QLineEdit* SourceFolderEdit() const { return fSourceFolder; }
  QLineEdit* FilenameFormatEdit() const { return fFilenameFormat; }
  TCheckList* ImportTasksList() const { return fImportTasks; }
  QLineEdit* AudioFileFolderEdit() const { return fAudioFileFolder; }
  QLineEdit* AudioFileExtensionEdit() const { return fAudioFileExtension; }
  QComboBox* DefaultItemTypeBox() const { return fDefaultItemType; }
  QGroupBox* FileStyleGroup() const { return fFileStyleGroup; }
  QGroupBox* FileLocationGroup() const { return fFileLocationGroup; }
  QGroupBox* ImportTasksGroup() const { return fImportTasksGroup; }
  const IConfigValuesPtr& HeldExtConfig() const { return fExtConfig; }

protected:
  void DoLoad() override;
  void DoSave() override;
  void DoCanSave(std::string& oMessage, QWidget*& oControl) override;

private:
  void UpdateEnabling();
  void BrowseFolder(QLineEdit* iEdit, const std::string& iCaption);

  std::vector<IFactoryClassPtr> fExtSourceClasses;  // entry i + 1 of the source list
  std::vector<IFactoryClassPtr> fFileFormats;
  IConfigValuesPtr fExtConfig;
  QComboBox* fExtSource;
  QPushButton* fExtConfigButton;
  QComboBox* fFileFormat;
  QComboBox* fImportStyle;
  QComboBox* fHourSplitMode;
  QLineEdit* fHourSplitParameter;
  QComboBox* fBlockSplitMode;
  QLineEdit* fBlockSplitParameter;
  QLineEdit* fSourceFolder;
  QLineEdit* fFilenameFormat;
  TCheckList* fImportTasks;
  QLineEdit* fAudioFileFolder;
  QLineEdit* fAudioFileExtension;
  QComboBox* fDefaultItemType;
  QGroupBox* fFileStyleGroup;
  QGroupBox* fFileLocationGroup;
  QGroupBox* fImportTasksGroup;
};

}  // namespace skarvel
