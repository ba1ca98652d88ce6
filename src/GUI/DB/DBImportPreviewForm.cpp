/*
 * Shows the modified and the unidentified items of an import on two tabs and collects whether the
 * unidentified ones are to be added, with which type and to which folder. The constructor fills
 * the controls from the "preferences" configuration, the getters give the current choices, and the
 * destructor writes them back however the dialog was closed. The choices are remembered per
 * database, while the column layout is shared by all databases and both tabs.
 */
#include "GUI/DB/DBImportPreviewForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Classes/core/Enums.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "DB/DBAccess.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Playlist/TextPlaylistTreeView.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Framework/WindowPlacement.h"

namespace skarvel {

namespace {

// The destructor saves the columns under this section and prefix and showEvent loads them from
// there, so both places must use the same pair.
constexpr const char* kPreviewHeaderSection = "DBImportPreview";
constexpr const char* kPreviewHeaderPrefix = "Tree";

// Makes one tab's tree, owned by iParent through Qt. The widths are only a starting point, since
// showEvent loads the remembered ones over them.
TTextPlaylistTreeView* PreviewView(QWidget* iParent, IInstanceData& iInstance, const IPlaylistPtr& iPlaylist) {
  auto* view = new TTextPlaylistTreeView(iInstance, iPlaylist, iParent);
  view->SetPlaylistOptions({tpoSorting});
  view->UseColumns({colID, colExternalID, colTitle, colArtist, colDuration, colFilename});
  // Widths are counted in digits so that they follow the font: with a digit 7 pixels wide, the 28
  // of the title column become 196 pixels.
  const int digit = view->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  const std::pair<TTextPlaylistTreeViewColumn, int> widths[] = {{colID, 8},     {colExternalID, 10}, {colTitle, 28},
                                                                {colArtist, 28}, {colDuration, 10},   {colFilename, 48}};
  for (const auto& [column, digits] : widths) view->header()->resizeSection(column, digits * digit);
  return view;
}

}  // namespace

// The section name is built from the member fAccess because iAccess has been moved from by then.
// Members are initialised in the order of their declaration, so fAccess must stay declared before
// fPreferencesSection.
TDBImportPreviewForm::TDBImportPreviewForm(QWidget* iOwner, IPlaylistPtr iPlaylistNew, IPlaylistPtr iPlaylistModified,
                                           std::shared_ptr<TDBAccess> iAccess, IInstanceData& iInstance)
    : QDialog(iOwner),
      fInstance(iInstance),
      fAccess(std::move(iAccess)),
      fPreferencesSection("DBImportPreview " + fAccess->GetDatabaseID()) {
  setWindowTitle(DBText("Import Preview"));
  auto* layout = new QVBoxLayout(this);
  fTabs = new QTabWidget(this);
  fModifiedView = PreviewView(fTabs, fInstance, iPlaylistModified);
  fNewView = PreviewView(fTabs, fInstance, iPlaylistNew);
  // A null playlist counts as empty and shows 0 in the tab's caption.
  const int modified = iPlaylistModified ? iPlaylistModified->GetCount() : 0;
  const int unidentified = iPlaylistNew ? iPlaylistNew->GetCount() : 0;
  // The order of the two addTab calls fixes the indexes used below: 0 for modified, 1 for
  // unidentified items.
  fTabs->addTab(fModifiedView, QString::fromStdString(Translate("Modified Items") + " (" + std::to_string(modified) + ")"));
  fTabs->addTab(fNewView,
                QString::fromStdString(Translate("Unidentified Items") + " (" + std::to_string(unidentified) + ")"));
  // Nothing modified but something new: the new items are what there is to see.
  fTabs->setCurrentIndex(modified == 0 && unidentified > 0 ? 1 : 0);
  layout->addWidget(fTabs, 1);

  auto* bottom = new QGridLayout;
  fAddNew = new QCheckBox(DBText("Add unidentified item as new items to Library"), this);
  bottom->addWidget(fAddNew, 0, 0, 1, 3);
  bottom->addWidget(new QLabel(DBText("Set type:"), this), 1, 0);
  fType = new QComboBox(this);
  // Types are added in ordinal order, so a row's index is the type's ordinal. Setting the stored
  // type and GetAddType both rely on this; sorting the box or leaving a type out would select
  // wrong types.
  for (int t = 0; t < TEnum<TPlaylistItemType>::Count(); ++t)
    fType->addItem(QString::fromStdString(Translate(TEnum<TPlaylistItemType>::ToCaption(TEnum<TPlaylistItemType>::FromOrd(t)))));
  bottom->addWidget(fType, 1, 1, 1, 2);
  bottom->addWidget(new QLabel(DBText("Add to folder:"), this), 2, 0);
  fFolderEdit = new QLineEdit(this);
  fFolderEdit->setReadOnly(true);
  bottom->addWidget(fFolderEdit, 2, 1);
  fFolderButton = new QPushButton(QStringLiteral("..."), this);
  bottom->addWidget(fFolderButton, 2, 2);
  bottom->setColumnStretch(1, 1);
  layout->addLayout(bottom);
  fOk = AddDBDialogButtons(*this, *layout);

  connect(fAddNew, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
  connect(fFolderButton, &QPushButton::clicked, this, &TDBImportPreviewForm::ChooseFolder);

  // Needed before SetAddFolder, which finds the folder's name in this list. A remembered folder
  // that no longer exists is shown by its ID.
  fFolders = ReadDBFolders(*fAccess);
  // These values hold when there is no configuration.
  bool addNew = true;
  std::string folder;
  TPlaylistItemType type = pitUnknown;
  if (auto config = fInstance.GetConfig()) {
    addNew = config->ReadOnOff("preferences", fPreferencesSection, "AddNew", true);
    folder = config->ReadString("preferences", fPreferencesSection, "AddFolder", "");
    // The type is stored by its key, not its number, so reordering the enumeration does not change
    // a remembered choice.
    type = TEnum<TPlaylistItemType>::FromKey(
        config->ReadString("preferences", fPreferencesSection, "AddType", TEnum<TPlaylistItemType>::ToKey(pitUnknown)),
        pitUnknown);
  }
  fAddNew->setChecked(addNew);
  fType->setCurrentIndex(TEnum<TPlaylistItemType>::ToOrd(type));
  SetAddFolder(folder);
  // A new check box is unchecked, so setChecked(false) changes nothing and emits no toggled
  // signal. Without this call the type and folder controls would stay enabled in that case.
  UpdateEnabled();
  resize(980, 520);
}

// The controls can still be read here, because Qt deletes the child widgets in the base class
// destructor, after this body. An exception leaving a destructor would end the program, hence the
// catch.
TDBImportPreviewForm::~TDBImportPreviewForm() {
  try {
    if (auto config = fInstance.GetConfig()) {
      config->WriteOnOff("preferences", fPreferencesSection, "AddNew", GetAddNew());
      config->WriteString("preferences", fPreferencesSection, "AddFolder", fFolder);
      config->WriteString("preferences", fPreferencesSection, "AddType", TEnum<TPlaylistItemType>::ToKey(GetAddType()));
      // Only the columns of the modified items are saved; both views get them the next time.
      SaveTreeHeaderSettings(*config, "preferences", kPreviewHeaderSection, *fModifiedView->header(),
                             kPreviewHeaderPrefix);
    }
  } catch (const std::exception&) {
    // the choices are only remembered; the import itself is not touched
  }
}

// A dialog can be shown more than once. The flag keeps a later show from loading the stored
// columns over widths the user has changed since.
void TDBImportPreviewForm::showEvent(QShowEvent* iEvent) {
  QDialog::showEvent(iEvent);
  if (!fFirstShow) return;
  fFirstShow = false;
  if (auto config = fInstance.GetConfig())
    for (TTextPlaylistTreeView* view : {fModifiedView, fNewView})
      LoadTreeHeaderSettings(*config, "preferences", kPreviewHeaderSection, *view->header(), kPreviewHeaderPrefix);
}

bool TDBImportPreviewForm::GetAddNew() const { return fAddNew->isChecked(); }

// A combo box without a current row has index -1, which is no valid ordinal.
TPlaylistItemType TDBImportPreviewForm::GetAddType() const {
  const int index = fType->currentIndex();
  return index < 0 ? pitUnknown : TEnum<TPlaylistItemType>::FromOrd(index);
}

void TDBImportPreviewForm::SetAddFolder(const std::string& iFolder) {
  fFolder = iFolder;
  fFolderEdit->setText(QString::fromStdString(DBFolderName(fFolders, iFolder)));
}

void TDBImportPreviewForm::ChooseFolder() {
  TDBSelectFolderForm picker(this, fFolders, fFolder);
  if (RunDBDialog(picker) == QDialog::Accepted && !picker.SelectedFolder().empty())
    SetAddFolder(picker.SelectedFolder());
}

// Disabling keeps the values, so type and folder are still remembered when adding is switched off.
void TDBImportPreviewForm::UpdateEnabled() {
  fType->setEnabled(fAddNew->isChecked());
  fFolderButton->setEnabled(fAddNew->isChecked());
}

}  // namespace skarvel
