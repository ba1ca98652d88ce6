#pragma once
// The waveform of one playlist item with its cue markers, fades, volume
// envelope, cue-data markers, playback position and a time ruler. Peak data
// comes from the item's peak source, one value per pixel column of the
// current zoom range; a source still computing answers at once with what it
// has and tells the display when it has more, so the GUI thread never waits
// and a busy indicator turns meanwhile. Two caches: the data (stale after
// zoom, scroll, resize and new peaks) and the rendered image (stale after
// options, focus, skin, item and position changes); a paint otherwise only
// copies images.
#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GUI/Framework/ClockTimer.h"
#include "GUI/Framework/GUITypes.h"
#include "GUI/Waveform/WaveformDrawing.h"
#include "GUI/Waveform/WaveformHitInfo.h"
#include "GUI/Waveform/WaveformSkin.h"

class QAction;
class QMenu;
class QMimeData;
class QScrollBar;

namespace skarvel {

class IInstanceData;
class IPeakAnalyzer;
using IPeakAnalyzerPtr = std::shared_ptr<IPeakAnalyzer>;
class ISkinManager;
using ISkinManagerPtr = std::shared_ptr<ISkinManager>;
class TVCLMessageQueue;
struct TMessageRec;

// The drag data of a cue marker button: dropped on a display it sets that
// marker of the shown item where it falls.
inline constexpr const char* CUE_MARKER_MIME_TYPE = "application/x-skarvel-cue-marker";
QMimeData* CreateCueMarkerMimeData(TCuePositionType iType);
// False for other data or an unknown type.
bool CueMarkerFromMimeData(const QMimeData* iData, TCuePositionType& oType);

class TWaveformDisplay : public QWidget {
  Q_OBJECT
public:
  static constexpr int TIMER_INTERVAL_MS = 50;
  static constexpr int MAX_ZOOM = 4096;
  // A new display's options.
  static TWaveformOptions DefaultOptions();

  TWaveformDisplay(QWidget* iParent, IInstanceData& iInstance);
  ~TWaveformDisplay() override;

  IPlaylistItemPtr GetItem() const { return fItem; }
  // Shows the whole item (zoom 1, offset 0); the same item again changes nothing.
  void SetItem(const IPlaylistItemPtr& iItem);
  TWaveformOptions GetOptions() const { return fOptions; }
  void SetOptions(const TWaveformOptions& iOptions);
  // The owners load it (LoadDefaults, LoadSkin); every load repaints.
  TWaveformSkin& Skin() { return fSkin; }
  // Where colours are resolved: the instance's skin manager unless set.
  void SetSkinColors(std::shared_ptr<ISkinColors> iColors);

  // The playback position within the item in seconds, negative for none.
  std::function<double()> OnGetPosition;
  // Asks the owner to move playback to a time.
  std::function<void(double)> OnSetPosition;
  std::function<void(TCuePositionType)> OnSelectCueMarker;
  std::function<void(const ICueDataItemPtr&)> OnSelectCueDataItem;
  // Makes the peak source of an item; the instance's peak analyzers unless set.
  std::function<IPeakAnalyzerPtr(const IPlaylistItemPtr&)> PeakSourceFactory;

  // Zoom around the pixel column iCenterX, or around the middle of the view for -1.
  void ZoomIn(int iCenterX = -1);
  void ZoomOut(int iCenterX = -1);
  void ZoomOutFull();
  // Shows iLength seconds from iStart: the zoom factor is the duration over
  // iLength, rounded to a whole number (not only powers of two).
  void ZoomTo(double iStart, double iLength);
  int GetZoomLevel() const { return fZoomLevel; }
  int GetOffset() const { return fOffset; }

  // Stops following the peak source and drops it.
  void ReleasePeakAnalyzer();
  // Forgets the peak source's cached data; the next paint asks a fresh one.
  void ReloadWaveform();

  // Coordinates of the view: -1 without an item, for a duration of 0 or for
  // a time beyond the item.
  int PositionToX(double iTime) const;
  double XToPosition(int x) const;
  double GetResolution() const;     // pixels per second
  double GetOffsetTime() const;     // seconds at the left edge
  QRect GetWaveformRect() const { return fWaveformRect; }
  QRect GetTimelineRect() const { return fTimelineRect; }
  bool IsDataIncomplete() const { return fIncompleteData; }
  bool IsBusyTimerActive() const;
  // How often the image was rendered: the position timer renders only when
  // the position moved to another pixel.
  int GetRenderCount() const { return fRenderCount; }
  // The last rendered waveform image and ruler.
  const QImage& GetImage() const { return fImage; }
  const QImage& GetTimelineImage() const { return fTimeline.Image; }
  // Brings data and image up to date as a paint would (for owners that draw elsewhere).
  void Prepare();

