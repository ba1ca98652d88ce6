/*
 * Turns script text into one flat token list, settling conditional directives and includes while
 * it scans. Run steps through a text and passes comments that begin with $ to Directive, which
 * updates the conditional stack and the defines or calls Run again on an included text, so its
 * tokens land where the directive stood. Nested runs share the tokens, file names, errors and
 * defines. Errors are collected, not thrown; some end the current Run, after which an including
 * text goes on. Lex starts the scan and closes the list with an End token.
 */
#include "platform/script/Lexer.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include "Classes/text/Tools.h"

namespace skarvel::script {

// Folds ASCII letters only, which is how identifiers, directive names and defines come to match
// regardless of case.
std::string Lower(std::string_view s) { return LowerCaseASCII(std::string(s)); }

namespace {

// The depth cap ends a text that includes itself. The total cap is needed as well: a text that
// includes itself twice would stay within the depth and still ask for billions of runs.
constexpr int kMaxIncludeDepth = 32;
constexpr size_t kMaxLexerErrors = 50;
constexpr int kMaxIncludes = 512;

// Holds references to the result and the include handler, so both must outlive it. Names in
// defines are kept in lower case.
struct Lexer {
  Lexed& out;
  const TIncludeHandler& include;
  std::set<std::string> defines;
  // Conditional stack: each entry says whether its branch is active and whether the
  // enclosing one was.
  struct Cond {
    bool active;
    bool parentActive;
    bool elseSeen;
    bool taken;  // some branch of this conditional was chosen
  };
  std::vector<Cond> conds;
  int depth = 0;
  int includes = 0;

  // The top entry is enough, because each entry's active flag already takes its parent's state
  // into account.
  bool Active() const { return conds.empty() || conds.back().active; }

  void Error(int file, int line, int col, std::string text) {
    if (out.errors.size() < kMaxLexerErrors) out.errors.push_back({out.files[file], line, col, std::move(text)});
  }

