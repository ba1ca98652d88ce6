/*
 * Builds the item-properties pages for particular kinds of playlist item: live feed, stream,
 * multi-track, news, region and the automatically filled containers, plus the drop box that holds
 * a single item. A page's static SupportsItem tests the item for one interface, DoLoad then fills
 * the controls from Item(), DoSave writes them back, and DoRelease, where a page has one, drops
 * views and lists. Simple fields go through the shared fLinks table, while values needing
 * conversion are handled in overrides that call the linked base first. Container and multi-track
 * pages show the item's own playlist directly; news and region pages edit separate lists that
 * reach the item only through DoSave. DescribeItemKindPages at the end registers the pages as
 * adapters.
 */
#include "GUI/Item/ItemKindPages.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>
#include <cstdio>

#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/text/Tools.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Item/PlaylistEditorForm.h"
#include "GUI/MixEditor/MixEditorForm.h"
#include "GUI/Config/ConfigPageTools.h"
#include "GUI/Playlist/PlaylistDropTarget.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/Translate.h"
#include "GUI/Framework/WindowPlacement.h"
#include "Playlist/AutoFileContainerPlaylistItem.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/FiniteLiveFeedPlaylistItem.h"
#include "Playlist/ItemLookup.h"
#include "Playlist/MultiTrackContainerPlaylistItem.h"
#include "Playlist/StreamPlaylistItem.h"

