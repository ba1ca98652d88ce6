/*
 * Shows one station's playlist for one hour and one sub-playlist, and lets the user move between
 * hours, edit, generate, import, export and save. A change of hour, tab or station goes through
 * LoadSlot, which reads the attributes and then the playlist through fCycle and ends in ShowSlot.
 * ShowSlot writes the slot back into the controls while fShowing keeps their signals from loading
 * again. Items live in fCycle's playlist, attributes in fAttributes with a changed flag of their
 * own; saving writes the items first, then the attributes. Errors of user commands end in Guarded,
 * and hours saved elsewhere arrive through fQueue and are merged.
 */
#include "GUI/DB/DBPlaylistPage.h"

#include <QComboBox>
#include <QEvent>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QAction>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/ModuleInterfaces.h"
#include "Classes/objects/GeneralTools.h"
#include "Classes/objects/PersistentStorage.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/messages/GUIMessageQueue.h"
#include "Classes/messages/Messages.h"
#include "Classes/objects/UpdateObject.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "DB/DBAccess.h"
#include "DB/DBAdvertisingService.h"
#include "DB/DBGeneratePlaylistsAction.h"
#include "DB/DBPlaylists.h"
#include "DB/DBSchedulerRun.h"
#include "GUI/Browsers/DatabaseBrowsers.h"
#include "Instance/services/ObserveAdapter.h"
#include "GUI/DB/DBMergePlaylistsForm.h"
#include "GUI/DB/DBModalRunner.h"
#include "GUI/DB/DBSchedulerParametersForm.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/QtServices.h"
#include "GUI/Templates/DBSelectTemplatesForm.h"
#include "GUI/Item/AttributeEditor.h"
#include "Classes/lists/StringsAdapter.h"
#include "GUI/DB/DBPlaylistTreeView.h"
#include "GUI/Framework/ClockTimer.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/Translate.h"
#include "GUI/DB/DBImportFilesForm.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Item/SmallDialogs.h"
#include "DB/DBImportFiles.h"
#include "GUI/Main/MainWindowParts.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "Playlist/StandardAttributes.h"

