/*
 * Shows one player as a panel and turns clicks, menu entries and text commands into calls on its
 * player control. Data comes in two ways: messages about the player lead to UpdatePlayer, which
 * reads a full snapshot under a read scope and then fills the widgets, while a timer runs Tick for
 * what moves during playback. The status line is painted from texts and colours those two cache.
 * TOrdinaryPlayerForm sets its options and skin sections first and then calls Initialize, which
 * builds the parts, loads the skin and starts observing; commands, menus and drop handling follow.
 */
#include "GUI/Player/PlayerForm.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QSlider>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <map>

#include "Classes/core/Clock.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/ConfigValues.h"
#include "GUI/Framework/DrawingTools.h"
#include "GUI/Item/CueEditor.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Framework/QtServices.h"
#include "Classes/interfaces/Clipboard.h"
#include "GUI/Framework/XMLLayout.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "GUI/Framework/Translate.h"
#include "Instance/services/UserSession.h"
#include "Playlist/FileItemCreation.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "GUI/Framework/Countdown.h"
#include "GUI/Framework/Peakmeter.h"
#include "GUI/Player/PreListenOnAirMark.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Waveform/WaveformDisplay.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "Playlist/engine/PlayoutInterfaces.h"

namespace skarvel {

namespace {

// A widget painted by its owner.
class TPaintBox : public QWidget {
public:
  TPaintBox(QWidget* iParent, std::function<void(QPainter&, const QRect&)> iPaint)
      : QWidget(iParent), fPaint(std::move(iPaint)) {
    // Qt does not erase the background of an opaque widget, so fPaint has to cover the whole
    // rectangle it is given, or old pixels stay.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

protected:
  // Its contents margins are the room above the box: painted over by nothing.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    fPaint(painter, contentsRect());
  }

private:
  std::function<void(QPainter&, const QRect&)> fPaint;
};

// The volume slider's thumb as wide as the skin says, across the track.
class TVolumeSliderStyle : public QProxyStyle {
public:
  // Takes the base style by name: QProxyStyle then creates an instance of its own, whereas a style
  // handed over as a pointer would become its property.
  explicit TVolumeSliderStyle(const QString& iBase) : QProxyStyle(iBase) {}
  // Written by ApplyPartSizes; 20 holds until its first call.
  int ThumbWidth = 20;
  int pixelMetric(PixelMetric iMetric, const QStyleOption* iOption, const QWidget* iWidget) const override {
    // Both metrics get the same value: one is the thumb's extent across the track, the other the
    // thickness the slider reserves for it.
    if (iMetric == PM_SliderControlThickness || iMetric == PM_SliderThickness) return ThumbWidth;
    return QProxyStyle::pixelMetric(iMetric, iOption, iWidget);
  }
};

// Buttons from the left edge, then from the right edge inwards (Start outermost).
constexpr std::array<TPlayerButton, 2> LEFT_BUTTONS = {btnPFL, btnLoop};
// Listed from the right edge inwards, so CreateButtons walks it backwards: btnStart is added first
// and btnClose last, at the edge.
constexpr std::array<TPlayerButton, 6> RIGHT_BUTTONS = {btnClose, btnReset, btnStop, btnFadeOut, btnPause, btnStart};

// The button's name in the configuration ("ShowStartButton"), in an XML layout ("StartButton"), in
// its object name and as its tooltip. The table is indexed by the enum's value, so its order has
// to follow TPlayerButton.
std::string ButtonKey(TPlayerButton iButton) {
  static const std::array<const char*, 8> keys = {"Start", "Stop", "Pause", "Close", "PFL", "Loop", "FadeOut", "Reset"};
  return keys[iButton];
}

// The states that LoadPlayerSkin gives the player's own colour as background, and font colour 0,
// until the skin says otherwise.
bool IsOnAirState(TPlayerState iState) {
  return iState == psPlaying || iState == psFading || iState == psEOF || iState == psPFL;
}

// Nearest integer, halves to the even neighbour.
int RoundEven(double iValue) { return static_cast<int>(std::nearbyint(iValue)); }

}  // namespace

// ---------------------------------------------------------------- drag source

bool TPlayerDragPanel::HasDragData(const TGUID& iType) { return iType == IPlaylist::IID && fPlayer && fPlayer->GetItem(); }

// Wraps the loaded item in a temporary playlist, as the drag data is a list even for one item.
// Another type than IPlaylist raises; a player emptied since HasDragData was asked gives an empty
// list.
IPlaylistPtr TPlayerDragPanel::GetDragData(const TGUID& iType) {
  if (iType != IPlaylist::IID) throw Exception("Invalid data type");
  IPlaylistItemPtr item;
  {
    // Only fetching the item needs the read scope; the list is built after it has ended.
    TReadScope read(*fPlayer);
    item = fPlayer->GetItem();
  }
  IPlaylistPtr result = fInstance.GetFactory().CreateTemporaryPlaylist();
  if (item) result->Add(item);
  return result;
}

// ---------------------------------------------------------------- drag data

namespace {

// Texts of a drag under the clipboard's MIME types, so that lists copy to a
// drag as they copy to the clipboard.
class TMimeClipboard final : public IClipboard {
public:
  // Keeps only a reference, so the QMimeData has to outlive this adapter.
  explicit TMimeClipboard(QMimeData& iData) : fData(iData) {}
  void SetText(const std::string& iFormat, const std::string& iText) override {
    fData.setData(QString::fromStdString(ClipboardMimeType(iFormat)), QByteArray::fromStdString(iText));
  }
  // Returns false and leaves oText untouched when the data lacks the format.
  bool TryGetText(const std::string& iFormat, std::string& oText) override {
    if (!HasFormat(iFormat)) return false;
    oText = fData.data(QString::fromStdString(ClipboardMimeType(iFormat))).toStdString();
    return true;
  }
  bool HasFormat(const std::string& iFormat) override {
    return fData.hasFormat(QString::fromStdString(ClipboardMimeType(iFormat)));
  }

private:
  QMimeData& fData;
};

}  // namespace

// ---------------------------------------------------------------- the panel

TBasePlayerForm::TBasePlayerForm(QWidget* iParent, IPlayerControlPtr iPlayer, IInstanceData& iInstance)
    : QWidget(iParent), TBaseInstanceForm(iInstance, QtMessageLoop()), fPlayerControl(std::move(iPlayer)) {
  // ReadConfiguration passes these sets on as default values, so what a derived constructor puts
  // here before Initialize stands for the keys the configuration leaves out.
  fUsedButtons = TEnumSet<TPlayerButtons>::AllValues();
  fOptions = {poTruncateTime, poFlashEOFWarning, poShowRamp, poVolumeSlider};
  fWaveformOptions = {woVisible, woCurrentPositionLine, woCurrentPositionColor, woCueData};
  try {
    // Failing to get the skin manager is no error for the panel: it goes on with a null manager,
    // and LoadPlayerSkin then works from its built-in values.
    fSkinManager = GetInstanceSkinManager(iInstance);
  } catch (const std::exception&) {
    fSkinManager = nullptr;
  }
  // Without a skin manager the default skin's colours, never an empty table.
  auto defaults = std::make_shared<TSkinPalette>();
  defaults->Table = DefaultSkinColorTable();
  fColorsSource = fSkinManager ? std::shared_ptr<ISkinColors>(fSkinManager) : std::shared_ptr<ISkinColors>(defaults);
}

// The timer stops first so that no tick reads the player during teardown; then the observation
// begun in Initialize ends.
TBasePlayerForm::~TBasePlayerForm() {
  if (fTimer) fTimer->stop();
  if (MessageQueue() && fPlayerControl) MessageQueue()->EndObserve(fPlayerControl);
}

// The option sets and the buttons take their present value as the default, so a missing key
// changes nothing. Display mode and time formats have fixed defaults instead. Without a
// configuration the constructor's settings stay.
void TBasePlayerForm::ReadConfiguration() {
  auto config = Instance().GetConfig();
  if (!config) return;
  const std::string& section = fConfigSection;
  fOptions = TEnumSet<TPlayerOptions>::FromConfig(config, "gui", section, fOptions);
  fProgressBarOptions = TEnumSet<TProgressBarOptions>::FromConfig(config, "gui", section, fProgressBarOptions, "ProgressBar");
  fWaveformOptions = TEnumSet<TWaveformOptions>::FromConfig(config, "gui", section, fWaveformOptions, "Waveform");
  for (int b = 0; b < 8; ++b) {
    const auto button = TPlayerButton(b);
    const bool used = config->ReadOnOff("gui", section, "Show" + ButtonKey(button) + "Button", fUsedButtons.Contains(button));
    if (used)
      fUsedButtons.Include(button);
    else
      fUsedButtons.Exclude(button);
  }
  fDisplayMode =
      TEnum<TPlayerDisplayMode>::FromKey(config->ReadString("gui", section, "DisplayMode", "Remain"), dmRemain);
  fTimeFormatRemain = config->ReadString("gui", section, "TimeFormatRemain", "nn:ss");
  fTimeFormatElapsed = config->ReadString("gui", section, "TimeFormatElapsed", "nn:ss");
  fTimeFormatRamp = config->ReadString("gui", section, "TimeFormatRamp", "ss");
  // Read from "General" rather than the player's own section, so players share one separator.
  fRampSeparator = config->ReadString("gui", "General", "RampSeparator", "/");
  fPeakmeterOptions = TEnumSet<TPeakmeterOptions>::FromConfig(config, "gui", section, fPeakmeterOptions, "Peakmeter");
  const std::string click = config->ReadString("gui", section, "ClickCommand", "");
  fClickCommand = pcNone;
  // Accepts only the name of a command from pcStart to pcClose. With an empty or unknown name
  // pcNone stays, and a press on the panel may then start a drag instead.
  for (int c = pcStart; c <= pcClose; ++c)
    if (!click.empty() && SameTextASCII(click, PlayerCommandToString(TPlayerCommand(c)))) fClickCommand = TPlayerCommand(c);
}

// Builds the panel once. It is to be called from the most derived constructor: UpdatePlayer at the
// end calls UpdateEnabledButtons, and an override is reached only when its class is already under
// construction. The order inside matters too: parts, skin, buttons, custom layout, then
// observation and timer.
void TBasePlayerForm::Initialize() {
  ReadConfiguration();
  auto* outer = new QHBoxLayout(this);
  // In this one pixel the form's own background shows, which LoadPlayerSkin sets to the border
  // colour: it is the panel's border.
  outer->setContentsMargins(1, 1, 1, 1);
  fMain = new QWidget(this);
  fMain->setObjectName("pnlMain");
  fMain->setAutoFillBackground(true);
  outer->addWidget(fMain);
  auto* mainLayout = new QHBoxLayout(fMain);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  mainLayout->setSpacing(0);
  fInner = new QWidget(fMain);
  auto* inner = new QVBoxLayout(fInner);
  inner->setContentsMargins(1, 0, 1, 1);
  // The room between the parts is each part's top margin: a hidden part takes its own along.
  inner->setSpacing(0);
  QFont labelFont("Arial");
  labelFont.setPixelSize(16);
  labelFont.setBold(true);
  fTitle = new QLabel(fInner);
  fArtist = new QLabel(fInner);
  for (QLabel* label : {fTitle, fArtist}) {
    label->setFont(labelFont);
    // Angle brackets in a title are shown as they are, not read as rich text.
    label->setTextFormat(Qt::PlainText);
    // Without it a long title's size hint would become the label's minimum and push the panel
    // wider; now the text is cut off instead.
    label->setMinimumWidth(1);
  }
  // PaintStatus draws name, state and time here. The box has the only stretch factor in the
  // column, so spare height goes to it.
  fStatus = new TPaintBox(fInner, [this](QPainter& p, const QRect& r) { PaintStatus(p, r); });
  fStatus->setMinimumHeight(20);
  fStatus->setContentsMargins(0, 1, 0, 0);
  // Mouse events of the status line and the main panel go through eventFilter, where clicks become
  // mode changes, commands or drags.
  fStatus->installEventFilter(this);
  fMain->installEventFilter(this);
  fWaveformPanel = new QWidget(fInner);
  auto* waveformLayout = new QHBoxLayout(fWaveformPanel);
  waveformLayout->setContentsMargins(0, 0, 0, 0);
  fWaveformDisplay = new TWaveformDisplay(fWaveformPanel, Instance());
  fWaveformDisplay->SetOptions(fWaveformOptions);
  fWaveformDisplay->OnGetPosition = [this] { return WaveformGetPosition(); };
  // Seeking needs woSeeking and a source that can be cued; other requests from the waveform leave
  // the position alone.
  fWaveformDisplay->OnSetPosition = [this](double iPosition) {
    if (!fWaveformOptions.Contains(woSeeking)) return;
    {
      TReadScope read(*fPlayerControl);
      IAudioSourcePtr source = CurrentSource();
      if (source && source->IsCueable()) source->SetPosition(iPosition);
    }
    // After the block, since UpdatePlayer opens a read scope of its own.
    UpdatePlayer();
  };
  waveformLayout->addWidget(fWaveformDisplay);
  fProgressBar = new TPaintBox(fInner, [this](QPainter& p, const QRect& r) {
    // Item and source are taken under one read scope, so they belong together; the drawing itself
    // runs outside it.
    IPlaylistItemPtr item;
    IAudioSourcePtr source;
    {
      TReadScope read(*fPlayerControl);
      item = fPlayerControl->GetItem();
      source = CurrentSource();
    }
    try {
      DrawProgressBar(item, Instance(), source, true, fProgressBarOptions, *fColorsSource, fProgressBarSkin, r, p);
    } catch (const std::exception&) {
      // The source went away under the paint: the next tick draws again.
    }
  });
  fButtonRow = new QWidget(fInner);
  // Shown only where an XML layout places them.
  fNameLabel = new QLabel(fButtonRow);
  fStateLabel = new QLabel(fButtonRow);
  fTimeLabel = new QLabel(fButtonRow);
  for (QLabel* label : {fNameLabel, fStateLabel, fTimeLabel}) {
    label->setTextFormat(Qt::PlainText);
    label->hide();
  }
  fTimeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  fTimeLabel->installEventFilter(this);
  inner->addWidget(fTitle);
  inner->addWidget(fArtist);
  inner->addWidget(fStatus, 1);
  inner->addWidget(fWaveformPanel);
  inner->addWidget(fProgressBar);
  inner->addWidget(fButtonRow);
  mainLayout->addWidget(fInner, 1);

  fPeakmeter = new TPeakmeter(fMain, Instance().GetConfig().get());
  fPeakmeter->setFixedWidth(26);
  fPeakmeter->SetOrientation(poVertical);
  fPeakmeter->SetLevelInfo(fPlayerControl->GetLevelInfo());
  fPeakmeter->SetOptions(fPeakmeterOptions);
  fPeakmeter->setVisible(fPeakmeterOptions.Contains(pmoVisible));
  mainLayout->addSpacing(3);
  mainLayout->addWidget(fPeakmeter);
  mainLayout->addSpacing(3);
  fVolume = new QSlider(Qt::Vertical, fMain);
  fVolume->setRange(0, 100);
  fVolume->setTickPosition(QSlider::TicksLeft);
  fVolume->setTickInterval(6);
  // Inverted, so 0 lies at the top. The value counts downwards from full level, which is why both
  // conversions subtract it, from 1 or from 100.
  fVolume->setInvertedAppearance(true);
  auto* sliderStyle = new TVolumeSliderStyle(QApplication::style()->name());
  // QWidget::setStyle takes no ownership, so the slider as parent has to delete the style.
  sliderStyle->setParent(fVolume);
  fVolume->setStyle(sliderStyle);
  mainLayout->addWidget(fVolume);
  connect(fVolume, &QSlider::valueChanged, this, [this](int iValue) {
    // Set while UpdateVolumeSlider moves the slider: the player's own level must not come back to
    // it rounded to a whole slider step.
    if (fDontUpdateVolumeSlider) return;
    // Slider 0 is 1, the top of the scale; 25 gives 1 - 0.25 = 0.75 and 100 gives 0. ScaleToDB
    // turns that into the dB value the player takes.
    const double level = ScaleToDB(0, 1 - iValue / 100.0);
    fPlayerControl->SetVolume(static_cast<float>(level));
    const QString hint = QString::number(level, 'f', 1) + " dB";
    fVolume->setToolTip(hint);
    // The presenter sees the level while moving the slider.
    if (fVolume->isSliderDown()) QToolTip::showText(QCursor::pos(), hint, fVolume);
  });

  fWaveformPanel->setVisible(fWaveformOptions.Contains(woVisible));
  fProgressBar->setVisible(fProgressBarOptions.Contains(pboEnabled));
  ApplyPartSizes();
  // Before CreateButtons, which needs the skin's button size, and after the waveform and the
  // volume slider, whose skin and width it sets. It also reads the name of the XML layout.
  LoadPlayerSkin();
  CreateButtons();
  fButtonRow->setVisible(!fUsedButtons.Empty());
  // Only now do the buttons exist, which the layout places along with the other parts.
  if (!fCustomLayoutFile.empty()) LoadXMLLayout();
  fDragPanel = std::make_unique<TPlayerDragPanel>(Instance(), fPlayerControl);
  // From here on the player's messages reach DoProcessMessage; the parts it refreshes have been
  // built by now.
  if (MessageQueue()) MessageQueue()->BeginObserve(fPlayerControl);
  FollowSkinChanges(*this);
  SetGUIOptions(fOptions);
  fPopup = new QMenu(this);
  // Ticks and enabled entries are renewed at each opening, so nothing has to keep the menu up to
  // date in between.
  connect(fPopup, &QMenu::aboutToShow, this, [this] { UpdatePopupMenu(); });
  fTimer = new TClockTimer(this);
  fTimer->setInterval(UPDATE_INTERVAL_MS);
  connect(fTimer, &TClockTimer::timeout, this, [this] { Tick(); });
  fTimer->start();
  // Fills the panel for the first time; for an idle player Tick would not do it, except in
  // dmBacktime.
  UpdatePlayer();
}

// Makes a button only for members of fUsedButtons. The others have no widget in fButtons, which is
// why the loops over that array test for null.
void TBasePlayerForm::CreateButtons() {
  // Icons take 0.8 of the button: 38 pixels give 30.4, rounded to 30.
  fImages = MakeButtonImages(RoundEven(0.8 * fButtonSize));
  auto* row = new QHBoxLayout(fButtonRow);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(1);
  auto make = [&](TPlayerButton iButton) {
    if (!fUsedButtons.Contains(iButton)) return;
    auto* button = new TSKCustomGraphicButton(fButtonRow);
    button->setFixedSize(fButtonSize, fButtonSize);
    button->SetGlyph(fImages);
    // The image list is in enum order, so the button's value is the index of its picture.
    button->SetGlyphIndex(iButton);
    button->setToolTip(QString::fromStdString(ButtonKey(iButton)));
    button->setObjectName(QString::fromStdString(ButtonKey(iButton) + "Button"));
    // A press, not the release, runs the command: a presenter hits the button once.
    button->installEventFilter(this);
    fButtons[iButton] = button;
    row->addWidget(button);
  };
  for (TPlayerButton b : LEFT_BUTTONS) make(b);
  // Beside PFL: whether the player's pre-listen reaches the listeners.
  if (fUsedButtons.Contains(btnPFL)) {
    fOnAirMark = new TPreListenOnAirMark(fButtonRow, Instance(), {PreListenNode()});
    row->addWidget(fOnAirMark);
  }
  // The stretch takes up the free width and so splits the row into a left and a right group.
  row->addStretch(1);
  for (auto it = RIGHT_BUTTONS.rbegin(); it != RIGHT_BUTTONS.rend(); ++it) make(*it);
}

// The list has the panel as its parent and lives as long as the panel, unless ApplyButtonSize
// replaces it earlier.
TImageList* TBasePlayerForm::MakeButtonImages(int iSize) {
  auto* images = new TImageList(iSize, iSize, this);
  for (const QIcon& icon : TSVGCache::Instance().CreateEnumImageList<TPlayerButton>(iSize, "player"))
    images->Add(icon.pixmap(iSize, iSize));
  return images;
}

void TBasePlayerForm::ApplyButtonSize() {
  // Buttons as wide as the row is high, their icons 0.8 of it.
  const int iconSize = RoundEven(0.8 * fButtonSize);
  TImageList* images = fImages;
  // New pictures only if the icon size changed: going from 38 to 50 means 40 instead of 30, while
  // an equal size keeps the list.
  if (!images || images->Width() != iconSize) images = MakeButtonImages(iconSize);
  for (auto* button : fButtons)
    if (button) {
      button->setFixedSize(fButtonSize, fButtonSize);
      button->SetGlyph(images);
    }
  // The old list goes only after the buttons have been pointed at the new one, so none of them
  // draws from a deleted list.
  if (images != fImages) {
    if (fImages) fImages->deleteLater();
    fImages = images;
  }
}

// Handles left-button events for the buttons, the status line, the time label and the panel, in
// that order; anything else takes Qt's usual path. Returning true swallows the event, false lets
// the watched widget see it as well.
bool TBasePlayerForm::eventFilter(QObject* iWatched, QEvent* iEvent) {
  const QEvent::Type type = iEvent->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
    return QWidget::eventFilter(iWatched, iEvent);
  auto* mouse = static_cast<QMouseEvent*>(iEvent);
  if (mouse->button() != Qt::LeftButton) return QWidget::eventFilter(iWatched, iEvent);
  for (int b = 0; b < 8; ++b)
    if (fButtons[b] == iWatched) {
      // The filter runs ahead of the button's own handling, so it has to check isEnabled itself.
      // The second press of a double click arrives as MouseButtonDblClick and runs no command.
      if (type == QEvent::MouseButtonPress && fButtons[b]->isEnabled()) ExecuteButton(TPlayerButton(b));
      // Not swallowed, so the button still gets its press and release.
      return false;
    }
  if (iWatched == fStatus || iWatched == fTimeLabel) {
    if (type == QEvent::MouseButtonPress) {
      // The time label of a layout counts as a press on the time text wherever it is hit.
      StatusPressed(iWatched == fTimeLabel ? fTimeRect.center() : mouse->position().toPoint(), mouse->modifiers());
    } else if (fTimeClicked && type == QEvent::MouseButtonRelease) {
      // Remain, Elapsed, Both, and back to Remain; Backtime leaves to Remain.
      SetDisplayMode(fDisplayMode == dmRemain ? dmElapsed : fDisplayMode == dmElapsed ? dmBoth : dmRemain);
    } else if (fTimeClicked && type == QEvent::MouseButtonDblClick) {
      SetDisplayMode(dmBacktime);
    }
    return true;
  }
  // A press that the title or artist label leaves unhandled reaches fMain by Qt's propagation to
  // the parent. In an XML layout the panels carry this filter as well.
  if (iWatched != fStatus && type == QEvent::MouseButtonPress && (iWatched == fMain || fCustomLayout)) {
    PanelPressed(mouse->modifiers());
    return true;
  }
  return QWidget::eventFilter(iWatched, iEvent);
}

// Moves the parts out of the standard column into the places an XML file gives them. An error is
// logged as a warning and not passed on. The file is read and its root checked before a part is
// touched, so a missing or unreadable file leaves the standard layout in place.
void TBasePlayerForm::LoadXMLLayout() {
  try {
    std::filesystem::path file(fCustomLayoutFile);
    // A relative name is one in the configuration folder; the process's folder stays as it is.
    if (file.is_relative()) file = std::filesystem::path(Instance().GetRootFolder()) / "config" / file;
    auto document = Instance().GetFactory().CreateXMLDocument();
    document->LoadFromFile(file.string());
    ISXMLNodePtr root = document->GetDocumentElement();
    if (!root) throw Exception("The file holds no layout");
    // The names an XML layout uses for the parts; the buttons that were created follow as
    // "StartButton" and so on.
    std::map<std::string, QWidget*> parts = {{"Title", fTitle},         {"Artist", fArtist},
                                             {"Waveform", fWaveformPanel}, {"ProgressBar", fProgressBar},
                                             {"VolumeSlider", fVolume},  {"Name", fNameLabel},
                                             {"State", fStateLabel},     {"Time", fTimeLabel},
                                             {"Status", fStatus},        {"Peakmeter", fPeakmeter}};
    for (int b = 0; b < 8; ++b)
      if (fButtons[b]) parts[ButtonKey(TPlayerButton(b)) + "Button"] = fButtons[b];
    // Each part leaves its old parent and is hidden first, so one that the file does not place
    // stays out of sight.
    for (auto& [name, part] : parts) {
      part->setParent(fMain);
      part->hide();
      part->setContentsMargins(0, 0, 0, 0);
    }
    fInner->hide();
    fButtonRow->hide();
    // GetOptimalHeight returns this value: the layout's Height, or the present height if it names
    // none.
    fCustomHeight = height();
    if (root->HasAttribute("Height")) fCustomHeight = std::stoi(root->GetAttribute("Height"));
    std::vector<QWidget*> panels;
    BuildXMLLayout(fMain, parts, XMLLayoutElements(root), &panels);
    // The panels paint no background of their own and take presses as fMain does.
    for (QWidget* panel : panels) {
      panel->setAttribute(Qt::WA_NoSystemBackground);
      panel->installEventFilter(this);
    }
    // Set before ApplyPartSizes, which then drops the room above the parts.
    fCustomLayout = true;
    ApplyPartSizes();
  } catch (const std::exception& e) {
    if (auto log = Instance().GetSystemLog())
      log->Log(lcWarning, TranslateFmt("Error loading XML layout for %s: %s", {fConfigSection, e.what()}));
  }
}

// Decides at the press whether the time text was hit, which the release relies on. With a click
// command configured a plain click belongs to the command, so the time text then needs Shift; a
// press that does not count for it goes on to PanelPressed.
void TBasePlayerForm::StatusPressed(const QPoint& iAt, Qt::KeyboardModifiers iModifiers) {
  const bool shift = iModifiers & Qt::ShiftModifier;
  fTimeClicked = fTimeRect.width() > 0 && fTimeRect.contains(iAt) && (fClickCommand == pcNone || shift);
  if (!fTimeClicked) PanelPressed(iModifiers);
}

// Gives null if no item is loaded, which PanelPressed takes as nothing to drag. Otherwise the data
// holds the item in the clipboard's formats and a mark naming this panel as the source.
std::unique_ptr<QMimeData> TBasePlayerForm::CreateDragMimeData() {
  if (!fDragPanel->HasDragData(IPlaylist::IID)) return nullptr;
  IPlaylistPtr playlist = fDragPanel->GetDragData(IPlaylist::IID);
  auto data = std::make_unique<QMimeData>();
  TMimeClipboard clipboard(*data);
  CopyListToClipboard(*playlist, clipboard);
  TPlaylistDropTarget::MarkSource(*data, this);
  return data;
}

// With a click command set a press runs it; Shift, or having no command, makes the press a drag if
// poDragging allows it.
void TBasePlayerForm::PanelPressed(Qt::KeyboardModifiers iModifiers) {
  if (fClickCommand == pcNone || (iModifiers & Qt::ShiftModifier)) {
    // With dragging allowed a press on the panel picks up the loaded item.
    if (!fOptions.Contains(poDragging)) return;
    if (std::unique_ptr<QMimeData> data = CreateDragMimeData()) {
      auto* drag = new QDrag(this);
      // QDrag takes over the mime data, hence release(); the drag object itself is deleted by Qt.
      drag->setMimeData(data.release());
      // Copying is the only action offered, so the item stays in the player.
      drag->exec(Qt::CopyAction);
    }
    return;
  }
  TUpdateScope update(*fPlayerControl);
  fPlayerControl->ExecutePlayerCommand(fClickCommand);
  update.End();
}

// Turns the sizes read from the skin into fixed widget heights. The margin lies inside the widget
// and is therefore added: a bar of 20 with margin 2 becomes 22 high and still has 20 to draw on.
void TBasePlayerForm::ApplyPartSizes() {
  // Parts an XML layout places have no room of their own above them.
  const auto size = [this](QWidget* iPart, int iHeight, int iMargin) {
    const int margin = fCustomLayout ? 0 : iMargin;
    iPart->setContentsMargins(0, margin, 0, 0);
    iPart->setFixedHeight(iHeight + margin);
  };
  size(fWaveformPanel, fWaveformHeight, fWaveformMargin);
  size(fProgressBar, fProgressBarHeight, fProgressBarMargin);
  size(fButtonRow, fButtonSize, 1);
  fVolume->setFixedWidth(fVolumeSliderWidth);
  if (auto* style = dynamic_cast<TVolumeSliderStyle*>(fVolume->style())) {
    style->ThumbWidth = fVolumeSliderThumbWidth;
    // Qt does not notice a changed style metric by itself, so both the layout and the picture have
    // to be told.
    fVolume->updateGeometry();
    fVolume->update();
  }
}

void TBasePlayerForm::RealignParts() {
  if (auto* layout = static_cast<QVBoxLayout*>(fInner->layout())) {
    for (QWidget* part : {fWaveformPanel, fProgressBar, fButtonRow}) layout->removeWidget(part);
    for (QWidget* part : {fWaveformPanel, fProgressBar, fButtonRow}) layout->addWidget(part);
  }
}

// ---------------------------------------------------------------- skin

void TBasePlayerForm::SetSkinColors(std::shared_ptr<ISkinColors> iColors) {
  if (!iColors) return;
  // Set before LoadPlayerSkin, which resolves its colours through this source.
  fColorsSource = std::move(iColors);
  if (fWaveformDisplay) fWaveformDisplay->SetSkinColors(fColorsSource);
  LoadPlayerSkin();
  UpdatePlayer();
}

void TBasePlayerForm::SetSkinManager(ISkinManagerPtr iSkinManager) {
  if (!iSkinManager) return;
  fSkinManager = iSkinManager;
  // The manager is the colour source as well. This call reloads the skin from its sections, and
  // the button size read there is applied afterwards.
  SetSkinColors(std::move(iSkinManager));
  ApplyButtonSize();
}

// Computes the look in three steps: built-in defaults, the skin sections merged over them, and
// symbolic colours resolved to real ones. Starting from the defaults each time keeps colours and
// fonts of an earlier skin from lingering. It runs in Initialize and again on each skin change.
void TBasePlayerForm::LoadPlayerSkin() {
  std::array<TColorConfig, PLAYER_STATE_COUNT> colors;
  const TColorConfig playerColor = TColorConfig(fPlayerControl->GetColor());
  for (int s = 0; s < PLAYER_STATE_COUNT; ++s)
    colors[s] = IsOnAirState(TPlayerState(s)) ? playerColor : TColorConfig(stcPanel);
  for (int c = 0; c < PLAYER_FONT_CATEGORY_COUNT; ++c)
    for (int s = 0; s < PLAYER_STATE_COUNT; ++s) {
      // In the order of TPlayerFontCategory, as the category is the index.
      static const std::array<TFontConfig, PLAYER_FONT_CATEGORY_COUNT> defaults = {
          TFontConfig{"Arial", 48, 0, {}}, TFontConfig{"Arial", 32, 0, {}}, TFontConfig{"Arial", 12, fsBold, {}},
          TFontConfig{"Arial", 12, fsBold, {}}, TFontConfig{"Arial Narrow", 20, 0, {}}};
      fFonts[c][s] = defaults[c];
      fFonts[c][s].Color = IsOnAirState(TPlayerState(s)) ? TColorConfig(TColor(0)) : TColorConfig(syscolWindowText);
    }
  fProgressBarSkin = TProgressBarSkin::CreateDefault();
  fStatusHeightAdjustment = 2;
  TColorConfig border = TColorConfig(syscolWindowFrame);
  fRampPrefix = "R ";
  fWaveformDisplay->Skin().LoadDefaults();

  // The sections in order, later ones winning key by key.
  auto merged = TConfigStringList::Create();
  // With "Player" first and the player's own section last, a ButtonSize in the latter replaces the
  // general one, while keys it lacks keep their earlier value.
  if (fSkinManager)
    for (const std::string& section : fSkinSections)
      if (IConfigValuesPtr values = fSkinManager->GetSectionValues(section))
        for (int i = 0; i < values->GetCount(); ++i) merged->WriteString(values->GetName(i), values->GetValueFromIndex(i));
  for (int s = 0; s < PLAYER_STATE_COUNT; ++s) {
    // The general colour comes first, then the state's own key, which wins for that state.
    colors[s].FromString(merged->ReadString("Color", ""));
    colors[s].FromString(merged->ReadString(TEnum<TPlayerState>::ToKey(TPlayerState(s)) + "Color", ""));
  }
  fProgressBarSkin.LoadSkin(*merged, "ProgressBar");
  border.FromString(merged->ReadString("BorderColor", ""));
  fRampPrefix = merged->ReadString("RampPrefix", fRampPrefix);
  // Only remembered here: the layout itself is loaded by Initialize once the buttons exist or,
  // after a skin change, further down.
  fCustomLayoutFile = merged->ReadString("XMLLayout", "");
  for (int c = 0; c < PLAYER_FONT_CATEGORY_COUNT; ++c)
    for (int s = 0; s < PLAYER_STATE_COUNT; ++s) {
      const std::string state = TEnum<TPlayerState>::ToKey(TPlayerState(s));
      const std::string category = TEnum<TPlayerFontCategory>::ToKey(TPlayerFontCategory(c));
      // From general to specific, later ones winning: a key for one category in one state beats
      // the category's, which beats the state's, which beats the plain one.
      for (const std::string& prefix : {std::string(), state, category, state + category}) {
        fFonts[c][s].Load(merged, prefix);
        fFonts[c][s].Color.FromString(merged->ReadString(prefix + "FontColor", ""));
      }
    }
  fStatusHeightAdjustment = merged->ReadInteger("StatusHeightAdjustment", 2);
  // Unlike the part sizes below, a missing button size goes back to 38 and does not keep the
  // former skin's value.
  fButtonSize = std::max(1, merged->ReadInteger("ButtonSize", 38));
  // A size the skin leaves out stays as it is; margins are 0 or more.
  fProgressBarHeight = std::max(1, merged->ReadInteger("ProgressBarHeight", fProgressBarHeight));
  fProgressBarMargin = std::max(0, merged->ReadInteger("ProgressBarMargin", fProgressBarMargin));
  fWaveformHeight = std::max(1, merged->ReadInteger("WaveformHeight", fWaveformHeight));
  fWaveformMargin = std::max(0, merged->ReadInteger("WaveformMargin", fWaveformMargin));
  fVolumeSliderWidth = std::max(1, merged->ReadInteger("VolumeSliderWidth", fVolumeSliderWidth));
  // Without a key the thumb is 15 narrower than the slider: 35 gives 20, while 10 would give -5
  // and is raised to 1.
  fVolumeSliderThumbWidth = std::max(1, merged->ReadInteger("VolumeSliderThumbWidth", fVolumeSliderWidth - 15));
  ApplyPartSizes();
  // The general "Waveform" section is loaded first and this player's keys with the prefix
  // "Waveform" after it, so the player's own settings win.
  if (fSkinManager)
    if (IConfigValuesPtr values = fSkinManager->GetSectionValues("Waveform")) fWaveformDisplay->Skin().LoadSkin(*values, "");
  fWaveformDisplay->Skin().LoadSkin(*merged, "Waveform");

  // Resolved once and kept, so that GetStateColor can pick a colour by state on each tick without
  // asking the skin.
  for (int s = 0; s < PLAYER_STATE_COUNT; ++s) fColors[s] = fColorsSource->GetEffectiveColor(colors[s]);
  // A skin that names a layout later than the panel's creation (a skin change) lays it out now.
  if (fButtons[btnStart] && !fCustomLayout && !fCustomLayoutFile.empty()) LoadXMLLayout();
  fBorderColor = fColorsSource->GetEffectiveColor(border);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ColorToQColor(fBorderColor));
  setPalette(palette);
  setAutoFillBackground(true);
  if (OnAppearanceChanged) OnAppearanceChanged(this);
}

