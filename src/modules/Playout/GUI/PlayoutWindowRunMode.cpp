#include "modules/Playout/GUI/PlayoutWindowRunMode.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "Classes/core/ConnectionLimits.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/text/Tools.h"
#include "GUI/Browsers/BrowserHost.h"
#include "GUI/Config/ConfigRunMode.h"
#include "GUI/Main/AutoMainForm.h"
#include "GUI/Main/LayoutMainForm.h"
#include "GUI/Main/SkinEditor.h"
#include "GUI/Player/PlayerForm.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Framework/ClockTimer.h"
#include "GUI/Framework/RunModeWindow.h"
#include "GUI/Framework/SVGCache.h"
#include "GUI/Framework/SystemLogViewer.h"
#include "Instance/core/HeadlessRun.h"
#include "Instance/core/StopDeadline.h"
#include "Instance/services/PlayoutLayout.h"
#include "Playlist/FileNames.h"
#include "modules/Playout/OrdinaryPlayerControl.h"
#include "modules/Playout/PlayoutEngine.h"

namespace skarvel {

namespace {

void PlayoutWindowLog(IInstanceData& iInstance, TLogCategory iCategory, const std::string& iText) {
  if (auto log = iInstance.GetSystemLog()) log->Log(iCategory, iText);
}

std::shared_ptr<TPlayoutModule> PlayoutModuleOf(IInstanceData& iInstance) {
  auto modules = iInstance.GetModules();
  return modules ? std::dynamic_pointer_cast<TPlayoutModule>(modules->Find(IPlayoutModule::IID, false)) : nullptr;
}

// An abstract socket address: a leading zero byte, then the name (no file).
socklen_t BeaconAddress(const std::string& iName, sockaddr_un& oAddress) {
  std::memset(&oAddress, 0, sizeof oAddress);
  oAddress.sun_family = AF_UNIX;
  const size_t length = std::min(iName.size(), sizeof(oAddress.sun_path) - 1);
  std::memcpy(oAddress.sun_path + 1, iName.data(), length);
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

}  // namespace

std::string PlayoutWindowName(const std::string& iRootFolder) {
  std::string folder = iRootFolder;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return "Skarvel " + StringToMD5Hex(QString::fromStdString(folder).toUpper().toStdString());
}

TPlayoutWindowBeacon::TPlayoutWindowBeacon(const std::string& iName) : fName(iName) {}

TPlayoutWindowBeacon::~TPlayoutWindowBeacon() {
  delete fNotifier;
  if (fSocket >= 0) close(fSocket);
}

bool TPlayoutWindowBeacon::Listen(std::string& oFailure) {
  fSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address;
  const socklen_t length = BeaconAddress(fName, address);
  if (fSocket < 0 || bind(fSocket, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fSocket, 4) != 0) {
    oFailure = std::strerror(errno);
    if (fSocket >= 0) close(fSocket);
    fSocket = -1;
    return false;
  }
  // Its spare descriptor is taken while there are descriptors to take.
  fBackoff = std::make_unique<TAcceptBackoff>();
  fNotifier = new QSocketNotifier(static_cast<qintptr>(fSocket), QSocketNotifier::Read);
  connect(fNotifier, &QSocketNotifier::activated, this, [this] { Accept(); });
  return true;
}

void TPlayoutWindowBeacon::Accept() {
  const int peer = accept4(fSocket, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) {
    const int error = errno;
    if (!TAcceptBackoff::IsExhaustion(error)) return;
    // Out of descriptors the socket stays readable and the notifier would
    // fire again at once, keeping the window's thread busy: the waiting
    // ring is shed (it hears at once), and the notifier rests a moment.
    std::string report;
    const int pause = fBackoff->Failed(fSocket, error, report);
    fNotifier->setEnabled(false);
    TClockTimer::singleShot(pause, this, [this] { fNotifier->setEnabled(true); });
    return;
  }
  std::string report;
  fBackoff->Succeeded(report);
  // Only a process of the same user may ring: another user's process could
  // otherwise pull this window to the front at will.
  ucred credentials{};
  socklen_t size = sizeof credentials;
  const bool sameUser =
      getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == getuid();
  // A ringer that gave up already must not end this process with SIGPIPE.
  if (sameUser) (void)!send(peer, "OK\n", 3, MSG_NOSIGNAL | MSG_DONTWAIT);
  close(peer);
  if (sameUser) emit Rung();
}

bool TPlayoutWindowBeacon::Ring(const std::string& iName) {
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_un address;
  const socklen_t length = BeaconAddress(iName, address);
  bool answered = false;
  // A playout whose window hangs does not hang the second start with it.
  const timeval patience{10, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), length) == 0) {
    char reply[3] = {};
    answered = read(s, reply, sizeof reply) == 3 && std::memcmp(reply, "OK\n", 3) == 0;
  }
  close(s);
  return answered;
}

