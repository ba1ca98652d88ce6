/*
 * Keeps a long list readable without holding it whole: a worker thread reads the item numbers
 * first, then the pages that Row() finds missing. Reload() empties the state under fLock, raises
 * fGeneration and wakes the worker. Execute() takes one piece of work at a time, lets FetchKeys()
 * or FetchPage() send the request with the lock released, and then announces the outcome. Each
 * fetch carries the generation it started with and throws its result away when that has moved on.
 */
#include "DB/DBItemPages.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

#include "Classes/core/SimpleThread.h"
#include "Classes/text/Tools.h"
#include "DB/DBItemRows.h"

namespace skarvel {

std::vector<int> TDBItemPages::ReadKeys(const IPersistentStoragePtr& iAnswer) {
  std::vector<int> keys;
  if (!iAnswer) return keys;
  if (iAnswer->GetType() == ptString) {
    // The packed form: the numbers as text, separated by commas.
    const std::string text = iAnswer->AsString()->GetValue();
    // Only a first guess at the capacity; the vector grows when the numbers turn out shorter.
    keys.reserve(text.size() / 6 + 1);
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at < end) {
      int number = 0;
      const auto [next, failed] = std::from_chars(at, end, number);
      // Only a comma or the end may follow a number: "12,7x" raises at the 7, and so do a blank,
      // an empty entry as in "5,,6" and a number too large for int.
      if (failed != std::errc() || (next != end && *next != ','))
        throw std::runtime_error("Unreadable list of item numbers near \"" + std::string(at, std::min<size_t>(16, static_cast<size_t>(end - at))) + "\"");
      keys.push_back(number);
      // Steps over the comma; after the last number this lands beyond end, which ends the loop. A
      // trailing comma as in "5," is accepted.
      at = next + 1;
    }
    return keys;
  }
  // A list of numbers, as a server that does not pack its answer sends it.
  auto array = std::dynamic_pointer_cast<IPersistentArray>(iAnswer);
  const int count = array ? array->GetCount() : 0;
  keys.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto number = array->GetItem(i)->AsNumber();
    if (number) keys.push_back(static_cast<int>(number->GetIntValue()));
  }
  return keys;
}

TDBItemPages::TDBItemPages(TRequest iRequest, TOptions iOptions, TChanged iOnChanged, const std::string& iThreadName)
    : fRequest(std::move(iRequest)), fOptions(iOptions), fOnChanged(std::move(iOnChanged)) {
  // Row() and Execute() divide and multiply by PageSize, so it must not be zero or negative.
  fOptions.PageSize = std::max(fOptions.PageSize, 1);
  fOptions.MaxPages = std::max(fOptions.MaxPages, 2);
  // The worker starts last, when every member that Execute() reads has its value.
  fThread = std::make_unique<TSimpleThread>(true, [this] { Execute(); }, iThreadName);
  fThread->Start();
}

TDBItemPages::~TDBItemPages() {
  // Terminate comes before the signal, so that a worker woken from its wait finds the flag set and
  // leaves the loop instead of going back to sleep.
  fThread->Terminate();
  fThread->SignalEvent();
  fThread.reset();
}

void TDBItemPages::SetFilter(const std::vector<std::string>& iFilter, bool iNone) {
  {
    std::lock_guard<std::mutex> guard(fLock);
    fFilter = iFilter;
    fNone = iNone;
  }
  // Reload() takes fLock itself and the mutex is not recursive, so the guard above has to be gone
  // by now.
  Reload();
}

void TDBItemPages::Reload() {
  {
    std::lock_guard<std::mutex> guard(fLock);
    // Marks a fetch still under way as outdated: it compares its own number with this one before
    // it stores anything.
    ++fGeneration;
    fKeysWanted = true;
    fReady = false;
    fKeys.clear();
    fRowOfKey.clear();
    // An empty map is the complete map of an empty fKeys, so there is nothing to build yet.
    fRowOfKeyMade = true;
    fPages.clear();
    fWanted.clear();
    fError.clear();
  }
  fThread->SignalEvent();
}

