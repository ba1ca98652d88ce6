#pragma once
// The three-way merge of an hour playlist: the version an editor loaded
// (base), the editor's own (ours) and the one stored meanwhile (theirs) are
// aligned into rows, each row decides per component (the item, its play
// state) which side's change wins, marks a conflict where both sides changed
// the same thing differently, and builds the merged playlist once every
// conflict is resolved. The editor's save and the merge window use it.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes/core/Enums.h"
#include "Playlist/PlaylistInterfaces.h"

namespace skarvel {

class IInstanceData;

enum TMergeSide { msBase, msOurs, msTheirs };
SKARVEL_DESCRIBE_ENUM(TMergeSide, "ms", (msBase), (msOurs), (msTheirs))

enum TItemComponent { icItem, icState };
SKARVEL_DESCRIBE_ENUM(TItemComponent, "ic", (icItem), (icState))

enum TConflictResolution { crUnknown, crOurs, crTheirs, crBoth };
SKARVEL_DESCRIBE_ENUM(TConflictResolution, "cr", (crUnknown), (crOurs), (crTheirs), (crBoth))
// "Select...", "Keep local change", "Keep remote change", "Keep both items".
std::string ConflictResolutionCaption(TConflictResolution iValue);

enum TDiffState : uint8_t { dsEqual = 0, dsAdded = 1, dsRemoved = 2, dsModified = 3 };
SKARVEL_DESCRIBE_ENUM(TDiffState, "ds", (dsEqual), (dsAdded), (dsRemoved), (dsModified))

// The longest common subsequence of two lists under an equality; every
// element of the result is taken from the first list. The common prefix and
// suffix are split off first, so a few edits need a small table or none.
template <class T>
class TLCS {
public:
  using TEquals = std::function<bool(const T&, const T&)>;

  static std::vector<T> LongestCommonSubsequenceArray(const std::vector<T>& iList1, const std::vector<T>& iList2,
                                                      const TEquals& iEquals = nullptr) {
    const TEquals equals = iEquals ? iEquals : TEquals([](const T& a, const T& b) { return a == b; });
    if (iList1.empty() || iList2.empty()) return {};
    size_t begin1 = 0, begin2 = 0, end1 = iList1.size(), end2 = iList2.size();
    while (begin1 < end1 && begin2 < end2 && equals(iList1[begin1], iList2[begin2])) ++begin1, ++begin2;
    size_t suffix = 0;
    while (begin1 < end1 - suffix && begin2 < end2 - suffix &&
           equals(iList1[end1 - suffix - 1], iList2[end2 - suffix - 1]))
      ++suffix;
    end1 -= suffix;
    end2 -= suffix;
    std::vector<T> result(iList1.begin(), iList1.begin() + static_cast<std::ptrdiff_t>(begin1));
    const size_t n = end1 - begin1, m = end2 - begin2;
    if (n > 0 && m > 0) {
      std::vector<int> table((n + 1) * (m + 1), 0);
      const auto at = [&](size_t i, size_t j) -> int& { return table[i * (m + 1) + j]; };
      for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j)
          at(i, j) = equals(iList1[begin1 + i - 1], iList2[begin2 + j - 1]) ? at(i - 1, j - 1) + 1
                                                                             : std::max(at(i, j - 1), at(i - 1, j));
      std::vector<T> middle;
      size_t i = n, j = m;
      while (i > 0 && j > 0) {
        if (equals(iList1[begin1 + i - 1], iList2[begin2 + j - 1])) {
          middle.push_back(iList1[begin1 + i - 1]);
          --i, --j;
        } else if (at(i, j - 1) < at(i - 1, j)) {
          --i;
        } else {
          --j;  // on a tie the second list steps back
        }
      }
      result.insert(result.end(), middle.rbegin(), middle.rend());
    }
    result.insert(result.end(), iList1.begin() + static_cast<std::ptrdiff_t>(end1), iList1.end());
    return result;
  }

  static void LongestCommonSubsequence(const std::vector<T>& iList1, const std::vector<T>& iList2,
                                       std::vector<T>& oList, const TEquals& iEquals = nullptr) {
    oList.clear();
    auto result = LongestCommonSubsequenceArray(iList1, iList2, iEquals);
    oList.insert(oList.end(), result.begin(), result.end());
  }
};

// An item's identity while the sides are aligned: the same entry (unique
// ID) or, failing that, the same summary, so one song entered twice under
// different IDs still aligns with itself.
struct TItemID {
  IPlaylistItemPtr Item;
  IPlaylistItemMetadataPtr Metadata;

  bool operator==(const TItemID& iOther) const;
  size_t HashCode() const;
};

struct TDiffSideInfo {
  IPlaylistItemPtr Item;  // empty when this side lacks the row's item
  IPlaylistItemMetadataPtr Metadata;
  // Against the indexed other side; the entries of the side itself are unused.
  std::array<std::array<bool, 2>, 3> Changed{};
  std::array<TDiffState, 3> DiffState{dsEqual, dsEqual, dsEqual};
};

// One aligned row.
struct TDiffItem {
  TItemID ID;
  std::array<TDiffSideInfo, 3> SideInfo;
  std::array<bool, 2> Conflict{false, false};
  std::array<TConflictResolution, 2> Resolution{crUnknown, crUnknown};
  std::array<TMergeSide, 2> PreferSide{msBase, msBase};
};

class TPlaylistMerger {
public:
  // iSides 2 or 3; Diff and TryMerge need all three sides set.
  TPlaylistMerger(IInstanceData& iInstance, int iSides);
  TPlaylistMerger(const TPlaylistMerger&) = delete;
  TPlaylistMerger& operator=(const TPlaylistMerger&) = delete;

  // The merger works on its own copy of the list.
  void SetPlaylist(TMergeSide iSide, const IPlaylistPtr& iValue);
  IPlaylistPtr GetOrigPlaylist(TMergeSide iSide) const { return fSideData[iSide].OrigPlaylist; }
  // Rebuilds the rows and decides each of them.
  void Diff();
  // Every row with a conflict in iComponent takes iResolution, replacing an earlier choice.
  void AutoResolve(TItemComponent iComponent, TConflictResolution iResolution);
  // The merged playlist; false and an empty oResult at the first unresolved conflict.
  bool TryMerge(IPlaylistPtr& oResult) const;

  int GetSides() const { return fSides; }
  int GetCount() const { return static_cast<int>(fItems.size()); }
  TDiffItem& GetRow(int iIndex) { return *fItems.at(static_cast<size_t>(iIndex)); }
  const TDiffItem& GetRow(int iIndex) const { return *fItems.at(static_cast<size_t>(iIndex)); }
  int ConflictCount(TItemComponent iComponent) const;

private:
  struct TSideData {
    IPlaylistPtr Playlist;
    IPlaylistPtr OrigPlaylist;
    int StartIndex = 0;
    int EndIndex = -1;
  };
  void AlignSide(TMergeSide iSide);
  static void Classify(TDiffItem& ioRow);
  static void Decide(TDiffItem& ioRow);

  IInstanceData& fInstance;
  int fSides;
  std::array<TSideData, 3> fSideData;
  std::vector<std::unique_ptr<TDiffItem>> fItems;
};

}  // namespace skarvel
