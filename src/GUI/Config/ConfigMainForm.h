#pragma once
// The configuration program's main form: the playlist and player layout of
// the playout (how many playlists, how many players each, and their
// settings) and every registered configuration page in one window, reached
// through a navigation tree. "Save" writes the layout, applies and saves
// every page and flushes the configuration; "Cancel" asks before it drops
// the edits.
#include <QWidget>

#include <functional>

#include <array>
#include <string>
#include <vector>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "GUI/Config/BaseConfigPage.h"
#include "GUI/Framework/ColorConfig.h"
#include "GUI/Framework/GUITypes.h"
#include "GUI/Framework/Peakmeter.h"
#include "Playlist/PlaylistTypes.h"
#include "Playlist/engine/PlayoutInterfaces.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QComboBox;
class QFrame;
class QLabel;

namespace skarvel {

class IConfiguration;
class TCheckList;

constexpr int CONFIG_MAX_PLAYLISTS = 32;
constexpr int CONFIG_MAX_PLAYERS = 8;

struct TPlaylistConfig {
  int PlayerCount = 2;
  TPlaybackControlOptions ControlOptions;
  TPlaylistGUIOptions GUIOptions;
  TControlBarOptions ControlBarOptions;
  TProgressBarOptions ProgressBarOptions;
  int MaxHistoryCount = 3;
  int PrebufferCount = 5;
  std::string TimeFormatDuration;
  std::string TimeFormatRamp;
  std::string TimeFormatRampOverlay;
  std::string TimeFormatEOFWarningOverlay;
  std::string AutoCommentFormat;  // line breaks as "\n" in the store, real ones here
};

struct TPlayerConfig {
  std::string Name;
  std::string Color;
  int EOFWarning = 10;
  int FadeDuration = 0;
  TPlayerOptions GUIOptions;
  TPlayerControlOptions ControlOptions;
  TPlayerButtons Buttons;
  TProgressBarOptions ProgressBarOptions;
  TWaveformOptions WaveformOptions;
  TPeakmeterOptions PeakmeterOptions;
  TPlayerDisplayMode DisplayMode = dmRemain;
  TPlayerCommand ClickCommand = pcNone;
  std::string TimeFormatRemain;
  std::string TimeFormatElapsed;
  std::string TimeFormatRamp;
  TPlaylistItemTypes AutoLoadItemTypes = TEnumSet<TPlaylistItemTypes>::AllValues();
};

// "Start", "PFLOnOff" ...: how a player command is stored; "None" for none.
std::string PlayerCommandKey(TPlayerCommand iCommand);
// Letter case ignored; an empty or unknown key is no command.
TPlayerCommand PlayerCommandFromKey(const std::string& iKey);

// Section "Playlist%d" of "Skarvel" and "gui"; PlayerCount clamped to 1..8.
// Option sets are one on/off key per member; members the form does not
// offer are read, kept and never written.
TPlaylistConfig ReadPlaylistConfig(const IConfigurationPtr& iConfig, int iPlaylist);
void WritePlaylistConfig(const IConfigurationPtr& iConfig, int iPlaylist, const TPlaylistConfig& iValue);
// Section "Player%d_%d"; default names "A".."H", colours Red, Blue, Yellow, Green by index.
TPlayerConfig ReadPlayerConfig(const IConfigurationPtr& iConfig, int iPlaylist, int iPlayer);
void WritePlayerConfig(const IConfigurationPtr& iConfig, int iPlaylist, int iPlayer, const TPlayerConfig& iValue);

// The members each check list of the form offers.
TProgressBarOptions OfferedProgressBarOptions();
TPlayerOptions OfferedPlayerOptions();
TWaveformOptions OfferedWaveformOptions();

class TConfigMainForm : public QWidget, public TBaseInstanceForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TConfigMainForm, TBaseInstanceForm)

