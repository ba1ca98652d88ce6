/*
 * Builds four settings pages and carries their values between widgets, live services and the
 * configuration store. Constructors fill the widgets; where a page overrides ApplySettings it
 * pushes the widgets into a service, and SaveSettings writes the store. The import and file
 * management pages save what the service holds rather than what the widgets show, so ApplySettings
 * has to run before SaveSettings for an edit to be stored. The exception there is the SMD folder,
 * which is saved from its edit. The directory page keeps its texts in an array indexed by enum
 * ordinal and saves that array.
 */
#include "GUI/Config/FileConfigPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/PathTools.h"
#include "Classes/text/Tools.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Config/ConfigPageTools.h"
#include "GUI/Framework/QtServices.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/FactoryImportSettings.h"
#include "Playlist/FileManagerInterface.h"

namespace skarvel {

namespace {

// Shared first argument of the store calls for import and file management; a read and its matching
// write must both use it. The default directories live under "defaultdirectories" instead.
constexpr const char* kFilePagesMain = "Skarvel";

}  // namespace

// ---------------------------------------------------------------- data folders

TDataFoldersConfigPageForm::TDataFoldersConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  // The trailing delimiter is what lets "config/" be appended directly below: a root of /data
  // gives /data/config/.
  const std::string root = IncludeTrailingPathDelimiter(Instance().GetRootFolder());
  auto* layout = new QVBoxLayout(MainPanel());
  QGroupBox* group = NewGroup(MainPanel(), "Data Folders");
  layout->addWidget(group);
  auto* form = NewFormLayout(group);
  // The shown and the opened path are separate parameters because the configuration folder is
  // displayed with a trailing slash but opened without one.
  auto addFolder = [&](const std::string& iCaption, const std::string& iShown, const std::string& iOpened) {
    auto* edit = new QLineEdit(QStr(iShown), group);
    edit->setReadOnly(true);
    auto* explore = new QPushButton(QStr(Translate("Explore Folder...")), group);
    // The path is captured by value, since the click comes long after this helper's parameters are
    // gone.
    connect(explore, &QPushButton::clicked, this, [iOpened] { OpenWithDesktop(iOpened); });
    auto* row = new QHBoxLayout;
    row->addWidget(edit, 1);
    row->addWidget(explore);
    form->addRow(QStr(Translate(iCaption)), row);
    return edit;
  };
  fRootFolder = addFolder("Root folder:", root, root);
  fConfigFolder = addFolder("Configuration folder:", root + "config/", root + "config");
  auto* note = new QLabel(QStr(Translate("These locations are determined automatically and are shown for reference "
                                         "only.")),
                          MainPanel());
  note->setWordWrap(true);
  layout->addWidget(note);
  layout->addStretch(1);
}

// ---------------------------------------------------------------- default directories

TFolderEditLink::TFolderEditLink(QWidget* iParent, std::string iTitle, const std::string& iText) : QWidget(iParent) {
  auto* row = new QHBoxLayout(this);
  // No margins or spacing, so that the edit and its button fill the tree cell they are placed in.
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  fEdit = new QLineEdit(QStr(iText), this);
  auto* browse = new QPushButton("...", this);
  browse->setFixedWidth(24);
  row->addWidget(fEdit, 1);
  row->addWidget(browse);
  // The title is moved into the handler because the constructor's parameter does not outlive the
  // constructor.
  connect(browse, &QPushButton::clicked, this, [this, title = std::move(iTitle)] {
    // The dialog starts from the text now in the edit, and the edit changes only when SelectFolder
    // returns true. setText emits textChanged, so a browsed folder reaches the page's array the
    // same way as a typed one.
    std::string folder = StdStr(fEdit->text());
    if (SelectFolder(this, title, folder)) fEdit->setText(QStr(folder));
  });
}

TDefaultDirectoriesConfigPageForm::TDefaultDirectoriesConfigPageForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                     bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  auto config = Instance().GetConfig();
  auto* layout = new QVBoxLayout(MainPanel());
  fTree = new QTreeWidget(MainPanel());
  fTree->setColumnCount(2);
  fTree->setHeaderLabels({QStr(Translate("Action")), QStr(Translate("Directory"))});
  fTree->setRootIsDecorated(false);
  fTree->header()->resizeSection(0, 170);
  // The loop index serves as enum ordinal, as array index and as the number stored in the row, so
  // the three must stay the same. The enum's key name is both the row caption and the name of the
  // stored value.
  for (int i = 0; i < DEFAULT_DIRECTORY_COUNT; ++i) {
    const std::string key = TEnum<TDefaultDirectory>::ToKey(static_cast<TDefaultDirectory>(i));
    fFolders[static_cast<size_t>(i)] = config->ReadString("defaultdirectories", "DefaultDirectories", key, "");
    auto* item = new QTreeWidgetItem(fTree, {QStr(key), QStr(fFolders[static_cast<size_t>(i)])});
    // Editing finds its array slot through this number and not through the row's position.
    item->setData(0, Qt::UserRole, i);
  }
  layout->addWidget(fTree);
  // A click goes straight into editing: the editor opens once the focus has settled.
  connect(fTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* iCurrent) {
    // Closes the editor of the previous row while fEditedItem still points to it. This also runs
    // when there is no new current item, so the typed text is kept then too.
    EndEdit();
    if (iCurrent)
      QTimer::singleShot(0, this, [this, iCurrent] {
        // The current row may have changed before the timer fires. Going A, B, A queues three
        // timers: the first opens the editor on A, B's no longer matches the current item, and the
        // last finds fEditor set and does nothing.
        if (fTree->currentItem() == iCurrent && !fEditor) BeginEdit(iCurrent);
      });
  });
}

