// The playout's main window for the screenshot program: a morning playlist
// on air in automation on the no-audio device, a cart playing on the
// cartwall, at 1280 x 720 and at 1920 x 1080, light and dark; its menus
// open; the tools window and the password prompt. The playout runs on the
// real clock like the program's other instances here.
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <utility>

#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Framework/ListModel.h"
#include "GUI/Main/AutoMainForm.h"
#include "GUI/Main/MainTools.h"
#include "GUI/Main/PasswordCheck.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/PlaylistWindow.h"
#include "GUI/Framework/SkinManager.h"
#include "GUI/Framework/ToolWindow.h"
#include "Classes/core/TimeValues.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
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


// One cart on the wall: its title and the grid cell it is put into, column first.
struct TMainFormCart {
  const char* Title;
  TGridPoint Cell;
};

// The cells fill columns 0 to 5 of rows 0 and 1, the 6 by 2 grid that SaveMainFormScreenshots
// writes into Skarvel.ini. More carts need a larger grid there.
constexpr TMainFormCart kMainFormCarts[] = {
    {"Station ID", {0, 0}},   {"News Intro", {1, 0}},    {"Weather Sting", {2, 0}}, {"Traffic Bed", {3, 0}},
    {"Applause", {4, 0}},     {"Drum Roll", {5, 0}},     {"Air Horn", {0, 1}},      {"Coming Up Next", {1, 1}},
    {"Ad Break Bumper", {2, 1}}, {"Winner Fanfare", {3, 1}}, {"Top of the Hour", {4, 1}}, {"Birthday Song", {5, 1}},
};

// A studio clock docked in the tools window: the time of the station's clock in large figures.
class TShotsStudioClock : public TBaseToolWindowForm {
  SKARVEL_TOOL_WINDOW_FORM(TShotsStudioClock, TBaseToolWindowForm)
public:
  // The class id must equal the Type entry written to screenobjects.ini below, which is how the
  // main window comes to show this clock.
  static void DescribeClass(TClassDescription& d) { d.ClassID("ShotsStudioClock").Description("Studio Clock"); }
  explicit TShotsStudioClock(IInstanceData& iInstance) : TBaseToolWindowForm(iInstance) {
    auto* layout = new QVBoxLayout(MainPanel());
    // The time is read once, when the window is built; the label does not tick, so later pictures
    // show the same time.
    auto* time = new QLabel(QString::fromStdString(FormatDateTimeText("hh:nn:ss", iInstance.FakeNow())), MainPanel());
    QFont font = time->font();
    font.setPointSize(32);
    font.setBold(true);
    time->setFont(font);
    time->setAlignment(Qt::AlignCenter);
    layout->addWidget(time);
  }
  int GetPreferredHeight() override { return 80; }
};

// Makes a playlist item with its own title and length on a sound file shared with others. Carts
// pass an empty artist.
std::shared_ptr<TFilePlaylistItem> MainFormItem(IInstanceData& iInstance, const std::string& iFile,
                                                const std::string& iTitle, const std::string& iArtist, double iSeconds) {
  auto item = CreateInstanceObject<TFilePlaylistItem>(iInstance);
  item->SetFilename(iFile);
  item->SetTitle(iTitle);
  item->SetArtist(iArtist);
  item->SetDuration(iSeconds);
  // The shared tone ends where the song would.
  item->SetCuePosition(ptCueOut, iSeconds);
  return item;
}

// A popup menu as the presenter sees it dropped down.
void SaveMenu(QMenu& iMenu, const std::string& iName, const TSaveScreenshot& iSave) {
  // popup() returns at once, where exec() would wait for a choice; the events run next let the
  // menu be drawn before it is saved.
  iMenu.popup(QPoint(0, 0));
  RunShotsEvents(50);
  iSave(iMenu, iName);
  iMenu.hide();
}

}  // namespace

// Stores the main window's place in the configuration, so it must run before the window is
// created. Without a configuration it does nothing.
void SaveShotsMainWindowPlace(IInstanceData& iInstance, int iWidth, int iHeight) {
  IConfigurationPtr config = iInstance.GetConfig();
  if (!config) return;
  for (const auto& [name, value] : {std::pair{"Left", 0}, {"Top", 0}, {"Width", iWidth}, {"Height", iHeight}})
    config->WriteInteger("position", "MainWindow", name, value);
  // A maximised window would ignore the width and height just written.
  config->WriteOnOff("position", "MainWindow", "Maximized", false);
}

