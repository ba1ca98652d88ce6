#pragma once
// A MambaNet console for the remote's tests: it learns the nodes that
// announce themselves, keeps the sensor values they report, writes
// actuators of a node as a console's button would and keeps the node's
// answers. Its framing (0x80, seven-bit groups, 0xFF) is written here on its
// own, not taken from the codec under test. It talks over TCP (it accepts the
// node's connection on loopback, TTCPConsole) or UDP (a loopback port the
// node sends to; answers go back to where the node's datagrams came from).
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Instance/ConsoleLinePeer.h"
#include "Instance/remotes/UDPServer.h"

namespace skarvel::test {

class TMambaNetConsoleModel {
 public:
  static constexpr uint32_t kConsoleAddress = 0x10;

  struct TMessage {
    uint32_t To = 0, From = 0, ID = 0;
    int Type = 0;
    std::string Data;
  };
  struct TAnnouncement {
    uint32_t Address = 0;
    int Manufacturer = 0, Product = 0, UniqueID = 0;
  };
  struct TAnswer {
    int Object = 0, Action = 0, DataType = 0;
    int64_t Value = -1;  // -1 for none
  };

  static std::string Number(uint32_t iValue, int iSize) {
    std::string s;
    for (int i = iSize - 1; i >= 0; --i) s += static_cast<char>(iValue >> (8 * i) & 0xFF);
    return s;
  }
  static uint32_t ReadNumber(const std::string& iBytes, size_t iAt, size_t iSize) {
    uint32_t v = 0;
    for (size_t i = 0; i < iSize && iAt + i < iBytes.size(); ++i)
      v = v << 8 | static_cast<unsigned char>(iBytes[iAt + i]);
    return v;
  }
  static std::string Frame(const std::string& iMessage) {
    std::string frame = "\x80";
    for (size_t at = 0; at < iMessage.size(); at += 7) {
      int high = 0;
      size_t i = 0;
      for (; i < 7 && at + i < iMessage.size(); ++i) {
        const auto b = static_cast<unsigned char>(iMessage[at + i]);
        frame += static_cast<char>(b & 0x7F);
        high |= (b >> 7) << i;
      }
      frame += static_cast<char>(high);
    }
    return frame + "\xFF";
  }
  static std::string Message(uint32_t iTo, uint32_t iFrom, uint32_t iID, int iType, const std::string& iData) {
    return Number(iTo, 4) + Number(iFrom, 4) + Number(iID, 3) + Number(static_cast<uint32_t>(iType), 2) +
           Number(static_cast<uint32_t>(iData.size()), 1) + iData;
  }
  // A console button writing a state to the node's object.
  static std::string SetActuator(uint32_t iNode, int iObject, uint32_t iValue, uint32_t iID = 7) {
    const std::string object = Number(static_cast<uint32_t>(iObject), 2) + "\x40\x03\x01" + Number(iValue, 1);
    return Frame(Message(iNode, kConsoleAddress, iID, 1, object));
  }
  static std::string GetSensor(uint32_t iNode, int iObject) {
    return Frame(Message(iNode, kConsoleAddress, 9, 1,
                         Number(static_cast<uint32_t>(iObject), 2) + std::string("\x00\x00\x00", 3)));
  }
  // A console asking who is there.
  static std::string Discover() { return Frame(Message(0, kConsoleAddress, 1, 0, std::string(7, '\0'))); }

