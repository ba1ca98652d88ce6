#pragma once
// What the cartwall tests stand on: the playout's fixture (recorded outputs
// "TEST:AIR" and "TEST:PFL", sine items, the tone detector) with the playout
// and cartwall modules, a 3 x 2 grid, the cartwall's on-air and PFL nodes on
// the two recorded outputs, and a cartwall control made as the playout
// engine makes it.
//
//   class MyTest : public test::CartwallFixture {};
//   TEST_F(MyTest, ...) {
//     auto cart = AddCart(400, 1.0, {0, 0});  // loaded, numbered 1
//     Player(cart)->Play(); Play(500);
//     auto heard = Timeline(fAir->Take(), {400});
//   }
#include <gtest/gtest.h>

#include <string>

#include "Classes/lists/StringsInterface.h"
#include "Instance/core/CoreModule.h"
#include "Instance/core/Modules.h"
#include "Instance/services/CommandInterfaces.h"
#include "PlayoutTestSupport.h"
#include "Playlist/engine/CartwallInterfaces.h"
#include "modules/BassAudio/BassAudioModule.h"
#include "modules/Cartwall/CartwallModule.h"
#include "modules/Playout/PlayoutModule.h"

namespace skarvel::test {

class CartwallFixture : public PlayoutFixture {
 protected:
  TModuleClassListScope fCartwallModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                          MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>()}};
  ICartwallControlPtr fCartwall;

  // The [Cartwall] section the test starts with.
  virtual std::string CartwallSettings() { return "PlayerCountX=3\nPlayerCountY=2\n"; }

  void Configure() override {
    PlayoutFixture::Configure();
    WriteMain("[Cartwall]\n" + CartwallSettings());
  }
  void SetUp() override {
    PlayoutFixture::SetUp();
    auto routing = Instance().GetPlaybackRouting();
    routing->SetSingleAssignment("Cartwall_OnAir", "TEST:AIR");
    routing->SetSingleAssignment("Cartwall_PFL", "TEST:PFL");
    Settle();
    fCartwall = CreateCartwallControl(Instance());
    Settle();
  }
  void TearDown() override {
    if (fCartwall) fCartwall->StopAllPlayers();
    fCartwall.reset();
    Settle();
    PlayoutFixture::TearDown();
  }

  ICartwallPageControlPtr Page() { return fCartwall->GetActivePage(); }

  // A loaded cart of iSeconds of the tone on the cell (1 x 1) of the active page.
  IAudioCartwallItemPtr AddCart(int iFrequency, double iSeconds, TGridPoint iCell, TCartwallItemOptions iOptions = {}) {
    IPlaylistPtr items = Instance().GetFactory().CreatePlaylist();
    auto item = SineItem(iFrequency, iSeconds);
    item->SetDuration(iSeconds);
    items->Add(item);
    const int before = Page()->GetItems()->GetCount();
    EXPECT_TRUE(Page()->AddPlaylistItems(items, iCell, false));
    auto cart = std::dynamic_pointer_cast<IAudioCartwallItem>(Page()->GetItems()->GetItem(before));
    cart->SetOptions(iOptions);
    Settle();
    return cart;
  }
  ICartPlayerControlPtr Player(const ICartwallItemPtr& iCart) { return Page()->GetPlayerControlOfItem(iCart); }
  // Runs a command as the router delivers it.
  void Command(const std::string& iText) {
    Instance().RequireService<ICommandRouter>()->ExecuteCommand(iText);
    Settle();
  }
};

}  // namespace skarvel::test
