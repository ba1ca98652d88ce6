/*
 * Checks port writes and the lookup of port addresses without parallel hardware. The first test
 * puts a register in memory behind a TIOPort and compares what reaches it; the second configures a
 * device path that cannot be opened and reads from the error which path was chosen.
 */
#include <gtest/gtest.h>

#include "support/MemoryConfiguration.h"
#include "Classes/TestInstance.h"
#include "modules/SerialRemotes/ParallelPort.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// A register that remembers what was written and counts the accesses.
struct TParallelTestRegister : IIORegister {
  // Both pointers lead to locals of the test, because the port takes the register over; the locals
  // are declared before the port and so outlive it.
  uint8_t* Value;
  std::vector<uint8_t>* Writes;
  uint8_t Read() override { return *Value; }
  void Write(uint8_t iValue) override {
    *Value = iValue;
    Writes->push_back(iValue);
  }
};

}  // namespace

TEST(ParallelPort, CombiningWritesReadTheRegisterFirst) {
  const struct {
    const char* Name;
    void (TIOPort::*Write)(uint8_t);
    uint8_t Before, Operand, After;
  } cases[] = {
      {"OR", &TIOPort::WriteOR, 0x80, 0x01, 0x81},
      {"AND", &TIOPort::WriteAND, 0xF3, 0x0F, 0x03},
      {"XOR", &TIOPort::WriteXOR, 0xFF, 0x0F, 0xF0},
      {"plain", &TIOPort::Write, 0x55, 0xAA, 0xAA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    uint8_t value = c.Before;
    std::vector<uint8_t> writes;
    auto reg = std::make_unique<TParallelTestRegister>();
    reg->Value = &value;
    reg->Writes = &writes;
    TIOPort port(0x378, std::move(reg));
    (port.*c.Write)(c.Operand);
    // Exactly one write is allowed, already combined: 0xF3 AND 0x0F stores 0x03.
    EXPECT_EQ(writes, std::vector<uint8_t>{c.After});
    EXPECT_EQ(port.Read(), c.After);
  }
}

TEST(ParallelPort, AddressesMapToTheirPortsDeviceAndUnknownOnesFail) {
  TTestInstance instance;
  auto config = instance.Provide<IConfiguration>(std::make_shared<TMemoryConfiguration>());
  config->WriteString("parallel", "378", "Device", "/nonexistent/parport-test");
  try {
    // 0x37A is 0x378 + 2, so it has to lead to the device configured under 378.
    IOPort(instance, 0x37A);  // the control register of the port at 378
    ADD_FAILURE();
  } catch (const EOSError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/parport-test"), std::string::npos) << e.what();
  }
  try {
    IOPort(instance, 0x300);
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "No parallel port register at 300");
  }
}
