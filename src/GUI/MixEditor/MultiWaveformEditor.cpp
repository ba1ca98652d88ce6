/*
 * Draws the rows of a mix model one under another on a shared time axis and turns mouse, wheel,
 * menu and drop gestures into edits of that model. What the view shows hangs on fResolution
 * (pixels per second) and fOffset (pixels scrolled). Each row has a cache of peaks and a rendered
 * image; changes only mark these stale, and Prepare refreshes the rows in view just before
 * painting. A mouse gesture keeps the hit found at the press through the drag until the release
 * closes the edit. Items and peak sources report through a message queue, which again marks caches
 * stale.
 */
#include "GUI/MixEditor/MultiWaveformEditor.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/messages/GUIMessageQueue.h"
#include "Classes/messages/Messages.h"
#include "Classes/objects/UpdateObject.h"
#include "Instance/services/UserSession.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Framework/ClockTimer.h"
#include "GUI/Framework/DrawingTools.h"
#include "GUI/Framework/SKButton.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUI/Waveform/WaveformDisplay.h"
#include "Playlist/CueDataInterfaces.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/CueableItem.h"
#include "Playlist/EnvelopeInterface.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/StreamCreators.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/DSPInterfaces.h"

namespace skarvel {

namespace {

// Item changes after which the peaks must be read again: new audio, or a
// new length, which changes the scale of every column.
constexpr uint32_t ITEM_CHANGE_AUDIO = 4;
// Both values are bits, tested as one mask against the first value of a change message: 1, 4 or 5
// makes the row read its peaks again, while 2 alone only renders its image anew.
constexpr uint32_t ITEM_CHANGE_DURATION = 1;
// Expanded rows keep this height at each vertical zoom and get no peaks and no hits.
constexpr int CONTAINER_ROW_HEIGHT = 20;
constexpr int BASE_ROW_HEIGHT = 100;  // a waveform row at zoom 0 in an area too low to share
// Rows lower than this are rendered without cue data labels. With a base height of 100, zoom -1
// gives 50 and keeps them, zoom -2 gives 25 and drops them.
constexpr int MIN_LABEL_ROW_HEIGHT = 30;
// One below the largest 32-bit int, so the rounded length of the axis in pixels still fits the int
// that the scroll bar takes. ZoomIn refuses a step that would reach it.
constexpr double MAX_AXIS_PIXELS = 2147483646.0;
constexpr TCuePositionType kRamps[3] = {ptRamp1, ptRamp2, ptRamp3};

QString Q(const std::string& iText) { return QString::fromStdString(iText); }

// The padding label and the cue-position buttons' hints read alike: "0:05.000".
constexpr const char* PADDING_FORMAT = "hh:n!n:ss.zzz";

}  // namespace

// The order matters here: fColors has to be set before anything is rendered, and both scroll bars
// have to exist before UpdateLayout, which gives them their geometry.
TMultiWaveformEditor::TMultiWaveformEditor(QWidget* iParent, IInstanceData& iInstance)
    : QWidget(iParent), fInstance(iInstance) {
  // Qt no longer clears the background before a paint, so paintEvent has to fill the whole widget
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);
  // Without tracking, Qt sends move events only while a button is held, and the cursor could not
  // change over markers and envelope lines.
  setMouseTracking(true);
  ISkinManagerPtr skinManager;
  try {
    skinManager = GetInstanceSkinManager(iInstance);
  } catch (const std::exception&) {
    skinManager = nullptr;
  }
  if (skinManager) {
    fColors = skinManager;
  } else {
    // With no skin manager, whether it threw or came back null, a palette with the default table
    // stands in, so fColors is never null when the drawing dereferences it.
    auto palette = std::make_shared<TSkinPalette>();
    palette->Table = DefaultSkinColorTable();
    fColors = palette;
  }
  fOptions = {woCurrentPositionLine, woCueData, woCueDataLabel, woCueDataPosition, woFadeEnvelope,
              woVolumeEnvelope,      woTimeline, woTitles,      woScrollbar};
  if (IConfigurationPtr config = iInstance.GetConfig()) {
    fModel.PaddingThreshold = config->ReadInteger("gui", "MixEditor", "PaddingThreshold", 16);
  }
  ReadPaddingAllowed();
  // Only images are marked stale here, not peaks. Prepare compares each row's DrawOffset with its
  // new place and reads peaks again just for the rows that moved.
  fModel.OnLayoutChanged = [this] {
    fTimelineValid = false;
    fTitleValid = false;
    AllImagesStale();
    UpdateScrollBars();
  };
  // The factory is a replaceable member, and LoadRowData calls it the first time a row needs its
  // peaks.
  PeakSourceFactory = [this](const IPlaylistItemPtr& iItem) { return CreatePeakAnalyzer(fInstance, iItem); };
  fQueue = std::make_unique<TVCLMessageQueue>(iInstance, QtMessageLoop(), "TMultiWaveformEditor", false);
  fQueue->SetOnMessage([this](const TMessageRec& iMessage) { ProcessMessage(iMessage); });
  fSkin0.OnChange = [this] { AllImagesStale(); };
  fSkin1.OnChange = [this] { AllImagesStale(); };
  LoadDefaultSkin();
  if (skinManager) LoadSkin();

  fHScroll = new QScrollBar(Qt::Horizontal, this);
  fVScroll = new QScrollBar(Qt::Vertical, this);
  // UpdateScrollBars blocks the bars' signals, so a value arriving here comes from the bar being
  // moved; the comparison drops one that is already in effect.
  connect(fHScroll, &QScrollBar::valueChanged, this, [this](int iValue) {
    if (iValue != fOffset) SetOffset(iValue);
  });
  // Row images do not depend on the vertical position, so a repaint is enough; Prepare renders
  // rows that newly come into view.
  connect(fVScroll, &QScrollBar::valueChanged, this, [this](int iValue) {
    if (iValue == fVScrollOffset) return;
    fVScrollOffset = iValue;
    update();
  });
  // Runs for the widget's whole life and polls the play position; PositionTick repaints only when
  // the position line changes its column.
  fPositionTimer = new TClockTimer(this);
  fPositionTimer->setInterval(TIMER_INTERVAL_MS);
  connect(fPositionTimer, &TClockTimer::timeout, this, [this] { PositionTick(); });
  fPositionTimer->start();
  fBusyTimer = new TClockTimer(this);
  fBusyTimer->setInterval(TIMER_INTERVAL_MS);
  // Keeps repainting so the busy spinner turns while some row still waits for peaks, then stops
  // itself. LoadRowData starts it again when a source delivers incomplete data.
  connect(fBusyTimer, &TClockTimer::timeout, this, [this] {
    if (HasIncompleteData())
      update();
    else
      fBusyTimer->stop();
  });
  CreateMenu();
  fTotalWidth = std::max(0, width() - style()->pixelMetric(QStyle::PM_ScrollBarExtent));
  fResolution = std::max(1, fTotalWidth);
  fLastWidth = fTotalWidth;
  UpdateLayout();
}

// The observations are ended through fQueue, so the queue goes last. Its message handler captures
// this, so it must not outlive the destructor's work.
TMultiWaveformEditor::~TMultiWaveformEditor() {
  fPositionTimer->stop();
  fBusyTimer->stop();
  ObserveRows(false);
  for (auto& cache : fCache)
    if (auto observable = std::dynamic_pointer_cast<IObservable>(cache.PeakAnalyzer)) fQueue->EndObserve(observable);
  fQueue.reset();
}

void TMultiWaveformEditor::ReadPaddingAllowed() {
  // An instance without sign-in keeps no one from anything.
  auto session = fInstance.GetService<IUserSession>();
  // Read at construction and again at each login message, because the right to add padding belongs
  // to the signed-in user.
  fModel.PaddingAllowed = !session || session->UserCanPerformTask(utPadding);
}

// ---------------------------------------------------------------- skins

void TMultiWaveformEditor::LoadDefaultSkin() {
  fSkin0.LoadDefaults();
  fSkin1.LoadDefaults();
  // Nested rows (level 1) get a darker background of their own, so they can be told from the
  // top-level rows around them.
  fSkin1.Colors[wcBackground] = TColorConfig(TColor(0x404040));
  fTimelineValid = fTitleValid = false;
  AllImagesStale();
}

