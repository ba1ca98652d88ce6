/*
 * Implements the driver-independent SQL layer: conversions between texts and typed values,
 * connection definitions, per-dialect SQL, results, prepared statements and nested transactions.
 * CreateSQLConnection parses the definition, picks a driver from a table and wraps its connection;
 * statements made by that connection preprocess their SQL, collect parameters and hand them to a
 * driver command. Results come back either as a whole table or as a forward cursor, and their
 * getters share one set of value conversions. Parameters must all be bound before execution, and a
 * result must stand on a row before a cell is read. Columns and parameter indexes count from 1.
 */
#include "Sql/SimpleSQL.h"

#include "Classes/core/TlsSettings.h"
#include "Classes/text/Tools.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>

#include "Classes/core/SkarvelTypes.h"

namespace skarvel {

namespace {

std::string FormatFloatText(double iValue) {
  if (std::isnan(iValue)) return "NaN";
  if (std::isinf(iValue)) return iValue > 0 ? "Infinity" : "-Infinity";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, iValue);
  return ec == std::errc() ? std::string(buffer, end) : std::string();
}

// Succeeds only if the whole trimmed text is a number in the range of int64_t. oValue may be
// written even on failure: "12.50" stores 12 and still returns false, because the parse stops at
// the dot.
bool ParseInt64(std::string_view s, int64_t& oValue) {
  std::string t = Trim(s);
  const char* b = t.data();
  // std::from_chars takes a minus sign but no plus sign, so a leading '+' is stepped over first.
  if (!t.empty() && t[0] == '+') ++b;
  auto [p, ec] = std::from_chars(b, t.data() + t.size(), oValue);
  return !t.empty() && ec == std::errc() && p == t.data() + t.size();
}

// The counterpart of FormatFloatText. The words for NaN and infinity match without regard to case,
// and the decimal separator is a dot whatever the locale.
bool ParseDoubleText(std::string_view s, double& oValue) {
  std::string t = Trim(s);
  if (SameTextASCII(t, "NaN")) {
    oValue = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (SameTextASCII(t, "Infinity") || SameTextASCII(t, "inf")) {
    oValue = std::numeric_limits<double>::infinity();
    return true;
  }
  if (SameTextASCII(t, "-Infinity") || SameTextASCII(t, "-inf")) {
    oValue = -std::numeric_limits<double>::infinity();
    return true;
  }
  const char* b = t.data();
  if (!t.empty() && t[0] == '+') ++b;
  auto [p, ec] = std::from_chars(b, t.data() + t.size(), oValue);
  // Trailing characters make the text invalid, so "1.5kg" fails instead of reading as 1.5.
  return !t.empty() && ec == std::errc() && p == t.data() + t.size();
}

// Reads exactly n digits from index i and returns their value, or -1 if the text is too short or
// holds another character there. The length check lets callers probe fixed positions without
// testing the size first.
int Digits(std::string_view s, size_t i, size_t n) {
  if (i + n > s.size()) return -1;
  int v = 0;
  for (size_t k = i; k < i + n; ++k) {
    if (!std::isdigit(static_cast<unsigned char>(s[k]))) return -1;
    v = v * 10 + (s[k] - '0');
  }
  return v;
}

// "hh:nn[:ss[.fff...]]" at i; oEnd is the index after it.
bool ParseClock(std::string_view s, size_t i, int& h, int& n, int& sec, int& ms, size_t& oEnd) {
  h = Digits(s, i, 2);
  // The length is tested before the separator is read, since two good digits may be the last
  // characters of the text.
  if (h < 0 || i + 2 >= s.size() || s[i + 2] != ':') return false;
  n = Digits(s, i + 3, 2);
  if (n < 0) return false;
  sec = 0;
  ms = 0;
  size_t j = i + 5;
  if (j < s.size() && s[j] == ':') {
    sec = Digits(s, j + 1, 2);
    if (sec < 0) return false;
    j += 3;
    if (j < s.size() && s[j] == '.') {
      ++j;
      // The first digit after the dot counts hundreds of milliseconds, the next tens, then ones;
      // after that the scale is 0 and further digits add nothing. So ".5" gives 500 and ".123987"
      // gives 123, cut off and not rounded.
      int scale = 100;
      size_t start = j;
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
        ms += (s[j] - '0') * scale;
        scale /= 10;
        ++j;
      }
      // A dot without a digit behind it is malformed, as in "12:00:00.".
      if (j == start) return false;
    }
  }
  oEnd = j;
  // Each field is checked against its range only here, so the outputs, oEnd included, may hold
  // values although the result is false. A leap second (60) is refused.
  return h <= 23 && n <= 59 && sec <= 59;
}

// Reading values for the getters; a value with no such reading raises EConvertError.
int64_t ValueToInt(const TSQLValue& v) {
  switch (v.Kind) {
    case TSQLValue::vkNull:
      return 0;
    case TSQLValue::vkBoolean:
    case TSQLValue::vkInteger:
      return v.Int;
    case TSQLValue::vkFloat:
      // The limit lies a little under 2^63 (about 9.223e18), so the rounding below cannot
      // overflow. NaN and the infinities raise the same error.
      if (!std::isfinite(v.Float) || std::fabs(v.Float) >= 9.2e18) throw EConvertError("Invalid integer value");
      // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
      return static_cast<int64_t>(std::llround(v.Float));
    case TSQLValue::vkDate:
    case TSQLValue::vkTime:
    case TSQLValue::vkDateTime:
      // Dates count in days with the clock as a fraction, so this gives the whole days; a pure
      // time reads as 0.
      return static_cast<int64_t>(std::trunc(v.Float));
    case TSQLValue::vkText: {
      int64_t i;
      if (ParseInt64(v.Text, i)) return i;
      // Second attempt for texts that are not plain integers: "12.50" fails above, parses as 12.5
      // and rounds to 13. An integer beyond the range of int64_t also lands here and is stopped by
      // the 9.2e18 limit.
      double d;
      // Decimal columns arrive as text.
      if (ParseDoubleText(v.Text, d) && std::isfinite(d) && std::fabs(d) < 9.2e18) return std::llround(d);
      throw EConvertError("'" + v.Text + "' is not a valid integer value");
    }
    case TSQLValue::vkBytes:
      break;
  }
  throw EConvertError("Binary value is not a valid integer value");
}

// Null reads as 0, and the date kinds give their day count unchanged. Bytes are never interpreted
// as a number and raise EConvertError.
double ValueToFloat(const TSQLValue& v) {
  switch (v.Kind) {
    case TSQLValue::vkNull:
      return 0;
    case TSQLValue::vkBoolean:
    case TSQLValue::vkInteger:
      return static_cast<double>(v.Int);
    case TSQLValue::vkFloat:
    case TSQLValue::vkDate:
    case TSQLValue::vkTime:
    case TSQLValue::vkDateTime:
      return v.Float;
    case TSQLValue::vkText: {
      double d;
      if (ParseDoubleText(v.Text, d)) return d;
      throw EConvertError("'" + v.Text + "' is not a valid floating point value");
    }
    case TSQLValue::vkBytes:
      break;
  }
  throw EConvertError("Binary value is not a valid floating point value");
}

// A null gives 0, and text must have a form that TryParseSQLDateTime knows. Numbers are taken as a
// day count through ValueToFloat, so the integer 2 means day 2 at midnight.
TDateTime ValueToDateTime(const TSQLValue& v) {
  switch (v.Kind) {
    case TSQLValue::vkNull:
      return 0;
    case TSQLValue::vkText: {
      TSQLValue parsed;
      if (TryParseSQLDateTime(v.Text, parsed)) return parsed.Float;
      throw EConvertError("'" + v.Text + "' is not a valid date and time");
    }
    case TSQLValue::vkBoolean:
    case TSQLValue::vkBytes:
      throw EConvertError("Invalid date and time value");
    default:
      return ValueToFloat(v);
  }
}

bool ValueToBoolean(const TSQLValue& v) {
  switch (v.Kind) {
    case TSQLValue::vkNull:
      return false;
    case TSQLValue::vkBoolean:
    case TSQLValue::vkInteger:
      return v.Int != 0;
    case TSQLValue::vkFloat:
      return v.Float != 0;
    case TSQLValue::vkText: {
      // Text is compared after trimming and lowering, and only these six words count; "yes" raises
      // an error here, unlike in TSQLConnectionDefinition::GetBool.
      std::string t = LowerCaseASCII(Trim(v.Text));
      if (t == "true" || t == "t" || t == "1") return true;
      if (t == "false" || t == "f" || t == "0") return false;
      throw EConvertError("'" + v.Text + "' is not a valid boolean value");
    }
    default:
      break;
  }
  throw EConvertError("Invalid boolean value");
}

// Null and empty text both give an empty string, so callers that must tell them apart need IsNull.
// Bytes pass through unchanged, which GetBinaryStream relies on.
std::string ValueToString(const TSQLValue& v) {
  switch (v.Kind) {
    case TSQLValue::vkNull:
      return {};
    case TSQLValue::vkBoolean:
      return v.Int ? "True" : "False";
    case TSQLValue::vkInteger:
      return std::to_string(v.Int);
    case TSQLValue::vkFloat:
      return FormatFloatText(v.Float);
    case TSQLValue::vkText:
    case TSQLValue::vkBytes:
      return v.Text;
    case TSQLValue::vkDate:
      return SQLDateText(v.Float);
    case TSQLValue::vkTime:
      return SQLTimeText(v.Float);
    case TSQLValue::vkDateTime:
      return SQLTimestampText(v.Float);
  }
  return {};
}

// Visitor that picks the cell kind and the field type together. Type refers to the caller's
// variable, and an empty variant leaves it as it was, so the caller has to preset it.
struct TVariantToValue {
  TFieldType& Type;
  TSQLValue operator()(std::monostate) { return {}; }
  TSQLValue operator()(bool b) {
    Type = ftBoolean;
    return TSQLValue::Boolean(b);
  }
  TSQLValue operator()(float f) {
    Type = ftFloat;
    return TSQLValue::Float64(f);
  }
  TSQLValue operator()(double f) {
    Type = ftFloat;
    return TSQLValue::Float64(f);
  }
  TSQLValue operator()(TVariantDate d) {
    Type = ftDateTime;
    return TSQLValue::DateTime(TSQLValue::vkDateTime, d.Value);
  }
  TSQLValue operator()(const std::string& s) {
    Type = ftWideString;
    return TSQLValue::String(s);
  }
  // Catches the alternatives without an overload of their own and treats them as integers. A new
  // alternative in TVariant that is not an integer needs its own overload, or it ends up here.
  template <class T>
  TSQLValue operator()(T i) {
    Type = ftLargeint;
    return TSQLValue::Integer(static_cast<int64_t>(i));
  }
};

TSQLValue VariantToValue(const TVariant& iValue, TFieldType& oType) {
  // Preset for the empty variant, whose visitor sets no type: it becomes a null of ftUnknown.
  oType = ftUnknown;
  return std::visit(TVariantToValue{oType}, static_cast<const TVariantBase&>(iValue));
}

// Plain string and memo types bind as their Unicode forms.
TFieldType UnicodeFieldType(TFieldType iType) {
  if (iType == ftString || iType == ftFixedChar) return ftWideString;
  if (iType == ftMemo) return ftWideMemo;
  return iType;
}

// Leaves simple values bare and quotes those with a semicolon, a quote or outer blanks, which
// would be lost or split otherwise. Inner quotes are doubled: a"b becomes "a""b".
std::string QuoteDefinitionValue(const std::string& iValue) {
  if (iValue.find_first_of(";\"") == std::string::npos && Trim(iValue) == iValue) return iValue;
  std::string result = "\"";
  for (char c : iValue) {
    if (c == '"') result += '"';
    result += c;
  }
  return result + '"';
}

// Values with characters that ODBC connection strings treat specially, or with outer blanks, go in
// braces. Only the closing brace is doubled inside: p}w becomes {p}}w}. An empty value comes back
// empty.
std::string QuoteODBCValue(const std::string& iValue) {
  if (iValue.find_first_of(";{}=") == std::string::npos && Trim(iValue) == iValue) return iValue;
  std::string result = "{";
  for (char c : iValue) {
    if (c == '}') result += '}';
    result += c;
  }
  return result + '}';
}

// Guards gMSSQLDriver, which may be changed while other threads open connections; read it through
// MSSQLDriverName only.
std::mutex gMSSQLDriverLock;
constexpr const char* DefaultMSSQLDriver = "ODBC Driver 18 for SQL Server";
std::string gMSSQLDriver = DefaultMSSQLDriver;

// Returns a copy made under the lock, so a later change cannot alter a name already in use.
std::string MSSQLDriverName() {
  std::lock_guard<std::mutex> lock(gMSSQLDriverLock);
  return gMSSQLDriver;
}

// The drivers the layer knows, by their IDs.
struct TSQLDriverDescriptor {
  const char* ID;
  TSQLDriverConnectionPtr (*Create)(const TSQLConnectionDefinition&);
};

// The driver name is read for each connection being created, so a change by SetMSSQLODBCDriver
// reaches the connections created after it.
TSQLDriverConnectionPtr CreateMSSQL(const TSQLConnectionDefinition& iDefinition) {
  return CreateODBCDriverConnection(iDefinition, "MSSQL", MSSQLDriverName());
}
TSQLDriverConnectionPtr CreateODBC(const TSQLConnectionDefinition& iDefinition) {
  return CreateODBCDriverConnection(iDefinition, "ODBC", {});
}

// The order here is the order ListSQLDriverIDs reports. A new driver needs more than an entry:
// PrepareInsertStatement branches on the ID the driver reports, and has no branch for ODBC, for
// instance.
const TSQLDriverDescriptor kDrivers[] = {
    {"SQLite", CreateSQLiteDriverConnection},
    {"PG", CreatePGDriverConnection},
    {"MySQL", CreateMySQLDriverConnection},
    {"MSSQL", CreateMSSQL},
    {"ODBC", CreateODBC},
};

}  // namespace

