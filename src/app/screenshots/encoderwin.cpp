// The encoder's and recorders' windows for the screenshot program, on an
// instance of their own: the encoder online with a built-in server stream and
// an Icecast connection still trying, the connection dialogs of every kind
// filled as a station would have them, the air-check recorder recording, and
// the file recorder's list with a recording, a finished and a failed task.
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "Classes/interfaces/FactoryInterface.h"
#include "GUI/Config/BaseConfigForm.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "app/screenshots/Scenes.h"
#include "modules/AircheckRecorder/AircheckRecorderModule.h"
#include "modules/AircheckRecorder/GUI/AircheckRecorderGUIModule.h"
#include "modules/AircheckRecorder/GUI/AircheckRecorderWindow.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/BassAudio/DSP/BuiltinEffects.h"
#include "modules/BassAudio/DSP/DownmixDSPPlugins.h"
#include "modules/BassAudio/EncoderSettings.h"
#include "modules/BassAudio/GUI/BassAudioGUIModule.h"
#include "modules/Encoder/EncoderModule.h"
#include "modules/Encoder/FileAndDeviceConnections.h"
#include "modules/Encoder/GUI/EncoderConnectionConfigForms.h"
#include "modules/Encoder/GUI/EncoderGUIModule.h"
#include "modules/Encoder/GUI/EncoderStatusWindow.h"
#include "modules/Encoder/ServerConnections.h"
#include "modules/FileRecorder/FileRecorderModule.h"
#include "modules/FileRecorder/GUI/FileRecorderGUIModule.h"
#include "modules/FileRecorder/GUI/FileRecorderWindows.h"
#include "modules/Encoder/AdvancedIcy.h"
#include "modules/Encoder/GUI/EncoderConfigPage.h"
#include "modules/Playout/PlayoutModule.h"
#include "modules/StreamMonitor/GUI/StreamMonitorGUIModule.h"
#include "modules/StreamMonitor/GUI/StreamMonitorWindows.h"
#include "modules/StreamMonitor/StreamMonitor.h"
#include "GUI/Config/LogInterfaceConfigForm.h"
#include "Instance/services/SystemLogOutputs.h"
#include "modules/NowPlaying/NowPlayingModule.h"

