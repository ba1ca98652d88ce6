/*
 * Turns a playlist into rows on a common time axis, edits their cue points, padding, offsets and
 * envelopes, and undoes edits by snapshots. A drag as a rule writes Temp values into a row,
 * CalculateOffsets lays out all rows from them, and the matching release stores the value in the
 * item and reports through AfterOperation. Commands write to the item directly and report the same
 * way. PlaybackOffset is set only in CalculateOffsets, so it has to run after each change of
 * timing. The session copies snapshots back into the live items, so pointers to them stay valid.
 */
#include "GUI/MixEditor/MixEditModel.h"

#include <algorithm>
#include <cmath>

#include "Classes/core/Exceptions.h"
#include "Classes/objects/UpdateObject.h"
#include "GUI/Framework/Translate.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Playlist/EnvelopeInterface.h"
#include "Playlist/MultiTrackContainerPlaylistItem.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

namespace {

// Negative positions count from the end: -5 in an item of 200 seconds is 195.
double Absolute(double iRaw, double iDuration) { return iRaw < 0 ? iDuration + iRaw : iRaw; }

// Numbers outside 1 to 3 throw, also from CanSnapToRamp and CanRampOverlay once the row has passed
// their own check.
TCuePositionType RampType(int iRamp) {
  switch (iRamp) {
    case 1:
      return ptRamp1;
    case 2:
      return ptRamp2;
    case 3:
      return ptRamp3;
    default:
      throw EArgumentOutOfRange("Argument out of range");
  }
}

// These tags mark the points RampOverlay sets, so that running it again replaces them and leaves
// the user's own points in place.
constexpr const char* RAMP_IN_TAG = "#ramp_in#";
constexpr const char* RAMP_FADE_TAG = "#ramp_fade#";
constexpr const char* RAMP_FULL_TAG = "#ramp_full#";

}  // namespace

// ---------------------------------------------------------------- rows

void TMixEditModel::Clear() {
  fRows.clear();
  fPlaylist = nullptr;
  CalculateOffsets();
}

// All or nothing: one item that cannot be cued empties the rows and the exception goes on to the
// caller. A null playlist gives an empty model.
void TMixEditModel::SetPlaylist(const IPlaylistPtr& iPlaylist) {
  fRows.clear();
  fPlaylist = iPlaylist;
  try {
    if (iPlaylist) {
      IMultiPlaylistPtr multi = std::dynamic_pointer_cast<IMultiPlaylist>(iPlaylist);
      if (fMode == wemMultiPlaylist && !multi)
        throw EAssertionFailed("The multi-playlist mode needs a multi-playlist");
      TReadScope read(*iPlaylist);
      auto cueable = [](const IPlaylistItemPtr& iItem) {
        if (!iItem || !iItem->IsCueable())
          throw EMessage(TranslateFmt("Cannot handle item %s", {iItem ? iItem->GetTitle() : std::string()}));
      };
      for (int i = 0; i < iPlaylist->GetCount(); ++i) {
        IPlaylistItemPtr item = iPlaylist->GetItem(i);
        cueable(item);
        TWaveformInfo row;
        row.Item = item;
        if (fMode == wemMultiPlaylist) {
          row.Role = wirMultiItem;
          row.MultiMetadata = multi->GetMultiMetadata(i);
          fRows.push_back(std::move(row));
          continue;
        }
        auto container = std::dynamic_pointer_cast<IMultiTrackContainerPlaylistItem>(item);
        // Content is set only for a container in the expanded mode; in other cases the container
        // stays a single plain row.
        IMultiPlaylistPtr content = container && fMode == wemPlaylistExpanded ? container->GetPlaylist() : nullptr;
        row.Expanded = content != nullptr;
        fRows.push_back(std::move(row));
        if (!content) continue;
        TReadScope readContent(*content);
        // The tracks follow their container directly, as CalculateOffsets places them from the
        // item rows it has passed before them.
        for (int s = 0; s < content->GetCount(); ++s) {
          TWaveformInfo sub;
          sub.Item = content->GetItem(s);
          cueable(sub.Item);
          sub.Role = wirSubMultiItem;
          sub.MultiMetadata = content->GetMultiMetadata(s);
          sub.Level = 1;
          fRows.push_back(std::move(sub));
        }
      }
    }
  } catch (...) {
    fRows.clear();
    CalculateOffsets();
    throw;
  }
  CalculateOffsets();
}

