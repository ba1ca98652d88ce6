#pragma once
// The editing model behind the mix editor, free of widgets: consecutive
// playlist items laid out as rows on one time axis, where each item starts
// relative to the one before it, and the edits that move them against each
// other, change padding, move cue markers and edit volume envelopes. The rows
// hold the items themselves, never copies: a stored edit is at once the
// item's own cue data. While a gesture runs its values are temporary on the
// row; the release stores them in the item and raises OnAfterOperation, one
// undo step. TMixEditSession keeps those steps (snapshots of the whole
// playlist) for undo, redo and Cancel.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Playlist/PlaylistTypes.h"

namespace skarvel {

class IInstanceData;
class IPlaylistItem;
using IPlaylistItemPtr = std::shared_ptr<IPlaylistItem>;
class IPlaylist;
using IPlaylistPtr = std::shared_ptr<IPlaylist>;
class IMultiPlaylist;
using IMultiPlaylistPtr = std::shared_ptr<IMultiPlaylist>;
class IMultiPlaylistItemMetadata;
using IMultiPlaylistItemMetadataPtr = std::shared_ptr<IMultiPlaylistItemMetadata>;
class IEnvelope;
using IEnvelopePtr = std::shared_ptr<IEnvelope>;

enum TWaveformEditorMode { wemPlaylist, wemPlaylistExpanded, wemMultiPlaylist };
enum TWaveformInfoRole { wirItem, wirMultiItem, wirSubMultiItem };

// One row of the editor.
struct TWaveformInfo {
  IPlaylistItemPtr Item;
  IMultiPlaylistItemMetadataPtr MultiMetadata;  // multi-playlist entries and sub-items
  TWaveformInfoRole Role = wirItem;
  bool Expanded = false;  // a multitrack container followed by its sub-item rows
  int Level = 0;          // 0 for top rows, 1 for sub-item rows
  double PlaybackOffset = 0;  // axis time of the item's file position 0
  int PreviousItemIndex = -1;  // the preceding unpadded item row, -1 for none
  bool HaveTempPosition = false;
  double TempPosition = 0;  // raw: negative counts back from the end
  TCuePositionType TempPositionType = ptCueIn;
  double TempOffset = 0;
  bool TempOffsetUsed = false;
  IEnvelopePtr TempEnvelope;
  double TempPadding = -1.0;  // -1 for none
};

class TMixEditModel {
public:
  // After every stored edit: the host records one undo step.
  std::function<void()> OnAfterOperation;
  // After the rows were placed anew (offsets or rows changed).
  std::function<void()> OnLayoutChanged;

  TWaveformEditorMode GetMode() const { return fMode; }
  void SetMode(TWaveformEditorMode iMode) { fMode = iMode; }
  // Makes one row per cueable item (and per sub-item of an expanded
  // container). A non-cueable item raises EMessage "Cannot handle item %s"
  // and leaves no rows; the geometry is consistent either way.
  void SetPlaylist(const IPlaylistPtr& iPlaylist);
  const IPlaylistPtr& GetPlaylist() const { return fPlaylist; }
  void Clear();

  int GetCount() const { return static_cast<int>(fRows.size()); }
  TWaveformInfo& Row(int iIndex) { return fRows.at(static_cast<size_t>(iIndex)); }
  const TWaveformInfo& Row(int iIndex) const { return fRows.at(static_cast<size_t>(iIndex)); }
  // Axis time where the row's item lies (its file position 0) and its end.
  double RowStart(int iIndex) const { return Row(iIndex).PlaybackOffset; }
  double RowDuration(int iIndex) const;
  double TotalDuration() const { return fTotalDuration; }
  // The first item's Cue In: the ruler and the preview read 0 there.
  double FirstCueIn() const { return fFirstCueIn; }
  // Places every row on the axis from the items' cue data and the rows'
  // temporary values.
  void CalculateOffsets();
  // The row's padding: the one being dragged, else the item's.
  double RowPadding(int iIndex) const;