  void Run(const std::string& src, int file) {
    // The position variables are local to each Run, so an included text cannot disturb the line
    // count of the text that includes it.
    size_t n = src.size(), i = 0;
    int line = 1;
    size_t lineStart = 0;
    // Columns start at 1 and count bytes. After a byte-order mark lineStart is 3, so the first
    // real character still has column 1.
    auto col = [&](size_t pos) { return static_cast<int>(pos - lineStart) + 1; };
    auto newline = [&](size_t pos) {
      ++line;
      lineStart = pos + 1;
    };
    // UTF-8 byte-order mark
    if (n >= 3 && static_cast<unsigned char>(src[0]) == 0xEF && static_cast<unsigned char>(src[1]) == 0xBB &&
        static_cast<unsigned char>(src[2]) == 0xBF)
      i = 3, lineStart = 3;
    while (i < n) {
      char c = src[i];
      if (c == '\n') {
        newline(i);
        ++i;
        continue;
      }
      if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v' || c == 0) {
        ++i;
        continue;
      }
      // Taken before anything is consumed, because a comment that spans lines changes line and
      // lineStart.
      int tl = line, tc = col(i);
      // comments and directives
      if (c == '/' && i + 1 < n && src[i + 1] == '/') {
        while (i < n && src[i] != '\n') ++i;
        continue;
      }
      // Comments are handled before the Active test; otherwise a skipped branch would never see
      // its own $ELSE or $ENDIF. Each form ends only with its own closer, and comments do not
      // nest.
      if (c == '{' || (c == '(' && i + 1 < n && src[i + 1] == '*')) {
        bool brace = c == '{';
        size_t start = i + (brace ? 1 : 2);
        size_t j = start;
        bool closed = false;
        while (j < n) {
          if (brace && src[j] == '}') {
            closed = true;
            break;
          }
          if (!brace && src[j] == '*' && j + 1 < n && src[j + 1] == ')') {
            closed = true;
            break;
          }
          if (src[j] == '\n') newline(j);
          ++j;
        }
        if (!closed) {
          Error(file, tl, tc, "Unterminated comment");
          return;
        }
        std::string body = src.substr(start, j - start);
        i = j + (brace ? 1 : 2);
        // The $ must follow the opener directly; with a space in between it is an ordinary
        // comment. By now i is already past the comment.
        if (!body.empty() && body[0] == '$') Directive(body.substr(1), file, tl, tc);
        continue;
      }
      if (!Active()) {
        // Skipped text still needs strings stepped over so that quotes hide braces.
        if (c == '\'') {
          ++i;
          while (i < n && src[i] != '\'' && src[i] != '\n') ++i;
          // The skip also stops at a line end, so a lone apostrophe in skipped text hides at most
          // the rest of its line.
          if (i < n && src[i] == '\'') ++i;
        } else {
          ++i;
        }
        continue;
      }
      Token t;
      t.file = file;
      t.line = tl;
      t.col = tc;
      if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
        size_t j = i;
        while (j < n && (std::isalnum(static_cast<unsigned char>(src[j])) || src[j] == '_')) ++j;
        t.kind = Tok::Ident;
        // The spelling as written is kept beside the folded text.
        t.orig = src.substr(i, j - i);
        t.text = Lower(t.orig);
        i = j;
      } else if (std::isdigit(static_cast<unsigned char>(c)) || (c == '$' && i + 1 < n && std::isxdigit(static_cast<unsigned char>(src[i + 1])))) {
        size_t j = i;
        if (c == '$') {
          ++j;
          // Wider than 64 bits so that a value that is too large can be recognised after the
          // multiplication.
          unsigned __int128 v = 0;
          while (j < n && std::isxdigit(static_cast<unsigned char>(src[j]))) {
            v = v * 16 + static_cast<unsigned>(HexDigitValue(src[j]));
            // Holds v at 2^64 once it is too large, so further digits cannot overflow it and the
            // test after the loop still fires.
            if (v > UINT64_MAX) v = static_cast<unsigned __int128>(UINT64_MAX) + 1;
            ++j;
          }
          t.kind = Tok::Int;
          if (v > UINT64_MAX) Error(file, tl, tc, "Integer constant too large");
          // The bit pattern is kept: $FFFFFFFFFFFFFFFF becomes -1 with bigInt set, and bigInt
          // tells it from a true negative.
          t.ival = static_cast<int64_t>(static_cast<uint64_t>(v));
          t.bigInt = v > INT64_MAX;
        } else {
          while (j < n && std::isdigit(static_cast<unsigned char>(src[j]))) ++j;
          bool isFloat = false;
          // The point belongs to the number only if a digit follows, so 1..5 reads as 1, the
          // symbol .. and 5.
          if (j + 1 < n && src[j] == '.' && std::isdigit(static_cast<unsigned char>(src[j + 1]))) {
            isFloat = true;
            ++j;
            while (j < n && std::isdigit(static_cast<unsigned char>(src[j]))) ++j;
          }
          if (j < n && (src[j] == 'e' || src[j] == 'E')) {
            // The exponent is looked at through k and accepted only with a digit. In 2e+ the
            // number stays 2, and e and + become tokens of their own.
            size_t k = j + 1;
            if (k < n && (src[k] == '+' || src[k] == '-')) ++k;
            if (k < n && std::isdigit(static_cast<unsigned char>(src[k]))) {
              isFloat = true;
              j = k;
              while (j < n && std::isdigit(static_cast<unsigned char>(src[j]))) ++j;
            }
          }
          std::string num = src.substr(i, j - i);
          if (isFloat) {
            t.kind = Tok::Float;
            t.fval = std::strtod(num.c_str(), nullptr);
            // Catches constants such as 1e999, which strtod turns into infinity.
            if (!std::isfinite(t.fval)) Error(file, tl, tc, "Floating point constant out of range");
          } else {
            t.kind = Tok::Int;
            unsigned __int128 v = 0;
            for (char d : num) {
              v = v * 10 + static_cast<unsigned>(d - '0');
              if (v > UINT64_MAX) break;
            }
            if (v > UINT64_MAX) Error(file, tl, tc, "Integer constant too large");
            t.ival = static_cast<int64_t>(static_cast<uint64_t>(v));
            t.bigInt = v > INT64_MAX;
          }
        }
        i = j;
      } else if (c == '\'' || c == '#') {
        t.kind = Tok::Str;
        std::string utf8;
        bool ok = true;
        // Adjacent quoted parts and character codes join into one token, so 'a'#13'b' is a single
        // string of three code units.
        while (i < n && (src[i] == '\'' || src[i] == '#')) {
          if (src[i] == '\'') {
            ++i;
            for (;;) {
              if (i >= n || src[i] == '\n') {
                Error(file, tl, tc, "Unterminated string");
                ok = false;
                break;
              }
              if (src[i] == '\'') {
                // A doubled quote stands for one quote: 'it''s' yields it's.
                if (i + 1 < n && src[i + 1] == '\'') {
                  utf8 += '\'';
                  i += 2;
                  continue;
                }
                ++i;
                break;
              }
              utf8 += src[i++];
            }
            if (!ok) break;
          } else {
            ++i;
            uint64_t v = 0;
            bool any = false;
            if (i < n && src[i] == '$') {
              ++i;
              while (i < n && std::isxdigit(static_cast<unsigned char>(src[i]))) {
                v = v * 16 + static_cast<unsigned>(HexDigitValue(src[i]));
                // Clamping keeps a long run of digits from overflowing v; the clamped value is
                // still rejected below.
                if (v > 0x10FFFF) v = 0x110000;
                ++i;
                any = true;
              }
            } else {
              while (i < n && std::isdigit(static_cast<unsigned char>(src[i]))) {
                v = v * 10 + static_cast<unsigned>(src[i] - '0');
                if (v > 0x10FFFF) v = 0x110000;
                ++i;
                any = true;
              }
            }
            // One code gives one UTF-16 unit, so the limit is $FFFF. A character beyond that takes
            // two codes, as in #$D83D#$DE00.
            if (!any || v > 0xFFFF) {
              Error(file, tl, tc, "Invalid character code");
              ok = false;
              break;
            }
            // flush pending UTF-8 so that the code unit lands in order
            t.sval += Utf8To16(utf8);
            utf8.clear();
            t.sval += static_cast<char16_t>(v);
          }
        }
        // A malformed string ends this Run without adding its token.
        if (!ok) return;
        t.sval += Utf8To16(utf8);
      } else {
        static const char* two[] = {":=", "<=", ">=", "<>", ".."};
        t.kind = Tok::Sym;
        t.text = std::string(1, c);
        // A two-character symbol replaces the single character, and i then advances by the length
        // of the text chosen.
        for (auto* s : two)
          if (i + 1 < n && src[i] == s[0] && src[i + 1] == s[1]) t.text = s;
        if (std::string("+-*/=<>()[].,:;^@").find(c) == std::string::npos) {
          // A byte outside ASCII is shown as a question mark, since one byte of a UTF-8 sequence
          // is not valid text by itself.
          Error(file, tl, tc, std::string("Invalid character '") + (static_cast<unsigned char>(c) < 0x80 ? std::string(1, c) : std::string("?")) + "'");
          return;
        }
        i += t.text.size();
      }
      out.tokens.push_back(std::move(t));
    }
  }

