/*
 * Checks silence items of fixed length and of unlimited length. A finite item is built into wave
 * data whose size follows from its duration, while an infinite one yields a source that plays on
 * until it is faded out or stopped. The end of a fade is a delayed message handled on the audio
 * thread, so the timing tests move a simulated clock and then post a probe message behind whatever
 * became due. Once the probe has been handled, the source's state and the recorded end times can
 * be read.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>

#include "ItemServiceDoubles.h"
#include "Classes/messages/MessageQueue.h"
#include "Classes/messages/Messages.h"
#include "Playlist/InfiniteSilencePlaylistItem.h"
#include "Playlist/SilenceFileData.h"
#include "Playlist/SilencePlaylistItem.h"

namespace skarvel::test {
namespace {

// Both item classes are registered with the factory so that items can be recreated by class when
// stored forms are loaded.
class SilenceItemTest : public ItemsTestBase {
 protected:
  SilenceItemTest() {
    fFactory.RegisterClass<TSilencePlaylistItem>(IPlaylistItem::IID);
    fFactory.RegisterClass<TInfiniteSilencePlaylistItem>(IPlaylistItem::IID);
  }
  std::shared_ptr<TSilencePlaylistItem> Silence(double iDuration) {
    auto item = CreateInstanceObject<TSilencePlaylistItem>(fInstance);
    item->SetDuration(iDuration);
    return item;
  }
  // Copies the returned string list into a vector, so that a test can compare all problems and
  // their order in one step.
  std::vector<std::string> Problems(const IPlaylistItemPtr& iItem) {
    IStringsPtr list = iItem->ConsistencyCheck();
    std::vector<std::string> result;
    for (int i = 0; i < list->GetCount(); ++i) result.push_back(list->GetItem(i));
    return result;
  }
};

TEST_F(SilenceItemTest, BothKindsDescribeThemselvesAsSilence) {
  auto finite = Silence(3);
  auto infinite = CreateInstanceObject<TInfiniteSilencePlaylistItem>(fInstance);
  EXPECT_EQ(finite->GetObjectClassID(), "Silence");
  EXPECT_EQ(infinite->GetObjectClassID(), "InfiniteSilence");
  EXPECT_EQ(infinite->GetObjectClassDescription(), "Silence (infinite)");
  EXPECT_EQ(finite->GetItemType(), pitSilence);
  EXPECT_EQ(infinite->GetItemType(), pitSilence);
  EXPECT_TRUE(finite->GetCapabilities().Contains(picEditDuration));
  EXPECT_TRUE(finite->GetCapabilities().Contains(picCueable));
  EXPECT_FALSE(infinite->GetCapabilities().Contains(picCueable));
  EXPECT_TRUE(infinite->GetCapabilities().Contains(picPlayable));
}

TEST_F(SilenceItemTest, FiniteSilenceIsPlayedAsSilentWaveDataOfItsDuration) {
  auto item = Silence(10);
  item->BuildSource(apOnAir);
  ASSERT_EQ(fFactory.Sources.size(), 1u);
  auto data = std::dynamic_pointer_cast<TSilenceFileData>(fFactory.Sources[0]->Data);
  ASSERT_TRUE(data);
  // The 84 bytes are the header; 44,100 x 4 x 10 = 1,764,000 bytes of samples follow it.
  EXPECT_EQ(data->GetSize(), 84 + 1764000) << "44,100 Hz x 4 bytes x 10 s behind the header";
}

// The consistency check only reports a zero duration; building does not refuse it. The data then
// consists of the 84 header bytes alone. Half a second already counts as greater than 0.
TEST_F(SilenceItemTest, ZeroDurationIsReportedButStillBuildsEmptySilence) {
  auto item = Silence(0);
  EXPECT_EQ(Problems(item), std::vector<std::string>{"Duration should be greater than 0 seconds."});
  item->BuildSource(apOnAir);
  ASSERT_EQ(fFactory.Sources.size(), 1u);
  EXPECT_EQ(fFactory.Sources[0]->Data->GetSize(), 84);
  EXPECT_TRUE(Problems(Silence(0.5)).empty());
}

TEST_F(SilenceItemTest, FiniteSilenceKeepsItsDurationThroughXML) {
  auto item = Silence(12.5);
  item->SetCuePosition(ptFadeOut, 10);
  auto copy = CreateInstanceObject<TSilencePlaylistItem>(fInstance);
  copy->LoadFromXML(CreateXMLDocFromXML(item->GetXML(false))->GetDocumentElement());
  EXPECT_DOUBLE_EQ(copy->GetDuration(), 12.5);
  EXPECT_DOUBLE_EQ(copy->GetCuePosition(ptFadeOut), 10);
}

// ---------------------------------------------------------------- the infinite source

// Messages of the audio thread are handled in posting order across all its
// queues; a probe posted last shows that those before it were handled.
class TAudioThreadProbe {
 public:
  // The probe has a queue of its own on the audio thread. Its handler counts under the mutex,
  // because Pass waits for the count on the test's thread.
  explicit TAudioThreadProbe(IInstanceData& iInstance)
      : fInstance(iInstance), fQueue(CreateMessageQueue(mqtAudio, iInstance, "AudioThreadProbe", false)) {
    fQueue->SetOnMessage([this](const TMessageRec&) {
      std::lock_guard<std::mutex> guard(fMutex);
      ++fHandled;
      fHandledChanged.notify_all();
    });
  }
  // Stopped explicitly, before the members go: the handler uses the mutex, the condition variable
  // and the counter, which are destroyed ahead of the queue.
  ~TAudioThreadProbe() { fQueue->Stop(); }
  // Takes the lock before posting, so the handler cannot raise the count until wait_for releases
  // it, and the target is the count after this probe. Returns false if nothing was handled within
  // 10 s of real time.
  bool Pass() {
    std::unique_lock<std::mutex> lock(fMutex);
    const int target = fHandled + 1;
    fInstance.GetMessageDispatcher().PostMessage(fQueue->Handle(), TMessageRec::Create(0, MSG_TIMER));
    return fHandledChanged.wait_for(lock, std::chrono::seconds(10), [&] { return fHandled >= target; });
  }

 private:
  IInstanceData& fInstance;
  std::unique_ptr<TMessageQueue> fQueue;
  std::mutex fMutex;
  std::condition_variable fHandledChanged;
  int fHandled = 0;
};

// Builds an infinite source and records when it reports the end of a fade, in milliseconds of the
// simulated clock since the fixture was set up.
class InfiniteSilenceSourceTest : public SilenceItemTest {
 protected:
  InfiniteSilenceSourceTest() {
    fObserver = fInstance.Dispatcher().CreateQueue(
        [this](const TMessageRec& m) {
          if (m.MessageType != MSG_AUDIOSOURCE_ENDOFFADE) return;
          std::lock_guard<std::mutex> guard(fMutex);
          fEnds.push_back(TickCount64() - fStart);
        },
        false);
    auto item = CreateInstanceObject<TInfiniteSilencePlaylistItem>(fInstance);
    fSource = std::dynamic_pointer_cast<TInfiniteSilenceAudioSource>(item->BuildSource(apOnAir));
    fSource->AddObserver(fObserver);
  }
  // The source must forget the observer before its queue is deleted, and the queue must be gone
  // before the mutex and the vector its handler writes to are destroyed.
  ~InfiniteSilenceSourceTest() override {
    fSource->RemoveObserver(fObserver);
    fInstance.Dispatcher().DeleteQueue(fObserver);
  }
  // Moves the clock on and waits until the audio thread has handled what became due.
  void Advance(int64_t iMilliseconds) {
    fClock->Advance(iMilliseconds);
    ASSERT_TRUE(fProbe.Pass());
  }
  std::vector<int64_t> Ends() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fEnds;
  }

  TAudioThreadProbe fProbe{fInstance};
  std::shared_ptr<TInfiniteSilenceAudioSource> fSource;
  TMessageHandle fObserver = 0;
  const int64_t fStart = TickCount64();
  std::mutex fMutex;
  std::vector<int64_t> fEnds;  // ms after the start of the test
};

// A source without an end has neither a duration nor a position to give, so both getters throw
// instead of returning a made-up number.
TEST_F(InfiniteSilenceSourceTest, IsSilentAndNotCueable) {
  ASSERT_TRUE(fSource);
  EXPECT_FALSE(fSource->IsCueable());
  EXPECT_EQ(fSource->GetLevels(), std::vector<double>{0.0});
  EXPECT_THROW(fSource->GetDuration(), Exception);
  EXPECT_THROW(fSource->GetPosition(), Exception);
}

TEST_F(InfiniteSilenceSourceTest, FadeOutEndsTheSourceWhenItsTimeHasPassed) {
  fSource->Start();
  fSource->FadeOut(2);
  Advance(1999);
  EXPECT_TRUE(fSource->GetIsPlaying()) << "never early";
  Advance(1);
  EXPECT_FALSE(fSource->GetIsPlaying());
  EXPECT_EQ(Ends(), std::vector<int64_t>{2000});
}

// The first fade is due at 2000 ms. The second, started at 1000 ms, is due at 1000 + 5000 = 6000.
// The source must ignore the message at 2000, still play at 5999 and end once, at 6000.
TEST_F(InfiniteSilenceSourceTest, ALaterFadeOutReplacesTheEarlierEnd) {
  fSource->Start();
  fSource->FadeOut(2);
  Advance(1000);
  fSource->FadeOut(5);
  Advance(1000);
  EXPECT_TRUE(fSource->GetIsPlaying()) << "the first fade's end is stale";
  Advance(3999);
  EXPECT_TRUE(fSource->GetIsPlaying());
  Advance(1);
  EXPECT_FALSE(fSource->GetIsPlaying());
  EXPECT_EQ(Ends(), std::vector<int64_t>{6000});
}

// The source is restarted at 500 ms, before the stopped fade's end falls due at 2000. Playing
// again must not make that old message valid: at 5500 ms the source still plays and no end was
// reported.
TEST_F(InfiniteSilenceSourceTest, EndOfAFadeAfterStopChangesNothingEvenAfterARestart) {
  fSource->Start();
  fSource->FadeOut(2);
  fSource->Stop();
  Advance(500);
  fSource->Start();
  Advance(5000);
  EXPECT_TRUE(fSource->GetIsPlaying());
  EXPECT_TRUE(Ends().empty());
}

// The clock is not moved. The end message is posted before the probe, so handling the probe is
// proof enough, and the end is recorded at 0 ms.
TEST_F(InfiniteSilenceSourceTest, ZeroFadeEndsAsSoonAsTheQueueHandlesIt) {
  fSource->Start();
  fSource->FadeOut(0);
  ASSERT_TRUE(fProbe.Pass());
  EXPECT_FALSE(fSource->GetIsPlaying());
  EXPECT_EQ(Ends(), std::vector<int64_t>{0});
}

// A fade requested before Start is dropped, not saved up for later. The same holds while the
// source is paused, so no end is reported in either span of 5 s.
TEST_F(InfiniteSilenceSourceTest, FadeOutOfASourceThatDoesNotPlayDoesNothing) {
  fSource->FadeOut(1);
  fSource->Start();
  Advance(5000);
  EXPECT_TRUE(fSource->GetIsPlaying());
  fSource->Pause();
  fSource->FadeOut(1);
  Advance(5000);
  EXPECT_TRUE(Ends().empty());
}

}  // namespace
}  // namespace skarvel::test
