/*
 * Shows and edits the stored configuration of one folder: its opener and closer, its import
 * settings and its scheduler settings. The constructor reads the folder's values into fConfig and
 * fills the controls from them. The item fields and the import dialog then change only fOpenerID,
 * fCloserID and fImportSettings, which Save gathers with the panel's values and sends back in one
 * PUT. OK goes through accept, which closes the dialog only when Save succeeded.
 * EditDBFolderProperties builds the form, runs it and tells the caller whether the changes were
 * stored.
 */
#include "GUI/DB/DBFolderConfigForm.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/objects/InstanceObject.h"
#include "Classes/objects/PersistentStorageInterface.h"
#include "DB/DBAccess.h"
#include "DB/DBImportSettings.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/DB/DBItemPickers.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/DB/EditDBSchedulerSettingsForm.h"
#include "GUI/Framework/Translate.h"
#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

// A missing key and a key stored with an empty value both come back as the empty string, so
// callers cannot tell them apart.
std::string ValueOf(const std::map<std::string, std::string>& iValues, const char* iName) {
  auto it = iValues.find(iName);
  return it == iValues.end() ? std::string() : it->second;
}

// The comparison is exact and case-sensitive: a missing key, "On" or "1" counts as off. Save
// writes the switches as "on" or "off".
bool IsOn(const std::map<std::string, std::string>& iValues, const char* iName) {
  const std::string value = ValueOf(iValues, iName);
  return value == "on" || value == "true";
}

// The folder's import keys: "Import" and a name, apart from the switch.
bool IsImportKey(const std::string& iName) {
  const std::string prefix = TDBImportSettings::ConfigPrefix;
  // The name must be longer than the prefix, so the bare prefix is no import key. The switch
  // shares the prefix but is excluded, because Save sets it before it erases the import keys and
  // would otherwise lose it.
  return iName.size() > prefix.size() && iName.compare(0, prefix.size(), prefix) == 0 &&
         iName != TDBImportSettings::OverrideSwitch;
}

}  // namespace

