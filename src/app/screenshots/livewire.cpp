// The settings dialogs of the Livewire GPIO, WheatNet-IP and VX remotes for
// the screenshot program: the Livewire GPIO remote's players and GPO events
// and its GPI action, the WheatNet-IP mixer's input commands and the BLADE's
// logic ports, and the VX telephone remote's login with the monitor of a
// call coming in and going on air.
#include <QTabWidget>

#include <memory>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Framework/Translate.h"
#include "Instance/core/Modules.h"
#include "app/screenshots/Scenes.h"
#include "modules/Axia/AxiaRemote.h"
#include "modules/Axia/GUI/AxiaConfigForms.h"
#include "modules/Axia/LivewireActions.h"
#include "modules/LWCP/GUI/VXLWCPRemoteConfigForm.h"
#include "modules/WheatNet/GUI/WheatNetRemoteConfigForms.h"
#include "modules/WheatNet/WheatNetRemotes.h"

namespace skarvel {

// A Livewire GPIO remote of a station with two playlists of three and two players.
class TShotsAxiaRemote : public TAxiaRemote {
  SKARVEL_CLASS(TShotsAxiaRemote, TAxiaRemote)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("ShotsAxiaTCPClient"); }
  explicit TShotsAxiaRemote(IInstanceData& iInstance) : TAxiaRemote(iInstance) {
    // The counts are written straight into the base class's fields. The index is the playlist
    // counted from 0, and the number of entries filled has to match fPlaybackControlCount.
    // SaveAxiaShots uses the same indices for its players.
    fPlaybackControlCount = 2;
    fPlayerCount.at(0) = 3;
    fPlayerCount.at(1) = 2;
  }
};

namespace {

// M can be any type with a static DescribeModule. There is no test for an earlier registration;
// each Save function calls this once, for its own module, before it asks for a form.
template <class M>
void LivewireShotsRegister(IInstanceData& iInstance) {
  TModuleDescription d;
  M::DescribeModule(d);
  for (const auto& c : d.Classes) iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
}

// Creates the settings form of an object as its concrete type. The object's module must be
// registered first, because the adapter found is used at once. static_cast checks nothing at run
// time, so F has to be the form class that the adapter really creates. The caller owns the form,
// which has no parent.
template <class F>
std::unique_ptr<F> LivewireShotsDialog(IInstanceData& iInstance, const IInterfacePtr& iObject) {
  return std::unique_ptr<F>(static_cast<F*>(
      FindConfigFormAdapter(iInstance, iObject)->CreateConfigForm(nullptr, iInstance, iObject, nullptr)));
}

// Compares with the translated caption, so callers pass the English text in any language. An
// unknown caption leaves the page as it is; of several equal ones the last wins.
void ShowPage(QTabWidget& iPages, const std::string& iCaption) {
  for (int i = 0; i < iPages.count(); ++i)
    if (iPages.tabText(i) == QString::fromStdString(Translate(iCaption))) iPages.setCurrentIndex(i);
}

void SaveAxiaShots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  LivewireShotsRegister<TAxiaGUIModule>(iInstance);
  auto remote = CreateInstanceObject<TShotsAxiaRemote>(iInstance);
  remote->SetHost("192.168.20.31");
  TAxiaRemoteConfigData data;
  // Indexed by playlist and then player, both from 0. The third player of the first playlist and
  // the second of the other keep their defaults.
  data.PlayerConfig[0][0].GPIO = 1;
  data.PlayerConfig[0][1].GPIO = 2;
  data.PlayerConfig[0][1].Options = TAxiaPlayerOptions{apoPFL};
  data.PlayerConfig[1][0].GPIO = 3;
  data.Events.Set(4, 1, aplLow, "ON AIR");
  data.Events.Set(4, 2, aplLow, "OFF AIR");
  data.Events.Set(5, 4, aplLow, "CARTWALL 1 CLICK");
  // One pin can carry a command for each level: here the same pin switches the automation on when
  // high and off when low.
  data.Events.Set(6, 3, aplHigh, "AUTOMATION 1 ON");
  data.Events.Set(6, 3, aplLow, "AUTOMATION 1 OFF");
  remote->SetConfigData(data);
  auto form = LivewireShotsDialog<TAxiaRemoteConfigForm>(iInstance, remote);
  iSave(*form, "livewire-gpio-remote-settings-connection");
  // The second player of the first playlist, the one given GPIO 2 and the PFL option above.
  form->SelectPlayer(0, 1);
  ShowPage(*form->Pages(), "Players");
  iSave(*form, "livewire-gpio-remote-settings-players");
  ShowPage(*form->Pages(), "GPO Events");
  // Rows count from 0. With five pins to a port and a row for each pin, ports 1 to 3 fill rows 0
  // to 14, and port 4, the first with events here, starts at row 15.
  form->EventTable()->scrollToItem(form->EventTable()->item(15, 0));
  iSave(*form, "livewire-gpio-remote-settings-gpo-events");

