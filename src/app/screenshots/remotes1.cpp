// The settings dialogs of the hardware remotes: the IO-Warrior and K8055
// boards, the hotkeys, the game controller, the podcast consoles and the
// Stream Deck, each with a studio's settings.
#include <QApplication>
#include <QComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <SDL.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/lists/StringsAdapter.h"
#include "GUI/Config/BaseConfigForm.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "app/screenshots/Scenes.h"
#include "modules/HIDRemotes/GUI/HIDRemoteConfigForms.h"
#include "modules/Hotkeys/GUI/HotkeyRemoteConfigForm.h"
#include "modules/Hotkeys/GUI/LocalHotkeyRemote.h"
#include "modules/Joystick/GUI/JoystickRemoteConfigForm.h"
#include "modules/MIDI/GUI/MidiConfigForms.h"
#include "modules/MIDI/GUI/RodecasterConfigForm.h"
#include "modules/MIDI/MidiModule.h"
#include "modules/StreamDeck/GUI/StreamDeckRemoteConfigForm.h"

namespace skarvel {

namespace {

// The adapter is used without a check, so the matching GUI module must have been registered with
// Remotes1Register. F must fit the form the adapter creates, as the cast does not test it. The
// form has no parent, so the returned pointer is its only owner.
template <class F>
std::unique_ptr<F> Remotes1Dialog(IInstanceData& iInstance, const IInterfacePtr& iObject) {
  TBaseConfigForm* form = FindConfigFormAdapter(iInstance, iObject)->CreateConfigForm(nullptr, iInstance, iObject, nullptr);
  return std::unique_ptr<F>(static_cast<F*>(form));
}

template <class M>
void Remotes1Register(IInstanceData& iInstance) {
  TModuleDescription d;
  M::DescribeModule(d);
  for (const auto& c : d.Classes) iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
}

// Each page of the dialog, named "<window>-<page>".
void Remotes1Pages(TBaseRemoteConfigForm& iForm, const std::vector<std::string>& iNames, const TSaveScreenshot& iSave) {
  // Stops at the shorter of the two, names or pages: a name without a page saves nothing, and a
  // page without a name is left out.
  for (size_t p = 0; p < iNames.size() && static_cast<int>(p) < iForm.Pages()->count(); ++p) {
    iForm.Pages()->setCurrentIndex(static_cast<int>(p));
    // Lets the newly chosen page handle its pending layout and paint events before the picture is
    // taken.
    QApplication::processEvents();
    iSave(iForm, iNames[p]);
  }
}

void SaveHIDShots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  Remotes1Register<THIDRemotesGUIModule>(iInstance);
  auto iowarrior = CreateInstanceObject<TIOWarriorRemote>(iInstance);
  iowarrior->SetVendorID(0x07C0);
  iowarrior->SetProductID(0x1501);  // an IO-Warrior 24: 16 pins
  iowarrior->SetSerial("0000A3F1");
  iowarrior->SetPath("/dev/hidraw3");
  TIOWarriorRemoteConfigData pins;
  // The first index is the pin, counted from 0, and the second its state. Pins 2, 3, 9 and 10 get
  // a command for one state only, and the pins not named here keep what the structure starts with.
  pins.Commands[0][true] = "PLAYER 1-1 START";
  pins.Commands[0][false] = "PLAYER 1-1 STOP";
  pins.Commands[1][true] = "PLAYER 1-2 START";
  pins.Commands[1][false] = "PLAYER 1-2 STOP";
  pins.Commands[2][true] = "AUTOMATION 1 ON";
  pins.Commands[3][true] = "AUTOMATION 1 OFF";
  pins.Commands[8][true] = "ON AIR";
  pins.Commands[8][false] = "OFF AIR";
  pins.Commands[9][true] = "CARTWALL 1 START";
  pins.Commands[10][true] = "CARTWALL 2 START";
  iowarrior->SetConfigData(pins);
  {
    auto form = Remotes1Dialog<TIOWarriorRemoteConfigForm>(iInstance, iowarrior);
    Remotes1Pages(*form, {"iowarrior-remote-settings-device", "iowarrior-remote-settings-commands"}, iSave);
  }
  auto k8055 = CreateInstanceObject<TK8055Remote>(iInstance);
  // The type is spelled out because SetField also takes flags and strings, and a plain 1 would be
  // an int.
  k8055->SetField("DeviceAddress", int64_t(1));
  k8055->SetField("UpdateInterval", int64_t(20));
  TK8055RemoteConfigData inputs;
  inputs.Commands[0][true] = "PLAYER 1-1 START";
  inputs.Commands[0][false] = "PLAYER 1-1 STOP";
  inputs.Commands[1][true] = "PLAYER 1-2 START";
  inputs.Commands[1][false] = "PLAYER 1-2 STOP";
  inputs.Commands[2][true] = "ON AIR";
  inputs.Commands[2][false] = "OFF AIR";
  // Input 3 is left without commands, so the table also shows a gap between used inputs.
  inputs.Commands[4][true] = "CARTWALL 1 START";
  k8055->SetConfigData(inputs);
  {
    auto form = Remotes1Dialog<TK8055RemoteConfigForm>(iInstance, k8055);
    Remotes1Pages(*form, {"k8055-remote-settings-device", "k8055-remote-settings-commands"}, iSave);
  }
}

void SaveHotkeyShots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  Remotes1Register<THotkeysGUIModule>(iInstance);
  auto remote = CreateInstanceObject<TSystemHotkeyRemote>(iInstance);
  auto shortcuts = TStringsAdapter::Create();
  // Each shortcut is one number, the modifier flags combined with a key code by OR. Letters use
  // their character code, so 'A' adds 65 to the flags for Ctrl and Shift.
  const std::pair<int, const char*> bindings[] = {
      {kShortcutCtrl | 0x70, "PLAYER 1-1 START"},   {kShortcutCtrl | 0x71, "PLAYER 1-1 STOP"},
      {kShortcutCtrl | 0x72, "PLAYER 1-2 START"},   {kShortcutCtrl | 0x73, "PLAYER 1-2 STOP"},
      {kShortcutCtrl | kShortcutShift | 'A', "AUTOMATION 1 ON"}, {kShortcutCtrl | kShortcutShift | 'S', "AUTOMATION 1 OFF"},
      {kShortcutAlt | 0x61, "CARTWALL 1 START"},    {kShortcutAlt | 0x62, "CARTWALL 2 START"},
      {kShortcutAlt | 0x63, "CARTWALL 3 START"},    {0x13, "OFF AIR"}};
  // The command is the entry's text and the shortcut travels as the number attached to it, so the
  // two stay together in one list.
  for (const auto& [shortcut, command] : bindings) shortcuts->AddObject(command, static_cast<uint32_t>(shortcut));
  remote->SetShortcuts(shortcuts);
  auto form = Remotes1Dialog<TBaseHotkeyRemoteConfigForm>(iInstance, remote);
  // This combination is not among the bindings above, so the edit field shows a key that could
  // still be added.
  form->HotkeyEdit()->SetShortcut(kShortcutCtrl | 0x78);
  // Rows count from 0: in the order added above, row 4 is "AUTOMATION 1 ON".
  form->KeyList()->selectRow(4);
  iSave(*form, "hotkey-remote-settings");
}

