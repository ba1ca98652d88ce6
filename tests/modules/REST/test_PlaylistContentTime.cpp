// The "Time" the playlist content reports for each item.
#include <gtest/gtest.h>

#include "Classes/core/TimeValues.h"
#include "Playlist/FilePlaylistItem.h"
#include "Playlist/PlaylistItemMetadata.h"
#include "RESTTestSupport.h"
#include "modules/REST/PlaylistRESTPlugin.h"

namespace skarvel {
namespace {

class PlaylistContentTimeTest : public test::RESTInstanceFixture {};

struct TContentTimeCase {
  const char* Name;
  TPlaylistItemState State;
  TDateTime Started, Real, Calculated;
  TTiming Timing;
  std::string Expected;
};

constexpr TDateTime kTen = 46000 + 10.0 / 24;                       // 10:00:00
constexpr TDateTime kTenPastTen = 46000 + (10.0 + 10.0 / 60) / 24;  // 10:10:00

class PlaylistContentTimeCases : public PlaylistContentTimeTest,
                                 public ::testing::WithParamInterface<TContentTimeCase> {};

TEST_P(PlaylistContentTimeCases, PlayedItemsShowWhenTheyWentOnAir) {
  const TContentTimeCase& c = GetParam();
  auto item = CreateInstanceObject<TFilePlaylistItem>(*fInstance);
  item->SetTiming(c.Timing);
  auto metadata = CreateInstanceObject<TPlaylistItemMetadata>(*fInstance);
  metadata->SetState(c.State);
  metadata->SetStartTime(sttStarted, c.Started);
  metadata->SetStartTime(sttReal, c.Real);
  metadata->SetStartTime(sttCalculated, c.Calculated);
  EXPECT_EQ(PlaylistContentItemTime(item, metadata), c.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Items, PlaylistContentTimeCases,
    ::testing::Values(
        TContentTimeCase{"PlayedWithItsRealStart", pisPlayed, kTen, kTenPastTen, kTen, timNormal, "10:10:00"},
        TContentTimeCase{"PlayedWithoutARealStartShowsItsStart", pisPlayed, kTen, 0, 0, timNormal, "10:00:00"},
        TContentTimeCase{"PlayedWithoutAnyStartShowsNothing", pisPlayed, -1, -1, kTen, timNormal, ""},
        TContentTimeCase{"NeverSetIsNoMidnight", pisPlayed, 0, 0, 0, timNormal, ""},
        TContentTimeCase{"WaitingShowsItsCalculatedStart", pisNormal, -1, -1, kTenPastTen, timNormal, "10:10:00"},
        TContentTimeCase{"SkippedShowsNothing", pisSkipped, kTen, kTen, kTen, timNormal, ""},
        TContentTimeCase{"ExcludedShowsNothing", pisNormal, -1, -1, kTen, timExcluded, ""}),
    [](const auto& i) { return std::string(i.param.Name); });

}  // namespace
}  // namespace skarvel