std::unique_ptr<TMainForm> CreatePlayoutMainForm(IInstanceData& iInstance, bool iDesigner) {
  auto module = PlayoutModuleOf(iInstance);
  IPlayoutEnginePtr engine = module ? module->GetEngine() : nullptr;
  // A station that keeps a designed layout gets it while the layout-and-skin
  // module is loaded; the others the automatic one.
  std::error_code missing;
  std::unique_ptr<TMainForm> form;
  if (iDesigner || (HasLayoutSkinModule(iInstance) &&
                    std::filesystem::exists(LayoutFileName(GetConfigFolder(iInstance)), missing))) {
    auto layout = std::make_unique<TLayoutMainForm>(iInstance, engine);
    layout->SetDesignerMode(iDesigner);
    form = std::move(layout);
  } else {
    form = std::make_unique<TAutoMainForm>(iInstance, engine);
  }
  TBaseBrowserHostForm* host = CreateBrowserHost(form.get(), iInstance);
  // The host's positions are the window's insert modes, in the same order.
  static_assert(int{ipAuto} == int{bimKeyboard} && int{ipCursor} == int{bimInsertionPoint} &&
                int{ipNext} == int{bimBeforeNext} && int{ipTop} == int{bimTop} && int{ipBottom} == int{bimEnd});
  host->OnInsert = [window = form.get()](QWidget*, const IPlaylistPtr& iItems, TInsertPosition iPosition) {
    window->InsertItemsFromBrowser(iItems, static_cast<int>(iPosition));
  };
  host->LoadDefaultPreset();
  form->SetBrowserHost(host);
  return form;
}

void TPlayoutGUIModule::DescribeModule(TModuleDescription& d) {
  d.HiddenModule();
  d.ProvidesMainWindow<TPlayoutWindowMainWindow>(
      "playout", 100, {"plays the playlists on the configured outputs, in its window when there is a display", {}});
  d.ProvidesMainWindow<TDesignerWindowMainWindow>(
      "designer", 100,
      {"the playout in its designed layout with the layout designer beside it, which saves layout.ini (needs a "
       "display)",
       {}});
}

void TPlayoutGUIModule::Initialize() {
  TModule::Initialize();
  DeclareCommands(TMainForm::CommandSet());
  DeclareCommands(TLayoutMainForm::LayoutCommandSet());
  // The words of the windows inside it are known before the windows are
  // there, so that command pickers and remotes' dialogs offer them.
  DeclareCommands(TBaseBrowserHostForm::CommandSet());
  if (auto layout = Instance().GetService<IPlayoutLayout>()) {
    const TPlayoutConfig config = layout->GetPlayoutConfig();
    for (int i = 0; i < std::min(config.PlaybackControlCount, 32); ++i) {
      const int players = config.PlayerCount[static_cast<size_t>(i)];
      DeclareCommands(TPlaybackTreeView::CommandSet(i, players));
      for (int p = 0; p < players; ++p) DeclareCommands(TOrdinaryPlayerForm::CommandSet(PlayerCommandID(i, p)));
    }
  }
}

