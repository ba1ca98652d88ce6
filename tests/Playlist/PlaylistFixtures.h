/*
 * Builds a small playlist world in which time, item values and playback state are all chosen by
 * the test. PlaylistTestBase sets up the clock and the instance, then registers the playlist and
 * item classes with the instance's factory. When code asks that factory for a playlist, it
 * searches the registered classes by ID, so registration has to come first. Tests get items from
 * Item and Stream, and a playlist they can steer from NewSteered. The time helpers express moments
 * as fractional days and turn differences back into seconds.
 */
#pragma once
// Playlist tests: an instance whose factory makes playlists from the classes
// registered under IPlaylist, a cueable test item with settable cue
// positions, a playlist whose steering a test sets, and a fixture on a fixed
// clock (09:00:00 on day 46000).
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "../Classes/TestInstance.h"
#include "ItemFixtures.h"
#include "Playlist/Playlist.h"
#include "Playlist/PlaylistServices.h"

namespace skarvel::test {

class TPlaylistTestFactory : public TFactoryRegistry {
 public:
  explicit TPlaylistTestFactory(IInstanceData& iInstance) : fInstance(iInstance) {}
  IPlaylistPtr CreatePlaylist() override { return Named("TPlaylist"); }
  IPlaylistPtr CreateTemporaryPlaylist() override { return Named("TTemporaryPlaylist"); }
  bool IsPlaylistFile(const std::string&) override { return false; }

 protected:
  // Takes the first class registered under IPlaylist whose ID matches. The result is null if the
  // created object does not implement IPlaylist.
  IPlaylistPtr Named(const std::string& iClassID) {
    for (const auto& c : GetClasses(IPlaylist::IID))
      if (c->GetClassID() == iClassID) return std::dynamic_pointer_cast<IPlaylist>(c->CreateInstance(fInstance));
    // Reached when no registered class has the ID, for example when CreatePlaylist runs before
    // RegisterPlaylistClasses.
    throw EIntfCastError("Interface not supported");
  }
  IInstanceData& fInstance;
};

class TPlaylistTestInstance : public TTestInstance {
 public:
  // The factory is a member, so it is registered without passing ownership. It is already
  // constructed when this body runs.
  TPlaylistTestInstance() { ProvideUnowned<IFactory>(fPlaylistFactory); }
  TPlaylistTestFactory& PlaylistFactory() { return fPlaylistFactory; }

 private:
  TPlaylistTestFactory fPlaylistFactory{*this};
};

// Cueable unless Open; the effective duration is the duration.
class TTimingItem : public TPlayablePlaylistItem {
  SKARVEL_CLASS(TTimingItem, TPlayablePlaylistItem)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TimingItem").Description("Timing"); }
  using TPlayablePlaylistItem::TPlayablePlaylistItem;
  TPlaylistItemCapabilities GetCapabilities() override {
    // One counter serves all timing items, TFileClassItem included, and the fixture does not reset
    // it. Compare readings taken before and after the step under test.
    ++CapabilityReads;
    TPlaylistItemCapabilities caps = TPlayablePlaylistItem::GetCapabilities();
    if (!Open) caps.Include(picCueable);
    return caps;
  }
  TTimeValue GetCuePosition(TCuePositionType iType) override { return ReadField(fCues[iType]); }
  void SetCuePosition(TCuePositionType iType, TTimeValue iValue) override {
    WriteFieldEx(fCues[iType], iValue, ITEMCHANGE_PADDING);
  }
  // Returns the stored cue unchanged, so an unset position reads as zero and no fallback is
  // applied.
  TTimeValue GetEffectiveCuePosition(TCuePositionType iType) override { return ReadField(fCues[iType]); }
  bool Open = false;  // a stream: plays, but has no known end
  TCuePositions fCues{};
  // How often any timing item was asked (the time calculation asks once per row it reads).
  static inline std::atomic<int> CapabilityReads{0};
};

// A file item under its stored class name.
class TFileClassItem : public TTimingItem {
  SKARVEL_CLASS(TFileClassItem, TTimingItem)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("File").Description("File"); }
  using TTimingItem::TTimingItem;
};

