/*
 * Converts enumeration values and sets of them to and from stored keys, display captions and
 * configuration switches, driven by the run-time descriptor of the type. Key strips the prefix
 * from a value name, and nearly everything that writes or reads text builds on it. Lookup in the
 * other direction goes through TryFromKey and a hash table that the first lookup makes and all
 * threads then share. Sets are handled by walking the ordinals from 0 to Count() - 1, so ordinals
 * beyond the type never reach a result. The Rtti functions at the end take a descriptor pointer,
 * reject null through Checked and mostly forward to the same methods.
 */
#include "Classes/core/Enums.h"

#include <algorithm>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

// Identifiers of the run-time type information are short strings.
constexpr size_t MAX_NAME_LENGTH = 255;

// Lets the run-time functions use a reference after one test; a null descriptor raises before any
// work is done.
const TEnumTypeInfo& Checked(const TEnumTypeInfo* iType) {
  if (!iType) throw Exception("Is not an enumeration");
  return *iType;
}

// The result is unsigned so that bytes from 0x80 up enter the hash as 128..255; a negative char
// would be sign-extended and flip the upper bits as well.
unsigned char FoldedASCII(char iChar) { return static_cast<unsigned char>(LowerCaseASCII(iChar)); }

// FNV-1a of iFirst + iSecond with letter case folded.
size_t FoldedHash(std::string_view iFirst, std::string_view iSecond) {
  // The two parts are hashed as one run of characters, so "lc" with "Error" gives the same hash as
  // "lcError" with an empty second part. TryFromKey relies on this to search without building the
  // joined string. The 32-bit product wraps around by design of the hash.
  uint32_t hash = 2166136261u;
  for (char c : iFirst) hash = (hash ^ FoldedASCII(c)) * 16777619u;
  for (char c : iSecond) hash = (hash ^ FoldedASCII(c)) * 16777619u;
  return hash;
}

// Whether iFirst + iSecond is iName with letter case folded.
bool SameFolded(std::string_view iFirst, std::string_view iSecond, std::string_view iName) {
  // Equal total length is what keeps the indexing of iName and rest below within bounds.
  if (iFirst.size() + iSecond.size() != iName.size()) return false;
  for (size_t i = 0; i < iFirst.size(); ++i)
    if (FoldedASCII(iFirst[i]) != FoldedASCII(iName[i])) return false;
  const std::string_view rest = iName.substr(iFirst.size());
  for (size_t i = 0; i < iSecond.size(); ++i)
    if (FoldedASCII(iSecond[i]) != FoldedASCII(rest[i])) return false;
  return true;
}

}  // namespace

std::string_view TEnumTypeInfo::ValueName(int iOrdinal) const {
  if (!IsValid(iOrdinal))
    throw ERangeError("Value " + std::to_string(iOrdinal) + " is out of range for " + std::string(fName));
  return fNames[iOrdinal];
}

std::string TEnumTypeInfo::Key(int iOrdinal) const {
  const std::string_view name = ValueName(iOrdinal);
  // Only the length of the prefix counts, not its text: "lcError" with prefix "lc" gives "Error".
  // The min keeps substr from throwing when a name is shorter than the prefix; the key is then
  // empty.
  return std::string(name.substr(std::min(fPrefix.size(), name.size())));
}

