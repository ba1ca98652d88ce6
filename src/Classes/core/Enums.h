#pragma once
// Enumeration values are stored by key (the value name without the type's
// lower-case prefix: lcError is "Error") and shown by caption; sets are stored
// as comma-separated keys, "All" or "-", or as one on/off switch per value.
//
// C++ has no enum reflection, so every stored enumeration type is described
// once, right after its declaration and in the same namespace:
//
//     enum TLogCategory { lcInfo, lcError, ... };
//     SKARVEL_DESCRIBE_ENUM(TLogCategory, "lc", (lcInfo, "Information"), (lcError, "Error"), ...)
//
// Each entry is (value) or (value, "caption"), in ordinal order from 0 (a
// compile-time check enforces it); a value without caption shows its key.
// The description is a run-time TEnumTypeInfo, found by argument-dependent
// lookup of DescribeEnum(value), so code that knows a type only at run time
// (the field serializer) works on the same descriptor. A hand-written
// description only has to declare `const TEnumTypeInfo& DescribeEnum(TMyEnum)`.
#include <array>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Classes/core/Exceptions.h"

namespace skarvel {

class IStrings;
using IStringsPtr = std::shared_ptr<IStrings>;
class IConfigValues;
using IConfigValuesPtr = std::shared_ptr<IConfigValues>;
class IConfiguration;
using IConfigurationPtr = std::shared_ptr<IConfiguration>;
class TStringList;

// ---------------------------------------------------------------- sets

// A set of ordinals 0..255: the type-erased form of every TSet.
class TOrdinalSet {
public:
  static constexpr int CAPACITY = 256;

  constexpr TOrdinalSet() = default;
  constexpr TOrdinalSet(std::initializer_list<int> iOrdinals) {
    for (int o : iOrdinals) Include(o);
  }
  // The first iCount ordinals.
  static constexpr TOrdinalSet Range(int iCount) {
    TOrdinalSet result;
    for (int o = 0; o < iCount && o < CAPACITY; ++o) result.Include(o);
    return result;
  }

  constexpr bool Contains(int iOrdinal) const {
    return iOrdinal >= 0 && iOrdinal < CAPACITY && (fWords[iOrdinal >> 6] >> (iOrdinal & 63) & 1) != 0;
  }
  // ERangeError outside 0..255.
  constexpr TOrdinalSet& Include(int iOrdinal) {
    Check(iOrdinal);
    fWords[iOrdinal >> 6] |= uint64_t(1) << (iOrdinal & 63);
    return *this;
  }
  constexpr TOrdinalSet& Exclude(int iOrdinal) {
    if (iOrdinal >= 0 && iOrdinal < CAPACITY) fWords[iOrdinal >> 6] &= ~(uint64_t(1) << (iOrdinal & 63));
    return *this;
  }
  constexpr bool Empty() const { return (fWords[0] | fWords[1] | fWords[2] | fWords[3]) == 0; }
  constexpr int Count() const {
    int result = 0;
    for (uint64_t w : fWords)
      for (; w; w &= w - 1) ++result;
    return result;
  }
  // Every member of iOther is a member of this set.
  constexpr bool ContainsAll(const TOrdinalSet& iOther) const { return (iOther - *this).Empty(); }

  constexpr TOrdinalSet& operator|=(const TOrdinalSet& iOther) {
    for (int i = 0; i < WORDS; ++i) fWords[i] |= iOther.fWords[i];
    return *this;
  }
  constexpr TOrdinalSet& operator&=(const TOrdinalSet& iOther) {
    for (int i = 0; i < WORDS; ++i) fWords[i] &= iOther.fWords[i];
    return *this;
  }
  constexpr TOrdinalSet& operator-=(const TOrdinalSet& iOther) {
    for (int i = 0; i < WORDS; ++i) fWords[i] &= ~iOther.fWords[i];
    return *this;
  }
  friend constexpr TOrdinalSet operator|(TOrdinalSet a, const TOrdinalSet& b) { return a |= b; }
  friend constexpr TOrdinalSet operator&(TOrdinalSet a, const TOrdinalSet& b) { return a &= b; }
  friend constexpr TOrdinalSet operator-(TOrdinalSet a, const TOrdinalSet& b) { return a -= b; }
  constexpr bool operator==(const TOrdinalSet&) const = default;

