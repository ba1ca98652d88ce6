/*
 * Gives access to single parallel port registers through the Linux ppdev driver. IOPort maps a
 * port address to a device file and a register kind, opens and claims the device, and hands the
 * register to a TIOPort. The claim lasts as long as the register object, and failures are thrown
 * as exceptions.
 */
#include "modules/SerialRemotes/ParallelPort.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/interfaces/InstanceServices.h"

namespace skarvel {

namespace {

// The order matters: the values 0, 1 and 2 are the register's offset from the port's base address.
enum TPPDevRegisterKind { prData, prStatus, prControl };

// The mask keeps the text to four digits at most, which fits the buffer with its ending zero.
std::string PPDevHex(unsigned iValue) {
  char text[8];
  std::snprintf(text, sizeof text, "%X", iValue & 0xFFFF);
  return text;
}

class TPPDevRegister final : public IIORegister {
public:
  TPPDevRegister(const std::string& iDevice, TPPDevRegisterKind iKind) : fKind(iKind) {
    fFile = ::open(iDevice.c_str(), O_RDWR | O_CLOEXEC);
    if (fFile < 0) throw EOSError("Unable to open parallel port " + iDevice + ": " + std::strerror(errno));
    if (::ioctl(fFile, PPCLAIM) != 0) {
      // close may change errno, so it is saved first. The destructor does not run after a throwing
      // constructor, hence the close here.
      const int error = errno;
      ::close(fFile);
      throw EOSError("Unable to claim parallel port " + iDevice + ": " + std::strerror(error));
    }
  }
  ~TPPDevRegister() override {
    ::ioctl(fFile, PPRELEASE);
    ::close(fFile);
  }
  uint8_t Read() override {
    unsigned char value = 0;
    const unsigned long request = fKind == prData ? PPRDATA : fKind == prStatus ? PPRSTATUS : PPRCONTROL;
    if (::ioctl(fFile, request, &value) != 0) throw EOSError(std::string("Parallel port read: ") + std::strerror(errno));
    return value;
  }
  void Write(uint8_t iValue) override {
    unsigned char value = iValue;
    if (fKind == prStatus) return;  // the status register only reads
    const unsigned long request = fKind == prData ? PPWDATA : PPWCONTROL;
    if (::ioctl(fFile, request, &value) != 0) throw EOSError(std::string("Parallel port write: ") + std::strerror(errno));
  }

private:
  TPPDevRegisterKind fKind;
  int fFile = -1;
};

}  // namespace

std::unique_ptr<IIORegister> OpenPPDevRegister(IInstanceData& iInstance, uint16_t iAddress) {
  static const struct {
    uint16_t Base;
    const char* Device;
  } kPPDevPorts[] = {{0x378, "/dev/parport0"}, {0x278, "/dev/parport1"}, {0x3BC, "/dev/parport2"}};
  for (const auto& port : kPPDevPorts) {
    // Address 0x379 lies in 0x378 to 0x37A and gives offset 1, prStatus; 0x37B matches no port and
    // ends in the exception.
    if (iAddress < port.Base || iAddress > port.Base + 2) continue;
    std::string device = port.Device;
    // The configuration may name another device under the base address in hex, such as 378; the
    // table's device is the default.
    if (auto config = iInstance.GetConfig())
      device = config->ReadString("parallel", PPDevHex(port.Base), "Device", device);
    return std::make_unique<TPPDevRegister>(device, static_cast<TPPDevRegisterKind>(iAddress - port.Base));
  }
  throw Exception("No parallel port register at " + PPDevHex(iAddress));
}

IIOPortPtr IOPort(IInstanceData& iInstance, uint16_t iPort) {
  return std::make_shared<TIOPort>(iPort, OpenPPDevRegister(iInstance, iPort));
}

}  // namespace skarvel
