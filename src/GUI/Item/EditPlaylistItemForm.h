#pragma once
// The item properties dialog "Edit Playlist Item": one page of every class
// registered under IEditPlaylistItemPageAdapter, shown for the items each
// page supports. The pages edit a working copy; OK writes the copy into the
// item in one update bracket, so its observers hear one change; Cancel
// leaves the item as it was. The same dialog opens non-modally on a command
// (OpenItemProperties and its companions), reached by other windows through
// the instance's IItemPropertiesWindows service.
#include <QDialog>
#include <QIcon>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GUI/Framework/ClockTimer.h"
#include "GUI/Framework/GUIForm.h"
#include "GUI/Player/PFLRouting.h"
#include "GUI/Framework/WindowPlacement.h"
#include "Classes/interfaces/DatabaseInterfaces.h"
#include "Instance/core/Factory.h"
#include "Instance/services/CommandInterfaces.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QTabWidget;

namespace skarvel {

// What every page is handed: the working copy it edits and the item in its
// playlist, which pages only read. For an item of one of the program's own
// databases also that database's connection (when it is configured) and the
// access the pages read and write it through, and the station the opening
// window works for ("" for the database's default).
struct TEditPlaylistItemPageItemInfo {
  IPlaylistItemPtr Item;
  IPlaylistItemPtr OriginalItem;
  IDBConnectionPtr DBConnection = nullptr;
  IDBAccessPtr DBAccess = nullptr;
  std::string CurrentStation = {};
};

// omDefault opens on the page that was active when the last dialog of this
// mode closed; omFirst on the first shown page; omPlayback is opened for a
// preview and remembers nothing either.
enum TEditPlaylistItemOpenMode { omDefault, omFirst, omPlayback };

class TBaseEditPlaylistItemPageForm : public QWidget, public TBaseInstanceForm {
  SKARVEL_GUI_FORM(TBaseEditPlaylistItemPageForm, TBaseInstanceForm)

public:
  static void DescribeClass(TClassDescription& d) { d.TypeDescription("Playlist item properties page"); }
  TBaseEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance);

  // Drops the previous item, takes the record and fills the controls.
  void LoadItem(const TEditPlaylistItemPageItemInfo& iInfo);
  void SaveItem() { DoSave(); }
  // After every page saved and the warnings were accepted, before the item
  // takes the working copy: a page that keeps data of its own in the item's
  // database writes it here. An exception keeps the dialog open with nothing
  // written to the item.
  void SaveToDatabase() { DoSaveToDatabase(); }
  void ReleaseItem();
  const TEditPlaylistItemPageItemInfo& ItemInfo() const { return fItemInfo; }
  const IPlaylistItemPtr& Item() const { return fItem; }
  const IPlaylistItemPtr& OriginalItem() const { return fOriginalItem; }
  // The class ID the page was registered with.
  std::string PageID() const { return GetClassConfig(ClassInfo()).ID; }

  virtual bool SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) = 0;
  // The working copy changed (the change bits of its change message).
  virtual void ItemChange(int) {}
  virtual void SetDefaultFocus() {}
  // The dialog's preview player, or nullptr when it goes.
  virtual void SetSourceControl(const ISourceControlPtr&) {}
  // The dialog lets go of the item's file (before writing its tag).
  virtual void ReleaseFile() {}
  // A key pressed anywhere in the dialog while the page is active; true when taken.
  virtual bool KeyPressReceived(int /*iKey*/, Qt::KeyboardModifiers) { return false; }

  // Set by the dialog: makes the preview player (and hands it to the pages);
  // the other returns it, made first when there is none.
  std::function<void()> OnWantSourceControl;
  std::function<ISourceControlPtr()> OnGetPFLSourceControl;

protected:
  virtual void DoLoad() {}
  virtual void DoSave() {}
  virtual void DoSaveToDatabase() {}
  virtual void DoRelease() {}

private:
  TEditPlaylistItemPageItemInfo fItemInfo;
  IPlaylistItemPtr fItem;
  IPlaylistItemPtr fOriginalItem;
};

class IEditPlaylistItemPageAdapter : public virtual IFactoryClass {
public:
  static constexpr TGUID IID = "{A749BB09-8EC7-4C7A-BAEA-A26A44185D74}"_guid;
  virtual TBaseEditPlaylistItemPageForm* CreatePage(QWidget* iOwner, IInstanceData& iInstance) = 0;
};
using IEditPlaylistItemPageAdapterPtr = std::shared_ptr<IEditPlaylistItemPageAdapter>;

// A page that implements it comes to the front when the dialog opens for a preview.
class IDefaultPlaybackEditPlaylistItemPage {
public:
  virtual ~IDefaultPlaybackEditPlaylistItemPage() = default;
};

