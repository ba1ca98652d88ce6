#pragma once
// The multi-item waveform editor: consecutive playlist items as rows of
// waveforms on one common time axis (TMixEditModel places them), with the
// items' titles above and a time ruler below that reads 0 at the first
// item's Cue In. At vertical zoom 0 the waveform rows share the height of the
// area between them (100 pixels each at least); each zoom step doubles or
// halves them. Dragging an item's waveform moves it against the item
// before it (that item's Start Next, Fade Out with Shift, or the item's own
// padding with Ctrl or beyond the threshold); cue markers, envelope points
// and dropped cue marker buttons edit the row's item. Every stored edit
// raises the model's OnAfterOperation, one undo step for the host.
//
// Each row keeps its peak data and its rendered image apart: peaks come from
// the item's peak source (computed on its worker, never decoded here; a row
// still waiting shows a busy indicator), the image is drawn again only when
// the view, the item or the position line moved.
#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GUI/Framework/GUITypes.h"
#include "GUI/MixEditor/MixEditModel.h"
#include "GUI/Waveform/WaveformDrawing.h"
#include "GUI/Waveform/WaveformSkin.h"

class QAction;
class QMenu;
class QMimeData;
class QScrollBar;

namespace skarvel {

class IPeakAnalyzer;
using IPeakAnalyzerPtr = std::shared_ptr<IPeakAnalyzer>;
class IEnvelopePoint;
using IEnvelopePointPtr = std::shared_ptr<IEnvelopePoint>;
class ICueDataItem;
using ICueDataItemPtr = std::shared_ptr<ICueDataItem>;
class ISkinColors;
class TClockTimer;
class TVCLMessageQueue;
struct TMessageRec;

// What a pointer position is over.
// mhEnvelope: the volume envelope's line between its points, where a press adds a point.
// mhCueData: one of the item's cue data entries (track markers, actions, ...).
enum TMixHitType { mhNone, mhTimeline, mhWaveform, mhCuePosition, mhEnvelopePoint, mhEnvelope, mhCueData };
struct TMixHit {
  TMixHitType Type = mhNone;
  int Row = -1;
  int X = 0, Y = 0;
  double Time = 0;  // axis time under the pointer
  int Offset = 0;   // the view's offset in pixels at the press
  TCuePositionType CueType = ptCueIn;
  bool CueNegative = false;
  int EnvelopeIndex = -1;  // in position order
  ICueDataItemPtr CueDataItem;
};

class TMultiWaveformEditor : public QWidget {
  Q_OBJECT
public:
  static constexpr int TIMER_INTERVAL_MS = 50;
  TMultiWaveformEditor(QWidget* iParent, IInstanceData& iInstance);
  ~TMultiWaveformEditor() override;

  TMixEditModel& Model() { return fModel; }
  // Raises what the model raises for an item it cannot show (no rows then).
  void SetPlaylist(const IPlaylistPtr& iPlaylist);
  IPlaylistPtr GetPlaylist() const { return fModel.GetPlaylist(); }
  TWaveformEditorMode GetMode() const { return fModel.GetMode(); }
  void SetMode(TWaveformEditorMode iMode) { fModel.SetMode(iMode); }
  int ItemIndex() const { return fItemIndex; }
  void SelectRow(int iRow);
  int GetVerticalZoom() const { return fVerticalZoom; }
  void SetVerticalZoom(int iZoom);
  TWaveformOptions GetOptions() const { return fOptions; }
  void SetOptions(const TWaveformOptions& iOptions);

  // The level-0 (top rows) and level-1 (sub-items) skins.
  TWaveformSkin& Skin(int iLevel) { return iLevel ? fSkin1 : fSkin0; }
  void LoadDefaultSkin();
  void LoadSkin();
  // Where colours are resolved: the instance's skin manager unless set.
  void SetSkinColors(std::shared_ptr<ISkinColors> iColors);
  // Makes the peak source of an item; the instance's peak analyzers unless set.
  std::function<IPeakAnalyzerPtr(const IPlaylistItemPtr&)> PeakSourceFactory;

  std::function<void()> OnChange;                 // the selected row changed
  std::function<double()> OnGetPosition;          // preview position from the first Cue In, negative for none
  std::function<void(double)> OnSetPosition;      // seek the preview there
  // A playlist dragged from a playlist window and dropped here; without it
  // such drags are not accepted.
  std::function<void(const IPlaylistPtr&)> OnOpenPlaylist;
  std::function<void()> OnReloadSource;
  // The vertical zoom changed (Ctrl and the wheel, or SetVerticalZoom).
  std::function<void(int)> OnVerticalZoomChange;

  // -1 zooms around the middle of the view.
  void ZoomIn(int iRefX = -1);
  void ZoomOut(int iRefX = -1);
  void ZoomOutFull();
  void ZoomTo(double iLeft, double iRange);
  double GetResolution() const { return fResolution; }
  int GetOffset() const { return fOffset; }
  void SetOffset(int iOffset);
  int TimeToX(double iTime) const;
  double XToTime(int x) const;
  // Rectangles in client coordinates.
  QRect RowRect(int iRow) const;
  QRect WaveformRect(int iRow) const;
  QRect TimelineRect() const { return fTimelineRect; }
  int WaveformAreaWidth() const { return fTotalWidth; }

  // The padding time shown left of a padded row's waveform ("0:05.000"); empty without padding.
  QString PaddingLabel(int iRow) const;

