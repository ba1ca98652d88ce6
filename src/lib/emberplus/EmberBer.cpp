/*
 * Reads and writes BER, the tag-length-value coding of ASN.1. For reading, BerReadTLV cuts one
 * value out of the bytes, TBerReader steps along a level with Next and down with Enter, and the
 * decode functions turn contents into C++ values; the BerRead functions first take off an outer
 * tag. TBerWriter appends to fBytes, and each Begin needs its End, which puts in the length once
 * the contents are known. Input that breaks the rules raises EEmberDecodeError through BerFail.
 */
#include "lib/emberplus/EmberBer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace skarvel {

namespace {

[[noreturn]] void BerFail(const std::string& iText) { throw EEmberDecodeError(iText); }

// char may be signed; without the cast a byte such as 0x80 would widen to a negative number.
uint8_t BerByte(std::string_view iBytes, size_t iPos) { return static_cast<uint8_t>(iBytes[iPos]); }

// Reads one TLV at iPos of iBytes; iDepth is the level of that TLV.
TBerTLV BerReadTLV(std::string_view iBytes, size_t& ioPos, int iDepth) {
  // Bounds the recursion that nested indefinite lengths cause below.
  if (iDepth > kBerMaxDepth) BerFail("BER nesting deeper than " + std::to_string(kBerMaxDepth) + " levels");
  size_t pos = ioPos;
  if (pos >= iBytes.size()) BerFail("BER value cut off before its tag");
  const uint8_t first = BerByte(iBytes, pos++);
  TBerTLV tlv;
  // The top two bits hold the class, the next one the constructed flag, the low five the number:
  // 0xA1 is class 0x80, constructed, number 1.
  tlv.Tag.Class = static_cast<TBerClass>(first & 0xC0);
  tlv.Constructed = (first & 0x20) != 0;
  uint32_t number = first & 0x1F;
  // All five bits set means that the number follows in groups of seven bits, high group first,
  // with the top bit set on all but the last: 0x81 0x00 is 128.
  if (number == 0x1F) {
    number = 0;
    for (int i = 0;; ++i) {
      if (pos >= iBytes.size()) BerFail("BER tag cut off");
      if (i >= 5) BerFail("BER tag number too large");
      const uint8_t b = BerByte(iBytes, pos++);
      // Tested before the shift, which would otherwise push bits out of the 32.
      if (number > (0xFFFFFFFFu >> 7)) BerFail("BER tag number too large");
      number = (number << 7) | (b & 0x7F);
      if (!(b & 0x80)) break;
    }
  }
  tlv.Tag.Number = number;
  if (pos >= iBytes.size()) BerFail("BER value cut off before its length");
  const uint8_t lengthByte = BerByte(iBytes, pos++);
  if (lengthByte == 0x80) {
    // Indefinite: the contents run up to the end-of-contents octets.
    if (!tlv.Constructed) BerFail("BER primitive value with indefinite length");
    const size_t start = pos;
    for (;;) {
      // Looked for only where a value could begin. Two zero bytes inside a nested value do not
      // count, because the call below steps over that value whole.
      if (pos + 2 <= iBytes.size() && iBytes[pos] == 0 && iBytes[pos + 1] == 0) {
        tlv.Content = iBytes.substr(start, pos - start);
        // The caller's position moves only on success; a throw leaves it at the start of the
        // value.
        ioPos = pos + 2;
        return tlv;
      }
      if (pos >= iBytes.size()) BerFail("BER value of indefinite length without its end");
      // The nested value is read only to find where it ends; its result is dropped.
      BerReadTLV(iBytes, pos, iDepth + 1);
    }
  }
  size_t length = lengthByte;
  if (lengthByte & 0x80) {
    // In the long form the low seven bits count the length bytes that follow: 0x82 0x01 0x2C is
    // 300.
    const int count = lengthByte & 0x7F;
    if (count > 8 || lengthByte == 0xFF) BerFail("BER length of " + std::to_string(count) + " bytes");
    length = 0;
    for (int i = 0; i < count; ++i) {
      if (pos >= iBytes.size()) BerFail("BER length cut off");
      if (length > (SIZE_MAX >> 8)) BerFail("BER length too large");
      length = (length << 8) | BerByte(iBytes, pos++);
    }
  }
  // pos is never beyond the size here, so the subtraction cannot wrap, whereas pos + length could.
  if (length > iBytes.size() - pos)
    BerFail("BER length " + std::to_string(length) + " runs past the end (" + std::to_string(iBytes.size() - pos) +
            " bytes left)");
  tlv.Content = iBytes.substr(pos, length);
  ioPos = pos + length;
  return tlv;
}

// Position of the highest set bit, counted from 1: 5 gives 3, and 0 gives 0.
int BerBitLength(uint64_t iValue) {
  int bits = 0;
  while (iValue) {
    ++bits;
    iValue >>= 1;
  }
  return bits;
}

}  // namespace