// The colour comes back through oColor, which may be null, because a QFont carries none.
QFont TBasePlayerForm::FontOf(TPlayerFontCategory iCategory, TPlayerState iState, TColor* oColor) const {
  const TFontConfig& config = fFonts[iCategory][iState];
  if (oColor) *oColor = fColorsSource->GetEffectiveColor(config.Color);
  return FontToQFont(TFont{config.Name, config.Size, config.Style, 0});
}

// ---------------------------------------------------------------- options

void TBasePlayerForm::SetGUIOptions(const TPlayerOptions& iOptions) {
  fOptions = iOptions;
  for (auto* button : fButtons)
    if (button) {
      button->SetTransparent(fOptions.Contains(poTransparentButtons));
      button->DoubleBuffered = !fOptions.Contains(poTransparentButtons);
    }
  // An XML layout decides itself where title, artist and volume slider go, so nothing is moved or
  // shown here.
  if (fCustomLayout) return;
  if (auto* layout = static_cast<QVBoxLayout*>(fInner->layout())) {
    // Taken out and put back at 0 and 1, above the status line. The pixel of room belongs to the
    // position, not to the label: whichever comes second gets it.
    layout->removeWidget(fTitle);
    layout->removeWidget(fArtist);
    const bool swap = fOptions.Contains(poSwapArtistTitle);
    QLabel* first = swap ? fArtist : fTitle;
    QLabel* second = swap ? fTitle : fArtist;
    layout->insertWidget(0, first);
    layout->insertWidget(1, second);
    first->setContentsMargins(0, 0, 0, 0);
    second->setContentsMargins(0, 1, 0, 0);
  }
  fVolume->setVisible(fOptions.Contains(poVolumeSlider));
}

