/*
 * Builds the general settings pages: window and display, cue editor, item colours, instance
 * settings and global options. Constructors load the widgets from the live instance where it holds
 * the value and otherwise from the store. The display and cue editor pages go straight from
 * widgets to store. The settings and options pages first apply to the instance and then save what
 * the instance reports, so for those values ApplySettings must come before SaveSettings. The
 * colour page keeps its own array, which feeds the panels, the GUI module and the store alike.
 */
#include "GUI/Config/GeneralConfigPages.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/text/Tools.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Framework/DrawingTools.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/Translate.h"
#include "Instance/services/InstanceOptions.h"
#include "Playlist/PlaylistTypes.h"
#include "Playlist/RecycleBin.h"

namespace skarvel {

namespace {

// First argument of the store calls for display values; kGeneralMain is the one for playout
// values. Each read in a constructor must use the same one as its write in SaveSettings, or the
// setting is lost at the next load.
constexpr const char* kGeneralGUI = "gui";
constexpr const char* kGeneralMain = "Skarvel";

// Goes through the message dialog service instead of opening a Qt message box itself, so whatever
// service is installed decides how the text is shown.
void GeneralPageInform(const std::string& iText) {
  TMessageBoxRequest request;
  request.Caption = GetApplicationTitle();
  request.Text = iText;
  request.Icon = mbiInformation;
  request.Buttons = {mrOK};
  request.DefaultButton = mrOK;
  GetMessageDialogService()->ShowMessageBox(request);
}

// Screens can be listed only while an application object exists; without one a single monitor is
// assumed.
int GeneralMonitorCount() {
  return QGuiApplication::instance() ? static_cast<int>(QGuiApplication::screens().size()) : 1;
}

}  // namespace

// ---------------------------------------------------------------- GUI

TStoredOptionSet TGUIConfigPageForm::MainFormOptions() {
  // The constructor and SaveSettings both take the description from here, so the list is loaded
  // from and stored to the same place.
  return StoredOptionSet<TMainFormOption>(
      kGeneralGUI, "MainWindow", "", {mfoRememberPosition, mfoStatusBar, mfoCloseConfirmation, mfoReduceRDPFlicker});
}

TGUIConfigPageForm::TGUIConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  auto config = Instance().GetConfig();
  auto* layout = new QVBoxLayout(MainPanel());
  QGroupBox* general = NewGroup(MainPanel(), "General");
  layout->addWidget(general);
  QFormLayout* form = NewFormLayout(general);

  fMonitor = new QComboBox(general);
  // "Default" takes row 0, which makes the row number equal to the monitor number. With two
  // screens the rows are 0 for default, 1 and 2, and that row is what gets stored.
  fMonitor->addItem(QStr(Translate("Default")));
  for (int m = 1; m <= GeneralMonitorCount(); ++m) fMonitor->addItem(QStr(TranslateFmt("Maximize on monitor %d", {std::to_string(m)})));
  // The stored monitor may no longer be connected. With two screens count() is 3, so a stored 3 is
  // limited to row 2, and a later save writes 2.
  fMonitor->setCurrentIndex(std::clamp(config->ReadInteger(kGeneralGUI, "MainWindow", "Monitor", 0), 0, fMonitor->count() - 1));
  auto* identify = new QPushButton(QStr(Translate("Identify Monitors")), general);
  connect(identify, &QPushButton::clicked, this, [this] { IdentifyMonitors(); });
  auto* monitorRow = new QHBoxLayout;
  monitorRow->addWidget(fMonitor, 1);
  monitorRow->addWidget(identify);
  form->addRow(QStr(Translate("Window position:")), monitorRow);

  fLocale = new QComboBox(general);
  // Editable, so a language other than the one listed can be typed. An empty stored value leaves
  // the field blank and is saved as blank again.
  fLocale->setEditable(true);
  fLocale->addItem("en");
  fLocale->setCurrentText(QStr(config->ReadString(kGeneralGUI, "General", "Locale", "")));
  form->addRow(QStr(Translate("Show GUI in language:")), fLocale);

  // The range starts at 1, which rules out an interval of zero.
  fInterval = NewSpinBox(general, 1, 32000, config->ReadInteger(kGeneralGUI, "ProgressBar", "UpdateInterval", 100));
  fInterval->setSuffix(" ms");
  form->addRow(QStr(Translate("Global progress bar update interval:")), fInterval);

