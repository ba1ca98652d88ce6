#pragma once
// TCartPlayerForm: the face of one cart. It shows the cart's number, title
// and time, colours itself by the cartwall's on-air mode and the player's
// state (blinking in the EOF warning), and turns a click or a key into a
// click of the cart player. While the cart plays it refreshes its time every
// 50 ms and repaints only when a text or the colour changed.
#include <QImage>
#include <QWidget>

#include <array>
#include <functional>
#include <string>

#include "GUI/Framework/ClockTimer.h"
#include "GUI/Framework/GUIForm.h"
#include "GUI/Framework/Peakmeter.h"
#include "modules/Cartwall/GUI/CartwallSkin.h"

class QMenu;
class QMimeData;
class QSlider;

namespace skarvel {

class ISkinColors;

// What a face shows, worked out from the cart's state alone.
struct TCartFaceState {
  TPlayerState State = psEmpty;
  bool Cueable = false;
  TTimeValue Position = 0;      // of the current source
  TTimeValue DisplayEnd = 0;    // of the item
  bool Looping = false;
  bool Next = false;            // the page's next cart in its NEXT sequence
  bool Triggers = false;
  bool AfterEOFWarning = false;
  bool Selected = false;
  std::string Ramp;        // the countdown to the ramp, when it is shown
  std::string RampPrefix;  // put in front of it
};

// The time strip: "LOADING", "ERROR", "FADE", else the ramp countdown after
// its prefix or, without one, the remaining time in iFormat, with "LOOP ",
// "NEXT " and "TRIGGER " in front; empty for an item that cannot be cued.
std::string CartFaceTimeText(const TCartFaceState& iState, const std::string& iFormat);
// Which of the skin's colours the face takes.
TCartwallPlayerStateCategory CartFaceCategory(const TCartFaceState& iState, TCartwallOnAirMode iMode,
                                              TCartwallOptions iOptions);
// The mode whose colours a face uses: OFF counts as ON with "AutoOnAir".
TCartwallOnAirMode CartFaceColorMode(TCartwallOnAirMode iMode, TCartwallOptions iOptions);

class TCartPlayerForm : public QWidget, public TBaseInstanceForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TCartPlayerForm, TBaseInstanceForm)

 public:
  // Down with the left button: true when the caller took the press over (design mode).
  using TMouseDownIntercept = std::function<bool(TCartPlayerForm& iFace, QMouseEvent& iEvent)>;

  TCartPlayerForm(QWidget* iOwner, const TCartwallSkin& iSkin, ISkinColors& iColors, ICartPlayerControlPtr iPlayer,
                  ICartwallPageControlPtr iPage, ICartwallControlPtr iCartwall, IInstanceData& iInstance);
  ~TCartPlayerForm() override;

  // Texts, colour and timer from the current state; repaints what changed.
  void UpdateControls();
  // After a change of the cartwall's settings: the strip heights again.
  void UpdateLayout();

  const std::array<std::string, 3>& Captions() const { return fCaptions; }
  TColor CurrentColor() const { return fColor; }
  TCartwallPlayerStateCategory Category() const { return fCategory; }
  bool Refreshing() const;
  bool ShowsProgressBar() const { return fProgressHeight > 0; }
  // The item's icon stands in place of the title ("Show icon instead of title").
  bool ShowsIcon() const { return fIconShown; }
  const ICartPlayerControlPtr& Player() const { return fPlayer; }
  const IAudioCartwallItemPtr& Item() const { return fItem; }
  int Repaints() const { return fRepaints; }
  QMenu* PopupMenu();
  // Design mode shows the resize handles, coloured by the selection.
  void SetDesignState(bool iDesignMode, bool iSelected);
  bool Selected() const { return fSelected; }
  // The volume slider ("Show volume slider"): 0 at the top is full level.
  QSlider* VolumeSlider() const { return fVolume; }
  // The cart player's level beside the title ("PeakmeterVisible" of the
  // cartwall's window settings); null when it is not shown.
  TPeakmeter* Peakmeter() const { return fPeakmeter; }
  const TPeakmeterOptions& PeakmeterOptions() const { return fPeakmeterOptions; }
  // What a drag of the cart carries: a copy of its item, marked as this face's.
  QMimeData* DragData();
  // The close button of design mode.
  QRect CloseButtonRect() const { return QRect(width() - 24, 4, 20, 20); }

  TMouseDownIntercept OnMouseDownIntercept;
  std::function<void(TCartPlayerForm&)> OnClose;
  std::function<void(TCartPlayerForm&)> OnEditSettings;
  // The item properties of the cart's item: pre-listening it ("PFL", iPreview)
  // or editing it ("Item Properties...").
  std::function<void(TCartPlayerForm&, bool iPreview)> OnItemProperties;

 protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void contextMenuEvent(QContextMenuEvent*) override;

 private:
  TCartFaceState ReadState();
  void RefreshTime();
  void EvaluateColor(const TCartFaceState& iState);
  void ClickPlayer();
  void VolumeMoved(int iPosition);
  int ContentWidth() const;
  QFont SkinFont(TCartwallFont iFont) const;
  QRect ProgressRect() const;
  // The slider and the meter along the right edge.
  void PlaceSideControls();

  const TCartwallSkin& fSkin;
  ISkinColors& fColors;
  ICartPlayerControlPtr fPlayer;
  IAudioCartwallItemPtr fItem;
  IPlaylistItemPtr fPlaylistItem;
  ICartwallPageControlPtr fPage;
  ICartwallControlPtr fCartwall;
  std::array<std::string, 3> fCaptions;
  TColor fColor = clNone;
  TCartwallPlayerStateCategory fCategory = cpscInactivePlayer;
  bool fDark = false;
  bool fLeftButtonDown = false;
  QPoint fPressPosition;
  bool fDesignMode = false;
  bool fSelected = false;
  int fIndexHeight = 0;
  int fTimeHeight = 0;
  int fProgressHeight = 0;  // 0: no progress bar
  int fProgressPixels = -1;  // the played part as last drawn
  TProgressBarOptions fProgressBarOptions;
  int fRepaints = 0;
  std::string fTimeFormatRemain;
  std::string fTimeFormatRamp;
  std::string fRampPrefix;
  std::string fRampSeparator;
  // The icon, loaded at most once until the item changes or the title area is resized.
  QImage fIconCache;
  bool fIconCacheValid = false;
  bool fIconCacheOK = false;
  bool fIconShown = false;
  TClockTimer* fTimer;
  QSlider* fVolume;
  TPeakmeterOptions fPeakmeterOptions{pmoOverloadIndicator};
  TPeakmeter* fPeakmeter = nullptr;
  QMenu* fMenu = nullptr;
};

}  // namespace skarvel
