// The waveform display under the mouse and keys: hit testing, wheel zoom,
// drag scrolling, dragging cue markers, cue-data markers and volume envelope
// points, clicking to seek and the context menu. A dragged cue marker lives
// as a temporary position and a dragged envelope point in a copy of the
// envelope until the release writes them to the item (with live update a
// marker is written on every move). Read-only displays still zoom and scroll
// but never change the item nor ask to seek.
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "Classes/objects/UpdateObject.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Waveform/WaveformDisplay.h"
#include "Playlist/CueDataInterfaces.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/EnvelopeInterface.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

namespace {

// Rows this close outside the waveform still count as its top or bottom row,
// so an envelope point can be pulled to full level or silence; further out
// the point is removed.
constexpr int ENVELOPE_SNAP_ROWS = 5;

// The absolute time of a raw cue value: negative values count from the end.
double AbsoluteCue(double iRaw, double iDuration) { return iRaw < 0 ? iDuration + iRaw : iRaw; }

}  // namespace

// The marker type travels as its enum number in decimal text, which CueMarkerFromMimeData parses
// back. The caller receives a bare pointer and has to hand it on, usually to a QDrag, which then
// owns it.
QMimeData* CreateCueMarkerMimeData(TCuePositionType iType) {
  auto* data = new QMimeData;
  data->setData(CUE_MARKER_MIME_TYPE, QByteArray::number(static_cast<int>(iType)));
  return data;
}

// Accepts only a whole number from 0 up to but excluding CUE_POSITION_TYPE_COUNT, so the cast
// cannot yield a type beyond the enum's count. oType is written on success only; callers keep
// their initial value otherwise.
bool CueMarkerFromMimeData(const QMimeData* iData, TCuePositionType& oType) {
  if (!iData || !iData->hasFormat(CUE_MARKER_MIME_TYPE)) return false;
  bool ok = false;
  const int value = iData->data(CUE_MARKER_MIME_TYPE).toInt(&ok);
  if (!ok || value < 0 || value >= CUE_POSITION_TYPE_COUNT) return false;
  oType = TCuePositionType(value);
  return true;
}

void TWaveformDisplay::CreateContextMenu() {
  fContextMenu = new QMenu(this);
  fMIResetVolumeEnvelope = fContextMenu->addAction(QString::fromStdString(Translate("Reset Volume Envelope")));
  connect(fMIResetVolumeEnvelope, &QAction::triggered, this, [this] { ResetVolumeEnvelope(); });
  // The enabled state is worked out each time the menu opens, because the item and the read-only
  // state can change after the menu is built.
  connect(fContextMenu, &QMenu::aboutToShow, this, [this] {
    // A read-only display changes nothing, not even from its menu.
    fMIResetVolumeEnvelope->setEnabled(fItem && !ReadOnly());
  });
}

void TWaveformDisplay::ResetVolumeEnvelope() {
  if (!fItem || ReadOnly()) return;
  try {
    if (IEnvelopePtr envelope = fItem->GetVolumeEnvelope()) envelope->Clear();
  } catch (const std::exception&) {
    return;  // an item without an envelope has nothing to reset
  }
  ImageStale();
}

void TWaveformDisplay::contextMenuEvent(QContextMenuEvent* iEvent) {
  fContextMenu->popup(iEvent->globalPos());
  iEvent->accept();
}

// Turns a row into a level in dB: its distance from the middle line as a fraction of half the
// height. With top 0 and height 100, row 25 under edAbove gives 25/50 = 0.5 before the conversion.
// The direction is an argument rather than derived from y, so a drag that crosses the middle
// clamps to 0 (silence) instead of growing louder again on the other side.
double TWaveformDisplay::RowLevel(int y, TEnvelopeDirection iDirection) const {
  const int half = fWaveformRect.height() / 2;
  if (half <= 0) return LinearToDB(0);
  const int mid = fWaveformRect.top() + half;
  const int d = iDirection == edAbove ? mid - y : y - mid;
  return LinearToDB(static_cast<double>(std::clamp(d, 0, half)) / half);
}

void TWaveformDisplay::SeekTo(double iTime) {
  if (OnSetPosition && iTime >= 0) OnSetPosition(iTime);
}

// ---------------------------------------------------------------- hit test

