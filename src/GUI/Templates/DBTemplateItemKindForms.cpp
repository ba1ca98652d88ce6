/*
 * Builds the settings pages for the item kinds of an hour template and moves their values between
 * widgets and item. A constructor adds its groups and pages to the dialog the base form lays out,
 * taking folders, names, station and database from the editor's context, which may be null. DoLoad
 * casts the edited object to the interface of its kind and fills the widgets; DoSave casts again
 * and writes them back, leaving the kind's own fields alone when the cast fails. Both run the
 * inherited version first, so a derived form adds to what its base handles. Chosen IDs are kept in
 * members beside the widgets, since the widgets show names.
 */
#include "GUI/Templates/DBTemplateItemKindForms.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTableWidget>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>

#include "Classes/core/Enums.h"
#include "Classes/interfaces/InstanceRegions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsInterface.h"
#include "DB/DBAccess.h"
#include "GUI/DB/DBItemPickers.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Item/PlaylistEditorForm.h"
#include "Playlist/PlaylistInterfaces.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Templates/DBTemplateTreeView.h"

namespace skarvel {

// Orders names the way people read them: runs of digits compare by value, everything else byte by
// byte without regard to case. "Hour 9" comes before "Hour 10", because after the equal "Hour "
// the run "9" is shorter than "10". Names that differ just in case or leading zeros, such as "Hour
// 01" and "hour 1", are equivalent: neither is less than the other, so a caller that needs a fixed
// order between them must use a stable sort.
bool DBNaturalLess(const std::string& iLeft, const std::string& iRight) {
  size_t i = 0, j = 0;
  while (i < iLeft.size() && j < iRight.size()) {
    // Taken as unsigned char because std::isdigit and std::tolower are undefined for negative
    // values, which the bytes of non-ASCII letters have where char is signed.
    const unsigned char a = iLeft[i], b = iRight[j];
    if (std::isdigit(a) && std::isdigit(b)) {
      size_t endA = i, endB = j;
      while (endA < iLeft.size() && std::isdigit(static_cast<unsigned char>(iLeft[endA]))) ++endA;
      while (endB < iRight.size() && std::isdigit(static_cast<unsigned char>(iRight[endB]))) ++endB;
      std::string numberA = iLeft.substr(i, endA - i), numberB = iRight.substr(j, endB - j);
      // Leading zeros go so that the length tells the size. A run of zeros has no other digit,
      // find_first_not_of answers npos, and the minimum turns that into erasing the whole run: "0"
      // and "000" both become empty and count as equal.
      numberA.erase(0, std::min(numberA.find_first_not_of('0'), numberA.size()));
      numberB.erase(0, std::min(numberB.find_first_not_of('0'), numberB.size()));
      // Without leading zeros the longer run is the larger number, and runs of equal length
      // compare correctly as text. Nothing is converted to an integer, so a run of any length
      // cannot overflow.
      if (numberA.size() != numberB.size()) return numberA.size() < numberB.size();
      if (numberA != numberB) return numberA < numberB;
      // Equal numbers: both positions jump behind their whole runs, which may differ in length, as
      // "007" and "7" do.
      i = endA;
      j = endB;
      continue;
    }
    const int la = std::tolower(a), lb = std::tolower(b);
    if (la != lb) return la < lb;
    ++i;
    ++j;
  }
  // At least one name is used up here, so this is true just when the left one ended and the right
  // one goes on: "Hour" comes before "Hour 1", and two names used up together are equivalent.
  return iLeft.size() - i < iRight.size() - j;
}

namespace {

// Translates a caption for a widget; fromStdString reads the translated text as UTF-8.
QString KindText(const char* iText) { return QString::fromStdString(Translate(iText)); }

// The names of the sub-playlists in the editor's copy, by number.
std::vector<std::string> SubPlaylistNames(const TEditDBTemplateData* iContext) {
  // The position in the result is the sub-playlist's number, which the forms below use directly as
  // combo box index, so the order must stay and no entry may be skipped. A null context gives an
  // empty list.
  std::vector<std::string> names;
  if (!iContext) return names;
  for (const auto& sub : iContext->SubPlaylists) names.push_back(sub.Name);
  return names;
}

// The standard colours a placeholder can be given (TColor keeps red in the low byte).
constexpr std::pair<const char*, TColor> cPlaceholderColors[] = {
    {"Black", 0x000000},  {"Maroon", 0x000080}, {"Green", 0x008000},   {"Olive", 0x008080},
    {"Navy", 0x800000},   {"Purple", 0x800080}, {"Teal", 0x808000},    {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0x0000FF},    {"Lime", 0x00FF00},    {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00},   {"White", 0xFFFFFF}};

// Adds one colour with a 16 x 16 swatch and the colour value as item data. The bytes are taken
// apart from the low end: Navy, 0x800000, gives red 0, green 0 and blue 128.
void AddPlaceholderColor(QComboBox& ioBox, const QString& iName, TColor iColor) {
  QPixmap swatch(16, 16);
  swatch.fill(QColor(static_cast<int>(iColor & 0xFF), static_cast<int>((iColor >> 8) & 0xFF),
                     static_cast<int>((iColor >> 16) & 0xFF)));
  // Stored as qint64, the same type the placeholder form searches with in findData and reads back
  // with toLongLong.
  ioBox.addItem(QIcon(swatch), iName, QVariant::fromValue<qint64>(iColor));
}

// A group at the top of the first page.
QGroupBox* KindGroup(TBaseDBTemplateItemConfigForm& iForm, QVBoxLayout* iGeneral, const char* iCaption, int iAt) {
  // iAt is the position in the page's layout. A base form uses 0 and a form derived from it 1,
  // which puts the derived group right under the inherited one.
  auto* group = new QGroupBox(KindText(iCaption), &iForm);
  iGeneral->insertWidget(iAt, group);
  return group;
}

}  // namespace

// ------------------------------------------------------------ folder

TBaseFolderDBTemplateItemConfigForm::TBaseFolderDBTemplateItemConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                         IInterfacePtr iObject, void* iData)
    : TBaseDBTemplateItemConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  // Without a context the folder list stays empty; the form still opens and keeps the item's
  // folder ID.
  if (TEditDBTemplateData* context = Context()) fFolders = context->Folders;
  QGroupBox* group = KindGroup(*this, GeneralLayout(), "Folder", 0);
  auto* layout = new QVBoxLayout(group);
  auto* row = new QHBoxLayout;
  fFolderLabel = new QLabel(group);
  fFolderLabel->setFrameShape(QFrame::StyledPanel);
  auto* pick = new QPushButton("...", group);
  pick->setFixedWidth(30);
  pick->setToolTip(KindText("Select Folder"));
  row->addWidget(fFolderLabel, 1);
  row->addWidget(pick);
  layout->addLayout(row);
  fRecursive = new QCheckBox(KindText("Include subfolders"), group);
  layout->addWidget(fRecursive);
  connect(pick, &QPushButton::clicked, this, [this] { PickFolder(); });
}

