#pragma once
// The playout's main window over a running playout: the playout, cartwall
// and GUI modules on the no-sound output of the virtual clock, the players
// and the cartwall recorded on TEST:AIR, the window made as the run mode
// makes it, and the GUI thread's events run after every step of the clock.
#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>

#include "GUI/Config/ConfigRunMode.h"
#include "GUI/GUITestSupport.h"
#include "GUI/Main/AutoMainForm.h"
#include "GUI/Main/SkinEditor.h"
#include "GUI/Playlist/PlaylistDialogs.h"
#include "Instance/core/CoreModule.h"
#include "PlayoutTestSupport.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/Cartwall/CartwallModule.h"
#include "modules/Cartwall/GUI/CartwallGUIModule.h"
#include "modules/Cartwall/GUI/CartwallWindowTestSupport.h"
#include "modules/Playout/GUI/PlayoutWindowRunMode.h"
#include "modules/Playout/PlayoutModule.h"

namespace skarvel::test {

class MainFormFixture : public PlayoutFixture {
protected:
  TModuleClassListScope fMainModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                      MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                      MakeModuleClass<TCoreGUIModule>(), MakeModuleClass<TCartwallGUIModule>(),
                                      MakeModuleClass<TPlayoutGUIModule>(), MakeModuleClass<TLayoutSkinModule>()}};
  TDialogServiceScope fDialogs;
  std::shared_ptr<TPlayoutModule> fPlayout;
  std::unique_ptr<TMainForm> fForm;
  int fFileDialogs = 0;

  // The [General] and [Cartwall] settings and "gui" the test starts with.
  virtual std::string MainSettings() { return "[Cartwall]\nPlayerCountX=3\nPlayerCountY=1\n"; }
  virtual std::string GUISettings() { return ""; }
  // The main window's saved position: where the tests' window stands, so that
  // it opens at that size and not maximised as on a first start.
  virtual std::string PositionSettings() { return "[MainWindow]\nLeft=0\nTop=0\nWidth=1280\nHeight=720\n"; }
  // What the test registers before the window is made.
  virtual void BeforeWindow() {}
  // The window of the "designer" run mode: the designed layout with its designer.
  virtual bool OpensDesigner() const { return false; }

  void Configure() override {
    PlayoutFixture::Configure();
    WriteMain(MainSettings());
    if (!GUISettings().empty()) WriteConfig("gui", GUISettings());
    if (!PositionSettings().empty()) WriteConfig("position", PositionSettings());
  }
  void SetUp() override {
    // No real file dialog ever opens: every one asked is counted and cancelled.
    SetFileDialogRunner([this](const TFileDialogRequest&) { return ++fFileDialogs, TFileDialogAnswer{}; });
    PlayoutFixture::SetUp();
    fPlayout = std::dynamic_pointer_cast<TPlayoutModule>(Instance().GetModules()->Find(IPlayoutModule::IID, true));
    auto routing = Instance().GetPlaybackRouting();
    for (const auto& node : routing->GetNodes())
      if (node.NodeID.rfind("Player", 0) == 0 || node.NodeID.rfind("Cartwall", 0) == 0)
        routing->SetSingleAssignment(node.NodeID, node.NodeID.find("PFL") == std::string::npos ? "TEST:AIR" : "TEST:PFL");
    routing->SetSingleAssignment("Cartwall_OnAir", "TEST:AIR");
    Settle();
    fPlayout->InitializePlayout();
    Settle();
    BeforeWindow();
    fForm = CreatePlayoutMainForm(Instance(), OpensDesigner());
    fForm->resize(1280, 720);
    fForm->show();
    Step();
  }
  void TearDown() override {
    if (fForm) {
      fForm->SetSessionEnding();
      fForm.reset();
    }
    PumpGUI();
    if (auto engine = fPlayout->GetEngine())
      if (auto cartwall = engine->GetCartwallControl()) cartwall->StopAllPlayers();
    Settle();
    fPlayout->FinalizePlayout();
    fPlayout.reset();
    PlayoutFixture::TearDown();
    SetFileDialogRunner(nullptr);
  }

  // Lets the dispatch threads and then the GUI thread handle what is pending.
  void Step() {
    SettleAndPumpGUI([this] { Settle(); });
  }
  // Steps until iDone holds, at the latest after a minute of a loaded machine
  // (folders, libraries and files are read on workers that report as events).
  bool StepUntil(const std::function<bool()>& iDone) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!iDone()) {
      if (std::chrono::steady_clock::now() > end) return false;
      Step();
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }
  void PlayFor(int64_t iMilliseconds) {
    fDriver->Advance(iMilliseconds);
    Step();
  }
  TAutoMainForm& Auto() { return dynamic_cast<TAutoMainForm&>(*fForm); }
  IPlaybackControlOperationsPtr Control(int iIndex) {
    return std::dynamic_pointer_cast<IPlaybackControlOperations>(fPlayout->GetEngine()->GetPlaybackControl(iIndex));
  }
  ICartwallControlPtr Cartwall() { return fPlayout->GetEngine()->GetCartwallControl(); }
  // Playlist 1 with three short items titled "A", "B" and "C".
  IPlaybackControlOperationsPtr PlaylistOfABC() {
    auto control = Control(0);
    for (const char* title : {"A", "B", "C"}) {
      auto item = SineItem(400, 1.0);
      item->SetTitle(title);
      control->Add(item);
    }
    Step();
    return control;
  }
};

}  // namespace skarvel::test