  // Members in ascending order.
  class TIterator {
  public:
    using value_type = int;
    using difference_type = std::ptrdiff_t;
    constexpr TIterator() = default;
    constexpr TIterator(const TOrdinalSet* iSet, int iOrdinal) : fSet(iSet), fOrdinal(iOrdinal) { Skip(); }
    constexpr int operator*() const { return fOrdinal; }
    constexpr TIterator& operator++() {
      ++fOrdinal;
      Skip();
      return *this;
    }
    constexpr TIterator operator++(int) {
      TIterator result = *this;
      ++*this;
      return result;
    }
    constexpr bool operator==(const TIterator& iOther) const { return fOrdinal == iOther.fOrdinal; }

  private:
    constexpr void Skip() {
      while (fOrdinal < CAPACITY && !fSet->Contains(fOrdinal)) ++fOrdinal;
    }
    const TOrdinalSet* fSet = nullptr;
    int fOrdinal = CAPACITY;
  };
  constexpr TIterator begin() const { return TIterator(this, 0); }
  constexpr TIterator end() const { return TIterator(this, CAPACITY); }

  // Bit n for ordinal n, for n below 32.
  constexpr uint32_t Low32() const { return static_cast<uint32_t>(fWords[0]); }
  static constexpr TOrdinalSet FromLow32(uint32_t iBits) {
    TOrdinalSet result;
    result.fWords[0] = iBits;
    return result;
  }

private:
  static constexpr int WORDS = CAPACITY / 64;
  static constexpr void Check(int iOrdinal) {
    if (iOrdinal < 0 || iOrdinal >= CAPACITY) throw ERangeError("Set element out of range");
  }
  std::array<uint64_t, WORDS> fWords{};
};

// A set of values of the enumeration E (ordinals 0..255).
template <class E>
class TSet {
  static_assert(std::is_enum_v<E>, "TSet needs an enumeration type");

public:
  using ElementType = E;

  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> iValues) {
    for (E v : iValues) Include(v);
  }
  static constexpr TSet FromOrdinals(const TOrdinalSet& iOrdinals) {
    TSet result;
    result.fOrdinals = iOrdinals;
    return result;
  }
  constexpr const TOrdinalSet& Ordinals() const { return fOrdinals; }

  constexpr bool Contains(E iValue) const { return fOrdinals.Contains(Ord(iValue)); }
  constexpr TSet& Include(E iValue) {
    fOrdinals.Include(Ord(iValue));
    return *this;
  }
  constexpr TSet& Exclude(E iValue) {
    fOrdinals.Exclude(Ord(iValue));
    return *this;
  }
  constexpr bool Empty() const { return fOrdinals.Empty(); }
  constexpr int Count() const { return fOrdinals.Count(); }
  constexpr bool ContainsAll(const TSet& iOther) const { return fOrdinals.ContainsAll(iOther.fOrdinals); }

  constexpr TSet& operator|=(const TSet& iOther) {
    fOrdinals |= iOther.fOrdinals;
    return *this;
  }
  constexpr TSet& operator&=(const TSet& iOther) {
    fOrdinals &= iOther.fOrdinals;
    return *this;
  }
  constexpr TSet& operator-=(const TSet& iOther) {
    fOrdinals -= iOther.fOrdinals;
    return *this;
  }
  friend constexpr TSet operator|(TSet a, const TSet& b) { return a |= b; }
  friend constexpr TSet operator&(TSet a, const TSet& b) { return a &= b; }
  friend constexpr TSet operator-(TSet a, const TSet& b) { return a -= b; }
  constexpr bool operator==(const TSet&) const = default;

  class TIterator {
  public:
    using value_type = E;
    using difference_type = std::ptrdiff_t;
    constexpr TIterator() = default;
    constexpr explicit TIterator(TOrdinalSet::TIterator iInner) : fInner(iInner) {}
    constexpr E operator*() const { return static_cast<E>(*fInner); }
    constexpr TIterator& operator++() {
      ++fInner;
      return *this;
    }
    constexpr TIterator operator++(int) {
      TIterator result = *this;
      ++fInner;
      return result;
    }
    constexpr bool operator==(const TIterator&) const = default;

  private:
    TOrdinalSet::TIterator fInner;
  };
  constexpr TIterator begin() const { return TIterator(fOrdinals.begin()); }
  constexpr TIterator end() const { return TIterator(fOrdinals.end()); }

private:
  static constexpr int Ord(E iValue) { return static_cast<int>(iValue); }
  TOrdinalSet fOrdinals;
};