// Its first entry is the number of slots, a power of two; each slot holds
// ordinal + 1, or 0 when free. At most half the slots are taken.
const uint16_t* TEnumTypeInfo::KeyIndex() const {
  // This acquire load pairs with the release in the exchange below, so a thread that sees the
  // pointer also sees the filled table.
  if (const uint16_t* index = fKeyIndex.load(std::memory_order_acquire)) return index;
  // Five names need at least 10 slots, so the size grows from 4 over 8 to 16. The free half
  // guarantees that every probe loop, here and in TryFromKey, meets an empty slot and ends.
  size_t slots = 4;
  while (slots < 2 * fNames.size()) slots *= 2;
  auto made = std::make_unique<uint16_t[]>(slots + 1);
  made[0] = static_cast<uint16_t>(slots);
  for (size_t ordinal = 0; ordinal < fNames.size(); ++ordinal) {
    // As slots is a power of two, the mask acts as a modulo and the probe wraps from the last slot
    // to the first. Slot n lives at made[1 + n], behind the size entry.
    for (size_t slot = FoldedHash(fNames[ordinal], {}) & (slots - 1);; slot = (slot + 1) & (slots - 1)) {
      uint16_t& entry = made[1 + slot];
      if (entry == 0) {
        // The shift by one keeps ordinal 0 distinct from a free slot.
        entry = static_cast<uint16_t>(ordinal + 1);
        break;
      }
      // Of names equal but for letter case the lowest ordinal is found.
      if (SameFolded(fNames[entry - 1], {}, fNames[ordinal])) break;
    }
  }
  // Threads that raced here made equal tables: the first one stays.
  const uint16_t* expected = nullptr;
  // The winner gives up ownership to fKeyIndex. For a loser, expected now holds the winner's
  // table, and its own is freed by the unique_ptr.
  if (fKeyIndex.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
    return made.release();
  return expected;
}

bool TEnumTypeInfo::TryFromKey(std::string_view iKey, int& oOrdinal) const {
  if (iKey.empty() || fPrefix.size() + iKey.size() > MAX_NAME_LENGTH) return false;
  const uint16_t* index = KeyIndex();
  // The first entry is the slot count, so 16 slots give the mask 15. Probing must follow the same
  // hash and step as KeyIndex, or stored names would be missed.
  const size_t mask = index[0] - size_t{1};
  for (size_t slot = FoldedHash(fPrefix, iKey) & mask;; slot = (slot + 1) & mask) {
    const uint16_t entry = index[1 + slot];
    // A free slot ends the search: had the name been stored, it would sit in this slot or an
    // earlier one of the probe. oOrdinal is left unchanged.
    if (entry == 0) return false;
    if (SameFolded(fPrefix, iKey, fNames[entry - 1])) {
      oOrdinal = entry - 1;
      return true;
    }
  }
}

std::string TEnumTypeInfo::Caption(int iOrdinal, const TCustomEnumCaptions& iCustom) const {
  const std::string key = Key(iOrdinal);  // also checks the ordinal
  // Both lists may be shorter than the type, so each is checked for length before indexing. The
  // casts are sound because Key has already thrown for a negative ordinal. An empty custom text
  // counts as not set and falls through to the built-in caption.
  if (static_cast<size_t>(iOrdinal) < iCustom.size() && !iCustom[iOrdinal].empty()) return iCustom[iOrdinal];
  if (static_cast<size_t>(iOrdinal) < fCaptions.size() && fCaptions[iOrdinal]) return fCaptions[iOrdinal];
  return key;
}

IStringsPtr TEnumTypeInfo::KeysToIStrings() const {
  IStringsPtr result = TStringsAdapter::Create();
  std::vector<std::string> keys;
  for (int i = 0; i < Count(); ++i) keys.push_back(Key(i));
  result->AddStringArray(keys);
  return result;
}

std::string TEnumTypeInfo::SetToString(const TOrdinalSet& iSet) const {
  // Foreign ordinals are dropped first, so a set holding every value plus strays still compares
  // equal to AllValues() and becomes "All".
  const TOrdinalSet members = iSet & AllValues();
  if (members.Empty()) return "-";
  if (members == AllValues()) return "All";
  std::string result;
  for (int ordinal : members) {
    if (!result.empty()) result += ',';
    result += Key(ordinal);
  }
  return result;
}

TOrdinalSet TEnumTypeInfo::SetFromString(const std::string& iText, const TOrdinalSet& iDefault) const {
  if (iText.empty()) return iDefault;
  if (iText == "All") return AllValues();
  if (iText == "-") return TOrdinalSet();
  std::vector<std::string> parts;
  size_t start = 0;
  // Splits at each comma and keeps empty parts: "Info,,Error" gives "Info", "" and "Error". The
  // last part runs to the end of the text.
  for (;;) {
    const size_t comma = iText.find(',', start);
    parts.push_back(iText.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  TOrdinalSet result;
  // Looping over the values rather than the parts makes repeated parts harmless and lets unknown
  // ones drop out without an error.
  for (int i = 0; i < Count(); ++i) {
    const std::string key = Key(i);
    for (const auto& part : parts)
      if (part == key) {
        result.Include(i);
        break;
      }
  }
  return result;
}

void TEnumTypeInfo::CaptionsToStrings(TStringList& oList, const TOrdinalSet& iFilter,
                                      const TCustomEnumCaptions& iCustom) const {
  // Each BeginUpdate needs its EndUpdate, so the catch block closes the update before passing the
  // exception on.
  oList.BeginUpdate();
  try {
    oList.Clear();
    for (int i = 0; i < Count(); ++i)
      if (iFilter.Contains(i)) oList.Add(Caption(i, iCustom));
  } catch (...) {
    oList.EndUpdate();
    throw;
  }
  oList.EndUpdate();
}

IStringsPtr EnumCaptionsToIStrings(const TEnumTypeInfo& iType, const TOrdinalSet& iFilter,
                                   const TCustomEnumCaptions& iCustom) {
  // This list is destroyed on return, so the result must not refer to it.
  TStringList lines;
  iType.CaptionsToStrings(lines, iFilter, iCustom);
  return TStringsAdapter::CreateCloned(lines);
}

void TEnumTypeInfo::ToValueLists(const TOrdinalSet& iSet, const TOrdinalSet& iFilter, IStringsPtr& oMembers,
                                 IStringsPtr& oNonMembers, const std::string& iKeyPrefix,
                                 const std::string& iKeySuffix) const {
  // The filter decides first: a member of iSet outside iFilter lands in neither list. With key
  // prefix "Log" and an empty suffix, the key "Error" is listed as "LogError".
  std::vector<std::string> members, nonMembers;
  for (int i = 0; i < Count(); ++i) {
    if (!iFilter.Contains(i)) continue;
    (iSet.Contains(i) ? members : nonMembers).push_back(iKeyPrefix + Key(i) + iKeySuffix);
  }
  oMembers = TStringsAdapter::Create();
  oMembers->AddStringArray(members);
  oNonMembers = TStringsAdapter::Create();
  oNonMembers->AddStringArray(nonMembers);
}

void TEnumTypeInfo::ToConfigValues(const IConfigValuesPtr& iValues, const TOrdinalSet& iSet,
                                   const TOrdinalSet& iFilter, const std::string& iKeyPrefix,
                                   const std::string& iKeySuffix) const {
  // Without a target nothing is written. Otherwise non-members are written as off, not left out,
  // so that reading them back does not depend on the default.
  if (!iValues) return;
  iValues->BeginWrite();
  try {
    for (int i = 0; i < Count(); ++i)
      if (iFilter.Contains(i)) iValues->WriteOnOff(iKeyPrefix + Key(i) + iKeySuffix, iSet.Contains(i));
  } catch (...) {
    iValues->EndWrite();
    throw;
  }
  iValues->EndWrite();
}

TOrdinalSet TEnumTypeInfo::FromConfigValues(const IConfigValuesPtr& iValues, const TOrdinalSet& iDefault,
                                            const TOrdinalSet& iFilter, const std::string& iKeyPrefix,
                                            const std::string& iKeySuffix) const {
  TOrdinalSet result;
  for (int i = 0; i < Count(); ++i) {
    if (!iFilter.Contains(i)) continue;
    // Each value is decided on its own, with its membership in iDefault as the fallback. Without
    // any values the result is therefore iDefault limited to iFilter.
    const bool member = iValues ? iValues->ReadOnOff(iKeyPrefix + Key(i) + iKeySuffix, iDefault.Contains(i))
                                : iDefault.Contains(i);
    if (member) result.Include(i);
  }
  return result;
}

void TEnumTypeInfo::ToConfig(const IConfigurationPtr& iConfig, const std::string& iCategory,
                             const std::string& iSection, const TOrdinalSet& iSet, const TOrdinalSet& iFilter,
                             const std::string& iKeyPrefix, const std::string& iKeySuffix) const {
  IStringsPtr members, nonMembers;
  ToValueLists(iSet, iFilter, members, nonMembers, iKeyPrefix, iKeySuffix);
  // Writes straight to the configuration, all members as on and then all non-members as off;
  // values outside iFilter keep whatever is stored. iConfig must not be null.
  for (const auto& key : members->ToStringArray()) iConfig->WriteOnOff(iCategory, iSection, key, true);
  for (const auto& key : nonMembers->ToStringArray()) iConfig->WriteOnOff(iCategory, iSection, key, false);
}

TOrdinalSet TEnumTypeInfo::FromConfig(const IConfigurationPtr& iConfig, const std::string& iCategory,
                                      const std::string& iSection, const TOrdinalSet& iDefault,
                                      const TOrdinalSet& iFilter, const std::string& iKeyPrefix,
                                      const std::string& iKeySuffix) const {
  // Prefix, suffix and filter must match those given to ToConfig, or the lookup uses other keys
  // and yields the defaults.
  return FromConfigValues(iConfig->ReadSectionValues(iCategory, iSection), iDefault, iFilter, iKeyPrefix, iKeySuffix);
}

TCustomEnumCaptions TEnumTypeInfo::ReadCustomCaptions(const IConfigurationPtr& iConfig, const std::string& iCategory,
                                                      const std::string& iSection) const {
  TCustomEnumCaptions result;
  result.reserve(Count());
  // An entry is added even when no text is configured, because Caption finds custom texts by
  // ordinal; skipping one would shift all later captions.
  for (int i = 0; i < Count(); ++i) result.push_back(iConfig->ReadString(iCategory, iSection, Key(i), ""));
  return result;
}

// ---------------------------------------------------------------- run-time functions

std::string RttiEnumToKey(const TEnumTypeInfo* iType, int iValue) { return Checked(iType).Key(iValue); }

bool RttiTryEnumFromKey(const TEnumTypeInfo* iType, const std::string& iKey, int& oValue) {
  return Checked(iType).TryFromKey(iKey, oValue);
}

std::string RttiGetEnumPrefix(const TEnumTypeInfo* iType) { return std::string(Checked(iType).Prefix()); }

IStringsPtr RttiSetToKeys(const TEnumTypeInfo* iElementType, const TOrdinalSet& iValue, bool& oAll) {
  const TEnumTypeInfo& type = Checked(iElementType);
  std::vector<std::string> keys;
  // Starts true and is cleared by the first value that is absent, so ordinals beyond the type do
  // not affect it.
  oAll = true;
  for (int i = 0; i < type.Count(); ++i) {
    if (iValue.Contains(i)) keys.push_back(type.Key(i));
    else oAll = false;
  }
  IStringsPtr result = TStringsAdapter::Create();
  result->AddStringArray(keys);
  return result;
}

TOrdinalSet RttiKeysToSet(const TEnumTypeInfo* iElementType, const IStringsPtr& iKeys) {
  const TEnumTypeInfo& type = Checked(iElementType);
  if (!iKeys) return TOrdinalSet();
  const std::vector<std::string> keys = iKeys->ToStringArray();
  // "-" and "All" have their special meaning only as the sole line; beside other lines they are
  // looked up like ordinary keys.
  if (keys.size() == 1 && keys[0] == "-") return TOrdinalSet();
  if (keys.size() == 1 && keys[0] == "All") return type.AllValues();
  TOrdinalSet result;
  for (int i = 0; i < type.Count(); ++i)
    if (iKeys->IndexOf(type.Key(i)) >= 0) result.Include(i);
  return result;
}

std::string RttiSetToString(const TEnumTypeInfo* iElementType, const TOrdinalSet& iValue) {
  // Needs no initial value: RttiSetToKeys either sets it or throws.
  bool all;
  const IStringsPtr keys = RttiSetToKeys(iElementType, iValue, all);
  if (all) return "All";
  if (keys->GetCount() == 0) return "-";
  return keys->GetCommaText();
}

TOrdinalSet RttiStringToSet(const TEnumTypeInfo* iElementType, const std::string& iText) {
  // Raises for a null type before the text is parsed.
  Checked(iElementType);
  IStringsPtr keys = TStringsAdapter::Create();
  keys->SetCommaText(iText);
  return RttiKeysToSet(iElementType, keys);
}

void RttiSetToConfig(const TEnumTypeInfo* iElementType, const TOrdinalSet& iValue, const IConfigValuesPtr& iValues) {
  // The object expression of a call is evaluated before its arguments (since C++17), so Checked
  // throws before iElementType is dereferenced for AllValues().
  Checked(iElementType).ToConfigValues(iValues, iValue, iElementType->AllValues(), "", "");
}

TOrdinalSet RttiSetFromConfig(const TEnumTypeInfo* iElementType, const IConfigValuesPtr& iValues,
                              const TOrdinalSet& iCurrent) {
  // iCurrent serves as the default, so a value without a stored switch keeps its present
  // membership.
  return Checked(iElementType).FromConfigValues(iValues, iCurrent, iElementType->AllValues(), "", "");
}

}  // namespace skarvel
