#pragma once
// Typed values of the logic engine's named state parameters, their
// declarations and their conversions. Number texts always use "." as decimal
// separator, whatever the locale, because they travel to scripts and the network.
#include <concepts>
#include <cstdint>
#include <string>

#include "Classes/objects/PersistentStorageInterface.h"

namespace skarvel {

enum TParameterValueType : int { pvtInteger = 0, pvtFloat, pvtBoolean, pvtString, pvtTrigger };

enum TParameterAccess : int { paRead = 0, paWrite, paReadWrite };

// What values a parameter takes.
struct TParameterValueDefinition {
  TParameterValueType ValueType = pvtInteger;
  int64_t IntegerDefaultLow = 0;
  int64_t IntegerDefaultHigh = 0;
  bool IntegerRangeSet = false;
  int64_t IntegerRangeLow = 0;
  int64_t IntegerRangeHigh = 0;
  double FloatDefaultLow = 0;
  double FloatDefaultHigh = 0;
  bool FloatRangeSet = false;
  double FloatRangeLow = 0;
  double FloatRangeHigh = 0;
  std::string StringPickList;
  std::string CaptionMapping;

  static TParameterValueDefinition Create(TParameterValueType iValueType);
  // Default bounds 0..1, no range.
  static TParameterValueDefinition NewInteger();
  static TParameterValueDefinition NewBoolean();
  static TParameterValueDefinition NewString();
  static TParameterValueDefinition NewTrigger();
};

struct TParameterValue {
  TParameterValueType ValueType = pvtInteger;
  bool IsSet = false;
  int64_t IntegerValue = 0;
  double FloatValue = 0;
  bool BooleanValue = false;
  std::string StringValue;
  int EnumValue = 0;

  TParameterValue() = default;
  // Implicit conversions: a set value of the matching type.
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  TParameterValue(T iValue) : ValueType(pvtInteger), IsSet(true), IntegerValue(static_cast<int64_t>(iValue)) {}
  template <std::floating_point T>
  TParameterValue(T iValue) : ValueType(pvtFloat), IsSet(true), FloatValue(static_cast<double>(iValue)) {}
  TParameterValue(bool iValue) : ValueType(pvtBoolean), IsSet(true), BooleanValue(iValue) {}
  TParameterValue(std::string iValue) : ValueType(pvtString), IsSet(true), StringValue(std::move(iValue)) {}
  TParameterValue(const char* iValue) : TParameterValue(std::string(iValue)) {}

  // A value of that type, not set.
  static TParameterValue Create(TParameterValueType iValueType);
  static TParameterValue NewInteger() { return Create(pvtInteger); }
  static TParameterValue NewFloat() { return Create(pvtFloat); }
  static TParameterValue NewBoolean() { return Create(pvtBoolean); }
  static TParameterValue NewString() { return Create(pvtString); }

  // Numbers give a float, strings a string, Booleans a Boolean; any other
  // node raises "Invalid data type".
  static TParameterValue FromPersistentStorage(const IPersistentStoragePtr& iStorage);

  // The stored content; the value must be of that type.
  bool AsBoolean() const;
  const std::string& AsString() const;
  // The content converted as Assign converts it.
  bool ToBoolean() const;
  std::string ToString() const;
  // The content as a Boolean where it means one: numbers and Booleans as
  // ToBoolean reads them, a trigger as true, and only the texts "1", "true",
  // "0" and "false" (letter case aside). False for other texts and unset values.
  bool TryToBoolean(bool& oValue) const;

  // Converts iOther's content into this value's type and marks it set; the
  // type never changes.
  void Assign(const TParameterValue& iOther);
  // Same type and equal content; IsSet is not compared.
  bool Equals(const TParameterValue& iOther) const;
  // nullptr for a trigger.
  IPersistentStoragePtr ToPersistentStorage() const;
};

// The declaration of one parameter.
struct TParameterInfo {
  std::string ID;  // the slash path, e.g. "State/On Air"
  std::string Caption;
  std::string Description;
  TParameterAccess Access = paRead;
  TParameterValueDefinition ValueDefinition;

  static TParameterInfo Create(const std::string& iID, const std::string& iCaption, const std::string& iDescription,
                               const TParameterValueDefinition& iValueDefinition, TParameterAccess iAccess);
};

// The integer a parameter text stands for: decimal or "$"-hexadecimal with an
// optional sign; false when the text is not one.
bool TryParameterTextToInt64(const std::string& iText, int64_t& oValue);
// A number text with "." as decimal separator; false when the text is not one.
bool TryParameterTextToFloat(const std::string& iText, double& oValue);

}  // namespace skarvel