// ---------------------------------------------------------------------------
// Value texts

std::string SQLFloatText(double iValue) { return FormatFloatText(iValue); }
bool TryParseSQLFloat(std::string_view iText, double& oValue) { return ParseDoubleText(iText, oValue); }

std::string SQLDateText(TDateTime iValue) { return DateToISO8601(iValue, false); }

// Milliseconds appear only when they are not zero, and then with three digits: "12:30:00", but
// "12:30:00.005" for 5 ms.
std::string SQLTimeText(TDateTime iValue) {
  auto p = DecodeDateTime(iValue);
  char buffer[32];
  if (p.MilliSecond)
    std::snprintf(buffer, sizeof buffer, "%.02d:%.02d:%.02d.%.03d", p.Hour, p.Minute, p.Second, p.MilliSecond);
  else
    std::snprintf(buffer, sizeof buffer, "%.02d:%.02d:%.02d", p.Hour, p.Minute, p.Second);
  return buffer;
}

std::string SQLTimestampText(TDateTime iValue) { return SQLDateText(iValue) + ' ' + SQLTimeText(iValue); }

// Accepts a clock alone, a date alone, or a date and a clock joined by a blank or 'T', and sets
// the kind of the value accordingly. oValue is written only on success.
bool TryParseSQLDateTime(std::string_view iText, TSQLValue& oValue) {
  std::string t = Trim(iText);
  std::string_view s = t;
  int h, n, sec, ms;
  size_t end;
  // A colon as the third character marks a clock without a date, since a date has a digit of its
  // year there.
  if (s.size() >= 5 && s[2] == ':') {
    // A time alone must end where the clock ends; unlike in a timestamp, no zone offset may
    // follow.
    if (!ParseClock(s, 0, h, n, sec, ms, end) || end != s.size()) return false;
    // A time is stored as its fraction of a day of 86400000 ms: "06:00" is 21600000 ms and gives
    // 0.25.
    oValue = TSQLValue::DateTime(TSQLValue::vkTime, (h * 3600000.0 + n * 60000.0 + sec * 1000.0 + ms) / 86400000.0);
    return true;
  }
  int y = Digits(s, 0, 4), m = Digits(s, 5, 2), d = Digits(s, 8, 2);
  // The digit checks must come first: a valid day proves that the text has at least ten
  // characters, so the separators at 4 and 7 can be read.
  if (y < 0 || m < 0 || d < 0 || s[4] != '-' || s[7] != '-') return false;
  TDateTimeParts parts{y, m, d, 0, 0, 0, 0};
  TSQLValue::TKind kind = TSQLValue::vkDate;
  // Exactly ten characters are a date; anything longer must go on with a separator and a valid
  // clock.
  if (s.size() > 10) {
    if (s[10] != ' ' && s[10] != 'T') return false;
    if (!ParseClock(s, 11, h, n, sec, ms, end)) return false;
    // A zone offset ("+02", "+05:30", "Z") is dropped: the value is the
    // server's wall-clock reading.
    if (end < s.size() && !(s[end] == '+' || s[end] == '-' || s[end] == 'Z')) return false;
    parts.Hour = h;
    parts.Minute = n;
    parts.Second = sec;
    parts.MilliSecond = ms;
    kind = TSQLValue::vkDateTime;
  }
  TDateTime value;
  if (!TryEncodeDateTime(parts, value)) return false;
  oValue = TSQLValue::DateTime(kind, value);
  return true;
}

