/*
 * Builds four settings pages: a list of the instance's modules, the update options, the import of
 * an older installation's configuration, and backup and restore. Each constructor lays out its
 * page in one titled group on the main panel and connects the buttons to methods of the same page.
 * The update page fills its check box from the configuration when built and writes it back in
 * SaveSettings. The import, backup and restore methods work on the files under the instance's root
 * folder at once, without waiting for a save. After a successful import or restore the user is
 * asked to restart and the page requests its own closing.
 */
#include "GUI/Config/AdvancedConfigPages.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "Classes/core/Clock.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/objects/InstanceObject.h"
#include "GUI/Config/ConfigBackup.h"
#include "GUI/Config/ConfigPageTools.h"
#include "GUI/Config/MigrateConfig.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Framework/UpdateCheck.h"
#include "Instance/core/Modules.h"
#include "Instance/core/UpdateChecker.h"

namespace skarvel {

namespace {

// Shows the text as it is given, so callers translate their own messages first; exception texts
// are passed on untranslated.
void ShowPageMessage(const std::string& iText, TMessageBoxIcon iIcon) { ShowOKMessage(iText, iIcon); }

// Kept in English and translated where it is shown, by both the import and the restore.
const char* const kAdvancedRestartText =
    "Configuration files have been imported successfully. Please restart this application in order to review the new "
    "configuration.";
// Captions and patterns alternate between the bars: "Zip files (*.zip)" goes with *.zip, "Any
// file" with *.*. Backup and restore share it so that both dialogs offer the same choices.
const char* const kAdvancedZipFilter = "Zip files (*.zip)|*.zip|Any file|*.*";

// Takes the English text and translates it here, so callers must not translate it beforehand. Word
// wrap lets the long explanations break over several lines instead of forcing the page to their
// full width.
QLabel* AdvancedPageLabel(const std::string& iText, QWidget* iParent) {
  auto* label = new QLabel(QStr(Translate(iText)), iParent);
  label->setWordWrap(true);
  return label;
}

}  // namespace

// ---------------------------------------------------------------- modules

TModulesConfigPageForm::TModulesConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  auto* layout = new QVBoxLayout(MainPanel());
  QGroupBox* group = NewGroup(MainPanel(), "Enabled Modules");
  layout->addWidget(group);
  auto* groupLayout = new QVBoxLayout(group);
  fModules = new QTreeWidget(group);
  fModules->setColumnCount(2);
  fModules->setHeaderLabels({QStr(Translate("Name")), QStr(Translate("Description"))});
  // The list is flat, so the space for expand arrows in front of the names is dropped.
  fModules->setRootIsDecorated(false);
  fModules->setSelectionBehavior(QAbstractItemView::SelectRows);
  fModules->header()->resizeSection(0, 180);
  // Both casts act as filters: if the instance's modules are not a TModuleList the tree stays
  // empty, and a module that is no TInstanceObject gets no row. The tree passed to each new item
  // takes ownership of it, so the bare new needs no delete.
  if (auto modules = std::dynamic_pointer_cast<TModuleList>(Instance().GetModules()))
    for (const auto& module : modules->ToArray())
      if (auto object = std::dynamic_pointer_cast<TInstanceObject>(module))
        new QTreeWidgetItem(fModules, {QStr(object->GetObjectClassID()), QStr(object->GetObjectClassDescription())});
  // Sorts once by class ID, after all rows are in. Rows added later would not be put in order by
  // this call.
  fModules->sortItems(0, Qt::AscendingOrder);
  groupLayout->addWidget(fModules);
}

// ---------------------------------------------------------------- software update

TSoftwareUpdateConfigPageForm::TSoftwareUpdateConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime), ProgramFolder(GetProgramFolder()) {
  auto* layout = new QVBoxLayout(MainPanel());
  QGroupBox* group = NewGroup(MainPanel(), "Software Update");
  layout->addWidget(group);
  auto* groupLayout = new QVBoxLayout(group);
  fVersion = new QLabel(QStr(Translate("Current version:") + " " + GetProgramVersionString(true, true)), group);
  groupLayout->addWidget(fVersion);
  fAutomaticCheck = new QCheckBox(QStr(Translate("Automatically check for updates")), group);
  auto config = Instance().GetConfig();
  // Reads the on/off entry that SaveSettings writes, so a change to this key has to be made in
  // both places.
  fAutomaticCheck->setChecked(config->ReadOnOff("Skarvel", "AutoUpdate", "AutomaticChecks", true));
  groupLayout->addWidget(fAutomaticCheck);
  groupLayout->addWidget(AdvancedPageLabel("Updates are only looked for in the configured feed; nothing is downloaded "
                                      "or installed by this program.",
                                      group));
  fCheck = new QPushButton(QStr(Translate("Check now...")), group);
  // Passing this as the context object ends the connection when the page is destroyed, so the
  // lambda can't run on a dead page.
  connect(fCheck, &QPushButton::clicked, this, [this] { CheckNow(); });
  auto* row = new QHBoxLayout;
  row->addWidget(fCheck);
  row->addStretch(1);
  groupLayout->addLayout(row);
  // Takes up the spare height so that the group stays at the top of the page.
  layout->addStretch(1);
}

