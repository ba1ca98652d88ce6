#pragma once
// HID devices as the remotes see them: enumerate, open by IDs and serial
// number or by path, read input reports with a time-out, write output
// reports. The hidapi implementation is thin; tests register their own
// devices behind IHIDAccess as an instance service.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "Classes/core/Guid.h"
#include "Classes/core/Interface.h"

namespace skarvel {

SKARVEL_DECLARE_EXCEPTION(EHIDError, Exception);

using THIDBytes = std::vector<uint8_t>;

struct THIDDeviceInfo {
  std::string Path;
  uint16_t VendorID = 0, ProductID = 0;
  std::string SerialNumber;
  uint16_t ReleaseNumber = 0;
  std::string ManufacturerString, ProductString;
  uint16_t UsagePage = 0, Usage = 0;
  int InterfaceNumber = 0;
};

class IHIDDevice {
public:
  virtual ~IHIDDevice() = default;  // closes the device
  virtual void SetNonBlockingRead(bool iValue) = 0;
  // The next input report, empty after iTimeoutMs; EHIDError "hid_read_timeout: %s" on failure.
  virtual THIDBytes Read(int iTimeoutMs) = 0;
  // One output report, its ID first; writes never interleave.
  virtual void Write(const THIDBytes& iData) = 0;
  void WriteReport(uint8_t iID, const THIDBytes& iData);
  // A feature report, its ID first (devices that take settings that way).
  virtual void SendFeatureReport(const THIDBytes& iData) = 0;
};
using IHIDDevicePtr = std::shared_ptr<IHIDDevice>;

class IHIDAccess : public virtual IInterface {
public:
  static constexpr TGUID IID = "{7D3A2E61-4B8C-4F0A-9C5D-1E2F3A4B5C6D}"_guid;
  // 0 matches any ID.
  virtual std::vector<THIDDeviceInfo> Enumerate(uint16_t iVendorID, uint16_t iProductID) = 0;
  // EHIDError "hid_open: %s"; the serial number only when not empty.
  virtual IHIDDevicePtr Open(uint16_t iVendorID, uint16_t iProductID, const std::string& iSerial) = 0;
  // EHIDError "hid_open_path: %s".
  virtual IHIDDevicePtr OpenPath(const std::string& iPath) = 0;
};
using IHIDAccessPtr = std::shared_ptr<IHIDAccess>;

// The process's hidapi access.
IHIDAccessPtr HIDAPIAccess();

}  // namespace skarvel
