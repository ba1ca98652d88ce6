// The AIRLAB frame reader: a table of frames (the console's own, noise
// before them, truncated, out of range) in whatever chunks the line
// delivers, and a fuzz run of random and mutated streams.
#include <gtest/gtest.h>

#include <random>

#include "AirlabConsole.h"
#include "modules/DRDesks/AirlabProtocol.h"
#include "support/StreamFuzz.h"

namespace skarvel {
namespace {

using test::TAirlabConsole;

// Feeds byte streams to a TAirlabReader and compares both what comes out, a list of events, and
// what stays in, the bytes of an unfinished frame. The table cases give their chunks one after
// another to a single reader, so bytes kept from one chunk take part in the next. The console test
// reads back frames built by the test console, and the fuzz test uses one reader on the whole
// stream as the reference for a second that gets it in pieces.
std::string AirlabBytes(std::initializer_list<int> iBytes) { return TAirlabConsole::Bytes(iBytes); }

// Events holds what all the chunks give together, in order; Pending is the number of bytes still
// kept after the last chunk.
struct TAirlabFrameCase {
  const char* Name;
  std::vector<std::string> Chunks;
  std::vector<TAirlabEvent> Events;
  size_t Pending;
};

class AirlabFrames : public ::testing::TestWithParam<TAirlabFrameCase> {};

TEST_P(AirlabFrames, AreReadFromAnyChunks) {
  TAirlabReader reader;
  std::vector<TAirlabEvent> events;
  for (const auto& chunk : GetParam().Chunks)
    for (const auto& e : reader.Feed(chunk)) events.push_back(e);
  EXPECT_EQ(events, GetParam().Events);
  EXPECT_EQ(reader.Pending().size(), GetParam().Pending);
}

// The second byte counts from zero: 0x02 is channel 3 and 0x0F channel 16. A number past the end
// still uses up its three bytes, so 0x82 0x10 0x00 and 0x83 0xFF 0x00 give nothing and the next
// 0x82 0x00 0x00 is read in step as channel 1 on.
INSTANTIATE_TEST_SUITE_P(
    Table, AirlabFrames,
    ::testing::Values(
        TAirlabFrameCase{"ChannelOn", {AirlabBytes({0x82, 0x02, 0x00})}, {{aekChannel, 3, true}}, 0},
        TAirlabFrameCase{
            "ChannelOffAfterNoise", {AirlabBytes({0x00, 0x7F, 0x83, 0x00, 0x01})}, {{aekChannel, 1, false}}, 0},
        TAirlabFrameCase{"LastChannelAnyThirdByte", {AirlabBytes({0x82, 0x0F, 0xFF})}, {{aekChannel, 16, true}}, 0},
        TAirlabFrameCase{"TruncatedWaits", {AirlabBytes({0x82, 0x02})}, {}, 2},
        TAirlabFrameCase{"TruncatedCompletedLater",
                         {AirlabBytes({0x82}), AirlabBytes({0x02}), AirlabBytes({0x00})},
                         {{aekChannel, 3, true}},
                         0},
        TAirlabFrameCase{"ChannelSixteenConsumedSilently",
                         {AirlabBytes({0x82, 0x10, 0x00, 0x83, 0xFF, 0x00, 0x82, 0x00, 0x00})},
                         {{aekChannel, 1, true}},
                         0},
        TAirlabFrameCase{"OnAirStates",
                         {AirlabBytes({0x84, 0x00, 0x01, 0x84, 0x55, 0x00, 0x85, 0x00, 0x01, 0x85, 0x00, 0x00})},
                         {{aekOnAir, 1, true}, {aekOnAir, 1, false}, {aekOnAir, 2, true}, {aekOnAir, 2, false}},
                         0},
        TAirlabFrameCase{"OnAirOtherStateConsumed", {AirlabBytes({0x84, 0x00, 0x02, 0x85, 0x00, 0xFF})}, {}, 0},
        // a code byte inside a frame is data, not the start of another frame
        TAirlabFrameCase{
            "CodeByteAsData", {AirlabBytes({0x84, 0x82, 0x01, 0x83, 0x85, 0x00})}, {{aekOnAir, 1, true}}, 0},
        TAirlabFrameCase{"NeighbouringCodesAreNoise", {AirlabBytes({0x81, 0x86, 0xFF, 0x80})}, {}, 0},
        TAirlabFrameCase{"NoiseThenTruncated", {AirlabBytes({0x01, 0x02, 0x85})}, {}, 1}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(AirlabFrames, TheTestConsolesFramesReadBackAsItsSurface) {
  TAirlabReader reader;
  std::string stream;
  std::vector<TAirlabEvent> expected;
  for (int channel = 1; channel <= AIRLAB_CHANNEL_COUNT; ++channel)
    for (bool on : {true, false}) {
      stream += TAirlabConsole::ChannelFrame(channel, on);
      expected.push_back({aekChannel, channel, on});
    }
  for (int signal = 1; signal <= AIRLAB_ONAIR_COUNT; ++signal)
    for (bool on : {true, false}) {
      stream += TAirlabConsole::OnAirFrame(signal, on);
      expected.push_back({aekOnAir, signal, on});
    }
  EXPECT_EQ(reader.Feed(stream), expected);
}

// Random bytes and mutated streams of frames, cut into random chunks: the
// reader never fails, reads the same events however the stream is cut,
// never keeps more than an unfinished frame, and names only channels 1..16
// and signals 1..2.
TEST(AirlabFramesFuzz, RandomAndMutatedStreamsReadAlikeInAnyChunks) {
  // The fixed seed gives the same sequence at each start, so the run number in a failure leads
  // back to the same stream.
  std::mt19937 random(20261217);
  for (int run = 0; run < 4000; ++run) {
    std::string stream;
    // Odd runs take 1 to 120 bytes, about two in three from 0x80..0x87, so that the codes
    // 0x82..0x85 and their neighbours come often.
    if (run % 2) {
      for (int n = 0, count = 1 + static_cast<int>(random() % 120); n < count; ++n)
        stream += static_cast<char>(random() % 3 ? 0x80 + random() % 8 : random());
    } else {
      // Even runs start from eight whole frames whose second byte goes up to 19 and third up to 2,
      // so numbers and states out of range occur even before the mutation.
      for (int n = 0; n < 8; ++n)
        stream += AirlabBytes(
            {static_cast<int>(0x82 + random() % 4), static_cast<int>(random() % 20), static_cast<int>(random() % 3)});
      test::MutateStream(random, stream, AirlabBytes({0x82}));
    }
    TAirlabReader whole, chunked;
    std::vector<TAirlabEvent> expected, got;
    ASSERT_NO_THROW(expected = whole.Feed(stream));
    ASSERT_NO_THROW(got = test::FeedInRandomChunks(random, chunked, stream, 5, [&] {
                      // A frame has three bytes, so at most two can wait for the rest.
                      ASSERT_LE(chunked.Pending().size(), 2u);
                      if (!chunked.Pending().empty()) {
                        // Where char is signed, 0x82 would be negative and fail the range check
                        // without this cast.
                        const auto code = static_cast<unsigned char>(chunked.Pending()[0]);
                        ASSERT_TRUE(code >= 0x82 && code <= 0x85) << "kept bytes that start no frame";
                      }
                    }));
    ASSERT_EQ(got, expected) << "run " << run;
    for (const auto& e : got) {
      ASSERT_GE(e.Number, 1);
      ASSERT_LE(e.Number, e.Kind == aekChannel ? AIRLAB_CHANNEL_COUNT : AIRLAB_ONAIR_COUNT);
    }
  }
}

}  // namespace
}  // namespace skarvel
