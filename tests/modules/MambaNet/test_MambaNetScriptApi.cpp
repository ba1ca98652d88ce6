// The MambaNet remote's script half: scripts find the remote by position
// among the remotes of its kind, read its constants and set its sensors,
// which the console reads off the network.
#include <gtest/gtest.h>

#include "MambaNetConsole.h"
#include "ScriptApiTestSupport.h"
#include "modules/MambaNet/MambaNetModule.h"
#include "modules/MambaNet/MambaNetRemote.h"
#include "modules/MambaNet/MambaNetScriptPlugin.h"

namespace skarvel::test {
namespace {

class MambaNetScriptTest : public ScriptRemoteFixture {
 protected:
  TModuleClassListScope fMambaNetModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                          MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                          MakeModuleClass<TScriptingModule>(), MakeModuleClass<TMambaNetModule>()}};
  TMambaNetConsoleModel fModel;
  TMambaNetTCPConsole fConsole{fModel};
};

TEST_F(MambaNetScriptTest, ScriptsFindTheRemoteAmongItsKindAndSetItsSensors) {
  // another kind of remote stands first in the list: the lookup counts MambaNet remotes only
  AddRemote<TMambaNetRemote>({{"CommunicationMode", TVariant(std::string("UDP"))},
                              {"IP", TVariant(std::string("127.0.0.1"))},
                              {"Port", TVariant(1)}},
                             false);
  auto remote = AddRemote<TMambaNetRemote>(
      {{"IP", TVariant(std::string("127.0.0.1"))}, {"Port", TVariant(fConsole.Port())}, {"Address", TVariant(4661)}});
  ASSERT_TRUE(Until([&] { return !fModel.Announcements().empty(); }));
  const std::string printed =
      Run("var R: IMambaNetRemote;\n"
          "begin\n"
          "  R := MambaNetRemote(1);\n"
          "  R.SetSensor(0, True);\n"
          "  R.SetSensor(MAMBANET_SENSOR_COUNT - 1, True);\n"
          "  Print(IntToStr(MAMBANET_SENSOR_OFFSET) + ' ' + IntToStr(MAMBANET_OBJECT_COUNT));\n"
          "  try R.SetSensor(64, True); Print('sensor 64 taken'); except Print('sensor 64 refused'); end;\n"
          "  try MambaNetRemote(2); except Print(GetExceptionMessage); end;\n"
          "end.");
  EXPECT_EQ(printed,
            "64 128\n"
            "sensor 64 refused\n"
            "Unable to locate remote: No such item\n");
  EXPECT_TRUE(Until([&] { return fModel.Sensor(1088) == 1 && fModel.Sensor(1151) == 1; }))
      << "the script's sensors did not reach the console";
  EXPECT_EQ(fModel.Announcements().front().Address, 4661u);
}

}  // namespace
}  // namespace skarvel::test
