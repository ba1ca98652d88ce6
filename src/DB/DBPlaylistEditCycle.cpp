// Loading, saving and merging one stored hour playlist.
#include "DB/DBPlaylistEditCycle.h"

#include <cmath>

#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/DBTypes.h"
#include "Classes/objects/UpdateObject.h"
#include "DB/DBAccess.h"
#include "DB/DBPlaylists.h"

namespace skarvel {

// Rounds to the nearest hour, so a value just under 14:00 still gives 14:00; 14:40 gives 15:00.
TDateTime DBPlaylistSlotOf(TDateTime iTime) { return std::nearbyint(iTime * 24) / 24; }

TDBPlaylistEditCycle::TDBPlaylistEditCycle(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess,
                                           std::string iStation)
    : fInstance(iInstance), fAccess(std::move(iAccess)), fStation(std::move(iStation)) {
  if (!fAccess) throw Exception("No database access");
  // Created once and filled anew by TakeLoaded, so the pointer GetContent hands out stays the same
  // across loads, saves and merges.
  fContent = CreateInstanceObject<TDBMainPlaylist>(fInstance, fAccess);
  fContent->SetCurrentStation(fStation);
}

void TDBPlaylistEditCycle::SetStation(const std::string& iStation) {
  fStation = iStation;
  fContent->SetCurrentStation(iStation);
}

IPlaylistPtr TDBPlaylistEditCycle::GetContent() const { return fContent; }
IPlaylistPtr TDBPlaylistEditCycle::GetOrigContent() const { return fOrigContent; }

void TDBPlaylistEditCycle::TakeLoaded(const IPlaylistPtr& iContent, const IPlaylistPtr& iOrig,
                                      const TDBPlaylistVersionInfo& iVersion) {
  // The snapshot is a separate object, so edits to fContent cannot reach the merge base. Save
  // passes fContent for both parameters; then only the snapshot is made and the content stays as
  // it is.
  auto orig = CreateInstanceObject<TDBPlaylist>(fInstance, fAccess);
  orig->SetCurrentStation(fStation);
  orig->Copy(iOrig);
  orig->SetBaseTime(iOrig->GetBaseTime());
  if (iContent != GetContent()) {
    const TDateTime baseTime = iContent->GetBaseTime();
    TUpdateScope update(*fContent);
    fContent->Copy(iContent);
    fContent->SetBaseTime(baseTime);
    update.End();
  }
  fOrigContent = orig;
  fVersionInfo = iVersion;
  // Taken after the copy has ended; GetChanged compares against this value.
  fHash = fContent->GetHash(0);
  fHashDiffers = false;
  fLoaded = true;
}

void TDBPlaylistEditCycle::Load(TDateTime iSlot, int iSubPlaylist) {
  const TDateTime slot = DBPlaylistSlotOf(iSlot);
  TDBPlaylistVersionInfo version;
  IPlaylistPtr stored = fAccess->GetPlaylist(slot, fStation, iSubPlaylist, version);
  // The hour comes with its dynamic content brought up to date and, while
  // the edited hour mixes itself, mixed by the station's rules; the content
  // and the merge's base both start from that, so neither counts as a change.
  auto loaded = CreateInstanceObject<TDBPlaylist>(fInstance, fAccess);
  loaded->SetCurrentStation(fStation);
  loaded->Copy(stored);
  loaded->SetBaseTime(stored->GetBaseTime());
  loaded->HandleDynamicContent(false);
  if (fContent->GetAutoAutoMix()) loaded->AutoMix();
  // Set only after reading and preparing succeeded, so a failed read leaves slot and sub-playlist
  // of the hour loaded before.
  fSlot = slot;
  fSubPlaylist = iSubPlaylist;
  TakeLoaded(loaded, loaded, version);
}

bool TDBPlaylistEditCycle::GetChanged() {
  if (!fLoaded) return false;
  // Once a difference is found it sticks without hashing again, even when the edit is taken back,
  // until TakeLoaded resets it.
  if (!fHashDiffers) {
    TReadScope read(*fContent);
    fHashDiffers = fContent->GetHash(0) != fHash;
  }
  return fHashDiffers;
}

void TDBPlaylistEditCycle::Save() {
  if (!fLoaded) throw Exception("No playlist is loaded.");
  // A copy, so a failed save leaves fVersionInfo as loaded.
  TDBPlaylistVersionInfo version = fVersionInfo;
  version.EditUser = GetLocalUserName();
  version.EditComputer = GetLocalComputerName();
  version.EditTime = Now();
  try {
    fAccess->SavePlaylistEx(fStation, fSlot, fSubPlaylist, fContent, version, false);
  } catch (const EDBBackendException& e) {
    // The code 409 is kept with the new text, because SaveMerging recognises the conflict by it.
    if (e.GetCode() != 409) throw;
    throw EDBBackendException(409, "The playlist was modified by another user.", e.GetContent());
  }
  TakeLoaded(fContent, fContent, version);
}

std::string TDBPlaylistEditCycle::ConflictQuestionText(const TDBPlaylistVersionInfo& iTheirs,
                                                       const TDBEditTimeText& iTimeText) {
  const std::string time =
      iTimeText ? iTimeText(iTheirs.EditTime) : FormatDateTimeText("dddd, d mmmm yyyy hh:nn:ss", iTheirs.EditTime);
  return "The playlist was modified by another user.\r\rUser: " + iTheirs.EditUser + "\rComputer: " +
         iTheirs.EditComputer + "\rDate/time: " + time + "\rVersion: " + iTheirs.Version +
         "\r\rSome items where modified by both parties. How do you want to handle these changes?";
}

bool TDBPlaylistEditCycle::MergeWithStored(const TMergeConflictQuestion& iAsk) {
  if (!fLoaded) throw Exception("No playlist is loaded.");
  TDBPlaylistVersionInfo theirsVersion;
  IPlaylistPtr theirs = fAccess->GetPlaylist(fSlot, fStation, fSubPlaylist, theirsVersion);
  TPlaylistMerger merger(fInstance, 3);
  merger.SetPlaylist(msBase, fOrigContent);
  merger.SetPlaylist(msOurs, fContent);
  merger.SetPlaylist(msTheirs, theirs);
  merger.Diff();
  // Conflicts of the kind icState go to the stored side without a question; the question is asked
  // only if TryMerge still fails.
  merger.AutoResolve(icState, crTheirs);
  IPlaylistPtr merged;
  if (!merger.TryMerge(merged)) {
    const TMergeConflictAnswer answer =
        iAsk ? iAsk(ConflictQuestionText(theirsVersion, fEditTimeText), merger) : mcaCancel;
    // Without iAsk a conflict counts as cancel. Cancelling returns before TakeLoaded, so base,
    // version and hash stay as they were. mcaResolvedManually relies on the callback having
    // settled the conflicts in the merger it was given.
    switch (answer) {
      case mcaSaveAnyway: merger.AutoResolve(icItem, crOurs); break;
      case mcaDiscardMine: merger.AutoResolve(icItem, crTheirs); break;
      case mcaKeepBoth: merger.AutoResolve(icItem, crBoth); break;
      case mcaResolvedManually: break;
      case mcaCancel: return false;
    }
    if (!merger.TryMerge(merged)) throw Exception("Something went wrong during merge, aborting.");
  }
  merged->SetBaseTime(fContent->GetBaseTime());
  // theirs becomes the new base and its version the current one, so the next Save starts from what
  // was stored when the merge read it.
  TakeLoaded(merged, theirs, theirsVersion);
  // Left changed when the merge is not what is stored.
  fHash = fOrigContent->GetHash(0);
  // TakeLoaded hashed the merged content itself, which would read as unchanged; against the hash
  // of the stored one this call records a difference at once.
  GetChanged();
  return true;
}

bool TDBPlaylistEditCycle::SaveMerging(const TMergeConflictQuestion& iAsk) {
  try {
    Save();
    return true;
  } catch (const EDBBackendException& e) {
    if (e.GetCode() != 409) throw;
  }
  if (!MergeWithStored(iAsk)) return false;
  // Tried once only: a further 409 here goes to the caller instead of starting another merge.
  Save();
  return true;
}

}  // namespace skarvel
