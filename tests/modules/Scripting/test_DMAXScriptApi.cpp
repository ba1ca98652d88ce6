// The D.MAX console remote's script half: scripts find the remote by
// position, read and change its command table, follow the fader routing the
// console reports and switch the console's GO and PFL lamps over the line.
#include <gtest/gtest.h>

#include "Instance/SocatLine.h"
#include "ScriptApiTestSupport.h"
#include "modules/DMAX/DMAXModule.h"
#include "modules/DMAX/DMAXRemote.h"
#include "modules/DMAX/DMAXScriptPlugin.h"

namespace skarvel::test {
namespace {

std::string DMAXScriptFrame(std::initializer_list<int> iBody) {
  std::string frame(1, '\x02');
  for (int b : iBody) frame += static_cast<char>(b);
  return frame + '\x03';
}

class DMAXScriptTest : public ScriptRemoteFixture {
protected:
  TModuleClassListScope fDMAXModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                      MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                      MakeModuleClass<TScriptingModule>(), MakeModuleClass<TDMAXModule>()}};
  TSocatLine fLine;

  // The instance's serial ports are listed when it starts: COM3 is the line.
  void Configure() override {
    ScriptRemoteFixture::Configure();
    WriteConfig("serial", "[COM3]\nDevice=" + fLine.PortDevice() + "\n");
  }

  // The remote on the line, its turn-on queries read off the line.
  std::shared_ptr<TDMAXRemote> ConsoleRemote() {
    auto remote = AddRemote<TDMAXRemote>({{"Port", std::string("COM3")}}, false);
    remote->SetCommand(dkFader, 5, true, "PLAYER 1-1 START");
    remote->SetActive(true);
    EXPECT_TRUE(remote->GetActive());
    fClock->Advance(300);
    std::string queries;
    for (int n = 1; n <= 12; ++n) queries += DMAXScriptFrame({'N', n}) + DMAXScriptFrame({0x02, 0x00, n});
    EXPECT_EQ(fLine.Read(queries.size()), queries);
    return remote;
  }
};

}  // namespace

TEST_F(DMAXScriptTest, ScriptsEditTheCommandsFollowTheRoutingAndSwitchTheLamps) {
  ASSERT_TRUE(fLine.Ok()) << "socat did not make the line (Debian package socat)";
  auto remote = ConsoleRemote();
  // the console routes channel 9 to fader 2
  fLine.Write(DMAXScriptFrame({'M', 2, 9}));
  ASSERT_TRUE(Until([&] { return remote->GetChannelOfFader(2) == 9; }));
  const std::string printed = Run(
      "var R: IDMAXRemote;\n"
      "begin\n"
      "  R := DMAXRemote(0);\n"
      "  Print(R.GetCommand(dkFader, 5, True));\n"
      "  R.SetCommand(dkPFL, 9, True, 'PLAYER 1-2 PFL ON');\n"
      "  R.SetVolumeCommand(9, 'PLAYER 1-2 VOLUME $DB');\n"
      "  Print(R.GetCommand(dkPFL, 9, True) + ' | ' + R.GetVolumeCommand(9));\n"
      "  Print(IntToStr(R.GetChannelOfFader(2)) + ' ' + IntToStr(R.GetFaderOfChannel(9)));\n"
      "  Print(IntToStr(DMAX_INPUT_MIN) + '..' + IntToStr(DMAX_INPUT_MAX));\n"
      "  R.SetGoStatus(2, True);\n"
      "  R.SetPFL(2);\n"
      "  try R.SetGoStatus(13, True); Print('fader 13 taken'); except Print('fader 13 refused'); end;\n"
      "  try DMAXRemote(1); except Print(GetExceptionMessage); end;\n"
      "end.");
  EXPECT_EQ(printed,
            "PLAYER 1-1 START\n"
            "PLAYER 1-2 PFL ON | PLAYER 1-2 VOLUME $DB\n"
            "9 2\n"
            "1..32\n"
            "fader 13 refused\n"
            "Unable to locate remote: No such item\n");
  // the lamp frame goes out among the queries that the changed command table's restart sends
  const std::string go = DMAXScriptFrame({'K', 1, 0, 2, 0, 2});
  fClock->Advance(300);
  const std::string sent = fLine.Read(4096, 1000);
  EXPECT_NE(sent.find(go), std::string::npos);
  // the remote keeps what the script set, in its stored section too
  EXPECT_EQ(remote->GetCommand(dkPFL, 9, true), "PLAYER 1-2 PFL ON");
  EXPECT_EQ(remote->GetConfig()->ReadString("Volume9", ""), "PLAYER 1-2 VOLUME $DB");
}

}  // namespace skarvel::test