namespace skarvel {

namespace {

// Translates first and converts to QString afterwards, so callers pass the untranslated English
// caption.
QString KindPageText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// Requests a list holding one 16-pixel image and takes its first entry; the name is given without
// the folder prefix, which is added here.
QIcon KindPageIcon(const std::string& iName) {
  return TSVGCache::Instance().CreateImageList(16, {"icons8\\" + iName}).front();
}

// The item properties dialog, modal, on iItem; true after OK.
bool EditItemModally(QWidget* iOwner, IInstanceData& iInstance, const IPlaylistItemPtr& iItem,
                     TEditPlaylistItemOpenMode iMode) {
  TEditPlaylistItemForm dialog(iOwner, iInstance, iItem, iMode, false, false, false);
  return RunModalItemDialog(dialog) == QDialog::Accepted;
}

// An edit for whole seconds or a decimal number (either separator).
QLineEdit* NumberEdit(QWidget* iParent, bool iDecimals) {
  // The validator must match the whole text, and both patterns also match an empty string, so a
  // field can be left blank. Readers of these edits therefore need a fallback value. With
  // decimals, "2.5", "2,5" and ".5" all pass; without them, only digits do. The number of digits
  // is not limited.
  auto* edit = new QLineEdit(iParent);
  edit->setValidator(new QRegularExpressionValidator(
      QRegularExpression(iDecimals ? QStringLiteral("[0-9]*([.,][0-9]*)?") : QStringLiteral("[0-9]*")), edit));
  edit->setMaximumWidth(100);
  return edit;
}

// The items a drop carries: another list's items, else the dropped files as new items.
IPlaylistPtr DroppedItems(IInstanceData& iInstance, const QMimeData& iData) {
  // A playlist in the drag data is tried first, so data offering both a playlist and files yields
  // the playlist. Data of neither kind gives null, which TakeFirstOf and DropFiller both treat as
  // a refused drop.
  if (TPlaylistDropTarget::HasPlaylist(iData)) return TPlaylistDropTarget::Playlist(iInstance, iData);
  if (!TPlaylistDropTarget::Accepts(iData)) return nullptr;
  IPlaylistPtr list = iInstance.GetFactory().CreatePlaylist();
  TPlaylistDropTarget::Drop(*list, 0, iData);
  return list;
}

// Makes the same two tests as DroppedItems but builds no list, which keeps it cheap enough to run
// on each drag move. A true result does not promise a successful drop: the list can still turn out
// empty or, for the region filler, hold more than one item.
bool CarriesItems(const QMimeData& iData) {
  return TPlaylistDropTarget::HasPlaylist(iData) || TPlaylistDropTarget::Accepts(iData);
}

// Configuration section from which the region page reads its GracePeriod.
constexpr const char* kRegionSettingsSection = "RegionContainerProperties";

}  // namespace

// ---------------------------------------------------------------- the item box

TPlaylistItemEdit::TPlaylistItemEdit(QWidget* iOwner, IInstanceData& iInstance) : QLineEdit(iOwner), fInstance(iInstance) {
  setReadOnly(true);
  setAcceptDrops(true);
  // Puts a tool button inside the line edit by wrapping it in a QWidgetAction, which takes
  // ownership of the button. The arrow cursor replaces the text cursor a line edit shows, and
  // NoFocus keeps a click from moving the keyboard focus.
  auto button = [this](const char* iIcon, const std::string& iTip, bool iLeft) {
    auto* b = new QToolButton(this);
    b->setIcon(KindPageIcon(iIcon));
    b->setToolTip(KindPageText(iTip));
    b->setCursor(Qt::ArrowCursor);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    auto* action = new QWidgetAction(this);
    action->setDefaultWidget(b);
    addAction(action, iLeft ? QLineEdit::LeadingPosition : QLineEdit::TrailingPosition);
    return b;
  };
  fEditButton = button("edit", "Edit...", true);
  fClearButton = button("cancel", "Clear", false);
  connect(fEditButton, &QToolButton::clicked, this, [this] { Edit(); });
  connect(fClearButton, &QToolButton::clicked, this, [this] { Clear(); });
  // Has to come after both buttons are created, because UpdateDisplay dereferences them.
  UpdateDisplay();
}

// Sets the item from code and does not call OnItemChange, unlike TakeFirstOf, Clear and Edit. The
// news page depends on this: its callback saves every box, so a callback during loading would
// write boxes that are not yet filled back into the item.
void TPlaylistItemEdit::SetItem(IPlaylistItemPtr iItem) {
  fItem = std::move(iItem);
  UpdateDisplay();
}

// Keeps the list's first item itself, not a clone, and ignores any further items. A null or empty
// list leaves the current item in place and returns false, so dropEvent can refuse the drop.
bool TPlaylistItemEdit::TakeFirstOf(const IPlaylistPtr& iList) {
  if (!iList || iList->GetCount() == 0) return false;
  fItem = iList->GetItem(0);
  if (OnItemChange) OnItemChange();
  UpdateDisplay();
  return true;
}

void TPlaylistItemEdit::Clear() {
  fItem.reset();
  if (OnItemChange) OnItemChange();
  UpdateDisplay();
}

// Edits the held item through the same pointer, so the box keeps its item and only the text may
// need refreshing. A cancelled dialog returns early and the owner is not notified.
void TPlaylistItemEdit::Edit() {
  if (!fItem) return;
  if (!EditItemModally(this, fInstance, fItem, omFirst)) return;
  if (OnItemChange) OnItemChange();
  UpdateDisplay();
}

// The two buttons are usable only while an item is held, and an empty box shows no text. Call this
// after each change to fItem, since nothing else keeps the display in step.
void TPlaylistItemEdit::UpdateDisplay() {
  fEditButton->setEnabled(fItem != nullptr);
  fClearButton->setEnabled(fItem != nullptr);
  setText(fItem ? QString::fromStdString(GetItemArtistTitle(fItem)) : QString());
}

void TPlaylistItemEdit::dragEnterEvent(QDragEnterEvent* iEvent) {
  if (CarriesItems(*iEvent->mimeData())) iEvent->acceptProposedAction();
  else iEvent->ignore();
}

// Qt asks again on each move, so the answer given in dragEnterEvent has to be repeated here.
void TPlaylistItemEdit::dragMoveEvent(QDragMoveEvent* iEvent) {
  if (CarriesItems(*iEvent->mimeData())) iEvent->acceptProposedAction();
  else iEvent->ignore();
}

void TPlaylistItemEdit::dropEvent(QDropEvent* iEvent) {
  if (TakeFirstOf(DroppedItems(fInstance, *iEvent->mimeData()))) iEvent->acceptProposedAction();
  else iEvent->ignore();
}

// ---------------------------------------------------------------- multi-track list

TMultiPlaylistTreeView::TMultiPlaylistTreeView(IInstanceData& iInstance, IMultiPlaylistPtr iPlaylist, QWidget* iParent)
    : TTextPlaylistTreeView(iInstance, iPlaylist, iParent), fMultiPlaylist(std::move(iPlaylist)) {
  // The tree model asks this callback for a row's time, which makes the view show each track's
  // start inside the container. The lambda captures this, so it must not outlive the view.
  Model().OnGetTimeValue = [this](const IPlaylistItemPtr& iItem) { return GetNodeStartTime(iItem); };
}

// Finds the item by pointer identity in the multi-playlist and computes its start from its
// metadata. An item that is not found, or whose level is above 0, gives -1 in place of a time.
// Otherwise the start is cue-in plus offset: a cue-in of 2 and an offset of 10 give 12, which is
// then converted to TDateTime.
TDateTime TMultiPlaylistTreeView::GetNodeStartTime(const IPlaylistItemPtr& iItem) const {
  IMultiPlaylistItemMetadataPtr metadata;
  {
    // The read scope covers only the search. The metadata pointer is held in a variable outside
    // the block, so it stays valid for the calculation after the scope ends.
    TReadScope read(*fMultiPlaylist);
    for (int i = 0; i < fMultiPlaylist->GetCount() && !metadata; ++i)
      if (fMultiPlaylist->GetItem(i) == iItem) metadata = fMultiPlaylist->GetMultiMetadata(i);
  }
  if (!metadata || metadata->GetLevel() > 0) return -1;
  return TimeValueToDateTime(iItem->GetCuePosition(ptCueIn) + metadata->GetOffset());
}

// ---------------------------------------------------------------- bound pages

void TLinkedEditPlaylistItemPageForm::DoLoad() { LoadLinkedControls(fLinks, *Item()); }

// Counterpart of DoLoad: both walk the same fLinks table, so a control registered there by a
// derived constructor needs no code of its own. Controls left out of the table must be handled in
// both overrides of the derived page.
void TLinkedEditPlaylistItemPageForm::DoSave() { SaveLinkedControls(fLinks, *Item()); }

TLiveFeedEditPlaylistItemPageForm::TLiveFeedEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance)
    : TLinkedEditPlaylistItemPageForm(iOwner, iInstance) {
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(KindPageText("Settings"), this);
  auto* form = new QFormLayout(group);
  fRecordDevice = new QComboBox(group);
  // Row 0 stands for input 1, row 15 for input 16. DoLoad and DoSave apply this shift of one, so
  // changing the order or start of the rows means changing them too.
  for (int i = 1; i <= 16; ++i) {
    char caption[64];
    std::snprintf(caption, sizeof caption, Translate("Live Feed Input %d").c_str(), i);
    fRecordDevice->addItem(QString::fromStdString(caption));
  }
  fDelay = NumberEdit(group, true);
  fFadeIn = NumberEdit(group, false);
  fSilenceDetection = NumberEdit(group, false);
  form->addRow(KindPageText("Record device:"), fRecordDevice);
  form->addRow(KindPageText("Delay (seconds):"), fDelay);
  form->addRow(KindPageText("Fade in duration (seconds):"), fFadeIn);
  form->addRow(KindPageText("Silence detection (seconds):"), fSilenceDetection);
  layout->addWidget(group);
  layout->addStretch(1);
  // Only these two fields are linked. The device needs the shift between row and index and the
  // delay needs its own formatting, so DoLoad and DoSave treat both by hand.
  fLinks.Link(fFadeIn, "FadeIn");
  fLinks.Link(fSilenceDetection, "SilenceDetection");
}