// The ID in fFolder is what DoSave writes; the label is display only. An empty ID clears the label
// instead of being looked up as a folder.
void TBaseFolderDBTemplateItemConfigForm::SetFolder(const std::string& iID) {
  fFolder = iID;
  fFolderLabel->setText(iID.empty() ? QString() : QString::fromStdString(DBFolderName(fFolders, iID)));
}

void TBaseFolderDBTemplateItemConfigForm::PickFolder() {
  TDBSelectFolderForm picker(this, fFolders, fFolder);
  // Cancel, or OK with no folder selected, keeps the folder set before, so this dialog can replace
  // a folder but not clear it.
  if (RunDBDialog(picker) == QDialog::Accepted && !picker.SelectedFolder().empty()) SetFolder(picker.SelectedFolder());
}

void TBaseFolderDBTemplateItemConfigForm::DoLoad() {
  inherited::DoLoad();
  if (auto item = std::dynamic_pointer_cast<IBaseFolderDBTemplateItem>(Object())) {
    SetFolder(item->GetFolder());
    fRecursive->setChecked(item->GetRecursive());
  }
}

void TBaseFolderDBTemplateItemConfigForm::DoSave() {
  inherited::DoSave();
  if (auto item = std::dynamic_pointer_cast<IBaseFolderDBTemplateItem>(Object())) {
    item->SetFolder(fFolder);
    item->SetRecursive(fRecursive->isChecked());
  }
}

// ------------------------------------------------------------ random pick

