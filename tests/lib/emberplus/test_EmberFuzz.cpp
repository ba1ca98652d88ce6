/*
 * Damages valid Ember+ messages at random and checks that decoding raises no exception and that a
 * good message behind the damage is still read. Hex seeds become bytes, are mutated, framed and
 * fed as one stream to a helper that counts errors and elements. The same seeds undamaged give the
 * count to compare with. A second test feeds three extreme messages built by hand, which must
 * yield no element at all.
 */
#include <gtest/gtest.h>

#include <random>

#include "lib/emberplus/EmberFuzzInput.h"
#include "lib/emberplus/EmberTestBytes.h"

using namespace skarvel;
using namespace skarvel::test;

namespace {

// Valid messages that the mutations start from.
const char* const kEmberSeeds[] = {
    "60 1E 6B 1C A0 1A 69 18 A0 05 0D 03 01 02 03 A1 0F 31 0D A0 06 0C 04 47 61 69 6E A2 03 02 01 FB",
    "60 2F 6B 2D A0 2B 63 29 A0 03 02 01 01 A1 07 31 05 A0 03 0C 01 61 A2 19 64 17 A0 15 61 13 A0 03 02 01 02 A1 0C "
    "31 0A A0 03 0C 01 62 A2 03 01 01 FF",
    "60 36 6B 34 A0 32 71 30 A0 03 0D 01 04 A1 11 31 0F A0 03 0C 01 6D A4 03 02 01 02 A5 03 02 01 03 A5 16 30 14 A0 "
    "12 70 10 A0 03 02 01 01 A1 04 0D 02 00 02 A2 03 02 01 01",
    "60 44 6B 42 A0 40 74 3E A0 04 0D 02 02 01 A1 36 31 34 A0 05 0C 03 61 64 64 A2 1E 30 1C A0 0C 75 0A A0 03 02 01 "
    "01 A1 03 0C 01 61 A0 0C 75 0A A0 03 02 01 01 A1 03 0C 01 62 A3 0B 30 09 A0 07 75 05 A0 03 02 01 01",
    "60 80 6B 80 A0 80 69 13 A0 03 0D 01 09 A1 0C 31 0A A0 03 0C 01 78 A2 03 01 01 00 00 00 00 00 00 00",
    "60 1E 6B 1C A0 1A 6A 18 A0 04 0D 02 01 02 A2 10 64 0E A0 0C 62 0A A0 03 02 01 20 A1 03 02 01 FF",
};

// Makes one to three random changes to its own copy of the bytes. A cut at position 0 can leave
// nothing, and the loop then stops, since the modulo below needs a size above zero.
std::string EmberMutate(std::string iBytes, std::mt19937& ioRandom) {
  std::uniform_int_distribution<int> byte(0, 255);
  const int count = 1 + static_cast<int>(ioRandom() % 3);
  for (int i = 0; i < count && !iBytes.empty(); ++i) {
    const size_t at = ioRandom() % iBytes.size();
    switch (ioRandom() % 6) {
      case 0: iBytes[at] = static_cast<char>(byte(ioRandom)); break;
      case 1: iBytes.insert(at, 1, static_cast<char>(byte(ioRandom))); break;
      case 2: iBytes.erase(at, 1); break;
      // Repeats up to 15 bytes in place; substr stops at the end of the string and returns a
      // separate copy, so the insert does not read what it is changing.
      case 3: iBytes.insert(at, iBytes.substr(at, ioRandom() % 16)); break;
      case 4: iBytes.resize(at); break;
      default: {
        // A long-form length that claims far too much.
        static const char kHuge[] = {'\x84', '\x7F', '\xFF', '\xFF', '\xFF'};
        // 0x84 announces four length bytes, here 7F FF FF FF, or 2147483647. The array has no
        // terminator, so sizeof gives exactly its five bytes.
        iBytes.replace(at, 1, kHuge, sizeof kHuge);
        break;
      }
    }
  }
  return iBytes;
}

}  // namespace

TEST(EmberFuzz, MutatedMessagesAreReportedNeverRaised) {
  // The seed is fixed so that a failing round comes back on the next run.
  std::mt19937 random(20261215);
  size_t errors = 0;
  size_t elements = 0;
  size_t cleanElements = 0;
  for (int round = 0; round < 4000; ++round) {
    const std::string seed = EmberHex(kEmberSeeds[round % std::size(kEmberSeeds)]);
    const std::string mutated = EmberMutate(seed, random);
    // Framed anew, so the BER and Glow decoders see the damage; every fourth
    // round the frame itself is damaged too.
    std::string stream = S101EmberFrames(mutated);
    if (round % 4 == 3) stream = EmberMutate(stream, random);
    // The undamaged message after it is still read.
    stream += S101EmberFrames(seed);
    TEmberFuzzResult result;
    ASSERT_NO_THROW(result = EmberFeedBothSides(stream)) << EmberToHex(stream);
    errors += result.Errors;
    elements += result.Elements;
    cleanElements += EmberFeedBothSides(S101EmberFrames(seed)).Elements;
  }
  // Both roads were taken many times, and the good messages after the bad
  // ones were read (a damaged one may take a number a good one wanted).
  EXPECT_GT(errors, 1000u);
  EXPECT_GE(cleanElements, 2000u);
  // With 2000 clean elements, for example, the mixed streams must give at least 1900.
  EXPECT_GE(elements, cleanElements * 95 / 100);
}

TEST(EmberFuzz, DeepNestingAndHugeClaimsEndInOneReport) {
  const struct {
    const char* Name;
    std::string Message;
  } cases[] = {
      {"100000 nested indefinite values", [] {
         std::string m = "\x60\x80";
         // 0x80 is the indefinite length; nothing closes these levels, so the message is 200002
         // bytes of openings alone.
         for (int i = 0; i < 100000; ++i) m += "\xA0\x80";
         return m;
       }()},
      {"a length of 2^63", EmberHex("60 88 7F FF FF FF FF FF FF FF 6B 00")},
      {"a collection of 5000 empty items", [] {
         std::string items;
         // 5000 items of two bytes make 10000, so the length bytes after 82 are 27 10. The outer
         // length adds the four bytes of the inner header and is 27 14. Two length bytes hold at
         // most 65535, which limits the number of items.
         for (int i = 0; i < 5000; ++i) items += EmberHex("A0 00");
         std::string m = EmberHex("6B 82") + std::string{static_cast<char>(items.size() >> 8),
                                                           static_cast<char>(items.size() & 0xFF)} + items;
         return EmberHex("60 82") + std::string{static_cast<char>(m.size() >> 8), static_cast<char>(m.size() & 0xFF)} + m;
       }()},
  };
  for (const auto& c : cases) {
    TEmberFuzzResult result;
    ASSERT_NO_THROW(result = EmberFeedBothSides(S101EmberFrames(c.Message))) << c.Name;
    EXPECT_EQ(result.Elements, 0u) << c.Name;
  }
}
