/*
 * Translates between console commands and the bytes on the line. TDHDCommands builds packets of an
 * ID and a payload, and the encoders wrap a packet in a TCP frame of fixed size or an escaped
 * serial frame with a check byte. In the other direction the receivers collect chunks, rebuild
 * packets and pass them to a callback; the decoders read logic and level reports from such
 * packets. The console type decides the details, as the RM3200D has shorter IDs, fewer commands
 * and its own serial framing. Only the receivers keep state between calls, so each connection
 * needs its own.
 */
#include "modules/DHD/DHDProtocol.h"

#include <cstdio>

#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

// The RM3200D's 11-bit form of an ECP command ID.
uint32_t DHDCommandID(TDHDConsoleType iType, uint32_t iECP) {
  // Keeps bits 16 to 23 and sets bit 8: 0x000E0000 becomes 0x10E.
  return iType == ctRM3200D ? 0x100 | ((iECP >> 16) & 0xFF) : iECP;
}
// Raises EMessage before a packet is built, so callers of the builders that use it must be ready
// for the exception on an RM3200D.
void RequireECP(TDHDConsoleType iType) {
  if (iType == ctRM3200D) throw EMessage("Unsupported command");
}
// High byte first: 1000 becomes 03 E8. Higher bits are dropped, which Long relies on when it
// passes its full value for the low half.
std::string Word(uint32_t iValue) { return {static_cast<char>(iValue >> 8), static_cast<char>(iValue)}; }
std::string Long(uint32_t iValue) { return Word(iValue >> 16) + Word(iValue); }
// Built by length and character, because a string literal holding just a zero byte would come out
// empty.
std::string Flag(bool iValue) { return std::string(1, iValue ? '\x01' : '\x00'); }
TDHDPacket Packet(TDHDConsoleType iType, uint32_t iECP, std::string iData) {
  return {DHDCommandID(iType, iECP), std::move(iData)};
}
// Four characters of the label in the ANSI code page, cut or filled with blanks.
std::string DisplayPiece(const std::string& iText, size_t iPiece) {
  // Converting before cutting makes each character one byte, so a piece cannot split a UTF-8
  // sequence. "Studio 1" gives "io 1" as piece 1 and four blanks as piece 2.
  std::string ansi = UTF8ToWindows1252(iText);
  ansi = iPiece * 4 < ansi.size() ? ansi.substr(iPiece * 4, 4) : std::string();
  ansi.resize(4, ' ');
  return ansi;
}

// Reverses DHDEscape: 0A 22 becomes 02. A 0x0A at the very end has no partner and is copied as it
// is; both serial receivers reject such frames beforehand.
std::string DHDUnescape(const std::string& iBytes) {
  std::string out;
  out.reserve(iBytes.size());
  for (size_t i = 0; i < iBytes.size(); ++i) {
    if (iBytes[i] == 0x0A && i + 1 < iBytes.size()) out += static_cast<char>(iBytes[++i] - 0x20);
    else out += iBytes[i];
  }
  return out;
}

std::string DHDHexBytes(const std::string& iBytes) {
  std::string text;
  for (char c : iBytes) {
    char hex[4];
    // Without the cast, a byte from 0x80 up would be sign-extended where char is signed and print
    // as "fff".
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
    text += (text.empty() ? "" : " ") + std::string(hex);
  }
  return text;
}

}  // namespace

// ---------------------------------------------------------------- commands

