#pragma once
// The Oxygen console remote's settings dialog: the console's address, the
// console channel of each player with its PFL and pause options, the
// cartwall's channel, and the command of each of the six events of the 16
// channels. It edits a copy that the remote gets on save.
#include "GUI/Framework/CheckList.h"
#include "GUI/Config/RemoteConfigForms.h"
#include "Instance/core/Modules.h"
#include "modules/AxelTech/OxygenRemote.h"

class QComboBox;
class QTableWidget;

namespace skarvel {

class TOxygenRemoteConfigForm : public TBaseTCPRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TOxygenRemoteConfigForm, TBaseTCPRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IOxygenRemote>(); }
  TOxygenRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  // "none", then channels 1 to 16: the entry's index is the channel.
  QComboBox* PlayerChannel() const { return fPlayerChannel; }
  TCheckList* PlayerOptions() const { return fPlayerOptions; }
  QComboBox* CartwallChannel() const { return fCartwallChannel; }
  // One row per channel and event, channel by channel; column 1 is the command.
  QTableWidget* Commands() const { return fCommands; }
  const TOxygenRemoteConfigData& EditedData() const { return fConfigData; }

protected:
  void DoLoad() override;
  void DoSave() override;
  void DoPlayerTabChange() override;
  // The console's port must be one.
  void DoCanSave(std::string& oMessage, QWidget*& oControl) override;

private:
  TOxygenPlayerConfig* SelectedPlayerConfig();

  TOxygenRemoteConfigData fConfigData;
  bool fLoading = false;
  QComboBox* fPlayerChannel;
  TCheckList* fPlayerOptions;
  QComboBox* fCartwallChannel;
  QTableWidget* fCommands;
};

// Registers the dialog; only the program with windows has it.
class TAxelTechGUIModule : public TModule {
  SKARVEL_CLASS(TAxelTechGUIModule, TModule)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("AxelTechGUI").Description("Axel Tech remote windows"); }
  static void DescribeModule(TModuleDescription& d);
  using TModule::TModule;
};

}  // namespace skarvel
