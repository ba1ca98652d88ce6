/*
 * Shows consecutive playlist items as waveforms in a dialog and lets the user edit how they mix,
 * with cue buttons, a toolbar and an audio preview. Edits happen in the waveform editor's model,
 * which works on the items themselves; each stored edit comes back through AfterOperation, which
 * records an undo step and passes the new mix to the preview. Toolbar clicks, router commands and
 * the space bar meet in ToolbarButtonClick. The preview is built when it is first needed and kept
 * until StopPreview, so code that only shows its state must cope with there being none. A playlist
 * enters through SetPlaylist and leaves through LetGoOfPlaylist, which keep editor, session and
 * observation in step.
 */
#include "GUI/MixEditor/MixEditorForm.h"

#include <QCloseEvent>
#include <QDrag>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSpacerItem>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/messages/Messages.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/objects/UpdateObject.h"
#include "GUI/Framework/ClockTimer.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Framework/WindowPlacement.h"
#include "GUI/MixEditor/MultiWaveformEditor.h"
#include "GUI/Player/PFLRouting.h"
#include "GUI/Waveform/WaveformDisplay.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/MultiTrackContainerPlaylistItem.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/AudioInterfaces.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"

namespace skarvel {

namespace {

// RestorePosition and SavePosition share this name, so that what one writes the other finds.
constexpr const char* PLACEMENT_SECTION = "MixEditor";

QString Q(const std::string& iText) { return QString::fromStdString(iText); }
QString T(const char* iText) { return Q(Translate(iText)); }

// The built look of a toolbar button. ApplyToolbarSkin falls back to these values wherever the
// skin sets none, so they are also what a change of skin returns to.
struct TToolbarButtonInfo {
  const char* Key;    // of its values in the skin section "MixEditorToolbar"
  const char* Image;  // below "mixeditor", empty for the time displays
  const char* Caption;
  int Width;
  bool Right;
  int MarginLeft, MarginRight;
};
// The order has to be that of TMixEditorToolbarButton, because the index is cast to that type and
// compared with its values. Entries with Right set must come after the left ones: the stretch goes
// in just once, before the first of them.
constexpr TToolbarButtonInfo kToolbar[MIXEDITOR_TOOLBAR_BUTTON_COUNT] = {
    {"Pause", "pause", "Pause", 50, false, 0, 0},
    {"Play", "play", "Play", 50, false, 0, 0},
    {"Elapsed", "", "", 150, false, 6, 0},
    {"Total", "", "", 150, false, 6, 0},
    {"JumpPrevious", "jumpprevious", "Jump to previous mixpoint", 50, false, 6, 0},
    {"JumpNext", "jumpnext", "Jump to next mixpoint", 50, false, 6, 0},
    {"ZoomIn", "zoomin", "Zoom in", 30, true, 0, 0},
    {"ZoomOut", "zoomout", "Zoom out", 30, true, 0, 0},
    {"ZoomOutFull", "zoomoutfull", "Zoom out full", 30, true, 0, 6},
    {"Undo", "undo", "Undo", 30, true, 0, 0},
    {"Redo", "redo", "Redo", 30, true, 0, 6},
    {"OK", "ok", "OK", 50, true, 0, 0},
    {"Cancel", "cancel", "Cancel", 50, true, 0, 0},
};
// Also the fallback when the skin gives no height, zero or a negative one.
constexpr int TOOLBAR_HEIGHT = 35;

QIcon MixEditorIcon(const std::string& iName) {
  try {
    return QIcon(TSVGCache::Instance().GetSVG("mixeditor", iName, false)->Pixmap(22));
  } catch (const std::exception&) {
    // A picture that cannot be loaded costs only the icon: the button is still made, with its hint
    // and its click.
    return {};
  }
}

// A set position on its button and, precisely, in its hint: "0:02", "0:02.500".
std::string ShortTime(double iSeconds, bool iMilliseconds) {
  return FormatTimeValue(iMilliseconds ? "hh:n!n:ss.zzz" : "hh:n!n:ss", true, iSeconds);
}

// The colour with its lightness moved by iSteps of 240 (negative: darker).
QColor AdjustLuma(const QColor& iColor, int iSteps) {
  // The result is clamped because the lightness must stay within 0 to 1. With -20 steps 0.50
  // becomes about 0.42, while 0.05 would fall to about -0.03 and ends at 0.
  float h = 0, sat = 0, l = 0, a = 1;
  iColor.getHslF(&h, &sat, &l, &a);
  return QColor::fromHslF(h, sat, std::clamp(l + static_cast<float>(iSteps) / 240.0f, 0.0f, 1.0f), a);
}

}  // namespace

// ---------------------------------------------------------------- cue-position buttons

TMixEditorCueButton::TMixEditorCueButton(QWidget* iParent, TCuePositionType iType)
    : QPushButton(iParent), fType(iType) {
  // A push button with the focus would take the space bar as its own click, and keyPressEvent
  // could not use it for play and pause.
  setFocusPolicy(Qt::NoFocus);
  setMinimumWidth(20);
}

// Keeps the place of the press, from which mouseMoveEvent measures whether the pointer has gone
// far enough for a drag.
void TMixEditorCueButton::mousePressEvent(QMouseEvent* iEvent) {
  fPressAt = iEvent->position().toPoint();
  QPushButton::mousePressEvent(iEvent);
}

// Turns a press into a drag of the cue marker once the pointer has moved 4 pixels, counted across
// plus down: 2 right and 2 down is enough, 3 right alone is not. UpdateCueButtons allows this only
// for positions that are not set yet; the others keep the plain click.
void TMixEditorCueButton::mouseMoveEvent(QMouseEvent* iEvent) {
  if (fDraggable && isEnabled() && iEvent->buttons().testFlag(Qt::LeftButton) &&
      (iEvent->position().toPoint() - fPressAt).manhattanLength() >= 4) {
    // The drag takes over the mouse, so the button would not see the release and would go on
    // looking pressed.
    setDown(false);
    auto* drag = new QDrag(this);
    drag->setMimeData(CreateCueMarkerMimeData(fType));
    // Returns only when the drag has ended, by a drop or without one. Qt disposes of the drag
    // object and its data afterwards.
    drag->exec(Qt::CopyAction);
    return;
  }
  QPushButton::mouseMoveEvent(iEvent);
}

// ---------------------------------------------------------------- the window

TMixEditorForm::TMixEditorForm(QWidget* iOwner, IInstanceData& iInstance)
    : QDialog(iOwner), TBaseInstanceForm(iInstance, QtMessageLoop()), fSession(iInstance) {
  setWindowTitle(T("Mix Editor"));
  resize(1000, 560);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The editor and the other widgets made here are children of the dialog, which Qt deletes in the
  // base class destructor, after this class's own members are gone.
  fEditor = new TMultiWaveformEditor(this, iInstance);
  fEditor->SetMode(fMode);
  layout->addWidget(fEditor, 1);

  auto* cues = new QWidget(this);
  auto* grid = new QGridLayout(cues);
  grid->setContentsMargins(0, 2, 0, 2);
  grid->setHorizontalSpacing(2);
  // The number t is column, array index and cue type in one, so UpdateCueButtons can find the
  // button of a type without a search.
  for (int t = 0; t < CUE_POSITION_TYPE_COUNT; ++t) {
    auto* button = new TMixEditorCueButton(cues, TCuePositionType(t));
    fCueButtons[static_cast<size_t>(t)] = button;
    grid->addWidget(button, 0, t);
    grid->setColumnStretch(t, 1);
    connect(button, &QPushButton::clicked, this, [this, t] { CueButtonClicked(TCuePositionType(t)); });
  }
  layout->addWidget(cues);

  auto* toolbar = new QWidget(this);
  fToolbar = toolbar;
  toolbar->setFixedHeight(TOOLBAR_HEIGHT);
  auto* bar = new QHBoxLayout(toolbar);
  bar->setContentsMargins(2, 2, 2, 2);
  bar->setSpacing(0);
  for (int b = 0; b < MIXEDITOR_TOOLBAR_BUTTON_COUNT; ++b) {
    const TToolbarButtonInfo& info = kToolbar[b];
    // This single expanding spacer takes up the free width and so pushes the right-hand group to
    // the edge. ApplyToolbarSkin later changes its size, hence the member.
    if (info.Right && !fToolbarStretch) {
      fToolbarStretch = new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum);
      bar->addSpacerItem(fToolbarStretch);
    }
    // Margins as spacers of their own: the skin may change them.
    fMarginLeft[static_cast<size_t>(b)] = new QSpacerItem(info.MarginLeft, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    bar->addSpacerItem(fMarginLeft[static_cast<size_t>(b)]);
    auto* button = new QToolButton(toolbar);
    button->setFixedWidth(info.Width);
    button->setAutoRaise(true);
    fButtons[static_cast<size_t>(b)] = button;
    if (*info.Image) {
      button->setIcon(MixEditorIcon(info.Image));
      button->setIconSize(QSize(22, 22));
      button->setToolTip(T(info.Caption));
      connect(button, &QToolButton::clicked, this,
              [this, b] { ToolbarButtonClick(static_cast<TMixEditorToolbarButton>(b)); });
    } else {
      // The time displays are labels laid inside a button that has no click. No layout manages the
      // label, so whoever changes the button's width must set the label's too. The height of 31 is
      // the toolbar's 35 less the margins of 2 above and below.
      auto* label = new QLabel(button);
      label->setAlignment(Qt::AlignCenter);
      label->setGeometry(0, 0, info.Width, 31);
      QFont font = label->font();
      font.setPointSize(12);
      label->setFont(font);
      (b == tbElapsed ? fElapsed : fTotal) = label;
    }
    bar->addWidget(button);
    fMarginRight[static_cast<size_t>(b)] = new QSpacerItem(info.MarginRight, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    bar->addSpacerItem(fMarginRight[static_cast<size_t>(b)]);
  }
  layout->addWidget(toolbar);

  fEditor->OnChange = [this] { UpdateCueButtons(); };
  // Reads the running preview only; asking for the position does not build one.
  fEditor->OnGetPosition = [this] { return fSourceControl ? fSourceControl->GetPosition() : 0.0; };
  fEditor->OnSetPosition = [this](double iPosition) { PlayFrom(iPosition); };
  // A playlist dropped on the editor is edited instead (a container's content, a playlist window's selection).
  fEditor->OnOpenPlaylist = [this](const IPlaylistPtr& iPlaylist) { SetPlaylist(iPlaylist); };
  fEditor->OnReloadSource = [this] { ReloadSource(); };
  fEditor->Model().OnAfterOperation = [this] { AfterOperation(); };
  // Kept at once: the main window's editor is only hidden, never closed for good.
  fEditor->OnVerticalZoomChange = [this](int iZoom) { WriteVerticalZoom(iZoom); };
  // The rows hold the playlist's items, so the editor gives them up before a snapshot is written
  // back into those items.
  fSession.BeforeRestore = [this] { fEditor->SetPlaylist(nullptr); };
  // The rows are taken anew from the restored items, and a preview that was playing is built again
  // and goes on from the same position.
  fSession.AfterRestore = [this] {
    fEditor->SetPlaylist(fPlaylist);
    ReloadSource();
  };
  // Held as a function so that it can be replaced; with none set, Cancel discards without asking.
  ConfirmDiscard = [] { return ConfirmYesNo(Translate("Discard all changes?"), false); };

  FollowSkinChanges(*this);

  fTimer = new TClockTimer(this);
  fTimer->setInterval(100);
  connect(fTimer, &TClockTimer::timeout, this, [this] { UpdateTimes(); });
  fTimer->start();

  // Without a router the window simply has no commands. The token from AttachCommandOwner is kept,
  // because giving it up ends the service; the destructor does that first.
  if (auto router = Instance().GetService<ICommandRouter>()) {
    fCommandSet = router->RegisterCommands(CommandSet());
    if (fCommandSet) fCommandsServed = AttachCommandOwner(*fCommandSet, *this, GetMessageHandle());
  }
  // Brings the controls into their state for an editor without a playlist: cue buttons blank and
  // disabled, times at their placeholders.
  fEditor->ZoomOutFull();
  UpdateCueButtons();
  UpdateButtons();
  UpdateTimes();
}

// The order matters: commands and timer go first, so that neither reaches a window half taken
// down. The observation must end while fPlaylist still holds the observed object, and position and
// zoom are saved while the widgets still exist.
TMixEditorForm::~TMixEditorForm() {
  fCommandsServed.reset();
  fTimer->stop();
  StopPreview();
  ObservePlaylist(false);
  // The child editor outlives this destructor's body, so its callback into the form is cut here;
  // the last zoom is written directly below.
  fEditor->OnVerticalZoomChange = nullptr;
  SavePosition();
  WriteVerticalZoom(fEditor->GetVerticalZoom());
}

void TMixEditorForm::RestorePosition() {
  TBaseInstanceForm::RestorePosition();
  try {
    IConfigurationPtr config = Instance().GetConfig();
    if (!config) return;
    // Its own window also when another window owns it (the main window's
    // shared editor); embedded, the window around it places it.
    if (isWindow()) {
      TQtFormPlacement placement(*this);
      RestoreFormPosition(*config, PLACEMENT_SECTION, placement);
      // Set only after the stored place was applied. If that raises, SavePosition later leaves the
      // configuration's entry as it is.
      fPlaced = true;
    }
    fEditor->SetVerticalZoom(config->ReadInteger("preferences", "MixEditor", "VerticalZoom", 0));
  } catch (const std::exception& e) {
    if (auto log = Instance().GetSystemLog()) log->Log(lcError, std::string("Mix editor: ") + e.what());
  }
}

// Runs at each change of skin, so it has to set both looks in full and not rely on what an earlier
// skin left behind. Light is assumed first and stays if there is no skin manager.
void TMixEditorForm::DoLoadSkin() {
  inherited::DoLoadSkin();
  TSkinMode mode = smLight;
  try {
    if (ISkinManagerPtr skin = GetInstanceSkinManager(Instance())) mode = skin->GetMode();
  } catch (const std::exception&) {
    // without the GUI's core module: the light look
  }
  // The time displays: black on white, or white on slate in the dark mode.
  const QColor background = mode == smDark ? QColor(38, 50, 56) : QColor(Qt::white);
  const QColor text = mode == smDark ? QColor(Qt::white) : QColor(Qt::black);
  for (QLabel* label : {fElapsed, fTotal}) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, text);
    label->setPalette(palette);
    // A label does not paint its Window colour unless it is told to fill its background.
    label->setAutoFillBackground(true);
  }
  // Stays null when the skin cannot be read, which ApplyToolbarSkin takes as no values set.
  IConfigValuesPtr toolbar;
  try {
    if (ISkinManagerPtr skin = GetInstanceSkinManager(Instance())) toolbar = skin->GetSectionValues("MixEditorToolbar");
  } catch (const std::exception&) {
    // without the GUI's core module: the toolbar as built
  }
  ApplyToolbarSkin(toolbar);
  fEditor->LoadSkin();
}