TWaveformHitInfo TWaveformDisplay::HitTest(int x, int y) {
  // Tests from the most specific target to the least: ruler, then envelope points, envelope line,
  // cue markers, cue data and edge grips, and last the plain waveform. Without a cueable item of
  // non-zero duration, or outside both rectangles, the type stays htNone.
  TWaveformHitInfo hit;
  const double duration = Duration();
  bool cueable = false;
  // An item that throws here counts as not cueable, so a mouse move over it ends as htNone instead
  // of letting the exception out of an event handler.
  try {
    cueable = fItem && fItem->IsCueable() && duration != 0;
  } catch (const std::exception&) {
  }
  if (!cueable) return hit;
  hit.HitX = x;
  hit.HitY = y;
  hit.HitPosition = XToPosition(x);
  if (fTimelineRect.height() > 0 && fTimelineRect.contains(x, y)) {
    hit.HitType = htTimeline;
    return hit;
  }
  if (!fWaveformRect.contains(x, y)) return hit;

  const int height = fWaveformRect.height();
  const int mid = fWaveformRect.top() + height / 2;
  const TEnvelopeDirection direction = y < mid ? edAbove : edBelow;
  const bool withEnvelope = fOptions.Contains(woVolumeEnvelope);
  {
    TReadScope read(*fItem);
    IEnvelopePtr envelope = withEnvelope ? fItem->GetVolumeEnvelope() : nullptr;
    // The envelope is drawn mirrored about the middle, so dy is the distance of both lines from
    // it. For height 100 and a linear level of 0.5, dy is 25 and the lines lie at rows 25 and 75.
    int dy = 0;
    if (envelope)
      dy = static_cast<int>(
          std::trunc(height / 2.0 * std::clamp(DBToLinear(envelope->GetValueAtPosition(hit.HitPosition, duration)), 0.0, 1.0)));
    ICueDataPtr cueData = fOptions.Contains(woCueData) ? fItem->GetCueData() : nullptr;
    // The first pass takes exact columns and rows only, the second allows one pixel of slack. An
    // exact hit on a cue marker therefore beats an envelope point one pixel away; within one pass
    // the order of the checks decides.
    for (int tolerance = 0; tolerance <= 1; ++tolerance) {
      if (envelope) {
        for (int i = 0; i < envelope->GetCount(); ++i) {
          IEnvelopePointPtr point = envelope->GetItem(i);
          const int px = PositionToX(point->GetPosition());
          // Only the column counts for a point, whatever the row, so it can be grabbed anywhere
          // along its vertical. Negative columns are skipped.
          if (px >= 0 && std::abs(x - px) <= tolerance) {
            hit.HitType = htEnvelopePoint;
            hit.EnvelopePoint = point;
            hit.EnvelopeDirection = direction;
            // The signed distance from pointer to target. DragTo adds it to the pointer's column,
            // so the target does not jump when grabbed slightly off centre.
            hit.Offset = px - x;
            return hit;
          }
        }
        if (std::abs(y - (mid - dy)) <= tolerance || std::abs(y - (mid + dy)) <= tolerance) {
          hit.HitType = htEnvelope;
          hit.EnvelopeDirection = direction;
          return hit;
        }
      }
      for (int i = 0; i < CUE_POSITION_TYPE_COUNT; ++i) {
        const auto type = TCuePositionType(i);
        const double raw = fItem->GetCuePosition(type);
        // A raw cue value of 0 means the marker is not set, so there is nothing to hit. Dragging a
        // marker out of the waveform relies on the same rule.
        if (raw == 0) continue;
        const int mx = PositionToX(AbsoluteCue(raw, duration));
        if (mx >= 0 && std::abs(x - mx) <= tolerance) {
          hit.HitType = htCuePosition;
          hit.CuePositionType = type;
          hit.CuePositionNegative = raw < 0;
          hit.Offset = mx - x;
          return hit;
        }
      }
      if (cueData) {
        for (int i = 0; i < cueData->GetCount(); ++i) {
          ICueDataItemPtr entry = cueData->GetItem(i);
          const int ex = PositionToX(entry->GetPosition());
          if (ex >= 0 && std::abs(x - ex) <= tolerance) {
            hit.HitType = htCueData;
            hit.CueDataItem = entry;
            hit.Offset = ex - x;
            return hit;
          }
        }
      }
    }
    // Grips at the edges create the markers that are not set yet.
    const int w = width();
    // Only at scroll offset 0 is the left edge the item's start. The offset of -x makes the drag
    // begin at column 0.
    if (fOffset == 0 && x <= 1 && fItem->GetCuePosition(ptCueIn) == 0) {
      hit.HitType = htCuePosition;
      hit.CuePositionType = ptCueIn;
      hit.Offset = -x;
      return hit;
    }
    // The right edge serves as a grip only while the item's end falls exactly on it. The fade-out
    // marker is offered first, and the cue-out marker once a fade-out exists. At width 400, a
    // press at column 398 gets offset 1 and so starts from column 399.
    if (x >= w - 2 && PositionToX(duration) == w) {
      const bool noFadeOut = fItem->GetCuePosition(ptFadeOut) == 0;
      if (noFadeOut || fItem->GetCuePosition(ptCueOut) == 0) {
        hit.HitType = htCuePosition;
        hit.CuePositionType = noFadeOut ? ptFadeOut : ptCueOut;
        hit.Offset = w - 1 - x;
        return hit;
      }
    }
  }
  hit.HitType = htWaveform;
  hit.HitOffset = fOffset;
  return hit;
}

