/*
 * Edits one playlist item in a tabbed dialog that works on a clone of it; ApplyChanges copies the
 * clone back to the item on OK or when moving to a neighbour. The tabs are pages made from factory
 * classes, and LoadPages hands them the clone and hides those that do not support it. A single
 * preview player, built from the clone on first use, is shared by the bar, the buttons and the
 * pages, and must be released before another item is loaded or the file's tag is written. Open
 * dialogs stand in one static list, which the functions at the end search to open, close or toggle
 * an item's window.
 */
#include "GUI/Item/EditPlaylistItemForm.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/objects/ObservableInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "DB/Database.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/Translate.h"
#include "Instance/services/CommandInterfaces.h"
#include "Instance/services/UserSession.h"
#include "Playlist/FileNames.h"
#include "Playlist/ItemTools.h"
#include "Playlist/engine/AudioEngineInterfaces.h"
#include "Playlist/engine/CartwallInterfaces.h"

namespace skarvel {

namespace {

QString ItemDialogText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// Holds modal and non-modal dialogs alike, as plain pointers it does not own. Entries leave in the
// destructor, and for self-deleting dialogs already in done().
std::vector<TEditPlaylistItemForm*>& ItemDialogList() {
  static std::vector<TEditPlaylistItemForm*> list;
  return list;
}

constexpr const char* kItemDialogSection = "EditPlaylistItemDialog";
// One step above the 1000 that seeking and the playback timer scale by; SeekTo treats 1000 and
// 1001 alike.
constexpr int kPreviewBarMax = 1001;

// Without a user session the answer is no, so the export entries that ask here stay hidden.
bool UserMay(IInstanceData& iInstance, TUserTask iTask) {
  auto session = iInstance.GetService<IUserSession>();
  return session && session->UserCanPerformTask(iTask);
}

// False for an item that is no file item, and also for a file item whose name is of another
// location kind than flkFile.
bool IsLocalFileItem(const IPlaylistItemPtr& iItem) {
  auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(iItem);
  return file && GetFileLocationKind(file->GetFilename()) == flkFile;
}
constexpr const char* kItemDialogPosition = "EditPlaylistItem";

}  // namespace

// ---------------------------------------------------------------- page

TBaseEditPlaylistItemPageForm::TBaseEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance)
    : QWidget(iOwner), TBaseInstanceForm(iInstance, QtMessageLoop()) {}

// Releases first, so DoLoad starts from an emptied page even when the same page is loaded twice in
// a row. The item fields are set before DoLoad; if that throws they stay set, and the caller has
// to call ReleaseItem, as LoadPages does.
void TBaseEditPlaylistItemPageForm::LoadItem(const TEditPlaylistItemPageItemInfo& iInfo) {
  ReleaseItem();
  fItemInfo = iInfo;
  fItem = iInfo.Item;
  fOriginalItem = iInfo.OriginalItem;
  DoLoad();
}

// The fields are cleared before DoRelease, so an override finds no item any more. It also runs on
// pages that never held one, on a first load or for an unsupported item, so DoRelease must cope
// with having nothing to release.
void TBaseEditPlaylistItemPageForm::ReleaseItem() {
  fItem.reset();
  fOriginalItem.reset();
  fItemInfo = {};
  DoRelease();
}

// ---------------------------------------------------------------- dialog

