/*
 * Keeps one HID device open and feeds its reports to a subclass. DoTurnOn copies the open
 * parameters, opens the device and starts ReadLoop on its own thread; DoTurnOff ends that thread
 * before dropping the device. The reader and the report writers share fDevice under fDeviceMutex,
 * held just long enough to copy or replace the pointer, so a slow read never blocks a write.
 */
#include "modules/HIDRemotes/HIDRemote.h"

#include "Classes/interfaces/LoggerInterfaces.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"

namespace skarvel {

TBaseHIDRemote::~TBaseHIDRemote() { fReadThread.reset(); }

// A non-empty path wins over the IDs and serial number.
IHIDDevicePtr TBaseHIDRemote::OpenDevice() {
  IHIDDevicePtr device = fOpenPath.empty() ? fAccess->Open(fOpenVendorID, fOpenProductID, fOpenSerial)
                                           : fAccess->OpenPath(fOpenPath);
  device->SetNonBlockingRead(true);
  return device;
}

IHIDDevicePtr TBaseHIDRemote::Device() {
  std::lock_guard lock(fDeviceMutex);
  return fDevice;
}

// Works on its own copy of the pointer, so the reader may drop fDevice meanwhile. Exceptions from
// the device pass to the caller.
bool TBaseHIDRemote::WriteReport(uint8_t iID, const THIDBytes& iData) {
  IHIDDevicePtr device = Device();
  if (!device) return false;
  device->WriteReport(iID, iData);
  return true;
}

bool TBaseHIDRemote::SendFeatureReport(const THIDBytes& iData) {
  IHIDDevicePtr device = Device();
  if (!device) return false;
  device->SendFeatureReport(iData);
  return true;
}

void TBaseHIDRemote::DoTurnOn() {
  TBaseRemote::DoTurnOn();
  fAccess = Instance().GetService<IHIDAccess>();
  if (!fAccess) fAccess = HIDAPIAccess();
  // ReadLoop reopens with these copies, so later property changes wait for the next switch-on.
  fOpenPath = fPath;
  fOpenSerial = fSerial;
  fOpenVendorID = static_cast<uint16_t>(fVendorID);
  fOpenProductID = static_cast<uint16_t>(fProductID);
  fCaption = DoGetCaption();
  IHIDDevicePtr device = OpenDevice();  // a device that is not there fails the switch-on
  {
    std::lock_guard lock(fDeviceMutex);
    fDevice = std::move(device);
  }
  fReadThread = std::make_unique<TSimpleThread>(true, [this] { ReadLoop(); }, "HID ReadThread " + fCaption);
  fReadThread->SetWaitsOutsideClock();
  fReadThread->Start();
}

void TBaseHIDRemote::DoTurnOff() {
  // The reader goes first: it could otherwise store a newly opened device after the reset below.
  fReadThread.reset();
  {
    std::lock_guard lock(fDeviceMutex);
    fDevice.reset();
  }
  TBaseRemote::DoTurnOff();
}

void TBaseHIDRemote::ReadLoop() {
  TSimpleThread* self = TSimpleThread::Current();
  auto log = [&](TLogCategory iCategory, const std::string& iText) {
    try {
      if (auto systemLog = Instance().GetSystemLog()) systemLog->Log(iCategory, iText);
    } catch (...) {
    }
  };
  bool lost = false;
  while (!self->Terminated()) {
    IHIDDevicePtr device = Device();
    if (!device) {
      try {
        device = OpenDevice();
        {
          std::lock_guard lock(fDeviceMutex);
          fDevice = device;
        }
        lost = false;
        log(lcInfo, fCaption + ": HID device found again");
        DoDeviceReturned();
      } catch (const std::exception&) {
        // Still away: looked for again after the pause, quietly.
        self->WaitForEvent(kRetryMs);
        continue;
      }
    }
    THIDBytes report;
    try {
      report = device->Read(kReadTimeoutMs);
    } catch (const std::exception& e) {
      if (!lost) log(lcError, fCaption + ": HID device lost: " + e.what());
      lost = true;
      {
        std::lock_guard lock(fDeviceMutex);
        fDevice.reset();
      }
      // The local reference must go too, or the dead device would stay open during the pause.
      device.reset();
      self->WaitForEvent(kRetryMs);
      continue;
    }
    if (report.empty()) continue;
    try {
      DoDataReceived(report);
    } catch (const std::exception& e) {
      log(lcError, std::string("HID Read error: ") + e.what());
    }
  }
}

}  // namespace skarvel