void TBasePlayerForm::SetProgressBarOptions(const TProgressBarOptions& iOptions) {
  // Setting equal options causes neither a refresh nor an OnAppearanceChanged; the waveform and
  // peakmeter setters do the same.
  if (iOptions == fProgressBarOptions) return;
  const bool wasVisible = fProgressBarOptions.Contains(pboEnabled);
  fProgressBarOptions = iOptions;
  fProgressBar->setVisible(fProgressBarOptions.Contains(pboEnabled));
  if (wasVisible != fProgressBarOptions.Contains(pboEnabled)) RealignParts();
  UpdatePlayer();
  if (OnAppearanceChanged) OnAppearanceChanged(this);
}

void TBasePlayerForm::SetWaveformOptions(const TWaveformOptions& iOptions) {
  if (iOptions == fWaveformOptions) return;
  const bool wasVisible = fWaveformOptions.Contains(woVisible);
  fWaveformOptions = iOptions;
  fWaveformDisplay->SetOptions(iOptions);
  fWaveformPanel->setVisible(fWaveformOptions.Contains(woVisible));
  if (wasVisible != fWaveformOptions.Contains(woVisible)) RealignParts();
  UpdatePlayer();
  if (OnAppearanceChanged) OnAppearanceChanged(this);
}

void TBasePlayerForm::SetPeakmeterOptions(const TPeakmeterOptions& iOptions) {
  if (iOptions == fPeakmeterOptions) return;
  fPeakmeterOptions = iOptions;
  fPeakmeter->SetOptions(iOptions);
  fPeakmeter->setVisible(iOptions.Contains(pmoVisible));
  UpdatePlayer();
  if (OnAppearanceChanged) OnAppearanceChanged(this);
}