// ---------------------------------------------------------------------------
// Connection definitions

TSQLConnectionDefinition::TSQLConnectionDefinition(const std::string& iText) {
  // Walks over "key=value;" pieces; every path through the loop moves i past the piece it has
  // read.
  size_t i = 0;
  while (i < iText.size()) {
    size_t eq = iText.find_first_of("=;", i);
    // A semicolon before any '=' ends a piece without a value, and such a piece is skipped: in
    // "abc;Server=x" only Server is kept.
    if (eq == std::string::npos || iText[eq] == ';') {
      i = eq == std::string::npos ? iText.size() : eq + 1;
      continue;
    }
    std::string key = Trim(std::string_view(iText).substr(i, eq - i));
    size_t j = eq + 1;
    while (j < iText.size() && iText[j] == ' ') ++j;
    std::string value;
    // A value in quotes may hold semicolons, so it is read as one item before the next separator
    // is searched for. Text between the closing quote and that semicolon is dropped.
    if (j < iText.size() && iText[j] == '"') {
      value = ReadQuotedItem(iText, j);
      size_t semi = iText.find(';', j);
      i = semi == std::string::npos ? iText.size() : semi + 1;
    } else {
      size_t semi = iText.find(';', j);
      value = Trim(std::string_view(iText).substr(j, semi == std::string::npos ? std::string::npos : semi - j));
      i = semi == std::string::npos ? iText.size() : semi + 1;
    }
    // i already stands at the next piece, so going on cannot repeat this one.
    if (key.empty()) continue;
    bool replaced = false;
    for (auto& kv : fValues)
      if (SameTextASCII(kv.first, key)) {
        // A repeated key overrides the earlier value but keeps its place and first spelling:
        // "Port=1;PORT=2" leaves one entry, Port with 2.
        kv.second = value;
        replaced = true;
      }
    if (!replaced) fValues.emplace_back(key, value);
  }
}

// True also for a key with an empty value, as in "Port=".
bool TSQLConnectionDefinition::Has(const std::string& iKey) const {
  for (auto& kv : fValues)
    if (SameTextASCII(kv.first, iKey)) return true;
  return false;
}

// The default applies only when the key is absent; a key given with an empty value returns the
// empty string.
std::string TSQLConnectionDefinition::Get(const std::string& iKey, const std::string& iDefault) const {
  for (auto& kv : fValues)
    if (SameTextASCII(kv.first, iKey)) return kv.second;
  return iDefault;
}

// An absent, empty or unreadable number gives the default and no error.
int TSQLConnectionDefinition::GetInt(const std::string& iKey, int iDefault) const {
  int64_t v;
  return ParseInt64(Get(iKey), v) ? static_cast<int>(v) : iDefault;
}

// Words outside the two lists give the default, so a misspelt value behaves as if the key were
// absent.
bool TSQLConnectionDefinition::GetBool(const std::string& iKey, bool iDefault) const {
  std::string v = LowerCaseASCII(Get(iKey));
  if (v == "true" || v == "yes" || v == "1" || v == "on") return true;
  if (v == "false" || v == "no" || v == "0" || v == "off") return false;
  return iDefault;
}

TSQLTlsOptions SQLTlsOptions(const TSQLConnectionDefinition& iDefinition) {
  TSQLTlsOptions options;
  options.Required = iDefinition.GetBool("UseSSL", false);
  // Verification comes from the shared TLS settings and not from the definition, unlike the other
  // options here.
  options.Verify = GetTlsSettings().Verify;
  options.CAFile = iDefinition.Get("SSL_ca");
  options.CertFile = iDefinition.Get("SSL_cert");
  options.KeyFile = iDefinition.Get("SSL_key");
  return options;
}

// Rebuilds the string from its parsed form, so pieces without '=' vanish and repeated keys appear
// once. The mask has a fixed length and does not show how long the password is:
// "Server=a;Password=xyz" becomes "Server=a;Password=*****".
std::string MaskSQLPassword(const std::string& iConnectionString) {
  TSQLConnectionDefinition definition(iConnectionString);
  std::string result;
  for (auto& [key, value] : definition.Values()) {
    if (!result.empty()) result += ';';
    result += key + '=' + (SameTextASCII(key, "Password") ? std::string("*****") : QuoteDefinitionValue(value));
  }
  return result;
}

std::string BuildODBCConnectionString(const TSQLConnectionDefinition& iDefinition, const std::string& iDriverID,
                                      const std::string& iMSSQLDriver) {
  std::string result;
  auto add = [&](const std::string& iKey, const std::string& iValue) {
    // Empty settings are left out, so the ODBC driver sees no keyword without a value.
    if (iValue.empty()) return;
    result += iKey + '=' + QuoteODBCValue(iValue) + ';';
  };
  // Driver names stand in braces by convention, whatever they contain.
  auto addDriver = [&](const std::string& iName) {
    if (iName.empty()) return;
    // QuoteODBCValue has already put braces around a name with special characters; only a bare
    // name gets them here, so they are never set twice.
    std::string quoted = QuoteODBCValue(iName);
    result += "DRIVER=" + (quoted.front() == '{' ? quoted : '{' + quoted + '}') + ';';
  };
  if (SameTextASCII(iDriverID, "MSSQL")) {
    addDriver(iMSSQLDriver);
    std::string server = iDefinition.Get("Server");
    // SQL Server takes the port behind a comma in the server name and not as a keyword: "db1" with
    // port 1433 becomes "db1,1433".
    if (iDefinition.Has("Port") && !server.empty()) server += ',' + iDefinition.Get("Port");
    add("SERVER", server);
    add("DATABASE", iDefinition.Get("Database"));
    // With the operating system's login, user and password are left out even if the definition has
    // them.
    if (iDefinition.GetBool("OSAuthent", false)) {
      add("Trusted_Connection", "yes");
    } else {
      add("UID", iDefinition.Get("User_name"));
      add("PWD", iDefinition.Get("Password"));
    }
  } else {
    add("DSN", iDefinition.Get("DataSource"));
    addDriver(iDefinition.Get("ODBCDriver"));
    add("SERVER", iDefinition.Get("Server"));
    add("PORT", iDefinition.Get("Port"));
    add("DATABASE", iDefinition.Get("Database"));
    add("UID", iDefinition.Get("User_name"));
    add("PWD", iDefinition.Get("Password"));
  }
  // Goes in last and unquoted, since it holds whole "key=value" pieces already; only a missing
  // final semicolon is added.
  std::string advanced = Trim(iDefinition.Get("ODBCAdvanced"));
  if (!advanced.empty()) result += advanced + (advanced.back() == ';' ? "" : ";");
  return result;
}

