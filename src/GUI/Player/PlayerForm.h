#pragma once
// The panel of one player: title and artist of the loaded item, a status line
// with the player's name, state and running time, the waveform, the progress
// bar, the player buttons, a peak meter and a volume slider. The background
// tells the player's state from across the room and blinks before the end of
// the item. The panel acts only through the player control; every read that
// combines several of its values takes the player's read lock and the visible
// changes follow after it is released.
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GUI/Framework/ClockTimer.h"
#include "GUI/Framework/ColorConfig.h"
#include "GUI/Framework/GUIForm.h"
#include "GUI/Framework/GUITypes.h"
#include "GUI/Framework/Peakmeter.h"
#include "GUI/Waveform/ProgressBar.h"
#include "Instance/services/CommandInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"

class QLabel;
class QMenu;
class QMimeData;
class QSlider;

namespace skarvel {

class TPeakmeter;
class TSKCustomGraphicButton;
class TImageList;
class TWaveformDisplay;
class TPlaylistDropHandler;
class TBaseCueEditorForm;
class TPreListenOnAirMark;
class ISkinManager;
using ISkinManagerPtr = std::shared_ptr<ISkinManager>;
class IPlaybackControl;
using IPlaybackControlPtr = std::shared_ptr<IPlaybackControl>;

enum TPlayerFontCategory { pfcName, pfcTime, pfcTitle, pfcArtist, pfcState };
SKARVEL_DESCRIBE_ENUM(TPlayerFontCategory, "pfc", (pfcName), (pfcTime), (pfcTitle), (pfcArtist), (pfcState))
constexpr int PLAYER_FONT_CATEGORY_COUNT = pfcState + 1;
constexpr int PLAYER_STATE_COUNT = psOffAir + 1;

// The drag source of a panel: the loaded item as a playlist of one.
class TPlayerDragPanel {
public:
  TPlayerDragPanel(IInstanceData& iInstance, IPlayerControlPtr iPlayer) : fInstance(iInstance), fPlayer(std::move(iPlayer)) {}
  // True for IPlaylist while the player holds an item.
  bool HasDragData(const TGUID& iType);
  // A temporary playlist holding the player's item; "Invalid data type" for another type.
  IPlaylistPtr GetDragData(const TGUID& iType);
  int GetDragDataLevel(const IPlaybackControlPtr&) { return -1; }

private:
  IInstanceData& fInstance;
  IPlayerControlPtr fPlayer;
};

class TBasePlayerForm : public QWidget, public TBaseInstanceForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBasePlayerForm, TBaseInstanceForm)

public:
  static constexpr int UPDATE_INTERVAL_MS = 100;

  TBasePlayerForm(QWidget* iParent, IPlayerControlPtr iPlayer, IInstanceData& iInstance);
  ~TBasePlayerForm() override;

  IPlayerControlPtr GetPlayerControl() const { return fPlayerControl; }
  // The sum of the visible parts' heights, with the status line sized for its largest font.
  int GetOptimalHeight() const;
  std::function<void(TBasePlayerForm*)> OnAppearanceChanged;

  TPlayerOptions GetGUIOptions() const { return fOptions; }
  void SetGUIOptions(const TPlayerOptions& iOptions);
  TProgressBarOptions GetProgressBarOptions() const { return fProgressBarOptions; }
  void SetProgressBarOptions(const TProgressBarOptions& iOptions);
  TWaveformOptions GetWaveformOptions() const { return fWaveformOptions; }
  void SetWaveformOptions(const TWaveformOptions& iOptions);
  TPlayerDisplayMode GetDisplayMode() const { return fDisplayMode; }
  void SetDisplayMode(TPlayerDisplayMode iMode);
  TPeakmeterOptions GetPeakmeterOptions() const { return fPeakmeterOptions; }
  void SetPeakmeterOptions(const TPeakmeterOptions& iOptions);
  // The panel's context menu, its check marks as of the last opening.
  QMenu* GetPopupMenu() const { return fPopup; }
  // Where colours are resolved: the instance's skin manager unless set (reloads the skin).
  void SetSkinColors(std::shared_ptr<ISkinColors> iColors);
  const std::shared_ptr<ISkinColors>& SkinColors() const { return fColorsSource; }
  // A skin of its own: its sections and its colours (reloads the skin).
  void SetSkinManager(ISkinManagerPtr iSkinManager);

  // What the panel shows, as last refreshed.
  QString GetTitleCaption() const;
  QString GetArtistCaption() const;
  const std::string& GetStateCaption() const { return fStateText; }
  const std::string& GetTimeCaption() const { return fTimeText; }
  TColor GetPanelColor() const { return fPanelColor; }
  TPlayerButtons GetActiveButtons() const { return fActiveButtons; }
  TPlayerButtons GetEnabledButtons() const { return fEnabledButtons; }
  TSKCustomGraphicButton* GetButton(TPlayerButton iButton) const { return fButtons[iButton]; }
  TWaveformDisplay* GetWaveformDisplay() const { return fWaveformDisplay; }
  QWidget* GetProgressBar() const { return fProgressBar; }
  QWidget* GetStatusLine() const { return fStatus; }
  QSlider* GetVolumeSlider() const { return fVolume; }
  TPlayerDragPanel& DragPanel() { return *fDragPanel; }
  // Where the time text was last drawn on the status line; (-1, -1, -1, -1)
  // after a paint without it, empty before the first paint.
  QRect GetTimeRect() const { return fTimeRect; }
  TPlayerCommand GetClickCommand() const { return fClickCommand; }
  // The loaded item as a drag carries it: a playlist of one under its clipboard format.
  std::unique_ptr<QMimeData> CreateDragMimeData();
  // Whether the skin's XML layout placed the parts ("XMLLayout", relative to the configuration folder).
  bool HasCustomLayout() const { return fCustomLayout; }
  QLabel* GetTimeLabel() const { return fTimeLabel; }
  QLabel* GetTitleLabel() const { return fTitle; }
  TImageList* GetButtonImages() const { return fImages; }
  // The cue editor that PFL opened for the loaded item ("CueEditor"), none while closed.
  TBaseCueEditorForm* GetCueEditor() const;
  // The routing node the player pre-listens on, and the mark beside PFL that
  // says it goes on air (none without a PFL button).
  std::string PreListenNode() const;
  TPreListenOnAirMark* GetPreListenOnAirMark() const { return fOnAirMark; }

  // A press of a player button: the command on the player control.
  void ExecuteButton(TPlayerButton iButton);
  // Everything from the player again.
  void UpdatePlayer();
  // One tick of the 100 ms timer: colour and time while a source plays.
  void Tick();
  // Paints the status line into a picture of its size (also what the screen shows).
  void PaintStatus(QPainter& iPainter, const QRect& iRect);
  void LoadPlayerSkin();

