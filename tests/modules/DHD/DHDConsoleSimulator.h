/*
 * Turns the remote's byte stream into packets and the packets into state a test can ask for. Feed
 * appends to fInput, Take cuts one packet at a time off its front according to the framing, and
 * Handle applies the packet and returns the reply, which Feed hands back to its caller for
 * sending. Frame and the functions built on it go the other way and make the bytes for changes at
 * the console's surface. fMutex guards the input, the received packets and the state maps, so one
 * thread can feed while another asks.
 */
#pragma once
// A classic DHD console as its protocol describes it, for the remotes' tests:
// it takes the remote's packets over TCP (16-byte frames) or a serial line
// (the firmware framing with its checksum, or the RM3200D framing with its
// CRC), keeps what they set (logic outputs, channels on, PFL, fader levels,
// channel labels), answers logic requests with the logic's state, and sends
// logic changes and level reports made on its surface. Its framing is written
// here on its own, not taken from the codec under test.
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Instance/ConsoleLinePeer.h"

namespace skarvel::test {

class TDHDConsoleModel {
public:
  // fTCP packets have a fixed size and need no marks. The two serial framings start with 0x02 and
  // end with 0x08 (fECP) or 0x03 (fRM3200D).
  enum TFraming { fTCP, fECP, fRM3200D };
  struct TPacket {
    // Has to start at zero: for TCP, Take shifts the ID in byte by byte.
    uint32_t ID = 0;
    std::string Data;
  };

  explicit TDHDConsoleModel(TFraming iFraming = fTCP) : fFraming(iFraming) {}

  // The console's own logic inputs (switches, fader starts) answered on request.
  std::map<int, bool> Inputs;

  // Each number is cut to its low eight bits.
  static std::string Bytes(std::initializer_list<int> iBytes) {
    std::string s;
    for (int b : iBytes) s += static_cast<char>(b);
    return s;
  }
  // A byte below 0x20 becomes 0x0A followed by the byte plus 0x20, so 0x02 is sent as 0A 22. The
  // start and end marks therefore cannot occur in escaped text.
  static std::string Escape(const std::string& iBytes) {
    std::string out;
    for (char c : iBytes) {
      if (static_cast<unsigned char>(c) < 0x20) out += std::string(1, '\x0A') + static_cast<char>(c + 0x20);
      else out += c;
    }
    return out;
  }
  // A 15-bit CRC with polynomial 0x4599 and start value 0, fed with the lowest bit of each byte
  // first.
  static uint16_t CRC(const std::string& iBytes) {
    uint16_t crc = 0;
    for (char c : iBytes)
      for (int i = 0; i < 8; ++i) {
        const int bit = (static_cast<unsigned char>(c) >> i) & 1;
        const int top = (crc >> 14) & 1;
        // The mask drops the bit shifted out of the 15-bit register; it was saved in top before.
        crc = static_cast<uint16_t>((crc << 1) & 0x7FFF);
        if (bit ^ top) crc ^= 0x4599;
      }
    return crc;
  }
  // A packet framed as the console sends it.
  std::string Frame(uint32_t iID, const std::string& iData) const {
    // The ID goes out highest byte first, its top byte cut to five bits.
    const std::string id = Bytes({static_cast<int>((iID >> 24) & 0x1F), static_cast<int>((iID >> 16) & 0xFF),
                                  static_cast<int>((iID >> 8) & 0xFF), static_cast<int>(iID & 0xFF)});
    if (fFraming == fTCP) {
      // Length, a zero, four ID bytes, then the data, filled up with zeros to 16 bytes. Logic 0x12
      // switched on gives 03 00 11 0E 00 00 00 12 01 and seven zeros.
      std::string frame = Bytes({static_cast<int>(iData.size()), 0}) + id + iData;
      frame.resize(16, '\0');
      return frame;
    }
    if (fFraming == fECP) {
      const std::string body = std::string(1, static_cast<char>(iData.size())) + id + iData;
      int sum = 0;
      // Each byte is XORed with 0xAA and added, and the sum is doubled within eight bits. A first
      // byte of 03 gives A9, doubled 152, kept as 52. The sum covers the bytes before escaping.
      for (char c : body) sum = ((sum + ((static_cast<unsigned char>(c) ^ 0xAA))) & 0xFF) * 2 & 0xFF;
      return "\x02" + Escape(body) + static_cast<char>(sum) + "\x08";
    }
    // The first byte holds the data length in its high half and the ID's top four bits in its low
    // half. Three data bytes under ID 0x10E start with 30 00 01 0E.
    std::string body = std::string(1, static_cast<char>(iData.size() << 4 | ((iID >> 24) & 0x0F))) + id.substr(1) + iData;
    // Appended before escaping, so the check byte is escaped with the rest, unlike the fECP
    // checksum. The low eight bits of the CRC are what is sent.
    body += static_cast<char>(CRC(body) & 0xFF);
    return "\x02" + Escape(body) + "\x03";
  }
  // Handle maps the short form back: the low byte 0x0E of 0x10E becomes 0x110E0000.
  uint32_t LogicID() const { return fFraming == fRM3200D ? 0x10E : 0x110E0000; }
  std::string Logic(int iAddress, bool iOn) const {
    return Frame(LogicID(), Bytes({iAddress >> 8, iAddress & 0xFF, iOn ? 1 : 0}));
  }
  std::string ChannelLevel(int iChannel, double iDB) const {
    // Levels travel as hundredths of a dB in 16-bit two's complement: -10 dB is -1000, sent as FC
    // 18.
    const int value = static_cast<int>(iDB * 100) & 0xFFFF;
    return Frame(0x11030000, Bytes({0x10, iChannel, value >> 8, value & 0xFF}));
  }
  // Coded like ChannelLevel, but the first data byte 0x01 instead of 0x10 says that a fader index
  // follows, not a channel.
  std::string FaderLevel(int iFaderIndex, double iDB) const {
    const int value = static_cast<int>(iDB * 100) & 0xFFFF;
    return Frame(0x11030000, Bytes({0x01, iFaderIndex, value >> 8, value & 0xFF}));
  }