// Lays the skin's toolbar values over the built look. Each property is set whether or not the skin
// names it, otherwise a value of the previous skin would remain.
void TMixEditorForm::ApplyToolbarSkin(const IConfigValuesPtr& iValues) {
  // Unset values keep the built look, so a skin without the section brings it back.
  const int height = iValues ? iValues->ReadInteger("Height", 0) : 0;
  fToolbar->setFixedHeight(height > 0 ? height : TOOLBAR_HEIGHT);
  const std::string background = iValues ? iValues->ReadString("BackgroundColor", "") : std::string();
  QPalette palette = fToolbar->palette();
  if (!background.empty()) {
    TColor colour = 0;
    try {
      if (ISkinManagerPtr skin = GetInstanceSkinManager(Instance()))
        colour = skin->GetEffectiveColor(TColorConfig::NewFromString(background, TColorConfig(scButtonInactiveBackground)));
      palette.setColor(QPalette::Window, ColorToQColor(colour));
    } catch (const std::exception&) {
      // no skin manager: the built colour
    }
  }
  fToolbar->setPalette(palette);
  // With no colour named the fill is switched off, so the toolbar does not paint a colour that an
  // earlier skin left in its palette.
  fToolbar->setAutoFillBackground(!background.empty());
  const bool fullWidth = iValues && iValues->ReadOnOff("FullWidth", false);
  // At full width the stretch shrinks to nothing and the buttons expand to share the row;
  // otherwise the stretch takes the free space and the buttons keep their widths.
  fToolbarStretch->changeSize(0, 0, fullWidth ? QSizePolicy::Fixed : QSizePolicy::Expanding, QSizePolicy::Minimum);
  for (int b = 0; b < MIXEDITOR_TOOLBAR_BUTTON_COUNT; ++b) {
    const TToolbarButtonInfo& info = kToolbar[b];
    const auto i = static_cast<size_t>(b);
    // Each value holds for every button, and the button's own key before it for that one.
    const auto read = [&](const char* iName, int iDefault) {
      // For the width of the play button this looks for "PlayButtonWidth", then "ButtonWidth", and
      // ends at the built 50.
      return iValues ? iValues->ReadInteger(info.Key + std::string(iName), iValues->ReadInteger(iName, iDefault)) : iDefault;
    };
    // Negative numbers from the skin count as 0, here and for the margins.
    const int width = std::max(0, read("ButtonWidth", info.Width));
    QToolButton* button = fButtons[i];
    button->setMinimumWidth(width);
    // At full width the configured width is only the minimum, and the upper limit is lifted so
    // that the button can grow.
    button->setMaximumWidth(fullWidth ? QWIDGETSIZE_MAX : width);
    button->setSizePolicy(fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, button->sizePolicy().verticalPolicy());
    if (QLabel* label = b == tbElapsed ? fElapsed : b == tbTotal ? fTotal : nullptr) label->setFixedWidth(width);
    fMarginLeft[i]->changeSize(std::max(0, read("ButtonMarginLeft", info.MarginLeft)), 0, QSizePolicy::Fixed,
                               QSizePolicy::Minimum);
    fMarginRight[i]->changeSize(std::max(0, read("ButtonMarginRight", info.MarginRight)), 0, QSizePolicy::Fixed,
                                QSizePolicy::Minimum);
    // Only remembered here, since embedding hides buttons as well; UpdateButtonVisibility weighs
    // the two together.
    fSkinHides[i] = iValues && !iValues->ReadOnOff(info.Key + std::string("ButtonVisible"), true);
  }
  UpdateButtonVisibility();
  // Qt does not notice a spacer's changed size by itself; the layout has to be told to calculate
  // again.
  fToolbar->layout()->invalidate();
}

