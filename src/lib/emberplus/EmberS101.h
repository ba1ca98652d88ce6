#pragma once
// The S101 framing of the console control protocol: frames between BOF (0xFE)
// and EOF (0xFF), every byte from 0xF8 up escaped as 0xFD and the byte XOR
// 0x20, a CRC-16 (CCITT, reflected, inverted) after the contents, low byte
// first. A frame's contents are slot, message type (0x0E), command (0x00
// Ember data, 0x01 keep-alive request, 0x02 keep-alive response) and version
// (0x01); Ember data adds flags (0x80 first, 0x40 last, 0x20 empty), the DTD
// (0x01 Glow) and its application bytes, then a piece of the BER message.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace skarvel {

constexpr uint8_t kS101BOF = 0xFE;
constexpr uint8_t kS101EOF = 0xFF;
constexpr uint8_t kS101CE = 0xFD;
constexpr uint8_t kS101XOR = 0x20;
constexpr uint8_t kS101FirstEscaped = 0xF8;
constexpr uint8_t kS101MessageEmber = 0x0E;
constexpr uint8_t kS101CommandEmber = 0x00;
constexpr uint8_t kS101CommandKeepAliveRequest = 0x01;
constexpr uint8_t kS101CommandKeepAliveResponse = 0x02;
constexpr uint8_t kS101Version = 0x01;
constexpr uint8_t kS101FlagFirst = 0x80;
constexpr uint8_t kS101FlagLast = 0x40;
constexpr uint8_t kS101FlagEmpty = 0x20;
constexpr uint8_t kS101DTDGlow = 0x01;
// Glow 2.31, as application bytes minor, major.
constexpr uint8_t kS101GlowMinor = 0x1F;
constexpr uint8_t kS101GlowMajor = 0x02;
// The most BER bytes one frame carries; longer messages go out in several.
constexpr size_t kS101MaxPayload = 1024;
// Limits of what a peer may send: one frame, and one message of many frames.
constexpr size_t kS101MaxFrame = 64 * 1024;
constexpr size_t kS101MaxMessage = 16 * 1024 * 1024;

// The running CRC (not inverted) over iBytes from iStart (0xFFFF for a new one).
uint16_t S101Crc(std::string_view iBytes, uint16_t iStart = 0xFFFF);
// BOF, the escaped contents with their CRC, EOF.
std::string S101Frame(std::string_view iContents);
std::string S101KeepAliveRequest();
std::string S101KeepAliveResponse();
// The frames that carry one BER message (one frame unless it is long).
std::string S101EmberFrames(std::string_view iGlow, size_t iMaxPayload = kS101MaxPayload);

// Takes the bytes of a stream as they come and hands on every whole message:
// the BER message of Ember data frames (joined across multi-frame messages),
// any other frame's contents (without the CRC), and what was wrong with a
// frame that was dropped.
class TS101Reader {
public:
  std::function<void(std::string_view iGlow)> OnEmberMessage;
  std::function<void(std::string_view iContents)> OnOtherPackage;
  std::function<void(const std::string& iText)> OnFrameError;
  void ReadBytes(std::string_view iBytes);
  void Reset();

private:
  void FrameDone();
  std::string fFrame;
  bool fInFrame = false;
  bool fEscaped = false;
  bool fOverflow = false;
  std::string fMessage;
  bool fInMessage = false;
};

}  // namespace skarvel
