#include <gtest/gtest.h>

#include "FakeHID.h"
#include "modules/HIDRemotes/K8055Remote.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

class K8055RemoteTest : public HIDRemoteTestBase {
protected:
  size_t fBoard0 = fHID->AddBoard(K8055_VENDOR_ID, K8055_PRODUCT_ID, "", "/dev/hidraw10");
  size_t fBoard1 = fHID->AddBoard(K8055_VENDOR_ID, K8055_PRODUCT_ID + 1, "", "/dev/hidraw11");

  // Polls go by on the clock until the condition holds.
  bool Polled(const std::function<bool()>& iCondition) {
    return Until([&] {
      fClock->Advance(50);
      return iCondition();
    });
  }
  THIDBytes LastWritten(size_t iBoard) { return fHID->LastWritten(iBoard); }
};

using TTexts = std::vector<std::string>;

}  // namespace

TEST(K8055Reports, InputBitsAndTheOutputReport) {
  const struct {
    uint8_t Byte;
    int Inputs;
  } cases[] = {{0x10, 0x01}, {0x20, 0x02}, {0x01, 0x04}, {0x40, 0x08}, {0x80, 0x10}, {0xF1, 0x1F}, {0x0E, 0x00}};
  for (const auto& c : cases) EXPECT_EQ(K8055InputBits({c.Byte, 0x01, 0, 0}), c.Inputs) << int(c.Byte);
  EXPECT_EQ(K8055OutputReport(0x81, 7, 255), (THIDBytes{5, 0x81, 7, 255, 0, 0, 0, 0}));
}

