// A run of messages opened on the playlist by another thread and ended through
// the playlist's own queue: the items changed in between reach the playlist's
// observers as one item-change broadcast, each item named once, however often
// the playlist's queue runs empty meanwhile and whatever the prebuffer changes
// directly; a run left by an exception is ended all the same.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Classes/messages/MessageQueue.h"
#include "Classes/objects/MessageRun.h"
#include "PlayoutTestSupport.h"
#include "modules/Playout/PlaybackControl.h"

namespace skarvel::test {
namespace {

// The playlist's item-change (or metadata-change) broadcasts as an observer
// gets them, on a thread of its own.
class TItemBroadcastLog {
public:
  TItemBroadcastLog(IInstanceData& iInstance, const IObservablePtr& iList,
                    TMessageType iType = MSG_PLAYLIST_ITEMCHANGE)
      : fQueue(iInstance, "TItemBroadcastLog", false), fList(iList) {
    fQueue.SetOnMessage([this, iType](const TMessageRec& iMessage) {
      if (iMessage.MessageType != iType) return;
      auto payload = std::dynamic_pointer_cast<IObjectsChangeMessagePayload>(iMessage.ExtData);
      if (!payload) return;
      std::lock_guard<std::mutex> guard(fMutex);
      fSizes.push_back(payload->GetChanges().size());
      for (const TObjectChanges& change : payload->GetChanges()) ++fNamed[change.ObjectID];
    });
    fQueue.BeginObserve(fList);
  }
  ~TItemBroadcastLog() { fQueue.EndObserve(fList); }
  // How many items each broadcast named, in order.
  std::vector<size_t> Sizes() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fSizes;
  }
  // How many broadcasts named the item.
  int Named(TObjectID iItem) {
    std::lock_guard<std::mutex> guard(fMutex);
    auto found = fNamed.find(iItem);
    return found == fNamed.end() ? 0 : found->second;
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(fMutex);
    fSizes.clear();
    fNamed.clear();
  }

private:
  TThreadMessageQueue fQueue;
  IObservablePtr fList;
  std::mutex fMutex;
  std::vector<size_t> fSizes;
  std::map<TObjectID, int> fNamed;
};

class PlaybackMessageRuns : public PlayoutFixture {
protected:
  static constexpr int kItems = 120;
  TPlaybackControlPtr fControl;
  std::vector<IPlaylistItemPtr> fItems;

