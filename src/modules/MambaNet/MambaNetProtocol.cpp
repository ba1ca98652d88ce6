/*
 * Turns MambaNet messages into bytes and back in two layers: big-endian records for messages,
 * objects and addresses, and the seven-bit frame that carries a message on the wire. Going out, an
 * encoded object or address becomes a message's Data, the message is encoded and its bytes are
 * framed. Coming in, the frame reader collects a body from the stream, restores the high bits and
 * decodes the message, whose Data is left to the object or address decoder. Decoders answer none
 * for bytes whose lengths disagree, while the message and object encoders raise ERangeError for
 * oversized fields.
 */
#include "modules/MambaNet/MambaNetProtocol.h"

#include <algorithm>

#include "Classes/core/Exceptions.h"

namespace skarvel {

namespace {

// Highest byte first: 0x1234 in two bytes gives 0x12, 0x34. Bits above iSize bytes are dropped
// silently, so a value that may be too wide has to be checked beforehand.
void PutMambaNetNumber(std::string& ioBytes, uint32_t iValue, int iSize) {
  for (int i = iSize - 1; i >= 0; --i) ioBytes += static_cast<char>(iValue >> (8 * i) & 0xFF);
}

// Reads without a bounds check, so callers test the length first. The cast to unsigned char keeps
// a byte such as 0xFF from being sign-extended over the bytes already read.
uint32_t GetMambaNetNumber(const std::string& iBytes, size_t iAt, int iSize) {
  uint32_t value = 0;
  for (int i = 0; i < iSize; ++i) value = value << 8 | static_cast<unsigned char>(iBytes[iAt + static_cast<size_t>(i)]);
  return value;
}

// 4 + 4 + 3 + 2 + 1 bytes; the last of them, at index 13, is the data length.
constexpr size_t kMambaNetHeader = 14;

}  // namespace

std::optional<uint32_t> TMambaNetObjectMessage::Value() const {
  if (DataType != mndState && DataType != mndUnsignedInt && DataType != mndSignedInt) return std::nullopt;
  if (Data.empty() || Data.size() > 4) return std::nullopt;
  return GetMambaNetNumber(Data, 0, static_cast<int>(Data.size()));
}

TMambaNetObjectMessage TMambaNetObjectMessage::State(uint16_t iObject, uint8_t iAction, uint32_t iState) {
  TMambaNetObjectMessage message{iObject, iAction, mndState, {}};
  // Grows while bits remain above the bytes counted: 0 takes one byte, 256 takes two (0x01, 0x00).
  // Testing size < 4 first also prevents a shift by 32, which is undefined for a 32-bit value.
  int size = 1;
  while (size < 4 && (iState >> (8 * size)) != 0) ++size;
  PutMambaNetNumber(message.Data, iState, size);
  return message;
}

TMambaNetObjectMessage TMambaNetObjectMessage::Error(uint16_t iObject, uint8_t iAction, const std::string& iText) {
  // Longer text is cut to its first 64 bytes.
  return {iObject, iAction, mndError, iText.substr(0, 64)};
}

std::string EncodeMambaNetMessage(const TMambaNetMessage& iMessage) {
  // Without these two checks the fields would wrap: 256 data bytes would be announced as 0, and ID
  // 0x1000000 would go out as 0.
  if (iMessage.Data.size() > 255) throw ERangeError("MambaNet: message data longer than 255 bytes");
  if (iMessage.MessageID > 0xFFFFFF) throw ERangeError("MambaNet: message ID beyond 24 bits");
  std::string bytes;
  PutMambaNetNumber(bytes, iMessage.AddressTo, 4);
  PutMambaNetNumber(bytes, iMessage.AddressFrom, 4);
  PutMambaNetNumber(bytes, iMessage.MessageID, 3);
  PutMambaNetNumber(bytes, iMessage.MessageType, 2);
  PutMambaNetNumber(bytes, static_cast<uint32_t>(iMessage.Data.size()), 1);
  return bytes + iMessage.Data;
}

std::optional<TMambaNetMessage> DecodeMambaNetMessage(const std::string& iBytes) {
  if (iBytes.size() < kMambaNetHeader) return std::nullopt;
  const size_t length = static_cast<unsigned char>(iBytes[kMambaNetHeader - 1]);
  // An exact match is required: surplus bytes are refused just like missing ones.
  if (iBytes.size() != kMambaNetHeader + length) return std::nullopt;
  TMambaNetMessage message;
  message.AddressTo = GetMambaNetNumber(iBytes, 0, 4);
  message.AddressFrom = GetMambaNetNumber(iBytes, 4, 4);
  message.MessageID = GetMambaNetNumber(iBytes, 8, 3);
  message.MessageType = static_cast<uint16_t>(GetMambaNetNumber(iBytes, 11, 2));
  message.Data = iBytes.substr(kMambaNetHeader);
  return message;
}

std::string EncodeMambaNetObject(const TMambaNetObjectMessage& iObject) {
  // 250 data bytes and the 5 bytes ahead of them fill the 255 that a message can carry.
  if (iObject.Data.size() > 250) throw ERangeError("MambaNet: object data longer than 250 bytes");
  std::string bytes;
  PutMambaNetNumber(bytes, iObject.Object, 2);
  bytes += static_cast<char>(iObject.Action);
  bytes += static_cast<char>(iObject.DataType);
  bytes += static_cast<char>(iObject.Data.size());
  return bytes + iObject.Data;
}

std::optional<TMambaNetObjectMessage> DecodeMambaNetObject(const std::string& iData) {
  if (iData.size() < 5) return std::nullopt;
  const size_t size = static_cast<unsigned char>(iData[4]);
  if (iData.size() != 5 + size) return std::nullopt;
  TMambaNetObjectMessage object;
  object.Object = static_cast<uint16_t>(GetMambaNetNumber(iData, 0, 2));
  object.Action = static_cast<uint8_t>(iData[2]);
  object.DataType = static_cast<uint8_t>(iData[3]);
  object.Data = iData.substr(5);
  return object;
}

std::string EncodeMambaNetAddress(const TMambaNetAddressMessage& iAddress) {
  std::string bytes;
  PutMambaNetNumber(bytes, iAddress.ManufacturerID, 2);
  PutMambaNetNumber(bytes, iAddress.ProductID, 2);
  PutMambaNetNumber(bytes, iAddress.UniqueID, 2);
  bytes += static_cast<char>(iAddress.Services);
  return bytes;
}

std::optional<TMambaNetAddressMessage> DecodeMambaNetAddress(const std::string& iData) {
  if (iData.size() != 7) return std::nullopt;
  TMambaNetAddressMessage address;
  address.ManufacturerID = static_cast<uint16_t>(GetMambaNetNumber(iData, 0, 2));
  address.ProductID = static_cast<uint16_t>(GetMambaNetNumber(iData, 2, 2));
  address.UniqueID = static_cast<uint16_t>(GetMambaNetNumber(iData, 4, 2));
  address.Services = static_cast<uint8_t>(iData[6]);
  return address;
}

std::string EncodeMambaNetFrame(const std::string& iMessage) {
  std::string frame(1, '\x80');
  // The bytes 0x81, 0x02 become 0x01, 0x02 and the high-bit byte 0x01, as only byte 0 had its high
  // bit set. The last group may be shorter than seven but still gets its high-bit byte.
  for (size_t at = 0; at < iMessage.size(); at += 7) {
    const size_t count = std::min<size_t>(7, iMessage.size() - at);
    unsigned char high = 0;
    for (size_t i = 0; i < count; ++i) {
      const auto byte = static_cast<unsigned char>(iMessage[at + i]);
      frame += static_cast<char>(byte & 0x7F);
      if (byte & 0x80) high |= static_cast<unsigned char>(1u << i);
    }
    frame += static_cast<char>(high);
  }
  frame += '\xFF';
  return frame;
}

std::optional<std::string> DecodeMambaNetFrameBody(const std::string& iBody) {
  std::string bytes;
  for (size_t at = 0; at < iBody.size(); at += 8) {
    // A full group is seven low parts and their high-bit byte. A last group of three has that byte
    // at index 2, so only its bits 0 and 1 may be set.
    const size_t group = std::min<size_t>(8, iBody.size() - at);
    if (group < 2) return std::nullopt;  // a high-bit byte without bytes
    const size_t count = group - 1;
    const auto high = static_cast<unsigned char>(iBody[at + count]);
    if (high >> count) return std::nullopt;  // high bits for bytes that are not there
    for (size_t i = 0; i < count; ++i) {
      const auto low = static_cast<unsigned char>(iBody[at + i]);
      if (low & 0x80) return std::nullopt;
      bytes += static_cast<char>(low | ((high >> i & 1) ? 0x80 : 0));
    }
  }
  return bytes;
}

void TMambaNetFrameReader::Clear() {
  fBody.clear();
  fInFrame = false;
}

// fBody and fInFrame outlive the call, so a frame may be split between chunks at any byte, and one
// chunk may complete several messages.
std::vector<TMambaNetMessage> TMambaNetFrameReader::Feed(const std::string& iBytes) {
  std::vector<TMambaNetMessage> messages;
  for (char c : iBytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0x80) {
      if (fInFrame) ++fDropped;  // a frame cut short by the next one
      fBody.clear();
      fInFrame = true;
    } else if (!fInFrame) {
      continue;
    } else if (byte == 0xFF) {
      fInFrame = false;
      std::optional<TMambaNetMessage> message;
      // Unpacking or the message's own length check may fail; either way message stays empty and
      // one drop is counted.
      if (auto decoded = DecodeMambaNetFrameBody(fBody)) message = DecodeMambaNetMessage(*decoded);
      if (message)
        messages.push_back(std::move(*message));
      else
        ++fDropped;
      fBody.clear();
    } else if (byte & 0x80) {
      ++fDropped;  // no byte inside a frame has its high bit
      // Leaving the frame makes the loop skip its remaining bytes up to the next 0x80, so a broken
      // frame is counted once.
      Clear();
    } else if (fBody.size() >= kMaxFrameBody) {
      // The limit is 312 bytes. The longest message, 269 bytes, needs 39 high-bit bytes and so a
      // body of 308, which fits.
      ++fDropped;
      Clear();
    } else {
      fBody += c;
    }
  }
  return messages;
}

}  // namespace skarvel