// Throws at the end of the bytes, so callers test AtEnd first.
TBerTLV TBerReader::Next() { return BerReadTLV(fBytes, fPos, fDepth); }

// The new reader sees only the contents of iTLV, one level deeper; this reader keeps its position.
TBerReader TBerReader::Enter(const TBerTLV& iTLV) const {
  if (!iTLV.Constructed) BerFail("BER value expected to be constructed");
  if (fDepth + 1 > kBerMaxDepth) BerFail("BER nesting deeper than " + std::to_string(kBerMaxDepth) + " levels");
  return TBerReader(iTLV.Content, fDepth + 1);
}

int64_t BerDecodeInteger(std::string_view iContent) {
  if (iContent.empty()) BerFail("BER integer without contents");
  // Drops leading bytes that merely repeat the sign. 0x00 before a byte below 0x80 may go; before
  // 0x80 or more it is needed, and the value does not fit.
  while (iContent.size() > 8) {
    const uint8_t lead = BerByte(iContent, 0);
    const uint8_t next = BerByte(iContent, 1);
    if (!((lead == 0 && !(next & 0x80)) || (lead == 0xFF && (next & 0x80)))) BerFail("BER integer beyond 64 bits");
    iContent.remove_prefix(1);
  }
  // Starting with all ones for a negative number extends the sign: 0xFF gives -1, while 0x00 0x80
  // gives 128.
  uint64_t value = (BerByte(iContent, 0) & 0x80) ? ~uint64_t(0) : 0;
  for (char c : iContent) value = (value << 8) | static_cast<uint8_t>(c);
  return static_cast<int64_t>(value);
}

double BerDecodeReal(std::string_view iContent) {
  // A real without contents is how BER writes zero, and TBerWriter::Real does the same.
  if (iContent.empty()) return 0.0;
  const uint8_t preamble = BerByte(iContent, 0);
  // The top bit marks the binary form; without it, 0x40 marks a special value and anything else
  // decimal text.
  if (!(preamble & 0x80)) {
    if (preamble & 0x40) {
      if (iContent.size() != 1) BerFail("BER special real with contents");
      switch (preamble) {
        case 0x40: return HUGE_VAL;
        case 0x41: return -HUGE_VAL;
        case 0x42: return NAN;
        case 0x43: return -0.0;
        default: BerFail("BER special real " + std::to_string(preamble));
      }
    }
    // Decimal forms: the characters of the number.
    std::string text(iContent.substr(1));
    for (char& c : text)
      if (c == ',') c = '.';
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so the whole text must have been
    // consumed.
    if (text.empty() || end != text.c_str() + text.size()) BerFail("BER decimal real that is no number");
    return value;
  }
  const bool negative = (preamble & 0x40) != 0;
  const int base = (preamble >> 4) & 3;
  if (base == 3) BerFail("BER real with a reserved base");
  const int scale = (preamble >> 2) & 3;
  size_t pos = 1;
  // The low two bits 0 to 2 mean one to three exponent bytes; 3 means that the next byte holds the
  // count.
  size_t exponentLength = static_cast<size_t>(preamble & 3) + 1;
  if ((preamble & 3) == 3) {
    if (pos >= iContent.size()) BerFail("BER real cut off");
    exponentLength = BerByte(iContent, pos++);
  }
  if (exponentLength == 0 || exponentLength > 4 || iContent.size() - pos < exponentLength)
    BerFail("BER real with a bad exponent");
  uint64_t raw = 0;
  for (size_t i = 0; i < exponentLength; ++i) raw = (raw << 8) | BerByte(iContent, pos++);
  const int bits = static_cast<int>(exponentLength * 8);
  // The exponent is in two's complement: the single byte 0xFE is 254 - 256 = -2.
  int64_t exponent = (raw & (uint64_t(1) << (bits - 1))) ? static_cast<int64_t>(raw) - (int64_t(1) << bits) : static_cast<int64_t>(raw);
  std::string_view mantissaBytes = iContent.substr(pos);
  if (mantissaBytes.empty()) BerFail("BER real without its mantissa");
  while (!mantissaBytes.empty() && mantissaBytes[0] == 0) mantissaBytes.remove_prefix(1);
  if (mantissaBytes.size() > 8) BerFail("BER real mantissa beyond 64 bits");
  uint64_t mantissa = 0;
  for (char c : mantissaBytes) mantissa = (mantissa << 8) | static_cast<uint8_t>(c);
  // Leaves before the shift is computed, as zero has no highest bit, and keeps the sign.
  if (mantissa == 0) return negative ? -0.0 : 0.0;
  // Turns the exponent into one of base 2: bases 2, 8 and 16 are worth 1, 3 and 4 bits a step.
  exponent *= base == 0 ? 1 : base == 1 ? 3 : 4;
  // The mantissa stands for 1.xxx: its highest bit is the units bit.
  const int64_t shift = exponent + scale - (BerBitLength(mantissa) - 1);
  // Mantissa 5 (binary 101) with exponent 2 gives shift 2 - 2 = 0 and so 5. The clamp keeps the
  // shift within int; 4000 either way already lies outside the range of a double, so the result is
  // infinity or zero just the same.
  const double value = std::ldexp(static_cast<double>(mantissa), static_cast<int>(std::clamp<int64_t>(shift, -4000, 4000)));
  return negative ? -value : value;
}

