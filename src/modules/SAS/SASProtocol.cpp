/*
 * Turns command codes and data into frames for the console and takes frames out of a received byte
 * stream. Sending needs no state: each call builds one complete frame. Receiving keeps unfinished
 * bytes in fBuffer between calls, because a chunk may end in the middle of a frame or hold
 * several. Source names pass through their own pair of conversions between UTF-8 and the console's
 * 8-byte field.
 */
#include "modules/SAS/SASProtocol.h"

#include <exception>

#include "Classes/core/Exceptions.h"
#include "Classes/text/Tools.h"

namespace skarvel {

// Built once, on the first call; the reference stays valid afterwards. The order is not that of
// the codes, so a new entry's place decides where scripts see it.
const std::vector<TSASCommandName>& SASCommandNames() {
  static const std::vector<TSASCommandName> names = {
      {"SAS_GET_DEVSTATUS", SAS_GET_DEVSTATUS},
      {"SAS_DEVSTATUS", SAS_DEVSTATUS},
      {"SAS_GET_FADERSTATUS", SAS_GET_FADERSTATUS},
      {"SAS_FADERSTATUS", SAS_FADERSTATUS},
      {"SAS_SELECT_SOURCE", SAS_SELECT_SOURCE},
      {"SAS_SOURCE_SELECTED", SAS_SOURCE_SELECTED},
      {"SAS_DESELECT_SOURCE", SAS_DESELECT_SOURCE},
      {"SAS_SOURCE_DESELECTED", SAS_SOURCE_DESELECTED},
      {"SAS_SET_FADER_INPUT_GAIN", SAS_SET_FADER_INPUT_GAIN},
      {"SAS_SET_FADER_LEVEL", SAS_SET_FADER_LEVEL},
      {"SAS_SET_PRELISTEN1_ON", SAS_SET_PRELISTEN1_ON},
      {"SAS_SET_PRELISTEN1_OFF", SAS_SET_PRELISTEN1_OFF},
      {"SAS_GET_FADER_LEVEL", SAS_GET_FADER_LEVEL},
      {"SAS_FADER_LEVEL", SAS_FADER_LEVEL},
      {"SAS_SET_GPI", SAS_SET_GPI},
      {"SAS_GPI_EVENT", SAS_GPI_EVENT},
      {"SAS_SET_PROTOCOL", SAS_SET_PROTOCOL},
      {"SAS_SOURCE_STATUS", SAS_SOURCE_STATUS},
      {"SAS_DESKSTATUS", SAS_DESKSTATUS},
      {"SAS_GET_FADER_LEVEL_MANUAL", SAS_GET_FADER_LEVEL_MANUAL},
      {"SAS_FADER_LEVEL_MANUAL", SAS_FADER_LEVEL_MANUAL},
      {"SAS_GET_FADER_INPUT_GAIN", SAS_GET_FADER_INPUT_GAIN},
      {"SAS_FADER_INPUT_GAIN", SAS_FADER_INPUT_GAIN},
      {"SAS_SET_FADER_START", SAS_SET_FADER_START},
      {"SAS_RESET", SAS_RESET},
      {"SAS_SET_FADER_READY", SAS_SET_FADER_READY},
      {"SAS_RESET_FADER_READY", SAS_RESET_FADER_READY},
      {"SAS_GET_SAS_INPUTROUTING", SAS_GET_SAS_INPUTROUTING},
      {"SAS_INPUTROUTING", SAS_INPUTROUTING},
      {"SAS_BUTTON_PUSHED", SAS_BUTTON_PUSHED},
      {"SAS_BUTTON_RELEASED", SAS_BUTTON_RELEASED},
      {"SAS_SET_SAS_INPUTROUTING", SAS_SET_SAS_INPUTROUTING},
      {"SAS_SET_DISPLAY", SAS_SET_DISPLAY},
      {"SAS_SET_FADER_DISPLAY_1", SAS_SET_FADER_DISPLAY_1},
      {"SAS_SET_FADER_DISPLAY_2", SAS_SET_FADER_DISPLAY_2},
      {"SAS_SET_BUTTONTEXT", SAS_SET_BUTTONTEXT},
      {"SAS_SET_BUTTONLIGHT", SAS_SET_BUTTONLIGHT},
      {"SAS_CHANNEL_BUTTON_PUSHED", SAS_CHANNEL_BUTTON_PUSHED},
      {"SAS_SET_CHANNEL_BUTTONLIGHT", SAS_SET_CHANNEL_BUTTONLIGHT},
      {"SAS_SET_CHANNEL_BUTTONTEXT", SAS_SET_CHANNEL_BUTTONTEXT},
      {"SAS_STOP_PLAYTIME", SAS_STOP_PLAYTIME},
      {"SAS_START_PLAYTIME", SAS_START_PLAYTIME},
      {"SAS_NEXT_SOURCE", SAS_NEXT_SOURCE},
      {"SAS_SET_NEXT_BUTTONLIGHT", SAS_SET_NEXT_BUTTONLIGHT},
      {"SAS_ACCESS_FADER", SAS_ACCESS_FADER},
      {"SAS_SET_FADER_AUX_MODE", SAS_SET_FADER_AUX_MODE},
      {"SAS_SET_ZI", SAS_SET_ZI},
      {"SAS_SET_NEXT_TEXT", SAS_SET_NEXT_TEXT},
      {"SAS_SET_PRELISTEN2_ON", SAS_SET_PRELISTEN2_ON},
      {"SAS_SET_PRELISTEN2_OFF", SAS_SET_PRELISTEN2_OFF},
      {"SAS_INIT_DOWNLOAD", SAS_INIT_DOWNLOAD},
      {"SAS_NEED_DOWNLOAD", SAS_NEED_DOWNLOAD},
      {"SAS_START_DOWNLOAD", SAS_START_DOWNLOAD},
      {"SAS_ERROR_DOWNLOAD", SAS_ERROR_DOWNLOAD},
      {"SAS_PROGRAM_STARTED", SAS_PROGRAM_STARTED},
      {"SAS_SEND_SES_STATUS", SAS_SEND_SES_STATUS},
      {"SAS_REQUEST_SES_STATUS", SAS_REQUEST_SES_STATUS},
      {"SAS_SET_OUTPUT_KS", SAS_SET_OUTPUT_KS},
      {"SAS_OUTPUT_KS", SAS_OUTPUT_KS},
      {"SAS_EXT_SET_CHANNEL_ON", SAS_EXT_SET_CHANNEL_ON}};
  return names;
}

// A code above 255 goes out as two bytes, high byte first. Code 3 with the data byte 05 gives the
// body 03 05 and the frame 02 02 03 05 F8.
std::string EncodeSASFrame(uint16_t iCode, const std::string& iData) {
  std::string body;
  if (iCode > 255) body += static_cast<char>(iCode >> 8);
  body += static_cast<char>(iCode & 0xFF);
  body += iData;
  if (body.size() > SAS_MAX_BODY)
    throw ERangeError("SAS: A frame body of " + std::to_string(body.size()) + " bytes does not fit its length byte");
  unsigned sum = 0;
  for (char c : body) sum += static_cast<unsigned char>(c);
  std::string frame;
  frame.reserve(body.size() + 3);
  frame += SAS_STX;
  frame += static_cast<char>(body.size());
  frame += body;
  // The outer modulo covers a sum that is already a multiple of 256, where the inner expression
  // gives 256 and the byte must be 0. A sum of 8 gives 248.
  frame += static_cast<char>((256 - sum % 256) % 256);
  return frame;
}

std::string EncodeSASSourceName(const std::string& iName) {
  // Converting comes before cutting, so the 8 counts single-byte characters and cannot split a
  // UTF-8 sequence.
  std::string name = UTF8ToWindows1252(iName).substr(0, 8);
  name.resize(8, ' ');
  return name;
}

std::string DecodeSASSourceName(const std::string& iBytes) { return Trim(Windows1252ToUTF8(iBytes)); }

void TSASReceiver::DataReceived(const std::string& iChunk, const TSend& iSend, const TDeliver& iDeliver,
                                const TReport& iReport) {
  fBuffer += iChunk;
  std::exception_ptr failure;
  size_t pos = 0;
  for (;;) {
    pos = fBuffer.find(SAS_STX, pos);
    if (pos == std::string::npos) {
      pos = fBuffer.size();
      break;
    }
    // The length byte has not arrived yet. pos stays on the STX, so the erase at the end keeps the
    // started frame for the next chunk.
    if (fBuffer.size() - pos < 2) break;
    const size_t length = static_cast<unsigned char>(fBuffer[pos + 1]);
    if (length == 0) {
      // No command code: nothing to acknowledge as a frame.
      iSend(std::string(1, SAS_NAK));
      if (iReport) iReport("Frame without a command code dropped");
      pos += 2;
      continue;
    }
    // STX, length byte and checksum add 3 to the body: a length of 2 needs 5 bytes.
    if (fBuffer.size() - pos < length + 3) break;
    unsigned sum = 0;
    // The upper bound includes the checksum byte, so an intact frame sums to a multiple of 256.
    for (size_t i = pos + 2; i <= pos + 2 + length; ++i) sum += static_cast<unsigned char>(fBuffer[i]);
    if (sum % 256 != 0) {
      // The whole frame goes, so that the bad frame gets exactly one NAK.
      iSend(std::string(1, SAS_NAK));
      if (iReport) iReport("Checksum error, frame dropped: " + AnsiStrToHex(fBuffer.substr(pos, length + 3)));
      pos += length + 3;
      continue;
    }
    iSend(std::string(1, SAS_ACK));
    uint16_t code = static_cast<unsigned char>(fBuffer[pos + 2]);
    std::string data = fBuffer.substr(pos + 3, length - 1);
    // A first byte with its top bit set is the high half of a two-byte code if another byte
    // follows: 80 02 becomes 128 * 256 + 2 = 32770, and the 02 leaves the data.
    if ((code & 0x80) && !data.empty()) {
      code = static_cast<uint16_t>(code * 256 + static_cast<unsigned char>(data[0]));
      data.erase(0, 1);
    }
    // Moving on before delivery keeps the frame consumed even if iDeliver raises an error.
    pos += length + 3;
    try {
      iDeliver(code, data);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  // Drops everything handled in one go. This has to come before the rethrow, or the next chunk
  // would deliver the same frames again.
  fBuffer.erase(0, pos);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace skarvel