TEST_F(K8055RemoteTest, InputsRunTheirCommandsFromTheFirstPollOn) {
  // Input 1 is already on when the remote starts.
  fHID->Input(fBoard0, {0x10, 0x01, 0, 0, 0, 0, 0, 0});
  auto remote = AddRemote<TK8055Remote>(
      {{"Port1on", "PLAYER 1-1 START"}, {"Port1off", "PLAYER 1-1 STOP"}, {"Port3on", "INPUT 3"}, {"Port2off", "X"}});
  ASSERT_TRUE(Polled([&] { return Commands().size() >= 1; }));
  EXPECT_EQ(Commands(), (TTexts{"PLAYER 1-1 START"}));
  EXPECT_TRUE(remote->ReadDigitalChannel(1));
  EXPECT_EQ(remote->ReadAllDigital(), 0x01);
  // Input 1 off, inputs 2 (no "on" command) and 3 on.
  fHID->Input(fBoard0, {0x21, 0x01, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(Polled([&] { return Commands().size() >= 3; }));
  EXPECT_EQ(Commands(), (TTexts{"PLAYER 1-1 START", "PLAYER 1-1 STOP", "INPUT 3"}));
  for (int channel : {0, 6, -1}) EXPECT_FALSE(remote->ReadDigitalChannel(channel)) << channel;
  EXPECT_TRUE(remote->ReadDigitalChannel(2));
}

TEST_F(K8055RemoteTest, OutputsGoToTheirBoardInOneReport) {
  auto first = AddRemote<TK8055Remote>({});
  auto second = AddRemote<TK8055Remote>({{"DeviceAddress", "1"}});
  first->SetDigitalChannel(1);
  first->SetDigitalChannel(8);
  first->OutputAnalogChannel(2, 300);
  ASSERT_TRUE(Polled([&] { return LastWritten(fBoard0) == THIDBytes{0, 5, 0x81, 0, 255, 0, 0, 0, 0}; }))
      << ::testing::PrintToString(fHID->Written(fBoard0));
  second->SetDigitalChannel(3);
  ASSERT_TRUE(Polled([&] { return LastWritten(fBoard1) == THIDBytes{0, 5, 0x04, 0, 0, 0, 0, 0, 0}; }));
  first->ClearDigitalChannel(8);
  ASSERT_TRUE(Polled([&] { return LastWritten(fBoard0) == THIDBytes{0, 5, 0x01, 0, 255, 0, 0, 0, 0}; }));
  first->ClearAllDigital();
  ASSERT_TRUE(Polled([&] { return LastWritten(fBoard0) == THIDBytes{0, 5, 0x00, 0, 255, 0, 0, 0, 0}; }));
  EXPECT_EQ(fHID->Written(fBoard1).size(), 1u);
}

TEST_F(K8055RemoteTest, AnOutputQueuedDuringAPollGoesOutWithoutWaitingAnInterval) {
  fHID->HoldReads(fBoard0, true);
  auto remote = AddRemote<TK8055Remote>({{"UpdateInterval", "100000"}});
  ASSERT_TRUE(Until([&] { return fHID->ReadWaiting(fBoard0); }));
  // Queued while the thread reads the board: the wake-up must outlive that cycle.
  remote->SetDigitalChannel(2);
  fHID->HoldReads(fBoard0, false);
  // The clock stands still: only the kept wake-up can start the next cycle.
  EXPECT_TRUE(WaitForNetwork([&] { return LastWritten(fBoard0) == THIDBytes{0, 5, 0x02, 0, 0, 0, 0, 0, 0}; }, 5));
}

TEST_F(K8055RemoteTest, WithoutABoardOutputsWaitBoundedAndGoOutWhenItComes) {
  auto remote = AddRemote<TK8055Remote>({{"DeviceAddress", "3"}});
  ASSERT_TRUE(Until([&] { return LogHas("OpenDevice(3)"); }));
  remote->ClearAllDigital();
  for (int i = 0; i < 300; ++i) remote->SetDigitalChannel(i % 7 + 1);
  EXPECT_EQ(remote->PendingCommandCount(), TK8055Remote::kMaxPendingCommands);
  EXPECT_TRUE(LogHas("output commands dropped"));
  const size_t board3 = fHID->AddBoard(K8055_VENDOR_ID, K8055_PRODUCT_ID + 3, "", "/dev/hidraw13");
  ASSERT_TRUE(Until([&] {
    fClock->Advance(TK8055Remote::kReopenMs);
    return !fHID->Written(board3).empty();
  }));
  EXPECT_EQ(fHID->Written(board3), (std::vector<THIDBytes>{{0, 5, 0x7F, 0, 0, 0, 0, 0, 0}}));
  EXPECT_TRUE(LogHas("K8055 board 3 found again"));
  int opens = 0;
  for (const auto& entry : fInstance.Log().Entries()) opens += entry.Message.find("OpenDevice(3)") != std::string::npos;
  EXPECT_EQ(opens, 1);
}

TEST_F(K8055RemoteTest, ABoardUnpluggedAndPluggedInAgainGetsItsOutputsBack) {
  auto remote = AddRemote<TK8055Remote>({{"Port1on", "ON"}});
  remote->SetDigitalChannel(4);
  ASSERT_TRUE(Polled([&] { return LastWritten(fBoard0) == THIDBytes{0, 5, 0x08, 0, 0, 0, 0, 0, 0}; }));
  fHID->SetPlugged(fBoard0, false);
  ASSERT_TRUE(Polled([&] { return LogHas("board 0 lost"); }));
  fHID->SetPlugged(fBoard0, true);
  ASSERT_TRUE(Until([&] {
    fClock->Advance(TK8055Remote::kReopenMs);
    return fHID->Written(fBoard0).size() == 2;
  }));
  EXPECT_EQ(LastWritten(fBoard0), (THIDBytes{0, 5, 0x08, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(LogHas("K8055 board 0 found again"));
  fHID->Input(fBoard0, {0x10});
  ASSERT_TRUE(Polled([&] { return Commands() == TTexts{"ON"}; }));
}

TEST_F(K8055RemoteTest, CommandsRoundTripThroughTheSettings) {
  auto remote = CreateInstanceObject<TK8055Remote>(fInstance);
  TK8055RemoteConfigData data;
  data.Commands[0][true] = "A";
  data.Commands[4][false] = "B";
  remote->SetConfigData(data);
  IConfigValuesPtr saved = remote->GetConfig();
  EXPECT_EQ(saved->ReadString("Port1on", ""), "A");
  EXPECT_EQ(saved->ReadString("Port5off", ""), "B");
  EXPECT_EQ(saved->ReadString("Port1off", "absent"), "absent");
  auto copy = CreateInstanceObject<TK8055Remote>(fInstance);
  copy->SetConfig(saved);
  EXPECT_EQ(copy->GetConfigData(), data);
}