// Exactly one byte, and any non-zero value of it is true.
bool BerDecodeBoolean(std::string_view iContent) {
  if (iContent.size() != 1) BerFail("BER boolean of " + std::to_string(iContent.size()) + " bytes");
  return iContent[0] != 0;
}

// Each part is a run of seven-bit groups: 0x03 0x81 0x00 gives 3 and 128. Empty contents give an
// empty path.
std::vector<uint32_t> BerDecodeRelativeOID(std::string_view iContent) {
  std::vector<uint32_t> path;
  uint64_t value = 0;
  bool open = false;
  for (char c : iContent) {
    const uint8_t b = static_cast<uint8_t>(c);
    value = (value << 7) | (b & 0x7F);
    // Checked after every group, so the 64-bit value cannot overflow before the test.
    if (value > 0xFFFFFFFFu) BerFail("BER relative OID part beyond 32 bits");
    open = (b & 0x80) != 0;
    if (!open) {
      path.push_back(static_cast<uint32_t>(value));
      value = 0;
    }
  }
  // The last byte announced another one.
  if (open) BerFail("BER relative OID cut off");
  return path;
}

// Returns the first value inside an explicitly tagged field; iDepth is the level of the field
// itself. Anything after that first value is not looked at.
TBerTLV BerUnwrap(const TBerTLV& iOuter, int iDepth) {
  TBerReader reader(iOuter.Content, iDepth + 1);
  if (!iOuter.Constructed) BerFail("BER field without its value");
  if (reader.AtEnd()) BerFail("BER field without its value");
  return reader.Next();
}

int64_t BerReadInteger(const TBerTLV& iOuter, int iDepth) {
  const TBerTLV inner = BerUnwrap(iOuter, iDepth);
  if (inner.Tag != BerUniversal(kBerInteger)) BerFail("BER integer expected");
  return BerDecodeInteger(inner.Content);
}

std::string BerReadString(const TBerTLV& iOuter, int iDepth) {
  const TBerTLV inner = BerUnwrap(iOuter, iDepth);
  // Any primitive universal value is taken, not just a UTF-8 string.
  if (inner.Constructed || inner.Tag.Class != bcUniversal) BerFail("BER string expected");
  return std::string(inner.Content);
}

