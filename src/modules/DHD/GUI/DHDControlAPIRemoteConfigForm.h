#pragma once
// The settings dialog of the DHD Control API remote: the console's URL and
// token with the fader counts of its four mixers, the mixer, fader and
// channel of every player, the cartwall and voice tracking, the state logics
// of players and cart players, the cart players' start logics and the
// console's button list, the global-state logics and the commands of the
// 4096 logics. The console's data tree, fetched once per URL off the GUI
// thread, fills the fader counts and the logic and channel pickers.
#include <string>

#include "Classes/objects/PersistentStorageInterface.h"
#include "GUI/Framework/CheckList.h"
#include "GUI/Config/RemoteConfigForms.h"
#include "modules/DHD/DHDInterfaces.h"

class QPushButton;
class QTableWidget;

namespace skarvel {

class TDHDControlAPIRemoteConfigForm : public TBaseRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TDHDControlAPIRemoteConfigForm, TBaseRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IDHDControlAPIRemote>(); }
  TDHDControlAPIRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  // The console's data tree, fetched for the URL and token of the edits when
  // there is none for this URL yet; a failure raises.
  IPersistentObjectPtr CoreData();
  // "Retrieve": the fader counts from the console's data.
  void RetrieveFaderCounts();
  // The logic picker over the console's logics for the edit.
  bool SelectLogic(QLineEdit& ioEdit);
  // The channel picker over the mixers' source lists, for a mixer and a channel edit.
  bool SelectMixerAndFaderChannel(QLineEdit& ioMixer, QLineEdit& ioChannel);

  QLineEdit* URLEdit() const { return fURL; }
  QLineEdit* TokenEdit() const { return fToken; }
  QTableWidget* FaderCounts() const { return fFaderCounts; }
  QPushButton* RetrieveButton() const { return fRetrieve; }
  TNumberEdit* PlayerMixer() const { return fPlayerMixer; }
  TNumberEdit* PlayerFaderChannel() const { return fPlayerFaderChannel; }
  TNumberEdit* PlayerFader() const { return fPlayerFader; }
  QPushButton* PlayerSetupButton() const { return fPlayerSetup; }
  QTableWidget* PlayerStateLogics() const { return fPlayerStates; }
  TCheckList* PlayerOptions() const { return fPlayerOptions; }
  TNumberEdit* CartwallMixer() const { return fCartMixer; }
  TNumberEdit* CartwallFaderChannel() const { return fCartFaderChannel; }
  TNumberEdit* CartwallFader() const { return fCartFader; }
  QPushButton* CartwallSetupButton() const { return fCartSetup; }
  TNumberEdit* ButtonList() const { return fButtonList; }
  QTableWidget* CartPlayers() const { return fCartPlayers; }
  TCheckList* CartwallOptions() const { return fCartOptions; }
  QTabBar* VTTabs() const { return fVTTabs; }
  TNumberEdit* VTMixer() const { return fVTMixer; }
  TNumberEdit* VTFaderChannel() const { return fVTFaderChannel; }
  TNumberEdit* VTFader() const { return fVTFader; }
  QPushButton* VTSetupButton() const { return fVTSetup; }
  QTabBar* StateTabs() const { return fStateTabs; }
  TNumberEdit* StateLogic() const { return fStateLogic; }
  TCheckList* StateOptions() const { return fStateOptions; }
  QTableWidget* LogicCommands() const { return fCommands; }
  const TDHDControlAPIRemoteConfigData& EditedData() const { return fConfigData; }

protected:
  void DoLoad() override;
  void DoSave() override;
  void DoPlayerTabChange() override;
  void DoPlayerTabLeave() override;
  IDHDControlAPIRemotePtr Remote() const { return std::dynamic_pointer_cast<IDHDControlAPIRemote>(Object()); }

private:
  TDHDControlAPIPlayerConfig* SelectedPlayerConfig();
  TDHDControlAPIVTConfig* SelectedVTConfig();
  TDHDGlobalStateConfig* SelectedGlobalState();
  void BindNumber(TNumberEdit* iEdit, std::function<int32_t*()> iTarget);
  void ShowFaderCounts();
  void ShowVTChannel();
  void ShowGlobalState();
  // Shows a failure of the console's data as an error.
  template <class F>
  bool WithCoreData(F iAction);

  TDHDControlAPIRemoteConfigData fConfigData;
  IPersistentObjectPtr fCoreData;
  bool fLoading = false;
  QLineEdit* fURL;
  QLineEdit* fToken;
  QTableWidget* fFaderCounts;
  QPushButton* fRetrieve;
  TNumberEdit* fPlayerMixer;
  TNumberEdit* fPlayerFaderChannel;
  TNumberEdit* fPlayerFader;
  QPushButton* fPlayerSetup;
  QTableWidget* fPlayerStates;
  TCheckList* fPlayerOptions;
  TNumberEdit* fCartMixer;
  TNumberEdit* fCartFaderChannel;
  TNumberEdit* fCartFader;
  QPushButton* fCartSetup;
  TNumberEdit* fButtonList;
  QTableWidget* fCartPlayers;
  TCheckList* fCartOptions;
  QTabBar* fVTTabs;
  TNumberEdit* fVTMixer;
  TNumberEdit* fVTFaderChannel;
  TNumberEdit* fVTFader;
  QPushButton* fVTSetup;
  QTabBar* fStateTabs;
  TNumberEdit* fStateLogic;
  TCheckList* fStateOptions;
  QTableWidget* fCommands;
};

}  // namespace skarvel