// Reads the sections from general to specific. For level 1 that is "Waveform", "Waveform1", then
// in "MixEditor" the values prefixed "Waveform" and last those prefixed "Waveform1". A missing
// section is skipped, and without a skin manager the present skin stays.
void TMultiWaveformEditor::LoadSkin() {
  ISkinManagerPtr skinManager;
  try {
    skinManager = GetInstanceSkinManager(fInstance);
  } catch (const std::exception&) {
    return;
  }
  if (!skinManager) return;
  for (int level = 0; level < 2; ++level) {
    TWaveformSkin& skin = Skin(level);
    const std::string numbered = "Waveform" + std::to_string(level);
    if (IConfigValuesPtr values = skinManager->GetSectionValues("Waveform")) skin.LoadSkin(*values, "");
    if (IConfigValuesPtr values = skinManager->GetSectionValues(numbered)) skin.LoadSkin(*values, "");
    if (IConfigValuesPtr values = skinManager->GetSectionValues("MixEditor")) {
      skin.LoadSkin(*values, "Waveform");
      skin.LoadSkin(*values, numbered);
    }
  }
  fTimelineValid = fTitleValid = false;
  AllImagesStale();
}

// Null is ignored, which keeps the rule that fColors can be dereferenced without a check.
void TMultiWaveformEditor::SetSkinColors(std::shared_ptr<ISkinColors> iColors) {
  if (!iColors) return;
  fColors = std::move(iColors);
  fTimelineValid = fTitleValid = false;
  AllImagesStale();
}

// Titles, timeline and scroll bar take height from the rows, so a change of options needs a new
// layout and not just new images.
void TMultiWaveformEditor::SetOptions(const TWaveformOptions& iOptions) {
  fOptions = iOptions;
  UpdateLayout();
  AllImagesStale();
}

// ---------------------------------------------------------------- rows

void TMultiWaveformEditor::ObserveRows(bool iObserve) {
  if (!fQueue) return;
  // Ends exactly the observations that were begun: fObserved lists the items registered, with one
  // entry per registration, so the two sides match whatever the model's rows are by now.
  if (!iObserve) {
    for (const auto& item : fObserved)
      if (auto observable = std::dynamic_pointer_cast<IObservable>(item)) fQueue->EndObserve(observable);
    fObserved.clear();
    return;
  }
  for (int i = 0; i < fModel.GetCount(); ++i) {
    const IPlaylistItemPtr& item = fModel.Row(i).Item;
    if (auto observable = std::dynamic_pointer_cast<IObservable>(item)) {
      fQueue->BeginObserve(observable);
      fObserved.push_back(item);
    }
  }
}

// Setting the same playlist again does nothing, but null always goes through and clears the view.
// Observations of the old items and peak sources end before the model changes, while their
// pointers are still held.
void TMultiWaveformEditor::SetPlaylist(const IPlaylistPtr& iPlaylist) {
  if (iPlaylist && iPlaylist == fModel.GetPlaylist()) return;
  // Set directly and not through SelectRow, so that OnChange fires once, from RowsChanged, when
  // the new rows are in place.
  fItemIndex = -1;
  ObserveRows(false);
  for (auto& cache : fCache)
    if (auto observable = std::dynamic_pointer_cast<IObservable>(cache.PeakAnalyzer)) fQueue->EndObserve(observable);
  fCache.clear();
  try {
    fModel.SetPlaylist(iPlaylist);
  } catch (...) {
    // Even when the model refuses the playlist, the caches are rebuilt to match whatever rows it
    // now has; painting indexes fCache by model row without a range check.
    RowsChanged();
    throw;
  }
  RowsChanged();
}

void TMultiWaveformEditor::RowsChanged() {
  // Keeps the rule that fCache has one entry for each model row, then shows the whole mix: 600
  // seconds in 1200 pixels give a resolution of 2 with offset 0. An empty mix falls back to one
  // second across the width.
  fCache.assign(static_cast<size_t>(fModel.GetCount()), TRowCache{});
  ObserveRows(true);
  const double total = fModel.TotalDuration();
  fResolution = total > 0 ? fTotalWidth / total : std::max(1, fTotalWidth);
  fOffset = 0;
  UpdateLayout();
  fTimelineValid = fTitleValid = false;
  UpdateScrollBars();
  update();
  if (OnChange) OnChange();
}

// An index out of range counts as no selection (-1). The old and the new row are both rendered
// again, because the focus mark is part of the row image.
void TMultiWaveformEditor::SelectRow(int iRow) {
  if (iRow < -1 || iRow >= fModel.GetCount()) iRow = -1;
  if (iRow == fItemIndex) return;
  if (fItemIndex >= 0 && fItemIndex < static_cast<int>(fCache.size())) fCache[static_cast<size_t>(fItemIndex)].ImageValid = false;
  fItemIndex = iRow;
  if (iRow >= 0) fCache[static_cast<size_t>(iRow)].ImageValid = false;
  update();
  if (OnChange) OnChange();
}

// For a row whose audio itself was replaced: the peak source is dropped too, and the next paint
// creates a new one. AllDataStale, in contrast, keeps the sources and only asks them again.
void TMultiWaveformEditor::InvalidateItemData(int iRow) {
  if (iRow < 0 || iRow >= static_cast<int>(fCache.size())) return;
  TRowCache& cache = fCache[static_cast<size_t>(iRow)];
  if (auto observable = std::dynamic_pointer_cast<IObservable>(cache.PeakAnalyzer)) fQueue->EndObserve(observable);
  cache.PeakAnalyzer = nullptr;
  cache.DataValid = cache.ImageValid = false;
  update();
}

void TMultiWaveformEditor::AllDataStale() {
  // Needed when offset or scale changes, because each column of the peak data then stands for
  // another time.
  for (auto& cache : fCache) cache.DataValid = cache.ImageValid = false;
  update();
}

void TMultiWaveformEditor::AllImagesStale() {
  for (auto& cache : fCache) cache.ImageValid = false;
  update();
}

bool TMultiWaveformEditor::HasIncompleteData() const {
  // Stale rows do not count: the next paint that shows them loads them again, and LoadRowData
  // restarts the busy timer if they are still incomplete.
  return std::any_of(fCache.begin(), fCache.end(), [](const TRowCache& c) { return c.DataValid && c.Incomplete; });
}

// ---------------------------------------------------------------- geometry

int TMultiWaveformEditor::TimeToX(double iTime) const {
  // Truncates toward zero, so a time up to one pixel left of the view also lands in column 0. With
  // resolution 10 and offset 100, both 9.95 s (-0.5) and 10 s give 0.
  return static_cast<int>(std::trunc(fResolution * iTime - fOffset));
}

// The inverse of TimeToX up to its truncation. A resolution of 0 gives time 0 instead of a
// division by zero.
double TMultiWaveformEditor::XToTime(int x) const { return fResolution > 0 ? (x + fOffset) / fResolution : 0; }

// A mix that fits the width sits at offset 0; otherwise the last pixel of the axis may come as far
// as the left edge. At 1200 axis pixels the limit is 1199, which goes beyond the scroll bar's own
// range, so zooming near the end can keep its reference point.
void TMultiWaveformEditor::ClampOffset() {
  const double total = fModel.TotalDuration();
  if (fResolution <= 0 || total <= fTotalWidth / fResolution)
    fOffset = 0;
  else
    fOffset = std::clamp(fOffset, 0, static_cast<int>(std::lround(fResolution * total)) - 1);
}

// Scrolling and horizontal zooming both end here. The peaks are marked stale along with the
// images, because each column now shows a different time.
void TMultiWaveformEditor::SetOffset(int iOffset) {
  fOffset = iOffset;
  ClampOffset();
  fTimelineValid = fTitleValid = false;
  AllDataStale();
  UpdateScrollBars();
}

void TMultiWaveformEditor::UpdateScrollBars() {
  const double total = fModel.TotalDuration();
  const int axis = static_cast<int>(std::lround(std::min(MAX_AXIS_PIXELS, fResolution * total)));
  // Without the blockers, setRange and setValue would call back into SetOffset, and the bar's
  // smaller range could pull back an offset that ClampOffset allows.
  const QSignalBlocker blockH(fHScroll), blockV(fVScroll);
  if (axis > fTotalWidth) {
    fHScroll->setRange(0, axis - fTotalWidth);
    fHScroll->setPageStep(fTotalWidth);
    fHScroll->setValue(fOffset);
    fHScroll->setEnabled(true);
  } else {
    fHScroll->setRange(0, 0);
    fHScroll->setEnabled(false);
  }
  const int vRange = std::max(0, fWaveformTotalHeight - fWaveformAreaHeight);
  fVScroll->setRange(0, vRange);
  fVScroll->setPageStep(std::max(1, fWaveformAreaHeight));
  fVScroll->setValue(fVScrollOffset);
  fVScroll->setEnabled(vRange > 0);
}

