// The settings dialogs of the desk remotes: the Sonifex S0 remote's command
// table, the AIRLAB remote's port, channel and ON AIR pages, the AIRENCE
// remote's players, cartwall colours, switches and advanced settings, and the
// MambaNet remote's general settings and actuator commands, and the
// WEBSTATION remote's players, cartwall, modules, switches and desk address.
#include <QTabWidget>
#include <memory>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Framework/Translate.h"
#include "Instance/core/Modules.h"
#include "Instance/services/PlayoutLayout.h"
#include "app/screenshots/Scenes.h"
#include "modules/DRDesks/GUI/AirenceRemoteConfigForm.h"
#include "modules/DRDesks/GUI/AirlabRemoteConfigForm.h"
#include "modules/DRDesks/GUI/AirliteRemoteConfigForm.h"
#include "modules/MambaNet/GUI/MambaNetRemoteConfigForm.h"
#include "modules/Sonifex/GUI/SonifexS0RemoteConfigForm.h"

namespace skarvel {

// A WEBSTATION of a station with two playlists of three and two players.
class TShotsWebstationRemote : public TWebstationRemote {
  SKARVEL_CLASS(TShotsWebstationRemote, TWebstationRemote)

 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("ShotsWebstation"); }
  explicit TShotsWebstationRemote(IInstanceData& iInstance) : TWebstationRemote(iInstance) {
    // The counts are written into inherited fields during construction, so they are in place
    // before any dialog asks for them. The index is the zero-based playlist; at() throws if the
    // base holds fewer playlists than are set here.
    fPlaybackControlCount = 2;
    fPlayerCount.at(0) = 3;
    fPlayerCount.at(1) = 2;
  }
};

namespace {

// Lets M describe itself into a local description, then hands each described class to the
// instance's factory with its GUID, a new adapter and its priority. Every scene calls this before
// it creates its remote or looks up a dialog. The three scenes that use TDRDesksGUIModule each
// register it again on the same instance, so the factory is given the same GUIDs more than once.
template <class M>
void DeskShotsRegister(IInstanceData& iInstance) {
  TModuleDescription d;
  M::DescribeModule(d);
  for (const auto& c : d.Classes) iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
}

// Builds the dialog through the adapter that FindConfigFormAdapter finds for the object, not by
// naming a constructor. The module's classes must therefore be registered first. F has to be the
// form type that adapter creates, since static_cast does not check it. The form gets no parent, so
// the returned unique_ptr is its owner.
template <class F>
std::unique_ptr<F> DeskShotsDialog(IInstanceData& iInstance, const IInterfacePtr& iObject) {
  return std::unique_ptr<F>(static_cast<F*>(
      FindConfigFormAdapter(iInstance, iObject)->CreateConfigForm(nullptr, iInstance, iObject, nullptr)));
}

void SaveSonifexShots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  DeskShotsRegister<TSonifexGUIModule>(iInstance);
  auto remote = CreateInstanceObject<TSonifexS0Remote>(iInstance);
  remote->SetPort("COM1");
  TSonifexS0RemoteConfigData data;
  // Channels count from 1 here, unlike the zero-based arrays of the other remotes, so the number
  // goes into the player name unchanged: channel 2 gets "PLAYER 1-2 START", "PLAYER 1-2 PAUSE" and
  // the two PFL commands.
  for (int channel = 1; channel <= 3; ++channel) {
    const std::string player = "PLAYER 1-" + std::to_string(channel);
    data.Command(channel, ceFaderStartOn) = player + " START";
    data.Command(channel, ceFaderStartOff) = player + " PAUSE";
    data.Command(channel, cePFLOn) = player + " PFL ON";
    data.Command(channel, cePFLOff) = player + " PFL OFF";
  }
  data.Command(9, ceFaderOpen) = "ON AIR";
  data.Command(9, ceFaderClose) = "OFF AIR";
  // The remote gets its data before the dialog is built from it. Filling the local struct alone
  // changes nothing in the remote, so commands set after this call would not reach it.
  remote->SetConfigData(data);
  auto form = DeskShotsDialog<TSonifexS0RemoteConfigForm>(iInstance, remote);
  iSave(*form, "sonifex-s0-remote-settings-port");
  // The first picture shows whichever page the dialog opens on. The command table is taken to be
  // the last page, so a page added behind it would end up in the second picture instead.
  form->Pages()->setCurrentIndex(form->Pages()->count() - 1);
  iSave(*form, "sonifex-s0-remote-settings-commands");
}