TRandomDBTemplateItemConfigForm::TRandomDBTemplateItemConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                 IInterfacePtr iObject, void* iData)
    : TBaseFolderDBTemplateItemConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  // The filters get a page of their own, built on top of the folder group that the base
  // constructor has already placed on the first page.
  auto* filters = new QWidget(Pages());
  auto* layout = new QVBoxLayout(filters);
  auto* typeRow = new QFormLayout;
  fType = new QComboBox(filters);
  fType->addItem(KindText("(any)"));
  // DoLoad and DoSave cast between combo index and enum value without a table. That needs "(any)"
  // at index 0 in the place of pitUnknown and the other types after it in enum order with no gaps,
  // so entries must not be sorted or left out.
  for (int type = pitUnknown + 1; type < TEnum<TPlaylistItemType>::Count(); ++type)
    fType->addItem(
        QString::fromStdString(Translate(TEnum<TPlaylistItemType>::ToCaption(static_cast<TPlaylistItemType>(type)))));
  typeRow->addRow(KindText("Type Filter"), fType);
  layout->addLayout(typeRow);
  layout->addWidget(new QLabel(KindText("Attribute Filter"), filters));
  TEditDBTemplateData* context = Context();
  // The grid asks the callback for the values of an attribute when it needs them. Database and
  // station are captured by value, so the callback does not go back to the context later; with no
  // context it passes a null database and an empty station.
  fAttributes = new TDBAttributeFilterGrid(
      filters, DBStandardAttributeNames(iInstance),
      [database = context ? context->Database : nullptr, station = context ? context->Station : std::string()](
          const std::string& iName) { return DBLibraryAttributeValues(database, station, iName); });
  layout->addWidget(fAttributes, 1);
  // The page must sit at index 1, because the jump for a click in the filter column selects it by
  // that number.
  Pages()->insertTab(1, filters, KindText("Filters"));
  // The grid's filter column opens the dialog on its filters.
  if (context && context->ClickedColumn == DBTemplateColumn::colFilters)
    Pages()->setCurrentIndex(1);
}

void TRandomDBTemplateItemConfigForm::SetAttributeFilter(const std::string& iName, const std::string& iValue) {
  fAttributes->SetValue(iName, iValue);
}

void TRandomDBTemplateItemConfigForm::DoLoad() {
  inherited::DoLoad();
  auto item = std::dynamic_pointer_cast<IBaseRandomDBTemplateItem>(Object());
  if (!item) return;
  // The enum value is the combo index; a negative one would select nothing and is shown as "(any)"
  // instead.
  fType->setCurrentIndex(std::max(0, static_cast<int>(item->GetItemType())));
  TDBAttributeFilterGrid::TFilter filter;
  // The filter is built as name and value pairs in list order. Entries without a name are dropped,
  // and an item without an attribute list shows an empty filter.
  if (IStringsPtr attributes = item->GetAttributes())
    for (int i = 0; i < attributes->GetCount(); ++i)
      if (!attributes->GetName(i).empty()) filter.emplace_back(attributes->GetName(i), attributes->GetValueFromIndex(i));
  fAttributes->SetFilter(filter);
}

void TRandomDBTemplateItemConfigForm::DoSave() {
  inherited::DoSave();
  auto item = std::dynamic_pointer_cast<IBaseRandomDBTemplateItem>(Object());
  if (!item) return;
  item->SetItemType(static_cast<TPlaylistItemType>(std::max(0, fType->currentIndex())));
  IStringsPtr attributes = item->GetAttributes();
  const TDBAttributeFilterGrid::TFilter filter = fAttributes->Filter();
  attributes->Clear();
  for (const auto& [name, value] : filter) attributes->AddValue(name, value);
}

// ------------------------------------------------------------ specific item

TSpecificDBTemplateItemConfigForm::TSpecificDBTemplateItemConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                     IInterfacePtr iObject, void* iData)
    : TBaseDBTemplateItemConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QGroupBox* group = KindGroup(*this, GeneralLayout(), "Item", 0);
  auto* layout = new QVBoxLayout(group);
  fItemEdit = new QLineEdit(group);
  layout->addWidget(fItemEdit);
  // The edit works through two callbacks, one to pick an item and one to clear it. Both go through
  // SetItem, so that fItem and the text shown cannot drift apart.
  PrepareDBItemEdit(
      *fItemEdit,
      [this] {
        // The context is asked for at each pick; without a database there is nothing to choose
        // from and the pick does nothing.
        TEditDBTemplateData* context = Context();
        if (!context || !context->Database) return;
        // The dialog works on a local copy that starts as the current item, so a cancelled pick
        // leaves fItem as it was.
        std::string id = fItem;
        double duration = 0;
        if (SelectDBItem(this, context->Database, id, duration)) {
          SetItem(id);
          // Picking an item also takes over its length, rounded to whole seconds: 185.6 becomes
          // 186 and shows as 00:03:06. This happens here and not in SetItem, because SetItem also
          // runs on loading and clearing, where the duration must stay as it is. QTime wraps at
          // midnight, so a length of 24 hours or more starts again from zero.
          DurationEdit()->setTime(QTime(0, 0).addSecs(static_cast<int>(duration + 0.5)));
        }
      },
      [this] { SetItem(""); });
}

