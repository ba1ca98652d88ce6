/*
 * Checks stream items of limited and unlimited length, which share URL, timeout, fade-in and
 * silence detection but differ in how they are stored and played. Building opens a network source
 * with these settings; a finite item then wraps it in a second source that limits the duration,
 * while an infinite one hands out the network source itself. The factory double records each
 * source created, in order, and can be told to fail for a given URL. Placeholders in a URL are
 * resolved either for one playback or for good in the item, and both ways are covered.
 */
#include <gtest/gtest.h>

#include "ItemServiceDoubles.h"
#include "Playlist/InfiniteStreamPlaylistItem.h"
#include "Playlist/StreamPlaylistItem.h"

namespace skarvel::test {
namespace {

class StreamItemTest : public ItemsTestBase {
 protected:
  // Works for either item class; the caller gets the concrete type back, so it can be used
  // directly or assigned to the common stream interface.
  template <class T>
  std::shared_ptr<T> Stream(const std::string& iURL) {
    auto item = CreateInstanceObject<T>(fInstance);
    item->SetURL(iURL);
    return item;
  }
  static std::vector<std::string> Problems(const IPlaylistItemPtr& iItem) {
    IStringsPtr list = iItem->ConsistencyCheck();
    std::vector<std::string> result;
    for (int i = 0; i < list->GetCount(); ++i) result.push_back(list->GetItem(i));
    return result;
  }
};

// The shared defaults are checked through the common interface for both kinds. The kinds are told
// apart by their own interfaces: a finite item must not pass as an infinite one, since code that
// casts would then treat it as having no end.
TEST_F(StreamItemTest, NewItemsHaveTheirKindsDefaults) {
  auto finite = CreateInstanceObject<TStreamPlaylistItem>(fInstance);
  auto infinite = CreateInstanceObject<TInfiniteStreamPlaylistItem>(fInstance);
  EXPECT_EQ(finite->GetTitle(), "Stream");
  EXPECT_EQ(infinite->GetTitle(), "Stream (infinite)");
  for (IStreamPlaylistItemPtr item : {IStreamPlaylistItemPtr(finite), IStreamPlaylistItemPtr(infinite)}) {
    EXPECT_EQ(item->GetItemType(), pitStream);
    EXPECT_EQ(item->GetItemCategory(), picStream);
    EXPECT_EQ(item->GetTimeout(), 10);
    EXPECT_EQ(item->GetFadeIn(), 0);
    EXPECT_EQ(item->GetSilenceDetection(), 0);
    EXPECT_EQ(item->GetURL(), "");
  }
  EXPECT_TRUE(std::dynamic_pointer_cast<IFiniteStreamPlaylistItem>(IPlaylistItemPtr(finite)));
  EXPECT_FALSE(std::dynamic_pointer_cast<IInfiniteStreamPlaylistItem>(IPlaylistItemPtr(finite)));
  EXPECT_TRUE(std::dynamic_pointer_cast<IInfiniteStreamPlaylistItem>(IPlaylistItemPtr(infinite)));
  EXPECT_TRUE(finite->GetCapabilities().Contains(picEditDuration));
  EXPECT_FALSE(infinite->GetCapabilities().Contains(picCueable));
}

// Problems lists the expected messages in order; an empty list means the item passes the check.
struct TStreamCheckCase {
  const char* Name;
  bool Infinite;
  const char* URL;
  double Duration;
  std::vector<std::string> Problems;
};

class StreamCheckTest : public StreamItemTest, public ::testing::WithParamInterface<TStreamCheckCase> {};

// The duration is set on infinite items as well, so a 0 there shows that it is ignored, not merely
// unset.
TEST_P(StreamCheckTest, ConsistencyCheckReportsMissingURLAndDuration) {
  const TStreamCheckCase& c = GetParam();
  IStreamPlaylistItemPtr item;
  if (c.Infinite)
    item = Stream<TInfiniteStreamPlaylistItem>(c.URL);
  else
    item = Stream<TStreamPlaylistItem>(c.URL);
  item->SetDuration(c.Duration);
  EXPECT_EQ(Problems(item), c.Problems);
}

const std::string kNoURL = "URL must not be empty.";
const std::string kNoDuration = "Duration should be greater than 0 seconds.";

// With both missing, the URL is reported before the duration, and the first problem does not hide
// the second.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamCheckTest,
    ::testing::Values(TStreamCheckCase{"FiniteComplete", false, "http://radio/live", 60, {}},
                      TStreamCheckCase{"FiniteNeither", false, "", 0, {kNoURL, kNoDuration}},
                      TStreamCheckCase{"FiniteNoDuration", false, "http://radio/live", 0, {kNoDuration}},
                      TStreamCheckCase{"InfiniteNoURL", true, "", 0, {kNoURL}},
                      TStreamCheckCase{"InfiniteNeedsNoDuration", true, "http://radio/live", 0, {}}),
    [](const auto& i) { return std::string(i.param.Name); });

TEST_F(StreamItemTest, EachKindWritesItsFieldsInItsOwnOrder) {
  // Returns the text position of each tag, in the order of the key list: 0 is Timeout, 1 URL, 2
  // FadeIn, 3 SilenceDetection. A missing tag would give npos, the largest value, and could pass a
  // less-than check, so presence is tested first.
  auto order = [](const std::string& iXML) {
    std::vector<size_t> at;
    for (const char* key : {"<Timeout>", "<URL>", "<FadeIn>", "<SilenceDetection>"}) at.push_back(iXML.find(key));
    for (size_t a : at) EXPECT_NE(a, std::string::npos) << iXML;
    return at;
  };
  for (bool infinite : {false, true}) {
    IStreamPlaylistItemPtr item;
    if (infinite)
      item = Stream<TInfiniteStreamPlaylistItem>("http://radio/live");
    else
      item = Stream<TStreamPlaylistItem>("http://radio/live");
    item->SetTimeout(30);
    item->SetFadeIn(2);
    item->SetSilenceDetection(15);
    auto at = order(item->GetXML(false));
    if (infinite)
      EXPECT_LT(at[1], at[0]) << "URL before Timeout";
    else
      EXPECT_LT(at[0], at[1]) << "Timeout before URL";
    // Only the first two fields swap places between the kinds; FadeIn and then SilenceDetection
    // follow both of them in either form.
    EXPECT_LT(std::max(at[0], at[1]), at[2]);
    EXPECT_LT(at[2], at[3]);

    IStreamPlaylistItemPtr copy;
    if (infinite)
      copy = CreateInstanceObject<TInfiniteStreamPlaylistItem>(fInstance);
    else
      copy = CreateInstanceObject<TStreamPlaylistItem>(fInstance);
    // Each kind is read back by its own class from the order it writes. All values differ from the
    // defaults, so a field that was not loaded would be noticed.
    copy->LoadFromXML(CreateXMLDocFromXML(item->GetXML(false))->GetDocumentElement());
    EXPECT_EQ(copy->GetURL(), "http://radio/live");
    EXPECT_EQ(copy->GetTimeout(), 30);
    EXPECT_EQ(copy->GetFadeIn(), 2);
    EXPECT_EQ(copy->GetSilenceDetection(), 15);
  }
}

// The network source is created first and the limiting source second, and the latter is what the
// caller gets. It holds the stream as its slave, carries the 90 s and has its own logging and
// actions switched off.
TEST_F(StreamItemTest, FiniteStreamPlaysTheNetworkSourceForItsDuration) {
  auto item = Stream<TStreamPlaylistItem>("http://radio/live");
  item->SetDuration(90);
  item->SetFadeIn(3);
  // Zero is a value of its own here: it must reach the source as 0 and not be replaced by the
  // default of 10.
  item->SetTimeout(0);
  item->SetSilenceDetection(20);
  EXPECT_EQ(item->GetSummary(), "http://radio/live");
  IAudioSourcePtr source = item->BuildSource(apOnAir);
  ASSERT_EQ(fFactory.Sources.size(), 2u);
  auto stream = fFactory.Sources[0];
  auto slave = fFactory.Sources[1];
  EXPECT_EQ(source, slave);
  EXPECT_EQ(stream->URL, "http://radio/live");
  EXPECT_EQ(stream->Delay, 0);
  EXPECT_EQ(stream->FadeIn, 3);
  EXPECT_EQ(stream->Timeout, 0);
  EXPECT_EQ(stream->SilenceDetection, 20);
  EXPECT_EQ(slave->Slave, stream);
  EXPECT_EQ(slave->Duration, 90);
  EXPECT_TRUE(slave->DisableLoggingAndActions);
}

TEST_F(StreamItemTest, InfiniteStreamPlaysTheNetworkSourceItself) {
  auto item = Stream<TInfiniteStreamPlaylistItem>("http://radio/live");
  item->SetTimeout(7);
  IAudioSourcePtr source = item->BuildSource(apOnAir);
  ASSERT_EQ(fFactory.Sources.size(), 1u);
  EXPECT_EQ(source, fFactory.Sources[0]);
  EXPECT_EQ(fFactory.Sources[0]->URL, "http://radio/live");
  EXPECT_EQ(fFactory.Sources[0]->Timeout, 7);
}

// For a finite item the network source comes first, so its failure leaves no limiting source
// behind either. The error reaches the caller and nothing is recorded as created.
TEST_F(StreamItemTest, StreamThatCannotBeOpenedPassesTheErrorOn) {
  fFactory.FailingFiles.insert("http://radio/down");
  auto finite = Stream<TStreamPlaylistItem>("http://radio/down");
  finite->SetDuration(10);
  EXPECT_THROW(finite->BuildSource(apOnAir), Exception);
  EXPECT_THROW(Stream<TInfiniteStreamPlaylistItem>("http://radio/down")->BuildSource(apOnAir), Exception);
  EXPECT_TRUE(fFactory.Sources.empty());
}

TEST_F(StreamItemTest, PlaceholdersAreExpandedOnlyWithTheOptionAndNeverStored) {
  for (bool infinite : {false, true}) {
    for (bool expand : {false, true}) {
      // Cleared in each round, so that Sources[0] is the network source of this round. That index
      // fits both kinds, because a finite item adds its limiting source after it.
      fFactory.Sources.clear();
      IStreamPlaylistItemPtr item;
      if (infinite)
        item = Stream<TInfiniteStreamPlaylistItem>("http://radio/%h.mp3");
      else
        item = Stream<TStreamPlaylistItem>("http://radio/%h.mp3");
      item->SetDuration(5);
      item->SetOptions(expand ? TPlaylistItemOptions{pioExpandVariables} : TPlaylistItemOptions{});
      item->BuildSource(apOnAir);
      ASSERT_FALSE(fFactory.Sources.empty());
      // The hour is written with two digits, so %h becomes 09 at the fixture's time. Without the
      // option the text goes to the source unchanged.
      EXPECT_EQ(fFactory.Sources[0]->URL, expand ? "http://radio/09.mp3" : "http://radio/%h.mp3");
      EXPECT_EQ(item->GetURL(), "http://radio/%h.mp3") << "playing keeps the template";
    }
  }
}

// Unlike playing, this call writes the result into the item, using the time passed in: %h at 14:00
// gives 14. The placeholder is gone afterwards, so the second call at 15:00 finds nothing to
// replace and the URL stays at 14.
TEST_F(StreamItemTest, ExpandingTheItemReplacesTheStoredURL) {
  auto item = Stream<TInfiniteStreamPlaylistItem>("http://radio/%h.mp3");
  item->SetOptions({pioExpandVariables});
  bool changed = false;
  item->ExpandVariables(At(14, 0), changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(item->GetURL(), "http://radio/14.mp3");
  // Reset by hand, so that a true after the second call could only come from that call.
  changed = false;
  item->ExpandVariables(At(15, 0), changed);
  EXPECT_FALSE(changed) << "nothing left to expand";
}

}  // namespace
}  // namespace skarvel::test
