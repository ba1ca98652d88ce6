/*
 * Builds the dialogs that edit log outputs, and the page that lists the logger's outputs. There
 * are two dialog families, one over ILogInterface and one over ISystemLogInterface; each base
 * constructor sets up a tab widget with the shared tabs, and derived constructors then put their
 * own tabs in through AddOwnPage. Single values are tied to properties of the edited object by
 * name with Link. Check lists stand for sets and are copied by hand in DoLoad and DoSave, after
 * the inherited call. The page works on the logger's own list and writes it to the configuration
 * in SaveSettings.
 */
#include "GUI/Config/LogInterfaceConfigForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/LoggerInterfaces.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/Translate.h"
#include "Instance/services/LogInterface.h"
#include "Instance/services/SystemLogOutputs.h"
#include "Playlist/PlaylistTypes.h"

namespace skarvel {

namespace {

// Translates first and converts afterwards, so callers pass the untranslated English text.
QString LogFormText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// The longest delay whose milliseconds the dispatcher can still wait for.
constexpr int kLogFormMaxDelaySeconds = 4294967;

}  // namespace

// Fills the list with all item types, then lays the configured captions over the built-in ones. It
// may run repeatedly on the same list, as happens when a form built with the list loads its
// object.
void FillItemTypeCheckList(IInstanceData& iInstance, TCheckList& ioList) {
  const TEnumTypeInfo& itemTypes = EnumTypeInfo<TPlaylistItemType>();
  // The members must be in place first, because the custom captions below overwrite the text of
  // existing rows.
  ioList.SetMembers(itemTypes, itemTypes.AllValues());
  if (auto config = iInstance.GetConfig()) {
    const TCustomEnumCaptions custom = itemTypes.ReadCustomCaptions(config, "gui", "PlaylistItemTypeCaptions");
    // Captions are matched to rows by position, and the shorter of the two ends the loop. An empty
    // caption keeps the built-in name: with "", "Song", "" only row 1 is renamed.
    for (int i = 0; i < ioList.count() && i < static_cast<int>(custom.size()); ++i)
      if (!custom[static_cast<size_t>(i)].empty()) ioList.item(i)->setText(QString::fromStdString(custom[static_cast<size_t>(i)]));
  }
  // A list that already has its popup menu keeps it, so a repeated fill does not add a second one.
  if (!CheckListBoxPopupMenu(ioList)) AddCheckListBoxPopupMenu(ioList);
}

void TBaseLogInterfaceConfigForm::DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ILogInterface>(); }

