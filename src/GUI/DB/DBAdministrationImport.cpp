// "Database Configuration", page "Settings": the file import defaults of the
// database and of the current station, edited in the import settings' own
// dialog, and the two folder settings (where error items for unknown
// external IDs and imported voice tracks go), chosen in the library's
// folder picker.
#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "Classes/core/Exceptions.h"
#include "Classes/objects/ConfigValues.h"
#include "DB/DBAccess.h"
#include "DB/DBImportSettings.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/DB/DBAdministrationForm.h"
#include "GUI/DB/DBModalRunner.h"

namespace skarvel {

namespace {

// A read-only field showing a folder's name with its "..." button.
QHBoxLayout* FolderRow(QWidget* iParent, QLineEdit*& oEdit, QPushButton*& oButton) {
  auto* row = new QHBoxLayout;
  oEdit = new QLineEdit(iParent);
  oEdit->setReadOnly(true);
  oButton = new QPushButton(QStringLiteral("..."), iParent);
  row->addWidget(oEdit, 1);
  row->addWidget(oButton);
  return row;
}

IConfigValuesPtr ImportValues(const TDBConfigPairs& iPairs) {
  IConfigValuesPtr values = TConfigStringList::Create();
  for (const auto& [name, value] : iPairs) values->WriteString(name, value);
  return values;
}

TDBConfigPairs ImportPairs(TDBImportSettings& iSettings) {
  IConfigValuesPtr values = iSettings.GetConfig();
  TDBConfigPairs result;
  for (int i = 0; i < values->GetCount(); ++i) result.emplace_back(values->GetName(i), values->GetValueFromIndex(i));
  return result;
}

}  // namespace

void TDBAdministrationForm::AddImportAndFolderRows(QFormLayout& ioDatabase, QFormLayout& ioStation) {
  QWidget* database = ioDatabase.parentWidget();
  QWidget* station = ioStation.parentWidget();
  // The error items' folder right below its switch.
  int row = ioDatabase.rowCount();
  QFormLayout::ItemRole role;
  ioDatabase.getWidgetPosition(fAutoCreateErrorItem, &row, &role);
  ioDatabase.insertRow(row + 1, DBText("Folder for error items:"),
                       FolderRow(database, fErrorItemFolder, fErrorItemFolderButton));
  fImportButtons[0] = new QPushButton(DBText("Edit..."), database);
  auto* importRow = new QHBoxLayout;
  importRow->addWidget(new QLabel(DBText("Default import settings for this database:"), database), 1);
  importRow->addWidget(fImportButtons[0]);
  ioDatabase.addRow(importRow);

  // The station's own import settings beside their switch.
  row = ioStation.rowCount();
  ioStation.getWidgetPosition(fImportOverride, &row, &role);
  static_cast<void>(ioStation.takeRow(fImportOverride));  // the box moves into the row below
  fImportButtons[1] = new QPushButton(DBText("Edit..."), station);
  auto* overrideRow = new QHBoxLayout;
  overrideRow->addWidget(fImportOverride, 1);
  overrideRow->addWidget(fImportButtons[1]);
  ioStation.insertRow(row, overrideRow);
  auto* voiceTracks = new QGroupBox(DBText("Voice Tracks"), station);
  auto* voiceTracksForm = new QFormLayout(voiceTracks);
  voiceTracksForm->addRow(DBText("Store in folder:"), FolderRow(voiceTracks, fVoiceTrackFolder, fVoiceTrackFolderButton));
  ioStation.addRow(voiceTracks);

  for (int scope = 0; scope < 2; ++scope)
    connect(fImportButtons[scope], &QPushButton::clicked, this, [this, scope] { EditImportSettings(scope); });
  connect(fErrorItemFolderButton, &QPushButton::clicked, this, &TDBAdministrationForm::ChooseErrorItemFolder);
  connect(fVoiceTrackFolderButton, &QPushButton::clicked, this, &TDBAdministrationForm::ChooseVoiceTrackFolder);
}

void TDBAdministrationForm::ShowImportAndFolders() {
  IInstanceData& instance = fAccess->GetInstance();
  const TDBConfigPairs* stored[2] = {&fSettings.DatabaseImport, &fSettings.StationImport};
  for (int scope = 0; scope < 2; ++scope) {
    fImportSettings[scope] = CreateInstanceObject<TDBImportSettings>(instance);
    Guarded([&] { fImportSettings[scope]->SetConfig(ImportValues(*stored[scope])); });
  }
  Guarded([&] { fFolders = ReadDBFolders(*fAccess); });
  fErrorItemFolder->setText(QString::fromStdString(DBFolderName(fFolders, fSettings.AutoCreateErrorItemFolder)));
  fVoiceTrackFolder->setText(QString::fromStdString(DBFolderName(fFolders, fSettings.VoiceTrackImportFolder)));
}

void TDBAdministrationForm::TakeImportAndFolders() {
  fSettings.DatabaseImport = ImportPairs(*fImportSettings[0]);
  fSettings.StationImport = ImportPairs(*fImportSettings[1]);
  // The folder IDs were taken when they were chosen.
}

void TDBAdministrationForm::EditImportSettings(int iScope) {
  if (iScope < 0 || iScope > 1) return;
  Guarded([&] {
    IInstanceData& instance = fAccess->GetInstance();
    IConfigFormAdapterPtr adapter = FindConfigFormAdapter(instance, fImportSettings[iScope]);
    if (!adapter) throw EMessage(Translate("The import settings cannot be edited: their dialog is not available."));
    // The dialog writes into the settings only on its OK; the database gets
    // them on this dialog's OK.
    std::unique_ptr<TBaseConfigForm> form(
        adapter->CreateConfigForm(this, instance, fImportSettings[iScope], static_cast<TDBAccess*>(fAccess.get())));
    RunDBDialog(*form);
  });
}

bool TDBAdministrationForm::ChooseFolder(std::string& ioFolder, QLineEdit& ioEdit) {
  TDBSelectFolderForm picker(this, fFolders, ioFolder);
  if (RunDBDialog(picker) != QDialog::Accepted || picker.SelectedFolder().empty()) return false;
  ioFolder = picker.SelectedFolder();
  ioEdit.setText(QString::fromStdString(DBFolderName(fFolders, ioFolder)));
  return true;
}

void TDBAdministrationForm::ChooseErrorItemFolder() {
  ChooseFolder(fSettings.AutoCreateErrorItemFolder, *fErrorItemFolder);
}

void TDBAdministrationForm::ChooseVoiceTrackFolder() { ChooseFolder(fSettings.VoiceTrackImportFolder, *fVoiceTrackFolder); }

}  // namespace skarvel