// Stores the one check box under two keys: a ticked box gives 1 in "CheckForUpdates" and on in
// "AutomaticChecks", a cleared one gives 0 and off. The two must be written together to stay in
// step.
void TSoftwareUpdateConfigPageForm::SaveSettings() {
  auto config = Instance().GetConfig();
  config->WriteInteger("Skarvel", "AutoUpdate", "CheckForUpdates", fAutomaticCheck->isChecked() ? 1 : 0);
  config->WriteOnOff("Skarvel", "AutoUpdate", "AutomaticChecks", fAutomaticCheck->isChecked());
}

// Does not store the check box first; a changed tick reaches the configuration only through
// SaveSettings.
void TSoftwareUpdateConfigPageForm::CheckNow() { CheckForUpdatesWithUI(Instance(), ProgramFolder); }

// ---------------------------------------------------------------- upgrade

TUpgradeConfigPageForm::TUpgradeConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  // ImportConfiguration calls the migration through this member, so it must hold a callable before
  // the button can be clicked. Its result decides whether the import counts as done.
  OfferMigration = [](const std::string& iRootFolder) { return OfferConfigMigration(iRootFolder, true); };
  auto* layout = new QVBoxLayout(MainPanel());
  QGroupBox* group = NewGroup(MainPanel(), "Upgrade");
  layout->addWidget(group);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(AdvancedPageLabel("If you have an older version of the software installed, you can import the "
                                      "existing configuration into this new version.",
                                      group));
  auto* import = new QPushButton(QStr(Translate("Import configuration")), group);
  connect(import, &QPushButton::clicked, this, [this] { ImportConfiguration(); });
  auto* row = new QHBoxLayout;
  row->addWidget(import);
  row->addStretch(1);
  groupLayout->addLayout(row);
  layout->addStretch(1);
}

// When the migration returns false, nothing is shown and the page stays open.
void TUpgradeConfigPageForm::ImportConfiguration() {
  if (!OfferMigration(Instance().GetRootFolder())) return;
  ShowPageMessage(Translate(kAdvancedRestartText), mbiInformation);
  RequestClose();
}

// ---------------------------------------------------------------- backup and restore

TBackupRestoreConfigPageForm::TBackupRestoreConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  auto* layout = new QVBoxLayout(MainPanel());
  QGroupBox* group = NewGroup(MainPanel(), "Backup/Restore");
  layout->addWidget(group);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(AdvancedPageLabel("A backup holds the files of the configuration folder and the standard "
                                      "templates and event lists of the root folder. Restoring one overwrites the "
                                      "current configuration.",
                                      group));
  fBackup = new QPushButton(QStr(Translate("Backup Configuration")), group);
  fRestore = new QPushButton(QStr(Translate("Restore Configuration")), group);
  connect(fBackup, &QPushButton::clicked, this, [this] { Backup(); });
  connect(fRestore, &QPushButton::clicked, this, [this] { Restore(); });
  auto* row = new QHBoxLayout;
  row->addWidget(fBackup);
  row->addWidget(fRestore);
  row->addStretch(1);
  groupLayout->addLayout(row);
  layout->addStretch(1);
}

void TBackupRestoreConfigPageForm::Backup() {
  TFileDialogRequest request;
  request.Save = true;
  request.Title = Translate("Backup Configuration");
  request.Filter = kAdvancedZipFilter;
  request.DefaultName = DefaultConfigBackupName(Now());
  request.DefaultExtension = "zip";
  const TFileDialogAnswer answer = RunFileDialog(request);
  // The list is tested as well as the acceptance because front() below is undefined on an empty
  // one.
  if (!answer.Accepted || answer.Files.empty()) return;
  try {
    // Written whole to a temporary file first: an error leaves any earlier file as it was.
    WriteConfigBackup(Instance().GetRootFolder(), answer.Files.front());
  } catch (const std::exception& e) {
    ShowPageMessage(e.what(), mbiError);
  }
}

// The order matters: the archive is chosen, then the overwrite confirmed, and only then are files
// touched. Cancelling the dialog or answering no leaves the configuration unchanged.
void TBackupRestoreConfigPageForm::Restore() {
  TFileDialogRequest request;
  request.Title = Translate("Restore Configuration");
  request.Filter = kAdvancedZipFilter;
  const TFileDialogAnswer answer = RunFileDialog(request);
  if (!answer.Accepted || answer.Files.empty()) return;
  const std::string archive = answer.Files.front();
  // The chosen path takes the place of %s, so the user sees which archive is about to replace the
  // configuration.
  if (!ConfirmYesNo(TranslateFmt("Are you sure that you want to import the configuration from %s? This will "
                                 "overwrite the current configuration.",
                                 {archive})))
    return;
  try {
    RestoreConfigBackup(archive, Instance().GetRootFolder());
  } catch (const std::exception& e) {
    ShowPageMessage(e.what(), mbiError);
    // Leaves before the success message, so after an error no restart is asked for and the page
    // stays open for another try.
    return;
  }
  ShowPageMessage(Translate(kAdvancedRestartText), mbiInformation);
  RequestClose();
}

}  // namespace skarvel
