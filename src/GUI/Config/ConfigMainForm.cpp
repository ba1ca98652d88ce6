/*
 * Builds the configuration window, with a menu tree on the left and a stack of pages on the right,
 * and translates playlist and player records to and from stored settings. The constructor creates
 * the pages, reads a record for each possible playlist and player, and then fills the tree. One
 * playlist page and one player page are shared: selecting a node points them at that node's record
 * and loads it, and later edits go straight into the record. The records reach the configuration
 * only in Save, followed by the registered pages. While code fills the controls, fLoading must be
 * set so that their signals do not write back.
 */
#include "GUI/Config/ConfigMainForm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/Framework/Abort.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Framework/EditColorConfigForm.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/SystemLogViewer.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"

namespace skarvel {

namespace {

// First argument of the reads and writes below. The same section name, such as "Playlist0", is
// used under both, so a setting has to be read and written with the same one of the two.
constexpr const char* CONFIG_MAIN = "Skarvel";
constexpr const char* CONFIG_GUI = "gui";

// Section numbers count from zero while the menu counts from one, so "Playlist 1" in the tree is
// stored in section "Playlist0".
std::string ConfigMainPlaylistSection(int iPlaylist) { return "Playlist" + std::to_string(iPlaylist); }
// The second player of the first playlist gives "Player0_1". UpdateRoutingNodes uses the same text
// as routing node id, so a change here alters both the stored sections and those ids.
std::string ConfigMainPlayerSection(int iPlaylist, int iPlayer) {
  return "Player" + std::to_string(iPlaylist) + "_" + std::to_string(iPlayer);
}

// Line breaks of the memo travel as the two characters "\n".
std::string ConfigMainEscapeLines(const std::string& iText) {
  // "a", CR, LF, "b" comes out as the four characters a, backslash, n, b: the CR is dropped
  // because an LF follows, and the LF becomes two characters. A CR without an LF after it is
  // copied as it stands.
  std::string result;
  for (size_t i = 0; i < iText.size(); ++i) {
    if (iText[i] == '\r' && i + 1 < iText.size() && iText[i + 1] == '\n') continue;
    if (iText[i] == '\n') result += "\\n";
    else result += iText[i];
  }
  return result;
}

// Reverse step of ConfigMainEscapeLines, used when the record is read, so that the record and the
// memo hold real line breaks.
std::string ConfigMainUnescapeLines(const std::string& iText) {
  std::string result;
  for (size_t i = 0; i < iText.size(); ++i) {
    // The bound check comes before the look at the next character, so a backslash at the very end
    // is simply copied. A backslash followed by something other than "n" is copied too.
    if (iText[i] == '\\' && i + 1 < iText.size() && iText[i + 1] == 'n') {
      result += '\n';
      // Steps over the "n", which has already been consumed together with the backslash.
      ++i;
    } else {
      result += iText[i];
    }
  }
  return result;
}

QTreeWidgetItem* ConfigMainNode(QTreeWidget& iTree, QTreeWidgetItem* iParent, const std::string& iText, int iPage) {
  // Built-in nodes are placed the way registered pages are.
  QTreeWidgetItem* node = iParent ? new QTreeWidgetItem(iParent) : new QTreeWidgetItem(&iTree);
  node->setText(0, QString::fromStdString(iText));
  // Has to be the role ConfigPageNodeIndex reads, since MenuChanged gets the page number back
  // through that function.
  node->setData(0, Qt::UserRole + 1, iPage);
  return node;
}

// A tab with a check list of an option set's offered members.
TCheckList* ConfigMainCheckTab(QTabWidget& iTabs, const std::string& iCaption, const TEnumTypeInfo& iType,
                               const TOrdinalSet& iOffered) {
  auto* list = new TCheckList(&iTabs);
  // iOffered limits what the user can see and tick, so a set may hold members that have no row in
  // its list.
  list->SetMembers(iType, iOffered);
  iTabs.addTab(list, QString::fromStdString(Translate(iCaption)));
  return list;
}

QSpinBox* ConfigMainSpin(int iMin, int iMax, QWidget* iParent) {
  auto* box = new QSpinBox(iParent);
  // QSpinBox pulls setValue into this range. A stored value outside it is therefore shown at the
  // nearest limit, while the record keeps the stored number until the user changes the box.
  box->setRange(iMin, iMax);
  return box;
}

// An editable box offering the usual time formats.
QComboBox* ConfigMainTimeFormatBox(QWidget* iParent) {
  auto* box = new QComboBox(iParent);
  // Editable, so a format missing from the list can be typed. This is also why the handlers listen
  // to the text and not to the index.
  box->setEditable(true);
  FillTimeFormatList(*box);
  return box;
}

// Each box writes its text into the current record's field at once, not while the form loads.
template <class R>
void ConfigMainLinkFormats(QObject& iContext, const bool& iLoading, R* const& iRecord,
                           std::initializer_list<std::pair<QComboBox*, std::string R::*>> iBoxes) {
  // iLoading and iRecord are captured by reference and must be members of the form, not locals:
  // the handler then sees the record that is current when the text changes, not the one at connect
  // time. With iContext as context object, Qt drops the connections when the form is destroyed.
  // box and field are copied because the loop variables are gone by the time a signal arrives.
  for (const auto& [box, field] : iBoxes)
    QObject::connect(box, &QComboBox::currentTextChanged, &iContext,
                     [&iLoading, &iRecord, box = box, field = field](const QString&) {
                       if (!iLoading && iRecord) (*iRecord).*field = StoredChoice(*box);
                     });
}

// Indexed by the command's ordinal, so the order must follow the enum. These texts are stored in
// the configuration; renaming one makes settings saved under the old text read back as pcNone.
constexpr const char* CONFIG_MAIN_COMMAND_KEYS[] = {
    "None",           "Start",     "Pause",        "Stop",  "FadeOut", "StartPause", "PauseStop", "PausePauseStop",
    "StartPauseStop", "StartStop", "StartFadeOut", "PFLOn", "PFLOff",  "PFLOnOff",   "Reset",     "Close"};
// Catches a command added to or taken from the enum without a matching entry here. It checks the
// count only, not the order.
static_assert(std::size(CONFIG_MAIN_COMMAND_KEYS) == pcClose + 1);

}  // namespace

// Throws for a value outside the enum instead of indexing past the table. WritePlayerConfig calls
// this, so such a value ends up in the error branch of Save.
std::string PlayerCommandKey(TPlayerCommand iCommand) {
  if (iCommand < pcNone || iCommand > pcClose) throw ERangeError("Player command out of range");
  return CONFIG_MAIN_COMMAND_KEYS[iCommand];
}

// Linear search through the key table. Text that matches no key gives pcNone, so an unknown stored
// command does not stop the configuration from loading.
TPlayerCommand PlayerCommandFromKey(const std::string& iKey) {
  for (int c = pcNone; c <= pcClose; ++c)
    if (SameTextASCII(iKey, CONFIG_MAIN_COMMAND_KEYS[c])) return static_cast<TPlayerCommand>(c);
  return pcNone;
}

// Lists its members explicitly, unlike the two functions below, so a new progress bar option stays
// out of the check lists until it is added here. Serves both playlists and players.
TProgressBarOptions OfferedProgressBarOptions() { return {pboEnabled, pboRamp, pboSplit, pboNearestRamp}; }

// The same set fills the check list and filters the write in WritePlayerConfig, which keeps what
// is shown and what is saved in step. A new option is offered automatically unless it is
// subtracted here.
TPlayerOptions OfferedPlayerOptions() {
  return TEnumSet<TPlayerOptions>::AllValues() - TPlayerOptions{poDragging};
}

TWaveformOptions OfferedWaveformOptions() {
  return TEnumSet<TWaveformOptions>::AllValues() - TWaveformOptions{woCueDataTest, woTitles};
}

// Builds a complete record, with a default for each value that is missing. Keys, sections and
// prefixes must match those in WritePlaylistConfig, otherwise a saved value is not found again.
TPlaylistConfig ReadPlaylistConfig(const IConfigurationPtr& iConfig, int iPlaylist) {
  const std::string section = ConfigMainPlaylistSection(iPlaylist);
  TPlaylistConfig c;
  // Later loops use PlayerCount to index the player records, so it is forced into range here: a
  // stored 0 becomes 1, and a number above CONFIG_MAX_PLAYERS becomes that maximum.
  c.PlayerCount = std::clamp(iConfig->ReadInteger(CONFIG_MAIN, section, "PlayerCount", 2), 1, CONFIG_MAX_PLAYERS);
  // The sets in braces are the defaults for options that have no stored value.
  c.ControlOptions = TEnumSet<TPlaybackControlOptions>::FromConfig(
      iConfig, CONFIG_MAIN, section,
      {plcoAllowAutomation, plcoAutomationSinglePlayer, plcoCleanUpHistory, plcoCleanUpHistoryTop, plcoUseRecycleBin,
       plcoHandleFixedTime, plcoFixedTimeWaitHard});
  c.MaxHistoryCount = iConfig->ReadInteger(CONFIG_MAIN, section, "MaxHistoryCount", 3);
  c.PrebufferCount = iConfig->ReadInteger(CONFIG_MAIN, section, "PrebufferCount", 5);
  c.GUIOptions = TEnumSet<TPlaylistGUIOptions>::FromConfig(
      iConfig, CONFIG_GUI, section,
      {plgoSaveConfirmation, plgoRampOverlay, plgoTruncateTime, plgoScrollIntoView, plgoColorRibbon,
       plgoItemColorsRibbon, plgoBreakDuration, plgoAutoRecycle});
  // Control bar options have a section of their own, "ControlBar0" for the first playlist, and not
  // the playlist section.
  c.ControlBarOptions = TEnumSet<TControlBarOptions>::FromConfig(
      iConfig, CONFIG_GUI, "ControlBar" + std::to_string(iPlaylist),
      {cboVisible, cboSeparateAutomationButtons, cboAssistNextButton, cboAutomationFlash, cboShowEvents,
       cboShowDuration, cboShowEditButton});
  // Shares its section with GUIOptions; the "ProgressBar" argument tells the two sets' keys apart.
  c.ProgressBarOptions = TEnumSet<TProgressBarOptions>::FromConfig(iConfig, CONFIG_GUI, section,
                                                                   {pboEnabled, pboRamp, pboSplit}, "ProgressBar");
  c.TimeFormatDuration = iConfig->ReadString(CONFIG_GUI, section, "TimeFormatDuration", "hh:n!n:ss");
  c.TimeFormatRamp = iConfig->ReadString(CONFIG_GUI, section, "TimeFormatRamp", "hh:nn:s!s");
  // Falls back to the ramp format read one line earlier, so the order matters. If only
  // "TimeFormatRamp" is stored, as "nn:ss", the overlay uses "nn:ss" as well. After a save the
  // overlay has its own entry and no longer follows the ramp format.
  c.TimeFormatRampOverlay = iConfig->ReadString(CONFIG_GUI, section, "TimeFormatRampOverlay", c.TimeFormatRamp);
  c.TimeFormatEOFWarningOverlay =
      iConfig->ReadString(CONFIG_GUI, section, "TimeFormatEOFWarningOverlay", c.TimeFormatDuration);
  c.AutoCommentFormat = ConfigMainUnescapeLines(iConfig->ReadString(CONFIG_GUI, section, "AutoCommentFormat", ""));
  return c;
}

// Writes all fields, including those still at their defaults, so from the first save on the stored
// values win over the defaults in ReadPlaylistConfig.
void WritePlaylistConfig(const IConfigurationPtr& iConfig, int iPlaylist, const TPlaylistConfig& iValue) {
  const std::string section = ConfigMainPlaylistSection(iPlaylist);
  iConfig->WriteInteger(CONFIG_MAIN, section, "PlayerCount", iValue.PlayerCount);
  TEnumSet<TPlaybackControlOptions>::ToConfig(iConfig, CONFIG_MAIN, section, iValue.ControlOptions);
  iConfig->WriteInteger(CONFIG_MAIN, section, "MaxHistoryCount", iValue.MaxHistoryCount);
  iConfig->WriteInteger(CONFIG_MAIN, section, "PrebufferCount", iValue.PrebufferCount);
  TEnumSet<TPlaylistGUIOptions>::ToConfig(iConfig, CONFIG_GUI, section, iValue.GUIOptions);
  TEnumSet<TControlBarOptions>::ToConfig(iConfig, CONFIG_GUI, "ControlBar" + std::to_string(iPlaylist),
                                         iValue.ControlBarOptions);
  // Filtered by the offered options, the same set the check list was built from.
  TEnumSet<TProgressBarOptions>::ToConfigFiltered(iConfig, CONFIG_GUI, section, iValue.ProgressBarOptions,
                                                  OfferedProgressBarOptions(), "ProgressBar");
  iConfig->WriteString(CONFIG_GUI, section, "TimeFormatDuration", iValue.TimeFormatDuration);
  iConfig->WriteString(CONFIG_GUI, section, "TimeFormatRamp", iValue.TimeFormatRamp);
  iConfig->WriteString(CONFIG_GUI, section, "TimeFormatRampOverlay", iValue.TimeFormatRampOverlay);
  iConfig->WriteString(CONFIG_GUI, section, "TimeFormatEOFWarningOverlay", iValue.TimeFormatEOFWarningOverlay);
  // Escaped so that a comment of several lines is stored as a single line of text;
  // ReadPlaylistConfig reverses it.
  iConfig->WriteString(CONFIG_GUI, section, "AutoCommentFormat", ConfigMainEscapeLines(iValue.AutoCommentFormat));
}

// Player counterpart of ReadPlaylistConfig. iPlayer counts from zero and also determines the
// default name and colour.
TPlayerConfig ReadPlayerConfig(const IConfigurationPtr& iConfig, int iPlaylist, int iPlayer) {
  static const char* const defaultColors[] = {"Red", "Blue", "Yellow", "Green"};
  const std::string section = ConfigMainPlayerSection(iPlaylist, iPlayer);
  TPlayerConfig c;
  // Index 0 gives "A", index 1 gives "B" and so on.
  c.Name = iConfig->ReadString(CONFIG_MAIN, section, "Name", std::string(1, char('A' + iPlayer)));
  // The four colours repeat: index 4 gives 4 % 4 = 0 and is "Red" again.
  c.Color = iConfig->ReadString(CONFIG_MAIN, section, "Color", defaultColors[iPlayer % 4]);
  c.EOFWarning = iConfig->ReadInteger(CONFIG_MAIN, section, "EOFWarning", 10);
  c.FadeDuration = iConfig->ReadInteger(CONFIG_MAIN, section, "FadeDuration", 0);
  c.ControlOptions = TEnumSet<TPlayerControlOptions>::FromConfig(
      iConfig, CONFIG_MAIN, section,
      {poAutoLoad, poAutoUnloadSTOP, poAutoUnloadEOF, poAutoStopOnEOF, poAutoReleasePause, poUseInAutomation,
       poHistoryOnClose, poLogging, poIndependentPFLEndMon});
  c.GUIOptions = TEnumSet<TPlayerOptions>::FromConfig(
      iConfig, CONFIG_GUI, section,
      {poTruncateTime, poCueEditor, poFlashEOFWarning, poShowRamp, poCueMode, poVolumeSlider});
  c.ProgressBarOptions =
      TEnumSet<TProgressBarOptions>::FromConfig(iConfig, CONFIG_GUI, section, {pboRamp, pboSplit}, "ProgressBar");
  c.WaveformOptions = TEnumSet<TWaveformOptions>::FromConfig(
      iConfig, CONFIG_GUI, section,
      {woVisible, woCurrentPositionLine, woCurrentPositionColor, woCueData, woMouseNavigation}, "Waveform");
  c.PeakmeterOptions = TEnumSet<TPeakmeterOptions>::FromConfig(iConfig, CONFIG_GUI, section,
                                                               {pmoVisible, pmoOverloadIndicator}, "Peakmeter");
  // All buttons are on by default. The two extra texts, "Show" and "Button", must be the same in
  // WritePlayerConfig.
  c.Buttons = TEnumSet<TPlayerButtons>::FromConfig(iConfig, CONFIG_GUI, section,
                                                   TEnumSet<TPlayerButtons>::AllValues(), "Show", "Button");
  // The result of TryFromKey is dropped, so a key it does not recognise is not reported and
  // reading goes on.
  TEnum<TPlayerDisplayMode>::TryFromKey(iConfig->ReadString(CONFIG_GUI, section, "DisplayMode", ""), c.DisplayMode);
  c.TimeFormatRemain = iConfig->ReadString(CONFIG_GUI, section, "TimeFormatRemain", "hh:n!n:ss");
  c.TimeFormatElapsed = iConfig->ReadString(CONFIG_GUI, section, "TimeFormatElapsed", "hh:n!n:ss");
  c.TimeFormatRamp = iConfig->ReadString(CONFIG_GUI, section, "TimeFormatRamp", "hh:nn:s!s");
  c.ClickCommand = PlayerCommandFromKey(iConfig->ReadString(CONFIG_GUI, section, "ClickCommand", ""));
  // Kept as one string under a single key, unlike the option sets above, which go through
  // FromConfig.
  c.AutoLoadItemTypes = TEnumSet<TPlaylistItemTypes>::FromString(
      iConfig->ReadString(CONFIG_MAIN, section, "AutoLoadItemTypes", ""), TEnumSet<TPlaylistItemTypes>::AllValues());
  return c;
}

// The prefixes "ProgressBar", "Waveform" and "Peakmeter" separate sets that share one section, and
// must be the ones ReadPlayerConfig uses. Sets with members the user is not offered go through
// ToConfigFiltered.
void WritePlayerConfig(const IConfigurationPtr& iConfig, int iPlaylist, int iPlayer, const TPlayerConfig& iValue) {
  const std::string section = ConfigMainPlayerSection(iPlaylist, iPlayer);
  iConfig->WriteString(CONFIG_MAIN, section, "Name", iValue.Name);
  iConfig->WriteString(CONFIG_MAIN, section, "Color", iValue.Color);
  iConfig->WriteInteger(CONFIG_MAIN, section, "EOFWarning", iValue.EOFWarning);
  iConfig->WriteInteger(CONFIG_MAIN, section, "FadeDuration", iValue.FadeDuration);
  TEnumSet<TPlayerControlOptions>::ToConfig(iConfig, CONFIG_MAIN, section, iValue.ControlOptions);
  TEnumSet<TPlayerOptions>::ToConfigFiltered(iConfig, CONFIG_GUI, section, iValue.GUIOptions, OfferedPlayerOptions());
  TEnumSet<TProgressBarOptions>::ToConfigFiltered(iConfig, CONFIG_GUI, section, iValue.ProgressBarOptions,
                                                  OfferedProgressBarOptions(), "ProgressBar");
  TEnumSet<TWaveformOptions>::ToConfigFiltered(iConfig, CONFIG_GUI, section, iValue.WaveformOptions,
                                               OfferedWaveformOptions(), "Waveform");
  TEnumSet<TPeakmeterOptions>::ToConfig(iConfig, CONFIG_GUI, section, iValue.PeakmeterOptions, "Peakmeter");
  TEnumSet<TPlayerButtons>::ToConfig(iConfig, CONFIG_GUI, section, iValue.Buttons, "Show", "Button");
  iConfig->WriteString(CONFIG_GUI, section, "ClickCommand", PlayerCommandKey(iValue.ClickCommand));
  iConfig->WriteString(CONFIG_GUI, section, "DisplayMode", TEnum<TPlayerDisplayMode>::ToKey(iValue.DisplayMode));
  iConfig->WriteString(CONFIG_GUI, section, "TimeFormatRemain", iValue.TimeFormatRemain);
  iConfig->WriteString(CONFIG_GUI, section, "TimeFormatElapsed", iValue.TimeFormatElapsed);
  iConfig->WriteString(CONFIG_GUI, section, "TimeFormatRamp", iValue.TimeFormatRamp);
  iConfig->WriteString(CONFIG_MAIN, section, "AutoLoadItemTypes",
                       TEnumSet<TPlaylistItemTypes>::ToString(iValue.AutoLoadItemTypes));
}

// The order of the steps matters: pages before values, since the values go into their controls;
// records before tree nodes, since the number of player nodes comes from the records; and the menu
// signal last.
TConfigMainForm::TConfigMainForm(IInstanceData& iInstance, QWidget* iParent)
    : QWidget(iParent), TBaseInstanceForm(iInstance, QtMessageLoop()) {
  resize(794, 540);
  // The program's skin manager; a window made outside the configuration program takes the built-in colours.
  try {
    fSkin = GetInstanceSkinManager(iInstance);
  } catch (const std::exception&) {
  }
  // Covers both a thrown error and an empty result, so fSkin is set from here on.
  // UpdateColorSwatch uses it without a check.
  if (!fSkin) fSkin = std::make_shared<TSkinPalette>();
  FollowSkinChanges(*this);
  // Held in a callable member so that the "Select..." handler does not depend on one particular
  // dialog. It returns whether a colour was chosen and changes ioConfig in place.
  PickColorConfig = [this](TColorConfig& ioConfig) { return SelectColorConfig(this, ioConfig, fSkin); };
  const TProgramVersion version = GetProgramVersion();
  std::string caption = std::string(PRODUCT_NAME) + " " + std::to_string(version.Major) + "." +
                        std::to_string(version.Minor) + " " + Translate("Configuration");
  // For an instance named "Studio" and version 1.2 the title reads "Studio - ", the product name,
  // "1.2" and the translated word "Configuration".
  if (!iInstance.GetInstanceName().empty()) caption = iInstance.GetInstanceName() + " - " + caption;
  setWindowTitle(QString::fromStdString(caption));

  auto* layout = new QVBoxLayout(this);
  auto* body = new QHBoxLayout();
  fMenu = new QTreeWidget(this);
  fMenu->setHeaderHidden(true);
  fMenu->setFixedWidth(201);
  fPages = new QStackedWidget(this);
  body->addWidget(fMenu);
  body->addWidget(fPages, 1);
  layout->addLayout(body, 1);
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  fSave = new QPushButton(QString::fromStdString(Translate("Save")), this);
  fSave->setDefault(true);
  fCancel = new QPushButton(QString::fromStdString(Translate("Cancel")), this);
  buttons->addWidget(fSave);
  buttons->addWidget(fCancel);
  layout->addLayout(buttons);
  connect(fSave, &QPushButton::clicked, this, [this] { Save(); });
  connect(fCancel, &QPushButton::clicked, this, [this] { Cancel(); });

  // Must run before the registered pages are added, because the built-in pages have to take the
  // first positions in the stack.
  BuildBuiltInPages();
  auto config = iInstance.GetConfig();
  // Without the flag, setValue would trigger UpdatePlaylistNodes, which uses fPlaylistRootNode,
  // and that node is only created further down.
  fLoading = true;
  fPlaylistCount->setValue(std::clamp(config->ReadInteger(CONFIG_MAIN, "General", "PlaylistCount", 1), 0,
                                      CONFIG_MAX_PLAYLISTS));
  fLoading = false;
  // Reads the records beyond the current counts as well. When the user raises a count, the added
  // playlist or player then appears with its stored settings or the defaults.
  for (int p = 0; p < CONFIG_MAX_PLAYLISTS; ++p) {
    fPlaylistConfig[p] = ReadPlaylistConfig(config, p);
    for (int q = 0; q < CONFIG_MAX_PLAYERS; ++q) fPlayerConfig[p][q] = ReadPlayerConfig(config, p, q);
  }
  ConfigMainNode(*fMenu, nullptr, Translate("Welcome"), PAGE_WELCOME);
  fPlaylistRootNode = ConfigMainNode(*fMenu, nullptr, Translate("Playlists"), PAGE_PLAYLISTS);
  UpdatePlaylistNodes();
  // Runs before the registered pages are created, so the routing nodes exist by then. fConfigPages
  // is still empty here, so no page is notified yet.
  UpdateRoutingNodes();
  BuildRegisteredPages();
  // Grouping nodes that no page filled go.
  for (bool removed = true; removed;) {
    removed = false;
    QTreeWidgetItemIterator it(fMenu);
    for (; *it; ++it)
      if (ConfigPageNodeIndex(**it) < 0 && (*it)->childCount() == 0) {
        // The walk starts afresh after each deletion, as the iterator stood on the deleted item.
        // Repeating it also catches parents that become empty: if "A" holds only an empty "B", one
        // pass removes "B" and the next removes "A".
        delete *it;
        removed = true;
        break;
      }
  }
  fPages->setCurrentIndex(PAGE_WELCOME);
  // Undoes the expandAll calls made while the playlist and player nodes were filled.
  fMenu->collapseAll();
  if (fMenu->topLevelItemCount() > 0) fMenu->topLevelItem(0)->setExpanded(true);
  // Connected last, so that adding and deleting nodes during construction does not run
  // MenuChanged.
  connect(fMenu, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* iNode) { MenuChanged(iNode); });
}