double TMixEditModel::RowDuration(int iIndex) const {
  const auto& item = Row(iIndex).Item;
  return item ? item->GetDuration() : 0.0;
}

double TMixEditModel::RowPadding(int iIndex) const {
  const TWaveformInfo& row = Row(iIndex);
  if (row.Role != wirItem) return 0;
  // -1 stands for no drag, so a padding dragged down to 0 still overrides the stored one.
  return row.TempPadding >= 0 ? row.TempPadding : row.Item->GetPadding();
}

TCuePositions TMixEditModel::EffectivePositions(const TWaveformInfo& iRow) const {
  TCuePositions positions = iRow.Item->GetEffectiveCuePositions();
  // The dragged value may be in the form that counts from the end, while the effective positions
  // are absolute, so it is converted first.
  if (iRow.HaveTempPosition)
    positions[static_cast<size_t>(iRow.TempPositionType)] = Absolute(iRow.TempPosition, iRow.Item->GetDuration());
  return positions;
}

// PlaybackOffset is the place of an item's time zero on the axis, not of its cue-in, so offset
// plus cue position gives the place of a marker.
void TMixEditModel::CalculateOffsets() {
  fTotalDuration = 0;
  fFirstCueIn = 0;
  if (fRows.empty()) {
    LayoutChanged();
    return;
  }
  if (fMode == wemMultiPlaylist) {
    for (auto& row : fRows) {
      row.PreviousItemIndex = -1;
      row.PlaybackOffset = row.TempOffsetUsed ? row.TempOffset : (row.MultiMetadata ? row.MultiMetadata->GetOffset() : 0);
      // Tracks overlap freely, so the total is the latest fade end and not that of the last row.
      fTotalDuration = std::max(fTotalDuration, row.PlaybackOffset + row.Item->GetFadeEnd());
    }
    LayoutChanged();
    return;
  }
  for (const auto& row : fRows)
    if (row.Role == wirItem && row.TempPadding == -1.0 && row.Item->GetPadding() == 0) {
      fFirstCueIn = row.Item->GetCuePosition(ptCueIn);
      break;
    }
  // While the loop runs, end is the transition point reached so far and start the offset of the
  // last unpadded item, from which the tracks of expanded containers count theirs.
  double end = 0, start = 0;
  bool first = true;
  for (size_t i = 0; i < fRows.size(); ++i) {
    TWaveformInfo& row = fRows[i];
    row.PreviousItemIndex = -1;
    if (row.Role == wirSubMultiItem) {
      row.PlaybackOffset = start + (row.TempOffsetUsed ? row.TempOffset : (row.MultiMetadata ? row.MultiMetadata->GetOffset() : 0));
      continue;
    }
    if (row.Role != wirItem) continue;
    const TCuePositions positions = EffectivePositions(row);
    const double cueIn = positions[ptCueIn];
    const double preroll = row.Item->GetEffectivePreroll();
    const double padding = RowPadding(static_cast<int>(i));
    // Ahead of the first unpadded item there is no transition point yet, so the first cue-in takes
    // its place.
    if (padding > 0) {
      // A padded item starts that long after the transition point of the last
      // unpadded one and moves nothing after it.
      row.PlaybackOffset = first ? fFirstCueIn + padding - cueIn : end + padding - cueIn - preroll;
      continue;
    }
    if (first) {
      end = 0;
      first = false;
    } else {
      // The cue-in has to fall on the transition point: with end at 180 and a cue-in of 2 the
      // item's zero lies at 178, or earlier by a preroll.
      end = end - cueIn - preroll;
    }
    // Finds the item whose transition decides where this row starts; DragItem changes that item.
    // Tracks and padded items are passed over, as they move nothing after them.
    for (int p = static_cast<int>(i) - 1; p >= 0; --p)
      if (fRows[static_cast<size_t>(p)].Role == wirItem && fRows[static_cast<size_t>(p)].Item->GetPadding() == 0) {
        row.PreviousItemIndex = p;
        break;
      }
    row.PlaybackOffset = end;
    double length = row.Item->GetDuration();
    const double cueOut = positions[ptCueOut], startNext = positions[ptStartNext], fadeOut = positions[ptFadeOut];
    // Positions at 0 or ahead of the cue-in count as not set. Start-next goes before fade-out, and
    // cue-out caps both: with duration 200, cue-out 190, fade-out 185 and start-next 180 the
    // length is 180, without start-next 185.
    if (cueOut > 0 && cueOut >= cueIn) length = std::min(length, cueOut);
    if (startNext > 0 && startNext >= cueIn)
      length = std::min(length, startNext);
    else if (fadeOut > 0 && fadeOut >= cueIn)
      length = std::min(length, fadeOut);
    start = end;
    end += length;
  }
  fTotalDuration = fRows.back().Item->GetDuration() + fRows.back().PlaybackOffset;
  LayoutChanged();
}

