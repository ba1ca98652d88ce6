/*
 * Implements four screen objects: a picture, a pre-listen player, an embedded mix editor and a web
 * page. Their settings travel through SetConfig and GetConfig, which call the base class first and
 * then add the object's own keys; the player adds none. The player turns a dropped playlist into
 * one item, opens it as a source control and lets a timer copy that control's state into the
 * slider, time and buttons. The mix editor follows playlist selections, and the web page waits for
 * its first show before it loads the configured address. The last function registers the four with
 * the module.
 */
#include "GUI/ScreenObjects/MediaScreenObjects.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/ConfigValues.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/Translate.h"
#include "GUI/MixEditor/MixEditorForm.h"
#include "GUI/Player/PFLRouting.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "Instance/core/Modules.h"
#include "Playlist/FileItemCreation.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"

#ifdef SKARVEL_HAVE_WEBENGINE
#include <QWebEngineProfile>
#include <QWebEngineView>
#endif

namespace skarvel {

namespace {

QString ScreenText(const std::string& iText) { return QString::fromStdString(iText); }

// An icon that cannot be loaded leaves the button blank; its tool tip still tells what it does,
// and the player can be built all the same.
QIcon PFLIcon(const char* iName) {
  try {
    return TSVGCache::Instance().GetSVG("icons8", iName, false)->Icon(22);
  } catch (const std::exception&) {
    return QIcon();
  }
}

QToolButton* PFLButton(QWidget* iParent, const char* iName, const char* iIcon, const char* iHint) {
  auto* button = new QToolButton(iParent);
  button->setObjectName(iName);
  button->setAutoRaise(true);
  button->setFixedSize(29, 29);
  button->setIcon(PFLIcon(iIcon));
  button->setIconSize(QSize(22, 22));
  button->setToolTip(ScreenText(Translate(iHint)));
  return button;
}

// Accepts both kinds of slash, so "C:\pics\logo.png" and "/pics/logo.png" both give "logo.png".
std::string FileNameOnly(const std::string& iPath) {
  const size_t slash = iPath.find_last_of("/\\");
  return slash == std::string::npos ? iPath : iPath.substr(slash + 1);
}

}  // namespace

// ---------------------------------------------------------------- image

TImageToolWindowForm::TImageToolWindowForm(IInstanceData& iInstance) : TBaseToolWindowForm(iInstance) {
  auto* layout = new QHBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  fImage = new QLabel(MainPanel());
  fImage->setObjectName("imgImage");
  fImage->setAlignment(Qt::AlignCenter);
  // The picture is drawn at its own size, which is also what GetPreferredHeight reports.
  fImage->setScaledContents(false);
  layout->addWidget(fImage);
}

// The path is kept before the file is read, so GetConfig writes it back even when the picture
// cannot be decoded at the moment.
void TImageToolWindowForm::SetFilename(const std::string& iFilename) {
  fFilename = iFilename;
  if (iFilename.empty()) return;
  // A file that is missing or no picture leaves the picture shown.
  QImageReader reader(ScreenText(iFilename));
  QImage image = reader.read();
  if (!image.isNull()) fImage->setPixmap(QPixmap::fromImage(image));
}

std::string TImageToolWindowForm::GetDefaultCaption() {
  return TBaseToolWindowForm::GetDefaultCaption() + " (" + FileNameOnly(fFilename) + ")";
}

// The picture's height in pixels, or the base class's height as long as no picture has been
// loaded.
int TImageToolWindowForm::GetPreferredHeight() {
  const QPixmap picture = fImage->pixmap();
  return picture.isNull() ? TBaseToolWindowForm::GetPreferredHeight() : picture.height();
}

IConfigValuesPtr TImageToolWindowForm::GetConfig() {
  IConfigValuesPtr values = TBaseToolWindowForm::GetConfig();
  values->WriteString("Filename", fFilename);
  return values;
}

void TImageToolWindowForm::SetConfig(const IConfigValuesPtr& iValues) {
  TBaseToolWindowForm::SetConfig(iValues);
  // The current path serves as the default, so values without this key leave the picture as it is.
  SetFilename(iValues->ReadString("Filename", fFilename));
}

// ---------------------------------------------------------------- PFL player

TPFLToolWindowForm::TPFLToolWindowForm(IInstanceData& iInstance) : TBaseToolWindowForm(iInstance) {
  resize(296, 73);
  auto* layout = new QVBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  fPosition = new QSlider(Qt::Horizontal, MainPanel());
  fPosition->setObjectName("tbPFLPosition");
  // UpdatePosition scales the playing time to 0..1000. The slider has one step beyond that, which
  // Seek brings back to 1000.
  fPosition->setRange(0, 1001);
  fPosition->setPageStep(10);
  fPosition->setTickInterval(20);
  fPosition->setTickPosition(QSlider::TicksBelow);
  layout->addWidget(fPosition);
  fBottom = new QWidget(MainPanel());
  fBottom->setObjectName("pnlBottom");
  fBottom->setFixedHeight(35);
  layout->addWidget(fBottom);
  auto* bar = new QHBoxLayout(fBottom);
  bar->setContentsMargins(2, 2, 2, 2);
  bar->setSpacing(2);
  fPause = PFLButton(fBottom, "btnPFLPause", "pause_2x", "Pause playback");
  fStart = PFLButton(fBottom, "btnPFLStart", "play_2x", "Start playback");
  fEndMon = PFLButton(fBottom, "btnPFLEndMon", "end_2x", "Jump to the end of the item");
  fClose = PFLButton(fBottom, "btnPFLClose", "eject_2x", "Close item");
  // A click flips a checkable button by itself. StartPlayback and PausePlayback therefore end in
  // UpdateControls, which sets both buttons to what the source really does.
  fStart->setCheckable(true);
  fPause->setCheckable(true);
  fTime = new QLabel(fBottom);
  fTime->setObjectName("pnlPFLTime");
  fTime->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  fTime->setAlignment(Qt::AlignCenter);
  bar->addWidget(fPause);
  bar->addWidget(fStart);
  bar->addWidget(fEndMon);
  bar->addWidget(fTime, 1);
  bar->addWidget(fClose);

  connect(fStart, &QToolButton::clicked, this, [this] { StartPlayback(); });
  connect(fPause, &QToolButton::clicked, this, [this] { PausePlayback(); });
  connect(fEndMon, &QToolButton::clicked, this, [this] { JumpToEnd(); });
  connect(fClose, &QToolButton::clicked, this, [this] { CloseItem(); });
  // valueChanged also fires when the code moves the slider. fDontSeek tells those moves from the
  // user's; without it each timer tick would seek in the playing item.
  connect(fPosition, &QSlider::valueChanged, this, [this](int iValue) { Seek(iValue); });
  connect(&fTimer, &TClockTimer::timeout, this, [this] { UpdatePosition(); });
  // Ten updates a second keep slider, time and buttons in step with the source, including changes
  // made without a click here.
  fTimer.start(100);

  // Rows of this program's playlists in any number; from outside, one item only.
  fDropHandler = new TPlaylistDropHandler(Instance(), this);
  fDropHandler->OnCanDrop = [this](const IPlaylistPtr& iItems, bool& ioAccept) {
    const int count = iItems ? iItems->GetCount() : 0;
    // The count is tested first, so GetItem(0) is reached only when there is an item. Only the
    // first item is asked whether it can be played.
    ioAccept = count > 0 && (fDropHandler->FromThisProgram() || count == 1) && iItems->GetItem(0)->IsPlayable();
  };
  fDropHandler->OnDrop = [this](const IPlaylistPtr& iItems) {
    // Shift counts only for rows dragged within this program; a file from outside is opened the
    // plain way whatever keys are held.
    const bool shift = fDropHandler->FromThisProgram() && (fDropHandler->Modifiers() & Qt::ShiftModifier);
    if (IPlaylistItemPtr item = ItemOfDrop(iItems, shift)) OpenItem(item);
  };
  UpdateControls();
}

// The timer stops first so that no update runs while the source is being released. Stopping the
// control here ends playback when the screen object goes away.
TPFLToolWindowForm::~TPFLToolWindowForm() {
  fTimer.stop();
  ReleaseSourceControl();
}

// Makes one playable item out of a drop. With Shift, any number of rows, even one, goes to
// CreateHookContainer; otherwise two or more become a container and a single one is cloned.
// Container and single item work on clones, which keeps the playlist's own items out of the
// player. Returns null for an empty drop, and the drop handler then opens nothing.
IPlaylistItemPtr TPFLToolWindowForm::ItemOfDrop(const IPlaylistPtr& iItems, bool iShift) {
  if (!iItems || iItems->GetCount() < 1) return nullptr;
  if (iShift) return CreateHookContainer(Instance(), iItems);
  if (iItems->GetCount() >= 2) {
    auto container = Instance().GetFactory().CreateContainerPlaylistItem();
    container->GetPlaylist()->Assign(iItems->Clone());
    return container;
  }
  return std::dynamic_pointer_cast<IPlaylistItem>(iItems->GetItem(0)->Clone());
}

// Opens the item and starts it at once, replacing the one before. Throws when the audio engine's
// services are not there.
void TPFLToolWindowForm::OpenItem(const IPlaylistItemPtr& iItem) {
  if (!iItem) return;
  IAudioSourcePtr source = iItem->BuildSource(apPFL);
  auto creators = Instance().GetService<IAudioCreators>();
  if (!creators) throw Exception("Nothing can be pre-listened: no audio engine is loaded");
  IAudioSinkPtr sink = creators->CreatePlaybackSink(PFLSCREENOBJECT_ROUTING_NODE);
  ISourceControlPtr control = CreateSourceControl(Instance(), sckExtPFL, source, sink);
  // The new control must be playing before the old one is released. If building the source,
  // creating the sink or starting fails, the exception leaves the earlier item loaded and running.
  control->Play();
  ReleaseSourceControl();
  fPFLSourceControl = control;
  UpdateControls();
}

void TPFLToolWindowForm::ReleaseSourceControl() {
  if (!fPFLSourceControl) return;
  // The member is emptied before Stop is called, so anything that looks at it during the stop, or
  // after Stop has thrown, finds no item loaded.
  ISourceControlPtr control = std::move(fPFLSourceControl);
  fPFLSourceControl.reset();
  control->Stop();
}

void TPFLToolWindowForm::StartPlayback() {
  if (fPFLSourceControl) fPFLSourceControl->Play();
  UpdateControls();
}

void TPFLToolWindowForm::PausePlayback() {
  if (fPFLSourceControl) fPFLSourceControl->Pause();
  UpdateControls();
}

void TPFLToolWindowForm::JumpToEnd() {
  // The instance's end-monitor time before the item's end.
  if (fPFLSourceControl) fPFLSourceControl->EndMon(-1);
  UpdateControls();
}

void TPFLToolWindowForm::CloseItem() {
  ReleaseSourceControl();
  UpdateControls();
}

// Runs on each timer tick and does nothing without a loaded item. fDontSeek stays set while the
// slider is moved, so that the move does not come back as a Seek.
void TPFLToolWindowForm::UpdatePosition() {
  if (!fPFLSourceControl) return;
  fDontSeek = true;
  try {
    if (fPFLSourceControl->IsCueable()) {
      const TTimeValue duration = fPFLSourceControl->GetDuration();
      const TTimeValue position = fPFLSourceControl->GetPosition();
      // Rounds up to the next slider step: 50.1 s of 200 s is 250.5 and shows as 251. Taking off
      // 1e-9 first keeps a result that floating point puts a hair above 250 from becoming 251. A
      // duration of 0 would divide by zero and gives 0 instead.
      fPosition->setValue(duration > 0 ? static_cast<int>(std::ceil(position / duration * 1000 - 1e-9)) : 0);
      // The remaining time is held at 0 when the position runs past the reported duration.
      fTime->setText(ScreenText(FormatTimeValue("hh:nn:ss", true, position) + " / " +
                                FormatTimeValue("hh:nn:ss", true, std::max(duration - position, 0.0))));
    }
    UpdateControls();
  } catch (...) {
    // Without this reset, one failed update would leave the flag set and the slider would ignore
    // the user from then on.
    fDontSeek = false;
    throw;
  }
  fDontSeek = false;
}

// Handles moves of the slider by the user. Sources that are not cueable are left alone.
void TPFLToolWindowForm::Seek(int iTrackPosition) {
  if (fDontSeek || !fPFLSourceControl || !fPFLSourceControl->IsCueable()) return;
  const int p = std::min(iTrackPosition, 1000);
  // Whole seconds.
  fPFLSourceControl->SetPosition(std::trunc(p / 1000.0 * fPFLSourceControl->GetDuration()));
  // Moving the slider also resumes a paused item; the next timer tick brings the buttons into
  // line.
  fPFLSourceControl->Play();
}

// Derives the whole button state from the source control, so it may be called at any time. With an
// item loaded, exactly one of Start and Pause is checked; without one, neither is. For a cueable
// item the time text is left to UpdatePosition.
void TPFLToolWindowForm::UpdateControls() {
  const bool loaded = fPFLSourceControl != nullptr;
  const bool cueable = loaded && fPFLSourceControl->IsCueable();
  const bool playing = loaded && fPFLSourceControl->IsPlaying();
  fStart->setEnabled(loaded);
  fPause->setEnabled(loaded);
  fClose->setEnabled(loaded);
  fPosition->setEnabled(cueable);
  fEndMon->setEnabled(cueable);
  fStart->setChecked(loaded && playing);
  fPause->setChecked(loaded && !playing);
  if (!loaded) {
    fDontSeek = true;
    fPosition->setValue(0);
    fDontSeek = false;
    fTime->setText(ScreenText(Translate("Drag item here")));
  } else if (!cueable) {
    fTime->setText("---");
  }
}

// ---------------------------------------------------------------- mix editor

TMixEditorToolWindowForm::TMixEditorToolWindowForm(IInstanceData& iInstance) : TBaseToolWindowForm(iInstance) {
  auto* layout = new QVBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  fNotice = new QLabel(MainPanel());
  fNotice->setObjectName("lblMixEditorNotice");
  fNotice->setWordWrap(true);
  fNotice->hide();
  layout->addWidget(fNotice);
  // The editor window without its frame, filling the object; the embedded
  // mode leaves out OK and Cancel: every edit counts at once.
  fMixEditor = new TMixEditorForm(MainPanel(), iInstance);
  // Turns the editor from a window into a plain child. Qt hides a widget when its window flags
  // change, which is why show() is called at the end.
  fMixEditor->setWindowFlags(Qt::Widget);
  fMixEditor->SetEmbeddedMode(true);
  layout->addWidget(fMixEditor, 1);
  // The editor starts on an empty playlist, so it has something to show before the first selection
  // arrives.
  fPlaylist = Instance().GetFactory().CreatePlaylist();
  fMixEditor->SetPlaylist(fPlaylist);
  fMixEditor->show();
}

// Left to Qt, the editor would be deleted as a child widget in the base destructor, after this
// class's own members, fPlaylist among them, are gone.
TMixEditorToolWindowForm::~TMixEditorToolWindowForm() {
  // The editor goes first: it stops its preview and lets go of the items.
  delete fMixEditor;
  fMixEditor = nullptr;
}

// Fills the editor from a playlist selection if that option is on. A single selected item is
// extended with the items after it in its parent, several are taken exactly as selected, and no
// selection empties the editor.
void TMixEditorToolWindowForm::PlaylistItemsSelected(const IInterfacePtr& iParent, const IInterfacePtr& iSelection) {
  if (!fOptions.Contains(metwoFollowSelection)) return;
  IPlaylistPtr playlist = Instance().GetFactory().CreatePlaylist();
  auto selection = std::dynamic_pointer_cast<IPlaylist>(iSelection);
  auto parent = std::dynamic_pointer_cast<IPlaylist>(iParent);
  const int count = selection ? selection->GetCount() : 0;
  if (count == 1 && parent) {
    // Finding the index and copying the items happen under one read scope, so that the index still
    // fits when the items are fetched.
    TReadScope read(*parent);
    const int a = parent->IndexOf(selection->GetItem(0));
    if (a >= 0)
      for (int i = a; i < parent->GetCount() && i < a + fItemCount; ++i) playlist->Add(parent->GetItem(i));
  } else if (count > 0) {
    playlist->Assign(selection);
  }
  SetPlaylist(playlist);
}

// Does not pass on standard exceptions from the editor: they go to the log and the notice label,
// so a selection that cannot be shown does not disturb the playlist it came from.
void TMixEditorToolWindowForm::SetPlaylist(const IPlaylistPtr& iPlaylist) {
  fPlaylist = iPlaylist;
  try {
    fMixEditor->SetPlaylist(fPlaylist);
    fNotice->hide();
  } catch (const std::exception& e) {
    // The selection changes often; the editor stays empty and says why.
    if (auto log = Instance().GetSystemLog()) log->Log(lcError, std::string("Mix editor: ") + e.what());
    fNotice->setText(ScreenText(TranslateFmt("The mix editor cannot show these items: %s", {e.what()})));
    fNotice->show();
    try {
      fMixEditor->SetPlaylist(Instance().GetFactory().CreatePlaylist());
    } catch (const std::exception&) {
      // An empty playlist has nothing to refuse.
    }
    // Leaves before zooming, since the editor now holds no mix point to zoom to.
    return;
  }
  if (fOptions.Contains(metwoAutoZoom)) fMixEditor->ZoomToFirstMixPoint();
}

IConfigValuesPtr TMixEditorToolWindowForm::GetConfig() {
  IConfigValuesPtr values = TBaseToolWindowForm::GetConfig();
  values->WriteOnOff("FollowSelection", fOptions.Contains(metwoFollowSelection));
  values->WriteOnOff("AutoZoom", fOptions.Contains(metwoAutoZoom));
  values->WriteInteger("ItemCount", fItemCount);
  return values;
}

void TMixEditorToolWindowForm::SetConfig(const IConfigValuesPtr& iValues) {
  TBaseToolWindowForm::SetConfig(iValues);
  // Starts from no options, so one that is switched off in the values is really removed. Both
  // options count as on when their keys are absent.
  fOptions = {};
  if (iValues->ReadOnOff("FollowSelection", true)) fOptions.Include(metwoFollowSelection);
  if (iValues->ReadOnOff("AutoZoom", true)) fOptions.Include(metwoAutoZoom);
  // At least 1, because a count of 0 would leave out even the selected item in
  // PlaylistItemsSelected.
  fItemCount = std::max(1, iValues->ReadInteger("ItemCount", fItemCount));
}

// ---------------------------------------------------------------- web page

bool TWebBrowserToolWindowForm::WebViewAvailable() {
#ifdef SKARVEL_HAVE_WEBENGINE
  return true;
#else
  return false;
#endif
}

TWebBrowserToolWindowForm::TWebBrowserToolWindowForm(IInstanceData& iInstance) : TBaseToolWindowForm(iInstance) {
  auto* layout = new QHBoxLayout(MainPanel());
  layout->setContentsMargins(0, 0, 0, 0);
#ifdef SKARVEL_HAVE_WEBENGINE
  // The view's data (cookies, cache) live in the root folder.
  auto* profile = new QWebEngineProfile(QStringLiteral("Skarvel"), this);
  // Storage and cache share one folder. The name is appended directly, so the root folder has to
  // end in a separator.
  const std::string folder = Instance().GetRootFolder() + "WebView";
  profile->setPersistentStoragePath(ScreenText(folder));
  profile->setCachePath(ScreenText(folder));
  auto* view = new QWebEngineView(profile, MainPanel());
  view->setObjectName("ebBrowser");
  fView = view;
  layout->addWidget(view);
#else
  fNotice = new QLabel(
      ScreenText(Translate("Web pages cannot be shown: this build of Skarvel has no web engine.")), MainPanel());
  fNotice->setObjectName("lblNoWebEngine");
  fNotice->setAlignment(Qt::AlignCenter);
  fNotice->setWordWrap(true);
  layout->addWidget(fNotice);
#endif
}

TWebBrowserToolWindowForm::~TWebBrowserToolWindowForm() = default;

std::string TWebBrowserToolWindowForm::GetDefaultCaption() {
  // Shows the configured address, not one opened later by SETURL.
  return TBaseToolWindowForm::GetDefaultCaption() + " - " + fURL;
}

IConfigValuesPtr TWebBrowserToolWindowForm::GetConfig() {
  IConfigValuesPtr values = TBaseToolWindowForm::GetConfig();
  values->WriteString("URL", fURL);
  return values;
}

// Only stores the address; loading is left to the first showEvent, so the configuration has to be
// set before then for the page to open by itself.
void TWebBrowserToolWindowForm::SetConfig(const IConfigValuesPtr& iValues) {
  TBaseToolWindowForm::SetConfig(iValues);
  fURL = iValues->ReadString("URL", "");
}

void TWebBrowserToolWindowForm::showEvent(QShowEvent* iEvent) {
  TBaseToolWindowForm::showEvent(iEvent);
  // Showing the object again must not reload the page, which would throw away what the user or
  // SETURL opened in the meantime.
  if (!fFirstShow) return;
  fFirstShow = false;
  if (!fURL.empty()) Navigate(fURL);
}

void TWebBrowserToolWindowForm::Navigate(const std::string& iURL) {
  // Kept apart from fURL, which GetConfig writes, so an address opened by command never enters the
  // saved settings.
  fShownURL = iURL;
#ifdef SKARVEL_HAVE_WEBENGINE
  // The cast holds because the constructor puts a QWebEngineView into fView in this kind of build.
  // fromUserInput also accepts an address typed without its scheme.
  static_cast<QWebEngineView*>(fView)->load(QUrl::fromUserInput(ScreenText(iURL)));
#else
  fNotice->setText(ScreenText(
      TranslateFmt("Web pages cannot be shown: this build of Skarvel has no web engine.\n(%s)", {iURL})));
#endif
}

// Runs a remote command; the name must be in capitals. Anything else, or a missing address, is
// reported to the caller as an exception.
void TWebBrowserToolWindowForm::DoExecuteCommand(const std::string& iCommand) {
  if (iCommand.compare(0, 6, "SETURL") != 0)
    throw Exception("The web browser knows only SETURL <address>, not \"" + iCommand + "\"");
  // The address follows "SETURL" and one blank.
  const std::string url = iCommand.size() > 7 ? iCommand.substr(7) : std::string();
  if (url.empty()) throw Exception("SETURL needs the address to show");
  Navigate(url);
}

// Each screen object is entered under the tool window interface, which is how the factory can
// create it.
void DescribeMediaScreenObjects(TModuleDescription& d) {
  d.ProvidesAdapter(IToolWindow::IID, ToolWindowAdapter<TImageToolWindowForm>, 0);
  d.ProvidesAdapter(IToolWindow::IID, ToolWindowAdapter<TPFLToolWindowForm>, 0);
  d.ProvidesAdapter(IToolWindow::IID, ToolWindowAdapter<TMixEditorToolWindowForm>, 0);
  d.ProvidesAdapter(IToolWindow::IID, ToolWindowAdapter<TWebBrowserToolWindowForm>, 0);
}

}  // namespace skarvel
