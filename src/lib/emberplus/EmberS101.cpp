/*
 * Builds S101 frames for sending and takes a received byte stream apart again, wherever that
 * stream was cut. On the way out, S101EmberFrames splits a message into pieces with a header each,
 * and S101Frame adds escapes, CRC and the frame marks. On the way in, ReadBytes unescapes into
 * fFrame, and at EOF FrameDone checks the frame and joins its payload to fMessage until the last
 * piece completes it. Both buffers keep their state between calls, so a reader belongs to one
 * stream and needs Reset before it takes another.
 */
#include "lib/emberplus/EmberS101.h"

#include <array>

namespace skarvel {

namespace {

// Each entry is the CRC of one byte, shifted through bit by bit with the reflected polynomial
// 0x8408, so S101Crc can do a byte per lookup. Entry 1, for example, comes to 0x1189.
constexpr std::array<uint16_t, 256> S101CrcTable() {
  std::array<uint16_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t crc = i;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0x8408 : crc >> 1;
    table[i] = static_cast<uint16_t>(crc);
  }
  return table;
}
constexpr std::array<uint16_t, 256> kS101CrcTable = S101CrcTable();

// Keeps BOF, EOF and CE from turning up inside a frame: 0xFE goes out as 0xFD 0xDE, while 0xF7
// passes unchanged.
void S101PutEscaped(std::string& oBytes, uint8_t iByte) {
  if (iByte >= kS101FirstEscaped) {
    oBytes.push_back(static_cast<char>(kS101CE));
    oBytes.push_back(static_cast<char>(iByte ^ kS101XOR));
  } else {
    oBytes.push_back(static_cast<char>(iByte));
  }
}

std::string S101Header(uint8_t iCommand) {
  return std::string{0, static_cast<char>(kS101MessageEmber), static_cast<char>(iCommand), static_cast<char>(kS101Version)};
}

}  // namespace

uint16_t S101Crc(std::string_view iBytes, uint16_t iStart) {
  uint16_t crc = iStart;
  for (char c : iBytes) crc = static_cast<uint16_t>((crc >> 8) ^ kS101CrcTable[(crc ^ static_cast<uint8_t>(c)) & 0xFF]);
  return crc;
}

std::string S101Frame(std::string_view iContents) {
  std::string frame;
  frame.reserve(iContents.size() + iContents.size() / 8 + 8);
  frame.push_back(static_cast<char>(kS101BOF));
  for (char c : iContents) S101PutEscaped(frame, static_cast<uint8_t>(c));
  const uint16_t crc = static_cast<uint16_t>(~S101Crc(iContents));
  // The CRC is taken over the unescaped contents, but its own two bytes are escaped too, as either
  // may be 0xF8 or above.
  S101PutEscaped(frame, static_cast<uint8_t>(crc & 0xFF));
  S101PutEscaped(frame, static_cast<uint8_t>(crc >> 8));
  frame.push_back(static_cast<char>(kS101EOF));
  return frame;
}

std::string S101KeepAliveRequest() { return S101Frame(S101Header(kS101CommandKeepAliveRequest)); }
std::string S101KeepAliveResponse() { return S101Frame(S101Header(kS101CommandKeepAliveResponse)); }

// With the default limit, 2500 bytes become pieces of 1024 (first), 1024 (no flag) and 452 (last).
// The do-while sends one frame with both flags even for an empty message. iMaxPayload must be
// above 0, or pos would not advance.
std::string S101EmberFrames(std::string_view iGlow, size_t iMaxPayload) {
  std::string frames;
  size_t pos = 0;
  do {
    const size_t size = std::min(iMaxPayload, iGlow.size() - pos);
    uint8_t flags = 0;
    if (pos == 0) flags |= kS101FlagFirst;
    if (pos + size >= iGlow.size()) flags |= kS101FlagLast;
    std::string contents = S101Header(kS101CommandEmber);
    contents += {static_cast<char>(flags), static_cast<char>(kS101DTDGlow), 2, static_cast<char>(kS101GlowMinor),
                 static_cast<char>(kS101GlowMajor)};
    contents.append(iGlow.substr(pos, size));
    frames += S101Frame(contents);
    pos += size;
  } while (pos < iGlow.size());
  return frames;
}

