#pragma once
// The settings dialogs of the Ember+ remotes, the list of command rules and
// the editor of one rule. A consumer dialog of a running remote shows the
// remote's whole parameter tree and a monitor of its parameter changes; a
// dialog of a remote that is off connects on its own while "Enable Monitor"
// is ticked, to the host and port as edited, and fetches the tree level by
// level as the user opens it. A double click on a parameter or a monitor
// entry makes a rule from it.
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "GUI/Config/BaseListConfigPage.h"
#include "GUI/Config/RemoteConfigForms.h"
#include "Instance/core/Modules.h"
#include "modules/EmberPlus/EmberPlusConsumerRemote.h"
#include "modules/EmberPlus/EmberPlusProviderRemote.h"

class QComboBox;
class QCheckBox;
class QTableWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace skarvel {

class TSimpleBufferedAsyncTCPClient;

// One monitor entry: a parameter's identifier path and its new value's text.
struct TEmberPlusMessage {
  std::string Parameter;
  std::string Value;
  bool WasAdded = false;
};

class TEmberPlusCommandConfigForm : public TBaseConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TEmberPlusCommandConfigForm, TBaseConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IEmberPlusCommand>(); }
  TEmberPlusCommandConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* ParameterEdit() const { return fParameter; }
  QComboBox* ConditionBox() const { return fCondition; }
  QLineEdit* ValueEdit() const { return fValue; }
  QComboBox* CommandBox() const { return fCommand; }

private:
  QLineEdit* fParameter;
  QComboBox* fCondition;
  QLineEdit* fValue;
  QComboBox* fCommand;
};

// The rule list page: add, remove, configure and move the rules of a list.
class TEditEmberPlusCommandsForm : public TBaseListConfigPageForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TEditEmberPlusCommandsForm, TBaseListConfigPageForm)

public:
  TEditEmberPlusCommandsForm(QWidget* iOwner, IInstanceData& iInstance);
  void SetCommands(const IEmberPlusCommandListPtr& iCommands);
};

class TBaseEmberPlusConsumerRemoteConfigForm : public TBaseTCPRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseEmberPlusConsumerRemoteConfigForm, TBaseTCPRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IBaseEmberPlusConsumerRemote>(); }
  // Edits a rule made from the tree or the monitor; true when confirmed.
  // Tests put their own in place of the modal dialog.
  using TRuleEditor = std::function<bool(const IEmberPlusCommandPtr& iRule)>;

  TBaseEmberPlusConsumerRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  ~TBaseEmberPlusConsumerRemoteConfigForm() override;

  QLineEdit* KeepaliveEdit() const { return fKeepalive; }
  QCheckBox* MonitorBox() const { return fEnableMonitor; }
  QTableWidget* MonitorList() const { return fMonitorList; }
  TEditEmberPlusCommandsForm* CommandsPage() const { return fCommandsEditForm; }
  QTreeWidget* ParameterTree() const { return fTree; }
  // The rules as edited so far (the dialog's own list).
  const std::shared_ptr<TEmberPlusCommandList>& EditedCommands() const { return fClonedCommands; }
  const std::deque<TEmberPlusMessage>& MonitorMessages() const { return fMonitorMessages; }
  // The tree shown is the running remote's (true) or the dialog's own.
  bool ShowsRemoteConsumer() const { return fSharedConsumer; }
  // The dialog's own connection is up or being made.
  bool OwnMonitorRunning() const { return fConfigConsumer != nullptr; }
  void SetRuleEditor(TRuleEditor iEditor) { fRuleEditor = std::move(iEditor); }
  // A change the monitor shows (at most 101 entries, the oldest dropped).
  void AddMonitorEntry(const std::string& iParameter, const std::string& iValue);
  // Rebuilds the tree view from the running remote's tree.
  void RebuildTree();
  // Makes a rule for the parameter and value, as a double click and OK in the rule editor would.
  void AddRule(const std::string& iParameter, const std::string& iValue);
  // A double click on the tree's item (parameters only) or the monitor's row.
  void AddRuleFromTree(QTreeWidgetItem* iItem);
  void AddRuleFromMonitor(int iRow);

protected:
  void DoLoad() override;
  void DoSave() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  IBaseEmberPlusConsumerRemotePtr Remote() const {
    return std::dynamic_pointer_cast<IBaseEmberPlusConsumerRemote>(Object());
  }

