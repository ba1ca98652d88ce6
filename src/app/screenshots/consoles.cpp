// The console remotes' windows for the screenshot program: the SAS and DHD
// settings dialogs filled as a station would have them, the DHD logic
// picker, and the DHD console window with channels on air and lit buttons.
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

#include <map>
#include <memory>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/ConfigValues.h"
#include "GUI/Config/BaseConfigForm.h"
#include "Instance/services/RemoteInterfaces.h"
#include "app/screenshots/Scenes.h"
#include "modules/DHD/DHDActions.h"
#include "modules/DHD/DHDControlAPIData.h"
#include "modules/DHD/DHDControlAPIRemote.h"
#include "modules/DHD/DHDRESTLogInterface.h"
#include "modules/DHD/DHDRemote.h"
#include "modules/DHD/GUI/DHDConsoleForm.h"
#include "modules/DHD/GUI/DHDControlAPIRemoteConfigForm.h"
#include "modules/DHD/GUI/DHDGUIModule.h"
#include "modules/DHD/GUI/DHDRemoteConfigForm.h"
#include "modules/DHD/GUI/DHDRestLogInterfaceConfigForm.h"
#include "modules/DHD/GUI/DHDSelectLogicForm.h"
#include "modules/DHD/GUI/RM2200DRemoteConfigForm.h"
#include "modules/DHD/RM2200DRemote.h"
#include "modules/SAS/GUI/SASConfigForms.h"

namespace skarvel {

// Remotes as a connected console would leave them: the playout they serve,
// channel states and reports to their windows.
class TShotsDHDRemote : public TDHDRemote {
  SKARVEL_CLASS(TShotsDHDRemote, TDHDRemote)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("ShotsDHD").Description("DHD ECP (Series 52, RM4200D, RM3200D)"); }
  using TDHDRemote::TDHDRemote;
  // Writes the counts straight into fields inherited from the remote, so they have to be set
  // before a dialog is built that shows them. The loop gives every playlist the same number of
  // players: SetPlayout(2, 3, 6) puts 3 into entries 0 and 1 and leaves later entries as they
  // were. The at() call checks the index, so more playlists than fPlayerCount has entries fails
  // instead of writing past the end.
  void SetPlayout(int iPlaylists, int iPlayers, int iCartPlayers) {
    fPlaybackControlCount = iPlaylists;
    for (int i = 0; i < iPlaylists; ++i) fPlayerCount.at(static_cast<size_t>(i)) = iPlayers;
    fCartPlayerCount = iCartPlayers;
  }
  // Nothing goes on a line that is not there; the monitor still shows it.
  void SendPacket(uint32_t iID, const std::string& iData) override { Report(MSG_DHD_SEND, {int64_t(iID), iData}); }
  // Answers from fStates alone. A channel without an entry returns false and leaves oState
  // untouched, as channel 2 does with the states ShotsDHD sets.
  bool TryGetChannelState(int iChannel, TDHDChannelState& oState) override {
    const auto found = fStates.find(iChannel);
    if (found == fStates.end()) return false;
    oState = found->second;
    return true;
  }
  // Passes the values to the observers as one variant array, in the order given, within an update
  // scope that is ended only after the notification. The receiver reads the values by position, so
  // callers must keep the order and the integer width of each message type.
  void Report(TMessageType iType, std::vector<TVariant> iData) {
    TUpdateScope update(*this);
    NotifyObserversData(iType, MakeVariantArray(std::move(iData)));
    update.End();
  }
  // Keyed by channel number. ShotsDHD fills it before it creates the console window, so that a
  // query through TryGetChannelState already finds the states.
  std::map<int, TDHDChannelState> fStates;
};