protected:
  // The section of the settings and the skin sections, set by subclasses before Initialize.
  std::string fConfigSection = "Player";
  std::vector<std::string> fSkinSections = {"Player"};
  TPlayerOptions fOptions;
  TProgressBarOptions fProgressBarOptions{pboRamp, pboSplit};
  TWaveformOptions fWaveformOptions;
  TPlayerButtons fUsedButtons;
  TPlayerButtons fActiveButtons, fEnabledButtons;

  // Builds the panel; subclasses call it at the end of their constructor.
  void Initialize();
  // Before the menu opens: entries enabled and ticked by the current values.
  virtual void UpdatePopupMenu() {}
  void contextMenuEvent(QContextMenuEvent* iEvent) override;
  QMenu* fPopup = nullptr;
  TPeakmeterOptions fPeakmeterOptions{pmoVisible, pmoOverloadIndicator};
  void DoProcessMessage(const TMessageRec& iMessage) override;
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;

  virtual TColor GetStateColor();
  virtual std::string GetStateText();
  virtual void UpdateActiveButtons();
  virtual void UpdateEnabledButtons();

private:
  void ReadConfiguration();
  void CreateButtons();
  TImageList* MakeButtonImages(int iSize);
  void ApplyButtonSize();
  // The heights and margins of waveform, progress bar and button row, the slider's widths.
  void ApplyPartSizes();
  void RealignParts();
  void SetPanelColor(TColor iColor);
  void UpdateVolumeSlider(float iLevel);
  void ApplyFonts(TPlayerState iDisplayState);
  // A left press on the status line (in its coordinates) or elsewhere on the panel.
  void StatusPressed(const QPoint& iAt, Qt::KeyboardModifiers iModifiers);
  // Places the parts as the layout file says; a broken file is logged and leaves the panel as far as it got.
  void LoadXMLLayout();
  void PanelPressed(Qt::KeyboardModifiers iModifiers);
  std::string GetTitleText();
  std::string GetTimeText();
  IAudioSourcePtr CurrentSource();
  TPlayerState FontState();
  double WaveformGetPosition();
  // PFL on: the preferred cue editor as a tool window on the player's PFL
  // preview; closing it ends PFL. PFL off: it goes, its height kept.
  void OpenCueEditor();
  void CloseCueEditor();
  QFont FontOf(TPlayerFontCategory iCategory, TPlayerState iState, TColor* oColor = nullptr) const;

  IPlayerControlPtr fPlayerControl;
  TPreListenOnAirMark* fOnAirMark = nullptr;
  ISkinManagerPtr fSkinManager;
  std::shared_ptr<ISkinColors> fColorsSource;
  std::array<TColor, PLAYER_STATE_COUNT> fColors{};
  std::array<std::array<TFontConfig, PLAYER_STATE_COUNT>, PLAYER_FONT_CATEGORY_COUNT> fFonts;
  TProgressBarSkin fProgressBarSkin = TProgressBarSkin::CreateDefault();
  TPlayerDisplayMode fDisplayMode = dmRemain;
  std::string fRampPrefix = "R ";
  std::string fRampSeparator = "/";
  std::string fTimeFormatRemain = "nn:ss", fTimeFormatElapsed = "nn:ss", fTimeFormatRamp = "ss";
  int fStatusHeightAdjustment = 2;
  TPlayerCommand fClickCommand = pcNone;
  QRect fTimeRect{0, 0, 0, 0};
  std::string fCustomLayoutFile;
  bool fCustomLayout = false;
  int fCustomHeight = 0;
  bool fTimeClicked = false;
  int fButtonSize = 38;
  // The skin's sizes of the parts; a margin is the room above its part.
  int fProgressBarHeight = 26, fProgressBarMargin = 1;
  int fWaveformHeight = 40, fWaveformMargin = 1;
  int fVolumeSliderWidth = 35, fVolumeSliderThumbWidth = 20;
  std::array<TSKCustomGraphicButton*, 8> fButtons{};
  TImageList* fImages = nullptr;
  TColor fBorderColor = 0;
  TColor fPanelColor = 0;
  std::string fStateText, fTimeText, fNameText, fLastDynamicTitle;
  TPlayerState fDisplayState = psEmpty;
  bool fDontUpdateVolumeSlider = false;
  std::unique_ptr<TPlayerDragPanel> fDragPanel;
  QPointer<TBaseCueEditorForm> fCueEditor;

  QWidget* fMain = nullptr;
  QWidget* fInner = nullptr;
  QLabel* fTitle = nullptr;
  QLabel* fArtist = nullptr;
  QLabel* fNameLabel = nullptr;
  QLabel* fStateLabel = nullptr;
  QLabel* fTimeLabel = nullptr;
  QWidget* fStatus = nullptr;
  QWidget* fWaveformPanel = nullptr;
  TWaveformDisplay* fWaveformDisplay = nullptr;
  QWidget* fProgressBar = nullptr;
  QWidget* fButtonRow = nullptr;
  TPeakmeter* fPeakmeter = nullptr;
  QSlider* fVolume = nullptr;
  TClockTimer* fTimer = nullptr;
};