int TMultiWaveformEditor::TitleHeight() const {
  if (!fOptions.Contains(woTitles)) return 0;
  // Font height plus 4 pixels of room plus 1 for the divider: a 15-pixel font gives 20, with the
  // title image in rows 0 to 18 and the line at 19.
  return QFontMetrics(fSkin0.GetQFont(wfTitle)).height() + 4 + 1;
}

int TMultiWaveformEditor::RowHeight(int iRow) const {
  if (fModel.Row(iRow).Expanded) return CONTAINER_ROW_HEIGHT;
  // Each zoom step is a factor of two. From a base of 100 the allowed zooms -2 to 4 give heights
  // from 25 to 1600.
  return static_cast<int>(std::lround(std::pow(2.0, fVerticalZoom) * fBaseRowHeight));
}

int TMultiWaveformEditor::FittedRowHeight() const {
  // At zoom 0 the waveform rows share the area between them (never lower
  // than BASE_ROW_HEIGHT); each zoom step doubles or halves that height.
  int rows = 0, fixed = 0;
  for (int i = 0; i < fModel.GetCount(); ++i) {
    if (fModel.Row(i).Expanded)
      fixed += CONTAINER_ROW_HEIGHT;
    else
      ++rows;
    if (i > 0) fixed += 1;
  }
  // With no rows, or only expanded ones, there is nothing to share the area and the division below
  // would be by zero.
  if (rows == 0) return BASE_ROW_HEIGHT;
  // Example: an area of 500 with three waveform rows and one expanded row has 20 + 3 dividers = 23
  // fixed pixels, so each waveform row gets 477 / 3 = 159.
  return std::max(BASE_ROW_HEIGHT, (fWaveformAreaHeight - fixed) / rows);
}

// Works from the outside in: width, timeline height, area left for rows, base row height, then the
// total of all rows. RowHeight uses fBaseRowHeight, so the sum must come after FittedRowHeight.
void TMultiWaveformEditor::UpdateLayout() {
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  fTotalWidth = std::max(0, width() - bar);
  const int h = std::max(64, height() - (fOptions.Contains(woScrollbar) ? bar : 0));
  fTimeline.SetSize(fTotalWidth, 0);
  int timelineArea = 0;
  if (fOptions.Contains(woTimeline)) {
    fTimeline.AdjustHeight(fSkin0);
    timelineArea = fTimeline.Height() + 1;
  }
  fTimelineRect = QRect(0, h - fTimeline.Height(), fTotalWidth, fTimeline.Height());
  fWaveformAreaHeight = h - TitleHeight() - timelineArea;
  fBaseRowHeight = FittedRowHeight();
  fWaveformTotalHeight = 0;
  for (int i = 0; i < fModel.GetCount(); ++i) fWaveformTotalHeight += RowHeight(i) + (i > 0 ? 1 : 0);
  // Rows may have become lower or the area higher, so the old vertical offset is brought back into
  // the new range.
  fVScrollOffset = std::clamp(fVScrollOffset, 0, std::max(0, fWaveformTotalHeight - fWaveformAreaHeight));
  fHScroll->setGeometry(0, height() - bar, fTotalWidth, bar);
  fHScroll->setVisible(fOptions.Contains(woScrollbar));
  fVScroll->setGeometry(fTotalWidth, 0, bar, height() - bar);
  fTimelineValid = fTitleValid = false;
  AllImagesStale();
}

// In widget coordinates, possibly above or below the visible area. The walk of row heights plus
// one divider pixel must stay in step with the one in paintEvent, or hits would land on the wrong
// row.
QRect TMultiWaveformEditor::RowRect(int iRow) const {
  int y = TitleHeight() - fVScrollOffset;
  for (int i = 0; i < iRow; ++i) y += RowHeight(i) + 1;
  return QRect(0, y, fTotalWidth, RowHeight(iRow));
}

QRect TMultiWaveformEditor::WaveformRect(int iRow) const {
  const QRect row = RowRect(iRow);
  const double start = fModel.RowStart(iRow);
  const int left = TimeToX(start), right = TimeToX(start + fModel.RowDuration(iRow)) + 1;
  // QRect's second corner is inclusive, so the column of the item's end belongs to the rectangle
  // and a press on it still counts as the waveform.
  return QRect(QPoint(left, row.top()), QPoint(right - 1, row.bottom()));
}

void TMultiWaveformEditor::resizeEvent(QResizeEvent* iEvent) {
  QWidget::resizeEvent(iEvent);
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const int newWidth = std::max(0, width() - bar);
  // The view keeps its time range; a view laid out without width yet shows everything.
  if (fLastWidth > 0 && newWidth > 0 && fModel.GetCount() > 0 && fResolution > 0) {
    // Scale and offset grow by the same factor, which keeps the time at the left edge. From 800 to
    // 1200 pixels, resolution 2 and offset 100 become 3 and 150: the edge stays at 50 s.
    const double factor = static_cast<double>(newWidth) / fLastWidth;
    fResolution *= factor;
    fOffset = static_cast<int>(std::trunc(fOffset * factor));
  } else {
    const double total = fModel.TotalDuration();
    fResolution = total > 0 ? newWidth / total : std::max(1, newWidth);
  }
  fLastWidth = newWidth;
  UpdateLayout();
  // Comes after UpdateLayout, because the clamping uses the new fTotalWidth.
  ClampOffset();
  AllDataStale();
  UpdateScrollBars();
}

// Clamped to -2 to 4. The callback fires only on a real change, so setting the present value again
// reports nothing.
void TMultiWaveformEditor::SetVerticalZoom(int iZoom) {
  iZoom = std::clamp(iZoom, -2, 4);
  if (iZoom == fVerticalZoom) return;
  fVerticalZoom = iZoom;
  UpdateLayout();
  UpdateScrollBars();
  if (OnVerticalZoomChange) OnVerticalZoomChange(fVerticalZoom);
}

// ---------------------------------------------------------------- zoom

void TMultiWaveformEditor::ZoomIn(int iRefX) {
  // Doubles the scale and keeps the time under the reference column; a negative iRefX means the
  // middle. With resolution 10, offset 100 and column 200 the time is 30 s; at resolution 20 the
  // offset becomes 600 - 200 = 400, which puts 30 s at column 200 again.
  const double total = fModel.TotalDuration();
  if (fResolution * total * 2 >= MAX_AXIS_PIXELS) return;
  const int ref = iRefX < 0 ? fTotalWidth / 2 : iRefX;
  const double t = XToTime(ref);
  fResolution *= 2;
  fOffset = static_cast<int>(std::trunc(fResolution * t)) - ref;
  SetOffset(fOffset);
}

void TMultiWaveformEditor::ZoomOut(int iRefX) {
  const double total = fModel.TotalDuration();
  // Nothing to do for an empty mix or when the whole mix already fits.
  if (total <= 0 || fResolution <= fTotalWidth / total) return;
  const int ref = iRefX < 0 ? fTotalWidth / 2 : iRefX;
  const double t = XToTime(ref);
  // Halves the scale but stops at the one that just shows the whole mix. The offset computed next
  // may come out negative, and SetOffset then brings it to 0.
  fResolution = std::max(fResolution / 2, fTotalWidth / total);
  fOffset = static_cast<int>(std::trunc(fResolution * t)) - ref;
  SetOffset(fOffset);
}

void TMultiWaveformEditor::ZoomOutFull() {
  const double total = fModel.TotalDuration();
  fResolution = total > 0 ? fTotalWidth / total : std::max(1, fTotalWidth);
  SetOffset(0);
}

void TMultiWaveformEditor::ZoomTo(double iLeft, double iRange) {
  // A range of zero or less is ignored, since it cannot give a scale. With 1000 pixels, left 30
  // and range 10, the resolution becomes 100 and the offset 3000.
  if (iRange <= 0) return;
  fResolution = fTotalWidth / iRange;
  SetOffset(static_cast<int>(std::trunc(fResolution * iLeft)));
}

// ---------------------------------------------------------------- data and drawing

