#include "Instance/services/SerialPorts.h"

#include <cstdlib>
#include <sys/ioctl.h>
#include <termios.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/write.hpp>
#include <filesystem>
#include <optional>
#include <array>
#include <cstring>
#include <mutex>
#include <set>
#include <tuple>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/core/SimpleThread.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

constexpr const char* kCategory = "serial";
constexpr int kPortCount = 50;

std::string DefaultDevice(int iNumber) { return "/dev/ttyS" + std::to_string(iNumber - 1); }

bool IsDevicePath(const std::string& iName) { return !iName.empty() && iName[0] == '/'; }

void CheckBufferSize(int iSize) {
  if (iSize > 65535) throw ERangeError("Range check error: buffer size " + std::to_string(iSize));
}

}  // namespace

TSerialParity ParityFromText(const std::string& iText) {
  switch (iText.empty() ? '\0' : iText[0]) {
    case 'E': return spEven;
    case 'M': return spMark;
    case 'O': return spOdd;
    case 'S': return spSpace;
    default: return spNone;
  }
}

std::string SerialPortDevice(IConfiguration* iConfig, const std::string& iName) {
  if (IsDevicePath(iName)) return iName;
  TRegExValues match;
  if (!TryRegExMatch(iName, "^COM(\\d{1,5})$", match)) return iName;
  const std::string device = DefaultDevice(std::stoi(match.GetString(1)));
  return iConfig ? iConfig->ReadString(kCategory, iName, "Device", device) : device;
}

std::vector<std::string> PluggedSerialDevices(const std::string& iFolder) {
  // By kind, then by number: ttyUSB2 before ttyUSB10.
  std::vector<std::tuple<std::string, long, std::string>> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(iFolder, ec)) {
    TRegExValues match;
    std::error_code typeError;
    if (TryRegExMatch(entry.path().filename().string(), "^tty(USB|ACM)(\\d{1,9})$", match) &&
        std::filesystem::is_character_file(entry.path(), typeError))
      found.emplace_back(match.GetString(1), std::stol(match.GetString(2)), entry.path().string());
  }
  std::sort(found.begin(), found.end());
  std::vector<std::string> result;
  for (const auto& device : found) result.push_back(std::get<2>(device));
  return result;
}

// ---------------------------------------------------------------- the line

// One serial line on Boost.Asio: reads run on the line's own thread and are
// handed to the data handler; writes are carried out on that thread too, so
// the port object is never used from two threads at once.
// A line whose device goes away (a USB adapter unplugged, the far end of a
// pseudo-terminal closed) ends its reads and tells the lost handler, on the
// line's thread; the next Open closes what is left of it and opens the
// device again.
class TSerialLine {
public:
  using TDataHandler = std::function<void(const std::string&)>;
  using TErrorHandler = std::function<void(const std::string&)>;

  TSerialLine(std::string iName, TSerialLineSettings iSettings, TDataHandler iOnData, TErrorHandler iOnError,
              TErrorHandler iOnLost)
      : fName(std::move(iName)),
        fSettings(std::move(iSettings)),
        fOnData(std::move(iOnData)),
        fOnError(std::move(iOnError)),
        fOnLost(std::move(iOnLost)) {}
  ~TSerialLine() { Close(); }