namespace skarvel {

namespace {

QString Text(const char* iText) { return QString::fromStdString(Translate(iText)); }

// Drops the time of day; the hour is taken separately by HourOfSlot.
QDate ToQDate(TDateTime iValue) {
  const TDateTimeParts parts = DecodeDateTime(iValue);
  return QDate(parts.Year, parts.Month, parts.Day);
}

// Midnight of the date. Callers add the hour as a fraction of a day, so 15:00 is this value plus
// 15 / 24.0.
TDateTime FromQDate(const QDate& iDate) {
  TDateTime value = 0;
  TryEncodeDateTime({iDate.year(), iDate.month(), iDate.day(), 0, 0, 0, 0}, value);
  return value;
}

// Slots are sums of n / 24, which binary fractions hold only roughly, so 14:00 may be stored a
// hair before the hour and would decode as 13. Half a second (1 / 86400 / 2 of a day) is added
// first, which makes it 14.
int HourOfSlot(TDateTime iSlot) { return DecodeDateTime(iSlot + 1.0 / 86400 / 2).Hour; }

}  // namespace

// The order of the steps matters: the controls exist before the queue can deliver a message and
// before the first load, because UpdateActions and ShowSlot use them without a null test.
TDBPlaylistPage::TDBPlaylistPage(IInstanceData& iInstance, std::shared_ptr<TDBAccess> iAccess,
                                 const std::string& iStation, bool iMayEdit, QWidget* iParent)
    : QWidget(iParent),
      fInstance(iInstance),
      fAccess(iAccess),
      fStation(iStation),
      fMayEdit(iMayEdit),
      fCycle(iInstance, iAccess, iStation) {
  // The conflict question tells the other user's time as the user's locale writes it.
  fCycle.SetEditTimeText(DBLocaleDateTimeText);
  fGeneratorOptions.RunScript = DBPostprocessingScriptHook(iInstance);
  // A default that can be replaced; GenerateHour calls it after a run with a log file and skips it
  // when it is empty.
  OpenLogFile = [](const std::string& iPath) { OpenWithDesktop(iPath); };
  BuildControls();
  fQueue = std::make_unique<TVCLMessageQueue>(iInstance, QtMessageLoop(), "TDBPlaylistPage", false);
  fQueue->SetOnMessageEx([this](const TMessageRec& iMessage, int, bool) { Message(iMessage); });
  // Edits of the list itself come back as messages, which keep the Save action and the status up
  // to date whoever made the edit.
  if (auto observable = std::dynamic_pointer_cast<IObservable>(fCycle.GetContent())) fQueue->BeginObserve(observable);
  // Hours saved elsewhere arrive as the instance's network messages.
  if (auto adapter = iInstance.GetService<IObserveAdapter>()) {
    // The adapter is kept in fInstanceObserved so that the destructor ends the observation on the
    // very same object.
    fQueue->BeginObserve(adapter);
    fInstanceObserved = adapter;
  }
  // The current hour of the first sub-playlist.
  Guarded([&] { LoadSlot(0, true, TruncateToHour(Now())); });
  // LoadSlot calls this itself when it succeeds; after a failed first load this call is what
  // brings the actions into a proper state.
  ShowSlot();
}

// The queue's handler captures this page. Both observations end first and the queue is destroyed
// here, while the members the handler uses still exist.
TDBPlaylistPage::~TDBPlaylistPage() {
  if (fQueue)
    if (auto observable = std::dynamic_pointer_cast<IObservable>(fCycle.GetContent())) fQueue->EndObserve(observable);
  if (fQueue && fInstanceObserved) fQueue->EndObserve(fInstanceObserved);
  fQueue.reset();
}

// Builds the page from top to bottom: tool bar, date and hour choice, hour buttons, sub-playlist
// tabs, the list and the attributes line. Handlers that may throw are wrapped in Guarded, since an
// exception must not travel through Qt's event handling.
void TDBPlaylistPage::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  fToolBar = new QToolBar(this);
  fToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  layout->addWidget(fToolBar);
  fPreviousAction = fToolBar->addAction(Text("Previous"), this, [this] { Guarded([this] { Previous(); }); });
  fNextAction = fToolBar->addAction(Text("Next"), this, [this] { Guarded([this] { Next(); }); });
  fGoToAction = fToolBar->addAction(Text("Go To..."), this, [this] { Guarded([this] { GoTo(); }); });
  // Hidden until SetOnGoTo supplies a handler.
  fGoToAction->setVisible(false);
  fToolBar->addSeparator();
  // Needs no Guarded here: SavePlaylist guards its own work and reports the failure itself.
  fSaveAction = fToolBar->addAction(Text("Save"), this, [this] { SavePlaylist(); });
  fMixEditorAction = fToolBar->addAction(Text("Mix Editor"), this, [this] { Guarded([this] { MixEditorSelection(); }); });
  fMixEditorAction->setVisible(false);
  fVoiceTrackingAction = fToolBar->addAction(Text("VT"), this, [this] { Guarded([this] { OpenVoiceTracking(); }); });
  // Decided once, when the page is built; OpenVoiceTracking looks the adapter up again and throws
  // if there is none.
  fVoiceTrackingAction->setVisible(FindVTRecorderWindowAdapter(fInstance) != nullptr);
  fInsertButton = new QToolButton(fToolBar);
  fInsertButton->setText(Text("Insert"));
  fInsertButton->setPopupMode(QToolButton::InstantPopup);
  auto* insertMenu = new QMenu(fInsertButton);
  // One entry for each registered class of addable items. The class ID is copied into the handler
  // because the loop's variables are gone when the entry is chosen.
  for (const auto& c : fInstance.GetFactory().GetClasses(IAddablePlaylistItem::IID)) {
    const std::string classID = c->GetClassID();
    insertMenu->addAction(QString::fromStdString(Translate(c->GetClassDescription())), this,
                          [this, classID] { InsertNewItem(classID); })
        ->setData(QString::fromStdString(classID));
  }
  fInsertButton->setMenu(insertMenu);
  fToolBar->addWidget(fInsertButton);
  fDeleteAction = fToolBar->addAction(Text("Delete"), this, [this] {
    // The actions and the status are refreshed after a failed delete too, as Guarded returns
    // normally in both cases.
    Guarded([this] { fView->DeleteSelection(); });
    UpdateActions();
    if (OnStatusChange) OnStatusChange();
  });
  fToolBar->addSeparator();
  fGenerateButton = new QToolButton(fToolBar);
  fGenerateButton->setText(Text("Generate"));
  // A click on the button itself starts the scheduler handler; only the arrow opens the menu.
  fGenerateButton->setPopupMode(QToolButton::MenuButtonPopup);
  fGenerateMenu = new QMenu(fGenerateButton);
  fSchedulerAction = fGenerateMenu->addAction(Text("Scheduler"), this, [this] {
    if (fOnScheduler) fOnScheduler();
  });
  fSchedulerAction->setVisible(false);
  fThisPlaylistAction =
      fGenerateMenu->addAction(Text("This Playlist..."), this, [this] { Guarded([this] { GenerateThisPlaylist(); }); });
  fGenerateMenu->addSeparator();
  fInsertAdvertisingAction = fGenerateMenu->addAction(Text("Insert Advertising"), this,
                                                      [this] { Guarded([this] { InsertAdvertising(); }); });
  fUpdateAdvertisingAction = fGenerateMenu->addAction(Text("Update Advertising"), this,
                                                      [this] { Guarded([this] { UpdateAdvertising(); }); });
  fInsertAdvertisingAction->setVisible(fInstance.GetService<IDBAdvertisingService>() != nullptr);
  fUpdateAdvertisingAction->setVisible(fInstance.GetService<IDBAdvertisingUpdate>() != nullptr);
  // The sixth and last fixed entry, counting separators. FillTemplateMenu keeps indexes 0 to 5 and
  // rebuilds the rest, so an entry added or removed above needs its start index changed as well.
  fGenerateMenu->addSeparator();
  // The template entries are read anew at each opening, so they fit the station, hour and
  // sub-playlist shown at that moment.
  connect(fGenerateMenu, &QMenu::aboutToShow, this, [this] { Guarded([this] { FillTemplateMenu(); }); });
  fGenerateButton->setMenu(fGenerateMenu);
  connect(fGenerateButton, &QToolButton::clicked, this, [this] {
    if (fOnScheduler) fOnScheduler();
  });
  fToolBar->addWidget(fGenerateButton);
  auto* importButton = new QToolButton(fToolBar);
  importButton->setText(Text("Import"));
  importButton->setPopupMode(QToolButton::InstantPopup);
  auto* importMenu = new QMenu(importButton);
  fImportSingleAction =
      importMenu->addAction(Text("Single Playlist..."), this, [this] { Guarded([this] { ImportSinglePlaylist(); }); });
  importButton->setMenu(importMenu);
  fToolBar->addWidget(importButton);
  auto* exportButton = new QToolButton(fToolBar);
  exportButton->setText(Text("Export"));
  exportButton->setPopupMode(QToolButton::MenuButtonPopup);
  auto* exportMenu = new QMenu(exportButton);
  fExportThisAction =
      exportMenu->addAction(Text("This Playlist..."), this, [this] { Guarded([this] { ExportThisPlaylist(); }); });
  exportMenu->setDefaultAction(fExportThisAction);
  exportButton->setMenu(exportMenu);
  connect(exportButton, &QToolButton::clicked, this, [this] { Guarded([this] { ExportThisPlaylist(); }); });
  fToolBar->addWidget(exportButton);

  auto* choice = new QHBoxLayout();
  choice->setContentsMargins(4, 2, 4, 2);
  fDate = new QDateEdit(this);
  fDate->setCalendarPopup(true);
  fDate->setDisplayFormat(QLocale().dateFormat(QLocale::LongFormat));
  choice->addWidget(fDate);
  fHours = new QComboBox(this);
  // The entry's index is the hour, which the handlers below and ShowSlot rely on.
  for (int hour = 0; hour < 24; ++hour) fHours->addItem(QString::asprintf("%02d:00", hour));
  choice->addWidget(fHours);
  choice->addStretch(1);
  layout->addLayout(choice);
  // dateChanged also fires when ShowSlot sets the date, hence the fShowing test. The hour stays as
  // chosen in the combo box. ShowSlot afterwards puts the old date back if the load was refused or
  // failed.
  connect(fDate, &QDateEdit::dateChanged, this, [this](const QDate& iDate) {
    if (fShowing) return;
    Guarded([&] { LoadSlot(SubPlaylist(), false, FromQDate(iDate) + fHours->currentIndex() / 24.0); });
    ShowSlot();
  });
  // activated is emitted for the user's choice but not for setCurrentIndex, so no fShowing test is
  // needed here.
  connect(fHours, &QComboBox::activated, this, [this](int iHour) {
    Guarded([&] { LoadSlot(SubPlaylist(), false, FromQDate(fDate->date()) + iHour / 24.0); });
    ShowSlot();
  });