// A button shows only if neither the skin nor the embedded mode hides it. Both ApplyToolbarSkin
// and SetEmbeddedMode call this, so it does not matter which of them ran last.
void TMixEditorForm::UpdateButtonVisibility() {
  for (int b = 0; b < MIXEDITOR_TOOLBAR_BUTTON_COUNT; ++b) {
    const bool embeddedHides = fEmbeddedMode && (b == tbOK || b == tbCancel);
    fButtons[static_cast<size_t>(b)]->setVisible(!fSkinHides[static_cast<size_t>(b)] && !embeddedHides);
  }
}

// Errors end in the log here and in WriteVerticalZoom, because the destructor calls both and an
// exception leaving a destructor would end the program.
void TMixEditorForm::SavePosition() {
  // Only a window that was placed: one never shown keeps the stored place.
  if (!fPlaced || !isWindow()) return;
  try {
    if (IConfigurationPtr config = Instance().GetConfig()) {
      TQtFormPlacement placement(*this);
      SaveFormPosition(*config, PLACEMENT_SECTION, placement);
    }
  } catch (const std::exception& e) {
    if (auto log = Instance().GetSystemLog()) log->Log(lcError, std::string("Mix editor: ") + e.what());
  }
}

void TMixEditorForm::WriteVerticalZoom(int iZoom) {
  try {
    if (IConfigurationPtr config = Instance().GetConfig())
      config->WriteInteger("preferences", "MixEditor", "VerticalZoom", iZoom);
  } catch (const std::exception& e) {
    if (auto log = Instance().GetSystemLog()) log->Log(lcError, std::string("Mix editor: ") + e.what());
  }
}

