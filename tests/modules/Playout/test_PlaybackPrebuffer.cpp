// Items opened ahead: the playback control keeps the next waiting items as
// stopped on-air source controls, players take them over, and a control that
// no longer fits its item is dropped and built again.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "PlayoutTestSupport.h"
#include "modules/Playout/PlaybackControl.h"

namespace skarvel::test {
namespace {

class PlaybackPrebuffer : public PlayoutFixture {
protected:
  TPlaybackControlPtr fControl;
  std::mutex fNodesMutex;
  std::vector<std::string> fBuildNodes;  // the routing node of every control built ahead
  // Set by a test: every build waits for it (a slow file or network open).
  std::shared_future<void> fBuildGate;
  std::promise<void> fBuildEntered;
  bool fBuildEnteredSet = false;

  void TearDown() override {
    if (fControl) fControl->StopUpdateThread();
    fControl.reset();
    Settle();
    PlayoutFixture::TearDown();
  }
  void StartControl(int iPrebufferCount) {
    AddPlayerNodes(0, 2);
    TPlaybackControlClasses classes = OrdinaryPlaybackControlClasses();
    auto create = classes.CreateDetachedSourceControl;
    classes.CreateDetachedSourceControl = [this, create](IInstanceData& iInstance, const IPlaylistItemPtr& iItem,
                                                         const std::string& iNode) {
      std::shared_future<void> gate;
      {
        std::lock_guard<std::mutex> guard(fNodesMutex);
        fBuildNodes.push_back(iNode);
        gate = fBuildGate;
        if (gate.valid() && !fBuildEnteredSet) {
          fBuildEnteredSet = true;
          fBuildEntered.set_value();
        }
      }
      if (gate.valid()) gate.wait();
      return create(iInstance, iItem, iNode);
    };
    fControl = CreateInstanceObject<TPlaybackControl>(Instance(), 0, classes);
    fControl->SetPrebufferCount(iPrebufferCount);
    Settle();
  }
  std::shared_ptr<TFilePlaylistItem> Add(int iFrequency, double iSeconds = 5) {
    auto item = SineItem(iFrequency, iSeconds);
    item->SetDuration(iSeconds);
    fControl->Add(item);
    return item;
  }
  // Which items hold a control opened ahead, as "x" / "-".
  std::string Prebuffered() {
    std::string result;
    for (int i = 0; i < fControl->GetCount(); ++i) result += fControl->GetSourceControl(i) ? "x" : "-";
    return result;
  }
  TPlaylistItemStatusFlags Flags(int iIndex) { return fControl->GetMetadata(iIndex)->GetStatusFlags(); }
  std::vector<std::string> BuildNodes() {
    std::lock_guard<std::mutex> guard(fNodesMutex);
    return fBuildNodes;
  }
};

// The two players load the first two items by themselves: what is in a
// player is never opened ahead, the waiting items after it are.
TEST_F(PlaybackPrebuffer, OpensTheNextWaitingItemsUpToTheCount) {
  struct TCase {
    int Count;
    const char* Expected;
  };
  for (const TCase& c : {TCase{0, "-------"}, TCase{2, "--xx---"}, TCase{5, "--xxxxx"}, TCase{9, "--xxxxx"}}) {
    SCOPED_TRACE(c.Count);
    StartControl(c.Count);
    for (int f : {300, 400, 500, 600, 700, 800, 900}) Add(f);
    ASSERT_GE(fControl->GetPlayerOfItem(fControl->GetItem(0)), 0);
    ASSERT_GE(fControl->GetPlayerOfItem(fControl->GetItem(1)), 0);
    Play(300);
    EXPECT_EQ(Prebuffered(), c.Expected);
    for (int i = 0; i < fControl->GetCount(); ++i) {
      EXPECT_FALSE(Flags(i).Contains(pisfPrebuffering));
      if (auto control = fControl->GetSourceControl(i)) {
        EXPECT_EQ(control->GetState(), scsStopped);
      }
    }
    fControl->StopUpdateThread();
    fControl.reset();
    Settle();
  }
}

TEST_F(PlaybackPrebuffer, AutomationTakesTheOpenedControlOverAndTheNextItemIsOpened) {
  StartControl(1);
  Add(440, 1);
  Add(550, 1);
  auto third = Add(660, 5);
  Add(770, 5);
  Play(300);
  ASSERT_EQ(Prebuffered(), "--x-");
  const ISourceControlPtr opened = fControl->GetSourceControl(2);
  fAir->Take();
  fControl->SetAutomation(true);
  fControl->AutomationPlay();
  Play(2500);
  const int player = fControl->GetPlayerOfItem(third);
  ASSERT_GE(player, 0);
  EXPECT_EQ(fControl->GetPlayer(player)->GetOnAirSourceControl(), opened);
  EXPECT_EQ(fControl->GetPlayer(player)->GetState(), psPlaying);
  // The fourth item waits now and is the one opened ahead.
  EXPECT_TRUE(fControl->GetSourceControl(3));
  const std::vector<float> air = fAir->Take();
  ASSERT_GE(air.size(), static_cast<size_t>(4 * kToneBlock));
  EXPECT_GT(ToneAmplitude(air, 2, static_cast<int64_t>(air.size() / 2) - 2 * kToneBlock, kToneBlock, 660), 0.4);
}

TEST_F(PlaybackPrebuffer, AnItemThatChangesItsContentIsOpenedAgain) {
  StartControl(5);
  Add(300);
  Add(400);
  auto item = Add(440);
  Play(300);
  const ISourceControlPtr before = fControl->GetSourceControl(2);
  ASSERT_TRUE(before);
  item->SetFilename(SineFile(880, 5));
  Play(300);
  const ISourceControlPtr after = fControl->GetSourceControl(2);
  ASSERT_TRUE(after);
  EXPECT_NE(after, before);
  EXPECT_EQ(after->GetItem()->GetHash(0), item->GetHash(0));
}

TEST_F(PlaybackPrebuffer, AnUnreadableItemIsReportedOnceAndNotTriedAgain) {
  StartControl(5);
  Add(300);
  Add(400);
  auto broken = CreateInstanceObject<TFilePlaylistItem>(Instance());
  broken->SetFilename((fRoot / "missing.wav").string());
  broken->SetTitle("broken");
  broken->SetDuration(5);
  fControl->Add(broken);
  Add(440);
  Play(1000);
  EXPECT_EQ(Prebuffered(), "---x");
  EXPECT_TRUE(Flags(2).Contains(pisfPrebufferError));
  Play(1000);
  int reports = 0;
  for (const auto& line : LogLines(lcWarning)) reports += line.rfind("Error prebuffering item \"broken\": ", 0) == 0;
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(BuildNodes().size(), 2u);
}

TEST_F(PlaybackPrebuffer, ControlsAreBuiltOnThePlayerLikelyToPlayTheItem) {
  struct TCase {
    bool Automation;
    const char* Node;
  };
  for (const TCase& c : {TCase{false, "Player0_0"}, TCase{true, "Player0_1"}}) {
    SCOPED_TRACE(c.Node);
    StartControl(0);
    if (c.Automation) {
      // One automation player: the second.
      auto options = fControl->GetOptions();
      options.Include(plcoAutomationSinglePlayer);
      fControl->SetOptions(options);
      for (int p = 0; p < 2; ++p) {
        auto playerOptions = fControl->GetPlayer(p)->GetOptions();
        if (p == 1)
          playerOptions.Include(poUseInAutomation);
        else
          playerOptions.Exclude(poUseInAutomation);
        fControl->GetPlayer(p)->SetOptions(playerOptions);
      }
      fControl->SetAutomation(true);
    }
    for (int f : {300, 400, 500}) Add(f);
    fControl->SetPrebufferCount(1);
    Play(300);
    const auto nodes = BuildNodes();
    ASSERT_FALSE(nodes.empty());
    for (const auto& node : nodes) EXPECT_EQ(node, c.Node);
    fBuildNodes.clear();
    fControl->StopUpdateThread();
    fControl.reset();
    Settle();
  }
}

// Opening can take seconds (a slow disk, a network stream): meanwhile the
// list stays free for the presenter and the step loop.
TEST_F(PlaybackPrebuffer, AnOpenInProgressLeavesTheListFree) {
  StartControl(0);
  for (int f : {300, 400, 500}) Add(f);
  Play(300);
  std::promise<void> release;
  {
    std::lock_guard<std::mutex> guard(fNodesMutex);
    fBuildGate = release.get_future().share();
  }
  fControl->SetPrebufferCount(1);
  // The build runs outside the clock's knowledge, so no Settle until it is released.
  ASSERT_EQ(fBuildEntered.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto edit = std::async(std::launch::async, [this] {
    fControl->SetMaxHistoryCount(7);
    fControl->Add(SineItem(600, 5));
  });
  const bool free = edit.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  release.set_value();
  edit.wait();
  EXPECT_TRUE(free) << "the list stayed locked while an item was opened ahead";
  Play(300);
  EXPECT_EQ(fControl->GetMaxHistoryCount(), 7);
  EXPECT_EQ(Prebuffered(), "--x-");
}

}  // namespace
}  // namespace skarvel::test
