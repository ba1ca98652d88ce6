#pragma once
// The cue editor: the cue markers of one audio item set by ear. A row per
// cue position type with buttons to nudge, set, clear, search, test and zoom
// to the marker; a playback toolbar on the PFL preview of its host (the item
// dialog's, or a player's); the item's other markers listed under "Other";
// the "PFL ..." words for remotes. The graphical editor adds the waveform on
// top. Marker changes go straight into the item, so a player that plays it
// follows them at once.
#include <QDialog>
#include <QFont>
#include <QRect>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "GUI/Framework/ClockTimer.h"
#include "GUI/Framework/GUIForm.h"
#include "GUI/Framework/GUITypes.h"
#include "GUI/Item/EditPlaylistItemForm.h"
#include "Instance/core/Modules.h"
#include "Instance/services/CommandInterfaces.h"
#include "Playlist/CueDataInterfaces.h"
#include "Playlist/PlaylistInterfaces.h"
#include "Playlist/engine/PlayerInterfaces.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QMimeData;
class QSlider;
class QTabWidget;
class QToolButton;
class QTreeWidget;

namespace skarvel {

class TWaveformDisplay;
class TPreListenOnAirMark;

enum TCueButtonType { btMinus, btPlus, btReverse, btAuto, btSet, btClear, btTest, btZoom };
inline constexpr int CUE_BUTTON_COUNT = btZoom + 1;

class TCueMarkerRow;

// What every cue editor window is: the factory lists the editors under this
// interface, and a host makes the one of the highest class priority.
class ICueEditor {
public:
  static constexpr TGUID IID = "{CFE61657-4E38-424F-BA45-8C1F02D06B93}"_guid;
  virtual ~ICueEditor() = default;
};

// One row per cue position type in the filter, each with its eight buttons.
class TCueMarkerTreeView : public QWidget {
public:
  TCueMarkerTreeView(QWidget* iOwner, TCuePositionTypes iFilter, IInstanceData& iInstance);
  ~TCueMarkerTreeView() override;

  void SetItem(const IPlaylistItemPtr& iItem);
  const IPlaylistItemPtr& Item() const { return fItem; }
  // The type of the focused row; false when no row has the focus.
  bool GetSelectedPositionType(TCuePositionType& oType) const;
  // What dragging the focused row carries to the waveform: its marker type;
  // nullptr without an item or a focused row.
  QMimeData* CreateDragData() const;
  void SelectPositionType(TCuePositionType iType);
  // Runs a button on the focused row; nothing without an item or a focused row.
  void ExecuteButton(TCueButtonType iButton, Qt::KeyboardModifiers iShift);
  // The typed value of the focused row's marker ("s[.f]", "m:s[.f]", "h:m:s[.f]").
  void EnterValue(const std::string& iText);
  QPushButton* Button(TCuePositionType iType, TCueButtonType iButton) const;
  bool RowShown(TCuePositionType iType) const;
  // Where a row writes its marker's name, in the list's coordinates, and in which font.
  QRect NameRect(TCuePositionType iType) const;
  QFont NameFont() const;
  // Repaints the rows (the item changed).
  void Refresh();

  std::function<double()> OnGetPosition;
  std::function<void(double)> OnSetPosition;
  std::function<void(double)> OnCueModeOn;
  std::function<void()> OnSetLoopMode;
  std::function<void(double)> OnPlayFromPosition;
  std::function<void(double)> OnZoomToPosition;

protected:
  void wheelEvent(QWheelEvent* iEvent) override;

private:
  friend class TCueMarkerRow;
  void Focus(TCueMarkerRow* iRow);
  void UpdateButtons();

  IInstanceData& fInstance;
  IPlaylistItemPtr fItem;
  TCuePositionTypes fFilter;
  bool fAutoCueEngine = false;
  std::array<TCueMarkerRow*, CUE_POSITION_TYPE_COUNT> fRows{};
  TCueMarkerRow* fFocused = nullptr;
  Qt::KeyboardModifiers fLastShift;
};

// The editor's window: toolbar, marker lists, the other markers, export.
class TBaseCueEditorForm : public QDialog, public TBaseInstanceForm, public ICueEditor {
  SKARVEL_GUI_FORM(TBaseCueEditorForm, TBaseInstanceForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("CueEditor").Description("Cue Editor"); }
  TBaseCueEditorForm(QWidget* iOwner, IInstanceData& iInstance);
  ~TBaseCueEditorForm() override;

  virtual void SetItem(const IPlaylistItemPtr& iItem);
  const IPlaylistItemPtr& Item() const { return fItem; }
  // The host lets go of the file: the stored position is forgotten.
  virtual void ReleaseFile();
  void SetSourceControl(const ISourceControlPtr& iControl);
  const ISourceControlPtr& SourceControl() const { return fSourceControl; }
  // Supplies the PFL preview when the editor first needs one.
  std::function<ISourceControlPtr()> OnGetPFLSourceControl;