void TBasePlayerForm::contextMenuEvent(QContextMenuEvent* iEvent) {
  // The base class puts no entries into fPopup, so a panel that adds none shows no menu.
  if (fPopup && !fPopup->isEmpty()) fPopup->popup(iEvent->globalPos());
}

void TBasePlayerForm::SetDisplayMode(TPlayerDisplayMode iMode) {
  fDisplayMode = iMode;
  UpdatePlayer();
}

// ---------------------------------------------------------------- reading the player

IAudioSourcePtr TBasePlayerForm::CurrentSource() {
  // While PFL is on, time, progress bar, waveform and seeking follow the preview source rather
  // than the one on air. The callers hold a read scope.
  return fPlayerControl->GetPFL() ? fPlayerControl->GetPFLSource() : fPlayerControl->GetSource();
}

// A loaded item has no word of its own: next in line with a cue-in above 0 gives "NEXT CUE ",
// neither gives an empty text. PFL goes in front of whatever the state yields, as in "PFL NEXT ".
std::string TBasePlayerForm::GetStateText() {
  std::string text;
  switch (fPlayerControl->GetState()) {
    case psLoading: text = "LOADING"; break;
    case psLoaded: {
      if (fPlayerControl->GetIsNext()) text = "NEXT ";
      IPlaylistItemPtr item = fPlayerControl->GetItem();
      if (item && item->IsCueable() && item->GetEffectiveCuePosition(ptCueIn) > 0) text += "CUE ";
      break;
    }
    case psPlaying: text = "ON AIR"; break;
    case psFading: text = "FADE"; break;
    case psEOF: text = "EOF"; break;
    case psError: text = "ERROR"; break;
    case psPaused: text = "PAUSE"; break;
    default: break;
  }
  return fPlayerControl->GetPFL() ? "PFL " + text : text;
}

