// The Oxygen console remote's and the Art-Net output's settings dialogs, the
// matrix mixer window routing a studio's inputs, and the dialog of every
// now-playing output; on an instance of their own with the audio engine on
// its no-sound device.
#include <QComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>

#include <filesystem>
#include <fstream>
#include <memory>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/objects/ConfigValues.h"
#include "GUI/Config/BaseConfigForm.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "app/screenshots/Scenes.h"
#include "modules/ArtNet/GUI/ArtNetDMXRemoteConfigForm.h"
#include "modules/AxelTech/GUI/OxygenRemoteConfigForm.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/BassAudio/PlaybackDevice.h"
#include "modules/BassAudio/RecordDevice.h"
#include "modules/BassAudio/RecordInputSupport.h"
#include "modules/MatrixMixer/GUI/MatrixMixerMainForm.h"
#include "modules/NowPlaying/GUI/NowPlayingConfigForms.h"
#include "modules/NowPlaying/NowPlayingModule.h"

namespace skarvel {

namespace {

namespace fs = std::filesystem;

// Puts settings dialogs and the matrix mixer window on screen with sample data and hands each to
// iSave with the name of its picture. SaveRemotes2Screenshots makes an instance in a folder of its
// own, enters the classes of three GUI modules into its factory, then runs one scene function
// after another. A scene fills an object through its setters or from configuration text, and
// Remotes2ShotsDialog looks up the dialog that belongs to that object. The object has to be filled
// before its dialog is created. The scenes share the instance, so devices added to it by one of
// them are still there for the next.
template <class M>
void Remotes2ShotsRegister(IInstanceData& iInstance) {
  TModuleDescription d;
  M::DescribeModule(d);
  // The classes go straight into the factory; the module itself is not started. Nothing here
  // checks for a class entered before, so call this once per module and instance.
  for (const auto& c : d.Classes) iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
}

// The adapter's raw pointer goes into a unique_ptr, so the caller owns the dialog and destroys it
// when done. The adapter is used without a test: iObject must be of a class whose configuration
// form has been registered.
std::unique_ptr<TBaseConfigForm> Remotes2ShotsDialog(IInstanceData& iInstance, const IInterfacePtr& iObject) {
  return std::unique_ptr<TBaseConfigForm>(
      FindConfigFormAdapter(iInstance, iObject)->CreateConfigForm(nullptr, iInstance, iObject, nullptr));
}

// The console remote as a station with two playlists of three players has it.
class TRemotes2ShotsOxygenRemote : public TOxygenRemote {
public:
  // The counts are set in the body, after the base constructor has run, so they replace whatever
  // it put there.
  explicit TRemotes2ShotsOxygenRemote(IInstanceData& iInstance) : TOxygenRemote(iInstance) {
    fPlaybackControlCount = 2;
    fPlayerCount[0] = fPlayerCount[1] = 3;
  }
};

// GetConfigData fills a local structure; the edits reach the remote only through SetConfigData,
// and that must happen before the dialog is created from the remote.
void SaveOxygenShots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  auto remote = CreateInstanceObject<TRemotes2ShotsOxygenRemote>(iInstance);
  remote->SetField("Host", std::string("oxygen3000.studio-a.local"));
  TOxygenRemoteConfigData data = remote->GetConfigData();
  // Players 0, 1 and 2 of the first playlist get channels 1, 2 and 3. The second playlist keeps
  // what GetConfigData returned.
  for (int player = 0; player < 3; ++player) data.PlayerConfig[0][static_cast<size_t>(player)].Channel = player + 1;
  // Options is a bit mask indexed by the opo values. The assignment sets this one bit and drops
  // the others; the player is the one selected for the players shot.
  data.PlayerConfig[0][1].Options = 1u << opoPFL;
  data.CartwallChannel = 6;
  data.ChannelCommands[7][occChannelOn] = "MICROPHONE ON";
  data.ChannelCommands[7][occChannelOff] = "MICROPHONE OFF";
  data.ChannelCommands[8][occFaderstartOn] = "ON AIR";
  data.ChannelCommands[8][occPFLOn] = "AUTOMATION 1 OFF";
  remote->SetConfigData(data);
  auto form = Remotes2ShotsDialog(iInstance, remote);
  // The cast is unchecked. It holds as long as the adapter registered for this remote creates a
  // TOxygenRemoteConfigForm.
  auto* oxygen = static_cast<TOxygenRemoteConfigForm*>(form.get());
  oxygen->Pages()->setCurrentIndex(0);
  iSave(*form, "oxygen-remote-settings-connection");
  oxygen->Pages()->setCurrentIndex(1);
  // Playlist 0, player 1: the one with channel 2 and the PFL option set above.
  oxygen->SelectPlayer(0, 1);
  iSave(*form, "oxygen-remote-settings-players");
  oxygen->Pages()->setCurrentIndex(2);
  iSave(*form, "oxygen-remote-settings-cartwall");
  oxygen->Pages()->setCurrentIndex(3);
  // Brings row 36 to the top of the view, so the shot starts there and not at the first row.
  oxygen->Commands()->scrollToItem(oxygen->Commands()->item(36, 0), QAbstractItemView::PositionAtTop);
  iSave(*form, "oxygen-remote-settings-commands");
}

void SaveArtNetShots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  auto remote = CreateInstanceObject<TArtNetDMXRemote>(iInstance);
  remote->SetField("BindIP", std::string("2.0.0.10"));
  remote->SetField("RemoteID", std::string("LIGHTS"));
  // The temporary dialog lives until the end of the full expression, so it exists during iSave and
  // is gone on the next line.
  iSave(*Remotes2ShotsDialog(iInstance, remote), "artnet-dmx-remote-settings");
}