  // What lies under the client point (x, y): a marker or envelope point
  // exactly there, else one pixel beside it, else the envelope line, the
  // waveform or the ruler.
  TWaveformHitInfo HitTest(int x, int y);
  // The hit of the last press; it stays until the next press.
  const TWaveformHitInfo& GetHitInfo() const { return fHitInfo; }
  // The envelope being edited by a drag, null otherwise.
  IEnvelopePtr GetTempEnvelope() const { return fTempEnvelope; }
  bool HasTempPosition() const { return fHaveTempPosition; }
  double GetTempPosition() const { return fTempPosition; }
  // The context menu; its first entry resets the item's volume envelope.
  QMenu* ContextMenu() const { return fContextMenu; }
  QAction* ResetVolumeEnvelopeAction() const { return fMIResetVolumeEnvelope; }
  QScrollBar* ScrollBar() const { return fScrollBar; }
  void ResetVolumeEnvelope();

  // The two timer ticks: the position check and the busy indicator.
  void PositionTick();
  void BusyTick();

protected:
  void paintEvent(QPaintEvent* iEvent) override;
  void resizeEvent(QResizeEvent* iEvent) override;
  void focusInEvent(QFocusEvent* iEvent) override;
  void focusOutEvent(QFocusEvent* iEvent) override;
  void mousePressEvent(QMouseEvent* iEvent) override;
  void mouseMoveEvent(QMouseEvent* iEvent) override;
  void mouseReleaseEvent(QMouseEvent* iEvent) override;
  void wheelEvent(QWheelEvent* iEvent) override;
  void keyPressEvent(QKeyEvent* iEvent) override;
  void contextMenuEvent(QContextMenuEvent* iEvent) override;
  void dragEnterEvent(QDragEnterEvent* iEvent) override;
  void dragMoveEvent(QDragMoveEvent* iEvent) override;
  void dragLeaveEvent(QDragLeaveEvent* iEvent) override;
  void dropEvent(QDropEvent* iEvent) override;

private:
  void ProcessMessage(const TMessageRec& iMessage);
  void LoadData();
  void RenderImage();
  void UpdateLayout();
  void UpdateScrollBar();
  void SetZoom(int iZoom, int iCenterX);
  void SetOffsetClamped(int iOffset);
  void DataStale();
  void ImageStale();
  double Duration() const;
  // Interaction (WaveformInteraction.cpp).
  void CreateContextMenu();
  void PressAt(int x, int y);
  void DragTo(int x, int y);
  void ReleaseAt(int x, int y);
  void HoverAt(int x, int y);
  bool ReadOnly() const { return fOptions.Contains(woReadOnly); }
  // The level in dB of a pixel row above or below the middle of the waveform.
  double RowLevel(int y, TEnvelopeDirection iDirection) const;
  // An owner's seek, never to a time before the item's start.
  void SeekTo(double iTime);
  // A cue marker button dragged over x: accepted and shown there, or refused.
  bool CueMarkerDragOver(const QMimeData* iData, int x);

  IInstanceData& fInstance;
  ISkinManagerPtr fSkinManager;
  std::shared_ptr<ISkinColors> fColors;
  std::unique_ptr<TVCLMessageQueue> fQueue;
  IPlaylistItemPtr fItem;
  std::string fItemFileName;
  IPeakAnalyzerPtr fPeakAnalyzer;
  bool fObservingPeaks = false;
  std::vector<float> fPeakData;
  int fZoomLevel = 1;
  int fOffset = 0;
  int fTotalWidth = 0;
  int fLastPaintPositionX = -1;
  bool fIncompleteData = false;
  QImage fImage;
  QImage fDoubleBuffer;
  TWaveformTimelineBitmap fTimeline;
  QRect fWaveformRect, fTimelineRect;
  TWaveformOptions fOptions = DefaultOptions();
  TWaveformSkin fSkin;
  bool fDataValid = false;
  bool fImageValid = false;
  int fRenderCount = 0;
  TClockTimer* fPositionTimer;
  TClockTimer* fBusyTimer;
  QScrollBar* fScrollBar;
  TWaveformHitInfo fHitInfo;
  bool fMouseDown = false;
  bool fMouseMovedWhileDown = false;
  bool fMouseDownActivate = false;
  bool fHaveTempPosition = false;
  double fTempPosition = 0;
  TCuePositionType fTempPositionType = ptCueIn;
  bool fPositionDragDrop = false;
  double fLastDragPosition = 0;
  IEnvelopePtr fTempEnvelope;
  IEnvelopePointPtr fTempEnvelopePoint;
  IEnvelopePointPtr fOriginalTempEnvelopePoint;
  QMenu* fContextMenu = nullptr;
  QAction* fMIResetVolumeEnvelope = nullptr;
};

}  // namespace skarvel
