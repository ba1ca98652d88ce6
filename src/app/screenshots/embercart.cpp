// The Ember+ consumer dialog browsing a console over its own connection (a
// provider of ours on loopback, with a value changing while it watches), and
// the cartwall with peak meters on its playing carts and the trigger dialog
// with its further actions.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include "Classes/interfaces/FactoryInterface.h"
#include "GUI/Config/ActionConfigForms.h"
#include "Instance/actions/StandardActions.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/InstanceData.h"
#include "Instance/core/Modules.h"
#include "Playlist/FilePlaylistItem.h"
#include "app/screenshots/Scenes.h"
#include "lib/SimpleTCPClient/TCPConnection.h"
#include "lib/emberplus/EmberPlusProvider.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/Cartwall/CartwallItems.h"
#include "modules/Cartwall/CartwallModule.h"
#include "modules/Cartwall/GUI/CartwallForm.h"
#include "modules/Cartwall/GUI/CartwallItemConfigForms.h"
#include "modules/EmberPlus/GUI/EmberPlusConfigForms.h"
#include "modules/Playout/PlayoutModule.h"

namespace skarvel {

namespace {

namespace fs = std::filesystem;

// A console on loopback: our provider behind one accepted connection.
class TEmberCartConsole {
 public:
  // The port is left at zero, so the system picks a free one and getsockname reads it back. If
  // bind or listen fails, the port stays 0 and no thread is started, which the destructor allows
  // for. The send callback is set before the thread starts, so it is there when the client is
  // added.
  TEmberCartConsole() {
    fListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (::bind(fListener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fListener, 1) != 0) return;
    ::getsockname(fListener, reinterpret_cast<sockaddr*>(&address), &size);
    fPort = ntohs(address.sin_port);
    Provider.fKeepaliveInterval = 3600;
    Provider.fReadTimeout = 3600;
    Provider.fOnClientSendBytes = [this](void*, const std::string& iBytes) {
      // The provider is fed on the serving thread and changed from the scene's thread, so the link
      // is looked up under the mutex. Bytes sent before a client has connected are dropped. A
      // failed write is swallowed, because an exception that leaves a thread's function ends the
      // program.
      std::lock_guard<std::mutex> guard(fLinkMutex);
      if (fLink) try {
          fLink->Write(iBytes);
        } catch (const std::exception&) {
        }
    };
    fThread = std::thread([this] { Serve(); });
  }
  ~TEmberCartConsole() {
    // The order matters. The flag is raised first, then shutdown wakes a thread still waiting in
    // accept4, and Disconnect ends an open link. The mutex is released before the join, since the
    // thread may need it to finish a send. The listener is closed only after the join, so its
    // descriptor number cannot be reused while the thread still holds it.
    fStop = true;
    ::shutdown(fListener, SHUT_RDWR);
    {
      std::lock_guard<std::mutex> guard(fLinkMutex);
      if (fLink) fLink->Disconnect();
    }
    if (fThread.joinable()) fThread.join();
    ::close(fListener);
  }
  int Port() const { return fPort; }
  TEmberPlusProvider Provider;

 private:
  // Runs on fThread: accepts a single connection, registers it with the provider and passes on
  // what arrives until the client leaves or the destructor raises the flag. The console object's
  // own address serves as the client's key.
  void Serve() {
    const int socket = ::accept4(fListener, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0 || fStop) return;
    {
      std::lock_guard<std::mutex> guard(fLinkMutex);
      fLink = std::make_unique<TTCPConnection>(socket);
    }
    // Called after the lock is released and with the link in place. Anything the provider sends
    // while adding the client goes through the send callback, which takes the same non-recursive
    // mutex.
    Provider.AddClient(this);
    while (!fStop) {
      // The wait is kept short so that the stop flag is checked again between reads. No data can
      // mean either a quiet client or a lost one, so only a lost connection ends the loop.
      if (!fLink->WaitForData(50)) {
        if (!fLink->Connected()) break;
        continue;
      }
      const std::string bytes = fLink->ReadAvailable();
      if (!bytes.empty()) Provider.ClientDataReceived(this, bytes);
    }
    Provider.RemoveClient(this);
  }