  TSerialLineSettings Settings() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fSettings;
  }
  void SetSettings(const TSerialLineSettings& iSettings) {
    std::lock_guard<std::mutex> guard(fMutex);
    fSettings = iSettings;
    if (fPort) ApplySettings();
  }
  bool IsOpen() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fPort != nullptr && !fLost;
  }

  // Not on the line's own thread: a lost line's thread is ended here.
  void Open() {
    bool lost = false;
    {
      std::lock_guard<std::mutex> guard(fMutex);
      if (fPort && !fLost) return;
      lost = fPort != nullptr;
    }
    if (lost) Close();
    std::lock_guard<std::mutex> guard(fMutex);
    if (fPort) return;
    auto port = std::make_unique<boost::asio::serial_port>(fIO);
    boost::system::error_code ec;
    port->open(fSettings.Device, ec);
    if (ec) throw EOSError("Cannot open " + fName + " (" + fSettings.Device + "): " + ec.message());
    fPort = std::move(port);
    ApplySettings();
    fIO.restart();
    fWork.emplace(fIO.get_executor());
    StartRead();
    fThread = std::make_unique<TSimpleThread>(true, [this] { fIO.run(); }, "SerialPort " + fName);
    fThread->SetWaitsOutsideClock();
    fThread->Start();
  }

  void Close() {
    std::unique_ptr<TSimpleThread> thread;
    {
      std::lock_guard<std::mutex> guard(fMutex);
      if (!fPort) return;
      fWork.reset();
      fIO.stop();
      thread = std::move(fThread);
    }
    // The line's thread ends after the handler it runs; only then is the port closed, so that a write
    // of that thread never meets a closed descriptor, or another file's that took its number.
    thread.reset();
    std::lock_guard<std::mutex> guard(fMutex);
    boost::system::error_code ec;
    fPort->cancel(ec);
    fPort->close(ec);
    fPort.reset();
    fLost = false;
  }

  // Hands the bytes to the line's thread and returns. The caller must not wait
  // for the write: it may hold the lock that the data handler of this very
  // thread is waiting for. A failed write is reported through iOnError.
  void Write(const std::string& iBytes) {
    Open();  // a write to a closed line opens it
    boost::asio::post(fIO, [this, iBytes] {
      boost::system::error_code ec;
      if (fPort) boost::asio::write(*fPort, boost::asio::buffer(iBytes), ec);
      if (ec && fOnError) fOnError("Cannot write to " + fName + ": " + ec.message());
    });
  }

  void SetDTR(bool iValue) {
    std::lock_guard<std::mutex> guard(fMutex);
    if (!fPort) throw EOSError("Cannot set DTR: " + fName + " is not open");
    int flag = TIOCM_DTR;
    if (ioctl(fPort->native_handle(), iValue ? TIOCMBIS : TIOCMBIC, &flag) != 0)
      throw EOSError("Cannot set DTR on " + fName + ": " + std::strerror(errno));
  }

private:
  // With fMutex held and the port open.
  void ApplySettings() {
    using namespace boost::asio;
    boost::system::error_code ec;
    fPort->set_option(serial_port_base::baud_rate(static_cast<unsigned>(fSettings.BaudRate)), ec);
    fPort->set_option(serial_port_base::character_size(static_cast<unsigned>(fSettings.ByteSize)), ec);
    fPort->set_option(serial_port_base::stop_bits(fSettings.StopBits == 2 ? serial_port_base::stop_bits::two
                                                                          : serial_port_base::stop_bits::one),
                      ec);
    const bool hardware = fSettings.UseRTS || fSettings.RequireCTS;
    fPort->set_option(serial_port_base::flow_control(hardware ? serial_port_base::flow_control::hardware
                                                              : serial_port_base::flow_control::none),
                      ec);
    // Asio knows no mark and space parity: set through termios directly.
    termios tio{};
    if (tcgetattr(fPort->native_handle(), &tio) == 0) {
      tio.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR);
      switch (fSettings.Parity) {
        case spNone: break;
        case spEven: tio.c_cflag |= PARENB; break;
        case spOdd: tio.c_cflag |= PARENB | PARODD; break;
        case spMark: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
        case spSpace: tio.c_cflag |= PARENB | CMSPAR; break;
      }
      cfmakeraw(&tio);
      tcsetattr(fPort->native_handle(), TCSANOW, &tio);
    }
  }

  void StartRead() {
    fPort->async_read_some(boost::asio::buffer(fBuffer), [this](const boost::system::error_code& ec, size_t n) {
      if (ec) {
        // Cancelled by Close, or the device is gone: either way the line has ended.
        if (ec == boost::asio::error::operation_aborted) return;
        {
          std::lock_guard<std::mutex> guard(fMutex);
          if (!fPort || fLost) return;
          fLost = true;
        }
        if (fOnLost) fOnLost(ec.message());
        return;
      }
      fOnData(std::string(fBuffer.data(), n));
      std::lock_guard<std::mutex> guard(fMutex);
      if (fPort) StartRead();
    });
  }

  const std::string fName;
  TSerialLineSettings fSettings;
  TDataHandler fOnData;
  TErrorHandler fOnError;
  TErrorHandler fOnLost;
  std::mutex fMutex;
  bool fLost = false;  // the device went away under an open line
  boost::asio::io_context fIO;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> fWork;
  std::unique_ptr<boost::asio::serial_port> fPort;
  std::unique_ptr<TSimpleThread> fThread;
  std::array<char, 4096> fBuffer{};
};

