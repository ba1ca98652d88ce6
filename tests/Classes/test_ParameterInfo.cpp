/*
 * Checks how a TParameterValue converts, prints, compares and is stored, together with the
 * defaults of fresh values and definitions. The larger tests are tables: a row holds an input and
 * the expected outcome, and a loop runs the rows under a trace naming the one that failed.
 * Conversions are judged through Equals, which looks at type and content but not at IsSet, so
 * IsSet gets its own checks. The locale test changes state of the whole process and must put it
 * back before other tests run.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "Classes/core/Exceptions.h"
#include "Classes/objects/ParameterInfo.h"

namespace skarvel {
namespace {

// Indexes the array with the enum's numeric value, so the names must stand in the order of
// TParameterValueType. A new type needs an entry here, or the read goes past the end.
const char* TypeName(TParameterValueType iType) {
  static const char* const cNames[] = {"integer", "float", "Boolean", "string", "trigger"};
  return cNames[iType];
}

// Create leaves a value unset, so IsSet is raised by hand to get a trigger that has fired.
TParameterValue Trigger() {
  TParameterValue result = TParameterValue::Create(pvtTrigger);
  result.IsSet = true;
  return result;
}

TEST(ParameterValueAssign, ConversionTable) {
  struct TCase {
    TParameterValueType To;
    TParameterValue From;
    // Must be written as a literal of the target type, because Equals tells integer 1 from float
    // 1.0: a float row expects 1.0, not 1.
    TParameterValue Expected;  // of type To
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. Hexadecimal text fills all 64
  // bits, which makes sixteen F digits -1, while decimal text beyond the int64_t range counts as
  // no number and gives 0. Numbers become true only above zero, so -5 is false. Float text keeps
  // 15 significant digits, as the row for one third shows. Text that can't be read gives the
  // target's zero value, not an error.
  const TCase cases[] = {
      // to integer
      {pvtInteger, 7, 7},
      {pvtInteger, 2.9, 2},
      {pvtInteger, -2.9, -2},
      {pvtInteger, 1E300, std::numeric_limits<int64_t>::max()},  // saturates instead of overflowing
      {pvtInteger, nan, 0},
      {pvtInteger, true, 1},
      {pvtInteger, false, 0},
      {pvtInteger, "42", 42},
      {pvtInteger, "-17", -17},
      {pvtInteger, "+5", 5},
      {pvtInteger, "$FF", 255},
      {pvtInteger, "$ff", 255},
      {pvtInteger, "-$10", -16},
      {pvtInteger, "$FFFFFFFFFFFFFFFF", -1},
      {pvtInteger, "-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {pvtInteger, "9223372036854775808", 0},  // out of range: not an integer
      {pvtInteger, "12abc", 0},
      {pvtInteger, "1.5", 0},
      {pvtInteger, "$", 0},
      {pvtInteger, "", 0},
      {pvtInteger, Trigger(), 1},
      // to float
      {pvtFloat, -3, -3.0},
      {pvtFloat, 0.25, 0.25},
      {pvtFloat, true, 1.0},
      {pvtFloat, false, 0.0},
      {pvtFloat, "2.5", 2.5},
      {pvtFloat, "-1e3", -1000.0},
      {pvtFloat, " 7 ", 7.0},
      {pvtFloat, "2,5", 0.0},  // "." is the only decimal separator
      {pvtFloat, "abc", 0.0},
      {pvtFloat, "1.5x", 0.0},
      {pvtFloat, "", 0.0},
      {pvtFloat, Trigger(), 1.0},
      // to Boolean
      {pvtBoolean, 5, true},
      {pvtBoolean, 0, false},
      {pvtBoolean, -5, false},
      {pvtBoolean, 0.1, true},
      {pvtBoolean, -0.1, false},
      {pvtBoolean, true, true},
      {pvtBoolean, "TRUE", true},
      {pvtBoolean, "True", true},
      {pvtBoolean, "1", true},
      {pvtBoolean, "yes", false},
      {pvtBoolean, "on", false},
      {pvtBoolean, "0", false},
      {pvtBoolean, "", false},
      {pvtBoolean, Trigger(), true},
      // to string
      {pvtString, -12, "-12"},
      {pvtString, 0.5, "0.5"},
      {pvtString, 1.0, "1"},
      {pvtString, 1E20, "1E20"},
      {pvtString, 0.00005, "5E-5"},
      {pvtString, 1.0 / 3.0, "0.333333333333333"},
      {pvtString, true, "true"},
      {pvtString, false, "false"},
      {pvtString, "As Is", "As Is"},
      {pvtString, Trigger(), "(Trigger)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(TypeName(c.To)) + " <- " + TypeName(c.From.ValueType) + " " + c.From.ToString());
    TParameterValue value = TParameterValue::Create(c.To);
    // Proves that the IsSet seen after Assign comes from Assign and not from Create.
    ASSERT_FALSE(value.IsSet);
    value.Assign(c.From);
    EXPECT_EQ(value.ValueType, c.To);
    EXPECT_TRUE(value.IsSet);
    // Prints every content field on failure, since a wrong conversion may have filled a field
    // other than the one for its type.
    EXPECT_TRUE(value.Equals(c.Expected)) << "integer " << value.IntegerValue << ", float " << value.FloatValue
                                          << ", Boolean " << value.BooleanValue << ", string \"" << value.StringValue
                                          << "\"";
  }
}

TEST(ParameterValueAssign, TriggerOnlyBecomesSet) {
  for (const TParameterValue& from : {TParameterValue(7), TParameterValue(1.5), TParameterValue(true),
                                      TParameterValue("text"), Trigger()}) {
    SCOPED_TRACE(TypeName(from.ValueType));
    TParameterValue trigger = TParameterValue::Create(pvtTrigger);
    trigger.Assign(from);
    EXPECT_EQ(trigger.ValueType, pvtTrigger);
    EXPECT_TRUE(trigger.IsSet);
    // The source's content must not leak into the trigger: after assigning 7 or "text" the fields
    // still hold their empty defaults.
    EXPECT_EQ(trigger.IntegerValue, 0);
    EXPECT_EQ(trigger.FloatValue, 0.0);
    EXPECT_FALSE(trigger.BooleanValue);
    EXPECT_EQ(trigger.StringValue, "");
  }
}

TEST(ParameterValueText, ToStringAndToBoolean) {
  EXPECT_EQ(Trigger().ToString(), "(Trigger)");
  EXPECT_EQ(TParameterValue(0.5).ToString(), "0.5");
  EXPECT_EQ(TParameterValue(int64_t{-9}).ToString(), "-9");
  EXPECT_TRUE(TParameterValue("TRUE").ToBoolean());
  EXPECT_FALSE(TParameterValue(0).ToBoolean());
  EXPECT_TRUE(Trigger().ToBoolean());
}

TEST(ParameterValueText, TryToBooleanTakesOnlyWhatMeansABoolean) {
  struct TCase {
    const char* Name;
    TParameterValue Value;
    // Expected matters only where Converts is true; the other rows leave it false.
    bool Converts, Expected;
  };
  // Stricter than Assign, which turns "yes" into false: here such text is refused, and blanks are
  // not trimmed. An unset Boolean is refused too, yet an unset trigger converts to true.
  const TCase cases[] = {
      {"text true", TParameterValue("true"), true, true},
      {"text TRUE", TParameterValue("TRUE"), true, true},
      {"text 1", TParameterValue("1"), true, true},
      {"text false", TParameterValue("False"), true, false},
      {"text 0", TParameterValue("0"), true, false},
      {"integer 1", TParameterValue(1), true, true},
      {"integer 0", TParameterValue(0), true, false},
      {"float 0.5", TParameterValue(0.5), true, true},
      {"Boolean true", TParameterValue(true), true, true},
      {"Boolean false", TParameterValue(false), true, false},
      {"trigger", TParameterValue::Create(pvtTrigger), true, true},
      {"text yes", TParameterValue("yes"), false, false},
      {"text 2", TParameterValue("2"), false, false},
      {"text with blanks", TParameterValue(" true"), false, false},
      {"empty text", TParameterValue(""), false, false},
      {"unset Boolean", TParameterValue::NewBoolean(), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Starts as the opposite of the expected result, so a success that writes nothing shows up as
    // well as a failure that writes.
    bool value = !c.Expected;
    EXPECT_EQ(c.Value.TryToBoolean(value), c.Converts);
    // A failed conversion leaves the target alone.
    EXPECT_EQ(value, c.Converts ? c.Expected : !c.Expected);
  }
}

TEST(ParameterValueText, NumberTextsIgnoreTheLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  // Copied because later setlocale calls may overwrite the string that the pointer refers to.
  std::string saved = previous ? previous : "C";
  const char* comma = nullptr;
  // A failed setlocale changes nothing, so when no name is installed the test can skip without
  // restoring anything.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
    if ((comma = std::setlocale(LC_ALL, name))) break;
  if (!comma) GTEST_SKIP() << "no locale with a decimal comma installed";
  // Sets the C++ global locale as well, so that both streams and C functions would use a decimal
  // comma.
  std::locale::global(std::locale(comma));
  EXPECT_EQ(TParameterValue(0.5).ToString(), "0.5");
  TParameterValue number = TParameterValue::NewFloat();
  number.Assign("2.25");
  EXPECT_EQ(number.FloatValue, 2.25);
  // This call resets the C locale too, so the saved one has to be put back after it, not before.
  std::locale::global(std::locale::classic());
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(ParameterValueEquals, TypeAndContent) {
  EXPECT_FALSE(TParameterValue(1).Equals(TParameterValue(1.0)));
  EXPECT_TRUE(TParameterValue(1.0).Equals(TParameterValue(1.0)));
  // The right-hand number is the next double above 1.0, so floats are compared exactly, without a
  // tolerance.
  EXPECT_FALSE(TParameterValue(1.0).Equals(TParameterValue(1.0000000000000002)));
  EXPECT_FALSE(TParameterValue("a").Equals(TParameterValue("A")));
  EXPECT_TRUE(TParameterValue(true).Equals(TParameterValue(true)));
  EXPECT_FALSE(TParameterValue(true).Equals(TParameterValue(false)));
  EXPECT_TRUE(TParameterValue::Create(pvtTrigger).Equals(Trigger()));  // IsSet not compared
  EXPECT_TRUE(TParameterValue::NewInteger().Equals(TParameterValue(0)));
}

// Unlike ToBoolean and ToString, the As methods never convert: the value must already have the
// requested type.
TEST(ParameterValueAccess, WrongTypeFailsTheConsistencyCheck) {
  EXPECT_TRUE(TParameterValue(true).AsBoolean());
  EXPECT_EQ(TParameterValue("x").AsString(), "x");
  EXPECT_THROW(TParameterValue(1).AsBoolean(), EAssertionFailed);
  EXPECT_THROW(TParameterValue(true).AsString(), EAssertionFailed);
  EXPECT_THROW(Trigger().AsString(), EAssertionFailed);
}

TEST(ParameterValuePersistence, ToAndFromValueTree) {
  auto number = TParameterValue(5).ToPersistentStorage();
  ASSERT_NE(number, nullptr);
  // Integers are stored as floating-point numbers, hence "5.0" and not "5".
  EXPECT_EQ(number->AsJSon(false, true), "5.0");
  EXPECT_EQ(TParameterValue(0.5).ToPersistentStorage()->AsJSon(false, true), "0.5");
  EXPECT_EQ(TParameterValue(false).ToPersistentStorage()->AsJSon(false, true), "false");
  // The two bytes are the UTF-8 form of U+00E9, which is written as an ASCII escape.
  EXPECT_EQ(TParameterValue("\xC3\xA9").ToPersistentStorage()->AsJSon(false, true), R"("\u00E9")");
  // A trigger has no stored form, so callers must be ready for a null pointer.
  EXPECT_EQ(Trigger().ToPersistentStorage(), nullptr);

  // every number comes back as a float, set
  TParameterValue back = TParameterValue::FromPersistentStorage(number);
  // The integer type is lost on the round trip: 5 goes in as pvtInteger and returns as float 5.0.
  EXPECT_EQ(back.ValueType, pvtFloat);
  EXPECT_TRUE(back.IsSet);
  EXPECT_EQ(back.FloatValue, 5.0);
  EXPECT_TRUE(TParameterValue::FromPersistentStorage(CreatePersistentString("s")).Equals(TParameterValue("s")));
  EXPECT_TRUE(TParameterValue::FromPersistentStorage(CreatePersistentBoolean(true)).Equals(TParameterValue(true)));

  // A stored null and a missing node are separate cases, and both must be refused like the
  // containers.
  for (IPersistentStoragePtr bad : {IPersistentStoragePtr(CreatePersistentArray()),
                                    IPersistentStoragePtr(CreatePersistentObject()),
                                    IPersistentStoragePtr(CreatePersistentNull()), IPersistentStoragePtr()}) {
    try {
      TParameterValue::FromPersistentStorage(bad);
      // Doesn't end the test, so the remaining bad inputs are still tried.
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Invalid data type");
    }
  }
}

TEST(ParameterDefinitions, NewValuesAreUnsetAndIntegersOfferZeroToOne) {
  TParameterValueDefinition integer = TParameterValueDefinition::NewInteger();
  EXPECT_EQ(integer.ValueType, pvtInteger);
  EXPECT_EQ(integer.IntegerDefaultLow, 0);
  EXPECT_EQ(integer.IntegerDefaultHigh, 1);
  // The 0 to 1 offered above is only a default and doesn't count as a range that was set.
  EXPECT_FALSE(integer.IntegerRangeSet);
  EXPECT_EQ(TParameterValueDefinition::NewTrigger().ValueType, pvtTrigger);
  // The upper default of 1 belongs to integers; a string definition keeps 0.
  EXPECT_EQ(TParameterValueDefinition::NewString().IntegerDefaultHigh, 0);
  for (TParameterValue value : {TParameterValue::NewInteger(), TParameterValue::NewFloat(),
                                TParameterValue::NewBoolean(), TParameterValue::NewString()})
    EXPECT_FALSE(value.IsSet);
  EXPECT_EQ(TParameterValue::NewString().ValueType, pvtString);
}

}  // namespace
}  // namespace skarvel