bool TLiveFeedEditPlaylistItemPageForm::SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) {
  return std::dynamic_pointer_cast<ILiveFeedPlaylistItem>(iInfo.Item) != nullptr;
}

// Loads the linked fields first, then the device and the delay. The cast result is used without a
// check, so the page relies on SupportsItem having accepted the item.
void TLiveFeedEditPlaylistItemPageForm::DoLoad() {
  TLinkedEditPlaylistItemPageForm::DoLoad();
  auto feed = std::dynamic_pointer_cast<ILiveFeedPlaylistItem>(Item());
  const int index = feed->GetRecordDeviceIndex();
  // Turns the 1-based device index into a row: 3 selects row 2. An index below 1 or above the 16
  // rows selects nothing (-1), which DoSave turns into 0.
  fRecordDevice->setCurrentIndex(index >= 1 && index <= fRecordDevice->count() ? index - 1 : -1);
  const double delay = feed->GetDelay();
  QString shown;
  // A delay of zero or less leaves the field blank.
  if (delay > 0) {
    // At most three decimals, no trailing zeros: 2.5, 0.125, 3.
    shown = QString::number(delay, 'f', 3);
    while (shown.endsWith(QLatin1Char('0'))) shown.chop(1);
    // The loop above stops at the decimal point, so zeros of the whole part survive: 10 becomes
    // "10.000", then "10.", and this step leaves "10". A tiny delay such as 0.0001 rounds to
    // "0.000" and ends as "0".
    if (shown.endsWith(QLatin1Char('.'))) shown.chop(1);
  }
  fDelay->setText(shown);
}

void TLiveFeedEditPlaylistItemPageForm::DoSave() {
  TLinkedEditPlaylistItemPageForm::DoSave();
  auto feed = std::dynamic_pointer_cast<ILiveFeedPlaylistItem>(Item());
  // Reverses the shift made in DoLoad: row 2 is stored as 3, and no selection (-1) as 0.
  feed->SetRecordDeviceIndex(fRecordDevice->currentIndex() + 1);
  // The fallback of 0.0 covers the blank field that DoLoad shows for a zero delay, so an untouched
  // blank is stored as 0.
  feed->SetDelay(StrToFloatDotDef(fDelay->text().trimmed().toStdString(), 0.0));
}

TStreamEditPlaylistItemPageForm::TStreamEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance)
    : TLinkedEditPlaylistItemPageForm(iOwner, iInstance) {
  auto* layout = new QVBoxLayout(this);
  auto* urlGroup = new QGroupBox(KindPageText("Stream URL"), this);
  auto* urlLayout = new QVBoxLayout(urlGroup);
  fURL = new QLineEdit(urlGroup);
  urlLayout->addWidget(fURL);
  layout->addWidget(urlGroup);
  auto* group = new QGroupBox(KindPageText("Settings"), this);
  auto* form = new QFormLayout(group);
  fTimeout = new QSpinBox(group);
  // Zero has to stay inside the range, because the label beside the box gives it the meaning of
  // retrying forever.
  fTimeout->setRange(0, 100);
  auto* timeout = new QHBoxLayout();
  timeout->addWidget(fTimeout);
  timeout->addWidget(new QLabel(KindPageText("(0 = retry forever)"), group));
  timeout->addStretch(1);
  fFadeIn = NumberEdit(group, false);
  fSilenceDetection = NumberEdit(group, false);
  form->addRow(KindPageText("Reconnect timeout after lost connection:"), timeout);
  form->addRow(KindPageText("Fade in duration (seconds):"), fFadeIn);
  form->addRow(KindPageText("Silence detection (seconds):"), fSilenceDetection);
  layout->addWidget(group);
  layout->addStretch(1);
  // All four controls are linked, so this page needs no DoLoad or DoSave of its own. A new control
  // can follow the same pattern as long as its value needs no conversion.
  fLinks.Link(fURL, "URL");
  fLinks.Link(fTimeout, "Timeout");
  fLinks.Link(fFadeIn, "FadeIn");
  fLinks.Link(fSilenceDetection, "SilenceDetection");
}

bool TStreamEditPlaylistItemPageForm::SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) {
  return std::dynamic_pointer_cast<IStreamPlaylistItem>(iInfo.Item) != nullptr;
}

TAutoHookContainerEditPlaylistItemPageForm::TAutoHookContainerEditPlaylistItemPageForm(QWidget* iOwner,
                                                                                       IInstanceData& iInstance)
    : TLinkedEditPlaylistItemPageForm(iOwner, iInstance) {
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(KindPageText("Settings"), this);
  auto* form = new QFormLayout(group);
  fCount = new QSpinBox(group);
  fCount->setRange(0, 100);
  form->addRow(KindPageText("Number of songs:"), fCount);
  layout->addWidget(group);
  layout->addStretch(1);
  // The song count is the page's only value, so the inherited linked load and save do all the
  // work.
  fLinks.Link(fCount, "Count");
}

bool TAutoHookContainerEditPlaylistItemPageForm::SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) {
  return std::dynamic_pointer_cast<IAutoHookContainerPlaylistItem>(iInfo.Item) != nullptr;
}