// Expects that no editor is open; the caller ends the old edit first and checks fEditor. The row's
// key becomes the title of the folder dialog.
void TDefaultDirectoriesConfigPageForm::BeginEdit(QTreeWidgetItem* iItem) {
  const int index = iItem->data(0, Qt::UserRole).toInt();
  fEditor = new TFolderEditLink(fTree, StdStr(iItem->text(0)), fFolders[static_cast<size_t>(index)]);
  fEditedItem = iItem;
  // The tree takes ownership of the editor here, so the page must not delete it.
  fTree->setItemWidget(iItem, 1, fEditor);
  // Every text change goes into the array at once, which keeps Folder() current during an edit.
  // The cell's own text follows only in EndEdit.
  connect(fEditor->Edit(), &QLineEdit::textChanged, this,
          [this, index](const QString& iText) { fFolders[static_cast<size_t>(index)] = StdStr(iText); });
  fEditor->Edit()->setFocus();
}

// Does nothing without an open editor, so callers need not check first.
void TDefaultDirectoriesConfigPageForm::EndEdit() {
  if (!fEditor) return;
  const int index = fEditedItem->data(0, Qt::UserRole).toInt();
  fFolders[static_cast<size_t>(index)] = StdStr(fEditor->Edit()->text());
  // Removing the widget also schedules its deletion. The text is therefore read before this line,
  // and both pointers are cleared afterwards so that a later call cannot touch the old editor.
  fTree->removeItemWidget(fEditedItem, 1);
  fEditedItem->setText(1, QStr(fFolders[static_cast<size_t>(index)]));
  fEditor = nullptr;
  fEditedItem = nullptr;
}

// Commits an open edit, then writes one value per directory. Empty folders are written as well, so
// clearing a cell replaces the value stored earlier.
void TDefaultDirectoriesConfigPageForm::SaveSettings() {
  EndEdit();
  auto config = Instance().GetConfig();
  for (int i = 0; i < DEFAULT_DIRECTORY_COUNT; ++i)
    config->WriteString("defaultdirectories", "DefaultDirectories",
                        TEnum<TDefaultDirectory>::ToKey(static_cast<TDefaultDirectory>(i)),
                        fFolders[static_cast<size_t>(i)]);
}

// ---------------------------------------------------------------- file import

TFileImportConfigPageForm::TFileImportConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  // The service may be absent; the lists then get no checked members from it and the item type
  // falls back to the first entry.
  auto settings = Instance().GetService<IFactoryImportSettings>();
  auto* layout = new QVBoxLayout(MainPanel());
  auto* tabs = new QTabWidget(MainPanel());
  layout->addWidget(tabs, 1);
  auto* optionsTab = new QWidget(tabs);
  auto* optionsLayout = new QVBoxLayout(optionsTab);
  fOptions = new TCheckList(optionsTab);
  fOptions->SetMembers(EnumTypeInfo<TFileImportOption>(), EnumTypeInfo<TFileImportOption>().AllValues());
  if (settings) fOptions->SetChecked(settings->GetFileImportOptions().Ordinals());
  AddCheckListBoxPopupMenu(*fOptions);
  optionsLayout->addWidget(fOptions);
  tabs->addTab(optionsTab, QStr(Translate("Import Options")));
  auto* tasksTab = new QWidget(tabs);
  auto* tasksLayout = new QVBoxLayout(tasksTab);
  fTasks = new TCheckList(tasksTab);
  fTasks->SetMembers(EnumTypeInfo<TFileImportTask>(), EnumTypeInfo<TFileImportTask>().AllValues());
  if (settings) fTasks->SetChecked(settings->GetDefaultImportTasks().Ordinals());
  AddCheckListBoxPopupMenu(*fTasks);
  tasksLayout->addWidget(fTasks);
  tabs->addTab(tasksTab, QStr(Translate("Default Tasks for New Files")));

  auto* form = new QFormLayout;
  layout->addLayout(form);
  fItemType = new QComboBox(MainPanel());
  FillItemTypeComboBox(Instance(), *fItemType);
  // The enum ordinal is used as the combo box row, and ApplySettings casts the row back. Both rely
  // on FillItemTypeComboBox adding the types in enum order.
  fItemType->setCurrentIndex(settings ? static_cast<int>(settings->GetDefaultItemType()) : 0);
  form->addRow(QStr(Translate("Default item type:")), fItemType);
  // NewFolderEdit sets fSMDFolder, so the stored text can be filled in only after this call.
  form->addRow(QStr(Translate("Central SMD folder:")), NewFolderEdit(MainPanel(), "Central SMD folder", fSMDFolder));
  fSMDFolder->setText(QStr(Instance().GetConfig()->ReadString(kFilePagesMain, "Options", "SMDFolder", "")));
}