void TMultiWaveformEditor::LoadRowData(int iRow) {
  TRowCache& cache = fCache[static_cast<size_t>(iRow)];
  const TWaveformInfo& row = fModel.Row(iRow);
  // One value per column, zero until the source fills it, so a row without a source or with a
  // failing one has data of the right size.
  cache.PeakData.assign(static_cast<size_t>(fTotalWidth), 0.0f);
  // The item's own time at column 0. It is negative while the item starts further right: with the
  // left edge at 50 s and an item placed at 60 s it is -10.
  cache.DrawOffset = XToTime(0) - row.PlaybackOffset;
  cache.Incomplete = false;
  if (row.Item && fTotalWidth > 0 && !row.Expanded) {
    try {
      if (!cache.PeakAnalyzer && PeakSourceFactory) {
        cache.PeakAnalyzer = PeakSourceFactory(row.Item);
        if (auto observable = std::dynamic_pointer_cast<IObservable>(cache.PeakAnalyzer)) fQueue->BeginObserve(observable);
      }
      // GetData returning false means that peaks are still missing. The row is drawn with what is
      // there, and a data-ready message from the source later makes it read again.
      if (cache.PeakAnalyzer)
        cache.Incomplete = !cache.PeakAnalyzer->GetData(cache.DrawOffset, fResolution, cache.PeakData);
    } catch (const std::exception& e) {
      if (auto log = fInstance.GetSystemLog()) log->Log(lcError, std::string("Mix editor: ") + e.what());
      cache.PeakData.assign(static_cast<size_t>(fTotalWidth), 0.0f);
    }
  }
  // Set after a failure too, so a source that throws is not asked, and logged, again on each
  // repaint; it takes a new reason for staleness to try once more.
  cache.DataValid = true;
  cache.ImageValid = false;
  if (cache.Incomplete && !fBusyTimer->isActive()) fBusyTimer->start();
}

void TMultiWaveformEditor::RenderRow(int iRow) {
  TRowCache& cache = fCache[static_cast<size_t>(iRow)];
  const TWaveformInfo& row = fModel.Row(iRow);
  const int h = RowHeight(iRow);
  if (cache.Image.width() != fTotalWidth || cache.Image.height() != h)
    cache.Image = QImage(std::max(1, fTotalWidth), h, QImage::Format_RGB32);
  QPainter painter(&cache.Image);
  TWaveformOptions options = fOptions;
  // Timeline and scroll bar belong to the whole widget, so they are taken out of the options for a
  // single row.
  options.Exclude(woTimeline);
  options.Exclude(woScrollbar);
  if (h < MIN_LABEL_ROW_HEIGHT) options.Exclude(woCueDataLabel);
  TWaveformView view;
  view.Item = row.Item;
  view.Offset = cache.DrawOffset;
  view.Resolution = fResolution;
  // The play position is passed in the item's own time; -1 stands for no position.
  view.Position = fPosition >= 0 ? fPosition - row.PlaybackOffset : -1;
  view.Focused = hasFocus() && iRow == fItemIndex;
  view.HaveTempPosition = row.HaveTempPosition;
  view.TempPosition = row.TempPosition;
  view.TempPositionType = row.TempPositionType;
  view.TempEnvelope = row.TempEnvelope;
  try {
    // Guards the rule that the drawing gets exactly one peak per column, should the width differ
    // from the one the peaks were loaded for.
    if (static_cast<int>(cache.PeakData.size()) != fTotalWidth) cache.PeakData.assign(static_cast<size_t>(fTotalWidth), 0.0f);
    DrawWaveform(fInstance, painter, QRect(0, 0, fTotalWidth, h), options, Skin(row.Level), *fColors, view,
                 cache.PeakData);
  } catch (const std::exception& e) {
    if (auto log = fInstance.GetSystemLog()) log->Log(lcError, std::string("Mix editor: ") + e.what());
  }
  // Marked valid even if the drawing threw, so a row that fails is not rendered and logged again
  // at each paint.
  cache.ImageValid = true;
  ++fRenderCount;
}

// Brings the stale caches of visible rows up to date. Peaks come before the image, because
// LoadRowData itself marks the image stale.
void TMultiWaveformEditor::Prepare() {
  for (int i = 0; i < fModel.GetCount(); ++i) {
    const QRect rect = RowRect(i);
    if (rect.bottom() < 0 || rect.top() > height()) continue;  // out of view: drawn when it comes in
    TRowCache& cache = fCache[static_cast<size_t>(i)];
    // A row placed anew shows other times of its item at the same columns.
    if (cache.DataValid && cache.DrawOffset != XToTime(0) - fModel.RowStart(i)) cache.DataValid = false;
    if (!cache.DataValid) LoadRowData(i);
    if (!cache.ImageValid) RenderRow(i);
  }
  // The timeline, like the titles below, is one image across the full width with its own flag;
  // changes of scroll, scale or layout clear both flags.
  if (fOptions.Contains(woTimeline) && !fTimelineValid && fTimeline.Height() > 0) {
    if (fModel.GetCount() > 0)
      fTimeline.DrawTimeline(fSkin0, *fColors, fModel.FirstCueIn(), fPosition, fOffset, fResolution);
    else
      fTimeline.DrawEmpty(fSkin0, *fColors, false);
    fTimelineValid = true;
  }
  if (fOptions.Contains(woTitles) && !fTitleValid) {
    const int h = TitleHeight() - 1;
    if (fTitleImage.width() != std::max(1, fTotalWidth) || fTitleImage.height() != std::max(1, h))
      fTitleImage = QImage(std::max(1, fTotalWidth), std::max(1, h), QImage::Format_RGB32);
    QPainter painter(&fTitleImage);
    DrawTitles(painter);
    fTitleValid = true;
  }
}

void TMultiWaveformEditor::DrawTitles(QPainter& iPainter) {
  iPainter.fillRect(fTitleImage.rect(), ColorToQColor(fColors->GetEffectiveColor(fSkin0.Colors[wcTitleBackground])));
  iPainter.setFont(fSkin0.GetQFont(wfTitle));
  iPainter.setPen(ColorToQColor(fSkin0.Fonts[wfTitle].Color));
  for (int i = 0; i < fModel.GetCount(); ++i) {
    const TWaveformInfo& row = fModel.Row(i);
    // Only top-level rows have a title; nested rows lie within their container's time.
    if (row.Level > 0) continue;
    const int left = TimeToX(row.PlaybackOffset), right = TimeToX(row.PlaybackOffset + fModel.RowDuration(i));
    if (right < 0 || left >= fTotalWidth) continue;
    int next = fTotalWidth;
    for (int j = i + 1; j < fModel.GetCount(); ++j)
      if (fModel.Row(j).Level == 0) {
        next = TimeToX(fModel.RowStart(j)) - 4;
        break;
      }
    // The title sticks to the left edge when its item starts before the view, and ends 4 pixels
    // before the next top-level item. An item at column -300 followed by one at 500 gets columns 0
    // to 495.
    const QRect clip(std::max(0, left), 0, std::max(0, next - std::max(0, left)), fTitleImage.height());
    iPainter.save();
    iPainter.setClipRect(clip);
    iPainter.drawText(clip.adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, Q(row.Item->GetTitle() + "    "));
    iPainter.restore();
  }
}

// Empty for a row out of range or without padding.
QString TMultiWaveformEditor::PaddingLabel(int iRow) const {
  if (iRow < 0 || iRow >= fModel.GetCount()) return {};
  const double padding = fModel.RowPadding(iRow);
  return padding > 0 ? Q(FormatTimeValue(PADDING_FORMAT, true, padding)) : QString();
}

