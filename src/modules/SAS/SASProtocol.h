#pragma once
// The byte protocol of the SAS and Studer consoles, the same over a serial
// line and a TCP connection: STX, the length of the body, the body (a one-
// or two-byte command code and its data) and a checksum that brings the
// body's sum to 0 modulo 256. Intact frames are acknowledged with ACK at
// once, damaged ones with NAK; the sender never waits for either.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace skarvel {

// The command codes; scripts see them under the same names.
enum TSASCommand : uint16_t {
  SAS_GET_DEVSTATUS = 1,
  SAS_DEVSTATUS = 2,
  SAS_GET_FADERSTATUS = 3,
  SAS_FADERSTATUS = 4,
  SAS_GET_SAS_INPUTROUTING = 5,
  SAS_INPUTROUTING = 6,
  SAS_SELECT_SOURCE = 7,
  SAS_SOURCE_SELECTED = 8,
  SAS_DESELECT_SOURCE = 9,
  SAS_SOURCE_DESELECTED = 10,
  SAS_SET_FADER_INPUT_GAIN = 11,
  SAS_BUTTON_PUSHED = 12,
  SAS_BUTTON_RELEASED = 13,
  SAS_SET_FADER_LEVEL = 14,
  SAS_SET_SAS_INPUTROUTING = 15,
  SAS_SET_DISPLAY = 16,
  SAS_SET_FADER_DISPLAY_1 = 17,
  SAS_SET_FADER_DISPLAY_2 = 18,
  SAS_SET_BUTTONTEXT = 19,
  SAS_SET_BUTTONLIGHT = 20,
  SAS_SET_FADER_READY = 21,
  SAS_SET_PRELISTEN1_ON = 22,
  SAS_SET_PRELISTEN1_OFF = 23,
  SAS_CHANNEL_BUTTON_PUSHED = 25,
  SAS_SET_CHANNEL_BUTTONLIGHT = 26,
  SAS_SET_CHANNEL_BUTTONTEXT = 27,
  SAS_STOP_PLAYTIME = 28,
  SAS_START_PLAYTIME = 29,
  SAS_GET_FADER_LEVEL = 30,
  SAS_FADER_LEVEL = 31,
  SAS_RESET_FADER_READY = 32,
  SAS_SET_GPI = 33,
  SAS_GPI_EVENT = 34,
  SAS_SET_PROTOCOL = 35,
  SAS_SOURCE_STATUS = 36,
  SAS_NEXT_SOURCE = 37,
  SAS_SET_NEXT_BUTTONLIGHT = 38,
  SAS_ACCESS_FADER = 39,
  SAS_SET_FADER_AUX_MODE = 40,
  SAS_DESKSTATUS = 41,
  SAS_SET_ZI = 42,
  SAS_GET_FADER_INPUT_GAIN = 43,
  SAS_FADER_INPUT_GAIN = 44,
  SAS_SET_FADER_START = 45,
  SAS_SET_NEXT_TEXT = 46,
  SAS_SET_PRELISTEN2_ON = 47,
  SAS_SET_PRELISTEN2_OFF = 48,
  SAS_GET_FADER_LEVEL_MANUAL = 49,
  SAS_FADER_LEVEL_MANUAL = 50,
  SAS_INIT_DOWNLOAD = 96,
  SAS_NEED_DOWNLOAD = 97,
  SAS_START_DOWNLOAD = 98,
  SAS_ERROR_DOWNLOAD = 99,
  SAS_PROGRAM_STARTED = 100,
  SAS_SEND_SES_STATUS = 112,
  SAS_REQUEST_SES_STATUS = 113,
  SAS_RESET = 114,
  SAS_SET_OUTPUT_KS = 128,
  SAS_OUTPUT_KS = 129,
  SAS_EXT_SET_CHANNEL_ON = 32770
};

constexpr int SAS_MAX_GPI = 64;
constexpr char SAS_STX = 0x02;
constexpr char SAS_ACK = 0x06;
constexpr char SAS_NAK = 0x15;
// The longest body the length byte can give.
constexpr size_t SAS_MAX_BODY = 255;

// A command's script name and code, in the order scripts get them.
struct TSASCommandName {
  const char* Name;
  uint16_t Code;
};
const std::vector<TSASCommandName>& SASCommandNames();

// STX, length, body, checksum. Raises ERangeError for data that makes the
// body longer than 255 bytes: the length byte cannot say so.
std::string EncodeSASFrame(uint16_t iCode, const std::string& iData);
// The name as the console takes it: the first 8 characters in Windows-1252,
// filled up with blanks.
std::string EncodeSASSourceName(const std::string& iName);
// 8 bytes from the console: Windows-1252 to UTF-8, blanks and control
// characters at either end removed.
std::string DecodeSASSourceName(const std::string& iBytes);

// The receive side of one connection: bytes in, acknowledged frames out.
class TSASReceiver {
public:
  using TSend = std::function<void(const std::string& iBytes)>;
  using TDeliver = std::function<void(uint16_t iCode, const std::string& iData)>;
  using TReport = std::function<void(const std::string& iText)>;

  // Appends the chunk and takes out every complete frame in order: each is
  // answered through iSend (ACK before it is delivered, NAK for a damaged
  // one, which is dropped whole) and delivered. An error of iDeliver leaves
  // its frame consumed and the following frames delivered; the first such
  // error is raised again afterwards. Damaged frames are described through
  // iReport; bytes outside frames are dropped silently.
  void DataReceived(const std::string& iChunk, const TSend& iSend, const TDeliver& iDeliver,
                    const TReport& iReport = {});
  // Bytes received but not yet taken out as a frame.
  const std::string& Pending() const { return fBuffer; }
  void Clear() { fBuffer.clear(); }

private:
  std::string fBuffer;
};

}  // namespace skarvel
