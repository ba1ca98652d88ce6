/*
 * Converts parameter values between integer, float, Boolean, string and trigger, and to and from
 * persistent storage nodes. Assign is the centre: the target's type picks the conversion, and
 * ToBoolean and ToString run it on a temporary of the wanted type. Assign never refuses content,
 * so unreadable texts fall back to 0 or false. Callers that must tell bad text from a real zero or
 * false use the two text parsers or TryToBoolean, which report failure and then leave their output
 * untouched.
 */
#include "Classes/objects/ParameterInfo.h"
#include "Classes/text/Tools.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "Classes/core/Exceptions.h"
#include "Classes/objects/PersistentStorage.h"

namespace skarvel {

namespace {

// Truncation toward zero; values without an int64 counterpart saturate (NaN
// gives 0) instead of being undefined behaviour.
int64_t TruncToInt64(double iValue) {
  if (std::isnan(iValue)) return 0;
  double t = std::trunc(iValue);
  // The bounds differ on purpose: 2^63 is a double but one too large for int64, while -2^63 fits
  // exactly and may be cast. The largest int64, 2^63 - 1, has no double of its own, so it cannot
  // serve as the limit.
  if (t >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (t < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(t);
}

}  // namespace

bool TryParameterTextToInt64(const std::string& iText, int64_t& oValue) {
  std::string_view text = iText;
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.starts_with('$')) {
    // Hexadecimal texts carry bit patterns: 16 digits fill all 64 bits.
    text.remove_prefix(1);
    uint64_t bits = 0;
    auto [end, errc] = std::from_chars(text.data(), text.data() + text.size(), bits, 16);
    if (text.empty() || errc != std::errc() || end != text.data() + text.size()) return false;
    // Negation is done unsigned, where it wraps: "$FFFFFFFFFFFFFFFF" gives -1 and "-$10" gives
    // -16. A 17th significant digit overflows from_chars and was refused above.
    oValue = static_cast<int64_t>(negative ? 0 - bits : bits);
    return true;
  }
  // The sign is already taken off, so a digit must follow; "", "-", "+-5" and " 5" end here.
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  uint64_t magnitude = 0;
  auto [end, errc] = std::from_chars(text.data(), text.data() + text.size(), magnitude, 10);
  if (errc != std::errc() || end != text.data() + text.size()) return false;
  constexpr uint64_t cMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  // The negative side reaches one further: "-9223372036854775808" passes, the same digits without
  // the minus do not.
  if (magnitude > cMaxPositive + (negative ? 1 : 0)) return false;
  // Negated before the cast, since 2^63 has no positive int64 to negate; unsigned wrapping yields
  // the smallest int64 there.
  oValue = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool TryParameterTextToFloat(const std::string& iText, double& oValue) {
  std::string_view text = iText;
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // from_chars takes a leading minus but no plus, so the plus is removed here. Without the check
  // below, "+-5" would then be read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return false;
  }
  if (text.empty()) return false;
  double value = 0;
  // Reads "." whatever the locale, and exponents too: "1.5e3" gives 1500. Text left over, as in
  // "1,5", or a number beyond double's range, as in "1e999", makes the parse fail.
  auto [end, errc] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (errc != std::errc() || end != text.data() + text.size()) return false;
  oValue = value;
  return true;
}

TParameterValueDefinition TParameterValueDefinition::Create(TParameterValueType iValueType) {
  TParameterValueDefinition result;
  result.ValueType = iValueType;
  return result;
}

TParameterValueDefinition TParameterValueDefinition::NewInteger() {
  TParameterValueDefinition result = Create(pvtInteger);
  result.IntegerDefaultLow = 0;
  result.IntegerDefaultHigh = 1;
  return result;
}

TParameterValueDefinition TParameterValueDefinition::NewBoolean() { return Create(pvtBoolean); }
TParameterValueDefinition TParameterValueDefinition::NewString() { return Create(pvtString); }
TParameterValueDefinition TParameterValueDefinition::NewTrigger() { return Create(pvtTrigger); }

TParameterValue TParameterValue::Create(TParameterValueType iValueType) {
  TParameterValue result;
  result.ValueType = iValueType;
  return result;
}

// Integers do not survive a round trip as integers: ToPersistentStorage writes 5 as a number node,
// which comes back here as the float 5.0. A null node matches none of the casts and raises the
// error as well.
TParameterValue TParameterValue::FromPersistentStorage(const IPersistentStoragePtr& iStorage) {
  if (auto number = std::dynamic_pointer_cast<IPersistentNumber>(iStorage)) return TParameterValue(number->GetValue());
  if (auto text = std::dynamic_pointer_cast<IPersistentString>(iStorage)) return TParameterValue(text->GetValue());
  if (auto flag = std::dynamic_pointer_cast<IPersistentBoolean>(iStorage)) return TParameterValue(flag->GetValue());
  throw EConvertError("Invalid data type");
}

bool TParameterValue::AsBoolean() const {
  if (ValueType != pvtBoolean) AssertionFailure("ParameterInfo", __LINE__);
  return BooleanValue;
}

const std::string& TParameterValue::AsString() const {
  if (ValueType != pvtString) AssertionFailure("ParameterInfo", __LINE__);
  return StringValue;
}

// IsSet is not looked at, so an unset value converts whatever its content field holds, false for a
// fresh one. TryToBoolean is the variant that checks.
bool TParameterValue::ToBoolean() const {
  TParameterValue result = NewBoolean();
  result.Assign(*this);
  return result.BooleanValue;
}

bool TParameterValue::TryToBoolean(bool& oValue) const {
  // A trigger carries no content: its firing is the value.
  if (!IsSet && ValueType != pvtTrigger) return false;
  // Assign would turn "yes" into false without complaint, so texts are screened first and only the
  // four known ones reach ToBoolean.
  if (ValueType == pvtString) {
    const std::string text = LowerCaseASCII(StringValue);
    if (text != "1" && text != "true" && text != "0" && text != "false") return false;
  }
  oValue = ToBoolean();
  return true;
}

std::string TParameterValue::ToString() const {
  TParameterValue result = NewString();
  result.Assign(*this);
  return result.StringValue;
}

// Writes only the field that belongs to this value's type; the other content fields keep what they
// held. The source's IsSet is ignored, so assigning from an unset value still marks this one set.
void TParameterValue::Assign(const TParameterValue& iOther) {
  switch (ValueType) {
    case pvtInteger:
      switch (iOther.ValueType) {
        case pvtInteger: IntegerValue = iOther.IntegerValue; break;
        case pvtFloat: IntegerValue = TruncToInt64(iOther.FloatValue); break;
        case pvtBoolean: IntegerValue = iOther.BooleanValue ? 1 : 0; break;
        case pvtString:
          // Only whole-number texts count: the string "2.7" gives 0, while the float 2.7 gives 2.
          // The explicit 0 is needed because a failed parse leaves the old number in place.
          if (!TryParameterTextToInt64(iOther.StringValue, IntegerValue)) IntegerValue = 0;
          break;
        case pvtTrigger: IntegerValue = 1; break;
      }
      break;
    case pvtFloat:
      switch (iOther.ValueType) {
        case pvtInteger: FloatValue = static_cast<double>(iOther.IntegerValue); break;
        case pvtFloat: FloatValue = iOther.FloatValue; break;
        case pvtBoolean: FloatValue = iOther.BooleanValue ? 1.0 : 0.0; break;
        case pvtString:
          if (!TryParameterTextToFloat(iOther.StringValue, FloatValue)) FloatValue = 0;
          break;
        case pvtTrigger: FloatValue = 1.0; break;
      }
      break;
    case pvtBoolean:
      switch (iOther.ValueType) {
        // Only positive numbers are true: -3 gives false, and the float 0.5 gives true although it
        // would become the integer 0.
        case pvtInteger: BooleanValue = iOther.IntegerValue > 0; break;
        case pvtFloat: BooleanValue = iOther.FloatValue > 0; break;
        case pvtBoolean: BooleanValue = iOther.BooleanValue; break;
        case pvtString:
          BooleanValue = iOther.StringValue == "1" || LowerCaseASCII(iOther.StringValue) == "true";
          break;
        case pvtTrigger: BooleanValue = true; break;
      }
      break;
    case pvtString:
      switch (iOther.ValueType) {
        case pvtInteger: StringValue = std::to_string(iOther.IntegerValue); break;
        case pvtFloat: StringValue = FloatToStrGeneral(iOther.FloatValue, "."); break;
        case pvtBoolean: StringValue = iOther.BooleanValue ? "true" : "false"; break;
        case pvtString: StringValue = iOther.StringValue; break;
        // This text is for display and does not convert back: a trigger assigned to a Boolean
        // gives true, the string "(Trigger)" gives false.
        case pvtTrigger: StringValue = "(Trigger)"; break;
      }
      break;
    // A trigger has no content to take over, so assigning to one only marks it set.
    case pvtTrigger:
      break;
  }
  IsSet = true;
}

// Nothing is converted before comparing, so integer 1 and float 1.0 are unequal. Floats compare
// exactly, and NaN does not even equal itself. Two triggers are equal.
bool TParameterValue::Equals(const TParameterValue& iOther) const {
  if (ValueType != iOther.ValueType) return false;
  switch (ValueType) {
    case pvtInteger: return IntegerValue == iOther.IntegerValue;
    case pvtFloat: return FloatValue == iOther.FloatValue;
    case pvtBoolean: return BooleanValue == iOther.BooleanValue;
    case pvtString: return StringValue == iOther.StringValue;
    case pvtTrigger: return true;
  }
  return false;
}

IPersistentStoragePtr TParameterValue::ToPersistentStorage() const {
  switch (ValueType) {
    // Number nodes are made from a double, which holds integers exactly up to 2^53; beyond that,
    // 9007199254740993 is stored as 9007199254740992.
    case pvtInteger: return CreatePersistentNumber(static_cast<double>(IntegerValue));
    case pvtFloat: return CreatePersistentNumber(FloatValue);
    case pvtBoolean: return CreatePersistentBoolean(BooleanValue);
    case pvtString: return CreatePersistentString(StringValue);
    case pvtTrigger: return nullptr;
  }
  return nullptr;
}

TParameterInfo TParameterInfo::Create(const std::string& iID, const std::string& iCaption,
                                      const std::string& iDescription,
                                      const TParameterValueDefinition& iValueDefinition, TParameterAccess iAccess) {
  TParameterInfo result;
  result.ID = iID;
  result.Caption = iCaption;
  result.Description = iDescription;
  result.Access = iAccess;
  result.ValueDefinition = iValueDefinition;
  return result;
}

}  // namespace skarvel
