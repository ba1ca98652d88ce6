#pragma once
// The item properties pages of the items that are not plain audio files:
// live feeds, network streams, containers (plain, hook, auto-hook,
// multi-track, news, automatic file selection and regions). Like the other
// pages they edit the dialog's working copy. Beside them the item box
// (TPlaylistItemEdit: one item held by reference, taken by drag and drop)
// and the list of a multi-track container's tracks.
#include <QLineEdit>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GUI/Framework/ControlBinding.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "GUI/Playlist/TextPlaylistTreeView.h"
#include "Instance/core/Modules.h"
#include "Playlist/NewsContainerPlaylistItem.h"

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabBar;
class QToolButton;

namespace skarvel {

class TCheckList;
class TPlaylistEditorForm;

// A read-only box that holds one item: dropped on it (the first of the
// dropped items), cleared by its right button, edited in the item properties
// dialog by its left one. Setting Item from code fires no OnItemChange.
class TPlaylistItemEdit : public QLineEdit {
public:
  TPlaylistItemEdit(QWidget* iOwner, IInstanceData& iInstance);
  const IPlaylistItemPtr& Item() const { return fItem; }
  void SetItem(IPlaylistItemPtr iItem);
  // Takes the first item of the list, when it has one, as a drop does.
  bool TakeFirstOf(const IPlaylistPtr& iList);
  void Clear();
  // The item properties dialog on the held item; OnItemChange after OK.
  void Edit();
  QToolButton* EditButton() const { return fEditButton; }
  QToolButton* ClearButton() const { return fClearButton; }
  std::function<void()> OnItemChange;
  // How Edit runs its dialog (set up, not shown yet); tests put in their own.
  static void SetDialogRunner(TItemDialogRunner iRunner) { SetModalItemDialogRunner(std::move(iRunner)); }

protected:
  void dragEnterEvent(QDragEnterEvent* iEvent) override;
  void dragMoveEvent(QDragMoveEvent* iEvent) override;
  void dropEvent(QDropEvent* iEvent) override;

private:
  void UpdateDisplay();
  IInstanceData& fInstance;
  IPlaylistItemPtr fItem;
  QToolButton* fEditButton;
  QToolButton* fClearButton;
};

// The item list of a multi-track container: each track starts at its offset
// in the container plus its cue-in; nested entries show no time.
class TMixEditorForm;

class TMultiPlaylistTreeView : public TTextPlaylistTreeView {
public:
  TMultiPlaylistTreeView(IInstanceData& iInstance, IMultiPlaylistPtr iPlaylist, QWidget* iParent = nullptr);
  // The start of a row's item as a date-time, -1 for none.
  TDateTime GetNodeStartTime(const IPlaylistItemPtr& iItem) const;

private:
  IMultiPlaylistPtr fMultiPlaylist;
};

// Pages whose controls are bound to fields of the item by name; DoLoad and
// DoSave copy them.
class TLinkedEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm {
  SKARVEL_GUI_FORM(TLinkedEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm)
public:
  using TBaseEditPlaylistItemPageForm::TBaseEditPlaylistItemPageForm;

protected:
  void DoLoad() override;
  void DoSave() override;
  TLinkedControls fLinks;
};

class TLiveFeedEditPlaylistItemPageForm : public TLinkedEditPlaylistItemPageForm {
  SKARVEL_GUI_FORM(TLiveFeedEditPlaylistItemPageForm, TLinkedEditPlaylistItemPageForm)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("LiveFeed").Description("Live Feed").Priority(1); }
  TLiveFeedEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance);
  bool SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) override;
  QComboBox* RecordDeviceBox() const { return fRecordDevice; }
  QLineEdit* DelayEdit() const { return fDelay; }
  QLineEdit* FadeInEdit() const { return fFadeIn; }
  QLineEdit* SilenceDetectionEdit() const { return fSilenceDetection; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QComboBox* fRecordDevice;
  QLineEdit* fDelay;
  QLineEdit* fFadeIn;
  QLineEdit* fSilenceDetection;
};

class TStreamEditPlaylistItemPageForm : public TLinkedEditPlaylistItemPageForm {
  SKARVEL_GUI_FORM(TStreamEditPlaylistItemPageForm, TLinkedEditPlaylistItemPageForm)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Stream").Description("Stream").Priority(1); }
  TStreamEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance);
  bool SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) override;
  QLineEdit* URLEdit() const { return fURL; }
  QSpinBox* TimeoutEdit() const { return fTimeout; }
  QLineEdit* FadeInEdit() const { return fFadeIn; }
  QLineEdit* SilenceDetectionEdit() const { return fSilenceDetection; }

private:
  QLineEdit* fURL;
  QSpinBox* fTimeout;
  QLineEdit* fFadeIn;
  QLineEdit* fSilenceDetection;
};

class TAutoHookContainerEditPlaylistItemPageForm : public TLinkedEditPlaylistItemPageForm {
  SKARVEL_GUI_FORM(TAutoHookContainerEditPlaylistItemPageForm, TLinkedEditPlaylistItemPageForm)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("AutoHookContainer").Description("Hook Container").Priority(1);
  }
  TAutoHookContainerEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance);
  bool SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) override;
  QSpinBox* CountEdit() const { return fCount; }

private:
  QSpinBox* fCount;
};

class TAutoFileContainerEditPlaylistItemPageForm : public TLinkedEditPlaylistItemPageForm {
  SKARVEL_GUI_FORM(TAutoFileContainerEditPlaylistItemPageForm, TLinkedEditPlaylistItemPageForm)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("AutoFileContainer").Description("Container").Priority(1); }
  TAutoFileContainerEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance);
  bool SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) override;
  QLineEdit* FolderEdit() const { return fFolder; }
  QLineEdit* PatternEdit() const { return fPattern; }
  QLineEdit* ItemCountEdit() const { return fItemCount; }
  QComboBox* SortKeyBox() const { return fSortKey; }
  QComboBox* SortOrderBox() const { return fSortOrder; }
  TCheckList* ImportTasksList() const { return fImportTasks; }