public:
  static constexpr int PAGE_WELCOME = 0;
  static constexpr int PAGE_PLAYLISTS = 1;
  static constexpr int PAGE_PLAYLIST = 2;
  static constexpr int PAGE_PLAYER = 3;
  static constexpr int PAGE_FIRST_REGISTERED = 4;

  explicit TConfigMainForm(IInstanceData& iInstance, QWidget* iParent = nullptr);
  ~TConfigMainForm() override;

  // The "Save" button: on an error of a page the form stays open with the
  // message, and nothing after that page is applied, saved or flushed.
  bool Save();
  // The "Cancel" button: closes after "Discard all changes and close?" is answered Yes.
  bool Cancel();

  QTreeWidget* Menu() const { return fMenu; }
  QStackedWidget* Pages() const { return fPages; }
  const std::vector<TBaseConfigPageForm*>& ConfigPages() const { return fConfigPages; }
  struct TPageError {
    std::string Path;
    std::string Error;
  };
  // The pages that could not be made: logged and left out of the tree.
  const std::vector<TPageError>& PageErrors() const { return fPageErrors; }
  void SelectNode(QTreeWidgetItem* iNode);
  int CurrentPage() const;
  QSpinBox* PlaylistCountBox() const { return fPlaylistCount; }
  QSpinBox* PlayerCountBox() const { return fPlayerCount; }
  QLineEdit* PlayerNameEdit() const { return fPlayerName; }
  QPlainTextEdit* AutoCommentEdit() const { return fAutoComment; }
  QPushButton* SaveButton() const { return fSave; }
  QPushButton* CancelButton() const { return fCancel; }
  QTreeWidgetItem* PlaylistsNode() const { return fPlaylistRootNode; }
  TCheckList* PlayerProgressBarList() const { return fPlayerProgressBar; }
  TCheckList* PlaylistControlOptionsList() const { return fPlaylistControlOptions; }
  QComboBox* ClickCommandBox() const { return fClickCommand; }
  TCheckList* AutoLoadItemTypesList() const { return fItemTypes; }
  QLineEdit* PlayerColorEdit() const { return fPlayerColor; }
  QFrame* PlayerColorSwatch() const { return fPlayerColorSwatch; }
  QPushButton* SelectColorButton() const { return fSelectColor; }
  // The playlist's four and the player's three time-format boxes.
  std::vector<QComboBox*> TimeFormatBoxes() const;
  // "Select..." of the player colour: the colour selection dialog; replaceable where none can be shown.
  std::function<bool(TColorConfig&)> PickColorConfig;

private:
  void BuildBuiltInPages();
  void BuildRegisteredPages();
  void UpdatePlaylistNodes();
  void UpdatePlayerNodes(int iPlaylist);
  void UpdateRoutingNodes();
  void MenuChanged(QTreeWidgetItem* iNode);
  void ShowPlaylist(int iPlaylist);
  void ShowPlayer(int iPlaylist, int iPlayer);
  void UpdateColorSwatch();

  std::array<TPlaylistConfig, CONFIG_MAX_PLAYLISTS> fPlaylistConfig;
  std::array<std::array<TPlayerConfig, CONFIG_MAX_PLAYERS>, CONFIG_MAX_PLAYLISTS> fPlayerConfig;
  TPlaylistConfig* fCurrentPlaylistConfig = nullptr;
  TPlayerConfig* fCurrentPlayerConfig = nullptr;
  int fCurrentPlaylist = -1;
  bool fLoading = false;

  QTreeWidget* fMenu;
  QStackedWidget* fPages;
  QTreeWidgetItem* fPlaylistRootNode = nullptr;
  std::vector<TBaseConfigPageForm*> fConfigPages;  // owned by their tab sheets
  std::vector<TPageError> fPageErrors;
  QSpinBox* fPlaylistCount;
  QSpinBox* fPlayerCount;
  QSpinBox* fHistoryCount;
  QSpinBox* fPrebufferCount;
  QComboBox* fDuration;
  QComboBox* fRamp;
  QComboBox* fRampOverlay;
  QComboBox* fEOFWarningOverlay;
  QPlainTextEdit* fAutoComment;
  QLineEdit* fPlayerName;
  QLineEdit* fPlayerColor;
  QSpinBox* fEOFWarning;
  QSpinBox* fFadeDuration;
  QFrame* fPlayerColorSwatch;
  QPushButton* fSelectColor;
  QComboBox* fRemain;
  QComboBox* fElapsed;
  QComboBox* fPlayerRamp;
  QComboBox* fDisplayMode;
  QComboBox* fClickCommand;
  TCheckList* fItemTypes;
  ISkinColorsPtr fSkin;
  TCheckList* fPlaylistControlOptions;
  TCheckList* fPlaylistGUIOptions;
  TCheckList* fControlBarOptions;
  TCheckList* fPlaylistProgressBar;
  TCheckList* fPlayerControlOptions;
  TCheckList* fPlayerGUIOptions;
  TCheckList* fPlayerButtons;
  TCheckList* fPlayerProgressBar;
  TCheckList* fWaveform;
  TCheckList* fPeakmeter;
  QPushButton* fSave;
  QPushButton* fCancel;
};

}  // namespace skarvel
