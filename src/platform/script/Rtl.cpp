// The run-time library that every script sees, bound by declaration text like any host unit.
#include "platform/script/Engine.h"
#include "platform/script/Rtl.h"

#include "Classes/core/Clock.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/core/TimeValues.h"
#include "Classes/text/Tools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>

namespace skarvel::script {

namespace {
// Maps the 26 ASCII letters alone and changes no length, so an offset found in the result is also
// valid in the input. StringReplace counts on that, and CompareText and SameText fold case through
// it.
std::u16string Up(std::u16string s) {
  for (auto& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return s;
}
std::u16string Low(std::u16string s) {
  for (auto& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return s;
}
// Letters beyond ASCII through their UTF-8 form and the C library's wide mapping.
std::u16string AnsiCase(const std::u16string& s, bool upper) {
  // Each UTF-16 unit is mapped on its own, so the length stays the same. Units from 0xD800 to
  // 0xDFFF are halves of surrogate pairs and pass through unchanged, since half a pair is no
  // letter to the wide mapping.
  std::u16string r = s;
  for (auto& c : r) {
    if (c < 0x80) c = upper ? (c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c) : (c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
    else if (c < 0xD800 || c >= 0xE000) c = static_cast<char16_t>(upper ? std::towupper(c) : std::towlower(c));
  }
  return r;
}
// Counts every control character as space along with the blank, so Trim also removes tabs and line
// ends. A no-break space (160) stays.
bool IsSpace(char16_t c) { return c <= 32; }

// The noreturn mark lets callers go on to use a parsed value straight after the failure test,
// without a return of their own.
[[noreturn]] void ConvertError(const std::string& msg) { throw EScriptException("EConvertError", msg); }

// Accepts leading blanks, one sign, then decimal digits or hex digits after $ or 0x, so "-$10"
// gives -16. The out value is written on success alone; callers must test the result before they
// read it.
bool ParseInt(const std::u16string& s16, int64_t& out) {
  std::string s = Utf16To8(s16);
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) neg = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') base = 16, ++i;
  else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) base = 16, i += 2;
  // Nothing is left after blanks, sign and prefix, which rejects "", "-" and "$".
  if (i >= s.size()) return false;
  // A 128-bit accumulator lets one more digit be added before the range test without wrapping.
  unsigned __int128 v = 0;
  for (; i < s.size(); ++i) {
    const int d = HexDigitValue(s[i]);
    // The second test turns away hex letters in a decimal number, where the digit value is 10 or
    // more.
    if (d < 0 || d >= base) return false;
    v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    // The magnitude may reach INT64_MAX + 1 here, because that is the size of INT64_MIN. The test
    // after the loop refuses it for a number without a minus sign.
    if (v > static_cast<unsigned __int128>(INT64_MAX) + 1) return false;
  }
  if (!neg && v > INT64_MAX) return false;
  // Negating as unsigned keeps the lowest value defined: for 2^63 the subtraction gives 2^63
  // again, which converts to INT64_MIN.
  out = neg ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : static_cast<int64_t>(v);
  return true;
}
// Blanks at both ends are dropped, then the whole rest must be one finite number. The out value
// may be overwritten even when the result is false, as with "1e999", which parses to infinity.
bool ParseFloat(const std::u16string& s16, double& out) {
  std::string s = Utf16To8(s16);
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (s.empty()) return false;
  // strtod would also take "inf", "nan" and hex floats; this filter lets through nothing but the
  // characters of a plain decimal number.
  for (char c : s)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E')) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  // The end pointer must stand on the terminator, so "1-2" and "." fail although each of their
  // characters passed the filter.
  return *end == 0 && std::isfinite(out);
}
// Gives argument i as UTF-16 whichever string kind the script passed; narrow strings are converted
// from UTF-8 first.
std::u16string S(TNativeCall& c, size_t i) { return c[i].k == VKind::AStr ? Utf8To16(c[i].A()) : c[i].S(); }

// Turns a rejected combination of parts into an EConvertError in the script, so callers always get
// an encoded date back.
TDateTime EncodeDT(int y, int m, int d, int h, int n, int s, int ms) {
  TDateTimeParts p{y, m, d, h, n, s, ms};
  TDateTime r;
  if (!TryEncodeDateTime(p, r)) ConvertError("Invalid argument to date encode");
  return r;
}
}  // namespace

// Picks one section of the format, counts its placeholders, prints the absolute value with that
// many decimals, then trims, pads and groups the digits and sets them between the literal texts.
// "#,##0.00" with 1234.5 gives "1,234.50".
std::string FormatFloatText(const std::string& iFormat, double iValue) {
  // sections: positive;negative;zero
  std::vector<std::string> sections;
  {
    std::string cur;
    char quote = 0;
    for (char ch : iFormat) {
      // A semicolon inside quotes does not split. The quote marks are kept in the section text,
      // because the later passes need them to tell literals from placeholders.
      if (quote) {
        if (ch == quote) quote = 0;
        cur += ch;
      } else if (ch == '\'' || ch == '"') {
        quote = ch;
        cur += ch;
      } else if (ch == ';') {
        sections.push_back(cur);
        cur.clear();
      } else {
        cur += ch;
      }
    }
    // Pushed even when empty, so there is always a first section to fall back on.
    sections.push_back(cur);
  }
  std::string fmt = sections[0];
  bool negSection = false;
  // An empty negative section falls back to the first one. When the negative section is used, the
  // minus is left to its own text: "0.0;(0.0)" with -2.5 gives "(2.5)".
  if (iValue < 0 && sections.size() > 1 && !sections[1].empty()) fmt = sections[1], negSection = true;
  if (iValue == 0 && sections.size() > 2 && !sections[2].empty()) fmt = sections[2];
  if (fmt.empty()) return FloatToText(iValue);
  // read the placeholders of the section
  int intZeros = 0, fracZeros = 0, fracHashes = 0, expDigits = 0;
  // The flags and the counters above describe the one chosen section; zeros are digits that must
  // appear, hashes are digits that may.
  bool thousands = false, seenDot = false, sci = false, expSign = false;
  // These two positions enclose the placeholders. What lies before the first and after the last is
  // put out as literal text at the end.
  size_t firstPh = std::string::npos, lastPh = 0;
  char quote = 0;
  for (size_t k = 0; k < fmt.size(); ++k) {
    char ch = fmt[k];
    if (quote) {
      if (ch == quote) quote = 0;
      continue;
    }
    if (ch == '\'' || ch == '"') {
      quote = ch;
      continue;
    }
    // Once the exponent has been read, its zeros must not be counted again as digits; the rest is
    // scanned for quotes only.
    if (sci) continue;
    if (ch == '0' || ch == '#') {
      if (firstPh == std::string::npos) firstPh = k;
      lastPh = k;
      if (seenDot) (ch == '0' ? fracZeros : fracHashes) += 1 + (ch == '0' ? 0 : 0);
      else if (ch == '0') ++intZeros;
    } else if (ch == '.' && !seenDot) {
      if (firstPh == std::string::npos) firstPh = k;
      lastPh = k;
      seenDot = true;
    } else if (ch == ',') {
      // A comma anywhere in the unquoted part before an exponent turns on grouping; its place does
      // not matter, and it does not move the placeholder bounds.
      thousands = true;
    } else if ((ch == 'E' || ch == 'e') && k + 1 < fmt.size() && (fmt[k + 1] == '+' || fmt[k + 1] == '-')) {
      sci = true;
      expSign = fmt[k + 1] == '+';
      size_t m = k + 2;
      while (m < fmt.size() && fmt[m] == '0') ++expDigits, ++m;
      // m stands one past the last exponent zero, so the trailing literal begins after the whole
      // exponent.
      lastPh = m - 1;
      if (firstPh == std::string::npos) firstPh = k;
    }
  }
  // A section without placeholders shows its text and no number: "0;-0;'none'" with 0 gives
  // "none".
  if (firstPh == std::string::npos) {
    std::string lit;
    for (char ch : fmt)
      if (ch != '\'' && ch != '"') lit += ch;
    return lit;
  }
  // Works on the absolute value; the sign is decided at the end, when the rounded digits are
  // known.
  double v = std::fabs(iValue);
  int exponent = 0;
  // Zero is left out because its logarithm is not finite; it keeps exponent 0.
  if (sci && v != 0) {
    // Scales so that as many digits stand before the point as there are integer zeros, at least
    // one. For 12345, "0.00E+00" gives exponent 4 and 1.2345, while "00.0E+0" gives exponent 3 and
    // 12.345.
    exponent = static_cast<int>(std::floor(std::log10(v))) - (std::max(intZeros, 1) - 1);
    v /= std::pow(10.0, exponent);
  }
  int decimals = fracZeros + fracHashes;
  char buf[400];
  // Both limits keep the text inside the buffer: 1e300 has 301 digits, and with the point and 60
  // decimals that makes 362 characters of the 400.
  std::snprintf(buf, sizeof buf, "%.*f", std::min(decimals, 60), std::min(v, 1e300));
  std::string num = buf;
  std::string ip = num, fp;
  if (auto dot = num.find('.'); dot != std::string::npos) ip = num.substr(0, dot), fp = num.substr(dot + 1);
  // With "0.00E+00", 99999 scales to 9.9999 and prints as "10.00", one digit too many. Dividing by
  // ten and raising the exponent to 5 gives "1.00E+05".
  if (sci && ip.size() > static_cast<size_t>(std::max(intZeros, 1))) {  // rounding carried into a new digit
    v /= 10;
    ++exponent;
    std::snprintf(buf, sizeof buf, "%.*f", std::min(decimals, 60), v);
    num = buf;
    ip = num.substr(0, num.find('.'));
    fp = num.find('.') == std::string::npos ? "" : num.substr(num.find('.') + 1);
  }
  while (fp.size() > static_cast<size_t>(fracZeros) && fp.back() == '0') fp.pop_back();
  // Without an integer zero in the format the leading 0 is dropped, so "#.##" with 0.5 gives ".5".
  if (ip == "0" && intZeros == 0) ip.clear();
  while (static_cast<int>(ip.size()) < intZeros) ip.insert(0, "0");
  if (thousands)
    for (int k = static_cast<int>(ip.size()) - 3; k > 0; k -= 3) ip.insert(static_cast<size_t>(k), ",");
  // The point goes away together with the last decimal: "0.##" with 2 gives "2", not "2.".
  std::string body = ip + (fp.empty() ? "" : "." + fp);
  if (sci) {
    // Padded to the number of zeros after the exponent sign, which is a minimum; longer exponents
    // are shown whole.
    std::string ex = std::to_string(std::abs(exponent));
    while (static_cast<int>(ex.size()) < expDigits) ex.insert(0, "0");
    // A negative exponent always shows its minus; a plus appears only if the format was written
    // with E+.
    body += "E" + std::string(exponent < 0 ? "-" : expSign ? "+" : "") + ex;
  }
  // A value that rounds to nothing but zeros loses its minus, so -0.001 with "0.00" gives "0.00".
  bool showMinus = iValue < 0 && !negSection && body.find_first_not_of("0.,E+-") != std::string::npos;
  // literal text before and after the placeholders stays where it stands
  auto literal = [&](size_t from, size_t to) {
    std::string r;
    char q = 0;
    for (size_t k = from; k < to && k < fmt.size(); ++k) {
      char ch = fmt[k];
      // Inside quotes every character is literal, even # and 0; the quote marks themselves are not
      // put out.
      if (q) {
        if (ch == q) q = 0;
        else r += ch;
      } else if (ch == '\'' || ch == '"') {
        q = ch;
      } else if (ch != ',' && ch != '#' && ch != '0' && ch != '.') {
        r += ch;
      }
    }
    return r;
  };
  return literal(0, firstPh) + (showMinus ? "-" : "") + body + literal(lastPh + 1, fmt.size());
}

// Copies text and replaces each %[index:][-][width][.precision]type with the next argument. Any
// mismatch in number or kind of arguments raises EConvertError. "%%" gives one percent sign and
// uses no argument.
std::string FormatText(const std::string& fmt, const std::vector<Value>& args) {
  std::string out;
  size_t argi = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= fmt.size()) throw EScriptException("EConvertError", "Format '" + fmt + "' invalid or incompatible with argument");
    if (fmt[i] == '%') {
      out += '%';
      continue;
    }
    // Reads a width or precision at i and moves past it. A star takes the number from the argument
    // list, ahead of the value itself: "%*d" with 6 and 42 pads 42 to six places. Without digits
    // the result is 0.
    auto number = [&]() -> int {
      if (fmt[i] == '*') {
        ++i;
        if (argi >= args.size()) throw EScriptException("EConvertError", "Format '" + fmt + "' invalid or incompatible with argument");
        return static_cast<int>(VarToInt(nullptr, args[argi++]));
      }
      int n = 0;
      while (i < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[i])) && n < 10000) n = n * 10 + (fmt[i++] - '0');
      return n;
    };
    // an argument index is digits only: a '*' here is the width taken from the arguments
    size_t save = i;
    // The limit of 10000 stops the loop before a long run of digits could overflow the int.
    int idx = 0;
    while (i < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[i])) && idx < 10000) idx = idx * 10 + (fmt[i++] - '0');
    if (i > save && i < fmt.size() && fmt[i] == ':') {
      // An index also moves the running position, so in "%1:s %s" the second field takes argument
      // 2, not argument 0.
      argi = static_cast<size_t>(idx);
      ++i;
    } else {
      // The digits were a width and no index, so they are read again: in "%5d" the 5 goes to the
      // width below.
      i = save;
    }
    bool left = false;
    if (i < fmt.size() && fmt[i] == '-') left = true, ++i;
    int width = i < fmt.size() ? number() : 0;
    // -1 means no precision was given, which differs from a precision of 0.
    int prec = -1;
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      prec = number();
    }
    // Checked after width and precision, since a star in either may have used up the last
    // argument.
    if (i >= fmt.size() || argi >= args.size())
      throw EScriptException("EConvertError", "Format '" + fmt + "' invalid or incompatible with argument");
    char type = static_cast<char>(std::tolower(fmt[i]));
    const Value& a = args[argi++];
    std::string piece;
    char buf[512];
    auto bad = [&]() { throw EScriptException("EConvertError", "Format '" + fmt + "' invalid or incompatible with argument"); };
    switch (type) {
      case 'd': case 'u': {
        if (a.k != VKind::Int) bad();
        // For 'u' the low 32 bits are read as unsigned, so -1 is shown as 4294967295.
        int64_t v = type == 'u' ? static_cast<int64_t>(static_cast<uint32_t>(a.i)) : a.i;
        // The sign is put on after the zero padding, so -5 with "%.3d" becomes "-005" and not
        // "0-5".
        piece = std::to_string(v < 0 ? -v : v);
        if (prec > 0 && static_cast<int>(piece.size()) < prec) piece.insert(0, static_cast<size_t>(prec) - piece.size(), '0');
        if (v < 0) piece.insert(0, "-");
        break;
      }
      case 'x':
        if (a.k != VKind::Int) bad();
        // Prints the 64-bit two's complement pattern, so a negative number has sixteen digits.
        std::snprintf(buf, sizeof buf, "%llX", static_cast<unsigned long long>(a.i));
        piece = buf;
        if (prec > 0 && static_cast<int>(piece.size()) < prec) piece.insert(0, static_cast<size_t>(prec) - piece.size(), '0');
        break;
      case 'f': case 'e': case 'g': case 'n': case 'm': {
        // Integers are welcome for the floating types, but the integer types above take no
        // floating value.
        if (a.k != VKind::Float && a.k != VKind::Int) bad();
        double d = a.k == VKind::Float ? a.d : static_cast<double>(a.i);
        // The cap of 60 keeps the largest double within the buffer: sign, 309 digits, point and 60
        // decimals make 371 of 512 characters.
        int p = prec < 0 ? (type == 'g' ? 15 : 2) : std::min(prec, 60);
        if (type == 'e') {
          std::snprintf(buf, sizeof buf, "%.*E", prec < 0 ? 14 : p, d);
        } else if (type == 'g') {
          piece = FloatToText(d);
          break;
        } else {
          std::snprintf(buf, sizeof buf, "%.*f", p, d);
        }
        piece = buf;
        if (type == 'n' || type == 'm') {
          auto dot = piece.find('.');
          size_t end = dot == std::string::npos ? piece.size() : dot;
          // Skipping the minus keeps a comma from landing right behind it: "-123456.00" becomes
          // "-123,456.00".
          size_t start = piece[0] == '-' ? 1 : 0;
          // Goes from the right, so each insertion leaves the positions still to come unchanged.
          // For "1234567.89" commas go in at 4 and then at 1, giving "1,234,567.89".
          for (size_t k = end; k > start + 3; k -= 3) piece.insert(k - 3, ",");
        }
        break;
      }
      case 's':
        if (a.k != VKind::Str && a.k != VKind::AStr) bad();
        piece = a.ToUtf8();
        // For text the precision is a greatest length, not a padding: 0 gives empty text, and no
        // precision keeps all of it.
        if (prec >= 0 && piece.size() > static_cast<size_t>(prec)) piece.resize(static_cast<size_t>(prec));
        break;
      default: bad();
    }
    // Width is a minimum; a longer piece is never cut. A width of 0 or below adds nothing.
    if (static_cast<int>(piece.size()) < width) {
      std::string pad(static_cast<size_t>(width) - piece.size(), ' ');
      piece = left ? piece + pad : pad + piece;
    }
    out += piece;
  }
  return out;
}