  int fListener = -1;
  int fPort = 0;
  std::atomic<bool> fStop{false};
  std::mutex fLinkMutex;
  // Assigned once, under the mutex, by the serving thread and not replaced afterwards. That is why
  // Serve reads it without the lock, while the other thread's uses take it.
  std::unique_ptr<TTCPConnection> fLink;
  std::thread fThread;
};

// Runs the events until iDone holds, at most about iMilliseconds.
template <class F>
bool EmberCartAwait(F iDone, int iMilliseconds = 5000) {
  // Time is counted in steps of 20, not by a clock, so the default of 5000 allows 250 rounds. A
  // condition that already holds returns without running events. It is asked once more for the
  // result, so iDone must bear being called repeatedly.
  for (int waited = 0; waited < iMilliseconds && !iDone(); waited += 20) RunShotsEvents(20);
  return iDone();
}

// Finds a direct child by the exact text of its first column; a null parent means the top level of
// the tree. Returns null when there is none yet, which the caller uses to keep waiting.
QTreeWidgetItem* EmberCartChild(QTreeWidget* iTree, QTreeWidgetItem* iParent, const char* iName) {
  const int count = iParent ? iParent->childCount() : iTree->topLevelItemCount();
  for (int i = 0; i < count; ++i) {
    QTreeWidgetItem* item = iParent ? iParent->child(i) : iTree->topLevelItem(i);
    if (item->text(0) == iName) return item;
  }
  return nullptr;
}

void SaveEmberPlusMonitorShots(IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  TEmberCartConsole console;
  const std::pair<const char*, TGlowTreeValue> parameters[] = {
      {"Ruby/Sources/MIC1/States/Fader Result Start", TGlowTreeValue::NewBoolean(false)},
      {"Ruby/Sources/MIC1/States/PFL1 active", TGlowTreeValue::NewBoolean(false)},
      {"Ruby/Sources/MIC1/DSP/Input/Gain", TGlowTreeValue::NewReal(-3.5)},
      {"Ruby/Sources/MIC2/States/Fader Result Start", TGlowTreeValue::NewBoolean(false)},
      {"Ruby/Sources/PLAYER1/States/Fader Result Start", TGlowTreeValue::NewBoolean(false)},
      {"Ruby/Sources/PLAYER2/States/Fader Result Start", TGlowTreeValue::NewBoolean(false)},
      {"Ruby/Sources/PLAYER10/States/Fader Result Start", TGlowTreeValue::NewBoolean(false)},
      {"Ruby/Identity/Product", TGlowTreeValue::NewString("Ruby")},
  };
  // The whole tree is in the provider before the dialog connects. Each slash in a path starts a
  // new level, as the walk down to the "States" node below shows.
  for (const auto& [path, value] : parameters) console.Provider.SetParameterValue(path, value, true);

  // A remote that is off: the dialog connects on its own, to the settings as edited.
  auto remote = CreateInstanceObject<TEmberPlusConsumerRemote>(iInstance);
  remote->SetHost("192.0.2.10");
  auto form = std::make_unique<TEmberPlusConsumerRemoteConfigForm>(nullptr, iInstance, remote, nullptr);
  // Loaded before the edits, so the host and port typed below are the last values those fields
  // receive. The port must come from the console, as it differs from run to run.
  form->Load();
  form->resize(640, 520);
  form->HostEdit()->setText("127.0.0.1");
  form->PortEdit()->setText(QString::number(console.Port()));
  // click() acts like a user's click and emits clicked as well, which setChecked() would not do.
  form->MonitorBox()->click();
  QTreeWidget* tree = form->ParameterTree();
  // Opened level by level, as a user would.
  QTreeWidgetItem* node = nullptr;
  for (const char* name : {"Ruby", "Sources", "MIC1", "States"}) {
    QTreeWidgetItem* parent = node;
    // Children arrive over the connection, so each level is awaited before it is opened. On a
    // timeout the walk stops and node stays at the deepest level found, or null if not even the
    // first one came.
    if (!EmberCartAwait([&] { return EmberCartChild(tree, parent, name) != nullptr; })) break;
    node = EmberCartChild(tree, parent, name);
    node->setExpanded(true);
  }
  // MIC1/States has two parameters in the list above, the fader result and PFL1, so two children
  // mean the level is complete. The result is ignored: after a timeout the pictures are still
  // taken.
  EmberCartAwait([&] { return node && node->childCount() == 2; });
  // The parameter starts as false, so true, false, true makes each step a real change. Waiting for
  // the message list to grow keeps the steps apart; after about 2000 milliseconds the loop moves
  // on anyway.
  for (const char* value : {"true", "false", "true"}) {
    console.Provider.SetParameterValue("Ruby/Sources/MIC1/States/Fader Result Start",
                                       TGlowTreeValue::NewBoolean(std::string(value) == "true"), false);
    const size_t before = form->MonitorMessages().size();
    EmberCartAwait([&] { return form->MonitorMessages().size() > before; }, 2000);
  }
  form->AddRule("Ruby/Sources/MIC1/States/Fader Result Start", "true");
  RunShotsEvents(100);
  iSave(*form, "ember-plus-consumer-settings-own-monitor");
  // Reaches the page through the tree's direct parent, so the tree must sit immediately on its tab
  // page; setCurrentWidget needs a widget that is itself a page.
  form->Pages()->setCurrentWidget(tree->parentWidget());
  if (node) tree->setCurrentItem(node->child(0));
  iSave(*form, "ember-plus-consumer-settings-browsed-tree");
  // Switches the monitor off before the form goes away, and the form goes before the console,
  // which is destroyed last as the first local of the function.
  form->MonitorBox()->click();
  form.reset();
}

void SaveCartwallMeterShots(const std::string& iRootFolder, const TSaveScreenshot& iSave) {
  const fs::path root = fs::path(iRootFolder) / "embercart";
  fs::create_directories(root / "config");
  fs::create_directories(root / "carts");
  // Both files are written by temporaries that close at the end of their statement, so their
  // content is on disk before the instance is created. The grid of 4 by 2 gives eight cells, of
  // which six are filled below.
  std::ofstream(root / "config" / "bass.ini") << "[NoAudio]\nClockSource=BassDevice0\n";
  std::ofstream(root / "config" / "Skarvel.ini") << "[Cartwall]\nPlayerCountX=4\nPlayerCountY=2\n";
  // Declared before the instance, so the list of modules is in effect during Initialize and is
  // released only after the instance has gone.
  TModuleClassListScope modules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                 MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>()}};
  TInstanceSettings settings;
  settings.RootFolder = root.string();
  settings.InstanceName = "Studio B";
  auto instance = std::make_shared<TInstanceData>(settings);
  instance->Initialize();
  // Needs the instance's configuration, so it follows Initialize, and it comes before the cartwall
  // window is created.
  instance->GetConfig()->WriteOnOff("gui", "Cartwall", "PeakmeterVisible", true);
  {
    // The block around this and what follows drops the cartwall, page, items and trigger before
    // the instance is finalized.
    ICartwallControlPtr cartwall = CreateCartwallControl(*instance);
    ICartwallPageControlPtr page = cartwall->GetActivePage();
    page->SetCaption("Drive Time");
    // Cells are column, then row, both from zero: {3, 0} is the last cell of the first row and {0,
    // 1} the first of the second. The carts are listed row by row, so list index and grid position
    // agree.
    const struct {
      const char* Title;
      double Seconds;
      TGridPoint Cell;
    } carts[] = {{"Station ID", 30, {0, 0}}, {"Traffic Bed", 60, {1, 0}}, {"News Intro", 12, {2, 0}},
                 {"Weather Sting", 8, {3, 0}}, {"Applause", 20, {0, 1}}, {"Top of the Hour", 11, {1, 1}}};
    for (const auto& cart : carts) {
      const fs::path file = root / "carts" / (std::string(cart.Title) + ".wav");
      WriteToneFile(file.string(), cart.Seconds);
      auto item = CreateInstanceObject<TFilePlaylistItem>(*instance);
      item->SetFilename(file.string());
      item->SetTitle(cart.Title);
      // The same number of seconds as the tone file just written, so the duration shown matches
      // the audio.
      item->SetDuration(cart.Seconds);
      IPlaylistPtr items = instance->GetFactory().CreatePlaylist();
      items->Add(item);
      page->AddPlaylistItems(items, cart.Cell, false);
    }
    cartwall->AddPage(false)->SetCaption("Specials");
    ICartwallItemListPtr cartSlots = page->GetItems();
    // Waits until every cart's player reports stopped, so that none is started before it is ready.
    // One player in another state is enough to keep waiting, up to the default limit.
    EmberCartAwait([&] {
      for (int i = 0; i < cartSlots->GetCount(); ++i)
        if (page->GetPlayerControl(i)->GetState() != psStopped) return false;
      return true;
    });
    {
      TCartwallForm window(nullptr, true, cartwall, *instance);
      window.resize(900, 420);
      window.show();
      // Indices 0, 1 and 4 are Station ID, Traffic Bed and Applause, lasting 30, 60 and 20
      // seconds. They are the longest carts, so all three are still playing after the 1500
      // milliseconds that give the meters something to show.
      for (int i : {0, 1, 4}) page->GetPlayerControl(i)->Play();
      RunShotsEvents(1500);
      iSave(window, "cartwall-window-peak-meters");
      // Stops the players and lets the events run while the window still exists, since it is
      // destroyed at the end of this block.
      cartwall->StopAllPlayers();
      RunShotsEvents(100);
    }
    // A trigger whose start also runs two commands.
    auto trigger = CreateInstanceObject<TCartwallTrigger>(*instance);
    trigger->SetCondition(tcOnStart);
    trigger->SetAction(taFadeOutItem);
    // The target is stored by its ID, not by its position: item 1, Traffic Bed, is to fade out
    // when the trigger fires. The dialog below is opened for item 2, News Intro.
    trigger->SetOtherItem(cartSlots->GetItem(1)->GetID());
    for (const char* text : {"PLAYLIST 1 PLAY", "LOG News intro started"}) {
      auto command = CreateInstanceObject<TExecuteCommandAction>(*instance);
      command->SetCommand(text);
      trigger->GetAdditionalActions()->Add(command);
    }
    // The dialog gets a plain pointer to this struct, so it must outlive the dialog; it is
    // declared first and the dialog is reset before the block ends.
    TCartwallConfigData data{cartwall, page, cartSlots->GetItem(2)};
    auto dialog = std::make_unique<TCartwallTriggerConfigForm>(nullptr, *instance, trigger, &data);
    dialog->Load();
    RunShotsEvents(100);
    iSave(*dialog, "edit-trigger-dialog-additional-actions");
    dialog.reset();
  }
  // Comes after the inner block, when this function no longer holds any object made from the
  // instance.
  instance->Finalize();
}

}  // namespace

// The first scene uses the caller's instance; the second builds its own below the root folder,
// because it needs its own configuration files and modules.
void SaveEmberCartScreenshots(const std::string& iRootFolder, IInstanceData& iInstance, const TSaveScreenshot& iSave) {
  SaveEmberPlusMonitorShots(iInstance, iSave);
  SaveCartwallMeterShots(iRootFolder, iSave);
}

}  // namespace skarvel
