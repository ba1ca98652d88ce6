#pragma once
// What the scripting tests stand on: the playout fixture's instance with the
// playout and scripting modules, script files written into the root folder,
// the playout started and ended as the headless program does it.
#include <fstream>

#include "Instance/core/InstanceData.h"
#include "PlayoutTestSupport.h"
#include "modules/Cartwall/CartwallModule.h"
#include "modules/Playout/PlayoutEngine.h"
#include "modules/Playout/PlayoutModule.h"
#include "modules/Scripting/ScriptingModule.h"

namespace skarvel::test {

class ScriptingFixture : public PlayoutFixture {
protected:
  TModuleClassListScope fScriptingModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                           MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                           MakeModuleClass<TScriptingModule>()}};
  bool fPlayoutStarted = false;

  void TearDown() override {
    StopPlayout();
    PlayoutFixture::TearDown();
  }
  TInstanceData& Data() { return static_cast<TInstanceData&>(Instance()); }
  std::shared_ptr<TScriptingModule> Scripting() {
    return std::dynamic_pointer_cast<TScriptingModule>(Instance().GetModules()->Find(IScriptingModule::IID, true));
  }
  std::shared_ptr<TPlayoutModule> Playout() {
    return std::dynamic_pointer_cast<TPlayoutModule>(Instance().GetModules()->Find(IPlayoutModule::IID, true));
  }
  // The engine, the default content and MSG_INSTANCE_STARTUP, which switches the background scripts on.
  void StartPlayout() {
    AddPlayerNodes(0, 2);
    Playout()->InitializePlayout();
    StartPlayoutContent(Data(), *Playout()->GetEngineObject());
    fPlayoutStarted = true;
    Settle();
  }
  void StopPlayout() {
    if (!fPlayoutStarted) return;
    fPlayoutStarted = false;
    StopPlayoutContent(Data());
    Settle();
    Playout()->FinalizePlayout();
    Settle();
  }
  ICartwallControlPtr Cartwall() { return Playout()->GetEngineObject()->GetCartwallControl(); }
  // A cart of iSeconds of the tone on the first cell of the cartwall's active page, its output the air.
  IAudioCartwallItemPtr AddCart(int iFrequency, double iSeconds) {
    auto routing = Instance().GetPlaybackRouting();
    routing->SetSingleAssignment("Cartwall_OnAir", "TEST:AIR");
    routing->SetSingleAssignment("Cartwall_PFL", "TEST:PFL");
    IPlaylistPtr items = Instance().GetFactory().CreatePlaylist();
    auto item = SineItem(iFrequency, iSeconds);
    item->SetDuration(iSeconds);
    items->Add(item);
    auto page = Cartwall()->GetActivePage();
    EXPECT_TRUE(page->AddPlaylistItems(items, TGridPoint{0, 0}, false));
    auto cart = std::dynamic_pointer_cast<IAudioCartwallItem>(page->GetItems()->GetItem(0));
    Settle();
    return cart;
  }
  std::string WriteScript(const std::string& iName, const std::string& iText) {
    const auto file = fRoot / iName;
    std::filesystem::create_directories(file.parent_path());
    // a new file each time, so that a reload sees a new write time
    const auto temp = file.string() + ".new";
    std::ofstream(temp) << iText;
    std::filesystem::rename(temp, file);
    return file.string();
  }
  // Log lines of a category that contain iText.
  int CountLogged(TLogCategory iCategory, const std::string& iText) {
    int n = 0;
    for (const auto& line : LogLines(iCategory))
      if (line.find(iText) != std::string::npos) ++n;
    return n;
  }
  // The info lines that scripts wrote with SystemLog and that start with iPrefix, in order.
  std::vector<std::string> ScriptLines(const std::string& iPrefix) {
    std::vector<std::string> lines;
    for (const auto& line : LogLines(lcInfo))
      if (line.rfind(iPrefix, 0) == 0) lines.push_back(line);
    return lines;
  }
};

}  // namespace skarvel::test