  fClockFormat = new QLineEdit(QStr(config->ReadString(kGeneralGUI, "General", "ClockFormat", "tt")), general);
  form->addRow(QStr(Translate("Clock time format:")), fClockFormat);

  // Both levels are plain text edits, so the text need not be a number; SaveSettings handles that
  // when it parses them.
  fDefaultLevel = new QLineEdit(QString::number(config->ReadInteger(kGeneralMain, "PeakAnalyzer", "DefaultLevel", 0)), general);
  form->addRow(QStr(Translate("Default waveform level:")), fDefaultLevel);
  fSilenceLevel =
      new QLineEdit(QString::number(config->ReadInteger(kGeneralMain, "PeakAnalyzer", "SilenceLevel", -200)), general);
  form->addRow(QStr(Translate("Silence waveform level:")), fSilenceLevel);

  QGroupBox* options = NewGroup(MainPanel(), "Options");
  layout->addWidget(options, 1);
  auto* optionsLayout = new QVBoxLayout(options);
  fOptions = NewStoredOptionList(options, config, MainFormOptions());
  optionsLayout->addWidget(fOptions);
}

void TGUIConfigPageForm::IdentifyMonitors() {
  for (int m = 1; m <= GeneralMonitorCount(); ++m) GeneralPageInform(TranslateFmt("This is monitor %d.", {std::to_string(m)}));
}

// Writes the widgets directly to the store without touching a live service, so it does not depend
// on an apply.
void TGUIConfigPageForm::SaveSettings() {
  auto config = Instance().GetConfig();
  config->WriteInteger(kGeneralGUI, "MainWindow", "Monitor", fMonitor->currentIndex());
  config->WriteString(kGeneralGUI, "General", "Locale", StdStr(fLocale->currentText()));
  config->WriteInteger(kGeneralGUI, "ProgressBar", "UpdateInterval", fInterval->value());
  config->WriteString(kGeneralGUI, "General", "ClockFormat", StdStr(fClockFormat->text()));
  SaveStoredOptionList(*fOptions, config, MainFormOptions());
  // Text that is no number falls back to the same value the constructor reads as default: 0 here
  // and -200 for the silence level.
  config->WriteInteger(kGeneralMain, "PeakAnalyzer", "DefaultLevel", ParseIntegerOr(StdStr(fDefaultLevel->text()), 0));
  config->WriteInteger(kGeneralMain, "PeakAnalyzer", "SilenceLevel", ParseIntegerOr(StdStr(fSilenceLevel->text()), -200));
}

// ---------------------------------------------------------------- cue editor

TStoredOptionSet TCueEditorConfigPageForm::WaveformOptions() {
  // Starts from all values and removes the four that are not to be offered, so a value added to
  // the enum later appears in the list by itself unless it is excluded here.
  TWaveformOptions offered = TEnumSet<TWaveformOptions>::AllValues();
  for (auto hidden : {woVisible, woTitles, woSeeking, woReadOnly}) offered.Exclude(hidden);
  return StoredOptionSet<TWaveformOption>(kGeneralGUI, "CueEditor", "Waveform",
                                          {woCurrentPositionLine, woCueData, woCueDataLabel, woCueDataPosition,
                                           woFadeEnvelope, woVolumeEnvelope, woTimeline, woScrollbar,
                                           woMouseNavigation},
                                          offered);
}