  void Play();
  void Pause();
  void PlayPause();
  void Reset();
  void EndMon();
  void ToggleLoop();
  void SetLoopMode(bool iValue);
  bool LoopMode() const { return fLoopMode; }
  void PlayFromPosition(double iPosition);
  // The playback position: the source's, else the stored one (-1 none).
  double GetPosition() const;
  void SetPosition(double iPosition);
  // The 100 ms tick: time displays and the ramp countdown.
  virtual void UpdateDisplays();
  // Space plays or pauses; true when the key was taken.
  bool HandleKey(int iKey);
  // Shows or hides the export panel ("File Tag", "SMD", "Database").
  void SetExportButtons(bool iVisible);
  bool GetExportButtons() const;
  // The caption without the item; the window shows it followed by the item's title and artist.
  const std::string& GetBaseCaption() const { return fBaseCaption; }
  void SetBaseCaption(const std::string& iCaption);

  TCueMarkerTreeView* Favorites() const { return fFavorites; }
  TCueMarkerTreeView* AllMarkers() const { return fAll; }
  QTabWidget* Tabs() const { return fTabs; }
  QTreeWidget* CueDataList() const { return fCueData; }
  // The markers as the list shows them, sorted by time.
  const std::vector<ICueDataItemPtr>& CueDataRows() const { return fCueDataRows; }
  // The selected markers, in the list's order.
  std::vector<ICueDataItemPtr> SelectedCueData() const;
  void SelectCueData(const ICueDataItemPtr& iMarker);
  // "Add" above the cue data list: a marker of an addable class at the
  // playback position, added to the item only when its dialog is confirmed.
  // With one class the button adds at once, with several it offers them.
  bool AddCueData(const std::string& iClassID);
  // "Delete": the selected markers leave the item, after asking.
  void DeleteSelectedCueData();
  // "Edit..." (and a double click): the dialog of the focused marker, which
  // writes it only on OK.
  void EditSelectedCueData();
  class QToolButton* CueDataAddButton() const { return fCueDataAdd; }
  QPushButton* CueDataDeleteButton() const { return fCueDataDelete; }
  QPushButton* CueDataEditButton() const { return fCueDataEdit; }
  // "Import..." above the cue data list, with its drop-down entry "Cue Sheet...".
  class QToolButton* CueDataImportButton() const { return fCueDataImport; }
  // Asks for a cue sheet (or an outside editor's marker list, ".csv") and
  // appends its markers to the item's cue data, after asking whether the
  // item's track markers go. Cancelled anywhere, nothing changes.
  void ImportCueSheet();
  QLabel* ElapsedLabel() const { return fElapsed; }
  QLabel* RemainingLabel() const { return fRemaining; }
  QPushButton* PlayButton() const { return fPlay; }
  QPushButton* PauseButton() const { return fPause; }
  QPushButton* LoopButton() const { return fLoop; }
  QPushButton* ExportButton(int iIndex) const { return fExportButtons[iIndex]; }
  // The mark that says the preview goes on air; it watches the routing nodes
  // the preview plays on ("CueEditor" unless the host names its own).
  TPreListenOnAirMark* PreListenOnAirMark() const { return fOnAirMark; }
  void SetPreListenNodes(std::vector<std::string> iNodeIDs);

  // The "PFL ..." words; every open editor serves them on its own preview.
  static TCommandSet CommandSet();
  // "PFL <marker> <action>": selects the row, then SET, PLUS, MINUS, TEST or DELETE.
  void MarkerCommand(TCuePositionType iType, const std::string& iAction);
  void Jump(int iMilliseconds);

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;
  void showEvent(QShowEvent* iEvent) override;
  void hideEvent(QHideEvent* iEvent) override;
  void keyPressEvent(QKeyEvent* iEvent) override;
  // Delete and Enter on the cue data list.
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;
  virtual void ZoomToPosition(double) {}
  // The top panel above the toolbar, where the concrete editors put their display.
  QWidget* TopPanel() const { return fTopPanel; }
  class QHBoxLayout* ToolbarLayout() const { return fToolbar; }

private:
  ISourceControlPtr ObtainSourceControl();
  void UpdateCaption();
  void StutterPreview(double iPosition);
  void UpdateButtons();
  void UpdateExportButtons();
  void ExportTo(int iIndex);
  void FillCueData();
  void UpdateCueDataButtons();