// ---------------------------------------------------------------- port object

TComPortAdapter::TComPortAdapter(IInstanceData& iInstance, const std::string& iPort)
    : TUpdateObject(iInstance), fPort(iPort) {
  TSerialLineSettings settings;
  if (IsDevicePath(iPort)) {
    settings.Device = iPort;
  } else {
    TRegExValues match;
    if (!TryRegExMatch(iPort, "^COM(\\d+)", match)) throw Exception("Invalid port: " + iPort);
    const std::string digits = match.GetString(1);
    if (digits.size() > 5 || std::stoi(digits) > 65535) throw ERangeError("Range check error: port " + iPort);
    fNumber = std::stoi(digits);
    settings.Device = DefaultDevice(fNumber);
  }
  if (auto config = iInstance.GetConfig()) {
    settings.Device = config->ReadString(kCategory, iPort, "Device", settings.Device);
    settings.BaudRate = config->ReadInteger(kCategory, iPort, "BaudRate", 9600);
    settings.ByteSize = std::clamp(config->ReadInteger(kCategory, iPort, "ByteSize", 8), 7, 8);
    settings.Parity = ParityFromText(config->ReadString(kCategory, iPort, "Parity", "N"));
    const std::string stopBits = config->ReadString(kCategory, iPort, "StopBits", "1");
    settings.StopBits = stopBits == "2" || stopBits == "1.5" ? 2 : 1;
    settings.RxBuffer = config->ReadInteger(kCategory, iPort, "RxBuffer", 4096);
    settings.TxBuffer = config->ReadInteger(kCategory, iPort, "TxBuffer", 4096);
    CheckBufferSize(settings.RxBuffer);
    CheckBufferSize(settings.TxBuffer);
    settings.UseDTR = config->ReadOnOff(kCategory, iPort, "UseDTR", false);
    settings.UseRTS = config->ReadOnOff(kCategory, iPort, "UseRTS", false);
    settings.RequireDSR = config->ReadOnOff(kCategory, iPort, "RequireDSR", false);
    settings.RequireCTS = config->ReadOnOff(kCategory, iPort, "RequireCTS", false);
  }
  fComPort = std::make_unique<TSerialLine>(
      iPort, settings, [this](const std::string& iBytes) { DataAvailable(iBytes); },
      [this](const std::string& iError) {
        if (auto log = Instance().GetSystemLog()) log->Log(lcError, iError);
      },
      [this](const std::string& iWhy) { LineLost(iWhy); });
}

TComPortAdapter::~TComPortAdapter() = default;

void TComPortAdapter::BeforeDestruction() {
  // The line's thread calls into this object: it ends while the object is whole.
  if (fComPort) fComPort->Close();
  TUpdateObject::BeforeDestruction();
}

TSerialLineSettings TComPortAdapter::GetSettings() { return fComPort->Settings(); }

void TComPortAdapter::SetParameters(int iBaudRate, uint8_t iByteSize, char iParity, float iStopBits) {
  TSerialLineSettings settings = fComPort->Settings();
  settings.BaudRate = iBaudRate;
  settings.ByteSize = iByteSize;
  settings.Parity = ParityFromText(std::string(1, iParity));
  if (iStopBits == 1.0f) settings.StopBits = 1;
  else if (iStopBits == 1.5f || iStopBits == 2.0f) settings.StopBits = 2;
  fComPort->SetSettings(settings);
}

void TComPortAdapter::SetRxBuffer(int iSize) {
  CheckBufferSize(iSize);
  TSerialLineSettings settings = fComPort->Settings();
  settings.RxBuffer = iSize;
  fComPort->SetSettings(settings);
}

void TComPortAdapter::SetTxBuffer(int iSize) {
  CheckBufferSize(iSize);
  TSerialLineSettings settings = fComPort->Settings();
  settings.TxBuffer = iSize;
  fComPort->SetSettings(settings);
}

void TComPortAdapter::Open() {
  fWanted = true;
  fComPort->Open();
}

void TComPortAdapter::Close() {
  fWanted = false;
  fComPort->Close();
}

// On the line's thread. The line is opened again from this object's own
// thread, every second on the program's clock until the device is back.
void TComPortAdapter::LineLost(const std::string& iWhy) {
  if (auto log = Instance().GetSystemLog())
    log->Log(lcError, "Serial port " + fPort + " (" + fComPort->Settings().Device + ") was lost: " + iWhy +
                          "; it is opened again when it is back");
  PostMessageDelayedData(GetMessageHandle(), kReopenDelayMs, MSG_COMPORT_SEND, MakeVariantArray({std::string()}));
}