TDHDPacket TDHDCommands::SetMonitorChannel(TDHDConsoleType iType, uint8_t iNumber, uint16_t iLeft, uint16_t iRight) {
  // The zero is a char, so it really adds a byte; the payload is six bytes long.
  return Packet(iType, DHD_ID_MONITOR, Word(iLeft) + static_cast<char>(iNumber) + '\0' + Word(iRight));
}
TDHDPacket TDHDCommands::SetPFL(TDHDConsoleType iType, uint16_t iChannel, bool iValue, bool iAutoMute) {
  return Packet(iType, DHD_ID_PFL, Word(iChannel) + Flag(iValue) + Flag(iAutoMute));
}
// The empty payload is what sets this apart from SetPFL, which uses the same ID.
TDHDPacket TDHDCommands::SetAllPFLOff(TDHDConsoleType iType) { return Packet(iType, DHD_ID_PFL, ""); }
TDHDPacket TDHDCommands::SetFaderOn(TDHDConsoleType iType, uint16_t iChannel, bool iValue) {
  return Packet(iType, DHD_ID_FADERON, Word(iChannel) + Flag(iValue));
}
TDHDPacket TDHDCommands::SetFaderLevel(TDHDConsoleType iType, uint16_t iFader, int16_t iValue) {
  RequireECP(iType);
  // The cast keeps the bit pattern of negative levels: -1000 is sent as FC 18.
  return Packet(iType, DHD_ID_FADERLEVEL, Word(iFader) + Word(static_cast<uint16_t>(iValue)));
}
TDHDPacket TDHDCommands::SetLogic(TDHDConsoleType iType, uint16_t iAddress, bool iValue) {
  return Packet(iType, DHD_ID_LOGIC, Word(iAddress) + Flag(iValue));
}
// Shares its ID with SetLogic; the absent value byte is what makes it a request. The other
// requests for a single fader are built the same way.
TDHDPacket TDHDCommands::RequestLogic(TDHDConsoleType iType, uint16_t iAddress) {
  RequireECP(iType);
  return Packet(iType, DHD_ID_LOGIC, Word(iAddress));
}
TDHDPacket TDHDCommands::RequestFaderOn(TDHDConsoleType iType, uint16_t iFader) {
  RequireECP(iType);
  return Packet(iType, DHD_ID_FADERON, Word(iFader));
}
TDHDPacket TDHDCommands::RequestFaderLevel(TDHDConsoleType iType, uint16_t iFader) {
  RequireECP(iType);
  return Packet(iType, DHD_ID_FADERLEVEL, Word(iFader));
}
TDHDPacket TDHDCommands::RequestChannelInputNumber(TDHDConsoleType iType, uint16_t iFader) {
  RequireECP(iType);
  return Packet(iType, DHD_ID_INPUTNUMBER, Word(iFader));
}
TDHDPacket TDHDCommands::SetChannelInputNumber(TDHDConsoleType iType, uint16_t iFader, uint16_t iChannel) {
  return Packet(iType, DHD_ID_INPUTNUMBER, Word(iFader) + Word(iChannel));
}
TDHDPacket TDHDCommands::SetOutputRouting(TDHDConsoleType iType, uint32_t iOutput, uint32_t iInput) {
  RequireECP(iType);
  return Packet(iType, DHD_ID_OUTPUTROUTING, Long(iOutput) + Long(iInput));
}
std::vector<TDHDPacket> TDHDCommands::SetChannelDisplay(TDHDConsoleType iType, uint16_t iChannel, const std::string& iText) {
  if (iType == ctRM3200D) return {Packet(iType, DHD_ID_DISPLAY, Word(iChannel) + DisplayPiece(iText, 0))};
  if (iType == ctFirmware5)
    return {Packet(iType, DHD_ID_DISPLAY, Word(iChannel) + std::string(2, '\0') + DisplayPiece(iText, 0))};
  // Four packets, numbered by k, carry sixteen characters. They are sent even for a short label,
  // whose remaining places go out as blanks.
  std::vector<TDHDPacket> packets;
  for (size_t k = 0; k < 4; ++k)
    packets.push_back(Packet(iType, DHD_ID_DISPLAY, Word(iChannel) + static_cast<char>(k) + '\0' + DisplayPiece(iText, k)));
  return packets;
}
// The channel number without text tells a reset from a new label.
TDHDPacket TDHDCommands::ResetChannelDisplay(TDHDConsoleType iType, uint16_t iChannel) {
  return Packet(iType, DHD_ID_DISPLAY, Word(iChannel));
}
std::vector<TDHDPacket> TDHDCommands::RequestLevels(TDHDLevelNotification iNotification) {
  // the ECP ID for every console family
  if (iNotification == lnChannel) return {{DHD_ID_FADERLEVEL, std::string(1, '\x02')}};
  if (iNotification == lnFader) return {{DHD_ID_FADERLEVEL, std::string(1, '\x01')}};
  // Any other setting asks for no levels, so there is nothing to send.
  return {};
}

// ---------------------------------------------------------------- framing

std::string EncodeDHDTCPFrame(const TDHDPacket& iPacket) {
  // Starts out as zeros, so unused data bytes and byte 1 stay 0. Byte 0 is the length, bytes 2 to
  // 5 the ID with its high byte first, and the data follows from byte 6. The payload must not
  // exceed DHD_MAX_DATA bytes, so that the frame keeps the fixed length by which the receiver
  // steps.
  std::string frame(DHD_TCP_FRAME, '\0');
  frame[0] = static_cast<char>(iPacket.Data.size());
  frame[2] = static_cast<char>((iPacket.ID >> 24) & 0x1F);
  frame[3] = static_cast<char>(iPacket.ID >> 16);
  frame[4] = static_cast<char>(iPacket.ID >> 8);
  frame[5] = static_cast<char>(iPacket.ID);
  frame.replace(6, iPacket.Data.size(), iPacket.Data.substr(0, DHD_MAX_DATA));
  return frame;
}