  fHourButtonsPanel = new QWidget(this);
  auto* hourPanel = new QHBoxLayout(fHourButtonsPanel);
  hourPanel->setContentsMargins(4, 0, 4, 2);
  hourPanel->setSpacing(1);
  for (int hour = 0; hour < 24; ++hour) {
    auto* button = new QToolButton(this);
    button->setText(QString::asprintf("%02d", hour));
    button->setCheckable(true);
    // Checking one hour releases the others. ShowSlot presses buttons with setChecked, which does
    // not emit clicked and so starts no load.
    button->setAutoExclusive(true);
    connect(button, &QToolButton::clicked, this, [this, hour] {
      Guarded([&] { LoadSlot(SubPlaylist(), false, FromQDate(fDate->date()) + hour / 24.0); });
      // A refused load presses the shown hour's button again.
      ShowSlot();
    });
    fHourButtons[hour] = button;
    hourPanel->addWidget(button);
  }
  // Not checkable, so it stays out of the exclusive group of the hours.
  auto* now = new QToolButton(this);
  now->setText(Text("Now"));
  connect(now, &QToolButton::clicked, this, [this] {
    Guarded([this] { GoToNow(); });
    ShowSlot();
  });
  hourPanel->addWidget(now);
  hourPanel->addStretch(1);
  layout->addWidget(fHourButtonsPanel);

  fTabs = new QTabBar(this);
  fTabs->setExpanding(false);
  fTabs->setDrawBase(false);
  // A failing read leaves this array empty; the page then gets the single tab "Main". Tab 0
  // therefore exists in either case, and a tab's index serves as the sub-playlist's number.
  TDBSubPlaylistInfoArray subPlaylists;
  Guarded([&] { subPlaylists = fAccess->GetSubPlaylists(); });
  for (const auto& info : subPlaylists) fTabs->addTab(QString::fromStdString(info.Name));
  if (fTabs->count() == 0) fTabs->addTab(Text("Main"));
  // Connected after the tabs are added, because adding the first tab makes it current and would
  // start a load. fShowing covers the later changes made by ShowSlot, and -1 means no tab is
  // current.
  connect(fTabs, &QTabBar::currentChanged, this, [this](int iTab) {
    if (fShowing || iTab < 0) return;
    Guarded([&] { LoadSlot(iTab, false, Slot()); });
    ShowSlot();
  });
  layout->addWidget(fTabs);

  fView = new TDBMainTextPlaylistTreeView(fInstance, fAccess, fCycle.GetContent(), this,
                                          "DBMainPlaylist " + fAccess->GetDatabaseUniqueID());
  fView->SetCurrentStation(fStation);
  fView->SetReadOnly(!fMayEdit);
  layout->addWidget(fView, 1);
  // StatusText reports count and duration of the selection, so a change of selection is a change
  // of status.
  connect(fView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (OnStatusChange) OnStatusChange();
  });

  fAttributesPanel = new QWidget(this);
  auto* attributes = new QHBoxLayout(fAttributesPanel);
  attributes->setContentsMargins(4, 2, 4, 2);
  fAttributesLabel = new QLabel(fAttributesPanel);
  fAttributesLabel->setWordWrap(true);
  // A double click on the text edits the attributes, as the button does.
  fAttributesLabel->installEventFilter(this);
  attributes->addWidget(fAttributesLabel, 1);
  auto* editAttributes = new QToolButton(fAttributesPanel);
  // Button and double click share this action, so its enabled state rules both ways of editing.
  fEditAttributesAction = new QAction(Text("Edit Attributes..."), this);
  connect(fEditAttributesAction, &QAction::triggered, this, [this] { Guarded([this] { EditAttributes(); }); });
  editAttributes->setDefaultAction(fEditAttributesAction);
  attributes->addWidget(editAttributes);
  layout->addWidget(fAttributesPanel);
}

// The double click on the label is consumed even when the action is disabled; other events go on
// to the base class.
bool TDBPlaylistPage::eventFilter(QObject* iWatched, QEvent* iEvent) {
  if (iWatched == fAttributesLabel && iEvent->type() == QEvent::MouseButtonDblClick) {
    if (fEditAttributesAction->isEnabled()) fEditAttributesAction->trigger();
    return true;
  }
  return QWidget::eventFilter(iWatched, iEvent);
}

// An empty handler hides the tool bar's action again. The view gets a copy, so both places start
// the same handler.
void TDBPlaylistPage::SetOnMixEditor(TMixEditorEvent iEvent) {
  fOnMixEditor = std::move(iEvent);
  fMixEditorAction->setVisible(fOnMixEditor != nullptr);
  fView->SetOnMixEditor(fOnMixEditor);
}

void TDBPlaylistPage::MixEditorSelection() {
  if (fOnMixEditor) fOnMixEditor(fView->GetSelection(), false);
}

// Keeps to one recorder window: while one is there it is brought to the front with the items it
// was opened for, whatever is selected now. The exceptions below are shown by the Guarded of the
// tool bar action.
void TDBPlaylistPage::OpenVoiceTracking() {
  if (fVTRecorder) {
    fVTRecorder->show();
    fVTRecorder->raise();
    fVTRecorder->activateWindow();
    return;
  }
  IVTRecorderWindowAdapterPtr adapter = FindVTRecorderWindowAdapter(fInstance);
  if (!adapter) throw EMessage(Translate("Voice tracking is not available in this program."));
  if (!fMayEdit) throw EMessage(Translate("Voice tracks go only into playlists you may edit."));
  IPlaylistItemPtr itemA, itemB;
  fView->GetVTItems(itemA, itemB);
  // The recorder may report after this page is gone; the guarded pointer is then null and the
  // result is dropped.
  QPointer<TDBPlaylistPage> self(this);
  fVTRecorder = adapter->OpenRecorderWindow(window(), fInstance, itemA, itemB, [self](const TVoiceTrackResult& iResult) {
    if (self) self->VoiceTrackingSuccess(iResult);
  });
  // Kept until VoiceTrackingSuccess, which writes the recorder's changes back to these two and
  // places the voice track behind the first.
  fVTItemA = itemA;
  fVTItemB = itemB;
}