TCueEditorConfigPageForm::TCueEditorConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  auto config = Instance().GetConfig();
  auto* layout = new QVBoxLayout(MainPanel());
  auto* tabs = new QTabWidget(MainPanel());
  layout->addWidget(tabs);

  auto* favoritesTab = new QWidget(tabs);
  auto* favoritesLayout = new QVBoxLayout(favoritesTab);
  auto* note = new QLabel(QStr(Translate("Favorite cue marker types are displayed on a separate page in the Cue Editor "
                                         "for easier access. Deselect all to disable this feature.")),
                          favoritesTab);
  note->setWordWrap(true);
  favoritesLayout->addWidget(note);
  fFavorites = new TCheckList(favoritesTab);
  const TEnumTypeInfo& cueTypes = EnumTypeInfo<TCuePositionType>();
  fFavorites->SetMembers(cueTypes, cueTypes.AllValues());
  // Turns the stored key names back into ordinals, the reverse of the joining in SaveSettings. An
  // empty text checks nothing.
  fFavorites->SetChecked(cueTypes.SetFromString(config->ReadString(kGeneralGUI, "CueEditor", "FavoriteMarkers", ""), {}));
  favoritesLayout->addWidget(fFavorites);
  tabs->addTab(favoritesTab, QStr(Translate("Favorites")));

  auto* optionsTab = new QWidget(tabs);
  auto* optionsLayout = new QVBoxLayout(optionsTab);
  // SaveSettings builds this same description again; the two calls must stay identical, or options
  // would be saved elsewhere than they are loaded from.
  fOptions = NewStoredOptionList(optionsTab, config, StoredOptionSet<TCueEditorOption>(kGeneralGUI, "CueEditor", "", {}));
  optionsLayout->addWidget(fOptions);
  tabs->addTab(optionsTab, QStr(Translate("Options")));

  auto* waveformTab = new QWidget(tabs);
  auto* waveformLayout = new QVBoxLayout(waveformTab);
  fWaveform = NewStoredOptionList(waveformTab, config, WaveformOptions());
  waveformLayout->addWidget(fWaveform);
  tabs->addTab(waveformTab, QStr(Translate("Waveform")));
}

void TCueEditorConfigPageForm::SaveSettings() {
  auto config = Instance().GetConfig();
  // The chosen value names in enumeration order; none chosen is an empty text.
  const TEnumTypeInfo& cueTypes = EnumTypeInfo<TCuePositionType>();
  std::string favorites;
  // The comma goes in front of a key only when the text already has one. With A and B checked, the
  // first pass gives "A" and the second adds ",B", so there is no comma at either end.
  for (int ordinal : fFavorites->Checked({})) favorites += (favorites.empty() ? "" : ",") + cueTypes.Key(ordinal);
  config->WriteString(kGeneralGUI, "CueEditor", "FavoriteMarkers", favorites);
  SaveStoredOptionList(*fOptions, config, StoredOptionSet<TCueEditorOption>(kGeneralGUI, "CueEditor", "", {}));
  SaveStoredOptionList(*fWaveform, config, WaveformOptions());
}

// ---------------------------------------------------------------- item colours

TItemTypeColorsConfigPageForm::TItemTypeColorsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  // ChooseColor calls the picker through this member, so it can be replaced without changing the
  // click handling.
  ColorDialog = [this](TColor iColor) { return SelectColor(this, iColor); };
  // These starting colours remain only if there is neither a GUI module nor a configuration. The
  // module comes first because it holds the colours in use, which may have been applied without
  // being saved.
  fColors = ICoreGUIModule::FilledItemTypeColors();
  if (auto module = CoreModule())
    fColors = module->GetItemTypeColors();
  else if (auto config = Instance().GetConfig())
    for (int i = 0; i < PLAYLIST_ITEM_TYPE_COLOR_COUNT; ++i)
      fColors[static_cast<size_t>(i)] = config->ReadColor(
          kGeneralGUI, "ItemTypeColors", TEnum<TPlaylistItemType>::ToKey(static_cast<TPlaylistItemType>(i)), clNone);
  auto* layout = new QVBoxLayout(MainPanel());
  auto* grid = new QGridLayout;
  grid->setSpacing(4);
  for (int i = 0; i < PLAYLIST_ITEM_TYPE_COLOR_COUNT; ++i) {
    auto* panel = new QFrame(MainPanel());
    panel->setFrameShape(QFrame::Box);
    // Without this a child frame would not paint its own background, and the colour set by
    // PaintPanel would stay invisible.
    panel->setAutoFillBackground(true);
    panel->setMinimumHeight(28);
    auto* caption = new QLabel(QStr(TEnum<TPlaylistItemType>::ToCaption(static_cast<TPlaylistItemType>(i))), panel);
    caption->setAlignment(Qt::AlignCenter);
    auto* panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(2, 2, 2, 2);
    panelLayout->addWidget(caption);
    // A QFrame has no click signal, so the page watches its events. The caption does not handle
    // the mouse itself, so clicks on it are passed on to the panel and arrive here too.
    panel->installEventFilter(this);
    fPanels[static_cast<size_t>(i)] = panel;
    // Fills the grid row by row, four to a row: type 5 goes to row 5 / 4 = 1 and column 5 % 4 = 1.
    grid->addWidget(panel, i / 4, i % 4);
    // Must follow the assignment to fPanels, since PaintPanel looks the panel up there.
    PaintPanel(i);
  }
  for (int c = 0; c < 4; ++c) grid->setColumnStretch(c, 1);
  layout->addLayout(grid, 1);
  layout->addWidget(new QLabel(QStr(Translate("Left-click to select, right-click to reset.")), MainPanel()));
}

