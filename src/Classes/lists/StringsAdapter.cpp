/*
 * Keeps an ordered list of text lines, each with a data word, and lends it out behind a lock. The
 * plain list does the work: lookup, sorting, "name=value" lines, and conversion to and from text
 * and comma text. The adapter's readers hold the mutex while they copy a result out; its writers
 * open a bracket that locks and starts an update. Changes inside nested updates are gathered into
 * one OnChange call when the outermost update ends, and that call still runs under the lock. The
 * mutex must let its owning thread lock it again, because an enumerator holds it while it calls
 * the locking readers.
 */
#include "Classes/lists/StringsAdapter.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <random>
#include <string_view>

#include "Classes/core/Clock.h"
#include "Classes/core/Exceptions.h"
#include "Classes/core/SkarvelTypes.h"
#include "Classes/text/Tools.h"
#include "Classes/text/Utf8.h"

namespace skarvel {

// ---------------------------------------------------------------- comparison

namespace {


// Simple one-to-one lower-case folding of the scripts that station data uses.
char32_t FoldCase(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  // 0xD7 is the multiplication sign in the middle of the capital letters and has no lower case, so
  // it stays as it is.
  if (c < 0x100) return (c >= 0xC0 && c <= 0xDE && c != 0xD7) ? c + 32 : c;
  // In this block capitals and small letters mostly alternate, so the partner is one code point
  // away. The exceptions must be taken out before the parity rules: 0x130 and 0x178 have their
  // partners in other blocks, and the four codes returned unchanged have no one-to-one capital
  // here.
  if (c <= 0x17F) {
    if (c == 0x130) return 'i';
    if (c == 0x178) return 0xFF;
    if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    // In these two stretches the capital is the odd code, the reverse of the rest of the block:
    // 0x139 becomes 0x13A here, while 0x100 becomes 0x101 by the line below.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    return (c & 1) ? c : c + 1;
  }
  // The plain Greek capitals lie 32 below their small letters, with a hole at 0x3A2. The accented
  // ones have irregular distances, for example 0x388 + 37 = 0x3AD and 0x38E + 63 = 0x3CD.
  if (c >= 0x386 && c <= 0x3A9) {
    if (c >= 0x391 && c != 0x3A2) return c + 32;
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    return c;
  }
  if (c == 0x3C2) return 0x3C3;  // final sigma
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

// Walks both texts in step and orders them by the first pair of folded code points that differs,
// so no folded copies are built. The result is exactly -1, 0 or 1.
int CompareFolded(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    char32_t x, y;
    // Two ASCII bytes are whole code points and skip the decoder. If either byte is not ASCII,
    // both sides are decoded, which moves i and j by the length of the sequence and keeps them on
    // character boundaries.
    if (ca < 0x80 && cb < 0x80) {
      x = FoldCase(ca);
      y = FoldCase(cb);
      ++i;
      ++j;
    } else {
      x = FoldCase(NextCodePoint(a, i));
      y = FoldCase(NextCodePoint(b, j));
    }
    if (x != y) return x < y ? -1 : 1;
  }
  // At most one text has something left here. The longer one sorts last, so "ab" comes before
  // "abc".
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

[[noreturn]] void ListIndexError(int iIndex) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "List index out of bounds (%d)", iIndex);
  throw EListError(buffer);
}

[[noreturn]] void SortedListError() { throw EListError("Operation not allowed on Sorted string list"); }

// Bottom-up merge sort that only ever indexes inside the vector, so a
// comparison that contradicts itself cannot make it run wild.
template <class TLess>
void SafeStableSort(std::vector<TStringItem>& ioItems, TLess iLess) {
  const size_t n = ioItems.size();
  if (n < 2) return;
  std::vector<TStringItem> work = ioItems;  // the list stays whole if the comparison throws
  std::vector<TStringItem> buffer(n);
  for (size_t width = 1; width < n; width *= 2) {
    // Neighbouring runs [lo, mid) and [mid, hi) are merged into one. The std::min calls cut the
    // last runs at the end: with n = 5, width = 2 and lo = 4, both mid and hi are 5, so the single
    // leftover item is just copied over.
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      // The right item is taken first only if it is strictly less than the left one. On a tie the
      // left one goes first, which is what keeps equal lines in their former order.
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) buffer[k++] = iLess(work[j], work[i]) ? std::move(work[j++]) : std::move(work[i++]);
      while (i < mid) buffer[k++] = std::move(work[i++]);
      while (j < hi) buffer[k++] = std::move(work[j++]);
    }
    // The merged pass becomes the input of the next one, and the emptied vector is reused as its
    // target.
    work.swap(buffer);
  }
  ioItems.swap(work);
}

