// The audio configuration pages and dialogs on a running audio engine with
// a studio's devices and players: routing with a missing and a renamed
// device, the device dialogs, the engine's settings, the ALSA, PulseAudio
// and JACK pages with the channel-pair dialog, the processing pages and the
// outside plug-ins' dialogs.
#include <QComboBox>
#include <QListWidget>
#include <QTabWidget>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <memory>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/objects/ConfigValues.h"
#include "GUI/Config/BaseConfigForm.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "Instance/core/CoreModule.h"
#include "app/screenshots/Scenes.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/BassAudio/GUI/AudioDeviceConfigPages.h"
#include "modules/BassAudio/GUI/AudioProcessingConfigPages.h"
#include "modules/BassAudio/GUI/AudioRoutingConfigPage.h"
#include "modules/BassAudio/GUI/BassAudioGUIModule.h"
#include "modules/BassAudio/GUI/DeviceDSPConfigPage.h"
#include "modules/BassAudio/DSP/BuiltinEffects.h"
#include "modules/BassAudio/GUI/PluginHostConfigForms.h"
#include "modules/BassAudio/PlaybackDevice.h"
#include "modules/BassAudio/RecordDevice.h"
#include "platform/audio/AudioLibrary.h"

namespace skarvel {

namespace {

namespace fs = std::filesystem;

// Outputs and inputs as a studio has them, each on the no-sound output.
void ConfigaShotsDevices(IInstanceData& iInstance) {
  // Needs an initialized instance, since the audio module is looked up in it.
  auto module = GetBassAudioModule(iInstance);
  // One provider serves all the devices added below, so none of them opens real hardware.
  auto provider = module->GetNoAudioSinkProvider();
  // The IDs are what the routing refers to, and the names are what the pages display. Both are
  // used again further down, so a change here has to be carried through.
  const struct {
    const char* Class;
    const char* ID;
    const char* Name;
    int Order;
  } outputs[] = {
      {"PULSE", "PULSE:default", "PulseAudio: Default Device", 1000},
      {"PULSE", "PULSE:alsa_output.usb-Focusrite", "PulseAudio: Scarlett 2i2 USB", 1001},
      {"ALSA", "ALSA:hw:CARD=PCH,DEV=0", "ALSA: HDA Intel PCH (ALC892 Analog)", 2000},
      {"JACK", "JACK:default:1/2", "JACK: default (system:playback_1, system:playback_2)", 3000},
      {"JACK", "JACK:default:3/4", "JACK: default (system:playback_3, system:playback_4)", 3000},
      {"JACK", "JACK:default:5/6", "JACK: default (system:playback_5, system:playback_6)", 3000},
  };
  // A device of the machine's own with the same ID (a PulseAudio server's
  // default device, a real ALSA card) stands in for the studio's.
  for (const auto& o : outputs)
    if (!iInstance.GetPlaybackDevices()->FindByID(o.ID))
      iInstance.GetPlaybackDevices()->Add(CreateInstanceObject<TBassPlaybackDevice>(
          iInstance, provider, 0, 2, 1, o.Class, o.ID, o.Name, "", o.Order));
}

// Creates the nodes first and then assigns devices to them by node ID. Two assignments name IDs
// that aren't in the device table on purpose, to show a missing and a renamed device. Nodes such
// as Player1_1 and Player2_2 get no assignment of their own here.
void ConfigaShotsRouting(IInstanceData& iInstance) {
  auto playback = iInstance.GetPlaybackRouting();
  const struct {
    const char* ID;
    const char* Path;
    int Priority;
  } nodes[] = {
      {"Player1_1", "Playlists\\Playlist 1\\Player A", 10},  {"Player1_2", "Playlists\\Playlist 1\\Player B", 10},
      {"Player1_1_PFL", "Playlists\\Playlist 1\\Player A (PFL)", 11},
      {"Player2_1", "Playlists\\Playlist 2\\Player A", 10},  {"Player2_2", "Playlists\\Playlist 2\\Player B", 10},
      {"Cartwall_1_OnAir", "Cartwall\\On Air", 20},          {"Cartwall_1_PFL", "Cartwall\\PFL", 21},
      {"StreamMonitor", "Stream Monitor", 30},
  };
  for (const auto& n : nodes) playback->AddNode(n.ID, "Default", "", n.Path, n.Priority, ncOther, {});
  playback->SetSingleAssignment("Default", "JACK:default:1/2");
  playback->SetSingleAssignment("DefaultPFL", "PULSE:alsa_output.usb-Focusrite");
  // This is the node that the routing page focuses for its picture.
  playback->SetSingleAssignment("Player1_2", "JACK:default:3/4");
  playback->SetSingleAssignment("Player2_1", "ALSA:hw:CARD=USB,DEV=0");  // a card that is gone
  // The device history written at the start maps this ID to the name of ports 5 and 6, and the
  // table holds a device of that name under "JACK:default:5/6".
  playback->SetSingleAssignment("Cartwall_1_OnAir", "JACK:studio:5/6");   // renamed: found by name
}

// A silent decoding stream for a plug-in to run on, so that its dialog shows its controls.
audio::DWORD ConfigaShotsSilence(audio::HSTREAM, void* iBuffer, audio::DWORD iLength, void*) {
  // The length is in bytes, hence the cast. Bytes of zero are also 0.0 as float samples, the
  // format the stream is created with.
  std::fill_n(static_cast<uint8_t*>(iBuffer), iLength, uint8_t{0});
  // Reports the buffer as completely filled, so the stream doesn't run out while a plug-in is
  // attached.
  return iLength;
}

// Finds the dialog through the form adapter registered for the object's class, the way that lets
// one helper serve three kinds of plug-in. It relies on the classes of the GUI module being
// registered first. The caller owns the form and has to destroy it before it detaches the plug-in.
std::unique_ptr<TBaseConfigForm> ConfigaShotsDialog(IInstanceData& iInstance, const IInterfacePtr& iObject) {
  return std::unique_ptr<TBaseConfigForm>(
      FindConfigFormAdapter(iInstance, iObject)->CreateConfigForm(nullptr, iInstance, iObject, nullptr));
}

}  // namespace

// Writes the settings files, starts the instance, registers the dialogs' classes, and then adds
// devices and routing. After that each block builds its pages from the engine or from device lists
// made by hand, and saves them. The order at the start matters, because the files must exist
// before Initialize, and the routing names devices that are added just before it.
void SaveAudioConfigScreenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave) {
  const fs::path root = fs::path(iRootFolder) / "audioconfig";
  fs::create_directories(root / "config");
  // These settings exist before the engine starts. The ALSA card begins with 2 channels here and
  // is changed to 8 for its page further down.
  std::ofstream(root / "config" / "bass.ini")
      << "[NoAudio]\nClockSource=BassDevice0\n[JACK]\nServers=skarvel-shots-none\n"
         "[ALSA]\nDevices=hw:CARD=PCH,DEV=0\n[ALSA Device hw:CARD=PCH,DEV=0]\nChannels=2\nInput=on\n";
  // Remembers the name that belongs to an ID no longer in use, which the routing of
  // "Cartwall_1_OnAir" depends on.
  std::ofstream(root / "config" / "devicehistory.ini")
      << "[Playback]\nJACK:studio:5/6=JACK: default (system:playback_5, system:playback_6)\n";
  // The values for the cue, normalization, hooks and editor pages near the end of the scene.
  std::ofstream(root / "config" / "Skarvel.ini")
      << "[AutoCue]\nCueInThreshold=-48\nFadeOutThreshold=-18\nCueOutThreshold=-60\nMaxFadeLength=6\n"
         "[Normalization]\nMethod=R128\nLoudnessTargetLevel=-23\nTruePeakTargetLevel=-1\n"
         "[Repository]\nHookOpener=/srv/audio/jingles/Hook Opener.wav\nHookSweeper=/srv/audio/jingles/Sweeper.wav\n"
         "HookCloser=/srv/audio/jingles/Hook Closer.wav\n"
         "[AudioEditor]\nExecutable=/usr/bin/audacity\nParameters=\"$FILENAME\"\n";
  // Lists the core and the audio engine but not the audio GUI module, whose classes are registered
  // separately below. It is declared before the instance and so outlives it.
  TModuleClassListScope modules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>()}};
  TInstanceSettings settings;
  settings.RootFolder = root.string();
  settings.InstanceName = "Studio A";
  auto instance = std::make_shared<TInstanceData>(settings);
  instance->Initialize();
  {
    // DescribeModule fills the description with the module's classes without the module being
    // added to the instance.
    TModuleDescription d;
    TBassAudioGUIModule::DescribeModule(d);
    // Makes the audio forms known to the factory, each with an adapter of its own and its
    // priority. Without this, the plug-in dialogs at the end couldn't be found.
    for (const auto& c : d.Classes) instance->GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  }
  // The devices come first, so that the assignments made next can refer to them.
  ConfigaShotsDevices(*instance);
  ConfigaShotsRouting(*instance);
  {
    TAudioRoutingConfigPageForm page(nullptr, *instance, false);
    page.resize(760, 480);
    // Focuses "Player1_2", which has an assignment of its own to ports 3 and 4.
    page.PlaybackTree()->FocusRoutingNode("Player1_2");
    // Brings the page's actions in line with the node focused just before.
    page.UpdateActions();
    iSave(page, "audio-routing-page");
    // The second tab, counted from zero, holds the recording side.
    page.Tabs()->setCurrentIndex(1);
    iSave(page, "audio-routing-page-recording");
  }
  {
    // Opened with the ID of an existing device, the one assigned to "Player1_2".
    TSelectPlaybackDeviceForm dialog(nullptr, *instance, "JACK:default:3/4", {});
    iSave(dialog, "select-audio-device-dialog-playback");
    TSelectRecordDeviceForm record(nullptr, *instance, "", {});
    iSave(record, "select-audio-device-dialog-recording");
  }
  {
    // The on-air output's processing: a compressor and a little gain before the transmitter feed.
    const char* onAir = "JACK:default:1/2";
    // If the device under this ID is of another class, or there is none, no effects are added and
    // the page is still saved.
    if (auto device = std::dynamic_pointer_cast<TBassPlaybackDevice>(instance->GetPlaybackDevices()->FindByID(onAir))) {
      auto compressor = CreateInstanceObject<TCompressorDSPPlugin>(*instance);
      device->GetDSPPlugins()->Add(compressor);
      auto gain = CreateInstanceObject<TAmplificationDSPPlugin>(*instance);
      // The gain is set before the effect joins the device's list, behind the compressor.
      gain->SetParameter(0, 2.0);
      device->GetDSPPlugins()->Add(gain);
    }
    TBassAudioDeviceDSPPluginsConfigPageForm devices(nullptr, *instance, true);
    devices.resize(560, 360);
    // Selects by the displayed text, so it has to equal the name given to "JACK:default:1/2" in
    // the device table.
    devices.DeviceBox()->setCurrentText("JACK: default (system:playback_1, system:playback_2)");
    iSave(devices, "dsp-device-page");
  }
  {
    TBassAudioConfigPageForm page(nullptr, *instance, false);
    page.resize(640, 560);
    iSave(page, "audio-settings-general-page");
    // A page of a QTabWidget sits in an internal stack, whose parent is the tab widget, hence two
    // steps up. The cast isn't checked, so this holds as long as the info list is itself a page
    // and not nested in another widget.
    static_cast<QTabWidget*>(page.InfoList()->parentWidget()->parentWidget())->setCurrentWidget(page.InfoList());
    iSave(page, "audio-settings-general-page-info");
  }
  {
    // Two cards described by hand, so that the page shows the same devices on whatever machine the
    // program runs.
    audio::DeviceInfo pch, usb;
    pch.id = "hw:CARD=PCH,DEV=0";
    pch.name = "HDA Intel PCH: ALC892 Analog (hw:0,0)";
    // Eight outputs, matching the 8 channels written to the settings and the names made for the
    // dialog below.
    pch.outputNames = {"1", "2", "3", "4", "5", "6", "7", "8"};
    pch.inputNames = {"1", "2"};
    usb.id = "hw:CARD=USB,DEV=0";
    usb.name = "Scarlett 2i2 USB: Audio (hw:1,0)";
    usb.outputNames = {"1", "2"};
    usb.inputNames = {"1", "2"};
    // The eight-channel card in use, cut into the pairs that feed the studio's console.
    if (auto config = instance->GetConfig()) {
      // Written through the running configuration, not to the file, because the instance has
      // already been started. It has to happen before the page is created.
      config->WriteString("bass", "ALSA", "Devices", pch.id);
      config->WriteInteger("bass", "ALSA Device " + pch.id, "Channels", 8);
      // Semicolons separate the groups and commas the channels in them. Here 1 and 2, 5 and 6, and
      // 7 and 8 form pairs, while 3 and 4 stay unused.
      config->WriteString("bass", "ALSA Device " + pch.id, "OutputChannelGroups", "1,2;5,6;7,8");
    }
    TBassAlsaConfigPageForm page(nullptr, *instance, false, {pch, usb});
    page.resize(600, 480);
    iSave(page, "audio-settings-alsa-page");
    // Gets the same eight channels and the same groups as the settings above, so the dialog
    // matches the page.
    TEditChannelGroupsForm groups(nullptr, NumberedChannelNames(8), "1,2;5,6;7,8");
    iSave(groups, "select-channels-dialog-alsa");
  }
  {
    std::vector<audio::DeviceInfo> devices(4);
    // The first two entries have output names and no input names; the last two are the other way
    // round.
    devices[0].id = "alsa_output.usb-Focusrite";
    devices[0].name = "Scarlett 2i2 USB Analog Stereo";
    devices[0].freq = 48000;
    devices[0].outputNames = {"front-left", "front-right"};
    devices[1].id = "alsa_output.pci-0000_00_1f.3.analog-stereo";
    devices[1].name = "Built-in Audio Analog Stereo";
    // The one device at 44100, so that the page shows differing rates.
    devices[1].freq = 44100;
    devices[1].outputNames = {"front-left", "front-right"};
    devices[2].id = "alsa_input.usb-Focusrite";
    devices[2].name = "Scarlett 2i2 USB Analog Stereo";
    devices[2].freq = 48000;
    devices[2].inputNames = {"front-left", "front-right"};
    devices[3].id = "alsa_output.usb-Focusrite.monitor";
    devices[3].name = "Monitor of Scarlett 2i2 USB Analog Stereo";
    devices[3].freq = 48000;
    // Marks the entry as a monitor, which records what the Scarlett output plays.
    devices[3].flags = audio::DEVICE_LOOPBACK;
    devices[3].inputNames = {"front-left", "front-right"};
    TBassPulseConfigPageForm page(nullptr, *instance, false, devices, true);
    page.resize(600, 360);
    iSave(page, "audio-settings-pulseaudio-page");
  }
  {
    TJackServerSettings studio;
    studio.Server = "default";
    studio.Running = true;
    studio.Rate = 48000;
    studio.Period = 256;
    // Six port names, in step with the OutputChannels of 6 below, as the two inputs are with
    // InputChannels.
    studio.PhysicalOutputs = {"system:playback_1", "system:playback_2", "system:playback_3",
                              "system:playback_4", "system:playback_5", "system:playback_6"};
    studio.PhysicalInputs = {"system:capture_1", "system:capture_2"};
    studio.OutputChannels = 6;
    studio.InputChannels = 2;
    // Leaves out channels 3 and 4. The channel dialog at the end of this block is given the same
    // string.
    studio.OutputChannelGroups = "1,2;5,6";
    // Copied after the first server is complete, so that the second has the same rate, ports and
    // groups. What differs is its name and that it isn't running.
    TJackServerSettings remote = studio;
    remote.Server = "studio-b";
    remote.Running = false;
    TBassJackConfigPageForm page(nullptr, *instance, false, {studio, remote});
    page.resize(600, 480);
    iSave(page, "audio-settings-jack-page");
    // The names come from a static function of the page, so the dialog labels the channels from
    // the same server data.
    TEditChannelGroupsForm groups(nullptr, TBassJackConfigPageForm::ChannelNames(studio, true), "1,2;5,6");
    iSave(groups, "select-channels-dialog");
  }
  {
    // This page and the three after it take nothing but the instance, whose settings were prepared
    // in Skarvel.ini.
    TAutoCueConfigPageForm autoCue(nullptr, *instance, false);
    autoCue.resize(560, 260);
    iSave(autoCue, "auto-cue-page");
    TNormalizationConfigPageForm normalization(nullptr, *instance, false);
    normalization.resize(480, 260);
    iSave(normalization, "normalization-page");
    THookConfigPageForm hooks(nullptr, *instance, false);
    hooks.resize(600, 400);
    iSave(hooks, "hooks-page");
    TAudioEditorConfigPageForm editor(nullptr, *instance, false);
    editor.resize(560, 200);
    iSave(editor, "audio-editor-page");
  }
  {
    auto ladspa = CreateInstanceObject<TBassWADSPPlugin>(*instance);
    // The plug-in's file and its parameters are plain strings under the keys "Filename" and
    // "Param" with a number. They are set before Attach, which needs to know what to load.
    auto values = TConfigStringList::Create();
    values->WriteString("Filename", "/usr/lib/ladspa/amp_1181.so");
    values->WriteString("Param0", "-3.5");
    ladspa->SetConfig(values);
    ladspa->SetActive(true);
    // A decoding stream produces data on request and isn't played on a device. It serves both
    // plug-ins in this block, one after the other.
    const audio::HSTREAM stream =
        audio::StreamCreate(48000, 2, audio::SAMPLE_FLOAT | audio::STREAM_DECODE, &ConfigaShotsSilence, nullptr);
    try {
      ladspa->Attach(stream, 0);
    } catch (const std::exception&) {
      // Without the plug-in installed the dialog shows the stored values.
    }
    auto dialog = ConfigaShotsDialog(*instance, ladspa);
    iSave(*dialog, "ladspa-plugin-dialog");
    // The dialog is destroyed before the plug-in is detached, so that its controls don't outlast
    // the plug-in they show.
    dialog.reset();
    // Also reached when Attach threw, as the exception is caught above.
    ladspa->Detach();
    auto lv2 = CreateInstanceObject<TBassVSTPlugin>(*instance);
    auto lv2Values = TConfigStringList::Create();
    lv2Values->WriteString("Filename", "http://plugin.org.uk/swh-plugins/sc4");
    // Seven parameters as text. The first pair is spelled out because it fixes the element type of
    // the list; the braces after it are converted to that type.
    for (const auto& [key, value] : {std::pair{"Param0", "0.5"}, {"Param1", "101.5"}, {"Param2", "401"},
                                     {"Param3", "-12"}, {"Param4", "4"}, {"Param5", "6"}, {"Param6", "3"}})
      lv2Values->WriteString(key, value);
    lv2->SetConfig(lv2Values);
    lv2->SetActive(true);
    try {
      // Uses the stream again, which is free of the first plug-in by now. A failure is ignored
      // here too, and the dialog is still opened from the stored values.
      lv2->Attach(stream, 0);
    } catch (const std::exception&) {
    }
    auto lv2Dialog = ConfigaShotsDialog(*instance, lv2);
    iSave(*lv2Dialog, "lv2-plugin-dialog");
    lv2Dialog.reset();
    lv2->Detach();
    // Freed after both plug-ins have been detached from it.
    audio::StreamFree(stream);
    // This one is neither activated nor attached to a stream; its dialog is built from the
    // configuration alone.
    auto processor = CreateInstanceObject<TStereoToolDSPPlugin>(*instance);
    auto processorValues = TConfigStringList::Create();
    processorValues->WriteString("LoadPreset", "on");
    processorValues->WriteString("PresetFilename", "/srv/processing/FM Morning.sts");
    processor->SetConfig(processorValues);
    auto processorDialog = ConfigaShotsDialog(*instance, processor);
    iSave(*processorDialog, "sound-processor-dialog");
  }
  // The pages, dialogs and plug-ins were local to the blocks above and are gone before the
  // instance shuts down.
  instance->Finalize();
}

}  // namespace skarvel
