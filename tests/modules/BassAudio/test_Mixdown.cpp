// The offline mixdown: a short playlist with a crossfade rendered into one
// file, checked by ear (a Goertzel detector per segment) and by the cue
// sheet written beside it. Rendering takes no time on the clock: it never
// waits for an output device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "AnalysisFixtures.h"
#include "EngineTestSupport.h"
#include "FileSourceFixtures.h"
#include "modules/BassAudio/DSP/BuiltinEffects.h"
#include "modules/BassAudio/DSP/DSPPluginList.h"
#include "modules/BassAudio/FileEncoder.h"
#include "modules/BassAudio/Mixdown.h"
#include "platform/audio/EncodeTestSupport.h"

namespace skarvel {
namespace {

namespace fs = std::filesystem;

// The level of one frequency in a stretch of mono samples (Goertzel), as the
// amplitude of a sine of that frequency would show it.
double GoertzelLevel(const std::vector<float>& iSamples, int iRate, double iFrom, double iTo, double iHz) {
  const auto first = static_cast<size_t>(iFrom * iRate), last = static_cast<size_t>(iTo * iRate);
  const double w = 2 * M_PI * iHz / iRate, k = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = first; i < last && i < iSamples.size(); ++i) {
    const double s0 = iSamples[i] + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
  return 2 * std::sqrt(std::max(0.0, power)) / static_cast<double>(last - first);
}

class MixdownTest : public test::EngineFixture {
protected:
  int Rate() { return Instance().GetSystemSampleRate(); }
  // One second of a sine at -6 dB, stereo.
  IPlaylistItemPtr Tone(int iHz, const std::string& iTitle) {
    const std::string file = test::SoxFixture("mixdown-" + std::to_string(iHz) + "-" + std::to_string(Rate()) + ".wav",
                                              "synth 1 sine " + std::to_string(iHz) + " gain -6",
                                              "-r " + std::to_string(Rate()) + " -c 2 -b 16");
    auto item = test::NewFileItem(Instance(), file);
    item->SetTitle(iTitle);
    item->SetArtist("Artist of " + iTitle);
    return item;
  }
  // 440 Hz, then 1000 Hz from 0.96 s (crossfade: the first fades out over
  // its last 40 ms, the second fades in over its first 200 ms), then
  // 2500 Hz from 1.96 s, to 2.96 s. Times are whole cue sheet frames.
  IPlaylistPtr ThreeTones() {
    auto a = Tone(440, "First"), b = Tone(1000, "Second"), c = Tone(2500, "Third");
    a->SetCuePosition(ptStartNext, 0.96);
    a->SetCuePosition(ptFadeOut, 0.96);
    b->SetCuePosition(ptFadeIn, 0.2);
    auto list = Instance().GetFactory().CreatePlaylist();
    for (const auto& item : {a, b, c}) list->Add(item);
    return list;
  }
  TMixdownOptions Options(TEncoderFileFormat iFormat, TEncoderStereoMode iMode = esmStereo) {
    TMixdownOptions o = DefaultMixdownOptions(Instance());
    auto settings = std::dynamic_pointer_cast<TBassFileEncoderSettings>(o.EncoderSettings);
    settings->SetAudioFormat(iFormat);
    settings->SetMode(iMode);
    return o;
  }
  static fs::path Folder(const std::string& iName) {
    const fs::path dir = audio::test::FixtureDir() / "mixdown" / iName;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
  }
};

TEST_F(MixdownTest, RendersThePlaylistInOrderWithItsFadesAndCueSheet) {
  const fs::path dir = Folder("three");
  std::string name = (dir / "show").string();
  TMixdownOptions options = Options(effWAV16);
  options.CreateCueSheet = true;
  const int64_t before = fClock->TickCount64();
  RenderMixdown(Instance(), ThreeTones(), name, nullptr, options);
  EXPECT_EQ(fClock->TickCount64(), before) << "the mixdown waited on the clock";
  EXPECT_EQ(name, (dir / "show.wav").string());

  const audio::test::ProbedFile probe = audio::test::ProbeAudioFile(name);
  ASSERT_TRUE(probe.Ok);
  EXPECT_EQ(probe.Rate, Rate());
  EXPECT_EQ(probe.Channels, 2);
  EXPECT_NEAR(probe.Duration, 2.96, 2.0 / Rate());

  // By ear: each segment is its own tone, the others far below it.
  const std::vector<float> stereo = test::FfmpegFloats(name);
  std::vector<float> left(stereo.size() / 2);
  for (size_t i = 0; i < left.size(); ++i) left[i] = stereo[i * 2];
  struct Segment {
    double From, To, Hz;
  };
  const double tones[] = {440, 1000, 2500};
  for (const Segment& s : {Segment{0.05, 0.9, 440}, Segment{1.2, 1.9, 1000}, Segment{2.0, 2.9, 2500}}) {
    for (double hz : tones) {
      const double level = GoertzelLevel(left, Rate(), s.From, s.To, hz);
      if (hz == s.Hz)
        EXPECT_NEAR(level, 0.5, 0.03) << hz << " Hz in " << s.From << " .. " << s.To;
      else
        EXPECT_LT(level, 0.01) << hz << " Hz in " << s.From << " .. " << s.To;
    }
  }
  // The fades: the first tone is on its way out in its last 40 ms, the
  // second on its way in during its first 200 ms.
  EXPECT_LT(GoertzelLevel(left, Rate(), 0.98, 1.0, 440), 0.3);
  EXPECT_LT(GoertzelLevel(left, Rate(), 0.96, 1.02, 1000), 0.2);
  EXPECT_GT(GoertzelLevel(left, Rate(), 1.06, 1.16, 1000), GoertzelLevel(left, Rate(), 0.96, 1.06, 1000));

  // The cue sheet: one track per item at its start, in order.
  std::ifstream sheet(name + ".cue");
  ASSERT_TRUE(sheet.good());
  std::vector<std::string> titles;
  std::vector<double> starts;
  std::string line, fileLine;
  const std::regex index(R"(INDEX 01 (\d+):(\d\d):(\d\d))"), title(R"re(TITLE "(.*)")re");
  while (std::getline(sheet, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch m;
    if (line.rfind("FILE ", 0) == 0) fileLine = line;
    if (std::regex_search(line, m, index))
      starts.push_back(std::stoi(m[1]) * 60 + std::stoi(m[2]) + std::stoi(m[3]) / 75.0);
    if (std::regex_search(line, m, title)) titles.push_back(m[1]);
  }
  EXPECT_EQ(fileLine, "FILE \"show.wav\" WAVE");
  EXPECT_EQ(titles, (std::vector<std::string>{"First", "Second", "Third"}));
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_DOUBLE_EQ(starts[0], 0.0);
  EXPECT_DOUBLE_EQ(starts[1], 0.96);
  EXPECT_DOUBLE_EQ(starts[2], 1.96);
}

// A mono mixdown through an outside encoder: one channel, the same length.
TEST_F(MixdownTest, MonoModeRendersOneChannel) {
  std::string name = (Folder("mono") / "show").string();
  RenderMixdown(Instance(), ThreeTones(), name, nullptr, Options(effFLAC, esmMono));
  EXPECT_FALSE(fs::exists(name + ".cue"));
  const audio::test::ProbedFile probe = audio::test::ProbeAudioFile(name);
  ASSERT_TRUE(probe.Ok) << name;
  EXPECT_EQ(probe.Channels, 1);
  EXPECT_NEAR(probe.Duration, 2.96, 2.0 / Rate());
}

TEST_F(MixdownTest, ItemsThatCannotBeMixedAreLeftOutWithAWarning) {
  auto list = ThreeTones();
  auto command = std::dynamic_pointer_cast<IPlaylistItem>(
      Instance().GetFactory().CreateObjectByClassID(IPlaylistItem::IID, "Command"));
  ASSERT_TRUE(command);
  ASSERT_FALSE(command->IsCueable());
  command->SetTitle("Switch over");
  list->Insert(1, command);
  std::string name = (Folder("rejected") / "show").string();
  RenderMixdown(Instance(), list, name, nullptr, Options(effWAV32));
  const auto entries = fLog->Entries();
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[entries.size() - 2].Category, lcWarning);
  EXPECT_EQ(entries[entries.size() - 2].Message, "The following items cannot be mixed down and will be ignored:");
  EXPECT_EQ(entries.back().Message, command->GetSummary());
  EXPECT_NEAR(audio::test::ProbeAudioFile(name).Duration, 2.96, 2.0 / Rate());
}

// A failing encoder ends the mixdown with its reason; no file, no cue sheet.
TEST_F(MixdownTest, FailingEncoderAbortsWithoutOutput) {
  const fs::path dir = Folder("failing");
  std::string name = (dir / "show").string();
  TMixdownOptions options = Options(effCustom);
  options.EncoderSettings->SetEncoderOptions("sh -c \"head -c 1000 > \\\"$0\\\"; exit 4\" $FILENAME");
  options.EncoderSettings->SetFileExtension("raw");
  options.CreateCueSheet = true;
  try {
    RenderMixdown(Instance(), ThreeTones(), name, nullptr, options);
    FAIL() << "no error";
  } catch (const EMessage& e) {
    EXPECT_EQ(std::string(e.what()), "Error encoding " + name + ": sh: exit code 4");
  }
  EXPECT_TRUE(fs::is_empty(dir));
}

// The DSP chain works on the whole mix, and is taken off the mixer after.
TEST_F(MixdownTest, DSPChainProcessesTheMix) {
  TMixdownOptions options = Options(effWAV32);
  auto amp = CreateInstanceObject<TAmplificationDSPPlugin>(Instance());
  amp->SetParameter(0, 20 * std::log10(0.5));
  options.DSPPlugins->Add(amp);
  std::string name = (Folder("dsp") / "show").string();
  RenderMixdown(Instance(), ThreeTones(), name, nullptr, options);
  const std::vector<float> stereo = test::FfmpegFloats(name);
  std::vector<float> left(stereo.size() / 2);
  for (size_t i = 0; i < left.size(); ++i) left[i] = stereo[i * 2];
  EXPECT_NEAR(GoertzelLevel(left, Rate(), 0.05, 0.9, 440), 0.25, 0.02);
  EXPECT_NEAR(GoertzelLevel(left, Rate(), 2.0, 2.9, 2500), 0.25, 0.02);
  EXPECT_EQ(std::dynamic_pointer_cast<TBassStreamDSPPluginList>(options.DSPPlugins)->GetChannel(), 0u);
}

TEST_F(MixdownTest, DefaultOptions) {
  const TMixdownOptions o = DefaultMixdownOptions(Instance());
  EXPECT_EQ(o.SampleRate, Rate());
  EXPECT_EQ(o.EncoderSettings->GetSummary(), "MP3, 128 kbps, joint stereo");
  ASSERT_TRUE(o.DSPPlugins);
  EXPECT_EQ(o.DSPPlugins->GetCount(), 0);
  EXPECT_EQ(o.IncludedRegions.Count(), 256);
  EXPECT_FALSE(o.CreateCueSheet);
  EXPECT_EQ(o.CueSheetItemTypes, TEnumSet<TPlaylistItemTypes>::AllValues());
}

// The output format a text names: a format's extension in any case, with or
// without its dot, else an outside encoder's command line.
TEST_F(MixdownTest, AnEncoderTextNamesTheOutputFormat) {
  struct TCase {
    std::string Encoder;
    TEncoderFileFormat Format;
    std::string Options;
  } cases[] = {{"", effMP3, ""},
               {"wav", effWAV16, ""},
               {".FLAC", effFLAC, ""},
               {"Ogg", effOgg, ""},
               {"opus", effOpus, ""},
               {"sox -t raw - $FILENAME", effCustom, "sox -t raw - $FILENAME"}};
  for (const auto& c : cases) {
    const TMixdownOptions o = MixdownOptionsForEncoder(Instance(), c.Encoder);
    EXPECT_EQ(o.EncoderSettings->GetAudioFormat(), c.Format) << c.Encoder;
    EXPECT_EQ(o.EncoderSettings->GetEncoderOptions(), c.Options) << c.Encoder;
    EXPECT_EQ(o.SampleRate, Rate());
  }
}

// The engine renders a timeline as it is laid out: each item at its offset,
// silence between, the file as long as the timeline; its position ends at
// the timeline's length.
TEST_F(MixdownTest, TheEngineRendersAPreparedTimeline) {
  auto engine = CreateInstanceObject<TBassMixdownEngine>(Instance());
  try {
    engine->StartMixdown();
    FAIL() << "started without a timeline";
  } catch (const EMessage& e) {
    EXPECT_STREQ(e.what(), "No mixdown prepared");
  }
  EXPECT_THROW(engine->PrepareMixdown(nullptr, "x", "wav"), EMessage);

  auto timeline = Instance().GetFactory().CreateMultiPlaylist();
  timeline->AddItem(Tone(440, "A"), 0, false, 0, 0, nullptr);
  timeline->AddItem(Tone(1000, "B"), 1.5, false, 0, 0, nullptr);
  const std::string name = (Folder("engine") / "timeline").string();
  engine->PrepareMixdown(timeline, name, "WAV");
  EXPECT_EQ(engine->GetPosition(), 0);
  const int64_t before = fClock->TickCount64();
  engine->StartMixdown();
  EXPECT_EQ(fClock->TickCount64(), before) << "the mixdown waited on the clock";
  EXPECT_DOUBLE_EQ(engine->GetPosition(), timeline->GetDuration());

  const audio::test::ProbedFile probe = audio::test::ProbeAudioFile(name + ".wav");
  ASSERT_TRUE(probe.Ok);
  EXPECT_NEAR(probe.Duration, 2.5, 2.0 / Rate());
  const std::vector<float> stereo = test::FfmpegFloats(name + ".wav");
  std::vector<float> left(stereo.size() / 2);
  for (size_t i = 0; i < left.size(); ++i) left[i] = stereo[i * 2];
  EXPECT_NEAR(GoertzelLevel(left, Rate(), 0.1, 0.9, 440), 0.5, 0.03);
  EXPECT_LT(GoertzelLevel(left, Rate(), 1.1, 1.4, 440), 0.01);
  EXPECT_LT(GoertzelLevel(left, Rate(), 1.1, 1.4, 1000), 0.01);
  EXPECT_NEAR(GoertzelLevel(left, Rate(), 1.6, 2.4, 1000), 0.5, 0.03);
}

// The rendered position is heard after every block, rising to the end.
TEST_F(MixdownTest, TheRenderedPositionRisesToTheEnd) {
  auto timeline = Instance().GetFactory().CreateMultiPlaylist();
  timeline->AddPlaylist(ThreeTones(), 0, true, 0, 0, 0, nullptr);
  std::string name = (Folder("position") / "show").string();
  std::vector<double> heard;
  RenderMixdownTimeline(Instance(), timeline, name, nullptr, Options(effWAV16),
                        [&heard](double iSeconds) { heard.push_back(iSeconds); });
  ASSERT_GE(heard.size(), 2u);
  EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
  EXPECT_GT(heard.back(), heard.front());
  EXPECT_LE(heard.back(), 2.96 + 1e-9);
}

}  // namespace
}  // namespace skarvel