void SaveAirlabShots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  DeskShotsRegister<TDRDesksGUIModule>(iInstance);
  auto remote = CreateInstanceObject<TAirlabRemote>(iInstance);
  TAirlabRemoteConfigData data;
  // Channels are zero-based here while player names start at 1, so channel 0 gets "PLAYER 1-1
  // START". In the inner pair, index 1 holds the start command and index 0 the pause or stop
  // command.
  for (size_t channel = 0; channel < 4; ++channel) {
    const std::string player = "PLAYER 1-" + std::to_string(channel + 1);
    data.ChannelCommands[channel][1] = player + " START";
    data.ChannelCommands[channel][0] = player + " PAUSE/STOP";
  }
  data.ChannelCommands[7][1] = "CARTWALL MODE ON AIR";
  data.OnAirCommands[0] = {"OFF AIR", "ON AIR"};
  // The pair runs the other way round from the one above: the second entry, which there says ON
  // AIR, switches the automation off here.
  data.OnAirCommands[1] = {"AUTOMATION 1 ON", "AUTOMATION 1 OFF"};
  remote->SetConfigData(data);
  auto form = DeskShotsDialog<TAirlabRemoteConfigForm>(iInstance, remote);
  const char* pages[] = {"airlab-remote-settings-communication", "airlab-remote-settings-channels",
                         "airlab-remote-settings-onair"};
  for (int page = 0; page < 3; ++page) {
    // Addresses the last three pages by counting from the end, so pages in front of them do not
    // matter. With five pages, the indices are 2, 3 and 4. The names in the array must keep the
    // order of the tabs.
    form->Pages()->setCurrentIndex(form->Pages()->count() - 3 + page);
    iSave(*form, pages[page]);
  }
}

void SaveAirenceShots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  DeskShotsRegister<TDRDesksGUIModule>(iInstance);
  auto remote = CreateInstanceObject<TAirenceRemote>(iInstance);
  TAirenceRemoteConfigData data;
  data.PlayerConfig[0][0].USBChannel = 1;
  data.PlayerConfig[0][1].USBChannel = 2;
  // Only the second player differs from the defaults in its pause setting; it is also the one
  // selected below for the picture.
  data.PlayerConfig[0][1].UsePause = false;
  data.SwitchCommands[AIRENCE_SW_NONSTOP] = {"AUTOMATION 1 OFF", "AUTOMATION 1 ON"};
  data.SwitchCommands[AIRENCE_SW_ENCODER_TURN] = {"PLAYER 1-1 VOLUME $VALUE", "PLAYER 1-1 VOLUME $VALUE"};
  data.CartwallLEDConfig[psPaused] = {acYellow, true, acNone, absSlow};
  remote->SetConfigData(data);
  auto form = DeskShotsDialog<TAirenceRemoteConfigForm>(iInstance, remote);
  const char* pages[][2] = {{"Players", "airence-remote-settings-players"},
                            {"Cartwall", "airence-remote-settings-cartwall"},
                            {"Switches", "airence-remote-settings-switches"},
                            {"Advanced", "airence-remote-settings-advanced"}};
  // Selects playlist 0, player 1, the zero-based indices of the entry configured above with USB
  // channel 2.
  form->SelectPlayer(0, 1);
  for (const auto& [tab, name] : pages) {
    // Finds the page by its visible title. Tab titles are translated, so the English key goes
    // through Translate before comparing. When no title matches, the current page stays as it was,
    // so a renamed tab needs its key changed here too.
    for (int i = 0; i < form->Pages()->count(); ++i)
      if (form->Pages()->tabText(i) == QString::fromStdString(Translate(tab))) form->Pages()->setCurrentIndex(i);
    iSave(*form, name);
  }
}