// ---------------------------------------------------------------------------
// Dialects

TSQLErrorKind ClassifySQLError(TSQLDialect iDialect, const std::string& iSQLState, int iNativeCode) {
  // The server's own code is tried first because it is finer than the SQLSTATE: MySQL reports a
  // deadlock as 1213 with state 40001, which the fallback would call a serialization error. The
  // codes belong to one server each, as 1205 is a lock timeout in MySQL but a deadlock in SQL
  // Server.
  switch (iDialect) {
    case sdMySQL:
      switch (iNativeCode) {
        case 1213:
          return ekDeadlock;
        case 1205:
          return ekLockTimeout;
        case 1020:
          return ekSerialization;  // "Record has changed since last read"
        case 1062:
        case 1586:
          return ekUniqueViolation;
        case 1216:
        case 1217:
        case 1451:
        case 1452:
          return ekForeignKeyViolation;
        case 1048:
        case 1364:
          return ekNotNullViolation;
        case 1146:
          return ekObjectNotExists;
        case 1064:
          return ekSyntax;
        case 1045:
        case 1044:
          return ekLoginFailed;
        case 2006:
        case 2013:
          return ekConnectionLost;
        case 2002:
        case 2003:
        case 2005:
          return ekConnectionFailed;
        default:
          break;
      }
      break;
    case sdMSSQL:
      switch (iNativeCode) {
        case 1205:
          return ekDeadlock;
        case 1222:
          return ekLockTimeout;
        case 3960:
        case 3961:
          return ekSerialization;  // snapshot isolation update conflicts
        case 2601:
        case 2627:
          return ekUniqueViolation;
        case 547:
          return ekForeignKeyViolation;
        case 515:
          return ekNotNullViolation;
        case 208:
          return ekObjectNotExists;
        case 102:
        case 156:
          return ekSyntax;
        case 18456:
          return ekLoginFailed;
        default:
          break;
      }
      break;
    case sdSQLite:
      // Extended result codes.
      switch (iNativeCode) {
        case 517:
          return ekSerialization;  // SQLITE_BUSY_SNAPSHOT
        case 1555:
        case 2067:
          return ekUniqueViolation;
        case 787:
          return ekForeignKeyViolation;
        case 1299:
          return ekNotNullViolation;
        default:
          break;
      }
      // The low byte of an extended code is the primary code, so all variants of one error fall
      // together. The exact matches must come first: 517 & 0xff is 5, and a snapshot conflict
      // would otherwise count as a lock timeout.
      switch (iNativeCode & 0xff) {
        case 5:  // SQLITE_BUSY
        case 6:
          return ekLockTimeout;  // SQLITE_LOCKED
        case 14:
          return ekConnectionFailed;  // SQLITE_CANTOPEN
        default:
          break;
      }
      break;
    default:
      break;
  }
  // Fallback by SQLSTATE, for dialects without a table above and for native codes not listed
  // there. An empty state ends as ekOther.
  const std::string& s = iSQLState;
  if (s == "40001") return ekSerialization;
  if (s == "40P01") return ekDeadlock;
  if (s == "55P03" || s == "HYT00") return ekLockTimeout;
  if (s == "23505") return ekUniqueViolation;
  if (s == "23503") return ekForeignKeyViolation;
  if (s == "23502") return ekNotNullViolation;
  if (s == "42P01" || s == "42S02") return ekObjectNotExists;
  if (s == "42601" || s == "42000") return ekSyntax;
  if (s.rfind("28", 0) == 0) return ekLoginFailed;
  // These two have to be tested before the class prefix "08" below, which takes the remaining
  // connection errors, such as 08006, as a lost connection.
  if (s == "08001" || s == "08004") return ekConnectionFailed;
  if (s.rfind("08", 0) == 0 || s == "57P01") return ekConnectionLost;
  return ekOther;
}

// The name goes into the text unquoted, so it must be a plain identifier. An empty result means
// that the dialect needs no statement, and callers must not execute it.
std::string SQLSavepointText(TSQLDialect iDialect, TSQLSavepointAction iAction, const std::string& iName) {
  if (iDialect == sdMSSQL) {
    switch (iAction) {
      case saSave:
        return "SAVE TRANSACTION " + iName;
      case saRelease:
        // SQL Server has no statement to release a savepoint; it lasts until the transaction ends.
        return {};
      case saRollback:
        return "ROLLBACK TRANSACTION " + iName;
    }
  }
  switch (iAction) {
    case saSave:
      return "SAVEPOINT " + iName;
    case saRelease:
      return "RELEASE SAVEPOINT " + iName;
    case saRollback:
      return "ROLLBACK TO SAVEPOINT " + iName;
  }
  return {};
}

// Gives the statement that switches waiting for locks on or off for the session. Dialects without
// one, SQLite among them, get an empty text.
std::string SQLLockWaitText(TSQLDialect iDialect, bool iWait) {
  switch (iDialect) {
    // 1 ms is the shortest wait PostgreSQL has; 0 would mean "forever".
    case sdPG:
      return iWait ? "SET lock_timeout = DEFAULT" : "SET lock_timeout = 1";
    case sdMySQL:
      return iWait ? "SET SESSION innodb_lock_wait_timeout = DEFAULT" : "SET SESSION innodb_lock_wait_timeout = 0";
    case sdMSSQL:
      return iWait ? "SET LOCK_TIMEOUT -1" : "SET LOCK_TIMEOUT 0";
    default:
      return {};
  }
}

// The texts are to be executed in the order of the list. An empty list, as for SQL Server, means
// that there is no text to start the transaction with.
std::vector<std::string> SQLBeginTransactionTexts(TSQLDialect iDialect, TSQLIsolationLevel iLevel) {
  // Stays null when no level is asked for, and then the statements below carry no isolation
  // clause, which leaves the server's default in force.
  const char* level = nullptr;
  switch (iLevel) {
    case ilDirtyRead:
      level = "READ UNCOMMITTED";
      break;
    case ilReadCommitted:
      level = "READ COMMITTED";
      break;
    // PostgreSQL's repeatable read is snapshot isolation.
    case ilRepeatableRead:
    case ilSnapshot:
      level = "REPEATABLE READ";
      break;
    case ilSerializable:
      level = "SERIALIZABLE";
      break;
    default:
      break;
  }
  switch (iDialect) {
    case sdPG:
      return {level ? std::string("START TRANSACTION ISOLATION LEVEL ") + level : "START TRANSACTION"};
    case sdMySQL: {
      std::vector<std::string> result;
      // MySQL takes the level in a statement of its own, which applies to the next transaction and
      // so has to run before the start.
      if (level) result.push_back(std::string("SET TRANSACTION ISOLATION LEVEL ") + level);
      // With this clause InnoDB takes the snapshot at the start, not at the first read.
      result.push_back(iLevel == ilSnapshot ? "START TRANSACTION WITH CONSISTENT SNAPSHOT" : "START TRANSACTION");
      return result;
    }
    case sdSQLite:
      // Taking the write lock at the start avoids the deadlock of two readers
      // that both want to write later, which waiting cannot resolve.
      return {iLevel == ilDirtyRead || iLevel == ilReadCommitted || iLevel == ilUnspecified ? "BEGIN"
                                                                                            : "BEGIN IMMEDIATE"};
    default:
      return {};
  }
}

