#pragma once
// The base of remotes on a HID device: the device is opened at switch-on by
// path, or by vendor and product ID and serial number, and a reader thread
// hands every input report to DoDataReceived. A device that is unplugged is
// looked for again every second and taken up again when it returns; its
// loss and its return are logged once each.
#include <memory>
#include <mutex>

#include "Classes/core/SimpleThread.h"
#include "Instance/remotes/BaseRemote.h"
#include "modules/HIDRemotes/HIDDevice.h"

namespace skarvel {

class IHIDRemote : public virtual IRemote {
public:
  static constexpr TGUID IID = "{61EBF7C2-9BCE-4581-A462-F852E5DB1153}"_guid;
  virtual int GetVendorID() = 0;
  virtual void SetVendorID(int iValue) = 0;
  virtual int GetProductID() = 0;
  virtual void SetProductID(int iValue) = 0;
  virtual std::string GetSerial() = 0;
  virtual void SetSerial(const std::string& iValue) = 0;
  virtual std::string GetPath() = 0;
  virtual void SetPath(const std::string& iValue) = 0;
};
SKARVEL_REGISTER_INTERFACE(IHIDRemote);

class TBaseHIDRemote : public TBaseRemote, public virtual IHIDRemote {
  SKARVEL_CLASS(TBaseHIDRemote, TBaseRemote)

public:
  static void DescribeClass(TClassDescription& d) {
    TFieldDeclarer<TBaseHIDRemote> f(d);
    f.Integer("VendorID", &TBaseHIDRemote::fVendorID, 0).Change(0x1004);
    f.Integer("ProductID", &TBaseHIDRemote::fProductID, 0).Change(0x1004);
    f.String("Serial", &TBaseHIDRemote::fSerial).Change(0x1004);
    f.String("Path", &TBaseHIDRemote::fPath).Change(0x1004);
  }
  using TBaseRemote::TBaseRemote;
  ~TBaseHIDRemote() override;

  int GetVendorID() override { return ReadField(fVendorID); }
  void SetVendorID(int iValue) override { WriteFieldEx(fVendorID, iValue, 0x1004); }
  int GetProductID() override { return ReadField(fProductID); }
  void SetProductID(int iValue) override { WriteFieldEx(fProductID, iValue, 0x1004); }
  std::string GetSerial() override { return ReadField(fSerial); }
  void SetSerial(const std::string& iValue) override { WriteFieldEx(fSerial, iValue, 0x1004); }
  std::string GetPath() override { return ReadField(fPath); }
  void SetPath(const std::string& iValue) override { WriteFieldEx(fPath, iValue, 0x1004); }

  static constexpr int kReadTimeoutMs = 1000;
  static constexpr int kRetryMs = 1000;

protected:
  // Every non-empty input report, on the reader thread.
  virtual void DoDataReceived(const THIDBytes&) {}
  // On the reader thread, after the device was found again.
  virtual void DoDeviceReturned() {}
  // Writes an output report when the device is there; false when it is not.
  bool WriteReport(uint8_t iID, const THIDBytes& iData);
  bool SendFeatureReport(const THIDBytes& iData);
  void DoTurnOn() override;
  void DoTurnOff() override;

  int fVendorID = 0;
  int fProductID = 0;
  std::string fSerial;
  std::string fPath;

private:
  IHIDDevicePtr OpenDevice();
  void ReadLoop();
  IHIDDevicePtr Device();

  IHIDAccessPtr fAccess;
  std::mutex fDeviceMutex;  // fDevice between the reader and writers
  IHIDDevicePtr fDevice;
  // Taken at switch-on for the reader.
  std::string fOpenPath, fOpenSerial, fCaption;
  uint16_t fOpenVendorID = 0, fOpenProductID = 0;
  std::unique_ptr<TSimpleThread> fReadThread;
};

}  // namespace skarvel