TAutoFileContainerEditPlaylistItemPageForm::TAutoFileContainerEditPlaylistItemPageForm(QWidget* iOwner,
                                                                                       IInstanceData& iInstance)
    : TLinkedEditPlaylistItemPageForm(iOwner, iInstance) {
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(KindPageText("File Selection"), this);
  auto* form = new QFormLayout(group);
  // NewFolderEdit sets fFolder as well as returning the widget for the row, so this call must come
  // before fFolder is linked below.
  form->addRow(KindPageText("Source Folder:"), NewFolderEdit(group, Translate("Source Folder"), fFolder));
  fPattern = new QLineEdit(group);
  auto* pattern = new QHBoxLayout();
  pattern->addWidget(fPattern, 1);
  pattern->addWidget(new QLabel(KindPageText("(empty = all audio files)"), group));
  form->addRow(KindPageText("Filename pattern:"), pattern);
  fItemCount = NumberEdit(group, false);
  form->addRow(KindPageText("Limit number of items:"), fItemCount);
  fSortKey = new QComboBox(group);
  // Rows are added in ordinal order, so a row number equals the ordinal of its sort key; the sort
  // order below works the same way. Sorting or filtering these rows would break that match.
  for (int i = 0; i < TEnum<TFileSortKey>::Count(); ++i)
    fSortKey->addItem(KindPageText(TEnum<TFileSortKey>::ToCaption(TEnum<TFileSortKey>::FromOrd(i))));
  fSortOrder = new QComboBox(group);
  for (int i = 0; i < TEnum<TFileSortOrder>::Count(); ++i)
    fSortOrder->addItem(KindPageText(TEnum<TFileSortOrder>::ToCaption(TEnum<TFileSortOrder>::FromOrd(i))));
  form->addRow(KindPageText("Sort key:"), fSortKey);
  form->addRow(KindPageText("Sort order:"), fSortOrder);
  layout->addWidget(group);
  auto* tasksGroup = new QGroupBox(KindPageText("Import Tasks for Unknown Files"), this);
  auto* tasksLayout = new QVBoxLayout(tasksGroup);
  fImportTasks = new TCheckList(tasksGroup);
  // The checklist gets all values of the enumeration, and DoLoad and DoSave then exchange the
  // checked ones as ordinals.
  fImportTasks->SetMembers(DescribeEnum(TFileImportTask{}), DescribeEnum(TFileImportTask{}).AllValues());
  tasksLayout->addWidget(fImportTasks);
  layout->addWidget(tasksGroup, 1);
  // The item limit and the import tasks are not linked: a limit of zero is shown as a blank field
  // and the tasks are a set, so DoLoad and DoSave convert them.
  fLinks.Link(fFolder, "Folder");
  fLinks.Link(fPattern, "Pattern");
  fLinks.Link(fSortKey, "SortKey");
  fLinks.Link(fSortOrder, "SortOrder");
}

bool TAutoFileContainerEditPlaylistItemPageForm::SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) {
  return std::dynamic_pointer_cast<IAutoFileContainerPlaylistItem>(iInfo.Item) != nullptr;
}

void TAutoFileContainerEditPlaylistItemPageForm::DoLoad() {
  TLinkedEditPlaylistItemPageForm::DoLoad();
  auto container = std::dynamic_pointer_cast<IAutoFileContainerPlaylistItem>(Item());
  const int count = container->GetItemCount();
  // Zero or less is shown as blank, meaning no limit is entered. DoSave parses a blank back to 0,
  // so the two stay consistent.
  fItemCount->setText(count > 0 ? QString::number(count) : QString());
  fImportTasks->SetChecked(container->GetImportTasks().Ordinals());
}

void TAutoFileContainerEditPlaylistItemPageForm::DoSave() {
  TLinkedEditPlaylistItemPageForm::DoSave();
  auto container = std::dynamic_pointer_cast<IAutoFileContainerPlaylistItem>(Item());
  // A blank or unparsable field falls back to 0, and the lower bound keeps a negative number from
  // reaching the item.
  container->SetItemCount(std::max(0, ParseIntegerOr(fItemCount->text().trimmed().toStdString(), 0)));
  container->SetImportTasks(
      TFileImportTasks::FromOrdinals(fImportTasks->Checked(container->GetImportTasks().Ordinals())));
}

// ---------------------------------------------------------------- container content

TContainerEditPlaylistItemPageForm::TContainerEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance)
    : TBaseEditPlaylistItemPageForm(iOwner, iInstance) {
  auto* layout = new QVBoxLayout(this);
  auto* tools = new QToolBar(this);
  tools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  QAction* load = tools->addAction(KindPageIcon("opened-folder"), KindPageText("Load..."));
  load->setObjectName(QStringLiteral("Load..."));
  connect(load, &QAction::triggered, this, [this] { LoadContent(); });
  layout->addWidget(tools);
  // An empty host with a margin-free layout reserves the place for the content view, which DoLoad
  // creates anew for each item and DoRelease removes.
  fHost = new QWidget(this);
  new QVBoxLayout(fHost);
  fHost->layout()->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fHost, 1);
}

// Lets the mix editor work directly on the container's own playlist, then rebuilds the track view.
// Without a multi-track item it does nothing. RunMixEditor is a replaceable hook, set to a modal
// exec by the constructor; if it is empty, the editor is not shown but the view is still reloaded.
void TMultiTrackContainerEditPlaylistItemPageForm::OpenMixEditor() {
  auto container = std::dynamic_pointer_cast<IMultiTrackContainerPlaylistItem>(Item());
  if (!container) return;
  TMixEditorForm form(this, Instance());
  form.SetMode(wemMultiPlaylist);
  form.SetPlaylist(container->GetPlaylist());
  if (RunMixEditor) RunMixEditor(form);
  // Detaches the playlist before the form is destroyed at the end of this method.
  form.SetPlaylist(nullptr);
  DoLoad();  // the tracks' new start times
}

