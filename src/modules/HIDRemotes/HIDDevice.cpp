/*
 * Puts the hidapi C library behind the IHIDAccess and IHIDDevice interfaces. HIDAPIAccess hands
 * out one shared access object, whose methods initialise the library and then list devices or open
 * one. An opened handle passes to a THIDAPIDevice, which owns it and closes it when the last
 * shared pointer goes. Failures to initialise, open or read become EHIDError with hidapi's own
 * message.
 */
#include "modules/HIDRemotes/HIDDevice.h"

#include <hidapi/hidapi.h>

#include <mutex>

namespace skarvel {

namespace {

// Encodes wide characters as UTF-8, for example U+00E9 as C3 A9; a null pointer gives an empty
// string.
std::string HIDNarrow(const wchar_t* iText) {
  std::string result;
  if (!iText) return result;
  for (; *iText; ++iText) {
    const auto c = static_cast<uint32_t>(*iText);
    if (c < 0x80) result += static_cast<char>(c);
    else if (c < 0x800) result += {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    else
      result += {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
                 static_cast<char>(0x80 | (c & 0x3F))};
  }
  return result;
}

std::wstring HIDWiden(const std::string& iText) { return std::wstring(iText.begin(), iText.end()); }

// A null device asks hidapi for the error of calls that have no handle, such as a failed open.
std::string HIDErrorText(hid_device* iDevice) { return HIDNarrow(hid_error(iDevice)); }

// Runs before each enumeration or open; hidapi allows repeated hid_init calls.
void HIDInit() {
  if (hid_init() != 0) throw EHIDError("hid_init: " + HIDErrorText(nullptr));
}

class THIDAPIDevice final : public IHIDDevice {
public:
  explicit THIDAPIDevice(hid_device* iDevice) : fDevice(iDevice) {}
  ~THIDAPIDevice() override { hid_close(fDevice); }
  void SetNonBlockingRead(bool iValue) override { hid_set_nonblocking(fDevice, iValue ? 1 : 0); }
  THIDBytes Read(int iTimeoutMs) override {
    THIDBytes buffer(2048);
    const int n = hid_read_timeout(fDevice, buffer.data(), buffer.size(), iTimeoutMs);
    // This check has to precede the resize: a negative count cast to size_t would ask for a huge
    // buffer. A count of 0, the time-out, leaves the result empty.
    if (n < 0) throw EHIDError("hid_read_timeout: " + HIDErrorText(fDevice));
    buffer.resize(static_cast<size_t>(n));
    return buffer;
  }
  void Write(const THIDBytes& iData) override {
    // Output and feature reports share this lock. Read does not take it, so a waiting read never
    // holds up a write.
    std::lock_guard lock(fWriteLock);
    hid_write(fDevice, iData.data(), iData.size());
  }
  void SendFeatureReport(const THIDBytes& iData) override {
    std::lock_guard lock(fWriteLock);
    hid_send_feature_report(fDevice, iData.data(), iData.size());
  }

private:
  hid_device* fDevice;
  std::mutex fWriteLock;
};

class THIDAPIAccess final : public IHIDAccess {
public:
  std::vector<THIDDeviceInfo> Enumerate(uint16_t iVendorID, uint16_t iProductID) override {
    HIDInit();
    std::vector<THIDDeviceInfo> result;
    hid_device_info* list = hid_enumerate(iVendorID, iProductID);
    for (auto* node = list; node; node = node->next) {
      THIDDeviceInfo info;
      info.Path = node->path ? node->path : "";
      info.VendorID = node->vendor_id;
      info.ProductID = node->product_id;
      info.SerialNumber = HIDNarrow(node->serial_number);
      info.ReleaseNumber = node->release_number;
      info.ManufacturerString = HIDNarrow(node->manufacturer_string);
      info.ProductString = HIDNarrow(node->product_string);
      info.UsagePage = node->usage_page;
      info.Usage = node->usage;
      info.InterfaceNumber = node->interface_number;
      result.push_back(std::move(info));
    }
    // The strings were copied into result, so nothing there points into the list freed here.
    hid_free_enumeration(list);
    return result;
  }
  IHIDDevicePtr Open(uint16_t iVendorID, uint16_t iProductID, const std::string& iSerial) override {
    HIDInit();
    const std::wstring serial = HIDWiden(iSerial);
    // A null serial number makes hidapi open the first device with matching IDs.
    hid_device* device = hid_open(iVendorID, iProductID, iSerial.empty() ? nullptr : serial.c_str());
    if (!device) throw EHIDError("hid_open: " + HIDErrorText(nullptr));
    return std::make_shared<THIDAPIDevice>(device);
  }
  IHIDDevicePtr OpenPath(const std::string& iPath) override {
    HIDInit();
    hid_device* device = hid_open_path(iPath.c_str());
    if (!device) throw EHIDError("hid_open_path: " + HIDErrorText(nullptr));
    return std::make_shared<THIDAPIDevice>(device);
  }
};

}  // namespace

// Puts the ID in front of the data: ID 2 with 10 20 is written as 02 10 20.
void IHIDDevice::WriteReport(uint8_t iID, const THIDBytes& iData) {
  THIDBytes report;
  report.reserve(iData.size() + 1);
  report.push_back(iID);
  report.insert(report.end(), iData.begin(), iData.end());
  Write(report);
}

IHIDAccessPtr HIDAPIAccess() {
  // Created on the first call, which C++ makes thread-safe, and shared by all later callers.
  static IHIDAccessPtr access = std::make_shared<THIDAPIAccess>();
  return access;
}

}  // namespace skarvel