void TDBPlaylistPage::VoiceTrackingSuccess(const TVoiceTrackResult& iResult) {
  // Forgotten whatever becomes of this take.
  const IPlaylistItemPtr itemA = std::exchange(fVTItemA, nullptr);
  const IPlaylistItemPtr itemB = std::exchange(fVTItemB, nullptr);
  Guarded([&] {
    // Without a voice track nothing changes, the neighbours included.
    if (!iResult.ItemVT) return;
    // The results are written into the existing items instead of replacing them, so the objects in
    // the playlist stay the same and IndexOf can find item A below.
    if (itemA && iResult.ItemA) itemA->Assign(iResult.ItemA);
    if (itemB && iResult.ItemB) itemB->Assign(iResult.ItemB);
    // The import runs only when the database's option asks for it. A false answer ends the task
    // here, and the voice track is not inserted.
    if (iResult.ItemMic && fAccess->GetOptions().Contains(dboImportVoiceTracks) && !ImportVoiceTrack(iResult.ItemMic))
      return;
    IPlaylistPtr content = Content();
    {
      TUpdateScope update(*content);
      // The voice track goes right behind item A: with A at index 4 it becomes index 5. Without an
      // A, or when A has left the playlist meanwhile, the index is -1 and the track goes to the
      // end.
      const int index = itemA ? content->IndexOf(itemA) : -1;
      content->Insert(index < 0 ? content->GetCount() : index + 1, iResult.ItemVT);
      update.End();
    }
    iResult.ItemVT->SetCustomized(true);
    const std::string database = fAccess->GetDatabaseUniqueID();
    // The neighbours are marked only when they come from this page's database; the voice track
    // above is marked in any case.
    for (const IPlaylistItemPtr& item : {itemB, itemA})
      if (item && item->GetDatabase() == database) item->SetCustomized(true);
  });
  UpdateActions();
  if (OnStatusChange) OnStatusChange();
}

// Creates an item of the class, asks for a stream URL where AskStreamURL wants one, and opens the
// item editor. The playlist is untouched until OK, so giving up at any stage before leaves it as
// it was. True means the item was inserted.
bool TDBPlaylistPage::InsertNewItem(const std::string& iClassID) {
  if (!fMayEdit) return false;
  IPlaylistItemPtr item;
  if (!Guarded([&] {
        item = std::dynamic_pointer_cast<IPlaylistItem>(
            fInstance.GetFactory().CreateObjectByClassID(IAddablePlaylistItem::IID, iClassID));
      }) ||
      !item || !AskStreamURL(fInstance, item))
    return false;
  // Set right after the insertion, so an error while focusing the new row still returns true.
  bool inserted = false;
  Guarded([&] {
    TEditPlaylistItemForm dialog(this, fInstance, item, omFirst, false, false, false, fAccess, fStation);
    dialog.SetIsNew(true);
    if (RunDBDialog(dialog) != QDialog::Accepted) return;
    // Where the view inserts when OK was pressed: the focus may have moved meanwhile.
    IPlaylistPtr content = Content();
    // Forces the view's index into the list: -1 becomes 0, and 12 in a list of 10 items becomes
    // 10, the end.
    const int index = std::clamp(fView->GetInsertIndex(), 0, content->GetCount());
    {
      TUpdateScope update(*content);
      content->Insert(index, item);
      update.End();
    }
    inserted = true;
    // The rows follow the list's messages; the new one is focused now.
    fView->Model().Reconcile();
    // Must run before the search below, or the new item might have no row yet.
    fView->Rows().Sync();
    // The row is found by the item, not by the insertion index, so the view's rows need not match
    // the list's positions.
    for (int row = 0; row < fView->model()->rowCount(); ++row)
      if (fView->ItemAt(row) == item) {
        fView->setCurrentIndex(fView->model()->index(row, 0));
        break;
      }
  });
  UpdateActions();
  if (OnStatusChange) OnStatusChange();
  return inserted;
}

// True tells the caller to go on with the insertion: the voice was imported, or the user agreed to
// go without. An error and a cancelled import both lead to that question, the error after its
// message.
bool TDBPlaylistPage::ImportVoiceTrack(const IPlaylistItemPtr& iVoice) {
  IPlaylistItemPtr imported;
  try {
    imported = ImportVoiceTrackIntoLibrary(this, fInstance, fAccess, fStation, iVoice);
  } catch (const std::exception& e) {
    if (auto log = fInstance.GetSystemLog()) log->Log(lcError, e.what());
    ShowOKMessage(e.what(), mbiError, false);
  }
  if (imported) {
    // Written into the same object, so whoever holds iVoice now sees the library's item.
    iVoice->Assign(imported);
    return true;
  }
  return ConfirmYesNo(Translate("Do you really want to skip the import to the library?"), false);
}

void TDBPlaylistPage::SetOnGoTo(std::function<void()> iGoTo) {
  fOnGoTo = std::move(iGoTo);
  fGoToAction->setVisible(fOnGoTo != nullptr);
}

// Logs and shows any std::exception; other thrown types pass through. True means only that the
// task ended without an exception: a LoadSlot the user refused inside it still gives true, so
// tasks report their own result in a captured variable.
bool TDBPlaylistPage::Guarded(const std::function<void()>& iTask) {
  try {
    iTask();
    return true;
  } catch (const std::exception& e) {
    if (auto log = fInstance.GetSystemLog()) log->Log(lcError, e.what());
    ShowOKMessage(e.what(), mbiError, false);
    return false;
  }
}

// Items and attributes are tracked apart; either one makes the hour count as modified.
bool TDBPlaylistPage::Changed() { return fCycle.GetChanged() || fAttributesChanged; }

// False means the shown hour was kept, because it was the one asked for or the user did not let it
// go. iForce skips both tests and so drops unsaved changes without a question. The attributes
// belong to station and hour, not to the sub-playlist, so another tab of the same hour reads the
// same ones.
bool TDBPlaylistPage::LoadSlot(int iSubPlaylist, bool iForce, TDateTime iSlot) {
  const TDateTime slot = DBPlaylistSlotOf(iSlot);
  if (!iForce) {
    // Compared within one second (1 / 86400 of a day), because sums of n / 24 for the same hour
    // may differ in their last bits.
    if (std::fabs(slot - Slot()) < 1.0 / 86400 && iSubPlaylist == SubPlaylist()) return false;
    if (!AskSavePlaylist()) return false;
  }
  // Read before anything changes: a failing read leaves the shown hour whole.
  std::map<std::string, std::string> attributes = fAccess->GetPlaylistAttributes(fStation, slot);
  // If this throws, fAttributes and its flag still describe the hour shown, since they are
  // replaced only afterwards.
  fCycle.Load(slot, iSubPlaylist);
  fAttributes = std::move(attributes);
  fAttributesChanged = false;
  ShowSlot();
  return true;
}