std::shared_ptr<ICoreGUIModule> TItemTypeColorsConfigPageForm::CoreModule() {
  // Null when there is no module list, when the module is not found or when it has another type;
  // callers have to check. It is looked up on each call and not kept.
  auto modules = Instance().GetModules();
  return modules ? std::dynamic_pointer_cast<ICoreGUIModule>(modules->Find(ICoreGUIModule::IID, false)) : nullptr;
}

bool TItemTypeColorsConfigPageForm::eventFilter(QObject* iWatched, QEvent* iEvent) {
  // Reacts to the release of a button over one of the colour panels and passes other events on to
  // the base class.
  if (iEvent->type() == QEvent::MouseButtonRelease)
    for (int i = 0; i < PLAYLIST_ITEM_TYPE_COLOR_COUNT; ++i)
      if (iWatched == fPanels[static_cast<size_t>(i)]) {
        // The right button resets; any other button, the middle one included, opens the picker.
        if (static_cast<QMouseEvent*>(iEvent)->button() == Qt::RightButton)
          ResetColor(i);
        else
          ChooseColor(i);
        // Marks the click as handled, so the panel does not process it as well.
        return true;
      }
  return TBaseConfigPageForm::eventFilter(iWatched, iEvent);
}

void TItemTypeColorsConfigPageForm::ChooseColor(int iItemType) {
  // A reference into the array, so the result is stored by the assignment. Whatever the picker
  // returns is taken over; to leave the colour unchanged it has to return the one it was given.
  TColor& color = fColors[static_cast<size_t>(iItemType)];
  color = ColorDialog(color);
  PaintPanel(iItemType);
}

void TItemTypeColorsConfigPageForm::ResetColor(int iItemType) {
  // clNone stands for "no colour of its own"; PaintPanel and SaveSettings both treat it
  // separately.
  fColors[static_cast<size_t>(iItemType)] = clNone;
  PaintPanel(iItemType);
}

void TItemTypeColorsConfigPageForm::PaintPanel(int iItemType) {
  QFrame* panel = fPanels[static_cast<size_t>(iItemType)];
  const TColor color = fColors[static_cast<size_t>(iItemType)];
  QPalette palette = panel->palette();
  // clNone cannot be painted, so such a panel gets the button colour of the default palette. That
  // is display only, and the array keeps clNone.
  palette.setColor(QPalette::Window, color == clNone ? QPalette().color(QPalette::Button) : ColorToQColor(color));
  panel->setPalette(palette);
}

void TItemTypeColorsConfigPageForm::ApplySettings() {
  // Hands over the whole array at once. Without the module nothing happens here, but SaveSettings
  // still stores the colours.
  if (auto module = CoreModule()) module->SetItemTypeColors(fColors);
}

// Saves the page's own array and not the module's colours, so it works without a module and
// without an earlier apply.
void TItemTypeColorsConfigPageForm::SaveSettings() {
  auto config = Instance().GetConfig();
  for (int i = 0; i < PLAYLIST_ITEM_TYPE_COLOR_COUNT; ++i) {
    const std::string key = TEnum<TPlaylistItemType>::ToKey(static_cast<TPlaylistItemType>(i));
    const TColor color = fColors[static_cast<size_t>(i)];
    // A reset type is written as empty text, which replaces a colour stored before. The
    // constructor passes clNone as the default when it reads these entries.
    if (color == clNone)
      config->WriteString(kGeneralGUI, "ItemTypeColors", key, "");
    else
      config->WriteColor(kGeneralGUI, "ItemTypeColors", key, color);
  }
}

// ---------------------------------------------------------------- settings

