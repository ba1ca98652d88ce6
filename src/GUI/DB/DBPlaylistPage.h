#pragma once
// The database manager's "Playlist" page: one stored hour of one station and
// sub-playlist at a time, chosen by date, hour list, hour buttons,
// "Previous", "Next", "Now" or the playlist calendar, edited in the hour's
// list and saved over the version it was loaded from (someone else's save
// meanwhile is merged in first). Leaving a changed hour asks whether to save
// it. The page also imports a playlist file into the hour and exports the
// hour to a file.
#include <QPointer>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/ProgressInterfaces.h"
#include "DB/DBPlaylistEditCycle.h"
#include "DB/DBPlaylistGenerator.h"
#include "Playlist/PlaylistInterfaces.h"

class QAction;
class QComboBox;
class QDateEdit;
class QLabel;
class QMenu;
class QTabBar;
class QToolBar;
class QToolButton;

namespace skarvel {

class IInstanceData;
class TDBAccess;
class IObservable;
class TDBMainTextPlaylistTreeView;
class TVCLMessageQueue;
struct TMessageRec;
struct TVoiceTrackResult;

class TDBPlaylistPage : public QWidget {
  Q_OBJECT
public:
  TDBPlaylistPage(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess, const std::string& iStation,
                  bool iMayEdit, QWidget* iParent = nullptr);
  ~TDBPlaylistPage() override;

  // Loads the hour nearest to iSlot in that sub-playlist. Not forced, the
  // hour shown answers false at once, and a changed hour is first put to
  // the save question (Cancel: false, nothing loaded). A failing read
  // reaches the caller; the page keeps the hour it showed.
  bool LoadSlot(int iSubPlaylist, bool iForce, TDateTime iSlot);
  // "Playlist has been modified. Save it?" when the hour changed: Yes saves,
  // No drops the changes; false for Cancel or a save that failed.
  bool AskSavePlaylist();
  // "Save": stores the hour and its attributes; false (and shown) when it failed.
  bool SavePlaylist();
  bool Changed();
  // Another station: the shown hour of it, loaded anew.
  void SetStation(const std::string& iStation);

  TDateTime Slot() const { return fCycle.GetSlot(); }
  int SubPlaylist() const { return fCycle.GetSubPlaylist(); }
  IPlaylistPtr Content() const { return fCycle.GetContent(); }
  TDBPlaylistEditCycle& Cycle() { return fCycle; }
  TDBMainTextPlaylistTreeView* View() const { return fView; }
  const std::map<std::string, std::string>& Attributes() const { return fAttributes; }
  void SetAttributes(std::map<std::string, std::string> iAttributes);
  // "Edit Attributes...": the hour's attributes in the attribute editor for
  // the database's playlist attributes; OK takes them (saved with the hour).
  bool EditAttributes();
  QAction* EditAttributesAction() const { return fEditAttributesAction; }
  // "Name: value" of each attribute, joined by ", ".
  std::string AttributesText() const;

  // Navigation: the hour before and after, the current hour, "Go To...".
  void Previous();
  void Next();
  void GoToNow();
  void GoTo();

  // "Mix Editor": the view's selection in the mix editor that iEvent opens
  // (the form's one window); the view's own mix-editor entries (this and
  // the previous or next item, zoomed to their mix point) go there as well.
  // Without an event the button is hidden.
  using TMixEditorEvent = std::function<void(const IPlaylistPtr& iItems, bool iZoomToFirstMixpoint)>;
  void SetOnMixEditor(TMixEditorEvent iEvent);
  void MixEditorSelection();
  QAction* MixEditorAction() const { return fMixEditorAction; }

  // "VT" (shown where the voice-track recorder's windows are, for a DJ):
  // the recorder opens for the item at or above the focused row (A) and the
  // one after it (B); asked again while it is open, it comes to the front.
  // Raises why it cannot open. A saved take (its voice already written to
  // the recorder's output folder) gives A and B their new cue points and
  // levels and puts the voice track into the hour right after A (appended
  // without A, or when A is no longer there), in one change of the hour;
  // the voice track, and A and B when they are this database's items, are
  // marked customized. With the database's option to import voice tracks
  // the voice goes into the library first ("Import Files", into the folder
  // of the station's "VoiceTrackImportFolder", "unsorted" when not set) and
  // the hour holds the library's item; when that fails the hour takes the
  // voice track only if the user agrees to skip the import.
  void OpenVoiceTracking();
  void VoiceTrackingSuccess(const TVoiceTrackResult& iResult);
  QAction* VoiceTrackingAction() const { return fVoiceTrackingAction; }
  QWidget* VoiceTrackRecorder() const { return fVTRecorder; }