  std::string Feed(const std::string& iBytes) {
    std::lock_guard<std::mutex> guard(fMutex);
    for (char c : iBytes) {
      const auto b = static_cast<unsigned char>(c);
      if (b == 0x80) {
        fFrame.clear();
        fInFrame = true;
      } else if (b == 0xFF && fInFrame) {
        fInFrame = false;
        Take(Unframe(fFrame));
      } else if (fInFrame) {
        fFrame += c;
      }
    }
    fChanged.notify_all();
    return {};
  }
  std::vector<TAnnouncement> Announcements() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fAnnouncements;
  }
  std::vector<TAnswer> Answers() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fAnswers;
  }
  // -1 while the node has not reported it.
  int64_t Sensor(int iObject) {
    std::lock_guard<std::mutex> guard(fMutex);
    const auto found = fSensors.find(iObject);
    return found == fSensors.end() ? -1 : found->second;
  }

 private:
  static std::string Unframe(const std::string& iBody) {
    std::string bytes;
    for (size_t at = 0; at < iBody.size(); at += 8) {
      const size_t group = std::min<size_t>(8, iBody.size() - at);
      const auto high = static_cast<unsigned char>(iBody[at + group - 1]);
      for (size_t i = 0; i + 1 < group; ++i)
        bytes += static_cast<char>(static_cast<unsigned char>(iBody[at + i]) | (((high >> i) & 1) << 7));
    }
    return bytes;
  }
  void Take(const std::string& iMessage) {
    if (iMessage.size() < 14) return;
    const int type = static_cast<int>(ReadNumber(iMessage, 11, 2));
    const uint32_t from = ReadNumber(iMessage, 4, 4);
    const std::string data = iMessage.substr(14);
    if (type == 0 && data.size() == 7) {
      fAnnouncements.push_back({from, static_cast<int>(ReadNumber(data, 0, 2)),
                                static_cast<int>(ReadNumber(data, 2, 2)), static_cast<int>(ReadNumber(data, 4, 2))});
    } else if (type == 1 && data.size() >= 5) {
      TAnswer answer{static_cast<int>(ReadNumber(data, 0, 2)), static_cast<unsigned char>(data[2]),
                     static_cast<unsigned char>(data[3])};
      const size_t size = static_cast<unsigned char>(data[4]);
      if (answer.DataType == 3 && size >= 1 && size <= 4) answer.Value = ReadNumber(data, 5, size);
      if (answer.Action == 2 || answer.Action == 1) fSensors[answer.Object] = answer.Value;
      fAnswers.push_back(answer);
    }
  }

  std::mutex fMutex;
  std::condition_variable fChanged;
  std::string fFrame;
  bool fInFrame = false;
  std::vector<TAnnouncement> fAnnouncements;
  std::vector<TAnswer> fAnswers;
  std::map<int, int64_t> fSensors;
};

using TMambaNetTCPConsole = TTCPConsole<TMambaNetConsoleModel>;

// The console on a UDP port of loopback; answers go to the node's last source.
class TMambaNetUDPConsole {
 public:
  explicit TMambaNetUDPConsole(TMambaNetConsoleModel& iModel, int iPort = 0) : fModel(iModel) { Listen(iPort); }
  ~TMambaNetUDPConsole() { Stop(); }
  void Listen(int iPort) {
    fServer = std::make_unique<TUDPServer>();
    fServer->ThreadName = "MambaNet test console";
    fServer->OnDatagram = [this](const TUDPDatagram& iDatagram) {
      {
        std::lock_guard<std::mutex> guard(fMutex);
        fNodeIP = iDatagram.PeerIP;
        fNodePort = iDatagram.PeerPort;
      }
      fModel.Feed(iDatagram.Bytes);
    };
    fServer->Start({"127.0.0.1"}, iPort);
  }
  void Stop() {
    if (fServer) fServer->Stop();
    fServer.reset();
  }
  int Port() const { return fServer ? fServer->Port() : 0; }
  bool Send(const std::string& iBytes) {
    std::string ip;
    int port;
    {
      std::lock_guard<std::mutex> guard(fMutex);
      ip = fNodeIP;
      port = fNodePort;
    }
    if (ip.empty() || !fServer) return false;
    fServer->SendTo(ip, port, iBytes);
    return true;
  }

 private:
  TMambaNetConsoleModel& fModel;
  std::unique_ptr<TUDPServer> fServer;
  std::mutex fMutex;
  std::string fNodeIP;
  int fNodePort = 0;
};

}  // namespace skarvel::test
