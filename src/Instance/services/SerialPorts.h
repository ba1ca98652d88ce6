#pragma once
// Serial ports shared by name ("COM3" as configurations store it): one port
// object per name, configured once from the "serial" category, every block of
// received bytes sent to all observers as MSG_COMPORT_DATA, writes queued on
// the port object's own message thread so that users never interleave.
// On Linux a name maps to a device file: "serial"/<name>/"Device", by default
// /dev/ttyS<number - 1>. Serial devices of USB adapters and modems
// (/dev/ttyUSB0, /dev/ttyACM0) are offered by their path, which is their name.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Classes/objects/ObservableInterface.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/UpdateObject.h"

namespace skarvel {

class IStrings;

enum TSerialParity { spNone, spOdd, spEven, spMark, spSpace };

class IComPort : public virtual IObservable {
public:
  static constexpr TGUID IID = "{6E1F0A37-92C4-4B8D-A5E3-0D7B14C9F862}"_guid;
  virtual void SetParameters(int iBaudRate, uint8_t iByteSize, char iParity, float iStopBits) = 0;
  // Above 65535: ERangeError.
  virtual void SetRxBuffer(int iSize) = 0;
  virtual void SetTxBuffer(int iSize) = 0;
  // Shared by every holder: one Close closes the line for all.
  virtual void Open() = 0;
  virtual void Close() = 0;
  // Queues the bytes and returns; a closed port opens for the write.
  virtual void SendStr(const std::string& iBytes) = 0;
  virtual int GetPort() = 0;
  virtual void SetDTR(bool iValue) = 0;
};
using IComPortPtr = std::shared_ptr<IComPort>;

class ISerialPortManager : public virtual IInterface {
public:
  static constexpr TGUID IID = "{A3D85E19-4F70-4C26-B1E8-7C9204D6F5B3}"_guid;
  virtual std::shared_ptr<IStrings> GetPortList() = 0;
  // Raises "Invalid serial port: %s" for a name that is not offered.
  virtual IComPortPtr GetPort(const std::string& iName) = 0;
};
using ISerialPortManagerPtr = std::shared_ptr<ISerialPortManager>;

// The line settings of one port as read from the configuration.
struct TSerialLineSettings {
  std::string Device;
  int BaudRate = 9600;
  int ByteSize = 8;
  TSerialParity Parity = spNone;
  int StopBits = 1;
  int RxBuffer = 4096, TxBuffer = 4096;
  bool UseDTR = false, UseRTS = false, RequireDSR = false, RequireCTS = false;
};
// "E" even, "M" mark, "O" odd, "S" space by the first character; else none.
TSerialParity ParityFromText(const std::string& iText);

class IConfiguration;
// The device file a port name stands for, as users read it: a "COM<n>" name
// its "Device" key in iConfig (may be null), by default /dev/ttyS<n - 1>; a
// path, or a name that is neither, itself.
std::string SerialPortDevice(IConfiguration* iConfig, const std::string& iName);
// The paths of the USB serial adapters and modems present in iFolder
// ("ttyUSB<n>", "ttyACM<n>" character devices), in name order.
std::vector<std::string> PluggedSerialDevices(const std::string& iFolder);

class TSerialLine;

class TComPortAdapter : public TUpdateObject, public virtual IComPort {
  SKARVEL_CLASS(TComPortAdapter, TUpdateObject)

public:
  static void DescribeClass(TClassDescription& d) { d.MessageQueue(mqtThread).IsRefCounted(false); }
  // Raises "Invalid port: %s" when iPort is neither "COM" followed by a
  // number nor a device path.
  TComPortAdapter(IInstanceData& iInstance, const std::string& iPort);
  ~TComPortAdapter() override;

  void AddObserver(TMessageHandle iHandle) override { TUpdateObject::AddObserver(iHandle); }
  void RemoveObserver(TMessageHandle iHandle) override { TUpdateObject::RemoveObserver(iHandle); }
  TObjectID GetObjectID() const override { return TUpdateObject::GetObjectID(); }

  void SetParameters(int iBaudRate, uint8_t iByteSize, char iParity, float iStopBits) override;
  void SetRxBuffer(int iSize) override;
  void SetTxBuffer(int iSize) override;
  void Open() override;
  void Close() override;
  void SendStr(const std::string& iBytes) override;
  int GetPort() override { return fNumber; }
  void SetDTR(bool iValue) override;

  TSerialLineSettings GetSettings();
  void BeforeDestruction() override;

protected:
  void DoProcessMessage(const TMessageRec& iMessage) override;

private:
  static constexpr uint32_t kReopenDelayMs = 1000;
  void DataAvailable(const std::string& iBytes);
  void LineLost(const std::string& iWhy);
  void Reopen();

  const std::string fPort;
  int fNumber = 0;
  std::unique_ptr<TSerialLine> fComPort;
  std::atomic<bool> fWanted{false};  // opened by a user and not closed since
};

class TSerialPortManager : public TUpdateObject, public virtual ISerialPortManager {
  SKARVEL_CLASS(TSerialPortManager, TUpdateObject)

public:
  explicit TSerialPortManager(IInstanceData& iInstance);
  // Offers the plugged serial devices of iDeviceFolder ("/dev" by default).
  TSerialPortManager(IInstanceData& iInstance, const std::string& iDeviceFolder);
  ~TSerialPortManager() override;

  std::shared_ptr<IStrings> GetPortList() override;
  IComPortPtr GetPort(const std::string& iName) override;
  void BeforeDestruction() override;

private:
  std::shared_ptr<IStrings> fPortList;
  std::map<std::string, std::shared_ptr<TComPortAdapter>, TTextLessIgnoreCase> fPorts;
};

}  // namespace skarvel
