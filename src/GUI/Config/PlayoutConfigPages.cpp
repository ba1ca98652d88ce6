/*
 * Builds the settings pages for the cartwall, the browser, the global progress bar and the screen
 * objects. The constructors read stored values from the configuration into widgets, the widgets
 * then hold the edited state, and SaveSettings copies it back. Groups of options are described by
 * small static functions that both the constructor and SaveSettings call, so reading and writing
 * use one description. The pages with an ordered list get its widget, its section and its saving
 * from a common base class, which needs BuildList to have run first. Changing the cartwall grid
 * also has an effect before saving: the new player count goes straight to the cartwall module.
 */
#include "GUI/Config/PlayoutConfigPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/objects/ClassConfig.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "GUI/Browsers/BrowserTypes.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Framework/GUITypes.h"
#include "GUI/Framework/Peakmeter.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/ToolWindow.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/engine/CartwallInterfaces.h"

namespace skarvel {

namespace {

// The two configuration names these pages pass on: display matters go under the first, cartwall
// behaviour and the extra file extensions under the second. A key must be read and written with
// the same one, or a saved value does not come back.
constexpr const char* kPlayoutPagesGUI = "gui";
constexpr const char* kPlayoutPagesMain = "Skarvel";

// Counts one screen when no application object exists, so the position list still offers a first
// monitor.
int PlayoutScreenCount() { return QGuiApplication::instance() ? static_cast<int>(QGuiApplication::screens().size()) : 1; }

// Adds the captions of ordinals 0 to iCount - 1 in order, so an entry's index is the enum's
// ordinal. The save code casts currentIndex() straight back to the enum and depends on this;
// sorting the box or inserting an entry would store the wrong value. An iCount below the type's
// count leaves the last members out.
QComboBox* PlayoutEnumComboBox(QWidget* iParent, const TEnumTypeInfo& iType, int iCount) {
  auto* box = new QComboBox(iParent);
  for (int i = 0; i < iCount; ++i) box->addItem(QStr(Translate(iType.Caption(i))));
  return box;
}

}  // namespace

// ---------------------------------------------------------------- cartwall general

TStoredOptionSet TCartwallGeneralConfigPageForm::WindowOptions() {
  // Used by the constructor to fill the check list and by SaveSettings to write it. An option
  // added here is therefore loaded and saved without further changes.
  return StoredOptionSet<TCartwallWindowOption>(kPlayoutPagesGUI, "Cartwall", "",
                                                {cwwoRememberPosition, cwwoAlwaysShowButton});
}

// Reads the stored values into the controls first and connects the change signals at the end, so
// filling the page does not trigger GridSizeChanged for half-built widgets.
TCartwallGeneralConfigPageForm::TCartwallGeneralConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  auto config = Instance().GetConfig();
  auto* layout = new QVBoxLayout(MainPanel());
  fEnabled = new QCheckBox(QStr(Translate("Enable Cartwall")), MainPanel());
  fEnabled->setChecked(config->ReadOnOff(kPlayoutPagesMain, "Cartwall", "Enabled", true));
  layout->addWidget(fEnabled);

  QGroupBox* grid = NewGroup(MainPanel(), "Grid Size (Maximum Player Count)");
  auto* gridRow = new QHBoxLayout(grid);
  // Stored sizes are forced into 1 to 32 before they reach the spin box: a stored 0 shows as 1 and
  // a stored 50 as 32. The product of both sides thus lies between 1 and 1024.
  fWidth = NewSpinBox(grid, 1, 32, std::clamp(config->ReadInteger(kPlayoutPagesMain, "Cartwall", "PlayerCountX", 3), 1, 32));
  fHeight = NewSpinBox(grid, 1, 32, std::clamp(config->ReadInteger(kPlayoutPagesMain, "Cartwall", "PlayerCountY", 1), 1, 32));
  fPlayerCount = new QLabel(grid);
  gridRow->addWidget(new QLabel(QStr(Translate("Width:")), grid));
  gridRow->addWidget(fWidth);
  gridRow->addWidget(new QLabel(QStr(Translate("Height:")), grid));
  gridRow->addWidget(fHeight);
  gridRow->addWidget(fPlayerCount, 1);
  layout->addWidget(grid);