// True means the caller may replace the content. "No" leaves the changes and the flags as they
// are, so the caller must really load over them. A failed save counts as a refusal, which keeps
// the changes from being lost.
bool TDBPlaylistPage::AskSavePlaylist() {
  if (!Changed()) return true;
  switch (ConfirmYesNoCancel(Translate("Playlist has been modified. Save it?"))) {
    case mrYes: return SavePlaylist();
    case mrNo: return true;
    default: return false;
  }
}

bool TDBPlaylistPage::SavePlaylist() {
  if (!fMayEdit) return false;
  const bool saved = Guarded([this] {
    // A save that was not carried out is turned into an exception, so that Guarded reports it, the
    // attributes are not written and the caller gets false.
    if (!fCycle.SaveMerging(MergeConflictQuestion(this, fInstance))) throw Exception(Translate("The playlist was not saved."));
    if (fAttributesChanged) {
      fAccess->SavePlaylistAttributes(fStation, Slot(), fAttributes);
      // Cleared only after the write, so after an error the attributes still count as changed and
      // are written by the next save.
      fAttributesChanged = false;
    }
  });
  UpdateActions();
  if (OnStatusChange) OnStatusChange();
  return saved;
}

// Does not ask about unsaved changes, as the load is forced; a caller that wants to keep them
// calls AskSavePlaylist first. The new station is set before the load because LoadSlot reads the
// attributes with fStation.
void TDBPlaylistPage::SetStation(const std::string& iStation) {
  if (iStation == fStation) return;
  fStation = iStation;
  fCycle.SetStation(iStation);
  fView->SetCurrentStation(iStation);
  Guarded([this] { LoadSlot(SubPlaylist(), true, Slot()); });
  ShowSlot();
}

// Replaces the whole set and marks it changed without comparing, so even equal values enable Save.
void TDBPlaylistPage::SetAttributes(std::map<std::string, std::string> iAttributes) {
  fAttributes = std::move(iAttributes);
  fAttributesChanged = true;
  ShowSlot();
}

// The dialog works on lines of the form "name=value", so the map is written to such a list and
// read back after OK. The result goes to SetAttributes and is stored by the next save, not here.
bool TDBPlaylistPage::EditAttributes() {
  if (!fMayEdit) return false;
  TEditAttributesForm dialog(this, fInstance, fAccess->GetPlaylistStandardAttributes(), nullptr);
  dialog.SetDBAccess(fAccess);
  IStringsPtr values = TStringsAdapter::Create();
  for (const auto& [name, value] : fAttributes) values->Add(name + "=" + value);
  dialog.SetValues(values);
  if (RunDBDialog(dialog) != QDialog::Accepted) return false;
  std::map<std::string, std::string> edited;
  IStringsPtr result = dialog.GetValues();
  // No list from the dialog gives an empty set. If a name occurs twice, the later line wins.
  for (int i = 0; result && i < result->GetCount(); ++i) edited[result->GetName(i)] = result->GetValueFromIndex(i);
  SetAttributes(std::move(edited));
  return true;
}

// Text such as "Genre: Pop, Mood: calm", in the order of the names, as the map sorts them. If the
// standard attributes cannot be read, known stays null and the values appear unformatted.
std::string TDBPlaylistPage::AttributesText() const {
  IStandardAttributeListPtr known;
  try {
    known = fAccess->GetPlaylistStandardAttributes();
  } catch (const std::exception&) {
    // shown as stored
  }
  std::string text;
  for (const auto& [name, value] : fAttributes) {
    if (!text.empty()) text += ", ";
    // A playlist standard attribute's value is shown after its kind.
    IStandardAttributePtr attribute = known ? known->FindByName(name) : nullptr;
    text += name + ": " + (attribute ? FormatAttributeValue(attribute->GetKind(), value) : value);
  }
  return text;
}

// One hour is 1 / 24 of a day, so a step back from 00:00 reaches 23:00 of the day before without
// further care. These three methods may throw; their buttons wrap them in Guarded.
void TDBPlaylistPage::Previous() { LoadSlot(SubPlaylist(), false, Slot() - 1.0 / 24); }
void TDBPlaylistPage::Next() { LoadSlot(SubPlaylist(), false, Slot() + 1.0 / 24); }
void TDBPlaylistPage::GoToNow() { LoadSlot(SubPlaylist(), false, TruncateToHour(Now())); }

void TDBPlaylistPage::GoTo() {
  if (fOnGoTo) fOnGoTo();
}

// Loads over the content of the shown hour, so unsaved changes are asked about first. The result
// is left unsaved.
bool TDBPlaylistPage::ImportSinglePlaylist() {
  if (!fMayEdit || !AskSavePlaylist()) return false;
  IPlaylistPtr content = Content();
  if (!SelectAndLoadPlaylist(fInstance, content, Translate("Import Playlist"), fAccess, nullptr, false)) return false;
  // Ties the imported items to the hour shown, whatever time the list had before.
  content->SetBaseTime(Slot());
  UpdateActions();
  return true;
}

// Exports the list as it stands, unsaved edits included, and needs no right to edit. The suggested
// file name is made of the slot's year, month, day and hour.
bool TDBPlaylistPage::ExportThisPlaylist() {
  std::string filename;
  IPlaylistExporterPtr exporter;
  if (!SelectPlaylistExporter(fInstance, Translate("Save playlist"), nullptr, filename, exporter,
                              FormatDateTimeText("yyyy-mm-dd-hh", Slot())))
    return false;
  exporter->SavePlaylist(Content(), filename, nullptr);
  return true;
}

