#pragma once
// "Mini Scheduler - Preview": the hour playlists a scheduler run generated,
// before any of them is stored. The tree on the left lists the hours (under
// their station when the run covered several, under their day); the hour in
// focus shows its playlist on the right. "Save" lets the caller store them,
// Cancel drops them. The window itself writes nothing to the database.
#include <QDialog>

#include <memory>

#include "DB/DBSchedulerRun.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace skarvel {

class IInstanceData;
class TDBAccess;
class TDBTextPlaylistTreeView;

class TDBSchedulerPreviewForm : public QDialog {
  Q_OBJECT
 public:
  TDBSchedulerPreviewForm(QWidget* iOwner, const TDBSlotPlaylists& iPlaylists, std::shared_ptr<TDBAccess> iAccess,
                          IInstanceData& iInstance);

  QTreeWidget* Hours() const { return fHours; }
  // The playlist of the hour in focus; null while no hour is.
  TDBTextPlaylistTreeView* View() const { return fView; }
  QPushButton* SaveButton() const { return fSave; }
  // The entry (index into the playlists) a node of the tree stands for; -1 for station and day nodes.
  static int EntryOf(const QTreeWidgetItem* iNode);
  // The icon name of an hour: "cancel" with errors, "error" with underruns, else "ok".
  static const char* HourIconName(const IPlaylistPtr& iPlaylist);

  void done(int iResult) override;

 protected:
  void showEvent(QShowEvent* iEvent) override;

 private:
  void ShowEntry(int iEntry);

  IInstanceData& fInstance;
  std::shared_ptr<TDBAccess> fAccess;
  TDBSlotPlaylists fPlaylists;
  QTreeWidget* fHours = nullptr;
  QVBoxLayout* fViewLayout = nullptr;
  TDBTextPlaylistTreeView* fView = nullptr;
  QPushButton* fSave = nullptr;
  bool fFirstShow = true;
};

}  // namespace skarvel