protected:
  void DoLoad() override;
  void DoSave() override;

private:
  QLineEdit* fFolder;
  QLineEdit* fPattern;
  QLineEdit* fItemCount;
  QComboBox* fSortKey;
  QComboBox* fSortOrder;
  TCheckList* fImportTasks;
};

// "Content": the container's own playlist, edited in place in the working copy.
class TContainerEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm {
  SKARVEL_GUI_FORM(TContainerEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Container").Description("Content").Priority(1); }
  TContainerEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance);
  bool SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) override;
  TTextPlaylistTreeView* ContainerContent() const { return fContainerContent; }
  // "Load...": the content is replaced by a playlist the user picks.
  void LoadContent();

protected:
  void DoLoad() override;
  void DoRelease() override;

private:
  QWidget* fHost;
  TTextPlaylistTreeView* fContainerContent = nullptr;
};

class TMultiTrackContainerEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm {
  SKARVEL_GUI_FORM(TMultiTrackContainerEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("MultiTrackContainer").Description("Container Content").Priority(1);
  }
  TMultiTrackContainerEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance);
  bool SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) override;
  TMultiPlaylistTreeView* ContainerContent() const { return fContainerContent; }
  // "Mix Editor...": the tracks' offsets and cue data edited in the mix
  // editor, on the dialog's working copy (kept only by the dialog's OK).
  QPushButton* MixEditorButton() const { return fMixEditorButton; }
  void OpenMixEditor();
  // Shows the mix editor modally; tests answer it.
  std::function<void(TMixEditorForm&)> RunMixEditor;

protected:
  void DoLoad() override;
  void DoRelease() override;

private:
  QWidget* fHost;
  TMultiPlaylistTreeView* fContainerContent = nullptr;
  QPushButton* fMixEditorButton;
};

// "News Container": the content in the playlist editor, on a list of the
// page's own that saving writes back, and the five imaging items, each
// written into the working copy as soon as its box changes.
class TNewsContainerEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm {
  SKARVEL_GUI_FORM(TNewsContainerEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("NewsContainer").Description("News Container").Priority(1);
  }
  TNewsContainerEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance);
  bool SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) override;
  TPlaylistItemEdit* ImagingBox(TNewsContainerItemRole iRole) const { return fImaging[iRole]; }
  const IPlaylistPtr& EditedContent() const { return fContent; }
  TPlaylistEditorForm* Editor() const { return fEditor; }
  TTextPlaylistTreeView* ContentView() const;

protected:
  void DoLoad() override;
  void DoSave() override;
  void DoRelease() override;

private:
  IPlaylistPtr fContent;
  TPlaylistEditorForm* fEditor;
  TPlaylistItemEdit* fImaging[ncirCloser + 1];
};

// "Region Content": a tab per region over a copy of that region's list; the
// tab captions show each region's length against the longest.
class TRegionContainerEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm {
  SKARVEL_GUI_FORM(TRegionContainerEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm)
public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("RegionContainer").Description("Region Content").Priority(1);
  }
  TRegionContainerEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance);
  ~TRegionContainerEditPlaylistItemPageForm() override;
  bool SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) override;

  QTabBar* Tabs() const { return fTabs; }
  TTextPlaylistTreeView* ContentView() const { return fContentTreeView; }
  QComboBox* AutoFillBox() const { return fAutoFill; }
  QLineEdit* FillerEdit() const { return fFillerEdit; }
  QPushButton* FillerEditButton() const { return fFillerEditButton; }
  QPushButton* FillerClearButton() const { return fFillerClear; }
  const IPlaylistItemPtr& Filler() const { return fFiller; }
  // A copy of the one item of iDropped becomes the filler; false (nothing
  // changes) unless the list holds exactly one item.
  bool DropFiller(const IPlaylistPtr& iDropped);
  void ClearFiller();
  // The page's list of region iRegion (from 1).
  IPlaylistPtr RegionContent(int iRegion) const;
  int RegionCount() const { return fRegionCount; }
  void UpdateTabCaptions();

protected:
  void DoLoad() override;
  void DoSave() override;
  void DoRelease() override;
  bool eventFilter(QObject* iObject, QEvent* iEvent) override;
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  void ShowRegion(int iTab);
  void UpdateFillerDisplay();
  void EnsureRegions(int iCount);

  std::vector<std::string> fRegionNames;
  int fRegionCount = 0;
  std::vector<IPlaylistPtr> fContent;  // index 1 to the region count
  std::vector<std::string> fTabCaptions;
  double fGracePeriod = 1.0;
  IPlaylistItemPtr fFiller;
  QWidget* fViewHost;
  QTabBar* fTabs;
  TTextPlaylistTreeView* fContentTreeView = nullptr;
  QComboBox* fAutoFill;
  QLineEdit* fFillerEdit;
  QPushButton* fFillerEditButton;
  QPushButton* fFillerClear;
};

// The region tab caption: the bare name for an empty region, else
// "<name> (<length>)" within the grace period of the longest region, or
// "<name> (- <shortfall>)" below it.
std::string RegionTabCaption(const std::string& iName, bool iEmpty, TTimeValue iDuration, TTimeValue iLongest,
                             TTimeValue iGracePeriod);

// Registers the pages under IEditPlaylistItemPageAdapter (the GUI's core module).
void DescribeItemKindPages(TModuleDescription& d);

}  // namespace skarvel