// Holds an update open for a block, so that several changes to a list give one OnChange call, also
// when the block is left by an exception.
class TListUpdateScope {
public:
  explicit TListUpdateScope(TStringList& iList) : fList(iList) { fList.BeginUpdate(); }
  // EndUpdate may run the OnChange handler, which may throw, hence noexcept(false). A second
  // exception during unwinding would end the program, so in that case the handler's exception is
  // dropped and the first one goes on.
  ~TListUpdateScope() noexcept(false) {
    if (std::uncaught_exceptions() > fUncaught) {
      try {
        fList.EndUpdate();
      } catch (...) {
      }
    } else {
      fList.EndUpdate();
    }
  }

private:
  TStringList& fList;
  // The count at the start is kept rather than tested against zero, so a scope opened while
  // another exception is already unwinding still reports its own handler's errors.
  int fUncaught = std::uncaught_exceptions();
};

}  // namespace

int CompareTextIgnoreCase(const std::string& iText1, const std::string& iText2) { return CompareFolded(iText1, iText2); }

// Case decides only between texts that are equal when folded. This gives the order "A", "a", "B"
// instead of all capitals first, and a result of 0 means that the bytes are identical.
int CompareTextWithCase(const std::string& iText1, const std::string& iText2) {
  const int result = CompareFolded(iText1, iText2);
  if (result != 0) return result;
  const int bytes = iText1.compare(iText2);
  return bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
}

// ---------------------------------------------------------------- TStringList

void TStringList::CheckIndex(int iIndex) const {
  if (iIndex < 0 || iIndex >= Count()) ListIndexError(iIndex);
}

void TStringList::CheckNotSorted() const {
  if (fSorted) SortedListError();
}

// The reference points into the list and is good only until the list is next changed.
const std::string& TStringList::Get(int iIndex) const {
  CheckIndex(iIndex);
  return fItems[iIndex].Line;
}

uint32_t TStringList::GetData(int iIndex) const {
  CheckIndex(iIndex);
  return fItems[iIndex].Data;
}

// Sorting, Find and the index lookups all compare through here. They must agree, or the binary
// search would miss lines that are present.
int TStringList::CompareStrings(const std::string& iText1, const std::string& iText2) const {
  return fCaseSensitive ? CompareTextWithCase(iText1, iText2) : CompareTextIgnoreCase(iText1, iText2);
}

int TStringList::Find(const std::string& iLine, bool& oFound) const {
  int lo = 0, hi = Count();
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (CompareStrings(fItems[mid].Line, iLine) < 0) lo = mid + 1;
    else hi = mid;
  }
  oFound = lo < Count() && CompareStrings(fItems[lo].Line, iLine) == 0;
  return lo;
}

// Within an update the change is merely noted, and EndUpdate reports it later.
void TStringList::Changed() {
  if (fUpdateCount > 0) fChangedInUpdate = true;
  else if (OnChange) OnChange();
}

void TStringList::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate is ignored, so the counter cannot fall below zero.
  if (fUpdateCount == 0) return;
  if (--fUpdateCount == 0 && fChangedInUpdate) {
    // Cleared before the handler runs, so a change that the handler makes is counted afresh and a
    // handler that throws leaves no stale notice behind.
    fChangedInUpdate = false;
    if (OnChange) OnChange();
  }
}

// In a sorted list the line goes to its ordered place. If an equal line is already there, nothing
// is added, its data word stays, iData is dropped and no change is reported; without case
// sensitivity "ABC" counts as equal to "abc".
int TStringList::Add(const std::string& iLine, uint32_t iData) {
  int index = Count();
  if (fSorted) {
    bool found;
    index = Find(iLine, found);
    if (found) return index;
  }
  fItems.insert(fItems.begin() + index, TStringItem{iLine, iData});
  Changed();
  return index;
}

void TStringList::Insert(int iIndex, const std::string& iLine, uint32_t iData) {
  CheckNotSorted();
  // Count() itself is allowed here, unlike in CheckIndex, because inserting at that place appends.
  if (iIndex < 0 || iIndex > Count()) ListIndexError(iIndex);
  fItems.insert(fItems.begin() + iIndex, TStringItem{iLine, iData});
  Changed();
}

// Refused on a sorted list, since a line replaced in place could break the order that Find needs.
// The data word of the line is kept.
void TStringList::Put(int iIndex, const std::string& iLine) {
  CheckNotSorted();
  CheckIndex(iIndex);
  fItems[iIndex].Line = iLine;
  Changed();
}

// Allowed on a sorted list too, because data words take no part in the order.
void TStringList::SetData(int iIndex, uint32_t iData) {
  CheckIndex(iIndex);
  fItems[iIndex].Data = iData;
  Changed();
}

void TStringList::Delete(int iIndex) {
  CheckIndex(iIndex);
  fItems.erase(fItems.begin() + iIndex);
  Changed();
}

void TStringList::Clear() {
  if (fItems.empty()) return;
  fItems.clear();
  Changed();
}

