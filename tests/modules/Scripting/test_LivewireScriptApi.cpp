// The script half of the Livewire GPIO, WheatNet-IP and LWCP remotes:
// scripts find each kind by position among the remotes of that kind, see
// the modules' constants, fail with the lookup's own texts, drive a VX
// system through its remote, and background scripts hear the LWCP lines, the
// VX line events and the BLADE's logic ports as the events they declare.
#include <gtest/gtest.h>

#include "Instance/remotes/UDPServerRemote.h"
#include "ScriptApiTestSupport.h"
#include "modules/Axia/AxiaModule.h"
#include "modules/Axia/AxiaRemote.h"
#include "modules/LWCP/LWCPModule.h"
#include "modules/LWCP/LWCPRemote.h"
#include "modules/LWCP/VXSimulator.h"
#include "modules/WheatNet/WheatNetRemotes.h"
#include "modules/WheatNet/WheatNetSimulator.h"
#include "modules/WheatNet/WheatstoneModule.h"

namespace skarvel::test {
namespace {

// Runs scripts against the Livewire, WheatNet-IP and LWCP remotes and compares what they print or
// log with exact texts. Foreground scripts go through Run, which hands back their printed output.
// Background scripts are registered with the scripting module and write to the system log, which
// the tests read back by prefix. For live traffic a simulator listens on a local port, the remote
// connects to it, and Pump turns the network and the test clock until the expected lines have
// arrived. A connection has to stand before a script sends anything through it.
class LivewireScriptTest : public ScriptRemoteFixture {
protected:
  TModuleClassListScope fLivewireModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                          MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                          MakeModuleClass<TScriptingModule>(), MakeModuleClass<TAxiaModule>(),
                                          MakeModuleClass<TWheatstoneModule>(), MakeModuleClass<TLWCPModule>()}};
  // Each attempt moves the test clock on by 100 before it looks at the condition, so work that
  // waits for a timer gets its turn as well as the sockets. The condition is evaluated repeatedly
  // and should therefore only look, not change anything.
  bool Pump(const std::function<bool()>& iCondition) {
    return WaitForNetwork(
        [&] {
          fClock->Advance(100);
          return iCondition();
        },
        10, fClock.get());
  }
};

// The kinds are added interleaved, with a mixer between the server and the Axia remote, so an
// index counted over the whole list would miss. The second Axia remote and the second BLADE do not
// exist, and no VX remote was added, which gives the three lookup errors at the end.
TEST_F(LivewireScriptTest, ScriptsFindEachKindByItsPositionAmongItsOwn) {
  AddRemote<TUDPServerRemote>({{"Port", 0}});
  AddRemote<TWheatNetMixerRemote>({{"Host", "192.0.2.1"}}, false);
  AddRemote<TAxiaRemote>({{"Port", 9393}}, false);
  AddRemote<TWheatNetBladeRemote>({{"Host", "192.0.2.2"}}, false);
  const std::string printed = Run(
      "var a: IAxiaRemote;\n"
      "begin\n"
      "  Print(IntToStr(AXIA_MAX_PORT) + ' ' + IntToStr(AXIA_MAX_PIN) + ' ' + IntToStr(DefaultAxiaPlayerOptions) + ' ' +\n"
      "        IntToStr(WHEATSTONE_MIXER_MAX_INPUT) + ' ' + IntToStr(WHEATSTONE_BLADE_MAX_SLIO));\n"
      "  a := AxiaRemote(0);\n"
      "  Print(a.GetHost + ':' + IntToStr(a.GetPort));\n"
      "  Print(WheatNetMixerRemote(0).GetHost + ' ' + WheatNetBladeRemote(0).GetHost);\n"
      "  Print(BoolToStr(WheatNetBladeRemote(0).GetSLIOState(5), True));\n"
      "  try WheatNetBladeRemote(0).GetSLIOState(193); except Print(GetExceptionMessage); end;\n"
      "  try WheatNetBladeRemote(0).SetSLIO(5, True); except Print('not connected'); end;\n"
      "  try AxiaRemote(1); except Print(GetExceptionMessage); end;\n"
      "  try WheatNetBladeRemote(1); except Print(GetExceptionMessage); end;\n"
      "  try VXLWCPRemote(0); except Print(GetExceptionMessage); end;\n"
      "end.");
  EXPECT_EQ(printed,
            "24 5 1 64 192\n"
            "127.0.0.1:9393\n"
            "192.0.2.1 192.0.2.2\n"
            "False\n"
            "SLIO 193 is out of range\n"
            "not connected\n"
            "Unable to locate remote: No such item\n"
            "Unable to locate remote: No such item\n"
            "No such remote (0).\n");
}

