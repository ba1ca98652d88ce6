// The remotes' settings dialogs: the MIDI remote with its monitor listening
// to a controller and its rules, the rule dialog, the REST remote's pages with
// its sign-in and permissions editor, the network remotes, the network
// now-playing output, the network synchronisation page, and the D.MAX and
// AEQ console remotes' command tables.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>

#include <map>
#include <memory>
#include <mutex>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Framework/SelectionLists.h"
#include "Instance/core/Modules.h"
#include "app/screenshots/Scenes.h"
#include "modules/AEQ/GUI/AEQVirtualGPIORemoteConfigForm.h"
#include "modules/DMAX/GUI/DMAXRemoteConfigForm.h"
#include "modules/MIDI/GUI/MidiConfigForms.h"
#include "modules/MIDI/MidiModule.h"
#include "modules/REST/GUI/RESTRemoteConfigForm.h"
#include "modules/REST/RESTModule.h"
#include "modules/TCPRemote/GUI/TCPRemoteConfigForms.h"

namespace skarvel {

namespace {

// A studio's MIDI ports: a fader controller, a pad grid and the system's through port.
class TRemoteShotsMidiPorts : public IMidiPorts {
public:
  std::vector<std::string> InputNames() override {
    return {"nanoKONTROL2 MIDI 1", "Launchpad Mini MIDI 1", "Midi Through Port-0"};
  }
  std::vector<std::string> OutputNames() override { return {"Launchpad Mini MIDI 1", "Midi Through Port-0"}; }
  // Opens no device: it keeps the receiver under the port's index, where Play finds it later.
  // Opening the same index again replaces the earlier receiver.
  std::unique_ptr<IMidiInputPort> OpenInput(int iIndex, TReceive iReceive) override {
    std::lock_guard lock(fMutex);
    fOpen[iIndex] = std::move(iReceive);
    return std::make_unique<IMidiInputPort>();
  }
  std::unique_ptr<IMidiOutputPort> OpenOutput(int) override { return nullptr; }
  // Delivers iMessage as if it had come in on port iDevice, on the caller's thread. If nobody has
  // opened that port, the lookup adds an empty receiver and the message is dropped.
  void Play(int iDevice, const TMidiBytes& iMessage) {
    TReceive receive;
    {
      std::lock_guard lock(fMutex);
      // Copied under the lock but called after it is released: std::mutex is not recursive, so a
      // receiver that came back into OpenInput would otherwise block on itself.
      receive = fOpen[iDevice];
    }
    if (receive) receive(iMessage);
  }

private:
  std::mutex fMutex;
  // Receivers by the index passed to OpenInput, guarded by fMutex.
  std::map<int, TReceive> fOpen;
};

// Looks up the form adapter for iObject, has it build the dialog without a parent and hands
// ownership to the caller. The classes of the matching GUI module must be registered first, since
// the adapter is used without a check. The cast is unchecked too, so F has to be the type the
// adapter really creates, or a base of it.
template <class F>
std::unique_ptr<F> RemoteShotsDialog(IInstanceData& iInstance, const IInterfacePtr& iObject) {
  TBaseConfigForm* form = FindConfigFormAdapter(iInstance, iObject)->CreateConfigForm(nullptr, iInstance, iObject, nullptr);
  return std::unique_ptr<F>(static_cast<F*>(form));
}

// Takes the class list from the module's static description and puts each class into the
// instance's factory. No module object is created, so nothing of M is initialized by this.
template <class M>
void RemoteShotsRegister(IInstanceData& iInstance) {
  TModuleDescription d;
  M::DescribeModule(d);
  for (const auto& c : d.Classes) iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
}

// Lets the module's hand-off threads deliver and the dialog take the messages.
void RemoteShotsSettle(const std::function<bool()>& iDone) {
  // The rounds do not sleep, so the limit is a count and not a time. When it is reached the
  // function simply returns, and the caller carries on with whatever has arrived.
  for (int i = 0; i < 2000 && !iDone(); ++i) {
    QApplication::processEvents();
    QApplication::sendPostedEvents();
  }
}

// Builds one rule from raw MIDI values: iStatus is the whole status byte, so 0xB0 is a control
// change and 0x90 a note on, both on the first channel. iData2 is the value that iCondition
// compares with; the rules with dcAny pass 0 there.
std::shared_ptr<TMidiCommand> RemoteShotsRule(IInstanceData& iInstance, int iStatus, int iData1, TDataCondition iCondition,
                                              int iData2, const char* iCommand) {
  auto rule = CreateInstanceObject<TMidiCommand>(iInstance);
  rule->SetStatus(iStatus);
  rule->SetData1(iData1);
  rule->SetData2Condition(iCondition);
  rule->SetData2(iData2);
  rule->SetCommand(iCommand);
  return rule;
}

void SaveMidiShots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  RemoteShotsRegister<TMidiGUIModule>(iInstance);
  // The GUI module's description is all that has been registered so far, so the rule class is
  // added by hand under its interface ID, which lets the factory create rules as well.
  iInstance.GetFactory().RegisterClass(IMidiCommand::IID, std::make_shared<TInstanceObjectFactoryClassAdapter>(TMidiCommand::StaticClassInfo()), 0);
  auto module = CreateInstanceObject<TMidiModule>(iInstance);
  auto ports = std::make_unique<TRemoteShotsMidiPorts>();
  // Taken before the move below, because the module owns the ports from then on. The pointer is
  // good only as long as the module keeps them.
  TRemoteShotsMidiPorts* controller = ports.get();
  // Set before Initialize, so that the module has these ports from the start and not the machine's
  // own.
  module->SetPorts(std::move(ports));
  module->Initialize();
  // Puts the module where code that searches the instance's modules can find it. If GetModules
  // returns another kind of list, the cast gives null and the step is skipped.
  if (auto list = std::dynamic_pointer_cast<TModuleList>(iInstance.GetModules())) list->Add(module);

