/*
 * Holds JSON values as a tree of shared nodes and turns that tree into text and back. Reading goes
 * from a string, stream or file through one strict parser, whose events build the nodes bottom up;
 * writing walks the nodes recursively and appends to a single string, compact or indented. Arrays
 * and objects hold shared pointers to their items, so one node can sit in several containers and a
 * change to it shows in each. Items are never null, since the adding methods check or create them,
 * and the writers and comparisons rely on that. Objects keep members in insertion order with
 * unique names, and a large object has a name index that must follow each change of position.
 */
#include "Classes/objects/PersistentStorage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <istream>
#include <limits>
#include <ostream>

#include <boost/json/basic_parser_impl.hpp>

#include "Classes/core/Exceptions.h"
#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

constexpr const char* cUnexpectedJSON = "Unexpected JSON value class";
constexpr std::string_view cIndentUnit = "  ";
// Deep enough for any real document, shallow enough that hostile input cannot
// exhaust the stack of the recursive parser and writers.
constexpr std::size_t cMaxJSONDepth = 1000;
// Size of the stack buffer for one read, both from a stream and from a file; the text itself may
// be longer.
constexpr std::size_t cReadBufferSize = 4096;

[[noreturn]] void RaiseNotSupported() { throw EIntfCastError("Interface not supported"); }

// Guards the rule that containers hold no null pointers. Without it the null would surface only
// later, when a writer or a comparison dereferences the item. A JSON null is a node of its own and
// passes.
void CheckAssigned(const IPersistentStoragePtr& iItem) {
  if (!iItem) AssertionFailure("PersistentStorage", __LINE__, "A persistent value must not be nil");
}

// Gives nullptr for an implementation of the interface that does not derive from
// TPersistentStorage; the two writers below then fall back to the public AsJSon.
const TPersistentStorage* AsNode(const IPersistentStoragePtr& iItem) {
  return dynamic_cast<const TPersistentStorage*>(iItem.get());
}

// Our own nodes append straight to ioText and know their indent. AsJSon has no parameter for the
// current indent, so a foreign item is asked for its compact form, which needs none.
void WriteItemIndented(std::string& ioText, const IPersistentStoragePtr& iItem, const std::string& iIndent,
                       std::string_view iIndentUnit, bool iEscape) {
  if (const TPersistentStorage* node = AsNode(iItem)) node->WriteIndentedJSON(ioText, iIndent, iIndentUnit, iEscape);
  else ioText += iItem->AsJSon(false, iEscape);  // a foreign implementation
}

void WriteItemCompact(std::string& ioText, const IPersistentStoragePtr& iItem, bool iEscape) {
  if (const TPersistentStorage* node = AsNode(iItem)) node->WriteCompactJSON(ioText, iEscape);
  else ioText += iItem->AsJSon(false, iEscape);
}

// Strict UTF-8 decoding; a malformed byte yields U+FFFD and is skipped alone.
std::size_t DecodeUTF8(std::string_view iText, std::size_t iPos, uint32_t& oCodePoint) {
  // Positions past the end read as 0. That is no continuation byte and lies below every lower
  // bound used here, so a sequence cut off by the end of the text counts as malformed and needs no
  // separate length check.
  auto byte = [&](std::size_t i) -> unsigned { return i < iText.size() ? static_cast<unsigned char>(iText[i]) : 0u; };
  auto cont = [&](std::size_t i) { return (byte(i) & 0xC0u) == 0x80u; };
  unsigned b0 = byte(iPos);
  oCodePoint = 0xFFFD;
  // Leads C0 and C1 are left out because they could only encode characters that fit in one byte.
  // The function is meant for bytes from 0x80 up: an ASCII byte falls through to the end and gives
  // U+FFFD.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(iPos + 1)) return 1;
    oCodePoint = ((b0 & 0x1Fu) << 6) | (byte(iPos + 1) & 0x3Fu);
    return 2;
  }
  // Three bytes carry 4 + 6 + 6 bits. E2 82 AC gives 0x2000 + 0x80 + 0x2C = U+20AC. On failure
  // only 1 is returned, so the following bytes are examined again as possible starts.
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    unsigned b1 = byte(iPos + 1);
    unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;  // no overlongs, no surrogates
    if (b1 < lo || b1 > hi || !cont(iPos + 2)) return 1;
    oCodePoint = ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (byte(iPos + 2) & 0x3Fu);
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    unsigned b1 = byte(iPos + 1);
    // After F0 a second byte below 0x90 would be an overlong form, and after F4 one above 0x8F
    // would pass U+10FFFF, the last code point. Leads from F5 up are refused for the same reason.
    unsigned lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (b1 < lo || b1 > hi || !cont(iPos + 2) || !cont(iPos + 3)) return 1;
    oCodePoint = ((b0 & 0x07u) << 18) | ((b1 & 0x3Fu) << 12) | ((byte(iPos + 2) & 0x3Fu) << 6) |
                 (byte(iPos + 3) & 0x3Fu);
    return 4;
  }
  return 1;
}

void AppendUnicodeEscape(std::string& ioText, unsigned iCodeUnit) {
  static constexpr char cHex[] = "0123456789ABCDEF";
  ioText += "\\u";
  ioText += cHex[(iCodeUnit >> 12) & 0xF];
  ioText += cHex[(iCodeUnit >> 8) & 0xF];
  ioText += cHex[(iCodeUnit >> 4) & 0xF];
  ioText += cHex[iCodeUnit & 0xF];
}

