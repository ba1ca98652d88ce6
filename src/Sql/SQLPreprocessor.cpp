/*
 * Turns one SQL template into text for a given server in two passes. The first resolves brace
 * escapes, keeping the parts whose server names match the given list; the second swaps ":name"
 * parameters for positional markers and records which name each marker stands for. Both passes
 * step over quoted text and comments with the same dialect-aware scanner, so braces and colons
 * inside those stay as written. Malformed escapes end in an ESQLError, while an unclosed quote or
 * block comment simply runs to the end of the text.
 */
#include "Sql/SQLPreprocessor.h"

#include <cctype>

#include "Classes/text/Tools.h"
#include "Sql/SimpleSQLInterface.h"

namespace skarvel {

namespace {

// The cast matters because the ctype functions are undefined for negative values, which a plain
// char can hold for non-ASCII bytes.
bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; }

// Index just past a quoted part that closes with iClose, where a doubled
// iClose stands for itself; with iBackslash a backslash escapes the next byte.
size_t SkipDelimited(const std::string& s, size_t i, char iClose, bool iBackslash) {
  ++i;
  while (i < s.size()) {
    char c = s[i];
    if (iBackslash && c == '\\') {
      i += 2;
      continue;
    }
    if (c == iClose) {
      if (i + 1 < s.size() && s[i + 1] == iClose) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  // Returns the size rather than i, because a backslash as the last byte moves i one past the end.
  return s.size();
}

// PostgreSQL's $tag$...$tag$; the tag never starts with a digit, so "$1" is no quote.
size_t DollarQuoteEnd(const std::string& s, size_t i) {
  // '$' also counts as a name character, so the loop has to test for it first or it would run over
  // the tag's closing '$'.
  size_t j = i + 1;
  while (j < s.size() && s[j] != '$' && IsNameChar(s[j])) ++j;
  if (j >= s.size() || s[j] != '$') return std::string::npos;
  if (j > i + 1 && !IsNameStart(s[i + 1])) return std::string::npos;
  std::string tag = s.substr(i, j - i + 1);
  // The closing tag must repeat the opening one exactly, so "$a$ x $b$ y $a$" is one literal. npos
  // means "not a quote" to the caller, so an unclosed quote gives the size instead.
  size_t end = s.find(tag, j + 1);
  return end == std::string::npos ? s.size() : end + tag.size();
}

// When a literal, quoted identifier or comment starts at i: the index just
// past it. Otherwise i itself.
size_t SkipLiteral(const std::string& s, size_t i, TSQLDialect iDialect) {
  // Callers read a result equal to i as "ordinary character", so every recognised literal must
  // return an index greater than i.
  char c = s[i];
  char next = i + 1 < s.size() ? s[i + 1] : '\0';
  switch (c) {
    case '\'': {
      bool backslash = iDialect == sdMySQL;
      // PostgreSQL escape strings E'...'.
      if (iDialect == sdPG && i > 0 && (s[i - 1] == 'E' || s[i - 1] == 'e') && (i < 2 || !IsNameChar(s[i - 2])))
        backslash = true;
      return SkipDelimited(s, i, '\'', backslash);
    }
    case '"':
      return SkipDelimited(s, i, '"', iDialect == sdMySQL);
    case '`':
      return SkipDelimited(s, i, '`', false);
    case '[':
      // For other dialects a bracket is plain text; PostgreSQL, for one, uses it for array
      // subscripts such as a[1].
      if (iDialect == sdMSSQL || iDialect == sdSQLite) return SkipDelimited(s, i, ']', false);
      return i;
    case '-':
      if (next == '-') {
        // The newline is left for the caller to copy as ordinary text, so the comment stays
        // terminated in the output.
        size_t end = s.find('\n', i);
        return end == std::string::npos ? s.size() : end;
      }
      return i;
    case '/':
      if (next == '*') {
        size_t end = s.find("*/", i + 2);
        return end == std::string::npos ? s.size() : end + 2;
      }
      return i;
    case '$':
      if (iDialect == sdPG) {
        size_t end = DollarQuoteEnd(s, i);
        if (end != std::string::npos) return end;
      }
      return i;
    default:
      return i;
  }
}

[[noreturn]] void InvalidEscape(const std::string& iSQL, size_t iPos) {
  // The reported position is 1-based, and the excerpt holds at most 40 bytes from the offending
  // brace on.
  throw ESQLError("Invalid SQL escape at position " + std::to_string(iPos + 1) + ": " + iSQL.substr(iPos, 40),
                  ekSyntax);
}

enum class TEscape { None, If, Fi, Iif };

// Recognises "{IF ", "{FI}" and "{IIF" at i; oBody is the index after the keyword.
TEscape EscapeAt(const std::string& s, size_t i, size_t& oBody) {
  size_t j = i + 1;
  while (j < s.size() && s[j] == ' ') ++j;
  size_t k = j;
  while (k < s.size() && std::isalpha(static_cast<unsigned char>(s[k]))) ++k;
  // The whole run of letters is compared, so "{IFNULL" does not pass for "{IF".
  std::string word = s.substr(j, k - j);
  oBody = k;
  if (SameTextASCII(word, "IF") && k < s.size() && IsWhiteSpaceASCII(s[k])) return TEscape::If;
  if (SameTextASCII(word, "IIF") && k < s.size() && (IsWhiteSpaceASCII(s[k]) || s[k] == '('))
    return TEscape::Iif;
  if (SameTextASCII(word, "FI")) {
    while (k < s.size() && s[k] == ' ') ++k;
    if (k < s.size() && s[k] == '}') {
      oBody = k + 1;
      return TEscape::Fi;
    }
  }
  return TEscape::None;
}

class TConditionalExpander {
 public:
  TConditionalExpander(TSQLDialect iDialect, const std::vector<std::string>& iNames)
      : fDialect(iDialect), fNames(iNames) {}

  bool Matches(const std::string& iNameList) const {
    // "{IF SQLite, PG}" names any of several servers.
    size_t start = 0;
    // The bound is inclusive so that a trailing comma, as in "PG,", gives a last empty name; empty
    // names match nothing.
    while (start <= iNameList.size()) {
      size_t comma = iNameList.find(',', start);
      std::string name = Trim(iNameList.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      for (auto& n : fNames)
        if (!name.empty() && SameTextASCII(name, n)) return true;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return false;
  }

  // Expands s from i; with iInIf it stops after the matching "{FI}" and
  // returns true, at the end of the text it returns false.
  bool Expand(const std::string& s, size_t& i, bool iInIf, std::string& oOut) const {
    while (i < s.size()) {
      size_t end = SkipLiteral(s, i, fDialect);
      if (end != i) {
        oOut.append(s, i, end - i);
        i = end;
        continue;
      }
      if (s[i] != '{') {
        oOut += s[i++];
        continue;
      }
      size_t body;
      switch (EscapeAt(s, i, body)) {
        case TEscape::None:
          oOut += s[i++];
          break;
        case TEscape::Fi:
          // A "{FI}" is valid only while an enclosing call is waiting for it.
          if (!iInIf) InvalidEscape(s, i);
          i = body;
          return true;
        case TEscape::If: {
          size_t close = s.find('}', body);
          if (close == std::string::npos) InvalidEscape(s, i);
          // The condition is everything up to the first '}', so for "{IF SQLite, PG}" Matches gets
          // " SQLite, PG" and trims each name.
          bool keep = Matches(s.substr(body, close - body));
          size_t start = i;
          i = close + 1;
          std::string inner;
          // The body is expanded even when it will be dropped: the recursion is what pairs nested
          // "{IF}" and "{FI}" and moves i past the right one. Errors in a dropped body are
          // therefore still raised.
          if (!Expand(s, i, true, inner)) InvalidEscape(s, start);
          if (keep) oOut += inner;
          break;
        }
        case TEscape::Iif: {
          size_t start = i;
          std::vector<std::string> args;
          i = ParseArguments(s, body, args);
          if (i == std::string::npos) InvalidEscape(s, start);
          std::string chosen = Choose(args);
          size_t j = 0;
          // The chosen text may hold further escapes, so it is expanded on its own with a fresh
          // index. It cannot close an outer "{IF", and an error in it reports a position within
          // that text.
          Expand(chosen, j, false, oOut);
          break;
        }
      }
    }
    return false;
  }

 private:
  // Splits "(a, b(c, d), 'x,y')}" at its top-level commas; returns the index
  // after the closing brace or npos.
  size_t ParseArguments(const std::string& s, size_t i, std::vector<std::string>& oArgs) const {
    while (i < s.size() && IsWhiteSpaceASCII(s[i])) ++i;
    if (i >= s.size() || s[i] != '(') return std::string::npos;
    ++i;
    int depth = 0;
    std::string current;
    while (i < s.size()) {
      // Quoted commas and parentheses are copied whole here, so they neither split an argument nor
      // change the depth.
      size_t end = SkipLiteral(s, i, fDialect);
      if (end != i) {
        current.append(s, i, end - i);
        i = end;
        continue;
      }
      char c = s[i];
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        // At depth 0 this closes the list itself. The last argument is stored even if empty, so
        // "()" gives one empty argument.
        if (depth == 0) {
          oArgs.push_back(Trim(current));
          ++i;
          while (i < s.size() && IsWhiteSpaceASCII(s[i])) ++i;
          if (i >= s.size() || s[i] != '}') return std::string::npos;
          return i + 1;
        }
        --depth;
      } else if (c == ',' && depth == 0) {
        oArgs.push_back(Trim(current));
        current.clear();
        ++i;
        continue;
      }
      current += c;
      ++i;
    }
    return std::string::npos;
  }

  // Pairs of server and text, then an optional text for every other server.
  std::string Choose(const std::vector<std::string>& iArgs) const {
    // The loop stops when fewer than two arguments remain. With (PG, a, MySQL, b, c) and no match,
    // i ends at 4 and c is returned; without c it ends at 4 of 4 and the result is empty.
    size_t i = 0;
    for (; i + 1 < iArgs.size(); i += 2)
      if (Matches(iArgs[i])) return iArgs[i + 1];
    return i < iArgs.size() ? iArgs[i] : std::string();
  }

  TSQLDialect fDialect;
  // Held by reference, so the list must outlive the expander.
  const std::vector<std::string>& fNames;
};

}  // namespace

// The results are string literals, so the caller must not free them.
const char* SQLDialectName(TSQLDialect iDialect) {
  switch (iDialect) {
    case sdSQLite:
      return "SQLite";
    case sdPG:
      return "PG";
    case sdMSSQL:
      return "MSSQL";
    case sdMySQL:
      return "MySQL";
    default:
      return "";
  }
}

std::string ExpandSQLConditionals(const std::string& iSQL, TSQLDialect iDialect,
                                  const std::vector<std::string>& iNames) {
  TConditionalExpander expander(iDialect, iNames);
  std::string result;
  result.reserve(iSQL.size());
  size_t i = 0;
  expander.Expand(iSQL, i, false, result);
  return result;
}

// ParamNames holds each name once, in order of first use and in its first spelling; Occurrences
// holds one 0-based index into it per marker. For "a=:X AND b=:y OR c=:x" the names are X and y
// and the occurrences 0, 1, 0. The numbered styles then write 1, 2, 1, while plain question marks
// depend on Occurrences to tell the markers apart.
TSQLPreprocessed ReplaceSQLParams(const std::string& iSQL, TSQLDialect iDialect, TSQLMarkerStyle iStyle) {
  TSQLPreprocessed result;
  std::string& out = result.SQL;
  out.reserve(iSQL.size() + 8);
  const std::string& s = iSQL;
  size_t i = 0;
  while (i < s.size()) {
    size_t end = SkipLiteral(s, i, iDialect);
    if (end != i) {
      out.append(s, i, end - i);
      i = end;
      continue;
    }
    char c = s[i];
    if (c != ':') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == ':') {
      // A "::type" cast, and any longer run of colons, stays as written.
      size_t j = i;
      while (j < s.size() && s[j] == ':') ++j;
      out.append(s, i, j - i);
      i = j;
      continue;
    }
    // A colon before a digit, a space or the end of the text is no parameter, so an array slice
    // such as a[1:2] keeps its colon.
    if (i + 1 >= s.size() || !IsNameStart(s[i + 1])) {
      out += c;
      ++i;
      continue;
    }
    size_t j = i + 1;
    while (j < s.size() && IsNameChar(s[j])) ++j;
    std::string name = s.substr(i + 1, j - i - 1);
    int index = -1;
    // Names are compared without regard to ASCII case, so :Id and :ID share one index.
    for (size_t k = 0; k < result.ParamNames.size(); ++k)
      if (SameTextASCII(result.ParamNames[k], name)) {
        index = static_cast<int>(k);
        break;
      }
    if (index < 0) {
      index = static_cast<int>(result.ParamNames.size());
      result.ParamNames.push_back(name);
    }
    result.Occurrences.push_back(index);
    switch (iStyle) {
      case msQuestion:
        out += '?';
        break;
      case msNumberedQuestion:
        out += '?' + std::to_string(index + 1);
        break;
      case msDollar:
        out += '$' + std::to_string(index + 1);
        break;
    }
    i = j;
  }
  return result;
}

TSQLPreprocessed PreprocessSQL(const std::string& iSQL, TSQLDialect iDialect, const std::vector<std::string>& iNames,
                               TSQLMarkerStyle iStyle) {
  // Conditionals must go first: parameters in dropped parts then get no index. For SQLite, "{IF
  // PG}:a{FI}:b" leaves b as the only parameter, with index 0.
  return ReplaceSQLParams(ExpandSQLConditionals(iSQL, iDialect, iNames), iDialect, iStyle);
}

}  // namespace skarvel