// How a set type maps to ordinals, for code that handles any set (the field
// serializer). Other set types (the database's) specialise it beside their
// declaration.
template <class S>
struct TSetTraits;
template <class E>
struct TSetTraits<TSet<E>> {
  using Element = E;
  static TOrdinalSet ToOrdinals(const TSet<E>& iSet) { return iSet.Ordinals(); }
  static TSet<E> FromOrdinals(const TOrdinalSet& iOrdinals) { return TSet<E>::FromOrdinals(iOrdinals); }
};

// ---------------------------------------------------------------- type descriptors

// Indexed by ordinal; a non-empty entry replaces that value's caption.
using TCustomEnumCaptions = std::vector<std::string>;

// The run-time description of one enumeration type: its value names in
// ordinal order, its key prefix and its captions. Set operations take the
// descriptor of the element type.
class TEnumTypeInfo {
public:
  // iCaptions may be shorter than iNames; a null entry means "no caption of its own".
  constexpr TEnumTypeInfo(std::string_view iName, std::string_view iPrefix, std::span<const std::string_view> iNames,
                          std::span<const char* const> iCaptions)
      : fName(iName), fPrefix(iPrefix), fNames(iNames), fCaptions(iCaptions) {}

  std::string_view Name() const { return fName; }
  std::string_view Prefix() const { return fPrefix; }
  int Count() const { return static_cast<int>(fNames.size()); }
  bool IsValid(int iOrdinal) const { return iOrdinal >= 0 && iOrdinal < Count(); }
  // ERangeError for an ordinal that is no value of the type.
  std::string_view ValueName(int iOrdinal) const;

  // The value name without as many leading characters as the prefix has.
  std::string Key(int iOrdinal) const;
  // Prefix + key among the value names, letter case ignored (the lowest
  // ordinal of names that differ only in case); false for an empty key and
  // for names of 256 characters or more.
  bool TryFromKey(std::string_view iKey, int& oOrdinal) const;
  // A non-empty custom entry, else the value's own caption, else its key.
  std::string Caption(int iOrdinal, const TCustomEnumCaptions& iCustom = {}) const;
  IStringsPtr KeysToIStrings() const;

  TOrdinalSet AllValues() const { return TOrdinalSet::Range(Count()); }
  // "-", "All" or the member keys in ordinal order joined by "," without blanks.
  std::string SetToString(const TOrdinalSet& iSet) const;
  // Empty text: iDefault; "All"; "-"; else the parts between commas, each an
  // exact (case-sensitive, untrimmed) key; unknown parts are ignored.
  TOrdinalSet SetFromString(const std::string& iText, const TOrdinalSet& iDefault) const;
  // Replaces the lines by the captions of the values in iFilter, in ordinal order.
  void CaptionsToStrings(TStringList& oList, const TOrdinalSet& iFilter, const TCustomEnumCaptions& iCustom) const;
  // Switch-form keys (prefix + key + suffix) of the values in iFilter, split
  // into members and non-members, both in ordinal order. New lists.
  void ToValueLists(const TOrdinalSet& iSet, const TOrdinalSet& iFilter, IStringsPtr& oMembers,
                    IStringsPtr& oNonMembers, const std::string& iKeyPrefix, const std::string& iKeySuffix) const;
  void ToConfigValues(const IConfigValuesPtr& iValues, const TOrdinalSet& iSet, const TOrdinalSet& iFilter,
                      const std::string& iKeyPrefix, const std::string& iKeySuffix) const;
  // Values outside iFilter are never members of the result.
  TOrdinalSet FromConfigValues(const IConfigValuesPtr& iValues, const TOrdinalSet& iDefault, const TOrdinalSet& iFilter,
                               const std::string& iKeyPrefix, const std::string& iKeySuffix) const;
  void ToConfig(const IConfigurationPtr& iConfig, const std::string& iCategory, const std::string& iSection,
                const TOrdinalSet& iSet, const TOrdinalSet& iFilter, const std::string& iKeyPrefix,
                const std::string& iKeySuffix) const;
  TOrdinalSet FromConfig(const IConfigurationPtr& iConfig, const std::string& iCategory, const std::string& iSection,
                         const TOrdinalSet& iDefault, const TOrdinalSet& iFilter, const std::string& iKeyPrefix,
                         const std::string& iKeySuffix) const;
  // One entry per value: the configured text under the value's key, or empty.
  TCustomEnumCaptions ReadCustomCaptions(const IConfigurationPtr& iConfig, const std::string& iCategory,
                                         const std::string& iSection) const;

private:
  // A hash table of the ordinals by value name with letter case folded, made
  // on the first lookup and kept for the life of the process.
  const uint16_t* KeyIndex() const;