void TSpecificDBTemplateItemConfigForm::SetItem(const std::string& iID) {
  fItem = iID;
  // With a database the edit shows the item it stands for, otherwise the bare ID. Either way the
  // ID stays in fItem, and DoSave writes that rather than the text of the edit.
  if (TEditDBTemplateData* context = Context(); context && context->Database)
    ShowDBItemInEdit(*context->Database, *fItemEdit, fItem);
  else
    fItemEdit->setText(QString::fromStdString(fItem));
}

void TSpecificDBTemplateItemConfigForm::DoLoad() {
  inherited::DoLoad();
  if (auto item = std::dynamic_pointer_cast<ISpecificDBTemplateItem>(Object())) SetItem(item->GetItem());
}

void TSpecificDBTemplateItemConfigForm::DoSave() {
  inherited::DoSave();
  if (auto item = std::dynamic_pointer_cast<ISpecificDBTemplateItem>(Object())) item->SetItem(fItem);
}

// ------------------------------------------------------------ music block

TBaseMusicDBTemplateItemConfigForm::TBaseMusicDBTemplateItemConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                       IInterfacePtr iObject, void* iData)
    : TBaseDBTemplateItemConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QGroupBox* group = KindGroup(*this, GeneralLayout(), "Block", 0);
  auto* layout = new QFormLayout(group);
  fBlock = new QSpinBox(group);
  // Block numbers start at 1. The default range of a QSpinBox ends at 99 and would cut larger
  // numbers, so the range has to be set before any value.
  fBlock->setRange(1, 32767);
  fBlock->setValue(1);
  layout->addRow(KindText("Block number:"), fBlock);
}

void TBaseMusicDBTemplateItemConfigForm::DoLoad() {
  inherited::DoLoad();
  // A stored number outside the range is shown as the nearest allowed one, 0 as 1 for example, and
  // saving then writes the shown number.
  if (auto item = std::dynamic_pointer_cast<IMusicDBTemplateItem>(Object()))
    fBlock->setValue(std::clamp(item->GetBlock(), 1, 32767));
}

void TBaseMusicDBTemplateItemConfigForm::DoSave() {
  inherited::DoSave();
  if (auto item = std::dynamic_pointer_cast<IMusicDBTemplateItem>(Object())) item->SetBlock(fBlock->value());
}

// ------------------------------------------------------------ include

TIncludeDBTemplateItemConfigForm::TIncludeDBTemplateItemConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                   IInterfacePtr iObject, void* iData)
    : TBaseDBTemplateItemConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  if (TEditDBTemplateData* context = Context()) fTemplates = context->HourTemplateNames;
  // Sorted before the combo box is filled, because the box has no IDs of its own: its index is the
  // index into fTemplates, and sorting either of them later would pair names with wrong IDs. The
  // stable sort keeps the given order for names that DBNaturalLess holds equivalent.
  std::stable_sort(fTemplates.begin(), fTemplates.end(),
                   [](const auto& a, const auto& b) { return DBNaturalLess(a.second, b.second); });
  QGroupBox* group = KindGroup(*this, GeneralLayout(), "Template to Include", 0);
  auto* layout = new QVBoxLayout(group);
  fTemplate = new QComboBox(group);
  for (const auto& [id, name] : fTemplates) fTemplate->addItem(QString::fromStdString(name));
  layout->addWidget(fTemplate);
}

void TIncludeDBTemplateItemConfigForm::DoLoad() {
  inherited::DoLoad();
  auto item = std::dynamic_pointer_cast<IIncludeDBTemplateItem>(Object());
  // -1 stays when the item's template is not among the names or the object is of another kind, and
  // then the box shows no selection.
  int selected = -1;
  for (size_t i = 0; item && i < fTemplates.size(); ++i)
    if (fTemplates[i].first == item->GetTemplateID()) selected = static_cast<int>(i);
  fTemplate->setCurrentIndex(selected);
}