// The database is read in here without Guarded, so a failed read leaves the constructor as an
// exception; EditDBFolderProperties catches it and no half-filled dialog is shown.
TDBFolderConfigForm::TDBFolderConfigForm(QWidget* iOwner, const std::string& iFolder, const std::string& iStation,
                                         std::shared_ptr<TDBAccess> iAccess)
    : QDialog(iOwner), fAccess(std::move(iAccess)), fStation(iStation), fFolder(iFolder) {
  setWindowTitle(DBText("Folder Properties"));
  auto* layout = new QVBoxLayout(this);
  fPages = new QTabWidget(this);
  layout->addWidget(fPages, 1);

  // "General": opener and closer, import settings
  auto* general = new QWidget(fPages);
  auto* generalLayout = new QVBoxLayout(general);
  auto* openerGroup = new QGroupBox(DBText("Opener and Closer"), general);
  auto* openerForm = new QFormLayout(openerGroup);
  fOpener = new QLineEdit(openerGroup);
  fCloser = new QLineEdit(openerGroup);
  PrepareDBItemEdit(*fOpener, [this] { SelectOpener(); }, [this] { ClearOpener(); });
  PrepareDBItemEdit(*fCloser, [this] { SelectCloser(); }, [this] { ClearCloser(); });
  // After the item edits' own hint.
  for (QLineEdit* edit : {fOpener, fCloser}) edit->setPlaceholderText(DBText("Select..."));
  openerForm->addRow(DBText("Opener:"), fOpener);
  openerForm->addRow(DBText("Closer:"), fCloser);
  generalLayout->addWidget(openerGroup);
  auto* importGroup = new QGroupBox(DBText("File Import"), general);
  auto* importRow = new QHBoxLayout(importGroup);
  fImportOverride = new QCheckBox(DBText("Override import settings for this folder"), importGroup);
  fEditImport = new QPushButton(DBText("Edit..."), importGroup);
  importRow->addWidget(fImportOverride, 1);
  importRow->addWidget(fEditImport);
  generalLayout->addWidget(importGroup);
  generalLayout->addStretch(1);
  fPages->addTab(general, DBText("General"));

  // "Scheduler": the override and the folder's panel
  auto* scheduler = new QWidget(fPages);
  auto* schedulerLayout = new QVBoxLayout(scheduler);
  fSchedulerOverride = new QCheckBox(DBText("Override default Mini Scheduler settings for this folder:"), scheduler);
  fSchedulerSettingsForm = new TEditDBFolderSchedulerSettingsForm(scheduler);
  schedulerLayout->addWidget(fSchedulerOverride);
  schedulerLayout->addWidget(fSchedulerSettingsForm, 1);
  fPages->addTab(scheduler, DBText("Scheduler"));

  AddDBDialogButtons(*this, *layout);

  // What the folder has.
  auto answer = fAccess->ProcessRequestForStation("GET", "/folders/" + fFolder + "/config", fStation);
  // With no answer, or one that is not an object, fConfig stays empty and the dialog opens with
  // empty items and both overrides off.
  if (answer && answer->GetType() == ptObject) {
    auto object = answer->AsObject();
    for (const auto& name : object->GetNamesArray()) fConfig[name] = object->FindString(name, "");
  }
  // A missing or non-numeric position counts as 0. The same number goes to the panel and to
  // fOldAdvancedRotationNextIndex, so that Save can recognise a change by the user.
  int32_t next = 0;
  if (!TryStrToInt32(ValueOf(fConfig, "AdvancedRotationNextIndex"), next)) next = 0;
  fOldAdvancedRotationNextIndex = next;
  fSchedulerSettingsForm->SetAdvancedRotationNextIndex(next);

  fImportSettings = CreateInstanceObject<TDBImportSettings>(fAccess->GetInstance());
  // The values pass through a string list because it can pick out those under the import prefix;
  // Save takes the reverse way with WriteValues.
  IConfigValuesPtr stored = TConfigStringList::Create();
  for (const auto& [name, value] : fConfig) stored->WriteString(name, value);
  fImportSettings->SetConfig(stored->ReadValues(TDBImportSettings::ConfigPrefix));

  fOpenerID = ValueOf(fConfig, "Opener");
  fCloserID = ValueOf(fConfig, "Closer");
  fSchedulerOverride->setChecked(IsOn(fConfig, "SchedulerSettingsOverride"));
  fImportOverride->setChecked(IsOn(fConfig, TDBImportSettings::OverrideSwitch));

  // Without the override the panel starts from the database-wide values, so a user who switches it
  // on begins with those settings and not with blank ones.
  TDBSchedulerSettings settings;
  if (fSchedulerOverride->isChecked())
    settings.Load(fConfig);
  else
    settings.Load(fAccess->GetAllConfigValues());
  fSchedulerSettingsForm->SetSettings(settings);
  // Visibility here and the Edit button's state below are set by hand, because the toggled signals
  // are connected only after the check boxes got their values.
  fSchedulerSettingsForm->setVisible(fSchedulerOverride->isChecked());

  ShowDBItemInEdit(*fAccess, *fOpener, fOpenerID);
  ShowDBItemInEdit(*fAccess, *fCloser, fCloserID);
  setWindowTitle(windowTitle() + QString::fromStdString(TranslateFmt(" (ID: %s)", {fFolder})));
  fEditImport->setEnabled(fImportOverride->isChecked());

  connect(fImportOverride, &QCheckBox::toggled, fEditImport, &QWidget::setEnabled);
  connect(fSchedulerOverride, &QCheckBox::toggled, fSchedulerSettingsForm, &QWidget::setVisible);
  connect(fEditImport, &QPushButton::clicked, this, [this] { EditImportSettings(); });
  resize(560, 520);
}

TDBFolderConfigForm::~TDBFolderConfigForm() = default;

// The handlers run from the fields' buttons: a database that cannot be
// read is told, never thrown into the event loop.
void TDBFolderConfigForm::SelectOpener() {
  Guarded([this] { SelectDBItemForEdit(this, fAccess, *fOpener, fOpenerID); });
}
void TDBFolderConfigForm::SelectCloser() {
  Guarded([this] { SelectDBItemForEdit(this, fAccess, *fCloser, fCloserID); });
}
void TDBFolderConfigForm::ClearOpener() {
  Guarded([this] { ClearDBItemEdit(*fAccess, *fOpener, fOpenerID); });
}
void TDBFolderConfigForm::ClearCloser() {
  Guarded([this] { ClearDBItemEdit(*fAccess, *fCloser, fCloserID); });
}

void TDBFolderConfigForm::EditImportSettings() {
  // The import settings' own dialog; it offers the storages of this database.
  IConfigFormAdapterPtr adapter = FindConfigFormAdapter(fAccess->GetInstance(), fImportSettings);
  if (!adapter) {
    Tell(Translate("The import settings cannot be edited here."));
    return;
  }
  // Creating the form is inside the guard too, so a failure there is told like one while it runs.
  // The form gets the same fImportSettings object that Save reads later.
  Guarded([&] {
    std::unique_ptr<TBaseConfigForm> form(
        adapter->CreateConfigForm(this, fAccess->GetInstance(), fImportSettings, fAccess.get()));
    RunDBDialog(*form);
  });
}