// Gives each command the toolbar button it stands for. The command then does exactly what a click
// does, including the question before "MIXEDITOR CANCEL" discards edits.
TCommandSet TMixEditorForm::CommandSet() {
  TCommandSetBuilder<TMixEditorForm> set("MIXEDITOR");
  set.Set().EveryOwner = true;
  struct TWord {
    const char* Words;
    TMixEditorToolbarButton Button;
    const char* Help;
  };
  static const TWord kWords[] = {
      {"MIXEDITOR ZOOM IN", tbZoomIn, "Zooms the mix editor in"},
      {"MIXEDITOR ZOOM OUT", tbZoomOut, "Zooms the mix editor out"},
      {"MIXEDITOR ZOOM OUT FULL", tbZoomOutFull, "Shows the whole mix in the mix editor"},
      {"MIXEDITOR PLAY", tbPlay, "Plays the mix editor's preview"},
      {"MIXEDITOR PAUSE", tbPause, "Pauses the mix editor's preview"},
      {"MIXEDITOR PREVIOUS", tbJumpPrevious, "Plays the mix editor's preview from before the previous mix point"},
      {"MIXEDITOR NEXT", tbJumpNext, "Plays the mix editor's preview from before the next mix point"},
      {"MIXEDITOR UNDO", tbUndo, "Undoes the mix editor's last edit"},
      {"MIXEDITOR REDO", tbRedo, "Redoes the mix editor's last undone edit"},
      {"MIXEDITOR CLOSE", tbOK, "Keeps the mix editor's edits and closes it"},
      {"MIXEDITOR CANCEL", tbCancel, "Asks to discard the mix editor's edits and closes it"},
  };
  for (const TWord& word : kWords)
    set.Verb(word.Words, [button = word.Button](TMixEditorForm& f, const TCommandCall&) { f.ToolbarButtonClick(button); })
        .WithHelp(word.Help);
  return set.Build();
}

