// The AIRLITE family's script half: scripts find AIRLITE and WEBSTATION
// remotes by position among their family, read the desk's model, set its
// LEDs and call its own controls with the driver's answer passed back; an
// action or an LED number out of range is refused. The AIRENCE module's
// declarations stand beside them in the same script.
#include <gtest/gtest.h>

#include "AirliteDeskSimulator.h"
#include "ScriptApiTestSupport.h"
#include "modules/DRDesks/AirenceModule.h"
#include "modules/DRDesks/AirlabModule.h"
#include "modules/DRDesks/AirlabRemote.h"
#include "modules/DRDesks/AirliteModule.h"
#include "modules/DRDesks/AirliteRemote.h"

namespace skarvel::test {
namespace {

class AirliteScriptTest : public ScriptRemoteFixture {
 protected:
  TModuleClassListScope fAirliteModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                         MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                         MakeModuleClass<TScriptingModule>(), MakeModuleClass<TAirenceModule>(),
                                         MakeModuleClass<TAirlabModule>(), MakeModuleClass<TAirliteModule>()}};
  std::shared_ptr<TAirliteDeskSimulator> fDesk = std::make_shared<TAirliteDeskSimulator>();

  void SetUp() override {
    ScriptRemoteFixture::SetUp();
    Instance().GetServices().RegisterService<IAirliteDesk>(fDesk);
  }
  void TearDown() override {
    Instance().GetServices().RemoveService(IAirliteDesk::IID);
    ScriptRemoteFixture::TearDown();
  }
};

TEST_F(AirliteScriptTest, ScriptsFindTheFamilysRemotesReadTheModelAndCallTheDesksControls) {
  // A remote of another kind stands first: the lookup counts the AIRLITE family only.
  AddRemote<TAirlabRemote>({}, false);
  AddRemote<TAirliteRemote>({});
  AddRemote<TWebstationRemote>({}, false);
  fDesk->SetControlResult(17);
  const std::string printed =
      Run("var R: IAirliteRemote; M: TAirliteModelConfig;\n"
          "begin\n"
          "  M := AirliteRemote(1).GetModelConfig;\n"
          "  Print(IntToStr(M.ModuleCount) + ' ' + IntToStr(M.USBModuleCount) + ' ' + IntToStr(M.USBModuleOffset) + ' ' +\n"
          "    IntToStr(M.ButtonRows) + ' ' + BoolToStr(alsButton7A in M.Switches, True) + ' ' +\n"
          "    BoolToStr(alsSilenceDetection in M.Switches, True));\n"
          "  R := AirliteRemote(0);\n"
          "  R.SetLED(3, alcGreen);\n"
          "  R.SetLEDBlink(16, alcRed, alcNone, albsFast);\n"
          "  Print(IntToStr(R.RemoteOn(almModuleAll, alaToggle)));\n"
          "  R.RemoteCue(actAux, alaActivate);\n"
          "  R.RemoteCue(actAll, alaDeactivate);\n"
          "  R.RemoteCueReset;\n"
          "  R.RemoteAutoCueAnnouncer(alaActivate);\n"
          "  R.RemoteAutoCueCRM(alaToggle);\n"
          "  R.RemoteNonStop(alaDeactivate);\n"
          "  R.RemoteComm(almModule2, alaActivate);\n"
          "  R.RemoteCough(almModule8, alaToggle);\n"
          "  R.RemoteVT(almModule1, alaDeactivate);\n"
          "  try R.RemoteOn(almModule1, TAirliteAction(3)); Print('action 3 taken'); except Print('action 3 refused'); end;\n"
          "  try R.SetLED(0, alcRed); Print('LED 0 taken'); except Print(GetExceptionMessage); end;\n"
          "  try AirliteRemote(2); except Print(GetExceptionMessage); end;\n"
          "end.");
  EXPECT_EQ(printed,
            "6 3 2 6 False True\n"
            "17\n"
            "action 3 refused\n"
            "LED number 0 is out of range (1..256)\n"
            "Unable to locate remote: No such item\n");
  EXPECT_EQ(fDesk->Led(2), (TAirliteDeskSimulator::TLed{alcGreen}));
  EXPECT_EQ(fDesk->Led(15), (TAirliteDeskSimulator::TLed{alcRed, alcNone, albsFast}));
  EXPECT_EQ(fDesk->Controls(),
            (std::vector<std::string>{"on 255 2", "cue 8 1", "cue 255 0", "cue reset", "auto cue announcer 1",
                                      "auto cue CRM 2", "non-stop 0", "comm 1 1", "cough 7 2", "VT 0 0"}));
}

}  // namespace
}  // namespace skarvel::test
