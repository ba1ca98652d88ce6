/*
 * Edits a working copy of one station's block configuration and stores it as JSON text through the
 * database access. The constructor builds and connects the controls, finds out whether the user
 * may store, loads the configuration and then fills the list. Selecting a row pulls that block's
 * values into the controls through FillFromBlock; a change in a control pushes them back through
 * WriteBack, and fDontUpdate keeps the first from setting off the second. Apply does the storing,
 * and accept closes the dialog only when Apply succeeded. Import and export exchange the working
 * copy with files.
 */
#include "modules/DBAdvertising/GUI/DBAdvertisingSettingsForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "DB/DBPermissions.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/DB/DBItemPickers.h"
#include "GUI/Framework/ColorConfig.h"
#include "GUI/Framework/DrawingTools.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "Instance/core/Modules.h"
#include "modules/DBAdvertising/GUI/AdvertisingGUITools.h"

namespace skarvel {

namespace {
// The order is a contract: the index is the "which" of BlockItemField, ShowBlockItem and the ids
// array in FillFromBlock. Indexes 0 to 2 belong to the imaging group, 3 to the region container.
const char* const cItemCaptions[] = {"Opener:", "Closer:", "Inliner:", "Filler item:"};
const char* const cJSONFilter = "JSON files (*.json)|*.json|Any file|*";

// Must stay Qt::UserRole, because QComboBox::addItem puts its data argument there and ColorOfEntry
// reads it back from there.
constexpr int ColorRole = Qt::UserRole;
// Set to true on the custom entry alone; elsewhere the role is empty and reads as false.
constexpr int CustomColorRole = Qt::UserRole + 1;

// Red sits in the low byte, so Maroon, a dark red, is 0x000080 and Navy, a dark blue, is 0x800000.
struct TNamedColor {
  const char* Caption;
  TColor Color;
};
// The standard colours, then the extended ones (red in the low byte).
const TNamedColor cNamedColors[] = {
    {"Black", 0x000000},   {"Maroon", 0x000080},     {"Green", 0x008000},    {"Olive", 0x008080},
    {"Navy", 0x800000},    {"Purple", 0x800080},     {"Teal", 0x808000},     {"Gray", 0x808080},
    {"Silver", 0xC0C0C0},  {"Red", 0x0000FF},        {"Lime", 0x00FF00},     {"Yellow", 0x00FFFF},
    {"Blue", 0xFF0000},    {"Fuchsia", 0xFF00FF},    {"Aqua", 0xFFFF00},     {"White", 0xFFFFFF},
    {"Money Green", 0xC0DCC0}, {"Sky Blue", 0xF0CAA6}, {"Cream", 0xF0FBFF}, {"Medium Gray", 0xA4A0A0}};
// The desktop's colours, in the order of TSystemColor.
const char* const cSystemColorCaptions[SYSTEM_COLOR_COUNT] = {
    "Scroll Bar",      "Background",        "Active Caption",        "Inactive Caption",
    "Menu",            "Window",            "Window Frame",          "Menu Text",
    "Window Text",     "Caption Text",      "Active Border",         "Inactive Border",
    "Application Workspace", "Highlight",   "Highlight Text",        "Button Face",
    "Button Shadow",   "Gray Text",         "Button Text",           "Inactive Caption Text",
    "Button Highlight", "3D Dark Shadow",   "3D Light",              "Info Text",
    "Info Background", "Hot Light",         "Gradient Active Caption", "Gradient Inactive Caption",
    "Menu Highlight",  "Menu Bar"};

// Draws the small sample beside an entry; clNone has no colour to show and gets a transparent one.
QIcon ColorSwatch(TColor iColor) {
  QPixmap swatch(24, 12);
  if (iColor == clNone) {
    swatch.fill(Qt::transparent);
  } else {
    // Resolved first, since the box also holds desktop colours. The bytes are then taken from low
    // to high as red, green and blue: 0x008080 gives red 0x80, green 0x80, blue 0, which is olive.
    const TColor rgb = ColorToRGB(iColor);
    swatch.fill(QColor(static_cast<int>(rgb & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                       static_cast<int>((rgb >> 16) & 0xFF)));
  }
  return QIcon(swatch);
}

// "None", the standard, extended and desktop colours, and a custom colour last.
void FillColorBox(QComboBox& ioBox) {
  // Widened to qulonglong so that QVariant holds a type it knows; ColorOfEntry narrows it again.
  auto add = [&](const QString& iCaption, TColor iColor) {
    ioBox.addItem(ColorSwatch(iColor), iCaption, QVariant::fromValue(static_cast<qulonglong>(iColor)));
  };
  add(AdText("None"), clNone);
  for (const TNamedColor& named : cNamedColors) add(AdText(named.Caption), named.Color);
  for (int c = 0; c < SYSTEM_COLOR_COUNT; ++c)
    add(AdText(cSystemColorCaptions[c]), SystemColorToColor(static_cast<TSystemColor>(c)));
  // Has to be added last: ShowColor takes the entry at count() - 1 for the custom one. It starts
  // with clNone, which means that no custom colour was chosen yet.
  add(AdText("Custom..."), clNone);
  ioBox.setItemData(ioBox.count() - 1, true, CustomColorRole);
}

// Without a current entry (index -1) the answer is clNone, the same as for "None".
TColor ColorOfEntry(const QComboBox& iBox, int iIndex) {
  if (iIndex < 0) return clNone;
  return static_cast<TColor>(iBox.itemData(iIndex, ColorRole).toULongLong());
}

}  // namespace

// The order matters at the end: the handlers and Refresh use fConfig, and UpdateStates uses
// fMayStore, so both are settled before the first Refresh. The boxes are filled before their
// signals are connected, so filling them writes nothing back.
TDBAdvertisingSettingsForm::TDBAdvertisingSettingsForm(QWidget* iOwner, IInstanceData& iInstance,
                                                       std::shared_ptr<TDBAccess> iAccess, const std::string& iStation)
    : QDialog(iOwner), fInstance(iInstance), fAccess(std::move(iAccess)), fStation(iStation) {
  setWindowTitle(AdText("Advertising Settings"));
  auto* layout = new QVBoxLayout(this);
  auto* outer = new QTabWidget(this);
  layout->addWidget(outer, 1);
  auto* page = new QWidget(outer);
  outer->addTab(page, AdText("Block Definition"));
  auto* pageLayout = new QVBoxLayout(page);
  auto* countRow = new QHBoxLayout();
  countRow->addWidget(new QLabel(AdText("Number of available blocks:"), page));
  fBlockCount = new QSpinBox(page);
  fBlockCount->setRange(0, DBAdMaxBlocks);
  // A count is taken once typed to its end (Enter, leaving the box) or stepped:
  // typing 12 must not pass through 1 and drop the blocks above it.
  fBlockCount->setKeyboardTracking(false);
  countRow->addWidget(fBlockCount);
  countRow->addStretch(1);
  pageLayout->addLayout(countRow);
  auto* split = new QHBoxLayout();
  pageLayout->addLayout(split, 1);
  fBlocks = new QListWidget(page);
  fBlocks->setMinimumWidth(200);
  split->addWidget(fBlocks);
  auto* details = new QTabWidget(page);
  split->addWidget(details, 1);

  // "General"
  auto* general = new QWidget(details);
  auto* generalLayout = new QVBoxLayout(general);
  auto* generalGroup = new QGroupBox(AdText("General"), general);
  auto* generalForm = new QFormLayout(generalGroup);
  fName = new QLineEdit(generalGroup);
  generalForm->addRow(AdText("Name:"), fName);
  auto* sourceRow = new QHBoxLayout();
  fSource = new QComboBox(generalGroup);
  // The index in this box equals the block's Source: 0 is the internal scheduler, n is import
  // source n. FillFromBlock and WriteBack rely on it.
  fSource->addItem(AdText("Internal scheduler"));
  for (int n = 1; n <= DBAdImportSources; ++n) fSource->addItem(AdFormat("Import Source %d", n));
  fConfigure = new QPushButton(AdText("Configure..."), generalGroup);
  sourceRow->addWidget(fSource, 1);
  sourceRow->addWidget(fConfigure);
  generalForm->addRow(AdText("Source:"), sourceRow);
  fRegionCount = new QSpinBox(generalGroup);
  fRegionCount->setRange(0, 255);
  generalForm->addRow(AdText("Region count:"), fRegionCount);
  generalLayout->addWidget(generalGroup);
  auto* imaging = new QGroupBox(AdText("Imaging"), general);
  auto* imagingForm = new QFormLayout(imaging);
  auto* advanced = new QGroupBox(AdText("Advanced"), general);
  auto* advancedForm = new QFormLayout(advanced);
  fAlias = new QLineEdit(advanced);
  // An emptied box still reports textEdited; WriteBack then falls back to the block's own number.
  fAlias->setValidator(new QIntValidator(0, 999999, fAlias));
  advancedForm->addRow(AdText("Block number alias:"), fAlias);
  fProjected = new QTimeEdit(advanced);
  fProjected->setDisplayFormat("HH:mm:ss");
  advancedForm->addRow(AdText("Projected time:"), fProjected);

  // "Container"
  auto* container = new QWidget(details);
  auto* containerLayout = new QVBoxLayout(container);
  auto* containerGroup = new QGroupBox(AdText("Container Settings"), container);
  auto* containerForm = new QFormLayout(containerGroup);
  fArtist = new QLineEdit(containerGroup);
  fArtist->setPlaceholderText(AdText("Advertising"));
  containerForm->addRow(AdText("Artist:"), fArtist);
  fTitle = new QLineEdit(containerGroup);
  containerForm->addRow(AdText("Title:"), fTitle);
  fType = new QComboBox(containerGroup);
  // WriteBack casts the index in this box straight to TPlaylistItemType, so the entries have to
  // follow the order of that enumeration.
  FillItemTypeComboBox(fInstance, *fType);
  containerForm->addRow(AdText("Type:"), fType);
  fColor = new QComboBox(containerGroup);
  FillColorBox(*fColor);
  containerForm->addRow(AdText("Color:"), fColor);
  fAlways = new QCheckBox(AdText("Always create a container"), containerGroup);
  containerForm->addRow(QString(), fAlways);
  containerLayout->addWidget(containerGroup);
  auto* regionGroup = new QGroupBox(AdText("Region Container Settings"), container);
  auto* regionForm = new QFormLayout(regionGroup);
  // The position of a caption is cast to TAutoFillMethod and back, so a new entry must keep step
  // with that enumeration and with the clamp to 0..3 in WriteBack.
  fAutoFill = new QComboBox(regionGroup);
  for (const char* caption :
       {"None", "Silence", "Use filler (fade out at end)", "Use filler (fade in and play until end)"})
    fAutoFill->addItem(AdText(caption));
  regionForm->addRow(AdText("Auto fill:"), fAutoFill);
  containerLayout->addWidget(regionGroup);
  containerLayout->addStretch(1);

  // Made after both pages' groups exist, because three of the edits live in the imaging group and
  // the filler lives in the region group on the other page.
  for (int which = 0; which < 4; ++which) {
    QWidget* owner = which < 3 ? static_cast<QWidget*>(imaging) : regionGroup;
    fItems[which] = new QLineEdit(owner);
    PrepareDBItemEdit(
        *fItems[which],
        [this, which] {
          std::string* field = BlockItemField(which);
          if (!field || !fMayStore) return;
          // The picker works on a copy, so a cancelled choice leaves the block's id alone.
          std::string id = *field;
          double duration = 0;
          if (SelectDBItem(this, fAccess, id, duration)) SetBlockItem(which, id);
        },
        [this, which] {
          if (fMayStore) SetBlockItem(which, "");
        });
    fItems[which]->setPlaceholderText(AdText("Select..."));
    (which < 3 ? imagingForm : regionForm)->addRow(AdText(cItemCaptions[which]), fItems[which]);
  }
  generalLayout->addWidget(imaging);
  generalLayout->addWidget(advanced);
  generalLayout->addStretch(1);
  details->addTab(general, AdText("General"));
  details->addTab(container, AdText("Container"));

  auto* buttons = new QHBoxLayout();
  fImport = new QPushButton(AdText("Import..."), this);
  fExport = new QPushButton(AdText("Export..."), this);
  buttons->addWidget(fImport);
  buttons->addWidget(fExport);
  buttons->addStretch(1);
  fOk = new QPushButton(AdText("OK"), this);
  fOk->setDefault(true);
  auto* cancel = new QPushButton(AdText("Cancel"), this);
  fApply = new QPushButton(AdText("Apply"), this);
  buttons->addWidget(fOk);
  buttons->addWidget(cancel);
  buttons->addWidget(fApply);
  layout->addLayout(buttons);
  // accept is virtual, so this reaches the override below, which stores before it closes.
  connect(fOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // The result is not needed here: the dialog stays open either way, and Apply shows its own
  // message on failure.
  connect(fApply, &QPushButton::clicked, this, [this] { Apply(); });
  connect(fExport, &QPushButton::clicked, this, [this] {
    TFileDialogRequest request;
    request.Save = true;
    request.Title = Translate("Export Advertising Settings");
    request.Filter = cJSONFilter;
    request.DefaultExtension = "json";
    TFileDialogAnswer answer = RunFileDialog(request);
    std::string error;
    if (answer.Accepted && !answer.Files.empty() && !ExportTo(answer.Files.front(), error))
      ShowOKMessage(error, mbiError);
  });
  connect(fImport, &QPushButton::clicked, this, [this] {
    TFileDialogRequest request;
    request.Title = Translate("Import Advertising Settings");
    request.Filter = cJSONFilter;
    TFileDialogAnswer answer = RunFileDialog(request);
    std::string error;
    if (answer.Accepted && !answer.Files.empty() && !ImportFrom(answer.Files.front(), error))
      ShowOKMessage(error, mbiError);
  });
  connect(fConfigure, &QPushButton::clicked, this, [this] {
    // The sources are numbered from 1 and the array from 0: "Import Source 1" opens
    // ImportSources[0]. An empty slot opens nothing.
    const int source = fSource->currentIndex();
    if (source < 1 || source > DBAdImportSources) return;
    if (auto settings = fConfig->ImportSources[static_cast<size_t>(source - 1)])
      ShowObjectConfigDialog(fInstance, settings);
  });
  // Refresh sets this box itself; without the check it would call back into SetBlockCount and
  // Refresh.
  connect(fBlockCount, &QSpinBox::valueChanged, this, [this](int iCount) {
    if (fDontUpdate) return;
    fConfig->SetBlockCount(iCount);
    Refresh();
  });
  connect(fBlocks, &QListWidget::currentRowChanged, this, [this] { FillFromBlock(); });
  // textEdited fires for typing only, not for setText, so filling these edits never comes back
  // here.
  for (QLineEdit* edit : {fName, fAlias, fArtist, fTitle})
    connect(edit, &QLineEdit::textEdited, this, [this] { WriteBack(); });
  // Unlike textEdited, these signals and the ones below also fire when code sets a value;
  // WriteBack leaves at once while fDontUpdate is set.
  for (QComboBox* box : {fSource, fType, fAutoFill})
    connect(box, &QComboBox::currentIndexChanged, this, [this] { WriteBack(); });
  connect(fRegionCount, &QSpinBox::valueChanged, this, [this] { WriteBack(); });
  connect(fProjected, &QTimeEdit::timeChanged, this, [this] { WriteBack(); });
  connect(fAlways, &QCheckBox::toggled, this, [this] { WriteBack(); });
  connect(fColor, &QComboBox::currentIndexChanged, this, [this](int iIndex) {
    // The custom entry without a colour yet waits for its dialog.
    if (fColor->itemData(iIndex, CustomColorRole).toBool() && ColorOfEntry(*fColor, iIndex) == clNone) return;
    WriteBack();
  });
  // activated also fires when the current entry is picked again, so a custom colour that was
  // already chosen can be changed. It comes after currentIndexChanged, which has skipped a custom
  // entry without a colour.
  connect(fColor, &QComboBox::activated, this, [this](int iIndex) {
    const int block = FocusedBlock();
    if (block < 1 || !fMayStore || !fColor->itemData(iIndex, CustomColorRole).toBool()) return;
    const TColor before = fConfig->Blocks[static_cast<size_t>(block)].ContainerColor;
    // The dialog opens on the earlier custom colour if there is one, otherwise on the block's
    // present colour.
    const TColor start = ColorOfEntry(*fColor, iIndex) != clNone ? ColorOfEntry(*fColor, iIndex) : before;
    const TColor chosen = SelectColor(this, start == clNone ? RGBToColor(0xFF, 0xFF, 0xFF) : start);
    if (chosen == start && ColorOfEntry(*fColor, iIndex) == clNone) {
      ShowColor();  // cancelled before any custom colour was chosen: the block's colour stays
      return;
    }
    // The entry takes the colour before WriteBack, which reads it through ChosenColor. The index
    // does not change here, so no signal would do the writing.
    fColor->setItemData(iIndex, QVariant::fromValue(static_cast<qulonglong>(chosen)), ColorRole);
    fColor->setItemIcon(iIndex, ColorSwatch(chosen));
    WriteBack();
  });

  // Storing needs at least the administrator's level; the answer is read once and holds for the
  // life of the dialog.
  try {
    fMayStore = fAccess->GetDBPermissions()->GetUserLevel() >= dbulAdmin;
  } catch (const std::exception&) {
    fMayStore = false;  // without the user's level the settings can only be looked at
  }
  std::string json;
  try {
    json = fAccess->GetStationConfigValue(fStation, "AdvertisingConfig", "");
  } catch (const std::exception& e) {
    // The defaults shown instead must not replace the stored blocks unseen: the dialog only shows them.
    fMayStore = false;
    ShowOKMessage(Translate("The advertising settings could not be read; they can be viewed but not stored:") + "\n" +
                      e.what(),
                  mbiError);
  }
  fConfig = std::make_unique<TDBAdvertisingConfig>(fInstance, json);
  Refresh();
  resize(760, 560);
}

TDBAdvertisingSettingsForm::~TDBAdvertisingSettingsForm() = default;

// Gives a two-line row, such as "Block 2: Morning" above "Source 1" or "Internal". Blocks is
// indexed by the block number itself, not by the row.
QString TDBAdvertisingSettingsForm::BlockText(int iBlock) const {
  const TAdBlockInfo& info = fConfig->Blocks[static_cast<size_t>(iBlock)];
  QString text = AdFormat("Block %d", iBlock) + ": " + QString::fromStdString(info.Name) + "\n";
  text += info.Source > 0 ? AdFormat("Source %d", info.Source) : AdText("Internal");
  return text;
}

// Rebuilds the list from fConfig and keeps the focused row where it can: with row 11 focused and
// the count cut to 5, the focus goes to row 4. The guard covers the count box and the clearing of
// the list. The closing FillFromBlock is also needed when no row is left, because it then empties
// the controls.
void TDBAdvertisingSettingsForm::Refresh() {
  fDontUpdate = true;
  const int focused = fBlocks->currentRow();
  fBlockCount->setValue(fConfig->GetBlockCount());
  fBlocks->clear();
  for (int b = 1; b <= fConfig->GetBlockCount(); ++b) fBlocks->addItem(BlockText(b));
  fDontUpdate = false;
  if (fBlocks->count() > 0) fBlocks->setCurrentRow(std::clamp(focused, 0, fBlocks->count() - 1));
  FillFromBlock();
}

// Changes the text in place, so that typing a name neither rebuilds the list nor moves the focus.
// item() gives null for a row that does not exist.
void TDBAdvertisingSettingsForm::UpdateBlockRow(int iBlock) {
  if (QListWidgetItem* row = fBlocks->item(iBlock - 1)) row->setText(BlockText(iBlock));
}

// Block numbers start at 1, so 0 can mean that no block is focused. The row is also checked
// against the configuration, because the list can briefly be longer than a count that was just
// reduced.
int TDBAdvertisingSettingsForm::FocusedBlock() const {
  const int row = fBlocks->currentRow();
  return row >= 0 && row < fConfig->GetBlockCount() ? row + 1 : 0;
}

// The change of row fills the controls through currentRowChanged; block 0 takes the focus away.
void TDBAdvertisingSettingsForm::FocusBlock(int iBlock) { fBlocks->setCurrentRow(iBlock - 1); }

// Returns a pointer into the focused block, or null without one or for an index outside 0..3. Use
// it at once: it must not be kept across a change of the block count or an import.
std::string* TDBAdvertisingSettingsForm::BlockItemField(int iWhich) {
  const int block = FocusedBlock();
  if (block < 1 || iWhich < 0 || iWhich > 3) return nullptr;
  TAdBlockInfo& info = fConfig->Blocks[static_cast<size_t>(block)];
  std::string* fields[] = {&info.Opener, &info.Closer, &info.Inliner, &info.ContainerFiller};
  return fields[iWhich];
}

// The id is kept in the block only, since the edit shows a title in its place. That is why
// WriteBack does not touch these four fields.
void TDBAdvertisingSettingsForm::SetBlockItem(int iWhich, const std::string& iID) {
  std::string* field = BlockItemField(iWhich);
  if (!field) return;
  *field = iID;
  ShowBlockItem(iWhich, iID);
}

// Falls back to the bare id when the title cannot be looked up, so a database failure does not
// stop the block from being shown.
void TDBAdvertisingSettingsForm::ShowBlockItem(int iWhich, const std::string& iID) {
  QLineEdit& edit = *fItems[iWhich];
  try {
    ShowDBItemInEdit(*fAccess, edit, iID);
  } catch (const std::exception&) {
    edit.setText(QString::fromStdString(iID));
  }
  // A chosen item can be cleared again, also when its title could not be read.
  if (QAction* clear = DBItemEditClearAction(edit)) clear->setVisible(!iID.empty() && fMayStore);
}

// Selects the entry for the focused block's colour without writing back. It runs inside
// FillFromBlock as well as alone, so the former state of the guard is restored instead of being
// cleared.
void TDBAdvertisingSettingsForm::ShowColor() {
  const int block = FocusedBlock();
  const TColor color = block > 0 ? fConfig->Blocks[static_cast<size_t>(block)].ContainerColor : clNone;
  const bool wasFilling = fDontUpdate;
  fDontUpdate = true;
  const int custom = fColor->count() - 1;
  int index = -1;
  // The search stops short of the custom entry and takes the first match, so clNone lands on
  // "None" and a desktop colour with its own value lands on its own name.
  for (int i = 0; i < custom && index < 0; ++i)
    if (ColorOfEntry(*fColor, i) == color) index = i;
  if (index < 0) {
    // A colour of no named entry is the custom one.
    fColor->setItemData(custom, QVariant::fromValue(static_cast<qulonglong>(color)), ColorRole);
    fColor->setItemIcon(custom, ColorSwatch(color));
    index = custom;
  }
  fColor->setCurrentIndex(index);
  fDontUpdate = wasFilling;
}

TColor TDBAdvertisingSettingsForm::ChosenColor() const { return ColorOfEntry(*fColor, fColor->currentIndex()); }

// Shows the focused block, or empties the controls when there is none. The guard is held until the
// last control is set; a WriteBack halfway would copy the previous block's remaining values into
// this one.
void TDBAdvertisingSettingsForm::FillFromBlock() {
  if (fDontUpdate) return;
  fDontUpdate = true;
  const int block = FocusedBlock();
  if (block > 0) {
    const TAdBlockInfo& info = fConfig->Blocks[static_cast<size_t>(block)];
    fName->setText(QString::fromStdString(info.Name));
    fName->setPlaceholderText(AdFormat("Block %d", block));
    // A negative source counts as internal, and a number above the known sources selects no entry.
    fSource->setCurrentIndex(info.Source < 0 ? 0 : info.Source > DBAdImportSources ? -1 : info.Source);
    fRegionCount->setValue(info.RegionCount);
    const std::string* ids[] = {&info.Opener, &info.Closer, &info.Inliner, &info.ContainerFiller};
    for (int which = 0; which < 4; ++which) ShowBlockItem(which, *ids[which]);
    fAlways->setChecked(info.AlwaysContainer);
    fArtist->setText(QString::fromStdString(info.ContainerArtist));
    fTitle->setText(QString::fromStdString(info.ContainerTitle));
    // An empty title shows what stands in for it: the block's name, or "Block 3" for an unnamed
    // block 3.
    fTitle->setPlaceholderText(info.Name.empty() ? fName->placeholderText() : QString::fromStdString(info.Name));
    fAutoFill->setCurrentIndex(static_cast<int>(info.ContainerAutoFillMethod));
    fType->setCurrentIndex(static_cast<int>(info.ContainerItemType));
    fAlias->setText(QString::number(info.ImportBlockNumber));
    fAlias->setPlaceholderText(QString::number(block));
    // The time is kept as a fraction of a day: 0.5 becomes 43200 seconds, 12:00:00. A value just
    // under 1 can round to 86400, which the remainder turns into 00:00:00.
    const int seconds = static_cast<int>(std::lround(info.ProjectedTime * 86400.0)) % 86400;
    fProjected->setTime(QTime(0, 0).addSecs(seconds));
  } else {
    for (QLineEdit* edit : {fName, fArtist, fTitle, fAlias}) edit->clear();
    for (int which = 0; which < 4; ++which) ShowBlockItem(which, "");
    fSource->setCurrentIndex(-1);
    fRegionCount->setValue(0);
    fAlways->setChecked(false);
    fAutoFill->setCurrentIndex(-1);
    fType->setCurrentIndex(-1);
    fProjected->setTime(QTime(0, 0));
  }
  ShowColor();
  fDontUpdate = false;
  UpdateStates();
}

// Copies the controls into the focused block after any edit, apart from the four item ids. Without
// the right to store, the working copy is left as it was loaded.
void TDBAdvertisingSettingsForm::WriteBack() {
  const int block = FocusedBlock();
  if (fDontUpdate || block < 1 || !fMayStore) return;
  TAdBlockInfo& info = fConfig->Blocks[static_cast<size_t>(block)];
  info.Name = fName->text().toStdString();
  // A box without a selection has index -1, which must not get into the block; the two casts below
  // are protected in the same way.
  info.Source = std::max(fSource->currentIndex(), 0);
  info.RegionCount = fRegionCount->value();
  info.AlwaysContainer = fAlways->isChecked();
  info.ContainerArtist = fArtist->text().toStdString();
  info.ContainerTitle = fTitle->text().toStdString();
  info.ContainerItemType = static_cast<TPlaylistItemType>(std::max(fType->currentIndex(), 0));
  info.ContainerAutoFillMethod = static_cast<TAutoFillMethod>(std::clamp(fAutoFill->currentIndex(), 0, 3));
  info.ContainerColor = ChosenColor();
  // An empty or unfinished alias does not parse, and the block then takes its own number: block 3
  // with an empty alias gets 3.
  bool number = false;
  const int alias = fAlias->text().toInt(&number);
  info.ImportBlockNumber = number ? alias : block;
  // The reverse of the conversion in FillFromBlock: 06:00:00 is 21600000 ms, stored as 0.25.
  info.ProjectedTime = fProjected->time().msecsSinceStartOfDay() / 86400000.0;
  fTitle->setPlaceholderText(info.Name.empty() ? AdFormat("Block %d", block) : QString::fromStdString(info.Name));
  UpdateBlockRow(block);
  UpdateStates();
}

// The block list and "Export..." are left out on purpose of these checks, so a user who may only
// look can still browse and export.
void TDBAdvertisingSettingsForm::UpdateStates() {
  const bool editable = fMayStore && FocusedBlock() > 0;
  for (QWidget* control : std::initializer_list<QWidget*>{fName, fSource, fRegionCount, fAlias, fProjected, fArtist,
                                                          fTitle, fType, fColor, fAlways, fAutoFill, fItems[0],
                                                          fItems[1], fItems[2], fItems[3]})
    control->setEnabled(editable);
  // The internal scheduler at index 0 and an empty selection have no import source to configure.
  fConfigure->setEnabled(editable && fSource->currentIndex() > 0);
  fBlockCount->setEnabled(fMayStore);
  fOk->setEnabled(fMayStore);
  fApply->setEnabled(fMayStore);
  fImport->setEnabled(fMayStore);
}

// Returns false without a message when the user may not store; a failed write is reported here, so
// callers need not report it again.
bool TDBAdvertisingSettingsForm::Apply() {
  if (!fMayStore) return false;
  try {
    fAccess->SetStationConfigValue(fStation, "AdvertisingConfig", fConfig->Save()->AsJSon(false, true));
    return true;
  } catch (const std::exception& e) {
    // The dialog and its edits stay as they are, to be stored again.
    ShowOKMessage(Translate("The advertising settings could not be stored:") + "\n" + e.what(), mbiError);
    return false;
  }
}

void TDBAdvertisingSettingsForm::accept() {
  if (Apply()) QDialog::accept();
}

// Writes the configuration as edited, including changes that were not applied yet. It needs no
// right to store, because the database is not touched.
bool TDBAdvertisingSettingsForm::ExportTo(const std::string& iFilename, std::string& oError) {
  try {
    fConfig->Save()->Save(iFilename);
    return true;
  } catch (const std::exception& e) {
    oError = e.what();
    return false;
  }
}

// Replaces the working copy only; "Apply" or "OK" is still needed to keep it. Without the right to
// store it returns false and leaves oError as it is.
bool TDBAdvertisingSettingsForm::ImportFrom(const std::string& iFilename, std::string& oError) {
  if (!fMayStore) return false;
  try {
    IPersistentObjectPtr data = JSONFileToPersistentStorage(iFilename)->AsObject();
    // Tried on a configuration of its own first: a file that fails half way leaves the edited one as it was.
    TDBAdvertisingConfig(fInstance, "").Load(data);
    // Reached only after the same data loaded without an exception into the temporary
    // configuration.
    fConfig->Load(data);
  } catch (const std::exception& e) {
    oError = e.what();
    return false;
  }
  // The number of blocks may differ now, so the list is rebuilt and the focus clamped to it.
  Refresh();
  return true;
}

}  // namespace skarvel
