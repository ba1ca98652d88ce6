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

TEST_F(CartwallModuleTest, PublishesTheCommandTemplates) {
  IStringsPtr commands = Module()->GetCommandList();
  // 20 fixed, 15 x 2 for ALL and SELECTED, 3 EXTRAPFL, then 19 for each of the 6 cart players of the grid.
  ASSERT_EQ(20 + 30 + 3 + 6 * 19, commands->GetCount());
  EXPECT_EQ("CARTWALL MODE ON AIR", commands->GetItem(0));
  EXPECT_EQ("CARTWALL ALL CLICK", commands->GetItem(20));
  EXPECT_EQ("CARTWALL SELECTED CLICK", commands->GetItem(21));
  EXPECT_EQ("CARTWALL SELECTED EXTRAPFL ON/OFF", commands->GetItem(52));
  EXPECT_EQ("CARTWALL 1 CLICK", commands->GetItem(53));
  EXPECT_EQ("CARTWALL 6 EXTRAPFL ON/OFF", commands->GetItem(commands->GetCount() - 1));
}

}  // namespace
}  // namespace skarvel::test