// Devices first, then mix points, then the window: the points name devices by ID, so the IDs below
// must match those in the two tables.
void SaveMatrixMixerShots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  auto module = GetBassAudioModule(iInstance);
  const struct {
    const char* ID;
    const char* Name;
  } outputs[] = {{"ALSA:hw:CARD=PCH,DEV=0", "Studio Monitors"},     {"ALSA:hw:CARD=USB,DEV=0", "Headphones Host"},
                 {"ALSA:hw:CARD=USB,DEV=1", "Headphones Guest"},    {"JACK:default:1/2", "Transmitter Feed"},
                 {"JACK:default:3/4", "Recorder Feed"}},
    inputs[] = {{"TEST:mic1", "Studio Mic 1"}, {"TEST:mic2", "Studio Mic 2"}, {"TEST:phone", "Phone Hybrid"},
                {"TEST:sat", "Satellite Receiver"}};
  // A device of the machine's own with the same ID stands in for the studio's.
  for (const auto& o : outputs)
    if (!iInstance.GetPlaybackDevices()->FindByID(o.ID))
      iInstance.GetPlaybackDevices()->Add(CreateInstanceObject<TBassPlaybackDevice>(
          iInstance, module->GetNoAudioSinkProvider(), 0, 2, 1, "SHOTS", o.ID, o.Name, "", 1000));
  // An ID that is already in the list is skipped, so running the scene again on the same instance
  // adds no duplicate.
  for (const auto& i : inputs) {
    if (iInstance.GetRecordDevices()->FindByID(i.ID)) continue;
    // Each input gets a tone source of its own.
    auto tone = CreateInstanceObject<test::TToneInput>(iInstance);
    iInstance.GetRecordDevices()->Add(
        CreateInstanceObject<TBassRecordDevice>(iInstance, tone, 0, 2, 1, false, "TEST", i.ID, i.Name, "", 0));
  }
  // The result is used without a test, so the instance must have been set up with
  // TMatrixMixerModule.
  auto mixer = std::dynamic_pointer_cast<IMatrixMixerModule>(iInstance.GetModules()->Find(IMatrixMixerModule::IID, true));
  // Five of the twenty crossings are set. Studio Mic 1 feeds two outputs, Headphones Host receives
  // two inputs, and Studio Monitors gets none, so the grid shows each of these cases.
  mixer->SetMixPoint("TEST:mic1", "ALSA:hw:CARD=USB,DEV=0");
  mixer->SetMixPoint("TEST:mic1", "JACK:default:1/2");
  mixer->SetMixPoint("TEST:mic2", "ALSA:hw:CARD=USB,DEV=1");
  mixer->SetMixPoint("TEST:phone", "ALSA:hw:CARD=USB,DEV=0");
  mixer->SetMixPoint("TEST:sat", "JACK:default:3/4");
  {
    // The braces destroy the window before the mixer's points are changed again below.
    TMatrixMixerMainForm window(iInstance);
    iSave(window, "matrix-mixer-window");
  }
  mixer->SetAllMixPoints(nullptr);
}

// Makes an output from its settings text: the Type value is compared with the class IDs registered
// for ILogInterface, so "Type=File" picks the class whose ID is "File". The result is null when no
// class matches.
std::shared_ptr<ILogInterface> Remotes2ShotsOutput(IInstanceData& iInstance, const std::string& iSettings) {
  IConfigValuesPtr values = TConfigStringList::Create();
  values->SetText(iSettings);
  const std::string type = values->ReadString("Type", "");
  for (const auto& c : iInstance.GetFactory().GetClasses(ILogInterface::IID))
    if (c->GetClassID() == type) {
      auto output = std::dynamic_pointer_cast<ILogInterface>(c->CreateInstance(iInstance));
      // The whole text goes in as the configuration, the Type line included. A matching class must
      // implement IConfigObject too, as the cast is not tested.
      std::dynamic_pointer_cast<IConfigObject>(output)->SetConfig(values);
      return output;
    }
  return nullptr;
}

