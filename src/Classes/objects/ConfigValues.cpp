/*
 * Keeps configuration values as "name=value" lines and gives typed access to them. Typed readers
 * go through ReadString under the list's mutex, and typed writers through WriteString inside a
 * write bracket, whose end drops lines that have no "=". Lists, pairs and groups have no structure
 * of their own: they live in numbered or prefixed names, and reading stops at the first missing
 * number, which is why writers delete leftovers. A second class holds groups of such lists under
 * its own mutex. The functions at the end produce number texts and the single-line form of a
 * value.
 */
#include "Classes/objects/ConfigValues.h"
#include "Classes/text/Tools.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <utility>

#include "Classes/core/Exceptions.h"
#include "Classes/core/TimeValues.h"

namespace skarvel {

namespace {

// Written by EncodeConfigValue in front of comma text and recognized by DecodeConfigValue, so both
// must use the same mark.
constexpr const char* MULTILINE_MARK = "**multiline**";

// Leading blanks, a sign, decimal or "$"/"0x" hexadecimal digits, nothing after.

std::string NameOf(const std::string& iLine) {
  // The first "=" separates, so "a=b=c" has the name "a" and the value "b=c".
  const size_t separator = iLine.find('=');
  return separator == std::string::npos ? std::string() : iLine.substr(0, separator);
}

// Both "a=" and "a" give an empty text; callers that must tell them apart look for the "="
// themselves.
std::string ValueOf(const std::string& iLine) {
  const size_t separator = iLine.find('=');
  return separator == std::string::npos ? std::string() : iLine.substr(separator + 1);
}

}  // namespace

// ---------------------------------------------------------------- TConfigStringList


TConfigStringList::TConfigStringList(TKey, IMutexPtr iMutex) : TStringsAdapter(TPrivate{}, nullptr, std::move(iMutex)) {}

std::shared_ptr<TConfigStringList> TConfigStringList::Create() {
  return std::make_shared<TConfigStringList>(TKey{}, nullptr);
}

std::shared_ptr<TConfigStringList> TConfigStringList::Create(const IStringsPtr& iLines) {
  auto result = Create();
  if (iLines) result->AddStrings(iLines);
  return result;
}

// Only a missing "=" counts: "a=" is an entry with an empty value and stays. Runs from the end
// because a deletion shifts the lines behind it.
void TConfigStringList::RemoveLinesWithoutValue() {
  TStringList& lines = Strings();
  for (int i = lines.Count() - 1; i >= 0; --i)
    if (lines.Get(i).find('=') == std::string::npos) lines.Delete(i);
}

void TConfigStringList::EndWriteBracket() {
  // Still inside the bracket: the removal is part of the same change.
  try {
    RemoveLinesWithoutValue();
  } catch (...) {
    // The base bracket is closed on failure too, or the list would stay in its writing state.
    TStringsAdapter::EndWriteBracket();
    throw;
  }
  TStringsAdapter::EndWriteBracket();
}

void TConfigStringList::EndWrite() {
  {
    // Opening and closing an empty bracket runs the cleanup in EndWriteBracket for lines added
    // since the write began. The inner block makes that happen before the base class ends the
    // write.
    TWriteBracket bracket(*this);
  }
  TStringsAdapter::EndWrite();
}

// The default stands in for an absent key only; a stored "a=" returns the empty text.
std::string TConfigStringList::ReadString(const std::string& iKey, const std::string& iDefault) {
  TMutexLocker lock(*Mutex());
  const int index = Strings().IndexOfName(iKey);
  return index < 0 ? iDefault : Strings().GetValueFromIndex(index);
}

std::string TConfigStringList::ReadPassword(const std::string& iKey, const std::string& iDefault) {
  return DecodePassword(ReadString(iKey, iDefault));
}

int TConfigStringList::ReadInteger(const std::string& iKey, int iDefault) {
  int value;
  // Asking with an empty default lets an absent key, an empty value and an unreadable number all
  // end at iDefault.
  return TryStrToInt32(ReadString(iKey, ""), value) ? value : iDefault;
}

double TConfigStringList::ReadFloat(const std::string& iKey, double iDefault) {
  return StrToFloatDotDef(ReadString(iKey, ""), iDefault);
}

// Once the key is present the default no longer matters: "ON" or "1" reads as false even with a
// default of true.
bool TConfigStringList::ReadOnOff(const std::string& iKey, bool iDefault) {
  // Deliberately stricter than the serializer's switches: exact "on" or "true" only.
  const std::string text = ReadString(iKey, BoolToOnOff(iDefault));
  return text == "on" || text == "true";
}

// The forms are tried in a fixed order, HTML color, then integer, then predefined name, and the
// first that fits wins.
TColor TConfigStringList::ReadColor(const std::string& iKey, TColor iDefault) {
  const std::string text = ReadString(iKey, "");
  if (text.empty()) return iDefault;
  TColor color;
  if (TryHTMLToColor(text, color)) return color;
  int number;
  if (TryStrToInt32(text, number)) return static_cast<TColor>(number);
  TPredefinedColor predefined;
  if (TEnum<TPredefinedColor>::TryFromKey(text, predefined)) return PredefinedColorToColor(predefined);
  return iDefault;
}

void TConfigStringList::ReadFont(const std::string& iFontID, TFont& ioFont) {
  // Held over all four reads so that the parts belong to the same state of the list. The readers
  // lock again inside, so the mutex has to allow re-entry by its owner.
  TMutexLocker lock(*Mutex());
  // Reads into a copy, so the caller's font changes only after each part has been read. A missing
  // part keeps its present value.
  TFont font = ioFont;
  font.Name = ReadString(iFontID + "FontName", font.Name);
  font.Size = ReadInteger(iFontID + "FontSize", font.Size);
  font.Style = StrToFontStylesDef(ReadString(iFontID + "FontStyle", ""), font.Style);
  font.Color = ReadColor(iFontID + "FontColor", font.Color);
  ioFont = font;
}

IStringsPtr TConfigStringList::ReadList(const std::string& iKey) {
  IStringsPtr result = TStringsAdapter::Create();
  TMutexLocker lock(*Mutex());
  for (int i = 0;; ++i) {
    const int index = Strings().IndexOfName(iKey + std::to_string(i));
    // A gap ends the list, an empty value does not: Key0=a, Key1= and Key3=c give "a" and an empty
    // entry.
    if (index < 0) break;
    result->Add(Strings().GetValueFromIndex(index));
  }
  return result;
}

std::vector<std::string> TConfigStringList::ReadStringArray(const std::string& iKey) {
  return ReadList(iKey)->ToStringArray();
}

IStringsPtr TConfigStringList::ReadNameValueList(const std::string& iKey1, const std::string& iKey2) {
  IStringsPtr result = TStringsAdapter::Create();
  TMutexLocker lock(*Mutex());
  for (int i = 0;; ++i) {
    const std::string name = ReadString(iKey1 + std::to_string(i), "");
    // An absent and an empty name both end the pairs; a missing value does not.
    if (name.empty()) break;
    // A repeated name keeps its last value.
    result->SetValue(name, ReadString(iKey2 + std::to_string(i), ""));
  }
  return result;
}

IConfigValuesPtr TConfigStringList::ReadValues(const std::string& iPrefix) {
  auto result = Create();
  TMutexLocker lock(*Mutex());
  TStringList& target = result->Strings();
  for (const auto& item : Strings().Items())
    if (item.Line.starts_with(iPrefix)) target.Add(item.Line.substr(iPrefix.size()));
  // Lines added straight to the inner list bypass the write bracket, so its cleanup is called by
  // hand.
  result->RemoveLinesWithoutValue();
  return result;
}

IConfigValuesListPtr TConfigStringList::ReadSubSection(const std::string& iPrefix) {
  IConfigValuesListPtr result = TConfigStringListList::Create();
  TMutexLocker lock(*Mutex());
  // The group prefix is compared literally (exact letter case), so a prefix
  // with characters that are special in patterns means just those characters.
  for (int n = 0;; ++n) {
    // The underscore after the number keeps the groups apart: Mail1_ does not match Mail10_Host.
    const std::string groupPrefix = iPrefix + std::to_string(n) + "_";
    auto group = Create();
    for (const auto& item : Strings().Items()) {
      const std::string name = NameOf(item.Line);
      if (name.starts_with(groupPrefix))
        group->Strings().Add(name.substr(groupPrefix.size()) + "=" + ValueOf(item.Line));
    }
    // A number without lines ends the search, so groups must be numbered from 0 without gaps.
    if (group->Strings().Count() == 0) break;
    result->Add(group);
  }
  return result;
}

void TConfigStringList::WriteString(const std::string& iKey, const std::string& iValue) {
  TWriteBracket bracket(*this);
  TStringList& lines = Strings();
  lines.SetValue(iKey, iValue);
  // An explicit "key=" line lets ReadString find the key and return an empty text instead of the
  // default.
  if (iValue.empty()) lines.Add(iKey + "=");
}

void TConfigStringList::WritePassword(const std::string& iKey, const std::string& iValue) {
  WriteString(iKey, EncodePassword(iValue));
}

void TConfigStringList::WriteInteger(const std::string& iKey, int iValue) { WriteString(iKey, std::to_string(iValue)); }

void TConfigStringList::WriteFloat(const std::string& iKey, double iValue) {
  WriteString(iKey, FloatToConfigText(iValue));
}

void TConfigStringList::WriteOnOff(const std::string& iKey, bool iValue) { WriteString(iKey, BoolToOnOff(iValue)); }

void TConfigStringList::WriteColor(const std::string& iKey, TColor iValue) { WriteString(iKey, ColorToHTML(iValue)); }

void TConfigStringList::WriteFont(const std::string& iFontID, const TFont& iFont, bool iIncludeColor) {
  // The outer bracket joins the single writes, each with a bracket of its own, into one change.
  TWriteBracket bracket(*this);
  WriteString(iFontID + "FontName", iFont.Name);
  WriteInteger(iFontID + "FontSize", iFont.Size);
  WriteString(iFontID + "FontStyle", FontStylesToStr(iFont.Style));
  // Without the flag a color line already in the list stays and is still found by ReadFont.
  if (iIncludeColor) WriteColor(iFontID + "FontColor", iFont.Color);
}

// Opens no bracket of its own, so the caller must be inside one. Writing two strings over a list
// of four deletes numbers 2 and 3 and stops at 4.
void TConfigStringList::RemoveNumberedFrom(const std::string& iKey, int iFirst) {
  TStringList& lines = Strings();
  for (int i = iFirst;; ++i) {
    const int index = lines.IndexOfName(iKey + std::to_string(i));
    if (index < 0) break;
    lines.Delete(index);
  }
}

void TConfigStringList::WriteList(const std::string& iKey, const IStringsPtr& iList) {
  // A null list is written as an empty one, which removes the numbered entries from 0 on.
  WriteStringArray(iKey, iList ? iList->ToStringArray() : std::vector<std::string>());
}

void TConfigStringList::WriteStringArray(const std::string& iKey, const std::vector<std::string>& iStrings) {
  TWriteBracket bracket(*this);
  for (size_t i = 0; i < iStrings.size(); ++i) WriteString(iKey + std::to_string(i), iStrings[i]);
  // Entries left over from a longer list would be read back as part of this one.
  RemoveNumberedFrom(iKey, static_cast<int>(iStrings.size()));
}

void TConfigStringList::WriteNameValueList(const std::string& iKey1, const std::string& iKey2,
                                           const IStringsPtr& iList) {
  TWriteBracket bracket(*this);
  int count = 0;
  if (iList) {
    // The source stays in its reading state so that the count and the entries fit together; both
    // ways out must end it.
    iList->BeginRead();
    try {
      count = iList->GetCount();
      for (int i = 0; i < count; ++i) {
        WriteString(iKey1 + std::to_string(i), iList->GetName(i));
        WriteString(iKey2 + std::to_string(i), iList->GetValueFromIndex(i));
      }
    } catch (...) {
      iList->EndRead();
      throw;
    }
    iList->EndRead();
  }
  // Pairs left over from a longer list would be read back as part of this one.
  TStringList& lines = Strings();
  for (int i = count;; ++i) {
    const int index = lines.IndexOfName(iKey1 + std::to_string(i));
    if (index < 0) break;
    lines.Delete(index);
    // Looked up only after the name line is gone, because that deletion may have shifted the value
    // line.
    const int valueIndex = lines.IndexOfName(iKey2 + std::to_string(i));
    if (valueIndex >= 0) lines.Delete(valueIndex);
  }
}

// Adds and replaces only: entries that already carry the prefix but are not in iValues remain.
void TConfigStringList::WriteValues(const std::string& iPrefix, const IConfigValuesPtr& iValues) {
  if (!iValues) return;
  // A snapshot first: writing a list into itself must not see its own new lines.
  const std::vector<std::string> lines = iValues->ToStringArray();
  TWriteBracket bracket(*this);
  for (const auto& line : lines) {
    if (line.find('=') == std::string::npos) continue;
    WriteString(iPrefix + NameOf(line), ValueOf(line));
  }
}

void TConfigStringList::WriteSubSection(const std::string& iPrefix, const IConfigValuesListPtr& iValues) {
  TWriteBracket bracket(*this);
  TStringList& lines = Strings();
  int count = 0;
  if (iValues) {
    // Locked over the whole loop so that the count still holds for each GetItem. A null list skips
    // this and leaves the count at 0, so the loop below removes the groups from number 0 on.
    iValues->Lock();
    try {
      count = iValues->GetCount();
      for (int n = 0; n < count; ++n) {
        const IConfigValuesPtr group = iValues->GetItem(n);
        if (!group) continue;
        const std::string groupPrefix = iPrefix + std::to_string(n) + "_";
        for (const auto& line : group->ToStringArray()) {
          if (line.find('=') == std::string::npos) continue;
          lines.SetValue(groupPrefix + NameOf(line), ValueOf(line));
        }
      }
    } catch (...) {
      iValues->Unlock();
      throw;
    }
    iValues->Unlock();
  }
  // Groups left over from a longer list would be read back as part of this one.
  for (int n = count;; ++n) {
    // Stops where ReadSubSection would. If one group was written over three, numbers 1 and 2 are
    // deleted and 3 finds nothing.
    const std::string groupPrefix = iPrefix + std::to_string(n) + "_";
    bool found = false;
    for (int i = lines.Count() - 1; i >= 0; --i)
      if (NameOf(lines.Get(i)).starts_with(groupPrefix)) {
        lines.Delete(i);
        found = true;
      }
    if (!found) break;
  }
}

void TConfigStringList::DeleteKey(const std::string& iKey) {
  TWriteBracket bracket(*this);
  const int index = Strings().IndexOfName(iKey);
  if (index >= 0) Strings().Delete(index);
}

// Entries of the other list win over present ones with the same name; the rest stay. The other
// list is copied before the bracket opens, so merging a list into itself works on a fixed set of
// lines.
void TConfigStringList::Merge(const IStringsPtr& iOther) {
  if (!iOther) return;
  const std::vector<std::string> lines = iOther->ToStringArray();
  TWriteBracket bracket(*this);
  for (const auto& line : lines) {
    if (line.find('=') == std::string::npos) continue;
    Strings().SetValue(NameOf(line), ValueOf(line));
  }
}

IStringsPtr TConfigStringList::AsStrings() { return Clone(); }

// Needs an object owned by a shared_ptr, which the Create functions provide.
IConfigValuesPtr TConfigStringList::This() { return std::static_pointer_cast<TConfigStringList>(shared_from_this()); }

// ---------------------------------------------------------------- TConfigStringListList

void TConfigStringListList::CheckIndex(int iIndex, int iCount) const {
  // iCount is the first index not allowed. Insert passes the size plus one so that it can append:
  // with three items it accepts 0 to 3, while Delete accepts 0 to 2.
  if (iIndex < 0 || iIndex >= iCount) throw EListError("List index out of bounds (" + std::to_string(iIndex) + ")");
}

int TConfigStringListList::GetCount() {
  TMutexLocker lock(*fMutex);
  return static_cast<int>(fItems.size());
}

IConfigValuesPtr TConfigStringListList::GetItem(int iIndex) {
  TMutexLocker lock(*fMutex);
  CheckIndex(iIndex, static_cast<int>(fItems.size()));
  return fItems[iIndex];
}

void TConfigStringListList::Put(int iIndex, const IConfigValuesPtr& iItem) {
  TMutexLocker lock(*fMutex);
  CheckIndex(iIndex, static_cast<int>(fItems.size()));
  fItems[iIndex] = iItem;
}

int TConfigStringListList::Add(const IConfigValuesPtr& iItem) {
  TMutexLocker lock(*fMutex);
  fItems.push_back(iItem);
  return static_cast<int>(fItems.size()) - 1;
}

void TConfigStringListList::Insert(int iIndex, const IConfigValuesPtr& iItem) {
  TMutexLocker lock(*fMutex);
  CheckIndex(iIndex, static_cast<int>(fItems.size()) + 1);
  fItems.insert(fItems.begin() + iIndex, iItem);
}

void TConfigStringListList::Delete(int iIndex) {
  TMutexLocker lock(*fMutex);
  CheckIndex(iIndex, static_cast<int>(fItems.size()));
  fItems.erase(fItems.begin() + iIndex);
}

void TConfigStringListList::Clear() {
  TMutexLocker lock(*fMutex);
  fItems.clear();
}

void TConfigStringListList::Exchange(int iIndex1, int iIndex2) {
  TMutexLocker lock(*fMutex);
  // Both indexes are checked before the swap, so a bad one leaves the order unchanged.
  CheckIndex(iIndex1, static_cast<int>(fItems.size()));
  CheckIndex(iIndex2, static_cast<int>(fItems.size()));
  std::swap(fItems[iIndex1], fItems[iIndex2]);
}

int TConfigStringListList::IndexOf(const IConfigValuesPtr& iItem) {
  TMutexLocker lock(*fMutex);
  for (size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i] == iItem) return static_cast<int>(i);
  return -1;
}

