// The stream monitor: which streams go on air, the action lists, the state
// log and the REST summary, on test-signal streams and the virtual clock.
#include "StreamMonitorTestSupport.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// Writes no CheckInterval, which is why the summaries below expect the default of 5.0 for each
// stream.
std::string StreamMonitorSection(int iIndex, const std::string& iURL, const std::string& iDescription, int iPriority,
                                 bool iEnabled = true) {
  return "[Stream" + std::to_string(iIndex) + "]\nType=Stream\nURL=" + iURL + "\nDescription=" + iDescription +
         "\nPriority=" + std::to_string(iPriority) + "\nEnabled=" + (iEnabled ? "on" : "off") + "\n";
}

// Three test signals, two of the best priority, and a stream nobody answers.
class StreamMonitorTest : public StreamMonitorFixture {
protected:
  std::string StreamSettings() override {
    return StreamMonitorSection(0, "sine:400", "Studio A", 1) + StreamMonitorSection(1, "sine:600", "", 1) +
           StreamMonitorSection(2, "sine:800", "Backup", 2) +
           StreamMonitorSection(3, "http://127.0.0.1:9/none", "Gone", 1);
  }
};

}  // namespace

// Follows one start through all its visible results: the states, the sound, the log, the action
// lists and the REST summary. Streams 0 and 1 share the best priority that can be reached and play
// together; stream 3 has the same priority but does not hold the others back.
TEST_F(StreamMonitorTest, TheBestReachablePriorityPlaysAndTheRestWaits) {
  EXPECT_EQ(States(), (std::vector<TMonitoredStreamState>{mssOnAir, mssOnAir, mssAvailable, mssOffline}));
  // The result is dropped, so that the check below hears only the second that follows.
  fAir->Take();
  fDriver->Advance(1000);
  Settle();
  // 800 is among the tones looked for, although it must not be heard: the backup would show up
  // here if it played.
  const auto heard = Timeline(fAir->Take(), {400, 600, 800});
  std::vector<int> frequencies;
  for (const auto& segment : heard) frequencies.push_back(segment.Frequency);
  // Two streams playing together can give several segments per tone in any order. Sorting first
  // lets std::unique, which removes only neighbouring duplicates, reduce them to {400, 600}.
  std::sort(frequencies.begin(), frequencies.end());
  frequencies.erase(std::unique(frequencies.begin(), frequencies.end()), frequencies.end());
  EXPECT_EQ(frequencies, (std::vector<int>{400, 600}));

  // Lines for changes, none for the start to offline: each stream's first
  // says "available", its last the state it is in now (the order in which
  // the streams connect decides what happened in between).
  const auto lines = Lines("Stream Monitor:");
  for (const auto& line : lines) EXPECT_EQ(line.find("offline"), std::string::npos) << line;
  const std::vector<std::pair<std::string, std::string>> streams = {
      {"Studio A (sine:400)", "on air"}, {"sine:600", "on air"}, {"Backup (sine:800)", "available"}};
  for (const auto& [name, now] : streams) {
    std::vector<std::string> own;
    for (const auto& line : lines)
      if (line.rfind("Stream Monitor: Stream " + name + " is now ", 0) == 0) own.push_back(line);
    // Must be an ASSERT, since front() and back() on an empty vector are undefined.
    ASSERT_FALSE(own.empty()) << name;
    EXPECT_EQ(own.front(), "Stream Monitor: Stream " + name + " is now available");
    EXPECT_EQ(own.back(), "Stream Monitor: Stream " + name + " is now " + now);
  }
  // A single run although two streams went on air: the list belongs to the monitor as a whole, not
  // to each stream.
  EXPECT_EQ(ActionRuns(), (std::vector<std::string>{"on air"}));
  // GetOnAir() is reached through the concrete module class, hence the cast from the interface.
  EXPECT_TRUE(std::dynamic_pointer_cast<TStreamMonitorModule>(fModule)->GetOnAir());

  EXPECT_EQ(Summary(),
            R"({"Streams":[)"
            R"({"URL":"sine:400","Description":"Studio A","Enabled":true,"Priority":1.0,"CheckInterval":5.0,"State":"OnAir"},)"
            R"({"URL":"sine:600","Description":"","Enabled":true,"Priority":1.0,"CheckInterval":5.0,"State":"OnAir"},)"
            R"({"URL":"sine:800","Description":"Backup","Enabled":true,"Priority":2.0,"CheckInterval":5.0,"State":"Available"},)"
            R"({"URL":"http://127.0.0.1:9/none","Description":"Gone","Enabled":true,"Priority":1.0,"CheckInterval":5.0,)"
            R"("State":"Offline"}]})");
}