// Unlike the DHD remote it overrides no sending method, so the lines for its monitor come from
// explicit calls of Report.
class TShotsSASRemote : public TIPSASRemote {
  SKARVEL_CLASS(TShotsSASRemote, TIPSASRemote)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("ShotsSAS").Description("SAS (TCP/IP)"); }
  using TIPSASRemote::TIPSASRemote;
  // Same scheme as for the DHD remote, but without a count of cart players.
  void SetPlayout(int iPlaylists, int iPlayers) {
    fPlaybackControlCount = iPlaylists;
    for (int i = 0; i < iPlaylists; ++i) fPlayerCount.at(static_cast<size_t>(i)) = iPlayers;
  }
  // The payload is a pair of code and raw bytes. The code is 32 bits wide here, while the DHD
  // remote widens its unsigned packet ID to 64 bits so that values above 0x7FFFFFFF stay positive.
  void Report(TMessageType iType, int32_t iCode, const std::string& iData) {
    TUpdateScope update(*this);
    NotifyObserversData(iType, MakeVariantArray({iCode, iData}));
    update.End();
  }
};

class TShotsRM2200DRemote : public TRM2200DRemote {
  SKARVEL_CLASS(TShotsRM2200DRemote, TRM2200DRemote)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("ShotsRM2200D").Description("DHD RM2200D"); }
  using TRM2200DRemote::TRM2200DRemote;
  void SetPlayout(int iPlaylists, int iPlayers, int iCartPlayers) {
    fPlaybackControlCount = iPlaylists;
    for (int i = 0; i < iPlaylists; ++i) fPlayerCount.at(static_cast<size_t>(i)) = iPlayers;
    fCartPlayerCount = iCartPlayers;
  }
  // The payload is a single string with all bytes of the message. There is no separate code or ID
  // in front as in the SAS and DHD reports.
  void Report(TMessageType iType, const std::string& iPayload) {
    TUpdateScope update(*this);
    NotifyObserversData(iType, MakeVariantArray({iPayload}));
    update.End();
  }
};

// Needs only the playout counts, because its scene takes no picture of a monitor and so reports
// nothing.
class TShotsControlAPIRemote : public TDHDControlAPIRemote {
  SKARVEL_CLASS(TShotsControlAPIRemote, TDHDControlAPIRemote)

public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("ShotsDHDControlAPI").Description("DHD Control API"); }
  using TDHDControlAPIRemote::TDHDControlAPIRemote;
  void SetPlayout(int iPlaylists, int iPlayers, int iCartPlayers) {
    fPlaybackControlCount = iPlaylists;
    for (int i = 0; i < iPlaylists; ++i) fPlayerCount.at(static_cast<size_t>(i)) = iPlayers;
    fCartPlayerCount = iCartPlayers;
  }
};

