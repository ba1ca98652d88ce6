/*
 * Tests a list's keys against a text filter on a worker thread and keeps the matching rows in a
 * limited number of pages. Start and Clear replace the state under fLock and raise fGeneration.
 * Execute picks its work under the lock, and ScanBatch or FetchPage reads the rows without it and
 * stores them only if the generation is still the same. Row never reads by itself: it returns a
 * held row or queues the page, which the worker takes before the next batch. The change callback
 * runs on the worker with the lock released, so it can call the reading methods.
 */
#include "DB/DBItemFilterScan.h"

#include <algorithm>

#include "Classes/core/SimpleThread.h"
#include "Classes/text/Tools.h"
#include "DB/DBItemRows.h"
#include "DB/DBItemTextFilter.h"

namespace skarvel {

TDBItemFilterScan::TDBItemFilterScan(TRequest iRequest, TOptions iOptions, TChanged iOnChanged,
                                     const std::string& iThreadName)
    : fRequest(std::move(iRequest)), fOptions(iOptions), fOnChanged(std::move(iOnChanged)) {
  // The limits are set before the thread starts, since the worker uses them. A page size of 0
  // would divide by zero in Row, and a batch size of 0 would give Execute empty batches, so the
  // scan would never advance.
  fOptions.BatchSize = std::max(fOptions.BatchSize, 1);
  fOptions.PageSize = std::max(fOptions.PageSize, 1);
  fOptions.MaxPages = std::max(fOptions.MaxPages, 2);
  fThread = std::make_unique<TSimpleThread>(true, [this] { Execute(); }, iThreadName);
  fThread->Start();
}

TDBItemFilterScan::~TDBItemFilterScan() {
  fThread->Terminate();
  // Wakes the worker if it is waiting in Execute, so that it sees the termination at once. The
  // thread then goes before the members it works on.
  fThread->SignalEvent();
  fThread.reset();
}

void TDBItemFilterScan::Start(std::vector<int> iKeys, std::shared_ptr<const TDBItemTextFilter> iFilter) {
  {
    std::lock_guard<std::mutex> guard(fLock);
    ++fGeneration;
    std::vector<int> toScan;
    // Keys the wider filter rejected need no second look, but only if the list is the same in the
    // same order and the earlier scan did not fail. With 1000 keys, 700 looked at and 40 kept, the
    // new scan takes 40 + 300 = 340 keys, and Total() then returns 340.
    if (fFilter && iFilter && !fFailed && iFilter->Narrows(*fFilter) && iKeys == fSource) {
      // What the wider filter kept, then what it had not reached yet: the
      // list's order stays, as the rows kept came before the rest.
      toScan = fMatches;
      toScan.insert(toScan.end(), fToScan.begin() + static_cast<std::ptrdiff_t>(fNext), fToScan.end());
    } else {
      toScan = iKeys;
    }
    // Empties fMatches and sets fNext to 0, so toScan has to be complete before this call.
    ResetLocked(std::move(iKeys), std::move(iFilter), std::move(toScan));
  }
  fThread->SignalEvent();
}

void TDBItemFilterScan::Clear() {
  std::lock_guard<std::mutex> guard(fLock);
  // A read under way finds the generation changed and drops its result. The worker needs no
  // signal, as nothing is left for it to do.
  ++fGeneration;
  ResetLocked({}, nullptr, {});
}

// The caller holds fLock and has raised fGeneration. fUseCounter and fMostRowsHeld run on across
// scans, and fInFlight is left for the worker to reset.
void TDBItemFilterScan::ResetLocked(std::vector<int> iSource, std::shared_ptr<const TDBItemTextFilter> iFilter,
                                    std::vector<int> iToScan) {
  fSource = std::move(iSource);
  fFilter = std::move(iFilter);
  fToScan = std::move(iToScan);
  fNext = 0;
  fFailed = false;
  fMatches.clear();
  fRowOfKey.clear();
  fPages.clear();
  fWanted.clear();
  fError.clear();
}

bool TDBItemFilterScan::Done() const {
  std::lock_guard<std::mutex> guard(fLock);
  // A scan given no keys is done from the start, since 0 >= 0.
  return fFailed || fNext >= fToScan.size();
}

int TDBItemFilterScan::Scanned() const {
  std::lock_guard<std::mutex> guard(fLock);
  return static_cast<int>(fNext);
}

int TDBItemFilterScan::Total() const {
  std::lock_guard<std::mutex> guard(fLock);
  return static_cast<int>(fToScan.size());
}

int TDBItemFilterScan::Count() const {
  std::lock_guard<std::mutex> guard(fLock);
  return static_cast<int>(fMatches.size());
}

int TDBItemFilterScan::KeyAt(int iRow) const {
  std::lock_guard<std::mutex> guard(fLock);
  return iRow >= 0 && static_cast<size_t>(iRow) < fMatches.size() ? fMatches[static_cast<size_t>(iRow)] : 0;
}

int TDBItemFilterScan::RowOfKey(int iKey) const {
  std::lock_guard<std::mutex> guard(fLock);
  auto it = fRowOfKey.find(iKey);
  return it == fRowOfKey.end() ? -1 : it->second;
}

IPersistentObjectPtr TDBItemFilterScan::Row(int iRow) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> guard(fLock);
    if (iRow < 0 || static_cast<size_t>(iRow) >= fMatches.size()) return nullptr;
    // With 200 rows to a page, row 450 is on page 2 at offset 50.
    const int page = iRow / fOptions.PageSize;
    const size_t offset = static_cast<size_t>(iRow % fOptions.PageSize);
    auto it = fPages.find(page);
    if (it != fPages.end() && offset < it->second.Rows.size()) {
      it->second.LastUse = ++fUseCounter;
      return it->second.Rows[offset];
    }
    // The worker is reading this page already and will announce it, so it is not queued again.
    if (page == fInFlight) return nullptr;
    wake = WantDBItemPage(fWanted, page, fOptions.MaxPages);
  }
  if (wake) fThread->SignalEvent();
  return nullptr;
}