bool BerReadBoolean(const TBerTLV& iOuter, int iDepth) {
  const TBerTLV inner = BerUnwrap(iOuter, iDepth);
  if (inner.Tag != BerUniversal(kBerBoolean)) BerFail("BER boolean expected");
  return BerDecodeBoolean(inner.Content);
}

std::vector<uint32_t> BerReadRelativeOID(const TBerTLV& iOuter, int iDepth) {
  const TBerTLV inner = BerUnwrap(iOuter, iDepth);
  if (inner.Tag != BerUniversal(kBerRelativeOID)) BerFail("BER relative OID expected");
  return BerDecodeRelativeOID(inner.Content);
}

// ------------------------------------------------------------------ writer

void TBerWriter::WriteTag(TBerTag iTag, bool iConstructed) {
  const uint8_t head = static_cast<uint8_t>(iTag.Class | (iConstructed ? 0x20 : 0));
  // 31 itself needs the long form, because those five bits set are its mark.
  if (iTag.Number < 31) {
    fBytes.push_back(static_cast<char>(head | iTag.Number));
    return;
  }
  fBytes.push_back(static_cast<char>(head | 0x1F));
  char groups[5];
  int count = 0;
  uint32_t number = iTag.Number;
  // Groups come out low first and are written back to front; 128 becomes 0x81 0x00. The do loop
  // gives even zero a group.
  do {
    groups[count++] = static_cast<char>(number & 0x7F);
    number >>= 7;
  } while (number);
  for (int i = count - 1; i >= 0; --i) fBytes.push_back(static_cast<char>(groups[i] | (i ? 0x80 : 0)));
}

// Up to 127 the length is its own byte; 200 becomes 0x81 0xC8.
void TBerWriter::WriteLength(size_t iLength) {
  if (iLength < 0x80) {
    fBytes.push_back(static_cast<char>(iLength));
    return;
  }
  char bytes[8];
  int count = 0;
  while (iLength) {
    bytes[count++] = static_cast<char>(iLength & 0xFF);
    iLength >>= 8;
  }
  fBytes.push_back(static_cast<char>(0x80 | count));
  for (int i = count - 1; i >= 0; --i) fBytes.push_back(bytes[i]);
}

void TBerWriter::Begin(TBerTag iTag) {
  WriteTag(iTag, true);
  // Remembers where the contents start, which is where End will insert the length.
  fOpen.push_back(fBytes.size());
}

// Closes the innermost open value. The insertion shifts only bytes behind start, so the positions
// of outer values stay right, and their lengths, taken later, include the bytes added here.
// Calling it without an open Begin is not allowed, as fOpen would be empty.
void TBerWriter::End() {
  const size_t start = fOpen.back();
  fOpen.pop_back();
  size_t length = fBytes.size() - start;
  char encoded[9];
  size_t count = 0;
  if (length < 0x80) {
    encoded[count++] = static_cast<char>(length);
  } else {
    char bytes[8];
    int n = 0;
    for (; length; length >>= 8) bytes[n++] = static_cast<char>(length & 0xFF);
    encoded[count++] = static_cast<char>(0x80 | n);
    for (int i = n - 1; i >= 0; --i) encoded[count++] = bytes[i];
  }
  fBytes.insert(start, encoded, count);
}

void TBerWriter::Integer(int64_t iValue) {
  WriteTag(BerUniversal(kBerInteger), false);
  int count = 8;
  // Finds the fewest bytes that keep the sign. The shift leaves the top byte and the sign bit
  // below it; all zeros or all ones there make that byte superfluous. 127 and -128 take one byte,
  // 128 takes two (0x00 0x80).
  while (count > 1) {
    const int64_t top = iValue >> ((count - 1) * 8 - 1);
    if (top != 0 && top != -1) break;
    --count;
  }
  WriteLength(static_cast<size_t>(count));
  for (int i = count - 1; i >= 0; --i) fBytes.push_back(static_cast<char>((iValue >> (i * 8)) & 0xFF));
}