// Rounds halves to the even neighbour whatever the FPU rounding mode; values
// without an int64 counterpart saturate (NaN gives 0) instead of being undefined.
int64_t RoundToInt64(double iValue) {
  if (std::isnan(iValue)) return 0;
  double r = std::round(iValue);  // halves away from zero
  // Only exact halves come here. Halving, rounding and doubling always lands on an even number:
  // 2.5 gives 2 * round(1.25) = 2, and 3.5 gives 2 * round(1.75) = 4.
  if (std::fabs(iValue - std::trunc(iValue)) == 0.5) r = 2.0 * std::round(iValue / 2.0);
  // The bound is 2^63, because the largest int64 has no exact double. The value 2^63 itself is
  // already too large, hence >=, while -2^63 still fits, hence the strict < in the next test.
  if (r >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (r < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(r);
}

// The error number comes in as an argument because errno may have been changed by later calls,
// such as closing the file, before the message is built.
[[noreturn]] void RaiseOSError(const char* iFormat, const std::string& iFilename, int iError) {
  throw EFileError(std::string(iFormat) + " \"" + iFilename + "\". " + std::strerror(iError));
}


// Builds the tree straight from the parser's events: members arrive in text
// order and go through Add, so a repeated name keeps its first place and its
// last value.
class TTreeBuilder {
public:
  // The parser requires these four limits of its handler. The largest size_t means that no length
  // limit applies; only the nesting depth is bounded, through the parse options.
  static constexpr std::size_t max_array_size = std::size_t(-1);
  static constexpr std::size_t max_object_size = std::size_t(-1);
  static constexpr std::size_t max_string_size = std::size_t(-1);
  static constexpr std::size_t max_key_size = std::size_t(-1);
  using error_code = boost::json::error_code;
  using string_view = boost::json::string_view;

  // The finished root. It stays null until the outermost value is complete, which ParseJSON
  // checks.
  IPersistentStoragePtr fResult;

  bool on_document_begin(error_code&) { return true; }
  bool on_document_end(error_code&) { return true; }
  bool on_array_begin(error_code&) {
    // A container is not attached to its parent yet; it waits on the stack until its end event,
    // when Close hands it over.
    auto node = std::make_shared<TPersistentArray>();
    fStack.push_back({node, node.get(), nullptr, {}});
    return true;
  }
  bool on_array_end(std::size_t, error_code&) { return Close(); }
  bool on_object_begin(error_code&) {
    auto node = std::make_shared<TPersistentObject>();
    fStack.push_back({node, nullptr, node.get(), {}});
    return true;
  }
  bool on_object_end(std::size_t, error_code&) { return Close(); }
  // The parser may deliver a string in pieces. The parts gather in fText and on_string brings the
  // last one, so the value is complete only there.
  bool on_string_part(string_view s, std::size_t, error_code&) {
    fText.append(s.data(), s.size());
    return true;
  }
  bool on_string(string_view s, std::size_t, error_code&) {
    fText.append(s.data(), s.size());
    // After the move the content of fText is unspecified, so it is cleared before the next string
    // or key starts to gather in it.
    Put(std::make_shared<TPersistentString>(std::move(fText)));
    fText.clear();
    return true;
  }
  bool on_key_part(string_view s, std::size_t, error_code&) {
    fText.append(s.data(), s.size());
    return true;
  }
  bool on_key(string_view s, std::size_t, error_code&) {
    fText.append(s.data(), s.size());
    // The key is kept in the level of its own object, not in one shared field. In {"a":{"b":1}}
    // the outer level still holds "a" when the inner object closes and has to be added under that
    // name.
    fStack.back().Key = std::move(fText);
    fText.clear();
    return true;
  }
  // The pieces of a number can be ignored, since the final event brings the parsed value.
  bool on_number_part(string_view, error_code&) { return true; }
  // Every number becomes a double, whichever of the three events brings it. Whole numbers beyond
  // 2^53 therefore keep only the nearest double: 9007199254740993 is stored as 9007199254740992.
  bool on_int64(int64_t i, string_view, error_code&) { return PutNumber(static_cast<double>(i)); }
  bool on_uint64(uint64_t u, string_view, error_code&) { return PutNumber(static_cast<double>(u)); }
  bool on_double(double d, string_view, error_code&) { return PutNumber(d); }
  bool on_bool(bool b, error_code&) {
    Put(std::make_shared<TPersistentBoolean>(b));
    return true;
  }
  bool on_null(error_code&) {
    Put(std::make_shared<TPersistentNull>());
    return true;
  }
  bool on_comment_part(string_view, error_code&) { return true; }
  bool on_comment(string_view, error_code&) { return true; }

private:
  // One open container. Node owns it, and exactly one of Array and Object points to that same node
  // with its concrete type, which spares a cast for each item added. Key is used by objects alone.
  struct TLevel {
    IPersistentStoragePtr Node;
    TPersistentArray* Array;
    TPersistentObject* Object;
    std::string Key;
  };
  std::vector<TLevel> fStack;
  // Shared by strings and keys, which is possible because the parser is never inside both at once.
  // It is empty between them.
  std::string fText;

  bool PutNumber(double iValue) {
    Put(std::make_shared<TPersistentNumber>(iValue));
    return true;
  }
  // Hands a complete value to where it belongs: the innermost open container, or the result when
  // none is open. For an object the preceding on_key has already set the name.
  void Put(IPersistentStoragePtr iNode) {
    if (fStack.empty()) fResult = std::move(iNode);
    else if (fStack.back().Array) fStack.back().Array->Add(iNode);
    else fStack.back().Object->Add(fStack.back().Key, iNode);
  }
  bool Close() {
    // The node is taken out before pop_back, which destroys the level. The pop must come before
    // Put, or the container would be added to itself instead of to its parent.
    IPersistentStoragePtr node = std::move(fStack.back().Node);
    fStack.pop_back();
    Put(std::move(node));
    return true;
  }
};

IPersistentStoragePtr ParseJSON(std::string_view iJSON) {
  boost::json::parse_options options;
  options.max_depth = cMaxJSONDepth;
  boost::json::basic_parser<TTreeBuilder> parser(options);
  boost::json::error_code ec;
  // The false says that no more input follows, so an unfinished text is an error at once rather
  // than a wait for the next piece.
  std::size_t used = parser.write_some(false, iJSON.data(), iJSON.size(), ec);
  // The parser can stop after a complete value with text left over, as in "1 2", so the consumed
  // length is checked as well. All failures raise the same exception, without the position or the
  // parser's own message.
  if (ec || !parser.done() || used != iJSON.size() || !parser.handler().fResult) throw EJSONError(cUnexpectedJSON);
  return std::move(parser.handler().fResult);
}

IPersistentStoragePtr ParseUTF8Bytes(std::string_view iBytes) {
  // Drops a leading UTF-8 byte order mark, which is not part of JSON. The stream and file readers
  // come through here; JSONToPersistentStorage goes to ParseJSON directly and does not remove one.
  if (iBytes.starts_with("\xEF\xBB\xBF")) iBytes.remove_prefix(3);
  return ParseJSON(iBytes);
}

}  // namespace

// ---------------------------------------------------------------------------
// Text forms

std::string FloatToStrGeneral(double iValue, std::string_view iDecimalSeparator) {
  if (std::isnan(iValue)) return "NAN";
  if (std::isinf(iValue)) return iValue < 0 ? "-INF" : "INF";
  // 15 significant digits, correctly rounded, as d.dddddddddddddde±x
  char buffer[40];
  // Precision 14 means one digit before the point and 14 after it. 1234.5 gives
  // 1.23450000000000e+03, from which the digits and the exponent are taken apart below. Rounding
  // to 15 digits also turns 0.1 + 0.2 into 0.3.
  auto [end, errc] = std::to_chars(buffer, buffer + sizeof buffer, iValue, std::chars_format::scientific, 14);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  std::size_t e = text.find('e');
  std::string digits(1, text[0]);
  // Skips the first digit and the point, leaving all 15 digits in a row without a separator.
  digits.append(text.substr(2, e - 2));
  int exponent = 0;
  std::string_view exponentText = text.substr(e + 1);
  bool negativeExponent = exponentText.front() == '-';
  // The exponent always has a sign here, and it is removed in both cases because from_chars does
  // not accept a plus.
  exponentText.remove_prefix(1);
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
  if (negativeExponent) exponent = -exponent;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Tested before the sign is written, so -0.0 also gives "0". The trimming above keeps at least
  // one digit, so a zero is exactly "0" by now.
  if (digits == "0") return "0";  // a zero has no sign

  std::string result = negative ? "-" : "";
  // Plain notation for exponents -4 to 14, the E form outside. 1E14 is thus written as
  // 100000000000000, but 1E15 stays 1E15, and 0.000015 becomes 1.5E-5.
  if (exponent >= -4 && exponent < 15) {
    if (exponent >= 0) {
      std::size_t integerDigits = static_cast<std::size_t>(exponent) + 1;
      // Puts back trailing zeros that were trimmed but belong to the whole part: 1200 has digits
      // "12" and exponent 3, so it needs four digits. For 1234.5 the digits "12345" split after
      // the fourth instead.
      if (digits.size() < integerDigits) digits.append(integerDigits - digits.size(), '0');
      result.append(digits, 0, integerDigits);
      if (digits.size() > integerDigits) {
        result += iDecimalSeparator;
        result.append(digits, integerDigits);
      }
    } else {
      result += '0';
      result += iDecimalSeparator;
      // One zero already stands before the separator, so one fewer than the exponent follows it:
      // 0.00012 has exponent -4 and gets three zeros, then "12".
      result.append(static_cast<std::size_t>(-exponent - 1), '0');
      result += digits;
    }
  } else {
    result += digits[0];
    if (digits.size() > 1) {
      result += iDecimalSeparator;
      result.append(digits, 1);
    }
    result += 'E';
    if (exponent < 0) result += '-';
    result += std::to_string(std::abs(exponent));
  }
  return result;
}

std::string FloatToJSON(double iValue) {
  // A whole number of 15 digits at most (most numbers saved) is written as
  // the general form writes it, without its detour through the exponent.
  if (iValue == std::trunc(iValue) && std::fabs(iValue) < 1e15) {
    if (iValue == 0) return "0.0";  // a zero has no sign
    // Below 1e15 the cast to int64 is exact and the result has at most 15 digits, so 24 characters
    // are enough. 42 is written as 42.0.
    char buffer[24];
    char* end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int64_t>(iValue)).ptr;
    std::string result(buffer, end);
    result += ".0";
    return result;
  }
  std::string result = FloatToStrGeneral(iValue, ".");
  // A fraction can vanish when rounded to 15 digits: 2.0000000000000004 comes back as "2" and gets
  // its ".0" here. 1E15 already has an E and stays as it is.
  if (std::isfinite(iValue) && result.find_first_of(".E") == std::string::npos) result += ".0";
  return result;
}