void SaveJoystickShots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  Remotes1Register<TJoystickGUIModule>(iInstance);
  ListJoysticks();  // the subsystem starts as the remote starts it
  // A foot switch box of twelve buttons, as SDL's virtual joystick.
  SDL_VirtualJoystickDesc pad{};
  // SDL checks this field to know which layout of the structure it is given, and refuses to attach
  // the joystick if it does not match. The fields not set here stay zero from the initializer.
  pad.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  pad.type = SDL_JOYSTICK_TYPE_ARCADE_PAD;
  pad.nbuttons = 12;
  pad.name = "PCsensor FootSwitch USB Pad";
  // Gives the device index, or a negative value on failure. In that case the dialog is still
  // shown, only without this device.
  const int index = SDL_JoystickAttachVirtualEx(&pad);
  // A GUID is written as 32 hexadecimal digits, and the last place is for the terminating zero.
  // Without a joystick the text stays empty.
  char id[33] = "";
  if (index >= 0) SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), id, sizeof id);
  auto remote = CreateInstanceObject<TJoystickRemote>(iInstance);
  remote->SetGUID(id);
  TJoystickRemoteConfigData data;
  const char* pressed[] = {"PLAYER 1-1 START", "PLAYER 1-2 START", "PLAYLIST 1 NEXT", "CARTWALL 1 START", "CARTWALL 2 START",
                           "ON AIR"};
  // Fills the commands for pressing buttons 0 to 5. The lines below add a release command for 0, 1
  // and 5 only, as the other buttons trigger something once.
  for (size_t b = 0; b < std::size(pressed); ++b) data.Commands[b][true] = pressed[b];
  data.Commands[0][false] = "PLAYER 1-1 STOP";
  data.Commands[1][false] = "PLAYER 1-2 STOP";
  data.Commands[5][false] = "OFF AIR";
  remote->SetConfigData(data);
  {
    auto form = Remotes1Dialog<TJoystickRemoteConfigForm>(iInstance, remote);
    iSave(*form, "joystick-remote-settings");
  }
  // Done after the dialog's block, so that the device is there as long as the form is, and only if
  // attaching succeeded.
  if (index >= 0) SDL_JoystickDetachVirtual(index);
}

