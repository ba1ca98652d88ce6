#include "GUI/Item/EditPlaylistItemForm.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/objects/ObservableInterface.h"
#include "GUI/QtMessageLoop.h"
#include "GUI/Translate.h"
#include "Instance/services/CommandInterfaces.h"
#include "Playlist/ItemTools.h"

namespace skarvel {

namespace {

QString ItemDialogText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

std::vector<TEditPlaylistItemForm*>& ItemDialogList() {
  static std::vector<TEditPlaylistItemForm*> list;
  return list;
}

constexpr const char* kItemDialogSection = "EditPlaylistItemDialog";
constexpr const char* kItemDialogPosition = "EditPlaylistItem";

}  // namespace

// ---------------------------------------------------------------- page

TBaseEditPlaylistItemPageForm::TBaseEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance)
    : QWidget(iOwner), TBaseInstanceForm(iInstance, QtMessageLoop()) {}

void TBaseEditPlaylistItemPageForm::LoadItem(const TEditPlaylistItemPageItemInfo& iInfo) {
  ReleaseItem();
  fItemInfo = iInfo;
  fItem = iInfo.Item;
  fOriginalItem = iInfo.OriginalItem;
  DoLoad();
}

void TBaseEditPlaylistItemPageForm::ReleaseItem() {
  fItem.reset();
  fOriginalItem.reset();
  fItemInfo = {};
  DoRelease();
}

// ---------------------------------------------------------------- dialog

TEditPlaylistItemForm::TEditPlaylistItemForm(QWidget* iOwner, IInstanceData& iInstance, IPlaylistItemPtr iInitialItem,
                                             TEditPlaylistItemOpenMode iOpenMode, bool iEndMon, bool iReadOnly,
                                             bool iAllowPrevNext)
    : QDialog(iOwner),
      TBaseInstanceForm(iInstance, QtMessageLoop()),
      fInitialItem(std::move(iInitialItem)),
      fOpenMode(iOpenMode),
      fEndMon(iEndMon),
      fReadOnly(iReadOnly),
      fAllowPrevNext(iAllowPrevNext) {
  if (!fInitialItem) throw Exception("No item to edit");
  setWindowTitle(ItemDialogText("Edit Playlist Item"));
  setMinimumSize(780, 570);
  resize(780, 570);
  auto* layout = new QVBoxLayout(this);
  fTabs = new QTabWidget(this);
  layout->addWidget(fTabs, 1);
  auto* bar = new QHBoxLayout();
  bar->addStretch(1);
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
  layout->addLayout(bar);
  connect(fOK, &QPushButton::clicked, this, [this] { accept(); });
  connect(fCancel, &QPushButton::clicked, this, [this] { reject(); });
  connect(fPrevious, &QPushButton::clicked, this, [this] { GoTo(false); });
  connect(fNext, &QPushButton::clicked, this, [this] { GoTo(true); });
  auto* previousKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_P), this);
  connect(previousKey, &QShortcut::activated, this, [this] { GoTo(false); });
  auto* nextKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), this);
  connect(nextKey, &QShortcut::activated, this, [this] { GoTo(true); });

  CreatePages();
  fPrevNextPanel->setVisible(fAllowPrevNext);
  LoadItem(fInitialItem);
  if (fOpenMode == omDefault) {
    std::string remembered;
    if (auto config = Instance().GetConfig())
      remembered = config->ReadString("preferences", kItemDialogSection, "ActivePage", "");
    // A remembered page that does not apply to this item leaves the first tab.
    for (size_t i = 0; i < fPages.size(); ++i)
      if (fPages[i]->PageID() == remembered && fTabs->isTabVisible(static_cast<int>(i)))
        fTabs->setCurrentIndex(static_cast<int>(i));
  }
  fActivePage = fTabs->currentIndex();
  UpdateButtons();
  ItemDialogList().push_back(this);
  if (auto router = Instance().GetService<ICommandRouter>()) {
    fRouter = router;
    MessageQueue()->BeginObserve(fRouter);
  }
}

TEditPlaylistItemForm::~TEditPlaylistItemForm() {
  auto& list = ItemDialogList();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  if (fRouter) MessageQueue()->EndObserve(fRouter);
  if (auto config = Instance().GetConfig()) SaveFormPosition(*config, kItemDialogPosition, fPlacement);
  if (auto observed = std::dynamic_pointer_cast<IObservable>(fClonedItem)) MessageQueue()->EndObserve(observed);
  if (OnRelease) OnRelease(*this);
  if (fOpenMode == omDefault) {
    if (TBaseEditPlaylistItemPageForm* active = ActivePage())
      if (auto config = Instance().GetConfig())
        config->WriteString("preferences", kItemDialogSection, "ActivePage", active->PageID());
  }
  for (auto* page : fPages) page->ReleaseItem();
}

const std::vector<TEditPlaylistItemForm*>& TEditPlaylistItemForm::Dialogs() { return ItemDialogList(); }

void TEditPlaylistItemForm::CreatePages() {
  for (const auto& c : Instance().GetFactory().GetClasses(IEditPlaylistItemPageAdapter::IID)) {
    auto adapter = std::dynamic_pointer_cast<IEditPlaylistItemPageAdapter>(c);
    if (!adapter) continue;
    TBaseEditPlaylistItemPageForm* page = adapter->CreatePage(nullptr, Instance());
    // Tabs ascend by priority; among equals a class listed later stands first.
    const int priority = adapter->GetClassPriority();
    auto at = std::find_if(fPages.begin(), fPages.end(), [&](TBaseEditPlaylistItemPageForm* p) {
      return GetClassConfig(p->ClassInfo()).Priority >= priority;
    });
    fPages.insert(at, page);
  }
  for (auto* page : fPages) fTabs->addTab(page, ItemDialogText(GetClassConfig(page->ClassInfo()).Description));
}