// Builds the shared tabs Filter, Regions and Options. This runs before the body of a derived
// constructor, so the tab widget exists by the time AddOwnPage is called there.
TBaseLogInterfaceConfigForm::TBaseLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                         IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* layout = new QVBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  fPages = new QTabWidget(MainPanel());
  layout->addWidget(fPages);

  auto* filter = new QWidget(fPages);
  auto* filterLayout = new QVBoxLayout(filter);
  auto* scope = new QGroupBox(LogFormText("Scope"), filter);
  fScope = new TCheckList(scope);
  // All scope values are offered as ordinals, the same form in which DoLoad and DoSave exchange
  // the ticks.
  fScope->SetMembers(EnumTypeInfo<TLoggingScopeOption>(), TEnumSet<TLoggingScopeOptions>::AllValues().Ordinals());
  (new QVBoxLayout(scope))->addWidget(fScope);
  // Four events: the list is as high as its rows, the item types take the rest.
  fScope->setMaximumHeight(fScope->sizeHintForRow(0) * fScope->count() + 2 * fScope->frameWidth() + 4);
  auto* types = new QGroupBox(LogFormText("Item Types"), filter);
  auto* typesLayout = new QVBoxLayout(types);
  typesLayout->addWidget(new QLabel(LogFormText("Only log items of the following types:"), types));
  fItemTypes = new TCheckList(types);
  const TEnumTypeInfo& itemTypes = EnumTypeInfo<TPlaylistItemType>();
  fItemTypes->SetMembers(itemTypes, itemTypes.AllValues());
  typesLayout->addWidget(fItemTypes);
  // Added here once; the refill in DoLoad finds this menu and leaves it alone.
  AddCheckListBoxPopupMenu(*fItemTypes);
  filterLayout->addWidget(scope);
  filterLayout->addWidget(types, 1);
  fPages->addTab(filter, LogFormText("Filter"));

  // The page and its list are created even when no tab will show them, so DoLoad and DoSave can
  // use fRegions without a check.
  fRegionsPage = new QWidget(fPages);
  auto* regionsLayout = new QVBoxLayout(fRegionsPage);
  regionsLayout->addWidget(new QLabel(LogFormText("Only log items for the following regions:"), fRegionsPage));
  fRegions = new QListWidget(fRegionsPage);
  const TAllRegionConfigArray names = iInstance.GetAllRegionConfig();
  // The row number is the region number, which DoLoad and DoSave rely on, so no region may be
  // skipped or sorted. The bound on CAPACITY keeps the numbers within what a TOrdinalSet can hold.
  for (int i = 0; i < TOrdinalSet::CAPACITY && i < static_cast<int>(names.size()); ++i) {
    const std::string& name = names[static_cast<size_t>(i)].Name;
    // Row 0 is captioned "Common" whatever its configured name. Other regions show their name, or
    // their number if they have none: an unnamed region 3 reads "Region 3".
    auto* item = new QListWidgetItem(i == 0          ? LogFormText("Common")
                                     : name.empty() ? QString::fromStdString(TranslateFmt("Region %d", {std::to_string(i)}))
                                                    : QString::fromStdString(name),
                                     fRegions);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // A list widget item shows its check box only once a check state has been set, so the unticked
    // state is set explicitly.
    item->setCheckState(Qt::Unchecked);
  }
  AddCheckListBoxPopupMenu(*fRegions);
  regionsLayout->addWidget(fRegions, 1);
  // Without regions there is nothing to choose; the stored choice stays as it is.
  if (iInstance.GetActiveRegionCount() > 0) fPages->addTab(fRegionsPage, LogFormText("Regions"));
  else fRegionsPage->hide();

  auto* options = new QWidget(fPages);
  auto* optionsLayout = new QVBoxLayout(options);
  auto* settings = new QGroupBox(LogFormText("Settings"), options);
  auto* settingsForm = new QFormLayout(settings);
  fDelay = new QSpinBox(settings);
  // The limit of 4294967 seconds is 4294967000 milliseconds, just under 2^32 = 4294967296; one
  // second more would pass it.
  fDelay->setRange(0, kLogFormMaxDelaySeconds);
  fNotPlayingDelay = new QSpinBox(settings);
  fNotPlayingDelay->setRange(0, kLogFormMaxDelaySeconds);
  fTextEncoding = new QComboBox(settings);
  // The entries follow the enum from lteDefault to lteEBULatin, so an entry's position is its
  // distance from lteDefault. An encoding added outside these two bounds would not be offered.
  for (int e = lteDefault; e <= lteEBULatin; ++e)
    fTextEncoding->addItem(QString::fromStdString(TEnum<TLogTextEncoding>::ToCaption(static_cast<TLogTextEncoding>(e))));
  settingsForm->addRow(LogFormText("Delay (seconds):"), fDelay);
  settingsForm->addRow(LogFormText("Seconds until \"no item playing\" is triggered:"), fNotPlayingDelay);
  settingsForm->addRow(LogFormText("Text encoding:"), fTextEncoding);
  auto* optionsGroup = new QGroupBox(LogFormText("Options"), options);
  fOptions = new TCheckList(optionsGroup);
  fOptions->SetMembers(EnumTypeInfo<TLogInterfaceOption>(), TEnumSet<TLogInterfaceOptions>::AllValues().Ordinals());
  (new QVBoxLayout(optionsGroup))->addWidget(fOptions);
  optionsLayout->addWidget(settings);
  optionsLayout->addWidget(optionsGroup, 1);
  fPages->addTab(options, LogFormText("Options"));
  // These three editors are bound by property name, which is why DoLoad and DoSave of this class
  // copy only the check lists.
  Link(fDelay, "Delay");
  Link(fNotPlayingDelay, "NotPlayingDelay");
  Link(fTextEncoding, "TextEncoding");
}

// Adds a tab for a derived form and returns its page for the caller to fill. The insert position
// moves on by one with each call, so the pages keep the order of the calls.
QWidget* TBaseLogInterfaceConfigForm::AddOwnPage(const std::string& iCaption) {
  auto* page = new QWidget(fPages);
  // Callers cast the page's layout to QVBoxLayout, so the type chosen here must stay in step with
  // them.
  new QVBoxLayout(page);
  fPages->insertTab(fOwnPages++, page, LogFormText(iCaption));
  // Inserting a tab ahead of the current one leaves the old page selected in Qt; without this line
  // the dialog would not open on its first tab.
  fPages->setCurrentIndex(0);
  return page;
}

