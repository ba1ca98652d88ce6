// The playout's main window in a designed layout for the screenshot program:
// the morning playlist on air in automation, a cart playing, every screen
// object kind of text, time and state beside the playlist and the dotted
// studio clock, light and dark; the layout designer with the station's
// presets and the "Layout" menu; the settings dialogs of the screen objects;
// and the remote control console after a presenter's commands, one mistyped.
#include <QComboBox>
#include <QImage>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QListWidget>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "GUI/Browsers/BrowserHost.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Framework/HelperWindow.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Main/CommandConsole.h"
#include "GUI/Config/BaseConfigForm.h"
#include "GUI/Main/LayoutDesigner.h"
#include "GUI/Main/LayoutMainForm.h"
#include "GUI/Main/SkinEditor.h"
#include "GUI/Main/TagFiles.h"
#include "GUI/ScreenObjects/ButtonScreenObjectConfigForms.h"
#include "GUI/ScreenObjects/ButtonScreenObjects.h"
#include "GUI/ScreenObjects/MediaScreenObjects.h"
#include "GUI/ScreenObjects/ScreenObjectConfigForms.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/PlaylistWindow.h"
#include "Instance/actions/StandardActions.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "Instance/services/CommandInterfaces.h"
#include "Instance/services/EventList.h"
#include "Instance/services/ScheduledEvent.h"
#include "GUI/ScreenObjects/TextScreenObjects.h"
#include "Classes/core/TimeValues.h"
#include "Playlist/FilePlaylistItem.h"
#include "app/screenshots/Scenes.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/Cartwall/CartwallModule.h"
#include "modules/Cartwall/GUI/CartwallGUIModule.h"
#include "modules/Playout/GUI/PlayoutWindowRunMode.h"
#include "modules/Playout/PlayoutModule.h"

