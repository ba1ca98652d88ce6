#pragma once
// The settings dialogs of the Ember+ remotes and the editor of a command
// rule. A consumer dialog of a running remote shows the remote's whole
// parameter tree and a monitor of its parameter changes; a double click on
// a parameter or a monitor entry makes a rule from it.
#include <deque>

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

class TBaseEmberPlusConsumerRemoteConfigForm : public TBaseTCPRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TBaseEmberPlusConsumerRemoteConfigForm, TBaseTCPRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IBaseEmberPlusConsumerRemote>(); }
  TBaseEmberPlusConsumerRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  QLineEdit* KeepaliveEdit() const { return fKeepalive; }
  QCheckBox* MonitorBox() const { return fEnableMonitor; }
  QTableWidget* MonitorList() const { return fMonitorList; }
  QTableWidget* CommandList() const { return fCommands; }
  QTreeWidget* ParameterTree() const { return fTree; }
  // The rules as edited so far (the dialog's own list).
  const std::shared_ptr<TEmberPlusCommandList>& EditedCommands() const { return fClonedCommands; }
  // A change the monitor shows (at most 101 entries, the oldest dropped).
  void AddMonitorEntry(const std::string& iParameter, const std::string& iValue);
  // Rebuilds the tree view from the running remote's tree.
  void RebuildTree();
  // Makes a rule for the parameter and value, as a double click and OK in the rule editor would.
  void AddRule(const std::string& iParameter, const std::string& iValue);

protected:
  void DoLoad() override;
  void DoSave() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;
  IBaseEmberPlusConsumerRemotePtr Remote() const {
    return std::dynamic_pointer_cast<IBaseEmberPlusConsumerRemote>(Object());
  }

private:
  void ShowCommands();
  bool EditRule(const IEmberPlusCommandPtr& iRule);

  std::shared_ptr<TEmberPlusCommandList> fClonedCommands;
  std::deque<TEmberPlusMessage> fMonitorMessages;
  bool fActiveAndEnabled = false;
  QLineEdit* fKeepalive;
  QCheckBox* fEnableMonitor;
  QTableWidget* fMonitorList;
  QTableWidget* fCommands;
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
