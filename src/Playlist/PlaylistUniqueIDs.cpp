#include "Playlist/PlaylistUniqueIDs.h"

#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <random>

#include "Classes/core/Guid.h"

namespace skarvel {

namespace {

// 256 bits of seed: two threads, or two processes, start the same sequence
// only by a chance far below that of two equal version-4 GUIDs.
std::mt19937_64 SeededGenerator() {
  std::array<uint32_t, 8> seed{};
  if (RAND_bytes(reinterpret_cast<unsigned char*>(seed.data()), static_cast<int>(sizeof seed)) != 1) {
    std::random_device device;
    for (uint32_t& word : seed) word = device();
  }
  std::seed_seq sequence(seed.begin(), seed.end());
  return std::mt19937_64(sequence);
}

}  // namespace

std::string NewPlaylistItemUniqueID() {
  thread_local std::mt19937_64 generator = SeededGenerator();
  TGUID g;
  for (size_t half = 0; half < 2; ++half) {
    uint64_t bits = generator();
    for (size_t i = 0; i < 8; ++i, bits >>= 8) g.Bytes[half * 8 + i] = static_cast<uint8_t>(bits);
  }
  g.Bytes[6] = static_cast<uint8_t>((g.Bytes[6] & 0x0F) | 0x40);  // version 4
  g.Bytes[8] = static_cast<uint8_t>((g.Bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return g.ToString();
}

}  // namespace skarvel