  // Bytes from the remote in, the console's answers out.
  std::string Feed(const std::string& iBytes) {
    std::lock_guard<std::mutex> guard(fMutex);
    fInput += iBytes;
    std::string out;
    for (;;) {
      TPacket packet;
      bool valid = false;
      // An unfinished packet stays in fInput and is completed by a later call.
      if (!Take(packet, valid, out)) break;
      if (!valid) continue;
      fReceived.push_back(packet);
      // For serial framings Take has already put the ACK into out, so the ACK goes before the
      // packet's own answer.
      out += Handle(packet);
    }
    return out;
  }

  std::vector<TPacket> Received() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fReceived;
  }
  // The received packets as "<8 hex ID> <hex data>".
  std::vector<std::string> ReceivedTexts() {
    std::vector<std::string> texts;
    // Received takes the lock and returns a copy, so the formatting runs without holding it.
    for (const auto& p : Received()) {
      char id[12];
      std::snprintf(id, sizeof id, "%08x", p.ID);
      std::string text = id;
      for (char c : p.Data) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(c));
        text += hex;
      }
      texts.push_back(text);
    }
    return texts;
  }
  void ClearReceived() {
    std::lock_guard<std::mutex> guard(fMutex);
    fReceived.clear();
  }
  // The ACK and NAK bytes the remote answered with (serial).
  std::string Answers() {
    std::lock_guard<std::mutex> guard(fMutex);
    return fAnswers;
  }
  // An address that was not set reads as 0, so here and in the three queries below it cannot be
  // told from one set to off.
  bool LogicOut(int iAddress) { return Get(fLogics, iAddress) != 0; }
  bool ChannelOn(int iAddress) { return Get(fOn, iAddress) != 0; }
  bool PFL(int iAddress) { return Get(fPFL, iAddress) != 0; }
  int Level(int iAddress) { return Get(fLevels, iAddress); }
  std::string Label(int iChannel) {
    std::lock_guard<std::mutex> guard(fMutex);
    // Asking for an unknown channel adds an empty entry, so a test that needs HasLabel has to call
    // it before Label.
    std::string label = fLabels[iChannel];
    while (!label.empty() && label.back() == ' ') label.pop_back();
    return label;
  }
  bool HasLabel(int iChannel) {
    std::lock_guard<std::mutex> guard(fMutex);
    return fLabels.count(iChannel) > 0;
  }