// Gives null when the edited object is not an ILogInterface; DoLoad and DoSave then stop after the
// inherited part.
std::shared_ptr<ILogInterface> TBaseLogInterfaceConfigForm::LogInterface() const {
  return std::dynamic_pointer_cast<ILogInterface>(Object());
}

void TBaseLogInterfaceConfigForm::DoLoad() {
  inherited::DoLoad();
  std::shared_ptr<ILogInterface> output = LogInterface();
  if (!output) return;
  fScope->SetChecked(output->GetScope().Ordinals());
  // The user's own names of the item types, where set.
  FillItemTypeCheckList(Instance(), *fItemTypes);
  // Ticks are set after the refill above, since that puts the members in anew.
  fItemTypes->SetChecked(output->GetIncludeItemTypes());
  // Rows and region numbers are the same, so the row index is looked up directly in the set.
  const TOrdinalSet regions = output->GetRegions();
  for (int i = 0; i < fRegions->count(); ++i)
    fRegions->item(i)->setCheckState(regions.Contains(i) ? Qt::Checked : Qt::Unchecked);
  // The menus are updated only after the ticks are set, so that their initial state reflects the
  // loaded object and not the unticked rows from the constructor.
  if (TCheckListBoxPopupMenu* menu = CheckListBoxPopupMenu(*fRegions)) menu->UpdateInitialState();
  if (TCheckListBoxPopupMenu* menu = CheckListBoxPopupMenu(*fItemTypes)) menu->UpdateInitialState();
  fOptions->SetChecked(output->GetOptions().Ordinals());
}

void TBaseLogInterfaceConfigForm::DoSave() {
  inherited::DoSave();
  std::shared_ptr<ILogInterface> output = LogInterface();
  if (!output) return;
  // The set now stored is handed to Checked together with the ticks, so it has to be read from the
  // output before the setter replaces it. Item types and options below work the same way.
  output->SetScope(TLoggingScopeOptions::FromOrdinals(fScope->Checked(output->GetScope().Ordinals())));
  output->SetIncludeItemTypes(fItemTypes->Checked(output->GetIncludeItemTypes()));
  // Starts empty and collects the ticked rows: ticks on rows 0 and 2 give the set of regions 0 and
  // 2.
  TOrdinalSet regions;
  for (int i = 0; i < fRegions->count(); ++i)
    if (fRegions->item(i)->checkState() == Qt::Checked) regions.Include(i);
  output->SetRegions(regions);
  output->SetOptions(TLogInterfaceOptions::FromOrdinals(fOptions->Checked(output->GetOptions().Ordinals())));
}

// ---------------------------------------------------------------- file outputs

void TBaseFileLogInterfaceConfigForm::DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IBaseFileLogInterface>(); }

// Adds the "General" tab with the file name and its two switches. All three are bound with Link,
// so this form needs no loading or saving of its own.
TBaseFileLogInterfaceConfigForm::TBaseFileLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                 IInterfacePtr iObject, void* iData)
    : TBaseLogInterfaceConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  fGeneral = AddOwnPage("General");
  auto* group = new QGroupBox(LogFormText("Filename"), fGeneral);
  auto* rows = new QVBoxLayout(group);
  auto* fileRow = new QHBoxLayout();
  fFilename = new QLineEdit(group);
  auto* browse = new QPushButton("...", group);
  connect(browse, &QPushButton::clicked, this, [this] { SelectFilename(); });
  fileRow->addWidget(fFilename, 1);
  fileRow->addWidget(browse);
  rows->addLayout(fileRow);
  fOverwrite = new QCheckBox(LogFormText("Overwrite this file each time a log entry is written"), group);
  fUTF8Encoding = new QCheckBox(LogFormText("Use UTF-8 encoding"), group);
  rows->addWidget(fOverwrite);
  rows->addWidget(fUTF8Encoding);
  // The cast holds because AddOwnPage gives each page a QVBoxLayout.
  auto* layout = static_cast<QVBoxLayout*>(fGeneral->layout());
  layout->addWidget(group);
  // The stretch takes the spare height and keeps the group at the top of the page.
  layout->addStretch(1);
  Link(fFilename, "Filename");
  Link(fOverwrite, "Overwrite");
  Link(fUTF8Encoding, "UTF8Encoding");
}