TEST_F(LivewireScriptTest, ScriptsDriveTheVXSystemAndBackgroundScriptsHearItsLines) {
  StartPlayout();
  TVXSystemModel model{"desk", "pw"};
  TVXSystem system(model);
  AddRemote<TUDPServerRemote>({{"Port", 0}});
  auto vx = AddRemote<TVXLWCPRemote>(
      {{"Host", "127.0.0.1"}, {"Port", system.Port()}, {"User", "desk"}, {"Password", "pw"}, {"Studio", "2"}});
  // The two lines received here belong to the connection itself. Waiting for them gives the later
  // comparison a fixed start, since it skips exactly two entries.
  ASSERT_TRUE(Pump([&] { return model.Lines().size() == 2; }));
  Scripting()->AddNotificationScript(WriteScript(
      "vx.sks",
      "procedure OnVXLineEvent(iRemote: IVXLWCPRemote; iLine, iHybrid: integer; iComment, iState, iCallState: string;\n"
      "  iTime, iCause: integer; iBusy: boolean; iRemoteParty, iCallerID, iDirection: string);\n"
      "begin\n"
      "  SystemLog('vx: ' + IntToStr(iLine) + ' ' + IntToStr(iHybrid) + ' ' + iState + ' ' + BoolToStr(iBusy, True) + ' ' +\n"
      "    iCallerID + ' ' + BoolToStr(iRemote <> nil, True));\n"
      "  iRemote.TakeCall(iLine);\n"
      "end;\n"));
  Scripting()->AddNotificationScript(WriteScript(
      "lwcp.sks", "procedure OnLWCPCommand(iRemote: IBaseLWCPRemote; iCommand, iObject: string; iProperties: IPersistentObject);\n"
                  "begin SystemLog('lwcp: ' + iCommand + ' ' + iObject + ' ' + iProperties.AsJSon(False, False)); end;\n"));
  Settle();
  const std::string printed = Run(
      "begin\n"
      "  VXLWCPRemote(0).CallNumber(3, '0049 \"30\"');\n"
      "  VXLWCPRemote(0).HoldCall(0, True);\n"
      "end.");
  EXPECT_EQ(printed, "");
  // This one event feeds both background scripts: the VX script receives it split into arguments,
  // the LWCP script as a command with a property object. The VX script answers with TakeCall, so a
  // reply to the simulator proves that the remote it was handed works.
  system.Send("event studio.line#3 state=RINGING, hybrid=2, busy=TRUE, caller_id=\"Anna\"\r\n");
  // Five is the two connection lines plus call, hold and the take sent by the background script.
  ASSERT_TRUE(Pump([&] { return model.Lines().size() == 5 && !ScriptLines("lwcp: event").empty(); }));
  const std::vector<std::string> lines = model.Lines();
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()),
            (std::vector<std::string>{"call studio.line#3 number=\"0049 \\\"30\\\"\"", "hold studio.line ready=TRUE",
                                      "take studio.line#3"}));
  EXPECT_EQ(ScriptLines("vx: "), (std::vector<std::string>{"vx: 3 2 RINGING True Anna True"}));
  // The unquoted 2 arrives as a number and prints as 2.0, while the unquoted TRUE stays a string
  // in the properties, although the VX event delivers it as a boolean.
  EXPECT_EQ(ScriptLines("lwcp: event"),
            (std::vector<std::string>{R"(lwcp: event studio.line#3 {"state":"RINGING","hybrid":2.0,"busy":"TRUE","caller_id":"Anna"})"}));
}