// Keeps control characters out of the body so that they can mark frames: 02 becomes 0A 22, and 0A
// itself becomes 0A 2A.
std::string DHDEscape(const std::string& iBytes) {
  std::string out;
  for (char c : iBytes) {
    if (static_cast<unsigned char>(c) < 0x20) {
      out += '\x0A';
      out += static_cast<char>(c + 0x20);
    } else {
      out += c;
    }
  }
  return out;
}

// Adds each byte, XORed with 0xAA, and doubles the sum, keeping eight bits: a body of just 01
// gives AB, doubled to 0x156, so 0x56. Because of the doubling the order of the bytes matters.
uint8_t DHDECPChecksum(const std::string& iBody) {
  unsigned sum = 0;
  for (char c : iBody) {
    sum = (sum + (static_cast<unsigned char>(c) ^ 0xAA)) & 0xFF;
    sum = (sum * 2) & 0xFF;
  }
  return static_cast<uint8_t>(sum);
}

// Feeds each byte in from its lowest bit; bit 14 is the top of the register, and the mask keeps it
// at 15 bits. Sender and receiver use only the low eight bits of the result.
uint16_t DHDCRC15(const std::string& iBytes) {
  uint16_t crc = 0;
  for (char c : iBytes)
    for (int bit = 0; bit < 8; ++bit) {
      const bool next = ((static_cast<unsigned char>(c) >> bit) & 1) ^ ((crc >> 14) & 1);
      crc = static_cast<uint16_t>((crc << 1) & 0x7FFF);
      if (next) crc ^= 0x4599;
    }
  return crc;
}

std::string EncodeDHDSerialFrame(const TDHDPacket& iPacket, TDHDConsoleType iType) {
  const uint32_t id = iPacket.ID;
  const std::string tail = {static_cast<char>(id >> 16), static_cast<char>(id >> 8), static_cast<char>(id)};
  if (iType == ctRM3200D) {
    // The first byte packs the length into its high half and ID bits 24 to 27 into the low half;
    // eight is the most it announces. ID 0x10E with three data bytes starts 30 00 01 0E.
    std::string body = static_cast<char>((std::min<size_t>(iPacket.Data.size(), 8) << 4) | ((id >> 24) & 0x0F)) + tail + iPacket.Data;
    // Computed on the plain body, then escaped along with it.
    body += static_cast<char>(DHDCRC15(body) & 0xFF);
    return '\x02' + DHDEscape(body) + '\x03';
  }
  // The checksum covers the plain body, matching the receiver, which checks after unescaping.
  const std::string body =
      std::string{static_cast<char>(iPacket.Data.size()), static_cast<char>((id >> 24) & 0x1F)} + tail + iPacket.Data;
  return '\x02' + DHDEscape(body) + static_cast<char>(DHDECPChecksum(body)) + '\x08';
}

// Cuts the stream into fixed steps, since TCP does not preserve frame borders: one and a half
// frames deliver one packet and leave the half in fBuffer for the next chunk. iDeliver runs before
// the buffer is trimmed, so it must not feed this receiver again.
void TDHDTCPReceiver::DataReceived(const std::string& iChunk, const TDHDDeliver& iDeliver, const TDHDReport& iReport) {
  fBuffer += iChunk;
  size_t pos = 0;
  for (; fBuffer.size() - pos >= DHD_TCP_FRAME; pos += DHD_TCP_FRAME) {
    const size_t length = static_cast<unsigned char>(fBuffer[pos]);
    if (length > DHD_MAX_DATA) {
      if (iReport) iReport("Frame with " + std::to_string(length) + " data bytes dropped");
      // The loop's own step still skips the whole frame, so the following ones stay aligned.
      continue;
    }
    TDHDPacket packet;
    for (size_t i = 2; i < 6; ++i) packet.ID = (packet.ID << 8) | static_cast<unsigned char>(fBuffer[pos + i]);
    packet.Data = fBuffer.substr(pos + 6, length);
    iDeliver(packet);
  }
  fBuffer.erase(0, pos);
}

// Drops a half-received frame of either protocol, so that it cannot run into the bytes of a new
// connection.
void TDHDSerialReceiver::Clear() {
  fBuffer.clear();
  fPacket.clear();
  fOpen = false;
}