// ---------------------------------------------------------------- playlist

void TMixEditorForm::ObservePlaylist(bool iObserve) {
  // Acts on the current fPlaylist, so it must be called with false before that member is given
  // another value.
  auto observable = std::dynamic_pointer_cast<IObservable>(fPlaylist);
  // The flag keeps begin and end in pairs: asking twice for the same state does nothing.
  if (!observable || iObserve == fObserving) return;
  if (iObserve)
    MessageQueue()->BeginObserve(observable);
  else
    MessageQueue()->EndObserve(observable);
  fObserving = iObserve;
}

void TMixEditorForm::SetPlaylist(const IPlaylistPtr& iPlaylist) {
  // Handing over the playlist that is already being edited keeps the session and its undo steps.
  // The comparison is with the playlist in the editor, which EditablePlaylist may have made from
  // the caller's.
  if (iPlaylist && iPlaylist == fPlaylist) {
    UpdateButtons();
    return;
  }
  ObservePlaylist(false);
  IPlaylistPtr playlist = TMixEditSession::EditablePlaylist(Instance(), iPlaylist);
  StopPreview();
  fPlaylist = playlist;
  fSession.Start(fPlaylist);
  fEditor->SetMode(fMode);
  try {
    fEditor->SetPlaylist(fPlaylist);
  } catch (...) {
    // An item the editor cannot take raises here. The buttons are refreshed before the caller gets
    // the exception, so that they do not go on showing the previous playlist.
    UpdateCueButtons();
    UpdateButtons();
    throw;
  }
  fEditor->ZoomOutFull();
  ObservePlaylist(true);
  UpdateCueButtons();
  UpdateButtons();
  UpdateTimes();
}

// The mode decides whether MixPlaylist and GetSourceControl treat fPlaylist as a multi-playlist,
// so it must be settled before items are loaded. Setting the mode it already has passes even then.
void TMixEditorForm::SetMode(TWaveformEditorMode iMode) {
  if (iMode == fMode) return;
  if (fPlaylist && fPlaylist->GetCount() > 0)
    throw EAssertionFailed(Translate("The mix editor's mode cannot change while it edits a playlist."));
  fMode = iMode;
  fEditor->SetMode(iMode);
}

// Embedded, OK and Cancel disappear, reject does nothing and Finish leaves the window open, since
// another window holds the editor.
void TMixEditorForm::SetEmbeddedMode(bool iValue) {
  fEmbeddedMode = iValue;
  UpdateButtonVisibility();
}

void TMixEditorForm::AfterOperation() {
  // Recorded first, because UpdateButtons asks the session whether there is now something to undo.
  fSession.Record();
  UpdateButtons();
  UpdateCueButtons();
  // A preview that exists takes the edit over without being rebuilt; without one there is nothing
  // to do, as the next is built from the edited items.
  if (fSource)
    if (IMultiPlaylistPtr mix = MixPlaylist()) fSource->SyncPlaylist(mix);
}