void TFileImportConfigPageForm::ApplySettings() {
  if (auto settings = Instance().GetService<IFactoryImportSettings>()) {
    settings->SetFileImportOptions(TFileImportOptions::FromOrdinals(fOptions->Checked({})));
    settings->SetDefaultImportTasks(TFileImportTasks::FromOrdinals(fTasks->Checked({})));
    // currentIndex is -1 when nothing is selected; max turns that into 0, the first item type.
    settings->SetDefaultItemType(static_cast<TPlaylistItemType>(std::max(0, fItemType->currentIndex())));
  }
}

void TFileImportConfigPageForm::SaveSettings() {
  auto config = Instance().GetConfig();
  // The factory's values, as applied just before.
  if (auto settings = Instance().GetService<IFactoryImportSettings>()) {
    TEnumSet<TFileImportOptions>::ToConfig(config, kFilePagesMain, "FileImport", settings->GetFileImportOptions());
    TEnumSet<TFileImportTasks>::ToConfig(config, kFilePagesMain, "FileImportTasks", settings->GetDefaultImportTasks());
    // Stored by key name, so the entry keeps its meaning if the enum's order changes.
    config->WriteString(kFilePagesMain, "FileImport", "DefaultItemType",
                        TEnum<TPlaylistItemType>::ToKey(settings->GetDefaultItemType()));
  }
  // Comes from the edit and stands outside the service check, so it is stored even without the
  // import service.
  config->WriteString(kFilePagesMain, "Options", "SMDFolder", StdStr(fSMDFolder->text()));
}

// ---------------------------------------------------------------- file management

TFileManagementConfigPageForm::TFileManagementConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  // Without a manager the page starts unchecked with a limit of 0, and applying or saving it
  // changes nothing.
  auto manager = Instance().GetFileManager();
  auto* layout = new QVBoxLayout(MainPanel());
  fEnabled = new QCheckBox(QStr(Translate("Enable File Management")), MainPanel());
  fEnabled->setChecked(manager && manager->GetEnabled());
  layout->addWidget(fEnabled);
  fSettingsGroup = NewGroup(MainPanel(), "Settings");
  auto* form = NewFormLayout(fSettingsGroup);
  fMemoryLimit = NewSpinBox(fSettingsGroup, 0, 32767, manager ? manager->GetMemoryFileLimit() : 0, 128);
  fMemoryLimit->setSuffix(" KB");
  form->addRow(QStr(Translate("Memory file limit (0 = disabled):")), fMemoryLimit);
  layout->addWidget(fSettingsGroup);
  fOptionsGroup = NewGroup(MainPanel(), "Options");
  auto* optionsLayout = new QVBoxLayout(fOptionsGroup);
  fOptions = new TCheckList(fOptionsGroup);
  fOptions->SetMembers(EnumTypeInfo<TFileManagementOption>(), EnumTypeInfo<TFileManagementOption>().AllValues());
  if (manager) fOptions->SetChecked(manager->GetOptions().Ordinals());
  optionsLayout->addWidget(fOptions);
  layout->addWidget(fOptionsGroup, 1);
  connect(fEnabled, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  // The signal is connected after setChecked, so the initial state of the groups has to be set by
  // this direct call.
  UpdateEnabled();
}

// Greys out both groups but leaves their values alone.
void TFileManagementConfigPageForm::UpdateEnabled() {
  fSettingsGroup->setEnabled(fEnabled->isChecked());
  fOptionsGroup->setEnabled(fEnabled->isChecked());
}

// Options and limit are handed over even when management is switched off, so they are in place
// when it is switched on again.
void TFileManagementConfigPageForm::ApplySettings() {
  if (auto manager = Instance().GetFileManager()) {
    manager->SetEnabled(fEnabled->isChecked());
    manager->SetOptions(TFileManagementOptions::FromOrdinals(fOptions->Checked({})));
    manager->SetMemoryFileLimit(fMemoryLimit->value());
  }
}

// Writes the manager's present values, hence the need to apply first. Without a manager the stored
// entries stay as they are.
void TFileManagementConfigPageForm::SaveSettings() {
  auto manager = Instance().GetFileManager();
  if (!manager) return;
  auto config = Instance().GetConfig();
  config->WriteOnOff(kFilePagesMain, "FileManagement", "Enabled", manager->GetEnabled());
  config->WriteInteger(kFilePagesMain, "FileManagement", "MemoryFileLimit", manager->GetMemoryFileLimit());
  TEnumSet<TFileManagementOptions>::ToConfig(config, kFilePagesMain, "FileManagement", manager->GetOptions());
}

}  // namespace skarvel