// An error's message takes the place of the title. A dynamic title comes first, with the item's
// own title in brackets behind it; Tick keeps fLastDynamicTitle.
std::string TBasePlayerForm::GetTitleText() {
  IPlaylistItemPtr item = fPlayerControl->GetItem();
  if (!item) return {};
  if (fPlayerControl->GetState() == psError) return fPlayerControl->GetErrorMessage();
  if (!fLastDynamicTitle.empty()) return fLastDynamicTitle + " [" + item->GetTitle() + "]";
  return item->GetTitle();
}

// Empty unless item and source can both be cued. PFL tries the ramp time first whatever the ramp
// options say; otherwise poShowRamp decides, for playing and fading, or for other states too with
// poShowRampWhenIdle. When there is no ramp text the display mode takes over.
std::string TBasePlayerForm::GetTimeText() {
  IPlaylistItemPtr item = fPlayerControl->GetItem();
  IAudioSourcePtr source = CurrentSource();
  if (!item || !source || !item->IsCueable() || !source->IsCueable()) return {};
  const bool pfl = fPlayerControl->GetPFL();
  const TPlayerState state = fPlayerControl->GetState();
  const bool truncate = fOptions.Contains(poTruncateTime);
  if (pfl || (fOptions.Contains(poShowRamp) &&
              (state == psPlaying || state == psFading || fOptions.Contains(poShowRampWhenIdle)))) {
    const std::string ramp = FormatRampTimeValues(item, source, fTimeFormatRamp, fRampSeparator, false, truncate,
                                                  fOptions.Contains(poNearestRamp));
    if (!ramp.empty()) return fRampPrefix + ramp;
  }
  const double position = source->GetPosition();
  // PFL counts down to the source's full length, playback on air to the item's display end.
  const double end = pfl ? source->GetDuration() : item->GetEffectiveDisplayEnd();
  TPlayerDisplayMode mode = fDisplayMode;
  // The end as a time of day applies to playback on air; in PFL the remaining time stands in for
  // it.
  if (pfl && mode == dmBacktime) mode = dmRemain;
  // A growing source has no fixed end yet, so nothing can be counted down to it. This comes last
  // because it overrides any chosen mode.
  if (source->IsGrowing()) mode = dmElapsed;
  auto elapsed = [&] { return FormatTimeValueEx(fTimeFormatElapsed, truncate, true, position); };
  auto remain = [&] { return FormatCountdown(fTimeFormatRemain, truncate, end, position); };
  switch (mode) {
    case dmElapsed: return "+" + elapsed();
    case dmRemain: return "-" + remain();
    case dmBoth: return elapsed() + " / " + remain();
    // Now plus what is left: with three minutes to go at 12:00:00 it shows 12:03:00. For an idle
    // player the text moves on with the clock, so Tick keeps refreshing in this mode.
    case dmBacktime:
      // The end as a time of day on the station's clock, the one the status bar shows.
      return FormatDateTimeText("hh:nn:ss",
                                Instance().FakeNow() + TimeValueToDateTime(item->GetEffectiveDisplayEnd() - position));
  }
  return {};
}

// Later rules beat earlier ones: the state's colour, the item's colour when loaded or paused, the
// "next" colour if no item colour was taken, PFL, and last the flash near the end.
TColor TBasePlayerForm::GetStateColor() {
  const TPlayerState state = fPlayerControl->GetState();
  TColor color = fColors[state];
  IPlaylistItemPtr item = fPlayerControl->GetItem();
  bool itemColor = false;
  if (fOptions.Contains(poItemColor) && (state == psLoaded || state == psPaused) && item && item->GetColor() != clNone) {
    color = item->GetColor();
    itemColor = true;
  }
  if (!itemColor && state == psLoaded && fPlayerControl->GetIsNext()) color = fColors[psNext];
  if (fPlayerControl->GetPFL()) color = fColors[psPFL];
  if (fOptions.Contains(poFlashEOFWarning)) {
    ISourceControlPtr control;
    // While playing or fading the source on air decides about the warning, even if PFL runs beside
    // it; otherwise the preview does.
    if (state == psPlaying || state == psFading)
      control = fPlayerControl->GetOnAirSourceControl();
    else if (fPlayerControl->GetPFL())
      control = fPlayerControl->GetPFLSourceControl();
    IAudioSourcePtr source = control ? control->GetSource() : nullptr;
    // A growing source is left out, as it has no end to warn of yet.
    if (control && item && source && control->IsCueable() && !source->IsGrowing()) {
      const double position = control->GetPosition();
      // The flashing follows the position, not a timer: 12.3 doubled and truncated is 24, even, so
      // the flash colour shows; 12.7 gives 25 and the normal one. With the end at 180 and a
      // warning of 10 it starts past 170.
      if (position > item->GetEffectiveDisplayEnd() - control->GetEOFWarning() &&
          static_cast<int64_t>(std::trunc(position * 2)) % 2 == 0)
        color = fColors[psFlashEOF];
    }
  }
  return color;
}

// The lit buttons show the state: Start for a playing player, Stop for a loaded one. With PFL on,
// Stop and Pause stay dark unless PFL is independent.
void TBasePlayerForm::UpdateActiveButtons() {
  const TPlayerState state = fPlayerControl->GetState();
  const bool pfl = fPlayerControl->GetPFL();
  const bool independent = fPlayerControl->GetOptions().Contains(poIndependentPFL);
  TPlayerButtons active;
  if (state == psPlaying) active.Include(btnStart);
  if (state == psLoaded && (independent || !pfl)) active.Include(btnStop);
  if (state == psPaused && (independent || !pfl)) active.Include(btnPause);
  if (state == psFading) active.Include(btnFadeOut);
  if (pfl) active.Include(btnPFL);
  if (fPlayerControl->GetOptions().Contains(poLoopAudio) && state != psEmpty && state != psError) active.Include(btnLoop);
  fActiveButtons = active;
}

// PFL that is not independent occupies the player: a loaded item in PFL leaves only Close, PFL and
// Loop enabled. In the error state only Close is. Playing and fading rule out Close and Reset.
// UpdatePlayer carries the set over to the widgets.
void TBasePlayerForm::UpdateEnabledButtons() {
  const TPlayerState state = fPlayerControl->GetState();
  const bool pfl = fPlayerControl->GetPFL();
  const bool independent = fPlayerControl->GetOptions().Contains(poIndependentPFL);
  const bool loaded = state != psEmpty && state != psError;
  TPlayerButtons enabled;
  if (loaded && (independent || !pfl)) enabled.Include(btnStart).Include(btnStop).Include(btnPause).Include(btnFadeOut);
  if (state != psEmpty && state != psPlaying && state != psFading) enabled.Include(btnClose);
  if (loaded && (independent || state == psLoaded || state == psEOF || state == psPaused)) enabled.Include(btnPFL);
  if (loaded) enabled.Include(btnLoop);
  if (loaded && state != psPlaying && state != psFading && (independent || !pfl)) enabled.Include(btnReset);
  fEnabledButtons = enabled;
}

// Differs from fDisplayState: PFL counts here only while the item is loaded, so a playing player
// with independent PFL keeps its playing fonts in the status line.
TPlayerState TBasePlayerForm::FontState() {
  const TPlayerState state = fPlayerControl->GetState();
  if (state == psLoaded && fPlayerControl->GetPFL()) return psPFL;
  if (state == psLoaded && fPlayerControl->GetIsNext()) return psNext;
  return state;
}

// ---------------------------------------------------------------- refresh

void TBasePlayerForm::UpdatePlayer() {
  std::string title, artist, name;
  TColor color;
  float volume;
  IPlaylistItemPtr item;
  TPlayerState state;
  {
    // Read in one scope, so that title, time, state and colour fit together; the widgets are
    // touched only after it has ended.
    TReadScope read(*fPlayerControl);
    state = fPlayerControl->GetState();
    fDisplayState = fPlayerControl->GetPFL() ? psPFL
                    : (state == psLoaded && fPlayerControl->GetIsNext()) ? psNext
                                                                          : state;
    name = fPlayerControl->GetCaption();
    item = fPlayerControl->GetItem();
    artist = item ? item->GetArtist() : std::string();
    volume = fPlayerControl->GetVolume();
    title = GetTitleText();
    fTimeText = GetTimeText();
    fStateText = GetStateText();
    color = GetStateColor();
    UpdateActiveButtons();
    UpdateEnabledButtons();
  }
  fNameText = name;
  SetPanelColor(color);
  ApplyFonts(fDisplayState);
  fTitle->setText(QString::fromStdString(title));
  fArtist->setText(QString::fromStdString(artist));
  fNameLabel->setText(QString::fromStdString(name));
  fStateLabel->setText(QString::fromStdString(fStateText));
  fTimeLabel->setText(QString::fromStdString(fTimeText));
  for (int b = 0; b < 8; ++b)
    if (fButtons[b]) {
      fButtons[b]->setEnabled(fEnabledButtons.Contains(TPlayerButton(b)));
      fButtons[b]->SetChecked(fActiveButtons.Contains(TPlayerButton(b)));
      fButtons[b]->update();
    }
  // The display holds no item while one is loading or while the waveform is switched off.
  if (fWaveformOptions.Contains(woVisible))
    fWaveformDisplay->SetItem(state == psLoading ? nullptr : item);
  else
    fWaveformDisplay->SetItem(nullptr);
  fProgressBar->update();
  fStatus->update();
  UpdateVolumeSlider(volume);
  // Muted in each state but playing, fading and PFL, so a paused player or one at its end shows no
  // level.
  fPeakmeter->SetMuted(!(fDisplayState == psPlaying || fDisplayState == psFading || fDisplayState == psPFL));
}

