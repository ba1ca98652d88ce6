// A playlist window over a thousand file items of real tone files, played in
// automation for an hour of the virtual clock. Whenever a step of the clock
// brought messages of the playlist, the view's rows are checked against the
// playlist: the same items in the same order (the played ones leave the top
// as the history allows, a few are inserted, moved and deleted on the way),
// each row in its item's state and player, and the one row on air the item
// whose tone the air output records.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "Classes/messages/GUIMessageQueue.h"
#include "GUI/Framework/QtMessageLoop.h"
#include "GUI/Playlist/PlaybackTreeView.h"
#include "GUI/Playlist/PlaylistWindow.h"
#include "MainFormTestSupport.h"

namespace skarvel::test {
namespace {

constexpr int kItems = 1000;
constexpr double kItemSeconds = 3.5;
constexpr int kTones = 12;           // 300 Hz to 1400 Hz, one after the other
constexpr int kInsertedTone = 1500;  // the items added while the hour runs

class PlaylistWindowHourTest : public MainFormFixture {
 protected:
  QTemporaryDir fMusic;
  // Keyed by object ID: a played item leaves the playlist and is freed, and a
  // later item may take its place in memory.
  std::map<TObjectID, int> fToneOf;
  int fAdded = 0;

  // A file item of its own tone file in the test's folder.
  IPlaylistItemPtr ToneItem(int iFrequency, const std::string& iTitle) {
    const std::string file = fMusic.path().toStdString() + "/tone-" + std::to_string(iFrequency) + ".wav";
    if (!std::filesystem::exists(file)) std::filesystem::copy_file(SineFile(iFrequency, kItemSeconds), file);
    auto item = CreateInstanceObject<TFilePlaylistItem>(Instance());
    item->SetFilename(file);
    item->SetTitle(iTitle);
    fToneOf[item->GetObjectID()] = iFrequency;
    return item;
  }
  IPlaylistItemPtr Inserted() { return ToneItem(kInsertedTone, "Inserted " + std::to_string(++fAdded)); }
};

// What a row may show for the item as the playlist has it now.
enum TExpected { exPlayed, exOnAir, exInPlayer, exWaiting };

TExpected ExpectedOf(IPlaybackControlOperations& iControl, int iIndex, int& oPlayer, TTimeValue& oPosition) {
  TPlaybackState state = pbsNone;
  iControl.GetItemPlaybackState(iIndex, state, oPlayer, oPosition);
  IPlaylistItemMetadataPtr metadata = iControl.GetMetadata(iIndex);
  if (metadata && metadata->GetState() == pisPlayed) return exPlayed;
  if (state == pbsPlaying || state == pbsFading) return exOnAir;
  return oPlayer >= 0 ? exInPlayer : exWaiting;
}

bool Shows(TPlayerState iShown, TExpected iExpected) {
  switch (iExpected) {
    case exPlayed: return iShown == psPlayed;
    case exOnAir: return iShown == psPlaying || iShown == psFading;
    case exInPlayer: return iShown == psNext || iShown == psLoaded || iShown == psLoading || iShown == psEOF;
    case exWaiting: return iShown == psEmpty;
  }
  return false;
}

TEST_F(PlaylistWindowHourTest, TheViewFollowsEveryChangeOfAThousandItemsPlayedInAutomationForAnHour) {
  ASSERT_TRUE(fMusic.isValid());
  auto control = Control(0);
  control->BeginUpdate();
  for (int i = 0; i < kItems; ++i) {
    std::ostringstream title;
    title << "Song " << i + 1;
    control->Add(ToneItem(300 + 100 * (i % kTones), title.str()));
  }
  control->EndUpdate();
  TPlaylistWindow& window = *fForm->PlaylistWindow(0);
  TPlaybackTreeView& view = window.View();
  ASSERT_TRUE(StepUntil([&] { return view.Model().rowCount() == kItems; }));

  // The playlist's messages, counted on the GUI thread as the view gets them.
  int messages = 0;
  TVCLMessageQueue listener(Instance(), QtMessageLoop(), "PlaylistWindowHourTest", false);
  listener.SetOnMessage([&](const TMessageRec&) { ++messages; });
  listener.BeginObserve(control);

  std::set<TObjectID> seenOnAir;
  int checks = 0, heardChecks = 0, deleted = 0;
  // The rows against the playlist, and the row on air against what the air
  // output played in the last 10 ms of the step's recording.
  auto check = [&](const std::vector<float>& iRecording, int64_t iMinute) {
    ++checks;
    const int count = control->GetCount();
    ASSERT_EQ(view.Model().rowCount(), count) << "minute " << iMinute;
    int onAirRows = 0;
    for (int row = 0; row < count; ++row) {
      IPlaylistItemPtr item = control->GetItem(row);
      ASSERT_EQ(view.ItemAt(row), item) << "minute " << iMinute << ", row " << row << " shows another item";
      int player = -1;
      TTimeValue position = -1;
      const TExpected expected = ExpectedOf(*control, row, player, position);
      const TPlaylistRowState& shown = view.RowState(row);
      ASSERT_TRUE(Shows(shown.State, expected))
          << "minute " << iMinute << ", row " << row << " (" << item->GetTitle() << ") shows state " << shown.State
          << ", expected kind " << expected;
      ASSERT_EQ(shown.InPlayer, player) << "minute " << iMinute << ", row " << row;
      ASSERT_EQ(shown.Index, row) << "minute " << iMinute;
      if (expected != exOnAir) continue;
      ++onAirRows;
      seenOnAir.insert(item->GetObjectID());
      // Away from the item's edges its tone alone is on air.
      if (position >= 0.1 && position <= kItemSeconds - 0.1) {
        const int tone = fToneOf.at(item->GetObjectID());
        const int64_t last = static_cast<int64_t>(iRecording.size()) / 2 - kToneBlock;
        ASSERT_GE(last, 0);
        EXPECT_GE(ToneAmplitude(iRecording, 2, last, kToneBlock, tone), 0.4)
            << "minute " << iMinute << ": " << item->GetTitle() << " is shown on air, its " << tone << " Hz is not heard";
        ++heardChecks;
      }
    }
    EXPECT_LE(onAirRows, 2) << "minute " << iMinute << ": one item on air, two while one fades";
  };

  // Each second the item on air is shown on air in its row, between the
  // checks of the whole view.
  auto markOnAir = [&](int64_t iSecond) {
    for (int row = 0; row < control->GetCount(); ++row) {
      int player = -1;
      TTimeValue position = -1;
      if (ExpectedOf(*control, row, player, position) != exOnAir) continue;
      IPlaylistItemPtr item = control->GetItem(row);
      ASSERT_EQ(view.ItemAt(row), item) << "second " << iSecond;
      ASSERT_TRUE(Shows(view.RowState(row).State, exOnAir)) << "second " << iSecond << ": " << item->GetTitle();
      seenOnAir.insert(item->GetObjectID());
      return;
    }
  };

  window.Click(cbbAuto);
  window.Click(cbbPlay);
  Step();
  ASSERT_TRUE(control->GetAutomationPlaying());
  fAir->Take();
  fPFL->Take();
  for (int64_t second = 1; second <= 3600; ++second) {
    const int before = messages;
    PlayFor(1000);
    const std::vector<float> recording = fAir->Take();
    // Nobody pre-listens: the hour never reaches the pre-listen output. (Taken
    // each second, or the pre-listen recording grows to an hour of samples.)
    const std::vector<float> cue = fPFL->Take();
    ASSERT_LT(PeakOf(cue, 0, static_cast<int64_t>(cue.size()) / 2), 1e-4f) << "second " << second;
    // Every ten minutes the presenter changes what is coming: an item inserted
    // after the next one, the last one moved up behind it, one further down deleted.
    if (second % 600 == 300 && control->GetCount() > 8) {
      int playing = -1;
      for (int i = 0; i < control->GetCount() && playing < 0; ++i) {
        int player = -1;
        TTimeValue position = -1;
        if (ExpectedOf(*control, i, player, position) == exOnAir) playing = i;
      }
      ASSERT_GE(playing, 0) << "second " << second;
      control->Insert(playing + 2, Inserted());
      control->Move(control->GetCount() - 1, playing + 3);
      control->Delete(playing + 6);
      ++deleted;
      PlayFor(0);
    }
    if (messages != before) check(recording, second / 60);
    if (HasFatalFailure()) return;
    markOnAir(second);
    if (HasFatalFailure()) return;
  }

  // The hour played every item that stayed in the playlist, each one seen on air in the view.
  EXPECT_GT(messages, 3 * kItems) << "the playlist told of every item's start, end and departure";
  EXPECT_GT(checks, kItems);
  EXPECT_GT(heardChecks, kItems);
  EXPECT_EQ(fAdded, 6) << "one change every ten minutes";
  EXPECT_EQ(deleted, fAdded);
  EXPECT_EQ(seenOnAir.size(), static_cast<size_t>(kItems + fAdded - deleted)) << "each item but the deleted ones was shown on air";
  EXPECT_LE(control->GetCount(), 3) << "only the history's last played items stay";
  for (int row = 0; row < control->GetCount(); ++row) EXPECT_EQ(view.RowState(row).State, psPlayed);
  listener.EndObserve(control);
}

}  // namespace
}  // namespace skarvel::test