void TMultiWaveformEditor::paintEvent(QPaintEvent*) {
  // Has to run first: the code below only copies the cached images and does not look at the stale
  // flags.
  Prepare();
  QPainter painter(this);
  painter.fillRect(rect(), ColorToQColor(fColors->GetEffectiveColor(fSkin0.Colors[wcEmptySpace])));
  const int titleHeight = TitleHeight();
  painter.save();
  // Keeps rows that are scrolled partly out of the area from painting over the titles and the
  // timeline.
  painter.setClipRect(QRect(0, titleHeight, fTotalWidth, fWaveformAreaHeight));
  int y = titleHeight - fVScrollOffset;
  const double seconds = static_cast<double>(TickCount64()) / 1000.0;
  // The spinner's step comes from the clock and not from a counter, so its speed does not depend
  // on how often the widget paints: 1.5 turns a second in 12 steps. At 10.5 s the product is
  // 15.75, its fraction 0.75, and the step 9.
  const int phase = static_cast<int>(std::trunc((seconds * 1.5 - std::floor(seconds * 1.5)) * 12)) % 12;
  for (int i = 0; i < fModel.GetCount(); ++i) {
    const TWaveformInfo& row = fModel.Row(i);
    const TWaveformSkin& skin = Skin(row.Level);
    const TRowCache& cache = fCache[static_cast<size_t>(i)];
    const int h = RowHeight(i);
    if (y + h >= titleHeight && y < titleHeight + fWaveformAreaHeight && !cache.Image.isNull()) {
      painter.drawImage(0, y, cache.Image);
      if (cache.Incomplete) DrawBusySpinner(painter, QPoint(fTotalWidth / 2, y + h / 2), h / 8, phase);
      const double padding = fModel.RowPadding(i);
      if (padding > 0) {
        const QFont font = skin.GetQFont(wfPadding);
        const QString text = PaddingLabel(i);
        const QFontMetrics metrics(font);
        // The label ends 4 pixels before the item's start, in the gap that the padding opens, and
        // is centred on the row's height.
        const int right = TimeToX(row.PlaybackOffset) - 4;
        const QRect box(right - metrics.horizontalAdvance(text), y + (h - metrics.height()) / 2,
                        metrics.horizontalAdvance(text), metrics.height());
        painter.fillRect(box, ColorToQColor(fColors->GetEffectiveColor(skin.Colors[wcBackground])));
        painter.setFont(font);
        painter.setPen(ColorToQColor(skin.Fonts[wfPadding].Color));
        painter.drawText(box, Qt::AlignCenter, text);
      }
    }
    y += h;
    if (i + 1 < fModel.GetCount()) {
      painter.setPen(ColorToQColor(fColors->GetEffectiveColor(skin.Colors[wcWaveformDivider])));
      painter.drawLine(0, y, fTotalWidth, y);
      // The divider's pixel; RowRect counts the same one between rows.
      y += 1;
    }
  }
  painter.restore();
  if (fOptions.Contains(woTitles)) {
    painter.drawImage(0, 0, fTitleImage);
    painter.setPen(ColorToQColor(fColors->GetEffectiveColor(fSkin0.Colors[wcTitleDivider])));
    painter.drawLine(0, titleHeight - 1, fTotalWidth, titleHeight - 1);
  }
  if (fOptions.Contains(woTimeline) && fTimeline.Height() > 0) {
    painter.drawImage(fTimelineRect.topLeft(), fTimeline.Image);
    painter.setPen(ColorToQColor(fColors->GetEffectiveColor(fSkin0.Colors[wcTimelineDivider])));
    painter.drawLine(0, fTimelineRect.top() - 1, fTotalWidth, fTimelineRect.top() - 1);
  }
}

// OnGetPosition counts from the first item's Cue In, with a negative value for no position, while
// the axis counts from that item's start. So FirstCueIn is added here and taken off again in Seek.
void TMultiWaveformEditor::PositionTick() {
  double position = -1;
  if (OnGetPosition) {
    const double p = OnGetPosition();
    position = p < 0 ? -1 : p + (fModel.GetCount() > 0 ? fModel.FirstCueIn() : 0);
  }
  fPosition = position;
  const int x = position < 0 ? -1 : TimeToX(position);
  // At a low zoom many ticks fall on the same column, and these cost no rendering.
  if (x == fLastPositionX) return;
  fLastPositionX = x;
  fTimelineValid = false;
  AllImagesStale();
}

void TMultiWaveformEditor::ProcessMessage(const TMessageRec& iMessage) {
  if (iMessage.MessageType == MSG_INSTANCE_USERLOGIN) {
    ReadPaddingAllowed();
    return;
  }
  // Sent by a peak source and not by an item, so the sender is compared with the sources. Each row
  // using it reads its peaks again at the next paint.
  if (iMessage.MessageType == MSG_DATA_READY) {
    for (auto& cache : fCache)
      if (cache.PeakAnalyzer && std::dynamic_pointer_cast<IObservable>(cache.PeakAnalyzer) &&
          std::dynamic_pointer_cast<IObservable>(cache.PeakAnalyzer)->GetObjectID() == iMessage.Sender)
        cache.DataValid = cache.ImageValid = false;
    update();
    return;
  }
  bool fromRow = false;
  // Does not stop at the first match, so an item that stands in more than one row marks all of
  // them.
  for (int i = 0; i < fModel.GetCount(); ++i)
    if (fModel.Row(i).Item && fModel.Row(i).Item->GetObjectID() == iMessage.Sender) {
      fromRow = true;
      TRowCache& cache = fCache[static_cast<size_t>(i)];
      cache.ImageValid = false;
      if (iMessage.MessageType == MSG_PLAYLISTITEM_CHANGE) {
        // A change message without data counts as no bits set: the image is rendered anew, the
        // peaks stay.
        const uint32_t bits = iMessage.DataCount() > 0 ? iMessage.DataAt(0).AsCardinal() : 0;
        if ((bits & (ITEM_CHANGE_AUDIO | ITEM_CHANGE_DURATION)) != 0) cache.DataValid = false;
      }
    }
  // Skipped while the button is down, so that change messages from the item being dragged do not
  // place the rows anew in the middle of the gesture.
  if (fromRow && !fMouseDown) {
    fTitleValid = false;
    fModel.CalculateOffsets();
  }
  update();
}

// ---------------------------------------------------------------- hit test and gestures

double TMultiWaveformEditor::RowLevel(int iRow, int y) const {
  // Turns a height within the row into a level, mirrored around the centre line: the centre is
  // silence, either edge 0 dB. In a row from 200 to 299 the centre is 250, so y = 225 gives 25 /
  // 50 = 0.5, about -6 dB.
  const QRect rect = RowRect(iRow);
  const int half = rect.height() / 2;
  if (half <= 0) return LinearToDB(0);
  const int d = std::abs(rect.top() + half - y);
  return LinearToDB(static_cast<double>(std::clamp(d, 0, half)) / half);
}

