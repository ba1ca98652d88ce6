// The waveform of an item made of parts: the loudest part at each time,
// after its amplification, joined without a seam where one part follows
// another; the parts' new detail reaches the observers.
#include <gtest/gtest.h>

#include "Classes/messages/Messages.h"
#include "modules/BassAudio/AnalysisFixtures.h"
#include "Playlist/StreamCreators.h"
#include "modules/BassAudio/MultiPeakAnalyzer.h"

namespace skarvel::test {
namespace {

constexpr int kPartRate = 44100;

// A level held for the whole file, with no silence around it.
std::string MultiPeakFlat(const std::string& iName, double iSeconds, float iLevel) {
  return LevelFixture(kPartRate, iName, 2, 0, static_cast<int64_t>(iSeconds * kPartRate), 0,
                      [iLevel](int64_t) { return iLevel; });
}

class MultiPeakAnalyzerTest : public EngineFixture {
protected:
  struct TPart {
    std::string File;
    double Offset;
    double Amplification = 0;
  };
  std::shared_ptr<TMultiPeakAnalyzer> NewAnalyzer(const std::vector<TPart>& iParts) {
    auto list = Instance().GetFactory().CreateMultiPlaylist();
    for (const auto& part : iParts) {
      auto item = NewFileItem(Instance(), part.File);
      item->SetAmplification(part.Amplification);
      list->AddItem(item, part.Offset, false, 0, 0, nullptr);
    }
    // As the engine's class set makes it.
    auto analyzer = std::dynamic_pointer_cast<TMultiPeakAnalyzer>(GetAudioEngineClasses(Instance())->CreateMultiPeakAnalyzer(list));
    if (!analyzer) throw std::runtime_error("the class set made no multi-part analyzer");
    return analyzer;
  }
  // Asks, lets the parts' workers run, asks again.
  static bool Analysed(IPeakAnalyzer& iAnalyzer, double iOffset, double iResolution, std::vector<float>& oValues,
                       TVirtualClock& iClock) {
    if (iAnalyzer.GetData(iOffset, iResolution, oValues)) return true;
    iClock.RunUntilIdle();
    return iAnalyzer.GetData(iOffset, iResolution, oValues);
  }
};

TEST_F(MultiPeakAnalyzerTest, PartsBackToBackJoinWithoutASeam) {
  // Lengths that do not fall on the values' grid.
  const std::string a = MultiPeakFlat("part-a.wav", 2.55, 0.5f), b = MultiPeakFlat("part-b.wav", 3.03, 0.8f);
  auto analyzer = NewAnalyzer({{a, 0}, {b, 2.55}});
  TMessageRecorder recorder(Instance(), analyzer);
  for (double resolution : {10.0, 7.3, 100.0}) {
    SCOPED_TRACE(resolution);
    std::vector<float> values(static_cast<size_t>(std::ceil(5.58 * resolution)) + 3, -1.0f);
    ASSERT_TRUE(Analysed(*analyzer, 0, resolution, values, *fClock));
    const auto join = static_cast<size_t>(PeakIndexFloor(2.55 * resolution));
    const auto end = static_cast<size_t>(PeakIndexCeil(5.58 * resolution)) - 1;
    for (size_t i = 0; i < values.size(); ++i) {
      // The value where both parts lie shows the louder; the last reaches
      // the end of the second part; none dips.
      if (i < join) {
        EXPECT_NEAR(values[i], 0.5f, 1e-6f) << i;
      } else if (i <= end) {
        EXPECT_NEAR(values[i], 0.8f, 1e-6f) << i;
      } else {
        EXPECT_EQ(values[i], 0.0f) << i;
      }
    }
  }
  Settle();
  EXPECT_FALSE(recorder.Of(MSG_DATA_READY).empty()) << "the parts' new detail is passed on";
}

TEST_F(MultiPeakAnalyzerTest, OverlapsTakeTheLouderPartAfterItsAmplification) {
  const std::string loud = MultiPeakFlat("loud.wav", 2, 0.8f), quiet = MultiPeakFlat("quiet-part.wav", 4, 0.4f);
  struct TMultiCase {
    std::string Name;
    std::vector<TPart> Parts;
    std::vector<float> Expected;  // one value a second from 0 s
  };
  const TMultiCase cases[] = {
      {"louder wins", {{quiet, 0}, {loud, 1}}, {0.4f, 0.8f, 0.8f, 0.4f, 0}},
      {"amplified", {{quiet, 0, 6}, {loud, 1}}, {0.798f, 0.8f, 0.8f, 0.798f, 0}},
      {"silenced", {{quiet, 0}, {loud, 1, -200}}, {0.4f, 0.4f, 0.4f, 0.4f, 0}},
      {"no parts", {}, {0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto analyzer = NewAnalyzer(c.Parts);
    std::vector<float> values(c.Expected.size(), -1.0f);
    ASSERT_TRUE(Analysed(*analyzer, 0, 1, values, *fClock));
    for (size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], c.Expected[i], 1e-3f) << i;
  }
}

}  // namespace
}  // namespace skarvel::test