  QGroupBox* settings = NewGroup(MainPanel(), "Settings");
  QFormLayout* form = NewFormLayout(settings);
  fNumbering = PlayoutEnumComboBox(settings, EnumTypeInfo<TCartwallNumbering>(), EnumTypeInfo<TCartwallNumbering>().Count());
  // The configuration holds the key text of the enum, not its number, so reordering the enum does
  // not change the meaning of a stored value. cnLeftToRight is passed for the case that no key
  // matches.
  fNumbering->setCurrentIndex(TEnum<TCartwallNumbering>::FromKey(
      config->ReadString(kPlayoutPagesMain, "Cartwall", "Numbering", ""), cnLeftToRight));
  form->addRow(QStr(Translate("Numbering:")), fNumbering);
  fStartMode = PlayoutEnumComboBox(settings, EnumTypeInfo<TCartwallOnAirMode>(), 3);  // the voice-tracking mode is no start mode
  const TCartwallOnAirMode mode =
      TEnum<TCartwallOnAirMode>::FromKey(config->ReadString(kPlayoutPagesMain, "Cartwall", "DefaultOnAirMode", ""), oamOnAir);
  // A stored oamVT has no entry in this box, so the first entry is selected instead, and the next
  // save writes the key of that entry. For the other modes the index is the ordinal.
  fStartMode->setCurrentIndex(mode == oamVT ? 0 : static_cast<int>(mode));
  form->addRow(QStr(Translate("Start in mode:")), fStartMode);
  fEOFWarning = NewSpinBox(settings, 0, 1000, config->ReadInteger(kPlayoutPagesMain, "Cartwall", "EOFWarning", 10));
  fEOFWarning->setSuffix(" s");
  form->addRow(QStr(Translate("EOF warning:")), fEOFWarning);
  fFadeDuration = NewSpinBox(settings, 0, 20000, config->ReadInteger(kPlayoutPagesMain, "Cartwall", "FadeDuration", 0), 100);
  form->addRow(QStr(Translate("Fade duration:")), fFadeDuration);
  fTimeFormat = new QComboBox(settings);
  // The box is editable, so a format that is not among the listed ones can be typed in. The text
  // goes through SelectStoredChoice on loading and StoredChoice on saving, which have to be used
  // as a pair.
  fTimeFormat->setEditable(true);
  FillTimeFormatList(*fTimeFormat);
  SelectStoredChoice(*fTimeFormat, config->ReadString(kPlayoutPagesGUI, "Cartwall", "TimeFormatRemain", "hh:n!n:ss"));
  form->addRow(QStr(Translate("Time format:")), fTimeFormat);
  fRampFormat = new QComboBox(settings);
  fRampFormat->setEditable(true);
  FillTimeFormatList(*fRampFormat);
  SelectStoredChoice(*fRampFormat, config->ReadString(kPlayoutPagesGUI, "Cartwall", "TimeFormatRamp", "ss"));
  form->addRow(QStr(Translate("Ramp format:")), fRampFormat);
  layout->addWidget(settings);

  QGroupBox* window = NewGroup(MainPanel(), "Position and Window Options");
  auto* windowLayout = new QVBoxLayout(window);
  // The index carries the meaning: 0 is embedded, 1 is a separate window at its last position, and
  // 2 upwards is monitor index - 1. SaveSettings decodes it the same way, so the order of these
  // entries must not change.
  fPosition = new QComboBox(window);
  fPosition->addItem(QStr(Translate("Embedded in main window")));
  fPosition->addItem(QStr(Translate("Separate window - restore last position or use layout")));
  for (int m = 1; m <= PlayoutScreenCount(); ++m)
    fPosition->addItem(QStr(TranslateFmt("Separate window - maximize on monitor %d", {std::to_string(m)})));
  // Monitor is stored as index - 1, so a stored 2 selects entry 3, the second monitor. The clamp
  // covers a monitor that is no longer attached: with one screen the box has three entries, and
  // the stored 2 falls back to entry 2, the first monitor. The lower bound 1 keeps an own window
  // from turning into the embedded entry.
  if (config->ReadOnOff(kPlayoutPagesGUI, "Cartwall", "OwnWindow", false))
    fPosition->setCurrentIndex(
        std::clamp(config->ReadInteger(kPlayoutPagesGUI, "Cartwall", "Monitor", 0) + 1, 1, fPosition->count() - 1));
  else
    fPosition->setCurrentIndex(0);
  auto* positionRow = new QHBoxLayout;
  positionRow->addWidget(fPosition, 1);
  auto* identify = new QPushButton(QStr(Translate("Identify Monitors")), window);
  connect(identify, &QPushButton::clicked, this, [] {
    for (int m = 1; m <= PlayoutScreenCount(); ++m) {
      TMessageBoxRequest request;
      request.Caption = GetApplicationTitle();
      request.Text = TranslateFmt("This is monitor %d.", {std::to_string(m)});
      request.Icon = mbiInformation;
      request.Buttons = {mrOK};
      request.DefaultButton = mrOK;
      GetMessageDialogService()->ShowMessageBox(request);
    }
  });
  positionRow->addWidget(identify);
  windowLayout->addLayout(positionRow);
  // Built from the same WindowOptions() that SaveSettings passes on, so the rows of the list match
  // the description used for writing.
  fWindowOptions = NewStoredOptionList(window, config, WindowOptions());
  fWindowOptions->setMaximumHeight(70);
  windowLayout->addWidget(fWindowOptions);
  layout->addWidget(window);
  layout->addStretch(1);