void TIncludeDBTemplateItemConfigForm::DoSave() {
  inherited::DoSave();
  if (auto item = std::dynamic_pointer_cast<IIncludeDBTemplateItem>(Object())) {
    // The index is checked against fTemplates before it is used; with no selection an empty ID is
    // written.
    const int selected = fTemplate->currentIndex();
    item->SetTemplateID(selected >= 0 && selected < static_cast<int>(fTemplates.size()) ? fTemplates[selected].first
                                                                                         : std::string());
  }
}

// ------------------------------------------------------------ placeholder

TDummyDBTemplateItemConfigForm::TDummyDBTemplateItemConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                               IInterfacePtr iObject, void* iData)
    : TBaseDBTemplateItemConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QGroupBox* group = KindGroup(*this, GeneralLayout(), "Item Properties", 0);
  auto* layout = new QFormLayout(group);
  fArtist = new QLineEdit(group);
  fTitle = new QLineEdit(group);
  fType = new QComboBox(group);
  // Starts at 0, unlike the type filter of the random pick, so that every enum value, the first
  // included, has its own caption and the index can be cast to the type.
  for (int type = 0; type < TEnum<TPlaylistItemType>::Count(); ++type)
    fType->addItem(
        QString::fromStdString(Translate(TEnum<TPlaylistItemType>::ToCaption(static_cast<TPlaylistItemType>(type)))));
  fColor = new QComboBox(group);
  // "None" is an ordinary entry with clNone as its data, so loading finds it and saving writes it
  // the same way as a real colour.
  fColor->addItem(KindText("None"), QVariant::fromValue<qint64>(clNone));
  for (const auto& [name, color] : cPlaceholderColors) AddPlaceholderColor(*fColor, KindText(name), color);
  layout->addRow(KindText("Artist:"), fArtist);
  layout->addRow(KindText("Title:"), fTitle);
  layout->addRow(KindText("Type:"), fType);
  layout->addRow(KindText("Color:"), fColor);
}

void TDummyDBTemplateItemConfigForm::DoLoad() {
  inherited::DoLoad();
  if (auto item = std::dynamic_pointer_cast<IBaseDummyDBTemplateItem>(Object())) {
    fArtist->setText(QString::fromStdString(item->GetItemArtist()));
    fTitle->setText(QString::fromStdString(item->GetItemTitle()));
    fType->setCurrentIndex(static_cast<int>(item->GetItemType()));
    // A colour of the item's own joins the list, so that saving keeps it.
    const TColor color = item->GetItemColor();
    // The search goes by value and not by name. The box starts with 17 entries, "None" and the 16
    // standard colours; a stored 0x123456 is not among them, findData gives -1, and the colour is
    // appended at index 17 and selected. Loading it again would find that entry and not add a
    // second one.
    int index = fColor->findData(QVariant::fromValue<qint64>(color));
    if (index < 0) {
      AddPlaceholderColor(*fColor, KindText("Custom"), color);
      index = fColor->count() - 1;
    }
    fColor->setCurrentIndex(index);
  }
}

void TDummyDBTemplateItemConfigForm::DoSave() {
  inherited::DoSave();
  if (auto item = std::dynamic_pointer_cast<IBaseDummyDBTemplateItem>(Object())) {
    item->SetItemArtist(fArtist->text().toStdString());
    item->SetItemTitle(fTitle->text().toStdString());
    item->SetItemType(static_cast<TPlaylistItemType>(std::max(0, fType->currentIndex())));
    // The colour comes from the data of the entry, not from its index, which is what lets an
    // appended "Custom" colour be saved. With nothing selected the item keeps its colour.
    if (fColor->currentIndex() >= 0) item->SetItemColor(static_cast<TColor>(fColor->currentData().toLongLong()));
  }
}

// ------------------------------------------------------------ sub-playlist