// Finds what lies under a point. The timeline wins over rows, and within a row the order is
// envelope point, envelope line, cue position, cue data entry, edge grip, and last the plain
// waveform. If nothing matches, the type stays mhNone, which DragTo treats as scrolling the view.
TMixHit TMultiWaveformEditor::HitTest(int x, int y) const {
  TMixHit hit;
  hit.X = x;
  hit.Y = y;
  hit.Time = XToTime(x);
  hit.Offset = fOffset;
  if (fTimelineRect.contains(x, y)) {
    hit.Type = mhTimeline;
    return hit;
  }
  for (int i = 0; i < fModel.GetCount(); ++i) {
    if (!RowRect(i).contains(x, y) || fModel.Row(i).Expanded) continue;
    const TWaveformInfo& row = fModel.Row(i);
    // One read of the item: its markers, entries and envelope as they stand together.
    TReadScope read(*row.Item);
    const QRect waveform = WaveformRect(i);
    const double duration = fModel.RowDuration(i);
    const ICueDataPtr cueData = fOptions.Contains(woCueData) ? ItemCueDataIfAny(row.Item) : nullptr;
    // The first pass wants the exact column, the second allows one pixel beside it. So with a cue
    // position at column 101 and an entry at 100, a pointer at 100 takes the entry, although cue
    // positions are tested first.
    for (int tolerance = 0; tolerance <= 1 && hit.Type == mhNone; ++tolerance) {
      if (fOptions.Contains(woVolumeEnvelope))
        if (IEnvelopePtr envelope = row.Item->GetVolumeEnvelope()) {
          const QRect rect = RowRect(i);
          const int half = rect.height() / 2, mid = rect.top() + half;
          for (int p = 0; p < envelope->GetCount(); ++p) {
            const int px = TimeToX(envelope->GetPosition(p) + row.PlaybackOffset);
            // The envelope is drawn mirrored around the centre, so its level is a distance that
            // counts both above and below it.
            const int dy = static_cast<int>(std::lround(DBToLinear(envelope->GetValue(p)) * half));
            if (std::abs(px - x) <= tolerance + 2 && (std::abs(mid - dy - y) <= 3 || std::abs(mid + dy - y) <= 3)) {
              hit.Type = mhEnvelopePoint;
              hit.Row = i;
              hit.EnvelopeIndex = p;
              return hit;
            }
          }
          // The line: the envelope's level at the pointer's time within the item.
          const double t = XToTime(x) - row.PlaybackOffset;
          if (envelope->GetCount() > 0 && t >= 0 && t <= duration) {
            const int dy = static_cast<int>(std::lround(DBToLinear(envelope->GetValueAtPosition(t, duration)) * half));
            if (std::abs(mid - dy - y) <= tolerance + 1 || std::abs(mid + dy - y) <= tolerance + 1) {
              hit.Type = mhEnvelope;
              hit.Row = i;
              return hit;
            }
          }
        }
      const TCuePositions positions = row.Item->GetEffectiveCuePositions();
      for (int t = 0; t < CUE_POSITION_TYPE_COUNT; ++t) {
        // A raw value of 0 means not set and a negative one counts from the item's end. The
        // effective positions give the place on the axis, the raw value tells whether the marker
        // exists and how it is stored.
        const double raw = row.Item->GetCuePosition(TCuePositionType(t));
        if (raw == 0) continue;
        const int mx = TimeToX(positions[static_cast<size_t>(t)] + row.PlaybackOffset);
        if (std::abs(mx - x) <= tolerance) {
          hit.Type = mhCuePosition;
          hit.Row = i;
          hit.CueType = TCuePositionType(t);
          hit.CueNegative = raw < 0;
          // The marker's distance from the pointer in columns. DragTo adds it back, so a marker
          // gripped one pixel off does not jump at the first move.
          hit.Offset = mx - x;
          return hit;
        }
      }
      if (cueData)
        for (int e = 0; e < cueData->GetCount(); ++e) {
          ICueDataItemPtr entry = cueData->GetItem(e);
          const int ex = TimeToX(entry->GetPosition() + row.PlaybackOffset);
          if (std::abs(ex - x) <= tolerance) {
            hit.Type = mhCueData;
            hit.Row = i;
            hit.CueDataItem = std::move(entry);
            hit.Offset = ex - x;
            return hit;
          }
        }
      // Grips at the row's edges set the markers not set yet: Cue In at the
      // start, Fade Out (or, with one, Cue Out) at the end.
      if (duration > 0) {
        const auto grip = [&](TCuePositionType iType, int iEdge) {
          hit.Type = mhCuePosition;
          hit.Row = i;
          hit.CueType = iType;
          hit.CueNegative = false;
          hit.Offset = iEdge - x + tolerance;
        };
        // The grips reach inward only: the start column or the one after it, the end column or the
        // one before it.
        const int startX = TimeToX(row.PlaybackOffset), endX = TimeToX(row.PlaybackOffset + duration);
        if (startX == x - tolerance && row.Item->GetCuePosition(ptCueIn) == 0) {
          grip(ptCueIn, startX);
          return hit;
        }
        if (endX == x + tolerance) {
          if (row.Item->GetCuePosition(ptFadeOut) == 0) {
            grip(ptFadeOut, endX);
            return hit;
          }
          if (row.Item->GetCuePosition(ptCueOut) == 0) {
            grip(ptCueOut, endX);
            return hit;
          }
        }
      }
    }
    if (waveform.contains(x, y) && duration > 0) {
      hit.Type = mhWaveform;
      hit.Row = i;
      return hit;
    }
  }
  return hit;
}

// Takes a time on the axis and hands on one counted from the first Cue In: with that at 2 s, axis
// time 5 becomes 3.
void TMultiWaveformEditor::Seek(double iAxisTime) {
  if (!OnSetPosition) return;
  OnSetPosition(fModel.GetCount() > 0 ? iAxisTime - fModel.FirstCueIn() : iAxisTime);
}

void TMultiWaveformEditor::PressAt(int x, int y, Qt::KeyboardModifiers iModifiers) {
  fHit = HitTest(x, y);
  // Offset has two meanings: for markers the distance to the pointer, for other hits the scroll
  // position at the press, from which an empty-area drag scrolls.
  if (fHit.Type != mhCuePosition && fHit.Type != mhCueData) fHit.Offset = fOffset;
  fMouseDown = true;
  fMoved = false;
  fPressModifiers = iModifiers;
  fLastX = x;
  fLastY = y;
  if (fHit.Row != fItemIndex) SelectRow(fHit.Row);
  if (fHit.Type == mhEnvelope) {
    // A new point on the line at the pointer, at the level of the pointer's height.
    if (IEnvelopePtr copy = fModel.BeginEnvelopeEdit(fHit.Row)) {
      const TWaveformInfo& row = fModel.Row(fHit.Row);
      const double position = std::clamp(fHit.Time - row.PlaybackOffset, 0.0, fModel.RowDuration(fHit.Row));
      // Kept for DragTo, so the same press can go on to move the new point. Its position is
      // clamped into the item.
      fTempEnvelopePoint = copy->AddPoint(position, RowLevel(fHit.Row, y), "");
      fCache[static_cast<size_t>(fHit.Row)].ImageValid = false;
      update();
    }
  }
  if (fHit.Type == mhEnvelopePoint) {
    IEnvelopePtr copy = fModel.BeginEnvelopeEdit(fHit.Row);
    if (copy && fHit.EnvelopeIndex < copy->GetCount()) {
      // The copy's points in position order match the item's.
      const double position = copy->GetPosition(fHit.EnvelopeIndex);
      fTempEnvelopePoint = nullptr;
      // Matching by exact value works because the position was read from this same copy. Of
      // several points at one position, the first is taken.
      for (int p = 0; p < copy->GetCount(); ++p)
        if (copy->GetItem(p)->GetPosition() == position) {
          fTempEnvelopePoint = copy->GetItem(p);
          break;
        }
    }
  }
}

void TMultiWaveformEditor::DragTo(int x, int y, Qt::KeyboardModifiers iModifiers) {
  fLastX = x;
  fLastY = y;
  if (!fMouseDown) return;
  // Stays set once the pointer has left the press point, even if it returns, so ReleaseAt can tell
  // a drag from a click.
  if (x != fHit.X || y != fHit.Y) fMoved = true;
  if (!fMoved) return;
  switch (fHit.Type) {
    case mhNone:
      // Computed from the press and not from the last move, so no rounding adds up: pressed at
      // column 300 with offset 100, a pointer at 250 gives offset 150.
      SetOffset(fHit.Offset + fHit.X - x);
      break;
    case mhWaveform: {
      // The whole distance since the press, positive to the left. Shift is read afresh at each
      // move, while Control counts as it was at the press.
      const double dragged = XToTime(fHit.X) - XToTime(x);
      fModel.DragItem(fHit.Row, dragged, iModifiers.testFlag(Qt::ShiftModifier),
                      fPressModifiers.testFlag(Qt::ControlModifier), fResolution);
      setCursor(Qt::SplitHCursor);
      break;
    }
    case mhCuePosition: {
      const TWaveformInfo& row = fModel.Row(fHit.Row);
      const double duration = fModel.RowDuration(fHit.Row);
      double t = 0;
      // Outside the row the time stays 0, the value that HitTest reads as not set.
      if (RowRect(fHit.Row).contains(x, y)) t = std::clamp(XToTime(x + fHit.Offset) - row.PlaybackOffset, 0.0, duration);
      // A marker stored from the end stays stored that way: at a duration of 180, a time of 170
      // becomes -10.
      if (fHit.CueNegative && t != 0) t -= duration;
      fModel.DragCuePosition(fHit.Row, fHit.CueType, t, fOptions.Contains(woLiveUpdate));
      break;
    }
    case mhCueData: {
      // Entries are written as they move; the release makes the undo step.
      const TWaveformInfo& row = fModel.Row(fHit.Row);
      if (!fHit.CueDataItem) break;
      fHit.CueDataItem->SetPosition(
          std::clamp(XToTime(x + fHit.Offset) - row.PlaybackOffset, 0.0, fModel.RowDuration(fHit.Row)));
      fCache[static_cast<size_t>(fHit.Row)].ImageValid = false;
      update();
      break;
    }
    case mhEnvelope:
    case mhEnvelopePoint: {
      TWaveformInfo& row = fModel.Row(fHit.Row);
      if (!row.TempEnvelope || !fTempEnvelopePoint) break;
      const double duration = fModel.RowDuration(fHit.Row);
      // Leaving the editor sideways holds the point at the edge column; only leaving the row up or
      // down takes it out.
      const int column = std::clamp(x, 0, std::max(0, fTotalWidth - 1));
      {
        // The point leaves the copy while it changes and comes back in the same
        // bracket: the copy re-sorts at once, for the drawing reads it sorted.
        TUpdateScope bracket(*row.TempEnvelope);
        // While the pointer is outside the row the point stays out of the copy, and the Contains
        // check lets later moves add it again once the pointer is back. Releasing out there ends
        // the edit without it.
        if (row.TempEnvelope->Contains(fTempEnvelopePoint)) row.TempEnvelope->Remove(fTempEnvelopePoint);
        if (RowRect(fHit.Row).contains(QPoint(column, y))) {
          fTempEnvelopePoint->SetPosition(std::clamp(XToTime(column) - row.PlaybackOffset, 0.0, duration));
          fTempEnvelopePoint->SetValue(RowLevel(fHit.Row, y));
          row.TempEnvelope->Add(fTempEnvelopePoint);
        }
      }
      fCache[static_cast<size_t>(fHit.Row)].ImageValid = false;
      update();
      break;
    }
    default:
      break;
  }
}