TSettingsConfigPageForm::TSettingsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  auto config = Instance().GetConfig();
  auto options = Instance().GetService<IInstanceOptions>();
  auto recycleBin = std::dynamic_pointer_cast<IRecycleBinPlaylist>(Instance().GetRecycleBin());
  auto* layout = new QVBoxLayout(MainPanel());
  QGroupBox* general = NewGroup(MainPanel(), "Settings");
  layout->addWidget(general);
  QFormLayout* form = NewFormLayout(general);
  // Durations are held in seconds and edited in milliseconds: 2.5 s is shown as 2500. Without the
  // options service the value comes from the instance itself.
  fFadeTime = NewSpinBox(general, 0, 32000,
                         static_cast<int>(std::trunc((options ? options->GetDefaultFadeDuration()
                                                              : Instance().GetDefaultFadeDuration()) * 1000.0)),
                         100);
  fFadeTime->setSuffix(" ms");
  form->addRow(QStr(Translate("Default automation fade time:")), fFadeTime);
  // Whole seconds; a fraction is cut off, and 10 is shown when there is no options service.
  fEndMonitor = NewSpinBox(general, 0, 32000, options ? static_cast<int>(options->GetEndMonitorDuration()) : 10);
  fEndMonitor->setSuffix(" s");
  form->addRow(QStr(Translate("End Mon duration:")), fEndMonitor);
  fPriority = new QComboBox(general);
  // The order of the names is the mapping: the row is the number that GetProcessPriority returns
  // and SetProcessPriority takes, from 0 for Realtime to 5 for Low. Reordering the names would set
  // wrong priorities.
  for (const char* name : {"Realtime", "High", "AboveNormal", "Normal", "BelowNormal", "Low"})
    fPriority->addItem(QStr(Translate(name)));
  // Row 3 is "Normal". It is selected when the priority cannot be read or lies outside 0 to 5.
  int priority = 3;
  try {
    priority = GetProcessPriority();
  } catch (const std::exception&) {
  }
  fPriority->setCurrentIndex(priority >= 0 && priority <= 5 ? priority : 3);
  form->addRow(QStr(Translate("Process priority:")), fPriority);
  // A negative size is shown as 0, which reads as unlimited here; a missing recycle bin also shows
  // 0.
  fRecycleBinSize = NewSpinBox(general, 0, 32767, recycleBin ? std::max(0, recycleBin->GetMaxSize()) : 0);
  form->addRow(QStr(Translate("Recycle bin size (0 = unlimited):")), fRecycleBinSize);
  // The two search values have no live counterpart on this page: they are read from the store and
  // written back by SaveSettings, with no part in ApplySettings.
  fSearchMinChars = NewSpinBox(general, 0, 32767, config->ReadInteger(kGeneralGUI, "DatabaseSearch", "MinChars", 0));
  form->addRow(QStr(Translate("Minimum number of characters for search:")), fSearchMinChars);
  fSearchLimit = NewSpinBox(general, 0, 32767, config->ReadInteger(kGeneralGUI, "DatabaseSearch", "Limit", 0), 100);
  form->addRow(QStr(Translate("Maximum number of search results (0 = unlimited):")), fSearchLimit);

  QGroupBox* texts = NewGroup(MainPanel(), "Files and Formats");
  layout->addWidget(texts);
  QFormLayout* textForm = NewFormLayout(texts);
  // Puts each caption above its field, which leaves the long captions and the edits the full
  // width.
  textForm->setRowWrapPolicy(QFormLayout::WrapAllRows);
  fExportFormat = new QLineEdit(QStr(config->ReadString(kGeneralMain, "CustomTextExport", "Format", "")), texts);
  textForm->addRow(QStr(Translate("Format for Custom Text Playlist Export")), fExportFormat);
  // This call creates the edit behind fIconFolder, so its text is set afterwards.
  textForm->addRow(QStr(Translate("Central Folder for Icon Files")),
                   NewFolderEdit(texts, "Central Folder for Icon Files", fIconFolder));
  fIconFolder->setText(QStr(config->ReadString(kGeneralMain, "Options", "IconFolder", "")));
  fExportFilenameFormat = new QLineEdit(QStr(config->ReadString(kGeneralMain, "Options", "ExportFilenameFormat", "")), texts);
  textForm->addRow(QStr(Translate("Filename Format for File Export")), fExportFilenameFormat);
  layout->addStretch(1);
}