// With nothing selected it gives the count and total of the hour, otherwise those of the selection
// and the hour's total. Two different durations are used, the list's effective one and the sum of
// the items' playback durations, so selecting everything need not give two equal times.
std::string TDBPlaylistPage::StatusText() {
  IPlaylistPtr content = Content();
  int count = 0;
  TTimeValue total = 0;
  {
    // Count and total are read under one scope so that they describe the same state of the list.
    TReadScope read(*content);
    count = content->GetCount();
    total = content->GetEffectiveDuration();
  }
  const IPlaylistPtr selection = fView->GetSelection();
  if (selection->GetCount() == 0)
    return TranslateFmt("%s items, total %s", {std::to_string(count), FormatSecondsHMS(total)});
  TTimeValue selected = 0;
  for (int i = 0; i < selection->GetCount(); ++i) selected += selection->GetItem(i)->GetEffectivePlaybackDuration();
  return TranslateFmt("%s items selected, %s, total %s",
                      {std::to_string(selection->GetCount()), FormatSecondsHMS(selected), FormatSecondsHMS(total)});
}

// Brings the controls in line with the slot really loaded. Handlers call it after a refused or
// failed load as well, which takes back the date, hour or tab the user had just chosen.
void TDBPlaylistPage::ShowSlot() {
  fShowing = true;
  const TDateTime slot = Slot();
  // 0 means no hour is loaded; date and hours then keep what they show.
  if (slot != 0) {
    fDate->setDate(ToQDate(slot));
    const int hour = HourOfSlot(slot);
    fHours->setCurrentIndex(hour);
    fHourButtons[hour]->setChecked(true);
  }
  // A sub-playlist without a tab leaves the current tab alone.
  if (SubPlaylist() < fTabs->count()) fTabs->setCurrentIndex(SubPlaylist());
  fAttributesLabel->setText(QString::fromStdString(AttributesText()));

  fShowing = false;
  UpdateActions();
  if (OnStatusChange) OnStatusChange();
}

// Without the right to edit, moving between hours and exporting stay possible, as their actions
// are not touched here. Save also needs a change, and Insert at least one class in its menu.
void TDBPlaylistPage::UpdateActions() {
  fSaveAction->setEnabled(fMayEdit && Changed());
  fVoiceTrackingAction->setEnabled(fMayEdit);
  fInsertButton->setEnabled(fMayEdit && !fInsertButton->menu()->isEmpty());
  fDeleteAction->setEnabled(fMayEdit);
  fImportSingleAction->setEnabled(fMayEdit);
  fThisPlaylistAction->setEnabled(fMayEdit);
  fInsertAdvertisingAction->setEnabled(fMayEdit);
  fUpdateAdvertisingAction->setEnabled(fMayEdit);
  fEditAttributesAction->setEnabled(fMayEdit);
  fGenerateButton->setEnabled(fMayEdit);
}

// The timer is made at the first call and then reused; switching off only stops it. It ticks every
// 2000 ms, and a tick without changes does nothing.
void TDBPlaylistPage::SetAutoSave(bool iOn) {
  if (!fAutoSaveTimer) {
    fAutoSaveTimer = new TClockTimer(this);
    fAutoSaveTimer->setInterval(2000);
    connect(fAutoSaveTimer, &TClockTimer::timeout, this, [this] { AutoSaveTick(); });
  }
  if (iOn)
    fAutoSaveTimer->start();
  else
    fAutoSaveTimer->stop();
}

bool TDBPlaylistPage::AutoSave() const { return fAutoSaveTimer && fAutoSaveTimer->isActive(); }

// Works without the user: it calls Save, not SaveMerging with its conflict question, and errors go
// to the log instead of a message box, which could otherwise appear every two seconds.
void TDBPlaylistPage::AutoSaveTick() {
  try {
    if (!fMayEdit || !Changed()) return;
    fCycle.Save();
    if (fAttributesChanged) {
      fAccess->SavePlaylistAttributes(fStation, Slot(), fAttributes);
      fAttributesChanged = false;
    }
    // Forgotten after a success, so the same error is logged again if it comes back later.
    fLastAutoSaveError.clear();
    UpdateActions();
    if (OnStatusChange) OnStatusChange();
  } catch (const std::exception& e) {
    // Tried again at the next tick; the log keeps why, once for each new reason.
    if (fLastAutoSaveError == e.what()) return;
    fLastAutoSaveError = e.what();
    if (auto log = fInstance.GetSystemLog()) log->Log(lcWarning, e.what());
  }
}

// Builds the option set from empty, so any backtiming option other than these two is cleared by
// the call.
void TDBPlaylistPage::SetFixedTimeWaits(bool iHard, bool iSoft) {
  TBacktimingOptions options;
  if (iHard) options.Include(btoWaitHard);
  if (iSoft) options.Include(btoWaitSoft);
  fCycle.GetMainPlaylist()->SetBacktimingOptions(options);
}

// Read from the playlist itself; the page keeps no copy that could get out of step.
bool TDBPlaylistPage::WaitsForHard() const {
  return fCycle.GetMainPlaylist()->GetBacktimingOptions().Contains(btoWaitHard);
}

bool TDBPlaylistPage::WaitsForSoft() const {
  return fCycle.GetMainPlaylist()->GetBacktimingOptions().Contains(btoWaitSoft);
}

// Without a handler the menu entry is hidden, while the Generate button stays and a click on it
// does nothing.
void TDBPlaylistPage::SetOnScheduler(std::function<void()> iScheduler) {
  fOnScheduler = std::move(iScheduler);
  fSchedulerAction->setVisible(fOnScheduler != nullptr);
}

namespace {

// A template's ID and name, per kind (hour, music, transitions).
using TDBTemplateName = std::pair<std::string, std::string>;
using TDBTemplateNames = std::array<std::vector<TDBTemplateName>, 3>;

// The templates of each kind of the station, by ID and name.
TDBTemplateNames ReadTemplateNames(TDBAccess& iAccess, const std::string& iStation) {
  // One request per kind. A missing reply or one that is not an array leaves that kind's list
  // empty, and elements that are not objects are skipped.
  TDBTemplateNames names;
  for (int kind = 0; kind < tkCount; ++kind) {
    auto list = iAccess.ProcessRequestForStation(
        "GET", std::string("/templates/") + DBTemplateRouteName(static_cast<TDBTemplateKind>(kind)) + "/items", iStation);
    if (list && list->GetType() == ptArray)
      for (const auto& element : *list->AsArray())
        if (element->GetType() == ptObject)
          names[static_cast<size_t>(kind)].emplace_back(element->AsObject()->FindString("ID", ""),
                                                        element->AsObject()->FindString("Name", ""));
  }
  return names;
}

}  // namespace