void TStringList::Exchange(int iIndex1, int iIndex2) {
  CheckIndex(iIndex1);
  CheckIndex(iIndex2);
  std::swap(fItems[iIndex1], fItems[iIndex2]);
  Changed();
}

// Copies lines and data words but not the sorted or case setting of the source. As the lines pass
// through Add, a sorted target puts them in its own order and drops equal ones, so it may end up
// shorter than the source.
void TStringList::Assign(const TStringList& iSource) {
  if (&iSource == this) return;
  TListUpdateScope update(*this);
  Clear();
  for (const auto& item : iSource.fItems) Add(item.Line, item.Data);
}

int TStringList::IndexOf(const std::string& iLine) const {
  if (fSorted) {
    bool found;
    const int index = Find(iLine, found);
    return found ? index : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(fItems[i].Line, iLine) == 0) return i;
  return -1;
}

// Searches line by line even when the list is sorted, because the order is that of whole lines and
// not of names: "a b=1" sorts before "a=1", since a blank is less than '='. Lines without '=' are
// passed over.
int TStringList::IndexOfName(const std::string& iName) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& line = fItems[i].Line;
    const size_t separator = line.find('=');
    if (separator != std::string::npos && CompareStrings(line.substr(0, separator), iName) == 0) return i;
  }
  return -1;
}

std::string TStringList::GetName(int iIndex) const {
  const std::string& line = Get(iIndex);
  const size_t separator = line.find('=');
  return separator == std::string::npos ? std::string() : line.substr(0, separator);
}

// The first '=' separates, so "a=b=c" has the value "b=c". A line without '=' gives an empty text,
// just as "a=" does.
std::string TStringList::GetValueFromIndex(int iIndex) const {
  const std::string& line = Get(iIndex);
  const size_t separator = line.find('=');
  return separator == std::string::npos ? std::string() : line.substr(separator + 1);
}

std::string TStringList::GetValue(const std::string& iName) const {
  const int index = IndexOfName(iName);
  return index < 0 ? std::string() : GetValueFromIndex(index);
}