void TEditPlaylistItemForm::LoadItem(const IPlaylistItemPtr& iItem) {
  if (!iItem) throw Exception("No item to edit");
  if (auto observed = std::dynamic_pointer_cast<IObservable>(fClonedItem)) MessageQueue()->EndObserve(observed);
  fItem = iItem;
  fClonedItem = std::dynamic_pointer_cast<IPlaylistItem>(iItem->Clone());
  if (!fClonedItem) throw Exception("The item cannot be copied for editing");
  if (auto observed = std::dynamic_pointer_cast<IObservable>(fClonedItem)) MessageQueue()->BeginObserve(observed);
  fPageItemInfo = {fClonedItem, fItem};
  LoadPages();
  UpdateCaption();
}

void TEditPlaylistItemForm::LoadPages() {
  for (size_t i = 0; i < fPages.size(); ++i) {
    const int tab = static_cast<int>(i);
    if (fPages[i]->SupportsItem(fPageItemInfo)) {
      fTabs->setTabVisible(tab, true);
      fPages[i]->LoadItem(fPageItemInfo);
    } else {
      fPages[i]->ReleaseItem();
      fTabs->setTabVisible(tab, false);
    }
  }
  const int current = fTabs->currentIndex();
  if (current < 0 || !fTabs->isTabVisible(current)) fTabs->setCurrentIndex(0);
}

void TEditPlaylistItemForm::SavePages() {
  for (auto* page : fPages)
    if (page->SupportsItem(fPageItemInfo)) page->SaveItem();
}

bool TEditPlaylistItemForm::ApplyChanges() {
  if (fReadOnly) return false;
  SavePages();
  if (IStringsPtr warnings = fClonedItem->ConsistencyCheck(); warnings && warnings->GetCount() > 0) {
    const int choice = ShowCommandLinkDialog(Translate("Warnings"), warnings->GetText(),
                                             {Translate("Ignore"), Translate("Cancel")}, 1, tiWarning);
    if (choice != 0) return false;
  }
  // One bracket: the item's observers hear one change for the whole edit.
  fItem->Assign(fClonedItem);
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

void TEditPlaylistItemForm::done(int iResult) {
  if (testAttribute(Qt::WA_DeleteOnClose)) {
    auto& list = ItemDialogList();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  QDialog::done(iResult);
}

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

TBaseEditPlaylistItemPageForm* TEditPlaylistItemForm::ActivePage() const {
  const int index = fTabs->currentIndex();
  return index >= 0 && index < static_cast<int>(fPages.size()) ? fPages[static_cast<size_t>(index)] : nullptr;
}

void TEditPlaylistItemForm::SetActivePage(const std::string& iPageID) {
  for (size_t i = 0; i < fPages.size(); ++i)
    if (fPages[i]->PageID() == iPageID && fTabs->isTabVisible(static_cast<int>(i)))
      fTabs->setCurrentIndex(static_cast<int>(i));
}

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
  if (iMessage.MessageType == MSG_EXECUTE) {
    const std::string command = iMessage.DataAt(0).AsString();
    if (command == "EXTRAPFL CLOSE") {
      reject();
    } else if (command == "EXTRAPFL SAVE") {
      if (!fReadOnly) accept();
    }
    return;
  }
  if (iMessage.MessageType == MSG_PLAYLISTITEM_CHANGE) {
    auto observed = std::dynamic_pointer_cast<IObservable>(fClonedItem);
    if (!observed || iMessage.Sender != observed->GetObjectID()) return;
    UpdateCaption();
    const int details = iMessage.DataAt(0).AsInteger();
    for (auto* page : fPages)
      if (page->Item()) page->ItemChange(details);
  }
}

// ---------------------------------------------------------------- entry points

TEditPlaylistItemForm* ShowNonModalItemProperties(QWidget* iOwner, IInstanceData& iInstance,
                                                  const IPlaylistItemPtr& iItem, TEditPlaylistItemOpenMode iOpenMode,
                                                  bool iEndMon) {
  if (!iItem) return nullptr;
  auto* dialog = new TEditPlaylistItemForm(iOwner, iInstance, iItem, iOpenMode, iEndMon, false, false);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  try {
    dialog->show();
  } catch (...) {
    delete dialog;
    throw;
  }
  return dialog;
}

TEditPlaylistItemForm* OpenItemProperties(QWidget* iOwner, IInstanceData& iInstance, const IPlaylistItemPtr& iItem,
                                          bool iEndMon) {
  if (!iItem) return nullptr;
  if (iInstance.GetOptions().Contains(goSinglePropertiesDialog) && !ItemDialogList().empty()) return nullptr;
  return ShowNonModalItemProperties(iOwner, iInstance, iItem, omPlayback, iEndMon);
}

void CloseItemProperties(const IPlaylistItemPtr& iItem) {
  for (auto* dialog : ItemDialogList())
    if (dialog->Item() == iItem) {
      // Closing without saving; a non-modal dialog frees itself.
      dialog->reject();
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
  void ShowProperties(const IPlaylistItemPtr& iItem) override {
    ShowNonModalItemProperties(nullptr, fInstance, iItem, omDefault, false);
  }

private:
  IInstanceData& fInstance;
};

}  // namespace

IItemPropertiesWindowsPtr CreateItemPropertiesWindows(IInstanceData& iInstance) {
  return std::make_shared<TItemPropertiesWindows>(iInstance);
}

}  // namespace skarvel