  // "Insert": a new item of one of the classes that playlists take (a
  // stream asks for its address first) opens in the item dialog on its
  // first page; on OK it goes where the view inserts (before the focused
  // row, else at the end) and is focused. False when nothing was inserted.
  // "Delete": the view's deletion of its selection. Both only where the
  // user may edit.
  QToolButton* InsertButton() const { return fInsertButton; }
  QAction* DeleteAction() const { return fDeleteAction; }
  bool InsertNewItem(const std::string& iClassID);

  // "Import" - "Single Playlist...": a playlist file (open dialog "Import
  // Playlist") becomes the hour's content, its items found in this
  // library where they match; the hour is then changed, for the user to save.
  bool ImportSinglePlaylist();
  // "Export" - "This Playlist...": the hour into a file (save dialog "Save
  // playlist", the name proposed after the hour, "yyyy-mm-dd-hh").
  bool ExportThisPlaylist();

  // "Generate": its click and "Scheduler" run the scheduler (what
  // SetOnScheduler gives; without it they are hidden); "This Playlist..."
  // generates the hour from the templates chosen in "Select Templates". With
  // the database's templates menu on, the menu also lists each hour template
  // (the one assigned to the hour in bold), in it "No music" and the music
  // templates, and in each of those "No transitions" and the transition
  // templates: choosing one generates the hour from those three. The
  // generated hour replaces what the page shows, for the user to save.
  QMenu* GenerateMenu() const { return fGenerateMenu; }
  QToolButton* GenerateButton() const { return fGenerateButton; }
  void FillTemplateMenu();
  bool GenerateFromTemplates(const std::array<std::string, 3>& iTemplates);
  bool GenerateThisPlaylist();
  void SetOnScheduler(std::function<void()> iScheduler);
  // "Insert Advertising" (shown with the advertising module): the container
  // of every advertising block the shown hour lacks goes in at the block's
  // projected time, filled from the bookings; blocks already there stay as
  // they are. Says so when nothing went in or no spot is booked for the
  // hour. True when blocks went in; the user saves the hour.
  bool InsertAdvertising();
  // "Update Advertising" (shown with the advertising module): the hour's
  // advertising containers scheduled again from the bookings, with the
  // status bar's progress; shows what went wrong and then "Advertising
  // containers inspected: %d, changed: %d". True when a container changed.
  bool UpdateAdvertising();
  QAction* InsertAdvertisingAction() const { return fInsertAdvertisingAction; }
  QAction* UpdateAdvertisingAction() const { return fUpdateAdvertisingAction; }
  // Where long commands show their progress (the main form's status bar); none: nowhere.
  void SetProgressSource(std::function<IProgressIndicatorPtr(const std::string&)> iSource) {
    fProgressSource = std::move(iSource);
  }
  void SetGeneratorOptions(const TDBGeneratorOptions& iOptions) { fGeneratorOptions = iOptions; }
  // "Run Script...": the script runs with the hour as its playlist.
  void RunScript(const std::string& iFilename);

  // "Auto Save Playlist": every 2 seconds on the program's clock a changed
  // hour is saved; a save that fails is tried again at the next tick and
  // shows nothing (the merge of someone else's save comes by its notice).
  void SetAutoSave(bool iOn);
  bool AutoSave() const;
  // "Wait for hard fixed time items" and "Wait for soft fixed time items":
  // the times of the hour shown as the playout will wait for them.
  void SetFixedTimeWaits(bool iHard, bool iSoft);
  bool WaitsForHard() const;
  bool WaitsForSoft() const;

  // The instance's network news: someone else's save of the shown hour
  // (another version than the one loaded) is merged into the page at once,
  // their changes kept beside the user's unsaved ones; what both changed is
  // put to "Conflict detected". True when the page merged.
  bool PlaylistChangedElsewhere(const TMessageRec& iMessage);

  // "%d items, total %s", or with a selection "%d items selected, %s, total %s".
  std::string StatusText();