// ---------------------------------------------------------------- pointer

void TWaveformDisplay::HoverAt(int x, int y) {
  if (ReadOnly()) return;
  switch (HitTest(x, y).HitType) {
    case htCuePosition:
    case htCueData:
      setCursor(Qt::SplitHCursor);
      break;
    case htEnvelope:
      setCursor(Qt::SizeVerCursor);
      break;
    case htEnvelopePoint:
      setCursor(Qt::SizeAllCursor);
      break;
    default:
      unsetCursor();
  }
}

// Starts a gesture: the hit found here stays in fHitInfo and steers DragTo and ReleaseAt until the
// button comes up, whatever the pointer passes over meanwhile.
void TWaveformDisplay::PressAt(int x, int y) {
  // Has to be read before setFocus, which would make hasFocus true and lose the fact that this
  // press activated the display.
  fMouseDownActivate = !hasFocus();
  setFocus(Qt::MouseFocusReason);
  fHitInfo = HitTest(x, y);
  fMouseDown = true;
  fMouseMovedWhileDown = false;
  // By now the hit and fMouseDown are recorded, which is all that drag scrolling needs on a
  // read-only display.
  if (ReadOnly() || !fItem) return;
  switch (fHitInfo.HitType) {
    case htCuePosition:
      // With live update DragTo writes to the item itself, so no temporary position is set up.
      if (fOptions.Contains(woLiveUpdate)) break;
      fHaveTempPosition = true;
      fTempPositionType = fHitInfo.CuePositionType;
      // Keeps the form of the stored value: with a duration of 200, a press at 190 on a marker
      // counted from the end gives -10.
      fTempPosition = fHitInfo.HitPosition - (fHitInfo.CuePositionNegative ? Duration() : 0);
      ImageStale();
      if (OnSelectCueMarker) OnSelectCueMarker(fHitInfo.CuePositionType);
      break;
    case htCueData:
      if (OnSelectCueDataItem) OnSelectCueDataItem(fHitInfo.CueDataItem);
      break;
    case htEnvelope: {
      IEnvelopePtr envelope = fItem->GetVolumeEnvelope();
      if (!envelope) break;
      fTempEnvelope = std::dynamic_pointer_cast<IEnvelope>(envelope->CloneList());
      if (!fTempEnvelope) break;
      // A null original tells that the new point exists only in the copy. ReleaseAt adds it to the
      // item's envelope, and only if the pointer moved.
      fOriginalTempEnvelopePoint = nullptr;
      fTempEnvelopePoint = fTempEnvelope->AddPoint(XToPosition(fHitInfo.HitX),
                                                   RowLevel(fHitInfo.HitY, fHitInfo.EnvelopeDirection), "");
      ImageStale();
      break;
    }
    case htEnvelopePoint: {
      IEnvelopePtr envelope = fItem->GetVolumeEnvelope();
      if (!envelope) break;
      // The read scope spans both the index lookup and the cloning, since the index is then used
      // to find the matching point in the copy and both must see the same list.
      TReadScope read(*envelope);
      const int index = envelope->IndexOf(fHitInfo.EnvelopePoint);
      fTempEnvelope = std::dynamic_pointer_cast<IEnvelope>(envelope->CloneList());
      if (!fTempEnvelope || index < 0 || index >= fTempEnvelope->GetCount()) {
        fTempEnvelope = nullptr;
        break;
      }
      fOriginalTempEnvelopePoint = fHitInfo.EnvelopePoint;
      fTempEnvelopePoint = fTempEnvelope->GetItem(index);
      ImageStale();
      break;
    }
    default:
      break;
  }
}

