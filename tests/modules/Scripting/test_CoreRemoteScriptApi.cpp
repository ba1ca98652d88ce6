// The device remotes' script half: scripts find the configured K8055 and
// IO-Warrior remotes by position among their kind and switch and read the
// boards (the HID remotes' fake boards), drive a parallel port's register,
// and reach the joystick remote's settings; the declarations they cannot
// call are listed with the reason.
#include <gtest/gtest.h>

#include <map>

#include "ScriptApiTestSupport.h"
#include "modules/HIDRemotes/FakeHID.h"
#include "modules/HIDRemotes/HIDRemotesModule.h"
#include "modules/HIDRemotes/IOWarriorRemote.h"
#include "modules/HIDRemotes/K8055Remote.h"
#include "modules/Joystick/JoystickModule.h"
#include "modules/Joystick/JoystickRemote.h"
#include "modules/SerialRemotes/ParallelPort.h"
#include "modules/SerialRemotes/SerialRemote.h"
#include "modules/SerialRemotes/SerialRemotesModule.h"
#include "platform/script/Engine.h"

namespace skarvel::test {
namespace {

class CoreRemoteScriptTest : public ScriptRemoteFixture {
protected:
  // Adds the serial, joystick and HID remote modules to the list. As a member it is built before
  // SetUp runs, so the instance created there already sees their classes.
  TModuleClassListScope fRemoteModules{{MakeModuleClass<TCoreModule>(), MakeModuleClass<TBassAudioModule>(),
                                        MakeModuleClass<TPlayoutModule>(), MakeModuleClass<TCartwallModule>(),
                                        MakeModuleClass<TScriptingModule>(), MakeModuleClass<TSerialRemotesModule>(),
                                        MakeModuleClass<TJoystickModule>(), MakeModuleClass<THIDRemotesModule>()}};
  // Stands in for the HID devices: tests add boards to it, feed their inputs and read back what
  // the remotes wrote.
  std::shared_ptr<TFakeHID> fHID = std::make_shared<TFakeHID>();