void TMixEditModel::LayoutChanged() {
  if (OnLayoutChanged) OnLayoutChanged();
}

void TMixEditModel::AfterOperation() {
  if (OnAfterOperation) OnAfterOperation();
}

void TMixEditModel::ClearTemporary(int iRow) {
  TWaveformInfo& row = Row(iRow);
  row.HaveTempPosition = false;
  row.TempOffsetUsed = false;
  row.TempEnvelope = nullptr;
  row.TempPadding = -1.0;
  CalculateOffsets();
}

// ---------------------------------------------------------------- moving items

void TMixEditModel::DragItem(int iRow, double iDragged, bool iShift, bool iCtrlAtPress, double iResolution) {
  // A positive iDragged moves the row earlier. It is the whole distance since the press, because
  // each call starts again from the stored values and not from the last preview.
  TWaveformInfo& row = Row(iRow);
  if (row.Role == wirMultiItem || row.Role == wirSubMultiItem) {
    const double cueIn = row.Item->GetEffectiveCuePosition(ptCueIn);
    const double stored = row.MultiMetadata ? row.MultiMetadata->GetOffset() : 0;
    // The limit keeps the cue-in from falling before zero: stored 10, dragged 15 and a cue-in of 2
    // give -2 instead of -5.
    row.TempOffset = std::max(-cueIn, stored - iDragged);
    row.TempOffsetUsed = true;
    CalculateOffsets();
    return;
  }
  const double itemPadding = row.Item->GetPadding();
  auto toPadding = [&] { row.TempPadding = std::max(0.0, itemPadding - iDragged); };
  // An item that is padded, or became so during this drag, stays with padding; otherwise the key
  // at the press decides.
  if ((PaddingAllowed && iCtrlAtPress) || itemPadding > 0 || row.TempPadding > 0) {
    toPadding();
  } else if (row.PreviousItemIndex >= 0) {
    TWaveformInfo& previous = Row(row.PreviousItemIndex);
    const TCuePositionType type = iShift ? ptFadeOut : ptStartNext;
    const double previousDuration = previous.Item->GetDuration();
    // An unpadded row has no position of its own, so the drag moves the point where the previous
    // item hands over.
    const double value = previous.Item->GetEffectivePlaybackEnd() - iDragged;
    // Pulled far enough past the previous item's end, the drag turns into padding. The preview on
    // the previous item is dropped, so that only one of the two moves the row.
    if (PaddingAllowed && (value - previousDuration) * iResolution > PaddingThreshold) {
      previous.HaveTempPosition = false;
      toPadding();
    } else {
      // Coming back below the threshold cancels the padding preview. The lower limit of 0.001
      // avoids 0, which the layout reads as not set.
      row.TempPadding = -1.0;
      double position = value > previousDuration
                            ? previousDuration
                            : std::clamp(value, std::max(previous.Item->GetCuePosition(ptCueIn), 0.001), previousDuration);
      // A value stored as counted from the end keeps that form: 195 of 200 becomes -5.
      if (previous.Item->GetCuePosition(type) < 0) position -= previousDuration;
      previous.HaveTempPosition = true;
      previous.TempPositionType = type;
      previous.TempPosition = position;
    }
  }
  CalculateOffsets();
}