  auto remote = CreateInstanceObject<TMidiRemote>(iInstance);
  auto rules = remote->GetCommands();
  rules->Add(RemoteShotsRule(iInstance, 0xB0, 0, dcAny, 0, "PLAYER 1-1 VOLUME $DATA2"));
  // A button sends a value when pressed and 0 when released. With "greater than 0", the message
  // {0xB0, 41, 127} played below fits this rule and {0xB0, 41, 0} does not, so letting go does not
  // start the automation again.
  rules->Add(RemoteShotsRule(iInstance, 0xB0, 41, dcGreater, 0, "AUTOMATION 1 PLAY"));
  rules->Add(RemoteShotsRule(iInstance, 0xB0, 42, dcGreater, 0, "AUTOMATION 1 STOP"));
  rules->Add(RemoteShotsRule(iInstance, 0x90, 36, dcGreater, 0, "CARTWALL 1 START"));
  rules->Add(RemoteShotsRule(iInstance, 0x90, 37, dcGreater, 0, "CARTWALL 2 START"));
  {
    auto form = RemoteShotsDialog<TMidiRemoteConfigForm>(iInstance, remote);
    form->resize(560, 520);
    // The monitor has to be on before the messages are played, as Play drops what arrives for a
    // port without a receiver.
    form->MonitorBox()->click();
    // Nine messages: three positions of a fader on controller 0, a button pressed and released, a
    // note on and its note off, a system exclusive message of six bytes, and a move of controller
    // 1. The order matters, because the rule added below is made from the message at index 5.
    const std::vector<TMidiBytes> played = {{0xB0, 0, 96},  {0xB0, 0, 101}, {0xB0, 0, 107}, {0xB0, 41, 127}, {0xB0, 41, 0},
                                            {0x90, 38, 100}, {0x80, 38, 0},  {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
                                            {0xB0, 1, 64}};
    for (const auto& message : played) controller->Play(0, message);
    // Waits until the list has a row for each message, nine in all, so that row 5 exists when it
    // is used below.
    RemoteShotsSettle([&] { return form->MonitorList()->rowCount() >= static_cast<int>(played.size()); });
    // Takes the place of the rule dialog, which would wait for a user. It fills in the condition
    // and the command itself, and must be set before AddRuleFromMessage.
    form->SetRuleEditor([&](const IMidiCommandPtr& iRule) {
      iRule->SetData2Condition(dcGreater);
      iRule->SetData2(0);
      iRule->SetCommand("CARTWALL 3 START");
      return true;
    });
    // Counted from 0, row 5 is {0x90, 38, 100}, the note on. Notes 36 and 37 already have rules
    // for cartwalls 1 and 2, so note 38 continues the series with cartwall 3.
    form->AddRuleFromMessage(5);
    form->MonitorList()->selectRow(5);
    form->Pages()->setCurrentIndex(0);
    iSave(*form, "midi-remote-settings-monitor");
    form->Pages()->setCurrentIndex(1);
    // The condition is never met, so this runs all 2000 rounds and gives the page just opened time
    // to take its pending events.
    RemoteShotsSettle([] { return false; });
    iSave(*form, "midi-remote-settings-commands");
  }
  auto rule = RemoteShotsRule(iInstance, 0xB0, 0, dcAny, 0, "PLAYER 1-1 VOLUME $DATA2");
  auto ruleForm = RemoteShotsDialog<TMidiCommandConfigForm>(iInstance, rule);
  iSave(*ruleForm, "midi-command-settings");
  // The dialog goes before the module is finalized, as the remote's dialog did at the end of its
  // block.
  ruleForm.reset();
  module->Finalize();
}

void SaveRESTShots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  RemoteShotsRegister<TRESTGUIModule>(iInstance);
  TModuleDescription rest;
  TRESTModule::DescribeModule(rest);
  // Only the class registered under the plugin interface is taken from the REST module itself; its
  // other classes stay out of the factory.
  for (const auto& c : rest.Classes)
    if (c.GUID == IRESTPlugin::IID) iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  auto remote = CreateInstanceObject<TRESTRemote>(iInstance);
  remote->fServerMode = smBoth;
  remote->fSSLCertificateFile = "/etc/skarvel/tls/studio-a.pem";
  remote->fSSLKeyFile = "/etc/skarvel/tls/studio-a.key";
  remote->fSSLRootCertificateFile = "/etc/ssl/certs/ISRG_Root_X1.pem";
  remote->fFileServerEnabled = true;
  remote->fFileServerPrefix = "/nowplaying/";
  remote->fFileServerDocumentRoot = "/srv/skarvel/www";
  remote->fBindAddress = "0.0.0.0";
  remote->fAllowedOrigins = "https://studio-a.example.org";
  remote->fAllowedCommands = "RUNSCRIPT";
  {
    auto form = RemoteShotsDialog<TRESTRemoteConfigForm>(iInstance, remote);
    form->resize(560, 560);
    const char* pages[] = {"rest-remote-settings-general", "rest-remote-settings-file-server", "rest-remote-settings-security"};
    // The names are matched to the pages by position alone, so a change in the order of the tabs
    // needs the same change in this array.
    for (int p = 0; p < 3; ++p) {
      form->Pages()->setCurrentIndex(p);
      iSave(*form, pages[p]);
    }
  }
  TSignInForm signIn;
  signIn.SetUser("admin");
  signIn.SetPassword("not shown in clear");
  iSave(signIn, "rest-remote-sign-in");
  auto permissions = CreateInstanceObject<TRESTPermissions>(iInstance);
  permissions->FromString("GeneralRead,PlaylistRead,FileServer");
  // The callback receives the prepared form in place of a user. It saves the picture while the
  // form exists and returns false, so the permissions are only shown here.
  EditRESTPermissions(nullptr, iInstance, *permissions, [&](TSelectItemsForm& iForm) {
    iForm.resize(420, 320);
    iSave(iForm, "rest-remote-edit-permissions");
    return false;
  });
}

void SaveNetworkShots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  RemoteShotsRegister<TTCPRemoteGUIModule>(iInstance);
  auto server = CreateInstanceObject<TTCPServerRemote>(iInstance);
  server->SetField("BindIP", std::string("192.168.10.20"));
  server->SetField("Password", std::string("studio-a-remote"));
  server->SetField("CommandPrefix", std::string("STUDIOA"));
  // The dialog is a temporary that lives until the end of the whole statement, so it still exists
  // while iSave draws it and is deleted right after.
  iSave(*RemoteShotsDialog<TBaseConfigForm>(iInstance, server), "tcp-server-remote-settings");
  auto client = CreateInstanceObject<TTCPClientRemote>(iInstance);
  client->SetField("Host", std::string("studio-b.local"));
  client->SetField("Password", std::string("studio-b-remote"));
  client->SetField("CommandPrefix", std::string("B"));
  iSave(*RemoteShotsDialog<TBaseConfigForm>(iInstance, client), "tcp-client-remote-settings");
  auto udp = CreateInstanceObject<TUDPServerRemote>(iInstance);
  udp->SetField("BindIP", std::string("127.0.0.1"));
  iSave(*RemoteShotsDialog<TBaseConfigForm>(iInstance, udp), "udp-server-remote-settings");
  auto json = CreateInstanceObject<TJSONServerRemote>(iInstance);
  json->SetField("Password", std::string("lights"));
  iSave(*RemoteShotsDialog<TBaseConfigForm>(iInstance, json), "json-server-remote-settings");
  auto jsonClient = CreateInstanceObject<TJSONClientRemote>(iInstance);
  jsonClient->SetField("Host", std::string("lighting-desk.local"));
  iSave(*RemoteShotsDialog<TBaseConfigForm>(iInstance, jsonClient), "json-client-remote-settings");
  auto output = CreateInstanceObject<TTCPLogInterface>(iInstance);
  output->SetHost("rds-encoder.local");
  output->SetPort(1024);
  output->SetTemplate("DPS=%artist% - %title%");
  {
    auto form = RemoteShotsDialog<TBaseNetworkLogInterfaceConfigForm>(iInstance, output);
    form->Pages()->setCurrentIndex(0);
    iSave(*form, "network-output-settings-connection");
  }