  void SetUp() override {
    PlayoutFixture::SetUp();
    AddPlayerNodes(0, 2);
    fControl = CreateInstanceObject<TPlaybackControl>(Instance(), 0, OrdinaryPlaybackControlClasses());
    // Items opened ahead are opened again when their title changes: the
    // prebuffer changes their rows directly while the run is open.
    fControl->SetPrebufferCount(4);
    fControl->BeginUpdate();
    for (int i = 0; i < kItems; ++i) {
      auto item = SineItem(300 + 10 * (i % 40), 2.0);
      item->SetDuration(2.0);
      fControl->Add(item);
      fItems.push_back(item);
    }
    fControl->EndUpdate();
    Settle();
  }
  void TearDown() override {
    if (fControl) fControl->StopUpdateThread();
    fControl.reset();
    fItems.clear();
    Settle();
    PlayoutFixture::TearDown();
  }
  void Retitle(int iFrom, int iTo, const std::string& iTitle) {
    for (int i = iFrom; i < iTo; ++i) fItems[static_cast<size_t>(i)]->SetTitle(iTitle + " " + std::to_string(i));
  }
  int OpenedAhead() {
    int opened = 0;
    for (int i = 0; i < fControl->GetCount(); ++i)
      if (fControl->GetSourceControl(i)) ++opened;
    return opened;
  }
};

TEST_F(PlaybackMessageRuns, ChangesFromAnotherThreadReachTheObserversAsOneBroadcast) {
  ASSERT_GT(OpenedAhead(), 0) << "the prebuffer has rows to change";
  struct Case {
    const char* Name;
    // Where the changing thread lets the playlist handle what came so far
    // (its queue runs empty, the prebuffer opens the retitled items again).
    std::vector<int> Pauses;
  };
  const std::vector<Case> cases = {
      {"in one go", {}},
      {"handled halfway", {kItems / 2}},
      {"handled after every tenth item", {12, 24, 36, 48, 60, 72, 84, 96, 108}},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TItemBroadcastLog log(Instance(), fControl);
    const std::string title = "Edit " + std::to_string(++round);
    {
      TQueuedMessageRun run(fControl);
      int from = 0;
      for (int pause : c.Pauses) {
        Retitle(from, pause, title);
        from = pause;
        Settle();
        EXPECT_EQ(log.Sizes(), std::vector<size_t>{}) << "nothing leaves while the run is open";
      }
      Retitle(from, kItems, title);
      run.End();
    }
    Settle();
    EXPECT_EQ(log.Sizes(), std::vector<size_t>{kItems});
    int namedOnce = 0;
    for (const auto& item : fItems)
      if (log.Named(item->GetObjectID()) == 1) ++namedOnce;
    EXPECT_EQ(namedOnce, kItems) << "every item once, also those the prebuffer opened again";
    EXPECT_EQ(fItems.back()->GetTitle(), title + " " + std::to_string(kItems - 1));
    EXPECT_GT(OpenedAhead(), 0);
  }
}

TEST_F(PlaybackMessageRuns, ARunLeftByAnExceptionEndsAllTheSame) {
  struct Case {
    const char* Name;
    bool Pause;  // the playlist handles the changes before the edit fails
  };
  for (const Case& c : {Case{"fails at once", false}, Case{"fails after the playlist handled its changes", true}}) {
    SCOPED_TRACE(c.Name);
    TItemBroadcastLog log(Instance(), fControl);
    try {
      TQueuedMessageRun run(fControl);
      Retitle(0, kItems / 2, c.Name);
      if (c.Pause) Settle();
      throw std::runtime_error("disk full");
    } catch (const std::runtime_error&) {
    }
    Settle();
    EXPECT_EQ(log.Sizes(), std::vector<size_t>{kItems / 2}) << "what was changed goes out at once";
    // The playlist is not left in a run: the next change goes out by itself.
    log.Clear();
    Retitle(kItems - 1, kItems, std::string("After: ") + c.Name);
    Settle();
    EXPECT_EQ(log.Sizes(), std::vector<size_t>{1});
  }
}

// An item opened ahead again after its edit is told as its row's change: the
// item itself did not change again.
TEST_F(PlaybackMessageRuns, AnItemOpenedAheadAgainIsNotNamedAsChangedAgain) {
  int row = -1;
  for (int i = 0; i < fControl->GetCount() && row < 0; ++i)
    if (fControl->GetSourceControl(i)) row = i;
  ASSERT_GE(row, 0);
  const ISourceControlPtr before = fControl->GetSourceControl(row);
  TItemBroadcastLog items(Instance(), fControl);
  TItemBroadcastLog rows(Instance(), fControl, MSG_PLAYLIST_METADATACHANGE);
  Retitle(row, row + 1, "Opened again");
  Settle();
  ASSERT_TRUE(fControl->GetSourceControl(row));
  EXPECT_NE(fControl->GetSourceControl(row), before) << "the retitled item was opened again";
  EXPECT_EQ(items.Named(fItems[static_cast<size_t>(row)]->GetObjectID()), 1);
  EXPECT_EQ(items.Sizes(), std::vector<size_t>{1});
  EXPECT_GE(rows.Named(fItems[static_cast<size_t>(row)]->GetObjectID()), 1) << "the view hears of the opened source";
}

TEST_F(PlaybackMessageRuns, RunsNestAndTheOutermostEndSendsTheBroadcast) {
  TItemBroadcastLog log(Instance(), fControl);
  {
    TQueuedMessageRun outer(fControl);
    Retitle(0, 10, "Outer");
    {
      TQueuedMessageRun inner(fControl);
      Retitle(10, 20, "Inner");
      inner.End();
    }
    Settle();
    EXPECT_EQ(log.Sizes(), std::vector<size_t>{}) << "the inner run's end leaves the outer one open";
    Retitle(20, 30, "Outer");
    outer.End();
  }
  Settle();
  EXPECT_EQ(log.Sizes(), std::vector<size_t>{30});
}

}  // namespace
}  // namespace skarvel::test