  // Connected after the spin boxes have their stored values. GridSizeChanged reads both of them
  // and writes to the label, so the three must exist before the first signal.
  connect(fWidth, &QSpinBox::valueChanged, this, [this] { GridSizeChanged(); });
  connect(fHeight, &QSpinBox::valueChanged, this, [this] { GridSizeChanged(); });
  // clicked fires for the user's own clicks and not for setChecked, so setting the box from code
  // does not reach the module.
  connect(fEnabled, &QCheckBox::clicked, this, [this] { GridSizeChanged(); });
  // The first call fills the player count label, which has no text until then. It also passes the
  // stored grid size to the cartwall module, so merely opening the page does that too.
  GridSizeChanged();
}

// Runs on each change of width or height, before anything is saved. A grid of 4 by 3 shows "= 12
// players" and passes 12 to the module. Without a module list or a cartwall module only the label
// changes.
void TCartwallGeneralConfigPageForm::GridSizeChanged() {
  const int count = fWidth->value() * fHeight->value();
  fPlayerCount->setText(QStr(TranslateFmt("= %d players", {std::to_string(count)})));
  // The routing page shows the nodes of the new grid at once.
  if (auto modules = Instance().GetModules())
    if (auto cartwall = std::dynamic_pointer_cast<ICartwallModule>(modules->Find(ICartwallModule::IID, false)))
      cartwall->RecreateDeviceConfig(count);
}

// Writes the state of the controls back under the keys the constructor read. The casts from
// currentIndex() rely on the boxes being filled in ordinal order by PlayoutEnumComboBox.
void TCartwallGeneralConfigPageForm::SaveSettings() {
  auto config = Instance().GetConfig();
  config->WriteOnOff(kPlayoutPagesMain, "Cartwall", "Enabled", fEnabled->isChecked());
  config->WriteInteger(kPlayoutPagesMain, "Cartwall", "PlayerCountX", fWidth->value());
  config->WriteInteger(kPlayoutPagesMain, "Cartwall", "PlayerCountY", fHeight->value());
  config->WriteString(kPlayoutPagesMain, "Cartwall", "Numbering",
                      TEnum<TCartwallNumbering>::ToKey(static_cast<TCartwallNumbering>(fNumbering->currentIndex())));
  config->WriteString(kPlayoutPagesMain, "Cartwall", "DefaultOnAirMode",
                      TEnum<TCartwallOnAirMode>::ToKey(static_cast<TCartwallOnAirMode>(fStartMode->currentIndex())));
  config->WriteInteger(kPlayoutPagesMain, "Cartwall", "EOFWarning", fEOFWarning->value());
  config->WriteInteger(kPlayoutPagesMain, "Cartwall", "FadeDuration", fFadeDuration->value());
  config->WriteString(kPlayoutPagesGUI, "Cartwall", "TimeFormatRemain", StoredChoice(*fTimeFormat));
  config->WriteString(kPlayoutPagesGUI, "Cartwall", "TimeFormatRamp", StoredChoice(*fRampFormat));
  // Splits the index into two keys. Entry 3 gives OwnWindow on and Monitor 2, entry 1 gives
  // OwnWindow on and Monitor 0. The embedded entry 0 turns OwnWindow off and deletes Monitor, so
  // no old monitor number is left for a later switch to an own window.
  const int position = fPosition->currentIndex();
  config->WriteOnOff(kPlayoutPagesGUI, "Cartwall", "OwnWindow", position > 0);
  if (position > 0)
    config->WriteInteger(kPlayoutPagesGUI, "Cartwall", "Monitor", position - 1);
  else
    config->DeleteKey(kPlayoutPagesGUI, "Cartwall", "Monitor");
  SaveStoredOptionList(*fWindowOptions, config, WindowOptions());
}