  QDateEdit* DatePicker() const { return fDate; }
  QComboBox* HourList() const { return fHours; }
  QTabBar* SubPlaylistTabs() const { return fTabs; }
  QToolButton* HourButton(int iHour) const { return fHourButtons[iHour]; }
  QLabel* AttributesLabel() const { return fAttributesLabel; }
  // The panels the View menu shows or hides: the attributes, the hour buttons.
  QWidget* AttributesPanel() const { return fAttributesPanel; }
  QWidget* HourButtonsPanel() const { return fHourButtonsPanel; }
  QAction* SaveAction() const { return fSaveAction; }
  QAction* PreviousAction() const { return fPreviousAction; }
  QAction* NextAction() const { return fNextAction; }
  QAction* GoToAction() const { return fGoToAction; }
  QAction* ImportSingleAction() const { return fImportSingleAction; }
  QAction* ExportThisAction() const { return fExportThisAction; }
  QToolBar* ToolBar() const { return fToolBar; }

  // The page's status text changed (selection, content, hour).
  std::function<void()> OnStatusChange;
  // What opens a scheduler log file written for "This Playlist..." with its
  // associated program; the desktop's by default.
  std::function<void(const std::string&)> OpenLogFile;
  // "Go To...": what opens the playlist calendar (its choice comes back
  // through LoadSlot). Without it "Go To..." is hidden.
  void SetOnGoTo(std::function<void()> iGoTo);

protected:
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;

private:
  // The hour generated from the templates into the page, the save question
  // already answered, under a progress window "Generate playlist"; with a log
  // file the generator writes its reasons there and the file is opened after.
  bool GenerateHour(const std::array<std::string, 3>& iTemplates, const std::string& iLogFile = {});
  void BuildControls();
  void ShowSlot();
  void UpdateActions();
  void Message(const TMessageRec& iMessage);
  bool Guarded(const std::function<void()>& iTask);
  // The saved voice item imported into the library; false when the user
  // chose to go without the voice track.
  bool ImportVoiceTrack(const IPlaylistItemPtr& iVoice);

  IInstanceData& fInstance;
  std::shared_ptr<TDBAccess> fAccess;
  std::string fStation;
  const bool fMayEdit;
  TDBPlaylistEditCycle fCycle;
  std::map<std::string, std::string> fAttributes;
  bool fAttributesChanged = false;
  bool fShowing = false;  // the controls follow the hour: their signals load nothing
  std::function<void()> fOnGoTo;
  std::function<void()> fOnScheduler;
  TDBGeneratorOptions fGeneratorOptions;
  QMenu* fGenerateMenu = nullptr;
  QToolButton* fGenerateButton = nullptr;
  QAction* fSchedulerAction = nullptr;
  QAction* fThisPlaylistAction = nullptr;
  QAction* fInsertAdvertisingAction = nullptr;
  QAction* fUpdateAdvertisingAction = nullptr;
  std::function<IProgressIndicatorPtr(const std::string&)> fProgressSource;
  TDBMainTextPlaylistTreeView* fView = nullptr;
  QToolBar* fToolBar = nullptr;
  QAction* fPreviousAction = nullptr;
  QAction* fNextAction = nullptr;
  QAction* fGoToAction = nullptr;
  QAction* fSaveAction = nullptr;
  QAction* fMixEditorAction = nullptr;
  QAction* fVoiceTrackingAction = nullptr;
  QToolButton* fInsertButton = nullptr;
  QAction* fDeleteAction = nullptr;
  TMixEditorEvent fOnMixEditor;
  QPointer<QWidget> fVTRecorder;
  IPlaylistItemPtr fVTItemA, fVTItemB;
  QAction* fImportSingleAction = nullptr;
  QAction* fExportThisAction = nullptr;
  QDateEdit* fDate = nullptr;
  QComboBox* fHours = nullptr;
  QTabBar* fTabs = nullptr;
  QToolButton* fHourButtons[24] = {};
  QWidget* fAttributesPanel = nullptr;
  QWidget* fHourButtonsPanel = nullptr;
  QLabel* fAttributesLabel = nullptr;
  QAction* fEditAttributesAction = nullptr;
  std::unique_ptr<TVCLMessageQueue> fQueue;
  std::shared_ptr<IObservable> fInstanceObserved;
  class TClockTimer* fAutoSaveTimer = nullptr;
  void AutoSaveTick();
  std::string fLastAutoSaveError;
};

}  // namespace skarvel