TConfigMainForm::~TConfigMainForm() = default;

// The pages are added in the order welcome, playlists, playlist, player, and their positions must
// equal the PAGE_ constants that the nodes carry. Inserting a page means changing those constants
// too. The playlist and player pages exist once each and are refilled by ShowPlaylist and
// ShowPlayer.
void TConfigMainForm::BuildBuiltInPages() {
  auto* welcome = new QWidget(fPages);
  auto* welcomeLayout = new QVBoxLayout(welcome);
  auto* logo = new QLabel(welcome);
  logo->setPixmap(TSVGCache::Instance().GetSVG("skarvel", "config", false)->Pixmap(96));
  logo->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
  welcomeLayout->addWidget(logo);
  auto* welcomeLabel = new QLabel(
      QString::fromStdString(TranslateFmt("Welcome to the %s configuration utility!", {PRODUCT_NAME})), welcome);
  QFont bold = welcomeLabel->font();
  bold.setBold(true);
  welcomeLabel->setFont(bold);
  welcomeLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  welcomeLayout->addWidget(welcomeLabel);
  fPages->addWidget(welcome);

  auto* playlists = new QWidget(fPages);
  auto* playlistsLayout = new QFormLayout(playlists);
  fPlaylistCount = ConfigMainSpin(0, CONFIG_MAX_PLAYLISTS, playlists);
  playlistsLayout->addRow(QString::fromStdString(Translate("Number of playlists:")), fPlaylistCount);
  playlistsLayout->addRow(new QLabel(
      QString::fromStdString(Translate("Choose a playlist from the menu tree to configure it.")), playlists));
  fPages->addWidget(playlists);
  connect(fPlaylistCount, &QSpinBox::valueChanged, this, [this] {
    if (fLoading) return;
    // The records are left alone here: going from 3 playlists to 1 and back to 3 in the same
    // session brings back the edits made to the second and third.
    UpdatePlaylistNodes();
    UpdateRoutingNodes();
  });

  auto* playlistTabs = new QTabWidget(fPages);
  auto* playlist = new QWidget(playlistTabs);
  playlistTabs->addTab(playlist, QString::fromStdString(Translate("General")));
  auto* playlistLayout = new QFormLayout(playlist);
  fPlayerCount = ConfigMainSpin(1, CONFIG_MAX_PLAYERS, playlist);
  fHistoryCount = ConfigMainSpin(0, 10000, playlist);
  fPrebufferCount = ConfigMainSpin(0, 10000, playlist);
  fDuration = ConfigMainTimeFormatBox(playlist);
  fRamp = ConfigMainTimeFormatBox(playlist);
  fRampOverlay = ConfigMainTimeFormatBox(playlist);
  fEOFWarningOverlay = ConfigMainTimeFormatBox(playlist);
  fAutoComment = new QPlainTextEdit(playlist);
  playlistLayout->addRow(QString::fromStdString(Translate("Player count:")), fPlayerCount);
  playlistLayout->addRow(QString::fromStdString(Translate("Number of items to keep in the playlist history:")),
                         fHistoryCount);
  playlistLayout->addRow(QString::fromStdString(Translate("Number of prebuffered items:")), fPrebufferCount);
  playlistLayout->addRow(QString::fromStdString(Translate("Duration:")), fDuration);
  playlistLayout->addRow(QString::fromStdString(Translate("Ramp:")), fRamp);
  playlistLayout->addRow(QString::fromStdString(Translate("Ramp Overlay:")), fRampOverlay);
  playlistLayout->addRow(QString::fromStdString(Translate("EOF Warning Overlay:")), fEOFWarningOverlay);
  playlistLayout->addRow(QString::fromStdString(Translate("Auto Comment")), fAutoComment);
  fPlaylistControlOptions = ConfigMainCheckTab(*playlistTabs, "Options", EnumTypeInfo<TPlaybackControlOption>(),
                                               TEnumSet<TPlaybackControlOptions>::AllValues().Ordinals());
  fPlaylistGUIOptions = ConfigMainCheckTab(*playlistTabs, "GUI Options", EnumTypeInfo<TPlaylistGUIOption>(),
                                           TEnumSet<TPlaylistGUIOptions>::AllValues().Ordinals());
  fControlBarOptions = ConfigMainCheckTab(*playlistTabs, "Control Bar", EnumTypeInfo<TControlBarOption>(),
                                          TEnumSet<TControlBarOptions>::AllValues().Ordinals());
  fPlaylistProgressBar = ConfigMainCheckTab(*playlistTabs, "Progress Bar", EnumTypeInfo<TProgressBarOption>(),
                                            OfferedProgressBarOptions().Ordinals());
  fPages->addWidget(playlistTabs);
  // One handler serves four lists: whichever is toggled, all four sets are taken over from the
  // controls. This is correct only while all four lists show the current record, hence the check
  // of fLoading, which is set while ShowPlaylist fills them one by one.
  auto playlistSets = [this] {
    if (fLoading || !fCurrentPlaylistConfig) return;
    TPlaylistConfig& c = *fCurrentPlaylistConfig;
    c.ControlOptions = TPlaybackControlOptions::FromOrdinals(fPlaylistControlOptions->Checked(c.ControlOptions.Ordinals()));
    c.GUIOptions = TPlaylistGUIOptions::FromOrdinals(fPlaylistGUIOptions->Checked(c.GUIOptions.Ordinals()));
    c.ControlBarOptions = TControlBarOptions::FromOrdinals(fControlBarOptions->Checked(c.ControlBarOptions.Ordinals()));
    c.ProgressBarOptions =
        TProgressBarOptions::FromOrdinals(fPlaylistProgressBar->Checked(c.ProgressBarOptions.Ordinals()));
  };
  for (TCheckList* list : {fPlaylistControlOptions, fPlaylistGUIOptions, fControlBarOptions, fPlaylistProgressBar})
    connect(list, &TCheckList::Toggled, this, playlistSets);
  // Every control writes into the current record at once.
  connect(fPlayerCount, &QSpinBox::valueChanged, this, [this](int iValue) {
    if (fLoading || !fCurrentPlaylistConfig) return;
    // Has to be stored first, because both updates below read the count from the record. Only the
    // children of this playlist's node are rebuilt, so the selected playlist node itself survives.
    fCurrentPlaylistConfig->PlayerCount = iValue;
    UpdatePlayerNodes(fCurrentPlaylist);
    UpdateRoutingNodes();
  });
  connect(fHistoryCount, &QSpinBox::valueChanged, this, [this](int iValue) {
    if (!fLoading && fCurrentPlaylistConfig) fCurrentPlaylistConfig->MaxHistoryCount = iValue;
  });
  connect(fPrebufferCount, &QSpinBox::valueChanged, this, [this](int iValue) {
    if (!fLoading && fCurrentPlaylistConfig) fCurrentPlaylistConfig->PrebufferCount = iValue;
  });
  // fLoading and fCurrentPlaylistConfig are passed as the members themselves, because the handlers
  // keep references to them.
  ConfigMainLinkFormats<TPlaylistConfig>(*this, fLoading, fCurrentPlaylistConfig,
                                         {{fDuration, &TPlaylistConfig::TimeFormatDuration},
                                          {fRamp, &TPlaylistConfig::TimeFormatRamp},
                                          {fRampOverlay, &TPlaylistConfig::TimeFormatRampOverlay},
                                          {fEOFWarningOverlay, &TPlaylistConfig::TimeFormatEOFWarningOverlay}});
  connect(fAutoComment, &QPlainTextEdit::textChanged, this, [this] {
    if (!fLoading && fCurrentPlaylistConfig)
      fCurrentPlaylistConfig->AutoCommentFormat = fAutoComment->toPlainText().toStdString();
  });

  auto* playerTabs = new QTabWidget(fPages);
  auto* player = new QWidget(playerTabs);
  playerTabs->addTab(player, QString::fromStdString(Translate("General")));
  auto* playerLayout = new QFormLayout(player);
  fPlayerName = new QLineEdit(player);
  fPlayerColor = new QLineEdit(player);
  fPlayerColorSwatch = new QFrame(player);
  fPlayerColorSwatch->setFrameShape(QFrame::Box);
  fPlayerColorSwatch->setFixedSize(48, 21);
  // Without this, Qt would not paint the palette colour that UpdateColorSwatch sets on the frame.
  fPlayerColorSwatch->setAutoFillBackground(true);
  fSelectColor = new QPushButton(QString::fromStdString(Translate("Select...")), player);
  auto* colorRow = new QHBoxLayout;
  colorRow->addWidget(fPlayerColorSwatch);
  colorRow->addWidget(fPlayerColor, 1);
  colorRow->addWidget(fSelectColor);
  fEOFWarning = ConfigMainSpin(0, 1000, player);
  fFadeDuration = ConfigMainSpin(0, 20000, player);
  fFadeDuration->setSingleStep(100);
  fRemain = ConfigMainTimeFormatBox(player);
  fElapsed = ConfigMainTimeFormatBox(player);
  fPlayerRamp = ConfigMainTimeFormatBox(player);
  fClickCommand = new QComboBox(player);
  fClickCommand->addItem(QString::fromStdString(Translate("(none)")), int(pcNone));
  // pcPausePauseStop is not offered, so from there on an item's position no longer equals its
  // command number. The number therefore travels as item data.
  for (int c = pcStart; c <= pcClose; ++c)
    if (c != pcPausePauseStop)
      fClickCommand->addItem(QString::fromStdString(PlayerCommandToString(TPlayerCommand(c))), c);
  playerLayout->addRow(QString::fromStdString(Translate("Caption:")), fPlayerName);
  playerLayout->addRow(QString::fromStdString(Translate("Color:")), colorRow);
  playerLayout->addRow(QString::fromStdString(Translate("EOF warning:")), fEOFWarning);
  playerLayout->addRow(QString::fromStdString(Translate("Command when clicked:")), fClickCommand);
  playerLayout->addRow(QString::fromStdString(Translate("Fade duration (ms):")), fFadeDuration);
  playerLayout->addRow(QString::fromStdString(Translate("Remaining time:")), fRemain);
  playerLayout->addRow(QString::fromStdString(Translate("Elapsed time:")), fElapsed);
  playerLayout->addRow(QString::fromStdString(Translate("Ramp:")), fPlayerRamp);
  fDisplayMode = new QComboBox(player);
  // Position and enum value are used interchangeably for this box, both here and in ShowPlayer.
  // That requires the modes to start at zero with dmElapsed and to be added in order without gaps.
  for (int m = dmElapsed; m <= dmBacktime; ++m)
    fDisplayMode->addItem(QString::fromStdString(Translate(TEnum<TPlayerDisplayMode>::ToCaption(TPlayerDisplayMode(m)))));
  playerLayout->addRow(QString::fromStdString(Translate("Default time display mode:")), fDisplayMode);
  connect(fDisplayMode, &QComboBox::currentIndexChanged, this, [this](int iIndex) {
    if (!fLoading && fCurrentPlayerConfig && iIndex >= 0) fCurrentPlayerConfig->DisplayMode = TPlayerDisplayMode(iIndex);
  });
  fPlayerControlOptions = ConfigMainCheckTab(*playerTabs, "Options", EnumTypeInfo<TPlayerControlOption>(),
                                             TEnumSet<TPlayerControlOptions>::AllValues().Ordinals());
  fPlayerGUIOptions =
      ConfigMainCheckTab(*playerTabs, "GUI Options", EnumTypeInfo<TPlayerOption>(), OfferedPlayerOptions().Ordinals());
  fPlayerButtons = ConfigMainCheckTab(*playerTabs, "Buttons", EnumTypeInfo<TPlayerButton>(),
                                      TEnumSet<TPlayerButtons>::AllValues().Ordinals());
  fPlayerProgressBar = ConfigMainCheckTab(*playerTabs, "Progress Bar", EnumTypeInfo<TProgressBarOption>(),
                                          OfferedProgressBarOptions().Ordinals());
  fWaveform = ConfigMainCheckTab(*playerTabs, "Waveform", EnumTypeInfo<TWaveformOption>(),
                                 OfferedWaveformOptions().Ordinals());
  fPeakmeter = ConfigMainCheckTab(*playerTabs, "Peakmeter", EnumTypeInfo<TPeakmeterOption>(),
                                  TEnumSet<TPeakmeterOptions>::AllValues().Ordinals());
  auto* itemTypes = new QWidget(playerTabs);
  auto* itemTypesLayout = new QVBoxLayout(itemTypes);
  itemTypesLayout->addWidget(
      new QLabel(QString::fromStdString(Translate("Only auto-load items of the following types:")), itemTypes));
  fItemTypes = new TCheckList(itemTypes);
  fItemTypes->SetMembers(EnumTypeInfo<TPlaylistItemType>(), TEnumSet<TPlaylistItemTypes>::AllValues().Ordinals());
  // The user's own names for the item types, where set.
  const TCustomEnumCaptions typeCaptions = TEnum<TPlaylistItemType>::TypeInfo().ReadCustomCaptions(
      Instance().GetConfig(), CONFIG_GUI, "PlaylistItemTypeCaptions");
  // Takes the row number as the item type's ordinal, which requires the list to hold all types in
  // enum order. SetMembers above is given all values for that reason.
  for (int t = 0; t < fItemTypes->count(); ++t)
    fItemTypes->item(t)->setText(
        QString::fromStdString(Translate(TEnum<TPlaylistItemType>::ToCaption(TPlaylistItemType(t), typeCaptions))));
  itemTypesLayout->addWidget(fItemTypes, 1);
  playerTabs->addTab(itemTypes, QString::fromStdString(Translate("Item Types")));
  fPages->addWidget(playerTabs);
  // Same scheme as playlistSets: one toggle takes over all seven sets, so the lists must all
  // belong to the current player by then.
  auto playerSets = [this] {
    if (fLoading || !fCurrentPlayerConfig) return;
    TPlayerConfig& c = *fCurrentPlayerConfig;
    c.ControlOptions = TPlayerControlOptions::FromOrdinals(fPlayerControlOptions->Checked(c.ControlOptions.Ordinals()));
    c.GUIOptions = TPlayerOptions::FromOrdinals(fPlayerGUIOptions->Checked(c.GUIOptions.Ordinals()));
    c.Buttons = TPlayerButtons::FromOrdinals(fPlayerButtons->Checked(c.Buttons.Ordinals()));
    c.ProgressBarOptions = TProgressBarOptions::FromOrdinals(fPlayerProgressBar->Checked(c.ProgressBarOptions.Ordinals()));
    c.WaveformOptions = TWaveformOptions::FromOrdinals(fWaveform->Checked(c.WaveformOptions.Ordinals()));
    c.PeakmeterOptions = TPeakmeterOptions::FromOrdinals(fPeakmeter->Checked(c.PeakmeterOptions.Ordinals()));
    c.AutoLoadItemTypes = TPlaylistItemTypes::FromOrdinals(fItemTypes->Checked(c.AutoLoadItemTypes.Ordinals()));
  };
  for (TCheckList* list :
       {fPlayerControlOptions, fPlayerGUIOptions, fPlayerButtons, fPlayerProgressBar, fWaveform, fPeakmeter, fItemTypes})
    connect(list, &TCheckList::Toggled, this, playerSets);
  connect(fPlayerName, &QLineEdit::textChanged, this, [this](const QString& iText) {
    if (!fLoading && fCurrentPlayerConfig) fCurrentPlayerConfig->Name = iText.toStdString();
  });
  connect(fPlayerColor, &QLineEdit::textChanged, this, [this](const QString& iText) {
    // Stands outside the fLoading check on purpose: the swatch must also follow the text when
    // ShowPlayer loads another player.
    UpdateColorSwatch();
    if (!fLoading && fCurrentPlayerConfig) fCurrentPlayerConfig->Color = iText.toStdString();
  });
  connect(fSelectColor, &QPushButton::clicked, this, [this] {
    TColorConfig color(fPlayerColor->text().toStdString());
    // The picker works on a local copy. Setting the text fires textChanged, and that handler
    // stores the colour and repaints the swatch; if the picker returns false, nothing changes.
    if (PickColorConfig && PickColorConfig(color)) fPlayerColor->setText(QString::fromStdString(color.ToString()));
  });
  connect(fClickCommand, &QComboBox::currentIndexChanged, this, [this](int iIndex) {
    // An index of -1 means that the box has no selection, and then there is no item data to read.
    if (!fLoading && fCurrentPlayerConfig && iIndex >= 0)
      fCurrentPlayerConfig->ClickCommand = TPlayerCommand(fClickCommand->itemData(iIndex).toInt());
  });
  connect(fEOFWarning, &QSpinBox::valueChanged, this, [this](int iValue) {
    if (!fLoading && fCurrentPlayerConfig) fCurrentPlayerConfig->EOFWarning = iValue;
  });
  connect(fFadeDuration, &QSpinBox::valueChanged, this, [this](int iValue) {
    if (!fLoading && fCurrentPlayerConfig) fCurrentPlayerConfig->FadeDuration = iValue;
  });
  ConfigMainLinkFormats<TPlayerConfig>(*this, fLoading, fCurrentPlayerConfig,
                                       {{fRemain, &TPlayerConfig::TimeFormatRemain},
                                        {fElapsed, &TPlayerConfig::TimeFormatElapsed},
                                        {fPlayerRamp, &TPlayerConfig::TimeFormatRamp}});
}