// Gives true when the task ran to its end. A std::exception is shown to the user and turned into
// false, which Save uses to stop.
bool TDBFolderConfigForm::Guarded(const std::function<void()>& iTask) {
  try {
    iTask();
    return true;
  } catch (const std::exception& e) {
    Tell(e.what());
    return false;
  }
}

void TDBFolderConfigForm::accept() {
  if (Save()) QDialog::accept();
}

bool TDBFolderConfigForm::Save() {
  // Work on a copy: after a failed save fConfig still holds the last known state, and a second try
  // starts from it. Keys this dialog does not know are carried along and sent back.
  std::map<std::string, std::string> config = fConfig;
  config["Opener"] = fOpenerID;
  config["Closer"] = fCloserID;
  config["SchedulerSettingsOverride"] = fSchedulerOverride->isChecked() ? "on" : "off";
  config[TDBImportSettings::OverrideSwitch] = fImportOverride->isChecked() ? "on" : "off";
  // The import keys as the settings give them now; keys they no longer have go.
  for (auto it = config.begin(); it != config.end();) it = IsImportKey(it->first) ? config.erase(it) : std::next(it);
  IConfigValuesPtr import = TConfigStringList::Create();
  import->WriteValues(TDBImportSettings::ConfigPrefix, fImportSettings->GetConfig());
  for (int i = 0; i < import->GetCount(); ++i) config[import->GetName(i)] = import->GetValueFromIndex(i);
  // The rotation's position only when the user changed it. The generator
  // moves it on by itself, also while the dialog is open: an untouched
  // position is sent as the database has it now, not as it was read.
  const int next = fSchedulerSettingsForm->AdvancedRotationNextIndex();
  // For example, the dialog read 3 and the generator has since moved on to 5. If the panel still
  // says 3, 5 is sent; if the user entered 7, 7 is sent.
  if (next != fOldAdvancedRotationNextIndex) {
    config["AdvancedRotationNextIndex"] = std::to_string(next);
  } else if (!Guarded([&] {
               auto now = fAccess->ProcessRequestForStation("GET", "/folders/" + fFolder + "/config", fStation);
               const std::string current =
                   now && now->GetType() == ptObject ? now->AsObject()->FindString("AdvancedRotationNextIndex", "") : "";
               // A position the database does not have is left out of the request, not sent as an
               // empty value.
               if (current.empty())
                 config.erase("AdvancedRotationNextIndex");
               else
                 config["AdvancedRotationNextIndex"] = current;
             })) {
    // The position could not be read and the user has been told; nothing has been written yet, and
    // the dialog stays open.
    return false;
  }
  // Also without the override: the folder keeps the values it showed.
  config.erase("AdvancedRotationSortOrderAttribute");
  // The old sort order attribute was erased just before, so the key is sent only if the settings
  // write it again here.
  fSchedulerSettingsForm->Settings().Save(config);

  auto body = CreatePersistentObject();
  // The whole map is sent, not just the changed keys, and every value as a string.
  for (const auto& [name, value] : config) body->SetString(name, value);
  if (!Guarded([&] {
        fAccess->ProcessRequestForStation("PUT", "/folders/" + fFolder + "/config", fStation, nullptr, body);
      }))
    return false;
  // Only after the PUT went through does the dialog take the new values as its stored state.
  fConfig = std::move(config);
  fOldAdvancedRotationNextIndex = next;
  return true;
}

void TDBFolderConfigForm::Tell(const std::string& iText) {
  GetMessageDialogService()->ShowMessageBox({GetApplicationTitle(), iText, mbiWarning, {mrOK}, mrOK});
}

bool EditDBFolderProperties(QWidget* iOwner, const std::shared_ptr<TDBAccess>& iAccess, const std::string& iStation,
                            const std::string& iFolder) {
  // Declared outside the try block so that the form outlives it: the catch covers only the
  // construction, and its message speaks of reading alone.
  std::unique_ptr<TDBFolderConfigForm> form;
  try {
    form = std::make_unique<TDBFolderConfigForm>(iOwner, iFolder, iStation, iAccess);
  } catch (const std::exception& e) {
    GetMessageDialogService()->ShowMessageBox(
        {GetApplicationTitle(), TranslateFmt("The folder's properties cannot be read: %s", {e.what()}), mbiWarning,
         {mrOK}, mrOK});
    return false;
  }
  // Accepted is reached only through a successful Save, so true means the folder's values were
  // written; cancelling gives false.
  return RunDBDialog(*form) == QDialog::Accepted;
}

}  // namespace skarvel
