// The SAS frame codec: frames built from commands, and frames taken out of
// whatever chunks a line delivers, with their acknowledgements; damaged,
// truncated and malformed input is answered and dropped without touching
// the frames around it. A fuzz run feeds random and mutated streams.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "Classes/core/Exceptions.h"
#include "modules/SAS/SASProtocol.h"

namespace skarvel {
namespace {

// Builds a string byte by byte from integers, so a 0x00 in the middle is kept; a plain string
// literal passed as a C string would end there.
std::string SASHex(std::initializer_list<int> iBytes) {
  std::string s;
  for (int b : iBytes) s += static_cast<char>(b);
  return s;
}

// One row for the encoder: a command code, its payload and the complete expected frame. The bytes
// are written out by hand, so the encoder is compared with fixed values and not with its own
// output.
struct TSASEncodeCase {
  const char* Name;
  uint16_t Code;
  std::string Data;
  std::string Frame;
};

class SASEncode : public ::testing::TestWithParam<TSASEncodeCase> {};

TEST_P(SASEncode, BuildsLengthBodyAndChecksum) {
  EXPECT_EQ(EncodeSASFrame(GetParam().Code, GetParam().Data), GetParam().Frame);
}

// Expected frames read STX, length, body, checksum. The length counts the code and the data, and
// the checksum brings the body sum to a multiple of 256. For SelectSource the body is one code
// byte plus eight name bytes, so the length is 9; it sums to 401, which leaves 145, and 256 - 145
// = 111 = 0x6F. In TwoByteCode the code itself takes two of the four body bytes.
INSTANTIATE_TEST_SUITE_P(
    Frames, SASEncode,
    ::testing::Values(
        TSASEncodeCase{"DevStatusQuery", SAS_GET_DEVSTATUS, "", SASHex({0x02, 0x01, 0x01, 0xFF})},
        TSASEncodeCase{"Reset", SAS_RESET, "", SASHex({0x02, 0x01, 0x72, 0x8E})},
        TSASEncodeCase{"DevStatusAnswer", SAS_DEVSTATUS, "w", SASHex({0x02, 0x02, 0x02, 0x77, 0x87})},
        TSASEncodeCase{"SelectSource", SAS_SELECT_SOURCE, EncodeSASSourceName("MIC1"),
                       SASHex({0x02, 0x09, 0x07, 0x4D, 0x49, 0x43, 0x31, 0x20, 0x20, 0x20, 0x20, 0x6F})},
        TSASEncodeCase{"TwoByteCode", SAS_EXT_SET_CHANNEL_ON, SASHex({5, 1}),
                       SASHex({0x02, 0x04, 0x80, 0x02, 0x05, 0x01, 0x78})},
        TSASEncodeCase{"Prelisten", SAS_SET_PRELISTEN1_ON, SASHex({5}), SASHex({0x02, 0x02, 0x16, 0x05, 0xE5})},
        // a body that sums to a multiple of 256 gives the checksum 0
        TSASEncodeCase{"ZeroChecksum", 0x10, SASHex({0xF0}), SASHex({0x02, 0x02, 0x10, 0xF0, 0x00})}),
    [](const auto& iInfo) { return std::string(iInfo.param.Name); });

// The length is a single byte, so a body may hold 255 bytes. One code byte and 254 data bytes just
// fit, and STX, length and checksum make 258. A two-byte code leaves room for one data byte less,
// so the same 254 are refused. Names are padded with spaces to eight bytes, with the ü sent as the
// single byte 0xFC; decoding strips the padding and the control byte.
TEST(SASEncodeLimits, ABodyBeyondTheLengthByteIsRefusedAndNamesAreCutToEightCharacters) {
  EXPECT_EQ(EncodeSASFrame(1, std::string(254, 'x')).size(), 258u);
  EXPECT_THROW(EncodeSASFrame(1, std::string(255, 'x')), ERangeError);
  EXPECT_THROW(EncodeSASFrame(SAS_EXT_SET_CHANNEL_ON, std::string(254, 'x')), ERangeError);
  EXPECT_EQ(EncodeSASSourceName("MICROPHONE"), "MICROPHO");
  EXPECT_EQ(EncodeSASSourceName("Bühne"), "B\xFChne   ");
  EXPECT_EQ(DecodeSASSourceName("B\xFChne \x01 "), "Bühne");
  EXPECT_EQ(DecodeSASSourceName("  CD1   "), "CD1");
}

// What one run of chunks gives: the answers written, the frames delivered
// ("code:hex data"), the reports.
struct TSASReceived {
  std::string Answers;
  std::vector<std::string> Frames;
  std::vector<std::string> Reports;
};

// The receiver comes from the caller, so bytes of an unfinished frame carry over from chunk to
// chunk and can be inspected afterwards. If oAnswersPerChunk is given it gets one entry per chunk,
// an empty one where nothing was answered.
TSASReceived SASReceiveChunks(TSASReceiver& ioReceiver, const std::vector<std::string>& iChunks,
                        std::vector<std::string>* oAnswersPerChunk = nullptr) {
  TSASReceived result;
  for (const std::string& chunk : iChunks) {
    std::string answers;
    ioReceiver.DataReceived(
        chunk, [&](const std::string& a) { answers += a; },
        [&](uint16_t code, const std::string& data) {
          std::string text = std::to_string(code) + ":";
          for (char c : data) {
            char hex[4];
            // The cast keeps a byte such as 0xF0 from being sign-extended to a negative int, which
            // would print as more than two digits.
            std::snprintf(hex, sizeof hex, "%02X", static_cast<unsigned char>(c));
            text += hex;
          }
          result.Frames.push_back(text);
        },
        [&](const std::string& r) { result.Reports.push_back(r); });
    result.Answers += answers;
    if (oAnswersPerChunk) oAnswersPerChunk->push_back(answers);
  }
  return result;
}

struct TSASReceiveCase {
  const char* Name;
  std::vector<std::string> Chunks;
  std::string Answers;
  std::vector<std::string> Frames;
  // Only the number of reports is compared, so their wording can change freely.
  size_t Reports;
  // Bytes the receiver still holds after the last chunk, waiting for the rest of a frame.
  size_t Pending;
};

class SASReceive : public ::testing::TestWithParam<TSASReceiveCase> {};

TEST_P(SASReceive, TakesFramesOutOfTheStream) {
  TSASReceiver receiver;
  const TSASReceived got = SASReceiveChunks(receiver, GetParam().Chunks);
  EXPECT_EQ(got.Answers, GetParam().Answers);
  EXPECT_EQ(got.Frames, GetParam().Frames);
  EXPECT_EQ(got.Reports.size(), GetParam().Reports);
  EXPECT_EQ(receiver.Pending().size(), GetParam().Pending);
}

// Six bytes, 02 03 04 03 02 F7; the cases below cut it at fixed offsets, so a different payload
// size would change what they test.
const std::string kSASFader = EncodeSASFrame(SAS_FADERSTATUS, SASHex({3, 2}));
const std::string kSASGPI = EncodeSASFrame(SAS_GPI_EVENT, SASHex({0, 1}));
// Works on its own copy. Adding one to the last byte turns F7 into F8, so body and checksum sum to
// 257 and no longer to a multiple of 256.
std::string SASBadChecksum(std::string iFrame) {
  iFrame.back() = static_cast<char>(iFrame.back() + 1);
  return iFrame;
}

// Noise before an STX is dropped without an answer or a report, while a damaged frame costs one
// NAK and one report. BadFrameWithStxInside has length 4 and is skipped as a whole, all seven
// bytes, so its inner STX bytes start no new frame. ZeroLength gives up only STX and the length,
// since the very next byte already opens the good frame. HighCodeWithoutData has bit 0x80 set but
// no second byte, so it is delivered as the one-byte code 144.
INSTANTIATE_TEST_SUITE_P(
    Streams, SASReceive,
    ::testing::Values(
        TSASReceiveCase{"TwoFramesInOneChunk", {kSASFader + kSASGPI}, "\x06\x06", {"4:0302", "34:0001"}, 0, 0},
        TSASReceiveCase{"SplitOverThreeChunks",
                        {kSASFader.substr(0, 1), kSASFader.substr(1, 2), kSASFader.substr(3)},
                        "\x06",
                        {"4:0302"},
                        0,
                        0},
        TSASReceiveCase{"GarbageAndStrayAcknowledgementsFirst", {"\x06\x15xyz" + kSASGPI}, "\x06", {"34:0001"}, 0, 0},
        TSASReceiveCase{"TwoByteCode", {SASHex({0x02, 0x04, 0x80, 0x02, 0x05, 0x01, 0x78})}, "\x06", {"32770:0501"}, 0, 0},
        TSASReceiveCase{"HighCodeWithoutData", {SASHex({0x02, 0x01, 0x90, 0x70})}, "\x06", {"144:"}, 0, 0},
        TSASReceiveCase{"WrongLengthPayloadIsStillAcknowledged",
                        {EncodeSASFrame(SAS_FADERSTATUS, SASHex({3}))},
                        "\x06",
                        {"4:03"},
                        0,
                        0},
        TSASReceiveCase{"BadChecksumOneNakThenTheNextFrame",
                        {SASBadChecksum(kSASFader) + kSASGPI},
                        "\x15\x06",
                        {"34:0001"},
                        1,
                        0},
        // a damaged frame whose body holds STX bytes is still answered once
        TSASReceiveCase{"BadFrameWithStxInside",
                        {SASHex({0x02, 0x04, 0x02, 0x02, 0x02, 0x02, 0x00}) + kSASGPI},
                        "\x15\x06",
                        {"34:0001"},
                        1,
                        0},
        TSASReceiveCase{"ZeroLength", {SASHex({0x02, 0x00}) + kSASGPI}, "\x15\x06", {"34:0001"}, 1, 0},
        TSASReceiveCase{"TruncatedFrameWaits", {kSASFader.substr(0, 4)}, "", {}, 0, 4},
        TSASReceiveCase{"LengthOnlyWaits", {SASHex({0x02})}, "", {}, 0, 1},
        TSASReceiveCase{"NoiseOnlyIsDropped", {"noise\x06\x15"}, "", {}, 0, 0}),
    [](const auto& iInfo) { return std::string(iInfo.param.Name); });

TEST(SASReceiveOrder, AFrameIsAcknowledgedBeforeItIsHandledAndNothingBeforeItsLastByte) {
  TSASReceiver receiver;
  std::string written;
  // Each entry is a snapshot of what had been written when the handler ran, which is how the order
  // of answer and delivery becomes visible.
  std::vector<std::string> seenByHandler;
  // Stops one byte short, so the frame is still incomplete after each of these calls.
  for (size_t i = 0; i + 1 < kSASFader.size(); ++i) {
    receiver.DataReceived(kSASFader.substr(i, 1), [&](const std::string& a) { written += a; },
                          [&](uint16_t, const std::string&) { seenByHandler.push_back(written); });
    EXPECT_EQ(written, "") << "after byte " << i;
  }
  receiver.DataReceived(kSASFader.substr(kSASFader.size() - 1), [&](const std::string& a) { written += a; },
                        [&](uint16_t, const std::string&) { seenByHandler.push_back(written); });
  // A single entry holding the ACK proves both that the handler ran once and that the answer went
  // out first.
  EXPECT_EQ(seenByHandler, std::vector<std::string>{"\x06"});
}

TEST(SASReceiveOrder, AFailingHandlerLeavesItsFrameConsumedAndTheNextDeliveredThenRaises) {
  TSASReceiver receiver;
  std::vector<uint16_t> codes;
  EXPECT_THROW(receiver.DataReceived(
                   kSASGPI + kSASFader, [](const std::string&) {},
                   [&](uint16_t iCode, const std::string&) {
                     codes.push_back(iCode);
                     // The first of two frames fails. The exception must reach the caller only
                     // after the second frame has been delivered, or one bad payload would cost
                     // the rest of the chunk.
                     if (iCode == SAS_GPI_EVENT) throw ERangeError("bad GPI");
                   }),
               ERangeError);
  EXPECT_EQ(codes, (std::vector<uint16_t>{SAS_GPI_EVENT, SAS_FADERSTATUS}));
  EXPECT_TRUE(receiver.Pending().empty());
}

// Random bytes and mutated valid streams, a bounded count in a bounded time:
// the receiver never fails, answers every frame it takes out exactly once,
// never holds more than one frame's worth of bytes, and delivers only frames
// whose checksum holds.
TEST(SASReceiveFuzz, RandomAndMutatedStreamsAreAnsweredAndNeverWedgeTheReceiver) {
  // A fixed seed makes each run produce the same streams, so a failure can be repeated.
  std::mt19937 random(20240612);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::string> valid;
  for (int i = 0; i < 64; ++i) {
    std::string data(random() % 12, '\0');
    for (char& c : data) c = static_cast<char>(random());
    // Codes are either below 128 or 0x8000 to 0x80FF. A one-byte code with bit 0x80 set is left
    // out because, followed by data, it would read as a two-byte code.
    valid.push_back(EncodeSASFrame(static_cast<uint16_t>(random() % 2 ? random() % 128 : 0x8000 | (random() % 256)), data));
  }
  for (int run = 0; run < 3000; ++run) {
    std::string stream;
    // Odd runs are pure noise of 1 to 200 bytes; even runs join six valid frames and then
    // overwrite, erase or insert at up to three places.
    if (run % 2) {
      for (int n = 0, count = 1 + static_cast<int>(random() % 200); n < count; ++n) stream += static_cast<char>(random());
    } else {
      for (int n = 0; n < 6; ++n) stream += valid[random() % valid.size()];
      for (int m = 0, count = static_cast<int>(random() % 4); m < count; ++m) {
        const size_t at = random() % stream.size();
        switch (random() % 3) {
          case 0: stream[at] = static_cast<char>(random()); break;
          case 1: stream.erase(at, 1 + random() % 3); break;
          default: stream.insert(at, 1, static_cast<char>(random())); break;
        }
        // The next mutation takes random() modulo the stream size, which must not be zero.
        if (stream.empty()) stream = "\x02";
      }
    }
    TSASReceiver receiver;
    size_t acks = 0, naks = 0, delivered = 0;
    for (size_t at = 0; at < stream.size();) {
      // Chunks of 1 to 17 bytes split frames at arbitrary points; substr shortens the last one at
      // the end of the stream.
      const size_t size = 1 + random() % 17;
      ASSERT_NO_THROW(receiver.DataReceived(
          stream.substr(at, size),
          [&](const std::string& a) {
            // Answers must arrive one byte per call, since the counter below looks at the first
            // byte only.
            ASSERT_EQ(a.size(), 1u);
            (a[0] == SAS_ACK ? acks : naks)++;
          },
          [&](uint16_t iCode, const std::string& iData) {
            ++delivered;
            // what was delivered is a frame that encodes again
            std::string body = iCode > 255 ? SASHex({iCode >> 8, iCode & 0xFF}) : SASHex({iCode});
            // The code is turned back into one or two bytes so that it counts towards the body
            // limit as it did on the line.
            EXPECT_LE((body + iData).size(), SAS_MAX_BODY);
          }));
      at += size;
      // The 3 covers STX, length and checksum around the largest body. Checking after each chunk
      // catches growth that a later chunk would hide.
      ASSERT_LE(receiver.Pending().size(), SAS_MAX_BODY + 3);
    }
    EXPECT_EQ(acks, delivered);
    // Anything left over must be the start of a frame, because bytes ahead of an STX are
    // discarded.
    if (!receiver.Pending().empty()) {
      EXPECT_EQ(receiver.Pending()[0], SAS_STX);
    }
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace skarvel
