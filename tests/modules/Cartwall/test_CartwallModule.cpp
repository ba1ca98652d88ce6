// The cartwall module: the routing nodes of the cart players and the
// command templates it publishes.
#include <gtest/gtest.h>

#include <algorithm>

#include "CartwallTestSupport.h"
#include "Classes/interfaces/ModuleInterfaces.h"

namespace skarvel::test {
namespace {

class CartwallModuleTest : public CartwallFixture {
 protected:
  std::shared_ptr<TCartwallModule> Module() {
    return std::dynamic_pointer_cast<TCartwallModule>(Instance().GetModules()->Find(ICartwallModule::IID, false));
  }
  std::vector<std::string> CartwallNodes() {
    std::vector<std::string> result;
    for (const auto& node : Instance().GetPlaybackRouting()->GetNodes())
      if (node.NodeID.rfind("Cartwall", 0) == 0) result.push_back(node.NodeID);
    std::sort(result.begin(), result.end());
    return result;
  }
};

TEST_F(CartwallModuleTest, DeclaresTheNodesOfTheGridAndRebuildsThem) {
  ASSERT_TRUE(Module());
  // The fixture's grid: 3 x 2.
  EXPECT_EQ(2u + 2 * 6 + 2, CartwallNodes().size());
  Module()->RecreateDeviceConfig(3);
  EXPECT_EQ((std::vector<std::string>{"Cartwall_0_OnAir", "Cartwall_0_PFL", "Cartwall_1_OnAir", "Cartwall_1_PFL",
                                      "Cartwall_2_OnAir", "Cartwall_2_PFL", "Cartwall_3_OnAir", "Cartwall_3_PFL",
                                      "Cartwall_OnAir", "Cartwall_PFL"}),
            CartwallNodes());
  TAudioRoutingNode node;
  ASSERT_TRUE(Instance().GetPlaybackRouting()->TryGetNode("Cartwall_2_PFL", node));
  EXPECT_EQ("Cartwall_PFL", node.DefaultNodeID);
  EXPECT_EQ("Cartwall\\Player 2\\PFL device", node.ReadablePath);
}

TEST_F(CartwallModuleTest, PublishesTheCommandTemplatesItServes) {
  IStringsPtr commands = Module()->GetCommandList();
  // 17 fixed, 15 x 2 for ALL and SELECTED, then 16 for each of the 6 cart players of the grid.
  ASSERT_EQ(17 + 30 + 6 * 16, commands->GetCount());
  EXPECT_EQ("CARTWALL MODE ON AIR", commands->GetItem(0));
  EXPECT_EQ("CARTWALL PREVIOUS PAGE", commands->GetItem(16));
  EXPECT_EQ("CARTWALL ALL CLICK", commands->GetItem(17));
  EXPECT_EQ("CARTWALL SELECTED CLICK", commands->GetItem(18));
  EXPECT_EQ("CARTWALL SELECTED SELECT/DESELECT", commands->GetItem(46));
  EXPECT_EQ("CARTWALL 1 CLICK", commands->GetItem(47));
  EXPECT_EQ("CARTWALL 6 VOLUME", commands->GetItem(commands->GetCount() - 1));
  // The window's commands and the extra PFL's come with them; until then no one serves them.
  auto router = Instance().RequireService<ICommandRouter>();
  for (const char* unserved : {"CARTWALL SHOW", "CARTWALL SHOW/HIDE", "CARTWALL 1 EXTRAPFL ON", "CARTWALL SELECTED EXTRAPFL OFF"}) {
    EXPECT_EQ(router->Resolve(unserved).Failure, std::string("Unknown command \"") + unserved + "\"");
    for (int i = 0; i < commands->GetCount(); ++i) EXPECT_NE(commands->GetItem(i), unserved);
  }
}

}  // namespace
}  // namespace skarvel::test
