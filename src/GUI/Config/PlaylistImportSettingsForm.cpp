/*
 * Edits the playlist import settings in a form whose first choice, a file or a module's import
 * source, decides which groups are enabled. Plain fields are linked to settings by name in the
 * constructor, while the source, its configuration, the file format and the import tasks are
 * carried by hand in DoLoad and DoSave. The class lists fetched at construction stay parallel to
 * the combo boxes, so box indexes translate to class IDs and back. A source's own configuration is
 * held in fExtConfig between loading, its dialog and saving.
 */
#include "GUI/Config/ConfigPageTools.h"
#include "GUI/Config/PlaylistImportSettingsForm.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/ConfigValues.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/Translate.h"

namespace skarvel {

namespace {

QString ImportFormText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// The entries take the indexes 0, 1, 2 and so on in the order given.
void FillCaptions(QComboBox& ioBox, std::initializer_list<const char*> iCaptions) {
  for (const char* caption : iCaptions) ioBox.addItem(ImportFormText(caption));
}

}  // namespace

// The class lists are fetched before any widget exists and are not changed afterwards; the two
// combo boxes are filled from them in the same order, and the other methods depend on that match.
TPlaylistImportSettingsConfigForm::TPlaylistImportSettingsConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                     IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData),
      fExtSourceClasses(iInstance.GetFactory().GetClasses(IExtPlaylistImporter::IID)),
      fFileFormats(iInstance.GetFactory().GetClasses(IPlaylistImporter::IID)) {
  ShowSourceDialog = [this](const IInterfacePtr& iObject) { return ShowObjectConfigDialog(Instance(), iObject); };
  auto* layout = new QVBoxLayout(MainPanel());

  auto* sourceGroup = new QGroupBox(ImportFormText("Source"), MainPanel());
  auto* sourceForm = new QFormLayout(sourceGroup);
  auto* sourceRow = new QWidget(sourceGroup);
  auto* sourceLayout = new QHBoxLayout(sourceRow);
  sourceLayout->setContentsMargins(0, 0, 0, 0);
  fExtSource = new QComboBox(sourceRow);
  // "File" takes index 0 and shifts the classes by one: fExtSourceClasses[0] is entry 1. Loading
  // adds this one, saving and configuring subtract it.
  fExtSource->addItem(ImportFormText("File"));
  for (const IFactoryClassPtr& c : fExtSourceClasses) fExtSource->addItem(QString::fromStdString(c->GetClassDescription()));
  fExtConfigButton = new QPushButton(ImportFormText("Configure..."), sourceRow);
  sourceLayout->addWidget(fExtSource, 1);
  sourceLayout->addWidget(fExtConfigButton);
  sourceForm->addRow(ImportFormText("Import source:"), sourceRow);
  layout->addWidget(sourceGroup);

  fFileStyleGroup = new QGroupBox(ImportFormText("File Style and Format"), MainPanel());
  auto* styleForm = new QFormLayout(fFileStyleGroup);
  fFileFormat = new QComboBox(fFileStyleGroup);
  // No extra entry here, so the box index is also the index into fFileFormats.
  for (const IFactoryClassPtr& c : fFileFormats) fFileFormat->addItem(QString::fromStdString(c->GetClassDescription()));
  fImportStyle = new QComboBox(fFileStyleGroup);
  FillCaptions(*fImportStyle, {"One file per day", "One file per hour", "One file per block"});
  // Both split boxes share this list, so a mode has the same index, 0 to 7, for hours and for
  // blocks.
  const std::initializer_list<const char*> splitModes = {"Automatic", "Don't split", "Fixed time", "Duration", "Title",
                                                         "Exact title", "Title, remove item", "Exact title, remove item"};
  fHourSplitMode = new QComboBox(fFileStyleGroup);
  FillCaptions(*fHourSplitMode, splitModes);
  fHourSplitParameter = new QLineEdit(fFileStyleGroup);
  fBlockSplitMode = new QComboBox(fFileStyleGroup);
  FillCaptions(*fBlockSplitMode, splitModes);
  fBlockSplitParameter = new QLineEdit(fFileStyleGroup);
  // Moves the mode box and its parameter into one row widget. The row is a child of the style
  // group, so disabling the group still disables both.
  auto splitRow = [this](QComboBox* iMode, QLineEdit* iParameter) {
    auto* row = new QWidget(fFileStyleGroup);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    iMode->setParent(row);
    iParameter->setParent(row);
    rowLayout->addWidget(iMode);
    rowLayout->addWidget(iParameter, 1);
    return row;
  };
  styleForm->addRow(ImportFormText("File format:"), fFileFormat);
  styleForm->addRow(ImportFormText("File style:"), fImportStyle);
  styleForm->addRow(ImportFormText("Split hour by:"), splitRow(fHourSplitMode, fHourSplitParameter));
  styleForm->addRow(ImportFormText("Split block by:"), splitRow(fBlockSplitMode, fBlockSplitParameter));
  layout->addWidget(fFileStyleGroup);

  fFileLocationGroup = new QGroupBox(ImportFormText("File Location"), MainPanel());
  auto* locationForm = new QFormLayout(fFileLocationGroup);
  fSourceFolder = new QLineEdit();
  fFilenameFormat = new QLineEdit(fFileLocationGroup);
  locationForm->addRow(ImportFormText("Source folder:"), EditWithButton(fFileLocationGroup, fSourceFolder, [this] {
                         BrowseFolder(fSourceFolder, "Source folder");
                       }));
  locationForm->addRow(ImportFormText("Filename format:"), fFilenameFormat);
  layout->addWidget(fFileLocationGroup);

  fImportTasksGroup = new QGroupBox(ImportFormText("Import Tasks for Unknown Files"), MainPanel());
  fImportTasks = new TCheckList(fImportTasksGroup);
  // Offers every value of the task set, so the list needs no change here when the set grows.
  fImportTasks->SetMembers(EnumTypeInfo<TFileImportTask>(), TEnumSet<TFileImportTasks>::AllValues().Ordinals());
  (new QVBoxLayout(fImportTasksGroup))->addWidget(fImportTasks);
  layout->addWidget(fImportTasksGroup, 1);

  auto* audioGroup = new QGroupBox(ImportFormText("Audio Files"), MainPanel());
  auto* audioForm = new QFormLayout(audioGroup);
  fAudioFileFolder = new QLineEdit();
  fAudioFileExtension = new QLineEdit(audioGroup);
  fDefaultItemType = new QComboBox(audioGroup);
  FillItemTypeComboBox(iInstance, *fDefaultItemType);
  audioForm->addRow(ImportFormText("Default folder:"), EditWithButton(audioGroup, fAudioFileFolder, [this] {
                      BrowseFolder(fAudioFileFolder, "Audio file folder");
                    }));
  audioForm->addRow(ImportFormText("Default extension:"), fAudioFileExtension);
  audioForm->addRow(ImportFormText("Default item type:"), fDefaultItemType);
  layout->addWidget(audioGroup);

  fExtSource->setCurrentIndex(0);
  if (fFileFormat->count() > 0) fFileFormat->setCurrentIndex(0);
  // Connected only now because UpdateEnabling uses all three file groups, and filling the box
  // above already changes its index. The call below sets the first state, which no signal has
  // done.
  connect(fExtSource, &QComboBox::currentIndexChanged, this, [this] { UpdateEnabling(); });
  connect(fExtConfigButton, &QPushButton::clicked, this, [this] { ConfigureExtSource(); });
  UpdateEnabling();

  // The source box, the format box and the task list are missing from these links on purpose: they
  // need class IDs or set ordinals, which DoLoad and DoSave convert.
  Link(fImportStyle, "ImportStyle");
  Link(fHourSplitMode, "HourSplitMode");
  Link(fHourSplitParameter, "HourSplitParameter");
  Link(fBlockSplitMode, "BlockSplitMode");
  Link(fBlockSplitParameter, "BlockSplitParameter");
  Link(fSourceFolder, "SourceFolder");
  Link(fFilenameFormat, "FilenameFormat");
  Link(fAudioFileFolder, "AudioFileFolder");
  Link(fAudioFileExtension, "AudioFileExtension");
  Link(fDefaultItemType, "DefaultItemType");
  setWindowTitle(ImportFormText("Configure Playlist Import"));
}