// One table entry makes one picture. To add an output, give it a Type equal to its class ID and a
// picture name not used yet.
void SaveNowPlayingShots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  const struct {
    const char* Settings;
    const char* Name;
  } outputs[] = {
      {"Type=File\nFilename=/srv/nowplaying/studio-a.txt\nFormat=%a - %b\nOverwrite=on\nUTF8Encoding=on\n",
       "log-interface-text-file-dialog"},
      {"Type=XML\nFilename=/srv/nowplaying/studio-a.xml\nXMLTemplate=<nowplaying>\n  <artist>%a</artist>\n"
       "  <title>%b</title>\n  <duration>%d</duration>\n</nowplaying>\n",
       "log-interface-xml-dialog"},
      {"Type=Database\nURL=DriverID=PG;Server=db.studio-a.local;Database=logging;User_Name=playout\n"
       "Statement=INSERT INTO plays (artist, title, played) VALUES (:a, :b, now())\n",
       "log-interface-sql-dialog"},
      {"Type=Email\nRecipient=music@coastfm.example\nSubject=Now on air: %b\nBody=%a - %b\n",
       "log-interface-email-dialog"},
      {"Type=HTTPGET\nBaseURL=https://www.coastfm.example/api/nowplaying\nUser=playout\nPassword=s3cret\n"
       "Param0=artist\nValue0=%a\nParam1=title\nValue1=%b\nParam2=station\nValue2=coast-fm\n",
       "log-interface-http-dialog"},
      {"Type=Shoutcast\nURL=http://stream.coastfm.example:8000\nPassword=hackme\nLogFormat=%a - %b\n",
       "log-interface-shoutcast-dialog"},
      {"Type=Icecast2\nURL=http://stream.coastfm.example:8000\nMount=/live\nUser=admin\nPassword=hackme\n"
       "LogFormat=%a - %b\n",
       "log-interface-icecast2-dialog"},
      {"Type=TuneIn\nPartnerID=coastfm\nPartnerKey=k3y\nStationID=s123456\n", "log-interface-tunein-dialog"},
      {"Type=Radioplayer\nHost=ingest.radioplayer.co.uk\nUser=coastfm\nStationID=340\nPassword=pw\n"
       "DescriptionFormat=Now playing on Coast FM\n",
       "log-interface-radioplayer-dialog"},
      {"Type=Radioplayer2\nURL=https://ingest.radioplayer.cloud\nUser=coastfm\nStationID=340\nStationUID=gb_340\n"
       "Password=pw\n",
       "log-interface-radioplayer2-dialog"},
      {"Type=MediaBroadcastPAD\nHost=pad.multiplexer.example\nPort=2424\nLogin=coastfm\nPassword=pw\n"
       "DLSFormat=%b by %a on Coast FM\n",
       "log-interface-pad-dialog"},
      {"Type=PanedaAPI\nURL=https://api.paneda.example/dls\nToken=t0ken\nDLSFormat=%a - %b\n",
       "log-interface-paneda-dialog"},
  };
  for (const auto& o : outputs) {
    auto output = Remotes2ShotsOutput(iInstance, o.Settings);
    // A type without a registered class gives no picture, and the loop goes on with the next
    // entry.
    if (!output) continue;
    // The form is declared after the output and so destroyed before it, at the end of each pass.
    auto form = Remotes2ShotsDialog(iInstance, output);
    iSave(*form, o.Name);
  }
}

}  // namespace

void SaveRemotes2Screenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave) {
  const fs::path root = fs::path(iRootFolder) / "remotes2";
  // An ofstream does not create folders, so the path has to exist before the next line. Folders
  // already there are no error.
  fs::create_directories(root / "config");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // instance is made.
  std::ofstream(root / "config" / "bass.ini") << "[NoAudio]\nClockSource=BassDevice0\n";
  // Declared before the instance, so the class list is destroyed after this function's pointer to
  // it. The GUI modules are not in the list; only their classes are entered below.
  TModuleClassListScope modules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                 MakeModuleClass<TNowPlayingModule>(), MakeModuleClass<TMatrixMixerModule>()}};
  TInstanceSettings settings;
  settings.RootFolder = root.string();
  settings.InstanceName = "Studio A";
  auto instance = std::make_shared<TInstanceData>(settings);
  instance->Initialize();
  Remotes2ShotsRegister<TAxelTechGUIModule>(*instance);
  Remotes2ShotsRegister<TArtNetGUIModule>(*instance);
  Remotes2ShotsRegister<TNowPlayingGUIModule>(*instance);
  SaveOxygenShots(*instance, iSave);
  SaveArtNetShots(*instance, iSave);
  SaveMatrixMixerShots(*instance, iSave);
  SaveNowPlayingShots(*instance, iSave);
  // The scenes keep their forms and objects in local variables, so those are gone by now.
  instance->Finalize();
}

}  // namespace skarvel