template <class P>
class TEditPlaylistItemPageAdapter final : public TBaseFactoryClassAdapter, public IEditPlaylistItemPageAdapter {
public:
  TEditPlaylistItemPageAdapter() : TBaseFactoryClassAdapter(GetClassConfig(P::StaticClassInfo())) {}
  void InitializeClass(IInstanceData&) override {}
  std::shared_ptr<IInterface> CreateInstance(IInstanceData&) override { throw Exception("Use CreatePage."); }
  TBaseEditPlaylistItemPageForm* CreatePage(QWidget* iOwner, IInstanceData& iInstance) override {
    return new P(iOwner, iInstance);
  }
};

// For TModuleDescription::ProvidesAdapter(IEditPlaylistItemPageAdapter::IID, EditPlaylistItemPageAdapter<P>, 0).
template <class P>
IFactoryClassPtr EditPlaylistItemPageAdapter() {
  static_assert(std::is_base_of_v<TBaseEditPlaylistItemPageForm, P>);
  return std::make_shared<TEditPlaylistItemPageAdapter<P>>();
}

// The entries of the "Export..." menu.
enum TItemExport { ieFileTag, ieSMD, ieDatabase, ieReReadFileTag, ieReReadSMD, ieReReadDatabase };

class TEditPlaylistItemForm : public QDialog, public TBaseInstanceForm {
  SKARVEL_GUI_FORM(TEditPlaylistItemForm, TBaseInstanceForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("EditPlaylistItem").Description("Edit Playlist Item"); }
  // iContextDBAccess: the caller's access, used for items of its database
  // (others get an access of their database's connection); iCurrentStation:
  // the station the caller works for.
  TEditPlaylistItemForm(QWidget* iOwner, IInstanceData& iInstance, IPlaylistItemPtr iInitialItem,
                        TEditPlaylistItemOpenMode iOpenMode, bool iEndMon, bool iReadOnly, bool iAllowPrevNext,
                        IDBAccessPtr iContextDBAccess = nullptr, std::string iCurrentStation = {});
  ~TEditPlaylistItemForm() override;

  // Loads another item: a new working copy, every page loaded or hidden.
  void LoadItem(const IPlaylistItemPtr& iItem);
  // Saves the pages into the working copy and, unless the consistency
  // warnings are cancelled, writes the copy into the item. False when
  // nothing was written, or when OnSave kept the dialog on the item.
  bool ApplyChanges();
  void SetIsNew(bool iValue);
  bool IsNew() const { return fIsNew; }
  bool ReadOnly() const { return fReadOnly; }

  const IPlaylistItemPtr& Item() const { return fItem; }
  const IPlaylistItemPtr& WorkingCopy() const { return fClonedItem; }
  const TEditPlaylistItemPageItemInfo& PageItemInfo() const { return fPageItemInfo; }
  const std::vector<TBaseEditPlaylistItemPageForm*>& Pages() const { return fPages; }
  TBaseEditPlaylistItemPageForm* FindPage(const std::string& iPageID) const;
  // The pages whose tabs show, in tab order.
  std::vector<TBaseEditPlaylistItemPageForm*> VisiblePages() const;
  TBaseEditPlaylistItemPageForm* ActivePage() const;
  void SetActivePage(const std::string& iPageID);
  QPushButton* OKButton() const { return fOK; }
  QPushButton* CancelButton() const { return fCancel; }
  QPushButton* PreviousButton() const { return fPrevious; }
  QPushButton* NextButton() const { return fNext; }

  // Accept may be set to false to keep the dialog on the item.
  std::function<void(TEditPlaylistItemForm&, bool& ioAccept)> OnSave;
  std::function<void(TEditPlaylistItemForm&)> OnRelease, OnLoadPrevious, OnLoadNext;

  // Every dialog that exists, in creation order.
  static const std::vector<TEditPlaylistItemForm*>& Dialogs();
  // "EXTRAPFL CLOSE", "EXTRAPFL SAVE" and the exports: every open dialog
  // serves them. Declared by the GUI's core module at start.
  static TCommandSet CommandSet();

  // The preview on the "CueEditor" output: the working copy's PFL source,
  // made on first use and handed to every page.
  void EnsurePFLSourceControl();
  void ReleasePFLSourceControl();
  const ISourceControlPtr& PreviewPlayer() const { return fSourceControl; }
  TEditPlaylistItemOpenMode OpenMode() const { return fOpenMode; }
  // The play/pause button, END MON (10 s), the position bar moved by the
  // user, and the 100 ms tick that moves the bar along.
  void PlayPause();
  void EndMon();
  void SeekTo(int iBarPosition);
  void PlaybackTimer();
  QPushButton* PlayButton() const { return fPlay; }
  QPushButton* EndMonButton() const { return fEndMonButton; }
  QSlider* PositionBar() const { return fBar; }
  QWidget* PreviewPanel() const { return fPreviewPanel; }

  // The "Export..." menu: exports write the working copy to the file's tag,
  // its SMD file or its database; re-reads load the working copy from there.
  QPushButton* ExportButton() const { return fExport; }
  QAction* ExportAction(TItemExport iExport) const { return fExportActions[iExport]; }
  bool ExportEnabled(TItemExport iExport) const;
  void Export(TItemExport iExport);