void TDBPlaylistPage::FillTemplateMenu() {
  // The fixed entries stay: "Scheduler", "This Playlist...", the
  // advertising's two between separators.
  const QList<QAction*> entries = fGenerateMenu->actions();
  // The old entries go before anything is read, so a failing request leaves the fixed entries
  // alone and not the templates of another station or hour.
  for (int i = 6; i < entries.size(); ++i) {
    fGenerateMenu->removeAction(entries[i]);
    entries[i]->deleteLater();
  }
  if (!fAccess->GetOptions().Contains(dboTemplatesMenu)) return;
  const TDBTemplateNames names = ReadTemplateNames(*fAccess, fStation);
  // The templates assigned to the shown slot, used below only to set entries in bold.
  const TDBSlotAssignment assigned = TDBTemplateAssignmentLookup(*fAccess, fStation, SubPlaylist()).Find(Slot(), false);
  // An hour template is required, as GenerateHour refuses to run without one, so there is nothing
  // to offer here.
  if (names[tkHour].empty()) {
    fGenerateMenu->addAction(Text("No templates available"))->setEnabled(false);
    return;
  }
  auto bold = [](QAction* iAction, bool iBold) {
    QFont font = iAction->font();
    font.setBold(iBold);
    iAction->setFont(font);
  };
  // The transitions' entries below a music entry (or "No music").
  auto addTransitions = [&](QMenu* iMenu, const std::string& iHour, const std::string& iMusic) {
    // The handlers capture copies: iHour and iMusic are references that end with this call, while
    // the entry is chosen later. An empty ID stands for "none" of that kind.
    QAction* none = iMenu->addAction(Text("No transitions"), this, [this, iHour, iMusic] {
      Guarded([&] { GenerateFromTemplates({iHour, iMusic, std::string()}); });
    });
    // The levels are marked independently: the assigned transitions are bold below each music
    // entry, not only on the assigned path.
    bold(none, assigned.Templates[tkTransitions].empty());
    iMenu->addSeparator();
    for (const auto& [id, name] : names[tkTransitions]) {
      QAction* entry = iMenu->addAction(QString::fromStdString(name), this, [this, iHour, iMusic, id = id] {
        Guarded([&] { GenerateFromTemplates({iHour, iMusic, id}); });
      });
      bold(entry, id == assigned.Templates[tkTransitions]);
    }
  };
  // Three levels: hour, music, transitions. With 2 hour, 3 music and 4 transitions templates, each
  // hour holds 4 submenus ("No music" and 3) of 5 entries each, 40 choices in all. Only the
  // innermost entries generate.
  for (const auto& [hourID, hourName] : names[tkHour]) {
    QMenu* hour = fGenerateMenu->addMenu(QString::fromStdString(hourName));
    bold(hour->menuAction(), hourID == assigned.Templates[tkHour]);
    QMenu* noMusic = hour->addMenu(Text("No music"));
    bold(noMusic->menuAction(), assigned.Templates[tkMusic].empty());
    addTransitions(noMusic, hourID, std::string());
    hour->addSeparator();
    for (const auto& [musicID, musicName] : names[tkMusic]) {
      QMenu* music = hour->addMenu(QString::fromStdString(musicName));
      bold(music->menuAction(), musicID == assigned.Templates[tkMusic]);
      addTransitions(music, hourID, musicID);
    }
  }
}

// The question about unsaved changes comes last, so the user is not asked when nothing can be
// generated anyway.
bool TDBPlaylistPage::GenerateFromTemplates(const std::array<std::string, 3>& iTemplates) {
  if (!fMayEdit || iTemplates[tkHour].empty() || !AskSavePlaylist()) return false;
  return GenerateHour(iTemplates);
}

// Overwrites the shown hour without asking; the callers check the right to edit and call
// AskSavePlaylist before. Empty music or transitions IDs mean none of that kind, and the result is
// left unsaved.
bool TDBPlaylistPage::GenerateHour(const std::array<std::string, 3>& iTemplates, const std::string& iLogFile) {
  if (iTemplates[tkHour].empty()) return false;
  TDBSlotAssignment assignment;
  assignment.Slot = Slot();
  for (size_t kind = 0; kind < 3; ++kind) assignment.Templates[kind] = iTemplates[kind];
  TDBSlotPlaylists generated;
  {
    // The inner scope gives up the progress indicator before the log file is opened and the
    // playlist is filled.
    auto progress = CreateProgressFormIndicator(fInstance, this, Translate("Generate playlist"), acNoErrors);
    generated = GenerateDBSlotPlaylists(fInstance, fAccess, fStation, SubPlaylist(), {assignment}, Slot(), iLogFile,
                                        fGeneratorOptions, progress);
  }
  // Comes before the test of the result, so the log is opened even when no playlist was generated.
  if (!iLogFile.empty() && OpenLogFile) OpenLogFile(iLogFile);
  // Nothing generated: the hour keeps its old content.
  if (generated.empty() || !generated.front().Playlist) return false;
  auto content = fCycle.GetMainPlaylist();
  {
    TUpdateScope update(*content);
    // The content is copied into the existing list, not exchanged for the new one, because the
    // view and the message queue are bound to that object.
    content->Copy(generated.front().Playlist);
    content->SetBaseTime(Slot());
    update.End();
  }
  UpdateActions();
  if (OnStatusChange) OnStatusChange();
  return true;
}

// The hour is asked about before the dialog opens, so a cancelled dialog may follow a save already
// made. Without the debug log the file name is empty and GenerateHour opens none.
bool TDBPlaylistPage::GenerateThisPlaylist() {
  if (!fMayEdit || !AskSavePlaylist()) return false;
  TDBSelectTemplatesForm dialog(this, SubPlaylist(), Slot(), fStation, fAccess, fInstance);
  if (RunDBDialog(dialog) != QDialog::Accepted) return false;
  const std::string logFile =
      dialog.GetDebugLogEnabled() ? DBSchedulerLogFileName(fInstance, *fAccess, fStation) : std::string();
  // Asked once, before the dialog.
  return GenerateHour({dialog.GetTemplateID(tkHour), dialog.GetTemplateID(tkMusic), dialog.GetTemplateID(tkTransitions)},
                      logFile);
}