TEST_F(LivewireScriptTest, BackgroundScriptsHearTheBladesPortsWithoutDeclaringBothEvents) {
  StartPlayout();
  TWheatNetSystemModel model;
  TWheatNetSystem system(model);
  auto blade = AddRemote<TWheatNetBladeRemote>({{"Host", "127.0.0.1"}, {"Port", system.Port()}});
  ASSERT_TRUE(Pump([&] { return blade->GetConnectionState() == csConnected; }));
  Scripting()->AddNotificationScript(WriteScript(
      "blade.sks", "procedure OnWheatNetBladeSLIOEvent(iRemote: IWheatNetBladeRemote; iSLIO: integer; iLevel: boolean);\n"
                   "begin SystemLog('blade: ' + IntToStr(iSLIO) + ' ' + BoolToStr(iLevel, True) + ' ' +\n"
                   "  BoolToStr(iRemote.GetSLIOState(iSLIO), True)); end;\n"));
  Settle();
  EXPECT_EQ(Run("begin WheatNetBladeRemote(0).SubscribeSLIO(7); WheatNetBladeRemote(0).QuerySLIO(7); end."), "");
  // One message comes from SubscribeSLIO and one from QuerySLIO. The level is sent after both have
  // arrived.
  ASSERT_TRUE(Pump([&] { return model.Messages().size() == 2; }));
  system.Send(model.Level(7, 1));
  ASSERT_TRUE(Pump([&] { return !ScriptLines("blade: ").empty(); }));
  // The second True is read back through GetSLIOState inside the handler, so the remote must have
  // stored the new level before it raises the event.
  EXPECT_EQ(ScriptLines("blade: "), (std::vector<std::string>{"blade: 7 True True"}));
}


// A BLADE that is no longer among the configured remotes (deleted while its
// report was on the way) still reaches the script, without a remote.
TEST_F(LivewireScriptTest, ABladesReportWhoseRemoteIsGoneReachesTheScriptWithoutIt) {
  StartPlayout();
  TWheatNetSystemModel model;
  TWheatNetSystem system(model);
  // The remote is created directly and not through AddRemote, so it connects and reports without
  // standing in the instance's list. That is why the script sees nil.
  auto blade = CreateInstanceObject<TWheatNetBladeRemote>(Instance());
  blade->SetField("Host", TVariant(std::string("127.0.0.1")));
  blade->SetField("Port", TVariant(system.Port()));
  blade->SetActive(true);
  ASSERT_TRUE(Pump([&] { return blade->GetConnectionState() == csConnected; }));
  Scripting()->AddNotificationScript(WriteScript(
      "gone.sks", "procedure OnWheatNetBladeSLIOState(iRemote: IWheatNetBladeRemote; iSLIO: integer; iLevel: boolean);\n"
                  "begin SystemLog('state: ' + IntToStr(iSLIO) + ' ' + BoolToStr(iLevel, True) + ' ' +\n"
                  "  BoolToStr(iRemote = nil, True)); end;\n"));
  Settle();
  blade->QuerySLIO(9);
  ASSERT_TRUE(Pump([&] { return !ScriptLines("state: ").empty(); }));
  EXPECT_EQ(ScriptLines("state: "), (std::vector<std::string>{"state: 9 False True"}));
  // Without the list as owner the test has to close the connection and call BeforeDestruction
  // itself before the last reference goes.
  blade->SetActive(false);
  blade->BeforeDestruction();
}

}  // namespace
}  // namespace skarvel::test
