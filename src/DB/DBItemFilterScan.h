#pragma once
// The rows of a library list that a text filter keeps, found on a worker of
// its own: the items of the list's selection (their numbers, in list order)
// are read a batch at a time and tested, and what passes is shown as it
// comes. The rows found are kept in pages, never more than a bounded number
// at a time, whatever the library's size; a page dropped is read again when
// it is looked at. A filter that narrows the one before it over the same
// items looks again only at what that one kept and what it had not reached.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "DB/DBItemPages.h"

namespace skarvel {

class TDBItemTextFilter;
class TSimpleThread;

class TDBItemFilterScan {
 public:
  using TRequest = TDBItemPages::TRequest;
  // Heard on the worker when rows were found or read, the scan ended, or a read failed.
  using TChanged = std::function<void()>;

  struct TOptions {
    int BatchSize = 500;  // items read and tested at once (the first batch is a page, for a quick start)
    int PageSize = 200;
    int MaxPages = 12;  // pages of rows found held at once; at least two
  };

  TDBItemFilterScan(TRequest iRequest, TOptions iOptions, TChanged iOnChanged, const std::string& iThreadName);
  // Waits for the read under way; nothing is heard after that.
  ~TDBItemFilterScan();
  TDBItemFilterScan(const TDBItemFilterScan&) = delete;
  TDBItemFilterScan& operator=(const TDBItemFilterScan&) = delete;

  // Looks through iKeys (in list order) for the rows iFilter keeps; what an
  // earlier scan found is dropped.
  void Start(std::vector<int> iKeys, std::shared_ptr<const TDBItemTextFilter> iFilter);
  // Stops looking and drops everything.
  void Clear();

  // Every item looked at (or a read failed).
  bool Done() const;
  // Items looked at so far, of how many this scan looks at.
  int Scanned() const;
  int Total() const;
  // The rows found so far, in list order.
  int Count() const;
  int KeyAt(int iRow) const;
  // The row of an item found, -1 for none.
  int RowOfKey(int iKey) const;
  // The row's object when held; otherwise null, and its page is wanted.
  IPersistentObjectPtr Row(int iRow);
  // The failure that ended the scan or the last page's read; empty when none.
  std::string Error() const;

  // What the scan costs: rows held now, the most ever held.
  size_t RowsHeld() const;
  size_t MostRowsHeld() const;

 private:
  struct TPage {
    std::vector<IPersistentObjectPtr> Rows;  // the first rows of the page's range, in order
    uint64_t LastUse = 0;
  };
  void Execute();
  void ResetLocked(std::vector<int> iSource, std::shared_ptr<const TDBItemTextFilter> iFilter,
                   std::vector<int> iToScan);
  // The rows of these items; the failure's text, empty when they came.
  std::string TryReadRows(const std::vector<int>& iKeys, std::vector<IPersistentObjectPtr>& oRows);
  void ScanBatch(uint64_t iGeneration, const std::vector<int>& iKeys,
                 const std::shared_ptr<const TDBItemTextFilter>& iFilter);
  void FetchPage(uint64_t iGeneration, int iPage, const std::vector<int>& iKeys);
  void KeepPage(int iPage, TPage iRows);
  size_t RowsHeldLocked() const;
  void Announce();

  TRequest fRequest;
  TOptions fOptions;
  TChanged fOnChanged;

  mutable std::mutex fLock;
  uint64_t fGeneration = 0;
  std::vector<int> fSource;  // the selection the last scan was given
  std::shared_ptr<const TDBItemTextFilter> fFilter;
  std::vector<int> fToScan;  // what this scan looks at: the selection, or less when narrowing
  size_t fNext = 0;          // the first item not looked at
  bool fFailed = false;
  int fInFlight = -1;
  std::vector<int> fMatches;
  std::unordered_map<int, int> fRowOfKey;
  std::map<int, TPage> fPages;
  std::vector<int> fWanted;  // pages, the most recent last
  uint64_t fUseCounter = 0;
  size_t fMostRowsHeld = 0;
  std::string fError;
  std::unique_ptr<TSimpleThread> fThread;
};

}  // namespace skarvel