  // The services belong to the data that the base sets up. The fake is registered before a test
  // adds its remotes, so these open its boards.
  void SetUp() override {
    ScriptRemoteFixture::SetUp();
    Data().GetServices().RegisterService<IHIDAccess>(fHID);
  }
  void TearDown() override {
    // the remotes let go of the boards first
    for (const auto& remote : fRemotes) remote->SetActive(false);
    // Lets the deactivated remotes finish before the service they used is removed.
    Settle();
    Data().GetServices().RemoveService(IHIDAccess::IID);
    ScriptRemoteFixture::TearDown();
  }
  // Polls go by on the clock until the condition holds.
  bool Polled(const std::function<bool()>& iCondition) {
    // Each attempt moves the test clock on by 50, so a remote that polls on a timer gets its turn.
    // Use plain Until where no clock is involved.
    return Until([&] {
      fClock->Advance(50);
      return iCondition();
    });
  }
  THIDBytes LastWritten(size_t iBoard) { return fHID->LastWritten(iBoard); }
};

// A register that keeps what was written.
struct TScriptTestRegister : IIORegister {
  // Not owned. The variable behind it must outlive the port, and the test can read the register
  // there after the port has taken over this object.
  uint8_t* Value;
  uint8_t Read() override { return *Value; }
  void Write(uint8_t iValue) override { *Value = iValue; }
};

// Compares each interface with its C++ counterpart: parent, GUID, number of methods and which
// slots are callable.
TEST_F(CoreRemoteScriptTest, TheDeclarationsStandInOrderAndTheUncallableOnesNameTheirReason) {
  struct Case {
    std::string Name, Parent;
    TGUID Guid;
    size_t Methods;
    std::vector<size_t> Refused;  // slots
  };
  // Methods counts an interface's own declarations without inherited ones: IIOWarriorRemote has 6
  // although its parent has 8. Refused lists positions within that count, starting at 0.
  const std::vector<Case> cases = {
      {"IHIDRemote", "IRemote", IHIDRemote::IID, 8, {}},
      {"IIOWarriorRemote", "IHIDRemote", IIOWarriorRemote::IID, 6, {0, 1}},
      {"IK8055Remote", "IRemote", IK8055Remote::IID, 8, {0, 1}},
      {"IJoystickRemote", "IUnknown", IJoystickRemote::IID, 4, {2, 3}},
      {"IIOPort", "IUnknown", IIOPort::IID, 5, {}},
  };
  std::map<std::pair<std::string, std::string>, std::string> gaps;
  for (const auto& g : ScriptApiGaps()) gaps[{g.Interface, script::Lower(g.Method)}] = g.Reason;
  auto imports = ScriptApiImports();
  const auto& table = imports->Table();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto* type = table.FindType(script::Lower(c.Name));
    ASSERT_NE(type, nullptr);
    ASSERT_NE(type->parent, nullptr);
    EXPECT_EQ(script::Lower(type->parent->name), script::Lower(c.Parent));
    EXPECT_EQ(type->guid, c.Guid.ToString());
    // Stops the case here on a mismatch, as slot numbers would no longer point at the intended
    // methods.
    ASSERT_EQ(type->methods.size(), c.Methods);
    for (size_t i = 0; i < type->methods.size(); ++i) {
      const bool refused = std::find(c.Refused.begin(), c.Refused.end(), i) != c.Refused.end();
      EXPECT_EQ(static_cast<bool>(type->methods[i].impl), !refused) << i;
      // Gaps are looked up by method name, so a slot without a name has no entry to check.
      if (refused && !type->methods[i].name.empty()) {
        EXPECT_FALSE((gaps[{c.Name, type->methods[i].name}].empty())) << i;
      }
    }
  }
  // the placeholders keep the configuration slots of the IO-Warrior remote
  EXPECT_EQ((gaps[{"IIOWarriorRemote", "filteredmethod_216395d6be7109daf2e48f231be4be64"}]),
            "the remote's configuration record has no script type");
  EXPECT_EQ(Run("begin Print(IntToStr(MAX_JOYSTICK_BUTTON) + ' ' + IntToStr(IOWARRIOR_MAX_IOPIN_COUNT)); end."), "256 90\n");
}

TEST_F(CoreRemoteScriptTest, AK8055RemoteFoundByPositionSwitchesAndReadsItsBoard) {
  const size_t board0 = fHID->AddBoard(K8055_VENDOR_ID, K8055_PRODUCT_ID, "", "/dev/hidraw10");
  const size_t board1 = fHID->AddBoard(K8055_VENDOR_ID, K8055_PRODUCT_ID + 1, "", "/dev/hidraw11");
  auto first = AddRemote<TK8055Remote>({});
  // Added between the two K8055 remotes, it would make the second one number 2 if positions ran
  // over all remotes.
  AddRemote<TSerialRemote>({}, false);  // another kind in between does not count
  auto second = AddRemote<TK8055Remote>({{"DeviceAddress", 1}});
  fHID->Input(board0, {0x30, 0x01, 0, 0, 0, 0, 0, 0});  // inputs 1 and 2 on
  // The first byte 0x30 comes back as 0x03, inputs 1 and 2. Waiting for it here means the script
  // reads a settled state rather than racing the poll.
  ASSERT_TRUE(Polled([&] { return first->ReadAllDigital() == 0x03; }));

  const std::string printed = Run(
      "var Board: IK8055Remote;\n"
      "begin\n"
      "  Board := K8055Remote(0);\n"
      "  Board.SetDigitalChannel(1); Board.SetDigitalChannel(8); Board.OutputAnalogChannel(2, 300);\n"
      "  Board.ClearDigitalChannel(8);\n"
      "  K8055Remote(1).SetDigitalChannel(3);\n"
      "  K8055Remote(1).ClearAllDigital;\n"
      "  Print(IntToStr(Board.ReadAllDigital) + ' ' + IntToStr(Ord(Board.ReadDigitalChannel(2))) + ' ' +\n"
      "        IntToStr(Ord(Board.ReadDigitalChannel(3))));\n"
      "  try K8055Remote(2); Print('found'); except Print(GetExceptionMessage); end;\n"
      "end.");
  // "3 1 0" is the whole input mask, then channel 2 on and channel 3 off. Two K8055 remotes occupy
  // positions 0 and 1, so position 2 raises.
  EXPECT_EQ(printed, "3 1 0\nUnable to locate remote: No such item\n");
  // Channel 1 leaves 0x01 in the output byte, while channel 8 was set and cleared again. The
  // analog value 300 is limited to 255, the most a byte can hold.
  ASSERT_TRUE(Polled([&] { return LastWritten(board0) == THIDBytes{0, 5, 0x01, 0, 255, 0, 0, 0, 0}; }))
      << ::testing::PrintToString(fHID->Written(board0));
  ASSERT_TRUE(Polled([&] { return LastWritten(board1) == THIDBytes{0, 5, 0x00, 0, 0, 0, 0, 0, 0}; }))
      << ::testing::PrintToString(fHID->Written(board1));
  // Input was fed to the first board alone, so the second remote must not see it.
  EXPECT_EQ(second->ReadAllDigital(), 0);
}

TEST_F(CoreRemoteScriptTest, AnIOWarriorRemoteAfterOtherKindsIsTheFirstOfItsKind) {
  const size_t board = fHID->AddBoard(0x07C0, 0x1500, "0000ABCD", "/dev/hidraw7");  // an IO-Warrior 40
  AddRemote<TSerialRemote>({}, false);
  AddRemote<TK8055Remote>({}, false);
  // Follows two remotes of other kinds that are added inactive, and still has to be number 0 for
  // IOWarriorRemote.
  auto remote = AddRemote<TIOWarriorRemote>({{"VendorID", 0x07C0}, {"ProductID", 0x1500}});
  ASSERT_TRUE(remote->GetActive());
  fHID->Input(board, {0xFE, 0xFF, 0xFF, 0xFF});  // pin 0 low
  // The report must have been taken before the script asks for the pins, otherwise pin 0 could
  // still read as off.
  ASSERT_TRUE(Until([&] { return fHID->InputTaken(board); }));

  const std::string printed = Run(
      "var W: IIOWarriorRemote;\n"
      "begin\n"
      "  W := IOWarriorRemote(0);\n"
      "  Print(IntToStr(W.GetVendorID) + ' ' + IntToStr(W.GetProductID) + ' ' + W.GetSerial + ' ' + W.GetPath);\n"
      "  Print(IntToStr(Ord(W.GetPin(0))) + IntToStr(Ord(W.GetPort(0))) + IntToStr(Ord(W.GetPin(1))));\n"
      "  W.SetPin(1, True);\n"
      "  W.SetPort(10, True);\n"
      "  try W.SetPin(40, True); except Print(GetExceptionMessage); end;\n"
      "  try IOWarriorRemote(1); except Print(GetExceptionMessage); end;\n"
      // switched off first: a remote that is on opens the board its new settings name
      "  W.SetActive(False);\n"
      "  W.SetSerial('0000FFFF'); W.SetPath('/dev/hidraw9'); W.SetVendorID(1); W.SetProductID(2);\n"
      "end.");
  EXPECT_EQ(printed, "1984 5376  \n110\nInvalid pin number\nUnable to locate remote: No such item\n");
  // A pin switched on is written as a cleared bit: pin 1 turns 0xFF into 0xFD, and pin 10 is bit 2
  // of the second data byte, giving 0xFB. The second report keeps the first pin's state, and the
  // refused pin 40 writes nothing.
  EXPECT_EQ(fHID->Written(board), (std::vector<THIDBytes>{{0x00, 0xFD, 0xFF, 0xFF, 0xFF}, {0x00, 0xFD, 0xFB, 0xFF, 0xFF}}));
  EXPECT_EQ(std::make_tuple(remote->GetSerial(), remote->GetPath(), remote->GetVendorID(), remote->GetProductID()),
            std::make_tuple(std::string("0000FFFF"), std::string("/dev/hidraw9"), 1, 2));
}

TEST_F(CoreRemoteScriptTest, APortsRegisterAndTheJoysticksSettingsAnswerScripts) {
  // Followed through the script: 0xF0 is 240, OR $0F gives 255, AND $3C gives 60, XOR $FF gives
  // 195, and the last write leaves 7.
  uint8_t value = 0xF0;
  auto reg = std::make_unique<TScriptTestRegister>();
  reg->Value = &value;
  auto port = std::make_shared<TIOPort>(0x378, std::move(reg));
  auto joystick = CreateInstanceObject<TJoystickRemote>(Instance());
  // Port $378 is configured with a path that does not exist, so opening it fails, while $300 has
  // no entry at all. The two cases raise different messages.
  Instance().GetConfig()->WriteString("parallel", "378", "Device", (fRoot / "no-parport").string());
  // The first 28 characters are "Unable to open parallel port"; the rest of that message is not
  // compared.
  const std::string printed = Run(
      "begin\n"
      "  Print(IntToStr(Port.Read));\n"
      "  Port.WriteOR($0F); Print(IntToStr(Port.Read));\n"
      "  Port.WriteAND($3C); Print(IntToStr(Port.Read));\n"
      "  Port.WriteXOR($FF); Print(IntToStr(Port.Read));\n"
      "  Port.Write(7); Print(IntToStr(Port.Read));\n"
      "  try IOPort($378); Print('opened'); except Print(Copy(GetExceptionMessage, 1, 28)); end;\n"
      "  try IOPort($300); except Print(GetExceptionMessage); end;\n"
      "  Joystick.SetGUID('030000005e0400008e02000014010000');\n"
      "  Print(Joystick.GetGUID);\n"
      "end.",
      [&](TSkarvelScript& host) {
        Offer(host, "Port", "IIOPort", port);
        Offer(host, "Joystick", "IJoystickRemote", joystick);
      });
  EXPECT_EQ(printed, "240\n255\n60\n195\n7\nUnable to open parallel port\nNo parallel port register at 300\n"
                     "030000005e0400008e02000014010000\n");
  // Read from the variable behind the register, which shows that the script's last write went
  // through the port and was not just remembered by it.
  EXPECT_EQ(value, 7);
  EXPECT_EQ(joystick->GetGUID(), "030000005e0400008e02000014010000");
}

}  // namespace
}  // namespace skarvel::test