// Creates one page per adapter, each inside a sheet of its own in the stack. The pages that
// succeed are collected in fConfigPages, which Save and UpdateRoutingNodes go through later.
void TConfigMainForm::BuildRegisteredPages() {
  for (const auto& adapter : GetConfigPageAdapters(Instance())) {
    auto* sheet = new QWidget(fPages);
    auto* sheetLayout = new QVBoxLayout(sheet);
    sheetLayout->setContentsMargins(0, 0, 0, 0);
    // The sheet enters the stack before its page is created, and its position is what the menu
    // node stores to find it again.
    const int index = fPages->addWidget(sheet);
    TBaseConfigPageForm* page = nullptr;
    try {
      page = adapter->CreateConfigPage(sheet, Instance(), false);
    } catch (const std::exception& e) {
      // one page that cannot be made leaves the others usable
      fPages->removeWidget(sheet);
      // removeWidget only takes the sheet out of the stack and does not delete it. Because it was
      // the last one added, the positions of earlier pages do not shift and the next sheet takes
      // over the free index.
      delete sheet;
      // Kept in the form besides the log entry, since there may be no system log.
      fPageErrors.push_back({adapter->GetConfigPath(), e.what()});
      if (auto log = Instance().GetSystemLog())
        log->Log(lcError, "Error creating configuration page " + adapter->GetConfigPath() + ": " + e.what());
      continue;
    }
    sheetLayout->addWidget(page);
    // Closes the window directly, without the question that Cancel asks.
    page->SetOnRequestClose([this](TBaseConfigPageForm*) { close(); });
    page->show();
    fConfigPages.push_back(page);
    AddConfigPageNode(*fMenu, adapter->GetConfigPath(), index);
  }
}