// Works on a folder and an instance of its own, apart from the ones in main. The order matters:
// settings and sound files first, then modules and instance, then the playout, its items and the
// window. The end takes them down in reverse.
void SaveMainFormScreenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave) {
  const fs::path root = fs::path(iRootFolder) / "mainform";
  fs::create_directories(root / "config");
  fs::create_directories(root / "audio");
  // All settings files are written before the instance is created, so that it starts with them.
  std::ofstream(root / "config" / "bass.ini") << "[NoAudio]\nClockSource=BassDevice0\n";
  std::ofstream(root / "config" / "Skarvel.ini") << "[Cartwall]\nPlayerCountX=6\nPlayerCountY=2\n";
  // A steady AUTO button: the shot may not catch it dark in its blink.
  std::ofstream(root / "config" / "gui.ini") << "[ControlBar0]\nAutomationFlash=off\n";
  // The placement is written through its enum key, so the text stays right if the key is renamed;
  // the Type must match the clock's class id.
  std::ofstream(root / "config" / "screenobjects.ini")
      << "[ScreenObject0]\nType=ShotsStudioClock\nPosition=" << TEnum<TToolWindowPlacement>::ToKey(twcToolsWindowFill)
      << "\nCustomCaption=Studio Clock\n";
  // One song-long tone serves every item; each keeps its own length.
  const std::string song = (root / "audio" / "song.wav").string();
  WriteToneFile(song, 270);
  const std::string cartFile = (root / "audio" / "cart.wav").string();
  WriteToneFile(cartFile, 20);
  // Declared before the instance and so destroyed after it: the module list stays in force for as
  // long as the instance needs it.
  TModuleClassListScope modules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                 MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                 MakeModuleClass<TCoreGUIModule>(), MakeModuleClass<TCartwallGUIModule>(),
                                 MakeModuleClass<TPlayoutGUIModule>()}};
  TInstanceSettings settings;
  settings.RootFolder = root.string();
  settings.InstanceName = "Studio A";
  auto instance = std::make_shared<TInstanceData>(settings);
  instance->Initialize();
  // Registered before the main window is created, since the window has to find the class named in
  // screenobjects.ini.
  instance->GetFactory().RegisterClass(IToolWindow::IID, ToolWindowAdapter<TShotsStudioClock>(), 0);
  auto playout = std::dynamic_pointer_cast<IPlayoutModule>(instance->GetModules()->Find(IPlayoutModule::IID, true));
  playout->InitializePlayout();
  {
    // The inner block lets go of the engine, the controls and the window before the playout is
    // finalized.
    auto engine = playout->GetEngine();
    auto control = std::dynamic_pointer_cast<IPlaybackControlOperations>(engine->GetPlaybackControl(0));
    for (const auto& s : kMorningPlaylist) control->Add(MainFormItem(*instance, song, s.Title, s.Artist, s.Duration));
    auto cartwall = engine->GetCartwallControl();
    auto page = cartwall->GetActivePage();
    page->SetCaption("Morning Show");
    for (const auto& cart : kMainFormCarts) {
      // Each cart gets a playlist of its own with a single item, whose 20 seconds match the length
      // of the cart's tone.
      IPlaylistPtr items = instance->GetFactory().CreatePlaylist();
      items->Add(MainFormItem(*instance, cartFile, cart.Title, "", 20));
      page->AddPlaylistItems(items, cart.Cell, false);
    }
    instance->SetOnAir(true);
    SaveShotsMainWindowPlace(*instance, 1280, 720);
    std::unique_ptr<TMainForm> form = CreatePlayoutMainForm(*instance);
    form->resize(1280, 720);
    form->show();
    RunShotsEvents(300);
    control->SetAutomation(true);
    control->AutomationPlay();
    // The opener and the first song have played; the weather is on air.
    for (int played = 0; played < 2; ++played) {
      RunShotsEvents(1200);
      control->AutomationNext();
    }
    page->GetPlayerControl(1)->Play();
    // A longer run, so that the playlist item and the cart are visibly under way in the picture.
    RunShotsEvents(4000);
    // Selects the seventh row, away from the item on air, so that selection and playing item can
    // be told apart.
    form->PlaylistWindow(0)->View().setCurrentIndex(form->PlaylistWindow(0)->View().Model().index(6, 0));
    RunShotsEvents(300);
    iSave(*form, "main-window");
    // The same window is resized instead of building a second one; the events run afterwards let
    // its layout settle before the shot.
    form->resize(1920, 1080);
    RunShotsEvents(500);
    iSave(*form, "main-window-1920x1080");
    GetInstanceSkinManager(*instance)->SetMode(smDark);
    RunShotsEvents(500);
    iSave(*form, "main-window-dark");
    // Back to light and to the first size, so the menus and the tools window are not taken in the
    // dark skin.
    GetInstanceSkinManager(*instance)->SetMode(smLight);
    form->resize(1280, 720);
    RunShotsEvents(300);
    // A menu is a window of its own and does not appear in a picture of the main window, so each
    // is opened and saved by itself.
    SaveMenu(*form->Menu(mmAbout), "main-window-about-menu", iSave);
    SaveMenu(*form->Menu(mmSave), "main-window-save-menu", iSave);
    SaveMenu(*form->Menu(mmOpen), "main-window-open-menu", iSave);
    SaveMenu(*form->Menu(mmInsert), "main-window-insert-menu", iSave);

    iSave(*form->ToolsWindow(), "main-tools-window");
    TPasswordCheckForm password;
    // A filled field puts the masking to the test: the save function of this program reports a
    // secret that can be read.
    password.PasswordEdit()->setText("secret");
    iSave(password, "password-check-dialog");

    // The window is told that the session ends before it is closed; only then are the carts and
    // the automation stopped.
    form->SetSessionEnding();
    form->close();
    cartwall->StopAllPlayers();
    control->AutomationStop();
    RunShotsEvents(200);
    // Destroys the window while the engine and the playout still exist, before FinalizePlayout
    // below.
    form.reset();
  }
  playout->FinalizePlayout();
  instance->Finalize();
}

}  // namespace skarvel