  bool PaddingAllowed = true;
  int PaddingThreshold = 16;  // pixels beyond the previous item's end before a drag turns into padding

  // ---- moving an item against the one before it (a drag of its waveform)
  // iDragged: seconds the pointer moved to the left since the press (negative to the right).
  void DragItem(int iRow, double iDragged, bool iShift, bool iCtrlAtPress, double iResolution);
  // Stores what the drag left on the row (or on the row before it).
  void ReleaseItem(int iRow);

  // ---- cue markers: iValue raw (negative counts back from the end)
  // Cue In of a row after the first always stays temporary until the release,
  // for it moves the row; with iLiveUpdate other markers are written at once.
  void DragCuePosition(int iRow, TCuePositionType iType, double iValue, bool iLiveUpdate);
  void ReleaseCuePosition(int iRow);
  // A cue data entry was dragged (entries are written as they move): one undo step.
  void CueDataMoved() { AfterOperation(); }
  // A cue marker button dropped on the row at an item time.
  void DropCuePosition(int iRow, TCuePositionType iType, double iItemTime);

  // ---- volume envelope: edits a copy, stored on the release
  // Starts editing with a copy of the item's envelope; returns it.
  IEnvelopePtr BeginEnvelopeEdit(int iRow);
  void ReleaseEnvelope(int iRow);
  void CancelEnvelope(int iRow);

  // ---- context menu commands
  // The next item after the row has Ramp N: the row may snap to it.
  bool CanSnapToRamp(int iRow, int iRamp) const;
  void SnapToRamp(int iRow, int iRamp);
  bool CanRampOverlay(int iRow, int iRamp) const;
  void RampOverlay(int iRow, int iRamp);
  bool CanResetVolumeEnvelope(int iRow) const;
  void ResetVolumeEnvelope(int iRow);

  // Drops a row's temporary values (a gesture ended without a change).
  void ClearTemporary(int iRow);

private:
  void AfterOperation();
  void LayoutChanged();
  TCuePositions EffectivePositions(const TWaveformInfo& iRow) const;

  TWaveformEditorMode fMode = wemPlaylistExpanded;
  IPlaylistPtr fPlaylist;
  std::vector<TWaveformInfo> fRows;
  double fFirstCueIn = 0;
  double fTotalDuration = 0;
};

// The undo and redo steps of one editing session over a playlist, and the
// state it had when handed over, which Cancel restores. Restoring assigns the
// snapshot's items to the live ones: the caller's item objects stay the same.
class TMixEditSession {
public:
  explicit TMixEditSession(IInstanceData& iInstance) : fInstance(iInstance) {}

  // A multi-playlist is edited itself; any other playlist through a new one
  // that holds its cueable items (the same objects, in order).
  static IPlaylistPtr EditablePlaylist(IInstanceData& iInstance, const IPlaylistPtr& iValue);
  // Starts a session on the live playlist: both stacks empty.
  void Start(const IPlaylistPtr& iLive);
  const IPlaylistPtr& Live() const { return fLive; }

  // After each stored edit.
  void Record();
  bool CanUndo() const { return !fUndo.empty(); }
  bool CanRedo() const { return !fRedo.empty(); }
  bool Edited() const { return CanUndo(); }
  size_t UndoDepth() const { return fUndo.size(); }
  // False with nothing to undo or redo.
  bool Undo();
  bool Redo();
  // Back to the state at Start.
  void Cancel();
  // Around each restore: the editor lets go of the rows and takes them anew.
  std::function<void()> BeforeRestore, AfterRestore;

private:
  IPlaylistPtr Snapshot() const;
  void Restore(const IPlaylistPtr& iSnapshot);

  IInstanceData& fInstance;
  IPlaylistPtr fLive, fOriginal, fLastState;
  std::vector<IPlaylistPtr> fUndo, fRedo;
};

}  // namespace skarvel