void TComPortAdapter::Reopen() {
  if (!fWanted || fComPort->IsOpen()) return;
  try {
    fComPort->Open();
    if (auto log = Instance().GetSystemLog())
      log->Log(lcInfo, "Serial port " + fPort + " (" + fComPort->Settings().Device + ") is open again");
  } catch (const std::exception&) {
    // Still gone: the loss was told once, the next try comes in a second.
    PostMessageDelayedData(GetMessageHandle(), kReopenDelayMs, MSG_COMPORT_SEND, MakeVariantArray({std::string()}));
  }
}

void TComPortAdapter::SendStr(const std::string& iBytes) {
  PostMessageData(GetMessageHandle(), MSG_COMPORT_SEND, MakeVariantArray({iBytes}));
}

void TComPortAdapter::SetDTR(bool iValue) {
  TUpdateScope update(*this);
  fComPort->SetDTR(iValue);
}

void TComPortAdapter::DoProcessMessage(const TMessageRec& iMessage) {
  if (iMessage.MessageType != MSG_COMPORT_SEND) return TUpdateObject::DoProcessMessage(iMessage);
  const std::string bytes = iMessage.DataAt(0).AsString();
  // Nothing to send: the call to open a lost line again.
  if (bytes.empty()) Reopen();
  else fComPort->Write(bytes);
}

void TComPortAdapter::DataAvailable(const std::string& iBytes) {
  TUpdateScope update(*this);
  NotifyObserversData(MSG_COMPORT_DATA, MakeVariantArray({fPort, iBytes}));
}

// ---------------------------------------------------------------- manager

namespace {

// Where plugged serial devices are looked for: /dev, unless
// SKARVEL_SERIAL_DEVICE_FOLDER names another folder (the test programs point
// it at an empty one, so that no adapter plugged into the machine changes
// what they count).
std::string SerialDeviceFolder() {
  const char* folder = std::getenv("SKARVEL_SERIAL_DEVICE_FOLDER");
  return folder && *folder ? folder : "/dev";
}

}  // namespace

TSerialPortManager::TSerialPortManager(IInstanceData& iInstance)
    : TSerialPortManager(iInstance, SerialDeviceFolder()) {}

TSerialPortManager::TSerialPortManager(IInstanceData& iInstance, const std::string& iDeviceFolder)
    : TUpdateObject(iInstance), fPortList(TStringsAdapter::Create()) {
  auto config = iInstance.GetConfig();
  const bool all = config && config->ReadOnOff(kCategory, "Options", "ShowAllPorts", false);
  std::set<std::string> named;  // the devices the offered names stand for
  for (int n = 1; n <= kPortCount; ++n) {
    const std::string name = "COM" + std::to_string(n);
    const std::string device = SerialPortDevice(config.get(), name);
    std::error_code ec;
    if (all || std::filesystem::is_character_file(device, ec)) {
      fPortList->Add(name);
      named.insert(device);
    }
  }
  for (const std::string& device : PluggedSerialDevices(iDeviceFolder))
    if (!named.count(device)) fPortList->Add(device);
}

TSerialPortManager::~TSerialPortManager() = default;

void TSerialPortManager::BeforeDestruction() {
  // Lines close first to last; their objects go with the list.
  for (auto& [name, port] : fPorts) port->Close();
  fPorts.clear();
  TUpdateObject::BeforeDestruction();
}

std::shared_ptr<IStrings> TSerialPortManager::GetPortList() {
  TReadScope read(*this);
  return fPortList->Clone();
}

IComPortPtr TSerialPortManager::GetPort(const std::string& iName) {
  bool offered = false;
  for (int i = 0; i < fPortList->GetCount() && !offered; ++i) offered = CompareTextIgnoreCase(fPortList->GetItem(i), iName) == 0;
  if (!offered) throw Exception("Invalid serial port: " + iName);
  TUpdateScope update(*this);
  auto& port = fPorts[iName];
  if (!port) {
    try {
      port = CreateInstanceObject<TComPortAdapter>(Instance(), iName);
    } catch (...) {
      fPorts.erase(iName);
      throw;
    }
  }
  return port;
}

}  // namespace skarvel