void TWaveformDisplay::DragTo(int x, int y) {
  // Once set, the flag stays set until the next press, so dragging away and back to the start
  // still counts as a move and not as a click.
  if (x != fHitInfo.HitX || y != fHitInfo.HitY) fMouseMovedWhileDown = true;
  if (!fMouseMovedWhileDown || !fItem) return;
  // Scrolling is navigation, which a read-only display still allows.
  const double duration = Duration();
  // The offset is the grabbed time's column in the zoomed strip minus the pointer's column. With
  // duration 100, width 500 and zoom 2, time 30 lies at column 300; a pointer at 80 gives offset
  // 220.
  if (fHitInfo.HitType == htWaveform) {
    // The grabbed time follows the pointer.
    if (fOptions.Contains(woMouseNavigation) && duration > 0)
      SetOffsetClamped(static_cast<int>(std::trunc(fHitInfo.HitPosition / duration * width() * fZoomLevel)) - x);
    return;
  }
  if (ReadOnly()) return;
  switch (fHitInfo.HitType) {
    case htCuePosition: {
      double t = 0;  // outside the waveform the marker is removed
      if (fWaveformRect.contains(x, y)) t = std::clamp(XToPosition(x + fHitInfo.Offset), 0.0, duration);
      // Converts back to a value counted from the end, but leaves 0 alone: subtracting the
      // duration would turn the removal into a marker at the item's start.
      if (fHitInfo.CuePositionNegative && t != 0) t -= duration;
      if (fOptions.Contains(woLiveUpdate)) {
        fItem->SetCuePosition(fHitInfo.CuePositionType, t);
      } else {
        fHaveTempPosition = true;
        fTempPositionType = fHitInfo.CuePositionType;
        fTempPosition = t;
      }
      ImageStale();
      break;
    }
    case htCueData:
      if (fHitInfo.CueDataItem) {
        // Cue-data entries have no temporary copy: each move changes the entry itself, even
        // without live update. Leaving the waveform does not remove them; the time is only clamped
        // to the item.
        fHitInfo.CueDataItem->SetPosition(std::clamp(XToPosition(x + fHitInfo.Offset), 0.0, duration));
        ImageStale();
      }
      break;
    case htEnvelope:
    case htEnvelopePoint: {
      if (!fTempEnvelope || !fTempEnvelopePoint) break;
      const int column = std::clamp(x + fHitInfo.Offset, 0, std::max(0, width() - 1));
      const int top = fWaveformRect.top(), bottom = fWaveformRect.bottom();
      int row = y;
      // With top at 0, rows -5 to -1 count as row 0, while row -6 stays outside and takes the
      // point out of the copy.
      if (row < top && row >= top - ENVELOPE_SNAP_ROWS) row = top;
      if (row > bottom && row <= bottom + ENVELOPE_SNAP_ROWS) row = bottom;
      // The point leaves the copy while it changes and comes back in the same
      // bracket: the copy re-sorts at once, for the drawing reads it sorted.
      TUpdateScope update(*fTempEnvelope);
      // An earlier move may already have taken the point out. fTempEnvelopePoint still holds it,
      // so it is added again when the pointer returns.
      if (fTempEnvelope->Contains(fTempEnvelopePoint)) fTempEnvelope->Remove(fTempEnvelopePoint);
      if (row >= top && row <= bottom) {
        fTempEnvelopePoint->SetPosition(std::clamp(XToPosition(column), 0.0, duration));
        fTempEnvelopePoint->SetValue(RowLevel(row, fHitInfo.EnvelopeDirection));
        fTempEnvelope->Add(fTempEnvelopePoint);
      }
      ImageStale();
      break;
    }
    default:
      break;
  }
}

