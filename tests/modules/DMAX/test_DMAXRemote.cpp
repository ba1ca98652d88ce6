/*
 * Drives a DMAX remote over a simulated serial line, writing the desk's frames by hand and
 * comparing the commands that come out and the frames that go back. A routing frame ties a fader
 * to a channel; later GO, level and key frames name the fader, and the remote runs the commands
 * set for its channel. Routing, GO and level stay in force through a test, so the order of the
 * sends matters. The setup first reads away the remote's turn-on queries, so that later reads hold
 * just what the test caused.
 */
#include <gtest/gtest.h>

#include "Instance/SocatLine.h"
#include "modules/DMAX/DMAXRemote.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// Puts the body between STX (0x02) and ETX (0x03) as it is, with no escaping, so a body may
// contain both values.
std::string DMAXFrame(std::initializer_list<int> iBody) {
  std::string frame(1, '\x02');
  for (int b : iBody) frame += static_cast<char>(b);
  return frame + '\x03';
}
std::string Routing(int iFader, int iChannel) { return DMAXFrame({'M', iFader, iChannel}); }
// One bit per fader or key, lowest bit first: 0x0001 is number 1 and 0x0002 number 2. The 16 bits
// go high byte first.
std::string Mask(char iCommand, int iMask) { return DMAXFrame({iCommand, 1, iMask >> 8, iMask & 0xFF, 0, 0}); }
std::string Level(int iFader, int iValue) {
  return DMAXFrame({0x01, 0, iFader, iValue >> 8, iValue & 0xFF, 0, 0});
}

class DMAXRemoteTest : public SerialRemoteTestBase {
protected:
  std::shared_ptr<TDMAXRemote> fRemote;

  void SetUp() override {
    SerialRemoteTestBase::SetUp();
    // The numbers in these settings are channels, not faders: FaderOn5 runs for whichever fader is
    // routed to channel 5.
    fRemote = AddRemote<TDMAXRemote>({{"Port", "COM3"},
                                      {"FaderOn5", "PLAYER 1-1 START"},
                                      {"FaderOff5", "PLAYER 1-1 STOP"},
                                      {"PFLOn5", "PLAYER 1-1 PFL ON"},
                                      {"PFLOff5", "PLAYER 1-1 PFL OFF"},
                                      {"NextOn7", "PLAYLIST 1 NEXT"},
                                      {"OPTOn1", "OPT ONE"},
                                      {"Volume5", "PLAYER 1-1 VOLUME $DB ($VALUE)"}});
    ASSERT_TRUE(fRemote->GetActive());
    // The turn-on queries: 24 frames, 10 ms apart on the clock.
    fClock->Advance(300);
    std::string expected;
    for (int n = 1; n <= 12; ++n) expected += DMAXFrame({'N', n}) + DMAXFrame({0x02, 0x00, n});
    ASSERT_EQ(fLine.Read(expected.size()), expected);
  }
  std::vector<std::string> Send(const std::string& iBytes, size_t iCommands) {
    const size_t before = Commands().size();
    fLine.Write(iBytes);
    return NewCommands(before, iCommands);
  }
};

using TTexts = std::vector<std::string>;

}  // namespace

TEST_F(DMAXRemoteTest, AFaderRunsItsChannelsCommandsWhenGoAndLevelAgree) {
  // Without this routing the frames for fader 3 would reach no channel. A channel without a fader
  // answers 0, as 6 does below.
  EXPECT_EQ(Send(Routing(3, 5), 0), TTexts{});
  EXPECT_EQ(fRemote->GetChannelOfFader(3), 5);
  EXPECT_EQ(fRemote->GetFaderOfChannel(5), 3);
  EXPECT_EQ(fRemote->GetFaderOfChannel(6), 0);
  // GO on at level 0: nothing yet; the level then opens the fader.
  EXPECT_EQ(Send(DMAXFrame({'K', 1, 0x00, 0x04, 0, 0}), 0), TTexts{});
  // 12288 is 0 dB and the scale is 20 times the base-10 logarithm of the ratio, so twice that,
  // 24576, gives 6.02. A level of 0 has no logarithm and is reported as -200.
  EXPECT_EQ(Send(Level(3, 12288), 2), (TTexts{"PLAYER 1-1 START", "PLAYER 1-1 VOLUME 0.00 (12288)"}));
  EXPECT_EQ(Send(Level(3, 24576), 1), (TTexts{"PLAYER 1-1 VOLUME 6.02 (24576)"}));
  EXPECT_EQ(Send(Level(3, 0), 2), (TTexts{"PLAYER 1-1 STOP", "PLAYER 1-1 VOLUME -200.00 (0)"}));
  // The volume command runs for each level frame, even an unchanged one, while start and stop run
  // only when the fader's state changes.
  EXPECT_EQ(Send(Level(3, 0), 1), (TTexts{"PLAYER 1-1 VOLUME -200.00 (0)"}));
  // Level up, then GO off and on again.
  EXPECT_EQ(Send(Level(3, 100), 2)[0], "PLAYER 1-1 START");
  // GO alone stops the channel although the level is still 100. No volume command follows, because
  // no level was sent.
  EXPECT_EQ(Send(DMAXFrame({'K', 1, 0, 0, 0, 0}), 1), (TTexts{"PLAYER 1-1 STOP"}));
  EXPECT_EQ(Send(DMAXFrame({'K', 1, 0, 4, 0, 0}), 1), (TTexts{"PLAYER 1-1 START"}));
}

