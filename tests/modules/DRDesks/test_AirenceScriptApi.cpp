// The AIRENCE remote's script half: scripts find the remote by position
// among the remotes of its kind, read the desk's constants and set its LEDs
// steady or blinking; a colour out of range is refused.
#include <gtest/gtest.h>

#include "AirenceDeskSimulator.h"
#include "ScriptApiTestSupport.h"
#include "modules/DRDesks/AirenceModule.h"
#include "modules/DRDesks/AirenceRemote.h"
#include "modules/DRDesks/AirlabModule.h"
#include "modules/DRDesks/AirlabRemote.h"

namespace skarvel::test {
namespace {

class AirenceScriptTest : public ScriptRemoteFixture {
 protected:
  TModuleClassListScope fAirenceModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                         MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                         MakeModuleClass<TScriptingModule>(), MakeModuleClass<TAirenceModule>(),
                                         MakeModuleClass<TAirlabModule>()}};
  std::shared_ptr<TAirenceDeskSimulator> fDesk = std::make_shared<TAirenceDeskSimulator>();

  void SetUp() override {
    ScriptRemoteFixture::SetUp();
    Instance().GetServices().RegisterService<IAirenceDesk>(fDesk);
  }
  void TearDown() override {
    Instance().GetServices().RemoveService(IAirenceDesk::IID);
    ScriptRemoteFixture::TearDown();
  }
};

TEST_F(AirenceScriptTest, ScriptsFindTheRemoteAmongItsKindAndSetTheDesksLEDs) {
  // a remote of another kind stands first in the list: the lookup counts AIRENCE remotes only
  AddRemote<TAirlabRemote>({}, false);
  AddRemote<TAirenceRemote>({});
  const std::string printed =
      Run("var R: IAirenceRemote;\n"
          "begin\n"
          "  R := AirenceRemote(0);\n"
          "  R.SetLED(AIRENCE_SW_LED_24, acYellow);\n"
          "  R.SetLEDBlink(AIRENCE_SW_LED_1, acRed, acGreen, absFast);\n"
          "  Print(IntToStr(AIRENCE_SW_USB4_CUE) + ' ' + IntToStr(AIRENCE_LED_ALL) + ' ' + "
          "IntToStr(AIRENCE_SW_ENCODER_TURN));\n"
          "  try R.SetLED(2, TAirenceColor(7)); Print('colour 7 taken'); except Print('colour 7 refused'); end;\n"
          "  try AirenceRemote(1); except Print(GetExceptionMessage); end;\n"
          "end.");
  EXPECT_EQ(printed,
            "38 255 39\n"
            "colour 7 refused\n"
            "Unable to locate remote: No such item\n");
  EXPECT_EQ(fDesk->Led(24), (TAirenceDeskSimulator::TLed{acYellow}));
  EXPECT_EQ(fDesk->Led(1), (TAirenceDeskSimulator::TLed{acRed, acGreen, true, absFast}));
  EXPECT_EQ(fDesk->Led(2), (TAirenceDeskSimulator::TLed{acNone}));
}

}  // namespace
}  // namespace skarvel::test