  TMixHit HitTest(int x, int y) const;
  void InvalidateItemData(int iRow);
  // Brings peak data and images up to date as a paint would.
  void Prepare();
  int RenderCount() const { return fRenderCount; }
  bool HasIncompleteData() const;
  QMenu* ContextMenu() const { return fMenu; }
  // The context menu's "Effects": one entry per file effect class; shown for
  // a recording held in memory.
  QMenu* EffectsMenu() const { return fEffectsMenu; }
  // The row's item is audio held in memory (a "ram:" file with its data).
  bool CanApplyEffect(int iRow) const;
  // The file effect of class iClassID, set up by the user (its settings kept
  // in "preferences", section "VT <class>"), run over the row's audio, which
  // it replaces; then OnAfterOperation and OnReloadSource. A failure is told
  // the user and leaves the audio as it was.
  void ApplyEffect(int iRow, const std::string& iClassID);
  // How the user sets up the effect; the object's own dialog unless set.
  // False: not applied.
  std::function<bool(const IInterfacePtr&)> ConfigureEffect;
  // The gestures as the mouse events run them (tests and the drag benchmark drive them).
  void PressAt(int x, int y, Qt::KeyboardModifiers iModifiers);
  void DragTo(int x, int y, Qt::KeyboardModifiers iModifiers);
  void ReleaseAt(int x, int y);
  void DoubleClickAt(int x, int y);
  void PositionTick();

protected:
  void paintEvent(QPaintEvent* iEvent) override;
  void resizeEvent(QResizeEvent* iEvent) override;
  void mousePressEvent(QMouseEvent* iEvent) override;
  void mouseMoveEvent(QMouseEvent* iEvent) override;
  void mouseReleaseEvent(QMouseEvent* iEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* iEvent) override;
  void wheelEvent(QWheelEvent* iEvent) override;
  void keyPressEvent(QKeyEvent* iEvent) override;
  void keyReleaseEvent(QKeyEvent* iEvent) override;
  void contextMenuEvent(QContextMenuEvent* iEvent) override;
  void focusInEvent(QFocusEvent* iEvent) override;
  void focusOutEvent(QFocusEvent* iEvent) override;
  void dragEnterEvent(QDragEnterEvent* iEvent) override;
  void dragMoveEvent(QDragMoveEvent* iEvent) override;
  void dragLeaveEvent(QDragLeaveEvent* iEvent) override;
  void dropEvent(QDropEvent* iEvent) override;

private:
  struct TRowCache {
    IPeakAnalyzerPtr PeakAnalyzer;
    std::vector<float> PeakData;
    QImage Image;
    bool DataValid = false, ImageValid = false, Incomplete = true;
    double DrawOffset = 0;
  };
  void RowsChanged();
  void UpdateLayout();
  void UpdateScrollBars();
  void ClampOffset();
  void AllDataStale();
  void AllImagesStale();
  void LoadRowData(int iRow);
  void RenderRow(int iRow);
  void DrawTitles(QPainter& iPainter);
  int RowHeight(int iRow) const;
  int FittedRowHeight() const;
  int TitleHeight() const;
  void ProcessMessage(const TMessageRec& iMessage);
  void ObserveRows(bool iObserve);
  double RowLevel(int iRow, int y) const;
  void Seek(double iAxisTime);
  bool AcceptsPlaylist(const QMimeData* iData) const;
  bool CueDragOver(const QMimeData* iData, int x, int y);
  void ForgetCueDrag();
  void CreateMenu();
  void ReadPaddingAllowed();

  IInstanceData& fInstance;
  std::shared_ptr<ISkinColors> fColors;
  std::unique_ptr<TVCLMessageQueue> fQueue;
  TMixEditModel fModel;
  std::vector<TRowCache> fCache;
  std::vector<IPlaylistItemPtr> fObserved;
  TWaveformSkin fSkin0, fSkin1;
  TWaveformOptions fOptions;
  int fItemIndex = -1;
  double fResolution = 1;  // pixels per second
  int fOffset = 0;
  int fTotalWidth = 0;
  int fVerticalZoom = 0;
  int fVScrollOffset = 0;
  int fWaveformTotalHeight = 0;
  int fWaveformAreaHeight = 0;
  int fBaseRowHeight = 100;  // a waveform row's height at zoom 0
  int fLastWidth = 0;
  QRect fTimelineRect;
  TWaveformTimelineBitmap fTimeline;
  bool fTimelineValid = false;
  QImage fTitleImage;
  bool fTitleValid = false;
  double fPosition = -1;  // on the axis
  int fLastPositionX = -1;
  int fRenderCount = 0;
  QScrollBar* fHScroll;
  QScrollBar* fVScroll;
  TClockTimer* fPositionTimer;
  TClockTimer* fBusyTimer;
  QMenu* fMenu = nullptr;
  QAction* fSnap[3] = {};
  QAction* fOverlay[3] = {};
  QAction* fResetEnvelope = nullptr;
  QMenu* fEffectsMenu = nullptr;
  std::vector<std::string> fEffectClasses;
  TMixHit fHit, fPopupHit;
  bool fMouseDown = false, fMoved = false;
  Qt::KeyboardModifiers fPressModifiers;
  int fLastX = 0, fLastY = 0;
  IEnvelopePointPtr fTempEnvelopePoint;
  bool fDropActive = false;
  TCuePositionType fDropType = ptCueIn;
  double fLastDropTime = -1;
};

}  // namespace skarvel