void TPlayoutWindowMainWindow::Run(const IStringsPtr& iParameters) {
  if (!GUIDisplayAvailable()) {
    TPlayoutMainWindow::Run(iParameters);
    return;
  }
  fWindowed = true;
  fExitCode = 1;
  const std::string name = PlayoutWindowName(Instance().GetRootFolder());
  std::string holder;
  if (!fLock.Acquire(Instance().GetRootFolder(), holder)) {
    // The first one shows its window; this start ends without a word.
    if (TPlayoutWindowBeacon::Ring(name)) {
      fExitCode = 0;
      return;
    }
    ReportHeadlessFailure("a playout already runs on the root folder " + Instance().GetRootFolder() + " (" + holder +
                          ")");
    return;
  }
  std::string title = Instance().GetInstanceName();
  TWindowedRunModeScope scope(Instance(), title.empty() ? "Skarvel" : title);
  TSVGCatalogue::Instance().LoadCustomImages(GetProgramFolder() + "images");
  TPlayoutWindowBeacon beacon(name);
  if (std::string failure; !beacon.Listen(failure))
    PlayoutWindowLog(Instance(), lcWarning, "A second start cannot find this playout's window: " + failure);

  auto module = PlayoutModuleOf(Instance());
  if (!module) {
    ReportHeadlessFailure("the playout module is missing");
    return;
  }
  module->InitializePlayout();
  auto engine = module->GetEngineObject();
  // SIGTERM and SIGINT close the window as a session end does: no question.
  THeadlessStopSignal stop;
  std::unique_ptr<TMainForm> form;
  try {
    form = CreatePlayoutMainForm(Instance(), DesignerMode());
  } catch (const std::exception& e) {
    ReportHeadlessFailure(e.what());
    module->FinalizePlayout();
    return;
  }
  form->setAttribute(Qt::WA_DeleteOnClose, false);
  form->OnFirstShow = [this, engine, &form] {
    if (engine) {
      StartPlayoutContent(Instance(), *engine, false);
      // The "Startup" actions run once the first showing has completed.
      QTimer::singleShot(0, form.get(), [this] { RunStartupActions(Instance()); });
    }
    TLiveSystemLogViewerForm::CheckStartupErrors(Instance(), true);
  };
  QObject::connect(&beacon, &TPlayoutWindowBeacon::Rung, form.get(), [&] {
    PlayoutWindowLog(Instance(), lcInfo, "Another start on this root folder brought the playout window to the front");
    form->showNormal();
    form->raise();
    form->activateWindow();
  });
  QSocketNotifier stopNotifier(static_cast<qintptr>(stop.ReadHandle()), QSocketNotifier::Read);
  QObject::connect(&stopNotifier, &QSocketNotifier::activated, form.get(), [&] {
    char byte;
    if (read(stop.ReadHandle(), &byte, 1) != 1) return;
    stopNotifier.setEnabled(false);
    ArmStopDeadline();
    PlayoutWindowLog(Instance(), lcInfo, "Playout stopping on request");
    form->SetSessionEnding();
    form->close();
  });
  form->show();
  {
    int players = 0;
    for (int i = 0; i < form->PlaylistWindowCount(); ++i) players += form->PlayerPanelCount(i);
    PlayoutWindowLog(Instance(), lcInfo,
                     "Playout window open: " + std::to_string(form->PlaylistWindowCount()) + " playlist(s), " +
                         std::to_string(players) + " player(s)" + (form->CartwallWindow() ? ", the cartwall" : ""));
  }
  QApplication::setQuitOnLastWindowClosed(false);
  QObject::connect(form.get(), &TMainForm::Closed, qApp, &QApplication::quit, Qt::QueuedConnection);
  fExitCode = QApplication::exec();
  stopNotifier.setEnabled(false);
  form.reset();
  StopPlayoutContent(Instance());
  module->FinalizePlayout();
}

}  // namespace skarvel