bool TDBItemPages::Ready() const {
  std::lock_guard<std::mutex> guard(fLock);
  return fReady;
}

int TDBItemPages::Count() const {
  std::lock_guard<std::mutex> guard(fLock);
  return fReady ? static_cast<int>(fKeys.size()) : 0;
}

int TDBItemPages::KeyAt(int iRow) const {
  std::lock_guard<std::mutex> guard(fLock);
  return iRow >= 0 && static_cast<size_t>(iRow) < fKeys.size() ? fKeys[static_cast<size_t>(iRow)] : 0;
}

int TDBItemPages::RowOfKey(int iKey) const {
  std::lock_guard<std::mutex> guard(fLock);
  if (!fRowOfKeyMade) {
    fRowOfKey.reserve(fKeys.size());
    // emplace keeps the first entry, so a number listed twice answers with its upper row: 7, 9, 7
    // gives row 0 for 7.
    for (size_t i = 0; i < fKeys.size(); ++i) fRowOfKey.emplace(fKeys[i], static_cast<int>(i));
    fRowOfKeyMade = true;
  }
  auto it = fRowOfKey.find(iKey);
  return it == fRowOfKey.end() ? -1 : it->second;
}

IPersistentObjectPtr TDBItemPages::Row(int iRow) {
  bool wake = false;
  IPersistentObjectPtr row;
  {
    std::lock_guard<std::mutex> guard(fLock);
    if (!fReady || iRow < 0 || static_cast<size_t>(iRow) >= fKeys.size()) return nullptr;
    const int page = iRow / fOptions.PageSize;
    auto it = fPages.find(page);
    if (it != fPages.end()) {
      it->second.LastUse = ++fUseCounter;
      // With 200 rows to a page, row 450 is entry 50 of page 2. The index fits because a page
      // holds one entry for each of its keys, even for deleted items.
      return it->second.Rows[static_cast<size_t>(iRow % fOptions.PageSize)];
    }
    if (page == fInFlight) return nullptr;  // on its way
    wake = WantDBItemPage(fWanted, page, fOptions.MaxPages);
  }
  if (wake) fThread->SignalEvent();
  return row;
}

std::string TDBItemPages::Error() const {
  std::lock_guard<std::mutex> guard(fLock);
  return fError;
}

// The caller must hold fLock; taking it here would lock it twice when FetchPage() calls.
size_t TDBItemPages::RowsHeldLocked() const {
  size_t rows = 0;
  for (const auto& [number, page] : fPages) rows += page.Rows.size();
  return rows;
}

size_t TDBItemPages::RowsHeld() const {
  std::lock_guard<std::mutex> guard(fLock);
  return RowsHeldLocked();
}

size_t TDBItemPages::MostRowsHeld() const {
  std::lock_guard<std::mutex> guard(fLock);
  return fMostRowsHeld;
}

uint64_t TDBItemPages::RowsFetched() const {
  std::lock_guard<std::mutex> guard(fLock);
  return fRowsFetched;
}

bool TDBItemPages::Idle() const {
  std::lock_guard<std::mutex> guard(fLock);
  return !fBusy && !fKeysWanted && fWanted.empty();
}

void TDBItemPages::Announce() {
  // Called with fLock released, so the listener may call Row() or Count() from here.
  if (fOnChanged) fOnChanged();
}

