/*
 * Builds the window of one playback control: a button bar, an edit bar with a waveform strip for
 * the single selected item, and the playlist view. Clicks change fControl, and the window reads
 * its state back from there: on queue messages for playlist, item and skin changes, on a timer for
 * the clock texts and the AUTO flash, and on selection changes for the edit bar. fMoveItem is the
 * item the move buttons shift, fEditItem the one the edit controls write to. fLoadingEditItem
 * marks the time when code fills those controls, so that filling is not taken for user input.
 */
#include "GUI/Playlist/PlaylistWindow.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/messages/GUIMessageQueue.h"
#include "Classes/messages/Messages.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/objects/UpdateObject.h"
#include "GUI/Config/EventSchedulerForms.h"
#include "GUI/Framework/ListModel.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Waveform/WaveformDisplay.h"
#include "Instance/services/EventList.h"
#include "Playlist/engine/PlayoutInterfaces.h"

namespace skarvel {

namespace {

// Translation comes before any arg(), so a translated text must keep placeholders such as %1.
QString PlaylistWindowText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

QString FormatCount(int iCount) { return QString::number(iCount); }

// "hh:nn:ss" of a duration in seconds (hours past a day wrap, as a time of day would).
QString FormatDurationClock(TTimeValue iSeconds) {
  // The clock formatter takes days: 5400 seconds become 0.0625 and show as 01:30:00. A negative
  // duration counts as 0.
  return QString::fromStdString(FormatPlaylistClock(std::max(0.0, iSeconds) / 86400.0));
}

// Right places a button after the stretch of the bar, at its far end; Width is a minimum, so a
// longer text can widen the button.
struct TControlBarButtonLook {
  const char* Caption;
  int Width;
  bool Right;
};

// The index is cast to TControlBarButton and also addresses fButtons, so the rows must keep the
// order of that enum. An empty caption is filled at run time by UpdateTimes() through SetText().
constexpr std::array<TControlBarButtonLook, CONTROL_BAR_BUTTON_COUNT> kControlBarButtons = {{
    {"ASSIST", 100, false},
    {"ASSIST", 100, false},
    {"AUTO", 100, false},
    {"\u25A0", 50, false},  // stop
    {"\u25B6", 50, false},  // play
    {"NEXT", 70, false},
    {"", 140, true},
    {"", 170, true},
    {"\u21C5", 50, true},  // auto-float
    {"\u270E", 50, true},  // edit bar
    {"\u25B2", 50, true},
    {"\u25BC", 50, true},
}};

}  // namespace

// The order of the steps matters. BuildEditBar() needs fSkinManager and fOptions, the selection
// handler needs the view and the edit bar, and messages can reach nearly every widget, so the
// queue and the timer come last.
TPlaylistWindow::TPlaylistWindow(IInstanceData& iInstance, IPlaybackControlOperationsPtr iControl, QWidget* iParent)
    : QWidget(iParent), fInstance(iInstance), fControl(std::move(iControl)), fOptions(DEFAULT_CONTROL_BAR_OPTIONS) {
  setObjectName(QStringLiteral("PlaylistWindow%1").arg(fControl->GetIndex() + 1));
  if (auto config = fInstance.GetConfig()) {
    // The section counts from 0 and the object name from 1: control 0 reads "ControlBar0" and is
    // named "PlaylistWindow1".
    const std::string section = "ControlBar" + std::to_string(fControl->GetIndex());
    for (int i = 0; i < static_cast<int>(DescribeEnum(TControlBarOption{}).Count()); ++i) {
      const auto option = static_cast<TControlBarOption>(i);
      // The present state, taken from DEFAULT_CONTROL_BAR_OPTIONS, is the fallback, so a key
      // missing from the configuration keeps its default.
      if (config->ReadOnOff("gui", section, TEnum<TControlBarOption>::ToKey(option), fOptions.Contains(option)))
        fOptions.Include(option);
      else
        fOptions.Exclude(option);
    }
  }
  try {
    fSkinManager = GetInstanceSkinManager(fInstance);
  } catch (const std::exception&) {
    // Without the core GUI module the bar keeps the toolkit's colours.
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  fBar = new QWidget(this);
  fBar->setObjectName(QStringLiteral("PlaylistToolbar"));
  fBar->setAutoFillBackground(true);
  fBar->setFixedHeight(36);
  auto* barLayout = new QHBoxLayout(fBar);
  barLayout->setContentsMargins(1, 3, 1, 3);
  barLayout->setSpacing(1);
  QFont font = fBar->font();
  font.setPixelSize(16);
  font.setBold(true);
  for (int i = 0; i < CONTROL_BAR_BUTTON_COUNT; ++i) {
    const auto button = static_cast<TControlBarButton>(i);
    auto* widget = new QPushButton(QString::fromUtf8(kControlBarButtons[i].Caption), fBar);
    widget->setObjectName(QString::fromStdString("ControlBar" + std::to_string(i)));
    widget->setFont(font);
    widget->setMinimumWidth(kControlBarButtons[i].Width);
    // A click on the bar leaves the keyboard focus where it was, for example in the playlist view.
    widget->setFocusPolicy(Qt::NoFocus);
    // Shift is read at the moment of the click, since clicked() does not carry the keys held.
    connect(widget, &QPushButton::clicked, this,
            [this, button] { Click(button, QGuiApplication::keyboardModifiers() & Qt::ShiftModifier); });
    fButtons[i] = widget;
  }
  // Two passes over the same table put the left group before the stretch and the right group after
  // it, each in table order.
  for (int i = 0; i < CONTROL_BAR_BUTTON_COUNT; ++i)
    if (!kControlBarButtons[i].Right) barLayout->addWidget(fButtons[i]);
  barLayout->addStretch(1);
  for (int i = 0; i < CONTROL_BAR_BUTTON_COUNT; ++i)
    if (kControlBarButtons[i].Right) barLayout->addWidget(fButtons[i]);
  // These buttons depend on options alone and are set here. The automation buttons also depend on
  // the state of the control, so UpdateControlBar() shows and hides them.
  fButtons[cbbEvent]->setVisible(fOptions.Contains(cboShowEvents));
  fButtons[cbbEndTime]->setVisible(fOptions.Contains(cboShowDuration));
  // "Show Edit button" off takes the edit bar's button away, as its sisters do theirs.
  fButtons[cbbEditBar]->setVisible(fOptions.Contains(cboShowEditButton));
  fButtons[cbbMoveUp]->setVisible(fOptions.Contains(cboUpDownButtons));
  fButtons[cbbMoveDown]->setVisible(fOptions.Contains(cboUpDownButtons));
  fBar->setVisible(fOptions.Contains(cboVisible));
  fView = new TPlaybackTreeView(iInstance, fControl, this);
  BuildEditBar();
  // Only the button bar changes sides; the edit bar and the strip stay directly above the view,
  // which takes all spare height.
  if (fOptions.Contains(cboBottom)) {
    layout->addWidget(fEditBar);
    layout->addWidget(fWaveformPanel);
    layout->addWidget(fView, 1);
    layout->addWidget(fBar);
  } else {
    layout->addWidget(fBar);
    layout->addWidget(fEditBar);
    layout->addWidget(fWaveformPanel);
    layout->addWidget(fView, 1);
  }
  // The times follow as well, because DurationCaption() shows the sum of the selected rows once
  // there are two or more.
  connect(fView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    UpdateSelection();
    UpdateTimes();
  });
  LoadSkin();
  fQueue = std::make_unique<TVCLMessageQueue>(fInstance, QtMessageLoop(), "TPlaylistWindow", false);
  fQueue->SetOnMessage([this](const TMessageRec& iMessage) { Message(iMessage); });
  fQueue->BeginObserve(fControl);
  fQueue->SubscribeToMessage(MSG_SKIN_CHANGE);
  SetEditItem(nullptr, nullptr, nullptr);
  UpdateControlBar();
  UpdateSelection();
  UpdateTimes();
  fTimer.setInterval(TIME_DISPLAY_INTERVAL_MS);
  // The flash and the clock texts change with time alone, without a message from the playlist, so
  // they are polled.
  connect(&fTimer, &TClockTimer::timeout, this, [this] {
    UpdateAutomationFlash();
    UpdateTimes();
  });
  fTimer.start();
}

// The timer stops first, so no tick runs during the teardown; then the queue stops observing the
// control, and only then is it destroyed.
TPlaylistWindow::~TPlaylistWindow() {
  fTimer.stop();
  fQueue->EndObserve(fControl);
  fQueue.reset();
}

void TPlaylistWindow::LoadSkin() {
  // The waveform starts from its defaults each time, so values of the previous skin do not linger
  // where the new one sets none.
  if (fWaveform && fSkinManager) {
    fWaveform->Skin().LoadDefaults();
    if (IConfigValuesPtr waveform = fSkinManager->GetSectionValues("Waveform")) fWaveform->Skin().LoadSkin(*waveform, "");
    fWaveform->update();
  }
  // Active buttons in the predefined colours: AUTO red, ASSIST green, the event box yellow.
  IConfigValuesPtr values =
      fSkinManager ? fSkinManager->GetSectionValuesEx(
                         {"PlaylistToolbar", "PlaylistToolbar" + std::to_string(fControl->GetIndex())})
                   : TConfigStringList::Create();
  ISkinColors* colors = fSkinManager.get();
  // Stands in when there is no skin manager. It lives on the stack, so colors must not be kept
  // beyond this call.
  TSkinPalette fallback;
  fallback.Table = DefaultSkinColorTable();
  if (!colors) colors = &fallback;
  // A key missing from the skin section reads as empty text, and iDefault goes along for that
  // case.
  auto color = [&](const std::string& iKey, const TColorConfig& iDefault) {
    return ColorToQColor(colors->GetEffectiveColor(TColorConfig::NewFromString(values->ReadString(iKey, ""), iDefault)));
  };
  const QColor background = color("BackgroundColor", scButtonInactiveBackground);
  const QColor text = color("FontColor", scButtonInactiveText);
  QPalette palette = fBar->palette();
  palette.setColor(QPalette::Window, background);
  fBar->setPalette(palette);
  // The general colours come first and single buttons override them. The combined button is green
  // while inactive because it then reads ASSIST, and red while active because it then reads AUTO.
  for (int i = 0; i < CONTROL_BAR_BUTTON_COUNT; ++i) {
    QColor active = color("ActiveColor", scButtonActiveBackground);
    if (i == cbbAssistAuto || i == cbbAuto) active = color("AutoActiveColor", pcRed);
    if (i == cbbAssist) active = color("AssistActiveColor", pcGreen);
    QColor inactive = background;
    if (i == cbbAssistAuto) inactive = color("AssistAutoInactiveColor", pcGreen);
    if (i == cbbEvent) inactive = color("EventInactiveColor", pcYellow);
    const QString style = QStringLiteral(
                              "QPushButton { background: %1; color: %3; border: 1px solid %4; padding: 2px 6px; }"
                              "QPushButton[active=\"true\"] { background: %2; color: white; }")
                              .arg(inactive.name(), active.name(), text.name(),
                                   color("BorderColor", scButtonBorder).name());
    fButtons[i]->setStyleSheet(style);
  }
}

// isHidden() tells whether the button itself was hidden. isVisible() would also be false while the
// bar or the window is not on screen.
bool TPlaylistWindow::ButtonShown(TControlBarButton iButton) const { return !fButtons[iButton]->isHidden(); }

bool TPlaylistWindow::ButtonActive(TControlBarButton iButton) const { return fActive[iButton]; }

// The timer asks for the same texts again and again; equal text returns early, so the button is
// not laid out anew, and fLabelUpdates counts real changes only.
void TPlaylistWindow::SetText(TControlBarButton iButton, const QString& iText) {
  if (fButtons[iButton]->text() == iText) return;
  fButtons[iButton]->setText(iText);
  ++fLabelUpdates;
}

void TPlaylistWindow::SetActive(TControlBarButton iButton, bool iActive) {
  if (fActive[iButton] == iActive) return;
  fActive[iButton] = iActive;
  // The style sheet selects on this property, but Qt does not look at it again by itself when it
  // changes; the unpolish and polish below make the new colours show.
  fButtons[iButton]->setProperty("active", iActive);
  fButtons[iButton]->style()->unpolish(fButtons[iButton]);
  fButtons[iButton]->style()->polish(fButtons[iButton]);
}

// Shows either the combined button or the separate pair, and neither when the control does not
// allow automation. Stop and Play appear in automation only, while Next can also stay in assist
// mode by option.
void TPlaylistWindow::UpdateControlBar() {
  const bool allowed = fControl->GetOptions().Contains(plcoAllowAutomation);
  const bool automation = fControl->GetAutomation();
  const bool separate = fOptions.Contains(cboSeparateAutomationButtons);
  fButtons[cbbAssistAuto]->setVisible(allowed && !separate);
  fButtons[cbbAssist]->setVisible(allowed && separate);
  fButtons[cbbAuto]->setVisible(allowed && separate);
  fButtons[cbbStop]->setVisible(automation);
  fButtons[cbbPlay]->setVisible(automation);
  fButtons[cbbNext]->setVisible(automation || fOptions.Contains(cboAssistNextButton));
  SetText(cbbAssistAuto, automation ? QStringLiteral("AUTO") : QStringLiteral("ASSIST"));
  SetActive(cbbAssistAuto, automation);
  SetActive(cbbAssist, !automation);
  // The AUTO button is set there and not here, so that a refresh in the dark half of the flash
  // does not light it up.
  UpdateAutomationFlash();
  const bool playing = fControl->GetAutomationPlaying();
  SetActive(cbbStop, !playing);
  SetActive(cbbPlay, playing);
  SetActive(cbbAutoFloat, fControl->GetOptions().Contains(plcoAutoFloat));
}

void TPlaylistWindow::UpdateAutomationFlash() {
  const bool automation = fControl->GetAutomation();
  // The tick count is cut into half seconds and odd ones are dark: 1700 / 500 is 3, so dark; 2100
  // / 500 is 4, so lit. The phase comes from the clock, so no state is kept between calls.
  const bool dark = fOptions.Contains(cboAutomationFlash) && fControl->GetAutomationPlaying() &&
                    (TickCount64() / 500) % 2 == 1;
  SetActive(cbbAuto, automation && !dark);
}

void TPlaylistWindow::UpdateSelection() {
  IPlaylistPtr selection = fView->GetSelection();
  // Moving and editing need exactly one item; none or several leave fMoveItem null, which disables
  // both move buttons.
  fMoveItem = selection->GetCount() == 1 ? selection->GetItem(0) : nullptr;
  // A negative index means the item is not found directly in the control's playlist, and then it
  // cannot be moved here.
  const int index = fMoveItem ? fControl->IndexOf(fMoveItem) : -1;
  fButtons[cbbMoveUp]->setEnabled(fMoveItem && index > 0);
  fButtons[cbbMoveDown]->setEnabled(fMoveItem && index >= 0 && index < fControl->GetCount() - 1);
  // The edit bar is bound only while it is shown; hidden, it holds no item, and the waveform is
  // given none either. SetEditItem() binds the item and LoadEditItem() then fills in its values,
  // so the two go together in this order.
  if (fEditBarVisible && fMoveItem) {
    SetEditItem(fMoveItem, selection->GetMetadata(0), fControl);
    LoadEditItem();
  } else {
    SetEditItem(nullptr, nullptr, nullptr);
  }
}

namespace {

// The SVG names of the timing marks, by TTiming.
const char* const EDIT_TIMING_ICONS[] = {"normal", "hard", "soft", "backtimed", "fixed", "excluded"};

// An icon that cannot be loaded gives an empty one, so a missing drawing does not stop the window
// from being built.
QIcon SVGIcon(const std::string& iCategory, const std::string& iName, int iSize) {
  try {
    return QIcon(TSVGCache::Instance().GetSVG(iCategory, iName, false)->Pixmap(iSize));
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

// Creates the edit bar and the waveform strip, both hidden until Click() toggles them. The
// handlers write to whatever fEditItem is at that time, so they are connected once and not again
// for each item.
void TPlaylistWindow::BuildEditBar() {
  fEditBar = new QWidget(this);
  fEditBar->setObjectName(QStringLiteral("EditBar"));
  fEditBar->setFixedHeight(36);
  auto* bar = new QHBoxLayout(fEditBar);
  bar->setContentsMargins(1, 3, 1, 3);
  bar->setSpacing(1);
  QFont font = fEditBar->font();
  font.setPixelSize(19);
  fEditBar->setFont(font);
  auto button = [&](const char* iName, const std::string& iHint, int iWidth) {
    auto* widget = new QToolButton(fEditBar);
    widget->setObjectName(QString::fromUtf8(iName));
    widget->setToolTip(PlaylistWindowText(iHint));
    widget->setFixedSize(iWidth, 30);
    widget->setIconSize(QSize(22, 22));
    return widget;
  };
  fEditTiming = button("EditTiming", "Timing", 50);
  fTimingMenu = new QMenu(fEditTiming);
  // The position in the icon table is also the TTiming value of the entry, so the table has to
  // follow that enum.
  for (int t = 0; t < static_cast<int>(std::size(EDIT_TIMING_ICONS)); ++t) {
    const auto timing = static_cast<TTiming>(t);
    QAction* entry = fTimingMenu->addAction(SVGIcon("timing", EDIT_TIMING_ICONS[t], 16),
                                            QString::fromStdString(TEnum<TTiming>::ToCaption(timing)));
    entry->setCheckable(true);
    entry->setData(t);
    // The bar is loaded again afterwards because the timing decides whether the fixed time and the
    // hourly button can be used.
    connect(entry, &QAction::triggered, this, [this, timing] {
      if (fEditItem) fEditItem->SetTiming(timing);
      LoadEditItem();
    });
  }
  // Opening the menu checks the item's timing.
  connect(fTimingMenu, &QMenu::aboutToShow, this, [this] {
    for (QAction* entry : fTimingMenu->actions())
      entry->setChecked(fEditItem && entry->data().toInt() == static_cast<int>(fEditItem->GetTiming()));
  });
  connect(fEditTiming, &QToolButton::clicked, this,
          [this] { fTimingMenu->popup(fEditTiming->mapToGlobal(fEditTiming->rect().bottomLeft())); });
  fEditFixTime = new QTimeEdit(fEditBar);
  fEditFixTime->setObjectName(QStringLiteral("EditFixTime"));
  fEditFixTime->setToolTip(PlaylistWindowText("Fixed time"));
  fEditFixTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  fEditFixTime->setFixedWidth(140);
  // timeChanged() also fires when code sets the time. Without the check, merely showing an item
  // would write the displayed time back into it.
  connect(fEditFixTime, &QTimeEdit::timeChanged, this, [this](const QTime& iTime) {
    if (fLoadingEditItem || !fEditItem) return;
    // A fixed time is a fraction of a day: 06:00:00 is 21600000 ms, which gives 0.25.
    fEditItem->SetFixTime(iTime.msecsSinceStartOfDay() / 86400000.0);
  });
  fEditHourly = button("EditHourlyFixTime", "Hourly fixed time", 36);
  fEditHourly->setIcon(SVGIcon("icons8", "repeat", 22));
  fEditHourly->setCheckable(true);
  connect(fEditHourly, &QToolButton::clicked, this, [this] {
    if (fLoadingEditItem || !fEditItem) return;
    // The item's options decide the new state, not the button, which Qt has already toggled by the
    // time of the click. LoadEditItem() then sets the button to what the item really holds.
    TPlaylistItemOptions options = fEditItem->GetOptions();
    if (options.Contains(pioHourlyFixTime))
      options.Exclude(pioHourlyFixTime);
    else
      options.Include(pioHourlyFixTime);
    fEditItem->SetOptions(options);
    LoadEditItem();
  });
  fEditComment = new QLineEdit(fEditBar);
  fEditComment->setObjectName(QStringLiteral("EditComment"));
  fEditComment->setToolTip(PlaylistWindowText("Comment/Description"));
  // textEdited() comes from typing only, not from setText().
  connect(fEditComment, &QLineEdit::textEdited, this, [this](const QString& iText) {
    if (!fLoadingEditItem && fEditItem) fEditItem->SetComment(iText.toStdString());
  });
  fEditDuration = new QTimeEdit(fEditBar);
  fEditDuration->setObjectName(QStringLiteral("EditDuration"));
  fEditDuration->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  fEditDuration->setFixedWidth(106);
  connect(fEditDuration, &QTimeEdit::timeChanged, this, [this](const QTime& iTime) {
    if (fLoadingEditItem || !fEditItem) return;
    // Durations are in seconds, unlike the fixed time: 00:03:30 is 210000 ms and gives 210.
    fEditItem->SetDuration(iTime.msecsSinceStartOfDay() / 1000.0);
  });
  fEditEndType = new QLineEdit(fEditBar);
  fEditEndType->setObjectName(QStringLiteral("EditEndType"));
  fEditEndType->setToolTip(PlaylistWindowText("End Type"));
  fEditEndType->setFixedWidth(56);
  connect(fEditEndType, &QLineEdit::textEdited, this, [this](const QString& iText) {
    if (!fLoadingEditItem && fEditItem) fEditItem->SetEndType(iText.toStdString());
  });
  fEditMoveUp = button("EditMoveUp", "Move item up", 50);
  fEditMoveUp->setIcon(SVGIcon("icons8", "up", 22));
  connect(fEditMoveUp, &QToolButton::clicked, this, [this] { MoveSelected(-1); });
  fEditMoveDown = button("EditMoveDown", "Move item down", 50);
  fEditMoveDown->setIcon(SVGIcon("icons8", "down", 22));
  connect(fEditMoveDown, &QToolButton::clicked, this, [this] { MoveSelected(1); });
  bar->addWidget(fEditTiming);
  bar->addWidget(fEditFixTime);
  bar->addWidget(fEditHourly);
  bar->addWidget(fEditComment, 1);
  bar->addWidget(fEditDuration);
  bar->addWidget(fEditEndType);
  bar->addWidget(fEditMoveUp);
  bar->addWidget(fEditMoveDown);
  // With the bar's own move buttons shown, the edit bar keeps none.
  fEditMoveUp->setVisible(!fOptions.Contains(cboUpDownButtons));
  fEditMoveDown->setVisible(!fOptions.Contains(cboUpDownButtons));
  fEditBar->setVisible(false);

  fWaveformPanel = new QWidget(this);
  fWaveformPanel->setObjectName(QStringLiteral("WaveformStrip"));
  fWaveformPanel->setFixedHeight(100);
  auto* strip = new QVBoxLayout(fWaveformPanel);
  strip->setContentsMargins(2, 2, 2, 2);
  fWaveform = new TWaveformDisplay(fWaveformPanel, fInstance);
  // The strip draws in the skin's colours, its own when the instance has no skin manager.
  if (fSkinManager) {
    fWaveform->SetSkinColors(fSkinManager);
  } else {
    auto palette = std::make_shared<TSkinPalette>();
    palette->Table = DefaultSkinColorTable();
    fWaveform->SetSkinColors(palette);
  }
  strip->addWidget(fWaveform);
  fWaveformPanel->setVisible(false);
}

// SetEditItem() walks from ebTiming to ebMoveDown through this and uses the result unchecked, so
// each value in that range needs its case here.
QWidget* TPlaylistWindow::EditBarControl(TEditBarControl iControl) const {
  switch (iControl) {
    case ebTiming: return fEditTiming;
    case ebFixTime: return fEditFixTime;
    case ebHourlyFixTime: return fEditHourly;
    case ebComment: return fEditComment;
    case ebDuration: return fEditDuration;
    case ebEndType: return fEditEndType;
    case ebMoveUp: return fEditMoveUp;
    case ebMoveDown: return fEditMoveDown;
  }
  return nullptr;
}

// Binds an item and sets which controls can be used, but shows no values of it; LoadEditItem()
// does that, and also decides on the fixed time and the hourly button.
void TPlaylistWindow::SetEditItem(const IPlaylistItemPtr& iItem, const IPlaylistItemMetadataPtr& iMetadata,
                                  const IPlaylistPtr& iParent) {
  if (fEditBar->isEnabled() && iItem == fEditItem && iMetadata == fEditMetadata && iParent == fEditItemParent) return;
  fEditItem = iItem;
  fEditMetadata = iMetadata;
  fEditItemParent = iParent;
  fWaveform->SetItem(iItem);
  fEditBar->setEnabled(true);
  if (iItem && iMetadata) {
    // The timing can be changed only for an item whose parent is the control's own playlist. The
    // cast brings both sides to the same interface before they are compared.
    fEditTiming->setEnabled(iParent == std::dynamic_pointer_cast<IPlaylist>(fControl));
    fEditComment->setEnabled(true);
    fEditEndType->setEnabled(true);
    fEditDuration->setEnabled(iItem->GetCapabilities().Contains(picEditDuration));
    const int index = iParent ? iParent->IndexOf(iItem) : -1;
    fEditMoveUp->setEnabled(index > 0);
    fEditMoveDown->setEnabled(iParent && index >= 0 && index < iParent->GetCount() - 1);
  } else {
    for (int c = ebTiming; c <= ebMoveDown; ++c) EditBarControl(static_cast<TEditBarControl>(c))->setEnabled(false);
    // Emptying the time fields fires timeChanged(); the flag keeps these zeros from being handled
    // as input.
    fLoadingEditItem = true;
    fEditTiming->setIcon(QIcon());
    fEditFixTime->setTime(QTime(0, 0));
    fEditHourly->setChecked(false);
    fEditComment->clear();
    fEditDuration->setTime(QTime(0, 0));
    fEditEndType->clear();
    fLoadingEditItem = false;
  }
}

// Copies the bound item into the controls and does nothing when none is bound. The flag has to be
// cleared at the end, or later edits of the times would be ignored.
void TPlaylistWindow::LoadEditItem() {
  if (!fEditItem) return;
  fLoadingEditItem = true;
  const TTiming timing = fEditItem->GetTiming();
  // A timing outside the icon table takes the nearest entry instead of reading past the array.
  const int t = std::clamp(static_cast<int>(timing), 0, static_cast<int>(std::size(EDIT_TIMING_ICONS)) - 1);
  fEditTiming->setIcon(SVGIcon("timing", EDIT_TIMING_ICONS[t], 22));
  const bool own = fEditItemParent == std::dynamic_pointer_cast<IPlaylist>(fControl);
  // A fixed time can be edited only for hard or soft timing, and only in the control's own
  // playlist.
  const bool fixed = own && (timing == timHard || timing == timSoft);
  fEditFixTime->setEnabled(fixed);
  fEditHourly->setEnabled(fixed);
  // Whole days are cut off and the rest is rounded to seconds: 0.25 gives 21600, shown as
  // 06:00:00. Rounding just before midnight can reach 86400, which the modulo turns into 00:00:00,
  // as QTime has no 24:00:00.
  const TDateTime fixTime = fEditItem->GetFixTime();
  fEditFixTime->setTime(QTime::fromMSecsSinceStartOfDay(
      static_cast<int>(std::llround((fixTime - std::floor(fixTime)) * 86400.0) % 86400 * 1000)));
  fEditHourly->setChecked(fEditItem->GetOptions().Contains(pioHourlyFixTime));
  // Setting the text moves the cursor to the end. A change made by typing can come back as a
  // message that loads the item again, so equal text is left alone.
  if (fEditComment->text().toStdString() != fEditItem->GetComment())
    fEditComment->setText(QString::fromStdString(fEditItem->GetComment()));
  // The field ends at 23:59:59, which is 86399 seconds; longer durations show as that. Fractions
  // are cut, so 210.9 shows as 00:03:30.
  const double duration = std::clamp(fEditItem->GetDuration(), 0.0, 86399.0);
  fEditDuration->setTime(QTime::fromMSecsSinceStartOfDay(static_cast<int>(std::floor(duration)) * 1000));
  if (fEditEndType->text().toStdString() != fEditItem->GetEndType())
    fEditEndType->setText(QString::fromStdString(fEditItem->GetEndType()));
  fLoadingEditItem = false;
}

// Moves fMoveItem by iStep rows, -1 up and 1 down. The index is looked up anew inside the update,
// because the playlist may have changed since the buttons were last enabled.
void TPlaylistWindow::MoveSelected(int iStep) {
  if (!fMoveItem) return;
  {
    TUpdateScope update(*fControl);
    const int index = fControl->IndexOf(fMoveItem);
    const int target = index + iStep;
    // A step past either end is dropped: from row 0, a step of -1 gives target -1 and nothing
    // moves.
    if (index >= 0 && target >= 0 && target < fControl->GetCount()) fControl->Move(index, target);
    update.End();
  }
  // The model is matched to the playlist first, so that RowOf() finds the item in its new place
  // and the view scrolls there.
  fView->Model().Reconcile();
  const int row = fView->RowOf(fMoveItem);
  if (row >= 0) fView->scrollTo(fView->Model().index(row, 0));
  UpdateSelection();
}

// Two or more selected rows take over the text, whatever mode the button is in: rows of 60, 90 and
// 30 seconds give "( 3 / 00:03:00 )". DurationHint() cuts the time out of this text, so the " / "
// and " )" must stay as they are.
QString TPlaylistWindow::DurationCaption() const {
  const QModelIndexList rows = fView->selectionModel()->selectedRows();
  if (rows.size() >= 2) {
    TTimeValue total = 0;
    for (const QModelIndex& row : rows)
      if (auto item = fView->ItemAt(row.row())) total += item->GetEffectivePlaybackDuration();
    return QStringLiteral("( %1 / %2 )").arg(FormatCount(static_cast<int>(rows.size())), FormatDurationClock(total));
  }
  const TDateTime now = fInstance.FakeNow();
  const TDateTime end = EndTimeOfDay(now);
  switch (fDurationButtonType) {
    case dbtEndTime:
      return FormatCount(fControl->GetRemainingCount()) + " / " +
             (end < 0 ? QStringLiteral("--:--:--") : QString::fromStdString(FormatPlaylistClock(end)));
    case dbtRemainingTime:
      // Both times are in days, so the difference is multiplied up to seconds: an end at 0.51 seen
      // at 0.5 leaves 864 seconds, shown as 00:14:24. An end already past shows zero.
      return FormatCount(fControl->GetRemainingCount()) + " / " +
             (end < 0 ? QStringLiteral("--:--:--") : FormatDurationClock(std::max(0.0, (end - now) * 86400.0)));
    case dbtTotalTime:
      break;
  }
  return FormatCount(fControl->GetCount()) + " / " + FormatDurationClock(fControl->GetEffectiveDuration());
}

// Gives the end as a point in time, or -1 when the playlist names none; callers test for a
// negative value.
TDateTime TPlaylistWindow::EndTimeOfDay(TDateTime iNow) const {
  // The end time, the count and the last item have to belong to the same state of the playlist, so
  // they are read under one scope.
  TReadScope read(*fControl);
  const TDateTime end = fControl->GetEndTime();
  if (end < 0) return -1;
  // The playlist reckons from 0 until something plays or a fixed time sets
  // its clock; its last item tells which of the two its end is.
  bool timeOfDay = fControl->GetBacktimingBaseTime() > 0;
  // The flag of the last item, when it has metadata, replaces the answer from the base time
  // altogether, also when that was true.
  if (const int count = fControl->GetCount(); count > 0)
    if (IPlaylistItemMetadataPtr metadata = fControl->GetMetadataOfItem(fControl->GetItem(count - 1)))
      timeOfDay = metadata->GetStatusFlags().Contains(pisfRealtime);
  // An end that is only a length is counted from now: 0.125, or three hours, at noon (0.5) gives
  // 0.625, which is 15:00.
  return timeOfDay ? end : iNow + end;
}

QString TPlaylistWindow::DurationHint() const {
  const QModelIndexList rows = fView->selectionModel()->selectedRows();
  const QString caption = DurationCaption();
  // Takes what follows the first " / " and drops the closing bracket: "( 3 / 00:03:00 )" leaves
  // "00:03:00". The hint thus shows the same time format as the button.
  const QString time = caption.section(QStringLiteral(" / "), 1).remove(QStringLiteral(" )"));
  if (rows.size() >= 2)
    return PlaylistWindowText("%1 items selected, %2").arg(FormatCount(static_cast<int>(rows.size())), time);
  // The caption shows dashes for an unknown end; the hint puts it in words, so it has to ask
  // again.
  const bool known = EndTimeOfDay(fInstance.FakeNow()) >= 0;
  switch (fDurationButtonType) {
    case dbtEndTime:
      return known ? PlaylistWindowText("%1 items remaining, playing until %2")
                         .arg(FormatCount(fControl->GetRemainingCount()), time)
                   : PlaylistWindowText("%1 items remaining, end of playback unknown")
                         .arg(FormatCount(fControl->GetRemainingCount()));
    case dbtRemainingTime:
      return known ? PlaylistWindowText("%1 items remaining, remaining duration %2")
                         .arg(FormatCount(fControl->GetRemainingCount()), time)
                   : PlaylistWindowText("%1 items remaining, remaining duration unknown")
                         .arg(FormatCount(fControl->GetRemainingCount()));
    case dbtTotalTime:
      break;
  }
  return PlaylistWindowText("%1 items, total duration %2").arg(FormatCount(fControl->GetCount()), time);
}

QString TPlaylistWindow::EventCaption() const {
  IPlayoutEnginePtr engine;
  std::shared_ptr<IEventList> events;
  if (TryGetPlayoutEngine(fInstance, engine) && engine) events = engine->GetEventList();
  // Without an engine, an event list or a next event the time is -1, which shows as dashes.
  const TDateTime next = events && events->GetNextItem() ? events->GetNextExecution() : -1;
  return QStringLiteral("E  ") +
         (next < 0 ? QStringLiteral("--:--:--") : QString::fromStdString(FormatPlaylistClock(next)));
}

// Runs on every timer tick as well as after changes.
void TPlaylistWindow::UpdateTimes() {
  SetText(cbbEndTime, DurationCaption());
  fButtons[cbbEndTime]->setToolTip(DurationHint());
  SetText(cbbEvent, EventCaption());
}

// Carries out a button's action. Shift matters for the Next step only, where it forces the step.
// An exception from the control passes to the caller and skips the refresh at the end.
void TPlaylistWindow::Click(TControlBarButton iButton, bool iShift) {
  auto next = [&] {
    if (iShift)
      fControl->AutomationForceNext();
    else
      fControl->AutomationNext();
  };
  switch (iButton) {
    case cbbAssistAuto:
      fControl->SetAutomation(!fControl->GetAutomation());
      break;
    case cbbAssist:
      fControl->SetAutomation(false);
      break;
    case cbbAuto:
      fControl->SetAutomation(true);
      break;
    case cbbStop:
      fControl->AutomationStop();
      break;
    case cbbPlay:
      fControl->AutomationPlay();
      break;
    case cbbNext:
      if (fControl->GetAutomation()) {
        next();
      } else if (fOptions.Contains(cboAssistNextButtonAutomation)) {
        // The step runs in automation; the playlist stays in assist mode whatever it does.
        fControl->SetAutomation(true);
        // A failing step must not leave the playlist in automation, so the mode is put back before
        // the error goes on.
        try {
          next();
        } catch (...) {
          fControl->SetAutomation(false);
          throw;
        }
        fControl->SetAutomation(false);
      } else {
        fControl->AssistNext();
      }
      break;
    case cbbEvent: {
      IPlayoutEnginePtr engine;
      if (TryGetPlayoutEngine(fInstance, engine) && engine) ShowEventSchedulerDialog(this, fInstance, *engine, RunDialog);
      break;
    }
    case cbbEndTime:
      // Steps through the three ways to show the time; after value 2 it starts again at 0.
      fDurationButtonType = static_cast<TDurationButtonType>((fDurationButtonType + 1) % 3);
      UpdateTimes();
      break;
    case cbbAutoFloat: {
      TPlaybackControlOptions options = fControl->GetOptions();
      if (options.Contains(plcoAutoFloat))
        options.Exclude(plcoAutoFloat);
      else
        options.Include(plcoAutoFloat);
      // The options were changed in a local copy; this call hands them to the control.
      fControl->SetOptions(options);
      break;
    }
    case cbbEditBar:
      // The flag is turned before UpdateSelection() runs, because that reads it: opening binds the
      // selected item to the edit bar, closing releases it.
      fEditBarVisible = !fEditBarVisible;
      // The waveform strip follows the edit bar, directly under it.
      fEditBar->setVisible(fEditBarVisible);
      fWaveformPanel->setVisible(fEditBarVisible);
      SetActive(cbbEditBar, fEditBarVisible);
      UpdateSelection();
      break;
    case cbbMoveUp:
      MoveSelected(-1);
      break;
    case cbbMoveDown:
      MoveSelected(1);
      break;
  }
  // The buttons show the new state at once, without waiting for a message about the change.
  UpdateControlBar();
}

// Handles the queue's messages by type. A change of items or their metadata concerns the edit bar
// alone, while a change of the playlist itself refreshes the buttons, the times and the selection.
void TPlaylistWindow::Message(const TMessageRec& iMessage) {
  if (iMessage.MessageType == MSG_SKIN_CHANGE) {
    LoadSkin();
    return;
  }
  if (iMessage.MessageType == MSG_PLAYLIST_ITEMCHANGE || iMessage.MessageType == MSG_PLAYLIST_METADATACHANGE) {
    // The bound item changed from elsewhere: the edit bar shows it anew, once.
    auto payload = std::dynamic_pointer_cast<IObjectsChangeMessagePayload>(iMessage.ExtData);
    if (!fEditItem || !payload) return;
    const TObjectID item = fEditItem->GetObjectID();
    // 0 stands for no metadata and is kept out of the comparison below, so that a change with ID 0
    // does not match it.
    const TObjectID metadata = fEditMetadata ? fEditMetadata->GetObjectID() : 0;
    for (const auto& change : payload->GetChanges())
      if (change.ObjectID == item || (metadata && change.ObjectID == metadata)) {
        LoadEditItem();
        break;
      }
    return;
  }
  if (iMessage.MessageType != MSG_PLAYLIST_CHANGE) return;
  UpdateControlBar();
  UpdateTimes();
  // The place of the selected item or the length of the list may have changed, and the move
  // buttons depend on both.
  UpdateSelection();
}

}  // namespace skarvel