void TBaseFileLogInterfaceConfigForm::SelectFilename() {
  // This dialog picks an existing file, starting from the current entry; the name of a file yet to
  // be created is typed into the edit.
  const QString chosen = QFileDialog::getOpenFileName(this, LogFormText("Select File"), fFilename->text(),
                                                      LogFormText("All Files") + " (*)");
  // Cancelling returns an empty string, which must not wipe the current entry. A choice changes
  // only the edit here; the bound property is a matter for saving.
  if (!chosen.isEmpty()) fFilename->setText(chosen);
}

// ---------------------------------------------------------------- system log outputs

void TBaseSystemLogInterfaceConfigForm::DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ISystemLogInterface>(); }

// Builds the Filter tab in the same way as the other family, but over TBaseConfigForm directly,
// because the edited object is an ISystemLogInterface.
TBaseSystemLogInterfaceConfigForm::TBaseSystemLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                     IInterfacePtr iObject, void* iData)
    : TBaseConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  auto* layout = new QVBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  fPages = new QTabWidget(MainPanel());
  layout->addWidget(fPages);
  auto* filter = new QWidget(fPages);
  auto* filterLayout = new QVBoxLayout(filter);
  auto* categories = new QGroupBox(LogFormText("Categories"), filter);
  fCategories = new TCheckList(categories);
  fCategories->SetMembers(EnumTypeInfo<TLogCategory>(), EnumTypeInfo<TLogCategory>().AllValues());
  AddCheckListBoxPopupMenu(*fCategories);
  (new QVBoxLayout(categories))->addWidget(fCategories);
  auto* patterns = new QGroupBox(LogFormText("Message Text (Regular Expressions)"), filter);
  auto* rows = new QFormLayout(patterns);
  fMustMatch = new QLineEdit(patterns);
  fMustNotMatch = new QLineEdit(patterns);
  rows->addRow(LogFormText("Must match:"), fMustMatch);
  rows->addRow(LogFormText("Must not match:"), fMustNotMatch);
  // The stretch factor gives the category list the spare height, while the two pattern rows keep
  // their natural size.
  filterLayout->addWidget(categories, 1);
  filterLayout->addWidget(patterns);
  fPages->addTab(filter, LogFormText("Filter"));
  // The patterns are bound by name; the categories form a set and go through DoLoad and DoSave
  // instead.
  Link(fMustMatch, "MustMatch");
  Link(fMustNotMatch, "MustNotMatch");
}

// Works like its namesake in the other family: the page comes with a QVBoxLayout that callers cast
// to, and the first tab is selected again after the insert.
QWidget* TBaseSystemLogInterfaceConfigForm::AddOwnPage(const std::string& iCaption) {
  auto* page = new QWidget(fPages);
  new QVBoxLayout(page);
  fPages->insertTab(fOwnPages++, page, LogFormText(iCaption));
  fPages->setCurrentIndex(0);
  return page;
}

void TBaseSystemLogInterfaceConfigForm::DoLoad() {
  inherited::DoLoad();
  // An object without this interface leaves the category ticks as they are.
  if (auto output = std::dynamic_pointer_cast<ISystemLogInterface>(Object())) {
    fCategories->SetChecked(output->GetCategories().Ordinals());
    // Follows SetChecked so that the menu starts from the loaded ticks.
    if (TCheckListBoxPopupMenu* menu = CheckListBoxPopupMenu(*fCategories)) menu->UpdateInitialState();
  }
}

// The inherited call handles the bound fields first; the categories are then read from the ticks,
// with the stored set passed in as well.
void TBaseSystemLogInterfaceConfigForm::DoSave() {
  inherited::DoSave();
  if (auto output = std::dynamic_pointer_cast<ISystemLogInterface>(Object()))
    output->SetCategories(TLogCategories::FromOrdinals(fCategories->Checked(output->GetCategories().Ordinals())));
}

void TFileSystemLogInterfaceConfigForm::DescribeForm(TConfigFormDescription& d) {
  d.SupportsObject<IFileSystemLogInterface>();
}

