#pragma once
// BER as the console control protocol uses it: tags of any number and class,
// definite and indefinite lengths, INTEGER, REAL (mantissa read as 1.xxx
// times two to the exponent, as every peer of this protocol writes it),
// BOOLEAN, UTF8String, OCTET STRING, NULL and RELATIVE-OID. The reader checks
// every length against what is there and limits the nesting, so a hostile
// peer gets an EEmberDecodeError and nothing else.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Classes/core/Exceptions.h"

namespace skarvel {

SKARVEL_DECLARE_EXCEPTION(EEmberDecodeError, Exception);

enum TBerClass : uint8_t { bcUniversal = 0x00, bcApplication = 0x40, bcContext = 0x80, bcPrivate = 0xC0 };

enum TBerUniversal : uint32_t {
  kBerBoolean = 1,
  kBerInteger = 2,
  kBerOctetString = 4,
  kBerNull = 5,
  kBerReal = 9,
  kBerUTF8String = 12,
  kBerRelativeOID = 13,
  kBerSequence = 16,
  kBerSet = 17,
};

struct TBerTag {
  TBerClass Class = bcUniversal;
  uint32_t Number = 0;
  bool operator==(const TBerTag&) const = default;
};
constexpr TBerTag BerContext(uint32_t iNumber) { return {bcContext, iNumber}; }
constexpr TBerTag BerApplication(uint32_t iNumber) { return {bcApplication, iNumber}; }
constexpr TBerTag BerUniversal(uint32_t iNumber) { return {bcUniversal, iNumber}; }

// One decoded tag-length-value; Content points into the caller's bytes.
struct TBerTLV {
  TBerTag Tag;
  bool Constructed = false;
  std::string_view Content;
};

// The deepest nesting the reader follows.
constexpr int kBerMaxDepth = 48;

// Walks the TLVs of one constructed value (or of a whole buffer) in order.
class TBerReader {
public:
  explicit TBerReader(std::string_view iBytes, int iDepth = 0) : fBytes(iBytes), fDepth(iDepth) {}
  bool AtEnd() const { return fPos >= fBytes.size(); }
  // The next TLV; raises EEmberDecodeError on bad or cut-off input.
  TBerTLV Next();
  // A reader on the contents of a constructed TLV, one level deeper.
  TBerReader Enter(const TBerTLV& iTLV) const;
  size_t Position() const { return fPos; }
  int Depth() const { return fDepth; }

private:
  std::string_view fBytes;
  size_t fPos = 0;
  int fDepth = 0;
};

// Universal values from a TLV's contents (the tag is checked by the caller).
int64_t BerDecodeInteger(std::string_view iContent);
double BerDecodeReal(std::string_view iContent);
bool BerDecodeBoolean(std::string_view iContent);
std::vector<uint32_t> BerDecodeRelativeOID(std::string_view iContent);

// The single universal value inside an explicit context tag.
TBerTLV BerUnwrap(const TBerTLV& iOuter, int iDepth);
int64_t BerReadInteger(const TBerTLV& iOuter, int iDepth);
std::string BerReadString(const TBerTLV& iOuter, int iDepth);
bool BerReadBoolean(const TBerTLV& iOuter, int iDepth);
std::vector<uint32_t> BerReadRelativeOID(const TBerTLV& iOuter, int iDepth);

// Writes BER with definite lengths; constructed values are opened with Begin
// and closed with End, which fills in their length.
class TBerWriter {
public:
  std::string& Bytes() { return fBytes; }
  void Begin(TBerTag iTag);
  void End();
  void WriteTag(TBerTag iTag, bool iConstructed);
  void WriteLength(size_t iLength);
  void Integer(int64_t iValue);
  void Real(double iValue);
  void Boolean(bool iValue);
  void UTF8String(std::string_view iValue);
  void OctetString(std::string_view iValue);
  void Null();
  void RelativeOID(const std::vector<uint32_t>& iPath);
  // [n] EXPLICIT around one universal value.
  void ContextInteger(uint32_t iTag, int64_t iValue);
  void ContextString(uint32_t iTag, std::string_view iValue);
  void ContextBoolean(uint32_t iTag, bool iValue);
  void ContextRelativeOID(uint32_t iTag, const std::vector<uint32_t>& iPath);

private:
  std::string fBytes;
  std::vector<size_t> fOpen;
};

}  // namespace skarvel
