// The SAS remotes' script half: scripts find the SAS remote by position among
// the SAS remotes and drive the console through it, see the command codes
// and types, and background scripts hear the console's commands, PFL keys
// and GPIs as events, each only when they declare it.
#include <gtest/gtest.h>

#include "Instance/remotes/UDPServerRemote.h"
#include "ScriptApiTestSupport.h"
#include "modules/SAS/SASConsoleSimulator.h"
#include "modules/SAS/SASModule.h"
#include "modules/SAS/SASTransports.h"

namespace skarvel::test {
namespace {

class SASScriptTest : public ScriptRemoteFixture {
protected:
  TModuleClassListScope fSASModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                     MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                     MakeModuleClass<TScriptingModule>(), MakeModuleClass<TSASModule>()}};
  TSASConsoleModel fModel;
  std::unique_ptr<TSASTCPConsole> fConsole;

  void SetUp() override {
    ScriptRemoteFixture::SetUp();
    fModel.Routing = {{"CD1", 3}};
    fConsole = std::make_unique<TSASTCPConsole>(fModel);
  }
  void TearDown() override {
    ScriptRemoteFixture::TearDown();
    fConsole.reset();
  }
  // A TCP SAS remote on the console, its sources selected; another kind of remote listed before it.
  std::shared_ptr<TIPSASRemote> AddConsole() {
    AddRemote<TUDPServerRemote>({{"Port", 0}});
    auto remote = AddRemote<TIPSASRemote>({{"Host", "127.0.0.1"}, {"Port", fConsole->Port()}});
    EXPECT_TRUE(Pump([&] { return remote->IsConnected(); }));
    remote->SetConfigData([&] {
      TSASRemoteConfigData data = remote->GetConfigData();
      data.OtherSources = {"CD1", "Phone"};
      return data;
    }());
    // new settings restart the connected remote: the console selects the new sources
    EXPECT_TRUE(Pump([&] { return remote->GetFader("CD1") == 3; }));
    return remote;
  }
  // The receive thread reads every 100 ms of the clock.
  bool Pump(const std::function<bool()>& iCondition) {
    return WaitForNetwork(
        [&] {
          fClock->Advance(100);
          return iCondition();
        },
        10, fClock.get());
  }
};

TEST_F(SASScriptTest, ScriptsFindTheSASRemoteAmongOthersAndDriveTheConsole) {
  auto remote = AddConsole();
  const std::string printed = Run(
      "var r: ISASRemote;\n"
      "begin\n"
      "  Print(IntToStr(SAS_EXT_SET_CHANNEL_ON) + ' ' + IntToStr(SAS_GPI_EVENT) + ' ' + IntToStr(SAS_MAX_GPI) + ' ' +\n"
      "        IntToStr(DefaultSASPlayerOptions) + ' ' + IntToStr(DefaultSASCartwallOptions));\n"
      "  r := SASRemote(0);\n"
      "  Print(IntToStr(r.GetFader('CD1')) + ' ' + IntToStr(r.GetFader('Phone')));\n"
      "  Print(r.GetAllSources.GetCommaText);\n"
      "  r.SetGPI(1, 1);\n"
      "  r.SetFaderLevel('CD1', -3, 25);\n"
      "  r.SendCommand(SAS_SET_DISPLAY, 'hi' + #0#1);\n"
      "  try r.SetPrelisten1On('Phone'); except Print(GetExceptionMessage); end;\n"
      "  try SASRemote(1); except Print(GetExceptionMessage); end;\n"
      "end.");
  EXPECT_EQ(printed,
            "32770 34 64 1 0\n"
            "3 0\n"
            "CD1,Phone\n"
            "SAS: Unknown source: \"Phone\"\n"
            "No such remote (1).\n");
  ASSERT_TRUE(Pump([&] { return fModel.GPIOut(1) == 1 && fModel.SetLevel(3) == -3; }));
  bool display = false;
  for (const auto& frame : fModel.Received())
    display |= frame.Code == SAS_SET_DISPLAY && frame.Data == std::string("hi\0\1", 4);
  EXPECT_TRUE(display) << "the script's bytes did not arrive as they were";
}

TEST_F(SASScriptTest, BackgroundScriptsHearTheConsoleEventsTheyDeclare) {
  StartPlayout();
  AddConsole();
  Scripting()->AddNotificationScript(WriteScript(
      "sas.sks",
      "procedure OnSASCommand(iRemote: ISASRemote; iCommand: integer; iData: string);\n"
      "begin\n"
      "  if (iCommand = SAS_GPI_EVENT) or (iCommand = SAS_SET_PRELISTEN1_ON) then\n"
      "    SystemLog('sas: command ' + IntToStr(iCommand) + ' ' + IntToStr(Length(iData)) + ' ' + IntToStr(iRemote.GetFader('CD1')));\n"
      "end;\n"
      "procedure OnSASGPIOn(iRemote: ISASRemote; iNumber: integer);\n"
      "begin SystemLog('sas: gpi on ' + IntToStr(iNumber)); end;\n"
      "procedure OnSASPFLOn(iRemote: ISASRemote; iSource: string);\n"
      "begin SystemLog('sas: pfl on ' + iSource); end;\n"));
  Scripting()->AddNotificationScript(WriteScript(
      "offs.sks", "procedure OnSASGPIOff(iRemote: ISASRemote; iNumber: integer);\n"
                  "begin SystemLog('offs: gpi off ' + IntToStr(iNumber)); end;\n"));
  Settle();
  fConsole->Send(TSASConsoleModel::GPIEvent(5, 1) + TSASConsoleModel::GPIEvent(64, 0) +
                 TSASConsoleModel::PFLKey(3, true));
  ASSERT_TRUE(Pump([&] { return ScriptLines("sas: ").size() >= 5 && !ScriptLines("offs: ").empty(); }));
  // the command event comes first, for every frame
  EXPECT_EQ(ScriptLines("sas: "), (std::vector<std::string>{"sas: command 34 2 3", "sas: gpi on 5", "sas: command 34 2 3",
                                                            "sas: command 22 1 3", "sas: pfl on CD1"}));
  EXPECT_EQ(ScriptLines("offs: "), (std::vector<std::string>{"offs: gpi off 64"}));
}

}  // namespace
}  // namespace skarvel::test
