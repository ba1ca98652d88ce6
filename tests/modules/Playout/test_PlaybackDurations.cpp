// File items that come without a duration get theirs read in the background
// soon after the list loads, not only when they are opened ahead: the end
// time counts every item from the start.
#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <vector>

#include "Playlist/PlaylistFiles.h"
#include "PlayoutTestSupport.h"
#include "modules/Playout/PlaybackControl.h"
#include "modules/Playout/PlaylistContent.h"

namespace skarvel::test {
namespace {

class PlaybackDurations : public PlayoutFixture {
protected:
  TPlaybackControlPtr fControl;

  void TearDown() override {
    if (fControl) fControl->StopUpdateThread();
    fControl.reset();
    Settle();
    PlayoutFixture::TearDown();
  }
  // A list file that names its items' titles and files but not their lengths.
  std::string SaveList(const std::vector<IPlaylistItemPtr>& iItems) {
    const std::string name = (fRoot / "without-durations.skp").string();
    IPlaylistPtr content = Instance().GetFactory().CreatePlaylist();
    for (const IPlaylistItemPtr& item : iItems) content->Add(item);
    IPlaylistVersionInfoPtr version;
    CreateInstanceObject<TFilePlaylistContentProvider>(Instance(), name,
                                                       CreateInstanceObject<TSKPPlaylistExporter>(Instance()))
        ->SaveContent(content, nullptr, version);
    return name;
  }
};

// Twelve files, three of them named twice, one missing, one item told to
// keep its duration: with one item opened ahead and no player loaded.
TEST_F(PlaybackDurations, EveryItemOfALoadedListGetsItsDurationAndTheEndTimeCountsThem) {
  AddPlayerNodes(0, 2);
  fControl = CreateInstanceObject<TPlaybackControl>(Instance(), 0, OrdinaryPlaybackControlClasses());
  fControl->SetPrebufferCount(1);
  Settle();

  std::vector<IPlaylistItemPtr> items;
  std::vector<double> lengths;
  for (int i = 0; i < 12; ++i) {
    const double seconds = 1.0 + 0.25 * i;
    items.push_back(SineItem(300 + 100 * i, seconds));
    lengths.push_back(seconds);
  }
  for (int i : {2, 5, 9}) {
    items.push_back(SineItem(300 + 100 * i, lengths[static_cast<size_t>(i)]));
    lengths.push_back(lengths[static_cast<size_t>(i)]);
  }
  auto missing = CreateInstanceObject<TFilePlaylistItem>(Instance());
  missing->SetFilename((fRoot / "not-there.wav").string());
  missing->SetTitle("Missing");
  items.push_back(missing);
  auto kept = SineItem(440, 2.0);
  kept->SetOptions(TPlaylistItemOptions{pioDontUpdateDuration});
  items.push_back(kept);
  for (const IPlaylistItemPtr& item : items) ASSERT_LE(item->GetDuration(), 0) << item->GetTitle();

  fControl->ContentLoadFile(SaveList(items));
  Settle();

  ASSERT_EQ(fControl->GetCount(), static_cast<int>(items.size()));
  for (size_t i = 0; i < lengths.size(); ++i)
    EXPECT_NEAR(fControl->GetItem(static_cast<int>(i))->GetDuration(), lengths[i], 0.001)
        << fControl->GetItem(static_cast<int>(i))->GetTitle() << " at row " << i;
  EXPECT_LE(fControl->GetItem(static_cast<int>(lengths.size()))->GetDuration(), 0) << "the missing file";
  EXPECT_LE(fControl->GetItem(static_cast<int>(lengths.size()) + 1)->GetDuration(), 0)
      << "the item that keeps its duration";
  EXPECT_NEAR(fControl->GetRemainingDuration(), std::accumulate(lengths.begin(), lengths.end(), 0.0), 0.001 * lengths.size());

  // Items added later, of files read before and of a new one, get theirs too.
  fControl->Add(SineItem(300, 1.0));
  fControl->Add(SineItem(2000, 0.5));
  Settle();
  EXPECT_NEAR(fControl->GetItem(fControl->GetCount() - 2)->GetDuration(), 1.0, 0.001);
  EXPECT_NEAR(fControl->GetItem(fControl->GetCount() - 1)->GetDuration(), 0.5, 0.001);
}

}  // namespace
}  // namespace skarvel::test