namespace {

// Asks the module for its description through a static call and enters each described class in the
// instance's factory, without creating the module itself. This has to happen before ConsoleDialog
// looks for a form adapter. The caller runs it once per module, since a second run would enter the
// same classes again.
template <class M>
void ConsoleShotsRegister(IInstanceData& iInstance) {
  TModuleDescription d;
  M::DescribeModule(d);
  for (const auto& c : d.Classes) iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
}

// Looks up the adapter that fits the object, lets it create the form without a parent and hands
// ownership to the caller. The object should be configured first, as the callers do. The cast to F
// is not checked at run time: F must be the real form type or a base of it, which is why the
// action dialogs use TBaseConfigForm.
template <class F>
std::unique_ptr<F> ConsoleDialog(IInstanceData& iInstance, const IInterfacePtr& iObject) {
  TBaseConfigForm* form = FindConfigFormAdapter(iInstance, iObject)->CreateConfigForm(nullptr, iInstance, iObject, nullptr);
  return std::unique_ptr<F>(static_cast<F*>(form));
}

// Handling one event can post others, so several passes are made. The passes do not wait for time
// to elapse, so this suits queued updates and repaints but not timers that are still running.
void SettleEvents() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

// One entry per line, with a hexadecimal logic number, an equals sign and the name. The scenes
// below use the same numbers, so 0x30 is the red light wherever it appears.
const char* const kShotsLogicIDs =
    "0x0A=Mic 1 Fader Start\n0x0B=Mic 1 PFL\n0x0C=Player 1 Fader Start\n0x0D=Player 1 PFL\n0x0E=Player 2 Fader Start\n"
    "0x0F=Player 2 PFL\n0x12=Mic On Lamp\n0x20=Phone Fader Start\n0x21=Phone PFL\n0x30=Studio Red Light\n"
    "0x31=Talkback\n0x32=Cough Mic 1\n0x40=Automation Active";
// Each line gives channel number and name, then the fader start logic, the PFL logic and an audio
// ID. For channel 1 these are 0x0A and 0x0B, named "Mic 1 Fader Start" and "Mic 1 PFL" in the list
// above, and 0x101, which ShotsDHD names "Mic 1". Change the lists together or the names no longer
// match.
const char* const kShotsChannels =
    "0x1=Mic 1;0x0A;0x0B;0x101\n0x2=Mic 2;0x10;0x11;0x102\n0x3=Player 1;0x0C;0x0D;0x103\n0x4=Player 2;0x0E;0x0F;0x104\n"
    "0x5=Cartwall;0x18;0x19;0x105\n0x6=CD;0x1A;0x1B;0x106\n0x7=Phone;0x20;0x21;0x120\n0x8=Stream In;0x22;0x23;0x121";

// The remote is configured completely before the dialog is created from it. Reports to the monitor
// come after that, because they are sent to observers at the moment of the call.
void ShotsSAS(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  ConsoleShotsRegister<TSASGUIModule>(iInstance);
  auto remote = CreateInstanceObject<TShotsSASRemote>(iInstance);
  remote->SetPlayout(2, 3);
  remote->SetHost("sas-router.studio.local");
  TSASRemoteConfigData data;
  data.PlayerConfig[0][0].SourceName = "PLAYER1";
  data.PlayerConfig[0][1].SourceName = "PLAYER2";
  data.PlayerConfig[0][2].SourceName = "PLAYER3";
  // Takes the whole option set and converts it by ordinals, so an option added to the enumeration
  // is set in the picture without a change here.
  data.PlayerConfig[0][0].Options = TSASPlayerOptions::FromOrdinals(TEnumSet<TSASPlayerOptions>::AllValues().Ordinals());
  // Each pair has the command for the off side first, as entry 5 shows with AUTOMATION OFF before
  // AUTOMATION ON. Entry 2 leaves the first one empty, so that an input with a single command is
  // shown too.
  data.GPICommands[1] = {"PLAYLIST 1 STOP", "PLAYLIST 1 START"};
  data.GPICommands[2] = {"", "PLAYLIST 1 NEXT"};
  data.GPICommands[5] = {"AUTOMATION OFF", "AUTOMATION ON"};
  data.Sources[csCartwall] = "CARTS";
  data.Sources[csVTPlayerA] = "VTA";
  data.Sources[csVTPlayerB] = "VTB";
  data.Sources[csVTMic] = "STUDIOMIC";
  data.OtherSources = {"PHONE1", "PHONE2", "CODEC", "NEWSBOOTH"};
  remote->SetConfigData(data);
  auto form = ConsoleDialog<TIPSASRemoteConfigForm>(iInstance, remote);
  form->resize(620, 480);
  iSave(*form, "sas-remote-settings-communication");
  form->Pages()->setCurrentIndex(1);
  iSave(*form, "sas-remote-settings-players");
  // Selects the page through a widget on it, so pages inserted before it do not matter. The grid
  // has to be a direct child of the page: a widget that is not itself a page would leave the
  // current page unchanged.
  form->Pages()->setCurrentWidget(form->GPIGrid()->parentWidget());
  iSave(*form, "sas-remote-settings-gpi");
  remote->Report(MSG_SAS_SEND, 0x0081, std::string("\x50\x4C\x41\x59\x45\x52\x31", 7));
  // The length is given explicitly because the data contains a zero byte. Without it the string
  // would end there and hold one byte instead of three.
  remote->Report(MSG_SAS_COMMAND, 0x44, std::string("\x01\x00\x01", 3));
  remote->Report(MSG_SAS_COMMAND, 0x45, std::string("\x05\x01", 2));
  remote->Report(MSG_SAS_SEND, 0x0090, std::string("\x05\x00", 2));
  // Lets queued updates from the four reports reach the dialog before its monitor page is shown
  // and saved.
  SettleEvents();
  form->Pages()->setCurrentWidget(form->Monitor()->parentWidget());
  iSave(*form, "sas-remote-settings-monitor");

  // The action's dialog comes from the same adapter lookup as the remote's. Values are set first
  // so that the form opens with them.
  auto action = CreateInstanceObject<TSASSetFaderLevelAction>(iInstance);
  action->SetSourceName("PLAYER1");
  action->SetLevel(-6);
  action->SetFadeTime(1500);
  auto actionForm = ConsoleDialog<TBaseConfigForm>(iInstance, action);
  iSave(*actionForm, "sas-action-fader-level-settings");
}

// Registers the DHD GUI module, which the scenes after it do not do themselves. One remote then
// serves both the settings dialog and the console window, so the toolbox lists, the player
// settings and the button settings must agree in their numbers.
void ShotsDHD(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  ConsoleShotsRegister<TDHDGUIModule>(iInstance);
  auto remote = CreateInstanceObject<TShotsDHDRemote>(iInstance);
  remote->SetPlayout(2, 3, 6);
  remote->SetHostname("dhd-core.studio.local");
  remote->SetLevelNotification(lnChannel);
  remote->GetToolboxLogicIDs()->SetText(kShotsLogicIDs);
  remote->GetToolboxAudioIDs()->SetText("0x101=Mic 1\n0x102=Mic 2\n0x103=Player 1\n0x104=Player 2\n0x120=Phone");
  remote->GetToolboxFaderChannels()->SetText(kShotsChannels);
  TDHDRemoteConfigData data;
  // The numbers follow kShotsChannels: Player 1 has fader start 0x0C, PFL 0x0D and channel 3, and
  // the next line has 0x0E, 0x0F and 4 for Player 2. The values are assigned by position, so a
  // changed field order in the struct would shift them.
  data.PlayerConfig[0][0] = {0x0C, 0x0D, 3, 0, {0, 0x40, 0x41}, {dpoPFL, dpoUsePause, dpoMotorFaderControl}};
  data.PlayerConfig[0][1] = {0x0E, 0x0F, 4, 0, {0, 0x42, 0x43}, {dpoPFL, dpoUsePause}};
  data.CartwallConfig = {0x18, 0x19, 5, 0, {dcoMotorFaderControl}};
  // Cart players are counted from 1 here and entry 0 is left alone. Odd ones pulse and even ones
  // are tallies: n = 1 gives 0x51, ltPulse and {0, 0x61, 0x71}, n = 2 gives 0x52, ltTally and {0,
  // 0x62, 0x72}.
  for (int n = 1; n <= 6; ++n) data.CartPlayerConfig[static_cast<size_t>(n)] = {0x50 + n, n % 2 ? ltPulse : ltTally, {0, 0x60 + n, 0x70 + n}};
  data.GlobalStateConfig[gsOnAir] = {0x30, 0, {gsoConsoleIsMaster}};
  // A logic can have one command for each of its two states. 0x31 gets both, while 0x40 below has
  // a command only for switching on.
  data.LogicCommands.Set(0x31, true, "PLAYLIST 1 PFL ON");
  data.LogicCommands.Set(0x31, false, "PLAYLIST 1 PFL OFF");
  data.LogicCommands.Set(0x40, true, "AUTOMATION ON");
  remote->SetConfigData(data);
  IConfigValuesPtr console = TConfigStringList::Create();
  const TLogicButtonConfig buttons[] = {{"Red Light", 0x30, bmToggle, 0x30, DHD_LAMP_RED},
                                        {"Talkback", 0x31, bmTally, 0x31, 65280},
                                        {"Cough", 0x32, bmInverseTally, 0x32, DHD_LAMP_YELLOW},
                                        {"Automation", 0x40, bmToggle, 0x40, 16744448}};
  // The buttons are written into a plain value list under their index, and the remote receives
  // that list as its console configuration. The bound must match the size of the array above.
  for (int b = 0; b < 4; ++b) WriteLogicButtonConfig(*console, b, buttons[b]);
  remote->SetConsoleConfig(console);

  auto form = ConsoleDialog<TDHDRemoteConfigForm>(iInstance, remote);
  form->resize(680, 560);
  iSave(*form, "dhd-remote-settings-general");
  form->Pages()->setCurrentIndex(1);
  iSave(*form, "dhd-remote-settings-players");
  form->Pages()->setCurrentIndex(2);
  iSave(*form, "dhd-remote-settings-toolbox-import");
  form->Pages()->setCurrentIndex(3);
  iSave(*form, "dhd-remote-settings-cartwall");
  // Goes from page 3 to page 5, since page 4 has no picture in this scene.
  form->Pages()->setCurrentIndex(5);
  iSave(*form, "dhd-remote-settings-logic-states");
  // This data begins with a zero byte, so without the explicit length the string would be empty.
  remote->Report(MSG_DHD_RECEIVE, {int64_t(0x110E0000), std::string("\x00\x30\x01", 3)});
  // Called on the remote itself and not through Report. A packet that the base class hands to
  // SendPacket ends in the override above, which shows it as MSG_DHD_SEND and transmits nothing.
  remote->SetFaderOn(0x1003, true);
  remote->Report(MSG_DHD_RECEIVE, {int64_t(0x110E0000), std::string("\x00\x0C\x01", 3)});
  remote->SetLogic(0x40, true);
  SettleEvents();
  form->Pages()->setCurrentWidget(form->Monitor()->parentWidget());
  iSave(*form, "dhd-remote-settings-monitor");

  {
    // The picker works on its own list and needs no remote. The block destroys it before the
    // console window is built.
    TDHDSelectLogicForm picker;
    picker.SetDescriptions(DHDLinesFromText({"0x0A=Mic 1 Fader Start", "0x0B=Mic 1 PFL", "0x12=Mic On Lamp",
                                             "0x32=Cough Mic 1", "0x10=Mic 2 Fader Start"}));
    picker.Filter()->setText("mic 1");
    // The chosen logic, "Mic 1 PFL", contains the filter text apart from upper and lower case, as
    // do 0x0A and 0x32. A value outside the filter, such as 0x12, could not be seen as selected in
    // the picture.
    picker.SetValue(0x0B);
    iSave(picker, "dhd-select-logic");
  }

  // Players 1 and 2 on air, the phone prelistened, the red light on.
  remote->fStates = {{1, {true, false, 0}}, {3, {true, false, -3}}, {4, {true, false, -10}},
                     {7, {false, true, -6}}, {8, {false, false, -127}}};
  // Without a remote controller the function ends here, and the pictures of the console window,
  // the two actions and the button dialog are not made.
  auto controller = iInstance.GetService<IRemoteController>();
  if (!controller) return;
  // The remote has to be in the controller before the window is constructed, so that the window
  // has a console to show. Console(0) below relies on it.
  controller->Add(remote);
  TDHDHelperWindowForm window(iInstance);
  window.resize(820, 500);
  // The logic number is 32 bits wide in this message, not 64 as in the packet reports. 0x30 and
  // 0x40 belong to the "Red Light" and "Automation" buttons; the other two buttons get no report.
  remote->Report(MSG_DHD_LOGIC, {int32_t(0x30), true});
  remote->Report(MSG_DHD_LOGIC, {int32_t(0x40), true});
  SettleEvents();
  iSave(window, "dhd-console-window-channels");
  window.Console(0)->Pages()->setCurrentIndex(1);
  iSave(window, "dhd-console-window-logic");
  {
    // Channel 7 is "Phone" in kShotsChannels, the channel that the states above show as
    // prelistened.
    auto pfl = CreateInstanceObject<TDHDSetPFLAction>(iInstance);
    pfl->SetValue(true);
    pfl->SetFaderChannel(7);
    pfl->SetAutoMute(true);
    auto pflForm = ConsoleDialog<TBaseConfigForm>(iInstance, pfl);
    iSave(*pflForm, "dhd-action-pfl-settings");
    auto logic = CreateInstanceObject<TDHDSetLogicAction>(iInstance);
    logic->SetAddress(0x30);
    logic->SetValue(true);
    auto logicForm = ConsoleDialog<TBaseConfigForm>(iInstance, logic);
    iSave(*logicForm, "dhd-action-logic-settings");
  }
  // Shows the "Talkback" entry from the same array the console window was configured with, so both
  // pictures agree.
  TDHDConsoleButtonConfigForm button;
  button.SetConfig(buttons[1]);
  iSave(button, "dhd-console-button-settings");
  // Takes the remote out again so that the controller does not keep it for later scenes. The
  // window is still alive at this point and is destroyed when the function returns.
  controller->Remove(remote);
}

// Registers no GUI module of its own, so the form adapter for this remote must already be in the
// factory when ConsoleDialog is called.
void ShotsRM2200D(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  auto remote = CreateInstanceObject<TShotsRM2200DRemote>(iInstance);
  remote->SetPlayout(1, 3, 6);
  remote->SetHost("rm2200d.studio.local");
  TRM2200DRemoteConfigData data;
  // The two players show the two ways of filling the entry: the first has 0x103 and 0, the second
  // -1 and 4.
  data.PlayerConfig[0][0] = {0x103, 0, {rmpoPFL, rmpoUsePause}};
  data.PlayerConfig[0][1] = {-1, 4, {rmpoPFL}};
  data.CartwallConfig = {0x105, 0};
  // Gives the six cart players the numbers 21 to 26. The first three pulse and the last three are
  // tallies, so the page shows both kinds in groups.
  for (int n = 1; n <= 6; ++n) data.CartPlayerConfig[static_cast<size_t>(n)] = {20 + n, n <= 3 ? ltPulse : ltTally};
  data.ButtonCommands.Set(1, true, "AUTOMATION ON");
  data.ButtonCommands.Set(2, true, "PLAYLIST 1 NEXT");
  data.ButtonCommands.Set(12, true, "PLAYER 1-1 START");
  data.ButtonCommands.Set(12, false, "PLAYER 1-1 STOP");
  remote->SetConfigData(data);
  auto form = ConsoleDialog<TRM2200DRemoteConfigForm>(iInstance, remote);
  form->resize(620, 480);
  form->Pages()->setCurrentIndex(1);
  iSave(*form, "rm2200d-remote-settings-players");
  form->Pages()->setCurrentWidget(form->Buttons()->parentWidget());
  iSave(*form, "rm2200d-remote-settings-buttons");
  // Every message here is built with its length, because most contain zero bytes. The next one
  // would otherwise shrink from four bytes to one.
  remote->Report(MSG_RM2200D_RECEIVE, std::string("\xCB\x03\x01\x03", 4));
  remote->Report(MSG_RM2200D_RECEIVE, std::string("\x47\x00\x0C\x01", 4));
  remote->Report(MSG_RM2200D_RECEIVE, std::string("\x47\x00\x0C\x00", 4));
  remote->Report(MSG_RM2200D_SEND, std::string("\xC9\x03\x00\x01\x00\x00", 6));
  SettleEvents();
  form->Pages()->setCurrentWidget(form->Monitor()->parentWidget());
  iSave(*form, "rm2200d-remote-settings-monitor");
}

// The logics of a console as its data tree names them.
const char* const kShotsConsoleLogics =
    R"({"control":{"logics":{"10":{"_name":"Mic 1 Fader Start"},"11":{"_name":"Mic 1 PFL"},"18":{"_name":"Mic On Lamp"},)"
    R"("48":{"_name":"Studio Red Light"},"49":{"_name":"Talkback"},"64":{"_name":"Player 1 Ready"},)"
    R"("65":{"_name":"Player 1 Active"},"66":{"_name":"Player 2 Ready"},"67":{"_name":"Player 2 Active"}}}})";

// Logic numbers are decimal in this scene and refer to kShotsConsoleLogics, not to the hexadecimal
// lists of ShotsDHD. The form adapter must have been registered beforehand here too.
void ShotsDHDControlAPI(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  auto remote = CreateInstanceObject<TShotsControlAPIRemote>(iInstance);
  remote->SetPlayout(2, 3, 6);
  TDHDControlAPIRemoteConfigData data;
  data.URL = "https://dhd-core.studio.local";
  data.Token = "3f9c2a71";
  data.FaderCount = {24, 0, 8, 0};
  // 64 and 65 are "Player 1 Ready" and "Player 1 Active" in the console's logics, and Player 2
  // below uses 66 and 67. The third player has 0 in the second field and 12 in the third, so a
  // different kind of assignment is shown as well.
  data.PlayerConfig[0][0] = {1, 3, 0, {0, 64, 65}, {dpoPFL, dpoUsePause, dpoMotorFaderControl, dpoChannelLabel}};
  data.PlayerConfig[0][1] = {1, 4, 0, {0, 66, 67}, {dpoPFL, dpoUsePause}};
  data.PlayerConfig[0][2] = {1, 0, 12, {}, {dpoPFL}};
  data.CartwallConfig = {1, 5, 0, 2, {dcoMotorFaderControl}};
  // For n = 1 this gives 81, ltPulse and {0, 91, 101}, for n = 6 it gives 86, ltTally and {0, 96,
  // 106}.
  for (int n = 1; n <= 6; ++n)
    data.CartPlayerConfig[static_cast<size_t>(n)] = {80 + n, n % 2 ? ltPulse : ltTally, {0, 90 + n, 100 + n}};
  data.VTConfig[vtcPlayerA] = {1, 3, 0};
  data.VTConfig[vtcPlayerB] = {1, 4, 0};
  data.VTConfig[vtcMic] = {1, 12, 0};
  data.GlobalStateConfig[gsOnAir] = {48, 0, {gsoConsoleIsMaster}};
  data.GlobalStateConfig[gsAutomation1] = {49, 0, {}};
  data.LogicCommands.Set(10, true, "PLAYLIST 1 PFL ON");
  data.LogicCommands.Set(10, false, "PLAYLIST 1 PFL OFF");
  data.LogicCommands.Set(48, true, "AUTOMATION 1 ON");
  data.LogicCommands.Set(49, true, "CARTWALL 1 CLICK");
  remote->SetConfigData(data);
  auto form = ConsoleDialog<TDHDControlAPIRemoteConfigForm>(iInstance, remote);
  form->resize(720, 600);
  iSave(*form, "dhd-control-api-remote-settings-general");
  form->Pages()->setCurrentIndex(1);
  iSave(*form, "dhd-control-api-remote-settings-players");
  form->Pages()->setCurrentIndex(2);
  iSave(*form, "dhd-control-api-remote-settings-cartwall");
  form->Pages()->setCurrentIndex(3);
  // The enumeration value serves as tab index, so the tabs must stand in the order of the
  // enumeration.
  form->VTTabs()->setCurrentIndex(vtcMic);
  iSave(*form, "dhd-control-api-remote-settings-voice-tracking");
  form->Pages()->setCurrentIndex(4);
  iSave(*form, "dhd-control-api-remote-settings-logic-states");
  // Qt puts a tab page into an internal stack, so the way up from the table is page, stack, tab
  // widget. If the layout differs, the cast yields null and the tab stays as it is.
  if (auto* logicPages = form->LogicCommands()->parentWidget()->parentWidget()->parentWidget())
    if (auto* tabs = qobject_cast<QTabWidget*>(logicPages)) tabs->setCurrentIndex(1);
  // Brings row 8 to the top of the view so that later rows fit into the picture. The table must
  // have an item in that row.
  form->LogicCommands()->scrollToItem(form->LogicCommands()->item(8, 0), QAbstractItemView::PositionAtTop);
  iSave(*form, "dhd-control-api-remote-settings-logic-commands");

  TDHDSelectLogicForm picker;
  // The JSON text is parsed and turned into picker entries the same way as a console's data tree.
  // Four of the nine names contain "player", and 65, "Player 1 Active", is one of them, so the
  // selected row passes the filter.
  picker.SetDescriptions(DHDControlAPILogicDescriptions(JSONToPersistentStorage(kShotsConsoleLogics)->AsObject()));
  picker.Filter()->setText("player");
  picker.SetValue(65);
  iSave(picker, "dhd-control-api-select-logic");
}

// This object is configured through a list of named values and not through a typed structure.
// Numbers and switches are therefore written as text, and the names must match exactly what the
// object reads.
void ShotsDHDRESTOutput(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  auto output = CreateInstanceObject<TDHDRESTLogInterface>(iInstance);
  IConfigValuesPtr values = TConfigStringList::Create();
  values->WriteString("Host", "dhd-core.studio.local");
  values->WriteString("Port", "80");
  values->WritePassword("Token", "3f9c2a71");
  values->WriteString("AlbumArtEnabled", "on");
  values->WriteString("AlbumArtObject", "4");
  values->WriteString("AlbumArtDefaultFile", "/srv/skarvel/art/station-logo.png");
  values->WriteString("GlobalLabel1", "%a");
  values->WriteString("GlobalLabel2", "%b");
  values->WriteString("GlobalLabel3", "%a - %b");
  values->WriteString("GlobalLabel4", "Next: %+a - %+b");
  values->WriteString("Scope", "OnStart,CurrentTitle,NotPlaying");
  values->WriteString("Delay", "2");
  output->SetConfig(values);
  auto form = ConsoleDialog<TDHDRestLogInterfaceConfigForm>(iInstance, output);
  form->resize(560, 520);
  iSave(*form, "dhd-rest-output-settings-general");
  form->Pages()->setCurrentIndex(1);
  iSave(*form, "dhd-rest-output-settings-labels");
  form->Pages()->setCurrentIndex(2);
  iSave(*form, "dhd-rest-output-settings-album-art");
  form->Pages()->setCurrentIndex(3);
  iSave(*form, "dhd-rest-output-settings-filter");
  // Here the options lie one level deeper than the widgets used for this in the other scenes, so
  // two steps up are needed to reach the page itself.
  form->Pages()->setCurrentWidget(form->Options()->parentWidget()->parentWidget());
  iSave(*form, "dhd-rest-output-settings-options");
}

}  // namespace

// The order matters for the form adapters: ShotsDHD registers the DHD GUI module, and the three
// scenes after it create DHD dialogs without registering anything.
void SaveConsoleScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  ShotsSAS(iInstance, iSave);
  ShotsDHD(iInstance, iSave);
  ShotsDHDControlAPI(iInstance, iSave);
  ShotsDHDRESTOutput(iInstance, iSave);
  ShotsRM2200D(iInstance, iSave);
}

}  // namespace skarvel
