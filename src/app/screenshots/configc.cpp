// The action dialogs, the event scheduler windows and the playlist import
// settings dialog for the screenshot program, filled as a station uses them.
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

#include <memory>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/objects/InstanceObject.h"
#include "DB/DBGeneratePlaylistsAction.h"
#include "GUI/Config/ActionConfigForms.h"
#include "GUI/Config/EventSchedulerForms.h"
#include "GUI/Config/PlaylistImportSettingsForm.h"
#include "GUI/DB/DBActionConfigForms.h"
#include "GUI/Framework/ListTreeView.h"
#include "Instance/actions/ActionCommands.h"
#include "Instance/actions/DatabaseActions.h"
#include "Instance/actions/MixerActions.h"
#include "Instance/actions/NetworkActions.h"
#include "Instance/actions/StandardActions.h"
#include "Instance/core/Modules.h"
#include "Playlist/Actions.h"
#include "app/screenshots/Scenes.h"

namespace skarvel {

namespace {

// Saves pictures of action dialogs, the event scheduler's two windows and the playlist import
// settings, all on the instance passed in. Each object is created, filled through its setters and
// handed to a helper that finds the matching form adapter, builds the form and passes it to the
// save callback. Several actions are used again later: some go into the action list and the action
// command, and four supply the scheduler's events. Changing such an action therefore affects more
// than its own picture. Form adapters and action classes are registered at the start, since the
// helper silently skips an object without an adapter.
std::shared_ptr<TExecuteCommandAction> ScreenshotCommand(IInstanceData& iInstance, const std::string& iCommand,
                                                         const std::string& iTitle = "") {
  auto action = CreateInstanceObject<TExecuteCommandAction>(iInstance);
  action->SetCommand(iCommand);
  action->SetTitle(iTitle);
  return action;
}

// The dialog the framework picks for the object, with its first tab or the named one in front.
void SaveConfigDialog(IInstanceData& iInstance, const IInterfacePtr& iObject, const TSaveScreenshot& iSave,
                      const std::string& iName, int iTab = -1) {
  // The choice depends on the object itself, so callers name no form class. Without an adapter the
  // function returns and no picture is saved under iName.
  IConfigFormAdapterPtr adapter = FindConfigFormAdapter(iInstance, iObject);
  if (!adapter) return;
  // The form has no parent, so the unique_ptr owns it and deletes it after the picture is saved.
  std::unique_ptr<TBaseConfigForm> form(adapter->CreateConfigForm(nullptr, iInstance, iObject, nullptr));
  // The form's own size hint counts only where it exceeds 520 by 460. A hint of 400 by 600, for
  // example, gives 520 by 600.
  form->resize(std::max(form->sizeHint().width(), 520), std::max(form->sizeHint().height(), 460));
  // Only action forms have the Pages tabs used here. For other forms, or with the default of -1,
  // the tab is left as the form opened it; an iTab of 1 brings up the second tab.
  if (auto* action = dynamic_cast<TBaseActionConfigForm*>(form.get()); action && iTab >= 0)
    action->Pages()->setCurrentIndex(iTab);
  iSave(*form, iName);
}

}  // namespace

// The order of the dialogs matters where objects are shared: file, stream, container and playlist
// must be filled before the lists and events further down take them up.
void SaveConfigcScreenshots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  // The dialogs as the GUI's core module registers them, unless it did already.
  if (!FindConfigFormAdapter(iInstance, CreateInstanceObject<TActionCommand>(iInstance))) {
    // One probe with an action command decides for the whole set. If a form for it is found, the
    // database action forms and the import settings form are not registered here either.
    TModuleDescription forms;
    DescribeActionConfigForms(forms);
    DescribeDBActionConfigForms(forms);
    forms.ProvidesAdapter(IConfigFormAdapter::IID, ConfigFormAdapter<TPlaylistImportSettingsConfigForm>, 0);
    // The Describe calls only gather entries in forms; this loop passes them to the factory, where
    // the adapter lookup can find them.
    for (const auto& c : forms.Classes) iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);
  }
  // The descriptions are collected in any case but registered only if the factory has no IAction
  // class yet, so classes that are already there are not added a second time.
  TModuleDescription actions;
  DescribeStandardActions(actions);
  DescribeNetworkActions(actions);
  if (iInstance.GetFactory().GetClasses(IAction::IID).empty())
    for (const auto& c : actions.Classes) iInstance.GetFactory().RegisterClass(c.GUID, c.CreateAdapter(), c.Priority);

  auto command = ScreenshotCommand(iInstance, "PLAYLIST 1 LOAD \"Morning Show.skp\"; AUTOMATION 1 ON", "Start the morning show");
  command->SetTimeOffset(-90);
  command->SetRetryCount(3);
  command->SetRetryDelay(10);
  command->SetOptions({aoUseVariables, aoIgnoreErrors});
  SaveConfigDialog(iInstance, command, iSave, "action-dialog-command");
  // The same command is shown again with its second tab in front, so the options set above appear
  // in this picture.
  SaveConfigDialog(iInstance, command, iSave, "action-dialog-command-options", 1);

  auto playlist = CreateInstanceObject<TLoadAndPlayPlaylistAction>(iInstance);
  playlist->SetFilename("/srv/playout/plans/%Y-%M-%D-%h.m3u");
  playlist->SetFileImportTasks({fitTags, fitDuration, fitAutoCue, fitLoudness});
  playlist->SetPlaylistOptions({paoCurrentHourOnly});
  playlist->SetFileFormat("M3U");
  SaveConfigDialog(iInstance, playlist, iSave, "action-dialog-load-playlist");

  auto database = CreateInstanceObject<TDatabaseLoadAndPlayPlaylistAction>(iInstance);
  database->SetHours(3);
  database->SetPostprocessingScript("/srv/playout/scripts/after-load.sks");
  database->SetPlaylistOptions({paoSkipExistingHours, paoFixedTime, paoUpdateAdvertising, paoErrorIfEmpty});
  SaveConfigDialog(iInstance, database, iSave, "action-dialog-database-playlist");

  auto generate = CreateInstanceObject<TDBGeneratePlaylistsAction>(iInstance);
  generate->SetHours(48);
  generate->SetOverwriteErrors(true);
  generate->SetSubPlaylist(2);
  SaveConfigDialog(iInstance, generate, iSave, "action-dialog-generate-playlists");

  auto sync = CreateInstanceObject<TDatabaseSyncAction>(iInstance);
  sync->SetSubPlaylist(1);
  SaveConfigDialog(iInstance, sync, iSave, "action-dialog-database-sync");

  auto file = CreateInstanceObject<TInsertFileAction>(iInstance);
  file->SetFilename("/srv/playout/jingles/Station ID 07.wav");
  file->SetTitle("Station ID");
  SaveConfigDialog(iInstance, file, iSave, "action-dialog-insert-file");

  auto serial = CreateInstanceObject<TComPortAction>(iInstance);
  serial->SetPort("/dev/ttyUSB0");
  serial->SetData("$1B5031300D");
  SaveConfigDialog(iInstance, serial, iSave, "action-dialog-serial-port");

  auto stream = CreateInstanceObject<TInsertStreamAction>(iInstance);
  stream->SetURL("https://relay.example.org/network-news.mp3");
  stream->SetItemTitle("Network News");
  stream->SetDuration(300);
  SaveConfigDialog(iInstance, stream, iSave, "action-dialog-stream");

  auto download = CreateInstanceObject<TDownloadFileAction>(iInstance);
  download->SetURL("https://news.example.org/podcast/feed.xml");
  download->SetUser("station-a");
  download->SetPassword("never-shown");
  download->SetLocalFilename("/srv/playout/news/latest.mp3");
  download->SetDownloadType(dtAtom);
  SaveConfigDialog(iInstance, download, iSave, "action-dialog-download-file");

  auto mail = CreateInstanceObject<TSendEmailAction>(iInstance);
  mail->SetRecipient("engineering@station.example.org");
  mail->SetSubject("Studio A: automation switched off at %h:%n");
  mail->SetBody("Automation of playlist 1 was switched off.\nPlease check the studio.");
  SaveConfigDialog(iInstance, mail, iSave, "action-dialog-send-email");

  auto mixer = CreateInstanceObject<TMuteMixerAction>(iInstance);
  mixer->SetDevice(1);
  mixer->SetDestination(0);
  mixer->SetSource(-1);
  SaveConfigDialog(iInstance, mixer, iSave, "action-dialog-mute-mixer");

  auto container = CreateInstanceObject<TActionListAction>(iInstance);
  container->SetTitle("Top of the hour");
  // Commands made by the helper can have a title or leave it empty. The third entry has none, so
  // the list shows both cases.
  container->GetActions()->Add(ScreenshotCommand(iInstance, "PLAYLIST 1 FORCENEXT", "Fade to the news"));
  // The action from the earlier dialog is handed over as it is, without a clone. It also supplies
  // the Station ID event below.
  container->GetActions()->Add(file);
  container->GetActions()->Add(ScreenshotCommand(iInstance, "CARTWALL 1 START 4"));
  SaveConfigDialog(iInstance, container, iSave, "action-dialog-action-list");

  auto actionCommand = CreateInstanceObject<TActionCommand>(iInstance);
  actionCommand->SetCommand("NEWS START");
  actionCommand->GetActions()->Add(ScreenshotCommand(iInstance, "AUTOMATION 1 OFF", "Hold the music"));
  // Reuses the stream from its own dialog; the Morning news event takes a clone of it later.
  actionCommand->GetActions()->Add(stream);
  SaveConfigDialog(iInstance, actionCommand, iSave, "action-command-dialog");

  // The event scheduler over a station's events.
  IEventListPtr events = CreateEventList(iInstance);
  // The text members point to string literals, which outlive the table, while Action shares
  // ownership of the action made above.
  struct TEvent {
    const char *Hour, *Minute, *Weekday, *Description;
    std::shared_ptr<IAction> Action;
  };
  // Hours, minutes and weekdays are texts that may hold a range or a list. The Station ID row
  // combines hours 0-23 with minutes 15 and 45, which makes 24 x 2 = 48 times a day. Going by the
  // descriptions, weekday 1 is Monday: the morning news has 1-5 and the weekend show 6-7.
  const TEvent list[] = {
      {"0-23", "0", "1-7", "Top of the hour", container},
      {"6", "58", "1-5", "Morning news", stream},
      {"0-23", "15, 45", "1-7", "Station ID", file},
      {"18", "0", "6-7", "Weekend evening show", playlist},
  };
  IEventListItemPtr first;
  for (const TEvent& e : list) {
    IEventListItemPtr event = CreateEventListItem(iInstance);
    // BeginUpdate and EndUpdate have to stay paired around the setters, and the event joins the
    // list only after its update has ended.
    event->BeginUpdate();
    event->SetHour(e.Hour);
    event->SetMinute(e.Minute);
    event->SetSecond("0");
    event->SetWeekday(e.Weekday);
    event->SetDescription(e.Description);
    event->SetRunInAutomation(true);
    event->SetRunOnAir(true);
    // Each event gets its own clone, so a later change to the event's action does not reach the
    // one in the table, which may also sit in the action list or the action command.
    event->GetActions()->Add(e.Action->CloneAsAction());
    event->EndUpdate();
    events->Add(event);
    if (!first) first = event;
  }
  // Indexes start at 0. As long as the list keeps the order of adding, 2 is the Station ID event
  // and 0 the Top of the hour event, so the window shows a disabled entry and one that has already
  // run.
  events->GetItem(2)->SetEnabled(false);
  // With time counted in days, 1.0 / 24 is one hour before the instance's fake time. It has to be
  // 1.0, since the integer division 1 / 24 would give 0.
  events->GetItem(0)->SetLastExecution(iInstance.FakeNow() - 1.0 / 24);
  {
    TEditEventListForm window(nullptr, iInstance, events);
    // Selects the second row, and the Rows flag extends the selection from column 0 to the whole
    // line.
    window.ListView()->selectionModel()->select(window.ListView()->model()->index(1, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    window.resize(760, 300);
    iSave(window, "event-scheduler-window");
  }
  {
    TEditEventForm editor(nullptr, iInstance);
    // Loads the item with the same index as the row selected in the window before, so the two
    // pictures belong together if the view keeps the list's order.
    editor.LoadEvent(events->GetItem(1));
    iSave(editor, "event-editor-dialog");
  }

  // This object is not an action, but it goes through the same helper, which needs only an object
  // and a matching form adapter.
  auto settings = CreateInstanceObject<TPlaylistImportSettings>(iInstance);
  settings->SetFileFormat("CSV");
  settings->SetImportStyle(isDay);
  settings->SetHourSplitMode(smAutomatic);
  settings->SetBlockSplitMode(smExactTitleRemove);
  settings->SetBlockSplitParameter("BREAK");
  settings->SetSourceFolder("/srv/scheduler/export");
  settings->SetFilenameFormat("%Y%M%D.csv");
  settings->SetFileImportTasks({fitTags, fitDuration, fitAutoCue});
  settings->SetAudioFileFolder("/srv/music");
  settings->SetAudioFileExtension("mp3");
  settings->SetDefaultItemType(pitMusic);
  SaveConfigDialog(iInstance, settings, iSave, "playlist-import-settings-dialog");
}

}  // namespace skarvel