TBaseSubPlaylistDBTemplateItemConfigForm::TBaseSubPlaylistDBTemplateItemConfigForm(QWidget* iOwner,
                                                                                   IInstanceData& iInstance,
                                                                                   IInterfacePtr iObject, void* iData)
    : TBaseDBTemplateItemConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  // The names are just remembered here; DoLoad fills the combo box with them.
  fSubPlaylists = SubPlaylistNames(Context());
  QGroupBox* group = KindGroup(*this, GeneralLayout(), "Sub-Playlist", 0);
  auto* form = new QFormLayout(group);
  fStation = new QLineEdit(group);
  form->addRow(KindText("Station (empty=current):"), fStation);
  fSubPlaylist = new QComboBox(group);
  form->addRow(KindText("Sub-Playlist:"), fSubPlaylist);
  fHourOffset = new QSpinBox(group);
  // Negative offsets must be possible; a QSpinBox left at its default range of 0 to 99 would turn
  // them into 0.
  fHourOffset->setRange(-1000000, 1000000);
  form->addRow(KindText("Hour offset:"), fHourOffset);
  fRegionMapping = new QLineEdit(group);
  form->addRow(KindText("Region mapping:"), fRegionMapping);
  fReset = new QCheckBox(KindText("Restart from beginning of sub-playlist"), group);
  form->addRow(fReset);
}

void TBaseSubPlaylistDBTemplateItemConfigForm::DoLoad() {
  inherited::DoLoad();
  auto item = std::dynamic_pointer_cast<ISubPlaylistDBTemplateItem>(Object());
  if (!item) return;
  fStation->setText(QString::fromStdString(item->GetStation()));
  // Cleared first, so that loading again does not list the names twice.
  fSubPlaylist->clear();
  for (const auto& name : fSubPlaylists) fSubPlaylist->addItem(QString::fromStdString(name));
  // A sub-playlist the database no longer has selects none.
  const int number = item->GetSubPlaylist();
  // The number is the combo index. With three names, 2 selects the last one while 5 selects none;
  // DoSave then skips the number, and the item keeps its 5 unless another sub-playlist is chosen.
  fSubPlaylist->setCurrentIndex(number >= 0 && number < fSubPlaylist->count() ? number : -1);
  fHourOffset->setValue(item->GetHourOffset());
  fRegionMapping->setText(QString::fromStdString(item->GetRegionMapping()));
  fReset->setChecked(item->GetReset());
}

void TBaseSubPlaylistDBTemplateItemConfigForm::DoSave() {
  inherited::DoSave();
  auto item = std::dynamic_pointer_cast<ISubPlaylistDBTemplateItem>(Object());
  if (!item) return;
  // Trimmed, because an empty station means the current one and a field with just blanks should
  // count as empty.
  item->SetStation(fStation->text().trimmed().toStdString());
  if (fSubPlaylist->currentIndex() >= 0) item->SetSubPlaylist(fSubPlaylist->currentIndex());
  // Turns text still being typed into the value first, so that saving does not depend on the box
  // having lost the focus.
  fHourOffset->interpretText();
  item->SetHourOffset(fHourOffset->value());
  item->SetRegionMapping(fRegionMapping->text().toStdString());
  item->SetReset(fReset->isChecked());
}

TSubPlaylistContainerDBTemplateItemConfigForm::TSubPlaylistContainerDBTemplateItemConfigForm(QWidget* iOwner,
                                                                                             IInstanceData& iInstance,
                                                                                             IInterfacePtr iObject,
                                                                                             void* iData)
    : TBaseSubPlaylistDBTemplateItemConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  // Position 1 puts this group under the "Sub-Playlist" group, which the base constructor inserted
  // at 0.
  QGroupBox* group = KindGroup(*this, GeneralLayout(), "Container Properties", 1);
  auto* form = new QFormLayout(group);
  fTitle = new QLineEdit(group);
  form->addRow(KindText("Title:"), fTitle);
  fArtist = new QLineEdit(group);
  form->addRow(KindText("Artist:"), fArtist);
  fType = new QComboBox(group);
  FillItemTypeComboBox(iInstance, *fType);
  form->addRow(KindText("Type:"), fType);
}

void TSubPlaylistContainerDBTemplateItemConfigForm::DoLoad() {
  inherited::DoLoad();
  auto item = std::dynamic_pointer_cast<ISubPlaylistContainerDBTemplateItem>(Object());
  if (!item) return;
  fTitle->setText(QString::fromStdString(item->GetTitle()));
  fArtist->setText(QString::fromStdString(item->GetArtist()));
  fType->setCurrentIndex(static_cast<int>(item->GetItemType()));
}

void TSubPlaylistContainerDBTemplateItemConfigForm::DoSave() {
  inherited::DoSave();
  auto item = std::dynamic_pointer_cast<ISubPlaylistContainerDBTemplateItem>(Object());
  if (!item) return;
  item->SetTitle(fTitle->text().toStdString());
  item->SetArtist(fArtist->text().toStdString());
  // The index is taken as the enum value, so this relies on FillItemTypeComboBox listing the types
  // in enum order. With no selection the type of the item stays.
  if (fType->currentIndex() >= 0) item->SetItemType(static_cast<TPlaylistItemType>(fType->currentIndex()));
}