void TConfigMainForm::UpdatePlaylistNodes() {
  // takeChildren hands over ownership, so the items must be deleted here. Deleting a playlist item
  // takes its player items with it.
  qDeleteAll(fPlaylistRootNode->takeChildren());
  for (int p = 0; p < fPlaylistCount->value(); ++p) {
    // The label counts from one, but the child's position is the record index: MenuChanged derives
    // the playlist from indexOfChild, so the nodes must stay in record order.
    ConfigMainNode(*fMenu, fPlaylistRootNode, "Playlist " + std::to_string(p + 1), PAGE_PLAYLIST);
    UpdatePlayerNodes(p);
  }
  fMenu->expandAll();
}

void TConfigMainForm::UpdatePlayerNodes(int iPlaylist) {
  // The playlist shown last may have no node any more after the number of playlists was lowered,
  // and child() would then return null.
  if (iPlaylist < 0 || iPlaylist >= fPlaylistRootNode->childCount()) return;
  QTreeWidgetItem* node = fPlaylistRootNode->child(iPlaylist);
  qDeleteAll(node->takeChildren());
  for (int q = 0; q < fPlaylistConfig[iPlaylist].PlayerCount; ++q)
    ConfigMainNode(*fMenu, node, "Player " + std::to_string(q + 1), PAGE_PLAYER);
  fMenu->expandAll();
}