  auto action = CreateInstanceObject<TLivewireSetGPIAction>(iInstance);
  action->SetPort(4);
  // One character for each of the port's five pins: the first high, the third low, and x for those
  // left alone.
  action->SetState("HxLxx");
  auto actionForm = LivewireShotsDialog<TLivewireSetGPIActionConfigForm>(iInstance, action);
  iSave(*actionForm, "livewire-set-gpi-action-settings");
}

void SaveWheatNetShots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  LivewireShotsRegister<TWheatstoneGUIModule>(iInstance);
  auto mixer = CreateInstanceObject<TWheatNetMixerRemote>(iInstance);
  mixer->SetHost("192.168.87.100");
  TWheatNetMixerRemoteConfigData mixerData;
  // Ties mixer input n to player n of playlist 1, with four commands each: input 2 gets "PLAYER
  // 1-2 START", "PLAYER 1-2 PAUSE/STOP" and the two for PFL.
  for (int input = 1; input <= 3; ++input) {
    const std::string player = "PLAYER 1-" + std::to_string(input);
    mixerData.Set(input, icChannelOn, player + " START");
    mixerData.Set(input, icChannelOff, player + " PAUSE/STOP");
    mixerData.Set(input, icCueOn, player + " PFL ON");
    mixerData.Set(input, icCueOff, player + " PFL OFF");
  }
  mixer->SetConfigData(mixerData);
  auto mixerForm = LivewireShotsDialog<TWheatNetMixerRemoteConfigForm>(iInstance, mixer);
  ShowPage(*mixerForm->Pages(), "Input Commands");
  iSave(*mixerForm, "wheatnet-mixer-remote-settings-inputs");

  auto blade = CreateInstanceObject<TWheatNetBladeRemote>(iInstance);
  blade->SetHost("192.168.87.21");
  TWheatNetBladeRemoteConfigData bladeData;
  // The flag selects the port's state, so ports 1 and 5 have a command for both states and port 2
  // for one only.
  bladeData.Set(1, true, "ON AIR");
  bladeData.Set(1, false, "OFF AIR");
  bladeData.Set(2, true, "PLAYLIST 1 NEXT");
  bladeData.Set(5, true, "CARTWALL MODE ON AIR");
  bladeData.Set(5, false, "CARTWALL MODE OFF AIR IF ON AIR");
  blade->SetConfigData(bladeData);
  auto bladeForm = LivewireShotsDialog<TWheatNetBladeRemoteConfigForm>(iInstance, blade);
  iSave(*bladeForm, "wheatnet-blade-remote-settings-connection");
  ShowPage(*bladeForm->Pages(), "SLIO");
  iSave(*bladeForm, "wheatnet-blade-remote-settings-slio");
}

// Shows the login first and then plays a call by handing the remote protocol lines as if they had
// been received. The form exists before the first line, so it can follow the call as it happens.
void SaveVXShots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  LivewireShotsRegister<TLWCPGUIModule>(iInstance);
  auto remote = CreateInstanceObject<TVXLWCPRemote>(iInstance);
  remote->SetHost("vx-engine.studio.local");
  // Fields are addressed by name as plain text. The explicit std::string makes the variant hold a
  // string instead of leaving the choice to the conversion of a literal.
  remote->SetField("User", TVariant(std::string("studio1")));
  remote->SetField("Password", TVariant(std::string("phones-2026")));
  remote->SetField("Studio", TVariant(std::string("Morning Show")));
  auto form = LivewireShotsDialog<TVXLWCPRemoteConfigForm>(iInstance, remote);
  ShowPage(*form->Pages(), "Settings");
  iSave(*form, "vx-remote-settings-login");
  remote->LineReceived("ack studio $status=OK");
  remote->LineReceived("event studio.line#2 state=RINGING, callstate=OFFERING, hybrid=0, caller_id=\"0049 30 1234567\"");
  remote->LineReceived("event studio.line#2 state=ON_AIR, callstate=CONNECTED, hybrid=1, time=3");
  // Gives the form time to handle what the lines have set off before the monitor is shown.
  RunShotsEvents(200);
  ShowPage(*form->Pages(), "Monitor");
  iSave(*form, "vx-remote-settings-monitor");
}

}  // namespace

// The three parts do not depend on each other's order: each registers its own module and builds
// its own remotes.
void SaveLivewireRemoteScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  SaveAxiaShots(iInstance, iSave);
  SaveWheatNetShots(iInstance, iSave);
  SaveVXShots(iInstance, iSave);
}

}  // namespace skarvel