namespace skarvel {

namespace {

namespace fs = std::filesystem;

// The cue-out is set to the given length because many items share one long file. A song of 200
// seconds on the 270 second tone ends at 200, and not where the file ends.
std::shared_ptr<TFilePlaylistItem> DesignedLayoutItem(IInstanceData& iInstance, const std::string& iFile,
                                                      const std::string& iTitle, const std::string& iArtist,
                                                      double iSeconds) {
  auto item = CreateInstanceObject<TFilePlaylistItem>(iInstance);
  item->SetFilename(iFile);
  item->SetTitle(iTitle);
  item->SetArtist(iArtist);
  item->SetDuration(iSeconds);
  item->SetCuePosition(ptCueOut, iSeconds);
  return item;
}

// A studio's own arrangement at 1280 x 720: the playlist and its players on
// the left, the clocks and the state of the studio on the right, the
// cartwall under them.
constexpr const char* kDesignedLayoutFile =
    "[Toolbar]\nLeft=0\nTop=0\nWidth=820\nHeight=58\nZOrder=1\n"
    "[Browser]\nLeft=1050\nTop=336\nWidth=230\nHeight=100\nZOrder=1\n"
    "[Playlist0]\nLeft=0\nTop=58\nWidth=820\nHeight=290\nZOrder=0\n"
    "[Player0_0]\nLeft=0\nTop=350\nWidth=410\nHeight=190\nZOrder=2\n"
    "[Player0_1]\nLeft=410\nTop=350\nWidth=410\nHeight=190\nZOrder=2\n"
    "[Cartwall]\nLeft=0\nTop=540\nWidth=820\nHeight=150\nZOrder=2\n"
    "[LEDClock0]\nLeft=830\nTop=4\nWidth=210\nHeight=210\nZOrder=3\n"
    "[Time0]\nLeft=1050\nTop=4\nWidth=225\nHeight=56\nZOrder=3\n"
    "[Time1]\nLeft=1050\nTop=62\nWidth=225\nHeight=40\nZOrder=3\n"
    "[HourCountdown0]\nLeft=1050\nTop=104\nWidth=225\nHeight=56\nZOrder=3\n"
    "[OnAirStatus0]\nLeft=830\nTop=220\nWidth=210\nHeight=56\nZOrder=3\n"
    "[OnAirSwitch0]\nLeft=1050\nTop=162\nWidth=225\nHeight=56\nZOrder=3\n"
    "[StatusDisplay0]\nLeft=1050\nTop=220\nWidth=225\nHeight=56\nZOrder=3\n"
    "[StaticText0]\nLeft=830\nTop=282\nWidth=445\nHeight=50\nZOrder=3\n"
    "[Image0]\nLeft=830\nTop=336\nWidth=210\nHeight=60\nZOrder=3\n"
    "[WebBrowser0]\nLeft=830\nTop=400\nWidth=210\nHeight=136\nZOrder=3\n"
    "[Button0]\nLeft=1050\nTop=440\nWidth=110\nHeight=30\nZOrder=3\n"
    "[ExtendedButton0]\nLeft=1165\nTop=440\nWidth=110\nHeight=30\nZOrder=3\n"
    "[PFLPlayer0]\nLeft=1050\nTop=474\nWidth=225\nHeight=64\nZOrder=3\n"
    "[MixEditor0]\nLeft=825\nTop=542\nWidth=450\nHeight=148\nZOrder=3\n";

// Objects are matched to the layout's sections by type and a count per type: ScreenObject1 and
// ScreenObject2 are both of type Time and take the places Time0 and Time1. The last section is
// left open, since the scene appends its Filename line to this text. A new object therefore goes
// before ScreenObject13, or the logo's file would land in the wrong section.
constexpr const char* kDesignedLayoutObjects =
    "[ScreenObject0]\nType=LEDClock\nEnabled=on\nPosition=BrowserTop\n"
    "[ScreenObject1]\nType=Time\nEnabled=on\nPosition=BrowserTop\nTimeFormat=hh:nn:ss\n"
    "[ScreenObject2]\nType=Time\nEnabled=on\nPosition=BrowserTop\nTimeFormat=dddd, dd.mm.yyyy\nFontSize=14\n"
    "[ScreenObject3]\nType=HourCountdown\nEnabled=on\nPosition=BrowserTop\n"
    "[ScreenObject4]\nType=OnAirStatus\nEnabled=on\nPosition=BrowserTop\n"
    "[ScreenObject5]\nType=OnAirSwitch\nEnabled=on\nPosition=BrowserTop\nOnAirCaption=GO OFF AIR\n"
    "OffAirCaption=GO ON AIR\nOnAirFontSize=16\nOffAirFontSize=16\n"
    "[ScreenObject6]\nType=StatusDisplay\nEnabled=on\nPosition=BrowserTop\nRemoteID=MIC\nOnCaption=MIC LIVE\n"
    "OffCaption=MIC OFF\nOnFontSize=20\nOffFontSize=20\n"
    "[ScreenObject7]\nType=StaticText\nEnabled=on\nPosition=BrowserTop\nRemoteID=SHOW\n"
    "Text=Morning Show with Anna\nFontSize=20\n"
    "[ScreenObject8]\nType=MixEditor\nEnabled=on\nPosition=BrowserTop\nItemCount=3\n"
    "[ScreenObject9]\nType=WebBrowser\nEnabled=on\nPosition=BrowserTop\nRemoteID=WEB\n"
    "URL=https://traffic.example/now\n"
    "[ScreenObject10]\nType=Button\nEnabled=on\nPosition=BrowserTop\nRemoteID=JINGLE\nCaption=Station ID\n"
    "[ScreenObject11]\nType=ExtendedButton\nEnabled=on\nPosition=BrowserTop\nRemoteID=GUEST\nStyle=Toggle\n"
    "DefaultCaption=Guest mic\nActiveCaption=GUEST LIVE\nDefaultActive=on\nInactiveFontSize=11\nActiveFontSize=11\n"
    "[ScreenObject12]\nType=PFLPlayer\nEnabled=on\nPosition=BrowserTop\n"
    // The station's logo, its file named when the scene writes it.
    "[ScreenObject13]\nType=Image\nEnabled=on\nPosition=BrowserTop\n";

}  // namespace

// Writes the configuration first, then starts an instance on it, brings the studio into a lively
// state and takes the pictures from that one running studio. Later pictures build on what earlier
// steps left behind, such as the playing songs and the light skin, so the steps cannot be
// reordered freely. The teardown at the end runs against the order of the start.
void SaveDesignedLayoutScreenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave) {
  const fs::path root = fs::path(iRootFolder) / "designedlayout";
  // Everything below writes into these two folders, and output streams do not create directories.
  fs::create_directories(root / "config");
  fs::create_directories(root / "audio");
  std::ofstream(root / "config" / "bass.ini") << "[NoAudio]\nClockSource=BassDevice0\n";
  // Six players in one row, matching the six carts that are placed at {0, 0} to {5, 0} below.
  std::ofstream(root / "config" / "Skarvel.ini") << "[Cartwall]\nPlayerCountX=6\nPlayerCountY=1\n";
  // A flashing button would make the picture depend on the moment it is taken.
  std::ofstream(root / "config" / "gui.ini") << "[ControlBar0]\nAutomationFlash=off\n";
  {
    // The station's logo: a red plate with the station's name.
    QImage logo(200, 56, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so the plate is filled before anything is drawn on it.
    logo.fill(QColor(180, 20, 30));
    QPainter painter(&logo);
    painter.setPen(Qt::white);
    QFont font("DejaVu Sans", 13, QFont::Bold);
    painter.setFont(font);
    painter.drawText(logo.rect(), Qt::AlignCenter, "RADIO SKARVEL");
    // Ends the painting before the image is saved, while the painter would otherwise stay active
    // on it until the end of the block.
    painter.end();
    logo.save(QString::fromStdString((root / "logo.png").string()));
  }
  // The file name completes the Image section that ends the object list. The logo has to be
  // written by then, as the instance reads these files when it starts.
  std::ofstream(root / "config" / "screenobjects.ini")
      << kDesignedLayoutObjects << "Filename=" << (root / "logo.png").string() << "\n";
  std::ofstream(root / "config" / "layout.ini") << kDesignedLayoutFile;
  const std::string song = (root / "audio" / "song.wav").string();
  // One file of 270 seconds serves all songs of the playlist. Each item is cut to its own length
  // by its cue-out.
  WriteToneFile(song, 270);
  const std::string cartFile = (root / "audio" / "cart.wav").string();
  WriteToneFile(cartFile, 20);
  // Tells the instance which modules to start with, so it must stand before Initialize. The GUI
  // modules are needed as well, since the main window, the screen objects and their settings
  // dialogs come from the instance's factory.
  TModuleClassListScope modules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                 MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                 MakeModuleClass<TCoreGUIModule>(), MakeModuleClass<TCartwallGUIModule>(),
                                 MakeModuleClass<TPlayoutGUIModule>(), MakeModuleClass<TLayoutSkinModule>()}};
  TInstanceSettings settings;
  settings.RootFolder = root.string();
  settings.InstanceName = "Studio B";
  auto instance = std::make_shared<TInstanceData>(settings);
  instance->Initialize();
  // The result is used without a check, so the playout module has to stay in the list above.
  auto playout = std::dynamic_pointer_cast<IPlayoutModule>(instance->GetModules()->Find(IPlayoutModule::IID, true));
  // The engine is asked for only after this call. FinalizePlayout at the end is its counterpart.
  playout->InitializePlayout();
  {
    auto engine = playout->GetEngine();
    // The same object is used through two interfaces: here for the playback operations, and
    // further down as IPlaylist to read a row.
    auto control = std::dynamic_pointer_cast<IPlaybackControlOperations>(engine->GetPlaybackControl(0));
    for (const auto& s : kMorningPlaylist)
      control->Add(DesignedLayoutItem(*instance, song, s.Title, s.Artist, s.Duration));
    auto cartwall = engine->GetCartwallControl();
    auto page = cartwall->GetActivePage();
    page->SetCaption("Morning Show");
    const char* carts[] = {"Station ID", "News Intro", "Weather Sting", "Traffic Bed", "Applause", "Top of the Hour"};
    // Each cart gets a playlist of its own with a single item, placed in column i of the only row.
    for (int i = 0; i < 6; ++i) {
      IPlaylistPtr items = instance->GetFactory().CreatePlaylist();
      items->Add(DesignedLayoutItem(*instance, cartFile, carts[i], "", 20));
      page->AddPlaylistItems(items, {i, 0}, false);
    }
    instance->SetOnAir(true);
    // Stored before the window is created, so that it can start at this size. The layout file's
    // coordinates are made for 1280 x 720 and would not fit another one.
    SaveShotsMainWindowPlace(*instance, 1280, 720);
    std::unique_ptr<TMainForm> form = CreatePlayoutMainForm(*instance);
    form->resize(1280, 720);
    form->show();
    RunShotsEvents(300);
    // Automation is switched on before it is told to play. The first song runs for a moment, then
    // AutomationNext moves on to the second, so the picture shows a playlist in progress with a
    // song already behind it.
    control->SetAutomation(true);
    control->AutomationPlay();
    RunShotsEvents(1200);
    control->AutomationNext();
    page->GetPlayerControl(2)->Play();
    // Gives the song and the cart time to advance, so that clocks, countdowns and progress
    // displays have moved away from their starting values.
    RunShotsEvents(2500);
    auto router = instance->RequireService<ICommandRouter>();
    // Addresses the status display through its RemoteID, MIC, which then shows its "MIC OFF"
    // caption.
    router->ExecuteCommand("MIC OFF");
    // The transitions around the second row, and a cart pre-listened.
    for (TBaseToolWindowForm* object : form->ToolWindowForms()) {
      if (auto* mix = dynamic_cast<TMixEditorToolWindowForm*>(object)) {
        IPlaylistPtr selection = instance->GetFactory().CreatePlaylist();
        // The selection is a new playlist around the item that already stands in the second row.
        // The mix editor gets both, the full list for the neighbours and the selection for the
        // place to show.
        selection->Add(std::dynamic_pointer_cast<IPlaylist>(control)->GetItem(1));
        mix->PlaylistItemsSelected(control, selection);
      } else if (auto* pfl = dynamic_cast<TPFLToolWindowForm*>(object)) {
        // A separate item on the cart's file, so pre-listening does not touch the item that sits
        // on the cartwall.
        pfl->OpenItem(DesignedLayoutItem(*instance, cartFile, "Weather Sting", "", 20));
      }
    }
    RunShotsEvents(1500);
    iSave(*form, "designed-layout-main-window");
    GetInstanceSkinManager(*instance)->SetMode(smDark);
    RunShotsEvents(500);
    iSave(*form, "designed-layout-main-window-dark");
    // Back to light, because the pictures that follow are taken from the same instance.
    GetInstanceSkinManager(*instance)->SetMode(smLight);
    RunShotsEvents(200);

    // The designer beside the window, a preset saved, the playlist selected;
    // the "Layout" menu with the station's presets.
    if (auto* layout = dynamic_cast<TLayoutMainForm*>(form.get())) {
      // Lives until the end of this block, so the main window is still being designed when the
      // picture with the handles is taken.
      TLayoutDesignerForm designer(*layout, *instance);
      // Saved before the menu is opened below, where the presets are to be listed.
      designer.SavePreset("Morning show");
      designer.SavePreset("Evening show");
      designer.SavePreset("Weekend");
      designer.Select("Playlist0");
      iSave(designer, "layout-designer");
      // The main window under the designer: each part's handles, the selected playlist's in red.
      RunShotsEvents(100);
      iSave(*form, "designed-layout-designer-handles");
      // The window may have no such menu, in which case this picture is left out.
      if (QMenu* menu = form->Menu(mmAbout)) {
        // The menu itself is never opened, so the signal is sent by hand. Entries that are filled
        // in when the menu is about to show are then there for the loop below.
        emit menu->aboutToShow();
        for (QAction* action : menu->actions())
          if (action->menu() && action->menu()->objectName() == "miLayout") {
            // Unlike exec, popup returns at once. The events can then run and the picture can be
            // taken while the menu is open.
            action->menu()->popup(QPoint(0, 0));
            RunShotsEvents(50);
            iSave(*action->menu(), "main-window-layout-menu");
            action->menu()->hide();
          }
      }
    }

    // The settings dialogs of the screen objects, each on an object of its kind.
    struct TDialogShot {
      const char* ClassID;
      // A std::string and not a plain literal, because some settings contain the logo's path or an
      // action list that is only known at run time.
      std::string Settings;
      const char* Name;
      int Page;  // the tab shown
    };
    // The buttons' actions as a station sets them up: commands to the studio's remotes.
    auto commands = [&](std::vector<std::string> iCommands) {
      // Builds a real action list and turns it into text, so the settings carry the same form the
      // program reads. The result is placed behind a key such as "Actions=" and keeps the order of
      // the commands.
      IActionListPtr list = instance->GetFactory().CreateActionList();
      for (const std::string& command : iCommands) {
        auto action = CreateInstanceObject<TExecuteCommandAction>(*instance);
        action->SetCommand(command);
        list->Add(action);
      }
      return ActionListToText(*list);
    };
    const std::string logo = (root / "logo.png").string();
    // Used for two pictures, one of the button's first tab and one of its actions tab.
    const std::string stationID = "Caption=Station ID\nFontSize=12\nActions=" +
                                  commands({"CARTWALL 1 START", "SHOW TEXT Radio Skarvel - the morning show"}) + "\n";
    const std::string guestMic =
        "Style=Toggle\nDefaultActive=on\nExecuteActions=on\nDefaultCaption=Guest mic\nActiveCaption=GUEST LIVE\n"
        "DisabledCaption=Guest mic off\nActiveColor=Red\nActiveFontColor=White\nInactiveFontSize=12\n"
        "ActiveFontSize=12\nActivateActions=" + commands({"MIC ON", "SHOW TEXT Guest in the studio"}) +
        "\nDeactivateActions=" + commands({"MIC OFF"}) + "\n";
    // Entries that appear twice differ only in name and page. Each entry gets a fresh object and
    // dialog, so nothing carries over from one picture to the next.
    const TDialogShot dialogs[] = {
        {"Time", "TimeFormat=dddd, dd.mm.yyyy\nTextFormat=Today is %s\nFontSize=16\n", "screen-object-time-settings", 0},
        {"StaticText", "Text=Morning Show with Anna\nClickCommand=SHOW TEXT Back at nine\nFontSize=16\n",
         "screen-object-static-text-settings", 0},
        {"OnAirStatus", "OnAirFontSize=16\nOffAirFontSize=16\n", "screen-object-status-settings", 0},
        {"LEDClock", "DotColor=Green\n", "screen-object-led-clock-settings", 0},
        {"Image", "Filename=" + logo + "\n", "screen-object-image-settings", 0},
        {"MixEditor", "ItemCount=4\nAutoZoom=off\n", "screen-object-mix-editor-settings", 0},
        {"WebBrowser", "URL=https://traffic.example/now\nRemoteID=WEB\n", "screen-object-web-page-settings", 0},
        {"Button", stationID, "screen-object-button-settings", 0},
        {"Button", stationID, "screen-object-button-settings-actions", 1},
        {"ExtendedButton", guestMic, "screen-object-extended-button-settings", 0},
        {"ExtendedButton", guestMic, "screen-object-extended-button-settings-actions", 1},
        {"PlayerCountdown", "CountdownType=Remain\nOnlyMostRecentPlayer=on\nEOFWarningAfterEffectiveEnd=on\nFontSize=18\nAutoHide=on\n",
         "screen-object-player-countdown-settings", 0},
        {"PlayerCountdown", "CountdownType=Remain\nOnlyMostRecentPlayer=on\nEOFWarningAfterEffectiveEnd=on\nFontSize=18\nAutoHide=on\n",
         "screen-object-player-countdown-settings-countdown", 1},
        {"CommentViewer", "FontName=DejaVu Sans\nFontSize=12\nBackgroundColor=#FFFBE6\n",
         "screen-object-comment-viewer-settings", 0},
    };
    for (const TDialogShot& shot : dialogs) {
      // The object exists only for its dialog and is not added to the main window.
      auto object = std::dynamic_pointer_cast<IToolWindow>(
          instance->GetFactory().CreateObjectByClassID(IToolWindow::IID, shot.ClassID));
      IConfigValuesPtr values = TConfigStringList::Create();
      values->SetText(shot.Settings);
      // The settings must be on the object before its dialog is created and loaded, or the dialog
      // would show defaults.
      object->SetConfig(values);
      auto adapter = FindConfigFormAdapter(*instance, object);
      // An object without a settings dialog is passed over, and its picture is simply not made.
      if (!adapter) continue;
      // The adapter hands back a plain pointer, which the unique_ptr takes over. No Qt parent is
      // given, so there is no second owner. Being declared after the object, the dialog is
      // destroyed before it.
      std::unique_ptr<TBaseConfigForm> dialog(adapter->CreateConfigForm(nullptr, *instance, object, nullptr));
      dialog->Load();
      // Only dialogs of this base have the tabs to choose from. For others the page number has no
      // effect.
      if (auto* toolDialog = dynamic_cast<TBaseToolWindowConfigForm*>(dialog.get()))
        toolDialog->Pages()->setCurrentIndex(shot.Page);
      // The extended button shown on its "Active" state, the one a presenter looks for.
      if (auto* extended = dynamic_cast<TSKButtonToolWindowConfigForm*>(dialog.get()))
        extended->StateTabs()->setCurrentIndex(bsActive);
      RunShotsEvents(200);
      iSave(*dialog, shot.Name);
    }

    // The playout's text objects in a column of the tools window while the
    // morning's songs play: what the players have left, their ramps, the
    // next event and fixed time, a text with variables and a presenter's note.
    {
      IEventListItemPtr news = CreateEventListItem(*instance);
      // Times are counted in days, so 7.0 / 1440 is seven minutes. The event keeps only hour and
      // minute and starts at second 0, which puts it six to seven minutes ahead: at 08:10:40 the
      // sum is 08:17:40 and the event falls on 08:17:00.
      const TDateTime newsAt = instance->FakeNow() + 7.0 / 1440;
      // The fields are set between BeginUpdate and EndUpdate as one change, and the event joins
      // the list only once it is complete.
      news->BeginUpdate();
      news->SetHour(FormatDateTimeText("h", newsAt));
      news->SetMinute(FormatDateTimeText("n", newsAt));
      news->SetSecond("0");
      news->SetDescription("News");
      news->EndUpdate();
      engine->GetEventList()->Add(news);
      auto hard = DesignedLayoutItem(*instance, song, "Top of the Hour", "", 20);
      const TDateTime hardAt = instance->FakeNow() + 12.5 / 1440;
      hard->SetTiming(timHard);
      // A fixed time is a time of day, so the whole days are taken off and the fraction is kept.
      // 06:00 gives 0.25. This also holds across midnight: 12.5 minutes after 23:50 leaves
      // 00:02:30 of the next day.
      hard->SetFixTime(hardAt - std::floor(hardAt));
      // Goes to the end of the playlist that is on air, which gives the fixed time countdown
      // something to count to.
      control->Add(hard);
      RunShotsEvents(500);
      QWidget column;
      column.resize(340, 560);
      auto* layout = new QVBoxLayout(&column);
      layout->setContentsMargins(4, 4, 4, 4);
      layout->setSpacing(4);
      struct TObjectShot {
        const char* ClassID;
        const char* Settings;
      };
      // The time objects put their value where %s stands in TextFormat. The order here is the
      // order from top to bottom in the column.
      const TObjectShot objects[] = {
          {"PlayerCountdown", "CountdownType=Remain\nFontSize=22\nBackgroundColor=#202830\nFontColor=#F0F0F0\n"
                              "TextFormat=Left %s\nBorderWidth=2\n"},
          {"PlayerCountdown", "CountdownType=Elapsed\nOnlyMostRecentPlayer=on\nFontSize=16\nTextFormat=Played %s\n"},
          {"PlayerCountdown", "CountdownType=Duration\nFontSize=16\nBackgroundColor=#FFE9A8\nTextFormat=Length %s\n"},
          {"NextEvent", "FontSize=16\nTextFormat=Next event at %s\n"},
          {"EventCountdown", "FontSize=16\nTextFormat=News in %s\n"},
          {"FixedTimeCountdown", "FontSize=16\nTextFormat=Fixed time in %s\nBackgroundColor=#D8ECFF\n"},
          {"DynamicText", "Text=%X - %h:%m\nFontSize=14\nAlignment=Left\n"},
          {"CommentViewer", "FontSize=11\n"},
      };
      // Holds the objects until the picture is taken, as the column knows only their forms.
      // Declared after the column, it is destroyed first. The other way round, the column would
      // delete its child forms while the objects still exist.
      std::vector<IToolWindowPtr> kept;
      for (const TObjectShot& o : objects) {
        auto object = std::dynamic_pointer_cast<IToolWindow>(
            instance->GetFactory().CreateObjectByClassID(IToolWindow::IID, o.ClassID));
        // A class the factory does not know leaves a gap in the column, not a failed scene.
        if (!object) continue;
        IConfigValuesPtr values = TConfigStringList::Create();
        values->SetText(o.Settings);
        object->SetConfig(values);
        // Hides the main window's variable of the same name inside this loop. After the loop, form
        // means the main window again.
        TBaseToolWindowForm* form = object->GetForm();
        // Turns the object's own window into a child of the column. Qt hides a widget when its
        // parent changes, which is why show is called on it further down.
        form->setParent(&column);
        form->SetActive(true);
        if (auto* viewer = dynamic_cast<TCommentViewerToolWindowForm*>(form)) {
          viewer->SetText("Guest: Maria Lind, author of \"Northern Light\".\nAsk about the reading on Friday, "
                          "8 pm at the city library.\nDo not mention the film.");
          // The stretch factor of 1 gives the comment viewer the height that the other objects,
          // fixed at their preferred height, leave free.
          layout->addWidget(form, 1);
        } else {
          form->setFixedHeight(form->GetPreferredHeight());
          layout->addWidget(form);
        }
        form->show();
        // Fills in the text right away, without waiting for the object's next update of its own.
        if (auto* text = dynamic_cast<TBaseTextToolWindowForm*>(form)) text->UpdateText();
        kept.push_back(object);
      }
      column.show();
      RunShotsEvents(300);
      iSave(column, "screen-objects-playout-texts");
    }

    // The console as a presenter leaves it: a few commands typed, one of them
    // unknown, and what the studio's remotes ran meanwhile.
    TRemoteControlConsoleForm console(*instance);
    console.resize(760, 380);
    console.show();
    // The commands go through the console's box and Execute, as if typed. "AUTOMATON" has to stay
    // misspelled, because the picture is to show how the console answers an unknown command. The
    // LAYOUT MOVE command names the place the cartwall already has in the layout file, so it does
    // not disturb the window.
    for (const char* typed : {"MIC ON", "SHOW TEXT Traffic and Weather", "AUTOMATON 1 NEXT", "LAYOUT MOVE Cartwall 0 540"}) {
      console.CommandBox()->setCurrentText(typed);
      console.Execute();
      RunShotsEvents(300);
    }
    // Sent to the router directly and not through the box, so it stands for a command that came
    // from somewhere else.
    router->ExecuteCommand("CARTWALL 1 START");
    RunShotsEvents(300);
    // Left in the box without Execute. The picture shows a command being typed, and the studio
    // stays on air.
    console.CommandBox()->setCurrentText("OFF AIR");
    iSave(console, "remote-control-console");

    // The skin editor on a station's skin, the caret on a colour.
    {
      TSkinEditorHelperWindowForm skinEditor(*instance);
      skinEditor.Editor()->setPlainText(
          "; Studio B, morning show\n[Colors]\nButtonBorder=#C0C0C0\nButtonBorderHover=#1E88E5\n"
          "ButtonActiveBackground=Red\n\n[Colors.Dark]\nButtonBorder=#263238\n\n[Toolbar]\nHideCartwall=on\n"
          "\n[Playlist]\nRowHeight=22\nFontName=DejaVu Sans\n");
      // Blocks count from 0, so block 4 is the fifth line, "ButtonActiveBackground=Red". A line
      // added above it in the text would move the caret to another entry.
      QTextCursor cursor(skinEditor.Editor()->document()->findBlockByNumber(4));
      skinEditor.Editor()->setTextCursor(cursor);
      skinEditor.show();
      RunShotsEvents(200);
      iSave(skinEditor, "skin-editor");
      // With the mark cleared, the text counts as unchanged when the editor goes at the end of the
      // block.
      skinEditor.Editor()->document()->setModified(false);
    }

    // The file tagger on the station's audio folder, a file open for tagging.
    {
      TTagFilesForm tagger(*instance);
      // The folder holds the two tone files written at the start, which gives the browser
      // something to list.
      tagger.BrowserHost()->OpenHotDirectory((root / "audio").string());
      tagger.resize(1008, 621);
      tagger.show();
      IPlaylistPtr chosen = instance->GetFactory().CreatePlaylist();
      // Title and artist exist only on this item. The tone file itself is not given any tags here.
      chosen->Add(DesignedLayoutItem(*instance, song, "Blue Morning", "The Harbour Lights", 270));
      tagger.EditItemOfPlaylist(chosen);
      RunShotsEvents(500);
      iSave(tagger, "file-tagger");
    }

    // Set before the close, so the window already knows of it when its close event arrives.
    form->SetSessionEnding();
    form->close();
    cartwall->StopAllPlayers();
    control->AutomationStop();
    // Lets notifications from the stopped players be delivered while the window they may concern
    // still exists.
    RunShotsEvents(200);
    // Destroys the window ahead of the playout. The end of the block then lets go of the engine,
    // the cartwall and the playlist control before both are finalized.
    form.reset();
  }
  // The playout ends before the instance it runs in, the reverse of the start.
  playout->FinalizePlayout();
  instance->Finalize();
}

}  // namespace skarvel