void TDHDSerialReceiver::DataReceived(const std::string& iChunk, TDHDConsoleType iType, const TDHDSend& iSend,
                                      const TDHDDeliver& iDeliver, const TDHDReport& iReport) {
  // The two protocols keep their unfinished frames apart: ECP in fBuffer, the RM3200D in fPacket
  // with fOpen.
  if (iType == ctRM3200D) {
    ReceiveRM3200D(iChunk, iSend, iDeliver, iReport);
  } else {
    fBuffer += iChunk;
    ReceiveECP(iSend, iDeliver, iReport);
  }
}

// Takes complete frames off the front of fBuffer until no start is left or the last frame still
// lacks its end; that remainder waits for the next chunk.
void TDHDSerialReceiver::ReceiveECP(const TDHDSend& iSend, const TDHDDeliver& iDeliver, const TDHDReport& iReport) {
  for (;;) {
    const size_t stx = fBuffer.find('\x02');
    if (stx == std::string::npos) {
      fBuffer.clear();
      return;
    }
    fBuffer.erase(0, stx);
    const size_t end = fBuffer.find('\x08');
    if (end == std::string::npos) {
      // A start that no end follows within a frame's length is noise.
      if (fBuffer.size() > MaxFrame) {
        if (iReport) iReport("Frame without an end dropped");
        fBuffer.erase(0, 1);
        continue;
      }
      return;
    }
    if (end > MaxFrame) {
      // No frame of this start is that long: the start is noise.
      if (iReport) iReport("Frame without an end dropped");
      fBuffer.erase(0, 1);
      continue;
    }
    // The shortest body is six bytes (length, four of ID, checksum), so the end cannot come before
    // index 7. A 0x0A right before the end is an escape without its partner. Such frames are
    // dropped without an answer.
    if (end < 7 || fBuffer[end - 1] == '\x0A') {
      fBuffer.erase(0, end + 1);
      continue;
    }
    std::string body = DHDUnescape(fBuffer.substr(1, end - 1));
    fBuffer.erase(0, end + 1);
    const size_t length = body.empty() ? 0 : static_cast<unsigned char>(body[0]);
    // Checked again because unescaping shortens the body. Length byte, ID and checksum add six
    // bytes to the data, so three data bytes need nine.
    if (body.size() < 4 || body.size() < length + 6) {
      iSend(std::string(1, DHD_NAK));
      if (iReport) iReport("Short frame dropped");
      continue;
    }
    // Cuts off surplus bytes so that the last one is the checksum.
    body.resize(length + 6);
    if (static_cast<uint8_t>(body.back()) != DHDECPChecksum(body.substr(0, body.size() - 1))) {
      iSend(std::string(1, DHD_NAK));
      if (iReport) iReport("Checksum error, frame dropped");
      continue;
    }
    // Acknowledged before delivery, so the answer does not wait for the handler.
    iSend(std::string(1, DHD_ACK));
    TDHDPacket packet;
    packet.ID = (static_cast<uint32_t>(static_cast<unsigned char>(body[1]) & 0x1F) << 24) |
                (static_cast<uint32_t>(static_cast<unsigned char>(body[2])) << 16) |
                (static_cast<uint32_t>(static_cast<unsigned char>(body[3])) << 8) | static_cast<unsigned char>(body[4]);
    packet.Data = body.substr(5, length);
    iDeliver(packet);
  }
}