TFileSystemLogInterfaceConfigForm::TFileSystemLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                     IInterfacePtr iObject, void* iData)
    : TBaseSystemLogInterfaceConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QWidget* page = AddOwnPage("Log File");
  auto* group = new QGroupBox(LogFormText("Filename"), page);
  auto* rows = new QFormLayout(group);
  // The edit and its button share one widget so that they fill a single field of the form layout.
  // Its margins are set to zero to keep the row in line with the one below.
  auto* folderRow = new QWidget(group);
  auto* folderLayout = new QHBoxLayout(folderRow);
  folderLayout->setContentsMargins(0, 0, 0, 0);
  fOutputFolder = new QLineEdit(folderRow);
  auto* browse = new QPushButton("...", folderRow);
  connect(browse, &QPushButton::clicked, this, [this] { SelectOutputFolder(); });
  folderLayout->addWidget(fOutputFolder, 1);
  folderLayout->addWidget(browse);
  fFilenameFormat = new QLineEdit(group);
  rows->addRow(LogFormText("Output folder:"), folderRow);
  rows->addRow(LogFormText("Filename format:"), fFilenameFormat);
  auto* layout = static_cast<QVBoxLayout*>(page->layout());
  layout->addWidget(group);
  layout->addStretch(1);
  Link(fOutputFolder, "OutputFolder");
  Link(fFilenameFormat, "FilenameFormat");
}

void TFileSystemLogInterfaceConfigForm::SelectOutputFolder() {
  // Opens at the folder now entered and returns an empty string on cancel, in which case the entry
  // stays.
  const QString chosen = QFileDialog::getExistingDirectory(this, LogFormText("Output folder"), fOutputFolder->text());
  if (!chosen.isEmpty()) fOutputFolder->setText(chosen);
}

void TEmailSystemLogInterfaceConfigForm::DescribeForm(TConfigFormDescription& d) {
  d.SupportsObject<IEmailSystemLogInterface>();
}

TEmailSystemLogInterfaceConfigForm::TEmailSystemLogInterfaceConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                       IInterfacePtr iObject, void* iData)
    : TBaseSystemLogInterfaceConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QWidget* page = AddOwnPage("General");
  // Created without a parent because the page already has a layout, and a widget takes only one;
  // addLayout below nests these rows in it.
  auto* rows = new QFormLayout();
  fRecipient = new QLineEdit(page);
  fSubject = new QLineEdit(page);
  fBody = new QPlainTextEdit(page);
  rows->addRow(LogFormText("Recipients:"), fRecipient);
  rows->addRow(LogFormText("Subject:"), fSubject);
  rows->addRow(LogFormText("Body:"), fBody);
  static_cast<QVBoxLayout*>(page->layout())->addLayout(rows);
  // Binding by name covers all three fields, the multi-line body included, so this form overrides
  // neither DoLoad nor DoSave here.
  Link(fRecipient, "Recipient");
  Link(fSubject, "Subject");
  Link(fBody, "Body");
}

// ---------------------------------------------------------------- logging page

TLogInterfacesConfigPageForm::TLogInterfacesConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseListConfigPageForm(iOwner, iInstance, iRuntime) {
  // Without a logger there is no list to show, and the page is left without columns or items.
  std::shared_ptr<ILogger> logger = iInstance.GetLogger();
  if (!logger) return;
  // The page gets the list from the logger itself, with no working copy made here. SaveSettings
  // asks the logger for the list again, so it relies on edits having reached that list.
  SetList(logger->GetLogInterfaces(), {{Translate("Output"), [](const IInterfacePtr& iItem) {
                                          // An item that is not a config object shows an empty
                                          // caption.
                                          auto output = std::dynamic_pointer_cast<IConfigObject>(iItem);
                                          return output ? output->GetCaption() : std::string();
                                        }}});
}

void TLogInterfacesConfigPageForm::SaveSettings() {
  inherited::SaveSettings();
  std::shared_ptr<ILogger> logger = Instance().GetLogger();
  auto config = Instance().GetConfig();
  // Either service may be absent; the inherited saving has then run, but no outputs are written.
  if (!logger || !config) return;
  // The configuration of the whole list is written in one call, not just the outputs that were
  // edited.
  config->WriteMultiSectionValues("logging", "LogInterface", logger->GetLogInterfaces()->GetConfig());
}

}  // namespace skarvel