// ---------------------------------------------------------------- cartwall options

std::vector<TStoredOptionSet> TCartwallOptionsConfigPageForm::OptionSets() {
  // Starts from the full set of waveform options and takes two out, so a member added to the enum
  // later is included here unless it is excluded as well.
  TWaveformOptions waveform = TEnumSet<TWaveformOptions>::AllValues();
  waveform.Exclude(woCueDataTest);
  waveform.Exclude(woTitles);
  return {StoredOptionSet<TCartwallOption>(kPlayoutPagesMain, "Cartwall", "",
                                           {coLogging, coAlwaysShowGrid, coAlwaysShowGridNumbers, coOnAirButton,
                                            coPFLButton, coShowIcons, coFlashEOFWarning, coSaveConfirmation}),
          StoredOptionSet<TProgressBarOption>(kPlayoutPagesGUI, "Cartwall", "ProgressBar", {pboEnabled, pboRamp, pboSplit},
                                              {pboEnabled, pboRamp, pboSplit, pboNearestRamp}),
          StoredOptionSet<TPeakmeterOption>(kPlayoutPagesGUI, "Cartwall", "Peakmeter", {pmoOverloadIndicator}),
          StoredOptionSet<TWaveformOption>(
              kPlayoutPagesGUI, "Cartwall", "Waveform",
              {woVisible, woCurrentPositionLine, woCurrentPositionColor, woCueData, woMouseNavigation}, waveform)};
}

// Makes one tab with one check list per option set. The position in OptionSets() decides the
// caption, the tab and the slot in fLists alike.
TCartwallOptionsConfigPageForm::TCartwallOptionsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  auto config = Instance().GetConfig();
  auto* layout = new QVBoxLayout(MainPanel());
  auto* tabs = new QTabWidget(MainPanel());
  layout->addWidget(tabs);
  // Matched to the option sets by position and not checked for length. A fifth set in OptionSets()
  // needs a fifth caption here, otherwise the loop reads past the end of this array.
  const char* const captions[] = {"General", "Progress Bar", "Peakmeter", "Waveform"};
  const auto sets = OptionSets();
  for (size_t i = 0; i < sets.size(); ++i) {
    auto* tab = new QWidget(tabs);
    auto* tabLayout = new QVBoxLayout(tab);
    fLists.push_back(NewStoredOptionList(tab, config, sets[i]));
    tabLayout->addWidget(fLists.back());
    tabs->addTab(tab, QStr(Translate(captions[i])));
  }
}

// Asks for the sets again instead of keeping them. This works because OptionSets() returns the
// same sets in the same order on each call, so sets[i] still belongs to fLists[i].
void TCartwallOptionsConfigPageForm::SaveSettings() {
  const auto sets = OptionSets();
  for (size_t i = 0; i < sets.size(); ++i) SaveStoredOptionList(*fLists[i], Instance().GetConfig(), sets[i]);
}

// ---------------------------------------------------------------- numbered lists

TNumberedListConfigPageForm::TNumberedListConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {}

// Has to be called by the derived page's constructor, since the other list methods use fItems
// without a null check. It also remembers the section, so that SaveList writes to the place this
// list was read from.
QWidget* TNumberedListConfigPageForm::BuildList(QWidget* iParent, const std::string& iSection) {
  fSection = iSection;
  fItems = new QListWidget(iParent);
  fItems->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Rows can be dragged to a new place within the list. Their order from top to bottom is what
  // ItemTexts returns and SaveList stores.
  fItems->setDragDropMode(QAbstractItemView::InternalMove);
  for (const std::string& item : ReadNumberedList(Instance().GetConfig(), kPlayoutPagesGUI, fSection))
    fItems->addItem(QStr(item));
  return fItems;
}

// Reads the texts from the widget itself, which is the one place where the edited list lives.
// There is no second copy to keep in step after adding, removing or dragging.
std::vector<std::string> TNumberedListConfigPageForm::ItemTexts() const {
  std::vector<std::string> texts;
  for (int i = 0; i < fItems->count(); ++i) texts.push_back(StdStr(fItems->item(i)->text()));
  return texts;
}

