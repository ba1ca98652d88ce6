#pragma once
// The rows of a library list read page by page: the selection's item
// numbers first, in list order (one light request), then the rows of the
// pages someone looks at, on a worker thread of its own, never more than a
// bounded number of pages at a time (the least recently used go first). A
// library of any size opens at once and scrolls without being read whole.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Classes/objects/PersistentStorageInterface.h"

namespace skarvel {

class IStrings;
using IStringsPtr = std::shared_ptr<IStrings>;
class TSimpleThread;

class TDBItemPages {
 public:
  // Sends "GET /items" with the parameter lines (for the list's station).
  using TRequest = std::function<IPersistentStoragePtr(const std::vector<std::string>& iParameters)>;
  // Heard on the worker thread when the keys or a page arrived, or a read failed.
  using TChanged = std::function<void()>;

  struct TOptions {
    int PageSize = 200;
    int MaxPages = 12;  // pages held at once; at least two
    // The first page is read right after the numbers, before anyone asks:
    // a list that shows its top saves waiting for its view to ask.
    bool ReadFirstPage = false;
  };

  TDBItemPages(TRequest iRequest, TOptions iOptions, TChanged iOnChanged, const std::string& iThreadName);
  // Waits for the request under way; nothing is heard after that.
  ~TDBItemPages();
  TDBItemPages(const TDBItemPages&) = delete;
  TDBItemPages& operator=(const TDBItemPages&) = delete;

  // A new selection (the filter's parameter lines): the rows held are
  // dropped and its numbers read anew; an empty filter with iNone shows nothing.
  void SetFilter(const std::vector<std::string>& iFilter, bool iNone = false);
  // Reads the current selection again, keeping nothing.
  void Reload();

  // Whether the numbers of the current selection arrived.
  bool Ready() const;
  // The rows of the current selection (0 until Ready).
  int Count() const;
  // The item number of a row, 0 outside.
  int KeyAt(int iRow) const;
  // The row of an item number, -1 when the selection has none.
  int RowOfKey(int iKey) const;
  // The row's object when its page is held; otherwise null, and its page is
  // wanted (the most recently wanted page is read first).
  IPersistentObjectPtr Row(int iRow);
  // The last failure of a read, empty when the last read worked.
  std::string Error() const;

  // What the list costs: rows held now, the most ever held, rows read so far.
  size_t RowsHeld() const;
  size_t MostRowsHeld() const;
  uint64_t RowsFetched() const;
  const TOptions& Options() const { return fOptions; }

  // Tests: true once nothing is wanted and nothing is under way.
  bool Idle() const;

  // The item numbers of a "keys" answer: a list of numbers, or with
  // "packed" one text of numbers separated by commas.
  static std::vector<int> ReadKeys(const IPersistentStoragePtr& iAnswer);

 private:
  struct TPage {
    std::vector<IPersistentObjectPtr> Rows;
    uint64_t LastUse = 0;
  };
  void Execute();
  // Both return whether they changed what the list shows; the worker tells
  // its listener once it is no longer busy, so that a listener that waits
  // for Idle() hears it.
  bool FetchKeys(uint64_t iGeneration, const std::vector<std::string>& iFilter, bool iNone);
  bool FetchPage(uint64_t iGeneration, int iPage, const std::vector<int>& iKeys);
  void Announce();
  size_t RowsHeldLocked() const;

  TRequest fRequest;
  TOptions fOptions;
  TChanged fOnChanged;

  mutable std::mutex fLock;
  uint64_t fGeneration = 0;   // grows with every new selection
  bool fKeysWanted = false;   // the numbers of the current selection are to be read
  bool fBusy = false;
  int fInFlight = -1;         // the page being read
  bool fNone = false;
  std::vector<std::string> fFilter;
  bool fReady = false;
  std::vector<int> fKeys;
  mutable std::unordered_map<int, int> fRowOfKey;
  mutable bool fRowOfKeyMade = true;  // fRowOfKey holds every row of fKeys
  std::map<int, TPage> fPages;
  std::vector<int> fWanted;  // pages, the most recent last
  uint64_t fUseCounter = 0;
  size_t fMostRowsHeld = 0;
  uint64_t fRowsFetched = 0;
  std::string fError;
  std::unique_ptr<TSimpleThread> fThread;
};

}  // namespace skarvel