// ------------------------------------------------------------ region container

TRegionContainerDBTemplateItemConfigForm::TRegionContainerDBTemplateItemConfigForm(QWidget* iOwner,
                                                                                   IInstanceData& iInstance,
                                                                                   IInterfacePtr iObject, void* iData)
    : TBaseDBTemplateItemConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  fSubPlaylists = SubPlaylistNames(Context());
  QGroupBox* group = KindGroup(*this, GeneralLayout(), "Container Properties", 0);
  auto* form = new QFormLayout(group);
  fTitle = new QLineEdit(group);
  form->addRow(KindText("Title:"), fTitle);
  fArtist = new QLineEdit(group);
  form->addRow(KindText("Artist:"), fArtist);
  fType = new QComboBox(group);
  FillItemTypeComboBox(iInstance, *fType);
  form->addRow(KindText("Type:"), fType);
  fAutoFill = new QComboBox(group);
  // The order is that of TAutoFillMethod, as loading and saving cast between index and enum value;
  // a new method needs its caption at the matching place.
  for (const char* method : {"None", "Silence", "Use filler (fade out at end)", "Use filler (fade in and play until end)"})
    fAutoFill->addItem(KindText(method));
  form->addRow(KindText("Auto fill:"), fAutoFill);
  fFillerEdit = new QLineEdit(group);
  form->addRow(KindText("Filler item:"), fFillerEdit);
  PrepareDBItemEdit(
      *fFillerEdit,
      [this] {
        if (TEditDBTemplateData* context = Context(); context && context->Database)
          SelectDBItemForEdit(this, context->Database, *fFillerEdit, fFiller);
      },
      [this] {
        if (TEditDBTemplateData* context = Context(); context && context->Database)
          ClearDBItemEdit(*context->Database, *fFillerEdit, fFiller);
      });

  auto* content = new QWidget(Pages());
  auto* contentLayout = new QVBoxLayout(content);
  fRegionTabs = new QTabBar(content);
  fRegionTabs->setExpanding(false);
  // Region numbers go to the item as uint8_t and start at 1, hence the limits: there is at least
  // one tab and no number above 255.
  const int active = std::clamp(iInstance.GetActiveRegionCount(), 1, 255);
  // May answer fewer names than there are active regions; the loop after it adds the rest. With 4
  // active regions and 2 names, the tabs "Region 3" and "Region 4" follow, so that tab index plus
  // 1 is the region number.
  std::vector<std::string> regions = NamesOfRegions(iInstance.GetAllRegionConfig(), active);
  // Regions without a configuration are still regions: every active one has its tab.
  for (int region = static_cast<int>(regions.size()) + 1; region <= active; ++region)
    regions.push_back(TranslateFmt("Region %d", {std::to_string(region)}));
  for (const auto& name : regions) fRegionTabs->addTab(QString::fromStdString(name));
  contentLayout->addWidget(fRegionTabs);
  auto* subForm = new QFormLayout;
  fSubPlaylist = new QComboBox(content);
  for (const auto& name : fSubPlaylists) fSubPlaylist->addItem(QString::fromStdString(name));
  subForm->addRow(KindText("Sub-Playlist"), fSubPlaylist);
  contentLayout->addLayout(subForm);
  contentLayout->addStretch(1);
  Pages()->insertTab(1, content, KindText("Content"));
  // Both signals are connected after the tabs and names are filled in. The first entry added to an
  // empty combo box becomes the current one, and with the connection in place that would be
  // recorded as a choice for region 1.
  connect(fRegionTabs, &QTabBar::currentChanged, this, [this] { ShowRegion(); });
  // One combo box serves all regions: a choice is stored at once under the region of the current
  // tab, so changing tabs loses nothing. An index of -1 is no choice and is ignored.
  connect(fSubPlaylist, &QComboBox::currentIndexChanged, this, [this](int iIndex) {
    const int region = fRegionTabs->currentIndex() + 1;  // the first tab is region 1
    if (iIndex >= 0 && region >= 1 && region <= 255) fRegionSubPlaylists[region] = iIndex;
  });
}