std::string TDBItemFilterScan::Error() const {
  std::lock_guard<std::mutex> guard(fLock);
  return fError;
}

size_t TDBItemFilterScan::RowsHeldLocked() const {
  size_t rows = 0;
  for (const auto& [number, page] : fPages) rows += page.Rows.size();
  return rows;
}

size_t TDBItemFilterScan::RowsHeld() const {
  std::lock_guard<std::mutex> guard(fLock);
  return RowsHeldLocked();
}

size_t TDBItemFilterScan::MostRowsHeld() const {
  std::lock_guard<std::mutex> guard(fLock);
  return fMostRowsHeld;
}

void TDBItemFilterScan::Announce() {
  if (fOnChanged) fOnChanged();
}

void TDBItemFilterScan::Execute() {
  TSimpleThread* self = TSimpleThread::Current();
  while (!self->Terminated()) {
    uint64_t generation = 0;
    int page = -1;
    std::vector<int> keys;
    std::shared_ptr<const TDBItemTextFilter> filter;
    {
      std::lock_guard<std::mutex> guard(fLock);
      // Taken under the same lock as the keys, so the later comparison shows whether the keys
      // still belong to the current scan.
      generation = fGeneration;
      // The pages looked at come first: the scan can wait, the user should not.
      while (keys.empty() && !fWanted.empty()) {
        page = fWanted.back();
        fWanted.pop_back();
        const size_t first = static_cast<size_t>(page) * static_cast<size_t>(fOptions.PageSize);
        const size_t last = std::min(fMatches.size(), first + static_cast<size_t>(fOptions.PageSize));
        auto held = fPages.find(page);
        // A wanted page is passed over when it lies beyond the matches or already holds every row
        // found for its range. With 450 matches and 200 rows to a page, page 2 covers rows 400 to
        // 449.
        if (first < last && (held == fPages.end() || held->second.Rows.size() < last - first))
          keys.assign(fMatches.begin() + static_cast<std::ptrdiff_t>(first), fMatches.begin() + static_cast<std::ptrdiff_t>(last));
      }
      if (keys.empty()) {
        // The loop may have left the number of a page that needed no read; -1 marks this round as
        // a scan batch, or as idle.
        page = -1;
        if (!fFailed && fNext < fToScan.size() && fFilter) {
          // A small first batch shows the first rows found sooner.
          const size_t size = static_cast<size_t>(fNext == 0 ? std::min(fOptions.PageSize, fOptions.BatchSize) : fOptions.BatchSize);
          const size_t last = std::min(fToScan.size(), fNext + size);
          keys.assign(fToScan.begin() + static_cast<std::ptrdiff_t>(fNext), fToScan.begin() + static_cast<std::ptrdiff_t>(last));
          filter = fFilter;
        }
      }
      fInFlight = page;
    }
    if (keys.empty()) {
      self->WaitForEvent(1000);
      continue;
    }
    bool worked = RunGuarded(self->GetName(), [&] {
      if (page >= 0)
        FetchPage(generation, page, keys);
      else
        ScanBatch(generation, keys, filter);
    });
    {
      std::lock_guard<std::mutex> guard(fLock);
      fInFlight = -1;
      // Without this, a batch that fails before fNext moves would be taken again without end. A
      // failed page read does not stop the scan, and a failure from an older generation does not
      // touch the new one.
      if (!worked && generation == fGeneration && page < 0) fFailed = true;
    }
    if (!worked) Announce();
  }
}

