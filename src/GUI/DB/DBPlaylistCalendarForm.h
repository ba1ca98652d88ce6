#pragma once
// "Select Playlist": a week of a station's hour playlists as a grid of 24
// hours by 7 days, one tab per sub-playlist. Each cell shows the hour's
// duration against the sub-playlist's target, the findings of an error check
// or the value of a playlist attribute (the view switch below the grid).
// A double click or OK picks the hour; the grid's menu checks, updates the
// advertising of, generates from the assigned templates or deletes the
// playlists of one hour, one day or the whole week. The week comes from one
// summary request; a playlist itself is read only by a command that needs it.
#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/DBTypes.h"
#include "DB/DBPlaylistCalendar.h"

class QAction;
class QLabel;
class QMenu;
class QTabBar;
class QTableWidget;
class QToolButton;

namespace skarvel {

class IInstanceData;
class TDBAccess;

class TDBSelectPlaylistForm : public QDialog {
  Q_OBJECT

 public:
  // The views of the cells: duration, error check, then one per playlist attribute.
  enum { vmDuration = 0, vmErrorCheck = 1, vmFirstAttribute = 2 };
  enum TCommand { ccCheck, ccUpdateAdvertising, ccGenerate, ccDelete, ccCommandCount };

  TDBSelectPlaylistForm(QWidget* iOwner, IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess,
                        const std::string& iStation, int iSubPlaylist, TDateTime iSlot);
  ~TDBSelectPlaylistForm() override;

  // After OK: the sub-playlist and the hour picked.
  int SubPlaylist() const { return fCalendar.SubPlaylist(); }
  TDateTime SelectedSlot() const { return fCalendar.SelectedSlot(); }

  TDBPlaylistCalendar& Calendar() { return fCalendar; }
  // The texts, images and colours of a day cell (day 0 ... 6) in the view shown.
  QString CellText(int iDay, int iHour) const;
  enum TCellImage { ciNone, ciOK, ciError, ciQuestion };
  TCellImage CellImage(int iDay, int iHour) const;

  void PreviousWeek();
  void NextWeek();
  void SetViewMode(int iView);
  int ViewMode() const;
  int ViewCount() const;
  // Focuses a day cell (column 1 ... 7 of the grid).
  void FocusCell(int iDay, int iHour);
  // A double click on a grid cell (column 0 is the hour).
  void CellDoubleClicked(int iRow, int iColumn);
  // The grid menu's commands.
  void RunCommand(TCommand iCommand, TDBCalendarRange iRange);
  QAction* CommandAction(TCommand iCommand, TDBCalendarRange iRange) const { return fActions[iCommand][iRange]; }
  // Generation options of the tests and the screenshots: a seed, templates kept elsewhere.
  void SetGeneratorOptions(const TDBGeneratorOptions& iOptions) { fGeneratorOptions = iOptions; }

  QTableWidget* Grid() const { return fGrid; }
  QTabBar* SubPlaylistTabs() const { return fSubPlaylistTabs; }
  QTabBar* ViewTabs() const { return fViewTabs; }
  QLabel* WeekLabel() const { return fWeekLabel; }
  QMenu* GridMenu() const { return fMenu; }

 protected:
  void resizeEvent(QResizeEvent* iEvent) override;
  void done(int iResult) override;

 private:
  void BuildMenu();
  void ShowWeek();
  void Repaint();
  void ArrangeColumns();
  bool Guarded(const std::function<void()>& iTask);
  std::string PreferencesSection() const;
  TDBUserLevel UserLevel() const;

  IInstanceData& fInstance;
  std::shared_ptr<TDBAccess> fAccess;
  TDBPlaylistCalendar fCalendar;
  TDBGeneratorOptions fGeneratorOptions;
  QToolButton* fPrevious = nullptr;
  QToolButton* fNext = nullptr;
  QLabel* fWeekLabel = nullptr;
  QTabBar* fSubPlaylistTabs = nullptr;
  QTableWidget* fGrid = nullptr;
  QTabBar* fViewTabs = nullptr;
  QMenu* fMenu = nullptr;
  QAction* fActions[ccCommandCount][3] = {};
  bool fFilling = false;
};

}  // namespace skarvel