std::string SQLInsertWithKeyText(TSQLDialect iDialect, const std::string& iSQL, const std::string& iFieldName) {
  // The other dialects keep their text, because their key is asked for afterwards with
  // SQLLastInsertIDText.
  if (iDialect != sdPG && iDialect != sdMSSQL) return iSQL;
  // Trailing blanks and semicolons are cut so that the addition joins the same statement: "INSERT
  // ...; " would otherwise put RETURNING behind the semicolon.
  size_t end = iSQL.size();
  while (end > 0 && (IsWhiteSpaceASCII(iSQL[end - 1]) || iSQL[end - 1] == ';')) --end;
  std::string sql = iSQL.substr(0, end);
  if (iDialect == sdPG) return sql + " RETURNING " + iFieldName;
  // SCOPE_IDENTITY in the same batch: a separate statement would run in
  // another scope, and @@IDENTITY returns the key a trigger generated.
  return sql + "; SELECT SCOPE_IDENTITY()";
}

// Both functions report the last key of the connection they run on, so the query has to use the
// connection that did the insert.
std::string SQLLastInsertIDText(TSQLDialect iDialect) {
  switch (iDialect) {
    case sdSQLite:
      return "SELECT last_insert_rowid()";
    case sdMySQL:
      return "SELECT LAST_INSERT_ID()";
    default:
      return {};
  }
}

// ---------------------------------------------------------------------------
// TSQLResultSet

TSQLResultSet::TSQLResultSet(std::unique_ptr<TSQLTable> iTable)
    : fTable(std::move(iTable)), fCount(static_cast<int>(fTable->Rows.size())) {}

// On an empty table the position becomes 0 as well, but CurrentCells still finds no row there.
bool TSQLResultSet::First() {
  fCurrentRow = 0;
  return fCount > 0;
}

// Stops one past the last row: with two rows, calls after Reset reach 0 and 1, then 2 with false,
// and further calls stay at 2.
bool TSQLResultSet::Next() {
  if (fCurrentRow < fCount) ++fCurrentRow;
  return fCurrentRow < fCount;
}

void TSQLResultSet::Reset() { fCurrentRow = -1; }

// The index is stored even when it is out of range; the result is then false and there is no
// current row.
bool TSQLResultSet::Seek(int iIndex) {
  fCurrentRow = iIndex;
  return iIndex >= 0 && iIndex < fCount;
}

const std::vector<TSQLValue>* TSQLResultSet::CurrentCells() const {
  return fCurrentRow >= 0 && fCurrentRow < fCount ? &fTable->Rows[static_cast<size_t>(fCurrentRow)] : nullptr;
}

// ---------------------------------------------------------------------------
// TSQLForwardResultSet

namespace {

// The rows of a table a driver fetched whole, handed out one at a time.
class TSQLTableCursor final : public TSQLCursor {
 public:
  explicit TSQLTableCursor(std::unique_ptr<TSQLTable> iTable) : fTable(std::move(iTable)) {
    // The base class answers for the columns, so they are copied out of the table and are
    // available before the first row.
    fColumns = fTable->Columns;
  }
  bool Next() override {
    if (fNext >= fTable->Rows.size()) return false;
    // Handed over: the table keeps no copy of a row read.
    fRow = std::move(fTable->Rows[fNext++]);
    return true;
  }

 private:
  std::unique_ptr<TSQLTable> fTable;
  size_t fNext = 0;
};

}  // namespace

// Version for cursors that hold their row as values. The text is a view into that row and dies
// with it; kinds other than null, text and integer carry no content here, and their conversion is
// left to TSQLRowGetters.
TSQLCellInPlace TSQLCursor::CellInPlace(size_t iColumn) const {
  const TSQLValue& value = Row()[iColumn];
  switch (value.Kind) {
    case TSQLValue::vkNull:
      return {TSQLCellInPlace::ckNull, {}, 0};
    case TSQLValue::vkText:
      return {TSQLCellInPlace::ckText, value.Text, 0};
    case TSQLValue::vkInteger:
      return {TSQLCellInPlace::ckInteger, {}, value.Int};
    default:
      return {};
  }
}

// Default for drivers that do not stream: the whole result is fetched first and then handed out
// row by row, so it saves no memory during the fetch.
std::unique_ptr<TSQLCursor> TSQLDriverCommand::OpenCursor(const std::vector<TSQLParam>& iParams) {
  return std::make_unique<TSQLTableCursor>(Open(iParams));
}

TSQLForwardResultSet::TSQLForwardResultSet(std::unique_ptr<TSQLCursor> iCursor) : fCursor(std::move(iCursor)) {}

// Starts the reading, or confirms the first row if it is still current. Once a second row has been
// asked for, the call fails, since the cursor cannot rewind.
bool TSQLForwardResultSet::First() {
  if (fCurrentRow == -1) return Next();
  if (fCurrentRow != 0) AssertionFailure("SimpleSQL", __LINE__, "A forward result cannot go back");
  return !fAtEnd;
}

bool TSQLForwardResultSet::Next() {
  // After the end the cursor is not asked again, so repeated calls are harmless.
  if (fAtEnd) return false;
  // The position moves even if no row follows; fAtEnd, not the index, tells whether there is a
  // current row.
  ++fCurrentRow;
  if (fCursor->Next()) return true;
  fAtEnd = true;
  return false;
}

// Allowed only before the first read, where there is nothing to undo.
void TSQLForwardResultSet::Reset() {
  if (fCurrentRow != -1) AssertionFailure("SimpleSQL", __LINE__, "A forward result cannot go back");
}

// Accepts just the position it already has, and reports whether a row is there.
bool TSQLForwardResultSet::Seek(int iIndex) {
  if (iIndex != fCurrentRow) AssertionFailure("SimpleSQL", __LINE__, "A forward result reads its rows in order");
  return fCurrentRow >= 0 && !fAtEnd;
}

// Points at the cursor's own row, whose content changes with the next call of Next.
const std::vector<TSQLValue>* TSQLForwardResultSet::CurrentCells() const {
  return fCurrentRow >= 0 && !fAtEnd ? &fCursor->Row() : nullptr;
}

// Checks for a current row and a valid column on behalf of the in-place getters, then turns the
// column number into the cursor's index from 0.
TSQLCellInPlace TSQLForwardResultSet::InPlace(int iColumn) const {
  if (fCurrentRow < 0 || fAtEnd) AssertionFailure("SimpleSQL", __LINE__, "No current row");
  if (iColumn < 1 || iColumn > static_cast<int>(fCursor->Columns().size()))
    AssertionFailure("SimpleSQL", __LINE__, "Column out of range");
  return fCursor->CellInPlace(static_cast<size_t>(iColumn - 1));
}

bool TSQLForwardResultSet::IsNull(int iColumn) const {
  const TSQLCellInPlace cell = InPlace(iColumn);
  // Only a cell without an in-place form needs the full value to answer.
  return cell.Kind == TSQLCellInPlace::ckOther ? TSQLRowGetters::IsNull(iColumn) : cell.Kind == TSQLCellInPlace::ckNull;
}

// Makes a copy, so unlike the view from CellText the result outlives the row.
std::string TSQLForwardResultSet::GetString(int iColumn) const { return std::string(CellText(iColumn)); }

int64_t TSQLForwardResultSet::GetInt(int iColumn) const { return CellInt(iColumn); }

std::string_view TSQLForwardResultSet::CellText(int iColumn) const {
  const TSQLCellInPlace cell = InPlace(iColumn);
  if (cell.Kind == TSQLCellInPlace::ckText) return cell.Text;
  if (cell.Kind == TSQLCellInPlace::ckNull) return {};
  // One string per column, so making a text for one column leaves the views of the others valid.
  // The vector gets its full size at once, because growing it later would move strings that views
  // still point into.
  if (fMadeTexts.size() < fCursor->Columns().size()) fMadeTexts.resize(fCursor->Columns().size());
  std::string& made = fMadeTexts[static_cast<size_t>(iColumn - 1)];
  // Integers and the remaining kinds have no text in the row, so it is made here, 42 as "42", and
  // kept for the view to point at.
  made = cell.Kind == TSQLCellInPlace::ckInteger ? std::to_string(cell.Int) : TSQLRowGetters::GetString(iColumn);
  return made;
}