void TWaveformDisplay::ReleaseAt(int x, int) {
  // After Escape has ended the drag this yields false, and the release that follows changes
  // nothing.
  const bool wasDown = std::exchange(fMouseDown, false);
  unsetCursor();
  const bool moved = fMouseMovedWhileDown;
  // Whatever happens below, no temporary state outlives the gesture.
  const bool hadTempPosition = std::exchange(fHaveTempPosition, false);
  IEnvelopePtr tempEnvelope = std::exchange(fTempEnvelope, nullptr);
  IEnvelopePointPtr tempPoint = std::exchange(fTempEnvelopePoint, nullptr);
  IEnvelopePointPtr pressedPoint = std::exchange(fOriginalTempEnvelopePoint, nullptr);
  if (hadTempPosition || tempEnvelope) ImageStale();
  if (!wasDown || !fItem || ReadOnly()) return;
  const double duration = Duration();
  switch (fHitInfo.HitType) {
    case htCuePosition:
      // With live update the item already has the value. The optional test seek reads the marker
      // back from the item, so a marker that was just removed (0) causes no seek.
      if (moved) {
        if (!fOptions.Contains(woLiveUpdate) && hadTempPosition) fItem->SetCuePosition(fHitInfo.CuePositionType, fTempPosition);
        if (fOptions.Contains(woCueDataTest)) {
          const double raw = fItem->GetCuePosition(fHitInfo.CuePositionType);
          if (raw != 0) SeekTo(AbsoluteCue(raw, duration));
        }
        return;
      }
      break;
    case htEnvelopePoint:
      // The outcome is carried over to the item's own point: missing from the copy means removed,
      // otherwise it takes over the copy's data. The return keeps a click on a point from seeking.
      if (tempEnvelope && tempPoint && pressedPoint) {
        if (IEnvelopePtr envelope = fItem->GetVolumeEnvelope()) {
          TUpdateScope update(*envelope);
          if (!tempEnvelope->Contains(tempPoint))
            envelope->Remove(pressedPoint);
          else
            pressedPoint->Assign(tempPoint);
        }
      }
      return;
    case htEnvelope:
      // A plain click on the line adds nothing, although PressAt already put a point into the
      // copy.
      if (moved && tempEnvelope && tempPoint && tempEnvelope->Contains(tempPoint))
        if (IEnvelopePtr envelope = fItem->GetVolumeEnvelope())
          envelope->AddPoint(tempPoint->GetPosition(), tempPoint->GetValue(), "");
      return;
    default:
      break;
  }
  // Only clicks get past here; a scroll or a cue-data drag has done its work during the moves.
  if (moved) return;
  switch (fHitInfo.HitType) {
    case htWaveform:
    case htTimeline:
      SeekTo(XToPosition(x));
      break;
    case htCuePosition: {
      // A click on a marker seeks to its stored time, not to the pointer's. On an edge grip whose
      // marker is not set the value is 0 and nothing happens.
      const double raw = fItem->GetCuePosition(fHitInfo.CuePositionType);
      if (raw != 0) SeekTo(AbsoluteCue(raw, duration));
      break;
    }
    case htCueData:
      if (fHitInfo.CueDataItem) SeekTo(fHitInfo.CueDataItem->GetPosition());
      break;
    default:
      break;
  }
}

void TWaveformDisplay::mousePressEvent(QMouseEvent* iEvent) {
  // A read-only display takes the press only when there is navigation to do; otherwise the base
  // class gets the event.
  if (iEvent->button() != Qt::LeftButton || (ReadOnly() && !fOptions.Contains(woMouseNavigation))) {
    QWidget::mousePressEvent(iEvent);
    return;
  }
  const QPoint at = iEvent->position().toPoint();
  PressAt(at.x(), at.y());
  iEvent->accept();
}

void TWaveformDisplay::mouseMoveEvent(QMouseEvent* iEvent) {
  const QPoint at = iEvent->position().toPoint();
  if (fMouseDown)
    DragTo(at.x(), at.y());
  else
    HoverAt(at.x(), at.y());
  iEvent->accept();
}

void TWaveformDisplay::mouseReleaseEvent(QMouseEvent* iEvent) {
  if (iEvent->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(iEvent);
    return;
  }
  const QPoint at = iEvent->position().toPoint();
  ReleaseAt(at.x(), at.y());
  iEvent->accept();
}