void SaveStreamDeckShots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  Remotes1Register<TStreamDeckGUIModule>(iInstance);
  auto remote = CreateInstanceObject<TStreamDeckRemote>(iInstance);
  remote->SetField("AllowNetwork", true);
  remote->SetField("Password", std::string("deck-studio-a"));
  remote->SetField("AllowedCommands", std::string("RUNSCRIPT"));
  auto form = Remotes1Dialog<TStreamDeckRemoteConfigForm>(iInstance, remote);
  iSave(*form, "stream-deck-remote-settings");
}

// Two consoles on USB; the remote of a playout of two playlists of three players.
class TRemotes1MidiPorts : public IMidiPorts {
public:
  std::vector<std::string> InputNames() override { return {"RODECaster Pro II MIDI 1", "Midi Through Port-0"}; }
  std::vector<std::string> OutputNames() override { return {"RODECaster Pro II MIDI 1"}; }
  // The receiver is dropped, so no message reaches the module from these ports; the fader states
  // in the picture are set by hand instead.
  std::unique_ptr<IMidiInputPort> OpenInput(int, TReceive) override { return std::make_unique<IMidiInputPort>(); }
  std::unique_ptr<IMidiOutputPort> OpenOutput(int) override { return nullptr; }
};

class TRemotes1Rodecaster : public TRodecasterPro2Remote {
public:
  // The counts are members of the base class, set here after its constructor has run, so they
  // replace whatever it put there. That gives the dialog two playlists of three players without
  // any playout in the instance.
  explicit TRemotes1Rodecaster(IInstanceData& iInstance) : TRodecasterPro2Remote(iInstance) {
    fPlaybackControlCount = 2;
    fPlayerCount[0] = fPlayerCount[1] = 3;
  }
};

void SaveRodecasterShots(const TSaveScreenshot& iSave) {
  namespace fs = std::filesystem;
  // The process ID in the name keeps two runs at the same time out of each other's folder.
  const fs::path root = fs::temp_directory_path() / ("skarvel-remotes1-" + std::to_string(::getpid()));
  fs::create_directories(root / "config");
  {
    TInstanceSettings settings;
    settings.RootFolder = root.string();
    settings.InstanceName = "Studio A";
    auto instance = std::make_shared<TInstanceData>(settings);
    Remotes1Register<TMidiGUIModule>(*instance);
    auto module = CreateInstanceObject<TMidiModule>(*instance);
    module->SetPorts(std::make_unique<TRemotes1MidiPorts>());
    module->Initialize();
    if (auto list = std::dynamic_pointer_cast<TModuleList>(instance->GetModules())) list->Add(module);
    {
      auto remote = CreateInstanceObject<TRemotes1Rodecaster>(*instance);
      // Starts from the remote's present settings, so that everything not changed below keeps its
      // value.
      TRodecasterProRemoteConfigData data = remote->GetConfigData();
      data.PlayerConfig[0][0].Fader = 3;
      // Both indices count from 0, playlist first: [0][1] is player 1-2 and [1][0] further down is
      // player 2-1.
      data.PlayerConfig[0][1].Fader = 4;
      data.PlayerConfig[0][1].UsePause = false;
      data.PlayerConfig[1][0].Fader = 5;
      data.CartwallFader = 6;
      remote->SetConfigData(data);
      // The presenters' microphones on faders 1 and 2 are open; player 1-1's fader is on PFL.
      for (int fader : {1, 2, 3}) remote->SetFaderStateMute(fader, false);
      remote->SetFaderStatePFL(3, true);
      auto form = Remotes1Dialog<TBaseRodecasterRemoteConfigForm>(*instance, remote);
      // With the same counting from 0 this is player 1-2, the one set above to fader 4 and without
      // pause.
      form->SelectPlayer(0, 1);
      Remotes1Pages(*form,
                    {"rodecaster-remote-settings-midi", "rodecaster-remote-settings-players", "rodecaster-remote-settings-cartwall",
                     "rodecaster-remote-settings-fader-state"},
                    iSave);
    }
    // The dialog and the remote are gone by now, since their block has ended, and the instance is
    // released only after this.
    module->Finalize();
  }
  std::error_code error;
  // With an error code the call does not throw, so a folder that cannot be removed does not end
  // the screenshot run.
  fs::remove_all(root, error);
}

}  // namespace

void SaveRemotes1Screenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  SaveHIDShots(iInstance, iSave);
  SaveHotkeyShots(iInstance, iSave);
  SaveJoystickShots(iInstance, iSave);
  SaveStreamDeckShots(iInstance, iSave);
  // Takes no instance, because it creates one of its own in a temporary folder.
  SaveRodecasterShots(iSave);
}

}  // namespace skarvel