// Region containers are turned away even if they offer the container interface, because their
// content is split by region and has its own page.
bool TContainerEditPlaylistItemPageForm::SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) {
  return std::dynamic_pointer_cast<IContainerLikePlaylistItem>(iInfo.Item) != nullptr &&
         std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(iInfo.Item) == nullptr;
}

// Replaces any earlier view with a new one on the container's own playlist, not on a copy, so
// changes made in the view act on that list at once. Deleting the old widget also takes it out of
// the host's layout.
void TContainerEditPlaylistItemPageForm::DoLoad() {
  delete fContainerContent;
  auto container = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(Item());
  fContainerContent = new TTextPlaylistTreeView(Instance(), container->GetPlaylist(), fHost);
  fContainerContent->setObjectName(QStringLiteral("ContainerContentPlaylist"));
  fContainerContent->SetColumnConfigSection("ContainerContentPlaylist");
  fContainerContent->SetPlaylistOptions(TTextPlaylistTreeViewOptions(DEFAULT_TEXT_PLAYLIST_OPTIONS).Include(tpoEditItem).Include(tpoEditItemOnDblClick));
  fHost->layout()->addWidget(fContainerContent);
}

void TContainerEditPlaylistItemPageForm::DoRelease() {
  delete fContainerContent;
  // The reset matters because DoLoad begins by deleting this pointer; a stale value would be
  // deleted twice.
  fContainerContent = nullptr;
}

// Replaces the container's content with a playlist chosen by the user. Loading goes into a
// temporary list, and only a successful load is assigned, so a cancelled or failed one leaves the
// current content untouched.
void TContainerEditPlaylistItemPageForm::LoadContent() {
  auto container = std::dynamic_pointer_cast<IContainerLikePlaylistItem>(Item());
  if (!container) return;
  IItemLookupPtr lookup;
  // The lookup stays null when there are no databases, when the item names none, or when the one
  // found does not offer IItemLookup. The load below then runs without a lookup.
  if (auto databases = Instance().GetDatabases(); databases && !Item()->GetDatabase().empty())
    lookup = std::dynamic_pointer_cast<IItemLookup>(databases->FindByUniqueID(Item()->GetDatabase()));
  IPlaylistPtr loaded = Instance().GetFactory().CreatePlaylist();
  auto progress = CreateProgressFormIndicator(Instance(), this, Translate("Loading..."), acNoErrors);
  if (SelectAndLoadPlaylist(Instance(), loaded, Translate("Load Playlist Content"), lookup, progress, false))
    container->GetPlaylist()->Assign(loaded);
}

TMultiTrackContainerEditPlaylistItemPageForm::TMultiTrackContainerEditPlaylistItemPageForm(QWidget* iOwner,
                                                                                           IInstanceData& iInstance)
    : TBaseEditPlaylistItemPageForm(iOwner, iInstance) {
  auto* layout = new QVBoxLayout(this);
  fHost = new QWidget(this);
  new QVBoxLayout(fHost);
  fHost->layout()->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fHost, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  fMixEditorButton = new QPushButton(KindPageText("Mix Editor..."), this);
  buttons->addWidget(fMixEditorButton);
  layout->addLayout(buttons);
  connect(fMixEditorButton, &QPushButton::clicked, this, [this] { OpenMixEditor(); });
  // Default for the hook that OpenMixEditor calls; replacing it changes how the prepared form is
  // run without touching the code around it.
  RunMixEditor = [](TMixEditorForm& iForm) { iForm.exec(); };
}

bool TMultiTrackContainerEditPlaylistItemPageForm::SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) {
  return std::dynamic_pointer_cast<IMultiTrackContainerPlaylistItem>(iInfo.Item) != nullptr;
}

// Also called by OpenMixEditor after editing, so it must cope with an existing view: the old one
// is deleted before the new one is built on the container's playlist.
void TMultiTrackContainerEditPlaylistItemPageForm::DoLoad() {
  delete fContainerContent;
  auto container = std::dynamic_pointer_cast<IMultiTrackContainerPlaylistItem>(Item());
  fContainerContent = new TMultiPlaylistTreeView(Instance(), container->GetPlaylist(), fHost);
  fHost->layout()->addWidget(fContainerContent);
}

void TMultiTrackContainerEditPlaylistItemPageForm::DoRelease() {
  delete fContainerContent;
  fContainerContent = nullptr;
}

// ---------------------------------------------------------------- news container

TNewsContainerEditPlaylistItemPageForm::TNewsContainerEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance)
    : TBaseEditPlaylistItemPageForm(iOwner, iInstance) {
  auto* layout = new QVBoxLayout(this);
  auto* tabs = new QTabWidget(this);
  layout->addWidget(tabs);
  fEditor = new TPlaylistEditorForm(tabs, "NewsContainerEdit", iInstance);
  tabs->addTab(fEditor, KindPageText("Content"));
  auto* imaging = new QWidget(tabs);
  auto* grid = new QGridLayout(imaging);
  // The loop below uses the role value as index into this array, as index into fImaging and as
  // grid row. The captions must therefore stay in the order of the role enumeration, with one
  // entry for each role from opener to closer.
  const char* captions[] = {"Opener:", "Music Bed:", "Bumper:", "Container content bumper:", "Closer:"};
  for (int role = ncirOpener; role <= ncirCloser; ++role) {
    grid->addWidget(new QLabel(KindPageText(captions[role]), imaging), role, 0);
    auto* box = new TPlaylistItemEdit(imaging, iInstance);
    box->setMinimumWidth(400);
    // A changed imaging item goes into the working copy at once.
    box->OnItemChange = [this] {
      // The check skips saving while the page has no item. DoSave writes the whole page, so
      // changing one imaging box also commits the content list edited so far and the other boxes.
      if (Item()) DoSave();
    };
    fImaging[role] = box;
    grid->addWidget(box, role, 1);
  }
  grid->setColumnStretch(1, 1);
  // The empty row after the last role takes the spare height and keeps the boxes together at the
  // top.
  grid->setRowStretch(ncirCloser + 1, 1);
  tabs->addTab(imaging, KindPageText("Imaging"));
}