// An empty value removes the name's line, or does nothing if there is none. Otherwise the first
// line with that name is replaced, and its data word is kept on both the sorted and the unsorted
// path.
void TStringList::SetValue(const std::string& iName, const std::string& iValue) {
  const int index = IndexOfName(iName);
  if (iValue.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  const std::string line = iName + NAME_VALUE_SEPARATOR + iValue;
  if (index < 0) {
    Add(line);
  } else if (fSorted) {
    // A sorted list cannot replace in place: the new line takes its sorted place.
    TListUpdateScope update(*this);
    const uint32_t data = fItems[index].Data;
    Delete(index);
    Add(line, data);
  } else {
    Put(index, line);
  }
}

void TStringList::SetValueFromIndex(int iIndex, const std::string& iValue) {
  CheckIndex(iIndex);
  if (iValue.empty()) {
    Delete(iIndex);
    return;
  }
  // The name, and below it the data word, must be read before Delete, after which iIndex refers to
  // another line or to none.
  const std::string line = GetName(iIndex) + NAME_VALUE_SEPARATOR + iValue;
  if (fSorted) {
    TListUpdateScope update(*this);
    const uint32_t data = fItems[iIndex].Data;
    Delete(iIndex);
    Add(line, data);
  } else {
    Put(iIndex, line);
  }
}

// The last line gets a line end too. That is how SetText can tell a final empty line from none:
// "a" and "" become "a\r\n\r\n", which reads back as two lines.
std::string TStringList::GetText() const {
  std::string result;
  for (const auto& item : fItems) {
    result += item.Line;
    result += "\r\n";
  }
  return result;
}

// Takes "\r\n", "\r" and "\n" as line ends, also mixed. A line end at the very end of the text
// adds no further empty line.
void TStringList::SetText(const std::string& iText) {
  TListUpdateScope update(*this);
  Clear();
  size_t p = 0;
  const size_t n = iText.size();
  while (p < n) {
    size_t q = iText.find_first_of("\r\n", p);
    if (q == std::string::npos) {
      Add(iText.substr(p));
      break;
    }
    Add(iText.substr(p, q - p));
    // A "\r\n" pair counts as one line end. "\n\r" is two, so "a\n\rb" gives "a", "" and "b".
    q += (iText[q] == '\r' && q + 1 < n && iText[q + 1] == '\n') ? 2 : 1;
    p = q;
  }
}

std::string TStringList::GetCommaText() const {
  // Without the quotes, a list of one empty line would give the same text as an empty list.
  if (fItems.size() == 1 && fItems[0].Line.empty()) return "\"\"";
  std::string result;
  for (size_t i = 0; i < fItems.size(); ++i) {
    if (i > 0) result += ',';
    const std::string& line = fItems[i].Line;
    // Blanks, quotes and commas would split or change the line on reading, so such a line is put
    // in quotes with its inner quotes doubled: say "hi" becomes "say ""hi""".
    bool quote = false;
    for (char c : line)
      if (IsBlank(c) || c == '"' || c == ',') {
        quote = true;
        break;
      }
    if (!quote) {
      result += line;
      continue;
    }
    result += '"';
    for (char c : line) {
      if (c == '"') result += '"';
      result += c;
    }
    result += '"';
  }
  return result;
}

// Reads what GetCommaText writes, and also takes blanks alone as separators: "a b,c" gives three
// lines. An empty place between two commas gives an empty line.
void TStringList::SetCommaText(const std::string& iText) {
  TListUpdateScope update(*this);
  Clear();
  // The text ends at its first NUL character. If there is none, find gives npos, the largest
  // value, and the minimum is the full size.
  const size_t n = std::min(iText.size(), iText.find('\0'));
  auto isBlank = [&](size_t p) { return p < n && IsBlank(iText[p]); };
  size_t p = 0;
  while (isBlank(p)) ++p;
  while (p < n) {
    std::string item;
    if (iText[p] == '"') {
      // p is passed along so that it stands behind the quoted item afterwards.
      item = ReadQuotedItem(std::string_view(iText).substr(0, n), p);
    } else {
      const size_t start = p;
      while (p < n && !IsBlank(iText[p]) && iText[p] != ',') ++p;
      item = iText.substr(start, p - start);
    }
    Add(item);
    while (isBlank(p)) ++p;
    if (p < n && iText[p] == ',') {
      if (p + 1 == n) Add("");  // a trailing comma ends with an empty item
      do ++p;
      while (isBlank(p));
    }
  }
}

// Puts the lines in order but removes no equal ones; those are only kept out when Add meets them
// in a sorted list.
void TStringList::SortItems() {
  SafeStableSort(fItems, [this](const TStringItem& a, const TStringItem& b) { return CompareStrings(a.Line, b.Line) < 0; });
  Changed();
}

void TStringList::SetSorted(bool iValue) {
  if (fSorted == iValue) return;
  if (iValue) SortItems();
  // Set after the sort, so if a comparison throws, the list does not claim an order it lacks.
  // Switching sorting off leaves the lines where they are.
  fSorted = iValue;
}

void TStringList::SetCaseSensitive(bool iValue) {
  if (fCaseSensitive == iValue) return;
  // The setting must change before the sort, because CompareStrings reads it. The old order may
  // not suit the new comparison, so a sorted list is sorted again.
  fCaseSensitive = iValue;
  if (fSorted) SortItems();
}

void TStringList::CustomSort(const std::function<int(const std::string&, const std::string&)>& iCompare) {
  // A sorted list keeps its own order.
  if (fSorted || !iCompare || fItems.size() < 2) return;
  SafeStableSort(fItems, [&](const TStringItem& a, const TStringItem& b) { return iCompare(a.Line, b.Line) < 0; });
  Changed();
}

// ---------------------------------------------------------------- TStringsAdapter

class TStringsAdapter::TReadLock {
public:
  // The lock is exclusive, so readers also shut out each other. Returned values are built before
  // the destructor unlocks, so callers get a finished copy.
  explicit TReadLock(const TStringsAdapter& iOwner) : fMutex(*iOwner.fMutex) { fMutex.Lock(); }
  ~TReadLock() { fMutex.Unlock(); }
  TReadLock(const TReadLock&) = delete;
  TReadLock& operator=(const TReadLock&) = delete;

private:
  IMutex& fMutex;
};


namespace {

// The lines and data words of any list, read under its lock.
std::vector<TStringItem> SnapshotOf(IStrings& iList) {
  std::vector<TStringItem> result;
  // The lock is held over the whole loop, so the count stays valid and lines and data words belong
  // to the same state. It is released on an exception as well.
  iList.BeginRead();
  try {
    const int count = iList.GetCount();
    result.reserve(count);
    for (int i = 0; i < count; ++i) result.push_back(TStringItem{iList.GetItem(i), iList.GetData(i)});
  } catch (...) {
    iList.EndRead();
    throw;
  }
  iList.EndRead();
  return result;
}

}  // namespace

TStringsAdapter::TStringsAdapter(TPrivate, TStringList* iStrings, IMutexPtr iMutex)
    : fMutex(iMutex ? std::move(iMutex) : CreateMutex()), fStrings(iStrings) {
  // fStrings is the list in use in either case; fStringList is set only if the adapter owns that
  // list. A list passed in is borrowed and must outlive the adapter.
  if (!fStrings) {
    fStringList = std::make_unique<TStringList>();
    fStrings = fStringList.get();
  }
}

TStringsAdapter::~TStringsAdapter() = default;

std::shared_ptr<TStringsAdapter> TStringsAdapter::Create() {
  return std::make_shared<TStringsAdapter>(TPrivate{}, nullptr, nullptr);
}

std::shared_ptr<TStringsAdapter> TStringsAdapter::Create(TStringList& iStrings, IMutexPtr iMutex) {
  return std::make_shared<TStringsAdapter>(TPrivate{}, &iStrings, std::move(iMutex));
}

std::shared_ptr<TStringsAdapter> TStringsAdapter::CreateWithMutex(IMutexPtr iMutex) {
  return std::make_shared<TStringsAdapter>(TPrivate{}, nullptr, std::move(iMutex));
}

// The new adapter has its own list and mutex, and nobody else knows it yet, so it is filled
// without locking. The caller must keep iStrings from changing meanwhile.
std::shared_ptr<TStringsAdapter> TStringsAdapter::CreateCloned(const TStringList& iStrings) {
  auto result = Create();
  result->fStringList->Assign(iStrings);
  return result;
}

// Locks first, because the update counter of the list is itself guarded by the mutex.
void TStringsAdapter::BeginWriteBracket() {
  fMutex->Lock();
  fStrings->BeginUpdate();
}

// Ends the update before unlocking, so the OnChange handler sees the list as the writer left it.
// If the handler throws, the mutex is still released.
void TStringsAdapter::EndWriteBracket() {
  try {
    fStrings->EndUpdate();
  } catch (...) {
    fMutex->Unlock();
    throw;
  }
  fMutex->Unlock();
}

int TStringsAdapter::GetCount() {
  TReadLock lock(*this);
  return fStrings->Count();
}

std::string TStringsAdapter::GetItem(int iIndex) {
  TReadLock lock(*this);
  return fStrings->Get(iIndex);
}

void TStringsAdapter::SetItem(int iIndex, const std::string& iValue) {
  TWriteBracket bracket(*this);
  fStrings->Put(iIndex, iValue);
}

void TStringsAdapter::Delete(int iIndex) {
  TWriteBracket bracket(*this);
  fStrings->Delete(iIndex);
}

void TStringsAdapter::Clear() {
  TWriteBracket bracket(*this);
  fStrings->Clear();
}

// A null source empties the list.
void TStringsAdapter::Assign(const IStringsPtr& iValue) {
  if (iValue.get() == this) return;  // clearing first would lose the source
  // The source is read before this list is locked: two lists assigned to each
  // other on two threads would otherwise each hold one lock and wait for the other.
  const auto items = iValue ? SnapshotOf(*iValue) : std::vector<TStringItem>{};
  TWriteBracket bracket(*this);
  fStrings->Clear();
  for (const auto& item : items) fStrings->Add(item.Line, item.Data);
}

// The inner block ends the bracket before the list is returned, so in a chain of calls each link
// reports its change and unlocks before the next one starts.
IStringsPtr TStringsAdapter::Add(const std::string& iValue) {
  {
    TWriteBracket bracket(*this);
    fStrings->Add(iValue);
  }
  return shared_from_this();
}

IStringsPtr TStringsAdapter::AddValue(const std::string& iName, const std::string& iValue) {
  {
    TWriteBracket bracket(*this);
    fStrings->SetValue(iName, iValue);
  }
  return shared_from_this();
}

// SetValue with an empty value removes the old line; the line "name=" is then added in its place.
// GetValue gives an empty text either way, but IndexOfName finds the name only after this method.
IStringsPtr TStringsAdapter::AddValueOrEmpty(const std::string& iName, const std::string& iValue) {
  {
    TWriteBracket bracket(*this);
    fStrings->SetValue(iName, iValue);
    if (iValue.empty()) fStrings->Add(iName + TStringList::NAME_VALUE_SEPARATOR);
  }
  return shared_from_this();
}

void TStringsAdapter::AddObject(const std::string& iValue, uint32_t iData) {
  TWriteBracket bracket(*this);
  fStrings->Add(iValue, iData);
}

void TStringsAdapter::AddStrings(const IStringsPtr& iValues) {
  if (!iValues) return;
  // A copy read under the other list's lock alone (see Assign), so that adding a list to itself works too.
  const auto items = SnapshotOf(*iValues);
  TWriteBracket bracket(*this);
  for (const auto& item : items) fStrings->Add(item.Line, item.Data);
}

void TStringsAdapter::AddStringArray(const std::vector<std::string>& iValues) {
  TWriteBracket bracket(*this);
  for (const auto& value : iValues) fStrings->Add(value);
}

void TStringsAdapter::Insert(int iIndex, const std::string& iValue) {
  TWriteBracket bracket(*this);
  fStrings->Insert(iIndex, iValue);
}

std::string TStringsAdapter::GetValue(const std::string& iKey) {
  TReadLock lock(*this);
  return fStrings->GetValue(iKey);
}

void TStringsAdapter::SetValue(const std::string& iKey, const std::string& iValue) {
  TWriteBracket bracket(*this);
  fStrings->SetValue(iKey, iValue);
}

std::string TStringsAdapter::GetValueFromIndex(int iIndex) {
  TReadLock lock(*this);
  return fStrings->GetValueFromIndex(iIndex);
}

void TStringsAdapter::SetValueFromIndex(int iIndex, const std::string& iValue) {
  TWriteBracket bracket(*this);
  // An equal value is not written, so it causes no change notice. This also keeps a line "a=" when
  // the value is empty, whereas "a=1" is deleted by an empty value.
  if (fStrings->GetValueFromIndex(iIndex) != iValue) fStrings->SetValueFromIndex(iIndex, iValue);
}

// Gives one entry per line, empty for lines without '=', so the positions match those of this
// list.
IStringsPtr TStringsAdapter::GetAllValues() {
  auto result = Create();
  TReadLock lock(*this);
  for (int i = 0; i < fStrings->Count(); ++i) result->fStringList->Add(fStrings->GetValueFromIndex(i));
  return result;
}

std::string TStringsAdapter::GetName(int iIndex) {
  TReadLock lock(*this);
  return fStrings->GetName(iIndex);
}

int TStringsAdapter::IndexOf(const std::string& iValue) {
  TReadLock lock(*this);
  return fStrings->IndexOf(iValue);
}

int TStringsAdapter::IndexOfName(const std::string& iValue) {
  TReadLock lock(*this);
  return fStrings->IndexOfName(iValue);
}

bool TStringsAdapter::Contains(const std::string& iValue) { return IndexOf(iValue) >= 0; }

// Reports and sets sorting only for a list that the adapter owns. For a borrowed list this gives
// false, and SetSorted does nothing.
bool TStringsAdapter::GetSorted() {
  TReadLock lock(*this);
  return fStringList && fStringList->Sorted();
}

void TStringsAdapter::SetSorted(bool iValue) {
  if (!fStringList) return;
  TWriteBracket bracket(*this);
  fStringList->SetSorted(iValue);
}

// The copy has its own list and mutex. It takes over lines and data words, but not the sorted or
// case setting.
IStringsPtr TStringsAdapter::Clone() {
  TReadLock lock(*this);
  return CreateCloned(*fStrings);
}

std::string TStringsAdapter::GetText() {
  TReadLock lock(*this);
  return fStrings->GetText();
}

void TStringsAdapter::SetText(const std::string& iValue) {
  TWriteBracket bracket(*this);
  fStrings->SetText(iValue);
}

std::string TStringsAdapter::GetCommaText() {
  TReadLock lock(*this);
  return fStrings->GetCommaText();
}

void TStringsAdapter::SetCommaText(const std::string& iValue) {
  TWriteBracket bracket(*this);
  fStrings->SetCommaText(iValue);
}

std::string TStringsAdapter::Join(const std::string& iDelimiter) {
  TReadLock lock(*this);
  std::string result;
  const auto& items = fStrings->Items();
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) result += iDelimiter;
    result += items[i].Line;
  }
  return result;
}