void TSettingsConfigPageForm::ApplySettings() {
  if (auto options = Instance().GetService<IInstanceOptions>()) {
    // Back from milliseconds to seconds: 2500 becomes 2.5.
    options->SetDefaultFadeDuration(fFadeTime->value() / 1000.0);
    options->SetEndMonitorDuration(fEndMonitor->value());
  }
  // The priority is set only when the choice differs from what the process has, so applying an
  // unchanged page makes no request to the system.
  if (fPriority->currentIndex() != GetProcessPriority()) {
    try {
      // A refusal is caught here so that the recycle bin size below is still applied.
      SetProcessPriority(fPriority->currentIndex());
    } catch (const std::exception& e) {
      // A higher priority needs privileges; the stored value is the one the process has.
      if (auto log = Instance().GetSystemLog()) log->Log(lcWarning, e.what());
    }
  }
  // The cast gives null both for a missing bin and for one without this interface; the size is
  // then left alone.
  if (auto recycleBin = std::dynamic_pointer_cast<IRecycleBinPlaylist>(Instance().GetRecycleBin()))
    recycleBin->SetMaxSize(fRecycleBinSize->value());
}

void TSettingsConfigPageForm::SaveSettings() {
  auto config = Instance().GetConfig();
  // What the instance holds after apply, in the units the store keeps.
  if (auto options = Instance().GetService<IInstanceOptions>()) {
    // The small addition makes up for binary rounding before the cut. A fade of 1005 ms is applied
    // as 1.005 s, and 1.005 * 1000.0 gives 1004.9999999999999 as a double, which would be cut to
    // 1004.
    config->WriteInteger(kGeneralMain, "Options", "FadeOutDuration",
                         static_cast<int>(std::trunc(options->GetDefaultFadeDuration() * 1000.0 + 1e-6)));
    config->WriteInteger(kGeneralMain, "Options", "EndMonDuration",
                         static_cast<int>(std::trunc(options->GetEndMonitorDuration())));
  }
  // Asks the process and not the combo box: if a change from Normal (3) to High (1) is refused, 3
  // is written.
  config->WriteInteger(kGeneralMain, "Options", "PriorityClass", GetProcessPriority());
  // Without a recycle bin the stored size is left untouched and not overwritten with the 0 on
  // display.
  if (auto recycleBin = std::dynamic_pointer_cast<IRecycleBinPlaylist>(Instance().GetRecycleBin()))
    config->WriteInteger(kGeneralMain, "Options", "RecycleBinSize", recycleBin->GetMaxSize());
  // From here on the values come straight from the widgets, as ApplySettings does not handle them.
  config->WriteInteger(kGeneralGUI, "DatabaseSearch", "MinChars", fSearchMinChars->value());
  config->WriteInteger(kGeneralGUI, "DatabaseSearch", "Limit", fSearchLimit->value());
  config->WriteString(kGeneralMain, "CustomTextExport", "Format", StdStr(fExportFormat->text()));
  config->WriteString(kGeneralMain, "Options", "IconFolder", StdStr(fIconFolder->text()));
  config->WriteString(kGeneralMain, "Options", "ExportFilenameFormat", StdStr(fExportFilenameFormat->text()));
}

// ---------------------------------------------------------------- options

TOptionsConfigPageForm::TOptionsConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime)
    : TBaseConfigPageForm(iOwner, iInstance, iRuntime) {
  auto* layout = new QVBoxLayout(MainPanel());
  QGroupBox* group = NewGroup(MainPanel(), "Options");
  layout->addWidget(group);
  auto* groupLayout = new QVBoxLayout(group);
  fOptions = new TCheckList(group);
  fOptions->SetMembers(EnumTypeInfo<TGlobalOption>(), EnumTypeInfo<TGlobalOption>().AllValues());
  // The ordinals of the options now in force decide the check marks, so the list shows the running
  // state and not the stored one.
  fOptions->SetChecked(Instance().GetOptions().Ordinals());
  groupLayout->addWidget(fOptions);
}

// Replaces the whole option set with the checked members, so unchecking an entry switches that
// option off. Without the service the instance keeps its options.
void TOptionsConfigPageForm::ApplySettings() {
  if (auto options = Instance().GetService<IInstanceOptions>())
    options->SetGlobalOptions(TGlobalOptions::FromOrdinals(fOptions->Checked({})));
}

void TOptionsConfigPageForm::SaveSettings() {
  // Reads the options back from the instance and not from the list, so check marks that were not
  // applied are not stored.
  TEnumSet<TGlobalOptions>::ToConfig(Instance().GetConfig(), kGeneralMain, "Options", Instance().GetOptions());
}

}  // namespace skarvel