QString TBasePlayerForm::GetTitleCaption() const { return fTitle->text(); }
QString TBasePlayerForm::GetArtistCaption() const { return fArtist->text(); }

// PaintStatus fills the status line with the stored colour, and Tick compares against it.
void TBasePlayerForm::SetPanelColor(TColor iColor) {
  fPanelColor = iColor;
  for (QWidget* widget : {fMain, fButtonRow}) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, ColorToQColor(iColor));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
  }
}

// Runs on each full refresh, as a skin may give every category another font and colour per state.
void TBasePlayerForm::ApplyFonts(TPlayerState iDisplayState) {
  TColor color = 0;
  for (auto [label, category] : {std::pair{fTitle, pfcTitle}, std::pair{fArtist, pfcArtist},
                                 std::pair{fNameLabel, pfcName}, std::pair{fStateLabel, pfcState},
                                 std::pair{fTimeLabel, pfcTime}}) {
    label->setFont(FontOf(category, iDisplayState, &color));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ColorToQColor(color));
    label->setPalette(palette);
  }
}

// The inverse of the slider's handler: a scale of 0.75 gives 100 - 75 = 25. The flag makes that
// handler return at once, so the tooltip has to be set here.
void TBasePlayerForm::UpdateVolumeSlider(float iLevel) {
  fDontUpdateVolumeSlider = true;
  fVolume->setValue(100 - RoundEven(100 * DBToScale(0, iLevel)));
  fVolume->setToolTip(QString::number(iLevel, 'f', 1) + " dB");
  fDontUpdateVolumeSlider = false;
}

// Refreshes only what moves by itself: colour, time, state text, dynamic title and progress.
// Buttons, fonts and volume wait for a message.
void TBasePlayerForm::Tick() {
  bool changed = false, titleChanged = false;
  TColor color = fPanelColor;
  std::string title;
  {
    TReadScope read(*fPlayerControl);
    IAudioSourcePtr source = CurrentSource();
    // An idle player costs no more than this check. Backtime is the exception, as its text follows
    // the clock.
    if (source && (fPlayerControl->GetPFL() || source->GetIsPlaying() || fDisplayMode == dmBacktime)) {
      color = GetStateColor();
      fTimeText = GetTimeText();
      fStateText = GetStateText();
      const std::string dynamic =
          source->GetCapabilities().Contains(ascDynamicTitle) ? source->GetDynamicTitle() : std::string();
      if (dynamic != fLastDynamicTitle) {
        // Stored before GetTitleText, which builds the title from it.
        fLastDynamicTitle = dynamic;
        title = GetTitleText();
        titleChanged = true;
      }
      changed = true;
    }
  }
  if (!changed) return;
  if (titleChanged) fTitle->setText(QString::fromStdString(title));
  // A new palette repaints the panel, so it is set only on a change, as when the end warning
  // flashes.
  if (color != fPanelColor) SetPanelColor(color);
  fTimeLabel->setText(QString::fromStdString(fTimeText));
  fStateLabel->setText(QString::fromStdString(fStateText));
  fProgressBar->update();
  fStatus->update();
}

// Draws name and state from the left and the time from the right on a common baseline. Texts and
// panel colour were cached by UpdatePlayer or Tick; only the state for the fonts is asked from the
// player here.
void TBasePlayerForm::PaintStatus(QPainter& iPainter, const QRect& iRect) {
  iPainter.fillRect(iRect, ColorToQColor(fPanelColor));
  const TPlayerState state = FontState();
  const int baseline = iRect.bottom() - 4;
  int x = 2;
  TColor color = 0;
  // In an XML layout the name may have a label of its own, and then it is not drawn a second time.
  if (!fNameText.empty() && !(fCustomLayout && fNameLabel->isVisible())) {
    const QFont font = FontOf(pfcName, state, &color);
    // A font size below 1 in the skin switches the text off; state and time follow the same rule.
    if (fFonts[pfcName][state].Size >= 1) {
      iPainter.setFont(font);
      iPainter.setPen(ColorToQColor(color));
      const QString name = QString::fromStdString(fNameText);
      iPainter.drawText(2, baseline, name);
      // The state follows 16 pixels behind the name: a name 60 wide moves x from 2 to 78.
      x = 2 + QFontMetrics(font).horizontalAdvance(name) + 16;
    }
  }
  if (!fStateText.empty() && fFonts[pfcState][state].Size > 0) {
    iPainter.setFont(FontOf(pfcState, state, &color));
    iPainter.setPen(ColorToQColor(color));
    iPainter.drawText(x, baseline, QString::fromStdString(fStateText));
  }
  // Forgets the last hit area before drawing. Two equal corners make a rectangle of one pixel,
  // here outside the widget, so a click on the status line cannot hit it.
  fTimeRect = QRect(QPoint(-1, -1), QPoint(-1, -1));
  if (!fTimeText.empty() && fFonts[pfcTime][state].Size >= 1) {
    const QFont font = FontOf(pfcTime, state, &color);
    iPainter.setFont(font);
    iPainter.setPen(ColorToQColor(color));
    const QString time = QString::fromStdString(fTimeText);
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(time);
    iPainter.drawText(iRect.width() - 4 - width, baseline, time);
    // StatusPressed tests clicks against this. In a box 300 wide a text of 50 starts at 300 - 4 -
    // 50 = 246.
    fTimeRect = QRect(iRect.width() - 4 - width, baseline - metrics.height(), width, metrics.height());
  }
}

// Takes the tallest name, state or time font over the states, so the result does not change with
// the player's state. With an XML layout that layout's height counts instead.
int TBasePlayerForm::GetOptimalHeight() const {
  if (fCustomLayout) return fCustomHeight;
  int height = 2 + 2;  // the form's border and the main panel's margins
  // The labels and the status line with the room above them; each part with its margin.
  height += fTitle->sizeHint().height() + fArtist->sizeHint().height() + fStatus->contentsMargins().top();
  // isHidden rather than isVisible: the latter is false for all children until the panel itself is
  // shown. The heights already include each part's margin.
  for (QWidget* part : {fProgressBar, fWaveformPanel, fButtonRow})
    if (!part->isHidden()) height += part->height();
  int fontHeight = 0;
  for (int s = 0; s < PLAYER_STATE_COUNT; ++s)
    for (TPlayerFontCategory c : {pfcName, pfcState, pfcTime})
      fontHeight = std::max(fontHeight, QFontMetrics(FontOf(c, TPlayerState(s))).height());
  return height + fontHeight + fStatusHeightAdjustment + 1;
}

// Gives -1 for no position: there is no source, or it cannot be cued.
double TBasePlayerForm::WaveformGetPosition() {
  TReadScope read(*fPlayerControl);
  IAudioSourcePtr source = CurrentSource();
  return source && source->IsCueable() ? source->GetPosition() : -1.0;
}

// Runs the button's command within one update scope. Loop has no command here: it toggles
// poLoopAudio in the player's options.
void TBasePlayerForm::ExecuteButton(TPlayerButton iButton) {
  TUpdateScope update(*fPlayerControl);
  switch (iButton) {
    case btnStart: fPlayerControl->ExecutePlayerCommand(pcStart); break;
    case btnStop: fPlayerControl->ExecutePlayerCommand(pcStop); break;
    case btnPause: fPlayerControl->ExecutePlayerCommand(pcPause); break;
    case btnClose: fPlayerControl->ExecutePlayerCommand(pcClose); break;
    case btnPFL: fPlayerControl->ExecutePlayerCommand(pcPFLOnOff); break;
    case btnFadeOut: fPlayerControl->ExecutePlayerCommand(pcFadeOut); break;
    case btnReset: fPlayerControl->ExecutePlayerCommand(pcReset); break;
    case btnLoop: {
      TPlayerControlOptions options = fPlayerControl->GetOptions();
      if (options.Contains(poLoopAudio))
        options.Exclude(poLoopAudio);
      else
        options.Include(poLoopAudio);
      fPlayerControl->SetOptions(options);
      break;
    }
  }
  update.End();
}

void TBasePlayerForm::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseInstanceForm::DoProcessMessage(iMessage);
  switch (iMessage.MessageType) {
    case MSG_PLAYERCONTROL_CHANGE:
      // A first value of 2 refreshes only the volume slider; another value, or a message without
      // data, refreshes the whole panel.
      if (iMessage.DataCount() > 0 && iMessage.DataAt(0).AsInteger() == 2)
        UpdateVolumeSlider(fPlayerControl->GetVolume());
      else
        UpdatePlayer();
      break;
    case MSG_PLAYERCONTROL_ITEMCHANGE: UpdatePlayer(); break;
    // The waveform lets go of the item during a reload; an UpdatePlayer after loading hands it
    // over again.
    case MSG_PLAYERCONTROL_RELOADING: fWaveformDisplay->SetItem(nullptr); break;
    case MSG_PLAYERCONTROL_PFLON: OpenCueEditor(); break;
    case MSG_PLAYERCONTROL_PFLOFF: CloseCueEditor(); break;
    case MSG_SKIN_CHANGE:
      // Reads the new button size, which ApplyButtonSize then needs; UpdatePlayer comes after both
      // to show the new fonts and colours.
      LoadPlayerSkin();
      ApplyButtonSize();
      UpdatePlayer();
      fProgressBar->update();
      break;
    default: break;
  }
}

namespace {

// Where the PFL cue editor's height is kept.
constexpr const char* kPFLCueEditorSection = "CueEditor";

}  // namespace

TBaseCueEditorForm* TBasePlayerForm::GetCueEditor() const { return fCueEditor.data(); }

// The on-air mark and the cue editor both get this name, so they refer to the same routing node.
std::string TBasePlayerForm::PreListenNode() const { return fPlayerControl->GetDeviceConfigID() + "_PFL"; }

