// The classic DHD protocol: command packets per console family, the three
// framings, received streams cut into packets with their answers (damaged,
// truncated and malformed frames answered and dropped, the frames around
// them kept), the decoding of logic changes and level reports, and fuzz
// runs of random and mutated streams through every receiver.
#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "DHDConsoleSimulator.h"
#include "modules/DHD/DHDProtocol.h"

namespace skarvel {
namespace {

using test::TDHDConsoleModel;
// Expected bytes are written as integers, so values above 0x7F need no cast and a zero byte does
// not end the string as it would in a literal passed as a C string.
std::string DHDBytes(std::initializer_list<int> iBytes) { return TDHDConsoleModel::Bytes(iBytes); }

// Renders a packet so that a failed comparison can be read: the ID as eight lower-case hex digits,
// then a space and two digits per data byte. ID 0x110E0000 with data 1, 44, 1 gives "110e0000 01
// 2c 01"; empty data leaves the ID alone, with no trailing space.
std::string DHDPacketHex(const TDHDPacket& iPacket) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x", iPacket.ID);
  std::string result = text;
  for (char c : iPacket.Data) {
    // Without the cast a byte such as 0xFB would be sign-extended where char is signed and print
    // as fffffffb.
    std::snprintf(text, sizeof text, " %02x", static_cast<unsigned char>(c));
    result += text;
  }
  return result;
}

struct TDHDCommandCase {
  const char* Name;
  // Takes the console type as an argument so that one case can be built for several families and
  // the results compared.
  std::function<TDHDPacket(TDHDConsoleType)> Build;
  const char* ECP;      // the packet for firmware 7.x
  const char* RM3200D;  // "" when unsupported
};

class DHDCommand : public ::testing::TestWithParam<TDHDCommandCase> {};

// Firmware 5 and 7 must give the same packet. The RM3200D must either give its own packet or
// refuse the command with an exception.
TEST_P(DHDCommand, BuildsTheFamilysPacket) {
  const auto& c = GetParam();
  EXPECT_EQ(DHDPacketHex(c.Build(ctFirmware7)), c.ECP);
  EXPECT_EQ(DHDPacketHex(c.Build(ctFirmware5)), c.ECP);
  if (std::string(c.RM3200D).empty()) {
    try {
      c.Build(ctRM3200D);
      // Reached only when Build returns normally; the exception skips this line, and one of
      // another type would leave the test and fail it.
      ADD_FAILURE() << "the RM3200D built it";
    } catch (const EMessage& e) {
      EXPECT_STREQ(e.what(), "Unsupported command");
    }
  } else {
    EXPECT_EQ(DHDPacketHex(c.Build(ctRM3200D)), c.RM3200D);
  }
}

// Numbers go out high byte first: logic 300 is 0x012C, so "01 2c", and level -32768 is "80 00" in
// two's complement. Routing numbers take four bytes each, so 0x10203 becomes "00 01 02 03". The
// monitor case does not keep argument order: the second argument, 0x1234, comes before the first,
// 3. A request has the ID of the matching set command with the value left off, so "110e0000 01 2c"
// asks for what "110e0000 01 2c 01" sets.
INSTANTIATE_TEST_SUITE_P(
    Commands, DHDCommand,
    ::testing::Values(
        TDHDCommandCase{"Monitor", [](TDHDConsoleType t) { return TDHDCommands::SetMonitorChannel(t, 3, 0x1234, 0x0506); },
                        "11000000 12 34 03 00 05 06", "00000100 12 34 03 00 05 06"},
        TDHDCommandCase{"PFL", [](TDHDConsoleType t) { return TDHDCommands::SetPFL(t, 4101, true, false); },
                        "11160000 10 05 01 00", "00000116 10 05 01 00"},
        TDHDCommandCase{"AllPFLOff", [](TDHDConsoleType t) { return TDHDCommands::SetAllPFLOff(t); }, "11160000",
                        "00000116"},
        TDHDCommandCase{"FaderOn", [](TDHDConsoleType t) { return TDHDCommands::SetFaderOn(t, 2, true); },
                        "11020000 00 02 01", "00000102 00 02 01"},
        TDHDCommandCase{"FaderLevel", [](TDHDConsoleType t) { return TDHDCommands::SetFaderLevel(t, 2, -32768); },
                        "11030000 00 02 80 00", ""},
        TDHDCommandCase{"Logic", [](TDHDConsoleType t) { return TDHDCommands::SetLogic(t, 300, true); },
                        "110e0000 01 2c 01", "0000010e 01 2c 01"},
        TDHDCommandCase{"RequestLogic", [](TDHDConsoleType t) { return TDHDCommands::RequestLogic(t, 300); },
                        "110e0000 01 2c", ""},
        TDHDCommandCase{"RequestFaderOn", [](TDHDConsoleType t) { return TDHDCommands::RequestFaderOn(t, 7); },
                        "11020000 00 07", ""},
        TDHDCommandCase{"RequestFaderLevel", [](TDHDConsoleType t) { return TDHDCommands::RequestFaderLevel(t, 7); },
                        "11030000 00 07", ""},
        TDHDCommandCase{"RequestInput", [](TDHDConsoleType t) { return TDHDCommands::RequestChannelInputNumber(t, 7); },
                        "110d0000 00 07", ""},
        TDHDCommandCase{"SetInput", [](TDHDConsoleType t) { return TDHDCommands::SetChannelInputNumber(t, 7, 4097); },
                        "110d0000 00 07 10 01", "0000010d 00 07 10 01"},
        TDHDCommandCase{"OutputRouting", [](TDHDConsoleType t) { return TDHDCommands::SetOutputRouting(t, 0x10203, 0x40506); },
                        "01f50000 00 01 02 03 00 04 05 06", ""},
        TDHDCommandCase{"ResetDisplay", [](TDHDConsoleType t) { return TDHDCommands::ResetChannelDisplay(t, 12); },
                        "11140000 00 0c", "00000114 00 0c"}),
    [](const auto& iInfo) { return std::string(iInfo.param.Name); });

TEST(DHDCommandLabels, ALabelIsOnePacketOrFourPiecesByFirmware) {
  auto texts = [](const std::vector<TDHDPacket>& iPackets) {
    std::vector<std::string> result;
    for (const auto& p : iPackets) result.push_back(DHDPacketHex(p));
    return result;
  };
  // The RM3200D packet holds the channel number and four characters, so "Jingle All" is cut to
  // "Jing".
  EXPECT_EQ(texts(TDHDCommands::SetChannelDisplay(ctRM3200D, 5, "Jingle All")),
            (std::vector<std::string>{"00000114 00 05 4a 69 6e 67"}));
  // Firmware 5 also sends a single packet, but with two more bytes, here zero, between the channel
  // and the text. Short text is padded with spaces to four characters.
  EXPECT_EQ(texts(TDHDCommands::SetChannelDisplay(ctFirmware5, 5, "Jo")),
            (std::vector<std::string>{"11140000 00 05 00 00 4a 6f 20 20"}));
  // Firmware 7 splits the label into four pieces of four characters, numbered 0 to 3 in the byte
  // after the channel. That makes 16 characters, so the final "ay" of this text is dropped.
  EXPECT_EQ(texts(TDHDCommands::SetChannelDisplay(ctFirmware7, 5, "Jingle All The Way")),
            (std::vector<std::string>{"11140000 00 05 00 00 4a 69 6e 67", "11140000 00 05 01 00 6c 65 20 41",
                                      "11140000 00 05 02 00 6c 6c 20 54", "11140000 00 05 03 00 68 65 20 57"}));
  // in the ANSI code page
  EXPECT_EQ(texts(TDHDCommands::SetChannelDisplay(ctRM3200D, 5, "Bär")), (std::vector<std::string>{"00000114 00 05 42 e4 72 20"}));
  // No level notification means an empty list, not a packet that switches reports off. The other
  // two modes differ in their single data byte.
  EXPECT_TRUE(TDHDCommands::RequestLevels(lnNone).empty());
  EXPECT_EQ(DHDPacketHex(TDHDCommands::RequestLevels(lnChannel).at(0)), "11030000 02");
  EXPECT_EQ(DHDPacketHex(TDHDCommands::RequestLevels(lnFader).at(0)), "11030000 01");
}

TEST(DHDFraming, FramesPerFamily) {
  // over TCP: 16 bytes, the ID's top three bits cleared
  EXPECT_EQ(EncodeDHDTCPFrame(TDHDCommands::SetLogic(ctFirmware7, 300, true)),
            DHDBytes({0x03, 0x00, 0x11, 0x0E, 0x00, 0x00, 0x01, 0x2C, 0x01, 0, 0, 0, 0, 0, 0, 0}));
  // 0xFF0E0000 becomes 0x1F0E0000. The leading zero is the data length, which is 3 in the frame
  // above; the ID starts at the third byte and the data at the seventh.
  EXPECT_EQ(EncodeDHDTCPFrame({0xFF0E0000, ""}).substr(0, 6), DHDBytes({0, 0, 0x1F, 0x0E, 0, 0}));
  // serial, firmware: escaped body, checksum, 0x08; the simulator's framing is the same
  const TDHDConsoleModel ecp(TDHDConsoleModel::fECP), rm(TDHDConsoleModel::fRM3200D);
  const TDHDPacket logic = TDHDCommands::SetLogic(ctFirmware7, 300, true);
  EXPECT_EQ(EncodeDHDSerialFrame(logic, ctFirmware7), ecp.Frame(logic.ID, logic.Data));
  // The body starts with the data length and the ID. Each of these bytes is below 0x20, so it goes
  // out as 0x0A followed by the byte plus 0x20: length 3 as 0A 23, 0x11 as 0A 31, 0x0E as 0A 2E.
  EXPECT_EQ(EncodeDHDSerialFrame(logic, ctFirmware7).substr(0, 7), DHDBytes({0x02, 0x0A, 0x23, 0x0A, 0x31, 0x0A, 0x2E}));
  const TDHDPacket rmLogic = TDHDCommands::SetLogic(ctRM3200D, 300, true);
  EXPECT_EQ(EncodeDHDSerialFrame(rmLogic, ctRM3200D), rm.Frame(rmLogic.ID, rmLogic.Data));
  // The boundary of the escape: 0x1F is still escaped, 0x20 passes unchanged. The escape byte 0x0A
  // is itself escaped, to 0A 2A, so the receiver can tell it from data.
  EXPECT_EQ(DHDEscape(DHDBytes({0x00, 0x0A, 0x1F, 0x20, 0xFF})), DHDBytes({0x0A, 0x20, 0x0A, 0x2A, 0x0A, 0x3F, 0x20, 0xFF}));
  EXPECT_EQ(DHDECPChecksum(""), 0);
  EXPECT_EQ(DHDECPChecksum(DHDBytes({0xAA})), 0);
  EXPECT_EQ(DHDECPChecksum(DHDBytes({0xAB})), 2);
  EXPECT_EQ(DHDCRC15(""), 0);
}

// ---------------------------------------------------------------- receiving

struct TDHDReceived {
  std::string Answers;
  std::vector<std::string> Packets;
  size_t Reports = 0;
};

// Feeds the chunks one call at a time and gathers what the callbacks deliver. The receiver belongs
// to the caller, so an unfinished frame carries over from chunk to chunk and the caller can check
// Pending() afterwards.
TDHDReceived DHDReceiveSerial(TDHDSerialReceiver& ioReceiver, TDHDConsoleType iType, const std::vector<std::string>& iChunks) {
  TDHDReceived got;
  for (const auto& chunk : iChunks)
    ioReceiver.DataReceived(
        chunk, iType, [&](const std::string& a) { got.Answers += a; },
        [&](const TDHDPacket& p) { got.Packets.push_back(DHDPacketHex(p)); }, [&](const std::string&) { ++got.Reports; });
  return got;
}

struct TDHDSerialCase {
  const char* Name;
  TDHDConsoleType Type;
  // Each element is a separate call to the receiver, so a frame may be spread over several of
  // them.
  std::vector<std::string> Chunks;
  // One byte per answered frame, in order: 0x06 for an intact one, 0x05 for a damaged one. Skipped
  // noise adds nothing.
  std::string Answers;
  std::vector<std::string> Packets;
};

class DHDSerialReceive : public ::testing::TestWithParam<TDHDSerialCase> {};

TEST_P(DHDSerialReceive, CutsPacketsAndAnswersEachFrame) {
  TDHDSerialReceiver receiver;
  const TDHDReceived got = DHDReceiveSerial(receiver, GetParam().Type, GetParam().Chunks);
  EXPECT_EQ(got.Answers, GetParam().Answers);
  EXPECT_EQ(got.Packets, GetParam().Packets);
}

// The models must stay above the frames built from them, because namespace-scope objects in one
// file are initialised from top to bottom.
const TDHDConsoleModel kECP(TDHDConsoleModel::fECP), kRM(TDHDConsoleModel::fRM3200D);
const std::string kECPLogic = kECP.Logic(300, true);
// -12 dB travels as -1200 hundredths, 0xFB50, hence the "fb 50" expected in the cases below.
const std::string kECPLevel = kECP.ChannelLevel(5, -12);
const std::string kRMLogic = kRM.Logic(300, true);
// Inverts one bit of the byte that lies iFromEnd places before the last. With 1 the end byte stays
// intact, so the receiver still cuts the frame and has to detect the damage by its check value.
// The frame must be longer than iFromEnd, or the index wraps around.
std::string DHDFlipLast(std::string iFrame, size_t iFromEnd) {
  iFrame[iFrame.size() - 1 - iFromEnd] = static_cast<char>(iFrame[iFrame.size() - 1 - iFromEnd] ^ 0x40);
  return iFrame;
}

// A firmware frame whose checksum is 0x08: built by searching a logic address that gives it.
std::string DHDFrameWithChecksum8() {
  for (int address = 1; address < 4096; ++address) {
    const std::string frame = kECP.Logic(address, false);
    // The last byte is the end byte 0x08 and the one before it the checksum, so the frame found
    // ends in 08 08.
    if (frame[frame.size() - 2] == '\x08') return frame;
  }
  // If no address fits, the case that uses this gets no damaged frame, so its expected 0x05 is
  // missing and it fails instead of passing unnoticed.
  return {};
}

// The split case cuts the frame after 02 0A 23 0A, in the middle of an escape pair, so the
// receiver must remember the escape across calls. Its leading 0x06 and 0x05 are answer bytes
// outside a frame and are skipped. Noise and damage differ in the answer: an end byte that comes
// too early or follows an escape draws none, while a wrong checksum or a length of 0x30 with only
// a few bytes behind it draws 0x05. A checksum of 0x08 is taken as the end, so that frame is
// refused and the next one still arrives.
INSTANTIATE_TEST_SUITE_P(
    Streams, DHDSerialReceive,
    ::testing::Values(
        TDHDSerialCase{"TwoFirmwareFrames", ctFirmware7, {kECPLogic + kECPLevel}, "\x06\x06",
                       {"110e0000 01 2c 01", "11030000 10 05 fb 50"}},
        TDHDSerialCase{"SplitAndGarbage", ctFirmware6, {"\x06\x05zz" + kECPLogic.substr(0, 4), kECPLogic.substr(4)}, "\x06",
                       {"110e0000 01 2c 01"}},
        TDHDSerialCase{"FirmwareBadChecksumThenGood", ctFirmware7, {DHDFlipLast(kECPLogic, 1) + kECPLevel}, "\x05\x06",
                       {"11030000 10 05 fb 50"}},
        TDHDSerialCase{"FirmwareEndTooEarlyIsNoise", ctFirmware7, {DHDBytes({0x02, 0x01, 0x08}) + kECPLogic}, "\x06",
                       {"110e0000 01 2c 01"}},
        TDHDSerialCase{"FirmwareEscapeBeforeEndIsNoise", ctFirmware7,
                       {DHDBytes({0x02, 0x31, 0x31, 0x31, 0x31, 0x31, 0x31, 0x0A, 0x08}) + kECPLogic}, "\x06",
                       {"110e0000 01 2c 01"}},
        TDHDSerialCase{"FirmwareLengthBeyondTheBody", ctFirmware7,
                       {DHDBytes({0x02, 0x30, 0x31, 0x31, 0x31, 0x31, 0x31, 0x31, 0x08})}, "\x05", {}},
        TDHDSerialCase{"FirmwareChecksumEightEndsTheFrameEarly", ctFirmware7, {DHDFrameWithChecksum8() + kECPLevel}, "\x05\x06",
                       {"11030000 10 05 fb 50"}},
        TDHDSerialCase{"RM3200DFrames", ctRM3200D, {kRMLogic + "\x06" + kRMLogic}, "\x06\x06",
                       {"0000010e 01 2c 01", "0000010e 01 2c 01"}},
        TDHDSerialCase{"RM3200DBadCRC", ctRM3200D, {DHDFlipLast(kRMLogic, 1) + kRMLogic}, "\x05\x06", {"0000010e 01 2c 01"}},
        TDHDSerialCase{"RM3200DBadEscape", ctRM3200D, {DHDBytes({0x02, 0x31, 0x0A, 0x05, 0x31, 0x31, 0x03})}, "\x05", {}},
        TDHDSerialCase{"RM3200DStartAgainDropsTheOpenPacket", ctRM3200D, {kRMLogic.substr(0, 4) + kRMLogic}, "\x06",
                       {"0000010e 01 2c 01"}},
        TDHDSerialCase{"RM3200DEndWithoutStart", ctRM3200D, {"\x03\x31\x03" + kRMLogic}, "\x06", {"0000010e 01 2c 01"}}),
    [](const auto& iInfo) { return std::string(iInfo.param.Name); });

TEST(DHDSerialReceiveLimits, AStartWithoutAnEndIsDroppedOnceAFramesLengthIsExceeded) {
  TDHDSerialReceiver ecp;
  // A receiver that simply waited for the next end byte would swallow the good frame together with
  // the 100 filler bytes. The good frame must come through and nothing may stay pending.
  const TDHDReceived got = DHDReceiveSerial(ecp, ctFirmware7, {"\x02" + std::string(100, 'x') + kECPLogic});
  EXPECT_EQ(got.Packets, std::vector<std::string>{"110e0000 01 2c 01"});
  EXPECT_EQ(ecp.Pending(), 0u);
  EXPECT_GE(got.Reports, 1u);
  TDHDSerialReceiver rm;
  const TDHDReceived rmGot = DHDReceiveSerial(rm, ctRM3200D, {"\x02" + std::string(100, 'x') + kRMLogic});
  EXPECT_EQ(rmGot.Packets, std::vector<std::string>{"0000010e 01 2c 01"});
  // The overlong start is dropped without an answer; the one 0x06 belongs to the good frame.
  EXPECT_EQ(rmGot.Answers, "\x06");
}

TEST(DHDTCPReceive, SixteenByteFramesAreCutWhateverTheChunksAndLongLengthsDropped) {
  TDHDTCPReceiver receiver;
  std::vector<std::string> packets;
  size_t reports = 0;
  const test::TDHDConsoleModel tcp;
  std::string stream = tcp.Logic(300, true) + tcp.ChannelLevel(5, -12);
  std::string bad = tcp.Logic(1, true);
  // The first byte is the data length, and 9 is too long. The frame must still be consumed as 16
  // bytes, with one report, or the two good frames after it would be read out of step.
  bad[0] = 9;
  stream = bad + stream;
  // Five does not divide 16, so chunks straddle the frame borders: the fourth holds bytes 15 to
  // 19, the end of the first frame and the start of the second.
  for (size_t at = 0; at < stream.size(); at += 5)
    receiver.DataReceived(stream.substr(at, 5), [&](const TDHDPacket& p) { packets.push_back(DHDPacketHex(p)); },
                          [&](const std::string&) { ++reports; });
  EXPECT_EQ(packets, (std::vector<std::string>{"110e0000 01 2c 01", "11030000 10 05 fb 50"}));
  EXPECT_EQ(reports, 1u);
  EXPECT_TRUE(receiver.Pending().empty());
}

// ---------------------------------------------------------------- decoding

struct TDHDLogicCase {
  const char* Name;
  TDHDConsoleType Type;
  TDHDPacket Packet;
  // When false, the packet must be refused, and Address and On below are not compared.
  bool Decoded;
  int Address;
  bool On;
};

class DHDLogicDecode : public ::testing::TestWithParam<TDHDLogicCase> {};

TEST_P(DHDLogicDecode, ReadsAddressAndValue) {
  TDHDLogicChange change;
  ASSERT_EQ(DecodeDHDLogic(GetParam().Packet, GetParam().Type, change), GetParam().Decoded);
  if (!GetParam().Decoded) return;
  EXPECT_EQ(change.Address, GetParam().Address);
  EXPECT_EQ(change.On, GetParam().On);
}

// The address is two bytes, high byte first: 1 and 44 give 256 + 44 = 300, while 16 and 0 give
// 4096, one beyond the range 1 to 4095. A value of 2 counts as off. Firmware packets may omit the
// value, which then reads as off; the RM3200D needs all three bytes. Each family refuses the
// other's ID.
INSTANTIATE_TEST_SUITE_P(
    Packets, DHDLogicDecode,
    ::testing::Values(TDHDLogicCase{"On", ctFirmware7, {0x110E0000, DHDBytes({1, 44, 1})}, true, 300, true},
                      TDHDLogicCase{"ValueTwoIsOff", ctFirmware7, {0x110E0000, DHDBytes({1, 44, 2})}, true, 300, false},
                      TDHDLogicCase{"MissingBytesAreZero", ctFirmware7, {0x110E0000, DHDBytes({0, 5})}, true, 5, false},
                      TDHDLogicCase{"AddressZero", ctFirmware7, {0x110E0000, DHDBytes({0, 0, 1})}, false, 0, false},
                      TDHDLogicCase{"AddressBeyond4095", ctFirmware7, {0x110E0000, DHDBytes({16, 0, 1})}, false, 0, false},
                      TDHDLogicCase{"RM3200DForms", ctRM3200D, {0x50E, DHDBytes({0, 9, 1})}, true, 9, true},
                      TDHDLogicCase{"RM3200DSeven", ctRM3200D, {0x70E, DHDBytes({0, 9, 0})}, true, 9, false},
                      TDHDLogicCase{"RM3200DNeedsThreeBytes", ctRM3200D, {0x10E, DHDBytes({0, 9})}, false, 0, false},
                      TDHDLogicCase{"RM3200DTakesNoFirmwareID", ctRM3200D, {0x110E0000, DHDBytes({0, 9, 1})}, false, 0, false},
                      TDHDLogicCase{"FirmwareTakesNoRM3200DID", ctFirmware7, {0x10E, DHDBytes({0, 9, 1})}, false, 0, false}),
    [](const auto& iInfo) { return std::string(iInfo.param.Name); });

TEST(DHDLevelDecode, ChannelAndFaderReportsInHundredthsOfADecibel) {
  TDHDLevelReport report;
  // 0x1005 is channel 5 and 0xFB50 is -1200, so -12 dB.
  ASSERT_TRUE(DecodeDHDLevel({0x11030000, DHDBytes({0x10, 0x05, 0xFB, 0x50})}, report));
  EXPECT_TRUE(report.ChannelBased);
  EXPECT_EQ(report.Number, 5);
  EXPECT_FLOAT_EQ(report.Level, -12.0f);
  // 0x0102 is fader 2 and 0x0258 is 600, so 6 dB. The report is reused on purpose or not, but the
  // decoder must overwrite ChannelBased, which is still true from the channel report.
  ASSERT_TRUE(DecodeDHDLevel({0x11030000, DHDBytes({0x01, 0x02, 0x02, 0x58})}, report));
  EXPECT_FALSE(report.ChannelBased);
  EXPECT_EQ(report.Number, 2);
  EXPECT_FLOAT_EQ(report.Level, 6.0f);
  // A level cut to one byte and a packet with another ID are both refused.
  EXPECT_FALSE(DecodeDHDLevel({0x11030000, DHDBytes({0x10, 0x05, 0xFB})}, report));
  EXPECT_FALSE(DecodeDHDLevel({0x11020000, DHDBytes({0x10, 0x05, 0xFB, 0x50})}, report));
}

TEST(DHDMonitorText, NamesTheLogicOfReceivedLogicPackets) {
  EXPECT_EQ(DHDMonitorText({0x110E0000, DHDBytes({1, 44, 1})}, true), "receive: 110e0000 01 2c 01 (SETLOGIC 300 1)");
  // A logic ID whose data cannot be decoded, here for want of the value byte, is marked with a
  // question mark. Sent packets and other IDs get no text in brackets.
  EXPECT_EQ(DHDMonitorText({0x50E, DHDBytes({1, 44})}, true), "receive: 0000050e 01 2c (?)");
  EXPECT_EQ(DHDMonitorText({0x110E0000, DHDBytes({1, 44, 1})}, false), "send: 110e0000 01 2c 01");
  EXPECT_EQ(DHDMonitorText({0x11030000, ""}, true), "receive: 11030000 ");
}

// ---------------------------------------------------------------- fuzz

// Random bytes and mutated valid streams through the three receivers, a
// bounded count in a bounded time: nothing raises, every answer is one byte
// of 0x06 or 0x05, what waits never grows beyond a frame's length, and every
// packet delivered from a serial line was answered with 0x06.
TEST(DHDReceiveFuzz, RandomAndMutatedStreamsNeverWedgeAReceiver) {
  // The fixed seed repeats the same streams from run to run of one build. Compilers may evaluate
  // the arguments below in a different order, so the streams can differ between them.
  std::mt19937 random(62108);
  const auto start = std::chrono::steady_clock::now();
  // The order matters, since kind is the index: 0 is TCP, 1 the firmware's serial framing, 2 the
  // RM3200D's.
  const TDHDConsoleModel models[] = {TDHDConsoleModel(TDHDConsoleModel::fTCP), TDHDConsoleModel(TDHDConsoleModel::fECP),
                                     TDHDConsoleModel(TDHDConsoleModel::fRM3200D)};
  for (int run = 0; run < 3000; ++run) {
    const int kind = run % 3;
    std::string stream;
    // With kind taken modulo 3 and this modulo 2, each receiver gets 500 random and 500 mutated
    // streams.
    if (run % 2) {
      for (int n = 0, count = 1 + static_cast<int>(random() % 120); n < count; ++n) stream += static_cast<char>(random());
    } else {
      for (int n = 0; n < 5; ++n)
        stream += random() % 2 ? models[kind].Logic(static_cast<int>(random() % 4096), random() % 2)
                               : models[kind].ChannelLevel(static_cast<int>(random() % 256), -(random() % 100));
      // Zero to three changes, so some streams stay valid. Erasing can empty the stream, and the
      // check then prevents a modulo by zero.
      for (int m = 0, count = static_cast<int>(random() % 4); m < count && !stream.empty(); ++m) {
        const size_t at = random() % stream.size();
        if (random() % 2) stream[at] = static_cast<char>(random());
        else stream.erase(at, 1 + random() % 3);
      }
    }
    size_t acks = 0, delivered = 0;
    // New receivers for each stream, so that leftovers of one run cannot affect the counts of the
    // next.
    TDHDSerialReceiver serial;
    TDHDTCPReceiver tcp;
    for (size_t at = 0; at < stream.size();) {
      // Chunks of 1 to 19 bytes can split a frame or hold more than a whole 16-byte TCP frame.
      const size_t size = 1 + random() % 19;
      const std::string chunk = stream.substr(at, size);
      at += size;
      const auto deliver = [&](const TDHDPacket& p) {
        ++delivered;
        EXPECT_LE(p.Data.size(), 255u);
        TDHDLogicChange change;
        TDHDLevelReport level;
        // The results are not checked. The decoders run inside the receiver's callback, so an
        // exception from them also fails the ASSERT_NO_THROW around it.
        DecodeDHDLogic(p, kind == 2 ? ctRM3200D : ctFirmware7, change);
        DecodeDHDLevel(p, level);
      };
      if (kind == 0) {
        ASSERT_NO_THROW(tcp.DataReceived(chunk, deliver, [](const std::string&) {}));
        // A full frame must be cut at once, so less than one may be left after each call.
        ASSERT_LT(tcp.Pending().size(), DHD_TCP_FRAME);
      } else {
        ASSERT_NO_THROW(serial.DataReceived(
            chunk, kind == 2 ? ctRM3200D : ctFirmware7,
            [&](const std::string& a) {
              ASSERT_EQ(a.size(), 1u);
              ASSERT_TRUE(a[0] == DHD_ACK || a[0] == DHD_NAK);
              acks += a[0] == DHD_ACK;
            },
            deliver, [](const std::string&) {}));
        // The 19 is the largest chunk, which may come on top of a frame already waiting.
        ASSERT_LE(serial.Pending(), TDHDSerialReceiver::MaxFrame + 19);
      }
    }
    if (kind != 0) {
      // Equality works both ways: no packet without a 0x06 and no 0x06 without a packet. TCP is
      // left out because its receiver sends no answers.
      EXPECT_EQ(acks, delivered);
    }
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace skarvel