// Stores what DragItem previewed; a press without a drag changes nothing and reports no operation.
void TMixEditModel::ReleaseItem(int iRow) {
  TWaveformInfo& row = Row(iRow);
  if (row.Role == wirMultiItem || row.Role == wirSubMultiItem) {
    if (row.TempOffsetUsed && row.MultiMetadata) {
      row.MultiMetadata->SetOffset(row.TempOffset);
      row.TempOffsetUsed = false;
      CalculateOffsets();
      AfterOperation();
    }
    return;
  }
  if (row.TempPadding >= 0) {
    const double padding = row.TempPadding;
    // The preview is cleared before the layout is calculated, which then works from the stored
    // padding. A position preview left on the previous item goes too.
    row.TempPadding = -1.0;
    if (row.PreviousItemIndex >= 0) Row(row.PreviousItemIndex).HaveTempPosition = false;
    row.Item->SetPadding(padding);
    CalculateOffsets();
    AfterOperation();
    return;
  }
  if (row.PreviousItemIndex < 0) return;
  TWaveformInfo& previous = Row(row.PreviousItemIndex);
  if (!previous.HaveTempPosition) return;
  previous.HaveTempPosition = false;
  previous.Item->SetCuePosition(previous.TempPositionType, previous.TempPosition);
  CalculateOffsets();
  AfterOperation();
}

// ---------------------------------------------------------------- cue markers

void TMixEditModel::DragCuePosition(int iRow, TCuePositionType iType, double iValue, bool iLiveUpdate) {
  TWaveformInfo& row = Row(iRow);
  // The cue-in of a later row shifts the row itself, so it stays a preview until the release, even
  // with live updates.
  const bool movesRow = iType == ptCueIn && iRow > 0;
  if (iLiveUpdate && !movesRow) {
    row.Item->SetCuePosition(iType, iValue);
  } else {
    row.HaveTempPosition = true;
    row.TempPositionType = iType;
    row.TempPosition = iValue;
  }
  CalculateOffsets();
}

void TMixEditModel::ReleaseCuePosition(int iRow) {
  TWaveformInfo& row = Row(iRow);
  if (!row.HaveTempPosition) return;
  row.HaveTempPosition = false;
  row.Item->SetCuePosition(row.TempPositionType, row.TempPosition);
  CalculateOffsets();
  AfterOperation();
}

void TMixEditModel::DropCuePosition(int iRow, TCuePositionType iType, double iItemTime) {
  TWaveformInfo& row = Row(iRow);
  row.HaveTempPosition = false;
  // A drop outside the item is moved to its nearest end.
  row.Item->SetCuePosition(iType, std::clamp(iItemTime, 0.0, row.Item->GetDuration()));
  CalculateOffsets();
  AfterOperation();
}

// ---------------------------------------------------------------- envelopes

IEnvelopePtr TMixEditModel::BeginEnvelopeEdit(int iRow) {
  TWaveformInfo& row = Row(iRow);
  IEnvelopePtr envelope = row.Item->GetVolumeEnvelope();
  // The edit works on a copy, so cancelling just drops it. The result is null for an item without
  // an envelope.
  row.TempEnvelope = envelope ? std::dynamic_pointer_cast<IEnvelope>(envelope->CloneList()) : nullptr;
  return row.TempEnvelope;
}

void TMixEditModel::ReleaseEnvelope(int iRow) {
  TWaveformInfo& row = Row(iRow);
  // Taken out of the row first, so the edit is over even if there is nothing to write back.
  IEnvelopePtr edited = std::exchange(row.TempEnvelope, nullptr);
  IEnvelopePtr envelope = row.Item->GetVolumeEnvelope();
  if (!edited || !envelope) return;
  {
    TUpdateScope update(*envelope);
    // The points are copied into the item's own envelope instead of exchanging the object, so
    // whoever holds it sees the edit.
    envelope->Clear();
    TReadScope read(*edited);
    for (int i = 0; i < edited->GetCount(); ++i) {
      auto point = edited->GetItem(i);
      envelope->AddPoint(point->GetPosition(), point->GetValue(), point->GetTag());
    }
  }
  AfterOperation();
}

void TMixEditModel::CancelEnvelope(int iRow) { Row(iRow).TempEnvelope = nullptr; }

// ---------------------------------------------------------------- commands