class TTestBreakItem : public TPlaylistItem, public virtual IBreakPlaylistItem {
  SKARVEL_CLASS(TTestBreakItem, TPlaylistItem)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TestBreak").Description("Break"); }
  using TPlaylistItem::TPlaylistItem;
};

class TTestErrorItem : public TPlaylistItem, public virtual IErrorPlaylistItem {
  SKARVEL_CLASS(TTestErrorItem, TPlaylistItem)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TestError").Description("Error"); }
  using TPlaylistItem::TPlaylistItem;
};

// A playlist whose steering the test sets, as the playback control would.
class TSteeredPlaylist : public TPlaylist {
  SKARVEL_CLASS(TSteeredPlaylist, TPlaylist)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("TSteeredPlaylist"); }
  using TPlaylist::TPlaylist;
  TBacktimingOptions Options{btoWaitHard};
  // Keyed by row index, not by item: after an insert or a move, an entry applies to whatever item
  // now has that index.
  std::map<int, TItemPlaybackInfo> Playing;

 protected:
  TBacktimingOptions GetBacktimingOptions() override { return Options; }
  void DoGetItemPlaybackInfo(int iIndex, TItemPlaybackInfo& oInfo) override {
    auto it = Playing.find(iIndex);
    // An entry replaces the whole record. Without one only IsPlaying is written, and the other
    // fields keep what the caller passed in.
    if (it != Playing.end()) oInfo = it->second;
    else oInfo.IsPlaying = false;
  }
};

constexpr TDateTime TEST_DAY = 46000;
inline TDateTime At(int iHour, int iMinute, double iSecond = 0) {
  // Seconds become a fraction of a day: At(9, 0) is 46000 + 32400 / 86400 = 46000.375.
  return TEST_DAY + (iHour * 3600 + iMinute * 60 + iSecond) / 86400.0;
}
inline TDateTime TimeOfDay(int iHour, int iMinute, double iSecond = 0) {
  // The same fraction without the day, so TimeOfDay(12, 0) is 0.5.
  return (iHour * 3600 + iMinute * 60 + iSecond) / 86400.0;
}

class PlaylistTestBase : public ::testing::Test {
 protected:
  std::shared_ptr<TVirtualClock> fClock = std::make_shared<TVirtualClock>(At(9, 0));
  // Declared after the clock it uses and before the instance, so the instance is both built and
  // destroyed while the scope exists.
  TClockScope fScope{fClock};
  TPlaylistTestInstance fInstance;

  PlaylistTestBase() {
    TFactoryRegistry& factory = fInstance.PlaylistFactory();
    RegisterPlaylistClasses(factory);
    factory.RegisterClass<TTimingItem>(IPlaylistItem::IID);
    factory.RegisterClass<TFileClassItem>(IPlaylistItem::IID);
    factory.RegisterClass<TDummyPlaylistItem>(IPlaylistItem::IID);
    factory.RegisterClass<TTestBreakItem>(IPlaylistItem::IID);
    factory.RegisterClass<TTestErrorItem>(IPlaylistItem::IID);
  }

  std::shared_ptr<TSteeredPlaylist> NewSteered() { return CreateInstanceObject<TSteeredPlaylist>(fInstance); }

  // The item is not added to a playlist; the test does that itself.
  std::shared_ptr<TTimingItem> Item(double iDuration, TTiming iTiming = timNormal, TDateTime iFixTime = 0) {
    auto item = CreateInstanceObject<TTimingItem>(fInstance);
    item->SetDuration(iDuration);
    item->SetTiming(iTiming);
    item->SetFixTime(iFixTime);
    return item;
  }
  std::shared_ptr<TTimingItem> Stream(double iDuration) {
    auto item = Item(iDuration);
    item->Open = true;
    return item;
  }
};

// Seconds between two day values, rounded to the millisecond.
inline double SecondsBetween(TDateTime iFrom, TDateTime iTo) {
  // Day values near 46000 are too coarse for exact seconds, so rounding makes equality checks
  // reliable. At(9, 0) to At(9, 0, 1.5) gives 1500 ms, then 1.5; a reversed pair gives a negative
  // result.
  return std::round((iTo - iFrom) * 86400000.0) / 1000.0;
}

}  // namespace skarvel::test