void TStringsAdapter::MergeValues(const IStringsPtr& iOther) {
  if (!iOther) return;
  TWriteBracket bracket(*this);
  for (const auto& item : SnapshotOf(*iOther)) {
    const size_t separator = item.Line.find('=');
    const std::string name = separator == std::string::npos ? std::string() : item.Line.substr(0, separator);
    // The old line is deleted and the new one added, so a merged name moves to the end of an
    // unsorted list: "a=1", "b=2" merged with "a=3" gives "b=2", "a=3". Adding the whole line also
    // keeps a name with an empty value, which SetValue would remove.
    const int index = fStrings->IndexOfName(name);
    if (index >= 0) fStrings->Delete(index);
    fStrings->Add(item.Line);
  }
}

uint32_t TStringsAdapter::GetData(int iIndex) {
  TReadLock lock(*this);
  return fStrings->GetData(iIndex);
}

void TStringsAdapter::LoadFromFile(const std::string& iFilename) {
  std::ifstream file(iFilename, std::ios::binary);
  if (!file) throw EFileError("Cannot open file \"" + iFilename + "\". " + std::strerror(errno));
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) throw EFileError("Cannot read file \"" + iFilename + "\".");
  const std::string text = DecodeFileBytes(bytes);
  // The file is read and decoded before the bracket opens, so other threads do not wait for the
  // disk and a failed read leaves the old lines in place.
  TWriteBracket bracket(*this);
  fStrings->SetText(text);
}