  // {$IF} expressions: defined(X), declared(X) (as defined), not, and, or, parentheses, True, False.
  bool EvalCondition(const std::string& text, bool& oValue) const {
    // A recursive descent parser over text, with or binding loosest, then and, then not. A syntax
    // error clears ok, which stays cleared, so the result is false whatever value was computed.
    size_t i = 0;
    bool ok = true;
    auto skip = [&]() {
      while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    };
    auto word = [&]() {
      skip();
      size_t s = i;
      while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_')) ++i;
      return Lower(text.substr(s, i - s));
    };
    // Declared ahead of primary, which calls it for parentheses, and assigned before parsing
    // starts.
    std::function<bool()> orExpr;
    std::function<bool()> primary = [&]() -> bool {
      skip();
      if (i < text.size() && text[i] == '(') {
        ++i;
        bool v = orExpr();
        skip();
        if (i >= text.size() || text[i] != ')') ok = false;
        else ++i;
        return v;
      }
      std::string w = word();
      // Applies to the next primary alone: not a and b means (not a) and b.
      if (w == "not") return !primary();
      if (w == "true") return true;
      if (w == "false") return false;
      if (w == "defined" || w == "declared") {
        skip();
        if (i >= text.size() || text[i] != '(') return ok = false;
        ++i;
        std::string sym = word();
        skip();
        if (sym.empty() || i >= text.size() || text[i] != ')') return ok = false;
        ++i;
        return defines.count(sym) > 0;
      }
      return ok = false;
    };
    auto andExpr = [&]() {
      bool v = primary();
      for (;;) {
        // Looks ahead one word and steps back if it is not "and", leaving that word for orExpr or
        // the final check.
        size_t save = i;
        if (word() != "and") {
          i = save;
          return v;
        }
        // The operand stands on the left of && so that it is parsed even when v is already false;
        // otherwise its text would remain and fail the final check. orExpr does the same.
        v = primary() && v;
      }
    };
    orExpr = [&]() {
      bool v = andExpr();
      for (;;) {
        size_t save = i;
        if (word() != "or") {
          i = save;
          return v;
        }
        v = andExpr() || v;
      }
    };
    oValue = orExpr();
    skip();
    // Leftover text makes the expression invalid, as in defined(A) B.
    return ok && i == text.size();
  }