// Takes the streams away one by one. Disabling 0 leaves 1 on air, disabling 1 brings up the backup
// 2, and re-enabling 0 sends the backup back to waiting. Only when 0 and 2 are both disabled, with
// 1 still disabled and 3 offline, do the off air actions run.
TEST_F(StreamMonitorTest, TheNextBestTakesOverAndTheOffAirActionsRunOnceWhenAllAreGone) {
  Stream(0)->SetEnabled(false);
  Settle();
  EXPECT_EQ(States(), (std::vector<TMonitoredStreamState>{mssDisabled, mssOnAir, mssAvailable, mssOffline}));
  Stream(1)->SetEnabled(false);
  Settle();
  EXPECT_EQ(States(), (std::vector<TMonitoredStreamState>{mssDisabled, mssDisabled, mssOnAir, mssOffline}));
  EXPECT_EQ(ActionRuns(), (std::vector<std::string>{"on air"}));  // still on air all along
  // A better stream that comes back takes over without any action list.
  Stream(0)->SetEnabled(true);
  Settle();
  EXPECT_EQ(States(), (std::vector<TMonitoredStreamState>{mssOnAir, mssDisabled, mssAvailable, mssOffline}));
  Stream(0)->SetEnabled(false);
  // No Settle() between the two calls: the test asks only for the end state, in which no stream is
  // left to play.
  Stream(2)->SetEnabled(false);
  Settle();
  // Ten seconds are two check intervals of 5, so a repeated run of the off air actions at a later
  // check would be noticed.
  fDriver->Advance(10000);
  EXPECT_EQ(ActionRuns(), (std::vector<std::string>{"on air", "off air"}));
  EXPECT_FALSE(std::dynamic_pointer_cast<TStreamMonitorModule>(fModule)->GetOnAir());
  // Drops what was recorded while streams were still playing; the half second after it must
  // contain none of the three tones.
  fAir->Take();
  fDriver->Advance(500);
  EXPECT_TRUE(Timeline(fAir->Take(), {400, 600, 800}).empty());
}

namespace {

// One stream that cannot be reached and one test signal that could play but is disabled, so
// nothing ever becomes available.
class StreamMonitorNothingReachableTest : public StreamMonitorFixture {
protected:
  std::string StreamSettings() override {
    return StreamMonitorSection(0, "http://127.0.0.1:9/a", "", 1) + StreamMonitorSection(1, "sine:500", "", 2, false);
  }
};

}  // namespace

TEST_F(StreamMonitorNothingReachableTest, NoActionsRunBeforeAStreamWasAvailableAndDisabledStreamsAreListed) {
  // With a check interval of 5 seconds, attempts fall due around 5000 and 10000 ms, both inside
  // these 11000.
  fDriver->Advance(11000);  // two more attempts
  EXPECT_EQ(States(), (std::vector<TMonitoredStreamState>{mssOffline, mssDisabled}));
  // Being offline from the start is not a change to off air, so the off air list must not run
  // either.
  EXPECT_TRUE(ActionRuns().empty());
  EXPECT_TRUE(Lines("Stream Monitor:").empty());  // failed attempts log nothing
  EXPECT_EQ(Summary(),
            R"({"Streams":[{"URL":"http://127.0.0.1:9/a","Description":"","Enabled":true,"Priority":1.0,)"
            R"("CheckInterval":5.0,"State":"Offline"},{"URL":"sine:500","Description":"","Enabled":false,)"
            R"("Priority":2.0,"CheckInterval":5.0,"State":"Disabled"}]})");
}

namespace {

// Its only stream is a test signal that would go on air in the playout, so the run mode alone
// accounts for the disabled state.
class StreamMonitorOtherRunModeTest : public StreamMonitorFixture {
protected:
  std::string StreamSettings() override { return StreamMonitorSection(0, "sine:400", "", 1); }
  TInstanceRunMode RunMode() override { return rmOther; }
};

// Keeps the base's empty settings, so there are no streams, and spoils the two action files in
// different ways: one is missing, the other is cut off in the middle of a tag.
class StreamMonitorEmptyTest : public StreamMonitorFixture {
protected:
  void Configure() override {
    // Must come first, as the base writes both files; called last it would undo the changes below.
    StreamMonitorFixture::Configure();
    std::filesystem::remove(fRoot / "config" / "StreamMonitorOnAirActions.ska");
    std::ofstream(fRoot / "config" / "StreamMonitorOffAirActions.ska") << "<ActionList><broken";
  }
};

}  // namespace

TEST_F(StreamMonitorOtherRunModeTest, StreamsStayDisabledOutsideThePlayout) {
  fDriver->Advance(1000);
  // The state reads disabled although the stream's own Enabled setting is on.
  EXPECT_EQ(States(), (std::vector<TMonitoredStreamState>{mssDisabled}));
}

TEST_F(StreamMonitorEmptyTest, AMissingActionFileIsNoErrorABrokenOneIsReported) {
  EXPECT_EQ(Summary(), R"({"Streams":[]})");
  // Other requests are left to other plug-ins.
  EXPECT_EQ(Summary("POST"), "<no answer>");
  // A longer path that merely begins with the summary's path gets no answer either.
  EXPECT_EQ(Summary("GET", "/streammonitor/summary/x"), "<no answer>");
  const auto warnings = Lines("Error loading ");
  // Exactly one warning: the broken off air file is reported, the missing on air file is not. An
  // ASSERT, because warnings[0] is read next.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("StreamMonitorOffAirActions.ska: "), std::string::npos) << warnings[0];
  // A list exists even when its file could not be loaded; it is empty, so callers find a count of
  // 0 instead of a null pointer.
  ASSERT_TRUE(fModule->GetActionList(smalOnAir));
  EXPECT_EQ(fModule->GetActionList(smalOnAir)->GetCount(), 0);
  EXPECT_EQ(fModule->GetActionList(smalOffAir)->GetCount(), 0);
}

// Pins down the name format that the log lines and the list view's rows are compared with: the URL
// in brackets after the description, or the bare URL when the description is empty.
TEST(StreamMonitorNames, ShowTheDescriptionBesideTheURL) {
  EXPECT_EQ(TMonitoredStream::DisplayName("Studio", "http://a/b"), "Studio (http://a/b)");
  EXPECT_EQ(TMonitoredStream::DisplayName("", "http://a/b"), "http://a/b");
}