// Rebuilds the routing nodes of all players in use from the counts and then informs the registered
// pages. It has to be called after each change to a playlist or player count.
void TConfigMainForm::UpdateRoutingNodes() {
  auto routing = Instance().GetPlaybackRouting();
  if (!routing) return;
  // Playback and PFL ids both begin with "Player", so one call clears both kinds before they are
  // added again. Players that have been dropped thus leave no node behind.
  routing->DeleteNodesByPrefix("Player");
  for (int p = 0; p < fPlaylistCount->value(); ++p)
    for (int q = 0; q < fPlaylistConfig[p].PlayerCount; ++q) {
      const std::string id = ConfigMainPlayerSection(p, q);
      const std::string path = TranslateFmt("Playlist %d", {std::to_string(p + 1)}) + "\\" +
                               TranslateFmt("Player %d", {std::to_string(q + 1)}) + "\\";
      // For the second player of the first playlist, the id is "Player0_1" and the untranslated
      // path is "Playlist 1\Player 2\Playback". The PFL node below names this id in its second
      // argument, so the playback node is added first.
      routing->AddNode(id, "Default", "", path + Translate("Playback"), 1, ncPlayback, {});
      routing->AddNode(id + "_PFL", id, "", path + Translate("PFL"), 1, ncPFL, {});
    }
  // Comes after all nodes are in place, so that the pages see the complete new state.
  for (TBaseConfigPageForm* page : fConfigPages) page->RoutingNodesChanged();
}

