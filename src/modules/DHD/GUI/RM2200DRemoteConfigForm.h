#pragma once
// The settings dialog of the RM2200D remote: host and port, the faders and
// audio sources of players, cartwall and voice tracking, the cart players'
// start buttons, the commands of the 165 control buttons, and a monitor of
// the packets.
#include "GUI/Framework/CheckList.h"
#include "GUI/Config/RemoteConfigForms.h"
#include "modules/DHD/DHDInterfaces.h"

class QTableWidget;

namespace skarvel {

// A packet as the monitor shows it: the payload's bytes in upper-case
// hexadecimal and, for a control button or a fader assignment, what it says.
std::string RM2200DMonitorText(const std::string& iPayload, bool iReceived);

class TRM2200DRemoteConfigForm : public TBaseTCPRemoteConfigForm {
  Q_OBJECT
  SKARVEL_GUI_FORM(TRM2200DRemoteConfigForm, TBaseTCPRemoteConfigForm)

public:
  static void DescribeForm(TConfigFormDescription& d) { d.SupportsObject<IRM2200DRemote>(); }
  TRM2200DRemoteConfigForm(QWidget* iOwner, IInstanceData& iInstance, IInterfacePtr iObject, void* iData);

  TNumberEdit* PlayerFader() const { return fPlayerFader; }
  TNumberEdit* PlayerAudioID() const { return fPlayerAudioID; }
  TCheckList* PlayerOptions() const { return fPlayerOptions; }
  TNumberEdit* CartwallFader() const { return fCartFader; }
  TNumberEdit* CartwallAudioID() const { return fCartAudioID; }
  QTableWidget* CartPlayers() const { return fCartPlayers; }
  QTabBar* VTTabs() const { return fVTTabs; }
  TNumberEdit* VTFader() const { return fVTFader; }
  TNumberEdit* VTAudioID() const { return fVTAudioID; }
  QTableWidget* Buttons() const { return fButtons; }
  TMonitorText* Monitor() const { return fMonitor; }
  const TRM2200DRemoteConfigData& EditedData() const { return fConfigData; }

protected:
  void DoLoad() override;
  void DoSave() override;
  void DoPlayerTabChange() override;
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  TRM2200DPlayerConfig* SelectedPlayerConfig();
  TRM2200DVTConfig* SelectedVTConfig();
  void ShowVTChannel();

  TRM2200DRemoteConfigData fConfigData;
  bool fLoading = false;
  TNumberEdit* fPlayerFader;
  TNumberEdit* fPlayerAudioID;
  TCheckList* fPlayerOptions;
  TNumberEdit* fCartFader;
  TNumberEdit* fCartAudioID;
  QTableWidget* fCartPlayers;
  QTabBar* fVTTabs;
  TNumberEdit* fVTFader;
  TNumberEdit* fVTAudioID;
  QTableWidget* fButtons;
  TMonitorText* fMonitor;
};

}  // namespace skarvel
