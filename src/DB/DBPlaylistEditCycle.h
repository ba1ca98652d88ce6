#pragma once
// The editing cycle of one stored hour playlist: load it with its version,
// edit a copy, save it only over the version it was loaded from, and when
// someone else saved the hour meanwhile, merge their version with ours
// (three-way, against the version as loaded) before saving again. The
// database manager's playlist page works through it.
#include <functional>
#include <memory>
#include <string>

#include "Classes/core/SkarvelTypes.h"
#include "DB/PlaylistMerger.h"
#include "DB/PlaylistVersionInfo.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

class IInstanceData;
class TDBAccess;
class TDBMainPlaylist;
class TDBPlaylist;

// The answers to "Conflict detected".
enum TMergeConflictAnswer {
  mcaSaveAnyway,        // "Save anyway (discard changes from other person)"
  mcaDiscardMine,       // "Discard my changes"
  mcaKeepBoth,          // "Keep both changes"
  mcaResolvedManually,  // the merge window set the rows' resolutions and closed with OK
  mcaCancel             // "Cancel", or the merge window closed otherwise
};
// Asked with the question's text when item conflicts remain; it may set the
// rows' resolutions itself (the merge window) and answer mcaResolvedManually.
using TMergeConflictQuestion = std::function<TMergeConflictAnswer(const std::string& iText, TPlaylistMerger& ioMerger)>;

// How the conflict question writes the other user's edit time.
using TDBEditTimeText = std::function<std::string(TDateTime iTime)>;

// The slot a date-time stands for: the nearest whole hour.
TDateTime DBPlaylistSlotOf(TDateTime iTime);

class TDBPlaylistEditCycle {
public:
  TDBPlaylistEditCycle(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess, std::string iStation);

  // Loads the slot's stored playlist and version; what was edited before is
  // dropped. Its dynamic content is refreshed, and while the content mixes
  // itself ("Update when playlist changes") it is mixed by the station's rules.
  void Load(TDateTime iSlot, int iSubPlaylist);
  TDateTime GetSlot() const { return fSlot; }
  // Another station's hours from the next load on.
  void SetStation(const std::string& iStation);
  int GetSubPlaylist() const { return fSubPlaylist; }
  // The playlist being edited: one for the cycle's life, so that its
  // fixed-time waits and its dynamic-content refresh stay across loads.
  IPlaylistPtr GetContent() const;
  std::shared_ptr<TDBMainPlaylist> GetMainPlaylist() const { return fContent; }
  // The playlist as last loaded, saved or merged against: the merge's base.
  IPlaylistPtr GetOrigContent() const;
  const TDBPlaylistVersionInfo& GetVersionInfo() const { return fVersionInfo; }
  // True once the content differs from what was loaded or saved; undoing
  // the edit does not clear it, only a load, a save or a merge does.
  bool GetChanged();

  // Saves the content over the version it was loaded from. When the stored
  // copy changed meanwhile the database refuses (EDBBackendException 409,
  // "The playlist was modified by another user.") and nothing changes here.
  void Save();
  // Merges the stored copy into the content: play-state conflicts go to the
  // stored version, item conflicts are put to iAsk. True when the content
  // now holds the merge (then based on the stored version, and not saved);
  // false when the user cancelled. A merge still impossible after the
  // answer raises "Something went wrong during merge, aborting.".
  bool MergeWithStored(const TMergeConflictQuestion& iAsk);
  // Save, and when refused, merge with the stored copy and save the merge.
  // False when the user cancelled the merge; then nothing was saved.
  bool SaveMerging(const TMergeConflictQuestion& iAsk);

  // The text of the conflict question for the stored version iTheirs, its
  // edit time written by iTimeText; without one as the long date and time
  // "Monday, 14 December 2026 09:30:15".
  static std::string ConflictQuestionText(const TDBPlaylistVersionInfo& iTheirs, const TDBEditTimeText& iTimeText = {});
  // What writes the edit time in this cycle's conflict questions (windows
  // give the user's locale); none: the long form above.
  void SetEditTimeText(TDBEditTimeText iTimeText) { fEditTimeText = std::move(iTimeText); }

private:
  // The content takes iContent's items (unless it is the content itself),
  // the base a copy of iOrig's.
  void TakeLoaded(const IPlaylistPtr& iContent, const IPlaylistPtr& iOrig, const TDBPlaylistVersionInfo& iVersion);

  IInstanceData& fInstance;
  std::shared_ptr<TDBAccess> fAccess;
  std::string fStation;
  TDateTime fSlot = 0;
  int fSubPlaylist = 0;
  std::shared_ptr<TDBMainPlaylist> fContent;
  std::shared_ptr<TDBPlaylist> fOrigContent;
  bool fLoaded = false;
  TDBPlaylistVersionInfo fVersionInfo;
  std::string fHash;
  bool fHashDiffers = false;
  TDBEditTimeText fEditTimeText;
};

}  // namespace skarvel