bool TMixEditModel::CanSnapToRamp(int iRow, int iRamp) const {
  // The ramp belongs to the following row, so the last row cannot snap.
  if (iRow < 0 || iRow + 1 >= GetCount()) return false;
  return Row(iRow + 1).Item->GetCuePosition(RampType(iRamp)) > 0;
}

void TMixEditModel::SnapToRamp(int iRow, int iRamp) {
  if (!CanSnapToRamp(iRow, iRamp)) return;
  const IPlaylistItemPtr& item = Row(iRow).Item;
  const IPlaylistItemPtr& next = Row(iRow + 1).Item;
  // Cleared first, so that the old transition does not shorten the duration measured below.
  item->SetCuePosition(ptStartNext, 0);
  const double intro = next->GetCuePosition(RampType(iRamp)) - next->GetCuePosition(ptCueIn);
  // The next item's ramp shall meet the end of this one. With a cue-in of 1 and a ramp at 16 the
  // intro is 15; an item playing 180 seconds leaves a rest of 165, which is where the next one
  // starts, counted from the cue-in. An item of 10 seconds gives -5: 5 seconds of padding where
  // that is allowed, otherwise a start at the cue-in.
  const double rest = item->GetEffectivePlaybackDuration() - intro;
  const double cueIn = item->GetCuePosition(ptCueIn);
  if (rest > 0) {
    item->SetPadding(0);
    item->SetCuePosition(ptStartNext, cueIn + rest);
  } else if (PaddingAllowed) {
    item->SetPadding(-rest);
  } else {
    item->SetPadding(0);
    item->SetCuePosition(ptStartNext, cueIn);
  }
  CalculateOffsets();
  AfterOperation();
}

bool TMixEditModel::CanRampOverlay(int iRow, int iRamp) const {
  return iRow > 0 && iRow < GetCount() && Row(iRow).Item->GetCuePosition(RampType(iRamp)) > 0;
}

void TMixEditModel::RampOverlay(int iRow, int iRamp) {
  if (!CanRampOverlay(iRow, iRamp)) return;
  const IPlaylistItemPtr& item = Row(iRow).Item;
  const IPlaylistItemPtr& previous = Row(iRow - 1).Item;
  double ramp = item->GetCuePosition(RampType(iRamp));
  double lead = std::max(0.0, ramp - item->GetCuePosition(ptCueIn));
  const double previousDuration = previous->GetDuration();
  const double cueOut = previous->GetCuePosition(ptCueOut);
  // The raw cue-out may count from the end; 0 means none is set and the whole duration plays.
  const double previousEnd = cueOut != 0 ? Absolute(cueOut, previousDuration) : previousDuration;
  const double available = previousEnd - previous->GetCuePosition(ptCueIn);
  // An intro longer than the previous item can only cover that item, so the ramp moves forward by
  // the excess: a ramp at 20 with cue-in 0 over 12 playable seconds becomes 12.
  if (lead > available) {
    ramp -= lead - available;
    lead = available;
  }
  // The inner maximum keeps the upper limit from falling below 0.001, as std::clamp needs ordered
  // limits.
  previous->SetCuePosition(ptStartNext, std::clamp(previousEnd - lead, 0.001, std::max(0.001, previousDuration)));
  if (IEnvelopePtr envelope = item->GetVolumeEnvelope()) {
    const double duration = item->GetDuration();
    TUpdateScope update(*envelope);
    envelope->RemoveByTag(RAMP_IN_TAG);
    envelope->RemoveByTag(RAMP_FADE_TAG);
    envelope->RemoveByTag(RAMP_FULL_TAG);
    // The volume holds -6 from the start and rises to 0 over half a second around the ramp: for a
    // ramp at 12 from 11.75 to 12.25. Both points are kept inside the item.
    envelope->AddPoint(0, -6, RAMP_IN_TAG);
    envelope->AddPoint(std::clamp(ramp - 0.25, 0.0, duration), -6, RAMP_FADE_TAG);
    envelope->AddPoint(std::clamp(ramp + 0.25, 0.0, duration), 0, RAMP_FULL_TAG);
  }
  CalculateOffsets();
  AfterOperation();
}

bool TMixEditModel::CanResetVolumeEnvelope(int iRow) const {
  if (iRow < 0 || iRow >= GetCount()) return false;
  IEnvelopePtr envelope = Row(iRow).Item->GetVolumeEnvelope();
  return envelope && envelope->GetCount() > 0;
}