void TStringsAdapter::SaveToFile(const std::string& iFilename) {
  // The file is written outside the lock; the text is one consistent reading.
  SaveBytesToFileAtomic(iFilename, GetText());
}

void TStringsAdapter::Shuffle() {
  TWriteBracket bracket(*this);
  const int count = fStrings->Count();
  if (count < 2) return;
  // Exchanging lines would break the order that a sorted list's lookups rely on.
  if (fStrings->Sorted()) SortedListError();
  std::mt19937_64 random(static_cast<uint64_t>(TickCount64()));
  // Works down from the end and swaps line i with one from 0 to i. Including i itself lets a line
  // stay where it is, which an even shuffle needs.
  for (int i = count - 1; i >= 1; --i) {
    std::uniform_int_distribution<int> pick(0, i);
    fStrings->Exchange(i, pick(random));
  }
}

void TStringsAdapter::SortNatural() { CustomSort(CompareTextNatural); }

void TStringsAdapter::CustomSort(const TCompareFunc& iCompare) {
  TWriteBracket bracket(*this);
  fStrings->CustomSort(iCompare);
}

// While the copy is sorted, AddStrings skips lines it already has; switching sorting off then
// leaves them in order. "b", "a" joined with "c", "b" gives "a", "b", "c". A null iOther adds
// nothing.
IStringsPtr TStringsAdapter::Union(const IStringsPtr& iOther) {
  IStringsPtr result = Clone();
  result->SetSorted(true);
  result->AddStrings(iOther);
  result->SetSorted(false);
  return result;
}

