/*
 * Exercises the IO-Warrior remote against a fake board: which pins a product ID gives, how input
 * reports turn into commands, how outputs are written, and how a lost board is taken up again. A
 * test queues a report, the remote reads it and compares it with the pins' last state, and the
 * commands it runs are collected by the fixture. Pins are active low, and pin p is bit p % 8 of
 * port p / 8.
 */
#include <gtest/gtest.h>

#include "FakeHID.h"
#include "modules/HIDRemotes/IOWarriorRemote.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

class IOWarriorRemoteTest : public HIDRemoteTestBase {
protected:
  // An IO-Warrior 40: 32 pins, 4 ports.
  size_t fBoard = fHID->AddBoard(0x07C0, 0x1500, "0000ABCD", "/dev/hidraw7");

  // 1984 and 5376 are 0x07C0 and 0x1500 in decimal, the IDs of fBoard.
  std::shared_ptr<TIOWarriorRemote> AddBoardRemote(TSettings iSettings = {}) {
    iSettings.insert(iSettings.begin(), {{"VendorID", "1984"}, {"ProductID", "5376"}});
    return AddRemote<TIOWarriorRemote>(iSettings);
  }
  // The commands are counted before the report is queued, so only those it causes are returned.
  // Waiting until the report is taken matters most when none are expected.
  std::vector<std::string> Report(const THIDBytes& iReport, size_t iCommands) {
    const size_t before = Commands().size();
    fHID->Input(fBoard, iReport);
    Until([&] { return fHID->InputTaken(fBoard); });
    return NewCommands(before, iCommands);
  }
};

using TTexts = std::vector<std::string>;

}  // namespace

TEST(IOWarriorModels, PinsAndPortsFollowTheProductID) {
  // In lists pins the model has, Out pins it lacks. They need not be contiguous: 0x1504 has pins
  // 17 and 31, but not 18 or 30.
  const struct {
    int ProductID;
    TIOWarriorModel Model;
    int PortCount;
    std::vector<int> In, Out;
  } cases[] = {
      {0x1501, iow24, 2, {0, 15}, {16}},
      {0x1504, iow28, 4, {17, 31}, {18, 30}},
      {0x1505, iow28L, 3, {16}, {17}},
      {0x1500, iow40, 4, {31}, {32}},
      {0x1503, iow56, 7, {49}, {50}},
      {0x1506, iow100, 12, {10, 16, 83, 86, 89, 90}, {11, 15, 84, 85, 87, 88}},
      {0x1234, iowUnknown, 0, {}, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ProductID);
    auto info = IdentifyIOWarrior(0x07C0, c.ProductID);
    EXPECT_EQ(info.Model, c.Model);
    EXPECT_EQ(info.PortCount, c.PortCount);
    for (int p : c.In) EXPECT_TRUE(info.Pins.test(static_cast<size_t>(p))) << p;
    for (int p : c.Out) EXPECT_FALSE(info.Pins.test(static_cast<size_t>(p))) << p;
  }
  // The product ID alone is not enough; with another vendor ID the same number is unknown.
  EXPECT_EQ(IdentifyIOWarrior(0x07C1, 0x1500).Model, iowUnknown);
}

TEST_F(IOWarriorRemoteTest, PinsGoingLowAndHighRunTheirCommands) {
  auto remote = AddBoardRemote({{"On0", "PLAYER 1-1 START"}, {"Off0", "PLAYER 1-1 STOP"}, {"On9", "PIN 9"},
                                {"On31", "PIN 31"}});
  ASSERT_TRUE(remote->GetActive());
  // Pin 0 (port 0 bit 0) and pin 9 (port 1 bit 1) read low.
  EXPECT_EQ(Report({0xFE, 0xFD, 0xFF, 0xFF}, 2), (TTexts{"PLAYER 1-1 START", "PIN 9"}));
  EXPECT_TRUE(remote->GetPin(0));
  EXPECT_EQ(Report({0xFE, 0xFD, 0xFF, 0xFF}, 0), TTexts{});  // nothing changed
  // Pin 0 goes high and runs its off command. Pin 9 stays low and runs nothing, and 0x7F clears
  // bit 7 of port 3, which is 3 * 8 + 7 = 31.
  EXPECT_EQ(Report({0xFF, 0xFD, 0xFF, 0x7F}, 2), (TTexts{"PLAYER 1-1 STOP", "PIN 31"}));
  EXPECT_EQ(Report({0x00, 0x00}, 0), TTexts{});  // shorter than the 4 ports
  // The short report was dropped as a whole; had its zeros counted, pin 0 would be on.
  EXPECT_FALSE(remote->GetPin(0));
  EXPECT_THROW(remote->GetPin(32), Exception);
}

