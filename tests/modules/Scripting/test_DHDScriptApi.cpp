// The DHD remotes' script half: scripts find each kind of DHD remote by
// position among its own kind (nil beyond them), read the channels and
// their states, drive the console, and background scripts hear the classic
// remote's packets and logics.
#include <gtest/gtest.h>

#include "ScriptApiTestSupport.h"
#include "modules/DHD/DHDConsoleSimulator.h"
#include "modules/DHD/DHDControlAPIRemote.h"
#include "modules/DHD/DHDModule.h"
#include "modules/DHD/DHDRemote.h"

namespace skarvel::test {
namespace {

class DHDScriptTest : public ScriptRemoteFixture {
protected:
  TModuleClassListScope fDHDModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                     MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TDHDModule>(),
                                     MakeModuleClass<TCartwallModule>(), MakeModuleClass<TScriptingModule>()}};
  TDHDConsoleModel fModel{TDHDConsoleModel::fTCP};
  std::unique_ptr<TDHDTCPConsole> fConsole;

  void SetUp() override {
    ScriptRemoteFixture::SetUp();
    fConsole = std::make_unique<TDHDTCPConsole>(fModel);
  }
  void TearDown() override {
    ScriptRemoteFixture::TearDown();
    fConsole.reset();
  }
  // A Control API remote listed first (never switched on), then the classic remote on the console.
  std::shared_ptr<TDHDRemote> AddConsole() {
    AddRemote<TDHDControlAPIRemote>({}, false);
    auto remote = CreateInstanceObject<TDHDRemote>(Instance());
    remote->GetToolboxFaderChannels()->SetValue("0x05", "Mic 1;0x46;0x47;0x1");
    remote->SetHostname("127.0.0.1");
    remote->SetTCPPort(fConsole->Port());
    Controller()->Add(remote);
    remote->SetActive(true);
    fRemotes.push_back(remote);
    EXPECT_TRUE(Until([&] { return remote->GetConnectionState() == csConnected; }));
    // The remote may see its connection before the console has taken it:
    // what the console sends before then reaches nobody.
    EXPECT_TRUE(Until([&] { return fConsole->Connections() > 0; }));
    return remote;
  }
};

TEST_F(DHDScriptTest, ScriptsFindEachKindByPositionAndDriveTheConsole) {
  // The fader is up before the remote connects: the console's answer to the
  // remote's question about its logics says so too, whichever comes last.
  fModel.Inputs[0x46] = true;
  auto remote = AddConsole();
  fConsole->Send(fModel.Logic(0x46, true));
  ASSERT_TRUE(Until([&] {
    TDHDChannelState state;
    return remote->TryGetChannelState(5, state) && state.IsOn;
  }));
  const std::string printed = Run(
      "var r: IDHDRemote; c: TDHDChannelInfoArray; s: TDHDChannelState;\n"
      "begin\n"
      "  Print(IntToStr(MAX_DHD_LOGIC) + ' ' + IntToStr(RM2200D_CMD_PARAM_FADERASSIGN) + ' ' + IntToStr(DefaultDHDPlayerOptions));\n"
      "  r := DHDRemote(0);\n"
      "  Print(IntToStr(r.GetTCPPort - r.GetTCPPort) + ' ' + IntToStr(Ord(r.GetConsoleType = ctFirmware7)));\n"
      "  if DHDControlAPIRemote(0) <> nil then Print('api found');\n"
      "  if DHDRemote(5) = nil then Print('no sixth');\n"
      "  if RM2200DRemote(0) = nil then Print('no RM2200D');\n"
      "  c := r.GetChannels;\n"
      "  Print(IntToStr(Length(c)) + ' ' + c[0].Name + ' ' + IntToStr(c[0].FaderStartLogic));\n"
      "  if r.TryGetChannelState(5, s) then Print('on ' + IntToStr(Ord(s.IsOn)) + ' pfl ' + IntToStr(Ord(s.PFL)));\n"
      "  if not r.TryGetChannelState(9, s) then Print('no channel 9');\n"
      "  r.SetLogic(300, True);\n"
      "  r.SendPacketRaw($11020000, 3, 0, 7, 1, 0, 0, 0, 0, 0);\n"
      "end.");
  EXPECT_EQ(printed,
            "4095 203 1\n"
            "0 1\n"
            "api found\n"
            "no sixth\n"
            "no RM2200D\n"
            "1 Mic 1 70\n"
            "on 1 pfl 0\n"
            "no channel 9\n");
  EXPECT_TRUE(Until([&] { return fModel.LogicOut(300) && fModel.ChannelOn(7); }));
}

TEST_F(DHDScriptTest, BackgroundScriptsHearPacketsPaddedToEightBytesAndLogics) {
  StartPlayout();
  AddConsole();
  Scripting()->AddNotificationScript(WriteScript(
      "dhd.sks",
      "procedure OnDHDCommand(iRemote: IDHDRemote; iID: cardinal; iCount: integer; d0, d1, d2, d3, d4, d5, d6, d7: byte);\n"
      "begin\n"
      "  SystemLog('dhd: packet ' + IntToHex(iID, 8) + ' ' + IntToStr(iCount) + ' ' + IntToStr(d0) + ' ' + IntToStr(d1) + ' ' +\n"
      "            IntToStr(d2) + ' ' + IntToStr(d3) + ' ' + IntToStr(d7) + ' ' + IntToStr(Ord(iRemote <> nil)));\n"
      "end;\n"
      "procedure OnDHDLogic(iRemote: IDHDRemote; iAddress: integer; iValue: boolean);\n"
      "begin SystemLog('dhd: logic ' + IntToStr(iAddress) + ' ' + IntToStr(Ord(iValue))); end;\n"));
  Settle();
  fConsole->Send(fModel.Logic(300, true));
  ASSERT_TRUE(Until([&] { return ScriptLines("dhd: ").size() >= 2; }));
  EXPECT_EQ(ScriptLines("dhd: "), (std::vector<std::string>{"dhd: packet 110E0000 3 1 44 1 0 0 1", "dhd: logic 300 1"}));
}

}  // namespace
}  // namespace skarvel::test