namespace skarvel {

namespace {

namespace fs = std::filesystem;

// Runs a nested event loop for about the given time. Unlike a single processEvents call it really
// waits, so timers, network replies and repaints that fall due in that span are handled too.
void RunEncoderShotsEvents(int iMilliseconds) {
  QEventLoop loop;
  // The timer is started before exec, but can fire only inside it, so even a time of 0 ends the
  // loop and quit isn't lost.
  QTimer::singleShot(iMilliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// Changes only the listed settings: the object's present configuration is read, the given keys are
// overwritten and the whole is applied again, so keys that aren't named keep their values. Numbers
// and switches are passed as text, such as "128" or "on".
void ApplyShotSettings(IConfigObject& iObject, const std::vector<std::pair<std::string, std::string>>& iSettings) {
  auto values = iObject.GetConfig();
  for (const auto& [key, value] : iSettings) {
    // Passwords have a writer of their own in the configuration. The key is matched exactly, so a
    // password under another name would be written as a plain string.
    if (key == "Password") values->WritePassword(key, value);
    else values->WriteString(key, value);
  }
  // Nothing reaches the object before this call; the settings take effect together.
  iObject.SetConfig(values);
}

// The dialog the framework picks for the object, on the given page.
void SaveDialog(IInstanceData& iInstance, const IInterfacePtr& iObject, const std::string& iName,
                const TSaveScreenshot& iSave, int iPage = -1) {
  IConfigFormAdapterPtr adapter = FindConfigFormAdapter(iInstance, iObject);
  // An object without a dialog is passed over silently: no picture is saved for it.
  if (!adapter) return;
  std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(nullptr, iInstance, iObject, nullptr));
  // Takes the form's own size where it is larger, but at least 560 by 480. A hint of 420 by 600,
  // for example, gives 560 by 600.
  form->resize(std::max(form->sizeHint().width(), 560), std::max(form->sizeHint().height(), 480));
  // With -1 the form stays on the page it opens with. The index refers to the first tab widget
  // found among the form's children; a form without one is saved as it is.
  if (iPage >= 0)
    if (auto* pages = form->findChild<QTabWidget*>()) pages->setCurrentIndex(iPage);
  iSave(*form, iName);
}

}  // namespace

// Writes the configuration files, starts an instance on them and goes through the encoder, the
// air-check recorder, the file recorder, the stream monitor and the log outputs, one block each.
// The blocks matter: windows and object pointers are released at their ends, before Finalize takes
// the instance down.
void SaveEncoderWindowScreenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave) {
  const fs::path root = fs::path(iRootFolder) / "encoderwin";
  // An ofstream doesn't create folders, so these must exist before the files below are written.
  fs::create_directories(root / "config");
  fs::create_directories(root / "recordings");
  // Each stream is a temporary that is flushed and closed at the end of its statement, so the
  // files are complete on disk when the instance starts.
  std::ofstream(root / "config" / "bass.ini") << "[NoAudio]\nClockSource=BassDevice0\n";
  // The count agrees with the two regions named in the next file, North and South.
  std::ofstream(root / "config" / "encoder.ini") << "[General]\nRegionCount=2\n";
  std::ofstream(root / "config" / "Skarvel.ini") << "[Regions]\nItem1=North\nItem2=South\n";
  // The order of the sections matters: the dialog for a log file further down takes item 0 and
  // expects the File output there.
  std::ofstream(root / "config" / "logging.ini")
      << "[LogInterface0]\nType=File\nFilename=/srv/nowplaying/current.txt\nFormat=$ARTIST - $TITLE\nOverwrite=on\n"
         "[LogInterface1]\nType=Icecast2\nURL=http://stream.example.org:8000\nMount=/live.mp3\n"
         "[LogInterface2]\nType=XML\nFilename=/srv/nowplaying/onair.xml\n";
  // Stream2, the backup, is fetched by its index 2 for the stream dialog below, so a section put
  // in front of it would change that picture.
  std::ofstream(root / "config" / "StreamMonitor.ini")
      << "[Stream0]\nType=Stream\nURL=sine:400\nDescription=Studio A\nPriority=1\nEnabled=on\n"
         "[Stream1]\nType=Stream\nURL=sine:600\nDescription=Studio B\nPriority=1\nEnabled=on\n"
         "[Stream2]\nType=Stream\nURL=sine:800\nDescription=Backup\nPriority=2\nEnabled=on\n"
         "[Stream3]\nType=Stream\nURL=http://127.0.0.1:9/remote.mp3\nDescription=Remote studio\nPriority=1\n"
         "Enabled=on\n"
         "[Stream4]\nType=Stream\nURL=http://relay.example.org/spare.mp3\nDescription=\nPriority=3\nEnabled=off\n";
  // Declared before the instance, and so destroyed after it: the list of module classes is in
  // place from Initialize until the instance is gone.
  TModuleClassListScope modules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                 MakeModuleClass<TBassAudioGUIModule>(), MakeModuleClass<TEncoderModule>(),
                                 MakeModuleClass<TEncoderGUIModule>(), MakeModuleClass<TAircheckRecorderModule>(),
                                 MakeModuleClass<TAircheckRecorderGUIModule>(), MakeModuleClass<TFileRecorderModule>(),
                                 MakeModuleClass<TFileRecorderActionsModule>(),
                                 MakeModuleClass<TFileRecorderGUIModule>(), MakeModuleClass<TPlayoutModule>(),
                                 MakeModuleClass<TStreamMonitorModule>(), MakeModuleClass<TStreamMonitorGUIModule>(),
                                 MakeModuleClass<TNowPlayingModule>()}};
  TInstanceSettings settings;
  settings.RootFolder = root.string();
  settings.InstanceName = "Studio A";
  settings.Config.RunMode = rmPlayout;
  auto instance = std::make_shared<TInstanceData>(settings);
  instance->Initialize();
  IInstanceData& inst = *instance;
  {
    IBassStreamingEncoderPtr encoder = GetEncoderModule(inst)->GetEncoder();
    // A stream the program serves itself, with the listeners of the relays
    // counted in, and an Icecast server that does not answer.
    auto local = CreateInstanceObject<TInternalServerEncoderConnection>(inst);
    // Port 0 is the customary way to ask the system for any free port, so that the server can't
    // collide with one already in use.
    ApplyShotSettings(*local, {{"Port", "0"}, {"Format", "MP3"}, {"Bitrate", "128"}, {"Title", "Skarvel FM"},
                               {"CustomCaption", "Studio stream"}});
    local->SetListenersOffset(14);
    auto icecast = CreateInstanceObject<TIcecastEncoderConnection>(inst);
    ApplyShotSettings(*icecast, {{"Hostname", "127.0.0.1"}, {"Port", "9"}, {"Mount", "/skarvel-hq.mp3"},
                                 {"Password", "hackme"}, {"Format", "MP3"}, {"Bitrate", "192"},
                                 {"Title", "Skarvel FM - Morning Show"}, {"URL", "https://radio.example.org"},
                                 {"Genre", "Pop"}, {"Description", "The morning show"},
                                 {"LogFormat", "$ARTIST - $TITLE"}, {"NotPlayingLogFormat", "Skarvel FM"},
                                 {"ConnectDelay", "60"}, {"ReconnectDelay", "10"}});
    // Both connections are in the list before Connect is called, so that one call starts them
    // together.
    encoder->GetConnections()->Add(local);
    encoder->GetConnections()->Add(icecast);
    encoder->SetInputEnabled(eiMic, true);
    {
      // Has to be taken before Connect. The extra block destroys this window before the
      // connections start, and the online picture gets a fresh one.
      TEncoderStatusToolWindowForm offline(inst);
      offline.resize(340, offline.GetPreferredHeight() + 8);
      iSave(offline, "encoder-status-window-offline");
    }
    encoder->BeginUpdate();
    // Connect is enclosed by BeginUpdate and EndUpdate, which must stay paired.
    encoder->Connect(true);
    encoder->EndUpdate();
    // Waits up to 100 times 20 ms, about two seconds, for the built-in server, and stops as soon
    // as it is connected. The Icecast connection isn't waited for, as it is meant to be seen still
    // trying. If time runs out, the pictures are taken anyway.
    for (int wait = 0; wait < 100 && local->GetState() != ecsConnected; ++wait) RunEncoderShotsEvents(20);
    {
      TEncoderStatusToolWindowForm window(inst);
      window.resize(340, window.GetPreferredHeight() + 8);
      window.show();
      // Gives the window time to be laid out, painted and brought up to date with the running
      // connections.
      RunEncoderShotsEvents(400);
      iSave(window, "encoder-status-window-online");
    }
    {
      TEncoderStatusHelperWindowForm helper(inst);
      helper.show();
      RunEncoderShotsEvents(200);
      iSave(helper, "encoder-status-helper-window");
    }
    {
      // The settings dialog belongs to the wrapper around the window, not to the bare form, so the
      // wrapper is what SaveDialog gets.
      auto wrapper = CreateInstanceObject<TToolWindowWrapper>(inst, new TEncoderStatusToolWindowForm(inst));
      SaveDialog(inst, wrapper, "encoder-status-settings-dialog", iSave, 0);
    }
    SaveDialog(inst, icecast, "encoder-connection-dialog-icecast-server-page", iSave, 0);
    SaveDialog(inst, icecast, "encoder-connection-dialog-icecast-metadata-page", iSave, 1);
    SaveDialog(inst, icecast, "encoder-connection-dialog-icecast-regions-page", iSave, 2);
    // The index jumps from 2 to 4: the page at index 3 gets no picture.
    SaveDialog(inst, icecast, "encoder-connection-dialog-icecast-advanced-page", iSave, 4);
    auto shoutcast = CreateInstanceObject<TShoutcastEncoderConnection>(inst);
    // Unlike the two connections above, this one and those that follow never join the encoder's
    // list. They exist only for their dialogs, so their hosts are never contacted.
    ApplyShotSettings(*shoutcast, {{"Hostname", "sc.example.org"}, {"Port", "8000"}, {"StreamID", "1"},
                                   {"Password", "hackme"}, {"Format", "Custom"}, {"MIMEType", "audio/aacp"},
                                   {"EncoderOptions", "fdkaac -p 5 -b 64 - -o -"}});
    SaveDialog(inst, shoutcast, "encoder-connection-dialog-shoutcast", iSave, 0);
    SaveDialog(inst, local, "encoder-connection-dialog-built-in-server", iSave, 0);
    auto aircheck = CreateInstanceObject<TAircheckEncoderConnection>(inst);
    ApplyShotSettings(*aircheck, {{"Directory", "/srv/aircheck"}, {"SplitDuration", "60"},
                                  {"CueSheetEnabled", "on"}, {"CueSheetItemTypes", "Music,News,Voice"}});
    SaveDialog(inst, aircheck, "encoder-connection-dialog-aircheck", iSave, 0);
    SaveDialog(inst, aircheck, "encoder-connection-dialog-aircheck-cue-sheet-page", iSave, 1);
    auto device = CreateInstanceObject<TLocalAudioEncoderConnection>(inst);
    // The studio monitor feed is folded to mono for the loudspeaker in the hall.
    device->GetDSPPlugins()->Add(CreateInstanceObject<TStereoToMonoDSPPlugin>(inst));
    // Added after the fold to mono, so it stands second in the list on the sound processing page.
    auto hallLevel = CreateInstanceObject<TAmplificationDSPPlugin>(inst);
    hallLevel->SetParameter(0, -6.0);
    device->GetDSPPlugins()->Add(hallLevel);
    SaveDialog(inst, device, "encoder-connection-dialog-local-audio", iSave, 0);
    SaveDialog(inst, device, "encoder-connection-dialog-local-audio-sound-processing-page", iSave, 2);
    auto advanced = CreateInstanceObject<TARAICYPEncoderConnection>(inst);
    ApplyShotSettings(*advanced, {{"Host", "ingest.example.org"}, {"Port", "8080"}, {"User", "skarvel"},
                                  {"Password", "hackme"}, {"Mountpoint", "/skarvel-fm"}, {"StationName", "Skarvel FM"},
                                  {"StationGenre", "Pop"}});
    // Read, change, write back: the array is a local copy, so the entries not touched here keep
    // their defaults, and without SetBitrateConfig the changes would be lost.
    TARAICBitrateConfigArray rates = advanced->GetBitrateConfig();
    rates[6] = {true, sm2Mono, 5};
    rates[10] = {true, sm2JointStereo, 2};
    rates[12] = {true, sm2JointStereo, 2};
    advanced->SetBitrateConfig(rates);
    // The same round trip as with the bitrates: item types that aren't named here keep the text
    // they had.
    TARAICItemTypeMapping mapping = advanced->GetItemTypeMapping();
    mapping[pitMusic] = "MUSIC";
    mapping[pitNews] = "NEWS";
    mapping[pitJingle] = "JINGLE";
    mapping[pitAdvertising] = "ADVERTISEMENT";
    advanced->SetItemTypeMapping(mapping);
    SaveDialog(inst, advanced, "encoder-connection-dialog-advanced-icy-server-page", iSave, 0);
    SaveDialog(inst, advanced, "encoder-connection-dialog-advanced-icy-metadata-page", iSave, 1);
    // The stream's main bus runs through a compressor and a little make-up gain.
    encoder->GetBusDSPPlugins(ebMain)->Add(CreateInstanceObject<TCompressorDSPPlugin>(inst));
    // Follows the compressor in the list, so the page below shows the two in the order in which
    // the comment above describes them.
    auto makeUp = CreateInstanceObject<TAmplificationDSPPlugin>(inst);
    makeUp->SetParameter(0, 2.0);
    encoder->GetBusDSPPlugins(ebMain)->Add(makeUp);
    {
      // Built after the connections and the plug-ins were added, so its three pages have something
      // to show.
      TEncoderConfigPageForm page(nullptr, inst, true);
      page.resize(720, 520);
      page.show();
      RunEncoderShotsEvents(200);
      iSave(page, "encoder-config-page-connections");
      page.Pages()->setCurrentIndex(1);
      iSave(page, "encoder-config-page-options");
      page.Pages()->setCurrentIndex(2);
      // The two plug-ins were added to the main bus, so the page has to be switched to the busses
      // for them to appear.
      page.SelectDSPKind(pkBusses);
      iSave(page, "encoder-config-page-sound-processing");
    }
    // Ends the connections first and then empties the list, so nothing is left streaming when the
    // recorders below get their turn.
    encoder->Disconnect();
    encoder->GetConnections()->Clear();
  }
  {
    // The air-check recorder, recording for a while into a WAV file.
    inst.GetRecordRouting()->SetSingleAssignment("Aircheck_Input1", NOAUDIO_DEVICE_ID);
    auto wrapper = CreateInstanceObject<TToolWindowWrapper>(inst, new TAircheckRecorderToolWindowForm(inst));
    // The wrapper keeps its form under a more general type; the cast gets back the window that was
    // created one line above.
    auto* window = dynamic_cast<TAircheckRecorderToolWindowForm*>(wrapper->GetForm());
    auto config = window->GetConfig();
    // Keeps the recording inside the screenshot folder. The default file name requested below
    // depends on this setting, so the configuration must be applied before it.
    config->WriteString("DefaultFolder", (root / "recordings").string());
    config->WriteString("AudioFormat", "WAV16");
    config->WriteInteger("Separation", 2);
    config->WriteOnOff("CueSheetEnabled", true);
    window->SetConfig(config);
    window->resize(360, 90);
    window->show();
    // No recording has been set up yet, which is the state this picture is for.
    iSave(*window, "aircheck-recorder-window-closed");
    // Setting up and starting are separate steps: the file and the mixer are prepared here, and
    // the recording begins with the next call.
    window->Recorder()->SetupMixerAndRecording(window->Recorder()->GetDefaultFilename());
    window->Recorder()->StartRecording();
    window->UpdateButtons();
    // Lets the recording really run for a good two seconds, so the time on display isn't zero.
    RunEncoderShotsEvents(2200);
    // Refreshes the display right before the picture, so it doesn't depend on when the window last
    // did so by itself.
    window->UpdateDisplay();
    iSave(*window, "aircheck-recorder-window-recording");
    // Only for the dialogs that follow. The current recording got its file name before this, so it
    // stays in the screenshot folder while the dialog shows a path a station might use.
    window->Recorder()->SetDefaultFolder("/srv/aircheck");
    SaveDialog(inst, wrapper, "aircheck-recorder-settings-dialog", iSave, 0);
    SaveDialog(inst, wrapper, "aircheck-recorder-settings-dialog-cue-sheet-page", iSave, 1);
    // The recording runs on while the two dialogs are saved and is closed here, before the block
    // lets go of the window.
    window->Recorder()->CloseRecording();
    auto action = CreateInstanceObject<TAircheckRecorderOpenAction>(inst);
    SaveDialog(inst, action, "aircheck-recorder-action-dialog", iSave, 0);
  }
  {
    // The file recorder: a show being recorded, an earlier one finished, one that could not start.
    inst.GetRecordRouting()->SetSingleAssignment("FileRecorder_Input1", NOAUDIO_DEVICE_ID);
    // The result is used without a test, unlike the stream monitor's further down, so the file
    // recorder module has to be in the list of modules above.
    auto module = std::dynamic_pointer_cast<IFileRecorderModule>(inst.GetModules()->Find(IFileRecorderModule::IID, true));
    IFileRecorderTaskListPtr tasks = module->GetTasks();
    // Returns a new configuration on each call, so tasks never share one. The override is switched
    // on along with the format, since the WAV16 setting belongs to the task's own encoder
    // settings.
    const auto task = [&](const std::string& iName, int iDuration, const std::string& iID) {
      auto config = CreateInstanceObject<TFileRecorderTaskConfig>(inst);
      config->SetFilename(iName);
      config->SetDuration(iDuration);
      config->SetRecordingID(iID);
      config->SetEncoderSettingsOverride(true);
      config->GetEncoderSettings()->SetAudioFormat(effWAV16);
      return config;
    };
    auto earlier = CreateInstanceObject<TFileRecorderTask>(inst, task((root / "recordings" / "news-0700.wav").string(), 0, "NEWS"));
    // There is no separate start call: a task begins to record after it joins the list. This one
    // gets a little over a second and is then stopped, which makes it the finished entry.
    tasks->Add(earlier);
    RunEncoderShotsEvents(1200);
    earlier->Stop();
    fs::create_directories(root / "blocked");
    // A plain file named "share" stands where the next task needs a folder.
    // "blocked/share/talk.wav" therefore can't be created, whatever rights the user has, and the
    // task fails reliably.
    std::ofstream(root / "blocked" / "share") << "x";
    tasks->Add(CreateInstanceObject<TFileRecorderTask>(inst, task((root / "blocked" / "share" / "talk.wav").string(), 0, "TALK")));
    tasks->Add(CreateInstanceObject<TFileRecorderTask>(
        inst, task((root / "recordings" / "morning-show.wav").string(), 7200, "MORNING")));
    // Time for the blocked task to fail and for the morning show to get going, so the list holds
    // the three different states.
    RunEncoderShotsEvents(1500);
    {
      TFileRecorderHelperWindowForm window(inst);
      window.show();
      RunEncoderShotsEvents(400);
      iSave(window, "file-recorder-window");
    }
    // This configuration is only shown in its dialog; it never becomes a task.
    SaveDialog(inst, task((root / "recordings" / "evening.mp3").string(), 3600, "EVENING"), "file-recorder-task-dialog",
               iSave, 0);
    auto start = CreateInstanceObject<TFileRecorderStartAction>(inst);
    // Assign takes over the contents through the ISerializable interface, so the action keeps its
    // own configuration object. The action is never run, and the folder in the name needn't exist.
    start->GetTaskConfig()->Assign(std::dynamic_pointer_cast<ISerializable>(task("/srv/shows/%Y%M%D-drive.wav", 7200, "DRIVE")));
    SaveDialog(inst, start, "file-recorder-start-action-dialog", iSave, 0);
    auto stop = CreateInstanceObject<TFileRecorderStopAction>(inst);
    // The same ID as in the start action above: a stop action finds its recording by this text, so
    // the two pictures belong together.
    stop->SetRecordingID("DRIVE");
    SaveDialog(inst, stop, "file-recorder-stop-action-dialog", iSave, 0);
    // The morning show is still recording at this point; clearing the list removes it before the
    // instance is finalized.
    tasks->Clear();
  }
  {
    // The stream monitor with two studios on air, a backup ready and a remote studio that does not answer.
    auto modules = inst.GetModules();
    auto monitor = std::dynamic_pointer_cast<IStreamMonitorModule>(modules->Find(IStreamMonitorModule::IID, false));
    // Without the module the pictures of the stream monitor are left out and the rest goes on.
    if (monitor) {
      // The streams were set up from StreamMonitor.ini; this gives them time to connect, or to
      // fail, before their states are shown.
      RunEncoderShotsEvents(1500);
      {
        TStreamMonitorToolWindowForm window(inst);
        window.resize(560, 160);
        window.show();
        RunEncoderShotsEvents(200);
        iSave(window, "stream-monitor-status-window");
      }
      {
        TStreamMonitorConfigPageForm page(nullptr, inst, true);
        page.resize(640, 360);
        iSave(page, "stream-monitor-config-page");
      }
      // Item 2 is the stream described as "Backup" in the configuration written at the start.
      SaveDialog(inst, monitor->GetStreams()->GetItem(2), "stream-monitor-stream-dialog", iSave, 0);
    }
  }
  {
    // The now-playing outputs and the system log's outputs.
    TLogInterfacesConfigPageForm page(nullptr, inst, true);
    page.resize(640, 360);
    iSave(page, "logging-config-page");
    // Like SaveDialog, but the caller names the adapter instead of having it looked up for the
    // object. The smallest size here is 520 by 460, and the page isn't changed.
    const auto open = [&](const IFactoryClassPtr& iAdapter, const IInterfacePtr& iObject, const std::string& iName) {
      auto adapter = std::dynamic_pointer_cast<IConfigFormAdapter>(iAdapter);
      std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(nullptr, inst, iObject, nullptr));
      form->resize(std::max(form->sizeHint().width(), 520), std::max(form->sizeHint().height(), 460));
      iSave(*form, iName);
    };
    // The first output in the written logging.ini, the one of type File, which fits the form named
    // here. An empty list yields no picture.
    if (ILogInterfacePtr file = inst.GetLogger()->GetLogInterfaces()->GetItem(0))
      open(ConfigFormAdapter<TBaseFileLogInterfaceConfigForm>(), file, "log-interface-file-dialog");
    // This output and the mail output below are never added to the system log, so nothing is
    // written to the folder and no mail is sent.
    auto fileSink = CreateInstanceObject<TFileSystemLogInterface>(inst);
    fileSink->SetOutputFolder("/var/log/skarvel");
    fileSink->SetCategories({lcError, lcWarning, lcInfo});
    open(ConfigFormAdapter<TFileSystemLogInterfaceConfigForm>(), fileSink, "system-log-file-output-dialog");
    auto mailSink = CreateInstanceObject<TEmailSystemLogInterface>(inst);
    // The configuration is changed outside the object and counts only once it is passed back with
    // SetConfig.
    auto mail = mailSink->GetConfig();
    mail->WriteString("Recipient", "engineer@example.org");
    mail->WriteString("Subject", "Studio A: $LEVEL");
    mailSink->SetConfig(mail);
    mailSink->SetCategories({lcError});
    open(ConfigFormAdapter<TEmailSystemLogInterfaceConfigForm>(), mailSink, "system-log-email-output-dialog");
  }
  // Must come after the blocks above, whose windows and objects still need the running modules.
  instance->Finalize();
}

}  // namespace skarvel