void TBerWriter::Real(double iValue) {
  WriteTag(BerUniversal(kBerReal), false);
  if (std::isnan(iValue)) {
    WriteLength(1);
    fBytes.push_back(0x42);
    return;
  }
  if (std::isinf(iValue)) {
    WriteLength(1);
    fBytes.push_back(iValue > 0 ? 0x40 : 0x41);
    return;
  }
  // Both zeros are written without contents and read back as 0.0.
  if (iValue == 0.0) {
    WriteLength(0);
    return;
  }
  int exponent2 = 0;
  const double fraction = std::frexp(std::fabs(iValue), &exponent2);  // [0.5, 1)
  // A double carries 53 significant bits, so this scaling is exact.
  uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));  // units bit at bit 52
  // frexp yields 0.5 up to 1, but the units bit must be the highest, hence one less. 5.0 is 0.625
  // * 2^3: exponent 2, mantissa 5 once its trailing zero bits are dropped, which BerDecodeReal
  // turns back into 5. Dropping them changes nothing, as the highest bit stays the units bit.
  const int64_t exponent = exponent2 - 1;
  while ((mantissa & 0xFF) == 0) mantissa >>= 8;
  while ((mantissa & 1) == 0) mantissa >>= 1;
  std::string exponentBytes;
  {
    int count = 4;
    while (count > 1) {
      const int64_t top = exponent >> ((count - 1) * 8 - 1);
      if (top != 0 && top != -1) break;
      --count;
    }
    for (int i = count - 1; i >= 0; --i) exponentBytes.push_back(static_cast<char>((exponent >> (i * 8)) & 0xFF));
  }
  std::string mantissaBytes;
  for (uint64_t m = mantissa; m; m >>= 8) mantissaBytes.insert(mantissaBytes.begin(), static_cast<char>(m & 0xFF));
  WriteLength(1 + exponentBytes.size() + mantissaBytes.size());
  // Sign bit and exponent length minus one, with base 2 and no scale. A double's exponent fits in
  // two bytes, so the length code 3, which has another meaning, does not arise.
  fBytes.push_back(static_cast<char>(0x80 | (iValue < 0 ? 0x40 : 0) | (exponentBytes.size() - 1)));
  fBytes += exponentBytes;
  fBytes += mantissaBytes;
}

void TBerWriter::Boolean(bool iValue) {
  WriteTag(BerUniversal(kBerBoolean), false);
  WriteLength(1);
  fBytes.push_back(iValue ? static_cast<char>(0xFF) : 0);
}

void TBerWriter::UTF8String(std::string_view iValue) {
  WriteTag(BerUniversal(kBerUTF8String), false);
  // Counts bytes, not characters; the text is not checked for valid UTF-8.
  WriteLength(iValue.size());
  fBytes.append(iValue);
}

void TBerWriter::OctetString(std::string_view iValue) {
  WriteTag(BerUniversal(kBerOctetString), false);
  WriteLength(iValue.size());
  fBytes.append(iValue);
}

void TBerWriter::Null() {
  WriteTag(BerUniversal(kBerNull), false);
  WriteLength(0);
}

void TBerWriter::RelativeOID(const std::vector<uint32_t>& iPath) {
  // Built aside first, because the length must be written ahead of the contents.
  std::string bytes;
  for (uint32_t part : iPath) {
    char groups[5];
    int count = 0;
    do {
      groups[count++] = static_cast<char>(part & 0x7F);
      part >>= 7;
    } while (part);
    for (int i = count - 1; i >= 0; --i) bytes.push_back(static_cast<char>(groups[i] | (i ? 0x80 : 0)));
  }
  WriteTag(BerUniversal(kBerRelativeOID), false);
  WriteLength(bytes.size());
  fBytes += bytes;
}

// Wraps the value in a context tag of its own, the form that BerReadInteger takes apart; the other
// Context methods pair with their readers likewise.
void TBerWriter::ContextInteger(uint32_t iTag, int64_t iValue) {
  Begin(BerContext(iTag));
  Integer(iValue);
  End();
}

void TBerWriter::ContextString(uint32_t iTag, std::string_view iValue) {
  Begin(BerContext(iTag));
  UTF8String(iValue);
  End();
}

void TBerWriter::ContextBoolean(uint32_t iTag, bool iValue) {
  Begin(BerContext(iTag));
  Boolean(iValue);
  End();
}

void TBerWriter::ContextRelativeOID(uint32_t iTag, const std::vector<uint32_t>& iPath) {
  Begin(BerContext(iTag));
  RelativeOID(iPath);
  End();
}

}  // namespace skarvel