  void accept() override;
  void reject() override;
  // A dialog that frees itself on closing leaves the list of dialogs at once.
  void done(int iResult) override;

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void showEvent(QShowEvent* iEvent) override;

private:
  void CreatePages();
  void LoadPages();
  void SavePages();
  void UpdateCaption();
  void UpdateButtons();
  void UpdateExportMenu();
  void UpdatePlaybackControls();
  void ShowExportDone();
  void ExportFileTag();
  void GoTo(bool iNext);
  void StartPreview();
  IDatabasePtr ItemDatabase() const;
  void FindItemDBAccess();
  void keyPressEvent(QKeyEvent* iEvent) override;

  IPlaylistItemPtr fInitialItem;
  IDBAccessPtr fContextDBAccess;
  std::string fCurrentStation;
  IPlaylistItemPtr fItem;
  IPlaylistItemPtr fClonedItem;
  std::vector<TBaseEditPlaylistItemPageForm*> fPages;
  TEditPlaylistItemPageItemInfo fPageItemInfo;
  TEditPlaylistItemOpenMode fOpenMode;
  bool fEndMon;
  bool fReadOnly;
  bool fAllowPrevNext;
  bool fIsNew = false;
  bool fFirstShow = true;
  int fActivePage = 0;
  ISourceControlPtr fSourceControl;
  ICommandSetRegistrationPtr fCommandSet;
  TCommandToken fCommandsServed;
  bool fDontSeek = false;
  QTabWidget* fTabs = nullptr;
  QWidget* fPreviewPanel = nullptr;
  QPushButton* fPlay = nullptr;
  QPushButton* fEndMonButton = nullptr;
  QSlider* fBar = nullptr;
  QPushButton* fExport = nullptr;
  QMenu* fExportMenu = nullptr;
  QAction* fExportActions[6] = {};
  TClockTimer* fPlaybackTimer = nullptr;
  TClockTimer* fExportTimer = nullptr;
  QPushButton* fOK = nullptr;
  QPushButton* fCancel = nullptr;
  QPushButton* fPrevious = nullptr;
  QPushButton* fNext = nullptr;
  QWidget* fPrevNextPanel = nullptr;
  TQtFormPlacement fPlacement{*this};
};

// An icon of the program's set ("icons8" category) at 22 pixels; none when the set lacks it.
QIcon ItemDialogIcon(const std::string& iName);

// A non-modal dialog, not read-only, without Previous/Next, that frees
// itself when closed (and at once when showing it fails).
TEditPlaylistItemForm* ShowNonModalItemProperties(QWidget* iOwner, IInstanceData& iInstance,
                                                  const IPlaylistItemPtr& iItem, TEditPlaylistItemOpenMode iOpenMode,
                                                  bool iEndMon);
// The modal item dialogs that pages and editors open on items run through
// here (the dialog set up, not shown yet); tests put in a runner of their own.
using TItemDialogRunner = std::function<int(TEditPlaylistItemForm& ioDialog)>;
void SetModalItemDialogRunner(TItemDialogRunner iRunner);
int RunModalItemDialog(TEditPlaylistItemForm& ioDialog);

// A non-modal dialog in preview mode for the item, unless the instance
// allows a single properties dialog and one is open already.
TEditPlaylistItemForm* OpenItemProperties(QWidget* iOwner, IInstanceData& iInstance, const IPlaylistItemPtr& iItem,
                                          bool iEndMon);
// Closes the first dialog open for this very item object.
void CloseItemProperties(const IPlaylistItemPtr& iItem);
void ToggleItemProperties(QWidget* iOwner, IInstanceData& iInstance, const IPlaylistItemPtr& iItem, bool iEndMon);
bool ItemPropertiesOpen(const IPlaylistItemPtr& iItem);

// The item properties windows as an instance service, for windows that
// cannot reach the dialog's library directly.
class IItemPropertiesWindows : public virtual IInterface {
public:
  static constexpr TGUID IID = "{6C0E51D2-8B3A-4F7E-9D21-5A4C3B2E1F90}"_guid;
  virtual bool IsOpen(const IPlaylistItemPtr& iItem) = 0;
  // iEndMon: the item plays, the preview follows its end.
  virtual void Open(const IPlaylistItemPtr& iItem, bool iEndMon) = 0;
  virtual void Close(const IPlaylistItemPtr& iItem) = 0;
  virtual void Toggle(const IPlaylistItemPtr& iItem, bool iEndMon) = 0;
  // A non-modal "Edit Playlist Item" dialog on its first page, not read-only.
  virtual void ShowProperties(const IPlaylistItemPtr& iItem) = 0;
};
using IItemPropertiesWindowsPtr = std::shared_ptr<IItemPropertiesWindows>;

IItemPropertiesWindowsPtr CreateItemPropertiesWindows(IInstanceData& iInstance);

}  // namespace skarvel
