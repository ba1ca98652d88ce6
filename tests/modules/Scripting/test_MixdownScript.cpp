// The mixdown's script functions on the headless engine: a script renders a
// playlist into a file (format, stereo mode, sample rate and cue sheet as it
// asked), reads and changes the default options, and gets the engine's
// refusals as script errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ScriptingTestSupport.h"
#include "modules/BassAudio/AnalysisFixtures.h"
#include "modules/BassAudio/EncoderSettings.h"
#include "modules/BassAudio/MixdownModule.h"
#include "modules/Scripting/ScriptHost.h"
#include "platform/audio/EncodeTestSupport.h"

namespace skarvel::test {
namespace {

namespace fs = std::filesystem;

class MixdownScriptTest : public ScriptingFixture {
protected:
  TModuleClassListScope fMixdownModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                         MakeModuleClass<TMixdownModule>(), MakeModuleClass<TPlayoutModule>(),
                                         MakeModuleClass<TCartwallModule>(), MakeModuleClass<TScriptingModule>()}};
  std::string fPrinted;
  fs::path fOut = fRoot / "mixdown";

  void SetUp() override {
    ScriptingFixture::SetUp();
    fs::create_directories(fOut);
  }
  // Runs the script with iCurrent as its current playlist; "" or the error.
  std::string Run(const std::string& iSource, IPlaylistPtr iCurrent) {
    fPrinted.clear();
    TSkarvelScript host(Instance(), std::move(iCurrent));
    host.AddFunction("procedure Print(const S: string);", [this](script::TNativeCall& c) {
      fPrinted += (fPrinted.empty() ? "" : "\n") + c.Text(0);
    });
    host.SetSource(iSource);
    try {
      host.Compile();
      host.Execute();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // 400 Hz for a second, then 600 Hz for a second, as imported items: their durations known.
  IPlaylistPtr TwoTones() {
    auto list = Instance().GetFactory().CreatePlaylist();
    for (int hz : {400, 600}) {
      auto item = NewFileItem(Instance(), SineFile(hz, 1.0), 1.0);
      item->SetTitle(std::to_string(hz) + " Hz");
      list->Add(item);
    }
    return list;
  }
  std::string Out(const std::string& iName) { return (fOut / iName).string(); }
  // What the file plays, as segments of the two tones in its first channel.
  static std::vector<TToneSegment> Heard(const std::string& iFile, int iChannels) {
    return Timeline(FfmpegFloats(iFile), {400, 600}, iChannels);
  }
};

TEST_F(MixdownScriptTest, MixdownPlaylistRendersTheItemsInOrderWithoutCueSheet) {
  ASSERT_EQ(Run("begin MixdownPlaylist(CurrentPlaylist, '" + Out("mono") + "', effWAV16, 0, esmMono); end.",
                TwoTones()),
            "");
  const std::string file = Out("mono.wav");
  const audio::test::ProbedFile probe = audio::test::ProbeAudioFile(file);
  ASSERT_TRUE(probe.Ok) << "no file " << file;
  EXPECT_EQ(probe.Channels, 1);
  EXPECT_EQ(probe.Rate, Instance().GetSystemSampleRate());
  EXPECT_NEAR(probe.Duration, 2.0, 0.001);
  EXPECT_EQ(Heard(file, 1),
            (std::vector<TToneSegment>{{400, 0, kPlayoutRate}, {600, kPlayoutRate, 2 * kPlayoutRate}}));
  EXPECT_FALSE(fs::exists(file + ".cue"));
}

TEST_F(MixdownScriptTest, MixdownPlaylistExTakesSampleRateOptionsAndRegions) {
  // The encoder options reach flac: the highest compression level.
  ASSERT_EQ(Run("begin MixdownPlaylistEx(CurrentPlaylist, '" + Out("ex") +
                    "', effFLAC, 0, esmStereo, 24000, '-8', [0]); end.",
                TwoTones()),
            "");
  const audio::test::ProbedFile probe = audio::test::ProbeAudioFile(Out("ex.flac"));
  ASSERT_TRUE(probe.Ok);
  EXPECT_EQ(probe.Rate, 24000);
  EXPECT_EQ(probe.Channels, 2);
  EXPECT_NEAR(probe.Duration, 2.0, 0.001);

  // Items play in region 0: a mix of region 5 alone holds none of them.
  ASSERT_EQ(Run("begin MixdownPlaylistEx(CurrentPlaylist, '" + Out("none") +
                    "', effWAV16, 0, esmStereo, 48000, '', [5]); end.",
                TwoTones()),
            "");
  EXPECT_TRUE(Heard(Out("none.wav"), 2).empty());
}

TEST_F(MixdownScriptTest, TheDefaultOptionsAreTheEnginesAndTheScriptCanChangeThem) {
  ASSERT_EQ(Run("var o: TMixdownOptions;\n"
                "begin\n"
                "  o := DefaultMixdownOptions;\n"
                "  Print(IntToStr(o.SampleRate));\n"
                "  Print(BoolToStr(0 in o.IncludedRegions, True) + ' ' + BoolToStr(255 in o.IncludedRegions, True));\n"
                "  Print(BoolToStr(o.CreateCueSheet, True) + ' ' + BoolToStr(pitMusic in o.CueSheetItemTypes, True));\n"
                "  Print(BoolToStr(o.EncoderSettings <> nil, True) + ' ' + BoolToStr(o.DSPPlugins <> nil, True));\n"
                "  o.CreateCueSheet := True;\n"
                "  o.SampleRate := 32000;\n"
                "  MixdownPlaylistWithOptions(CurrentPlaylist, '" + Out("show") + "', o);\n"
                "end.",
                TwoTones()),
            "");
  EXPECT_EQ(fPrinted, std::to_string(Instance().GetSystemSampleRate()) + "\nTrue True\nFalse True\nTrue True");
  // The engine's default format: MP3.
  const audio::test::ProbedFile probe = audio::test::ProbeAudioFile(Out("show.mp3"));
  ASSERT_TRUE(probe.Ok);
  EXPECT_EQ(probe.Rate, 32000);
  std::ifstream in(Out("show.mp3") + ".cue");
  std::stringstream sheet;
  sheet << in.rdbuf();
  EXPECT_NE(sheet.str().find("TRACK 01 AUDIO"), std::string::npos) << sheet.str();
  EXPECT_NE(sheet.str().find("TRACK 02 AUDIO"), std::string::npos) << sheet.str();
  EXPECT_NE(sheet.str().find("INDEX 01 00:01:00"), std::string::npos) << sheet.str();
}

// The script's enumerations name the engine's values.
TEST_F(MixdownScriptTest, TheEnumerationsAreTheEngines) {
  std::string source = "begin\n";
  const TEnumTypeInfo& formats = DescribeEnum(TEncoderFileFormat{});
  const TEnumTypeInfo& modes = DescribeEnum(TEncoderStereoMode{});
  for (int i = 0; i < formats.Count(); ++i) source += "  Print(IntToStr(Ord(" + std::string(formats.ValueName(i)) + ")));\n";
  for (int i = 0; i < modes.Count(); ++i) source += "  Print(IntToStr(Ord(" + std::string(modes.ValueName(i)) + ")));\n";
  ASSERT_EQ(Run(source + "end.", nullptr), "");
  std::string expected;
  for (int i = 0; i < formats.Count(); ++i) expected += std::to_string(i) + "\n";
  for (int i = 0; i < modes.Count(); ++i) expected += std::to_string(i) + (i + 1 < modes.Count() ? "\n" : "");
  EXPECT_EQ(fPrinted, expected);
}

TEST_F(MixdownScriptTest, RefusalsReachTheScriptAsErrors) {
  struct Case {
    const char* Call;
    const char* Error;
  } cases[] = {
      {"MixdownPlaylist(nil, '%s', effWAV16, 0, esmStereo)", "No playlist given"},
      {"MixdownPlaylistEx(CurrentPlaylist, '%s', effWAV16, 0, esmStereo, -1, '', [0])",
       "Invalid mixdown sample rate -1"},
      {"MixdownPlaylistEx(CurrentPlaylist, '%s', effWAV16, 0, esmStereo, 0, '', [0])",
       "Invalid mixdown sample rate 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Call);
    std::string call = c.Call;
    call.replace(call.find("%s"), 2, Out("refused"));
    EXPECT_NE(Run("begin " + call + "; end.", TwoTones()).find(c.Error), std::string::npos)
        << Run("begin " + call + "; end.", TwoTones());
    EXPECT_FALSE(fs::exists(Out("refused.wav")));
  }
}

class MixdownScriptWithoutModuleTest : public ScriptingFixture {};

TEST_F(MixdownScriptWithoutModuleTest, WithoutTheMixdownModuleTheFunctionsRaise) {
  TSkarvelScript host(Instance(), nullptr);
  host.SetSource("var o: TMixdownOptions; begin o := DefaultMixdownOptions; end.");
  host.Compile();
  try {
    host.Execute();
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Module not found"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace skarvel::test