// Keeps the order, repeats and data words of this list, while iOther's own case setting decides
// what matches. The snapshot is finished before iOther is asked, so this method does not hold both
// locks at once. A null iOther gives an empty list.
IStringsPtr TStringsAdapter::Intersect(const IStringsPtr& iOther) {
  auto result = Create();
  for (const auto& item : SnapshotOf(*this))
    if (iOther && iOther->Contains(item.Line)) result->fStringList->Add(item.Line, item.Data);
  return result;
}

bool TStringsAdapter::GetCaseSensitive() {
  TReadLock lock(*this);
  return fStrings->CaseSensitive();
}

void TStringsAdapter::SetCaseSensitive(bool iValue) {
  TWriteBracket bracket(*this);
  fStrings->SetCaseSensitive(iValue);
}

void TStringsAdapter::BeginRead() { fMutex->Lock(); }

void TStringsAdapter::EndRead() { fMutex->Unlock(); }

// Takes the lock but opens no update, so each change made before EndWrite still reports itself.
bool TStringsAdapter::BeginWrite() {
  fMutex->Lock();
  return true;
}

void TStringsAdapter::EndWrite() { fMutex->Unlock(); }

// An array gives one line per element, an object one "name=value" line per string member. Members
// of other types are skipped, and empty strings leave no line because SetValue treats them as
// removal. A null source leaves the list empty.
void TStringsAdapter::Load(const IPersistentStoragePtr& iSource) {
  TWriteBracket bracket(*this);
  fStrings->Clear();
  if (!iSource) return;
  if (iSource->GetType() == ptArray) {
    const IPersistentArrayPtr array = iSource->AsArray();
    for (int i = 0; i < array->GetCount(); ++i) fStrings->Add(array->GetItem(i)->AsString()->GetValue());
  } else if (iSource->GetType() == ptObject) {
    const IPersistentObjectPtr object = iSource->AsObject();
    for (const auto& name : object->GetNamesArray()) {
      const IPersistentStoragePtr value = object->GetValue(name);
      if (value->GetType() == ptString) fStrings->SetValue(name, value->AsString()->GetValue());
    }
  }
}

// Writes the lines alone, as an array; the data words are not stored.
IPersistentStoragePtr TStringsAdapter::Save() {
  const IPersistentArrayPtr result = CreatePersistentArray();
  TReadLock lock(*this);
  for (const auto& item : fStrings->Items()) result->AddString(item.Line);
  return result;
}

void TStringsAdapter::LoadMap(const IPersistentStoragePtr& iSource) {
  TWriteBracket bracket(*this);
  fStrings->Clear();
  if (!iSource) throw EIntfCastError("Interface not supported");
  const IPersistentObjectPtr object = iSource->AsObject();
  for (const auto& name : object->GetNamesArray()) fStrings->SetValue(name, object->GetValue(name)->AsString()->GetValue());
}

// Reads the list without locking, so the caller must hold the lock. The sorted copy makes the
// saved maps independent of the order of the lines, and lines equal under its own comparison are
// written once.
TStringList TStringsAdapter::SortedScratch() const {
  TStringList scratch;
  scratch.SetSorted(true);
  for (const auto& item : fStrings->Items()) scratch.Add(item.Line);
  return scratch;
}