namespace {

// The advertising containers among the playlist's items.
std::vector<IPlaylistItemPtr> AdContainersOf(const IPlaylistPtr& iPlaylist) {
  std::vector<IPlaylistItemPtr> containers;
  TReadScope read(*iPlaylist);
  for (int i = 0; i < iPlaylist->GetCount(); ++i)
    if (IPlaylistItemPtr item = iPlaylist->GetItem(i); std::dynamic_pointer_cast<IAdContainer>(item))
      containers.push_back(item);
  return containers;
}

// True when the container (or any region of a regional one) holds an item.
bool HoldsSpots(const IPlaylistItemPtr& iContainer) {
  // An item that aggregates nothing counts as empty.
  auto aggregated = std::dynamic_pointer_cast<IAggregatedPlaylistItem>(iContainer);
  return aggregated && !aggregated->IsContentEmpty();
}

}  // namespace

// What the service did is found by comparing the containers before and after its call. With 2
// before, 4 after and one new one filled, inserted is 2 and withSpots 1, and no message appears;
// messages come only when nothing was inserted or all new containers are empty.
bool TDBPlaylistPage::InsertAdvertising() {
  if (!fMayEdit) return false;
  auto service = fInstance.GetService<IDBAdvertisingService>();
  if (!service) throw Exception(Translate("Advertising cannot be inserted: the advertising module is not loaded."));
  IPlaylistPtr content = Content();
  const std::vector<IPlaylistItemPtr> before = AdContainersOf(content);
  service->InsertAdvertising(content, fAccess, Slot(), fStation);
  int inserted = 0, withSpots = 0;
  for (const IPlaylistItemPtr& container : AdContainersOf(content)) {
    // Compared by object, not by content: a container that was there before is not counted, even
    // if the service filled it.
    if (std::find(before.begin(), before.end(), container) != before.end()) continue;
    ++inserted;
    withSpots += HoldsSpots(container) ? 1 : 0;
  }
  UpdateActions();
  if (OnStatusChange) OnStatusChange();
  if (inserted == 0)
    ShowOKMessage(Translate("The playlist already holds every advertising block of this hour: nothing was inserted."),
                  mbiInformation, false);
  else if (withSpots == 0)
    ShowOKMessage(TranslateFmt("No spots are booked for this hour: %s empty advertising blocks were inserted.",
                               {std::to_string(inserted)}),
                  mbiWarning, false);
  return inserted > 0;
}

// Updates the containers in the shown list and leaves the result unsaved. Warnings of the service
// are shown first in one message, then the counts; true means at least one container changed.
bool TDBPlaylistPage::UpdateAdvertising() {
  if (!fMayEdit) return false;
  auto service = fInstance.GetService<IDBAdvertisingUpdate>();
  if (!service) throw Exception(Translate("Advertising cannot be updated: the advertising module is not loaded."));
  // The progress source is optional; without one the service gets a null indicator.
  IProgressIndicatorPtr progress = fProgressSource ? fProgressSource(Translate("Update Advertising")) : nullptr;
  TDBAdvertisingUpdateResult result;
  try {
    result = service->UpdateAdvertisingWithProgress(Content(), progress);
  } catch (...) {
    // The status bar is given back before the error is shown.
    progress.reset();
    throw;
  }
  progress.reset();
  UpdateActions();
  if (OnStatusChange) OnStatusChange();
  if (!result.Messages.empty()) {
    std::string text;
    for (const std::string& line : result.Messages) text += (text.empty() ? "" : "\n") + line;
    ShowOKMessage(text, mbiWarning, false);
  }
  ShowOKMessage(TranslateFmt("Advertising containers inspected: %d, changed: %d",
                             {std::to_string(result.Inspected), std::to_string(result.Changed)}),
                mbiInformation, false);
  return result.Changed > 0;
}

// Runs the script on the shown list itself, so its changes appear on the page unsaved. Both kinds
// of failure leave as exceptions, which the caller has to catch.
void TDBPlaylistPage::RunScript(const std::string& iFilename) {
  auto modules = fInstance.GetModules();
  auto scripting = modules ? std::dynamic_pointer_cast<IScriptingModule>(modules->Find(IScriptingModule::IID, false))
                           : nullptr;
  if (!scripting) throw Exception(Translate("Scripts cannot run: the scripting module is not loaded."));
  try {
    scripting->RunScript(iFilename, "", Content());
  } catch (const std::exception& e) {
    // Wrapped so that the message says it was the script that failed.
    throw Exception(TranslateFmt("Error running script: %s", {e.what()}));
  }
}

// True only when a merge took place. Messages about another database, hour, sub-playlist or
// station are ignored, as are all of them while no hour is loaded.
bool TDBPlaylistPage::PlaylistChangedElsewhere(const TMessageRec& iMessage) {
  if (Slot() == 0 ||
      !IsDBPlaylistChangeNotification(iMessage, fAccess->GetDatabaseID(), Slot(), SubPlaylist(), fStation))
    return false;
  // Our own save, or one already merged, names the version loaded.
  auto data = std::dynamic_pointer_cast<IPersistentStorage>(iMessage.ExtData)->AsObject();
  TDBPlaylistVersionInfo theirs;
  // A message without version information leaves theirs empty; the test below then does not hold
  // it back and the merge runs.
  if (IPersistentObjectPtr version; data->FindObject("VersionInfo", version) && version) theirs.Load(version);
  if (!theirs.Version.empty() && theirs.Version == fCycle.GetVersionInfo().Version) return false;
  // Merges the stored playlist into the shown one instead of reloading, so local edits are not
  // simply thrown away; conflicts go to the user's question.
  if (!fCycle.MergeWithStored(MergeConflictQuestion(this, fInstance))) return false;
  UpdateActions();
  if (OnStatusChange) OnStatusChange();
  return true;
}

// Network messages may lead to a merge; changes of the list or an item only refresh actions and
// status.
void TDBPlaylistPage::Message(const TMessageRec& iMessage) {
  // No exception leaves the queue's handler.
  try {
    if (iMessage.MessageType == MSG_NETWORKMSG) {
      // Errors of the merge are shown by Guarded. The outer handler catches what the refreshing
      // branch throws and only logs it.
      Guarded([&] { PlaylistChangedElsewhere(iMessage); });
    } else if (iMessage.MessageType == MSG_PLAYLIST_CHANGE || iMessage.MessageType == MSG_PLAYLIST_ITEMCHANGE) {
      UpdateActions();
      if (OnStatusChange) OnStatusChange();
    }
  } catch (const std::exception& e) {
    if (auto log = fInstance.GetSystemLog()) log->Log(lcError, e.what());
  }
}

}  // namespace skarvel