void TMixEditModel::ResetVolumeEnvelope(int iRow) {
  // The check also ensures that the envelope used below exists.
  if (!CanResetVolumeEnvelope(iRow)) return;
  Row(iRow).Item->GetVolumeEnvelope()->Clear();
  AfterOperation();
}

// ---------------------------------------------------------------- session

IPlaylistPtr TMixEditSession::EditablePlaylist(IInstanceData& iInstance, const IPlaylistPtr& iValue) {
  // A multi-playlist is edited directly, and null is passed through. Other playlists get a new
  // list without the items that cannot be cued, since SetPlaylist would refuse them; it is filled
  // with the same items, not clones.
  if (!iValue || std::dynamic_pointer_cast<IMultiPlaylist>(iValue)) return iValue;
  IPlaylistPtr playlist = iInstance.GetFactory().CreatePlaylist();
  TReadScope read(*iValue);
  for (int i = 0; i < iValue->GetCount(); ++i) {
    IPlaylistItemPtr item = iValue->GetItem(i);
    if (item && item->IsCueable()) playlist->Add(item);
  }
  return playlist;
}

IPlaylistPtr TMixEditSession::Snapshot() const {
  return fLive ? std::dynamic_pointer_cast<IPlaylist>(fLive->CloneList()) : nullptr;
}

void TMixEditSession::Start(const IPlaylistPtr& iLive) {
  fLive = iLive;
  fUndo.clear();
  fRedo.clear();
  // Two separate copies: Record moves fLastState onto the undo stack, while fOriginal stays for
  // Cancel.
  fOriginal = Snapshot();
  fLastState = Snapshot();
}

// To be called after a change: the state kept from before it goes onto the undo stack and the
// present one takes its place. A new edit makes the redo steps void.
void TMixEditSession::Record() {
  if (!fLive) return;
  fRedo.clear();
  fUndo.push_back(std::exchange(fLastState, Snapshot()));
}

void TMixEditSession::Restore(const IPlaylistPtr& iSnapshot) {
  if (!fLive || !iSnapshot) return;
  // Items are matched by index, so the counts must agree. The check comes before the first
  // callback and the first write, so a refusal leaves the playlist untouched.
  if (iSnapshot->GetCount() != fLive->GetCount())
    throw EAssertionFailed(Translate("The playlist was changed outside the mix editor; its edits cannot be undone."));
  if (BeforeRestore) BeforeRestore();
  // Contents are assigned into the existing items, so rows that point to them remain valid.
  for (int i = 0; i < fLive->GetCount(); ++i) fLive->GetItem(i)->Assign(iSnapshot->GetItem(i));
  // In a multi-playlist the tracks' offsets are the entries', not the items'.
  auto live = std::dynamic_pointer_cast<IMultiPlaylist>(fLive);
  auto snapshot = std::dynamic_pointer_cast<IMultiPlaylist>(iSnapshot);
  if (live && snapshot)
    for (int i = 0; i < live->GetCount(); ++i)
      live->GetMultiMetadata(i)->SetOffset(snapshot->GetMultiMetadata(i)->GetOffset());
  if (AfterRestore) AfterRestore();
}

bool TMixEditSession::Undo() {
  if (fUndo.empty()) return false;
  // Taken before the restore overwrites the present state. The stacks change only after Restore
  // has succeeded, so an exception leaves the step available.
  IPlaylistPtr redo = Snapshot();
  Restore(fUndo.back());
  fUndo.pop_back();
  fRedo.push_back(std::move(redo));
  // Has to follow the restored state, or the next Record would push one that is out of date.
  fLastState = Snapshot();
  return true;
}

bool TMixEditSession::Redo() {
  if (fRedo.empty()) return false;
  IPlaylistPtr undo = Snapshot();
  Restore(fRedo.back());
  fRedo.pop_back();
  fUndo.push_back(std::move(undo));
  fLastState = Snapshot();
  return true;
}

// Goes back to the state at Start in one step; before Start there is nothing to restore and the
// call does nothing.
void TMixEditSession::Cancel() { Restore(fOriginal); }

}  // namespace skarvel