// Fills the import table with exception classes, functions, types and constants. Each function
// pairs its Pascal declaration with a lambda that reads arguments by position, so the order of
// parameters in the text and the indexes in the lambda must change together.
void AddStandardLibrary(TScriptImports& im) {
  // The natives below raise script exceptions by class name; a new name thrown there belongs in
  // this list too.
  for (const char* cls : {"EConvertError", "EDivByZero", "ERangeError", "EIntfCastError", "EVariantError",
                          "EAccessViolation", "EOutOfMemory", "EZeroDivide", "EInvalidOp", "EAbort", "EFOpenError",
                          "EStreamError", "EStringListError", "EInvalidArgument"})
    im.AddClass(cls, "Exception");
  auto fn = [&](const char* decl, TNativeFunction f) { im.AddFunction(decl, std::move(f)); };
  // strings
  fn("function UpperCase(const S: string): string", [](TNativeCall& c) { c.Result = Value::Str(Up(S(c, 0))); });
  fn("function LowerCase(const S: string): string", [](TNativeCall& c) { c.Result = Value::Str(Low(S(c, 0))); });
  fn("function AnsiUpperCase(const S: string): string", [](TNativeCall& c) { c.Result = Value::Str(AnsiCase(S(c, 0), true)); });
  fn("function AnsiLowerCase(const S: string): string", [](TNativeCall& c) { c.Result = Value::Str(AnsiCase(S(c, 0), false)); });
  // Works inward from both ends; the test a < b stops it on text that is all space, which gives an
  // empty string.
  fn("function Trim(const S: string): string", [](TNativeCall& c) {
    auto s = S(c, 0);
    size_t a = 0, b = s.size();
    while (a < b && IsSpace(s[a])) ++a;
    while (b > a && IsSpace(s[b - 1])) --b;
    c.Result = Value::Str(s.substr(a, b - a));
  });
  fn("function TrimLeft(const S: string): string", [](TNativeCall& c) {
    auto s = S(c, 0);
    size_t a = 0;
    while (a < s.size() && IsSpace(s[a])) ++a;
    c.Result = Value::Str(s.substr(a));
  });
  fn("function TrimRight(const S: string): string", [](TNativeCall& c) {
    auto s = S(c, 0);
    size_t b = s.size();
    while (b > 0 && IsSpace(s[b - 1])) --b;
    c.Result = Value::Str(s.substr(0, b));
  });
  fn("function IntToStr(Value: Int64): string", [](TNativeCall& c) { c.Result = Value::Str8(std::to_string(c.Int(0))); });
  fn("function IntToHex(Value: Int64; Digits: Integer): string", [](TNativeCall& c) {
    char buf[32];
    // Digits is a minimum, held between 0 and 16: 255 with 4 gives "00FF". A 64-bit value needs
    // sixteen digits at most, so the buffer is large enough.
    std::snprintf(buf, sizeof buf, "%0*llX", static_cast<int>(std::clamp<int64_t>(c.Int(1), 0, 16)), static_cast<unsigned long long>(c.Int(0)));
    c.Result = Value::Str8(buf);
  });
  fn("function StrToInt(const S: string): Integer", [](TNativeCall& c) {
    int64_t v;
    // The parser works in 64 bits, so the Integer range is tested here: "2147483648" raises, while
    // StrToInt64 accepts it.
    if (!ParseInt(S(c, 0), v) || v < INT32_MIN || v > INT32_MAX) ConvertError("'" + c.Text(0) + "' is not a valid integer value");
    c.Result = Value::Int(v);
  });
  fn("function StrToIntDef(const S: string; Default: Integer): Integer", [](TNativeCall& c) {
    int64_t v;
    // The default serves both for text that is no number and for a number outside the 32-bit
    // range. The order of the tests matters, as v has no value when parsing fails.
    c.Result = Value::Int(ParseInt(S(c, 0), v) && v >= INT32_MIN && v <= INT32_MAX ? v : c.Int(1));
  });
  fn("function StrToInt64(const S: string): Int64", [](TNativeCall& c) {
    int64_t v;
    if (!ParseInt(S(c, 0), v)) ConvertError("'" + c.Text(0) + "' is not a valid integer value");
    c.Result = Value::Int(v);
  });
  fn("function StrToInt64Def(const S: string; Default: Int64): Int64", [](TNativeCall& c) {
    int64_t v;
    c.Result = Value::Int(ParseInt(S(c, 0), v) ? v : c.Int(1));
  });
  fn("function FloatToStr(Value: Double): string", [](TNativeCall& c) { c.Result = Value::Str8(FloatToText(c.Float(0))); });
  fn("function StrToFloat(const S: string): Double", [](TNativeCall& c) {
    double d;
    if (!ParseFloat(S(c, 0), d)) ConvertError("'" + c.Text(0) + "' is not a valid floating point value");
    c.Result = Value::Float(d);
  });
  fn("function StrToFloatDef(const S: string; Default: Double): Double", [](TNativeCall& c) {
    double d;
    c.Result = Value::Float(ParseFloat(S(c, 0), d) ? d : c.Float(1));
  });
  fn("function BoolToStr(B: Boolean; UseBoolStrs: Boolean = False): string", [](TNativeCall& c) {
    // Without the second argument the result is the numeric form, "-1" for true and "0" for false.
    c.Result = Value::Str8(c.Bool(1) ? (c.Bool(0) ? "True" : "False") : (c.Bool(0) ? "-1" : "0"));
  });
  fn("function Pos(const SubStr, S: string): Integer", [](TNativeCall& c) {
    auto sub = S(c, 0), s = S(c, 1);
    // An empty search text would be found at offset 0 and reported as position 1; it has to give
    // 0, meaning not found. Positions count from 1.
    auto p = sub.empty() ? std::u16string::npos : s.find(sub);
    c.Result = Value::Int(p == std::u16string::npos ? 0 : static_cast<int64_t>(p) + 1);
  });
  fn("procedure Delete(var S: string; Index, Count: Integer)", [](TNativeCall& c) {
    std::u16string s = c[0].S();
    int64_t i = c.Int(1), n = c.Int(2);
    // An Index outside the text or a Count below 1 leaves the text as it was. Count is cut to what
    // remains: "abcdef" with Index 5 and Count 10 removes two characters and leaves "abcd".
    if (i >= 1 && static_cast<uint64_t>(i) <= s.size() && n > 0) s.erase(static_cast<size_t>(i - 1), static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(s.size()) - i + 1)));
    // Assigning to the argument slot is how a var parameter gets its new value.
    c[0] = Value::Str(std::move(s));
  });
  fn("procedure Insert(const Source: string; var S: string; Index: Integer)", [](TNativeCall& c) {
    std::u16string s = c[1].S();
    // Index is pulled into range instead of refused: 0 or less inserts at the front, anything past
    // the end appends.
    int64_t i = std::clamp<int64_t>(c.Int(2), 1, static_cast<int64_t>(s.size()) + 1);
    s.insert(static_cast<size_t>(i - 1), c[0].S());
    c[1] = Value::Str(std::move(s));
  });
  fn("function CompareText(const S1, S2: string): Integer", [](TNativeCall& c) {
    // Order is by UTF-16 unit after folding to upper case, which places "_" after the letters;
    // folding to lower case would place it before them.
    auto a = Up(S(c, 0)), b = Up(S(c, 1));
    c.Result = Value::Int(a < b ? -1 : a > b ? 1 : 0);
  });
  fn("function CompareStr(const S1, S2: string): Integer", [](TNativeCall& c) {
    auto a = S(c, 0), b = S(c, 1);
    c.Result = Value::Int(a < b ? -1 : a > b ? 1 : 0);
  });
  fn("function SameText(const S1, S2: string): Boolean", [](TNativeCall& c) { c.Result = Value::Bool(Up(S(c, 0)) == Up(S(c, 1))); });
  fn("function StringOfChar(Ch: Char; Count: Integer): string", [](TNativeCall& c) {
    int64_t n = c.Int(1);
    // Counts above 2^28 raise a script exception before any memory is asked for. A negative count
    // gives an empty string.
    if (n > (int64_t(1) << 28)) throw EScriptException("EOutOfMemory", "Out of memory");
    c.Result = Value::Str(std::u16string(static_cast<size_t>(std::max<int64_t>(0, n)), static_cast<char16_t>(c.Int(0))));
  });
  fn("function QuotedStr(const S: string): string", [](TNativeCall& c) {
    std::u16string r = u"'";
    for (char16_t ch : S(c, 0)) {
      r += ch;
      // Each quote inside the text is doubled, as Pascal literals need: it's becomes 'it''s'.
      if (ch == u'\'') r += ch;
    }
    c.Result = Value::Str(r + u"'");
  });
  im.AddType("TReplaceFlags", "set of (rfReplaceAll, rfIgnoreCase)");
  fn("function StringReplace(const S, OldPattern, NewPattern: string): string; overload", [](TNativeCall& c) {
    // every occurrence, letter case counting
    std::u16string s = S(c, 0), from = S(c, 1), to = S(c, 2), r;
    // An empty pattern matches at every position without moving forward, so the loop below would
    // never end.
    if (from.empty()) {
      c.Result = Value::Str(s);
      return;
    }
    size_t pos = 0;
    // The search goes on behind the match in the source text and never looks at what was put in,
    // so replacing "a" by "aa" ends.
    for (size_t f; (f = s.find(from, pos)) != std::u16string::npos; pos = f + from.size()) r += s.substr(pos, f - pos) + to;
    c.Result = Value::Str(r + s.substr(pos));
  });
  fn("function StringReplace(const S, OldPattern, NewPattern: string; Flags: TReplaceFlags): string; overload", [](TNativeCall& c) {
    std::u16string s = S(c, 0), from = S(c, 1), to = S(c, 2);
    // A set without an object counts as empty, which means first occurrence only, letter case
    // counting.
    auto bits = c[3].p ? static_cast<SetObj*>(c[3].p.get())->bits : std::bitset<256>();
    // The bit numbers are the positions of the names in TReplaceFlags above; reordering that type
    // changes their meaning here.
    bool all = bits.test(0), icase = bits.test(1);
    if (from.empty()) {
      c.Result = Value::Str(s);
      return;
    }
    // Searching is done in the folded copies, copying in the original, so untouched text keeps its
    // case. This works because folding does not shift offsets.
    std::u16string hay = icase ? Up(s) : s, needle = icase ? Up(from) : from, r;
    size_t pos = 0;
    for (;;) {
      size_t f = hay.find(needle, pos);
      if (f == std::u16string::npos) break;
      r += s.substr(pos, f - pos) + to;
      pos = f + from.size();
      if (!all) break;
    }
    c.Result = Value::Str(r + s.substr(pos));
  });
  fn("function Format(const Fmt: string; const Args: array of const): string", [](TNativeCall& c) {
    std::vector<Value> args;
    // An empty argument list may arrive without an object; the format then runs with no arguments.
    if (c[1].p) args = c[1].Agg().v;
    c.Result = Value::Str8(FormatText(c.Text(0), args));
  });
  fn("function ExtractFileName(const FileName: string): string", [](TNativeCall& c) {
    auto s = S(c, 0);
    // Slash, backslash and colon all end a path, so "C:file.txt" gives "file.txt".
    auto p = s.find_last_of(u"/\\:");
    c.Result = Value::Str(p == std::u16string::npos ? s : s.substr(p + 1));
  });
  fn("function ExtractFilePath(const FileName: string): string", [](TNativeCall& c) {
    auto s = S(c, 0);
    auto p = s.find_last_of(u"/\\:");
    // The separator stays on the path, so path and file name joined give the input back.
    c.Result = Value::Str(p == std::u16string::npos ? std::u16string() : s.substr(0, p + 1));
  });
  fn("function ExtractFileExt(const FileName: string): string", [](TNativeCall& c) {
    auto s = S(c, 0);
    auto p = s.find_last_of(u"./\\:");
    // The last of these characters must be a dot. In "dir.d/file" it is the slash, so the dot of
    // the folder does not count and the result is empty.
    c.Result = Value::Str(p == std::u16string::npos || s[p] != u'.' ? std::u16string() : s.substr(p));
  });
  fn("function ChangeFileExt(const FileName, Extension: string): string", [](TNativeCall& c) {
    auto s = S(c, 0);
    auto p = s.find_last_of(u"./\\:");
    // Only an extension of the last path element is cut. The new one is appended as given and has
    // to bring its own dot; an empty one just removes the old.
    if (p != std::u16string::npos && s[p] == u'.') s.resize(p);
    c.Result = Value::Str(s + S(c, 1));
  });
  // math
  fn("function Round(X: Double): Int64", [](TNativeCall& c) {
    double d = c.Float(0);
    // Written as a negated comparison so that NaN fails it as well. The limit lies just below
    // 2^63, beyond which the cast to int64_t is undefined.
    if (!(std::fabs(d) < 9.2e18)) throw EScriptException("EInvalidOp", "Invalid floating point operation");
    // In the default rounding mode halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    c.Result = Value::Int(static_cast<int64_t>(std::nearbyint(d)));
  });
  fn("function Trunc(X: Double): Int64", [](TNativeCall& c) {
    double d = c.Float(0);
    if (!(std::fabs(d) < 9.2e18)) throw EScriptException("EInvalidOp", "Invalid floating point operation");
    // The cast cuts toward zero, so -1.7 gives -1.
    c.Result = Value::Int(static_cast<int64_t>(d));
  });
  fn("function Int(X: Double): Double", [](TNativeCall& c) { c.Result = Value::Float(std::trunc(c.Float(0))); });
  // The fraction keeps the sign of the number: -1.25 gives -0.25.
  fn("function Frac(X: Double): Double", [](TNativeCall& c) { c.Result = Value::Float(c.Float(0) - std::trunc(c.Float(0))); });
  fn("function Sqrt(X: Double): Double", [](TNativeCall& c) {
    // Raises in the script instead of letting a NaN travel on through its calculations.
    if (c.Float(0) < 0) throw EScriptException("EInvalidOp", "Invalid floating point operation");
    c.Result = Value::Float(std::sqrt(c.Float(0)));
  });
  fn("function Sin(X: Double): Double", [](TNativeCall& c) { c.Result = Value::Float(std::sin(c.Float(0))); });
  fn("function Cos(X: Double): Double", [](TNativeCall& c) { c.Result = Value::Float(std::cos(c.Float(0))); });
  fn("function ArcTan(X: Double): Double", [](TNativeCall& c) { c.Result = Value::Float(std::atan(c.Float(0))); });
  fn("function Exp(X: Double): Double", [](TNativeCall& c) { c.Result = Value::Float(std::exp(c.Float(0))); });
  fn("function Ln(X: Double): Double", [](TNativeCall& c) {
    if (c.Float(0) <= 0) throw EScriptException("EInvalidOp", "Invalid floating point operation");
    c.Result = Value::Float(std::log(c.Float(0)));
  });
  fn("function Power(Base, Exponent: Double): Double", [](TNativeCall& c) { c.Result = Value::Float(std::pow(c.Float(0), c.Float(1))); });
  fn("function Pi: Double", [](TNativeCall& c) { c.Result = Value::Float(M_PI); });
  fn("function Odd(X: Int64): Boolean", [](TNativeCall& c) { c.Result = Value::Bool(c.Int(0) & 1); });
  fn("function Random(Range: Integer): Integer", [](TNativeCall& c) {
    // One generator per thread, seeded on the first call there, so scripts on different threads
    // share no state and need no lock.
    thread_local std::mt19937_64 rng{std::random_device{}()};
    int64_t n = c.Int(0);
    // The result runs from 0 to Range - 1; a Range of 0 or less gives 0 and avoids a division by
    // zero.
    c.Result = Value::Int(n <= 0 ? 0 : static_cast<int64_t>(rng() % static_cast<uint64_t>(n)));
  });
  // Does nothing, because Random seeds its generator by itself; it is there so that scripts
  // calling it compile.
  fn("procedure Randomize", [](TNativeCall&) {});
  // date and time
  fn("function Now: TDateTime", [](TNativeCall& c) { c.Result = Value::Float(Clock().Now()); });
  // A TDateTime counts days, with the time of day as the fraction, so rounding down leaves
  // midnight of the current day.
  fn("function Date: TDateTime", [](TNativeCall& c) { c.Result = Value::Float(std::floor(Clock().Now())); });
  fn("function Time: TDateTime", [](TNativeCall& c) {
    // The clock is read once, so that the day taken off belongs to the same moment even around
    // midnight.
    double n = Clock().Now();
    c.Result = Value::Float(n - std::floor(n));
  });
  fn("function EncodeDate(Year, Month, Day: Word): TDateTime", [](TNativeCall& c) {
    c.Result = Value::Float(EncodeDT(static_cast<int>(c.Int(0)), static_cast<int>(c.Int(1)), static_cast<int>(c.Int(2)), 0, 0, 0, 0));
  });
  fn("function EncodeTime(Hour, Min, Sec, MSec: Word): TDateTime", [](TNativeCall& c) {
    if (c.Int(0) > 23 || c.Int(1) > 59 || c.Int(2) > 59 || c.Int(3) > 999) ConvertError("Invalid argument to time encode");
    // Milliseconds since midnight divided by those of a full day: 6:00 is 21600000 / 86400000 =
    // 0.25.
    c.Result = Value::Float((static_cast<double>(c.Int(0)) * 3600000.0 + static_cast<double>(c.Int(1)) * 60000.0 +
                             static_cast<double>(c.Int(2)) * 1000.0 + static_cast<double>(c.Int(3))) / 86400000.0);
  });
  fn("procedure DecodeDate(const DateTime: TDateTime; var Year, Month, Day: Word)", [](TNativeCall& c) {
    auto p = DecodeDateTime(c.Float(0));
    c[1] = Value::Int(p.Year);
    c[2] = Value::Int(p.Month);
    c[3] = Value::Int(p.Day);
  });
  fn("procedure DecodeTime(const DateTime: TDateTime; var Hour, Min, Sec, MSec: Word)", [](TNativeCall& c) {
    auto p = DecodeDateTime(c.Float(0));
    c[1] = Value::Int(p.Hour);
    c[2] = Value::Int(p.Minute);
    c[3] = Value::Int(p.Second);
    c[4] = Value::Int(p.MilliSecond);
  });
  fn("function DayOfWeek(const DateTime: TDateTime): Integer", [](TNativeCall& c) {
    // day 0 (1899-12-30) was a Saturday; Sunday is 1
    int64_t d = static_cast<int64_t>(std::floor(c.Float(0)));
    // The second modulo brings days before day 0 into range, as % keeps the sign. Day 0 gives -1,
    // then 6, then 7 for Saturday; day 1 gives 1 for Sunday.
    c.Result = Value::Int(((d - 1) % 7 + 7) % 7 + 1);
  });
  fn("function FormatDateTime(const Format: string; DateTime: TDateTime): string", [](TNativeCall& c) {
    c.Result = Value::Str8(FormatDateTimeText(c.Text(0), c.Float(1)));
  });
  fn("function DateToStr(D: TDateTime): string", [](TNativeCall& c) { c.Result = Value::Str8(FormatDateTimeText("yyyy-mm-dd", c.Float(0))); });
  // In these patterns minutes are nn, because mm is the month.
  fn("function TimeToStr(T: TDateTime): string", [](TNativeCall& c) { c.Result = Value::Str8(FormatDateTimeText("hh:nn:ss", c.Float(0))); });
  fn("function DateTimeToStr(D: TDateTime): string", [](TNativeCall& c) { c.Result = Value::Str8(FormatDateTimeText("yyyy-mm-dd hh:nn:ss", c.Float(0))); });
  fn("function IncDay(const AValue: TDateTime; ANumberOfDays: Integer = 1): TDateTime", [](TNativeCall& c) { c.Result = Value::Float(c.Float(0) + static_cast<double>(c.Int(1))); });
  // Hours, minutes and seconds are added as fractions of a day, 1/24, 1/1440 and 1/86400; a
  // negative count goes back in time.
  fn("function IncHour(const AValue: TDateTime; ANumberOfHours: Int64 = 1): TDateTime", [](TNativeCall& c) { c.Result = Value::Float(c.Float(0) + static_cast<double>(c.Int(1)) / 24.0); });
  fn("function IncMinute(const AValue: TDateTime; ANumberOfMinutes: Int64 = 1): TDateTime", [](TNativeCall& c) { c.Result = Value::Float(c.Float(0) + static_cast<double>(c.Int(1)) / 1440.0); });
  fn("function IncSecond(const AValue: TDateTime; ANumberOfSeconds: Int64 = 1): TDateTime", [](TNativeCall& c) { c.Result = Value::Float(c.Float(0) + static_cast<double>(c.Int(1)) / 86400.0); });
  auto part = [&](const char* decl, int TDateTimeParts::*field) {
    // The member pointer is captured by value, because the lambda is kept in the import table
    // after this function has returned.
    fn(decl, [field](TNativeCall& c) { c.Result = Value::Int(DecodeDateTime(c.Float(0)).*field); });
  };
  part("function YearOf(const AValue: TDateTime): Word", &TDateTimeParts::Year);
  part("function MonthOf(const AValue: TDateTime): Word", &TDateTimeParts::Month);
  part("function DayOf(const AValue: TDateTime): Word", &TDateTimeParts::Day);
  part("function HourOf(const AValue: TDateTime): Word", &TDateTimeParts::Hour);
  part("function MinuteOf(const AValue: TDateTime): Word", &TDateTimeParts::Minute);
  part("function SecondOf(const AValue: TDateTime): Word", &TDateTimeParts::Second);
  fn("function IncMonth(const DateTime: TDateTime; NumberOfMonths: Integer = 1): TDateTime", [](TNativeCall& c) {
    auto p = DecodeDateTime(c.Float(0));
    // Counts months from year 0 so that the year carries over by plain division. January 2024 plus
    // 1 is 24289, which splits into year 2024 and remainder 1, February.
    int64_t months = static_cast<int64_t>(p.Year) * 12 + (p.Month - 1) + c.Int(1);
    // Limits the result to the years 1 to 9999, and keeps the division and remainder below on
    // positive numbers.
    if (months < 12 || months >= 10000 * 12) ConvertError("Invalid argument to date encode");
    p.Year = static_cast<int>(months / 12);
    p.Month = static_cast<int>(months % 12) + 1;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (p.Year % 4 == 0 && p.Year % 100 != 0) || p.Year % 400 == 0;
    // A day the target month lacks becomes its last day: 2024-01-31 plus one month is 2024-02-29.
    p.Day = std::min(p.Day, kDays[p.Month - 1] + (p.Month == 2 && leap ? 1 : 0));
    // The date is encoded at midnight, so the time of day is taken from the original value and
    // added back.
    double frac = c.Float(0) - std::floor(c.Float(0));
    c.Result = Value::Float(EncodeDT(p.Year, p.Month, p.Day, 0, 0, 0, 0) + frac);
  });
  // Counts full units whichever argument is later. The small addition here and in the next two
  // makes up for binary fractions: ten minutes may come out as 9.9999999, which the cast would cut
  // to 9.
  fn("function DaysBetween(const ANow, AThen: TDateTime): Integer",
     [](TNativeCall& c) { c.Result = Value::Int(static_cast<int64_t>(std::fabs(c.Float(0) - c.Float(1)) + 1e-9)); });
  fn("function MinutesBetween(const ANow, AThen: TDateTime): Int64",
     [](TNativeCall& c) { c.Result = Value::Int(static_cast<int64_t>(std::fabs(c.Float(0) - c.Float(1)) * 1440.0 + 1e-6)); });
  fn("function SecondsBetween(const ANow, AThen: TDateTime): Int64",
     [](TNativeCall& c) { c.Result = Value::Int(static_cast<int64_t>(std::fabs(c.Float(0) - c.Float(1)) * 86400.0 + 1e-6)); });
  // variants
  fn("function Null: Variant", [](TNativeCall& c) { c.Result = Value::Null(); });
  fn("function Unassigned: Variant", [](TNativeCall& c) { c.Result = Value(); });
  // Null and Empty are separate kinds; a value of one kind fails the test for the other.
  fn("function VarIsNull(const V: Variant): Boolean", [](TNativeCall& c) { c.Result = Value::Bool(c[0].k == VKind::Null); });
  fn("function VarIsEmpty(const V: Variant): Boolean", [](TNativeCall& c) { c.Result = Value::Bool(c[0].k == VKind::Empty); });
  fn("function VarType(const V: Variant): Integer", [](TNativeCall& c) {
    int t = 0;
    switch (c[0].k) {
      case VKind::Empty: t = 0; break;
      case VKind::Null: t = 1; break;
      // The code follows the number held and not a declared type: 5 reports varInteger, 3000000000
      // reports varInt64.
      case VKind::Int: t = (c[0].i >= INT32_MIN && c[0].i <= INT32_MAX) ? 3 : 20; break;
      case VKind::Float: t = 5; break;
      case VKind::Bool: t = 11; break;
      // Both string kinds report varUString, so a script that compares with varString gets no
      // match from VarType.
      case VKind::Str: case VKind::AStr: t = 0x102; break;
      case VKind::Obj: t = 13; break;
      default: t = 12;
    }
    c.Result = Value::Int(t);
  });
  fn("function VarToStr(const V: Variant): string", [](TNativeCall& c) { c.Result = Value::Str(VarToStr(c[0])); });
  im.AddConstant("varEmpty", "Integer", Value::Int(0));
  im.AddConstant("varNull", "Integer", Value::Int(1));
  im.AddConstant("varInteger", "Integer", Value::Int(3));
  im.AddConstant("varDouble", "Integer", Value::Int(5));
  im.AddConstant("varBoolean", "Integer", Value::Int(11));
  im.AddConstant("varUString", "Integer", Value::Int(0x102));
  im.AddConstant("varString", "Integer", Value::Int(0x100));
  im.AddConstant("varInt64", "Integer", Value::Int(20));
  // Names a script may mention. Of these codes VarType reports only varVariant and varUnknown.
  for (auto& [name, code] : std::initializer_list<std::pair<const char*, int>>{
           {"varSmallint", 2}, {"varSingle", 4}, {"varCurrency", 6}, {"varDate", 7}, {"varOleStr", 8},
           {"varDispatch", 9}, {"varError", 10}, {"varVariant", 12}, {"varUnknown", 13}, {"varShortInt", 16},
           {"varByte", 17}, {"varWord", 18}, {"varLongWord", 19}, {"varUInt64", 21}, {"varStrArg", 0x48},
           {"varAny", 0x101}, {"varTypeMask", 0xFFF}, {"varArray", 0x2000}, {"varByRef", 0x4000}})
    im.AddConstant(name, "Integer", Value::Int(code));
  // The order of these names is fixed by the number table in RaiseException below: ErOutOfRange is
  // 10, ErDivideByZero is 15. A name put in between would shift the classes raised.
  im.AddType("TIFException",
             "(ErNoError, erCannotImport, erInvalidType, ErInternalError, erInvalidHeader, erInvalidOpcode, "
             "erInvalidOpcodeParameter, erNoMainProc, erOutOfGlobalVarsRange, erOutOfProcRange, ErOutOfRange, "
             "erOutOfStackRange, ErTypeMismatch, erUnexpectedEof, erVersionError, ErDivideByZero, ErMathError, "
             "erCouldNotCallProc, erOutofRecordRange, erOutOfMemory, erException, erNullPointerException, "
             "erNullVariantError, erInterfaceNotSupported, erCustomError)");
  fn("procedure RaiseException(const Msg: string); overload", [](TNativeCall& c) { throw EScriptException("Exception", c.Text(0)); });
  fn("procedure RaiseException(Ex: TIFException; const Msg: string); overload", [](TNativeCall& c) {
    // the error codes that have an exception class of their own raise that class
    static const std::map<int64_t, const char*> classes = {
        {10, "ERangeError"}, {12, "EVariantError"}, {15, "EDivByZero"}, {16, "EInvalidOp"}, {18, "ERangeError"},
        {19, "EOutOfMemory"}, {21, "EAccessViolation"}, {22, "EVariantError"}, {23, "EIntfCastError"}};
    // Codes without an entry, such as erCustomError, raise the plain Exception class; the message
    // is passed on either way.
    auto it = classes.find(c.Int(0));
    throw EScriptException(it == classes.end() ? "Exception" : it->second, c.Text(1));
  });
  fn("function FormatFloat(const Format: string; Value: Double): string",
     [](TNativeCall& c) { c.Result = Value::Str8(FormatFloatText(c.Text(0), c.Float(1))); });
  // The Int64 overload keeps large integers exact; as doubles they would lose digits above 2^53.
  fn("function Min(A, B: Int64): Int64; overload", [](TNativeCall& c) { c.Result = Value::Int(std::min(c.Int(0), c.Int(1))); });
  fn("function Min(A, B: Double): Double; overload", [](TNativeCall& c) { c.Result = Value::Float(std::min(c.Float(0), c.Float(1))); });
  fn("function Max(A, B: Int64): Int64; overload", [](TNativeCall& c) { c.Result = Value::Int(std::max(c.Int(0), c.Int(1))); });
  fn("function Max(A, B: Double): Double; overload", [](TNativeCall& c) { c.Result = Value::Float(std::max(c.Float(0), c.Float(1))); });
  // results that depend on the arguments alone: constant expressions may call these
  for (const char* pure : {"round", "trunc", "odd", "min", "max", "int", "frac", "sqrt", "uppercase", "lowercase",
                           "inttostr", "inttohex", "sin", "cos", "exp", "ln", "power", "pi"})
    im.MarkPure(pure);
  // Comes last, when the exception classes, types and functions above are already in the table.
  AddStandardClasses(im);
}

// Builds the table on the first call and hands the same const object to every caller.
// Initialisation of a local static runs once even when threads arrive together, and const keeps
// callers from adding to what others use.
std::shared_ptr<const TScriptImports> StandardImports() {
  static const std::shared_ptr<const TScriptImports> imports = [] {
    auto i = std::make_shared<TScriptImports>();
    AddStandardLibrary(*i);
    return i;
  }();
  return imports;
}

}  // namespace skarvel::script