// ---------------------------------------------------------------- preview

IMultiPlaylistPtr TMixEditorForm::MixPlaylist() {
  // Gives the mix in the form SyncPlaylist takes: the edited playlist itself in multi-playlist
  // mode, otherwise a new multi-playlist built at each call from the items as they are then. The
  // result is null without a playlist.
  if (!fPlaylist) return nullptr;
  if (fMode == wemMultiPlaylist) return std::dynamic_pointer_cast<IMultiPlaylist>(fPlaylist);
  IMultiPlaylistPtr mix = Instance().GetFactory().CreateMultiPlaylist();
  mix->AddPlaylist(fPlaylist, 0, true, 0, 0, 0, nullptr);
  return mix;
}

// Returns the existing preview or builds it: the playlist goes into a temporary multitrack
// container, whose source is joined to a playback sink by a source control. The result is null
// without a playlist, and a failure to build raises, so callers need to expect both.
ISourceControlPtr TMixEditorForm::GetSourceControl() {
  if (fSourceControl || !fPlaylist) return fSourceControl;
  try {
    auto container = CreateInstanceObject<TMultiTrackContainerPlaylistItem>(Instance());
    if (fMode == wemMultiPlaylist)
      container->GetPlaylist()->AddMultiPlaylist(std::dynamic_pointer_cast<IMultiPlaylist>(fPlaylist), 0, true, 0, 0,
                                                 nullptr);
    else
      container->GetPlaylist()->AddPlaylist(fPlaylist, 0, true, 0, 0, 0, nullptr);
    IAudioSourcePtr source = container->BuildSource(apPFL);
    auto creators = Instance().GetService<IAudioCreators>();
    if (!creators) throw Exception(Translate("No audio engine is registered"));
    IAudioSinkPtr sink = creators->CreatePlaybackSink(MIXEDITOR_ROUTING_NODE);
    fSourceControl = CreateSourceControl(Instance(), sckExtPFL, source, sink);
    // The source in use by the control is asked first, then the one built above. If neither is a
    // multi-source, fSource stays null: the preview still plays, but cannot jump between mix
    // points or take over edits.
    fSource = std::dynamic_pointer_cast<IMultiAudioSource>(fSourceControl->GetSource());
    if (!fSource) fSource = std::dynamic_pointer_cast<IMultiAudioSource>(source);
  } catch (...) {
    // Drops whatever was already built, so that the next call starts afresh and does not return
    // half a preview.
    StopPreview();
    throw;
  }
  return fSourceControl;
}

// May be called at any time and repeatedly. The member is emptied before Stop runs, so anything
// that Stop sets off already finds no preview, and a failing Stop is only logged.
void TMixEditorForm::StopPreview() {
  fSource = nullptr;
  if (ISourceControlPtr control = std::exchange(fSourceControl, nullptr)) {
    try {
      control->Stop();
    } catch (const std::exception& e) {
      if (auto log = Instance().GetSystemLog()) log->Log(lcError, std::string("Mix editor: ") + e.what());
    }
  }
}

void TMixEditorForm::ReloadSource() {
  // Position and state have to be read before StopPreview discards the control that knows them.
  const double position = fSourceControl ? fSourceControl->GetPosition() : 0;
  const bool playing = fSourceControl && fSourceControl->GetState() == scsPlaying;
  StopPreview();
  // A preview that was not playing is only dropped, and its position with it; the next use builds
  // a new one.
  if (!playing) return;
  if (ISourceControlPtr control = GetSourceControl()) {
    control->SetPosition(position);
    control->Play();
  }
}

void TMixEditorForm::PlayFrom(double iPosition) {
  ISourceControlPtr control = GetSourceControl();
  if (!control) return;
  // A marker before the first Cue In gives a negative time, which plays from the start.
  control->SetPosition(std::max(0.0, iPosition));
  control->Play();
  UpdateTimes();
}

// Centres the view on the end of the first item; with fewer than two items there is no mix point.
// With a range of 20 and an end at 180 the view runs from 170 to 190. If the playlist lasts only
// 185, the width shrinks to 15, and an end at 6 puts the left edge at 0 instead of -4.
void TMixEditorForm::ZoomToFirstMixPoint() {
  if (!fPlaylist || fPlaylist->GetCount() < 2) return;
  double range = 20.0;
  if (IConfigurationPtr config = Instance().GetConfig()) range = config->ReadFloat("gui", "MixEditor", "AutoZoomRange", 20.0);
  const double t = fPlaylist->GetItem(0)->GetEffectivePlaybackEnd();
  const double left = std::max(0.0, t - range / 2);
  const double width = std::min(range, fPlaylist->GetDuration() - left);
  fEditor->ZoomTo(left, width);
}

// ---------------------------------------------------------------- toolbar