int TConfigMainForm::CurrentPage() const { return fPages->currentIndex(); }

std::vector<QComboBox*> TConfigMainForm::TimeFormatBoxes() const {
  // The four playlist boxes come first, then the three player boxes.
  return {fDuration, fRamp, fRampOverlay, fEOFWarningOverlay, fRemain, fElapsed, fPlayerRamp};
}

void TConfigMainForm::UpdateColorSwatch() {
  QPalette p = fPlayerColorSwatch->palette();
  // The text goes through the skin, so the swatch shows the effective colour under the current
  // palette and not just the configured text.
  p.setColor(QPalette::Window, ColorToQColor(fSkin->GetEffectiveColor(TColorConfig(fPlayerColor->text().toStdString()))));
  fPlayerColorSwatch->setPalette(p);
}

// Works through the tree's currentItemChanged signal, which leads to MenuChanged. Selecting the
// node that is already current fires no signal and reloads nothing.
void TConfigMainForm::SelectNode(QTreeWidgetItem* iNode) { fMenu->setCurrentItem(iNode); }

void TConfigMainForm::MenuChanged(QTreeWidgetItem* iNode) {
  // Qt passes null when the tree no longer has a current item; the page on display then stays.
  if (!iNode) return;
  const int page = ConfigPageNodeIndex(*iNode);
  // Grouping nodes have a negative index: they are only expanded below, and the page on display
  // does not change.
  if (page >= 0) {
    // The record is found from the node's place in the tree: a playlist by its position under the
    // root, a player by its own position and that of its parent. The page is filled before it is
    // brought to the front.
    if (page == PAGE_PLAYLIST) ShowPlaylist(iNode->parent()->indexOfChild(iNode));
    else if (page == PAGE_PLAYER)
      ShowPlayer(iNode->parent()->parent()->indexOfChild(iNode->parent()), iNode->parent()->indexOfChild(iNode));
    fPages->setCurrentIndex(page);
  }
  iNode->setExpanded(true);
}