// Empty texts are dropped without notice. Duplicates are accepted and the new entry goes to the
// end.
void TNumberedListConfigPageForm::AddItem(const std::string& iText) {
  if (!iText.empty()) fItems->addItem(QStr(iText));
}

// Deleting a QListWidgetItem also takes it out of its list. selectedItems() returns a separate
// list of pointers, so the deletions do not disturb the loop over them.
void TNumberedListConfigPageForm::RemoveSelected() { qDeleteAll(fItems->selectedItems()); }

// Exchanges the texts and leaves the item objects where they are. With A, B, C, a swap of 0 and 2
// gives C, B, A and makes row 2 current, so the current row follows the text that was moved. A row
// outside the list leaves everything unchanged.
void TNumberedListConfigPageForm::SwapItems(int iFrom, int iTo) {
  if (iFrom < 0 || iTo < 0 || iFrom >= fItems->count() || iTo >= fItems->count()) return;
  const QString text = fItems->item(iFrom)->text();
  fItems->item(iFrom)->setText(fItems->item(iTo)->text());
  fItems->item(iTo)->setText(text);
  fItems->setCurrentRow(iTo);
}

// Writes the whole list under the section that BuildList remembered. Until this runs, additions
// and removals exist in the widget alone.
void TNumberedListConfigPageForm::SaveList() {
  WriteNumberedList(Instance().GetConfig(), kPlayoutPagesGUI, fSection, ItemTexts());
}

// ---------------------------------------------------------------- favourites

TCartwallFavoritesConfigPageForm::TCartwallFavoritesConfigPageForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                   bool iRuntime)
    : TNumberedListConfigPageForm(iOwner, iInstance, iRuntime) {
  auto* layout = new QVBoxLayout(MainPanel());
  QGroupBox* group = NewGroup(MainPanel(), "Favorite Cartwall Pages");
  auto* groupLayout = new QVBoxLayout(group);
  // Sets fItems and fSection of the base class, which the three buttons and SaveList need.
  groupLayout->addWidget(BuildList(group, "Cartwall Favorites"));
  auto* buttons = new QHBoxLayout;
  auto* addPage = new QPushButton(QStr(Translate("Add Page...")), group);
  auto* addFolder = new QPushButton(QStr(Translate("Add Folder...")), group);
  auto* remove = new QPushButton(QStr(Translate("Remove")), group);
  connect(addPage, &QPushButton::clicked, this, [this] { AddPage(); });
  connect(addFolder, &QPushButton::clicked, this, [this] { AddFolder(); });
  connect(remove, &QPushButton::clicked, this, [this] { RemoveSelected(); });
  buttons->addWidget(addPage);
  buttons->addWidget(addFolder);
  buttons->addWidget(remove);
  buttons->addStretch(1);
  groupLayout->addLayout(buttons);
  layout->addWidget(group);
}

// Takes the first chosen file and adds its path as a new entry. Cancelling the dialog or an answer
// without files leaves the list as it was.
void TCartwallFavoritesConfigPageForm::AddPage() {
  TFileDialogRequest request;
  request.Title = Translate("Load cart set");
  request.Filter = "Cartwall Page|*.scp|Cart Set|*.skc|All Files|*.*";
  const TFileDialogAnswer answer = RunFileDialog(request);
  if (answer.Accepted && !answer.Files.empty()) AddItem(answer.Files.front());
}

void TCartwallFavoritesConfigPageForm::AddFolder() {
  std::string folder;
  // The folder is used only when SelectFolder reports success, and AddItem still drops an empty
  // path.
  if (SelectFolder(this, "Add folder", folder)) AddItem(folder);
}

// ---------------------------------------------------------------- browser

TStoredOptionSet TBrowserConfigPageForm::BrowserOptions() {
  return StoredOptionSet<TBrowserOption>(kPlayoutPagesGUI, "Browser", "",
                                         {boVisibleAtStartup, boFileDuration, boDirectoryAutoUpdate,
                                          boDirectoryReadOnly, boSearchHistory, boSearchAutoComplete});
}

