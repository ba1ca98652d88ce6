#pragma once
// Raw access to a parallel port's registers for scripts. An address names
// the port's data register (base), its status (base + 1) or control
// register (base + 2); on Linux the port is the ppdev device of its base:
// "parallel"/"<base in hex>"/"Device", by default /dev/parport0 for 378,
// /dev/parport1 for 278 and /dev/parport2 for 3BC.
#include <cstdint>
#include <memory>
#include <string>

#include "Classes/core/Guid.h"
#include "Classes/core/Interface.h"

namespace skarvel {

class IInstanceData;

class IIOPort : public virtual IInterface {
public:
  static constexpr TGUID IID = "{428CE516-C168-4C44-A468-D482D12355CC}"_guid;
  virtual uint8_t Read() = 0;
  virtual void Write(uint8_t iValue) = 0;
  // Read, combine with iValue, write back.
  virtual void WriteAND(uint8_t iValue) = 0;
  virtual void WriteOR(uint8_t iValue) = 0;
  virtual void WriteXOR(uint8_t iValue) = 0;
};
using IIOPortPtr = std::shared_ptr<IIOPort>;

// One register of a port; the ppdev one, or the tests' own.
class IIORegister {
public:
  virtual ~IIORegister() = default;
  virtual uint8_t Read() = 0;
  virtual void Write(uint8_t iValue) = 0;
};

// The register at the address through ppdev; raises when the port cannot be
// opened or the address is no register of a known port.
std::unique_ptr<IIORegister> OpenPPDevRegister(IInstanceData& iInstance, uint16_t iAddress);

class TIOPort final : public IIOPort {
public:
  TIOPort(uint16_t iPort, std::unique_ptr<IIORegister> iRegister) : fPort(iPort), fRegister(std::move(iRegister)) {}
  uint16_t GetAddress() const { return fPort; }
  uint8_t Read() override { return fRegister->Read(); }
  void Write(uint8_t iValue) override { fRegister->Write(iValue); }
  void WriteAND(uint8_t iValue) override { Write(static_cast<uint8_t>(Read() & iValue)); }
  void WriteOR(uint8_t iValue) override { Write(static_cast<uint8_t>(Read() | iValue)); }
  void WriteXOR(uint8_t iValue) override { Write(static_cast<uint8_t>(Read() ^ iValue)); }

private:
  uint16_t fPort;
  std::unique_ptr<IIORegister> fRegister;
};

// The script function's port: the register at the address through ppdev.
IIOPortPtr IOPort(IInstanceData& iInstance, uint16_t iPort);

}  // namespace skarvel
