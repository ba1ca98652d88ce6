#pragma once
// Pairs the files a storage scan found new with the items whose file went
// missing, by how alike their names are: a file that was moved or given a
// slightly different name finds its item again.
//
// Only the name part counts (what follows the last "/" or "\"), in lower
// case, compared as UTF-16 code units. The distance of two names is the
// number of single characters inserted, deleted or replaced to turn one into
// the other. New names are taken in order; each takes, among the old names
// not taken yet, the one at the smallest distance not above the accepted
// one (on a tie the earlier old name), so earlier new names choose first.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Classes/interfaces/ProgressInterfaces.h"

namespace skarvel {

// The name part of a file name in lower case, as UTF-16 code units; bytes
// that are no UTF-8 count as one character each.
std::u16string FuzzyFilenameKey(const std::string& iFilename);

// The distance of two names; the length of the other when one is empty.
size_t FilenameEditDistance(const std::u16string& a, const std::u16string& b);

struct TFilenameMatch {
  size_t Left = 0;   // index into the new names
  size_t Right = 0;  // index into the old names
  size_t Distance = 0;
};

// What a comparison found: the pairs in the order the new names were taken,
// and the names of either side nobody took, by index in their list.
struct TFilenameMatching {
  std::vector<TFilenameMatch> Pairs;
  std::vector<size_t> UnmatchedLeft;
  std::vector<size_t> UnmatchedRight;
};

class TFuzzyFilenameMatcher {
 public:
  // The new names on the left, the old ones on the right, as full file names.
  TFuzzyFilenameMatcher(const std::vector<std::string>& iLeft, const std::vector<std::string>& iRight);
  ~TFuzzyFilenameMatcher();
  TFuzzyFilenameMatcher(const TFuzzyFilenameMatcher&) = delete;
  TFuzzyFilenameMatcher& operator=(const TFuzzyFilenameMatcher&) = delete;

  // The pairs at most iMaxDistance apart (0: names equal but for letter
  // case). The progress counts the pairs of names the rule walks through,
  // (left count) x (right count) in all, a left name at a time.
  TFilenameMatching Match(size_t iMaxDistance, const IProgressIndicatorPtr& iPI = nullptr) const;

  size_t LeftCount() const { return fLeft.size(); }
  size_t RightCount() const { return fRight.size(); }
  const std::u16string& LeftKey(size_t i) const { return fLeft[i].Key; }
  const std::u16string& RightKey(size_t i) const { return fRight[i].Key; }

  // Per name: its key, and how often each kind of character occurs in it
  // (a bound on the distance read without comparing the names).
  struct TName {
    std::u16string Key;
    uint8_t Counts[64] = {};
    bool Counted = true;  // false: too long for the counts
  };

 private:
  struct TSearch;

  std::vector<TName> fLeft;
  std::vector<TName> fRight;
  // Old names by key length, each list in list order, with their counts
  // beside them, so that a search reads them one after the other.
  struct TEntry {
    uint8_t Counts[64];
    uint32_t Index;
    bool Counted;
  };
  std::vector<std::vector<TEntry>> fRightByLength;
  // Old names by key, each list in list order (the equal names).
  std::unordered_map<std::u16string, std::vector<uint32_t>> fRightByKey;
};

}  // namespace skarvel