// Combines three separately stored parts: the option list, the line of extra extensions, and the
// quick folders kept by the base class. SaveSettings has to write each of them.
TBrowserConfigPageForm::TBrowserConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TNumberedListConfigPageForm(iOwner, iInstance, iRuntime) {
  auto config = Instance().GetConfig();
  auto* layout = new QVBoxLayout(MainPanel());
  QGroupBox* options = NewGroup(MainPanel(), "Browser Options");
  auto* optionsLayout = new QVBoxLayout(options);
  fOptions = NewStoredOptionList(options, config, BrowserOptions());
  optionsLayout->addWidget(fOptions);
  // The stretch factors 3 here and 2 for the quick folders share out the spare height. The
  // extensions group between them has none and keeps its natural height.
  layout->addWidget(options, 3);
  QGroupBox* extensions = NewGroup(MainPanel(), "Additional File Extensions");
  auto* extensionsLayout = new QVBoxLayout(extensions);
  fExtensions = new QLineEdit(QStr(config->ReadString(kPlayoutPagesMain, "Options", "ExtraFileExtensions", "")), extensions);
  extensionsLayout->addWidget(fExtensions);
  layout->addWidget(extensions);
  QGroupBox* folders = NewGroup(MainPanel(), "Quick Folders");
  auto* foldersLayout = new QHBoxLayout(folders);
  // The quick folders are the numbered list of this page, so AddItem, RemoveSelected and SaveList
  // act on them.
  foldersLayout->addWidget(BuildList(folders, "HotDirs"), 1);
  auto* buttons = new QVBoxLayout;
  auto* add = new QPushButton(QStr(Translate("Add...")), folders);
  auto* remove = new QPushButton(QStr(Translate("Remove")), folders);
  connect(add, &QPushButton::clicked, this, [this] {
    std::string folder;
    if (SelectFolder(this, "Add folder", folder)) AddItem(folder);
  });
  connect(remove, &QPushButton::clicked, this, [this] { RemoveSelected(); });
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addStretch(1);
  foldersLayout->addLayout(buttons);
  layout->addWidget(folders, 2);
}

// The texts of the extensions field are stored as typed, without trimming or checking. SaveList
// comes on top because the numbered list is not part of the option set.
void TBrowserConfigPageForm::SaveSettings() {
  auto config = Instance().GetConfig();
  SaveStoredOptionList(*fOptions, config, BrowserOptions());
  config->WriteString(kPlayoutPagesMain, "Options", "ExtraFileExtensions", StdStr(fExtensions->text()));
  SaveList();
}

// ---------------------------------------------------------------- global progress bar

TStoredOptionSet TGlobalProgressBarConfigPageForm::ProgressBarOptions() {
  // Shared by the constructor and SaveSettings, so both address the same section with the same
  // members.
  return StoredOptionSet<TProgressBarOption>(kPlayoutPagesGUI, "ProgressBar", "", {pboRamp, pboSplit});
}

TGlobalProgressBarConfigPageForm::TGlobalProgressBarConfigPageForm(QWidget* iOwner, IInstanceData& iInstance,
                                                                   bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  auto* layout = new QVBoxLayout(MainPanel());
  QGroupBox* group = NewGroup(MainPanel(), "Global Progress Bar");
  auto* groupLayout = new QVBoxLayout(group);
  fOptions = NewStoredOptionList(group, Instance().GetConfig(), ProgressBarOptions());
  groupLayout->addWidget(fOptions);
  layout->addWidget(group);
}

void TGlobalProgressBarConfigPageForm::SaveSettings() {
  SaveStoredOptionList(*fOptions, Instance().GetConfig(), ProgressBarOptions());
}

// ---------------------------------------------------------------- screen objects

TScreenObjectsConfigPageForm::TScreenObjectsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TConfigObjectListConfigPageForm(iOwner, iInstance, iRuntime) {
  // The page works on a list object created here and filled from the stored sections before it is
  // handed to the base page. The same two names are passed on below and must match those used for
  // reading.
  auto list = CreateInstanceObject<TToolWindowList>(Instance());
  list->SetConfig(Instance().GetConfig()->ReadMultiSectionValues("screenobjects", "ScreenObject"));
  // Every screen object is held by the same wrapper: its kind is the window's.
  SetConfigObjectList(list, "screenobjects", "ScreenObject", [](const IInterfacePtr& iItem) {
    // Gives the text shown for an entry by way of its form's class description. An item that is
    // not a tool window, or one without a form, yields an empty text instead of a null access.
    auto window = std::dynamic_pointer_cast<IToolWindow>(iItem);
    return window && window->GetForm() ? GetClassConfig(window->GetForm()->ClassInfo()).Description : std::string();
  });
}

}  // namespace skarvel