private:
  int Get(const std::map<int, int>& iMap, int iKey) {
    std::lock_guard<std::mutex> guard(fMutex);
    const auto found = iMap.find(iKey);
    return found == iMap.end() ? 0 : found->second;
  }
  static std::string Unescape(const std::string& iBytes) {
    std::string out;
    // Undoes Escape: 0A 22 becomes 02 again. A 0x0A at the very end has no partner and is kept as
    // it is.
    for (size_t i = 0; i < iBytes.size(); ++i) out += iBytes[i] == 0x0A && i + 1 < iBytes.size() ? static_cast<char>(iBytes[++i] - 0x20) : iBytes[i];
    return out;
  }
  // One packet out of the input; false when more bytes are needed.
  bool Take(TPacket& oPacket, bool& oValid, std::string& ioOut) {
    if (fFraming == fTCP) {
      if (fInput.size() < 16) return false;
      const std::string frame = fInput.substr(0, 16);
      fInput.erase(0, 16);
      for (int i = 2; i < 6; ++i) oPacket.ID = oPacket.ID << 8 | static_cast<unsigned char>(frame[static_cast<size_t>(i)]);
      // The length byte is limited to eight, which leaves out the padding.
      oPacket.Data = frame.substr(6, std::min<size_t>(static_cast<unsigned char>(frame[0]), 8));
      oValid = true;
      return true;
    }
    const char end = fFraming == fECP ? '\x08' : '\x03';
    const size_t stx = fInput.find('\x02');
    if (stx == std::string::npos) {
      fAnswers += fInput;
      fInput.clear();
      return false;
    }
    // Whatever stands before a start mark belongs to no packet. These are the remote's answers,
    // kept for Answers().
    fAnswers += fInput.substr(0, stx);
    fInput.erase(0, stx);
    size_t close = fInput.find(end);
    if (close == std::string::npos) return false;
    std::string body = Unescape(fInput.substr(1, close - 1));
    if (fFraming == fECP) {
      // the checksum is not escaped: it stands right before the end mark
      body = Unescape(fInput.substr(1, close - 2)) + fInput[close - 1];
    }
    // The packet is removed before it is judged, so one that is too short is used up as well and
    // Feed goes on with the next.
    fInput.erase(0, close + 1);
    // Five bytes are the least either framing needs: length and four ID bytes, or four header
    // bytes and the CRC.
    oValid = body.size() >= 5;
    if (!oValid) return true;
    if (fFraming == fECP) {
      oPacket.ID = static_cast<uint32_t>(static_cast<unsigned char>(body[1]) & 0x1F) << 24 |
                   static_cast<uint32_t>(static_cast<unsigned char>(body[2])) << 16 |
                   static_cast<uint32_t>(static_cast<unsigned char>(body[3])) << 8 | static_cast<unsigned char>(body[4]);
      oPacket.Data = body.substr(5, static_cast<unsigned char>(body[0]));
    } else {
      oPacket.ID = static_cast<uint32_t>(static_cast<unsigned char>(body[0]) & 0x0F) << 24 |
                   static_cast<uint32_t>(static_cast<unsigned char>(body[1])) << 16 |
                   static_cast<uint32_t>(static_cast<unsigned char>(body[2])) << 8 | static_cast<unsigned char>(body[3]);
      // Leaves out the four header bytes in front and the CRC byte at the end.
      oPacket.Data = body.substr(4, body.size() - 5);
    }
    ioOut += '\x06';
    return true;
  }
  std::string Handle(const TPacket& iPacket) {
    // The short RM3200D IDs are widened to the long form, so one switch serves all three framings.
    const uint32_t command = fFraming == fRM3200D ? (iPacket.ID & 0xFF) << 16 | 0x11000000 : iPacket.ID;
    // Bytes missing from a short packet read as 0.
    const auto byte = [&](size_t i) { return i < iPacket.Data.size() ? static_cast<unsigned char>(iPacket.Data[i]) : 0; };
    const int word = byte(0) << 8 | byte(1);
    switch (command) {
      case 0x110E0000:
        // The size tells the two uses apart: three bytes set a logic, two bytes ask for one.
        if (iPacket.Data.size() == 3) fLogics[word] = byte(2);
        // An address the test did not put into Inputs is answered as off.
        if (iPacket.Data.size() == 2) return Logic(word, Inputs[word]);
        return {};
      case 0x11020000:
        if (iPacket.Data.size() == 3) fOn[word] = byte(2);
        return {};
      case 0x11160000:
        // A packet without data switches PFL off everywhere; otherwise it sets one address.
        if (iPacket.Data.empty()) fPFL.clear();
        else fPFL[word] = byte(2);
        return {};
      case 0x11030000:
        // The cast restores the sign: FC 18 becomes -1000.
        if (iPacket.Data.size() == 4) fLevels[word] = static_cast<int16_t>(byte(2) << 8 | byte(3));
        return {};
      case 0x11140000: {
        const int channel = word;
        if (iPacket.Data.size() == 2) {
          // The channel number alone empties the label, and HasLabel then reports true.
          fLabels[channel] = "";
        } else if (iPacket.Data.size() == 8) {
          // Longer labels come in pieces of four characters, numbered in the third byte: piece 1
          // fills characters 4 to 7. With RM3200D the text is put at the start.
          const size_t piece = fFraming == fTCP || fFraming == fECP ? byte(2) : 0;
          std::string& label = fLabels[channel];
          // Filling up with spaces lets a later piece arrive before an earlier one.
          if (label.size() < (piece + 1) * 4) label.resize((piece + 1) * 4, ' ');
          label.replace(piece * 4, 4, iPacket.Data.substr(4, 4));
        } else if (iPacket.Data.size() == 6) {
          fLabels[channel] = iPacket.Data.substr(2, 4);
        }
        return {};
      }
      default:
        return {};
    }
  }

  TFraming fFraming;
  std::mutex fMutex;
  std::string fInput, fAnswers;
  std::vector<TPacket> fReceived;
  std::map<int, int> fLogics, fOn, fPFL, fLevels;
  std::map<int, std::string> fLabels;
};

using TDHDConsolePeer = TConsolePeer<TDHDConsoleModel>;
using TDHDTCPConsole = TTCPConsole<TDHDConsoleModel>;

}  // namespace skarvel::test
