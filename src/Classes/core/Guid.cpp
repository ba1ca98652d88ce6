/*
 * Makes random GUIDs and writes them as text in byte order, so FromString turns the text back into
 * the same bytes.
 */
#include "Classes/core/Guid.h"

#include <openssl/rand.h>

#include <cstdio>
#include <random>

namespace skarvel {

std::string TGUID::ToString() const {
  // The text takes 38 characters and a terminating zero.
  char buffer[40];
  const auto& b = Bytes;
  std::snprintf(buffer, sizeof buffer, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0],
                b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return buffer;
}

TGUID TGUID::NewGUID() {
  TGUID g;
  if (RAND_bytes(g.Bytes.data(), static_cast<int>(g.Bytes.size())) != 1) {
    std::random_device rd;
    for (auto& byte : g.Bytes) byte = static_cast<uint8_t>(rd());
  }
  // Keeps the low four random bits: 0xB7 becomes 0x47.
  g.Bytes[6] = static_cast<uint8_t>((g.Bytes[6] & 0x0F) | 0x40);  // version 4
  g.Bytes[8] = static_cast<uint8_t>((g.Bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return g;
}

}  // namespace skarvel