void TMixEditorForm::ToolbarButtonClick(TMixEditorToolbarButton iButton) {
  // Tested here although UpdateButtons disables the buttons, because commands and the space bar
  // arrive without passing a button.
  const bool haveItems = fPlaylist && fPlaylist->GetCount() > 0;
  switch (iButton) {
    case tbPause:
      // Pausing without a preview does nothing; it does not build one just to pause it.
      if (fSourceControl) fSourceControl->Pause();
      break;
    case tbPlay:
      if (ISourceControlPtr control = haveItems ? GetSourceControl() : nullptr) control->Play();
      break;
    case tbJumpPrevious:
    case tbJumpNext:
      if (ISourceControlPtr control = haveItems ? GetSourceControl() : nullptr) {
        if (!fSource) break;
        const double now = control->GetPosition();
        // The search starts from the current position, and fJumpBefore makes playback begin ahead
        // of the mix point, so that the transition can be heard.
        control->SetPosition(iButton == tbJumpPrevious ? fSource->FindPreviousOffset(now, fJumpBefore)
                                                       : fSource->FindNextOffset(now, fJumpBefore));
        control->Play();
      }
      break;
    case tbZoomIn:
      fEditor->ZoomIn(-1);
      break;
    case tbZoomOut:
      fEditor->ZoomOut(-1);
      break;
    case tbZoomOutFull:
      fEditor->ZoomOutFull();
      break;
    case tbUndo:
      fSession.Undo();
      break;
    case tbRedo:
      fSession.Redo();
      break;
    case tbOK:
      Finish(true);
      // Returns instead of leaving the switch, as Finish has already refreshed the controls.
      return;
    case tbCancel:
      // Embedded, every edit counts at once: there is nothing to give back.
      if (!fPlaylist || fEmbeddedMode) return;
      if (ConfirmDiscard && !ConfirmDiscard()) return;
      Finish(false);
      return;
    default:
      return;
  }
  UpdateButtons();
  UpdateCueButtons();
  UpdateTimes();
}

void TMixEditorForm::Finish(bool iOK) {
  // Stopped before Cancel, whose restore calls ReloadSource: a preview still playing would be
  // built again there.
  StopPreview();
  if (iOK) {
    // Edited means that there is a step to undo, so a session whose edits were all undone marks
    // nothing. Otherwise every item of the playlist is marked, not only the changed ones.
    if (SetCustomizedFlag && fSession.Edited() && fPlaylist)
      for (int i = 0; i < fPlaylist->GetCount(); ++i) fPlaylist->GetItem(i)->SetCustomized(true);
  } else {
    fSession.Cancel();
  }
  // Set explicitly because an embedded editor does not reach accept or reject below, which would
  // otherwise set it.
  setResult(iOK ? QDialog::Accepted : QDialog::Rejected);
  // Comes after the marking and the restore, since it clears the playlist and the session that
  // both need.
  LetGoOfPlaylist();
  if (!fEmbeddedMode) {
    if (iOK)
      QDialog::accept();
    else
      QDialog::reject();
  }
}

// Returns the window to its empty state. The observation ends before fPlaylist is cleared, and
// starting the session on null drops the undo steps, so that Undo cannot touch items no longer
// shown.
void TMixEditorForm::LetGoOfPlaylist() {
  StopPreview();
  ObservePlaylist(false);
  fEditor->SetPlaylist(nullptr);
  fPlaylist = nullptr;
  fSession.Start(nullptr);
  UpdateButtons();
  UpdateCueButtons();
  UpdateTimes();
}

void TMixEditorForm::reject() {
  // Escape and the window's close box close it: the edits are the items' own
  // already and stay, without a question; only Cancel gives them back.
  // Embedded, the editor is part of another window and stays.
  if (fEmbeddedMode) return;
  LetGoOfPlaylist();
  QDialog::reject();
}

void TMixEditorForm::UpdateButtons() {
  const bool haveItems = fPlaylist && fPlaylist->GetCount() > 0;
  for (auto b : {tbPause, tbPlay, tbJumpPrevious, tbJumpNext, tbZoomIn, tbZoomOut, tbZoomOutFull})
    ToolbarButton(b)->setEnabled(haveItems);
  ToolbarButton(tbUndo)->setEnabled(fSession.CanUndo());
  ToolbarButton(tbRedo)->setEnabled(fSession.CanRedo());
}

// Called by the timer ten times a second, so it looks at fSourceControl directly; GetSourceControl
// would build a preview just to show its time.
void TMixEditorForm::UpdateTimes() {
  fElapsed->setText(Q(fSourceControl ? FormatTimeValue("hh:nn:ss.zzz", false, fSourceControl->GetPosition())
                                     : std::string("00:00:00.000")));
  fTotal->setText(Q(fPlaylist ? FormatTimeValue("hh:nn:ss.zzz", false, fPlaylist->GetEffectiveDuration())
                              : std::string("--:--:--.---")));
}