// Makes the playlist current and copies its record into the shared controls. The pointer leads
// into fPlaylistConfig, so later edits land in the very record that Save writes.
void TConfigMainForm::ShowPlaylist(int iPlaylist) {
  fCurrentPlaylist = iPlaylist;
  fCurrentPlaylistConfig = &fPlaylistConfig[iPlaylist];
  // The record pointer has already moved on while the controls still show the previous playlist.
  // Without the flag, a handler firing now could copy old control values into the new record, and
  // setting the player count would rebuild nodes in the middle of a menu change.
  fLoading = true;
  fPlayerCount->setValue(fCurrentPlaylistConfig->PlayerCount);
  fHistoryCount->setValue(fCurrentPlaylistConfig->MaxHistoryCount);
  fPrebufferCount->setValue(fCurrentPlaylistConfig->PrebufferCount);
  SelectStoredChoice(*fDuration, fCurrentPlaylistConfig->TimeFormatDuration);
  SelectStoredChoice(*fRamp, fCurrentPlaylistConfig->TimeFormatRamp);
  SelectStoredChoice(*fRampOverlay, fCurrentPlaylistConfig->TimeFormatRampOverlay);
  SelectStoredChoice(*fEOFWarningOverlay, fCurrentPlaylistConfig->TimeFormatEOFWarningOverlay);
  fAutoComment->setPlainText(QString::fromStdString(fCurrentPlaylistConfig->AutoCommentFormat));
  fPlaylistControlOptions->SetChecked(fCurrentPlaylistConfig->ControlOptions.Ordinals());
  fPlaylistGUIOptions->SetChecked(fCurrentPlaylistConfig->GUIOptions.Ordinals());
  fControlBarOptions->SetChecked(fCurrentPlaylistConfig->ControlBarOptions.Ordinals());
  fPlaylistProgressBar->SetChecked(fCurrentPlaylistConfig->ProgressBarOptions.Ordinals());
  fLoading = false;
}