bool TNewsContainerEditPlaylistItemPageForm::SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) {
  return std::dynamic_pointer_cast<INewsContainerPlaylistItem>(iInfo.Item) != nullptr;
}

TTextPlaylistTreeView* TNewsContainerEditPlaylistItemPageForm::ContentView() const { return fEditor->TreeView(); }

void TNewsContainerEditPlaylistItemPageForm::DoLoad() {
  auto news = std::dynamic_pointer_cast<INewsContainerPlaylistItem>(Item());
  // The editor works on a clone, so edits to the content do not touch the news item until DoSave
  // assigns them back.
  fContent = std::dynamic_pointer_cast<IPlaylist>(news->GetContent()->CloneList());
  fEditor->SetList(fContent);
  for (int role = ncirOpener; role <= ncirCloser; ++role)
    fImaging[role]->SetItem(news->GetItem(static_cast<TNewsContainerItemRole>(role)));
}

void TNewsContainerEditPlaylistItemPageForm::DoSave() {
  auto news = std::dynamic_pointer_cast<INewsContainerPlaylistItem>(Item());
  // fContent is null before the first load and after DoRelease; the check then leaves the item's
  // content alone.
  if (fContent) news->GetContent()->Assign(fContent);
  for (int role = ncirOpener; role <= ncirCloser; ++role)
    news->SetItem(static_cast<TNewsContainerItemRole>(role), fImaging[role]->Item());
}

// Takes the list away from the editor before dropping it, then empties the boxes. SetItem does not
// notify, so emptying them does not trigger a save that would wipe the item's imaging.
void TNewsContainerEditPlaylistItemPageForm::DoRelease() {
  fEditor->SetList(nullptr);
  fContent.reset();
  for (auto* box : fImaging) box->SetItem(nullptr);
}

// ---------------------------------------------------------------- region container

std::string RegionTabCaption(const std::string& iName, bool iEmpty, TTimeValue iDuration, TTimeValue iLongest,
                             TTimeValue iGracePeriod) {
  // An empty region shows its name alone. A region within the grace period of the longest one
  // shows its own duration, any other shows how much it falls short. With a longest of 200 and a
  // grace period of 1, a duration of 199.5 is shown as itself, while 170 gives a minus sign and
  // the missing 30.
  if (iEmpty) return iName;
  if (iLongest - iDuration <= iGracePeriod) return iName + " (" + FormatTimeValue("hh:n!n:ss", true, iDuration) + ")";
  return iName + " (- " + FormatTimeValue("hh:n!n:ss", true, iLongest - iDuration) + ")";
}

TRegionContainerEditPlaylistItemPageForm::TRegionContainerEditPlaylistItemPageForm(QWidget* iOwner,
                                                                                   IInstanceData& iInstance)
    : TBaseEditPlaylistItemPageForm(iOwner, iInstance) {
  // Without a configuration object fGracePeriod keeps the value it already has; with one, a
  // missing entry gives 1.0.
  if (auto config = iInstance.GetConfig())
    fGracePeriod = config->ReadFloat("gui", kRegionSettingsSection, "GracePeriod", 1.0);
  auto* layout = new QVBoxLayout(this);
  fTabs = new QTabBar(this);
  fTabs->setExpanding(false);
  layout->addWidget(fTabs);
  fViewHost = new QWidget(this);
  new QVBoxLayout(fViewHost);
  fViewHost->layout()->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fViewHost, 1);
  auto* options = new QGroupBox(KindPageText("Options"), this);
  auto* form = new QFormLayout(options);
  fAutoFill = new QComboBox(options);
  // The row number is cast to and from TAutoFillMethod in DoSave and DoLoad, so these rows must
  // stay in the order of that enumeration.
  for (const char* row : {"None", "Silence", "Use filler (fade out at end)", "Use filler (fade in and play until end)"})
    fAutoFill->addItem(KindPageText(row));
  form->addRow(KindPageText("Auto fill:"), fAutoFill);
  auto* filler = new QHBoxLayout();
  fFillerEdit = new QLineEdit(options);
  fFillerEdit->setReadOnly(true);
  fFillerEdit->setAcceptDrops(true);
  // The filler box is a plain QLineEdit, so its drag and drop events are handled in this page's
  // eventFilter.
  fFillerEdit->installEventFilter(this);
  fFillerEditButton = new QPushButton(KindPageText("Edit..."), options);
  fFillerClear = new QPushButton(KindPageText("Clear"), options);
  filler->addWidget(fFillerEdit, 1);
  filler->addWidget(fFillerEditButton);
  filler->addWidget(fFillerClear);
  form->addRow(KindPageText("Filler item:"), filler);
  layout->addWidget(options);
  connect(fTabs, &QTabBar::currentChanged, this, [this](int iTab) { ShowRegion(iTab); });
  connect(fFillerClear, &QPushButton::clicked, this, [this] { ClearFiller(); });
  connect(fFillerEditButton, &QPushButton::clicked, this, [this] {
    // The dialog's result is not needed: the title is refreshed in either case, and the filler
    // reaches the container only in DoSave.
    if (fFiller) EditItemModally(this, Instance(), fFiller, omDefault);
    UpdateFillerDisplay();
  });
  UpdateFillerDisplay();
}

TRegionContainerEditPlaylistItemPageForm::~TRegionContainerEditPlaylistItemPageForm() = default;

bool TRegionContainerEditPlaylistItemPageForm::SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) {
  return std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(iInfo.Item) != nullptr;
}

