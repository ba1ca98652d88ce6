#pragma once
// How a remote compares an incoming value (a MIDI message's data 2, a
// console's fader value) with the value a rule names.
#include "Classes/core/Enums.h"

namespace skarvel {

enum TDataCondition { dcEquals, dcNotEquals, dcLess, dcLessOrEqual, dcGreaterOrEqual, dcGreater, dcAny };
SKARVEL_DESCRIBE_ENUM(TDataCondition, "dc", (dcEquals, "="), (dcNotEquals, "!="), (dcLess, "<"),
                      (dcLessOrEqual, "<="), (dcGreaterOrEqual, ">="), (dcGreater, ">"), (dcAny, "*"))

// True when iValue stands in the condition's relation to iReference.
constexpr bool DataConditionMatches(TDataCondition iCondition, int iValue, int iReference) {
  switch (iCondition) {
    case dcEquals: return iValue == iReference;
    case dcNotEquals: return iValue != iReference;
    case dcLess: return iValue < iReference;
    case dcLessOrEqual: return iValue <= iReference;
    case dcGreaterOrEqual: return iValue >= iReference;
    case dcGreater: return iValue > iReference;
    case dcAny: return true;
  }
  return false;
}

}  // namespace skarvel