IPersistentObjectPtr TStringsAdapter::SaveMap() {
  const IPersistentObjectPtr result = CreatePersistentObject();
  TReadLock lock(*this);
  const TStringList scratch = SortedScratch();
  for (int i = 0; i < scratch.Count(); ++i) result->SetString(scratch.GetName(i), scratch.GetValueFromIndex(i));
  return result;
}

void TStringsAdapter::LoadFromXML(const ISXMLNodePtr& iXML, const std::string& iItemTag) {
  TWriteBracket bracket(*this);
  fStrings->Clear();
  if (!iXML) return;
  // An empty item tag accepts all child nodes.
  for (const auto& child : iXML->GetChildNodes())
    if (iItemTag.empty() || child->GetNodeName() == iItemTag) fStrings->Add(child->GetNodeText());
}

ISXMLNodePtr TStringsAdapter::SaveToXML(const ISXMLDocumentPtr& iDocument, const std::string& iElementName,
                                        const std::string& iItemTag) {
  const ISXMLNodePtr element = iDocument->CreateElement(iElementName);
  TReadLock lock(*this);
  for (const auto& item : fStrings->Items()) element->AddChild(iItemTag, item.Line);
  return element;
}

void TStringsAdapter::LoadMapFromXML(const ISXMLNodePtr& iXML, const std::string& iItemTag, const std::string& iNameTag,
                                     const std::string& iValueTag, bool iUseAttributes) {
  TWriteBracket bracket(*this);
  fStrings->Clear();
  if (!iXML) return;
  // A name that occurs again replaces the earlier value, as SetValue finds its line. An entry with
  // an empty value adds no line and removes one loaded before it.
  for (const auto& item : iXML->GetChildNodes()) {
    if (item->GetNodeName() != iItemTag) continue;
    if (iUseAttributes) {
      const std::string name = item->GetAttribute(iNameTag);
      if (!name.empty()) fStrings->SetValue(name, item->GetAttribute(iValueTag));
      continue;
    }
    ISXMLNodePtr nameNode, valueNode;
    for (const auto& child : item->GetChildNodes()) {
      const std::string childName = child->GetNodeName();
      if (childName == iNameTag) nameNode = child;
      if (childName == iValueTag) valueNode = child;
    }
    // In element form an entry needs both children; one that lacks either is skipped. If a tag is
    // repeated within an entry, the last child counts.
    if (!nameNode || !valueNode) continue;
    const std::string name = nameNode->GetNodeText();
    if (!name.empty()) fStrings->SetValue(name, valueNode->GetNodeText());
  }
}

ISXMLNodePtr TStringsAdapter::SaveMapAsXML(const ISXMLDocumentPtr& iDocument, const std::string& iNodeName,
                                           const std::string& iItemTag, const std::string& iNameTag,
                                           const std::string& iValueTag, bool iUseAttributes) {
  const ISXMLNodePtr node = iDocument->CreateElement(iNodeName);
  TReadLock lock(*this);
  const TStringList scratch = SortedScratch();
  for (int i = 0; i < scratch.Count(); ++i) {
    const std::string name = scratch.GetName(i);
    // Skips lines without '=' or with nothing before it. LoadMapFromXML ignores entries without a
    // name, so they could not be read back.
    if (name.empty()) continue;
    const ISXMLNodePtr item = iDocument->CreateElement(iItemTag);
    if (iUseAttributes) {
      item->SetAttribute(iNameTag, name);
      item->SetAttribute(iValueTag, scratch.GetValueFromIndex(i));
    } else {
      item->AddChild(iNameTag, name);
      item->AddChild(iValueTag, scratch.GetValueFromIndex(i));
    }
    node->AppendChild(item);
  }
  return node;
}

std::vector<std::string> TStringsAdapter::ToStringArray() {
  TReadLock lock(*this);
  std::vector<std::string> result;
  result.reserve(fStrings->Count());
  for (const auto& item : fStrings->Items()) result.push_back(item.Line);
  return result;
}

// The enumerator keeps the list alive and locked until it is destroyed, so other threads wait for
// the whole loop.
IStringsEnumeratorPtr TStringsAdapter::GetEnumerator() { return std::make_shared<TStringsEnumerator>(shared_from_this()); }

// ---------------------------------------------------------------- TStringsEnumerator

TStringsEnumerator::TStringsEnumerator(IStringsPtr iList) : fList(std::move(iList)) { fList->BeginRead(); }

TStringsEnumerator::~TStringsEnumerator() {
  try {
    fList->EndRead();
  } catch (...) {
    // Released on another thread than the loop's: nothing sensible is left to do here.
  }
}

std::string TStringsEnumerator::GetCurrent() { return fList->GetItem(fIndex); }

bool TStringsEnumerator::MoveNext() {
  ++fIndex;
  // The count is asked for at each step, so lines that the loop's own thread adds or deletes are
  // taken into account.
  return fIndex < fList->GetCount();
}

}  // namespace skarvel