// Regions count from 1, so slot 0 of fContent is never handed out. A number outside the present
// regions gives null.
IPlaylistPtr TRegionContainerEditPlaylistItemPageForm::RegionContent(int iRegion) const {
  return iRegion >= 1 && iRegion <= fRegionCount ? fContent[static_cast<size_t>(iRegion)] : nullptr;
}

// Only ever adds regions, so tabs and lists made for an earlier item are reused. Going from 2 to 4
// resizes the vectors to 5 slots, the first unused, and adds regions 3 and 4. fContent and
// fTabCaptions are indexed by region number, but fRegionNames and the tabs start at 0, so region 3
// is name 2 and tab 2.
void TRegionContainerEditPlaylistItemPageForm::EnsureRegions(int iCount) {
  if (iCount <= fRegionCount) return;
  const TAllRegionConfigArray regions = Instance().GetAllRegionConfig();
  fContent.resize(static_cast<size_t>(iCount) + 1);
  fTabCaptions.resize(static_cast<size_t>(iCount) + 1);
  for (int r = fRegionCount + 1; r <= iCount; ++r) {
    const std::string& name = regions[static_cast<size_t>(r)].Name;
    fRegionNames.push_back(name.empty() ? Translate("Region") + " " + std::to_string(r) : name);
    IPlaylistPtr list = Instance().GetFactory().CreatePlaylist();
    // Observing the list is what brings its changes to DoProcessMessage, which refreshes the tab
    // captions.
    if (auto observed = std::dynamic_pointer_cast<IObservable>(list)) MessageQueue()->BeginObserve(observed);
    fContent[static_cast<size_t>(r)] = list;
    fTabCaptions[static_cast<size_t>(r)] = fRegionNames.back();
    // Adding the first tab makes it current and would emit currentChanged, calling ShowRegion
    // while fRegionCount is still the old value. DoLoad shows the region itself once the lists are
    // filled.
    QSignalBlocker block(fTabs);
    fTabs->addTab(QString::fromStdString(fRegionNames.back()));
  }
  fRegionCount = iCount;
}

void TRegionContainerEditPlaylistItemPageForm::DoLoad() {
  auto container = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(Item());
  // A tab for every region the station plays or has named, and for every
  // region the item holds content for.
  int count = std::max(1, Instance().GetActiveRegionCount());
  const TAllRegionConfigArray regions = Instance().GetAllRegionConfig();
  // The highest matching region sets the count, so regions in between get tabs as well: with 2
  // active regions and a name on region 7, seven tabs appear. The counter is an int because a
  // uint8_t could never pass 255 to end the loop.
  for (int r = 1; r <= 255; ++r)
    if (!regions[static_cast<size_t>(r)].Name.empty() || container->HasContent(static_cast<uint8_t>(r))) count = std::max(count, r);
  EnsureRegions(count);
  // Copies the content into the page's own lists. All of them are assigned, which also replaces
  // whatever an earlier item left behind.
  for (int r = 1; r <= fRegionCount; ++r)
    fContent[static_cast<size_t>(r)]->Assign(container->GetContent(static_cast<uint8_t>(r)));
  fAutoFill->setCurrentIndex(static_cast<int>(container->GetAutoFillMethod()));
  fFiller = container->GetFiller();
  // The explicit call is needed because the current tab may be unchanged since the last item, in
  // which case no signal arrives, and DoRelease has deleted the view.
  ShowRegion(fTabs->currentIndex());
  UpdateFillerDisplay();
  UpdateTabCaptions();
}

// Writes back the content of each region that has a tab, including empty ones, so clearing a
// region in the page clears it in the container too.
void TRegionContainerEditPlaylistItemPageForm::DoSave() {
  auto container = std::dynamic_pointer_cast<IRegionContainerPlaylistItem>(Item());
  for (int r = 1; r <= fRegionCount; ++r)
    container->GetContent(static_cast<uint8_t>(r))->Assign(fContent[static_cast<size_t>(r)]);
  // A combo box without a selection reports -1; the lower bound turns that into the first row's
  // method.
  container->SetAutoFillMethod(static_cast<TAutoFillMethod>(std::max(0, fAutoFill->currentIndex())));
  container->SetFiller(fFiller);
}

// Empties the region lists but keeps them, their tabs and their observation for the next item,
// since EnsureRegions only creates what is still lacking.
void TRegionContainerEditPlaylistItemPageForm::DoRelease() {
  for (int r = 1; r <= fRegionCount; ++r) fContent[static_cast<size_t>(r)]->Clear();
  delete fContentTreeView;
  fContentTreeView = nullptr;
  fFiller.reset();
}

// Rebuilds the content view for a 0-based tab, showing the list of region iTab + 1. The old view
// goes first, so an index outside the tabs, such as the -1 of an empty tab bar, leaves no view at
// all.
void TRegionContainerEditPlaylistItemPageForm::ShowRegion(int iTab) {
  delete fContentTreeView;
  fContentTreeView = nullptr;
  if (iTab < 0 || iTab >= fRegionCount) return;
  fContentTreeView = new TTextPlaylistTreeView(Instance(), fContent[static_cast<size_t>(iTab) + 1], fViewHost);
  fContentTreeView->setObjectName(QStringLiteral("RegionContainerContentPlaylist"));
  fContentTreeView->SetColumnConfigSection("RegionContainerContentPlaylist");
  fContentTreeView->SetPlaylistOptions(TTextPlaylistTreeViewOptions(DEFAULT_TEXT_PLAYLIST_OPTIONS).Include(tpoEditItem).Include(tpoEditItemOnDblClick));
  fViewHost->layout()->addWidget(fContentTreeView);
}

