// The dotted studio clock browser, the navigation-pane host in a skin of the
// station's colours, and the playlist window with a container and commented
// items expanded. On an instance of their own on the real clock.
#include <QApplication>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <memory>

#include "GUI/Browsers/BrowserHost.h"
#include "GUI/Browsers/ClockBrowsers.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/PlaylistWindow.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "Playlist/ItemTools.h"
#include "app/screenshots/Scenes.h"
#include "modules/Playout/PlaybackControl.h"
#include "modules/Playout/PlaybackTestSupport.h"

namespace skarvel {

namespace {
// Lets Qt deliver paint, timer and queued events for the given time while the caller waits. The
// single shot ends a local loop, so control comes back here and the application goes on running.
// The loop is also the timer's context object.
void RunBrowsers2ShotsEvents(int iMilliseconds) {
  QEventLoop loop;
  QTimer::singleShot(iMilliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// Builds an item with the four values a playlist row needs and returns it without adding it
// anywhere. The caller puts it into the playback control or into a plain playlist, and can still
// set more on it first, as is done with the comment below.
std::shared_ptr<test::TTestSong> Browsers2ShotsSong(IInstanceData& iInstance, const char* iTitle, const char* iArtist,
                                                     TPlaylistItemType iType, TTimeValue iDuration) {
  auto item = CreateInstanceObject<test::TTestSong>(iInstance);
  item->SetTitle(iTitle);
  item->SetArtist(iArtist);
  item->SetItemType(iType);
  item->SetDuration(iDuration);
  return item;
}
}  // namespace

void SaveBrowsers2Screenshots(const std::string& iRootFolder, const TSaveScreenshot& iSave) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(iRootFolder) / "browsers2";
  // Creates the parent folder as well and accepts one that exists. It has to come before the skin
  // file is written, because an ofstream doesn't create folders.
  fs::create_directories(root / "config");
  // The station's colours for the browser pane.
  std::ofstream(root / "config" / "skin.ini") << "[Browser]\n"
                                                 "HeaderColor=#1F4E79\n"
                                                 "HeaderFontColor=#FFFFFF\n"
                                                 "ButtonColor=#DCE6F1\n"
                                                 "ButtonColorTo=#C5D5E8\n"
                                                 "ButtonSelectedColor=#F4B183\n"
                                                 "ButtonHotColor=#F8CBAD\n"
                                                 "ButtonSeparatorColor=#8EA9C1\n"
                                                 "FrameColor=#1F4E79\n"
                                                 "NavPanelFontColor=#1F3A5F\n";
  // Declared before the instance and therefore destroyed after it, so the class list is in place
  // from Initialize to Finalize.
  TModuleClassListScope modules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TCoreGUIModule>()}};
  TInstanceSettings settings;
  settings.RootFolder = root.string();
  settings.InstanceName = "Studio A";
  auto instance = std::make_shared<TInstanceData>(settings);
  // Runs after skin.ini is on disk and the module classes are listed. Finalize at the end is its
  // counterpart, and the forms in between live in inner blocks so that they are gone by then.
  instance->Initialize();
  {
    TLEDClockBrowserForm clock(nullptr, *instance, {});
    clock.resize(340, 340);
    clock.show();
    // The picture is taken after 300 ms of events, which gives the shown form time to lay itself
    // out and paint.
    RunBrowsers2ShotsEvents(300);
    iSave(clock, "browser-led-clock");
  }
  {
    TNewBrowserHostForm host(nullptr, *instance, {});
    host.AddBrowser(new TClockBrowserForm(nullptr, *instance, {}));
    // Kept in a variable, unlike the clock before it, because its text is set before the host
    // takes it.
    auto* comments = new TCommentViewerBrowserForm(nullptr, *instance, {});
    comments->Comment()->setPlainText("Back-announce the Harbour Lights set; tease the traffic at half past.");
    host.AddBrowser(comments);
    // Gives this clock a caption of its own; the two browsers before it use default parameters.
    TBrowserCreateParams studio;
    studio.Caption = "Studio Clock";
    host.AddBrowser(new TLEDClockBrowserForm(nullptr, *instance, studio));
    host.resize(360, 560);
    host.show();
    RunBrowsers2ShotsEvents(300);
    iSave(host, "browser-host-navigation-pane-skin");
  }
  {
    TPlaybackControlClasses classes;
    // Every player the control asks for becomes a TFakePlayer. The first number is ignored, the
    // player number is passed on, and the lock is moved through so that the player works with the
    // mutex it was handed. The callback must be set before the control is built from these
    // classes.
    classes.CreatePlayer = [](IInstanceData& iInstance, int, int iPlayer, IMutexPtr iLock) {
      return IPlaylistPlayerControlPtr(CreateInstanceObject<test::TFakePlayer>(iInstance, iPlayer, std::move(iLock)));
    };
    auto control = CreateInstanceObject<TPlaybackControl>(*instance, 0, classes);
    control->Add(Browsers2ShotsSong(*instance, "Harbour Lights", "The Northern Quay", pitMusic, 214));
    // The hour is filled as a plain playlist first and then turned into one container item. Its
    // parts last 6 + 180 + 95 = 281.
    IPlaylistPtr hour = instance->GetFactory().CreatePlaylist();
    hour->Add(Browsers2ShotsSong(*instance, "Station ID Short", "", pitStationID, 6));
    hour->Add(Browsers2ShotsSong(*instance, "News on the Hour", "Studio A", pitNews, 180));
    hour->Add(Browsers2ShotsSong(*instance, "Weather and Traffic", "Studio A", pitNews, 95));
    IContainerPlaylistItemPtr container = CreateContainerFromPlaylist(*instance, hour, false);
    container->SetTitle("Top of the Hour");
    // Added second, so the container is row 1 of the window, which the selection below relies on.
    control->Add(container);
    auto commented = Browsers2ShotsSong(*instance, "Paper Kites Over Fjord Road", "Liv Amundsen", pitMusic, 247);
    commented->SetComment("Live session version; the outro runs into the jingle, talk after 0:12.");
    control->Add(commented);
    control->Add(Browsers2ShotsSong(*instance, "Sunday Drive", "Marla & The Lanterns", pitMusic, 198));
    control->Add(Browsers2ShotsSong(*instance, "Glass Houses", "Odd Remington", pitMusic, 231));
    {
      // The window has a block of its own, so it is destroyed before the control it displays is
      // released.
      TPlaylistWindow window(*instance, control);
      window.resize(1040, 560);
      window.show();
      // Polls until the model has a row for each of the control's items, five here, running events
      // for 20 ms at a time. After 50 rounds, about one second, it goes on regardless, so a slow
      // model can't hang the program.
      for (int i = 0; i < 50 && window.View().Model().rowCount() < control->GetCount(); ++i)
        RunBrowsers2ShotsEvents(20);
      // Comes after the wait, so that the rows to expand are there.
      window.View().SetAllRowsExpanded(true);
      // Row 1 counted from zero is the container, "Top of the Hour".
      window.View().setCurrentIndex(window.View().Model().index(1, 0));
      RunBrowsers2ShotsEvents(200);
      iSave(window, "playlist-window-expanded-rows");
    }
    // Gives up this reference while the instance is still initialized.
    control.reset();
  }
  instance->Finalize();
}

}  // namespace skarvel