TEST_F(DMAXRemoteTest, KeysFollowTheRoutingExceptOPT) {
  Send(Routing(1, 5) + Routing(2, 7), 0);
  EXPECT_EQ(Send(Mask('3', 0x0001), 1), (TTexts{"PLAYER 1-1 PFL ON"}));
  EXPECT_EQ(Send(Mask('3', 0x0001), 0), TTexts{});  // the same state again
  EXPECT_EQ(Send(DMAXFrame({'3', 0, 0, 0, 0, 0}), 0), TTexts{});  // not a PFL report
  EXPECT_EQ(Send(Mask('3', 0x0000), 1), (TTexts{"PLAYER 1-1 PFL OFF"}));
  // Bit 2 is fader 2, which is routed to channel 7, so NextOn7 runs.
  EXPECT_EQ(Send(Mask('I', 0x0002), 1), (TTexts{"PLAYLIST 1 NEXT"}));
  // OPT keys keep their own number: key 1 runs OPTOn1 although fader 1 is routed to channel 5.
  EXPECT_EQ(Send(Mask('_', 0x0001), 1), (TTexts{"OPT ONE"}));
}

TEST_F(DMAXRemoteTest, FramesAreCutFromWhateverBlocksTheLineDelivers) {
  Send(Routing(3, 5) + DMAXFrame({'K', 1, 0, 4, 0, 0}), 0);
  const std::string open = Level(3, 12288), close = Level(3, 0);
  // Garbage before the STX, two frames in one block, a frame split in two.
  EXPECT_EQ(Send("xx\x05" + open + close.substr(0, 4), 2), (TTexts{"PLAYER 1-1 START", "PLAYER 1-1 VOLUME 0.00 (12288)"}));
  // The first four of the frame's nine bytes came with the block before. Nothing ran for them
  // until these five completed the frame.
  EXPECT_EQ(Send(close.substr(4), 2), (TTexts{"PLAYER 1-1 STOP", "PLAYER 1-1 VOLUME -200.00 (0)"}));
  // Level bytes that look like STX and ETX are data, not frame marks.
  EXPECT_EQ(Send(Level(3, 0x0203), 2)[0], "PLAYER 1-1 START");
  // A block without STX or ETX waits; the ETX then discards it.
  EXPECT_EQ(Send("noise", 0), TTexts{});
  EXPECT_EQ(Send("\x03" + Mask('_', 1), 1), (TTexts{"OPT ONE"}));
  // Short frames, ignored frames and the variable-length "!" frame.
  EXPECT_EQ(Send(DMAXFrame({'K', 1}) + DMAXFrame({'Z', 1, 2, 4, 5}) + DMAXFrame({'?', 9}) + DMAXFrame({'!', 0x03, 0x07}) +
                     DMAXFrame({'!', 0x01}) + Mask('3', 4),
                 1),
            (TTexts{"PLAYER 1-1 PFL ON"}));
}

TEST_F(DMAXRemoteTest, LampsGoOutAsFramesAndSettingsRoundTrip) {
  fRemote->SetGoStatus(2, true);
  fClock->RunUntilIdle();
  // The length 8 is given because the frame contains zero bytes, at which the literal would
  // otherwise end.
  EXPECT_EQ(fLine.Read(8), std::string("\x02\x4B\x01\x00\x02\x00\x02\x03", 8));
  fRemote->SetGoStatus(12, true);
  fClock->RunUntilIdle();
  // The frame carries the state of all faders, not just the one changed: fader 12 is 0x0800, and
  // fader 2 is still on, which makes 0x0802.
  EXPECT_EQ(fLine.Read(8), std::string("\x02\x4B\x01\x08\x02\x08\x02\x03", 8));
  fRemote->SetPFL(0);
  fRemote->SetPFL(13);  // no such fader: nothing
  fRemote->SetPFL(1);
  fClock->RunUntilIdle();
  // Setting PFL replaces the mask, and 0 clears it. Exactly two frames are expected, so the call
  // with 13 sent nothing; SetGoStatus throws for the same number.
  EXPECT_EQ(fLine.Read(16), std::string("\x02\x33\x01\x00\x00\x00\x00\x03\x02\x33\x01\x00\x01\x00\x01\x03", 16));
  EXPECT_THROW(fRemote->SetGoStatus(13, true), Exception);
  EXPECT_THROW(fRemote->GetChannelOfFader(0), Exception);

  fRemote->SetCommand(dkOPT, 32, false, "LAST");
  // OPT numbers end at 32. A command for 33 is dropped without an exception and reads back as
  // empty below.
  fRemote->SetCommand(dkOPT, 33, true, "not stored");
  IConfigValuesPtr saved = fRemote->GetConfig();
  EXPECT_EQ(saved->ReadString("FaderOn5", ""), "PLAYER 1-1 START");
  EXPECT_EQ(saved->ReadString("OPTOff32", ""), "LAST");
  // A command that was not set gets no key, so the default given here comes back.
  EXPECT_EQ(saved->ReadString("FaderOn6", "absent"), "absent");
  auto copy = CreateInstanceObject<TDMAXRemote>(fInstance);
  copy->SetConfig(saved);
  EXPECT_EQ(copy->GetCommand(dkPFL, 5, false), "PLAYER 1-1 PFL OFF");
  EXPECT_EQ(copy->GetVolumeCommand(5), "PLAYER 1-1 VOLUME $DB ($VALUE)");
  EXPECT_EQ(copy->GetCommand(dkOPT, 33, true), "");
  EXPECT_EQ(copy->GetPort(), "COM3");
}