// Works in two passes, because a caption depends on the longest duration among all regions. For
// the same reason a change in one region can alter the captions of others, so all are recomputed
// together.
void TRegionContainerEditPlaylistItemPageForm::UpdateTabCaptions() {
  std::vector<TTimeValue> durations(static_cast<size_t>(fRegionCount) + 1, 0);
  std::vector<bool> empty(static_cast<size_t>(fRegionCount) + 1, true);
  TTimeValue longest = 0;
  for (int r = 1; r <= fRegionCount; ++r) {
    const IPlaylistPtr& list = fContent[static_cast<size_t>(r)];
    empty[static_cast<size_t>(r)] = list->GetCount() == 0;
    durations[static_cast<size_t>(r)] = list->GetEffectiveDuration();
    longest = std::max(longest, durations[static_cast<size_t>(r)]);
  }
  for (int r = 1; r <= fRegionCount; ++r) {
    const std::string caption = RegionTabCaption(fRegionNames[static_cast<size_t>(r) - 1], empty[static_cast<size_t>(r)],
                                                 durations[static_cast<size_t>(r)], longest, fGracePeriod);
    // fTabCaptions mirrors the text on the tabs, starting with the bare names set in
    // EnsureRegions. Comparing against it avoids touching tabs whose text stays the same.
    if (caption == fTabCaptions[static_cast<size_t>(r)]) continue;
    fTabCaptions[static_cast<size_t>(r)] = caption;
    fTabs->setTabText(r - 1, QString::fromStdString(caption));
  }
}

void TRegionContainerEditPlaylistItemPageForm::DoProcessMessage(const TMessageRec& iMessage) {
  TBaseEditPlaylistItemPageForm::DoProcessMessage(iMessage);
  // Does not look at which list changed, since any change may shift the longest duration.
  if (iMessage.MessageType == MSG_PLAYLIST_CHANGE) UpdateTabCaptions();
}

// Takes exactly one item; null, empty or longer lists are refused and the present filler stays.
// The item is cloned, so later edits to the filler do not affect the item it was dragged from.
// This differs from TPlaylistItemEdit, which takes the first item of a list as it is.
bool TRegionContainerEditPlaylistItemPageForm::DropFiller(const IPlaylistPtr& iDropped) {
  if (!iDropped || iDropped->GetCount() != 1) return false;
  fFiller = std::dynamic_pointer_cast<IPlaylistItem>(iDropped->GetItem(0)->Clone());
  UpdateFillerDisplay();
  return true;
}

// Clears only the page's filler; the container keeps its own until DoSave.
void TRegionContainerEditPlaylistItemPageForm::ClearFiller() {
  fFiller.reset();
  UpdateFillerDisplay();
}

// With no filler the box shows a hint, so its text cannot be used to tell whether a filler is set;
// test fFiller for that.
void TRegionContainerEditPlaylistItemPageForm::UpdateFillerDisplay() {
  fFillerEdit->setText(fFiller ? QString::fromStdString(fFiller->GetTitle()) : KindPageText("(Drag and drop an item here)"));
  fFillerEditButton->setEnabled(fFiller != nullptr);
  fFillerClear->setEnabled(fFiller != nullptr);
}

bool TRegionContainerEditPlaylistItemPageForm::eventFilter(QObject* iObject, QEvent* iEvent) {
  // Handled drag and drop events return true even when refused, which keeps QLineEdit from
  // treating the data as text. Other events, and those of other objects, go on to the base class.
  if (iObject == fFillerEdit) {
    switch (iEvent->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // One cast serves both cases because QDragEnterEvent derives from QDragMoveEvent.
        auto* drag = static_cast<QDragMoveEvent*>(iEvent);
        if (CarriesItems(*drag->mimeData())) drag->acceptProposedAction();
        else drag->ignore();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(iEvent);
        if (DropFiller(DroppedItems(Instance(), *drop->mimeData()))) drop->acceptProposedAction();
        else drop->ignore();
        return true;
      }
      default:
        break;
    }
  }
  return TBaseEditPlaylistItemPageForm::eventFilter(iObject, iEvent);
}

// ---------------------------------------------------------------- registration

void DescribeItemKindPages(TModuleDescription& d) {
  d.ProvidesAdapter(IEditPlaylistItemPageAdapter::IID, EditPlaylistItemPageAdapter<TLiveFeedEditPlaylistItemPageForm>, 0);
  d.ProvidesAdapter(IEditPlaylistItemPageAdapter::IID, EditPlaylistItemPageAdapter<TStreamEditPlaylistItemPageForm>, 0);
  d.ProvidesAdapter(IEditPlaylistItemPageAdapter::IID, EditPlaylistItemPageAdapter<TContainerEditPlaylistItemPageForm>, 0);
  d.ProvidesAdapter(IEditPlaylistItemPageAdapter::IID,
                    EditPlaylistItemPageAdapter<TAutoHookContainerEditPlaylistItemPageForm>, 0);
  d.ProvidesAdapter(IEditPlaylistItemPageAdapter::IID,
                    EditPlaylistItemPageAdapter<TMultiTrackContainerEditPlaylistItemPageForm>, 0);
  d.ProvidesAdapter(IEditPlaylistItemPageAdapter::IID,
                    EditPlaylistItemPageAdapter<TNewsContainerEditPlaylistItemPageForm>, 0);
  d.ProvidesAdapter(IEditPlaylistItemPageAdapter::IID,
                    EditPlaylistItemPageAdapter<TAutoFileContainerEditPlaylistItemPageForm>, 0);
  d.ProvidesAdapter(IEditPlaylistItemPageAdapter::IID,
                    EditPlaylistItemPageAdapter<TRegionContainerEditPlaylistItemPageForm>, 0);
}

}  // namespace skarvel