// The panel of one player of a playlist: its settings and skin under
// "Player<playlist>_<player>", every button, and no button while the
// playlist runs in automation.
class TOrdinaryPlayerForm : public TBasePlayerForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TOrdinaryPlayerForm, TBasePlayerForm)

public:
  TOrdinaryPlayerForm(QWidget* iParent, IPlaybackControlPtr iPlaybackControl, IPlayerControlPtr iPlayer,
                      IInstanceData& iInstance);
  ~TOrdinaryPlayerForm() override;

  // A drag of these items (iDragLevel: how deep inside this panel's own
  // playlist they lie, -1 for outside) may drop here: some item that the
  // player can open, and not rows from inside a container of its own playlist.
  bool CanDropItems(const IPlaylistPtr& iItems, int iDragLevel);
  // One item as it is; several in a new container; with Shift a hook
  // container. Opens it on the player; a refusal is shown as "Error loading player: %s".
  void LoadDroppedPlaylist(const IPlaylistPtr& iItems, bool iShift);

  // Takes what is dropped on the panel: from another program a single item
  // the player can open; from a window of this program as LoadDroppedPlaylist does.
  TPlaylistDropHandler& DropHandler() const { return *fDropHandler; }

  // The words the panels of the player with this command ID ("PLAYER 1-2")
  // serve: " EXTRAPFL ON", " OFF" and " ON/OFF" for the loaded item's window,
  // " GUIOPTION <option> ON|OFF|ON/OFF" and the same for " PROGRESSBAR".
  static TCommandSet CommandSet(const std::string& iCommandID);
  // The loaded item's properties window previewing it, as "PFL" opens it;
  // opening needs the user's right to item properties, closing does not.
  void ExtraPFL(TOptionSwitch iSwitch);

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void UpdateEnabledButtons() override;
  void UpdatePopupMenu() override;

private:
  void BuildOptionMenus();
  // "PFL": the item properties window previewing the loaded item, following
  // its end while it plays; "Properties": a non-modal "Edit Playlist Item".
  void PreviewItemProperties();
  void ShowItemProperties();
  void ServeCommands();
  void SetOptionByCommand(bool iProgressBar, const std::string& iName, const std::string& iSwitch);

  IPlaybackControlPtr fPlaybackControl;
  TPlaylistDropHandler* fDropHandler = nullptr;
  QAction* fPFLEntry = nullptr;
  QAction* fPropertiesEntry = nullptr;
  ICommandSetRegistrationPtr fCommandSet;
  TCommandToken fCommandsServed;
};

}  // namespace skarvel