// Runs when a message reports that PFL went on. It does nothing without poCueEditor or while an
// editor is open already.
void TBasePlayerForm::OpenCueEditor() {
  if (!fOptions.Contains(poCueEditor) || fCueEditor) return;
  IPlaylistItemPtr item;
  ISourceControlPtr control;
  {
    TReadScope read(*fPlayerControl);
    // Asked again here, since PFL may have ended between the sending of the message and its
    // handling.
    if (!fPlayerControl->GetPFL()) return;
    item = fPlayerControl->GetItem();
    if (!item || !item->IsCueable()) return;
    control = fPlayerControl->GetPFLSourceControl();
  }
  TBaseCueEditorForm* editor = CreatePreferredCueEditor(this, Instance());
  if (!editor) {
    if (auto log = Instance().GetSystemLog())
      log->Log(lcWarning, TranslateFmt("%s: no cue editor is registered to show during PFL", {fConfigSection}));
    return;
  }
  fCueEditor = editor;
  editor->SetPreListenNodes({PreListenNode()});
  editor->SetBaseCaption(Translate("PFL") + " " + editor->GetBaseCaption());
  editor->SetItem(item);
  editor->SetExportButtons(fOptions.Contains(poPFLSaveButtons));
  editor->SetSourceControl(control);
  // Should the preview be dropped, the editor asks the player for it again.
  IPlayerControlPtr player = fPlayerControl;
  // The lambda holds its own pointer to the player, so it does not reach through this panel.
  editor->OnGetPFLSourceControl = [player] { return player->GetPFLSourceControl(); };
  // Only the height is restored; the width stays the editor's own. Without a stored height that
  // stays too.
  if (auto config = Instance().GetConfig())
    editor->resize(editor->width(), config->ReadInteger("preferences", kPFLCueEditorSection, "Height", editor->height()));
  // The presenter closing the window ends PFL; PFL ending takes the window away.
  connect(editor, &QDialog::finished, this, [this, editor] {
    // An editor that CloseCueEditor has let go of must not end a PFL started since.
    if (fCueEditor != editor) return;
    TUpdateScope update(*fPlayerControl);
    if (fPlayerControl->GetPFL()) fPlayerControl->ExecutePlayerCommand(pcPFLOff);
  });
  editor->show();
}

void TBasePlayerForm::CloseCueEditor() {
  if (!fCueEditor) return;
  TBaseCueEditorForm* editor = fCueEditor.data();
  // Cleared before the window goes, so that a finished signal from it sends no pcPFLOff and
  // OpenCueEditor can open a new editor at once.
  fCueEditor.clear();
  if (auto config = Instance().GetConfig())
    config->WriteInteger("preferences", kPFLCueEditorSection, "Height", editor->height());
  editor->hide();
  // Later: a dialog the editor opened may still be running its own loop.
  editor->deleteLater();
}

// ---------------------------------------------------------------- a playlist's player

TOrdinaryPlayerForm::TOrdinaryPlayerForm(QWidget* iParent, IPlaybackControlPtr iPlaybackControl,
                                         IPlayerControlPtr iPlayer, IInstanceData& iInstance)
    : TBasePlayerForm(iParent, std::move(iPlayer), iInstance), fPlaybackControl(std::move(iPlaybackControl)) {
  // Replaces the base class's defaults before Initialize reads the configuration over them.
  fOptions = {poTruncateTime, poCueEditor, poFlashEOFWarning, poShowRamp, poCueMode, poVolumeSlider};
  const int playlist = GetPlayerControl()->GetPlaybackControlIndex();
  // Playlist 0 and player 1 give "Player0_1". It names the configuration section and also the
  // last, and so strongest, skin section.
  fConfigSection = "Player" + std::to_string(playlist) + "_" + std::to_string(GetPlayerControl()->GetIndex());
  fSkinSections = {"Player", "PlaylistPlayer", fConfigSection};
  fUsedButtons = TEnumSet<TPlayerButtons>::AllValues();
  fWaveformOptions = {woVisible, woCurrentPositionLine, woCurrentPositionColor, woCueData, woMouseNavigation};
  // Needs the settings above, and what follows needs its result: BuildOptionMenus fills fPopup,
  // which is created in there.
  Initialize();
  // The playlist is observed as well, since its automation decides whether the buttons are
  // enabled.
  if (MessageQueue() && fPlaybackControl) MessageQueue()->BeginObserve(fPlaybackControl);
  ServeCommands();
  BuildOptionMenus();
  fDropHandler = new TPlaylistDropHandler(Instance(), this);
  fDropHandler->OnCanDrop = [this](const IPlaylistPtr& iItems, bool& ioAccept) {
    // Rows dragged from inside a container of this player's own playlist lie below its top level.
    const QMimeData* data = fDropHandler->Data();
    // Without drag data the level is -1, which CanDropItems lets pass, as it refuses only levels
    // above 0.
    const int level =
        data ? TPlaylistDropTarget::DragLevel(*data, std::dynamic_pointer_cast<IPlaylist>(fPlaybackControl).get()) : -1;
    // Several items at once are accepted only from this program; a drag from outside has to hold
    // exactly one.
    ioAccept = (fDropHandler->FromThisProgram() || iItems->GetCount() == 1) && CanDropItems(iItems, level);
  };
  fDropHandler->OnDrop = [this](const IPlaylistPtr& iItems) {
    // A single item from outside opens as it is, whatever keys are held.
    LoadDroppedPlaylist(iItems, fDropHandler->FromThisProgram() && (fDropHandler->Modifiers() & Qt::ShiftModifier));
  };
}

namespace {

// A submenu of check entries, one per value of E (without those in iSkip),
// each toggling its value through iToggle.
template <class E>
QMenu* AddOptionMenu(QMenu& iParent, const std::string& iTitle, TSet<E> iSkip, std::function<void(E)> iToggle) {
  QMenu* menu = iParent.addMenu(QString::fromStdString(Translate(iTitle)));
  // The untranslated title, by which UpdatePopupMenu recognises the submenu in any language.
  menu->setObjectName(QString::fromStdString(iTitle));
  for (int v = 0; v < TEnum<E>::Count(); ++v) {
    const E value = TEnum<E>::FromOrd(v);
    if (iSkip.Contains(value)) continue;
    QAction* action = menu->addAction(QString::fromStdString(Translate(TEnum<E>::ToCaption(value))));
    action->setCheckable(true);
    // The ordinal, from which TickOptionMenu gets the value back.
    action->setData(v);
    // Captured by value, as the entry outlives this function and its parameters.
    QObject::connect(action, &QAction::triggered, menu, [iToggle, value] { iToggle(value); });
  }
  return menu;
}

// Ticks each entry of the submenu whose value the set holds.
template <class E>
void TickOptionMenu(QMenu* iMenu, const TSet<E>& iValues) {
  for (QAction* action : iMenu->actions()) action->setChecked(iValues.Contains(TEnum<E>::FromOrd(action->data().toInt())));
}

// Works on a copy, so the caller's set stays as it is and the setters can compare old and new.
template <class E>
TSet<E> Toggled(TSet<E> iSet, E iValue) {
  if (iSet.Contains(iValue))
    iSet.Exclude(iValue);
  else
    iSet.Include(iValue);
  return iSet;
}

}  // namespace

void TOrdinaryPlayerForm::BuildOptionMenus() {
  fPFLEntry = fPopup->addAction(QString::fromStdString(Translate("PFL")), this, [this] { PreviewItemProperties(); });
  fPopup->addSeparator();
  AddOptionMenu<TPlayerControlOption>(*fPopup, "Options", {}, [this](TPlayerControlOption iValue) {
    GetPlayerControl()->SetOptions(Toggled(GetPlayerControl()->GetOptions(), iValue));
    UpdatePlayer();
  });
  // SetGUIOptions neither refreshes the texts nor reports the change, so the handler does both;
  // the setters used by the next three submenus see to it themselves.
  AddOptionMenu<TPlayerOption>(*fPopup, "GUI Options", {poDragging}, [this](TPlayerOption iValue) {
    SetGUIOptions(Toggled(GetGUIOptions(), iValue));
    UpdatePlayer();
    if (OnAppearanceChanged) OnAppearanceChanged(this);
  });
  AddOptionMenu<TProgressBarOption>(*fPopup, "Progress Bar", {pboAutoHide}, [this](TProgressBarOption iValue) {
    SetProgressBarOptions(Toggled(GetProgressBarOptions(), iValue));
  });
  AddOptionMenu<TWaveformOption>(*fPopup, "Waveform", {woCueDataTest, woTitles}, [this](TWaveformOption iValue) {
    SetWaveformOptions(Toggled(GetWaveformOptions(), iValue));
  });
  AddOptionMenu<TPeakmeterOption>(*fPopup, "Peakmeter", {}, [this](TPeakmeterOption iValue) {
    SetPeakmeterOptions(Toggled(GetPeakmeterOptions(), iValue));
  });
  fPopup->addSeparator();
  AddOptionMenu<TPlaylistItemType>(*fPopup, "Item Types", {}, [this](TPlaylistItemType iValue) {
    // Item types exist only for a player that is an IPlaylistPlayerControl; for another one the
    // entries do nothing.
    if (auto player = std::dynamic_pointer_cast<IPlaylistPlayerControl>(GetPlayerControl()))
      player->SetAutoLoadItemTypes(Toggled(player->GetAutoLoadItemTypes(), iValue));
  });
  fPopup->addSeparator();
  fPropertiesEntry =
      fPopup->addAction(QString::fromStdString(Translate("Properties")), this, [this] { ShowItemProperties(); });
}

void TOrdinaryPlayerForm::PreviewItemProperties() {
  IPlaylistItemPtr item = GetPlayerControl()->GetItem();
  if (!item) return;
  const TPlayerState state = GetPlayerControl()->GetState();
  OpenItemProperties(nullptr, Instance(), item, state == psPlaying || state == psFading);
}

void TOrdinaryPlayerForm::ShowItemProperties() {
  ShowNonModalItemProperties(nullptr, Instance(), GetPlayerControl()->GetItem(), omDefault, false);
}