  // The page edits a module of its own here: the screenshot instance runs none.
  auto config = iInstance.GetConfig();
  // Written before the module is created and initialized, so that it finds UDP switched off. The
  // box ticked further down changes only the page, for the picture.
  config->WriteOnOff("NetworkSync", "UDP", "Enabled", false);
  auto sync = CreateInstanceObject<TNetworkSyncModule>(iInstance);
  sync->Initialize();
  // Done before the page is built, so that the page can find this module in the instance.
  if (auto list = std::dynamic_pointer_cast<TModuleList>(iInstance.GetModules())) list->Add(sync);
  {
    TNetworkSyncConfigPageForm page(nullptr, iInstance, true);
    page.UDPEnabledBox()->setChecked(true);
    page.UDPBindIPEdit()->setText("192.168.10.20");
    page.SharedSecretEdit()->setText("shared between studios");
    page.OnAirSyncBox()->setChecked(true);
    page.ClientIDEdit()->setText("studio-a");
    page.GroupIDBox()->setValue(1);
    page.DefaultClientEdit()->setText("studio-b");
    page.OutgoingPrefixEdit()->setText("NETWORK");
    page.IncomingPrefixesEdit()->setPlainText("STUDIOA\nALL");
    page.resize(520, 420);
    // Found by type among the page's children. Without a tab widget the result is null and the
    // loop below saves nothing.
    auto* tabs = page.findChild<QTabWidget*>();
    const char* names[] = {"network-sync-page-transports", "network-sync-page-on-air-sync", "network-sync-page-commands"};
    for (int t = 0; t < 3 && tabs; ++t) {
      tabs->setCurrentIndex(t);
      iSave(page, names[t]);
    }
  }
  // Matches the Initialize above and comes after the block, when the page that edits the module is
  // already gone.
  sync->Finalize();
}