void TDBItemPages::Execute() {
  TSimpleThread* self = TSimpleThread::Current();
  while (!self->Terminated()) {
    uint64_t generation = 0;
    bool keys = false, none = false, more = false;
    int page = -1;
    std::vector<std::string> filter;
    std::vector<int> pageKeys;
    {
      std::lock_guard<std::mutex> guard(fLock);
      generation = fGeneration;
      // Numbers go before pages, since a page is cut out of fKeys.
      if (fKeysWanted) {
        keys = true;
        fKeysWanted = false;
        filter = fFilter;
        none = fNone;
      } else if (!fWanted.empty()) {
        page = fWanted.back();
        fWanted.pop_back();
        // The page may have arrived since it was asked for; -1 leaves pageKeys empty and the turn
        // does nothing.
        if (fPages.count(page)) page = -1;
        const size_t first = static_cast<size_t>(std::max(page, 0)) * static_cast<size_t>(fOptions.PageSize);
        // The last page may be short: 450 keys in pages of 200 give page 2 the keys 400 to 449.
        const size_t last = std::min(fKeys.size(), first + static_cast<size_t>(fOptions.PageSize));
        if (page >= 0 && first < last) pageKeys.assign(fKeys.begin() + static_cast<std::ptrdiff_t>(first), fKeys.begin() + static_cast<std::ptrdiff_t>(last));
      }
      // Set under the same lock that took the work off the queue, so Idle() cannot see a moment
      // with neither.
      fBusy = keys || !pageKeys.empty();
      fInFlight = pageKeys.empty() ? -1 : page;
      more = !fWanted.empty() || fKeysWanted;
    }
    if (!keys && pageKeys.empty()) {
      // Sleeps only when nothing else is queued; a skipped page must not delay the ones behind it.
      if (!more) self->WaitForEvent(1000);
      continue;
    }
    // A read that fails is reported through Error(); the list stays as it was.
    bool changed = false;
    bool worked = RunGuarded(self->GetName(), [&] {
      changed = keys ? FetchKeys(generation, filter, none) : FetchPage(generation, page, pageKeys);
    });
    {
      std::lock_guard<std::mutex> guard(fLock);
      fBusy = false;
      fInFlight = -1;
    }
    if (changed || !worked) Announce();
  }
}

bool TDBItemPages::FetchKeys(uint64_t iGeneration, const std::vector<std::string>& iFilter, bool iNone) {
  std::vector<int> keys;
  std::string error;
  if (!iNone) {
    // A failed request or an unreadable answer ends as a ready list of no rows, with the reason in
    // fError.
    try {
      std::vector<std::string> parameters = iFilter;
      parameters.push_back("keys");
      parameters.push_back("packed");
      keys = ReadKeys(fRequest(parameters));
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  {
    std::lock_guard<std::mutex> guard(fLock);
    if (iGeneration != fGeneration) return false;  // a newer selection took its place
    fKeys = std::move(keys);
    // Rows by number are worked out when first asked for.
    fRowOfKey.clear();
    fRowOfKeyMade = false;
    fError = error;
    fReady = true;
    // Needs no signal: this runs on the worker, which looks at fWanted again before it sleeps.
    if (fOptions.ReadFirstPage && !fKeys.empty() && fWanted.empty()) fWanted.push_back(0);
  }
  return true;
}

bool TDBItemPages::FetchPage(uint64_t iGeneration, int iPage, const std::vector<int>& iKeys) {
  std::vector<IPersistentObjectPtr> rows;
  std::string error;
  try {
    // An item deleted since the numbers were read keeps an empty row.
    rows = ReadDBItemRows(fRequest, iKeys);
  } catch (const std::exception& e) {
    error = e.what();
  }
  {
    std::lock_guard<std::mutex> guard(fLock);
    if (iGeneration != fGeneration) return false;
    fError = error;
  }
  // A page that could not be read is asked for again when it is looked at again.
  if (!error.empty()) return true;
  {
    std::lock_guard<std::mutex> guard(fLock);
    // The lock was released after the first check, so a Reload() may have come in between.
    if (iGeneration != fGeneration) return false;
    fRowsFetched += rows.size();
    // The new page gets the highest LastUse, so the trimming below drops an older one. The rows
    // are counted before this line because the move empties them.
    fPages[iPage] = TPage{std::move(rows), ++fUseCounter};
    DropOldestDBItemPages(fPages, fOptions.MaxPages);
    fMostRowsHeld = std::max(fMostRowsHeld, RowsHeldLocked());
  }
  return true;
}

}  // namespace skarvel
