#include "Classes/core/Enums.h"

#include <algorithm>
#include <numeric>

#include "Classes/interfaces/ConfigurationInterface.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/ConfigValues.h"
#include "Classes/text/Tools.h"

namespace skarvel {

namespace {

// Identifiers of the run-time type information are short strings.
constexpr size_t MAX_NAME_LENGTH = 255;

const TEnumTypeInfo& Checked(const TEnumTypeInfo* iType) {
  if (!iType) throw Exception("Is not an enumeration");
  return *iType;
}

unsigned char FoldedASCII(char iChar) { return static_cast<unsigned char>(LowerCaseASCII(iChar)); }

// iFirst + iSecond against iName, letter case folded: negative, zero or
// positive as the joined text sorts before, with or after the name.
int CompareFolded(std::string_view iFirst, std::string_view iSecond, std::string_view iName) {
  const size_t length = iFirst.size() + iSecond.size();
  const size_t common = std::min(length, iName.size());
  for (size_t i = 0; i < common; ++i) {
    const unsigned char a = FoldedASCII(i < iFirst.size() ? iFirst[i] : iSecond[i - iFirst.size()]);
    const unsigned char b = FoldedASCII(iName[i]);
    if (a != b) return a < b ? -1 : 1;
  }
  return length < iName.size() ? -1 : length > iName.size() ? 1 : 0;
}

}  // namespace

std::string_view TEnumTypeInfo::ValueName(int iOrdinal) const {
  if (!IsValid(iOrdinal))
    throw ERangeError("Value " + std::to_string(iOrdinal) + " is out of range for " + std::string(fName));
  return fNames[iOrdinal];
}

std::string TEnumTypeInfo::Key(int iOrdinal) const {
  const std::string_view name = ValueName(iOrdinal);
  return std::string(name.substr(std::min(fPrefix.size(), name.size())));
}

const uint16_t* TEnumTypeInfo::KeyIndex() const {
  if (const uint16_t* index = fKeyIndex.load(std::memory_order_acquire)) return index;
  auto made = std::make_unique<uint16_t[]>(fNames.size() + 1);
  std::iota(made.get(), made.get() + fNames.size(), uint16_t{0});
  std::stable_sort(made.get(), made.get() + fNames.size(), [this](uint16_t a, uint16_t b) {
    return CompareFolded(fNames[a], {}, fNames[b]) < 0;
  });
  // Threads that raced here made equal indexes: the first one stays.
  const uint16_t* expected = nullptr;
  if (fKeyIndex.compare_exchange_strong(expected, made.get(), std::memory_order_acq_rel, std::memory_order_acquire))
    return made.release();
  return expected;
}

bool TEnumTypeInfo::TryFromKey(std::string_view iKey, int& oOrdinal) const {
  if (iKey.empty() || fPrefix.size() + iKey.size() > MAX_NAME_LENGTH) return false;
  // Value names are identifiers; among names equal but for letter case the
  // stable sort keeps the lowest ordinal first.
  const uint16_t* index = KeyIndex();
  const uint16_t* end = index + fNames.size();
  const uint16_t* found = std::lower_bound(index, end, iKey, [this](uint16_t iOrdinal, std::string_view iSought) {
    return CompareFolded(fPrefix, iSought, fNames[iOrdinal]) > 0;
  });
  if (found == end || CompareFolded(fPrefix, iKey, fNames[*found]) != 0) return false;
  oOrdinal = *found;
  return true;
}

std::string TEnumTypeInfo::Caption(int iOrdinal, const TCustomEnumCaptions& iCustom) const {
  const std::string key = Key(iOrdinal);  // also checks the ordinal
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
  for (;;) {
    const size_t comma = iText.find(',', start);
    parts.push_back(iText.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  TOrdinalSet result;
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
  TStringList lines;
  iType.CaptionsToStrings(lines, iFilter, iCustom);
  return TStringsAdapter::CreateCloned(lines);
}

void TEnumTypeInfo::ToValueLists(const TOrdinalSet& iSet, const TOrdinalSet& iFilter, IStringsPtr& oMembers,
                                 IStringsPtr& oNonMembers, const std::string& iKeyPrefix,
                                 const std::string& iKeySuffix) const {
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
  for (const auto& key : members->ToStringArray()) iConfig->WriteOnOff(iCategory, iSection, key, true);
  for (const auto& key : nonMembers->ToStringArray()) iConfig->WriteOnOff(iCategory, iSection, key, false);
}

TOrdinalSet TEnumTypeInfo::FromConfig(const IConfigurationPtr& iConfig, const std::string& iCategory,
                                      const std::string& iSection, const TOrdinalSet& iDefault,
                                      const TOrdinalSet& iFilter, const std::string& iKeyPrefix,
                                      const std::string& iKeySuffix) const {
  return FromConfigValues(iConfig->ReadSectionValues(iCategory, iSection), iDefault, iFilter, iKeyPrefix, iKeySuffix);
}

TCustomEnumCaptions TEnumTypeInfo::ReadCustomCaptions(const IConfigurationPtr& iConfig, const std::string& iCategory,
                                                      const std::string& iSection) const {
  TCustomEnumCaptions result;
  result.reserve(Count());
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
  if (keys.size() == 1 && keys[0] == "-") return TOrdinalSet();
  if (keys.size() == 1 && keys[0] == "All") return type.AllValues();
  TOrdinalSet result;
  for (int i = 0; i < type.Count(); ++i)
    if (iKeys->IndexOf(type.Key(i)) >= 0) result.Include(i);
  return result;
}

std::string RttiSetToString(const TEnumTypeInfo* iElementType, const TOrdinalSet& iValue) {
  bool all;
  const IStringsPtr keys = RttiSetToKeys(iElementType, iValue, all);
  if (all) return "All";
  if (keys->GetCount() == 0) return "-";
  return keys->GetCommaText();
}

TOrdinalSet RttiStringToSet(const TEnumTypeInfo* iElementType, const std::string& iText) {
  Checked(iElementType);
  IStringsPtr keys = TStringsAdapter::Create();
  keys->SetCommaText(iText);
  return RttiKeysToSet(iElementType, keys);
}

void RttiSetToConfig(const TEnumTypeInfo* iElementType, const TOrdinalSet& iValue, const IConfigValuesPtr& iValues) {
  Checked(iElementType).ToConfigValues(iValues, iValue, iElementType->AllValues(), "", "");
}

TOrdinalSet RttiSetFromConfig(const TEnumTypeInfo* iElementType, const IConfigValuesPtr& iValues,
                              const TOrdinalSet& iCurrent) {
  return Checked(iElementType).FromConfigValues(iValues, iCurrent, iElementType->AllValues(), "", "");
}

}  // namespace skarvel