// Changes only the current player. fCurrentPlaylist and its record keep pointing to the playlist
// whose page was loaded last, which the handlers of the playlist page rely on.
void TConfigMainForm::ShowPlayer(int iPlaylist, int iPlayer) {
  fCurrentPlayerConfig = &fPlayerConfig[iPlaylist][iPlayer];
  fLoading = true;
  fPlayerName->setText(QString::fromStdString(fCurrentPlayerConfig->Name));
  fPlayerColor->setText(QString::fromStdString(fCurrentPlayerConfig->Color));
  fEOFWarning->setValue(fCurrentPlayerConfig->EOFWarning);
  fFadeDuration->setValue(fCurrentPlayerConfig->FadeDuration);
  SelectStoredChoice(*fRemain, fCurrentPlayerConfig->TimeFormatRemain);
  SelectStoredChoice(*fElapsed, fCurrentPlayerConfig->TimeFormatElapsed);
  SelectStoredChoice(*fPlayerRamp, fCurrentPlayerConfig->TimeFormatRamp);
  fDisplayMode->setCurrentIndex(fCurrentPlayerConfig->DisplayMode);
  // findData returns -1 for a command that is not offered, and max turns that into item 0,
  // "(none)". A stored pcPausePauseStop is therefore shown as "(none)" but stays in the record,
  // and is saved again, unless the user picks another command.
  fClickCommand->setCurrentIndex(std::max(0, fClickCommand->findData(int(fCurrentPlayerConfig->ClickCommand))));
  fItemTypes->SetChecked(fCurrentPlayerConfig->AutoLoadItemTypes.Ordinals());
  fPlayerControlOptions->SetChecked(fCurrentPlayerConfig->ControlOptions.Ordinals());
  fPlayerGUIOptions->SetChecked(fCurrentPlayerConfig->GUIOptions.Ordinals());
  fPlayerButtons->SetChecked(fCurrentPlayerConfig->Buttons.Ordinals());
  fPlayerProgressBar->SetChecked(fCurrentPlayerConfig->ProgressBarOptions.Ordinals());
  fWaveform->SetChecked(fCurrentPlayerConfig->WaveformOptions.Ordinals());
  fPeakmeter->SetChecked(fCurrentPlayerConfig->PeakmeterOptions.Ordinals());
  fLoading = false;
}

// Returns true only if everything was written and the window closed. After a failure the window
// stays open with the records intact, so the user can try again.
bool TConfigMainForm::Save() {
  auto config = Instance().GetConfig();
  try {
    config->WriteInteger(CONFIG_MAIN, "General", "PlaylistCount", fPlaylistCount->value());
    // Only playlists and players within the current counts are written. Sections beyond them are
    // not touched, so their earlier settings reappear when a count is raised later.
    for (int p = 0; p < fPlaylistCount->value(); ++p) {
      WritePlaylistConfig(config, p, fPlaylistConfig[p]);
      for (int q = 0; q < std::min(fPlaylistConfig[p].PlayerCount, CONFIG_MAX_PLAYERS); ++q)
        WritePlayerConfig(config, p, q, fPlayerConfig[p][q]);
    }
    // The registered pages are saved after the records. The vector is built from the iterators to
    // convert the form pointers into the interface pointers that SaveConfigPages takes.
    SaveConfigPages(Instance(), std::vector<IConfigPage*>(fConfigPages.begin(), fConfigPages.end()));
  } catch (const EAbort&) {
    // An abort ends the save without a message. This handler must stay ahead of the general one,
    // which would otherwise show a box if EAbort derives from std::exception.
    return false;
  } catch (const std::exception& e) {
    TMessageBoxRequest request;
    request.Caption = GetApplicationTitle();
    request.Text = e.what();
    request.Icon = mbiError;
    request.Buttons = {mrOK};
    request.DefaultButton = mrOK;
    GetMessageDialogService()->ShowMessageBox(request);
    return false;
  }
  close();
  return true;
}

// There is nothing to roll back on a yes: the edits exist only in the controls and records, which
// were never written. Returns false if the user decides to stay.
bool TConfigMainForm::Cancel() {
  if (!ConfirmYesNo(Translate("Discard all changes and close?"))) return false;
  close();
  return true;
}

}  // namespace skarvel
