/*
 * Declares four configuration pages that share one pattern: the constructor builds and fills the
 * widgets, ApplySettings changes the running instance and SaveSettings writes the store. Pages
 * override just the steps they need, so the data folder page has neither and the directory page
 * only saves. The accessors hand out the page's own widgets, which stay owned by the page.
 */
#pragma once
// The file and folder pages: "Advanced\Data Folders", "Miscellaneous\Default
// Directories", "Miscellaneous\File Import" and "Miscellaneous\File Management".
#include <array>
#include <string>

#include "GUI/Config/BaseConfigPage.h"
#include "Playlist/FileNames.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace skarvel {

class TCheckList;

// Display only: it overrides neither ApplySettings nor SaveSettings, so nothing on it can be
// changed or stored.
class TDataFoldersConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDataFoldersConfigPageForm, TBaseConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Advanced\\Data Folders").RuntimeConfigPage(); }
  TDataFoldersConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  QLineEdit* RootFolder() const { return fRootFolder; }
  QLineEdit* ConfigFolder() const { return fConfigFolder; }

private:
  QLineEdit* fRootFolder;
  QLineEdit* fConfigFolder;
};

// Must match the TDefaultDirectory values, which have to run from 0 to 19. The page casts each
// index to the enum, and Folder() uses the enum value directly as array index.
constexpr int DEFAULT_DIRECTORY_COUNT = 20;

// The in-place editor of a folder cell: an edit filling it and "..." at its right.
class TFolderEditLink : public QWidget {
  Q_OBJECT
public:
  TFolderEditLink(QWidget* iParent, std::string iTitle, const std::string& iText);
  QLineEdit* Edit() const { return fEdit; }

private:
  QLineEdit* fEdit;
};

class TDefaultDirectoriesConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDefaultDirectoriesConfigPageForm, TBaseConfigPageForm)
public:
  // Unlike the other three pages it is not marked as a runtime page, and it has no ApplySettings:
  // edits go to the store only.
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Miscellaneous\\Default Directories"); }
  TDefaultDirectoriesConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  // Ends an open edit first.
  void SaveSettings() override;

  QTreeWidget* Tree() const { return fTree; }
  // The editor of the focused row, while one is open.
  TFolderEditLink* OpenEditor() const { return fEditor; }
  // Also current while an editor is open, because each text change is copied into the array.
  const std::string& Folder(TDefaultDirectory iDirectory) const { return fFolders[iDirectory]; }

private:
  void BeginEdit(QTreeWidgetItem* iItem);
  void EndEdit();
  QTreeWidget* fTree;
  // Set and cleared together with fEditedItem; both null means that no edit is open. The tree owns
  // the widget.
  TFolderEditLink* fEditor = nullptr;
  QTreeWidgetItem* fEditedItem = nullptr;
  // Indexed by enum ordinal. This is what gets saved; the cell texts are copies that EndEdit
  // refreshes.
  std::array<std::string, DEFAULT_DIRECTORY_COUNT> fFolders;
};

class TFileImportConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TFileImportConfigPageForm, TBaseConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Miscellaneous\\File Import").RuntimeConfigPage(); }
  TFileImportConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void ApplySettings() override;
  void SaveSettings() override;

  TCheckList* Options() const { return fOptions; }
  TCheckList* Tasks() const { return fTasks; }
  QComboBox* ItemType() const { return fItemType; }
  QLineEdit* SMDFolder() const { return fSMDFolder; }

private:
  TCheckList* fOptions;
  TCheckList* fTasks;
  QComboBox* fItemType;
  QLineEdit* fSMDFolder;
};

class TFileManagementConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TFileManagementConfigPageForm, TBaseConfigPageForm)
public:
  static void DescribePage(TConfigPageDescription& d) {
    d.ConfigPath("Miscellaneous\\File Management").RuntimeConfigPage();
  }
  TFileManagementConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  void ApplySettings() override;
  // Stores what the file manager holds, so it belongs after ApplySettings.
  void SaveSettings() override;

  QCheckBox* Enabled() const { return fEnabled; }
  QSpinBox* MemoryLimit() const { return fMemoryLimit; }
  TCheckList* Options() const { return fOptions; }
  QGroupBox* SettingsGroup() const { return fSettingsGroup; }
  QGroupBox* OptionsGroup() const { return fOptionsGroup; }

private:
  // Makes both groups follow the check box; called once by the constructor and then on each
  // toggle.
  void UpdateEnabled();
  QCheckBox* fEnabled;
  QSpinBox* fMemoryLimit;
  TCheckList* fOptions;
  QGroupBox* fSettingsGroup;
  QGroupBox* fOptionsGroup;
};

}  // namespace skarvel
