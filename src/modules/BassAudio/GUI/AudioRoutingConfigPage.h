#pragma once
// The page "Audio Routing": a device for every playback and record routing
// node, edited on working copies of the instance's routings and shown as a
// tree built from the nodes' readable paths. Nodes whose device is missing or
// was found only by its old display name are marked; "Repair" takes the
// devices such matches found, "Select..." opens the device dialog (a test
// tone on an output, a meter on an input), "Load" and "Save" read and write
// assignment files in the layout of the "devices" category.
#include <QDialog>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "GUI/Config/BaseConfigPage.h"
#include "Instance/services/AudioRouting.h"
#include "Playlist/engine/AudioDeviceInterfaces.h"

class QCheckBox;
class QListWidget;
class QTabWidget;
class QToolButton;
class QAction;

namespace skarvel {

class IAudioSource;
class TPeakmeter;

// The record behind one row of the routing tree.
struct TAudioRoutingTreeNode {
  bool IsRoutingNode = false;
  TAudioRoutingNode Node;  // routing nodes only
  std::string Caption;
  TAudioRoutingResolveResult ResolveResult;
  bool HasInvalid = false;  // this row or one below resolves invalid
  bool HasFuzzy = false;    // this row or one below matched by name, not inherited
  bool GoesOnAir = false;   // a pre-listen node that plays on the device of an on-air output
  bool HasOnAir = false;    // this row or one below goes on air so
};

class TAudioRoutingTreeView : public QTreeWidget {
  Q_OBJECT

public:
  TAudioRoutingTreeView(QWidget* iOwner, IAudioRoutingPtr iRouting);

  // Rebuilds the rows from the routing's nodes (by priority, then order of
  // addition), then resolves them.
  void ReloadTree();
  // Resolves every routing node again and recomputes the marks.
  void ReloadResolveResults();

  bool GetFocusedRoutingNode(TAudioRoutingNode& oNode) const;
  std::string GetFocusedRoutingNodeID() const;
  const IAudioRoutingPtr& Routing() const { return fRouting; }
  bool HasInvalidNodes() const { return fHasInvalidNodes; }
  bool HasFuzzyNodes() const { return fHasFuzzyNodes; }
  // Pre-listen nodes whose sound reaches the listeners, as last resolved.
  bool HasPreListenOnAir() const { return fHasOnAir; }

  // The record of a row; null for a row that is not ours.
  const TAudioRoutingTreeNode* NodeOf(const QTreeWidgetItem* iItem) const;
  // The row of a routing node; null when there is none.
  QTreeWidgetItem* FindRoutingNode(const std::string& iNodeID) const;
  // Makes the row the current one.
  void FocusRoutingNode(const std::string& iNodeID);

signals:
  // A double click on the device column of a routing node.
  void SelectDevice();

private:
  void ResolveItem(QTreeWidgetItem* iItem, bool& oInvalid, bool& oFuzzy, bool& oOnAir);
  void ShowItem(QTreeWidgetItem* iItem);
  void mouseDoubleClickEvent(QMouseEvent* iEvent) override;

  IAudioRoutingPtr fRouting;
  std::vector<std::unique_ptr<TAudioRoutingTreeNode>> fNodes;
  bool fHasInvalidNodes = false;
  bool fHasFuzzyNodes = false;
  bool fHasOnAir = false;
  std::vector<TPreListenOnAir> fOnAir;  // of the last resolving
};

// "Select Audio Device": the offered devices by sort order and natural name
// order after "Not set (use default)"; the test box carries over from one
// dialog to the next within a run of the program.
class TBaseSelectAudioDeviceForm : public QDialog {
  Q_OBJECT

public:
  TBaseSelectAudioDeviceForm(QWidget* iOwner, IInstanceData& iInstance, const IAudioDeviceListPtr& iDevices,
                             const std::string& iSelectedDeviceID, const std::vector<std::string>& iBlockClasses,
                             const std::string& iTestCaption);
  ~TBaseSelectAudioDeviceForm() override;

  // Empty for "Not set (use default)".
  std::string GetSelectedID() const;
  QListWidget* DeviceList() const { return fList; }
  QCheckBox* TestBox() const { return fTest; }
  const std::vector<IAudioDevicePtr>& Devices() const { return fDevices; }
  // The process-wide state of the test box.
  static bool TestEnabled();
  static void SetTestEnabled(bool iValue);

protected:
  virtual void StartTest(const IAudioDevicePtr& iDevice) = 0;
  virtual void StopTest() = 0;
  // Subclasses' destructors stop their tests; the base then only stores the box.
  void FinishTest();
  static void ShowDeviceError(const std::string& iText);
  IInstanceData& Instance() const { return fInstance; }
  void showEvent(QShowEvent* iEvent) override;

private:
  void SelectionChanged();
  void TestToggled(bool iOn);
  void TestSelected();
  IAudioDevicePtr SelectedDevice() const;