void TMixEditorForm::UpdateCueButtons() {
  const int index = fEditor->ItemIndex();
  // The index is checked against the row count as well as for being negative, since there may be
  // no selection or no rows.
  IPlaylistItemPtr item = index >= 0 && index < fEditor->Model().GetCount() ? fEditor->Model().Row(index).Item : nullptr;
  for (int t = 0; t < CUE_POSITION_TYPE_COUNT; ++t) {
    TMixEditorCueButton* button = fCueButtons[static_cast<size_t>(t)];
    const auto type = TCuePositionType(t);
    const std::string caption = Translate(TEnum<TCuePositionType>::ToCaption(type));
    if (!item) {
      button->setText({});
      button->setToolTip(T("No item selected"));
      button->setEnabled(false);
      button->SetDraggable(false);
      continue;
    }
    // A position of 0 counts as not set, here and in CueButtonClicked. That splits the buttons in
    // two: set ones show their time and play on a click, unset ones show their name and can be
    // dragged.
    const double position = item->GetCuePosition(type);
    button->setEnabled(true);
    // Set positions stand out in their marker group's colour; unset ones
    // are smaller and darker.
    const QColor group = ColorToQColor(CuePositionGroupColor(CuePositionGroup(type)));
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, position > 0 ? group : AdjustLuma(group, -20));
    button->setPalette(palette);
    QFont font = button->font();
    font.setPointSize(position > 0 ? 10 : 8);
    if (position > 0) {
      button->setText(Q(ShortTime(position, false)));
      button->setToolTip(Q(TranslateFmt("%s: %s", {caption, ShortTime(position, true)})));
      button->SetDraggable(false);
      font.setBold(true);
    } else {
      button->setText(Q(caption));
      button->setToolTip(Q(TranslateFmt("%s: drag to set", {caption})));
      button->SetDraggable(true);
      font.setBold(false);
    }
    button->setFont(font);
  }
}

void TMixEditorForm::CueButtonClicked(TCuePositionType iType) {
  const int index = fEditor->ItemIndex();
  if (index < 0 || index >= fEditor->Model().GetCount()) return;
  const TWaveformInfo& row = fEditor->Model().Row(index);
  // For a row at 170 on the axis, a marker at 3 and a first Cue In of 2, the preview starts at 170
  // + 3 - 2 = 171.
  const double position = row.Item->GetCuePosition(iType);
  if (position <= 0) return;
  // From the marker where the editor shows it: the row's place on the axis,
  // whose 0 on the preview's time line is the first Cue In. (The row index
  // is no index into the preview's parts once a container is among them.)
  PlayFrom(row.PlaybackOffset + position - fEditor->Model().FirstCueIn());
}

// ---------------------------------------------------------------- messages and events

void TMixEditorForm::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseInstanceForm::DoProcessMessage(iMessage);
  auto playlist = std::dynamic_pointer_cast<IObservable>(fPlaylist);
  // Other senders' messages end here, and so do all messages while no playlist is loaded.
  if (!playlist || iMessage.Sender != playlist->GetObjectID()) return;
  // Stays 0 when the message brings no payload, and the message then counts as not relevant.
  uint32_t details = 0;
  if (auto payload = std::dynamic_pointer_cast<IObjectsChangeMessagePayload>(iMessage.ExtData))
    details = payload->GetAllChangedDetails();
  // One matching bit is enough: details of 0x2000 pass the first mask, 0x1000 does not.
  const bool relevant = (iMessage.MessageType == MSG_PLAYLIST_ITEMCHANGE && (details & 0x22002) != 0) ||
                        (iMessage.MessageType == MSG_PLAYLIST_METADATACHANGE && (details & 0x80) != 0);
  if (!relevant) return;
  UpdateCueButtons();
  if (fSource)
    if (IMultiPlaylistPtr mix = MixPlaylist()) fSource->SyncPlaylist(mix);
}

void TMixEditorForm::showEvent(QShowEvent* iEvent) {
  QDialog::showEvent(iEvent);
  FormShow();
  BroadcastMessage(MSG_MIXEDITOR_SHOW);
}

void TMixEditorForm::hideEvent(QHideEvent* iEvent) {
  QDialog::hideEvent(iEvent);
  // Hiding the window by any route ends the preview, so nothing goes on playing without a window
  // to stop it.
  StopPreview();
  // The main window's editor is only hidden until the program ends.
  SavePosition();
  BroadcastMessage(MSG_MIXEDITOR_HIDE);
}

void TMixEditorForm::closeEvent(QCloseEvent* iEvent) {
  StopPreview();
  // Qt's handler calls reject for a visible dialog and ignores the event if the dialog is still
  // visible afterwards. An embedded editor, where reject does nothing, therefore stays open.
  QDialog::closeEvent(iEvent);
}

void TMixEditorForm::keyPressEvent(QKeyEvent* iEvent) {
  // Space toggles the preview by its present state. Other keys go on to QDialog, where Escape
  // leads to reject.
  if (iEvent->key() == Qt::Key_Space) {
    const bool playing = fSourceControl && fSourceControl->GetState() == scsPlaying;
    ToolbarButtonClick(playing ? tbPause : tbPlay);
    iEvent->accept();
    return;
  }
  QDialog::keyPressEvent(iEvent);
}

}  // namespace skarvel