TEST_F(IOWarriorRemoteTest, OutputPinsAreDrivenLowAndReportNothing) {
  auto remote = AddBoardRemote({{"On1", "PIN 1 ON"}, {"Off1", "PIN 1 OFF"}});
  remote->SetPin(1, true);
  remote->SetPin(10, true);
  // The first byte is the report ID 0, then come the four ports. Pin 1 clears bit 1 of port 0,
  // giving 0xFD; pin 10 clears bit 2 of port 1, giving 0xFB, and pin 1 stays low in that report.
  EXPECT_EQ(fHID->Written(fBoard),
            (std::vector<THIDBytes>{{0x00, 0xFD, 0xFF, 0xFF, 0xFF}, {0x00, 0xFD, 0xFB, 0xFF, 0xFF}}));
  EXPECT_EQ(Report({0xFD, 0xFF, 0xFF, 0xFF}, 0), TTexts{});
  remote->SetPin(1, false);
  EXPECT_EQ(fHID->Written(fBoard).back(), (THIDBytes{0x00, 0xFF, 0xFB, 0xFF, 0xFF}));
  // Once switched off, pin 1 is an input again, so the report that was ignored above now runs its
  // command.
  EXPECT_EQ(Report({0xFD, 0xFF, 0xFF, 0xFF}, 1), (TTexts{"PIN 1 ON"}));
  try {
    remote->SetPin(40, true);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Invalid pin number");
  }
}

TEST_F(IOWarriorRemoteTest, APathWinsAndAnUnknownModelRunsWithoutPins) {
  fHID->AddBoard(0x07C0, 0x1500, "0000ABCD", "/dev/hidraw9");
  const size_t other = fHID->AddBoard(0x07C0, 0x9999, "", "/dev/hidraw8");
  auto remote = AddRemote<TIOWarriorRemote>(
      {{"VendorID", "1984"}, {"ProductID", "5376"}, {"Serial", "0000ABCD"}, {"Path", "/dev/hidraw8"}});
  ASSERT_TRUE(remote->GetActive());
  // The IDs and the serial number fit two other boards, but the path leads to this one.
  EXPECT_EQ(fHID->Opens(other), 1);
  EXPECT_EQ(fHID->Opens(fBoard), 0);
  EXPECT_EQ(remote->GetCaption(), "IO-Warrior (0000ABCD)");

  // 39321 is 0x9999. The remote still becomes active, but without a model it has no pins, so even
  // pin 0 is refused.
  auto unknown = AddRemote<TIOWarriorRemote>({{"VendorID", "1984"}, {"ProductID", "39321"}});
  EXPECT_TRUE(unknown->GetActive());
  EXPECT_TRUE(LogHas("Unable to identify IOWarrior model 07c0/9999"));
  EXPECT_THROW(unknown->GetPin(0), Exception);

  auto absent = AddRemote<TIOWarriorRemote>({{"VendorID", "1984"}, {"ProductID", "5377"}});
  EXPECT_FALSE(absent->GetActive());
  EXPECT_TRUE(LogHas("hid_open: no such device"));
}

TEST_F(IOWarriorRemoteTest, ABoardUnpluggedAndPluggedInAgainIsFoundAgain) {
  auto remote = AddBoardRemote({{"On0", "PIN 0 ON"}, {"Off0", "PIN 0 OFF"}});
  // An output set before the loss, to see it written again to the returned board.
  remote->SetPin(5, true);
  EXPECT_EQ(Report({0xFE, 0xFF, 0xFF, 0xFF}, 1), (TTexts{"PIN 0 ON"}));
  fHID->SetPlugged(fBoard, false);
  ASSERT_TRUE(Until([&] { return LogHas("HID device lost"); }));
  // Several retries go by while it is away; each pause is a second on the clock.
  for (int i = 0; i < 3; ++i) {
    fClock->Advance(TBaseHIDRemote::kRetryMs);
    // The condition is never true, so this only gives the remote a short while to make its retry
    // before the next step.
    WaitForNetwork([] { return false; }, 0.05, fClock.get());
  }
  fHID->SetPlugged(fBoard, true);
  ASSERT_TRUE(Until([&] {
    fClock->Advance(TBaseHIDRemote::kRetryMs);
    return fHID->Opens(fBoard) == 2;
  }));
  ASSERT_TRUE(Until([&] { return LogHas("HID device found again"); }));
  // The outputs are set again on the returned board, and its inputs count.
  EXPECT_EQ(fHID->Written(fBoard).back(), (THIDBytes{0x00, 0xDF, 0xFF, 0xFF, 0xFF}));
  // Pin 0 was on before the board went away, and that state is kept, so reading it high now runs
  // the off command.
  EXPECT_EQ(Report({0xFF, 0xFF, 0xFF, 0xFF}, 1), (TTexts{"PIN 0 OFF"}));
  int lost = 0, found = 0;
  for (const auto& entry : fInstance.Log().Entries()) {
    lost += entry.Message.find("HID device lost") != std::string::npos;
    found += entry.Message.find("HID device found again") != std::string::npos;
  }
  // The retries in between must not fill the log: one line for the loss and one for the return.
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(found, 1);
}

TEST_F(IOWarriorRemoteTest, CommandsRoundTripThroughTheSettings) {
  auto remote = CreateInstanceObject<TIOWarriorRemote>(fInstance);
  TIOWarriorRemoteConfigData data;
  data.Commands[0][true] = "A";
  data.Commands[89][false] = "B";
  remote->SetConfigData(data);
  IConfigValuesPtr saved = remote->GetConfig();
  EXPECT_EQ(saved->ReadString("On0", ""), "A");
  EXPECT_EQ(saved->ReadString("Off89", ""), "B");
  // Pins without a command are not written, so reading one gives the default passed in.
  EXPECT_EQ(saved->ReadString("Off0", "absent"), "absent");
  auto copy = CreateInstanceObject<TIOWarriorRemote>(fInstance);
  copy->SetConfig(saved);
  EXPECT_EQ(copy->GetConfigData(), data);
}