int TConfigStringListList::Remove(const IConfigValuesPtr& iItem) {
  // Keeps the index valid between the search and the erase. IndexOf takes the same mutex again, so
  // it must be re-entrant.
  TMutexLocker lock(*fMutex);
  const int index = IndexOf(iItem);
  if (index >= 0) fItems.erase(fItems.begin() + index);
  return index;
}

IConfigValuesPtr TConfigStringListList::First() { return GetItem(0); }

IConfigValuesPtr TConfigStringListList::Last() {
  TMutexLocker lock(*fMutex);
  // An empty list asks for index -1 and so ends in EListError, as First does with index 0.
  return GetItem(static_cast<int>(fItems.size()) - 1);
}

// ---------------------------------------------------------------- texts

std::string FloatToConfigText(double iValue) {
  if (std::isnan(iValue)) return "NAN";
  if (std::isinf(iValue)) return iValue < 0 ? "-INF" : "INF";
  char buffer[40];
  // Fifteen significant digits give 0.1 as "0.1" without binary rounding noise, but do not restore
  // every double bit for bit.
  std::snprintf(buffer, sizeof buffer, "%.15G", iValue);
  std::string text = buffer;
  // "%G" follows the C locale only, so "." is certain; the exponent loses its "+" and leading zeros.
  const size_t e = text.find('E');
  if (e == std::string::npos) return text;
  // For 1.5e20 the buffer holds "1.5E+20" and the result is "1.5E20"; for 1e-7 "1E-07" becomes
  // "1E-7".
  std::string mantissa = text.substr(0, e);
  std::string exponent = text.substr(e + 1);
  const bool negative = !exponent.empty() && exponent[0] == '-';
  if (!exponent.empty() && (exponent[0] == '-' || exponent[0] == '+')) exponent.erase(0, 1);
  const size_t digits = exponent.find_first_not_of('0');
  exponent = digits == std::string::npos ? "0" : exponent.substr(digits);
  return mantissa + "E" + (negative ? "-" : "") + exponent;
}

