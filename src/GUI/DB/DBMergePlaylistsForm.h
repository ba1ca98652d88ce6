#pragma once
// "Merge Playlists": the rows of a three-way merge of an hour with the local
// and the remote version side by side, coloured by what each side did; the
// user picks a resolution for each conflicting row (or all at once with
// "Auto..."), and the merged hour shows as soon as nothing is left open.
// The window changes only the merger's resolutions; after "Save" the caller
// merges and saves.
#include <QDialog>

#include <string>

#include "DB/DBPlaylistEditCycle.h"
#include "DB/PlaylistMerger.h"
#include "Playlist/PlaylistInterfaces.h"

class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;

namespace skarvel {

class IInstanceData;
class TTextPlaylistTreeView;

class TMergePlaylistsForm : public QDialog {
  Q_OBJECT

public:
  enum TColumn { colLocal, colRemote, colAction };

  // The merger is diffed already and stays the caller's.
  TMergePlaylistsForm(QWidget* iOwner, IInstanceData& iInstance, TPlaylistMerger& iMerger);

  // What the action column's list does for a row with an item conflict;
  // rows without one are left as they are.
  void ChooseResolution(int iRow, TConflictResolution iResolution);
  // What the "Auto..." menu does: every conflicting row takes iResolution.
  void AutoResolve(TConflictResolution iResolution);

  // The text of an item in a side column: "hh:nn:ss: " before a hard or
  // soft fixed time's item, "<< " before a backtimed one, then artist and title.
  static std::string ItemText(const IPlaylistItemPtr& iItem);

  QTableWidget* Rows() const { return fRows; }
  QLabel* ResultNote() const { return fResultNote; }
  TTextPlaylistTreeView* ResultView() const { return fResultView; }
  IPlaylistPtr ResultPlaylist() const { return fResultPlaylist; }
  QPushButton* SaveButton() const { return fSave; }
  QPushButton* AutoButton() const { return fAuto; }
  QMenu* AutoMenu() const { return fAutoMenu; }

private:
  void FillRows();
  void FitWidth();
  void ShowAction(int iRow);
  void RefreshResult();

  IInstanceData& fInstance;
  TPlaylistMerger& fMerger;
  IPlaylistPtr fResultPlaylist;
  QTableWidget* fRows;
  QLabel* fResultNote;
  TTextPlaylistTreeView* fResultView;
  QPushButton* fSave;
  QPushButton* fAuto;
  QMenu* fAutoMenu;
};

// The question "Conflict detected" when a save met another user's version
// with items both changed: "Save anyway (discard changes from other
// person)", "Discard my changes", "Keep both changes", "View changes and
// resolve manually" (this window; anything but "Save" cancels) or "Cancel".
// For the editing cycle's MergeWithStored and SaveMerging.
TMergeConflictQuestion MergeConflictQuestion(QWidget* iOwner, IInstanceData& iInstance);
// A date-time in the long date and long time of the user's locale, without
// a zone's name (the stored times are the station's own): the conflict
// question's "Date/time" (TDBPlaylistEditCycle::SetEditTimeText).
std::string DBLocaleDateTimeText(TDateTime iValue);

}  // namespace skarvel