void TDHDSerialReceiver::ReceiveRM3200D(const std::string& iChunk, const TDHDSend& iSend, const TDHDDeliver& iDeliver,
                                        const TDHDReport& iReport) {
  for (char c : iChunk) {
    // Answers to sent frames arrive on the same line and are no part of a frame.
    if (c == DHD_ACK || c == DHD_NAK) continue;
    // A start inside an open frame discards what was collected and begins anew.
    if (c == '\x02') {
      fPacket.clear();
      fOpen = true;
      continue;
    }
    if (c != '\x03') {
      if (!fOpen) continue;
      fPacket += c;
      // Bounds the memory used when an end never arrives; what follows is ignored until the next
      // start.
      if (fPacket.size() > MaxFrame) {
        if (iReport) iReport("Frame without an end dropped");
        fPacket.clear();
        fOpen = false;
      }
      continue;
    }
    if (!fOpen) continue;
    fOpen = false;
    const std::string raw = std::move(fPacket);
    fPacket.clear();
    // DHDEscape puts a byte from 0x20 up after each 0x0A, so a lower one, or none at all, means a
    // damaged frame.
    bool valid = !raw.empty() && raw.back() != '\x0A';
    for (size_t i = 0; valid && i + 1 < raw.size(); ++i)
      if (raw[i] == '\x0A' && static_cast<unsigned char>(raw[i + 1]) < 0x20) valid = false;
    const std::string bytes = valid ? DHDUnescape(raw) : std::string();
    // Four header bytes and the check byte make five beyond the data: a high half of 3 requires
    // eight bytes. The minimum size is tested first so that the first byte can be read.
    valid = valid && bytes.size() > 3 && static_cast<size_t>((static_cast<unsigned char>(bytes[0]) >> 4) + 5) == bytes.size() &&
            static_cast<uint8_t>(bytes.back()) == (DHDCRC15(bytes.substr(0, bytes.size() - 1)) & 0xFF);
    if (!valid) {
      iSend(std::string(1, DHD_NAK));
      if (iReport) iReport("Invalid frame dropped");
      continue;
    }
    iSend(std::string(1, DHD_ACK));
    TDHDPacket packet;
    packet.ID = (static_cast<uint32_t>(static_cast<unsigned char>(bytes[0]) & 0x0F) << 24) |
                (static_cast<uint32_t>(static_cast<unsigned char>(bytes[1])) << 16) |
                (static_cast<uint32_t>(static_cast<unsigned char>(bytes[2])) << 8) | static_cast<unsigned char>(bytes[3]);
    // Leaves out the four header bytes and the check byte.
    packet.Data = bytes.substr(4, bytes.size() - 5);
    iDeliver(packet);
  }
}

// ---------------------------------------------------------------- decoding

bool DecodeDHDLogic(const TDHDPacket& iPacket, TDHDConsoleType iType, TDHDLogicChange& oChange) {
  if (iPacket.Data.size() > DHD_MAX_DATA) return false;
  if (iType == ctRM3200D) {
    // The RM3200D reports under three IDs, and its data must be exactly address and value.
    if ((iPacket.ID != 0x10E && iPacket.ID != 0x50E && iPacket.ID != 0x70E) || iPacket.Data.size() != 3) return false;
  } else if (iPacket.ID != DHD_ID_LOGIC) {
    return false;
  }
  // Missing bytes read as 0, so an ECP packet with only an address counts as off, and an empty one
  // gives address 0, which is refused.
  const auto byte = [&](size_t i) { return i < iPacket.Data.size() ? static_cast<unsigned char>(iPacket.Data[i]) : 0; };
  // High byte first: 01 2C is 300.
  const int address = byte(0) * 256 + byte(1);
  if (address < 1 || address > MAX_DHD_LOGIC) return false;
  oChange.Address = static_cast<uint16_t>(address);
  // Only the value 1 means on; 2, for example, counts as off.
  oChange.On = byte(2) == 1;
  return true;
}

bool DecodeDHDLevel(const TDHDPacket& iPacket, TDHDLevelReport& oReport) {
  if (iPacket.ID != DHD_ID_FADERLEVEL || iPacket.Data.size() != 4) return false;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(iPacket.Data[i]); };
  oReport.ChannelBased = byte(0) == 0x10;
  oReport.Number = byte(1);
  // The cast to a signed 16-bit value comes before the division, as levels can be negative: F8 30
  // is -2000, so -20.0. Without it the result would be 635.36.
  oReport.Level = static_cast<float>(static_cast<int16_t>(byte(2) << 8 | byte(3))) / 100.0f;
  return true;
}

std::string DHDMonitorText(const TDHDPacket& iPacket, bool iReceived) {
  char id[12];
  std::snprintf(id, sizeof id, "%.8x", iPacket.ID);
  std::string text = std::string(iReceived ? "receive: " : "send: ") + id + " " + DHDHexBytes(iPacket.Data);
  // Adds the readable form to received logic reports: data 00 05 01 ends in "(SETLOGIC 5 1)". The
  // value is printed as the raw byte, and fewer than three bytes give "(?)".
  if (iReceived && (iPacket.ID == DHD_ID_LOGIC || iPacket.ID == 0x10E || iPacket.ID == 0x50E)) {
    if (iPacket.Data.size() < 3) {
      text += " (?)";
    } else {
      const int address = static_cast<unsigned char>(iPacket.Data[0]) * 256 + static_cast<unsigned char>(iPacket.Data[1]);
      text += " (SETLOGIC " + std::to_string(address) + " " + std::to_string(static_cast<unsigned char>(iPacket.Data[2])) + ")";
    }
  }
  return text;
}

}  // namespace skarvel