private:
  bool EditRule(const IEmberPlusCommandPtr& iRule);
  void ShowMonitorRow(int iRow);
  // The tree view's item of an element, placed among its siblings in natural order.
  QTreeWidgetItem* AddTreeItem(QTreeWidgetItem* iParent, TGlowTreeElement& iElement);
  void ClearTreeView();
  void SetParameterText(const std::string& iIdentifierPath, const std::string& iValue);
  // The dialog's own connection.
  void MonitorClicked(bool iOn);
  void StartOwnMonitor();
  void StopOwnMonitor();
  void OwnMonitorFailed(const std::string& iReason);
  void OwnConnected();
  void OwnDataReceived(const std::string& iBytes);
  void OwnElementReceived(TGlowTreeElement* iElement, bool iIsNew);
  void TreeItemExpanded(QTreeWidgetItem* iItem);
  // Runs iCall on the form's thread later, unless the connection it belongs to has ended by then.
  void PostToForm(std::function<void()> iCall);

  std::shared_ptr<TEmberPlusCommandList> fClonedCommands;
  TEditEmberPlusCommandsForm* fCommandsEditForm;
  std::deque<TEmberPlusMessage> fMonitorMessages;
  bool fActiveAndEnabled = false;
  std::unique_ptr<TEmberPlusConsumer> fConfigConsumer;
  std::unique_ptr<TSimpleBufferedAsyncTCPClient> fMonitorClient;
  // Counts the own connections: a late call of an ended one is dropped.
  std::atomic<int> fMonitorGeneration{0};
  // How many entries left the monitor's front so far.
  uint64_t fMonitorDropped = 0;
  bool fSharedConsumer = false;
  std::map<const TGlowTreeElement*, QTreeWidgetItem*> fTreeElementMap;
  std::map<std::string, QTreeWidgetItem*> fTreeItemsByPath;
  TRuleEditor fRuleEditor;
  QLineEdit* fKeepalive;
  QCheckBox* fEnableMonitor;
  QTableWidget* fMonitorList;
  QTreeWidget* fTree;
};

class TEmberPlusConsumerRemoteConfigForm : public TBaseEmberPlusConsumerRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TEmberPlusConsumerRemoteConfigForm, TBaseEmberPlusConsumerRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IEmberPlusConsumerRemote>(); }
  using TBaseEmberPlusConsumerRemoteConfigForm::TBaseEmberPlusConsumerRemoteConfigForm;
};

class TLawoEmberPlusConsumerRemoteConfigForm : public TBaseEmberPlusConsumerRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TLawoEmberPlusConsumerRemoteConfigForm, TBaseEmberPlusConsumerRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<ILawoEmberPlusConsumerRemote>(); }
  TLawoEmberPlusConsumerRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QComboBox* ProductBox() const { return fProduct; }
  QLineEdit* SourceNameEdit() const { return fSourceName; }
  const TLawoEmberPlusConsumerRemoteConfigData& EditedData() const { return fConfigData; }

protected:
  void DoLoad() override;
  void DoSave() override;
  void DoPlayerTabChange() override;

private:
  TLawoEmberPlusConsumerPlayerConfig* SelectedPlayerConfig();
  TLawoEmberPlusConsumerRemoteConfigData fConfigData;
  bool fLoading = false;
  QComboBox* fProduct;
  QLineEdit* fSourceName;
  QCheckBox* fPFL;
  QCheckBox* fUsePause;
};

class TEmberPlusProviderRemoteConfigForm : public TBaseRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TEmberPlusProviderRemoteConfigForm, TBaseRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IEmberPlusProviderRemote>(); }
  TEmberPlusProviderRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);
  QLineEdit* BindEdit() const { return fBind; }
  QLineEdit* PortEdit() const { return fPort; }
  QCheckBox* ReadOnlyBox() const { return fReadOnly; }

private:
  QLineEdit* fBind;
  QLineEdit* fPort;
  QCheckBox* fReadOnly;
};

// Registers the dialogs; only the program with windows has it.
class TEmberPlusGUIModule : public TModule {
  SKARVEL_CLASS(TEmberPlusGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("EmberPlusGUI").Description("Ember+ remote windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