  void Directive(std::string body, int file, int line, int col) {
    size_t k = 0;
    while (k < body.size() && (std::isalnum(static_cast<unsigned char>(body[k])) || body[k] == '_')) ++k;
    std::string name = Lower(body.substr(0, k));
    std::string arg = body.substr(k);
    while (!arg.empty() && std::isspace(static_cast<unsigned char>(arg.front()))) arg.erase(0, 1);
    while (!arg.empty() && std::isspace(static_cast<unsigned char>(arg.back()))) arg.pop_back();
    std::string larg = Lower(arg);
    // The conditional directives are handled even in skipped text, so that nested ones stay
    // paired. Other directives wait behind the Active test further down.
    if (name == "ifdef" || name == "ifndef") {
      bool parent = Active();
      bool has = defines.count(larg) > 0;
      bool on = name == "ifdef" ? has : !has;
      conds.push_back({parent && on, parent, false, on});
      return;
    }
    if (name == "if" || name == "elseif") {
      bool value = false;
      // an expression in a skipped branch is not judged, as the branch is not compiled
      bool judge = name == "if" ? Active() : !conds.empty() && conds.back().parentActive && !conds.back().taken;
      if (judge && !EvalCondition(arg, value)) {
        Error(file, line, col, "Invalid $IF expression '" + arg + "'");
        value = false;
      }
      if (name == "if") {
        bool parent = Active();
        conds.push_back({parent && value, parent, false, value});
        return;
      }
      if (conds.empty() || conds.back().elseSeen) {
        Error(file, line, col, "Unexpected $ELSEIF");
        return;
      }
      auto& c = conds.back();
      // Only the first true branch is chosen. After $IF false, a true $ELSEIF becomes active and
      // sets taken, and that turns off the branches after it.
      c.active = c.parentActive && !c.taken && value;
      c.taken = c.taken || value;
      return;
    }
    if (name == "else") {
      if (conds.empty() || conds.back().elseSeen) {
        Error(file, line, col, "Unexpected $ELSE");
        return;
      }
      conds.back().elseSeen = true;
      // Reads taken before the next line sets it; in the other order the $ELSE branch could never
      // become active.
      conds.back().active = conds.back().parentActive && !conds.back().taken;
      conds.back().taken = true;
      return;
    }
    if (name == "endif" || name == "ifend") {
      if (conds.empty()) {
        Error(file, line, col, "Unexpected $ENDIF");
        return;
      }
      conds.pop_back();
      return;
    }
    if (!Active()) return;
    if (name == "define") {
      defines.insert(larg);
    } else if (name == "undef") {
      defines.erase(larg);
    } else if (name == "i" || name == "include") {
      // Quotes around the name are optional and not part of it.
      if (arg.size() >= 2 && arg.front() == '\'' && arg.back() == '\'') arg = arg.substr(1, arg.size() - 2);
      std::string resolved, text;
      bool found = false;
      if (include) {
        try {
          found = include(arg, out.files[file], resolved, text);
        } catch (...) {
          // An exception from the handler counts as a missing file, so it becomes an error in the
          // list and the scan continues.
          found = false;
        }
      }
      if (!found) {
        Error(file, line, col, "Unable to find file '" + arg + "' used from '" + out.files[file] + "'");
        return;
      }
      // Only files that were found count towards the total, and one refused for its depth does
      // not.
      if (depth >= kMaxIncludeDepth || ++includes > kMaxIncludes) {
        Error(file, line, col, "Includes nested too deeply (include cycle?) at '" + arg + "'");
        return;
      }
      // The resolved name is what errors report and what the handler receives as the including
      // file for nested includes.
      out.files.push_back(resolved.empty() ? arg : resolved);
      int idx = static_cast<int>(out.files.size()) - 1;
      ++depth;
      size_t condDepth = conds.size();
      Run(text, idx);
      if (conds.size() > condDepth) {
        Error(idx, line, col, "Missing $ENDIF");
        // Conditionals left open by the included text are dropped, so they cannot switch off the
        // rest of the including text.
        conds.resize(condDepth);
      }
      --depth;
    }
    // other directives are accepted and ignored
  }
};

}  // namespace

Lexed Lex(const std::string& iSource, const std::string& iFileName, const TIncludeHandler& iInclude,
          std::set<std::string> iDefines) {
  Lexed out;
  out.files.push_back(iFileName);
  std::set<std::string> defs;
  for (auto& d : iDefines) defs.insert(Lower(d));
  // The initialisers follow the order in which the fields are declared, so moving a field means
  // changing this line.
  Lexer lx{out, iInclude, std::move(defs), {}, 0};
  lx.Run(iSource, 0);
  if (!lx.conds.empty()) lx.Error(0, 1, 1, "Missing $ENDIF");
  Token end;
  end.kind = Tok::End;
  // end of the main source
  for (char c : iSource) {
    // The end position is counted afresh from the source, because Run keeps its counters to itself
    // and may stop early after an error.
    if (c == '\n') {
      ++end.line;
      end.col = 1;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
      ++end.col;
    }
  }
  // Added even when errors were found, so a reader of the tokens can rely on End to stop.
  out.tokens.push_back(end);
  return out;
}

}  // namespace skarvel::script