// Index -1, no selection, counts as "File" too. The audio group is not touched, as its defaults
// stay editable for both kinds of source. Disabled groups keep their values, and DoSave does not
// skip them.
void TPlaylistImportSettingsConfigForm::UpdateEnabling() {
  const bool files = fExtSource->currentIndex() <= 0;
  fExtConfigButton->setEnabled(!files);
  for (QGroupBox* group : {fFileStyleGroup, fFileLocationGroup, fImportTasksGroup}) group->setEnabled(files);
}

void TPlaylistImportSettingsConfigForm::BrowseFolder(QLineEdit* iEdit, const std::string& iCaption) {
  QString start = iEdit->text();
  // A folder that no longer exists is dropped, which leaves the starting place to the dialog.
  if (!QDir(start).exists()) start.clear();
  const QString folder = QFileDialog::getExistingDirectory(this, ImportFormText(iCaption), start);
  // Cancelling returns an empty string, and the field then keeps its text.
  if (!folder.isEmpty()) iEdit->setText(folder);
}

// The inherited part runs first; an object without the import settings interface gets nothing
// beyond that.
void TPlaylistImportSettingsConfigForm::DoLoad() {
  inherited::DoLoad();
  setWindowTitle(ImportFormText("Configure Playlist Import"));
  auto settings = std::dynamic_pointer_cast<IPlaylistImportSettings>(Object());
  if (!settings) return;
  // A source that no module offers loads as "File".
  int source = 0;
  const std::string ext = settings->GetExtSource();
  // With two classes and the ID of the second, i is 1 and source becomes 2. An empty ID means
  // "File" and is not compared with the classes.
  for (size_t i = 0; i < fExtSourceClasses.size(); ++i)
    if (!ext.empty() && fExtSourceClasses[i]->GetClassID() == ext) source = static_cast<int>(i) + 1;
  fExtSource->setCurrentIndex(source);
  fExtConfig = settings->GetExtConfig();
  // An unknown format falls back to the first entry; -1 remains when there are no formats at all.
  int format = fFileFormat->count() > 0 ? 0 : -1;
  for (size_t i = 0; i < fFileFormats.size(); ++i)
    if (fFileFormats[i]->GetClassID() == settings->GetFileFormat()) format = static_cast<int>(i);
  fFileFormat->setCurrentIndex(format);
  fImportTasks->SetChecked(settings->GetFileImportTasks().Ordinals());
  // Called directly because setCurrentIndex sends no signal when the index stays the same, for
  // example "File" loaded over "File".
  UpdateEnabling();
}

