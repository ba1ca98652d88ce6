#pragma once
// MambaNet messages as this node speaks them, all numbers big-endian:
//
//   message         address to (4), address from (4), message ID (3),
//                   message type (2), data length (1), data
//   type 0 address  manufacturer ID (2), product ID (2), unique ID (2),
//                   services (1): a node announcing itself, or a console asking
//   type 1 object   object number (2), action (1), data type (1), data size (1), data
//
// On the wire a message travels as a frame: 0x80, the message in groups of
// seven bytes, each group written as the low seven bits of its bytes
// followed by one byte that holds their high bits (bit i for byte i), 0xFF.
// No byte inside a frame has its high bit set, so a reader finds the next
// frame after any noise. A UDP datagram holds one frame.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skarvel {

constexpr uint16_t MAMBANET_TYPE_ADDRESS = 0;
constexpr uint16_t MAMBANET_TYPE_OBJECT = 1;

enum TMambaNetAction : uint8_t {
  mnaGetSensorData = 0,
  mnaSensorDataResponse = 1,
  mnaSensorDataChanged = 2,
  mnaGetActuatorData = 32,
  mnaActuatorDataResponse = 33,
  mnaSetActuatorData = 64,
};

enum TMambaNetDataType : uint8_t {
  mndNoData = 0,
  mndUnsignedInt = 1,
  mndSignedInt = 2,
  mndState = 3,
  mndOctets = 4,
  mndFloat = 5,
  mndBits = 6,
  mndError = 128,
};

struct TMambaNetMessage {
  uint32_t AddressTo = 0, AddressFrom = 0;
  uint32_t MessageID = 0;  // 24 bits
  uint16_t MessageType = 0;
  std::string Data;  // at most 255 bytes
  bool operator==(const TMambaNetMessage&) const = default;
};

struct TMambaNetObjectMessage {
  uint16_t Object = 0;
  uint8_t Action = 0;
  uint8_t DataType = mndNoData;
  std::string Data;  // at most 255 bytes
  bool operator==(const TMambaNetObjectMessage&) const = default;

  // A state, unsigned or signed value of 1..4 bytes, as a number.
  std::optional<uint32_t> Value() const;
  // A state value in the fewest bytes (at least one).
  static TMambaNetObjectMessage State(uint16_t iObject, uint8_t iAction, uint32_t iState);
  static TMambaNetObjectMessage Error(uint16_t iObject, uint8_t iAction, const std::string& iText);
};

struct TMambaNetAddressMessage {
  uint16_t ManufacturerID = 0, ProductID = 0, UniqueID = 0;
  uint8_t Services = 0;
  bool operator==(const TMambaNetAddressMessage&) const = default;
};

// The message's bytes; raises ERangeError for data longer than 255 bytes
// or a message ID beyond 24 bits.
std::string EncodeMambaNetMessage(const TMambaNetMessage& iMessage);
// None when the length byte and the bytes disagree or the message is short.
std::optional<TMambaNetMessage> DecodeMambaNetMessage(const std::string& iBytes);

std::string EncodeMambaNetObject(const TMambaNetObjectMessage& iObject);
std::optional<TMambaNetObjectMessage> DecodeMambaNetObject(const std::string& iData);
std::string EncodeMambaNetAddress(const TMambaNetAddressMessage& iAddress);
std::optional<TMambaNetAddressMessage> DecodeMambaNetAddress(const std::string& iData);

// The frame of a message's bytes, and the bytes of a frame's inside
// (without 0x80 and 0xFF); none for a group that cannot be.
std::string EncodeMambaNetFrame(const std::string& iMessage);
std::optional<std::string> DecodeMambaNetFrameBody(const std::string& iBody);

// Takes messages out of whatever chunks a stream delivers. Bytes outside a
// frame are dropped; a frame that cannot be read, or grows past the longest
// message, is dropped whole and counted.
class TMambaNetFrameReader {
 public:
  static constexpr size_t kMaxFrameBody = (14 + 255 + 6) / 7 * 8;

  std::vector<TMambaNetMessage> Feed(const std::string& iBytes);
  void Clear();
  size_t Dropped() const { return fDropped; }
  bool InFrame() const { return fInFrame; }
  size_t Pending() const { return fBody.size(); }

 private:
  std::string fBody;
  bool fInFrame = false;
  size_t fDropped = 0;
};

}  // namespace skarvel
