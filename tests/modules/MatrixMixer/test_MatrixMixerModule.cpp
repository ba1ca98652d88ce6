#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "Classes/lists/StringsAdapter.h"
#include "Instance/services/RemoteInterfaces.h"
#include "modules/BassAudio/EngineTestSupport.h"
#include "modules/BassAudio/RecordInputSupport.h"
#include "modules/MatrixMixer/MatrixMixerModule.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

using TMatrixTexts = std::vector<std::string>;

struct TMatrixHeard {
  float Peak = 0;
  size_t SignChanges = 0;  // of the left channel
};

TMatrixHeard MatrixHeard(const std::vector<float>& iSamples) {
  TMatrixHeard heard;
  float last = 0;
  for (size_t i = 0; i + 1 < iSamples.size(); i += 2) {
    heard.Peak = std::max(heard.Peak, std::fabs(iSamples[i]));
    if (iSamples[i] != 0 && last != 0 && (iSamples[i] > 0) != (last > 0)) ++heard.SignChanges;
    if (iSamples[i] != 0) last = iSamples[i];
  }
  return heard;
}

// Two tone inputs and two outputs that a capture can hear, on the no-sound
// device whose clock the test moves.
class MatrixMixerTest : public EngineFixture {
protected:
  void Configure() override { WriteConfig("bass", "[NoAudio]\nClockSource=BassDevice0\n"); }

  std::shared_ptr<TToneInput> fTone1, fTone2;
  std::shared_ptr<TTestOutput> fOut1, fOut2;
  std::shared_ptr<TMatrixMixerModule> fMixer;
  std::filesystem::path fFolder = std::filesystem::temp_directory_path() / ("skarvel matrix " + std::to_string(::getpid()));

  void SetUp() override {
    EngineFixture::SetUp();
    fTone1 = CreateInstanceObject<TToneInput>(Instance());
    fTone2 = CreateInstanceObject<TToneInput>(Instance());
    fTone1->Level = 0.5f;
    fTone2->Level = 0.25f;
    AddToneInput(Instance(), "IN1", fTone1);
    AddToneInput(Instance(), "IN2", fTone2);
    fOut1 = AddTestOutput(Instance(), "OUT1", 2, 1);
    fOut2 = AddTestOutput(Instance(), "OUT2", 2, 1);
    fMixer = CreateInstanceObject<TMatrixMixerModule>(Instance());
    fMixer->Initialize();
    std::filesystem::create_directories(fFolder);
  }
  void TearDown() override {
    if (fMixer) fMixer->Finalize();
    fMixer.reset();
    std::filesystem::remove_all(fFolder);
    EngineFixture::TearDown();
  }
  TMatrixHeard Hear(const std::shared_ptr<TTestOutput>& iOutput, int64_t iMs = 200) {
    if (!iOutput->Mixer()) return {};
    audio::AudioCapture capture(iOutput->Mixer());
    fDriver->Advance(iMs);
    return MatrixHeard(capture.Take());
  }
  void Command(const std::string& iText) {
    Instance().RequireService<IRemoteController>()->ExecuteCommand(iText);
    Settle();
  }
  TMatrixTexts Points() {
    IStringsPtr points = fMixer->GetAllMixPoints();
    TMatrixTexts result;
    for (int i = 0; i < points->GetCount(); ++i) result.push_back(points->GetItem(i));
    return result;
  }
};

}  // namespace

TEST_F(MatrixMixerTest, AMixPointPlaysTheInputsToneOnTheOutput) {
  fMixer->SetMixPoint("IN1", "OUT1");
  EXPECT_TRUE(fMixer->HasMixPoint("IN1", "OUT1"));
  EXPECT_FALSE(fMixer->HasMixPoint("IN1", "OUT2"));
  fDriver->Advance(50);
  const TMatrixHeard heard = Hear(fOut1, 200);
  EXPECT_NEAR(heard.Peak, 0.5f, 0.01f);
  // 1 kHz: two sign changes a millisecond.
  EXPECT_NEAR(static_cast<double>(heard.SignChanges), 400.0, 10.0);
  EXPECT_EQ(fOut2->Uses(), 0) << "the other output stays closed";
}