  std::string_view fName;
  std::string_view fPrefix;
  std::span<const std::string_view> fNames;
  std::span<const char* const> fCaptions;
  mutable std::atomic<const uint16_t*> fKeyIndex{nullptr};
};

template <class E>
concept DescribedEnum = std::is_enum_v<E> && requires(E iValue) {
  { DescribeEnum(iValue) } -> std::same_as<const TEnumTypeInfo&>;
};

template <DescribedEnum E>
const TEnumTypeInfo& EnumTypeInfo() {
  return DescribeEnum(E{});
}

namespace enum_detail {
template <class E, size_t N>
constexpr bool InOrdinalOrder(const E (&iValues)[N]) {
  for (size_t i = 0; i < N; ++i)
    if (static_cast<size_t>(iValues[i]) != i) return false;
  return N <= static_cast<size_t>(TOrdinalSet::CAPACITY);
}
}  // namespace enum_detail

// ---------------------------------------------------------------- typed helpers

template <DescribedEnum T>
class TEnum {
public:
  TEnum() = delete;

  static const TEnumTypeInfo& TypeInfo() { return EnumTypeInfo<T>(); }
  static int Count() { return TypeInfo().Count(); }
  static std::string ToKey(T iValue) { return TypeInfo().Key(ToOrd(iValue)); }
  static bool TryFromKey(std::string_view iKey, T& oValue) {
    int ordinal;
    if (!TypeInfo().TryFromKey(iKey, ordinal)) return false;
    oValue = FromOrd(ordinal);
    return true;
  }
  static T FromKey(std::string_view iKey, T iDefault) {
    T result = iDefault;
    return TryFromKey(iKey, result) ? result : iDefault;
  }
  static std::string ToCaption(T iValue, const TCustomEnumCaptions& iCustom = {}) {
    return TypeInfo().Caption(ToOrd(iValue), iCustom);
  }
  static constexpr int ToOrd(T iValue) { return static_cast<int>(iValue); }
  static constexpr T FromOrd(int iOrdinal) { return static_cast<T>(iOrdinal); }
  static std::string GetPrefix() { return std::string(TypeInfo().Prefix()); }
  static IStringsPtr KeysToIStrings() { return TypeInfo().KeysToIStrings(); }
  static constexpr T Min(T a, T b) { return ToOrd(b) < ToOrd(a) ? b : a; }
  static constexpr T Max(T a, T b) { return ToOrd(b) > ToOrd(a) ? b : a; }
};

// Helpers for TSet<E> of a described enumeration E.
template <class T>
class TEnumSet;

template <DescribedEnum E>
class TEnumSet<TSet<E>> {
public:
  using T = TSet<E>;
  TEnumSet() = delete;