  IInstanceData& fInstance;
  std::vector<IAudioDevicePtr> fDevices;
  QListWidget* fList;
  QCheckBox* fTest;
  bool fShown = false;
  bool fFinished = false;

protected:
  QWidget* fExtraPanel;  // above the buttons
};

// Plays a 1000 Hz tone on the chosen output while the box is on.
class TSelectPlaybackDeviceForm : public TBaseSelectAudioDeviceForm {
  Q_OBJECT

public:
  TSelectPlaybackDeviceForm(QWidget* iOwner, IInstanceData& iInstance, const std::string& iSelectedDeviceID,
                            const std::vector<std::string>& iBlockClasses);
  ~TSelectPlaybackDeviceForm() override;
  bool IsTesting() const { return fTestSource != nullptr; }

protected:
  void StartTest(const IAudioDevicePtr& iDevice) override;
  void StopTest() override;

private:
  std::shared_ptr<IAudioSource> fTestSource;
};

// Shows the chosen input's level while the box is on.
class TSelectRecordDeviceForm : public TBaseSelectAudioDeviceForm {
  Q_OBJECT

public:
  TSelectRecordDeviceForm(QWidget* iOwner, IInstanceData& iInstance, const std::string& iSelectedDeviceID,
                          const std::vector<std::string>& iBlockClasses);
  ~TSelectRecordDeviceForm() override;
  TPeakmeter* Meter() const { return fPeakmeter; }
  const IRecordDevicePtr& DeviceUnderTest() const { return fLastTestDevice; }

protected:
  void StartTest(const IAudioDevicePtr& iDevice) override;
  void StopTest() override;

private:
  TPeakmeter* fPeakmeter;
  IRecordDevicePtr fLastTestDevice;
};

class TAudioRoutingConfigPageForm : public TBaseConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TAudioRoutingConfigPageForm, TBaseConfigPageForm)

public:
  static void DescribePage(TConfigPageDescription& d) { d.ConfigPath("Audio Routing").RuntimeConfigPage(); }
  TAudioRoutingConfigPageForm(QWidget* iOwner, IInstanceData& iInstance, bool iRuntime);
  ~TAudioRoutingConfigPageForm() override;

  void ApplySettings() override;
  void SaveSettings() override;
  void RoutingNodesChanged() override;

  // The toolbar's actions on the active tab.
  void SelectDevice();
  void Repair();
  void LoadFromFile();
  void SaveToFile();
  // Reads or writes an assignment file ("Playback" and "Recording" sections).
  void LoadAssignmentFile(const std::string& iFileName);
  void SaveAssignmentFile(const std::string& iFileName);

  // Runs the device dialog; tests replace it. True when a device was chosen.
  using TDeviceDialogRunner = std::function<bool(TBaseSelectAudioDeviceForm& iDialog)>;
  void SetDeviceDialogRunner(TDeviceDialogRunner iRunner) { fRunDeviceDialog = std::move(iRunner); }

  QTabWidget* Tabs() const { return fTabs; }
  TAudioRoutingTreeView* PlaybackTree() const { return fTrees[0]; }
  TAudioRoutingTreeView* RecordTree() const { return fTrees[1]; }
  TAudioRoutingTreeView* ActiveTree() const;
  const IAudioRoutingPtr& WorkingRouting(int iIndex) const { return fWorking[iIndex]; }
  QAction* SelectAction() const { return fSelect; }
  QAction* RepairAction() const { return fRepair; }
  void UpdateActions();

private:
  void BuildRoutings();
  TAudioRoutingTreeView* MakeTree(int iIndex);

  IAudioRoutingPtr fWorking[2];
  TAudioRoutingTreeView* fTrees[2] = {nullptr, nullptr};
  QWidget* fTabPages[2] = {nullptr, nullptr};
  QTabWidget* fTabs;
  QAction* fLoad;
  QAction* fSave;
  QAction* fRepair;
  QAction* fSelect;
  TDeviceDialogRunner fRunDeviceDialog;
};

}  // namespace skarvel