void TS101Reader::Reset() {
  fFrame.clear();
  fInFrame = fEscaped = fOverflow = false;
  fMessage.clear();
  fInMessage = false;
}

void TS101Reader::ReadBytes(std::string_view iBytes) {
  for (char c : iBytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b == kS101BOF) {
      if (fInFrame && !fFrame.empty() && OnFrameError) OnFrameError("S101 frame cut off by the next one");
      fFrame.clear();
      fInFrame = true;
      fEscaped = fOverflow = false;
      continue;
    }
    if (!fInFrame) continue;  // between frames
    if (b == kS101EOF) {
      fInFrame = false;
      FrameDone();
      continue;
    }
    if (b == kS101CE) {
      // The escape is remembered in a field, because the byte it applies to may come with the next
      // ReadBytes call.
      fEscaped = true;
      continue;
    }
    if (fOverflow) continue;
    // The rest of an overlong frame is skipped here and reported once, at its EOF.
    if (fFrame.size() >= kS101MaxFrame) {
      fOverflow = true;
      continue;
    }
    fFrame.push_back(static_cast<char>(fEscaped ? b ^ kS101XOR : b));
    fEscaped = false;
  }
}

void TS101Reader::FrameDone() {
  auto fail = [this](const std::string& iText) {
    if (OnFrameError) OnFrameError(iText);
  };
  if (fOverflow) return fail("S101 frame longer than " + std::to_string(kS101MaxFrame) + " bytes dropped");
  if (fFrame.size() < 2) return fail("S101 frame of " + std::to_string(fFrame.size()) + " bytes dropped");
  // Running the CRC over contents plus their inverted CRC, low byte first, gives the constant
  // 0xF0B8 for an intact frame, so the received CRC need not be picked out and compared.
  if (S101Crc(fFrame) != 0xF0B8) return fail("S101 frame with a wrong CRC dropped");
  const std::string_view contents = std::string_view(fFrame).substr(0, fFrame.size() - 2);
  if (contents.size() < 4 || static_cast<uint8_t>(contents[1]) != kS101MessageEmber ||
      static_cast<uint8_t>(contents[2]) != kS101CommandEmber) {
    // The view points into fFrame, which the next BOF or a Reset clears, so a handler must copy
    // what it wants to keep.
    if (OnOtherPackage) OnOtherPackage(contents);
    return;
  }
  if (contents.size() < 7) return fail("S101 Ember frame without its header dropped");
  const uint8_t flags = static_cast<uint8_t>(contents[4]);
  const size_t appBytes = static_cast<uint8_t>(contents[6]);
  if (contents.size() < 7 + appBytes) return fail("S101 Ember frame without its header dropped");
  const std::string_view payload = contents.substr(7 + appBytes);
  if (flags & kS101FlagEmpty) return;
  if (flags & kS101FlagFirst) {
    // A first frame drops whatever an unfinished message had gathered.
    fMessage.clear();
    fInMessage = true;
  } else if (!fInMessage) {
    return fail("S101 frame of a message whose first frame is missing dropped");
  }
  if (fMessage.size() + payload.size() > kS101MaxMessage) {
    fMessage.clear();
    fInMessage = false;
    return fail("Ember message longer than " + std::to_string(kS101MaxMessage) + " bytes dropped");
  }
  fMessage.append(payload);
  if (flags & kS101FlagLast) {
    fInMessage = false;
    std::string message;
    // Taken out before the callback, so the reader is ready for the next message and a Reset from
    // the handler leaves the bytes being read alone.
    std::swap(message, fMessage);
    if (OnEmberMessage) OnEmberMessage(message);
  }
}

}  // namespace skarvel