void TWaveformDisplay::wheelEvent(QWheelEvent* iEvent) {
  if (fOptions.Contains(woMouseNavigation)) {
    // Only the sign matters: one event is one zoom step around the pointer's column, and a purely
    // horizontal scroll (0) does nothing. The event is accepted even without navigation, so it
    // does not go on to a parent.
    const int steps = iEvent->angleDelta().y();
    const int x = static_cast<int>(iEvent->position().x());
    if (steps > 0)
      ZoomIn(x);
    else if (steps < 0)
      ZoomOut(x);
  }
  iEvent->accept();
}

// ---------------------------------------------------------------- dropped cue marker buttons

bool TWaveformDisplay::CueMarkerDragOver(const QMimeData* iData, int x) {
  // Shared by enter, move and drop: shows the dragged marker as the temporary position at column
  // x. A false result leaves the state untouched and tells the caller to refuse the drag.
  TCuePositionType type = ptCueIn;
  if (!fItem || ReadOnly() || !CueMarkerFromMimeData(iData, type)) return false;
  fPositionDragDrop = true;
  fTempPositionType = type;
  fTempPosition = std::clamp(XToPosition(x), 0.0, Duration());
  fHaveTempPosition = true;
  ImageStale();
  return true;
}

void TWaveformDisplay::dragEnterEvent(QDragEnterEvent* iEvent) {
  fPositionDragDrop = false;
  if (CueMarkerDragOver(iEvent->mimeData(), iEvent->position().toPoint().x()))
    iEvent->acceptProposedAction();
  else
    QWidget::dragEnterEvent(iEvent);
}

void TWaveformDisplay::dragMoveEvent(QDragMoveEvent* iEvent) {
  if (CueMarkerDragOver(iEvent->mimeData(), iEvent->position().toPoint().x()))
    iEvent->acceptProposedAction();
  else
    QWidget::dragMoveEvent(iEvent);
}

void TWaveformDisplay::dragLeaveEvent(QDragLeaveEvent* iEvent) {
  // The flag shows that the temporary position belongs to a drag this display accepted; other
  // drags must not clear it.
  if (fPositionDragDrop) {
    fLastDragPosition = fTempPosition;
    fHaveTempPosition = false;
    fPositionDragDrop = false;
    ImageStale();
  }
  QWidget::dragLeaveEvent(iEvent);
}

void TWaveformDisplay::dropEvent(QDropEvent* iEvent) {
  TCuePositionType type = ptCueIn;
  // Running the drag-over step again takes the time from the drop point itself and confirms that
  // there is a writable item, which the write below depends on. The second parse fetches the type
  // for that write.
  if (!fPositionDragDrop || !CueMarkerDragOver(iEvent->mimeData(), iEvent->position().toPoint().x()) ||
      !CueMarkerFromMimeData(iEvent->mimeData(), type)) {
    QWidget::dropEvent(iEvent);
    return;
  }
  fLastDragPosition = fTempPosition;
  fHaveTempPosition = false;
  fPositionDragDrop = false;
  fItem->SetCuePosition(type, fLastDragPosition);
  if (fOptions.Contains(woCueDataTest)) SeekTo(fLastDragPosition);
  ImageStale();
  iEvent->acceptProposedAction();
}

void TWaveformDisplay::keyPressEvent(QKeyEvent* iEvent) {
  switch (iEvent->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      ZoomIn();
      break;
    case Qt::Key_Minus:
      ZoomOut();
      break;
    case Qt::Key_Home:
      ZoomOutFull();
      break;
    case Qt::Key_Left:
      // Scrolls by a tenth of the width, at least one pixel: 50 at width 500, and 1 at width 5,
      // where the division gives 0.
      SetOffsetClamped(fOffset - std::max(1, width() / 10));
      break;
    case Qt::Key_Right:
      SetOffsetClamped(fOffset + std::max(1, width() / 10));
      break;
    case Qt::Key_Escape:
      // Drops a drag in progress: nothing it has not written yet reaches the item.
      if (!fMouseDown) {
        QWidget::keyPressEvent(iEvent);
        return;
      }
      fMouseDown = false;
      fHaveTempPosition = false;
      fTempEnvelope = nullptr;
      fTempEnvelopePoint = nullptr;
      fOriginalTempEnvelopePoint = nullptr;
      fHitInfo = {};
      unsetCursor();
      ImageStale();
      break;
    default:
      QWidget::keyPressEvent(iEvent);
      return;
  }
  iEvent->accept();
}

}  // namespace skarvel
