// The cue data of library sources: one position sync per marker, re-armed
// when a marker moves or the channel's time base shifts, checked by the frame
// at which the owner hears of each marker.
#include "ChannelSourceDoubles.h"
#include "FileSourceFixtures.h"
#include "Playlist/EOFWarningCueDataItem.h"

namespace skarvel::test {
namespace {

class BassCueDataTest : public SourceTest {
protected:
  std::string fFile = SoxFixture("cue-data-440.wav", "synth 2 sine 440 vol 0.5");
  std::shared_ptr<TTestChannelSource> fSource = CreateInstanceObject<TTestChannelSource>(
      fInstance, NewItem(), audio::StreamCreateFile(fFile, 0, 0, audio::STREAM_DECODE | audio::SAMPLE_FLOAT));
  TMessageRecorder fRecorder{fInstance, fSource};
  std::shared_ptr<TEOFWarningCueDataItem> fWarning = CreateInstanceObject<TEOFWarningCueDataItem>(fInstance, 0.5);

  BassCueDataTest() {
    auto given = CreateInstanceObject<TCueData>(fInstance);
    given->Add(fWarning);
    fSource->SetCueData(given);
    fClock->RunUntilIdle();
  }
  // The frames (from the start of the channel) after which a warning was
  // reported, rendering up to iFrames in steps of iStep frames.
  std::vector<int64_t> WarningsUpTo(int64_t iFrames, int64_t iStep = 480) {
    std::vector<int64_t> at;
    size_t seen = fRecorder.Of(MSG_AUDIOSOURCE_CUEDATA_EOFWARNING).size();
    for (int64_t done = 0; done < iFrames;) {
      done += static_cast<int64_t>(
          audio::test::ReadFrames(fSource->GetChannel(), std::min(iStep, iFrames - done), 2).size() / 2);
      GetBassEvents(fInstance)->Flush();
      fClock->RunUntilIdle();
      const size_t now = fRecorder.Of(MSG_AUDIOSOURCE_CUEDATA_EOFWARNING).size();
      for (; seen < now; ++seen) at.push_back(done);
    }
    return at;
  }
  uint32_t SyncOf(int iIndex) {
    auto metadata = std::dynamic_pointer_cast<IBassCueDataItemMetadata>(
        fSource->GetCueData()->GetListItemMetadata(iIndex));
    return metadata ? metadata->GetSync() : 0;
  }
};

TEST_F(BassCueDataTest, AMarkerFiresWhereItIsAndFollowsItWhenItMoves) {
  const uint32_t first = SyncOf(0);
  EXPECT_NE(first, 0u);
  fWarning->SetPosition(0.75);
  fClock->RunUntilIdle();
  EXPECT_NE(SyncOf(0), first) << "re-armed";
  EXPECT_EQ(fSource->BassCueData()->FindItem(first), nullptr);
  EXPECT_EQ(fSource->BassCueData()->FindItem(SyncOf(0)), fWarning);
  EXPECT_EQ(WarningsUpTo(Frames(1.0)), std::vector<int64_t>{Frames(0.75) + 480 - Frames(0.75) % 480});
}

TEST_F(BassCueDataTest, ARemovedMarkerNoLongerFires) {
  const uint32_t sync = SyncOf(0);
  fSource->GetCueData()->Delete(0);
  EXPECT_TRUE(WarningsUpTo(Frames(1.0)).empty());
  // A sync that fired just before the removal finds no marker any more.
  GetBassEvents(fInstance)->PostFromRender(fSource->GetMessageHandle(), MSG_BASS_CUESYNC, 1, sync);
  GetBassEvents(fInstance)->Flush();
  fClock->RunUntilIdle();
  EXPECT_TRUE(fRecorder.Types().empty());
}

TEST_F(BassCueDataTest, AStartPositionShiftsEveryMarkerOnce) {
  auto cueData = fSource->BassCueData();
  cueData->SetStartPos(0.25);  // the channel starts 0.25 s into the item's time line
  const uint32_t armed = SyncOf(0);
  cueData->SetStartPos(0.25);
  EXPECT_EQ(SyncOf(0), armed) << "the same start re-arms nothing";
  EXPECT_EQ(WarningsUpTo(Frames(1.0), 1), std::vector<int64_t>{Frames(0.25) + 1});
}

TEST_F(BassCueDataTest, AMarkerBeforeTheChannelsStartNeverFires) {
  fSource->BassCueData()->SetStartPos(0.6);
  EXPECT_TRUE(WarningsUpTo(Frames(1.5)).empty());
}

}  // namespace
}  // namespace skarvel::test