TEST_F(MatrixMixerTest, TogglingTwiceEndsTheRoutingAndAnExistingPointIsNotMadeAgain) {
  fMixer->SetMixPoint("IN1", "OUT1");
  fMixer->SetMixPoint("IN1", "OUT1");
  EXPECT_EQ(fOut1->Uses(), 1);
  fDriver->Advance(50);
  EXPECT_NEAR(Hear(fOut1).Peak, 0.5f, 0.01f) << "one source, not two summed";
  EXPECT_EQ(Points(), TMatrixTexts{"IN1 > OUT1"});

  fMixer->ToggleMixPoint("IN2", "OUT1");
  EXPECT_TRUE(fMixer->HasMixPoint("IN2", "OUT1"));
  fMixer->ToggleMixPoint("IN2", "OUT1");
  EXPECT_FALSE(fMixer->HasMixPoint("IN2", "OUT1"));
  EXPECT_EQ(fOut1->Uses(), 1);
  fMixer->DeleteMixPoint("IN1", "OUT1");
  fMixer->DeleteMixPoint("IN1", "OUT1");  // absent: no error
  EXPECT_EQ(fOut1->Uses(), 0) << "the output is let go with its last mix point";
  EXPECT_EQ(Points(), TMatrixTexts{});
}

TEST_F(MatrixMixerTest, UnknownDevicesAreRefusedByName) {
  const struct {
    const char* From;
    const char* To;
    const char* Error;
  } cases[] = {
      {"NOPE", "OUT1", "Invalid record device: NOPE"},
      {"OUT1", "OUT1", "Invalid record device: OUT1"},
      {"IN1", "NOPE", "Invalid playback device: NOPE"},
      {"IN1", "IN2", "Invalid playback device: IN2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FailureText([&] { fMixer->SetMixPoint(c.From, c.To); }), c.Error);
    EXPECT_EQ(FailureText([&] { fMixer->ToggleMixPoint(c.From, c.To); }), c.Error);
  }
  EXPECT_EQ(Points(), TMatrixTexts{});
  EXPECT_EQ(fOut1->Uses(), 0);
}

TEST_F(MatrixMixerTest, SavedSetsLoadAgainAndLinesThatFailAreSkipped) {
  fMixer->SetMixPoint("IN1", "OUT1");
  fMixer->SetMixPoint("IN2", "OUT2");
  // A name with blanks: the whole rest of the command.
  const std::string saved = (fFolder / "studio set.txt").string();
  Command("MATRIXMIXER SAVE " + saved);
  {
    std::ifstream file(saved);
    TMatrixTexts lines;
    for (std::string line; std::getline(file, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();  // the string list's line breaks
      lines.push_back(line);
    }
    EXPECT_EQ(lines, (TMatrixTexts{"IN1 > OUT1", "IN2 > OUT2"}));
  }
  fMixer->SetAllMixPoints(TStringsAdapter::Create());
  EXPECT_EQ(fOut1->Uses() + fOut2->Uses(), 0);
  Command("MATRIXMIXER LOAD " + saved);
  EXPECT_EQ(Points(), (TMatrixTexts{"IN1 > OUT1", "IN2 > OUT2"}));
  fDriver->Advance(50);
  EXPECT_NEAR(Hear(fOut2).Peak, 0.25f, 0.01f);

  const std::string edited = (fFolder / "edited.txt").string();
  std::ofstream(edited) << "IN2 > OUT1\nGONE > OUT1\nIN1 > GONE\nno mix point here\nIN1 > OUT2\n";
  Command("MATRIXMIXER LOAD " + edited);
  EXPECT_EQ(Points(), (TMatrixTexts{"IN1 > OUT2", "IN2 > OUT1"}));

  // A file that is not there changes nothing.
  Command("MATRIXMIXER LOAD " + (fFolder / "missing.txt").string());
  EXPECT_EQ(Points(), (TMatrixTexts{"IN1 > OUT2", "IN2 > OUT1"}));
  EXPECT_FALSE(LogLines(lcError).empty());
}

TEST_F(MatrixMixerTest, FinalizingEndsEveryRouting) {
  fMixer->SetMixPoint("IN1", "OUT1");
  fMixer->SetMixPoint("IN2", "OUT2");
  fMixer->Finalize();
  EXPECT_EQ(Points(), TMatrixTexts{});
  EXPECT_EQ(fOut1->Uses() + fOut2->Uses(), 0);
  fMixer.reset();
}