void TMultiWaveformEditor::ReleaseAt(int x, int) {
  // Ignores a release without a press of its own, such as the second release of a double click,
  // whose second press arrives as mouseDoubleClickEvent and does not call PressAt.
  if (!std::exchange(fMouseDown, false)) return;
  unsetCursor();
  const bool moved = fMoved;
  fTempEnvelopePoint = nullptr;
  switch (fHit.Type) {
    case mhWaveform:
      if (moved) fModel.ReleaseItem(fHit.Row);
      break;
    case mhCuePosition:
      if (moved) fModel.ReleaseCuePosition(fHit.Row);
      break;
    case mhCueData:
      if (moved) fModel.CueDataMoved();
      break;
    case mhEnvelopePoint:
      // A plain click on a point changes nothing, so the working copy made at the press is
      // cancelled instead of released.
      if (moved)
        fModel.ReleaseEnvelope(fHit.Row);
      else
        fModel.CancelEnvelope(fHit.Row);
      break;
    case mhEnvelope:
      // The click itself added the point.
      fModel.ReleaseEnvelope(fHit.Row);
      break;
    case mhTimeline:
      // Only a click on the timeline seeks, not a drag that began there.
      if (!moved) Seek(XToTime(x));
      break;
    default:
      break;
  }
  if (fHit.Row >= 0 && fHit.Row < static_cast<int>(fCache.size())) fCache[static_cast<size_t>(fHit.Row)].ImageValid = false;
  fTitleValid = false;
  update();
}

void TMultiWaveformEditor::mousePressEvent(QMouseEvent* iEvent) {
  const QPoint at = iEvent->position().toPoint();
  if (iEvent->button() == Qt::RightButton) {
    // Remembered for the menu, whose actions and enabled states work on fPopupHit.
    fPopupHit = HitTest(at.x(), at.y());
    iEvent->accept();
    return;
  }
  if (iEvent->button() != Qt::LeftButton) return QWidget::mousePressEvent(iEvent);
  setFocus();
  PressAt(at.x(), at.y(), iEvent->modifiers());
  iEvent->accept();
}

void TMultiWaveformEditor::mouseMoveEvent(QMouseEvent* iEvent) {
  const QPoint at = iEvent->position().toPoint();
  if (fMouseDown) {
    // During a drag the hit of the press stays in force, and the cursor is not chosen anew from
    // what lies underneath.
    DragTo(at.x(), at.y(), iEvent->modifiers());
    return;
  }
  fLastX = at.x();
  fLastY = at.y();
  const TMixHit hit = HitTest(at.x(), at.y());
  switch (hit.Type) {
    case mhCuePosition:
    case mhCueData:
      setCursor(Qt::SizeHorCursor);
      break;
    case mhEnvelopePoint:
      setCursor(Qt::SizeAllCursor);
      break;
    case mhEnvelope:
      setCursor(Qt::CrossCursor);
      break;
    case mhWaveform:
      setCursor(Qt::SplitHCursor);
      break;
    default:
      unsetCursor();
  }
}