void SaveDMAXShots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  RemoteShotsRegister<TDMAXGUIModule>(iInstance);
  auto remote = CreateInstanceObject<TDMAXRemote>(iInstance);
  remote->SetPort("COM1");
  // Each channel gets an on, an off and a volume command for the player of the same number:
  // channel 3 gives "PLAYER 1-3 START", "PLAYER 1-3 STOP" and "PLAYER 1-3 VOLUME $DB".
  for (int channel = 1; channel <= 6; ++channel) {
    const std::string player = "PLAYER 1-" + std::to_string(channel);
    remote->SetCommand(dkFader, static_cast<uint8_t>(channel), true, player + " START");
    remote->SetCommand(dkFader, static_cast<uint8_t>(channel), false, player + " STOP");
    remote->SetVolumeCommand(static_cast<uint8_t>(channel), player + " VOLUME $DB");
  }
  // Channel 9 has a command for switching on only, and channels 7 and 8 are given none.
  remote->SetCommand(dkFader, 9, true, "ON AIR");
  auto form = RemoteShotsDialog<TDMAXRemoteConfigForm>(iInstance, remote);
  form->Pages()->setCurrentIndex(1);
  iSave(*form, "dmax-remote-settings-commands");
  form->Pages()->setCurrentIndex(2);
  iSave(*form, "dmax-remote-settings-volume");
}

void SaveAEQShots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  RemoteShotsRegister<TAEQGUIModule>(iInstance);
  auto remote = CreateInstanceObject<TAEQVirtualGPIORemote>(iInstance);
  TAEQVirtualGPIOConfigData data;
  const char* commands[][2] = {{"ON AIR", "OFF AIR"}, {"PLAYER 1-1 START", "PLAYER 1-1 STOP"},
                               {"PLAYER 1-2 START", "PLAYER 1-2 STOP"}, {"CARTWALL 1 START", ""},
                               {"AUTOMATION 1 ON", "AUTOMATION 1 OFF"}};
  for (size_t g = 0; g < std::size(commands); ++g) {
    // The second index is the state of the input, while the table lists the command for "on"
    // first, hence the crossed indices: for g = 1, [1][1] becomes "PLAYER 1-1 START" and [1][0]
    // "PLAYER 1-1 STOP".
    data.GPICommands[g][1] = commands[g][0];
    data.GPICommands[g][0] = commands[g][1];
  }
  remote->SetConfigData(data);
  auto form = RemoteShotsDialog<TAEQVirtualGPIORemoteConfigForm>(iInstance, remote);
  form->Pages()->setCurrentIndex(1);
  iSave(*form, "aeq-virtual-gpio-remote-settings-gpi");
}

}  // namespace

// Each part registers the classes it needs before it builds a dialog and relies on nothing from
// the parts before it. The registrations stay in the instance's factory afterwards.
void SaveRemoteFormScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  SaveMidiShots(iInstance, iSave);
  SaveRESTShots(iInstance, iSave);
  SaveNetworkShots(iInstance, iSave);
  SaveDMAXShots(iInstance, iSave);
  SaveAEQShots(iInstance, iSave);
}

}  // namespace skarvel