std::string EncodeConfigValue(const std::string& iValue) {
  std::string result = iValue;
  // A bare LF counts as a line break too: written as it stands it would end the line in the file.
  if (result.find_first_of("\r\n") != std::string::npos) {
    TStringList lines;
    lines.SetText(result);
    // The lines "a" and "b" become the mark followed by "a,b". Which kind of line break separated
    // them is not kept.
    result = MULTILINE_MARK + lines.GetCommaText();
  }
  const bool outerBlank = !result.empty() && (IsBlank(result.front()) || IsBlank(result.back()));
  // A value that already has quotes at both ends gets a second pair, because decoding strips one:
  // "a" in quotes would otherwise come back bare. A single quote character is too short to be
  // stripped and stays as it is.
  const bool quoted = result.size() >= 2 && result.front() == '"' && result.back() == '"';
  if (outerBlank || quoted) result = '"' + result + '"';
  return result;
}

std::string DecodeConfigValue(const std::string& iStored) {
  std::string result = iStored;
  // Undoes the steps of EncodeConfigValue in reverse: the outer quotes come off first, since they
  // may enclose the multiline mark.
  if (result.size() >= 2 && result.front() == '"' && result.back() == '"') result = result.substr(1, result.size() - 2);
  const std::string mark = MULTILINE_MARK;
  if (result.starts_with(mark)) {
    TStringList lines;
    lines.SetCommaText(result.substr(mark.size()));
    result = lines.GetText();
  }
  return result;
}

}  // namespace skarvel