void TMultiWaveformEditor::mouseReleaseEvent(QMouseEvent* iEvent) {
  if (iEvent->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(iEvent);
  const QPoint at = iEvent->position().toPoint();
  ReleaseAt(at.x(), at.y());
}

// On a marker or entry it seeks to that marker's exact time and not to the pointer's. A raw value
// of -10 in a 180-second item placed at 60 s gives 170 + 60 = 230.
void TMultiWaveformEditor::DoubleClickAt(int x, int y) {
  if (fModel.GetCount() == 0) return;
  const TMixHit hit = HitTest(x, y);
  if (hit.Type == mhCuePosition) {
    const TWaveformInfo& row = fModel.Row(hit.Row);
    const double raw = row.Item->GetCuePosition(hit.CueType);
    Seek((raw < 0 ? row.Item->GetDuration() + raw : raw) + row.PlaybackOffset);
  } else if (hit.Type == mhCueData && hit.CueDataItem) {
    Seek(hit.CueDataItem->GetPosition() + fModel.Row(hit.Row).PlaybackOffset);
  } else {
    Seek(XToTime(x));
  }
}

void TMultiWaveformEditor::mouseDoubleClickEvent(QMouseEvent* iEvent) {
  const QPoint at = iEvent->position().toPoint();
  DoubleClickAt(at.x(), at.y());
}

void TMultiWaveformEditor::wheelEvent(QWheelEvent* iEvent) {
  const int delta = iEvent->angleDelta().y();
  // A wheel event without vertical movement is left alone. Otherwise Shift scrolls the rows by 20
  // pixels, Control changes the row height, and the plain wheel zooms the time around the pointer.
  if (delta == 0) return;
  if (iEvent->modifiers().testFlag(Qt::ShiftModifier)) {
    fVScrollOffset = std::clamp(fVScrollOffset + (delta < 0 ? 20 : -20), 0,
                                std::max(0, fWaveformTotalHeight - fWaveformAreaHeight));
    UpdateScrollBars();
    update();
  } else if (iEvent->modifiers().testFlag(Qt::ControlModifier)) {
    SetVerticalZoom(fVerticalZoom + (delta > 0 ? 1 : -1));
  } else if (delta > 0) {
    ZoomIn(static_cast<int>(iEvent->position().x()));
  } else {
    ZoomOut(static_cast<int>(iEvent->position().x()));
  }
  iEvent->accept();
}

void TMultiWaveformEditor::keyPressEvent(QKeyEvent* iEvent) {
  // Repeats the drag at the last pointer position, so pressing a modifier during a drag takes
  // effect at once and not only at the next move; the key release does the same.
  if (fMouseDown) DragTo(fLastX, fLastY, iEvent->modifiers());
  QWidget::keyPressEvent(iEvent);
}

void TMultiWaveformEditor::keyReleaseEvent(QKeyEvent* iEvent) {
  if (fMouseDown) DragTo(fLastX, fLastY, iEvent->modifiers());
  QWidget::keyReleaseEvent(iEvent);
}

void TMultiWaveformEditor::focusInEvent(QFocusEvent* iEvent) {
  QWidget::focusInEvent(iEvent);
  // The row image shows whether the editor has the focus, so it has to be rendered again on
  // gaining and on losing it.
  AllImagesStale();
}

void TMultiWaveformEditor::focusOutEvent(QFocusEvent* iEvent) {
  QWidget::focusOutEvent(iEvent);
  AllImagesStale();
}

// ---------------------------------------------------------------- context menu

void TMultiWaveformEditor::CreateMenu() {
  // Built once. The actions read fPopupHit only when triggered, so they act on the row that was
  // hit when the menu was opened.
  fMenu = new QMenu(this);
  for (int n = 0; n < 3; ++n) {
    const std::string caption = TEnum<TCuePositionType>::ToCaption(kRamps[n]);
    fSnap[n] = fMenu->addAction(Q(TranslateFmt("Snap to %s", {Translate(caption)})));
    connect(fSnap[n], &QAction::triggered, this, [this, n] { fModel.SnapToRamp(fPopupHit.Row, n + 1); });
  }
  for (int n = 0; n < 3; ++n) {
    fOverlay[n] = fMenu->addAction(Q(Translate("Ramp " + std::to_string(n + 1) + " overlay")));
    connect(fOverlay[n], &QAction::triggered, this, [this, n] { fModel.RampOverlay(fPopupHit.Row, n + 1); });
  }
  fMenu->addSeparator();
  fResetEnvelope = fMenu->addAction(Q(Translate("Reset Volume Envelope")));
  connect(fResetEnvelope, &QAction::triggered, this, [this] { fModel.ResetVolumeEnvelope(fPopupHit.Row); });
  fMenu->addSeparator();
  fEffectsMenu = fMenu->addMenu(Q(Translate("Effects")));
  const std::vector<IFactoryClassPtr> effects = fInstance.GetFactory().GetClasses(IFileDSPPlugin::IID);
  // The class IDs are stored in the order of the menu entries, so the index the menu reports finds
  // the effect to apply.
  for (const auto& c : effects) fEffectClasses.push_back(c->GetClassID());
  FillFactoryClassMenu(*fEffectsMenu, effects, [this](int iIndex) {
    if (iIndex >= 0 && iIndex < static_cast<int>(fEffectClasses.size()))
      ApplyEffect(fPopupHit.Row, fEffectClasses[static_cast<size_t>(iIndex)]);
  });
  // The states are worked out at each opening. Snapping needs only a row, the overlay and the
  // envelope reset need a hit on the waveform itself, and the effects submenu is hidden altogether
  // when it cannot be used.
  connect(fMenu, &QMenu::aboutToShow, this, [this] {
    const int row = fPopupHit.Row;
    const bool onWaveform = fPopupHit.Type == mhWaveform;
    for (int n = 0; n < 3; ++n) {
      fSnap[n]->setEnabled(row >= 0 && fModel.CanSnapToRamp(row, n + 1));
      fOverlay[n]->setEnabled(onWaveform && fModel.CanRampOverlay(row, n + 1));
    }
    fResetEnvelope->setEnabled(onWaveform && fModel.CanResetVolumeEnvelope(row));
    fEffectsMenu->menuAction()->setVisible(!fEffectClasses.empty() && onWaveform && CanApplyEffect(row));
  });
}

bool TMultiWaveformEditor::CanApplyEffect(int iRow) const {
  if (iRow < 0 || iRow >= fModel.GetCount()) return false;
  auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(fModel.Row(iRow).Item);
  // The rfind from position 0 is a test for the prefix "ram:"; the item must also hold its data.
  return file && file->GetFilename().rfind("ram:", 0) == 0 && file->GetRAMFileData() != nullptr;
}

// Runs from the stored settings through the dialog to the processed audio. Refusals are thrown as
// well, so they end in the same message box as errors from the effect.
void TMultiWaveformEditor::ApplyEffect(int iRow, const std::string& iClassID) {
  try {
    if (!CanApplyEffect(iRow)) throw EMessage(Translate("Effects apply only to a recording held in memory."));
    auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(fModel.Row(iRow).Item);
    IFactory& factory = fInstance.GetFactory();
    auto effect = std::dynamic_pointer_cast<IFileDSPPlugin>(factory.CreateObjectByClassID(IFileDSPPlugin::IID, iClassID));
    auto chain = std::dynamic_pointer_cast<IFileDSPPluginList>(factory.TryCreateObject(IFileDSPPluginList::IID, 0));
    if (!effect || !chain) throw EMessage(Translate("This program cannot apply effects to audio files."));
    const std::string section = "VT " + iClassID;
    IConfigurationPtr config = fInstance.GetConfig();
    if (config)
      if (IConfigValuesPtr stored = config->ReadSectionValues("preferences", section); stored && stored->GetCount() > 0)
        effect->SetConfig(stored);
    const bool confirmed = ConfigureEffect ? ConfigureEffect(effect) : ShowObjectConfigDialog(fInstance, effect);
    if (!confirmed) return;
    // Saved only after confirmation but before processing, so the chosen settings are kept even if
    // the processing fails.
    if (config) config->WriteSectionValues("preferences", section, effect->GetConfig());
    chain->Add(effect);
    // The item gets its new audio only after this returns; an exception here leaves its present
    // audio in place.
    IFileDataPtr processed = chain->ProcessFile(file->GetRAMFileData(), nullptr);
    file->SetRAMFileData(processed);
    if (fModel.OnAfterOperation) fModel.OnAfterOperation();
    // The row's peak source was created for the audio before the effect, so it is dropped together
    // with the cached peaks.
    InvalidateItemData(iRow);
    if (OnReloadSource) OnReloadSource();
  } catch (const std::exception& e) {
    GetMessageDialogService()->ShowMessageBox({Translate("Effects"), e.what(), mbiError, {mrOK}, mrOK});
  }
}

void TMultiWaveformEditor::contextMenuEvent(QContextMenuEvent* iEvent) {
  // The right press has usually done the hit test for this very point; a menu opened elsewhere,
  // for instance by keyboard, needs its own.
  if (fPopupHit.X != iEvent->pos().x() || fPopupHit.Y != iEvent->pos().y())
    fPopupHit = HitTest(iEvent->pos().x(), iEvent->pos().y());
  fMenu->popup(iEvent->globalPos());
}

// ---------------------------------------------------------------- cue marker buttons dropped

bool TMultiWaveformEditor::CueDragOver(const QMimeData* iData, int x, int y) {
  // Returns true for a cue marker dragged anywhere over the editor while a row is selected, but
  // only a place on that row's waveform updates the drop time. Moving off it hides the temporary
  // marker and keeps fDropActive and the last time, so a drop just beside the waveform still uses
  // the last place inside.
  TCuePositionType type;
  if (fItemIndex < 0 || !CueMarkerFromMimeData(iData, type)) return false;
  TWaveformInfo& row = fModel.Row(fItemIndex);
  const QRect waveform = WaveformRect(fItemIndex);
  if (waveform.contains(x, y)) {
    fDropActive = true;
    fDropType = type;
    fLastDropTime = XToTime(x) - row.PlaybackOffset;
    row.HaveTempPosition = true;
    row.TempPositionType = type;
    row.TempPosition = fLastDropTime;
  } else if (row.HaveTempPosition) {
    row.HaveTempPosition = false;
  }
  fModel.CalculateOffsets();
  return true;
}

bool TMultiWaveformEditor::AcceptsPlaylist(const QMimeData* iData) const {
  // Without an OnOpenPlaylist handler playlists are refused, so dropEvent can call the handler
  // without checking it.
  return OnOpenPlaylist && iData && TPlaylistDropTarget::HasPlaylist(*iData);
}

void TMultiWaveformEditor::dragEnterEvent(QDragEnterEvent* iEvent) {
  const QPoint at = iEvent->position().toPoint();
  // Each drag starts afresh: nothing of an earlier one may be dropped with it.
  ForgetCueDrag();
  if (AcceptsPlaylist(iEvent->mimeData()) || CueDragOver(iEvent->mimeData(), at.x(), at.y()))
    iEvent->acceptProposedAction();
  else
    iEvent->ignore();
}

void TMultiWaveformEditor::dragMoveEvent(QDragMoveEvent* iEvent) {
  const QPoint at = iEvent->position().toPoint();
  if (AcceptsPlaylist(iEvent->mimeData()) || CueDragOver(iEvent->mimeData(), at.x(), at.y()))
    iEvent->acceptProposedAction();
  else
    iEvent->ignore();
}

void TMultiWaveformEditor::ForgetCueDrag() {
  fDropActive = false;
  fLastDropTime = -1;
}

void TMultiWaveformEditor::dragLeaveEvent(QDragLeaveEvent*) {
  // A drag that left the editor has ended here: were it let go elsewhere,
  // the next drag must not drop its marker.
  ForgetCueDrag();
  if (fItemIndex >= 0 && fItemIndex < fModel.GetCount()) {
    // The temporary marker was only a preview of the drop, so it goes when the drag leaves.
    fModel.Row(fItemIndex).HaveTempPosition = false;
    fModel.CalculateOffsets();
  }
}

void TMultiWaveformEditor::dropEvent(QDropEvent* iEvent) {
  const QPoint at = iEvent->position().toPoint();
  if (AcceptsPlaylist(iEvent->mimeData())) {
    // The data may look like a playlist and still give none; the drop is then ignored and the
    // handler is not called.
    IPlaylistPtr playlist = TPlaylistDropTarget::Playlist(fInstance, *iEvent->mimeData());
    if (!playlist) {
      iEvent->ignore();
      return;
    }
    iEvent->acceptProposedAction();
    OnOpenPlaylist(playlist);
    return;
  }
  // Runs the drag step once more at the place of the drop, so that place counts even without a
  // last move event. If the drag was never over the waveform, fDropActive is false and nothing is
  // set.
  if (!CueDragOver(iEvent->mimeData(), at.x(), at.y()) || !fDropActive) {
    iEvent->ignore();
    return;
  }
  // Copied first, because ForgetCueDrag resets fLastDropTime to -1.
  const double time = fLastDropTime;
  ForgetCueDrag();
  fModel.DropCuePosition(fItemIndex, fDropType, time);
  iEvent->acceptProposedAction();
}

}  // namespace skarvel
