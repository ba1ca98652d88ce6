/*
 * Draws one cart's face on the wall and turns mouse, keyboard and menu input into calls on its
 * player, its item or the owner's callbacks. Messages from the observed objects lead to
 * UpdateControls, which refreshes the captions and the side controls and ends in RefreshTime;
 * while the player plays or fades, a timer calls RefreshTime as well. Both compare new values with
 * the cached ones and request a repaint only on a difference, so paintEvent mostly draws what they
 * left in the fields. The row heights come from UpdateLayout, which has to run before anything
 * that uses the progress bar's rectangle.
 */
#include "modules/Cartwall/GUI/CartPlayerForm.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontMetrics>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSlider>
#include <QToolTip>

#include <cmath>

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/Clipboard.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/CueHelpers.h"
#include "GUI/Framework/Countdown.h"
#include "GUI/Framework/DrawingTools.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Waveform/ProgressBar.h"

namespace skarvel {

namespace {

// An item with this color has none of its own, so EvaluateColor takes the skin's color instead.
constexpr TColor kNoItemColor = 0x1FFFFFFF;
// Twenty refreshes a second, spent only on faces that play or fade.
constexpr int kFaceRefreshMs = 50;

// Loading and error count as not active: such a face keeps its idle color, a muted meter and a
// stopped timer.
bool Active(TPlayerState iState) { return iState == psPlaying || iState == psFading; }

}  // namespace

// Loading, error and fading replace the whole text, even when nothing is cueable. Otherwise each
// prefix goes in front of the ones before it, so a looping next cart with triggers and 0:12 left
// reads "TRIGGER NEXT LOOP 0:12".
std::string CartFaceTimeText(const TCartFaceState& iState, const std::string& iFormat) {
  switch (iState.State) {
    case psLoading:
      return "LOADING";
    case psError:
      return "ERROR";
    case psFading:
      return "FADE";
    default:
      break;
  }
  if (!iState.Cueable) return "";
  // A ramp text takes the place of the countdown to the display end; the two are not shown
  // together.
  std::string text = !iState.Ramp.empty()
                         ? iState.RampPrefix + iState.Ramp
                         : FormatCountdown(iFormat, true, iState.DisplayEnd, iState.Position);
  if (iState.Looping) text = "LOOP " + text;
  if (iState.Next) text = "NEXT " + text;
  if (iState.Triggers) text = "TRIGGER " + text;
  return text;
}

// Off air with coAutoOnAir is colored as on air. Category and skin color must both go through this
// function, or they would be looked up for different modes.
TCartwallOnAirMode CartFaceColorMode(TCartwallOnAirMode iMode, TCartwallOptions iOptions) {
  return iMode == oamOffAir && iOptions.Contains(coAutoOnAir) ? oamOnAir : iMode;
}

// The first match wins: off air hides selection and playback, and selection shows only while the
// player is idle.
TCartwallPlayerStateCategory CartFaceCategory(const TCartFaceState& iState, TCartwallOnAirMode iMode,
                                              TCartwallOptions iOptions) {
  if (CartFaceColorMode(iMode, iOptions) == oamOffAir) return cpscDisabledPlayer;
  if (!Active(iState.State)) return iState.Selected ? cpscSelectedPlayer : cpscInactivePlayer;
  // Blinks with half-second phases of the audio position once past the warning point.
  if (iOptions.Contains(coFlashEOFWarning) && iState.AfterEOFWarning &&
      static_cast<int64_t>(std::trunc(iState.Position * 2)) % 2 == 0)
    return cpscFlashEOF;
  // Position 3.2 doubles and truncates to 6, which is even and flashes; 3.5 gives 7, which is odd
  // and lands here. As the phase follows the audio position, the blinking stands still when the
  // position does.
  return cpscActivePlayer;
}

TCartPlayerForm::TCartPlayerForm(QWidget* iOwner, const TCartwallSkin& iSkin, ISkinColors& iColors,
                                 ICartPlayerControlPtr iPlayer, ICartwallPageControlPtr iPage,
                                 ICartwallControlPtr iCartwall, IInstanceData& iInstance)
    : QWidget(iOwner),
      TBaseInstanceForm(iInstance, QtMessageLoop()),
      fSkin(iSkin),
      fColors(iColors),
      fPlayer(std::move(iPlayer)),
      fPage(std::move(iPage)),
      fCartwall(std::move(iCartwall)),
      fTimer(new TClockTimer(this)),
      fVolume(new QSlider(Qt::Vertical, this)) {
  fVolume->setRange(0, 100);
  // Position 0 is at the top and means full level, so VolumeMoved and UpdateControls both count
  // from 100 downwards.
  fVolume->setInvertedAppearance(true);
  // Makes keys and wheel follow the turned scale, so that up still means louder.
  fVolume->setInvertedControls(true);
  fVolume->setTickPosition(QSlider::TicksLeft);
  fVolume->setTickInterval(12);
  fVolume->hide();
  connect(fVolume, &QSlider::valueChanged, this, [this](int iPosition) { VolumeMoved(iPosition); });
  // Qt no longer clears the background, so paintEvent has to fill the whole rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without keyboard focus keyPressEvent would not get the start keys.
  setFocusPolicy(Qt::StrongFocus);
  setMinimumSize(40, 30);
  // Both items are read once and kept for the form's life; the observers below and the destructor
  // rely on these same pointers.
  fItem = fPlayer ? fPlayer->GetItem() : nullptr;
  fPlaylistItem = fItem ? fItem->GetPlaylistItem() : nullptr;
  // These defaults hold without a configuration and also serve as the fallback for keys it lacks.
  fTimeFormatRemain = "hh:n!n:ss";
  fProgressBarOptions = {pboEnabled, pboRamp, pboSplit};
  if (IConfigurationPtr config = Instance().GetConfig()) {
    fTimeFormatRemain = config->ReadString("gui", "Cartwall", "TimeFormatRemain", fTimeFormatRemain);
    fTimeFormatRamp = config->ReadString("gui", "Cartwall", "TimeFormatRamp", "ss");
    fRampPrefix = config->ReadString("gui", "Cartwall", "RampPrefix", "R ");
    fRampSeparator = config->ReadString("gui", "General", "RampSeparator", "/");
    fProgressBarOptions =
        TEnumSet<TProgressBarOptions>::FromConfig(config, "gui", "Cartwall", fProgressBarOptions, "ProgressBar");
    fPeakmeterOptions =
        TEnumSet<TPeakmeterOptions>::FromConfig(config, "gui", "Cartwall", fPeakmeterOptions, "Peakmeter");
  }
  // Made only when shown: a wall of carts polls no hidden meters.
  if (fPeakmeterOptions.Contains(pmoVisible)) {
    fPeakmeter = new TPeakmeter(this, Instance().GetConfig().get());
    fPeakmeter->SetOrientation(poVertical);
    fPeakmeter->SetOptions(fPeakmeterOptions);
    if (fPlayer) fPeakmeter->SetLevelInfo(fPlayer->GetLevelInfo());
    // Stays muted until UpdateControls finds the player active.
    fPeakmeter->SetMuted(true);
  }
  fTimer->setInterval(kFaceRefreshMs);
  // Only connected here; RefreshTime starts the timer itself once it sees an active player.
  connect(fTimer, &TClockTimer::timeout, this, [this] { RefreshTime(); });
  // Null members and objects that are not observable fail the cast and are skipped. Changes of the
  // others reach DoProcessMessage through this queue.
  if (TMessageQueue* queue = MessageQueue()) {
    for (const IInterfacePtr& object :
         std::initializer_list<IInterfacePtr>{fItem, fPlaylistItem, fPlayer, fCartwall, fPage})
      if (auto observable = std::dynamic_pointer_cast<IObservable>(object)) queue->BeginObserve(observable);
  }
  // The layout goes first: UpdateControls ends in RefreshTime, which needs fProgressHeight to
  // measure the bar.
  UpdateLayout();
  UpdateControls();
}

TCartPlayerForm::~TCartPlayerForm() {
  // Ends exactly the observations the constructor began, so the list of objects has to match the
  // one there.
  if (TMessageQueue* queue = MessageQueue())
    for (const IInterfacePtr& object :
         std::initializer_list<IInterfacePtr>{fItem, fPlaylistItem, fPlayer, fCartwall, fPage})
      if (auto observable = std::dynamic_pointer_cast<IObservable>(object)) queue->EndObserve(observable);
}

// A size of zero or less keeps Qt's default size. In the style, bit 1 is bold and bit 2 italic.
QFont TCartPlayerForm::SkinFont(TCartwallFont iFont) const {
  const TFontConfig& config = fSkin.Fonts[iFont];
  QFont font(QString::fromStdString(config.Name));
  if (config.Size > 0) font.setPointSize(config.Size);
  font.setBold(config.Style & 1);
  font.setItalic(config.Style & 2);
  return font;
}

// Rows take their font's height or a quarter of the face, whichever is more, and the title gets
// the rest. With font heights 12, 14 and 16 and a face of 100, the bar takes 14, the index row
// max(20, 21) = 21, the time row max(24, 21) = 24 and the title 41.
void TCartPlayerForm::UpdateLayout() {
  const int a = QFontMetrics(SkinFont(cfIndex)).height() + 8;
  const int b = QFontMetrics(SkinFont(cfTitle)).height();
  const int c = QFontMetrics(SkinFont(cfTime)).height() + 8;
  constexpr int kProgressBar = 14;  // 12 and its margins
  // The bar gives way first on a small face: with those fonts the text needs 20 + 14 + 8 + 24 =
  // 66, so a face of 79 has no bar and one of 80 has it.
  fProgressHeight =
      fProgressBarOptions.Contains(pboEnabled) && height() - (a + b + 8 + c) >= kProgressBar ? kProgressBar : 0;
  const int e = (height() - fProgressHeight) / 4;
  // Without numbering the index row has no height, and paintEvent then skips its text.
  const bool numbered = fCartwall && fCartwall->GetNumbering() != cnNone;
  fIndexHeight = numbered ? std::max(a, e) : 0;
  fTimeHeight = std::max(c, e);
}

// Gathers what text, color and bar depend on in one snapshot, so a single refresh works with one
// set of values. Without a player the defaults of TCartFaceState stand.
TCartFaceState TCartPlayerForm::ReadState() {
  TCartFaceState state;
  if (!fPlayer) return state;
  state.State = fPlayer->GetState();
  state.Selected = fItem && fItem->GetSelected();
  state.Triggers = fItem && fItem->GetTriggers() && fItem->GetTriggers()->GetCount() > 0;
  state.Next = fPage && fItem && fPage->GetNextInSequence() == std::static_pointer_cast<ICartwallItem>(fItem);
  // Without a current source nothing is cueable, which leaves the time text blank outside the
  // loading, error and fading states.
  if (ISourceControlPtr source = fPlayer->GetCurrentSourceControl()) {
    state.Cueable = source->IsCueable();
    state.Position = source->GetPosition();
    state.Looping = source->GetOptions().Contains(scoLoop);
    state.AfterEOFWarning = source->IsAfterEOFWarning();
  } else {
    state.Cueable = false;
  }
  if (fPlaylistItem) state.DisplayEnd = fPlaylistItem->GetEffectiveDisplayEnd();
  const TCartwallOptions options = fCartwall ? fCartwall->GetOptions() : DEFAULT_CARTWALL_OPTIONS;
  if (fPlaylistItem && state.Cueable && options.Contains(coShowRamp) &&
      (options.Contains(coShowRampWhenIdle) || Active(state.State))) {
    // Reached when idle only if coShowRampWhenIdle is set too. An empty result makes
    // CartFaceTimeText fall back to the countdown.
    state.Ramp = FormatRampCountdown(fPlaylistItem, options.Contains(coNearestRamp), fTimeFormatRamp, fRampSeparator,
                                     state.Position);
    state.RampPrefix = fRampPrefix;
  }
  return state;
}

// An item's own color shows only on an idle or disabled face; selected, playing and flashing faces
// use the skin, so their state stays recognizable.
void TCartPlayerForm::EvaluateColor(const TCartFaceState& iState) {
  const TCartwallOnAirMode mode = fCartwall ? fCartwall->GetOnAirMode() : oamOnAir;
  const TCartwallOptions options = fCartwall ? fCartwall->GetOptions() : DEFAULT_CARTWALL_OPTIONS;
  fCategory = CartFaceCategory(iState, mode, options);
  TColor color = clNone;
  if ((fCategory == cpscInactivePlayer || fCategory == cpscDisabledPlayer) && fPlaylistItem &&
      fPlaylistItem->GetColor() != kNoItemColor)
    color = fPlaylistItem->GetColor();
  else
    color = fColors.GetEffectiveColor(fSkin.PlayerColors[CartFaceColorMode(mode, options)][fCategory]);
  if (color != fColor) {
    fColor = color;
    // A background darker than the skin's threshold gets the inverse font color in paintEvent.
    fDark = GetColorBrightness(color) < static_cast<float>(fSkin.Dimensions[cdInverseFontColorThreshold]);
    update();
  }
}

bool TCartPlayerForm::Refreshing() const { return fTimer->isActive(); }

// One pixel in from each side of the bar's strip, so a strip of 14 leaves 12 rows. Valid only
// while fProgressHeight is above zero; both users check that first.
QRect TCartPlayerForm::ProgressRect() const {
  return QRect(1, height() - fProgressHeight + 1, ContentWidth() - 2, fProgressHeight - 2);
}

// Runs on timer ticks and at the end of UpdateControls. Each part requests a repaint only if its
// visible result changed.
void TCartPlayerForm::RefreshTime() {
  const TCartFaceState state = ReadState();
  std::string time = CartFaceTimeText(state, fTimeFormatRemain);
  if (time != fCaptions[2]) {
    fCaptions[2] = std::move(time);
    update();
  }
  // The bar repaints only when its played part moved by a pixel.
  if (fProgressHeight > 0) {
    // In a rectangle 198 wide, position 15 of 60 gives 49 pixels. The value -1 means no position
    // and differs from 0, so losing the source also repaints a bar that stood at its start.
    const int pixels = state.Cueable && state.DisplayEnd > 0
                           ? static_cast<int>(ProgressRect().width() * std::clamp(state.Position / state.DisplayEnd, 0.0, 1.0))
                           : -1;
    if (pixels != fProgressPixels) {
      fProgressPixels = pixels;
      update(ProgressRect());
    }
  }
  // Needed on every tick, not just on state changes, because the end warning flashes with the
  // position.
  EvaluateColor(state);
  // Only a playing or fading face refreshes on its own.
  if (Active(state.State) != fTimer->isActive()) {
    // The tick that finds the player inactive stops the timer; after that a message has to bring
    // the face back here through UpdateControls.
    if (Active(state.State))
      fTimer->start();
    else
      fTimer->stop();
  }
}

// The width left for text and bar. A face 200 wide with both slider and meter keeps 148.
int TCartPlayerForm::ContentWidth() const {
  return width() - (fVolume->isVisible() ? 26 : 0) - (fPeakmeter ? 26 : 0);
}

// The slider takes the right edge and the meter the strip to its left. At a width of 200 the
// slider starts at 174 and the meter at 151; without the slider the meter moves to 177.
void TCartPlayerForm::PlaceSideControls() {
  const int slider = fVolume->isVisible() ? 26 : 0;
  fVolume->setGeometry(width() - 26, 1, 26, height() - 2);
  // Beside the slider, 3 pixels in from every side of its strip.
  if (fPeakmeter) fPeakmeter->setGeometry(width() - slider - 26 + 3, 3, 20, std::max(0, height() - 6));
}

// Turns the position into a linear level before converting to decibels: 0 is 1.0, 50 is 0.5 and
// 100 is silence.
void TCartPlayerForm::VolumeMoved(int iPosition) {
  const double level = ScaleToDB(0, 1.0 - iPosition / 100.0);
  const QString hint = QString::number(level, 'f', 1) + " dB";
  fVolume->setToolTip(hint);
  // The tolerance skips writes that would change nothing audible. The floating hint appears only
  // while the handle is held, not for keys or wheel.
  if (fPlayer && std::fabs(fPlayer->GetVolume() - level) > 1e-3) {
    fPlayer->SetVolume(static_cast<float>(level));
    if (fVolume->isSliderDown()) QToolTip::showText(QCursor::pos(), hint, fVolume);
  }
}

void TCartPlayerForm::UpdateControls() {
  const bool slider = fCartwall && fCartwall->GetOptions().Contains(coVolumeSlider);
  if (slider != fVolume->isVisible()) {
    fVolume->setVisible(slider);
    update();
  }
  PlaceSideControls();
  if (fPeakmeter) fPeakmeter->SetMuted(!fPlayer || !Active(fPlayer->GetState()));
  // A slider held by the user is left alone, or a player message would pull it away mid-drag.
  if (fPlayer && !fVolume->isSliderDown()) {
    // Without the block, setValue would call VolumeMoved and write the rounded position back: a
    // level of 0.754 puts the slider at 25, which would set the player to 0.75.
    QSignalBlocker block(fVolume);
    fVolume->setValue(100 - static_cast<int>(std::nearbyint(DBToScale(0, fPlayer->GetVolume()) * 100)));
    fVolume->setToolTip(QString::number(fPlayer->GetVolume(), 'f', 1) + " dB");
  }
  // An index below 1 means the slot has no number, and the row stays blank.
  std::string index = fItem && fItem->GetIndex() >= 1 ? std::to_string(fItem->GetIndex()) : "";
  std::string title;
  if (fPlaylistItem) {
    title = fPlaylistItem->GetTitle();
    const std::string artist = fPlaylistItem->GetArtist();
    // The carriage return only separates title and artist; paintEvent turns it into a line break.
    if (fCartwall && fCartwall->GetOptions().Contains(coShowArtist) && !artist.empty()) title += "\r" + artist;
  }
  if (index != fCaptions[0] || title != fCaptions[1]) {
    fCaptions[0] = std::move(index);
    fCaptions[1] = std::move(title);
    update();
  }
  RefreshTime();
}

void TCartPlayerForm::DoProcessMessage(const TMessageRec& iMessage) {
  inherited::DoProcessMessage(iMessage);
  switch (iMessage.MessageType) {
    case MSG_CARTWALLCONTROL_CHANGE:
      // Numbering may have been switched, which changes the row heights, so the layout comes
      // before the controls.
      UpdateLayout();
      update();
      UpdateControls();
      break;
    case MSG_PLAYLISTITEM_CHANGE:
      // The item may have another icon now. UpdateControls compares only texts and colors and
      // would miss that, hence the unconditional repaint as well.
      fIconCacheValid = false;
      UpdateControls();
      update();
      break;
    case MSG_CARTWALLPAGE_CHANGE:
    case MSG_CARTPLAYERCONTROL_CHANGE:
    case MSG_CARTWALLITEM_CHANGE:
      UpdateControls();
      break;
    default:
      break;
  }
}

// Paints from back to front: background, index, icon or title, time, bar, then the design marks
// and the focus frame on top.
void TCartPlayerForm::paintEvent(QPaintEvent*) {
  ++fRepaints;
  QPainter painter(this);
  painter.fillRect(rect(), ColorToQColor(fColor));
  const TColor fontColor = fColors.GetEffectiveColor(fSkin.Colors[fDark ? ccInverseFont : ccNormalFont]);
  painter.setPen(ColorToQColor(fontColor));
  const QRect inner = QRect(0, 0, ContentWidth(), height()).adjusted(2, 0, -2, 0);
  const QRect indexArea(inner.left(), 0, inner.width(), fIndexHeight);
  const int bottom = height() - fProgressHeight;
  const QRect timeArea(inner.left(), bottom - fTimeHeight, inner.width(), fTimeHeight);
  const QRect titleArea(inner.left(), fIndexHeight, inner.width(), bottom - fIndexHeight - fTimeHeight);
  if (fIndexHeight > 0) {
    painter.setFont(SkinFont(cfIndex));
    painter.drawText(indexArea, Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(fCaptions[0]));
  }
  // The icon in place of the title, when the options ask for it and the item has one.
  const int iconSize = std::max(0, titleArea.height() - 2 * fSkin.Dimensions[cdIconMargin]);
  fIconShown = false;
  if (fCartwall && fCartwall->GetOptions().Contains(coShowIcons) && fItem &&
      !fItem->GetOptions().Contains(cioNoIcon) && iconSize > 0 && fPlaylistItem) {
    // Resizing and item changes clear the valid flag; the size test also catches a title area that
    // shrank for another reason, such as the index row appearing.
    if (!fIconCacheValid || fIconCache.width() > iconSize || fIconCache.height() > iconSize) {
      fIconCacheOK = LoadItemIconImage(Instance(), fIconCache, *fPlaylistItem, false, iconSize);
      // Set even when loading failed, so that later repaints draw the title instead of trying the
      // load again.
      fIconCacheValid = true;
    }
    fIconShown = fIconCacheOK;
  }
  if (fIconShown) {
    painter.drawImage(titleArea.center().x() - fIconCache.width() / 2, titleArea.center().y() - fIconCache.height() / 2,
                      fIconCache);
  } else {
    painter.setFont(SkinFont(cfTitle));
    QString title = QString::fromStdString(fCaptions[1]);
    title.replace('\r', '\n');
    painter.drawText(titleArea, Qt::AlignCenter | Qt::TextWordWrap, title);
  }
  painter.setFont(SkinFont(cfTime));
  painter.drawText(timeArea, Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(fCaptions[2]));
  if (fProgressHeight > 0) {
    ISourceControlPtr source = fPlayer ? fPlayer->GetCurrentSourceControl() : nullptr;
    DrawProgressBar(fPlaylistItem, Instance(), source ? source->GetSource() : nullptr, false, fProgressBarOptions,
                    fColors, fSkin.ProgressBarSkin, ProgressRect(), painter);
  }
  if (fDesignMode) {
    // The eight handles on the edges, inside the face.
    const QColor handle =
        ColorToQColor(fColors.GetEffectiveColor(fSkin.Colors[fSelected ? ccResizeNodeActive : ccResizeNodeInactive]));
    // Handles are 5 pixels wide, so on a face 100 wide the right ones start at 95 and end on the
    // last column.
    const int w = width() - 5, h = height() - 5;
    for (const QPoint& at : {QPoint(0, 0), QPoint(w / 2, 0), QPoint(w, 0), QPoint(w, h / 2), QPoint(w, h),
                             QPoint(w / 2, h), QPoint(0, h), QPoint(0, h / 2)})
      painter.fillRect(QRect(at, QSize(5, 5)), handle);
    if (fSelected) {
      painter.setPen(QPen(handle, 2));
      painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
    // The close button.
    const QRect close = CloseButtonRect();
    painter.fillRect(close, ColorToQColor(fColors.GetEffectiveColor(fSkin.Colors[ccResizeNodeInactive])));
    painter.setPen(QPen(ColorToQColor(fColors.GetEffectiveColor(fSkin.Colors[ccInverseFont])), 2));
    painter.drawLine(close.adjusted(5, 5, -5, -5).topLeft(), close.adjusted(5, 5, -5, -5).bottomRight());
    painter.drawLine(close.adjusted(5, 5, -5, -5).topRight(), close.adjusted(5, 5, -5, -5).bottomLeft());
  }
  if (hasFocus()) {
    painter.setPen(QPen(ColorToQColor(fontColor), 1, Qt::DashLine));
    // An outline drawn by Qt reaches one pixel beyond the rectangle's size, so taking 2 off right
    // and bottom leaves the same 1 pixel margin as left and top.
    painter.drawRect(rect().adjusted(1, 1, -2, -2));
  }
}

void TCartPlayerForm::SetDesignState(bool iDesignMode, bool iSelected) {
  if (iDesignMode == fDesignMode && iSelected == fSelected) return;
  fDesignMode = iDesignMode;
  fSelected = iSelected;
  update();
}

void TCartPlayerForm::resizeEvent(QResizeEvent*) {
  UpdateLayout();
  // The icon was loaded for the old title area; a larger face would otherwise keep the small
  // image.
  fIconCacheValid = false;
  PlaceSideControls();
}

void TCartPlayerForm::ClickPlayer() {
  if (fPlayer) fPlayer->Click();
}

// The close button in design mode comes first, then the owner's intercept, which ends the handling
// by returning true. Only then does the press count for the cart.
void TCartPlayerForm::mousePressEvent(QMouseEvent* iEvent) {
  if (iEvent->button() != Qt::LeftButton) return;
  setFocus(Qt::MouseFocusReason);
  if (fDesignMode && CloseButtonRect().contains(iEvent->pos())) {
    if (OnClose) OnClose(*this);
    return;
  }
  if (OnMouseDownIntercept && OnMouseDownIntercept(*this, *iEvent)) return;
  const TCartwallOptions options = fCartwall ? fCartwall->GetOptions() : DEFAULT_CARTWALL_OPTIONS;
  if (options.Contains(coDragItems)) {
    // A press may become a drag, so with coDragItems the click waits for the release.
    fLeftButtonDown = true;
    fPressPosition = iEvent->pos();
  }
  else if (!options.Contains(coIgnoreMouseClicks))
    ClickPlayer();
}

// Returns null for a cart without a playlist item. The data carries a clone, so a drop leaves the
// cart's own item in place; the caller takes over the result.
QMimeData* TCartPlayerForm::DragData() {
  if (!fPlaylistItem) return nullptr;
  IPlaylistPtr items = Instance().GetFactory().CreateTemporaryPlaylist();
  items->Add(fPlaylistItem->Clone());
  QMimeData* data = TPlaylistDropTarget::CreateMimeData(*items);
  TPlaylistDropTarget::MarkSource(*data, this);
  return data;
}

void TCartPlayerForm::mouseMoveEvent(QMouseEvent* iEvent) {
  if (!fLeftButtonDown) return;
  if ((iEvent->pos() - fPressPosition).manhattanLength() < QApplication::startDragDistance()) return;
  // Cleared before the drag starts, so the release that ends it does not also click the player.
  // With a start distance of 10, moving 6 right and 5 down is enough.
  fLeftButtonDown = false;
  // With "Drag items" a copy of the cart's item goes where it is dropped (a playlist, another cell).
  const TCartwallOptions options = fCartwall ? fCartwall->GetOptions() : DEFAULT_CARTWALL_OPTIONS;
  if (!options.Contains(coDragItems)) return;
  QMimeData* data = DragData();
  if (!data) return;
  auto* drag = new QDrag(this);
  // The drag takes ownership of the data, and exec returns only when the drag is over.
  drag->setMimeData(data);
  drag->exec(Qt::CopyAction);
}

// Completes the click that mousePressEvent put off, provided no drag began and the button came up
// inside the face. With coIgnoreMouseClicks a cart can still be dragged but not clicked.
void TCartPlayerForm::mouseReleaseEvent(QMouseEvent* iEvent) {
  if (iEvent->button() != Qt::LeftButton || !fLeftButtonDown) return;
  fLeftButtonDown = false;
  const TCartwallOptions options = fCartwall ? fCartwall->GetOptions() : DEFAULT_CARTWALL_OPTIONS;
  if (options.Contains(coDragItems) && !options.Contains(coIgnoreMouseClicks) && rect().contains(iEvent->pos()))
    ClickPlayer();
}

// The keys work the player even with coIgnoreMouseClicks, which covers the mouse only.
void TCartPlayerForm::keyPressEvent(QKeyEvent* iEvent) {
  if (iEvent->key() == Qt::Key_Space || iEvent->key() == Qt::Key_Return || iEvent->key() == Qt::Key_Enter) {
    ClickPlayer();
    return;
  }
  QWidget::keyPressEvent(iEvent);
}

// Built on first use and kept as a child of the form. Whatever can change between two openings is
// therefore set in the aboutToShow handlers.
QMenu* TCartPlayerForm::PopupMenu() {
  if (fMenu) return fMenu;
  fMenu = new QMenu(this);
  // The true asks the owner's handler for PFL; "Item Properties..." below calls the same handler
  // with false.
  fMenu->addAction(QString::fromStdString(Translate("PFL")), this, [this] {
    if (OnItemProperties) OnItemProperties(*this, true);
  });
  fMenu->addSeparator();
  QMenu* options = fMenu->addMenu(QString::fromStdString(Translate("Options")));
  // Actions are added in the order of the enumeration, because the aboutToShow handler takes an
  // action's place in the menu as its option.
  for (int o = 0; o < TEnum<TCartwallItemOption>::Count(); ++o) {
    const auto option = static_cast<TCartwallItemOption>(o);
    QAction* action = options->addAction(QString::fromStdString(TEnum<TCartwallItemOption>::ToCaption(option)));
    action->setCheckable(true);
    connect(action, &QAction::toggled, this, [this, option](bool iOn) {
      if (!fItem) return;
      // Changes one option in a copy and sets the whole set back, so the others keep their values.
      TCartwallItemOptions value = fItem->GetOptions();
      if (iOn)
        value.Include(option);
      else
        value.Exclude(option);
      fItem->SetOptions(value);
    });
  }
  connect(options, &QMenu::aboutToShow, this, [this, options] {
    const TCartwallItemOptions value = fItem ? fItem->GetOptions() : TCartwallItemOptions();
    const QList<QAction*> actions = options->actions();
    for (int o = 0; o < actions.size(); ++o) {
      // Showing the current options must not count as the user switching them; unblocked, each
      // changed check mark would call SetOptions.
      QSignalBlocker block(actions[o]);
      actions[o]->setChecked(value.Contains(static_cast<TCartwallItemOption>(o)));
    }
  });
  fMenu->addAction(QString::fromStdString(Translate("Cart Settings...")), this, [this] {
    if (OnEditSettings) OnEditSettings(*this);
  });
  fMenu->addSeparator();
  fMenu->addAction(QString::fromStdString(Translate("Copy")), this, [this] {
    // A playlist holding a copy of the cart's item, as the playlists paste it.
    if (!fPlaylistItem) return;
    IPlaylistPtr playlist = Instance().GetFactory().CreatePlaylist();
    // Clones the item so the clipboard's playlist does not share it with the cart.
    playlist->Add(std::dynamic_pointer_cast<IPlaylistItem>(fPlaylistItem->Clone()));
    CopyListToClipboard(*playlist, Clipboard());
  });
  fMenu->addSeparator();
  QAction* close = fMenu->addAction(QString::fromStdString(Translate("Close")), this, [this] {
    if (OnClose) OnClose(*this);
  });
  fMenu->addSeparator();
  fMenu->addAction(QString::fromStdString(Translate("Item Properties...")), this, [this] {
    if (OnItemProperties) OnItemProperties(*this, false);
  });
  connect(fMenu, &QMenu::aboutToShow, this, [this, close] {
    // A cart cannot be closed from the menu while it plays or fades; a slot without a player
    // always can.
    close->setEnabled(!fPlayer || !Active(fPlayer->GetState()));
  });
  return fMenu;
}

// Unlike exec, popup returns at once, so the menu has to outlive this call, which fMenu ensures.
void TCartPlayerForm::contextMenuEvent(QContextMenuEvent* iEvent) { PopupMenu()->popup(iEvent->globalPos()); }

}  // namespace skarvel