// Turns a std::exception into its text, so the callers can store it under the lock; anything else
// thrown goes on to the guard in Execute.
std::string TDBItemFilterScan::TryReadRows(const std::vector<int>& iKeys, std::vector<IPersistentObjectPtr>& oRows) {
  try {
    oRows = ReadDBItemRows(fRequest, iKeys);
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

// Reading and matching happen before the lock is taken, so the list stays usable meanwhile.
// rows[i] is taken to belong to iKeys[i], so the rows have to come back in the order of the keys.
void TDBItemFilterScan::ScanBatch(uint64_t iGeneration, const std::vector<int>& iKeys,
                                  const std::shared_ptr<const TDBItemTextFilter>& iFilter) {
  std::vector<IPersistentObjectPtr> rows;
  const std::string error = TryReadRows(iKeys, rows);
  std::vector<size_t> kept;
  if (error.empty())
    for (size_t i = 0; i < rows.size(); ++i)
      if (iFilter->Matches(rows[i])) kept.push_back(i);
  {
    std::lock_guard<std::mutex> guard(fLock);
    if (iGeneration != fGeneration) return;  // a newer filter or selection took its place
    if (!error.empty()) {
      // The scan ends here; what was found stays, and the failure says why.
      fError = error;
      fFailed = true;
    } else {
      // Moves past the whole batch, not just the rows kept.
      fNext += iKeys.size();
      for (size_t i : kept) {
        const size_t row = fMatches.size();
        fMatches.push_back(iKeys[i]);
        fRowOfKey.emplace(iKeys[i], static_cast<int>(row));
        // A row found joins its page while the page is held and complete up to it.
        const int page = static_cast<int>(row / static_cast<size_t>(fOptions.PageSize));
        const size_t offset = row % static_cast<size_t>(fOptions.PageSize);
        auto held = fPages.find(page);
        // A page's rows have to start at the beginning of its range without gaps. With 200 rows to
        // a page, match 450 joins page 2 only if that holds exactly 50 rows. If the page was
        // dropped it is not begun in the middle; Row has it read whole when it is looked at.
        if (held != fPages.end() && held->second.Rows.size() == offset)
          held->second.Rows.push_back(rows[i]);
        else if (offset == 0)
          KeepPage(page, TPage{{rows[i]}, 0});
      }
      // Rows appended to a held page do not pass through KeepPage, so the maximum is updated here
      // as well.
      fMostRowsHeld = std::max(fMostRowsHeld, RowsHeldLocked());
    }
  }
  Announce();
}

void TDBItemFilterScan::FetchPage(uint64_t iGeneration, int iPage, const std::vector<int>& iKeys) {
  std::vector<IPersistentObjectPtr> rows;
  const std::string error = TryReadRows(iKeys, rows);
  {
    std::lock_guard<std::mutex> guard(fLock);
    // Matches are added on this same worker, so none can appear while a page is read. Only Start
    // or Clear can change them meanwhile, and this check catches both.
    if (iGeneration != fGeneration) return;
    // A page that could not be read is asked for again when it is looked at again.
    fError = error;
    if (error.empty()) KeepPage(iPage, TPage{std::move(rows), 0});
  }
  Announce();
}

// The caller holds fLock. The page gets the newest use number before old pages are dropped, so it
// does not count as the oldest itself.
void TDBItemFilterScan::KeepPage(int iPage, TPage iRows) {
  iRows.LastUse = ++fUseCounter;
  fPages[iPage] = std::move(iRows);
  DropOldestDBItemPages(fPages, fOptions.MaxPages);
  fMostRowsHeld = std::max(fMostRowsHeld, RowsHeldLocked());
}

}  // namespace skarvel
