// The markers a source control adds to the cue data of the source it plays.
#include <gtest/gtest.h>

#include "ItemServiceDoubles.h"
#include "Playlist/EOFWarningCueDataItem.h"
#include "Playlist/NextItemPrerollCueDataItem.h"

namespace skarvel::test {
namespace {

// One row of settings and expected positions, in seconds. Zero in an input means that it is left
// out, and -1 in an expected position means that no such marker may appear.
struct TMarkerCase {
  const char* Name;
  double EOFWarning, Preroll;
  bool OutroOption;
  double Outro, CueOut;  // 0: not set
  double WarningAt, PrerollAt;  // -1: no marker
};

class SourceCueDataTest : public ItemsTestBase, public ::testing::WithParamInterface<TMarkerCase> {};

// The item lasts 100 s and has one track marker of its own at 20 s. The returned list is sorted
// into warning, preroll and other entries; -1 doubles as "not seen yet", which is how a second
// marker of the same kind is caught.
TEST_P(SourceCueDataTest, WarningAndPrerollMarkersSitBeforeTheEnd) {
  const TMarkerCase& c = GetParam();
  fInstance.SetOptions(c.OutroOption ? TGlobalOptions{goOutroEOFWarning} : TGlobalOptions{});
  auto item = File(100);
  if (c.Outro > 0) item->SetCuePosition(ptOutro, c.Outro);
  if (c.CueOut > 0) item->SetCuePosition(ptCueOut, c.CueOut);
  item->GetCueData()->Add(CreateInstanceObject<TTrackCueDataItem>(fInstance, 20));

  ICueDataPtr data = CreateSourceCueData(fInstance, item, c.EOFWarning, c.Preroll);
  double warningAt = -1, prerollAt = -1;
  int own = 0;
  for (const IInterfacePtr& entry : data->ToArray()) {
    auto marker = std::dynamic_pointer_cast<ICueDataItem>(entry);
    ASSERT_TRUE(marker);
    if (std::dynamic_pointer_cast<IEOFWarningCueDataItem>(entry)) {
      EXPECT_EQ(warningAt, -1) << "one warning marker";
      warningAt = marker->GetPosition();
    } else if (std::dynamic_pointer_cast<INextItemPrerollCueDataItem>(entry)) {
      EXPECT_EQ(prerollAt, -1) << "one preroll marker";
      prerollAt = marker->GetPosition();
    } else {
      ++own;
    }
  }
  EXPECT_DOUBLE_EQ(warningAt, c.WarningAt);
  EXPECT_DOUBLE_EQ(prerollAt, c.PrerollAt);
  EXPECT_EQ(own, 1) << "the item's own marker is handed on";
  // The source's markers go into a separate list. Added to the item's own, they would pile up with
  // every source built from it.
  EXPECT_EQ(item->GetCueData()->GetCount(), 1) << "the item's cue data never holds the source's markers";
}

// Markers lie at the end minus the lead time: 100 - 10 = 90 and 100 - 5 = 95. A lead longer than
// the item is held at 0 instead of going negative. With the option and an outro at 80 the warning
// moves to 80 - 10 = 70, while the preroll stays at 95. A cue-out at 60 becomes the end for both,
// giving 50 and 55.
INSTANTIATE_TEST_SUITE_P(
    Cases, SourceCueDataTest,
    ::testing::Values(TMarkerCase{"WarningOnly", 10, 0, false, 0, 0, 90, -1},
                      TMarkerCase{"PrerollOnly", 0, 5, false, 0, 0, -1, 95},
                      TMarkerCase{"Both", 10, 5, false, 0, 0, 90, 95},
                      TMarkerCase{"WarningLongerThanTheItem", 150, 0, false, 0, 0, 0, -1},
                      TMarkerCase{"PrerollLongerThanTheItem", 0, 150, false, 0, 0, -1, 0},
                      TMarkerCase{"OutroWithTheOption", 10, 5, true, 80, 0, 70, 95},
                      TMarkerCase{"OutroWithoutTheOption", 10, 0, false, 80, 0, 90, -1},
                      TMarkerCase{"OptionWithoutOutro", 10, 0, true, 0, 0, 90, -1},
                      TMarkerCase{"CueOutIsTheEnd", 10, 5, false, 0, 60, 50, 55}),
    [](const auto& i) { return std::string(i.param.Name); });

}  // namespace
}  // namespace skarvel::test