  static const TEnumTypeInfo& TypeInfo() { return EnumTypeInfo<E>(); }
  static T AllValues() { return T::FromOrdinals(TypeInfo().AllValues()); }
  static T NoValues() { return T(); }
  // Bit n for the value with ordinal n (values from 32 on have no bit).
  static uint32_t ToIntegerSet(const T& iSet) { return iSet.Ordinals().Low32(); }
  static T FromIntegerSet(uint32_t iBits) { return T::FromOrdinals(TOrdinalSet::FromLow32(iBits) & TypeInfo().AllValues()); }
  static std::string ToString(const T& iSet) { return TypeInfo().SetToString(iSet.Ordinals()); }
  static T FromString(const std::string& iText, const T& iDefault) {
    return T::FromOrdinals(TypeInfo().SetFromString(iText, iDefault.Ordinals()));
  }
  static IStringsPtr KeysToIStrings() { return TypeInfo().KeysToIStrings(); }
  static void CaptionsToStrings(TStringList& oList, const TCustomEnumCaptions& iCustom = {}) {
    CaptionsToStringsFiltered(oList, AllValues(), iCustom);
  }
  static void CaptionsToStringsFiltered(TStringList& oList, const T& iFilter, const TCustomEnumCaptions& iCustom = {}) {
    TypeInfo().CaptionsToStrings(oList, iFilter.Ordinals(), iCustom);
  }
  static IStringsPtr CaptionsToIStrings(const TCustomEnumCaptions& iCustom = {});
  static void ToValueListsFiltered(const T& iSet, const T& iFilter, IStringsPtr& oMembers, IStringsPtr& oNonMembers,
                                   const std::string& iKeyPrefix = "", const std::string& iKeySuffix = "") {
    TypeInfo().ToValueLists(iSet.Ordinals(), iFilter.Ordinals(), oMembers, oNonMembers, iKeyPrefix, iKeySuffix);
  }
  static void ToConfigValues(const IConfigValuesPtr& iValues, const T& iSet, const std::string& iKeyPrefix = "",
                             const std::string& iKeySuffix = "") {
    ToConfigValuesFiltered(iValues, iSet, AllValues(), iKeyPrefix, iKeySuffix);
  }
  static void ToConfigValuesFiltered(const IConfigValuesPtr& iValues, const T& iSet, const T& iFilter,
                                     const std::string& iKeyPrefix = "", const std::string& iKeySuffix = "") {
    TypeInfo().ToConfigValues(iValues, iSet.Ordinals(), iFilter.Ordinals(), iKeyPrefix, iKeySuffix);
  }
  static T FromConfigValues(const IConfigValuesPtr& iValues, const T& iDefault, const std::string& iKeyPrefix = "",
                            const std::string& iKeySuffix = "") {
    return FromConfigValuesFiltered(iValues, iDefault, AllValues(), iKeyPrefix, iKeySuffix);
  }
  static T FromConfigValuesFiltered(const IConfigValuesPtr& iValues, const T& iDefault, const T& iFilter,
                                    const std::string& iKeyPrefix = "", const std::string& iKeySuffix = "") {
    return T::FromOrdinals(
        TypeInfo().FromConfigValues(iValues, iDefault.Ordinals(), iFilter.Ordinals(), iKeyPrefix, iKeySuffix));
  }
  static void ToConfig(const IConfigurationPtr& iConfig, const std::string& iCategory, const std::string& iSection,
                       const T& iSet, const std::string& iKeyPrefix = "", const std::string& iKeySuffix = "") {
    ToConfigFiltered(iConfig, iCategory, iSection, iSet, AllValues(), iKeyPrefix, iKeySuffix);
  }
  static void ToConfigFiltered(const IConfigurationPtr& iConfig, const std::string& iCategory,
                               const std::string& iSection, const T& iSet, const T& iFilter,
                               const std::string& iKeyPrefix = "", const std::string& iKeySuffix = "") {
    TypeInfo().ToConfig(iConfig, iCategory, iSection, iSet.Ordinals(), iFilter.Ordinals(), iKeyPrefix, iKeySuffix);
  }
  static T FromConfig(const IConfigurationPtr& iConfig, const std::string& iCategory, const std::string& iSection,
                      const T& iDefault, const std::string& iKeyPrefix = "", const std::string& iKeySuffix = "") {
    return FromConfigFiltered(iConfig, iCategory, iSection, iDefault, AllValues(), iKeyPrefix, iKeySuffix);
  }
  static T FromConfigFiltered(const IConfigurationPtr& iConfig, const std::string& iCategory,
                              const std::string& iSection, const T& iDefault, const T& iFilter,
                              const std::string& iKeyPrefix = "", const std::string& iKeySuffix = "") {
    return T::FromOrdinals(TypeInfo().FromConfig(iConfig, iCategory, iSection, iDefault.Ordinals(), iFilter.Ordinals(),
                                                 iKeyPrefix, iKeySuffix));
  }
  static TCustomEnumCaptions ReadCustomCaptions(const IConfigurationPtr& iConfig, const std::string& iCategory,
                                                const std::string& iSection) {
    return TypeInfo().ReadCustomCaptions(iConfig, iCategory, iSection);
  }
};

// The lines of CaptionsToStrings as a new IStrings (defined with the list implementation).
IStringsPtr EnumCaptionsToIStrings(const TEnumTypeInfo& iType, const TOrdinalSet& iFilter,
                                   const TCustomEnumCaptions& iCustom);

template <DescribedEnum E>
IStringsPtr TEnumSet<TSet<E>>::CaptionsToIStrings(const TCustomEnumCaptions& iCustom) {
  return EnumCaptionsToIStrings(TypeInfo(), TypeInfo().AllValues(), iCustom);
}

// ---------------------------------------------------------------- run-time functions
// For types known only at run time. A null type raises "Is not an enumeration";
// set functions take the descriptor of the element type.