// Runs each time the menu opens. Users without the right utRuntimePlayerOptions do not see the
// submenus for options, GUI options, progress bar and waveform; peakmeter and item types stay open
// to them.
void TOrdinaryPlayerForm::UpdatePopupMenu() {
  // Without user management every user may change the options.
  auto session = Instance().GetService<IUserSession>();
  const bool mayChange = !session || session->UserCanPerformTask(utRuntimePlayerOptions);
  const bool hasItem = GetPlayerControl()->GetItem() != nullptr;
  fPFLEntry->setEnabled(hasItem);
  fPropertiesEntry->setEnabled(hasItem);
  for (QAction* entry : fPopup->actions()) {
    QMenu* menu = entry->menu();
    // Separators and plain entries have no submenu.
    if (!menu) continue;
    const std::string name = menu->objectName().toStdString();
    if (name == "Options") {
      entry->setVisible(mayChange);
      TickOptionMenu(menu, GetPlayerControl()->GetOptions());
    } else if (name == "GUI Options") {
      entry->setVisible(mayChange);
      TickOptionMenu(menu, GetGUIOptions());
    } else if (name == "Progress Bar") {
      entry->setVisible(mayChange);
      TickOptionMenu(menu, GetProgressBarOptions());
    } else if (name == "Waveform") {
      entry->setVisible(mayChange && GetWaveformDisplay());
      TickOptionMenu(menu, GetWaveformOptions());
    } else if (name == "Peakmeter") {
      TickOptionMenu(menu, GetPeakmeterOptions());
    } else if (name == "Item Types") {
      if (auto player = std::dynamic_pointer_cast<IPlaylistPlayerControl>(GetPlayerControl()))
        TickOptionMenu(menu, player->GetAutoLoadItemTypes());
    }
  }
}

// A level above 0 means rows from inside a container and is refused. Beyond that the player
// decides, and it is asked about the first item only.
bool TOrdinaryPlayerForm::CanDropItems(const IPlaylistPtr& iItems, int iDragLevel) {
  if (!iItems || iItems->GetCount() < 1 || iDragLevel > 0) return false;
  bool accept = true;
  GetPlayerControl()->CanOpen(iItems->GetItem(0), accept);
  return accept;
}

// Makes one item out of the dropped list: with Shift a hook container, a single item as it is
// along with its metadata, several as a container. An exception on the way ends in a message box
// and does not leave the drop handler.
void TOrdinaryPlayerForm::LoadDroppedPlaylist(const IPlaylistPtr& iItems, bool iShift) {
  if (!iItems || iItems->GetCount() < 1) return;
  try {
    IPlaylistItemPtr item;
    IPlaylistItemMetadataPtr metadata;
    if (iShift) {
      item = CreateHookContainer(Instance(), iItems);
    } else if (iItems->GetCount() == 1) {
      item = iItems->GetItem(0);
      metadata = iItems->GetMetadata(0);
    } else {
      auto container = Instance().GetFactory().CreateContainerPlaylistItem();
      // The container is filled from a clone, not from the dropped list itself.
      container->GetPlaylist()->Assign(iItems->Clone());
      item = container;
    }
    GetPlayerControl()->Open(item, metadata, nullptr);
  } catch (const std::exception& e) {
    TMessageBoxRequest request;
    request.Caption = "Skarvel";
    request.Text = TranslateFmt("Error loading player: %s", {e.what()});
    request.Icon = mbiError;
    request.Buttons = {mrOK};
    request.DefaultButton = mrOK;
    if (auto dialogs = GetMessageDialogService()) dialogs->ShowMessageBox(request);
  }
}

// Describes the text commands of the panel; ServeCommands registers the result. The handlers get
// the form as an argument and capture none, so one set can serve several panels of the same
// player.
TCommandSet TOrdinaryPlayerForm::CommandSet(const std::string& iCommandID) {
  using TForm = TOrdinaryPlayerForm;
  TCommandSetBuilder<TForm> set(iCommandID + " PANEL");
  // Every panel of the player follows its commands.
  set.Set().EveryOwner = true;
  const struct {
    const char* Word;
    TOptionSwitch Switch;
    const char* Help;
  } windows[] = {
      {" EXTRAPFL ON", osOn, "Opens the loaded item's window, previewing it"},
      {" EXTRAPFL OFF", osOff, "Closes the loaded item's window"},
      {" EXTRAPFL ON/OFF", osToggle, "Opens the loaded item's window, or closes it when it is open"},
  };
  // The switch is copied into the lambda, as the table is gone by the time a command arrives.
  for (const auto& window : windows)
    set.Verb(iCommandID + window.Word, [which = window.Switch](TForm& iForm, const TCommandCall&) { iForm.ExtraPFL(which); })
        .WithHelp(window.Help);
  // Pickers offer each option's three switches rather than the bare words.
  const TCommandShape shape = TCommandShape::Pattern("(.*)\\s+(ON|OFF|ON/OFF)", "<option> ON|OFF|ON/OFF");
  // "SwapArtistTitle ON/OFF" splits into group 0, the option's name, and group 1, the switch. The
  // flag false means the panel's options, true in the next verb the progress bar's.
  set.Verb(iCommandID + " GUIOPTION", shape,
           [](TForm& iForm, const TCommandCall& iCall) { iForm.SetOptionByCommand(false, iCall.Group(0), iCall.Group(1)); })
      .Unlisted()
      .WithForms(OptionSwitchForms<TPlayerOption>(iCommandID + " GUIOPTION"))
      .WithHelp("Switches an option of the player's panel", "SwapArtistTitle ON/OFF");
  set.Verb(iCommandID + " PROGRESSBAR", shape,
           [](TForm& iForm, const TCommandCall& iCall) { iForm.SetOptionByCommand(true, iCall.Group(0), iCall.Group(1)); })
      .Unlisted()
      // Auto-hide is switched, not offered.
      .WithForms(OptionSwitchForms<TProgressBarOption>(iCommandID + " PROGRESSBAR", pboAutoHide))
      .WithHelp("Switches an option of the player's progress bar", "Ramp ON");
  return set.Build();
}

// Without a command ID, a router or a message queue the panel serves no commands and works as
// usual otherwise.
void TOrdinaryPlayerForm::ServeCommands() {
  const std::string id = GetPlayerControl()->GetCommandID();
  auto router = Instance().GetService<ICommandRouter>();
  if (id.empty() || !router || !MessageQueue()) return;
  // Registered first, because the panel is then attached as an owner to the resulting set.
  fCommandSet = router->RegisterCommands(CommandSet(id));
  fCommandsServed = AttachCommandOwner(*fCommandSet, *this, GetMessageHandle());
}

// Closing needs no right; opening and toggling need utItemProperties where there is a user
// session. Without a loaded item nothing happens.
void TOrdinaryPlayerForm::ExtraPFL(TOptionSwitch iSwitch) {
  IPlaylistItemPtr item = GetPlayerControl()->GetItem();
  if (!item) return;
  if (iSwitch == osOff) {
    CloseItemProperties(item);
    return;
  }
  auto session = Instance().GetService<IUserSession>();
  if (session && !session->UserCanPerformTask(utItemProperties)) return;
  const TPlayerState state = GetPlayerControl()->GetState();
  const bool playing = state == psPlaying || state == psFading;
  if (iSwitch == osOn)
    OpenItemProperties(nullptr, Instance(), item, playing);
  else
    ToggleItemProperties(nullptr, Instance(), item, playing);
}

// Looks the option up by its key and hands the changed set to the same setter the menu uses. An
// unknown name changes nothing.
void TOrdinaryPlayerForm::SetOptionByCommand(bool iProgressBar, const std::string& iName, const std::string& iSwitch) {
  // Generic, so it serves both option types. ON includes, ON/OFF includes if the option is not
  // set, and what remains, OFF or ON/OFF on a set option, excludes.
  auto apply = [&](auto iOptions, auto iValue) {
    if (iSwitch == "ON" || (iSwitch == "ON/OFF" && !iOptions.Contains(iValue)))
      iOptions.Include(iValue);
    else
      iOptions.Exclude(iValue);
    return iOptions;
  };
  // The pattern's first group is greedy: of two blanks before the switch one stays with the name.
  const std::string name = Trim(iName);
  if (iProgressBar) {
    for (int o = 0; o < TEnum<TProgressBarOption>::Count(); ++o)
      if (SameTextASCII(name, TEnum<TProgressBarOption>::ToKey(TProgressBarOption(o))))
        SetProgressBarOptions(apply(GetProgressBarOptions(), TProgressBarOption(o)));
    return;
  }
  for (int o = 0; o < TEnum<TPlayerOption>::Count(); ++o)
    if (SameTextASCII(name, TEnum<TPlayerOption>::ToKey(TPlayerOption(o)))) {
      SetGUIOptions(apply(GetGUIOptions(), TPlayerOption(o)));
      UpdatePlayer();
      if (OnAppearanceChanged) OnAppearanceChanged(this);
    }
}

// Ends its own observation of the playlist; the player's ends in the base class's destructor.
TOrdinaryPlayerForm::~TOrdinaryPlayerForm() {
  if (MessageQueue() && fPlaybackControl) MessageQueue()->EndObserve(fPlaybackControl);
}

// The base class works out the set first, then automation empties it. UpdatePlayer disables the
// widgets accordingly, and eventFilter runs no command for a disabled button.
void TOrdinaryPlayerForm::UpdateEnabledButtons() {
  TBasePlayerForm::UpdateEnabledButtons();
  // In automation the playlist runs the players; the buttons still show what plays.
  if (auto view = std::dynamic_pointer_cast<IPlaybackControlView>(fPlaybackControl))
    if (view->GetAutomation()) fEnabledButtons = {};
}

// The base class has dealt with the player's messages by now. This adds changes of the playlist,
// and the sender is compared so that other playlists cause no refresh.
void TOrdinaryPlayerForm::DoProcessMessage(const TMessageRec& iMessage) {
  TBasePlayerForm::DoProcessMessage(iMessage);
  if (iMessage.MessageType == MSG_PLAYLIST_CHANGE && fPlaybackControl &&
      iMessage.Sender == fPlaybackControl->GetObjectID())
    UpdatePlayer();
}

}  // namespace skarvel
