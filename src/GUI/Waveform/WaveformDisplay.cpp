/*
 * Shows an item's audio peaks as a waveform that can be zoomed and scrolled, with a timeline and
 * scroll bar below. Work is cached in two stages: the peaks of the visible columns (fDataValid)
 * and the picture drawn from them (fImageValid). Setters, timers and messages mark a stage stale
 * and ask for a repaint; paintEvent then goes through Prepare, which runs LoadData and RenderImage
 * as needed. Zoom and offset describe a virtual picture of width() * fZoomLevel pixels, of which
 * the widget shows the part starting at fOffset.
 */
#include "GUI/Waveform/WaveformDisplay.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>

#include "Classes/core/Clock.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/messages/GUIMessageQueue.h"
#include "Classes/messages/Messages.h"
#include "GUI/Framework/DrawingTools.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SkinManager.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/StreamCreators.h"
#include "Playlist/engine/AudioEngineInterfaces.h"

namespace skarvel {

namespace {

// Item changes after which the peaks must be read again: new audio, or a
// new length, which changes the scale of every column.
constexpr uint32_t ITEM_CHANGE_AUDIO = 4;
constexpr uint32_t ITEM_CHANGE_DURATION = 1;

// The file behind an item, empty for other items.
std::string ItemFileName(const IPlaylistItemPtr& iItem) {
  // Asking an item for its file may throw; that counts as having no file.
  try {
    if (IFilePlaylistItemPtr file = iItem ? iItem->AsFile() : nullptr) return file->GetFilename();
  } catch (const std::exception&) {
  }
  return {};
}

}  // namespace

TWaveformOptions TWaveformDisplay::DefaultOptions() {
  return {woCurrentPositionLine, woCueData,   woCueDataLabel, woCueDataPosition, woFadeEnvelope,
          woVolumeEnvelope,      woTimeline,  woScrollbar,    woMouseNavigation};
}

TWaveformDisplay::TWaveformDisplay(QWidget* iParent, IInstanceData& iInstance)
    : QWidget(iParent), fInstance(iInstance) {
  // Qt then skips erasing the background, so the picture, the timeline and the scroll bar must
  // cover the widget between them.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);
  setMouseTracking(true);  // the cursor tells what a press would grab
  try {
    fSkinManager = GetInstanceSkinManager(iInstance);
  } catch (const std::exception&) {
    fSkinManager = nullptr;  // a program without the GUI's core module draws with a palette of its own
  }
  if (fSkinManager) {
    fColors = fSkinManager;
  } else {
    // The skin's default colours: an empty table would draw wave, ruler and labels all in black.
    auto palette = std::make_shared<TSkinPalette>();
    palette->Table = DefaultSkinColorTable();
    fColors = palette;
  }
  // Held as a function so that another peak source can be put in; LoadData calls it when it has no
  // analyzer yet.
  PeakSourceFactory = [this](const IPlaylistItemPtr& iItem) { return CreatePeakAnalyzer(fInstance, iItem); };
  fQueue = std::make_unique<TVCLMessageQueue>(iInstance, QtMessageLoop(), "TWaveformDisplay", false);
  fQueue->SetOnMessage([this](const TMessageRec& iMessage) { ProcessMessage(iMessage); });
  fSkin.OnChange = [this] { ImageStale(); };
  if (fSkinManager)
    if (IConfigValuesPtr values = fSkinManager->GetSectionValues("Waveform")) fSkin.LoadSkin(*values, "");

  fScrollBar = new QScrollBar(Qt::Horizontal, this);
  fScrollBar->setRange(0, 0);
  connect(fScrollBar, &QScrollBar::valueChanged, this, [this](int iValue) {
    // The comparison ignores a value that already matches the view, so a scroll leads to one
    // reload.
    if (iValue != fOffset) SetOffsetClamped(iValue);
  });
  fPositionTimer = new TClockTimer(this);
  fPositionTimer->setInterval(TIMER_INTERVAL_MS);
  connect(fPositionTimer, &TClockTimer::timeout, this, [this] { PositionTick(); });
  fPositionTimer->start();
  CreateContextMenu();
  fBusyTimer = new TClockTimer(this);
  fBusyTimer->setInterval(TIMER_INTERVAL_MS);
  connect(fBusyTimer, &TClockTimer::timeout, this, [this] { BusyTick(); });
  // Comes last because it places the scroll bar, which has to exist by then.
  UpdateLayout();
}

// Observation ends while the queue still exists; the queue goes last.
TWaveformDisplay::~TWaveformDisplay() {
  fPositionTimer->stop();
  fBusyTimer->stop();
  ReleasePeakAnalyzer();
  if (fItem) fQueue->EndObserve(fItem);
  fQueue.reset();
}

void TWaveformDisplay::SetSkinColors(std::shared_ptr<ISkinColors> iColors) {
  // Null is ignored because RenderImage dereferences fColors without a check.
  if (!iColors) return;
  fColors = std::move(iColors);
  ImageStale();
}

// ---------------------------------------------------------------- item and options

void TWaveformDisplay::SetItem(const IPlaylistItemPtr& iItem) {
  // Setting the same item again keeps its zoom, offset and loaded peaks.
  if (iItem == fItem) return;
  if (fItem) fQueue->EndObserve(fItem);
  ReleasePeakAnalyzer();
  fBusyTimer->stop();
  fIncompleteData = false;
  fItem = iItem;
  fPeakData.assign(static_cast<size_t>(std::max(0, width())), 0.0f);
  if (fItem) fQueue->BeginObserve(fItem);
  // Remembered so that ProcessMessage can tell when the item has moved to another file.
  fItemFileName = ItemFileName(fItem);
  fHitInfo = {};
  fMouseDown = false;
  fMouseMovedWhileDown = false;
  fHaveTempPosition = false;
  // A drag in progress belonged to the old item, so its temporary envelope and points are dropped
  // with it.
  fTempEnvelope = nullptr;
  fTempEnvelopePoint = nullptr;
  fOriginalTempEnvelopePoint = nullptr;
  fOffset = 0;
  fZoomLevel = 1;
  fTotalWidth = width();
  UpdateScrollBar();
  DataStale();
}

void TWaveformDisplay::SetOptions(const TWaveformOptions& iOptions) {
  if (iOptions == fOptions) return;
  fOptions = iOptions;
  UpdateScrollBar();
  UpdateLayout();
  ImageStale();
}

// Gives 0 without an item or when asking fails; the coordinate and zoom methods take 0 as nothing
// to scale.
double TWaveformDisplay::Duration() const {
  if (!fItem) return 0;
  try {
    return fItem->GetDuration();
  } catch (const std::exception&) {
    return 0;
  }
}

// ---------------------------------------------------------------- coordinates

double TWaveformDisplay::GetResolution() const {
  // Pixels per unit of time. With width 800, zoom 4 and duration 200 this is 16; an offset of 320
  // then starts the view at time 20, PositionToX(30) gives column 160, and XToPosition(160) leads
  // back to 30.
  const double duration = Duration();
  return duration > 0 ? static_cast<double>(width()) * fZoomLevel / duration : 0;
}

double TWaveformDisplay::GetOffsetTime() const {
  const double total = static_cast<double>(width()) * fZoomLevel;
  return total > 0 ? Duration() * fOffset / total : 0;
}

int TWaveformDisplay::PositionToX(double iTime) const {
  const double duration = Duration();
  // -1 stands for no column: no item, no duration, or a time past the end.
  if (!fItem || duration <= 0 || iTime > duration) return -1;
  return static_cast<int>(std::trunc(iTime / duration * width() * fZoomLevel - fOffset));
}

double TWaveformDisplay::XToPosition(int x) const {
  const double total = static_cast<double>(width()) * fZoomLevel;
  if (!fItem || total <= 0) return 0;
  return Duration() * (x + fOffset) / total;
}

// ---------------------------------------------------------------- zoom and scroll

void TWaveformDisplay::SetOffsetClamped(int iOffset) {
  // The last offset at which the view is still full: width 800 at zoom 4 allows 0 to 2400.
  const int maximum = std::max(0, width() * fZoomLevel - width());
  const int offset = std::clamp(iOffset, 0, maximum);
  if (offset == fOffset) return;
  fOffset = offset;
  UpdateScrollBar();
  DataStale();
}

void TWaveformDisplay::SetZoom(int iZoom, int iCenterX) {
  iZoom = std::clamp(iZoom, 1, MAX_ZOOM);
  if (!fItem || iZoom == fZoomLevel) return;
  const int w = width();
  const int reference = iCenterX < 0 ? w / 2 : std::clamp(iCenterX, 0, std::max(0, w - 1));
  // The time under the reference column stays there.
  const double anchor = static_cast<double>(reference + fOffset) / std::max(1, fZoomLevel);
  fZoomLevel = iZoom;
  fTotalWidth = w * fZoomLevel;
  // Width 800, zoom 2, offset 300 and reference 100 give anchor 200; at zoom 4 that is 800 - 100 =
  // offset 700, so column 100 still shows the same time. Near either end the clamp wins and the
  // anchor shifts.
  const int wanted = static_cast<int>(std::lround(anchor * fZoomLevel)) - reference;
  fOffset = std::clamp(wanted, 0, std::max(0, fTotalWidth - w));
  UpdateScrollBar();
  DataStale();
}

void TWaveformDisplay::ZoomIn(int iCenterX) {
  if (fZoomLevel < MAX_ZOOM) SetZoom(fZoomLevel * 2, iCenterX);
}
void TWaveformDisplay::ZoomOut(int iCenterX) {
  // Whole-number halving: a zoom of 5, which ZoomTo can set, goes to 2 and then to 1.
  if (fZoomLevel > 1) SetZoom(fZoomLevel / 2, iCenterX);
}
void TWaveformDisplay::ZoomOutFull() {
  if (!fItem || fZoomLevel <= 1) return;
  SetZoom(1, 0);
  SetOffsetClamped(0);
}

void TWaveformDisplay::ZoomTo(double iStart, double iLength) {
  const double duration = Duration();
  if (duration <= 0 || iLength <= 0 || width() <= 0) return;
  const double factor = std::clamp(duration / iLength, 1.0, static_cast<double>(MAX_ZOOM));
  fZoomLevel = static_cast<int>(std::lround(factor));
  fTotalWidth = width() * fZoomLevel;
  // SetOffsetClamped returns early when the offset stays the same, and a clamped offset is at
  // least 0, so -1 differs from it. Otherwise a new zoom at an unchanged offset would keep the old
  // peaks.
  fOffset = -1;  // forces the change through
  SetOffsetClamped(static_cast<int>(std::lround(iStart / duration * fTotalWidth)));
}

void TWaveformDisplay::UpdateScrollBar() {
  const bool visible = fOptions.Contains(woScrollbar);
  fScrollBar->setVisible(visible);
  // Changing the range can move the bar's value and emit valueChanged, which would come back as a
  // scroll before fOffset has been written to the bar.
  const QSignalBlocker block(fScrollBar);
  fScrollBar->setRange(0, std::max(0, width() * fZoomLevel - width()));
  fScrollBar->setPageStep(std::max(1, width()));
  fScrollBar->setValue(fOffset);
  // Shown but idle while there is nothing to scroll.
  fScrollBar->setEnabled(fItem && fZoomLevel != 1);
}

// ---------------------------------------------------------------- peak source

void TWaveformDisplay::ReleasePeakAnalyzer() {
  // Ends only an observation that LoadData began; the next load can then create a new source.
  if (fPeakAnalyzer && fObservingPeaks)
    if (auto observable = std::dynamic_pointer_cast<IObservable>(fPeakAnalyzer)) fQueue->EndObserve(observable);
  fObservingPeaks = false;
  fPeakAnalyzer = nullptr;
}

void TWaveformDisplay::ReloadWaveform() {
  if (!fItem) return;
  // The cache has to be cleared through the analyzer before it is released.
  if (fPeakAnalyzer) fPeakAnalyzer->ClearCache();
  ReleasePeakAnalyzer();
  DataStale();
}

void TWaveformDisplay::LoadData() {
  const int w = std::max(0, width());
  fPeakData.assign(static_cast<size_t>(w), 0.0f);
  const double duration = Duration();
  bool incomplete = false;
  if (fItem && w > 0 && duration > 0) {
    try {
      if (!fPeakAnalyzer) {
        fPeakAnalyzer = PeakSourceFactory(fItem);
        if (auto observable = std::dynamic_pointer_cast<IObservable>(fPeakAnalyzer)) {
          // Observed before the first GetData, so a ready message sent right after that call is
          // not missed.
          fQueue->BeginObserve(observable);
          fObservingPeaks = true;
        }
      }
      // Fills one value per visible column and returns false while peaks are still being worked
      // out; the busy timer then animates the spinner until a later load is complete.
      if (fPeakAnalyzer) incomplete = !fPeakAnalyzer->GetData(GetOffsetTime(), GetResolution(), fPeakData);
    } catch (const std::exception& e) {
      // The view shows what it has; the fault is the peak source's, told once per load.
      if (auto log = fInstance.GetSystemLog()) log->Log(lcError, std::string("Waveform: ") + e.what());
      fPeakData.assign(static_cast<size_t>(w), 0.0f);
      incomplete = false;
    }
  } else {
    ReleasePeakAnalyzer();
    fPeakAnalyzer = std::make_shared<TDummyPeakAnalyzer>(1.0);
  }
  fIncompleteData = incomplete;
  if (incomplete)
    fBusyTimer->start();
  else
    fBusyTimer->stop();
  // Set after a failure too, so a faulty source is not asked and logged again at each repaint, but
  // at the next DataStale.
  fDataValid = true;
  UpdateLayout();
  ImageStale();
}

bool TWaveformDisplay::IsBusyTimerActive() const { return fBusyTimer->isActive(); }

// ---------------------------------------------------------------- layout and rendering

void TWaveformDisplay::UpdateLayout() {
  const int w = std::max(0, width());
  const int scrollBarHeight = fOptions.Contains(woScrollbar) ? style()->pixelMetric(QStyle::PM_ScrollBarExtent) : 0;
  fTimeline.SetSize(w, 0);
  if (fOptions.Contains(woTimeline)) fTimeline.AdjustHeight(fSkin);
  // The wave gets what the others leave: height 300 with a 16 pixel scroll bar and a 24 pixel
  // timeline leaves 260. A new size means a new, undrawn QImage, so callers must mark the image
  // stale afterwards.
  const int imageHeight = std::max(0, height() - scrollBarHeight - fTimeline.Height());
  if (fImage.width() != w || fImage.height() != imageHeight) fImage = QImage(w, imageHeight, QImage::Format_RGB32);
  fWaveformRect = QRect(0, 0, w, imageHeight);
  fTimelineRect = QRect(0, imageHeight, w, fTimeline.Height());
  fScrollBar->setGeometry(0, height() - scrollBarHeight, w, scrollBarHeight);
}

void TWaveformDisplay::RenderImage() {
  const double position = OnGetPosition ? OnGetPosition() : -1.0;
  const double resolution = GetResolution();
  if (fOptions.Contains(woTimeline) && fTimeline.Height() > 0) {
    bool cueable = false;
    try {
      cueable = fItem && fItem->IsCueable() && Duration() > 0;
    } catch (const std::exception&) {
    }
    if (cueable)
      fTimeline.DrawTimeline(fSkin, *fColors, 0, fOptions.Contains(woCurrentPositionLine) ? position : -1.0, fOffset,
                             resolution);
    else
      fTimeline.DrawEmpty(fSkin, *fColors, false);
  }
  // Peaks and image must have the same width, since each peak belongs to one column.
  if (!fImage.isNull() && static_cast<int>(fPeakData.size()) == fImage.width()) {
    QPainter painter(&fImage);
    TWaveformView view;
    view.Item = fItem;
    view.Offset = GetOffsetTime();
    view.Resolution = resolution;
    view.Position = position;
    view.Focused = hasFocus();
    view.HaveTempPosition = fHaveTempPosition;
    view.TempPosition = fTempPosition;
    view.TempPositionType = fTempPositionType;
    view.TempEnvelope = fTempEnvelope;
    try {
      DrawWaveform(fInstance, painter, fWaveformRect, fOptions, fSkin, *fColors, view, fPeakData);
    } catch (const std::exception& e) {
      if (auto log = fInstance.GetSystemLog()) log->Log(lcError, std::string("Waveform: ") + e.what());
    }
  }
  ++fRenderCount;
  // Set even when drawing failed, so the error is logged once per rendering and not at each
  // repaint.
  fImageValid = true;
  fLastPaintPositionX = PositionToX(position);
}

void TWaveformDisplay::Prepare() {
  // The order matters: LoadData marks the image stale, so the image is checked after it.
  if (!fDataValid) LoadData();
  if (!fImageValid) RenderImage();
}

void TWaveformDisplay::paintEvent(QPaintEvent*) {
  Prepare();
  QPainter painter(this);
  if (fIncompleteData && !fImage.isNull()) {
    // The spinner goes onto a copy, so fImage stays free of it and need not be rendered again for
    // each step.
    fDoubleBuffer = fImage;
    QPainter buffer(&fDoubleBuffer);
    const double seconds = static_cast<double>(TickCount64()) / 1000.0;
    // One and a half turns a second in 12 steps: at 10.5 seconds, 15.75 turns leave 0.75, which is
    // step 9.
    const int phase = static_cast<int>(std::trunc((seconds * 1.5 - std::floor(seconds * 1.5)) * 12)) % 12;
    DrawBusySpinner(buffer, fWaveformRect.center(), fImage.height() / 8, phase);
    buffer.end();
    painter.drawImage(0, 0, fDoubleBuffer);
  } else {
    painter.drawImage(0, 0, fImage);
  }
  if (fTimeline.Height() > 0) painter.drawImage(fTimelineRect.topLeft(), fTimeline.Image);
}

void TWaveformDisplay::resizeEvent(QResizeEvent* iEvent) {
  QWidget::resizeEvent(iEvent);
  if (fZoomLevel == 1) fTotalWidth = width();
  // A narrower widget has a smaller largest offset: at zoom 2, going from 800 to 500 pixels pulls
  // an offset of 800 back to 500.
  fOffset = std::clamp(fOffset, 0, std::max(0, width() * fZoomLevel - width()));
  UpdateScrollBar();
  UpdateLayout();
  DataStale();
}

void TWaveformDisplay::focusInEvent(QFocusEvent* iEvent) {
  QWidget::focusInEvent(iEvent);
  // The focus state is drawn into the image, so the picture is made anew while the peaks stay.
  ImageStale();
}

void TWaveformDisplay::focusOutEvent(QFocusEvent* iEvent) {
  QWidget::focusOutEvent(iEvent);
  ImageStale();
}

void TWaveformDisplay::DataStale() {
  // New peaks need a new picture, so both flags fall together. Qt merges repeated update() calls,
  // so several changes in a row cost one load.
  fDataValid = false;
  fImageValid = false;
  update();
}

void TWaveformDisplay::ImageStale() {
  fImageValid = false;
  update();
}

// ---------------------------------------------------------------- timers and messages

void TWaveformDisplay::PositionTick() {
  if (!OnGetPosition) return;
  // Redraws when the position has reached another pixel column, not at each tick.
  if (PositionToX(OnGetPosition()) != fLastPaintPositionX) ImageStale();
}

// Repaints for the next spinner step; the cached image stays valid.
void TWaveformDisplay::BusyTick() { update(); }

void TWaveformDisplay::ProcessMessage(const TMessageRec& iMessage) {
  if (fItem && iMessage.Sender == fItem->GetObjectID()) {
    if (iMessage.MessageType == MSG_PLAYLISTITEM_CHANGE) {
      // A change message without data counts as no bits, yet still redraws the picture below.
      const uint32_t bits = iMessage.DataCount() > 0 ? iMessage.DataAt(0).AsCardinal() : 0;
      if ((bits & (ITEM_CHANGE_AUDIO | ITEM_CHANGE_DURATION)) != 0) fDataValid = false;
      // Another file: the peak source of the old one would go on showing it.
      const std::string fileName = ItemFileName(fItem);
      if (fileName != fItemFileName) {
        fItemFileName = fileName;
        ReleasePeakAnalyzer();
        fDataValid = false;
      }
    }
    // Also the repaint request for the branches above, which merely clear fDataValid.
    ImageStale();
  } else if (iMessage.MessageType == MSG_DATA_READY) {
    // The peak source has more to give: the next paint calls GetData again, and its result decides
    // whether the spinner goes on.
    DataStale();
  }
}

}  // namespace skarvel
