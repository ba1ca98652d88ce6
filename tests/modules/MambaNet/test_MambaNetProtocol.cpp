// The MambaNet codec: messages and their frames checked against bytes
// written out by hand, a table of streams (noise, truncated, malformed and
// overlong frames) read by the frame reader, the object and address data,
// and a fuzz run of random and mutated streams cut into random chunks.
#include <gtest/gtest.h>

#include <random>

#include "Classes/core/Exceptions.h"
#include "modules/MambaNet/MambaNetProtocol.h"
#include "support/StreamFuzz.h"

namespace skarvel {
namespace {

// Appends byte by byte, so zero bytes are kept; a plain literal turned into a string would end at
// its first zero.
std::string MNBytes(std::initializer_list<int> iBytes) {
  std::string s;
  for (int b : iBytes) s += static_cast<char>(b);
  return s;
}

// A console writing state 1 to object 0x0405 of node 0x1234.
const TMambaNetMessage kMNWrite{0x1234, 0x10, 7, MAMBANET_TYPE_OBJECT, MNBytes({0x04, 0x05, 0x40, 0x03, 0x01, 0x01})};
// Between 0x80 and 0xFF the message stands in groups of up to seven bytes, each followed by one
// byte that collects their high bits. A header of 14 bytes and 6 of data make 20, split 7 + 7 + 6.
// With three high-bit bytes and the two markers the frame has 25 bytes. No byte here reaches 0x80,
// so the high-bit bytes are zero.
const std::string kMNWriteFrame = MNBytes({0x80, 0x00, 0x00, 0x12, 0x34, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x07,
                                           0x00, 0x01, 0x06, 0x00, 0x04, 0x05, 0x40, 0x03, 0x01, 0x01, 0x00, 0xFF});
// Node 0x1234 announcing itself with a message ID whose bytes carry high bits.
const TMambaNetMessage kMNAnnounce{0, 0x1234, 0xABCDEF, MAMBANET_TYPE_ADDRESS, MNBytes({0, 8, 0, 1, 0, 1, 0})};
// The second group is 34 AB CD EF 00 00 07. AB, CD and EF travel as 2B, 4D and 6F, and their high
// bits, at positions 1 to 3, give the byte 0x0E behind the group.
const std::string kMNAnnounceFrame =
    MNBytes({0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x00, 0x34, 0x2B, 0x4D, 0x6F,
             0x00, 0x00, 0x07, 0x0E, 0x00, 0x08, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF});

TEST(MambaNetCodec, MessagesAndFramesMatchTheBytesWrittenOut) {
  EXPECT_EQ(EncodeMambaNetFrame(EncodeMambaNetMessage(kMNWrite)), kMNWriteFrame);
  EXPECT_EQ(EncodeMambaNetFrame(EncodeMambaNetMessage(kMNAnnounce)), kMNAnnounceFrame);
  TMambaNetFrameReader reader;
  // Both frames arrive in one call and must come out as two messages in stream order.
  EXPECT_EQ(reader.Feed(kMNWriteFrame + kMNAnnounceFrame), (std::vector<TMambaNetMessage>{kMNWrite, kMNAnnounce}));
  EXPECT_EQ(reader.Dropped(), 0u);
  EXPECT_EQ(DecodeMambaNetObject(kMNWrite.Data),
            (TMambaNetObjectMessage{0x0405, mnaSetActuatorData, mndState, "\x01"}));
  // The seven data bytes are three numbers of two bytes, high byte first, and one last byte.
  EXPECT_EQ(DecodeMambaNetAddress(kMNAnnounce.Data), (TMambaNetAddressMessage{8, 1, 1, 0}));
  EXPECT_EQ(EncodeMambaNetAddress({8, 1, 1, 0}), kMNAnnounce.Data);
}

TEST(MambaNetCodec, RefusesWhatCannotBeSent) {
  TMambaNetMessage big = kMNWrite;
  // The length travels in one byte, so 255 bytes of data are the most and 256 is the first size to
  // fail.
  big.Data.assign(256, 'x');
  EXPECT_THROW(EncodeMambaNetMessage(big), ERangeError);
  TMambaNetMessage id = kMNWrite;
  // The message ID has three bytes; this is the first number that needs a fourth.
  id.MessageID = 0x1000000;
  EXPECT_THROW(EncodeMambaNetMessage(id), ERangeError);
  // An object puts five bytes before its own data: two for the number and one each for action,
  // type and size. With 251 more it comes to 256, one over the limit.
  EXPECT_THROW(EncodeMambaNetObject({1024, mnaSensorDataChanged, mndOctets, std::string(251, 'x')}), ERangeError);
}

// Value is compared only when the data decodes. An empty Value with Decodes true stands for an
// object that is well formed but holds no number of one to four bytes.
struct TMNObjectCase {
  const char* Name;
  std::string Data;
  bool Decodes;
  std::optional<uint32_t> Value;
};

class MambaNetObjects : public ::testing::TestWithParam<TMNObjectCase> {};

TEST_P(MambaNetObjects, DecodeWhenTheSizeHoldsAndReadNumbersOfOneToFourBytes) {
  const auto object = DecodeMambaNetObject(GetParam().Data);
  ASSERT_EQ(object.has_value(), GetParam().Decodes);
  if (object) {
    EXPECT_EQ(object->Value(), GetParam().Value);
  }
}

// The fifth byte is the size and must equal the count of bytes behind it exactly: size 2 with one
// byte is refused, and so is size 1 with two. Numbers are read high byte first, so 01 00 is 256.
INSTANTIATE_TEST_SUITE_P(
    Table, MambaNetObjects,
    ::testing::Values(
        TMNObjectCase{"StateOneByte", MNBytes({0x04, 0x00, 0x40, 0x03, 0x01, 0x01}), true, 1u},
        TMNObjectCase{"StateFourBytes", MNBytes({0x04, 0x00, 0x40, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04}), true,
                      0x01020304u},
        TMNObjectCase{"UnsignedTwoBytes", MNBytes({0x04, 0x00, 0x40, 0x01, 0x02, 0x01, 0x00}), true, 256u},
        TMNObjectCase{"StateWithoutBytes", MNBytes({0x04, 0x00, 0x40, 0x03, 0x00}), true, std::nullopt},
        TMNObjectCase{"StateOfFiveBytes", MNBytes({0x04, 0x00, 0x40, 0x03, 0x05, 1, 2, 3, 4, 5}), true, std::nullopt},
        TMNObjectCase{"OctetsAreNoNumber", MNBytes({0x04, 0x00, 0x40, 0x04, 0x01, 0x01}), true, std::nullopt},
        TMNObjectCase{"SizeBeyondTheData", MNBytes({0x04, 0x00, 0x40, 0x03, 0x02, 0x01}), false, std::nullopt},
        TMNObjectCase{"SizeShortOfTheData", MNBytes({0x04, 0x00, 0x40, 0x03, 0x01, 0x01, 0x01}), false, std::nullopt},
        TMNObjectCase{"Truncated", MNBytes({0x04, 0x00, 0x40}), false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(MambaNetCodec, StatesTakeTheFewestBytes) {
  // Zero still takes one byte, not none. The size grows where a value no longer fits: 255 takes
  // one byte and 256 takes two.
  EXPECT_EQ(TMambaNetObjectMessage::State(1088, mnaSensorDataChanged, 0).Data, MNBytes({0}));
  EXPECT_EQ(TMambaNetObjectMessage::State(1088, mnaSensorDataChanged, 255).Data, MNBytes({0xFF}));
  EXPECT_EQ(TMambaNetObjectMessage::State(1088, mnaSensorDataChanged, 256).Data, MNBytes({1, 0}));
  EXPECT_EQ(TMambaNetObjectMessage::State(1088, mnaSensorDataChanged, 0x01000000).Data, MNBytes({1, 0, 0, 0}));
}

// Dropped counts frames that were begun and then found bad or cut off by a new start. Noise
// between frames and a frame still open at the end do not count.
struct TMNStreamCase {
  const char* Name;
  std::string Stream;
  std::vector<TMambaNetMessage> Messages;
  size_t Dropped;
};

class MambaNetStreams : public ::testing::TestWithParam<TMNStreamCase> {};

TEST_P(MambaNetStreams, YieldTheIntactMessagesAndCountTheRest) {
  // The stream is fed whole, byte by byte and in fives, so that cuts fall inside groups and next
  // to the markers. Messages and drop count must not depend on the cuts.
  for (size_t chunk : {GetParam().Stream.size() + 1, size_t{1}, size_t{5}}) {
    TMambaNetFrameReader reader;
    std::vector<TMambaNetMessage> messages;
    for (size_t at = 0; at < GetParam().Stream.size(); at += chunk)
      for (auto& m : reader.Feed(GetParam().Stream.substr(at, chunk))) messages.push_back(m);
    EXPECT_EQ(messages, GetParam().Messages) << "in chunks of " << chunk;
    EXPECT_EQ(reader.Dropped(), GetParam().Dropped) << "in chunks of " << chunk;
  }
}

// Works on its own copy, so the shared frame constants stay intact. Position 0 is the 0x80.
std::string MNWithByte(std::string iFrame, size_t iAt, int iByte) {
  iFrame[iAt] = static_cast<char>(iByte);
  return iFrame;
}

// In kMNWriteFrame position 15 is the length byte, and 0x07 there promises one byte more than the
// six present. Position 23 is the high-bit byte of a last group of six, so 0x40 speaks for a
// seventh byte. In LoneHighBitByte the old high-bit byte becomes the seventh data byte, the first
// added zero its high-bit byte, and the second zero is left alone. The longest message, 14 + 255
// bytes, takes 308 bytes in groups, so 400 are too many for a frame.
INSTANTIATE_TEST_SUITE_P(
    Table, MambaNetStreams,
    ::testing::Values(
        TMNStreamCase{"NoiseAroundFrames",
                      "abc" + kMNWriteFrame + MNBytes({0x01, 0xFF, 0x7F}) + kMNAnnounceFrame,
                      {kMNWrite, kMNAnnounce},
                      0},
        TMNStreamCase{"CutShortByTheNextFrame", kMNWriteFrame.substr(0, 10) + kMNAnnounceFrame, {kMNAnnounce}, 1},
        TMNStreamCase{"UnfinishedAtTheEnd", kMNWriteFrame + kMNAnnounceFrame.substr(0, 12), {kMNWrite}, 0},
        // the last group is a high-bit byte alone
        TMNStreamCase{"LoneHighBitByte", kMNWriteFrame.substr(0, 24) + MNBytes({0x00, 0x00, 0xFF}), {}, 1},
        // high bits for a byte the last group does not have
        TMNStreamCase{"HighBitBeyondTheGroup", MNWithByte(kMNWriteFrame, 23, 0x40), {}, 1},
        TMNStreamCase{"LengthByteTooLarge", MNWithByte(kMNWriteFrame, 15, 0x07), {}, 1},
        TMNStreamCase{"MessageTooShort", MNBytes({0x80, 0x01, 0x02, 0x00, 0xFF}), {}, 1},
        TMNStreamCase{"EmptyFrame", MNBytes({0x80, 0xFF}), {}, 1},
        TMNStreamCase{"HighByteInsideAFrame", MNWithByte(kMNWriteFrame, 5, 0x85) + kMNAnnounceFrame, {kMNAnnounce}, 1},
        TMNStreamCase{"Overlong", "\x80" + std::string(400, '\x01') + "\xFF" + kMNWriteFrame, {kMNWrite}, 1}),
    [](const auto& info) { return std::string(info.param.Name); });

// Random bytes and mutated streams of frames, cut into random chunks: the
// reader never fails, reads the same messages however the stream is cut,
// keeps no more than the longest frame, and every message it yields encodes
// back to a frame that reads as the same message.
TEST(MambaNetFuzz, RandomAndMutatedStreamsReadAlikeInAnyChunks) {
  // A fixed seed gives the same streams on every run, so the run number in a failure is enough to
  // find the case again.
  std::mt19937 random(20261217);
  std::vector<std::string> valid;
  for (int i = 0; i < 48; ++i) {
    // The message ID is cut to 24 bits and the data stays under 40 bytes, because the encoder
    // throws on larger values than a frame can hold.
    TMambaNetMessage m{static_cast<uint32_t>(random()), static_cast<uint32_t>(random()),
                       static_cast<uint32_t>(random() & 0xFFFFFF), static_cast<uint16_t>(random() % 3),
                       std::string(random() % 40, '\0')};
    for (char& c : m.Data) c = static_cast<char>(random());
    valid.push_back(EncodeMambaNetFrame(EncodeMambaNetMessage(m)));
  }
  for (int run = 0; run < 3000; ++run) {
    std::string stream;
    if (run % 2) {
      // Four of five bytes are drawn below 0x80. Markers are thus rare enough for longer frame
      // bodies to build up between them.
      for (int n = 0, count = 1 + static_cast<int>(random() % 300); n < count; ++n)
        stream += static_cast<char>(random() % 5 ? random() % 0x80 : random());
    } else {
      for (int n = 0; n < 5; ++n) stream += valid[random() % valid.size()];
      test::MutateStream(random, stream, "\x80");
    }
    // The reader that gets the stream in one piece sets the result; the chunked one must match it
    // in messages and in drops.
    TMambaNetFrameReader whole, chunked;
    std::vector<TMambaNetMessage> expected, got;
    ASSERT_NO_THROW(expected = whole.Feed(stream));
    // The callback checks what the reader holds back while the feeding goes on, not only at the
    // end, so growth in the middle of a stream is noticed too.
    ASSERT_NO_THROW(got = test::FeedInRandomChunks(random, chunked, stream, 9, [&] {
                      ASSERT_LE(chunked.Pending(), TMambaNetFrameReader::kMaxFrameBody);
                    }));
    ASSERT_EQ(got, expected) << "run " << run;
    ASSERT_EQ(chunked.Dropped(), whole.Dropped()) << "run " << run;
    for (const auto& m : got) {
      // A new reader for each message, so nothing left over from an earlier one can affect the
      // result.
      TMambaNetFrameReader again;
      ASSERT_EQ(again.Feed(EncodeMambaNetFrame(EncodeMambaNetMessage(m))), std::vector<TMambaNetMessage>{m});
      // Random data may happen to decode as an object; whatever its type and size, asking for the
      // number must then not throw.
      if (auto object = DecodeMambaNetObject(m.Data)) {
        ASSERT_NO_THROW(object->Value());
      }
    }
  }
}

}  // namespace
}  // namespace skarvel