void TRegionContainerDBTemplateItemConfigForm::ShowRegion() {
  const int region = fRegionTabs->currentIndex() + 1;
  // No current tab gives region 0. An empty combo box has to leave here too, because std::clamp is
  // undefined when its upper limit, here -1, lies below the lower one.
  if (region < 1 || region > 255 || fSubPlaylist->count() == 0) return;
  // Showing a value must not count as choosing it. With three names and a stored 7 the box shows
  // index 2; without the blocker the change signal would overwrite the 7, which so stays until the
  // user picks something.
  const QSignalBlocker block(fSubPlaylist);
  fSubPlaylist->setCurrentIndex(std::clamp(fRegionSubPlaylists[region], 0, fSubPlaylist->count() - 1));
}

void TRegionContainerDBTemplateItemConfigForm::DoLoad() {
  inherited::DoLoad();
  auto item = std::dynamic_pointer_cast<IRegionContainerDBTemplateItem>(Object());
  if (!item) return;
  fTitle->setText(QString::fromStdString(item->GetTitle()));
  fArtist->setText(QString::fromStdString(item->GetArtist()));
  fType->setCurrentIndex(static_cast<int>(item->GetItemType()));
  fAutoFill->setCurrentIndex(static_cast<int>(item->GetAutoFillMethod()));
  // The ID is taken even without a database to show it, so DoSave writes the same filler back.
  fFiller = item->GetFiller();
  if (TEditDBTemplateData* context = Context(); context && context->Database)
    ShowDBItemInEdit(*context->Database, *fFillerEdit, fFiller);
  // All 255 regions are read, not just those with a tab, so that DoSave can write every one back
  // and regions that are not active keep their sub-playlist. The counter is an int because a
  // uint8_t could not get past 255 and the loop would not end.
  for (int region = 1; region <= 255; ++region) fRegionSubPlaylists[region] = item->GetSubPlaylist(static_cast<uint8_t>(region));
  // Comes after the loop, as it shows the stored number of the current tab; changing tabs does the
  // same later.
  ShowRegion();
}

void TRegionContainerDBTemplateItemConfigForm::DoSave() {
  inherited::DoSave();
  auto item = std::dynamic_pointer_cast<IRegionContainerDBTemplateItem>(Object());
  if (!item) return;
  item->SetTitle(fTitle->text().toStdString());
  item->SetArtist(fArtist->text().toStdString());
  if (fType->currentIndex() >= 0) item->SetItemType(static_cast<TPlaylistItemType>(fType->currentIndex()));
  // With no selection the first method, "None", is written.
  item->SetAutoFillMethod(static_cast<TAutoFillMethod>(std::max(0, fAutoFill->currentIndex())));
  item->SetFiller(fFiller);
  for (int region = 1; region <= 255; ++region)
    item->SetSubPlaylist(static_cast<uint8_t>(region), fRegionSubPlaylists[region]);
}

// ------------------------------------------------------------ external items

TExternalDBTemplateItemConfigForm::TExternalDBTemplateItemConfigForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                     IInterfacePtr iObject, void* iData)
    : TBaseDBTemplateItemConfigForm(iOwner, iInstance, std::move(iObject), iData) {
  QGroupBox* group = KindGroup(*this, GeneralLayout(), "Items", 0);
  auto* layout = new QVBoxLayout(group);
  fEditor = new TPlaylistEditorForm(group, "ExternalDBTemplateItemEdit", iInstance);
  layout->addWidget(fEditor);
  // The group with the playlist editor takes the spare height when the dialog grows.
  GeneralLayout()->setStretchFactor(group, 1);
  resize(760, 600);
}

void TExternalDBTemplateItemConfigForm::DoLoad() {
  inherited::DoLoad();
  auto item = std::dynamic_pointer_cast<IExternalDBTemplateItem>(Object());
  if (!item || !item->GetItems()) return;
  // The editor works on a clone, so that adding, moving or removing entries does not touch the
  // item before DoSave. An item without a list leaves the editor as it is.
  fEditor->SetList(std::dynamic_pointer_cast<IPlaylist>(item->GetItems()->CloneList()));
}

void TExternalDBTemplateItemConfigForm::DoSave() {
  inherited::DoSave();
  auto item = std::dynamic_pointer_cast<IExternalDBTemplateItem>(Object());
  if (!item || !item->GetItems() || !fEditor->List()) return;
  // Copies the edited entries into the list the item already holds instead of giving it a new one.
  // If the item has no list, or none was loaded into the editor, nothing is written.
  item->GetItems()->AssignCopy(fEditor->List());
}

}  // namespace skarvel