// Text and the other kinds go through the common conversion, so "12.50" gives 13 as it does from a
// whole table.
int64_t TSQLForwardResultSet::CellInt(int iColumn) const {
  const TSQLCellInPlace cell = InPlace(iColumn);
  if (cell.Kind == TSQLCellInPlace::ckInteger) return cell.Int;
  if (cell.Kind == TSQLCellInPlace::ckNull) return 0;
  return TSQLRowGetters::GetInt(iColumn);
}

// The reference does not keep the result alive; the caller has to hold iRows as long as it uses
// the cells.
ISQLRowCells& SQLRowCells(const ISQLResultSetPtr& iRows) {
  auto* cells = dynamic_cast<ISQLRowCells*>(iRows.get());
  if (!cells) AssertionFailure("SimpleSQL", __LINE__, "The result is not read in place");
  return *cells;
}

// ---------------------------------------------------------------------------
// TSQLRowGetters

const TSQLValue& TSQLRowGetters::Cell(int iColumn) const {
  const std::vector<TSQLValue>* cells = CurrentCells();
  if (!cells) AssertionFailure("SimpleSQL", __LINE__, "No current row");
  if (iColumn < 1 || iColumn > static_cast<int>(cells->size()))
    AssertionFailure("SimpleSQL", __LINE__, "Column out of range");
  return (*cells)[static_cast<size_t>(iColumn - 1)];
}

bool TSQLRowGetters::IsNull(int iColumn) const { return Cell(iColumn).IsNull(); }

// Dates, times and timestamps all become TVariantDate, and bytes become a string, so the variant
// alone no longer tells these kinds apart.
TVariant TSQLRowGetters::GetValue(int iColumn) const {
  const TSQLValue& v = Cell(iColumn);
  switch (v.Kind) {
    case TSQLValue::vkNull:
      return {};
    case TSQLValue::vkBoolean:
      return v.Int != 0;
    case TSQLValue::vkInteger:
      return v.Int;
    case TSQLValue::vkFloat:
      return v.Float;
    case TSQLValue::vkText:
    case TSQLValue::vkBytes:
      return v.Text;
    default:
      return TVariantDate{v.Float};
  }
}

// A null reads as an empty text here and as zero in the numeric getters; IsNull tells the
// difference.
std::string TSQLRowGetters::GetString(int iColumn) const { return ValueToString(Cell(iColumn)); }
std::string TSQLRowGetters::GetMemo(int iColumn) const { return ValueToString(Cell(iColumn)); }
int64_t TSQLRowGetters::GetInt(int iColumn) const { return ValueToInt(Cell(iColumn)); }
double TSQLRowGetters::GetFloat(int iColumn) const { return ValueToFloat(Cell(iColumn)); }

// Cuts off the clock: 45000.75 gives 45000.
TDateTime TSQLRowGetters::GetDate(int iColumn) const { return std::trunc(ValueToDateTime(Cell(iColumn))); }

TDateTime TSQLRowGetters::GetTime(int iColumn) const {
  TDateTime v = ValueToDateTime(Cell(iColumn));
  // The fraction is the clock even for days before day 0: both 45000.25 and -1.25 give 0.25, which
  // is 06:00.
  return std::fabs(v - std::trunc(v));
}

TDateTime TSQLRowGetters::GetTimestamp(int iColumn) const { return ValueToDateTime(Cell(iColumn)); }
bool TSQLRowGetters::GetBoolean(int iColumn) const { return ValueToBoolean(Cell(iColumn)); }

