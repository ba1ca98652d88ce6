/*
 * Edits a TDBImportSettings object in a dialog. The constructor builds the widgets and reads the
 * storages through the database access passed as the dialog's data; DoLoad then copies the
 * settings into the widgets and DoSave writes them back. The storage box and fStorages run in
 * parallel, so an index in one is valid in the other. StorageChanged derives the current location
 * from that index, and ChooseSubfolder builds on the result. The encoder settings live in a
 * separate object, filled by DoLoad, edited by their own dialog and read back by DoSave.
 */
#include "GUI/DB/DBImportSettingsConfigForm.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/PathTools.h"
#include "DB/DBAccess.h"
#include "DB/DBImportSettings.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/SelectionLists.h"
#include "Instance/core/Modules.h"
#include "Playlist/FileNames.h"
#include "Playlist/engine/FileEncoderInterfaces.h"

namespace skarvel {

namespace {

// The captions in the order of TDBOverwritePolicy.
constexpr const char* DBImportOverwriteCaptions[] = {"Rename new file", "Replace old file",
                                                      "Replace old file and metadata", "Skip file"};

// The part of iChosen below iRoot ("" for the root itself); nothing when
// iChosen lies outside it.
std::optional<std::string> DBImportSubfolderOf(const std::string& iRoot, const std::string& iChosen) {
  // The location arrives with a trailing delimiter. It is cut off so that the root ends in a real
  // path component; the size check keeps a plain "/" intact.
  std::string rootText = iRoot;
  while (rootText.size() > 1 && rootText.back() == '/') rootText.pop_back();
  // The comparison is purely lexical: "." and ".." are folded, but the disk is not touched and
  // symbolic links are not resolved.
  const std::filesystem::path root = std::filesystem::path(rootText).lexically_normal();
  const std::filesystem::path chosen = std::filesystem::path(iChosen).lexically_normal();
  // With the root "/srv/audio", "/srv/audio/jingles/new" gives "jingles/new", while "/srv/audio2"
  // gives "../audio2" and is refused below. A plain prefix comparison would have accepted the
  // second one. The result is empty when no relative path exists, for example between an absolute
  // and a relative path.
  const std::filesystem::path relative = chosen.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  if (relative == ".") return std::string();
  std::string text = relative.string();
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// One line of a form: iMain stretched, iButton beside it.
QWidget* DBImportRow(QWidget* iParent, QWidget* iMain, QPushButton* iButton) {
  // The row becomes the parent of both widgets and iParent owns the row, so Qt deletes them
  // together with the form.
  auto* row = new QWidget(iParent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  iMain->setParent(row);
  iButton->setParent(row);
  layout->addWidget(iMain, 1);
  layout->addWidget(iButton);
  return row;
}

}  // namespace

void TDBImportSettingsConfigForm::DescribeForm(TConfigFormDescription& d) { d.SupportsObject<TDBImportSettings>(); }

TDBImportSettingsConfigForm::TDBImportSettingsConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                         IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  setWindowTitle(DBText("Import Settings"));
  // The system dialog cannot be confined to the storage, so the root goes unused here and
  // ChooseSubfolder checks the answer itself.
  ChooseDirectory = [this](const std::string&, const std::string& iStart) {
    return QFileDialog::getExistingDirectory(this, DBText("Select target directory"), QString::fromStdString(iStart))
        .toStdString();
  };
  auto* layout = new QVBoxLayout(MainPanel());

  auto* location = new QGroupBox(DBText("Physical Location"), MainPanel());
  auto* locationForm = new QFormLayout(location);
  fStorage = new QComboBox(location);
  locationForm->addRow(DBText("Copy into storage:"), fStorage);
  fSubfolder = new QLineEdit(location);
  fSubfolderButton = new QPushButton(QStringLiteral("..."), location);
  locationForm->addRow(DBText("Storage subfolder:"), DBImportRow(location, fSubfolder, fSubfolderButton));
  layout->addWidget(location);

  auto* transcoding = new QGroupBox(DBText("Transcoding"), MainPanel());
  auto* transcodingForm = new QFormLayout(transcoding);
  fTranscodeCondition = new QComboBox(transcoding);
  // Entries are added in ordinal order because DoLoad and DoSave convert between box index and
  // enum value with a plain cast. The item type and overwrite boxes depend on the same rule.
  for (int i = 0; i < TEnum<TTranscodeCondition>::Count(); ++i)
    fTranscodeCondition->addItem(
        QString::fromStdString(Translate(TEnum<TTranscodeCondition>::ToCaption(TEnum<TTranscodeCondition>::FromOrd(i)))));
  transcodingForm->addRow(DBText("Transcode files?"), fTranscodeCondition);
  fTargetFormat = new QLabel(transcoding);
  fTargetFormatButton = new QPushButton(DBText("Edit..."), transcoding);
  transcodingForm->addRow(DBText("Target format:"), DBImportRow(transcoding, fTargetFormat, fTargetFormatButton));
  layout->addWidget(transcoding);

  auto* settings = new QGroupBox(DBText("Settings"), MainPanel());
  auto* settingsForm = new QFormLayout(settings);
  fItemType = new QComboBox(settings);
  FillItemTypeComboBox(iInstance, *fItemType);
  settingsForm->addRow(DBText("Set type to:"), fItemType);
  fOverwritePolicy = new QComboBox(settings);
  for (const char* caption : DBImportOverwriteCaptions) fOverwritePolicy->addItem(DBText(caption));
  settingsForm->addRow(DBText("If target file exists:"), fOverwritePolicy);
  fImportTasks = new TCheckList(settings);
  fImportTasks->SetMembers(EnumTypeInfo<TFileImportTask>(), TEnumSet<TFileImportTasks>::AllValues().Ordinals());
  settingsForm->addRow(DBText("Import tasks:"), fImportTasks);
  layout->addWidget(settings, 1);

  // The storages of the database's default station, in the order it answers them.
  if (TDBAccess* access = Access()) {
    // A failing request must not keep the dialog from opening: the error is shown as a message and
    // the other settings stay editable.
    try {
      auto answer = access->ProcessRequestForStation("GET", "/storages", access->GetDefaultStation());
      if (answer && answer->GetType() == ptArray)
        for (const auto& element : *answer->AsArray())
          if (auto object = element->AsObject())
            fStorages.push_back({object->FindString("ID", ""), object->FindString("Name", "")});
    } catch (const std::exception& e) {
      // Drops entries read before the failure, so the box offers no partial list. With
      // fStoragesRead false, DoSave leaves the stored storage alone instead of overwriting it with
      // an empty ID.
      fStorages.clear();
      fStoragesRead = false;
      ShowFormMessage(TranslateFmt("The storages could not be read: %s", {e.what()}));
    }
  }
  // Added in list order and without filtering, which keeps box index and fStorages index equal.
  for (const TStorageEntry& storage : fStorages) fStorage->addItem(QString::fromStdString(storage.Name));

  // Without an audio engine there is no encoder to describe or edit the format.
  if (auto created = Instance().GetFactory().TryCreateObject(IFileEncoderSettings::IID, 0))
    fTranscodeSettings = std::dynamic_pointer_cast<IFileEncoderSettings>(created);
  fTargetFormatButton->setEnabled(fTranscodeSettings != nullptr);

  // Connected after the box is filled, because adding the first entry to an empty box already
  // changes its current index and would call StorageChanged during construction.
  connect(fStorage, &QComboBox::currentIndexChanged, this, [this] { StorageChanged(); });
  connect(fSubfolderButton, &QPushButton::clicked, this, [this] { ChooseSubfolder(); });
  connect(fTargetFormatButton, &QPushButton::clicked, this, [this] { EditTranscodeSettings(); });
  resize(520, 600);
}

TDBImportSettingsConfigForm::~TDBImportSettingsConfigForm() = default;

void TDBImportSettingsConfigForm::DoLoad() {
  inherited::DoLoad();
  auto settings = std::dynamic_pointer_cast<TDBImportSettings>(Object());
  if (!settings) return;
  // A storage that is gone (or none named) leaves the first one selected.
  int storage = fStorages.empty() ? -1 : 0;
  // Storages are matched by ID, since the name is just what the box shows. An empty ID counts as
  // none named and is not compared.
  const std::string wanted = settings->GetStorage();
  for (size_t i = 0; i < fStorages.size(); ++i)
    if (!wanted.empty() && fStorages[i].ID == wanted) storage = static_cast<int>(i);
  {
    // Selecting the entry would otherwise call StorageChanged in the middle of loading. It is
    // called once at the end instead, which also covers the case where the index does not change
    // and Qt would send no signal.
    const QSignalBlocker blocker(fStorage);
    fStorage->setCurrentIndex(storage);
  }
  fSubfolder->setText(QString::fromStdString(settings->GetStorageSubfolder()));
  fTranscodeCondition->setCurrentIndex(static_cast<int>(settings->GetTranscodeCondition()));
  fItemType->setCurrentIndex(static_cast<int>(settings->GetItemType()));
  fOverwritePolicy->setCurrentIndex(static_cast<int>(settings->GetOverwritePolicy()));
  // Loads the stored format into the working copy, so ShowTargetFormat has to come after this line
  // to describe the right one.
  if (fTranscodeSettings) fTranscodeSettings->SetConfig(settings->GetTranscodeSettings());
  ShowTargetFormat();
  fImportTasks->SetChecked(settings->GetImportTasks().Ordinals());
  StorageChanged();
}

void TDBImportSettingsConfigForm::DoSave() {
  inherited::DoSave();
  auto settings = std::dynamic_pointer_cast<TDBImportSettings>(Object());
  if (!settings) return;
  // Without a valid selection an empty ID is written. If DoLoad fell back to the first storage,
  // saving stores that storage's ID.
  const int storage = fStorage->currentIndex();
  if (fStoragesRead)
    settings->SetStorage(storage >= 0 && storage < static_cast<int>(fStorages.size())
                             ? fStorages[static_cast<size_t>(storage)].ID
                             : std::string());
  settings->SetStorageSubfolder(fSubfolder->text().toStdString());
  // A combo box without a selection answers -1; the lower bound turns this into ordinal 0 rather
  // than an invalid enum value.
  settings->SetTranscodeCondition(static_cast<TTranscodeCondition>(std::max(0, fTranscodeCondition->currentIndex())));
  settings->SetItemType(static_cast<TPlaylistItemType>(std::max(0, fItemType->currentIndex())));
  settings->SetOverwritePolicy(static_cast<TDBOverwritePolicy>(std::max(0, fOverwritePolicy->currentIndex())));
  // Without an encoder the stored format is left as it was, so saving on a computer without an
  // audio engine does not lose it.
  if (fTranscodeSettings) settings->SetTranscodeSettings(fTranscodeSettings->GetEmbeddedConfig());
  settings->SetImportTasks(TFileImportTasks::FromOrdinals(fImportTasks->Checked(settings->GetImportTasks().Ordinals())));
}

void TDBImportSettingsConfigForm::StorageChanged() {
  // Cleared first, so that a missing selection or database access leaves no location of the
  // previous storage behind. The empty text then also disables the browse button.
  fCurrentStorageLocation.clear();
  const int storage = fStorage->currentIndex();
  if (storage >= 0 && storage < static_cast<int>(fStorages.size()) && Access())
    fCurrentStorageLocation =
        IncludeTrailingPathDelimiterIfNotEmpty(Access()->GetStorageLocation(fStorages[static_cast<size_t>(storage)].ID));
  // Only a folder of this computer can be browsed; web, FTP and database-server
  // storages keep the subfolder as typed.
  fSubfolderButton->setEnabled(!fCurrentStorageLocation.empty() &&
                               GetFileLocationKind(fCurrentStorageLocation) == flkFile);
}

void TDBImportSettingsConfigForm::ChooseSubfolder() {
  // The method is public and can be called without a click, so it checks the button's state:
  // enabled means there is a location and it is a local folder.
  if (!fSubfolderButton->isEnabled()) return;
  // Plain concatenation works because StorageChanged ensured the trailing delimiter: "/srv/audio/"
  // and "jingles" give "/srv/audio/jingles".
  std::string start = fCurrentStorageLocation + fSubfolder->text().toStdString();
  // The overload with an error code does not throw, so an unreachable or mistyped subfolder just
  // makes the dialog start at the storage's root.
  std::error_code error;
  if (!std::filesystem::is_directory(start, error)) start = fCurrentStorageLocation;
  const std::string chosen = ChooseDirectory(fCurrentStorageLocation, start);
  if (chosen.empty()) return;
  // Choosing the root itself gives an empty text, which is a valid answer and clears the
  // subfolder; a path outside leaves the edit field unchanged.
  if (std::optional<std::string> subfolder = DBImportSubfolderOf(fCurrentStorageLocation, chosen))
    fSubfolder->setText(QString::fromStdString(*subfolder));
  else
    ShowFormMessage(TranslateFmt("The directory must lie inside the storage's location (%s).",
                                 {fCurrentStorageLocation}));
}

void TDBImportSettingsConfigForm::EditTranscodeSettings() {
  if (!fTranscodeSettings) return;
  IConfigFormAdapterPtr adapter = FindConfigFormAdapter(Instance(), fTranscodeSettings);
  if (!adapter) {
    ShowFormMessage(Translate("The target format has no settings dialog."));
    return;
  }
  // The dialog works on the working copy, which reaches the settings only
  // when this dialog is saved.
  std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(this, Instance(), fTranscodeSettings, Data()));
  // Runs the nested dialog to its end, so the summary refreshed afterwards shows what the working
  // copy holds then.
  RunDBDialog(*form);
  ShowTargetFormat();
}

void TDBImportSettingsConfigForm::ShowTargetFormat() {
  fTargetFormat->setText(fTranscodeSettings ? QString::fromStdString(fTranscodeSettings->GetSummary()) : QString());
}

// Registers the form as a configuration form adapter, the same kind of interface that
// EditTranscodeSettings looks up for the encoder's dialog.
void DescribeDBImportSettingsConfigForm(TModuleDescription& d) {
  d.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TDBImportSettingsConfigForm>, 0);
}

}  // namespace skarvel