TEditPlaylistItemForm::TEditPlaylistItemForm(QWidget* iOwner, IInstanceData& iInstance, IPlaylistItemPtr iInitialItem,
                                             TEditPlaylistItemOpenMode iOpenMode, bool iEndMon, bool iReadOnly,
                                             bool iAllowPrevNext, IDBAccessPtr iContextDBAccess,
                                             std::string iCurrentStation)
    : QDialog(iOwner),
      TBaseInstanceForm(iInstance, QtMessageLoop()),
      fInitialItem(std::move(iInitialItem)),
      fContextDBAccess(std::move(iContextDBAccess)),
      fCurrentStation(std::move(iCurrentStation)),
      fOpenMode(iOpenMode),
      fEndMon(iEndMon),
      fReadOnly(iReadOnly),
      fAllowPrevNext(iAllowPrevNext) {
  // A missing item is refused before any widget is built, since the rest of the constructor and
  // the later methods use the item without asking.
  if (!fInitialItem) throw Exception("No item to edit");
  setWindowTitle(ItemDialogText("Edit Playlist Item"));
  setMinimumSize(780, 570);
  resize(780, 570);
  auto* layout = new QVBoxLayout(this);
  fTabs = new QTabWidget(this);
  layout->addWidget(fTabs, 1);
  auto* bar = new QHBoxLayout();
  fPreviewPanel = new QWidget(this);
  auto* preview = new QHBoxLayout(fPreviewPanel);
  preview->setContentsMargins(0, 0, 0, 0);
  fPlay = new QPushButton(fPreviewPanel);
  fPlay->setFlat(true);
  fPlay->setFixedSize(29, 29);
  fPlay->setToolTip(ItemDialogText("Start/Pause playback"));
  fBar = new QSlider(Qt::Horizontal, fPreviewPanel);
  fBar->setMinimumWidth(160);
  fBar->setRange(0, kPreviewBarMax);
  fBar->setPageStep(10);
  fBar->setTickInterval(10);
  fEndMonButton = new QPushButton(fPreviewPanel);
  fEndMonButton->setFlat(true);
  fEndMonButton->setFixedSize(29, 29);
  fEndMonButton->setToolTip(ItemDialogText("END MON"));
  fEndMonButton->setIcon(ItemDialogIcon("end_2x"));
  preview->addWidget(fPlay);
  preview->addWidget(fBar, 1);
  preview->addWidget(fEndMonButton);
  bar->addWidget(fPreviewPanel, 1);
  connect(fPlay, &QPushButton::clicked, this, [this] { PlayPause(); });
  connect(fEndMonButton, &QPushButton::clicked, this, [this] { EndMon(); });
  // valueChanged comes for moves by the user and for setValue calls from code alike. fDontSeek
  // marks the latter, so that showing the position does not turn into a seek.
  connect(fBar, &QSlider::valueChanged, this, [this](int iValue) {
    if (!fDontSeek) SeekTo(iValue);
  });
  fExport = new QPushButton(ItemDialogText("Export..."), this);
  fExport->setMinimumWidth(90);
  fExportMenu = new QMenu(fExport);
  const char* const exportCaptions[] = {"Export to File Tag", "Export to SMD File", "Export to Database",
                                        "Re-read File Tag",   "Re-read SMD File",   "Re-read from Database"};
  // The enum value is the index into both the captions and fExportActions, so the captions must
  // keep the order of TItemExport. The separator goes in front of the first re-read entry.
  for (int e = ieFileTag; e <= ieReReadDatabase; ++e) {
    if (e == ieReReadFileTag) fExportMenu->addSeparator();
    fExportActions[e] = fExportMenu->addAction(ItemDialogText(exportCaptions[e]));
    connect(fExportActions[e], &QAction::triggered, this, [this, e] { Export(static_cast<TItemExport>(e)); });
  }
  fExport->setMenu(fExportMenu);
  // Rights decide what is shown, here and once; UpdateExportMenu decides per item what is enabled.
  fExportActions[ieFileTag]->setVisible(UserMay(Instance(), utSaveToTag));
  fExportActions[ieSMD]->setVisible(UserMay(Instance(), utSaveToSMD));
  fExportActions[ieDatabase]->setVisible(UserMay(Instance(), utSaveToDatabase));
  // The button goes when the user may use none of the three exports, and the re-read entries go
  // with it, as they have no rights check of their own.
  fExport->setVisible(fExportActions[ieFileTag]->isVisible() || fExportActions[ieSMD]->isVisible() ||
                      fExportActions[ieDatabase]->isVisible());
  fPlaybackTimer = new TClockTimer(this);
  connect(fPlaybackTimer, &TClockTimer::timeout, this, [this] { PlaybackTimer(); });
  fPlaybackTimer->start(100);
  // Puts the normal caption back after ShowExportDone has changed it to "Done".
  fExportTimer = new TClockTimer(this);
  fExportTimer->setSingleShot(true);
  connect(fExportTimer, &TClockTimer::timeout, this, [this] { fExport->setText(ItemDialogText("Export...")); });
  fPrevNextPanel = new QWidget(this);
  auto* prevNext = new QHBoxLayout(fPrevNextPanel);
  prevNext->setContentsMargins(0, 0, 0, 0);
  fPrevious = new QPushButton(QStringLiteral("<"), fPrevNextPanel);
  fPrevious->setToolTip(ItemDialogText("Save and go to previous item"));
  fNext = new QPushButton(QStringLiteral(">"), fPrevNextPanel);
  fNext->setToolTip(ItemDialogText("Save and go to next item"));
  prevNext->addWidget(fPrevious);
  prevNext->addWidget(fNext);
  bar->addWidget(fPrevNextPanel);
  fOK = new QPushButton(ItemDialogText("OK"), this);
  fOK->setDefault(true);
  fOK->setMinimumWidth(90);
  fCancel = new QPushButton(ItemDialogText("Cancel"), this);
  fCancel->setMinimumWidth(90);
  bar->addWidget(fOK);
  bar->addWidget(fCancel);
  bar->addWidget(fExport);
  layout->addLayout(bar);
  connect(fOK, &QPushButton::clicked, this, [this] { accept(); });
  connect(fCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(fPrevious, &QPushButton::clicked, this, [this] { GoTo(false); });
  connect(fNext, &QPushButton::clicked, this, [this] { GoTo(true); });
  // The shortcuts exist even when the previous/next panel is hidden, which is why GoTo checks
  // fAllowPrevNext itself.
  auto* previousKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
  connect(previousKey, &QShortcut::activated, this, [this] { GoTo(false); });
  auto* nextKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
  connect(nextKey, &QShortcut::activated, this, [this] { GoTo(true); });

  // Pages must exist before LoadItem, which walks fPages to fill them and to show or hide their
  // tabs.
  CreatePages();
  fPrevNextPanel->setVisible(fAllowPrevNext);
  LoadItem(fInitialItem);
  // Only the default mode recalls the last page; in playback mode StartPreview picks the tab
  // instead.
  if (fOpenMode == omDefault) {
    std::string remembered;
    if (auto config = Instance().GetConfig())
      remembered = config->ReadString("preferences", kItemDialogSection, "ActivePage", "");
    // A remembered page that does not apply to this item leaves the first tab.
    for (size_t i = 0; i < fPages.size(); ++i)
      if (fPages[i]->PageID() == remembered && fTabs->isTabVisible(static_cast<int>(i)))
        fTabs->setCurrentIndex(static_cast<int>(i));
  }
  if (fOpenMode == omPlayback) StartPreview();
  UpdatePlaybackControls();
  // Kept for showEvent, which selects this tab again on the first show and gives its page the
  // focus.
  fActivePage = fTabs->currentIndex();
  UpdateButtons();
  // Entered only after the loading above, which may throw: the destructor does not run for a
  // constructor that threw, so an earlier entry would be left pointing at a dead dialog.
  ItemDialogList().push_back(this);
  if (auto router = Instance().GetService<ICommandRouter>()) {
    fCommandSet = router->RegisterCommands(CommandSet());
    fCommandsServed = AttachCommandOwner(*fCommandSet, *this, GetMessageHandle());
  }
}

// The words are served by each open dialog, not just one, because EveryOwner is set. "EXTRAPFL
// CLOSE" takes the same way as the Cancel button.
TCommandSet TEditPlaylistItemForm::CommandSet() {
  TCommandSetBuilder<TEditPlaylistItemForm> set("EXTRAPFL");
  set.Set().EveryOwner = true;
  set.Verb("EXTRAPFL CLOSE", [](TEditPlaylistItemForm& d, const TCommandCall&) { d.reject(); })
      .WithHelp("Closes every item properties window without saving");
  set.Verb("EXTRAPFL SAVE",
           [](TEditPlaylistItemForm& d, const TCommandCall&) {
             // A read-only dialog ignores the word and stays open.
             if (!d.fReadOnly) d.accept();
           })
      .WithHelp("Saves and closes every item properties window that may save");
  const std::pair<const char*, TItemExport> exports[] = {
      {"EXTRAPFL SAVE TAG", ieFileTag}, {"EXTRAPFL SAVE SMD", ieSMD}, {"EXTRAPFL SAVE DATABASE", ieDatabase}};
  for (const auto& [words, kind] : exports)
    set.Verb(words,
             [kind](TEditPlaylistItemForm& d, const TCommandCall&) {
               // A dialog whose entry is disabled skips the word silently; "EXTRAPFL SAVE TAG",
               // for instance, does nothing for an item that is not a local file.
               if (d.ExportEnabled(kind)) d.Export(kind);
             })
        .WithHelp("Exports the item of every item properties window");
  return set.Build();
}

// Starts the preview as the dialog opens: at the end of the item when the caller asked for that
// and the item is cueable, otherwise with a plain Play. It then brings up the first visible page
// made for playback, such as the cue editor page. When starting fails, the tab stays as it was and
// the user gets a message.
void TEditPlaylistItemForm::StartPreview() {
  if (!fClonedItem->IsPlayable()) return;
  try {
    EnsurePFLSourceControl();
    if (fClonedItem->IsCueable() && fEndMon)
      fSourceControl->EndMon(10);
    else
      fSourceControl->Play();
    for (size_t i = 0; i < fPages.size(); ++i)
      if (fTabs->isTabVisible(static_cast<int>(i)) && dynamic_cast<IDefaultPlaybackEditPlaylistItemPage*>(fPages[i])) {
        fTabs->setCurrentIndex(static_cast<int>(i));
        break;
      }
  } catch (const std::exception& e) {
    // The dialog opens all the same.
    ShowCommandLinkDialog(TranslateFmt("Error starting playback: %s", {e.what()}), "", {Translate("OK")}, 0, tiError);
  }
}

// Child widgets are deleted by Qt only after this body, so the pages and the tab widget can still
// be used here.
TEditPlaylistItemForm::~TEditPlaylistItemForm() {
  auto& list = ItemDialogList();
  // For a self-deleting dialog done() has already removed the entry; then remove finds nothing and
  // the erased range is empty.
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  fCommandsServed.reset();
  if (fSourceControl) {
    // Observation ends before Stop, so that stopping sends no state change to a dialog that is
    // being torn down.
    MessageQueue()->EndObserve(fSourceControl);
    fSourceControl->Stop();
    fSourceControl.reset();
  }
  if (auto config = Instance().GetConfig()) SaveFormPosition(*config, kItemDialogPosition, fPlacement);
  if (auto observed = std::dynamic_pointer_cast<IObservable>(fClonedItem)) MessageQueue()->EndObserve(observed);
  if (OnRelease) OnRelease(*this);
  // Matches the constructor: in other modes the tab may have been chosen by the preview, and
  // storing it would overwrite the page the user really left.
  if (fOpenMode == omDefault) {
    if (TBaseEditPlaylistItemPageForm* active = ActivePage())
      if (auto config = Instance().GetConfig())
        config->WriteString("preferences", kItemDialogSection, "ActivePage", active->PageID());
  }
  for (auto* page : fPages) page->ReleaseItem();
}

const std::vector<TEditPlaylistItemForm*>& TEditPlaylistItemForm::Dialogs() { return ItemDialogList(); }

// Builds one page per registered adapter, sorted before the tabs are added. From then on a page's
// index in fPages equals its tab index, and LoadPages, VisiblePages and ActivePage count on that,
// so neither side may be reordered alone.
void TEditPlaylistItemForm::CreatePages() {
  for (const auto& c : Instance().GetFactory().GetClasses(IEditPlaylistItemPageAdapter::IID)) {
    auto adapter = std::dynamic_pointer_cast<IEditPlaylistItemPageAdapter>(c);
    if (!adapter) continue;
    TBaseEditPlaylistItemPageForm* page = adapter->CreatePage(nullptr, Instance());
    // Tabs ascend by priority; among equals a class listed later stands first.
    const int priority = adapter->GetClassPriority();
    // Finds the first page of the same or a higher priority and inserts in front of it. With pages
    // of priority 10 and 100 present, a new one of 100 lands between them, and one of 50 does too.
    auto at = std::find_if(fPages.begin(), fPages.end(), [&](TBaseEditPlaylistItemPageForm* p) {
      return GetClassConfig(p->ClassInfo()).Priority >= priority;
    });
    fPages.insert(at, page);
  }
  for (auto* page : fPages) {
    // The pages were made without a parent; addTab gives them to the tab widget, which then owns
    // them.
    fTabs->addTab(page, ItemDialogText(GetClassConfig(page->ClassInfo()).Description));
    // Either callback builds the preview on demand and hands it to all pages, not only to the one
    // that asked; the second also returns it.
    page->OnWantSourceControl = [this] { EnsurePFLSourceControl(); };
    page->OnGetPFLSourceControl = [this] {
      EnsurePFLSourceControl();
      return fSourceControl;
    };
  }
}

// Switches the dialog to an item, for the first time or later. The order matters: the preview
// plays the old clone and must go first, the old clone must be unobserved before fClonedItem is
// replaced, and the database access must be known before the pages are asked whether they support
// the item.
void TEditPlaylistItemForm::LoadItem(const IPlaylistItemPtr& iItem) {
  if (!iItem) throw Exception("No item to edit");
  ReleasePFLSourceControl();
  if (auto observed = std::dynamic_pointer_cast<IObservable>(fClonedItem)) MessageQueue()->EndObserve(observed);
  fItem = iItem;
  // Pages edit this copy, so cancelling needs no undo: fItem has not been touched.
  fClonedItem = std::dynamic_pointer_cast<IPlaylistItem>(iItem->Clone());
  if (!fClonedItem) throw Exception("The item cannot be copied for editing");
  if (auto observed = std::dynamic_pointer_cast<IObservable>(fClonedItem)) MessageQueue()->BeginObserve(observed);
  // Starts without connection and access; FindItemDBAccess fills them in when the item belongs to
  // a reachable database. The pages see both the copy and the original.
  fPageItemInfo = {fClonedItem, fItem, nullptr, nullptr, fCurrentStation};
  FindItemDBAccess();
  LoadPages();
  UpdateExportMenu();
  fPreviewPanel->setVisible(fClonedItem->IsPlayable());
  UpdateCaption();
  UpdatePlaybackControls();
}

// An item without a database leaves both fields null. The access of the caller's context is reused
// when it belongs to the same database; otherwise a new one is made from the connection.
void TEditPlaylistItemForm::FindItemDBAccess() {
  const std::string database = fClonedItem->GetDatabase();
  if (database.empty()) return;
  auto connection = std::dynamic_pointer_cast<IDBConnection>(ItemDatabase());
  fPageItemInfo.DBConnection = connection;
  try {
    if (fContextDBAccess && fContextDBAccess->GetDatabaseUniqueID() == database)
      fPageItemInfo.DBAccess = fContextDBAccess;
    else if (connection)
      fPageItemInfo.DBAccess = connection->CreateAccess(true);
  } catch (const std::exception& e) {
    // The dialog opens all the same, without the pages that need the database.
    if (auto log = Instance().GetSystemLog())
      log->Log(lcWarning, "Item properties: the item's database cannot be reached: " + std::string(e.what()));
  }
}

// Also used after a re-read, to show the clone's new values. Pages that do not support the item
// are released as well as hidden, so they do not hold on to the previous item.
void TEditPlaylistItemForm::LoadPages() {
  for (size_t i = 0; i < fPages.size(); ++i) {
    const int tab = static_cast<int>(i);
    if (fPages[i]->SupportsItem(fPageItemInfo)) {
      fTabs->setTabVisible(tab, true);
      try {
        fPages[i]->LoadItem(fPageItemInfo);
      } catch (const std::exception& e) {
        // The other pages stay usable; this one goes until the next load.
        ShowOKMessage(e.what(), mbiError);
        // The failed load has already set the page's item; releasing it keeps the hidden page from
        // getting item changes.
        fPages[i]->ReleaseItem();
        fTabs->setTabVisible(tab, false);
      }
    } else {
      fPages[i]->ReleaseItem();
      fTabs->setTabVisible(tab, false);
    }
  }
  // The tab that was current may just have been hidden, because it does not suit the new item or
  // failed to load.
  const int current = fTabs->currentIndex();
  if (current < 0 || !fTabs->isTabVisible(current)) fTabs->setCurrentIndex(0);
}

void TEditPlaylistItemForm::SavePages() {
  // The shown pages: those that hold the item (one whose load failed does not).
  for (auto* page : VisiblePages()) page->SaveItem();
}

// Saves in steps that can each stop the rest: pages into the clone, consistency check, database
// parts of the pages, then the clone into the item. Up to the Assign a false result means fItem
// was not written here. A read-only dialog always gets false, so accept() leaves it open.
bool TEditPlaylistItemForm::ApplyChanges() {
  if (fReadOnly) return false;
  // A page that cannot save says why; the dialog stays on the item and the
  // item keeps what it had.
  auto guarded = [](const std::function<void()>& iStep) {
    // Turns an exception into a message and a false result, so the caller can simply return.
    try {
      iStep();
      return true;
    } catch (const std::exception& e) {
      ShowOKMessage(e.what(), mbiError);
      return false;
    }
  };
  if (!guarded([this] { SavePages(); })) return false;
  if (IStringsPtr warnings = fClonedItem->ConsistencyCheck(); warnings && warnings->GetCount() > 0) {
    const int choice = ShowCommandLinkDialog(Translate("Warnings"), warnings->GetText(),
                                             {Translate("Ignore"), Translate("Cancel")}, 1, tiWarning);
    // Only the first button, "Ignore", goes on; any other result counts as cancelling. The clone
    // keeps what the pages wrote, and the next attempt writes it anew.
    if (choice != 0) return false;
  }
  // What pages keep in the database goes only once the save is certain.
  if (!guarded([this] {
        for (auto* page : VisiblePages()) page->SaveToDatabase();
      }))
    return false;
  // One bracket: the item's observers hear one change for the whole edit.
  fItem->Assign(fClonedItem);
  // OnSave can set this to false, which keeps the dialog open or stops the move to a neighbour.
  // The item has taken the new values by then and is announced as edited either way.
  bool accept = true;
  if (OnSave) OnSave(*this, accept);
  AnnounceItemEdited(Instance(), fItem);
  return accept;
}

void TEditPlaylistItemForm::accept() {
  if (!ApplyChanges()) return;
  QDialog::accept();
}

void TEditPlaylistItemForm::reject() { QDialog::reject(); }

// A self-deleting dialog lives on until Qt gets to the deferred delete. Leaving the list now makes
// ItemPropertiesOpen say no at once, so the item can be opened again in the meantime. Other
// dialogs stay listed until they are destroyed.
void TEditPlaylistItemForm::done(int iResult) {
  if (testAttribute(Qt::WA_DeleteOnClose)) {
    auto& list = ItemDialogList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  QDialog::done(iResult);
}

// Saves the current item first and stays on it when that fails or is cancelled. Which item comes
// next is up to the host's callback; without one the dialog remains where it is.
void TEditPlaylistItemForm::GoTo(bool iNext) {
  if (!fAllowPrevNext || fReadOnly || fIsNew) return;
  if (!ApplyChanges()) return;
  if (iNext && OnLoadNext) OnLoadNext(*this);
  if (!iNext && OnLoadPrevious) OnLoadPrevious(*this);
}

void TEditPlaylistItemForm::SetIsNew(bool iValue) {
  fIsNew = iValue;
  UpdateButtons();
}

void TEditPlaylistItemForm::UpdateButtons() {
  fOK->setEnabled(!fReadOnly);
  fPrevious->setEnabled(!fReadOnly && !fIsNew);
  fNext->setEnabled(!fReadOnly && !fIsNew);
}

// An item titled "Intro" by "Band" gives "Intro - Band", without an artist just "Intro", and with
// neither the dialog's general caption.
void TEditPlaylistItemForm::UpdateCaption() {
  const std::string title = fClonedItem->GetTitle();
  const std::string artist = fClonedItem->GetArtist();
  std::string caption = artist.empty() ? title : title + " - " + artist;
  if (caption.empty()) caption = Translate("Edit Playlist Item");
  setWindowTitle(QString::fromStdString(caption));
}

TBaseEditPlaylistItemPageForm* TEditPlaylistItemForm::FindPage(const std::string& iPageID) const {
  for (auto* page : fPages)
    if (page->PageID() == iPageID) return page;
  return nullptr;
}

std::vector<TBaseEditPlaylistItemPageForm*> TEditPlaylistItemForm::VisiblePages() const {
  std::vector<TBaseEditPlaylistItemPageForm*> result;
  for (size_t i = 0; i < fPages.size(); ++i)
    if (fTabs->isTabVisible(static_cast<int>(i))) result.push_back(fPages[i]);
  return result;
}

// Null when there is no current tab. The tab index serves directly as index into fPages.
TBaseEditPlaylistItemPageForm* TEditPlaylistItemForm::ActivePage() const {
  const int index = fTabs->currentIndex();
  return index >= 0 && index < static_cast<int>(fPages.size()) ? fPages[static_cast<size_t>(index)] : nullptr;
}

// An unknown ID, or a page hidden for this item, leaves the current tab alone.
void TEditPlaylistItemForm::SetActivePage(const std::string& iPageID) {
  for (size_t i = 0; i < fPages.size(); ++i)
    if (fPages[i]->PageID() == iPageID && fTabs->isTabVisible(static_cast<int>(i)))
      fTabs->setCurrentIndex(static_cast<int>(i));
}

// Position, tab and focus are set on the first show only; hiding and showing again keeps what the
// user has changed since.
void TEditPlaylistItemForm::showEvent(QShowEvent* iEvent) {
  QDialog::showEvent(iEvent);
  if (!fFirstShow) return;
  fFirstShow = false;
  FormShow();
  if (auto config = Instance().GetConfig()) RestoreFormPosition(*config, kItemDialogPosition, fPlacement);
  fTabs->setCurrentIndex(fActivePage);
  if (TBaseEditPlaylistItemPageForm* page = ActivePage()) page->SetDefaultFocus();
}

void TEditPlaylistItemForm::DoProcessMessage(const TMessageRec& iMessage) {
  inherited::DoProcessMessage(iMessage);
  // Messages of the preview only refresh the buttons; the moving position comes from the timer
  // instead.
  if (fSourceControl && iMessage.Sender == fSourceControl->GetObjectID()) {
    UpdatePlaybackControls();
    return;
  }
  if (iMessage.MessageType == MSG_PLAYLISTITEM_CHANGE) {
    auto observed = std::dynamic_pointer_cast<IObservable>(fClonedItem);
    // Only changes of the working copy count. This also drops late messages from a clone that
    // LoadItem has since replaced.
    if (!observed || iMessage.Sender != observed->GetObjectID()) return;
    UpdateCaption();
    // The first data value tells what changed and is passed on to the pages that hold the item;
    // released pages have none and are skipped.
    const int details = iMessage.DataAt(0).AsInteger();
    for (auto* page : fPages)
      if (page->Item()) page->ItemChange(details);
  }
}

// ---------------------------------------------------------------- preview

void TEditPlaylistItemForm::EnsurePFLSourceControl() {
  // Built once and kept until ReleasePFLSourceControl. fSourceControl is set only after source,
  // sink and options have all worked, so a failure leaves it null and the next call tries again
  // from the start.
  if (!fSourceControl) {
    // Built from the clone, so the preview plays the item as edited here, not as it stands in the
    // playlist.
    IAudioSourcePtr source = fClonedItem->BuildSource(apPFL);
    auto creators = Instance().GetService<IAudioCreators>();
    if (!creators) throw Exception("No audio engine is registered");
    IAudioSinkPtr sink = creators->CreatePlaybackSink(CUEEDITOR_ROUTING_NODE);
    ISourceControlPtr control = CreateSourceControl(Instance(), sckExtPFL, source, sink);
    TSourceControlOptions options = control->GetOptions();
    options.Include(scoAutoFadeOut);
    options.Include(scoAutoCueOut);
    control->SetOptions(options);
    fSourceControl = control;
    MessageQueue()->BeginObserve(fSourceControl);
  }
  // Runs on each call, also when the control already existed, so a page's SetSourceControl must
  // accept the same control repeatedly.
  for (auto* page : fPages) page->SetSourceControl(fSourceControl);
  UpdatePlaybackControls();
}

// The way to free the audio file. The pages give up the control and the file before it is stopped
// and dropped, so none is left with a control that has ended. Without a preview nothing happens,
// and the pages are not called.
void TEditPlaylistItemForm::ReleasePFLSourceControl() {
  if (!fSourceControl) return;
  MessageQueue()->EndObserve(fSourceControl);
  for (auto* page : fPages) {
    page->SetSourceControl(nullptr);
    page->ReleaseFile();
  }
  fSourceControl->Stop();
  fSourceControl.reset();
  UpdatePlaybackControls();
}

void TEditPlaylistItemForm::PlayPause() {
  // A fading preview counts as playing, so the button pauses it, in line with the icon that
  // UpdatePlaybackControls shows.
  if (fSourceControl && (fSourceControl->GetState() == scsPlaying || fSourceControl->GetState() == scsFading)) {
    fSourceControl->Pause();
  } else {
    EnsurePFLSourceControl();
    fSourceControl->Play();
  }
  UpdatePlaybackControls();
}

void TEditPlaylistItemForm::EndMon() {
  EnsurePFLSourceControl();
  fSourceControl->EndMon(10);
  UpdatePlaybackControls();
}

void TEditPlaylistItemForm::SeekTo(int iBarPosition) {
  // Moving the bar never creates a preview; without one, or with a source that cannot be
  // positioned, the move has no effect.
  if (!fSourceControl || !fSourceControl->IsCueable()) return;
  // Whole seconds; the bar's last step stands for the end itself.
  const double target = std::trunc(std::min(iBarPosition, 1000) / 1000.0 * fSourceControl->GetDuration());
  fSourceControl->SetPosition(target);
  // A seek also starts a paused preview.
  fSourceControl->Play();
  UpdatePlaybackControls();
}

void TEditPlaylistItemForm::PlaybackTimer() {
  if (!fSourceControl || !fSourceControl->IsCueable()) return;
  const TTimeValue duration = fSourceControl->GetDuration();
  // Guards the division below against an empty or unknown duration.
  if (duration <= 0) return;
  // Without this guard each tick would come back through SeekTo, which cuts the position to whole
  // seconds and starts playing, so a paused preview would resume by itself.
  fDontSeek = true;
  // At 61.2 of 245 seconds the quotient times 1000 is about 249.8, rounded up to 250.
  fBar->setValue(static_cast<int>(std::ceil(fSourceControl->GetPosition() / duration * 1000)));
  fDontSeek = false;
}

void TEditPlaylistItemForm::UpdatePlaybackControls() {
  bool playing = false;
  if (fSourceControl) {
    fBar->setEnabled(fSourceControl->IsCueable());
    playing = fSourceControl->GetState() == scsPlaying || fSourceControl->GetState() == scsFading;
  } else {
    fBar->setEnabled(false);
    // Returning the bar to the start is no seek either.
    fDontSeek = true;
    fBar->setValue(0);
    fDontSeek = false;
  }
  fPlay->setIcon(ItemDialogIcon(playing ? "pause_2x" : "play_2x"));
  // The same state as the icon, as a property that can be read from the button.
  fPlay->setProperty("playing", playing);
  fEndMonButton->setEnabled(fClonedItem && fClonedItem->IsCueable());
}

// ---------------------------------------------------------------- export

IDatabasePtr TEditPlaylistItemForm::ItemDatabase() const {
  // Null when there is no database list or no clone, and whatever the lookup gives for the clone's
  // database ID otherwise.
  auto databases = Instance().GetDatabases();
  return databases && fClonedItem ? databases->FindByUniqueID(fClonedItem->GetDatabase()) : nullptr;
}

bool TEditPlaylistItemForm::ExportEnabled(TItemExport iExport) const {
  // The commands need the entry enabled, not shown: the user's rights choose what the menu shows.
  return fExportActions[iExport]->isEnabled();
}

// Writing a tag or SMD file needs a local file, while re-reading them needs only a file item.
// Writing to the database needs the capability to update items; re-reading from it needs just a
// database of the TBaseDatabase kind. With no entry enabled the whole button is disabled.
void TEditPlaylistItemForm::UpdateExportMenu() {
  const bool local = IsLocalFileItem(fClonedItem);
  IDatabasePtr database = ItemDatabase();
  auto updatable = std::dynamic_pointer_cast<TBaseDatabase>(database);
  fExportActions[ieFileTag]->setEnabled(local);
  fExportActions[ieSMD]->setEnabled(local);
  fExportActions[ieDatabase]->setEnabled(updatable && updatable->GetCapabilities().Contains(dcUpdateItem));
  fExportActions[ieReReadFileTag]->setEnabled(fClonedItem->IsFile());
  fExportActions[ieReReadSMD]->setEnabled(fClonedItem->IsFile());
  fExportActions[ieReReadDatabase]->setEnabled(updatable != nullptr);
  bool any = false;
  for (QAction* action : fExportActions) any = any || action->isEnabled();
  fExport->setEnabled(any);
}

void TEditPlaylistItemForm::ShowExportDone() {
  fExport->setText(ItemDialogText("Done"));
  // Exporting again within the second restarts the timer, so "Done" stays a full second after the
  // last export.
  fExportTimer->start(1000);
}

void TEditPlaylistItemForm::ExportFileTag() {
  // Brings the pages' current input into the clone first, since the tag is written from the clone.
  SavePages();
  const bool wasPlaying = fSourceControl && fSourceControl->GetState() == scsPlaying;
  // Read before the release, because the control is gone afterwards. -1 stands for no position to
  // return to: the preview was not playing or cannot be positioned.
  const TTimeValue position = wasPlaying && fSourceControl->IsCueable() ? fSourceControl->GetPosition() : -1;
  // The file must be closed while its tag is written.
  ReleasePFLSourceControl();
  // Builds a new preview and goes on where the old one was: playing at 42.5 seconds, it resumes at
  // 42.5. A paused or fading preview is not brought back.
  auto restart = [&] {
    if (!wasPlaying) return;
    EnsurePFLSourceControl();
    if (position >= 0) fSourceControl->SetPosition(position);
    fSourceControl->Play();
  };
  try {
    AudioSourceFactory(Instance()).CreateMetadataHandler(fClonedItem)->WriteCustomTag();
  } catch (...) {
    // The preview resumes after a failed write too, before the error goes on to the caller.
    restart();
    throw;
  }
  restart();
  ShowExportDone();
}

void TEditPlaylistItemForm::Export(TItemExport iExport) {
  // Exports write the working copy: the playlist's item changes only on OK.
  auto keepIdentity = [this](const std::function<void()>& iRead) {
    // Reading a tag or SMD file may overwrite the database and ID in the clone. Putting them back
    // keeps the item tied to its own record, which later database exports and re-reads look up by
    // these values.
    const std::string database = fClonedItem->GetDatabase(), id = fClonedItem->GetDatabaseID();
    iRead();
    fClonedItem->SetDatabase(database);
    fClonedItem->SetDatabaseID(id);
    // The pages reload from the clone, so input not yet saved into it is replaced by what was
    // read.
    LoadPages();
  };
  switch (iExport) {
    case ieFileTag:
      ExportFileTag();
      break;
    case ieSMD:
      SavePages();
      if (auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(fClonedItem)) file->SaveSMD();
      ShowExportDone();
      break;
    case ieDatabase: {
      SavePages();
      auto database = std::dynamic_pointer_cast<TBaseDatabase>(ItemDatabase());
      if (!database) throw Exception("The item's database is not available");
      database->SavePlaylistItem(fClonedItem);
      ShowExportDone();
      break;
    }
    case ieReReadFileTag:
      keepIdentity([this] {
        IMetadataHandlerPtr handler = AudioSourceFactory(Instance()).CreateMetadataHandler(fClonedItem);
        handler->ReadCustomTag();
        handler->ReadNativeTags();
      });
      break;
    case ieReReadSMD:
      keepIdentity([this] {
        if (auto file = std::dynamic_pointer_cast<IFilePlaylistItem>(fClonedItem)) file->LoadSMD();
      });
      break;
    case ieReReadDatabase: {
      auto database = std::dynamic_pointer_cast<TBaseDatabase>(ItemDatabase());
      if (!database) throw Exception("The item's database is not available");
      // No keepIdentity here: the values come from the record the clone's own ID points to.
      fClonedItem->Assign(database->CreatePlaylistItem(fClonedItem->GetDatabaseID()));
      LoadPages();
      break;
    }
  }
}

void TEditPlaylistItemForm::keyPressEvent(QKeyEvent* iEvent) {
  // The active page gets the key first and returns true to keep it, as the cue editor can do with
  // Space. What it leaves goes to QDialog, where Escape rejects and Enter presses the default
  // button.
  if (TBaseEditPlaylistItemPageForm* page = ActivePage())
    if (page->KeyPressReceived(iEvent->key(), iEvent->modifiers())) return;
  QDialog::keyPressEvent(iEvent);
}

QIcon ItemDialogIcon(const std::string& iName) {
  // An icon that cannot be loaded gives an empty one; the button still works, only without a
  // picture.
  try {
    return TSVGCache::Instance().GetSVG("icons8", iName, false)->Icon(22);
  } catch (const std::exception&) {
    return QIcon();
  }
}

// ---------------------------------------------------------------- entry points

TEditPlaylistItemForm* ShowNonModalItemProperties(QWidget* iOwner, IInstanceData& iInstance,
                                                  const IPlaylistItemPtr& iItem, TEditPlaylistItemOpenMode iOpenMode,
                                                  bool iEndMon) {
  if (!iItem) return nullptr;
  auto* dialog = new TEditPlaylistItemForm(iOwner, iInstance, iItem, iOpenMode, iEndMon, false, false);
  // Nobody has to own the returned dialog: it deletes itself when closed, so callers must not keep
  // the pointer beyond that.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  try {
    dialog->show();
  } catch (...) {
    // A dialog that was never shown is never closed either, so it would not delete itself.
    delete dialog;
    throw;
  }
  return dialog;
}

TEditPlaylistItemForm* OpenItemProperties(QWidget* iOwner, IInstanceData& iInstance, const IPlaylistItemPtr& iItem,
                                          bool iEndMon) {
  if (!iItem) return nullptr;
  // With this option any open dialog, for whichever item and modal or not, blocks a new one; the
  // caller gets null.
  if (iInstance.GetOptions().Contains(goSinglePropertiesDialog) && !ItemDialogList().empty()) return nullptr;
  return ShowNonModalItemProperties(iOwner, iInstance, iItem, omPlayback, iEndMon);
}

// Finds the dialog by the identity of the item object, not by its content, and closes the first
// match only.
void CloseItemProperties(const IPlaylistItemPtr& iItem) {
  for (auto* dialog : ItemDialogList())
    if (dialog->Item() == iItem) {
      // Closing without saving; a non-modal dialog frees itself.
      dialog->reject();
      // The loop must end here: rejecting a self-deleting dialog removes it from the list being
      // walked, which invalidates the iterator.
      return;
    }
}

bool ItemPropertiesOpen(const IPlaylistItemPtr& iItem) {
  const auto& list = ItemDialogList();
  return std::any_of(list.begin(), list.end(), [&](TEditPlaylistItemForm* d) { return d->Item() == iItem; });
}

void ToggleItemProperties(QWidget* iOwner, IInstanceData& iInstance, const IPlaylistItemPtr& iItem, bool iEndMon) {
  if (ItemPropertiesOpen(iItem)) {
    CloseItemProperties(iItem);
    return;
  }
  OpenItemProperties(iOwner, iInstance, iItem, iEndMon);
}

namespace {

// Offers the functions above to code that knows only the interface. The windows get no owner
// widget, and the instance is held by reference, so it must outlive this object.
class TItemPropertiesWindows final : public IItemPropertiesWindows {
public:
  explicit TItemPropertiesWindows(IInstanceData& iInstance) : fInstance(iInstance) {}
  bool IsOpen(const IPlaylistItemPtr& iItem) override { return ItemPropertiesOpen(iItem); }
  void Open(const IPlaylistItemPtr& iItem, bool iEndMon) override {
    OpenItemProperties(nullptr, fInstance, iItem, iEndMon);
  }
  void Close(const IPlaylistItemPtr& iItem) override { CloseItemProperties(iItem); }
  void Toggle(const IPlaylistItemPtr& iItem, bool iEndMon) override {
    ToggleItemProperties(nullptr, fInstance, iItem, iEndMon);
  }
  // Opens in default mode without a preview and, unlike Open, does not look at the single-dialog
  // option or at dialogs already open.
  void ShowProperties(const IPlaylistItemPtr& iItem) override {
    ShowNonModalItemProperties(nullptr, fInstance, iItem, omDefault, false);
  }

private:
  IInstanceData& fInstance;
};

}  // namespace

namespace {

// Empty until SetModalItemDialogRunner fills it; being a static inside the function, it exists as
// soon as it is first asked for.
TItemDialogRunner& ModalItemDialogRunner() {
  static TItemDialogRunner runner;
  return runner;
}

}  // namespace

// Replaces the runner for all later modal dialogs; an empty function brings back the plain exec().
void SetModalItemDialogRunner(TItemDialogRunner iRunner) { ModalItemDialogRunner() = std::move(iRunner); }

// The result is that of the runner if one is set, which then stands in for exec() completely, and
// otherwise the dialog code of exec().
int RunModalItemDialog(TEditPlaylistItemForm& ioDialog) {
  return ModalItemDialogRunner() ? ModalItemDialogRunner()(ioDialog) : ioDialog.exec();
}

IItemPropertiesWindowsPtr CreateItemPropertiesWindows(IInstanceData& iInstance) {
  return std::make_shared<TItemPropertiesWindows>(iInstance);
}

}  // namespace skarvel