void TPlaylistImportSettingsConfigForm::DoSave() {
  inherited::DoSave();
  auto settings = std::dynamic_pointer_cast<IPlaylistImportSettings>(Object());
  if (!settings) return;
  const int source = fExtSource->currentIndex();
  // "File" is stored as an empty class ID; entry 2 stores the ID of fExtSourceClasses[1].
  settings->SetExtSource(source >= 1 ? fExtSourceClasses[static_cast<size_t>(source - 1)]->GetClassID() : std::string());
  // Does not depend on the selected source, so a held configuration is handed over even while
  // "File" is chosen. With none held, the settings keep theirs.
  if (fExtConfig) settings->SetExtConfig(fExtConfig);
  const int format = fFileFormat->currentIndex();
  // With no format selected the stored one is left alone.
  if (format >= 0) settings->SetFileFormat(fFileFormats[static_cast<size_t>(format)]->GetClassID());
  settings->SetFileImportTasks(TFileImportTasks::FromOrdinals(fImportTasks->Checked(settings->GetFileImportTasks().Ordinals())));
}

// An empty oMessage means there is no objection. A message from the inherited check is kept, and
// an outside source needs no file name pattern, so both cases return before the test.
void TPlaylistImportSettingsConfigForm::DoCanSave(std::string& oMessage, QWidget*& oControl) {
  inherited::DoCanSave(oMessage, oControl);
  if (!oMessage.empty() || fExtSource->currentIndex() > 0) return;
  // Files are found by their name pattern; without one nothing would ever be imported.
  if (fFilenameFormat->text().trimmed().isEmpty()) {
    oMessage = Translate("Please enter the format of the file names.");
    oControl = fFilenameFormat;
  }
}

// Creates a temporary object of the selected class, gives it the held configuration and takes the
// configuration back only when the dialog is confirmed. The settings object is not touched here;
// DoSave hands the result over.
void TPlaylistImportSettingsConfigForm::ConfigureExtSource() {
  const int source = fExtSource->currentIndex();
  // "File" and an empty selection have no class to configure, and source - 1 would not be a valid
  // index.
  if (source < 1) return;
  auto object = std::dynamic_pointer_cast<IBaseConfigObject>(
      fExtSourceClasses[static_cast<size_t>(source - 1)]->CreateInstance(Instance()));
  // A class whose object has no configuration interface shows no dialog.
  if (!object) return;
  // Without a held configuration the object shows the values it was created with.
  if (fExtConfig) object->SetConfig(fExtConfig);
  if (ShowSourceDialog(object)) fExtConfig = object->GetConfig();
}

}  // namespace skarvel
