#pragma once
// The external control protocol of the classic DHD consoles (52 series,
// RM4200D, RM3200D): packets of a 32-bit ID and up to 8 data bytes, framed
// as 16-byte TCP frames, as escaped serial frames with a checksum (firmware
// 7.x, 6.x, 5.x) or with the low byte of a CAN CRC-15 (RM3200D); the packets
// of the console commands per console family, and the logic changes and
// level reports read from received packets.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "modules/DHD/DHDTypes.h"

namespace skarvel {

struct TDHDPacket {
  uint32_t ID = 0;
  std::string Data;
  bool operator==(const TDHDPacket&) const = default;
};

constexpr size_t DHD_MAX_DATA = 8;
constexpr size_t DHD_TCP_FRAME = 16;
constexpr char DHD_ACK = 0x06;
constexpr char DHD_NAK = 0x05;

// ECP IDs; an RM3200D uses 0x1nn for 0x11nn0000.
constexpr uint32_t DHD_ID_MONITOR = 0x11000000;
constexpr uint32_t DHD_ID_FADERON = 0x11020000;
constexpr uint32_t DHD_ID_FADERLEVEL = 0x11030000;
constexpr uint32_t DHD_ID_INPUTNUMBER = 0x110D0000;
constexpr uint32_t DHD_ID_LOGIC = 0x110E0000;
constexpr uint32_t DHD_ID_DISPLAY = 0x11140000;
constexpr uint32_t DHD_ID_PFL = 0x11160000;
constexpr uint32_t DHD_ID_OUTPUTROUTING = 0x01F50000;

// The console command packets. Commands the RM3200D does not know raise
// "Unsupported command" for it, before anything is built.
struct TDHDCommands {
  static TDHDPacket SetMonitorChannel(TDHDConsoleType iType, uint8_t iNumber, uint16_t iLeft, uint16_t iRight);
  static TDHDPacket SetPFL(TDHDConsoleType iType, uint16_t iChannel, bool iValue, bool iAutoMute);
  static TDHDPacket SetAllPFLOff(TDHDConsoleType iType);
  static TDHDPacket SetFaderOn(TDHDConsoleType iType, uint16_t iChannel, bool iValue);
  static TDHDPacket SetFaderLevel(TDHDConsoleType iType, uint16_t iFader, int16_t iValue);
  static TDHDPacket SetLogic(TDHDConsoleType iType, uint16_t iAddress, bool iValue);
  static TDHDPacket RequestLogic(TDHDConsoleType iType, uint16_t iAddress);
  static TDHDPacket RequestFaderOn(TDHDConsoleType iType, uint16_t iFader);
  static TDHDPacket RequestFaderLevel(TDHDConsoleType iType, uint16_t iFader);
  static TDHDPacket RequestChannelInputNumber(TDHDConsoleType iType, uint16_t iFader);
  static TDHDPacket SetChannelInputNumber(TDHDConsoleType iType, uint16_t iFader, uint16_t iChannel);
  static TDHDPacket SetOutputRouting(TDHDConsoleType iType, uint32_t iOutput, uint32_t iInput);
  // One packet (RM3200D, firmware 5.x) or four of 4 characters each (firmware 7.x, 6.x).
  static std::vector<TDHDPacket> SetChannelDisplay(TDHDConsoleType iType, uint16_t iChannel, const std::string& iText);
  static TDHDPacket ResetChannelDisplay(TDHDConsoleType iType, uint16_t iChannel);
  // The level reports asked for at every connection; none for lnNone.
  static std::vector<TDHDPacket> RequestLevels(TDHDLevelNotification iNotification);
};

// ---------------------------------------------------------------- framing

std::string EncodeDHDTCPFrame(const TDHDPacket& iPacket);
// ECP or RM3200D framing by the console type.
std::string EncodeDHDSerialFrame(const TDHDPacket& iPacket, TDHDConsoleType iType);
std::string DHDEscape(const std::string& iBytes);
uint8_t DHDECPChecksum(const std::string& iBody);
// The CAN CRC-15 (polynomial 0x4599, start 0), each byte's bits from the least significant up.
uint16_t DHDCRC15(const std::string& iBytes);

using TDHDSend = std::function<void(const std::string& iBytes)>;
using TDHDDeliver = std::function<void(const TDHDPacket& iPacket)>;
using TDHDReport = std::function<void(const std::string& iText)>;

// 16-byte TCP frames out of a stream; a frame whose length byte is above 8
// is reported and dropped.
class TDHDTCPReceiver {
public:
  void DataReceived(const std::string& iChunk, const TDHDDeliver& iDeliver, const TDHDReport& iReport = {});
  const std::string& Pending() const { return fBuffer; }

private:
  std::string fBuffer;
};

// Serial frames of either family out of received chunks; every frame taken
// apart is answered (0x06 valid, 0x05 not), the console's own answers are skipped.
class TDHDSerialReceiver {
public:
  // Bytes kept while a frame's end is awaited; beyond it the start is noise.
  static constexpr size_t MaxFrame = 64;

  void DataReceived(const std::string& iChunk, TDHDConsoleType iType, const TDHDSend& iSend,
                    const TDHDDeliver& iDeliver, const TDHDReport& iReport = {});
  void Clear();
  size_t Pending() const { return fBuffer.size() + fPacket.size(); }

private:
  void ReceiveECP(const TDHDSend& iSend, const TDHDDeliver& iDeliver, const TDHDReport& iReport);
  void ReceiveRM3200D(const std::string& iChunk, const TDHDSend& iSend, const TDHDDeliver& iDeliver,
                      const TDHDReport& iReport);

  std::string fBuffer;  // ECP
  std::string fPacket;  // RM3200D, while a packet is open
  bool fOpen = false;
};

// ---------------------------------------------------------------- decoding

struct TDHDLogicChange {
  uint16_t Address = 0;
  bool On = false;
};
// A logic change of a console of that type; addresses 1..4095 only.
bool DecodeDHDLogic(const TDHDPacket& iPacket, TDHDConsoleType iType, TDHDLogicChange& oChange);

struct TDHDLevelReport {
  bool ChannelBased = false;
  int Number = 0;  // the channel number, or the fader's number minus one
  float Level = 0;  // dB
};
bool DecodeDHDLevel(const TDHDPacket& iPacket, TDHDLevelReport& oReport);

// A packet as the monitors show it: "send: %.8x %s" with the data's bytes,
// or "receive: ..." with " (SETLOGIC <address> <value>)" (or " (?)") after a
// received logic packet.
std::string DHDMonitorText(const TDHDPacket& iPacket, bool iReceived);

}  // namespace skarvel
