/*
 * Turns the property part of a line into typed values in stages: text to tokens, tokens to
 * properties by recursive descent, and, in a separate call, properties to persistent nodes.
 * Tokenizing finishes before parsing starts, and an error in either raises an exception, so a
 * caller gets the whole list or nothing. The look-ahead depends on the closing ttEOF token to
 * stop. Quoting serves the other direction, text that goes out on a line.
 */
#include "modules/LWCP/LWCPParser.h"

#include <charconv>

namespace skarvel {

namespace {

// Lists inside lists deeper than this are refused: values are built, freed
// and converted by recursion, and a line of brackets must not exhaust a
// thread's stack.
constexpr int kLWCPMaxListDepth = 64;

// Plain range checks keep the character classes independent of the locale and well defined for
// bytes above 127.
bool IsLWCPDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLWCPNameStart(char c) { return c == '$' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsLWCPNameChar(char c) { return IsLWCPNameStart(c) || IsLWCPDigit(c); }

[[noreturn]] void LWCPSyntaxError() { throw ELWCPSyntaxError("Syntax error"); }

// The digits come from the tokenizer without a sign, so the only failure expected here is
// overflow: "2147483647" passes, "2147483648" raises EConvertError.
int32_t LWCPNumber(const std::string& iDigits) {
  int32_t value = 0;
  const auto [end, error] = std::from_chars(iDigits.data(), iDigits.data() + iDigits.size(), value);
  if (error != std::errc() || end != iDigits.data() + iDigits.size())
    throw EConvertError("'" + iDigits + "' is not a valid integer value");
  return value;
}

// The tokens with one token of look-ahead; past the end it stays at ttEOF.
class TLWCPTokenQueue {
public:
  explicit TLWCPTokenQueue(std::vector<TLWCPToken> iTokens) : fTokens(std::move(iTokens)) {}
  TLWCPTokenType Look() const { return fTokens[fNext].TokenType; }
  // The reference points into fTokens, which never grows or shrinks, so it stays valid while later
  // tokens are taken. Callers may move the text out because no token is read twice, except ttEOF,
  // which has none.
  TLWCPToken& Take() {
    TLWCPToken& token = fTokens[fNext];
    if (fNext + 1 < fTokens.size()) ++fNext;
    return token;
  }

private:
  std::vector<TLWCPToken> fTokens;
  size_t fNext = 0;
};

class TLWCPParser {
public:
  explicit TLWCPParser(std::vector<TLWCPToken> iTokens) : fQueue(std::move(iTokens)) {}

  // Properties follow each other, with or without a comma between them; a
  // comma after the last one is accepted, two in a row are not.
  std::vector<TLWCPProperty> PropertyList() {
    std::vector<TLWCPProperty> properties;
    while (fQueue.Look() != ttEOF) {
      // This check also refuses a comma at the start or a second one in a row: "a=1,,b" fails here
      // on the second comma.
      if (fQueue.Look() != ttName) LWCPSyntaxError();
      properties.push_back(Property());
      if (fQueue.Look() == ttComma) fQueue.Take();
      else if (fQueue.Look() != ttName && fQueue.Look() != ttEOF) LWCPSyntaxError();
    }
    return properties;
  }

private:
  TLWCPProperty Property() {
    TLWCPProperty property;
    property.Name = std::move(fQueue.Take().Value);
    // Without "=" the value keeps its default type vtNull, so "a" and "a=" differ: the latter asks
    // for a value, finds ttEOF and is a syntax error.
    if (fQueue.Look() == ttEqual) {
      fQueue.Take();
      property.Value = Value(0);
    }
    return property;
  }

  TLWCPValue Value(int iDepth) {
    TLWCPToken& token = fQueue.Take();
    TLWCPValue value;
    switch (token.TokenType) {
      case ttNumber:
        value.ValueType = vtNumber;
        value.valNumber = LWCPNumber(token.Value);
        break;
      case ttName:
        value.ValueType = vtName;
        value.valName = std::move(token.Value);
        break;
      case ttString:
        value.ValueType = vtString;
        value.valString = std::move(token.Value);
        break;
      case ttBracketOpen:
        // The outermost list arrives with depth 0, so 64 nested brackets are accepted and the
        // 65th, arriving with depth 64, is refused.
        if (iDepth >= kLWCPMaxListDepth) LWCPSyntaxError();
        value.ValueType = vtList;
        value.valList = List(iDepth + 1);
        break;
      default: LWCPSyntaxError();
    }
    return value;
  }

  // After "[": elements separated by commas, a comma after the last one accepted.
  std::vector<TLWCPValue> List(int iDepth) {
    std::vector<TLWCPValue> elements;
    for (;;) {
      // Tested before each element, so that "[]" gives an empty list and "[1,]" one element. In
      // "[1" the token after the element is ttEOF, not a comma, which raises the error instead of
      // looping.
      if (fQueue.Look() == ttBracketClose) break;
      elements.push_back(Value(iDepth));
      if (fQueue.Look() == ttBracketClose) break;
      if (fQueue.Look() != ttComma) LWCPSyntaxError();
      fQueue.Take();
    }
    fQueue.Take();
    return elements;
  }

  TLWCPTokenQueue fQueue;
};

}  // namespace

std::vector<TLWCPToken> TokenizeLWCP(std::string_view iText) {
  std::vector<TLWCPToken> tokens;
  const size_t n = iText.find('\0') == std::string_view::npos ? iText.size() : iText.find('\0');
  size_t i = 0;
  while (i < n) {
    const char c = iText[i];
    switch (c) {
      case '[': tokens.push_back({ttBracketOpen, {}}); ++i; continue;
      case ']': tokens.push_back({ttBracketClose, {}}); ++i; continue;
      case ',': tokens.push_back({ttComma, {}}); ++i; continue;
      case '=': tokens.push_back({ttEqual, {}}); ++i; continue;
      case ' ':
        while (i < n && iText[i] == ' ') ++i;
        continue;
      default: break;
    }
    // A number ends at the first non-digit without needing a separator: "a=12b=3" gives a=12 and
    // b=3.
    if (IsLWCPDigit(c)) {
      const size_t start = i;
      while (i < n && IsLWCPDigit(iText[i])) ++i;
      tokens.push_back({ttNumber, std::string(iText.substr(start, i - start))});
    } else if (IsLWCPNameStart(c)) {
      const size_t start = i;
      while (i < n && IsLWCPNameChar(iText[i])) ++i;
      tokens.push_back({ttName, std::string(iText.substr(start, i - start))});
    } else if (c == '"') {
      // A backslash before a double quote makes it part of the text; before
      // anything else the backslash stays and the next character counts as usual.
      std::string text;
      for (++i;; ++i) {
        if (i >= n) throw ELWCPParseError("Unterminated string");
        // The bound check keeps a backslash at the very end from reading past the text. The
        // characters a\"b between quotes become a"b, and the extra step skips the escaped quote so
        // that it doesn't end the string.
        if (iText[i] == '\\' && i + 1 < n && iText[i + 1] == '"') {
          text += '"';
          ++i;
        } else if (iText[i] == '"') {
          break;
        } else {
          text += iText[i];
        }
      }
      ++i;
      tokens.push_back({ttString, std::move(text)});
    } else {
      // Outside quotes only blanks separate tokens; a tab, a minus sign or a dot ends up here and
      // fails the whole text.
      throw ELWCPParseError("Syntax error (1)");
    }
  }
  tokens.push_back({ttEOF, {}});
  return tokens;
}

std::vector<TLWCPProperty> ParseLWCPProperties(std::string_view iText) {
  return TLWCPParser(TokenizeLWCP(iText)).PropertyList();
}

// Recurses once per list level, which the parser's depth limit bounds for parsed values.
IPersistentStoragePtr LWCPValueToPersistent(const TLWCPValue& iValue) {
  switch (iValue.ValueType) {
    case vtNumber: return CreatePersistentNumber(iValue.valNumber);
    case vtString: return CreatePersistentString(iValue.valString);
    // Names and quoted strings become the same kind of node, so a reader of the tree can't tell
    // TRUE from "TRUE".
    case vtName: return CreatePersistentString(iValue.valName);
    case vtList: {
      IPersistentArrayPtr list = CreatePersistentArray();
      for (const TLWCPValue& element : iValue.valList) list->Add(LWCPValueToPersistent(element));
      return list;
    }
    case vtNull: break;
  }
  return CreatePersistentNull();
}

IPersistentObjectPtr LWCPPropertiesToPersistent(const std::vector<TLWCPProperty>& iProperties) {
  IPersistentObjectPtr object = CreatePersistentObject();
  for (const TLWCPProperty& property : iProperties) object->Add(property.Name, LWCPValueToPersistent(property.Value));
  return object;
}

std::string LWCPQuote(const std::string& iText) {
  std::string quoted = "\"";
  for (char c : iText) {
    if (c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace skarvel