std::string RttiEnumToKey(const TEnumTypeInfo* iType, int iValue);
bool RttiTryEnumFromKey(const TEnumTypeInfo* iType, const std::string& iKey, int& oValue);
std::string RttiGetEnumPrefix(const TEnumTypeInfo* iType);
// Member keys in ordinal order; oAll tells whether every value is a member.
IStringsPtr RttiSetToKeys(const TEnumTypeInfo* iElementType, const TOrdinalSet& iValue, bool& oAll);
// A single "All" or "-" line as in the text form, else the values whose keys are listed (letter case ignored).
TOrdinalSet RttiKeysToSet(const TEnumTypeInfo* iElementType, const IStringsPtr& iKeys);
// "All", "-" or the comma text of the member keys.
std::string RttiSetToString(const TEnumTypeInfo* iElementType, const TOrdinalSet& iValue);
// "-", "All", else comma text (blanks around items and quotes handled), keys matched ignoring letter case.
TOrdinalSet RttiStringToSet(const TEnumTypeInfo* iElementType, const std::string& iText);
// One on/off switch per value under its bare key.
void RttiSetToConfig(const TEnumTypeInfo* iElementType, const TOrdinalSet& iValue, const IConfigValuesPtr& iValues);
TOrdinalSet RttiSetFromConfig(const TEnumTypeInfo* iElementType, const IConfigValuesPtr& iValues,
                              const TOrdinalSet& iCurrent);

}  // namespace skarvel

// ---------------------------------------------------------------- the description macro

#define SKARVEL_PP_PARENS ()
#define SKARVEL_PP_EXPAND(...) SKARVEL_PP_EXPAND3(SKARVEL_PP_EXPAND3(SKARVEL_PP_EXPAND3(SKARVEL_PP_EXPAND3(__VA_ARGS__))))
#define SKARVEL_PP_EXPAND3(...) SKARVEL_PP_EXPAND2(SKARVEL_PP_EXPAND2(SKARVEL_PP_EXPAND2(SKARVEL_PP_EXPAND2(__VA_ARGS__))))
#define SKARVEL_PP_EXPAND2(...) SKARVEL_PP_EXPAND1(SKARVEL_PP_EXPAND1(SKARVEL_PP_EXPAND1(SKARVEL_PP_EXPAND1(__VA_ARGS__))))
#define SKARVEL_PP_EXPAND1(...) __VA_ARGS__
// Applies macro to each argument (up to 256 arguments).
#define SKARVEL_PP_FOR_EACH(macro, ...) __VA_OPT__(SKARVEL_PP_EXPAND(SKARVEL_PP_FOR_EACH_HELPER(macro, __VA_ARGS__)))
#define SKARVEL_PP_FOR_EACH_HELPER(macro, a1, ...) \
  macro(a1) __VA_OPT__(SKARVEL_PP_FOR_EACH_AGAIN SKARVEL_PP_PARENS(macro, __VA_ARGS__))
#define SKARVEL_PP_FOR_EACH_AGAIN() SKARVEL_PP_FOR_EACH_HELPER

#define SKARVEL_ENUM_VALUE_OF(value, ...) value,
#define SKARVEL_ENUM_NAME_OF(value, ...) #value,
#define SKARVEL_ENUM_FIRST_OF(first, ...) first
#define SKARVEL_ENUM_CAPTION_OF(value, ...) SKARVEL_ENUM_FIRST_OF(__VA_ARGS__ __VA_OPT__(, ) nullptr),
#define SKARVEL_ENUM_VALUE(entry) SKARVEL_ENUM_VALUE_OF entry
#define SKARVEL_ENUM_NAME(entry) SKARVEL_ENUM_NAME_OF entry
#define SKARVEL_ENUM_CAPTION(entry) SKARVEL_ENUM_CAPTION_OF entry

#define SKARVEL_DESCRIBE_ENUM(Type, Prefix, ...)                                                              \
  inline const ::skarvel::TEnumTypeInfo& DescribeEnum(Type) {                                                 \
    using enum Type;                                                                                          \
    static constexpr Type kValues[] = {SKARVEL_PP_FOR_EACH(SKARVEL_ENUM_VALUE, __VA_ARGS__)};                 \
    static_assert(::skarvel::enum_detail::InOrdinalOrder(kValues),                                            \
                  #Type ": describe every value once, in ordinal order from 0");                              \
    static constexpr std::string_view kNames[] = {SKARVEL_PP_FOR_EACH(SKARVEL_ENUM_NAME, __VA_ARGS__)};       \
    static constexpr const char* kCaptions[] = {SKARVEL_PP_FOR_EACH(SKARVEL_ENUM_CAPTION, __VA_ARGS__)};      \
    static const ::skarvel::TEnumTypeInfo kInfo(#Type, Prefix, kNames, kCaptions);                            \
    return kInfo;                                                                                             \
  }
