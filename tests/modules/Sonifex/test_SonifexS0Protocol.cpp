// The S0 console's lines and the channel events they make: a table of lines
// (the console's own, malformed, truncated and out of range), the start
// latch over sequences of messages, and a fuzz run of random and mutated
// streams cut into random chunks.
#include <gtest/gtest.h>

#include <random>

#include "modules/Sonifex/SonifexTypes.h"
#include "support/StreamFuzz.h"

namespace skarvel {
namespace {

// The chunks go to one reader in turn, and Messages is what all of them gave together, so a case
// can cut a line anywhere.
struct TS0LineCase {
  const char* Name;
  std::vector<std::string> Chunks;
  std::vector<TS0Message> Messages;
  std::string Pending;  // what waits for its carriage return afterwards
};

class S0Lines : public ::testing::TestWithParam<TS0LineCase> {};

// Messages are gathered over all chunks and compared in order. The pending text is checked too,
// which tells a line that was dropped from one that still waits for its end.
TEST_P(S0Lines, ReadsTheConsolesLinesAndPassesOverTheRest) {
  TS0LineReader reader;
  std::vector<TS0Message> messages;
  for (const auto& chunk : GetParam().Chunks)
    for (const auto& m : reader.Feed(chunk)) messages.push_back(m);
  EXPECT_EQ(messages, GetParam().Messages);
  EXPECT_EQ(reader.Pending(), GetParam().Pending);
}

// A line is read when it is exactly a hash, a kind and one digit from 1 to 9, ended by a carriage
// return: "#21" opens the fader of channel 1, while "#211" and "#20" give nothing. An ended line
// that does not fit is dropped whole. So "#2" followed by "#21\r" becomes the single line "#2#21"
// and is lost, and the reader does not look for a new hash inside it.
INSTANTIATE_TEST_SUITE_P(
    Table, S0Lines,
    ::testing::Values(TS0LineCase{"FaderOpen", {"#21\r"}, {{smFaderOpen, 1}}, ""},
                      TS0LineCase{
                          "EveryKind",
                          {"#b1\r#c9\r#25\r#37\r#14\r"},
                          {{smPFLOn, 1}, {smPFLOff, 9}, {smFaderOpen, 5}, {smFaderClose, 7}, {smStartButton, 4}},
                          ""},
                      TS0LineCase{"SplitAcrossChunks", {"#2", "1", "\r"}, {{smFaderOpen, 1}}, ""},
                      TS0LineCase{"UnendedLineWaits", {"#21"}, {}, "#21"},
                      TS0LineCase{"ChannelZero", {"#b0\r#20\r"}, {}, ""}, TS0LineCase{"TwoDigits", {"#211\r"}, {}, ""},
                      TS0LineCase{"OtherLetterAndCapitals", {"#a1\r#B1\r#41\r"}, {}, ""},
                      // with CR LF line ends the LF opens the next line, which then reads nothing
                      TS0LineCase{"LineFeedBeforeTheLine", {"\n#21\r"}, {}, ""},
                      TS0LineCase{"CRLFSpoilsOnlyTheLinesAfterTheFirst", {"#21\r\n#31\r"}, {{smFaderOpen, 1}}, ""},
                      TS0LineCase{"MissingHash", {"21\r"}, {}, ""},
                      TS0LineCase{"ShortAndEmptyLines", {"\r#\r#2\r"}, {}, ""},
                      TS0LineCase{"NoiseThenALine", {std::string("\x00\xff", 2) + "\r#32\r"}, {{smFaderClose, 2}}, ""},
                      TS0LineCase{"LineAfterAnUnendedOne", {"#2", "#21\r"}, {}, ""},
                      TS0LineCase{"PendingAfterAMessage", {"#21\r#3"}, {{smFaderOpen, 1}}, "#3"}),
    [](const auto& info) { return std::string(info.param.Name); });

// The limit itself is still allowed: kMaxPending bytes without a carriage return are kept, and one
// byte more empties the buffer.
TEST(S0Lines, ALineThatNeverEndsIsDroppedBeforeTheBufferGrowsWithoutBound) {
  TS0LineReader reader;
  reader.Feed(std::string(TS0LineReader::kMaxPending, 'x'));
  EXPECT_EQ(reader.Pending().size(), TS0LineReader::kMaxPending);
  reader.Feed("y");
  EXPECT_TRUE(reader.Pending().empty());
  // This line is only read because the buffer was emptied. Had any of the old text stayed, it
  // would stand before the hash and spoil the line.
  EXPECT_EQ(reader.Feed("#21\r"), (std::vector<TS0Message>{{smFaderOpen, 1}}));
}

// Events holds the events of all messages in one list, in order. Which message made which event
// shows only from that order.
struct TS0SequenceCase {
  const char* Name;
  std::vector<TS0Message> Messages;
  std::vector<TS0ChannelEvent> Events;
};

class S0Channels : public ::testing::TestWithParam<TS0SequenceCase> {};

// One set of states sees the whole sequence, because what a fader message yields depends on the
// start presses that came before it.
TEST_P(S0Channels, DeriveTheFaderStartFromTheStartLatch) {
  TS0ChannelStates states;
  std::vector<TS0ChannelEvent> events;
  for (const auto& m : GetParam().Messages)
    for (auto e : states.Apply(m)) events.push_back(e);
  EXPECT_EQ(events, GetParam().Events);
}

// A press with the fader closed flips the latch, and a latched channel adds a fader start event
// right after the plain open or close. In the long case the first press latches, so two open and
// close cycles give four events each; the second press clears the latch and the last opening gives
// only ceFaderOpen. That makes 1 + 8 + 1 + 1 = 11 events. A press with the fader open starts at
// once.
INSTANTIATE_TEST_SUITE_P(
    Table, S0Channels,
    ::testing::Values(
        TS0SequenceCase{"OpenWithoutLatch", {{smFaderOpen, 1}}, {ceFaderOpen}},
        TS0SequenceCase{"StartWhileClosedLatchesForOpenAndClose",
                        {{smStartButton, 1}, {smFaderOpen, 1}, {smFaderClose, 1}},
                        {ceStartButton, ceFaderOpen, ceFaderStartOn, ceFaderClose, ceFaderStartOff}},
        TS0SequenceCase{"StartWhileOpenStartsAtOnce",
                        {{smFaderOpen, 1}, {smStartButton, 1}},
                        {ceFaderOpen, ceStartButton, ceFaderStartOn}},
        // the latch outlives closing: a second cycle starts again, until a press while closed clears it
        TS0SequenceCase{"LatchOutlivesClosingUntilPressedAgainWhileClosed",
                        {{smStartButton, 2},
                         {smFaderOpen, 2},
                         {smFaderClose, 2},
                         {smFaderOpen, 2},
                         {smFaderClose, 2},
                         {smStartButton, 2},
                         {smFaderOpen, 2}},
                        {ceStartButton, ceFaderOpen, ceFaderStartOn, ceFaderClose, ceFaderStartOff, ceFaderOpen,
                         ceFaderStartOn, ceFaderClose, ceFaderStartOff, ceStartButton, ceFaderOpen}},
        TS0SequenceCase{"ChannelsKeepTheirOwnState",
                        {{smStartButton, 1}, {smFaderOpen, 2}, {smFaderOpen, 1}},
                        {ceStartButton, ceFaderOpen, ceFaderOpen, ceFaderStartOn}},
        TS0SequenceCase{
            "PFLTouchesNoLatch", {{smPFLOn, 3}, {smFaderOpen, 3}, {smPFLOff, 3}}, {cePFLOn, ceFaderOpen, cePFLOff}},
        TS0SequenceCase{"ChannelsOutOfRangeDoNothing", {{smStartButton, 0}, {smFaderOpen, 10}}, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(S0Channels, ClearingForgetsFaderAndLatch) {
  TS0ChannelStates states;
  states.Apply({smFaderOpen, 4});
  states.Apply({smStartButton, 4});
  // Both states must be set here, or the checks after Clear would pass without anything having
  // been forgotten.
  ASSERT_TRUE(states.FaderOpen(4) && states.StartLatched(4));
  states.Clear();
  EXPECT_FALSE(states.FaderOpen(4));
  EXPECT_FALSE(states.StartLatched(4));
  // A latch that survived would add ceFaderStartOn to this opening.
  EXPECT_EQ(states.Apply({smFaderOpen, 4}), (std::vector<TS0ChannelEvent>{ceFaderOpen}));
}

// These keys are the names under which commands are stored, so changing them would orphan settings
// already saved. The caption is a separate text for display.
TEST(S0ConfigKeys, NameTheChannelAndTheEventsKey) {
  EXPECT_EQ(TSonifexS0RemoteConfigData::Key(3, ceFaderOpen), "Channel3FaderOpen");
  EXPECT_EQ(TSonifexS0RemoteConfigData::Key(9, ceFaderStartOff), "Channel9FaderStartOff");
  EXPECT_EQ(TSonifexS0RemoteConfigData::Key(1, cePFLOn), "Channel1PFLOn");
  EXPECT_EQ(TEnum<TS0ChannelEvent>::ToCaption(ceStartButton), "Start button");
}

// Random bytes and mutated streams of valid lines, cut into random chunks:
// the reader never fails, never keeps a carriage return, reads the same
// messages however the stream is cut, and every message names a channel 1..9.
TEST(S0LinesFuzz, RandomAndMutatedStreamsReadAlikeInAnyChunks) {
  // The fixed seed makes each run of the test draw the same streams, so the run number in a
  // failure message points to a stream that can be made again.
  std::mt19937 random(20261217);
  const std::string kinds = "bc231";
  for (int run = 0; run < 4000; ++run) {
    std::string stream;
    // Odd runs take loose bytes, which seldom form a line; even runs start from well-formed lines
    // and damage them.
    if (run % 2) {
      static const char kAlphabet[] = "#bc0123456789\r\n\x00\xff";
      // The alphabet holds a zero byte, so its length comes from sizeof, less the closing zero.
      // Built from the pointer alone, the string would end at that byte and lose the last two
      // characters.
      const std::string alphabet(kAlphabet, sizeof kAlphabet - 1);
      // Streams are 1 to 120 bytes long. About three bytes in four come from the alphabet, the
      // others can be any value.
      for (int n = 0, count = 1 + static_cast<int>(random() % 120); n < count; ++n)
        stream += random() % 4 ? alphabet[random() % alphabet.size()] : static_cast<char>(random());
    } else {
      // The digit runs from 0 to 9, so channel 0 turns up here as well, and the reader has to pass
      // over it.
      for (int n = 0; n < 8; ++n)
        stream += std::string("#") + kinds[random() % kinds.size()] + static_cast<char>('0' + random() % 10) + "\r";
      test::MutateStream(random, stream, "\r");
    }
    // Both readers get the same stream. The one fed in a single call sets what the chunked one
    // must give.
    TS0LineReader whole, chunked;
    std::vector<TS0Message> expected, got;
    ASSERT_NO_THROW(expected = whole.Feed(stream));
    // A carriage return ends a line, so it must be consumed and never wait in Pending. A failed
    // ASSERT in the lambda leaves only the lambda, not the test.
    ASSERT_NO_THROW(got = test::FeedInRandomChunks(random, chunked, stream, 7, [&] {
                      ASSERT_EQ(chunked.Pending().find('\r'), std::string::npos);
                    }));
    ASSERT_EQ(got, expected) << "run " << run;
    EXPECT_EQ(chunked.Pending(), whole.Pending());
    TS0ChannelStates states;
    for (const auto& m : got) {
      ASSERT_GE(m.Channel, 1);
      ASSERT_LE(m.Channel, 9);
      // A message from the reader has a channel in range, so it must make at least one event; an
      // empty result is what channels out of range give.
      ASSERT_FALSE(states.Apply(m).empty());
    }
  }
}

}  // namespace
}  // namespace skarvel