void SaveAirliteShots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  DeskShotsRegister<TDRDesksGUIModule>(iInstance);
  // Uses the subclass with fixed player counts, so the players page has two playlists to offer.
  auto remote = CreateInstanceObject<TShotsWebstationRemote>(iInstance);
  remote->SetField("Host", TVariant(std::string("192.168.30.12")));
  remote->SetField("CartwallUSBChannel", TVariant(int64_t(3)));
  TAirliteRemoteConfigData data;
  data.PlayerConfig[0][0].USBChannel = 1;
  data.PlayerConfig[0][1].USBChannel = 2;
  // The enumerator is a bit position, not a mask, so it is shifted into place; the or keeps the
  // option bits that are already set.
  data.PlayerConfig[0][1].Options |= 1u << alpoTrackState;
  data.CartwallLEDConfig[psPaused] = {alcGreen, true, alcNone, albsSlow};
  data.ModuleCommands[0][mcOn] = {"MIC OFF", "MIC ON"};
  data.ModuleCommands[1][mcFader] = {"", "PLAYER 1-1 VOLUME 100"};
  data.SwitchCommands[alsNonStop] = {"AUTOMATION 1 OFF", "AUTOMATION 1 ON"};
  // Reversed against the line above: the second entry, the one for the switch being on, turns the
  // silence detector off.
  data.SwitchCommands[alsMicOn] = {"SILENCEDETECTOR 1 ON", "SILENCEDETECTOR 1 OFF"};
  remote->SetConfigData(data);
  auto form = DeskShotsDialog<TAirliteRemoteConfigForm>(iInstance, remote);
  const char* pages[][2] = {{"Players", "webstation-remote-settings-players"},
                            {"Cartwall", "webstation-remote-settings-cartwall"},
                            {"Modules", "webstation-remote-settings-modules"},
                            {"Switches", "webstation-remote-settings-switches"},
                            {"Advanced", "webstation-remote-settings-advanced"}};
  form->SelectPlayer(0, 1);
  for (const auto& [tab, name] : pages) {
    // The same lookup by translated title as for the AIRENCE remote, so the order of the tabs is
    // free but their titles are not.
    for (int i = 0; i < form->Pages()->count(); ++i)
      if (form->Pages()->tabText(i) == QString::fromStdString(Translate(tab))) form->Pages()->setCurrentIndex(i);
    iSave(*form, name);
  }
}

void SaveMambaNetShots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  DeskShotsRegister<TMambaNetGUIModule>(iInstance);
  auto remote = CreateInstanceObject<TMambaNetRemote>(iInstance);
  remote->SetField("IP", TVariant(std::string("192.168.10.20")));
  TMambaNetRemoteConfigData data;
  data.ActuatorCommands[0] = {"PLAYER 1-1 STOP", "PLAYER 1-1 START"};
  data.ActuatorCommands[1] = {"PLAYER 1-2 STOP", "PLAYER 1-2 START"};
  // Actuators are zero-based and may be left out: 0 to 2 and 8 are set here, and the rest keep
  // what the data struct gives them.
  data.ActuatorCommands[2] = {"", "PLAYLIST 1 NEXT"};
  data.ActuatorCommands[8] = {"CARTWALL MODE OFF AIR", "CARTWALL MODE ON AIR"};
  remote->SetConfigData(data);
  auto form = DeskShotsDialog<TMambaNetRemoteConfigForm>(iInstance, remote);
  // General settings and commands are expected to be the last two pages, in that order. With four
  // pages, they are indices 2 and 3.
  form->Pages()->setCurrentIndex(form->Pages()->count() - 2);
  iSave(*form, "mambanet-remote-settings-general");
  form->Pages()->setCurrentIndex(form->Pages()->count() - 1);
  iSave(*form, "mambanet-remote-settings-commands");
}

}  // namespace

// Runs the scenes one after another on the caller's instance. Each creates its own remote and
// dialog and drops them on return, but the classes it registered stay in the factory for the next
// ones.
void SaveDeskRemoteScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  SaveSonifexShots(iInstance, iSave);
  SaveAirlabShots(iInstance, iSave);
  SaveAirenceShots(iInstance, iSave);
  SaveAirliteShots(iInstance, iSave);
  SaveMambaNetShots(iInstance, iSave);
}

}  // namespace skarvel
