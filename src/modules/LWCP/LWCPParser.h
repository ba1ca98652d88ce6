#pragma once
// The properties of a Livewire Control Protocol line ("command object
// properties"): name=value pairs separated by blanks or commas, a name
// alone, values that are unsigned whole numbers, names, quoted strings or
// bracketed lists of values. A tokenizer reads the whole text first, then a
// parser with one token of look-ahead builds the typed properties; two
// functions turn them into the persistent value tree that messages and
// scripts carry. Nothing is kept between calls.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Classes/core/Exceptions.h"
#include "Classes/objects/PersistentStorageInterface.h"

namespace skarvel {

enum TLWCPTokenType { ttNumber, ttName, ttString, ttBracketOpen, ttBracketClose, ttComma, ttEqual, ttWhitespace, ttEOF };

struct TLWCPToken {
  TLWCPTokenType TokenType = ttEOF;
  std::string Value;  // the digits, the name or the unquoted string; empty for the others
};

enum TLWCPValueType { vtNumber, vtString, vtName, vtList, vtNull };

// Only the field of the value's type means anything.
struct TLWCPValue {
  TLWCPValueType ValueType = vtNull;
  int32_t valNumber = 0;
  std::string valName;
  std::string valString;
  std::vector<TLWCPValue> valList;
};

struct TLWCPProperty {
  std::string Name;
  TLWCPValue Value;
};

// The tokenizer's errors: "Unterminated string", "Syntax error (1)".
SKARVEL_DECLARE_EXCEPTION(ELWCPParseError, Exception);
// The parser's error, always "Syntax error".
SKARVEL_DECLARE_EXCEPTION(ELWCPSyntaxError, Exception);

// The text's tokens up to and with ttEOF; a NUL character ends the text.
std::vector<TLWCPToken> TokenizeLWCP(std::string_view iText);
// Raises ELWCPParseError, ELWCPSyntaxError, or EConvertError for a number
// beyond a 32-bit signed integer.
std::vector<TLWCPProperty> ParseLWCPProperties(std::string_view iText);

// Numbers become number nodes, names and strings string nodes, lists arrays,
// a name without a value a null node.
IPersistentStoragePtr LWCPValueToPersistent(const TLWCPValue& iValue);
// An object node with every property added in order.
IPersistentObjectPtr LWCPPropertiesToPersistent(const std::vector<TLWCPProperty>& iProperties);

// A string value as it is written on the line: in double quotes, every
// double quote inside preceded by a backslash.
std::string LWCPQuote(const std::string& iText);

}  // namespace skarvel