  IPlaylistItemPtr fItem;
  ISourceControlPtr fSourceControl;
  IAudioSourcePtr fSource;
  double fStoredPosition = -1;
  bool fLoopMode = false;
  TCueEditorOptions fOptions;
  std::string fBaseCaption;
  TCueMarkerTreeView* fFavorites = nullptr;
  TCueMarkerTreeView* fAll = nullptr;
  QTabWidget* fTabs = nullptr;
  QTreeWidget* fCueData = nullptr;
  std::vector<ICueDataItemPtr> fCueDataRows;
  class QToolButton* fCueDataAdd = nullptr;
  QPushButton* fCueDataDelete = nullptr;
  QPushButton* fCueDataEdit = nullptr;
  class QToolButton* fCueDataImport = nullptr;
  QWidget* fTopPanel = nullptr;
  class QHBoxLayout* fToolbar = nullptr;
  QPushButton* fPause = nullptr;
  QPushButton* fPlay = nullptr;
  QPushButton* fReset = nullptr;
  QPushButton* fEndMon = nullptr;
  QPushButton* fLoop = nullptr;
  QLabel* fElapsed = nullptr;
  QLabel* fRemaining = nullptr;
  QLabel* fRamp = nullptr;
  TPreListenOnAirMark* fOnAirMark = nullptr;
  QWidget* fExportPanel = nullptr;
  QPushButton* fExportButtons[3] = {};
  TClockTimer* fTimer = nullptr;
  IObservablePtr fObservedItem;
  ICommandSetRegistrationPtr fCommandSet;
  TCommandToken fCommandsServed;
};

// The editor with the item's waveform on top.
class TGraphicalCueEditorForm : public TBaseCueEditorForm {
  SKARVEL_GUI_FORM(TGraphicalCueEditorForm, TBaseCueEditorForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("GraphicalCueEditor").Description("Cue Editor").Priority(1); }
  TGraphicalCueEditorForm(QWidget* iOwner, IInstanceData& iInstance);
  void SetItem(const IPlaylistItemPtr& iItem) override;
  void ReleaseFile() override;
  TWaveformDisplay* Waveform() const { return fWaveform; }
  // "CUEEDITOR ZOOM IN", "CUEEDITOR ZOOM OUT", "CUEEDITOR ZOOM OUT FULL": every open graphical editor.
  static TCommandSet ZoomCommandSet();

protected:
  void ZoomToPosition(double iPosition) override;
  bool eventFilter(QObject* iWatched, QEvent* iEvent) override;

private:
  TWaveformDisplay* fWaveform;
  ICommandSetRegistrationPtr fZoomCommands;
  TCommandToken fZoomCommandsServed;
};

// The editor with a position slider on top, where no waveform is wanted.
class TTextCueEditorForm : public TBaseCueEditorForm {
  SKARVEL_GUI_FORM(TTextCueEditorForm, TBaseCueEditorForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TextCueEditor").Description("Cue Editor").Priority(0); }
  TTextCueEditorForm(QWidget* iOwner, IInstanceData& iInstance);
  void SetItem(const IPlaylistItemPtr& iItem) override;
  void UpdateDisplays() override;
  QSlider* PositionSlider() const { return fSlider; }

private:
  QSlider* fSlider;
  bool fDontSeek = false;
};

// A cue editor class as the factory lists it under ICueEditor.
class ICueEditorAdapter : public virtual IFactoryClass {
public:
  virtual TBaseCueEditorForm* CreateEditor(QWidget* iOwner, IInstanceData& iInstance) = 0;
};

template <class F>
class TCueEditorAdapter final : public TBaseFactoryClassAdapter, public ICueEditorAdapter {
public:
  TCueEditorAdapter() : TBaseFactoryClassAdapter(GetClassConfig(F::StaticClassInfo())) {}
  void InitializeClass(IInstanceData&) override {}
  std::shared_ptr<IInterface> CreateInstance(IInstanceData&) override { throw Exception("Use CreateEditor."); }
  TBaseCueEditorForm* CreateEditor(QWidget* iOwner, IInstanceData& iInstance) override {
    return new F(iOwner, iInstance);
  }
};

// For TModuleDescription::ProvidesAdapter(ICueEditor::IID, CueEditorAdapter<F>, priority).
template <class F>
IFactoryClassPtr CueEditorAdapter() {
  static_assert(std::is_base_of_v<TBaseCueEditorForm, F>);
  return std::make_shared<TCueEditorAdapter<F>>();
}

// The registered cue editor of the highest class priority, made with that
// owner; none when no editor is registered.
TBaseCueEditorForm* CreatePreferredCueEditor(QWidget* iOwner, IInstanceData& iInstance);

// The "Cue Editor" page of the item dialog, for cueable items: the preferred
// cue editor on the dialog's preview.
class TCueEditorEditPlaylistItemPageForm : public TBaseEditPlaylistItemPageForm,
                                           public IDefaultPlaybackEditPlaylistItemPage {
  SKARVEL_GUI_FORM(TCueEditorEditPlaylistItemPageForm, TBaseEditPlaylistItemPageForm)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("CueEditor").Description("Cue Editor").Priority(100); }
  TCueEditorEditPlaylistItemPageForm(QWidget* iOwner, IInstanceData& iInstance);
  bool SupportsItem(const TEditPlaylistItemPageItemInfo& iInfo) override;
  void SetSourceControl(const ISourceControlPtr& iControl) override;
  void ReleaseFile() override;
  bool KeyPressReceived(int iKey, Qt::KeyboardModifiers iModifiers) override;
  TBaseCueEditorForm* Editor() const { return fEditor; }

protected:
  void DoLoad() override;
  void DoRelease() override;

private:
  TBaseCueEditorForm* fEditor;
  ISourceControlPtr fSourceControl;
};

// Registers both cue editors and the page that embeds the preferred one (the GUI's core module).
void DescribeCueEditorPage(TModuleDescription& d);

}  // namespace skarvel