// Takes the bytes of the string form, so a bytes or text cell comes out unchanged, while an
// integer 12 gives the two characters '1' and '2'.
std::vector<uint8_t> TSQLRowGetters::GetBinaryStream(int iColumn) const {
  std::string bytes = ValueToString(Cell(iColumn));
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Column data comes from the result and not from the current row, so it can be read without one.
int TSQLRowGetters::GetColumnCount() const { return static_cast<int>(ColumnList().size()); }

std::string TSQLRowGetters::GetColumnName(int iColumn) const {
  if (iColumn < 1 || iColumn > GetColumnCount()) AssertionFailure("SimpleSQL", __LINE__, "Column out of range");
  return ColumnList()[static_cast<size_t>(iColumn - 1)].Name;
}

TFieldType TSQLRowGetters::GetColumnFieldType(int iColumn) const {
  if (iColumn < 1 || iColumn > GetColumnCount()) AssertionFailure("SimpleSQL", __LINE__, "Column out of range");
  return ColumnList()[static_cast<size_t>(iColumn - 1)].FieldType;
}

// ---------------------------------------------------------------------------
// TSQLPreparedStatement

TSQLPreparedStatement::TSQLPreparedStatement(TSQLDriverConnectionPtr iDriver, TSQLPreprocessed iSQL)
    : fDriver(std::move(iDriver)), fSQL(std::move(iSQL)) {
  fCommand = fDriver->CreateCommand(fSQL);
  // One parameter per distinct name, in the order of first occurrence: a text with :a, :b and :a
  // again has two, and setting :a serves both places.
  fParams.resize(fSQL.ParamNames.size());
  for (size_t i = 0; i < fParams.size(); ++i) fParams[i].Name = fSQL.ParamNames[i];
}

// Index from 1; the error text counts from 0, so asking for parameter 3 of 2 reports index 2.
TSQLParam& TSQLPreparedStatement::Param(int iIndex) {
  if (iIndex < 1 || iIndex > static_cast<int>(fParams.size()))
    throw EListError("List index out of bounds (" + std::to_string(iIndex - 1) + ")");
  return fParams[iIndex - 1];
}

TSQLParam& TSQLPreparedStatement::ParamByName(const std::string& iName) {
  for (auto& p : fParams)
    if (SameTextASCII(p.Name, iName)) return p;
  throw ESQLError("Invalid param: " + iName);
}

// The setters of values and nulls all end here, and only this marks a parameter as bound. Nothing
// clears the mark, so a value stays for later executions until it is set again.
void TSQLPreparedStatement::Assign(TSQLParam& ioParam, TSQLValue iValue, TFieldType iType) {
  ioParam.Value = std::move(iValue);
  ioParam.FieldType = iType;
  ioParam.Bound = true;
}

// Does not bind the parameter. Call it after the value is set, because Assign overwrites the type.
void TSQLPreparedStatement::SetFieldType(int iIndex, TFieldType iType) { Param(iIndex).FieldType = iType; }
void TSQLPreparedStatement::SetFieldTypeByName(const std::string& iName, TFieldType iType) {
  ParamByName(iName).FieldType = iType;
}

void TSQLPreparedStatement::SetValue(int iIndex, const TVariant& iValue) {
  TFieldType type;
  TSQLValue v = VariantToValue(iValue, type);
  Assign(Param(iIndex), std::move(v), type);
}
void TSQLPreparedStatement::SetInt(int iIndex, int64_t iValue) {
  Assign(Param(iIndex), TSQLValue::Integer(iValue), ftLargeint);
}
void TSQLPreparedStatement::SetString(int iIndex, const std::string& iValue) {
  Assign(Param(iIndex), TSQLValue::String(iValue), ftWideString);
}
// By index a memo binds as a Unicode string; by name as a Unicode memo.
void TSQLPreparedStatement::SetMemo(int iIndex, const std::string& iValue) {
  Assign(Param(iIndex), TSQLValue::String(iValue), ftWideString);
}
void TSQLPreparedStatement::SetDate(int iIndex, TDateTime iValue) {
  // The clock is cut off, so a timestamp passed in binds as its date alone.
  Assign(Param(iIndex), TSQLValue::DateTime(TSQLValue::vkDate, std::trunc(iValue)), ftDate);
}
void TSQLPreparedStatement::SetTime(int iIndex, TDateTime iValue) {
  // Only the fraction of the day is bound, and without a sign, just as GetTime reads it.
  Assign(Param(iIndex), TSQLValue::DateTime(TSQLValue::vkTime, std::fabs(iValue - std::trunc(iValue))), ftTime);
}
void TSQLPreparedStatement::SetTimestamp(int iIndex, TDateTime iValue) {
  Assign(Param(iIndex), TSQLValue::DateTime(TSQLValue::vkDateTime, iValue), ftDateTime);
}
void TSQLPreparedStatement::SetFloat(int iIndex, double iValue) {
  Assign(Param(iIndex), TSQLValue::Float64(iValue), ftFloat);
}
void TSQLPreparedStatement::SetBoolean(int iIndex, bool iValue) {
  Assign(Param(iIndex), TSQLValue::Boolean(iValue), ftBoolean);
}
void TSQLPreparedStatement::SetBinaryStream(int iIndex, const std::vector<uint8_t>& iValue) {
  // The string is built from the iterators and not as a C string, so zero bytes inside are kept.
  Assign(Param(iIndex), TSQLValue::Bytes(std::string(iValue.begin(), iValue.end())), ftBlob);
}

void TSQLPreparedStatement::SetValueByName(const std::string& iName, const TVariant& iValue) {
  TFieldType type;
  TSQLValue v = VariantToValue(iValue, type);
  Assign(ParamByName(iName), std::move(v), type);
}
void TSQLPreparedStatement::SetIntByName(const std::string& iName, int64_t iValue) {
  Assign(ParamByName(iName), TSQLValue::Integer(iValue), ftLargeint);
}
void TSQLPreparedStatement::SetStringByName(const std::string& iName, const std::string& iValue) {
  Assign(ParamByName(iName), TSQLValue::String(iValue), ftWideString);
}
void TSQLPreparedStatement::SetMemoByName(const std::string& iName, const std::string& iValue) {
  Assign(ParamByName(iName), TSQLValue::String(iValue), ftWideMemo);
}
void TSQLPreparedStatement::SetDateByName(const std::string& iName, TDateTime iValue) {
  Assign(ParamByName(iName), TSQLValue::DateTime(TSQLValue::vkDate, std::trunc(iValue)), ftDate);
}
void TSQLPreparedStatement::SetTimeByName(const std::string& iName, TDateTime iValue) {
  Assign(ParamByName(iName), TSQLValue::DateTime(TSQLValue::vkTime, std::fabs(iValue - std::trunc(iValue))), ftTime);
}
void TSQLPreparedStatement::SetTimestampByName(const std::string& iName, TDateTime iValue) {
  Assign(ParamByName(iName), TSQLValue::DateTime(TSQLValue::vkDateTime, iValue), ftDateTime);
}
void TSQLPreparedStatement::SetFloatByName(const std::string& iName, double iValue) {
  Assign(ParamByName(iName), TSQLValue::Float64(iValue), ftFloat);
}
void TSQLPreparedStatement::SetBooleanByName(const std::string& iName, bool iValue) {
  Assign(ParamByName(iName), TSQLValue::Boolean(iValue), ftBoolean);
}
void TSQLPreparedStatement::SetBinaryStreamByName(const std::string& iName, const std::vector<uint8_t>& iValue) {
  Assign(ParamByName(iName), TSQLValue::Bytes(std::string(iValue.begin(), iValue.end())), ftBlob);
}

// The null still carries a type for the driver, and it counts as set, so EnsurePrepared accepts
// it.
void TSQLPreparedStatement::SetNull(int iIndex, TFieldType iFieldType) {
  Assign(Param(iIndex), TSQLValue{}, UnicodeFieldType(iFieldType));
}
void TSQLPreparedStatement::SetNullByName(const std::string& iName, TFieldType iFieldType) {
  Assign(ParamByName(iName), TSQLValue{}, UnicodeFieldType(iFieldType));
}
// Assign leaves the size alone, so it may be set before or after the value.
void TSQLPreparedStatement::SetParamSize(int iIndex, int iSize) { Param(iIndex).Size = iSize; }
void TSQLPreparedStatement::SetParamSizeByName(const std::string& iName, int iSize) { ParamByName(iName).Size = iSize; }

// Runs before each execution. The check of the parameters is repeated, but the driver prepares
// once, with the parameters as they stand at the first execution.
void TSQLPreparedStatement::EnsurePrepared() {
  // A parameter never set is a mistake of the caller, not a null.
  for (auto& p : fParams)
    if (!p.Bound) throw ESQLError("Parameter not set: " + p.Name);
  if (!fIsPrepared) {
    fCommand->Prepare(fParams);
    // Set only after Prepare has returned, so a failed attempt is repeated by the next execution.
    fIsPrepared = true;
  }
}

std::unique_ptr<TSQLTable> TSQLPreparedStatement::OpenTable() {
  EnsurePrepared();
  return fCommand->Open(fParams);
}

ISQLResultSetPtr TSQLPreparedStatement::ExecuteQueryPrepared() { return std::make_shared<TSQLResultSet>(OpenTable()); }

// Rows are taken from the driver's cursor as the caller asks for them and can be read once, in
// order; ExecuteQueryPrepared holds them all and allows going back.
ISQLResultSetPtr TSQLPreparedStatement::ExecuteQueryForward() {
  EnsurePrepared();
  return std::make_shared<TSQLForwardResultSet>(fCommand->OpenCursor(fParams));
}

int64_t TSQLPreparedStatement::ExecuteUpdatePrepared() {
  EnsurePrepared();
  return fCommand->Execute(fParams);
}

// ---------------------------------------------------------------------------
// Insert statements

TBaseSQLInsertStatement::TBaseSQLInsertStatement(ISQLConnectionPtr iConnection, std::string iFieldName,
                                                 TSQLDriverConnectionPtr iDriver, TSQLPreprocessed iSQL)
    : TSQLPreparedStatement(std::move(iDriver), std::move(iSQL)),
      fConnection(std::move(iConnection)),
      fFieldName(std::move(iFieldName)) {}

int64_t TBaseSQLInsertStatement::KeyOf(const TSQLTable& iTable) {
  // The key is the first cell of the first row. A null there means that no key was generated, and
  // it must not pass as key 0, which ValueToInt would make of it.
  if (iTable.Rows.empty() || iTable.Rows[0].empty() || iTable.Rows[0][0].IsNull())
    throw ESQLError("Cannot retrieve insert ID");
  return ValueToInt(iTable.Rows[0][0]);
}

int64_t TBaseSQLInsertStatement::ExecuteThenQueryKey() {
  // Without a new row the key query would return the key of an earlier insert.
  if (ExecuteUpdatePrepared() == 0) throw ESQLError("Cannot retrieve insert ID");
  // The key query is prepared at the first insert and kept for the following ones. It is made by
  // the same driver connection as the insert, because the servers keep the last key per
  // connection.
  if (!fKeyCommand) {
    TSQLPreprocessed sql;
    sql.SQL = SQLLastInsertIDText(fDriver->GetDialect());
    fKeyCommand = fDriver->CreateCommand(sql);
    fKeyCommand->Prepare({});
  }
  return KeyOf(*fKeyCommand->Open({}));
}

// ---------------------------------------------------------------------------
// TSQLConnection

TSQLConnection::TSQLConnection(std::string iConnectionString, TSQLDriverConnectionPtr iDriver)
    : fConnectionString(std::move(iConnectionString)),
      fInternalConnection(std::move(iDriver)),
      fDriverID(fInternalConnection->GetDriverID()) {}

TSQLConnection::~TSQLConnection() {
  // A single rollback of the outer transaction also undoes work under nested savepoints, whatever
  // the depth.
  if (fTransactionDepth > 0) {
    try {
      fInternalConnection->Rollback();
    } catch (...) {
      // Closing the connection ends the transaction anyway.
    }
  }
}

TSQLPreprocessed TSQLConnection::Preprocess(const std::string& iSQL) const {
  // A request that stores thousands of rows prepares the same few texts
  // each time; their preprocessed form is kept. Texts made for one use (long
  // lists of numbers) would only crowd the cache: long ones are not kept,
  // and a full cache starts afresh.
  constexpr size_t cMaxCachedText = 4096, cMaxCachedTexts = 128;
  const bool cacheable = iSQL.size() <= cMaxCachedText;
  if (cacheable) {
    // The lock covers only the lookup, not the preprocessing below. Two threads may therefore work
    // on the same new text; the results are equal, and emplace keeps the first.
    std::lock_guard<std::mutex> lock(fPreprocessedLock);
    auto it = fPreprocessed.find(iSQL);
    if (it != fPreprocessed.end()) return it->second;
  }
  TSQLDialect dialect = fInternalConnection->GetDialect();
  // The text may name the connection by its driver ID or by its dialect, so an ODBC connection to
  // PostgreSQL matches both "{IF ODBC}" and "{IF PG}".
  std::vector<std::string> names{fDriverID};
  if (dialect != sdOther) names.emplace_back(SQLDialectName(dialect));
  TSQLPreprocessed result = PreprocessSQL(iSQL, dialect, names, fInternalConnection->GetMarkerStyle());
  if (cacheable) {
    std::lock_guard<std::mutex> lock(fPreprocessedLock);
    // Callers hold copies and no references into the map, so it can be emptied at any time.
    if (fPreprocessed.size() >= cMaxCachedTexts) fPreprocessed.clear();
    fPreprocessed.emplace(iSQL, result);
  }
  return result;
}

ISQLPreparedStatementPtr TSQLConnection::PrepareStatement(const std::string& iSQL) {
  // Each new statement turns waiting for locks back on, so a caller who wants no waiting has to
  // call SetLockWait(false) after preparing.
  fInternalConnection->SetLockWait(true);
  return std::make_shared<TSQLPreparedStatement>(fInternalConnection, Preprocess(iSQL));
}

ISQLPreparedInsertStatementPtr TSQLConnection::PrepareInsertStatement(const std::string& iFieldName,
                                                                      const std::string& iSQL) {
  fInternalConnection->SetLockWait(true);
  std::string id = LowerCaseASCII(fDriverID);
  // The insert statement holds the connection and keeps it alive. This needs a connection owned by
  // a shared_ptr, as CreateSQLConnection makes it.
  auto self = shared_from_this();
  if (id == "sqlite")
    return std::make_shared<TSQLiteInsertStatement>(self, iFieldName, fInternalConnection, Preprocess(iSQL));
  // For PostgreSQL and SQL Server the key comes back from the insert itself, so its text is
  // extended before preprocessing; SQLite and MySQL keep the text and ask for the key afterwards.
  if (id == "pg")
    return std::make_shared<TPGInsertStatement>(self, iFieldName, fInternalConnection,
                                                Preprocess(SQLInsertWithKeyText(sdPG, iSQL, iFieldName)));
  if (id == "mysql")
    return std::make_shared<TMySQLInsertStatement>(self, iFieldName, fInternalConnection, Preprocess(iSQL));
  if (id == "mssql")
    return std::make_shared<TMSSQLInsertStatement>(self, iFieldName, fInternalConnection,
                                                   Preprocess(SQLInsertWithKeyText(sdMSSQL, iSQL, iFieldName)));
  throw ESQLError("Insert statements not supported for driver " + id);
}

bool TSQLConnection::PingServer() { return fInternalConnection->Ping(); }

// Opens a new connection from the original string; an open transaction and the isolation level of
// this one are not carried over.
ISQLConnectionPtr TSQLConnection::Clone() { return CreateSQLConnection(fConnectionString); }

void TSQLConnection::SetLockWait(bool iValue) { fInternalConnection->SetLockWait(iValue); }

void TSQLConnection::BeginTransaction() {
  if (fTransactionDepth == 0) {
    fInternalConnection->StartTransaction(fIsolationLevel);
  } else {
    // Inside the transaction a begin opens a savepoint, so that a nested
    // ExecuteInTransaction rolls back only its own work.
    fInternalConnection->ExecuteDirect(
        SQLSavepointText(fInternalConnection->GetDialect(), saSave, "SKARVEL_SP" + std::to_string(fTransactionDepth)));
  }
  // Counted only after the server has accepted the begin or savepoint, so a failure leaves the
  // depth as it was.
  ++fTransactionDepth;
}

void TSQLConnection::CommitTransaction() {
  if (fTransactionDepth == 0) return;
  if (fTransactionDepth == 1) {
    // Cleared before the commit is tried: if it fails, the rollback that ExecuteInTransaction then
    // asks for finds depth 0 and does nothing, and the commit error reaches the caller.
    fTransactionDepth = 0;
    try {
      fInternalConnection->Commit();
    } catch (...) {
      // A failed commit must not leave a transaction open on the server.
      try {
        fInternalConnection->Rollback();
      } catch (...) {
      }
      throw;
    }
    return;
  }
  // Lowering the depth first yields the number the savepoint was opened with: a begin at depth 1
  // made SKARVEL_SP1, and the commit at depth 2 releases that one. The work becomes permanent only
  // with the outermost commit.
  --fTransactionDepth;
  std::string release =
      SQLSavepointText(fInternalConnection->GetDialect(), saRelease, "SKARVEL_SP" + std::to_string(fTransactionDepth));
  if (!release.empty()) fInternalConnection->ExecuteDirect(release);
}

void TSQLConnection::RollbackTransaction() {
  if (fTransactionDepth == 0) return;
  if (fTransactionDepth == 1) {
    fTransactionDepth = 0;
    fInternalConnection->Rollback();
    return;
  }
  --fTransactionDepth;
  std::string name = "SKARVEL_SP" + std::to_string(fTransactionDepth);
  TSQLDialect dialect = fInternalConnection->GetDialect();
  // Rolling back to a savepoint undoes the work but leaves the savepoint in place, so it is
  // released afterwards where the dialect can do so.
  fInternalConnection->ExecuteDirect(SQLSavepointText(dialect, saRollback, name));
  std::string release = SQLSavepointText(dialect, saRelease, name);
  if (!release.empty()) fInternalConnection->ExecuteDirect(release);
}

// ---------------------------------------------------------------------------
// Free functions

ISQLConnectionPtr CreateSQLConnection(const std::string& iConnectionString) {
  TSQLConnectionDefinition definition(iConnectionString);
  // A definition without DriverID ends in the error below with an empty name.
  std::string id = definition.Get("DriverID");
  for (auto& d : kDrivers)
    if (SameTextASCII(id, d.ID)) return std::make_shared<TSQLConnection>(iConnectionString, d.Create(definition));
  throw ESQLError("Unknown SQL driver: " + id);
}

void ExecuteInTransaction(const ISQLConnectionPtr& iConnection, const std::function<void()>& iProc) {
  // Stands outside the try block: if the begin fails, nothing was opened at this level, and a
  // rollback would hit an outer transaction.
  iConnection->BeginTransaction();
  try {
    iProc();
    // Inside the try block, so a failed commit goes the same way as a failed procedure.
    iConnection->CommitTransaction();
  } catch (...) {
    try {
      iConnection->RollbackTransaction();
    } catch (...) {
      // The procedure's error is the one the caller needs to see.
    }
    throw;
  }
}

// The list is emptied first; earlier entries are not kept.
void ListSQLDriverIDs(std::vector<std::string>& ioList) {
  ioList.clear();
  for (auto& d : kDrivers) ioList.emplace_back(d.ID);
}

// An empty name brings back the default driver.
void SetMSSQLODBCDriver(const std::string& iName) {
  std::lock_guard<std::mutex> lock(gMSSQLDriverLock);
  gMSSQLDriver = iName.empty() ? DefaultMSSQLDriver : iName;
}

std::string GetMSSQLODBCDriver() { return MSSQLDriverName(); }

}  // namespace skarvel
