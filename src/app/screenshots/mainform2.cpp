// The playout main window's dialogs for the screenshot program, opened from
// the window as the presenter opens them: the about box, the adjustment of
// the station clock, the event scheduler over the station's events, and the
// About menu while a user is signed in.
#include <QApplication>
#include <QMenu>
#include <QTimeEdit>

#include <filesystem>
#include <fstream>

#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Config/EventSchedulerForms.h"
#include "GUI/Main/AutoMainForm.h"
#include "GUI/Main/MainDialogs.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/PlaylistWindow.h"
#include "Instance/actions/StandardActions.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "Instance/services/EventList.h"
#include "Instance/services/UserSession.h"
#include "Playlist/Actions.h"
#include "Playlist/FilePlaylistItem.h"
#include "app/screenshots/Scenes.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/Playout/GUI/PlayoutWindowRunMode.h"
#include "modules/Playout/PlayoutModule.h"

namespace skarvel {

namespace {

namespace fs = std::filesystem;

// Holds one schedule line as text, since hours, minutes and weekdays can be ranges or lists. The
// pointers refer to string literals and own nothing. There is no field for seconds:
// AddStationEvents gives each event second "0".
struct TShotsEvent {
  const char *Hour, *Minute, *Weekday, *Description, *Command;
};

// Weekdays count from 1 for Monday, so "1-5" is the working week and "6-7" the weekend. The
// station ID row, with hours "0-23" and minutes "15, 45", stands for 48 starts a day.
constexpr TShotsEvent kStationEvents[] = {
    {"0-23", "0", "1-7", "Top of the hour", "PLAYLIST 1 FORCENEXT"},
    {"6", "58", "1-5", "Morning news", "CARTWALL 1 START 1"},
    {"0-23", "15, 45", "1-7", "Station ID", "CARTWALL 1 START 2"},
    {"18", "0", "6-7", "Weekend evening show", "PLAYLIST 1 LOAD /srv/playlists/weekend.skp"},
};

// Appends without looking for duplicates, so a second call would double the events. The caller
// therefore calls it only for an empty list.
void AddStationEvents(IInstanceData& iInstance, IEventList& iEvents) {
  for (const TShotsEvent& e : kStationEvents) {
    IEventListItemPtr event = CreateEventListItem(iInstance);
    // The setters run between BeginUpdate and EndUpdate, and the event joins the list only
    // afterwards, so the list receives it complete with its action.
    event->BeginUpdate();
    event->SetHour(e.Hour);
    event->SetMinute(e.Minute);
    event->SetSecond("0");
    event->SetWeekday(e.Weekday);
    event->SetDescription(e.Description);
    event->SetRunInAutomation(true);
    event->SetRunOnAir(true);
    auto action = CreateInstanceObject<TExecuteCommandAction>(iInstance);
    action->SetCommand(e.Command);
    event->GetActions()->Add(action);
    event->EndUpdate();
    iEvents.Add(event);
  }
}

}  // namespace

void SaveMainForm2Screenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave) {
  const fs::path root = fs::path(iRootFolder) / "mainform2";
  fs::create_directories(root / "config");
  fs::create_directories(root / "audio");
  // The stream is a temporary and closes at the end of the statement, so the file is fully written
  // before the instance initializes.
  std::ofstream(root / "config" / "bass.ini") << "[NoAudio]\nClockSource=BassDevice0\n";
  // An administrator's local password, so that the window can show a signed-in user.
  std::ofstream(root / "config" / "passwords.ini") << "[LocalPasswords]\nAdmin=base64:YWRtaW4=\n";
  const std::string song = (root / "audio" / "song.wav").string();
  WriteToneFile(song, 30);
  // Declared before the instance and so destroyed after it.
  TModuleClassListScope modules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                 MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCoreGUIModule>(),
                                 MakeModuleClass<TPlayoutGUIModule>()}};
  TInstanceSettings settings;
  settings.RootFolder = root.string();
  settings.InstanceName = "Studio A";
  auto instance = std::make_shared<TInstanceData>(settings);
  instance->Initialize();
  auto playout = std::dynamic_pointer_cast<IPlayoutModule>(instance->GetModules()->Find(IPlayoutModule::IID, true));
  playout->InitializePlayout();
  {
    // The inner block releases the engine, the playback control and the window before the playout
    // is finalized.
    auto engine = playout->GetEngine();
    auto control = std::dynamic_pointer_cast<IPlaybackControlOperations>(engine->GetPlaybackControl(0));
    for (const auto& s : kMorningPlaylist) {
      auto item = CreateInstanceObject<TFilePlaylistItem>(*instance);
      item->SetFilename(song);
      item->SetTitle(s.Title);
      item->SetArtist(s.Artist);
      // The title's own length is set here, because every item shares the same 30-second tone
      // file.
      item->SetDuration(s.Duration);
      control->Add(item);
    }
    if (IEventListPtr events = engine->GetEventList(); events && events->GetCount() == 0)
      AddStationEvents(*instance, *events);
    // Stored before the window is created, with the same size as the resize below.
    SaveShotsMainWindowPlace(*instance, 1280, 720);
    std::unique_ptr<TMainForm> form = CreatePlayoutMainForm(*instance);
    form->resize(1280, 720);
    form->show();
    RunShotsEvents(300);

    // Each dialog as the window runs it, saved instead of waiting for the presenter.
    std::string name;
    // The lambda reads name by reference when a dialog runs, so name must be set before each Show
    // call. Returning Rejected makes the window go on as if the presenter had cancelled.
    form->RunDialog = [&](QDialog& iDialog) {
      iDialog.show();
      RunShotsEvents(200);
      iSave(iDialog, name);
      iDialog.hide();
      return static_cast<int>(QDialog::Rejected);
    };
    name = "about-dialog";
    form->ShowAbout();
    name = "adjust-internal-time-dialog";
    form->ShowAdjustTime();
    name = "event-scheduler-dialog";
    form->ShowEventScheduler();

    // Signed in: the About menu offers the sign-out with the user's name.
    instance->RequireService<IUserSession>()->UserLogin("", "admin");
    RunShotsEvents(200);
    form->UpdateActions();
    QMenu& about = *form->Menu(mmAbout);
    // popup() returns at once, where exec() would wait for a choice and the picture would never be
    // taken.
    about.popup(QPoint(0, 0));
    RunShotsEvents(100);
    iSave(about, "main-window-about-menu-signed-in");
    about.hide();

    // Set before close(), so that the window already knows of the ending session when it handles
    // the close.
    form->SetSessionEnding();
    form->close();
    RunShotsEvents(100);
    // Destroys the window while name, which its RunDialog refers to, and the playout engine still
    // exist.
    form.reset();
  }
  playout->FinalizePlayout();
  instance->Finalize();
}

}  // namespace skarvel
