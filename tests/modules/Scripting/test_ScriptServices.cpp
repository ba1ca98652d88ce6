// The instance's services as scripts reach them: the application title, the
// configuration, the serial ports (on a pseudo-terminal pair), the album-art
// service of the core GUI module and the computer's sound mixers (the sound
// server's mixer through ALSA, checked with pactl).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "Classes/interfaces/AlbumArtService.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/MessageDialogs.h"
#include "Instance/PseudoTerminal.h"
#include "MixerTestSupport.h"
#include "ScriptingTestSupport.h"
#include "modules/Scripting/ScriptHost.h"
#include "support/AlbumArtDoubles.h"

namespace skarvel::test {
namespace {

// Runs small scripts against a live instance and compares what they log or raise with the state
// seen from C++. The base fixture compiles each source in a fresh host and gives back the info
// lines that this run added; its second helper turns an exception into its text. The derived
// fixtures extend that ground: one writes a serial configuration that points at a pseudo-terminal,
// one swaps the module list so that an album-art provider is present, and one starts a mixer
// device after the base set-up.
class ScriptServicesTest : public ScriptingFixture {
protected:
  // Runs the main block of the source; what the script wrote with SystemLog comes back in order.
  std::vector<std::string> Run(const std::string& iSource) {
    TSkarvelScript host(Instance(), nullptr);
    host.SetSource(iSource, (fRoot / "scripts" / "services.sks").string());
    host.Compile();
    // The log keeps growing through a test, so the count taken here marks where this run's lines
    // begin. Taking it after Compile keeps info lines of the compiler out of the result.
    const size_t before = LogLines(lcInfo).size();
    host.Execute();
    auto lines = LogLines(lcInfo);
    // With 3 lines before and 5 after the run, elements 3 and 4 come back. A second Run in the
    // same test therefore does not see the first one's lines.
    return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
  }
  // The message of the script error that the run ends with.
  std::string ErrorOf(const std::string& iSource) {
    try {
      // Run compiles as well as executes, so a compile error ends up in the same catch as a
      // run-time one. Exceptions of other types pass through and fail the test.
      Run(iSource);
    } catch (const Exception& e) {
      return e.what();
    }
    // A text that contains none of the expected messages, so a script that raises nothing fails
    // the caller's search.
    return "(no error)";
  }
};

TEST_F(ScriptServicesTest, SetApplicationTitleSetsTheTitle) {
  // The title is read and set through free functions that take no instance, so a change could
  // outlast this test. The initialiser saves the title before the script runs, and the destructor
  // puts it back even when Run throws.
  struct TRestore {
    std::string Title = GetApplicationTitle();
    ~TRestore() { SetApplicationTitle(Title); }
  } restore;
  Run("begin SetApplicationTitle('Studio B - on air'); end.");
  EXPECT_EQ(GetApplicationTitle(), "Studio B - on air");
}

TEST_F(ScriptServicesTest, ConfigReadsAndWritesTheInstancesConfiguration) {
  // Level stands in both sections so that the order of the list in ReadIntegerEx decides: ['Base',
  // 'Override'] yields 7 and the reverse yields 3, so the last section listed wins.
  WriteConfig("scripttest", "[Base]\nName=base\nLevel=3\n[Override]\nLevel=7\nLive=on\n");
  auto lines = Run(R"(
var v: IConfigValues;
begin
  SystemLog(Config.ReadString('scripttest', 'Base', 'Name', '?'));
  SystemLog(IntToStr(Config.ReadIntegerEx('scripttest', ['Base', 'Override'], 'Level', 0)));
  SystemLog(IntToStr(Config.ReadIntegerEx('scripttest', ['Override', 'Base'], 'Level', 0)));
  v := Config.ReadSectionValues('scripttest', 'Override');
  if v.ReadOnOff('Live', False) then SystemLog('live');
  SystemLog(IntToStr(v.ReadInteger('Missing', -1)));
  Config.WriteString('scripttest', 'Written', 'By', 'script');
  Config.WriteOnOff('scripttest', 'Written', 'Flag', True);
  if not Config.SectionExists('scripttest', 'Nowhere') then SystemLog('no section');
  SystemLog(Instance.GetConfig.ReadString('scripttest', 'Written', 'By', '?'));
  SystemLog(IntToStr(Instance.GetFactory.CreateStrings.Add('a').Add('b').GetCount));
end.)");
  // The -1 is the script's default for a key that the section lacks, and the final 2 shows that
  // Add gives back the list, since the calls are chained.
  EXPECT_EQ(lines, (std::vector<std::string>{"base", "7", "3", "live", "-1", "no section", "script", "2"}));
  // The defaults here, an empty string and false, differ from what the script wrote, so a value
  // that never reached the configuration cannot pass.
  EXPECT_EQ(Instance().GetConfig()->ReadString("scripttest", "Written", "By", ""), "script");
  EXPECT_TRUE(Instance().GetConfig()->ReadOnOff("scripttest", "Written", "Flag", false));
}

TEST_F(ScriptServicesTest, ConfigFontsTravelThroughTheScriptsFontObject) {
  // The name a script passes is the prefix of the keys: 'Title' reads TitleFontName and
  // TitleFontSize, and 'Other' below writes OtherFontSize.
  WriteConfig("scripttest", "[Fonts]\nTitleFontName=DejaVu Sans\nTitleFontSize=14\n");
  auto lines = Run(R"(
var f: TFont;
begin
  f := TFont.Create;
  Config.ReadFont('scripttest', 'Fonts', 'Title', f);
  SystemLog(f.Name + ' ' + IntToStr(f.Size));
  f.Size := 20;
  Config.WriteFont('scripttest', 'Fonts', 'Other', f, False);
  f.Free;
end.)");
  EXPECT_EQ(lines, (std::vector<std::string>{"DejaVu Sans 14"}));
  EXPECT_EQ(Instance().GetConfig()->ReadInteger("scripttest", "Fonts", "OtherFontSize", 0), 20);
}

// The serial port manager lists the ports whose devices exist when the instance starts.
class ScriptComPortTest : public ScriptServicesTest {
protected:
  // Being a member, it is built before the fixture's SetUp runs, so the slave name is there when
  // Configure writes it. It lives until the fixture is destroyed after TearDown.
  TPseudoTerminal line;
  void Configure() override {
    ScriptServicesTest::Configure();
    // The section name is the port name that scripts pass to ComPort.
    WriteConfig("serial", "[COM7]\nDevice=" + line.SlaveName() + "\n");
  }
};

TEST_F(ScriptComPortTest, ComPortSendsThroughTheSharedPortAndRefusesUnknownNames) {
  ASSERT_FALSE(line.SlaveName().empty());
  auto lines = Run(R"(
var p: IComPort;
begin
  p := ComPort('COM7');
  p.SetParameters(19200, 8, 'N', 1);
  p.Open;
  p.SendStr('PLAY 1'#13#10);
  SystemLog(IntToStr(p.GetPort));
end.)");
  EXPECT_EQ(lines, (std::vector<std::string>{"7"}));
  // Eight bytes are the six of "PLAY 1" plus the CR and LF that #13#10 stands for.
  EXPECT_EQ(line.Read(8), "PLAY 1\r\n");
  // the manager hands out the same shared port, and lists it
  lines = Run(R"(
var m: ISerialPortManager;
begin
  m := Instance.GetSerialPortManager;
  if m.GetPortList.Contains('COM7') then SystemLog('listed');
  m.GetPort('COM7').SendStr('STOP');
end.)");
  EXPECT_EQ(lines, (std::vector<std::string>{"listed"}));
  // The second script neither sets parameters nor calls Open; it sends through the port that the
  // first run opened.
  EXPECT_EQ(line.Read(4), "STOP");
  EXPECT_NE(ErrorOf("begin ComPort('LPT1'); end.").find("Invalid serial port: LPT1"), std::string::npos);
}

// ---------------------------------------------------------------- album art

class TAlbumArtTestModule : public TModule, public IAlbumArtServiceProvider {
  SKARVEL_CLASS(TAlbumArtTestModule, TModule)
public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("AlbumArtTest"); }
  using TModule::TModule;
  IAlbumArtServicePtr GetAlbumArtService() override { return fService; }

private:
  // A stand-in for the core GUI module's album-art cache: a file's "picture" is the file's bytes.
  IAlbumArtServicePtr fService = std::make_shared<TFakeAlbumArt>(
      [](const std::string& iFilename, std::string& oMimeType, std::vector<uint8_t>& oData) {
        std::ifstream file(iFilename, std::ios::binary);
        // Returning false leaves both output arguments as they were; the script's 'none' branch
        // relies on this result.
        if (!file) return false;
        // Stream-buffer iterators copy raw bytes, whereas formatted ones would skip whitespace.
        // The conversion to uint8_t turns the byte 0x89 into 137.
        oData.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        oMimeType = "image/png";
        return true;
      });
};

class ScriptAlbumArtTest : public ScriptServicesTest {
protected:
  // As a member, the scope exists before SetUp runs and is destroyed after TearDown. The provider
  // module at the end of the list is what the base fixture lacks, as the next test shows.
  TModuleClassListScope fWithArt{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                  MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                  MakeModuleClass<TScriptingModule>(), MakeModuleClass<TAlbumArtTestModule>()}};
};

TEST_F(ScriptServicesTest, AlbumArtServiceRaisesWithoutTheCoreGUIModule) {
  EXPECT_NE(ErrorOf("begin AlbumArtService; end.").find("core GUI module"), std::string::npos);
}

TEST_F(ScriptAlbumArtTest, AlbumArtServiceHandsTheModulesPictureToTheScript) {
  // The explicit length of 6 keeps the embedded zero byte; without it the string would end after
  // the four bytes before it. The temporary stream closes at the end of the statement, so the file
  // is complete before the script reads it.
  std::ofstream(fRoot / "cover.bin", std::ios::binary) << std::string("\x89PNG\x00\x01", 6);
  auto lines = Run(R"(
var mime: string; data: TBytes;
begin
  if AlbumArtService.ExtractArtwork(')" + (fRoot / "cover.bin").string() + R"(', mime, data) then
    SystemLog(mime + ' ' + IntToStr(Length(data)) + ' ' + IntToStr(data[0]) + ' ' + IntToStr(data[4]) + ' ' + IntToStr(data[5]));
  if not AlbumArtService.ExtractArtwork(')" + (fRoot / "missing.mp3").string() + R"(', mime, data) then SystemLog('none');
end.)");
  // Six bytes, of which data[0] is 0x89 or 137, data[4] the embedded zero and data[5] the 1 behind
  // it.
  EXPECT_EQ(lines, (std::vector<std::string>{"image/png 6 137 0 1", "none"}));
}

// ---------------------------------------------------------------- mixers

class ScriptMixerTest : public ScriptServicesTest {
protected:
  TMixerTestDevice fDevice;
  void SetUp() override {
    ScriptServicesTest::SetUp();
    // GTEST_SKIP returns from SetUp, so the device is not started in that case, while TearDown
    // still runs.
    if (const char* why = audio::test::SoundServersHiddenFromThreadSanitizer()) GTEST_SKIP() << why;
    fDevice.Start();
  }
  // "front-left: 32768 / 50% ..." of pactl: the sink's channel volumes in its own units (65536 = 100 %).
  std::vector<int> SinkVolumes() {
    const std::string out = fDevice.Server().PactlOutput("get-sink-volume skarvel_null");
    std::vector<int> volumes;
    // Group 2 is the raw number; the pattern stops before the percentage. Text that holds no such
    // channel gives an empty vector, which the size check in the test catches.
    static const std::regex channel(R"(front-(left|right): (\d+))");
    for (std::sregex_iterator it(out.begin(), out.end(), channel), end; it != end; ++it) volumes.push_back(std::stoi((*it)[2]));
    return volumes;
  }
  // Output without "yes", empty output included, counts as not muted.
  bool SinkMuted() { return fDevice.Server().PactlOutput("get-sink-mute skarvel_null").find("yes") != std::string::npos; }
};

TEST_F(ScriptMixerTest, ScriptsSetTheSinksVolumeAndMuteAndReadWhatOthersSet) {
  if (HasFatalFailure() || IsSkipped()) return;
  auto lines = Run(R"(
var m: IMixer; l, r: integer;
begin
  SystemLog(IntToStr(MixerCount));
  m := Mixer(MixerCount - 1);
  SystemLog(IntToStr(m.GetDestinationCount));
  m.SetVolume(0, -1, 32768, 16384);
  m.GetVolume(0, -1, l, r);
  SystemLog(IntToStr(l) + ' ' + IntToStr(r));
  if not m.IsMuted(0, -1) then SystemLog('not muted');
  m.Mute(0, -1);
end.)");
  ASSERT_EQ(lines.size(), 4u);
  // A lower bound, because the computer may have mixers of its own; the script takes the last one,
  // at MixerCount - 1.
  EXPECT_GE(std::stoi(lines[0]), 1);
  EXPECT_EQ(lines[1], "2");  // playback and capture
  // the device's resolution: 65536 steps onto our 65536 units
  EXPECT_EQ(lines[2], "32768 16384");
  EXPECT_EQ(lines[3], "not muted");
  const auto volumes = SinkVolumes();
  ASSERT_EQ(volumes.size(), 2u);
  // One unit of tolerance allows for rounding between the script's scale and the server's.
  EXPECT_NEAR(volumes[0], 32768, 1);
  EXPECT_NEAR(volumes[1], 16384, 1);
  EXPECT_TRUE(SinkMuted());

  // changed outside: the script reads the new state, and a volume change leaves the mute alone
  ASSERT_TRUE(fDevice.Server().Pactl("set-sink-volume skarvel_null 6554"));
  lines = Run(R"(
var m: IMixer; l, r: integer;
begin
  m := Mixer(MixerCount - 1);
  m.GetVolume(0, -1, l, r);
  SystemLog(IntToStr(l) + ' ' + IntToStr(r));
  m.SetVolume(0, -1, 65535, -1);
  if m.IsMuted(0, -1) then SystemLog('still muted');
  m.Unmute(0, -1);
end.)");
  EXPECT_EQ(lines, (std::vector<std::string>{"6554 6554", "still muted"}));
  // Left was set to 65535 and right to -1, yet both channels moved from 6554 to 65536. So -1 on
  // the right makes it follow the left, and the top script value lands on the server's full 100 %.
  EXPECT_EQ(SinkVolumes(), (std::vector<int>{65536, 65536}));
  EXPECT_FALSE(SinkMuted());
}

TEST_F(ScriptMixerTest, LinesAndDevicesBeyondTheMixerRaiseIntoTheScript) {
  if (HasFatalFailure() || IsSkipped()) return;
  // Indexes start at 0, so MixerCount itself is the first one past the end.
  EXPECT_NE(ErrorOf("begin Mixer(MixerCount); end.").find("Invalid mixer"), std::string::npos);
  // The mixer has two destinations, 0 and 1, so 2 is the first invalid one; the connection -1 was
  // accepted in the test above.
  EXPECT_NE(ErrorOf("begin Mixer(MixerCount - 1).Mute(2, -1); end.").find("Invalid mixer line (destination 2, connection -1)"), std::string::npos);
  // Here the destination is valid and the connection is not, which shows that the two are checked
  // separately.
  EXPECT_NE(ErrorOf("begin Mixer(MixerCount - 1).Mute(0, 5); end.").find("Invalid mixer line (destination 0, connection 5)"), std::string::npos);
}

}  // namespace
}  // namespace skarvel::test