void AppendJSONString(std::string& ioText, std::string_view iText, bool iEscape) {
  ioText += '"';
  std::size_t i = 0;
  while (i < iText.size()) {
    // A run of characters written as they stand goes in at once.
    std::size_t run = i;
    // Stops at the first byte that needs attention. Bytes from 0x80 up count as such only with
    // iEscape; otherwise UTF-8 text passes through unchanged.
    for (; run < iText.size(); ++run) {
      const unsigned char c = static_cast<unsigned char>(iText[run]);
      if (c == '"' || c == '\\' || c < 0x20 || (iEscape && c >= 0x80)) break;
    }
    if (run > i) {
      ioText.append(iText.data() + i, run - i);
      i = run;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(iText[i]);
    // The continue in each case belongs to the outer loop, so a character with a short escape is
    // finished here. The break of the default leaves just the switch and goes on to the code
    // below.
    switch (c) {
      case '"': ioText += "\\\""; ++i; continue;
      case '\\': ioText += "\\\\"; ++i; continue;
      case '\b': ioText += "\\b"; ++i; continue;
      case '\t': ioText += "\\t"; ++i; continue;
      case '\n': ioText += "\\n"; ++i; continue;
      case '\f': ioText += "\\f"; ++i; continue;
      case '\r': ioText += "\\r"; ++i; continue;
      default: break;
    }
    if (!iEscape || (c >= 0x20 && c < 0x80)) {
      ioText += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      AppendUnicodeEscape(ioText, c);
      ++i;
    } else {
      uint32_t codePoint;
      i += DecodeUTF8(iText, i, codePoint);
      if (codePoint >= 0x10000) {
        codePoint -= 0x10000;
        AppendUnicodeEscape(ioText, 0xD800 + (codePoint >> 10));
        AppendUnicodeEscape(ioText, 0xDC00 + (codePoint & 0x3FF));
      } else {
        AppendUnicodeEscape(ioText, codePoint);
      }
    }
  }
  ioText += '"';
}

// ---------------------------------------------------------------------------
// TPersistentStorage

IPersistentNullPtr TPersistentStorage::AsNull() {
  // The result is the same node under another interface, sharing its ownership, not a converted
  // copy. Like its siblings below it raises EIntfCastError for a node of another type, and it
  // needs a node that is owned by a shared_ptr.
  if (auto result = std::dynamic_pointer_cast<IPersistentNull>(shared_from_this())) return result;
  RaiseNotSupported();
}

IPersistentNumberPtr TPersistentStorage::AsNumber() {
  if (auto result = std::dynamic_pointer_cast<IPersistentNumber>(shared_from_this())) return result;
  RaiseNotSupported();
}

IPersistentStringPtr TPersistentStorage::AsString() {
  if (auto result = std::dynamic_pointer_cast<IPersistentString>(shared_from_this())) return result;
  RaiseNotSupported();
}

IPersistentBooleanPtr TPersistentStorage::AsBoolean() {
  if (auto result = std::dynamic_pointer_cast<IPersistentBoolean>(shared_from_this())) return result;
  RaiseNotSupported();
}

IPersistentArrayPtr TPersistentStorage::AsArray() {
  if (auto result = std::dynamic_pointer_cast<IPersistentArray>(shared_from_this())) return result;
  RaiseNotSupported();
}

IPersistentObjectPtr TPersistentStorage::AsObject() {
  if (auto result = std::dynamic_pointer_cast<IPersistentObject>(shared_from_this())) return result;
  RaiseNotSupported();
}

std::string TPersistentStorage::AsJSon(bool iIndent, bool iEscape) const {
  std::string result;
  result.reserve(256);
  // The outermost level starts with an empty indent; each container adds one unit for its items.
  if (iIndent) WriteIndentedJSON(result, std::string(), cIndentUnit, iEscape);
  else WriteCompactJSON(result, iEscape);
  return result;
}

// The whole text is built first, so an exception while writing the tree is raised before the file
// function is called. Files get the indented form, with non-ASCII characters escaped.
void TPersistentStorage::Save(const std::string& iFilename) const { SaveBytesToFileAtomic(iFilename, AsJSon(true, true)); }

IPersistentArrayPtr TPersistentStorage::CreateArray() const { return std::make_shared<TPersistentArray>(); }

IPersistentObjectPtr TPersistentStorage::CreateObject() const { return std::make_shared<TPersistentObject>(); }

// The form for leaves, which fit on one line and have no use for an indent. Arrays and objects
// override it.
void TPersistentStorage::WriteIndentedJSON(std::string& ioText, const std::string&, std::string_view,
                                           bool iEscape) const {
  WriteCompactJSON(ioText, iEscape);
}

// ---------------------------------------------------------------------------
// Leaves

IPersistentStoragePtr TPersistentNull::Clone() const { return std::make_shared<TPersistentNull>(); }

// There is no value to compare, so the type decides. A null pointer is not equal to a null node.
bool TPersistentNull::Equals(const IPersistentStoragePtr& iOther) const { return iOther && iOther->GetType() == ptNull; }

void TPersistentNull::WriteCompactJSON(std::string& ioText, bool) const { ioText += "null"; }

IPersistentStoragePtr TPersistentNumber::Clone() const { return std::make_shared<TPersistentNumber>(fValue); }

bool TPersistentNumber::Equals(const IPersistentStoragePtr& iOther) const {
  // The cast gives nullptr both for a null pointer and for a node of another type, so either
  // compares as unequal. The values must match exactly, with no tolerance, and a NaN does not even
  // equal itself.
  auto other = std::dynamic_pointer_cast<IPersistentNumber>(iOther);
  return other && other->GetValue() == fValue;
}

void TPersistentNumber::WriteCompactJSON(std::string& ioText, bool) const { ioText += FloatToJSON(fValue); }

// Halves go to the even neighbour, so 2.5 reads as 2 and 3.5 as 4, and values out of range
// saturate.
int64_t TPersistentNumber::GetIntValue() const { return RoundToInt64(fValue); }

IPersistentStoragePtr TPersistentString::Clone() const { return std::make_shared<TPersistentString>(fValue); }

bool TPersistentString::Equals(const IPersistentStoragePtr& iOther) const {
  auto other = std::dynamic_pointer_cast<IPersistentString>(iOther);
  return other && other->GetValue() == fValue;
}

void TPersistentString::WriteCompactJSON(std::string& ioText, bool iEscape) const {
  AppendJSONString(ioText, fValue, iEscape);
}

IPersistentStoragePtr TPersistentBoolean::Clone() const { return std::make_shared<TPersistentBoolean>(fValue); }

bool TPersistentBoolean::Equals(const IPersistentStoragePtr& iOther) const {
  auto other = std::dynamic_pointer_cast<IPersistentBoolean>(iOther);
  return other && other->GetValue() == fValue;
}

void TPersistentBoolean::WriteCompactJSON(std::string& ioText, bool) const { ioText += fValue ? "true" : "false"; }

// ---------------------------------------------------------------------------
// TPersistentArray

IPersistentStoragePtr TPersistentArray::Clone() const {
  auto result = std::make_shared<TPersistentArray>();
  // Copies the pointers, not the items. Adding to or deleting from the clone leaves this array
  // alone, but changing a nested array or object in place shows in both.
  result->fItems = fItems;
  return result;
}

bool TPersistentArray::Equals(const IPersistentStoragePtr& iOther) const {
  auto other = std::dynamic_pointer_cast<IPersistentArray>(iOther);
  // Comparing the counts first also keeps GetItem in the loop below within its range. Items must
  // be equal position by position.
  if (!other || other->GetCount() != GetCount()) return false;
  for (int i = 0; i < GetCount(); ++i)
    if (!fItems[static_cast<std::size_t>(i)]->Equals(other->GetItem(i))) return false;
  return true;
}

// The caller has already written the indent before the opening bracket, so only the items and the
// closing bracket are indented here. An array of the number 1 gives "[", then "1.0" two spaces in,
// then "]", each on its own line with CR LF between them.
void TPersistentArray::WriteIndentedJSON(std::string& ioText, const std::string& iIndent, std::string_view iIndentUnit,
                                         bool iEscape) const {
  std::string deeper = iIndent;
  deeper += iIndentUnit;
  ioText += "[\r\n";
  for (std::size_t i = 0; i < fItems.size(); ++i) {
    ioText += deeper;
    WriteItemIndented(ioText, fItems[i], deeper, iIndentUnit, iEscape);
    if (i + 1 < fItems.size()) ioText += ',';
    ioText += "\r\n";
  }
  ioText += iIndent;
  ioText += ']';
}

void TPersistentArray::WriteCompactJSON(std::string& ioText, bool iEscape) const {
  ioText += '[';
  for (std::size_t i = 0; i < fItems.size(); ++i) {
    if (i > 0) ioText += ',';
    WriteItemCompact(ioText, fItems[i], iEscape);
  }
  ioText += ']';
}

IPersistentStoragePtr TPersistentArray::GetItem(int iIndex) const {
  // The sign is checked before the cast to size_t, which would turn -1 into a huge index.
  if (iIndex < 0 || iIndex >= GetCount()) throw EArgumentOutOfRange("Argument out of range");
  return fItems[static_cast<std::size_t>(iIndex)];
}

// Stores the given pointer itself, so the caller and the array share the item afterwards.
void TPersistentArray::Add(const IPersistentStoragePtr& iItem) {
  CheckAssigned(iItem);
  fItems.push_back(iItem);
}

void TPersistentArray::AddIfNotEmpty(const IPersistentStoragePtr& iItem) {
  // A null pointer is an error here too; it is not treated as an empty item and skipped.
  CheckAssigned(iItem);
  if (!iItem->IsEmpty()) fItems.push_back(iItem);
}

IPersistentNumberPtr TPersistentArray::AddNumber(double iValue) {
  auto result = std::make_shared<TPersistentNumber>(iValue);
  fItems.push_back(result);
  return result;
}

IPersistentStringPtr TPersistentArray::AddString(const std::string& iValue) {
  auto result = std::make_shared<TPersistentString>(iValue);
  fItems.push_back(result);
  return result;
}

IPersistentBooleanPtr TPersistentArray::AddBoolean(bool iValue) {
  auto result = std::make_shared<TPersistentBoolean>(iValue);
  fItems.push_back(result);
  return result;
}

// The object is added while still empty and then returned, so the caller fills it in place and
// need not add it again.
IPersistentObjectPtr TPersistentArray::AddObject() {
  auto result = std::make_shared<TPersistentObject>();
  fItems.push_back(result);
  return result;
}

void TPersistentArray::Delete(int iIndex) {
  if (iIndex < 0 || iIndex >= GetCount()) throw EArgumentOutOfRange("Argument out of range");
  fItems.erase(fItems.begin() + iIndex);
}

// Removes empty items from the end only, because dropping one in the middle would shift the
// indexes of those after it. Of x, empty, y, empty, empty the first three remain.
void TPersistentArray::Truncate() {
  while (!fItems.empty() && fItems.back()->IsEmpty()) fItems.pop_back();
}

void TPersistentArray::Sort(const TPersistentComparison& iComparison) {
  // Sorted on a copy so that a throwing comparison leaves the array as it
  // was; a merge sort cannot run out of bounds on an inconsistent comparison.
  std::vector<IPersistentStoragePtr> items = fItems;
  // A negative result of the comparison puts a before b. Items that compare as equal keep their
  // previous order.
  std::stable_sort(items.begin(), items.end(),
                   [&](const IPersistentStoragePtr& a, const IPersistentStoragePtr& b) { return iComparison(a, b) < 0; });
  fItems = std::move(items);
}

IPersistentArrayEnumeratorPtr TPersistentArray::GetEnumerator() {
  return std::make_shared<TPersistentArrayEnumerator>(AsArray());
}

bool TPersistentArrayEnumerator::MoveNext() {
  // The index stops moving once it reaches the count, so further calls at the end keep returning
  // false. The count is read anew each time, so items added meanwhile are visited too.
  if (fIndex < fList->GetCount()) ++fIndex;
  return fIndex < fList->GetCount();
}

// ---------------------------------------------------------------------------
// TPersistentObject

IPersistentObjectPtr TPersistentObject::Self() {
  // The static cast suffices because the object is known to be a TPersistentObject. The result
  // shares ownership with the existing pointers.
  return std::static_pointer_cast<TPersistentObject>(shared_from_this());
}

// Returns the position in fMembers, or npos. Small objects have no index and are searched in
// order; any code that moves members must rebuild the index, or this returns wrong positions.
std::size_t TPersistentObject::Find(std::string_view iName) const {
  if (fIndex) {
    auto it = fIndex->find(iName);
    return it == fIndex->end() ? std::string::npos : it->second;
  }
  for (std::size_t i = 0; i < fMembers.size(); ++i)
    if (fMembers[i].Name == iName) return i;
  return std::string::npos;
}

void TPersistentObject::MakeIndex() {
  // Also drops an index that is no longer worthwhile after deletions have brought the object below
  // the threshold.
  if (fMembers.size() < INDEXED) {
    fIndex.reset();
    return;
  }
  // Built aside and moved in at the end, so an exception on the way leaves fIndex as it was.
  auto index = std::make_unique<TIndex>();
  index->reserve(fMembers.size() * 2);
  for (std::size_t i = 0; i < fMembers.size(); ++i) index->emplace(fMembers[i].Name, i);
  fIndex = std::move(index);
}

IPersistentStoragePtr TPersistentObject::Clone() const {
  auto result = std::make_shared<TPersistentObject>();
  // The members' values are shared with the original, as in the array's Clone; the index holds
  // positions and is built anew for the copy.
  result->fMembers = fMembers;
  result->MakeIndex();
  return result;
}

// The order of the members does not matter: {"a":1,"b":2} equals {"b":2,"a":1}.
bool TPersistentObject::Equals(const IPersistentStoragePtr& iOther) const {
  auto other = std::dynamic_pointer_cast<IPersistentObject>(iOther);
  // Names are unique on both sides, so equal counts plus every member found
  // equal in the other means the other has no extra names.
  if (!other || other->GetCount() != GetCount()) return false;
  IPersistentStoragePtr otherValue;
  for (const TMember& member : fMembers)
    if (!other->TryGetValue(member.Name, otherValue) || !member.Value->Equals(otherValue)) return false;
  return true;
}

void TPersistentObject::WriteIndentedJSON(std::string& ioText, const std::string& iIndent, std::string_view iIndentUnit,
                                          bool iEscape) const {
  std::string deeper = iIndent;
  deeper += iIndentUnit;
  ioText += "{\r\n";
  for (std::size_t i = 0; i < fMembers.size(); ++i) {
    ioText += deeper;
    // Names go through the same escaping as string values, since a name may contain quotes or
    // control characters.
    AppendJSONString(ioText, fMembers[i].Name, iEscape);
    ioText += ": ";
    WriteItemIndented(ioText, fMembers[i].Value, deeper, iIndentUnit, iEscape);
    if (i + 1 < fMembers.size()) ioText += ',';
    ioText += "\r\n";
  }
  ioText += iIndent;
  ioText += '}';
}

void TPersistentObject::WriteCompactJSON(std::string& ioText, bool iEscape) const {
  ioText += '{';
  for (std::size_t i = 0; i < fMembers.size(); ++i) {
    if (i > 0) ioText += ',';
    AppendJSONString(ioText, fMembers[i].Name, iEscape);
    ioText += ':';
    WriteItemCompact(ioText, fMembers[i].Value, iEscape);
  }
  ioText += '}';
}

// Names come in the order of the members, the same order as GetValues, so the two can be matched
// by position.
std::vector<std::string> TPersistentObject::GetNamesArray() const {
  std::vector<std::string> names;
  names.reserve(fMembers.size());
  for (const TMember& member : fMembers) names.push_back(member.Name);
  return names;
}

IPersistentStoragePtr TPersistentObject::GetValue(const std::string& iName) const {
  const std::size_t at = Find(iName);
  // The strict way to read a member: a missing name raises, whereas FindValue returns nullptr and
  // TryGetValue returns false.
  if (at == std::string::npos) throw EListError("No such item: " + iName);
  return fMembers[at].Value;
}

IPersistentArrayPtr TPersistentObject::GetValues() const {
  // The array is new but its items are the members' own nodes, so changing a nested one changes
  // this object as well.
  auto result = std::make_shared<TPersistentArray>();
  for (const TMember& member : fMembers) result->Add(member.Value);
  return result;
}

bool TPersistentObject::TryGetValue(const std::string& iName, IPersistentStoragePtr& oValue) const {
  const std::size_t at = Find(iName);
  if (at == std::string::npos) {
    // Clears the output, so a caller that reuses one variable does not go on with the value of an
    // earlier lookup.
    oValue.reset();
    return false;
  }
  oValue = fMembers[at].Value;
  return true;
}

IPersistentStoragePtr TPersistentObject::FindValue(const std::string& iName) const {
  const std::size_t at = Find(iName);
  return at == std::string::npos ? nullptr : fMembers[at].Value;
}

double TPersistentObject::FindNumber(const std::string& iName, double iDefault) const {
  // A missing member and one of another type both give the default. The string "12" is not
  // converted to a number.
  auto number = std::dynamic_pointer_cast<IPersistentNumber>(FindValue(iName));
  return number ? number->GetValue() : iDefault;
}

int64_t TPersistentObject::FindInteger(const std::string& iName, int64_t iDefault) const {
  auto number = std::dynamic_pointer_cast<IPersistentNumber>(FindValue(iName));
  return number ? number->GetIntValue() : iDefault;
}

std::string TPersistentObject::FindString(const std::string& iName, const std::string& iDefault) const {
  IPersistentStoragePtr value = FindValue(iName);
  // Unlike the other typed lookups this one converts: a number is returned as text with the
  // decimal separator of the current C locale, so 1.5 may read as "1,5". Other types give the
  // default.
  if (auto text = std::dynamic_pointer_cast<IPersistentString>(value)) return text->GetValue();
  if (auto number = std::dynamic_pointer_cast<IPersistentNumber>(value)) {
    const char* separator = std::localeconv()->decimal_point;
    return FloatToStrGeneral(number->GetValue(), separator && *separator ? separator : ".");
  }
  return iDefault;
}

bool TPersistentObject::FindBoolean(const std::string& iName, bool iDefault) const {
  auto flag = std::dynamic_pointer_cast<IPersistentBoolean>(FindValue(iName));
  return flag ? flag->GetValue() : iDefault;
}

bool TPersistentObject::FindArray(const std::string& iName, IPersistentArrayPtr& oResult) const {
  // On failure the output becomes nullptr, also when a member of that name exists but is not an
  // array.
  oResult = std::dynamic_pointer_cast<IPersistentArray>(FindValue(iName));
  return oResult != nullptr;
}

bool TPersistentObject::FindObject(const std::string& iName, IPersistentObjectPtr& oResult) const {
  oResult = std::dynamic_pointer_cast<IPersistentObject>(FindValue(iName));
  return oResult != nullptr;
}

void TPersistentObject::Add(const std::string& iName, const IPersistentStoragePtr& iItem) {
  CheckAssigned(iItem);
  // A known name keeps its place and only the value changes, so the index stays valid. The old
  // node lives on if someone else still holds it.
  if (const std::size_t at = Find(iName); at != std::string::npos) {
    fMembers[at].Value = iItem;
    return;
  }
  fMembers.push_back(TMember{iName, iItem});
  try {
    // Appending moves no other member, so a single new entry is enough. Without an index, one is
    // built as soon as the count reaches INDEXED.
    if (fIndex) fIndex->emplace(iName, fMembers.size() - 1);
    else if (fMembers.size() >= INDEXED) MakeIndex();
  } catch (...) {
    // Without the index the members are looked along; the next member added makes it again.
    fMembers.pop_back();
    fIndex.reset();
    throw;
  }
}

void TPersistentObject::AddIfNotEmpty(const std::string& iName, const IPersistentStoragePtr& iItem) {
  // Null raises even here. An empty item is skipped, and a member already stored under that name
  // then keeps its old value.
  CheckAssigned(iItem);
  if (!iItem->IsEmpty()) Add(iName, iItem);
}

// Like the other setters it returns this object, so calls can be chained. All of them go through
// Add and replace an existing member of any type.
IPersistentObjectPtr TPersistentObject::SetNull(const std::string& iName) {
  Add(iName, std::make_shared<TPersistentNull>());
  return Self();
}

IPersistentObjectPtr TPersistentObject::SetNumber(const std::string& iName, double iValue) {
  Add(iName, std::make_shared<TPersistentNumber>(iValue));
  return Self();
}

IPersistentObjectPtr TPersistentObject::SetString(const std::string& iName, const std::string& iValue) {
  Add(iName, std::make_shared<TPersistentString>(iValue));
  return Self();
}

IPersistentObjectPtr TPersistentObject::SetBoolean(const std::string& iName, bool iValue) {
  Add(iName, std::make_shared<TPersistentBoolean>(iValue));
  return Self();
}

IPersistentObjectPtr TPersistentObject::SetArray(const std::string& iName, const IPersistentArrayPtr& iValue) {
  // A null array is refused by Add; use SetNull to store a JSON null.
  Add(iName, iValue);
  return Self();
}

IPersistentObjectPtr TPersistentObject::SetObject(const std::string& iName, const IPersistentObjectPtr& iValue) {
  Add(iName, iValue);
  return Self();
}

IPersistentObjectPtr TPersistentObject::SetNumberDef(const std::string& iName, double iValue, double iDefault) {
  // A value equal to the default is not written, which also means that a member already present is
  // left as it stands, neither updated nor removed. The string and boolean forms work the same
  // way.
  if (iValue != iDefault) SetNumber(iName, iValue);
  return Self();
}

IPersistentObjectPtr TPersistentObject::SetStringDef(const std::string& iName, const std::string& iValue,
                                                     const std::string& iDefault) {
  if (iValue != iDefault) SetString(iName, iValue);
  return Self();
}

IPersistentObjectPtr TPersistentObject::SetBooleanDef(const std::string& iName, bool iValue, bool iDefault) {
  if (iValue != iDefault) SetBoolean(iName, iValue);
  return Self();
}

IPersistentArrayPtr TPersistentObject::CreateArray(const std::string& iName) {
  auto result = std::make_shared<TPersistentArray>();
  // Replaces whatever was stored under the name. The returned array is the stored one, so filling
  // it fills the member.
  Add(iName, result);
  return result;
}

IPersistentObjectPtr TPersistentObject::CreateObject(const std::string& iName) {
  auto result = std::make_shared<TPersistentObject>();
  Add(iName, result);
  return result;
}

IPersistentObjectPtr TPersistentObject::FindOrCreateObject(const std::string& iName) {
  IPersistentObjectPtr result;
  // A member of another type does not count as found: CreateObject then replaces it with a new
  // empty object, and the old value is no longer in this object.
  return FindObject(iName, result) ? result : CreateObject(iName);
}

IPersistentArrayPtr TPersistentObject::FindOrCreateArray(const std::string& iName) {
  IPersistentArrayPtr result;
  return FindArray(iName, result) ? result : CreateArray(iName);
}

IPersistentObjectPtr TPersistentObject::FindObjectOrEmpty(const std::string& iName) const {
  IPersistentObjectPtr result;
  // The empty object is not attached to this one. It spares the caller a null check when reading,
  // but anything added to it does not end up here.
  return FindObject(iName, result) ? result : std::make_shared<TPersistentObject>();
}

IPersistentArrayPtr TPersistentObject::FindArrayOrEmpty(const std::string& iName) const {
  IPersistentArrayPtr result;
  return FindArray(iName, result) ? result : std::make_shared<TPersistentArray>();
}

void TPersistentObject::DeleteValue(const std::string& iName) {
  const std::size_t at = Find(iName);
  // A missing name is not an error.
  if (at == std::string::npos) return;
  fMembers.erase(fMembers.begin() + static_cast<std::ptrdiff_t>(at));
  if (fIndex) MakeIndex();  // the places after it moved
}

void TPersistentObject::TruncateValue(const std::string& iName) {
  IPersistentStoragePtr value = FindValue(iName);
  if (value && value->IsEmpty()) DeleteValue(iName);
}

void TPersistentObject::Truncate() {
  // Removes empty members wherever they stand, since members are found by name and not by
  // position, unlike in the array. Nested objects are not truncated themselves.
  std::erase_if(fMembers, [](const TMember& iMember) { return iMember.Value->IsEmpty(); });
  if (fIndex) MakeIndex();
}

IPersistentObjectPtr TPersistentObject::Merge(const IPersistentObjectPtr& iValue) {
  // Own objects are read directly, others through the interface. Values are shared, not cloned,
  // and those of iValue win: {"a":1,"b":2} merged with {"b":3,"c":4} gives a 1, b 3, c 4 in that
  // order. A null argument changes nothing.
  if (auto* other = dynamic_cast<const TPersistentObject*>(iValue.get())) {
    // Merging an object with itself has no effect, and leaving here avoids calling Add on the list
    // being iterated.
    if (other == this) return Self();
    for (const TMember& member : other->fMembers) Add(member.Name, member.Value);
  } else if (iValue) {
    for (const std::string& name : iValue->GetNamesArray()) SetValue(name, iValue->GetValue(name));
  }
  return Self();
}

// ---------------------------------------------------------------------------
// Creators, streams and files

IPersistentNullPtr CreatePersistentNull() { return std::make_shared<TPersistentNull>(); }
IPersistentNumberPtr CreatePersistentNumber(double iValue) { return std::make_shared<TPersistentNumber>(iValue); }
IPersistentStringPtr CreatePersistentString(const std::string& iValue) {
  return std::make_shared<TPersistentString>(iValue);
}
IPersistentBooleanPtr CreatePersistentBoolean(bool iValue) { return std::make_shared<TPersistentBoolean>(iValue); }
IPersistentArrayPtr CreatePersistentArray() { return std::make_shared<TPersistentArray>(); }
IPersistentObjectPtr CreatePersistentObject() { return std::make_shared<TPersistentObject>(); }

IPersistentStoragePtr JSONToPersistentStorage(std::string_view iJSON) { return ParseJSON(iJSON); }

IPersistentStoragePtr JSONStreamToPersistentStorage(std::istream& iStream) {
  // The last read usually fails because fewer bytes are left than asked for, yet it still delivers
  // them; the loop therefore goes on while gcount is positive. Reaching the end sets no bad bit,
  // so the check after it reports real read errors only.
  std::string bytes;
  char buffer[cReadBufferSize];
  while (iStream.read(buffer, sizeof buffer) || iStream.gcount() > 0) bytes.append(buffer, static_cast<std::size_t>(iStream.gcount()));
  if (iStream.bad()) throw EFileError("Stream read error");
  return ParseUTF8Bytes(bytes);
}

void PersistentStorageToJSONStream(const IPersistentStoragePtr& iValue, std::ostream& oStream) {
  CheckAssigned(iValue);
  // The complete text is made before the first byte goes out, so an exception from a node leaves
  // the stream untouched.
  std::string text = iValue->AsJSon(true, true);
  oStream.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!oStream) throw EFileError("Stream write error");
}

IPersistentStoragePtr JSONFileToPersistentStorage(const std::string& iFilename) {
  int fd = ::open(iFilename.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseOSError("Cannot open file", iFilename, errno);
  std::string bytes;
  int error = 0;
  struct stat info {};
  // A directory can be opened for reading, so it is recognised here and reported as EISDIR. The
  // size serves only to reserve memory; reading goes on to the end of the file, even if the size
  // was reported as 0 or the file has grown.
  if (::fstat(fd, &info) != 0) error = errno;
  else if (S_ISDIR(info.st_mode)) error = EISDIR;
  else if (info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[cReadBufferSize];
  // Skipped altogether after an earlier error, so that the descriptor is closed in one place
  // below. A read interrupted by a signal (EINTR) is simply repeated.
  while (error == 0) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) bytes.append(buffer, static_cast<std::size_t>(got));
    else if (got == 0) break;
    else if (errno != EINTR) error = errno;
  }
  ::close(fd);
  // Raised only after the close, from the saved number, because close may overwrite errno.
  if (error != 0) RaiseOSError("Cannot open file", iFilename, error);
  return ParseUTF8Bytes(bytes);
}

}  // namespace skarvel
